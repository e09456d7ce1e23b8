#pragma once
// Menu objects, for the layer's own code (menus, MFC menus, scripting).

#include "platform/ui/WinMenus.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QPoint;
class QRect;
class QSize;

namespace vek::ui::detail {

struct MenuItem {
    UINT type = MFT_STRING;
    UINT state = 0;
    UINT id = 0;
    HMENU sub = nullptr;
    std::wstring text;
    ULONG_PTR data = 0;
    HBITMAP bitmap = nullptr;
    HBITMAP checked = nullptr;
    HBITMAP unchecked = nullptr;
};

struct MenuObj {
    bool popup = true;
    std::vector<MenuItem> items;
};

using MenuLock = std::unique_lock<std::recursive_mutex>;
MenuLock LockMenus();
std::shared_ptr<MenuObj> GetMenuObj(HMENU menu);
// With the menus locked.
MenuItem* FindItem(HMENU menu, UINT item, UINT flags, std::shared_ptr<MenuObj>* owner, int* position);

// The top-left corner of a pop-up menu of `size` tracked at `point` with the
// TPM_ alignment flags, kept inside `area` (the screen's available area): a
// menu that would cross an edge opens on the other side of the point.
QPoint PlacePopupMenu(const QPoint& point, const QSize& size, const QRect& area, UINT flags);

// TrackPopupMenuEx with the menu named by WM_INITMENU and the pop-up's index
// given: a menu bar's pop-up is announced as the bar's item.
BOOL TrackMenu(HMENU menu, UINT flags, int x, int y, HWND owner, HMENU initMenu, UINT index);

// How a pop-up of the menu bar was left by the keyboard rather than by a
// choice: Left and Right move to the neighbouring item's pop-up, Esc goes
// back to the bar with the item selected.
enum class BarPopupExit { None, Left, Right, Escape };
// Tracks a pop-up of the bar; `exit` tells how the keyboard left it.
BOOL TrackBarMenu(HMENU menu, int x, int y, HWND owner, HMENU bar, UINT index, BarPopupExit* exit);

inline void ApplyItemInfo(MenuItem& it, const MENUITEMINFOW& info) {
    if (info.fMask & MIIM_TYPE) {
        it.type = info.fType;
        if (!(info.fType & (MFT_BITMAP | MFT_SEPARATOR | MFT_OWNERDRAW)) && info.dwTypeData) it.text = info.dwTypeData;
        if (info.fType & MFT_BITMAP) it.bitmap = reinterpret_cast<HBITMAP>(info.dwTypeData);
    }
    if (info.fMask & MIIM_FTYPE) it.type = info.fType;
    if ((info.fMask & MIIM_STRING) && info.dwTypeData) it.text = info.dwTypeData;
    if (info.fMask & MIIM_STATE) it.state = info.fState;
    if (info.fMask & MIIM_ID) it.id = info.wID;
    if (info.fMask & MIIM_SUBMENU) it.sub = info.hSubMenu;
    if (info.fMask & MIIM_DATA) it.data = info.dwItemData;
    if (info.fMask & MIIM_BITMAP) it.bitmap = info.hbmpItem;
    if (info.fMask & MIIM_CHECKMARKS) {
        it.checked = info.hbmpChecked;
        it.unchecked = info.hbmpUnchecked;
    }
}

} // namespace vek::ui::detail
