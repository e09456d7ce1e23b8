#pragma once
// Makes a top-level window snap to the edges of other windows and of the
// monitors' work areas while the user moves or resizes it. The snapper
// subclasses the window and adjusts the proposed rectangle of the move/size
// loop when one of its edges comes within the snap distance of a target edge.

#include "platform/user/WinUser.h"

#include <vector>

namespace Yul {

class YSnap {
public:
    enum class Mode { Move, Resize };

    YSnap();
    ~YSnap();
    YSnap(const YSnap&) = delete;
    YSnap& operator=(const YSnap&) = delete;

    // 1 when the window is now subclassed; 0 when it already has a snapper (the
    // fields are updated, but nothing is subclassed).
    int Attach(HWND window, int distance);
    // 0 when there is no window or no companion (both outs are the window's
    // rectangle); otherwise 1 with the union of the window and its companions.
    int GetGroupRect(RECT* own, RECT* group) const;

    // Snaps a proposed position against the given targets; the result is kept
    // only when it is at least 10 x 10 and touches one of the work areas.
    // `current` is the window's rectangle, `group` that of the window and its
    // companions (equal to `current` without companions). True when it changed.
    static bool SnapPosition(Mode mode, int distance, const RECT& current, const RECT& group,
                             const std::vector<RECT>& targets, const std::vector<RECT>& workAreas, int& x,
                             int& y, int& width, int& height);

    HWND hwnd = nullptr;
    int enabled = 0;
    int snapDistance = 8;
    int sizing = 0;
    int snapToWorkAreas = 1;
    int snapToWindows = 1;
    WNDPROC previousProc = nullptr;
    POINT startCursor{};
    RECT startRect{};
    int sizingEdge = 0;
    // While set, every message passes through unchanged (the owner sets it around its own moves).
    int suspended = 0;
    // Windows that move with this one, docked at its right or bottom; filled by the owner.
    std::vector<HWND> companions;

private:
    static LRESULT CALLBACK SnapProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    void Detach();
    void BuildTargets();
    bool Snap(Mode mode, int& x, int& y, int& width, int& height);
};

// Lets the program's own moves of a window through unsnapped while it lives:
// the window's snapper, when it has one, is suspended and then set back. The
// edges a snapper knows are those of the user's last drag, and a window the
// program places (fitted to the video, moved with its group) must land where
// it was put, not on such an edge.
class YSnapSuspension {
public:
    explicit YSnapSuspension(HWND window);
    ~YSnapSuspension();
    YSnapSuspension(const YSnapSuspension&) = delete;
    YSnapSuspension& operator=(const YSnapSuspension&) = delete;

private:
    HWND m_window;
    int m_previous = 0;
};

} // namespace Yul
