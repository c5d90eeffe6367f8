#include "Artwork.h"

#include "EditorLayout.h"

using namespace EditorLayout;

namespace
{
using Colour = juce::Colour;

const Colour outline{0xff101014};
const Colour plate{0xffc9c2ad};
const Colour screen{0xff07090c};
const Colour unlit{0xff3b3f52};
const Colour lit{0xff04cf90};
const Colour keyWhite{0xffece8dc};
const Colour keyBlack{0xff1a1a20};
const Colour keyDown{0xffff9e2c};

void fill(juce::Image& image, juce::Rectangle<int> r, Colour c)
{
    juce::Image::BitmapData data(image, juce::Image::BitmapData::writeOnly);
    const auto clipped = r.getIntersection(image.getBounds());
    for (int y = clipped.getY(); y < clipped.getBottom(); ++y)
        for (int x = clipped.getX(); x < clipped.getRight(); ++x)
            data.setPixelColour(x, y, c);
}

void frame(juce::Image& image, juce::Rectangle<int> r, Colour border, Colour inside)
{
    fill(image, r, border);
    fill(image, r.reduced(1), inside);
}

enum class Layer
{
    base,
    design,
    inverse
};

juce::Image panel(Layer layer)
{
    juce::Image image(juce::Image::ARGB, geo::designWidth, geo::designHeight, true);
    if (layer != Layer::base)
        fill(image, image.getBounds(), plate);

    fill(image, {18, 76, 670, 362}, plate);
    fill(image, {230, 34, 358, 40}, plate);
    fill(image, {590, 32, 94, 44}, plate);
    fill(image, {20, 442, 572, 64}, plate);
    fill(image, geo::presetBar, screen);
    fill(image, geo::envScreen, screen);
    fill(image, geo::meterL, screen);
    fill(image, geo::meterR, screen);

    for (const auto& f : faders)
        fill(image, faderTrack(f).expanded(1, 0), outline);

    const bool design = layer == Layer::design, inverse = layer == Layer::inverse;
    frame(image, rMono, outline, inverse ? lit : unlit);
    frame(image, rPoly, outline, design ? lit : unlit);
    frame(image, rFlange, outline, inverse ? lit : unlit);
    frame(image, rDouble, outline, design ? lit : unlit);
    for (const auto& p : powers)
        frame(image, p.r, outline, design ? lit : unlit);
    for (auto r : {rSyncDl, rSyncWb, rVelocity, rAllFx, rSmash, rTuneMinus, rTunePlus})
        frame(image, r, outline, unlit);
    for (auto r : {rPresets, rArrowUp, rArrowDown})
        frame(image, r, outline, inverse ? keyDown : unlit);

    if (design)
    {
        frame(image, geo::capV, outline, keyWhite);
        frame(image, geo::capH, outline, keyWhite);
    }

    fill(image, rKeyboard, outline);
    for (int n = lowestNote; n < lowestNote + numKeys; ++n)
        if (!isBlack[(size_t)(n % 12)])
            fill(image, noteRect(n), inverse ? keyDown : keyWhite);
    for (int n = lowestNote; n < lowestNote + numKeys; ++n)
        if (isBlack[(size_t)(n % 12)])
            fill(image, noteRect(n), inverse ? keyDown.darker(0.5f) : keyBlack);

    fill(image, geo::logo, juce::Colours::transparentBlack);
    return image;
}

juce::Image sprite(int w, int h, Colour c)
{
    juce::Image image(juce::Image::ARGB, w, h, true);
    frame(image, image.getBounds(), outline, c);
    return image;
}

juce::Image background(Colour field, Colour stroke)
{
    juce::Image image(juce::Image::ARGB, geo::designWidth, geo::designHeight, true);
    fill(image, image.getBounds(), field);
    fill(image, {0, 0, 700, 14}, stroke);
    fill(image, {0, 520, 700, 20}, stroke);
    return image;
}

juce::Image logoSheet()
{
    juce::Image image(juce::Image::ARGB, 880, 240, true);
    for (int f = 0; f < 60; ++f)
    {
        const juce::Rectangle<int> cell{(f % 10) * 88, (f / 10) * 40, 88, 40};
        fill(image, cell.withSizeKeepingCentre(8 + f, 8), lit);
    }
    return image;
}

juce::Image allFxSmash()
{
    juce::Image image(juce::Image::ARGB, 68, 58, true);
    frame(image, {8, 7, 52, 20}, outline, keyDown);
    frame(image, {8, 31, 52, 20}, outline, keyDown);
    return image;
}

juce::Image tuneDown()
{
    juce::Image image(juce::Image::ARGB, 60, 24, true);
    frame(image, rTuneMinus - tuneDownOrigin.getPosition(), outline, keyDown);
    frame(image, rTunePlus - tuneDownOrigin.getPosition(), outline, keyDown);
    return image;
}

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
    return {
        {"vst_design_base_BG.png", background(Colour(0xffeee8d8), Colour(0xffe8433a))},
        {"vst_design_base.png", panel(Layer::base)},
        {"vst_design.png", panel(Layer::design)},
        {"vst_design_inverse_button_states.png", panel(Layer::inverse)},
        {"sync_button_active.png", sprite(43, 14, lit)},
        {"allfx_smash_btns_active.png", allFxSmash()},
        {"tune_btns_down.png", tuneDown()},
        {"animated_paleorchard_10x6.png", logoSheet()},
        {"velocity_active.png", sprite(60, 14, lit)},
        {"infinity_glyph_on.png", sprite(32, 18, lit)},
        {"infinity_glyph_off.png", sprite(32, 18, unlit)},
    };
}

std::vector<NamedImage> factorySkins()
{
    return {
        {"Night Orchard.png", background(Colour(0xff1b2030), Colour(0xff6a4cff))},
        {"Sunset Tape.png", background(Colour(0xfff2c48d), Colour(0xffd94f3d))},
    };
}

bool writeAll(const juce::File& imageFolder, const juce::File& skinFolder)
{
    if (!imageFolder.createDirectory() || !skinFolder.createDirectory())
        return false;

    for (const auto& named : resourceImages())
        if (!writePng(named.image, imageFolder.getChildFile(named.fileName)))
            return false;
    for (const auto& named : factorySkins())
        if (!writePng(named.image, skinFolder.getChildFile(named.fileName)))
            return false;
    return true;
}
} // namespace Artwork
