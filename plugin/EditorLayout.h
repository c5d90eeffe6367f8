#pragma once

#include <juce_graphics/juce_graphics.h>

#include "Parameters.h"

#include <array>
#include <cmath>

// The panel's geometry in design space: a fixed 700 x 540 grid of integer points, origin at the
// top left. The editor paints and hit-tests with these tables and the artwork generator draws the
// panel images from them, so every rectangle cuts its control out of every panel image.

namespace geo
{
inline constexpr int designWidth = 700;
inline constexpr int designHeight = 540;

// Fader thumb sprites, cut from the design image.
inline const juce::Rectangle<int> capV{193, 166, 11, 11};
inline const juce::Rectangle<int> capH{98, 209, 14, 11};

inline const juce::Rectangle<int> envScreen{39, 109, 135, 75};
inline const juce::Rectangle<int> presetBar{236, 40, 346, 28};
inline const juce::Rectangle<int> meterL{627, 319, 4, 96};
inline const juce::Rectangle<int> meterR{639, 319, 4, 96};

// One frame of the logo sheet, and where it sits on the panel.
inline const juce::Rectangle<int> logo{592, 449, 88, 40};
} // namespace geo

namespace EditorLayout
{
inline const juce::Rectangle<int> rMono{269, 83, 43, 13};
inline const juce::Rectangle<int> rPoly{310, 83, 41, 13};
inline const juce::Rectangle<int> rFlange{489, 83, 43, 13};
inline const juce::Rectangle<int> rDouble{530, 83, 42, 13};
inline const juce::Rectangle<int> rSyncDl{98, 263, 43, 14};
inline const juce::Rectangle<int> rSyncWb{383, 263, 43, 14};
inline const juce::Rectangle<int> rVelocity{210, 82, 60, 14};
inline const juce::Rectangle<int> rInfGlyph{134, 130, 32, 18};
// The tuner's bars and signs, inside the envelope display above the infinity glyph.
inline const juce::Rectangle<int> rTuner{132, 110, 35, 20};
inline const juce::Rectangle<int> rPresets{619, 37, 58, 35};
inline const juce::Rectangle<int> rArrowUp{594, 39, 23, 17};
inline const juce::Rectangle<int> rArrowDown{594, 55, 23, 17};
inline const juce::Rectangle<int> rTuneMinus{45, 212, 22, 20};
inline const juce::Rectangle<int> rTunePlus{74, 212, 22, 20};
// The panel area the pressed-tune-buttons image covers.
inline const juce::Rectangle<int> tuneDownOrigin{43, 210, 60, 24};
inline const juce::Rectangle<int> rSaveIcon{560, 47, 15, 14};
inline const juce::Rectangle<int> rAllFx{608, 94, 52, 20};
inline const juce::Rectangle<int> rSmash{608, 118, 52, 20};
inline const juce::Rectangle<int> rKeyboard{26, 448, 560, 51};

struct PowerSwitch
{
    const char* id;
    juce::Rectangle<int> r;
};

// Record i is control 200 + i.
inline const std::array<PowerSwitch, 5> powers{{
    {ParamIds::fdPower, {573, 83, 12, 12}},
    {ParamIds::dlPower, {141, 264, 12, 12}},
    {ParamIds::rvPower, {280, 264, 12, 12}},
    {ParamIds::wbPower, {426, 264, 12, 12}},
    {ParamIds::stPower, {573, 264, 12, 12}},
}};

struct Fader
{
    const char* id;
    int cross;      // x of a vertical track, y of a horizontal one
    int start, end; // vertical: value 1 at start (top); horizontal: value 0 at start (left)
    bool horizontal;
    int readoutX, readoutY; // centre and top of the readout; -1 for none
};

// Record i is control i.
inline constexpr std::array<Fader, 24> faders{{
    {ParamIds::attack, 198, 127, 216, false, 198, 230},   {ParamIds::decay, 240, 127, 216, false, 240, 230},
    {ParamIds::sustain, 282, 127, 216, false, 282, 230},  {ParamIds::release, 324, 127, 216, false, 324, 230},
    {ParamIds::fdManual, 390, 127, 216, false, 390, 230}, {ParamIds::fdWidth, 432, 127, 216, false, 432, 230},
    {ParamIds::fdSpeed, 474, 127, 216, false, 474, 230},  {ParamIds::fdRegen, 516, 127, 216, false, 516, 230},
    {ParamIds::fdMix, 558, 127, 216, false, 558, 230},    {ParamIds::dlTime, 47, 308, 397, false, 47, 411},
    {ParamIds::dlFb, 89, 308, 397, false, 89, 411},       {ParamIds::dlMix, 131, 308, 397, false, 131, 411},
    {ParamIds::rvSize, 186, 308, 397, false, 186, 411},   {ParamIds::rvDamp, 228, 308, 397, false, 228, 411},
    {ParamIds::rvMix, 270, 308, 397, false, 270, 411},    {ParamIds::wbRate, 328, 308, 397, false, 328, 411},
    {ParamIds::wbDepth, 370, 308, 397, false, 370, 411},  {ParamIds::wbShape, 412, 308, 397, false, 412, 411},
    {ParamIds::stDrive, 475, 308, 397, false, 475, 411},  {ParamIds::stTone, 517, 308, 397, false, 517, 411},
    {ParamIds::stMix, 559, 308, 397, false, 559, 411},    {ParamIds::cutoff, 617, 184, 271, false, -1, -1},
    {ParamIds::master, 650, 184, 271, false, -1, -1},     {ParamIds::glide, 214, 119, 166, true, 142, 230},
}};

// Control ids, as controlAt returns them.
namespace Control
{
inline constexpr int none = -1;
inline constexpr int firstFader = 0, lastFader = 23;
inline constexpr int mono = 100, poly = 101, flange = 102, doubler = 103, syncDelay = 104, syncWobble = 105,
                     allFx = 106, velocity = 107, infinity = 108;
inline constexpr int firstPower = 200, lastPower = 204;
inline constexpr int presets = 300, arrowUp = 301, arrowDown = 302, smash = 303, tuneMinus = 304,
                     tunePlus = 305, saveIcon = 306;
inline constexpr int logo = 350, tuner = 351; // hover only
inline constexpr int keyboard = 400;
inline constexpr int envAttack = 500, envDecay = 501, envSustain = 502, envRelease = 503;
} // namespace Control

// The on-screen keyboard: 48 keys, four octaves from C2 (MIDI 36), 28 white keys 20 points apart.
inline constexpr int lowestNote = 36;
inline constexpr int numKeys = 48;
inline constexpr int whiteKeyPitch = 20;
inline constexpr int blackKeyWidth = 12;
inline constexpr int blackKeyHeight = 32;
inline constexpr std::array<int, 12> whiteOfDeg{0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};
inline constexpr std::array<int, 7> whiteDegs{0, 2, 4, 5, 7, 9, 11};
inline constexpr std::array<bool, 12> isBlack{false, true,  false, true,  false, false,
                                              true,  false, true,  false, true,  false};

// The key's rectangle; a one-point gap separates neighbouring white keys.
inline juce::Rectangle<int> noteRect(int note) noexcept
{
    const int k = note - lowestNote;
    const int octave = k / 12;
    const int s = k % 12;
    const int w = whiteOfDeg[(size_t)s] + 7 * octave;
    if (isBlack[(size_t)s])
        return {41 + whiteKeyPitch * w, rKeyboard.getY(), blackKeyWidth, blackKeyHeight};
    return {27 + whiteKeyPitch * w, rKeyboard.getY(), 19, rKeyboard.getHeight()};
}

// The key under a design point, -1 off the keyboard. White keys answer on their full pitch,
// including the gap, black keys on their drawn size.
inline int keyboardNoteAt(juce::Point<int> p) noexcept
{
    if (!rKeyboard.contains(p))
        return -1;

    for (int k = 0; k < numKeys; ++k)
    {
        if (!isBlack[(size_t)(k % 12)])
            continue;
        const auto r = noteRect(lowestNote + k);
        if (r.getX() <= p.x && p.x < r.getX() + blackKeyWidth && p.y < r.getY() + blackKeyHeight)
            return lowestNote + k;
    }

    const int col = juce::jlimit(0, 27, (p.x - rKeyboard.getX()) / whiteKeyPitch);
    return whiteDegs[(size_t)(col % 7)] + 12 * (col / 7) + lowestNote;
}

// A normalised value as the panel shows it. A host can automate a value that is not a number: it
// reads as the parameter's default (as the engine plays it), and nothing outside 0 ... 1 ever
// becomes a position.
inline float shownValue(float value, float defaultValue) noexcept
{
    const float v = std::isfinite(value) ? value : defaultValue;
    return std::isfinite(v) ? juce::jlimit(0.0f, 1.0f, v) : 0.0f;
}

// The thumb centre along the track for a normalised value.
inline int thumbPosition(const Fader& f, float value) noexcept
{
    const float travel = shownValue(value, 0.0f) * (float)(f.end - f.start);
    return f.horizontal ? juce::roundToInt((float)f.start + travel) : juce::roundToInt((float)f.end - travel);
}

// Top left of the thumb sprite.
inline juce::Point<int> thumbOrigin(const Fader& f, float value) noexcept
{
    const int t = thumbPosition(f, value);
    return f.horizontal ? juce::Point<int>{t - 7, f.cross - 5} : juce::Point<int>{f.cross - 5, t - 5};
}

// The area that grabs the fader: its track and its thumb (which it outgrows by a few points).
inline juce::Rectangle<int> faderHitArea(const Fader& f, float value) noexcept
{
    const int t = thumbPosition(f, value);
    if (f.horizontal)
    {
        const int left = juce::jmin(f.start - 7, t - 9), right = juce::jmax(f.end + 6, t + 8);
        return {left, f.cross - 7, right - left + 1, 15};
    }
    const int top = juce::jmin(f.start - 6, t - 7), bottom = juce::jmax(f.end + 5, t + 7);
    return {f.cross - 7, top, 15, bottom - top + 1};
}

// The track's own extent (without the thumb's reach), for drawing.
inline juce::Rectangle<int> faderTrack(const Fader& f) noexcept
{
    if (f.horizontal)
        return {f.start, f.cross, f.end - f.start + 1, 1};
    return {f.cross, f.start, 1, f.end - f.start + 1};
}

// Normalised value for a pointer at a design point: absolute, no grab offset.
inline float faderValueAt(const Fader& f, juce::Point<int> p) noexcept
{
    const float v = f.horizontal ? (float)(p.x - f.start) / (float)(f.end - f.start)
                                 : (float)(f.end - p.y) / (float)(f.end - f.start);
    return juce::jlimit(0.0f, 1.0f, v);
}

// The envelope display's points, relative to the top left of geo::envScreen.
struct EnvPoints
{
    int startX, startY, attackX, attackY, decayX, sustainY, sustainEndX, releaseX;
};

// a, d, s, r are the normalised values of attack, decay, sustain and release.
inline EnvPoints envPointsFor(float a, float d, float s, float r) noexcept
{
    a = shownValue(a, 0.0f), d = shownValue(d, 0.0f), s = shownValue(s, 0.0f), r = shownValue(r, 0.0f);
    const int w = geo::envScreen.getWidth(), h = geo::envScreen.getHeight();
    EnvPoints p{};
    p.startX = 3;
    p.startY = h - 4;
    p.attackX = p.startX + (int)(a * 30.0f) + 4;
    p.attackY = 4;
    p.decayX = p.attackX + (int)(d * 32.0f) + 4;
    p.sustainY = (int)((float)(h - 10) * (1.0f - s)) + 4;
    p.sustainEndX = p.decayX + 20;
    p.releaseX = juce::jmin(p.sustainEndX + (int)(r * 32.0f) + 4, w - 4);
    return p;
}

// The design rectangle scaled to component pixels, each coordinate rounded on its own.
inline juce::Rectangle<int> toComponent(juce::Rectangle<int> r, float scale) noexcept
{
    return {juce::roundToInt((float)r.getX() * scale), juce::roundToInt((float)r.getY() * scale),
            juce::roundToInt((float)r.getWidth() * scale), juce::roundToInt((float)r.getHeight() * scale)};
}

// A component point as a design point.
inline juce::Point<int> toDesign(juce::Point<int> componentPoint, float scale) noexcept
{
    return {juce::roundToInt((float)componentPoint.x / scale),
            juce::roundToInt((float)componentPoint.y / scale)};
}

// The washes laid over the effect sections while All FX is off; each is its section's box, which
// the artwork draws from this table. The Saturation box reaches as far right as the
// Flanger/Doubler box above it, so that both power switches sit inside their sections.
inline const std::array<juce::Rectangle<int>, 6> fxWashes{{
    {364, 80, 223, 170},
    {26, 261, 129, 170},
    {165, 261, 129, 170},
    {307, 261, 133, 170},
    {450, 261, 137, 170},
    rSmash,
}};
} // namespace EditorLayout
