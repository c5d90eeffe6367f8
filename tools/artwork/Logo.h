#pragma once

#include "Canvas.h"

namespace Art
{
// The maker's logo sheet: 60 frames of 88 x 40, ten to a row. Frames 0 to 9 are an idle loop;
// frames 10 to 59 are a year of the orchard, played forwards and back.
Canvas logoSheet();

// The application icon at size x size pixels: the orchard of the logo's window, drawn at 32 or 16
// pixels and scaled by whole pixels (the art that fills more of the square; the 32-pixel one on a
// tie), centred on transparency.
Canvas orchardIcon(int size);
} // namespace Art
