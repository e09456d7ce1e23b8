// Tab controls: items with texts, images and values, the selection with
// TCN_SELCHANGING (which the parent may refuse) and TCN_SELCHANGE for what the
// user does, item rectangles, hit tests and the display-area computation
// (TCM_ADJUSTRECT) that property sheets size their pages with.

#include "platform/ui/UiInternal.h"

#include <QTabBar>

namespace vek::ui::detail {
namespace {

// Keeps the tabs and the selected index, and mirrors them into a QTabBar that is used for display
// and measuring. Messages change the item list or the selection first and then call Show, so data
// flows from the items to the bar. Clicks, keys and TCM_SETCURFOCUS go through UserSelect, which
// asks and informs the parent, while TCM_SETCURSEL changes the selection silently. Sizes,
// rectangles and hit tests come from the bar when it can give them, and otherwise from font
// measurements.
struct TabItem {
    std::wstring text;
    int image = -1;
    LPARAM param = 0;
    DWORD state = 0;
};

class Tab final : public Control {
public:
    using Control::Control;

    QWidget* MakeView(QWidget* host) override {
        auto* t = new QTabBar(host);
        t->setDrawBase(true);
        t->setExpanding(false);
        t->setUsesScrollButtons(true);
        return t;
    }
    // The bar gets no mouse input of its own; the button messages in Proc choose the tab, so that
    // the parent can refuse the change.
    bool ViewTakesMouse() const override { return false; }
    UINT BackgroundMessage() const override { return kFaceBackground; }

    void UpdateView() override {
        auto* t = ViewAs<QTabBar>();
        if (!t) return;
        while (t->count() > static_cast<int>(items.size())) t->removeTab(t->count() - 1);
        while (t->count() < static_cast<int>(items.size())) t->addTab(QString());
        // Tabs are added and removed at the end and then all are relabelled, so no position has to
        // be tracked: deleting A from A, B, C drops the last tab and renames the other two B and
        // C.
        for (int i = 0; i < t->count(); ++i) t->setTabText(i, QString::fromStdWString(items[static_cast<size_t>(i)].text));
        if (cur >= 0 && cur < t->count()) t->setCurrentIndex(cur);
        // The geometry is set last because RowHeight may ask the bar for its size hint, which
        // depends on the tabs and texts just set.
        if (QWidget* host = t->parentWidget()) t->setGeometry(ViewGeometry(host->rect()));
    }
    // The bar covers a strip at the top, not the whole control: with rows of 24, a host of 200 by
    // 100 gives 200 by 24. A host lower than the row limits the strip to its own height.
    QRect ViewGeometry(const QRect& host) const override {
        return QRect(host.left(), host.top(), host.width(), std::min(host.height(), RowHeight()));
    }

    void Show() {
        if (!view) return;
        // Lives until the end of the function, so it covers all the changes UpdateView makes to
        // the bar.
        Syncing s(*this);
        UpdateView();
    }

    // A fixed height wins, then the bar's own hint once it has tabs, then an estimate from the
    // font: a character height of 16 gives 24. The result can therefore change when the first tab
    // is added.
    int RowHeight() const {
        if (fixedHeight > 0) return fixedHeight;
        if (auto* t = ViewAs<QTabBar>(); t && t->count() > 0) return t->sizeHint().height();
        return FontBaseUnits(font).cy + 8;
    }

    RECT ItemRect(int i) const {
        if (auto* t = ViewAs<QTabBar>(); t && i >= 0 && i < t->count()) {
            QRect q = t->tabRect(i);
            // QRect's right and bottom are the last pixels inside, RECT's lie one beyond: a tab at
            // 0 with width 50 has right() 49 and needs 50 here.
            return RECT{q.left(), q.top(), q.right() + 1, q.bottom() + 1};
        }
        // Without a matching tab in the bar the widths are added up from the left. With padding 6,
        // a text 20 wide gives 32, which the minimum raises to 42, so the first tab spans 2 to 44
        // and the second starts at 44.
        int x = 2;
        for (int k = 0; k <= i && k < static_cast<int>(items.size()); ++k) {
            int w = fixedWidth > 0 ? fixedWidth : TextWidth(font, StripMnemonic(items[static_cast<size_t>(k)].text)) + 2 * padding;
            w = std::max(w, minWidth);
            if (k == i) return RECT{x, 2, x + w, RowHeight()};
            x += w;
        }
        return RECT{0, 0, 0, 0};
    }

    int HitTest(POINT pt) const {
        if (auto* t = ViewAs<QTabBar>()) return t->tabAt(QPoint(pt.x, pt.y));
        for (int i = 0; i < static_cast<int>(items.size()); ++i) {
            RECT r = ItemRect(i);
            if (PtInRect(&r, pt)) return i;
        }
        return -1;
    }

    // A user's choice of tab i.
    void UserSelect(int i) {
        // Callers rely on this check and pass indexes unchecked: the arrow keys send cur - 1 or
        // cur + 1, and VK_END on an empty control sends -1. Choosing the current tab again sends
        // no notifications.
        if (i < 0 || i >= static_cast<int>(items.size()) || i == cur) return;
        NMHDR h{};
        // The selection is still the old one here, so the parent can save or check the page it is
        // about to leave.
        if (NotifyParent(hwnd, h, TCN_SELCHANGING)) return; // refused
        // The parent's handler may have destroyed the control.
        if (!IsWindow(hwnd) || destroyed) return;
        // Changed before TCN_SELCHANGE, so that a handler asking TCM_GETCURSEL gets the new tab.
        cur = focusItem = i;
        Show();
        NMHDR h2{};
        NotifyParent(hwnd, h2, TCN_SELCHANGE);
    }

    // Takes over just the fields named in the mask; the others keep their values, which for an
    // insertion are TabItem's defaults.
    void FillItem(const TCITEMW* in, TabItem& it) {
        if (!in) return;
        if ((in->mask & TCIF_TEXT) && in->pszText) it.text = in->pszText;
        if (in->mask & TCIF_IMAGE) it.image = in->iImage;
        if (in->mask & TCIF_PARAM) it.param = in->lParam;
        // Replaces the state bits under the mask and keeps the rest: state 1 with mask 2 and new
        // value 3 becomes 3, since bit 1 was kept and bit 2 taken.
        if (in->mask & TCIF_STATE) it.state = (it.state & ~in->dwStateMask) | (in->dwState & in->dwStateMask);
    }

    LRESULT Proc(UINT msg, WPARAM wParam, LPARAM lParam) override {
        switch (msg) {
        case WM_GETDLGCODE:
            return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case TCM_GETITEMCOUNT:
            return static_cast<LRESULT>(items.size());
        case TCM_INSERTITEMW: {
            int i = static_cast<int>(wParam);
            if (i < 0) return -1;
            // An index past the end appends: 99 with three items becomes 3.
            i = std::min<int>(i, static_cast<int>(items.size()));
            TabItem it;
            FillItem(reinterpret_cast<const TCITEMW*>(lParam), it);
            items.insert(items.begin() + i, it);
            // Keeps the same tab selected when one is inserted at or before it: with cur 1, an
            // insertion at 0 makes it 2. The first item of an empty control becomes the selection.
            if (cur >= i) ++cur;
            if (items.size() == 1) cur = 0;
            Show();
            return i;
        }
        case TCM_SETITEMW: {
            int i = static_cast<int>(wParam);
            if (i < 0 || i >= static_cast<int>(items.size())) return FALSE;
            FillItem(reinterpret_cast<const TCITEMW*>(lParam), items[static_cast<size_t>(i)]);
            Show();
            return TRUE;
        }
        case TCM_GETITEMW: {
            int i = static_cast<int>(wParam);
            auto* out = reinterpret_cast<TCITEMW*>(lParam);
            if (!out || i < 0 || i >= static_cast<int>(items.size())) return FALSE;
            const TabItem& it = items[static_cast<size_t>(i)];
            if (out->mask & TCIF_TEXT) CopyOut(it.text, out->pszText, out->cchTextMax);
            if (out->mask & TCIF_IMAGE) out->iImage = it.image;
            if (out->mask & TCIF_PARAM) out->lParam = it.param;
            if (out->mask & TCIF_STATE) out->dwState = it.state & out->dwStateMask;
            return TRUE;
        }
        case TCM_DELETEITEM: {
            int i = static_cast<int>(wParam);
            if (i < 0 || i >= static_cast<int>(items.size())) return FALSE;
            items.erase(items.begin() + i);
            // Deleting the selected tab leaves none selected, and no neighbour takes over.
            // Deleting an earlier one moves the index down, so cur 2 becomes 1.
            if (cur == i) cur = -1;
            else if (cur > i) --cur;
            Show();
            return TRUE;
        }
        case TCM_DELETEALLITEMS:
            items.clear();
            cur = -1;
            Show();
            return TRUE;
        case TCM_GETCURSEL:
            return cur;
        case TCM_SETCURSEL: {
            int i = static_cast<int>(wParam);
            if (i < 0 || i >= static_cast<int>(items.size())) return -1;
            int old = cur;
            cur = focusItem = i;
            Show();
            return old;
        }
        case TCM_GETCURFOCUS:
            return focusItem >= 0 ? focusItem : cur;
        case TCM_SETCURFOCUS:
            // Treated like a user's choice: the parent is notified and may refuse.
            UserSelect(static_cast<int>(wParam));
            return 0;
        case TCM_GETITEMRECT: {
            int i = static_cast<int>(wParam);
            auto* r = reinterpret_cast<RECT*>(lParam);
            if (!r || i < 0 || i >= static_cast<int>(items.size())) return FALSE;
            *r = ItemRect(i);
            return TRUE;
        }
        case TCM_HITTEST: {
            auto* h = reinterpret_cast<TCHITTESTINFO*>(lParam);
            if (!h) return -1;
            int i = HitTest(h->pt);
            h->flags = i < 0 ? TCHT_NOWHERE : TCHT_ONITEM;
            return i;
        }
        case TCM_ADJUSTRECT: {
            auto* r = reinterpret_cast<RECT*>(lParam);
            if (!r) return 0;
            int row = RowHeight();
            // The two directions are inverses while nothing is clamped. With a row of 24, a window
            // of 0, 0, 200, 100 has the display area 4, 26, 196, 96, and that area leads back to
            // the same window.
            if (wParam) { // display area to window
                r->left -= 4;
                r->right += 4;
                r->top -= row + 2;
                r->bottom += 4;
            } else {
                r->left += 4;
                r->right -= 4;
                r->top += row + 2;
                r->bottom -= 4;
                // A window too small for the borders gives an empty area rather than an inverted
                // one: with height 6 the top is 26 and the bottom 2, so the bottom is raised to
                // 26.
                if (r->bottom < r->top) r->bottom = r->top;
                if (r->right < r->left) r->right = r->left;
            }
            return 0;
        }
        case TCM_SETITEMSIZE: {
            // The old size goes back packed as it came, width in the low word and height in the
            // high word. Zero for either returns that dimension to automatic sizing.
            LRESULT old = MAKELRESULT(fixedWidth, fixedHeight);
            fixedWidth = LOWORD(lParam);
            fixedHeight = HIWORD(lParam);
            Show();
            return old;
        }
        case TCM_SETPADDING:
            padding = LOWORD(lParam);
            return 0;
        case TCM_SETMINTABWIDTH: {
            int old = minWidth;
            minWidth = static_cast<int>(lParam) < 0 ? 0 : static_cast<int>(lParam);
            return old;
        }
        case TCM_GETROWCOUNT:
            return 1;
        case TCM_SETIMAGELIST: {
            HIMAGELIST old = images;
            images = reinterpret_cast<HIMAGELIST>(lParam);
            return reinterpret_cast<LRESULT>(old);
        }
        case TCM_GETIMAGELIST:
            return reinterpret_cast<LRESULT>(images);
        case TCM_SETTOOLTIPS:
            tips = reinterpret_cast<HWND>(wParam);
            return 0;
        case TCM_GETTOOLTIPS:
            return reinterpret_cast<LRESULT>(tips);
        case TCM_HIGHLIGHTITEM: {
            int i = static_cast<int>(wParam);
            if (i < 0 || i >= static_cast<int>(items.size())) return FALSE;
            DWORD& s = items[static_cast<size_t>(i)].state;
            s = LOWORD(lParam) ? (s | TCIS_HIGHLIGHTED) : (s & ~static_cast<DWORD>(TCIS_HIGHLIGHTED));
            return TRUE;
        }
        case TCM_DESELECTALL:
        case TCM_SETITEMEXTRA:
            return TRUE;
        case WM_LBUTTONDOWN: {
            int i = HitTest(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            if (!(Style() & TCS_FOCUSNEVER) && GetFocus() != hwnd) SetFocus(hwnd);
            if (i >= 0) UserSelect(i);
            NMHDR h{};
            // Sent for a click beside the tabs as well, after any change of selection.
            NotifyParent(hwnd, h, NM_CLICK);
            return 0;
        }
        case WM_RBUTTONUP: {
            NMHDR h{};
            // A zero answer means the parent did not handle the click; the default procedure then
            // turns it into WM_CONTEXTMENU.
            if (!NotifyParent(hwnd, h, NM_RCLICK)) return DefWindowProcW(hwnd, msg, wParam, lParam);
            return 0;
        }
        case WM_KEYDOWN: {
            NMTCKEYDOWN k{};
            k.wVKey = static_cast<WORD>(wParam);
            k.flags = static_cast<UINT>(HIWORD(lParam));
            // The parent hears of the key before it moves the selection.
            NotifyParent(hwnd, k.hdr, TCN_KEYDOWN);
            if (wParam == VK_LEFT) UserSelect(cur - 1);
            else if (wParam == VK_RIGHT) UserSelect(cur + 1);
            else if (wParam == VK_HOME) UserSelect(0);
            else if (wParam == VK_END) UserSelect(static_cast<int>(items.size()) - 1);
            return 0;
        }
        case WM_SIZE:
            // The strip has to follow the new width, and its height may be limited by the new
            // window height.
            Show();
            return 0;
        default:
            return CommonProc(msg, wParam, lParam);
        }
    }

    std::vector<TabItem> items;
    // An index into items, or -1 when no tab is selected.
    int cur = -1;
    int focusItem = -1;
    int fixedWidth = 0, fixedHeight = 0, padding = 6, minWidth = 42;
    HIMAGELIST images = nullptr;
    HWND tips = nullptr;
};

} // namespace

LRESULT CALLBACK TabProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return ControlProc<Tab>(hwnd, msg, wParam, lParam);
}

} // namespace vek::ui::detail
