// The ATL-shaped window: class registration, finding the object of a window,
// message maps (handled, passed on, chained), subclassing and the final message.

#include "tests/platform/ui/UiTestSupport.h"

#include "platform/ui/AtlWin.h"

using namespace uitest;

namespace {

constexpr UINT kAtlAnswer = WM_USER + 1;
constexpr UINT kAtlPassOn = WM_USER + 2;
constexpr UINT kAtlBase = WM_USER + 3;

// A second map that AtlProbeWindow chains to. Its answer adds 1000 to wParam, so 5 comes back as
// 1005 and shows which map replied.
class AtlBaseMap : public CMessageMap {
public:
    BEGIN_MSG_MAP(AtlBaseMap)
    MESSAGE_HANDLER(kAtlBase, OnBase)
    END_MSG_MAP()
    LRESULT OnBase(UINT, WPARAM wParam, LPARAM, BOOL&) { return static_cast<LRESULT>(wParam) + 1000; }
};

// Records what each handler saw so that a test can check it after the call. Messages are tried
// against its own entries first, then against AtlBaseMap, and what is still unhandled goes to the
// window's previous or default procedure.
class AtlProbeWindow : public CWindowImpl<AtlProbeWindow>, public AtlBaseMap {
public:
    DECLARE_WND_CLASS(L"VekAtlProbeWindow")

    BEGIN_MSG_MAP(AtlProbeWindow)
    MESSAGE_HANDLER(WM_CREATE, OnCreate)
    MESSAGE_HANDLER(kAtlAnswer, OnAnswer)
    MESSAGE_HANDLER(kAtlPassOn, OnPassOn)
    MESSAGE_RANGE_HANDLER(WM_USER + 10, WM_USER + 19, OnRange)
    CHAIN_MSG_MAP(AtlBaseMap)
    END_MSG_MAP()

    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
        createdWith = m_hWnd;
        // Runs inside Create, so this shows that the handle already leads to the object before
        // Create has returned.
        foundWhileCreating = FromHandle(m_hWnd);
        return 0;
    }
    LRESULT OnAnswer(UINT, WPARAM wParam, LPARAM, BOOL&) {
        current = m_pCurrentMsg ? m_pCurrentMsg->message : 0;
        return 42 + static_cast<LRESULT>(wParam);
    }
    LRESULT OnPassOn(UINT, WPARAM, LPARAM, BOOL& handled) {
        ++passOnSeen;
        // Clearing the flag sends the message on, and the 7 returned below is dropped: the sender
        // gets 0 from the default procedure, or 99 from AtlPlainProc when subclassed.
        handled = FALSE;
        return 7;
    }
    LRESULT OnRange(UINT msg, WPARAM, LPARAM, BOOL&) { return static_cast<LRESULT>(msg - WM_USER); }
    void OnFinalMessage(HWND hwnd) override {
        finalFor = hwnd;
        // Read during the final message, when the object should no longer hold the window; the old
        // handle arrives as the argument instead.
        handleAtFinal = m_hWnd;
    }

    HWND createdWith = nullptr;
    CWindowImplBase* foundWhileCreating = nullptr;
    UINT current = 0;
    int passOnSeen = 0;
    HWND finalFor = nullptr;
    // Starts as a non-null dummy, so finding nullptr later proves that OnFinalMessage ran and
    // stored it.
    HWND handleAtFinal = reinterpret_cast<HWND>(1);
};

// A plain window procedure to subclass.
LRESULT CALLBACK AtlPlainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Both answers differ from those of AtlProbeWindow (7 and 42 or more), so the result alone
    // tells which procedure replied.
    if (msg == kAtlPassOn) return 99;
    if (msg == kAtlAnswer) return -1;
    return ::DefWindowProcW(hwnd, msg, wParam, lParam);
}

HWND AtlPlainWindow(HWND parent) {
    // A static local, because a class name can be registered just once per process while several
    // tests may ask for this window.
    static const bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = AtlPlainProc;
        wc.lpszClassName = L"VekAtlPlain";
        return ::RegisterClassExW(&wc) != 0;
    }();
    EXPECT_TRUE(registered);
    return ::CreateWindowExW(0, L"VekAtlPlain", L"plain", WS_CHILD, 0, 0, 10, 10, parent, nullptr, nullptr, nullptr);
}

class AtlWin : public HeadlessFixture {};

TEST_F(AtlWin, CreatesFindsItsObjectAndRoutesMessages) {
    Host host;
    AtlProbeWindow probe;
    HWND hwnd = probe.Create(host.hwnd, RECT{0, 0, 50, 40}, L"probe");
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(probe.m_hWnd, hwnd);
    EXPECT_EQ(probe.createdWith, hwnd);
    EXPECT_EQ(probe.foundWhileCreating, &probe);
    EXPECT_EQ(CWindowImplBase::FromHandle(hwnd), &probe);
    // The traits' styles when none are given.
    EXPECT_TRUE(probe.GetStyle() & WS_CHILD);
    EXPECT_TRUE(probe.GetStyle() & WS_VISIBLE);
    // OnAnswer gives 42 + 3.
    EXPECT_EQ(probe.SendMessage(kAtlAnswer, 3), 45);
    EXPECT_EQ(probe.current, kAtlAnswer);
    // WM_USER + 14 lies inside the range entry 10 to 19, and OnRange returns the offset from
    // WM_USER.
    EXPECT_EQ(probe.SendMessage(WM_USER + 14), 14);
    EXPECT_EQ(probe.SendMessage(kAtlBase, 5), 1005); // chained map
    // A handler that declines: the default procedure answers.
    EXPECT_EQ(probe.SendMessage(kAtlPassOn), 0);
    EXPECT_EQ(probe.passOnSeen, 1);
    // Messages without a handler reach the default procedure.
    probe.SetWindowText(L"renamed");
    EXPECT_EQ(TextOf(hwnd), L"renamed");
    // One window per object.
    EXPECT_EQ(probe.Create(host.hwnd, RECT{0, 0, 5, 5}), nullptr);
    // A second object of the same class has its own window.
    AtlProbeWindow other;
    ASSERT_NE(other.Create(host.hwnd, RECT{0, 0, 5, 5}, nullptr, WS_CHILD), nullptr);
    EXPECT_EQ(CWindowImplBase::FromHandle(other.m_hWnd), &other);
    // The style passed to Create replaces the traits' styles, so WS_VISIBLE is not added to the
    // bare WS_CHILD.
    EXPECT_FALSE(other.GetStyle() & WS_VISIBLE);
    // Destroying: the final message comes after the object let go of the window.
    EXPECT_TRUE(probe.DestroyWindow());
    EXPECT_EQ(probe.finalFor, hwnd);
    EXPECT_EQ(probe.handleAtFinal, nullptr);
    EXPECT_FALSE(::IsWindow(hwnd));
}

TEST_F(AtlWin, SubclassingAnExistingWindowAndLettingGo) {
    Host host;
    HWND plain = AtlPlainWindow(host.hwnd);
    ASSERT_NE(plain, nullptr);
    AtlProbeWindow probe;
    ASSERT_TRUE(probe.SubclassWindow(plain));
    EXPECT_EQ(CWindowImplBase::FromHandle(plain), &probe);
    EXPECT_EQ(::SendMessageW(plain, kAtlAnswer, 1, 0), 43);  // the object first
    EXPECT_EQ(::SendMessageW(plain, kAtlPassOn, 0, 0), 99); // then the window's own procedure
    // A window has one object.
    AtlProbeWindow second;
    EXPECT_FALSE(second.SubclassWindow(plain));
    EXPECT_EQ(probe.UnsubclassWindow(), plain);
    EXPECT_EQ(probe.m_hWnd, nullptr);
    EXPECT_EQ(CWindowImplBase::FromHandle(plain), nullptr);
    // With the object gone from the chain, AtlPlainProc answers for itself again.
    EXPECT_EQ(::SendMessageW(plain, kAtlAnswer, 1, 0), -1);
    ::DestroyWindow(plain);
}

TEST_F(AtlWin, AnObjectThatGoesFirstLeavesAWorkingWindow) {
    Host host;
    HWND hwnd = nullptr;
    {
        // The inner scope destroys the object while its window lives on. The window must then stop
        // routing messages to the dead object.
        AtlProbeWindow probe;
        hwnd = probe.Create(host.hwnd, RECT{0, 0, 5, 5});
        ASSERT_NE(hwnd, nullptr);
    }
    ASSERT_TRUE(::IsWindow(hwnd));
    EXPECT_EQ(CWindowImplBase::FromHandle(hwnd), nullptr);
    // OnAnswer would have returned 42 here.
    EXPECT_EQ(::SendMessageW(hwnd, kAtlAnswer, 0, 0), 0); // the class default now
    ::SetWindowTextW(hwnd, L"still");
    EXPECT_EQ(TextOf(hwnd), L"still");
    EXPECT_TRUE(::DestroyWindow(hwnd));
}

} // namespace
