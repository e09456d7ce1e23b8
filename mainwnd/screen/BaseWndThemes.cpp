// What the main window does with a loaded skin: colour themes, changing the
// skin, the skin commands, the logo picture and the idle logo screen, the
// day's text advertisement, and the skin's notifications through which its
// pop-up-menu buttons let the window fill and handle their menus.

#include "mainwnd/BaseWnd.h"

#include "app/AppFiles.h"
#include "app/GlobalSetting.h"
#include "app/ProgramIdentity.h"
#include "app/RegisteredMessages.h"
#include "common/HttpGetFile.h"
#include "common/IniFunctions.h"
#include "common/MonitorFunctions.h"
#include "common/PathFunctions.h"
#include "common/ShellHelpers.h"
#include "common/Unzip.h"
#include "lang/ResourceIds.h"
#include "mainwnd/OsdTexts.h"
#include "mainwnd/SkinControlIds.h"
#include "mainwnd/SkinMenuNotify.h"
#include "online/browser/ShockwaveFlash.h"
#include "platform/core/Files.h"
#include "platform/ui/AfxCmn.h"
#include "platform/ui/AtlWin.h"
#include "skin/SkinFiles.h"
#include "skin/YXConButton.h"
#include "skin/YXConFlash.h"
#include "skin/YXConStatic.h"
#include "skin/YXWindowMain.h"
#include "skin/layered/DlgLayeredWnd.h"

#include <algorithm>
#include <ctime>

namespace skin_themes {

// Set by the first change of the logo screen that is carried out.
bool g_logoScreenShownBefore = false;

// The search resumes after the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, since an empty one matches at each
// position and the loop would not end.
std::wstring ReplaceAll(std::wstring text, const std::wstring& from, const std::wstring& to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::wstring::npos; at += to.size()) text.replace(at, from.size(), to);
    return text;
}

} // namespace skin_themes

namespace mainwnd {

// An adaptive stream is marked with a star: kind "video", rate "2500k", size "1920x1080", format
// "mp4" and codec "avc1" give "*video 2500k, 1920x1080(mp4, avc1)". An empty codec leaves out its
// comma too.
std::wstring FormatYoutubeStreamMenuText(const SYoutubeStreamText& e) {
    const std::wstring codec = e.codec.empty() ? std::wstring() : L", " + e.codec;
    if (e.adaptive) return L"*" + e.kind + L" " + e.bitRate + L", " + e.frameSize + L"(" + e.format + codec + L")";
    return e.quality + L"(" + e.format + codec + L")";
}

// The part of the frame size after the x is the picture height, so "2500k" and "1920x1080" give
// "2500k 1080P". An adaptive stream whose size has no x is named by its bit rate alone.
std::wstring FormatYoutubeQualityLabel(const SYoutubeStreamText& e) {
    if (!e.adaptive) return e.quality;
    const size_t x = e.frameSize.find(L'x');
    if (x == std::wstring::npos) return e.bitRate;
    return e.bitRate + L" " + e.frameSize.substr(x + 1) + L"P";
}

// Compares calendar days in local time, not elapsed hours: banners hidden at 23:50 are due again
// at 00:10. A clock set back to an earlier day gives false.
bool HiddenBannersDue(long long hiddenAt, long long now) {
    const std::time_t a = static_cast<std::time_t>(hiddenAt), b = static_cast<std::time_t>(now);
    std::tm hidden{}, today{};
    localtime_r(&a, &hidden);
    localtime_r(&b, &today);
    // A later year or month counts as a later day too: the banners stay away
    // only for the rest of the day they were hidden on.
    if (today.tm_year != hidden.tm_year) return today.tm_year > hidden.tm_year;
    // The month has to be compared before the day: from 31 January to 1 February the day number
    // falls from 31 to 1, and the day test alone would say not yet.
    if (today.tm_mon != hidden.tm_mon) return today.tm_mon > hidden.tm_mon;
    return today.tm_mday > hidden.tm_mday;
}

} // namespace mainwnd

// ---- colour themes ----

bool CBaseWnd::ApplyColorThemeChange(int index, bool nextOrPrevious, bool) {
    bool changed = false;
    // The value -1 passes this check on purpose and goes on to the skin, as OnNextColorTheme
    // relies on it. Callers for which a negative index is an error must refuse it themselves, as
    // SetColorTheme does.
    if (m_pSkinWnd && m_pSkinWnd->ThemeCount() > 0 && index >= -1 && index < m_pSkinWnd->ThemeCount())
        changed = m_pSkinWnd->SetColorTheme(index);
    if (!changed) {
        ShowSkinMessage(mainwnd::StringTable(L"lang_CantChangeColorTheme"));
        return false;
    }
    // Past the test above a skin window surely exists, because the change can succeed only through
    // it, so the pointer is not tested again.
    m_pSkinWnd->ResetSkin();
    for (UINT id : {1000u, 1001u, 1002u}) {
        // Child window 1002 is redrawn when stepping to the next or previous theme, but not when a
        // theme is picked by its index.
        if (id == 1002 && !nextOrPrevious) continue;
        if (YXWindowMain* child = SkinChildWindow(id)) child->ResetSkin();
    }
    // The index is read back from the skin instead of being taken from the parameter, which may be
    // -1 and would then be stored as no real theme.
    g_setting.nSkinColorThemeIndex = m_pSkinWnd->ThemeIndex();
    const std::wstring name = m_pSkinWnd->GetColorThemeName();
    if (!name.empty()) ShowOsdText(0, mainwnd::StringTable(L"lang_ColorThemeHead") + name);
    return true;
}

void CBaseWnd::OnNextColorTheme() {
    ApplyColorThemeChange(-1, true, true);
}

void CBaseWnd::OnPrevColorTheme() {
    if (!m_pSkinWnd || m_pSkinWnd->ThemeCount() <= 0) {
        ShowSkinMessage(mainwnd::StringTable(L"lang_CantChangeColorTheme"));
        return;
    }
    int index = m_pSkinWnd->ThemeIndex() - 1;
    // Wraps to the last theme: with three themes, going back from 0 gives -1 and then 2. Left at
    // -1, the call below would be the same request as OnNextColorTheme makes.
    if (index < 0) index = m_pSkinWnd->ThemeCount() - 1;
    ApplyColorThemeChange(index, true, true);
}

void CBaseWnd::SetColorTheme(int index) {
    // An index outside the skin's themes is refused (the skin would wrap it).
    if (index < 0) {
        ShowSkinMessage(mainwnd::StringTable(L"lang_CantChangeColorTheme"));
        return;
    }
    // The upper limit is not tested here, as ApplyColorThemeChange refuses an index at or past the
    // theme count with the same message.
    ApplyColorThemeChange(index, false, false);
}

// ---- changing the skin ----

int CBaseWnd::ChangeSkin(const std::wstring& skinName, const std::wstring& descriptionFile) {
    // 1-2.
    ShowOsdMessage(0, mainwnd::StringTable(L"lang_OpenSkin"), descriptionFile, skinName);
    // OnReopenSkin passes these very settings as the arguments, so the parameters may refer to
    // them. They must not be read after the fallback below has overwritten the settings.
    g_setting.sSkinFileName = skinName;
    g_setting.sSkinXmlFileName = descriptionFile;
    // A theme index counts within one skin's own list, so the one kept for the former skin cannot
    // be carried over.
    g_setting.nSkinColorThemeIndex = 0;
    g_setting.nWindowAlpha = 100;
    ClearBackgroundMovieMode();
    // 3. The default skin of setting.ini when the named one fails.
    if (!OpenSkin(g_setting.sSkinFileName, g_setting.sSkinXmlFileName)) {
        // The settings are changed before the second attempt, so they name the default skin even
        // if that fails as well. In that case 0 is returned and none of the later steps run.
        g_setting.sSkinFileName.clear();
        g_setting.sSkinXmlFileName = L"SKIN.XML";
        if (!OpenSkin(g_setting.sSkinFileName, g_setting.sSkinXmlFileName)) return 0;
    }
    // 4-6.
    if (g_setting.nScreenMode > 0) SetScreenMode(g_setting.nScreenMode, 1, 1);
    CreateLayeredPanels();
    OnLayeredSettingNotify();
    PlaceChildWindows();
    // 7.
    if (g_setting.bLogoDefaultWRS) {
        // SetLogoImage compares the name with this same text and then takes the logo of the skin
        // just opened, so a user's own picture gives way to it.
        g_setting.sLogoFileName = mainwnd::StringTable(L"lang_DefaultLogo");
        SetLogoImage(g_setting.sLogoFileName, 0, 0);
        ShowLogoScreen((m_nPagePlayState == 0 || (m_nPagePlayState == 3 && g_setting.bLogoInReady2)) ? 1 : 0);
    }
    // 8-9.
    CallSkinScriptIfDefined(L"OnInit");
    if (g_setting.bShowChannelWnd) LoadChannelPage();
    // 10.
    ShowPlayInfoPage(0);
    RefreshBookmarks();
    int start = 0, end = 0;
    // The marks are set again from the player's repeat range, as the seek bar now belongs to the
    // newly opened skin. Without a range nothing is set.
    if (GetRepeatRangeSeconds(start, end)) SetSeekBarRepeatMarks(start, end);
    // 11.
    if (g_setting.bBorderlessMode && m_nPagePlayState != 0 && m_nPagePlayState != 3) SetHideSkinWhilePlaying(1);
    // The value 1 means that a skin is open, which may be the default one instead of the one asked
    // for.
    return 1;
}

void CBaseWnd::OnReopenSkin() {
    // Reopening is a full change of skin, so it also puts the colour theme back to 0 and the
    // window alpha back to 100.
    ChangeSkin(g_setting.sSkinFileName, g_setting.sSkinXmlFileName);
}

void CBaseWnd::OnOpenSkinFolder() {
    // The user's own skins are in the per-user mirror; the shipped ones in the program folder.
    const std::vector<std::wstring> folders = vek::app::ProgramFolderCandidates(L"SKINS");
    Yul::RunExplorer(folders.empty() ? Yul::GetProgramFolder() + L"SKINS" : folders.front());
}

void CBaseWnd::OnOpenSkinPage() {
    const std::wstring page = Yul::AppIniReadString(std::wstring(L"URL") + LanguageCodeOf(g_setting.nSettingLanguage),
                                                    L"SKIN_HOMEPAGE", L"setting.ini");
    Yul::OpenUrlInBrowser(page);
}

void CBaseWnd::OpenSkinBrowser() {
    ShowPreferences(0, 1);
}

// ---- logo ----

void CBaseWnd::SetLogoImage(const std::wstring& file, int pictureMode, COLORREF background) {
    const std::wstring defaultLogo = mainwnd::StringTable(L"lang_DefaultLogo");
    // 1. The user's logo: a plain file name under "LOGOS/".
    bool userLogo = false;
    // A name with a slash, or "..", could point outside the LOGOS folder and is not looked up.
    // Such a name, the default name and a missing file all lead to the skin's own logo.
    if (!file.empty() && file != defaultLogo && file.find(L'/') == std::wstring::npos && file != L".." &&
        vek::app::ProgramFileExists(L"LOGOS/" + file)) {
        // The caller's picture mode and background apply to the user's logo alone; the skin's logo
        // takes both from its own description.
        VideoSetLogoLook(pictureMode, background);
        VideoShowLogoFile(vek::app::FindProgramFile(L"LOGOS/" + file));
        userLogo = true;
    }
    if (!userLogo) {
        // 2. The skin's logo.
        VideoSetLogoLook(m_skinLogo.logoType, m_skinLogo.bkgndColor);
        if (m_skinLogo.logo.empty()) {
            VideoShowLogoFile(L"");
        } else if (vek::skin::IsSkinMemberName(m_skinLogo.logo)) {
            // 3. From the package (read within the skin's size limit), or the folder.
            const std::wstring source = vek::app::FindProgramFile(L"SKINS/" + g_setting.sSkinFileName);
            // A skin is either one package file or a folder of that name. If a file exists at the
            // path, the logo is read out of it into memory; otherwise it is shown straight from
            // the folder.
            if (Yul::FileExistsAtPath(source)) {
                UNZIP::CUnzip zip;
                std::vector<BYTE> bytes;
                if (zip.Open(source, LanguageCodePageOf(g_setting.nSettingLanguage)) &&
                    vek::skin::ReadArchiveEntry(&zip, m_skinLogo.logo, bytes, vek::skin::kMaxSkinFileBytes))
                    VideoShowLogoData(bytes);
            } else {
                VideoShowLogoFile(vek::skin::SkinFolderFile(source, m_skinLogo.logo));
            }
        }
    }
    // 4.
    ShowLogoScreen((m_nPagePlayState == 0 || (m_nPagePlayState == 3 && g_setting.bLogoInReady2)) ? 1 : 0);
}

void CBaseWnd::ShowLogoScreen(BOOL show) {
    // Hiding the skin during playback is ended first, and only in windowed mode, so that the logo
    // screen is laid out with the skin present.
    if (show == 1 && m_bBorderless && g_setting.nScreenMode == 0) SetHideSkinWhilePlaying(0);
    // There is no Flash control here, so the change is never deferred.
    KillTimer(mainwnd::kTimerLogoScreen);
    UpdateLogoScreen(show ? 1 : 0);
    skin_themes::g_logoScreenShownBefore = true;
}

void CBaseWnd::HideLogoScreenBeforeFirstPicture() {
    KillTimer(mainwnd::kTimerLogoScreen);
    // The second argument skips the "opening" picture 512: the load state may still be MLS_OPENING
    // here, and the video host must be visible before the first picture comes.
    UpdateLogoScreen(0, true);
    skin_themes::g_logoScreenShownBefore = true;
    // The overlay panels restored by the change come back through posted
    // refreshes; the layout they make is taken now, so that the video window
    // has its final size before the graph runs.
    if (m_pSkinWnd) m_pSkinWnd->ResetSkin();
}

void CBaseWnd::UpdateLogoScreen(int show, bool mediumOpen) {
    m_bLogoScreen = show;
    // Only a control whose state changes is refreshed: the screen is hidden
    // again by each state message of an open, and every refresh of a hidden
    // control repaints the whole skin window.
    auto setShown = [&](YXConBase* c, bool visible) {
        // A control the skin does not have is passed over, so the code below can name ids that a
        // given skin lacks.
        if (!c || (c->visible != 0) == visible) return;
        c->visible = visible ? 1 : 0;
        PostSkinRefresh(c);
    };
    auto set = [&](UINT id, bool visible) { setShown(SkinStatic(id), visible); };
    YXConBase* videoHost = SkinControl(mainwnd::kSkinVideoHost);
    auto setHost = [&](bool visible) { setShown(videoHost, visible); };
    if (show) {
        const bool logo = VideoHasLogo();
        VideoSetLogoMode(logo);
        if (SkinStatic(510)) {
            // The video host and the banners take turns: with a logo the host is shown to carry
            // it, without one the banners are. A skin without 510 keeps its host as it is.
            setHost(logo);
            bool banners = !logo;
            // Zero means that the user has not hidden the banners; otherwise this is the time they
            // did so. It goes back to zero once a later day has begun, and until then the banners
            // stay off.
            if (g_setting.nCheckHideTodayMainAdCHTTime != 0) {
                if (mainwnd::HiddenBannersDue(g_setting.nCheckHideTodayMainAdCHTTime, std::time(nullptr)))
                    g_setting.nCheckHideTodayMainAdCHTTime = 0;
                else
                    banners = false;
            }
            for (UINT id : {510u, 518u, 519u}) set(id, banners);
        }
        set(513, !logo);
        set(511, false);
        set(512, false);
        if (m_pSkinWnd) m_pSkinWnd->ResetSkin();
        VideoInvalidate();
        set(mainwnd::kSkinWebMovieWrapper, !logo);
        return;
    }
    VideoSetLogoMode(false);
    for (UINT id : {513u, 510u, 518u, 519u}) set(id, false);
    // One of three things fills the area: 511 for sound without picture, 512 while a medium opens,
    // or the video host. A skin lacking 511 or 512 falls through to the next case.
    if (SkinStatic(511) && m_bAudioOnly) {
        set(512, false);
        set(511, true);
        setHost(false);
    } else if (SkinStatic(512) && m_iMediaLoadState == MLS_OPENING && !mediumOpen) {
        set(511, false);
        set(512, true);
        setHost(false);
    } else {
        RemoveVideoHostRegion(false);
        setHost(true);
        set(511, false);
        set(512, false);
    }
    set(mainwnd::kSkinWebMovieWrapper, false);
    // The panel states are copied before ShowOverlayPanels is called with zeros, so that the later
    // call can bring back what was there.
    int panels[4];
    std::copy(std::begin(m_overlayPanels), std::end(m_overlayPanels), panels);
    YXConBase* channel = SkinStatic(mainwnd::kSkinChannelWindow);
    const bool channelShown = channel && channel->visible;
    // The channel window is taken away during the relayout in full screen only. In windowed mode
    // it stays visible, and the call that shows it again below then does nothing.
    if (channelShown && g_setting.nScreenMode > 0) set(mainwnd::kSkinChannelWindow, false);
    ShowOverlayPanels(0, 0, 0, 0, 1, 0);
    if (m_pSkinWnd) m_pSkinWnd->ResetSkin();
    // The first two states are passed in swapped order: element 1 comes before element 0. Keep
    // this when changing either the array or the parameters.
    ShowOverlayPanels(panels[1], panels[0], panels[2], panels[3], 0, 1);
    if (channelShown) set(mainwnd::kSkinChannelWindow, true);
    VideoInvalidate();
}

// ---- text advertisement ----

void CBaseWnd::LoadTextAd() {
    const std::wstring file = Yul::GetMakerAppDataFolder(L"VekPlayer") + L"ad.ini";
    const int version = Yul::AppIniReadInt(L"ADVERSION", L"VERSION", 0, file);
    if (!SkinControl(ID_AD) || !g_setting.bCheckUpdate || version != 1) return;
    // Each day has its own section, named like "20240307", so a file without today's section gives
    // a count of 0 and shows nothing.
    const std::wstring day = Yul::FormatLocalTime("%Y%m%d");
    const int count = Yul::AppIniReadInt(day, L"COUNT", 0, file);
    if (count <= 0) return;
    g_setting.nAdPos += 1;
    // The second remainder keeps the result within 0 to count - 1 even for a negative position:
    // with three texts, 7 gives 1, and -2 gives -2 + 3 = 1.
    const int i = ((g_setting.nAdPos % count) + count) % count;
    // The downloaded texts are shown as they are: never used as formats.
    std::wstring text = Yul::AppIniReadString(day, L"TEXT" + std::to_wstring(i), file);
    std::wstring second = Yul::AppIniReadString(day, L"HIGH" + std::to_wstring(i), file);
    const std::wstring link = Yul::AppIniReadString(day, L"ADDR" + std::to_wstring(i), file);
    if (text.empty()) return;
    // The ini file writes a line break as a backslash followed by the letter n, and these two
    // characters become one real line break.
    text = skin_themes::ReplaceAll(text, L"\\n", L"\n");
    second = skin_themes::ReplaceAll(second, L"\\n", L"\n");
    // In play states 1 and 2 the controls are not shown, but the text and link are still set.
    if (m_nPagePlayState != 1 && m_nPagePlayState != 2) {
        ShowSkinControl(ID_AD_FRAME, true);
        ShowSkinControl(ID_AD, true);
    }
    YXConBase* ad = SkinControl(ID_AD);
    ad->SetText(text, 0);
    // Only web addresses are opened when the advertisement is clicked.
    m_strAdLink = Yul::IsWebUrl(link) ? link : std::wstring();
    // Without a usable link the control loses its state value and its cursor, so that it does not
    // look clickable.
    if (m_strAdLink.empty()) {
        SetSkinStateValue(ID_AD, 0);
        ad->cursor = nullptr;
    }
    if (m_pSkinWnd) m_pSkinWnd->ResetSkin();
    m_bTextAdShown = 1;
    m_strImageAdLink = Yul::AppIniReadString(day, L"IMGADLINK", file);
    if (!Yul::IsWebUrl(m_strImageAdLink)) m_strImageAdLink.clear();
    const std::wstring picture = Yul::AppIniReadString(day, L"IMGADURL", file);
    // The picture is fetched over http(s) only.
    if (!m_strImageAdLink.empty() && Yul::IsWebUrl(picture) && g_setting.bUpdateCheckDue) {
        // The job number is kept only if the download was started, so a failed start leaves the
        // earlier number in place.
        int job = -1;
        if (Yul::HttpGetFile(picture.c_str(), (Yul::GetMakerAppDataFolder(L"VekPlayer") + L"ad.png").c_str(),
                             m_hWnd, &job, FALSE, GetVersionText().c_str(), -1, TRUE, nullptr, nullptr,
                             nullptr, Yul::kPictureDownloadLimit))
            m_nAdImageJobId = job;
    }
}

void CBaseWnd::SendTvInfoToFlash(const std::wstring& text) {
    auto* adMovie = SkinControlAs<YXConFlash>(ID_AD_FLASH);
    if (!adMovie || !adMovie->m_pFlash) return;
    BSTR name = SysAllocString(L"VEK_TVINFO");
    // Built with an explicit length, so a null character within the text does not cut it short.
    // Both strings belong to this method and are freed after the call.
    BSTR value = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    adMovie->m_pFlash->SetVariable(name, value);
    SysFreeString(value);
    SysFreeString(name);
}

// ---- the skin's notifications ----

LRESULT CBaseWnd::OnSkinNotify(WPARAM code, LPARAM data) {
    // The meaning of the data depends on the code: a pointer to a different record for each of the
    // two menu codes, and a plain shown-or-hidden flag for kSkinNotifyPopupShown.
    switch (static_cast<int>(code)) {
    case mainwnd::kSkinNotifyMenuOpening: {
        const auto* record = reinterpret_cast<const mainwnd::SSkinMenuOpening*>(data);
        if (!record || !record->popup) return 0;
        CMenu* popup = CMenu::FromHandle(record->popup);
        switch (record->menuId) {
        case IDR_POPUP_PL_SORT:
        case IDR_POPUP_PLAYLIST:
        case IDR_POPUP_PL_LIST:
            PreparePlaylistMenu(popup, record->menuId);
            break;
        case IDR_POPUP_EQ_LIST:
            BuildEqPresetMenu(popup);
            break;
        case 265:
            if (g_setting.nSettingLanguage != 0) popup->DeleteMenu(1279, MF_BYCOMMAND);
            break;
        case 2856:
            BuildYoutubeStreamMenu(popup);
            break;
        case 4530:
            BuildSkinAudioStreamMenu(popup);
            break;
        case 4572:
            BuildSkinSubtitleLanguageMenu(popup);
            break;
        default:
            break;
        }
        return 0;
    }
    case mainwnd::kSkinNotifyMenuChosen: {
        const auto* record = reinterpret_cast<const mainwnd::SSkinMenuChosen*>(data);
        if (!record) return 0;
        // For the playlist and equaliser menus the handler's result goes back to the skin; the
        // other menus get 0.
        if (record->menuId == IDR_POPUP_PLAYLIST) return HandlePlaylistMenuCommand(record->command);
        if (record->menuId == IDR_POPUP_EQ_LIST) return ApplyChosenEqPreset(record->command);
        if (record->menuId == 4530) UpdateAudioStreamText();
        return 0;
    }
    case mainwnd::kSkinNotifyCursorActivity:
        SetCursorShown(1);
        return 0;
    case mainwnd::kSkinNotifyPopupShown:
        // With the cursor outside the window, the hide timer is restarted so that the panels get a
        // full 700 milliseconds from the moment the pop-up appears.
        if (data && !IsCursorOverWindow()) {
            KillTimer(mainwnd::kTimerPanelHide);
            SetTimer(mainwnd::kTimerPanelHide, 700);
        }
        return 0;
    default:
        return 0;
    }
}

// On false, point and flags are left untouched. On success a bit may be added to flags, so the
// caller must have set them beforehand.
bool CBaseWnd::GetMenuPosBelowControl(UINT controlId, int itemCount, POINT& point, UINT& flags) {
    YXConBase* control = SkinControl(controlId);
    if (!control) return false;
    RECT r{};
    control->GetScreenRect(&r);
    // The height is an estimate from the item count, as the menu itself is not measured. With 5
    // items of 20 pixels, a control from 1000 to 1020 and a work area ending at 1040, 1020 + 100
    // passes the end, so the menu opens upward from 1000.
    const int height = itemCount * ::GetSystemMetrics(SM_CYMENUSIZE);
    RECT work{};
    Yul::GetWorkAreaAtPoint(CurrentCursorPos(), &work);
    point = POINT{r.left, r.bottom};
    if (r.bottom + height > work.bottom) {
        flags |= TPM_BOTTOMALIGN;
        point.y = r.top;
    }
    return true;
}
