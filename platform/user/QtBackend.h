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
