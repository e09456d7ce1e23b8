// The Audio Effects page: what its controls send to the main window and which
// controls its boxes enable.

#include "tests/prefs/PrefsTestSupport.h"

#include "app/GlobalSetting.h"
#include "lang/ResourceIds.h"

namespace page_audio_effect_test {

using namespace prefs_test;

using Calls = std::vector<std::wstring>;

// Opens the preferences frame on category 4, page 2, works its sliders, buttons and boxes, and
// checks what reaches the main window. mainWnd keeps calls as text, the method name followed by
// its arguments, and With picks out those of one method, so whole call sequences can be compared.
// Settings are seeded before WithPage because the page takes its starting positions from them. The
// body runs while the page is open, then WithPage sends IDOK to end the frame.
class AudioEffectPage : public PrefsFixture {
protected:
    void WithPage(const std::function<void(HWND)>& body) {
        CSettingDlgMain frame(nullptr);
        frame.m_nRequestCategory = 4;
        frame.m_nRequestPage = 2;
        RunFrame(frame, {[&] {
            HWND page = PageWindow(frame, 4, 2);
            ASSERT_NE(page, nullptr);
            body(page);
            frame.SendMessage(WM_COMMAND, IDOK, 0);
        }});
    }
    static void Scroll(HWND page, int id, int pos, int code = TB_THUMBTRACK) {
        HWND slider = GetDlgItem(page, id);
        SendMessageW(slider, TBM_SETPOS, TRUE, pos);
        // Setting the position sends no notification, so the page hears of the move through this
        // message. The slider already stands at pos whatever the code is, which lets a test move
        // it without the page acting.
        SendMessageW(page, WM_HSCROLL, MAKEWPARAM(code, pos), reinterpret_cast<LPARAM>(slider));
    }
    static int SliderPos(HWND page, int id) {
        return static_cast<int>(SendDlgItemMessageW(page, id, TBM_GETPOS, 0, 0));
    }
};

TEST_F(AudioEffectPage, StoredValuesShowAndBoxesEnableTheirSliders) {
    struct Case {
        int voice;
        bool reverb, surround;
    };
    // The voice value picks one of three radios, 0 to 2, while the two boxes cover off/off,
    // on/off, off/on and on/on, so a control tied to the wrong box shows up.
    const Case cases[] = {{0, false, false}, {1, true, false}, {2, false, true}, {2, true, true}};
    const int reverbControls[] = {IDC_SD_REVERB_LEVEL, IDC_SD_REVERB_FREQ,  IDC_SD_REVERB_DELAY,
                                  IDC_BTN_REVERB_LEVEL, IDC_BTN_REVERB_FREQ, IDC_BTN_REVERB_DELAY};
    for (const Case& c : cases) {
        g_setting.nVoiceFilter = c.voice;
        g_setting.bActiveRB = c.reverb;
        g_setting.bActive3D = c.surround;
        g_setting.nRBLevel = 5;
        g_setting.nRBFreq = 11000;
        g_setting.nRBDelay = 1400;
        g_setting.n3DLevel = 450;
        WithPage([&](HWND page) {
            const int radios[3] = {IDC_RD_VOICE_NONE, IDC_RD_VOICE_REMOVE, IDC_RD_VOICE_PASS};
            for (int i = 0; i < 3; ++i) EXPECT_EQ(Checked(page, radios[i]), i == c.voice) << i;
            EXPECT_EQ(SliderPos(page, IDC_SD_REVERB_LEVEL), 5);
            EXPECT_EQ(SliderPos(page, IDC_SD_REVERB_FREQ), 11000);
            EXPECT_EQ(SliderPos(page, IDC_SD_REVERB_DELAY), 1400);
            EXPECT_EQ(SliderPos(page, IDC_SD_3D_LEVEL), 450);
            for (int id : reverbControls) EXPECT_EQ(Enabled(page, id), c.reverb) << id;
            for (int id : {IDC_SD_3D_LEVEL, IDC_BTN_3D_LEVEL}) EXPECT_EQ(Enabled(page, id), c.surround) << id;
            // Each box turns its own controls the other way.
            ClickCheck(page, IDC_CK_REVERB_ACTIVE, !c.reverb);
            ClickCheck(page, IDC_CK_3D_ACTIVE, !c.surround);
            for (int id : reverbControls) EXPECT_EQ(Enabled(page, id), !c.reverb) << id;
            for (int id : {IDC_SD_3D_LEVEL, IDC_BTN_3D_LEVEL}) EXPECT_EQ(Enabled(page, id), !c.surround) << id;
        });
        // The negated bool prints as 0 or 1: the case {1, true, false} expects "SetReverbEnabled
        // 0" and "SetSurroundEnabled 1". Comparing the whole list also shows that opening and
        // closing the page sends neither call by itself.
        EXPECT_EQ(mainWnd.With(L"SetReverbEnabled"), Calls{L"SetReverbEnabled " + std::to_wstring(!c.reverb)});
        EXPECT_EQ(mainWnd.With(L"SetSurroundEnabled"), Calls{L"SetSurroundEnabled " + std::to_wstring(!c.surround)});
        // mainWnd outlives the frame, so the calls of one case must go before the next is
        // compared.
        mainWnd.calls.clear();
    }
}

TEST_F(AudioEffectPage, SlidersAndDefaultsSendTheirValues) {
    g_setting.bActiveRB = 1;
    g_setting.bActive3D = 1;
    g_setting.nRBLevel = 10;
    g_setting.nRBFreq = 3000;
    g_setting.nRBDelay = 100;
    g_setting.n3DLevel = 200;
    WithPage([&](HWND page) {
        // Moving one reverb slider sends all three values.
        Scroll(page, IDC_SD_REVERB_FREQ, 8000);
        Scroll(page, IDC_SD_REVERB_DELAY, 900, TB_ENDTRACK); // the end of a drag sends nothing
        Click(page, IDC_BTN_REVERB_LEVEL);
        Click(page, IDC_BTN_REVERB_DELAY);
        // The first entry has the level 10 and delay 100 from the settings. The level button sets
        // 24, and its call carries 900, the position left by the silent drag end, so the values
        // come from the sliders. The delay button then sets 500.
        EXPECT_EQ(mainWnd.With(L"SetReverbParams"),
                  (Calls{L"SetReverbParams 10 8000 100", L"SetReverbParams 24 8000 900", L"SetReverbParams 24 8000 500"}));
        Scroll(page, IDC_SD_3D_LEVEL, 120);
        Click(page, IDC_BTN_3D_LEVEL);
        EXPECT_EQ(mainWnd.With(L"SetSurroundLevel"), (Calls{L"SetSurroundLevel 120", L"SetSurroundLevel 300"}));
        EXPECT_EQ(SliderPos(page, IDC_SD_3D_LEVEL), 300);
        // CheckDlgButton changes a button without a notification and leaves its neighbours alone,
        // so both radios are set by hand before the click is reported.
        CheckDlgButton(page, IDC_RD_VOICE_NONE, BST_UNCHECKED);
        CheckDlgButton(page, IDC_RD_VOICE_PASS, BST_CHECKED);
        Click(page, IDC_RD_VOICE_PASS);
        EXPECT_EQ(mainWnd.With(L"SetVoiceFilter"), Calls{L"SetVoiceFilter 2"});
        // Without a main window a slider move is ignored.
        g_pBaseWnd = nullptr;
        Scroll(page, IDC_SD_REVERB_LEVEL, 30);
        Scroll(page, IDC_SD_3D_LEVEL, 400);
        Click(page, IDC_BTN_3D_LEVEL);
        g_pBaseWnd = &mainWnd;
        EXPECT_EQ(mainWnd.With(L"SetReverbParams").size(), 3u);
        EXPECT_EQ(mainWnd.With(L"SetSurroundLevel").size(), 2u);
    });
}

} // namespace page_audio_effect_test
