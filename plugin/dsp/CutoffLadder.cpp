#include "CutoffLadder.h"

#include <cmath>

CutoffLadder::CutoffLadder()
{
    // The framework's table: 128 points of tanh from -5 to 5, the last repeated as a guard.
    const float lo = -5.0f, hi = 5.0f;
    tableScaler = (float)(tablePoints - 1) / (hi - lo);
    tableOffset = -lo * tableScaler;
    for (int i = 0; i < tablePoints; ++i)
        table[(size_t)i] =
            std::tanh(juce::jlimit(lo, hi, juce::jmap((float)i, 0.0f, (float)(tablePoints - 1), lo, hi)));
    table[tablePoints] = table[tablePoints - 1];
    for (int i = 0; i < tablePoints; ++i)
        slope[(size_t)i] = table[(size_t)i + 1] - table[(size_t)i];

    // The same segments by the shifted index: entry 0 below the range, 1 to 128 the framework's
    // segments 0 to 127 (the last flat), 129 above the range.
    segmentBase[0] = table[0];
    segmentSlope[0] = 0.0f;
    for (int j = 1; j <= tablePoints; ++j)
    {
        segmentBase[(size_t)j] = table[(size_t)(j - 1)];
        segmentSlope[(size_t)j] = slope[(size_t)(j - 1)];
    }
    segmentBase[tablePoints + 1] = table[tablePoints - 1];
    segmentSlope[tablePoints + 1] = 0.0f;

    setSampleRate(1000.0f);
    setResonance(0.0f);
    setDrive(1.2f);
}

void CutoffLadder::prepare(const juce::dsp::ProcessSpec& spec)
{
    setSampleRate((float)spec.sampleRate);
    reset();
}

void CutoffLadder::reset() noexcept
{
    for (auto& s : state)
        s.fill(0.0f);
    cutoffTransform.setCurrentAndTargetValue(cutoffTransform.getTargetValue());
    scaledResonance.setCurrentAndTargetValue(scaledResonance.getTargetValue());
}

void CutoffLadder::setSampleRate(float rate) noexcept
{
    cutoffScaler = (float)(-2.0 * juce::MathConstants<double>::pi) / rate;
    cutoffTransform.reset(rate, 0.05f);
    scaledResonance.reset(rate, 0.05f);
    cutoffTransform.setTargetValue(std::exp(cutoffHz * cutoffScaler));
}

void CutoffLadder::setCutoffFrequencyHz(float hz) noexcept
{
    cutoffHz = hz;
    cutoffTransform.setTargetValue(std::exp(cutoffHz * cutoffScaler));
}

void CutoffLadder::setResonance(float resonance) noexcept
{
    scaledResonance.setTargetValue(juce::jmap(resonance, 0.1f, 1.0f));
}

void CutoffLadder::setDrive(float newDrive) noexcept
{
    drive = newDrive;
    gain = std::pow(drive, -2.642f) * 0.6103f + 0.3903f;
    drive2 = drive * 0.04f + 0.96f;
    gain2 = std::pow(drive2, -2.642f) * 0.6103f + 0.3903f;
}

float CutoffLadder::saturate(float x) const noexcept
{
    const float index = tableScaler * juce::jlimit(-5.0f, 5.0f, x) + tableOffset;
    const auto i = (unsigned int)index;
    const float f = index - (float)i;
    return table[i] + f * slope[i];
}

void CutoffLadder::process(float* left, float* right, int numSamples) noexcept
{
    // A corner or resonance on the move takes each sample's own coefficients.
    if (cutoffTransform.isSmoothing() || scaledResonance.isSmoothing())
        processRamping(left, right, numSamples);
    else
        processSteady(left, right, numSamples);
}

// Operation for operation as the framework's filter, while the smoothers ramp.
void CutoffLadder::processRamping(float* left, float* right, int numSamples) noexcept
{
    float* channels[2] = {left, right};
    // Mode LPF24: the output is the last stage's, at the framework's output gain of 1.2; comp 0.5.
    constexpr float outputGain = 1.2f, comp = 0.5f;

    for (int n = 0; n < numSamples; ++n)
    {
        if (!cutoffTransform.isSmoothing() && !scaledResonance.isSmoothing())
        {
            processSteady(left + n, right + n, numSamples - n);
            return;
        }
        const float a1 = cutoffTransform.getNextValue();
        const float resonance = scaledResonance.getNextValue();
        const float g = a1 * -1.0f + 1.0f;
        const float b0 = g * 0.76923076923f;
        const float b1 = g * 0.23076923076f;
        const float feedback = resonance * -4.0f;

        for (int c = 0; c < 2; ++c)
        {
            auto& st = state[(size_t)c];
            const float dx = gain * saturate(drive * channels[c][n]);
            const float a = dx + feedback * (gain2 * saturate(drive2 * st[4]) - dx * comp);
            const float b = b1 * st[0] + a1 * st[1] + b0 * a;
            const float cc = b1 * st[1] + a1 * st[2] + b0 * b;
            const float d = b1 * st[2] + a1 * st[3] + b0 * cc;
            const float e = b1 * st[3] + a1 * st[4] + b0 * d;
            st = {a, b, cc, d, e};
            channels[c][n] = e * outputGain;
        }
    }
}

// With the coefficients steady the recursion is regrouped so that the feedback's look-up feeds
// the last stage in one multiply and add: every stage is written as what the previous states give
// it plus a power of b0 times the first stage's input.
void CutoffLadder::processSteady(float* left, float* right, int numSamples) noexcept
{
    constexpr float outputGain = 1.2f, comp = 0.5f;
    const float a1 = cutoffTransform.getTargetValue();
    const float feedback = scaledResonance.getTargetValue() * -4.0f;
    const float g = a1 * -1.0f + 1.0f;
    const float b0 = g * 0.76923076923f;
    const float b1 = g * 0.23076923076f;
    const float b02 = b0 * b0, b03 = b02 * b0, b04 = b03 * b0;
    const float feedbackGain = feedback * gain2;
    const float toLast = b04 * feedbackGain;

    // The table index of a state value, one more than the framework's so that everything below
    // the table's range lands on the first entry.
    const float indexScale = drive2 * tableScaler, indexOffset = tableOffset + 1.0f;
    auto segment = [](float index) noexcept { return juce::jlimit(0, tablePoints + 1, (int)index); };

    float* channels[2] = {left, right};
    auto sL = state[0], sR = state[1];
    std::array<float, 5>* states[2] = {&sL, &sR};
    for (int n = 0; n < numSamples; ++n)
    {
        for (int c = 0; c < 2; ++c)
        {
            auto& st = *states[c];
            const float dx = gain * saturate(drive * channels[c][n]);
            const float direct = dx - feedback * (dx * comp);
            const float q1 = b1 * st[0] + a1 * st[1];
            const float q2 = b1 * st[1] + a1 * st[2] + b0 * q1;
            const float q3 = b1 * st[2] + a1 * st[3] + b0 * q2;
            const float q4 = b1 * st[3] + a1 * st[4] + b0 * q3;

            const float index = st[4] * indexScale + indexOffset;
            const int j = segment(index);
            const float saturated = segmentBase[(size_t)j] + (index - (float)j) * segmentSlope[(size_t)j];
            const float e = (q4 + b04 * direct) + toLast * saturated;
            const float a = direct + feedbackGain * saturated;
            st = {a, q1 + b0 * a, q2 + b02 * a, q3 + b03 * a, e};
            channels[c][n] = e * outputGain;
        }
    }
    state[0] = sL;
    state[1] = sR;
}
