#pragma once
// The figures of the skin script and the overlay window (BenchSkinLayers.cpp):
// printed as BENCH lines; false when their output check fails.

bool RunLayerFigures();
