#pragma once
// The forced aspect ratios (width part, height part) that the aspect-ratio
// page lists and the main window's ratio commands apply: the source's own
// (0:0), 4:3, 16:9, 1.85:1, 2.35:1 and the user's ratio. The page's slider
// changes the user's entry for the rest of the run, and the main window's
// user-ratio command applies what it holds then; it starts at 100:100 and is
// not stored.

#include "platform/core/WinTypes.h"

inline constexpr int kAspectRatioCount = 6;
inline constexpr int kAspectRatioUserEntry = 5;

extern SIZE g_aspectRatios[kAspectRatioCount];
