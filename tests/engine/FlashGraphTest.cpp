// The Flash graph against a test host at the host-window seam (no Flash
// player exists here), and the real path without a player.

#include "engine/GraphFlash.h"

#include "app/RegisteredMessages.h"
#include "platform/text/TextConv.h"
#include "tests/engine/EngineTestSupport.h"

#include <gtest/gtest.h>

namespace flashgraphtest {

using enginetest::MessageWindow;

// A movie of `frames` frames in a host that has a player.
class TestFlashHost final : public IFlashHost {
public:
    // The host only records what the graph asks of it, and the tests read the fields directly. The
    // frame count is fixed here and is what the graph works out its duration from.
    explicit TestFlashHost(long frames) : m_frames(frames) {}
    bool IsPlayerInstalled() override { return true; }
    // The assignment is also the result, so creation succeeds and is recorded in one step.
    bool Create(HWND, const RECT&) override { return created = true; }
    bool CreateFromFile(HWND, const RECT&, const std::wstring&) override { return false; }
    // Clearing loadable makes the next load fail, which stands for a movie the player cannot read.
    // A null or empty path fails as well.
    bool LoadMovie(const wchar_t* path) override { return loadable && path && *path; }
    void Close() override { created = false; }
    void SetReceiver(CFlashEventReceive* r) override { receiver = r; }
    HWND Window() override { return nullptr; }
    HWND ControlWindow() override { return nullptr; }
    bool HasControl() override { return true; }
    void Play() override { playing = true; }
    void Stop() override { playing = false; }
    // Stores the frame without limiting it, so a test sees the number the graph asked for and any
    // capping must come from the graph.
    void GotoFrame(long frame) override { current = frame; }
    long CurrentFrame() override { return current; }
    long TotalFrames() override { return m_frames; }

    bool created = false, playing = false, loadable = true;
    long current = 0;
    CFlashEventReceive* receiver = nullptr;

private:
    long m_frames;
};

// Records what the graph would hand to the browser and the owner window.
class RecordingFlashGraph : public CGraphFlash {
public:
    using CGraphFlash::CGraphFlash;
    std::vector<std::wstring> opened;
    std::vector<std::pair<ULONG_PTR, std::u16string>> sent;

protected:
    // Reports success without starting a browser. Only addresses that passed the graph's own
    // checks arrive here.
    bool OpenInBrowser(const std::wstring& url) override {
        opened.push_back(url);
        return true;
    }
    void SendToOwner(HWND, const COPYDATASTRUCT& data) override {
        // cbData counts bytes, so it is divided by two to get UTF-16 units. The text is copied, so
        // the record does not depend on the sender's buffer after the call. A terminator included
        // in the count stays in the string.
        sent.emplace_back(data.dwData, std::u16string(static_cast<const char16_t*>(data.lpData),
                                                      data.cbData / sizeof(char16_t)));
    }
};

// Puts a graph together with a test host. Members are initialised before the constructor body
// runs, so the graph already exists when the factory is set, and the factory is used only when the
// graph asks for a host. The graph comes after the settings, host and messages it points to, so it
// is destroyed before them.
struct Rig {
    explicit Rig(long frames = 120) {
        CGraphFlash::SetHostFactory([this, frames] {
            auto host = std::make_unique<TestFlashHost>(frames);
            // Ownership leaves with the returned pointer, and lastHost only observes. It must not
            // be used once the graph has let go of its host, as after CloseGraph.
            lastHost = host.get();
            return host;
        });
    }
    // The factory is shared by the whole class and its lambda holds this rig's address, so it has
    // to be reset before the rig is gone.
    ~Rig() { CGraphFlash::SetHostFactory(nullptr); }
    std::unique_ptr<CGlobalSetting> settings = enginetest::MakeSettings();
    enginetest::TestHost host;
    MessageWindow messages;
    RecordingFlashGraph graph{&host, settings.get()};
    TestFlashHost* lastHost = nullptr;
};

TEST(FlashGraph, FramesAreTwelveASecondAndSeeksStopAtTheLastFrame) {
    Rig rig(120);
    ASSERT_TRUE(rig.graph.CreateGraph(22, nullptr, rig.messages.Wnd()));
    ASSERT_EQ(rig.graph.OpenMedia(L"/movies/a.swf", 0), 0);
    EXPECT_TRUE(rig.graph.HasVideo());
    // 120 frames at 12 a second last 10 s, which is 100,000,000 units of 100 ns.
    EXPECT_EQ(rig.graph.GetDuration(), 100'000'000);
    // A frame lasts 833,333.3 units, and times round down to a frame. 833,333 is still in frame 0,
    // while 833,334 is in frame 1. 200,000,000 would be frame 240 and is held at 119, the last of
    // 120.
    struct Case {
        LONGLONG time;
        long frame;
    } cases[] = {{0, 0}, {10'000'000, 12}, {833'333, 0}, {833'334, 1}, {99'999'999, 119}, {200'000'000, 119}};
    for (const Case& c : cases) {
        EXPECT_EQ(rig.graph.SetPosition(c.time, false, 0), 0);
        EXPECT_EQ(rig.lastHost->current, c.frame) << c.time;
        EXPECT_TRUE(rig.lastHost->playing);
    }
    // The last case left the host at frame 119, and the position is given as the start time of
    // that frame, not as the time that was asked for.
    EXPECT_EQ(rig.graph.GetCurrentPosition(), CGraphFlash::FrameToTime(119));
    // Play(false) leaves a running movie running.
    EXPECT_EQ(rig.graph.Play(false), 0);
    EXPECT_TRUE(rig.lastHost->playing);
    EXPECT_EQ(rig.graph.Stop(0), 0);
    EXPECT_EQ(rig.graph.GetPlaybackState(), PlaybackStopped);
    EXPECT_EQ(rig.graph.Play(true), 0);
    EXPECT_EQ(rig.graph.GetPlaybackState(), PlaybackPlaying);
    EXPECT_EQ(rig.graph.GetRate(), 1.0);
    EXPECT_TRUE(rig.graph.IsOpen());
    rig.graph.CloseGraph();
    EXPECT_EQ(rig.graph.GetFormatCode(), kFormatCodeUnknown);
    // Closed: no host, every operation fails, every query is 0.
    EXPECT_EQ(rig.graph.Play(true), E_FAIL);
    EXPECT_EQ(rig.graph.SetPosition(0, false, 0), E_FAIL);
    EXPECT_EQ(rig.graph.GetDuration(), 0);
    // A failed open gives -1, unlike the E_FAIL of the playback calls above.
    EXPECT_EQ(rig.graph.OpenMedia(L"/movies/a.swf", 0), -1);
}

TEST(FlashGraph, MovieCommands) {
    Rig rig;
    ASSERT_TRUE(rig.graph.CreateGraph(22, nullptr, rig.messages.Wnd()));
    ASSERT_EQ(rig.graph.OpenMedia(L"/movies/a.swf", 0), 0);
    ASSERT_EQ(rig.lastHost->receiver, static_cast<CFlashEventReceive*>(&rig.graph));
    rig.graph.Play(true);
    // Throws away what opening and playing posted, so the counts below see only what the commands
    // cause.
    rig.messages.Drain();
    // Commands are case-sensitive.
    rig.graph.OnFSCommand(nullptr, L"FLASH_EOF", L"");
    EXPECT_EQ(MessageWindow::Count(rig.messages.Drain(), WM_VEK_PBEOF), 0);
    EXPECT_TRUE(rig.lastHost->playing);
    rig.graph.OnFSCommand(nullptr, L"flash_eof", L"");
    EXPECT_EQ(MessageWindow::Count(rig.messages.Drain(), WM_VEK_PBEOF), 1);
    EXPECT_FALSE(rig.lastHost->playing);
    // Only web pages reach the browser.
    for (const wchar_t* url : {L"https://example.com/page", L"http://example.com/", L"file:///etc/passwd",
                               L"javascript:alert(1)", L"vekcmd://x", L"not a url"})
        rig.graph.OnFSCommand(nullptr, L"browseropen", url);
    // Two of the six addresses get through, in the order they were sent. The file, javascript and
    // vekcmd schemes and the plain text are dropped.
    EXPECT_EQ(rig.graph.opened, (std::vector<std::wstring>{L"https://example.com/page", L"http://example.com/"}));
    // Remote-control text goes on unchanged, UTF-16 with its terminator.
    rig.graph.OnFSCommand(nullptr, L"vekcmd", L"/play \u00E9");
    ASSERT_EQ(rig.graph.sent.size(), 1u);
    EXPECT_EQ(rig.graph.sent[0].first, 9999u);
    EXPECT_EQ(rig.graph.sent[0].second, std::u16string(u"/play \u00E9") + u'\0');
    // An unknown command is ignored, so the count stays at the one message sent before.
    rig.graph.OnFSCommand(nullptr, L"other", L"x");
    EXPECT_EQ(rig.graph.sent.size(), 1u);
    rig.graph.CloseGraph();
}

TEST(FlashGraph, WithoutAPlayerTheOpenReportsAndCloses) {
    // The real host of this system: no player module exists.
    CGraphFlash::SetHostFactory(nullptr);
    auto settings = enginetest::MakeSettings();
    enginetest::TestHost host;
    MessageWindow messages;
    CGraphFlash graph(&host, settings.get());
    EXPECT_FALSE(graph.CreateGraph(22, nullptr, messages.Wnd()));
    // The failed create leaves the object usable enough to be asked to open, and it is checked
    // that this both fails and posts the messages looked for below.
    EXPECT_EQ(graph.OpenMedia(L"/movies/a.swf", 0), -1);
    const auto posted = messages.Drain();
    bool error = false, close = false;
    for (const MSG& m : posted) {
        // The error message carries -1 in wParam, cast because wParam is unsigned, and in lParam
        // the format code that CreateGraph was given.
        if (m.message == WM_VEK_ERRORMSG && m.wParam == WPARAM(-1) && m.lParam == 22) error = true;
        if (m.message == WM_COMMAND && m.wParam == WPARAM(ID_CLOSE_ALL)) close = true;
    }
    EXPECT_TRUE(error);
    EXPECT_TRUE(close);
    EXPECT_FALSE(graph.HasVideo());
    graph.CloseGraph();
}

TEST(FlashGraph, LongPathAndUnloadableMovie) {
    Rig rig;
    ASSERT_TRUE(rig.graph.CreateGraph(22, nullptr, rig.messages.Wnd()));
    // One character over the limit, so this checks the boundary itself.
    EXPECT_EQ(rig.graph.OpenMedia(std::wstring(kMaxMediaPath + 1, L'a').c_str(), 0), -1);
    // Nothing was drained before this point, so the check also covers CreateGraph, which must post
    // nothing when it succeeds.
    EXPECT_EQ(rig.messages.Drain().size(), 0u) << "a refused path reports nothing";
    // The refused path did not cost the graph its host, so lastHost is still valid and the next
    // open gets as far as loading the movie.
    rig.lastHost->loadable = false;
    EXPECT_EQ(rig.graph.OpenMedia(L"/movies/broken.swf", 0), -1);
    EXPECT_EQ(MessageWindow::Count(rig.messages.Drain(), WM_VEK_ERRORMSG), 1);
    rig.graph.CloseGraph();
}

} // namespace flashgraphtest
