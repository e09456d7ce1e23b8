/*
 * Runs a modal dialog on a visible owner window and checks that it ends with IDCANCEL without its
 * own window being seen. The subclass notes visibility from two window messages and counts
 * initialisations, and the test reads both once DoModal returns. The headless backend is selected
 * before the owner window is created.
 */
#include "vekx/Dummy4Full.h"

#include "platform/user/UserLayer.h"

#include <gtest/gtest.h>

namespace {

// The dialog with a note of every moment its window was visible.
class WatchedDummy4Full : public vek::vekx::CDummy4Full {
public:
    bool everVisible = false;
    int initialised = 0;
    BOOL OnInitDialog() override {
        ++initialised;
        return CDummy4Full::OnInitDialog();
    }

protected:
    LRESULT OnPosChanged(WPARAM, LPARAM) {
        // Latched with OR, so one visible moment stays on record even if the window is hidden
        // again before DoModal returns.
        everVisible = everVisible || ::IsWindowVisible(m_hWnd);
        return Default();
    }
    LRESULT OnShow(WPARAM wParam, LPARAM) {
        (void)wParam;
        everVisible = everVisible || ::IsWindowVisible(m_hWnd);
        return Default();
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(WatchedDummy4Full, vek::vekx::CDummy4Full)
ON_MESSAGE(WM_WINDOWPOSCHANGED, OnPosChanged)
ON_MESSAGE(WM_SHOWWINDOW, OnShow)
END_MESSAGE_MAP()

LRESULT CALLBACK PulseOwnerProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return DefWindowProcW(h, m, w, l);
}

} // namespace

TEST(PulseDialog, EndsAtOnceUnseenAndGivesTheOwnerBack) {
    ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Headless));
    WNDCLASSW wc{};
    wc.lpfnWndProc = PulseOwnerProc;
    wc.lpszClassName = L"VekxPulseOwner";
    RegisterClassW(&wc);
    HWND owner = CreateWindowExW(0, L"VekxPulseOwner", L"control", WS_POPUP | WS_VISIBLE, 0, 0, 320, 240,
                                 nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    for (int round = 0; round < 2; ++round) {
        WatchedDummy4Full dialog;
        dialog.m_pParentWnd = CWnd::FromHandle(owner);
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
        EXPECT_EQ(dialog.initialised, 1);
        EXPECT_FALSE(dialog.everVisible);
        // A modal dialog disables its owner while it runs, so this checks that the owner was
        // enabled again; the second round repeats it on the same owner.
        EXPECT_TRUE(IsWindowEnabled(owner));
        EXPECT_EQ(dialog.m_hWnd, nullptr);
    }
    DestroyWindow(owner);
}
