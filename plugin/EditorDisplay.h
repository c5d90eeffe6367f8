#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdlib>
#include <functional>

// What the panel shows, as plain functions of the values shown: the readout texts, the tune
// readout, the tuner, the meters and the logo animation. The editor paints their results.
namespace EditorDisplay
{
// A fader's readout for its parameter's real value; synced time and rate faders show a division.
juce::String readoutText(const char* id, float realValue, float normalisedValue, bool synced);

// The name bar's text while the tune buttons were used: "tune +2 st +50 ct".
juce::String tuneText(float tuneSemitones);

// Where the sample sits against the nearest note, after tune and root offset.
struct TunerReading
{
    float cents = 0.0f; // -50 .. 50
    int index = 4;      // lit bar, 0 .. 8; 4 is in tune
    bool inTune = true; // within 5 cents
    int note = 69;      // the nearest note (MIDI)
};
TunerReading tunerReading(float detectedPitchHz, float tuneSemitones, int rootOffset);

// A MIDI note's name as the panel writes it: middle C (60) is "C4", the sample's root 48 "C3",
// sharps with their sign ("F\u266f4").
juce::String noteName(int midiNote);

// What the panel shows of its values, read by the editor from the processor.
struct PanelValues
{
    std::function<float(const char* id)> normalised; // the parameter's 0 .. 1 value
    std::function<float(const char* id)> real;       // in the parameter's own units
    float detectedPitchHz = 0.0f;                    // 0 when no pitch was found
    int rootOffset = 0;
    double sampleRate = 0.0; // 0 before the audio runs
    int note = -1;           // the key under the pointer
    juce::String presetName; // as the name bar shows it, "*" included
    juce::String version;
};

// A control's value in the units its readout uses, spelled out: "240 ms", "1.20 s", "0.40 Hz",
// "6.0 dB", "+25 %", a division such as "1/4T" for a synced fader. For Cutoff the filter's corner
// ("2.40 kHz").
juce::String valueText(const char* id, const PanelValues& values);

// The name bar's text while the pointer rests on a control or drags it (control ids as
// EditorLayout::Control numbers them): its name and value, "Reverb size 60 %", "Smash on", the
// tuner's note and cents, a key's note name. The preset buttons answer with the preset's name.
juce::String controlText(int control, const PanelValues& values);

// Lit height of a 96-point meter for a linear peak level: -40 dB .. 0 dB, linear in dB.
int meterHeight(float level);

// The logo sheet frame (0 .. 59) shown at this timer tick: an idle loop, then the long movement
// forwards and back.
int logoFrame(int frameCounter);

// The largest of the panel's zooms, at most `wanted`, whose window (the editor plus `frame`, the
// window's border and title bar) fits inside `usable`; the smallest zoom when none fits, and
// `wanted` itself when the screen is not known (an empty area).
float fittingZoom(float wanted, juce::Rectangle<int> usable, juce::BorderSize<int> frame);

// A wheel movement in notches of an ordinary mouse wheel, positive away from the user (up or to
// the right). The framework reports one notch as 50/256 on Linux and about that elsewhere; a
// touchpad gives fractions.
float wheelNotches(float deltaX, float deltaY, bool reversed);

// A copy with every lit pixel moved a quarter of the way to white; transparent and dark pixels
// (outlines, text) stay as they are.
juce::Image lightened(const juce::Image& image);

// The image at half its size, each 2 x 2 block averaged (an odd last row or column is dropped):
// a one-pixel letter stroke or line keeps a trace where nearest-neighbour would lose it.
juce::Image halved(const juce::Image& image);

// Visits the pixels of a one-pixel line from (x0, y0) to (x1, y1), both ends included, with the
// integer Bresenham walk: plot(x, y) for each.
template <typename Plot>
void walkLine(int x0, int y0, int x1, int y1, Plot&& plot)
{
    // In 64 bits: the distance between two ints does not fit in one.
    const long long dx = std::llabs((long long)x1 - x0), dy = std::llabs((long long)y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    long long e = dx - dy;

    for (;;)
    {
        plot(x0, y0);
        if (x0 == x1 && y0 == y1)
            break;

        const long long e2 = 2 * e;
        if (e2 >= -dy)
        {
            e -= dy;
            x0 += sx;
        }
        if (e2 <= dx)
        {
            e += dx;
            y0 += sy;
        }
    }
}

// Plots a one-pixel line with walkLine, skipping pixels outside the image. A line with an end more
// than 65536 pixels away is no line of the panel and is not walked at all: it would take billions
// of steps.
void plotLine(juce::Image::BitmapData& data, int x0, int y0, int x1, int y1, juce::Colour colour);
} // namespace EditorDisplay
