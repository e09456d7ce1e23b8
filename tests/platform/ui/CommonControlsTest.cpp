// List views, tree views and tool tips through their messages and
// notifications, without a display; and a list view's double click under Qt.

#include "tests/platform/ui/UiTestSupport.h"

#include "platform/core/Time.h"
#include "platform/ui/Afx.h"
#include "platform/user/QtBackend.h"

#include <QTest>
#include <QTreeWidget>

using namespace uitest;

namespace {

// A copy of the fields the tests need, since the notification structure belongs to the sender and
// is not kept past the message.
struct ItemChange {
    int item;
    UINT newState, oldState, changed;
};

// A report list with two columns, check boxes and four rows, whose parent logs each
// LVN_ITEMCHANGED and can veto changes through refuseChanging.
class ListViews : public HeadlessFixture {
protected:
    void SetUp() override {
        HeadlessFixture::SetUp();
        host = std::make_unique<Host>();
        // Returning a value answers the message; nullopt leaves it to the host's usual handling.
        host->handler = [this](UINT msg, WPARAM, LPARAM l) -> std::optional<LRESULT> {
            if (msg == WM_NOTIFY && reinterpret_cast<NMHDR*>(l)->code == LVN_ITEMCHANGED) {
                auto* nm = reinterpret_cast<NMLISTVIEW*>(l);
                changes.push_back({nm->iItem, nm->uNewState, nm->uOldState, nm->uChanged});
            }
            // TRUE in answer to LVN_ITEMCHANGING forbids the change before it happens.
            if (msg == WM_NOTIFY && reinterpret_cast<NMHDR*>(l)->code == LVN_ITEMCHANGING && refuseChanging) return TRUE;
            return std::nullopt;
        };
        HWND h = host->Child(WC_LISTVIEW, LVS_REPORT | LVS_SHOWSELALWAYS | WS_BORDER, {10, 10, 310, 210}, 370);
        ASSERT_TRUE(list.Attach(h));
        list.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES);
        list.InsertColumn(0, L"Ext", LVCFMT_LEFT, 100);
        list.InsertColumn(1, L"Description", LVCFMT_LEFT, 180);
        const wchar_t* exts[] = {L"avi", L"mkv", L"mp4", L"smi"};
        for (int i = 0; i < 4; ++i) {
            list.InsertItem(i, exts[i]);
            list.SetItemText(i, 1, (std::wstring(exts[i]) + L" file").c_str());
            // The rows carry 100 to 103, which identifies them after sorting has changed their
            // indexes.
            list.SetItemData(i, static_cast<DWORD_PTR>(100 + i));
        }
        // Filling the list may itself notify, so the log is emptied to let the tests count only
        // their own changes.
        changes.clear();
    }
    void TearDown() override {
        // The wrapper gives up the handle before the host and its child windows are destroyed.
        list.Detach();
        host.reset();
        HeadlessFixture::TearDown();
    }
    std::unique_ptr<Host> host;
    CListCtrl list;
    std::vector<ItemChange> changes;
    bool refuseChanging = false;
};

TEST_F(ListViews, ChecksAndSelectionNotifyWithOldAndNewStates) {
    EXPECT_EQ(list.GetItemCount(), 4);
    EXPECT_EQ(list.GetItemText(2, 1), L"mp4 file");
    EXPECT_FALSE(list.GetCheck(1));
    list.SetCheck(1, TRUE);
    EXPECT_TRUE(list.GetCheck(1));
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].item, 1);
    EXPECT_EQ(changes[0].changed, static_cast<UINT>(LVIF_STATE));
    // The check box is a state image held in the item's state bits: index 1 is unchecked and index
    // 2 is checked, so checking moves 0x1000 to 0x2000.
    EXPECT_EQ(changes[0].newState & LVIS_STATEIMAGEMASK, INDEXTOSTATEIMAGEMASK(2));
    EXPECT_EQ(changes[0].oldState & LVIS_STATEIMAGEMASK, INDEXTOSTATEIMAGEMASK(1));
    changes.clear();
    list.SetCheck(1, TRUE);
    EXPECT_TRUE(changes.empty()) << "no change, no notification";

    // Selection and focus change together and are expected to arrive as a single notification. The
    // focus also decides where the arrow key below starts.
    list.SetItemState(2, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    EXPECT_EQ(list.GetSelectedCount(), 1);
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 2);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_TRUE(changes[0].newState & LVIS_SELECTED);
    EXPECT_FALSE(changes[0].oldState & LVIS_SELECTED);
    refuseChanging = true;
    changes.clear();
    list.SetItemState(3, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_FALSE(list.GetItemState(3, LVIS_SELECTED)) << "LVN_ITEMCHANGING refused it";
    EXPECT_TRUE(changes.empty());
    // The veto must be lifted here, or the key presses below could not move the selection.
    refuseChanging = false;
    // keys move the selection in a single-selection report
    SetFocus(list.m_hWnd);
    changes.clear();
    vek::user::SendKey(VK_DOWN, true);
    vek::user::SendKey(VK_DOWN, false);
    PumpFor(0);
    // Down moves from row 2 to row 3. The list allows multiple selection, but without Shift the
    // new row replaces the old one, so the count stays at one.
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 3);
    EXPECT_EQ(list.GetSelectedCount(), 1);
    // the space bar toggles the focused row's check box
    vek::user::SendKeyText(VK_SPACE, true, L" ");
    vek::user::SendKey(VK_SPACE, false);
    PumpFor(0);
    // Down also moved the focus to row 3, which was unchecked, so one press checks it.
    EXPECT_TRUE(list.GetCheck(3));
}

// Receives the items' data, not their indexes. A positive result puts a after b: for 101 and 103
// it returns 1, so 103 comes first. Comparing instead of subtracting avoids squeezing a wide
// difference into an int.
int CALLBACK ByDataDescending(LPARAM a, LPARAM b, LPARAM) {
    return a < b ? 1 : a > b ? -1 : 0;
}

TEST_F(ListViews, SortFindDeleteAndHitTest) {
    // The order is now smi, mp4, mkv, avi with data 103, 102, 101, 100; the indexes expected below
    // follow from it.
    ASSERT_TRUE(list.SortItems(ByDataDescending, 0));
    EXPECT_EQ(list.GetItemText(0, 0), L"smi");
    EXPECT_EQ(list.GetItemData(0), 103u);
    LVFINDINFOW fi{};
    fi.flags = LVFI_PARAM;
    fi.lParam = 101;
    EXPECT_EQ(list.FindItem(&fi), 2);
    // Assigned, not added, so the search goes by text and the lParam of 101 no longer counts.
    fi.flags = LVFI_STRING;
    fi.psz = L"MP4";
    EXPECT_EQ(list.FindItem(&fi), 1) << "without case";
    // A partial search matches the start of the text, so "a" finds avi in row 3.
    fi.flags = LVFI_PARTIAL | LVFI_STRING;
    fi.psz = L"a";
    EXPECT_EQ(list.FindItem(&fi), 3);
    RECT r;
    ASSERT_TRUE(list.GetItemRect(1, &r, LVIR_BOUNDS));
    UINT flags = 0;
    // The middle of the 280 wide row falls in the second column; it counts as the item because
    // full row selection is on.
    EXPECT_EQ(list.HitTest(CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2), &flags), 1);
    EXPECT_TRUE(flags & LVHT_ONITEM);
    // This point lies near the lower edge, well below the four rows.
    EXPECT_EQ(list.HitTest(CPoint(5, 195), &flags), -1);
    EXPECT_TRUE(list.DeleteItem(0));
    EXPECT_EQ(list.GetItemCount(), 3);
    // Three rows remain, so index 7 does not exist and nothing is removed.
    EXPECT_FALSE(list.DeleteItem(7));
    EXPECT_TRUE(list.EnsureVisible(2, FALSE));
    EXPECT_TRUE(list.DeleteAllItems());
    EXPECT_EQ(list.GetItemCount(), 0);
}

// An empty tree whose parent logs selections and finished expansions and, through refuseExpand,
// can stop an expansion before it starts.
class TreeViews : public HeadlessFixture {
protected:
    void SetUp() override {
        HeadlessFixture::SetUp();
        host = std::make_unique<Host>();
        host->handler = [this](UINT msg, WPARAM, LPARAM l) -> std::optional<LRESULT> {
            if (msg == WM_NOTIFY) {
                // Every notification begins with an NMHDR, so the code can be read first; the item
                // fields are used only once the code has confirmed this layout.
                auto* nm = reinterpret_cast<NMTREEVIEWW*>(l);
                if (nm->hdr.code == TVN_SELCHANGEDW) selected.push_back(nm->itemNew.hItem);
                if (nm->hdr.code == TVN_ITEMEXPANDINGW && refuseExpand) return TRUE;
                if (nm->hdr.code == TVN_ITEMEXPANDEDW) expanded.push_back(nm->itemNew.hItem);
            }
            return std::nullopt;
        };
        ASSERT_TRUE(tree.Attach(host->Child(WC_TREEVIEW, TVS_HASBUTTONS | TVS_LINESATROOT | TVS_SHOWSELALWAYS,
                                            {10, 10, 210, 210}, 400)));
    }
    void TearDown() override {
        tree.Detach();
        host.reset();
        HeadlessFixture::TearDown();
    }
    std::unique_ptr<Host> host;
    CTreeCtrl tree;
    std::vector<HTREEITEM> selected, expanded;
    bool refuseExpand = false;
};

TEST_F(TreeViews, ItemsNavigateExpandAndSelect) {
    HTREEITEM media = tree.InsertItem(L"Media");
    HTREEITEM films = tree.InsertItem(L"Films", media);
    HTREEITEM music = tree.InsertItem(L"Music", media);
    HTREEITEM a = tree.InsertItem(L"b.avi", films);
    // TVI_SORT places the item by its text, ahead of b.avi although it is added later.
    tree.InsertItem(L"a.avi", films, TVI_SORT);
    EXPECT_EQ(tree.GetCount(), 5u);
    EXPECT_EQ(tree.GetRootItem(), media);
    EXPECT_EQ(tree.GetChildItem(media), films);
    EXPECT_EQ(tree.GetNextSiblingItem(films), music);
    EXPECT_EQ(tree.GetParentItem(a), films);
    EXPECT_EQ(tree.GetItemText(tree.GetChildItem(films)), L"a.avi") << "sorted insert";
    EXPECT_TRUE(tree.ItemHasChildren(films));
    EXPECT_FALSE(tree.ItemHasChildren(music));
    // collapsed: a child is not visible
    EXPECT_EQ(tree.GetNextVisibleItem(media), nullptr);
    refuseExpand = true;
    EXPECT_FALSE(tree.Expand(media, TVE_EXPAND));
    EXPECT_FALSE(tree.GetItemState(media, TVIS_EXPANDED) & TVIS_EXPANDED);
    refuseExpand = false;
    EXPECT_TRUE(tree.Expand(media, TVE_EXPAND));
    // A single entry shows that the refused attempt above sent no TVN_ITEMEXPANDED.
    EXPECT_EQ(expanded, std::vector<HTREEITEM>{media});
    EXPECT_EQ(tree.GetNextVisibleItem(media), films);
    EXPECT_TRUE(tree.SelectItem(music));
    EXPECT_EQ(tree.GetSelectedItem(), music);
    EXPECT_EQ(selected, std::vector<HTREEITEM>{music});
    // keys: Up to the previous visible item
    SetFocus(tree.m_hWnd);
    vek::user::SendKey(VK_UP, true);
    vek::user::SendKey(VK_UP, false);
    PumpFor(0);
    // Films is still collapsed, so the visible order is Media, Films, Music and Up from Music
    // reaches Films, not one of its files.
    EXPECT_EQ(tree.GetSelectedItem(), films);
    tree.SetItemData(music, 9);
    EXPECT_EQ(tree.GetItemData(music), 9u);
    EXPECT_TRUE(tree.DeleteItem(films));
    // Films goes together with its two files: 5 - 3 = 2.
    EXPECT_EQ(tree.GetCount(), 2u) << "with its children";
    EXPECT_TRUE(tree.DeleteAllItems());
    EXPECT_EQ(tree.GetCount(), 0u);
}

// Runs the tip on a manual clock, so its delays pass only when a test calls Advance. The parent
// supplies text on request and counts requests, shows and pops.
class ToolTips : public HeadlessFixture {
protected:
    void SetUp() override {
        HeadlessFixture::SetUp();
        // Switched before any window exists, so no timer starts on the real clock.
        vek::user::UseManualClock(true, 1000);
        host = std::make_unique<Host>();
        host->handler = [this](UINT msg, WPARAM, LPARAM l) -> std::optional<LRESULT> {
            if (msg != WM_NOTIFY) return std::nullopt;
            auto* n = reinterpret_cast<NMHDR*>(l);
            if (n->code == TTN_GETDISPINFOW) {
                auto* di = reinterpret_cast<NMTTDISPINFOW*>(l);
                // The text is a literal, so the pointer stays valid after the handler returns.
                di->lpszText = const_cast<LPWSTR>(L"Volume 50%");
                ++asked;
            }
            if (n->code == TTN_SHOW) ++shows;
            if (n->code == TTN_POP) ++pops;
            return std::nullopt;
        };
    }
    void TearDown() override {
        host.reset();
        vek::user::UseManualClock(false);
        HeadlessFixture::TearDown();
    }
    // Hands the tip a mouse message as if the host had received it, since a tip learns of the
    // mouse over its tools through TTM_RELAYEVENT. The point is in the host's client coordinates.
    // The send is synchronous, so a local MSG is enough.
    void Relay(HWND tip, UINT msg, POINT client) {
        MSG m{host->hwnd, msg, 0, MAKELPARAM(client.x, client.y), GetTickCount(), {}};
        SendMessageW(tip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&m));
    }
    // Moving the clock alone delivers nothing; the pump afterwards lets the timers that have come
    // due run.
    void Advance(DWORD ms) {
        vek::user::AdvanceClock(ms);
        PumpFor(0);
    }
    std::unique_ptr<Host> host;
    int asked = 0, shows = 0, pops = 0;
};

TEST_F(ToolTips, ATipShowsAfterTheDelayWithItsTextAndPops) {
    HWND tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASS, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0, 0, host->hwnd,
                               nullptr, nullptr, nullptr);
    ASSERT_NE(tip, nullptr);
    TTTOOLINFOW ti{};
    ti.cbSize = sizeof ti;
    // Without TTF_IDISHWND the uId is a plain number, and the tool is the rectangle given in the
    // client area of hwnd.
    ti.uFlags = 0;
    ti.hwnd = host->hwnd;
    ti.uId = 1;
    ti.rect = RECT{0, 0, 100, 50};
    ti.lpszText = const_cast<LPWSTR>(L"Play");
    ASSERT_TRUE(SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)));
    ti.uId = 2;
    ti.rect = RECT{100, 0, 200, 50};
    // This marker stands for no fixed text: the tip asks the parent with TTN_GETDISPINFOW when it
    // needs some.
    ti.lpszText = LPSTR_TEXTCALLBACKW;
    ASSERT_TRUE(SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)));
    EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 2);
    SendMessageW(tip, TTM_SETDELAYTIME, TTDT_INITIAL, 400);
    SendMessageW(tip, TTM_SETDELAYTIME, TTDT_AUTOPOP, 3000);

    Relay(tip, WM_MOUSEMOVE, {20, 20});
    Advance(300);
    EXPECT_FALSE(IsWindowVisible(tip)) << "not before the initial delay";
    // 300 + 200 = 500 ms have now passed, beyond the initial 400.
    Advance(200);
    EXPECT_TRUE(IsWindowVisible(tip));
    EXPECT_EQ(shows, 1);
    EXPECT_EQ(TextOf(tip), L"Play");
    // over the other tool: its text is asked for
    Relay(tip, WM_MOUSEMOVE, {150, 20});
    Advance(500);
    // A lower bound, because the tip may ask for the text more than once.
    EXPECT_GE(asked, 1);
    EXPECT_EQ(TextOf(tip), L"Volume 50%");
    // Longer than the 3000 ms set for the automatic pop.
    Advance(3100);
    EXPECT_FALSE(IsWindowVisible(tip)) << "the automatic pop";
    EXPECT_GE(pops, 1);
    // a click hides it and outside every tool nothing shows
    Relay(tip, WM_MOUSEMOVE, {300, 300});
    // The tools cover x from 0 to 200 and y from 0 to 50, so (300, 300) is over neither, however
    // long the wait.
    Advance(1000);
    EXPECT_FALSE(IsWindowVisible(tip));
    DestroyWindow(tip);
}

// ---- under Qt: a double click on the list view's row ----
class QtListView : public QtFixture {};

TEST_F(QtListView, DoubleClickOnARowNotifiesTheParent) {
    Host host;
    std::vector<std::pair<UINT, int>> notes;
    host.handler = [&](UINT msg, WPARAM, LPARAM l) -> std::optional<LRESULT> {
        if (msg == WM_NOTIFY) {
            // NMITEMACTIVATE and NMLISTVIEW both start with the header and iItem, so one cast
            // reads the row for all three codes.
            auto* n = reinterpret_cast<NMITEMACTIVATE*>(l);
            if (n->hdr.code == NM_DBLCLK || n->hdr.code == NM_CLICK || n->hdr.code == LVN_ITEMCHANGED)
                notes.emplace_back(n->hdr.code, n->iItem);
        }
        return std::nullopt;
    };
    HWND lv = host.Child(WC_LISTVIEW, LVS_REPORT | LVS_SINGLESEL, {10, 10, 310, 210}, 370);
    CListCtrl list;
    list.Attach(lv);
    list.InsertColumn(0, L"Server", LVCFMT_LEFT, 200);
    list.InsertItem(0, L"one");
    list.InsertItem(1, L"two");
    auto* view = vek::user::WidgetForWindow(lv)->findChild<QTreeWidget*>();
    ASSERT_NE(view, nullptr);
    // The rectangle is in viewport coordinates, which is why the clicks go to the viewport and not
    // to the view itself.
    QRect r = view->visualItemRect(view->topLevelItem(1));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
    // Stops as soon as the double click has been noted and gives up after 2000 ms; the checks
    // below then decide.
    PumpUntil([&] {
        for (auto& n : notes)
            if (n.first == static_cast<UINT>(NM_DBLCLK)) return true;
        return false;
    }, 2000);
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 1);
    bool dbl = false, changed = false;
    for (auto& [code, item] : notes) {
        // Other notifications may be logged too, so it is enough that one of each kind names row
        // 1.
        if (code == static_cast<UINT>(NM_DBLCLK)) dbl = dbl || item == 1;
        if (code == static_cast<UINT>(LVN_ITEMCHANGED)) changed = changed || item == 1;
    }
    EXPECT_TRUE(dbl);
    EXPECT_TRUE(changed);
    list.Detach();
}

} // namespace

namespace {

// Label editing as the bookmark editor does it: the parent shows only part of
// the label in the edit box and builds the new label itself.
class TreeLabels : public HeadlessFixture {
protected:
    void SetUp() override {
        HeadlessFixture::SetUp();
        host = std::make_unique<Host>();
        // Uses the item data to tell the two rows apart: 1 is refused, 2 may be edited. The texts
        // at the start and end of each accepted edit are logged.
        host->handler = [this](UINT msg, WPARAM, LPARAM l) -> std::optional<LRESULT> {
            if (msg != WM_NOTIFY) return std::nullopt;
            auto* di = reinterpret_cast<NMTVDISPINFOW*>(l);
            if (di->hdr.code == TVN_BEGINLABELEDITW) {
                if (di->item.lParam == 1) return TRUE; // a media item: refused
                // The notification does not carry the edit box, so the tree is asked for it; it
                // already exists at this point and can be filled before the user sees it.
                HWND e = reinterpret_cast<HWND>(SendMessageW(tree.m_hWnd, TVM_GETEDITCONTROL, 0, 0));
                began.push_back(di->item.pszText ? di->item.pszText : L"?");
                if (e) SetWindowTextW(e, L"comment");
                // For TVN_BEGINLABELEDITW the sense is reversed from consent: FALSE lets the edit
                // go on and TRUE cancels it.
                return FALSE;
            }
            if (di->hdr.code == TVN_ENDLABELEDITW) {
                // A null text means the edit was cancelled. The check is also needed because a
                // std::wstring cannot be built from a null pointer.
                ended.push_back(di->item.pszText ? di->item.pszText : L"<cancelled>");
                // TRUE makes the tree take the new text. On a cancelled edit there is no text to
                // take, so the label stays.
                return TRUE;
            }
            return std::nullopt;
        };
        ASSERT_TRUE(tree.Attach(host->Child(WC_TREEVIEW, TVS_EDITLABELS | TVS_HASBUTTONS, {10, 10, 210, 210}, 653)));
        media = tree.InsertItem(TVIF_TEXT | TVIF_PARAM, L"film.mkv", 0, 0, 0, 0, 1, TVI_ROOT, TVI_LAST);
        mark = tree.InsertItem(TVIF_TEXT | TVIF_PARAM, L"[00:01] comment", 0, 0, 0, 0, 2, media, TVI_LAST);
        // The host is brought to the front so that the simulated keys reach its focused child.
        SetForegroundWindow(host->hwnd);
    }
    void TearDown() override {
        tree.Detach();
        host.reset();
        HeadlessFixture::TearDown();
    }
    void Key(UINT vk) {
        vek::user::SendKey(vk, true);
        vek::user::SendKey(vk, false);
        PumpFor(0);
    }
    std::unique_ptr<Host> host;
    CTreeCtrl tree;
    HTREEITEM media = nullptr, mark = nullptr;
    std::vector<std::wstring> began, ended;
};

TEST_F(TreeLabels, EnterCommitsEscapeCancelsAndTheParentMayRefuse) {
    EXPECT_EQ(tree.EditLabel(media), nullptr) << "refused by the parent";
    EXPECT_EQ(SendMessageW(tree.m_hWnd, TVM_GETEDITCONTROL, 0, 0), 0);

    CEdit* edit = tree.EditLabel(mark);
    ASSERT_NE(edit, nullptr);
    // One entry only: the handler refused the media item before logging it.
    ASSERT_EQ(began, std::vector<std::wstring>{L"[00:01] comment"});
    EXPECT_EQ(TextOf(edit->m_hWnd), L"comment") << "the parent chose what the box shows";
    EXPECT_EQ(GetFocus(), edit->m_hWnd);
    // Kept apart from the wrapper, because the handle is still needed after the edit has ended.
    HWND box = edit->m_hWnd;
    SetWindowTextW(box, L"better");
    Key(VK_RETURN);
    EXPECT_FALSE(IsWindow(box)) << "the box goes when the edit ends";
    ASSERT_EQ(ended, std::vector<std::wstring>{L"better"});
    EXPECT_EQ(tree.GetItemText(mark), L"better") << "a TRUE answer takes the text";

    edit = tree.EditLabel(mark);
    ASSERT_NE(edit, nullptr);
    SetWindowTextW(edit->m_hWnd, L"dropped");
    Key(VK_ESCAPE);
    // Asserted before the second entry is read, since indexing past the end would be undefined.
    ASSERT_EQ(ended.size(), 2u);
    EXPECT_EQ(ended[1], L"<cancelled>");
    EXPECT_EQ(tree.GetItemText(mark), L"better");

    // leaving the box ends the edit as Enter does
    edit = tree.EditLabel(mark);
    ASSERT_NE(edit, nullptr);
    SetWindowTextW(edit->m_hWnd, L"by focus");
    SetFocus(tree.m_hWnd);
    // No pump is needed here: the loss of focus ends the edit within SetFocus itself.
    ASSERT_EQ(ended.size(), 3u);
    EXPECT_EQ(tree.GetItemText(mark), L"by focus");
    EXPECT_FALSE(tree.EndEditLabelNow(FALSE)) << "nothing left to end";
}

} // namespace
