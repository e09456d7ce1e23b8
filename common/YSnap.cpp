/*
 * Subclasses a window and rewrites the rectangles proposed in its move/size loop so that edges
 * jump onto nearby window or work-area edges. Attach enters the snapper in a process-wide map,
 * through which the static SnapProc gets from a window handle to its object. WM_ENTERSIZEMOVE
 * records where the drag began and collects the targets into shared lists; the moving, sizing and
 * position messages then go through Snap to SnapPosition, which does the arithmetic on plain
 * rectangles. Detach puts the earlier window procedure back.
 */
#include "common/YSnap.h"

#include "common/WindowPlacement.h"

#include <cstdlib>
#include <mutex>
#include <string>
#include <unordered_map>

namespace Yul {

namespace {

// Shared by every snapper; only one move/size loop runs at a time, but the map
// is also touched by construction and destruction on any thread.
struct SharedState {
    // SnapProc takes this lock through FindSnapper for each message, and std::mutex is not
    // recursive, so it must not be held over a call that can send a subclassed window a message.
    std::mutex lock;
    std::unordered_map<HWND, YSnap*> snappers;
    std::vector<RECT> targets;
    std::vector<RECT> workAreas;
};

SharedState& Shared() {
    // Never freed, so a snapper destroyed during program exit can still take itself out of the
    // map.
    static SharedState* state = new SharedState;
    return *state;
}

YSnap* FindSnapper(HWND hwnd) {
    auto& s = Shared();
    std::lock_guard guard(s.lock);
    auto it = s.snappers.find(hwnd);
    return it == s.snappers.end() ? nullptr : it->second;
}

// Leaves out shell windows such as the taskbar and the desktop. A window whose class name cannot
// be read is not excluded.
bool IsExcludedClass(HWND hwnd) {
    wchar_t name[64] = {};
    if (GetClassNameW(hwnd, name, 64) <= 0) return false;
    const std::wstring cls = name;
    return cls == L"Shell_TrayWnd" || cls == L"Progman" || cls == L"BaseBar" || cls == L"SysFader";
}

// The comparisons are strict: rectangles that merely share an edge do not intersect, and an empty
// one intersects nothing.
bool Intersects(const RECT& a, const RECT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom && a.left < a.right &&
           a.top < a.bottom && b.left < b.right && b.top < b.bottom;
}

bool Within(LONG v, LONG lo, LONG hi) {
    return v >= lo && v <= hi;
}

// Keeps the candidate when it is strictly nearer than the best so far.
struct Best {
    // Must stay the first member, as SnapPosition sets it by position with Best{d}.
    int distance;
    bool found = false;
    LONG value = 0;
    // The limit is inclusive and a tie keeps the earlier offer. With a limit of 8, an offer at 9
    // is ignored, and of offers at 8, 5 and 5 the first 5 wins.
    void Offer(LONG candidateDistance, LONG newValue) {
        if (candidateDistance <= distance && (!found || candidateDistance < bestDistance)) {
            found = true;
            bestDistance = candidateDistance;
            value = newValue;
        }
    }
    LONG bestDistance = 0;
};

} // namespace

YSnap::YSnap() = default;

// The map holds a bare pointer to this object, which has to be removed before the object goes.
YSnap::~YSnap() {
    Detach();
}

void YSnap::Detach() {
    // previousProc is set only when the subclassing worked, so a snapper whose Attach failed
    // leaves the window and the map entry of another snapper alone.
    if (!previousProc) return;
    if (IsWindow(hwnd)) SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previousProc));
    auto& s = Shared();
    std::lock_guard guard(s.lock);
    auto it = s.snappers.find(hwnd);
    if (it != s.snappers.end() && it->second == this) s.snappers.erase(it);
    previousProc = nullptr;
}

int YSnap::Attach(HWND window, int distance) {
    Detach();
    hwnd = window;
    snapDistance = distance;
    enabled = 1;
    snapToWorkAreas = 1;
    snapToWindows = 1;
    if (!IsWindow(window)) return 0;
    {
        auto& s = Shared();
        std::lock_guard guard(s.lock);
        if (s.snappers.count(window)) return 0;
        // SnapProc finds its object only through the map, so the entry is made before the
        // procedure is swapped and taken out again if the swap fails.
        s.snappers[window] = this;
    }
    previousProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&YSnap::SnapProc)));
    if (!previousProc) {
        auto& s = Shared();
        std::lock_guard guard(s.lock);
        s.snappers.erase(window);
        return 0;
    }
    return 1;
}

int YSnap::GetGroupRect(RECT* own, RECT* group) const {
    RECT mine{};
    if (hwnd) GetWindowRect(hwnd, &mine);
    if (own) *own = mine;
    if (group) *group = mine;
    if (!hwnd || companions.empty()) return 0;
    RECT all = mine;
    for (HWND companion : companions) {
        RECT r{};
        // A companion whose window no longer exists is left out of the union instead of failing
        // the call.
        if (!GetWindowRect(companion, &r)) continue;
        RECT merged{};
        UnionRect(&merged, &all, &r);
        all = merged;
    }
    if (group) *group = all;
    return 1;
}

void YSnap::BuildTargets() {
    std::vector<RECT> targets;
    std::vector<RECT> workAreas;
    if (snapToWindows) {
        struct Walk {
            YSnap* self;
            std::vector<RECT>* targets;
        } walk{this, &targets};
        EnumWindows(
            [](HWND window, LPARAM data) -> BOOL {
                auto* w = reinterpret_cast<Walk*>(data);
                // The window and its companions travel together, so as targets their starting
                // edges would hold the window where the drag began. TRUE skips just this window;
                // FALSE would end the enumeration.
                if (window == w->self->hwnd) return TRUE;
                for (HWND companion : w->self->companions)
                    if (companion == window) return TRUE;
                if (!IsWindowVisible(window) || IsExcludedClass(window)) return TRUE;
                WINDOWPLACEMENT placement{};
                placement.length = sizeof placement;
                if (GetWindowPlacement(window, &placement) &&
                    (placement.showCmd == SW_SHOWMAXIMIZED || placement.showCmd == SW_SHOWMINIMIZED))
                    return TRUE;
                RECT r{};
                if (GetWindowRect(window, &r)) w->targets->push_back(r);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&walk));
    }
    if (snapToWorkAreas) {
        workAreas = CollectWorkAreas();
        targets.insert(targets.end(), workAreas.begin(), workAreas.end());
    }
    auto& s = Shared();
    std::lock_guard guard(s.lock);
    s.targets = std::move(targets);
    s.workAreas = std::move(workAreas);
}

// Looks on each axis separately for the target edge nearest to a proposed edge, within d pixels. A
// move shifts the position and keeps the size; a resize changes the dragged edge and holds the
// opposite one.
bool YSnap::SnapPosition(Mode mode, int d, const RECT& current, const RECT& group,
                         const std::vector<RECT>& targets, const std::vector<RECT>& workAreas, int& x, int& y,
                         int& width, int& height) {
    LONG right = x + width, bottom = y + height;
    // Companions docked at the right or the bottom push the group's far edges out.
    right += std::max<LONG>(0, group.right - current.right);
    bottom += std::max<LONG>(0, group.bottom - current.bottom);
    const LONG curWidth = current.right - current.left, curHeight = current.bottom - current.top;
    if (x == current.left && y == current.top && right - x == curWidth && bottom - y == curHeight)
        return false;

    LONG nx = x, ny = y, nw = width, nh = height;
    Best bx{d}, by{d}, bw{d}, bh{d};
    const bool resizeX = mode == Mode::Resize && right - x != curWidth;
    const bool resizeY = mode == Mode::Resize && bottom - y != curHeight;
    // In a resize the edge that stayed put reveals the dragged one: with x still at current.left
    // the right edge is moving and the width is adjusted, otherwise x is adjusted.
    const bool rightDragged = x == current.left;
    const bool bottomDragged = y == current.top;
    for (const RECT& t : targets) {
        // A target counts for the x axis only if it lies beside the window, give or take d. With d
        // 8 and a target from 0 to 300, a window whose top is at 305 still faces it and one at 320
        // does not. The second test catches targets that begin below the window's top.
        const bool facesVertically = Within(y, t.top - d, t.bottom + d) || Within(t.top, y - d, bottom + d);
        const bool facesHorizontally = Within(x, t.left - d, t.right + d) || Within(t.left, x - d, right + d);
        if (mode == Mode::Move) {
            if (facesVertically) {
                // Trying both edges of the target lets windows line up (left with left) or sit
                // side by side (left against right).
                bx.Offer(std::labs(x - t.left), t.left);
                bx.Offer(std::labs(x - t.right), t.right);
                // The offered value is the x that brings the far edge onto the target. For a
                // window 400 wide with a companion reaching 200 further and x at 297, right is
                // 897; a target edge at 900 is 3 away and gives 900 - 600 = 300.
                bx.Offer(std::labs(right - t.left), t.left - (right - x));
                bx.Offer(std::labs(right - t.right), t.right - (right - x));
            }
            if (facesHorizontally) {
                by.Offer(std::labs(y - t.top), t.top);
                by.Offer(std::labs(y - t.bottom), t.bottom);
                by.Offer(std::labs(bottom - t.top), t.top - (bottom - y));
                by.Offer(std::labs(bottom - t.bottom), t.bottom - (bottom - y));
            }
            continue;
        }
        if (resizeX && facesVertically) {
            if (rightDragged) {
                // The offer is a width, not a position: with x at 100 and right at 497, a target
                // edge at 500 gives 400.
                bw.Offer(std::labs(right - t.left), t.left - x);
                bw.Offer(std::labs(right - t.right), t.right - x);
            } else {
                bx.Offer(std::labs(x - t.left), t.left);
                bx.Offer(std::labs(x - t.right), t.right);
            }
        }
        if (resizeY && facesHorizontally) {
            if (bottomDragged) {
                bh.Offer(std::labs(bottom - t.top), t.top - y);
                bh.Offer(std::labs(bottom - t.bottom), t.bottom - y);
            } else {
                by.Offer(std::labs(y - t.top), t.top);
                by.Offer(std::labs(y - t.bottom), t.bottom);
            }
        }
    }
    if (mode == Mode::Move) {
        if (bx.found) nx = bx.value;
        if (by.found) ny = by.value;
    } else {
        if (bw.found) nw = bw.value;
        if (bx.found) {
            nx = bx.value;
            // The width makes up for the shift so that the right edge stays. Without companions, a
            // left edge snapped from 203 to 200 with right at 600 gives a width of 400.
            nw = right - nx;
        }
        if (bh.found) nh = bh.value;
        if (by.found) {
            ny = by.value;
            nh = bottom - ny;
        }
    }
    // Both rejections come before the results are written back, so the caller keeps its unsnapped
    // proposal.
    if (nw < 10 || nh < 10) return false;
    const RECT result{nx, ny, nx + nw, ny + nh};
    bool onScreen = false;
    for (const RECT& work : workAreas)
        if (Intersects(result, work)) {
            onScreen = true;
            break;
        }
    if (!onScreen) return false;
    const bool changed = nx != x || ny != y || nw != width || nh != height;
    x = nx;
    y = ny;
    width = nw;
    height = nh;
    return changed;
}

bool YSnap::Snap(Mode mode, int& x, int& y, int& width, int& height) {
    RECT current{}, group{};
    GetGroupRect(&current, &group);
    std::vector<RECT> targets, workAreas;
    {
        auto& s = Shared();
        std::lock_guard guard(s.lock);
        // Copied so that the lock is not held during the arithmetic. Before any drag has filled
        // the lists they are empty, no work area matches, and the proposal stays as it was.
        targets = s.targets;
        workAreas = s.workAreas;
    }
    return SnapPosition(mode, snapDistance, current, group, targets, workAreas, x, y, width, height);
}

LRESULT CALLBACK YSnap::SnapProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    YSnap* self = FindSnapper(window);
    if (!self) return 0;
    const WNDPROC previous = self->previousProc;
    if (self->suspended) return CallWindowProcW(previous, window, msg, wParam, lParam);
    switch (msg) {
    case WM_ENTERSIZEMOVE:
        GetWindowRect(window, &self->startRect);
        GetCursorPos(&self->startCursor);
        self->BuildTargets();
        break;
    case WM_SIZING:
    case WM_MOVING: {
        auto* proposed = reinterpret_cast<RECT*>(lParam);
        if (!proposed) break;
        if (msg == WM_SIZING) {
            // Set by the first WM_SIZING and kept until WM_EXITSIZEMOVE, so that
            // WM_WINDOWPOSCHANGING in between can tell a resize from a move.
            self->sizing = 1;
            self->sizingEdge = static_cast<int>(wParam);
        }
        RECT r = self->startRect;
        if (self->sizing) {
            // Only the dragged edge or corner comes from the proposal; the others stay where they
            // were when the drag began.
            switch (self->sizingEdge) {
            case WMSZ_LEFT:
                r.left = proposed->left;
                break;
            case WMSZ_RIGHT:
                r.right = proposed->right;
                break;
            case WMSZ_TOP:
                r.top = proposed->top;
                break;
            case WMSZ_BOTTOM:
                r.bottom = proposed->bottom;
                break;
            case WMSZ_TOPLEFT:
                r.top = proposed->top;
                r.left = proposed->left;
                break;
            case WMSZ_TOPRIGHT:
                r.top = proposed->top;
                r.right = proposed->right;
                break;
            case WMSZ_BOTTOMLEFT:
                r.bottom = proposed->bottom;
                r.left = proposed->left;
                break;
            case WMSZ_BOTTOMRIGHT:
                r.bottom = proposed->bottom;
                r.right = proposed->right;
                break;
            default:
                break;
            }
        } else {
            POINT cursor{};
            GetCursorPos(&cursor);
            // The place follows from the cursor's whole travel since the start, so earlier snaps
            // do not add up: a window that began at 100 with the cursor gone from 500 to 530 is
            // proposed at 130, wherever it last snapped.
            OffsetRect(&r, cursor.x - self->startCursor.x, cursor.y - self->startCursor.y);
        }
        int x = r.left, y = r.top, w = r.right - r.left, h = r.bottom - r.top;
        if (msg == WM_SIZING) {
            if (self->enabled) self->Snap(Mode::Resize, x, y, w, h);
        } else {
            self->Snap(Mode::Move, x, y, w, h);
        }
        *proposed = {x, y, x + w, y + h};
        break;
    }
    case WM_WINDOWPOSCHANGING: {
        auto* pos = reinterpret_cast<WINDOWPOS*>(lParam);
        if (!pos) break;
        // The message itself does not say whether the user is sizing, so the flag left by
        // WM_SIZING decides.
        const Mode mode = self->sizing && self->enabled ? Mode::Resize : Mode::Move;
        self->Snap(mode, pos->x, pos->y, pos->cx, pos->cy);
        break;
    }
    case WM_EXITSIZEMOVE:
        self->sizing = 0;
        break;
    default:
        break;
    }
    // The earlier procedure runs after the adjustment and therefore sees the snapped rectangle.
    return CallWindowProcW(previous, window, msg, wParam, lParam);
}

YSnapSuspension::YSnapSuspension(HWND window) : m_window(window) {
    if (YSnap* snap = window ? FindSnapper(window) : nullptr) {
        // Keeping the old value lets suspensions nest: an inner one finds 1 and puts 1 back, and
        // only the outermost returns the snapper to 0.
        m_previous = snap->suspended;
        snap->suspended = 1;
    }
}

YSnapSuspension::~YSnapSuspension() {
    // Looked up again: the snapper may have let go of the window meanwhile.
    if (YSnap* snap = m_window ? FindSnapper(m_window) : nullptr) snap->suspended = m_previous;
}

} // namespace Yul
