// Window and application state: the on-top modes, the preference shortcuts,
// the taskbar switch, shutdown or exit after playback, and Escape.

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"
#include "lang/ResourceIds.h"
#include "mainwnd/CommandTable.h"
#include "mainwnd/OsdTexts.h"

namespace mainwnd::statecmd {

inline constexpr UINT kIdNextExitMode = 1091;

// A mode outside 0 to 4 gets the text for "none", so a bad stored value can't index past the
// table.
const wchar_t* ShutdownText(int mode) {
    static const wchar_t* const kTexts[] = {L"lang_ShutdownNone", L"lang_ShutdownEof", L"lang_ShutdownEol",
                                            L"lang_ShutdownVekEof", L"lang_ShutdownVekEol"};
    return mode >= 0 && mode <= 4 ? kTexts[mode] : kTexts[0];
}

} // namespace mainwnd::statecmd

void CBaseWnd::OnAlwaysOnTop() {
    // Choosing the active mode again turns it off. From mode 2 this switches straight to 1, since
    // the two on-top modes share one setting.
    const bool on = g_setting.nOnTopMode != 1;
    SetOnTopMode(on ? 1 : 0, FALSE);
    ShowOsdMessage(0, mainwnd::StringTable(on ? L"lang_AlwaysOnTopOn" : L"lang_AlwaysOnTopOff"));
}

void CBaseWnd::OnInPlayOnTop() {
    const bool on = g_setting.nOnTopMode != 2;
    SetOnTopMode(on ? 2 : 0, FALSE);
    ShowOsdMessage(0, mainwnd::StringTable(on ? L"lang_PlayOnTopOn" : L"lang_PlayOnTopOff"));
}

void CBaseWnd::OnPreference() {
    ShowPreferences(-1, -1);
}
void CBaseWnd::OnVideoExpert() {
    ShowPreferences(3, 0);
}
void CBaseWnd::OnSetFilter() {
    ShowPreferences(5, 3);
}

void CBaseWnd::OnShowTaskbar() {
    g_setting.bShowTrayIcon = g_setting.bShowTrayIcon ? 0 : 1;
    ShowTrayIcon(TRUE);
    // Read after the flip above, so the message describes the new state: with the tray icon on,
    // the taskbar counts as hidden.
    ShowOsdMessage(0, mainwnd::StringTable(g_setting.bShowTrayIcon ? L"lang_HideTaskbar" : L"lang_ShowTaskbar"));
}

void CBaseWnd::SetShutdownMode(int mode) {
    g_setting.nShutdownMode = mode;
    ShowOsdMessage(0, mainwnd::StringTable(mainwnd::statecmd::ShutdownText(mode)));
}

// Picking the mode already in force switches it off, so each menu entry works as a toggle. An id
// outside the four changes nothing.
void CBaseWnd::OnShutdownChoice(UINT id) {
    int mode = 0;
    switch (id) {
    case ID_SHUTDOWN_EOF: mode = 1; break;
    case ID_SHUTDOWN_EOL: mode = 2; break;
    case ID_SHUTDOWN_VEK_EOF: mode = 3; break;
    case ID_SHUTDOWN_VEK_EOL: mode = 4; break;
    default: return;
    }
    SetShutdownMode(g_setting.nShutdownMode == mode ? 0 : mode);
}

// Steps 0, 1, 2 and back to 0. Modes 3 and 4 belong to OnExitNext and count as 0 here, so from 4
// the next mode is 1.
void CBaseWnd::OnShutdownNext() {
    const int mode = g_setting.nShutdownMode > 2 ? 0 : g_setting.nShutdownMode;
    SetShutdownMode((mode + 1) % 3);
}

// The counterpart for the other pair: any mode up to 2 goes to 3, then 4, then 0.
void CBaseWnd::OnExitNext() {
    const int mode = g_setting.nShutdownMode;
    SetShutdownMode(mode <= 2 ? 3 : (mode == 3 ? 4 : 0));
}

// Each press undoes one level: first full screen, then a minimized or maximized window. In a
// normal window it closes the player if no media is open, and otherwise minimizes it.
void CBaseWnd::OnEscape() {
    if (g_setting.nScreenMode != 0) {
        ApplyScreenMode(0);
    } else if (IsIconic() || IsZoomed()) {
        ShowWindow(SW_RESTORE);
    } else if (GetCurrentMediaPath().empty()) {
        PostMessage(WM_CLOSE, 0, 0);
    } else {
        OnSysMinimize();
        // The graph is left alone while its own thread is closing the media.
        if (!MediaClosingOnGraphThread()) GraphPlay(false);
    }
}

namespace mainwnd {

std::span<const CommandRow> StateCommandRows() {
    using Self = CBaseWnd;
    // Static because the returned span only points at the rows. Each row fills one of two handler
    // slots: the first takes no argument, the second receives the command id, which
    // OnShutdownChoice needs to tell its four ids apart.
    static const CommandRow rows[] = {
        {ID_ALWAYS_ONTOP, ID_ALWAYS_ONTOP, &Self::OnAlwaysOnTop, nullptr},
        {ID_INPLAY_ONTOP, ID_INPLAY_ONTOP, &Self::OnInPlayOnTop, nullptr},
        {ID_PREFERENCE, ID_PREFERENCE, &Self::OnPreference, nullptr},
        {ID_VIDEO_EXPERT, ID_VIDEO_EXPERT, &Self::OnVideoExpert, nullptr},
        {ID_SET_FILTER, ID_SET_FILTER, &Self::OnSetFilter, nullptr},
        {ID_SHOW_TASKBAR, ID_SHOW_TASKBAR, &Self::OnShowTaskbar, nullptr},
        {ID_SHUTDOWN_EOF, ID_SHUTDOWN_EOF, nullptr, &Self::OnShutdownChoice},
        {ID_SHUTDOWN_EOL, ID_SHUTDOWN_EOL, nullptr, &Self::OnShutdownChoice},
        {ID_SHUTDOWN_VEK_EOF, ID_SHUTDOWN_VEK_EOF, nullptr, &Self::OnShutdownChoice},
        {ID_SHUTDOWN_VEK_EOL, ID_SHUTDOWN_VEK_EOL, nullptr, &Self::OnShutdownChoice},
        {ID_SHUTDOWN, ID_SHUTDOWN, &Self::OnShutdownNext, nullptr},
        {statecmd::kIdNextExitMode, statecmd::kIdNextExitMode, &Self::OnExitNext, nullptr},
        {ID_ESCAPE, ID_ESCAPE, &Self::OnEscape, nullptr},
    };
    return rows;
}

} // namespace mainwnd
