// The preferences window opened from the main window: the frame runs
// modally, then the settings are saved and the window's controls follow
// them; a reset result closes the program, which resets and restarts.

#include "mainwnd/BaseWnd.h"

#include "app/CustomKeySet.h"
#include "app/GlobalSetting.h"
#include "prefs/SettingDlgMain.h"

namespace {
constexpr WPARAM kPreferencesResetClose = 0x8045;
}

void CBaseWnd::ShowPreferences(int tab, int page) {
    CSettingDlgMain frame(this);
    if (tab >= 0 && page >= 0) {
        frame.m_nRequestCategory = tab;
        frame.m_nRequestPage = page;
    }
    if (m_hWnd) ::SetActiveWindow(m_hWnd);
    const INT_PTR result = frame.DoModal();
    g_setting.Save();
    if (CCustomKeySet* keys = GetCustomKeySet()) keys->Save();
    UpdateEqualizerControls(false);
    UpdateSubtitleControls();
    UpdateTouchGestureTexts();
    if (result == kSettingResultResetKeepBookmarks || result == kSettingResultResetRemoveBookmarks) {
        g_setting.bResetRequest = 1;
        g_setting.bResetRemoveBookmarks = result == kSettingResultResetRemoveBookmarks ? 1 : 0;
        if (m_hWnd) ::PostMessageW(m_hWnd, WM_CLOSE, kPreferencesResetClose, 0);
    }
}

LRESULT CBaseWnd::OnPostDoSetting(WPARAM wParam, LPARAM) {
    // A category the frame does not have opens its first one (the frame's own rule).
    ShowPreferences(static_cast<int>(HIWORD(wParam)), static_cast<int>(LOWORD(wParam)));
    return 0;
}
