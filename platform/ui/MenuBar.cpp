// The menu bar of a top-level window with a menu (SetMenu): the window layer
// sizes the client area below it and hit-tests it (HTMENU); this lays out its
// items, paints them with the frame, and opens an item's pop-up below it for a
// click or for Alt with the item's underlined letter.

#include "platform/ui/Menus.h"
#include "platform/ui/UiInternal.h"
#include "platform/user/UserLayer.h"

#include <cwctype>
#include <map>

namespace vek::ui::detail {
namespace {

constexpr int kBarItemPadding = 7; // either side of an item's text

struct BarItem {
    std::wstring text;
    UINT id = 0;
    UINT state = 0;
    HMENU sub = nullptr;
    int left = 0; // from the bar's left edge
    int width = 0;
};

// The item whose pop-up is open, shown pressed; GUI thread only.
std::map<HWND, int>& OpenBarItems() {
    static auto* m = new std::map<HWND, int>;
    return *m;
}

WCHAR MnemonicOf(const std::wstring& text) {
    wchar_t mnemonic = 0;
    StripMnemonic(text, &mnemonic);
    return static_cast<WCHAR>(std::towlower(mnemonic));
}

// Measured and drawn in the font the layer's controls use, as the text of a tab
int BarTextWidth(const std::wstring& text) {
    return TextWidth(DefaultGuiFont(), StripMnemonic(text));
}

// The items of the window's bar with their places; empty without a menu.
std::vector<BarItem> LayOutBar(HWND hwnd, HMENU* menuOut = nullptr) {
    std::vector<BarItem> items;
    HMENU menu = GetMenu(hwnd);
    if (menuOut) *menuOut = menu;
    if (!menu) return items;
    {
        auto lock = LockMenus();
        auto m = GetMenuObj(menu);
        if (!m) return items;
        for (const MenuItem& it : m->items) {
            if (it.type & MFT_SEPARATOR) continue;
            items.push_back(BarItem{it.text, it.id, it.state, it.sub, 0, 0});
        }
    }
    int x = 0;
    for (BarItem& b : items) {
        b.left = x;
        b.width = BarTextWidth(b.text) + 2 * kBarItemPadding;
        x += b.width;
    }
    return items;
}

QColor BarColor(int index) {
    COLORREF c = GetSysColor(index);
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

void RepaintBar(HWND hwnd) {
    if (IsGuiThreadWithQt()) UpdateFrame(hwnd);
}

// Opens the bar's item at `index` as a user's click does: a pop-up drops
// below the item (WM_INITMENU names the bar, WM_INITMENUPOPUP the pop-up); an
// item without one is a command of its own. Greyed items do nothing.
void OpenBarItem(HWND hwnd, int index) {
    HMENU menu = nullptr;
    std::vector<BarItem> items = LayOutBar(hwnd, &menu);
    if (index < 0 || static_cast<size_t>(index) >= items.size()) return;
    const BarItem item = items[static_cast<size_t>(index)];
    if (item.state & (MFS_GRAYED | MF_DISABLED)) return;
    if (!item.sub) {
        SendMessageW(hwnd, WM_INITMENU, reinterpret_cast<WPARAM>(menu), 0);
        PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(item.id, 0), 0);
        return;
    }
    POINT below{item.left, 0}; // the client area starts where the bar ends
    ClientToScreen(hwnd, &below);
    // the pop-up's index counts the bar's items as the menu holds them, separators included
    UINT position = 0;
    {
        auto lock = LockMenus();
        if (auto m = GetMenuObj(menu)) {
            for (size_t i = 0; i < m->items.size(); ++i)
                if (m->items[i].sub == item.sub) position = static_cast<UINT>(i);
        }
    }
    OpenBarItems()[hwnd] = index;
    RepaintBar(hwnd);
    TrackMenu(item.sub, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_LEFTBUTTON, below.x, below.y, hwnd, menu,
              position);
    OpenBarItems().erase(hwnd);
    if (IsWindow(hwnd)) RepaintBar(hwnd);
}

class BarProvider final : public vek::user::MenuBarProvider {
public:
    int Height(HWND hwnd) override { return MenuBarHeightOf(hwnd); }

    void Click(HWND hwnd, POINT screen) override {
        POINT origin{0, 0};
        ClientToScreen(hwnd, &origin);
        const int x = screen.x - origin.x;
        std::vector<BarItem> items = LayOutBar(hwnd);
        for (size_t i = 0; i < items.size(); ++i) {
            if (x >= items[i].left && x < items[i].left + items[i].width) {
                OpenBarItem(hwnd, static_cast<int>(i));
                return;
            }
        }
    }

    bool Key(HWND hwnd, WCHAR letter) override {
        const WCHAR wanted = static_cast<WCHAR>(std::towlower(letter));
        std::vector<BarItem> items = LayOutBar(hwnd);
        for (size_t i = 0; i < items.size(); ++i) {
            if (wanted && MnemonicOf(items[i].text) == wanted) {
                OpenBarItem(hwnd, static_cast<int>(i));
                return true;
            }
        }
        return false;
    }
};

BarProvider g_barProvider;

struct BarInstall {
    BarInstall() { vek::user::SetMenuBarProvider(&g_barProvider); }
} g_barInstall;

} // namespace

int MenuBarHeightOf(HWND hwnd) {
    return GetMenu(hwnd) ? GetSystemMetrics(SM_CYMENU) : 0;
}

void PaintMenuBar(HWND hwnd, QPainter& p, const QRect& bar) {
    p.fillRect(bar, BarColor(COLOR_MENUBAR));
    p.setFont(QtFontFor(DefaultGuiFont()));
    auto open = OpenBarItems().find(hwnd);
    const int pressed = open == OpenBarItems().end() ? -1 : open->second;
    std::vector<BarItem> items = LayOutBar(hwnd);
    for (size_t i = 0; i < items.size(); ++i) {
        const BarItem& it = items[i];
        const QRect cell(bar.left() + it.left, bar.top(), it.width, bar.height());
        if (cell.left() > bar.right()) break;
        const bool down = static_cast<int>(i) == pressed;
        if (down) p.fillRect(cell, BarColor(COLOR_MENUHILIGHT));
        const int color = (it.state & (MFS_GRAYED | MF_DISABLED)) ? COLOR_GRAYTEXT
                          : down                                  ? COLOR_HIGHLIGHTTEXT
                                                                  : COLOR_MENUTEXT;
        p.setPen(BarColor(color));
        // Qt marks mnemonics with '&' as Windows does
        p.drawText(cell, Qt::AlignCenter | Qt::TextShowMnemonic, QString::fromStdWString(it.text));
        if (it.state & MFS_CHECKED) {
            // a checked item of the bar itself: a frame around it, as a pushed button
            p.setPen(BarColor(COLOR_3DSHADOW));
            p.drawRect(cell.adjusted(1, 1, -2, -2));
        }
    }
}

void RefreshMenuBar(HWND hwnd) {
    vek::user::MenuBarChanged(hwnd);
    RepaintBar(hwnd);
}

} // namespace vek::ui::detail
