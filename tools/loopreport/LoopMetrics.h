#pragma once

#include <vector>

// What a listener hears of a sustain loop, measured on a render of a held note: the pitch the loop
// plays against the sample just before it, the seam, the level at each wrap, clicks, and how
// steady the loop's level and pitch are. The measurement knows only the render, where the loop
// takes over and how long one pass is; it shares no code with the loop builder.
namespace LoopMetrics
{
struct Figures
{
    double loopMs = 0.0;
    bool pitched = false;       // a period was found; the pitch and seam figures need one
    double periodSamples = 0.0; // the period the frames were searched around
    double beforeHz = 0.0, loopHz = 0.0;
    double pitchCents = 0.0;       // loop pitch above the pitch just before the loop
    double pitchSpreadCents = 0.0; // standard deviation of the frame pitch while looping
    double wrapJumpDb = 0.0;       // level just after a wrap over the level just before it
    double levelRangeDb = 0.0;     // loudest over quietest window in one pass of the loop
    double seamSimilarity = 1.0;   // period-to-period likeness across the seam (worst window)
    double bodySimilarity = 1.0;   // the same away from the seam (typical)
    bool seamBreak = false;
    double clickRatio = 0.0; // step at the wrap or entry over the largest step around it
    bool click = false;
};

// Thresholds of the report.
inline constexpr double pitchToleranceCents = 10.0;
inline constexpr double levelJumpDb = 3.0;
inline constexpr double shortestLoopMs = 30.0;
inline constexpr double clickFactor = 2.0;

// `y` is the mono render; the loop takes over at index `entry` and one pass lasts `loopLength`
// samples, so it wraps at entry + loopLength, entry + 2 loopLength, ... The render should hold
// the loop for at least two passes and a second.
Figures measure(const std::vector<float>& y, double sampleRate, int entry, int loopLength);

// Period in samples of the stretch [from, from + count) by the cumulative mean normalised
// difference (the YIN method), searched from 5000 Hz down to 30 Hz; 0 when nothing repeats.
double estimatePeriod(const std::vector<float>& y, int from, int count, double sampleRate);
} // namespace LoopMetrics
