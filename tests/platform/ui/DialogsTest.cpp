// The dialog manager: templates to windows, modal loops, keyboard navigation
// and the dialog-item helpers.

#include "tests/platform/ui/UiTestSupport.h"

#include "platform/core/WinError.h"
#include "platform/ui/WinDialogs.h"

#include <functional>

using namespace uitest;

namespace {

// Runs dialog templates built in memory and checks windows, focus, keys and results. Most dialogs
// use ScriptProc, which forwards to the callbacks of the Script that g_script points to, so a test
// sets those before it starts a modal dialog. Modal tests act from inside the dialog's own loop,
// through a posted start message, timers and commands, and compare results once the call returns.
// Modeless tests create the dialog in SetUp and empty the message queue themselves after each key.
constexpr int kEdit = 100, kCheck = 101, kRadio1 = 102, kRadio2 = 103, kRadio3 = 104, kNumber = 105;

// Item order matters: it is the Tab order, and the label must come right before the edit that its
// mnemonic selects. WS_GROUP on the first radio button opens the group and WS_GROUP on the number
// field closes it. Positions and sizes are in dialog units, not pixels.
DialogTemplate SampleTemplate() {
    DialogTemplate t;
    t.cx = 200;
    t.cy = 120;
    t.caption = L"Sample";
    t.items = {
        {WC_STATIC, L"&Name:", -1, WS_CHILD | WS_VISIBLE, 0, 5, 7, 30, 8},
        {WC_EDIT, L"", kEdit, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 0, 40, 5, 80, 14},
        {WC_BUTTON, L"&Loud", kCheck, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 0, 5, 25, 60, 10},
        {WC_BUTTON, L"One", kRadio1, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 0, 5, 40, 50, 10},
        {WC_BUTTON, L"Two", kRadio2, WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON, 0, 5, 52, 50, 10},
        {WC_BUTTON, L"Three", kRadio3, WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON, 0, 5, 64, 50, 10},
        {WC_EDIT, L"", kNumber, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | WS_BORDER, 0, 70, 40, 40, 14},
        {WC_BUTTON, L"OK", IDOK, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 90, 100, 50, 14},
        {WC_BUTTON, L"Cancel", IDCANCEL, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 145, 100, 50, 14},
    };
    return t;
}

// A dialog procedure whose behaviour each test sets.
struct Script {
    std::function<void(HWND)> onInit;   // after WM_INITDIALOG (posted, so inside the modal loop)
    // Returning true means handled; false lets ScriptProc apply its own ending for OK and Cancel.
    std::function<bool(HWND, int)> onCommand;
    // Gets ticks of timers other than kStepTimer.
    std::function<void(HWND)> onTimer;
    // Steps run one after another, each once the input of the one before is through
    // (keys go to the window that has the focus when they are typed).
    std::vector<std::function<void(HWND)>> steps;
    size_t nextStep = 0;
    std::vector<UINT> messages;
    // Taken when the posted start message arrives, thus after the dialog manager has placed the
    // initial focus.
    HWND focusAtInit = nullptr;
};
Script* g_script = nullptr;
constexpr UINT kStart = WM_APP + 7;
constexpr UINT_PTR kStepTimer = 99;

// TRUE marks a message as handled, FALSE leaves it to the dialog manager. Messages are recorded
// before the switch, so those that precede WM_INITDIALOG are kept too.
INT_PTR CALLBACK ScriptProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
    if (!g_script) return FALSE;
    g_script->messages.push_back(msg);
    switch (msg) {
    case WM_INITDIALOG:
        // Posted, so it is handled only after WM_INITDIALOG has returned. The TRUE below accepts
        // the manager's choice of focus.
        PostMessageW(dlg, kStart, 0, 0);
        return TRUE;
    case kStart:
        g_script->focusAtInit = GetFocus();
        if (g_script->onInit) g_script->onInit(dlg);
        // WM_TIMER is delivered only when nothing else waits in the queue, which lets the keys of
        // one step be processed before the next step runs.
        if (!g_script->steps.empty()) SetTimer(dlg, kStepTimer, 1, nullptr);
        return TRUE;
    case WM_TIMER:
        if (wParam == kStepTimer) {
            // The index moves on before the step's body runs, so a tick that arrives inside a step
            // cannot start the same step again.
            if (g_script->nextStep < g_script->steps.size()) g_script->steps[g_script->nextStep++](dlg);
            if (g_script->nextStep >= g_script->steps.size()) KillTimer(dlg, kStepTimer);
            return TRUE;
        }
        if (g_script->onTimer) g_script->onTimer(dlg);
        return TRUE;
    case WM_COMMAND:
        // The script is asked first. Only the id is passed on, so notifications from controls,
        // such as an edit's changes, arrive here as well and a handler must filter by id.
        if (g_script->onCommand && g_script->onCommand(dlg, LOWORD(wParam))) return TRUE;
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(dlg, LOWORD(wParam));
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

class Dialogs : public HeadlessFixture {
protected:
    void SetUp() override {
        HeadlessFixture::SetUp();
        owner = std::make_unique<Host>(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
        g_script = &script;
    }
    void TearDown() override {
        // Cleared before the owner goes, so messages sent during its destruction no longer reach
        // the script.
        g_script = nullptr;
        owner.reset();
        HeadlessFixture::TearDown();
    }
    // Shift goes down before the key and up after it, so that it is held for the whole press.
    static void Key(UINT vk, bool shift = false) {
        if (shift) vek::user::SendKey(VK_SHIFT, true);
        vek::user::SendKey(vk, true);
        vek::user::SendKey(vk, false);
        if (shift) vek::user::SendKey(VK_SHIFT, false);
    }
    static void AltKey(UINT vk) {
        vek::user::SendKey(VK_MENU, true);
        // Adding 32 turns a capital letter into its small one: 'N' is 78 and 110 is 'n'. Only A to
        // Z may be passed.
        vek::user::SendKeyText(vk, true, std::wstring(1, static_cast<wchar_t>(vk + 32)));
        vek::user::SendKey(vk, false);
        vek::user::SendKey(VK_MENU, false);
    }
    // The capital serves as the virtual key and the character itself travels as text with the
    // key-down; the release carries none. Shift is not sent.
    static void Type(const std::wstring& text) {
        for (wchar_t c : text) {
            vek::user::SendKeyText(static_cast<UINT>(towupper(c)), true, std::wstring(1, c));
            vek::user::SendKeyText(static_cast<UINT>(towupper(c)), false, L"");
        }
    }
    // Blocks until the dialog ends and returns the value given to EndDialog.
    INT_PTR Run(const DialogTemplate& t) { return DialogBoxIndirectParamW(nullptr, &t, owner->hwnd, ScriptProc, 0); }

    Script script;
    std::unique_ptr<Host> owner;
};

TEST_F(Dialogs, ModalDialogTakesKeysAndEndsWithTheDefaultButton) {
    DialogTemplate t = SampleTemplate();
    std::wstring name;
    // 99 is not a button state, so it would show that the command handler never ran.
    UINT loud = 99;
    bool ownerDisabledDuring = false;
    script.onInit = [&](HWND dlg) {
        ownerDisabledDuring = !IsWindowEnabled(owner->hwnd);
        SetDlgItemTextW(dlg, kEdit, L"old");
        // Selects everything, so that the first step replaces "old" instead of adding to it.
        SendDlgItemMessageW(dlg, kEdit, EM_SETSEL, 0, -1);
    };
    script.steps = {
        [](HWND) { Type(L"new"); },  // replaces the selection
        [](HWND) { Key(VK_TAB); },   // to the check box
        [](HWND) { Key(VK_SPACE); }, // checks it
        [](HWND) { AltKey('N'); },   // the label's mnemonic: the edit after it, all selected
        [](HWND dlg) {
            // The mnemonic left "new" selected. Collapsing the selection to position 3 makes "er"
            // append, giving "newer".
            SendDlgItemMessageW(dlg, kEdit, EM_SETSEL, 3, 3);
            Type(L"er");
        },
        [](HWND) { Key(VK_RETURN); }, // the default button
    };
    // Reads the controls here because they are gone once Run returns. Ending with 42 instead of
    // IDOK shows that the result is the one passed to EndDialog.
    script.onCommand = [&](HWND dlg, int id) {
        if (id != IDOK) return false;
        wchar_t buf[64];
        GetDlgItemTextW(dlg, kEdit, buf, 64);
        name = buf;
        loud = IsDlgButtonChecked(dlg, kCheck);
        EndDialog(dlg, 42);
        return true;
    };
    EXPECT_EQ(Run(t), 42);
    EXPECT_TRUE(ownerDisabledDuring);
    EXPECT_TRUE(IsWindowEnabled(owner->hwnd)) << "the owner is enabled again";
    EXPECT_EQ(name, L"newer");
    EXPECT_EQ(loud, static_cast<UINT>(BST_CHECKED));
    ASSERT_FALSE(script.messages.empty());
    EXPECT_EQ(script.messages.front(), static_cast<UINT>(WM_SETFONT)) << "the font comes before WM_INITDIALOG";
}

TEST_F(Dialogs, InitialFocusIsTheFirstTabStopUnlessTheProcedureSetsIt) {
    DialogTemplate t = SampleTemplate();
    HWND edit = nullptr;
    // The handle is fetched while the dialog exists. The label comes first in the template but is
    // no tab stop, so the edit is expected.
    script.onInit = [&](HWND dlg) {
        edit = GetDlgItem(dlg, kEdit);
        EndDialog(dlg, 1);
    };
    EXPECT_EQ(Run(t), 1);
    EXPECT_EQ(script.focusAtInit, edit);
}

// No onCommand is set, so both ways have to arrive as an IDCANCEL command, which ScriptProc turns
// into the result.
TEST_F(Dialogs, EscapeAndCloseCancel) {
    DialogTemplate t = SampleTemplate();
    script.onInit = [](HWND) { Key(VK_ESCAPE); };
    EXPECT_EQ(Run(t), IDCANCEL);
    // Assigns into the same object, so g_script stays valid while callbacks and records start
    // afresh.
    script = Script{};
    script.onInit = [](HWND dlg) { PostMessageW(dlg, WM_CLOSE, 0, 0); };
    EXPECT_EQ(Run(t), IDCANCEL);
}

// Separate from ScriptProc, which would run the question's onInit again for the nested box. The
// posted command ends the box from within its modal loop.
INT_PTR CALLBACK EndsAtOnceProc(HWND dlg, UINT msg, WPARAM, LPARAM) {
    if (msg == WM_INITDIALOG) {
        PostMessageW(dlg, WM_COMMAND, IDOK, 0);
        return TRUE;
    }
    if (msg == WM_COMMAND) {
        EndDialog(dlg, IDOK);
        return TRUE;
    }
    return FALSE;
}

// A question without an owner is up (as at start-up) when a box owned by the
// main window comes over it and is answered: the question, still waiting,
// gets the keyboard back, not the main window that would cover it.
TEST_F(Dialogs, ABoxEndingOverAWaitingQuestionHandsTheKeysBackToTheQuestion) {
    DialogTemplate question = SampleTemplate();
    DialogTemplate box = SampleTemplate();
    box.caption = L"Box";
    HWND questionWindow = nullptr, activeAfter = nullptr;
    INT_PTR boxResult = 0;
    script.onInit = [&](HWND dlg) {
        questionWindow = dlg;
        SetTimer(dlg, 5, 10000, nullptr); // ends a question the keys never reach
        // Runs a second modal loop inside the question's own. The active window is read right
        // after it returns, before other messages can change it.
        boxResult = DialogBoxIndirectParamW(nullptr, &box, owner->hwnd, EndsAtOnceProc, 0);
        activeAfter = GetActiveWindow();
        // Goes to whichever window has the keyboard. IDCANCEL as the question's result shows the
        // key reached it; 77 would mean the timer had to end it.
        Key(VK_ESCAPE);
    };
    script.onTimer = [](HWND dlg) { EndDialog(dlg, 77); };
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, &question, nullptr, ScriptProc, 0), IDCANCEL);
    EXPECT_EQ(boxResult, IDOK);
    EXPECT_EQ(activeAfter, questionWindow);
    EXPECT_TRUE(IsWindowEnabled(owner->hwnd));
}

TEST_F(Dialogs, EnterInAMultiLineEditIsTheEditsOwn) {
    DialogTemplate t = SampleTemplate();
    // Item 1 is the edit. ES_WANTRETURN makes Enter insert a line break there rather than press
    // the default button.
    t.items[1].style |= ES_MULTILINE | ES_WANTRETURN;
    std::wstring text;
    script.onInit = [](HWND dlg) {
        SetFocus(GetDlgItem(dlg, kEdit));
        Type(L"a");
        Key(VK_RETURN);
        Type(L"b");
        SetTimer(dlg, 1, 10, nullptr); // timers come once the keys are through
    };
    script.onTimer = [&](HWND dlg) {
        KillTimer(dlg, 1);
        text = TextOf(GetDlgItem(dlg, kEdit));
        EndDialog(dlg, 5);
    };
    // Reached with IDOK only if Enter leaves the edit. It still ends the dialog, so the test fails
    // instead of hanging.
    script.onCommand = [](HWND dlg, int id) {
        if (id != IDOK) return false;
        ADD_FAILURE() << "Enter reached the default button";
        EndDialog(dlg, IDOK);
        return true;
    };
    EXPECT_EQ(Run(t), 5);
    // A line break is held as carriage return and line feed, hence four characters.
    EXPECT_EQ(text, L"a\r\nb");
}

// Keeps one dialog open for the whole test, with no modal loop behind it, so messages move only
// when PumpModeless runs.
class ModelessDialogs : public Dialogs {
protected:
    void SetUp() override {
        Dialogs::SetUp();
        tmpl = SampleTemplate();
        // A modeless dialog is shown only if its template asks for it, unlike a modal one.
        tmpl.style |= WS_VISIBLE;
        dlg = CreateDialogIndirectParamW(nullptr, &tmpl, owner->hwnd, ScriptProc, 0);
        ASSERT_NE(dlg, nullptr);
        // Lets the posted start message through before the test body begins.
        PumpModeless();
    }
    void TearDown() override {
        // Destroyed while g_script and the owner are still there; the base TearDown drops both.
        if (IsWindow(dlg)) DestroyWindow(dlg);
        Dialogs::TearDown();
    }
    // The application's loop for a modeless dialog.
    void PumpModeless() {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            // Tab, arrows and the default button work through this call. A message it has handled
            // must not be dispatched as well, or it would be processed twice.
            if (IsDialogMessageW(dlg, &m)) continue;
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
    // Returns with the queue empty, so a test can check the focus at once.
    void Press(UINT vk, bool shift = false) {
        Key(vk, shift);
        PumpModeless();
    }
    HWND Item(int id) const { return GetDlgItem(dlg, id); }
    DialogTemplate tmpl;
    HWND dlg = nullptr;
};

TEST_F(ModelessDialogs, TabVisitsTabStopsInTemplateOrderBothWays) {
    SetFocus(Item(kEdit));
    // The second and third radio buttons are missing because only the first has WS_TABSTOP. The
    // last entry is the wrap from Cancel back to the edit.
    const int forward[] = {kCheck, kRadio1, kNumber, IDOK, IDCANCEL, kEdit};
    for (int id : forward) {
        Press(VK_TAB);
        EXPECT_EQ(GetFocus(), Item(id)) << "forward to " << id;
    }
    Press(VK_TAB, true);
    EXPECT_EQ(GetFocus(), Item(IDCANCEL));
    // These calls only look up the neighbour and leave the focus alone; TRUE asks for the previous
    // control.
    EXPECT_EQ(GetNextDlgTabItem(dlg, Item(kEdit), TRUE), Item(IDCANCEL));
    EXPECT_EQ(GetNextDlgTabItem(dlg, Item(kRadio1), FALSE), Item(kNumber));
}

TEST_F(ModelessDialogs, ArrowsMoveWithinARadioGroupAndTabEntersAtTheCheckedOne) {
    // Clears the buttons from the first id to the second and checks the third argument. From Two,
    // Down goes to Three and then wraps to One; the number field's WS_GROUP keeps the arrows from
    // leaving the group.
    CheckRadioButton(dlg, kRadio1, kRadio3, kRadio2);
    EXPECT_EQ(IsDlgButtonChecked(dlg, kRadio1), static_cast<UINT>(BST_UNCHECKED));
    EXPECT_EQ(IsDlgButtonChecked(dlg, kRadio2), static_cast<UINT>(BST_CHECKED));
    SetFocus(Item(kCheck));
    Press(VK_TAB);
    EXPECT_EQ(GetFocus(), Item(kRadio2)) << "the checked button of the group takes the focus";
    Press(VK_DOWN);
    EXPECT_EQ(GetFocus(), Item(kRadio3));
    EXPECT_EQ(IsDlgButtonChecked(dlg, kRadio3), static_cast<UINT>(BST_CHECKED)) << "an auto radio button follows the focus";
    EXPECT_EQ(IsDlgButtonChecked(dlg, kRadio2), static_cast<UINT>(BST_UNCHECKED));
    Press(VK_DOWN);
    EXPECT_EQ(GetFocus(), Item(kRadio1)) << "the group wraps";
    EXPECT_EQ(GetNextDlgGroupItem(dlg, Item(kRadio1), TRUE), Item(kRadio3));
}

TEST_F(ModelessDialogs, DefaultButtonFollowsTheFocusedPushButton) {
    // The low word is the default id and the high word says that there is one.
    EXPECT_EQ(LOWORD(SendMessageW(dlg, DM_GETDEFID, 0, 0)), IDOK);
    EXPECT_EQ(HIWORD(SendMessageW(dlg, DM_GETDEFID, 0, 0)), DC_HASDEFID);
    SetFocus(Item(kCheck));
    Press(VK_TAB, true);
    Press(VK_TAB, true); // Cancel, from the edit backwards
    SetFocus(Item(kEdit));
    PumpModeless();
    // With TRUE as lParam, wParam is the control to focus. This message also updates the default
    // button's style, which a plain SetFocus need not do.
    SendMessageW(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(IDCANCEL)), TRUE);
    PumpModeless();
    EXPECT_EQ(GetFocus(), Item(IDCANCEL));
    EXPECT_TRUE(GetWindowLongW(Item(IDCANCEL), GWL_STYLE) & BS_DEFPUSHBUTTON);
    EXPECT_FALSE(GetWindowLongW(Item(IDOK), GWL_STYLE) & BS_DEFPUSHBUTTON);
    // An edit is no push button, so the default look returns to OK.
    SendMessageW(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(kEdit)), TRUE);
    PumpModeless();
    EXPECT_TRUE(GetWindowLongW(Item(IDOK), GWL_STYLE) & BS_DEFPUSHBUTTON) << "the default id's button again";
}

TEST_F(ModelessDialogs, ItemIntegersParseAndReportFailures) {
    struct Case {
        const wchar_t* text;
        BOOL isSigned;
        UINT value;
        BOOL ok;
    };
    // Leading blanks are accepted. A minus sign in unsigned mode, trailing letters, empty text and
    // a number beyond 32 bits all fail.
    const Case cases[] = {
        {L"42", FALSE, 42, TRUE},     {L"  17", FALSE, 17, TRUE},  {L"-5", TRUE, static_cast<UINT>(-5), TRUE},
        {L"-5", FALSE, 0, FALSE},     {L"12abc", FALSE, 0, FALSE}, {L"", FALSE, 0, FALSE},
        {L"99999999999", FALSE, 0, FALSE},
    };
    for (const Case& c : cases) {
        SetDlgItemTextW(dlg, kNumber, c.text);
        // 7 is neither TRUE nor FALSE, so the comparison also proves that the flag was written.
        BOOL ok = 7;
        UINT v = GetDlgItemInt(dlg, kNumber, &ok, c.isSigned);
        EXPECT_EQ(ok, c.ok) << "text " << testing::PrintToString(std::wstring(c.text));
        if (c.ok) {
            EXPECT_EQ(v, c.value);
        }
    }
    SetDlgItemInt(dlg, kNumber, static_cast<UINT>(-12), TRUE);
    EXPECT_EQ(TextOf(Item(kNumber)), L"-12");
    // Same bits, read as unsigned: 4294967296 - 12 = 4294967284.
    SetDlgItemInt(dlg, kNumber, static_cast<UINT>(-12), FALSE);
    EXPECT_EQ(TextOf(Item(kNumber)), L"4294967284");
}

TEST_F(ModelessDialogs, LayoutIsInDialogUnitsOfTheDialogFont) {
    // The edit's place in the template: left 40, top 5, width 80, height 14.
    RECT r{40, 5, 40 + 80, 5 + 14};
    ASSERT_TRUE(MapDialogRect(dlg, &r));
    RECT w;
    GetWindowRect(Item(kEdit), &w);
    POINT tl{w.left, w.top};
    // The window rectangle is in screen coordinates while the mapped one is relative to the
    // dialog's client area. Only the corner needs converting, as the size is the same in both.
    ScreenToClient(dlg, &tl);
    EXPECT_EQ(tl.x, r.left);
    EXPECT_EQ(tl.y, r.top);
    EXPECT_EQ(w.right - w.left, r.right - r.left);
    EXPECT_EQ(w.bottom - w.top, r.bottom - r.top);
    // a bigger font makes bigger units
    DialogTemplate big = tmpl;
    big.pointSize = 16;
    HWND d2 = CreateDialogIndirectParamW(nullptr, &big, owner->hwnd, ScriptProc, 0);
    ASSERT_NE(d2, nullptr);
    RECT r2{40, 5, 120, 19};
    MapDialogRect(d2, &r2);
    EXPECT_GT(r2.right - r2.left, r.right - r.left);
    EXPECT_GT(r2.bottom - r2.top, r.bottom - r.top);
    RECT client;
    GetClientRect(d2, &client);
    // The template's cx and cy measure the client area, so caption and borders come on top of
    // them.
    RECT whole{0, 0, big.cx, big.cy};
    MapDialogRect(d2, &whole);
    EXPECT_EQ(client.right, whole.right);
    EXPECT_EQ(client.bottom, whole.bottom);
    DestroyWindow(d2);
}

TEST_F(Dialogs, ResourceDialogsAndMissingOnes) {
    vek::ui::RegisterDialogResource(MAKEINTRESOURCEW(300), SampleTemplate());
    script.onInit = [](HWND dlg) { EndDialog(dlg, 7); };
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(300), owner->hwnd, ScriptProc, 0), 7);
    // Cleared first, so the error checked below must come from the failed lookup; -1 is the result
    // for a dialog that could not be created.
    SetLastError(0);
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(301), owner->hwnd, ScriptProc, 0), -1);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    // The Dialogs fixture does not clear the registry, so this test removes its own template.
    vek::ui::ClearResources();
}

TEST_F(Dialogs, MessageBoxesAnswerTheScriptAndFailWithoutOne) {
    // One queued answer serves one box: the first call returns IDNO, and the second finds the
    // queue empty.
    vek::ui::testing::QueueMessageBoxAnswer(IDNO);
    EXPECT_EQ(MessageBoxW(owner->hwnd, L"Delete it?", L"Player", MB_YESNO | MB_ICONQUESTION), IDNO);
    auto shown = vek::ui::testing::MessageBoxesShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, L"Delete it?");
    EXPECT_EQ(shown[0].caption, L"Player");
    EXPECT_EQ(shown[0].type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
    EXPECT_EQ(shown[0].owner, owner->hwnd);
    // scripted-only and nothing queued: no box, 0
    EXPECT_EQ(MessageBoxW(owner->hwnd, L"again", L"Player", MB_OK), 0);
}

} // namespace
