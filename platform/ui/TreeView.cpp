// Tree views: items with texts, images, values and states in a hierarchy,
// expansion with TVN_ITEMEXPANDING/TVN_ITEMEXPANDED, the selection with
// TVN_SELCHANGING (which the parent may refuse) and TVN_SELCHANGED, check
// boxes as state images, sorting and hit tests. The QTreeWidget view's clicks,
// expansions and check-box clicks come back as the same changes.

#include "platform/ui/UiInternal.h"

#include <QHeaderView>
#include <QTreeWidget>

#include <algorithm>
#include <map>
#include <memory>

namespace vek::ui::detail {
namespace {

// Keeps the tree as nodes in a map from handle to TvNode, with roots and each node's kids giving
// the order, and treats the QTreeWidget as a copy that can be rebuilt from them. Messages from the
// program and signals from the user meet in the same methods, such as Expand and Select, which ask
// the parent, change the nodes and update the view. View updates run under a Syncing guard, so
// their signals are not taken for user actions. The parent may delete items or the window while it
// is notified, so nodes are looked up again by handle afterwards.
struct TvNode {
    HTREEITEM handle = nullptr;
    HTREEITEM parent = nullptr; // null for root items
    // In display order. The view's children must stand in the same order, since Insert uses one
    // index for both.
    std::vector<HTREEITEM> kids;
    std::wstring text;
    bool textCallback = false;
    int image = 0;
    int selImage = 0;
    int children = 0; // cChildren: 0, 1 or I_CHILDRENCALLBACK
    LPARAM param = 0;
    // TVIS_ bits, with the state image index in bits 12 to 15. TVIS_SELECTED is not kept here but
    // derived from caret.
    UINT state = 0;
    // Owned by the QTreeWidget; null until the node has a row in a view.
    QTreeWidgetItem* viewItem = nullptr;
};

constexpr int kHandleRole = Qt::UserRole + 7;

class TreeView;
// The label edit boxes open on this thread and their trees.
thread_local std::map<HWND, std::pair<TreeView*, WNDPROC>> t_labelEdits;
// Declared ahead of the class because BeginEdit installs it, while its body needs the whole class.
LRESULT CALLBACK LabelEditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

class TreeView final : public Control {
public:
    using Control::Control;

    bool Checks() const { return (Style() & TVS_CHECKBOXES) != 0; }
    bool NotifiesFocusByNotify() const override { return true; }
    UINT SetFocusCode() const override { return NM_SETFOCUS; }
    UINT KillFocusCode() const override { return NM_KILLFOCUS; }

    // Answers null for a null, unknown or deleted handle, so it doubles as the validity check for
    // handles that come in through messages.
    TvNode* Node(HTREEITEM h) {
        auto it = nodes.find(h);
        return it == nodes.end() ? nullptr : it->second.get();
    }
    // A non-null parent must be a live item, as the result of Node is used unchecked.
    std::vector<HTREEITEM>& Siblings(HTREEITEM parent) {
        if (!parent) return roots;
        return Node(parent)->kids;
    }

    // ---- view ----
    QWidget* MakeView(QWidget* host) override {
        auto* t = new QTreeWidget(host);
        t->setHeaderHidden(true);
        t->setColumnCount(1);
        t->setContextMenuPolicy(Qt::CustomContextMenu);
        t->setRootIsDecorated((Style() & TVS_LINESATROOT) != 0);
        QObject::connect(t, &QTreeWidget::currentItemChanged, t, [this](QTreeWidgetItem* now, QTreeWidgetItem*) {
            if (syncing || !now) return;
            HTREEITEM h = HandleOf(now);
            // When the parent refuses the change, Qt's current item has moved already, so
            // ShowSelection puts it back on caret.
            if (h != caret && !Select(h, TVC_BYMOUSE)) ShowSelection();
        });
        QObject::connect(t, &QTreeWidget::itemExpanded, t, [this](QTreeWidgetItem* it) { ExpandFromView(it, true); });
        QObject::connect(t, &QTreeWidget::itemCollapsed, t, [this](QTreeWidgetItem* it) { ExpandFromView(it, false); });
        QObject::connect(t, &QTreeWidget::itemChanged, t, [this](QTreeWidgetItem* it, int) {
            if (syncing || !Checks()) return;
            TvNode* n = Node(HandleOf(it));
            if (!n) return;
            // State image 2 is a ticked box and 1 an empty one. Qt emits itemChanged for text and
            // font changes too, so the state is written just when the box differs.
            UINT want = it->checkState(0) == Qt::Checked ? 2u : 1u;
            if (((n->state & TVIS_STATEIMAGEMASK) >> 12) != want) {
                n->state = (n->state & ~TVIS_STATEIMAGEMASK) | INDEXTOSTATEIMAGEMASK(want);
            }
        });
        QObject::connect(t, &QTreeWidget::itemClicked, t, [this](QTreeWidgetItem*, int) {
            NMHDR h{};
            NotifyParent(hwnd, h, NM_CLICK);
        });
        QObject::connect(t, &QTreeWidget::itemDoubleClicked, t, [this](QTreeWidgetItem*, int) {
            NMHDR h{};
            NotifyParent(hwnd, h, NM_DBLCLK);
        });
        QObject::connect(t, &QTreeWidget::customContextMenuRequested, t, [this](const QPoint& p) {
            NMHDR h{};
            // A nonzero answer to NM_RCLICK suppresses the menu. The window is tested after the
            // call because the parent may have destroyed it there.
            if (NotifyParent(hwnd, h, NM_RCLICK) || !IsWindow(hwnd) || destroyed) return;
            auto* v = ViewAs<QTreeWidget>();
            QPoint g = v->viewport()->mapToGlobal(p);
            SendMessageW(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(g.x(), g.y()));
        });
        return t;
    }

    static HTREEITEM HandleOf(QTreeWidgetItem* it) {
        return it ? reinterpret_cast<HTREEITEM>(it->data(0, kHandleRole).value<qulonglong>()) : nullptr;
    }

    std::wstring TextOf(TvNode& n) {
        // A callback item is asked for its text each time. The parent may fill the buffer or point
        // pszText at a string of its own, and the read stops at 1024 characters either way.
        if (!n.textCallback) return n.text;
        NMTVDISPINFOW di{};
        std::vector<wchar_t> buf(1024, 0);
        di.item.mask = TVIF_TEXT;
        di.item.hItem = n.handle;
        di.item.pszText = buf.data();
        di.item.cchTextMax = static_cast<int>(buf.size());
        di.item.lParam = n.param;
        NotifyParent(hwnd, di.hdr, TVN_GETDISPINFOW);
        return di.item.pszText ? std::wstring(di.item.pszText, wcsnlen(di.item.pszText, buf.size())) : std::wstring();
    }

    // Writes one node into its row, touching just what differs. setText, setCheckState and
    // setExpanded raise signals, so callers need to hold a Syncing guard.
    void FillViewItem(TvNode& n) {
        QTreeWidgetItem* vi = n.viewItem;
        if (!vi) return;
        QString t = QString::fromStdWString(TextOf(n));
        if (vi->text(0) != t) vi->setText(0, t);
        if (Checks()) {
            Qt::CheckState cs = ((n.state & TVIS_STATEIMAGEMASK) >> 12) == 2 ? Qt::Checked : Qt::Unchecked;
            // checkState reads as unchecked when the role was never set, but Qt draws no box until
            // it is, so an empty role is filled even when the value seems to match.
            if (vi->data(0, Qt::CheckStateRole).isNull() || vi->checkState(0) != cs) vi->setCheckState(0, cs);
        }
        // A nonzero children value shows the button before there are kids, so a parent can fill
        // the item when TVN_ITEMEXPANDING arrives.
        bool hasKids = !n.kids.empty() || n.children != 0;
        vi->setChildIndicatorPolicy(hasKids ? QTreeWidgetItem::ShowIndicator
                                            : QTreeWidgetItem::DontShowIndicatorWhenChildless);
        QFont f = vi->font(0);
        if (f.bold() != ((n.state & TVIS_BOLD) != 0)) {
            f.setBold((n.state & TVIS_BOLD) != 0);
            vi->setFont(0, f);
        }
        bool expanded = (n.state & TVIS_EXPANDED) != 0;
        if (vi->isExpanded() != expanded) vi->setExpanded(expanded);
    }

    void BuildView(QTreeWidget* t, HTREEITEM h, QTreeWidgetItem* parentItem) {
        TvNode* n = Node(h);
        auto* vi = new QTreeWidgetItem();
        vi->setData(0, kHandleRole, QVariant::fromValue(static_cast<qulonglong>(reinterpret_cast<uintptr_t>(h))));
        n->viewItem = vi;
        // The item joins the tree before FillViewItem runs, since setExpanded does nothing on an
        // item that belongs to no tree. The kids are added before the fill too, so the node is
        // opened with them in place.
        if (parentItem)
            parentItem->addChild(vi);
        else
            t->addTopLevelItem(vi);
        for (HTREEITEM k : n->kids) BuildView(t, k, vi);
        FillViewItem(*n);
    }

    void UpdateView() override {
        auto* t = ViewAs<QTreeWidget>();
        if (!t) return;
        // clear deletes the view items, so the pointers in the nodes are dropped right after it,
        // before one can be followed.
        t->clear();
        for (auto& [h, n] : nodes) n->viewItem = nullptr;
        for (HTREEITEM r : roots) BuildView(t, r, nullptr);
        t->setRootIsDecorated((Style() & TVS_LINESATROOT) != 0);
        ShowSelectionLocked(t);
        QPalette p = t->palette();
        if (back != CLR_DEFAULT) p.setColor(QPalette::Base, QColor(GetRValue(back), GetGValue(back), GetBValue(back)));
        if (textColor != CLR_DEFAULT)
            p.setColor(QPalette::Text, QColor(GetRValue(textColor), GetGValue(textColor), GetBValue(textColor)));
        t->setPalette(p);
    }

    // Expects the caller to hold the Syncing guard; ShowSelection is the form that takes it. A
    // null caret clears Qt's current item.
    void ShowSelectionLocked(QTreeWidget* t) {
        TvNode* n = Node(caret);
        t->setCurrentItem(n ? n->viewItem : nullptr);
    }
    void ShowSelection() {
        auto* t = ViewAs<QTreeWidget>();
        if (!t) return;
        Syncing s(*this);
        ShowSelectionLocked(t);
    }
    // Rebuilds the whole view, as a change of order or colour needs. ShowNode refreshes a single
    // row and is enough while the structure stays the same.
    void Show() {
        if (!view) return;
        Syncing s(*this);
        UpdateView();
    }
    void ShowNode(TvNode& n) {
        if (!view) return;
        Syncing s(*this);
        FillViewItem(n);
    }

    // ---- operations ----
    HTREEITEM Insert(const TVINSERTSTRUCTW& in) {
        HTREEITEM parent = (in.hParent == TVI_ROOT || !in.hParent) ? nullptr : in.hParent;
        // An unknown parent fails before a handle is used up or a list is touched.
        if (parent && !Node(parent)) return nullptr;
        auto node = std::make_unique<TvNode>();
        // Handles are numbers from a counter, not addresses, and are not reused, so a stale one
        // finds nothing in nodes instead of a newer item.
        HTREEITEM h = reinterpret_cast<HTREEITEM>(nextHandle++);
        node->handle = h;
        node->parent = parent;
        const TVITEMW& it = in.item;
        if (it.mask & TVIF_TEXT) {
            // LPSTR_TEXTCALLBACKW is a marker and not a readable address, so it is tested before
            // the text is copied.
            if (it.pszText == LPSTR_TEXTCALLBACKW)
                node->textCallback = true;
            else if (it.pszText)
                node->text = it.pszText;
        }
        if (it.mask & TVIF_IMAGE) node->image = it.iImage;
        if (it.mask & TVIF_SELECTEDIMAGE) node->selImage = it.iSelectedImage;
        if (it.mask & TVIF_PARAM) node->param = it.lParam;
        if (it.mask & TVIF_CHILDREN) node->children = it.cChildren;
        // Just the bits named in stateMask are taken. The selected bit is dropped, because caret
        // alone says which item is selected.
        if (it.mask & TVIF_STATE) node->state = it.state & it.stateMask & ~static_cast<UINT>(TVIS_SELECTED);
        // With check boxes, an item that names no state image starts as 1, the empty box.
        if (Checks() && !(node->state & TVIS_STATEIMAGEMASK)) node->state |= INDEXTOSTATEIMAGEMASK(1);
        std::vector<HTREEITEM>& sib = Siblings(parent);
        size_t at = sib.size();
        if (in.hInsertAfter == TVI_FIRST) {
            at = 0;
        } else if (in.hInsertAfter == TVI_SORT) {
            // The new item goes behind existing equal ones: adding b to a, b, c walks past the
            // first two and gives index 2. The siblings are taken to be sorted already, and a
            // callback item counts as empty text.
            std::wstring key = CaseFold(node->text);
            at = 0;
            while (at < sib.size() && CaseFold(Node(sib[at])->text) <= key) ++at;
        } else if (in.hInsertAfter && in.hInsertAfter != TVI_LAST) {
            // An hInsertAfter that is not among the siblings puts the item at the end.
            auto pos = std::find(sib.begin(), sib.end(), in.hInsertAfter);
            at = pos == sib.end() ? sib.size() : static_cast<size_t>(pos - sib.begin()) + 1;
        }
        sib.insert(sib.begin() + static_cast<std::ptrdiff_t>(at), h);
        TvNode* raw = node.get();
        nodes[h] = std::move(node);
        if (auto* t = ViewAs<QTreeWidget>()) {
            Syncing s(*this);
            auto* vi = new QTreeWidgetItem();
            vi->setData(0, kHandleRole, QVariant::fromValue(static_cast<qulonglong>(reinterpret_cast<uintptr_t>(h))));
            raw->viewItem = vi;
            if (parent)
                Node(parent)->viewItem->insertChild(static_cast<int>(at), vi);
            else
                t->insertTopLevelItem(static_cast<int>(at), vi);
            FillViewItem(*raw);
            // The parent's row is filled again because its first child makes the expand button
            // appear.
            if (parent) FillViewItem(*Node(parent));
        }
        return h;
    }

    // Removes an item with everything below it. The parent hears of the item before its
    // descendants, while the node can still be queried.
    void Delete(HTREEITEM h) {
        TvNode* n = Node(h);
        if (!n) return;
        NMTREEVIEWW nm{};
        nm.itemOld.mask = TVIF_HANDLE | TVIF_PARAM;
        nm.itemOld.hItem = h;
        nm.itemOld.lParam = n->param;
        NotifyParent(hwnd, nm.hdr, TVN_DELETEITEMW);
        if (!IsWindow(hwnd) || destroyed || !(n = Node(h))) return;
        // A copy is walked because each Delete takes its handle out of n->kids.
        std::vector<HTREEITEM> kids = n->kids;
        for (HTREEITEM k : kids) Delete(k);
        if (!(n = Node(h))) return;
        auto& sib = Siblings(n->parent);
        sib.erase(std::remove(sib.begin(), sib.end(), h), sib.end());
        if (n->viewItem) {
            // Qt may move its current item when a row is deleted; the guard keeps that from
            // becoming a selection by the user.
            Syncing s(*this);
            delete n->viewItem;
        }
        // Deleting the selected item leaves no selection, and no TVN_SELCHANGED is sent for it.
        if (caret == h) caret = nullptr;
        if (dropHilite == h) dropHilite = nullptr;
        // Comes last, since it frees the node that n points to.
        nodes.erase(h);
    }

    // Fills numbers and state but no text, and leaves the other mask bits to the caller.
    // TVIS_SELECTED is added from caret, so the result depends on whether caret has moved yet.
    void FillItemOut(TvNode& n, TVITEMW& out) {
        out.hItem = n.handle;
        out.mask |= TVIF_HANDLE;
        out.state = n.state | (n.handle == caret ? TVIS_SELECTED : 0);
        out.stateMask = 0xFFFF;
        out.lParam = n.param;
        out.iImage = n.image;
        out.iSelectedImage = n.selImage;
        out.cChildren = n.children;
    }

    // Expands or collapses; false when the parent refuses.
    bool Expand(HTREEITEM h, UINT code, UINT action) {
        TvNode* n = Node(h);
        if (!n) return false;
        bool now = (n->state & TVIS_EXPANDED) != 0;
        bool want = code == TVE_TOGGLE ? !now : code == TVE_EXPAND;
        // The low two bits hold the action and higher ones are flags: TVE_COLLAPSE with
        // TVE_COLLAPSERESET is 0x8001, whose low bits give 1, collapse. TVE_TOGGLE is 3 and
        // matches neither test, so it keeps the reversed state.
        if ((code & 3) == TVE_COLLAPSE) want = false;
        if ((code & 3) == TVE_EXPAND) want = true;
        if (want == now) return true;
        // An expansion by the program is announced the first time, and TVIS_EXPANDEDONCE silences
        // later ones. Collapses and the user's actions are announced each time.
        bool notify = action != TVC_UNKNOWN || !(n->state & TVIS_EXPANDEDONCE) || !want;
        NMTREEVIEWW nm{};
        nm.action = want ? TVE_EXPAND : TVE_COLLAPSE;
        nm.itemNew.mask = TVIF_HANDLE | TVIF_STATE | TVIF_PARAM;
        if (notify) {
            FillItemOut(*n, nm.itemNew);
            if (NotifyParent(hwnd, nm.hdr, TVN_ITEMEXPANDINGW)) return false;
            // Parents commonly add the children during this call, and may also delete the item, so
            // n is fetched anew.
            if (!IsWindow(hwnd) || destroyed || !(n = Node(h))) return false;
        }
        n->state = want ? (n->state | TVIS_EXPANDED | TVIS_EXPANDEDONCE) : (n->state & ~static_cast<UINT>(TVIS_EXPANDED));
        // The children are deleted and TVIS_EXPANDEDONCE is cleared, so the next expansion by the
        // program notifies again and the parent can refill the item.
        if (code & TVE_COLLAPSERESET) {
            std::vector<HTREEITEM> kids = n->kids;
            for (HTREEITEM k : kids) Delete(k);
            if ((n = Node(h))) n->state &= ~static_cast<UINT>(TVIS_EXPANDEDONCE);
        }
        if (n) ShowNode(*n);
        if (notify && n) {
            NMTREEVIEWW done{};
            done.action = nm.action;
            FillItemOut(*n, done.itemNew);
            NotifyParent(hwnd, done.hdr, TVN_ITEMEXPANDEDW);
        }
        return true;
    }

    void ExpandFromView(QTreeWidgetItem* it, bool expand) {
        if (syncing) return;
        HTREEITEM h = HandleOf(it);
        TvNode* n = Node(h);
        if (!n) return;
        // Qt has already opened or closed the row, so after a refusal the node's own state is
        // written back to it. The item may be gone by then, hence the second lookup.
        if (!Expand(h, expand ? TVE_EXPAND : TVE_COLLAPSE, TVC_BYMOUSE) && (n = Node(h))) ShowNode(*n);
    }

    // Moves the selection; false when the parent refuses.
    bool Select(HTREEITEM h, UINT action) {
        // A null h clears the selection; an unknown one fails without a notification.
        if (h && !Node(h)) return false;
        if (h == caret) return true;
        NMTREEVIEWW nm{};
        nm.action = action;
        nm.itemOld.mask = nm.itemNew.mask = TVIF_HANDLE | TVIF_STATE | TVIF_PARAM;
        // Taken while caret still names the old item, so itemOld carries TVIS_SELECTED and itemNew
        // does not.
        if (TvNode* o = Node(caret)) FillItemOut(*o, nm.itemOld);
        if (TvNode* n = Node(h)) FillItemOut(*n, nm.itemNew);
        if (NotifyParent(hwnd, nm.hdr, TVN_SELCHANGINGW)) return false;
        if (!IsWindow(hwnd) || destroyed) return false;
        // The parent may have deleted the new item in TVN_SELCHANGING; the selection is then
        // empty.
        caret = Node(h) ? h : nullptr;
        // the selection is made visible
        for (TvNode* p = Node(caret) ? Node(Node(caret)->parent) : nullptr; p; p = Node(p->parent))
            if (!(p->state & TVIS_EXPANDED)) Expand(p->handle, TVE_EXPAND, TVC_UNKNOWN);
        ShowSelection();
        // itemOld is kept from before the change, while itemNew is filled again and now has
        // TVIS_SELECTED.
        NMTREEVIEWW done = nm;
        if (TvNode* n = Node(caret)) FillItemOut(*n, done.itemNew);
        NotifyParent(hwnd, done.hdr, TVN_SELCHANGEDW);
        return true;
    }

    // Items in display order that are visible (their parents expanded).
    void Visible(const std::vector<HTREEITEM>& list, std::vector<HTREEITEM>& out) {
        // Walks depth first, a node before its kids: with A open over A1 and A2 and a second root
        // B, the result is A, A1, A2, B. The index in this list is the row number that ItemRect
        // and HitTest use when there is no view.
        for (HTREEITEM h : list) {
            out.push_back(h);
            TvNode* n = Node(h);
            if (n && (n->state & TVIS_EXPANDED)) Visible(n->kids, out);
        }
    }

    HTREEITEM NextItem(HTREEITEM h, UINT code) {
        switch (code) {
        case TVGN_ROOT:
            return roots.empty() ? nullptr : roots.front();
        case TVGN_CARET:
            return caret;
        case TVGN_DROPHILITE:
            return dropHilite;
        case TVGN_FIRSTVISIBLE:
            return roots.empty() ? nullptr : roots.front();
        case TVGN_LASTVISIBLE: {
            std::vector<HTREEITEM> v;
            Visible(roots, v);
            return v.empty() ? nullptr : v.back();
        }
        default:
            break;
        }
        // TVI_ROOT and null have no node, so this case has to come before the lookup.
        if (code == TVGN_CHILD && (h == TVI_ROOT || !h)) return roots.empty() ? nullptr : roots.front();
        TvNode* n = Node(h);
        if (!n) return nullptr;
        switch (code) {
        case TVGN_NEXT:
        case TVGN_PREVIOUS: {
            auto& sib = Siblings(n->parent);
            auto pos = std::find(sib.begin(), sib.end(), h);
            if (code == TVGN_NEXT) return (pos + 1 < sib.end()) ? *(pos + 1) : nullptr;
            return pos == sib.begin() ? nullptr : *(pos - 1);
        }
        case TVGN_PARENT:
            return n->parent;
        case TVGN_CHILD:
            return n->kids.empty() ? nullptr : n->kids.front();
        case TVGN_NEXTVISIBLE:
        case TVGN_PREVIOUSVISIBLE: {
            std::vector<HTREEITEM> v;
            Visible(roots, v);
            auto pos = std::find(v.begin(), v.end(), h);
            // An item under a collapsed parent is not in the list, so it has no visible neighbour.
            if (pos == v.end()) return nullptr;
            if (code == TVGN_NEXTVISIBLE) return pos + 1 < v.end() ? *(pos + 1) : nullptr;
            return pos == v.begin() ? nullptr : *(pos - 1);
        }
        default:
            return nullptr;
        }
    }

    int RowHeight() const {
        // An itemHeight of 0 means automatic: the font's cy and 4 pixels, so 13 gives 17.
        if (itemHeight > 0) return itemHeight;
        return FontBaseUnits(font).cy + 4;
    }

    bool ItemRect(HTREEITEM h, bool textOnly, RECT& r) {
        TvNode* n = Node(h);
        if (!n) return false;
        if (auto* t = ViewAs<QTreeWidget>(); t && n->viewItem) {
            QRect q = t->visualItemRect(n->viewItem);
            if (q.isEmpty()) return false;
            // visualItemRect is relative to the viewport, while callers expect the control's own
            // coordinates. QRect::right is the last pixel inside and RECT's right is one past it,
            // hence the + 1 below: pixels 0 to 99 give 100.
            q.translate(t->viewport()->mapTo(t, QPoint(0, 0)));
            if (!textOnly) {
                q.setLeft(0);
                q.setRight(t->width() - 1);
            }
            r = RECT{q.left(), q.top(), q.right() + 1, q.bottom() + 1};
            return true;
        }
        std::vector<HTREEITEM> v;
        Visible(roots, v);
        auto pos = std::find(v.begin(), v.end(), h);
        if (pos == v.end()) return false;
        int row = static_cast<int>(pos - v.begin());
        int depth = 0;
        // Without a view the place follows from row and depth. A child of a root item has depth 1,
        // so with an indent of 19 its text starts at 38; row 3 at a height of 17 spans 51 to 68.
        for (TvNode* p = Node(n->parent); p; p = Node(p->parent)) ++depth;
        RECT c;
        GetClientRect(hwnd, &c);
        r = RECT{textOnly ? (depth + 1) * indent : 0, row * RowHeight(),
                 textOnly ? (depth + 1) * indent + TextWidth(font, n->text) + 4 : c.right, (row + 1) * RowHeight()};
        return true;
    }

    HTREEITEM HitTest(TVHITTESTINFO* h) {
        if (!h) return nullptr;
        h->hItem = nullptr;
        h->flags = TVHT_NOWHERE;
        if (auto* t = ViewAs<QTreeWidget>()) {
            QPoint p = t->viewport()->mapFrom(t, QPoint(h->pt.x, h->pt.y));
            if (QTreeWidgetItem* it = t->itemAt(p)) {
                h->hItem = HandleOf(it);
                QRect r = t->visualItemRect(it);
                h->flags = p.x() < r.left() ? TVHT_ONITEMINDENT : TVHT_ONITEMLABEL;
            }
            return h->hItem;
        }
        std::vector<HTREEITEM> v;
        Visible(roots, v);
        int row = h->pt.y / std::max(1, RowHeight());
        // The sign is tested apart because integer division rounds toward zero: a y of -5 with
        // rows of 17 would give row 0.
        if (h->pt.y >= 0 && row < static_cast<int>(v.size())) {
            h->hItem = v[static_cast<size_t>(row)];
            RECT r;
            ItemRect(h->hItem, true, r);
            h->flags = h->pt.x < r.left ? TVHT_ONITEMINDENT : h->pt.x < r.right ? TVHT_ONITEMLABEL : TVHT_ONITEMRIGHT;
        }
        return h->hItem;
    }

    void Sort(HTREEITEM parent, bool recurse, PFNTVCOMPARE cmp, LPARAM data) {
        std::vector<HTREEITEM>& sib = (parent == TVI_ROOT || !parent) ? roots : Node(parent)->kids;
        // The stable sort keeps items that compare equal in their order. A callback gets the two
        // lParam values, and a negative answer puts the first one ahead. The view is left alone,
        // so callers run Show once after the whole sort.
        std::stable_sort(sib.begin(), sib.end(), [&](HTREEITEM a, HTREEITEM b) {
            if (cmp) return cmp(Node(a)->param, Node(b)->param, data) < 0;
            return CaseFold(Node(a)->text) < CaseFold(Node(b)->text);
        });
        if (recurse)
            for (HTREEITEM k : sib) Sort(k, true, cmp, data);
    }

    void KeyDown(WPARAM vk, LPARAM lParam) {
        NMTVKEYDOWN k{};
        k.wVKey = static_cast<WORD>(vk);
        k.flags = static_cast<UINT>(HIWORD(lParam));
        NotifyParent(hwnd, k.hdr, TVN_KEYDOWN);
        if (!IsWindow(hwnd) || destroyed) return;
        // The list is made after TVN_KEYDOWN, since the parent may change the tree while handling
        // it.
        std::vector<HTREEITEM> v;
        Visible(roots, v);
        if (v.empty()) return;
        auto pos = std::find(v.begin(), v.end(), caret);
        // With nothing selected at is -1, so Down takes the first row and Up does nothing.
        int at = pos == v.end() ? -1 : static_cast<int>(pos - v.begin());
        TvNode* n = Node(caret);
        switch (vk) {
        case VK_UP: if (at > 0) Select(v[static_cast<size_t>(at - 1)], TVC_BYKEYBOARD); break;
        case VK_DOWN: if (at + 1 < static_cast<int>(v.size())) Select(v[static_cast<size_t>(at + 1)], TVC_BYKEYBOARD); break;
        case VK_HOME: Select(v.front(), TVC_BYKEYBOARD); break;
        case VK_END: Select(v.back(), TVC_BYKEYBOARD); break;
        case VK_RIGHT:
            // Right opens a closed item and steps from an open one to its first child. Left does
            // the reverse: it closes an open item and otherwise moves to the parent.
            if (n && (!n->kids.empty() || n->children)) {
                if (!(n->state & TVIS_EXPANDED))
                    Expand(caret, TVE_EXPAND, TVC_BYKEYBOARD);
                else if (!n->kids.empty())
                    Select(n->kids.front(), TVC_BYKEYBOARD);
            }
            break;
        case VK_LEFT:
            if (n && (n->state & TVIS_EXPANDED))
                Expand(caret, TVE_COLLAPSE, TVC_BYKEYBOARD);
            else if (n && n->parent)
                Select(n->parent, TVC_BYKEYBOARD);
            break;
        case VK_ADD: if (n) Expand(caret, TVE_EXPAND, TVC_BYKEYBOARD); break;
        case VK_SUBTRACT: if (n) Expand(caret, TVE_COLLAPSE, TVC_BYKEYBOARD); break;
        case VK_SPACE:
            if (n && Checks()) {
                // Just image 2 counts as ticked, so 2 turns into 1 and another value into 2.
                UINT cs = (n->state & TVIS_STATEIMAGEMASK) >> 12;
                n->state = (n->state & ~TVIS_STATEIMAGEMASK) | INDEXTOSTATEIMAGEMASK(cs == 2 ? 1 : 2);
                ShowNode(*n);
            }
            break;
        default:
            break;
        }
    }

    LRESULT Proc(UINT msg, WPARAM wParam, LPARAM lParam) override {
        switch (msg) {
        case WM_GETDLGCODE:
            return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case TVM_INSERTITEMW: {
            auto* in = reinterpret_cast<const TVINSERTSTRUCTW*>(lParam);
            return in ? reinterpret_cast<LRESULT>(Insert(*in)) : 0;
        }
        case TVM_DELETEITEM: {
            auto h = reinterpret_cast<HTREEITEM>(lParam);
            if (h == TVI_ROOT || !h) {
                std::vector<HTREEITEM> all = roots;
                for (HTREEITEM r : all) Delete(r);
                return TRUE;
            }
            if (!Node(h)) return FALSE;
            Delete(h);
            return TRUE;
        }
        case TVM_EXPAND:
            return Expand(reinterpret_cast<HTREEITEM>(lParam), static_cast<UINT>(wParam), TVC_UNKNOWN) ? TRUE : FALSE;
        case TVM_GETNEXTITEM:
            return reinterpret_cast<LRESULT>(NextItem(reinterpret_cast<HTREEITEM>(lParam), static_cast<UINT>(wParam)));
        case TVM_SELECTITEM: {
            auto h = reinterpret_cast<HTREEITEM>(lParam);
            if (wParam == TVGN_CARET) return Select(h, TVC_UNKNOWN) ? TRUE : FALSE;
            if (wParam == TVGN_DROPHILITE) {
                dropHilite = Node(h) ? h : nullptr;
                return TRUE;
            }
            if (wParam == TVGN_FIRSTVISIBLE) return Node(h) ? TRUE : FALSE;
            return FALSE;
        }
        case TVM_GETITEMW: {
            auto* out = reinterpret_cast<TVITEMW*>(lParam);
            TvNode* n = out ? Node(out->hItem) : nullptr;
            if (!n) return FALSE;
            if (out->mask & TVIF_TEXT) CopyOut(TextOf(*n), out->pszText, out->cchTextMax);
            if (out->mask & TVIF_IMAGE) out->iImage = n->image;
            if (out->mask & TVIF_SELECTEDIMAGE) out->iSelectedImage = n->selImage;
            if (out->mask & TVIF_PARAM) out->lParam = n->param;
            // An item added without a child count still reports 1 once it has kids.
            if (out->mask & TVIF_CHILDREN) out->cChildren = n->children == 0 && !n->kids.empty() ? 1 : n->children;
            if (out->mask & TVIF_STATE) out->state = (n->state | (n->handle == caret ? TVIS_SELECTED : 0)) & out->stateMask;
            return TRUE;
        }
        case TVM_SETITEMW: {
            auto* in = reinterpret_cast<const TVITEMW*>(lParam);
            TvNode* n = in ? Node(in->hItem) : nullptr;
            if (!n) return FALSE;
            if (in->mask & TVIF_TEXT) {
                n->textCallback = in->pszText == LPSTR_TEXTCALLBACKW;
                n->text = (in->pszText && !n->textCallback) ? in->pszText : L"";
            }
            if (in->mask & TVIF_IMAGE) n->image = in->iImage;
            if (in->mask & TVIF_SELECTEDIMAGE) n->selImage = in->iSelectedImage;
            if (in->mask & TVIF_PARAM) n->param = in->lParam;
            if (in->mask & TVIF_CHILDREN) n->children = in->cChildren;
            if (in->mask & TVIF_STATE) {
                // The selected bit stays out of the node. An expansion set this way changes the
                // state directly, without TVN_ITEMEXPANDING or TVN_ITEMEXPANDED.
                UINT mask = in->stateMask & ~static_cast<UINT>(TVIS_SELECTED | TVIS_EXPANDED);
                n->state = (n->state & ~mask) | (in->state & mask);
                if (in->stateMask & TVIS_EXPANDED)
                    n->state = (in->state & TVIS_EXPANDED) ? (n->state | TVIS_EXPANDED) : (n->state & ~static_cast<UINT>(TVIS_EXPANDED));
                if ((in->stateMask & TVIS_SELECTED) && (in->state & TVIS_SELECTED)) caret = n->handle;
            }
            ShowNode(*n);
            return TRUE;
        }
        case TVM_GETITEMSTATE: {
            TvNode* n = Node(reinterpret_cast<HTREEITEM>(wParam));
            if (!n) return 0;
            return (n->state | (n->handle == caret ? TVIS_SELECTED : 0)) & static_cast<UINT>(lParam);
        }
        case TVM_GETCOUNT:
            return static_cast<LRESULT>(nodes.size());
        case TVM_GETVISIBLECOUNT: {
            RECT c;
            GetClientRect(hwnd, &c);
            return (c.bottom - c.top) / std::max(1, RowHeight());
        }
        case TVM_GETITEMRECT: {
            auto* r = reinterpret_cast<RECT*>(lParam);
            if (!r) return FALSE;
            // The caller passes the handle in the first bytes of the RECT that receives the
            // answer, so it is read out before ItemRect writes there.
            HTREEITEM h = *reinterpret_cast<HTREEITEM*>(r);
            return ItemRect(h, wParam != 0, *r) ? TRUE : FALSE;
        }
        case TVM_HITTEST:
            return reinterpret_cast<LRESULT>(HitTest(reinterpret_cast<TVHITTESTINFO*>(lParam)));
        case TVM_ENSUREVISIBLE: {
            auto h = reinterpret_cast<HTREEITEM>(lParam);
            TvNode* n = Node(h);
            if (!n) return FALSE;
            for (TvNode* p = Node(n->parent); p; p = Node(p->parent))
                if (!(p->state & TVIS_EXPANDED)) Expand(p->handle, TVE_EXPAND, TVC_UNKNOWN);
            // Looked up again, as the expansions above may have run the parent's code.
            if (auto* t = ViewAs<QTreeWidget>(); t && (n = Node(h)) && n->viewItem) t->scrollToItem(n->viewItem);
            return TRUE;
        }
        case TVM_SORTCHILDREN: {
            auto h = reinterpret_cast<HTREEITEM>(lParam);
            // Sort uses the node unchecked, so a bad handle is stopped here.
            if (h && h != TVI_ROOT && !Node(h)) return FALSE;
            Sort(h, wParam != 0, nullptr, 0);
            Show();
            return TRUE;
        }
        case TVM_SORTCHILDRENCB: {
            auto* s = reinterpret_cast<const TVSORTCB*>(lParam);
            if (!s || (s->hParent && s->hParent != TVI_ROOT && !Node(s->hParent))) return FALSE;
            Sort(s->hParent, wParam != 0, s->lpfnCompare, s->lParam);
            Show();
            return TRUE;
        }
        case TVM_SETIMAGELIST: {
            // A wParam other than TVSIL_STATE means the normal images. The old list goes back to
            // the caller, and the tree destroys neither.
            HIMAGELIST& slot = wParam == TVSIL_STATE ? stateImages : normalImages;
            HIMAGELIST old = slot;
            slot = reinterpret_cast<HIMAGELIST>(lParam);
            return reinterpret_cast<LRESULT>(old);
        }
        case TVM_GETIMAGELIST:
            return reinterpret_cast<LRESULT>(wParam == TVSIL_STATE ? stateImages : normalImages);
        case TVM_SETINDENT:
            indent = std::max(1, static_cast<int>(wParam));
            return 0;
        case TVM_GETINDENT:
            return indent;
        case TVM_SETITEMHEIGHT: {
            int old = RowHeight();
            // The low word is read as signed, so 0xFFFF counts as -1 and, like 0, brings back the
            // automatic height.
            itemHeight = static_cast<int>(static_cast<short>(wParam)) <= 0 ? 0 : static_cast<int>(wParam);
            return old;
        }
        case TVM_GETITEMHEIGHT:
            return RowHeight();
        case TVM_SETBKCOLOR: {
            COLORREF old = back;
            back = static_cast<COLORREF>(lParam);
            Show();
            return static_cast<LRESULT>(old);
        }
        case TVM_GETBKCOLOR:
            return static_cast<LRESULT>(back);
        case TVM_SETTEXTCOLOR: {
            COLORREF old = textColor;
            textColor = static_cast<COLORREF>(lParam);
            Show();
            return static_cast<LRESULT>(old);
        }
        case TVM_GETTEXTCOLOR:
            return static_cast<LRESULT>(textColor);
        case TVM_SETTOOLTIPS: {
            HWND old = tips;
            tips = reinterpret_cast<HWND>(wParam);
            return reinterpret_cast<LRESULT>(old);
        }
        case TVM_GETTOOLTIPS:
            return reinterpret_cast<LRESULT>(tips);
        case TVM_GETEDITCONTROL:
            return reinterpret_cast<LRESULT>(labelEdit);
        case TVM_EDITLABELW:
            return reinterpret_cast<LRESULT>(BeginEdit(reinterpret_cast<HTREEITEM>(lParam)));
        case TVM_ENDEDITLABELNOW:
            return EndEdit(wParam != 0);
        case WM_KEYDOWN:
            KeyDown(wParam, lParam);
            return 0;
        case WM_CHAR:
            return 0;
        case WM_LBUTTONDOWN: {
            if (GetFocus() != hwnd) SetFocus(hwnd);
            TVHITTESTINFO h{};
            h.pt = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            if (HTREEITEM it = HitTest(&h)) Select(it, TVC_BYMOUSE);
            // Select runs the parent's handlers, which may have destroyed the window.
            if (IsWindow(hwnd) && !destroyed) {
                NMHDR nh{};
                NotifyParent(hwnd, nh, NM_CLICK);
            }
            return 0;
        }
        case WM_LBUTTONDBLCLK: {
            NMHDR nh{};
            // A nonzero answer means the parent has dealt with the double click, and the item is
            // then not toggled.
            if (!NotifyParent(hwnd, nh, NM_DBLCLK) && caret) Expand(caret, TVE_TOGGLE, TVC_BYMOUSE);
            return 0;
        }
        case WM_RBUTTONUP: {
            NMHDR nh{};
            if (!NotifyParent(hwnd, nh, NM_RCLICK) && IsWindow(hwnd)) {
                POINT s{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
                ClientToScreen(hwnd, &s);
                SendMessageW(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(s.x, s.y));
            }
            return 0;
        }
        case WM_DESTROY: {
            if (labelEdit) {
                // The edit box gets its own procedure back before the items go, so losing the
                // focus on the way down no longer calls EndEdit.
                ForgetEdit(labelEdit);
                labelEdit = nullptr;
                editing = nullptr;
            }
            // the items go before the window, each with TVN_DELETEITEM
            std::vector<HTREEITEM> all = roots;
            for (HTREEITEM r : all) Delete(r);
            // Comes after the deletions: once the window counts as destroyed, Delete stops after
            // its notification and would leave the node in place.
            return CommonProc(msg, wParam, lParam);
        }
        default:
            return CommonProc(msg, wParam, lParam);
        }
    }

    // ---- label editing ----
    // The edit box exists when TVN_BEGINLABELEDIT asks (the parent may change
    // its text); a TRUE answer refuses the edit.
    HWND BeginEdit(HTREEITEM h) {
        // An edit that is still open is committed first, as labelEdit and editing have room for
        // one.
        if (labelEdit) EndEdit(false);
        TvNode* n = Node(h);
        if (!n) return nullptr;
        SetFocus(hwnd);
        RECT r{};
        // An item inside a collapsed branch has no rectangle, so the box falls back to the top
        // left corner.
        if (!ItemRect(h, true, r)) {
            r = RECT{0, 0, 100, RowHeight()};
        }
        RECT c;
        GetClientRect(hwnd, &c);
        // The box is at least 20 pixels wider than the label and reaches 120 from its left edge
        // where the client area allows: a label from 38 to 90 in a width of 300 gets a box from 38
        // to 158.
        r.right = std::max<LONG>(r.right + 20, std::min<LONG>(r.left + 120, c.right));
        // Made without WS_VISIBLE, so it stays unseen until the parent has agreed.
        HWND e = CreateWindowExW(0, WC_EDIT, n->text.c_str(), WS_CHILD | WS_BORDER | ES_AUTOHSCROLL, r.left, r.top,
                                 r.right - r.left, r.bottom - r.top, hwnd, nullptr, nullptr, nullptr);
        if (!e) return nullptr;
        if (font) SendMessageW(e, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        auto old = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(e, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&LabelEditProc)));
        // The old procedure is kept for the messages LabelEditProc passes on and for ForgetEdit to
        // put back.
        t_labelEdits[e] = {this, old};
        labelEdit = e;
        editing = h;
        SendMessageW(e, EM_SETSEL, 0, -1);
        std::vector<wchar_t> buf(n->text.begin(), n->text.end());
        buf.push_back(0);
        NMTVDISPINFOW di{};
        di.item.mask = TVIF_HANDLE | TVIF_TEXT | TVIF_PARAM | TVIF_STATE;
        di.item.hItem = h;
        di.item.state = n->state;
        di.item.pszText = buf.data();
        di.item.cchTextMax = static_cast<int>(buf.size());
        di.item.lParam = n->param;
        // The edit may also have been ended while the parent handled the message. labelEdit then
        // no longer equals e, and there is nothing left to undo.
        if (NotifyParent(hwnd, di.hdr, TVN_BEGINLABELEDITW) || labelEdit != e) {
            if (labelEdit == e) {
                // Unhooked before DestroyWindow, so a loss of focus does not commit the refused
                // edit.
                ForgetEdit(e);
                labelEdit = nullptr;
                editing = nullptr;
                DestroyWindow(e);
            }
            return nullptr;
        }
        ShowWindow(e, SW_SHOW);
        SetFocus(e);
        return e;
    }

    // Ends the edit: TVN_ENDLABELEDIT with the new text (none when cancelled);
    // a TRUE answer takes the text as the label.
    BOOL EndEdit(bool cancel) {
        // The flag stops a second run from inside this one, for example when the parent shows a
        // message box in TVN_ENDLABELEDIT and the edit box loses the focus.
        if (!labelEdit || ending) return FALSE;
        ending = true;
        HWND e = labelEdit;
        HTREEITEM h = editing;
        std::wstring text = WindowText(e);
        std::vector<wchar_t> buf(text.begin(), text.end());
        buf.push_back(0);
        NMTVDISPINFOW di{};
        di.item.mask = TVIF_HANDLE | TVIF_PARAM | (cancel ? 0 : TVIF_TEXT);
        di.item.hItem = h;
        di.item.pszText = cancel ? nullptr : buf.data();
        di.item.cchTextMax = cancel ? 0 : static_cast<int>(buf.size());
        if (TvNode* n = Node(h)) di.item.lParam = n->param;
        LRESULT accept = NotifyParent(hwnd, di.hdr, TVN_ENDLABELEDITW);
        // The fields are cleared before DestroyWindow, so messages sent while the box goes find no
        // edit in progress.
        ForgetEdit(e);
        labelEdit = nullptr;
        editing = nullptr;
        if (IsWindow(e)) DestroyWindow(e);
        if (accept && !cancel) {
            if (TvNode* n = Node(h)) {
                // Read from the buffer and not from text, so a change the parent made there
                // counts. The first null ends it, and a callback item has a fixed text from here
                // on.
                n->text = std::wstring(buf.data());
                n->textCallback = false;
                ShowNode(*n);
            }
        }
        ending = false;
        return TRUE;
    }

    // Gives the edit box its own procedure back (it still has to see its WM_NCDESTROY).
    static void ForgetEdit(HWND e) {
        auto it = t_labelEdits.find(e);
        // A second call for the same box does nothing.
        if (it == t_labelEdits.end()) return;
        if (IsWindow(e)) SetWindowLongPtrW(e, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(it->second.second));
        t_labelEdits.erase(it);
    }

    HWND labelEdit = nullptr;
    HTREEITEM editing = nullptr;
    bool ending = false;

    std::map<HTREEITEM, std::unique_ptr<TvNode>> nodes;
    std::vector<HTREEITEM> roots;
    uintptr_t nextHandle = 0x1000;
    HTREEITEM caret = nullptr;
    HTREEITEM dropHilite = nullptr;
    int indent = 19;
    int itemHeight = 0;
    COLORREF back = CLR_DEFAULT, textColor = CLR_DEFAULT;
    HIMAGELIST normalImages = nullptr, stateImages = nullptr;
    HWND tips = nullptr;
};

// The label edit box: Enter ends the edit, Escape cancels it, and so does
// leaving it (as a commit); in a dialog it keeps every key.
LRESULT CALLBACK LabelEditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto it = t_labelEdits.find(hwnd);
    if (it == t_labelEdits.end()) return DefWindowProcW(hwnd, msg, wParam, lParam);
    // Both are copied out of the map, as EndEdit erases the entry.
    TreeView* tree = it->second.first;
    WNDPROC old = it->second.second;
    switch (msg) {
    case WM_GETDLGCODE:
        return DLGC_WANTALLKEYS | CallWindowProcW(old, hwnd, msg, wParam, lParam);
    case WM_KEYDOWN:
        if (wParam == VK_RETURN || wParam == VK_ESCAPE) {
            // EndEdit destroys this window, so the key is not passed on to the old procedure
            // afterwards.
            tree->EndEdit(wParam == VK_ESCAPE);
            return 0;
        }
        break;
    case WM_CHAR:
        // The two keys also arrive as characters; these are dropped so that the edit box does not
        // take them as input.
        if (wParam == L'\r' || wParam == 27) return 0;
        break;
    case WM_KILLFOCUS: {
        LRESULT r = CallWindowProcW(old, hwnd, msg, wParam, lParam);
        // The old procedure runs first, while the window still exists. The edit may have ended
        // during that call, so the map is asked again.
        if (t_labelEdits.count(hwnd)) tree->EndEdit(false);
        return r;
    }
    default:
        break;
    }
    return CallWindowProcW(old, hwnd, msg, wParam, lParam);
}

} // namespace

LRESULT CALLBACK TreeViewProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return ControlProc<TreeView>(hwnd, msg, wParam, lParam);
}

} // namespace vek::ui::detail
