#pragma once

#include <algorithm>
#include <vector>

// Today's implementation, kept unchanged for the tests and benchmarks to compare with.
namespace reference
{

// A read position in a circular delay line, some samples behind its write index, with the
// neighbour and fraction for linear interpolation. The line-based units share one tap between
// their left and right lines.
struct DelayTap
{
    int index = 0, next = 0;
    float fraction = 0.0f;

    static DelayTap behind(int writePos, double delaySamples, int lineLength) noexcept
    {
        auto read = (double)writePos - delaySamples;
        while (read < 0.0)
            read += lineLength;
        while (read >= lineLength)
            read -= lineLength;

        DelayTap tap;
        tap.index = std::min(lineLength - 1, (int)read);
        tap.next = tap.index + 1 == lineLength ? 0 : tap.index + 1;
        tap.fraction = (float)(read - tap.index);
        return tap;
    }

    float read(const std::vector<float>& line) const noexcept
    {
        return (1.0f - fraction) * line[(size_t)index] + fraction * line[(size_t)next];
    }
};
} // namespace reference
