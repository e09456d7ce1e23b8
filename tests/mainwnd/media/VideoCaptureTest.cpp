// Frame captures of the real window over the real engine. A picture shown
// wider than it is stored cannot be captured at its shown size by the video
// filter: its bursts run on the capture thread, which must keep to the folder
// the burst started with and end before the media it grabs from is closed,
// and which a closed capture dialog must not keep from saving. A remote
// capture answers with a picture that is whole, and the window goes on
// answering while it waits for it.

#include "tests/mainwnd/media/OpenPathTestSupport.h"

#include "app/RegisteredMessages.h"
#include "lang/ResourceIds.h"
#include "platform/ui/WinClipboard.h"
#include "tests/mainwnd/MainWndTestSupport.h"

#include <tinyxml.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace video_capture_test {

namespace fs = std::filesystem;
using openpathtest::OpenPathFixture;

// Colour bars stored at 320x240 and shown at 16:9.
std::string MakeWideShown(const std::string& name) {
    const std::string path = mediatest::MakeMedia(
        name, {"-f", "lavfi", "-i", "smptebars=size=320x240:rate=25:duration=30", "-c:v", "libx264", "-preset",
               "ultrafast", "-pix_fmt", "yuv420p", "-g", "25", "-aspect", "16:9"});
    if (!path.empty()) fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
    return path;
}

bool IsWholeJpeg(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return bytes.size() > 4 && bytes.compare(0, 2, "\xFF\xD8") == 0 && bytes.compare(bytes.size() - 2, 2, "\xFF\xD9") == 0;
}

class CaptureBurst : public OpenPathFixture {
protected:
    void SetUp() override {
        OpenPathFixture::SetUp();
        capFolder = fs::path(vek::text::WideToUtf8(scratch.Path())) / "cap";
        g_setting.sVCapFolder = scratch.Path() + L"/cap/";
        g_setting.bCreateCapFolder = 1;
        g_setting.iVCapFormat = 1;
        g_setting.iVCapFileNameRule = 0;
        g_setting.dwVCapFrames = 100000;
        g_setting.dwVCapInterval = 100;
        g_setting.bCaptureUsingExactRatio = 1;
    }
    // Opens the media playing; false when the video filter would capture it itself.
    bool PlayWideShown(const std::string& name) {
        const std::string media = MakeWideShown(name);
        if (media.empty()) return false;
        OpenAndWait(media);
        if (!WaitPlaying()) return false;
        bool byFilter = true;
        wnd->Graph()->GetVideoSize(nullptr, true, &byFilter);
        return !byFilter;
    }
    std::vector<fs::path> Captured() {
        std::vector<fs::path> files;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(capFolder, ec), end; !ec && it != end; it.increment(ec))
            if (it->is_regular_file()) files.push_back(it->path());
        return files;
    }
    // Opens colour bars with a tone and lets them play; false when they cannot be made.
    bool PlayBars(const std::string& name) {
        const std::string media = mainwndtest::MakeBarsAndTone(name, 20);
        if (media.empty()) return false;
        OpenAndWait(media);
        EXPECT_TRUE(WaitPlaying());
        return true;
    }
    bool BurstRunning() {
        Yul::ThreadModule* thread = wnd->m_pCaptureThread;
        return thread && thread->ThreadHandle() && WaitForSingleObject(thread->ThreadHandle(), 0) == WAIT_TIMEOUT;
    }

    mainwndtest::ScratchFolder scratch;
    fs::path capFolder;
};

// The frames go into the media's own folder, which the burst chose when it
// started, and the close of the media ends the burst before it returns.
TEST_F(CaptureBurst, ABurstKeepsTheMediasFolderAndEndsWithTheClose) {
    if (!PlayWideShown("capture-wide.mp4")) GTEST_SKIP() << "no capture by the capture thread here";
    wnd->SendMessage(WM_COMMAND, ID_VCAP_GRABBITMAP, 0);
    ASSERT_TRUE(BurstRunning());
    ASSERT_TRUE(mainwndtest::PumpUntilTrue([&] { return !Captured().empty(); }, 30000)) << "no frame was saved";
    for (const fs::path& file : Captured()) EXPECT_EQ(file.parent_path(), capFolder / "capture-wide.mp4") << file;
    wnd->RequestCloseMedia(TRUE);
    EXPECT_FALSE(BurstRunning()) << "the close left the burst grabbing from the media it closed";
}

// The capture dialog's close stops the burst of its time, not the next one,
// and that close ends a burst at once instead of leaving its thread running.
TEST_F(CaptureBurst, TheCaptureDialogsCloseEndsItsBurstOnly) {
    if (!PlayWideShown("capture-dialog.mp4")) GTEST_SKIP() << "no capture by the capture thread here";
    wnd->SendMessage(WM_GRABBITMAP_CLOSE, 0, 0);
    wnd->SendMessage(WM_COMMAND, ID_VCAP_GRABBITMAP, 0);
    EXPECT_TRUE(mainwndtest::PumpUntilTrue([&] { return !Captured().empty(); }, 30000))
        << "a burst after the dialog's close saved nothing";
    ASSERT_TRUE(BurstRunning());
    wnd->SendMessage(WM_GRABBITMAP_CLOSE, 0, 0);
    EXPECT_FALSE(BurstRunning()) << "the dialog's close gave up waiting for the burst";
}

// A snapshot at the shown size (which the video filter cannot take) of a
// paused video does not hold the window while its frame comes: the command
// returns before the frame is in (a close or any other command is answered
// meanwhile), the file or the clipboard gets it from the timer, and the
// picture stays where it was paused. A close of the media gives up a
// snapshot that still waits.
TEST_F(CaptureBurst, AShownSizeSnapshotDoesNotHoldTheWindow) {
    if (!PlayWideShown("capture-snapshot.mp4")) GTEST_SKIP() << "the video filter captures this picture itself";
    g_setting.bCreateCapFolder = 0;
    wnd->SendMessage(WM_COMMAND, ID_PAUSE, 0);
    ASSERT_TRUE(mainwndtest::PumpUntilTrue([&] { return wnd->Graph()->GetPlaybackState() == PlaybackPaused; }, 10000));
    for (const UINT command : {ID_VCAP_BITMAP, ID_VCAP_CLIPBOARD}) {
        SCOPED_TRACE(command == ID_VCAP_BITMAP ? "to a file" : "to the clipboard");
        if (OpenClipboard(nullptr)) {
            EmptyClipboard();
            CloseClipboard();
        }
        const LONGLONG shownBefore = wnd->Graph()->ShownFramePosition();
        const size_t filesBefore = Captured().size();
        wnd->SendMessage(WM_COMMAND, command, 0);
        EXPECT_EQ(Captured().size(), filesBefore) << "the command waited for its frame";
        ASSERT_TRUE(wnd->m_pendingSnapshot.has_value()) << "the command waited for its frame";
        ASSERT_TRUE(mainwndtest::PumpUntilTrue([&] { return !wnd->m_pendingSnapshot; }, 10000));
        if (command == ID_VCAP_BITMAP) {
            ASSERT_EQ(Captured().size(), filesBefore + 1);
        } else {
            EXPECT_TRUE(IsClipboardFormatAvailable(CF_DIB) || IsClipboardFormatAvailable(CF_BITMAP));
        }
        EXPECT_EQ(wnd->Graph()->ShownFramePosition(), shownBefore) << "the paused picture moved";
        EXPECT_EQ(wnd->Graph()->GetPlaybackState(), PlaybackPaused);
    }
    wnd->SendMessage(WM_COMMAND, ID_VCAP_BITMAP, 0);
    ASSERT_TRUE(wnd->m_pendingSnapshot.has_value());
    const size_t filesBefore = Captured().size();
    wnd->RequestCloseMedia(TRUE);
    EXPECT_FALSE(wnd->m_pendingSnapshot.has_value()) << "the close left the snapshot waiting";
    mainwndtest::PumpUntilTrue([] { return false; }, 200);
    EXPECT_EQ(Captured().size(), filesBefore);
}

// A window of the requester's that looks at the picture it is named the
// moment the answer comes.
struct Requester {
    static inline Requester* current = nullptr;
    HWND hwnd = nullptr;
    std::vector<std::string> answers;
    std::vector<bool> wholeAtAnswer;

    static LRESULT CALLBACK Proc(HWND h, UINT msg, WPARAM w, LPARAM l) {
        if (msg != WM_COPYDATA || !current) return DefWindowProcW(h, msg, w, l);
        auto* cds = reinterpret_cast<COPYDATASTRUCT*>(l);
        std::wstring text = vek::text::Utf16LeToWide(cds->lpData, cds->cbData & ~1u);
        text.resize(std::min(text.size(), text.find(L'\0')));
        const std::string answer = vek::text::WideToUtf8(text);
        current->answers.push_back(answer);
        const std::string block = "<result command='capture'>\n";
        const size_t at = answer.find(block);
        std::string path = at == std::string::npos ? std::string() : answer.substr(at + block.size());
        path = path.substr(0, path.find('\n'));
        current->wholeAtAnswer.push_back(!path.empty() && path[0] == '/' && IsWholeJpeg(path));
        if (!path.empty() && path[0] == '/') fs::remove(path);
        return TRUE;
    }
    Requester() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = Proc;
        wc.lpszClassName = L"VekTestCaptureRequester";
        RegisterClassW(&wc);
        hwnd = CreateWindowExW(0, wc.lpszClassName, L"requester", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                               nullptr);
        current = this;
    }
    ~Requester() {
        current = nullptr;
        DestroyWindow(hwnd);
    }
    void Send(CBaseWnd& player, const char* actions) {
        TiXmlDocument xml;
        xml.Parse((std::string("<vekplayer id=\"1\">") + actions + "</vekplayer>").c_str(), nullptr,
                  TIXML_ENCODING_UTF8);
        ASSERT_FALSE(xml.Error());
        player.HandleXmlCommands(hwnd, xml.RootElement(), true);
    }
};

// The answer names a picture that is already whole, playing or paused.
TEST_F(CaptureBurst, ARemoteCaptureAnswersWithAWholePicture) {
    if (!PlayBars("capture-remote.mp4")) GTEST_SKIP() << "ffmpeg cannot make the media";
    Requester requester;
    for (const bool paused : {false, true}) {
        SCOPED_TRACE(paused ? "paused" : "playing");
        if (paused) {
            wnd->SendMessage(WM_COMMAND, ID_PAUSE, 0);
            ASSERT_TRUE(mainwndtest::PumpUntilTrue(
                [&] { return wnd->Graph()->GetPlaybackState() == PlaybackPaused; }, 10000));
        }
        requester.answers.clear();
        requester.wholeAtAnswer.clear();
        const LONGLONG shownBefore = wnd->Graph()->ShownFramePosition();
        requester.Send(*wnd, "<action command=\"capture\"/>");
        // The answer goes out on a thread of its own.
        ASSERT_TRUE(mainwndtest::PumpUntilTrue([&] { return !requester.answers.empty(); }, 10000));
        ASSERT_EQ(requester.answers.size(), 1u);
        ASSERT_EQ(requester.wholeAtAnswer.size(), 1u);
        EXPECT_TRUE(requester.wholeAtAnswer[0]) << requester.answers[0];
        // A paused picture is taken where it is: the capture does not move it on.
        if (paused) EXPECT_EQ(wnd->Graph()->ShownFramePosition(), shownBefore);
    }
}

// While the capture waits for its picture the window goes on answering: a
// stop that came meanwhile is carried out, and the capture gives up at once
// (no picture of a stopped video is named).
TEST_F(CaptureBurst, TheWindowAnswersWhileARemoteCaptureWaits) {
    if (!PlayBars("capture-remote-stop.mp4")) GTEST_SKIP() << "ffmpeg cannot make the media";
    Requester requester;
    wnd->PostMessage(WM_COMMAND, ID_STOP, 0);
    requester.Send(*wnd, "<action command=\"capture\"/>");
    EXPECT_EQ(wnd->Graph()->GetPlaybackState(), PlaybackStopped) << "the stop waited for the capture";
    ASSERT_TRUE(mainwndtest::PumpUntilTrue([&] { return !requester.answers.empty(); }, 10000));
    ASSERT_EQ(requester.answers.size(), 1u);
    EXPECT_NE(requester.answers[0].find("<result command='capture'>\n</result>"), std::string::npos)
        << requester.answers[0];
}

} // namespace video_capture_test
