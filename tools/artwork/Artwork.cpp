#include "Artwork.h"

#include "Backgrounds.h"
#include "EditorLayout.h"
#include "Logo.h"
#include "Palette.h"
#include "Panel.h"
#include "Sprites.h"
#include "TrueType.h"

using namespace EditorLayout;

namespace
{
using namespace Art;

// The panel pictures the editor cuts from, and one more for the small sprites.
PanelState designState()
{
    PanelState s;
    s.thumbs = s.poly = s.doubler = s.powers = true;
    return s;
}

PanelState inverseState()
{
    PanelState s;
    s.mono = s.flange = s.presets = s.arrows = s.keys = true;
    return s;
}

PanelState spriteState()
{
    PanelState s;
    s.syncs = s.velocity = s.allFx = s.smash = s.tune = true;
    return s;
}

// The ALLFX/SMASH sprite holds both buttons at fixed offsets, so its origin is where those
// offsets put rAllFx.
const juce::Point<int> allFxInSprite{8, 7};

bool writePng(const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out(file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream(image, out);
}
} // namespace

namespace Artwork
{
std::vector<NamedImage> resourceImages()
{
    const auto base = drawPanel({});
    const auto lit = opaque(drawPanel(spriteState()), pal::plate);
    const auto allFxSmash = Rect{68, 58}.withPosition(rAllFx.getPosition() - allFxInSprite);

    return {
        {"vst_design_base_BG.png", builtInBackground().toImage()},
        {"vst_design_base.png", base.toImage()},
        {"vst_design.png", opaque(drawPanel(designState()), pal::plate).toImage()},
        {"vst_design_inverse_button_states.png", opaque(drawPanel(inverseState()), pal::plate).toImage()},
        {"sync_button_active.png", lit.crop(rSyncDl).toImage()},
        {"allfx_smash_btns_active.png", lit.crop(allFxSmash).toImage()},
        {"tune_btns_down.png", lit.crop(tuneDownOrigin).toImage()},
        {"animated_paleorchard_10x6.png", logoSheet().toImage()},
        {"velocity_active.png", lit.crop(rVelocity).toImage()},
        {"infinity_glyph_on.png", infinityGlyph(base.crop(rInfGlyph), true).toImage()},
        {"infinity_glyph_off.png", infinityGlyph(base.crop(rInfGlyph), false).toImage()},
        {"tromboxel_icon.png", orchardIcon(128).toImage()},
    };
}

std::vector<NamedImage> themeIcons()
{
    std::vector<NamedImage> icons;
    for (const int size : iconSizes)
        icons.push_back({juce::String(size) + "x" + juce::String(size) + "/apps/tromboxel.png",
                         orchardIcon(size).toImage()});
    return icons;
}

// The editor letters its readouts at 8 points and the name bar at 15 points; JUCE scales a font
// so that its ascent is the point height. An ascent of 8 font pixels makes one font pixel one
// design point for the readouts, and 7.5 font pixels make it two for the name bar. JUCE measures
// everything in fractions of ascent + descent: with that sum a power of two (16 and 8 font pixels)
// every glyph edge and advance comes out exact, with no rounding left to blur an edge. The short
// descent of the name bar's font centres its capitals in the bar.
std::vector<NamedFile> resourceFonts()
{
    constexpr int px = TrueType::unitsPerPixel;
    const TrueType::FontSpec readout{"Tromboxel Readout", "TromboxelReadout-Regular", 8 * px, 8 * px};
    const TrueType::FontSpec nameBar{"Tromboxel Name Bar", "TromboxelNameBar-Regular", 15 * px / 2, px / 2};
    return {
        {"pixelmix.ttf", TrueType::pixelFont(readout)},
        {"determination.ttf", TrueType::pixelFont(nameBar)},
    };
}

std::vector<NamedImage> factorySkins()
{
    return {
        {"Night Orchard.png", nightOrchardSkin().toImage()},
        {"Sunset Tape.png", sunsetTapeSkin().toImage()},
    };
}

bool writeAll(const juce::File& resourceFolder, const juce::File& skinFolder, const juce::File& iconFolder)
{
    if (!resourceFolder.createDirectory() || !skinFolder.createDirectory())
        return false;

    for (const auto& named : resourceImages())
        if (!writePng(named.image, resourceFolder.getChildFile(named.fileName)))
            return false;
    for (const auto& named : resourceFonts())
        if (!resourceFolder.getChildFile(named.fileName)
                 .replaceWithData(named.data.getData(), named.data.getSize()))
            return false;
    for (const auto& named : factorySkins())
        if (!writePng(named.image, skinFolder.getChildFile(named.fileName)))
            return false;
    if (iconFolder != juce::File())
        for (const auto& named : themeIcons())
        {
            const auto file = iconFolder.getChildFile(named.fileName);
            if (!file.getParentDirectory().createDirectory() || !writePng(named.image, file))
                return false;
        }
    return true;
}
} // namespace Artwork
