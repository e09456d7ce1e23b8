// Window classes and window objects: creation, destruction, window longs,
// properties, the parent/owner/child relations, enumeration, search and text.

#include "platform/core/Thread.h"
#include "platform/text/TextConv.h"
#include "platform/user/UserInternal.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <unistd.h>

namespace vek::user::detail {
namespace {

// Implements the window half of a Win32-style user API on top of one shared desktop state, D(),
// which holds the class list, the window table and the top-level order. Functions take LockUser()
// to look up a handle and copy what they need, then release it before sending messages, running
// callbacks or calling the native back end. Handlers may therefore destroy the window in between,
// so code looks the handle up again afterwards. Creation enters the window in the table first and
// then runs the message sequence; destruction sends its messages in two passes and removes the
// entry in the second. Some lookups that fail locally go on to windows of other processes.
ATOM g_nextClassAtom = 0xC000; // lock held

// Looks a class up by atom or by name, with the lock held. A small integer passed as the pointer
// is an atom, so it is compared as a number and is not read as a string. Null or no match gives an
// empty pointer.
std::shared_ptr<WindowClass> FindClassLocked(LPCWSTR name) {
    if (!name) return nullptr;
    for (auto& c : D().classes) {
        if (IS_INTRESOURCE(name)) {
            if (c->atom == static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name))) return c;
        } else if (EqualNoCase(c->name, name)) {
            return c;
        }
    }
    return nullptr;
}

// Builds the key under which a property is stored. An atom becomes "#" and its decimal value, so
// 0xC001 gives "#49153"; a name is case-folded so that lookups ignore case. The set, get and
// remove functions must build their keys the same way.
std::wstring PropKey(LPCWSTR name) {
    if (IS_INTRESOURCE(name)) return L"#" + std::to_wstring(reinterpret_cast<ULONG_PTR>(name));
    return FoldCase(name);
}

// Appends the whole subtree in preorder, with a child before its own children, and leaves out the
// starting window. For A with children B and C, where B holds D, the result is B, D, C. Lock held.
void CollectDescendantsLocked(HWND hwnd, std::vector<HWND>& out) {
    Window* w = FindLocked(hwnd);
    if (!w) return;
    for (HWND c : w->children) {
        out.push_back(c);
        CollectDescendantsLocked(c, out);
    }
}

// Null pointers and a zero atom mean "don't care", so a search without criteria matches every
// window. A window without a class fails once a class is asked for. Names and titles compare
// without regard to case.
bool TextMatches(const Window& w, const std::wstring* cls, ATOM clsAtom, const std::wstring* title) {
    if (clsAtom && (!w.cls || w.cls->atom != clsAtom)) return false;
    if (cls && (!w.cls || !EqualNoCase(w.cls->name, *cls))) return false;
    if (title && !EqualNoCase(w.text, *title)) return false;
    return true;
}

// The first window of the list after `after` (or from the start) matching class and title.
HWND SearchListLocked(const std::vector<HWND>& list, HWND after, const std::wstring* cls, ATOM clsAtom,
                      const std::wstring* title, bool& passedAfter) {
    for (HWND h : list) {
        // Windows up to and including `after` are skipped. If `after` is not in this list,
        // passedAfter stays false and nothing matches.
        if (!passedAfter) {
            if (h == after) passedAfter = true;
            continue;
        }
        Window* w = FindLocked(h);
        if (w && TextMatches(*w, cls, clsAtom, title)) return h;
    }
    return nullptr;
}

// First pass of destruction: WM_DESTROY goes to the parent before its children, while the whole
// subtree still exists. Window A with child B gets WM_DESTROY in the order A, B, and then
// WM_NCDESTROY in the order B, A from FreeBottomUp.
void SendDestroyTopDown(HWND hwnd) {
    std::vector<HWND> children;
    {
        auto lock = LockUser();
        Window* w = FindLocked(hwnd);
        if (!w) return;
        // Set before the message goes out, so that a DestroyWindow call from inside the handler
        // returns at once instead of starting a second destruction.
        w->destroying = true;
    }
    SendInternal(hwnd, WM_DESTROY, 0, 0, SMTO_NORMAL, INFINITE, nullptr, nullptr);
    {
        auto lock = LockUser();
        // The child list is read after WM_DESTROY because the handler may have added or destroyed
        // children. If the window itself is gone, the list stays empty and the recursion ends.
        if (Window* w = FindLocked(hwnd)) children = w->children;
    }
    for (HWND c : children)
        SendDestroyTopDown(c);
}

// Second pass: frees the children first, sends WM_NCDESTROY, then removes every link to the window
// and its table entry. Failed creations use it directly, which is why such windows see no
// WM_DESTROY from this path.
void FreeBottomUp(HWND hwnd) {
    std::vector<HWND> children;
    {
        auto lock = LockUser();
        Window* w = FindLocked(hwnd);
        if (!w) return;
        // Works on a copy, since freeing a child changes the parent's own list.
        children = w->children;
    }
    for (HWND c : children)
        FreeBottomUp(c);
    SendInternal(hwnd, WM_NCDESTROY, 0, 0, SMTO_NORMAL, INFINITE, nullptr, nullptr);
    // Cleanup work is gathered under the lock and run after it is released, because deleters and
    // the native back end are outside code that may call back into these functions.
    std::vector<std::function<void()>> deleters;
    std::vector<std::shared_ptr<SendRequest>> failed;
    void* native = nullptr;
    {
        auto lock = LockUser();
        // Holds a strong reference, since erasing the table entry below may drop the last other
        // one while the window is still in use.
        std::shared_ptr<Window> w = RefLocked(hwnd);
        if (!w) return;
        OnWindowGoingAway(*w);
        RemoveFromZOrderLocked(*w);
        if (w->queue) DropMessagesForWindowLocked(*w->queue, hwnd, deleters, failed);
        // Balances the increment in CreateWindowExW. UnregisterClassW refuses to remove a class
        // while this count is above zero.
        if (w->cls) --w->cls->windowCount;
        // Owned windows of other threads lose their owner.
        for (auto& [value, o] : D().windows)
            if (o->owner == hwnd) o->owner = nullptr;
        // The native object is detached under the lock and destroyed after it, so nobody can fetch
        // it from the window once its destruction has begun.
        native = w->native;
        w->native = nullptr;
        D().windows.erase(reinterpret_cast<uintptr_t>(hwnd));
    }
    FailRequests(failed);
    for (auto& d : deleters)
        if (d) d();
    if (native)
        if (NativeBackend* n = Native()) n->Destroy(hwnd, native);
}

} // namespace

// A window gets a native counterpart when a back end exists and the window is not message-only.
// SetParent asks again after a move, since moving to or from HWND_MESSAGE changes the answer.
bool WantsNative(const Window& w) {
    // Windows of other threads (a video window made on a streaming thread) get
    // theirs too; the back end makes it on the GUI thread.
    return Native() && !w.messageOnly;
}

// Clears the desktop-wide and per-queue references to a window that is about to disappear, so that
// no stale handle keeps capture, focus or activation. FreeBottomUp calls it with the lock held,
// before the table entry goes.
void OnWindowGoingAway(Window& w) {
    Desktop& d = D();
    HWND h = w.handle;
    if (d.capture == h) {
        // The capture window and its thread id form a pair and are reset together.
        d.capture = nullptr;
        d.captureTid = 0;
    }
    if (d.foreground == h) d.foreground = nullptr;
    if (d.mouseWindow == h) d.mouseWindow = nullptr;
    if (d.lastDownWindow == h) d.lastDownWindow = nullptr;
    if (w.queue) {
        if (w.queue->focus == h) w.queue->focus = nullptr;
        if (w.queue->active == h) w.queue->active = nullptr;
    }
}

} // namespace vek::user::detail

using namespace vek::user::detail;

// ---- classes ----
ATOM RegisterClassExW(const WNDCLASSEXW* wc) {
    // The order of these tests matters: the atom test comes before wcslen because an atom is not a
    // readable string pointer. Names must have 1 to 255 characters, and the extra byte counts must
    // lie between 0 and 40000, which also makes the later casts to size_t valid.
    if (!wc || wc->cbSize != sizeof(WNDCLASSEXW) || !wc->lpszClassName || IS_INTRESOURCE(wc->lpszClassName) ||
        !wc->lpfnWndProc || wc->cbClsExtra < 0 || wc->cbWndExtra < 0 || wc->cbClsExtra > 40000 ||
        wc->cbWndExtra > 40000 || std::wcslen(wc->lpszClassName) > 255 || !wc->lpszClassName[0]) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto lock = LockUser();
    // The duplicate check and the insertion happen under the same lock, so two threads can't both
    // register one name. The comparison ignores case: "Button" and "BUTTON" collide.
    if (FindClassLocked(wc->lpszClassName)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    auto c = std::make_shared<WindowClass>();
    c->name = wc->lpszClassName;
    c->atom = g_nextClassAtom++;
    c->style = wc->style;
    c->proc = wc->lpfnWndProc;
    c->clsExtra = wc->cbClsExtra;
    c->wndExtra = wc->cbWndExtra;
    c->instance = wc->hInstance;
    c->icon = wc->hIcon;
    c->iconSmall = wc->hIconSm;
    c->cursor = wc->hCursor;
    c->background = wc->hbrBackground;
    // Kept as a plain number because the menu name may be an integer resource id instead of a
    // string. A string is not copied here, so the caller's pointer is what later queries return.
    c->menuName = reinterpret_cast<ULONG_PTR>(wc->lpszMenuName);
    c->extra.assign(static_cast<size_t>(wc->cbClsExtra), 0);
    D().classes.push_back(c);
    return c->atom;
}

ATOM RegisterClassW(const WNDCLASSW* wc) {
    if (!wc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Positional initialisation: the values must follow the field order of WNDCLASSEXW. The final
    // null is the small icon, which the older structure lacks.
    WNDCLASSEXW ex{sizeof(WNDCLASSEXW), wc->style,        wc->lpfnWndProc,   wc->cbClsExtra,
                   wc->cbWndExtra,      wc->hInstance,    wc->hIcon,         wc->hCursor,
                   wc->hbrBackground,   wc->lpszMenuName, wc->lpszClassName, nullptr};
    return RegisterClassExW(&ex);
}

// Removes a class that has no windows left. The instance argument is ignored, as classes are
// looked up by name or atom alone.
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE) {
    auto lock = LockUser();
    auto c = FindClassLocked(className);
    if (!c) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    if (c->windowCount > 0) {
        SetLastError(ERROR_CLASS_HAS_WINDOWS);
        return FALSE;
    }
    // The list gives up its reference here, and `c` keeps the object alive until the function
    // returns.
    std::erase(D().classes, c);
    return TRUE;
}

// Copies the class into the caller's structure and returns the atom as the non-zero success value.
// cbSize is neither checked nor written.
BOOL GetClassInfoExW(HINSTANCE, LPCWSTR className, WNDCLASSEXW* wc) {
    if (!wc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto lock = LockUser();
    auto c = FindClassLocked(className);
    if (!c) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    wc->style = c->style;
    wc->lpfnWndProc = c->proc;
    wc->cbClsExtra = c->clsExtra;
    wc->cbWndExtra = c->wndExtra;
    wc->hInstance = c->instance;
    wc->hIcon = c->icon;
    wc->hIconSm = c->iconSmall;
    wc->hCursor = c->cursor;
    wc->hbrBackground = c->background;
    wc->lpszMenuName = reinterpret_cast<LPCWSTR>(c->menuName);
    wc->lpszClassName = c->name.c_str(); // valid while the class is registered
    return c->atom;
}

BOOL GetClassInfoW(HINSTANCE instance, LPCWSTR className, WNDCLASSW* wc) {
    if (!wc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Goes through the extended form and copies the result only on success, so a failed call
    // leaves the caller's structure untouched.
    WNDCLASSEXW ex{};
    ex.cbSize = sizeof ex;
    BOOL r = GetClassInfoExW(instance, className, &ex);
    if (r)
        *wc = WNDCLASSW{ex.style, ex.lpfnWndProc, ex.cbClsExtra,    ex.cbWndExtra,   ex.hInstance,
                        ex.hIcon, ex.hCursor,     ex.hbrBackground, ex.lpszMenuName, ex.lpszClassName};
    return r;
}

int GetClassNameW(HWND hwnd, LPWSTR name, int maxCount) {
    auto lock = LockUser();
    Window* w = FindLocked(hwnd);
    if (!w || !w->cls) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (!name || maxCount <= 0) return 0;
    // One place is kept for the terminator. With "Button" and maxCount 4, three characters are
    // copied, the buffer holds "But" and the result is 3. For maxCount 1 the buffer becomes an
    // empty string and the result is 0.
    size_t n = std::min(w->cls->name.size(), static_cast<size_t>(maxCount - 1));
    std::wmemcpy(name, w->cls->name.data(), n);
    name[n] = 0;
    return static_cast<int>(n);
}

ULONG_PTR GetClassLongPtrW(HWND hwnd, int index) {
    auto lock = LockUser();
    Window* w = FindLocked(hwnd);
    if (!w || !w->cls) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    WindowClass& c = *w->cls;
    switch (index) {
    case GCLP_WNDPROC:
        return reinterpret_cast<ULONG_PTR>(c.proc);
    case GCL_STYLE:
        return c.style;
    case GCLP_HBRBACKGROUND:
        return reinterpret_cast<ULONG_PTR>(c.background);
    case GCLP_HCURSOR:
        return reinterpret_cast<ULONG_PTR>(c.cursor);
    case GCLP_HICON:
        return reinterpret_cast<ULONG_PTR>(c.icon);
    case GCLP_HICONSM:
        return reinterpret_cast<ULONG_PTR>(c.iconSmall);
    case GCLP_HMODULE:
        return reinterpret_cast<ULONG_PTR>(c.instance);
    case GCL_CBWNDEXTRA:
        return static_cast<ULONG_PTR>(c.wndExtra);
    case GCL_CBCLSEXTRA:
        return static_cast<ULONG_PTR>(c.clsExtra);
    case GCW_ATOM:
        return c.atom;
    case GCLP_MENUNAME:
        return c.menuName;
    default:
        // Non-negative indices are byte offsets into the class's extra memory, and the full value
        // must fit: with 16 extra bytes and 8-byte values, offset 8 is accepted and offset 9 is
        // not. memcpy is used because the offset need not be aligned.
        if (index >= 0 && static_cast<size_t>(index) + sizeof(ULONG_PTR) <= c.extra.size()) {
            ULONG_PTR v = 0;
            std::memcpy(&v, c.extra.data() + index, sizeof v);
            return v;
        }
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
}

// Changes the class shared by its windows and returns the previous value. Zero is also a possible
// old value, so a caller has to look at the last error to tell failure apart. The atom and the two
// extra sizes have no case here and end as an invalid index.
ULONG_PTR SetClassLongPtrW(HWND hwnd, int index, LONG_PTR value) {
    auto lock = LockUser();
    Window* w = FindLocked(hwnd);
    if (!w || !w->cls) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    WindowClass& c = *w->cls;
    ULONG_PTR old = 0;
    // Swaps a handle or function pointer whatever its type: the old one is saved as an integer and
    // the new value is cast to the field's own type.
    auto swapPtr = [&](auto& field) {
        old = reinterpret_cast<ULONG_PTR>(field);
        field = reinterpret_cast<std::remove_reference_t<decltype(field)>>(value);
    };
    switch (index) {
    case GCLP_WNDPROC:
        // Affects windows created later. Existing ones carry their own copy of the procedure,
        // taken in CreateWindowExW.
        swapPtr(c.proc);
        break;
    case GCL_STYLE:
        old = c.style;
        c.style = static_cast<UINT>(value);
        break;
    case GCLP_HBRBACKGROUND:
        swapPtr(c.background);
        break;
    case GCLP_HCURSOR:
        swapPtr(c.cursor);
        break;
    case GCLP_HICON:
        swapPtr(c.icon);
        break;
    case GCLP_HICONSM:
        swapPtr(c.iconSmall);
        break;
    case GCLP_HMODULE:
        swapPtr(c.instance);
        break;
    case GCLP_MENUNAME:
        old = c.menuName;
        c.menuName = static_cast<ULONG_PTR>(value);
        break;
    default:
        if (index >= 0 && static_cast<size_t>(index) + sizeof(ULONG_PTR) <= c.extra.size()) {
            std::memcpy(&old, c.extra.data() + index, sizeof old);
            std::memcpy(c.extra.data() + index, &value, sizeof value);
            break;
        }
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    return old;
}

// Keeps the low 32 bits of the value, which suits the style, the atom and the sizes. Pointer-sized
// values need GetClassLongPtrW.
DWORD GetClassLongW(HWND hwnd, int index) {
    return static_cast<DWORD>(GetClassLongPtrW(hwnd, index));
}

// ---- creation and destruction ----
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    // Creation runs in fixed stages: resolve class and parent, settle position and size, enter the
    // window in the table, then run the hooks and messages. From the first hook onward outside
    // code runs, so the window may be gone after each stage.
    ChooseBackendOnce();
    auto q = CurrentQueue();
    bool messageOnly = parent == HWND_MESSAGE;
    HWND realParent = nullptr;
    HWND owner = nullptr;
    std::shared_ptr<WindowClass> cls;
    WNDPROC classProc = nullptr;
    int classExtra = 0;
    {
        auto lock = LockUser();
        // The shared pointer keeps the class object alive after the lock is released, and the
        // procedure and extra size are copied while it is still held.
        cls = FindClassLocked(className);
        if (!cls) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        classProc = cls->proc;
        classExtra = cls->wndExtra;
        if (messageOnly) {
            // A message-only window has no parent among ordinary windows and can't be shown, so
            // both bits are dropped before the style is used further.
            style &= ~static_cast<DWORD>(WS_CHILD | WS_VISIBLE);
        } else if (style & WS_CHILD) {
            // A child needs an existing local parent. A null parent and an unknown handle give
            // different errors.
            if (!parent || !FindLocked(parent)) {
                SetLastError(parent ? ERROR_INVALID_WINDOW_HANDLE : ERROR_TLW_WITH_WSCHILD);
                return nullptr;
            }
            realParent = parent;
        } else if (parent && parent != DesktopHandle()) {
            if (!FindLocked(parent)) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return nullptr;
            }
            // An owner must be a top-level window. If the caller passes a button inside a dialog,
            // the dialog's top-level window becomes the owner.
            owner = TopLevelOfLocked(parent);
        }
    }
    const bool topLevel = !realParent && !messageOnly;
    if (topLevel && !(style & WS_POPUP))
        style |= WS_CLIPSIBLINGS | WS_CAPTION; // overlapped windows always have both
    if (topLevel) {
        // These values remain as the work area if the query below doesn't fill in the rectangle.
        RECT work{0, 0, 1024, 768};
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        // A default x decides y as well, so whatever y the caller passed is ignored. The same
        // holds for width and height below.
        if (x == CW_USEDEFAULT) {
            if (style & WS_POPUP) {
                x = y = 0;
            } else {
                static std::atomic<int> cascade{0}; // each new default position a step further
                // The offsets run 0, 26, 52 up to 182 and then start again at 0. With a work area
                // starting at (0, 0), the second default window lands at (26, 26). The counter is
                // atomic because threads create windows concurrently.
                int step = (cascade++ % 8) * 26;
                x = work.left + step;
                y = work.top + step;
            }
        }
        if (width == CW_USEDEFAULT) {
            if (style & WS_POPUP) {
                width = height = 0;
            } else {
                // Three quarters of the work area: 1024 by 768 gives a window of 768 by 576.
                width = (work.right - work.left) * 3 / 4;
                height = (work.bottom - work.top) * 3 / 4;
            }
        }
    } else {
        // Children and message-only windows get no cascade or default size; the placeholder values
        // turn into 0.
        if (x == CW_USEDEFAULT) x = y = 0;
        if (width == CW_USEDEFAULT) width = height = 0;
    }
    // Negative sizes would produce an inverted rectangle. CW_USEDEFAULT is itself negative, so a
    // height given that way beside an explicit width ends up as 0 here.
    if (width < 0) width = 0;
    if (height < 0) height = 0;

    HWND hwnd = AllocateHandleValue();
    auto win = std::make_shared<Window>();
    win->handle = hwnd;
    win->tid = q->tid;
    win->queue = q;
    win->cls = cls;
    win->proc = classProc;
    // The show-state bits are held back, as the window isn't shown yet. The local `style` still
    // has them, and the ShowWindow calls at the end act on it.
    win->style = style & ~static_cast<DWORD>(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
    win->exStyle = exStyle;
    win->parent = realParent;
    win->owner = owner;
    win->messageOnly = messageOnly;
    win->id = reinterpret_cast<LONG_PTR>(menu);
    win->instance = instance;
    win->extra.assign(static_cast<size_t>(classExtra), 0);
    // Screen coordinates for a top-level window, coordinates relative to the parent's client area
    // for a child. SetParent converts between the two.
    win->rect = RECT{x, y, x + width, y + height};
    win->client = RECT{0, 0, width, height};
    win->normalRect = win->rect;
    {
        auto lock = LockUser();
        // The entry must exist before any message or native call, because those get just the
        // handle and look the window up by it.
        D().windows[reinterpret_cast<uintptr_t>(hwnd)] = win;
        ++cls->windowCount;
        // Message-only windows stay out of the order lists, and so out of EnumWindows and the
        // ordinary searches. FindWindowExW collects them from the table instead.
        if (!messageOnly) InsertInZOrderLocked(*win, HWND_TOP);
    }
    if (topLevel) EnsureListener();
    if (WantsNative(*win)) Native()->Create(hwnd);

    // What the handlers see through lParam. It carries the style with its visible, minimize and
    // maximize bits, unlike the stored window style, and the owner stands in when there is no
    // parent.
    CREATESTRUCTW cs{param,     instance, menu, realParent ? realParent : owner, height,
                     width,     y,        x,    static_cast<LONG>(style),        windowName,
                     className, exStyle};
    // Sizable or non-popup top-level windows are held to their tracking limits before WM_NCCREATE,
    // so handlers see the final size in `cs`.
    if (topLevel && ((style & WS_THICKFRAME) || !(style & WS_POPUP))) {
        MINMAXINFO mmi{};
        ComputeMinMax(hwnd, mmi);
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // requires. With a minimum of 120 and a maximum of 100, the width becomes 120.
        int cx = std::clamp<int>(width, mmi.ptMinTrackSize.x,
                                 std::max(mmi.ptMinTrackSize.x, mmi.ptMaxTrackSize.x));
        int cy = std::clamp<int>(height, mmi.ptMinTrackSize.y,
                                 std::max(mmi.ptMinTrackSize.y, mmi.ptMaxTrackSize.y));
        if (cx != width || cy != height) {
            width = cs.cx = cx;
            height = cs.cy = cy;
            auto lock = LockUser();
            win->rect = RECT{x, y, x + width, y + height};
            win->normalRect = win->rect;
        }
    }
    // A hook that refuses, like a WM_NCCREATE that returns 0, ends creation before WM_CREATE. The
    // window is freed directly, so its procedure gets WM_NCDESTROY without WM_DESTROY.
    if (!RunCreateHooks(hwnd, &cs)) {
        FreeBottomUp(hwnd);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!SendInternal(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs), SMTO_NORMAL, INFINITE, nullptr,
                      nullptr)) {
        FreeBottomUp(hwnd);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    {
        RECT r;
        {
            auto lock = LockUser();
            r = win->rect;
        }
        // WM_NCCALCSIZE overwrites `r` with the client area in the window's own coordinates, so
        // the original is kept to make it relative. A window at (100, 100, 500, 400) whose handler
        // returns (104, 130, 496, 396) gets the client rectangle (4, 30, 396, 296).
        RECT windowRect = r;
        SendInternal(hwnd, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&r), SMTO_NORMAL, INFINITE, nullptr,
                     nullptr);
        auto lock = LockUser();
        if (Window* w = FindLocked(hwnd))
            w->client = RECT{r.left - windowRect.left, r.top - windowRect.top, r.right - windowRect.left,
                             r.bottom - windowRect.top};
    }
    if (SendInternal(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs), SMTO_NORMAL, INFINITE, nullptr,
                     nullptr) == -1) {
        // WM_CREATE returning -1 cancels creation through the normal destruction path. That call
        // returns early if a destruction is already under way, so a window still in the table
        // afterwards is freed directly.
        DestroyWindow(hwnd);
        if (Ref(hwnd)) FreeBottomUp(hwnd);
        return nullptr;
    }
    RECT client;
    POINT origin;
    {
        auto lock = LockUser();
        Window* w = FindLocked(hwnd);
        if (!w) return nullptr; // destroyed during WM_CREATE
        w->created = true;
        client = w->client;
        // The client origin in the coordinates of `rect`, which are the parent's for a child.
        // WM_MOVE below reports this point, not the window's outer corner.
        origin = POINT{w->rect.left + w->client.left, w->rect.top + w->client.top};
    }
    // The parent hears of the new child only after WM_CREATE has succeeded. The low word is the
    // message and the high word the low 16 bits of the child's id.
    if (realParent && !(exStyle & WS_EX_NOPARENTNOTIFY))
        SendInternal(realParent, WM_PARENTNOTIFY, MAKEWPARAM(WM_CREATE, static_cast<WORD>(win->id)),
                     reinterpret_cast<LPARAM>(hwnd), SMTO_NORMAL, INFINITE, nullptr, nullptr);
    SendInternal(hwnd, WM_SIZE, SIZE_RESTORED,
                 MAKELPARAM(client.right - client.left, client.bottom - client.top), SMTO_NORMAL, INFINITE,
                 nullptr, nullptr);
    SendInternal(hwnd, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y), SMTO_NORMAL, INFINITE, nullptr, nullptr);
    // The size, move and parent handlers above may have destroyed the window, so it is checked
    // before being shown.
    if (!Ref(hwnd)) return nullptr;
    // Minimize wins over maximize, and either wins over plain visible. A maximized window is shown
    // even without WS_VISIBLE.
    if (style & WS_MINIMIZE)
        ShowWindow(hwnd, (style & WS_VISIBLE) ? SW_SHOWMINIMIZED : SW_MINIMIZE);
    else if (style & WS_MAXIMIZE)
        ShowWindow(hwnd, SW_SHOWMAXIMIZED);
    else if (style & WS_VISIBLE)
        ShowWindow(hwnd, SW_SHOW);
    // Showing the window sends messages too, so the handle is returned only if the window survived
    // them.
    return Ref(hwnd) ? hwnd : nullptr;
}

// Destroys a window, its children and the windows it owns on the same thread. The parent is told
// first, then the window is hidden, activation moves on, and owned windows go before the two
// destruction passes.
BOOL DestroyWindow(HWND hwnd) {
    HWND parent = nullptr;
    LONG_PTR id = 0;
    DWORD exStyle = 0;
    bool visible = false;
    bool wasActive = false;
    HWND owner = nullptr;
    std::vector<HWND> owned;
    {
        auto lock = LockUser();
        Window* w = FindLocked(hwnd);
        if (!w) {
            SetLastError(IsRemoteWindow(hwnd) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        // Only the creating thread may destroy a window; other threads get an access error.
        if (w->tid != GetCurrentThreadId()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        if (w->destroying) return TRUE;
        // These values are copied because the messages sent below run without the lock and may
        // change or remove the window.
        parent = w->parent;
        id = w->id;
        exStyle = w->exStyle;
        visible = (w->style & WS_VISIBLE) != 0;
        wasActive = w->queue && w->queue->active == hwnd;
        owner = w->owner;
        for (HWND h : D().topLevels) {
            Window* o = FindLocked(h);
            // Owned windows of other threads are left out, since this thread may not destroy them.
            // FreeBottomUp clears their owner later.
            if (o && o->owner == hwnd && o->tid == w->tid) owned.push_back(h);
        }
    }
    if (parent && !(exStyle & WS_EX_NOPARENTNOTIFY))
        SendInternal(parent, WM_PARENTNOTIFY, MAKEWPARAM(WM_DESTROY, static_cast<WORD>(id)),
                     reinterpret_cast<LPARAM>(hwnd), SMTO_NORMAL, INFINITE, nullptr, nullptr);
    // Hiding comes before the activation change and before WM_DESTROY, while the window is still
    // complete. The other flags keep its position, size, order and activation as they are.
    if (visible)
        SetWindowPosInternal(hwnd, nullptr, 0, 0, 0, 0,
                             SWP_HIDEWINDOW | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
    if (wasActive) {
        // The owner takes the activation, as on Windows, else the next window of the thread.
        HWND next;
        {
            auto lock = LockUser();
            next = NextActiveWindowLocked(hwnd, owner);
        }
        ActivateWindow(next, next ? WA_ACTIVE : WA_INACTIVE);
    }
    for (HWND o : owned)
        DestroyWindow(o);
    // Any of the steps above may have led a handler to destroy this window already, in which case
    // the work is done and the call counts as successful.
    if (!Ref(hwnd)) return TRUE;
    SendDestroyTopDown(hwnd);
    FreeBottomUp(hwnd);
    return TRUE;
}

// Looks in the local table first. A missing handle whose value belongs to this process is simply
// dead, so only other values lead to a question about remote windows.
BOOL IsWindow(HWND hwnd) {
    if (!hwnd) return FALSE;
    if (hwnd == DesktopHandle()) return TRUE;
    {
        auto lock = LockUser();
        if (FindLocked(hwnd)) return TRUE;
    }
    if (IsOwnHandleValue(hwnd)) return FALSE;
    return RemoteIsWindow(hwnd) ? TRUE : FALSE;
}

// Every window in the local table counts as Unicode, so this is just an existence test.
BOOL IsWindowUnicode(HWND hwnd) {
    return Ref(hwnd) ? TRUE : FALSE;
}

LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return CallProc(proc, hwnd, msg, wParam, lParam);
}

// ---- window longs ----
LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) {
    auto lock = LockUser();
    Window* w = FindLocked(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    switch (index) {
    case GWLP_WNDPROC:
        return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE:
        return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT:
        // A child reports its parent and a top-level window its owner, through the same index.
        return reinterpret_cast<LONG_PTR>(w->parent ? w->parent : w->owner);
    case GWLP_ID:
        return w->id;
    case GWLP_USERDATA:
        return w->userData;
    case GWL_STYLE:
        return static_cast<LONG>(w->style);
    case GWL_EXSTYLE:
        return static_cast<LONG>(w->exStyle);
    default:
        if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG_PTR) <= w->extra.size()) {
            LONG_PTR v = 0;
            std::memcpy(&v, w->extra.data() + index, sizeof v);
            return v;
        }
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
}

LONG GetWindowLongW(HWND hwnd, int index) {
    // Extra bytes are read here in the narrow width. With 8 extra bytes, offset 4 is valid for a
    // 4-byte LONG (4 + 4 = 8) but not for an 8-byte LONG_PTR (4 + 8 = 12). Negative indices name
    // fixed fields and go through the wide function.
    if (index >= 0) {
        auto lock = LockUser();
        Window* w = FindLocked(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        if (static_cast<size_t>(index) + sizeof(LONG) > w->extra.size()) {
            SetLastError(ERROR_INVALID_INDEX);
            return 0;
        }
        LONG v = 0;
        std::memcpy(&v, w->extra.data() + index, sizeof v);
        return v;
    }
    return static_cast<LONG>(GetWindowLongPtrW(hwnd, index));
}

namespace {

// Passed by pointer to WM_STYLECHANGING, whose handler may edit styleNew, so the field order must
// match what window procedures expect of the Windows structure.
struct StyleStruct {
    DWORD styleOld;
    DWORD styleNew;
};

// Shared body of the two setters; `width` is the number of extra bytes to exchange. Plain fields
// are swapped and returned under the lock. Style changes leave the switch and continue unlocked,
// because they send messages.
LONG_PTR SetLong(HWND hwnd, int index, LONG_PTR value, size_t width) {
    LONG_PTR old = 0;
    DWORD oldStyle = 0;
    bool styleChange = false;
    {
        auto lock = LockUser();
        Window* w = FindLocked(hwnd);
        if (!w) {
            SetLastError(IsRemoteWindow(hwnd) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        switch (index) {
        case GWLP_WNDPROC:
            old = reinterpret_cast<LONG_PTR>(w->proc);
            w->proc = reinterpret_cast<WNDPROC>(value);
            return old;
        case GWLP_HINSTANCE:
            old = reinterpret_cast<LONG_PTR>(w->instance);
            w->instance = reinterpret_cast<HINSTANCE>(value);
            return old;
        case GWLP_HWNDPARENT:
            old = reinterpret_cast<LONG_PTR>(w->parent ? w->parent : w->owner);
            // Changes the owner of a top-level window, raised to its top-level window as in
            // creation. A window with a parent is left as it is and just reports that parent;
            // SetParent is the way to move it.
            if (!w->parent) w->owner = TopLevelOfLocked(reinterpret_cast<HWND>(value));
            return old;
        case GWLP_ID:
            old = w->id;
            w->id = value;
            return old;
        case GWLP_USERDATA:
            old = w->userData;
            w->userData = value;
            return old;
        case GWL_STYLE:
        case GWL_EXSTYLE:
            oldStyle = index == GWL_STYLE ? w->style : w->exStyle;
            styleChange = true;
            break;
        default:
            if (index >= 0 && static_cast<size_t>(index) + width <= w->extra.size()) {
                std::memcpy(&old, w->extra.data() + index, width);
                std::memcpy(w->extra.data() + index, &value, width);
                // memcpy filled only part of `old`, so it is sign-extended: four stored bytes FF
                // FF FF FF come back as -1, not 4294967295.
                if (width == sizeof(LONG)) old = static_cast<LONG>(old);
                return old;
            }
            SetLastError(ERROR_INVALID_INDEX);
            return 0;
        }
    }
    if (!styleChange) return old;
    StyleStruct ss{oldStyle, static_cast<DWORD>(value)};
    SendInternal(hwnd, WM_STYLECHANGING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&ss),
                 SMTO_NORMAL, INFINITE, nullptr, nullptr);
    {
        auto lock = LockUser();
        Window* w = FindLocked(hwnd);
        // The handler may have destroyed the window, and then there is nothing left to store or to
        // announce.
        if (!w) return static_cast<LONG>(oldStyle);
        if (index == GWL_STYLE) {
            // Takes the value from the structure, not from the argument, so that edits made during
            // WM_STYLECHANGING take effect.
            w->style = ss.styleNew;
        } else {
            // the topmost state changes only through SetWindowPos
            w->exStyle = (ss.styleNew & ~static_cast<DWORD>(WS_EX_TOPMOST)) | (w->exStyle & WS_EX_TOPMOST);
        }
    }
    SendInternal(hwnd, WM_STYLECHANGED, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&ss),
                 SMTO_NORMAL, INFINITE, nullptr, nullptr);
    if (NativeBackend* n = Native()) {
        if (HasNative(hwnd)) {
            // The native object is updated on the thread that owns the window. Visibility and the
            // enabled state follow the style bits, so they are synchronised along with the style.
            RunOnOwner(hwnd, [n, hwnd] {
                n->SyncStyle(hwnd);
                n->SyncVisible(hwnd);
                n->SyncEnabled(hwnd);
                return LRESULT(0);
            });
        }
    }
    return static_cast<LONG>(oldStyle);
}

} // namespace

LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
    return SetLong(hwnd, index, value, sizeof(LONG_PTR));
}

LONG SetWindowLongW(HWND hwnd, int index, LONG value) {
    return static_cast<LONG>(SetLong(
        hwnd, index,
        index == GWL_STYLE || index == GWL_EXSTYLE ? static_cast<LONG_PTR>(static_cast<DWORD>(value)) : value,
        sizeof(LONG)));
}

// ---- properties ----
BOOL SetPropW(HWND hwnd, LPCWSTR name, HANDLE data) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Setting a name again replaces the value in place, so a key occurs at most once. The window
    // stores the handle value only, and nothing here frees the one it replaces.
    std::wstring key = PropKey(name);
    auto lock = LockUser();
    Window* w = FindLocked(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    for (auto& [k, v] : w->props) {
        if (k == key) {
            v = data;
            return TRUE;
        }
    }
    w->props.emplace_back(key, data);
    return TRUE;
}

HANDLE GetPropW(HWND hwnd, LPCWSTR name) {
    if (!name) return nullptr;
    std::wstring key = PropKey(name);
    auto lock = LockUser();
    Window* w = FindLocked(hwnd);
    if (!w) return nullptr;
    for (auto& [k, v] : w->props)
        if (k == key) return v;
    return nullptr;
}

// Removes the entry and hands its value back to the caller, who remains responsible for what it
// refers to. Null means that the window or the name was not found, or that null had been stored.
HANDLE RemovePropW(HWND hwnd, LPCWSTR name) {
    if (!name) return nullptr;
    std::wstring key = PropKey(name);
    auto lock = LockUser();
    Window* w = FindLocked(hwnd);
    if (!w) return nullptr;
    for (auto it = w->props.begin(); it != w->props.end(); ++it) {
        if (it->first == key) {
            HANDLE v = it->second;
            w->props.erase(it);
            return v;
        }
    }
    return nullptr;
}

// ---- relations ----
HWND GetParent(HWND hwnd) {
    auto lock = LockUser();
    Window* w = FindLocked(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // The style decides the answer: a child gives its parent, a popup its owner. An overlapped
    // window gives null even if it has an owner; GetWindow with GW_OWNER reports that one.
    if (w->style & WS_CHILD) return w->parent;
    if (w->style & WS_POPUP) return w->owner;
    return nullptr;
}

HWND GetAncestor(HWND hwnd, UINT flags) {
    auto lock = LockUser();
    Window* w = FindLocked(hwnd);
    if (!w) return nullptr;
    switch (flags) {
    case GA_PARENT:
        if (w->messageOnly) return MessageRootHandle();
        // Unlike GetParent, this ignores owners and gives the desktop for a top-level window.
        return w->parent ? w->parent : DesktopHandle();
    case GA_ROOT:
        return TopLevelOfLocked(hwnd);
    case GA_ROOTOWNER: {
        HWND root = TopLevelOfLocked(hwnd);
        // Climbs from owner to owner, up to the window that has none. The limit of 64 steps ends
        // the walk even if the owners form a loop.
        for (int guard = 0; guard < 64; ++guard) {
            Window* r = FindLocked(root);
            if (!r || !r->owner) break;
            root = r->owner;
        }
        return root;
    }
    default:
        return nullptr;
    }
}

HWND GetWindow(HWND hwnd, UINT cmd) {
    auto lock = LockUser();
    // The desktop has no entry in the table, so it is handled before the lookup. Its children are
    // the top-level windows.
    if (hwnd == DesktopHandle()) {
        if (cmd == GW_CHILD) return D().topLevels.empty() ? nullptr : D().topLevels.front();
        return nullptr;
    }
    Window* w = FindLocked(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    if (cmd == GW_OWNER) return w->parent ? nullptr : w->owner;
    if (cmd == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
    if (cmd == GW_ENABLEDPOPUP) return nullptr;
    // A message-only window is in no order list, so it has no siblings to report.
    if (w->messageOnly) return nullptr;
    const std::vector<HWND>* list = &D().topLevels;
    if (w->parent) {
        Window* p = FindLocked(w->parent);
        if (!p) return nullptr;
        list = &p->children;
    }
    if (list->empty()) return nullptr;
    // If the window is missing from its list, next and previous give null instead of stepping from
    // the end iterator.
    auto it = std::find(list->begin(), list->end(), hwnd);
    switch (cmd) {
    case GW_HWNDFIRST:
        return list->front();
    case GW_HWNDLAST:
        return list->back();
    case GW_HWNDNEXT:
        return (it == list->end() || it + 1 == list->end()) ? nullptr : *(it + 1);
    case GW_HWNDPREV:
        return (it == list->end() || it == list->begin()) ? nullptr : *(it - 1);
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
}

HWND GetTopWindow(HWND hwnd) {
    if (!hwnd) hwnd = DesktopHandle();
    return GetWindow(hwnd, GW_CHILD);
}

BOOL IsChild(HWND parent, HWND hwnd) {
    auto lock = LockUser();
    Window* w = FindLocked(hwnd);
    // Climbs from the window towards the top, and stops at the first one that isn't a child. A
    // window is not its own child, since the comparison starts with its parent.
    while (w && (w->style & WS_CHILD) && w->parent) {
        if (w->parent == parent) return TRUE;
        w = FindLocked(w->parent);
    }
    return FALSE;
}

HWND GetDesktopWindow() {
    return DesktopHandle();
}

// Moves a window to another parent, to the desktop or to the message-only set, and returns the
// former parent. The work runs on the window's own thread. The style bits are not touched, so
// WS_CHILD and WS_POPUP remain the caller's task.
HWND SetParent(HWND child, HWND newParent) {
    HWND old = nullptr;
    bool ok = false;
    LRESULT r = RunOnOwner(
        child,
        [&]() -> LRESULT {
            void* native = nullptr;
            {
                auto lock = LockUser();
                Window* w = FindLocked(child);
                if (!w) return 0;
                bool toMessage = newParent == HWND_MESSAGE;
                // A null parent, the desktop and HWND_MESSAGE are all stored as no parent;
                // messageOnly tells the last one apart.
                HWND target = (newParent == DesktopHandle() || toMessage) ? nullptr : newParent;
                if (target) {
                    // a window can't become its own descendant
                    for (Window* p = FindLocked(target); p; p = p->parent ? FindLocked(p->parent) : nullptr)
                        if (p->handle == child) return 0;
                    if (!FindLocked(target)) return 0;
                }
                old = w->parent ? w->parent : DesktopHandle();
                // The screen position has to be measured, and the old list left, while `parent`
                // still names the old parent.
                RECT screen = ScreenRectLocked(*w);
                if (!w->messageOnly) RemoveFromZOrderLocked(*w);
                w->parent = target;
                w->messageOnly = toMessage;
                if (target) {
                    // The window stays at the same place on screen. A screen rectangle (300, 200,
                    // 400, 260) under a parent whose client origin is (250, 150) becomes (50, 50,
                    // 150, 110).
                    POINT o = ClientOriginLocked(*FindLocked(target));
                    w->rect =
                        RECT{screen.left - o.x, screen.top - o.y, screen.right - o.x, screen.bottom - o.y};
                } else {
                    w->rect = screen;
                }
                if (!toMessage) InsertInZOrderLocked(*w, HWND_TOP);
                // Detached under the lock and destroyed after it, the same split as in
                // FreeBottomUp.
                native = w->native;
                w->native = nullptr;
            }
            // The widget is made again under its new parent.
            if (NativeBackend* n = Native()) {
                if (native) n->Destroy(child, native);
                std::shared_ptr<Window> w = Ref(child);
                if (w && WantsNative(*w)) {
                    // the window keeps its state: shown where it was shown, on top of its new siblings
                    n->Create(child);
                    n->SyncVisible(child);
                    n->SyncZOrder(child);
                }
            }
            return 1;
        },
        &ok);
    // Both an owner-thread call that didn't run and a refused move, such as one below the window's
    // own descendant, are reported as an invalid handle.
    if (!ok || !r) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return old;
}

// ---- enumeration and search ----
BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam) {
    if (!proc) return FALSE;
    // Enumerates a copy, so the callback runs without the lock and may create or destroy windows.
    // Those destroyed meanwhile are skipped, and new ones don't appear.
    std::vector<HWND> list;
    {
        auto lock = LockUser();
        list = D().topLevels;
    }
    for (HWND h : list) {
        if (!Ref(h)) continue;
        if (!proc(h, lParam)) return FALSE;
    }
    return TRUE;
}

// Visits all descendants, not just direct children, in the order of CollectDescendantsLocked. An
// unknown parent gives an empty list and TRUE.
BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam) {
    if (!parent || parent == DesktopHandle()) return EnumWindows(proc, lParam);
    if (!proc) return FALSE;
    std::vector<HWND> list;
    {
        auto lock = LockUser();
        CollectDescendantsLocked(parent, list);
    }
    for (HWND h : list) {
        if (!Ref(h)) continue;
        if (!proc(h, lParam)) return FALSE;
    }
    return TRUE;
}

// Covers the top-level windows of one thread. TRUE also results when the thread has none, since
// only a callback returning FALSE stops the walk.
BOOL EnumThreadWindows(DWORD threadId, WNDENUMPROC proc, LPARAM lParam) {
    if (!proc) return FALSE;
    std::vector<HWND> list;
    {
        auto lock = LockUser();
        for (HWND h : D().topLevels)
            if (Window* w = FindLocked(h); w && w->tid == threadId) list.push_back(h);
    }
    for (HWND h : list) {
        if (!Ref(h)) continue;
        if (!proc(h, lParam)) return FALSE;
    }
    return TRUE;
}

HWND FindWindowExW(HWND parent, HWND childAfter, LPCWSTR className, LPCWSTR windowName) {
    std::wstring cls, title;
    ATOM atom = 0;
    const std::wstring* clsp = nullptr;
    const std::wstring* titlep = nullptr;
    if (className) {
        if (IS_INTRESOURCE(className)) {
            atom = static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(className));
        } else {
            cls = className;
            clsp = &cls;
        }
    }
    if (windowName) {
        title = windowName;
        titlep = &title;
    }
    bool searchTop = !parent || parent == DesktopHandle();
    HWND found = nullptr;
    bool afterIsLocal = true;
    {
        auto lock = LockUser();
        // Without a starting window the search begins at the first entry; otherwise
        // SearchListLocked has to reach childAfter first.
        bool passed = childAfter == nullptr;
        if (searchTop) {
            found = SearchListLocked(D().topLevels, childAfter, clsp, atom, titlep, passed);
            // Records whether childAfter is one of ours. If so, the local list has been searched
            // past it and the remote search starts from its beginning; if not, it is passed on as
            // the remote starting point.
            afterIsLocal = childAfter == nullptr || FindLocked(childAfter) != nullptr;
        } else if (parent == HWND_MESSAGE) {
            std::vector<HWND> list;
            for (auto& [v, w] : D().windows)
                if (w->messageOnly) list.push_back(w->handle);
            // Sorting by handle gives repeated calls one common order, which continuing after
            // childAfter depends on.
            std::sort(list.begin(), list.end());
            found = SearchListLocked(list, childAfter, clsp, atom, titlep, passed);
        } else {
            Window* p = FindLocked(parent);
            if (!p) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return nullptr;
            }
            found = SearchListLocked(p->children, childAfter, clsp, atom, titlep, passed);
        }
    }
    // Only top-level searches go on to other processes. A class given as an atom stays local,
    // since the remote call takes a class name and a title but no atom.
    if (found || !searchTop || atom) return found;
    // Then the top-level windows of the user's other processes.
    return RemoteFindWindow(clsp, titlep, afterIsLocal ? nullptr : childAfter);
}

HWND FindWindowW(LPCWSTR className, LPCWSTR windowName) {
    return FindWindowExW(nullptr, nullptr, className, windowName);
}

namespace vek::user {

// Searches this process's top-level windows and doesn't go on to the remote search. Class and
// title must both match, and `passed` starts as true so that the first window is considered.
HWND FindThisProcessWindow(const std::wstring& className, const std::wstring& windowName) {
    auto lock = LockUser();
    bool passed = true;
    return SearchListLocked(D().topLevels, nullptr, &className, 0, &windowName, passed);
}

} // namespace vek::user

// Widens both names and uses the wide search. Pure ASCII is copied character by character, while
// text with a byte of 0x80 or above goes through the ANSI code page. An atom is passed on
// unchanged, because it is not a string.
HWND FindWindowA(LPCSTR className, LPCSTR windowName) {
    auto widen = [](LPCSTR s) {
        std::string_view v(s);
        bool ascii =
            std::all_of(v.begin(), v.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        return ascii ? std::wstring(v.begin(), v.end()) : vek::text::CodePageToWide(CP_ACP, v);
    };
    std::wstring cls, title;
    LPCWSTR clsp = nullptr, titlep = nullptr;
    if (className) {
        if (IS_INTRESOURCE(className)) {
            clsp = reinterpret_cast<LPCWSTR>(className);
        } else {
            cls = widen(className);
            clsp = cls.c_str();
        }
    }
    if (windowName) {
        title = widen(windowName);
        titlep = title.c_str();
    }
    return FindWindowExW(nullptr, nullptr, clsp, titlep);
}

// ---- text ----
int GetWindowTextW(HWND hwnd, LPWSTR text, int maxCount) {
    if (!text || maxCount <= 0) return 0;
    // Leaves an empty string in the buffer if the handle is refused or the window procedure writes
    // nothing.
    text[0] = 0;
    if (!Ref(hwnd)) {
        SetLastError(IsRemoteWindow(hwnd) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // The text comes from the window procedure, so a control may answer with something other than
    // the stored `text`. The lock is not held here, as the handler is free to call back.
    return static_cast<int>(
        SendMessageW(hwnd, WM_GETTEXT, static_cast<WPARAM>(maxCount), reinterpret_cast<LPARAM>(text)));
}

int GetWindowTextLengthW(HWND hwnd) {
    if (!Ref(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return static_cast<int>(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
    if (!Ref(hwnd)) {
        SetLastError(IsRemoteWindow(hwnd) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

namespace vek::user {

// Sets a separate title for the native window without changing the text that WM_GETTEXT deals
// with. An empty title removes the override, since GetWindowDesktopTitle then falls back to the
// window text.
bool SetWindowDesktopTitle(HWND hwnd, const std::wstring& title) {
    {
        auto lock = LockUser();
        Window* w = FindLocked(hwnd);
        if (!w) return false;
        w->desktopTitle = title;
    }
    if (NativeBackend* n = Native(); n && HasNative(hwnd)) n->SyncTitle(hwnd);
    return true;
}

std::wstring GetWindowDesktopTitle(HWND hwnd) {
    auto lock = LockUser();
    Window* w = FindLocked(hwnd);
    if (!w) return {};
    return w->desktopTitle.empty() ? w->text : w->desktopTitle;
}

} // namespace vek::user

DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId) {
    auto lock = LockUser();
    Window* w = FindLocked(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // The table holds windows of this process alone, so its own id is the answer. For an unknown
    // handle the output is left unwritten.
    if (processId) *processId = static_cast<DWORD>(::getpid());
    return w->tid;
}

int GetDlgCtrlID(HWND hwnd) {
    auto lock = LockUser();
    Window* w = FindLocked(hwnd);
    // The id field also holds the menu argument given at creation, so it counts as a control id
    // only for child windows.
    if (!w || !(w->style & WS_CHILD)) return 0;
    return static_cast<int>(w->id);
}

HWND GetDlgItem(HWND dialog, int id) {
    auto lock = LockUser();
    Window* d = FindLocked(dialog);
    if (!d) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // Searches direct children only and returns the first match. Ids are compared as int, the same
    // narrowing that GetDlgCtrlID applies.
    for (HWND c : d->children)
        if (Window* w = FindLocked(c); w && static_cast<int>(w->id) == id) return c;
    SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
    return nullptr;
}
