// Audio-effect commands: the switches confirm the state they leave, the
// normaliser level stays within 0..100 and only moves while it is on,
// presets apply their bands, the capture folder is made before it is shown.

#include "tests/mainwnd/commands/CommandsTestSupport.h"

#include "app/Presets.h"
#include "lang/ResourceIds.h"
#include "platform/ui/UiLayer.h"

#include <filesystem>

namespace commandstest {
namespace {

// Sends audio-effect commands to the window and checks what they leave in g_setting, in the
// on-screen messages kept in osd and in the recorded calls. A test takes its window from Create(),
// puts the global settings into a known state, sends the command and compares. Both g_setting and
// osd outlive a single command, so a loop over several commands resets the one and clears the
// other before it goes on; otherwise the result of an earlier step could pass for a new one.
class AudioEffectsTest : public CommandsFixture {
protected:
    // SendMessage returns after the handler has run, so a test can check the outcome on its next
    // line without pumping messages.
    void Command(int id) { wnd->SendMessage(WM_COMMAND, static_cast<WPARAM>(id), 0); }
    // The placeholder turns a missing message into a plain text mismatch; back() on an empty
    // vector would be undefined.
    std::wstring LastOsd() const { return wnd->osd.empty() ? L"<none>" : wnd->osd.back(); }
};

TEST_F(AudioEffectsTest, SwitchesAndVoiceFilterTable) {
    struct Row {
        int command;
        int* setting;
        int before, after;
        const wchar_t* osd;
    };
    // The level rows start near the limits: up from 98 must end at 100 and down from 3 at 0, so a
    // step that overshoots is cut to the range.
    const Row rows[] = {
        {ID_EQ_ACTIVE, &g_setting.bActiveEQ, 0, 1, L"Equalizer - On"},
        {ID_EQ_ACTIVE, &g_setting.bActiveEQ, 1, 0, L"Equalizer - Off"},
        {ID_NM_ACTIVE, &g_setting.bActiveNM, 0, 1, L"Normalizer - On"},
        {ID_RB_ACTIVE, &g_setting.bActiveRB, 1, 0, L"Reverberation effect - Off"},
        {ID_3D_ACTIVE, &g_setting.bActive3D, 0, 1, L"3D Stereo effect - On"},
        {ID_VOICE_NORMAL, &g_setting.nVoiceFilter, 2, 0, L"Voice filter - Off"},
        {ID_VOICE_REMOVE, &g_setting.nVoiceFilter, 0, 1, L"Voice filter - Cut"},
        {ID_VOICE_PASS, &g_setting.nVoiceFilter, 0, 2, L"Voice filter - Isolate"},
        // The level: only while the normaliser is on, within 0..100, the message each time.
        {ID_NM_VOLUP, &g_setting.nNMVolume, 98, 100, L"Normalizer level: 100"},
        {ID_NM_VOLUP, &g_setting.nNMVolume, 100, 100, L"Normalizer level: 100"},
        {ID_NM_VOLDN, &g_setting.nNMVolume, 3, 0, L"Normalizer level: 0"},
    };
    HandlerWnd& w = Create();
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.command << " from " << r.before);
        g_setting.Reset(false);
        // The level commands need the normaliser on. The row's own starting value is written after
        // this, so it has the last word for the switches.
        g_setting.bActiveNM = r.command == ID_NM_ACTIVE ? 0 : 1;
        *r.setting = r.before;
        w.osd.clear();
        Command(r.command);
        EXPECT_EQ(*r.setting, r.after);
        EXPECT_EQ(LastOsd(), r.osd);
    }
    // With the normaliser off the level keys do nothing.
    g_setting.bActiveNM = 0;
    g_setting.nNMVolume = 40;
    w.osd.clear();
    Command(ID_NM_VOLUP);
    Command(ID_NM_VOLDN);
    EXPECT_EQ(g_setting.nNMVolume, 40);
    EXPECT_TRUE(w.osd.empty());
}

TEST_F(AudioEffectsTest, PresetAppliesItsBandsOnly) {
    HandlerWnd& w = Create();
    g_setting.lstEQPresets.clear();
    for (int p = 0; p < 3; ++p) {
        SEQPreset preset;
        SetPresetName(preset.name, L"preset " + std::to_wstring(p));
        // The value names preset and band: preset 1 holds 10 to 19, so bands taken from another
        // preset cannot match.
        for (int b = 0; b < 10; ++b) preset.band[b] = p * 10 + b;
        g_setting.lstEQPresets.push_back(preset);
    }
    g_setting.bActiveEQ = 0;
    Command(50601);
    for (int b = 0; b < 10; ++b) EXPECT_EQ(g_setting.sEQValues[b], 10 + b) << b;
    EXPECT_EQ(g_setting.bActiveEQ, 0);
    Command(50603); // past the list
    for (int b = 0; b < 10; ++b) EXPECT_EQ(g_setting.sEQValues[b], 10 + b) << b;
    EXPECT_TRUE(w.osd.empty());
}

TEST_F(AudioEffectsTest, CaptureFolderIsMadeBeforeItOpens) {
    mainwndtest::ScratchFolder scratch;
    HandlerWnd& w = Create();
    // None of the three nested folders exists yet, so the parents have to be made as well.
    g_setting.sACapFolder = scratch.Path() + L"/a/b/capture";
    Command(ID_ACAP_BROWSE);
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(scratch.Path()) / "a/b/capture"));
    EXPECT_TRUE(w.Has(L"OpenFolderInShell " + g_setting.sACapFolder));
}

TEST_F(AudioEffectsTest, MenusDialogsAndWirelessDisplay) {
    HandlerWnd& w = Create();
    Command(ID_EQ_PRESET);
    Command(ID_VOICE_FILTER);
    Command(ID_AUDIO_EXPERT);
    EXPECT_TRUE(w.Has(L"ShowContextMenu -1 -1 11 8 0"));
    EXPECT_TRUE(w.Has(L"ShowContextMenu -1 -1 11 15 0"));
    EXPECT_TRUE(w.Has(L"ShowPreferences 4 0"));
    // setting.ini has no wireless-display switch: the not-supported box.
    Command(ID_WIDI);
    EXPECT_TRUE(w.Has(L"ErrorBox [#0140]WiDi is not currently supported."));
}

} // namespace
} // namespace commandstest
