// Skin control binding: the control-id file of the UI language and the ids
// the player defines itself are given to the skin window, which builds its
// controls and runs its script; then every control the player drives is
// looked up by id and kept when it is of the kind the player expects. A
// control the skin lacks (or has under another kind) stays unbound, and every
// user of the table tests for that.

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"
#include "app/GlobalTexts.h"
#include "app/ProgramIdentity.h"
#include "app/UsageReport.h"
#include "common/ShellHelpers.h"
#include "common/UILanguage.h"
#include "lang/ResourceIds.h"
#include "mainwnd/MainWndResources.h"
#include "mainwnd/OsdTexts.h"
#include "mainwnd/SkinControlIds.h"
#include "online/browser/ShockwaveFlash.h"
#include "platform/net/WinInet.h"
#include "platform/user/UserLayer.h"
#include "skin/YXConBrowser.h"
#include "skin/YXConButton.h"
#include "skin/YXConEdit.h"
#include "skin/YXConFlash.h"
#include "skin/YXConListBox.h"
#include "skin/YXConSlider.h"
#include "skin/YXConStatic.h"
#include "skin/YXWindowMain.h"

#include <algorithm>

namespace skin_bind {

enum class Kind { Any, Window, Child, Static, Button, Slider, Browser, Dmb, List, Edit };

struct Row {
    UINT id;
    Kind kind;
};

// A menu item's caption as a window's name: without its shortcut, its
// mnemonic marks and the dots that say a window opens.
std::wstring DesktopNameOfMenuItem(const std::wstring& menuText) {
    std::wstring name = menuText.substr(0, menuText.find(L'\t'));
    name.erase(std::remove(name.begin(), name.end(), L'&'), name.end());
    while (!name.empty() && (name.back() == L'.' || name.back() == L' '))
        name.pop_back();
    return name;
}

// Every control the player drives, in the order it is looked up. Rows whose
// id also names a child window (1001-1003) bind the docked static there.
const Row kRows[] = {
    {500, Kind::Window},
    {1000, Kind::Child},
    {1001, Kind::Child},
    {1002, Kind::Child},
    {1003, Kind::Child},
    {1004, Kind::Child},
    {1007, Kind::Child},
    {1008, Kind::Child},
    {1009, Kind::Child},
    {1010, Kind::Child},
    {1011, Kind::Child},
    {209, Kind::Static},
    {1001, Kind::Static},
    {1002, Kind::Static},
    {1003, Kind::Static},
    {ID_SYS_MAXIMIZE, Kind::Button},
    {ID_AD, Kind::Any},
    {ID_AD_FRAME, Kind::Any},
    {ID_PLAYPAUSE, Kind::Button},
    {ID_PLAYPAUSE2, Kind::Button},
    {ID_MUTE, Kind::Button},
    {ID_MUTE2, Kind::Button},
    {ID_PL_REPEAT, Kind::Button},
    {ID_PL_SHUFFLE, Kind::Button},
    {ID_FIND_SUBTITLE, Kind::Button},
    {TABID_MAIN, Kind::Button},
    {TABID_SUB_1, Kind::Button},
    {ID_CHANNEL_TOGGLESHOW, Kind::Button},
    {1300, Kind::Button},
    {ID_BTN_ONTOPMODE, Kind::Button},
};

// The rows looked up after the on-top mode is applied.
const Row kRestRows[] = {
    {200, Kind::Slider},
    {201, Kind::Slider},
    {202, Kind::Slider},
    {210, Kind::Slider},
    {321, Kind::Slider},
    {303, Kind::Static},
    {304, Kind::Static},
    {305, Kind::Static},
    {306, Kind::Static},
    {307, Kind::Static},
    {308, Kind::Static},
    {309, Kind::Static},
    {310, Kind::Static},
    {311, Kind::Static},
    {312, Kind::Static},
    {320, Kind::Static},
    {501, Kind::Static},
    {502, Kind::Static},
    {503, Kind::Static},
    {504, Kind::Static},
    {505, Kind::Static},
    {522, Kind::Static},
    {506, Kind::Static},
    {507, Kind::Static},
    {508, Kind::Static},
    {510, Kind::Static},
    {511, Kind::Static},
    {512, Kind::Static},
    {513, Kind::Static},
    {518, Kind::Static},
    {519, Kind::Static},
    {515, Kind::Static},
    {516, Kind::Static},
    {517, Kind::Static},
    {521, Kind::Static},
    {523, Kind::Static},
    {203, Kind::Browser},
    {204, Kind::Browser},
    {ID_AD_HTML, Kind::Browser},
    {ID_AD_HTML_STATIC, Kind::Static},
    {206, Kind::Dmb},
    {400, Kind::List},
    {CID_SLIDER_BRIGHTNESS, Kind::Slider},
    {CID_SLIDER_CONTRAST, Kind::Slider},
    {CID_SLIDER_SATURATION, Kind::Slider},
    {CID_SLIDER_EQ_0 + 0, Kind::Slider},
    {CID_SLIDER_EQ_0 + 1, Kind::Slider},
    {CID_SLIDER_EQ_0 + 2, Kind::Slider},
    {CID_SLIDER_EQ_0 + 3, Kind::Slider},
    {CID_SLIDER_EQ_0 + 4, Kind::Slider},
    {CID_SLIDER_EQ_0 + 5, Kind::Slider},
    {CID_SLIDER_EQ_0 + 6, Kind::Slider},
    {CID_SLIDER_EQ_0 + 7, Kind::Slider},
    {CID_SLIDER_EQ_0 + 8, Kind::Slider},
    {CID_SLIDER_EQ_0 + 9, Kind::Slider},
    {CID_SLIDER_VOL_MASTER, Kind::Slider},
    {CID_SLIDER_VOL_MASTER + 1, Kind::Slider},
    {CID_SLIDER_VOL_PAN, Kind::Slider},
    {ID_EQ_TOGGLEUSE, Kind::Button},
    {CID_EQ_PRESET_LIST, Kind::Button},
    {CID_SLIDER_SUB_SIZE, Kind::Slider},
    {CID_SLIDER_SUB_SIZE + 1, Kind::Slider},
    {CID_SLIDER_SUB_SIZE + 2, Kind::Slider},
    {CID_SECTIONRTP_TIME_S, Kind::Static},
    {CID_SECTIONRTP_TIME_S + 1, Kind::Static},
    {CID_SELECT_AUDIO_LIST, Kind::Button},
    {CID_PLAY_SEEK_TIME, Kind::Button},
    {IDR_POPUP_PLAY_SEEK_BIG_TIME, Kind::Button},
    {CID_SUB_SIZE, Kind::Button},
    {IDR_POPUP_SUB_FONT, Kind::Button},
    {CID_RATIO, Kind::Button},
    {CID_SELECT_SUB_LIST, Kind::Button},
    {CID_SLIDER_PLAY_RATE, Kind::Slider},
    {CID_SHOW_PLAY_RATE, Kind::Static},
    {CID_SHOW_SUB_POS, Kind::Static},
    {CID_SHOW_SUB_SYNC, Kind::Static},
    {CID_SHOW_AUDIO_SYNC, Kind::Static},
    {CID_ONE_HORIZON, Kind::Button},
    {CID_ONE_VERTICAL, Kind::Button},
    {CID_TWO_HORIZON, Kind::Button},
    {CID_TWO_VERTICAL, Kind::Button},
    {CID_TWO_TAB, Kind::Button},
    {CONTROLID_WEB_MOVIE_WRAPPER, Kind::Static},
    {CONTROLID_WEB_MOVIE, Kind::Browser},
    {ID_SEARCHBOX, Kind::Edit},
    {ID_WEB_BGCOLER, Kind::Static},
    {33485, Kind::Button},
    {33484, Kind::Button},
    {33473, Kind::Button},
    {33474, Kind::Button},
    {33475, Kind::Button},
    {33476, Kind::Button},
    {ID_BTN_YOUTUBE_QUALITY, Kind::Button},
    {33500, Kind::Button},
    {33501, Kind::Button},
    {ID_BTN_SUBFIND, Kind::Button},
    {ID_CONTROLPANEL_TOGGLESHOW, Kind::Button},
    {4602, Kind::Button},
};

bool IsKind(YXConBase* c, Kind kind) {
    switch (kind) {
    case Kind::Any:
        return true;
    case Kind::Window:
        return dynamic_cast<YXConWindow*>(c) != nullptr;
    case Kind::Child:
        return dynamic_cast<YXWindowChild*>(c) != nullptr;
    case Kind::Static:
        return dynamic_cast<YXConStatic*>(c) != nullptr;
    case Kind::Button:
        return dynamic_cast<YXConButton*>(c) != nullptr;
    case Kind::Slider:
        return dynamic_cast<YXConSlider*>(c) != nullptr;
    case Kind::Browser:
        return dynamic_cast<YXConBrowser*>(c) != nullptr;
    case Kind::Dmb:
        return dynamic_cast<YXDMBControl*>(c) != nullptr;
    case Kind::List:
        return dynamic_cast<YXCustomListBox*>(c) != nullptr;
    case Kind::Edit:
        return dynamic_cast<YXConEdit*>(c) != nullptr;
    }
    return false;
}

bool IsDockId(UINT id) {
    return id >= 1001 && id <= 1003;
}

} // namespace skin_bind

void CBaseWnd::NameSkinWindowsForDesktop() {
    const std::wstring product = GetProductDisplayName();
    for (const auto& row : skin_bind::kRows) {
        if (row.kind != skin_bind::Kind::Child) continue;
        YXWindowMain* window = SkinChildWindow(row.id);
        if (!window || !window->m_hWnd) continue;
        // The playlist and the control panel are named as the menu command
        // that shows them; the other windows carry the product's name alone.
        const wchar_t* menuKey = row.id == mainwnd::kSkinPlaylistWindow ? L"ID_PLAYLIST_TOGGLESHOW"
                                 : row.id == mainwnd::kSkinControlPanel ? L"ID_CONTROLPANEL_TOGGLESHOW"
                                                                        : nullptr;
        const std::wstring name =
            menuKey ? skin_bind::DesktopNameOfMenuItem(CUILanguage::GetInstance().GetText(menuKey, L"MENU"))
                    : L"";
        vek::user::SetWindowDesktopTitle(window->m_hWnd, name.empty() ? product : name + L" - " + product);
    }
}

YXWindowMain* CBaseWnd::SkinChildWindow(UINT id) const {
    return dynamic_cast<YXWindowChild*>(SkinControl(id));
}

YXConBase* CBaseWnd::SkinStatic(UINT id) const {
    if (skin_bind::IsDockId(id)) {
        auto it = m_skinStatics.find(id);
        return it == m_skinStatics.end() ? nullptr : it->second;
    }
    YXConBase* c = SkinControl(id);
    return c && !c->IsWindowControl() ? c : nullptr;
}

void CBaseWnd::ClearSkinControls() {
    // The mini-app host lets go of the skin's browsers before they go.
    DetachMiniAppHost();
    DetachPlaylistListBox();
    m_skinControls.clear();
    m_skinStatics.clear();
    m_pPlaylistBox = nullptr;
}

void CBaseWnd::SetAdMovieStartVariables(IShockwaveFlash* movie) {
    auto set = [movie](const wchar_t* name, const std::wstring& value) {
        BSTR n = SysAllocString(name);
        BSTR v = SysAllocStringLen(value.data(), static_cast<UINT>(value.size()));
        movie->SetVariable(n, v);
        SysFreeString(v);
        SysFreeString(n);
    };
    const bool kidsLock = g_setting.sKidsLock == L"1";
    const std::wstring version = mainwnd::kVersionText;
    set(L"VEK_NETCONNECTION", Yul::IsInternetConnected() ? L"on" : L"off");
    if (kidsLock) set(L"callFunc", L"OnKids");
    set(L"VEK_KIDSLOCK", kidsLock ? L"yes" : L"no");
    set(L"VEK_VERSTR", version);
    set(L"VEK_DEVNUM", version.size() > 4 ? version.substr(version.size() - 4) : version);
    set(L"VEK_CLIENTIP", GetLocalIpText());
}

bool CBaseWnd::BindSkinControls() {
    // 1. The control-id file of the UI language.
    const std::wstring idFile = GetControlIdFilePath();
    if (!m_pSkinWnd->LoadControlIdDefinitions(idFile)) {
        if (CUILanguage::GetInstance().IsLoaded())
            ShowSkinMessage(vek::text::FormatPrintf(mainwnd::StringTable(L"lang_CantLoadControlID"),
                                                    {m_pSkinWnd->GetLoadErrorText()}));
        else
            ShowSkinMessage(vek::text::FormatPrintf(L"Failed to open ControlID file.\n\n%s", {idFile}));
        return false;
    }
    // 2. The ids the player defines itself.
    m_pSkinWnd->AddControlId(L"ID_AD", ID_AD);
    m_pSkinWnd->AddControlId(L"ID_AD_FRAME", ID_AD_FRAME);
    if (m_bFlashInstalled) m_pSkinWnd->AddControlId(L"ID_AD_FLASH", ID_AD_FLASH);
    m_pSkinWnd->AddControlId(L"ID_AD_HTML", ID_AD_HTML);
    m_pSkinWnd->AddControlId(L"ID_AD_HTML_STATIC", ID_AD_HTML_STATIC);
    m_pSkinWnd->AddControlId(L"ID_CP_PLAY_SEEK_CAPTION", ID_CP_PLAY_SEEK_CAPTION);
    m_pSkinWnd->AddControlId(L"ID_CP_PLAY_SPEED_CAPTION", ID_CP_PLAY_SPEED_CAPTION);
    m_pSkinWnd->AddControlId(L"ID_CP_PLAY_REPEAT_CAPTION", ID_CP_PLAY_REPEAT_CAPTION);
    m_pSkinWnd->AddControlId(L"CONTROLID_WEB_MOVIE", CONTROLID_WEB_MOVIE);
    // 3. The controls with the chosen colour theme, and the script's "main".
    if (!m_pSkinWnd->BuildSkin(g_setting.nSkinColorThemeIndex)) {
        ShowSkinMessage(vek::text::FormatPrintf(mainwnd::StringTable(L"lang_ErrAtProcessSkin"),
                                                {m_pSkinWnd->GetLoadErrorText()}));
        return false;
    }
    // 4. The package is not read again until the next load (the theme
    // changes open it again for their pictures).
    m_pSkinWnd->ApplyTooltipStyle();
    m_pSkinWnd->CloseSkinSource();
    // 5. The lookups; the on-top mode goes to its button between the two parts.
    ClearSkinControls();
    auto bind = [&](const skin_bind::Row& row) {
        YXConBase* c = m_pSkinWnd->GetControl(static_cast<int>(row.id));
        if (!c || !skin_bind::IsKind(c, row.kind)) return;
        if (skin_bind::IsDockId(row.id) && row.kind == skin_bind::Kind::Static)
            m_skinStatics[row.id] = c;
        else
            m_skinControls[row.id] = c;
    };
    for (const auto& row : skin_bind::kRows) bind(row);
    SetOnTopMode(g_setting.nOnTopMode, FALSE);
    for (const auto& row : skin_bind::kRestRows) bind(row);
    m_pPlaylistBox = SkinControlAs<YXCustomListBox>(mainwnd::kSkinPlaylistList);
    // 6.
    if (auto* search = SkinControlAs<YXConEdit>(ID_SEARCHBOX)) search->SetCueText(L"Buscarlos en YouTube");
    // 7.
    if (auto* webMovie = SkinControlAs<YXConBrowser>(CONTROLID_WEB_MOVIE))
        webMovie->companion = SkinStatic(CONTROLID_WEB_MOVIE_WRAPPER);
    // 8. The playlist's list control.
    AttachPlaylistListBox();
    // 9. The video window lives in the host control 500.
    if (HWND video = VideoWindowHandle()) {
        if (YXConBase* host = SkinControl(mainwnd::kSkinVideoHost)) {
            host->nativeWindow = video;
            ::ShowWindow(video, SW_SHOW);
            // Above the skin window that shares its parent, or the skin covers the picture.
            ::SetWindowPos(video, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        } else {
            ::ShowWindow(video, SW_HIDE);
        }
    }
    NameSkinWindowsForDesktop();
    // 10-11. The browsers' and Flash movies' reports come to the window.
    ConnectSkinPageReceivers();
    // 12.
    ApplyChannelPanelDefault();
    // 13.
    for (UINT id : {511u, 513u, 512u}) {
        if (YXConBase* c = SkinStatic(id)) {
            c->visible = 0;
            PostSkinRefresh(c);
        }
    }
    if (YXConBase* frame = SkinStatic(CONTROLID_WEB_MOVIE_WRAPPER)) {
        frame->visible = VideoHasLogo() ? 0 : 1;
        PostSkinRefresh(frame);
    }
    // 14.
    if (g_setting.bRepeat >= 0) SetSkinButtonImage(ID_PL_REPEAT, g_setting.bRepeat ? 1 : 0);
    if (g_setting.bShuffle >= 0) SetSkinButtonImage(ID_PL_SHUFFLE, g_setting.bShuffle ? 1 : 0);
    // 15.
    if (auto* adMovie = SkinControlAs<YXConFlash>(mainwnd::kSkinAdFlash); adMovie && adMovie->m_pFlash)
        SetAdMovieStartVariables(adMovie->m_pFlash);
    // 16.
    NotifyPagesPlayState();
    UpdateRepeatRangeText();
    // 17. Cookies for the maker's pages, only for the hosts setting.ini names;
    // the signed-in account's cookies come from the settings object.
    g_setting.SetLoginCookies();
    const std::wstring build = L"5234";
    const std::wstring miniHost = MakerServiceHost(L"MINIAPP_HOST");
    const std::wstring appHost = MakerServiceHost(L"APP_HOST");
    if (!miniHost.empty()) {
        const std::wstring address = L"https://" + miniHost + L"/";
        InternetSetCookieW(address.c_str(), L"hid", GetDeviceId().c_str());
        InternetSetCookieW(address.c_str(), L"VekVersion", build.c_str());
        InternetSetCookieW(address.c_str(), L"kids", g_setting.sKidsLock.c_str());
        if (m_streamer.Available()) InternetSetCookieW(address.c_str(), L"DUZezeVersion", L"0006");
    }
    if (!appHost.empty()) {
        const std::wstring address = L"https://" + appHost + L"/";
        InternetSetCookieW(address.c_str(), L"kids", g_setting.sKidsLock.c_str());
    }
    return true;
}
