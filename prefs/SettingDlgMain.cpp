// The preferences window: opening, the category skin, the category sheets,
// reset and wizard, and teardown.

#include "prefs/SettingDlgMain.h"

#include "prefs/PrefsLayout.h"
#include "prefs/SettingPages.h"

#include "app/GlobalSetting.h"
#include "app/GlobalTexts.h"
#include "app/ProgramIdentity.h"
#include "app/RegisteredMessages.h"
#include "common/MessageDlg.h"
#include "common/UILanguage.h"
#include "lang/ResourceIds.h"
#include "host/BaseWndControl.h"
#include "skin/YXConButton.h"

#include <mutex>

namespace {

// Runs the preferences frame, in which one category index (0-6) ties together the tables below,
// the sheets in m_sheets and the skin buttons in m_buttons. A button click reaches OnCommand as a
// command id, and SelectCategory turns it into a shown sheet, making the sheet on first use.
// Sheets own their pages, and destroying a page's window applies it, so OnDestroy has to take the
// sheets down explicitly and in order. Reset and wizard do no work themselves: they end the modal
// loop with a result code for the opener. g_pSettingDlgMain lets BroadcastLanguageChange find the
// open frame.
constexpr std::array<int, kSettingCategoryCount> kCategoryCommands = {
    IDC_BUTTON0, IDC_BUTTON1, IDC_BUTTON2, IDC_BUTTON3, IDC_BUTTON4, IDC_BUTTON5, IDC_BUTTON6};
// Paired by position with kCategoryCommands when the skin is loaded, so both tables and the text
// keys must stay in the same order.
constexpr const wchar_t* kCategoryControlNames[kSettingCategoryCount] = {
    L"IDC_BUTTON0", L"IDC_BUTTON1", L"IDC_BUTTON2", L"IDC_BUTTON3", L"IDC_BUTTON4", L"IDC_BUTTON5", L"IDC_BUTTON6"};
constexpr const wchar_t* kCategoryTextKeys[kSettingCategoryCount] = {
    L"IDS_SETTINGTAB_GEN", L"IDS_SETTINGTAB_PLAYBACK", L"IDS_SETTINGTAB_SUB",   L"IDS_SETTINGTAB_VID",
    L"IDS_SETTINGTAB_AUD", L"IDS_SETTINGTAB_FILTER",   L"IDS_SETTINGTAB_ETC"};

void RegisterFrameTemplate() {
    // Wider than the classic layout: the check box texts are measured in the
    // fonts installed here, which run wider, and check boxes do not wrap.
    prefs_layout::Builder b(IDD_SETTING_MAIN, 430, 280, true);
    // This label and the next are placeholders: ChildRect reads their rectangles to place the skin
    // window and the category sheets.
    b.Label(IDC_STATIC_CATEGORY, 6, 6, 72, 248).style &= ~WS_VISIBLE;
    b.Label(IDC_STATIC_CLIENT, 84, 6, 340, 248).style |= WS_DISABLED;
    b.Push(IDC_BUTTON_INIT, 84, 259, 60);
    b.Push(IDC_BUTTON_SAVE, 148, 259, 100);
    b.Push(IDOK, 374, 259, 50).style |= BS_DEFPUSHBUTTON;
    for (int id : kCategoryCommands) b.Push(id, 6, 259, 10, 10).style &= ~WS_VISIBLE;
    b.Push(IDCANCEL, 20, 259, 10, 10).style &= ~WS_VISIBLE;
    b.Register();
}

} // namespace

// ---------------------------------------------------------------------------
// The category sheet

BEGIN_MESSAGE_MAP(CSettingPropertySheet, YPropertySheet)
ON_REGISTERED_MESSAGE(WM_LANGUAGECHANGED, OnLanguageChanged)
END_MESSAGE_MAP()

CSettingPropertySheet::CSettingPropertySheet(LPCWSTR caption, CWnd* parent) : YPropertySheet(caption, parent) {}

// This covers a sheet whose creation failed. After DestroyWindow the list is already empty, so no
// page is deleted twice.
CSettingPropertySheet::~CSettingPropertySheet() {
    // A sheet whose window never existed still owns its pages.
    for (CPropertyPage* page : m_settingPages) delete page;
    m_settingPages.clear();
}

void CSettingPropertySheet::AddPage(CPropertyPage* page) {
    // The sheet keeps its own list because ownership, ApplyAllPages and the language broadcast all
    // work from Pages().
    m_settingPages.push_back(page);
    YPropertySheet::AddPage(page);
}

BOOL CSettingPropertySheet::DestroyWindow() {
    // Each page's window goes first (its WM_DESTROY applies it), then the
    // sheet's window, and only then are the pages taken off and deleted:
    // taking the active page off a live sheet activates its neighbour, which
    // would make, fill and apply a page the user never opened.
    std::vector<CPropertyPage*> pages;
    // Emptying the member first means that anything asking for Pages() during the teardown sees
    // none, and the destructor finds nothing left to delete.
    pages.swap(m_settingPages);
    for (CPropertyPage* page : pages)
        if (page->GetSafeHwnd()) page->DestroyWindow();
    const BOOL result = m_hWnd ? YPropertySheet::DestroyWindow() : TRUE;
    for (CPropertyPage* page : pages) {
        YPropertySheet::RemovePage(page);
        delete page;
    }
    return result;
}

BOOL CSettingPropertySheet::OnInitDialog() {
    const BOOL result = YPropertySheet::OnInitDialog();
    CUILanguage::GetInstance().TranslateDialog(m_hWnd, -1);
    return result;
}

// Nothing is left to do: BroadcastLanguageChange translates the sheet before it posts this
// message.
LRESULT CSettingPropertySheet::OnLanguageChanged(WPARAM, LPARAM) {
    return 0;
}

// ---------------------------------------------------------------------------
// The frame

BEGIN_MESSAGE_MAP(CSettingDlgMain, CDialog)
ON_WM_DESTROY()
ON_WM_CLOSE()
ON_REGISTERED_MESSAGE(WM_LANGUAGECHANGED, OnLanguageChanged)
END_MESSAGE_MAP()

std::wstring SettingMessageCaption() {
    return g_setting.nSettingLanguage == 0 ? L"벡플레이어" : L"VEK Player";
}

void CSettingDlgMain::RegisterTemplates() {
    // Every frame's constructor comes through here, but the templates are registered once per
    // process.
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterFrameTemplate();
        RegisterPageTemplates();
    });
}

const std::array<int, kSettingCategoryCount>& CSettingDlgMain::CategoryCommandIds() {
    return kCategoryCommands;
}

CSettingDlgMain::CSettingDlgMain(CWnd*) : CDialog(static_cast<UINT>(IDD), nullptr) {
    RegisterTemplates();
    g_pSettingDlgMain = this;
}

CSettingDlgMain::~CSettingDlgMain() {
    // The pointer is cleared only if it still names this frame, so a frame made later keeps its
    // registration.
    if (g_pSettingDlgMain == this) g_pSettingDlgMain = nullptr;
}

// Null means either an index out of range or a category whose sheet has not been made, so callers
// must check.
CSettingPropertySheet* CSettingDlgMain::Sheet(int index) const {
    return index >= 0 && index < kSettingCategoryCount ? m_sheets[index].get() : nullptr;
}

YXConButton* CSettingDlgMain::CategoryButton(int index) const {
    return index >= 0 && index < kSettingCategoryCount ? m_buttons[index] : nullptr;
}

// Gives a child's rectangle in the frame's client coordinates, or all zeros when there is no such
// control.
RECT CSettingDlgMain::ChildRect(int controlId) const {
    RECT r{};
    if (HWND child = ::GetDlgItem(m_hWnd, controlId)) {
        ::GetWindowRect(child, &r);
        ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
    }
    return r;
}

BOOL CSettingDlgMain::OnInitDialog() {
    CDialog::OnInitDialog();
    CUILanguage::GetInstance().TranslateDialog(m_hWnd, IDD);
    // Negative requests take the stored category and page; the two are replaced independently.
    if (m_nRequestCategory < 0) m_nRequestCategory = g_setting.nLastPrefCategory;
    if (m_nRequestPage < 0) m_nRequestPage = g_setting.nLastPrefPage;
    // The skin comes before the first selection because loading it fills m_buttons, which
    // SelectCategory marks. If it fails, the buttons stay null and the sheets still work.
    LoadCategorySkin();
    // A category outside the table (it can come with a posted request) falls
    // back to the first one rather than being used as an index.
    if (!SelectCategory(m_nRequestCategory)) {
        // The requested page belonged to the refused category. A request for category 9, page 2
        // therefore opens category 0, page 0.
        m_nRequestPage = 0;
        SelectCategory(0);
    }
    // The sheet can still be null here, since SelectCategory answers true even when the sheet
    // could not be created. A page number past the sheet's end leaves its initial page active.
    if (CSettingPropertySheet* sheet = Sheet(m_nCurCategory)) {
        if (m_nRequestPage >= 0 && m_nRequestPage < sheet->GetPageCount()) sheet->SetActivePage(m_nRequestPage);
    }
    return TRUE;
}

void CSettingDlgMain::LoadCategorySkin() {
    const RECT r = ChildRect(IDC_STATIC_CATEGORY);
    if (!m_skinWnd.Create(m_hWnd, r, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0)) return;
    bool loaded = m_skinWnd.SetSkinSource(g_strProgramFolder + L"SettingSkin");
    for (int i = 0; loaded && i < kSettingCategoryCount; ++i)
        loaded = m_skinWnd.AddControlId(kCategoryControlNames[i], kCategoryCommands[i]);
    // Each step runs only if all earlier ones succeeded; the first failure leads to the message
    // box below.
    loaded = loaded && m_skinWnd.LoadSkin(L"skin.xml") && m_skinWnd.BuildSkin(-1);
    if (loaded) {
        m_skinWnd.ApplyTooltipStyle();
        m_skinWnd.MoveWindow(r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
        RefreshCategoryTexts();
        return;
    }
    // The error text is passed as an argument, so a percent sign in it is not read as a format.
    const std::wstring text = vek::text::FormatPrintf(L"%s", {m_skinWnd.GetLoadErrorText()});
    MessageBoxW(m_hWnd, text.c_str(), nullptr, MB_OK);
}

// Besides setting texts, this is where m_buttons gets its pointers, so it must run after the skin
// is built.
void CSettingDlgMain::RefreshCategoryTexts() {
    if (!m_skinWnd.m_hWnd) return;
    CUILanguage& language = CUILanguage::GetInstance();
    for (int i = 0; i < kSettingCategoryCount; ++i) {
        const std::wstring text = language.GetText(kCategoryTextKeys[i], L"STRINGTABLE");
        // A control of another type gives null, which is why users of m_buttons test each entry.
        m_buttons[i] = dynamic_cast<YXConButton*>(m_skinWnd.GetControl(kCategoryCommands[i]));
        if (m_buttons[i]) m_buttons[i]->SetText(text, 0);
    }
    m_skinWnd.ResetSkin();
}

bool CSettingDlgMain::SelectCategory(int index) {
    if (index < 0 || index >= kSettingCategoryCount) return false;
    // Sheets are made on first use. If creation fails the slot stays null, and the next selection
    // of this category tries again.
    if (!m_sheets[index]) CreateCategorySheet(index);
    for (int i = 0; i < kSettingCategoryCount; ++i) {
        if (CSettingPropertySheet* sheet = m_sheets[i].get(); sheet && sheet->GetSafeHwnd()) {
            CPropertyPage* active = sheet->GetActivePage();
            if (i == index) {
                // Windows does not send WM_SHOWWINDOW to a child when its parent is shown or
                // hidden, so the active page is told by hand. The 5 is simply nonzero, which
                // OnShowWindow receives as shown; the 0 below means hidden.
                if (active && active->GetSafeHwnd()) active->SendMessage(WM_SHOWWINDOW, 5, 0);
                sheet->ShowWindow(SW_SHOW);
            } else {
                if (active && active->GetSafeHwnd()) active->SendMessage(WM_SHOWWINDOW, 0, 0);
                sheet->ShowWindow(SW_HIDE);
            }
        }
        if (YXConButton* button = m_buttons[i]) {
            button->checked = i == index ? 1 : 0;
            if (m_skinWnd.m_hWnd)
                ::SendMessageW(m_skinWnd.m_hWnd, WM_YXSKINCONTROL_INVALIDCONTROL, reinterpret_cast<WPARAM>(button), 0);
        }
    }
    m_nCurCategory = index;
    // The category is recorded at each selection, whereas the page is recorded only in OnDestroy.
    g_setting.nLastPrefCategory = index;
    return true;
}

std::vector<CPropertyPage*> CSettingDlgMain::MakeCategoryPages(int index) {
    return MakeSettingCategoryPages(index);
}

void CSettingDlgMain::CreateCategorySheet(int index) {
    const RECT r = ChildRect(IDC_STATIC_CLIENT);
    auto sheet = std::make_unique<CSettingPropertySheet>(L"", this);
    for (CPropertyPage* page : MakeCategoryPages(index)) sheet->AddPage(page);
    // The sheet is created without WS_VISIBLE and SelectCategory shows it. On failure the local
    // pointer deletes the sheet, and its destructor deletes the pages.
    if (!sheet->Create(this, WS_CHILD, 0)) return;
    sheet->MoveWindow(r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
    // WS_EX_CONTROLPARENT lets Tab navigation in the frame go into the sheet's own controls.
    sheet->ModifyStyleEx(0, WS_EX_CONTROLPARENT);
    sheet->ModifyStyle(0, WS_TABSTOP);
    m_sheets[index] = std::move(sheet);
}

BOOL CSettingDlgMain::OnCommand(WPARAM wParam, LPARAM lParam) {
    // Only the id is looked at, not the notification code.
    const int id = LOWORD(wParam);
    for (int i = 0; i < kSettingCategoryCount; ++i)
        if (id == kCategoryCommands[i]) {
            SelectCategory(i);
            return TRUE;
        }
    switch (id) {
    case IDC_BUTTON_INIT:
    case ID_SETTING_INIT:
        OnResetSettings();
        return TRUE;
    case ID_SETTING_WIZARD:
        OnSettingWizard();
        return TRUE;
    case IDC_BUTTON_SAVE:
        ExportSettingsToReg();
        return TRUE;
    default:
        return CDialog::OnCommand(wParam, lParam);
    }
}

BOOL CSettingDlgMain::PreTranslateMessage(MSG* pMsg) {
    // Esc released over the frame itself (no control had the key) ends the
    // loop without a result of the frame's: an ordinary close for the opener.
    if (pMsg->message == WM_KEYUP && pMsg->wParam == VK_ESCAPE && pMsg->hwnd == m_hWnd) {
        EndDialog(-1);
        return TRUE;
    }
    // Everything else goes through the dialog manager, which handles Tab, arrows, Enter and Esc;
    // the base class version is not called.
    return ::IsDialogMessageW(m_hWnd, pMsg);
}

void CSettingDlgMain::OnClose() {
    // The window's close button thus ends the dialog the same way as OK.
    OnOK();
}

LRESULT CSettingDlgMain::OnLanguageChanged(WPARAM, LPARAM) {
    RefreshCategoryTexts();
    return 0;
}

void CSettingDlgMain::OnResetSettings() {
    CUILanguage& language = CUILanguage::GetInstance();
    const std::wstring caption = SettingMessageCaption();
    // Starts as 1, so the box is shown ticked; the message box writes the user's choice back.
    int32_t keepBookmarks = 1;
    const int answer = MessageDlg(m_hWnd, language.GetText(L"lang_InitSettingText", L"STRINGTABLE"), caption, MB_YESNO,
                                  MESSAGEDLG_CHECKBOXSET,
                                  MessageDlgExtra(language.GetText(L"lang_NoticeRestart_AskBookMark", L"STRINGTABLE")),
                                  nullptr, &keepBookmarks);
    if (answer != IDYES) return;
    MessageDlg(m_hWnd, language.GetText(L"lang_NoticeRestart", L"STRINGTABLE"), caption, MB_OK, MESSAGEDLG_TIMEOUT,
               MessageDlgExtra(2));
    // The opener does the reset after the loop ends. A ticked box gives 256, a cleared one 258.
    EndDialog(keepBookmarks ? kSettingResultResetKeepBookmarks : kSettingResultResetRemoveBookmarks);
}

void CSettingDlgMain::OnSettingWizard() {
    CUILanguage& language = CUILanguage::GetInstance();
    const std::wstring caption = SettingMessageCaption();
    if (MessageDlg(m_hWnd, language.GetText(L"lang_InitSettingWizard", L"STRINGTABLE"), caption, MB_YESNO, 0) != IDYES)
        return;
    MessageDlg(m_hWnd, language.GetText(L"lang_NoticeWizard", L"STRINGTABLE"), caption, MB_OK, MESSAGEDLG_TIMEOUT,
               MessageDlgExtra(2));
    // Code 257 tells the opener to go on with the wizard.
    EndDialog(kSettingResultWizard);
}

// Pages without a window were never opened and have no controls to read, so they are skipped. The
// settings are saved once, after the last page. The backup command calls this so that its script
// holds the current values.
void CSettingDlgMain::ApplyAllPages() {
    for (const auto& sheet : m_sheets) {
        if (!sheet || !sheet->GetSafeHwnd()) continue;
        for (CPropertyPage* page : sheet->Pages())
            if (auto* yPage = dynamic_cast<YPropertyPage*>(page); yPage && yPage->GetSafeHwnd()) yPage->Apply();
    }
    g_setting.Save();
}

void CSettingDlgMain::OnDestroy() {
    for (int i = 0; i < kSettingCategoryCount; ++i) {
        CSettingPropertySheet* sheet = m_sheets[i].get();
        if (!sheet) continue;
        if (i == m_nCurCategory && sheet->GetSafeHwnd()) {
            // The active page must be read before the sheet is destroyed; no active page is stored
            // as 0.
            const int active = sheet->GetActiveIndex();
            g_setting.nLastPrefPage = active >= 0 ? active : 0;
        }
        // Deleting the sheet alone would not apply its pages; destroying their windows does, so
        // this call has to come before the reset.
        sheet->DestroyWindow();
        m_sheets[i].reset();
    }
    // These pointers refer to controls of the skin window, so they are dropped before that window
    // goes.
    m_buttons.fill(nullptr);
    if (m_skinWnd.m_hWnd) m_skinWnd.DestroyWindow();
    if (g_pSettingDlgMain == this) g_pSettingDlgMain = nullptr;
    CDialog::OnDestroy();
}

// Texts are translated at once, but the messages are posted, so the handlers run later from the
// message loop. Pages without a window are skipped, as they translate themselves when opened.
void BroadcastLanguageChange() {
    CUILanguage& language = CUILanguage::GetInstance();
    if (CSettingDlgMain* frame = g_pSettingDlgMain; frame && frame->m_hWnd) {
        language.TranslateDialog(frame->m_hWnd, CSettingDlgMain::IDD);
        for (int i = 0; i < kSettingCategoryCount; ++i) {
            CSettingPropertySheet* sheet = frame->Sheet(i);
            if (!sheet || !sheet->m_hWnd) continue;
            language.TranslateDialog(sheet->m_hWnd, -1);
            for (CPropertyPage* page : sheet->Pages()) {
                auto* yPage = dynamic_cast<YPropertyPage*>(page);
                if (!yPage || !yPage->m_hWnd) continue;
                language.TranslateDialog(yPage->m_hWnd, yPage->GetDialogId());
                ::PostMessageW(yPage->m_hWnd, WM_LANGUAGECHANGED, 0, 0);
            }
            ::PostMessageW(sheet->m_hWnd, WM_LANGUAGECHANGED, 0, 0);
        }
        ::PostMessageW(frame->m_hWnd, WM_LANGUAGECHANGED, 0, 0);
    }
    // The main window is told even when no preferences window is open.
    if (g_pBaseWnd && g_pBaseWnd->m_hWnd) ::PostMessageW(g_pBaseWnd->m_hWnd, WM_LANGUAGECHANGED, 0, 0);
}
