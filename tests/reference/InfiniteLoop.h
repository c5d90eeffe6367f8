#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// Today's implementation, kept unchanged for the tests and benchmarks to compare with.
namespace reference
{

// The endless loop of a sample: a whole number of periods cut from its sustained middle, started
// at an upward zero crossing and ended where the waveform matches its start again, read so that it
// keeps the pitch the sample has where the loop begins (its drift flattened), its level evened out
// so that the end meets the start, and both ends crossfaded into the untouched source so that
// entering and wrapping are continuous.
namespace InfiniteLoop
{
enum class Outcome
{
    built,
    tooShort,        // half a second or less
    noRoom,          // no room after the reference stretch for a loop of the minimum length
    silentReference, // nothing to compare at the reference stretch
    noCandidate,     // no loop length could be scored
    shorterThanMinimum,
    tooFewSamples // fewer than 64 samples after trimming to whole periods
};

// The intermediate results; fields after the point where the builder gave up stay 0.
struct Details
{
    Outcome outcome = Outcome::tooShort;
    int soundStart = 0;       // where the analysis begins: the sample's trimmed start
    double periodGuess = 0.0; // samples per period from the given pitch, or 10 ms
    int minLen = 0;
    int maxLen = 0;
    int referenceOffset = 0;  // a: where the reference stretch starts
    int start = 0;            // s: the upward zero crossing the loop starts at
    double period = 0.0;      // T: the refined period in samples
    int frames = 0;           // pitch-tracking frames
    int bestLength = 0;       // the source samples from s to the best-matching seam
    int periods = 0;          // whole periods in them, 0 without a pitch
    double seamScore = 0.0;   // likeness of the waveforms the seam joins (1 is identical)
    int length = 0;           // source samples the loop covers
    double driftCents = 0.0;  // pitch drift across the loop that the reading flattens
    double levelGainDb = 0.0; // gain at the loop's end that brings it to the start's level
    double targetHz = 0.0;    // the pitch the loop plays, 0 without a pitch
    int loopLength = 0;       // M: samples in one pass of the loop
    int crossfade = 0;        // X: samples of each end's crossfade
};

// Builds the loop of `source` (channels x (frames + 1 guard sample)), analysing it from
// `soundStart` on. Sets outStart and outLength to 0 first; on success resizes `loop` to
// channels x (outLength + 1), with the last sample repeating the first. On failure `loop` is left
// untouched.
bool build(const juce::AudioBuffer<float>& source, double sampleRate, float pitchHz, int soundStart,
           juce::AudioBuffer<float>& loop, int& outStart, int& outLength, Details& details);

// As above, from the sample's trimmed start (SampleAnalysis::findStart).
bool build(const juce::AudioBuffer<float>& source, double sampleRate, float pitchHz,
           juce::AudioBuffer<float>& loop, int& outStart, int& outLength);

bool build(const juce::AudioBuffer<float>& source, double sampleRate, float pitchHz,
           juce::AudioBuffer<float>& loop, int& outStart, int& outLength, Details& details);

//==============================================================================
// The stages, each usable alone. They read a mono guide of the source: the channels summed.

struct Guide
{
    std::vector<double> samples; // source frames [begin, end)
    int begin = 0, end = 0;

    const double* at(int frame) const noexcept { return samples.data() + (frame - begin); }
};

Guide mixGuide(const juce::AudioBuffer<float>& source, int begin, int end);

// The first upward zero crossing in (from, last], or `from` when there is none.
int upwardZeroCrossing(const Guide& guide, int from, int last);

// The true period near `guess` at `at`: over lags from lagMin to lagMax (past the zero-lag lobe),
// the first lag whose correlation over `window` samples comes within 90 % of the best, climbed to
// its local maximum and refined between whole samples. Lags below 800 Hz's are searched too when
// the guess is shorter, so a high note is not taken at a multiple of its period. Returns the guess
// when the lags do not fit.
double refinePeriod(const Guide& guide, int at, double guess, double sampleRate, int window, int lagMax);

struct Frame
{
    double centre;   // source position the frame's period belongs to
    double period;   // in samples, between whole samples
    double likeness; // its correlation, 1 for a perfect repeat
};

// The period frame by frame, `hop` apart from `from` (the first frame, searched within 6 % of
// `period`) up to frames starting before `to`, each following its predecessor within 2 %. The
// correlation window is `window` samples; a short period is measured over several periods.
std::vector<Frame> trackPitch(const Guide& guide, int from, int to, double period, int window, int hop);

struct Seam
{
    int end = 0;             // source position the loop wraps from: it then reads `start` again
    int periods = 0;         // whole periods between start and end (0 without a pitch)
    double score = -2.0;     // likeness of the stretches joined, less the deductions
    double likeness = 0.0;   // the plain correlation of those stretches
    double levelRatio = 1.0; // RMS around the end over RMS around the start
};

struct SeamSearch
{
    int minLen = 0, maxLen = 0; // source samples from the start to the end
    double period = 0.0;        // the refined period, or 10 ms without a pitch
    bool pitched = false;
    int before = 0, after = 0; // the stretch around each end that is compared
    int leadIn = 0;            // how far before the start the pitch leading into the loop is taken
};

// Where the loop should end: among whole numbers of periods from minLen to maxLen (at most about
// 400, placed by the tracked pitch, each free to move 3 % of a period), the end whose surroundings
// [end - before, end + after) best match those of the start, with small deductions for a level
// change across the seam, a pitch change across it and a loop whose average pitch differs from
// the pitch leading into it. Without a pitch the candidates are whole multiples of the period,
// unmoved. Returns end 0 when nothing could be scored.
Seam chooseSeam(const Guide& guide, int start, const SeamSearch& search, const std::vector<Frame>& frames);

// The slope of the tracked pitch over frames centred in [from, to], in octaves per sample, by a
// straight line through the frames that repeat cleanly; 0 with fewer than five of them or when the
// slope is not clear of their scatter (under four standard errors).
double pitchSlope(const std::vector<Frame>& frames, double from, double to);

// Source positions for one pass: `span` source samples from `start`, read at a rate that follows
// a pitch drifting by `slope` octaves per sample, so that the loop holds the pitch the sample has
// at `start`. Without a slope this is the source itself, one position per sample.
std::vector<double> readPositions(int start, int span, double slope);

// Fills `loop` (resized to the source's channels x (positions + 1)): the source read at the
// positions, its gain moving smoothly from 1 to `endGain` through the pass, the first and last
// `crossfade` samples blended with the untouched source from `start` and before it, and the guard.
void render(const juce::AudioBuffer<float>& source, const std::vector<double>& positions, int start, int span,
            float endGain, int crossfade, juce::AudioBuffer<float>& loop);
} // namespace InfiniteLoop
} // namespace reference
