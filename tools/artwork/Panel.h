#pragma once

#include "Canvas.h"

namespace Art
{
// Which controls one panel picture shows lit or pressed; everything else is drawn in its normal
// state.
struct PanelState
{
    bool thumbs = false; // the two thumb sprites at geo::capV and geo::capH
    bool mono = false, poly = false, flange = false, doubler = false;
    bool powers = false, syncs = false, velocity = false, allFx = false, smash = false;
    bool presets = false, arrows = false, tune = false, keys = false;
};

// The 700 x 540 panel, transparent around its plate and at the logo.
Canvas drawPanel(const PanelState& state);

// The same with every transparent pixel filled, for the panel images that are only cut from.
Canvas opaque(Canvas canvas, Argb fill);
} // namespace Art
