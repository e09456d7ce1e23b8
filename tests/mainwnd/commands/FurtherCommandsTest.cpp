// Further commands: the default open choice, the one-key A-B cycle, audio
// sync steps, pan-and-scan presets in turn, the message display modes,
// deleting the playing file and the advertisement button.

#include "tests/mainwnd/commands/CommandsTestSupport.h"

#include "app/Presets.h"
#include "lang/ResourceIds.h"
#include "mainwnd/OpenMediaSrc.h"

#include <climits>

namespace commandstest {
namespace {

class FurtherCommandsTest : public CommandsFixture {
protected:
    // Runs the handler to its end before returning, so the checks can follow directly.
    void Command(int id) { wnd->SendMessage(WM_COMMAND, static_cast<WPARAM>(id), 0); }
};

TEST_F(FurtherCommandsTest, DefaultOpenAndOneKeyRepeat) {
    HandlerWnd& w = Create();
    // Relies on four consecutive command ids from ID_DEFOPEN_EASY, in the order of the setting's
    // values 0 to 3.
    for (int i = 0; i < 4; ++i) {
        Command(ID_DEFOPEN_EASY + i);
        EXPECT_EQ(g_setting.nDefaultOpen, i);
    }
    w.hasGraph = true;
    // 600 s long, so that both marks, at 10 s and 20 s, lie inside the media.
    w.duration = 600LL * 10000000;
    w.position = 10LL * 10000000;
    Command(ID_RC_TOGGLE_AB); // A
    EXPECT_EQ(g_setting.llRepeatStart, 10LL * 10000000);
    // LLONG_MIN marks an end that is not set yet.
    EXPECT_EQ(g_setting.llRepeatEnd, LLONG_MIN);
    w.position = 20LL * 10000000;
    Command(ID_RC_TOGGLE_AB); // B
    EXPECT_EQ(g_setting.llRepeatEnd, 20LL * 10000000);
    Command(ID_RC_TOGGLE_AB); // both gone
    // A cleared start is LLONG_MAX and a cleared end LLONG_MIN, so an unset range has its start
    // after its end and can't be taken for a real one.
    EXPECT_EQ(g_setting.llRepeatStart, LLONG_MAX);
    EXPECT_EQ(g_setting.llRepeatEnd, LLONG_MIN);
}

TEST_F(FurtherCommandsTest, AudioSyncSteps) {
    HandlerWnd& w = Create();
    Command(ID_SOUND_SYNC_01B); // no graph
    EXPECT_TRUE(w.osd.empty());
    w.hasGraph = true;
    // Each step adds 100 ms: two make 200, shown as +0.2 second.
    Command(ID_SOUND_SYNC_01B);
    Command(ID_SOUND_SYNC_01B);
    EXPECT_EQ(w.audioDelay, 200);
    EXPECT_EQ(w.osd.back(), L"Shift audio : +0.2 second");
    // Three steps the other way: 200 - 300 = -100, so the shift passes zero and the message
    // changes sign.
    Command(ID_SOUND_SYNC_01F);
    Command(ID_SOUND_SYNC_01F);
    Command(ID_SOUND_SYNC_01F);
    EXPECT_EQ(w.osd.back(), L"Shift audio : -0.1 second");
    Command(ID_SOUND_SYNC_DEFAULT);
    EXPECT_EQ(w.audioDelay, 0);
    EXPECT_EQ(w.osd.back(), L"No audio sync : 0.0 second");
    w.audioDelayOk = false; // a failing filter: silent
    w.osd.clear();
    Command(ID_SOUND_SYNC_01B);
    Command(ID_SOUND_SYNC_DEFAULT);
    EXPECT_TRUE(w.osd.empty());
}

TEST_F(FurtherCommandsTest, PanScanPresetsInTurn) {
    HandlerWnd& w = Create();
    // The expected names need exactly the three presets added below.
    g_setting.psPresets.DeleteAllRecords();
    for (const wchar_t* name : {L"Wide", L"Tall", L"Zoom"}) {
        SPSPreset p;
        SetPresetName(p.name, name);
        g_setting.psPresets.Add(p);
    }
    // An empty name matches none of the presets, which makes the first toggle start at the top of
    // the list.
    g_setting.sCurPsPreset.clear();
    Command(ID_PS_TOGGLE); // none active: the first
    Command(ID_PS_TOGGLE);
    Command(ID_PS_TOGGLE);
    Command(ID_PS_TOGGLE); // after the last: the first again
    EXPECT_EQ(w.With(L"ApplyPanScanPreset"),
              (std::vector<std::wstring>{L"ApplyPanScanPreset Wide", L"ApplyPanScanPreset Tall",
                                         L"ApplyPanScanPreset Zoom", L"ApplyPanScanPreset Wide"}));
    EXPECT_EQ(w.osd.back(), L"Pan & Scan: Wide");
    w.calls.clear();
    // The menu ids count from 54000, so 54002 is index 2, the third preset, and 54003 is one past
    // the end and must apply nothing.
    Command(54002);
    Command(54003); // past the list
    EXPECT_EQ(w.With(L"ApplyPanScanPreset"), std::vector<std::wstring>{L"ApplyPanScanPreset Zoom"});
}

TEST_F(FurtherCommandsTest, MessageModesDeleteAndAdvertisement) {
    HandlerWnd& w = Create();
    // Starting from 0, the first press already moves on, so the overlay mode is the first name
    // shown.
    g_setting.msgDrawType = 0;
    const wchar_t* const names[] = {L"Overlay Message Mode", L"Layered Window Message Mode", L"Image Message Mode"};
    for (const wchar_t* name : names) {
        Command(IDC_TOGGLE_MESSAGE_TYPE);
        EXPECT_EQ(w.osd.back(), name);
    }
    // Deleting needs an open, paused or playing file.
    Command(ID_DELETE_CURRENT_FILE);
    // Lives on the stack, so the window's pointer to it is cleared below before the test ends.
    COpenMediaSrc request;
    w.m_pOpenMediaSrc = &request;
    w.hasGraph = true;
    // With a graph and a request in place, only the state still stands in the way: 2 refuses, 4
    // lets the deletion through.
    w.playbackState = 2;
    Command(ID_DELETE_CURRENT_FILE);
    EXPECT_TRUE(w.With(L"DeletePlaylistEntries").empty());
    w.playbackState = 4;
    Command(ID_DELETE_CURRENT_FILE);
    // One call in all, so the two earlier commands left nothing behind.
    EXPECT_EQ(w.With(L"DeletePlaylistEntries"),
              std::vector<std::wstring>{L"DeletePlaylistEntries 0 1 1 Will you delete the current playback file?"});
    w.m_pOpenMediaSrc = nullptr;
    Command(ID_AD_BUTTON); // no link: nothing
    w.m_strImageAdLink = L"https://ads.example/x";
    Command(ID_AD_BUTTON);
    EXPECT_EQ(w.With(L"OpenUrlExternally"), std::vector<std::wstring>{L"OpenUrlExternally https://ads.example/x"});
}

} // namespace
} // namespace commandstest
