// List boxes: single, multiple and extended selection, sorted lists, item
// data, owner-drawn items (drawn by the parent into pictures that the
// QListWidget view shows), keyboard selection, and LBN_ notifications for
// what the user does.

#include "platform/ui/ListModel.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QImage>
#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>

namespace vek::ui::detail {
namespace {

class ListBox;

// Under owner-drawn rows the view's viewport shows what the control erases
// with, so the area below the last row is the control's colour, not the
// view's white.
class EraseUnderRows final : public QObject {
public:
    // The view is this object's QObject parent and deletes it, so it can outlive the list box.
    // Detach clears box_ when that happens, and eventFilter tests it.
    EraseUnderRows(ListBox* box, QObject* parent) : QObject(parent), box_(box) {}
    void Detach() { box_ = nullptr; }
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    ListBox* box_;
};

class OwnerDrawDelegate final : public QStyledItemDelegate {
public:
    OwnerDrawDelegate(ListBox* box, QObject* parent) : QStyledItemDelegate(parent), box_(box) {}
    // The control is going: the delegate (deleted later with the view) no longer reaches it.
    void Detach() { box_ = nullptr; }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    ListBox* box_;
};

class ListBox final : public Control {
public:
    using Control::Control;
    // The view may still paint after the control has gone, so both helpers lose their pointer
    // here. They are held as QPointers, which are already null if the view was deleted first.
    ~ListBox() override {
        if (delegate_) delegate_->Detach();
        if (erase_) erase_->Detach();
    }

    DWORD St() const { return Style(); }
    // True for both multi-selection styles. In that mode the items' selected flags hold the
    // selection; otherwise cur alone does.
    bool Multiple() const { return (St() & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0; }
    bool Extended() const { return (St() & LBS_EXTENDEDSEL) != 0; }
    bool OwnerDrawn() const { return (St() & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) != 0; }
    bool NotifyStyle() const { return (St() & LBS_NOTIFY) != 0; }
    UINT SetFocusCode() const override { return LBN_SETFOCUS; }
    UINT KillFocusCode() const override { return LBN_KILLFOCUS; }

    // ---- view ----
    QWidget* MakeView(QWidget* host) override {
        auto* v = new QListWidget(host);
        // Uniform sizes let the view take one row's height for the rest, which would be wrong when
        // the parent measures rows one by one.
        v->setUniformItemSizes(!(St() & LBS_OWNERDRAWVARIABLE));
        if (OwnerDrawn()) {
            // Only owner-drawn lists get the two helpers: the delegate for the rows and the filter
            // for the area behind them. Plain lists leave both pointers null.
            delegate_ = new OwnerDrawDelegate(this, v);
            v->setItemDelegate(delegate_);
            erase_ = new EraseUnderRows(this, v);
            v->viewport()->installEventFilter(erase_);
        }
        // The view is the context object of these connections, so they end together with it.
        QObject::connect(v, &QListWidget::itemSelectionChanged, v, [this] { SelectionFromView(); });
        QObject::connect(v, &QListWidget::itemDoubleClicked, v, [this](QListWidgetItem*) {
            if (NotifyStyle()) NotifyCommand(hwnd, LBN_DBLCLK);
        });
        QObject::connect(v, &QListWidget::itemChanged, v, [this, v](QListWidgetItem* it) {
            // UpdateView sets texts and check states too, and those raise the same signal. The
            // syncing flag keeps the model's own updates from coming back as user clicks.
            if (syncing || !checkStyle) return;
            int row = v->row(it);
            if (!model.Valid(row)) return;
            // Check states are kept as 0 for unchecked, 1 for checked and 2 for the third state,
            // and UpdateView maps them back the same way.
            int c = it->checkState() == Qt::Checked ? 1 : it->checkState() == Qt::PartiallyChecked ? 2 : 0;
            auto& m = model.items[static_cast<size_t>(row)];
            // The signal also comes for changes other than the check, so the parent is told only
            // when the stored state really differs.
            if (m.check == c) return;
            m.check = c;
            NotifyCommand(hwnd, CLBN_CHKCHANGE);
        });
        return v;
    }

    // ---- check list boxes ----
    bool ThreeState() const { return checkStyle == BS_AUTO3STATE || checkStyle == BS_3STATE; }

    // The view shows texts and check boxes itself instead of owner drawing them.
    void SetCheckStyle(UINT style) {
        checkStyle = style;
        if (auto* v = ViewAs<QListWidget>(); v && checkStyle && delegate_) {
            // Setting another delegate does not delete the old one, which stays a child of the
            // view. It is detached so it cannot reach the box, and the pointer is cleared.
            delegate_->Detach();
            v->setItemDelegate(new QStyledItemDelegate(v));
            delegate_ = nullptr;
        }
        Show();
    }

    // The user clicks an item's check box or presses Space on it.
    void UserToggle(int i) {
        if (!checkStyle || !model.Valid(i)) return;
        auto& m = model.items[static_cast<size_t>(i)];
        if (!m.enabled) return;
        // Three-state boxes go round 0, 1, 2 and back to 0; others switch between 0 and 1. A
        // disabled item was turned away above, without a notification.
        m.check = ThreeState() ? (m.check + 1) % 3 : (m.check ? 0 : 1);
        Show();
        NotifyCommand(hwnd, CLBN_CHKCHANGE);
    }

    // Copies the model into the view, writing only what differs so that fewer signals and repaints
    // follow. Call it through Show, which sets the syncing flag; without the flag the handlers
    // from MakeView would take these changes for the user's.
    void UpdateView() override {
        auto* v = ViewAs<QListWidget>();
        if (!v) return;
        DWORD st = St();
        v->setSelectionMode((st & LBS_NOSEL)             ? QAbstractItemView::NoSelection
                            : (st & LBS_EXTENDEDSEL)     ? QAbstractItemView::ExtendedSelection
                            : (st & LBS_MULTIPLESEL)     ? QAbstractItemView::MultiSelection
                                                         : QAbstractItemView::SingleSelection);
        // Rows are rebuilt only when the count differs. The loop below refreshes text, check and
        // selection by position, so an insertion and a deletion that cancel out still show
        // correctly.
        if (v->count() != model.Count()) {
            v->clear();
            for (int i = 0; i < model.Count(); ++i) v->addItem(QString());
        }
        for (int i = 0; i < model.Count(); ++i) {
            QListWidgetItem* it = v->item(i);
            const ListItem& m = model.items[static_cast<size_t>(i)];
            // Owner-drawn rows get no text since the parent draws them. Check list boxes are the
            // exception: the view draws their texts even with an owner-draw style.
            QString t = model.hasStrings && (!OwnerDrawn() || checkStyle) ? QString::fromStdWString(m.text) : QString();
            if (it->text() != t) it->setText(t);
            if (checkStyle) {
                // The flags are built from scratch, so a disabled item simply lacks ItemIsEnabled
                // and the view ignores clicks on it.
                Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
                if (m.enabled) f |= Qt::ItemIsEnabled;
                if (ThreeState()) f |= Qt::ItemIsUserTristate;
                if (it->flags() != f) it->setFlags(f);
                Qt::CheckState cs = m.check == 1 ? Qt::Checked : m.check == 2 ? Qt::PartiallyChecked : Qt::Unchecked;
                if (it->checkState() != cs) it->setCheckState(cs);
            }
            bool sel = Multiple() ? m.selected : i == cur;
            if (it->isSelected() != sel) it->setSelected(sel);
        }
        int caretRow = Multiple() ? caretIndex : cur;
        // NoUpdate moves the view's current row without touching the selection set in the loop
        // above.
        if (model.Valid(caretRow)) v->setCurrentRow(caretRow, QItemSelectionModel::NoUpdate);
        // Done after the current row is set, because that may scroll the view by itself, and top
        // has the last word.
        if (model.Valid(top)) v->scrollToItem(v->item(top), QAbstractItemView::PositionAtTop);
        v->viewport()->update();
    }

    // The way from model to view after a change. Before a view exists there is nothing to do,
    // since the state is kept in the model and the fields.
    void Show() {
        if (!view) return;
        Syncing s(*this);
        UpdateView();
    }

    // The opposite direction to UpdateView: takes the selection the user made in the view into the
    // model. Changes that come from Show are skipped through the syncing flag, and LBN_SELCHANGE
    // goes out only for a real difference in a list with LBS_NOTIFY.
    void SelectionFromView() {
        auto* v = ViewAs<QListWidget>();
        if (syncing || !v) return;
        bool changed = false;
        if (Multiple()) {
            // Bounded by both counts, since the view's rows and the model's items need not match
            // at this moment.
            for (int i = 0; i < model.Count() && i < v->count(); ++i) {
                bool s = v->item(i)->isSelected();
                if (model.items[static_cast<size_t>(i)].selected != s) {
                    model.items[static_cast<size_t>(i)].selected = s;
                    changed = true;
                }
            }
            caretIndex = v->currentRow();
        } else {
            // Stays -1 when nothing is selected, which is also how cur says so.
            int row = -1;
            auto sel = v->selectedItems();
            if (!sel.isEmpty()) row = v->row(sel.first());
            if (row != cur) {
                cur = row;
                changed = true;
            }
            caretIndex = row;
        }
        if (changed && NotifyStyle()) NotifyCommand(hwnd, LBN_SELCHANGE);
    }

    // ---- selection ----
    void ClearSelection() {
        for (auto& it : model.items) it.selected = false;
        cur = -1;
    }

    // A user's move of the caret to index (keys), with the notification.
    void UserSelect(int index, bool extend, bool toggle) {
        if (model.Count() == 0) return;
        // Keys may ask for a row outside the list: Up on the first row asks for -1 and stays at 0.
        // The empty list has to be turned away first, because the upper bound would be -1.
        index = std::clamp(index, 0, model.Count() - 1);
        if (!Multiple()) {
            // In single selection the parent is told only when the row changes; the view is
            // refreshed in either case.
            bool changed = cur != index;
            cur = caretIndex = index;
            Show();
            if (changed && NotifyStyle()) NotifyCommand(hwnd, LBN_SELCHANGE);
            return;
        }
        if (toggle) {
            auto& it = model.items[static_cast<size_t>(index)];
            it.selected = !it.selected;
        } else if (Extended()) {
            // Without extend the anchor moves to the new row, so only that row is selected. With
            // it the range runs from the old anchor in either direction: anchor 2 and a move to 4
            // selects 2 to 4, and a later move to 1 selects 1 to 2.
            if (!extend) anchorIndex = index;
            for (auto& it : model.items) it.selected = false;
            // An anchor that was never set counts as the target itself, giving a range of one row.
            int a = std::min(anchorIndex < 0 ? index : anchorIndex, index);
            int b = std::max(anchorIndex < 0 ? index : anchorIndex, index);
            for (int i = a; i <= b; ++i) model.items[static_cast<size_t>(i)].selected = true;
        }
        caretIndex = index;
        Show();
        // Unlike single selection, this is sent without checking whether the selection differs
        // from before.
        if (NotifyStyle()) NotifyCommand(hwnd, LBN_SELCHANGE);
    }

    // Whole rows that fit in the client area, at least one so that paging moves. A height of 100
    // with rows of 16 gives 6. The inner maximum keeps a row height of zero out of the division.
    int PageSize() {
        RECT r;
        GetClientRect(hwnd, &r);
        return std::max(1, static_cast<int>((r.bottom - r.top) / std::max<UINT>(1, itemHeight)));
    }

    void KeyDown(WPARAM vk) {
        // Movement starts from the caret in multi-selection lists and from the selected row in
        // single ones.
        int at = Multiple() ? caretIndex : cur;
        bool shift = GetKeyState(VK_SHIFT) < 0;
        int target;
        switch (vk) {
        case VK_UP: target = at - 1; break;
        case VK_DOWN: target = at + 1; break;
        case VK_HOME: target = 0; break;
        case VK_END: target = model.Count() - 1; break;
        case VK_PRIOR: target = at - PageSize(); break;
        case VK_NEXT: target = at + PageSize(); break;
        case VK_SPACE:
            // In a check list box Space belongs to the check box and leaves the selection alone.
            if (checkStyle) {
                UserToggle(at);
                return;
            }
            // With LBS_MULTIPLESEL Space toggles the caret row. With extended selection alone it
            // selects that row and clears the others.
            if (Multiple() && model.Valid(caretIndex)) UserSelect(caretIndex, false, (St() & LBS_MULTIPLESEL) != 0);
            return;
        default:
            return;
        }
        if (at < 0 && vk == VK_DOWN) target = 0;
        if (Multiple() && !Extended()) { // multiple selection moves the caret only
            // The inner maximum keeps the upper bound at 0 for an empty list, because std::clamp
            // needs a range whose bounds are in order.
            caretIndex = std::clamp(target, 0, std::max(0, model.Count() - 1));
            Show();
            return;
        }
        UserSelect(target, shift, false);
    }

    LRESULT Proc(UINT msg, WPARAM wParam, LPARAM lParam) override {
        switch (msg) {
        // The style is read here, before items can be added, because it decides how the model
        // treats them. An owner-drawn list without LBS_HASSTRINGS keeps the caller's value and not
        // a text.
        case WM_NCCREATE: {
            auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
            DWORD st = cs ? static_cast<DWORD>(cs->style) : 0;
            model.sorted = (st & LBS_SORT) != 0;
            model.hasStrings = !(st & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) || (st & LBS_HASSTRINGS);
            itemHeight = 16;
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        }
        case WM_CREATE: {
            // The parent is asked once for the common row height, with the default of 16 offered.
            // Lists with variable heights ask again for each row in sizeHint.
            if (OwnerDrawn()) itemHeight = MeasureItem(hwnd, ODT_LISTBOX, 0, 0, itemHeight);
            return CommonProc(msg, wParam, lParam);
        }
        case WM_GETDLGCODE:
            return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case LB_ADDSTRING: {
            int i = model.Add(model.FromParam(lParam));
            // An item that lands at or before the selected row pushes it down, so with row 3
            // selected an insertion at 1 makes it 4. The same item stays selected.
            if (!Multiple() && cur >= i) ++cur;
            Show();
            return i;
        }
        case LB_INSERTSTRING: {
            int i = model.Insert(static_cast<int>(wParam), model.FromParam(lParam));
            if (i >= 0 && !Multiple() && cur >= i) ++cur;
            Show();
            return i;
        }
        case LB_DELETESTRING: {
            int i = static_cast<int>(wParam);
            if (!model.Valid(i)) return LB_ERR;
            // The parent hears of the deletion while the item still exists, so the index and data
            // it receives are valid and it can free what the data points to.
            if (OwnerDrawn()) {
                DELETEITEMSTRUCT d{ODT_LISTBOX, static_cast<UINT>(Id()), static_cast<UINT>(i), hwnd,
                                   model.items[static_cast<size_t>(i)].data};
                if (HWND p = GetParent(hwnd)) SendMessageW(p, WM_DELETEITEM, static_cast<WPARAM>(Id()), reinterpret_cast<LPARAM>(&d));
            }
            model.items.erase(model.items.begin() + i);
            // Deleting the selected row leaves no selection; deleting one before it moves the
            // selection up with its item.
            if (cur == i) cur = -1;
            else if (cur > i) --cur;
            // Keeps the caret inside the shorter list. It becomes -1 once the list is empty.
            if (caretIndex >= model.Count()) caretIndex = model.Count() - 1;
            Show();
            return model.Count();
        }
        case LB_RESETCONTENT:
            model.items.clear();
            cur = caretIndex = anchorIndex = -1;
            top = 0;
            Show();
            return 0;
        case LB_GETCOUNT:
            return model.Count();
        case LB_GETTEXT:
            return model.GetText(static_cast<int>(wParam), lParam);
        case LB_GETTEXTLEN:
            return model.TextLength(static_cast<int>(wParam));
        case LB_GETITEMDATA:
            return model.Valid(static_cast<int>(wParam)) ? static_cast<LRESULT>(model.items[wParam].data) : LB_ERR;
        case LB_SETITEMDATA:
            if (!model.Valid(static_cast<int>(wParam))) return LB_ERR;
            model.items[wParam].data = static_cast<ULONG_PTR>(lParam);
            return LB_OKAY;
        case LB_SETCURSEL: {
            if (Multiple()) return LB_ERR;
            int i = static_cast<int>(wParam);
            // An index outside the list, such as -1, clears the selection, and the message then
            // returns LB_ERR. No LBN_SELCHANGE follows, because that is for the user's choices.
            cur = model.Valid(i) ? i : -1;
            caretIndex = cur;
            if (cur >= 0) EnsureVisible(cur);
            Show();
            return cur < 0 ? LB_ERR : cur;
        }
        case LB_GETCURSEL:
            // Multi-selection lists have no single selected row, so the caret row is reported in
            // its place.
            if (Multiple()) return model.Valid(caretIndex) ? caretIndex : LB_ERR;
            return cur < 0 ? LB_ERR : cur;
        case LB_SETSEL: {
            if (!Multiple()) return LB_ERR;
            int i = static_cast<int>(lParam);
            // An index of -1 sets or clears all items and leaves the caret where it was; a single
            // item also takes the caret.
            if (i == -1) {
                for (auto& it : model.items) it.selected = wParam != 0;
            } else {
                if (!model.Valid(i)) return LB_ERR;
                model.items[static_cast<size_t>(i)].selected = wParam != 0;
                caretIndex = i;
            }
            Show();
            return LB_OKAY;
        }
        case LB_GETSEL: {
            int i = static_cast<int>(wParam);
            if (!model.Valid(i)) return LB_ERR;
            return Multiple() ? (model.items[static_cast<size_t>(i)].selected ? 1 : 0) : (i == cur ? 1 : 0);
        }
        case LB_GETSELCOUNT: {
            if (!Multiple()) return LB_ERR;
            int n = 0;
            for (auto& it : model.items) n += it.selected ? 1 : 0;
            return n;
        }
        case LB_GETSELITEMS: {
            if (!Multiple()) return LB_ERR;
            auto* out = reinterpret_cast<int*>(lParam);
            int max = static_cast<int>(wParam), n = 0;
            // Stops at the caller's buffer size, and the result is the number of rows written. A
            // null buffer gives 0.
            for (int i = 0; i < model.Count() && n < max; ++i)
                if (model.items[static_cast<size_t>(i)].selected && out) out[n++] = i;
            return n;
        }
        case LB_SELITEMRANGE:
        case LB_SELITEMRANGEEX: {
            if (!Multiple()) return LB_ERR;
            int first, last;
            bool on;
            if (msg == LB_SELITEMRANGE) {
                first = LOWORD(lParam);
                last = HIWORD(lParam);
                on = wParam != 0;
            } else {
                first = static_cast<int>(wParam);
                last = static_cast<int>(lParam);
                // The order of the two ends carries the meaning: 2 to 5 selects those rows, while
                // 5 to 2 clears them. They are swapped afterwards so that the loop can run
                // upwards.
                on = first <= last;
                if (!on) std::swap(first, last);
            }
            // The range is clipped to the list, so ends beyond it are no error.
            for (int i = std::max(0, first); i <= last && i < model.Count(); ++i)
                model.items[static_cast<size_t>(i)].selected = on;
            Show();
            return LB_OKAY;
        }
        case LB_FINDSTRING:
        case LB_FINDSTRINGEXACT: {
            std::wstring t = model.hasStrings && lParam ? std::wstring(reinterpret_cast<LPCWSTR>(lParam)) : std::wstring();
            // Without strings the item's value stands in for its text, so lParam is compared with
            // the data and is not read as a string pointer.
            if (!model.hasStrings) {
                for (int i = 0; i < model.Count(); ++i)
                    if (model.items[static_cast<size_t>(i)].data == static_cast<ULONG_PTR>(lParam)) return i;
                return LB_ERR;
            }
            return model.Find(static_cast<int>(wParam), t, msg == LB_FINDSTRINGEXACT);
        }
        case LB_SELECTSTRING: {
            if (Multiple()) return LB_ERR;
            // The last argument asks for a match that need not be exact, as with LB_FINDSTRING.
            int i = model.Find(static_cast<int>(wParam), lParam ? reinterpret_cast<LPCWSTR>(lParam) : L"", false);
            if (i < 0) return LB_ERR;
            cur = caretIndex = i;
            Show();
            return i;
        }
        case LB_GETTOPINDEX:
            return top;
        case LB_SETTOPINDEX:
            // Index 0 is accepted for an empty list, where no index is valid.
            if (!model.Valid(static_cast<int>(wParam)) && !(wParam == 0 && model.Count() == 0)) return LB_ERR;
            top = static_cast<int>(wParam);
            Show();
            return LB_OKAY;
        case LB_SETCARETINDEX:
            if (!model.Valid(static_cast<int>(wParam))) return LB_ERR;
            caretIndex = static_cast<int>(wParam);
            Show();
            return LB_OKAY;
        case LB_GETCARETINDEX:
            // A single-selection list without a selection reports row 0 as its caret.
            return Multiple() ? caretIndex : cur < 0 ? 0 : cur;
        case LB_SETANCHORINDEX:
            if (!model.Valid(static_cast<int>(wParam))) return LB_ERR;
            anchorIndex = static_cast<int>(wParam);
            return LB_OKAY;
        case LB_GETANCHORINDEX:
            return anchorIndex;
        case LB_GETITEMHEIGHT:
            return static_cast<LRESULT>(itemHeight);
        case LB_SETITEMHEIGHT:
            // Heights from 1 to 255 are accepted, which also keeps zero away from later divisions.
            if (LOWORD(lParam) == 0 || LOWORD(lParam) > 255) return LB_ERR;
            itemHeight = LOWORD(lParam);
            if (view) view->update();
            return LB_OKAY;
        case LB_GETITEMRECT: {
            int i = static_cast<int>(wParam);
            auto* r = reinterpret_cast<RECT*>(lParam);
            if (!r || (!model.Valid(i) && !(i == 0 && model.Count() == 0))) return LB_ERR;
            RECT c;
            GetClientRect(hwnd, &c);
            // Position by arithmetic, for use without a view: row 5 with top 2 and rows of 16
            // starts at (5 - 2) * 16 = 48.
            int y = (i - top) * static_cast<int>(itemHeight);
            if (auto* v = ViewAs<QListWidget>(); v && model.Valid(i)) {
                // With a view its real layout is used, moved from the viewport's coordinates to
                // the view's. A QRect's right and bottom are the last pixels inside while a RECT's
                // lie just past them, hence the added 1: a row from 0 that is 100 wide has right
                // 99 and becomes 100.
                QRect q = v->visualItemRect(v->item(i));
                QPoint o = v->viewport()->mapTo(v, QPoint(0, 0));
                *r = RECT{q.left() + o.x(), q.top() + o.y(), q.right() + 1 + o.x(), q.bottom() + 1 + o.y()};
                return LB_OKAY;
            }
            *r = RECT{0, y, c.right, y + static_cast<int>(itemHeight)};
            return LB_OKAY;
        }
        case LB_ITEMFROMPOINT: {
            int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
            int i = -1;
            if (auto* v = ViewAs<QListWidget>()) {
                QPoint p = v->viewport()->mapFrom(v, QPoint(x, y));
                if (QListWidgetItem* it = v->itemAt(p)) i = v->row(it);
            } else {
                i = top + y / static_cast<int>(std::max<UINT>(1, itemHeight));
            }
            RECT c;
            GetClientRect(hwnd, &c);
            bool outside = x < c.left || x >= c.right || y < c.top || y >= c.bottom || !model.Valid(i);
            // A point that hits no row reports the last one, or 0 in an empty list, with 1 in the
            // high word to say it lies outside. The outside test therefore has to come before this
            // line.
            if (!model.Valid(i)) i = std::max(0, model.Count() - 1);
            return MAKELRESULT(i, outside ? 1 : 0);
        }
        case LB_SETTABSTOPS:
        case LB_SETCOLUMNWIDTH:
        case LB_SETHORIZONTALEXTENT:
            return TRUE;
        case LB_GETHORIZONTALEXTENT:
            return 0;
        case LB_INITSTORAGE:
            // Room is reserved on top of the present items, and the result is the capacity, not
            // the number of items.
            model.items.reserve(model.items.size() + wParam);
            return static_cast<LRESULT>(model.items.capacity());
        case LB_SETCOUNT:
            return LB_ERR;
        case WM_KEYDOWN: {
            // The parent may answer for the key: -2 means it did everything, zero or more names
            // the row to select, and other negative values such as -1 leave the key to KeyDown.
            if ((St() & LBS_WANTKEYBOARDINPUT) && GetParent(hwnd)) {
                LRESULT r = SendMessageW(GetParent(hwnd), WM_VKEYTOITEM, MAKEWPARAM(wParam, Multiple() ? caretIndex : cur),
                                         reinterpret_cast<LPARAM>(hwnd));
                if (r == -2) return 0;
                if (r >= 0) {
                    UserSelect(static_cast<int>(r), false, false);
                    return 0;
                }
            }
            KeyDown(wParam);
            return 0;
        }
        case WM_CHAR: {
            wchar_t ch = static_cast<wchar_t>(wParam);
            // Control characters such as Enter or Backspace are not searched for, and a list
            // without strings has no text to compare.
            if (ch < 0x20 || !model.hasStrings) return 0;
            int at = Multiple() ? caretIndex : cur;
            // The search is given the current row, and the one found is selected as if by a key,
            // with the notification.
            int i = model.Find(at, std::wstring(1, ch), false);
            if (i >= 0) UserSelect(i, false, false);
            return 0;
        }
        case WM_LBUTTONDOWN: {
            if (GetFocus() != hwnd) SetFocus(hwnd);
            // the check box is a square of the item's height at its left
            int x = static_cast<short>(LOWORD(lParam)), y = static_cast<short>(HIWORD(lParam));
            int h = static_cast<int>(std::max<UINT>(1, itemHeight));
            int i = top + y / h;
            // With rows of 16 and top 1, a click at x 10, y 40 hits row 1 + 40 / 16 = 3, and x is
            // below 16, so the box of row 3 is toggled. The test on y keeps negative positions
            // from rounding to the first visible row.
            if (checkStyle && x >= 0 && x < h && y >= 0 && model.Valid(i)) {
                // The row is selected before its check changes, so a parent that handles
                // CLBN_CHKCHANGE finds it as the current one.
                UserSelect(i, false, false);
                UserToggle(i);
            }
            return 0;
        }
        case WM_NCDESTROY:
            // The parent gets WM_DELETEITEM for each remaining item so it can release the data.
            // This comes before the common handling, while the window and the model can still be
            // used.
            if (OwnerDrawn()) {
                if (HWND p = GetParent(hwnd)) {
                    for (int i = 0; i < model.Count(); ++i) {
                        DELETEITEMSTRUCT d{ODT_LISTBOX, static_cast<UINT>(Id()), static_cast<UINT>(i), hwnd,
                                           model.items[static_cast<size_t>(i)].data};
                        SendMessageW(p, WM_DELETEITEM, static_cast<WPARAM>(Id()), reinterpret_cast<LPARAM>(&d));
                    }
                }
            }
            return CommonProc(msg, wParam, lParam);
        default:
            return CommonProc(msg, wParam, lParam);
        }
    }

    // Moves top by the least needed to show row i; the caller refreshes the view. With 6 rows to a
    // page and top 0, row 8 makes top 8 - 6 + 1 = 3, so rows 3 to 8 show.
    void EnsureVisible(int i) {
        int page = PageSize();
        if (i < top) top = i;
        else if (i >= top + page) top = i - page + 1;
    }

    ListModel model;
    UINT checkStyle = 0; // a check list box's BS_ style; 0 for a plain list box
    // The selected row of a single-selection list, -1 for none. Code that adds or removes items
    // has to move it along.
    int cur = -1;
    // The row the keys act on in multi-selection lists, -1 before there is one. Single selection
    // normally keeps it equal to cur.
    int caretIndex = -1;
    // The fixed end of a Shift range in extended selection, -1 until one is set.
    int anchorIndex = -1;
    int top = 0;
    UINT itemHeight = 16;
    // These become null by themselves when the view deletes the helpers, so the destructor can
    // test them.
    QPointer<OwnerDrawDelegate> delegate_;
    QPointer<EraseUnderRows> erase_;
};

bool EraseUnderRows::eventFilter(QObject* watched, QEvent* e) {
    // Check list boxes draw their rows through the view: it keeps its own background.
    if (e->type() != QEvent::Paint || !box_ || box_->checkStyle) return false;
    auto* viewport = qobject_cast<QWidget*>(watched);
    if (!viewport) return false;
    // The background is painted during the viewport's own paint event, before the view draws its
    // rows over it.
    const QImage under = ListBoxEraseImage(box_->hwnd, viewport->width(), viewport->height());
    if (!under.isNull()) {
        QPainter painter(viewport);
        painter.drawImage(0, 0, under);
    }
    // Returning false lets the event go on to the view; returning true would stop the rows from
    // being drawn.
    return false;
}

// Has the parent draw the row into a picture and places that at the row's position. Nothing is
// drawn once the box is detached or when the row is no longer in the model, which can be shorter
// than the view for a moment.
void OwnerDrawDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    int row = index.row();
    if (!box_ || !box_->model.Valid(row)) return;
    // The view's state is translated into the ODS_ flags a WM_DRAWITEM handler expects; several
    // can be set at once.
    UINT state = 0;
    if (option.state & QStyle::State_Selected) state |= ODS_SELECTED;
    if (option.state & QStyle::State_HasFocus) state |= ODS_FOCUS;
    if (!(option.state & QStyle::State_Enabled)) state |= ODS_DISABLED;
    QImage img = DrawItemImage(box_->hwnd, ODT_LISTBOX, static_cast<UINT>(row), ODA_DRAWENTIRE, state,
                               box_->model.items[static_cast<size_t>(row)].data, option.rect.width(),
                               option.rect.height(), box_->font);
    if (!img.isNull()) painter->drawImage(option.rect.topLeft(), img);
}

// Fixed rows share itemHeight. Variable ones ask the parent for that row, with itemHeight as the
// answer when it gives none. After Detach the standard size is used, since there is no box to ask.
QSize OwnerDrawDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    int row = index.row();
    if (!box_) return QStyledItemDelegate::sizeHint(option, index);
    UINT h = box_->itemHeight;
    if ((box_->Style() & LBS_OWNERDRAWVARIABLE) && box_->model.Valid(row))
        h = MeasureItem(box_->hwnd, ODT_LISTBOX, static_cast<UINT>(row), box_->model.items[static_cast<size_t>(row)].data, h);
    return QSize(option.rect.width(), static_cast<int>(h));
}

} // namespace

LRESULT CALLBACK ListBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return ControlProc<ListBox>(hwnd, msg, wParam, lParam);
}

// Turns an existing list box into a check list box, or returns false when the window yields no
// ListBox.
bool SetListBoxCheckStyle(HWND hwnd, UINT style) {
    auto* b = ControlAs<ListBox>(hwnd);
    if (!b) return false;
    b->SetCheckStyle(style);
    return true;
}

// Returns 0, 1 or 2 for the check state and -1 for a wrong window or index. In that case enabled
// is left unwritten, so look at the result first.
int ListBoxItemCheck(HWND hwnd, int index, bool* enabled) {
    auto* b = ControlAs<ListBox>(hwnd);
    if (!b || !b->model.Valid(index)) return -1;
    const auto& m = b->model.items[static_cast<size_t>(index)];
    if (enabled) *enabled = m.enabled;
    return m.check;
}

// A null pointer leaves that property as it is, so either can be set alone. Check values are
// limited to 0 to 2, making 5 a 2. The view is refreshed under the syncing flag, so the parent
// gets no CLBN_CHKCHANGE for the program's own change.
bool SetListBoxItemCheck(HWND hwnd, int index, const int* check, const bool* enabled) {
    auto* b = ControlAs<ListBox>(hwnd);
    if (!b || !b->model.Valid(index)) return false;
    auto& m = b->model.items[static_cast<size_t>(index)];
    if (check) m.check = std::clamp(*check, 0, 2);
    if (enabled) m.enabled = *enabled;
    b->Show();
    return true;
}

} // namespace vek::ui::detail
