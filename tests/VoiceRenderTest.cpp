// The voice renderer against its implementation before it went span by span (kept in
// tests/reference), through glides, bends, fades, every envelope stage, loop wraps and the end of
// the sample. A held pitch reads its span at the start plus whole multiples of the step, each
// rounded once, where today's adds the step sample after sample: the read positions then differ
// by the sums' rounding, far below a millionth of a sample, and so does the output, below 1e-6 on
// a source peaking at 0.8 (-118 dB). Everything else about the voice is the same to the bit.

#include "VoiceRender.h"
#include "reference/Voices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
struct VoiceCase
{
    const char* name;
    bool loop = true;
    bool stereo = true;
    float note = 60.0f, target = 60.0f; // a glide when they differ
    float glideCoef = 1.0f;
    float bendPerCall = 0.0f; // semitones the bend moves each call
    float fadeStep = 0.0f;    // a fade-out copy when above 0
    juce::ADSR::Parameters envelope{0.01f, 0.05f, 0.6f, 0.03f};
    int releaseAtCall = 12; // note-off before this call
    double ratio = 1.0;     // source rate over output rate
    float tune = 0.0f;
    double startPosition = 0.0;
};

const VoiceCase voiceCases[] = {
    {"HeldInTheLoop"},
    {"OneShotToTheEnd", false, true, 72.0f, 72.0f, 1.0f, 0.0f, 0.0f, {0.0f, 0.0f, 1.0f, 0.5f}, 1000},
    {"MonoSource", true, false},
    {"Glide", true, true, 48.0f, 67.0f, 0.002f},
    {"Bend", true, true, 60.0f, 60.0f, 1.0f, 0.3f},
    {"FadeOutCopy", true, true, 60.0f, 60.0f, 1.0f, 0.0f, 1.0f / 192.0f},
    {"SustainZeroRelease", true, true, 60.0f, 60.0f, 1.0f, 0.0f, 0.0f, {0.002f, 0.01f, 0.0f, 0.2f}, 3},
    {"InstantEnvelope", true, true, 60.0f, 60.0f, 1.0f, 0.0f, 0.0f, {0.0f, 0.0f, 0.8f, 0.0f}, 20},
    {"HighAndResampled",
     true,
     true,
     96.0f,
     96.0f,
     1.0f,
     0.0f,
     0.0f,
     {0.001f, 0.02f, 0.7f, 0.05f},
     12,
     44100.0 / 48000.0},
    {"LowFromBeforeTheLoop",
     true,
     true,
     30.0f,
     30.0f,
     1.0f,
     0.0f,
     0.0f,
     {0.0f, 0.0f, 1.0f, 0.1f},
     30,
     1.0,
     0.0,
     10.0},
    {"StartsInsideTheLoop",
     true,
     true,
     60.0f,
     60.0f,
     1.0f,
     0.0f,
     0.0f,
     {0.0f, 0.0f, 1.0f, 0.1f},
     30,
     1.0,
     7.0,
     5300.5},
};

void PrintTo(const VoiceCase& c, std::ostream* os)
{
    *os << c.name;
}

constexpr int frames = 12000;
constexpr int loopStart = 3000, loopLength = 2601;

// A source with a different tone on each side, its loop material, and a guard sample each.
struct Source
{
    juce::AudioBuffer<float> sample{2, frames + 1}, loop{2, loopLength + 1};

    Source()
    {
        for (int c = 0; c < 2; ++c)
        {
            for (int i = 0; i <= frames; ++i)
                sample.setSample(c, i,
                                 (float)(0.6 * std::sin(0.031 * (c + 1) * i) + 0.2 * std::sin(0.4 * i)));
            for (int j = 0; j <= loopLength; ++j)
                loop.setSample(
                    c, j,
                    (float)(0.5 * std::sin(2.0 * juce::MathConstants<double>::pi * 9.0 * j / loopLength) *
                            (c == 0 ? 1.0 : -0.7)));
            // A guard unlike the loop's first sample, so a read one sample too far shows.
            loop.setSample(c, loopLength, 0.25f);
        }
    }
};

class VoiceRender : public ::testing::TestWithParam<VoiceCase>
{
};

TEST_P(VoiceRender, MatchesTodaysRenderer)
{
    const auto& vc = GetParam();
    static const Source source;

    for (const int blockSize : {1, 31, 512})
    {
        SCOPED_TRACE(::testing::Message() << "blocks of " << blockSize);
        SamplerVoiceState voice;
        voice.envelope.setSampleRate(48000.0);
        voice.envelope.setParameters(vc.envelope);
        voice.envelope.noteOn();
        voice.active = true;
        voice.midiNote = vc.fadeStep > 0.0f ? -1 : 60;
        voice.currentNote = vc.note;
        voice.targetNote = vc.target;
        voice.fadeStep = vc.fadeStep;
        voice.velocityGain = 0.8f;
        voice.position = vc.startPosition;
        SamplerVoiceState todays = voice;

        VoiceSource s;
        s.sampleL = source.sample.getReadPointer(0);
        s.sampleR = source.sample.getReadPointer(vc.stereo ? 1 : 0);
        s.sourceLength = source.sample.getNumSamples();
        s.loopMode = vc.loop;
        s.loopL = source.loop.getReadPointer(0);
        s.loopR = source.loop.getReadPointer(vc.stereo ? 1 : 0);
        s.loopStart = loopStart;
        s.loopLength = loopLength;
        s.ratio = vc.ratio;
        s.glideCoef = vc.glideCoef;

        const int calls = 24000 / blockSize + 1;
        std::vector<float> outL((size_t)blockSize), outR((size_t)blockSize), refL((size_t)blockSize),
            refR((size_t)blockSize);
        float bend = 0.0f;
        for (int call = 0; call < calls && (voice.active || todays.active); ++call)
        {
            SCOPED_TRACE(::testing::Message() << "call " << call);
            if (call == vc.releaseAtCall * (512 / blockSize))
            {
                voice.envelope.noteOff();
                todays.envelope.noteOff();
            }
            s.pitchOffset = vc.tune + bend;
            s.bendSlope = vc.bendPerCall / (float)blockSize;
            bend += vc.bendPerCall;
            if (bend > 2.0f)
                bend = -2.0f;

            std::fill(outL.begin(), outL.end(), 0.1f);
            std::fill(outR.begin(), outR.end(), -0.1f);
            refL = outL;
            refR = outR;
            if (voice.active)
                renderVoice(voice, s, outL.data(), outR.data(), blockSize);
            if (todays.active)
                reference::renderVoice(todays, s, refL.data(), refR.data(), blockSize);

            for (int i = 0; i < blockSize; ++i)
            {
                ASSERT_NEAR(outL[(size_t)i], refL[(size_t)i], 1e-6f) << "sample " << i;
                ASSERT_NEAR(outR[(size_t)i], refR[(size_t)i], 1e-6f) << "sample " << i;
            }
            ASSERT_EQ(voice.active, todays.active);
            if (voice.active)
            {
                ASSERT_NEAR(voice.position, todays.position, 1e-6);
                ASSERT_EQ(voice.currentNote, todays.currentNote);
                ASSERT_EQ(voice.fadeGain, todays.fadeGain);
                ASSERT_EQ(voice.envelope.getLevel(), todays.envelope.getLevel());
                ASSERT_EQ(voice.envelope.getState(), todays.envelope.getState());
            }
        }
        // Every case ends its voice: by its release, its fade, or the end of the sample.
        EXPECT_FALSE(voice.active);
    }
}

// A held pitch keeps its read position on the exact sum of its steps, span after span: after
// 93000 samples in calls of 31, within 1e-7 of a sample of the start plus 93000 steps.
TEST(VoiceRenderPosition, HeldPitchStaysOnTheSumOfItsSteps)
{
    constexpr int length = 100000, call = 31, calls = 3000;
    juce::AudioBuffer<float> sample(2, length + 1);
    sample.clear();
    SamplerVoiceState voice;
    voice.envelope.setSampleRate(48000.0);
    voice.envelope.setParameters({0.0f, 0.0f, 1.0f, 0.1f});
    voice.envelope.noteOn();
    voice.active = true;
    voice.currentNote = voice.targetNote = 1.0f;
    voice.velocityGain = 1.0f;
    voice.position = 0.25;

    VoiceSource s;
    s.sampleL = sample.getReadPointer(0);
    s.sampleR = sample.getReadPointer(1);
    s.sourceLength = sample.getNumSamples();
    s.ratio = 44100.0 / 48000.0;
    std::vector<float> outL((size_t)call), outR((size_t)call);
    for (int c = 0; c < calls; ++c)
        renderVoice(voice, s, outL.data(), outR.data(), call);

    ASSERT_TRUE(voice.active);
    const long double step = (long double)(std::exp2(1.0 / 12.0) * s.ratio);
    const long double expected = 0.25L + (long double)(call * calls) * step;
    EXPECT_NEAR((double)((long double)voice.position - expected), 0.0, 1e-7);
}

INSTANTIATE_TEST_SUITE_P(Voices, VoiceRender, ::testing::ValuesIn(voiceCases),
                         [](const ::testing::TestParamInfo<VoiceCase>& info)
                         { return std::string(info.param.name); });
} // namespace
