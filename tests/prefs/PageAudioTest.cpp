// The Audio page: equaliser bands and presets, normaliser, channels, and the
// device list.

#include "tests/prefs/PrefsTestSupport.h"

#include "app/GlobalSetting.h"
#include "common/MessageDlg.h"
#include "lang/ResourceIds.h"
#include "platform/text/TextConv.h"
#include "platform/ui/UiLayer.h"

namespace page_audio_test {

using namespace prefs_test;

// Works the equaliser, normaliser and channel controls on category 4, page 0, and checks the calls
// sent to mainWnd and the values stored in g_setting. SetUp gives each test two presets, Flat and
// Loud, with the bands at 0, and WithPage runs the test's body while the page is open. Adding a
// preset needs a second path, because its name dialog is modal: AddThroughMenu leaves a step in
// g_presetDialogBody and a timer runs it inside the dialog's own loop. The position of an id in
// kBands is the band number used in the calls.
constexpr int kBands[10] = {IDC_SD_EQ01, IDC_SD_EQ02, IDC_SD_EQ03, IDC_SD_EQ04, IDC_SD_EQ05,
                            IDC_SD_EQ06, IDC_SD_EQ07, IDC_SD_EQ08, IDC_SD_EQ09, IDC_SD_EQ10};

SEQPreset Preset(const wchar_t* name, int value) {
    SEQPreset preset;
    SetPresetName(preset.name, name);
    for (int& band : preset.band) band = value;
    return preset;
}

class AudioPage : public PrefsFixture {
protected:
    void SetUp() override {
        PrefsFixture::SetUp();
        g_setting.bActiveEQ = 1;
        // With the bands at 0 the page finds Flat, preset 0, as the matching one; 30 in Loud keeps
        // the two apart.
        for (int& value : g_setting.sEQValues) value = 0;
        g_setting.lstEQPresets.clear();
        g_setting.lstEQPresets.push_back(Preset(L"Flat", 0));
        g_setting.lstEQPresets.push_back(Preset(L"Loud", 30));
    }
    void WithPage(const std::function<void(HWND)>& body) {
        CSettingDlgMain frame(nullptr);
        frame.m_nRequestCategory = 4;
        frame.m_nRequestPage = 0;
        RunFrame(frame, {[&] {
            HWND page = PageWindow(frame, 4, 0);
            ASSERT_NE(page, nullptr);
            body(page);
            frame.SendMessage(WM_COMMAND, IDOK, 0);
        }});
    }
    static int SliderPos(HWND page, int id) {
        return static_cast<int>(SendDlgItemMessageW(page, id, TBM_GETPOS, 0, 0));
    }
    static void Scroll(HWND page, int id, int pos, UINT message) {
        HWND slider = GetDlgItem(page, id);
        SendMessageW(slider, TBM_SETPOS, TRUE, pos);
        // TBM_SETPOS does not notify the page, so the scroll message is sent as well. The caller
        // picks its kind: WM_VSCROLL for the bands, WM_HSCROLL for the level slider.
        SendMessageW(page, message, MAKEWPARAM(TB_THUMBTRACK, pos), reinterpret_cast<LPARAM>(slider));
    }
};

TEST_F(AudioPage, BandSlidersShowAndSendTheNegatedPosition) {
    g_setting.sEQValues[2] = 40;
    WithPage([&](HWND page) {
        // A vertical slider has its smallest value at the top, so a band of 40 is shown at -40.
        // Since 40 fits neither Flat (0) nor Loud (30), no preset is selected.
        EXPECT_EQ(SliderPos(page, kBands[2]), -40) << "raising a slider raises the band";
        EXPECT_EQ(Selection(page, IDC_CB_EQPRESET), -1) << "no preset has these values";
        Scroll(page, kBands[9], -25, WM_VSCROLL);
        EXPECT_EQ(mainWnd.With(L"SetEqualizerBand"), std::vector<std::wstring>{L"SetEqualizerBand 9 25"});
        mainWnd.calls.clear();
        ChooseRow(page, IDC_CB_EQPRESET, 1);
        EXPECT_EQ(mainWnd.With(L"SetEqualizerBand").size(), 10u);
        EXPECT_EQ(mainWnd.With(L"SetEqualizerBand")[4], L"SetEqualizerBand 4 30");
        EXPECT_EQ(SliderPos(page, kBands[0]), -30);
        mainWnd.calls.clear();
        Click(page, IDC_BTN_EQRESET);
        EXPECT_EQ(mainWnd.With(L"SetEqualizerBand")[9], L"SetEqualizerBand 9 0");
        EXPECT_EQ(SliderPos(page, kBands[9]), 0);
    });
}

TEST_F(AudioPage, PresetCommands) {
    WithPage([&](HWND page) {
        EXPECT_EQ(Selection(page, IDC_CB_EQPRESET), 0) << "the bands equal the first preset";
        // Save without a selection does nothing.
        SendDlgItemMessageW(page, IDC_CB_EQPRESET, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
        Scroll(page, kBands[0], -12, WM_VSCROLL);
        // The command goes straight to the page, without the menu. Band 0 now stands at 12, yet
        // Flat must keep its 0 because no row is selected.
        SendMessageW(page, WM_COMMAND, ID_EQPRESET_SAVE, 0);
        EXPECT_EQ(g_setting.lstEQPresets.front().band[0], 0);
        // Save with one overwrites its values, name and place kept.
        SendDlgItemMessageW(page, IDC_CB_EQPRESET, CB_SETCURSEL, 1, 0);
        // CB_SETCURSEL does not notify the page, so Loud is selected without its values being
        // applied, and the scrolled -12 is saved into it as 12.
        SendMessageW(page, WM_COMMAND, ID_EQPRESET_SAVE, 0);
        EXPECT_EQ(std::wstring(g_setting.lstEQPresets.back().name), L"Loud");
        EXPECT_EQ(g_setting.lstEQPresets.back().band[0], 12);
        // Delete: the first remaining preset is applied.
        mainWnd.calls.clear();
        SendMessageW(page, WM_COMMAND, ID_EQPRESET_DELETE, 0);
        // Loud was the selected row, so Flat is left; applying it sends ten calls and takes band 0
        // from 12 back to 0.
        ASSERT_EQ(g_setting.lstEQPresets.size(), 1u);
        EXPECT_EQ(mainWnd.With(L"SetEqualizerBand").size(), 10u);
        EXPECT_EQ(SliderPos(page, kBands[0]), 0);
        // Deleting the last one leaves the bands and an empty list.
        SendDlgItemMessageW(page, IDC_CB_EQPRESET, CB_SETCURSEL, 0, 0);
        // Moves band 3 off 0 so that the restore further down has something to reset.
        Scroll(page, kBands[3], -7, WM_VSCROLL);
        mainWnd.calls.clear();
        SendMessageW(page, WM_COMMAND, ID_EQPRESET_DELETE, 0);
        EXPECT_TRUE(g_setting.lstEQPresets.empty());
        EXPECT_TRUE(mainWnd.With(L"SetEqualizerBand").empty());
        EXPECT_EQ(SendDlgItemMessageW(page, IDC_CB_EQPRESET, CB_GETCOUNT, 0, 0), 0);
        // Restore: "No" changes nothing, "Yes" brings back the shipped presets.
        QueueMessageDlgAnswer(IDNO);
        SendMessageW(page, WM_COMMAND, ID_EQPRESET_DEFAULT, 0);
        EXPECT_TRUE(g_setting.lstEQPresets.empty());
        QueueMessageDlgAnswer(IDYES);
        SendMessageW(page, WM_COMMAND, ID_EQPRESET_DEFAULT, 0);
        EXPECT_GT(g_setting.lstEQPresets.size(), 10u);
        EXPECT_EQ(SliderPos(page, kBands[3]), 0);
        EXPECT_EQ(MessageDlgsShown().back().text,
                  L"Would you like to restore the equalizer settings to the default?");
    });
}

// The new-preset dialog, answered by a step that runs inside its modal loop.
std::function<void(HWND)> g_presetDialogBody;
// Zero means no timer is running.
UINT_PTR g_presetDialogTimer = 0;

// The timer is served by whichever message loop is running, including the modal one of the name
// dialog. A tick that finds no visible active window with a name field returns and leaves the
// timer to try again.
void CALLBACK PresetDialogTick(HWND, UINT, UINT_PTR, DWORD) {
    HWND dialog = GetActiveWindow();
    if (!dialog || !GetDlgItem(dialog, IDC_ED_PRESETNAME) || !IsWindowVisible(dialog) || !g_presetDialogBody) return;
    // The timer and the stored step are cleared before the step runs, since it can dispatch
    // further messages and a later tick must not start it twice.
    KillTimer(nullptr, g_presetDialogTimer);
    g_presetDialogTimer = 0;
    auto body = std::move(g_presetDialogBody);
    // A moved-from std::function may still hold something, and AddThroughMenu waits for this one
    // to be empty.
    g_presetDialogBody = nullptr;
    body(dialog);
}

// "Add" chosen from the preset button's menu; `body` answers the name dialog.
void AddThroughMenu(HWND page, std::function<void(HWND)> body) {
    g_presetDialogBody = std::move(body);
    g_presetDialogTimer = SetTimer(nullptr, 0, 5, PresetDialogTick);
    vek::ui::testing::QueueMenuChoice(ID_EQPRESET_NEW);
    Click(page, IDC_BTN_EQPRESET);
    // The menu's command is posted: the dialog opens when it is dispatched.
    uitest::PumpUntil([] { return !g_presetDialogBody; }, 5000);
    EXPECT_FALSE(g_presetDialogBody) << "the name dialog was not shown";
    // If the wait ran out, the timer and the step are still set; they must go here, or a later
    // tick could run a step whose captured variables no longer exist.
    if (g_presetDialogTimer) KillTimer(nullptr, g_presetDialogTimer);
    g_presetDialogTimer = 0;
    g_presetDialogBody = nullptr;
}

TEST_F(AudioPage, AddAsksForANameAndKeepsTheListSorted) {
    struct Case {
        const wchar_t* name; // null: the dialog is cancelled
        int bandValue;
        std::vector<std::wstring> names;
        int selected;
    };
    // The band value decides the row shown, the name decides the place. With 17 no other preset
    // matches: "Middle" sorts after "Loud" and is shown at row 2, "Aardvark" comes first at row 0.
    // The cancelled case keeps both presets and still shows "Loud", as the bands are 30.
    const Case cases[] = {
        {nullptr, 30, {L"Flat", L"Loud"}, 1},
        // Same values as "Loud", which sorts earlier: that one is shown selected.
        {L"Zest", 30, {L"Flat", L"Loud", L"Zest"}, 1},
        {L"Middle", 17, {L"Flat", L"Loud", L"Middle"}, 2},
        {L"Aardvark", 17, {L"Aardvark", L"Flat", L"Loud"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? vek::text::WideToUtf8(c.name) : "cancel");
        g_setting.lstEQPresets.clear();
        g_setting.lstEQPresets.push_back(Preset(L"Flat", 0));
        g_setting.lstEQPresets.push_back(Preset(L"Loud", 30));
        for (int& value : g_setting.sEQValues) value = c.bandValue;
        // Forgets the menus of the case before, so the count of 1 below holds for each case.
        vek::ui::testing::ClearScript();
        WithPage([&](HWND page) {
            AddThroughMenu(page, [&](HWND dialog) {
                if (!c.name) {
                    SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
                    return;
                }
                EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDOK))) << "no name yet";
                SetDlgItemTextW(dialog, IDC_ED_PRESETNAME, c.name);
                SendMessageW(dialog, WM_COMMAND, IDOK, 0);
            });
            std::vector<std::wstring> names;
            for (const SEQPreset& preset : g_setting.lstEQPresets) names.push_back(preset.name);
            EXPECT_EQ(names, c.names);
            ASSERT_EQ(SendDlgItemMessageW(page, IDC_CB_EQPRESET, CB_GETCOUNT, 0, 0),
                      static_cast<LRESULT>(c.names.size()));
            EXPECT_EQ(Selection(page, IDC_CB_EQPRESET), c.selected);
            for (const SEQPreset& preset : g_setting.lstEQPresets)
                if (c.name && std::wstring(preset.name) == c.name)
                    for (int band : preset.band) EXPECT_EQ(band, c.bandValue);
        });
        const auto menus = vek::ui::testing::MenusShown();
        ASSERT_EQ(menus.size(), 1u);
        EXPECT_EQ(menus[0].items.front(), L"Add|" + std::to_wstring(ID_EQPRESET_NEW) + L"|") << "offered, not greyed";
    }
}

TEST_F(AudioPage, SwitchesChannelsAndNormaliser) {
    g_setting.bActiveNM = 0;
    g_setting.nAudioOutCh = 0;
    WithPage([&](HWND page) {
        EXPECT_FALSE(Enabled(page, IDC_SD_NMVOLUME));
        ClickCheck(page, IDC_CK_NMACTIVE, true);
        EXPECT_EQ(mainWnd.With(L"SetNormalizerEnabled"), std::vector<std::wstring>{L"SetNormalizerEnabled 1"});
        EXPECT_TRUE(Enabled(page, IDC_SD_NMVOLUME));
        Scroll(page, IDC_SD_NMVOLUME, 33, WM_HSCROLL);
        EXPECT_EQ(mainWnd.With(L"SetNormalizerLevel"), std::vector<std::wstring>{L"SetNormalizerLevel 33"});
        ClickCheck(page, IDC_CK_EQACTIVE, false);
        EXPECT_FALSE(Enabled(page, kBands[5]));
        EXPECT_FALSE(Enabled(page, IDC_BTN_EQPRESET));
        ChooseRow(page, IDC_CB_CH, 1);
        EXPECT_EQ(g_setting.nAudioOutCh, 2) << "stereo is stored as 2";
        ClickCheck(page, IDC_CK_SPDIF, true);
        EXPECT_EQ(g_setting.bAc3Support, 1);
        // Without a main window the level slider does nothing, and nothing breaks.
        g_pBaseWnd = nullptr;
        Scroll(page, IDC_SD_NMVOLUME, 80, WM_HSCROLL);
        // The one call is the earlier 33. The pointer stays null until the body ends, so the frame
        // is also closed without a main window.
        EXPECT_EQ(mainWnd.With(L"SetNormalizerLevel").size(), 1u);
        // No devices here besides the default entry: the list has no selection.
        EXPECT_EQ(SendDlgItemMessageW(page, IDC_CB_DEVICE, CB_GETCOUNT, 0, 0) >= 1, true);
        EXPECT_EQ(ItemText(page, IDC_CB_DEVICE, 0), L"(System Default Settings)");
    });
}

} // namespace page_audio_test
