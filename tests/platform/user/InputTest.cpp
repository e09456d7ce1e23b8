// Input and focus on the headless back end: mouse messages and coordinates,
// double clicks, the wheel, capture, activation and focus, keys and
// characters, key states, application commands and mouse tracking.

#include "tests/platform/user/TestSupport.h"

#include <thread>

using namespace usertest;

namespace {

// Injects mouse, wheel and key input through the vek::user Send calls and checks which messages
// the recording windows log. SetUp places w at screen (100, 100) to (300, 200) under a manual
// clock, so its client coordinates are screen coordinates minus 100 and time stamps are exact. A
// typical test injects input, calls Pumped to retrieve and dispatch it on the test's own thread,
// and compares the returned log entries by index. The log keeps growing until Log().Clear(), so
// steps of one test must clear it or count the earlier entries too.
class InputTest : public HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        // The clock starts at 10000 ms and is moved on with AdvanceClock, so double-click gaps,
        // hover times and message times do not depend on how fast the test runs.
        vek::user::UseManualClock(true, 10000);
        // The two classes differ in CS_DBLCLKS alone; DoubleClicks needs one that asks for double
        // clicks and one that does not.
        RegisterRecordingClass(L"VekTestInput", CS_DBLCLKS);
        RegisterRecordingClass(L"VekTestPlain", 0);
        // a window that takes the whole test screen area, so that points land somewhere known
        w = CreateRecorded(L"VekTestInput", WS_POPUP | WS_VISIBLE, RECT{100, 100, 300, 200});
        // Creating and showing w produces messages of its own; they are pumped and dropped here so
        // that indices and counts in the tests start from zero.
        Drain();
        Log().Clear();
    }
    void TearDown() override {
        // A failed ASSERT leaves the test body at once, perhaps with a modifier still down, which
        // would change the next test's keys. A held key has the top bit set, which makes the SHORT
        // negative.
        for (int vk : {VK_SHIFT, VK_CONTROL, VK_MENU})
            if (GetAsyncKeyState(vk) < 0) vek::user::SendKey(static_cast<UINT>(vk), false);
        // The button numbers are 1 left, 2 right, 3 middle, 4 and 5 the extra ones. They are
        // released without asking whether they were down.
        for (UINT b = 1; b <= 5; ++b)
            vek::user::SendMouseButton(POINT{0, 0}, b, false);
        HeadlessTest::TearDown();
    }
    // Empties the queue, then filters the whole log, so the result also holds messages sent
    // straight to a window before this call and anything logged since the last Clear. An empty
    // list just pumps.
    std::vector<Logged> Pumped(std::initializer_list<UINT> msgs) {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            // Translation posts WM_CHAR or WM_SYSCHAR back to the queue, and a later turn of this
            // loop dispatches it. Without it the key tests would see no characters.
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        return Log().Of(msgs);
    }
    // Press and release are both injected before anything is pumped, at the same clock time.
    void Click(POINT p, UINT button = 1) {
        vek::user::SendMouseButton(p, button, true);
        vek::user::SendMouseButton(p, button, false);
    }
    HWND w = nullptr;
};

TEST_F(InputTest, MouseMessagesCarryClientCoordinatesAndButtons) {
    vek::user::SendMouseMove(POINT{150, 130});
    vek::user::SendMouseButton(POINT{150, 130}, 1, true);
    auto got = Pumped({WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_SETCURSOR});
    // The move and the press each bring a WM_SETCURSOR, and both are sent during injection. The
    // two queued messages therefore follow at indices 2 and 3.
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].msg, static_cast<UINT>(WM_SETCURSOR)); // sent at once, before the queued move
    EXPECT_EQ(got[0].lParam, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    EXPECT_EQ(got[2].msg, static_cast<UINT>(WM_MOUSEMOVE));
    // Screen (150, 130) less the window's origin (100, 100) gives (50, 30).
    EXPECT_EQ(got[2].lParam, MAKELPARAM(50, 30));
    EXPECT_EQ(got[3].msg, static_cast<UINT>(WM_LBUTTONDOWN));
    EXPECT_EQ(got[3].wParam, static_cast<WPARAM>(MK_LBUTTON));
    POINT cursor;
    GetCursorPos(&cursor);
    EXPECT_EQ(cursor.x, 150);
    EXPECT_EQ(GetAsyncKeyState(VK_LBUTTON) < 0, true);
    EXPECT_EQ(GetKeyState(VK_LBUTTON) < 0, true); // retrieved: the thread's state follows
    // the message time and position are those of the input
    Log().Clear();
    // The clock moves before the release is injected, so the release is stamped 10000 + 7 = 10007.
    vek::user::AdvanceClock(7);
    vek::user::SendMouseButton(POINT{160, 140}, 1, false);
    MSG m;
    // The filter takes the release alone, and GetMessageTime and GetMessagePos below then describe
    // this retrieved message. It is not dispatched.
    ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_LBUTTONUP, WM_LBUTTONUP, PM_REMOVE));
    EXPECT_EQ(m.time, 10007u);
    EXPECT_EQ(m.pt.x, 160);
    EXPECT_EQ(GetMessageTime(), 10007);
    EXPECT_EQ(GetMessagePos(), static_cast<DWORD>(MAKELONG(160, 140)));
    // The MK_ flags give the state after the event, so the button just released is no longer among
    // them.
    EXPECT_EQ(m.wParam, 0u);
}

TEST_F(InputTest, OtherButtonsAndTheirDefaults) {
    Click(POINT{120, 120}, 2); // right: up makes a context-menu request
    auto ctx = Pumped({WM_RBUTTONDOWN, WM_RBUTTONUP, WM_CONTEXTMENU});
    ASSERT_EQ(ctx.size(), 3u);
    EXPECT_EQ(ctx[2].msg, static_cast<UINT>(WM_CONTEXTMENU));
    EXPECT_EQ(ctx[2].lParam, MAKELPARAM(120, 120)); // screen coordinates
    Log().Clear();
    Click(POINT{120, 120}, 3);
    EXPECT_EQ(Pumped({WM_MBUTTONDOWN, WM_MBUTTONUP}).size(), 2u);
    Log().Clear();
    Click(POINT{120, 120}, 4); // the first extra button: "back"
    auto x = Pumped({WM_XBUTTONDOWN, WM_XBUTTONUP, WM_APPCOMMAND});
    ASSERT_EQ(x.size(), 3u);
    // The high word of wParam names the extra button that changed. The low word holds what is
    // down, which on a press includes that same button.
    EXPECT_EQ(GET_XBUTTON_WPARAM(x[0].wParam), XBUTTON1);
    EXPECT_EQ(GET_KEYSTATE_WPARAM(x[0].wParam), MK_XBUTTON1);
    EXPECT_EQ(GET_APPCOMMAND_LPARAM(x[2].lParam), APPCOMMAND_BROWSER_BACKWARD);
    EXPECT_EQ(GET_DEVICE_LPARAM(x[2].lParam), FAPPCOMMAND_MOUSE);
    Log().Clear();
    Click(POINT{120, 120}, 5);
    auto y = Pumped({WM_APPCOMMAND});
    ASSERT_EQ(y.size(), 1u);
    EXPECT_EQ(GET_APPCOMMAND_LPARAM(y[0].lParam), APPCOMMAND_BROWSER_FORWARD);
}

TEST_F(InputTest, DoubleClicks) {
    // Each row gives the window class, the time between two clicks, the sideways shift of the
    // second click and whether it should count as a double click. A shift of 2 is still inside the
    // rectangle, 3 is outside.
    struct Case {
        const wchar_t* cls;
        DWORD gapMs;
        int dx;
        bool expectDouble;
    } cases[] = {{L"VekTestInput", 100, 0, true},
                 {L"VekTestInput", 100, 2, true},
                 {L"VekTestInput", 600, 0, false},  // slower than the double-click time
                 {L"VekTestInput", 100, 3, false},  // moved out of the double-click rectangle
                 {L"VekTestPlain", 100, 0, false}}; // the class does not ask for double clicks
    for (const Case& c : cases) {
        HWND t = CreateRecorded(c.cls, WS_POPUP | WS_VISIBLE, RECT{400, 400, 500, 500});
        Drain();
        Log().Clear();
        Click(POINT{450, 450});
        // Both clicks are queued before Pumped runs, so the verdict has to come from the input's
        // own time stamps. Judged by retrieval time, the 600 ms row would have no gap at all.
        vek::user::AdvanceClock(c.gapMs);
        Click(POINT{450 + c.dx, 450});
        auto got = Pumped({WM_LBUTTONDOWN, WM_LBUTTONDBLCLK});
        // There are two entries either way; just the kind of the second one changes.
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[1].msg, static_cast<UINT>(c.expectDouble ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN))
            << "gap " << c.gapMs << " dx " << c.dx;
        DestroyWindow(t);
        // Longer than the double-click time, so the last click of one row cannot pair with the
        // first click of the next row or of the triple click below.
        vek::user::AdvanceClock(1000);
    }
    // a third quick click starts over
    Log().Clear();
    // The clock stands still for all three clicks, so the third would be close enough to pair with
    // the second if a double click did not end the sequence.
    for (int i = 0; i < 3; ++i)
        Click(POINT{150, 150});
    auto three = Pumped({WM_LBUTTONDOWN, WM_LBUTTONDBLCLK});
    ASSERT_EQ(three.size(), 3u);
    EXPECT_EQ(three[0].msg, static_cast<UINT>(WM_LBUTTONDOWN));
    EXPECT_EQ(three[1].msg, static_cast<UINT>(WM_LBUTTONDBLCLK));
    EXPECT_EQ(three[2].msg, static_cast<UINT>(WM_LBUTTONDOWN));
}

TEST_F(InputTest, WheelGoesToTheFocusAndUpToItsParent) {
    HWND child = CreateRecorded(L"VekTestInput", WS_CHILD | WS_VISIBLE, RECT{0, 0, 50, 50}, w);
    SetFocus(child);
    Log().Clear();
    // The point is (150, 80) in w, outside the 50 by 50 child, yet the child must get the message
    // first: the focus decides, not the pointer.
    vek::user::SendMouseWheel(POINT{250, 180}, -240);
    auto got = Pumped({WM_MOUSEWHEEL});
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].hwnd, child);
    EXPECT_EQ(got[1].hwnd, w); // the child's default processing passes it on
    // One wheel notch is 120, so -240 is two notches in one message. Unlike button messages, the
    // wheel carries screen coordinates, hence (250, 180) unchanged below.
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(got[0].wParam), -240);
    EXPECT_EQ(got[0].lParam, MAKELPARAM(250, 180));
    Log().Clear();
    // The last argument selects the horizontal wheel. It takes the same route, so child and parent
    // again make two entries.
    vek::user::SendMouseWheel(POINT{250, 180}, 120, true);
    EXPECT_EQ(Pumped({WM_MOUSEHWHEEL}).size(), 2u);
}

TEST_F(InputTest, CaptureKeepsTheMouse) {
    HWND other = CreateRecorded(L"VekTestInput", WS_POPUP | WS_VISIBLE, RECT{400, 100, 500, 200});
    Drain();
    EXPECT_EQ(SetCapture(w), nullptr);
    EXPECT_EQ(GetCapture(), w);
    // Starts as a value GetCapture would not return here, so finding nullptr afterwards shows that
    // the other thread really wrote its answer.
    HWND seenElsewhere = reinterpret_cast<HWND>(1);
    std::thread([&] { seenElsewhere = GetCapture(); }).join();
    EXPECT_EQ(seenElsewhere, nullptr); // capture belongs to its thread
    Log().Clear();
    vek::user::SendMouseMove(POINT{450, 150}); // over the other window
    auto got = Pumped({WM_MOUSEMOVE});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].hwnd, w);
    // 450 - 100 = 350 and 150 - 100 = 50. Captured coordinates stay relative to w even though it
    // is just 200 wide.
    EXPECT_EQ(got[0].lParam, MAKELPARAM(350, 50));
    EXPECT_EQ(SetCapture(other), w);
    EXPECT_TRUE(ReleaseCapture());
    // Read without pumping, since WM_CAPTURECHANGED is sent during SetCapture and ReleaseCapture.
    // Each window losing the capture gets one, with the new holder in lParam: w is told of other,
    // and other is told of nobody.
    auto changed = Log().Of({WM_CAPTURECHANGED});
    ASSERT_EQ(changed.size(), 2u);
    EXPECT_EQ(changed[0].hwnd, w);
    EXPECT_EQ(changed[0].lParam, reinterpret_cast<LPARAM>(other));
    EXPECT_EQ(changed[1].hwnd, other);
    EXPECT_EQ(changed[1].lParam, 0);
    Log().Clear();
    // With the capture released, the window under the pointer gets the move again.
    vek::user::SendMouseMove(POINT{150, 150});
    got = Pumped({WM_MOUSEMOVE});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].hwnd, w);
}

TEST_F(InputTest, ActivationAndFocus) {
    HWND b = CreateRecorded(L"VekTestInput", WS_POPUP | WS_VISIBLE, RECT{400, 100, 500, 200});
    HWND bChild = CreateRecorded(L"VekTestInput", WS_CHILD | WS_VISIBLE, RECT{0, 0, 10, 10}, b);
    Drain();
    EXPECT_EQ(GetActiveWindow(), b); // shown last, activated last
    EXPECT_EQ(GetForegroundWindow(), b);
    Log().Clear();
    // a click on the other window activates it and gives it the focus
    Click(POINT{150, 150});
    auto msgs = Pumped({WM_MOUSEACTIVATE, WM_ACTIVATE, WM_SETFOCUS, WM_KILLFOCUS, WM_LBUTTONDOWN});
    std::vector<std::pair<HWND, UINT>> seq;
    for (auto& m : msgs)
        seq.emplace_back(m.hwnd, m.msg);
    // The order is the point: w is asked first, then b is deactivated before w is activated, the
    // focus follows, and the press itself arrives last. Index 2 is therefore w's own activation.
    std::vector<std::pair<HWND, UINT>> expected{{w, WM_MOUSEACTIVATE}, {b, WM_ACTIVATE}, {w, WM_ACTIVATE},
                                                {b, WM_KILLFOCUS},     {w, WM_SETFOCUS}, {w, WM_LBUTTONDOWN}};
    EXPECT_EQ(seq, expected);
    EXPECT_EQ(LOWORD(msgs[2].wParam), WA_CLICKACTIVE);
    EXPECT_EQ(GetActiveWindow(), w);
    EXPECT_EQ(GetFocus(), w);
    // focusing a child of an inactive window activates its top-level window first
    Log().Clear();
    EXPECT_EQ(SetFocus(bChild), b); // b took the focus on its activation first
    EXPECT_EQ(GetActiveWindow(), b);
    EXPECT_EQ(GetFocus(), bChild);
    auto kill = Log().Of({WM_KILLFOCUS});
    ASSERT_FALSE(kill.empty());
    EXPECT_EQ(kill[0].wParam, reinterpret_cast<WPARAM>(b)); // w loses it to b, then b to its child
    // a window that refuses activation by click
    SetHandler(w, [](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        // This answer refuses the activation and also discards the click. Returning nullopt leaves
        // other messages to the usual processing.
        if (m == WM_MOUSEACTIVATE) return MA_NOACTIVATEANDEAT;
        return std::nullopt;
    });
    Log().Clear();
    Click(POINT{150, 150});
    EXPECT_TRUE(Pumped({WM_LBUTTONDOWN}).empty()); // eaten
    EXPECT_EQ(GetActiveWindow(), b);
    // focus can't go to a window of another thread
    HWND foreign = nullptr;
    std::thread([&] { foreign = SetFocus(w); }).join();
    EXPECT_EQ(foreign, nullptr);
    EXPECT_EQ(GetFocus(), bChild);
}

TEST_F(InputTest, KeysCharactersAndKeyState) {
    SetFocus(w);
    vek::user::SendKey('A', true);
    EXPECT_TRUE(GetAsyncKeyState('A') < 0);
    EXPECT_FALSE(GetKeyState('A') < 0); // the thread's state moves with retrieval
    vek::user::SendKey('A', true);      // auto-repeat
    vek::user::SendKey('A', false);
    auto keys = Pumped({WM_KEYDOWN, WM_KEYUP, WM_CHAR});
    // The five are down, character, down, character, up. A character posted by translation is
    // retrieved ahead of key input still waiting, so each one directly follows its key press.
    ASSERT_EQ(keys.size(), 5u);
    EXPECT_EQ(keys[0].msg, static_cast<UINT>(WM_KEYDOWN));
    EXPECT_EQ(keys[0].wParam, static_cast<WPARAM>('A'));
    EXPECT_EQ(static_cast<DWORD>(keys[0].lParam), 0x001E0001u); // repeat 1, scan code 30
    EXPECT_EQ(keys[1].msg, static_cast<UINT>(WM_CHAR));
    EXPECT_EQ(keys[1].wParam, static_cast<WPARAM>('a'));
    EXPECT_EQ(static_cast<DWORD>(keys[2].lParam) & 0x40000000u, 0x40000000u); // was already down
    EXPECT_EQ(keys[4].msg, static_cast<UINT>(WM_KEYUP));
    // Bit 30 says the key was down before and bit 31 that it is being released; a key-up has both.
    EXPECT_EQ(static_cast<DWORD>(keys[4].lParam) & 0xC0000000u, 0xC0000000u);
    EXPECT_FALSE(GetKeyState('A') < 0);

    // The held keys are pressed before vk and released after it. A charMsg of 0 with empty chars
    // marks a key that must type nothing.
    struct Case {
        std::vector<UINT> held;
        UINT vk;
        UINT keyMsg;
        UINT charMsg;
        std::wstring chars;
        bool extended;
    } cases[] = {
        {{VK_SHIFT}, 'A', WM_KEYDOWN, WM_CHAR, L"A", false},
        {{VK_SHIFT}, '1', WM_KEYDOWN, WM_CHAR, L"!", false},
        {{VK_CONTROL}, VK_OEM_6, WM_KEYDOWN, WM_CHAR, L"\x1D", false}, // Ctrl+] is character 29
        {{VK_CONTROL}, 'C', WM_KEYDOWN, WM_CHAR, L"\x03", false},
        {{VK_MENU}, 'X', WM_SYSKEYDOWN, WM_SYSCHAR, L"x", false},
        {{}, VK_OEM_3, WM_KEYDOWN, WM_CHAR, L"`", false},
        {{}, VK_RETURN, WM_KEYDOWN, WM_CHAR, L"\r", false},
        {{}, VK_NUMPAD7, WM_KEYDOWN, WM_CHAR, L"7", false},
        {{}, VK_LEFT, WM_KEYDOWN, 0, L"", true},
        {{}, VK_DELETE, WM_KEYDOWN, 0, L"", true},
        {{}, VK_F5, WM_KEYDOWN, 0, L"", false},
        {{}, VK_F10, WM_SYSKEYDOWN, 0, L"", false},
    };
    for (const Case& c : cases) {
        for (UINT h : c.held)
            vek::user::SendKey(h, true);
        // The modifiers have to be retrieved before the key under test is sent, and the log
        // cleared after that, or their own key messages would take index 0.
        Drain();
        Log().Clear();
        vek::user::SendKey(c.vk, true);
        vek::user::SendKey(c.vk, false);
        auto got = Pumped({c.keyMsg, WM_CHAR, WM_SYSCHAR});
        // Released before the assertions, so a failing row cannot leave a modifier down.
        for (UINT h : c.held)
            vek::user::SendKey(h, false);
        Drain();
        ASSERT_FALSE(got.empty()) << c.vk;
        EXPECT_EQ(got[0].msg, c.keyMsg) << c.vk;
        // Bit 24 is the extended-key flag: set for the separate arrow and Delete keys, clear for
        // numpad 7.
        EXPECT_EQ((static_cast<DWORD>(got[0].lParam) >> 24) & 1, c.extended ? 1u : 0u) << c.vk;
        std::wstring typed;
        // Everything after the key press has to be a character message of the expected kind.
        // Shift+1 logs WM_KEYDOWN and then WM_CHAR, so typed becomes "!"; for F5 the loop has
        // nothing to visit.
        for (size_t i = 1; i < got.size(); ++i) {
            EXPECT_EQ(got[i].msg, c.charMsg) << c.vk;
            typed += static_cast<wchar_t>(got[i].wParam);
        }
        EXPECT_EQ(typed, c.chars) << c.vk;
    }
    // text given by the back end (another layout) wins
    Log().Clear();
    vek::user::SendKeyText('Q', true, L"ㅂ");
    auto typed = Pumped({WM_CHAR});
    ASSERT_EQ(typed.size(), 1u);
    EXPECT_EQ(typed[0].wParam, static_cast<WPARAM>(L'ㅂ'));
    vek::user::SendKey('Q', false);
    // shift state as the thread saw it when the message was retrieved
    vek::user::SendKey(VK_SHIFT, true);
    EXPECT_FALSE(GetKeyState(VK_SHIFT) < 0);
    Pumped({});
    EXPECT_TRUE(GetKeyState(VK_SHIFT) < 0);
    // Injecting the generic shift code also marks the left shift key as down.
    EXPECT_TRUE(GetKeyState(VK_LSHIFT) < 0);
    vek::user::SendKey(VK_SHIFT, false);
    Pumped({});
    EXPECT_FALSE(GetKeyState(VK_SHIFT) < 0);
    // toggle keys flip on each press
    SHORT before = GetKeyState(VK_CAPITAL) & 1;
    vek::user::SendKey(VK_CAPITAL, true);
    vek::user::SendKey(VK_CAPITAL, false);
    Pumped({});
    EXPECT_NE(GetKeyState(VK_CAPITAL) & 1, before);
    // A second press puts the toggle back as the test found it.
    vek::user::SendKey(VK_CAPITAL, true);
    vek::user::SendKey(VK_CAPITAL, false);
    Pumped({});
}

TEST_F(InputTest, WithoutFocusKeysGoToTheActiveWindowAsSystemKeys) {
    // Takes the focus away from w but leaves it active, which is the state this test needs.
    SetFocus(nullptr);
    EXPECT_EQ(GetActiveWindow(), w);
    vek::user::SendKey('K', true);
    vek::user::SendKey('K', false);
    auto got = Pumped({WM_KEYDOWN, WM_SYSKEYDOWN});
    // Both kinds are in the filter, so a single entry also shows that no plain WM_KEYDOWN was
    // sent.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].msg, static_cast<UINT>(WM_SYSKEYDOWN));
    EXPECT_EQ(got[0].hwnd, w);
}

TEST_F(InputTest, MediaKeysBecomeApplicationCommands) {
    HWND child = CreateRecorded(L"VekTestInput", WS_CHILD | WS_VISIBLE, RECT{0, 0, 10, 10}, w);
    SetFocus(child);
    Log().Clear();
    vek::user::SendKey(VK_MEDIA_PLAY_PAUSE, true);
    vek::user::SendKey(VK_MEDIA_PLAY_PAUSE, false);
    vek::user::SendKey(VK_VOLUME_UP, true);
    vek::user::SendKey(VK_VOLUME_UP, false);
    auto got = Pumped({WM_APPCOMMAND});
    // Two keys times two windows, in the order child, w, child, w. Index 2 is therefore the first
    // entry for the volume key.
    ASSERT_EQ(got.size(), 4u); // each reaches the child and then its parent
    EXPECT_EQ(got[0].hwnd, child);
    EXPECT_EQ(got[1].hwnd, w);
    EXPECT_EQ(GET_APPCOMMAND_LPARAM(got[0].lParam), APPCOMMAND_MEDIA_PLAY_PAUSE);
    EXPECT_EQ(GET_DEVICE_LPARAM(got[0].lParam), FAPPCOMMAND_KEY);
    EXPECT_EQ(GET_APPCOMMAND_LPARAM(got[2].lParam), APPCOMMAND_VOLUME_UP);
}

TEST_F(InputTest, TrackMouseLeaveAndHover) {
    HWND other = CreateRecorded(L"VekTestInput", WS_POPUP | WS_VISIBLE, RECT{400, 100, 500, 200});
    Drain();
    // The pointer has to be inside w before tracking is requested; otherwise the leave would be
    // reported at once, as the end of this test shows.
    vek::user::SendMouseMove(POINT{150, 150});
    Pumped({});
    Log().Clear();
    // Asks for both notices, with a hover time of 100 ms.
    TRACKMOUSEEVENT t{sizeof t, TME_LEAVE | TME_HOVER, w, 100};
    ASSERT_TRUE(TrackMouseEvent(&t));
    TRACKMOUSEEVENT q{sizeof q, TME_QUERY, nullptr, 0};
    ASSERT_TRUE(TrackMouseEvent(&q));
    EXPECT_EQ(q.hwndTrack, w);
    EXPECT_EQ(q.dwFlags & (TME_LEAVE | TME_HOVER), static_cast<DWORD>(TME_LEAVE | TME_HOVER));
    // 60 ms is short of the 100 ms hover time; the second step makes it 120 ms.
    vek::user::AdvanceClock(60);
    EXPECT_TRUE(Pumped({WM_MOUSEHOVER}).empty());
    vek::user::AdvanceClock(60);
    auto hover = Pumped({WM_MOUSEHOVER});
    ASSERT_EQ(hover.size(), 1u);
    EXPECT_EQ(hover[0].lParam, MAKELPARAM(50, 50));
    vek::user::AdvanceClock(500);
    // The log was not cleared, so the count of 1 is still the first hover and 500 ms more added
    // none.
    EXPECT_EQ(Pumped({WM_MOUSEHOVER}).size(), 1u); // once per tracking request
    vek::user::SendMouseMove(POINT{450, 150});     // onto the other window
    auto leave = Pumped({WM_MOUSELEAVE});
    // The hover used up its own part of the request alone; leave tracking was still in force.
    ASSERT_EQ(leave.size(), 1u);
    EXPECT_EQ(leave[0].hwnd, w);
    // asking for leave tracking while the mouse is elsewhere reports the leave at once
    Log().Clear();
    ASSERT_TRUE(TrackMouseEvent(&t));
    EXPECT_EQ(Pumped({WM_MOUSELEAVE}).size(), 1u);
    (void)other;
}

TEST_F(InputTest, DisabledAndTransparentWindows) {
    HWND child = CreateRecorded(L"VekTestInput", WS_CHILD | WS_VISIBLE, RECT{0, 0, 50, 50}, w);
    SetHandler(child, [](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        // This hit-test answer hands the point to the window beneath, here the parent w.
        if (m == WM_NCHITTEST) return HTTRANSPARENT;
        return std::nullopt;
    });
    // The point is (10, 10) in the child, well inside its 50 by 50 area.
    Click(POINT{110, 110}); // over the child, which lets the mouse through
    auto got = Pumped({WM_LBUTTONDOWN});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].hwnd, w);
    EnableWindow(w, FALSE);
    Log().Clear();
    Click(POINT{150, 150});
    EXPECT_TRUE(Pumped({WM_LBUTTONDOWN, WM_LBUTTONUP}).empty());
}

TEST_F(InputTest, CursorCountAndPosition) {
    // ShowCursor returns the new count, so this expects 0 at the start. Two hides and two shows
    // bring it back to 0.
    EXPECT_EQ(ShowCursor(FALSE), -1);
    EXPECT_EQ(ShowCursor(FALSE), -2);
    EXPECT_EQ(ShowCursor(TRUE), -1);
    EXPECT_EQ(ShowCursor(TRUE), 0);
    SetCursorPos(33, 44);
    POINT p;
    GetCursorPos(&p);
    EXPECT_EQ(p.x, 33);
    EXPECT_EQ(p.y, 44);
}

} // namespace
