// The skin's sliders on the default skin: the seek bar seeks a file on every
// move and a network stream once, at the release; a position on a bookmark
// tag seeks to the bookmark's exact time; the volume sliders (the reversed
// one too), the transparency slider with its tooltip value, and the bands.

#include "app/GlobalSetting.h"
#include "app/RegisteredMessages.h"
#include "lang/ResourceIds.h"
#include "mainwnd/SkinControlIds.h"
#include "skin/YXConSlider.h"
#include "platform/ui/UiLayer.h"
#include "platform/user/UserLayer.h"
#include "tests/mainwnd/skinning/SkinTestSupport.h"

#include <gtest/gtest.h>

namespace slider_test {

// Turns what the sliders cause into text lines, so a test can compare a call together with its
// arguments as one string.
class SliderWnd : public skintest::BoxWnd {
public:
    std::vector<SBookmarkMark> marks;
    std::vector<SBookmarkMark> MediaBookmarks() override { return marks; }
    // Only records, so a volume move in these tests does not reach g_setting.nVolume through this
    // call.
    void SetVolume(int volume) override { Record(L"SetVolume " + std::to_wstring(volume)); }
    void SetEqualizerBand(int band, int value) override {
        Record(L"SetEqualizerBand " + std::to_wstring(band) + L" " + std::to_wstring(value));
    }
    double GetPositionSeconds() override { return 0; }
};

class Sliders : public ::testing::Test {
protected:
    // The settings are reset before the window is created, because the slider set-up at skin
    // loading takes its start positions from them. A failed ASSERT here skips the test body, but
    // TearDown still runs.
    void SetUp() override {
        mainwndtest::UseEnglishTexts();
        ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Headless));
        vek::ui::testing::SetScriptedOnly(true);
        skintest::ResetSettingsForSkinTests();
        wnd = std::make_unique<SliderWnd>();
        ASSERT_TRUE(wnd->CreateMainWindow());
    }
    void TearDown() override {
        // wnd is null when SetUp stopped early. The window is destroyed while its C++ object still
        // exists, and only then is the object freed.
        if (wnd && wnd->m_hWnd) wnd->DestroyWindow();
        wnd.reset();
    }
    // Sends the slider's notification straight to the window, with the position in wParam and the
    // control id in lParam. SendMessage returns after the handler has run, so results can be
    // checked at once.
    void Move(UINT id, int position) { wnd->SendMessage(WM_YXCONSLIDER_POSCHANGE, position, id); }
    void Release(UINT id, int position) { wnd->SendMessage(WM_YXCONSLIDER_POSCHANGE_END, position, id); }
    std::unique_ptr<SliderWnd> wnd;
};

TEST_F(Sliders, TheSeekBarSeeksAFileOnEveryMoveAndAStreamAtTheRelease) {
    struct Case {
        int graphKind;
        // The two lists are checked separately: kind 1 seeks at 10 and again at 20 and adds
        // nothing at the release, while kind 8 stays silent until the release and then seeks once,
        // to 20.
        std::vector<std::wstring> afterMoves, afterRelease;
    } cases[] = {
        {1, {L"SeekTo 10.000 4", L"SeekTo 20.000 4"}, {}},
        {8, {}, {L"SeekTo 20.000 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.graphKind);
        wnd->graphKind = c.graphKind;
        wnd->calls.clear();
        Move(mainwnd::kSkinSeekSlider, 10);
        Move(mainwnd::kSkinSeekSlider, 20);
        EXPECT_EQ(wnd->m_bSeekDragging, 1);
        std::vector<std::wstring> seeks;
        // Other calls may be recorded too, so only entries that begin with SeekTo are kept; rfind
        // with position 0 matches at the start alone.
        for (const auto& call : wnd->calls)
            if (call.rfind(L"SeekTo", 0) == 0) seeks.push_back(call);
        EXPECT_EQ(seeks, c.afterMoves);
        wnd->calls.clear();
        Release(mainwnd::kSkinSeekSlider, 20);
        EXPECT_EQ(wnd->m_bSeekDragging, 0);
        seeks.clear();
        for (const auto& call : wnd->calls)
            if (call.rfind(L"SeekTo", 0) == 0) seeks.push_back(call);
        EXPECT_EQ(seeks, c.afterRelease);
    }
}

TEST_F(Sliders, APositionOnABookmarkTagSeeksToTheBookmarksExactTime) {
    wnd->graphKind = 1;
    auto* seek = wnd->SkinControlAs<YXConSlider>(mainwnd::kSkinSeekSlider);
    ASSERT_NE(seek, nullptr);
    seek->tags = {42};
    // The neighbours pin down how a time is matched to whole position 42: 42.625 cut to whole
    // seconds gives 42, whereas rounding would give 43 and would wrongly pick 41.75 instead.
    wnd->marks = {{41.75, L"before", L""}, {42.625, L"the mark", L""}, {43.0, L"after", L""}};
    Move(mainwnd::kSkinSeekSlider, 42);
    EXPECT_TRUE(wnd->Has(L"SeekTo 42.625 0"));
    // A single seek shows that the plain position 42 is not sought as well.
    EXPECT_EQ(wnd->Count(L"SeekTo"), 1u);
}

TEST_F(Sliders, VolumeTransparencyAndBands) {
    Move(mainwnd::kSkinVolumeSlider1, 130);
    Move(mainwnd::kSkinVolumeSlider210, 30);
    EXPECT_TRUE(wnd->Has(L"SetVolume 130"));
    EXPECT_TRUE(wnd->Has(L"SetVolume 170")) << "the reversed slider gives 200 - position";
    Move(mainwnd::kSkinTransparencySlider, 70);
    EXPECT_EQ(g_setting.nWindowAlpha, 70);
    EXPECT_EQ(wnd->m_nWindowAlpha, 70);
    // The band number is the id's distance from CID_SLIDER_EQ_0, so these ids must stay
    // consecutive. The negative value also checks that the sign survives the trip through the
    // unsigned wParam.
    Move(CID_SLIDER_EQ_0 + 3, -40);
    EXPECT_TRUE(wnd->Has(L"SetEqualizerBand 3 -40"));
    // Slider set-up at skin loading: the volume sliders' range and position.
    auto* volume = wnd->SkinControlAs<YXConSlider>(mainwnd::kSkinVolumeSlider1);
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->minimum, 0);
    EXPECT_EQ(volume->maximum, 200);
    auto* reversed = wnd->SkinControlAs<YXConSlider>(mainwnd::kSkinVolumeSlider210);
    ASSERT_NE(reversed, nullptr);
    EXPECT_EQ(reversed->GetPos(), 200 - g_setting.nVolume);
    auto* opacity = wnd->SkinControlAs<YXConSlider>(mainwnd::kSkinTransparencySlider);
    ASSERT_NE(opacity, nullptr);
    EXPECT_EQ(opacity->minimum, 20);
    EXPECT_EQ(opacity->maximum, 100);
}

} // namespace slider_test
