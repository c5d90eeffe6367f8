#pragma once

#include "Canvas.h"

namespace Art
{
// The built-in background: the title lettering over a flat light field with brush strokes at the
// top and bottom.
Canvas builtInBackground();

// The factory skins, full 700 x 540 backgrounds in their own colour moods.
Canvas nightOrchardSkin();
Canvas sunsetTapeSkin();
} // namespace Art
