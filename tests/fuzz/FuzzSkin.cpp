// Skin files of any bytes through the skin door, then the whole panel painted with whatever it
// gave. The skin is either the built-in background (refused) or exactly the image the PNG decoder
// makes of the bytes, never larger than the limit on either side.

#include "FuzzSupport.h"

#include "PluginEditor.h"
#include "Resources.h"
#include "io/SkinImage.h"
#include "state/PresetLibrary.h"

#include <cstring>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::initialise();
    PresetLibrary::userSkinsDir().createDirectory();
    return 0;
}

extern "C" size_t LLVMFuzzerMutate(std::uint8_t* data, size_t size, size_t maxSize);

namespace
{
// Every chunk's checksum made right, the chunks' lengths as they are.
void mendChecksums(std::uint8_t* data, size_t size)
{
    static constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (size < sizeof(signature) || std::memcmp(data, signature, sizeof(signature)) != 0)
        return;
    size_t at = sizeof(signature);
    while (size - at >= 12)
    {
        const size_t length = ((size_t)data[at] << 24) | ((size_t)data[at + 1] << 16) |
                              ((size_t)data[at + 2] << 8) | data[at + 3];
        if (length > size - at - 12)
            return;
        const auto crc = SkinImage::chunkCrc(data + at + 4, length + 4);
        auto* out = data + at + 8 + length;
        out[0] = (std::uint8_t)(crc >> 24);
        out[1] = (std::uint8_t)(crc >> 16);
        out[2] = (std::uint8_t)(crc >> 8);
        out[3] = (std::uint8_t)crc;
        at += 12 + length;
    }
}
} // namespace

// Nearly every mutation would only meet the checksum check in front of the decoder: most of them
// get their checksums mended so that the decoder behind it is reached; the rest keep theirs, so
// the check itself stays watched.
extern "C" size_t LLVMFuzzerCustomMutator(std::uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    size = LLVMFuzzerMutate(data, size, maxSize);
    if (seed % 8 != 0)
        mendChecksums(data, size);
    return size;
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
