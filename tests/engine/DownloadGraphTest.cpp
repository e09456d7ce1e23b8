// The progressive-download graph against a server on loopback that sends an
// AVI only as far as the test lets it: the graph plays what has arrived and
// waits at its end instead of ending, goes on when more comes, plays again
// after a pause for data once enough is there, reports a download that breaks
// off, and closes at once while the server holds the connection open.

#include "engine/GraphDownStream.h"

#include "app/RegisteredMessages.h"
#include "engine/CheckMediaFormat.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/GatedHttpServer.h"
#include "tests/platform/media/MediaTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace downloadgraphtest {

using enginetest::GatedServer;
using enginetest::MessageWindow;

// An 8-second AVI of video and audio, interleaved as a download delivers it.
std::string MovieAvi() {
    return enginetest::MakeMediaFile(
        "download-graph.avi",
        {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=8", "-f", "lavfi", "-i",
         "sine=frequency=440:sample_rate=22050:duration=8", "-c:v", "mpeg4", "-q:v", "4", "-c:a", "pcm_s16le"});
}

// Waits (handling the graph's events) until the condition holds.
template <class F> bool Until(CGraphMain& graph, F done, int timeoutMs = 20000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        enginetest::PumpGraphEvents(graph, 20);
    }
    return true;
}

void RunWithoutClock(CGraphMain& graph) {
    vek::ComPtr<IGraphBuilder> builder = graph.GetGraph();
    vek::ComPtr<IMediaFilter> filter;
    if (builder) builder->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(filter.GetAddressOf()));
    if (filter) filter->SetSyncSource(nullptr);
}

class DownloadGraph : public ::testing::Test {
protected:
    void SetUp() override {
        path = MovieAvi();
        if (path.empty()) GTEST_SKIP() << "ffmpeg cannot make the AVI";
        body = mediatest::ReadFile(path);
        ASSERT_GT(body.size(), 400000u);
        settings = enginetest::MakeSettings();
    }
    std::string path;
    std::vector<uint8_t> body;
    std::unique_ptr<CGlobalSetting> settings;
    enginetest::TestHost host;
    MessageWindow messages;
};

TEST_F(DownloadGraph, PlaysWhatHasArrivedWaitsAtItsEndAndGoesOnWhenMoreComes) {
    GatedServer server(body);
    server.Allow(body.size() * 4 / 10);
    CGraphDownStream graph(&host, settings.get());
    EXPECT_EQ(graph.GetGraphKind(), GraphKindDownStream);
    ASSERT_TRUE(graph.CreateGraph(MediaFormat::AviNetwork, nullptr, messages.Wnd()));
    ASSERT_EQ(graph.OpenMedia(server.Url().c_str(), 0), 0);
    ASSERT_TRUE(graph.HasDownload());
    EXPECT_FALSE(graph.DownloadComplete());
    const LONGLONG duration = graph.GetDuration();
    EXPECT_NEAR(static_cast<double>(duration), 8e7, 1e7) << "the whole movie's length, from its header";
    const LONGLONG available = graph.GetAvailableDuration();
    EXPECT_GT(available, 0);
    EXPECT_LT(available, duration * 6 / 10) << "only the part that has arrived is playable";

    // Plays as fast as it goes: it stops at the end of what is there, without
    // ending the stream.
    RunWithoutClock(graph);
    ASSERT_EQ(graph.Play(true), 0);
    int frames = -1;
    ASSERT_TRUE(Until(graph, [&] {
        const int now = enginetest::RenderedVideoFrames(graph);
        const bool settled = now > 0 && now == frames;
        frames = now;
        return settled && graph.GetPlaybackState() == PlaybackPlaying;
    }));
    enginetest::PumpGraphEvents(graph, 500);
    EXPECT_EQ(graph.GetPlaybackState(), PlaybackPlaying) << "the stream ended at the end of the download";
    frames = enginetest::RenderedVideoFrames(graph);
    EXPECT_GT(frames, 25);
    EXPECT_LT(frames, 200 * 6 / 10);

    // Paused for data, it stays paused while too little more is there.
    graph.PauseForData();
    EXPECT_TRUE(graph.IsWaitingForData());
    EXPECT_EQ(graph.GetPlaybackState(), PlaybackPaused);
    EXPECT_EQ(graph.CheckDownload(), 0);
    EXPECT_EQ(graph.GetPlaybackState(), PlaybackPaused);

    // The rest comes: the tick plays on, and the movie plays to its end whole.
    server.Allow(body.size());
    ASSERT_TRUE(Until(graph, [&] { return graph.DownloadComplete(); }));
    EXPECT_EQ(graph.GetAvailableDuration(), graph.GetDuration());
    EXPECT_EQ(graph.CheckDownload(), 0);
    EXPECT_EQ(graph.GetPlaybackState(), PlaybackPlaying);
    EXPECT_FALSE(graph.IsWaitingForData());
    ASSERT_TRUE(Until(graph, [&] { return graph.GetPlaybackState() == PlaybackStopped; }));
    EXPECT_EQ(enginetest::RenderedVideoFrames(graph), enginetest::ProbeVideoFrames(path));
    EXPECT_EQ(MessageWindow::Count(messages.Drain(), WM_VEK_PBERROR), 0);
    graph.CloseGraph();
    EXPECT_FALSE(graph.HasDownload());
}

TEST_F(DownloadGraph, ADownloadThatBreaksOffIsReportedOnce) {
    GatedServer server(body);
    server.Allow(body.size());
    server.FailAt(body.size() / 2);
    CGraphDownStream graph(&host, settings.get());
    ASSERT_TRUE(graph.CreateGraph(MediaFormat::AviNetwork, nullptr, messages.Wnd()));
    ASSERT_EQ(graph.OpenMedia(server.Url().c_str(), 0), 0);
    ASSERT_TRUE(Until(graph, [&] { return graph.DownloadFailed(); }));
    EXPECT_FALSE(graph.DownloadComplete());
    EXPECT_LT(graph.GetAvailableDuration(), graph.GetDuration());
    EXPECT_EQ(graph.CheckDownload(), 1);
    EXPECT_EQ(graph.CheckDownload(), 0);
    const std::vector<MSG> posted = messages.Drain();
    ASSERT_EQ(MessageWindow::Count(posted, WM_VEK_PBERROR), 1);
    for (const MSG& m : posted)
        if (m.message == WM_VEK_PBERROR) {
            EXPECT_EQ(m.wParam, CGraphDownStream::kErrorDurationOver);
            EXPECT_EQ(m.lParam, 0);
        }
    graph.CloseGraph();
}

// A close while the server holds the connection open ends the download at
// once, after the open as during it; the closing thread never waits for the
// server.
TEST_F(DownloadGraph, ACloseDuringTheDownloadDoesNotWaitForTheServer) {
    using Clock = std::chrono::steady_clock;
    {
        GatedServer server(body);
        server.Allow(body.size() / 2);
        CGraphDownStream graph(&host, settings.get());
        ASSERT_TRUE(graph.CreateGraph(MediaFormat::AviNetwork, nullptr, messages.Wnd()));
        ASSERT_EQ(graph.OpenMedia(server.Url().c_str(), 0), 0);
        ASSERT_TRUE(Until(graph, [&] { return server.Sent() == body.size() / 2; }));
        const auto before = Clock::now();
        graph.CloseGraph();
        EXPECT_LT(Clock::now() - before, std::chrono::seconds(1));
        EXPECT_FALSE(graph.HasDownload());
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (!server.ClientLeft() && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(server.ClientLeft()) << "the download still holds the connection";
    }
    {
        GatedServer server(body);
        server.Allow(20000); // short of the first reply the open waits for
        CGraphDownStream graph(&host, settings.get());
        ASSERT_TRUE(graph.CreateGraph(MediaFormat::AviNetwork, nullptr, messages.Wnd()));
        std::atomic<HRESULT> result{1};
        std::atomic<bool> done{false};
        std::thread opener([&] {
            result = graph.OpenMedia(server.Url().c_str(), 0);
            done = true;
        });
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (server.Sent() < 20000 && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(server.Sent(), 20000u);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const auto before = Clock::now();
        graph.CloseGraph();
        EXPECT_LT(Clock::now() - before, std::chrono::seconds(1));
        while (!done && Clock::now() - before < std::chrono::seconds(5))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(done.load()) << "the open still waits for the server";
        opener.join();
        EXPECT_EQ(result.load(), -2);
    }
}

TEST(DownloadGraphUrls, OnlyHttpAddressesAreDownloaded) {
    struct Case {
        const wchar_t* path;
        bool download;
    };
    const Case cases[] = {{L"http://host/a.avi", true}, {L"HTTPS://host/a.vek", true}, {L"avis://host/a.avi", true},
                          {L"/home/user/a.avi", false}, {L"mms://host/a", false},      {L"veks://x", false}};
    for (const Case& c : cases) EXPECT_EQ(CGraphDownStream::IsDownloadUrl(c.path), c.download) << c.path;
    auto settings = enginetest::MakeSettings();
    enginetest::TestHost host;
    CGraphDownStream graph(&host, settings.get());
    EXPECT_EQ(graph.OpenMedia(L"/home/user/a.avi", 0), -1);
    EXPECT_EQ(graph.CheckDownload(), 0);
}

} // namespace downloadgraphtest
