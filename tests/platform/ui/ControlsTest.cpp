// The standard controls through their messages and keys, without a display
// (the state and notifications are the control's own).

#include "tests/platform/ui/UiTestSupport.h"

#include "platform/core/Time.h"
#include "platform/ui/AfxCmn.h"
#include "platform/ui/WinDialogs.h"

using namespace uitest;

namespace {

// Sends messages, mouse events and keys to controls and checks their state together with the
// notifications their parent receives. Every test creates its controls as children of one host
// window, which records notifications that Count looks up by message and code; clearing
// host->notes drops those caused by the setup. Keys go to the focused control, so SetFocus has to
// come before Key or Type. A test can install host->handler to answer a notification itself, which
// is how refusals are tried. Most tests check both sides of one rule: the user's action notifies,
// while the same change made by message does not.
class Controls : public HeadlessFixture {
protected:
    void SetUp() override {
        HeadlessFixture::SetUp();
        host = std::make_unique<Host>();
        SetForegroundWindow(host->hwnd);
    }
    void TearDown() override {
        host.reset();
        HeadlessFixture::TearDown();
    }
    // Types keys into the focused control, as the keyboard would.
    void Key(UINT vk, bool shift = false, bool ctrl = false) {
        // The modifiers go down before the key and come up after it, so the control sees them held
        // when the key arrives.
        if (shift) vek::user::SendKey(VK_SHIFT, true);
        if (ctrl) vek::user::SendKey(VK_CONTROL, true);
        vek::user::SendKey(vk, true);
        vek::user::SendKey(vk, false);
        if (ctrl) vek::user::SendKey(VK_CONTROL, false);
        if (shift) vek::user::SendKey(VK_SHIFT, false);
        // Handles the waiting messages before returning, so a caller can check the control at
        // once.
        PumpFor(0);
    }
    void Type(const std::wstring& text) {
        for (wchar_t c : text) {
            // A lower-case letter is sent with the key code of its capital: 'c' is 2 after 'a',
            // which gives 'C'. Other characters use their own value as key code, which is right
            // for digits. The character itself travels separately as the key's text, so case is
            // not lost.
            UINT vk = (c >= L'a' && c <= L'z') ? static_cast<UINT>(c - L'a' + 'A') : static_cast<UINT>(c);
            vek::user::SendKeyText(vk, true, std::wstring(1, c));
            vek::user::SendKeyText(vk, false, L"");
        }
        PumpFor(0);
    }
    std::unique_ptr<Host> host;
};

// An automatic check box changes its own state, both for a click and for Space, and tells its
// parent once for each. The count therefore goes to 1, then 2, and stays at 2 when the state is
// set by message.
TEST_F(Controls, AutoCheckBoxTogglesAndNotifiesOnClickAndSpace) {
    HWND cb = host->Child(WC_BUTTON, BS_AUTOCHECKBOX | WS_TABSTOP, {10, 10, 120, 30}, 100, L"&Check");
    ASSERT_NE(cb, nullptr);
    EXPECT_EQ(SendMessageW(cb, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    SendMessageW(cb, BM_CLICK, 0, 0);
    EXPECT_EQ(SendMessageW(cb, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(host->Count(WM_COMMAND, BN_CLICKED), 1u);
    SetFocus(cb);
    Key(VK_SPACE);
    EXPECT_EQ(SendMessageW(cb, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(host->Count(WM_COMMAND, BN_CLICKED), 2u);
    // a state set by message does not notify
    SendMessageW(cb, BM_SETCHECK, BST_CHECKED, 0);
    EXPECT_EQ(host->Count(WM_COMMAND, BN_CLICKED), 2u);
}

TEST_F(Controls, ThreeStateCyclesAndPlainCheckBoxLeavesStateToOwner) {
    HWND a = host->Child(WC_BUTTON, BS_AUTO3STATE, {10, 10, 120, 30}, 101);
    std::vector<LRESULT> seen;
    for (int i = 0; i < 3; ++i) {
        SendMessageW(a, BM_CLICK, 0, 0);
        seen.push_back(SendMessageW(a, BM_GETCHECK, 0, 0));
    }
    // Starting unchecked, three clicks pass through all three states and come back to the start.
    EXPECT_EQ(seen, (std::vector<LRESULT>{BST_CHECKED, BST_INDETERMINATE, BST_UNCHECKED}));
    HWND plain = host->Child(WC_BUTTON, BS_CHECKBOX, {10, 40, 120, 60}, 102);
    SendMessageW(plain, BM_CLICK, 0, 0);
    EXPECT_EQ(SendMessageW(plain, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    // Three clicks on the first box and one on the plain box make 4. The plain box notifies
    // although its state did not change, since changing it is left to the parent.
    EXPECT_EQ(host->Count(WM_COMMAND, BN_CLICKED), 4u);
}

// A group runs from a button with WS_GROUP to the one before the next WS_GROUP, in order of
// creation. Here that is 201 to 203, and 204 starts a new group, so checking the third button
// clears the first but not the fourth.
TEST_F(Controls, AutoRadioButtonsStayExclusiveWithinTheirGroup) {
    HWND r1 = host->Child(WC_BUTTON, BS_AUTORADIOBUTTON | WS_GROUP, {10, 10, 100, 30}, 201);
    HWND r2 = host->Child(WC_BUTTON, BS_AUTORADIOBUTTON, {10, 40, 100, 60}, 202);
    HWND r3 = host->Child(WC_BUTTON, BS_AUTORADIOBUTTON, {10, 70, 100, 90}, 203);
    HWND other = host->Child(WC_BUTTON, BS_AUTORADIOBUTTON | WS_GROUP, {10, 100, 100, 120}, 204);
    SendMessageW(other, BM_SETCHECK, BST_CHECKED, 0);
    SendMessageW(r1, BM_CLICK, 0, 0);
    SendMessageW(r3, BM_CLICK, 0, 0);
    EXPECT_EQ(SendMessageW(r1, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(SendMessageW(r2, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(SendMessageW(r3, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(SendMessageW(other, BM_GETCHECK, 0, 0), BST_CHECKED) << "another group is left alone";
    // the checked button of a group is its tab stop
    EXPECT_TRUE(GetWindowLongW(r3, GWL_STYLE) & WS_TABSTOP);
    EXPECT_FALSE(GetWindowLongW(r1, GWL_STYLE) & WS_TABSTOP);
}

TEST_F(Controls, PushButtonClickNeedsReleaseInside) {
    HWND b = host->Child(WC_BUTTON, BS_PUSHBUTTON, {10, 10, 110, 40}, 300);
    SendMessageW(b, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    EXPECT_TRUE(SendMessageW(b, BM_GETSTATE, 0, 0) & BST_PUSHED);
    // The button is 100 wide, so x = 500 lies outside it. While the mouse button is held, moving
    // out releases the pressed look, and letting go there produces no click.
    SendMessageW(b, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(500, 5));
    EXPECT_FALSE(SendMessageW(b, BM_GETSTATE, 0, 0) & BST_PUSHED);
    SendMessageW(b, WM_LBUTTONUP, 0, MAKELPARAM(500, 5));
    EXPECT_EQ(host->Count(WM_COMMAND, BN_CLICKED), 0u) << "released outside";
    SendMessageW(b, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    SendMessageW(b, WM_LBUTTONUP, 0, MAKELPARAM(6, 6));
    EXPECT_EQ(host->Count(WM_COMMAND, BN_CLICKED), 1u);
}

TEST_F(Controls, EditTakesTypingWithinItsLimitAndNotifiesChanges) {
    HWND e = host->Child(WC_EDIT, ES_AUTOHSCROLL | WS_BORDER, {10, 10, 200, 30}, 400, L"ab");
    EXPECT_EQ(TextOf(e), L"ab");
    SetFocus(e);
    // Puts the caret after "ab", so that the typed characters are appended.
    SendMessageW(e, EM_SETSEL, 2, 2);
    // The limit counts the whole text. With 2 characters present only "cde" fits, which gives
    // three change notifications; 'f' and 'g' are refused and reported as EN_MAXTEXT.
    SendMessageW(e, EM_LIMITTEXT, 5, 0);
    host->notes.clear();
    Type(L"cdefg");
    EXPECT_EQ(TextOf(e), L"abcde");
    EXPECT_EQ(host->Count(WM_COMMAND, EN_CHANGE), 3u);
    EXPECT_GE(host->Count(WM_COMMAND, EN_MAXTEXT), 1u);
    Key(VK_LEFT, true); // selects the last character
    DWORD s = 0, t = 0;
    SendMessageW(e, EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&t));
    // The caret was at 5 after typing, so Shift+Left selects from 4 to 5, the single character 'e'
    // that Backspace then deletes and undo restores.
    EXPECT_EQ(s, 4u);
    EXPECT_EQ(t, 5u);
    Key(VK_BACK);
    EXPECT_EQ(TextOf(e), L"abcd");
    EXPECT_TRUE(SendMessageW(e, EM_GETMODIFY, 0, 0));
    SendMessageW(e, EM_UNDO, 0, 0);
    EXPECT_EQ(TextOf(e), L"abcde");
}

TEST_F(Controls, EditNumberAndReadOnlyStylesRefuseTyping) {
    HWND n = host->Child(WC_EDIT, ES_NUMBER, {10, 10, 200, 30}, 401);
    SetFocus(n);
    // The 'a' is dropped without ending the input, so the '2' after it is still accepted.
    Type(L"1a2");
    EXPECT_EQ(TextOf(n), L"12");
    HWND r = host->Child(WC_EDIT, ES_READONLY, {10, 40, 200, 60}, 402, L"fixed");
    SetFocus(r);
    Type(L"x");
    Key(VK_BACK);
    EXPECT_EQ(TextOf(r), L"fixed");
}

TEST_F(Controls, MultiLineEditCountsLinesWithWindowsLineEnds) {
    HWND e = host->Child(WC_EDIT, ES_MULTILINE | ES_WANTRETURN, {10, 10, 200, 100}, 403);
    SetWindowTextW(e, L"one\r\ntwo\r\nthree");
    EXPECT_EQ(SendMessageW(e, EM_GETLINECOUNT, 0, 0), 3);
    EXPECT_EQ(SendMessageW(e, EM_LINEINDEX, 2, 0), 10);
    // EM_LINELENGTH takes a character index and not a line number: 10 is the first character of
    // "three", whose length is 5.
    EXPECT_EQ(SendMessageW(e, EM_LINELENGTH, 10, 0), 5);
    EXPECT_EQ(SendMessageW(e, EM_LINEFROMCHAR, 6, 0), 1);
    wchar_t line[16] = {};
    // EM_GETLINE reads the size of the buffer from its first character, so this must be set before
    // the call. The copied line need not end in a NUL, which is why the string is built from the
    // returned length.
    line[0] = 16;
    LRESULT n = SendMessageW(e, EM_GETLINE, 1, reinterpret_cast<LPARAM>(line));
    EXPECT_EQ(std::wstring(line, static_cast<size_t>(n)), L"two");
    SetFocus(e);
    SendMessageW(e, EM_SETSEL, 3, 3);
    Key(VK_RETURN);
    // Return at position 3 inserts a full CR LF pair in front of the existing one, which leaves an
    // empty line.
    EXPECT_EQ(TextOf(e), L"one\r\n\r\ntwo\r\nthree");
}

TEST_F(Controls, ListBoxSortsFindsAndSelectsByKeys) {
    HWND lb = host->Child(WC_LISTBOX, LBS_SORT | LBS_NOTIFY, {10, 10, 200, 200}, 500);
    for (const wchar_t* s : {L"pear", L"Apple", L"banana", L"apricot"}) SendMessageW(lb, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    std::vector<std::wstring> order;
    for (int i = 0; i < 4; ++i) {
        wchar_t buf[32];
        SendMessageW(lb, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
        order.push_back(buf);
    }
    // Sorting ignores case: "Apple" comes before "apricot" because 'p' precedes 'r' in the third
    // place, and not because of its capital.
    EXPECT_EQ(order, (std::vector<std::wstring>{L"Apple", L"apricot", L"banana", L"pear"}));
    EXPECT_EQ(SendMessageW(lb, LB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(L"AP")), 0);
    // The search begins with the item after the given index, so 0 skips "Apple" and finds
    // "apricot", while -1 starts at the top.
    EXPECT_EQ(SendMessageW(lb, LB_FINDSTRING, 0, reinterpret_cast<LPARAM>(L"AP")), 1) << "searches after the start";
    EXPECT_EQ(SendMessageW(lb, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(L"BANANA")), 2);
    EXPECT_EQ(SendMessageW(lb, LB_GETCURSEL, 0, 0), LB_ERR);
    SendMessageW(lb, LB_SETITEMDATA, 3, 77);
    SetFocus(lb);
    host->notes.clear();
    Key(VK_END);
    EXPECT_EQ(SendMessageW(lb, LB_GETCURSEL, 0, 0), 3);
    EXPECT_EQ(SendMessageW(lb, LB_GETITEMDATA, 3, 0), 77);
    Key(VK_UP);
    EXPECT_EQ(SendMessageW(lb, LB_GETCURSEL, 0, 0), 2);
    // End moves the selection to 3 and Up moves it to 2, one notification each.
    EXPECT_EQ(host->Count(WM_COMMAND, LBN_SELCHANGE), 2u);
    SendMessageW(lb, LB_SETCURSEL, 0, 0);
    EXPECT_EQ(host->Count(WM_COMMAND, LBN_SELCHANGE), 2u) << "a selection set by message is not reported";
    // Deleting returns the number of items left. The deleted row was the selected one, so no
    // selection remains instead of passing to a neighbour.
    EXPECT_EQ(SendMessageW(lb, LB_DELETESTRING, 0, 0), 3);
    EXPECT_EQ(SendMessageW(lb, LB_GETCURSEL, 0, 0), LB_ERR);
}

TEST_F(Controls, ExtendedListBoxSelectsRanges) {
    HWND lb = host->Child(WC_LISTBOX, LBS_EXTENDEDSEL | LBS_NOTIFY, {10, 10, 200, 200}, 501);
    for (int i = 0; i < 6; ++i) SendMessageW(lb, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(std::to_wstring(i).c_str()));
    // The arguments are the first and last index, both included, so 1 and 3 select three rows.
    // LB_GETSELITEMS then returns them in ascending order.
    SendMessageW(lb, LB_SELITEMRANGEEX, 1, 3);
    EXPECT_EQ(SendMessageW(lb, LB_GETSELCOUNT, 0, 0), 3);
    int items[8] = {};
    EXPECT_EQ(SendMessageW(lb, LB_GETSELITEMS, 8, reinterpret_cast<LPARAM>(items)), 3);
    EXPECT_EQ(items[0], 1);
    EXPECT_EQ(items[2], 3);
    EXPECT_EQ(SendMessageW(lb, LB_SETCURSEL, 0, 0), LB_ERR) << "only for single selection";
}

TEST_F(Controls, DropDownListComboSelectsAndReportsUserChanges) {
    HWND cb = host->Child(WC_COMBOBOX, CBS_DROPDOWNLIST, {10, 10, 200, 200}, 600);
    for (const wchar_t* s : {L"red", L"green", L"blue"}) SendMessageW(cb, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    RECT r;
    GetWindowRect(cb, &r);
    // The rectangle given at creation is 190 high, but that measures the opened list. The window
    // itself keeps only the height of the closed box.
    EXPECT_LT(r.bottom - r.top, 100) << "the height of the template is the list's";
    EXPECT_EQ(SendMessageW(cb, CB_SETCURSEL, 1, 0), 1);
    EXPECT_EQ(TextOf(cb), L"green");
    // The text of this style always comes from the list, so setting it directly is refused.
    EXPECT_EQ(SendMessageW(cb, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"nothing")), CB_ERR);
    SetFocus(cb);
    host->notes.clear();
    Key(VK_DOWN);
    EXPECT_EQ(SendMessageW(cb, CB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(host->Count(WM_COMMAND, CBN_SELCHANGE), 1u);
    Type(L"r");
    // Typing a letter jumps to the next item that starts with it, here from "blue" to "red", and
    // counts as a change by the user.
    EXPECT_EQ(SendMessageW(cb, CB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(SendMessageW(cb, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(L"GR")), 1);
    // The Down key and the typed letter make 2. CB_SELECTSTRING moved the selection to "green" as
    // well, but by message, so it adds nothing.
    EXPECT_EQ(host->Count(WM_COMMAND, CBN_SELCHANGE), 2u);
}

TEST_F(Controls, DropDownComboEditsItsText) {
    HWND cb = host->Child(WC_COMBOBOX, CBS_DROPDOWN, {10, 10, 200, 200}, 601);
    SendMessageW(cb, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"http://a"));
    SetFocus(cb);
    host->notes.clear();
    Type(L"xy");
    EXPECT_EQ(TextOf(cb), L"xy");
    // The focus was given to the combo box, yet the typing reaches its edit field, with one
    // notification for each character.
    EXPECT_EQ(host->Count(WM_COMMAND, CBN_EDITCHANGE), 2u);
    SendMessageW(cb, CB_SETCURSEL, 0, 0);
    EXPECT_EQ(TextOf(cb), L"http://a");
}

// A position beyond the range is cut to its end, so 80 becomes 50. Page Up then subtracts the page
// size of 10 and reports the movement and, when the key is released, the end of tracking.
TEST_F(Controls, TrackbarClampsAndReportsKeys) {
    HWND tb = host->Child(TRACKBAR_CLASS, TBS_HORZ, {10, 10, 200, 40}, 700);
    SendMessageW(tb, TBM_SETRANGE, TRUE, MAKELPARAM(0, 50));
    SendMessageW(tb, TBM_SETPOS, TRUE, 80);
    EXPECT_EQ(SendMessageW(tb, TBM_GETPOS, 0, 0), 50);
    SendMessageW(tb, TBM_SETPAGESIZE, 0, 10);
    SetFocus(tb);
    host->notes.clear();
    Key(VK_PRIOR);
    EXPECT_EQ(SendMessageW(tb, TBM_GETPOS, 0, 0), 40);
    EXPECT_EQ(host->Count(WM_HSCROLL, TB_PAGEUP), 1u);
    EXPECT_EQ(host->Count(WM_HSCROLL, TB_ENDTRACK), 1u);
    Key(VK_HOME);
    EXPECT_EQ(SendMessageW(tb, TBM_GETPOS, 0, 0), 0);
}

TEST_F(Controls, UpDownStepsItsBuddyAndHonoursARefusal) {
    HWND edit = host->Child(WC_EDIT, 0, {10, 10, 100, 30}, 801);
    // UDS_AUTOBUDDY takes the sibling created just before, so the edit has to be created first.
    HWND ud = host->Child(UPDOWN_CLASS, UDS_SETBUDDYINT | UDS_AUTOBUDDY | UDS_ALIGNRIGHT | UDS_ARROWKEYS,
                          {0, 0, 16, 20}, 802);
    EXPECT_EQ(reinterpret_cast<HWND>(SendMessageW(ud, UDM_GETBUDDY, 0, 0)), edit);
    SendMessageW(ud, UDM_SETRANGE32, 0, 2000);
    SendMessageW(ud, UDM_SETPOS32, 0, 999);
    EXPECT_EQ(TextOf(edit), L"999");
    SendMessageW(ud, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2)); // the upper arrow
    SendMessageW(ud, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
    // The step from 999 to 1000 also shows that the text is written with a separator for
    // thousands, which the control must be able to read back, as it does with "1,500" below.
    EXPECT_EQ(TextOf(edit), L"1,000");
    EXPECT_EQ(host->Count(WM_NOTIFY, UDN_DELTAPOS), 1u);
    EXPECT_EQ(host->Count(WM_VSCROLL, SB_THUMBPOSITION), 1u);
    // the buddy's text is the position
    SetWindowTextW(edit, L"1,500");
    BOOL error = TRUE;
    EXPECT_EQ(SendMessageW(ud, UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(&error)), 1500);
    EXPECT_FALSE(error);
    // A nonzero reply to UDN_DELTAPOS refuses the step. Every other message gets nullopt, which
    // leaves it to the host's normal handling.
    host->handler = [](UINT msg, WPARAM, LPARAM l) -> std::optional<LRESULT> {
        if (msg == WM_NOTIFY && reinterpret_cast<NMHDR*>(l)->code == UDN_DELTAPOS) return 1;
        return std::nullopt;
    };
    SetFocus(edit);
    Key(VK_UP); // through the buddy
    // Without the refusal, the Up key in the edit would have made it 1501.
    EXPECT_EQ(SendMessageW(ud, UDM_GETPOS32, 0, 0), 1500) << "refused";
}

// With no range set, the minimum is 100 and the maximum 0, so "up" means towards zero and the
// upper arrow takes 50 to 49. LOWORD is needed because the high word of the reply carries an error
// flag.
TEST_F(Controls, UpDownDefaultRangeRunsUpwardsToZero) {
    HWND ud = host->Child(UPDOWN_CLASS, 0, {0, 0, 16, 20}, 803);
    SendMessageW(ud, UDM_SETPOS, 0, MAKELPARAM(50, 0));
    SendMessageW(ud, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
    SendMessageW(ud, WM_LBUTTONUP, 0, 0);
    EXPECT_EQ(LOWORD(SendMessageW(ud, UDM_GETPOS, 0, 0)), 49);
}

TEST_F(Controls, ProgressStepsAndWraps) {
    HWND p = host->Child(PROGRESS_CLASS, 0, {10, 10, 200, 30}, 900);
    SendMessageW(p, PBM_SETRANGE32, 0, 25);
    SendMessageW(p, PBM_SETSTEP, 10, 0);
    SendMessageW(p, PBM_STEPIT, 0, 0);
    SendMessageW(p, PBM_STEPIT, 0, 0);
    EXPECT_EQ(SendMessageW(p, PBM_GETPOS, 0, 0), 20);
    // Stepping returns the position before the step, so this call gives 20 although the bar has
    // already moved on.
    EXPECT_EQ(SendMessageW(p, PBM_STEPIT, 0, 0), 20);
    // 20 plus 10 is 30, which passes the end at 25, and the excess of 5 is the new position.
    // Setting a position behaves differently: 99 is cut to 25 and does not wrap.
    EXPECT_EQ(SendMessageW(p, PBM_GETPOS, 0, 0), 5) << "past the end it starts over";
    EXPECT_EQ(SendMessageW(p, PBM_SETPOS, 99, 0), 5);
    EXPECT_EQ(SendMessageW(p, PBM_GETPOS, 0, 0), 25);
}

// The hot key is one word with the key code in the low byte and the modifier flags in the high
// byte. Holding Ctrl and Shift and pressing K counts as a single change. Space alone is ignored
// and leaves the stored key, while Backspace clears it to 0.
TEST_F(Controls, HotKeyTakesCombinationsButNotTheSpecialKeys) {
    HWND hk = host->Child(HOTKEY_CLASS, 0, {10, 10, 200, 30}, 1000);
    SetFocus(hk);
    host->notes.clear();
    vek::user::SendKey(VK_CONTROL, true);
    vek::user::SendKey(VK_SHIFT, true);
    vek::user::SendKey('K', true);
    vek::user::SendKey('K', false);
    vek::user::SendKey(VK_SHIFT, false);
    vek::user::SendKey(VK_CONTROL, false);
    PumpFor(0);
    WORD hot = static_cast<WORD>(SendMessageW(hk, HKM_GETHOTKEY, 0, 0));
    EXPECT_EQ(LOBYTE(hot), 'K');
    EXPECT_EQ(HIBYTE(hot), HOTKEYF_CONTROL | HOTKEYF_SHIFT);
    EXPECT_EQ(host->Count(WM_COMMAND, EN_CHANGE), 1u);
    Key(VK_SPACE);
    EXPECT_EQ(LOBYTE(SendMessageW(hk, HKM_GETHOTKEY, 0, 0)), 'K');
    Key(VK_BACK);
    EXPECT_EQ(SendMessageW(hk, HKM_GETHOTKEY, 0, 0), 0);
    SendMessageW(hk, HKM_SETHOTKEY, MAKEWORD(VK_F5, HOTKEYF_ALT), 0);
    EXPECT_EQ(TextOf(hk), L"Alt + F5");
}

TEST_F(Controls, TabChangeCanBeRefused) {
    HWND tab = host->Child(WC_TABCONTROL, 0, {10, 10, 300, 200}, 1100);
    TCITEMW it{};
    it.mask = TCIF_TEXT | TCIF_PARAM;
    for (int i = 0; i < 3; ++i) {
        std::wstring t = L"Tab " + std::to_wstring(i);
        // The structure only points to the text, so the string has to live until the insert
        // message has returned.
        it.pszText = t.data();
        it.lParam = 10 + i;
        EXPECT_EQ(SendMessageW(tab, TCM_INSERTITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it)), i);
    }
    // The first tab inserted becomes the selected one without any message to select it.
    EXPECT_EQ(SendMessageW(tab, TCM_GETCURSEL, 0, 0), 0);
    SetFocus(tab);
    host->notes.clear();
    Key(VK_RIGHT);
    EXPECT_EQ(SendMessageW(tab, TCM_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(host->Count(WM_NOTIFY, TCN_SELCHANGING), 1u);
    EXPECT_EQ(host->Count(WM_NOTIFY, TCN_SELCHANGE), 1u);
    // TCN_SELCHANGING is sent before the change, and a reply of TRUE stops it. The selection then
    // stays at 1 when Right is pressed again.
    host->handler = [](UINT msg, WPARAM, LPARAM l) -> std::optional<LRESULT> {
        if (msg == WM_NOTIFY && reinterpret_cast<NMHDR*>(l)->code == TCN_SELCHANGING) return TRUE;
        return std::nullopt;
    };
    Key(VK_RIGHT);
    EXPECT_EQ(SendMessageW(tab, TCM_GETCURSEL, 0, 0), 1) << "refused";
    RECT r;
    SendMessageW(tab, TCM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&r));
    // The point is the middle of the rectangle the control itself reports for tab 2, so the test
    // does not depend on the width of the font.
    TCHITTESTINFO hit{{(r.left + r.right) / 2, (r.top + r.bottom) / 2}, 0};
    EXPECT_EQ(SendMessageW(tab, TCM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 2);
    RECT disp{0, 0, 300, 200};
    // FALSE turns a window rectangle into the area below the tabs, and TRUE does the reverse.
    // Going there and back must return the starting top of 0 and right edge of 300.
    SendMessageW(tab, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&disp));
    RECT back = disp;
    SendMessageW(tab, TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&back));
    EXPECT_EQ(back.top, 0);
    EXPECT_EQ(back.right, 300);
    EXPECT_GT(disp.top, 10);
}

} // namespace

namespace {

// Builds a date whose weekday, seconds and milliseconds stay 0. The weekday may thus be wrong, and
// the picker is expected to work it out itself.
SYSTEMTIME Day(int y, int m, int d, int h = 0, int min = 0) {
    SYSTEMTIME t{};
    t.wYear = static_cast<WORD>(y);
    t.wMonth = static_cast<WORD>(m);
    t.wDay = static_cast<WORD>(d);
    t.wHour = static_cast<WORD>(h);
    t.wMinute = static_cast<WORD>(min);
    return t;
}

// Follows one date through messages, key steps and a range. The steps depend on each other: every
// key acts on the field and the date left by the one before, so a line added in the middle changes
// all later results.
TEST_F(Controls, DatePickerHoldsARangedDateAndStepsItsFieldsByKeys) {
    HWND dp = host->Child(DATETIMEPICK_CLASS, WS_TABSTOP | DTS_SHORTDATECENTURYFORMAT, {10, 10, 150, 32}, 848);
    ASSERT_NE(dp, nullptr);
    SYSTEMTIME t{};
    ASSERT_EQ(SendMessageW(dp, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&t)), GDT_VALID);
    SYSTEMTIME now{};
    GetLocalTime(&now);
    // Only the year is compared, since the finer fields can change between the two readings of the
    // clock.
    EXPECT_EQ(t.wYear, now.wYear) << "a new picker shows the current time";

    SYSTEMTIME jan31 = Day(2024, 1, 31, 7, 30);
    ASSERT_TRUE(SendMessageW(dp, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&jan31)));
    EXPECT_EQ(TextOf(dp), L"2024-01-31");
    SendMessageW(dp, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&t));
    // Weekdays count from Sunday as 0, and 31 January 2024 was a Wednesday, so 3 is expected
    // although Day left the field at 0.
    EXPECT_EQ(t.wDayOfWeek, 3) << "the weekday is filled in";
    EXPECT_EQ(t.wHour, 7);
    EXPECT_EQ(host->Count(WM_NOTIFY, DTN_DATETIMECHANGE), 0u) << "set by message: no notification";
    // 2023 is not a leap year, so 29 February does not exist and the picker keeps its old date.
    SYSTEMTIME bad = Day(2023, 2, 29);
    EXPECT_FALSE(SendMessageW(dp, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&bad)));
    EXPECT_FALSE(SendMessageW(dp, DTM_SETSYSTEMTIME, GDT_NONE, 0)) << "no check box without DTS_SHOWNONE";
    EXPECT_EQ(SendMessageW(dp, DTM_GETSYSTEMTIME, 0, 0), GDT_ERROR);

    // fields in display order: year, month, day; Right moves to the month
    SetFocus(dp);
    Key(VK_RIGHT);
    Key(VK_UP);
    SendMessageW(dp, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&t));
    EXPECT_EQ(t.wMonth, 2);
    // The month goes from 1 to 2 while the day is 31, and the day is cut to 29, the last one in
    // February 2024.
    EXPECT_EQ(t.wDay, 29) << "the day is kept inside February of a leap year";
    EXPECT_EQ(host->Count(WM_NOTIFY, DTN_DATETIMECHANGE), 1u);
    Key(VK_RIGHT);
    Key(VK_UP);
    SendMessageW(dp, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&t));
    // From 29 the day goes back to 1, and the month stays 2.
    EXPECT_EQ(t.wDay, 1) << "a field wraps without carrying";
    EXPECT_EQ(t.wMonth, 2);

    // the range clamps what keys reach and refuses what messages set outside it
    SYSTEMTIME range[2] = {Day(2024, 2, 1), Day(2024, 2, 10)};
    ASSERT_TRUE(SendMessageW(dp, DTM_SETRANGE, GDTR_MIN | GDTR_MAX, reinterpret_cast<LPARAM>(range)));
    Key(VK_UP);
    SendMessageW(dp, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&t));
    EXPECT_EQ(t.wDay, 2);
    // Home returns to the first field, the year. A step up would give 10 days or less into
    // February 2025, later than the maximum, so the whole date becomes 10 February 2024 and not
    // just the year.
    Key(VK_HOME);
    Key(VK_UP);
    SendMessageW(dp, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&t));
    EXPECT_EQ(t.wYear, 2024) << "a step past the maximum stops at it";
    EXPECT_EQ(t.wDay, 10);
    SYSTEMTIME outside = Day(2024, 3, 1);
    EXPECT_FALSE(SendMessageW(dp, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&outside)));
    SYSTEMTIME got[2]{};
    EXPECT_EQ(SendMessageW(dp, DTM_GETRANGE, 0, reinterpret_cast<LPARAM>(got)), GDTR_MIN | GDTR_MAX);
    EXPECT_EQ(got[1].wDay, 10);
}

// Uses the class wrapper on a picker that can hold no date. Setting a null time clears the check
// mark, after which the text is empty, reading reports GDT_NONE, and keys neither change the date
// nor notify.
TEST_F(Controls, DatePickerWithNoneAndACustomFormat) {
    HWND dp = host->Child(DATETIMEPICK_CLASS, DTS_SHOWNONE | DTS_TIMEFORMAT, {10, 10, 150, 32}, 849);
    CDateTimeCtrl ctl;
    ctl.Attach(dp);
    SYSTEMTIME t = Day(2024, 5, 6, 13, 5);
    ASSERT_TRUE(ctl.SetTime(&t));
    EXPECT_EQ(TextOf(dp), L"13:05:00");
    ctl.SetFormat(L"yyyy'/'MM'/'dd hh':'mm tt ddd");
    // "hh" is the 12-hour form, so 13:05 becomes "01:05" with "PM" from "tt". The quoted parts of
    // the format are copied as they stand.
    EXPECT_EQ(TextOf(dp), L"2024/05/06 01:05 PM Mon");
    ASSERT_TRUE(ctl.SetTime(nullptr));
    SYSTEMTIME out{};
    EXPECT_EQ(ctl.GetTime(&out), static_cast<DWORD>(GDT_NONE));
    EXPECT_EQ(TextOf(dp), L"");
    // a key step while unchecked does nothing
    SetFocus(dp);
    Key(VK_UP);
    EXPECT_EQ(ctl.GetTime(&out), static_cast<DWORD>(GDT_NONE));
    EXPECT_EQ(host->Count(WM_NOTIFY, DTN_DATETIMECHANGE), 0u);
    // The host created the window and the wrapper only borrowed its handle, so it is given back
    // before the wrapper goes out of scope.
    ctl.Detach();
}

} // namespace

namespace {

// The checks and the enabled state belong to the rows and are kept apart from the caller's item
// data. The test sets them by program, mouse and key, and then deletes a row to see that they move
// along.
TEST_F(Controls, CheckListBoxKeepsChecksWithItemsAndReportsUserChanges) {
    HWND lb = host->Child(WC_LISTBOX, LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOTIFY, {10, 10, 200, 200}, 652);
    CCheckListBox list;
    ASSERT_TRUE(list.SubclassWindow(lb)) << "as DDX_Control does";
    for (const wchar_t* s : {L"Source A", L"Source B", L"Source C"}) list.AddString(s);
    list.SetItemData(2, 1234);
    list.SetCheck(1, 1);
    list.SetCheck(2, 2); // refused: not a three-state box
    EXPECT_EQ(list.GetCheck(1), 1);
    EXPECT_EQ(list.GetCheck(2), 0);
    EXPECT_EQ(list.GetItemData(2), 1234u) << "item data stays the caller's";
    EXPECT_EQ(host->Count(WM_COMMAND, CLBN_CHKCHANGE), 0u) << "checks set by the program are not reported";

    // a click on the check box of the third row (rows are the item height tall)
    int h = list.GetItemHeight(0);
    ASSERT_GT(h, 0);
    // The check box is a square at the left of the row, so half a row height lies inside it. With
    // a height of 16 the point is (8, 40), the middle of the third row.
    SendMessageW(lb, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(h / 2, 2 * h + h / 2));
    EXPECT_EQ(list.GetCheck(2), 1);
    EXPECT_EQ(list.GetCurSel(), 2);
    EXPECT_EQ(host->Count(WM_COMMAND, CLBN_CHKCHANGE), 1u);
    // a click on the text only selects
    SendMessageW(lb, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(120, h / 2));
    EXPECT_EQ(list.GetCheck(0), 0);
    // Space toggles the current row; a disabled row keeps its check
    SetFocus(lb);
    list.SetCurSel(1);
    Key(VK_SPACE);
    EXPECT_EQ(list.GetCheck(1), 0);
    list.Enable(1, FALSE);
    EXPECT_FALSE(list.IsEnabled(1));
    Key(VK_SPACE);
    EXPECT_EQ(list.GetCheck(1), 0);
    // The click on the third row and the first Space make 2; the Space on the disabled row adds
    // none.
    EXPECT_EQ(host->Count(WM_COMMAND, CLBN_CHKCHANGE), 2u);

    // checks move with their rows
    list.DeleteString(0);
    // With row 0 gone, the former row 2 is now row 1 with its check and its data 1234, and the
    // disabled row 1 is now row 0.
    EXPECT_EQ(list.GetCheck(1), 1);
    EXPECT_EQ(list.GetItemData(1), 1234u);
    EXPECT_FALSE(list.IsEnabled(0));

    list.SetCheckStyle(BS_AUTO3STATE);
    // One and a half row heights down is the middle of row 1. Its check was 1, and in the
    // three-state style a click takes it on to 2 instead of back to 0.
    SendMessageW(lb, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(h / 2, h + h / 2));
    EXPECT_EQ(list.GetCheck(1), 2) << "three states cycle";
    list.UnsubclassWindow();
}

} // namespace
