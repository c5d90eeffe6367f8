// Painting: the whole panel on every call, layer by layer, in design coordinates.

#include "EditorDisplay.h"
#include "PluginEditor.h"

using namespace EditorLayout;

namespace
{
namespace colours
{
const juce::Colour green{0xff04cf90};
const juce::Colour mint{0xff9cffdc};
const juce::Colour tagFill{0xdd101014};
const juce::Colour readoutLight{0xffafafaf};
const juce::Colour readoutDark{0xff030303};
const juce::Colour orange{0xffff9e2c};
const juce::Colour darkGrey{0xff3a3a3a};
const juce::Colour wash{0x8cdbdbdb};
} // namespace colours

const juce::String versionTag = juce::String("v") + JucePlugin_VersionString;

// Pixels of the tuner's flat, in-tune and sharp signs, relative to the envelope screen.
struct Pixel
{
    int x, y;
};
const Pixel flatSign[] = {{97, 17}, {97, 18}, {97, 19}, {97, 20}, {97, 21}, {98, 19}, {99, 20}, {98, 21}};
const Pixel inTuneSign[] = {{110, 18}, {109, 19}, {111, 19}, {110, 20}};
const Pixel sharpSign[] = {{121, 17}, {121, 18}, {121, 19}, {121, 20}, {121, 21}, {123, 17},
                           {123, 18}, {123, 19}, {123, 20}, {123, 21}, {122, 18}, {122, 20}};

// The readout font's capitals and figures stand this many points above the baseline; its
// descenders reach two below.
constexpr int readoutCapHeight = 7, readoutDescent = 2;

// Width of the text's lettering in design points: every glyph of the pixel fonts carries one
// column of spacing at its right, which the last one does not need.
int inkWidth(const juce::Font& font, const juce::String& text)
{
    // An empty text measures 0, so the clamp keeps its width at 0 instead of -1.
    return juce::jmax(0, font.getStringWidth(text) - 1);
}
} // namespace

// At 100 % and above the panel is drawn straight into g. Below that it goes through fullSizeFrame,
// which is kept between calls. That frame is created uncleared, which works because paintAtZoom
// begins with an opaque layer covering the whole panel.
void TromboxelEditor::paint(juce::Graphics& g)
{
    if (scale >= 1.0f)
    {
        paintAtZoom(g, scale);
        return;
    }

    // 50 %, the one zoom below full size. Nearest-neighbour sampling would drop every other
    // column and row: whole strokes of the one-pixel lettering and the envelope line would vanish.
    // The panel is painted at full size and each 2 x 2 block averaged instead.
    if (fullSizeFrame.isNull())
        fullSizeFrame = juce::Image(juce::Image::ARGB, geo::designWidth, geo::designHeight, false);
    {
        // The block ends this context before the frame is read below, so all drawing has reached
        // the image by then.
        juce::Graphics full(fullSizeFrame);
        paintAtZoom(full, 1.0f);
    }
    // No transform is set on g here: the halved image already has the size of the editor at 50 %.
    g.drawImageAt(EditorDisplay::halved(fullSizeFrame), 0, 0);
}

// Layers go from back to front, and a later call covers an earlier one. The wash has to follow the
// faders and switches it dims, and the infinity glyph has to follow the envelope screen it lies
// on.
void TromboxelEditor::paintAtZoom(juce::Graphics& g, float zoom)
{
    // Low quality means nearest neighbour in JUCE, so enlarged pixels stay hard-edged blocks
    // instead of being smoothed.
    g.setImageResamplingQuality(juce::Graphics::lowResamplingQuality);

    // The background and the panel image change only with the skin and the zoom: they are drawn
    // once at the current zoom and copied from then on, which keeps a 300 % repaint cheap.
    g.drawImageAt(staticLayerAt(zoom), 0, 0);

    // Added only after the static layer is copied, because that layer is already at the zoomed
    // size and would otherwise be scaled twice. Everything below draws in design points.
    if (zoom != 1.0f)
        g.addTransform(juce::AffineTransform::scale(zoom));

    {
        // The logo and the version tag lie between the two: that corner is layered afresh.
        const juce::Graphics::ScopedSaveState saved(g);
        const bool tag = hoveredControl == Control::logo;
        // Keeps the second pass over background and panel image to this corner. The extra point
        // around the tag makes room for its outline, which is centred on the box's edge and so
        // reaches half a point outside it.
        g.reduceClipRegion(
            tag ? geo::logo.getUnion(versionTagArea().getSmallestIntegerContainer().expanded(1)) : geo::logo);
        // The static layer already has the panel image on top, so the background must be laid down
        // again before the logo can go between them.
        paintBackground(g);
        paintLogo(g);
        if (tag)
            paintVersionTag(g);
        // Puts the panel image back over the logo and the tag, still within the clip.
        g.drawImageAt(baseImage, 0, 0);
    }
    paintFaders(g);
    paintSwitches(g);
    paintEnvelope(g);
    const auto& glyph = isOn(ParamIds::infLoop) ? infinityOnImage : infinityOffImage;
    g.drawImageAt(hoveredControl == Control::infinity ? lighten(glyph) : glyph, rInfGlyph.getX(),
                  rInfGlyph.getY());
    paintKeyboard(g);
    paintMeters(g);
    if (!isOn(ParamIds::allFx))
        paintWash(g);
    // controlAt makes the icon clickable under the same condition, so it can be hit only while it
    // is drawn.
    if (processorRef.presetModified.load())
        paintSaveIcon(g);
    if (fileDragOver)
    {
        // The three-point frame lies inside the rectangle, so the editor's bounds do not cut it
        // off.
        g.setColour(colours::green);
        g.drawRect(juce::Rectangle<int>(0, 0, geo::designWidth, geo::designHeight), 3);
    }
    paintNameBar(g);
}

// The rectangle is both the place in the picture and the place on the panel. The state pictures
// share the panel's layout, so a control changes its look by having the same area cut from another
// picture.
void TromboxelEditor::drawSprite(juce::Graphics& g, const juce::Image& image, juce::Rectangle<int> r,
                                 bool lightened) const
{
    // A clipped image shares its pixels with the picture it was cut from. Drawing into the piece
    // would change that picture for every later repaint.
    auto piece = image.getClippedImage(r);
    if (lightened)
        piece = lighten(piece);
    g.drawImageAt(piece, r.getX(), r.getY());
}

juce::Image TromboxelEditor::lighten(juce::Image image) const
{
    return EditorDisplay::lightened(image);
}

juce::Font TromboxelEditor::readoutFont() const
{
    return juce::Font(pixelmixTypeface).withPointHeight(8.0f);
}

juce::Font TromboxelEditor::nameFont() const
{
    return juce::Font(determinationTypeface).withPointHeight(15.0f);
}

//==============================================================================
void TromboxelEditor::paintBackground(juce::Graphics& g) const
{
    // Without a picture nothing is drawn. In the static layer the area then stays black, as that
    // image starts out cleared.
    if (!backgroundImage.isValid())
        return;
    const int w = backgroundImage.getWidth(), h = backgroundImage.getHeight();
    // A picture of design size is copied point for point. Any other is stretched to fill the
    // panel, each axis by its own factor: one of half the width but full height is scaled by 2
    // across and 1 down.
    if (w == geo::designWidth && h == geo::designHeight)
        g.drawImageAt(backgroundImage, 0, 0);
    else
        g.drawImageTransformed(backgroundImage,
                               juce::AffineTransform::scale((float)geo::designWidth / (float)w,
                                                            (float)geo::designHeight / (float)h));
}

void TromboxelEditor::paintLogo(juce::Graphics& g) const
{
    // The sheet holds its frames row by row, ten to a row: frame 37 is cut from column 7, row 3.
    // Timer ticks advance frameCounter, so the logo moves at the timer's pace, not with the number
    // of repaints.
    const int f = EditorDisplay::logoFrame(frameCounter);
    const int w = geo::logo.getWidth(), h = geo::logo.getHeight();
    g.drawImage(logoSheet, geo::logo.getX(), geo::logo.getY(), w, h, (f % 10) * w, (f / 10) * h, w, h);
}

// Returns the background with the panel image over it, already at the zoomed size. The reference
// is to the one cached layer, so a call with another zoom replaces what it shows.
const juce::Image& TromboxelEditor::staticLayerAt(float zoom)
{
    // Comparing the pixel data pointers notices a new skin without looking at any pixels:
    // applySkin assigns another image to backgroundImage, and the next paint rebuilds the layer.
    if (staticLayer.isNull() || staticLayerScale != zoom ||
        staticLayerBackground.getPixelData() != backgroundImage.getPixelData())
    {
        staticLayerScale = zoom;
        // Holding the image keeps its pixel data alive. Were it freed, a new skin could land at
        // the same address and be taken for the old one.
        staticLayerBackground = backgroundImage;
        // RGB has no alpha, so the layer covers whatever lies below it. paint relies on this for
        // its uncleared frame, and so does the editor's opaque setting.
        staticLayer = juce::Image(juce::Image::RGB, juce::roundToInt(geo::designWidth * zoom),
                                  juce::roundToInt(geo::designHeight * zoom), true);
        juce::Graphics g(staticLayer);
        g.setImageResamplingQuality(juce::Graphics::lowResamplingQuality);
        if (zoom != 1.0f)
            g.addTransform(juce::AffineTransform::scale(zoom));
        paintBackground(g);
        g.drawImageAt(baseImage, 0, 0);
    }
    return staticLayer;
}

juce::Rectangle<float> TromboxelEditor::versionTagArea() const
{
    const float w = juce::jmax(std::ceil(readoutFont().getStringWidthFloat(versionTag)), 38.0f);
    // The right edge stays at 680 whatever the text, and a longer version grows to the left: a
    // width of 38 gives x 626 and 54 across, a width of 50 gives x 614 and 66 across.
    return {664.0f - w, 429.0f, w + 16.0f, 16.0f};
}

void TromboxelEditor::paintVersionTag(juce::Graphics& g) const
{
    const auto font = readoutFont();
    const auto box = versionTagArea();

    g.setColour(colours::tagFill);
    g.fillRoundedRectangle(box, 3.0f);
    g.setColour(colours::mint);
    g.drawRoundedRectangle(box, 3.0f, 1.0f);

    // Centred by its capitals, on whole points like the readouts.
    const auto r = box.getSmallestIntegerContainer();
    g.setFont(font);
    // In the 16-point box, (16 - 7) / 2 gives 4 points above the capitals, so the baseline falls
    // at 429 + 4 + 7 = 440, with 5 points left below.
    g.drawSingleLineText(versionTag, r.getCentreX() - inkWidth(font, versionTag) / 2,
                         r.getY() + (r.getHeight() - readoutCapHeight) / 2 + readoutCapHeight);
}

void TromboxelEditor::paintReadout(juce::Graphics& g, const juce::String& text, int centreX, int top) const
{
    // Set on whole design points, every pixel of the pixel font covers whole screen pixels at every
    // zoom of 100 % and above: the lettering keeps its edges and the panel's own colours.
    const auto font = readoutFont();
    // Integer division keeps the left edge on a whole point: 15 points of lettering centred on 100
    // start at 93 and end with column 107.
    const int width = inkWidth(font, text);
    const int left = centreX - width / 2;
    const int baseline = top + juce::roundToInt(font.getAscent());
    g.setFont(font);

    {
        // The light copy, one point down and right, shows only below the letters: anywhere else it
        // would fill the one-point gaps inside and between them.
        const juce::Graphics::ScopedSaveState saved(g);
        // The clip covers the rows from the baseline to two below it. Moved down by one, the feet
        // of the capitals land in the first row, and descenders two points deep end in the last.
        // The two extra columns leave room for the shift to the right.
        g.reduceClipRegion(left, baseline, width + 2, readoutDescent + 1);
        g.setColour(colours::readoutLight);
        g.drawSingleLineText(text, left + 1, baseline + 1);
    }
    // The dark text comes last so that it covers the light copy where the two overlap, as they can
    // in descenders.
    g.setColour(colours::readoutDark);
    g.drawSingleLineText(text, left, baseline);
}

void TromboxelEditor::paintFaders(juce::Graphics& g) const
{
    for (size_t i = 0; i < faders.size(); ++i)
    {
        const auto& f = faders[i];
        auto* p = param(f.id);
        const float v = shownValue(f.id);
        // A fader's index is also its control id, as controlAt returns it. The dragged fader stays
        // lit even when the pointer has wandered off it.
        const bool lit = hoveredControl == (int)i || draggedFader == (int)i;

        const auto& cap = f.horizontal ? geo::capH : geo::capV;
        auto thumb = designImage.getClippedImage(cap);
        if (lit)
            thumb = lighten(thumb);
        // The thumb is placed from the same shown value that controlAt uses for the hit area, so
        // the two move together.
        const auto origin = thumbOrigin(f, v);
        g.drawImageAt(thumb, origin.x, origin.y);

        // A negative readoutX marks a fader without a printed value.
        if (f.readoutX < 0)
            continue;

        // strcmp compares the ids by their characters, so the result does not depend on which
        // pointer the fader table holds. Only the delay time and the wobble rate have a sync
        // switch.
        const bool synced = (std::strcmp(f.id, ParamIds::dlTime) == 0 && isOn(ParamIds::dlSync)) ||
                            (std::strcmp(f.id, ParamIds::wbRate) == 0 && isOn(ParamIds::wbSync));
        // The normalised position goes along with the real value because a synced fader picks its
        // division by position. At 0.5 it lies in slice 6 of 0 to 12, which is 1/4T.
        paintReadout(g, EditorDisplay::readoutText(f.id, p->convertFrom0to1(v), v, synced), f.readoutX,
                     f.readoutY);
    }
}

void TromboxelEditor::paintSwitches(juce::Graphics& g) const
{
    const auto hovered = [this](int id) { return hoveredControl == id; };

    // Each pair shares one parameter, so exactly one button of a pair looks selected. With mono
    // on, the mono button comes from the inverse picture and poly from the base; with it off, poly
    // comes from the design picture and mono from the base.
    const bool mono = isOn(ParamIds::mono), doubler = isOn(ParamIds::fdMode);
    drawSprite(g, mono ? inverseImage : baseImage, rMono, hovered(Control::mono));
    drawSprite(g, !mono ? designImage : baseImage, rPoly, hovered(Control::poly));
    drawSprite(g, !doubler ? inverseImage : baseImage, rFlange, hovered(Control::flange));
    drawSprite(g, doubler ? designImage : baseImage, rDouble, hovered(Control::doubler));

    // The off state needs no drawing unless hovered, as the static layer already shows it. The
    // active picture is drawn at its own size from the corner of r, so it has to match the button.
    const auto drawSyncButton = [&](juce::Rectangle<int> r, const char* id, int control)
    {
        if (isOn(id))
            g.drawImageAt(hovered(control) ? lighten(syncActiveImage) : syncActiveImage, r.getX(), r.getY());
        else if (hovered(control))
            drawSprite(g, baseImage, r, true);
    };
    drawSyncButton(rSyncDl, ParamIds::dlSync, Control::syncDelay);
    drawSyncButton(rSyncWb, ParamIds::wbSync, Control::syncWobble);

    if (isOn(ParamIds::velOn))
        g.drawImageAt(hovered(Control::velocity) ? lighten(velocityActiveImage) : velocityActiveImage,
                      rVelocity.getX(), rVelocity.getY());
    else if (hovered(Control::velocity))
        drawSprite(g, baseImage, rVelocity, true);

    // The ids run on from firstPower in table order. controlAt counts the same way, so reordering
    // the table moves drawing and hit test together.
    for (size_t i = 0; i < powers.size(); ++i)
        drawSprite(g, isOn(powers[i].id) ? designImage : baseImage, powers[i].r,
                   hovered(Control::firstPower + (int)i));

    const auto drawMomentary = [&](juce::Rectangle<int> r, int pressedIndex, int control)
    {
        // A pressed button shows its inverse picture without the hover highlight, although the
        // pointer is normally still over it. The indices 0 to 2 belong to these buttons, 3 and 4
        // to the tune buttons below.
        const bool pressed = pressedButton == pressedIndex;
        drawSprite(g, pressed ? inverseImage : baseImage, r, hovered(control) && !pressed);
    };
    drawMomentary(rPresets, 0, Control::presets);
    drawMomentary(rArrowUp, 1, Control::arrowUp);
    drawMomentary(rArrowDown, 2, Control::arrowDown);

    const auto drawTuneButton = [&](juce::Rectangle<int> r, int pressedIndex, int control)
    {
        if (pressedButton == pressedIndex)
        {
            // This picture covers only the area around the tune buttons, so panel coordinates are
            // shifted by its origin: a button 10 points right of that origin is cut from column
            // 10.
            const auto source = r - tuneDownOrigin.getPosition();
            g.drawImageAt(tuneDownImage.getClippedImage(source), r.getX(), r.getY());
        }
        else if (hovered(control))
        {
            drawSprite(g, baseImage, r, true);
        }
    };
    drawTuneButton(rTuneMinus, 3, Control::tuneMinus);
    drawTuneButton(rTunePlus, 4, Control::tunePlus);

    const auto drawLitButton =
        [&](juce::Rectangle<int> r, juce::Point<int> source, const char* id, int control)
    {
        if (isOn(id))
        {
            // Both lit buttons sit in one picture as 52 x 20 pieces, one above the other: the
            // first takes rows 7 to 26, the second starts at row 31.
            auto piece = allFxSmashImage.getClippedImage({source.x, source.y, 52, 20});
            if (hovered(control))
                piece = lighten(piece);
            g.drawImageAt(piece, r.getX(), r.getY());
        }
        else if (hovered(control))
        {
            drawSprite(g, baseImage, r, true);
        }
    };
    drawLitButton(rAllFx, {8, 7}, ParamIds::allFx, Control::allFx);
    drawLitButton(rSmash, {8, 31}, ParamIds::mbOn, Control::smash);
}

void TromboxelEditor::paintEnvelope(juce::Graphics& g) const
{
    const int w = geo::envScreen.getWidth(), h = geo::envScreen.getHeight();
    // The screen is plotted pixel by pixel at design size and then drawn through the zoom
    // transform, so its lines thicken with the panel. It starts transparent, and the panel shows
    // through wherever nothing is plotted.
    juce::Image screen(juce::Image::ARGB, w, h, true);
    {
        juce::Image::BitmapData data(screen, juce::Image::BitmapData::writeOnly);
        int sx, sy, ax, ay, dx, susY, sex, rx;
        getEnvPoints(sx, sy, ax, ay, dx, susY, sex, rx);

        // Four joined segments: up to the attack peak, down to the sustain level, level until the
        // sustain ends, then back to the starting height.
        EditorDisplay::plotLine(data, sx, sy, ax, ay, colours::green);
        EditorDisplay::plotLine(data, ax, ay, dx, susY, colours::green);
        EditorDisplay::plotLine(data, dx, susY, sex, susY, colours::green);
        EditorDisplay::plotLine(data, sex, susY, rx, sy, colours::green);

        const auto set = [&data](int x, int y, juce::Colour c)
        {
            // Handles may sit at the edge of the screen: one at x 0 with radius 2 reaches x -2.
            // setPixelColour does not check its coordinates in a release build, so such pixels
            // must be dropped here.
            if (x >= 0 && y >= 0 && x < data.width && y < data.height)
                data.setPixelColour(x, y, c);
        };

        // The order is that of the ids counted from envAttack and of envDragPoint. A handle is 3
        // pixels square, or 5 while hovered or dragged.
        const Pixel handles[] = {{ax, ay}, {dx, susY}, {sex, susY}, {rx, sy}};
        for (int i = 0; i < 4; ++i)
        {
            const bool big = hoveredControl == Control::envAttack + i || envDragPoint == i;
            const int r = big ? 2 : 1;
            for (int y = -r; y <= r; ++y)
                for (int x = -r; x <= r; ++x)
                    set(handles[i].x + x, handles[i].y + y, colours::green);
        }

        // Read once, so the test and the reading use the same pitch even if the processor updates
        // it meanwhile. Without a positive pitch no part of the tuner is drawn.
        const float pitch = processorRef.detectedPitch.load();
        if (pitch > 0.0f)
        {
            const auto tune = param(ParamIds::tune);
            const auto reading = EditorDisplay::tunerReading(
                pitch, tune->convertFrom0to1(shownValue(ParamIds::tune)), processorRef.rootOffset);
            const auto litColour = reading.inTune ? colours::green : colours::orange;

            for (int i = 0; i <= 8; ++i)
            {
                const int x = w - 42 + 4 * i;
                const auto c = i == reading.index ? litColour : colours::darkGrey;
                // Nine bars, each 3 pixels wide with a gap of 1, end on row 14. The middle one
                // starts at row 6 and is 9 high; each step outwards takes off a row, down to 5 at
                // either end.
                for (int y = 6 + std::abs(i - 4); y <= 14; ++y)
                    for (int dxBar = 0; dxBar < 3; ++dxBar)
                        set(x + dxBar, y, c);
            }

            // Three pixels form a small arrow pointing down at the lit bar.
            const int markerX = w - 42 + 4 * reading.index;
            set(markerX, 2, colours::green);
            set(markerX + 2, 2, colours::green);
            set(markerX + 1, 3, colours::green);

            const auto signColour = [](bool lit, juce::Colour c) { return lit ? c : colours::darkGrey; };
            // At -12 cents the flat sign is orange and the sharp sign grey. From -5 to 5 cents,
            // both ends included, neither of the two lights up.
            for (const auto& px : flatSign)
                set(px.x, px.y, signColour(reading.cents < -5.0f, colours::orange));
            for (const auto& px : inTuneSign)
                set(px.x, px.y, signColour(reading.inTune, colours::green));
            for (const auto& px : sharpSign)
                set(px.x, px.y, signColour(reading.cents > 5.0f, colours::orange));
        }
    }
    g.drawImageAt(screen, geo::envScreen.getX(), geo::envScreen.getY());
}

const juce::Image& TromboxelEditor::blackKeySprite(int note, bool down)
{
    // Sprites are made on first use and then kept, one per note and state. A skin replaces only
    // the background, so they stay valid; code that exchanges baseImage or inverseImage would have
    // to empty both caches.
    auto& cache = down ? blackKeyDownCache : blackKeyCache;
    auto found = cache.find(note);
    if (found != cache.end())
        return found->second;

    const auto r = noteRect(note);
    juce::Image sprite(juce::Image::ARGB, blackKeyWidth, blackKeyHeight, true);
    {
        const juce::Image::BitmapData base(baseImage, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData source(down ? inverseImage : baseImage,
                                             juce::Image::BitmapData::readOnly);
        juce::Image::BitmapData out(sprite, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < blackKeyHeight; ++y)
        {
            for (int x = 0; x < blackKeyWidth; ++x)
            {
                // Only the key itself: the lighter white-key surface around it stays transparent.
                const auto b = base.getPixelColour(r.getX() + x, r.getY() + y);
                // The outline is always taken from the base picture, so the raised and pressed
                // sprites have the same shape. A pixel of 100, 100, 100 adds up to 300 and belongs
                // to the key; 110, 110, 110 makes 330 and is left out.
                if (b.getRed() + b.getGreen() + b.getBlue() <= 320)
                    out.setPixelColour(x, y, source.getPixelColour(r.getX() + x, r.getY() + y));
            }
        }
    }
    return cache.emplace(note, sprite).first->second;
}

// The static layer already shows all keys raised, so only pressed or hovered keys are drawn, plus
// the black keys a redrawn white one has painted over. White keys must therefore come first.
void TromboxelEditor::paintKeyboard(juce::Graphics& g)
{
    auto& keys = processorRef.keyboardState;
    // A pressed key shows no hover highlight.
    const auto showsHover = [&](int note, bool down)
    { return hoveredControl == Control::keyboard && activeNote == note && !down; };

    // Room for every key of the keyboard, so the list cannot overflow however many are held.
    juce::Rectangle<int> drawnWhites[numKeys];
    int numDrawn = 0;
    for (int note = lowestNote; note < lowestNote + numKeys; ++note)
    {
        if (isBlack[(size_t)(note % 12)])
            continue;
        // The mask has a bit for each of the 16 MIDI channels, so a key shows as pressed whichever
        // channel plays it.
        const bool down = keys.isNoteOnForChannels(0xffff, note);
        const bool hover = showsHover(note, down);
        if (!down && !hover)
            continue;
        const auto r = noteRect(note);
        drawSprite(g, down ? inverseImage : baseImage, r, hover);
        drawnWhites[numDrawn++] = r;
    }

    for (int note = lowestNote; note < lowestNote + numKeys; ++note)
    {
        if (!isBlack[(size_t)(note % 12)])
            continue;
        const bool down = keys.isNoteOnForChannels(0xffff, note);
        const bool hover = showsHover(note, down);
        const auto r = noteRect(note);

        bool coveredByWhite = false;
        // White key rectangles take in parts of the neighbouring black keys, so any black key that
        // touches a redrawn white one has to be drawn again.
        for (int i = 0; i < numDrawn && !coveredByWhite; ++i)
            coveredByWhite = r.intersects(drawnWhites[i]);
        if (!down && !hover && !coveredByWhite)
            continue;

        const auto& sprite = blackKeySprite(note, down);
        g.drawImageAt(hover ? lighten(sprite) : sprite, r.getX(), r.getY());
    }
}

void TromboxelEditor::paintMeters(juce::Graphics& g) const
{
    g.setColour(colours::green);
    for (const auto& [level, r] :
         {std::pair{meterLevelLeft, geo::meterL}, std::pair{meterLevelRight, geo::meterR}})
    {
        const int h = EditorDisplay::meterHeight(level);
        // The bar grows upwards from the bottom edge. The empty part needs no drawing, as the
        // static layer shows it.
        if (h > 0)
            g.fillRect(r.getX(), r.getBottom() - h, r.getWidth(), h);
    }
}

void TromboxelEditor::paintWash(juce::Graphics& g) const
{
    // The colour is a little over half opaque, so the effect controls stay readable through it.
    g.setColour(colours::wash);
    for (const auto& r : fxWashes)
        g.fillRect(r);
}

void TromboxelEditor::paintSaveIcon(juce::Graphics& g) const
{
    const int x = rSaveIcon.getX(), y = rSaveIcon.getY();
    const auto icon = hoveredControl == Control::saveIcon ? colours::mint : colours::green;

    // The icon is a floppy disk built from overlapping rectangles, so the order counts: the body,
    // two dark areas cut into it, then lit details inside those.
    g.setColour(icon);
    g.fillRect(x + 2, y + 1, 11, 12);
    g.setColour(colours::readoutDark);
    g.fillRect(x + 5, y + 1, 5, 4);
    g.fillRect(x + 4, y + 7, 7, 5);
    g.setColour(icon);
    g.fillRect(x + 6, y + 2, 2, 2);
    g.fillRect(x + 5, y + 8, 5, 3);
    g.setColour(colours::readoutDark);
    // Paints the body's two top corners dark, which rounds it off.
    g.fillRect(x + 2, y + 1, 1, 1);
    g.fillRect(x + 12, y + 1, 1, 1);
}

void TromboxelEditor::paintNameBar(juce::Graphics& g)
{
    const bool modified = processorRef.presetModified.load();
    const auto text = nameBarText();
    // The text also changes when the preset is modified, as its name then gains a star, and when
    // another control is hovered.
    if (text != lastNameBarText)
    {
        // Another text starts from its beginning.
        lastNameBarText = text;
        restartNameScroll();
    }

    const auto font = nameFont();
    // Every glyph carries its spacing, two points, at its right; the last one does not need it.
    const int width = juce::jmax(0, font.getStringWidth(text) - 2);

    const auto& bar = geo::presetBar;
    // Six points stay free at either side, and 20 more for the save icon while it shows: a bar 350
    // wide has room for 338, or 318 when modified.
    const int room = modified ? juce::jmax(bar.getWidth() - 12, 20) - 20 : juce::jmax(bar.getWidth() - 12, 0);
    // This tells the timer whether to scroll and how far: lettering 400 wide in a room of 338
    // gives 62, and timerCallback moves nameScrollPos between 0 and that.
    nameScrollMax = (float)juce::jmax(width - room, 0);

    // On whole design points, like the readouts: every pixel of the font covers whole screen
    // pixels at every zoom from 100 %, whatever the text's width.
    const int baseline =
        bar.getY() + juce::roundToInt(((float)bar.getHeight() - font.getHeight()) / 2.0f + font.getAscent());
    g.setFont(font);
    g.setColour(colours::green);
    if (nameScrollMax <= 0.0f)
    {
        // While the save icon shows, the name is centred in the first 320 points only, which keeps
        // it clear of the icon.
        const int area = modified ? 320 : bar.getWidth();
        // Centred with the last glyph's spacing, as the bar always centred its names.
        g.drawSingleLineText(text, bar.getX() + (area - width - 2) / 2, baseline);
        return;
    }

    juce::Graphics::ScopedSaveState saved(g);
    // A long name is moved left beneath a fixed window, and the clip stops it from running over
    // the save icon or the bar's ends.
    g.reduceClipRegion(bar.getX() + 6, bar.getY(), room, bar.getHeight());
    g.drawSingleLineText(text, bar.getX() + 6 - juce::roundToInt(nameScrollPos), baseline);
}
