// The Keyboard page and its shortcut editor. Both work on the main window's
// own shortcut set directly: every change is in the set at once, and storing
// the set in its file is the set's business.

#include "prefs/SettingPages.h"

#include "prefs/PrefsLayout.h"

#include "app/CustomKeySet.h"
#include "app/ProgramIdentity.h"
#include "app/RegisteredMessages.h"
#include "common/MessageDlg.h"
#include "common/PathFunctions.h"
#include "common/ShellHelpers.h"
#include "common/UILanguage.h"
#include "common/YXmp.h"
#include "lang/ResourceIds.h"
#include "host/BaseWndControl.h"

namespace page_keyboard {

// The keys a hot-key control cannot take, in list order.
constexpr WORD kSpecialKeys[5] = {13, 32, 27, 9, 8};
// OnInitDialog starts the timer under this number, OnTimer tests for it and OnOK stops it.
constexpr UINT_PTR kFocusTimer = 1;

void ShowMessage(HWND owner, const wchar_t* key) {
    MessageDlg(owner, prefs_page::Text(key), GetProductDisplayName(), MB_OK, 0);
}

// Returns the text a combo box shows, or an empty string when it shows none. For a drop-down list
// that is the text of the selected row.
std::wstring ComboText(HWND dialog, int id) {
    HWND combo = ::GetDlgItem(dialog, id);
    const int length = ::GetWindowTextLengthW(combo);
    if (length <= 0) return {};
    // The extra character holds the terminating null that the call writes. A text of 5 characters
    // gets a buffer of 6 and is cut back to 5 afterwards, so that comparisons with other strings
    // work.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    ::GetWindowTextW(combo, text.data(), length + 1);
    text.resize(static_cast<size_t>(length));
    return text;
}

} // namespace page_keyboard

// ---------------------------------------------------------------- the editor

BEGIN_MESSAGE_MAP(CDlgCustomAdd, CDialog)
ON_CBN_SELCHANGE(IDC_COMBO_COMMAND, OnCommandChosen)
ON_CBN_SELCHANGE(IDC_COMBO_KEY, OnSpecialKeyChosen)
ON_WM_TIMER()
END_MESSAGE_MAP()

void CDlgCustomAdd::RegisterTemplate() {
    prefs_layout::Builder b(IDD_SET_CUSTOMIZE_ADD, 260, 150, true);
    b.Group(IDC_STATIC_53, 7, 7, 246, 114);
    b.Label(IDC_STATIC_54, 14, 22, 70);
    b.DropList(IDC_COMBO_COMMAND, 90, 20, 156, 160);
    b.Label(IDC_STATIC_55, 14, 42, 70);
    b.Add(HOTKEY_CLASSW, IDC_HOTKEY_COMMAND, WS_BORDER | WS_TABSTOP, 90, 40, 90, 13);
    b.DropList(IDC_COMBO_KEY, 186, 40, 60, 90);
    b.Label(IDC_STATIC_56, 14, 62, 70);
    b.Label(IDC_STATIC_DESC, 90, 62, 156, 52);
    b.Push(IDOK, 140, 128, 54);
    b.Push(IDCANCEL, 199, 128, 54);
    b.Register();
}

CDlgCustomAdd::CDlgCustomAdd(CWnd* parent) : CDialog(static_cast<UINT>(IDD_SET_CUSTOMIZE_ADD), parent) {}

CDlgCustomAdd::~CDlgCustomAdd() = default;

BOOL CDlgCustomAdd::OnInitDialog() {
    CDialog::OnInitDialog();
    CUILanguage::GetInstance().TranslateDialog(m_hWnd, IDD_SET_CUSTOMIZE_ADD);

    // m_commands points into this document's tree, so the document is kept in a member for as long
    // as the dialog uses it.
    m_document = std::make_unique<Yul::YXmp>();
    if (m_document->LoadFile(GetControlIdFilePath()) && m_document->root)
        m_commands = m_document->root->FindChild(L"CONTROL_ID");
    // One test covers a file that did not load, a document without a root and a missing CONTROL_ID
    // element. Ending with IDCANCEL makes OnAdd and OnModify leave without a change.
    if (!m_commands) {
        page_keyboard::ShowMessage(m_hWnd, L"lang_CantOpenControlID");
        EndDialog(IDCANCEL);
        return TRUE;
    }
    HWND commandBox = ::GetDlgItem(m_hWnd, IDC_COMBO_COMMAND);
    for (const auto& child : m_commands->children) {
        if (!child || child->kind != Yul::XmpElement) continue;
        std::wstring desc;
        // The user chooses a command by its description, so an element without one cannot be
        // offered.
        if (!child->GetAttribute(L"DESC", desc) || desc.empty()) continue;
        ::SendMessageW(commandBox, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(desc.c_str()));
        // The pairs lead from the text shown back to the command name, so OnOK does not depend on
        // the row order of the combo box.
        m_descToCommand.emplace_back(desc, child->name);
    }

    HWND hotKey = ::GetDlgItem(m_hWnd, IDC_HOTKEY_COMMAND);
    ::SendMessageW(hotKey, HKM_SETHOTKEY, 0, 0);
    HWND keyBox = ::GetDlgItem(m_hWnd, IDC_COMBO_KEY);
    // The rows have to stay in the order of kSpecialKeys, because OnSpecialKeyChosen uses the row
    // number as an index into it.
    for (WORD key : page_keyboard::kSpecialKeys) {
        const std::wstring text = GetKeyComboText(key, 0);
        ::SendMessageW(keyBox, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }

    // A new shortcut starts with an empty key field, and the timer keeps the two key controls in
    // step every 100 ms. Returning TRUE leaves the first focus to the dialog manager.
    if (!m_bEditMode) {
        SetTimer(page_keyboard::kFocusTimer, 100, nullptr);
        return TRUE;
    }
    ::SendMessageW(hotKey, HKM_SETHOTKEY, MAKEWORD(m_wVirtualKey & 0xFF, m_wModifiers & 0xFF), 0);
    ::EnableWindow(commandBox, FALSE);
    // In edit mode the command box is disabled and only shows which command the key belongs to;
    // the key alone can change.
    if (Yul::YXmpData* command = m_commands->FindChild(m_sCommandName)) {
        const std::wstring desc = command->GetAttributeOr(L"DESC", L"");
        // When no row has this description the search gives -1, which clears the selection, and
        // OnOK then refuses to close the editor.
        const LRESULT row = ::SendMessageW(commandBox, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                           reinterpret_cast<LPARAM>(desc.c_str()));
        ::SendMessageW(commandBox, CB_SETCURSEL, static_cast<WPARAM>(row), 0);
        m_sDescription = desc;
    }
    ::SetDlgItemTextW(m_hWnd, IDC_STATIC_DESC, m_sDescription.c_str());
    ::SetFocus(hotKey);
    // FALSE tells the dialog manager to leave the focus on the hot-key control, where it was just
    // put.
    return FALSE;
}

void CDlgCustomAdd::OnTimer(UINT_PTR id) {
    if (id != page_keyboard::kFocusTimer) return;
    // Only one of the two ways of choosing a key shows a choice.
    if (::GetFocus() == ::GetDlgItem(m_hWnd, IDC_HOTKEY_COMMAND))
        ::SendDlgItemMessageW(m_hWnd, IDC_COMBO_KEY, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
}

void CDlgCustomAdd::OnSpecialKeyChosen() {
    const auto row = static_cast<int>(::SendDlgItemMessageW(m_hWnd, IDC_COMBO_KEY, CB_GETCURSEL, 0, 0));
    // The limit 5 is the length of kSpecialKeys and has to change with it. The lower test catches
    // the -1 of an empty selection. A valid row is copied into the hot-key control, so OnOK has
    // one place to read: row 1, for example, puts 32 there.
    if (row < 0 || row >= 5) return;
    ::SendDlgItemMessageW(m_hWnd, IDC_HOTKEY_COMMAND, HKM_SETHOTKEY, page_keyboard::kSpecialKeys[row], 0);
}

void CDlgCustomAdd::OnCommandChosen() {
    const std::wstring text = page_keyboard::ComboText(m_hWnd, IDC_COMBO_COMMAND);
    const size_t slash = text.rfind(L'/');
    const size_t start = slash == std::wstring::npos ? 1 : slash + 2;
    const std::wstring name = start < text.size() ? text.substr(start) : std::wstring();
    std::wstring desc;
    if (Yul::YXmpData* command = m_commands ? m_commands->FindChild(name) : nullptr)
        command->GetAttribute(L"DESC", desc);
    m_sDescription = desc.empty() ? prefs_page::Text(L"lang_NoDesc") : desc;
    ::SetDlgItemTextW(m_hWnd, IDC_STATIC_DESC, m_sDescription.c_str());
}

void CDlgCustomAdd::OnOK() {
    // The hot-key control packs its value into one word, with the key in the low byte and the
    // modifier flags in the high byte. Ctrl+S comes back as 0x0253, which splits into key 0x53 and
    // modifiers 2.
    const auto hot = static_cast<DWORD>(::SendDlgItemMessageW(m_hWnd, IDC_HOTKEY_COMMAND, HKM_GETHOTKEY, 0, 0));
    const WORD vk = LOBYTE(LOWORD(hot));
    const WORD modifiers = HIBYTE(LOWORD(hot));
    const auto row = static_cast<int>(::SendDlgItemMessageW(m_hWnd, IDC_COMBO_COMMAND, CB_GETCURSEL, 0, 0));
    // Both a command and a key are required. Returning without the base call keeps the editor open
    // for another try.
    if (row < 0 || (vk == 0 && modifiers == 0)) {
        page_keyboard::ShowMessage(m_hWnd, L"lang_InputCmdAndShortcut");
        return;
    }
    const std::wstring desc = page_keyboard::ComboText(m_hWnd, IDC_COMBO_COMMAND);
    std::wstring command;
    // If two commands share a description, the first one in the document's order is taken.
    for (const auto& [d, name] : m_descToCommand)
        if (d == desc) {
            command = name;
            break;
        }
    SCustomKey existing;
    // A key with the same modifiers may serve only one command. The check comes before the members
    // are written, so a refused key leaves the earlier values in place.
    if (m_pKeySet && m_pKeySet->Lookup(vk, modifiers, existing)) {
        page_keyboard::ShowMessage(m_hWnd, L"lang_AlreadyDefinedShortcut");
        return;
    }
    // These members are the editor's result, which the page reads after DoModal has returned IDOK.
    m_sCommandName = command;
    m_wVirtualKey = vk;
    m_wModifiers = modifiers;
    m_sKeyText = GetKeyComboText(vk, modifiers);
    KillTimer(page_keyboard::kFocusTimer);
    CDialog::OnOK();
}

// ------------------------------------------------------------------ the page

IMPLEMENT_DYNCREATE(CPageSetKeyboardCustom, YPropertyPage)

BEGIN_MESSAGE_MAP(CPageSetKeyboardCustom, YPropertyPage)
ON_BN_CLICKED(IDC_BUTTON_ADD, OnAdd)
ON_BN_CLICKED(IDC_BUTTON_MODIFY, OnModify)
ON_BN_CLICKED(IDC_BUTTON_DEL, OnDelete)
ON_BN_CLICKED(IDC_BUTTON_OPEN_APPPATH, OnOpenFolder)
ON_NOTIFY(LVN_ITEMCHANGED, IDC_LIST_KEYMAP, OnItemChanged)
ON_WM_DESTROY()
ON_REGISTERED_MESSAGE(WM_LANGUAGECHANGED, OnLanguageChanged)
END_MESSAGE_MAP()

void CPageSetKeyboardCustom::RegisterTemplate() {
    prefs_layout::Builder b(IDD_PAGE_KEYBOARDCUSTOM, prefs_layout::kPageWidth, prefs_layout::kPageHeight);
    b.Heading(IDC_STATIC_272);
    b.Group(IDC_STATIC_273, 7, 22, 316, 170);
    b.Add(WC_LISTVIEWW, IDC_LIST_KEYMAP,
          LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_BORDER | WS_TABSTOP | WS_VSCROLL, 14, 34, 302, 132)
        .exStyle = WS_EX_CLIENTEDGE;
    // The three buttons on the left stand 54 apart, each 50 wide with a gap of 4. The fourth ends
    // at 316, level with the right edge of the list.
    b.Push(IDC_BUTTON_ADD, 14, 171, 50);
    b.Push(IDC_BUTTON_MODIFY, 68, 171, 50);
    b.Push(IDC_BUTTON_DEL, 122, 171, 50);
    b.Push(IDC_BUTTON_OPEN_APPPATH, 266, 171, 50);
    b.Label(IDC_STATIC_274, 7, 196, 316);
    b.Label(IDC_STATIC_275, 7, 208, 316);
    b.Register();
}

CPageSetKeyboardCustom::CPageSetKeyboardCustom() : YPropertyPage(static_cast<UINT>(IDD_PAGE_KEYBOARDCUSTOM)) {
    // The set belongs to the main window and is only borrowed here. There may be no main window or
    // no set, so the methods that use the pointer test it first.
    if (IBaseWndControl* main = prefs_page::MainWnd()) m_pKeySet = main->GetCustomKeySet();
}

int CPageSetKeyboardCustom::GetDialogId() {
    return IDD_PAGE_KEYBOARDCUSTOM;
}

BOOL CPageSetKeyboardCustom::OnInitDialog() {
    YPropertyPage::OnInitDialog();
    CUILanguage::GetInstance().TranslateDialog(m_hWnd, IDD_PAGE_KEYBOARDCUSTOM);
    m_list.SubclassDlgItem(IDC_LIST_KEYMAP, this);
    FillColumns();
    FillRows();
    // No row has been chosen yet, so both buttons start disabled until OnItemChanged sees a
    // selection.
    prefs_page::Enable(this, IDC_BUTTON_DEL, false);
    prefs_page::Enable(this, IDC_BUTTON_MODIFY, false);
    return TRUE;
}

void CPageSetKeyboardCustom::FillColumns() {
    // The columns are removed first because this method runs again after a language change and
    // would otherwise add a second set.
    while (m_list.DeleteColumn(0)) {
    }
    CRect client;
    m_list.GetClientRect(&client);
    m_list.InsertColumn(0, prefs_page::Text(L"lang_Key").c_str(), LVCFMT_LEFT, 150);
    // The description column takes the rest of the width. With a client width of 400 and a scroll
    // bar of 17 it gets 400 - 17 - 150 = 233, so a vertical scroll bar does not cover it.
    m_list.InsertColumn(1, prefs_page::Text(L"lang_Desc").c_str(), LVCFMT_LEFT,
                        client.Width() - GetSystemMetrics(SM_CXVSCROLL) - 150);
    // The command column has no width but is needed: OnModify and OnDelete read the command name
    // from it to find the binding behind a row.
    m_list.InsertColumn(2, prefs_page::Text(L"lang_Command").c_str(), LVCFMT_LEFT, 0);
    m_list.SetColumnWidth(2, 0);
    m_list.SetExtendedStyle(LVS_EX_FULLROWSELECT);
}

void CPageSetKeyboardCustom::FillRows() {
    // The old rows go before the test, so without a set the list ends up empty.
    m_list.DeleteAllItems();
    if (!m_pKeySet) return;
    int row = 0;
    for (const SCustomKey& binding : m_pKeySet->Bindings()) {
        const int item = m_list.InsertItem(row++, binding.sKeyText.c_str());
        m_list.SetItemText(item, 1, binding.sDescription.c_str());
        m_list.SetItemText(item, 2, binding.sCommandName.c_str());
    }
}

int CPageSetKeyboardCustom::SelectedRow() const {
    // The search starts before the first row and gives -1 when nothing is selected. The list
    // allows a single selection, so the first hit is the only one.
    return m_list.GetNextItem(-1, LVNI_SELECTED);
}

void CPageSetKeyboardCustom::OnItemChanged(NMHDR* /*header*/, LRESULT* result) {
    if (result) *result = 0;
    // Moving the selection raises one notification for the row left and another for the row
    // entered. Asking the list for its present state gives the right answer after the last of
    // them, whatever their order.
    const bool selected = SelectedRow() >= 0;
    prefs_page::Enable(this, IDC_BUTTON_DEL, selected);
    prefs_page::Enable(this, IDC_BUTTON_MODIFY, selected);
}

void CPageSetKeyboardCustom::OnAdd() {
    CDlgCustomAdd editor(this);
    editor.m_pKeySet = m_pKeySet;
    if (editor.DoModal() != IDOK || !m_pKeySet) return;
    SCustomKey existing;
    // The editor has made this check already; it is repeated right before the set is changed, so
    // that a key is not bound twice.
    if (m_pKeySet->Lookup(editor.m_wVirtualKey, editor.m_wModifiers, existing)) return;
    SCustomKey binding;
    binding.wVirtualKey = editor.m_wVirtualKey;
    binding.wModifiers = editor.m_wModifiers;
    binding.sKeyText = editor.m_sKeyText;
    binding.sCommandName = editor.m_sCommandName;
    m_pKeySet->AddBinding(binding);
    // The list is rebuilt from the set, so the new row shows the texts and the place that the set
    // gave it.
    FillRows();
}

void CPageSetKeyboardCustom::OnModify() {
    const int row = SelectedRow();
    if (row < 0 || !m_pKeySet) return;
    // Command name and key text together identify a binding. Both are read before the editor
    // opens, because the old key text is still needed to remove the binding afterwards.
    const std::wstring command = m_list.GetItemText(row, 2);
    const std::wstring keyText = m_list.GetItemText(row, 0);
    SCustomKey binding;
    if (!m_pKeySet->FindBinding(command, keyText, binding)) return;
    CDlgCustomAdd editor(this);
    editor.m_pKeySet = m_pKeySet;
    editor.m_bEditMode = true;
    editor.m_wVirtualKey = binding.wVirtualKey;
    editor.m_wModifiers = binding.wModifiers;
    editor.m_sKeyText = binding.sKeyText;
    editor.m_sCommandName = binding.sCommandName;
    if (editor.DoModal() != IDOK) return;
    SCustomKey existing;
    if (m_pKeySet->Lookup(editor.m_wVirtualKey, editor.m_wModifiers, existing)) {
        page_keyboard::ShowMessage(m_hWnd, L"lang_AlreadyDefinedShortcut");
        return;
    }
    // Only the three key fields are replaced. The command and the other fields stay as FindBinding
    // delivered them.
    binding.wVirtualKey = editor.m_wVirtualKey;
    binding.wModifiers = editor.m_wModifiers;
    binding.sKeyText = editor.m_sKeyText;
    // The changed binding is added only once the old one is gone. If the removal fails, the set
    // and the list both stay as they were, and the command does not end up with two keys.
    if (m_pKeySet->RemoveBinding(command, keyText)) {
        m_pKeySet->AddBinding(binding);
        FillRows();
    }
}

void CPageSetKeyboardCustom::OnDelete() {
    const int row = SelectedRow();
    if (row < 0 || !m_pKeySet) return;
    // The row is deleted only when the set has dropped the binding, which keeps list and set in
    // step. Both texts are read before the row disappears.
    if (m_pKeySet->RemoveBinding(m_list.GetItemText(row, 2), m_list.GetItemText(row, 0))) m_list.DeleteItem(row);
    // The buttons are set from the selection that is left after the deletion, so they cannot stay
    // enabled with no row chosen.
    const bool selected = SelectedRow() >= 0;
    prefs_page::Enable(this, IDC_BUTTON_DEL, selected);
    prefs_page::Enable(this, IDC_BUTTON_MODIFY, selected);
}

void CPageSetKeyboardCustom::OnOpenFolder() {
    Yul::RunExplorer(Yul::GetMakerAppDataFolder(L"VekPlayer"));
}

void CPageSetKeyboardCustom::OnDestroy() {
    // The list is detached before its window is destroyed, and only if OnInitDialog had attached
    // it.
    if (m_list.m_hWnd) m_list.UnsubclassWindow();
    YPropertyPage::OnDestroy();
}

LRESULT CPageSetKeyboardCustom::OnLanguageChanged(WPARAM, LPARAM) {
    // The column titles are translated texts and have to be made again. Refilling the rows drops
    // the selection, so the user has to choose a row anew.
    FillColumns();
    FillRows();
    return 0;
}
