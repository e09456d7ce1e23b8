// Class-library dialogs under the Qt back end (offscreen): data exchange with
// every standard control, message maps fed by real user input, validation.

#include "tests/platform/ui/UiTestSupport.h"

#include "platform/ui/Afx.h"
#include "platform/user/QtBackend.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QRadioButton>
#include <QSlider>
#include <QTabBar>
#include <QTest>
#include <QTreeWidget>

#include <functional>

using namespace uitest;

namespace {

// ---- steps run inside a modal loop ----
// Each step runs on a timer tick of its own, so the input a step makes has
// reached its windows before the next step looks.
struct StepList {
    std::vector<std::function<void()>> steps;
    // Advanced before the step is called, so a tick that arrives while a step is still inside a
    // nested loop, such as a message box, takes the following step and does not repeat the current
    // one.
    size_t next = 0;
    UINT_PTR timer = 0;
};
// A timer callback gets no pointer of the caller's own, so the list is reached through this
// global. One Steps object can be active at a time: a second would take the pointer over, and its
// destructor would clear it.
StepList* g_steps = nullptr;

// Called when the modal loop dispatches the timer message, and runs at most one step. After the
// last step the timer is stopped, although the dialog may still be open.
void CALLBACK StepTick(HWND, UINT, UINT_PTR, DWORD) {
    if (!g_steps) return;
    if (g_steps->next < g_steps->steps.size()) {
        auto& step = g_steps->steps[g_steps->next++];
        step();
    }
    // The pointer is read again because the step has run other code in between. With 3 steps, next
    // becomes 3 during the third tick and the timer is killed in that same tick.
    if (g_steps && g_steps->next >= g_steps->steps.size() && g_steps->timer) {
        KillTimer(nullptr, g_steps->timer);
        g_steps->timer = 0;
    }
}

class Steps {
public:
    // Must be built before DoModal, which does not return until the dialog closes. The timer
    // belongs to no window, so the system picks the id, and that returned id is the one KillTimer
    // needs.
    explicit Steps(std::vector<std::function<void()>> s) {
        list_.steps = std::move(s);
        g_steps = &list_;
        list_.timer = SetTimer(nullptr, 0, 5, StepTick);
    }
    // Needed when the dialog closes before the last step: the timer still running is stopped and
    // the global cleared before list_ goes away, so a late tick finds null.
    ~Steps() {
        if (list_.timer) KillTimer(nullptr, list_.timer);
        g_steps = nullptr;
    }
    // Counts steps started, not steps passed: a failed ASSERT inside a step returns from that
    // lambda alone, and next has already moved on.
    bool AllRan() const { return list_.next == list_.steps.size(); }

private:
    StepList list_;
};

void Key(UINT vk) {
    vek::user::SendKey(vk, true);
    vek::user::SendKey(vk, false);
}

void Type(const std::wstring& text) {
    for (wchar_t c : text) {
        // Virtual-key codes of letters are those of the capitals: 'b' is 0x62, which as a key code
        // means numpad 2, so it becomes 'B', 0x42. Other characters are passed as they are, which
        // fits capitals, digits and the space.
        UINT vk = (c >= L'a' && c <= L'z') ? static_cast<UINT>(c - L'a' + 'A') : static_cast<UINT>(c);
        vek::user::SendKeyText(vk, true, std::wstring(1, c));
        vek::user::SendKeyText(vk, false, L"");
    }
}

// The control's window is backed by a host widget, and the Qt widget the user sees is looked for
// among its descendants. Null comes back when the window has no host or no descendant has type T.
template <class T> T* ViewOf(HWND control) {
    QWidget* host = vek::user::WidgetForWindow(control);
    return host ? host->findChild<T*>() : nullptr;
}

void Click(HWND control, QPoint at = QPoint(-1, -1)) {
    QWidget* host = vek::user::WidgetForWindow(control);
    ASSERT_NE(host, nullptr);
    QTest::mouseClick(host, Qt::LeftButton, Qt::NoModifier, at.x() < 0 ? host->rect().center() : at);
}

// ---- the dialog ----
enum : int {
    IDC_NAME = 1001,
    IDC_COUNT,
    IDC_SPIN,
    IDC_RATIO,
    IDC_LOUD,
    // The three radio ids must stay consecutive: ON_COMMAND_RANGE covers IDC_R1 to IDC_R3 with one
    // entry.
    IDC_R1,
    IDC_R2,
    IDC_R3,
    IDC_CBLIST,
    IDC_CBEDIT,
    IDC_LIST,
    IDC_SORTED,
    IDC_SLIDER,
    IDC_PROGRESS,
    IDC_LISTVIEW,
    IDC_TREE,
    IDC_TAB,
    IDC_HOTKEY,
    IDC_LABEL,
};

DialogTemplate AllControlsTemplate() {
    const DWORD child = WS_CHILD | WS_VISIBLE;
    DialogTemplate t;
    t.cx = 330;
    t.cy = 230;
    t.caption = L"All controls";
    // The order matters: UDS_AUTOBUDDY ties the spin button to the item just before it, IDC_COUNT,
    // and the tab order follows the list. WS_GROUP on IDC_R1 opens the radio group and WS_GROUP on
    // IDC_CBLIST ends it, so the group holds exactly three buttons.
    t.items = {
        {WC_STATIC, L"&Name:", IDC_LABEL, child, 0, 5, 7, 30, 8},
        {WC_EDIT, L"", IDC_NAME, child | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 0, 40, 5, 80, 14},
        {WC_EDIT, L"", IDC_COUNT, child | WS_TABSTOP | WS_BORDER | ES_NUMBER, 0, 40, 22, 40, 14},
        {UPDOWN_CLASS, L"", IDC_SPIN, child | UDS_SETBUDDYINT | UDS_AUTOBUDDY | UDS_ALIGNRIGHT | UDS_ARROWKEYS, 0, 0, 0, 10, 14},
        {WC_EDIT, L"", IDC_RATIO, child | WS_TABSTOP | WS_BORDER, 0, 40, 39, 40, 14},
        {WC_BUTTON, L"&Loud", IDC_LOUD, child | WS_TABSTOP | BS_AUTOCHECKBOX, 0, 5, 56, 60, 10},
        {WC_BUTTON, L"One", IDC_R1, child | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 0, 5, 70, 50, 10},
        {WC_BUTTON, L"Two", IDC_R2, child | BS_AUTORADIOBUTTON, 0, 5, 82, 50, 10},
        {WC_BUTTON, L"Three", IDC_R3, child | BS_AUTORADIOBUTTON, 0, 5, 94, 50, 10},
        {WC_COMBOBOX, L"", IDC_CBLIST, child | WS_TABSTOP | WS_GROUP | CBS_DROPDOWNLIST | WS_VSCROLL, 0, 130, 5, 80, 80},
        {WC_COMBOBOX, L"", IDC_CBEDIT, child | WS_TABSTOP | CBS_DROPDOWN | CBS_AUTOHSCROLL, 0, 130, 22, 80, 80},
        {WC_LISTBOX, L"", IDC_LIST, child | WS_TABSTOP | WS_BORDER | LBS_NOTIFY | WS_VSCROLL, 0, 130, 40, 80, 50},
        {WC_LISTBOX, L"", IDC_SORTED, child | WS_TABSTOP | WS_BORDER | LBS_NOTIFY | LBS_SORT | WS_VSCROLL, 0, 220, 40, 80, 50},
        {TRACKBAR_CLASS, L"", IDC_SLIDER, child | WS_TABSTOP | TBS_HORZ, 0, 5, 110, 120, 15},
        {PROGRESS_CLASS, L"", IDC_PROGRESS, child, 0, 5, 130, 120, 10},
        {WC_LISTVIEW, L"", IDC_LISTVIEW, child | WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_SHOWSELALWAYS, 0, 130, 95, 170, 50},
        {WC_TREEVIEW, L"", IDC_TREE, child | WS_TABSTOP | WS_BORDER | TVS_HASBUTTONS | TVS_HASLINES, 0, 130, 150, 90, 50},
        {WC_TABCONTROL, L"", IDC_TAB, child | WS_TABSTOP, 0, 5, 145, 120, 30},
        {HOTKEY_CLASS, L"", IDC_HOTKEY, child | WS_TABSTOP | WS_BORDER, 0, 5, 180, 80, 14},
        {WC_BUTTON, L"OK", IDOK, child | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 220, 210, 50, 14},
        {WC_BUTTON, L"Cancel", IDCANCEL, child | WS_TABSTOP, 0, 275, 210, 50, 14},
    };
    return t;
}

class AllControlsDlg : public CDialog {
public:
    AllControlsDlg() {
        DialogTemplate t = AllControlsTemplate();
        InitModalIndirect(&t);
    }

    std::wstring m_name = L"Alice";
    int m_count = 7;
    double m_ratio = 1.5;
    int m_loud = BST_CHECKED;
    int m_radio = 1;
    int m_cbIndex = 2;
    std::wstring m_cbText = L"green";
    int m_lbIndex = 1;
    // Selected by text, since the list sorts itself: "pear" is added first yet lands at index 1.
    std::wstring m_lbText = L"pear";
    int m_slider = 30;
    // These wrappers have no window until DDX_Control attaches them during the first exchange;
    // calls on them before that have no control to reach.
    CSpinButtonCtrl m_spin;
    CProgressCtrl m_progress;
    CListCtrl m_list;
    CTreeCtrl m_tree;
    CTabCtrl m_tab;
    CHotKeyCtrl m_hotkey;
    CComboBox m_combo;

    // what the message map saw
    int nameChanges = 0;
    int loudClicks = 0;
    int comboChanges = 0;
    int listChanges = 0;
    int sliderMoves = 0;
    int spinDeltas = 0;
    int radioClicks = 0;
    bool initDone = false;

protected:
    // The lists are filled before the base call, because that call runs the exchange, and index 2
    // cannot be selected in a combo box that is still empty. Messages go by control id here since
    // the wrappers are not attached yet.
    BOOL OnInitDialog() override {
        for (const wchar_t* s : {L"zero", L"one", L"two", L"three"}) SendDlgItemMessage(IDC_CBLIST, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
        for (const wchar_t* s : {L"red", L"green", L"blue"}) SendDlgItemMessage(IDC_CBEDIT, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
        for (const wchar_t* s : {L"first", L"second", L"third"}) SendDlgItemMessage(IDC_LIST, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
        for (const wchar_t* s : {L"pear", L"apple", L"quince"}) SendDlgItemMessage(IDC_SORTED, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
        SendDlgItemMessage(IDC_SLIDER, TBM_SETRANGE, FALSE, MAKELPARAM(0, 50));
        SendDlgItemMessage(IDC_SPIN, UDM_SETRANGE32, 0, 100);
        CDialog::OnInitDialog(); // the exchange into the controls
        // Possible only after the base call, whose exchange attached m_progress and the other
        // wrappers.
        m_progress.SetRange32(0, 200);
        m_progress.SetPos(80);
        m_list.InsertColumn(0, L"File", LVCFMT_LEFT, 80);
        m_list.InsertColumn(1, L"Size", LVCFMT_RIGHT, 60);
        for (int i = 0; i < 3; ++i) {
            std::wstring n = L"file" + std::to_wstring(i);
            m_list.InsertItem(i, n.c_str());
            // Column 1 is a subitem, so the row must exist first. Row 2 gets 2 * 100, the "200"
            // the test reads back.
            m_list.SetItemText(i, 1, std::to_wstring(i * 100).c_str());
        }
        HTREEITEM root = m_tree.InsertItem(L"root");
        m_tree.InsertItem(L"leaf", root);
        m_tree.Expand(root, TVE_EXPAND);
        m_tab.InsertItem(0, L"A");
        m_tab.InsertItem(1, L"B");
        m_hotkey.SetHotKey('K', HOTKEYF_CONTROL);
        initDone = true;
        return TRUE;
    }

    // One function serves both directions: pDX says whether members go to the controls or come
    // back. Values are handled in this order, and a failure ends the exchange at that point, so
    // the members below the failing line keep their old values.
    void DoDataExchange(CDataExchange* pDX) override {
        DDX_Control(pDX, IDC_SPIN, m_spin);
        DDX_Control(pDX, IDC_PROGRESS, m_progress);
        DDX_Control(pDX, IDC_LISTVIEW, m_list);
        DDX_Control(pDX, IDC_TREE, m_tree);
        DDX_Control(pDX, IDC_TAB, m_tab);
        DDX_Control(pDX, IDC_HOTKEY, m_hotkey);
        DDX_Control(pDX, IDC_CBLIST, m_combo);
        DDX_Text(pDX, IDC_NAME, m_name);
        // A DDV check must directly follow the DDX of the same control, since a failure puts the
        // focus on the control exchanged last.
        DDV_MaxChars(pDX, m_name, 20);
        DDX_Text(pDX, IDC_COUNT, m_count);
        DDV_MinMaxInt(pDX, m_count, 0, 100);
        DDX_Text(pDX, IDC_RATIO, m_ratio);
        DDX_Check(pDX, IDC_LOUD, m_loud);
        DDX_Radio(pDX, IDC_R1, m_radio);
        DDX_CBIndex(pDX, IDC_CBLIST, m_cbIndex);
        DDX_CBString(pDX, IDC_CBEDIT, m_cbText);
        DDX_LBIndex(pDX, IDC_LIST, m_lbIndex);
        DDX_LBString(pDX, IDC_SORTED, m_lbText);
        DDX_Slider(pDX, IDC_SLIDER, m_slider);
    }

    // Setting the text during the first exchange also raises EN_CHANGE; changes before initDone
    // add 0.
    afx_msg void OnNameChange() { nameChanges += initDone ? 1 : 0; }
    afx_msg void OnLoud() { ++loudClicks; }
    afx_msg void OnComboChange() { ++comboChanges; }
    afx_msg void OnListChange() { ++listChanges; }
    afx_msg void OnRadio(UINT) { ++radioClicks; }
    afx_msg void OnHScroll(UINT, UINT, CScrollBar* bar) {
        // WM_HSCROLL has no control id, so the sender is recognised by its handle. bar is null
        // when the message comes from the window's own scroll bar.
        if (bar && bar->m_hWnd == ::GetDlgItem(m_hWnd, IDC_SLIDER)) ++sliderMoves;
    }
    // Sent before the position changes. A result of 0 lets the change happen; a nonzero one would
    // block it and leave the count at 7.
    afx_msg void OnSpinDelta(NMHDR*, LRESULT* result) {
        ++spinDeltas;
        *result = 0;
    }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(AllControlsDlg, CDialog)
ON_EN_CHANGE(IDC_NAME, OnNameChange)
ON_BN_CLICKED(IDC_LOUD, OnLoud)
ON_CBN_SELCHANGE(IDC_CBLIST, OnComboChange)
ON_LBN_SELCHANGE(IDC_LIST, OnListChange)
ON_COMMAND_RANGE(IDC_R1, IDC_R3, OnRadio)
ON_WM_HSCROLL()
ON_NOTIFY(UDN_DELTAPOS, IDC_SPIN, OnSpinDelta)
END_MESSAGE_MAP()

class MfcDialogs : public QtFixture {
protected:
    void SetUp() override {
        QtFixture::SetUp();
        owner = std::make_unique<Host>(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    }
    void TearDown() override {
        owner.reset();
        QtFixture::TearDown();
    }
    std::unique_ptr<Host> owner;
};

TEST_F(MfcDialogs, EveryStandardControlRoundTripsThroughDataExchange) {
    AllControlsDlg dlg;
    dlg.m_pParentWnd = CWnd::FromHandle(owner->hwnd);
    // Looks the handle up on each call: m_hWnd is null until DoModal creates the dialog, which is
    // after this lambda is made.
    auto item = [&](int id) { return ::GetDlgItem(dlg.m_hWnd, id); };
    Steps steps({
        [&] {
            // the members reached the controls and their views
            ASSERT_NE(dlg.m_hWnd, nullptr);
            auto* name = ViewOf<QLineEdit>(item(IDC_NAME));
            ASSERT_NE(name, nullptr);
            EXPECT_EQ(name->text(), QStringLiteral("Alice"));
            EXPECT_EQ(TextOf(item(IDC_COUNT)), L"7");
            EXPECT_EQ(TextOf(item(IDC_RATIO)), L"1.5");
            EXPECT_EQ(dlg.m_spin.GetPos32(), 7) << "the spin button reads its buddy";
            auto* loud = ViewOf<QCheckBox>(item(IDC_LOUD));
            ASSERT_NE(loud, nullptr);
            EXPECT_TRUE(loud->isChecked());
            EXPECT_TRUE(ViewOf<QRadioButton>(item(IDC_R2))->isChecked());
            EXPECT_FALSE(ViewOf<QRadioButton>(item(IDC_R1))->isChecked());
            EXPECT_EQ(ViewOf<QComboBox>(item(IDC_CBLIST))->currentIndex(), 2);
            EXPECT_EQ(TextOf(item(IDC_CBEDIT)), L"green");
            EXPECT_EQ(ViewOf<QListWidget>(item(IDC_LIST))->currentRow(), 1);
            EXPECT_EQ(SendMessageW(item(IDC_SORTED), LB_GETCURSEL, 0, 0), 1) << "pear sorts after apple";
            EXPECT_EQ(ViewOf<QSlider>(item(IDC_SLIDER))->value(), 30);
            auto* bar = ViewOf<QProgressBar>(item(IDC_PROGRESS));
            ASSERT_NE(bar, nullptr);
            EXPECT_EQ(bar->value(), 80);
            EXPECT_EQ(bar->maximum(), 200);
            auto* list = ViewOf<QTreeWidget>(item(IDC_LISTVIEW));
            ASSERT_NE(list, nullptr);
            ASSERT_EQ(list->topLevelItemCount(), 3);
            EXPECT_EQ(list->topLevelItem(2)->text(1), QStringLiteral("200"));
            auto* tree = ViewOf<QTreeWidget>(item(IDC_TREE));
            ASSERT_NE(tree, nullptr);
            ASSERT_EQ(tree->topLevelItemCount(), 1);
            EXPECT_EQ(tree->topLevelItem(0)->childCount(), 1);
            EXPECT_EQ(ViewOf<QTabBar>(item(IDC_TAB))->count(), 2);
            EXPECT_EQ(TextOf(item(IDC_HOTKEY)), L"Ctrl + K");
            // now the user: a new name typed over the selection
            ::SetFocus(item(IDC_NAME));
            ::SendMessageW(item(IDC_NAME), EM_SETSEL, 0, -1);
            // The whole text is selected, so "B" replaces "Alice" and "o" and "b" are appended:
            // three keys, three changes.
            Type(L"Bob");
        },
        [&] {
            RECT r;
            ::GetClientRect(item(IDC_SPIN), &r);
            Click(item(IDC_SPIN), QPoint(r.right / 2, r.bottom / 4)); // the upper arrow
        },
        [&] { Click(item(IDC_LOUD)); },
        [&] { Click(item(IDC_R3)); },
        [&] {
            ::SetDlgItemTextW(dlg.m_hWnd, IDC_RATIO, L" 2.25 ");
            ::SetDlgItemTextW(dlg.m_hWnd, IDC_CBEDIT, L"teal");
            auto* lw = ViewOf<QListWidget>(item(IDC_LIST));
            // Item views get their mouse input on the viewport, and visualItemRect is in viewport
            // coordinates, so the click goes there and not to the host.
            QTest::mouseClick(lw->viewport(), Qt::LeftButton, Qt::NoModifier, lw->visualItemRect(lw->item(2)).center());
        },
        [&] {
            auto* sorted = ViewOf<QListWidget>(item(IDC_SORTED));
            QTest::mouseClick(sorted->viewport(), Qt::LeftButton, Qt::NoModifier,
                              sorted->visualItemRect(sorted->item(2)).center());
        },
        [&] { ::SetFocus(item(IDC_CBLIST)); },
        [&] { Key(VK_DOWN); },
        [&] { ::SetFocus(item(IDC_SLIDER)); },
        [&] { Key(VK_RIGHT); },
        [&] {
            EXPECT_EQ(ViewOf<QComboBox>(item(IDC_CBLIST))->currentIndex(), 3) << "the view follows the keys";
            Click(item(IDOK));
        },
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_TRUE(steps.AllRan());
    EXPECT_EQ(dlg.m_hWnd, nullptr);
    EXPECT_EQ(dlg.m_name, L"Bob");
    EXPECT_EQ(dlg.m_count, 8);
    EXPECT_DOUBLE_EQ(dlg.m_ratio, 2.25);
    EXPECT_EQ(dlg.m_loud, BST_UNCHECKED);
    EXPECT_EQ(dlg.m_radio, 2);
    EXPECT_EQ(dlg.m_cbIndex, 3);
    EXPECT_EQ(dlg.m_cbText, L"teal");
    EXPECT_EQ(dlg.m_lbIndex, 2);
    EXPECT_EQ(dlg.m_lbText, L"quince");
    // One press of the right key is one line step: 30 + 1.
    EXPECT_EQ(dlg.m_slider, 31);
    EXPECT_EQ(dlg.nameChanges, 3) << "one EN_CHANGE a key";
    EXPECT_EQ(dlg.loudClicks, 1);
    EXPECT_EQ(dlg.radioClicks, 1);
    // The selection set in the initial exchange raises no notification, so just the key press
    // counts.
    EXPECT_EQ(dlg.comboChanges, 1);
    EXPECT_EQ(dlg.listChanges, 1);
    // A trackbar may report the end of tracking as well as the move, so the exact number is left
    // open.
    EXPECT_GE(dlg.sliderMoves, 1);
    EXPECT_EQ(dlg.spinDeltas, 1);
}

TEST_F(MfcDialogs, ValidationKeepsTheDialogOpenAndFocusesTheBadValue) {
    AllControlsDlg dlg;
    dlg.m_pParentWnd = CWnd::FromHandle(owner->hwnd);
    auto item = [&](int id) { return ::GetDlgItem(dlg.m_hWnd, id); };
    int focusAfterFailure = 0;
    bool openAfterFailure = false;
    // The answers must be ready before the boxes appear, because a box comes up inside the modal
    // loop while a step is clicking OK. There is one for each refused OK; the third OK passes.
    vek::ui::testing::QueueMessageBoxAnswer(IDOK);
    vek::ui::testing::QueueMessageBoxAnswer(IDOK);
    Steps steps({
        [&] {
            ::SetDlgItemTextW(dlg.m_hWnd, IDC_COUNT, L"500"); // over the maximum
            Click(item(IDOK));
        },
        [&] {
            openAfterFailure = ::IsWindow(dlg.m_hWnd) && ::IsWindowVisible(dlg.m_hWnd);
            focusAfterFailure = ::GetDlgCtrlID(::GetFocus());
            ::SetDlgItemTextW(dlg.m_hWnd, IDC_COUNT, L"");
            ::SetDlgItemTextW(dlg.m_hWnd, IDC_RATIO, L"abc"); // not a number, and count empty
            // Both fields are bad, but the count is exchanged before the ratio, so the empty count
            // is reported and "abc" is not reached.
            Click(item(IDOK));
        },
        [&] {
            ::SetDlgItemTextW(dlg.m_hWnd, IDC_COUNT, L"12");
            ::SetDlgItemTextW(dlg.m_hWnd, IDC_RATIO, L"3");
            Click(item(IDOK));
        },
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_TRUE(openAfterFailure);
    EXPECT_EQ(focusAfterFailure, IDC_COUNT) << "the failing control takes the focus";
    auto shown = vek::ui::testing::MessageBoxesShown();
    ASSERT_EQ(shown.size(), 2u) << "one complaint each time: the first failure stops the exchange";
    EXPECT_NE(shown[0].text.find(L"0"), std::wstring::npos);
    EXPECT_NE(shown[0].text.find(L"100"), std::wstring::npos);
    EXPECT_NE(shown[1].text.find(L"integer"), std::wstring::npos);
    EXPECT_EQ(dlg.m_count, 12);
    EXPECT_DOUBLE_EQ(dlg.m_ratio, 3.0);
}

TEST_F(MfcDialogs, EscapeCancelsWithoutTakingTheValues) {
    AllControlsDlg dlg;
    dlg.m_pParentWnd = CWnd::FromHandle(owner->hwnd);
    Steps steps({
        [&] { ::SetDlgItemTextW(dlg.m_hWnd, IDC_NAME, L"Zed"); },
        [&] { Key(VK_ESCAPE); },
    });
    // Escape reaches the dialog as IDCANCEL, which closes it without running the exchange back, so
    // "Zed" stays in the control and is lost with it.
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(dlg.m_name, L"Alice");
}

} // namespace
