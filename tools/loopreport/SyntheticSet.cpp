#include "SyntheticSet.h"

#include <cmath>
#include <cstdint>

namespace SyntheticSet
{
namespace
{
struct Recipe
{
    juce::String name;
    double hz = 220.0;
    double rate = 44100.0;
    double seconds = 3.0;
    int partials = 10;
    double rolloff = 1.0;          // partial k has amplitude 1 / k^rolloff
    double stretch = 0.0;          // partial k sits at k f sqrt(1 + stretch k^2), as on a stiff string
    double decayDbPerSecond = 0.0; // of the whole tone
    double partialDecay = 0.0;     // further dB per second for each partial above the first
    double detuneCents = 0.0;
    double driftCents = 0.0; // a straight glide over the whole tone
    double vibratoHz = 0.0, vibratoCents = 0.0;
    double noiseDb = -200.0;    // breath noise, relative to the tone's peak
    double leadInSeconds = 0.0; // quiet noise before the tone
    double leadInDb = -60.0;
    bool stereo = false;
    std::uint64_t seed = 1;
};

// xorshift64*: the same tones on every platform.
struct Random
{
    std::uint64_t state;
    double bipolar()
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return (double)((state * 0x2545F4914F6CDD1Dull) >> 11) * (2.0 / 9007199254740992.0) - 1.0;
    }
};

Tone synthesise(const Recipe& s)
{
    const double twoPi = juce::MathConstants<double>::twoPi;
    const int lead = (int)(s.leadInSeconds * s.rate);
    const int toneFrames = (int)(s.seconds * s.rate);
    const int frames = lead + toneFrames;
    const int channels = s.stereo ? 2 : 1;

    Tone tone{s.name, s.rate, juce::AudioBuffer<float>(channels, frames)};
    tone.audio.clear();

    std::vector<double> phase((size_t)s.partials, 0.0);
    for (int k = 0; k < s.partials; ++k)
        phase[(size_t)k] = 0.7 * k * k; // fixed, unlike phases: a waveform that is not a plain saw

    Random random{s.seed * 0x9E3779B97F4A7C15ull + 1};
    std::vector<double> mono((size_t)toneFrames, 0.0);
    double peak = 0.0;
    for (int i = 0; i < toneFrames; ++i)
    {
        const double t = i / s.rate;
        const double cents =
            s.detuneCents + s.driftCents * t / s.seconds + s.vibratoCents * std::sin(twoPi * s.vibratoHz * t);
        const double f0 = s.hz * std::pow(2.0, cents / 1200.0);
        double v = 0.0;
        for (int k = 1; k <= s.partials; ++k)
        {
            const double fk = k * f0 * std::sqrt(1.0 + s.stretch * k * k);
            if (fk >= 0.45 * s.rate)
                break;
            const double db = -(s.decayDbPerSecond + s.partialDecay * (k - 1)) * t;
            v += std::pow(10.0, db / 20.0) / std::pow(k, s.rolloff) * std::sin(phase[(size_t)k - 1]);
            phase[(size_t)k - 1] += twoPi * fk / s.rate;
        }
        const double attack = std::min(1.0, t / 0.015);
        mono[(size_t)i] = v * attack;
        peak = std::max(peak, std::abs(mono[(size_t)i]));
    }

    const double noise = std::pow(10.0, s.noiseDb / 20.0);
    const double leadNoise = std::pow(10.0, s.leadInDb / 20.0);
    for (int c = 0; c < channels; ++c)
    {
        float* out = tone.audio.getWritePointer(c);
        for (int i = 0; i < lead; ++i)
            out[i] = (float)(0.5 * leadNoise * random.bipolar());
        // The second side of a stereo tone is quieter and a little brighter with its own noise.
        const double gain = c == 0 ? 1.0 : 0.7;
        for (int i = 0; i < toneFrames; ++i)
        {
            const double fadeOut = std::min(1.0, (toneFrames - 1 - i) / (0.01 * s.rate));
            const double x = mono[(size_t)i] / peak * gain * fadeOut;
            const double edge = c == 0 ? 0.0 : 0.1 * (mono[(size_t)std::max(0, i - 1)] / peak);
            out[lead + i] = (float)(0.5 * (x + edge + noise * random.bipolar() * fadeOut));
        }
    }
    return tone;
}
} // namespace

std::vector<Tone> make()
{
    std::vector<Recipe> recipes;
    auto add = [&recipes](Recipe s) { recipes.push_back(std::move(s)); };

    // Harmonic tones over the keyboard, at both common rates.
    const double notes[] = {55.0,   82.41, 110.0,  146.83, 196.0,   261.63,
                            349.23, 440.0, 587.33, 880.0,  1174.66, 1567.98};
    std::uint64_t seed = 1;
    for (double hz : notes)
    {
        Recipe s;
        s.name = "harmonic-" + juce::String(hz, 2) + "Hz";
        s.hz = hz;
        s.rate = seed % 2 == 0 ? 48000.0 : 44100.0;
        s.seed = seed++;
        add(s);
    }
    for (double hz : {100.0, 440.0, 1000.0})
    {
        Recipe s;
        s.name = "sine-" + juce::String(hz, 0) + "Hz";
        s.hz = hz;
        s.partials = 1;
        s.seed = seed++;
        add(s);
    }

    // Decaying: the whole tone, and partials that die faster the higher they are.
    for (auto [hz, db, partialDb] :
         {std::tuple{110.0, 6.0, 0.0}, std::tuple{196.0, 12.0, 2.0}, std::tuple{261.63, 26.0, 0.0},
          std::tuple{329.63, 8.0, 4.0}, std::tuple{523.25, 18.0, 3.0}, std::tuple{82.41, 3.0, 1.0}})
    {
        Recipe s;
        s.name = "decaying-" + juce::String(hz, 2) + "Hz-" + juce::String(db, 0) + "dBps";
        s.hz = hz;
        s.decayDbPerSecond = db;
        s.partialDecay = partialDb;
        s.seed = seed++;
        add(s);
    }

    // Vibrato.
    for (auto [hz, rate, depth] : {std::tuple{220.0, 5.5, 25.0}, std::tuple{392.0, 6.0, 15.0},
                                   std::tuple{146.83, 4.5, 40.0}, std::tuple{659.26, 5.0, 20.0}})
    {
        Recipe s;
        s.name = "vibrato-" + juce::String(hz, 2) + "Hz-" + juce::String(depth, 0) + "c";
        s.hz = hz;
        s.vibratoHz = rate;
        s.vibratoCents = depth;
        s.seed = seed++;
        add(s);
    }

    // A second of quiet noise before the tone.
    for (double hz : {130.81, 293.66, 698.46})
    {
        Recipe s;
        s.name = "leadin-" + juce::String(hz, 2) + "Hz";
        s.hz = hz;
        s.leadInSeconds = 1.0;
        s.seconds = 1.5;
        s.seed = seed++;
        add(s);
    }

    // Stretched partials, as on a piano's stiff strings, decaying.
    for (auto [hz, b] : {std::tuple{65.41, 0.0002}, std::tuple{130.81, 0.0004}, std::tuple{261.63, 0.0008},
                         std::tuple{523.25, 0.0015}})
    {
        Recipe s;
        s.name = "stretched-" + juce::String(hz, 2) + "Hz";
        s.hz = hz;
        s.stretch = b;
        s.partials = 16;
        s.decayDbPerSecond = 5.0;
        s.partialDecay = 1.0;
        s.seed = seed++;
        add(s);
    }

    // Out of tune, and drifting.
    for (auto [hz, detune, drift] : {std::tuple{220.0, -30.0, 0.0}, std::tuple{311.13, 17.0, 0.0},
                                     std::tuple{174.61, 0.0, -20.0}, std::tuple{466.16, 10.0, 15.0}})
    {
        Recipe s;
        s.name = "detuned-" + juce::String(hz, 2) + "Hz-" + juce::String(detune, 0) + "c-drift" +
                 juce::String(drift, 0) + "c";
        s.hz = hz;
        s.detuneCents = detune;
        s.driftCents = drift;
        s.seed = seed++;
        add(s);
    }

    // Breathy, and stereo.
    for (auto [hz, noiseDb, stereo] : {std::tuple{246.94, -26.0, false}, std::tuple{587.33, -20.0, false},
                                       std::tuple{164.81, -40.0, true}, std::tuple{440.0, -200.0, true}})
    {
        Recipe s;
        s.name = juce::String(stereo ? "stereo-" : "breathy-") + juce::String(hz, 2) + "Hz";
        s.hz = hz;
        s.noiseDb = noiseDb;
        s.stereo = stereo;
        s.rate = 48000.0;
        s.decayDbPerSecond = stereo ? 4.0 : 0.0;
        s.seed = seed++;
        add(s);
    }

    std::vector<Tone> tones;
    for (const auto& s : recipes)
        tones.push_back(synthesise(s));
    return tones;
}
} // namespace SyntheticSet
