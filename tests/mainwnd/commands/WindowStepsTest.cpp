// Window steps within the work area, size steps that keep the shape and stop
// at the skin's minimum, and the split views with their 3D subtitles.

#include "tests/mainwnd/commands/CommandsTestSupport.h"

#include "lang/ResourceIds.h"

namespace commandstest {
namespace {

class WindowStepsTest : public CommandsFixture {
protected:
    void Command(int id) { wnd->SendMessage(WM_COMMAND, static_cast<WPARAM>(id), 0); }
    static SWindowGeometry Start() {
        SWindowGeometry g;
        g.x = 100, g.y = 100;
        g.workLeft = 0, g.workTop = 0, g.workRight = 1920, g.workBottom = 1040;
        g.width = 640, g.height = 480;
        g.minWidth = 20, g.minHeight = 20, g.maxWidth = 1920, g.maxHeight = 1040;
        return g;
    }
};

TEST_F(WindowStepsTest, MovesAndSizesTable) {
    struct Row {
        int command;
        int x, y, width, height; // the start (-1: the default start)
        int ex, ey, ew, eh;
    };
    const Row rows[] = {
        {ID_PSW_LEFT, 10, -1, -1, -1, 0, 100, 640, 480},
        {ID_PSW_LEFT, 100, -1, -1, -1, 76, 100, 640, 480},
        {ID_PSW_RIGHT, 1270, -1, -1, -1, 1280, 100, 640, 480},
        {ID_PSW_TOP, -1, 5, -1, -1, 100, 0, 640, 480},
        {ID_PSW_BOTTOM, -1, 100, -1, -1, 100, 124, 640, 480},
        {ID_PSW_RIGHTBOTTOM, -1, -1, -1, -1, 1280, 560, 640, 480}, // pulled back to touch both edges
        {ID_PSW_LEFTTOP, -1, -1, -1, -1, 0, 0, 640, 480},
        // 480 × 24 / 664 = 17; 480 × 24 / 616 = 18
        {ID_PSW_SIZE_UP, -1, -1, -1, -1, 100, 100, 664, 497},
        {ID_PSW_SIZE_DN, -1, -1, -1, -1, 100, 100, 616, 462},
        {ID_PSW_SIZE_UP, -1, -1, 1910, 1000, 0, 28, 1920, 1012},
        {ID_PSW_SIZE_DN, -1, -1, 210, 160, 100, 100, 200, 150}, // below the skin's minimum: the minimum
    };
    HandlerWnd& w = Create();
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.command << " from " << r.x << "," << r.y << " " << r.width);
        SWindowGeometry g = Start();
        if (r.x >= 0) g.x = r.x;
        if (r.y >= 0) g.y = r.y;
        if (r.width >= 0) g.width = r.width, g.height = r.height;
        w.geometry = g;
        w.osd.clear();
        Command(r.command);
        EXPECT_EQ(w.geometry.x, r.ex);
        EXPECT_EQ(w.geometry.y, r.ey);
        EXPECT_EQ(w.geometry.width, r.ew);
        EXPECT_EQ(w.geometry.height, r.eh);
        wchar_t text[80];
        swprintf(text, 80, L"Position (%3d,%3d) , Size (%3d,%3d)", r.ex, r.ey, r.ew, r.eh);
        EXPECT_EQ(w.osd, std::vector<std::wstring>{text});
    }
    // Without a window geometry nothing is shown.
    w.hasGeometry = false;
    w.osd.clear();
    Command(ID_PSW_LEFT);
    EXPECT_TRUE(w.osd.empty());
}

TEST_F(WindowStepsTest, SplitViewsAndTheirSubtitles) {
    HandlerWnd& w = Create();
    g_setting.subDrawType = 1; // the picture only
    Command(ID_SPLIT_UD_U);
    EXPECT_EQ(w.panScan.halfView, 3);
    EXPECT_EQ(g_setting.n3DSubMode, 0);
    EXPECT_EQ(w.osd, std::vector<std::wstring>{L"Position (  0,  0) , Size (100,100)"});

    g_setting.subDrawType = 0;
    w.osd.clear();
    Command(ID_SPLIT_LR_R);
    EXPECT_EQ(w.panScan.halfView, 2);
    EXPECT_EQ(g_setting.n3DSubMode, 1);
    EXPECT_EQ(g_setting.b3DSubSideBySide, 1);
    EXPECT_EQ(w.osd.front(), L"3D Subtitle Left/Right Mode");
    w.osd.clear();
    Command(ID_SPLIT_UD_D);
    EXPECT_EQ(w.panScan.halfView, 4);
    EXPECT_EQ(g_setting.b3DSubSideBySide, 0);
    EXPECT_EQ(w.osd.front(), L"3D Subtitle Top/Bottom Mode");
    // Back to the whole picture: the 3D subtitle goes too.
    Command(ID_PS_DEFAULT);
    EXPECT_EQ(w.panScan.halfView, 0);
    EXPECT_EQ(g_setting.n3DSubMode, 0);
}

} // namespace
} // namespace commandstest
