#pragma once
// Internal pieces of the control layer, shared by its source files.
//
// Controls. Each standard control is a window of the window layer whose class
// procedure keeps the control's state in a Control object (held in the
// window's first extra bytes, made at WM_NCCREATE, deleted at WM_NCDESTROY).
// All messages, keys and notifications work on that state, on any thread and
// without a display. When the window has a widget (the GUI thread of the Qt
// back end), a Qt widget (the view) covers it and shows the state:
//  - keys always travel through the window layer's queue (the view passes them
//    on), so pre-translation, IsDialogMessage, accelerators and subclassed
//    procedures see them, and the control procedure applies them to the state;
//  - mouse input goes to the view's own Qt handling where the view is a real
//    Qt control (edit selection, lists, combo drop-downs, sliders, trees); the
//    view's signals then update the state and send the notifications. Views of
//    simple controls (buttons, statics, tabs, up-down, progress) let the mouse
//    through to the window, whose procedure handles it as Windows does.
// State changes made by messages never send the notifications that user
// actions send (as on Windows), and a view being refreshed from the state does
// not report back (Control::syncing).

#include "platform/core/Thread.h"
#include "platform/core/Time.h"
#include "platform/core/WinError.h"
#include "platform/ui/WinClipboard.h"
#include "platform/ui/WinResources.h"

#include <QPainter>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QFont;

namespace vek::ui::detail {

// Registers the control and dialog classes (once; also done when the library loads).
void EnsureClasses();

// ---- text helpers ----
std::wstring WindowText(HWND hwnd);
// Copies text into a caller's buffer of maxCount characters (terminated);
// answers the characters copied.
int CopyOut(const std::wstring& text, LPWSTR buffer, int maxCount);
// The text without '&' marks ("&&" stays one '&'); the mnemonic character in *mnemonic (0 when none).
std::wstring StripMnemonic(const std::wstring& text, wchar_t* mnemonic = nullptr);
// Windows '&' mnemonics to Qt's (the same mark, but "&&" kept).
std::wstring CaseFold(const std::wstring& s);
bool StartsWithNoCase(const std::wstring& s, const std::wstring& prefix);
bool EqualsNoCase(const std::wstring& a, const std::wstring& b);

// ---- fonts ----
// A logical font for a dialog (face, points, weight, italic); null without the drawing layer.
HFONT CreateDialogFont(const std::wstring& face, int pointSize, int weight, bool italic);
// Average character width and height of a font (the dialog base units); 6 x 13
// for a null font or without the drawing layer.
SIZE FontBaseUnits(HFONT font);
// The default GUI font of the drawing layer (null without it).
HFONT DefaultGuiFont();
// A Qt font for a logical font; the application font for null. GUI thread.
QFont QtFontFor(HFONT font);
// Text width in pixels of a font (an estimate without the drawing layer).
int TextWidth(HFONT font, const std::wstring& text);

// ---- backgrounds ----
// Fills a control's rectangle (client coordinates) with the brush its parent
// answered a colour message with: the dialog face for none, and for a hollow
// brush ("transparent") what the parent shows under the control, copied from
// the parent's pixels, as Windows leaves the parent's painting there.
void FillControlBackground(HWND control, HDC dc, const RECT& rect, HBRUSH brush);

// ---- notifications ----
HWND NotifyTarget(HWND control); // the parent that receives a control's notifications
LRESULT NotifyCommand(HWND control, UINT code);
LRESULT NotifyParent(HWND control, NMHDR& header, UINT code);

// ---- the Qt side ----
// The widget of a window when it has one and this is the GUI thread.
QWidget* HostWidget(HWND hwnd);
bool IsGuiThreadWithQt();
// A Qt key event as the layer's key: sends it through the window layer.
class KeyRelay;

class Control {
public:
    explicit Control(HWND hwnd) : hwnd(hwnd) {}
    virtual ~Control();
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    // The class procedure's work; default: CommonProc.
    virtual LRESULT Proc(UINT msg, WPARAM wParam, LPARAM lParam);
    // Messages every control answers alike (font, focus notifications, view
    // geometry); then DefWindowProc.
    LRESULT CommonProc(UINT msg, WPARAM wParam, LPARAM lParam);

    // ---- view ----
    // Makes the Qt view over host (null for none), called at WM_CREATE on the GUI thread.
    virtual QWidget* MakeView(QWidget* host) {
        (void)host;
        return nullptr;
    }
    // Shows the whole state in the view.
    virtual void UpdateView() {}
    // Whether mouse input passes through the view to the window.
    virtual bool ViewTakesMouse() const { return true; }
    // The colour message whose brush fills the window under a view that does
    // not cover it (kFaceBackground: the dialog face colour); 0: the view covers it.
    static constexpr UINT kFaceBackground = 0xFFFFFFFFu;
    virtual UINT BackgroundMessage() const { return 0; }
    // The view's place in its window's widget (all of it by default).
    virtual QRect ViewGeometry(const QRect& host) const { return host; }
    void AttachView(QWidget* host);
    void ApplyFontToView();
    template <class V> V* ViewAs() const { return dynamic_cast<V*>(view.data()); }
    bool HasView() const { return !view.isNull(); }
    void Redraw(); // repaints the view, or invalidates the window

    // Focus notifications with the class's codes (0 for none).
    virtual UINT SetFocusCode() const { return 0; }
    virtual UINT KillFocusCode() const { return 0; }
    virtual bool NotifiesFocusByNotify() const { return false; }

    DWORD Style() const;
    int Id() const;

    HWND hwnd;
    HFONT font = nullptr;
    QPointer<QWidget> view;
    class ViewFilter* filter = nullptr;
    int syncing = 0; // the view is being refreshed from the state
    bool destroyed = false; // WM_NCDESTROY has been handled
    int depth = 0;          // calls of the procedure under way
};

struct Syncing {
    explicit Syncing(Control& c) : c(c) { ++c.syncing; }
    ~Syncing() { --c.syncing; }
    Control& c;
};

Control* ControlOf(HWND hwnd);
template <class T> T* ControlAs(HWND hwnd) {
    return dynamic_cast<T*>(ControlOf(hwnd));
}

// The class procedure of a control type T (T constructible from HWND).
template <class T> LRESULT CALLBACK ControlProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT ControlProcBase(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, Control* (*make)(HWND));
template <class T> LRESULT CALLBACK ControlProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return ControlProcBase(hwnd, msg, wParam, lParam, [](HWND h) -> Control* { return new T(h); });
}

// The procedures of the control classes (for class registration).
LRESULT CALLBACK ButtonProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK StaticProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK EditProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ListBoxProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ComboBoxProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK TrackbarProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK UpDownProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ProgressProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK HotKeyProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK DateTimeProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK TabProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ListViewProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK TreeViewProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ToolTipProc(HWND, UINT, WPARAM, LPARAM);

// ---- check list boxes (a list box whose items carry check boxes) ----
// Turns a list box into a check list box with a BS_ check style (0 turns it back).
bool SetListBoxCheckStyle(HWND listBox, UINT style);
// An item's check (0, 1, 2) and whether the user may change it; -1 for a bad index.
int ListBoxItemCheck(HWND listBox, int index, bool* enabled = nullptr);
bool SetListBoxItemCheck(HWND listBox, int index, const int* check, const bool* enabled);

// ---- dialogs ----
// A window's direct children in the dialog order: the order they were made
// in, which the window layer keeps as the z-order from the bottom up.
std::vector<HWND> ChildrenInOrder(HWND parent);
// Whether a window is a dialog made by the dialog manager.
bool IsDialogWindow(HWND hwnd);
// Whether a control is a push button (and whether the default one).
bool IsPushButton(HWND hwnd, bool* isDefault = nullptr);
// Paints a title bar and frame for a top-level window with a caption that has a widget.
void DecorateFrame(HWND hwnd);

// ---- modal loops ----
// Depth of the calling thread's modal loops of this layer (dialogs, menus, message boxes).
int& ModalDepth();
// Around the modal loop of a dialog of Qt's own (a file dialog, a message
// box): counted as a modal loop, and at its end the owner's top-level window
// (without an owner, the window active before) is active again with the
// keyboard, as the owner of a closed modal dialog is, even where the window
// system gave the activation to no window when the dialog went.
class QtModalScope {
public:
    explicit QtModalScope(HWND owner);
    ~QtModalScope();
    QtModalScope(const QtModalScope&) = delete;
    QtModalScope& operator=(const QtModalScope&) = delete;

private:
    HWND restore_ = nullptr;
};

// ---- menus ----
// After SetMenu or DrawMenuBar: the client area is sized for the bar and the bar repainted.
void RefreshMenuBar(HWND hwnd);
// The menu bar's height of a window (0: none), and its picture in `bar` (window coordinates).
int MenuBarHeightOf(HWND hwnd);
void PaintMenuBar(HWND hwnd, QPainter& painter, const QRect& bar);
// The frame overlay of a window laid out and repainted again, made for a
// window that shows a menu bar and has none yet.
void UpdateFrame(HWND hwnd);

// ---- drops ----
// Prepares the widget of a new window made with WS_EX_ACCEPTFILES for file drops.
void HookAcceptFiles(HWND hwnd);

// ---- last error of common dialogs ----
void SetCommDlgError(DWORD error);

} // namespace vek::ui::detail

class QImage;
namespace vek::ui::detail {
// The header of a 32-bit top-down DIB of a size.
inline BITMAPINFO TopDown32(int width, int height) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    return bi;
}
// The picture of a bitmap (needs the drawing layer) or an icon, as ARGB32; a null image when unknown.
QImage ImageFromBitmap(HBITMAP bitmap);
QImage ImageFromIcon(HICON icon);
// Sends WM_DRAWITEM for an owner-drawn control to its parent, painting into
// the window (BeginPaint when paint is true, else GetDC).
void OwnerDraw(HWND control, UINT ctlType, UINT itemId, UINT action, UINT state, ULONG_PTR data, bool paint);
} // namespace vek::ui::detail
