// Thread mouse hooks: told of every mouse message the thread takes from its
// queue, able to swallow it; other threads' and unknown hook kinds refused.

#include "tests/platform/user/TestSupport.h"

#include <thread>
#include <vector>

using namespace usertest;

namespace {

// Installs a mouse hook on the test's own thread, injects button input and compares what the hook
// saw with what the window logged. The hook runs while DispatchQueued takes messages from the
// queue, so input must be pumped before either record is checked. The callback gets no context
// pointer, so it shares its record, its handle and the swallow switch with the tests through
// globals, which the fixture resets around each test.
struct HookSeen {
    UINT message;
    POINT pt;
    HWND hwnd;
};
std::vector<HookSeen> g_mouseHookSeen;
HHOOK g_mouseHook = nullptr;
bool g_swallowRight = false;

LRESULT CALLBACK RecordingMouseHook(int code, WPARAM wParam, LPARAM lParam) {
    // Other codes are not for this procedure to act on and go straight to the next hook.
    if (code == HC_ACTION) {
        const auto* info = reinterpret_cast<const MOUSEHOOKSTRUCT*>(lParam);
        // The structure belongs to the caller and is good for the duration of the call, so its
        // fields are copied.
        g_mouseHookSeen.push_back({static_cast<UINT>(wParam), info->pt, info->hwnd});
        // A nonzero answer makes the thread drop the message. Returning here also keeps it from
        // any further hook in the chain.
        if (g_swallowRight && (wParam == WM_RBUTTONDOWN || wParam == WM_RBUTTONUP)) return 1;
    }
    return CallNextHookEx(g_mouseHook, code, wParam, lParam);
}

void DispatchQueued() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

class MouseHookTest : public HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        RegisterRecordingClass(L"VekTestMouseHook", 0);
        w = CreateRecorded(L"VekTestMouseHook", WS_POPUP | WS_VISIBLE, RECT{100, 100, 300, 200});
        Drain();
        Log().Clear();
        g_mouseHookSeen.clear();
        g_swallowRight = false;
    }
    void TearDown() override {
        // A test that stops early leaves its hook installed. It is removed before the button
        // releases below, so that those do not pass through it.
        if (g_mouseHook) UnhookWindowsHookEx(g_mouseHook);
        g_mouseHook = nullptr;
        for (UINT b = 1; b <= 3; ++b)
            vek::user::SendMouseButton(POINT{0, 0}, b, false);
        Drain();
        HeadlessTest::TearDown();
    }
    HWND w = nullptr;
};

TEST_F(MouseHookTest, SeesMouseMessagesAndSwallowsWhatItAnswers) {
    g_mouseHook = SetWindowsHookExW(WH_MOUSE, &RecordingMouseHook, nullptr, GetCurrentThreadId());
    ASSERT_NE(g_mouseHook, nullptr);
    g_swallowRight = true;
    vek::user::SendMouseButton(POINT{150, 130}, 1, true);
    vek::user::SendMouseButton(POINT{150, 130}, 1, false);
    vek::user::SendMouseButton(POINT{160, 140}, 2, true);
    vek::user::SendMouseButton(POINT{160, 140}, 2, false);
    DispatchQueued();
    // The hook saw all four, with the screen point and the target window.
    size_t downs = 0;
    // The left press must appear exactly once, at its screen point rather than in client
    // coordinates.
    for (const HookSeen& s : g_mouseHookSeen) {
        if (s.message == WM_LBUTTONDOWN) {
            ++downs;
            EXPECT_EQ(s.pt.x, 150);
            EXPECT_EQ(s.pt.y, 130);
            EXPECT_EQ(s.hwnd, w);
        }
    }
    EXPECT_EQ(downs, 1u);
    // The left button reached the window, the swallowed right button did not.
    EXPECT_EQ(Log().Of({WM_LBUTTONDOWN, WM_LBUTTONUP}).size(), 2u);
    EXPECT_TRUE(Log().Of({WM_RBUTTONDOWN, WM_RBUTTONUP}).empty());
    // Unhooked, nothing more is seen.
    ASSERT_TRUE(UnhookWindowsHookEx(g_mouseHook));
    g_mouseHook = nullptr;
    g_mouseHookSeen.clear();
    vek::user::SendMouseButton(POINT{160, 140}, 2, true);
    vek::user::SendMouseButton(POINT{160, 140}, 2, false);
    DispatchQueued();
    EXPECT_TRUE(g_mouseHookSeen.empty());
    // The log was never cleared, yet it holds just this pair, because the swallowed one did not
    // reach the window.
    EXPECT_EQ(Log().Of({WM_RBUTTONDOWN, WM_RBUTTONUP}).size(), 2u);
}

TEST_F(MouseHookTest, OnlyTheCallingThreadAndKnownKinds) {
    DWORD other = 0;
    std::thread t([&] { other = GetCurrentThreadId(); });
    t.join();
    EXPECT_EQ(SetWindowsHookExW(WH_MOUSE, &RecordingMouseHook, nullptr, other), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // Thread id 0 asks for a hook on all threads, which is refused too.
    EXPECT_EQ(SetWindowsHookExW(WH_MOUSE, &RecordingMouseHook, nullptr, 0), nullptr);
    EXPECT_EQ(SetWindowsHookExW(14 /* WH_MOUSE_LL */, &RecordingMouseHook, nullptr, GetCurrentThreadId()),
              nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HOOK_FILTER));
    // A made-up handle must be rejected, not used.
    EXPECT_FALSE(UnhookWindowsHookEx(reinterpret_cast<HHOOK>(static_cast<uintptr_t>(1))));
}

} // namespace
