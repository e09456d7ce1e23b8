#pragma once
// Touch gestures as the system reports them: the gesture information record,
// what a window asks the system for, and the state of a pan between messages.

#include "platform/core/WinTypes.h"
#include "platform/core/Module.h"
#include "platform/user/WinUser.h"

namespace mainwnd {

// The system's gesture information record (GESTUREINFO).
struct GestureInfo {
    UINT cbSize;
    DWORD dwFlags;
    DWORD dwID;
    HWND hwndTarget;
    POINTS ptsLocation; // screen pixels
    DWORD dwInstanceID;
    DWORD dwSequenceID;
    ULONGLONG ullArguments; // pan: two fingers when not 0; inertia vector in the upper 32 bits
    UINT cbExtraArgs;
};

// The system's gesture notice record (GESTURENOTIFYSTRUCT).
struct GestureNotify {
    UINT cbSize;
    DWORD dwFlags;
    HWND hwndTarget;
    POINTS ptsLocation;
    DWORD dwInstanceID;
};

using GetGestureInfoFunction = BOOL (*)(LPARAM handle, GestureInfo* info);

inline constexpr DWORD kGestureFlagBegin = 1; // GF_BEGIN
inline constexpr DWORD kGestureFlagInertia = 2;
inline constexpr DWORD kGestureFlagEnd = 4; // GF_END
inline constexpr DWORD kGesturePan = 4;
inline constexpr DWORD kGestureRotate = 5;
inline constexpr DWORD kGestureTwoFingerTap = 6;
inline constexpr DWORD kGesturePressAndTap = 7;

// What the window enables when the system asks (the rest stays at the system's defaults).
struct GestureConfig {
    bool pan = false;
    bool twoFingerTap = true;
};

// A pan between its messages: where it began, the direction once decided and
// the values a vertical pan started from.
struct PanGestureState {
    bool initialised = false;
    short startX = 0, startY = 0;
    bool directionPending = false;
    bool horizontal = false;
    int verticalAction = 0;
    int horizontalAction = 0;
    int startVolume = 0;
    double startRate = 0.0;
    bool stop = false;
};

// The command of a horizontal pan's action (0..5) for a move right (dx > 0) or not; 0 for none.
UINT HorizontalPanCommand(int action, bool right);

} // namespace mainwnd
