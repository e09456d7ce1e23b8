// The notification-area icon (Qt's tray through the ui layer): its tip names
// the product and the open media; clicks bring the window back or hide it;
// the icon comes back when a tray host appears ("TaskbarCreated"). Also the
// command that returns to the default skin.

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"
#include "app/ProgramIdentity.h"
#include "common/ShellHelpers.h"
#include "lang/ResourceIds.h"
#include "mainwnd/MainWndResources.h"
#include "platform/ui/WinShell.h"
#include "skin/YXWindowMain.h"

namespace tray_icon {

HICON ProgramIcon() {
    return ::LoadIconW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(mainwnd::kMainIcon));
}

} // namespace tray_icon

void CBaseWnd::UpdateTrayTip() {
    if (g_setting.bShowTrayIcon == 0) return;
    const std::wstring title = GetMediaTitle();
    const std::wstring name = GetProductDisplayName();
    const std::wstring tip = title.empty() ? name : name + L" - " + title;
    Yul::SetTrayIcon(m_hWnd, NIM_MODIFY, tray_icon::ProgramIcon(), tip.c_str());
}

bool CBaseWnd::IsSkinWindowUncovered() {
    // X11 cannot tell whether other windows cover this one: a visible window
    // that is active counts as in view.
    return m_pSkinWnd && m_pSkinWnd->m_hWnd && ::IsWindowVisible(m_hWnd) && ::GetActiveWindow() == m_hWnd;
}

LRESULT CBaseWnd::OnTrayNotify(WPARAM, LPARAM lParam) {
    switch (static_cast<UINT>(lParam)) {
    case WM_LBUTTONUP: {
        if (::IsIconic(m_hWnd)) {
            ShowWindow(SW_RESTORE);
            SetForegroundWindow();
            return 0;
        }
        if (IsSkinWindowUncovered()) {
            OnSysMinimize();
            return 0;
        }
        if (g_setting.nScreenMode > 0) {
            SetScreenMode(0, 0, 1);
            SetForegroundWindow();
            return 0;
        }
        ShowWindow(SW_SHOW);
        if (!m_bMaximized) ShowWindow(SW_RESTORE);
        SetForegroundWindow();
        return 0;
    }
    case WM_RBUTTONUP: {
        const POINT p = CurrentCursorPos();
        SetForegroundWindow();
        ShowContextMenu(p.x, p.y, -1, -1, 0);
        PostMessage(WM_NULL, 0, 0);
        return 0;
    }
    default:
        return 0;
    }
}

LRESULT CBaseWnd::OnTaskbarCreated(WPARAM, LPARAM) {
    Yul::SetTrayIcon(m_hWnd, NIM_DELETE, nullptr, L"");
    if (g_setting.bShowTrayIcon == 1)
        Yul::SetTrayIcon(m_hWnd, NIM_ADD, tray_icon::ProgramIcon(), GetProductDisplayName());
    return 0;
}

void CBaseWnd::OnChangeDefaultSkin() {
    ShowOverlayPanels(0, 0, 0, 0, 1, 0);
    g_setting.sSkinFileName.clear();
    g_setting.sSkinXmlFileName = L"SKIN.XML";
    if (!ChangeSkin(g_setting.sSkinFileName, g_setting.sSkinXmlFileName)) PostMessage(WM_CLOSE, 0, 0);
}
