// List views: columns, items with sub-item texts, images, values and states
// (selection, focus, check boxes as state images 1 and 2), sorting, searching
// and hit tests, with the LVN_ and NM_ notifications of Windows. State
// changes by message send LVN_ITEMCHANGING/LVN_ITEMCHANGED as Windows does;
// the user's clicks, double clicks, column clicks and check-box clicks in the
// QTreeWidget view come back as the same changes and notifications.

#include "platform/ui/UiInternal.h"

#include "platform/gdi/WinGdi.h"

#include <QEvent>
#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTreeWidget>

#include <algorithm>

namespace vek::ui::detail {
namespace {

// The defaults stand for whatever the mask of LVM_INSERTCOLUMNW leaves out.
struct LvColumn {
    int fmt = LVCFMT_LEFT;
    int cx = 60;
    std::wstring text;
    // Only stored and handed back by LVM_GETCOLUMNW. Item texts are looked up by the column's
    // index in the vector, not by this value.
    int subItem = 0;
    int image = -1;
    int order = 0;
};

// One row. texts and callback run in parallel and must be resized, inserted into and erased from
// together. texts keeps at least one entry, because sorted insertion and LVM_FINDITEMW read
// texts[0] without a check.
struct LvItem {
    std::vector<std::wstring> texts; // [0] the item, then sub-items
    std::vector<bool> callback;      // a text asked for with LVN_GETDISPINFO
    int image = 0;
    LPARAM param = 0;
    // LVIS_ bits, with the state image index in bits 12 to 15.
    UINT state = 0;
    int indent = 0;
};

// The state image index sits in the mask 0xF000: a checked, selected item has state 0x2002, which
// gives 2. An item without a state image gives 0.
UINT CheckState(UINT state) {
    return (state & LVIS_STATEIMAGEMASK) >> 12;
}

class ListView;

// Paints the cells through the parent's NM_CUSTOMDRAW answers.
class CustomDrawDelegate final : public QStyledItemDelegate {
public:
    CustomDrawDelegate(ListView* lv, QObject* parent) : QStyledItemDelegate(parent), lv_(lv) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void Detach() { lv_ = nullptr; }

private:
    // Not owned. The delegate belongs to the tree widget and can outlive the list view, so the
    // destructor of ListView clears this and paint then falls back to the default drawing.
    ListView* lv_;
};

// Asks the parent at the start of each paint of the rows (CDDS_PREPAINT).
class PrePaintFilter final : public QObject {
public:
    PrePaintFilter(ListView* lv, QObject* parent) : QObject(parent), lv_(lv) {}
    bool eventFilter(QObject* watched, QEvent* e) override;
    void Detach() { lv_ = nullptr; }

private:
    ListView* lv_;
};

// The vectors columns and items hold the truth and the QTreeWidget mirrors them row by row.
// Messages change the vectors first and then refresh the tree under Syncing; signals of the tree
// that arrive while syncing is set are ignored, otherwise they are taken as the user's action and
// go through ChangeState. A notification runs the parent's code, which may destroy the window or
// delete items, so hwnd, destroyed and the index are checked again before work goes on. Without a
// tree, positions are computed from column widths, the font and top.
class ListView final : public Control {
public:
    using Control::Control;
    // Both helpers are children of the tree. If the tree went first, the QPointers are already
    // null and there is nothing to detach.
    ~ListView() override {
        if (delegate_) delegate_->Detach();
        if (prePaint_) prePaint_->Detach();
    }
    QPointer<CustomDrawDelegate> delegate_;
    QPointer<PrePaintFilter> prePaint_;
    LRESULT paintAnswer = CDRF_DODEFAULT; // the parent's answer at CDDS_PREPAINT of this paint
    int askedRow = -1;                    // the row whose item stage was asked in this paint
    LRESULT rowAnswer = CDRF_DODEFAULT;
    COLORREF rowText = CLR_DEFAULT, rowBack = CLR_DEFAULT;

    // The parent gets the address of hdr, the first member of the whole structure, so colours it
    // writes into cd are there for the caller to read after the return.
    LRESULT SendCustomDraw(NMLVCUSTOMDRAW& cd, DWORD stage) {
        cd.nmcd.dwDrawStage = stage;
        return NotifyParent(hwnd, cd.nmcd.hdr, NM_CUSTOMDRAW);
    }

    // Runs once for a paint event of the viewport, before the cells are drawn. It fixes
    // paintAnswer for the cells that follow and forgets the row of the last paint, so that item
    // stages are asked afresh.
    void PrePaint() {
        askedRow = -1;
        NMLVCUSTOMDRAW cd{};
        // A new memory DC has a bitmap of one pixel. It gives the parent's handler a valid DC, but
        // nothing drawn on it reaches the screen.
        HDC dc = CreateCompatibleDC(nullptr);
        cd.nmcd.hdc = dc;
        GetClientRect(hwnd, &cd.nmcd.rc);
        cd.clrText = textColor;
        cd.clrTextBk = textBack;
        paintAnswer = SendCustomDraw(cd, CDDS_PREPAINT);
        DeleteDC(dc);
    }

    // One cell: true when the parent painted it (CDRF_SKIPDEFAULT); otherwise
    // the colours it chose are put into the option for the default painting.
    bool CustomDrawCell(QPainter* painter, QStyleOptionViewItem& opt, int row, int column) {
        // A parent that did not ask for item stages in its CDDS_PREPAINT answer gets none, and the
        // cell is painted in the default way.
        if (!(paintAnswer & CDRF_NOTIFYITEMDRAW) || !Valid(row)) return false;
        auto* t = ViewAs<QTreeWidget>();
        if (!t) return false;
        const LvItem& it = items[static_cast<size_t>(row)];
        NMLVCUSTOMDRAW cd{};
        cd.nmcd.dwItemSpec = static_cast<DWORD_PTR>(row);
        cd.nmcd.lItemlParam = it.param;
        if (it.state & LVIS_SELECTED) cd.nmcd.uItemState |= CDIS_SELECTED;
        if (it.state & LVIS_FOCUSED) cd.nmcd.uItemState |= CDIS_FOCUS;
        // Qt paints cell by cell, while the item stage belongs to the row. The first cell of a row
        // asks and the next cells reuse the kept answer and colours: a row of 4 columns sends one
        // CDDS_ITEMPREPAINT, not 4.
        if (askedRow != row) {
            askedRow = row;
            cd.clrText = textColor;
            cd.clrTextBk = textBack;
            cd.nmcd.rc = ItemRect(row, 0, LVIR_BOUNDS);
            HDC probe = CreateCompatibleDC(nullptr);
            cd.nmcd.hdc = probe;
            rowAnswer = SendCustomDraw(cd, CDDS_ITEMPREPAINT);
            DeleteDC(probe);
            rowText = cd.clrText;
            rowBack = cd.clrTextBk;
        }
        if (rowAnswer & CDRF_SKIPDEFAULT) return true;
        COLORREF text = rowText, back = rowBack;
        if (rowAnswer & CDRF_NOTIFYSUBITEMDRAW) {
            // the cell is drawn into a picture of its own size placed at the
            // cell's position in the list's coordinates
            RECT cell = ItemRect(row, column, column == 0 ? LVIR_LABEL : LVIR_BOUNDS);
            int w = cell.right - cell.left, h = cell.bottom - cell.top;
            if (w <= 0 || h <= 0) return false;
            BITMAPINFO bi = TopDown32(w, h);
            void* bits = nullptr;
            HBITMAP bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
            if (!bmp || !bits) {
                if (bmp) DeleteObject(bmp);
                return false;
            }
            // what the list would show there: the row's background
            QColor under = (it.state & LVIS_SELECTED) ? opt.palette.color(QPalette::Highlight)
                                                      : opt.palette.color(QPalette::Base);
            // Fills the picture with colour values of the form 0x00RRGGBB; a white base gives
            // 0x00FFFFFF. Where the parent draws nothing, this background remains in the picture
            // copied to the screen.
            std::fill_n(static_cast<uint32_t*>(bits), static_cast<size_t>(w) * static_cast<size_t>(h), under.rgb() & 0xFFFFFFu);
            HDC dc = CreateCompatibleDC(nullptr);
            HGDIOBJ oldBmp = SelectObject(dc, bmp);
            HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
            // The parent draws in the list's coordinates. For a cell at left 120 and top 40 this
            // maps the point (120, 40) to pixel (0, 0) of the picture, so the same handler code
            // works for each cell.
            SetViewportOrgEx(dc, -cell.left, -cell.top, nullptr);
            cd.nmcd.hdc = dc;
            cd.nmcd.rc = cell;
            cd.iSubItem = column;
            // The cell starts from the colours chosen for the row, and the parent may change them
            // for this cell alone.
            cd.clrText = text;
            cd.clrTextBk = back;
            LRESULT r = SendCustomDraw(cd, CDDS_ITEMPREPAINT | CDDS_SUBITEM);
            if (r & CDRF_SKIPDEFAULT) {
                // GDI leaves the alpha bytes 0: the picture is opaque
                QImage img(w, h, QImage::Format_ARGB32);
                for (int y = 0; y < h; ++y) {
                    const auto* src = static_cast<const uint32_t*>(bits) + static_cast<size_t>(y) * static_cast<size_t>(w);
                    auto* dst = reinterpret_cast<uint32_t*>(img.scanLine(y));
                    for (int x = 0; x < w; ++x) dst[x] = src[x] | 0xFF000000u;
                }
                painter->drawImage(opt.rect.topLeft(), img);
            }
            // The old objects go back in first, since GDI does not delete a bitmap that is still
            // selected into a DC. The pixels were copied into img before, so the bitmap is no
            // longer needed here.
            if (oldFont) SelectObject(dc, oldFont);
            SelectObject(dc, oldBmp);
            DeleteDC(dc);
            DeleteObject(bmp);
            if (r & CDRF_SKIPDEFAULT) return true;
            // The parent did not take over the cell: what it may have drawn into the picture is
            // dropped and only its colours go on to the default painting.
            text = cd.clrText;
            back = cd.clrTextBk;
        }
        auto q = [](COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); };
        // CLR_DEFAULT and CLR_NONE mean that no colour was chosen. They must not reach the
        // conversion: 0xFF000000 would come out as black and 0xFFFFFFFF as white.
        if (text != CLR_DEFAULT && text != CLR_NONE) opt.palette.setColor(QPalette::Text, q(text));
        if (back != CLR_DEFAULT && back != CLR_NONE && !(it.state & LVIS_SELECTED))
            opt.backgroundBrush = QBrush(q(back));
        return false;
    }

    bool Report() const { return (Style() & LVS_TYPEMASK) == LVS_REPORT; }
    bool Single() const { return (Style() & LVS_SINGLESEL) != 0; }
    bool Checks() const { return (ext & LVS_EX_CHECKBOXES) != 0; }
    int Count() const { return static_cast<int>(items.size()); }
    bool Valid(int i) const { return i >= 0 && i < Count(); }
    bool NotifiesFocusByNotify() const override { return true; }
    UINT SetFocusCode() const override { return NM_SETFOCUS; }
    UINT KillFocusCode() const override { return NM_KILLFOCUS; }

    // ---- view ----
    QWidget* MakeView(QWidget* host) override {
        // The tree is the context object of the connections below, so they end with it. The
        // delegate and the event filter are its children for the same reason.
        auto* t = new QTreeWidget(host);
        t->setRootIsDecorated(false);
        t->setItemsExpandable(false);
        // RowHeight measures the first row only and takes it for all of them, which holds because
        // the heights are uniform.
        t->setUniformRowHeights(true);
        t->setAllColumnsShowFocus(true);
        t->setContextMenuPolicy(Qt::CustomContextMenu);
        // With fixed sections the order on the screen is the order of the vector, as
        // LVM_GETCOLUMNORDERARRAY reports it.
        t->header()->setSectionsMovable(false);
        delegate_ = new CustomDrawDelegate(this, t);
        t->setItemDelegate(delegate_);
        prePaint_ = new PrePaintFilter(this, t);
        t->viewport()->installEventFilter(prePaint_);
        QObject::connect(t, &QTreeWidget::itemSelectionChanged, t, [this] { SelectionFromView(); });
        QObject::connect(t, &QTreeWidget::currentItemChanged, t, [this](QTreeWidgetItem* now, QTreeWidgetItem*) {
            // While the model is being written into the tree, a change of the current item is an
            // echo and not a move by the user.
            if (syncing || !now) return;
            auto* v = ViewAs<QTreeWidget>();
            int i = v->indexOfTopLevelItem(now);
            if (Valid(i) && !(items[static_cast<size_t>(i)].state & LVIS_FOCUSED)) MoveFocus(i);
        });
        QObject::connect(t, &QTreeWidget::itemChanged, t, [this](QTreeWidgetItem* it, int column) {
            // The signal comes for changes of text and other data too. Only column 0 carries a
            // check box, and the comparison with the stored state image below filters out changes
            // that left the box alone.
            if (syncing || column != 0 || !Checks()) return;
            int i = ViewAs<QTreeWidget>()->indexOfTopLevelItem(it);
            if (!Valid(i)) return;
            UINT want = it->checkState(0) == Qt::Checked ? 2u : 1u;
            if (CheckState(items[static_cast<size_t>(i)].state) != want) {
                // When the change is not accepted, the box in the tree already shows the user's
                // click, so the row is filled again from the model.
                if (!ChangeState(i, INDEXTOSTATEIMAGEMASK(want), LVIS_STATEIMAGEMASK)) ShowItem(i);
            }
        });
        QObject::connect(t, &QTreeWidget::itemClicked, t, [this](QTreeWidgetItem* it, int column) {
            Activate(NM_CLICK, ViewAs<QTreeWidget>()->indexOfTopLevelItem(it), column);
        });
        QObject::connect(t, &QTreeWidget::itemDoubleClicked, t, [this](QTreeWidgetItem* it, int column) {
            int i = ViewAs<QTreeWidget>()->indexOfTopLevelItem(it);
            Activate(NM_DBLCLK, i, column);
            // The parent may close the window in answer to NM_DBLCLK, so the activation is sent
            // only if the control is still there.
            if (IsWindow(hwnd) && !destroyed) Activate(LVN_ITEMACTIVATE, i, column);
        });
        QObject::connect(t, &QTreeWidget::customContextMenuRequested, t, [this](const QPoint& p) {
            auto* v = ViewAs<QTreeWidget>();
            QTreeWidgetItem* it = v->itemAt(p);
            int i = it ? v->indexOfTopLevelItem(it) : -1;
            // A click beside the rows is reported as well, with item -1 and sub-item 0.
            Activate(NM_RCLICK, i, it ? v->columnAt(p.x()) : 0);
            if (!IsWindow(hwnd) || destroyed) return;
            QPoint g = v->viewport()->mapToGlobal(p);
            SendMessageW(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(g.x(), g.y()));
        });
        QObject::connect(t->header(), &QHeaderView::sectionClicked, t, [this](int section) {
            if (Style() & LVS_NOSORTHEADER) return;
            NMLISTVIEW nm{};
            nm.iItem = -1;
            nm.iSubItem = section;
            NotifyParent(hwnd, nm.hdr, LVN_COLUMNCLICK);
        });
        QObject::connect(t->header(), &QHeaderView::sectionResized, t, [this](int section, int, int size) {
            // Takes over the widths the user drags. Widths set or hidden by UpdateView raise the
            // same signal and must not be written back; a hidden section would otherwise replace
            // the stored width.
            if (!syncing && section >= 0 && section < static_cast<int>(columns.size()))
                columns[static_cast<size_t>(section)].cx = size;
        });
        return t;
    }

    // The text of one cell, empty for a sub-item the row has no entry for. Callback cells ask the
    // parent on each call and the answer is not stored, so a call can run the parent's code and
    // its result can differ from one call to the next.
    std::wstring TextOf(int i, int sub) {
        LvItem& it = items[static_cast<size_t>(i)];
        if (sub < 0 || sub >= static_cast<int>(it.texts.size())) return {};
        if (sub < static_cast<int>(it.callback.size()) && it.callback[static_cast<size_t>(sub)]) {
            NMLVDISPINFOW di{};
            std::vector<wchar_t> buf(1024, 0);
            di.item.mask = LVIF_TEXT;
            di.item.iItem = i;
            di.item.iSubItem = sub;
            di.item.pszText = buf.data();
            di.item.cchTextMax = static_cast<int>(buf.size());
            di.item.lParam = it.param;
            NotifyParent(hwnd, di.hdr, LVN_GETDISPINFOW);
            if (!di.item.pszText) return {};
            // The parent may fill the buffer or point pszText at a string of its own. The length
            // is limited to 1024 characters in both cases, because a filled buffer need not end in
            // a null.
            return std::wstring(di.item.pszText, wcsnlen(di.item.pszText, buf.size()));
        }
        return it.texts[static_cast<size_t>(sub)];
    }

    // Brings one tree row into line with items[i]. Values are compared before they are set, which
    // spares change signals and repaints. Signals that do occur must not be read as user input, so
    // Show, ShowItem and ViewInsert hold Syncing around the call.
    void FillViewItem(QTreeWidgetItem* vi, int i) {
        LvItem& it = items[static_cast<size_t>(i)];
        // A list without columns still shows the item text in a single tree column.
        int cols = std::max<int>(1, static_cast<int>(columns.size()));
        for (int c = 0; c < cols; ++c) {
            QString t = QString::fromStdWString(TextOf(i, c));
            if (vi->text(c) != t) vi->setText(c, t);
            if (c < static_cast<int>(columns.size())) {
                int f = columns[static_cast<size_t>(c)].fmt & LVCFMT_JUSTIFYMASK;
                vi->setTextAlignment(c, (f == LVCFMT_RIGHT    ? Qt::AlignRight
                                         : f == LVCFMT_CENTER ? Qt::AlignHCenter
                                                              : Qt::AlignLeft) | Qt::AlignVCenter);
            }
        }
        if (Checks()) {
            Qt::CheckState cs = CheckState(it.state) == 2 ? Qt::Checked : Qt::Unchecked;
            if (!(vi->flags() & Qt::ItemIsUserCheckable)) vi->setFlags(vi->flags() | Qt::ItemIsUserCheckable);
            // checkState gives Unchecked for a row without a box too, so the null test is what
            // makes an empty box appear the first time.
            if (vi->data(0, Qt::CheckStateRole).isNull() || vi->checkState(0) != cs) vi->setCheckState(0, cs);
        } else if (!vi->data(0, Qt::CheckStateRole).isNull()) {
            // Once LVS_EX_CHECKBOXES is off, the role has to be cleared; Unchecked would leave an
            // empty box in the row.
            vi->setData(0, Qt::CheckStateRole, QVariant());
        }
        bool sel = (it.state & LVIS_SELECTED) != 0;
        if (vi->isSelected() != sel) vi->setSelected(sel);
    }

    // Rebuilds the whole tree from the model: modes, header, rows, current item and colours. Rows
    // are matched by position and not by identity, so after a sort the same tree items are simply
    // filled with other contents.
    void UpdateView() override {
        auto* t = ViewAs<QTreeWidget>();
        if (!t) return;
        t->setSelectionMode(Single() ? QAbstractItemView::SingleSelection : QAbstractItemView::ExtendedSelection);
        t->setSelectionBehavior(QAbstractItemView::SelectRows);
        t->setHeaderHidden(!Report() || (Style() & LVS_NOCOLUMNHEADER));
        int cols = std::max<int>(1, static_cast<int>(columns.size()));
        t->setColumnCount(cols);
        QStringList labels;
        for (const LvColumn& c : columns) labels << QString::fromStdWString(c.text);
        // Matches the one tree column that is kept when the list has no columns, with an empty
        // caption.
        if (labels.isEmpty()) labels << QString();
        t->setHeaderLabels(labels);
        for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
            t->setColumnWidth(c, columns[static_cast<size_t>(c)].cx);
            // A column of width 0 is not seen (the header would otherwise
            // stretch it over the space left at the end).
            t->header()->setSectionHidden(c, columns[static_cast<size_t>(c)].cx <= 0);
        }
        while (t->topLevelItemCount() > Count()) delete t->takeTopLevelItem(t->topLevelItemCount() - 1);
        while (t->topLevelItemCount() < Count()) t->addTopLevelItem(new QTreeWidgetItem());
        for (int i = 0; i < Count(); ++i) FillViewItem(t->topLevelItem(i), i);
        int f = Next(-1, LVNI_FOCUSED);
        // Moves the current item without touching the selection. By default setCurrentItem would
        // also select the row, which would then differ from the model.
        if (f >= 0) t->setCurrentItem(t->topLevelItem(f), 0, QItemSelectionModel::NoUpdate);
        QPalette p = t->palette();
        if (back != CLR_DEFAULT && back != CLR_NONE)
            p.setColor(QPalette::Base, QColor(GetRValue(back), GetGValue(back), GetBValue(back)));
        if (textColor != CLR_DEFAULT)
            p.setColor(QPalette::Text, QColor(GetRValue(textColor), GetGValue(textColor), GetBValue(textColor)));
        t->setPalette(p);
    }

    // The full refresh after changes that concern columns, colours or many rows. For one row,
    // ShowItem does less work.
    void Show() {
        if (!view) return;
        Syncing s(*this);
        UpdateView();
    }
    void ShowItem(int i) {
        auto* t = ViewAs<QTreeWidget>();
        // The tree may hold fewer rows than the model for a moment, so the index is checked
        // against both.
        if (!t || !Valid(i) || i >= t->topLevelItemCount()) return;
        Syncing s(*this);
        FillViewItem(t->topLevelItem(i), i);
    }
    // Call this after the item is in the vector, since the new row is filled from items[i].
    void ViewInsert(int i) {
        auto* t = ViewAs<QTreeWidget>();
        if (!t) return;
        Syncing s(*this);
        auto* vi = new QTreeWidgetItem();
        t->insertTopLevelItem(i, vi);
        FillViewItem(vi, i);
    }
    // Call this after the item has left the vector. The index is checked against the tree only,
    // because the last item's index is no longer valid in the model by then.
    void ViewRemove(int i) {
        auto* t = ViewAs<QTreeWidget>();
        if (!t || i >= t->topLevelItemCount()) return;
        Syncing s(*this);
        // takeTopLevelItem hands the row over to the caller, who has to delete it. The change of
        // selection this may cause is covered by Syncing.
        delete t->takeTopLevelItem(i);
    }

    // ---- states ----
    // Changes an item's state with LVN_ITEMCHANGING (which may refuse) and
    // LVN_ITEMCHANGED; false when refused.
    bool ChangeState(int i, UINT state, UINT mask) {
        LvItem& it = items[static_cast<size_t>(i)];
        UINT old = it.state;
        // Only bits in mask change. With old 0x1002 (selected, unchecked), state 0x2000 and mask
        // 0xF000 the result is 0x2002: checked and still selected.
        UINT now = (old & ~mask) | (state & mask);
        // No change means success without a notification. Callers can therefore set a state twice
        // without the parent hearing of it twice.
        if (now == old) return true;
        NMLISTVIEW nm{};
        nm.iItem = i;
        nm.uNewState = now;
        nm.uOldState = old;
        nm.uChanged = LVIF_STATE;
        nm.lParam = it.param;
        if (NotifyParent(hwnd, nm.hdr, LVN_ITEMCHANGING)) return false;
        // The handler may have destroyed the window or deleted items. The item is then looked up
        // again by index, because the reference taken above may no longer be valid if the vector
        // has changed.
        if (!IsWindow(hwnd) || destroyed || !Valid(i)) return false;
        items[static_cast<size_t>(i)].state = now;
        // The selection mark follows the item that was selected last, whether by message or by the
        // user.
        if ((now & LVIS_SELECTED) && !(old & LVIS_SELECTED)) mark = i;
        ShowItem(i);
        NMLISTVIEW done = nm;
        NotifyParent(hwnd, done.hdr, LVN_ITEMCHANGED);
        return true;
    }

    // Takes the focus from the other items before giving it to i, so that two rows do not hold it
    // together. With an index that is not valid, such as -1, it only clears the focus.
    void MoveFocus(int i) {
        for (int k = 0; k < Count(); ++k)
            if (k != i && (items[static_cast<size_t>(k)].state & LVIS_FOCUSED)) ChangeState(k, 0, LVIS_FOCUSED);
        if (Valid(i)) ChangeState(i, LVIS_FOCUSED, LVIS_FOCUSED);
    }

    // The user moves to item i (keys): focus and (single) selection.
    void UserMove(int i, bool extend) {
        if (Count() == 0) return;
        // Callers pass targets beyond the ends on purpose. In a list of 100, page down from 95
        // asks for 105 and lands on 99; up from 0 asks for -1 and stays on 0.
        i = std::clamp(i, 0, Count() - 1);
        // extend leaves the other selected items as they are, but a single selection list drops
        // them in any case.
        if (!extend || Single()) {
            for (int k = 0; k < Count(); ++k)
                if (k != i && (items[static_cast<size_t>(k)].state & LVIS_SELECTED)) ChangeState(k, 0, LVIS_SELECTED);
        }
        // Both bits go in one call, so the parent gets one pair of notifications for the new item.
        // MoveFocus then takes the focus from the others and, for i itself, normally finds nothing
        // left to change.
        ChangeState(i, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        MoveFocus(i);
        if (auto* t = ViewAs<QTreeWidget>(); t && i < t->topLevelItemCount()) t->scrollToItem(t->topLevelItem(i));
    }

    // Compares the tree's selection with the model row by row, because the signal does not say
    // which rows changed. A refused change is undone in the tree by ShowItem.
    void SelectionFromView() {
        auto* t = ViewAs<QTreeWidget>();
        if (syncing || !t) return;
        // deselections first, as Windows reports them
        for (int pass = 0; pass < 2; ++pass) {
            for (int i = 0; i < Count() && i < t->topLevelItemCount(); ++i) {
                bool s = t->topLevelItem(i)->isSelected();
                bool m = (items[static_cast<size_t>(i)].state & LVIS_SELECTED) != 0;
                // Pass 0 handles rows the tree no longer selects, pass 1 rows newly selected. When
                // the selection goes from row 5 to row 2, row 5 is reported first although its
                // index is higher.
                if (s == m || s != (pass == 1)) continue;
                if (!ChangeState(i, s ? LVIS_SELECTED : 0, LVIS_SELECTED)) ShowItem(i);
                if (!IsWindow(hwnd) || destroyed) return;
            }
        }
    }

    // Sends a click or activation with the item, the sub-item and the modifier keys, and drops the
    // parent's answer; Activate2 is for callers that need it. An index of -1 is allowed and leaves
    // lParam 0.
    void Activate(UINT code, int i, int sub) {
        NMITEMACTIVATE nm{};
        nm.iItem = i;
        nm.iSubItem = sub;
        if (Valid(i)) nm.lParam = items[static_cast<size_t>(i)].param;
        // A negative value from GetKeyState means the key is down.
        if (GetKeyState(VK_SHIFT) < 0) nm.uKeyFlags |= LVKF_SHIFT;
        if (GetKeyState(VK_CONTROL) < 0) nm.uKeyFlags |= LVKF_CONTROL;
        if (GetKeyState(VK_MENU) < 0) nm.uKeyFlags |= LVKF_ALT;
        NotifyParent(hwnd, nm.hdr, code);
    }

    // Finds the nearest item after start, or before it with LVNI_ABOVE, that has all the wanted
    // state bits. start itself is not looked at, so -1 begins at item 0. With no state flag want
    // is 0 and the next item matches whatever its state. Gives -1 when there is none.
    int Next(int start, UINT flags) const {
        UINT want = flags & (LVNI_SELECTED | LVNI_FOCUSED | LVNI_CUT | LVNI_DROPHILITED);
        if (flags & LVNI_ABOVE) {
            for (int i = start - 1; i >= 0; --i)
                if ((items[static_cast<size_t>(i)].state & want) == want) return i;
            return -1;
        }
        for (int i = start + 1; i < Count(); ++i)
            if ((items[static_cast<size_t>(i)].state & want) == want) return i;
        return -1;
    }

    // Builds the row from the fields the mask names, places it, and tells the parent with
    // LVN_INSERTITEM once both model and tree have it. Gives the index used, which in a sorted
    // list may differ from the one asked for.
    int InsertItem(const LVITEMW& in) {
        LvItem it;
        int cols = std::max<int>(1, static_cast<int>(columns.size()));
        it.texts.assign(static_cast<size_t>(cols), std::wstring());
        it.callback.assign(static_cast<size_t>(cols), false);
        if (in.mask & LVIF_TEXT) {
            // The callback value is a marker and not an address, so it must be tested before the
            // pointer is read as a string.
            if (in.pszText == LPSTR_TEXTCALLBACKW)
                it.callback[0] = true;
            else if (in.pszText)
                it.texts[0] = in.pszText;
        }
        if (in.mask & LVIF_IMAGE) it.image = in.iImage;
        if (in.mask & LVIF_PARAM) it.param = in.lParam;
        if (in.mask & LVIF_INDENT) it.indent = in.iIndent;
        if (in.mask & LVIF_STATE) it.state = in.state & in.stateMask;
        // With check boxes on, a new item starts with state image 1, unchecked, unless the caller
        // gave it one.
        if (Checks() && !(it.state & LVIS_STATEIMAGEMASK)) it.state |= INDEXTOSTATEIMAGEMASK(1);
        // An index past the end appends: 1000 in a list of 3 becomes 3. Negative values insert at
        // the front.
        int i = std::clamp(in.iItem, 0, Count());
        DWORD st = Style();
        if (st & (LVS_SORTASCENDING | LVS_SORTDESCENDING)) {
            bool asc = (st & LVS_SORTASCENDING) != 0;
            // A sorting style overrides the caller's index. The scan stops at the first item
            // strictly beyond the key, so equal texts keep their order of insertion. It compares
            // stored texts, and a callback text is stored as empty.
            i = 0;
            std::wstring key = CaseFold(it.texts[0]);
            while (i < Count()) {
                std::wstring other = CaseFold(items[static_cast<size_t>(i)].texts[0]);
                if (asc ? key < other : key > other) break;
                ++i;
            }
        }
        items.insert(items.begin() + i, std::move(it));
        // Keeps the mark on the same item: a mark of 4 becomes 5 when something is inserted at 4
        // or before. A mark of -1 stays, as i is not negative.
        if (mark >= i) ++mark;
        ViewInsert(i);
        NMLISTVIEW nm{};
        nm.iItem = i;
        // Read back from the vector, because the local item has been moved from.
        nm.lParam = items[static_cast<size_t>(i)].param;
        NotifyParent(hwnd, nm.hdr, LVN_INSERTITEM);
        return i;
    }

    bool DeleteItem(int i) {
        if (!Valid(i)) return false;
        NMLISTVIEW nm{};
        nm.iItem = i;
        nm.lParam = items[static_cast<size_t>(i)].param;
        // Sent while the item still exists, so the parent can look it up and release what its
        // lParam refers to. The answer is not used, so a deletion cannot be refused here.
        NotifyParent(hwnd, nm.hdr, LVN_DELETEITEM);
        if (!IsWindow(hwnd) || destroyed || !Valid(i)) return false;
        items.erase(items.begin() + i);
        // Deleting the marked item clears the mark. Deleting one before it shifts the mark: 5
        // becomes 4 when item 2 goes.
        if (mark == i) mark = -1;
        else if (mark > i) --mark;
        ViewRemove(i);
        return true;
    }

    // Fills the fields named in the mask of the caller's structure, which also brings in the item
    // and sub-item. Only the text depends on the sub-item; the other values belong to the row. The
    // text goes through TextOf, so a callback cell asks the parent.
    bool GetItem(LVITEMW* out) {
        if (!out || !Valid(out->iItem)) return false;
        const LvItem& it = items[static_cast<size_t>(out->iItem)];
        if (out->mask & LVIF_TEXT) {
            std::wstring t = TextOf(out->iItem, out->iSubItem);
            CopyOut(t, out->pszText, out->cchTextMax);
        }
        if (out->mask & LVIF_IMAGE) out->iImage = it.image;
        if (out->mask & LVIF_PARAM) out->lParam = it.param;
        if (out->mask & LVIF_INDENT) out->iIndent = it.indent;
        // Only the bits in the caller's stateMask come back; the rest are 0.
        if (out->mask & LVIF_STATE) out->state = it.state & out->stateMask;
        return true;
    }

    bool SetText(int i, int sub, LPCWSTR text) {
        if (!Valid(i) || sub < 0) return false;
        LvItem& it = items[static_cast<size_t>(i)];
        // Grows the row as needed and without regard to the number of columns. Setting sub-item 3
        // in a row of 2 texts makes 4 entries, with entry 2 left empty.
        if (sub >= static_cast<int>(it.texts.size())) {
            it.texts.resize(static_cast<size_t>(sub) + 1);
            it.callback.resize(static_cast<size_t>(sub) + 1, false);
        }
        it.callback[static_cast<size_t>(sub)] = text == LPSTR_TEXTCALLBACKW;
        // A null text and the callback marker are both stored as an empty string; the flag set
        // above tells them apart.
        it.texts[static_cast<size_t>(sub)] = (text && text != LPSTR_TEXTCALLBACKW) ? text : L"";
        ShowItem(i);
        return true;
    }

    bool SetItem(const LVITEMW* in) {
        if (!in || !Valid(in->iItem)) return false;
        if (in->mask & LVIF_TEXT) SetText(in->iItem, in->iSubItem, in->pszText);
        // A sub-item has nothing but its text here. Image, value, indent and state belong to the
        // whole row, so they are ignored for it.
        if (in->iSubItem != 0) return true;
        LvItem& it = items[static_cast<size_t>(in->iItem)];
        if (in->mask & LVIF_IMAGE) it.image = in->iImage;
        if (in->mask & LVIF_PARAM) it.param = in->lParam;
        if (in->mask & LVIF_INDENT) it.indent = in->iIndent;
        // The state goes through ChangeState, so the parent is told and may refuse. The other
        // fields are assigned without a notification.
        if (in->mask & LVIF_STATE) ChangeState(in->iItem, in->state, in->stateMask);
        ShowItem(in->iItem);
        return true;
    }

    // Measured from the first row of the tree when there is one. Otherwise, or if that row has no
    // height, it is an estimate from the font, so the result does not depend on there being items.
    int RowHeight() const {
        if (auto* t = ViewAs<QTreeWidget>(); t && t->topLevelItemCount() > 0) {
            QRect r = t->visualItemRect(t->topLevelItem(0));
            if (r.height() > 0) return r.height();
        }
        return FontBaseUnits(font).cy + 4;
    }
    int HeaderHeight() const {
        if (!Report() || (Style() & LVS_NOCOLUMNHEADER)) return 0;
        if (auto* t = ViewAs<QTreeWidget>()) return t->header()->height();
        return FontBaseUnits(font).cy + 8;
    }

    // The rectangle of a row or cell in the list's own coordinates, header included. Sub-item 0
    // means the whole row unless code is LVIR_LABEL, which narrows it to column 0; a higher
    // sub-item gives that column's cell.
    RECT ItemRect(int i, int sub, int code) {
        if (auto* t = ViewAs<QTreeWidget>(); t && Valid(i) && i < t->topLevelItemCount()) {
            QRect q = t->visualItemRect(t->topLevelItem(i));
            // The tree measures rows from its viewport, which starts below the header. The offset
            // turns that into coordinates of the control.
            QPoint o = t->viewport()->mapTo(t, QPoint(0, 0));
            q.translate(o);
            if (sub > 0 || code == LVIR_LABEL) {
                int c = std::max(sub, 0);
                int x = t->header()->sectionViewportPosition(c) + o.x();
                q.setLeft(x);
                q.setWidth(t->columnWidth(c));
            }
            // QRect's right and bottom lie inside the rectangle, those of a RECT just outside it.
            // A cell at left 10 and width 50 has a QRect right of 59, and the RECT gets 60.
            return RECT{q.left(), q.top(), q.right() + 1, q.bottom() + 1};
        }
        int h = RowHeight();
        // Rows before top get positions above the first visible one. With a header of 24, rows of
        // 20 and top 2, row 5 starts at 84.
        int y = HeaderHeight() + (i - top) * h;
        int x = 0, w = 0;
        for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
            if (c == std::max(sub, 0)) {
                w = columns[static_cast<size_t>(c)].cx;
                break;
            }
            x += columns[static_cast<size_t>(c)].cx;
        }
        // The whole row is as wide as all columns together: widths of 60 and 100 give 160. Without
        // columns the client width is used, so the row can still be hit.
        if (sub <= 0 && code != LVIR_LABEL) {
            x = 0;
            w = 0;
            for (const LvColumn& c : columns) w += c.cx;
            if (columns.empty()) {
                RECT rc;
                GetClientRect(hwnd, &rc);
                w = rc.right;
            }
        }
        return RECT{x, y, x + w, y + h};
    }

    // Fills the caller's structure and gives the item index, or -1 beside the rows. Each hit
    // counts as on the label; icon and check box are not told apart. With sub false the sub-item
    // is put back to 0 at the end.
    int HitTest(LVHITTESTINFO* h, bool sub) {
        if (!h) return -1;
        h->iItem = -1;
        h->iSubItem = 0;
        h->flags = LVHT_NOWHERE;
        if (auto* t = ViewAs<QTreeWidget>()) {
            QPoint p = t->viewport()->mapFrom(t, QPoint(h->pt.x, h->pt.y));
            if (QTreeWidgetItem* it = t->itemAt(p)) {
                h->iItem = t->indexOfTopLevelItem(it);
                // columnAt gives -1 to the right of the last column, which is reported as column
                // 0.
                h->iSubItem = std::max(0, t->columnAt(p.x()));
                h->flags = LVHT_ONITEMLABEL;
            }
        } else {
            // Rows before top are scrolled out and cannot be hit.
            for (int i = top; i < Count(); ++i) {
                RECT r = ItemRect(i, 0, LVIR_BOUNDS);
                if (h->pt.y >= r.top && h->pt.y < r.bottom && h->pt.x >= r.left && h->pt.x < r.right) {
                    h->iItem = i;
                    h->flags = LVHT_ONITEMLABEL;
                    int x = 0;
                    for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
                        // The left edge belongs to the column and the right edge to the next one.
                        // With widths of 60 and 100, x = 59 is in column 0 and x = 60 in column 1.
                        if (h->pt.x >= x && h->pt.x < x + columns[static_cast<size_t>(c)].cx) h->iSubItem = c;
                        x += columns[static_cast<size_t>(c)].cx;
                    }
                    break;
                }
            }
        }
        if (!sub) h->iSubItem = 0;
        return h->iItem;
    }

    // The parent hears of the key before the list acts on it. The focused item is looked up only
    // after that, since the handler may have moved the focus or changed the items.
    void KeyDown(WPARAM vk, LPARAM lParam) {
        NMLVKEYDOWN k{};
        k.wVKey = static_cast<WORD>(vk);
        k.flags = static_cast<UINT>(HIWORD(lParam));
        NotifyParent(hwnd, k.hdr, LVN_KEYDOWN);
        if (!IsWindow(hwnd) || destroyed) return;
        int at = Next(-1, LVNI_FOCUSED);
        bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
        int page = 10;
        switch (vk) {
        // With no focused item at is -1, and up and down both go to item 0. Targets outside the
        // list are clamped in UserMove.
        case VK_UP: UserMove(at < 0 ? 0 : at - 1, shift); break;
        case VK_DOWN: UserMove(at + 1, shift); break;
        case VK_HOME: UserMove(0, shift); break;
        case VK_END: UserMove(Count() - 1, shift); break;
        case VK_PRIOR: UserMove(at - page, shift); break;
        case VK_NEXT: UserMove(at + page, shift); break;
        case VK_SPACE:
            if (Checks() && Valid(at)) {
                UINT cs = CheckState(items[static_cast<size_t>(at)].state);
                // Anything but checked becomes checked, so a state image of 0 goes to 2 as well.
                // The parent may refuse the change as it can for a click.
                ChangeState(at, INDEXTOSTATEIMAGEMASK(cs == 2 ? 1 : 2), LVIS_STATEIMAGEMASK);
            }
            break;
        case VK_RETURN:
            Activate(LVN_ITEMACTIVATE, at, 0);
            break;
        case 'A':
            if (ctrl && !Single())
                for (int i = 0; i < Count(); ++i) ChangeState(i, LVIS_SELECTED, LVIS_SELECTED);
            break;
        default:
            break;
        }
    }

    LRESULT Proc(UINT msg, WPARAM wParam, LPARAM lParam) override {
        switch (msg) {
        case WM_GETDLGCODE:
            // Tells the dialog manager to leave arrow keys and characters to the list instead of
            // using them to move between controls.
            return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case LVM_GETITEMCOUNT:
            return Count();
        case LVM_INSERTCOLUMNW: {
            auto* c = reinterpret_cast<const LVCOLUMNW*>(lParam);
            if (!c) return -1;
            int i = std::clamp(static_cast<int>(wParam), 0, static_cast<int>(columns.size()));
            LvColumn col;
            if (c->mask & LVCF_FMT) col.fmt = c->fmt;
            if (c->mask & LVCF_WIDTH) col.cx = c->cx;
            if ((c->mask & LVCF_TEXT) && c->pszText) col.text = c->pszText;
            if (c->mask & LVCF_SUBITEM) col.subItem = c->iSubItem;
            if (c->mask & LVCF_IMAGE) col.image = c->iImage;
            col.order = i;
            columns.insert(columns.begin() + i, col);
            // Rows have one text even without columns, and the first column takes it over. From
            // the second column on, texts shift to stay under their columns: a, b with a new
            // column at 1 becomes a, empty, b. A row too short to reach the new column is left
            // alone, as TextOf gives an empty text there.
            if (columns.size() > 1) {
                for (LvItem& it : items) {
                    if (static_cast<size_t>(i) <= it.texts.size()) {
                        it.texts.insert(it.texts.begin() + i, std::wstring());
                        it.callback.insert(it.callback.begin() + i, false);
                    }
                }
            }
            Show();
            return i;
        }
        case LVM_DELETECOLUMN: {
            int i = static_cast<int>(wParam);
            if (i < 0 || i >= static_cast<int>(columns.size())) return FALSE;
            columns.erase(columns.begin() + i);
            for (LvItem& it : items) {
                // The last text of a row stays when its column goes, because texts[0] must exist.
                // A column inserted later shows it again.
                if (i < static_cast<int>(it.texts.size()) && it.texts.size() > 1) {
                    it.texts.erase(it.texts.begin() + i);
                    it.callback.erase(it.callback.begin() + i);
                }
            }
            Show();
            return TRUE;
        }
        case LVM_GETCOLUMNW: {
            int i = static_cast<int>(wParam);
            auto* c = reinterpret_cast<LVCOLUMNW*>(lParam);
            if (!c || i < 0 || i >= static_cast<int>(columns.size())) return FALSE;
            const LvColumn& col = columns[static_cast<size_t>(i)];
            if (c->mask & LVCF_FMT) c->fmt = col.fmt;
            if (c->mask & LVCF_WIDTH) c->cx = col.cx;
            if (c->mask & LVCF_TEXT) CopyOut(col.text, c->pszText, c->cchTextMax);
            if (c->mask & LVCF_SUBITEM) c->iSubItem = col.subItem;
            if (c->mask & LVCF_IMAGE) c->iImage = col.image;
            if (c->mask & LVCF_ORDER) c->iOrder = col.order;
            return TRUE;
        }
        case LVM_SETCOLUMNW: {
            int i = static_cast<int>(wParam);
            auto* c = reinterpret_cast<const LVCOLUMNW*>(lParam);
            if (!c || i < 0 || i >= static_cast<int>(columns.size())) return FALSE;
            LvColumn& col = columns[static_cast<size_t>(i)];
            if (c->mask & LVCF_FMT) col.fmt = c->fmt;
            if (c->mask & LVCF_WIDTH) col.cx = c->cx;
            if ((c->mask & LVCF_TEXT) && c->pszText) col.text = c->pszText;
            if (c->mask & LVCF_IMAGE) col.image = c->iImage;
            Show();
            return TRUE;
        }
        case LVM_GETCOLUMNWIDTH: {
            int i = static_cast<int>(wParam);
            if (i < 0 || i >= static_cast<int>(columns.size())) return 0;
            return columns[static_cast<size_t>(i)].cx;
        }
        case LVM_SETCOLUMNWIDTH: {
            int i = static_cast<int>(wParam);
            if (i < 0 || i >= static_cast<int>(columns.size())) return FALSE;
            // The width is the low word read as signed, so that 0xFFFF becomes -1, LVSCW_AUTOSIZE,
            // and 0xFFFE becomes -2.
            int w = static_cast<short>(LOWORD(lParam));
            if (w == LVSCW_AUTOSIZE || w == LVSCW_AUTOSIZE_USEHEADER) {
                // The widest text plus 12 wins, and the caption counts only with
                // LVSCW_AUTOSIZE_USEHEADER. A caption of 50 and a longest cell of 80 give 92. An
                // empty list sized without the caption gets the minimum of 8.
                int best = w == LVSCW_AUTOSIZE_USEHEADER ? TextWidth(font, columns[static_cast<size_t>(i)].text) + 12 : 0;
                for (int k = 0; k < Count(); ++k) best = std::max(best, TextWidth(font, TextOf(k, i)) + 12);
                w = std::max(best, 8);
            }
            columns[static_cast<size_t>(i)].cx = w;
            Show();
            return TRUE;
        }
        case LVM_GETCOLUMNORDERARRAY: {
            auto* a = reinterpret_cast<int*>(lParam);
            int n = std::min<int>(static_cast<int>(wParam), static_cast<int>(columns.size()));
            for (int k = 0; a && k < n; ++k) a[k] = k;
            return TRUE;
        }
        case LVM_SETCOLUMNORDERARRAY:
            return TRUE;
        case LVM_INSERTITEMW: {
            auto* it = reinterpret_cast<const LVITEMW*>(lParam);
            if (!it || it->iSubItem != 0) return -1;
            return InsertItem(*it);
        }
        case LVM_DELETEITEM:
            return DeleteItem(static_cast<int>(wParam)) ? TRUE : FALSE;
        case LVM_DELETEALLITEMS: {
            NMLISTVIEW nm{};
            nm.iItem = -1;
            // Any answer but 0 tells the list not to send LVN_DELETEITEM for the single items.
            bool quiet = NotifyParent(hwnd, nm.hdr, LVN_DELETEALLITEMS) != 0;
            if (!IsWindow(hwnd) || destroyed) return FALSE;
            if (!quiet) {
                for (int i = 0; i < Count(); ++i) {
                    NMLISTVIEW d{};
                    d.iItem = i;
                    d.lParam = items[static_cast<size_t>(i)].param;
                    NotifyParent(hwnd, d.hdr, LVN_DELETEITEM);
                    // The parent's handler runs between two items, so the control may be gone
                    // before the loop ends.
                    if (!IsWindow(hwnd) || destroyed) return FALSE;
                }
            }
            items.clear();
            mark = -1;
            top = 0;
            Show();
            return TRUE;
        }
        case LVM_GETITEMW:
            return GetItem(reinterpret_cast<LVITEMW*>(lParam)) ? TRUE : FALSE;
        case LVM_SETITEMW:
            return SetItem(reinterpret_cast<const LVITEMW*>(lParam)) ? TRUE : FALSE;
        case LVM_GETITEMTEXTW: {
            auto* it = reinterpret_cast<LVITEMW*>(lParam);
            int i = static_cast<int>(wParam);
            if (!it || !Valid(i)) return 0;
            return CopyOut(TextOf(i, it->iSubItem), it->pszText, it->cchTextMax);
        }
        case LVM_SETITEMTEXTW: {
            auto* it = reinterpret_cast<const LVITEMW*>(lParam);
            if (!it) return FALSE;
            return SetText(static_cast<int>(wParam), it->iSubItem, it->pszText) ? TRUE : FALSE;
        }
        case LVM_GETITEMSTATE: {
            int i = static_cast<int>(wParam);
            return Valid(i) ? static_cast<LRESULT>(items[static_cast<size_t>(i)].state & static_cast<UINT>(lParam)) : 0;
        }
        case LVM_SETITEMSTATE: {
            auto* it = reinterpret_cast<const LVITEMW*>(lParam);
            if (!it) return FALSE;
            int i = static_cast<int>(wParam);
            // An index of -1 addresses the whole list. Items whose state does not change send
            // nothing.
            if (i == -1) {
                for (int k = 0; k < Count(); ++k) ChangeState(k, it->state, it->stateMask);
                return TRUE;
            }
            if (!Valid(i)) return FALSE;
            // one focused item at a time
            if ((it->stateMask & LVIS_FOCUSED) && (it->state & LVIS_FOCUSED))
                for (int k = 0; k < Count(); ++k)
                    if (k != i && (items[static_cast<size_t>(k)].state & LVIS_FOCUSED)) ChangeState(k, 0, LVIS_FOCUSED);
            // In a single selection list the old item is deselected before the new one is
            // selected, and the parent hears of it in that order.
            if (Single() && (it->stateMask & LVIS_SELECTED) && (it->state & LVIS_SELECTED))
                for (int k = 0; k < Count(); ++k)
                    if (k != i && (items[static_cast<size_t>(k)].state & LVIS_SELECTED)) ChangeState(k, 0, LVIS_SELECTED);
            ChangeState(i, it->state, it->stateMask);
            return TRUE;
        }
        case LVM_GETNEXTITEM:
            return Next(static_cast<int>(wParam), static_cast<UINT>(LOWORD(lParam)));
        case LVM_GETSELECTEDCOUNT: {
            int n = 0;
            for (const LvItem& it : items) n += (it.state & LVIS_SELECTED) ? 1 : 0;
            return n;
        }
        case LVM_GETSELECTIONMARK:
            return mark;
        case LVM_SETSELECTIONMARK: {
            int old = mark;
            mark = static_cast<int>(lParam);
            return old;
        }
        case LVM_ENSUREVISIBLE: {
            int i = static_cast<int>(wParam);
            if (!Valid(i)) return FALSE;
            if (auto* t = ViewAs<QTreeWidget>(); t && i < t->topLevelItemCount()) t->scrollToItem(t->topLevelItem(i));
            if (i < top) top = i;
            return TRUE;
        }
        case LVM_SCROLL:
            return TRUE;
        case LVM_GETTOPINDEX:
            // With a tree, the top item is the one under a point just inside the viewport's
            // corner; an empty list gives 0. The member top serves only when there is no tree.
            if (auto* t = ViewAs<QTreeWidget>()) {
                QTreeWidgetItem* it = t->itemAt(QPoint(1, 1));
                return it ? t->indexOfTopLevelItem(it) : 0;
            }
            return top;
        case LVM_GETCOUNTPERPAGE: {
            RECT r;
            GetClientRect(hwnd, &r);
            // Whole rows below the header: a height of 200 with a header of 24 and rows of 18
            // gives 176 / 18 = 9. The inner limit prevents a division by 0, and the outer one
            // makes the answer at least 1.
            return std::max(1, static_cast<int>((r.bottom - r.top - HeaderHeight()) / std::max(1, RowHeight())));
        }
        case LVM_SETEXTENDEDLISTVIEWSTYLE: {
            DWORD old = ext;
            // A wParam of 0 replaces all extended styles; otherwise only the bits in the mask
            // change and the others stay.
            DWORD mask = wParam ? static_cast<DWORD>(wParam) : 0xFFFFFFFF;
            ext = (ext & ~mask) | (static_cast<DWORD>(lParam) & mask);
            // When check boxes are switched on, rows without a state image become unchecked. This
            // writes the state directly, so the parent gets no change notifications for it.
            if (Checks() && !(old & LVS_EX_CHECKBOXES))
                for (LvItem& it : items)
                    if (!(it.state & LVIS_STATEIMAGEMASK)) it.state |= INDEXTOSTATEIMAGEMASK(1);
            Show();
            return old;
        }
        case LVM_GETEXTENDEDLISTVIEWSTYLE:
            return ext;
        case LVM_SETBKCOLOR:
            back = static_cast<COLORREF>(lParam);
            Show();
            return TRUE;
        case LVM_GETBKCOLOR:
            return back;
        case LVM_SETTEXTCOLOR:
            textColor = static_cast<COLORREF>(lParam);
            Show();
            return TRUE;
        case LVM_GETTEXTCOLOR:
            return textColor;
        case LVM_SETTEXTBKCOLOR:
            // No refresh is needed: the tree's palette does not use this colour, which is only
            // offered to the parent during custom drawing.
            textBack = static_cast<COLORREF>(lParam);
            return TRUE;
        case LVM_GETTEXTBKCOLOR:
            return textBack;
        case LVM_GETITEMRECT: {
            auto* r = reinterpret_cast<RECT*>(lParam);
            int i = static_cast<int>(wParam);
            if (!r || !Valid(i)) return FALSE;
            *r = ItemRect(i, 0, r->left);
            return TRUE;
        }
        case LVM_GETSUBITEMRECT: {
            auto* r = reinterpret_cast<RECT*>(lParam);
            int i = static_cast<int>(wParam);
            // On entry top holds the sub-item and left the LVIR_ code; both are replaced by the
            // result.
            if (!r || !Valid(i)) return FALSE;
            *r = ItemRect(i, r->top, r->left);
            return TRUE;
        }
        case LVM_HITTEST:
            return HitTest(reinterpret_cast<LVHITTESTINFO*>(lParam), false);
        case LVM_SUBITEMHITTEST:
            return HitTest(reinterpret_cast<LVHITTESTINFO*>(lParam), true);
        case LVM_FINDITEMW: {
            auto* f = reinterpret_cast<const LVFINDINFOW*>(lParam);
            if (!f) return -1;
            int start = static_cast<int>(wParam);
            int n = Count();
            // The search starts after start, so -1 covers the list from item 0. With 5 items,
            // start 3 and LVFI_WRAP the order is 4, 0, 1, 2, 3; without the flag it ends after 4.
            for (int k = 1; k <= n; ++k) {
                int i = start + k;
                if (i >= n) {
                    if (!(f->flags & LVFI_WRAP)) break;
                    i -= n;
                }
                const LvItem& it = items[static_cast<size_t>(i)];
                // A search by value takes precedence: the text flags are not looked at when
                // LVFI_PARAM is set.
                if (f->flags & LVFI_PARAM) {
                    if (it.param == f->lParam) return i;
                    continue;
                }
                if ((f->flags & (LVFI_STRING | LVFI_PARTIAL | LVFI_SUBSTRING)) && f->psz) {
                    std::wstring want = f->psz;
                    bool partial = (f->flags & (LVFI_PARTIAL | LVFI_SUBSTRING)) != 0;
                    if (partial ? StartsWithNoCase(it.texts[0], want) : EqualsNoCase(it.texts[0], want)) return i;
                }
            }
            return -1;
        }
        case LVM_SORTITEMS:
        case LVM_SORTITEMSEX: {
            auto cmp = reinterpret_cast<PFNLVCOMPARE>(lParam);
            if (!cmp) return FALSE;
            // Indices are sorted instead of the items, so items stays unchanged while the parent's
            // comparison function runs and may ask the list about them.
            std::vector<size_t> order(items.size());
            for (size_t k = 0; k < order.size(); ++k) order[k] = k;
            LPARAM sortParam = static_cast<LPARAM>(wParam);
            bool ex = msg == LVM_SORTITEMSEX;
            std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
                // LVM_SORTITEMSEX hands the comparison the positions from before the sort,
                // LVM_SORTITEMS the items' values. Items that compare as equal keep their order,
                // as the sort is stable.
                LPARAM x = ex ? static_cast<LPARAM>(a) : items[a].param;
                LPARAM y = ex ? static_cast<LPARAM>(b) : items[b].param;
                return cmp(x, y, sortParam) < 0;
            });
            std::vector<LvItem> sorted;
            sorted.reserve(items.size());
            for (size_t k : order) sorted.push_back(items[k]);
            items = std::move(sorted);
            // The mark is an index, and after sorting it would refer to another item.
            mark = -1;
            Show();
            return TRUE;
        }
        case LVM_SETITEMCOUNT:
            // Only reserves memory; the number of items stays as it is.
            items.reserve(static_cast<size_t>(wParam));
            return TRUE;
        case LVM_SETIMAGELIST: {
            // Any value other than LVSIL_NORMAL and LVSIL_SMALL uses the state image slot. The
            // previous handle goes back to the caller, and the list does not destroy the handles
            // it holds.
            HIMAGELIST& slot = wParam == LVSIL_NORMAL ? normalImages : wParam == LVSIL_SMALL ? smallImages : stateImages;
            HIMAGELIST old = slot;
            slot = reinterpret_cast<HIMAGELIST>(lParam);
            return reinterpret_cast<LRESULT>(old);
        }
        case LVM_GETIMAGELIST:
            return reinterpret_cast<LRESULT>(wParam == LVSIL_NORMAL ? normalImages
                                             : wParam == LVSIL_SMALL ? smallImages
                                                                     : stateImages);
        case LVM_GETHEADER:
        case LVM_GETEDITCONTROL:
        case LVM_EDITLABELW:
            return 0;
        case LVM_REDRAWITEMS:
        case LVM_UPDATE:
        case LVM_ARRANGE:
            Show();
            return TRUE;
        case LVM_GETSTRINGWIDTHW:
            return lParam ? TextWidth(font, reinterpret_cast<LPCWSTR>(lParam)) : 0;
        case LVM_SETVIEW: {
            // Indexed by the LV_VIEW_ value: 0 icon, 1 details, 2 small icon, 3 list. LVM_GETVIEW
            // maps the other way.
            static const DWORD kTypes[] = {LVS_ICON, LVS_REPORT, LVS_SMALLICON, LVS_LIST};
            if (wParam > 3) return -1;
            LONG st = GetWindowLongW(hwnd, GWL_STYLE);
            // Only the type bits of the window style are replaced; selection, sorting and header
            // styles survive the switch.
            SetWindowLongW(hwnd, GWL_STYLE, (st & ~static_cast<LONG>(LVS_TYPEMASK)) | static_cast<LONG>(kTypes[wParam]));
            Show();
            return 1;
        }
        case LVM_GETVIEW: {
            DWORD t = Style() & LVS_TYPEMASK;
            return t == LVS_REPORT ? LV_VIEW_DETAILS : t == LVS_SMALLICON ? LV_VIEW_SMALLICON : t == LVS_LIST ? LV_VIEW_LIST : LV_VIEW_ICON;
        }
        case LVM_SETCALLBACKMASK:
            callbackMask = static_cast<UINT>(wParam);
            return TRUE;
        case LVM_GETCALLBACKMASK:
            return callbackMask;
        case LVM_GETITEMPOSITION: {
            auto* p = reinterpret_cast<POINT*>(lParam);
            int i = static_cast<int>(wParam);
            if (!p || !Valid(i)) return FALSE;
            RECT r = ItemRect(i, 0, LVIR_BOUNDS);
            *p = POINT{r.left, r.top};
            return TRUE;
        }
        case WM_KEYDOWN:
            KeyDown(wParam, lParam);
            return 0;
        case WM_CHAR:
            // Characters are swallowed, because the keys were already handled at WM_KEYDOWN.
            return 0;
        case WM_LBUTTONDOWN: {
            if (GetFocus() != hwnd) SetFocus(hwnd);
            LVHITTESTINFO h{};
            h.pt = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            // The item and column are found before anything moves, since UserMove may scroll the
            // list. A click beside the rows keeps the selection but is still reported, with item
            // -1.
            int i = HitTest(&h, true);
            if (i >= 0) UserMove(i, (wParam & MK_SHIFT) != 0);
            if (IsWindow(hwnd) && !destroyed) Activate(NM_CLICK, i, h.iSubItem);
            return 0;
        }
        case WM_LBUTTONDBLCLK: {
            LVHITTESTINFO h{};
            h.pt = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            int i = HitTest(&h, true);
            Activate(NM_DBLCLK, i, h.iSubItem);
            // Unlike the double click itself, the activation is sent only for an actual item.
            if (IsWindow(hwnd) && !destroyed && i >= 0) Activate(LVN_ITEMACTIVATE, i, h.iSubItem);
            return 0;
        }
        case WM_RBUTTONDOWN: {
            LVHITTESTINFO h{};
            h.pt = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            int i = HitTest(&h, true);
            // A right click on a selected item keeps the whole selection, so a context menu can
            // apply to all of it. On an unselected item the selection moves there first.
            if (i >= 0 && !(items[static_cast<size_t>(i)].state & LVIS_SELECTED)) UserMove(i, false);
            if (!IsWindow(hwnd) || destroyed) return 0;
            // An answer other than 0 means the parent dealt with the click, and no WM_CONTEXTMENU
            // follows. Otherwise the message goes out with the position in screen coordinates.
            if (!Activate2(NM_RCLICK, i, h.iSubItem)) {
                POINT s = h.pt;
                ClientToScreen(hwnd, &s);
                SendMessageW(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(s.x, s.y));
            }
            return 0;
        }
        default:
            return CommonProc(msg, wParam, lParam);
        }
    }

    bool Activate2(UINT code, int i, int sub) {
        NMITEMACTIVATE nm{};
        nm.iItem = i;
        nm.iSubItem = sub;
        if (Valid(i)) nm.lParam = items[static_cast<size_t>(i)].param;
        return NotifyParent(hwnd, nm.hdr, code) != 0;
    }

    std::vector<LvColumn> columns;
    std::vector<LvItem> items;
    DWORD ext = 0;
    // The index of the selection mark, or -1 for none. Insertion and deletion adjust it, and
    // sorting clears it.
    int mark = -1;
    int top = 0;
    UINT callbackMask = 0;
    // CLR_DEFAULT leaves the tree's own palette colour in place.
    COLORREF back = CLR_DEFAULT, textColor = CLR_DEFAULT, textBack = CLR_DEFAULT;
    HIMAGELIST normalImages = nullptr, smallImages = nullptr, stateImages = nullptr;
};

void CustomDrawDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // Works on a copy, because the option passed in is const and CustomDrawCell may change colours
    // in it before the default painting.
    QStyleOptionViewItem opt(option);
    if (lv_ && !lv_->destroyed && index.isValid() && !index.parent().isValid() &&
        lv_->CustomDrawCell(painter, opt, index.row(), index.column()))
        return;
    QStyledItemDelegate::paint(painter, opt, index);
}

bool PrePaintFilter::eventFilter(QObject* watched, QEvent* e) {
    // The parent is asked before the event goes on to the viewport, so that the answer is there
    // when the delegate paints the first cell. The event is not held back.
    if (e->type() == QEvent::Paint && lv_ && !lv_->destroyed) lv_->PrePaint();
    return QObject::eventFilter(watched, e);
}

} // namespace

LRESULT CALLBACK ListViewProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return ControlProc<ListView>(hwnd, msg, wParam, lParam);
}

} // namespace vek::ui::detail
