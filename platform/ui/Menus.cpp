// Menus: menu objects with their items, built in code or from menu resources,
// the Windows menu functions over them, and popup tracking over QMenu (or the
// scripted choice of a test). A window's menu (SetMenu) is kept for it and
// shown as its menu bar (MenuBar.cpp).

#include "platform/ui/Menus.h"
#include "platform/ui/Scripting.h"
#include "platform/ui/UiInternal.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QScreen>

#include <map>
#include <mutex>
#include <utility>

namespace vek::ui::detail {
namespace {

// Recursive because functions here hold it through LockMenus() and then call GetMenuObj, FindItem
// or DestroyTree, which take it again on the same thread; a plain mutex would deadlock there.
std::recursive_mutex g_lockMenu;
// Handle value to menu object. Allocated once and not freed, so it stays usable while other
// statics are being destroyed. Touch it with g_lockMenu held.
std::map<uintptr_t, std::shared_ptr<MenuObj>>& TableMenu() {
    static auto* t = new std::map<uintptr_t, std::shared_ptr<MenuObj>>;
    return *t;
}
// The next handle value, guarded by g_lockMenu. NewMenu steps it by 4 (0x30000, 0x30004, ...) and
// a destroyed menu's value is not handed out again, so a stale handle finds nothing instead of a
// newer menu.
uintptr_t g_nextMenu = 0x30000;
// The menu that SetMenu gave a window. Neither DestroyMenu nor the end of a window removes an
// entry, which is why GetMenu tests both handles before it answers.
std::map<HWND, HMENU>& WindowMenus() {
    static auto* m = new std::map<HWND, HMENU>;
    return *m;
}
// The QMenu that ChooseWithQt is showing on this thread, for EndMenu to close. A QPointer turns
// null by itself if the menu is destroyed first.
thread_local QPointer<QMenu> t_openMenu;
thread_local bool t_endMenu = false;
// Set while a pop-up of the menu bar is tracked: where its keyboard exit goes.
thread_local BarPopupExit* t_barExit = nullptr;

// The keys of a bar's pop-up that leave it for the bar: Left and Right (unless
// Right opens the highlighted item's own submenu) and Esc.
class BarPopupKeys final : public QObject {
public:
    // The menu as QObject parent owns the filter and deletes it with itself. `exit` is borrowed
    // and must outlive the menu's exec.
    BarPopupKeys(QMenu* menu, BarPopupExit* exit) : QObject(menu), m_menu(menu), m_exit(exit) {}

protected:
    // Returning true swallows the key, false leaves it to QMenu. The filter sits on the top pop-up
    // alone, so Left in an open submenu goes back one level as usual and does not leave for the
    // bar.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != m_menu || event->type() != QEvent::KeyPress) return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Escape) {
            *m_exit = BarPopupExit::Escape;
            return false; // the menu closes itself
        }
        // On an enabled item with a submenu, Right passes through to QMenu, which opens it;
        // elsewhere it means the next item of the bar.
        if (key == Qt::Key_Right) {
            QAction* active = m_menu->activeAction();
            if (active && active->menu() && active->isEnabled()) return false;
            *m_exit = BarPopupExit::Right;
        } else if (key == Qt::Key_Left) {
            *m_exit = BarPopupExit::Left;
        } else {
            return false;
        }
        // Closing without a triggered action ends exec with the choice still 0, so the caller sees
        // just the exit reason.
        m_menu->close();
        return true;
    }

private:
    QMenu* m_menu;
    BarPopupExit* m_exit;
};

// A key that was typed before the bar's pop-up showed belongs to it, as on a
// system where the pop-up's own loop reads the queue: Left, Right or Esc
// leave it at once.
bool TakeQueuedBarKey(BarPopupExit* exit) {
    MSG m;
    // Looked at without removing, since it may be a key that is not ours. Just the first queued
    // key press counts: with Down and then Left waiting, this returns false and both stay queued.
    if (!PeekMessageW(&m, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE)) return false;
    BarPopupExit e = BarPopupExit::None;
    if (m.wParam == VK_LEFT)
        e = BarPopupExit::Left;
    else if (m.wParam == VK_RIGHT)
        e = BarPopupExit::Right;
    else if (m.wParam == VK_ESCAPE)
        e = BarPopupExit::Escape;
    if (e == BarPopupExit::None) return false;
    // The same filter takes out the message just seen. Left in the queue, it would reach the bar's
    // own loop as well and move the selection twice.
    PeekMessageW(&m, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE);
    *exit = e;
    return true;
}

// The handle is a number to look up in the table, not a pointer, so a wrong one can be detected
// without dereferencing it.
HMENU NewMenu(bool popup) {
    std::lock_guard<std::recursive_mutex> g(g_lockMenu);
    uintptr_t h = g_nextMenu;
    g_nextMenu += 4;
    auto m = std::make_shared<MenuObj>();
    m->popup = popup;
    TableMenu()[h] = m;
    return reinterpret_cast<HMENU>(h);
}

} // namespace

// Null for an unknown or destroyed handle. The shared_ptr keeps the object alive even if its
// handle is destroyed meanwhile, but the lock ends with this call: hold LockMenus() as well while
// reading or changing the items.
std::shared_ptr<MenuObj> GetMenuObj(HMENU h) {
    std::lock_guard<std::recursive_mutex> g(g_lockMenu);
    auto it = TableMenu().find(reinterpret_cast<uintptr_t>(h));
    return it == TableMenu().end() ? nullptr : it->second;
}

// Holds the menu lock until the returned object goes out of scope. Take it before FindItem and
// keep it for as long as the item pointer is used.
MenuLock LockMenus() {
    return MenuLock(g_lockMenu);
}

// The item by command (searching pop-ups too) or by position; its menu.
MenuItem* FindItem(HMENU menu, UINT item, UINT flags, std::shared_ptr<MenuObj>* owner, int* position) {
    // The result points into the items vector of its menu, so it is good only under the lock and
    // until something is inserted into or erased from that vector.
    auto m = GetMenuObj(menu);
    if (!m) return nullptr;
    // A position counts the items of this menu itself, separators included, and does not reach
    // into pop-ups.
    if (flags & MF_BYPOSITION) {
        if (item >= m->items.size()) return nullptr;
        if (owner) *owner = m;
        if (position) *position = static_cast<int>(item);
        return &m->items[item];
    }
    // Depth first, in item order, and the first match wins. `owner` may therefore be a pop-up deep
    // below `menu`, and callers that insert or erase must work on `owner` and `position`, not on
    // the menu they passed.
    for (size_t i = 0; i < m->items.size(); ++i) {
        MenuItem& it = m->items[i];
        if (!it.sub && it.id == item && !(it.type & MFT_SEPARATOR)) {
            if (owner) *owner = m;
            if (position) *position = static_cast<int>(i);
            return &it;
        }
        if (it.sub) {
            // A pop-up's contents are searched before its own id: if a pop-up with id 5 holds a
            // command 5, the command is returned.
            if (MenuItem* found = FindItem(it.sub, item, flags, owner, position)) return found;
            if (it.id == item) { // a pop-up found by its own id
                if (owner) *owner = m;
                if (position) *position = static_cast<int>(i);
                return &it;
            }
        }
    }
    return nullptr;
}

namespace {

// Builds an item from the flags of the older menu functions. The MF_ and MFT_/MFS_ constants share
// their bits, so masking is enough to split type from state. MFS_GRAYED covers both MF_GRAYED and
// MF_DISABLED, so either one is kept.
MenuItem ItemFromFlags(UINT flags, UINT_PTR idNewItem, LPCWSTR text) {
    MenuItem it;
    it.type = flags & (MFT_MENUBARBREAK | MFT_MENUBREAK | MFT_RIGHTJUSTIFY | MFT_RIGHTORDER);
    it.state = flags & (MFS_GRAYED | MFS_CHECKED | MFS_DEFAULT | MFS_HILITE);
    if (flags & MF_SEPARATOR) {
        it.type |= MFT_SEPARATOR;
    } else if (flags & MF_OWNERDRAW) {
        // What `text` is depends on the flags: the application's own value for an owner-drawn
        // item, a bitmap handle for MF_BITMAP, and a string otherwise, MF_STRING being 0 and so
        // not testable.
        it.type |= MFT_OWNERDRAW;
        it.data = reinterpret_cast<ULONG_PTR>(text);
    } else if (flags & MF_BITMAP) {
        it.type |= MFT_BITMAP;
        it.bitmap = reinterpret_cast<HBITMAP>(const_cast<wchar_t*>(text));
    } else if (text) {
        it.text = text;
    }
    // With MF_POPUP the id argument carries the submenu's handle, and the item's own id keeps its
    // default.
    if (flags & MF_POPUP)
        it.sub = reinterpret_cast<HMENU>(idNewItem);
    else
        it.id = static_cast<UINT>(idNewItem);
    return it;
}

// Removes a menu and the pop-ups below it from the table. An unknown handle is passed over, so a
// pop-up that was already destroyed, or that hangs in two places, does no harm here.
void DestroyTree(HMENU h) {
    std::shared_ptr<MenuObj> m;
    {
        std::lock_guard<std::recursive_mutex> g(g_lockMenu);
        auto it = TableMenu().find(reinterpret_cast<uintptr_t>(h));
        if (it == TableMenu().end()) return;
        m = it->second;
        // Erased before the descent, so a menu that contains itself ends the recursion at the
        // lookup above. `m` keeps the items alive for the loop below.
        TableMenu().erase(it);
    }
    for (MenuItem& it : m->items)
        if (it.sub) DestroyTree(it.sub);
}

// Folds state and type back into the single MF_ word that GetMenuState reports.
UINT StateFlags(const MenuItem& it) {
    UINT f = it.state & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_HILITE | MF_DEFAULT);
    f |= it.type & (MF_SEPARATOR | MF_MENUBARBREAK | MF_MENUBREAK | MF_OWNERDRAW | MF_BITMAP);
    if (it.sub) f |= MF_POPUP;
    return f;
}

// ---- tracking ----
void Snapshot(HMENU menu, int depth, std::vector<std::wstring>& out) {
    auto m = GetMenuObj(menu);
    if (!m) return;
    for (const MenuItem& it : m->items) {
        // One line per item: two spaces per level, the text, the id and the flag letters. A
        // checked item "Open" with id 101 in a first-level pop-up gives "  Open|101|C"; a pop-up
        // shows id 0 and P, and its own items follow it.
        std::wstring line(static_cast<size_t>(depth) * 2, L' ');
        line += it.text + L"|" + std::to_wstring(it.sub ? 0u : it.id) + L"|";
        if (it.state & MFS_CHECKED) line += L'C';
        if (it.state & MFS_GRAYED) line += L'G';
        if (it.type & MFT_RADIOCHECK) line += L'R';
        if (it.state & MFS_DEFAULT) line += L'D';
        if (it.type & MFT_SEPARATOR) line += L'S';
        if (it.sub) line += L'P';
        out.push_back(line);
        if (it.sub) Snapshot(it.sub, depth + 1, out);
    }
}

// The submenus that lead to a command, outermost first, with each one's position in its parent.
bool PathTo(HMENU menu, UINT id, std::vector<std::pair<HMENU, int>>& path) {
    auto m = GetMenuObj(menu);
    if (!m) return false;
    // Works on a copy, so the recursion does not depend on the vector staying unchanged by another
    // thread.
    std::vector<MenuItem> items;
    {
        auto lock = LockMenus();
        items = m->items;
    }
    for (size_t i = 0; i < items.size(); ++i) {
        if (!items[i].sub) {
            if (items[i].id == id && !(items[i].type & MFT_SEPARATOR)) return true;
            continue;
        }
        // Pushed before the descent and popped if the command is not below. With the command in
        // the pop-up at 2 of the pop-up at 0, `path` ends as those two in that order; a command at
        // the top level returns true with an empty path.
        path.emplace_back(items[i].sub, static_cast<int>(i));
        if (PathTo(items[i].sub, id, path)) return true;
        path.pop_back();
    }
    return false;
}

// The lock spans the tests because `it` points into the menu. FindItem can also return a pop-up by
// its own id, which is no command, hence the test of `sub`.
bool IsEnabledCommand(HMENU menu, UINT id) {
    auto lock = LockMenus();
    MenuItem* it = FindItem(menu, id, MF_BYCOMMAND, nullptr, nullptr);
    return it && !(it->state & MFS_GRAYED) && !it->sub && !(it->type & MFT_SEPARATOR);
}

// Adds the items of `menu` to `q`, one level at a time. `chosen` is written when an action
// triggers, so it must outlive `q`; it is left alone if nothing is picked.
void FillQMenu(QMenu* q, HMENU menu, HWND owner, bool notify, UINT* chosen) {
    auto m = GetMenuObj(menu);
    if (!m) return;
    // Copied under the lock and then used without it, so Qt calls and the handlers they may run do
    // not hold up other threads.
    std::vector<MenuItem> items;
    {
        auto lock = LockMenus();
        items = m->items;
    }
    for (size_t i = 0; i < items.size(); ++i) {
        const MenuItem& it = items[i];
        if (it.type & MFT_SEPARATOR) {
            q->addSeparator();
            continue;
        }
        QString text = QString::fromStdWString(it.text);
        if (it.sub) {
            QMenu* sub = q->addMenu(text);
            sub->setEnabled(!(it.state & MFS_GRAYED));
            HMENU subHandle = it.sub;
            UINT index = static_cast<UINT>(i);
            // A submenu is filled when it is about to show, not in advance: the owner first gets
            // WM_INITMENUPOPUP and may change the items, and the filling after it picks those
            // changes up. `index` counts separators, as the position in the parent does.
            QObject::connect(sub, &QMenu::aboutToShow, sub, [sub, subHandle, owner, notify, chosen, index] {
                if (notify && owner)
                    SendMessageW(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(subHandle), MAKELPARAM(index, FALSE));
                // A submenu can be shown several times while the menu is open; without clearing,
                // its items would be added again each time.
                sub->clear();
                FillQMenu(sub, subHandle, owner, notify, chosen);
            });
            continue;
        }
        QAction* a = q->addAction(text);
        a->setEnabled(!(it.state & MFS_GRAYED));
        if (it.state & MFS_CHECKED) {
            a->setCheckable(true);
            a->setChecked(true);
        }
        if (it.state & MFS_DEFAULT) {
            QFont f = a->font();
            f.setBold(true);
            a->setFont(f);
        }
        if (it.bitmap) {
            QImage img = ImageFromBitmap(it.bitmap);
            if (!img.isNull()) a->setIcon(QIcon(QPixmap::fromImage(img)));
        }
        // Taken by value into the handler, since `items` is gone by the time the action triggers.
        UINT id = it.id;
        QObject::connect(a, &QAction::triggered, a, [chosen, id] { *chosen = id; });
    }
}

// One axis of a pop-up menu's place: where its alignment puts it when it fits
// the area [lo, hi); else on the other side of the point, as a menu near the
// bottom or right edge of the screen opens upwards or to the left; else
// moved inside the area, its start kept on screen when it is larger.
int PlaceMenuAxis(int point, int start, int length, int lo, int hi) {
    // For example in [0, 1080) with point and start at 1000 and length 300: 1300 is past the end,
    // so the other side is tried, 1000 - 300 = 700, which fits.
    if (start >= lo && start + length <= hi) return start;
    // A centred menu lies across the point and has no other side, so `other` stays `start` and the
    // last line moves it inside.
    int other = start;
    if (start >= point)
        other = point - length;
    else if (start + length <= point)
        other = point;
    if (other >= lo && other + length <= hi) return other;
    // In [0, 1080) from point 500, length 900 fits on neither side and moves to 180. Length 1200
    // would give -120, and the outer max holds it at 0, so the first items stay visible.
    return std::max(lo, std::min(start, hi - length));
}

} // namespace

// Left and top alignment are 0 among the flags, so they are the case where neither branch applies.
QPoint PlacePopupMenu(const QPoint& point, const QSize& size, const QRect& area, UINT flags) {
    QPoint at = point;
    if (flags & TPM_RIGHTALIGN)
        at.rx() -= size.width();
    else if (flags & TPM_CENTERALIGN)
        at.rx() -= size.width() / 2;
    if (flags & TPM_BOTTOMALIGN)
        at.ry() -= size.height();
    else if (flags & TPM_VCENTERALIGN)
        at.ry() -= size.height() / 2;
    // An empty area means that no screen is known; the aligned place is then used without limits.
    if (area.isEmpty()) return at;
    // The ends are start plus size because PlaceMenuAxis takes a half-open range, while
    // QRect::right() and bottom() name the last pixel inside.
    return QPoint(PlaceMenuAxis(point.x(), at.x(), size.width(), area.left(), area.left() + area.width()),
                  PlaceMenuAxis(point.y(), at.y(), size.height(), area.top(), area.top() + area.height()));
}

namespace {

// Shows the menu and blocks until it closes. Returns the chosen command, or 0 when nothing was
// chosen or the thread cannot show Qt windows.
UINT ChooseWithQt(HMENU menu, UINT flags, int x, int y, HWND owner, BarPopupExit* barExit) {
    if (!IsGuiThreadWithQt()) return 0;
    UINT chosen = 0;
    QMenu q;
    FillQMenu(&q, menu, owner, !(flags & TPM_NONOTIFY), &chosen);
    // Placed here rather than by Qt, which puts a menu that fits neither below
    // nor above the pointer at the top of the screen.
    const QPoint point(x, y);
    QScreen* screen = QGuiApplication::screenAt(point);
    // screenAt gives null for a point outside the screens; the primary screen then limits the
    // menu.
    if (!screen) screen = QGuiApplication::primaryScreen();
    // The style has to be applied before sizeHint() is asked, or the place would be worked out
    // from another size than the one shown.
    q.ensurePolished();
    const QPoint at =
        PlacePopupMenu(point, q.sizeHint(), screen ? screen->availableGeometry() : QRect(), flags);
    // Installed for a pop-up of the menu bar; elsewhere Left, Right and Esc keep their usual
    // meaning.
    if (barExit) q.installEventFilter(new BarPopupKeys(&q, barExit));
    t_openMenu = &q;
    t_endMenu = false;
    ++ModalDepth();
    if (!t_endMenu) q.exec(at);
    --ModalDepth();
    t_openMenu = nullptr;
    return chosen;
}

} // namespace

} // namespace vek::ui::detail

using namespace vek::ui::detail;

// Counts the handles in the table, submenus each on their own, so a test can see menus that were
// not destroyed.
size_t vek::ui::testing::LiveMenuCount() {
    auto lock = LockMenus();
    return TableMenu().size();
}

HMENU CreateMenu() {
    return NewMenu(false);
}

HMENU CreatePopupMenu() {
    return NewMenu(true);
}

// Takes the pop-ups below along. Items and windows that still name the menu are not changed; their
// handle simply finds nothing from then on.
BOOL DestroyMenu(HMENU menu) {
    if (!GetMenuObj(menu)) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    DestroyTree(menu);
    return TRUE;
}

BOOL IsMenu(HMENU menu) {
    return GetMenuObj(menu) ? TRUE : FALSE;
}

BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR idNewItem, LPCWSTR newItem) {
    auto lock = LockMenus();
    auto m = GetMenuObj(menu);
    if (!m) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    // A pop-up must exist before it can be attached, so menus are created first and then linked.
    if ((flags & MF_POPUP) && !GetMenuObj(reinterpret_cast<HMENU>(idNewItem))) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    MenuItem it = ItemFromFlags(flags, idNewItem, newItem);
    if (flags & MF_BYPOSITION) {
        // A position past the end appends: with 3 items, position 7 becomes 3. AppendMenuW relies
        // on this.
        size_t at = position >= m->items.size() ? m->items.size() : position;
        m->items.insert(m->items.begin() + static_cast<std::ptrdiff_t>(at), it);
        return TRUE;
    }
    if (position == static_cast<UINT>(-1)) {
        m->items.push_back(it);
        return TRUE;
    }
    std::shared_ptr<MenuObj> owner;
    int pos = -1;
    // `position` is a command here, which may lie in a pop-up; the new item then goes in front of
    // it in that pop-up, not into `menu`.
    if (!FindItem(menu, position, MF_BYCOMMAND, &owner, &pos)) {
        m->items.push_back(it); // as Windows does for an unknown command
        return TRUE;
    }
    owner->items.insert(owner->items.begin() + pos, it);
    return TRUE;
}

BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR idNewItem, LPCWSTR newItem) {
    // MF_BYPOSITION with the largest UINT as position ends up at the end of the menu, whatever its
    // length.
    return InsertMenuW(menu, static_cast<UINT>(-1), (flags & ~static_cast<UINT>(MF_BYCOMMAND)) | MF_BYPOSITION, idNewItem,
                       newItem);
}

BOOL ModifyMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR idNewItem, LPCWSTR newItem) {
    auto lock = LockMenus();
    MenuItem* it = FindItem(menu, position, flags, nullptr, nullptr);
    if (!it) {
        SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
        return FALSE;
    }
    MenuItem next = ItemFromFlags(flags, idNewItem, newItem);
    // Passing the same submenu handle again keeps the pop-up alive, so an item can be renamed
    // without losing it.
    if (it->sub && it->sub != next.sub) DestroyTree(it->sub); // a replaced pop-up goes
    // The item's data value survives the change unless the new item is owner-drawn and brings its
    // own.
    next.data = (flags & MF_OWNERDRAW) ? next.data : it->data;
    *it = next;
    return TRUE;
}

BOOL InsertMenuItemW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW info) {
    // The structure must at least reach through cbSize and fMask, the two fields that say what
    // else is in it.
    if (!info || info->cbSize < sizeof(UINT) * 2) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto lock = LockMenus();
    auto m = GetMenuObj(menu);
    if (!m) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    MenuItem it;
    ApplyItemInfo(it, *info);
    if (byPosition) {
        size_t at = item >= m->items.size() ? m->items.size() : item;
        m->items.insert(m->items.begin() + static_cast<std::ptrdiff_t>(at), it);
        return TRUE;
    }
    std::shared_ptr<MenuObj> owner;
    int pos = -1;
    if (!FindItem(menu, item, MF_BYCOMMAND, &owner, &pos)) {
        m->items.push_back(it);
        return TRUE;
    }
    // As in InsertMenuW, the place found may be inside a pop-up, so `owner` and not `m` takes the
    // item.
    owner->items.insert(owner->items.begin() + pos, it);
    return TRUE;
}

BOOL GetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPMENUITEMINFOW info) {
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto lock = LockMenus();
    MenuItem* it = FindItem(menu, item, byPosition ? MF_BYPOSITION : MF_BYCOMMAND, nullptr, nullptr);
    if (!it) {
        SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
        return FALSE;
    }
    // Just the fields named in fMask are written; the rest of the caller's structure stays as it
    // was.
    if (info->fMask & (MIIM_FTYPE | MIIM_TYPE)) info->fType = it->type;
    if (info->fMask & MIIM_STATE) info->fState = it->state;
    // A pop-up reports its submenu handle as its id.
    if (info->fMask & MIIM_ID) info->wID = it->sub ? static_cast<UINT>(reinterpret_cast<uintptr_t>(it->sub)) : it->id;
    if (info->fMask & MIIM_SUBMENU) info->hSubMenu = it->sub;
    if (info->fMask & MIIM_DATA) info->dwItemData = it->data;
    if (info->fMask & MIIM_BITMAP) info->hbmpItem = it->bitmap;
    if (info->fMask & MIIM_CHECKMARKS) {
        info->hbmpChecked = it->checked;
        info->hbmpUnchecked = it->unchecked;
    }
    // Without a buffer, cch receives the length without the terminating null, so a caller asks
    // once for the length, adds one for the buffer and asks again.
    if (info->fMask & (MIIM_STRING | MIIM_TYPE)) {
        if (info->dwTypeData && info->cch > 0) {
            info->cch = static_cast<UINT>(CopyOut(it->text, info->dwTypeData, static_cast<int>(info->cch)));
        } else {
            info->cch = static_cast<UINT>(it->text.size());
        }
    }
    return TRUE;
}

BOOL SetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW info) {
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto lock = LockMenus();
    MenuItem* it = FindItem(menu, item, byPosition ? MF_BYPOSITION : MF_BYCOMMAND, nullptr, nullptr);
    if (!it) {
        SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
        return FALSE;
    }
    ApplyItemInfo(*it, *info);
    return TRUE;
}

// Detaches the item but leaves its pop-up alive: the handle stays valid and the caller must
// destroy it or attach it elsewhere. DeleteMenu destroys it too.
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) {
    auto lock = LockMenus();
    std::shared_ptr<MenuObj> owner;
    int pos = -1;
    if (!FindItem(menu, position, flags, &owner, &pos)) {
        SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
        return FALSE;
    }
    owner->items.erase(owner->items.begin() + pos);
    return TRUE;
}

BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) {
    auto lock = LockMenus();
    std::shared_ptr<MenuObj> owner;
    int pos = -1;
    if (!FindItem(menu, position, flags, &owner, &pos)) {
        SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
        return FALSE;
    }
    // Read before the erase, which removes the item that holds it.
    HMENU sub = owner->items[static_cast<size_t>(pos)].sub;
    owner->items.erase(owner->items.begin() + pos);
    if (sub) DestroyTree(sub);
    return TRUE;
}

int GetMenuItemCount(HMENU menu) {
    auto lock = LockMenus();
    auto m = GetMenuObj(menu);
    if (!m) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return -1;
    }
    return static_cast<int>(m->items.size());
}

// -1 stands for a pop-up as well as for a bad menu or position, while 0 is a separator.
UINT GetMenuItemID(HMENU menu, int position) {
    auto lock = LockMenus();
    auto m = GetMenuObj(menu);
    if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size()) return static_cast<UINT>(-1);
    const MenuItem& it = m->items[static_cast<size_t>(position)];
    if (it.sub) return static_cast<UINT>(-1);
    return (it.type & MFT_SEPARATOR) ? 0 : it.id;
}

HMENU GetSubMenu(HMENU menu, int position) {
    auto lock = LockMenus();
    auto m = GetMenuObj(menu);
    if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size()) return nullptr;
    return m->items[static_cast<size_t>(position)].sub;
}

UINT GetMenuState(HMENU menu, UINT id, UINT flags) {
    auto lock = LockMenus();
    MenuItem* it = FindItem(menu, id, flags, nullptr, nullptr);
    if (!it) return static_cast<UINT>(-1);
    UINT f = StateFlags(*it);
    // A pop-up's result holds its flags in the low byte and its item count above them: an enabled
    // pop-up with 3 items gives 0x310, MF_POPUP being 0x10.
    if (it->sub) {
        auto sub = GetMenuObj(it->sub);
        f = (f & 0xFF) | (static_cast<UINT>(sub ? sub->items.size() : 0) << 8);
    }
    return f;
}

int GetMenuStringW(HMENU menu, UINT item, LPWSTR text, int maxCount, UINT flags) {
    auto lock = LockMenus();
    MenuItem* it = FindItem(menu, item, flags, nullptr, nullptr);
    if (!it) {
        // The buffer is made an empty string on failure, so a caller that ignores the result does
        // not read old contents.
        if (text && maxCount > 0) text[0] = 0;
        return 0;
    }
    if (!text || maxCount <= 0) return static_cast<int>(it->text.size());
    return CopyOut(it->text, text, maxCount);
}

// `check` carries both how to find the item and its new state. The result is the earlier
// MF_CHECKED bit, or -1 for a missing item, so 0 means that it was unchecked.
DWORD CheckMenuItem(HMENU menu, UINT item, UINT check) {
    auto lock = LockMenus();
    MenuItem* it = FindItem(menu, item, check, nullptr, nullptr);
    if (!it) return static_cast<DWORD>(-1);
    DWORD old = it->state & MF_CHECKED;
    it->state = (check & MF_CHECKED) ? (it->state | MFS_CHECKED) : (it->state & ~static_cast<UINT>(MFS_CHECKED));
    return old;
}

BOOL CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags) {
    auto lock = LockMenus();
    std::shared_ptr<MenuObj> owner;
    int pos = -1;
    // The item `first` must exist: it decides which menu holds the group, which by command may be
    // a pop-up.
    if (!FindItem(menu, first, flags, &owner, &pos)) return FALSE;
    bool done = false;
    if (flags & MF_BYPOSITION) {
        for (UINT p = first; p <= last && p < owner->items.size(); ++p) {
            MenuItem& it = owner->items[p];
            bool on = p == check;
            it.type = on ? (it.type | MFT_RADIOCHECK) : it.type;
            it.state = on ? (it.state | MFS_CHECKED) : (it.state & ~static_cast<UINT>(MFS_CHECKED));
            done = done || on;
        }
    } else {
        // By command the group is a range of ids within one menu, wherever its items stand: with
        // 10 to 12 and check 11, item 11 gets the mark and 10 and 12 lose theirs.
        for (MenuItem& it : owner->items) {
            if (it.sub || it.id < first || it.id > last) continue;
            bool on = it.id == check;
            if (on) it.type |= MFT_RADIOCHECK;
            it.state = on ? (it.state | MFS_CHECKED) : (it.state & ~static_cast<UINT>(MFS_CHECKED));
            done = done || on;
        }
    }
    // FALSE if `check` was not in the group; the marks of the others have been cleared even then.
    return done ? TRUE : FALSE;
}

BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable) {
    auto lock = LockMenus();
    MenuItem* it = FindItem(menu, item, enable, nullptr, nullptr);
    // -1 for a missing item, so the result is not a plain yes or no: 0 means that the item was
    // enabled before.
    if (!it) return -1;
    BOOL old = static_cast<BOOL>(it->state & (MF_GRAYED | MF_DISABLED));
    it->state = (it->state & ~static_cast<UINT>(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
    return old;
}

BOOL SetMenuDefaultItem(HMENU menu, UINT item, UINT byPosition) {
    auto lock = LockMenus();
    auto m = GetMenuObj(menu);
    if (!m) return FALSE;
    // A menu has at most one default item, so the old one is cleared first; -1 as the item stops
    // there and leaves none. Pop-ups below are not searched, unlike with FindItem.
    for (MenuItem& it : m->items) it.state &= ~static_cast<UINT>(MFS_DEFAULT);
    if (item == static_cast<UINT>(-1)) return TRUE;
    for (size_t i = 0; i < m->items.size(); ++i) {
        MenuItem& it = m->items[i];
        if (byPosition ? i == item : (!it.sub && it.id == item)) {
            it.state |= MFS_DEFAULT;
            return TRUE;
        }
    }
    return FALSE;
}

UINT GetMenuDefaultItem(HMENU menu, UINT byPosition, UINT flags) {
    auto lock = LockMenus();
    auto m = GetMenuObj(menu);
    if (!m) return static_cast<UINT>(-1);
    for (size_t i = 0; i < m->items.size(); ++i) {
        const MenuItem& it = m->items[i];
        if (!(it.state & MFS_DEFAULT)) continue;
        // A greyed default counts as none unless the caller asks for it with GMDI_USEDISABLED.
        if ((it.state & MFS_GRAYED) && !(flags & GMDI_USEDISABLED)) return static_cast<UINT>(-1);
        return byPosition ? static_cast<UINT>(i) : it.id;
    }
    return static_cast<UINT>(-1);
}

BOOL HiliteMenuItem(HWND, HMENU menu, UINT item, UINT hilite) {
    auto lock = LockMenus();
    MenuItem* it = FindItem(menu, item, hilite, nullptr, nullptr);
    if (!it) return FALSE;
    it->state = (hilite & MF_HILITE) ? (it->state | MFS_HILITE) : (it->state & ~static_cast<UINT>(MFS_HILITE));
    return TRUE;
}

BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, LPTPMPARAMS) {
    // A free-standing pop-up is its own top menu, so WM_INITMENU and WM_INITMENUPOPUP both name
    // it, at index 0.
    return TrackMenu(menu, flags, x, y, owner, menu, 0);
}

namespace vek::ui::detail {

BOOL TrackMenu(HMENU menu, UINT flags, int x, int y, HWND owner, HMENU initMenu, UINT index) {
    if (!GetMenuObj(menu)) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    if (!owner || !IsWindow(owner)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    bool notify = !(flags & TPM_NONOTIFY);
    // Sent, not posted: the owner may add, grey or check items in these handlers, and that has to
    // be finished before the snapshot and the display read the menu.
    if (notify) {
        SendMessageW(owner, WM_ENTERMENULOOP, TRUE, 0);
        SendMessageW(owner, WM_INITMENU, reinterpret_cast<WPARAM>(initMenu), 0);
        SendMessageW(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), MAKELPARAM(index, FALSE));
    }
    UINT chosen = 0;
    MenuShownRecord record;
    record.owner = owner;
    record.pt = POINT{x, y};
    record.flags = flags;
    Snapshot(menu, 0, record.items);
    // only this pop-up of the bar: a menu tracked while it shows is an ordinary one
    BarPopupExit* barExit = std::exchange(t_barExit, nullptr);
    // With such a key waiting the pop-up does not show at all, but the closing messages below are
    // still sent, so the owner sees matched pairs.
    if (barExit && TakeQueuedBarKey(barExit)) {
        chosen = 0;
    } else if (auto scripted = ScriptedMenuChoice(menu, record)) {
        chosen = *scripted;
        // the submenus on the way to the choice open, as for a user
        std::vector<std::pair<HMENU, int>> path;
        if (chosen && notify && PathTo(menu, chosen, path)) {
            for (auto& [sub, index] : path)
                SendMessageW(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(sub), MAKELPARAM(index, FALSE));
            // Closed in reverse, innermost first, as nested pop-ups close.
            for (auto it = path.rbegin(); it != path.rend(); ++it)
                SendMessageW(owner, WM_UNINITMENUPOPUP, reinterpret_cast<WPARAM>(it->first), 0);
        }
        // a scripted choice of an item that is greyed or missing chooses nothing
        if (chosen && !IsEnabledCommand(menu, chosen)) chosen = 0;
    } else if (!ScriptedOnly()) {
        chosen = ChooseWithQt(menu, flags, x, y, owner, barExit);
    }
    // Asked again because the owner's handlers may have destroyed the window while the menu was
    // tracked.
    if (notify && IsWindow(owner)) {
        SendMessageW(owner, WM_UNINITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);
        SendMessageW(owner, WM_EXITMENULOOP, TRUE, 0);
    }
    // With TPM_RETURNCMD the result is the command itself, 0 for none, and no WM_COMMAND is
    // posted.
    if (flags & TPM_RETURNCMD) return static_cast<BOOL>(chosen);
    // Posted, so that the command runs after the menu has ended and the owner has had
    // WM_EXITMENULOOP.
    if (chosen && IsWindow(owner)) PostMessageW(owner, WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
    return TRUE;
}

BOOL TrackBarMenu(HMENU menu, int x, int y, HWND owner, HMENU bar, UINT index, BarPopupExit* exit) {
    BarPopupExit none = BarPopupExit::None;
    // A caller that does not want the reason gets a local to write to, so the code below needs no
    // null tests.
    if (!exit) exit = &none;
    *exit = BarPopupExit::None;
    // TrackMenu takes the pointer out of t_barExit itself, but not when it returns early for a bad
    // menu or owner. Restoring the earlier value covers both, and leaves no pointer to an `exit`
    // that is gone.
    BarPopupExit* outer = t_barExit;
    t_barExit = exit;
    const BOOL r = TrackMenu(menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_LEFTBUTTON, x, y, owner, bar, index);
    t_barExit = outer;
    return r;
}

} // namespace vek::ui::detail

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
    return TrackPopupMenuEx(menu, flags, x, y, owner, nullptr);
}

// Reaches the menu shown by the calling thread, since t_openMenu is per thread. Closing it this
// way chooses nothing.
BOOL EndMenu() {
    t_endMenu = true;
    if (t_openMenu) t_openMenu->close();
    return TRUE;
}

HMENU GetMenu(HWND hwnd) {
    auto lock = LockMenus();
    auto it = WindowMenus().find(hwnd);
    if (it == WindowMenus().end()) return nullptr;
    // A destroyed menu counts as no menu, so the bar has no height and its keyboard loop in
    // MenuBar.cpp ends.
    if (!IsWindow(hwnd) || !GetMenuObj(it->second)) return nullptr;
    return it->second;
}

BOOL SetMenu(HWND hwnd, HMENU menu) {
    // A child window cannot have a menu bar; on Windows the menu slot of a child holds its control
    // id.
    if (!IsWindow(hwnd) || (GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (menu && !GetMenuObj(menu)) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    {
        // The lock ends with this block, before the bar is refreshed, so laying out and painting
        // the window do not run under it. A menu replaced here is not destroyed; it stays with the
        // caller.
        auto lock = LockMenus();
        if (menu)
            WindowMenus()[hwnd] = menu;
        else
            WindowMenus().erase(hwnd);
    }
    RefreshMenuBar(hwnd);
    return TRUE;
}

BOOL DrawMenuBar(HWND hwnd) {
    if (!IsWindow(hwnd)) return FALSE;
    // The functions that change items do not repaint, so an application calls this after changing
    // the menu of a window.
    RefreshMenuBar(hwnd);
    return TRUE;
}

HMENU GetSystemMenu(HWND, BOOL) {
    return nullptr;
}

HMENU LoadMenuIndirectW(const MenuTemplate* tmpl) {
    if (!tmpl) return nullptr;
    // A std::function, captured by reference, so that the lambda can call itself for nested
    // pop-ups.
    std::function<void(HMENU, const std::vector<MenuTemplateItem>&)> build = [&](HMENU m, const std::vector<MenuTemplateItem>& items) {
        for (const MenuTemplateItem& it : items) {
            // An empty pop-up is recognised by isPopup, one with items by either test.
            if (it.isPopup || !it.popup.empty()) {
                HMENU sub = CreatePopupMenu();
                // Filled before it is attached; the handle has to exist by then, as InsertMenuW
                // refuses an unknown one.
                build(sub, it.popup);
                AppendMenuW(m, MF_POPUP | (it.flags & ~static_cast<UINT>(MF_POPUP)), reinterpret_cast<UINT_PTR>(sub), it.text.c_str());
            } else if (it.flags & MF_SEPARATOR) {
                AppendMenuW(m, MF_SEPARATOR, 0, nullptr);
            } else {
                AppendMenuW(m, MF_STRING | it.flags, it.id, it.text.c_str());
            }
        }
    };
    // The root is a bar, not a pop-up. The caller owns it, and DestroyMenu on it takes the pop-ups
    // built here along.
    HMENU root = CreateMenu();
    build(root, tmpl->items);
    return root;
}
