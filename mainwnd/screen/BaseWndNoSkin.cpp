// Built while the skin framework's code is not in the tree: no skin is bound,
// so no control exists and every control read answers as for a skin that
// lacks the control.

#include "mainwnd/BaseWnd.h"

HWND CBaseWnd::SkinControlWindow(UINT) {
    return nullptr;
}

bool CBaseWnd::IsSkinControlVisible(UINT) {
    return false;
}

bool CBaseWnd::SetSkinText(UINT, const std::wstring&) {
    return false;
}

std::wstring CBaseWnd::SkinText(UINT) const {
    return {};
}

HWND CBaseWnd::SkinFlashInnerWindow(UINT) {
    return nullptr;
}

void CBaseWnd::ShowSkinControl(UINT, bool) {}

bool CBaseWnd::IsSkinControlShownFlag(UINT) {
    return false;
}

void CBaseWnd::SetSkinTooltip(UINT, const std::wstring&) {}

int CBaseWnd::SkinControlWidth(UINT) {
    return -1;
}

RECT CBaseWnd::SkinControlScreenRect(UINT) {
    return RECT{};
}

void CBaseWnd::PostSkinRefresh(YXConBase*) {}

void CBaseWnd::PostSkinRefreshAll(UINT) {}

void CBaseWnd::InvalidateSkinControl(YXConBase*) {}

bool CBaseWnd::IsSkinSliderDragging(UINT) {
    return false;
}

int CBaseWnd::SkinVolumeValue() {
    return -1;
}

// Without the skin framework there are no skins to list.
void CBaseWnd::BuildSkinMenu(CMenu*) {
    m_arrSkinNames.clear();
    m_arrSkinFiles.clear();
}
