#include "FactoryPresets.h"

#include "FactorySynth.h"
#include "state/SampleCodec.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace FactoryPresets
{
namespace
{
using namespace FactorySynth;
namespace id = ParamIds;

constexpr double twoPi = juce::MathConstants<double>::twoPi;

// 32 kHz keeps the tonal samples small while leaving room for partials up to about 12 kHz, which
// even two octaves up the keyboard alias little.
constexpr double toneRate = 32000.0;
constexpr double lowRate = 22050.0;

// For bright sustained tones a C3 period of 366.94 samples, within 0.06 of a whole number: the
// instrument's pitch estimate then locks onto one period rather than a multiple of it.
constexpr double loopRate = 48000.0;

// The instrument normalises every sample it loads; this only keeps the FLAC stream well scaled.
constexpr float samplePeak = 0.5f;

Sample finished(juce::AudioBuffer<float> buffer, double rate)
{
    normalisePeak(buffer, samplePeak);
    buffer.clear(0, frames(buffer), 1); // the guard frame stays zero
    return {std::move(buffer), rate};
}

//==============================================================================
// The samples

// An acid note: a bright sawtooth through a resonant low-pass that snaps open at the note's start
// and closes again within a few tenths of a second, so every note squelches. The tail is the
// closed filter's steady buzz, which the loop holds.
Sample acidSaw()
{
    auto b = silence(1.2, loopRate);
    addPartials(b, loopRate, c3,
                harmonics(c3, 12000.0, [](int k, double hz) { return rolloff(hz, 9000.0, 12000.0) / k; }),
                12000.0);
    // The sweep falls like an exponential of 0.16 s and comes to rest at 0.5 s, so the tail the loop
    // builder works on is exactly periodic.
    sweepResonantLowPass(
        b, loopRate,
        [](double t)
        {
            const double settled = std::exp(-0.5 / 0.16);
            return 330.0 + 2900.0 * std::max(0.0, std::exp(-t / 0.16) - settled) / (1.0 - settled);
        },
        7.0);
    fadeEnds(b, loopRate, 0.002, 0.01);
    return finished(std::move(b), loopRate);
}

// A round sub: the fundamental over a little second and third harmonic, which keep it audible on
// small speakers and give the loop builder a clear single period to lock onto (a near-pure sine
// makes it settle on a period some 7 % short and the loop plays flat).
Sample subBass()
{
    auto b = silence(1.5, loopRate);
    addPartials(b, loopRate, c3, {{1.0, 1.0}, {2.0, 0.5, 0.3}, {3.0, 0.3, 0.6}, {4.0, 0.15, 0.9}}, 10000.0);
    fadeEnds(b, loopRate, 0.002, 0.01);
    return finished(std::move(b), loopRate);
}

// Two-operator FM at 1:1: the index falls fast, so a bright knock settles into a round body.
Sample fmKnuckle()
{
    auto b = silence(1.4, toneRate);
    auto* x = b.getWritePointer(0);
    for (int i = 0; i < frames(b); ++i)
    {
        const double t = i / toneRate;
        const double theta = twoPi * c3 * t;
        const double index = 0.5 + 3.0 * std::exp(-t / 0.09);
        x[i] =
            (float)(std::exp(-t / 1.2) * (std::sin(theta + index * std::sin(theta)) + 0.3 * std::sin(theta)));
    }
    fadeEnds(b, toneRate, 0.001, 0.02);
    return finished(std::move(b), toneRate);
}

// An electric piano: a 1:1 FM body that mellows as it decays, and a 1:14 pair for the tine's ping.
Sample tinePiano()
{
    auto b = silence(2.6, toneRate);
    auto* x = b.getWritePointer(0);
    for (int i = 0; i < frames(b); ++i)
    {
        const double t = i / toneRate;
        const double theta = twoPi * c3 * t;
        const double body =
            std::exp(-t / 1.6) * std::sin(theta + (0.25 + 0.9 * std::exp(-t / 0.6)) * std::sin(theta));
        const double tine =
            0.35 * std::exp(-t / 0.35) * std::sin(theta + 1.6 * std::exp(-t / 0.12) * std::sin(14.0 * theta));
        x[i] = (float)(body + tine);
    }
    fadeEnds(b, toneRate, 0.001, 0.02);
    return finished(std::move(b), toneRate);
}

// Drawbars 16', 8', 5 1/3', 4', 2 2/3', 2', 1 3/5' and 1', steady, with a short key click.
Sample drawbarOrgan()
{
    auto b = silence(2.0, toneRate);
    addPartials(b, toneRate, c3,
                {{0.5, 0.55, 0.3},
                 {1.0, 1.0},
                 {1.5, 0.45, 1.1},
                 {2.0, 0.55, 0.4},
                 {3.0, 0.3, 2.0},
                 {4.0, 0.32, 0.9},
                 {5.0, 0.08, 2.6},
                 {8.0, 0.15, 1.7}},
                12000.0);
    addFilteredNoise(
        b, toneRate, 0x6F72676Eull, [](double) { return 3000.0; }, 0.7,
        [](double t) { return 0.8 * std::exp(-t / 0.004); });
    fadeEnds(b, toneRate, 0.001, 0.01);
    return finished(std::move(b), toneRate);
}

// Struck glass: a strong fundamental over slightly stretched upper partials that die quickly.
Sample glassCelesta()
{
    auto b = silence(2.4, toneRate);
    addPartials(b, toneRate, c3,
                {{1.0, 1.0, 0.0, 1.5},
                 {2.0, 0.15, 0.5, 0.9},
                 {3.01, 0.3, 1.0, 0.45},
                 {4.13, 0.18, 1.5, 0.3},
                 {5.4, 0.1, 2.0, 0.18},
                 {8.9, 0.06, 2.5, 0.08}},
                12000.0);
    fadeEnds(b, toneRate, 0.0005, 0.02);
    return finished(std::move(b), toneRate);
}

// A nylon string by Karplus-Strong, a little softened so it rings like a harp.
Sample nylonHarp()
{
    auto b = silence(2.2, toneRate);
    pluckString(b, toneRate, c3, 0.996, 0.55, 0x6861727053747267ull);
    shape(b, toneRate, [](double t) { return std::exp(-t / 2.0); });
    fadeEnds(b, toneRate, 0.0005, 0.03);
    return finished(std::move(b), toneRate);
}

// A square wave, odd harmonics only, with a breath of second harmonic for warmth.
Sample squareLead()
{
    auto b = silence(1.4, loopRate);
    auto partials = harmonics(
        c3, 10000.0, [](int k, double hz) { return k % 2 == 1 ? rolloff(hz, 7000.0, 10000.0) / k : 0.0; });
    partials.push_back({2.0, 0.04});
    addPartials(b, loopRate, c3, partials, 10000.0);
    fadeEnds(b, loopRate, 0.002, 0.01);
    return finished(std::move(b), loopRate);
}

// A low flute: a strong second harmonic over the fundamental (enough upper partials for the loop
// builder to find the true period), a steady hiss of breath and a chiff at the start.
Sample breathyFlute()
{
    auto b = silence(1.6, loopRate);
    addPartials(b, loopRate, c3,
                {{1.0, 1.0}, {2.0, 0.5, 0.8}, {3.0, 0.3, 1.9}, {4.0, 0.12, 0.4}, {5.0, 0.05, 2.2}}, 12000.0);
    addFilteredNoise(
        b, loopRate, 0x666C757465ull, [](double) { return 2200.0; }, 1.2, [](double) { return 0.05; });
    addFilteredNoise(
        b, loopRate, 0x6368696666ull, [](double) { return 1800.0; }, 2.0,
        [](double t) { return 0.25 * std::exp(-t / 0.03); });
    fadeEnds(b, loopRate, 0.002, 0.01);
    return finished(std::move(b), loopRate);
}

// A bowed section's raw tone: a sawtooth darkened above 2.8 kHz with a body resonance near 1 kHz.
Sample velvetStrings()
{
    auto b = silence(1.6, loopRate);
    Random phases(0x737472696E6773ull);
    auto partials = harmonics(
        c3, 11000.0,
        [](int k, double hz)
        {
            const double body = 1.0 + 0.8 * std::exp(-std::pow((hz - 1000.0) / 350.0, 2.0));
            return body * rolloff(hz, 8000.0, 11000.0) / (k * std::sqrt(1.0 + std::pow(hz / 2800.0, 4.0)));
        });
    // Scattered phases keep the waveform's crest low, as a real section's is.
    for (auto& partial : partials)
        partial.phase = juce::MathConstants<double>::pi * phases.bipolar();
    addPartials(b, loopRate, c3, partials, 11000.0);
    fadeEnds(b, loopRate, 0.002, 0.01);
    return finished(std::move(b), loopRate);
}

// A sung "ah": harmonics of C3 shaped by three vowel formants.
Sample choirAh()
{
    auto b = silence(1.8, loopRate);
    auto formants = [](double hz)
    {
        auto peak = [hz](double centre, double gain, double width)
        { return gain / (1.0 + std::pow((hz - centre) / (0.5 * width), 2.0)); };
        return peak(700.0, 1.0, 130.0) + peak(1150.0, 0.5, 140.0) + peak(2800.0, 0.2, 200.0) + 0.02;
    };
    Random phases(0x63686F6972ull);
    auto partials =
        harmonics(c3, 6000.0, [&](int k, double hz) { return formants(hz) / std::sqrt((double)k); });
    for (auto& partial : partials)
        partial.phase = juce::MathConstants<double>::pi * phases.bipolar();
    addPartials(b, loopRate, c3, partials, 6000.0);
    fadeEnds(b, loopRate, 0.002, 0.01);
    return finished(std::move(b), loopRate);
}

// A falling FM chirp.
Sample laserZap()
{
    auto b = silence(0.9, toneRate);
    auto* x = b.getWritePointer(0);
    double phase = 0.0;
    for (int i = 0; i < frames(b); ++i)
    {
        const double t = i / toneRate;
        const double hz = 80.0 + 3200.0 * std::exp(-t / 0.07);
        const double index = 1.5 * std::exp(-t / 0.15);
        x[i] = (float)(std::exp(-t / 0.4) * std::sin(phase + index * std::sin(2.01 * phase)));
        phase = std::fmod(phase + twoPi * hz / toneRate, twoPi * 100.0);
    }
    fadeEnds(b, toneRate, 0.001, 0.03);
    return finished(std::move(b), toneRate);
}

// Gusts: a resonant band of noise whose centre drifts slowly, over a low rumble.
Sample windTunnel()
{
    auto b = silence(2.5, lowRate);
    addFilteredNoise(
        b, lowRate, 0x77696E64ull,
        [](double t) { return 600.0 * std::pow(2.0, 1.2 * std::sin(twoPi * t / 2.5)); }, 3.0,
        [](double t) { return 0.7 + 0.3 * std::sin(twoPi * t / 1.25 + 1.0); });
    addFilteredNoise(
        b, lowRate, 0x72756D626C65ull, [](double) { return 180.0; }, 0.8, [](double) { return 0.5; });
    fadeEnds(b, lowRate, 0.05, 0.05);
    return finished(std::move(b), lowRate);
}

//==============================================================================
// The settings

// Every effect starts switched off, so a preset lists only what it uses.
std::vector<Setting> effectsOffThen(std::initializer_list<Setting> settings)
{
    std::vector<Setting> all{{id::fdPower, 0}, {id::dlPower, 0}, {id::rvPower, 0}, {id::wbPower, 0},
                             {id::stPower, 0}, {id::mbOn, 0},    {id::allFx, 1}};
    all.insert(all.end(), settings);
    return all;
}

Setting division(const char* faderId, const char* label)
{
    return {faderId, 0.0f, label};
}
} // namespace

// One line per stage: voice and envelope, then the effects in chain order, then Cutoff and Preamp.
// The Wobble swings its delay by depth x 16 ms, so a vibrato at f Hz bends the pitch by up to
// 2 pi f x depth x 0.016: at 5 to 6 Hz a depth of 2 to 3 % gives a player's +-15 to +-30 cents.
// clang-format off
std::vector<Preset> all()
{
    return {
        // Squelchy acid: the sample's resonant sweep opens and closes every note, a quick decay
        // into a low sustain follows it, drive and an open Cutoff keep its bite, glide slides
        // between overlapping notes, and a dotted-eighth echo.
        {"Bass", "Bass - 303 Morlop", "Acid Saw C3", acidSaw, effectsOffThen({
            {id::mono, 1}, {id::glide, 60}, {id::infLoop, 1},
            {id::attack, 1}, {id::decay, 240}, {id::sustain, 12}, {id::release, 70},
            {id::dlPower, 1}, {id::dlSync, 1}, division(id::dlTime, "1/8."), {id::dlFb, 28}, {id::dlMix, 14},
            {id::stPower, 1}, {id::stDrive, 12}, {id::stTone, 35}, {id::stMix, 100},
            {id::mbOn, 1},
            {id::cutoff, 66}, {id::master, 80}})},

        {"Bass", "Bass - Sub Floor", "Sub Bass C3", subBass, effectsOffThen({
            {id::mono, 1}, {id::infLoop, 1},
            {id::attack, 3}, {id::decay, 300}, {id::sustain, 85}, {id::release, 120},
            {id::stPower, 1}, {id::stDrive, 4}, {id::stTone, -20}, {id::stMix, 50},
            {id::mbOn, 1},
            {id::cutoff, 70}, {id::master, 55}})},

        {"Bass", "Bass - FM Knuckle", "FM Knuckle C3", fmKnuckle, effectsOffThen({
            {id::velOn, 1},
            {id::attack, 1}, {id::decay, 900}, {id::sustain, 40}, {id::release, 150},
            {id::fdPower, 1}, {id::fdMode, 0}, {id::fdManual, 20}, {id::fdWidth, 30}, {id::fdSpeed, 0.2f},
            {id::fdRegen, 30}, {id::fdMix, 25},
            {id::rvPower, 1}, {id::rvSize, 30}, {id::rvDamp, 60}, {id::rvMix, 8},
            {id::mbOn, 1},
            {id::cutoff, 80}, {id::master, 40}})},

        // The flanger at a few milliseconds, without regeneration, makes a chorus.
        {"Keys", "Keys - Tine Piano", "Tine Piano C3", tinePiano, effectsOffThen({
            {id::velOn, 1},
            {id::attack, 1}, {id::decay, 4000}, {id::sustain, 100}, {id::release, 350},
            {id::fdPower, 1}, {id::fdMode, 0}, {id::fdManual, 70}, {id::fdWidth, 35}, {id::fdSpeed, 0.7f},
            {id::fdRegen, 0}, {id::fdMix, 35},
            {id::rvPower, 1}, {id::rvSize, 45}, {id::rvDamp, 55}, {id::rvMix, 18},
            {id::mbOn, 1},
            {id::master, 38}})},

        {"Keys", "Keys - Drawbar Organ", "Drawbar Organ C3", drawbarOrgan, effectsOffThen({
            {id::velOn, 1}, {id::infLoop, 1},
            {id::attack, 3}, {id::decay, 50}, {id::sustain, 100}, {id::release, 60},
            {id::rvPower, 1}, {id::rvSize, 40}, {id::rvDamp, 60}, {id::rvMix, 14},
            {id::wbPower, 1}, {id::wbRate, 6.3f}, {id::wbDepth, 1.8f}, {id::wbShape, 0},
            {id::stPower, 1}, {id::stDrive, 10}, {id::stTone, 10}, {id::stMix, 55},
            {id::mbOn, 1},
            {id::master, 35}})},

        {"Keys", "Keys - Glass Celesta", "Glass Celesta C3", glassCelesta, effectsOffThen({
            {id::velOn, 1},
            {id::attack, 1}, {id::decay, 4000}, {id::sustain, 100}, {id::release, 900},
            {id::dlPower, 1}, {id::dlSync, 1}, division(id::dlTime, "1/8."), {id::dlFb, 32}, {id::dlMix, 20},
            {id::rvPower, 1}, {id::rvSize, 70}, {id::rvDamp, 35}, {id::rvMix, 26},
            {id::master, 40}})},

        {"Plucks", "Plucks - Nylon Harp", "Nylon Harp C3", nylonHarp, effectsOffThen({
            {id::velOn, 1},
            {id::attack, 1}, {id::decay, 4000}, {id::sustain, 100}, {id::release, 600},
            {id::fdPower, 1}, {id::fdMode, 1}, {id::fdManual, 20}, {id::fdWidth, 20}, {id::fdSpeed, 0.3f},
            {id::fdRegen, 0}, {id::fdMix, 20},
            {id::dlPower, 1}, {id::dlSync, 1}, division(id::dlTime, "1/4"), {id::dlFb, 22}, {id::dlMix, 14},
            {id::rvPower, 1}, {id::rvSize, 60}, {id::rvDamp, 45}, {id::rvMix, 22},
            {id::mbOn, 1},
            {id::master, 40}})},

        // Mono with glide, and a vibrato that waits until the note has been held a moment.
        {"Leads", "Leads - Square Hero", "Square Lead C3", squareLead, effectsOffThen({
            {id::mono, 1}, {id::glide, 70}, {id::infLoop, 1},
            {id::attack, 4}, {id::decay, 350}, {id::sustain, 80}, {id::release, 160},
            {id::dlPower, 1}, {id::dlSync, 1}, division(id::dlTime, "1/4."), {id::dlFb, 30}, {id::dlMix, 16},
            {id::rvPower, 1}, {id::rvSize, 50}, {id::rvMix, 12},
            {id::wbPower, 1}, {id::wbRate, 5.6f}, {id::wbDepth, 3.1f}, {id::wbShape, 450},
            {id::stPower, 1}, {id::stDrive, 9}, {id::stTone, 15}, {id::stMix, 70},
            {id::mbOn, 1},
            {id::cutoff, 78}, {id::master, 35}})},

        {"Leads", "Leads - Breathy Flute", "Breathy Flute C3", breathyFlute, effectsOffThen({
            {id::infLoop, 1},
            {id::attack, 70}, {id::decay, 300}, {id::sustain, 90}, {id::release, 220},
            {id::rvPower, 1}, {id::rvSize, 65}, {id::rvDamp, 40}, {id::rvMix, 30},
            {id::wbPower, 1}, {id::wbRate, 5.0f}, {id::wbDepth, 2.3f}, {id::wbShape, 250},
            {id::mbOn, 1},
            {id::master, 38}})},

        // The doubler spreads one sawtooth into a section; the vibrato comes in late, as a
        // player's would.
        {"Pads", "Pads - Velvet Strings", "Velvet Strings C3", velvetStrings, effectsOffThen({
            {id::infLoop, 1},
            {id::attack, 450}, {id::decay, 1200}, {id::sustain, 85}, {id::release, 1400},
            {id::fdPower, 1}, {id::fdMode, 1}, {id::fdManual, 45}, {id::fdWidth, 70}, {id::fdSpeed, 0.35f},
            {id::fdRegen, 15}, {id::fdMix, 45},
            {id::rvPower, 1}, {id::rvSize, 78}, {id::rvDamp, 45}, {id::rvMix, 35},
            {id::wbPower, 1}, {id::wbRate, 5.2f}, {id::wbDepth, 2.0f}, {id::wbShape, 700},
            {id::mbOn, 1},
            {id::cutoff, 85}, {id::master, 35}})},

        // A slow flanger sweep with strong regeneration over a large, dark room.
        {"Pads", "Pads - Choir Halo", "Choir Ah C3", choirAh, effectsOffThen({
            {id::infLoop, 1},
            {id::attack, 1400}, {id::decay, 1000}, {id::sustain, 100}, {id::release, 3200},
            {id::fdPower, 1}, {id::fdMode, 0}, {id::fdManual, 55}, {id::fdWidth, 80}, {id::fdSpeed, 0.08f},
            {id::fdRegen, 60}, {id::fdMix, 40},
            {id::rvPower, 1}, {id::rvSize, 92}, {id::rvDamp, 60}, {id::rvMix, 50},
            {id::master, 40}})},

        {"FX", "FX - Laser Zap", "Laser Zap", laserZap, effectsOffThen({
            {id::attack, 1}, {id::decay, 4000}, {id::sustain, 100}, {id::release, 300},
            {id::fdPower, 1}, {id::fdMode, 0}, {id::fdManual, 30}, {id::fdWidth, 60}, {id::fdSpeed, 1.5f},
            {id::fdRegen, 75}, {id::fdMix, 45},
            {id::dlPower, 1}, {id::dlSync, 1}, division(id::dlTime, "1/16"), {id::dlFb, 62}, {id::dlMix, 35},
            {id::rvPower, 1}, {id::rvSize, 55}, {id::rvMix, 20},
            {id::stPower, 1}, {id::stDrive, 6}, {id::stTone, 30}, {id::stMix, 40},
            {id::master, 35}})},

        // Held, the gusts loop for as long as the key is down; the deep slow wobble bends them.
        {"FX", "FX - Wind Tunnel", "Wind Tunnel", windTunnel, effectsOffThen({
            {id::infLoop, 1},
            {id::attack, 600}, {id::decay, 2000}, {id::sustain, 100}, {id::release, 2600},
            {id::fdPower, 1}, {id::fdMode, 1}, {id::fdManual, 60}, {id::fdWidth, 90}, {id::fdSpeed, 0.1f},
            {id::fdRegen, 40}, {id::fdMix, 40},
            {id::rvPower, 1}, {id::rvSize, 95}, {id::rvDamp, 30}, {id::rvMix, 55},
            {id::wbPower, 1}, {id::wbRate, 0.25f}, {id::wbDepth, 70},
            {id::master, 45}})},
    };
}
// clang-format on

void applySettings(TromboxelAudioProcessor& processor, const std::vector<Setting>& settings)
{
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost(parameter->getDefaultValue());

    for (const auto& setting : settings)
    {
        auto* parameter = processor.parameters.getParameter(setting.id);
        jassert(parameter != nullptr);
        if (parameter == nullptr)
            continue;

        if (setting.divisionLabel != nullptr)
        {
            // The middle of the division's slice of fader travel, safe from rounding either way.
            int row = 0;
            while (row < (int)SyncDiv::divs.size() - 1 &&
                   std::strcmp(SyncDiv::divs[(size_t)row].label, setting.divisionLabel) != 0)
                ++row;
            jassert(std::strcmp(SyncDiv::divs[(size_t)row].label, setting.divisionLabel) == 0);
            parameter->setValueNotifyingHost(((float)row + 0.5f) / (float)SyncDiv::divs.size());
        }
        else
        {
            parameter->setValueNotifyingHost(parameter->convertTo0to1(setting.value));
        }
    }
}

juce::File write(const Preset& preset, const juce::File& factoryFolder)
{
    const auto sample = preset.makeSample();
    const auto flac = SampleCodec::encodeFlac(sample.buffer, sample.sampleRate);

    TromboxelAudioProcessor processor;
    if (flac.isEmpty() || !processor.loadSampleFromMemory(flac, preset.sampleName))
        return {};

    applySettings(processor, preset.settings);

    // The sample travels embedded; a path would only name a file on the machine that built this.
    processor.samplePath = {};
    processor.skin = {};

    const auto folder = factoryFolder.getChildFile(preset.folder);
    if (!folder.createDirectory())
        return {};

    const auto file = folder.getChildFile(preset.name + ".trbx");
    return processor.writePresetFile(file) ? file : juce::File();
}
} // namespace FactoryPresets
