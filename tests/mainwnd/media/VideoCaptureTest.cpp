// Frame captures of the real window over the real engine. A picture shown
// wider than it is stored cannot be captured at its shown size by the video
// filter: its bursts run on the capture thread, which must keep to the folder
// the burst started with and end before the media it grabs from is closed,
// and which a closed capture dialog must not keep from saving.

#include "tests/mainwnd/media/OpenPathTestSupport.h"

#include "app/RegisteredMessages.h"
#include "lang/ResourceIds.h"
#include "tests/mainwnd/MainWndTestSupport.h"

#include <filesystem>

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

} // namespace video_capture_test
