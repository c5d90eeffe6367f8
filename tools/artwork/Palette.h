#pragma once

#include "Canvas.h"

// The panel's fixed palette. Outlines and text stay darker than the hover threshold (r + g + b
// below 90) so a hovered sprite keeps its crisp edges; black keys stay at or below 320 and the
// white-key surface above it, which is how the editor tells them apart.
namespace Art::pal
{
inline constexpr Argb ink = rgb(0x141216);
inline constexpr Argb charcoal = rgb(0x2e2c34);
inline constexpr Argb slate = rgb(0x4e4c58);
inline constexpr Argb taupe = rgb(0x968a76);
inline constexpr Argb plateShade = rgb(0xb8aa8c);
inline constexpr Argb plate = rgb(0xd4c6a6);
inline constexpr Argb plateLight = rgb(0xe8dcc0);
inline constexpr Argb cream = rgb(0xf4eddb);
inline constexpr Argb white = rgb(0xfffaf0);

inline constexpr Argb screen = rgb(0x07090c);
inline constexpr Argb screenGrid = rgb(0x10241e);
inline constexpr Argb greenDim = rgb(0x1c5a45);
inline constexpr Argb greenDeep = rgb(0x03966a);
inline constexpr Argb green = rgb(0x04cf90);
inline constexpr Argb mint = rgb(0x9cffdc);

inline constexpr Argb amberDeep = rgb(0xc86e14);
inline constexpr Argb amber = rgb(0xff9e2c);
inline constexpr Argb amberLight = rgb(0xffd68c);

// One colour per section header.
inline constexpr Argb teal = rgb(0x2f6f73);
inline constexpr Argb plum = rgb(0x6d4d7e);
inline constexpr Argb ochre = rgb(0xa8742a);
inline constexpr Argb blue = rgb(0x3f6190);
inline constexpr Argb moss = rgb(0x56803f);
inline constexpr Argb brick = rgb(0xa64a3a);
} // namespace Art::pal
