// The file navigator's rows carry the program's icons once the main window
// has registered its resources: folders, videos and other files each look
// their own, and the two folder kinds alike.

#include "app/GlobalSetting.h"
#include "mainwnd/MainWndResources.h"
#include "platform/user/QtBackend.h"
#include "prefs/DlgNavigator.h"
#include "tests/mainwnd/MainWndTestSupport.h"
#include "tests/platform/ui/UiTestSupport.h"

#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <map>
#include <set>

namespace navigator_icons_test {

class NavigatorIcons : public uitest::QtFixture {};

TEST_F(NavigatorIcons, FoldersVideosAndOtherFilesEachHaveTheirOwnIcon) {
    mainwndtest::UseEnglishTexts();
    mainwnd::RegisterMainWindowResources();
    mainwndtest::ScratchFolder scratch;
    scratch.File(L"Holiday/beach.mkv");
    scratch.File(L"clip.avi");
    scratch.File(L"song.mp3");
    g_setting.iNavColor = 0;
    g_setting.iNavCoordi = 0;
    CDlgNavigator dialog;
    dialog.m_startPath = scratch.Path() + L"/";
    ASSERT_TRUE(dialog.Create(CDlgNavigator::IDD, nullptr));
    dialog.ShowWindow(SW_SHOW);
    dialog.m_fileList.SetCurSel(-1); // every row on the same background
    RedrawWindow(dialog.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    uitest::PumpFor(20);
    QWidget* widget = vek::user::WidgetForWindow(dialog.m_fileList.m_hWnd);
    ASSERT_NE(widget, nullptr);
    const QImage shown = widget->grab().toImage();
    // The icon's square of each row, by the row's kind; the rest of the row's
    // start (with no icon, the text would begin there) as the background.
    std::map<int, std::set<QByteArray>> iconsByKind;
    std::set<int> rowsWithMarks;
    for (int row = 0; row < dialog.m_fileList.GetCount(); ++row) {
        RECT r{};
        ASSERT_NE(dialog.m_fileList.GetItemRect(row, &r), LB_ERR);
        ASSERT_GE(r.bottom - r.top, 20) << "rows tall enough to tell icons apart";
        const QImage icon = shown.copy(r.left + 1, r.top + 1, 20, r.bottom - r.top - 2);
        const QRgb background = icon.pixel(icon.width() - 1, 0);
        bool marked = false;
        for (int y = 0; y < icon.height() && !marked; ++y)
            for (int x = 0; x < icon.width() && !marked; ++x) marked = icon.pixel(x, y) != background;
        if (marked) rowsWithMarks.insert(row);
        const int kind = static_cast<int>(dialog.m_fileList.GetItemData(row));
        iconsByKind[kind].insert(QByteArray(reinterpret_cast<const char*>(icon.constBits()), icon.sizeInBytes()));
    }
    // The listing: the way up (kind 4), the subfolder (kind 3), a video (1), a sound file (2).
    for (int kind : {1, 2, 3, 4}) ASSERT_EQ(iconsByKind[kind].size(), 1u) << "kind " << kind;
    EXPECT_EQ(rowsWithMarks.size(), static_cast<size_t>(dialog.m_fileList.GetCount())) << "every row has an icon";
    const QByteArray folder = *iconsByKind[3].begin();
    EXPECT_EQ(*iconsByKind[4].begin(), folder) << "both folder kinds show the folder icon";
    EXPECT_NE(*iconsByKind[1].begin(), folder);
    EXPECT_NE(*iconsByKind[2].begin(), folder);
    EXPECT_NE(*iconsByKind[1].begin(), *iconsByKind[2].begin()) << "a video and another file look alike";
    dialog.DestroyWindow();
}

} // namespace navigator_icons_test
