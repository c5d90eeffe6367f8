// A preset file's text through the preset loader, then a few notes. The preset lies in a folder
// with a "Samples" folder beside it, so its relative sample references can resolve. A preset the
// instrument refuses leaves it exactly as it was; one it takes leaves every parameter a finite
// value inside its range, and Pitch Bend at 0.

#include "FuzzSupport.h"

namespace
{
juce::File presetFolder()
{
    return FuzzSupport::scratchFolder().getChildFile("Shared Presets");
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::initialise();

    // The sample a seed's "sampleRel" names.
    const auto samples = presetFolder().getChildFile("Samples");
    samples.createDirectory();
    const auto tone = FuzzSupport::shortTone(330.0, 44100.0, 600, 1);
    juce::WavAudioFormat wav;
    auto stream = std::make_unique<juce::FileOutputStream>(samples.getChildFile("tone.wav"));
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream.get(), 44100.0, 1, 16, {}, 0));
    if (writer == nullptr)
        FuzzSupport::fail("the preset folder's sample could not be written");
    stream.release();
    writer->writeFromAudioSampleBuffer(tone, 0, tone.getNumSamples() - 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    static FuzzSupport::Instrument instrument;
    static const juce::File file = presetFolder().getChildFile("Fuzz Preset.trbx");

    auto& p = instrument.fresh();
    if (!file.replaceWithData(data, size))
        FuzzSupport::fail("the preset could not be written", file.getFullPathName());

    const auto parametersBefore = p.parameters.copyState();
    const int generationBefore = p.sampleGeneration;

    if (!p.loadPresetFile(file))
    {
        if (p.sampleGeneration != generationBefore ||
            !p.parameters.copyState().isEquivalentTo(parametersBefore))
            FuzzSupport::fail("a refused preset changed the instrument");
        return 0;
    }

    FuzzSupport::checkParameters(p, "preset");
    if (p.parameters.getRawParameterValue(ParamIds::pbend)->load() != 0.0f)
        FuzzSupport::fail("a preset set the pitch bend");

    instrument.playPhrase("preset");
    return 0;
}
