/*
 * Defines the shared ratio table, with 1.85:1 scaled to whole numbers as 185:100.
 */
#include "prefs/AspectRatios.h"

SIZE g_aspectRatios[kAspectRatioCount] = {{0, 0}, {4, 3}, {16, 9}, {185, 100}, {235, 100}, {100, 100}};
