// The popup-menu button.

#include "skin/YXConPopupMenuButton.h"

#include "skin/YXWindowMain.h"

#include "app/RegisteredMessages.h"
#include "app/SkinKeywords.h"
#include "common/MonitorFunctions.h"
#include "common/UILanguage.h"
#include "common/YXmp.h"
#include "platform/ui/WinMenus.h"
#include "platform/ui/WinResources.h"

namespace {
// Shows a resource menu when the button is released over itself and passes the chosen command on.
// The skin attributes fix the menu, its sub-menu index and the preferred side; OnButtonUp then
// notifies the owner, runs the menu modally, notifies again and finally tells the host. The
// control can be destroyed during those calls, so a shared flag outlives it and is tested after
// them. The menuClosed flag links OnButtonUp and OnMouseLeave across the closing of a menu.
constexpr int kPopupCommandCode = 273; // WM_COMMAND
} // namespace

YXConPopupMenuButton::YXConPopupMenuButton(YXWindowMain* ownerWindow) : YXConButton(ownerWindow) {}

// Clears the flag through the shared pointer, so an OnButtonUp still on the stack sees it in its
// own copy.
YXConPopupMenuButton::~YXConPopupMenuButton() {
    *alive_ = false;
}

int YXConPopupMenuButton::LoadAttributes(HWND hostWindow, YXSubBitmap* drawingSurface,
                                         Yul::YXmpData* element) {
    using namespace SkinKw::PopupMenuButton;
    std::wstring v;
    if (element->GetAttribute(kMenuID, v)) {
        if (!owner || !owner->GetControlIdByName(v, &menuId, true)) {
            SetLoadError(kSkinErrMenuId, L"%s", {v});
            return 0;
        }
    }
    if (element->GetAttribute(kSubMenu, v)) subMenu = SkinAtoi(v);
    if (element->GetAttribute(kMenuPosition, v)) {
        if (v == kValUp)
            menuPosition = 0;
        else if (v == kValDown)
            menuPosition = 1;
        else {
            SetLoadError(kSkinErrBadValue, L"%s=%s", {kMenuPosition, v});
            return 0;
        }
    }
    return YXConButton::LoadAttributes(hostWindow, drawingSurface, element);
}

// Swallows one leave after a menu has closed, keeping the hover look and using up the flag; the
// next leave takes the normal path.
int YXConPopupMenuButton::OnMouseLeave() {
    if (state == kOver && menuClosed) {
        menuClosed = 0;
        return 0;
    }
    return YXConButton::OnMouseLeave();
}

POINT YXConPopupMenuButton::MenuPosition(const RECT& screen, int height, const RECT& workArea, int position) {
    POINT p{screen.left, screen.bottom};
    if (position == 1) {
        // With the control at 700 to 730, a menu height of 200 and a work area ending at 900, 730
        // + 200 = 930 does not fit, so the menu goes to 700 - 200 = 500.
        if (p.y + height > workArea.bottom) p.y = screen.top - height; // bottom-aligned on the control's top
    } else {
        if (screen.top - height >= workArea.top) p.y = screen.top - height;
    }
    return p;
}

int YXConPopupMenuButton::OnButtonUp(int button, int x, int y, int captured, int* out) {
    const int handled = YXConButton::OnButtonUp(button, x, y, captured, out);
    if (!handled) return handled;
    const bool inside = x >= 0 && y >= 0 && x < Width() && y < Height();
    if (!inside) return 1;
    if (!menuId) {
        state = kNormal;
        return 1;
    }
    if (menuClosed) {
        // The click that closed the menu over the button does not open it again.
        menuClosed = 0;
        return 1;
    }
    HMENU menu = ::LoadMenuW(nullptr, MAKEINTRESOURCEW(menuId));
    if (menu) CUILanguage::GetInstance().TranslateMenu(menu);
    HMENU popup = menu ? ::GetSubMenu(menu, subMenu) : nullptr;
    HMENU emptyPopup = nullptr;
    // If the resource or sub-menu is not found, an empty pop-up stands in, so the owner still
    // receives a menu handle in the record.
    if (!popup) popup = emptyPopup = ::CreatePopupMenu();
    const int height = ::GetMenuItemCount(popup) * ::GetSystemMetrics(SM_CYMENUSIZE);
    RECT screen{};
    GetScreenRect(&screen);
    POINT cursorPos{};
    ::GetCursorPos(&cursorPos);
    RECT workArea{};
    Yul::GetWorkAreaAtPoint(cursorPos, &workArea);
    const POINT at = MenuPosition(screen, height, workArea, menuPosition);

    // The owner may unload the skin while it is told, and the menu's modal loop
    // dispatches messages that may too: after each, check the control is still
    // there before touching it.
    const std::shared_ptr<bool> alive = alive_;
    // Copied to locals because the members cannot be read once the control is gone.
    YXWindowMain* window = owner;
    const HWND hostWindow = host;
    const int resource = menuId;
    auto cleanUp = [&] {
        if (menu) ::DestroyMenu(menu);
        if (emptyPopup) ::DestroyMenu(emptyPopup);
    };
    OpenRecord open{menu, resource, subMenu, popup};
    if (window) window->NotifyOwner(2, reinterpret_cast<LPARAM>(&open));
    if (!*alive) {
        cleanUp();
        return 1;
    }
    state = kPressed;
    // Set before the modal loop, so a click on the button that dismisses the menu already finds
    // it.
    menuClosed = 1;
    Invalidate();
    // TPM_RETURNCMD makes the call return the command instead of posting it; 0 means nothing was
    // chosen.
    const UINT chosen = static_cast<UINT>(
        ::TrackPopupMenu(popup, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, hostWindow, nullptr));
    if (hostWindow && ::IsWindow(hostWindow)) ::PostMessageW(hostWindow, WM_NULL, 0, 0);
    // Runs before the alive test so the menus are freed on either path.
    cleanUp();
    if (!*alive) return 1;
    state = kNormal;
    Invalidate();
    ClosedRecord closed{resource, chosen};
    const LRESULT answered = window ? window->NotifyOwner(3, reinterpret_cast<LPARAM>(&closed)) : 0;
    if (!*alive) return 1;
    // A nonzero answer from the owner means it dealt with the command, and the host is not told.
    if (!answered && chosen) NotifyHostValue(kPopupCommandCode, chosen, 0);
    if (!*alive) return 1;
    POINT now{};
    ::GetCursorPos(&now);
    // The flag survives only when the menu was dismissed without a choice and the pointer is still
    // over the button, the one case where the same click could open it again.
    if (chosen || !::PtInRect(&screen, now)) menuClosed = 0;
    return 1;
}
