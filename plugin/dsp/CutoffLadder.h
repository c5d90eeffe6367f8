#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>

// The Cutoff stage: the framework's ladder filter (juce::dsp::LadderFilter) in its 24 dB low-pass
// mode, for two channels, with the same coefficients, smoothing and saturation table. Both
// channels share each sample's coefficients. While the corner and resonance hold, the four
// one-pole stages are summed up from the previous sample's states so that only one multiply and
// add lie between the feedback's table look-up and the last stage: the recursion through the
// feedback is what bounds the filter's speed. That regrouping rounds differently from the
// framework's, by about 1e-7 of the signal.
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
};
