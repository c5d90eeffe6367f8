#pragma once

#include "Canvas.h"

namespace Art
{
// The infinity sign on the envelope screen, lit green or unlit, 32 x 18, clear around the sign.
Canvas infinityGlyph(bool lit);
} // namespace Art
