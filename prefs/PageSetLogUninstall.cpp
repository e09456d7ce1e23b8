// The Log page (the playback log switches, its folder and clean-up) and the
// Uninstall page (the maker's uninstall guide).

#include "prefs/SettingPages.h"

#include "prefs/PrefsLayout.h"

#include "app/GlobalSetting.h"
#include "app/LogFile.h"
#include "app/ProgramIdentity.h"
#include "common/IniFunctions.h"
#include "common/ShellHelpers.h"
#include "common/UILanguage.h"
#include "lang/ResourceIds.h"
#include "platform/core/Files.h"

#include <filesystem>

using prefs_page::Enable;
using prefs_page::GetCheck;
using prefs_page::SetCheck;

// ---------------------------------------------------------------------------
// Log

IMPLEMENT_DYNCREATE(CPageSetLog, YPropertyPage)

BEGIN_MESSAGE_MAP(CPageSetLog, YPropertyPage)
ON_BN_CLICKED(IDC_CK_MAKE_LOG, OnMakeLog)
ON_BN_CLICKED(IDC_CK_DEL_WHEN_START, OnDeleteWhenStart)
ON_BN_CLICKED(IDC_BTN_OPEN_FOLDER, OnOpenFolder)
ON_BN_CLICKED(IDC_BTN_DELETE_ALL, OnDeleteAll)
END_MESSAGE_MAP()

void CPageSetLog::RegisterTemplate() {
    // The template is registered under IDD_PAGE_LOG, the same id the constructor hands to
    // YPropertyPage and GetDialogId returns. The three have to stay in step, or the page would
    // look for a template that was never registered.
    prefs_layout::Builder b(IDD_PAGE_LOG, prefs_layout::kPageWidth, prefs_layout::kPageHeight);
    b.Heading(IDC_STATIC_400, 18);
    b.Group(IDC_STATIC_397, 5, 28, 320, 124);
    b.Check(IDC_CK_MAKE_LOG, 12, 41, 306);
    b.Check(IDC_CK_DEL_WHEN_START, 12, 55, 306);
    b.Label(IDC_STATIC_398, 12, 74, 306);
    b.Push(IDC_BTN_OPEN_FOLDER, 12, 86, 130, 14);
    b.Label(IDC_STATIC_399, 12, 110, 306);
    b.Push(IDC_BTN_DELETE_ALL, 12, 122, 130, 14);
    b.Register();
}

CPageSetLog::CPageSetLog() : YPropertyPage(static_cast<UINT>(IDD_PAGE_LOG)) {}

int CPageSetLog::GetDialogId() {
    return IDD_PAGE_LOG;
}

// Loads both switches from the settings. Nothing is gathered when the page closes, because each
// click handler below writes its own setting at once.
BOOL CPageSetLog::OnInitDialog() {
    YPropertyPage::OnInitDialog();
    CUILanguage::GetInstance().TranslateDialog(m_hWnd, IDD_PAGE_LOG);
    // The comparison turns any non-zero setting into a plain checked state.
    SetCheck(this, IDC_CK_MAKE_LOG, g_setting.bMakeLog != 0);
    SetCheck(this, IDC_CK_DEL_WHEN_START, g_setting.bDelAllLog != 0);
    return TRUE;
}

void CPageSetLog::OnMakeLog() {
    g_setting.bMakeLog = GetCheck(this, IDC_CK_MAKE_LOG);
}

void CPageSetLog::OnDeleteWhenStart() {
    g_setting.bDelAllLog = GetCheck(this, IDC_CK_DEL_WHEN_START);
}

// Makes sure the log folder exists before showing it, since no log may have been written yet.
void CPageSetLog::OnOpenFolder() {
    const std::wstring folder = GetLogFolder();
    std::error_code error;
    // The error_code overload does not throw, and a folder that already exists is no error. The
    // outcome is not looked at, so the file manager is asked to open the folder either way. The
    // file system call needs the native form of the path, while RunExplorer gets the folder as
    // GetLogFolder returned it.
    std::filesystem::create_directories(std::filesystem::path(vek::PathToNative(folder)), error);
    Yul::RunExplorer(folder);
}

// Runs at once on the click; this page asks no question first.
void CPageSetLog::OnDeleteAll() {
    DeleteOldLogs();
}

// ---------------------------------------------------------------------------
// Uninstall

IMPLEMENT_DYNCREATE(CPageSetUninstall, YPropertyPage)

BEGIN_MESSAGE_MAP(CPageSetUninstall, YPropertyPage)
ON_BN_CLICKED(IDC_BUTTON_UNINSTALL_GUIDE, OnGuide)
END_MESSAGE_MAP()

void CPageSetUninstall::RegisterTemplate() {
    prefs_layout::Builder b(IDD_PAGE_UNINSTALL, prefs_layout::kPageWidth, prefs_layout::kPageHeight);
    b.Group(IDC_STATIC_405, 5, 8, 320, 62);
    b.Label(IDC_STATIC_406, 12, 21, 306, 18);
    b.Push(IDC_BUTTON_UNINSTALL_GUIDE, 12, 46, 110, 14);
    b.Register();
}

CPageSetUninstall::CPageSetUninstall() : YPropertyPage(static_cast<UINT>(IDD_PAGE_UNINSTALL)) {}

int CPageSetUninstall::GetDialogId() {
    return IDD_PAGE_UNINSTALL;
}

// Looks up the guide's address for the current language, in the section named "URL" plus the
// language code. The result is either an http or https address or an empty string, and both
// callers rely on empty meaning that there is no guide.
std::wstring CPageSetUninstall::GuideAddress() {
    const std::wstring section = std::wstring(L"URL") + LanguageCodeOf(g_setting.nSettingLanguage);
    const std::wstring address = Yul::AppIniReadString(section, L"UNINSTALL_GUIDE", L"setting.ini");
    const bool web = address.rfind(L"https://", 0) == 0 || address.rfind(L"http://", 0) == 0;
    return web ? address : std::wstring();
}

BOOL CPageSetUninstall::OnInitDialog() {
    YPropertyPage::OnInitDialog();
    CUILanguage::GetInstance().TranslateDialog(m_hWnd, IDD_PAGE_UNINSTALL);
    // No guide is built in: without a configured address the button has nowhere to go.
    Enable(this, IDC_BUTTON_UNINSTALL_GUIDE, !GuideAddress().empty());
    return TRUE;
}

void CPageSetUninstall::OnGuide() {
    // Read again rather than kept from OnInitDialog, so the language set at the time of the click
    // decides.
    const std::wstring address = GuideAddress();
    if (!address.empty()) Yul::OpenUrlInBrowser(address);
}
