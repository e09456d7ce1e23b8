// The play-information dialog: one at a time, gone with its close message.

#include "tests/mainwnd/part2/Part2TestSupport.h"

#include "app/RegisteredMessages.h"
#include "dialogs/DlgPlayInfo.h"
#include "lang/ResourceIds.h"

namespace part5test {
namespace {

class InfoDialogsTest : public part2test::Part2Fixture {};

TEST_F(InfoDialogsTest, PlayInformationOpensOnceAndCloses) {
    part2test::HandlerWnd& w = Create();
    w.SendMessage(WM_COMMAND, ID_PLAYINFO, 0);
    CDlgPlayInfo* dialog = w.m_pPlayInfoDlg;
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(::IsWindowVisible(dialog->m_hWnd));
    EXPECT_EQ(w.GetPlayInfoWindow(), dialog->m_hWnd);
    w.SendMessage(WM_COMMAND, ID_PLAYINFO, 0);
    EXPECT_EQ(w.m_pPlayInfoDlg, dialog);
    w.RefreshPlayInfoDialog();
    // Its own close button tells the window, which lets it go.
    dialog->SendMessage(WM_COMMAND, IDCANCEL, 0);
    Pump();
    EXPECT_EQ(w.m_pPlayInfoDlg, nullptr);
    EXPECT_EQ(w.GetPlayInfoWindow(), nullptr);
}

} // namespace
} // namespace part5test
