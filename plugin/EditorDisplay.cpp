/*
 * Turns parameter values, control ids and counters into the texts, numbers and images the panel
 * shows. controlText is the widest entry: it maps a control id to a parameter, takes the label
 * from faderName and the value from valueText, and hands tuning and pitch to tuneText and
 * tunerReading. readoutText is the terser formatter for the faders' own readouts. Nothing is
 * remembered between calls; the only static data are constant tables, so each result follows from
 * the arguments alone.
 */
#include "EditorDisplay.h"

#include "EditorLayout.h"
#include "Parameters.h"
#include "dsp/OutputStage.h"

#include <cmath>
#include <cstring>

namespace EditorDisplay
{
namespace
{
// Compares the characters, so an id matches even when it comes from a different pointer than the
// ParamIds constant.
bool is(const char* id, const char* other)
{
    return std::strcmp(id, other) == 0;
}

juce::String whole(float x)
{
    return juce::String(juce::roundToInt(x));
}

juce::String onePlace(float x)
{
    return juce::String((double)x, 1);
}

juce::String places(float x, int n)
{
    return juce::String((double)x, n);
}

bool isTime(const char* id)
{
    for (const char* t : {ParamIds::attack, ParamIds::decay, ParamIds::release, ParamIds::glide,
                          ParamIds::dlTime, ParamIds::wbShape})
        if (is(id, t))
            return true;
    return false;
}

// unitOf may give null, which strcmp must not receive; the empty string stands in and never equals
// "off/on".
bool isSwitch(const char* id)
{
    return std::strcmp(ParamUnits::unitOf(id) != nullptr ? ParamUnits::unitOf(id) : "", "off/on") == 0;
}

juce::String onOff(bool on)
{
    return on ? "on" : "off";
}

// Zero gets no sign, and negative numbers bring their own.
juce::String signedWhole(int x)
{
    return (x > 0 ? "+" : "") + juce::String(x);
}

// The names a musician reads on the panel, sentence case; the Flanger/Doubler section is named by
// its mode.
juce::String faderName(const char* id, bool doubler)
{
    const juce::String fd = doubler ? "Doubler " : "Flanger ";
    struct Name
    {
        const char* id;
        const char* name;
    };
    // The Flanger/Doubler faders are absent here because their names depend on the mode; they are
    // matched separately below.
    static const Name names[] = {
        {ParamIds::attack, "Attack"},
        {ParamIds::decay, "Decay"},
        {ParamIds::sustain, "Sustain"},
        {ParamIds::release, "Release"},
        {ParamIds::dlTime, "Delay time"},
        {ParamIds::dlFb, "Delay feedback"},
        {ParamIds::dlMix, "Delay mix"},
        {ParamIds::rvSize, "Reverb size"},
        {ParamIds::rvDamp, "Reverb damp"},
        {ParamIds::rvMix, "Reverb mix"},
        {ParamIds::wbRate, "Wobble rate"},
        {ParamIds::wbDepth, "Wobble depth"},
        {ParamIds::wbShape, "Wobble delay"},
        {ParamIds::stDrive, "Saturation drive"},
        {ParamIds::stTone, "Saturation tone"},
        {ParamIds::stMix, "Saturation mix"},
        {ParamIds::cutoff, "Cutoff"},
        {ParamIds::master, "Pre amp"},
        {ParamIds::glide, "Glide"},
        {ParamIds::tune, "Tune"},
    };
    if (is(id, ParamIds::fdManual))
        return fd + "manual";
    if (is(id, ParamIds::fdWidth))
        return fd + "width";
    if (is(id, ParamIds::fdSpeed))
        return fd + "speed";
    if (is(id, ParamIds::fdRegen))
        return fd + "regen";
    if (is(id, ParamIds::fdMix))
        return fd + "mix";
    for (const auto& n : names)
        if (is(id, n.id))
            return n.name;
    // An id without an entry is shown as it is, so a new parameter needs a row above to get a
    // readable name.
    return id;
}
} // namespace

juce::String readoutText(const char* id, float x, float normalised, bool synced)
{
    // Has to come before the unit branches: dlTime and wbRate also match those, and would show
    // milliseconds or hertz while synced. The division is looked up from the normalised value, not
    // from x.
    if (synced && (is(id, ParamIds::dlTime) || is(id, ParamIds::wbRate)))
        return SyncDiv::divs[(size_t)SyncDiv::indexForNormalised(normalised)].label;

    if (is(id, ParamIds::attack) || is(id, ParamIds::decay) || is(id, ParamIds::release) ||
        is(id, ParamIds::glide) || is(id, ParamIds::dlTime) || is(id, ParamIds::wbShape))
        return x >= 1000.0f ? onePlace(x / 1000.0f) + "s" : whole(x) + "ms";

    if (is(id, ParamIds::fdSpeed) || is(id, ParamIds::wbRate))
        return x < 10.0f ? onePlace(x) + "hz" : whole(x) + "hz";

    if (is(id, ParamIds::stDrive))
        return whole(x) + "db";

    if (is(id, ParamIds::stTone))
        return (x >= 0.0f ? "+" : "") + whole(x) + "%";

    return whole(x) + "%";
}

juce::String tuneText(float tune)
{
    // Rounding to whole cents first keeps both parts consistent. Division truncates toward zero,
    // so the rest has the sign of the whole: 2.5 gives 250, then 2 and 50; -1.5 gives -150, then
    // -1 and -50.
    const int cents = juce::roundToInt(tune * 100.0f);
    const int semitones = cents / 100;
    const int rest = cents - 100 * semitones;

    juce::String text = "tune ";
    // From -99 to -1 cents the semitone part is 0 and still gets a plus, the rest carrying the
    // minus: -0.5 reads "tune +0 st -50 ct".
    if (cents >= -99)
        text << "+";
    text << semitones << " st";
    if (rest != 0)
        text << " " << (rest > 0 ? "+" : "") << rest << " ct";
    return text;
}

// The pitch must be above zero for the logarithm; controlText checks this before calling.
TunerReading tunerReading(float detectedPitchHz, float tune, int rootOffset)
{
    const double f = (double)detectedPitchHz * std::pow(2.0, ((double)tune + rootOffset) / 12.0);
    // MIDI numbering with A at 440 Hz as 69, kept fractional. 440 Hz with a tune of 0.25 gives
    // 69.25: note 69, 25 cents, bar 2 + 4 = 6.
    const double n = 12.0 * std::log2(f / 440.0) + 69.0;

    TunerReading reading;
    reading.note = juce::roundToInt(n);
    reading.cents = (float)((n - reading.note) * 100.0);
    // A bar covers 12.5 cents, so the middle one is chosen up to about 6 cents off, a little wider
    // than the 5 cents of inTune. At 6 cents the index is 4 while inTune is false.
    reading.index = juce::jlimit(-4, 4, juce::roundToInt(reading.cents / 12.5f)) + 4;
    reading.inTune = std::abs(reading.cents) <= 5.0f;
    return reading;
}

juce::String noteName(int midiNote)
{
    static const char* const names[] = {"C",       "C\u266f", "D",       "D\u266f", "E",       "F",
                                        "F\u266f", "G",       "G\u266f", "A",       "A\u266f", "B"};
    const int n = juce::jlimit(0, 127, midiNote);
    // The sharp sign is not ASCII, so the bytes are wrapped as UTF-8 explicitly. Octaves count
    // from -1: 60 / 12 - 1 = 4.
    return juce::String(juce::CharPointer_UTF8(names[n % 12])) + juce::String(n / 12 - 1);
}

juce::String valueText(const char* id, const PanelValues& values)
{
    const float x = values.real(id);
    const float normalised = values.normalised(id);
    const auto on = [&](const char* other) { return values.normalised(other) > 0.5f; };

    // As in readoutText, sync is decided before the units, but here each of the two parameters is
    // tied to its own sync switch.
    if ((is(id, ParamIds::dlTime) && on(ParamIds::dlSync)) ||
        (is(id, ParamIds::wbRate) && on(ParamIds::wbSync)))
        return SyncDiv::divs[(size_t)SyncDiv::indexForNormalised(normalised)].label;

    if (isSwitch(id))
        return onOff(normalised > 0.5f);

    // The rounded value decides, so 999.6 becomes "1.00 s" and never "1000 ms".
    if (isTime(id))
        return juce::roundToInt(x) < 1000 ? whole(x) + " ms" : places(x / 1000.0f, 2) + " s";

    if (is(id, ParamIds::fdSpeed) || is(id, ParamIds::wbRate))
        return places(x, x < 10.0f ? 2 : 1) + " Hz";

    if (is(id, ParamIds::stDrive))
        return onePlace(x) + " dB";

    if (is(id, ParamIds::stTone))
        return signedWhole(juce::roundToInt(x)) + " %";

    if (is(id, ParamIds::cutoff))
    {
        // The corner the Cutoff's ladder is set to; before the audio runs the rate is unknown
        // and the corner is not yet held below it.
        const double rate = values.sampleRate > 0.0 ? values.sampleRate : 1.0e9;
        const float hz = OutputStage::cutoffSettings(x, rate).cornerHz;
        // From 999.5 the whole number would round to 1000, so the text changes to "1.00 kHz"
        // there.
        if (hz < 999.5f)
            return whole(hz) + " Hz";
        return places(hz / 1000.0f, hz < 9999.5f ? 2 : 1) + " kHz";
    }

    // Reuses the tune wording without its leading word: 2.5 gives "+2 st +50 ct".
    if (is(id, ParamIds::tune) || is(id, ParamIds::pbend))
        return tuneText(x).fromFirstOccurrenceOf("tune ", false, false);

    return whole(x) + " %";
}

juce::String controlText(int control, const PanelValues& values)
{
    using namespace EditorLayout;
    const auto on = [&](const char* id) { return values.normalised(id) > 0.5f; };
    const bool doubler = on(ParamIds::fdMode);
    const auto named = [&](const char* id) { return faderName(id, doubler) + " " + valueText(id, values); };
    const auto lit = [&](const char* name, bool isOn) { return juce::String(name) + " " + onOff(isOn); };

    // Fader ids start at 0, so the control id is itself the index into the table.
    if (control >= Control::firstFader && control <= Control::lastFader)
        return named(faders[(size_t)control].id);

    if (control >= Control::firstPower && control <= Control::lastPower)
    {
        // Must stay in the order of EditorLayout::powers, since one index picks both the name and
        // the parameter.
        static const char* const sections[] = {"Flanger/Doubler", "Delay", "Reverb", "Wobble", "Saturation"};
        const int i = control - Control::firstPower;
        return lit(sections[i], on(powers[(size_t)i].id));
    }

    switch (control)
    {
        case Control::mono:
            return lit("Mono", on(ParamIds::mono));
        // Mono and Poly are two buttons on one parameter, so exactly one of them reads "on";
        // Flanger and Doubler share fdMode in the same way.
        case Control::poly:
            return lit("Poly", !on(ParamIds::mono));
        case Control::flange:
            return lit("Flanger", !doubler);
        case Control::doubler:
            return lit("Doubler", doubler);
        case Control::syncDelay:
            return lit("Delay sync", on(ParamIds::dlSync));
        case Control::syncWobble:
            return lit("Wobble sync", on(ParamIds::wbSync));
        case Control::allFx:
            return lit("All FX", on(ParamIds::allFx));
        case Control::velocity:
            return lit("Velocity", on(ParamIds::velOn));
        case Control::infinity:
            return lit("Infinite Loop", on(ParamIds::infLoop));
        case Control::smash:
            return lit("Smash", on(ParamIds::mbOn));
        case Control::tuneMinus:
        case Control::tunePlus:
            return tuneText(values.real(ParamIds::tune));
        case Control::saveIcon:
            return "Save preset";
        case Control::logo:
            return "Tromboxel " + values.version;
        case Control::tuner:
        {
            // Zero means no pitch was found, and tunerReading would take its logarithm.
            if (values.detectedPitchHz <= 0.0f)
                return "Tuner: no pitch found";
            const auto reading =
                tunerReading(values.detectedPitchHz, values.real(ParamIds::tune), values.rootOffset);
            return "Tuner " + noteName(reading.note) + " " + signedWhole(juce::roundToInt(reading.cents)) +
                   " ct";
        }
        case Control::keyboard:
            return values.note >= 0 ? noteName(values.note) : values.presetName;
        case Control::envAttack:
            return named(ParamIds::attack);
        case Control::envDecay:
            // This point of the envelope display answers with two values, for example "Decay 240
            // ms, sustain 60 %".
            return named(ParamIds::decay) + ", sustain " + valueText(ParamIds::sustain, values);
        case Control::envSustain:
            return named(ParamIds::sustain);
        case Control::envRelease:
            return named(ParamIds::release);
        default:
            // The preset buttons act on the preset: the bar keeps its name. So does nothing.
            return values.presetName;
    }
}

float fittingZoom(float wanted, juce::Rectangle<int> usable, juce::BorderSize<int> frame)
{
    if (usable.isEmpty())
        return wanted;
    // Largest first, so the first zoom that fits is the answer. With 2 wanted and 1280 x 1000
    // usable without a frame, 3 is skipped, 2 needs 1400 x 1080 and fails, and 1 is returned.
    const float zooms[] = {3.0f, 2.0f, 1.0f, 0.5f};
    for (const float zoom : zooms)
    {
        // The small tolerance keeps a wanted zoom that is slightly low from float rounding from
        // excluding its own step.
        if (zoom > wanted + 0.001f)
            continue;
        const int w = juce::roundToInt(geo::designWidth * zoom) + frame.getLeftAndRight();
        const int h = juce::roundToInt(geo::designHeight * zoom) + frame.getTopAndBottom();
        if (w <= usable.getWidth() && h <= usable.getHeight())
            return zoom;
    }
    // Also reached when `wanted` is below 0.5, so the result can then be larger than what was
    // asked for.
    return zooms[3];
}

float wheelNotches(float deltaX, float deltaY, bool reversed)
{
    // A horizontal swipe (or Shift with the wheel, which some systems turn sideways) counts too.
    const float delta = std::abs(deltaY) >= std::abs(deltaX) ? deltaY : deltaX;
    // Dividing by the size of one notch: a delta of 0.390625 is 2 notches.
    return (reversed ? -delta : delta) / (50.0f / 256.0f);
}

int meterHeight(float level)
{
    // The test keeps zero out of the logarithm. Adding 40 moves the range to 0 .. 40: a level of
    // 0.1 is -20 dB, so 20 / 40 lights 48 points. Levels above 1 are held at 96 by the limit
    // below.
    const float dB = level > 0.0f ? juce::jmax(20.0f * std::log10(level), -40.0f) + 40.0f : 0.0f;
    const float fraction = juce::jlimit(0.0f, 1.0f, dB / 40.0f);
    return juce::roundToInt(96.0f * fraction);
}

int logoFrame(int frameCounter)
{
    // Each step lasts two ticks, and the cycle is 220 steps or 440 ticks. The counter must not be
    // negative, because % would keep the sign and give a negative frame.
    const int step = (frameCounter / 2) % 220;
    // Twelve rounds of frames 0 to 9.
    if (step < 120)
        return step % 10;
    // Steps 120 to 169 run through frames 10 to 59.
    if (step < 170)
        return step - 110;
    // Steps 170 to 219 run back from 59 to 10, after which the idle loop starts again at 0.
    return 229 - step;
}

juce::Image lightened(const juce::Image& image)
{
    // JUCE images share their pixels when copied by assignment; without createCopy the caller's
    // image would be changed too.
    auto copy = image.createCopy();
    juce::Image::BitmapData data(copy, juce::Image::BitmapData::readWrite);

    for (int y = 0; y < data.height; ++y)
    {
        for (int x = 0; x < data.width; ++x)
        {
            const auto c = data.getPixelColour(x, y);
            const int r = c.getRed(), g = c.getGreen(), b = c.getBlue();
            // The sum of the three channels decides what counts as dark, so a strong single colour
            // such as pure red is still lightened.
            if (c.getAlpha() == 0 || r + g + b < 90)
                continue;

            // Shrinks the distance to 255 to three quarters: 100 is 155 away, 116 after rounding,
            // and becomes 139.
            const auto toward = [](int channel)
            { return (juce::uint8)juce::jlimit(0, 255, 255 - juce::roundToInt((255 - channel) * 0.75)); };
            data.setPixelColour(x, y, juce::Colour(toward(r), toward(g), toward(b), c.getAlpha()));
        }
    }
    return copy;
}

juce::Image halved(const juce::Image& image)
{
    // The loop below reads the pixels as PixelARGB, so images in other formats must be converted
    // first.
    const auto source = image.convertedToFormat(juce::Image::ARGB);
    // At least one pixel each way, even from a one-pixel source. The new image is not cleared,
    // which is fine as the loops write every pixel.
    juce::Image half(juce::Image::ARGB, juce::jmax(1, image.getWidth() / 2),
                     juce::jmax(1, image.getHeight() / 2), false);
    const juce::Image::BitmapData in(source, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData out(half, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < out.height; ++y)
    {
        for (int x = 0; x < out.width; ++x)
        {
            // Premultiplied components average without darkening transparent edges.
            int sum[4] = {};
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx)
                {
                    // The limit matters only for a source one pixel wide or high, where the single
                    // column or row is counted twice.
                    const int sx = juce::jmin(2 * x + dx, in.width - 1),
                              sy = juce::jmin(2 * y + dy, in.height - 1);
                    const auto* p = reinterpret_cast<const juce::PixelARGB*>(in.getPixelPointer(sx, sy));
                    sum[0] += p->getAlpha();
                    sum[1] += p->getRed();
                    sum[2] += p->getGreen();
                    sum[3] += p->getBlue();
                }
            auto* q = reinterpret_cast<juce::PixelARGB*>(out.getPixelPointer(x, y));
            // Adding 2 before dividing by 4 rounds to nearest: a sum of 6 gives 2. The largest
            // sum, 1020, gives 255 and still fits a byte.
            q->setARGB((juce::uint8)((sum[0] + 2) / 4), (juce::uint8)((sum[1] + 2) / 4),
                       (juce::uint8)((sum[2] + 2) / 4), (juce::uint8)((sum[3] + 2) / 4));
        }
    }
    return half;
}

void plotLine(juce::Image::BitmapData& data, int x0, int y0, int x1, int y1, juce::Colour colour)
{
    // An end at exactly 65536 is still accepted, so the longest walk visits 131073 pixels.
    constexpr int reach = 1 << 16;
    const auto far = [](int v) { return v < -reach || v > reach; };
    if (far(x0) || far(y0) || far(x1) || far(y1))
        return;

    // Walking the whole line and dropping outside pixels keeps the visible part on the same pixels
    // as the unclipped line. The bounds test is needed because BitmapData does not clip writes
    // itself.
    walkLine(x0, y0, x1, y1,
             [&](int x, int y)
             {
                 if (x >= 0 && y >= 0 && x < data.width && y < data.height)
                     data.setPixelColour(x, y, colour);
             });
}
} // namespace EditorDisplay
