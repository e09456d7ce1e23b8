// One half of a two-view video, and the main window moved and sized in steps
// on its monitor's work area.

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"
#include "engine/VideoWnd.h"
#include "lang/ResourceIds.h"
#include "mainwnd/CommandTable.h"
#include "mainwnd/OsdTexts.h"
#include "mainwnd/SkinControlIds.h"

#include <algorithm>

// Turns command ids into one stored half-view value or into one change of the window's place and
// size. For a split, the half goes into the pan-scan values first, and with subDrawType 0 the
// subtitles' 3D layout is switched to match. For a window step, the geometry is read into a local
// copy, changed there, applied once and read again for the message. The rows at the end route the
// ids here.
void CBaseWnd::OnSplitView(UINT id) {
    const int split = id == ID_SPLIT_LR_L ? 1 : id == ID_SPLIT_LR_R ? 2 : id == ID_SPLIT_UD_U ? 3 : 4;
    PanScanParams ps = GetPanScan();
    ps.halfView = split;
    StorePanScan(ps);
    if (g_setting.subDrawType == 0) {
        // The subtitles follow the half shown.
        if (split <= 2) {
            OnSubtitle3DMode(ID_SUB_3D_LEFT_RIGHT);
        } else {
            g_setting.n3DSubMode = 1;
            g_setting.b3DSubSideBySide = 0;
            SetSubtitleRenderMode(0);
            SetMessageRenderMode(g_setting.msgDrawType);
            if (g_setting.msgDrawType != 0 && m_wndVideo && m_wndVideo->m_hWnd) {
                m_wndVideo->SetTextStyle(&g_setting.subFontStyle, CVideoWnd::kLayerSubtitle);
                m_wndVideo->SetTextStyle(&g_setting.msgFontStyle, CVideoWnd::kLayerMessage);
            }
            ShowOsdMessage(0, mainwnd::StringTable(L"Lang_3DMsgTopBottom"));
        }
    }
    ShowOsdMessage(OSD_NO_VIDEO, mainwnd::StringTable(L"lang_PsMsg"), ps.posX - 100, ps.posY - 100, ps.sizeX,
                   ps.sizeY);
}

SIZE CBaseWnd::SkinMinimumWindowSize() {
    // The skin's smallest client area (with the channel panel when it shows),
    // as a window size.
    int width = m_skinGeometry.minSize.cx;
    // The dock width counts only when the skin has the channel control and the setting shows it;
    // otherwise the skin's own minimum stands.
    if (SkinControl(mainwnd::kSkinChannelWindow) && g_setting.bShowChannelWnd) width += m_nChannelDockWidth;
    RECT r{0, 0, width, m_skinGeometry.minSize.cy};
    FitWindowRectToVideo(&r, FALSE, TRUE);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

void CBaseWnd::OnWindowStep(UINT id) {
    SWindowGeometry g;
    if (!GetWindowGeometry(&g)) return;
    switch (id) {
    // Moves stop at the work area's edge: with workLeft 0, x 15 and a step of 20, -5 becomes 0.
    case ID_PSW_LEFT: g.x = std::max(g.x - g.moveStep, g.workLeft); break;
    // The limit is for the left edge, so the width comes off: workRight 1920 and width 800 give at
    // most 1120.
    case ID_PSW_RIGHT: g.x = std::min(g.x + g.moveStep, g.workRight - g.width); break;
    case ID_PSW_TOP: g.y = std::max(g.y - g.moveStep, g.workTop); break;
    case ID_PSW_BOTTOM: g.y = std::min(g.y + g.moveStep, g.workBottom - g.height); break;
    case ID_PSW_LEFTTOP: g.x = g.workLeft, g.y = g.workTop; break;
    case ID_PSW_RIGHTTOP: g.x = g.workRight, g.y = g.workTop; break;
    case ID_PSW_RIGHTBOTTOM: g.x = g.workRight, g.y = g.workBottom; break;
    case ID_PSW_LEFTBOTTOM: g.x = g.workLeft, g.y = g.workBottom; break;
    case ID_PSW_SIZE_UP: {
        // The height's growth is divided by the old width plus the step, so the old width is kept
        // before it changes: 640 x 360 with step 20 adds 360 * 20 / 660 = 10.
        const int oldWidth = g.width;
        g.width = std::min(g.width + g.sizeStep, g.maxWidth);
        g.height = std::min(g.height + g.height * g.sizeStep / (oldWidth + g.sizeStep), g.maxHeight);
        break;
    }
    case ID_PSW_SIZE_DN: {
        g.width = std::max(g.width - g.sizeStep, g.minWidth);
        // The divisor is the width already reduced, and at least 1 so that a zero width cannot
        // divide.
        g.height = std::max(g.height - g.height * g.sizeStep / std::max(1, g.width), g.minHeight);
        const SIZE minimum = SkinMinimumWindowSize();
        // Either side falling short sets both: 300 x 280 against a minimum of 320 x 240 becomes
        // 320 x 240.
        if (g.width < minimum.cx || g.height < minimum.cy) g.width = minimum.cx, g.height = minimum.cy;
        break;
    }
    default: break;
    }
    if (id == ID_PSW_CENTER)
        CenterWindow(nullptr);
    else
        MoveWindowByGeometry(&g);
    // Centring never touches g, so the message needs the geometry read again after the move.
    GetWindowGeometry(&g);
    ShowOsdMessage(0, mainwnd::StringTable(L"lang_PsMsg"), g.x, g.y, g.width, g.height);
}

namespace mainwnd {

std::span<const CommandRow> WindowStepCommandRows() {
    using Self = CBaseWnd;
    static const CommandRow rows[] = {
        {ID_SPLIT_LR_R, ID_SPLIT_UD_U, nullptr, &Self::OnSplitView}, // 1310-1313
        {ID_PSW_RIGHT, ID_PSW_BOTTOM, nullptr, &Self::OnWindowStep}, // 33063-33066
        {ID_PSW_CENTER, ID_PSW_SIZE_DN, nullptr, &Self::OnWindowStep}, // 33068-33070
        {ID_PSW_LEFTBOTTOM, ID_PSW_RIGHTBOTTOM, nullptr, &Self::OnWindowStep}, // 33075-33078
    };
    return rows;
}

} // namespace mainwnd
