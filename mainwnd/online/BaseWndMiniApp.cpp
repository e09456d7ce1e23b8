// Web mini-app pages: the player operations their script calls, the page shown
// in place of the video (the web-movie area) with its favourite buttons and
// background; the wireless-display dialog toggle; and the notices of the
// full-window layered window about the separate bridge program and the touch
// play/pause page.

#include "mainwnd/BaseWnd.h"

#include "dialogs/DlgWiDi.h"

#include "app/AppFiles.h"
#include "app/GlobalSetting.h"
#include "common/RegistryFunctions.h"
#include "lang/ResourceIds.h"
#include "mainwnd/MiniAppPages.h"
#include "mainwnd/OsdTexts.h"
#include "mainwnd/SkinControlIds.h"
#include "platform/core/Files.h"
#include "platform/core/Process.h"
#include "platform/registry/Registry.h"
#include "platform/text/Compare.h"
#include "skin/layered/DlgLayeredFullWnd.h"

namespace mainwnd {

// All four conditions must hold. A single non-zero notifyFlag is enough to keep the notice away,
// and the two name comparisons ignore case, so "VEK2014" with "Skin.XML" still matches. The
// function reads nothing itself; ShouldShowBridgeNotice collects the values for it.
bool BridgeNoticeCondition(DWORD notifyFlag, const std::wstring& skinName, const std::wstring& skinFile,
                           bool notifyPageExists) {
    return notifyFlag == 0 && vek::text::CompareNoCase(skinName, L"vek2014") == 0 &&
           vek::text::CompareNoCase(skinFile, L"skin.xml") == 0 && notifyPageExists;
}

// The page is appended as it stands, so it has to bring its own leading slash: "vek2014" with
// L"/TOUCH/OnPlayPause.xml" gives the location found for SKINS/vek2014 followed by
// /TOUCH/OnPlayPause.xml. Whether the page exists is not checked here.
std::wstring SkinPagePath(const std::wstring& skinName, const wchar_t* page) {
    // The skin as the skin window opens it (the user's copy first); a packaged
    // skin's page is then a path into its package, which the layered window
    // reads from there.
    return vek::app::FindProgramFile(L"SKINS/" + skinName) + page;
}

} // namespace mainwnd

// The host keeps a pointer to this and calls it on the UI thread. The calls
// whose names the window's own interface uses too (Pause, ClearPlaylist, ...)
// are kept apart here, since they do other things.
class CBaseWnd::MiniAppCallbackImpl final : public IMiniAppPlayerCallback {
public:
    // The window is borrowed, not owned, and is used without a null check, so it must outlive this
    // object.
    explicit MiniAppCallbackImpl(CBaseWnd* w) : w_(w) {}
    void ShowWebMovie(int) override { w_->ShowWebMovieArea(); }
    void Reserved1() override {}
    void Reserved2() override {}
    int IsMiniAppItemShown() override { return w_->m_bMiniAppItem; }
    void SetWebMovieVisible(int visible) override {
        if (visible == 0)
            w_->ShowLogoScreen(TRUE);
        else
            w_->ShowWebMovieArea();
    }
    // Only exactly 1 shows the channel window; any other value, not just 0, hides it.
    void ShowChannelWindow(int show) override {
        if (show == 1)
            w_->ShowChannelWindow(0);
        else
            w_->OnChannelHide();
    }
    void EnqueueFile(const std::wstring& url, const std::wstring& title, int) override { w_->EnqueueMiniAppPage(url, title); }
    // Enqueueing hands back no index here, so the entry is looked up again by its address. When
    // the lookup gives a negative index, nothing is played.
    void PlayFile(const std::wstring& url, const std::wstring& title, int) override {
        if (!w_->m_pPlayList) return;
        w_->EnqueueMiniAppPage(url, title);
        const int index = w_->FindPlaylistEntryByPath(url);
        if (index >= 0) w_->PlayPlaylistItemAt(index);
    }
    void ClearPlaylist() override {
        if (w_->m_pPlayList) w_->RemoveAllPlaylistEntries();
    }
    void PlayNext() override { w_->PlayNextPlaylistItem(); }
    void PlayPrevious() override { w_->OnPlaylistPrevious(); }
    void PlayFirst() override { w_->PlayFirstPlaylistItem(FALSE); }
    void Play() override { w_->StartPlayback(); }
    void Pause() override { w_->PauseGraph(); }
    void Stop() override { w_->StopPlayback(); }
    void Forward() override { w_->OnFF(); }
    void Rewind() override { w_->OnRew(); }
    void ForwardEx() override { w_->OnBigFF(); }
    void RewindEx() override { w_->OnBigRew(); }
    // These two go through this class's own PlayNext and PlayPrevious, so a change to either of
    // those changes the file steps as well.
    void ForwardFile() override { PlayNext(); }
    void RewindFile() override { PlayPrevious(); }
    void SetVolume(int volume) override { w_->SetVolume(volume); }
    void GetVolume(int* volume) override {
        if (volume) *volume = w_->SkinVolumeValue();
    }
    // The position passed in is not read: the slider is put at 50 whatever the page reports. While
    // the user is dragging it, it is left alone, so that the page's calls do not pull it out of
    // the user's hand.
    void SetPosition(const LONGLONG*) override {
        if (!w_->IsSkinSliderDragging(mainwnd::kSkinSeekSlider)) w_->SetSkinSliderPos(mainwnd::kSkinSeekSlider, 50);
    }
    void SetRange(const LONGLONG*) override { w_->SetMiniAppSeekRange(); }
    void OnVideoEvent(int code) override { w_->OnMiniAppVideoEvent(code); }
    void SetFavoriteState(int state) override { w_->SetMiniAppFavoriteState(state); }
    void SetWebBackgroundColor(int colour) override { w_->SetMiniAppBackgroundColor(colour); }

private:
    CBaseWnd* w_;
};

// Each call makes a new object that the caller owns. MiniAppCallback, in contrast, only lends the
// one held in m_miniAppCallback, and gives null while none is held.
std::unique_ptr<IMiniAppPlayerCallback> CBaseWnd::MakeMiniAppCallback() {
    return std::make_unique<MiniAppCallbackImpl>(this);
}

IMiniAppPlayerCallback* CBaseWnd::MiniAppCallback() {
    return m_miniAppCallback.get();
}

// Media is closed before the page takes over the area. The frame is placed while the video host is
// being hidden and before the wrapper is shown, so the wrapper does not appear at an earlier
// position. A skin lacking one of these controls just skips that step.
void CBaseWnd::ShowWebMovieArea() {
    CloseMedia(1);
    ShowLogoScreen(FALSE);
    if (SkinControl(mainwnd::kSkinVideoHost)) {
        ShowSkinControl(mainwnd::kSkinVideoHost, false);
        PlaceWebMovieFrameOnVideo();
    }
    if (SkinControl(mainwnd::kSkinWebMovieWrapper)) ShowSkinControl(mainwnd::kSkinWebMovieWrapper, true);
    if (m_hWnd) SetFocus();
}

// The flag is set before the early return, so IsMiniAppItemShown answers 1 even when there is no
// item to load or the skin has no web control. The page is loaded only after ShowWebMovieArea has
// closed the media and shown the area.
void CBaseWnd::ShowMiniAppItem(const std::wstring& title, const std::wstring& url, bool haveItem) {
    m_bMiniAppItem = 1;
    if (!haveItem || !SkinControl(mainwnd::kSkinWebMovie)) return;
    ShowWebMovieArea();
    UpdateWindowTitle(title);
    NavigateSkinBrowser(mainwnd::kSkinWebMovie, url);
    SetPlayPauseLook(true);
    // The control is touched only when its flag says it is not shown, and then it appears only in
    // screen mode 0; in mode 1, for example, it is told to stay hidden.
    if (SkinControl(mainwnd::kSkinBelowVideo) && !IsSkinControlShownFlag(mainwnd::kSkinBelowVideo))
        ShowSkinControl(mainwnd::kSkinBelowVideo, g_setting.nScreenMode == 0);
    RecordMiniAppWatchHistory(title, url);
}

// State 0 means there is no page to close, so repeated calls do nothing. The state is cleared
// before the rest, so a call arriving during the steps below returns at once. Loading the blank
// page unloads the old one, which would otherwise keep running behind the hidden wrapper.
void CBaseWnd::CloseMiniAppPage() {
    if (MiniAppPageState() == 0) return;
    SetMiniAppPageState(0);
    NavigateSkinBrowser(mainwnd::kSkinWebMovie, L"about:Blank");
    ShowSkinControl(mainwnd::kSkinWebMovieWrapper, false);
    SetPlayPauseLook(false);
    ShowSkinControl(mainwnd::kSkinBelowVideo, g_setting.nScreenMode == 0);
    ShowLogoScreen(TRUE);
}

void CBaseWnd::ShowPlayInfoPage(int flag) {
    InitMiniAppHost();
    NavigateSkinBrowser(mainwnd::kSkinWebMovie, MakerPageAddress(L"eng.html"));
    // With flag 1 the page state is kept. Otherwise it is cleared only if a graph exists and its
    // playback state is at least 4; the graph is tested first, so its state is not asked for
    // without one.
    if (flag != 1 && HasGraphObject() && GraphPlaybackState() >= 4) SetMiniAppPageState(0);
}

// Keeps the page state and the play/pause look in step. For example, 1003 sets state 1, a
// following 1004 moves it to 2, and a second 1004 changes nothing because it needs state 1. After
// 1001 the state is 0, so a late 1004 is ignored too. Unknown codes are dropped.
void CBaseWnd::OnMiniAppVideoEvent(int code) {
    switch (code) {
    case 1001:
        SetMiniAppPageState(0);
        SetPlayPauseLook(false);
        break;
    case 1002:
        // The page is closed only when there was no next entry to play; otherwise it is left to
        // that entry.
        if (!PlayNextPlaylistItem()) CloseMiniAppPage();
        break;
    case 1003:
        SetMiniAppPageState(1);
        SetPlayPauseLook(true);
        if (m_hWnd) SetFocus();
        break;
    case 1004:
        if (MiniAppPageState() == 1) {
            SetMiniAppPageState(2);
            SetPlayPauseLook(false);
        }
        break;
    default:
        break;
    }
}

// The two buttons replace each other, so nothing is done unless the skin has both. States 1 and 3
// show kSkinFavorOn, state 2 shows kSkinFavorOff, and other values leave the buttons as they are.
void CBaseWnd::SetMiniAppFavoriteState(int state) {
    if (!SkinControl(mainwnd::kSkinFavorOn) || !SkinControl(mainwnd::kSkinFavorOff)) return;
    auto tip = [](const wchar_t* key) { return mainwnd::StringTable(key); };
    switch (state) {
    case 1:
    case 3:
        SetSkinStateValue(mainwnd::kSkinFavorOn, 1);
        ShowSkinControl(mainwnd::kSkinFavorOn, true);
        SetSkinTooltip(mainwnd::kSkinFavorOn, tip(L"TT_FAVOR_ON"));
        ShowSkinControl(mainwnd::kSkinFavorOff, false);
        // State 3 starts from the look of state 1 and then overrides its value and tooltip, so
        // this has to come after the shared steps.
        if (state == 3) {
            SetSkinStateValue(mainwnd::kSkinFavorOn, 0);
            SetSkinTooltip(mainwnd::kSkinFavorOn, tip(L"TT_FAVOR_DISABLE"));
        }
        break;
    case 2:
        ShowSkinControl(mainwnd::kSkinFavorOn, false);
        SetSkinStateValue(mainwnd::kSkinFavorOff, 1);
        ShowSkinControl(mainwnd::kSkinFavorOff, true);
        SetSkinTooltip(mainwnd::kSkinFavorOff, tip(L"TT_FAVOR_OFF"));
        break;
    default:
        break;
    }
}

void CBaseWnd::SetMiniAppBackgroundColor(int colour) {
    // The background is coloured first, so it also changes in a skin that lacks some of the
    // buttons.
    SetSkinBackgroundColor(mainwnd::kSkinWebBackground, colour);
    const UINT buttons[] = {mainwnd::kSkinFavorOff, mainwnd::kSkinFavorOn, mainwnd::kSkinWebHome,
                            mainwnd::kSkinWebPrev,  mainwnd::kSkinWebNext, mainwnd::kSkinWebReload};
    // All six buttons are checked before one is changed, so the set does not end up with mixed
    // images. White (0xFFFFFF) selects image 0; black (0) selects image 1.
    for (UINT id : buttons)
        if (!SkinControl(id)) return;
    // -1 (no valid colour from the page) counts as not white.
    const int image = colour == 0xFFFFFF ? 0 : 1;
    for (UINT id : buttons) SetSkinButtonImage(id, image);
}

void CBaseWnd::OnWebFavorOn() {
    if (m_spMiniAppPlayer && SkinControl(mainwnd::kSkinFavorOn) && SkinControl(mainwnd::kSkinFavorOff))
        AddMiniAppBookmark();
}

void CBaseWnd::OnWebFavorOff() {
    if (m_spMiniAppPlayer && SkinControl(mainwnd::kSkinFavorOn) && SkinControl(mainwnd::kSkinFavorOff)) {
        DeleteMiniAppBookmark();
        // The deletion is followed by the switch to the other button here, whereas OnWebFavorOn
        // leaves the buttons untouched after adding.
        SetMiniAppFavoriteState(1);
    }
}

// A missing key or value leaves the flag at 0, which counts as "not yet suppressed", so the notice
// can then appear.
bool CBaseWnd::ShouldShowBridgeNotice() {
    DWORD flag = 0;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\QUINDLE\\VEKPLAYER\\OPTION", 0, KEY_READ, &key) == ERROR_SUCCESS) {
        DWORD type = 0, size = sizeof flag;
        // The type is checked as well because the query may already have filled the flag from a
        // value of another type, such as four bytes of REG_BINARY; such content is reset to 0.
        if (RegQueryValueExW(key, L"BridgeNotifyFlag", nullptr, &type, reinterpret_cast<BYTE*>(&flag), &size) !=
                ERROR_SUCCESS ||
            type != REG_DWORD)
            flag = 0;
        RegCloseKey(key);
    }
    const bool exists =
        NotifyPageExists(mainwnd::SkinPagePath(g_setting.sSkinFileName, L"/BRIDGE/Bridge_Notify.xml"));
    return mainwnd::BridgeNoticeCondition(flag, g_setting.sSkinFileName, g_setting.sSkinXmlFileName, exists);
}

// Returns an empty string when the key or value is missing, is not a string or does not fit the
// buffer; LaunchBridgeProgram treats that as not installed.
std::wstring CBaseWnd::GetBridgeProgramPath() {
    std::wstring path;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\QUINDLE\\VEKBridge", 0, KEY_READ, &key) == ERROR_SUCCESS) {
        wchar_t buffer[1024] = {};
        // Registry strings need not end in a null. The buffer takes 2048 bytes but only 2046 are
        // offered, so the last character stays zero and the text is terminated even when 1023
        // characters are read.
        DWORD type = 0, size = sizeof buffer - sizeof(wchar_t);
        if (RegQueryValueExW(key, L"ProgramPath", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) ==
                ERROR_SUCCESS &&
            (type == REG_SZ || type == REG_EXPAND_SZ))
            path = buffer;
        RegCloseKey(key);
    }
    return path;
}

bool CBaseWnd::LaunchBridgeProgram() {
    const std::wstring path = GetBridgeProgramPath();
    // An empty path takes the same failure value as a file that is not there, so one test below
    // covers both, and a directory is refused as well.
    const DWORD attributes = path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    // Whether it started, so that the install page is offered when it did not.
    return mainwnd::StartProgram(path, {L"/vekplayer"});
}

LRESULT CBaseWnd::OnBridgeShowMessage(WPARAM, LPARAM) {
    OnBridgeShow();
    return 0;
}

// The install page is the fallback for every failed launch, whether the path is missing, the file
// is gone or the process could not be created.
void CBaseWnd::OnBridgeShow() {
    if (LaunchBridgeProgram()) return;
    ShowLayeredPage(mainwnd::SkinPagePath(g_setting.sSkinFileName, L"/BRIDGE/Bridge_Install.xml"), 0, 0, 0);
}

LRESULT CBaseWnd::OnBridgeInstall(WPARAM, LPARAM) {
    InstallBridge(vek::app::FindProgramFile(L"VekBridge_YrLauncher.ini"));
    return 0;
}

void CBaseWnd::TogglePlayPauseNotice() {
    if (!m_pLayeredFullWnd) return;
    const std::wstring page = mainwnd::SkinPagePath(g_setting.sSkinFileName, L"/TOUCH/OnPlayPause.xml");
    // The page on show is recognised by its path, so the path must be built the same way here and
    // in OnShowLayerWnd.
    if (IsLayeredPageOnShow(page)) {
        ShowLayeredFullWindow(false);
        ShowOverlayPanels(0, 0, 0, 0, 1, 0);
    } else {
        ShowLayeredPage(page, 5000, 1, 1);
    }
}

void CBaseWnd::OnShowLayerWnd() {
    if (!m_pLayeredFullWnd) return;
    const std::wstring page = mainwnd::SkinPagePath(g_setting.sSkinFileName, L"/TOUCH/OnPlayPause.xml");
    // The delay is restarted only for the play/pause page, so another layered page keeps its own
    // timing.
    if (IsLayeredPageOnShow(page)) RestartLayeredHideDelay(3000);
}

// The dialog is made on first use and afterwards only hidden and shown again. The second null
// check covers a creation that failed.
void CBaseWnd::OnWiDiToggleShow() {
    if (!m_pWiDiDlg) MakeWirelessDisplayDialog();
    if (!m_pWiDiDlg) return;
    if (m_pWiDiDlg->IsWindowVisible()) {
        m_pWiDiDlg->ShowWindow(SW_HIDE);
        return;
    }
    // Centred on the main window, its size unchanged.
    RECT main{}, own{};
    GetWindowRect(&main);
    m_pWiDiDlg->GetWindowRect(&own);
    const int width = own.right - own.left, height = own.bottom - own.top;
    // With the main window from 100 to 1100 and a dialog 400 wide, left is 100 + (1000 - 400) / 2
    // = 400. A dialog wider than the window gets a negative offset and overhangs equally on both
    // sides.
    const int left = main.left + (main.right - main.left - width) / 2;
    const int top = main.top + (main.bottom - main.top - height) / 2;
    // The zero width and height are ignored because of SWP_NOSIZE.
    m_pWiDiDlg->SetWindowPos(nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    m_pWiDiDlg->ShowWindow(SW_SHOW);
}

// Closing destroys the dialog, unlike the toggle, which only hides it.
LRESULT CBaseWnd::OnWiDiClose(WPARAM, LPARAM) {
    DestroyWirelessDisplayDialog();
    return 0;
}

namespace mainwnd {

// True means only that the process was created; its exit is not waited for. Closing the handle
// does not end the program, but leaving it open would leak it.
bool StartProgram(const std::wstring& program, const std::vector<std::wstring>& arguments) {
    HANDLE process = vek::SpawnProcess(program, arguments);
    if (!process) return false;
    CloseHandle(process);
    return true;
}

} // namespace mainwnd
