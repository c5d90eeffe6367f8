#pragma once

#include <juce_graphics/juce_graphics.h>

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

// Plots a one-pixel line with the integer Bresenham walk, skipping pixels outside the image.
void plotLine(juce::Image::BitmapData& data, int x0, int y0, int x1, int y1, juce::Colour colour);
} // namespace EditorDisplay
