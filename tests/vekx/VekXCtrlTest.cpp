// The control object in this process, in the container, for what a page
// cannot see directly: the subtitle line the video window is given.

#include "vekx/VekXCtrl.h"
#include "vekx/VekXModuleState.h"

#include "app/RegisteredMessages.h"
#include "common/PathFunctions.h"
#include "engine/GraphMain.h"
#include "engine/SuiteFilters.h"
#include "engine/VideoWnd.h"
#include "lang/ResourceIds.h"
#include "platform/text/TextConv.h"
#include "platform/ui/UiLayer.h"
#include "tests/common/TestWaitScale.h"
#include "tests/engine/GatedHttpServer.h"
#include "tests/platform/net/TestServer.h"
#include "tests/vekx/VekxTestSupport.h"
#include "tools/vekxhost/VekxHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cwchar>
#include <functional>
#include <mutex>
#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vekxctrl_test {

std::string MakeClip(const vekx_test::TempDir& dir) {
    const std::string path = dir.Path("clip.mp4");
    const int rc = vekx_test::RunProgram({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                          "testsrc=size=160x120:rate=25:duration=2", "-c:v", "libx264", "-pix_fmt",
                                          "yuv420p", path});
    if (rc != 0) return {};
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    return path;
}

VARIANT Text(const std::string& text) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    const std::wstring wide = vek::text::Utf8ToWide(text);
    v.bstrVal = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    return v;
}

class VekXCtrlSubtitles : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* bin = std::getenv("VEK_BIN_DIR")) SetSuiteModuleFolder(vek::text::Utf8ToWide(bin) + L"/");
        if (!vekx_test::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg";
        clip = MakeClip(dir);
        ASSERT_FALSE(clip.empty());
        control = new CVekXCtrl;
        control->AddRef(); // ours, for looking inside
        ASSERT_EQ(host.Adopt(static_cast<IDispatch*>(control)), S_OK);
    }
    void TearDown() override {
        host.Destroy();
        if (control) control->Release();
        SetSuiteModuleFolder(L"");
    }
    void Put(const std::wstring& name, VARIANT value) {
        EXPECT_EQ(host.Put(name, value), S_OK);
        VariantClear(&value);
    }
    bool ShowsText(const std::wstring& text) {
        return host.PumpUntil([&] { return control->SubtitleText() == text; }, 10000);
    }
    // Paused at a time: what shows follows the position, not how fast the run is.
    void PauseAt(double seconds) {
        ASSERT_EQ(host.Call(L"pause", {}, nullptr), S_OK);
        VARIANT at;
        VariantInit(&at);
        at.vt = VT_R8;
        at.dblVal = seconds;
        Put(L"CurrentPosition", at);
    }

    // The control ends with its container, and a new one takes its place.
    void ReplaceControl() {
        host.Destroy();
        control->Release();
        control = new CVekXCtrl;
        control->AddRef();
        ASSERT_EQ(host.Adopt(static_cast<IDispatch*>(control)), S_OK);
    }
    // Once `ready` holds (asked on another thread), that thread sends the
    // container a message; true when the container answered it.
    bool ContainerAnswersOnce(const std::function<bool()>& ready) {
        std::atomic<bool> answered{false}, quit{false}, done{false};
        const HWND container = host.Window();
        std::thread sender([&] {
            while (!quit && !ready())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (!quit) answered = SendMessageW(container, WM_NULL, 0, 0) == 0;
            done = true;
        });
        const bool served = host.PumpUntil([&] { return answered.load(); }, 20000);
        quit = true;
        host.PumpUntil([&] { return done.load(); }, 20000);
        sender.join();
        return served;
    }

    vekx_test::TempDir dir;
    std::string clip;
    vekxhost::Host host;
    CVekXCtrl* control = nullptr;
};

TEST_F(VekXCtrlSubtitles, SamiFileTextsFollowThePosition) {
    const auto sami = dir.Write("s.smi",
                                "<SAMI><BODY><SYNC Start=0><P Class=KRCC>First line<SYNC Start=1000><P "
                                "Class=KRCC>Second line</BODY></SAMI>");
    Put(L"Url", Text(clip));
    ASSERT_EQ(host.Call(L"play", {}, nullptr), S_OK);
    Put(L"SubUrl", Text(sami.string()));
    PauseAt(0.5);
    EXPECT_TRUE(ShowsText(L"First line"));
    PauseAt(1.5);
    EXPECT_TRUE(ShowsText(L"Second line"));
    // A new Url drops the subtitle.
    Put(L"Url", Text(clip));
    EXPECT_EQ(control->SubtitleText(), L"");
}

TEST_F(VekXCtrlSubtitles, RemoteSubRipIsFetchedToAPrivateFile) {
    nettest::HttpServer server([](const nettest::HttpRequest&, nettest::Peer& peer) {
        peer.Respond(200, "1\r\n00:00:00,000 --> 00:00:05,000\r\nFrom the server\r\n\r\n");
    });
    Put(L"Url", Text(clip));
    ASSERT_EQ(host.Call(L"play", {}, nullptr), S_OK);
    Put(L"SubUrl", Text(server.Url("/../../etc/x.srt")));
    PauseAt(0.5);
    EXPECT_TRUE(ShowsText(L"From the server"));
    EXPECT_FALSE(std::filesystem::exists("/etc/x.srt"));
}

// A subtitle on a server that holds its answer: the SubUrl put, or the open
// that takes the SubUrl, returns and the container goes on answering while
// the server holds. Once the server answers, the text shows (also after a
// stop, which keeps the media). Another subtitle, a close, a new open or the
// control's end leaves the server at once.
TEST_F(VekXCtrlSubtitles, ARemoteSubtitleNeverHoldsTheContainer) {
    struct Case {
        const char* how; // "put": into the open media; "open": put first, taken by the open
        const char* then;
    };
    const Case cases[] = {{"put", "answer"},    {"open", "answer"}, {"put", "stop, answer"},
                          {"put", "newer put"}, {"open", "close"},  {"put", "new open"},
                          {"open", "destroy"}};
    for (const Case& c : cases) {
        const std::string how = c.how, then = c.then;
        SCOPED_TRACE(how + ", " + then);
        std::atomic<int> asked{0}, left{0};
        std::atomic<bool> released{false}, gaveUp{false};
        nettest::HttpServer server([&](const nettest::HttpRequest&, nettest::Peer& peer) {
            ++asked;
            // A control that waits for this answer gets none until the hold has run out.
            for (int waited = 0; waited < 10000; waited += 20) {
                if (released)
                    return peer.Respond(200, "1\r\n00:00:00,000 --> 00:00:05,000\r\nHeld back\r\n\r\n");
                if (peer.WaitForClientToLeave(20)) {
                    ++left;
                    return;
                }
            }
            gaveUp = true;
            peer.Close();
        });
        const std::string address = server.Url("/held.srt");
        Put(L"Url", Text(clip));
        if (how == "put") {
            ASSERT_EQ(host.Call(L"play", {}, nullptr), S_OK);
            Put(L"SubUrl", Text(address));
        } else {
            Put(L"SubUrl", Text(address));
            ASSERT_EQ(host.Call(L"play", {}, nullptr), S_OK);
        }
        // The container answers another thread while the server holds.
        ASSERT_TRUE(ContainerAnswersOnce([&] { return asked > 0; }));
        EXPECT_FALSE(gaveUp) << "the container's thread waited for the subtitle";
        EXPECT_EQ(left, 0);
        EXPECT_EQ(control->CurrentSubtitle(), nullptr);
        if (then == "answer" || then == "stop, answer") {
            if (then != "answer") ASSERT_EQ(host.Call(L"stop", {}, nullptr), S_OK);
            released = true;
            PauseAt(0.5);
            EXPECT_TRUE(ShowsText(L"Held back"));
        } else {
            if (then == "newer put") {
                Put(L"SubUrl",
                    Text(dir.Write("own.smi", "<SAMI><BODY><SYNC Start=0><P>Own</BODY></SAMI>").string()));
            } else if (then == "close") {
                SendMessageW(control->GetSafeHwnd(), WM_COMMAND, CVekXCtrl::kCmdCloseAll, 0);
            } else if (then == "new open") {
                Put(L"Url", Text(clip));
                ASSERT_EQ(host.Call(L"play", {}, nullptr), S_OK);
            } else {
                ASSERT_NO_FATAL_FAILURE(ReplaceControl());
            }
            EXPECT_TRUE(host.PumpUntil([&] { return left == 1; }, vektest::ScaledWaitMs(1000)))
                << "the download went on waiting for the server";
            // Nothing of the dropped download comes back.
            released = true;
            host.Pump(200);
            if (then == "newer put") {
                PauseAt(0.5);
                EXPECT_TRUE(ShowsText(L"Own"));
            } else {
                EXPECT_EQ(control->CurrentSubtitle(), nullptr);
            }
        }
        EXPECT_EQ(asked, 1);
        ASSERT_EQ(host.Call(L"stop", {}, nullptr), S_OK);
    }
}

TEST_F(VekXCtrlSubtitles, FrameCountedFilesAreTimedAtTheVideosRate) {
    // Frame 25 is 1.0 s into the 25-frame clip, and 1.043 s at the reader's own rate.
    const auto frames = dir.Write("frames.txt", "{25}{40}At one second\n");
    Put(L"Url", Text(clip));
    ASSERT_EQ(host.Call(L"play", {}, nullptr), S_OK);
    Put(L"SubUrl", Text(frames.string()));
    ASSERT_NE(control->CurrentSubtitle(), nullptr);
    PauseAt(1.02);
    EXPECT_TRUE(ShowsText(L"At one second"));
}

TEST_F(VekXCtrlSubtitles, TextTracksOfTheMediaShowWithoutASubtitleFile) {
    const auto srt = dir.Write("track.srt", "1\n00:00:00,000 --> 00:00:01,000\nFrom the track\n\n"
                                            "2\n00:00:01,000 --> 00:00:02,500\nSecond cue\n\n");
    const std::string mkv = dir.Path("texts.mkv");
    ASSERT_EQ(vekx_test::RunProgram({"ffmpeg", "-loglevel", "error", "-y", "-i", clip, "-i", srt.string(),
                                     "-map", "0:v", "-map", "1:s", "-c:v", "copy", "-c:s", "srt", mkv}),
              0);
    Put(L"Url", Text(mkv));
    ASSERT_EQ(host.Call(L"play", {}, nullptr), S_OK);
    ASSERT_NE(control->EmbeddedSubtitles(), nullptr);
    EXPECT_EQ(control->CurrentSubtitle(), control->EmbeddedSubtitles());
    PauseAt(0.5);
    EXPECT_TRUE(ShowsText(L"From the track"));
    PauseAt(1.5);
    EXPECT_TRUE(ShowsText(L"Second cue"));
    // A media without text tracks has none.
    Put(L"Url", Text(clip));
    ASSERT_EQ(host.Call(L"play", {}, nullptr), S_OK);
    EXPECT_EQ(control->EmbeddedSubtitles(), nullptr);
    EXPECT_EQ(control->CurrentSubtitle(), nullptr);
}

TEST_F(VekXCtrlSubtitles, SubtitleSizeFollowsTheVideoWidth) {
    const std::string wide = dir.Path("wide.mp4");
    ASSERT_EQ(vekx_test::RunProgram({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                     "testsrc=size=720x96:rate=25:duration=1", "-c:v", "libx264", "-pix_fmt",
                                     "yuv420p", wide}),
              0);
    Put(L"Url", Text(wide));
    ASSERT_EQ(host.Call(L"play", {}, nullptr), S_OK);
    ASSERT_TRUE(host.PumpUntil([&] { return control->GetVideoWidth() == 720; }, 10000));
    struct Case {
        long put;
        long get;
        int fontSize;
    } cases[] = {{0, 0, 26}, {2, 2, 42}, {3, 2, 42}, {1, 1, 32}, {-1, 1, 32}};
    for (const Case& c : cases) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_I4;
        v.lVal = c.put;
        Put(L"SubtitleSize", v);
        VARIANT got;
        VariantInit(&got);
        ASSERT_EQ(host.Get(L"SubtitleSize", &got), S_OK);
        EXPECT_EQ(got.lVal, c.get) << c.put;
        EXPECT_EQ(control->SubtitleFontSize(), c.fontSize) << c.put;
    }
    // The divisor is kept within 20..100, the size within 10..100.
    EXPECT_EQ(control->SetSubtitleFontSize(1, 5), 72);
    EXPECT_EQ(control->SetSubtitleFontSize(1, 1000), 14);
    EXPECT_EQ(control->SetSubtitleFontSize(0, 34), 14);
}

// A Windows Media file made by ffmpeg with caption script commands put into
// its header: the header object grows by the new object and counts one more.
// The commands are timed after the file's preroll.
std::string AsfWithCaptions(const std::string& asf, const std::vector<std::pair<uint32_t, std::wstring>>& captions) {
    const auto le = [](std::string& out, uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    const auto read = [&](size_t at, int bytes) {
        uint64_t value = 0;
        for (int i = bytes - 1; i >= 0; --i)
            value = value << 8 | static_cast<uint8_t>(asf.at(at + i));
        return value;
    };
    const auto utf16 = [&](std::string& out, const std::wstring& text) {
        le(out, text.size(), 2);
        for (wchar_t c : text)
            le(out, static_cast<uint16_t>(c), 2);
    };
    // The file properties object ("A1 DC AB 8C 47 A9 CF 11 8E E4 00 C0 0C 20 53 65") holds the preroll.
    const size_t properties = asf.find("\xA1\xDC\xAB\x8C\x47\xA9\xCF\x11\x8E\xE4\x00\xC0\x0C\x20\x53\x65", 0, 16);
    if (properties == std::string::npos || asf.size() < 30) return {};
    const uint64_t preroll = read(properties + 80, 8);
    std::string body(16, '\0'); // reserved
    le(body, captions.size(), 2);
    le(body, 1, 2); // one command type
    utf16(body, L"TEXT");
    for (const auto& [ms, text] : captions) {
        le(body, preroll + ms, 4);
        le(body, 0, 2);
        utf16(body, text);
    }
    std::string object("\x30\x1A\xFB\x1E\x62\x0B\xD0\x11\xA3\x9B\x00\xA0\xC9\x03\x48\xF6", 16);
    le(object, 24 + body.size(), 8);
    object += body;
    std::string header = asf.substr(0, 30);
    std::string size, count;
    le(size, read(16, 8) + object.size(), 8);
    le(count, read(24, 4) + 1, 4);
    header.replace(16, 8, size);
    header.replace(24, 4, count);
    return header + object + asf.substr(30);
}

TEST_F(VekXCtrlSubtitles, CaptionCommandsOfAWindowsMediaFileShow) {
    const std::string plain = dir.Path("plain.asf");
    ASSERT_EQ(vekx_test::RunProgram({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                     "testsrc=size=160x120:rate=25:duration=3", "-c:v", "wmv2", plain}),
              0);
    const std::string captioned =
        AsfWithCaptions(vekx_test::ReadAll(plain), {{0, L"Caption one"}, {1500, L"Caption two"}});
    ASSERT_FALSE(captioned.empty());
    const auto path = dir.Write("captions.asf", captioned);
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    Put(L"Url", Text(path.string()));
    ASSERT_EQ(host.Call(L"play", {}, nullptr), S_OK);
    ASSERT_NE(control->CurrentSubtitle(), nullptr);
    PauseAt(0.5);
    EXPECT_TRUE(ShowsText(L"Caption one"));
    PauseAt(2.0);
    EXPECT_TRUE(ShowsText(L"Caption two"));
    // The SAMI file made of them is gone once read.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(Yul::GetTempFolder()), error))
        EXPECT_EQ(vekx_test::ReadAll(entry.path()).find("Caption one"), std::string::npos) << entry.path();
}

// An AVI on the web ("avis://", read over http) shows the SAMI file beside
// it. The fetch never holds up the container's thread: the server keeps its
// answer until the open has returned.
class VekXCtrlCompanion : public VekXCtrlSubtitles {
protected:
    void SetUp() override {
        VekXCtrlSubtitles::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const std::string path = dir.Path("movie.avi");
        ASSERT_EQ(vekx_test::RunProgram({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                         "testsrc=size=160x120:rate=25:duration=10", "-c:v", "mpeg4", path}),
                  0);
        avi = vekx_test::ReadAll(path);
    }
    // The avis:// address of the movie on the server; its SAMI file is asked
    // for as /movie.smi.
    std::wstring MovieUrl(const nettest::HttpServer& server) {
        return L"avis" + server.WideUrl("/movie.avi").substr(4);
    }
    bool ServeMovie(const nettest::HttpRequest& request, nettest::Peer& peer) {
        if (request.target != "/movie.avi") return false;
        peer.Respond(200, avi, {{"Content-Type", "video/avi"}});
        return true;
    }
    std::string avi;
};

TEST_F(VekXCtrlCompanion, TheSamiFileBesideTheMovieIsFetchedWithoutHoldingTheContainer) {
    std::mutex lock;
    std::condition_variable changed;
    bool released = false, gaveUp = false;
    int asked = 0;
    nettest::HttpServer server([&](const nettest::HttpRequest& request, nettest::Peer& peer) {
        if (ServeMovie(request, peer)) return;
        if (request.target != "/movie.smi") return peer.Respond(404, "");
        std::unique_lock guard(lock);
        ++asked;
        changed.notify_all();
        // A control that waits for this answer gets none until the wait has run out.
        if (!changed.wait_for(guard, std::chrono::seconds(5), [&] { return released; })) {
            gaveUp = true;
            return peer.Close();
        }
        peer.Respond(200, "<SAMI><BODY><SYNC Start=0><P Class=KRCC>Beside the movie</BODY></SAMI>");
    });
    Put(L"Url", Text(vek::text::WideToUtf8(MovieUrl(server))));
    ASSERT_EQ(host.Call(L"play", {}, nullptr), S_OK);
    ASSERT_TRUE(host.PumpUntil(
        [&] {
            std::lock_guard guard(lock);
            return asked > 0;
        },
        10000));
    {
        std::lock_guard guard(lock);
        EXPECT_FALSE(gaveUp) << "the open waited for the subtitle";
        released = true;
        changed.notify_all();
    }
    EXPECT_TRUE(ShowsText(L"Beside the movie"));
    EXPECT_NE(control->CurrentSubtitle(), nullptr);
}

TEST_F(VekXCtrlCompanion, ACloseOrANewOpenDropsTheFetch) {
    const char* const ways[] = {"close", "new open", "subtitle put"};
    for (const char* way : ways) {
        SCOPED_TRACE(way);
        std::atomic<int> asked{0}, left{0};
        nettest::HttpServer server([&](const nettest::HttpRequest& request, nettest::Peer& peer) {
            if (ServeMovie(request, peer)) return;
            ++asked;
            // Silent until the control lets go of the connection.
            if (peer.WaitForClientToLeave(20000)) ++left;
        });
        Put(L"Url", Text(vek::text::WideToUtf8(MovieUrl(server))));
        ASSERT_EQ(host.Call(L"play", {}, nullptr), S_OK);
        ASSERT_TRUE(host.PumpUntil([&] { return asked > 0; }, 10000));
        const std::string way_ = way;
        if (way_ == "close") {
            SendMessageW(control->GetSafeHwnd(), WM_COMMAND, CVekXCtrl::kCmdCloseAll, 0);
        } else if (way_ == "new open") {
            Put(L"Url", Text(clip));
            ASSERT_EQ(host.Call(L"play", {}, nullptr), S_OK);
        } else {
            Put(L"SubUrl", Text(dir.Write("own.smi", "<SAMI><BODY><SYNC Start=0><P>Own</BODY></SAMI>").string()));
        }
        // The fetch ends at once and leaves the connection.
        EXPECT_TRUE(host.PumpUntil([&] { return left == asked; }, 10000));
        host.Pump(200);
        EXPECT_EQ(control->CurrentSubtitle() != nullptr, way_ == "subtitle put");
        EXPECT_EQ(asked, 1);
    }
}

// A web address is opened off the container's thread: on a server that takes
// the connection and never answers, play returns, the container goes on
// answering and a page's calls answer at once; a stop, a new open or the
// control's end leaves the server at once, and the next open plays.
class VekXCtrlNetworkOpen : public VekXCtrlCompanion {
protected:
    long PlayState() {
        VARIANT result;
        VariantInit(&result);
        EXPECT_EQ(host.Call(L"GetPlayState", {}, &result), S_OK);
        return result.vt == VT_I4 ? result.lVal : -1;
    }
    bool Plays(size_t from) { return host.WaitForEvent(L"VekxState", std::vector<LONG>{4}, 20000, from); }
};

TEST_F(VekXCtrlNetworkOpen, ASilentServerHoldsNeitherTheContainerNorTheEnd) {
    nettest::HttpServer working([&](const nettest::HttpRequest& request, nettest::Peer& peer) {
        if (!ServeMovie(request, peer)) peer.Respond(404, "");
    });
    struct Case {
        const char* scheme; // "http": the Url's list check is answered, the open's requests are not
        const char* end;
        bool capture; // opened by a frame capture rather than by play
    };
    const Case cases[] = {{"avis", "stop", false},    {"http", "stop", false}, {"avis", "new open", false},
                          {"http", "destroy", false}, {"avis", "stop", true},  {"avis", "new open", true},
                          {"avis", "destroy", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.scheme) + " " + c.end + (c.capture ? " capture" : ""));
        const bool http = std::string(c.scheme) == "http";
        std::atomic<int> requests{0}, asked{0}, left{0};
        nettest::HttpServer silent([&](const nettest::HttpRequest&, nettest::Peer& peer) {
            if (http && ++requests == 1) return peer.Respond(200, std::string(4096, '\x47'));
            ++asked;
            if (peer.WaitForClientToLeave(60000)) ++left;
        });
        std::wstring address = silent.WideUrl("/movie.avi");
        if (!http) address = L"avis" + address.substr(4);
        const size_t before = host.events.size();
        auto start = [&] {
            if (!c.capture) return host.Call(L"play", {}, nullptr);
            VARIANT seconds, result;
            VariantInit(&seconds);
            VariantInit(&result);
            seconds.vt = VT_I4;
            seconds.lVal = 1;
            const HRESULT hr = host.Call(
                L"AsyncCapture", {Text(vek::text::WideToUtf8(address)), Text("held.jpg"), seconds}, &result);
            EXPECT_EQ(result.vt == VT_I4 ? result.lVal : result.boolVal != 0, 1);
            return hr;
        };
        if (!c.capture) Put(L"Url", Text(vek::text::WideToUtf8(address)));
        ASSERT_EQ(start(), S_OK);
        // The container's thread is free while the open waits for the server.
        ASSERT_TRUE(ContainerAnswersOnce([&] { return asked > 0; }));
        EXPECT_EQ(left, 0) << "the open waited for the server on the container's thread";
        EXPECT_EQ(PlayState(), 1);
        EXPECT_TRUE(control->CurrentGraph() && !control->CurrentGraph()->IsOpen());
        // A second play (or capture) while it opens asks the server nothing more.
        ASSERT_EQ(start(), S_OK);
        host.Pump(100);
        EXPECT_EQ(asked, 1);
        const std::string end = c.end;
        if (end == "stop") {
            ASSERT_EQ(host.Call(L"stop", {}, nullptr), S_OK);
            EXPECT_EQ(PlayState(), 0);
            EXPECT_TRUE(control->CurrentMediaPath().empty());
        } else if (end == "new open") {
            Put(L"Url", Text(clip));
            ASSERT_EQ(host.Call(L"play", {}, nullptr), S_OK);
            EXPECT_TRUE(Plays(before));
        } else {
            ASSERT_NO_FATAL_FAILURE(ReplaceControl());
        }
        EXPECT_TRUE(host.PumpUntil([&] { return left == asked; }, vektest::ScaledWaitMs(1000)))
            << "the open went on waiting for the server";
        // Nothing of the dropped open comes back.
        host.Pump(200);
        if (end != "new open") EXPECT_EQ(PlayState(), 0);
        // A server that answers opens and plays.
        const size_t now = host.events.size();
        Put(L"Url", Text(vek::text::WideToUtf8(MovieUrl(working))));
        ASSERT_EQ(host.Call(L"play", {}, nullptr), S_OK);
        EXPECT_TRUE(Plays(now));
        EXPECT_EQ(control->GetMediaFormat(), L"avis");
        ASSERT_EQ(host.Call(L"stop", {}, nullptr), S_OK);
    }
}

// A server that answers the format check and then stalls in the middle of
// the movie's header: the graph's build waits for it off the container's
// thread, a stop leaves the server at once, and the movie plays once the
// server sends it.
TEST_F(VekXCtrlNetworkOpen, AServerThatStallsDuringTheBuildIsLeftOnStop) {
    enginetest::GatedServer server(std::vector<uint8_t>(avi.begin(), avi.end()));
    ASSERT_TRUE(server.Listening());
    server.Allow(300);
    const std::wstring address = L"avis" + server.Url().substr(4);
    Put(L"Url", Text(vek::text::WideToUtf8(address)));
    ASSERT_EQ(host.Call(L"play", {}, nullptr), S_OK);
    // The graph object tells of its open while it waits for the header.
    ASSERT_TRUE(host.WaitForEvent(L"VekxState", 20000));
    EXPECT_EQ(host.events.back().args, std::vector<LONG>{1});
    // The format check's connection may have just left: the server tells of
    // the build's connection once it has read its request.
    EXPECT_TRUE(host.PumpUntil([&] { return !server.ClientLeft(); }, vektest::ScaledWaitMs(5000)));
    host.Pump(300);
    EXPECT_FALSE(server.ClientLeft()) << "the build gave up on the server";
    EXPECT_EQ(PlayState(), 1);
    ASSERT_EQ(host.Call(L"stop", {}, nullptr), S_OK);
    EXPECT_TRUE(host.PumpUntil([&] { return server.ClientLeft(); }, vektest::ScaledWaitMs(1000)))
        << "the build went on waiting for the server";
    EXPECT_EQ(PlayState(), 0);
    server.Allow(server.Size());
    const size_t now = host.events.size();
    ASSERT_EQ(host.Call(L"play", {}, nullptr), S_OK);
    EXPECT_TRUE(Plays(now));
}

// A FIFO is no media file: its open would wait for a writer for good.
TEST_F(VekXCtrlNetworkOpen, AFifoIsNotOpened) {
    const std::string fifo = dir.Path("pipe.avi");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string way : {"play", "capture"}) {
        SCOPED_TRACE(way);
        std::atomic<bool> read{false}, stop{false};
        std::thread writer([&] {
            // Each open returns once a reader has the other end; the reader
            // then sees the end of the file.
            while (!stop) {
                const int fd = open(fifo.c_str(), O_WRONLY);
                if (fd >= 0) close(fd);
                if (!stop) read = true;
            }
        });
        if (way == "play") {
            Put(L"Url", Text(fifo));
            EXPECT_EQ(host.Call(L"play", {}, nullptr), S_OK);
        } else {
            VARIANT seconds;
            VariantInit(&seconds);
            seconds.vt = VT_I4;
            seconds.lVal = 0;
            VARIANT result;
            VariantInit(&result);
            EXPECT_EQ(host.Call(L"AsyncCapture", {Text(fifo), Text("fifo.jpg"), seconds}, &result), S_OK);
            EXPECT_EQ(result.vt == VT_I4 ? result.lVal : result.boolVal != 0, 0);
        }
        // A local path is opened in the call. Nothing is pumped: what an open
        // of the FIFO would post (its failure box) is not served.
        for (int i = 0; i < 40 && !read; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_FALSE(read) << "the control opened the FIFO";
        EXPECT_TRUE(control->CurrentMediaPath().empty());
        EXPECT_EQ(PlayState(), 0);
        // The writer is let go.
        stop = true;
        const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        writer.join();
        if (fd >= 0) close(fd);
    }
}

} // namespace vekxctrl_test

namespace vekxctrl_test {

class VekXCtrlLogo : public VekXCtrlSubtitles {};

TEST_F(VekXCtrlLogo, WebLogosShowLocalFilesAreNotRead) {
    const std::string logo = dir.Path("logo.bmp");
    ASSERT_EQ(vekx_test::RunProgram({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                     "testsrc=size=64x48", "-frames:v", "1", logo}),
              0);
    const std::string bytes = vekx_test::ReadAll(logo);
    nettest::HttpServer server([&](const nettest::HttpRequest& request, nettest::Peer& peer) {
        if (request.target == "/logo.bmp")
            peer.Respond(200, bytes);
        else
            peer.Respond(404, "");
    });
    // Pages name no local files.
    for (const std::string& local : {"file://" + logo, logo}) {
        Put(L"LogoUrl", Text(local));
        host.Pump(100);
        EXPECT_FALSE(control->LogoFromUrl()) << local;
    }
    Put(L"LogoUrl", Text(server.Url("/missing.bmp")));
    host.Pump(300);
    EXPECT_FALSE(control->LogoFromUrl());
    Put(L"LogoUrl", Text(server.Url("/logo.bmp")));
    EXPECT_TRUE(host.PumpUntil([&] { return control->LogoFromUrl(); }, 10000));
    EXPECT_EQ(control->VideoWindow()->LogoImage().width, 64u);
    // An empty address brings the built-in logo back.
    Put(L"LogoUrl", Text(""));
    EXPECT_FALSE(control->LogoFromUrl());
    EXPECT_EQ(control->VideoWindow()->LogoImage().width, 0u);
}

TEST_F(VekXCtrlLogo, AControlGoneDuringItsDownloadIsNotReached) {
    std::mutex gate;
    gate.lock();
    nettest::HttpServer server([&](const nettest::HttpRequest&, nettest::Peer& peer) {
        std::lock_guard wait(gate); // answers once the control is gone
        peer.Respond(200, "not a picture");
    });
    Put(L"LogoUrl", Text(server.Url("/slow.bmp")));
    const long during = vekx::ModuleObjectCount();
    host.Destroy();
    control->Release();
    control = nullptr;
    EXPECT_GT(vekx::ModuleObjectCount(), 0); // the fetch still counts
    EXPECT_GE(during, 1);
    gate.unlock();
    EXPECT_TRUE(host.PumpUntil([] { return vekx::ModuleObjectCount() == 0; }, 10000));
}

// A web address put into Url is checked for a playlist off the container's
// thread: the put returns before the server answers, the address (or the
// list's first entry) is taken when it does, and a play asked for meanwhile
// opens what was taken.
class VekXCtrlUrl : public VekXCtrlSubtitles {
protected:
    std::wstring Url() {
        VARIANT v;
        VariantInit(&v);
        EXPECT_EQ(host.Get(L"Url", &v), S_OK);
        std::wstring text = v.vt == VT_BSTR && v.bstrVal ? std::wstring(v.bstrVal, SysStringLen(v.bstrVal)) : L"?";
        VariantClear(&v);
        return text;
    }
};

TEST_F(VekXCtrlUrl, ARemoteListIsReadInTheBackground) {
    std::mutex gate; // held: the server answers once the test lets it
    gate.lock();
    nettest::HttpServer server([&](const nettest::HttpRequest& request, nettest::Peer& peer) {
        { std::lock_guard wait(gate); }
        if (request.target == "/list.asx")
            peer.Respond(200, "<asx><entry><ref href=\"http://h/remote.wmv\"/></entry></asx>");
        else if (request.target == "/clip.asx")
            peer.Respond(200, "<asx><entry><ref href=\"" + clip + "\"/></entry></asx>");
        else if (request.target == "/big.asx")
            peer.Respond(200, "<asx>" + std::string(5 * 1024 * 1024, ' ') + "</asx>");
        else
            peer.Respond(200, std::string(4096, '\x47'));
    });
    struct Case {
        const char* target;
        std::wstring expected; // empty: Url stays as put
    };
    const Case cases[] = {
        {"/list.asx", L"http://h/remote.wmv"},
        {"/movie.ts", L""},
        {"/big.asx", L""}, // over the list limit
    };
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const std::wstring url = server.WideUrl(c.target);
        Put(L"Url", Text(vek::text::WideToUtf8(url)));
        EXPECT_TRUE(control->UrlPending());
        EXPECT_EQ(Url(), url);
        if (first) gate.unlock();
        first = false;
        ASSERT_TRUE(host.PumpUntil([&] { return !control->UrlPending(); }, 20000));
        EXPECT_EQ(Url(), c.expected.empty() ? url : c.expected);
    }
    // A play asked for while the list is read opens its first entry.
    Put(L"Url", Text(vek::text::WideToUtf8(server.WideUrl("/clip.asx"))));
    ASSERT_EQ(host.Call(L"play", {}, nullptr), S_OK);
    EXPECT_TRUE(control->CurrentMediaPath().empty());
    ASSERT_TRUE(host.PumpUntil([&] { return !control->CurrentMediaPath().empty(); }, 20000));
    EXPECT_EQ(control->CurrentMediaPath(), vek::text::Utf8ToWide(clip));
    EXPECT_TRUE(host.PumpUntil(
        [&] {
            for (const auto& event : host.events)
                if (event.name == L"VekxState" && event.args == std::vector<LONG>{4}) return true;
            return false;
        },
        20000));
}

// A server that never answers: the put returns at once, and the control's
// end ends the download.
TEST_F(VekXCtrlUrl, AControlGoneDuringTheCheckEndsIt) {
    std::mutex lock;
    std::condition_variable changed;
    int asked = 0, left = 0;
    nettest::HttpServer server([&](const nettest::HttpRequest&, nettest::Peer& peer) {
        {
            std::lock_guard guard(lock);
            ++asked;
        }
        changed.notify_all();
        peer.WaitForClientToLeave();
        {
            std::lock_guard guard(lock);
            ++left;
        }
        changed.notify_all();
    });
    Put(L"Url", Text(server.Url("/silent.asx")));
    EXPECT_TRUE(control->UrlPending());
    {
        std::unique_lock guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(10), [&] { return asked > 0; }));
    }
    host.Destroy();
    control->Release();
    control = nullptr;
    std::unique_lock guard(lock);
    EXPECT_TRUE(changed.wait_for(guard, std::chrono::milliseconds(vektest::ScaledWaitMs(1000)),
                                 [&] { return left > 0; }))
        << "the download went on after the control was gone";
    guard.unlock();
    EXPECT_TRUE(host.PumpUntil([] { return vekx::ModuleObjectCount() == 0; }, 10000));
}

} // namespace vekxctrl_test

namespace vekxctrl_test {

// The boxes the engine's error messages bring up in the control, as a page
// meets them: each code its own text, and the media closed where it says so.
class VekXCtrlErrors : public VekXCtrlSubtitles {
protected:
    void SetUp() override {
        VekXCtrlSubtitles::SetUp();
        if (IsSkipped()) return;
        vek::ui::testing::SetScriptedOnly(true);
        vek::ui::testing::ClearScript();
    }
    void TearDown() override {
        vek::ui::testing::ClearScript();
        vek::ui::testing::SetScriptedOnly(false);
        VekXCtrlSubtitles::TearDown();
    }
    void Open() {
        Put(L"Url", Text(clip));
        ASSERT_EQ(host.Call(L"play", {}, nullptr), S_OK);
        ASSERT_FALSE(control->CurrentMediaPath().empty());
    }
    // The text of the one box a message brought up.
    std::wstring BoxFor(UINT message, WPARAM code) {
        vek::ui::testing::ClearScript();
        vek::ui::testing::QueueMessageBoxAnswer(IDOK);
        ::SendMessageW(control->m_hWnd, message, code, 0);
        const auto shown = vek::ui::testing::MessageBoxesShown();
        EXPECT_EQ(shown.size(), 1u) << code;
        return shown.empty() ? std::wstring() : shown.back().text;
    }
};

TEST_F(VekXCtrlErrors, EveryCodeTheGraphsPostHasItsOwnText) {
    Open();
    struct Case {
        WPARAM code;
        const wchar_t* begins;
    };
    const Case cases[] = {
        {97, L"Cannot play the media file.\r\nInstall appropriate codec"},
        {99, L"Audio can not be played\r\nInstall appropriate codec"},
        {100, L"Video can not be played.\r\nInstall appropriate codec"},
        {101, L"Part of this file does not support streaming.\r\nInstall appropriate codec"},
        {83, L"Audio can not be played. \r\nConfirm that appropriate codec"},
        {17, L"Failed to open media file."},
        {12345, L"Error detected.\n\nError Code: 0x00003039"},
    };
    for (const Case& c : cases) {
        const std::wstring text = BoxFor(WM_VEK_ERRORMSG, c.code);
        EXPECT_EQ(text.rfind(c.begins, 0), 0u) << c.code << ": " << vekx_test::Utf8(text);
        wchar_t number[16];
        std::swprintf(number, 16, L"0x%08x", static_cast<unsigned>(c.code));
        EXPECT_NE(text.find(number), std::wstring::npos) << c.code;
    }
    // These boxes leave the media open.
    EXPECT_FALSE(control->CurrentMediaPath().empty());
}

TEST_F(VekXCtrlErrors, AnItemErrorWithoutAServiceLinkIsTheGeneralOneAndClosesTheMedia) {
    Open();
    // A local file carries no title or viewer to name.
    EXPECT_EQ(BoxFor(WM_YNF_ERROR_RESPONSE, 290), L"Error detected. \n\nError code: 0x00000122");
    EXPECT_TRUE(control->CurrentMediaPath().empty());
    Open();
    EXPECT_EQ(BoxFor(WM_YNF_ERROR_RESPONSE, 274), L"Invalid user ID.\n\nError Code: 0x00000112");
    EXPECT_TRUE(control->CurrentMediaPath().empty());
}

TEST_F(VekXCtrlErrors, AFileThatCannotPlayGetsThePlaybackFailureDialog) {
    Open();
    std::wstring message;
    bool sawDialog = false;
    // Inside the dialog's modal loop: read what it says, then close it.
    static std::function<void()> step;
    step = [&] {
        HWND found = nullptr;
        EnumThreadWindows(
            GetCurrentThreadId(),
            [](HWND hwnd, LPARAM out) -> BOOL {
                if (GetDlgItem(hwnd, IDC_EDIT_MESSAGE) && IsWindowVisible(hwnd)) {
                    *reinterpret_cast<HWND*>(out) = hwnd;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&found));
        if (!found) return;
        sawDialog = true;
        wchar_t text[1024] = {};
        GetDlgItemTextW(found, IDC_EDIT_MESSAGE, text, 1024);
        message = text;
        SendMessageW(found, WM_COMMAND, MAKEWPARAM(IDC_BTN_CLOSE, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(found, IDC_BTN_CLOSE)));
    };
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR, DWORD) { step(); });
    ::SendMessageW(control->m_hWnd, WM_VEK_ERRORMSG, 81, 0);
    KillTimer(nullptr, timer);
    step = nullptr;
    EXPECT_TRUE(sawDialog);
    EXPECT_EQ(message.rfind(L"Cannot play this media file.", 0), 0u) << vekx_test::Utf8(message);
    EXPECT_NE(message.find(L"Error code: 0x00000051"), std::wstring::npos);
    EXPECT_TRUE(vek::ui::testing::MessageBoxesShown().empty()) << "a plain box instead of the dialog";
}

} // namespace vekxctrl_test
