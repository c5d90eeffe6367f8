#pragma once

#include "Canvas.h"

namespace Art
{
// The maker's logo sheet: 60 frames of 88 x 40, ten to a row. Frames 0 to 9 are an idle loop;
// frames 10 to 59 are a year of the orchard, played forwards and back.
Canvas logoSheet();
} // namespace Art
