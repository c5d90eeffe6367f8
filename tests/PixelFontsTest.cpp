// The two fonts compiled into the program, made at build time from the panel's bitmap font: drawn
// by the framework at the editor's point heights, every glyph is its bitmap in whole pixels.

#include "Resources.h"
#include "support/PixelText.h"

#include <gtest/gtest.h>

namespace
{
struct FontCase
{
    const char* resource;
    const char* family;
    float pointHeight; // as the editor uses it
    int size;          // design points per font pixel at that height
};

const FontCase fontCases[] = {
    {"pixelmix_ttf", "Tromboxel Readout", 8.0f, 1},
    {"determination_ttf", "Tromboxel Name Bar", 15.0f, 2},
};

// Draws the text in opaque white on transparent, capitals from (left, capTop).
juce::Image drawn(const juce::Font& font, const juce::String& text, int left, int capTop, int size)
{
    juce::Image image(juce::Image::ARGB, left + PixelText::width(text, size) + 16, capTop + 12 * size, true);
    juce::Graphics g(image);
    g.setFont(font);
    g.setColour(juce::Colours::white);
    g.drawSingleLineText(text, left, capTop + Art::PixelFont::capHeight * size);
    return image;
}

// Fully inked pixels in reading order, and the number of pixels neither empty nor fully inked.
std::pair<std::vector<juce::Point<int>>, int> inkAndBlends(const juce::Image& image)
{
    std::vector<juce::Point<int>> points;
    int blends = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const int a = image.getPixelAt(x, y).getAlpha();
            if (a == 255)
                points.push_back({x, y});
            else if (a != 0)
                ++blends;
        }
    return {points, blends};
}
} // namespace

TEST(PixelFonts, EveryGlyphDrawsAsItsBitmapInWholePixels)
{
    for (const auto& fc : fontCases)
    {
        SCOPED_TRACE(fc.resource);
        const auto typeface = Resources::typeface(fc.resource);
        ASSERT_NE(typeface, nullptr);
        EXPECT_EQ(typeface->getName(), fc.family);
        const auto font = juce::Font(typeface).withPointHeight(fc.pointHeight);

        int wrong = 0;
        for (const auto& glyph : Art::PixelFont::glyphs())
        {
            const auto text = juce::String::charToString((juce::juce_wchar)glyph.c);
            const auto [ink, blends] = inkAndBlends(drawn(font, text, 5, 9, fc.size));
            const auto expected = PixelText::ink(PixelText::layout(text, 5, 9, fc.size), fc.size);
            const bool ok = blends == 0 && ink == expected &&
                            font.getStringWidthFloat(text) == (float)((glyph.width + 1) * fc.size);
            EXPECT_TRUE(ok) << "U+" << juce::String::toHexString((int)glyph.c) << ": " << blends
                            << " blended pixels, " << ink.size() << " inked of " << expected.size()
                            << ", advance " << font.getStringWidthFloat(text);
            wrong += ok ? 0 : 1;
        }
        EXPECT_EQ(wrong, 0);

        // A line of text keeps its glyphs on whole pixels one after the other, one font pixel apart.
        const juce::String line = "Tune +2 st 0.4hz 1/32 -25% 6db";
        const auto [lineInk, lineBlends] = inkAndBlends(drawn(font, line, 1, 9, fc.size));
        EXPECT_EQ(lineBlends, 0);
        EXPECT_EQ(lineInk, PixelText::ink(PixelText::layout(line, 1, 9, fc.size), fc.size));
    }
}

// A character the font lacks shows as a hollow box as tall as a capital, never as nothing and
// never in some other font that the system happens to have.
TEST(PixelFonts, MissingCharactersShowAsAHollowBox)
{
    for (const auto& fc : fontCases)
    {
        SCOPED_TRACE(fc.resource);
        const auto font = juce::Font(Resources::typeface(fc.resource)).withPointHeight(fc.pointHeight);
        const auto [ink, blends] =
            inkAndBlends(drawn(font, juce::String::charToString(0x20ac), 5, 9, fc.size));
        EXPECT_EQ(blends, 0);
        ASSERT_FALSE(ink.empty());
        const int s = fc.size;
        EXPECT_EQ(ink.front(), juce::Point<int>(5, 9));
        EXPECT_EQ(ink.back(), juce::Point<int>(5 + 5 * s - 1, 9 + 7 * s - 1));
        EXPECT_EQ((int)ink.size(), s * s * (2 * 5 + 2 * 5)); // the box's 20 border pixels
        EXPECT_EQ(font.getStringWidthFloat(juce::String::charToString(0x20ac)), (float)(6 * s));
    }
}
