/*
 * Gives window tests a known headless desktop: each test starts with the headless backend, a
 * registered window class and one 1920 by 1080 monitor. MakeWindow records what it opens, so that
 * TearDown can destroy it and then restore the default monitor for tests that changed it. R and S
 * turn rectangles into values to compare and print.
 */
#pragma once
// Headless windows on a headless desktop whose monitors a test chooses.

#include "platform/user/UserLayer.h"
#include "platform/user/WinUser.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace desktoptest {

inline constexpr RECT kPrimary{0, 0, 1920, 1080};
inline constexpr RECT kPrimaryWork{0, 0, 1920, 1040};

class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A false from SelectBackend still passes when the headless backend is already active.
        ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Headless) ||
                    vek::user::ActiveBackend() == vek::user::Backend::Headless);
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = L"Common3DesktopTest";
        RegisterClassW(&wc);
        vek::user::SetHeadlessMonitors({{kPrimary, kPrimaryWork, true}});
    }
    void TearDown() override {
        // Windows the test has already destroyed are skipped.
        for (HWND w : windows_)
            if (IsWindow(w)) DestroyWindow(w);
        vek::user::SetHeadlessMonitors({{kPrimary, kPrimaryWork, true}});
    }
    // The rectangle is the outer one, given by its edges and turned into width and height here.
    HWND MakeWindow(const RECT& r, bool visible = true, const wchar_t* cls = L"Common3DesktopTest") {
        HWND w = CreateWindowExW(0, cls, L"", WS_POPUP | (visible ? WS_VISIBLE : 0), r.left, r.top,
                                 r.right - r.left, r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
        EXPECT_NE(w, nullptr);
        windows_.push_back(w);
        return w;
    }
    static RECT WindowRect(HWND w) {
        RECT r{};
        GetWindowRect(w, &r);
        return r;
    }

private:
    std::vector<HWND> windows_;
};

} // namespace desktoptest

namespace desktoptest {
// Rectangles compared and printed as (left, top, right, bottom).
inline std::tuple<LONG, LONG, LONG, LONG> R(const RECT& r) {
    return {r.left, r.top, r.right, r.bottom};
}
inline std::string S(const RECT& r) {
    return ::testing::PrintToString(R(r));
}
} // namespace desktoptest
