// The streaming-service graph: its preferred filters, the own filters made
// whatever the settings say (and the settings left alone), and opens through
// the built-in source.

#include "engine/GraphVekTv.h"

#include "app/RegisteredMessages.h"
#include "dialogs/DlgErrorMedia.h"
#include "engine/SuiteFilters.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/platform/media/MediaTestSupport.h"

#include <gtest/gtest.h>

namespace vektvgraphtest {

using enginetest::MessageWindow;

// The messages posted so far, with the render-error dialogs they carry deleted.
std::vector<MSG> DrainAndDeleteDialogs(MessageWindow& window) {
    std::vector<MSG> posted = window.Drain();
    for (const MSG& m : posted)
        if (m.message == WM_VEK_ERRORMSG && m.wParam == kErrorMsgRenderDialog)
            delete AsMediaTypeErrorDialog(m.lParam);
    return posted;
}

struct Rig {
    // The dialog for dead ends, as the main window installs it.
    bool dialogs = (InstallRenderErrorDialog(), true);
    std::unique_ptr<CGlobalSetting> settings = enginetest::MakeSettings();
    enginetest::TestHost host;
    MessageWindow messages;
    GraphVekTv graph{&host, settings.get()};
};

TEST(VekTvGraph, PreferredFiltersInOrderOnce) {
    Rig rig;
    ASSERT_TRUE(rig.graph.CreateGraph(0, nullptr, rig.messages.Wnd()));
    const GraphFilterList first = rig.graph.PreferredFilters();
    ASSERT_GE(first.size(), 5u);
    const GUID one = {0x6AC7C19E, 0x8CA0, 0x4E3D, {0x9A, 0x9F, 0x28, 0x81, 0xDE, 0x29, 0xE0, 0xAC}};
    const GUID three = {0x6BC1CFFA, 0x8FC1, 0x4261, {0xAC, 0x22, 0xCF, 0xB4, 0xCC, 0x38, 0xDB, 0x50}};
    EXPECT_EQ(first[0]->GetCLSID(), one);
    EXPECT_EQ(first[0]->GetMerit(), uint64_t(128) << 32);
    EXPECT_EQ(first[1]->GetCLSID(), CLSID_DtvDvdAudioDecoder);
    EXPECT_EQ(first[1]->GetMerit(), uint64_t(96) << 32);
    EXPECT_EQ(first[2]->GetCLSID(), three);
    EXPECT_EQ(first.back()->GetCLSID(), CLSID_DSoundRender);
    // The middle entries are the system's audio renderers (by moniker, named), or the waveOut renderer.
    for (size_t i = 3; i + 1 < first.size(); ++i) EXPECT_FALSE(first[i]->Name().empty()) << i;
    // A second creation without a close does not add them again.
    ASSERT_TRUE(rig.graph.CreateGraph(0, nullptr, rig.messages.Wnd()));
    EXPECT_EQ(rig.graph.PreferredFilters().size(), first.size());
    rig.graph.CloseGraph();
    EXPECT_TRUE(rig.graph.PreferredFilters().empty());
}

TEST(VekTvGraph, OwnFiltersWhateverTheSettingsAndSettingsUnchanged) {
    Rig rig;
    rig.settings->bNotUseYVF = 1;
    rig.settings->bNotUseYAF = 1;
    ASSERT_TRUE(rig.graph.CreateGraph(0, nullptr, rig.messages.Wnd()));
    EXPECT_EQ(rig.settings->bNotUseYVF, 1);
    EXPECT_EQ(rig.settings->bNotUseYAF, 1);
    EXPECT_TRUE(rig.graph.GetVideoFilter()) << "the own video filter is made";
    EXPECT_TRUE(rig.graph.GetAudioFilter()) << "the own audio filter is made";
    rig.graph.CloseGraph();
}

TEST(VekTvGraph, OpensThroughTheBuiltInSourceAndReportsAFailedLoad) {
    const std::string mp4 = mediatest::Sample("mp4");
    if (mp4.empty()) GTEST_SKIP();
    Rig rig;
    ASSERT_TRUE(rig.graph.CreateGraph(0, nullptr, rig.messages.Wnd()));
    ASSERT_EQ(rig.graph.OpenMedia(enginetest::Wide(mp4).c_str(), 0), 0);
    ASSERT_TRUE(rig.graph.GetSource());
    const auto names = enginetest::FilterNames(rig.graph.GetGraph().Get());
    EXPECT_NE(std::find(names.begin(), names.end(), L"Quindle Source Filter"), names.end());
    EXPECT_TRUE(rig.graph.CanSeekKeyframe());
    EXPECT_GT(rig.graph.GetAvailableDuration(), 0);
    DrainAndDeleteDialogs(rig.messages);
    rig.graph.CloseGraph();
    EXPECT_FALSE(rig.graph.GetSource());

    ASSERT_TRUE(rig.graph.CreateGraph(0, nullptr, rig.messages.Wnd()));
    DrainAndDeleteDialogs(rig.messages);
    EXPECT_EQ(rig.graph.OpenMedia(enginetest::Wide(mediatest::TempDir() + "/missing.mp4").c_str(), 0), -1);
    EXPECT_FALSE(rig.graph.GetSource());
    EXPECT_GE(MessageWindow::Count(DrainAndDeleteDialogs(rig.messages), WM_VEK_ERRORMSG), 1);
    EXPECT_EQ(rig.graph.OpenMedia((L"/" + std::wstring(kMaxMediaPath, L'x')).c_str(), 0), -1);
    rig.graph.CloseGraph();
}

} // namespace vektvgraphtest
