/*
 * Checks a hidden window that turns remote-control commands into messages for a player window, and
 * the subtitle stream functions when their module can't be found. The fixture makes a message-only
 * window as the target, and Posted empties its queue, so a check sees just what arrived since the
 * last call.
 */
#include "common/SubtitleStreamBinding.h"
#include "common/SupportBluetooth.h"

#include "platform/user/UserLayer.h"

#include <gtest/gtest.h>

namespace {

class SupportBluetoothTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A false answer from SelectBackend is accepted as long as the headless backend is already
        // active.
        ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Headless) ||
                    vek::user::ActiveBackend() == vek::user::Backend::Headless);
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = L"SupportBluetoothTarget";
        RegisterClassW(&wc);
        target =
            CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        ASSERT_NE(target, nullptr);
    }
    void TearDown() override { DestroyWindow(target); }
    // The commands posted to the target so far.
    std::vector<std::pair<UINT, WPARAM>> Posted() {
        std::vector<std::pair<UINT, WPARAM>> out;
        MSG msg{};
        while (PeekMessageW(&msg, target, 0, 0, PM_REMOVE))
            out.emplace_back(msg.message, msg.wParam);
        return out;
    }
    HWND target = nullptr;
};

TEST_F(SupportBluetoothTest, RemoteCommandsBecomePlayerCommands) {
    CSupportBluetooth remote;
    ASSERT_EQ(remote.Create(target), 1);
    EXPECT_EQ(FindWindowW(L"WMPlayerApp", L"WMPlayerApp"), remote.m_hWnd);
    EXPECT_FALSE(IsWindowVisible(remote.m_hWnd));
    EXPECT_TRUE(GetWindowLongPtrW(remote.m_hWnd, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);

    // Pairs of received and forwarded command: 32808, 40045 and 40046 arrive at the target as
    // 32780.
    const std::pair<UINT, UINT> table[] = {{32808, 32780}, {40045, 32780}, {40046, 32780},
                                           {32809, 32774}, {40047, 32774}, {32810, 32776},
                                           {40044, 32776}, {32811, 32777}, {40048, 32777}};
    for (const auto& [received, forwarded] : table) {
        // Sending returns after the handler has run, so the forwarded message is already queued
        // when Posted looks.
        SendMessageW(remote.m_hWnd, WM_COMMAND, MAKEWPARAM(received, 0), 0);
        EXPECT_EQ(Posted(), (std::vector<std::pair<UINT, WPARAM>>{{WM_COMMAND, forwarded}})) << received;
    }
    // 40049 follows the last known command and must be dropped, not passed on unchanged.
    SendMessageW(remote.m_hWnd, WM_COMMAND, 40049, 0);
    EXPECT_TRUE(Posted().empty());
    SendMessageW(remote.m_hWnd, WM_APPCOMMAND, 1234, MAKELPARAM(0, 14));
    EXPECT_EQ(Posted(), (std::vector<std::pair<UINT, WPARAM>>{{WM_APPCOMMAND, 1234}}));

    // a second Create keeps the window and its first target
    HWND first = remote.m_hWnd;
    // The made-up handle must not replace the real target, although the call still reports
    // success.
    EXPECT_EQ(remote.Create(reinterpret_cast<HWND>(0x1234)), 1);
    EXPECT_EQ(remote.m_hWnd, first);
    EXPECT_EQ(remote.Target(), target);
    EXPECT_TRUE(remote.DestroyWindow());
    EXPECT_FALSE(IsWindow(first));
    EXPECT_EQ(FindWindowW(L"WMPlayerApp", nullptr), nullptr);
}

TEST(SubtitleStreamBinding, MissingModuleAnswersFalseEachTime) {
    // The test program's folder holds no subtitle module.
    ISubtitle* subtitle = nullptr;
    // The out pointer starts as null and must still be null after the failed call.
    EXPECT_FALSE(Yul::CreateStreamSubtitle(nullptr, &subtitle));
    EXPECT_FALSE(Yul::AddSubtitleStream(nullptr, nullptr));
    EXPECT_EQ(Yul::GetSubtitleModule(), nullptr);
    EXPECT_EQ(subtitle, nullptr);
}

} // namespace
