// The Accessibility page: the installed voices, the "use" box enabling the
// rest, every change stored and handed to the main window, the switch-on
// notice spoken only when asked for.

#include "tests/prefs/PrefsTestSupport.h"

#include "app/GlobalSetting.h"
#include "dialogs/TextToSpeech.h"
#include "lang/ResourceIds.h"

#include <mutex>

namespace page_accessibility_test {

using namespace prefs_test;

// Opens the preferences frame on category 6, page 2, drives its controls with window messages and
// compares g_setting, the enabled states and the calls recorded by mainWnd. A test seeds g_setting
// first, because the page reads it while opening, then does its work inside WithPage, which ends
// by sending IDOK. Speech arrives through a sink installed in SetUp, possibly on another thread,
// so spoken is touched under spokenLock, and Spoken waits for silence before copying it.
class AccessibilityPage : public PrefsFixture {
protected:
    void SetUp() override {
        PrefsFixture::SetUp();
        CTextToSpeech::SetSampleSinkForTesting([this](const std::wstring& text, const int16_t*, int) {
            std::lock_guard<std::mutex> lock(spokenLock);
            // One utterance may reach the sink in several pieces with the same text, so a text
            // equal to the last one recorded is not added again. Two pieces of one notice
            // therefore give one entry.
            if (spoken.empty() || spoken.back() != text) spoken.push_back(text);
        });
    }
    void TearDown() override {
        // Speech still running would call a sink that captures this fixture, so it must finish
        // before the sink is removed and the fixture goes away.
        CTextToSpeech::WaitUntilIdleForTesting();
        CTextToSpeech::SetSampleSinkForTesting(nullptr);
        PrefsFixture::TearDown();
    }
    void WithPage(const std::function<void(HWND)>& body) {
        CSettingDlgMain frame(nullptr);
        frame.m_nRequestCategory = 6;
        frame.m_nRequestPage = 2;
        RunFrame(frame, {[&] {
            HWND page = PageWindow(frame, 6, 2);
            ASSERT_NE(page, nullptr);
            body(page);
            frame.SendMessage(WM_COMMAND, IDOK, 0);
        }});
    }
    std::vector<std::wstring> Spoken() {
        CTextToSpeech::WaitUntilIdleForTesting();
        std::lock_guard<std::mutex> lock(spokenLock);
        return spoken;
    }
    static void Scroll(HWND page, int id, int pos) {
        HWND slider = GetDlgItem(page, id);
        SendMessageW(slider, TBM_SETPOS, TRUE, pos);
        // TBM_SETPOS moves the thumb without telling the page, so the scroll message is sent by
        // hand. A position of -7 travels as 0xFFF9 in the high word and has to be read back as a
        // signed number.
        SendMessageW(page, WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, pos), reinterpret_cast<LPARAM>(slider));
    }
    std::mutex spokenLock;
    std::vector<std::wstring> spoken;
};

TEST_F(AccessibilityPage, VoicesAndEnabling) {
    const int dependents[] = {IDC_CB_TTSENGINE, IDC_SD_TTSSPEED, IDC_SD_TTSVOLUME, IDC_CK_TTSACTIVENOTIFY,
                              IDC_CK_TTSREADCONTINUE, IDC_EDIT_TTSSAMPLE, IDC_BTN_TTSTEST, IDC_BTN_RESET_TTSSPEED,
                              IDC_BTN_RESET_TTSVOLUME};
    for (int active : {0, 1}) {
        g_setting.bTTSActive = active;
        g_setting.sTTSEngine = L"";
        WithPage([&](HWND page) {
            const auto count = SendDlgItemMessageW(page, IDC_CB_TTSENGINE, CB_GETCOUNT, 0, 0);
            // An empty stored voice becomes the first one's name (none without voices).
            EXPECT_EQ(g_setting.sTTSEngine, count > 0 ? ItemText(page, IDC_CB_TTSENGINE, 0) : std::wstring());
            for (int id : dependents) EXPECT_EQ(Enabled(page, id), active == 1) << id;
            EXPECT_TRUE(Enabled(page, IDC_CK_TTSACTIVE));
            wchar_t sample[80] = {};
            GetDlgItemTextW(page, IDC_EDIT_TTSSAMPLE, sample, 80);
            EXPECT_STREQ(sample, L"It is TTS Function Test. Text To Speech.");
        });
    }
}

TEST_F(AccessibilityPage, ChangesAreAppliedAtOnceAndTheNoticeSpokenWhenAsked) {
    g_setting.bTTSActive = 0;
    g_setting.bTTSActiveNotify = 0;
    g_setting.nTTSSpeed = 0;
    g_setting.nTTSVolume = 100;
    WithPage([&](HWND page) {
        ClickCheck(page, IDC_CK_TTSACTIVE, true); // no notice asked for
        EXPECT_EQ(g_setting.bTTSActive, 1);
        EXPECT_TRUE(Enabled(page, IDC_SD_TTSSPEED));
        ClickCheck(page, IDC_CK_TTSACTIVENOTIFY, true);
        EXPECT_EQ(g_setting.bTTSActiveNotify, 1);
        ClickCheck(page, IDC_CK_TTSACTIVE, false);
        ClickCheck(page, IDC_CK_TTSACTIVE, true); // now the notice is spoken
        // (the page's speech ends with the page: listen while it is open)
        if (CTextToSpeech().HasEngine()) {
            EXPECT_EQ(Spoken(), std::vector<std::wstring>{L"Turn on TTS function."});
        }
        Scroll(page, IDC_SD_TTSSPEED, -7);
        EXPECT_EQ(g_setting.nTTSSpeed, -7) << "every step is applied";
        Scroll(page, IDC_SD_TTSVOLUME, 40);
        EXPECT_EQ(g_setting.nTTSVolume, 40);
        Click(page, IDC_BTN_RESET_TTSSPEED);
        EXPECT_EQ(g_setting.nTTSSpeed, 0);
        ClickCheck(page, IDC_CK_TTSREADCONTINUE, true);
        EXPECT_EQ(g_setting.bTTSReadContinue, 1);
    });
    // One call for each of the eight changes: three clicks on the switch, the notice box, two
    // slider moves, the speed reset and the read-continue box. Opening the page and closing it
    // with OK add none.
    EXPECT_EQ(mainWnd.With(L"ApplySpeechSettings").size(), 8u);
}

} // namespace page_accessibility_test
