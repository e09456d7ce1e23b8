#pragma once
// The pure pieces of the main window's mouse handling.

#include "platform/core/WinTypes.h"

namespace mainwnd {

// The command a mouse action posts; 0 for actions that post none (1 fits the
// window, 15 closes it, 14 and unknown codes do nothing).
UINT MouseActionCommand(int action);

// The zones of the client area in which the overlay panels pop up.
struct PanelZones {
    RECT bottomShow{};
    RECT bottomKeep{};
    RECT top{};
    RECT left{};
    RECT right{};
};
// R x B client area; panel sizes Hb (bottom), Ht (top), Wl (left), Wr
// (right); channelWidth replaces Wr when the skin has a channel panel (-1: none).
PanelZones ComputePanelZones(int R, int B, int Hb, int Ht, int Wl, int Wr, bool borderlessWindow, bool playing,
                             int channelWidth);

} // namespace mainwnd
