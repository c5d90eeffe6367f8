/*
 * Turns a fader's normalised position and a tempo into a synced delay time or wobble rate, and
 * looks up the unit a parameter id is given in. Both tempo functions pick their row through the
 * same index lookup, so one position means the same division for either effect. Nothing here keeps
 * state between calls.
 */
#include "Parameters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <utility>

namespace SyncDiv
{
int indexForNormalised(float normalised) noexcept
{
    // Converting NaN or infinity to int is undefined, so such input takes the first row.
    if (!std::isfinite(normalised))
        return 0;
    // With 13 rows, 0.5 gives 6.5 and so row 6, "1/4T". A position of exactly 1.0 gives 13, one
    // past the end, which the clamp brings back to 12.
    const auto index = (int)(normalised * (float)divs.size());
    return std::clamp(index, 0, (int)divs.size() - 1);
}

float delayTimeMs(float normalised, double bpm) noexcept
{
    const auto beats = divs[(size_t)indexForNormalised(normalised)].beats;
    // A beat lasts 60000 / bpm ms: "1/8" at 120 bpm gives 250 ms, while "1/1" at 60 bpm would be
    // 4000 and is held at 2000.
    return (float)std::clamp(beats * 60000.0 / bpm, 10.0, 2000.0);
}

float wobbleRateHz(float normalised, double bpm) noexcept
{
    const auto beats = divs[(size_t)indexForNormalised(normalised)].beats;
    // One wobble cycle spans the division, so longer divisions give slower rates: "1/4" at 120 bpm
    // is 2 Hz.
    return (float)std::clamp(bpm / (beats * 60.0), 0.05, 20.0);
}
} // namespace SyncDiv

namespace ParamUnits
{
const char* unitOf(const char* id) noexcept
{
    namespace p = ParamIds;
    constexpr const char* ms = "ms";
    constexpr const char* percent = "%";
    constexpr const char* hz = "Hz";
    constexpr const char* semitones = "semitones";
    constexpr const char* onOff = "off/on";
    static constexpr std::pair<const char*, const char*> units[] = {
        {p::attack, ms},      {p::decay, ms},        {p::sustain, percent},  {p::release, ms},
        {p::glide, ms},       {p::tune, semitones},  {p::mono, onOff},       {p::velOn, onOff},
        {p::infLoop, onOff},  {p::fdMode, onOff},    {p::fdManual, percent}, {p::fdWidth, percent},
        {p::fdSpeed, hz},     {p::fdRegen, percent}, {p::fdMix, percent},    {p::fdPower, onOff},
        {p::dlTime, ms},      {p::dlFb, percent},    {p::dlMix, percent},    {p::dlPower, onOff},
        {p::dlSync, onOff},   {p::rvSize, percent},  {p::rvDamp, percent},   {p::rvMix, percent},
        {p::rvPower, onOff},  {p::wbRate, hz},       {p::wbDepth, percent},  {p::wbShape, ms},
        {p::wbPower, onOff},  {p::wbSync, onOff},    {p::stDrive, "dB"},     {p::stTone, percent},
        {p::stMix, percent},  {p::stPower, onOff},   {p::mbOn, onOff},       {p::allFx, onOff},
        {p::master, percent}, {p::cutoff, percent},  {p::pbend, semitones},
    };
    if (id == nullptr)
        return nullptr;
    // Compares the text, not the pointers, so an id typed by a user matches too.
    const auto found = std::find_if(std::begin(units), std::end(units),
                                    [id](const auto& entry) { return std::strcmp(entry.first, id) == 0; });
    return found != std::end(units) ? found->second : nullptr;
}
} // namespace ParamUnits
