#pragma once
// The popup-menu button (element "PopupMenuButtonControl"): a skin button that
// opens a menu of the program's resources above or below itself and sends the
// chosen command.

#include "skin/YXConButton.h"

#include <memory>

class YXConPopupMenuButton : public YXConButton {
public:
    explicit YXConPopupMenuButton(YXWindowMain* owner);
    ~YXConPopupMenuButton() override;

    int LoadAttributes(HWND host, YXSubBitmap* surface, Yul::YXmpData* element) override;
    int OnMouseLeave() override;
    int OnButtonUp(int button, int x, int y, int captured, int* out) override;

    // What the owner is told before the menu shows (code 2) and after it
    // closed (code 3); the owner reads these very records.
    struct OpenRecord {
        HMENU menu = nullptr;  // the loaded menu resource
        int menuId = 0;        // its resource id
        int subMenu = 0;       // the index of the pop-up shown
        HMENU popup = nullptr; // the pop-up about to be shown
    };
    struct ClosedRecord {
        int menuId = 0;
        UINT command = 0; // 0 when none was chosen
    };

    // Where a menu of `height` opens for a control at `screen` in the work
    // area (down: below unless that leaves the work area; up: above when it fits).
    static POINT MenuPosition(const RECT& screen, int height, const RECT& workArea, int position);

    int menuId = 0;
    int subMenu = 0;
    int menuPosition = 1; // 0 up, 1 down
    int menuClosed = 0;

private:
    // False once the control is gone (the menu's command may unload the skin).
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
