// The own message box on an X server, clicked with the real pointer: its
// button answers the first click, whether the box comes before any other
// window of the program, over a window it disables, over a window shown
// together with it (a main window that maps while the box is already up), or
// owned by a window still being made (not shown yet).

#include "common/MessageDlg.h"

#include "TestWaitScale.h"
#include "XvfbRun.h"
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

bool HaveClickTools() {
    return std::system("command -v Xvfb >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1") == 0;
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
    if (!vektest::OnXServer()) {
        if (!HaveClickTools()) GTEST_SKIP() << "no Xvfb or xdotool";
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const auto status =
            vektest::RunUnderXvfb(std::string(info->test_suite_name()) + "." + info->name(), "1024x768x24");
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
