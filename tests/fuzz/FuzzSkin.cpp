// Skin files of any bytes through the skin door, then the whole panel painted with whatever it
// gave. The skin is either the built-in background (refused) or exactly the image the PNG decoder
// makes of the bytes, never larger than the limit on either side.

#include "FuzzSupport.h"

#include "PluginEditor.h"
#include "Resources.h"
#include "io/SkinImage.h"
#include "state/PresetLibrary.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::initialise();
    PresetLibrary::userSkinsDir().createDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    static FuzzSupport::Instrument instrument;
    static TromboxelAudioProcessor& p = instrument.fresh();
    static const auto editor = std::make_unique<TromboxelEditor>(p);
    static const auto builtIn = Resources::image("vst_design_base_BG_png");
    static const juce::File file = PresetLibrary::userSkinsDir().getChildFile("Fuzz.png");
    static juce::Image canvas(juce::Image::ARGB, geo::designWidth, geo::designHeight, true);

    if (!file.replaceWithData(data, size))
        FuzzSupport::fail("the skin could not be written", file.getFullPathName());

    // As a shared preset names it: the editor's timer picks it up.
    p.skin = "Fuzz";
    p.skinGeneration.fetch_add(1);
    editor->timerCallback();

    const auto& shown = editor->backgroundImage;
    const auto decoded = SkinImage::decodePng(data, size);
    const bool refused = shown.getPixelData() == builtIn.getPixelData();
    if (refused == decoded.isValid())
        FuzzSupport::fail("the skin shown is not what the decoder made of it");
    if (!refused && (shown.getWidth() != decoded.getWidth() || shown.getHeight() != decoded.getHeight() ||
                     shown.getWidth() > SkinImage::maxSide || shown.getHeight() > SkinImage::maxSide))
        FuzzSupport::fail("skin size",
                          juce::String(shown.getWidth()) + " x " + juce::String(shown.getHeight()));

    juce::Graphics g(canvas);
    editor->paintEntireComponent(g, false);
    return 0;
}
