// Pan and scan: moving and scaling the picture inside the video area in steps,
// within the bounds the video window's record carries.

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"
#include "engine/VideoWnd.h"
#include "lang/ResourceIds.h"
#include "mainwnd/CommandTable.h"
#include "mainwnd/OsdTexts.h"

#include <algorithm>

// Moves and scales the picture inside the video area, one step per command. A command works on a
// copy of the video window's record, clamps the copy to the bounds it carries and stores it back,
// which also lays the video out again. Without a video window the read gives a default record and
// the store does nothing, so the message still appears but no value is kept.
PanScanParams CBaseWnd::GetPanScan() {
    return m_wndVideo ? m_wndVideo->PanScan() : PanScanParams();
}

void CBaseWnd::StorePanScan(const PanScanParams& params) {
    if (!m_wndVideo) return;
    m_wndVideo->PanScan() = params;
    m_wndVideo->UpdateVideoLayout();
}

void CBaseWnd::OnPanScan(UINT id) {
    PanScanParams ps = GetPanScan();
    // A corner command matches in both dx and dy: left-top gives -1 and -1. Size commands leave
    // both at 0.
    const int dx = id == ID_PS_LEFT || id == ID_PS_LEFTTOP || id == ID_PS_LEFTBOTTOM     ? -1
                   : id == ID_PS_RIGHT || id == ID_PS_RIGHTTOP || id == ID_PS_RIGHTBOTTOM ? 1
                                                                                          : 0;
    const int dy = id == ID_PS_TOP || id == ID_PS_LEFTTOP || id == ID_PS_RIGHTTOP          ? -1
                   : id == ID_PS_BOTTOM || id == ID_PS_LEFTBOTTOM || id == ID_PS_RIGHTBOTTOM ? 1
                                                                                           : 0;
    // The plain size commands set dw and dh alike, while the width and height commands leave the
    // other factor at 0.
    const int dw = id == ID_PS_SIZE_UP || id == ID_PS_WITH_UP ? 1 : id == ID_PS_SIZE_DN || id == ID_PS_WITH_DN ? -1 : 0;
    const int dh =
        id == ID_PS_SIZE_UP || id == ID_PS_HEIGHT_UP ? 1 : id == ID_PS_SIZE_DN || id == ID_PS_HEIGHT_DN ? -1 : 0;
    if (id == ID_PS_DEFAULT) {
        ps.Reset();
        // The whole picture again: no half is shown, so no 3D subtitle either
        // (the render modes are left as they are).
        g_setting.n3DSubMode = 0;
    } else {
        // A step that would pass a bound stops on it.
        ps.posX = std::clamp(ps.posX + dx * ps.posStep, ps.posMin, ps.posMax);
        ps.posY = std::clamp(ps.posY + dy * ps.posStep, ps.posMin, ps.posMax);
        ps.sizeX = std::clamp(ps.sizeX + dw * ps.sizeStep, ps.sizeMin, ps.sizeMax);
        ps.sizeY = std::clamp(ps.sizeY + dh * ps.sizeStep, ps.sizeMin, ps.sizeMax);
    }
    StorePanScan(ps);
    // Positions are shown relative to 100: a stored 95 reads as -5. Sizes are shown as stored.
    ShowOsdMessage(OSD_NO_VIDEO, mainwnd::StringTable(L"lang_PsMsg"), ps.posX - 100, ps.posY - 100, ps.sizeX,
                   ps.sizeY);
}

namespace mainwnd {

std::span<const CommandRow> PanScanCommandRows() {
    using Self = CBaseWnd;
    // Static, because the returned span only points at the rows.
    static const CommandRow rows[] = {
        {ID_PS_DEFAULT, ID_PS_DEFAULT, nullptr, &Self::OnPanScan},
        {ID_PS_SIZE_UP, ID_PS_HEIGHT_DN, nullptr, &Self::OnPanScan}, // 32925-32930
        {ID_PS_RIGHT, ID_PS_LEFT, nullptr, &Self::OnPanScan},        // 32931-32932
        {ID_PS_TOP, ID_PS_BOTTOM, nullptr, &Self::OnPanScan},        // 32599-32600
        {ID_PS_LEFTTOP, ID_PS_LEFTTOP, nullptr, &Self::OnPanScan},
        {ID_PS_RIGHTTOP, ID_PS_RIGHTBOTTOM, nullptr, &Self::OnPanScan}, // 32938-32940
    };
    return rows;
}

} // namespace mainwnd
