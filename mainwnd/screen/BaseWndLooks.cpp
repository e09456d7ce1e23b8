// The window's looks that follow the program's state: a random skin at start,
// the active image, the play/pause button of a mini-app item, the web area's
// background colour, the message font after the engine resized it, the
// background movie mode; the second subtitle (its menu and its file) and the
// end text handed to the skin's Flash content.

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"
#include "app/ProgramIdentity.h"
#include "common/PathFunctions.h"
#include "lang/ResourceIds.h"
#include "mainwnd/CommandTable.h"
#include "mainwnd/OsdTexts.h"
#include "mainwnd/OverlayPanels.h"
#include "mainwnd/SkinControlIds.h"
#include "online/MiniAppPlayer.h"
#include "platform/ui/AfxCmn.h"
#include "skin/SkinList.h"
#include "skin/YXConButton.h"
#include "skin/YXConFlash.h"
#include "skin/YXConStatic.h"
#include "skin/YXWindowMain.h"
#include "skin/layered/DlgLayeredWnd.h"
#include "subtitle/ISubtitle.h"

#include <list>
#include <random>

namespace mainwnd::looks {

// Ids of the second-subtitle pop-up's language items.
bool IsSecondLanguageItem(UINT id) {
    return id >= static_cast<UINT>(ID_SUB_EX_LANG_00) && id <= static_cast<UINT>(ID_SUB_EX_LANG_09);
}

void RemoveAllButFirst(CMenu* menu) {
    while (menu->GetMenuItemCount() > 1) menu->RemoveMenu(1, MF_BYPOSITION);
}

} // namespace mainwnd::looks

// ---- start-up and window activation ----

void CBaseWnd::PickRandomSkin() {
    const std::wstring skinsFolder = Yul::GetProgramFolder() + L"SKINS/";
    std::list<SSkinListItem> skins;
    EnumSkins(skinsFolder, L"*.vps", L"SKIN.XML", mainwnd::StringTable(L"YX_SKIN_AT_FOLDER"),
              LanguageCodeOf(g_setting.nSettingLanguage), skins, false);
    if (skins.empty()) return;
    static std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<size_t> pick(0, skins.size() - 1);
    auto it = skins.begin();
    std::advance(it, static_cast<std::ptrdiff_t>(pick(generator)));
    g_setting.sSkinFileName = it->entryName;
    g_setting.sSkinXmlFileName = it->descriptionFile;
}

void CBaseWnd::SetActiveImage(bool active) {
    // Static 501 shows image 0 while the program is active and image 1 while
    // it is not; a missing image leaves the picture as it is.
    auto* mark = SkinControlAs<YXConStatic>(501);
    if (!mark) return;
    const int image = active ? 0 : 1;
    if (mark->images[image]) mark->SetImageNum(image);
    mark->Invalidate();
}

// ---- the mini-app item's looks ----

void CBaseWnd::SetPlayPauseLook(bool pause) {
    auto* button = SkinControlAs<YXConButton>(ID_PLAYPAUSE);
    if (!button) return;
    const int image = pause ? 1 : 0;
    if (!button->images[image]) return;
    button->SetImageNum(image, 0);
    button->checked = pause ? 1 : 0;
    InvalidateSkinControl(button);
}

void CBaseWnd::SetSkinBackgroundColor(UINT id, int colour) {
    auto* area = SkinControlAs<YXConStatic>(id);
    if (!area || area->controlColor == static_cast<COLORREF>(colour)) return;
    area->controlColor = static_cast<COLORREF>(colour);
    area->Update();
    PostSkinRefresh(area);
}

void CBaseWnd::FirePagePositionEvent() {
    if (m_spMiniAppPlayer) m_spMiniAppPlayer->FireUIEvent(8);
}

// ---- the engine's message font ----

void CBaseWnd::SetMessageFont(const SFontStyle& font) {
    // The engine hands the settings' own record: copy before it is stored back.
    const SFontStyle copy = font;
    SetMessageFont(&copy);
}

// ---- the second subtitle ----

bool CBaseWnd::GraphHasOwnSubtitle() {
    // The open took the subtitle from the media's own streams.
    return HasGraphObject() && m_bEmbeddedSubtitle != 0;
}

void CBaseWnd::LoadSecondSubtitle(const std::wstring& path) {
    if (!m_pLayeredWnd) return;
    m_pLayeredWnd->LoadSubtitleFile(path.empty() ? nullptr : path.c_str());
    m_pLayeredWnd->RedrawLayer();
    mainwnd::RefreshLayeredVisibility(*this);
}

void CBaseWnd::BuildSecondSubtitleMenu(CMenu* second) {
    namespace lk = mainwnd::looks;
    if (!second || !m_pLayeredWnd) return;
    ISubtitle* subtitle = SecondSubtitle();
    if (!subtitle) {
        lk::RemoveAllButFirst(second);
        return;
    }
    second->CheckMenuItem(ID_SUB_EX_SHOW, MF_BYCOMMAND | (g_setting.bShowSubEx ? MF_CHECKED : MF_UNCHECKED));
    second->CheckMenuItem(ID_SUB_EX_LANG_KEEP,
                          MF_BYCOMMAND | (g_setting.bKeepSubExLanguage ? MF_CHECKED : MF_UNCHECKED));
    const auto names = CollectSubtitleLanguageNames(subtitle);
    if (names.empty()) {
        lk::RemoveAllButFirst(second);
        return;
    }
    int matched = -1;
    for (int i = 0; i < 10; ++i) {
        const UINT id = ID_SUB_EX_LANG_00 + i;
        if (i < static_cast<int>(names.size())) {
            second->ModifyMenu(id, MF_BYCOMMAND | MF_STRING, id, names[i].second.c_str());
            if (names[i].first == g_setting.nSubExLanguage) matched = i;
        } else {
            second->RemoveMenu(id, MF_BYCOMMAND);
        }
    }
    if (matched >= 0)
        second->CheckMenuRadioItem(ID_SUB_EX_LANG_00, ID_SUB_EX_LANG_09, ID_SUB_EX_LANG_00 + matched, MF_BYCOMMAND);
    if (subtitle->GetKind() == SubtitleKindText) {
        if (g_setting.nSubExLanguage == 0 || matched < 0)
            second->CheckMenuRadioItem(ID_SUB_EX_LANG_ALL, ID_SUB_EX_LANG_ALL, ID_SUB_EX_LANG_ALL, MF_BYCOMMAND);
    } else {
        second->RemoveMenu(ID_SUB_EX_LANG_ALL, MF_BYCOMMAND);
        if (matched < 0)
            second->CheckMenuRadioItem(ID_SUB_EX_LANG_00, ID_SUB_EX_LANG_00, ID_SUB_EX_LANG_00, MF_BYCOMMAND);
    }
}

// ---- the Flash content's end text ----

void CBaseWnd::SendTvEndInfoToFlash() {
    auto* flash = SkinControlAs<YXConFlash>(mainwnd::kSkinFlash1);
    if (!flash || m_lastOpenSrc.m_strPath.empty() || m_lastOpenSrc.m_nMediaFormat != 50) return;
    flash->CallFlashMainFunction(m_lastOpenSrc.m_strPath);
    m_lastOpenSrc.m_strPath.clear();
}

// ---- background movie mode ----

void CBaseWnd::OnBackgroundMovieToggle() {
    m_bBackgroundMovie = m_bBackgroundMovie ? 0 : 1;
    if (m_bBackgroundMovie) {
        ModifyStyleEx(0, WS_EX_TRANSPARENT);
        g_setting.nWindowAlpha = 20;
        SetOnTopMode(1, TRUE);
        ApplyWindowTransparency(20, 0x1111);
        SetScreenMode(1, 0, 1);
        ShowOsdText(0, L"Background Movie Mode : ON");
    } else {
        ModifyStyleEx(WS_EX_TRANSPARENT, 0);
        g_setting.nWindowAlpha = 100;
        SetOnTopMode(0, TRUE);
        ApplyWindowTransparency(100, 0x1111);
        SetScreenMode(0, 0, 1);
        ShowOsdText(0, L"Background Movie Mode : OFF");
    }
}

void CBaseWnd::ClearBackgroundMovieMode() {
    // Switched off the way the command does it, so that the window takes
    // clicks again and is opaque.
    if (m_bBackgroundMovie) OnBackgroundMovieToggle();
}

namespace mainwnd {

std::span<const CommandRow> LooksCommandRows() {
    using Self = CBaseWnd;
    static const CommandRow rows[] = {
        {CID_BACKGROUNDMOVIEMODE_TOGGLE, CID_BACKGROUNDMOVIEMODE_TOGGLE, &Self::OnBackgroundMovieToggle, nullptr},
    };
    return rows;
}

} // namespace mainwnd
