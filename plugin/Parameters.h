#pragma once

#include <array>

// Parameter identifiers: stored in presets and plugin state, so they never change.
namespace ParamIds
{
inline constexpr const char* attack = "attack";
inline constexpr const char* decay = "decay";
inline constexpr const char* sustain = "sustain";
inline constexpr const char* release = "release";
inline constexpr const char* glide = "glide";
inline constexpr const char* tune = "tune";
inline constexpr const char* mono = "mono";
inline constexpr const char* velOn = "velOn";
inline constexpr const char* infLoop = "infLoop";
inline constexpr const char* fdMode = "fdMode";
inline constexpr const char* fdManual = "fdManual";
inline constexpr const char* fdWidth = "fdWidth";
inline constexpr const char* fdSpeed = "fdSpeed";
inline constexpr const char* fdRegen = "fdRegen";
inline constexpr const char* fdMix = "fdMix";
inline constexpr const char* fdPower = "fdPower";
inline constexpr const char* dlTime = "dlTime";
inline constexpr const char* dlFb = "dlFb";
inline constexpr const char* dlMix = "dlMix";
inline constexpr const char* dlPower = "dlPower";
inline constexpr const char* dlSync = "dlSync";
inline constexpr const char* rvSize = "rvSize";
inline constexpr const char* rvDamp = "rvDamp";
inline constexpr const char* rvMix = "rvMix";
inline constexpr const char* rvPower = "rvPower";
inline constexpr const char* wbRate = "wbRate";
inline constexpr const char* wbDepth = "wbDepth";
inline constexpr const char* wbShape = "wbShape";
inline constexpr const char* wbPower = "wbPower";
inline constexpr const char* wbSync = "wbSync";
inline constexpr const char* stDrive = "stDrive";
inline constexpr const char* stTone = "stTone";
inline constexpr const char* stMix = "stMix";
inline constexpr const char* stPower = "stPower";
inline constexpr const char* mbOn = "mbOn";
inline constexpr const char* allFx = "allFx";
inline constexpr const char* master = "master";
inline constexpr const char* cutoff = "cutoff";
inline constexpr const char* pbend = "pbend";
} // namespace ParamIds

// The unit a parameter's real value is given in, for people who set parameters by id (the
// renderer's --set and --list-params). Hosts see no unit label.
namespace ParamUnits
{
// "ms", "%", "Hz", "dB", "semitones", or "off/on" for a switch (0 or 1); nullptr for an unknown id.
const char* unitOf(const char* id) noexcept;
} // namespace ParamUnits

// Tempo-sync divisions, shortest first. With Sync on, the time or rate fader picks a row.
namespace SyncDiv
{
struct Division
{
    const char* label;
    double beats; // length in quarter-note beats
};

inline constexpr std::array<Division, 13> divs{{
    {"1/32", 0.125},
    {"1/16T", 1.0 / 6.0},
    {"1/16", 0.25},
    {"1/8T", 1.0 / 3.0},
    {"1/16.", 0.375},
    {"1/8", 0.5},
    {"1/4T", 2.0 / 3.0},
    {"1/8.", 0.75},
    {"1/4", 1.0},
    {"1/2T", 4.0 / 3.0},
    {"1/4.", 1.5},
    {"1/2", 2.0},
    {"1/1", 4.0},
}};

// Row chosen by a fader's normalised (post-skew) position: 13 equal slices of its travel.
int indexForNormalised(float normalised) noexcept;

// Delay time in ms for the division under the fader at this tempo, clamped to the dlTime range.
float delayTimeMs(float normalised, double bpm) noexcept;

// Wobble rate in Hz for the division under the fader at this tempo, clamped to the wbRate range.
float wobbleRateHz(float normalised, double bpm) noexcept;
} // namespace SyncDiv
