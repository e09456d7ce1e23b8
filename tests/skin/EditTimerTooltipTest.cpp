// Edit fields and window place-holders, the timer table, and the shared
// tooltip window (suppression, hiding, placement, lifetime).

#include "tests/skin/SkinTestSupport.h"

#include "skin/YXConEdit.h"
#include "skin/YXConStatic.h"
#include "skin/YXManTimer.h"
#include "skin/YXSubTooltipWindow.h"

#include "app/RegisteredMessages.h"
#include "common/DibImage.h"
#include "platform/gdi/LayeredWindows.h"
#include "platform/ui/WinControls.h"
#include "platform/user/UserLayer.h"

namespace edit_timer_tooltip_test {

using namespace skintest;

// Brings the owner to the foreground before each test, because the tests check focus and
// activation. The control ids used in the tests are the values that Ids() defines: 70 and 71 for
// E1 and E2, 72 for T.
class EditFixture : public SkinHarness {
protected:
    void SetUp() override {
        SkinHarness::SetUp();
        ::ShowWindow(owner->hwnd, SW_SHOW);
        ::SetForegroundWindow(owner->hwnd);
    }
    YXConEdit* Edit(int controlId) { return Control<YXConEdit>(controlId); }
    static std::string Ids() {
        return "<DefineControlID ID=\"E1\" Value=\"70\"/><DefineControlID ID=\"E2\" Value=\"71\"/>"
               "<DefineControlID ID=\"T\" Value=\"72\"/>";
    }
    // Reads the window's own style bit. IsWindowVisible would also depend on the state of the
    // parent windows.
    static bool Visible(HWND w) { return (::GetWindowLongW(w, GWL_STYLE) & WS_VISIBLE) != 0; }
};

TEST_F(EditFixture, PasswordFontSizeAndPlacementOverTheControl) {
    ASSERT_TRUE(Build(Description("<EditControl ID=\"E1\" Align=\"none\" Left=\"10\" Top=\"20\" Width=\"80\" "
                                  "Height=\"18\" Password=\"TRUE\" FontSize=\"9\" Text=\"secret\"/>"
                                  "<EditControl ID=\"E2\" Align=\"none\" Left=\"10\" Top=\"50\" Width=\"80\" "
                                  "Height=\"18\" Password=\"no\"/>",
                                  Ids())))
        << ErrorText();
    YXConEdit* masked = Edit(70);
    YXConEdit* plain = Edit(71);
    ASSERT_NE(masked, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(::GetWindowLongW(masked->editWindow, GWL_STYLE) & ES_PASSWORD);
    // The edit control answers 0 here when no mask character is set, so the message confirms what
    // the style bit says.
    EXPECT_NE(::SendMessageW(masked->editWindow, EM_GETPASSWORDCHAR, 0, 0), 0);
    EXPECT_FALSE(::GetWindowLongW(plain->editWindow, GWL_STYLE) & ES_PASSWORD);
    EXPECT_EQ(masked->GetText(), L"secret"); // masked on screen, not in the text
    LOGFONTW lf{};
    ASSERT_NE(::GetObjectW(masked->editFont, sizeof lf, &lf), 0);
    // A negative height asks for character height, not cell height. 9 points at 96 dpi is 9 * 96 /
    // 72 = 12 pixels.
    EXPECT_EQ(lf.lfHeight, -12);
    // Without Image or BkgndColor the field is white.
    EXPECT_EQ(plain->bkgndColor, 0xFFFFFFu);
    // The popup sits exactly over the control, on screen.
    RECT onScreen{};
    ::GetWindowRect(masked->editWindow, &onScreen);
    // The control's rect is relative to the client area while GetWindowRect answers in screen
    // coordinates, so the client origin is mapped to the screen and added.
    POINT origin{0, 0};
    ::ClientToScreen(window->m_hWnd, &origin);
    EXPECT_EQ(onScreen.left, origin.x + masked->rect.left);
    EXPECT_EQ(onScreen.top, origin.y + masked->rect.top);
    EXPECT_EQ(onScreen.right - onScreen.left, 80);
    EXPECT_EQ(onScreen.bottom - onScreen.top, 18);
    EXPECT_TRUE(Visible(masked->editWindow));
    // The popup never takes the activation from the skin's window.
    EXPECT_EQ(::GetForegroundWindow(), owner->hwnd);
}

TEST_F(EditFixture, CueTextGoesOnFocusAndComesBackWhenLeftEmpty) {
    ASSERT_TRUE(Build(Description("<EditControl ID=\"E1\" Align=\"top\" Height=\"18\"/>"
                                  "<EditControl ID=\"E2\" Align=\"top\" Height=\"18\"/>",
                                  Ids())))
        << ErrorText();
    YXConEdit* search = Edit(70);
    YXConEdit* filled = Edit(71);
    // The cue is also set as the text, which is the state of an untouched field. The second field
    // has the same cue but other text, so focus changes must leave its "abc" alone.
    search->SetCueText(L"Search");
    search->SetText(L"Search");
    filled->SetCueText(L"Search");
    filled->SetText(L"abc");
    ::SetFocus(search->editWindow);
    // On focus the cue leaves the text itself, not just the display, so a caller reading the field
    // now gets an empty string.
    EXPECT_EQ(search->GetText(), L"");
    ::SetFocus(filled->editWindow); // the search field loses the focus while empty
    EXPECT_EQ(search->GetText(), L"Search");
    EXPECT_EQ(filled->GetText(), L"abc");
    ::SetFocus(window->m_hWnd);
    EXPECT_EQ(filled->GetText(), L"abc");
}

TEST_F(EditFixture, EnterRunsTheCommandTabMovesOnEscapeReturnsAndFunctionKeysGoToTheOwner) {
    std::string xml = Description("<EditControl ID=\"E1\" Align=\"top\" Height=\"18\" TabNext=\"E2\" "
                                  "OnEvent=\"Submitted();\"/>"
                                  "<EditControl ID=\"E2\" Align=\"top\" Height=\"18\"/>"
                                  "<StaticControl ID=\"T\" Align=\"client\"/>",
                                  Ids());
    // The script has to stand before the PreDefine block. If Description() stopped writing that
    // tag, find would return npos and insert would throw.
    xml.insert(xml.find("<PreDefine>"),
               "<?Script\nvoid Submitted() { SetControlText(\"T\", \"sent\"); }\n?>");
    ASSERT_TRUE(Build(xml)) << ErrorText();
    YXConEdit* first = Edit(70);
    YXConEdit* second = Edit(71);
    EXPECT_EQ(first->tabNext, 71);
    // tabNext holds the numeric id from the XML; GetTabNext turns it into the control.
    EXPECT_EQ(first->GetTabNext(), second);
    ::SetFocus(first->editWindow);
    // SendMessageW returns after the message is handled, so the script must already have run when
    // T's text is read on the next line, with no pumping in between.
    EXPECT_EQ(::SendMessageW(first->editWindow, WM_CHAR, 13, 0), 0);
    EXPECT_EQ(window->GetControl(72)->texts[0], L"sent");
    EXPECT_EQ(first->GetText(), L""); // Enter typed nothing
    ::SendMessageW(first->editWindow, WM_CHAR, 9, 0);
    EXPECT_EQ(::GetFocus(), second->editWindow);
    // Tab in a field without TabNext stays there and types nothing.
    ::SendMessageW(second->editWindow, WM_CHAR, 9, 0);
    EXPECT_EQ(::GetFocus(), second->editWindow);
    EXPECT_EQ(second->GetText(), L"");
    ::SendMessageW(second->editWindow, WM_CHAR, 27, 0);
    EXPECT_EQ(::GetFocus(), window->m_hWnd);
    // A function key is the owner's.
    owner->notes.clear();
    EXPECT_EQ(::SendMessageW(first->editWindow, WM_KEYDOWN, VK_F5, 0x3F0001), 1);
    // Pumping first lets the check hold whether the key reaches the owner directly or through the
    // queue.
    PumpAll();
    // The notes were cleared just before the key was sent, so a WM_KEYDOWN found here belongs to
    // this F5.
    ASSERT_NE(owner->Last(WM_KEYDOWN), nullptr);
    EXPECT_EQ(owner->Last(WM_KEYDOWN)->wParam, static_cast<WPARAM>(VK_F5));
    // Ordinary characters are typed.
    ::SendMessageW(second->editWindow, WM_CHAR, 'x', 0);
    EXPECT_EQ(second->GetText(), L"x");
}

TEST_F(EditFixture, AFieldBelowItsMinimumSizeDisappearsAndComesBack) {
    // The width decides in this test: 100 is below the minimum of 120, while 160 and 170 are above
    // it. The height of 100 stays well over the minimum of 10.
    ASSERT_TRUE(Build(Description("<EditControl ID=\"E1\" Align=\"client\" MinSize=\"120,10\"/>", Ids())))
        << ErrorText();
    YXConEdit* field = Edit(70);
    ASSERT_TRUE(Visible(field->editWindow));
    ::SetWindowPos(window->m_hWnd, nullptr, 0, 0, 100, 100, SWP_NOZORDER | SWP_NOMOVE);
    PumpAll();
    EXPECT_FALSE(Visible(field->editWindow));
    ::SetWindowPos(window->m_hWnd, nullptr, 0, 0, 160, 100, SWP_NOZORDER | SWP_NOMOVE);
    PumpAll();
    EXPECT_TRUE(Visible(field->editWindow));
    RECT r{};
    ::GetWindowRect(field->editWindow, &r);
    EXPECT_EQ(r.right - r.left, 160);
    // Hidden by the program, it stays hidden through a resize.
    field->ShowNative(SW_HIDE);
    ::SetWindowPos(window->m_hWnd, nullptr, 0, 0, 170, 100, SWP_NOZORDER | SWP_NOMOVE);
    PumpAll();
    // At 170 wide the field would fit again, so this separates a field hidden by the program from
    // one hidden for lack of room.
    EXPECT_FALSE(Visible(field->editWindow));
}

TEST_F(EditFixture, AWindowControlMovesItsWindowOrClipsIt) {
    ASSERT_TRUE(Build(Description("<WindowControl ID=\"E1\" Align=\"none\" Left=\"10\" Top=\"10\" Width=\"50\" "
                                  "Height=\"40\"/>",
                                  Ids())))
        << ErrorText();
    auto* place = dynamic_cast<YXConWindow*>(window->GetControl(70));
    ASSERT_NE(place, nullptr);
    EXPECT_FALSE(place->HitTest(5, 5));
    // Starts away from the place-holder and with another size, so the checks below fail unless
    // SetRect really moves and resizes it.
    HWND native = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 100, 60, 30, 30, window->m_hWnd, nullptr,
                                    nullptr, nullptr);
    ASSERT_NE(native, nullptr);
    place->nativeWindow = native;
    // The arguments are left, top, width and height: 10 + 50 gives the right edge 60 and 10 + 40
    // the bottom edge 50.
    place->SetRect(10, 10, 50, 40, 1);
    // GetWindowRect fills this in screen coordinates; the mapping then treats the RECT as two
    // points and makes it relative to the skin window's client area.
    RECT r{};
    ::GetWindowRect(native, &r);
    ::MapWindowPoints(nullptr, window->m_hWnd, reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 10);
    EXPECT_EQ(r.right, 60);
    EXPECT_EQ(r.bottom, 50);
    // With the region flag the window stays put and shows only the part inside the rectangle.
    place->regionMode = 1;
    place->SetRect(20, 15, 20, 20, 1);
    ::GetWindowRect(native, &r);
    ::MapWindowPoints(nullptr, window->m_hWnd, reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 10);
    // GetWindowRgn copies into a region that must already exist, so an empty one is made first. It
    // stays the test's own and is deleted below.
    HRGN region = ::CreateRectRgn(0, 0, 0, 0);
    ASSERT_EQ(::GetWindowRgn(native, region), SIMPLEREGION);
    RECT box{};
    ::GetRgnBox(region, &box);
    // A window region is measured from the window's own corner. The rectangle starts at 20,15 and
    // the window at 10,10, so the visible part starts at 10,5 and, being 20 by 20, ends at 30,25.
    EXPECT_EQ(box.left, 10);
    EXPECT_EQ(box.top, 5);
    EXPECT_EQ(box.right, 30);
    EXPECT_EQ(box.bottom, 25);
    ::DeleteObject(region);
    ::DestroyWindow(native);
}

// ---- timers ----

// A static that counts its timer calls by key.
class CountingStatic : public YXConStatic {
public:
    using YXConStatic::YXConStatic;
    // Keys in the order the ticks arrived, so a test can check both the number of calls and their
    // sequence.
    std::vector<int> keys;
    void OnTimer(int key) override { keys.push_back(key); }
};

// Runs the timers on a manual clock, so the number of ticks is exact and does not depend on how
// fast the test runs.
class TimerFixture : public SkinHarness {
protected:
    void SetUp() override {
        SkinHarness::SetUp();
        vek::user::UseManualClock(true, 5000);
        // Must come before Build, which needs the factory to turn a CountingControl tag into a
        // CountingStatic.
        window->RegisterControlFactory(L"CountingControl", [](YXWindowMain* w) { return new CountingStatic(w); });
    }
    void TearDown() override {
        // The harness is taken down while the clock is still manual; real time returns afterwards
        // for the tests that follow.
        SkinHarness::TearDown();
        vek::user::UseManualClock(false);
    }
    // Moves the manual clock on in steps of 50 ms, handling the ticks of each step.
    void Run(DWORD ms) {
        // Small steps matter because pending WM_TIMER messages are merged, so one large jump could
        // lose ticks. A time that is no multiple of 50 is rounded up: Run(120) advances 150 ms.
        for (DWORD done = 0; done < ms; done += 50) {
            vek::user::AdvanceClock(50);
            PumpAll();
        }
    }
    CountingStatic* BuildCounters() {
        // EXPECT is used because ASSERT needs a function returning void. A failed build therefore
        // carries on to the return, and callers check the pointer for null.
        EXPECT_TRUE(Build(Description("<CountingControl ID=\"E1\" Align=\"top\" Height=\"10\"/>"
                                      "<CountingControl ID=\"E2\" Align=\"top\" Height=\"10\"/>",
                                      "<DefineControlID ID=\"E1\" Value=\"70\"/><DefineControlID ID=\"E2\" Value=\"71\"/>")))
            << ErrorText();
        return dynamic_cast<CountingStatic*>(window->GetControl(70));
    }
};

TEST_F(TimerFixture, IdsStartAfterOneHundredAndARestartKeepsItsId) {
    CountingStatic* a = BuildCounters();
    ASSERT_NE(a, nullptr);
    auto* b = dynamic_cast<CountingStatic*>(window->GetControl(71));
    YXManTimer* timers = window->Timers();
    // A timer is identified by control and key together, so a and b can both use key 7 and still
    // get separate entries, 101 and 102.
    EXPECT_EQ(timers->Start(a, 7, 100), 1);
    EXPECT_EQ(timers->Start(b, 7, 100), 1);
    EXPECT_EQ(timers->Start(a, 8, 300), 1);
    ASSERT_EQ(timers->Count(), 3u);
    const STimer* first = timers->Find(101);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->control, a);
    EXPECT_EQ(first->key, 7);
    EXPECT_EQ(timers->Find(102)->control, b);
    EXPECT_EQ(timers->Find(103)->key, 8);
    EXPECT_EQ(timers->Find(100), nullptr);
    // Restarting a's key 7 keeps id 101 and takes the new period.
    EXPECT_EQ(timers->Start(a, 7, 250), 1);
    EXPECT_EQ(timers->Count(), 3u);
    EXPECT_EQ(timers->Find(101)->period, 250u);
    // The window hands each tick to its control under the control's key.
    Run(250);
    // After 250 ms, a's key 7 has fired once at 250 and b's twice, at 100 and 200. Key 8 is not
    // due until 300.
    EXPECT_EQ(a->keys, (std::vector<int>{7}));
    EXPECT_EQ(b->keys, (std::vector<int>{7, 7}));
    Run(50);
    // The step to 300 ms brings the first tick of key 8 and the third of b.
    EXPECT_EQ(a->keys, (std::vector<int>{7, 8}));
    EXPECT_EQ(b->keys.size(), 3u);
    EXPECT_EQ(timers->Stop(a, 8), 1);
    // Stopping a timer that is no longer there returns 0 and is otherwise harmless.
    EXPECT_EQ(timers->Stop(a, 8), 0);
    EXPECT_EQ(timers->Find(103), nullptr);
    // A control that goes away takes its timers with it.
    timers->StopControl(b);
    EXPECT_EQ(timers->Count(), 1u);
    a->keys.clear();
    Run(1000);
    // Key 7 keeps its rhythm from the restart: between 300 and 1300 ms it fires at 500, 750, 1000
    // and 1250.
    EXPECT_EQ(a->keys, (std::vector<int>{7, 7, 7, 7}));
    EXPECT_EQ(b->keys.size(), 3u);
}

TEST_F(TimerFixture, UnloadingStopsEveryTimer) {
    CountingStatic* a = BuildCounters();
    ASSERT_NE(a, nullptr);
    window->Timers()->Start(a, 1, 10);
    // Unloading deletes the controls, so a must not be used after this line.
    window->UnloadSkin();
    EXPECT_EQ(window->Timers()->Count(), 0u);
    // The system timer is gone too: a tick after the unload finds no control
    // (under the address sanitizer a call into the deleted control would fail the run).
    Run(100);
    // 101 is the id the single timer had, as numbering starts there.
    EXPECT_EQ(window->Timers()->Find(101), nullptr);
}

// ---- the tooltip window ----

class TooltipFixture : public SkinHarness {
protected:
    void SetUp() override {
        // Set before the harness, so the whole set-up, including the first use of the shared tip,
        // runs on manual time.
        vek::user::UseManualClock(true, 10000);
        SkinHarness::SetUp();
        ::ShowWindow(owner->hwnd, SW_SHOW);
        ASSERT_TRUE(Build(Description("<ButtonControl ID=\"E1\" Align=\"none\" Left=\"20\" Top=\"30\" Width=\"40\" "
                                      "Height=\"20\" ButtonControlType=\"transparent\" Tooltip=\"Play\"/>"
                                      "<StaticControl ID=\"E2\" Align=\"none\" Left=\"100\" Top=\"30\" Width=\"40\" "
                                      "Height=\"20\"/>",
                                      "<DefineControlID ID=\"E1\" Value=\"70\"/><DefineControlID ID=\"E2\" Value=\"71\"/>")))
            << ErrorText();
        tip = YXSharedTooltipWindow();
        ASSERT_NE(tip, nullptr);
        // The tip is shared between windows, so each test starts by hiding whatever was left
        // showing.
        tip->Hide();
    }
    void TearDown() override {
        // The switch is global. Without this reset, a test that turns tips off would silence them
        // in later tests.
        g_nYXTooltipEnabled = 1;
        SkinHarness::TearDown();
        vek::user::UseManualClock(false);
    }
    bool Shown() const { return ::IsWindowVisible(tip->window) != FALSE; }
    RECT TipRect() const {
        RECT r{};
        ::GetWindowRect(tip->window, &r);
        return r;
    }
    // Borrowed from YXSharedTooltipWindow; the fixture does not delete it.
    YXSubTooltipWindow* tip = nullptr;
};

TEST_F(TooltipFixture, HoveringShowsTheTipOnceAndItHidesAfterTwoSeconds) {
    YXConBase* play = window->GetControl(70);
    ::SetCursorPos(30, 40);
    // The point 30,40 lies inside E1, which covers 20 to 60 across and 30 to 50 down.
    Mouse(window->m_hWnd, WM_MOUSEMOVE, 30, 40);
    EXPECT_TRUE(Shown());
    EXPECT_EQ(tip->control, play);
    EXPECT_EQ(tip->text, L"Play");
    // The same tip for the same control within two seconds is not shown again.
    tip->Hide();
    vek::user::AdvanceClock(500);
    EXPECT_EQ(tip->Show(L"Play", play, nullptr, nullptr), 1); // hidden: no longer "the same tip"
    EXPECT_EQ(tip->Show(L"Play", play, nullptr, nullptr), 0);
    // It hides itself after two seconds.
    vek::user::AdvanceClock(2000);
    // The clock has reached the deadline, but the hiding is handled in the message loop, so the
    // queue is run before checking.
    PumpAll();
    EXPECT_FALSE(Shown());
    EXPECT_EQ(tip->control, nullptr);
    // Moving onto a control without a tip hides it.
    EXPECT_EQ(tip->Show(L"Play", play, nullptr, nullptr), 1);
    ::SetCursorPos(110, 40);
    // The point 110,40 falls on E2, which has no Tooltip attribute.
    Mouse(window->m_hWnd, WM_MOUSEMOVE, 110, 40);
    EXPECT_FALSE(Shown());
}

TEST_F(TooltipFixture, SwitchedOffNothingShows) {
    g_nYXTooltipEnabled = 0;
    ::SetCursorPos(30, 40);
    Mouse(window->m_hWnd, WM_MOUSEMOVE, 30, 40);
    EXPECT_FALSE(Shown());
    // Show returns 1 here although nothing appears, so a result of 1 does not prove that the tip
    // is visible.
    EXPECT_EQ(tip->Show(L"x", window->GetControl(70), nullptr, nullptr), 1);
    EXPECT_FALSE(Shown());
}

TEST_F(TooltipFixture, TextTipsGoBelowTheCursorOrAboveItAtTheBottomOfTheWorkArea) {
    YXConBase* play = window->GetControl(70);
    ::SetCursorPos(300, 300);
    ASSERT_EQ(tip->Show(L"Play", play, nullptr, nullptr), 1);
    RECT r = TipRect();
    EXPECT_EQ(r.left, 300);
    // The tip's top is 20 pixels under the cursor, at 300 + 20, and its left edge is level with
    // the cursor.
    EXPECT_EQ(r.top, 320);
    EXPECT_GT(r.right - r.left, 6);
    // Kept for the second half: the same text gives the same height, which the position above the
    // cursor depends on.
    const int height = r.bottom - r.top;
    RECT work{};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    tip->Hide();
    // Goes past the two-second window as well, so the rule against repeating a tip cannot swallow
    // the next Show.
    vek::user::AdvanceClock(3000);
    ::SetCursorPos(300, work.bottom - 5);
    ASSERT_EQ(tip->Show(L"Play", play, nullptr, nullptr), 1);
    r = TipRect();
    // The cursor is 5 above the work area's bottom, so a tip below it would start 15 pixels
    // outside. Placed above, the tip ends 5 pixels over the cursor.
    EXPECT_EQ(r.top, work.bottom - 5 - height - 5);
    EXPECT_LE(r.bottom, work.bottom);
}

TEST_F(TooltipFixture, PictureTipsSitAboveTheControlInsideTheLeftLimit) {
    YXConBase* play = window->GetControl(70);
    auto picture = std::make_unique<CDibImage>();
    ASSERT_TRUE(picture->Create24(60, 40));
    RECT controlOnScreen{};
    play->GetScreenRect(&controlOnScreen);
    ::SetCursorPos(controlOnScreen.left + 5, controlOnScreen.top + 5);
    // The limit starts 50 pixels right of the control's left edge and the cursor is only 5 in, so
    // the cursor lies 45 pixels outside it.
    RECT limit{controlOnScreen.left + 50, 0, 2000, 2000};
    ASSERT_EQ(tip->Show(L"Play", play, picture.get(), &limit), 1);
    RECT r = TipRect();
    EXPECT_EQ(r.right - r.left, 60);
    EXPECT_EQ(r.bottom - r.top, 40);
    // The picture is 40 high and ends 15 pixels above the control, whatever the height of the
    // cursor.
    EXPECT_EQ(r.top, controlOnScreen.top - 40 - 15);
    EXPECT_EQ(r.left, limit.left + 10); // the cursor is left of the limit
    tip->Hide();
    // The tip holds a plain pointer to a picture this test owns. It is cleared before the picture
    // is freed, since the shared tip lives on.
    tip->picture = nullptr;
}

TEST_F(TooltipFixture, TheTipForgetsAControlThatGoesAway) {
    ::SetCursorPos(30, 40);
    Mouse(window->m_hWnd, WM_MOUSEMOVE, 30, 40);
    ASSERT_EQ(tip->control, window->GetControl(70));
    window->UnloadSkin();
    // The shared tip outlives the skin, so a pointer kept here would refer to a deleted control.
    EXPECT_EQ(tip->control, nullptr);
}

// Uses no fixture, because a harness window would itself count as live and keep the shared tip
// open.
TEST(TooltipLifetime, TheLastSkinWindowClosesTheSharedTip) {
    EnsureApp();
    ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Headless));
    // Windows from elsewhere may still be alive, so counts are compared with this value and the
    // tip's closing is checked only when it is 0.
    const int before = YXLiveWindowCount();
    {
        Owner owner(200, 100);
        auto first = MakeWindow(owner, 100, 100);
        auto second = MakeWindow(owner, 100, 100);
        EXPECT_EQ(YXLiveWindowCount(), before + 2);
        YXSubTooltipWindow* shared = YXSharedTooltipWindow();
        ASSERT_NE(shared, nullptr);
        ASSERT_TRUE(::IsWindow(shared->window));
        // The handle is copied now because the shared object may be gone once the last window is.
        HWND tipWindow = shared->window;
        first->DestroyWindow();
        first.reset();
        EXPECT_EQ(YXLiveWindowCount(), before + 1);
        EXPECT_EQ(YXSharedTooltipWindow(), shared);
        EXPECT_TRUE(::IsWindow(tipWindow));
        // No DestroyWindow call this time: deleting the object alone must lower the count too.
        second.reset();
        EXPECT_EQ(YXLiveWindowCount(), before);
        if (before == 0) {
            EXPECT_EQ(YXSharedTooltipWindow(), nullptr);
            EXPECT_FALSE(::IsWindow(tipWindow));
        }
    }
    // Clears messages left in the queue after the owner is gone, so they do not reach the next
    // test.
    PumpAll();
}

TEST_F(TooltipFixture, AMobileTvViewLowersTheLiveCountOnce) {
    // Already includes the fixture's own window, which stays alive to the end of the test.
    const int before = YXLiveWindowCount();
    ASSERT_TRUE(Build(Description("<DMBControl ID=\"E1\" Align=\"client\"/>",
                                  "<DefineControlID ID=\"E1\" Value=\"70\"/>")))
        << ErrorText();
    auto* view = dynamic_cast<YXDMBControl*>(window->GetControl(70));
    ASSERT_NE(view, nullptr);
    // The view counts as soon as the skin is built, before Create gives it a native window.
    EXPECT_EQ(YXLiveWindowCount(), before + 1);
    // The owner gives the view its window and its own skin.
    ASSERT_TRUE(view->Create(window->m_hWnd, RECT{0, 0, 50, 50}, WS_CHILD | WS_VISIBLE, 0));
    view->SetRect(10, 10, 80, 60, 1);
    RECT r{};
    ::GetWindowRect(view->m_hWnd, &r);
    EXPECT_EQ(r.right - r.left, 80);
    // The view goes with the skin: its window's destruction and its own end count once together.
    window->UnloadSkin();
    // Two endings but one decrement: counting both would leave before - 1 and could close the
    // shared tip while the fixture's window still needs it.
    EXPECT_EQ(YXLiveWindowCount(), before);
    EXPECT_NE(YXSharedTooltipWindow(), nullptr);
}

} // namespace edit_timer_tooltip_test
