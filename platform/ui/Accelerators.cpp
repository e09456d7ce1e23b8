// Accelerator tables: virtual-key entries matched against WM_KEYDOWN and
// WM_SYSKEYDOWN with the exact Shift, Ctrl and Alt state, character entries
// against WM_CHAR and WM_SYSCHAR; a match sends WM_COMMAND (high word 1).

#include "platform/ui/UiInternal.h"

#include <map>
#include <mutex>

namespace vek::ui::detail {
namespace {

// Guards both the table map and g_next, so handles stay unique when tables are created on several
// threads.
std::mutex g_lock;
std::map<uintptr_t, std::vector<ACCEL>>& Table() {
    static auto* t = new std::map<uintptr_t, std::vector<ACCEL>>;
    return *t;
}
uintptr_t g_next = 0x40000;

// Copies the entries out while the lock is held. TranslateAcceleratorW can then send messages
// without holding it; a command handler that destroys the table would otherwise block on this
// non-recursive mutex.
bool Lookup(HACCEL h, std::vector<ACCEL>& out) {
    std::lock_guard<std::mutex> g(g_lock);
    auto it = Table().find(reinterpret_cast<uintptr_t>(h));
    if (it == Table().end()) return false;
    out = it->second;
    return true;
}

} // namespace
} // namespace vek::ui::detail

using namespace vek::ui::detail;

HACCEL CreateAcceleratorTableW(LPACCEL entries, int count) {
    if (!entries || count <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::lock_guard<std::mutex> g(g_lock);
    uintptr_t h = g_next;
    // Handles run 0x40000, 0x40004, 0x40008 and are not reused after a table is destroyed.
    g_next += 4;
    Table()[h] = std::vector<ACCEL>(entries, entries + count);
    return reinterpret_cast<HACCEL>(h);
}

BOOL DestroyAcceleratorTable(HACCEL table) {
    std::lock_guard<std::mutex> g(g_lock);
    return Table().erase(reinterpret_cast<uintptr_t>(table)) ? TRUE : FALSE;
}

int CopyAcceleratorTableW(HACCEL table, LPACCEL entries, int count) {
    std::vector<ACCEL> t;
    if (!Lookup(table, t)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // A null buffer asks for the number of entries, so a caller can size its array first.
    if (!entries) return static_cast<int>(t.size());
    int n = std::min<int>(count, static_cast<int>(t.size()));
    for (int i = 0; i < n; ++i) entries[i] = t[static_cast<size_t>(i)];
    return n;
}

int TranslateAcceleratorW(HWND hwnd, HACCEL table, LPMSG msg) {
    if (!msg || !hwnd) return 0;
    UINT m = msg->message;
    if (m != WM_KEYDOWN && m != WM_SYSKEYDOWN && m != WM_CHAR && m != WM_SYSCHAR) return 0;
    std::vector<ACCEL> t;
    if (!Lookup(table, t)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
    // For the system messages, Alt also counts as down when the message's own lParam says so, even
    // if the key state has changed since.
    bool alt = m == WM_SYSKEYDOWN || m == WM_SYSCHAR ? (HIWORD(msg->lParam) & KF_ALTDOWN) != 0 || GetKeyState(VK_MENU) < 0
                                                     : GetKeyState(VK_MENU) < 0;
    for (const ACCEL& a : t) {
        bool match = false;
        if (a.fVirt & FVIRTKEY) {
            if (m != WM_KEYDOWN && m != WM_SYSKEYDOWN) continue;
            // All three modifiers must agree exactly: an entry for Ctrl+S does not match
            // Ctrl+Shift+S.
            match = a.key == static_cast<WORD>(msg->wParam) && ((a.fVirt & FSHIFT) != 0) == shift &&
                    ((a.fVirt & FCONTROL) != 0) == ctrl && ((a.fVirt & FALT) != 0) == alt;
        } else {
            if (m != WM_CHAR && m != WM_SYSCHAR) continue;
            // Character entries ignore Shift and Ctrl, since the character itself already reflects
            // them.
            match = a.key == static_cast<WORD>(msg->wParam) && ((a.fVirt & FALT) != 0) == (m == WM_SYSCHAR);
        }
        if (!match) continue;
        // An item that the window's menu shows greyed is not carried out.
        if (HMENU menu = GetMenu(hwnd)) {
            // The value -1 means the menu has no such command. It needs its own test because its
            // set bits would otherwise read as greyed.
            UINT state = GetMenuState(menu, a.cmd, MF_BYCOMMAND);
            if (state != static_cast<UINT>(-1) && (state & (MF_GRAYED | MF_DISABLED))) return 1;
        }
        SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
        return 1;
    }
    return 0;
}
