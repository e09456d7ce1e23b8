// The taskbar button's progress (on Linux the launcher entry of the docks,
// mainwnd/LauncherEntry.cpp): the bar's state follows the play state, and
// the main tick gives it the position within the playable length. The
// overlay icons and the thumbnail buttons have nothing to stand on there.

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"
#include "common/Win7TaskbarControl.h"
#include "mainwnd/LauncherEntry.h"
#include "platform/core/SystemInfo.h"

#include <algorithm>
#include <memory>

void CBaseWnd::CreateTaskbarControl() {
    m_bTaskbarProgress = g_setting.bShowTaskbarProgress;
    if (m_pTaskbar || GetWindowsVersionCode() < 14) return;
    mainwnd::RegisterLauncherEntryTaskbar();
    auto taskbar = std::make_unique<CWin7TaskbarControl>(m_hWnd);
    if (taskbar->Available()) m_pTaskbar = taskbar.release();
    UpdateTaskbarProgress();
}

void CBaseWnd::DestroyTaskbarControl() {
    delete m_pTaskbar;
    m_pTaskbar = nullptr;
}

void CBaseWnd::UpdateTaskbarProgress() {
    if (!m_pTaskbar || GetWindowsVersionCode() < 14) return;
    int state = TBPF_NOPROGRESS;
    if (m_bTaskbarProgress) {
        switch (m_nPagePlayState) {
        case 0:
        case 3:
            state = TBPF_NOPROGRESS;
            break;
        case 1:
            state = TBPF_NORMAL;
            break;
        case 2:
            state = TBPF_PAUSED;
            break;
        default:
            return;
        }
        if (state != TBPF_NOPROGRESS && HasGraphObject() && GraphDuration() == 0 && CurrentGraphKind() == 8)
            state = TBPF_INDETERMINATE;
    }
    m_nTaskbarProgressState = state;
    m_pTaskbar->SetProgressState(static_cast<TBPFLAG>(state));
}

void CBaseWnd::StepTaskbarProgress(int position, int length) {
    if (!m_pTaskbar || GetWindowsVersionCode() < 14 || !m_bTaskbarProgress) return;
    // A value would show the bar again (the taskbar's rule): none while the
    // bar is meant to be hidden or without a length to measure against.
    if (m_nTaskbarProgressState != TBPF_NORMAL && m_nTaskbarProgressState != TBPF_PAUSED) return;
    if (length <= 0) return;
    m_pTaskbar->SetProgressValue(static_cast<ULONGLONG>(std::max(position, 0)), static_cast<ULONGLONG>(length));
}
