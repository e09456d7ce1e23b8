// Fitting the window to the video's ratio, and minimising with a pause.

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"
#include "lang/ResourceIds.h"
#include "mainwnd/CommandTable.h"
#include "mainwnd/OsdTexts.h"
#include "mainwnd/SkinControlIds.h"

#include <cstdlib>

namespace {

// The rows built at the end tie two command ids to CBaseWnd handlers. Fitting resizes the window
// only in window mode; minimising also stops playback and removes the video host's region, which
// OnSize asks for again on a restore into full screen.
constexpr UINT kFitCmdMinimizeAndPause = 1301;

} // namespace

void CBaseWnd::OnSizeToFit() {
    if (!IsIconic() && !IsZoomed() && g_setting.nKeepRatio != 0 && g_setting.nScreenMode == 0) {
        CRect window;
        GetWindowRect(&window);
        // The fit works on a copy, so the old size stays available for the comparison below.
        RECT fitted = window;
        if (FitWindowRectToVideo(&fitted, FALSE, FALSE)) {
            const int dw = std::abs((fitted.right - fitted.left) - window.Width());
            const int dh = std::abs((fitted.bottom - fitted.top) - window.Height());
            // A one-pixel difference is rounding: moving would only make the window creep.
            if (dw != 1 && dh != 1)
                MoveWindow(fitted.left, fitted.top, fitted.right - fitted.left, fitted.bottom - fitted.top, TRUE);
        }
    }
    // Shown even when the window was not resized.
    ShowOsdMessage(0, mainwnd::StringTable(L"lang_SizeFit"));
}

void CBaseWnd::OnMinimizeAndPause() {
    ShowWindow(SW_MINIMIZE);
    // Hiding also takes away the taskbar button, so it is done only while the tray icon is there.
    if (TrayIconShown()) ShowWindow(SW_HIDE);
    if (GraphPlaybackState() >= 4) GraphPlay(false);
    if (SkinControl(mainwnd::kSkinVideoHost) && g_setting.nScreenMode > 0) {
        KillTimer(mainwnd::kTimerFullScreenReturn);
        RemoveVideoHostRegion(true);
        m_bRegionApplied = 0;
    } else if (m_bBorderless && SkinControl(mainwnd::kSkinVideoHost)) {
        RemoveVideoHostRegion(false);
    }
}

void CBaseWnd::OnSizeToFitCommand() {
    OnSizeToFit();
}

namespace mainwnd {

std::span<const CommandRow> FitCommandRows() {
    using Self = CBaseWnd;
    // Static because the returned span only points at these rows, which must outlive the call.
    static const CommandRow rows[] = {
        {ID_SIZE_TOFIT, ID_SIZE_TOFIT, &Self::OnSizeToFitCommand, nullptr},
        {kFitCmdMinimizeAndPause, kFitCmdMinimizeAndPause, &Self::OnMinimizeAndPause, nullptr},
    };
    return rows;
}

} // namespace mainwnd
