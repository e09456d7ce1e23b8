// The skin edit field and the window place-holder.

#include "skin/YXConEdit.h"

#include "skin/YXSubBitmap.h"
#include "skin/YXWindowMain.h"

#include "app/RegisteredMessages.h"
#include "app/SkinKeywords.h"
#include "common/YXmp.h"
#include "platform/gdi/LayeredWindows.h"
#include "platform/text/Case.h"
#include "platform/ui/WinControls.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace {

// Keeps a native edit popup lying over the rectangle of a skin control. LoadAttributes creates the
// window, enters it in this map and routes its messages to EditProc, which finds the object again
// by handle and turns focus changes, Enter, Tab, Escape and function keys into actions of the
// skin. Size changes come in through Reposition, host moves and ShowNative through FollowHost, and
// both end in PlaceOver, which obeys showCommand. YXConWindow, at the end, does a similar job for
// a window that is handed to it.
std::unordered_map<HWND, YXConEdit*>& EditMap() {
    static std::unordered_map<HWND, YXConEdit*> map;
    return map;
}

// One saved procedure serves all fields, since each window is created from the same edit class.
// Only the first subclassing stores it; EditProc passes on to it whatever it does not consume.
WNDPROC g_editClassProc = nullptr;

// The edit is a popup of its own: showing it must not take the activation
// from the skin window.
int NoActivate(int showCommand) {
    return showCommand == SW_HIDE ? SW_HIDE : SW_SHOWNOACTIVATE;
}

} // namespace

YXConEdit::YXConEdit(YXWindowMain* ownerWindow) : YXConBase(ownerWindow) {
    // A stock font is not ours to delete, so ownsFont stays false until ReplaceFont puts a created
    // font here.
    editFont = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

YXConEdit::~YXConEdit() {
    if (editWindow) {
        // The entry goes first: DestroyWindow still sends messages through EditProc, which then
        // finds no object and uses the class procedure instead of a half-destroyed control. The
        // window may also be gone already, because an owned popup is destroyed with its owner.
        EditMap().erase(editWindow);
        if (IsWindow(editWindow)) DestroyWindow(editWindow);
    }
    if (ownsFont && editFont) DeleteObject(editFont);
    if (bkgndBrush) DeleteObject(bkgndBrush);
}

YXConEdit* YXConEdit::FromEditWindow(HWND edit) {
    auto it = EditMap().find(edit);
    return it == EditMap().end() ? nullptr : it->second;
}

int YXConEdit::LoadAttributes(HWND hostWindow, YXSubBitmap* drawingSurface, Yul::YXmpData* element) {
    using namespace SkinKw::Edit;
    host = hostWindow;
    std::wstring v;
    DWORD style = ES_AUTOHSCROLL;
    if (element && element->GetAttribute(L"Password", v) && (vek::text::ToLower(v) == L"true" || v == L"1"))
        style |= ES_PASSWORD;
    // With WS_POPUP the host becomes the owner, not a parent that clips the field. The window
    // starts empty and without WS_VISIBLE, so nothing shows until ShowNative or PlaceOver runs.
    editWindow = CreateWindowExW(0, WC_EDITW, L"", style | WS_POPUP, 0, 0, 0, 0, hostWindow, nullptr, nullptr, nullptr);
    if (editWindow) {
        // Must precede the change of procedure, so that the first message reaching EditProc
        // already finds its object.
        EditMap()[editWindow] = this;
        LONG_PTR previous = SetWindowLongPtrW(editWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&EditProc));
        if (!g_editClassProc) g_editClassProc = reinterpret_cast<WNDPROC>(previous);
        SendMessageW(editWindow, WM_SETFONT, reinterpret_cast<WPARAM>(editFont), 0);
    }
    if (element && element->GetAttribute(L"Font", v)) SetFontFace(v);
    if (element && element->GetAttribute(L"FontSize", v)) SetFontSize(SkinAtoi(v));
    if (element && element->GetAttribute(kFontColor, v)) textColor = ParseSkinColor(v);
    // A picture wins over a colour. It gets no brush here, because the brush depends on the size
    // and is made by Reposition.
    if (element && ReadValue(element, kImage, v)) {
        bkgndPicture = owner ? owner->LoadImage(v) : nullptr;
    } else if (element && element->GetAttribute(kBkgndColor, v)) {
        SetBkColor(v);
    } else {
        bkgndColor = 0xFFFFFF;
        bkgndBrush = CreateSolidBrush(bkgndColor);
    }
    if (element && ReadValue(element, kText, v) && editWindow) SetWindowTextW(editWindow, v.c_str());
    if (element && element->GetAttribute(L"NativeLangOnFocus", v)) nativeLanguage = SkinAtoi(v);
    if (element && element->GetAttribute(L"OnMain", v) && SkinFlagValue(v)) stayBelow = 1;
    if (element && element->GetAttribute(L"TabNext", v) && owner) {
        int next = 0;
        // Zero means no next field. Only the id is kept; GetTabNext looks the control up at each
        // use.
        if (owner->GetControlIdByName(v, &next, true)) tabNext = next;
    }
    if (element) element->GetAttribute(kOnEvent, command);
    if (HWND hostOwner = GetParent(hostWindow)) PostMessageW(hostOwner, WM_SETFOCUS, 0, 0);
    return YXConBase::LoadAttributes(hostWindow, drawingSurface, element);
}

void YXConEdit::SetText(const std::wstring& text) {
    if (editWindow) SetWindowTextW(editWindow, text.c_str());
}

std::wstring YXConEdit::GetText() const {
    if (!editWindow) return std::wstring();
    const int length = static_cast<int>(SendMessageW(editWindow, WM_GETTEXTLENGTH, 0, 0));
    if (length <= 0) return std::wstring();
    // One extra character holds the terminator that GetWindowTextW writes. The reported length may
    // exceed the real one, so the text is then cut to the count actually copied.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const int got = GetWindowTextW(editWindow, text.data(), length + 1);
    text.resize(static_cast<size_t>(std::max(got, 0)));
    return text;
}

void YXConEdit::ReplaceFont(const LOGFONTW& logFont) {
    HFONT made = CreateFontIndirectW(&logFont);
    // On failure the old font stays in use and ownsFont keeps its value.
    if (!made) return;
    if (ownsFont && editFont) DeleteObject(editFont);
    editFont = made;
    ownsFont = true;
    if (editWindow) SendMessageW(editWindow, WM_SETFONT, reinterpret_cast<WPARAM>(editFont), TRUE);
}

void YXConEdit::SetFontFace(const std::wstring& face) {
    LOGFONTW lf{};
    GetObjectW(editFont, sizeof lf, &lf);
    // lfFaceName holds 32 characters with the terminator, so a name of 40 characters is cut to 31
    // and the zero fill ends it.
    const size_t n = std::min<size_t>(face.size(), 31);
    std::fill(std::begin(lf.lfFaceName), std::end(lf.lfFaceName), L'\0');
    std::copy(face.begin(), face.begin() + static_cast<ptrdiff_t>(n), lf.lfFaceName);
    ReplaceFont(lf);
}

void YXConEdit::SetFontSize(int points) {
    LOGFONTW lf{};
    GetObjectW(editFont, sizeof lf, &lf);
    // Points become pixels at 96 per inch: 9 gives 12, 10 gives 13.33 and is rounded to 13. The
    // minus sign asks for the character height instead of the cell height.
    lf.lfHeight = -static_cast<int>(points * 96.0 / 72.0 + 0.5);
    ReplaceFont(lf);
}

void YXConEdit::SetBkColor(const std::wstring& colorText) {
    bkgndColor = ParseSkinColor(colorText);
    // This also drops a pattern brush made from the picture. bkgndPicture itself stays, so the
    // next forced Reposition replaces the colour brush again.
    if (bkgndBrush) DeleteObject(bkgndBrush);
    bkgndBrush = CreateSolidBrush(bkgndColor);
}

bool YXConEdit::SendStringCommand() {
    if (command.empty()) return false;
    NotifyHost(static_cast<int>(WM_YXSTRCMD), reinterpret_cast<WPARAM>(command.c_str()), nullptr);
    return true;
}

int YXConEdit::NotifyKey(UINT msg, WPARAM first, LPARAM second) {
    NotifyHostValue(static_cast<int>(msg), first, second);
    return 1;
}

YXConEdit* YXConEdit::GetTabNext() const {
    if (!tabNext || !owner) return nullptr;
    // An id that belongs to another kind of control yields null, just like no id at all.
    return dynamic_cast<YXConEdit*>(owner->GetControl(tabNext));
}

void YXConEdit::PlaceOver(int width, int height) {
    POINT origin{0, 0};
    // A popup is placed in screen coordinates, while rect is relative to the host's client area:
    // with that area at (300,200), a rect starting at (10,20) puts the field at (310,220).
    ClientToScreen(host, &origin);
    MoveWindow(editWindow, origin.x + rect.left, origin.y + rect.top, width, height, TRUE);
    ShowWindow(editWindow, NoActivate(showCommand));
}

void YXConEdit::Reposition(int width, int height, int force) {
    // With force a hidden field still gets its new place and brush; PlaceOver then applies SW_HIDE
    // again, so it does not appear.
    if (!editWindow || (showCommand == SW_HIDE && !force)) return;
    // A minimum of 0 sets no limit. Hiding here leaves showCommand alone, so the field returns by
    // itself once the rectangle is large enough.
    if (width <= 0 || height <= 0 || (minWidth > 0 && width < minWidth) || (minHeight > 0 && height < minHeight)) {
        ShowWindow(editWindow, SW_HIDE);
        return;
    }
    PlaceOver(width, height);
    // The picture is scaled to the field and turned into a brush, which has to be redone for each
    // new size; plain moves through FollowHost skip it. The old brush is deleted only once the new
    // one exists.
    if (force && bkgndPicture) {
        YXSubBitmap scaled;
        scaled.Create(width, height);
        DrawBitmapStretched(&scaled, RECT{0, 0, width, height}, bkgndPicture, 0, -1, -1, 1.0);
        if (scaled.surface) {
            HBRUSH pattern = CreatePatternBrush(scaled.surface);
            if (pattern) {
                if (bkgndBrush) DeleteObject(bkgndBrush);
                bkgndBrush = pattern;
            }
        }
    }
}

void YXConEdit::FollowHost() {
    if (!editWindow || showCommand == SW_HIDE) return;
    const int w = rect.right - rect.left, h = rect.bottom - rect.top;
    if (w <= 0 || h <= 0 || (minWidth > 0 && w < minWidth) || (minHeight > 0 && h < minHeight)) {
        ShowWindow(editWindow, SW_HIDE);
        return;
    }
    PlaceOver(w, h);
}

void YXConEdit::OnSize(int width, int height) {
    Reposition(width, height, 1);
}

void YXConEdit::OnHostMoved() {
    FollowHost();
}

void YXConEdit::ShowNative(int code) {
    // Stored first, because FollowHost and PlaceOver read it. FollowHost may hide the field again
    // when the rectangle is too small.
    showCommand = code;
    if (editWindow) ShowWindow(editWindow, NoActivate(code));
    FollowHost();
}

LRESULT CALLBACK YXConEdit::EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    YXConEdit* self = FromEditWindow(hwnd);
    WNDPROC classProc = g_editClassProc ? g_editClassProc : DefWindowProcW;
    if (!self) return CallWindowProcW(classProc, hwnd, msg, wParam, lParam);
    switch (msg) {
    case WM_SETFOCUS: {
        // The skin window takes this field as its focus control. There is no
        // input-method conversion mode to set here.
        if (self->owner) self->owner->SetFocusControl(self);
        // The cue is real window text, so it is removed when the field gets the focus and
        // WM_KILLFOCUS puts it back if the field is empty. Until then GetText returns the cue.
        if (self->cueText.size() && self->GetText() == self->cueText) SetWindowTextW(hwnd, L"");
        if (self->stayBelow && self->host) {
            HWND hostOwner = GetParent(self->host);
            // Walks the top-level windows from the top down to the host's owner and puts the field
            // behind each sibling with that title, so it ends below the lowest of them. The field
            // itself is skipped, or it could be placed behind itself.
            for (HWND w = GetTopWindow(nullptr); w && w != hostOwner; w = GetWindow(w, GW_HWNDNEXT)) {
                if (w == hwnd) continue;
                wchar_t title[16] = {};
                GetWindowTextW(w, title, 16);
                if (GetParent(w) == hostOwner && std::wstring(title) == L"YXWINDOW")
                    SetWindowPos(hwnd, w, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
            }
        }
        break;
    }
    case WM_KILLFOCUS:
        if (self->host)
            if (HWND hostOwner = GetParent(self->host)) PostMessageW(hostOwner, WM_SETFOCUS, 0, 0);
        if (!self->cueText.empty() && self->GetText().empty()) SetWindowTextW(hwnd, self->cueText.c_str());
        break;
    case WM_KEYDOWN:
        // Returning here keeps function keys from the edit's own procedure.
        if (wParam >= VK_F1 && wParam <= VK_F24) return self->NotifyKey(WM_KEYDOWN, wParam, lParam);
        break;
    case WM_CHAR:
        // Enter, Tab and Escape end with 0 and do not reach the class procedure, since a
        // single-line edit would only beep at them.
        if (wParam == 13) {
            self->SendStringCommand();
            return 0;
        }
        if (wParam == 9) {
            if (YXConEdit* next = self->GetTabNext(); next && next->editWindow) SetFocus(next->editWindow);
            return 0;
        }
        if (wParam == 27) {
            if (self->host) SetFocus(self->host);
            return 0;
        }
        break;
    default:
        break;
    }
    return CallWindowProcW(classProc, hwnd, msg, wParam, lParam);
}

// ---- the window place-holder ----

YXConWindow::YXConWindow(YXWindowMain* ownerWindow) : YXConBase(ownerWindow) {}

void YXConWindow::SetRect(int x, int y, int width, int height, int) {
    const int oldWidth = rect.right - rect.left, oldHeight = rect.bottom - rect.top;
    if (nativeWindow && IsWindow(nativeWindow)) {
        RECT target{x, y, x + width, y + height};
        HWND parent = GetParent(nativeWindow);
        // The window's parent need not be the host, so the target is converted to the parent's
        // coordinates before it is compared or used.
        if (parent && parent != host) MapWindowPoints(host, parent, reinterpret_cast<POINT*>(&target), 2);
        RECT current{};
        GetWindowRect(nativeWindow, &current);
        if (parent) MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&current), 2);
        if (regionMode) {
            // The window stays where it is and shows only the part inside the rectangle.
            HRGN region = CreateRectRgn(target.left - current.left, target.top - current.top,
                                        target.right - current.left, target.bottom - current.top);
            // The region is relative to the window's own corner: a window at (100,50) and a target
            // starting at (120,60) give a region starting at (20,10). The system owns the region
            // after this call, so it must not be deleted here.
            SetWindowRgn(nativeWindow, region, TRUE);
        } else if (!EqualRect(&current, &target)) {
            MoveWindow(nativeWindow, target.left, target.top, target.right - target.left, target.bottom - target.top,
                       TRUE);
        }
    }
    // The rectangle is recorded even without a native window. OnSize follows only when width or
    // height differ, not on a mere move.
    rect = RECT{x, y, x + width, y + height};
    if (oldWidth != width || oldHeight != height) OnSize(width, height);
}
