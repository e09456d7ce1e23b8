// The Log page (switches stored at once, the log folder made and opened, old
// logs deleted) and the Uninstall page (its guide only when one is configured).

#include "tests/prefs/PrefsTestSupport.h"

#include "app/GlobalSetting.h"
#include "app/LogFile.h"
#include "lang/ResourceIds.h"
#include "platform/core/Files.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace page_log_uninstall_test {

using namespace prefs_test;

namespace fs = std::filesystem;

// A program named xdg-open first on PATH that writes its arguments into a file.
class LogPageOpener {
public:
    LogPageOpener() : folder_(vek::PathToNative(ScratchFolder(L"opener"))) {
        const std::string script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + folder_ + "/args.tmp\"\nmv \"" +
                                   folder_ + "/args.tmp\" \"" + folder_ + "/args\"\n";
        std::ofstream(folder_ + "/xdg-open") << script;
        ::chmod((folder_ + "/xdg-open").c_str(), 0755);
        const char* path = std::getenv("PATH");
        oldPath_ = path ? path : "";
        ::setenv("PATH", (folder_ + ":" + oldPath_).c_str(), 1);
    }
    ~LogPageOpener() { ::setenv("PATH", oldPath_.c_str(), 1); }
    // The one argument of the opener's run, waiting a bounded time for the child.
    std::string Argument() {
        for (int i = 0; i < 500 && !fs::exists(folder_ + "/args"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(folder_ + "/args");
        std::string line;
        std::getline(in, line);
        return line;
    }

private:
    std::string folder_;
    std::string oldPath_;
};

class LogUninstallPages : public PrefsFixture {
protected:
    void WithPage(int index, const std::function<void(HWND)>& body) {
        CSettingDlgMain frame(nullptr);
        frame.m_nRequestCategory = 6;
        frame.m_nRequestPage = index;
        RunFrame(frame, {[&] {
            HWND page = PageWindow(frame, 6, index);
            ASSERT_NE(page, nullptr);
            body(page);
            frame.SendMessage(WM_COMMAND, IDOK, 0);
        }});
    }
};

TEST_F(LogUninstallPages, LogSwitchesFolderAndCleanUp) {
    g_setting.bMakeLog = 5; // any non-zero value shows as ticked
    g_setting.bDelAllLog = 0;
    const fs::path folder(vek::PathToNative(GetLogFolder()));
    // Deleting logs is the page's job: only in the test home of the test run.
    const char* home = std::getenv("HOME");
    if (!home || std::string(home).find("/testhome/") == std::string::npos ||
        folder.string().rfind(home, 0) != 0)
        GTEST_SKIP() << "runs only with the test home of ctest";
    std::error_code error;
    fs::remove_all(folder, error);
    LogPageOpener opener;
    WithPage(3, [&](HWND page) {
        EXPECT_TRUE(Checked(page, IDC_CK_MAKE_LOG));
        EXPECT_FALSE(Checked(page, IDC_CK_DEL_WHEN_START));
        ClickCheck(page, IDC_CK_MAKE_LOG, false);
        ClickCheck(page, IDC_CK_DEL_WHEN_START, true);
        EXPECT_EQ(g_setting.bMakeLog, 0) << "stored at once";
        EXPECT_EQ(g_setting.bDelAllLog, 1);
        // The folder is made when missing, then opened.
        Click(page, IDC_BTN_OPEN_FOLDER);
        EXPECT_TRUE(fs::is_directory(folder));
        EXPECT_EQ(opener.Argument(), folder.string());
        for (const char* name : {"a.txt", "b.txt", "keep.dat"}) std::ofstream(folder / name) << "x";
        Click(page, IDC_BTN_DELETE_ALL);
        EXPECT_FALSE(fs::exists(folder / "a.txt"));
        EXPECT_FALSE(fs::exists(folder / "b.txt"));
        EXPECT_TRUE(fs::exists(folder / "keep.dat"));
    });
}

TEST_F(LogUninstallPages, GuideButtonNeedsAConfiguredAddress) {
    // No "setting.ini" entry in the test's program folder: nowhere to go.
    ASSERT_TRUE(CPageSetUninstall::GuideAddress().empty());
    WithPage(4, [&](HWND page) {
        EXPECT_FALSE(Enabled(page, IDC_BUTTON_UNINSTALL_GUIDE));
        Click(page, IDC_BUTTON_UNINSTALL_GUIDE); // does nothing
    });
}

} // namespace page_log_uninstall_test
