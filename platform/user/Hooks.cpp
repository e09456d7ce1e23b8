// Thread-local CBT hooks (the class library attaches its window objects to new
// windows through them) and mouse hooks (told of every mouse message a thread
// takes from its queue, which they may swallow), the cursor shown over the
// process's windows, and SendInput over the synthetic input of the layer.

#include "platform/core/Module.h"
#include "platform/core/Thread.h"
#include "platform/user/UserInternal.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace vek::user::detail {
namespace {

// Keeps two hook lists per thread and starts each event at the newest procedure; older ones run
// when that procedure passes its own handle to CallNextHookEx. The lists are thread-local, so no
// lock guards them, and a hook is reachable just on the thread that set it. The cursor, its
// provider and the creation observer are process-wide atomics instead. SendInput splits each
// record into a move, button, wheel or key call, each routed before the next record is read.
struct Hook {
    HHOOK handle;
    HOOKPROC proc;
};
// Newest first; a hook procedure may add or remove hooks while it runs.
thread_local std::vector<Hook> t_cbtHooks;
// Kept apart from the CBT list so that a mouse chain cannot run on into a CBT procedure.
thread_local std::vector<Hook> t_mouseHooks;
// One counter serves all threads and both lists, so a handle alone tells UnhookWindowsHookEx and
// CallNextHookEx which hook is meant.
std::atomic<uintptr_t> g_nextHook{0x4000};

// Not owned: nothing here deletes the provider, so it must outlive its use by SetCursor.
std::atomic<vek::user::CursorProvider*> g_cursorProvider{nullptr};
std::atomic<HCURSOR> g_cursor{nullptr};
std::atomic<vek::user::WindowCreatedObserver> g_createdObserver{nullptr};

} // namespace

// The observer runs first, even on a thread without hooks. False means the hook answered nonzero,
// which for HCBT_CREATEWND refuses the window.
bool RunCreateHooks(HWND hwnd, CREATESTRUCTW* cs) {
    if (auto observer = g_createdObserver.load()) observer(hwnd);
    if (t_cbtHooks.empty()) return true;
    // A hook that edits the CREATESTRUCTW edits the caller's own copy; a changed insert-after
    // handle is lost with this local.
    CBT_CREATEWNDW info{cs, HWND_TOP};
    // Copied out before the call, because the hook may remove itself and shift the list.
    HOOKPROC first = t_cbtHooks.front().proc;
    return first(HCBT_CREATEWND, reinterpret_cast<WPARAM>(hwnd), reinterpret_cast<LPARAM>(&info)) == 0;
}

// True means the newest hook answered nonzero and so swallowed the message; messages outside the
// two mouse ranges are not shown to hooks.
bool RunMouseHooks(const MSG& msg) {
    const bool mouse = (msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST) ||
                       (msg.message >= WM_NCMOUSEMOVE && msg.message <= WM_NCXBUTTONDBLCLK);
    if (!mouse || t_mouseHooks.empty()) return false;
    MOUSEHOOKSTRUCT info{msg.pt, msg.hwnd, HTCLIENT, 0};
    HOOKPROC first = t_mouseHooks.front().proc;
    return first(HC_ACTION, msg.message, reinterpret_cast<LPARAM>(&info)) != 0;
}

} // namespace vek::user::detail

using namespace vek::user::detail;

void vek::user::SetWindowCreatedObserver(WindowCreatedObserver observer) {
    g_createdObserver.store(observer);
}

HHOOK SetWindowsHookExW(int idHook, HOOKPROC proc, HINSTANCE, DWORD threadId) {
    if (idHook != WH_CBT && idHook != WH_MOUSE) {
        SetLastError(ERROR_INVALID_HOOK_FILTER);
        return nullptr;
    }
    if (!proc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // A thread id of 0, which asks for a hook on all threads, fails here too, since the lists
    // reach no other thread.
    if (threadId != GetCurrentThreadId()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    HHOOK h = reinterpret_cast<HHOOK>(g_nextHook.fetch_add(1));
    std::vector<Hook>& hooks = idHook == WH_CBT ? t_cbtHooks : t_mouseHooks;
    // Hook A set before hook B gives the list B, A: B is called first and its CallNextHookEx
    // reaches A.
    hooks.insert(hooks.begin(), Hook{h, proc});
    return h;
}

BOOL UnhookWindowsHookEx(HHOOK hook) {
    for (std::vector<Hook>* hooks : {&t_cbtHooks, &t_mouseHooks}) {
        auto it = std::find_if(hooks->begin(), hooks->end(), [&](const Hook& k) { return k.handle == hook; });
        if (it != hooks->end()) {
            hooks->erase(it);
            return TRUE;
        }
    }
    SetLastError(ERROR_INVALID_HOOK_HANDLE);
    return FALSE;
}

// The place in the chain is looked up anew from the handle, so hooks added or removed meanwhile do
// no harm. The end of the chain, or a handle no longer listed, gives 0: create the window, let the
// message through.
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam) {
    for (std::vector<Hook>* hooks : {&t_cbtHooks, &t_mouseHooks}) {
        auto it = std::find_if(hooks->begin(), hooks->end(), [&](const Hook& k) { return k.handle == hook; });
        if (it == hooks->end()) continue;
        if (++it == hooks->end()) return 0;
        return it->proc(code, wParam, lParam);
    }
    return 0;
}

namespace vek::user {
void SetCursorProvider(CursorProvider* provider) {
    g_cursorProvider.store(provider);
}
} // namespace vek::user

HCURSOR SetCursor(HCURSOR cursor) {
    HCURSOR old = g_cursor.exchange(cursor);
    HWND over = nullptr;
    {
        auto lock = LockUser();
        Desktop& d = D();
        // A live capture window wins over the window under the mouse; a handle whose window is
        // gone becomes null before the provider sees it.
        over = (d.capture && FindLocked(d.capture)) ? d.capture : d.mouseWindow;
        if (over && !FindLocked(over)) over = nullptr;
    }
    if (vek::user::CursorProvider* p = g_cursorProvider.load()) p->Show(over, cursor);
    return old;
}

HCURSOR GetCursor() {
    return g_cursor.load();
}

// Returns how many records were handled; an unknown type stops the run, so later records stay
// unsent.
UINT SendInput(UINT count, LPINPUT inputs, int size) {
    if (!inputs || size != static_cast<int>(sizeof(INPUT))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    UINT done = 0;
    for (UINT i = 0; i < count; ++i) {
        const INPUT& in = inputs[i];
        if (in.type == INPUT_MOUSE) {
            const MOUSEINPUT& m = in.mi;
            POINT pt{};
            GetCursorPos(&pt);
            if (m.dwFlags & MOUSEEVENTF_MOVE) {
                if (m.dwFlags & MOUSEEVENTF_ABSOLUTE) {
                    // normalised 0..65535 over the primary screen
                    int cx = std::max(1, GetSystemMetrics(SM_CXSCREEN));
                    int cy = std::max(1, GetSystemMetrics(SM_CYSCREEN));
                    // Widened to 64 bits because dx may be any LONG. On a screen 1920 wide, 32768
                    // gives 960 and 65535 gives 1919, the last column.
                    pt.x = static_cast<LONG>((static_cast<long long>(m.dx) * cx) / 65536);
                    pt.y = static_cast<LONG>((static_cast<long long>(m.dy) * cy) / 65536);
                } else {
                    pt.x += m.dx;
                    pt.y += m.dy;
                }
                // Moves before the buttons are looked at, so a click in the same record lands on
                // the new point.
                vek::user::SendMouseMove(pt);
            }
            struct Button {
                DWORD down, up;
                UINT button;
            };
            static const Button kButtons[] = {{MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, 1},
                                              {MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP, 2},
                                              {MOUSEEVENTF_MIDDLEDOWN, MOUSEEVENTF_MIDDLEUP, 3}};
            // Down is tested before up, so a record with both flags makes a whole click.
            for (const Button& b : kButtons) {
                if (m.dwFlags & b.down) vek::user::SendMouseButton(pt, b.button, true);
                if (m.dwFlags & b.up) vek::user::SendMouseButton(pt, b.button, false);
            }
            UINT x = (m.mouseData & XBUTTON2) ? 5 : 4;
            if (m.dwFlags & MOUSEEVENTF_XDOWN) vek::user::SendMouseButton(pt, x, true);
            if (m.dwFlags & MOUSEEVENTF_XUP) vek::user::SendMouseButton(pt, x, false);
            // mouseData is unsigned but holds a signed delta: 0xFFFFFF88 becomes -120.
            if (m.dwFlags & MOUSEEVENTF_WHEEL)
                vek::user::SendMouseWheel(pt, static_cast<int>(static_cast<int32_t>(m.mouseData)), false);
            if (m.dwFlags & MOUSEEVENTF_HWHEEL)
                vek::user::SendMouseWheel(pt, static_cast<int>(static_cast<int32_t>(m.mouseData)), true);
            ++done;
        } else if (in.type == INPUT_KEYBOARD) {
            const KEYBDINPUT& k = in.ki;
            bool down = !(k.dwFlags & KEYEVENTF_KEYUP);
            if (k.dwFlags & KEYEVENTF_UNICODE) {
                // a character without a key: VK_PACKET carries it
                vek::user::SendKeyText(VK_PACKET, down,
                                       down ? std::wstring(1, static_cast<wchar_t>(k.wScan)) : L"");
            } else {
                vek::user::SendKey(k.wVk, down);
            }
            ++done;
        } else if (in.type == INPUT_HARDWARE) {
            ++done; // no device to feed: accepted, as a driver would
        } else {
            break;
        }
    }
    return done;
}

namespace {
// Callers look these up in "user32.dll" at run time.
struct Exports {
    // Runs when g_exports is constructed, which is that object's whole purpose.
    Exports() {
        vek::RegisterSystemExport(L"user32.dll", "SendInput", reinterpret_cast<FARPROC>(&SendInput));
        vek::RegisterSystemExport(L"user32.dll", "ChangeWindowMessageFilter",
                                  reinterpret_cast<FARPROC>(&ChangeWindowMessageFilter));
    }
} g_exports;
} // namespace
