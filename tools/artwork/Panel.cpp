// The panel itself: the plate, the framed sections, the fader tracks, every button in its normal,
// lit or pressed state, the screens, the meters' slots and the keyboard. Every control is drawn
// at its rectangle from the editor's layout tables, so each panel picture lines up with the others.

#include "Panel.h"

#include "EditorLayout.h"
#include "Palette.h"
#include "PixelFont.h"

#include <cstring>

using namespace EditorLayout;

namespace Art
{
namespace
{
// The plate: the strip under the name bar, the body with the sections and the keyboard's
// block, which leaves the title area at the top left and the logo's corner free.
const Rect topStrip{228, 30, 462, 46};
const Rect body{20, 74, 670, 364};
const Rect keyboardBlock{20, 437, 572, 72};
constexpr int shadowOffset = 3;
constexpr Argb shadow = rgb(0x000000, 0x50);

constexpr int headerHeight = 17; // the coloured title strip at the top of each section
constexpr int labelGap = 4;      // between a fader label and its thumb at the top of its travel
constexpr int thumbReach = 5;    // half a thumb
constexpr int tickReach = 7;     // ticks start this far from a track
constexpr int slotOverhang = 3;  // a track's slot reaches past its travel

struct Section
{
    Rect r;
    Argb header;
    const char* title;
};

// The effect sections are the boxes the editor washes out while All FX is off.
const Section sections[] = {
    {{fxWashes[1].getX(), fxWashes[0].getY(), rPoly.getRight() + 2 - fxWashes[1].getX(),
      fxWashes[0].getHeight()},
     pal::teal,
     "Envelope"},
    {fxWashes[0], pal::plum, "Flanger/Doubler"},
    {fxWashes[1], pal::ochre, "Delay"},
    {fxWashes[2], pal::blue, "Reverb"},
    {fxWashes[3], pal::moss, "Wobble"},
    {fxWashes[4], pal::brick, "Saturation"},
};

// The right-hand column with ALLFX, SMASH, the two output faders and the meters.
const Rect mainColumn{rAllFx.getX() - 12, fxWashes[0].getY(), 89,
                      fxWashes[1].getBottom() - fxWashes[0].getY()};

struct Label
{
    const char* id;
    const char* first;
    const char* second; // a second line, or null
};

const Label faderLabels[] = {
    {ParamIds::attack, "A", nullptr},        {ParamIds::decay, "D", nullptr},
    {ParamIds::sustain, "S", nullptr},       {ParamIds::release, "R", nullptr},
    {ParamIds::fdManual, "MANUAL", nullptr}, {ParamIds::fdWidth, "WIDTH", nullptr},
    {ParamIds::fdSpeed, "SPEED", nullptr},   {ParamIds::fdRegen, "REGEN", nullptr},
    {ParamIds::fdMix, "MIX", nullptr},       {ParamIds::dlTime, "TIME", nullptr},
    {ParamIds::dlFb, "FEEDBACK", nullptr},   {ParamIds::dlMix, "MIX", nullptr},
    {ParamIds::rvSize, "SIZE", nullptr},     {ParamIds::rvDamp, "DAMP", nullptr},
    {ParamIds::rvMix, "MIX", nullptr},       {ParamIds::wbRate, "RATE", nullptr},
    {ParamIds::wbDepth, "DEPTH", nullptr},   {ParamIds::wbShape, "DELAY", nullptr},
    {ParamIds::stDrive, "DRIVE", nullptr},   {ParamIds::stTone, "TONE", nullptr},
    {ParamIds::stMix, "MIX", nullptr},       {ParamIds::cutoff, "CUT", "OFF"},
    {ParamIds::master, "PRE", "AMP"},        {ParamIds::glide, "GLIDE", nullptr},
};

const Label& labelFor(const Fader& f)
{
    for (const auto& l : faderLabels)
        if (std::strcmp(l.id, f.id) == 0)
            return l;
    jassertfalse;
    return faderLabels[0];
}

//==============================================================================
// A button's colours in one state.
struct Look
{
    Argb face, top, bottom, text;
    int sink; // how far the label moves down and right
};

const Look unlitLook{pal::charcoal, pal::slate, pal::ink, pal::plateLight, 0};
const Look greenLook{pal::green, pal::mint, pal::greenDeep, pal::ink, 0};
const Look amberLook{pal::amber, pal::amberLight, pal::amberDeep, pal::ink, 0};
// Pressed: the face sinks, so its shade moves to the top and the label follows it down.
const Look pressedLook{pal::amber, pal::amberDeep, pal::amber, pal::ink, 1};

// The outline and face of a button; returns the face, where its label goes. `trimRight` leaves
// out columns that the next button covers with its own outline. Square buttons keep their corners
// dark, for a sprite that has to sit on more than one colour.
Rect drawButtonBody(Canvas& c, Rect r, const Look& look, int trimRight = 0, bool square = false)
{
    if (square)
        c.frame(r, pal::ink);
    else
        c.frameRounded(r, pal::ink);
    const auto face = r.reduced(1).withTrimmedRight(trimRight);
    c.fill(face, look.face);
    c.hline(face.getX(), face.getRight() - 1, face.getY(), look.top);
    c.hline(face.getX(), face.getRight() - 1, face.getBottom() - 1, look.bottom);
    return face;
}

void drawButton(Canvas& c, Rect r, const char* label, const Look& look, int trimRight = 0,
                bool square = false)
{
    const auto face = drawButtonBody(c, r, look, trimRight, square);
    PixelFont::drawInside(c, face.translated(look.sink, look.sink), label, look.text);
}

// ALLFX and SMASH carry a small lamp beside their label.
void drawLampButton(Canvas& c, Rect r, const char* label, bool lit)
{
    const auto face = drawButtonBody(c, r, lit ? greenLook : unlitLook);
    const Rect lamp{face.getX() + 4, face.getCentreY() - 2, 5, 5};
    c.fillRounded(lamp, pal::ink);
    c.fill(lamp.reduced(1), lit ? pal::white : pal::greenDim);
    if (lit)
        c.set(lamp.getX() + 1, lamp.getY() + 1, pal::mint);
    PixelFont::drawInside(c, face.withTrimmedLeft(lamp.getRight() - face.getX()), label,
                          lit ? pal::ink : pal::plateLight);
}

// A power switch is a lamp in a small bezel; lit, the lamp and its bezel glow green.
void drawPower(Canvas& c, Rect r, bool lit)
{
    c.frameRounded(r, pal::ink);
    const auto bezel = r.reduced(1);
    c.fill(bezel, lit ? pal::greenDeep : pal::charcoal);
    c.hline(bezel.getX(), bezel.getRight() - 1, bezel.getY(), lit ? pal::green : pal::slate);
    const auto lamp = bezel.reduced(1);
    c.frameRounded(lamp, pal::ink);
    c.fill(lamp.reduced(1), lit ? pal::green : pal::greenDim);
    c.set(lamp.getX() + 1, lamp.getY() + 1, lit ? pal::white : pal::greenDeep);
    c.set(lamp.getX() + 2, lamp.getY() + 1, lit ? pal::mint : pal::greenDim);
    c.set(lamp.getX() + 1, lamp.getY() + 2, lit ? pal::mint : pal::greenDim);
}

//==============================================================================
bool inPlate(int x, int y)
{
    const juce::Point<int> p{x, y};
    return topStrip.contains(p) || body.contains(p) || keyboardBlock.contains(p);
}

// The plate with a dark edge, a bevel and a hard shadow falling to the lower right.
void drawPlate(Canvas& c)
{
    for (int y = 0; y < c.height(); ++y)
        for (int x = 0; x < c.width(); ++x)
        {
            if (!inPlate(x, y))
            {
                if (inPlate(x - shadowOffset, y - shadowOffset))
                    c.set(x, y, shadow);
                continue;
            }
            const bool left = !inPlate(x - 1, y), right = !inPlate(x + 1, y);
            const bool up = !inPlate(x, y - 1), down = !inPlate(x, y + 1);
            if (left || right || up || down)
                c.set(x, y, pal::ink);
            else if (!inPlate(x - 2, y) || !inPlate(x, y - 2))
                c.set(x, y, pal::plateLight);
            else if (!inPlate(x + 2, y) || !inPlate(x, y + 2))
                c.set(x, y, pal::plateShade);
            else
                c.set(x, y, pal::plate);
        }

    // The outer corners are cut round.
    for (int y = 0; y < c.height(); ++y)
        for (int x = 0; x < c.width(); ++x)
        {
            const bool left = !inPlate(x - 1, y), right = !inPlate(x + 1, y);
            const bool up = !inPlate(x, y - 1), down = !inPlate(x, y + 1);
            if (inPlate(x, y) && left != right && up != down)
                c.set(x, y, transparent);
        }
}

// A slotted screw head, 5 x 5.
void drawScrew(Canvas& c, int x, int y)
{
    c.stamp(x, y, {".###.", "#...#", "#...#", "#...#", ".###."}, pal::taupe);
    c.fill({x + 1, y + 1, 3, 3}, pal::plateLight);
    c.hline(x + 1, x + 3, y + 2, pal::slate);
    c.set(x + 1, y + 1, pal::white);
}

void drawSection(Canvas& c, const Section& s)
{
    const auto& r = s.r;
    // A lip on the plate below and right of the box.
    c.hline(r.getX() + 1, r.getRight(), r.getBottom(), pal::plateShade);
    c.vline(r.getRight(), r.getY() + 1, r.getBottom(), pal::plateShade);

    c.fill(r, pal::cream);
    c.frame(r, pal::ink);
    const Rect header{r.getX() + 1, r.getY() + 1, r.getWidth() - 2, headerHeight - 1};
    c.fill(header, s.header);
    c.hline(r.getX(), r.getRight() - 1, r.getY() + headerHeight, pal::ink);
    c.hline(r.getX() + 1, r.getRight() - 2, r.getY() + headerHeight + 1, pal::plateLight);

    const int tx = r.getX() + 5, ty = r.getY() + 5;
    PixelFont::drawText(c, tx + 1, ty + 1, s.title, pal::ink);
    PixelFont::drawText(c, tx, ty, s.title, pal::cream);
}

//==============================================================================
void drawTrack(Canvas& c, const Fader& f)
{
    const auto track = faderTrack(f);
    if (f.horizontal)
    {
        const int y = f.cross, x0 = track.getX() - slotOverhang, x1 = track.getRight() - 1 + slotOverhang;
        c.hline(x0 + 1, x1 - 1, y - 1, pal::ink);
        c.hline(x0 + 1, x1 - 1, y + 1, pal::ink);
        c.hline(x0, x1, y, pal::screen);
        c.set(x0, y, pal::ink);
        c.set(x1, y, pal::ink);
        c.hline(x0 + 1, x1, y + 2, pal::white);
        for (int i = 0; i <= 8; ++i)
        {
            const int x = thumbPosition(f, (float)i / 8.0f);
            c.vline(x, y + tickReach, y + tickReach + (i % 4 == 0 ? 2 : 1),
                    i % 4 == 0 ? pal::slate : pal::taupe);
        }
        return;
    }

    const int x = f.cross, y0 = track.getY() - slotOverhang, y1 = track.getBottom() - 1 + slotOverhang;
    c.vline(x - 1, y0 + 1, y1 - 1, pal::ink);
    c.vline(x + 1, y0 + 1, y1 - 1, pal::ink);
    c.vline(x, y0, y1, pal::screen);
    c.set(x, y0, pal::ink);
    c.set(x, y1, pal::ink);
    c.vline(x + 2, y0 + 1, y1, pal::white);
    for (int i = 0; i <= 8; ++i)
    {
        const int y = thumbPosition(f, (float)i / 8.0f);
        const bool major = i % 4 == 0;
        const int len = major ? 2 : 1;
        const Argb tick = major ? pal::slate : pal::taupe;
        c.hline(x - tickReach - len, x - tickReach, y, tick);
        c.hline(x + tickReach, x + tickReach + len, y, tick);
    }
}

void drawFaderLabel(Canvas& c, const Fader& f)
{
    const auto& label = labelFor(f);
    if (f.horizontal)
    {
        const int y = f.cross - thumbReach - labelGap - PixelFont::capHeight;
        PixelFont::drawCentred(c, (f.start + f.end) / 2, y, label.first, pal::ink);
        return;
    }
    const int lines = label.second != nullptr ? 2 : 1;
    const int lineStep = PixelFont::capHeight + 2;
    int y = f.start - thumbReach - labelGap - PixelFont::capHeight - (lines - 1) * lineStep;
    PixelFont::drawCentred(c, f.cross, y, label.first, pal::ink);
    if (label.second != nullptr)
        PixelFont::drawCentred(c, f.cross, y + lineStep, label.second, pal::ink);
}

// A dark fader cap with grip ridges and a white index line across its middle.
void drawThumbV(Canvas& c, Rect r)
{
    c.frameRounded(r, pal::ink);
    const auto face = r.reduced(1);
    c.fill(face, pal::charcoal);
    c.hline(face.getX(), face.getRight() - 1, face.getY(), pal::slate);
    const int mid = r.getCentreY();
    for (int dy : {-3, 3})
        c.hline(face.getX() + 1, face.getRight() - 2, mid + dy, pal::slate);
    c.hline(face.getX(), face.getRight() - 1, mid, pal::white);
}

void drawThumbH(Canvas& c, Rect r)
{
    c.frameRounded(r, pal::ink);
    const auto face = r.reduced(1);
    c.fill(face, pal::charcoal);
    c.hline(face.getX(), face.getRight() - 1, face.getY(), pal::slate);
    const int mid = r.getX() + r.getWidth() / 2;
    for (int dx : {-4, -2, 2, 4})
        c.vline(mid + dx, face.getY() + 2, face.getBottom() - 3, pal::slate);
    c.vline(mid, face.getY(), face.getBottom() - 1, pal::white);
}

//==============================================================================
// A black glass screen in a dark bezel.
void drawScreen(Canvas& c, Rect r, bool grid)
{
    c.fillRounded(r.expanded(3), pal::charcoal);
    c.hline(r.getX() - 2, r.getRight() + 1, r.getY() - 3, pal::slate);
    c.frame(r.expanded(1), pal::ink);
    c.fill(r, pal::screen);
    if (grid)
        for (int y = r.getY() + 4; y < r.getBottom(); y += 8)
            for (int x = r.getX() + 4; x < r.getRight(); x += 8)
                c.set(x, y, pal::screenGrid);
}

void drawTopStrip(Canvas& c, const PanelState& s)
{
    drawScreen(c, geo::presetBar, false);

    const Look& arrowLook = s.arrows ? pressedLook : unlitLook;
    for (const auto& [r, up] : {std::pair{rArrowUp, true}, std::pair{rArrowDown, false}})
    {
        const auto face = drawButtonBody(c, r, arrowLook);
        const int x = face.getCentreX() - 3 + arrowLook.sink, y = face.getCentreY() - 2 + arrowLook.sink;
        if (up)
            c.stamp(x, y, {"...#...", "..###..", ".#####.", "#######"}, arrowLook.text);
        else
            c.stamp(x, y, {"#######", ".#####.", "..###..", "...#..."}, arrowLook.text);
    }

    const Look& look = s.presets ? pressedLook : unlitLook;
    const auto face = drawButtonBody(c, rPresets, look);
    const int textY = face.getY() + 17 + look.sink;
    const int iconX = face.getCentreX() - 6 + look.sink, iconY = face.getY() + 8 + look.sink;
    for (int i = 0; i < 3; ++i)
    {
        c.hline(iconX, iconX + 1, iconY + 3 * i, look.text);
        c.hline(iconX + 3, iconX + 12, iconY + 3 * i, look.text);
    }
    PixelFont::drawCentred(c, face.getCentreX() + look.sink, textY, "PRESETS", look.text);
}

void drawEnvelopeExtras(Canvas& c, const PanelState& s)
{
    drawScreen(c, geo::envScreen, true);

    const Rect tunePair = rTuneMinus.getUnion(rTunePlus);
    const int labelY = faders[23].cross - thumbReach - labelGap - PixelFont::capHeight;
    PixelFont::drawCentred(c, tunePair.getCentreX(), labelY, "TUNE", pal::ink);
    drawButton(c, rTuneMinus, "-1", s.tune ? pressedLook : unlitLook);
    drawButton(c, rTunePlus, "+1", s.tune ? pressedLook : unlitLook);
}

void drawSwitches(Canvas& c, const PanelState& s)
{
    // Neighbours overlap by their outlines; each is drawn before the one that covers it, as the
    // editor draws their sprites.
    drawButton(c, rMono, "MONO", s.mono ? amberLook : unlitLook, rMono.getRight() - rPoly.getX() - 1);
    drawButton(c, rPoly, "POLY", s.poly ? amberLook : unlitLook);
    drawButton(c, rVelocity, "VELOCITY", s.velocity ? greenLook : unlitLook);
    drawButton(c, rFlange, "FLANGE", s.flange ? amberLook : unlitLook,
               rFlange.getRight() - rDouble.getX() - 1);
    drawButton(c, rDouble, "DOUBLE", s.doubler ? amberLook : unlitLook);
    // One lit SYNC sprite serves both sections.
    drawButton(c, rSyncDl, "SYNC", s.syncs ? greenLook : unlitLook, 0, true);
    drawButton(c, rSyncWb, "SYNC", s.syncs ? greenLook : unlitLook, 0, true);
    for (const auto& p : powers)
        drawPower(c, p.r, s.powers);
    drawLampButton(c, rAllFx, "ALLFX", s.allFx);
    drawLampButton(c, rSmash, "SMASH", s.smash);
}

void drawMainColumn(Canvas& c)
{
    const auto& r = mainColumn;
    c.hline(r.getX() + 1, r.getRight(), r.getBottom(), pal::plateShade);
    c.vline(r.getRight(), r.getY() + 1, r.getBottom(), pal::plateShade);
    c.fill(r, pal::cream);
    c.frame(r, pal::ink);

    // Engraved rules between ALLFX/SMASH, the output faders and the meters.
    const int ruleTop = rSmash.getBottom() + 9;
    const int ruleMid = faders[21].end + thumbReach + 12;
    for (int y : {ruleTop, ruleMid})
    {
        c.hline(r.getX() + 6, r.getRight() - 7, y, pal::plateShade);
        c.hline(r.getX() + 6, r.getRight() - 7, y + 1, pal::white);
    }

    for (const auto& m : {geo::meterL, geo::meterR})
    {
        c.frame(m.expanded(1), pal::ink);
        c.fill(m, pal::screen);
        for (int y = m.getBottom() - 4; y > m.getY(); y -= 4)
            c.hline(m.getX(), m.getRight() - 1, y, pal::screenGrid);
    }
    // dB ticks between the meters, every 10 dB over their 40 dB.
    const int between = (geo::meterL.getRight() + geo::meterR.getX()) / 2;
    for (int i = 0; i <= 8; ++i)
    {
        const int y = geo::meterL.getBottom() - 1 - (geo::meterL.getHeight() - 1) * i / 8;
        const int half = i % 2 == 0 ? 2 : 1;
        c.hline(between - half, between + half - 1, y, i % 2 == 0 ? pal::slate : pal::taupe);
    }
    const int outY = geo::meterL.getY() - 2 - labelGap - PixelFont::capHeight;
    PixelFont::drawCentred(c, (geo::meterL.getX() + geo::meterR.getRight()) / 2, outY, "OUT", pal::ink);
}

//==============================================================================
void drawWhiteKey(Canvas& c, Rect r, bool down)
{
    const int lip = r.getBottom() - 4;
    c.fill(r, down ? pal::amberLight : pal::cream);
    if (down)
    {
        // The key sinks under the felt: its top falls into shade.
        c.fill({r.getX(), r.getY(), r.getWidth(), 3}, pal::amber);
        c.fill({r.getX(), lip, r.getWidth(), 4}, pal::amber);
        c.hline(r.getX(), r.getRight() - 1, r.getBottom() - 1, pal::amberDeep);
        return;
    }
    c.vline(r.getX(), r.getY(), lip - 1, pal::white);
    c.fill({r.getX(), lip, r.getWidth(), 4}, pal::plateLight);
    c.hline(r.getX(), r.getRight() - 1, r.getBottom() - 1, pal::plateShade);
}

void drawBlackKey(Canvas& c, Rect r, bool down)
{
    c.fill(r, pal::ink);
    const Rect inside{r.getX() + 1, r.getY(), r.getWidth() - 2, r.getHeight() - 1};
    c.fill(inside, down ? pal::amberDeep : pal::charcoal);
    const int front = inside.getBottom() - (down ? 3 : 5);
    c.vline(inside.getX(), inside.getY(), front - 1, down ? pal::amber : pal::slate);
    c.fill({inside.getX(), front, inside.getWidth(), inside.getBottom() - front},
           down ? pal::amber : pal::slate);
    c.hline(inside.getX(), inside.getRight() - 1, front, pal::ink);
}

void drawKeyboard(Canvas& c, bool down)
{
    const auto frame = rKeyboard.expanded(1);
    c.fill({frame.getX(), frame.getY() - 4, frame.getWidth(), 4}, pal::brick); // the felt
    c.hline(frame.getX(), frame.getRight() - 1, frame.getY() - 4, pal::ink);
    c.fill(frame, pal::ink);

    for (int n = lowestNote; n < lowestNote + numKeys; ++n)
        if (!isBlack[(size_t)(n % 12)])
            drawWhiteKey(c, noteRect(n), down);

    for (int n = lowestNote; n < lowestNote + numKeys; ++n)
        if (isBlack[(size_t)(n % 12)])
        {
            const auto r = noteRect(n);
            // Its shadow on the white keys below it (outside the key's own rectangle).
            c.hline(r.getX() + 1, r.getRight(), r.getBottom(), down ? pal::amber : pal::plateLight);
            c.hline(r.getX() + 2, r.getRight(), r.getBottom() + 1, down ? pal::amber : pal::plateLight);
            drawBlackKey(c, r, down);
        }
    // The gaps between white keys stay dark under the shadows.
    for (int w = 0; w <= numKeys * 7 / 12; ++w)
        c.vline(rKeyboard.getX() + whiteKeyPitch * w, rKeyboard.getY() + blackKeyHeight,
                rKeyboard.getBottom() - 1, pal::ink);

    const int screwY = rKeyboard.getBottom() + 3;
    drawScrew(c, rKeyboard.getX() + 2, screwY);
    drawScrew(c, rKeyboard.getRight() - 7, screwY);
}
} // namespace

Canvas drawPanel(const PanelState& s)
{
    Canvas c(geo::designWidth, geo::designHeight);
    drawPlate(c);
    drawTopStrip(c, s);
    for (const auto& section : sections)
        drawSection(c, section);
    drawMainColumn(c);

    for (const auto& f : faders)
    {
        drawTrack(c, f);
        drawFaderLabel(c, f);
    }
    drawEnvelopeExtras(c, s);
    drawSwitches(c, s);
    drawKeyboard(c, s.keys);

    if (s.thumbs)
    {
        drawThumbV(c, geo::capV);
        drawThumbH(c, geo::capH);
    }

    // The logo is drawn under the panel, so the panel leaves its place open.
    c.fill(geo::logo, transparent);
    return c;
}

Canvas opaque(Canvas canvas, Argb fill)
{
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x)
            if (alpha(canvas.get(x, y)) != 0xff)
                canvas.set(x, y, fill);
    return canvas;
}
} // namespace Art
