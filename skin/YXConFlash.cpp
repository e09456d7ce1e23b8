// The Flash control and its mouse hook.

#include "skin/YXConFlash.h"

#include "skin/YXWindowMain.h"

#include "app/SkinKeywords.h"
#include "common/Archive.h"
#include "common/PathFunctions.h"
#include "common/ShellHelpers.h"
#include "common/YXmp.h"
#include "platform/core/Thread.h"
#include "platform/gdi/Cursors.h"

#include <algorithm>

namespace {

// Hosts a Flash movie inside a skin and gives the skin window the mouse clicks that the player's
// window would otherwise take. The controls share one manager, held here and counted by AddRef and
// Release, whose thread hook looks up the window under a message and asks the matching control to
// forward it. A control takes its reference when constructed but joins the list only at the end of
// a successful load, after the player and movie are set up. Its destructor leaves the list before
// it gives the reference back.
CFlashMouseHookMan* g_hookMan = nullptr;

// Splits at commas; an empty text has one empty field.
std::vector<std::wstring> SplitFields(const std::wstring& text) {
    std::vector<std::wstring> fields;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(L',', start);
        // A trailing comma gives an empty last field: "a,b," yields "a", "b" and "".
        fields.push_back(
            text.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start));
        if (comma == std::wstring::npos) break;
        start = comma + 1;
    }
    return fields;
}

} // namespace

// ---- the hook ----

CFlashMouseHookMan::CFlashMouseHookMan() {
    // The hook covers only the thread that creates the first control, which is why no module
    // handle is needed. Player windows of other threads would not be seen.
    hook = ::SetWindowsHookExW(WH_MOUSE, &CFlashMouseHookMan::HookProc, nullptr, ::GetCurrentThreadId());
}

CFlashMouseHookMan::~CFlashMouseHookMan() {
    if (hook) ::UnhookWindowsHookEx(hook);
}

CFlashMouseHookMan* CFlashMouseHookMan::Instance() {
    return g_hookMan;
}

void CFlashMouseHookMan::AddRef() {
    // refs starts at 1, so creating the manager already counts its first control and must not add
    // again.
    if (g_hookMan)
        g_hookMan->refs.fetch_add(1);
    else
        g_hookMan = new CFlashMouseHookMan;
}

void CFlashMouseHookMan::Release() {
    CFlashMouseHookMan* man = g_hookMan;
    if (!man) return;
    // fetch_sub returns the value before the subtraction, so 1 means the last control is leaving.
    // The global is cleared before the delete, so that Instance and HookProc cannot reach a dying
    // manager.
    if (man->refs.fetch_sub(1) == 1) {
        g_hookMan = nullptr;
        delete man;
    }
}

const FlashConInfo* CFlashMouseHookMan::FindByWindow(HWND window) const {
    // The result points into the vector and is void after the next Add or Remove.
    for (const FlashConInfo& e : entries)
        if (e.playerWindow == window) return &e;
    return nullptr;
}

void CFlashMouseHookMan::Add(YXConFlash* control, HWND playerWindow) {
    entries.push_back({control, playerWindow});
}

void CFlashMouseHookMan::Remove(const YXConFlash* control) {
    auto it = std::find_if(entries.begin(), entries.end(),
                           [&](const FlashConInfo& e) { return e.control == control; });
    if (it != entries.end()) entries.erase(it);
}

LRESULT CALLBACK CFlashMouseHookMan::HookProc(int code, WPARAM message, LPARAM info) {
    CFlashMouseHookMan* man = g_hookMan;
    HHOOK hook = man ? man->hook : nullptr;
    // The hook contract demands that a negative code is passed on untouched.
    if (code < 0 || !man || !info) return ::CallNextHookEx(hook, code, message, info);
    const auto* record = reinterpret_cast<const MOUSEHOOKSTRUCT*>(info);
    // A null player window never matches a message.
    const FlashConInfo* entry = record->hwnd ? man->FindByWindow(record->hwnd) : nullptr;
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
        // Returning 1 swallows the message, so the player never gets it. Moves and wheel messages
        // match no case and go on to the player.
        if (entry && entry->control->ForwardLeftButton(static_cast<UINT>(message), record->pt)) return 1;
        break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
        if (entry) {
            entry->control->ForwardRightButton(static_cast<UINT>(message), record->pt);
            return 1;
        }
        break;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MBUTTONDBLCLK:
        if (entry) {
            entry->control->ForwardMiddleButton(static_cast<UINT>(message), record->pt);
            return 1;
        }
        break;
    default:
        break;
    }
    return ::CallNextHookEx(hook, code, message, info);
}

// ---- the control ----

YXConFlash::YXConFlash(YXWindowMain* ownerWindow) : YXConBase(ownerWindow) {
    CFlashMouseHookMan::AddRef();
}

YXConFlash::~YXConFlash() {
    if (CFlashMouseHookMan* man = CFlashMouseHookMan::Instance()) {
        // Must come before Release, which may delete the manager. A control whose load ended early
        // has no entry, and Remove then does nothing.
        man->Remove(this);
        CFlashMouseHookMan::Release();
    }
    Close();
}

int YXConFlash::LoadAttributes(HWND hostWindow, YXSubBitmap* drawingSurface, Yul::YXmpData* element) {
    using namespace SkinKw::Browser;
    if (!YXConBase::LoadAttributes(hostWindow, drawingSurface, element)) return 0;
    if (!Create(hostWindow, RECT{})) {
        // No Flash player: the skin loads without the movie.
        visible = 0;
        PostRefresh();
        return 1;
    }
    std::wstring url, offUrl, v;
    ReadValue(element, kURL, url);
    ReadValue(element, kOffURL, offUrl);
    if (element->GetAttribute(kBkgndColor, v)) {
        const COLORREF c = ParseSkinColor(v);
        // COLORREF keeps red in the low byte, the player wants it in the high one: 0x0000FF
        // becomes 0xFF0000.
        SetBackgroundColor((GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c));
    }
    // The offline address is used only when there is one and no connection is found.
    std::wstring address = (Yul::IsInternetConnected() || offUrl.empty()) ? url : offUrl;
    // A leading "./" marks a movie that belongs to the skin; other addresses are loaded as
    // written.
    if (address.size() >= 2 && address.compare(0, 2, L"./") == 0 && owner) {
        const std::wstring rest = address.substr(2);
        std::wstring source, folder;
        int resource = 0, package = 0;
        if (!Yul::IsSafeMemberName(rest)) {
            // A movie name of the skin stays inside the skin.
            address.clear();
        } else if (owner->GetSkinSource(source, &resource, &package) && !resource) {
            // A skin in a plain folder has the movie next to it; for a packaged skin the path
            // leads into the folder of extracted files.
            if (!package)
                address = Yul::CombinePath(source, rest);
            else if (owner->TopWindow()->GetExtractFolder(folder))
                address = Yul::CombinePath(folder, rest);
        }
    }
    if (!address.empty()) LoadMovie(address.c_str());
    if (element->GetAttribute(kOfflineHide, v)) offlineHide = SkinAtoi(v);
    if (offlineHide) {
        visible = 0;
        PostRefresh();
    }
    // Done last, since the player's window is looked up here and the handle is copied into the
    // entry. If it is still null, the entry never matches a click.
    if (CFlashMouseHookMan* man = CFlashMouseHookMan::Instance()) man->Add(this, PlayerWindow());
    return 1;
}

HWND YXConFlash::PlayerWindow() {
    // Only a found window is remembered, so a later call tries again after a null.
    if (!playerWindow && m_hWnd) playerWindow = ::GetWindow(m_hWnd, GW_CHILD);
    return playerWindow;
}

void YXConFlash::SetRect(int x, int y, int width, int height, int repaint) {
    if (m_hWnd) ::SetWindowPos(m_hWnd, nullptr, x, y, width, height, SWP_NOCOPYBITS | SWP_NOZORDER);
    YXConBase::SetRect(x, y, width, height, repaint);
}

void YXConFlash::OnSize(int width, int height) {
    if (!m_hWnd) return;
    if (width <= 0 || height <= 0) {
        HWND focus = ::GetFocus();
        // The focus moves to the host before the window is disabled, as a disabled window would
        // otherwise keep the keyboard.
        if (focus && (focus == m_hWnd || ::IsChild(m_hWnd, focus)) && host) ::SetFocus(host);
        ::EnableWindow(m_hWnd, FALSE);
    } else {
        ::EnableWindow(m_hWnd, TRUE);
    }
    ::ShowWindow(m_hWnd, !IsRectEmpty(&rect) && !IsTooSmall() ? SW_SHOW : SW_HIDE);
}

void YXConFlash::ParseRectList(const std::wstring& text, std::vector<RECT>& out) {
    out.clear();
    // A text that starts with '0' means no rectangles, and the list stays empty.
    if (!text.empty() && text[0] == L'0') return;
    const std::vector<std::wstring> fields = SplitFields(text);
    if (fields.size() < 5) return;
    int count = SkinAtoi(fields[0]);
    // Both the stated count and the fields present limit the loop. "2,10,20,30,40,5,6" promises
    // two rectangles but holds one complete group, so only (10,20)-(40,60) is added.
    for (size_t i = 1; count > 0 && i + 4 <= fields.size(); i += 4, --count) {
        const int x = SkinAtoi(fields[i]), y = SkinAtoi(fields[i + 1]);
        const int w = SkinAtoi(fields[i + 2]), h = SkinAtoi(fields[i + 3]);
        out.push_back(RECT{x, y, x + w, y + h});
    }
}

void YXConFlash::SetEnableRects(const std::wstring& text) {
    // The mode is set even if the list turns out empty.
    enableMode = 2;
    ParseRectList(text, enableRects);
}

void YXConFlash::SetBrandRects(const std::wstring& text) {
    enableMode = 2;
    ParseRectList(text, brandRects);
}

void YXConFlash::Hand(UINT message, POINT screen) {
    // The message is sent, not posted, so the host has dealt with it before the hook returns. It
    // carries client coordinates and no key flags.
    if (!host || !::IsWindow(host)) return;
    ::ScreenToClient(host, &screen);
    ::SendMessageW(host, message, 0, MAKELPARAM(screen.x, screen.y));
}

int YXConFlash::ForwardLeftButton(UINT message, POINT screen) {
    static const HCURSOR arrow = ::LoadCursorW(nullptr, IDC_ARROW);
    // The movie's own buttons show other cursors: those clicks are the movie's.
    if (::GetCursor() != arrow) return 0;
    // A double-click message is swallowed without being passed on; only plain presses and releases
    // reach the host.
    if (message == WM_LBUTTONDOWN || message == WM_LBUTTONUP) Hand(message, screen);
    return 1;
}

int YXConFlash::ForwardRightButton(UINT message, POINT screen) {
    if (message == WM_RBUTTONDOWN || message == WM_RBUTTONUP) Hand(message, screen);
    return 1;
}

int YXConFlash::ForwardMiddleButton(UINT message, POINT screen) {
    if (message == WM_MBUTTONDOWN || message == WM_MBUTTONUP) Hand(message, screen);
    return 1;
}
