// The maker's launcher from the main window: the answer of an update check
// that was asked to report to the window, the bridge program's install, the
// update notice the update check shows and the update settings it leads to.

#include "mainwnd/BaseWnd.h"

#include "app/AppSeams.h"
#include "app/UpdateCheck.h"
#include "dialogs/SmallDialogs.h"
#include "mainwnd/UpdateNotice.h"
#include "prefs/SettingDlgMain.h"

int CBaseWnd::HandleUpdateLauncherCode(int code) {
    return HandleUpdateResult(m_hWnd, static_cast<DWORD>(code), 1);
}

int CBaseWnd::HandleLauncherResult(int code) {
    // 1: an update installer was started, and the player makes way for it.
    return HandleUpdateLauncherCode(code) == 1 ? 1 : 0;
}

int CBaseWnd::InstallBridgeWithLauncher(const std::wstring& launcherIni) {
    return InstallBridgeProgram(m_hWnd, launcherIni);
}

void CBaseWnd::InstallBridge(const std::wstring& launcherIni) {
    // Whether the launcher started is not reported: it shows its own progress.
    InstallBridgeWithLauncher(launcherIni);
}

namespace mainwnd {

int ShowUpdateNotice(HWND parent, const std::wstring& pageUrl, bool /*minorUpdate*/) {
    // The dialog shows the page; the minor-update flag only changes what the
    // installer compares, which the update check passes on itself.
    CDlgNotifyUpdate notice(pageUrl, CWnd::FromHandle(parent));
    if (auto* main = dynamic_cast<CBaseWnd*>(g_pBaseWnd)) return static_cast<int>(main->RunModalDialog(notice));
    return static_cast<int>(notice.DoModal());
}

bool FocusOpenPreferences() {
    CSettingDlgMain* frame = g_pSettingDlgMain;
    if (!frame || !frame->m_hWnd) return false;
    ::SetFocus(frame->m_hWnd);
    return true;
}

void InstallUpdateNotice() {
    vek::app::AppSeams& s = vek::app::Seams();
    s.showUpdateNotice = ShowUpdateNotice;
    // The notice's settings answer: the open preferences take the focus, or
    // they open at the update settings.
    s.focusPreferencesSheet = FocusOpenPreferences;
    s.showPreferences = [](int tab, int page) {
        if (g_pBaseWnd) g_pBaseWnd->ShowPreferences(tab, page);
    };
}

} // namespace mainwnd
