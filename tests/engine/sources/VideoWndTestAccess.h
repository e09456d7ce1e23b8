#pragma once
// Reaches the video window's private parts that the tests look at or set.

#include "engine/DrawOverlayText.h"
#include "engine/VideoWnd.h"

class CVideoWndTestAccess {
public:
    static CDrawOverlayText& SubtitleLayer(CVideoWnd& w) { return *w.m_pSubtitleLayer; }
    static CDrawOverlayText& MessageLayer(CVideoWnd& w) { return *w.m_pMessageLayer; }
    static void SetCue(CVideoWnd& w, int64_t start, int64_t stop) {
        w.m_cueStart = start;
        w.m_cueStop = stop;
    }
    static int64_t CueStart(const CVideoWnd& w) { return w.m_cueStart; }
    static bool HasCompositionContext(const CVideoWnd& w) { return w.m_pMemDC != nullptr; }
};
