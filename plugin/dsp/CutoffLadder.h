#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>

// The Cutoff stage: the framework's ladder filter (juce::dsp::LadderFilter) in its 24 dB low-pass
// mode, for two channels, with the same coefficients, smoothing and saturation table. Both
// channels share each sample's coefficients. While the corner and resonance hold, the recursion
// through the feedback's table look-up is what bounds the filter's speed, and the steady path
// shortens it: the stages are carried in a form where the look-up reaches the next sample's table
// index through one load, one multiply and one add, and the rest of the work runs beside that
// recursion. The regrouping rounds differently from the framework's, by about 1e-6 of the signal
// at most.
class CutoffLadder
{
public:
    CutoffLadder();

    void prepare(const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;
    void setCutoffFrequencyHz(float hz) noexcept;
    void setResonance(float resonance) noexcept;
    void setDrive(float drive) noexcept;

    void process(float* left, float* right, int numSamples) noexcept;

    // As the framework's filter takes it.
    template <typename Context>
    void process(const Context& context) noexcept
    {
        auto& block = context.getOutputBlock();
        if (block.getNumChannels() >= 2)
            process(block.getChannelPointer(0), block.getChannelPointer(1), (int)block.getNumSamples());
    }

private:
    static constexpr int tablePoints = 128;

    void setSampleRate(float rate) noexcept;
    void processRamping(float* left, float* right, int numSamples) noexcept;
    void processSteady(float* left, float* right, int numSamples) noexcept;
    void processSteadyClamped(float* left, float* right, int numSamples) noexcept;
    float saturate(float x) const noexcept;

    float drive = 1.2f, drive2 = 1.008f, gain = 1.0f, gain2 = 1.0f;
    float cutoffHz = 200.0f, cutoffScaler = 0.0f;
    juce::SmoothedValue<float> cutoffTransform, scaledResonance;
    std::array<std::array<float, 5>, 2> state{};

    // tanh over -5 .. 5 as the framework tabulates it: value and slope of each segment.
    std::array<float, tablePoints + 1> table{}, slope{};
    float tableScaler = 0.0f, tableOffset = 0.0f;
    // The table's segments by an index one higher, with flat ones either side of its range.
    std::array<float, tablePoints + 2> segmentBase{}, segmentSlope{};

    // The steady path reads the table by its index less the middle of its range, z, in 256
    // segments: segment k holds the framework's segment k - 65 (flat ones either side of the
    // range), as the line base + slope z. It is kept three times, scaled for each use: for the
    // next sample's feedback index, for the feedback into the first stage and for the input.
    static constexpr int segmentCount = 256, firstSegment = 65;
    struct Lines
    {
        std::array<float, segmentCount> base{}, slope{};
        float scale = 0.0f;

        void build(const Lines& unscaled, float newScale) noexcept;
    };
    Lines lines, chainLines, feedbackLines, inputLines;
};
