// Outside changes of the system volumes reaching the sliders and messages,
// the sliders moved by the volume commands, and the section-skip switch.

#include "tests/mainwnd/commands/CommandsTestSupport.h"

#include "app/GlobalSetting.h"
#include "app/RegisteredMessages.h"
#include "common/SpeakerMixer.h"
#include "lang/ResourceIds.h"

namespace pagestest {
namespace {

class NoticeWnd : public commandstest::HandlerWnd {
public:
    DWORD waveControl = 77;
    bool IsWaveMixerControl(DWORD control) override { return control == waveControl; }
    std::vector<std::pair<UINT, int>> sliders;
    bool SetSkinSliderPos(UINT id, int value) override {
        sliders.emplace_back(id, value);
        return true;
    }
};

class VolumeNoticesTest : public commandstest::CommandsFixture {
protected:
    NoticeWnd& Create() {
        wnd = std::make_unique<NoticeWnd>();
        auto& w = static_cast<NoticeWnd&>(*wnd);
        EXPECT_TRUE(w.CreateMainWindow());
        w.calls.clear();
        w.osd.clear();
        w.sliders.clear();
        return w;
    }
};

TEST_F(VolumeNoticesTest, WaveChangesShowOncePerValueAndMoveTheSliderAfterTheFirst) {
    NoticeWnd& w = Create();
    struct Row {
        DWORD control;
        int volume;
        std::vector<std::wstring> osd;
        std::vector<std::pair<UINT, int>> sliders;
    };
    const Row rows[] = {
        // The first notice tells the value but leaves the slider alone.
        {77, 40, {L"System Mixer Vol : 40"}, {}},
        {77, 40, {}, {}},
        {77, 55, {L"System Mixer Vol : 55"}, {{CID_SLIDER_VOL_WAVE, 55}}},
        // Another control of the mixer is not the wave output's.
        {12, 70, {}, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.volume);
        w.osd.clear();
        w.sliders.clear();
        w.waveVolume = r.volume;
        w.SendMessage(MM_MIXM_CONTROL_CHANGE, 0, r.control);
        EXPECT_EQ(w.osd, r.osd);
        EXPECT_EQ(w.sliders, r.sliders);
    }
}

TEST_F(VolumeNoticesTest, MasterNoticesAndCommandsMoveTheMasterSlider) {
    NoticeWnd& w = Create();
    w.SendMessage(WM_MASTERVOLUME, 0, 1); // the mute flag: not shown here
    EXPECT_TRUE(w.osd.empty());
    w.SendMessage(WM_MASTERVOLUME, 1, 63);
    EXPECT_EQ(w.osd, (std::vector<std::wstring>{L"Master volume: 63 %"}));
    EXPECT_EQ(w.sliders, (std::vector<std::pair<UINT, int>>{{CID_SLIDER_VOL_MASTER, 63}}));

    // The step commands move their own slider too.
    w.sliders.clear();
    w.masterVolume = 98;
    w.SendMessage(WM_COMMAND, ID_MASTERVOLUP, 0);
    w.waveVolume = 7;
    w.SendMessage(WM_COMMAND, ID_WAVVOLDN, 0);
    EXPECT_EQ(w.sliders, (std::vector<std::pair<UINT, int>>{{CID_SLIDER_VOL_MASTER, 100}, {CID_SLIDER_VOL_WAVE, 5}}));
}

TEST_F(VolumeNoticesTest, PictureSettersMoveTheirSlidersWhenAsked) {
    NoticeWnd& w = Create();
    w.SetBrightness(30, TRUE, FALSE);
    w.SetContrast(-12, TRUE, TRUE);
    w.SetSaturation(5, FALSE, FALSE);
    EXPECT_EQ(w.sliders, (std::vector<std::pair<UINT, int>>{{CID_SLIDER_BRIGHTNESS, 30}, {CID_SLIDER_CONTRAST, -12}}));
    EXPECT_EQ(g_setting.adjustSaturation, 5);
    EXPECT_EQ(w.osd.size(), 1u);
}

TEST_F(VolumeNoticesTest, SectionSkipSwitchRecomputesThePlayRange) {
    NoticeWnd& w = Create();
    w.hasGraph = true;
    w.playbackState = 3;
    w.duration = 600LL * 10000000;
    w.position = 100LL * 10000000;
    g_setting.bSectionSkip = 0;
    g_setting.bIntroSkip = 1;
    g_setting.nIntroSec = 5;
    g_setting.bOutroSkip = 1;
    g_setting.nOutroSec = 10;
    w.SendMessage(WM_COMMAND, ID_SECTIONSKIP, 0);
    EXPECT_EQ(g_setting.bSectionSkip, 1);
    EXPECT_EQ(w.m_nPlayRangeStart, 5);
    EXPECT_EQ(w.m_nPlayRangeEnd, 590);
    ASSERT_EQ(w.seeks.size(), 1u);
    EXPECT_DOUBLE_EQ(w.seeks[0].first, 100.0);
    EXPECT_EQ(w.osd.back(), L"Use frame skip");

    w.SendMessage(WM_COMMAND, ID_SECTIONSKIP, 0);
    EXPECT_EQ(g_setting.bSectionSkip, 0);
    EXPECT_EQ(w.osd.back(), L"Do not use frame skip");
    // Switched off, playback is no longer held inside the skip's range.
    EXPECT_EQ(w.m_nPlayRangeStart, -1);
    EXPECT_EQ(w.m_nPlayRangeEnd, -1);
    // Within a play section the switch only widens the section again.
    w.m_bPlaySection = 1;
    w.m_nPlaySectionStart = 20;
    w.m_nPlaySectionEnd = 200;
    w.SendMessage(WM_COMMAND, ID_SECTIONSKIP, 0);
    EXPECT_EQ(w.m_nPlayRangeStart, 25);
    EXPECT_EQ(w.m_nPlayRangeEnd, 190);
    w.SendMessage(WM_COMMAND, ID_SECTIONSKIP, 0);
    EXPECT_EQ(w.m_nPlayRangeStart, 20);
    EXPECT_EQ(w.m_nPlayRangeEnd, 200);
}

} // namespace
} // namespace pagestest
