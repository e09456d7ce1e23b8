// The own message box on an X server, clicked with the real pointer: its
// button answers the first click, whether the box comes before any other
// window of the program, over a window it disables, over a window shown
// together with it (a main window that maps while the box is already up), or
// owned by a window still being made (not shown yet).

#include "common/MessageDlg.h"

#include "TestWaitScale.h"
#include "lang/ResourceIds.h"
#include "platform/user/UserLayer.h"
#include "platform/user/WinUser.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr int kYes = 6;

bool ClickTestOnXServer() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    return std::getenv("DISPLAY") && platform && std::string(platform) == "xcb";
}

bool HaveClickTools() {
    return std::system("command -v Xvfb >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1") == 0;
}

// Runs one test of this program on a private Xvfb with the xcb platform: its
// exit status, or nothing when no server could be started.
std::optional<int> RunClickTestUnderXvfb(const std::string& test) {
    int fds[2];
    if (pipe(fds) != 0) return std::nullopt;
    const std::string fd = std::to_string(fds[1]);
    std::vector<std::string> xArgs{"Xvfb", "-displayfd",  fd,          "-screen",
                                   "0",    "1024x768x24", "-nolisten", "tcp"};
    std::vector<char*> xArgv;
    for (auto& a : xArgs)
        xArgv.push_back(a.data());
    xArgv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t server = -1;
    const int spawned = posix_spawnp(&server, "Xvfb", &actions, nullptr, xArgv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    // The server writes its display number once it takes connections.
    std::string display;
    pollfd wait{fds[0], POLLIN, 0};
    char c = 0;
    while (spawned == 0 && poll(&wait, 1, 30000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
        display += c;
    close(fds[0]);
    std::optional<int> status;
    if (spawned == 0 && !display.empty()) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            // The X keyboard library copies names with strndup past their
            // end, which strict string checks take for an overflow.
            if (entry.rfind("ASAN_OPTIONS=", 0) == 0) entry += ":strict_string_checks=0";
            // The one test runs whole in the child, whatever shard this is.
            bool drop = false;
            for (const char* name : {"DISPLAY=", "QT_QPA_PLATFORM=", "GTEST_SHARD_INDEX=",
                                     "GTEST_TOTAL_SHARDS=", "GTEST_SHARD_STATUS_FILE=", "GTEST_OUTPUT="})
                drop = drop || entry.rfind(name, 0) == 0;
            if (!drop) env.push_back(entry);
        }
        env.push_back("DISPLAY=:" + display);
        env.push_back("QT_QPA_PLATFORM=xcb");
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string self = "/proc/self/exe", filter = "--gtest_filter=" + test;
        char* argv[] = {self.data(), filter.data(), nullptr};
        pid_t child = -1;
        if (posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()) == 0) {
            int raw = 0;
            if (waitpid(child, &raw, 0) == child)
                status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        }
    }
    if (spawned == 0) {
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
    }
    return status;
}

enum class BoxOwner { None, ShownBefore, ShownWithTheBox, NotShownYet };

LRESULT CALLBACK ClickOwnerProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return DefWindowProcW(h, m, w, l);
}

struct ClickOutcome {
    int result = 0;
    bool found = false;   // the box came up
    bool clicked = false; // the pointer clicked its button
    bool lost = false;    // the box was still up after the click
};

// Shows a Yes/No box (over `owner` when there is one) on this thread and
// clicks its Yes button once with the X server's pointer as soon as the box
// is on the screen. A box that ignores the click is closed (its answer is
// then No).
ClickOutcome ClickYesOnce(HWND owner, const std::wstring& caption) {
    ClickOutcome out;
    std::atomic<bool> ended{false};
    std::thread clicker([&] {
        const int bound = vektest::ScaledWaitMs(10000);
        const DWORD start = GetTickCount();
        HWND box = nullptr, yes = nullptr;
        while (!ended && static_cast<int>(GetTickCount() - start) < bound) {
            box = FindWindowW(nullptr, caption.c_str());
            yes = box ? GetDlgItem(box, MESSAGEDLG_ID_BUTTON1) : nullptr;
            if (yes && IsWindowVisible(box) && IsWindowVisible(yes)) break;
            box = yes = nullptr;
            Sleep(5);
        }
        if (!box) return;
        out.found = true;
        RECT r{};
        GetWindowRect(yes, &r);
        const std::string name(caption.begin(), caption.end());
        // once the box is mapped: one move there and one click
        const std::string command = "timeout 30 xdotool search --sync --onlyvisible --name '^" + name +
                                    "$' mousemove " + std::to_string((r.left + r.right) / 2) + " " +
                                    std::to_string((r.top + r.bottom) / 2) + " click 1 >/dev/null 2>&1";
        out.clicked = std::system(command.c_str()) == 0;
        const DWORD clickedAt = GetTickCount();
        while (!ended && static_cast<int>(GetTickCount() - clickedAt) < vektest::ScaledWaitMs(5000))
            Sleep(5);
        if (!ended) {
            out.lost = true;
            PostMessageW(box, RegisterWindowMessageW(L"WM_YMESSAGEBOX_CLOSE"), 0, 0);
        }
    });
    out.result = MessageDlg(owner, L"Take the default player?", caption, 4, 0);
    ended = true;
    clicker.join();
    return out;
}

class MessageDlgClick : public ::testing::TestWithParam<BoxOwner> {};

TEST_P(MessageDlgClick, TheFirstClickOnAButtonAnswersTheBox) {
    if (!ClickTestOnXServer()) {
        if (!HaveClickTools()) GTEST_SKIP() << "no Xvfb or xdotool";
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const auto status = RunClickTestUnderXvfb(std::string(info->test_suite_name()) + "." + info->name());
        if (!status) GTEST_SKIP() << "no X server to click on";
        EXPECT_EQ(*status, 0) << "failed on the X server (its output is above)";
        return;
    }
    static int argc = 1;
    static char arg0[] = "test_common";
    static char* argv[] = {arg0, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    ASSERT_NE(app, nullptr);
    ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Qt));
    ClearMessageDlgScript();
    setenv("LANG", "en_US.UTF-8", 1);

    HWND owner = nullptr;
    if (GetParam() != BoxOwner::None) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = ClickOwnerProc;
        wc.lpszClassName = L"VekClickOwner";
        RegisterClassW(&wc);
        owner = CreateWindowExW(0, L"VekClickOwner", L"Vek click owner", WS_OVERLAPPEDWINDOW, 100, 80, 700,
                                500, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(owner, nullptr);
        if (GetParam() != BoxOwner::NotShownYet) ShowWindow(owner, SW_SHOWNORMAL);
        if (GetParam() == BoxOwner::ShownBefore) {
            // on the screen and active before the box comes
            const DWORD start = GetTickCount();
            MSG m;
            while (static_cast<int>(GetTickCount() - start) < 500) {
                while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
                    DispatchMessageW(&m);
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            }
        }
    }
    const std::wstring caption = L"Vek click box " + std::to_wstring(static_cast<int>(GetParam()));
    const ClickOutcome out = ClickYesOnce(owner, caption);
    EXPECT_TRUE(out.found);
    EXPECT_TRUE(out.clicked);
    EXPECT_FALSE(out.lost) << "the box ignored the click on its button";
    EXPECT_EQ(out.result, kYes);
    if (owner) {
        EXPECT_TRUE(IsWindowEnabled(owner));
        DestroyWindow(owner);
    }
}

INSTANTIATE_TEST_SUITE_P(Owners, MessageDlgClick,
                         ::testing::Values(BoxOwner::None, BoxOwner::ShownBefore, BoxOwner::ShownWithTheBox,
                                           BoxOwner::NotShownYet),
                         [](const ::testing::TestParamInfo<BoxOwner>& info) {
                             switch (info.param) {
                             case BoxOwner::None:
                                 return std::string("NoOwner");
                             case BoxOwner::ShownBefore:
                                 return std::string("OwnerShownBefore");
                             case BoxOwner::ShownWithTheBox:
                                 return std::string("OwnerShownWithTheBox");
                             default:
                                 return std::string("OwnerNotShownYet");
                             }
                         });

} // namespace
