// Size presets, full-screen switches, keep-ratio and aspect-ratio cycles and the output types.

#include "tests/mainwnd/commands/CommandsTestSupport.h"

#include "app/GlobalSetting.h"
#include "lang/ResourceIds.h"
#include "mainwnd/OsdTexts.h"

namespace commandstest {
namespace {

class SizeAspectTest : public CommandsFixture {
protected:
    // A ratio of 0:0 means the default one, and output type 0 accepts ratio commands, which the
    // tests below rely on.
    HandlerWnd& Ready() {
        HandlerWnd& w = Create();
        g_setting.nScreenMode = 0;
        g_setting.nKeepRatio = 1;
        g_setting.sizeRatio = SIZE{0, 0};
        g_setting.nRatioOutputType = 0;
        return w;
    }
    void Command(HandlerWnd& w, int id) { w.SendMessage(WM_COMMAND, static_cast<WPARAM>(id), 0); }
};

TEST_F(SizeAspectTest, SizePresetsTable) {
    // Each row holds the command, the argument expected for ResizeToVideo and the message. Sizes
    // that are not percentages use negative arguments: -3 for the minimum and -1 for the desktop
    // fit.
    const std::tuple<int, int, const wchar_t*> rows[] = {
        {ID_SIZE_MINSIZE, -3, L"Minimum Size"}, {ID_SIZE_05, 50, L"Size: 50%"},   {ID_SIZE_10, 100, L"Size: 100%"},
        {ID_SIZE_15, 150, L"Size: 150%"},       {ID_SIZE_20, 200, L"Size: 200%"},
        {ID_SIZE_WIDTH, -1, L"Size: Fit to Desktop Resolution"}};
    for (const auto& [id, percent, text] : rows) {
        SCOPED_TRACE(id);
        HandlerWnd& w = Ready();
        Command(w, id);
        // Comparing the whole list also proves that the command resized once only.
        EXPECT_EQ(w.With(L"ResizeToVideo"), (std::vector<std::wstring>{L"ResizeToVideo " + std::to_wstring(percent)}));
        ASSERT_EQ(w.osd.size(), 1u);
        EXPECT_EQ(w.osd[0], text);
        TearDown();
        SetUp();
    }
}

// Each command owns one mode: full screen 1, stretch 2, ratio 3. Sent in its own mode it goes back
// to 0; sent in another it switches straight over, as from 2 to 1 below, without passing through
// 0.
TEST_F(SizeAspectTest, FullScreenSwitches) {
    HandlerWnd& w = Ready();
    Command(w, ID_SIZE_FULLSCREEN);
    EXPECT_EQ(g_setting.nScreenMode, 1);
    Command(w, ID_SIZE_FULLSCREEN);
    EXPECT_EQ(g_setting.nScreenMode, 0);
    Command(w, ID_SIZE_FULLSTRETCH);
    EXPECT_EQ(g_setting.nScreenMode, 2);
    Command(w, ID_SIZE_FULLSCREEN);
    EXPECT_EQ(g_setting.nScreenMode, 1);
    Command(w, ID_SIZE_FULLRATIO);
    EXPECT_EQ(g_setting.nScreenMode, 3);
    Command(w, ID_SIZE_FULLRATIO);
    EXPECT_EQ(g_setting.nScreenMode, 0);
    // None of the six switches puts a message on the screen.
    EXPECT_TRUE(w.osd.empty());
}

TEST_F(SizeAspectTest, KeepRatioCycle) {
    HandlerWnd& w = Ready();
    // Starts from 0 and not from the 1 that Ready sets, so that three commands pass through 1 and
    // 2 and end where they began.
    g_setting.nKeepRatio = 0;
    std::vector<int> modes;
    for (int i = 0; i < 3; ++i) {
        Command(w, ID_RATIO_KEEP);
        modes.push_back(g_setting.nKeepRatio);
    }
    EXPECT_EQ(modes, (std::vector<int>{1, 2, 0}));
    EXPECT_EQ(w.osd, (std::vector<std::wstring>{mainwnd::StringTable(L"lang_KeepRatioNormal"),
                                                mainwnd::StringTable(L"lang_KeepRatioFull"),
                                                mainwnd::StringTable(L"lang_KeepRatioNone")}));
}

TEST_F(SizeAspectTest, NextRatioCyclesThroughThePresets) {
    HandlerWnd& w = Ready();
    std::vector<std::wstring> seen;
    // Five presets and then the default make six steps, so the last one shows that the cycle
    // closes at 0:0.
    for (int i = 0; i < 6; ++i) {
        w.SendMessage(WM_COMMAND, 4577, 0);
        seen.push_back(std::to_wstring(g_setting.sizeRatio.cx) + L":" + std::to_wstring(g_setting.sizeRatio.cy));
    }
    EXPECT_EQ(seen, (std::vector<std::wstring>{L"4:3", L"16:9", L"185:100", L"235:100", L"100:100", L"0:0"}));
    EXPECT_EQ(w.osd.back(), L"Aspect Ratio: Default");
}

TEST_F(SizeAspectTest, TvOutputRefusesRatiosSilently) {
    HandlerWnd& w = Ready();
    Command(w, ID_RATIOTYPE_TV43);
    EXPECT_EQ(g_setting.nRatioOutputType, 1);
    EXPECT_EQ(w.osd.back(), L"Screen ratio: TV-OUT (4x3)");
    // Removes the message of the output switch, so that an empty list proves the refused ratio
    // said nothing.
    w.osd.clear();
    Command(w, ID_RATIO_4X3);
    EXPECT_EQ(g_setting.sizeRatio.cx, 0);
    EXPECT_TRUE(w.osd.empty());
    // The same ratio command is taken once the output is the monitor again, so the refusal depends
    // on the output type alone.
    Command(w, ID_RATIOTYPE_MONITOR);
    Command(w, ID_RATIO_4X3);
    EXPECT_EQ(g_setting.sizeRatio.cx, 4);
    EXPECT_EQ(w.osd.back(), L"Aspect Ratio: 4x3");
}

} // namespace
} // namespace commandstest
