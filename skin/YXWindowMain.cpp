// The skin window: construction and creation, the message table, painting
// through the back buffer, the picture and font caches, and the load steps.

#include "skin/YXWindowMain.h"

#include "skin/YXConEdit.h"
#include "skin/YXManAlign.h"
#include "skin/YXManTimer.h"
#include "skin/YXSubBitmap.h"
#include "skin/YXSubFont.h"
#include "skin/YXSubTooltipWindow.h"

#include "app/RegisteredMessages.h"
#include "app/SkinKeywords.h"
#include "common/ArchiveReader.h"
#include "common/ShellHelpers.h"
#include "common/YXmp.h"
#include "platform/core/Geometry.h"
#include "platform/gdi/Cursors.h"
#include "platform/gdi/LayeredWindows.h"
#include "platform/gdi/BitmapWindows.h"
#include "platform/user/WindowPicture.h"
#include "platform/text/TextConv.h"

#include <algorithm>

#ifndef NFR_UNICODE
#define NFR_UNICODE 2
#endif

namespace {

int g_liveWindows = 0;
YXSubTooltipWindow* g_tooltip = nullptr;

constexpr const wchar_t* kWindowClass = L"YXWINDOW";

// Shared by all skin windows: "EnableDblClk" adds CS_DBLCLKS to it.
CWndClassInfo& WindowClass() {
    static CWndClassInfo info = {{sizeof(WNDCLASSEXW), 0, CWindowImplBase::StartWindowProc, 0, 0, nullptr, nullptr,
                                  nullptr, nullptr, nullptr, kWindowClass, nullptr}};
    return info;
}

} // namespace

int YXLiveWindowCount() {
    return g_liveWindows;
}

YXSubTooltipWindow* YXSharedTooltipWindow() {
    return g_tooltip;
}

WNDPROC& YXWindowMain::SuperProc() {
    static WNDPROC proc = DefWindowProcW;
    return proc;
}

YXWindowMain::YXWindowMain(YXWindowMain* containing)
    : YXConBase(containing), containing_(containing), backBuffer_(std::make_unique<YXSubBitmap>()),
      timers_(std::make_unique<YXManTimer>()) {
    windowMarker = 1;
    backBuffer_->Create(1, 1);
    if (!containing) RegisterScriptNatives();
    if (g_liveWindows == 0) {
        if (!g_tooltip) g_tooltip = new YXSubTooltipWindow();
        g_tooltip->CreateTooltipWindow();
    }
    ++g_liveWindows;
    countedLive_ = true;
}

namespace {
// The live count drops once per window, at WM_DESTROY or, for a window whose
// native window never existed or outlived it, when the object goes.
void DropLiveCount(bool& counted) {
    if (!counted) return;
    counted = false;
    if (g_liveWindows == 1 && g_tooltip) {
        if (g_tooltip->window && ::IsWindow(g_tooltip->window)) ::SendMessageW(g_tooltip->window, WM_CLOSE, 0, 0);
        delete g_tooltip;
        g_tooltip = nullptr;
    }
    if (g_liveWindows > 0) --g_liveWindows;
}
} // namespace

YXWindowMain::~YXWindowMain() {
    UnloadSkin();
    CloseSkinSource();
    if (timers_) timers_->StopAll();
    if (m_hWnd && ::IsWindow(m_hWnd)) {
        HWND h = m_hWnd;
        ::DestroyWindow(h);
    }
    timers_.reset();
    backBuffer_.reset();
    if (ownsScript_) DestroyScriptHost();
    DropLiveCount(countedLive_);
}

void YXWindowMain::Destroy() {
    if (m_hWnd && ::IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
}

bool YXWindowMain::Create(HWND owner, const RECT& r, DWORD style, DWORD exStyle) {
    if (m_hWnd) return false;
    CWndClassInfo& info = WindowClass();
    if (!info.registered) info.wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    if (!info.Register(&m_pfnSuperWindowProc)) return false;
    ownerWindow = owner;
    if (owner) SetWindowLongW(owner, GWL_STYLE, GetWindowLongW(owner, GWL_STYLE) | WS_CLIPCHILDREN);
    CreateOfClass(kWindowClass, owner, r, kWindowClass, style | 0x06030000, exStyle, 0, nullptr);
    if (!m_hWnd) return false;
    timers_->SetWindow(m_hWnd);
    return true;
}

void YXWindowMain::OnFinalMessage(HWND) {}

YXWindowMain* YXWindowMain::TopWindow() {
    YXWindowMain* w = this;
    while (w->childWindow_ && w->containing_) w = w->containing_;
    return w;
}

const YXWindowMain* YXWindowMain::TopWindow() const {
    const YXWindowMain* w = this;
    while (w->childWindow_ && w->containing_) w = w->containing_;
    return w;
}

std::wstring YXWindowMain::GetLoadErrorText() const {
    return GetLoadErrorCodeText(loadError) + L" " + loadErrorDetail;
}

// ---- the message table ----

bool YXWindowMain::IsOwnControl(const void* control) const {
    if (!control) return false;
    for (YXConBase* c : controls_)
        if (c == control) return true;
    for (YXConBase* c : regionControls_)
        if (c == control) return true;
    return false;
}

LRESULT YXWindowMain::PassToOwner(UINT msg, WPARAM wParam, LPARAM lParam) {
    return ownerWindow ? ::SendMessageW(ownerWindow, msg, wParam, lParam) : 0;
}

BOOL YXWindowMain::ProcessWindowMessage(HWND, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result, DWORD) {
    result = 0;
    bool handled = true;
    switch (msg) {
    case WM_MOVE:
        OnMove();
        return TRUE;
    case WM_SIZE:
        result = OnSizeMessage(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));
        return TRUE;
    case WM_PAINT:
        OnPaint();
        return TRUE;
    case WM_MOUSEMOVE:
    case WM_NCMOUSEMOVE:
        result = OnMouseMoveMessage(msg, wParam, lParam, handled);
        return handled ? TRUE : FALSE;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        result = OnButtonDownMessage(msg, wParam, lParam, handled);
        return handled ? TRUE : FALSE;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
        result = OnButtonUpMessage(msg, wParam, lParam, handled);
        return handled ? TRUE : FALSE;
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK:
    case WM_NCLBUTTONDBLCLK:
        result = OnButtonDblClk(msg, wParam, lParam, handled);
        return handled ? TRUE : FALSE;
    case WM_MOUSEWHEEL:
        result = OnMouseWheelMessage(wParam, lParam, handled);
        return handled ? TRUE : FALSE;
    case WM_MOUSELEAVE:
        if (inputEnabled) OnMouseLeaveMessage();
        return TRUE;
    case WM_CTLCOLOREDIT:
        result = reinterpret_cast<LRESULT>(ColorEditControl(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam)));
        return TRUE;
    case WM_DESTROY:
        DropLiveCount(countedLive_);
        return FALSE; // default processing goes on
    case WM_KILLFOCUS:
        if (!childWindow_) NotifyOwner(4, 0);
        return FALSE;
    case WM_CLOSE:
        if (popupWindow)
            ::PostMessageW(ownerWindow, WM_CLOSE, 0, 0);
        else if (!childWindow_)
            result = PassToOwner(msg, wParam, lParam);
        return TRUE;
    case WM_SETCURSOR:
        if (LOWORD(lParam) == HTCLIENT && OnSetCursor()) {
            result = TRUE;
            return TRUE;
        }
        return FALSE;
    case WM_GETMINMAXINFO:
        OnGetMinMaxInfo(reinterpret_cast<MINMAXINFO*>(lParam));
        return TRUE;
    case WM_NOTIFYFORMAT:
        result = NFR_UNICODE;
        return TRUE;
    case WM_NCHITTEST:
        if (hitTestMode == 0) return FALSE;
        result = OnNcHitTest(lParam);
        return TRUE;
    case WM_GETDLGCODE:
        result = actAsControl ? 0x2010 : 0x6;
        return TRUE;
    case WM_NCLBUTTONDOWN:
    case WM_NCRBUTTONDOWN: {
        bool handled = false;
        result = OnNcButtonDown(msg, wParam, lParam, handled);
        return handled ? TRUE : FALSE;
    }
    case WM_KEYDOWN:
    case WM_KEYUP:
        result = OnKeyMessage(msg, wParam, lParam);
        return TRUE;
    case WM_COMMAND:
        ::PostMessageW(ownerWindow, msg, wParam, lParam);
        return TRUE;
    case WM_TIMER:
        if (const STimer* t = timers_ ? timers_->Find(wParam) : nullptr) {
            YXConBase* control = t->control;
            const int key = t->key;
            control->OnTimer(key);
        }
        return TRUE;
    case WM_CONTEXTMENU:
        PassToOwner(msg, wParam, lParam);
        return TRUE;
    default:
        break;
    }
    if (msg >= WM_CHAR && msg <= WM_UNICHAR) {
        PassToOwner(msg, wParam, lParam);
        return TRUE;
    }
    if (msg == WM_YXSKINCONTROL_NOTIFY) {
        result = OnControlNotify(reinterpret_cast<const SYxNotifyRecord*>(wParam));
        return TRUE;
    }
    if (msg == WM_YXSKINCONTROL_INVALIDCONTROL || msg == WM_YXSKINCONTROL_INVALIDCONTROL_POST) {
        // The posted form may arrive after its control went: only a control
        // this window still holds is painted.
        auto* control = reinterpret_cast<YXConBase*>(wParam);
        if (IsOwnControl(control)) {
            MarkDirty(control);
            PresentBuffer(nullptr, nullptr);
        }
        return TRUE;
    }
    if (msg == WM_YXSKINCONTROL_REFRESHCONTROL) {
        auto* control = reinterpret_cast<YXConBase*>(wParam);
        // A control named by a message that is not one of this window's now is left alone.
        if (!control || IsOwnControl(control)) OnRefreshControl(control);
        return TRUE;
    }
    return FALSE;
}

// ---- painting ----

YXSubBitmap* YXWindowMain::BackBuffer() {
    YXSubBitmap* buffer = backBuffer_.get();
    if (bufferBehind_ && buffer && buffer->HasSurface()) {
        dirtyOn_ = false;
        RenderToBuffer(nullptr);
        buffer->SetClipRect(nullptr);
        bufferBehind_ = false;
    }
    return buffer;
}

void YXWindowMain::MarkDirty(const YXConBase* control) {
    if (!control) {
        dirty_ = RECT{};
        dirtyOn_ = false;
        return;
    }
    if (IsRectEmpty(&control->rect)) return;
    dirty_ = control->rect;
    dirtyOn_ = true;
}

// What a window over this one hides (the video window over the player's
// skin) is not drawn: nothing of it shows, and the pages of the buffer under
// it are then never touched. When that window moves or goes, the window layer
// asks for what it uncovers to be painted (WM_PAINT), which draws it then.
void YXWindowMain::RenderToBuffer(const RECT* area) {
    YXSubBitmap* buffer = backBuffer_.get();
    if (!buffer || !buffer->HasSurface()) return;
    const RECT* clip = area ? area : dirtyOn_ ? &dirty_ : nullptr;
    const RECT whole{0, 0, buffer->width, buffer->height};
    RECT wanted = clip ? *clip : whole, hidden = HiddenPart();
    // what was drawn under it before (while it was elsewhere or not there) goes
    if (!EqualRect(&hidden, &released_)) {
        if (!IsRectEmpty(&hidden)) buffer->ReleaseArea(hidden);
        released_ = hidden;
    }
    if (!IntersectRect(&hidden, &hidden, &wanted)) {
        RenderClipped(clip);
        return;
    }
    // the bands around the hidden part
    RECT bands[4];
    const int count = vek::RectMinusBands(wanted, hidden, bands);
    for (int i = 0; i < count; ++i)
        RenderClipped(&bands[i]);
}

RECT YXWindowMain::HiddenPart() const {
    RECT best{};
    if (!m_hWnd || !::IsWindowVisible(m_hWnd)) return best;
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    long bestArea = 0;
    auto consider = [&](HWND over) {
        if (!::IsWindowVisible(over)) return;
        // a window that lets what is under it show through hides nothing
        if (::GetWindowLongW(over, GWL_EXSTYLE) & (WS_EX_TRANSPARENT | WS_EX_LAYERED)) return;
        RECT r{};
        ::GetWindowRect(over, &r);
        ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
        if (!IntersectRect(&r, &r, &client)) return;
        const long area = static_cast<long>(r.right - r.left) * (r.bottom - r.top);
        if (area > bestArea) {
            bestArea = area;
            best = r;
        }
    };
    const auto style = static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_STYLE));
    if (style & WS_CLIPCHILDREN)
        for (HWND c = ::GetWindow(m_hWnd, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT))
            consider(c);
    if ((style & WS_CHILD) && (style & WS_CLIPSIBLINGS))
        for (HWND s = ::GetWindow(m_hWnd, GW_HWNDPREV); s; s = ::GetWindow(s, GW_HWNDPREV))
            consider(s);
    // splitting the drawing around a small window is not worth it
    if (bestArea < 256L * 256L) return RECT{};
    return best;
}

void YXWindowMain::RenderClipped(const RECT* part) {
    YXSubBitmap* buffer = backBuffer_.get();
    buffer->SetClipRect(part);
    const RECT whole{0, 0, buffer->width, buffer->height};
    switch (bkgndKind) {
    case 0:
        if (bkgndImage)
            DrawBitmapTiled(buffer, whole, bkgndImage, 0, 0, bkgndImage->width, bkgndImage->height, POINT{0, 0}, 1.0);
        break;
    case 1:
        // Stretched and framed backgrounds are painted too, so that nothing of a
        // previous frame shows through.
        if (bkgndImage) DrawBitmapStretched(buffer, whole, bkgndImage, 0, bkgndImage->width, bkgndImage->height, 1.0);
        break;
    case 2:
        if (bkgndImage)
            DrawBitmapNineGrid(buffer, whole, bkgndImage, 0, 0, bkgndImage->width, bkgndImage->height, 2, 1.0);
        break;
    case 4:
        if (bkgndImage) DrawBitmapAt(buffer, 0, 0, bkgndImage, 0, 0, 0, 0, 1.0);
        break;
    default:
        buffer->FillClipColorRef(bkgndColor);
        break;
    }
    const RECT* clip = buffer->clipOn ? &buffer->clip : nullptr;
    for (YXConBase* c : controls_) {
        if (clip) {
            RECT meet;
            if (!IntersectRect(&meet, &c->rect, clip)) continue;
        }
        c->Paint();
    }
}

void YXWindowMain::PresentBuffer(HDC dc, const RECT* area) {
    YXSubBitmap* buffer = backBuffer_.get();
    if (!buffer || !buffer->HasSurface()) return;
    const bool window = m_hWnd && ::IsWindow(m_hWnd);
    // A window out of view is not drawn, nor is its buffer: it gets its whole
    // client area to paint when it comes into view, and the buffer is drawn
    // whole then (while a skin is built its windows would be drawn many times
    // before they are shown, and some are never shown).
    // The same holds for a window come into view with its buffer behind while
    // its whole client area still waits for the first paint: nothing of it is
    // on the screen before that paint, which draws it whole (a window being
    // made is shown, laid out and sized again before its first paint).
    if (window && !dc && (!::IsWindowVisible(m_hWnd) || (bufferBehind_ && WholePaintPending()))) {
        bufferBehind_ = true;
        buffer->SetClipRect(nullptr);
        dirty_ = RECT{};
        dirtyOn_ = false;
        return;
    }
    if (bufferBehind_) {
        area = nullptr;
        dirtyOn_ = false;
        bufferBehind_ = false;
    }
    RenderToBuffer(area);
    RECT copy = area ? *area : dirtyOn_ ? dirty_ : RECT{0, 0, buffer->width, buffer->height};
    if (!dc && ShowBuffer()) {
        vek::user::SurfaceChanged(m_hWnd, &copy);
    } else if (window) {
        HDC target = dc ? dc : ::GetDC(m_hWnd);
        if (target) {
            PaintBitmapToDC(target, copy.left, copy.top, buffer, copy.left, copy.top, copy.right - copy.left,
                            copy.bottom - copy.top);
            if (!dc) ::ReleaseDC(m_hWnd, target);
        }
    }
    buffer->SetClipRect(nullptr);
    dirty_ = RECT{};
    dirtyOn_ = false;
}

bool YXWindowMain::WholePaintPending() const {
    RECT client{}, update{};
    if (!::GetClientRect(m_hWnd, &client) || IsRectEmpty(&client)) return false;
    if (!::GetUpdateRect(m_hWnd, &update, FALSE)) return false;
    return update.left <= client.left && update.top <= client.top && update.right >= client.right &&
           update.bottom >= client.bottom;
}

bool YXWindowMain::ShowBuffer() {
    // The back buffer always holds the whole picture: the window shows it
    // rather than a copy of it (again after something drew into the window).
    if (!m_hWnd || !backBuffer_ || !backBuffer_->HasSurface()) return false;
    return vek::gdi::WindowShowsBitmap(m_hWnd, backBuffer_->surface) ||
           vek::gdi::ShowBitmapInWindow(m_hWnd, backBuffer_->surface);
}

void YXWindowMain::OnPaint() {
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(m_hWnd, &ps);
    if (dc && backBuffer_ && backBuffer_->HasSurface()) {
        const bool whole = bufferBehind_ || IsRectEmpty(&ps.rcPaint) != FALSE;
        RenderToBuffer(whole ? nullptr : &ps.rcPaint);
        bufferBehind_ = false;
        if (ShowBuffer())
            vek::user::SurfaceChanged(m_hWnd, whole ? nullptr : &ps.rcPaint);
        else
            PaintBitmapToDC(dc, 0, 0, backBuffer_.get(), 0, 0, -1, -1);
        backBuffer_->SetClipRect(nullptr);
        dirtyOn_ = false;
    }
    EndPaint(m_hWnd, &ps);
}

void YXWindowMain::LayoutControls(int repaint) {
    RECT client{};
    if (m_hWnd) ::GetClientRect(m_hWnd, &client);
    const int w = client.right - client.left, h = client.bottom - client.top;
    for (YXManAlign* root : {layout_.get(), regionLayout_.get()}) {
        if (!root) continue;
        const int saved = root->redraw;
        root->redraw = repaint;
        root->Layout(w, h);
        root->redraw = saved;
    }
}

LRESULT YXWindowMain::OnSizeMessage(UINT type, int width, int height) {
    UpdateHover(nullptr);
    if (width > 0 && (width != backBuffer_->width || height != backBuffer_->height)) {
        backBuffer_->Create(width, height);
        released_ = RECT{};
    }
    if (!regionControls_.empty()) UpdateRegionFromControls(static_cast<int>(type), width, height);
    if (type == SIZE_RESTORED || type == SIZE_MAXIMIZED) LayoutControls(0);
    if (moveParent && ownerWindow) {
        RECT screen{};
        ::GetWindowRect(m_hWnd, &screen);
        ::MoveWindow(ownerWindow, screen.left, screen.top, screen.right - screen.left, screen.bottom - screen.top, FALSE);
    }
    dirtyOn_ = false;
    // A window out of view gets its whole client area to paint when it comes
    // into view; drawing it now would be lost work (while a skin is built its
    // windows are sized many times before they are shown).
    if (m_hWnd && !::IsWindowVisible(m_hWnd)) {
        bufferBehind_ = true;
        dirty_ = RECT{};
        return 0;
    }
    PresentBuffer(nullptr, nullptr);
    return 0;
}

void YXWindowMain::OnMove() {
    if (moveParent && ownerWindow) {
        RECT screen{};
        ::GetWindowRect(m_hWnd, &screen);
        ::MoveWindow(ownerWindow, screen.left, screen.top, screen.right - screen.left, screen.bottom - screen.top, FALSE);
    }
    for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) (*it)->OnHostMoved();
}

void YXWindowMain::ResetSkin() {
    // The whole window is drawn below, over a background colour that covers
    // the buffer: the controls are brought up to date and laid out without
    // drawing themselves first, as that drawing would be painted over (or,
    // out of view, drawn again whole before it is seen).
    paintHeld_ = BackgroundCoversBuffer();
    for (YXConBase* c : controls_) c->Update();
    LayoutControls(1);
    paintHeld_ = false;
    dirtyOn_ = false;
    PresentBuffer(nullptr, nullptr);
}

bool YXWindowMain::BackgroundCoversBuffer() const {
    // The kinds RenderToBuffer fills with the opaque background colour.
    return bkgndKind != 0 && bkgndKind != 1 && bkgndKind != 2 && bkgndKind != 4;
}

void YXWindowMain::RefreshControl(YXConBase* control) {
    if (!control || IsRectEmpty(&control->rect)) return;
    control->Update();
    RECT r = control->rect;
    PresentBuffer(nullptr, &r);
}

void YXWindowMain::OnRefreshControl(YXConBase* control) {
    LayoutControls(0);
    if (!control) {
        dirtyOn_ = false;
        PresentBuffer(nullptr, nullptr);
    } else if (control->visible) {
        RefreshControl(control);
    } else {
        dirtyOn_ = false;
        PresentBuffer(nullptr, nullptr);
    }
}

// ---- controls by id ----

YXConBase* YXWindowMain::GetControl(int controlId) const {
    auto it = byId_.find(controlId);
    if (it != byId_.end()) return it->second;
    for (YXConBase* c : controls_) {
        if (!c->windowMarker) continue;
        const auto* child = static_cast<const YXWindowMain*>(c);
        auto found = child->byId_.find(controlId);
        if (found != child->byId_.end()) return found->second;
    }
    return nullptr;
}

YXConBase* YXWindowMain::FindControlFromTop(int controlId) const {
    return TopWindow()->GetControl(controlId);
}

YXWindowMain* YXWindowMain::GetChildWindow(int controlId) const {
    YXConBase* c = GetControl(controlId);
    return c && c->windowMarker ? static_cast<YXWindowMain*>(c) : nullptr;
}

YXConBase* YXWindowMain::GetFocusedControl() const {
    HWND focus = GetFocus();
    if (m_hWnd && (focus == m_hWnd || (!childWindow_ && focus && focus == ::GetParent(m_hWnd)))) return focus_;
    for (YXConBase* c : controls_) {
        if (!c->windowMarker) continue;
        if (YXConBase* f = static_cast<const YXWindowMain*>(c)->GetFocusedControl()) return f;
    }
    return nullptr;
}

LRESULT YXWindowMain::NotifyOwner(int code, LPARAM parameter) {
    YXWindowMain* top = TopWindow();
    if (!top->ownerWindow) return 0;
    return ::SendMessageW(top->ownerWindow, WM_YXSKIN_NOTIFY, static_cast<WPARAM>(code), parameter);
}

HBRUSH YXWindowMain::ColorEditControl(HDC dc, HWND edit) {
    HBRUSH brush = nullptr;
    for (YXConBase* c : controls_) {
        auto* e = dynamic_cast<YXConEdit*>(c);
        if (!e || e->editWindow != edit) continue;
        ::SetTextColor(dc, e->textColor);
        if (e->bkgndColor != 0xFF00FF) ::SetBkColor(dc, e->bkgndColor);
        brush = e->bkgndBrush;
    }
    return brush;
}

void YXWindowMain::RegisterControlFactory(const std::wstring& element, YXControlFactory factory) {
    factories_[element] = std::move(factory);
}

// ---- fonts, pictures and cursors ----

YXSubFont* YXWindowMain::GetFont(const std::wstring& name) const {
    auto it = fonts_.find(name);
    // Each window keeps its own fonts, as it keeps its own cursors: a nested
    // skin window defines the fonts its controls name.
    return it != fonts_.end() ? it->second.get() : nullptr;
}

bool YXWindowMain::AddFont(const std::wstring& name, std::unique_ptr<YXSubFont> font) {
    if (fonts_.count(name)) return false;
    fonts_[name] = std::move(font);
    return true;
}

YXSubBitmap* YXWindowMain::LoadImage(const std::wstring& name) {
    if (childWindow_ && containing_) return TopWindow()->LoadImage(name);
    const std::wstring lower = SkinLowerName(name);
    auto it = images_.find(lower);
    if (it != images_.end()) return it->second.get();
    std::unique_ptr<YXSubBitmap> picture = ReadImage(lower);
    if (!picture || !picture->HasSurface()) return nullptr;
    YXSubBitmap* raw = picture.get();
    images_[lower] = std::move(picture);
    return raw;
}

HCURSOR YXWindowMain::FindCursor(const std::wstring& name) const {
    auto it = cursors_.find(name);
    return it == cursors_.end() ? nullptr : it->second;
}

void YXWindowMain::ForgetControl(YXConBase* control) {
    if (captured_ == control) {
        captured_ = nullptr;
        capturing_ = 0;
    }
    if (hovered_ == control) {
        hovered_ = nullptr;
        hovering_ = 0;
    }
    if (lastUnderMouse_ == control) lastUnderMouse_ = nullptr;
    if (mouseOverUnderMouse_ == control) mouseOverUnderMouse_ = nullptr;
    if (focus_ == control) focus_ = nullptr;
}

void YXWindowMain::ClearMouseState() {
    if (capturing_ && m_hWnd && GetCapture() == m_hWnd) ReleaseCapture();
    capturing_ = 0;
    captured_ = nullptr;
    captureButton_ = 0;
    hovering_ = 0;
    hovered_ = nullptr;
    lastUnderMouse_ = nullptr;
    mouseOverUnderMouse_ = nullptr;
    focus_ = nullptr;
    lastMouse_ = POINT{-1, -1};
    tooltipPending_ = 0;
}

void YXWindowMain::UnloadSkin() {
    // The mouse and focus state names controls of this skin: none of them may
    // be used once they are gone.
    ClearMouseState();
    if (g_tooltip) g_tooltip->control = nullptr;
    for (YXConBase* c : controls_) {
        c->Destroy();
        delete c;
    }
    controls_.clear();
    for (YXConBase* c : regionControls_) delete c;
    regionControls_.clear();
    mouseOverControls_.clear();
    byId_.clear();
    customListNode_ = nullptr;
    document_.reset();
    bkgndImage = nullptr;
    bkgndKind = 3;
    bkgndColor = 0;
    layout_.reset();
    regionLayout_.reset();
    if (timers_) timers_->StopAll();
    if (ownsScript_) ResetScriptHost();
    if (appliedRegion_) ApplyWindowRegion(nullptr);
    fonts_.clear();
    for (auto& [name, cursor] : cursors_) DestroyCursor(cursor);
    cursors_.clear();
    images_.clear();
    lockImages_.clear();
    themes_.clear();
    themeIndex_ = -1;
    theme_ = SColorTheme{};
    // Refresh requests still queued name controls that are gone.
    if (m_hWnd) {
        MSG m;
        while (PeekMessageW(&m, m_hWnd, WM_YXSKINCONTROL_REFRESHCONTROL, WM_YXSKINCONTROL_REFRESHCONTROL, PM_REMOVE)) {
        }
    }
}

bool YXWindowMain::LoadSkin(const std::wstring& fileName) {
    UnloadSkin();
    if (sourcePath_.empty()) {
        SetLoadError(kSkinErrSkinPath);
        return false;
    }
    document_ = std::make_unique<Yul::YXmp>();
    document_->defaultCodePage = GetACP();
    size_t size = 0;
    std::unique_ptr<BYTE[]> data = ReadSkinFile(fileName, &size);
    if (!data) {
        SetLoadError(kSkinErrSkinPath, L"%s/%s", {sourcePath_, fileName});
        document_.reset();
        return false;
    }
    if (!document_->LoadBuffer(data.get(), static_cast<int>(size))) {
        SetLoadError(kSkinErrReadXml, L"Line:%d Col:%d Desc:%s",
                     {document_->line, document_->column, document_->GetErrorText()});
        UnloadSkin();
        return false;
    }
    return true;
}

bool YXWindowMain::BuildSkin(int colorThemeIndex) {
    using namespace SkinKw;
    if (!document_ || !document_->root) return false;
    Yul::YXmpData* root = document_->root.get();
    if (root->GetName() != Catalogue::kYXSkin) {
        SetLoadError(kSkinErrRootTag);
        return false;
    }
    Yul::YXmpData* window = root->FindChild(Window::kSkinWindow);
    if (!window) {
        SetLoadError(kSkinErrNoSkinWindow, L"%s", {Window::kSkinWindow});
        return false;
    }
    HRGN region = nullptr;
    if (Yul::YXmpData* regionElement = window->FindChild(Region::kSetWindowRgn)) {
        int code = 0;
        std::wstring detail;
        if (!CreateRegionFromElement(regionElement, &region, &code, &detail, this)) {
            loadError = code;
            loadErrorDetail = detail;
            if (region) DeleteObject(region);
            return false;
        }
    }
    if (!LoadSkinWindowElement(window, colorThemeIndex)) {
        if (region) DeleteObject(region);
        UnloadSkin();
        return false;
    }
    ApplyWindowRegion(region);
    if (ScriptDefines(L"main")) CallScript(L"main();");
    if (m_hWnd && ::IsWindow(m_hWnd)) {
        LayoutControls(0);
        dirtyOn_ = false;
        PresentBuffer(nullptr, nullptr);
    }
    return true;
}

bool YXWindowMain::LoadChildSkin(Yul::YXmpData* element, const std::wstring& sourcePath) {
    UnloadSkin();
    if (!childWindow_) SetSkinSource(sourcePath);
    if (!LoadSkinWindowElement(element, -1)) {
        UnloadSkin();
        return false;
    }
    if (ScriptDefines(L"main")) CallScript(L"main();");
    if (m_hWnd && ::IsWindow(m_hWnd)) {
        LayoutControls(0);
        dirtyOn_ = false;
        PresentBuffer(nullptr, nullptr);
    }
    return true;
}

void YXWindowMain::ApplyTooltipStyle() {
    using namespace SkinKw::Tooltip;
    if (!g_tooltip) return;
    Yul::YXmpData* element = document_ && document_->root ? document_->root->FindChild(kTooltipWindow) : nullptr;
    if (!element) {
        g_tooltip->ResetStyle();
        return;
    }
    std::wstring v;
    COLORREF text = 0, back = 0x00C8FFFF, border = 0;
    if (element->GetAttribute(kColor, v)) text = ParseSkinColor(v);
    if (element->GetAttribute(kBkgndColor, v)) back = ParseSkinColor(v);
    if (element->GetAttribute(kBorderColor, v)) border = ParseSkinColor(v);
    int size = 9;
    if (element->GetAttribute(kSize, v)) size = SkinAtoi(v);
    int style = 0;
    if (element->GetAttribute(kBold, v) && SkinFlagValue(v)) style |= 1;
    if (element->GetAttribute(kItalic, v) && SkinFlagValue(v)) style |= 2;
    if (element->GetAttribute(kUnderline, v) && SkinFlagValue(v)) style |= 4;
    if (element->GetAttribute(kStrikeout, v) && SkinFlagValue(v)) style |= 8;
    std::wstring face = Yul::GetDefaultUiFontFace();
    if (element->GetAttribute(kFaceName, v)) face = IsScriptValue(v) ? EvaluateValue(v) : v;
    auto font = std::make_unique<YXSubFont>();
    font->SetFont(face, size, style, false);
    font->made = 1;
    g_tooltip->SetStyle(text, back, border, std::move(font));
}
