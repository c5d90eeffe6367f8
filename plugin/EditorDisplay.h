#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdlib>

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
};
TunerReading tunerReading(float detectedPitchHz, float tuneSemitones, int rootOffset);

// Lit height of a 96-point meter for a linear peak level: -40 dB .. 0 dB, linear in dB.
int meterHeight(float level);

// The logo sheet frame (0 .. 59) shown at this timer tick: an idle loop, then the long movement
// forwards and back.
int logoFrame(int frameCounter);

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
