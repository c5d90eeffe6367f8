#pragma once

#include "Canvas.h"

namespace Art
{
// The infinity sign, lit green or unlit, drawn over its own piece of the envelope screen.
Canvas infinityGlyph(Canvas screen, bool lit);
} // namespace Art
