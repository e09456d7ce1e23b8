// The process-wide table of windows and classes, window-handle values and the
// shared helpers of the layer.

#include "platform/user/RuntimeDir.h"
#include "platform/user/UserInternal.h"

#include <algorithm>
#include <clocale>
#include <cwctype>
#include <locale.h>
#include <string>
#include <unistd.h>

namespace vek::user::detail {
namespace {

// Window handles: values from 0x11000 up in blocks of 0x1000, even values only.
// Blocks come from a counter shared by the user's processes, so a handle names
// one window among all of them; handles are never reused by a process.
constexpr uintptr_t kBase = 0x10000;
constexpr uintptr_t kBlock = 0x1000;
constexpr uintptr_t kLimit = 0x7FFF0000;
constexpr uintptr_t kDesktopValue = 0x10010;
constexpr uintptr_t kMessageRootValue = 0x10020;

struct HandleSpace {
    std::mutex lock;              // own lock: taking a block reads a shared file
    std::vector<uint32_t> blocks; // ours
    uintptr_t next = 0;
    uintptr_t end = 0;
    uint32_t localBlock = 0;
};

HandleSpace& Space() {
    static HandleSpace* space = new HandleSpace;
    return *space;
}

uint32_t TakeBlock() {
    std::string dir = RuntimeDir();
    uint32_t block = 0;
    if (!dir.empty()) {
        WithLockedFile(dir + "/window-handles", [&](int fd) {
            std::string content;
            unsigned long last = 0;
            if (ReadAll(fd, content)) last = std::strtoul(content.c_str(), nullptr, 10);
            unsigned long n = last + 1;
            if (kBase + (n + 1) * kBlock >= kLimit) n = 1; // wrapped after two billion windows
            if (ReplaceAll(fd, std::to_string(n) + "\n")) block = static_cast<uint32_t>(n);
        });
    }
    if (block == 0) {
        // No shared folder: a block from the process id keeps processes apart
        // as far as possible.
        HandleSpace& s = Space();
        if (s.localBlock == 0) s.localBlock = 1 + static_cast<uint32_t>(::getpid() % 400000);
        block = s.localBlock++;
        if (kBase + (block + 1) * kBlock >= kLimit) s.localBlock = block = 1;
    }
    return block;
}

} // namespace

Desktop& D() {
    static Desktop* desktop = new Desktop; // outlives every static destructor that might touch a window
    return *desktop;
}

HWND AllocateHandleValue() {
    HandleSpace& s = Space();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.next >= s.end) {
        uint32_t block = TakeBlock();
        s.blocks.push_back(block);
        s.next = kBase + block * kBlock;
        s.end = s.next + kBlock;
    }
    uintptr_t value = s.next;
    s.next += 2;
    return reinterpret_cast<HWND>(value);
}

bool IsOwnHandleValue(HWND hwnd) {
    uintptr_t v = reinterpret_cast<uintptr_t>(hwnd);
    if (v == kDesktopValue || v == kMessageRootValue) return true;
    if (v < kBase + kBlock || v >= kLimit) return false;
    uint32_t block = static_cast<uint32_t>((v - kBase) / kBlock);
    HandleSpace& s = Space();
    std::lock_guard<std::mutex> guard(s.lock);
    for (uint32_t b : s.blocks)
        if (b == block) return true;
    return false;
}

bool IsPlausibleHandleValue(HWND hwnd) {
    uintptr_t v = reinterpret_cast<uintptr_t>(hwnd);
    return v >= kBase + kBlock && v < kLimit && (v & 1) == 0;
}

uint32_t HandleBlock(HWND hwnd) {
    return static_cast<uint32_t>((reinterpret_cast<uintptr_t>(hwnd) - kBase) / kBlock);
}

HWND DesktopHandle() {
    return reinterpret_cast<HWND>(kDesktopValue);
}
HWND MessageRootHandle() {
    return reinterpret_cast<HWND>(kMessageRootValue);
}

Window* FindLocked(HWND hwnd) {
    auto& map = D().windows;
    auto it = map.find(reinterpret_cast<uintptr_t>(hwnd));
    return it == map.end() ? nullptr : it->second.get();
}

std::shared_ptr<Window> RefLocked(HWND hwnd) {
    auto& map = D().windows;
    auto it = map.find(reinterpret_cast<uintptr_t>(hwnd));
    return it == map.end() ? nullptr : it->second;
}

std::shared_ptr<Window> Ref(HWND hwnd) {
    auto lock = LockUser();
    return RefLocked(hwnd);
}

bool HasNative(HWND hwnd) {
    auto lock = LockUser();
    Window* w = FindLocked(hwnd);
    return w && w->native;
}

std::wstring FoldCase(std::wstring_view s) {
    // Names compare by Unicode upper case, the same in every process whatever
    // its locale, so the C.UTF-8 character tables are used.
    static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    std::wstring out(s);
    for (wchar_t& c : out) {
        if (utf8)
            c = static_cast<wchar_t>(towupper_l(static_cast<wint_t>(c), utf8));
        else if (c >= L'a' && c <= L'z')
            c = static_cast<wchar_t>(c - 32);
    }
    return out;
}

bool EqualNoCase(std::wstring_view a, std::wstring_view b) {
    return a.size() == b.size() && FoldCase(a) == FoldCase(b);
}

int& ProcDepth() {
    thread_local int depth = 0;
    return depth;
}

HWND TopLevelOfLocked(HWND hwnd) {
    Window* w = FindLocked(hwnd);
    while (w && w->parent) {
        Window* p = FindLocked(w->parent);
        if (!p) break;
        w = p;
    }
    return w ? w->handle : nullptr;
}

bool IsVisibleChainLocked(const Window& w) {
    const Window* cur = &w;
    while (cur) {
        if (!(cur->style & WS_VISIBLE)) return false;
        if (!cur->parent) return true;
        cur = FindLocked(cur->parent);
    }
    return true;
}

RECT ScreenRectLocked(const Window& w) {
    RECT r = w.rect;
    if (w.parent) {
        if (Window* p = FindLocked(w.parent)) {
            POINT o = ClientOriginLocked(*p);
            OffsetRect(&r, o.x, o.y);
        }
    }
    return r;
}

POINT ClientOriginLocked(const Window& w) {
    RECT r = ScreenRectLocked(w);
    return POINT{r.left + w.client.left, r.top + w.client.top};
}

void RemoveFromZOrderLocked(Window& w) {
    std::vector<HWND>* list = &D().topLevels;
    if (w.parent) {
        Window* p = FindLocked(w.parent);
        if (!p) return;
        list = &p->children;
    }
    std::erase(*list, w.handle);
}

void InsertInZOrderLocked(Window& w, HWND after) {
    std::vector<HWND>* list = &D().topLevels;
    bool topLevel = !w.parent;
    if (!topLevel) {
        Window* p = FindLocked(w.parent);
        if (!p) return;
        list = &p->children;
    }
    std::erase(*list, w.handle);
    // Top-level windows keep the topmost ones in a band above the others.
    auto isTopmost = [&](HWND h) {
        Window* o = FindLocked(h);
        return topLevel && o && (o->exStyle & WS_EX_TOPMOST);
    };
    bool topmost = topLevel && (w.exStyle & WS_EX_TOPMOST);
    size_t bandStart = 0, bandEnd = list->size();
    if (topLevel) {
        size_t firstNormal = 0;
        while (firstNormal < list->size() && isTopmost((*list)[firstNormal]))
            ++firstNormal;
        if (topmost)
            bandEnd = firstNormal;
        else
            bandStart = firstNormal;
    }
    size_t pos = bandStart;
    if (after == HWND_BOTTOM) {
        pos = bandEnd;
    } else if (after != HWND_TOP && after != HWND_TOPMOST && after != HWND_NOTOPMOST) {
        auto it = std::find(list->begin(), list->end(), after);
        if (it != list->end()) pos = static_cast<size_t>(it - list->begin()) + 1;
        if (pos < bandStart) pos = bandStart;
        if (pos > bandEnd) pos = bandEnd;
    }
    list->insert(list->begin() + static_cast<ptrdiff_t>(pos), w.handle);
}

} // namespace vek::user::detail
