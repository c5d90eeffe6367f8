// The panel artwork as the editor uses it: each image's size and alpha, the lit and pressed
// states against the normal ones, the keyboard's dark/light rule, the light readout areas and the
// transparency that lets a skin show. Every rectangle comes from the editor's layout tables.

#include "EditorLayout.h"
#include "Resources.h"
#include "support/TempFolder.h"
#include "support/ToolRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

using namespace EditorLayout;

namespace
{
using Rect = juce::Rectangle<int>;

int brightness(juce::Colour c)
{
    return c.getRed() + c.getGreen() + c.getBlue();
}

// Mean RGB distance between area `a` of one image and the same-sized area at `bOrigin` of another.
double meanDistance(const juce::Image& a, Rect area, const juce::Image& b, juce::Point<int> bOrigin)
{
    double total = 0.0;
    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
        {
            const auto p = a.getPixelAt(area.getX() + x, area.getY() + y);
            const auto q = b.getPixelAt(bOrigin.x + x, bOrigin.y + y);
            const double dr = p.getRed() - q.getRed(), dg = p.getGreen() - q.getGreen(),
                         db = p.getBlue() - q.getBlue();
            total += std::sqrt(dr * dr + dg * dg + db * db);
        }
    return total / (double)(area.getWidth() * area.getHeight());
}

// The first pixel in r whose alpha is not `alpha`, or none.
std::optional<juce::Point<int>> alphaOtherThan(const juce::Image& image, Rect r, int alpha)
{
    for (int y = r.getY(); y < r.getBottom(); ++y)
        for (int x = r.getX(); x < r.getRight(); ++x)
            if (image.getPixelAt(x, y).getAlpha() != alpha)
                return juce::Point<int>{x, y};
    return std::nullopt;
}

juce::String describe(std::optional<juce::Point<int>> p)
{
    return p ? "at " + p->toString() : "nowhere";
}

juce::Image base()
{
    return Resources::image("vst_design_base_png");
}

juce::Image design()
{
    return Resources::image("vst_design_png");
}

juce::Image inverse()
{
    return Resources::image("vst_design_inverse_button_states_png");
}
} // namespace

TEST(Artwork, ImagesHaveTheirSizesAndAlpha)
{
    enum class Alpha
    {
        opaque,
        any
    };
    const struct
    {
        const char* name;
        int width, height;
        Alpha alpha;
    } cases[] = {
        {"vst_design_base_BG_png", 700, 540, Alpha::opaque},
        {"vst_design_base_png", 700, 540, Alpha::any},
        {"vst_design_png", 700, 540, Alpha::opaque},
        {"vst_design_inverse_button_states_png", 700, 540, Alpha::opaque},
        {"sync_button_active_png", 43, 14, Alpha::any},
        {"allfx_smash_btns_active_png", 68, 58, Alpha::any},
        {"tune_btns_down_png", 60, 24, Alpha::any},
        {"animated_paleorchard_10x6_png", 880, 240, Alpha::any},
        {"velocity_active_png", 60, 14, Alpha::any},
        {"infinity_glyph_on_png", 32, 18, Alpha::any},
        {"infinity_glyph_off_png", 32, 18, Alpha::any},
        {"tromboxel_icon_png", 128, 128, Alpha::any},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto image = Resources::image(c.name);
        ASSERT_TRUE(image.isValid());
        EXPECT_EQ(image.getWidth(), c.width);
        EXPECT_EQ(image.getHeight(), c.height);
        if (c.alpha == Alpha::opaque)
        {
            const auto seeThrough = alphaOtherThan(image, image.getBounds(), 255);
            EXPECT_FALSE(seeThrough.has_value()) << "see-through pixel " << describe(seeThrough);
        }
    }
}

// The background (or a skin) shows in the title area and the logo is drawn under the panel;
// every control is on solid panel.
TEST(Artwork, BaseImageIsClearAroundThePanelAndSolidUnderEveryControl)
{
    const auto image = base();
    const Rect titleArea{0, 0, geo::presetBar.getX() - 10, fxWashes[0].getY() - 8};
    for (const auto& r : {titleArea, geo::logo})
    {
        const auto covered = alphaOtherThan(image, r, 0);
        EXPECT_FALSE(covered.has_value()) << r.toString() << ": covered " << describe(covered);
    }

    std::vector<Rect> controls{rMono,          rPoly,       rFlange,    rDouble,  rSyncDl,    rSyncWb,
                               rVelocity,      rInfGlyph,   rPresets,   rArrowUp, rArrowDown, rTuneMinus,
                               rTunePlus,      rSaveIcon,   rAllFx,     rSmash,   rKeyboard,  geo::envScreen,
                               geo::presetBar, geo::meterL, geo::meterR};
    for (const auto& p : powers)
        controls.push_back(p.r);
    for (const auto& f : faders)
        controls.push_back(faderHitArea(f, 0.0f).getUnion(faderHitArea(f, 1.0f)));
    for (const auto& r : controls)
    {
        const auto hole = alphaOtherThan(image, r, 255);
        EXPECT_FALSE(hole.has_value()) << r.toString() << ": hole " << describe(hole);
    }
}

// A musician must tell every lit or pressed control from its normal look at a glance: the mean
// colour distance over the whole control is large, not a pixel or two.
TEST(Artwork, EveryLitOrPressedStateStandsOutFromTheNormalOne)
{
    constexpr double threshold = 60.0; // of 441, black to white
    const auto normal = base();
    const auto sync = Resources::image("sync_button_active_png");
    const auto lit = Resources::image("allfx_smash_btns_active_png");
    const auto tune = Resources::image("tune_btns_down_png");
    const auto velocity = Resources::image("velocity_active_png");

    struct Case
    {
        juce::String what;
        Rect r;              // in the base image
        juce::Image image;   // the lit or pressed picture
        juce::Point<int> at; // where r lies in it
    };
    std::vector<Case> cases{
        {"MONO", rMono, inverse(), rMono.getPosition()},
        {"POLY", rPoly, design(), rPoly.getPosition()},
        {"FLANGE", rFlange, inverse(), rFlange.getPosition()},
        {"DOUBLE", rDouble, design(), rDouble.getPosition()},
        {"PRESETS", rPresets, inverse(), rPresets.getPosition()},
        {"previous", rArrowUp, inverse(), rArrowUp.getPosition()},
        {"next", rArrowDown, inverse(), rArrowDown.getPosition()},
        {"delay SYNC", rSyncDl, sync, {}},
        {"wobble SYNC", rSyncWb, sync, {}},
        {"VELOCITY", rVelocity, velocity, {}},
        {"ALLFX", rAllFx, lit, {8, 7}},
        {"SMASH", rSmash, lit, {8, 31}},
        {"tune -1", rTuneMinus, tune, rTuneMinus.getPosition() - tuneDownOrigin.getPosition()},
        {"tune +1", rTunePlus, tune, rTunePlus.getPosition() - tuneDownOrigin.getPosition()},
        {"vertical thumb", geo::capV, design(), geo::capV.getPosition()},
        {"horizontal thumb", geo::capH, design(), geo::capH.getPosition()},
    };
    for (size_t i = 0; i < powers.size(); ++i)
        cases.push_back({powers[i].id, powers[i].r, design(), powers[i].r.getPosition()});
    for (int n = lowestNote; n < lowestNote + numKeys; ++n)
        cases.push_back({"key " + juce::String(n), noteRect(n), inverse(), noteRect(n).getPosition()});

    for (const auto& c : cases)
        EXPECT_GT(meanDistance(normal, c.r, c.image, c.at), threshold) << c.what;

    const auto on = Resources::image("infinity_glyph_on_png"),
               off = Resources::image("infinity_glyph_off_png");
    double signDistance = 0.0;
    int signPixels = 0;
    for (int y = 0; y < on.getHeight(); ++y)
        for (int x = 0; x < on.getWidth(); ++x)
            if (on.getPixelAt(x, y).getAlpha() > 0 && brightness(on.getPixelAt(x, y)) > 90)
            {
                signDistance += meanDistance(on, {x, y, 1, 1}, off, {x, y});
                ++signPixels;
            }
    ASSERT_GT(signPixels, 60);
    EXPECT_GT(signDistance / signPixels, threshold) << "infinity sign";
}

// The editor masks each black key out of the panel by brightness: the key itself at most 320
// (r + g + b), the white keys' surface around it above that.
TEST(Artwork, BlackKeysAreDarkAndWhiteKeysLight)
{
    const auto image = base();
    std::vector<Rect> blackKeys;
    for (int n = lowestNote; n < lowestNote + numKeys; ++n)
        if (isBlack[(size_t)(n % 12)])
            blackKeys.push_back(noteRect(n));

    for (int n = lowestNote; n < lowestNote + numKeys; ++n)
    {
        const auto r = noteRect(n);
        const bool black = isBlack[(size_t)(n % 12)];
        int wrong = 0;
        for (int y = r.getY(); y < r.getBottom(); ++y)
            for (int x = r.getX(); x < r.getRight(); ++x)
            {
                const juce::Point<int> p{x, y};
                if (!black && std::any_of(blackKeys.begin(), blackKeys.end(),
                                          [p](const Rect& k) { return k.contains(p); }))
                    continue;
                const int b = brightness(image.getPixelAt(x, y));
                wrong += black ? (b > 320 ? 1 : 0) : (b <= 320 ? 1 : 0);
            }
        EXPECT_EQ(wrong, 0) << (black ? "black" : "white") << " key " << n;
    }
}

// The editor writes each readout in dark text at its place: that strip is plain light panel.
TEST(Artwork, ReadoutsSitOnPlainLightPanel)
{
    const auto image = base();
    for (const auto& f : faders)
    {
        if (f.readoutX < 0)
            continue;
        const Rect strip{f.readoutX - 20, f.readoutY, 40, 11};
        const auto first = image.getPixelAt(strip.getX(), strip.getY());
        EXPECT_GT(brightness(first), 600) << f.id;
        int other = 0;
        for (int y = strip.getY(); y < strip.getBottom(); ++y)
            for (int x = strip.getX(); x < strip.getRight(); ++x)
                other += image.getPixelAt(x, y) != first ? 1 : 0;
        EXPECT_EQ(other, 0) << f.id << ": something printed in " << strip.toString();
    }
}

// The build compiles what the generator draws and writes (the images and the two fonts); two runs
// must give the same bytes, and those bytes are the ones compiled in. The factory skins are full
// backgrounds in moods of their own.
TEST(Artwork, GeneratorDrawsTheSameFilesEveryRun)
{
    TempFolder temp;
    const auto run = [&temp](const juce::String& name)
    {
        const auto folder = temp.get().getChildFile(name);
        const auto result = runTool(TROMBOXEL_ARTWORK_TOOL, {folder.getChildFile("images").getFullPathName(),
                                                             folder.getChildFile("skins").getFullPathName()});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        return folder;
    };
    const auto first = run("first"), second = run("second");

    const auto files = first.findChildFiles(juce::File::findFiles, true, "*.png;*.ttf");
    std::vector<juce::Image> backgrounds{Resources::image("vst_design_base_BG_png")};
    EXPECT_EQ(files.size(), 16);
    for (const auto& file : files)
    {
        const auto relative = file.getRelativePathFrom(first);
        juce::MemoryBlock a, b;
        ASSERT_TRUE(file.loadFileAsData(a));
        ASSERT_TRUE(second.getChildFile(relative).loadFileAsData(b)) << relative;
        EXPECT_TRUE(a == b) << relative << " differs between runs";

        if (file.getParentDirectory().getFileName() == "images")
        {
            int size = 0;
            const auto resource = file.getFileName().replaceCharacter('.', '_');
            const char* data = BinaryData::getNamedResource(resource.toRawUTF8(), size);
            ASSERT_NE(data, nullptr) << resource;
            EXPECT_TRUE(a == juce::MemoryBlock(data, (size_t)size))
                << resource << " is not what the build compiled";
        }
        else
        {
            const auto skin = juce::ImageFileFormat::loadFrom(file);
            EXPECT_EQ(skin.getBounds(), Rect(geo::designWidth, geo::designHeight)) << relative;
            EXPECT_FALSE(alphaOtherThan(skin, skin.getBounds(), 255).has_value()) << relative;
            backgrounds.push_back(skin);
        }
    }

    ASSERT_EQ(backgrounds.size(), 3u);
    for (size_t i = 0; i < backgrounds.size(); ++i)
        for (size_t j = i + 1; j < backgrounds.size(); ++j)
            EXPECT_GT(meanDistance(backgrounds[i], backgrounds[i].getBounds(), backgrounds[j], {}), 100.0)
                << "backgrounds " << i << " and " << j << " look alike";
}

// The application icon in every size of the icon theme: the logo's orchard, each of its pixels a
// square of whole screen pixels, the same picture at every size drawn from the same art, and the
// 128-pixel one compiled in for the window.
TEST(Artwork, ApplicationIconIsTheOrchardScaledByWholePixels)
{
    TempFolder temp;
    const auto icons = temp.get().getChildFile("hicolor");
    const auto result = runTool(TROMBOXEL_ARTWORK_TOOL, {temp.get().getChildFile("images").getFullPathName(),
                                                         temp.get().getChildFile("skins").getFullPathName(),
                                                         icons.getFullPathName()});
    ASSERT_EQ(result.exitCode, 0) << result.output;

    const struct
    {
        int size, art, scale;
    } cases[] = {{16, 16, 1}, {22, 16, 1}, {24, 16, 1},  {32, 32, 1},
                 {48, 16, 3}, {64, 32, 2}, {128, 32, 4}, {256, 32, 8}};
    std::map<int, juce::Image> arts; // one pixel per art pixel, from the largest scale of each art
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.size);
        const auto file =
            icons.getChildFile(juce::String(c.size) + "x" + juce::String(c.size) + "/apps/tromboxel.png");
        const auto icon = juce::ImageFileFormat::loadFrom(file);
        ASSERT_TRUE(icon.isValid());
        ASSERT_EQ(icon.getWidth(), c.size);
        ASSERT_EQ(icon.getHeight(), c.size);

        const int offset = (c.size - c.art * c.scale) / 2;
        juce::Image art(juce::Image::ARGB, c.art, c.art, true);
        int mixedBlocks = 0, strayPixels = 0;
        for (int y = 0; y < c.size; ++y)
            for (int x = 0; x < c.size; ++x)
            {
                const int ax = (x - offset) / c.scale, ay = (y - offset) / c.scale;
                const bool inside = x >= offset && y >= offset && ax < c.art && ay < c.art;
                const auto pixel = icon.getPixelAt(x, y);
                if (!inside)
                    strayPixels += pixel.getAlpha() != 0 ? 1 : 0;
                else if ((x - offset) % c.scale == 0 && (y - offset) % c.scale == 0)
                    art.setPixelAt(ax, ay, pixel);
                else
                    mixedBlocks +=
                        pixel != icon.getPixelAt(offset + ax * c.scale, offset + ay * c.scale) ? 1 : 0;
            }
        EXPECT_EQ(strayPixels, 0) << "something drawn outside the art";
        EXPECT_EQ(mixedBlocks, 0) << "an art pixel that is not one colour";
        // Rounded: the corners are clear, the frame beside them is ink.
        EXPECT_EQ(art.getPixelAt(0, 0).getAlpha(), 0);
        EXPECT_EQ(art.getPixelAt(c.art - 1, c.art - 1).getAlpha(), 0);
        EXPECT_LT(art.getPixelAt(1, 0).getBrightness(), 0.15f);

        if (arts.count(c.art) == 0)
            arts[c.art] = art;
        else
            for (int y = 0; y < c.art; ++y)
                for (int x = 0; x < c.art; ++x)
                    ASSERT_EQ(art.getPixelAt(x, y), arts[c.art].getPixelAt(x, y)) << "not the same picture";

        if (c.size == 128)
        {
            juce::MemoryBlock bytes;
            ASSERT_TRUE(file.loadFileAsData(bytes));
            int size = 0;
            const char* data = BinaryData::getNamedResource("tromboxel_icon_png", size);
            ASSERT_NE(data, nullptr);
            EXPECT_TRUE(bytes == juce::MemoryBlock(data, (size_t)size)) << "not the icon the window shows";
        }
    }

    // The 32-pixel art is the logo's window at rest, inside its frame.
    const auto logo = Resources::image("animated_paleorchard_10x6_png");
    const auto& art = arts[32];
    int differing = 0;
    for (int y = 1; y < 31; ++y)
        for (int x = 1; x < 31; ++x)
            differing += art.getPixelAt(x, y) != logo.getPixelAt(4 + x, 4 + y) ? 1 : 0;
    EXPECT_EQ(differing, 0);
}
