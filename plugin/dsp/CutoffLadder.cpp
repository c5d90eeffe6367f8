#include "CutoffLadder.h"

#include "Simd.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace
{
// Added to an index within +-2^22, the float's last bits hold the index rounded to the nearest
// whole number plus 128: the low byte is then the segment, with no conversion.
constexpr float roundingBias = 12582912.0f + 128.0f;

inline int lowByte(float x) noexcept
{
    std::uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return (int)(bits & 255u);
}
} // namespace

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

    // By z = index - 63.5, the framework's segment i runs from z = i - 63.5 to i - 62.5 and is read
    // halfway along at the whole number w = i - 63 (its middle rounds as the framework's reading
    // there does): its value is middle + slope (z - w). Segment k of the lines is the framework's
    // k - 65, so that w + 128 is k: the low byte of z + roundingBias.
    for (int k = 0; k < segmentCount; ++k)
    {
        const int i = k - firstSegment;
        if (i < 0 || i >= tablePoints)
        {
            lines.base[(size_t)k] = i < 0 ? table[0] : table[tablePoints - 1];
            continue;
        }
        const float middle = table[(size_t)i] + 0.5f * slope[(size_t)i];
        lines.base[(size_t)k] = (float)((double)middle - (double)slope[(size_t)i] * (double)(k - 128));
        lines.slope[(size_t)k] = slope[(size_t)i];
    }
    lines.scale = 1.0f;

    setSampleRate(1000.0f);
    setResonance(0.0f);
    setDrive(1.2f);
}

void CutoffLadder::Lines::build(const Lines& unscaled, float newScale) noexcept
{
    for (size_t k = 0; k < (size_t)segmentCount; ++k)
    {
        base[k] = newScale * unscaled.base[k];
        slope[k] = newScale * unscaled.slope[k];
    }
    scale = newScale;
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

// The steady path for states or settings the steady path's segments cannot reach: the same
// regrouping with the look-up clamped to the table.
void CutoffLadder::processSteadyClamped(float* left, float* right, int numSamples) noexcept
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

// With the coefficients steady the recursion is regrouped so that the feedback's look-up decides
// the next look-up's index through one load, one multiply and one add.
//
// Every stage k is written as q_k, what the previous samples give it, plus b0^k times the first
// stage's input u. From one sample to the next each q_k takes a1 times itself, m = b1 + a1 b0 times
// the lower stages' q_j weighted by powers of b0, and k m b0^(k-1) times u: the feedback's look-up
// reaches the next sample's last stage, and its table index, through u alone, and the states need
// not be known before the next look-up starts. The index is carried as its own variable, and the
// table read as a line per segment (see the constructor), scaled once for the block.
void CutoffLadder::processSteady(float* left, float* right, int numSamples) noexcept
{
    using simd::Float4;
    constexpr float outputGain = 1.2f, comp = 0.5f;
    const float a1 = cutoffTransform.getTargetValue();
    const float feedback = scaledResonance.getTargetValue() * -4.0f;
    const float g = a1 * -1.0f + 1.0f;
    const float b0 = g * 0.76923076923f;
    const float b1 = g * 0.23076923076f;
    const float feedbackGain = feedback * gain2;
    const float indexScale = drive2 * tableScaler;
    const float indexOffset = tableOffset - 63.5f;
    const float directWeight = gain * (1.0f - feedback * comp);

    // Every stage's input and output stay within the largest of its first input's reach and what
    // the states hold now (the stages' gains are positive and add up to one): the segments cover
    // 120 table steps either side of the middle, far beyond where any setting of the instrument
    // goes. Settings or states beyond that take the clamped path.
    float held = 0.0f;
    for (const auto& st : state)
        for (const float s : st)
            held = std::max(held, std::abs(s));
    const float reach = std::abs(directWeight) + std::abs(feedbackGain);
    const float limit = 120.0f / std::abs(indexScale);
    if (!(a1 >= 0.0f && a1 < 1.0f && held <= limit && reach <= limit) || numSamples <= 0)
    {
        processSteadyClamped(left, right, numSamples);
        return;
    }

    const double B0 = b0, A1 = a1, m = (double)b1 + A1 * B0;
    const double c2 = B0 * B0, c3 = c2 * B0, c4 = c3 * B0;
    const float chainScale = (float)((double)indexScale * c4) * feedbackGain;
    if (chainLines.scale != chainScale)
        chainLines.build(lines, chainScale);
    if (feedbackLines.scale != feedbackGain)
        feedbackLines.build(lines, feedbackGain);
    if (inputLines.scale != directWeight)
        inputLines.build(lines, directWeight);

    auto v = [](double x) { return Float4::broadcast((float)x); };
    const Float4 vA1 = v(A1), vM = v(m), vMB0 = v(m * B0), vMB02 = v(m * c2);
    const Float4 u2 = v(2.0 * m * B0), u3 = v(3.0 * m * c2), u4 = v(4.0 * m * c3), vC4 = v(c4);
    const Float4 vIndexScale = Float4::broadcast(indexScale), vIndexOffset = Float4::broadcast(indexOffset);
    const Float4 bias = Float4::broadcast(roundingBias);
    const Float4 inputToIndex = v(c4 * indexScale);
    // The input's index, clamped as the framework clamps drive * x to -5 .. 5.
    const Float4 inputScale = Float4::broadcast(drive * tableScaler);
    const Float4 inputLow = Float4::broadcast(-63.5f), inputHigh = Float4::broadcast(63.5f);

    // q_k of the first sample from the framework's states.
    auto pairOf = [this](int k) { return Float4::of(state[0][(size_t)k], state[1][(size_t)k], 0.0f, 0.0f); };
    const Float4 vB0 = Float4::broadcast(b0), vB1 = Float4::broadcast(b1), vA1f = Float4::broadcast(a1);
    Float4 q1 = vB1 * pairOf(0) + vA1f * pairOf(1);
    Float4 q2 = (vB1 * pairOf(1) + vA1f * pairOf(2)) + vB0 * q1;
    Float4 q3 = (vB1 * pairOf(2) + vA1f * pairOf(3)) + vB0 * q2;
    Float4 q4 = (vB1 * pairOf(3) + vA1f * pairOf(4)) + vB0 * q3;
    // The last stage's table index, each channel's in lane 0 of its own register, and what the
    // next index takes from everything but the look-up (its k, in the same lanes).
    Float4 zL = Float4::broadcast(state[0][4] * indexScale + indexOffset);
    Float4 zR = Float4::broadcast(state[1][4] * indexScale + indexOffset);
    Float4 kL, kR;

    // {left, right} of the first stage's input without the feedback, and what it adds to the
    // table index (b0^4 of it, scaled, and the index's offset), prepared two samples ahead of their
    // use inside the loop that waits on the feedback's recursion, where the work costs next to
    // nothing: four samples of each, in turn.
    alignas(16) float direct[8], ahead[8];
    auto prepare = [&](int i)
    {
        const Float4 x = Float4::pair(left[i], right[i]);
        const Float4 z = Float4::min(Float4::max(inputScale * x, inputLow), inputHigh);
        const Float4 t = z + bias;
        const int jL = lowByte(t.first()), jR = lowByte(t.second());
        const auto& in = inputLines;
        const Float4 d = Float4::interleaveLow(Float4::loadFirst(&in.base[(size_t)jL]),
                                               Float4::loadFirst(&in.base[(size_t)jR])) +
                         Float4::interleaveLow(Float4::loadFirst(&in.slope[(size_t)jL]),
                                               Float4::loadFirst(&in.slope[(size_t)jR])) *
                             z;
        d.storeLow(direct + 2 * (i & 3));
        (d * inputToIndex + vIndexOffset).storeLow(ahead + 2 * (i & 3));
    };
    const Float4 out = Float4::broadcast(outputGain);

    // One sample: `keep` also leaves the framework's states of it.
    auto step = [&](int n, auto keep)
    {
        // The look-ups, one chain per channel.
        const int jL = lowByte((zL + bias).first()), jR = lowByte((zR + bias).first());
        const Float4 fedL = Float4::loadFirst(&feedbackLines.base[(size_t)jL]) +
                            Float4::loadFirst(&feedbackLines.slope[(size_t)jL]) * zL;
        const Float4 fedR = Float4::loadFirst(&feedbackLines.base[(size_t)jR]) +
                            Float4::loadFirst(&feedbackLines.slope[(size_t)jR]) * zR;
        zL = (kL + Float4::loadFirst(&chainLines.base[(size_t)jL])) +
             Float4::loadFirst(&chainLines.slope[(size_t)jL]) * zL;
        zR = (kR + Float4::loadFirst(&chainLines.base[(size_t)jR])) +
             Float4::loadFirst(&chainLines.slope[(size_t)jR]) * zR;

        // The stages of both channels side by side.
        const Float4 u = Float4::loadLow(direct + 2 * (n & 3)) + Float4::interleaveLow(fedL, fedR);
        const Float4 lastStage = q4 + vC4 * u;
        const Float4 y = out * lastStage;
        left[n] = y.first();
        right[n] = y.second();
        if constexpr (decltype(keep)::value)
        {
            const Float4 s[5] = {u, q1 + vB0 * u, q2 + v(c2) * u, q3 + v(c3) * u, lastStage};
            for (size_t j = 0; j < 5; ++j)
            {
                state[0][j] = s[j].first();
                state[1][j] = s[j].second();
            }
            return;
        }
        q4 = ((vMB02 * q1 + vMB0 * q2) + (vM * q3 + vA1 * q4)) + u4 * u;
        const Float4 k = q4 * vIndexScale + Float4::loadLow(ahead + 2 * ((n + 1) & 3));
        kL = k;
        kR = Float4::shuffle<1, 1, 1, 1>(k, k);
        const Float4 next3 = (vMB0 * q1 + vM * q2) + (vA1 * q3 + u3 * u);
        const Float4 next2 = (vM * q1 + vA1 * q2) + u2 * u;
        q1 = vA1 * q1 + vM * u;
        q2 = next2;
        q3 = next3;
    };

    prepare(0);
    if (numSamples > 1)
        prepare(1);
    {
        const Float4 k = q4 * vIndexScale + Float4::loadLow(ahead);
        kL = k;
        kR = Float4::shuffle<1, 1, 1, 1>(k, k);
    }
    int n = 0;
    for (; n + 2 < numSamples; ++n)
    {
        prepare(n + 2);
        step(n, std::false_type{});
    }
    if (n + 1 < numSamples)
        step(n++, std::false_type{});
    step(n, std::true_type{});
}
