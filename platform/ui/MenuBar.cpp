// The menu bar of a top-level window with a menu (SetMenu): the window layer
// sizes the client area below it and hit-tests it (HTMENU); this lays out its
// items, paints them with the frame, and opens an item's pop-up below it for a
// click or for Alt with the item's underlined letter. Alt or F10 alone gives
// the bar the keyboard: the arrows move along it and open its pop-ups.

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

// The item whose pop-up is open, or that the keyboard has selected, shown
// pressed; GUI thread only.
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
// item without one is a command of its own. Greyed items do nothing. Tells
// how the keyboard left the pop-up (BarPopupExit::None after a choice, a
// click elsewhere, or when nothing opened).
BarPopupExit OpenBarItem(HWND hwnd, int index) {
    HMENU menu = nullptr;
    std::vector<BarItem> items = LayOutBar(hwnd, &menu);
    if (index < 0 || static_cast<size_t>(index) >= items.size()) return BarPopupExit::None;
    const BarItem item = items[static_cast<size_t>(index)];
    if (item.state & (MFS_GRAYED | MF_DISABLED)) return BarPopupExit::None;
    if (!item.sub) {
        SendMessageW(hwnd, WM_INITMENU, reinterpret_cast<WPARAM>(menu), 0);
        PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(item.id, 0), 0);
        return BarPopupExit::None;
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
    BarPopupExit exit = BarPopupExit::None;
    TrackBarMenu(item.sub, below.x, below.y, hwnd, menu, position, &exit);
    OpenBarItems().erase(hwnd);
    if (IsWindow(hwnd)) RepaintBar(hwnd);
    return exit;
}

// The item `step` places from `index`, round the bar.
int StepBarItem(HWND hwnd, int index, int step) {
    const int count = static_cast<int>(LayOutBar(hwnd).size());
    if (count == 0) return -1;
    return ((index + step) % count + count) % count;
}

int BarItemForLetter(HWND hwnd, WCHAR letter) {
    const WCHAR wanted = static_cast<WCHAR>(std::towlower(letter));
    std::vector<BarItem> items = LayOutBar(hwnd);
    for (size_t i = 0; i < items.size(); ++i)
        if (wanted && MnemonicOf(items[i].text) == wanted) return static_cast<int>(i);
    return -1;
}

bool BarItemGreyed(HWND hwnd, int index) {
    std::vector<BarItem> items = LayOutBar(hwnd);
    if (index < 0 || static_cast<size_t>(index) >= items.size()) return true;
    return (items[static_cast<size_t>(index)].state & (MFS_GRAYED | MF_DISABLED)) != 0;
}

thread_local bool t_inBarLoop = false;

// The bar under the keyboard, from item `index`: with `open` its pop-up first.
// Left and Right move along the bar, also from one open pop-up to the next;
// Down, Up or Enter opens the selected item; a letter opens its item; Esc
// closes a pop-up back to the bar and leaves the bar; Alt or F10 leaves it
// too, and so does a click, which then goes where it was aimed. The keys are
// the bar's while it has them: nothing else of the window sees them.
void RunBar(HWND hwnd, int index, bool open) {
    if (t_inBarLoop) return;
    t_inBarLoop = true;
    int selected = index;
    bool more = true;
    while (more && IsWindow(hwnd) && GetMenu(hwnd) && selected >= 0) {
        // a greyed item is selected like the others but opens nothing
        if (open && BarItemGreyed(hwnd, selected)) open = false;
        if (open) {
            open = false;
            switch (OpenBarItem(hwnd, selected)) {
            case BarPopupExit::Left:
                selected = StepBarItem(hwnd, selected, -1);
                open = true;
                continue;
            case BarPopupExit::Right:
                selected = StepBarItem(hwnd, selected, 1);
                open = true;
                continue;
            case BarPopupExit::Escape:
                break; // back to the bar, the item still selected
            case BarPopupExit::None:
                more = false;
                continue;
            }
        }
        OpenBarItems()[hwnd] = selected;
        RepaintBar(hwnd);
        MSG msg{};
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            PostQuitMessage(static_cast<int>(msg.wParam)); // the quit belongs to the outer loop
            break;
        }
        if (got < 0) break;
        switch (msg.message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            switch (msg.wParam) {
            case VK_LEFT:
                selected = StepBarItem(hwnd, selected, -1);
                break;
            case VK_RIGHT:
                selected = StepBarItem(hwnd, selected, 1);
                break;
            case VK_DOWN:
            case VK_UP:
            case VK_RETURN:
                open = true;
                break;
            case VK_ESCAPE:
            case VK_MENU:
            case VK_F10:
                more = false;
                break;
            default:
                TranslateMessage(&msg); // a letter comes as WM_CHAR
                break;
            }
            break;
        case WM_CHAR:
        case WM_SYSCHAR:
            if (int i = BarItemForLetter(hwnd, static_cast<WCHAR>(msg.wParam)); i >= 0) {
                selected = i;
                open = true;
            }
            break;
        case WM_KEYUP:
        case WM_SYSKEYUP:
        case WM_DEADCHAR:
        case WM_SYSDEADCHAR:
            break;
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_NCLBUTTONDOWN:
        case WM_NCRBUTTONDOWN:
        case WM_NCMBUTTONDOWN:
            more = false;
            OpenBarItems().erase(hwnd);
            DispatchMessageW(&msg);
            break;
        default:
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            break;
        }
    }
    OpenBarItems().erase(hwnd);
    if (IsWindow(hwnd)) RepaintBar(hwnd);
    t_inBarLoop = false;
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
                RunBar(hwnd, static_cast<int>(i), true);
                return;
            }
        }
    }

    bool Key(HWND hwnd, WCHAR letter) override {
        const int i = BarItemForLetter(hwnd, letter);
        if (i < 0) return false;
        if (!BarItemGreyed(hwnd, i)) RunBar(hwnd, i, true);
        return true;
    }

    void Navigate(HWND hwnd) override {
        // the first item, greyed or not, as the keyboard may pass over any of them
        if (!LayOutBar(hwnd).empty()) RunBar(hwnd, 0, false);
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
