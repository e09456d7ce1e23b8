/*
 * Checks dialog controls against real window messages and their own public state. Every test
 * starts with a freshly opened host dialog; five of them attach a control to one of its items by
 * subclassing, while the file dialog test only uses it as the parent. Input reaches a control
 * either as a message sent to it, as a notification sent to the dialog in the way Windows would
 * send it, or as a direct call of a handler or callback. The outcome is then read from window
 * state, accessors or counters.
 */
#include "ControlsTestSupport.h"

#include "skin/controls/CustomButton.h"
#include "skin/controls/KSFileDialog.h"
#include "skin/controls/MultiTabCtrl.h"
#include "skin/controls/MyHyperLink.h"
#include "skin/controls/TreeCtrlCh.h"
#include "skin/controls/YFontCombo.h"

#include <memory>

namespace list_controls_test {

using controls_test::HostDialog;

class DialogControls : public uitest::HeadlessFixture {
protected:
    // The base fixture has to be up before a window can be made. If the dialog does not open, the
    // fatal failure keeps the test body from running.
    void SetUp() override {
        uitest::HeadlessFixture::SetUp();
        dialog = std::make_unique<HostDialog>();
        ASSERT_TRUE(dialog->Open());
    }
    // Undoes SetUp in reverse: the window goes first, then the object, then the base. The handle
    // is checked because the dialog may never have opened.
    void TearDown() override {
        if (dialog->m_hWnd) dialog->DestroyWindow();
        dialog.reset();
        uitest::HeadlessFixture::TearDown();
    }
    std::unique_ptr<HostDialog> dialog;
};

// A page: a child dialog of the host.
class PageDialog : public CDialog {
public:
    bool Open(CWnd* parent) {
        // The style has no WS_VISIBLE, so a page starts hidden and becomes visible only when
        // something shows it.
        t.style = WS_CHILD | DS_CONTROL | DS_SETFONT;
        t.cx = 50;
        t.cy = 30;
        return CreateIndirect(&t, parent) != FALSE;
    }
    DialogTemplate t;
};

TEST_F(DialogControls, TabPagesShowOneAtATime) {
    CMultiTabCtrl tabs;
    ASSERT_TRUE(tabs.SubclassDlgItem(controls_test::kTab, dialog.get()));
    PageDialog pages[3];
    for (auto& page : pages)
        ASSERT_TRUE(page.Open(dialog.get()));
    EXPECT_EQ(tabs.AddTab(&pages[0], L"One"), 0);
    EXPECT_EQ(tabs.AddTab(&pages[1], L"Two"), 1);
    EXPECT_EQ(tabs.AddTab(&pages[2], L"Three"), 2);
    EXPECT_EQ(tabs.GetItemCount(), 3);
    EXPECT_TRUE(pages[0].IsWindowVisible());
    EXPECT_FALSE(pages[1].IsWindowVisible());
    EXPECT_FALSE(pages[2].IsWindowVisible());
    // The first page sits below the tab row, inside the frame.
    RECT tabRect{}, pageRect{}, item{};
    tabs.GetWindowRect(&tabRect);
    pages[0].GetWindowRect(&pageRect);
    tabs.GetItemRect(0, &item);
    // The page is inset by one dialog frame at the left, top and bottom, and the top also leaves
    // room for the height of a tab.
    EXPECT_EQ(pageRect.left, tabRect.left + ::GetSystemMetrics(SM_CXDLGFRAME));
    EXPECT_EQ(pageRect.top, tabRect.top + (item.bottom - item.top) + ::GetSystemMetrics(SM_CYDLGFRAME));
    EXPECT_EQ(pageRect.bottom, tabRect.bottom - ::GetSystemMetrics(SM_CYDLGFRAME));

    // Selecting the third tab (reflected TCN_SELCHANGE) shows only the third page.
    tabs.SetCurSel(2);
    // Setting the selection from code sends no TCN_SELCHANGE, so the notification a click would
    // cause is built by hand. It goes to the dialog, the tab's parent, which has to pass it back
    // to the control.
    NMHDR change{tabs.m_hWnd, static_cast<UINT_PTR>(controls_test::kTab), static_cast<UINT>(TCN_SELCHANGE)};
    dialog->SendMessage(WM_NOTIFY, controls_test::kTab, reinterpret_cast<LPARAM>(&change));
    EXPECT_FALSE(pages[0].IsWindowVisible());
    EXPECT_FALSE(pages[1].IsWindowVisible());
    EXPECT_TRUE(pages[2].IsWindowVisible());
    RECT third{};
    pages[2].GetWindowRect(&third);
    EXPECT_EQ(third.top, pageRect.top);
    for (auto& page : pages)
        page.DestroyWindow();
}

TEST_F(DialogControls, FontListHasEachFamilyOnceAndNoVerticalFaces) {
    YFontCombo fonts;
    ASSERT_TRUE(fonts.SubclassDlgItem(controls_test::kCombo, dialog.get()));
    const int installed = fonts.GetCount();
    EXPECT_GT(installed, 1) << "the installed families";
    for (int i = 0; i < installed; ++i) {
        std::wstring face;
        fonts.GetLBText(i, face);
        EXPECT_NE(face.rfind(L"@", 0), 0u) << "no vertical faces";
        // The search begins after item i and wraps round to it, so it returns i only if no other
        // entry has the same name.
        EXPECT_EQ(fonts.FindStringExact(i, face.c_str()), i) << "each face once";
    }
    // The enumeration's answers: a face in ten character sets is one entry,
    // vertical and raster faces none.
    fonts.ResetContent();
    // Calls the enumeration callback directly with a made-up face. The structure starts zeroed and
    // at most LF_FACESIZE - 1 characters are copied, so the name stays terminated.
    auto offer = [&](const wchar_t* face, DWORD type) {
        LOGFONTW lf{};
        std::wcsncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
        return YFontCombo::EnumFontProc(&lf, nullptr, type, reinterpret_cast<LPARAM>(&fonts));
    };
    // Every offer must answer 1, also for a repeated face, because a zero would end a real
    // enumeration early.
    for (int charset = 0; charset < 10; ++charset)
        EXPECT_EQ(offer(L"Test Face One", TRUETYPE_FONTTYPE), 1);
    offer(L"@Test Vertical", TRUETYPE_FONTTYPE);
    offer(L"Test Raster", RASTER_FONTTYPE);
    offer(L"Test Face Two", 0);
    ASSERT_EQ(fonts.GetCount(), 2);
    std::wstring first, second;
    fonts.GetLBText(0, first);
    fonts.GetLBText(1, second);
    EXPECT_EQ(first, L"Test Face One");
    EXPECT_EQ(second, L"Test Face Two");
    ASSERT_NE(fonts.FontObj(L"Test Face One"), nullptr);
    // Bit 0 of m_nType marks a TrueType face. The second face was offered with type 0, so it is
    // listed but without the bit.
    EXPECT_EQ(fonts.FontObj(L"Test Face One")->m_nType & 1, 1u);
    EXPECT_EQ(fonts.FontObj(L"Test Face Two")->m_nType & 1, 0u);
    EXPECT_EQ(fonts.FontObj(L"@Test Vertical"), nullptr);
}

TEST_F(DialogControls, PictureButtonCutsItsStripInFour) {
    struct Case {
        int width, height;
        int part;
    };
    // The part width is the whole quotient: 100 / 4 = 25, 102 / 4 = 25 with two columns left over,
    // and 3 / 4 = 0 for a strip too narrow to cut.
    for (const Case c : {Case{100, 20, 25}, Case{102, 20, 25}, Case{3, 7, 0}}) {
        CCustomButton button(dialog.get());
        // The pixels are left unset, since only the dimensions matter here.
        HBITMAP strip = ::CreateBitmap(c.width, c.height, 1, 32, nullptr);
        button.SetStateBitmap(strip);
        for (int s = 0; s < 4; ++s) {
            const auto& part = button.Part(static_cast<CCustomButton::State>(s));
            EXPECT_EQ(part.width, c.part) << c.width;
            EXPECT_EQ(part.height, c.height);
            EXPECT_EQ(part.x, s * c.part);
        }
        ::DeleteObject(strip);
    }
    // Which picture shows: disabled, else pressed (latched or held), else hover.
    CCustomButton button(dialog.get());
    ASSERT_TRUE(button.SubclassDlgItem(controls_test::kButton, dialog.get()));
    EXPECT_EQ(button.CurrentState(), CCustomButton::kNormal);
    // From here on each step adds a condition of higher rank without removing the lower ones: the
    // pointer is still over the button when it is latched, and it is still latched when it is
    // disabled.
    button.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(2, 2));
    EXPECT_TRUE(button.IsHovering());
    EXPECT_EQ(button.CurrentState(), CCustomButton::kHover);
    button.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
    EXPECT_EQ(button.CurrentState(), CCustomButton::kPressed);
    button.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
    EXPECT_EQ(button.CurrentState(), CCustomButton::kHover);
    button.SetLatched(true);
    EXPECT_EQ(button.CurrentState(), CCustomButton::kPressed);
    button.EnableWindow(FALSE);
    EXPECT_EQ(button.CurrentState(), CCustomButton::kDisabled);
    // A focus-only drawing request just notes the focus.
    DRAWITEMSTRUCT dis{};
    // The device context stays null, so the request offers nothing to paint on.
    dis.itemState = ODS_FOCUS;
    button.DrawItem(&dis);
    EXPECT_TRUE(button.HasFocusFlag());
}

// Counts its own destruction in a variable of the test, which therefore has to outlive every tip.
class CountedTip : public TTipItemData {
public:
    explicit CountedTip(int& deleted) : deleted_(deleted) {}
    ~CountedTip() override { ++deleted_; }

private:
    int& deleted_;
};

TEST_F(DialogControls, TreeTipsComeFromItemDataAndTheDataGoesWithTheTree) {
    int deleted = 0;
    {
        CTreeCtrlCh tree;
        ASSERT_TRUE(tree.SubclassDlgItem(controls_test::kTree, dialog.get()));
        HTREEITEM plain = tree.InsertItem(L"Plain label");
        HTREEITEM withTip = tree.InsertItem(L"Short");
        HTREEITEM child = tree.InsertItem(L"Child", withTip);
        auto* tip = new CountedTip(deleted);
        tip->m_tip = std::wstring(120, L'x');
        // The item data holds a raw pointer from new, and the test never deletes it: the tree
        // takes it over.
        tree.SetItemData(withTip, reinterpret_cast<DWORD_PTR>(tip));
        auto* childTip = new CountedTip(deleted);
        childTip->m_tip = L"child tip";
        tree.SetItemData(child, reinterpret_cast<DWORD_PTR>(childTip));

        // Asks for the tip of an item as a tooltip window would, with the item handle as the
        // tool's id. An unanswered request gives a marker text, so it cannot be mistaken for an
        // empty tip.
        auto ask = [&](HTREEITEM item, UINT code) {
            NMTTDISPINFOW info{};
            info.hdr.hwndFrom = nullptr;
            info.hdr.idFrom = reinterpret_cast<UINT_PTR>(item);
            info.hdr.code = code;
            const bool answered = tree.OnToolTipText(&info.hdr);
            return answered ? std::wstring(info.lpszText) : std::wstring(L"<none>");
        };
        // This item has no data, so its label serves as the tip.
        EXPECT_EQ(ask(plain, TTN_NEEDTEXTW), L"Plain label");
        // The text buffer in the structure has room for 80 characters including the terminator, so
        // 79 of the 120 remain.
        EXPECT_EQ(ask(withTip, TTN_NEEDTEXTW), std::wstring(79, L'x')) << "at most 79 characters";
        EXPECT_EQ(ask(child, TTN_NEEDTEXTW), L"child tip");
        // The narrow request gets the same text in the code page.
        NMTTDISPINFOA narrow{};
        narrow.hdr.idFrom = reinterpret_cast<UINT_PTR>(plain);
        narrow.hdr.code = TTN_NEEDTEXTA;
        ASSERT_TRUE(tree.OnToolTipText(&narrow.hdr));
        EXPECT_STREQ(narrow.lpszText, "Plain label");
        // A request about the tree window itself is not answered.
        NMTTDISPINFOW self{};
        self.hdr.idFrom = reinterpret_cast<UINT_PTR>(tree.m_hWnd);
        self.hdr.code = TTN_NEEDTEXTW;
        EXPECT_FALSE(tree.OnToolTipText(&self.hdr));

        // The tool is the item whose label is under the point; elsewhere none.
        RECT label{};
        tree.GetItemRect(plain, &label, TRUE);
        TOOLINFO info{};
        // TRUE above limits the rectangle to the label's text, so its middle is sure to hit the
        // item. A hit returns the item handle as the tool id, the same value the text request
        // carries, and -1 means no tool.
        EXPECT_EQ(
            tree.OnToolHitTest(CPoint((label.left + label.right) / 2, (label.top + label.bottom) / 2), &info),
            reinterpret_cast<INT_PTR>(plain));
        EXPECT_EQ(info.rect.left, label.left);
        EXPECT_EQ(tree.OnToolHitTest(CPoint(label.right + 200, 5000), &info), -1);
        tree.DestroyWindow();
    }
    EXPECT_EQ(deleted, 2) << "every item's data, children too";
}

TEST_F(DialogControls, LinkInNotifyModeOnlyTellsTheParent) {
    std::vector<WPARAM> told;
    // Records the ID sent with each notify message and returns false for all messages.
    dialog->handler = [&](UINT msg, WPARAM wParam, LPARAM, LRESULT*) {
        if (msg == CMyHyperLink::kNotifyMessage) told.push_back(wParam);
        return false;
    };
    CMyHyperLink link;
    link.SetURL(L"http://127.0.0.1:1/never-opened");
    link.SetNotifyParent(true);
    ASSERT_TRUE(link.SubclassDlgItem(controls_test::kLink, dialog.get()));
    // Without this style a static control sends its parent no STN_CLICKED.
    EXPECT_TRUE(link.GetStyle() & SS_NOTIFY);
    // Colours are stored as blue, green, red from the high byte down, so this is pure blue.
    EXPECT_EQ(link.CurrentTextColor(), 0xFF0000u);
    dialog->SendMessage(WM_COMMAND, MAKEWPARAM(controls_test::kLink, STN_CLICKED),
                        reinterpret_cast<LPARAM>(link.m_hWnd));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], static_cast<WPARAM>(controls_test::kLink));
    EXPECT_TRUE(link.IsVisited());
    EXPECT_EQ(link.CurrentTextColor(), 0x8F2205u);
}

TEST_F(DialogControls, FileDialogRunsWithAHiddenOwnerAndGivesTheParentBack) {
    // The answer has to be queued before DoModal, which would otherwise have nothing to return.
    vek::ui::testing::QueueFileDialogAnswer({true, {L"/pictures/a.png"}, 0});
    CKSFileDialog chooser(OFN_HIDEREADONLY, L"Pictures|*.png||", dialog.get());
    EXPECT_EQ(chooser.DoModal(), IDOK);
    EXPECT_EQ(chooser.GetPathName(), L"/pictures/a.png");
    const auto shown = vek::ui::testing::FileDialogsShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].owner, chooser.LastOwner()) << "owned by its own hidden window";
    EXPECT_NE(shown[0].owner, dialog->m_hWnd);
    // The handle is remembered after its window is destroyed, which is what allows this check.
    EXPECT_FALSE(::IsWindow(chooser.LastOwner())) << "gone afterwards";
    EXPECT_TRUE(dialog->IsWindowEnabled());
    EXPECT_EQ(shown[0].flags & OFN_HIDEREADONLY, static_cast<DWORD>(OFN_HIDEREADONLY));
    vek::ui::testing::QueueFileDialogAnswer({false, {}, 0});
    EXPECT_EQ(chooser.DoModal(), IDCANCEL);
}

} // namespace list_controls_test
