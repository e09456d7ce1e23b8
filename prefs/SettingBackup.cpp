// The "Backup Preferences" command: the settings key written as a registry
// script, and the restore that merges such a script back.

#include "prefs/SettingDlgMain.h"

#include "app/GlobalSetting.h"
#include "common/MessageDlg.h"
#include "common/RegistryExport.h"
#include "common/UILanguage.h"
#include "platform/core/Files.h"
#include "platform/registry/RegistryControl.h"
#include "platform/text/Format.h"
#include "platform/ui/AfxDlgs.h"

#include <ctime>
#include <unistd.h>

namespace {

constexpr const wchar_t* kBackupRoot = L"HKEY_CURRENT_USER";
constexpr const wchar_t* kBackupKey = L"Software\\QUINDLE\\VekPlayer\\OPTION";

std::wstring BackupDefaultName() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    wchar_t date[16] = {};
    std::wcsftime(date, 16, L"%Y%m%d", &local);
    return std::wstring(L"vekplayer_") + date;
}

// The language's filter text without the pair of quotes it is kept in.
std::wstring BackupFilter() {
    std::wstring text = CUILanguage::GetInstance().GetText(L"IDS_SAVE_SETTING_EXTFILTER", L"STRINGTABLE");
    if (text.size() >= 2 && text.front() == L'"' && text.back() == L'"') text = text.substr(1, text.size() - 2);
    return text;
}

// The script goes to a temporary file beside the target and replaces it only
// when it was written whole, so a failed backup never destroys the last one.
bool WriteBackupScript(const std::wstring& path, DWORD& error) {
    const std::wstring temporary =
        path + vek::text::FormatPrintf(L".%d.tmp", {static_cast<int>(::getpid())});
    ::SetLastError(0);
    if (!Yul::ExportRegistryKey(kBackupRoot, kBackupKey, temporary)) {
        error = ::GetLastError();
        if (error == 0) error = ERROR_WRITE_FAULT;
        ::DeleteFileW(temporary.c_str());
        return false;
    }
    if (!::MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        error = ::GetLastError();
        ::DeleteFileW(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace

int CSettingDlgMain::ExportSettingsToReg() {
    CUILanguage& language = CUILanguage::GetInstance();
    const std::wstring defaultName = BackupDefaultName();
    const std::wstring filter = BackupFilter();
    const std::wstring initialFolder = g_setting.sSettingSavePath;
    CFileDialog dialog(FALSE, L"reg", defaultName.c_str(), OFN_HIDEREADONLY, filter.c_str(), nullptr);
    dialog.m_ofn.lpstrInitialDir = initialFolder.empty() ? nullptr : initialFolder.c_str();
    if (dialog.DoModal() != IDOK) return 0;
    const std::wstring path = dialog.GetPathName();
    const std::wstring caption = SettingMessageCaption();
    // An existing file is replaced only when the user says so.
    if (::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES &&
        MessageDlg(m_hWnd, language.GetText(L"TEXT_EXIST_DSTFILE", L"STRINGTABLE"), caption, MB_YESNO, 0) != IDYES)
        return 0;

    ApplyAllPages();
    DWORD error = 0;
    std::wstring message;
    if (WriteBackupScript(path, error)) {
        // Nothing here merges a script by double-clicking it: the text says
        // how the player itself restores it.
        message = vek::text::FormatPrintf(language.GetText(L"lang_SettingsBackupSaved", L"STRINGTABLE"), {path, path});
        const size_t slash = path.rfind(L'/');
        g_setting.sSettingSavePath = slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
    } else {
        message = vek::text::FormatPrintf(language.GetText(L"IDS_SAVE_FAIL_GENERAL", L"STRINGTABLE"),
                                          {static_cast<unsigned>(error)});
    }
    MessageDlg(m_hWnd, message, caption, MB_OK, 0);
    return 0;
}

bool RestoreSettingsBackup(const std::wstring& path, std::wstring& message) {
    CUILanguage& language = CUILanguage::GetInstance();
    int errorLine = 0;
    if (!Yul::ImportRegistryScript(path, kBackupRoot, kBackupKey, errorLine)) {
        message = vek::text::FormatPrintf(language.GetText(L"lang_SettingsRestoreFailed", L"STRINGTABLE"),
                                          {path, errorLine});
        return false;
    }
    vek::registry::SavePendingChanges();
    message = vek::text::FormatPrintf(language.GetText(L"lang_SettingsRestored", L"STRINGTABLE"), {path});
    return true;
}
