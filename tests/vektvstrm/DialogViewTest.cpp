// The install and update dialogs and the message box under the Qt back end,
// with the embedded page from a loopback server. Screenshots go to
// $VEK_SCREENSHOT_DIR (else the test's home folder) for looking at.

#include "vektvstrm/StrmDialogs.h"

#include "vektvstrm/StreamerRuntime.h"
#include "vektvstrm/StrmLanguage.h"
#include "vektvstrm/StrmMessageDlg.h"

#include "tests/platform/net/TestServer.h"
#include "tests/platform/ui/UiTestSupport.h"

#include "platform/core/Time.h"
#include "platform/text/TextConv.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

// The web engine's own code deletes objects through pointers of other sizes,
// which the address sanitizer reports as a type mismatch; that one check is
// off for this program.
extern "C" __attribute__((used, visibility("default"))) const char* __asan_default_options() {
    return "new_delete_type_mismatch=0";
}

namespace dialog_view_test {

namespace fs = std::filesystem;

// The web view needs shared contexts, set before the application is made.
__attribute__((constructor(101))) void ShareContextsBeforeTheApplication() {
    // Constructor priority 101 runs ahead of constructors with no priority and of main, so the
    // attribute is in place whichever code makes the application object.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

// The folder is VEK_SCREENSHOT_DIR, then HOME, then /tmp, whichever is set first. It is not
// created here, so it has to exist already.
std::string ScreenshotPath(const std::string& name) {
    const char* dir = std::getenv("VEK_SCREENSHOT_DIR");
    const char* home = std::getenv("HOME");
    return (fs::path(dir ? dir : home ? home : "/tmp") / name).string();
}

// Runs the window messages and the Qt events in turn until the time is up or done answers true. It
// does not report which of the two happened, so a caller that cares has to check its condition
// again.
void PumpWithQt(DWORD ms, const std::function<bool()>& done = {}) {
    const ULONGLONG start = GetTickCount64();
    while (GetTickCount64() - start < ms) {
        if (done && done()) return;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        // The 20 ms limit keeps one round short when Qt has a lot to do, so the deadline and done
        // are looked at again soon.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

// Gives each test fresh seams and a folder of its own. The seams and theStrmLanguage are shared by
// the whole program, so both are put back after the test.
class StrmDialogView : public uitest::QtFixture {
protected:
    void SetUp() override {
        uitest::QtFixture::SetUp();
        vektvstrm::ResetSeams();
        // The process number in the name keeps two runs on one machine out of each other's files.
        dir_ = fs::temp_directory_path() / ("strm-view-" + std::to_string(getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // The tests' shown hooks capture their local variables by reference, so a hook must not
        // stay installed once the test body has returned.
        vektvstrm::ResetSeams();
        vektvstrm::theStrmLanguage.Load(L"", L"", L"");
        fs::remove_all(dir_);
        uitest::QtFixture::TearDown();
    }
    fs::path dir_;
};

// RunStreamerDialog blocks until the dialog ends, so the rest of the test runs from inside it: the
// shown hook posts to a helper window, whose handler takes the picture and posts the answer. The
// order is dialog, page, Cancel, confirmation, Yes.
TEST_F(StrmDialogView, ShowsTheServicePageAndTheConfirmation) {
    std::atomic<bool> served{false};
    nettest::HttpServer server([&served](const nettest::HttpRequest&, nettest::Peer& peer) {
        peer.Respond(200,
                     "<html><body style='margin:0;background:#fff3e8;font-family:sans-serif'>"
                     "<h3 style='color:#ea7c1d;margin:8px'>VekTV Streamer</h3>"
                     "<p style='margin:8px'>Live channels in HQ+ need the streamer.</p></body></html>",
                     {{"Content-Type", "text/html; charset=utf-8"}});
        // Set after the response is handed over, so true does not yet mean that the page is
        // painted. The handler below pumps another 1500 ms for that.
        served = true;
    });
    // The doubled backslash puts a literal \n into the file, which the language object turns into
    // a line break. The stream is a temporary, so the file is closed before Load reads it.
    std::ofstream(dir_ / "lang.ini") << "[TEXT]\nTEXT_APP_NAME=VekTV Streamer\nTEXT_URL_INFO_INSTALL="
                                     << server.Url("/info.html")
                                     << "\nTEXT_MESSAGE_INSTALL_CANCEL_EXIT=This stream cannot be played without "
                                        "VekTV Streamer.\\nDo you want to cancel the installation?\n";
    const auto path = [this](const char* name) { return vek::text::Utf8ToWide((dir_ / name).string()); };
    // The folder has no none.ini and no none.data, so there is no fallback text and no control
    // name from a file.
    vektvstrm::theStrmLanguage.Load(path("lang.ini"), path("none.ini"), path("none.data"));

    uitest::Host helper(WS_POPUP);
    HWND dialog = nullptr;
    bool savedDialog = false, savedBox = false;
    helper.handler = [&](UINT msg, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
        if (msg == WM_APP) { // the dialog is up: wait for its page, then look
            // A page that does not come within 30 seconds does not hang the test. The picture is
            // taken anyway, and the check of served after the run fails.
            PumpWithQt(30000, [&] { return served.load(); });
            PumpWithQt(1500);
            savedDialog = uitest::SaveScreenshot(dialog, ScreenshotPath("vektvstrm-install.png"));
            // Posted, not sent, so this handler returns before the dialog acts on Cancel and opens
            // the confirmation.
            PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
            return 0;
        }
        if (msg == WM_APP + 1) { // the confirmation is up
            HWND box = reinterpret_cast<HWND>(lParam);
            PumpWithQt(300);
            savedBox = uitest::SaveScreenshot(box, ScreenshotPath("vektvstrm-confirm.png"));
            // 10 is the Yes button of the box. Yes to the cancel question ends the dialog with
            // IDCANCEL.
            PostMessageW(box, WM_COMMAND, 10, 0);
            return 0;
        }
        return std::nullopt;
    };
    // Kind 0 is the message box, any other kind a dialog. The hook only posts and returns, so the
    // window that has just been shown can go on to its message loop.
    vektvstrm::Seams().shown = [&](HWND window, int kind) {
        if (kind == 0) {
            PostMessageW(helper.hwnd, WM_APP + 1, 0, reinterpret_cast<LPARAM>(window));
        } else {
            // Stored before the post, because the helper's handler reads it when WM_APP arrives.
            dialog = window;
            PostMessageW(helper.hwnd, WM_APP, 0, 0);
        }
    };
    EXPECT_EQ(vektvstrm::RunStreamerDialog(1, nullptr, 1), IDCANCEL);
    EXPECT_TRUE(served.load()); // the page was asked for
    EXPECT_TRUE(savedDialog);
    EXPECT_TRUE(savedBox);
}

TEST_F(StrmDialogView, UpdateDialogsWithoutPages) {
    // VEKTVSTRM_LANG_SOURCE is a build setting with the folder of the language files, so this test
    // shows those texts and not ones made up here.
    const auto path = [](const char* name) { return vek::text::Utf8ToWide((fs::path(VEKTVSTRM_LANG_SOURCE) / name).string()); };
    vektvstrm::theStrmLanguage.Load(path("ENGLISH.ini"), path("KOREAN.ini"), path("controlid.data"));
    uitest::Host helper(WS_POPUP);
    HWND dialog = nullptr;
    int saved = 0;
    std::string name;
    helper.handler = [&](UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (msg != WM_APP) return std::nullopt;
        PumpWithQt(800);
        saved += uitest::SaveScreenshot(dialog, ScreenshotPath(name)) ? 1 : 0;
        // OK ends the dialog at once with no confirmation, which is why the hook below can ignore
        // kind 0.
        PostMessageW(dialog, WM_COMMAND, IDOK, 0);
        return 0;
    };
    vektvstrm::Seams().shown = [&](HWND window, int kind) {
        if (kind == 0) return;
        dialog = window;
        PostMessageW(helper.hwnd, WM_APP, 0, 0);
    };
    // The handler captures name by reference, so it has to be set before each run to give the
    // pictures different files.
    name = "vektvstrm-update-major.png";
    EXPECT_EQ(vektvstrm::RunStreamerDialog(2, nullptr, 1), IDOK);
    name = "vektvstrm-update-minor-korean.png";
    // Loading again replaces the English texts, so the second dialog appears in Korean.
    vektvstrm::theStrmLanguage.Load(path("KOREAN.ini"), path("KOREAN.ini"), path("controlid.data"));
    EXPECT_EQ(vektvstrm::RunStreamerDialog(3, nullptr, 0), IDOK);
    EXPECT_EQ(saved, 2);
}

} // namespace dialog_view_test
