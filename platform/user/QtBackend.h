#pragma once
// The Qt side of the window layer, for code that works with Qt directly (the
// control layer embedding Qt widgets, tests sending real Qt events).

#include "platform/user/UserDefs.h"

#include <Qt>

class QWidget;

namespace vek::user {

// The widget that shows a window (null for windows without one); GUI thread only.
QWidget* WidgetForWindow(HWND hwnd);
// The window a widget of the layer shows, or null.
HWND WindowForWidget(const QWidget* widget);
// Shows a top-level window (with the windows in it) inside a Qt widget that is
// not the layer's, such as a row of a Qt dialog: its widget becomes the
// holder's child, the holder's layout places and sizes it, and the window's
// rectangle follows where it is on the screen (so that the mouse reaches the
// windows in it). It goes with its window; destroy the window before the
// holder. False when the window has no widget or this is not the GUI thread.
bool HoldWindowInWidget(HWND hwnd, QWidget* holder);
// What paints a widget of the layer with a QPainter of its own (a layered
// window's content) needs Qt's painting: on an X server the widget's window
// and the windows in it stop putting their pictures on their X windows
// themselves. GUI thread only.
void PaintWindowThroughQt(QWidget* widget);

// A Qt key as Windows reports it: the virtual-key code (0 when the key has
// none), whether the key is an extended one, and for media keys that only
// exist as commands, the WM_APPCOMMAND command.
struct QtKeyMapping {
    UINT vk = 0;
    bool extended = false;
    UINT appCommand = 0;
};
QtKeyMapping MapQtKey(int key, Qt::KeyboardModifiers modifiers);

} // namespace vek::user
