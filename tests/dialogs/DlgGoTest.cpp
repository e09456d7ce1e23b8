/*
 * Checks the go-to-time dialog: which texts pass as a time, and what OK and Cancel do to the
 * caller's m_strTime, which is filled before DoModal and read back after it. DoModal blocks, so
 * the Steps callbacks are registered first and drive the open window from inside. Answers to
 * message boxes are queued up front for the same reason.
 */
#include "dialogs/DlgGo.h"

#include "app/ProgramIdentity.h"
#include "common/MessageDlg.h"
#include "lang/ResourceIds.h"
#include "tests/dialogs/DialogsTestSupport.h"

#include <gtest/gtest.h>

namespace {

using dialogs_test::Press;
using dialogs_test::Steps;

// The check looks at characters, not at ranges: 99:99:99 passes, and so do an empty text and bare
// colons. A letter straight after the first dot is refused (1:5.x), yet 1.2.x passes with its
// letter behind a second dot.
TEST(DlgGoCheck, AcceptsDigitFieldsOnly) {
    const struct {
        const wchar_t* text;
        bool valid;
    } cases[] = {
        {L"00:01:05.250", true}, {L"65", true},     {L"1:5", true},      {L"12.5", true},   {L"", true},
        {L":::", true},          {L"::1::2:", true}, {L"99:99:99", true}, {L"1.2.x", true}, {L".5", true},
        {L"5.", true},           {L"1:-5", false},   {L"1:05 ", false},  {L"a", false},     {L"1:x.5", false},
        {L"1:5.x", false},       {L"1,5", false},    {L"１２", false},
    };
    for (const auto& c : cases) EXPECT_EQ(CDlgGo::IsValidTimeText(c.text), c.valid) << std::wstring(c.text).size();
}

class DlgGoTest : public dialogs_test::DialogHeadless {};

TEST_F(DlgGoTest, RefusedTextRestoresTheOpeningTextAndAcceptedTextEndsOk) {
    CDlgGo dialog;
    dialog.m_strTime = L"00:10:00";
    QueueMessageDlgAnswer(IDOK);
    Steps steps({
        [&] {
            EXPECT_EQ(uitest::TextOf(dialog.m_hWnd), L"Input Destination Time");
            EXPECT_EQ(uitest::TextOf(GetDlgItem(dialog.m_hWnd, IDC_STATIC_GO1)), L"Input Specific Destination Time");
            EXPECT_EQ(uitest::TextOf(GetDlgItem(dialog.m_hWnd, IDC_EDIT_GO)), L"00:10:00");
            // This text is typed but not confirmed. The later check for 00:10:00 thus shows that a
            // refusal brings back the opening text, not merely the previous one.
            SetWindowTextW(GetDlgItem(dialog.m_hWnd, IDC_EDIT_GO), L"1:-5");
        },
        [&] { SetWindowTextW(GetDlgItem(dialog.m_hWnd, IDC_EDIT_GO), L"1:x"); },
        [&] { Press(dialog.m_hWnd, IDOK); },
        [&] {
            EXPECT_TRUE(IsWindow(dialog.m_hWnd)) << "a refused text keeps the dialog open";
            EXPECT_EQ(uitest::TextOf(GetDlgItem(dialog.m_hWnd, IDC_EDIT_GO)), L"00:10:00");
            SetWindowTextW(GetDlgItem(dialog.m_hWnd, IDC_EDIT_GO), L"01:02:03.5");
            Press(dialog.m_hWnd, IDOK);
        },
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_TRUE(steps.AllRan());
    EXPECT_EQ(dialog.m_strTime, L"01:02:03.5");
    const auto shown = MessageDlgsShown();
    // The refused OK raises the one message and the accepted OK adds none. This has to be an
    // ASSERT, as shown[0] is read next.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text,
              L"Invalid input format. Please enter in the following format using numbers only \"hh:mm:ss:ms\"");
    EXPECT_EQ(shown[0].caption, GetProductDisplayName());
    EXPECT_EQ(shown[0].buttonSet, 0);
}

TEST_F(DlgGoTest, EmptyTextIsAcceptedAndCancelKeepsTheCallersText) {
    {
        CDlgGo dialog;
        dialog.m_strTime = L"00:00:01";
        Steps steps({[&] {
            SetWindowTextW(GetDlgItem(dialog.m_hWnd, IDC_EDIT_GO), L"");
            Press(dialog.m_hWnd, IDOK);
        }});
        EXPECT_EQ(dialog.DoModal(), IDOK);
        EXPECT_EQ(dialog.m_strTime, L"");
    }
    CDlgGo dialog;
    dialog.m_strTime = L"00:00:01";
    Steps steps({[&] {
        SetWindowTextW(GetDlgItem(dialog.m_hWnd, IDC_EDIT_GO), L"00:00:09");
        Press(dialog.m_hWnd, IDCANCEL);
    }});
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    // The edit to 00:00:09 is dropped, since Cancel leaves m_strTime alone.
    EXPECT_EQ(dialog.m_strTime, L"00:00:01");
    EXPECT_TRUE(MessageDlgsShown().empty());
}

class DlgGoScreenshot : public dialogs_test::DialogQt {};

TEST_F(DlgGoScreenshot, ForReview) {
    CDlgGo dialog;
    dialog.m_strTime = L"01:23:45.678";
    Steps steps({[&] {
        // Only the saving is checked; the picture is not compared with anything.
        EXPECT_TRUE(uitest::SaveScreenshot(dialog.m_hWnd, dialogs_test::ReviewPath("dialogs-go.png")));
        Press(dialog.m_hWnd, IDCANCEL);
    }});
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}

} // namespace
