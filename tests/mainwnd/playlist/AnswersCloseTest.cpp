// The window answers a close at once whatever it was just asked to list or
// open: a FIFO named like the video's subtitle or given as the media, a
// playlist of 100,000 entries, an entry whose title is 20,000 characters
// long, a playlist URL whose server does not answer. Each case runs the
// user's action from the window's own message queue, asks the window to
// close right behind it, and bounds how long the close takes.

#include "app/GlobalSetting.h"
#include "engine/GraphMain.h"
#include "engine/SuiteFilters.h"
#include "lang/ResourceIds.h"
#include "mainwnd/BaseWnd.h"
#include "mainwnd/OpenMediaSrc.h"
#include "online/PlayListMain.h"
#include "skin/YXConListBox.h"
#include "platform/text/TextConv.h"
#include "platform/user/UserLayer.h"
#include "tests/common/TestWaitScale.h"
#include "tests/mainwnd/EngineMainWnd.h"
#include "tests/mainwnd/MainWndTestSupport.h"
#include "tests/platform/media/MediaTestSupport.h"
#include "tests/platform/net/TestServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace answers_close_test {

namespace fs = std::filesystem;

class CloseWnd : public CBaseWnd {
public:
    INT_PTR RunModalDialog(CDialog&) override { return IDCANCEL; }
    INT_PTR RunModalSheet(CPropertySheet&) override { return IDCANCEL; }
    std::vector<std::wstring> errorBoxes;
    void ShowErrorBox(const std::wstring& text) override { errorBoxes.push_back(text); }
    void ShowModelessErrorBox(const std::wstring& text) override { errorBoxes.push_back(text); }
    CGraphMain* Graph() { return m_pGraph.load(); }
    int State() const { return m_iMediaLoadState.load(); }
    CPlayListMain* List() { return m_pPlayList; }
    std::wstring OpenPath() { return m_pOpenMediaSrc ? m_pOpenMediaSrc->m_strPath : std::wstring(); }
    // When the window took a close (steady clock, 0 before).
    std::chrono::steady_clock::time_point closeTaken{};
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_CLOSE && closeTaken == std::chrono::steady_clock::time_point{})
            closeTaken = std::chrono::steady_clock::now();
        return CBaseWnd::WindowProc(message, wParam, lParam);
    }
};

// A window of the test on the window's thread that runs what it is posted.
class Runner {
public:
    Runner() {
        static const ATOM atom = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = &Runner::Proc;
            wc.lpszClassName = L"AnswersCloseRunner";
            return RegisterClassW(&wc);
        }();
        (void)atom;
        hwnd_ = CreateWindowExW(0, L"AnswersCloseRunner", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                                nullptr);
    }
    ~Runner() {
        if (hwnd_) DestroyWindow(hwnd_);
    }
    void Post(std::function<void()> action) {
        auto* owned = new std::function<void()>(std::move(action));
        vek::user::PostMessageOwned(hwnd_, WM_APP + 7, 0, reinterpret_cast<LPARAM>(owned),
                                    [owned] { delete owned; });
    }

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        if (msg == WM_APP + 7) {
            std::unique_ptr<std::function<void()>> action(reinterpret_cast<std::function<void()>*>(lParam));
            (*action)();
            return 0;
        }
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    HWND hwnd_ = nullptr;
};

// The bound on answering a close.
int CloseBoundMs() {
    return vektest::ScaledWaitMs(1000);
}

class AnswersClose : public ::testing::Test {
protected:
    void SetUp() override {
        mainwndtest::UseEnglishTexts();
        ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Headless));
        g_setting.Reset(false);
        g_setting.bNoticeNoSoundCard = 0;
        g_setting.bRecentPlayList = 0;
        g_setting.bSkinRandom = 0;
        g_setting.bLogoRandom = 0;
        g_setting.bSeekbarThumbnailImg = 0;
        g_setting.bEnableThreadForOpening = 0;
        g_setting.bUseRecentFilePosition = 0;
        g_setting.bChangeWindowSize2 = 0;
        g_setting.bRepeat = 0;
        g_setting.bShuffle = 0;
        wnd = std::make_unique<CloseWnd>();
        ASSERT_TRUE(wnd->CreateMainWindow());
        hwnd = wnd->m_hWnd;
    }
    void TearDown() override {
        if (wnd && wnd->m_hWnd) {
            wnd->RequestCloseMedia(TRUE);
            wnd->DestroyWindow();
        }
        wnd.reset();
        FreeFilterModules();
    }
    // Runs `action` from the window's queue with a close asked for right
    // behind it; the milliseconds from the request until the window took the
    // close, or -1 when the window is still there after `limitMs`.
    long long CloseAfter(std::function<void()> action, int limitMs = 120000) {
        Runner runner;
        const auto start = std::chrono::steady_clock::now();
        runner.Post(std::move(action));
        ::PostMessageW(hwnd, WM_CLOSE, 0, 0);
        const bool gone = mainwndtest::PumpUntilTrue([&] { return !::IsWindow(hwnd); }, limitMs);
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(wnd->closeTaken - start).count();
        return gone ? took : -1;
    }

    std::unique_ptr<CloseWnd> wnd;
    HWND hwnd = nullptr;
};

// A media file of its own folder, aged an hour. Its source is named unlike
// the other tests' samples, which lie in the same folder: an open asks about
// similar files beside the one opened.
std::string PlaceVideo(const mainwndtest::ScratchFolder& folder, const std::string& name) {
    const std::string sample = mainwndtest::MakeBarsAndTone("answers-close-bars.mp4", 3);
    if (sample.empty()) return {};
    const std::string path = vek::text::WideToUtf8(folder.Path()) + "/" + name;
    fs::copy_file(sample, path);
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
    return path;
}

// Opens a FIFO's other end whenever someone opens it for reading, so that a
// reader never waits for good: it is let go after `holdMs` (with an empty
// FIFO). `found` runs when the first reader is found.
class FifoWatch {
public:
    FifoWatch(std::string path, int holdMs, std::function<void()> found = {})
        : path_(std::move(path)), hold_(holdMs), found_(std::move(found)) {
        thread_ = std::thread([this] {
            while (!stop_) {
                const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    if (readers_++ == 0 && found_) found_();
                    for (int waited = 0; waited < hold_ && !stop_; waited += 5)
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    ::close(fd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    ~FifoWatch() {
        stop_ = true;
        thread_.join();
    }
    int Readers() const { return readers_; }

private:
    std::string path_;
    int hold_;
    std::function<void()> found_;
    std::atomic<bool> stop_{false};
    std::atomic<int> readers_{0};
    std::thread thread_;
};

TEST_F(AnswersClose, AFifoNamedLikeTheSubtitleIsNotRead) {
    mainwndtest::ScratchFolder folder;
    const std::string video = PlaceVideo(folder, "movie.mp4");
    if (video.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    const std::string fifo = vek::text::WideToUtf8(folder.Path()) + "/movie.srt";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A window that opens the FIFO is asked to close while it waits there.
    std::atomic<long long> askedAt{0};
    auto now = [] {
        return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
    };
    FifoWatch watch(fifo, CloseBoundMs() * 3, [&] {
        askedAt = now();
        ::PostMessageW(hwnd, WM_CLOSE, 0, 0);
    });
    wnd->OpenMediaItem(L"", vek::text::Utf8ToWide(video), 1, L"");
    if (watch.Readers() == 0) {
        // The video plays, without a subtitle.
        ASSERT_TRUE(mainwndtest::PumpUntilTrue([&] { return wnd->State() == MLS_OPEN; }, 60000))
            << wnd->State();
        EXPECT_TRUE(mainwndtest::PumpUntilTrue(
            [&] { return wnd->Graph() && wnd->Graph()->GetPlaybackState() == PlaybackPlaying; }, 30000));
        EXPECT_EQ(wnd->GetSubtitle(), nullptr);
        askedAt = now();
        ::PostMessageW(hwnd, WM_CLOSE, 0, 0);
    }
    ASSERT_TRUE(mainwndtest::PumpUntilTrue([&] { return !::IsWindow(hwnd); }, 60000));
    const long long taken =
        std::chrono::duration_cast<std::chrono::milliseconds>(wnd->closeTaken.time_since_epoch()).count();
    EXPECT_LE(taken - askedAt, CloseBoundMs());
    EXPECT_EQ(watch.Readers(), 0) << "the FIFO beside the video was opened";
}

TEST_F(AnswersClose, AFifoGivenAsTheMediaIsRefused) {
    mainwndtest::ScratchFolder folder;
    const std::string fifo = vek::text::WideToUtf8(folder.Path()) + "/stream.mp4";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    FifoWatch watch(fifo, CloseBoundMs() * 3);
    const long long took = CloseAfter([&] { wnd->OpenMediaItem(L"", vek::text::Utf8ToWide(fifo), 1, L""); });
    EXPECT_GE(took, 0);
    EXPECT_LE(took, CloseBoundMs());
    EXPECT_EQ(watch.Readers(), 0) << "the FIFO was opened";
    // The user is told the FIFO cannot be played.
    ASSERT_EQ(wnd->errorBoxes.size(), 1u);
    EXPECT_NE(wnd->errorBoxes[0].find(L"Cannot play the media file."), std::wstring::npos);
}

// A playlist of 100,000 media files is in the list soon after it was added,
// in its order, and the window answers a close while the list fills.
TEST_F(AnswersClose, APlaylistOfAHundredThousandEntries) {
    mainwndtest::ScratchFolder folder;
    const std::string dir = vek::text::WideToUtf8(folder.Path());
    constexpr int kEntries = 100000;
    std::string list = "#EXTM3U\n";
    for (int i = 0; i < kEntries; ++i)
        list += "media/clip " + std::to_string(i) + ".mp4\n";
    const std::string m3u = dir + "/big.m3u";
    std::ofstream(m3u, std::ios::binary) << list;
    auto entry = [&](int i) {
        return vek::text::Utf8ToWide(dir + "/media/clip " + std::to_string(i) + ".mp4");
    };

    wnd->AddUrlToPlaylist(vek::text::Utf8ToWide(m3u), L"");
    ASSERT_TRUE(mainwndtest::PumpUntilTrue([&] { return wnd->GetPlaylistCount() == kEntries; },
                                           vektest::ScaledWaitMs(300000)))
        << wnd->GetPlaylistCount() << " entries";
    EXPECT_EQ(wnd->PlaylistPathAt(0), entry(0));
    EXPECT_EQ(wnd->PlaylistPathAt(kEntries / 2), entry(kEntries / 2));
    EXPECT_EQ(wnd->PlaylistPathAt(kEntries - 1), entry(kEntries - 1));
    EXPECT_EQ(wnd->List()->m_pListBox ? wnd->List()->m_pListBox->ItemCount() : kEntries, kEntries);

    // Again, with a close asked for as soon as the add has returned.
    wnd->ClearPlaylist();
    const long long took = CloseAfter([&] { wnd->AddUrlToPlaylist(vek::text::Utf8ToWide(m3u), L""); });
    EXPECT_GE(took, 0);
    EXPECT_LE(took, CloseBoundMs());
}

// Media opened with a title of 20,000 characters (as the control interface
// and stream tags may give one) plays, and a repaint of the window showing
// the title leaves the window free to take a close at once.
TEST_F(AnswersClose, ATitleOfTwentyThousandCharacters) {
    mainwndtest::ScratchFolder folder;
    const std::string video = PlaceVideo(folder, "long.mp4");
    if (video.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    std::wstring title;
    while (title.size() < 20000)
        title += L"Chapter" + std::to_wstring(title.size() % 97) + (title.size() % 3 ? L"-" : L" ");
    title.resize(20000);
    wnd->OpenMediaItem(title, vek::text::Utf8ToWide(video), 1, L"");
    ASSERT_TRUE(mainwndtest::PumpUntilTrue([&] { return wnd->State() == MLS_OPEN; }, 60000)) << wnd->State();
    EXPECT_EQ(wnd->GetMediaTitle().substr(0, 100), title.substr(0, 100));
    mainwndtest::PumpUntilTrue([] { return false; }, 300);
    const long long took = CloseAfter([&] {
        ::RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_ERASE);
    });
    EXPECT_GE(took, 0);
    EXPECT_LE(took, CloseBoundMs());
}

// A server that holds every request until the client leaves, noting the
// requests and the leaving.
class SilentServer {
public:
    SilentServer()
        : server_([this](const nettest::HttpRequest& request, nettest::Peer& peer) {
              {
                  std::lock_guard<std::mutex> guard(lock_);
                  targets_.push_back(request.target);
              }
              changed_.notify_all();
              peer.WaitForClientToLeave();
              {
                  std::lock_guard<std::mutex> guard(lock_);
                  ++left_;
              }
              changed_.notify_all();
          }) {}
    ~SilentServer() { server_.Stop(); }
    std::wstring Url(const std::string& path) const { return server_.WideUrl(path); }
    bool WaitAsked(int ms) {
        std::unique_lock<std::mutex> guard(lock_);
        return changed_.wait_for(guard, std::chrono::milliseconds(ms), [&] { return !targets_.empty(); });
    }
    bool WaitLeft(int ms) {
        std::unique_lock<std::mutex> guard(lock_);
        return changed_.wait_for(guard, std::chrono::milliseconds(ms), [&] { return left_ > 0; });
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> targets_;
    int left_ = 0;
    nettest::HttpServer server_;
};

// A playlist URL whose server does not answer: the add leaves the window at
// once, and closing the window ends the download.
TEST_F(AnswersClose, APlaylistUrlWhoseServerDoesNotAnswer) {
    SilentServer server;
    bool asked = false;
    const long long took = CloseAfter([&] {
        wnd->ClearPlaylist();
        wnd->AddUrlToPlaylist(server.Url("/list.m3u"), L"");
        wnd->PlayFirstPlaylistItem(FALSE);
        // The close comes while the download is under way.
        asked = server.WaitAsked(CloseBoundMs() / 2);
    });
    EXPECT_GE(took, 0);
    EXPECT_LE(took, CloseBoundMs());
    EXPECT_TRUE(asked);
    EXPECT_TRUE(server.WaitLeft(CloseBoundMs())) << "the download went on after the window closed";
}

// A shuffled list whose first entry is a network address: the probe of that
// address (is it an online descriptor, which plays first?) runs off the
// window's thread. A close is taken at once and ends the probe; so does Stop;
// a server that answers has the list started when its answer is in.
TEST_F(AnswersClose, AShuffledListWhoseFirstEntryIsASilentServer) {
    g_setting.bShuffle = 1;
    {
        SilentServer server;
        wnd->ClearPlaylist();
        wnd->AddUrlToPlaylist(server.Url("/first.mp4"), L"");
        wnd->AddUrlToPlaylist(server.Url("/second.mp4"), L"");
        ASSERT_EQ(wnd->GetPlaylistCount(), 2);
        wnd->PlayFirstPlaylistItem(FALSE);
        ASSERT_TRUE(server.WaitAsked(vektest::ScaledWaitMs(10000)));
        wnd->SendMessage(WM_COMMAND, ID_STOP, 0);
        EXPECT_TRUE(server.WaitLeft(CloseBoundMs())) << "the probe went on after stop";
    }
    {
        SilentServer server;
        bool asked = false;
        const long long took = CloseAfter([&] {
            wnd->ClearPlaylist();
            wnd->AddUrlToPlaylist(server.Url("/first.mp4"), L"");
            wnd->AddUrlToPlaylist(server.Url("/second.mp4"), L"");
            wnd->PlayFirstPlaylistItem(FALSE);
            asked = server.WaitAsked(CloseBoundMs() / 2);
        });
        EXPECT_GE(took, 0);
        EXPECT_LE(took, CloseBoundMs());
        EXPECT_TRUE(asked);
        EXPECT_TRUE(server.WaitLeft(CloseBoundMs())) << "the probe went on after the window closed";
    }
}

TEST_F(AnswersClose, AShuffledListStartsWhenTheProbeOfItsFirstEntryAnswers) {
    g_setting.bShuffle = 1;
    std::atomic<int> asked{0};
    nettest::HttpServer server([&](const nettest::HttpRequest&, nettest::Peer& peer) {
        ++asked;
        peer.Respond(404, "missing");
    });
    wnd->ClearPlaylist();
    wnd->AddUrlToPlaylist(server.WideUrl("/first.mp4"), L"");
    wnd->AddUrlToPlaylist(server.WideUrl("/second.mp4"), L"");
    EXPECT_EQ(wnd->PlayFirstPlaylistItem(FALSE), 1);
    // The probe, then the open of the entry the shuffle chose.
    EXPECT_TRUE(mainwndtest::PumpUntilTrue([&] { return asked.load() >= 2; }, vektest::ScaledWaitMs(20000)))
        << asked.load();
    wnd->RequestCloseMedia(TRUE);
}

// A mini-app page's add of a list address reads the list off the window's
// thread: a close is taken at once and ends the download.
TEST_F(AnswersClose, AMiniAppAddOfASilentListAddress) {
    SilentServer server;
    bool asked = false;
    const long long took = CloseAfter([&] {
        wnd->AddMiniAppItemToPlaylist(L"today", server.Url("/today.m3u"));
        asked = server.WaitAsked(CloseBoundMs() / 2);
    });
    EXPECT_GE(took, 0);
    EXPECT_LE(took, CloseBoundMs());
    EXPECT_TRUE(asked);
    EXPECT_TRUE(server.WaitLeft(CloseBoundMs())) << "the download went on after the window closed";
}

// A logo link whose server does not answer: the link leaves the window at
// once, and closing the window ends the download.
TEST_F(AnswersClose, ALogoLinkWhoseServerDoesNotAnswer) {
    SilentServer server;
    bool asked = false;
    const long long took = CloseAfter([&] {
        wnd->OpenCmdLine(L"veklogo://" + server.Url("/logo.jpg").substr(7));
        asked = server.WaitAsked(CloseBoundMs() / 2);
    });
    EXPECT_GE(took, 0);
    EXPECT_LE(took, CloseBoundMs());
    EXPECT_TRUE(asked);
    EXPECT_TRUE(server.WaitLeft(CloseBoundMs())) << "the download went on after the window closed";
}

// A descriptor whose advertising entry names a VAST document on a server
// that does not answer, opened from a local file or shown at a scheduled play
// position: the document is fetched off the window's thread, a close is taken
// at once and ends the download.
TEST_F(AnswersClose, ADescriptorWhoseAdvertisementIsOnASilentServer) {
    struct Case {
        const char* name;
        std::function<void(CloseWnd&, const std::wstring&)> action;
    };
    const Case cases[] = {
        {"opened", [](CloseWnd& w, const std::wstring& path) { w.OpenMediaItem(L"", path, 1, L""); }},
        {"scheduled", [](CloseWnd& w, const std::wstring& path) { w.ShowScheduledDescriptor(path, 0, 0, L"1"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!wnd) SetUp();
        SilentServer server;
        mainwndtest::ScratchFolder folder;
        const std::wstring path =
            folder.File(L"ad.kez", "<kez Version=\"1.7\"><Entry Type=\"Pelmar\"><Ref Href=\"" +
                                       vek::text::WideToUtf8(server.Url("/vast.xml")) +
                                       "\"/></Entry><Entry><Ref Href=\"/nowhere/a.mp4\"/></Entry></kez>");
        bool asked = false;
        const long long took = CloseAfter([&] {
            c.action(*wnd, path);
            asked = server.WaitAsked(CloseBoundMs() / 2);
        });
        EXPECT_GE(took, 0);
        EXPECT_LE(took, CloseBoundMs());
        EXPECT_TRUE(asked);
        EXPECT_TRUE(server.WaitLeft(CloseBoundMs())) << "the download went on after the window closed";
        TearDown();
    }
}

// Stop ends a playlist download under way.
TEST_F(AnswersClose, StopEndsAPlaylistDownload) {
    SilentServer server;
    wnd->AddUrlToPlaylist(server.Url("/list.m3u"), L"");
    ASSERT_TRUE(server.WaitAsked(vektest::ScaledWaitMs(10000)));
    wnd->SendMessage(WM_COMMAND, ID_STOP, 0);
    EXPECT_TRUE(server.WaitLeft(CloseBoundMs())) << "the download went on after stop";
    mainwndtest::PumpUntilTrue([] { return false; }, 200);
    EXPECT_EQ(wnd->GetPlaylistCount(), 0);
}

// A playlist URL on the command line: its entries, read against its address,
// come into the list and the first of them is opened.
TEST_F(AnswersClose, APlaylistUrlOnTheCommandLinePlaysItsFirstEntry) {
    std::mutex lock;
    std::vector<std::string> asked;
    nettest::HttpServer server([&](const nettest::HttpRequest& request, nettest::Peer& peer) {
        {
            std::lock_guard<std::mutex> guard(lock);
            asked.push_back(request.target);
        }
        if (request.target == "/lists/today.m3u")
            peer.Respond(
                200,
                "#EXTM3U\nfirst.mp4\n../second.mp4\n/etc/passwd.mp4\njavascript:x\nfile:///etc/passwd\n");
        else
            peer.Respond(404, "missing");
    });
    auto wasAsked = [&](const std::string& target) {
        std::lock_guard<std::mutex> guard(lock);
        return std::find(asked.begin(), asked.end(), target) != asked.end();
    };
    wnd->OpenCmdLine(server.WideUrl("/lists/today.m3u"));
    ASSERT_TRUE(mainwndtest::PumpUntilTrue([&] { return wnd->GetPlaylistCount() == 3; },
                                           vektest::ScaledWaitMs(20000)))
        << wnd->GetPlaylistCount();
    EXPECT_EQ(wnd->PlaylistPathAt(0), server.WideUrl("/lists/first.mp4"));
    EXPECT_EQ(wnd->PlaylistPathAt(1), server.WideUrl("/second.mp4"));
    EXPECT_EQ(wnd->PlaylistPathAt(2), server.WideUrl("/etc/passwd.mp4"));
    // The first entry is opened once the list is there.
    EXPECT_TRUE(mainwndtest::PumpUntilTrue([&] { return wasAsked("/lists/first.mp4"); },
                                           vektest::ScaledWaitMs(20000)));
    wnd->RequestCloseMedia(TRUE);
}

} // namespace answers_close_test
