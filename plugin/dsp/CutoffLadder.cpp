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
    float* channels[2] = {left, right};
    // Mode LPF24: the output is the last stage's, at the framework's output gain of 1.2; comp 0.5.
    constexpr float outputGain = 1.2f, comp = 0.5f;

    auto s = state;
    for (int n = 0; n < numSamples; ++n)
    {
        const float a1 = cutoffTransform.getNextValue();
        const float resonance = scaledResonance.getNextValue();
        const float g = a1 * -1.0f + 1.0f;
        const float b0 = g * 0.76923076923f;
        const float b1 = g * 0.23076923076f;
        const float feedback = resonance * -4.0f;

        for (int c = 0; c < 2; ++c)
        {
            auto& st = s[(size_t)c];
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
    state = s;
}
