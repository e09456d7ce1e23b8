// The Easy Browser page: how the remote-control file browser looks and which
// folder it opens at. Everything is stored when the page goes.

#include "prefs/SettingPages.h"

#include "prefs/PrefsLayout.h"

#include "app/GlobalSetting.h"
#include "common/BrowseForFolder.h"
#include "common/ShellHelpers.h"
#include "common/UILanguage.h"
#include "lang/ResourceIds.h"

namespace page_easy_browser {

// The position of a key is the value stored in iNavColor, so a new theme belongs at the end. These
// are language keys, not display text, which lets the list be refilled after a change of language.
const std::vector<const wchar_t*>& ThemeKeys() {
    static const std::vector<const wchar_t*> keys = {L"IDS_NAVIGATOR_THEME_DEFAULT", L"IDS_NAVIGATOR_THEME_BLUESCREEN",
                                                     L"IDS_NAVIGATOR_THEME_GREENSEA"};
    return keys;
}

// Position 0 shows the folder's name and 1 its full path; Apply stores that position directly in
// bNavTopFullPath.
const std::vector<const wchar_t*>& TitleKeys() {
    static const std::vector<const wchar_t*> keys = {L"IDS_RD_FOLDERNAME", L"IDS_RD_FOLDERPATH"};
    return keys;
}

// The browser sizes, in the order iNavCoordi counts them.
constexpr const wchar_t* kSizes[] = {L"640 x 480", L"800 x 600", L"1024 x 768", L"1280 x 1024 ", L"1920 x 1080"};

} // namespace page_easy_browser

IMPLEMENT_DYNCREATE(CPageSetNavigator, YPropertyPage)

BEGIN_MESSAGE_MAP(CPageSetNavigator, YPropertyPage)
ON_BN_CLICKED(IDC_BTN_STARTFOLDER, OnStartFolder)
ON_REGISTERED_MESSAGE(WM_LANGUAGECHANGED, OnLanguageChanged)
ON_WM_DESTROY()
END_MESSAGE_MAP()

void CPageSetNavigator::RegisterTemplate() {
    prefs_layout::Builder b(IDD_PAGE_NAVIGATOR, prefs_layout::kPageWidth, prefs_layout::kPageHeight);
    b.Heading(IDC_STATIC_237, 26);
    b.Group(IDC_STATIC_238, 5, 34, 320, 150);
    b.Label(IDC_STATIC_239, 12, 51, 90);
    b.DropList(IDC_CB_COLOR, 106, 49, 150, 80);
    b.Label(IDC_STATIC_240, 12, 71, 90);
    b.DropList(IDC_CB_COORDI, 106, 69, 150, 100);
    b.Label(IDC_STATIC_241, 12, 91, 90);
    b.DropList(IDC_CB_TITLE, 106, 89, 150, 60);
    b.Label(IDC_STATIC_TXT_STARTPOS, 12, 115, 300);
    b.Radio(IDC_RD_LASTFOLDER, 20, 129, 290, true);
    b.Radio(IDC_RD_USERSETFOLDER, 20, 145, 290, false);
    b.Edit(IDC_ED_STARTFOLDER, 30, 160, 228).style |= ES_READONLY | ES_AUTOHSCROLL;
    b.Push(IDC_BTN_STARTFOLDER, 262, 159, 56, 14);
    b.Register();
}

CPageSetNavigator::CPageSetNavigator() : YPropertyPage(static_cast<UINT>(IDD_PAGE_NAVIGATOR)) {}

int CPageSetNavigator::GetDialogId() {
    return IDD_PAGE_NAVIGATOR;
}

BOOL CPageSetNavigator::OnInitDialog() {
    YPropertyPage::OnInitDialog();
    CUILanguage::GetInstance().TranslateDialog(m_hWnd, IDD_PAGE_NAVIGATOR);
    HWND sizes = ::GetDlgItem(m_hWnd, IDC_CB_COORDI);
    ::SendMessageW(sizes, CB_RESETCONTENT, 0, 0);
    // The sizes are plain text that needs no translation, so they are added once here and a change
    // of language leaves this list alone.
    for (const wchar_t* size : page_easy_browser::kSizes)
        ::SendMessageW(sizes, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(size));
    FillListsFromSettings();
    // Must follow the loop above, since an empty list has no row to select.
    prefs_page::SetSelection(this, IDC_CB_COORDI, g_setting.iNavCoordi);
    ::CheckRadioButton(m_hWnd, IDC_RD_LASTFOLDER, IDC_RD_USERSETFOLDER,
                       g_setting.bNavUserStartPath ? IDC_RD_USERSETFOLDER : IDC_RD_LASTFOLDER);
    // With no folder stored yet, the documents folder is offered. m_startFolder is the page's
    // working copy: the edit box is read-only and just displays it, and Apply saves the member,
    // not the box's text.
    m_startFolder = g_setting.sNavUserPath.empty() ? Yul::GetDocumentsSubfolder(L"", FALSE) : g_setting.sNavUserPath;
    ::SetDlgItemTextW(m_hWnd, IDC_ED_STARTFOLDER, m_startFolder.c_str());
    return TRUE;
}

// Fills the two lists whose rows are translated. OnInitDialog and OnLanguageChanged share it, so
// both use the same keys and the same settings.
void CPageSetNavigator::FillListsFromSettings() {
    prefs_page::FillList(this, IDC_CB_COLOR, page_easy_browser::ThemeKeys(), g_setting.iNavColor);
    prefs_page::FillList(this, IDC_CB_TITLE, page_easy_browser::TitleKeys(), g_setting.bNavTopFullPath ? 1 : 0);
}

LRESULT CPageSetNavigator::OnLanguageChanged(WPARAM, LPARAM) {
    FillListsFromSettings();
    ::SetDlgItemTextW(m_hWnd, IDC_ED_STARTFOLDER, m_startFolder.c_str());
    return 0;
}

// Changes the working copy and the display; g_setting is untouched until Apply.
void CPageSetNavigator::OnStartFolder() {
    std::wstring folder = Yul::BrowseForFolder(m_hWnd, m_startFolder, prefs_page::Text(L"TEXT_GALLERYDLG_ST_SELFOLDER"));
    // An empty result means no folder was chosen, and the previous one stays.
    if (folder.empty()) return;
    // The root stays as it is; any other folder ends with '/'.
    if (folder.back() != L'/') folder += L'/';
    m_startFolder = folder;
    ::SetDlgItemTextW(m_hWnd, IDC_ED_STARTFOLDER, m_startFolder.c_str());
}

void CPageSetNavigator::Apply() {
    // Without a window there is nothing to read the choices from.
    if (!m_hWnd) return;
    g_setting.iNavColor = prefs_page::GetSelection(this, IDC_CB_COLOR);
    g_setting.iNavCoordi = prefs_page::GetSelection(this, IDC_CB_COORDI);
    g_setting.bNavTopFullPath = prefs_page::GetSelection(this, IDC_CB_TITLE);
    // The radio pair is reduced to 1 for the user's folder and 0 for the last one used.
    g_setting.bNavUserStartPath = ::IsDlgButtonChecked(m_hWnd, IDC_RD_USERSETFOLDER) == BST_CHECKED ? 1 : 0;
    // Saved whichever radio is checked, so the folder is still there when the user later switches
    // back to it.
    g_setting.sNavUserPath = m_startFolder;
}

void CPageSetNavigator::OnDestroy() {
    // Runs first because Apply reads the child controls, which still exist at this point of the
    // destruction.
    Apply();
    YPropertyPage::OnDestroy();
}
