#pragma once

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cstdint>
#include <vector>

// Two channels of test audio, processed in place.
struct StereoSignal
{
    std::vector<float> left, right;

    StereoSignal() = default;
    explicit StereoSignal(std::size_t numSamples)
        : left(numSamples, 0.0f)
        , right(numSamples, 0.0f)
    {
    }
    // The same signal on both channels.
    explicit StereoSignal(const std::vector<float>& mono)
        : left(mono)
        , right(mono)
    {
    }

    std::size_t size() const { return left.size(); }
};

// Runs a signal through an effect unit in blocks, as the processor would, with denormals flushed.
// Extra arguments (settings, bpm) are handed to each process call.
template <typename Unit, typename... Args>
void runThrough(Unit& unit, StereoSignal& signal, int blockSize, const Args&... args)
{
    juce::ScopedNoDenormals noDenormals;
    juce::AudioBuffer<float> block(2, blockSize);
    for (std::size_t start = 0; start < signal.size(); start += (std::size_t)blockSize)
    {
        const auto n = (int)std::min<std::size_t>((std::size_t)blockSize, signal.size() - start);
        block.setSize(2, n, false, false, true);
        std::copy_n(signal.left.data() + start, n, block.getWritePointer(0));
        std::copy_n(signal.right.data() + start, n, block.getWritePointer(1));
        unit.process(block, args...);
        std::copy_n(block.getReadPointer(0), n, signal.left.data() + start);
        std::copy_n(block.getReadPointer(1), n, signal.right.data() + start);
    }
}

// Silence of the given length through the unit: lets its parameter ramps settle.
template <typename Unit, typename... Args>
void settle(Unit& unit, std::size_t numSamples, const Args&... args)
{
    StereoSignal silence(numSamples);
    runThrough(unit, silence, 512, args...);
}

// Deterministic white noise in -amplitude ... amplitude.
inline std::vector<float> testNoise(std::size_t numSamples, float amplitude = 0.5f, std::uint32_t seed = 1)
{
    std::vector<float> out(numSamples);
    auto state = seed;
    for (auto& s : out)
    {
        state = state * 1664525u + 1013904223u;
        s = amplitude * ((float)(state >> 8) / (float)(1u << 23) - 1.0f);
    }
    return out;
}

// Every sample of both channels is exactly zero.
inline void expectSilent(const StereoSignal& signal)
{
    for (std::size_t n = 0; n < signal.size(); ++n)
    {
        ASSERT_EQ(signal.left[n], 0.0f) << n;
        ASSERT_EQ(signal.right[n], 0.0f) << n;
    }
}

// The two channels agree sample for sample.
inline void expectIdenticalChannels(const StereoSignal& signal)
{
    for (std::size_t n = 0; n < signal.size(); ++n)
        ASSERT_EQ(signal.left[n], signal.right[n]) << n;
}
