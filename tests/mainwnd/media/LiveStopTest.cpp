// A live command whose play option says "stop", carried out by the real
// window over what plays: the window's stop ends playback.

#include "tests/mainwnd/media/OpenPathTestSupport.h"

#include "online/LiveKezClient.h"

namespace live_stop_test {

using openpathtest::OpenPathFixture;

class LiveStop : public OpenPathFixture {
protected:
    void TearDown() override {
        if (wnd) wnd->m_liveKezClient = nullptr;
        OpenPathFixture::TearDown();
    }
    LiveKezClient client;
};

TEST_F(LiveStop, AStopOptionStopsWhatPlays) {
    const std::string media = mainwndtest::MakeBarsAndTone("live-stop.mp4", 20);
    if (media.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    OpenAndWait(media);
    ASSERT_TRUE(WaitPlaying());
    wnd->m_liveKezClient = &client;
    client.m_nState = LiveKezIdle;
    auto web = std::make_unique<CLiveKezOpenWeb>();
    web->m_url = L"file:///nowhere";
    web->m_playOption = L"stop";
    wnd->m_liveCommands.Push(std::move(web));
    EXPECT_EQ(wnd->StepLiveCommand(), 1);
    EXPECT_TRUE(mainwndtest::PumpUntilTrue(
        [&] { return !wnd->Graph() || wnd->Graph()->GetPlaybackState() != PlaybackPlaying; }, 5000))
        << "the window still plays";
}

} // namespace live_stop_test
