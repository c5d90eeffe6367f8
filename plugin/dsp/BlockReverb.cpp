/*
 * Runs a stereo comb and all-pass reverb in place, in spans short enough that no delay line wraps
 * inside one. processStereo picks each span's length, hands it to the ramping or the steady path,
 * and only then moves the lines' indices, which both paths leave alone. Either path feeds the
 * scaled sum of the inputs to the combs, sends each side's comb sum through runAllPasses and mixes
 * the result with the dry signal. Both keep the filter state in the lines' buffers and combLast,
 * so one can take over from the other at any span.
 */
#include "BlockReverb.h"

#include "Simd.h"

#include <algorithm>

namespace
{
using simd::Float4;

// The samples worked on at a time, at most.
constexpr int spanMax = 64;

// What the framework does to the combs' and all-passes' state on Intel processors to keep
// denormals out: the value moved up by 0.1 and back.
inline float undenormalise(float x) noexcept
{
#if JUCE_INTEL
    // Next to 0.1 a denormal is lost to rounding: 1e-39 + 0.1f is 0.1f, and the subtraction leaves
    // zero. Larger values lose whatever is finer than about 7.5e-9, so the two steps shape the
    // output and must not be folded away.
    x += 0.1f;
    x -= 0.1f;
#endif
    return x;
}

// The same two roundings in each lane, so samples handled four at a time agree with those handled
// singly.
inline Float4 undenormalise(Float4 x) noexcept
{
#if JUCE_INTEL
    const Float4 tenth = Float4::broadcast(0.1f);
    x += tenth;
    x -= tenth;
#endif
    return x;
}

} // namespace

// A new size restarts the line at index 0; the same size keeps the index and only silences the
// contents. The buffer holds at least one cell, while size keeps the requested value, so that
// processStereo can recognise a line of length zero.
void BlockReverb::Line::setSize(int newSize)
{
    if (newSize != size)
    {
        index = 0;
        buffer.assign((size_t)std::max(1, newSize), 0.0f);
        size = newSize;
    }
    std::fill(buffer.begin(), buffer.end(), 0.0f);
}

BlockReverb::BlockReverb()
{
    // Targets come first: the smoother resets that end setSampleRate then jump to them, so a new
    // reverb starts without a ramp.
    setParameters(Parameters());
    setSampleRate(44100.0);
}

void BlockReverb::setParameters(const Parameters& newParams)
{
    const float wetScaleFactor = 3.0f;
    const float dryScaleFactor = 2.0f;
    const float wet = newParams.wetLevel * wetScaleFactor;
    dryGain.setTargetValue(newParams.dryLevel * dryScaleFactor);
    // Width splits the wet level between a side's own signal and the opposite one. With wet at
    // 0.99, width 1 gives 0.99 and 0, while width 0 gives 0.495 to both, which makes the wet
    // signal mono.
    wetGain1.setTargetValue(0.5f * wet * (1.0f + newParams.width));
    wetGain2.setTargetValue(0.5f * wet * (1.0f - newParams.width));
    const bool frozen = newParams.freezeMode >= 0.5f;
    // This gain has no smoother: the input to the combs changes at the next span, while feedback
    // and damping take their ramp.
    gain = frozen ? 0.0f : 0.015f;
    parameters = newParams;
    if (frozen)
    {
        // With no damping, full feedback and no input, each comb writes back what it reads, so the
        // tail is held instead of decaying.
        damping.setTargetValue(0.0f);
        feedback.setTargetValue(1.0f);
    }
    else
    {
        damping.setTargetValue(newParams.damping * 0.4f);
        // A roomSize from 0 to 1 maps to feedback from 0.7 to 0.98, below 1 so that the combs
        // decay; 0.5 gives 0.84.
        feedback.setTargetValue(newParams.roomSize * 0.28f + 0.7f);
    }
}

void BlockReverb::setSampleRate(double sampleRate)
{
    jassert(sampleRate > 0);
    static const short combTunings[] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617}; // at 44100 Hz
    static const short allPassTunings[] = {556, 441, 341, 225};
    const int stereoSpread = 23;
    const int intSampleRate = (int)sampleRate;

    for (int i = 0; i < numCombs; ++i)
    {
        // Lengths scale with the rate and round down: at 48000 Hz the first comb has 1214 samples
        // on the left and 1239 on the right. The spread makes the sides differ although both
        // receive the same input.
        combs[(size_t)i].setSize((intSampleRate * combTunings[i]) / 44100);
        combs[(size_t)(numCombs + i)].setSize((intSampleRate * (combTunings[i] + stereoSpread)) / 44100);
    }
    for (int i = 0; i < numAllPasses; ++i)
    {
        allPasses[(size_t)i].setSize((intSampleRate * allPassTunings[i]) / 44100);
        allPasses[(size_t)(numAllPasses + i)].setSize((intSampleRate * (allPassTunings[i] + stereoSpread)) /
                                                      44100);
    }
    combLast = {};

    const double smoothTime = 0.01;
    // This also ends a ramp under way by jumping to its target. Later changes take 10 ms, 480
    // steps at 48000 Hz.
    for (auto* s : {&damping, &feedback, &dryGain, &wetGain1, &wetGain2})
        s->reset(sampleRate, smoothTime);
}

// Silences the filters but leaves line sizes, indices and smoothers as they are; a ramp in
// progress carries on. The indices can stay because an empty line reads the same from anywhere.
void BlockReverb::reset()
{
    for (auto& line : combs)
        std::fill(line.buffer.begin(), line.buffer.end(), 0.0f);
    for (auto& line : allPasses)
        std::fill(line.buffer.begin(), line.buffer.end(), 0.0f);
    combLast = {};
}

// A comb of 1116 cells at index 1100 limits the span to 16. The result is at least 1 while
// remaining is positive and every index is below its size; otherwise the loop in processStereo
// would not advance.
int BlockReverb::spanLength(int remaining) const noexcept
{
    int m = std::min(remaining, spanMax);
    for (const auto& line : combs)
        m = std::min(m, line.size - line.index);
    for (const auto& line : allPasses)
        m = std::min(m, line.size - line.index);
    return m;
}

void BlockReverb::processStereo(float* left, float* right, int numSamples) noexcept
{
    // A delay line shorter than a sample (a rate below 40 Hz) leaves nothing to run.
    for (const auto& line : combs)
        if (line.size <= 0)
            return;
    // All-passes are shorter than combs: the shortest, 225 samples at 44100 Hz, reaches length
    // zero at rates below 196 Hz.
    for (const auto& line : allPasses)
        if (line.size <= 0)
            return;

    for (int done = 0; done < numSamples;)
    {
        // Up to the next wrap of any delay line, so every line's samples lie side by side.
        const int count = spanLength(numSamples - done);
        // Checked again for each span. All five smoothers count, because the steady path reads
        // targets only and would skip the rest of a ramp.
        const bool ramping = damping.isSmoothing() || feedback.isSmoothing() || dryGain.isSmoothing() ||
                             wetGain1.isSmoothing() || wetGain2.isSmoothing();
        if (ramping)
            processSpanRamping(left + done, right + done, count);
        else
            processSpan(left + done, right + done, count);

        // Equality is enough, since spanLength never lets a span pass a line's end.
        for (auto& line : combs)
            if ((line.index += count) == line.size)
                line.index = 0;
        for (auto& line : allPasses)
            if ((line.index += count) == line.size)
                line.index = 0;
        done += count;
    }
}

// While a gain or the damping ramps, sample by sample as the framework does it.
void BlockReverb::processSpanRamping(float* left, float* right, int count) noexcept
{
    alignas(16) float wetL[spanMax], wetR[spanMax];
    for (int n = 0; n < count; ++n)
    {
        const float input = (left[n] + right[n]) * gain;
        float outL = 0.0f, outR = 0.0f;
        const float damp = damping.getNextValue();
        const float feedbck = feedback.getNextValue();
        for (int j = 0; j < 2 * numCombs; ++j)
        {
            auto& line = combs[(size_t)j];
            float& cell = line.buffer[(size_t)(line.index + n)];
            // Read before the cell is overwritten, this is the value stored one full line length
            // ago. With output 1, last 0, damp 0.2 and feedback 0.84, last becomes 0.8 and the
            // cell gets the input plus 0.672.
            const float output = cell;
            float& last = combLast[(size_t)j];
            last = undenormalise(output * (1.0f - damp) + last * damp);
            cell = undenormalise(input + last * feedbck);
            (j < numCombs ? outL : outR) += output;
        }
        wetL[n] = outL;
        wetR[n] = outR;
    }

    runAllPasses(wetL, wetR, count);

    for (int n = 0; n < count; ++n)
    {
        const float dry = dryGain.getNextValue();
        const float wet1 = wetGain1.getNextValue();
        const float wet2 = wetGain2.getNextValue();
        const float l = left[n], r = right[n];
        left[n] = wetL[n] * wet1 + wetR[n] * wet2 + l * dry;
        right[n] = wetR[n] * wet1 + wetL[n] * wet2 + r * dry;
    }
}

// Each all-pass takes the whole span before the next one starts, its output replacing its input in
// x. That matches working sample by sample because no cell written in a span is read again within
// it, which also permits four at once. Input 1 with 0.5 buffered stores 1.25 and passes on -0.5.
void BlockReverb::runAllPasses(float* wetL, float* wetR, int count) noexcept
{
    const Float4 half = Float4::broadcast(0.5f);
    for (int side = 0; side < 2; ++side)
    {
        float* x = side == 0 ? wetL : wetR;
        for (int j = 0; j < numAllPasses; ++j)
        {
            auto& line = allPasses[(size_t)(side * numAllPasses + j)];
            float* cells = line.buffer.data() + line.index;
            int n = 0;
            for (; n + 4 <= count; n += 4)
            {
                const Float4 input = Float4::load(x + n);
                const Float4 buffered = Float4::load(cells + n);
                undenormalise(input + buffered * half).store(cells + n);
                (buffered - input).store(x + n);
            }
            for (; n < count; ++n)
            {
                const float input = x[n];
                const float buffered = cells[n];
                cells[n] = undenormalise(input + buffered * 0.5f);
                x[n] = buffered - input;
            }
        }
    }
}

// With every gain and the damping steady: four combs to a register, four samples at a time.
void BlockReverb::processSpan(float* left, float* right, int count) noexcept
{
    alignas(16) float input[spanMax];
    alignas(16) float wet[2][spanMax];
    const float inputGain = gain;
    for (int n = 0; n < count; ++n)
        input[n] = (left[n] + right[n]) * inputGain;
    std::fill(wet[0], wet[0] + count, 0.0f);
    std::fill(wet[1], wet[1] + count, 0.0f);

    // No smoother is moving here, so targets equal current values and need no advancing.
    const float damp = damping.getTargetValue();
    const float feedbck = feedback.getTargetValue();
    const Float4 keep = Float4::broadcast(1.0f - damp), dampV = Float4::broadcast(damp);
    const Float4 feedbackV = Float4::broadcast(feedbck);

    // The four registers of combs advance side by side, so their recursions overlap.
    constexpr int groups = 2 * numCombs / 4;
    float* cells[groups][4];
    Float4 last[groups];
    for (int group = 0; group < groups; ++group)
    {
        for (int k = 0; k < 4; ++k)
        {
            auto& line = combs[(size_t)(4 * group + k)];
            cells[group][k] = line.buffer.data() + line.index;
        }
        last[group] = Float4::load(combLast.data() + 4 * group);
    }

    int n = 0;
    for (; n + 4 <= count; n += 4)
    {
        Float4 rows[groups][4];
        for (int group = 0; group < groups; ++group)
        {
            float* const* c = cells[group];
            Float4 o0 = Float4::load(c[0] + n), o1 = Float4::load(c[1] + n);
            Float4 o2 = Float4::load(c[2] + n), o3 = Float4::load(c[3] + n);
            // The combs' outputs add up in the framework's order, comb by comb.
            float* sum = wet[group / 2];
            (Float4::load(sum + n) + o0 + o1 + o2 + o3).store(sum + n);
            // A comb's damping needs its previous sample's result, so four successive samples of
            // one comb cannot be computed together, but the same sample of four independent combs
            // can.
            simd::transpose(o0, o1, o2, o3); // now sample by sample, one comb to a lane
            rows[group][0] = o0;
            rows[group][1] = o1;
            rows[group][2] = o2;
            rows[group][3] = o3;
        }
        for (int t = 0; t < 4; ++t)
        {
            const Float4 in = Float4::broadcast(input[n + t]);
            for (int group = 0; group < groups; ++group)
            {
                // The delayed output must be used here first, as the next line replaces it with
                // the value to write back.
                last[group] = undenormalise(rows[group][t] * keep + last[group] * dampV);
                rows[group][t] = undenormalise(in + last[group] * feedbackV);
            }
        }
        for (int group = 0; group < groups; ++group)
        {
            // Transposing again returns each register to four successive samples of one comb,
            // ready for its own line.
            simd::transpose(rows[group][0], rows[group][1], rows[group][2], rows[group][3]);
            for (int k = 0; k < 4; ++k)
                rows[group][k].store(cells[group][k] + n);
        }
    }

    // Finishes the samples left over from the groups of four: a count of 10 leaves 8 and 9. It
    // must run even with none left, because it also saves the damping state to combLast for the
    // next span.
    for (int group = 0; group < groups; ++group)
    {
        alignas(16) float lasts[4];
        last[group].store(lasts);
        float* sum = wet[group / 2];
        for (int m = n; m < count; ++m)
        {
            for (int k = 0; k < 4; ++k)
            {
                const float output = cells[group][k][m];
                lasts[k] = undenormalise(output * (1.0f - damp) + lasts[k] * damp);
                cells[group][k][m] = undenormalise(input[m] + lasts[k] * feedbck);
                sum[m] += output;
            }
        }
        Float4::load(lasts).store(combLast.data() + 4 * group);
    }

    runAllPasses(wet[0], wet[1], count);

    const Float4 dry = Float4::broadcast(dryGain.getTargetValue());
    const Float4 wet1 = Float4::broadcast(wetGain1.getTargetValue());
    const Float4 wet2 = Float4::broadcast(wetGain2.getTargetValue());
    for (n = 0; n + 4 <= count; n += 4)
    {
        // Both wet sides are loaded before either output is stored, as each output mixes the two.
        const Float4 l = Float4::load(wet[0] + n), r = Float4::load(wet[1] + n);
        (l * wet1 + r * wet2 + Float4::load(left + n) * dry).store(left + n);
        (r * wet1 + l * wet2 + Float4::load(right + n) * dry).store(right + n);
    }
    for (; n < count; ++n)
    {
        const float l = wet[0][n], r = wet[1][n];
        const float d = dryGain.getTargetValue();
        left[n] = l * wetGain1.getTargetValue() + r * wetGain2.getTargetValue() + left[n] * d;
        right[n] = r * wetGain1.getTargetValue() + l * wetGain2.getTargetValue() + right[n] * d;
    }
}
