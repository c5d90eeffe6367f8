#include "Parameters.h"

#include <algorithm>
#include <cmath>

namespace SyncDiv
{
int indexForNormalised(float normalised) noexcept
{
    if (!std::isfinite(normalised))
        return 0;
    const auto index = (int)(normalised * (float)divs.size());
    return std::clamp(index, 0, (int)divs.size() - 1);
}

float delayTimeMs(float normalised, double bpm) noexcept
{
    const auto beats = divs[(size_t)indexForNormalised(normalised)].beats;
    return (float)std::clamp(beats * 60000.0 / bpm, 10.0, 2000.0);
}

float wobbleRateHz(float normalised, double bpm) noexcept
{
    const auto beats = divs[(size_t)indexForNormalised(normalised)].beats;
    return (float)std::clamp(bpm / (beats * 60.0), 0.05, 20.0);
}
} // namespace SyncDiv
