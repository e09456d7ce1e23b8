#pragma once
// Where the video goes in the video window: the bars of an aspect mode and
// the video rectangle with half view and pan and scan. Pure arithmetic over
// the values the window reads from its settings, its graph and the display.

#include "engine/VideoWnd.h"
#include "platform/core/WinTypes.h"

struct VideoLayoutInput {
    bool attached = false;       // a graph object is attached
    SIZE video{0, 0};            // the video's size as the window reads it
    SIZE screen{0, 0};           // the display's current resolution
    int ratioOutputType = 0;     // 0 natural or user ratio, 1 a 4:3 display, 2 a 16:9 display
    SIZE userRatio{0, 0};        // user aspect ratio; 0 = none
    PanScanParams panScan;
};

// Total bar sizes for a W x H area; false without a graph or a usable display width.
bool CalcVideoBars(const VideoLayoutInput& in, int width, int height, bool fill, int* hbar, int* vbar,
                   int* windowNarrower);
// The video rectangle for mode 0 (stretch), 1 (fit) or 2 (fill); four -1 without a graph.
RECT CalcVideoDisplayRect(const VideoLayoutInput& in, int width, int height, int mode);
// The aspect mode in effect: the override (1 fit, 2 stretch, 3 fill) wins over nKeepRatio.
int EffectiveAspectMode(int aspectOverride, int keepRatio);
// Bars that keep a logo's aspect inside a W x H area (fitted logo modes 8 and 9).
bool CalcLogoFitBars(int logoWidth, int logoHeight, int width, int height, int* hbar, int* vbar);
