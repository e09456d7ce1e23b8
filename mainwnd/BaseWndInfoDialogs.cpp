// The play-information dialog (modeless, one at a time, refreshed as media
// opens and closes) and the favourites dialog (modal).

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"
#include "dialogs/DlgFavorite.h"
#include "dialogs/DlgPlayInfo.h"
#include "lang/ResourceIds.h"
#include "mainwnd/CommandTable.h"

#include <memory>

void CBaseWnd::OnPlayInfo() {
    if (m_pPlayInfoDlg) return;
    auto dialog = std::make_unique<CDlgPlayInfo>(this);
    if (!dialog->Create(CDlgPlayInfo::IDD, this)) return;
    m_pPlayInfoDlg = dialog.release();
    m_pPlayInfoDlg->CenterWindow();
    m_pPlayInfoDlg->ShowWindow(SW_SHOW);
    m_pPlayInfoDlg->RefreshInfo();
}

void CBaseWnd::RefreshPlayInfoDialog() {
    if (m_pPlayInfoDlg && m_pPlayInfoDlg->m_hWnd) m_pPlayInfoDlg->RefreshInfo();
}

void CBaseWnd::DestroyPlayInfoDialog() {
    if (!m_pPlayInfoDlg) return;
    CDlgPlayInfo* dialog = m_pPlayInfoDlg;
    m_pPlayInfoDlg = nullptr;
    if (dialog->m_hWnd) dialog->DestroyWindow();
    delete dialog;
}

HWND CBaseWnd::GetPlayInfoWindow() {
    return m_pPlayInfoDlg ? m_pPlayInfoDlg->m_hWnd : nullptr;
}

void CBaseWnd::OnFavoriteDialog() {
    CDlgFavorite dialog(g_setting, this);
    dialog.DoModal();
}

namespace mainwnd {

std::span<const CommandRow> InfoDialogCommandRows() {
    using Self = CBaseWnd;
    static const CommandRow rows[] = {
        {ID_PLAYINFO, ID_PLAYINFO, &Self::OnPlayInfo, nullptr},
        {ID_FAVORITE, ID_FAVORITE, &Self::OnFavoriteDialog, nullptr},
    };
    return rows;
}

} // namespace mainwnd
