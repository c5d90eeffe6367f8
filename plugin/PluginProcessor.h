#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_dsp/juce_dsp.h>

#include "Parameters.h"
#include "SamplerVoiceState.h"
#include "VoiceRender.h"
#include "dsp/BlockReverb.h"
#include "dsp/CutoffLadder.h"
#include "dsp/FlangerDoubler.h"
#include "dsp/MultibandComp.h"
#include "dsp/Neve1073.h"
#include "dsp/OutputStage.h"
#include "dsp/PixelDelay.h"
#include "dsp/Saturation.h"
#include "dsp/Wobble.h"

#include <array>
#include <atomic>
#include <cmath>

// The instrument: one sample played by 16 voices through the effects rack.
// Its methods are spread over several files by subsystem (parameters and lifecycle, pipeline,
// voices, sample engine, state, presets).
class TromboxelAudioProcessor : public juce::AudioProcessor,
                                public juce::AudioProcessorValueTreeState::Listener,
                                public juce::AsyncUpdater
{
public:
    static constexpr int numVoices = 16;
    static constexpr int numSlots = 6;

    TromboxelAudioProcessor();
    ~TromboxelAudioProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

    //==========================================================================
    // Host answers and lifecycle
    const juce::String getName() const override { return "Tromboxel"; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 4.0; }
    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;
    // The LV2 wrapper publishes every program as a preset: the one nameless program is no preset.
    int getNumPrograms() override { return wrapperType == wrapperType_LV2 ? 0 : 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}

    void parameterChanged(const juce::String& parameterID, float newValue) override;
    void handleAsyncUpdate() override;

    //==========================================================================
    // Block pipeline and voices
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;

    void handleMidiEvent(const juce::MidiMessage& message);
    // Adds the sounding voices into out; `renderer` draws each one (renderVoice, or another
    // implementation of it for a test or a benchmark to compare with).
    using VoiceRenderer = void (*)(SamplerVoiceState&, const VoiceSource&, float*, float*, int) noexcept;
    void renderVoices(juce::AudioBuffer<float>& out, int startSample, int numSamples,
                      VoiceRenderer renderer = &renderVoice);

    //==========================================================================
    // Sample engine
    // False, with the sample as it was, when the file is refused or does not decode.
    bool loadSampleFile(const juce::File& file);
    bool loadSampleFromMemory(const juce::MemoryBlock& flacBytes, const juce::String& name);
    void normalizeSample(juce::AudioBuffer<float>& buffer, double sampleRate);
    float estimatePitch(const juce::AudioBuffer<float>& buffer, double sampleRate);
    void buildInfiniteLoop(const juce::AudioBuffer<float>& source, double sampleRate, float pitchHz,
                           juce::AudioBuffer<float>& loop, int& outStart, int& outLength);

    // Writes the sample as other samplers need it to loop and tune it like the instrument: a WAV
    // with its loop laid in and its root note (SampleExport). Nothing is written on failure.
    enum class ExportOutcome
    {
        failed,
        withLoop,
        withoutLoop // the sample has no usable loop: written whole, without loop points
    };
    ExportOutcome exportSampleWithLoop(const juce::File& file);

    //==========================================================================
    // State and presets
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    void embedSampleInState(juce::ValueTree& tree);
    void restoreSampleFromState(const juce::ValueTree& tree, const juce::File& baseFolder);
    void applyPresetParamsSilently(const juce::ValueTree& preset);
    // A copy of a restored state tree in which every parameter has at most one "PARAM" child (the
    // first) and every value is a number inside its parameter's range: a value that is not a
    // finite number becomes the parameter's default, one outside the range its nearest end.
    juce::ValueTree withSaneParameterValues(const juce::ValueTree& tree) const;
    // Tells the host exactly 0 or 1 for every switch whose host value lies in between.
    void reportSwitchValuesToHost();
    // A cheap digest of what a state saved now would hold (parameters, sample, names, skin, zoom,
    // the unsaved mark): it changes whenever such a state would differ. Message thread only.
    juce::uint64 stateFingerprint() const;

    // Writes the current sound as a preset file and makes it the current preset.
    // Returns false, changing nothing, when the file could not be written.
    bool writePresetFile(const juce::File& file);

    static juce::File factoryPresetsDir();
    static juce::File userPresetsDir(); // created when missing
    static juce::File userSkinsDir();
    static juce::File factorySkinsDir();
    juce::StringArray buildPresetList() const;
    bool loadPresetByIndex(int index, int direction);
    // Loads a preset file from anywhere, as a load from the list would; false when unreadable.
    bool loadPresetFile(const juce::File& file);
    bool stepPreset(int delta);
    void loadStartupPreset();

    //==========================================================================
    juce::AudioProcessorValueTreeState parameters;

    std::atomic<int> currentPresetIndex{-1};
    std::atomic<bool> presetModified{false};
    std::atomic<int> pendingProgram{-1};
    std::atomic<int> pendingPresetStep{0};

    // Non-parameter state; the strings belong to the message thread.
    static constexpr const char* initialPresetName = "init - load a preset or sample";
    juce::String presetFile, skin, presetName{initialPresetName}, samplePath;
    std::atomic<int> skinGeneration{0};
    std::atomic<float> guiScale{1.0f};

    juce::MidiKeyboardState keyboardState;
    std::atomic<float> outputPeakLeft{0.0f}, outputPeakRight{0.0f};
    std::atomic<float> detectedPitch{0.0f};
    // Blocks processed so far: the standalone's panel says so when the audio output stops running.
    std::atomic<juce::uint32> processedBlocks{0};

    // The sample and everything derived from it; guarded by sampleLock.
    juce::CriticalSection sampleLock;
    juce::AudioBuffer<float> sampleBuffer;
    double sampleRateOfSample = 48000.0;
    juce::String sampleName{"default"};
    juce::AudioBuffer<float> loopBuffer;
    int loopStart = 0;
    int loopLength = 0;
    int sampleStart = 0;
    int rootOffset = 0;
    int sampleGeneration = 0;

    std::array<SamplerVoiceState, numVoices> voices;
    // Spare slots that only ever hold fade-out copies: when all 16 voices sound, the voice taken
    // over for a new note still leaves through its short fade here instead of being cut. Four
    // cover a takeover every millisecond (the shortest attack) for the 4 ms a fade lasts.
    static constexpr int numTakeoverFades = 4;
    std::array<SamplerVoiceState, numTakeoverFades> takeoverFades;

    double hostSampleRate = 48000.0;

    // How long the last sample installation held sampleLock, and the longest of the holds of the
    // last copy of the sample for embedding (message thread only).
    double lastInstallLockSeconds = 0.0;
    double lastEmbedLockSeconds = 0.0;

    // Read-only views for tests and tools.
    float getPolyGain() const noexcept { return polyGain; }
    float getPitchWheelSemitones() const noexcept { return pitchWheelSemitones; }
    const juce::SmoothedValue<float>& getSlotGain(int slot) const { return slotGain[(size_t)slot]; }
    // Blocks each effect slot's unit has processed; lets tests see that a slot really stopped.
    std::uint64_t getSlotRunCount(int slot) const { return slotRunCount[(size_t)slot]; }

private:
    // A parameter's raw value as the audio thread reads it. A value that is not a number (a host
    // can automate one) reads as the parameter's default, so it can never become a pitch, a gain
    // or an index.
    struct RawValue
    {
        const std::atomic<float>* value = nullptr;
        float fallback = 0.0f;
    };

    struct ParameterRefs
    {
        explicit ParameterRefs(juce::AudioProcessorValueTreeState& tree);

        RawValue attack, decay, sustain, release, glide, tune, mono, velOn, infLoop;
        RawValue fdMode, fdManual, fdWidth, fdSpeed, fdRegen, fdMix, fdPower;
        RawValue dlTime, dlFb, dlMix, dlPower, dlSync;
        RawValue rvSize, rvDamp, rvMix, rvPower;
        RawValue wbRate, wbDepth, wbShape, wbPower, wbSync;
        RawValue stDrive, stTone, stMix, stPower, mbOn, allFx, master, cutoff, pbend;
        juce::RangedAudioParameter* dlTimeParam;
        juce::RangedAudioParameter* wbRateParam;
        // The power switches of the effect slots, in slot order.
        std::array<RawValue, numSlots> slotPower;
    };

    static float valueOf(const RawValue& p) noexcept
    {
        const float v = p.value->load(std::memory_order_relaxed);
        return std::isfinite(v) ? v : p.fallback;
    }
    static bool isOn(const RawValue& p) noexcept { return valueOf(p) > 0.5f; }
    // A fader's normalised position (the Sync divisions read it), its default when not a number.
    static float normalisedOf(const juce::RangedAudioParameter& p) noexcept
    {
        const float v = p.getValue();
        return std::isfinite(v) ? v : p.getDefaultValue();
    }

    juce::ADSR::Parameters currentEnvelopeParameters() const noexcept;
    void moveToFadeSlot(SamplerVoiceState& voice);
    SamplerVoiceState* findReusableVoice(size_t first);
    void startNote(int note, int velocity);
    void runSlots(int numSamples, double bpm);
    void runSlotUnit(int slot, int numSamples, double bpm);
    void resetSlotUnit(int slot);
    void applyCutoff(int numSamples);
    void applyPreamp(int numSamples);

    // A decoded and analysed sample, ready to be swapped in.
    struct PreparedSample
    {
        juce::AudioBuffer<float> buffer;
        double sampleRate = 48000.0;
        juce::AudioBuffer<float> loop;
        int loopStart = 0, loopLength = 0;
        int start = 0; // the trimmed start, found before the analysis and outside the lock
        juce::String name;
        juce::String path; // set for a file load, which also marks the preset modified
        int rootOffset = 12;
    };

    // Swaps a prepared sample in under sampleLock and restarts the sounding voices.
    void installSample(PreparedSample&& prepared);

    // The 16 voices, then the takeover fade slots.
    static constexpr int numVoiceSlots = numVoices + numTakeoverFades;
    SamplerVoiceState& voiceSlot(int index) noexcept
    {
        return index < numVoices ? voices[(size_t)index] : takeoverFades[(size_t)(index - numVoices)];
    }

    // Held notes start again from the new sample's start, released ones go on releasing with the
    // new sound; fade-out copies stop. Audio thread, under sampleLock.
    void restartVoicesOnNewSample() noexcept;
    // Set under sampleLock when a new sample is installed; atomic so that the audio thread can
    // look at it before it takes the lock.
    std::atomic<bool> voicesNeedRestart{false};

    // Normalises, estimates the pitch, builds the loop (all outside the lock), then installs.
    void analyseAndInstall(PreparedSample&& prepared);
    void installDefaultSound();

    void applyPresetTree(const juce::ValueTree& tree, const juce::File& presetFile, bool isFactory);
    // loadPresetByIndex on a list already built, so a step reads the preset folders once.
    bool loadPresetFromList(const juce::StringArray& list, int index, int direction);

    ParameterRefs params;

    int bankMsb = 0, bankLsb = 0;
    float pitchWheelSemitones = 0.0f, lastBend = 0.0f;
    float polyGain = 1.0f;

    juce::AudioBuffer<float> voiceBuffer, dryBuffer;
    std::array<juce::SmoothedValue<float>, numSlots> slotGain;
    std::array<bool, numSlots> slotNeedsReset{};
    std::array<std::uint64_t, numSlots> slotRunCount{};

    CutoffLadder cutoffFilter;
    float lastPreampValue = 0.35f;
    OutputStage::Limiter limiter;

    FlangerDoubler flangerDoubler;
    PixelDelay pixelDelay;
    BlockReverb reverb;
    Wobble wobble;
    Saturation saturation;
    MultibandComp multibandComp;
    Neve1073 preamp;

    // The sample generation that holds the built-in sound, so states and presets made with it
    // bring back the built-in sound itself (at its own root) rather than a decoded copy.
    int builtInSoundGeneration = -1;

    // Embedded-sample caches, keyed by sampleGeneration; message thread only.
    juce::MemoryBlock flacCache;
    int flacCacheGeneration = -1;
    juce::String encodedSampleCache, encodedSampleNameCache;
    int encodedCacheGeneration = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TromboxelAudioProcessor)
};
