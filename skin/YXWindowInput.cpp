// Mouse, keyboard, cursor and non-client input of a skin window, and the
// notifications its controls send.

#include "skin/YXWindowMain.h"

#include "skin/YXConEdit.h"
#include "skin/YXSubTooltipWindow.h"

#include "app/RegisteredMessages.h"
#include "platform/core/Geometry.h"
#include "platform/core/Time.h"

#include <algorithm>

namespace {

// Turns a skin window's mouse, keyboard, cursor and hit-test messages into calls on its controls,
// and hands much of what no control takes to PassToOwner. A press may start a capture, during
// which moves go to captured_, and EndCapture delivers the release to it. UpdateHover tells a
// control that the mouse has gone, using hovered_, which the move handler sets when a control asks
// for tracking. A press or release can remove controls, so IsOwnControl is asked before a control
// that took one is used again. OnControlNotify works the other way, from controls to a window or
// the script.
POINT ClientPoint(LPARAM lParam) {
    return POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
}

// Button codes for the controls' OnButtonDown and OnButtonUp: 1 left, 2 right, 3 anything else.
// Code 4, a double-click, does not come from here but is passed directly by OnButtonDblClk.
int ButtonOf(UINT msg) {
    switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
        return 1;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
        return 2;
    default:
        return 3;
    }
}

bool Contains(const RECT& r, int x, int y) {
    return x >= r.left && y >= r.top && x < r.right && y < r.bottom;
}

} // namespace

// Searches from the end of controls_, so a later control wins where two overlap. Mouse-over
// controls are left out, and OnMouseMoveMessage asks MouseOverControlFromPoint for them only when
// this finds nothing.
YXConBase* YXWindowMain::ControlFromPoint(int x, int y) const {
    for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
        YXConBase* c = *it;
        if (std::find(mouseOverControls_.begin(), mouseOverControls_.end(), c) != mouseOverControls_.end()) continue;
        if (Contains(c->rect, x, y) && c->HitTest(x - c->rect.left, y - c->rect.top)) return c;
    }
    return nullptr;
}

YXConBase* YXWindowMain::MouseOverControlFromPoint(int x, int y) const {
    for (auto it = mouseOverControls_.rbegin(); it != mouseOverControls_.rend(); ++it)
        if (Contains((*it)->rect, x, y)) return *it;
    return nullptr;
}

// Picks the control that must hear OnMouseLeave now that the mouse is over the given control, or
// over none when it is null. It has to run before hovered_ gets its new value. The result is that
// of OnMouseLeave, or 0 when nobody was told.
int YXWindowMain::UpdateHover(YXConBase* control) {
    if (!hovering_ || control == hovered_) return 0;
    YXConBase* told = nullptr;
    const bool hoveredIsMouseOver =
        hovered_ && std::find(mouseOverControls_.begin(), mouseOverControls_.end(), hovered_) != mouseOverControls_.end();
    if (control) {
        if (hoveredIsMouseOver) {
            // A mouse-over control stays hovered while the mouse is on something within its layout
            // or overlapping it, so moving onto a button inside a panel does not end the panel's
            // hover.
            RECT meet;
            const bool below = hovered_->HasLayoutDescendant(control);
            const bool overlap = IntersectRect(&meet, &hovered_->rect, &control->rect) != FALSE;
            if (!below && !overlap) told = hovered_;
        } else {
            told = hovered_;
        }
    } else if (!mouseOverUnderMouse_) {
        told = hovered_;
    } else {
        told = mouseOverUnderMouse_;
        if (hovered_ && hovered_ != told && !told->HasLayoutDescendant(hovered_)) hovered_->OnMouseLeave();
    }
    if (!told) return 0;
    const int result = told->OnMouseLeave();
    RefreshControl(told);
    if (result) {
        hovered_ = nullptr;
        hovering_ = 0;
    }
    return result;
}

void YXWindowMain::BeginCapture(int button, YXConBase* control) {
    // A capture held by another control is given up first, without a release call to that control.
    // The button is stored below because EndCapture reports it and ignores its own argument, which
    // is how a double-click capture ends with code 4.
    if (capturing_ && captured_ != control) {
        ReleaseCapture();
        capturing_ = 0;
        captured_ = nullptr;
    }
    ::SetCapture(m_hWnd);
    capturing_ = 1;
    captured_ = control;
    captureButton_ = button;
}

int YXWindowMain::EndCapture(int) {
    if (!capturing_) return 0;
    int result = 0;
    if (YXConBase* c = captured_) {
        POINT p{};
        GetCursorPos(&p);
        ::ScreenToClient(m_hWnd, &p);
        int out = 0;
        // The release goes to the capturing control wherever the pointer is, so the local position
        // can be negative: pointer 5 and left edge 20 give -15. The fourth argument is 1 here and
        // 0 for a release without capture.
        result = c->OnButtonUp(captureButton_, p.x - c->rect.left, p.y - c->rect.top, 1, &out);
        if (result && IsOwnControl(c)) {
            MarkDirty(c);
            PresentBuffer(nullptr, nullptr);
        }
    }
    capturing_ = 0;
    captured_ = nullptr;
    ReleaseCapture();
    lastMouse_ = POINT{-1, -1};
    return result;
}

LRESULT YXWindowMain::OnMouseMoveMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) {
    handled = true;
    if (!inputEnabled) return 0;
    POINT p = ClientPoint(lParam);
    if (msg == WM_NCMOUSEMOVE) ::ScreenToClient(m_hWnd, &p);
    // TrackMouseEvent reports a leave once, so it is armed again on the first move after
    // OnMouseLeaveMessage has cleared the flag.
    if (!leaveArmed_) {
        TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_HOVER | TME_LEAVE, m_hWnd, 1};
        TrackMouseEvent(&track);
        leaveArmed_ = 1;
    }
    // Windows also sends moves when the pointer has not moved. They are dropped unless the control
    // last under the mouse has a tooltip, which lets Show bring the tip back after the timer hid
    // it.
    if (p.x == lastMouse_.x && p.y == lastMouse_.y && !tooltipPending_) {
        handled = false;
        return 0;
    }
    lastMouse_ = p;
    YXConBase* target = nullptr;
    if (capturing_) {
        target = captured_;
    } else {
        target = ControlFromPoint(p.x, p.y);
        if (!target) {
            mouseOverUnderMouse_ = MouseOverControlFromPoint(p.x, p.y);
            target = mouseOverUnderMouse_;
        }
    }
    int repaint = UpdateHover(target);
    bool taken = false;
    YXSubTooltipWindow* tip = YXSharedTooltipWindow();
    if (target) {
        tooltipPending_ = target->tooltip.empty() ? 0 : 1;
        if (target != lastUnderMouse_) NotifyOwner(0, reinterpret_cast<LPARAM>(target));
        if (!capturing_ && !target->IsTooSmall() && tip) {
            RECT limit{};
            ::GetWindowRect(m_hWnd, &limit);
            // An empty tooltip goes to Show as well, which takes down the tip of the control left
            // behind.
            tip->Show(target->tooltip, target, target->tooltipPicture.get(), &limit);
        }
        int track = 0;
        if (target->OnMouseMove(p.x - target->rect.left, p.y - target->rect.top, capturing_, &track)) {
            MarkDirty(target);
            taken = true;
            repaint = 1;
        }
        if (track) {
            hovering_ = 1;
            hovered_ = target;
        }
    } else if (tip) {
        tip->Hide();
    }
    lastUnderMouse_ = target;
    if (repaint && target) RefreshControl(target);
    if (!taken && !repaint && !childWindow_) return PassToOwner(msg, wParam, lParam);
    return 0;
}

LRESULT YXWindowMain::OnButtonDownMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) {
    handled = true;
    if (!inputEnabled) return 0;
    const POINT p = ClientPoint(lParam);
    const int button = ButtonOf(msg);
    YXConBase* target = ControlFromPoint(p.x, p.y);
    if (clickToFocus) ::SetFocus(m_hWnd);
    if (YXSubTooltipWindow* tip = YXSharedTooltipWindow()) tip->Hide();
    if (target) {
        int capture = 0;
        if (target->OnButtonDown(button, p.x - target->rect.left, p.y - target->rect.top, &capture)) {
            // The handler may have unloaded the skin and its controls with it, so the pointer is
            // checked before capture, repaint or focus use it.
            if (!IsOwnControl(target)) return 0;
            if (capture) BeginCapture(button, target);
            MarkDirty(target);
            PresentBuffer(nullptr, nullptr);
            if (target->controlFlags & 1) focus_ = target;
            if (auto* edit = dynamic_cast<YXConEdit*>(focus_); edit && edit->editWindow) {
                ::PostMessageW(::GetParent(edit->editWindow), WM_SETFOCUS, 0, 0);
                focus_ = target;
            }
            return 0;
        }
    }
    // A left press that no control took drags the window: posted as a caption press, in screen
    // coordinates, it starts the system's own move loop.
    if (button == 1 && draggable) {
        POINT screen = p;
        ::ClientToScreen(m_hWnd, &screen);
        ::PostMessageW(m_hWnd, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(screen.x, screen.y));
    }
    if (!popupWindow) return PassToOwner(msg, wParam, lParam);
    return 0;
}

LRESULT YXWindowMain::OnNcButtonDown(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) {
    // A popup moves and sizes itself through its default procedure; any
    // other skin window leaves that to its owner.
    handled = !popupWindow;
    return handled ? PassToOwner(msg, wParam, lParam) : 0;
}

LRESULT YXWindowMain::OnButtonUpMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) {
    handled = true;
    if (!inputEnabled) return 0;
    const POINT p = ClientPoint(lParam);
    const int button = ButtonOf(msg);
    YXConBase* target = ControlFromPoint(p.x, p.y);
    UpdateHover(target);
    // The capturing control gets the release first. Only when it returns 0, or nothing was
    // captured, does the control under the pointer get it.
    const int captured = EndCapture(button);
    LRESULT result = 0;
    if (!captured) {
        // The capturing control may have gone with a skin its command unloaded.
        if (target && !IsOwnControl(target)) target = nullptr;
        if (!target) {
            result = PassToOwner(msg, wParam, lParam);
        } else {
            int out = 0;
            if (!target->OnButtonUp(button, p.x - target->rect.left, p.y - target->rect.top, 0, &out))
                result = PassToOwner(msg, wParam, lParam);
        }
    }
    if (target && IsOwnControl(target)) RefreshControl(target);
    return result;
}

LRESULT YXWindowMain::OnButtonDblClk(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) {
    handled = true;
    if (!inputEnabled) return 0;
    POINT p = ClientPoint(lParam);
    if (msg == WM_NCLBUTTONDBLCLK) ::ScreenToClient(m_hWnd, &p);
    YXConBase* target = ControlFromPoint(p.x, p.y);
    if (YXSubTooltipWindow* tip = YXSharedTooltipWindow()) tip->Hide();
    if (target) {
        int capture = 0;
        const int lx = p.x - target->rect.left, ly = p.y - target->rect.top;
        if (target->OnButtonDown(4, lx, ly, &capture)) {
            if (!IsOwnControl(target)) return 0;
            if (capture) BeginCapture(4, target);
            MarkDirty(target);
            PresentBuffer(nullptr, nullptr);
            if (target->controlFlags & 1) focus_ = target;
            return 0;
        }
        // A double-click the control did not take is replayed as an ordinary press, so that fast
        // clicking on a button counts both clicks. The point is packed in client coordinates,
        // since the press handler expects those even when the message was non-client.
        if (target->ncHitTest != HTCAPTION && target->HitTest(lx, ly)) {
            const UINT down = (msg == WM_LBUTTONDBLCLK || msg == WM_NCLBUTTONDBLCLK) ? WM_LBUTTONDOWN : WM_RBUTTONDOWN;
            return OnButtonDownMessage(down, wParam, MAKELPARAM(p.x, p.y), handled);
        }
    }
    if (!childWindow_) return PassToOwner(msg, wParam, lParam);
    return 0;
}

LRESULT YXWindowMain::OnMouseWheelMessage(WPARAM wParam, LPARAM lParam, bool& handled) {
    handled = true;
    if (!inputEnabled) return 0;
    POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    ::ScreenToClient(m_hWnd, &p);
    YXConBase* target = ControlFromPoint(p.x, p.y);
    if (YXSubTooltipWindow* tip = YXSharedTooltipWindow()) tip->Hide();
    // The wheel delta is signed: a high word of 65416 becomes -120 only through the cast to short.
    if (target && target->OnMouseWheel(LOWORD(wParam), static_cast<short>(HIWORD(wParam)), p.x - target->rect.left,
                                       p.y - target->rect.top))
        return 0;
    return PassToOwner(WM_MOUSEWHEEL, wParam, lParam);
}

void YXWindowMain::OnMouseLeaveMessage() {
    leaveArmed_ = 0;
    // UpdateHover needs the old hover fields to find whom to tell, so they are cleared after it,
    // whatever it returned.
    UpdateHover(nullptr);
    hovering_ = 0;
    hovered_ = nullptr;
    mouseOverUnderMouse_ = nullptr;
    lastMouse_ = POINT{-1, -1};
    if (!capturing_) {
        if (YXSubTooltipWindow* tip = YXSharedTooltipWindow()) tip->Hide();
        NotifyOwner(5, reinterpret_cast<LPARAM>(this));
    }
}

bool YXWindowMain::OnSetCursor() {
    if (cursors_.empty()) return false;
    POINT p{};
    GetCursorPos(&p);
    ::ScreenToClient(m_hWnd, &p);
    for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
        YXConBase* c = *it;
        if (!Contains(c->rect, p.x, p.y) || IsRectEmpty(&c->rect) || c->IsTooSmall()) continue;
        HCURSOR cursor = c->GetCursor(POINT{p.x - c->rect.left, p.y - c->rect.top});
        if (!cursor) return false;
        SetCursor(cursor);
        return true;
    }
    return false;
}

int YXWindowMain::ComputeHitTest(POINT p, bool* byControl) const {
    *byControl = false;
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    const int W = client.right, H = client.bottom;
    if (resizeBorder) {
        const int fx = GetSystemMetrics(SM_CXFRAME), fy = GetSystemMetrics(SM_CYFRAME);
        const int x = p.x, y = p.y;
        // Corners are tested before edges, and reach 16 pixels along each side but only the
        // frame's thickness inwards. With a frame of 4, (2, 10) and (10, 2) are top left, while
        // (2, 50) is the left edge.
        if ((x <= fx && y <= 16) || (x <= 16 && y <= fy)) return HTTOPLEFT;
        if (x >= W - fx && y <= 16) return HTTOPRIGHT;
        if (x >= W - 16 && y <= fy) return HTTOPRIGHT;
        if ((x >= W - fx && y >= H - 16) || (x >= W - 16 && y >= H - fy)) return HTBOTTOMRIGHT;
        if ((x <= fx && y >= H - 16) || (x <= 16 && y >= H - fy)) return HTBOTTOMLEFT;
        if (y <= fy) return HTTOP;
        if (y >= H - fy) return HTBOTTOM;
        if (x <= fx) return HTLEFT;
        if (x >= W - fx) return HTRIGHT;
    }
    for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
        YXConBase* c = *it;
        if (Contains(c->rect, p.x, p.y) && c->HitTest(p.x - c->rect.left, p.y - c->rect.top)) {
            *byControl = true;
            return c->ncHitTest >= 0 ? c->ncHitTest : HTCLIENT;
        }
    }
    return clientCaption ? HTCAPTION : HTCLIENT;
}

LRESULT YXWindowMain::OnNcHitTest(LPARAM lParam) {
    POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    ::ScreenToClient(m_hWnd, &p);
    bool byControl = false;
    int code = ComputeHitTest(p, &byControl);
    if (!byControl) {
        if (clientOnly) {
            code = HTCLIENT;
        } else if (!resizeBorder) {
            if (code == HTLEFT || code == HTRIGHT || (code >= HTTOPLEFT && code <= HTBOTTOMRIGHT && code != HTBOTTOM))
                code = HTCLIENT;
            else if (code == HTBOTTOM)
                code = HTCLIENT;
            else if (code == HTTOP)
                code = HTCAPTION;
        }
    }
    // Mode 2 leaves only two answers, even for a control's own code: HTTOP turns into HTCAPTION,
    // HTLEFT into HTCLIENT.
    if (hitTestMode == 2) {
        if (code == HTTOP) code = HTCAPTION;
        if (code != HTCAPTION) code = HTCLIENT;
    }
    return code;
}

LRESULT YXWindowMain::OnKeyMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (focus_ && IsOwnControl(focus_)) {
        const UINT repeat = LOWORD(lParam), flags = HIWORD(lParam);
        const int taken = msg == WM_KEYDOWN ? focus_->OnKeyDown(static_cast<UINT>(wParam), repeat, flags)
                                            : focus_->OnKeyUp(static_cast<UINT>(wParam), repeat, flags);
        if (taken) return 1;
    }
    PassToOwner(msg, wParam, lParam);
    return 0;
}

void YXWindowMain::OnGetMinMaxInfo(MINMAXINFO* info) const {
    if (!info) return;
    // A limit of -1 leaves the value Windows filled in. A maximum goes into both fields so that it
    // holds for maximizing and for dragging the border alike.
    if (maxTrackWidth != -1) {
        info->ptMaxSize.x = maxTrackWidth;
        info->ptMaxTrackSize.x = maxTrackWidth;
    }
    if (maxTrackHeight != -1) {
        info->ptMaxSize.y = maxTrackHeight;
        info->ptMaxTrackSize.y = maxTrackHeight;
    }
    if (minTrackWidth != -1) info->ptMinTrackSize.x = minTrackWidth;
    if (minTrackHeight != -1) info->ptMinTrackSize.y = minTrackHeight;
}

LRESULT YXWindowMain::OnControlNotify(const SYxNotifyRecord* record) {
    if (!record) return 0;
    // A child window forwards the record itself, so the pointer must stay valid until the receiver
    // is done, which SendMessageW ensures by waiting.
    if (childWindow_) {
        HWND target = containing_ ? containing_->m_hWnd : ownerWindow;
        return target ? ::SendMessageW(target, WM_YXSKINCONTROL_NOTIFY, reinterpret_cast<WPARAM>(record), 0) : 0;
    }
    if (static_cast<UINT>(record->code) != WM_YXSTRCMD) {
        if (!ownerWindow) return 0;
        // Pointer data is sent, so that the receiver reads it while the sender still keeps it;
        // plain values are posted and the control does not wait.
        if (record->isPointer)
            return ::SendMessageW(ownerWindow, static_cast<UINT>(record->code), record->data, record->extra);
        ::PostMessageW(ownerWindow, static_cast<UINT>(record->code), record->data, record->extra);
        return 0;
    }
    const auto* command = reinterpret_cast<const wchar_t*>(record->data);
    if (!command) return 0;
    std::wstring text = command;
    // Commands may quote with apostrophes: play('a') reaches the script as play("a"). The copy is
    // changed, not the record.
    std::replace(text.begin(), text.end(), L'\'', L'"');
    std::wstring place, error;
    if (!RunScriptText(text, &place, &error)) {
        SetLoadError(kSkinErrScript, L"EXP:%s CODE:%s", {place, error});
        NotifyOwner(1, 0);
        return 0;
    }
    return 1;
}
