// The Keyboard page and its shortcut editor against a control-id file made
// by the test and the shortcut file in a scratch home.

#include "tests/platform/shell/ShellTestSupport.h"
#include "tests/prefs/PrefsTestSupport.h"

#include "app/CustomKeySet.h"
#include "app/GlobalSetting.h"
#include "app/ProgramIdentity.h"
#include "common/MessageDlg.h"
#include "lang/ResourceIds.h"
#include "host/BaseWndControl.h"

#include <optional>

namespace page_keyboard_test {

using namespace prefs_test;

// Works the Keyboard page and the shortcut editor opened from it. The editor keeps the click that
// opened it waiting until it closes, so ClickWithEditor() leaves the test's steps in g_editorBody
// and EditorTick() runs them from a timer once the editor is up. KeyMainWnd stands in as the main
// window and gives out the fixture's key set, where the tests then look for the bindings the
// editor made.
class KeyMainWnd : public FakeMainWnd {
public:
    CCustomKeySet* GetCustomKeySet() override { return keys; }
    // Borrowed: the fixture owns the set and puts its address here in SetUp().
    CCustomKeySet* keys = nullptr;
};

// The steps waiting for the next editor; empty when there are none or they have been taken.
std::function<void(HWND)> g_editorBody;
// Zero when no timer runs, which ClickWithEditor() uses to see whether the editor was ever
// reached.
UINT_PTR g_editorTimer = 0;

// Comes round until the active window is a visible dialog with the hot key field, so ticks that
// arrive too early do nothing. The timer is stopped and the body taken out of the global before it
// runs: the body may open a message box that handles messages itself, and a further tick must not
// start the same steps twice.
void CALLBACK EditorTick(HWND, UINT, UINT_PTR, DWORD) {
    HWND dialog = GetActiveWindow();
    if (!dialog || !GetDlgItem(dialog, IDC_HOTKEY_COMMAND) || !IsWindowVisible(dialog) || !g_editorBody) return;
    KillTimer(nullptr, g_editorTimer);
    g_editorTimer = 0;
    auto body = std::move(g_editorBody);
    // A moved-from std::function is in an unspecified state, so it is emptied explicitly.
    g_editorBody = nullptr;
    body(dialog);
}

// Clicks `button` on the page; `body` runs inside the editor it opens.
void ClickWithEditor(HWND page, int button, std::function<void(HWND)> body) {
    g_editorBody = std::move(body);
    // The timer has to run before the click, which does not return until the editor has closed.
    g_editorTimer = SetTimer(nullptr, 0, 5, EditorTick);
    Click(page, button);
    // Still set if no editor appeared. Without this the timer would go on and could run the old
    // steps in a later dialog.
    if (g_editorTimer) KillTimer(nullptr, g_editorTimer);
    g_editorTimer = 0;
    g_editorBody = nullptr;
}

// The control takes the key in the low byte and the modifiers in the high byte: 'P' (0x50) with
// HOTKEYF_CONTROL (2) is sent as 0x0250.
void SetHotKey(HWND editor, WORD vk, WORD modifiers) {
    SendDlgItemMessageW(editor, IDC_HOTKEY_COMMAND, HKM_SETHOTKEY, MAKEWORD(vk, modifiers), 0);
}

// Returns the same packing SetHotKey() sends, so it can be compared with a MAKEWORD of key and
// modifiers.
WORD HotKey(HWND editor) {
    return static_cast<WORD>(SendDlgItemMessageW(editor, IDC_HOTKEY_COMMAND, HKM_GETHOTKEY, 0, 0));
}

int ComboCount(HWND dialog, int id) {
    return static_cast<int>(SendDlgItemMessageW(dialog, id, CB_GETCOUNT, 0, 0));
}

void SelectRow(HWND page, int row) {
    LVITEMW item{};
    // The mask names the bits to change and state gives their new values; both are needed for the
    // row to become selected.
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(GetDlgItem(page, IDC_LIST_KEYMAP), LVM_SETITEMSTATE, static_cast<WPARAM>(row),
                 reinterpret_cast<LPARAM>(&item));
}

// Column 0 holds the key, column 1 the description and column 2 the command's name. Texts of 256
// characters or more are cut.
std::wstring ListText(HWND page, int row, int column) {
    wchar_t buffer[256] = {};
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = buffer;
    item.cchTextMax = 256;
    SendMessageW(GetDlgItem(page, IDC_LIST_KEYMAP), LVM_GETITEMTEXTW, static_cast<WPARAM>(row),
                 reinterpret_cast<LPARAM>(&item));
    return buffer;
}

class KeyboardPage : public PrefsFixture {
protected:
    // The order matters: the scratch home must exist before the control-id file is written into
    // it, and the file before LoadCatalogue() reads it. The main window is put in place last, when
    // it has a loaded set to give out.
    void SetUp() override {
        PrefsFixture::SetUp();
        home.emplace();
        // The control-id file of the language, in the per-user mirror of the program folder.
        shelltest::WriteTextFile(home->dataHome() + "/vek/lang/ControlIDENG2.XML",
                                 "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ControlID>\n<CONTROL_ID>\n"
                                 "<ID_PLAY_PAUSE ID=\"32771\" DESC=\"Play or pause / ID_PLAY_PAUSE\"/>\n"
                                 "<ID_STOP ID=\"32772\" DESC=\"Stop / ID_STOP\"/>\n"
                                 "<ID_HIDDEN ID=\"32773\" DESC=\"\"/>\n"
                                 "</CONTROL_ID>\n</ControlID>\n");
        g_setting.nBuiltLanguage = 1;
        keys.emplace();
        ASSERT_TRUE(keys->LoadCatalogue(GetControlIdFilePath()));
        keyMain.keys = &*keys;
        g_pBaseWnd = &keyMain;
    }
    void TearDown() override {
        // The set goes before the scratch home that its files live in.
        keys.reset();
        home.reset();
        PrefsFixture::TearDown();
    }
    // The Keyboard page is page 6 of category 0. IDOK is sent after the body because it closes the
    // frame and the page with it.
    void WithPage(const std::function<void(HWND)>& body) {
        CSettingDlgMain frame(nullptr);
        frame.m_nRequestCategory = 0;
        frame.m_nRequestPage = 6;
        RunFrame(frame, {[&] {
            HWND page = PageWindow(frame, 0, 6);
            ASSERT_NE(page, nullptr);
            body(page);
            frame.SendMessage(WM_COMMAND, IDOK, 0);
        }});
    }
    std::optional<shelltest::ScratchHome> home;
    std::optional<CCustomKeySet> keys;
    KeyMainWnd keyMain;
};

TEST_F(KeyboardPage, AddModifyAndDelete) {
    WithPage([&](HWND page) {
        EXPECT_FALSE(Enabled(page, IDC_BUTTON_DEL));
        EXPECT_FALSE(Enabled(page, IDC_BUTTON_MODIFY));
        // Modify and Delete without a selection do nothing.
        Click(page, IDC_BUTTON_MODIFY);
        Click(page, IDC_BUTTON_DEL);

        ClickWithEditor(page, IDC_BUTTON_ADD, [](HWND editor) {
            // The file lists three commands, and ID_HIDDEN has an empty DESC.
            EXPECT_EQ(ComboCount(editor, IDC_COMBO_COMMAND), 2) << "a command without a description is not offered";
            EXPECT_EQ(ComboCount(editor, IDC_COMBO_KEY), 5);
            // Nothing chosen yet: the editor asks for both and stays open.
            QueueMessageDlgAnswer(IDOK);
            Click(editor, IDOK);
            ASSERT_EQ(MessageDlgsShown().size(), 1u);
            EXPECT_EQ(MessageDlgsShown()[0].text, L"Appoint command and shortcut keys.");
            ChooseRow(editor, IDC_COMBO_COMMAND, 0);
            // The command's name is read back from the end of the shown text.
            EXPECT_EQ(uitest::TextOf(GetDlgItem(editor, IDC_STATIC_DESC)), L"Play or pause / ID_PLAY_PAUSE");
            SetHotKey(editor, 'P', HOTKEYF_CONTROL);
            Click(editor, IDOK);
        });
        // The binding is in the set as soon as the editor closes; the page itself is still open.
        ASSERT_EQ(keys->Bindings().size(), 1u);
        EXPECT_EQ(keys->Bindings()[0].sCommandName, L"ID_PLAY_PAUSE");
        EXPECT_EQ(ListText(page, 0, 0), L"Ctrl + P");
        EXPECT_EQ(ListText(page, 0, 1), L"Play or pause / ID_PLAY_PAUSE");

        // The same key again is refused in the editor.
        ClearMessageDlgScript();
        ClickWithEditor(page, IDC_BUTTON_ADD, [](HWND editor) {
            ChooseRow(editor, IDC_COMBO_COMMAND, 1);
            // The key differs from the first binding by HOTKEYF_EXT alone and still counts as the
            // same.
            SetHotKey(editor, 'P', HOTKEYF_CONTROL | HOTKEYF_EXT);
            QueueMessageDlgAnswer(IDOK);
            Click(editor, IDOK);
            ASSERT_EQ(MessageDlgsShown().size(), 1u) << "keys differing only in the extended flag clash";
            EXPECT_EQ(MessageDlgsShown()[0].text, L"This shortcut key is already defined.");
            // The refusal leaves the editor open, so it has to be cancelled for ClickWithEditor()
            // to return.
            Click(editor, IDCANCEL);
        });
        EXPECT_EQ(keys->Bindings().size(), 1u);

        SelectRow(page, 0);
        EXPECT_TRUE(Enabled(page, IDC_BUTTON_MODIFY));
        // Clears the dialogs recorded so far, so the count inside the editor starts from zero.
        ClearMessageDlgScript();
        ClickWithEditor(page, IDC_BUTTON_MODIFY, [](HWND editor) {
            EXPECT_FALSE(Enabled(editor, IDC_COMBO_COMMAND)) << "the command stays in edit mode";
            EXPECT_EQ(HotKey(editor), MAKEWORD('P', HOTKEYF_CONTROL));
            // The unchanged key finds its own binding.
            QueueMessageDlgAnswer(IDOK);
            Click(editor, IDOK);
            EXPECT_EQ(MessageDlgsShown().size(), 1u);
            // A special key replaces the key and drops the modifiers.
            ChooseRow(editor, IDC_COMBO_KEY, 0);
            // Row 0 puts in key code 13 with a zero modifier byte, so the Ctrl of the old key is
            // gone.
            EXPECT_EQ(HotKey(editor), MAKEWORD(13, 0));
            Click(editor, IDOK);
        });
        // Still one binding: Modify replaces the old one instead of adding a second.
        ASSERT_EQ(keys->Bindings().size(), 1u);
        EXPECT_EQ(keys->Bindings()[0].wVirtualKey, 13);
        EXPECT_EQ(keys->Bindings()[0].wModifiers, 0);
        EXPECT_EQ(keys->Bindings()[0].sCommandName, L"ID_PLAY_PAUSE");
        EXPECT_EQ(ListText(page, 0, 2), L"ID_PLAY_PAUSE");

        SelectRow(page, 0);
        Click(page, IDC_BUTTON_DEL);
        EXPECT_TRUE(keys->Bindings().empty());
        EXPECT_EQ(SendMessageW(GetDlgItem(page, IDC_LIST_KEYMAP), LVM_GETITEMCOUNT, 0, 0), 0);
        EXPECT_FALSE(Enabled(page, IDC_BUTTON_DEL));
    });
    // The set keeps its changes and writes its file.
    EXPECT_TRUE(keys->IsModified());
    EXPECT_TRUE(keys->Save());
}

TEST_F(KeyboardPage, AControlIdFileWithoutCommandsClosesTheEditor) {
    // SetUp() has already loaded the full catalogue into the set. The notice below therefore shows
    // that the editor reads the file again when it opens.
    shelltest::WriteTextFile(home->dataHome() + "/vek/lang/ControlIDENG2.XML",
                             "<?xml version=\"1.0\"?>\n<ControlID>\n</ControlID>\n");
    WithPage([&](HWND page) {
        // Queued before the click, because the notice comes up while the click is still being
        // handled.
        QueueMessageDlgAnswer(IDOK);
        // A plain click is enough: the editor closes by itself, so no steps have to run inside it.
        Click(page, IDC_BUTTON_ADD);
        ASSERT_EQ(MessageDlgsShown().size(), 1u);
        EXPECT_EQ(MessageDlgsShown()[0].text, L"Cannot open ControlID file.");
    });
    EXPECT_TRUE(keys->Bindings().empty());
}

} // namespace page_keyboard_test
