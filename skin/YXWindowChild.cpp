// Skin windows as controls: the nested child window and the mobile-TV view.

#include "skin/YXWindowMain.h"

#include "common/YSnap.h"

struct YXWindowChild::Snapper {
    Yul::YSnap snap;
};

YXWindowChild::YXWindowChild(YXWindowMain* containing) : YXWindowMain(containing) {
    childWindow_ = true;
    script_ = containing ? containing->ScriptHost() : nullptr;
    ownsScript_ = false;
}

YXWindowChild::~YXWindowChild() {
    // The snapper lets go of the window before the window goes.
    snap_.reset();
}

int YXWindowChild::LoadAttributes(HWND hostWindow, YXSubBitmap* drawingSurface, Yul::YXmpData* element) {
    if (!Create(hostWindow, RECT{0, 0, 300, 300}, WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, WS_EX_TOOLWINDOW))
        return 0;
    snap_ = std::make_unique<Snapper>();
    snap_->snap.Attach(m_hWnd, 10);
    host = hostWindow;
    surface = drawingSurface;
    return 1;
}

void YXWindowChild::ShowNative(int showCommand) {
    for (YXConBase* c : controls_) c->ShowNative(showCommand);
}

void YXWindowChild::Destroy() {
    snap_.reset();
    if (m_hWnd && ::IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
}

void YXWindowChild::SetSize(int width, int height) {
    ShowNative(0);
    if (m_hWnd) ::SetWindowPos(m_hWnd, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

YXDMBControl::YXDMBControl(YXWindowMain* creating) : YXWindowMain(creating) {}

// The live count drops when the view's window is destroyed (or, without one,
// when the object goes) exactly once; the view adds no drop of its own.
YXDMBControl::~YXDMBControl() = default;

void YXDMBControl::SetRect(int x, int y, int width, int height, int) {
    if (m_hWnd) ::MoveWindow(m_hWnd, x, y, width, height, TRUE);
    const int oldWidth = rect.right - rect.left, oldHeight = rect.bottom - rect.top;
    rect = RECT{x, y, x + width, y + height};
    if (oldWidth != width || oldHeight != height) OnSize(width, height);
}

YXConBase* CreateDMBControl(YXWindowMain* creating) {
    return new YXDMBControl(creating);
}
