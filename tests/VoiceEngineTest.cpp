/*
 * Drives a real processor through MIDI events and parameter changes, then checks the rendered
 * voices sample by sample and reads the voice slots directly. Each test gets a newly constructed
 * fixture, so slots, parameters and bend start afresh. A typical test installs a synthetic sample,
 * sends notes and renders. A ramp sample turns output differences into playback rate, while a
 * constant sample turns the output into the gain applied by envelope, velocity and fades. State
 * moves on only when samples are rendered, so the lengths of the render calls serve as the clock.
 */
#include "PluginProcessor.h"
#include "support/Harness.h"
#include "support/Signal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
// At this rate 1 ms is 48 samples, which is how the sample counts in the tests follow from their
// times in ms.
constexpr double hostRate = 48000.0;

struct VoiceFixture : public ::testing::Test
{
    // Attack, decay and release of 1 ms last 48 samples each, and a sustain of 100 % keeps a held
    // note at full level. Tests that don't study the envelope can therefore render a few hundred
    // samples and count on a gain of 1, or on silence after a note-off.
    VoiceFixture()
    {
        processor.prepareToPlay(hostRate, 512);
        set("attack", 1.0f);
        set("decay", 1.0f);
        set("sustain", 100.0f);
        set("release", 1.0f);
    }

    void set(const char* id, float value) { setParam(processor, id, value); }

    void midi(const juce::MidiMessage& m) { processor.handleMidiEvent(m); }
    void noteOn(int note, int velocity = 100)
    {
        midi(juce::MidiMessage::noteOn(1, note, (juce::uint8)velocity));
    }
    void noteOff(int note) { midi(juce::MidiMessage::noteOff(1, note)); }

    // Renders n samples of the voices alone (no effects, no level balance).
    juce::AudioBuffer<float> render(int n)
    {
        juce::AudioBuffer<float> out(2, n);
        // A new AudioBuffer holds undefined samples, so it must be cleared before voices are
        // rendered into it.
        out.clear();
        processor.renderVoices(out, 0, n);
        return out;
    }

    TromboxelAudioProcessor processor;
};
} // namespace

TEST_F(VoiceFixture, PlaybackRateFollowsNoteTuneBendAndRootOffset)
{
    struct Case
    {
        int note;
        float tune, pbend;
        int rootOffset;
        double sampleRate;
        double expectedStep; // source samples per output sample
    };
    // The expected step is 2^((note - 60 + tune + pbend + rootOffset) / 12) * sampleRate / 48000.
    // For example, note 48 with tune 12 cancels out to 1.0, and a 44100 Hz sample at note 60 gives
    // 44100 / 48000 = 0.91875.
    const Case cases[] = {
        {60, 0, 0, 0, 48000.0, 1.0},
        {72, 0, 0, 0, 48000.0, 2.0},
        {48, 12, 0, 0, 48000.0, 1.0},
        {48, 0, 0, 12, 48000.0, 1.0},
        {60, 0, 0, 12, 48000.0, 2.0},
        {60, 0, 0, 0, 44100.0, 0.91875},
        {60, 0.5f, 0, 0, 48000.0, std::exp2(0.5 / 12.0)},
        {60, 0, -7, 0, 48000.0, std::exp2(-7.0 / 12.0)},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "note " << c.note << " tune " << c.tune << " bend " << c.pbend);
        set("tune", c.tune);
        set("pbend", c.pbend);
        Signal::installRawSample(processor, Signal::ramp(40000, 1e-3f), c.sampleRate, c.rootOffset);
        render(1); // let the bend settle at its value
        noteOn(c.note);
        const auto out = render(400);
        // The ramp climbs 1e-3 per source sample, so the output's rise divided by 1e-3 is the
        // distance read. Both points lie after the 48-sample attack, where the gain is constant,
        // and averaging over 200 samples reduces the effect of float rounding.
        const double step = (out.getSample(0, 399) - out.getSample(0, 199)) / 200.0 / 1e-3;
        EXPECT_NEAR(step, c.expectedStep, 1e-4 * c.expectedStep);
        noteOff(c.note);
        // The 48-sample release ends within this call, so the next case starts in silence and
        // measures a single voice.
        render(100);
    }
}

TEST_F(VoiceFixture, PitchWheelSpansTwoSemitonesAndGlidesAcrossTheNextRenderCall)
{
    // The centre is 8192 and the span is 2 semitones: (16383 - 8192) / 8192 * 2 = 1.99976. The top
    // therefore falls just short of +2, while 0 reaches exactly -2.
    const std::pair<int, float> wheel[] = {{16383, 1.99976f}, {0, -2.0f}, {8192, 0.0f}, {12288, 1.0f}};
    for (const auto& [value, semitones] : wheel)
    {
        midi(juce::MidiMessage::pitchWheel(1, value));
        EXPECT_NEAR(processor.getPitchWheelSemitones(), semitones, 1e-5f) << value;
    }

    // The bend moves in a straight line across the call that follows the event.
    midi(juce::MidiMessage::pitchWheel(1, 8192));
    Signal::installRawSample(processor, Signal::ramp(40000, 1e-3f), hostRate);
    render(1);
    noteOn(60);
    // Gets the attack over with, since a rising gain would distort the steps measured on the ramp
    // below.
    render(100);
    midi(juce::MidiMessage::pitchWheel(1, 12288)); // +1 semitone
    const auto out = render(1000);
    // After 11 of 1000 samples the bend is 0.011 semitones, a step of about 1.0006. A bend applied
    // at once would already give 1.0595, far outside the tolerance.
    const double earlyStep = (out.getSample(0, 11) - out.getSample(0, 10)) / 1e-3;
    const double lateStep = (out.getSample(0, 999) - out.getSample(0, 998)) / 1e-3;
    EXPECT_NEAR(earlyStep, std::exp2(11.0 / 1000.0 / 12.0), 2e-3);
    EXPECT_NEAR(lateStep, std::exp2(1.0 / 12.0), 2e-3);
}

TEST_F(VoiceFixture, EnvelopeTimesShapeTheNote)
{
    Signal::installRawSample(processor, Signal::constant(48000, 1.0f), hostRate);

    set("attack", 100.0f);
    set("decay", 200.0f);
    set("sustain", 50.0f);
    set("release", 300.0f);
    noteOn(60);
    // Attack takes 4800 samples and decay 9600, so sustain starts at 14400 and this call runs well
    // into it. The first rendered sample already carries one envelope step, which is why the level
    // after 2400 steps is found at index 2399.
    const auto held = render(24000);
    const float* x = held.getReadPointer(0);
    EXPECT_NEAR(x[2399], 0.5f, 1e-3f);         // half the attack
    EXPECT_NEAR(x[4799], 1.0f, 1e-3f);         // top at 100 ms
    EXPECT_NEAR(x[4799 + 4800], 0.75f, 1e-3f); // half the decay
    EXPECT_NEAR(x[4799 + 9600], 0.5f, 1e-3f);  // sustain at 300 ms
    EXPECT_NEAR(x[23999], 0.5f, 1e-6f);

    noteOff(60);
    // The two calls read 39000 of the sample's 48000 values at step 1, so the silence at the end
    // comes from the release (14400 samples) and not from the sample running out.
    const auto released = render(15000);
    const float* r = released.getReadPointer(0);
    EXPECT_NEAR(r[7199], 0.25f, 1e-3f); // half of the 300 ms release
    EXPECT_NEAR(r[14399], 0.0f, 1e-4f);
    EXPECT_EQ(r[14410], 0.0f);
    EXPECT_FALSE(processor.voices[0].active);
}

TEST_F(VoiceFixture, VelocitySensitivityIsSquareLaw)
{
    Signal::installRawSample(processor, Signal::constant(48000, 1.0f), hostRate);

    // With velOn the gain is (velocity / 127)^2, so 64 gives 0.50394^2 = 0.253952. With it off,
    // the gain is 1 at any velocity.
    const std::tuple<bool, int, float> cases[] = {{true, 127, 1.0f},
                                                  {true, 64, 0.253952f},
                                                  {true, 1, 1.0f / (127.0f * 127.0f)},
                                                  {false, 64, 1.0f},
                                                  {false, 1, 1.0f}};
    for (const auto& [on, velocity, gain] : cases)
    {
        set("velOn", on ? 1.0f : 0.0f);
        noteOn(60, velocity);
        const auto out = render(200);
        EXPECT_NEAR(out.getSample(0, 199), gain, 1e-5f) << velocity;
        EXPECT_NEAR(processor.voices[0].velocityGain, gain, 1e-6f);
        noteOff(60);
        // Lets the release finish so that the next note lands in slot 0 again, the slot whose gain
        // is checked.
        render(500);
    }
}

TEST_F(VoiceFixture, SeventeenthNoteTakesOverSlotZero)
{
    // Sixteen notes, 40 to 55, fill the slots in order. The 17th, note 56, finds none free and
    // none fading, and takes slot 0.
    for (int n = 0; n < 17; ++n)
        noteOn(40 + n);

    EXPECT_EQ(processor.voices[0].midiNote, 56);
    for (int k = 1; k < 16; ++k)
    {
        EXPECT_TRUE(processor.voices[(size_t)k].active);
        EXPECT_EQ(processor.voices[(size_t)k].midiNote, 40 + k);
        EXPECT_FALSE(processor.voices[(size_t)k].isFading());
    }

    // The first note leaves through a fade copy in a spare slot, as every other takeover does.
    const auto& copy = processor.takeoverFades[0];
    EXPECT_TRUE(copy.active);
    EXPECT_EQ(copy.midiNote, -1);
    EXPECT_FLOAT_EQ(copy.targetNote, 40.0f);
    // 4 ms at 48 kHz is 192 samples, so the copy loses 1/192 of its gain per sample and is gone
    // within the 200 rendered below.
    EXPECT_FLOAT_EQ(copy.fadeStep, 1.0f / 192.0f);
    render(200);
    EXPECT_FALSE(copy.active);
}

// With a sample that holds one level, every step of the voice mix is an envelope or fade step: the
// 17th note's takeover must be no harder than a note's own start.
TEST_F(VoiceFixture, SeventeenthNoteTakesOverWithoutAClick)
{
    constexpr float level = 0.25f;
    Signal::installRawSample(processor, Signal::constant(48000 * 8, level), hostRate);
    // 0.25 / 48 = 0.0052 per sample. A fade copy falls by only 0.25 / 192 = 0.0013, whereas a
    // voice cut dead would show as a jump of 0.25.
    const float attackStep = level / (0.001f * (float)hostRate); // Attack 1 ms

    std::vector<float> mix;
    auto play = [&](int n)
    {
        const auto out = render(n);
        mix.insert(mix.end(), out.getReadPointer(0), out.getReadPointer(0) + n);
    };
    for (int n = 0; n < 17; ++n)
    {
        noteOn(60 + n);
        play(300);
    }
    for (int extra = 0; extra < 3; ++extra) // more takeovers while the last copy still fades
    {
        noteOn(30 + extra);
        // 60 samples outlast the 48-sample attack, so two attacks never overlap and add their
        // steps, yet are short enough for the 192-sample fades to pile up.
        play(60);
    }
    play(300);

    // Starting from zero makes the very first sample count as a step out of silence too.
    float largest = 0.0f, previous = 0.0f;
    for (const float x : mix)
    {
        largest = std::max(largest, std::abs(x - previous));
        previous = x;
    }
    EXPECT_LE(largest, attackStep * 1.001f);
}

// Whatever rate a file claims and however far the pitch goes, the read position stays a finite
// number inside the sample or the loop (an address sanitizer build sees any read outside).
TEST_F(VoiceFixture, ReadPositionStaysInsideTheBufferWhateverTheRates)
{
    set("tune", 48.0f);
    set("pbend", 12.0f);
    for (const bool loop : {false, true})
    {
        for (const double sourceRate : {4.0e9, 1.0e300, 1.0e-300})
        {
            SCOPED_TRACE(juce::String(sourceRate) + (loop ? " looped" : ""));
            Signal::installRawSample(processor, Signal::constant(1000, 0.5f), sourceRate);
            {
                // Loop buffer, start and length change together under the lock. The buffer holds
                // exactly loopLength samples, and the loop ends at 300 + 600 = 900, the figure
                // used in the position limit below.
                const juce::ScopedLock lock(processor.sampleLock);
                processor.loopBuffer.makeCopyOf(Signal::constant(600, 0.5f));
                processor.loopStart = 300;
                processor.loopLength = 600;
            }
            set("infLoop", loop ? 1.0f : 0.0f);
            // Note 127 with tune 48 and bend 12 is 127 semitones above the root, a factor of about
            // 1534 on top of the rate ratio. At 4e9 Hz the unlimited step would be over 100
            // million samples, against a sample of 1000.
            noteOn(127);
            const auto out = render(2000);
            for (int i = 0; i < out.getNumSamples(); ++i)
                ASSERT_TRUE(std::isfinite(out.getSample(0, i))) << i;
            const auto& voice = processor.voices[0];
            EXPECT_TRUE(std::isfinite(voice.position));
            EXPECT_GE(voice.position, 0.0);
            // At most one step (the whole sample) past the end, to be wrapped or ended next.
            EXPECT_LT(voice.position, 900.0 + 1001.0);
            noteOff(127);
            render(500);
        }
    }
}

TEST_F(VoiceFixture, PolyTakeoverPrefersTheQuietestFadingVoice)
{
    set("mono", 1.0f);
    noteOn(60);
    noteOn(62); // slot 1 now holds a fade copy of 60
    set("mono", 0.0f);
    for (int n = 0; n < 14; ++n)
        noteOn(70 + n); // slots 2..15
    render(10);         // slot 1 fades a little
    // All 16 slots are busy, and slot 1 is the one that is fading. It must be chosen ahead of slot
    // 0, which would otherwise be taken as with the 17th note above, so slot 0 still holds 62.
    noteOn(90);
    EXPECT_EQ(processor.voices[1].midiNote, 90);
    EXPECT_FALSE(processor.voices[1].isFading());
    EXPECT_EQ(processor.voices[0].midiNote, 62);
}

TEST_F(VoiceFixture, MonoRetriggerMovesTheOldSoundIntoAFourMillisecondFade)
{
    set("mono", 1.0f);
    noteOn(60);
    render(1000);
    noteOn(64);

    const auto& slot0 = processor.voices[0];
    const auto& slot1 = processor.voices[1];
    EXPECT_EQ(slot0.midiNote, 64);
    EXPECT_FLOAT_EQ(slot0.currentNote, 64.0f);
    // Read before any rendering, so this is the level the new attack starts from.
    EXPECT_FLOAT_EQ(slot0.envelope.getLevel(), 0.0f); // attack from zero
    EXPECT_TRUE(slot1.active);
    EXPECT_EQ(slot1.midiNote, -1);
    EXPECT_FLOAT_EQ(slot1.targetNote, 60.0f);
    EXPECT_FLOAT_EQ(slot1.fadeStep, 1.0f / 192.0f);

    render(190);
    EXPECT_TRUE(slot1.active);
    render(3); // 192 steps of 1/192, give or take rounding
    EXPECT_FALSE(slot1.active);

    // A note-off can't reach the fade copy, and releasing E4 never brings C4 back.
    noteOff(64);
    render(20000);
    for (const auto& voice : processor.voices)
        EXPECT_FALSE(voice.active);
}

TEST_F(VoiceFixture, MonoGlideStartsFromTheSoundingPitchWithItsTimeConstant)
{
    set("mono", 1.0f);
    set("glide", 200.0f);
    set("release", 1000.0f);
    noteOn(60);
    render(100);
    // The 1000 ms release keeps the note sounding through the next 100 samples. The new note must
    // glide from that pitch even though no key is held.
    noteOff(60); // C4 is releasing
    render(100);
    noteOn(64);
    EXPECT_FLOAT_EQ(processor.voices[0].currentNote, 60.0f);
    render(9600); // one time constant
    // 200 ms is 9600 samples, after which 1/e of the 4-semitone distance is left: 64 - 1.47 =
    // 62.53.
    EXPECT_NEAR(processor.voices[0].currentNote, 64.0f - 4.0f * std::exp(-1.0f), 0.01f);

    noteOff(64);
    render(60000); // fallen silent
    ASSERT_FALSE(processor.voices[0].active);
    // With no voice sounding there is no pitch to glide from, so the note starts on 67 itself
    // despite the glide setting.
    noteOn(67);
    EXPECT_FLOAT_EQ(processor.voices[0].currentNote, 67.0f);
}

TEST_F(VoiceFixture, VelocityZeroNoteOnReleasesAndAllNotesOffReleasesEveryVoice)
{
    set("release", 100.0f);
    noteOn(60);
    noteOn(60);
    // A note-on with velocity 0 counts as a note-off in MIDI. The one message must release both
    // voices that play note 60.
    midi(juce::MidiMessage(0x90, 60, 0));
    EXPECT_EQ(processor.voices[0].envelope.getState(), VoiceEnvelope::State::release);
    EXPECT_EQ(processor.voices[1].envelope.getState(), VoiceEnvelope::State::release);

    for (const int controller : {120, 123})
    {
        set("mono", 0.0f);
        // Clears what the previous pass left in the slots, since the counts below need exactly
        // three active voices. The processor is prepared again after the states are replaced.
        for (auto& v : processor.voices)
            v = SamplerVoiceState();
        processor.prepareToPlay(hostRate, 512);
        noteOn(50);
        noteOn(52);
        set("mono", 1.0f);
        noteOn(55); // slot 0 retriggers, old sound fading in a spare slot
        midi(juce::MidiMessage::controllerEvent(1, controller, 0));
        int releasing = 0, fading = 0;
        for (const auto& v : processor.voices)
        {
            if (!v.active)
                continue;
            EXPECT_EQ(v.envelope.getState(), VoiceEnvelope::State::release) << controller;
            ++releasing;
            fading += v.isFading() ? 1 : 0;
        }
        // The three are 55 in slot 0, 52 in its own slot and the fade copy of 50. The copy has to
        // enter release as well, although an ordinary note-off can't reach it.
        EXPECT_EQ(releasing, 3);
        EXPECT_EQ(fading, 1);
    }
}

TEST_F(VoiceFixture, PresetRequestsAreRecordedForTheMessageThread)
{
    // Values below 64 are ignored. From 64 up, controller 116 steps forward and 117 steps back,
    // and the steps add up: +1 +1 -1 leaves 1.
    midi(juce::MidiMessage::controllerEvent(1, 116, 63));
    EXPECT_EQ(processor.pendingPresetStep.load(), 0);
    midi(juce::MidiMessage::controllerEvent(1, 116, 64));
    midi(juce::MidiMessage::controllerEvent(1, 116, 127));
    midi(juce::MidiMessage::controllerEvent(1, 117, 100));
    EXPECT_EQ(processor.pendingPresetStep.load(), 1);

    midi(juce::MidiMessage::controllerEvent(1, 0, 1));
    midi(juce::MidiMessage::controllerEvent(1, 32, 0));
    midi(juce::MidiMessage::programChange(1, 5));
    // Bank and program are packed as MSB * 16384 + LSB * 128 + program, here 16384 + 0 + 5 =
    // 16389.
    EXPECT_EQ(processor.pendingProgram.load(), 16389);
    // Drops the asynchronous callback still waiting, so that it can't act on these requests once
    // the checks are done.
    processor.cancelPendingUpdate();
}
