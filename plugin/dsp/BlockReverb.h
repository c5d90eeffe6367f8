#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

// The framework's stereo reverb (juce::Reverb: eight damped combs and four all-passes per side),
// with the same parameters and the same output to the bit, worked a stretch of samples at a time
// instead of one sample through every filter: between the places where a delay line wraps, each
// filter's samples lie side by side, four combs run in one register, and the all-passes and gains
// go four samples at a time.
class BlockReverb
{
public:
    using Parameters = juce::Reverb::Parameters;

    BlockReverb();

    const Parameters& getParameters() const noexcept { return parameters; }
    void setParameters(const Parameters& newParams);
    void setSampleRate(double sampleRate);
    void reset();
    void processStereo(float* left, float* right, int numSamples) noexcept;

private:
    static constexpr int numCombs = 8, numAllPasses = 4;

    struct Line
    {
        std::vector<float> buffer;
        int size = 0, index = 0;
        void setSize(int newSize);
    };

    void processSpan(float* left, float* right, int count) noexcept;
    void processSpanRamping(float* left, float* right, int count) noexcept;
    void runAllPasses(float* wetL, float* wetR, int count) noexcept;
    int spanLength(int remaining) const noexcept;

    Parameters parameters;
    float gain = 0.015f;
    // Left combs 0 to 7, then right combs 0 to 7: four to a register.
    std::array<Line, 2 * numCombs> combs;
    alignas(16) std::array<float, 2 * numCombs> combLast{};
    std::array<Line, 2 * numAllPasses> allPasses; // left 0 to 3, right 0 to 3
    juce::SmoothedValue<float> damping, feedback, dryGain, wetGain1, wetGain2;
};
