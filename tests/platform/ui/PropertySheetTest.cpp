// Property sheets: pages made when first shown, switching by the tab and by
// keys, apply and cancel, and a sheet inside another dialog (the preferences
// window's shape).

#include "tests/platform/ui/UiTestSupport.h"

#include "platform/ui/Afx.h"
#include "platform/user/QtBackend.h"

#include <QTest>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <string>

using namespace uitest;

namespace {

// The position in this array is the page's index: RegisterPages files template i under
// kPageIds[i], and LogPage(i) asks for the same id.
constexpr UINT kPageIds[] = {500, 501, 502};
constexpr int IDC_VALUE = 1200;

// SetUp calls this before it constructs the pages, and TearDown clears the resources only after
// the pages are gone.
void RegisterPages() {
    for (int i = 0; i < 3; ++i) {
        DialogTemplate t;
        t.style = WS_CHILD | DS_SETFONT | DS_CONTROL;
        t.cx = 200;
        t.cy = 120;
        // The sheet takes its tab labels from these captions, which the first test checks by
        // reading "Page 2" back from the tab at index 2.
        t.caption = L"Page " + std::to_wstring(i);
        t.items = {
            {WC_STATIC, L"&Value:", -1, WS_CHILD | WS_VISIBLE, 0, 5, 7, 30, 8},
            {WC_EDIT, L"", IDC_VALUE, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER, 0, 40, 5, 60, 14},
        };
        vek::ui::RegisterDialogResource(MAKEINTRESOURCEW(kPageIds[i]), t);
    }
}

// A page that logs the sheet's calls and keeps one text.
class LogPage : public CPropertyPage {
public:
    // The log is held by reference and written to as late as OnDestroy, so the vector must outlive
    // the page. The fixture declares it before the pages for that reason.
    LogPage(int index, std::vector<std::string>& log) : CPropertyPage(kPageIds[index]), index_(index), log_(log) {}
    std::wstring value;
    bool refuseLeave = false;
    bool refuseCancel = false;

    // Like the other logging overrides, this one writes its entry before calling the base class,
    // so anything the base triggers in turn is logged after it.
    BOOL OnInitDialog() override {
        Log("init");
        return CPropertyPage::OnInitDialog();
    }
    BOOL OnSetActive() override {
        Log("set");
        return CPropertyPage::OnSetActive();
    }
    BOOL OnKillActive() override {
        Log("kill");
        // A refusal is already in the log at this point, so a refused switch leaves a "kill" with
        // no "set" after it.
        if (refuseLeave) return FALSE;
        return CPropertyPage::OnKillActive();
    }
    BOOL OnApply() override {
        Log("apply");
        return CPropertyPage::OnApply();
    }
    void OnReset() override {
        Log("reset");
        CPropertyPage::OnReset();
    }
    BOOL OnQueryCancel() override {
        Log("querycancel");
        // The answer comes from the flag alone; the base class is not consulted.
        return refuseCancel ? FALSE : TRUE;
    }
    // The same line serves both directions: pDX decides whether value goes into the edit or the
    // edit's text comes back into value.
    void DoDataExchange(CDataExchange* pDX) override { DDX_Text(pDX, IDC_VALUE, value); }

protected:
    // A change in the edit marks the page as modified, and that is what enables the sheet's Apply
    // button.
    afx_msg void OnValueChange() { SetModified(TRUE); }
    afx_msg void OnDestroy() {
        Log("destroy");
        CPropertyPage::OnDestroy();
    }
    DECLARE_MESSAGE_MAP()

private:
    void Log(const char* what) { log_.push_back(std::to_string(index_) + ":" + what); }
    int index_;
    std::vector<std::string>& log_;
};

BEGIN_MESSAGE_MAP(LogPage, CPropertyPage)
ON_EN_CHANGE(IDC_VALUE, OnValueChange)
ON_WM_DESTROY()
END_MESSAGE_MAP()

// StepsSheet run one a timer tick inside the modal loop.
struct Stepper {
    // The list is filled once, before the timer starts, and isn't changed afterwards.
    // StepTickSheet relies on this when it holds a reference to an element while running it.
    std::vector<std::function<void()>> steps;
    size_t next = 0;
    UINT_PTR timer = 0;
};
// The timer procedure gets no user pointer, so it finds its steps through this global. Only one
// StepsSheet can therefore be active at a time.
Stepper* g_stepper = nullptr;
void CALLBACK StepTickSheet(HWND, UINT, UINT_PTR, DWORD) {
    if (!g_stepper) return;
    if (g_stepper->next < g_stepper->steps.size()) {
        // The index moves on before the step runs. If a step pumps messages and another tick
        // arrives inside it, that tick takes the following step instead of starting the same one
        // again.
        auto& step = g_stepper->steps[g_stepper->next++];
        step();
    }
    // The pointer is tested again because the step just run is arbitrary code. Once the last step
    // has been taken the timer is killed and its id zeroed, so the destructor won't kill it a
    // second time.
    if (g_stepper && g_stepper->next >= g_stepper->steps.size() && g_stepper->timer) {
        KillTimer(nullptr, g_stepper->timer);
        g_stepper->timer = 0;
    }
}
class StepsSheet {
public:
    // The steps usually capture a test's locals by reference, so declare this object after them
    // and directly before DoModal.
    explicit StepsSheet(std::vector<std::function<void()>> s) {
        st_.steps = std::move(s);
        g_stepper = &st_;
        // A timer without a window delivers its ticks through the message loop, so nothing runs
        // until DoModal starts pumping. The global is set first so that the earliest tick finds
        // its steps.
        st_.timer = SetTimer(nullptr, 0, 5, StepTickSheet);
    }
    ~StepsSheet() {
        if (st_.timer) KillTimer(nullptr, st_.timer);
        g_stepper = nullptr;
    }
    // The index counts steps that were started. With three steps it is 3 after the last one was
    // taken; a dialog that closes early leaves it lower and the test fails.
    bool AllRan() const { return st_.next == st_.steps.size(); }

private:
    Stepper st_;
};

// The click goes through Qt at the middle of the tab, as a user's would, so the sheet learns of it
// from the control's notification. The ASSERT returns from this helper only; the calling step goes
// on.
void ClickTab(CTabCtrl* tab, int index) {
    RECT r;
    tab->GetItemRect(index, &r);
    QWidget* w = vek::user::WidgetForWindow(tab->m_hWnd);
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
}

void ClickButton(HWND button) {
    QWidget* w = vek::user::WidgetForWindow(button);
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
}

class PropertySheets : public QtFixture {
protected:
    // The templates come first, then the owner window, then the pages, which are only objects
    // here: their windows are made by a sheet.
    void SetUp() override {
        QtFixture::SetUp();
        RegisterPages();
        owner = std::make_unique<Host>(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
        for (int i = 0; i < 3; ++i) pages.push_back(std::make_unique<LogPage>(i, log));
    }
    void TearDown() override {
        // The pages go while the log and the templates still exist; the owner window follows, and
        // the resources are cleared last.
        pages.clear();
        owner.reset();
        vek::ui::ClearResources();
        QtFixture::TearDown();
    }
    std::unique_ptr<Host> owner;
    std::vector<std::string> log;
    std::vector<std::unique_ptr<LogPage>> pages;
};

TEST_F(PropertySheets, ModalSheetSwitchesPagesAppliesAndCloses) {
    CPropertySheet sheet(L"Options", CWnd::FromHandle(owner->hwnd));
    // The sheet gets plain pointers; the fixture keeps ownership, so the pages can still be
    // inspected after DoModal returns.
    for (auto& p : pages) sheet.AddPage(p.get());
    pages[0]->value = L"zero";
    // Each variable starts with the value the test would reject, so a step that never ran shows up
    // as a failure instead of passing by default.
    bool page1MadeEarly = true, applyEnabledAfterEdit = false, applyEnabledAfterApply = true;
    int activeAfterRefusal = -1;
    std::wstring tabTitle;
    StepsSheet steps({
        [&] {
            ASSERT_NE(sheet.m_hWnd, nullptr);
            EXPECT_EQ(sheet.GetActiveIndex(), 0);
            page1MadeEarly = pages[1]->m_hWnd != nullptr;
            EXPECT_EQ(::GetDlgItem(sheet.m_hWnd, IDOK) != nullptr, true);
            EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(sheet.m_hWnd, ID_APPLY_NOW))) << "nothing changed yet";
            TCITEMW it{};
            wchar_t buf[32];
            it.mask = TCIF_TEXT;
            it.pszText = buf;
            it.cchTextMax = 32;
            sheet.GetTabControl()->GetItem(2, &it);
            tabTitle = buf;
            // The click ends the step. Its effects are looked at in the next one, after the modal
            // loop has had a turn to handle the messages.
            ClickTab(sheet.GetTabControl(), 2);
        },
        [&] {
            EXPECT_EQ(sheet.GetActiveIndex(), 2);
            EXPECT_FALSE(::IsWindowVisible(pages[0]->m_hWnd));
            EXPECT_TRUE(::IsWindowVisible(pages[2]->m_hWnd));
            ::SetDlgItemTextW(pages[2]->m_hWnd, IDC_VALUE, L"two"); // EN_CHANGE: the page is modified
        },
        [&] {
            applyEnabledAfterEdit = ::IsWindowEnabled(::GetDlgItem(sheet.m_hWnd, ID_APPLY_NOW));
            ClickButton(::GetDlgItem(sheet.m_hWnd, ID_APPLY_NOW));
        },
        [&] {
            applyEnabledAfterApply = ::IsWindowEnabled(::GetDlgItem(sheet.m_hWnd, ID_APPLY_NOW));
            // The page now refuses OnKillActive, so the click on tab 0 must leave page 2 active.
            // The flag is cleared in the next step, or Ctrl+Tab would be refused as well.
            pages[2]->refuseLeave = true;
            ClickTab(sheet.GetTabControl(), 0);
        },
        [&] {
            activeAfterRefusal = sheet.GetActiveIndex();
            pages[2]->refuseLeave = false;
            ::SetFocus(::GetDlgItem(pages[2]->m_hWnd, IDC_VALUE));
        },
        [&] {
            // Ctrl+Tab goes on to the next page (round to the first)
            vek::user::SendKey(VK_CONTROL, true);
            // Control is held down around the Tab press. From index 2 of three pages the next one
            // is index 0, which the following step checks.
            vek::user::SendKey(VK_TAB, true);
            vek::user::SendKey(VK_TAB, false);
            vek::user::SendKey(VK_CONTROL, false);
        },
        [&] {
            EXPECT_EQ(sheet.GetActiveIndex(), 0);
            ClickButton(::GetDlgItem(sheet.m_hWnd, IDOK));
        },
    });
    // DoModal doesn't return until a step clicks OK, so the checks below run when the windows are
    // already gone and use the values the steps saved.
    EXPECT_EQ(sheet.DoModal(), IDOK);
    EXPECT_TRUE(steps.AllRan());
    EXPECT_FALSE(page1MadeEarly) << "a page is made when first shown";
    EXPECT_EQ(tabTitle, L"Page 2") << "the tab shows the template's caption";
    EXPECT_TRUE(applyEnabledAfterEdit);
    EXPECT_FALSE(applyEnabledAfterApply);
    EXPECT_EQ(activeAfterRefusal, 2) << "a page that refuses to be left stays";
    EXPECT_EQ(pages[2]->value, L"two");
    EXPECT_EQ(pages[1]->m_hWnd, nullptr);
    // The whole order of calls is compared. "init" appears once per page, since page 0 is only
    // shown again on its return, and page 1 is missing altogether because it was never active.
    const std::vector<std::string> expected = {
        "0:init", "0:set",                       // opening
        "0:kill", "2:init", "2:set",             // the tab click
        "2:kill", "0:apply", "2:apply",          // Apply: the active page, then every made page
        "2:kill",                                // refused
        "2:kill", "0:set",                       // Ctrl+Tab
        "0:kill", "0:apply", "2:apply",          // OK
        "0:destroy", "2:destroy",
    };
    EXPECT_EQ(log, expected);
}

TEST_F(PropertySheets, CancelAsksTheActivePageAndResetsTheMadeOnes) {
    // The last argument is the start page. Pages 0 and 2 are never shown in this test, so only
    // page 1 may appear in the log.
    CPropertySheet sheet(L"Options", CWnd::FromHandle(owner->hwnd), 1);
    for (auto& p : pages) sheet.AddPage(p.get());
    pages[1]->refuseCancel = true;
    bool openAfterRefusal = false;
    StepsSheet steps({
        [&] {
            EXPECT_EQ(sheet.GetActiveIndex(), 1) << "the start page";
            // Escape asks the active page, which refuses, so the sheet must still be a window in
            // the next step.
            vek::user::SendKey(VK_ESCAPE, true);
            vek::user::SendKey(VK_ESCAPE, false);
        },
        [&] {
            openAfterRefusal = ::IsWindow(sheet.m_hWnd) != FALSE;
            pages[1]->refuseCancel = false;
            ClickButton(::GetDlgItem(sheet.m_hWnd, IDCANCEL));
        },
    });
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
    EXPECT_TRUE(openAfterRefusal);
    // The two "querycancel" entries are the refused Escape and the accepted Cancel click; only the
    // second is followed by "reset" and "destroy".
    const std::vector<std::string> expected = {"1:init", "1:set", "1:querycancel", "1:querycancel", "1:reset",
                                               "1:destroy"};
    EXPECT_EQ(log, expected);
}

// ---- a sheet inside a dialog ----
class Frame : public CDialog {
public:
    Frame() {
        DialogTemplate t;
        t.cx = 300;
        t.cy = 200;
        t.caption = L"Preferences";
        t.items = {
            {WC_STATIC, L"", 269, WS_CHILD | WS_DISABLED, 0, 60, 5, 235, 170},
            {WC_BUTTON, L"Close", IDOK, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 245, 180, 50, 14},
        };
        InitModalIndirect(&t);
    }
    CPropertySheet* sheet = nullptr;
    // This must be filled before DoModal, because OnInitDialog reads it once while the dialog is
    // being made.
    std::vector<CPropertyPage*> pagesToAdd;

    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        RECT r;
        // The template gives the place in dialog units, so its size in pixels is read from the
        // made window. GetWindowRect answers in screen coordinates, which must be turned into the
        // dialog's client coordinates before they can position a child.
        GetDlgItem(269)->GetWindowRect(&r);
        ScreenToClient(&r);
        sheet = new CPropertySheet(L"", this);
        for (CPropertyPage* p : pagesToAdd) sheet->AddPage(p);
        // Created with WS_CHILD, the sheet has no OK, Cancel or Apply button of its own, which the
        // test checks through hasButtons.
        sheet->Create(this, WS_CHILD, 0);
        sheet->MoveWindow(&r);
        // The control-parent style lets the dialog's Tab handling go down into the sheet and on to
        // the controls of the active page. Without it the sheet would count as a single control.
        sheet->ModifyStyleEx(0, WS_EX_CONTROLPARENT);
        sheet->ModifyStyle(0, WS_TABSTOP);
        sheet->ShowWindow(SW_SHOW);
        return TRUE;
    }
    afx_msg void OnDestroy() {
        if (sheet) {
            // The window is destroyed before the object is deleted, and this happens ahead of the
            // dialog's own clean-up. Nulling the pointer makes a second call harmless.
            sheet->DestroyWindow();
            delete sheet;
            sheet = nullptr;
        }
        CDialog::OnDestroy();
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Frame, CDialog)
ON_WM_DESTROY()
END_MESSAGE_MAP()

TEST_F(PropertySheets, AChildSheetFillsItsPlaceAndTabMovesIntoThePages) {
    Frame frame;
    // The constructor takes no parent, so it is set here, before DoModal uses it.
    frame.m_pParentWnd = CWnd::FromHandle(owner->hwnd);
    for (auto& p : pages) frame.pagesToAdd.push_back(p.get());
    RECT place{}, tab{};
    HWND tabWindow = nullptr, pageEdit = nullptr;
    bool hasButtons = true;
    std::vector<HWND> focusAfterTabs;
    StepsSheet steps({
        [&] {
            ASSERT_NE(frame.sheet, nullptr);
            ::GetWindowRect(::GetDlgItem(frame.m_hWnd, 269), &place);
            ::GetWindowRect(frame.sheet->GetTabControl()->m_hWnd, &tab);
            tabWindow = frame.sheet->GetTabControl()->m_hWnd;
            pageEdit = ::GetDlgItem(pages[0]->m_hWnd, IDC_VALUE);
            hasButtons = ::GetDlgItem(frame.sheet->m_hWnd, IDOK) || ::GetDlgItem(frame.sheet->m_hWnd, IDCANCEL) ||
                         ::GetDlgItem(frame.sheet->m_hWnd, ID_APPLY_NOW);
            ::SetFocus(::GetDlgItem(frame.m_hWnd, IDOK));
        },
        [&] {
            // The focus starts on Close, set at the end of the step before. Each Tab press ends a
            // step and the focus it led to is recorded at the start of the next.
            vek::user::SendKey(VK_TAB, true);
            vek::user::SendKey(VK_TAB, false);
        },
        [&] {
            focusAfterTabs.push_back(::GetFocus());
            vek::user::SendKey(VK_TAB, true);
            vek::user::SendKey(VK_TAB, false);
        },
        [&] {
            focusAfterTabs.push_back(::GetFocus());
            // Activating page 1 also makes its window, which is why the log ends with two
            // destroyed pages and not one.
            frame.sheet->SetActivePage(1);
        },
        [&] {
            EXPECT_EQ(frame.sheet->GetActiveIndex(), 1);
            vek::user::SendKey(VK_RETURN, true);
            vek::user::SendKey(VK_RETURN, false);
        },
    });
    EXPECT_EQ(frame.DoModal(), IDOK) << "Enter in a page reaches the frame's default button";
    EXPECT_FALSE(hasButtons);
    EXPECT_EQ(tab.left, place.left);
    EXPECT_EQ(tab.top, place.top);
    EXPECT_EQ(tab.right, place.right);
    EXPECT_EQ(tab.bottom, place.bottom);
    // from Close, Tab goes to the sheet's tab control, then into the active page
    ASSERT_EQ(focusAfterTabs.size(), 2u);
    EXPECT_EQ(focusAfterTabs[0], tabWindow);
    EXPECT_EQ(focusAfterTabs[1], pageEdit);
    ASSERT_GE(log.size(), 2u);
    // The size check above keeps end() - 2 inside the log. The two entries are sorted because the
    // test doesn't care which page is destroyed first.
    std::vector<std::string> tail(log.end() - 2, log.end());
    std::sort(tail.begin(), tail.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"0:destroy", "1:destroy"})) << "the made pages go with the frame";
}

} // namespace
