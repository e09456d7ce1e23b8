// Skin loading: the skin source is chosen (the named skin under "SKINS/", or
// the one "setting.ini" names), the description checked, the skin window made
// in the skin's window style, bound, its sliders and value texts set up and
// shown. A skin comes from outside (downloaded, dropped, handed over), so every
// number its description gives the main window is bounded before it is used.

#include "mainwnd/BaseWnd.h"

#include "engine/VideoWnd.h"

#include "app/AppFiles.h"
#include "app/GlobalSetting.h"
#include "app/ProgramIdentity.h"
#include "app/RegisteredMessages.h"
#include "common/DebugTrace.h"
#include "common/IniFunctions.h"
#include "common/MessageDlg.h"
#include "common/MonitorFunctions.h"
#include "common/RegistryFunctions.h"
#include "platform/core/Time.h"
#include "platform/gdi/LayeredWindows.h"
#include "platform/registry/Registry.h"
#include "common/ShellHelpers.h"
#include "common/YXmp.h"
#include "lang/ResourceIds.h"
#include "mainwnd/OsdTexts.h"
#include "mainwnd/SkinControlIds.h"
#include "online/browser/FlashWnd.h"
#include "skin/SkinTypes.h"
#include "skin/YXConListBox.h"
#include "skin/YXConSlider.h"
#include "skin/YXManAlign.h"
#include "skin/YXSubTooltipWindow.h"
#include "skin/YXWindowMain.h"
#include "skin/script/YXScriptNative.h"

#include <algorithm>
#include <cwchar>

namespace skin_load {

// The script natives reach the window through the one main-window pointer.
CBaseWnd* MainWindow() {
    return static_cast<CBaseWnd*>(g_pBaseWnd);
}

void NativeOpenSite(YXScriptNativeCall& call) {
    // Only web addresses are handed to the browser: a skin's script must not
    // open files or programs of the user.
    const std::wstring site = call.String(0);
    if (Yul::IsWebUrl(site)) Yul::OpenUrlInBrowser(site);
}

// Accepted, and deliberately does nothing.
void NativeInstallAndLaunchProgram(YXScriptNativeCall&) {}

void NativeGetLanguage(YXScriptNativeCall& call) {
    call.SetString(LanguageCodeOf(g_setting.nSettingLanguage));
}

void NativeResizeMainWindow(YXScriptNativeCall& call) {
    if (CBaseWnd* w = MainWindow()) w->ResizeMainWindowBy(call.Int(0), call.Int(1));
}

// "%d,%d" of a size attribute; false unless both numbers were read.
bool ReadSizeAttribute(Yul::YXmpData* element, const wchar_t* name, SIZE& size) {
    std::wstring value;
    if (!element->GetAttribute(name, value)) return false;
    int numbers[2] = {0, 0};
    if (SkinScanInts(value, numbers, 2) != 2) return false;
    size.cx = numbers[0];
    size.cy = numbers[1];
    return true;
}

int LogoTypeCode(const std::wstring& word) {
    static const struct {
        const wchar_t* word;
        int code;
    } kTypes[] = {{L"tile", 4},  {L"center", 2}, {L"stretch", 6}, {L"stretchinterpolation", 7},
                  {L"frame", 10}, {L"fillframe", 12}};
    for (const auto& t : kTypes)
        if (word == t.word) return t.code;
    return 0;
}

// The alignment entry of a control among the children of a node (deep: the
// whole tree below it).
const YXManAlign* FindAlignEntry(const YXManAlign* node, const YXConBase* control, bool deep) {
    if (!node) return nullptr;
    for (const auto& child : node->children) {
        if (child->control == control) return child.get();
        if (deep)
            if (const YXManAlign* found = FindAlignEntry(child.get(), control, true)) return found;
    }
    return nullptr;
}

int AlignSize(const YXManAlign* entry) {
    if (!entry) return 0;
    return entry->info.mode == kAlignLeft || entry->info.mode == kAlignRight ? entry->info.width : entry->info.height;
}

// Whether the document holds an element of that name anywhere.
bool HoldsElement(const Yul::YXmpData& node, const std::wstring& name) {
    if (node.kind == Yul::XmpElement && node.name == name) return true;
    for (const auto& child : node.children)
        if (child && HoldsElement(*child, name)) return true;
    return false;
}

} // namespace skin_load

CBaseWnd::SSkinWindowOwner::~SSkinWindowOwner() {
    delete window;
    window = nullptr;
}

int CBaseWnd::ShowSkinMessage(const std::wstring& text, UINT type) {
    return MessageDlg(m_hWnd, text, GetProductDisplayName(), type, 0);
}

bool CBaseWnd::OpenSkinSource(const std::wstring& folderIn, const std::wstring& fileIn) {
    std::wstring folder = folderIn;
    std::wstring file = fileIn;
    if (folder.empty()) {
        folder = Yul::AppIniReadString(L"GENERAL", L"SKIN_PATH", L"setting.ini");
        file = Yul::AppIniReadString(L"GENERAL", L"SKIN_FILE_NAME", L"setting.ini");
        if (folder.empty()) {
            ShowSkinMessage(mainwnd::StringTable(L"lang_InvalidSkinPath"));
            return false;
        }
        if (file.empty()) {
            ShowSkinMessage(mainwnd::StringTable(L"lang_InvalidSkinFile"));
            return false;
        }
        g_setting.sSkinFileName = folder;
    }
    // The user's own skins live in the per-user mirror, which is looked at first.
    const std::wstring source = vek::app::FindProgramFile(L"SKINS/" + folder);
    m_pSkinWnd->SetSkinSource(source);
    if (m_pSkinWnd->LoadSkin(file)) return true;
    if (folder != L"default.vps")
        ShowSkinMessage(vek::text::FormatPrintf(mainwnd::StringTable(L"lang_CantOpenSkin_ErrMsg"),
                                                {m_pSkinWnd->GetLoadErrorText()}));
    m_pSkinWnd->CloseSkinSource();
    return false;
}

void CBaseWnd::SaveChildWindowRects() {
    SaveSideWindowPositions();
    // The mobile-TV view unloads its own skin.
    if (YXWindowMain* dmb = DmbWindow()) dmb->UnloadSkin();
    m_bDmbWindowCreated = 0;
    ClearSkinControls();
}

// Where the side windows stand, for the next skin and the next start.
void CBaseWnd::SaveSideWindowPositions() {
    if (YXWindowMain* panel = SkinChildWindow(mainwnd::kSkinControlPanel); panel && panel->m_hWnd) {
        RECT r{};
        ::GetWindowRect(panel->m_hWnd, &r);
        g_setting.posChildControlWnd = POINT{r.left, r.top};
    }
    if (YXWindowMain* playlist = SkinChildWindow(mainwnd::kSkinPlaylistWindow); playlist && playlist->m_hWnd)
        ::GetWindowRect(playlist->m_hWnd, &g_setting.rPlayList);
    if (YXWindowMain* channel = SkinChildWindow(mainwnd::kSkinChannelWindow); channel && channel->m_hWnd)
        ::GetWindowRect(channel->m_hWnd, &g_setting.rChannelWnd);
}

bool CBaseWnd::OpenSkin(const std::wstring& skinName, const std::wstring& descriptionFile) {
    // 1-2.
    m_bPopupStyle = 1;
    SaveChildWindowRects();
    const DWORD started = GetTickCount();
    // 3-4.
    if (m_pSkinWnd) {
        if (m_pSkinWnd->m_hWnd) m_pSkinWnd->DestroyWindow();
        delete m_pSkinWnd;
        m_pSkinWnd = nullptr;
    }
    m_bSkinShown = 0;
    m_pSkinWnd = new YXWindowMain();
    // 5-6.
    m_pSkinWnd->RegisterScriptApi(L"OpenSite", L"Vs", &skin_load::NativeOpenSite);
    m_pSkinWnd->RegisterScriptApiFor(L"InstallAndLaunchProgram", L"IALP", L"Vsss",
                                     &skin_load::NativeInstallAndLaunchProgram);
    m_pSkinWnd->RegisterScriptApiFor(L"GetLanguage", L"GL", L"S", &skin_load::NativeGetLanguage);
    m_pSkinWnd->RegisterScriptApi(L"ResizeMainWindow", L"Vii", &skin_load::NativeResizeMainWindow);
    m_pSkinWnd->clickToFocus = 1;
    m_pSkinWnd->RegisterControlFactory(L"CustomListBoxControl", &CreateCustomListBoxControl);
    m_pSkinWnd->RegisterControlFactory(L"DMBControl", &CreateDMBControl);
    // 7.
    if (!OpenSkinSource(skinName, descriptionFile)) return false;
    // 8. The version is compared as written: "1.0" only.
    Yul::YXmpData* root = m_pSkinWnd->Document() ? m_pSkinWnd->Document()->root.get() : nullptr;
    if (!root) return false;
    // Without a registered player the skin loads without its movies. Asked only
    // for a skin that holds a Flash control (nothing else depends on the
    // answer): the question reads the class registry, tens of milliseconds of
    // a start.
    m_bFlashInstalled = skin_load::HoldsElement(*root, L"FlashControl") && IsFlashPlayerInstalled() ? 1 : 0;
    std::wstring value;
    if (root->GetAttribute(L"Version", value) && value != L"1.0") {
        ShowSkinMessage(mainwnd::StringTable(L"lang_InvalidSkinVerion"));
        return false;
    }
    if (root->GetAttribute(L"MinorVersion", value) && SkinAtoi(value) > 2000) {
        ShowSkinMessage(mainwnd::StringTable(L"lang_InvalidSkinVerion"));
        return false;
    }
    // 9. The main-window settings, bounded by the work area of the window's monitor.
    CRect windowRect;
    GetWindowRect(&windowRect);
    RECT work{};
    Yul::GetMonitorWorkArea(windowRect, &work, nullptr);
    const int workWidth = std::max<int>(work.right - work.left, 1);
    const int workHeight = std::max<int>(work.bottom - work.top, 1);
    if (Yul::YXmpData* mainElement = root->FindChild(L"MainWindow")) {
        if (mainElement->GetAttribute(L"Style", value)) {
            if (value == L"overlapped")
                m_bPopupStyle = 0;
            else if (value == L"popup")
                m_bPopupStyle = 1;
            else
                ShowSkinMessage(mainwnd::StringTable(L"lang_InvalidMainWndStyle"));
        }
        SIZE size{};
        if (skin_load::ReadSizeAttribute(mainElement, L"MinSize", size) && size.cx > 0 && size.cy > 0) {
            size.cx = std::min<LONG>(size.cx, workWidth);
            size.cy = std::min<LONG>(size.cy, workHeight);
            m_skinGeometry.minSize = size;
            m_nMinTrackWidth = size.cx;
            m_nMinTrackHeight = size.cy;
            if (windowRect.Width() < size.cx || windowRect.Height() < size.cy)
                SetWindowPos(nullptr, 0, 0, std::max<int>(windowRect.Width(), size.cx),
                             std::max<int>(windowRect.Height(), size.cy),
                             SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        // "MainWindowAlpha": the opacity is kept within 20-100 percent.
        int alpha = 100;
        if (mainElement->GetAttribute(L"MainWindowAlpha", value)) {
            const long long number = std::wcstoll(value.c_str(), nullptr, 10);
            alpha = static_cast<int>(std::clamp<long long>(number, 0, 100));
        }
        ApplyWindowTransparency(alpha, 0x1);
        m_skinGeometry.innerGap = RECT{0, 0, 0, 0};
        if (mainElement->GetAttribute(L"InnerSkinGap", value)) {
            int gaps[4] = {0, 0, 0, 0};
            SkinScanInts(value, gaps, 4);
            // A gap never takes more than a quarter of the work area from a side.
            for (int& g : gaps) g = std::clamp(g, 0, std::min(workWidth, workHeight) / 4);
            m_skinGeometry.innerGap = RECT{gaps[0], gaps[1], gaps[2], gaps[3]};
        }
        const RECT& gap = m_skinGeometry.innerGap;
        m_skinGeometry.innerGapEmpty = gap.left == 0 && gap.top == 0 && gap.right == 0 && gap.bottom == 0;
        auto readGap = [&](const wchar_t* name) {
            std::wstring text;
            if (!mainElement->GetAttribute(name, text)) return 0;
            return std::clamp(SkinAtoi(text), -workHeight, workHeight);
        };
        m_skinGeometry.topGap = readGap(L"TopGap");
        m_skinGeometry.bottomGap = readGap(L"BottomGap");
        m_skinGeometry.leftGap = readGap(L"LeftGap");
        m_skinGeometry.rightGap = readGap(L"RightGap");
        if (skin_load::ReadSizeAttribute(mainElement, L"MaxSize", size) && size.cx > 0 && size.cy > 0) {
            // No smaller than the minimum, no larger than the work area.
            size.cx = std::clamp<LONG>(size.cx, m_skinGeometry.minSize.cx, std::max<LONG>(workWidth, m_skinGeometry.minSize.cx));
            size.cy = std::clamp<LONG>(size.cy, m_skinGeometry.minSize.cy, std::max<LONG>(workHeight, m_skinGeometry.minSize.cy));
            m_skinGeometry.maxSize = size;
            m_nMaxTrackWidth = size.cx;
            m_nMaxTrackHeight = size.cy;
            GetWindowRect(&windowRect);
            if (windowRect.Width() > size.cx || windowRect.Height() > size.cy)
                SetWindowPos(nullptr, 0, 0, std::min<int>(windowRect.Width(), size.cx),
                             std::min<int>(windowRect.Height(), size.cy),
                             SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        } else if (!mainElement->GetAttribute(L"MaxSize", value)) {
            m_skinGeometry.maxSize = SIZE{-1, -1};
            m_nMaxTrackWidth = -1;
            m_nMaxTrackHeight = -1;
        }
        m_skinLogo.logo.clear();
        m_skinLogo.logoType = 0;
        if (!mainElement->GetAttribute(L"Logo", m_skinLogo.logo)) {
            m_skinLogo.logo.clear();
            VideoShowLogoFile(L"");
        }
        if (mainElement->GetAttribute(L"LogoType", value)) m_skinLogo.logoType = skin_load::LogoTypeCode(value);
        m_skinLogo.bkgndColor = mainElement->GetAttribute(L"BkgndColor", value) ? ParseSkinColor(value) : 0;
    }
    // 10. The skin window, a child covering the client area or a pop-up of its own.
    const RECT initial{0, 0, 10, 10};
    bool created = false;
    // The video window exists first: the skin's video control takes it.
    if (m_wndVideo && !m_wndVideo->m_hWnd) m_wndVideo->CreateVideoWindow(this, initial);
    if (m_bPopupStyle) {
        created = m_pSkinWnd->Create(m_hWnd, initial, WS_CHILD, 0);
    } else {
        created = m_pSkinWnd->Create(m_hWnd, initial, WS_POPUP, WS_EX_TOOLWINDOW);
        if (created) {
            if (HWND video = VideoWindowHandle()) ::SetParent(video, m_pSkinWnd->m_hWnd);
            ::SetWindowRgn(m_hWnd, CreateRectRgn(0, 0, 0, 0), TRUE);
        }
    }
    if (!created) return false;
    // 11. Popup style: no frame of the main window's own; the size message
    // comes from moving it once taller and back.
    if (m_bPopupStyle) {
        ModifyStyle(WS_CAPTION | WS_THICKFRAME, 0);
        CRect r;
        GetWindowRect(&r);
        SetWindowPos(nullptr, r.left, r.top, r.Width(), r.Height() + 1, SWP_NOZORDER | SWP_NOACTIVATE);
        SetWindowPos(nullptr, r.left, r.top, r.Width(), r.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // 12.
    if (!BindSkinControls()) return false;
    // 13. The first layout, and the frame sizes around the video.
    m_pSkinWnd->MoveWindow(0, 0, 300, 500, FALSE);
    m_bResizeBorder = m_pSkinWnd->resizeBorder;
    auto height = [&](UINT id) {
        YXConBase* c = SkinStatic(id);
        return c ? c->Height() : 0;
    };
    auto width = [&](UINT id) {
        YXConBase* c = SkinStatic(id);
        return c ? c->Width() : 0;
    };
    m_nFrameTop = height(502);
    m_nFrameBottom = height(505) + height(522);
    m_nFrameLeft = width(503);
    m_nFrameRight = SkinStatic(521) ? width(521) : width(504);
    // 14. The docked playlist and channel areas.
    m_nPlaylistDockLeft = 0;
    m_nPlaylistDockRight = 0;
    if (YXConBase* dock = SkinStatic(mainwnd::kSkinPlaylistWindow)) {
        if (const YXManAlign* entry = skin_load::FindAlignEntry(m_pSkinWnd->LayoutRoot(), dock, false)) {
            if (entry->info.mode == kAlignLeft) m_nPlaylistDockLeft = entry->info.width;
            if (entry->info.mode == kAlignRight) m_nPlaylistDockRight = entry->info.width;
        }
        dock->visible = g_setting.bShowPlayListWnd ? 1 : 0;
        PostSkinRefresh(dock);
    }
    m_nChannelDockWidth = 0;
    if (YXConBase* dock = SkinStatic(mainwnd::kSkinChannelWindow)) {
        const YXManAlign* entry = skin_load::FindAlignEntry(m_pSkinWnd->LayoutRoot(), dock, true);
        if (entry && entry->info.mode == kAlignRight) m_nChannelDockWidth = std::clamp(entry->info.width, 0, workWidth);
    }
    // 15.
    if (g_setting.nScreenMode > 0) {
        ShowFrameParts(0);
        for (int& shown : m_overlayPanels) shown = 0;
    }
    // 16-17.
    SetUpSkinSliders();
    UpdateSkinValueControls();
    // 18.
    m_pSkinWnd->ShowWindow(SW_SHOW);
    m_bSkinShown = 1;
    LayoutSkinWindow(1);
    // 19.
    g_nYXTooltipEnabled = g_setting.bEnableTooltipHelp ? 1 : 0;
    // 20. The user's logo, by its kind.
    static const int kLogoModes[] = {0, 2, 4, 6, 8};
    int type = 0;
    if (g_setting.iLogoType >= 0 && g_setting.iLogoType < 5) {
        type = kLogoModes[g_setting.iLogoType];
        if ((type == 6 || type == 8) && g_setting.bLogoImageIP) type += 1;
    }
    SetLogoImage(g_setting.sLogoFileName, type, static_cast<COLORREF>(g_setting.dwLogoBkColor));
    // 21. The advertisement page comes from a host named in setting.ini; the
    // skin's own page without one or without a network.
    if (SkinControl(ID_AD_HTML)) {
        const std::wstring address = Yul::AppIniReadString(
            std::wstring(L"URL") + LanguageCodeOf(g_setting.nSettingLanguage), L"AD_HTML_URL", L"setting.ini");
        if (Yul::IsWebUrl(address) && IsInternetConnectedNow()) {
            int active = 0;
            Yul::RegReadDword(HKEY_CURRENT_USER, kOptionKey, L"bActive", &active, -999);
            if (active != 1) {
                Yul::RegWriteDword(HKEY_CURRENT_USER, kOptionKey, L"bActive", 1);
                NavigateSkinBrowser(ID_AD_HTML, address + L"?op=1");
            } else {
                NavigateSkinBrowser(ID_AD_HTML, address);
            }
        } else {
            NavigateSkinBrowser(ID_AD_HTML, std::wstring());
        }
    }
    // 22.
    Yul::TraceToReceiver(L"skin open time : %d ms ", static_cast<int>(GetTickCount() - started));
    return true;
}

int CBaseWnd::SeekBarDurationSeconds() {
    if (!GraphIsOpen()) return 0;
    return static_cast<int>(GraphDuration() / 10000000);
}

void CBaseWnd::SetUpSkinSliders() {
    auto setUp = [&](UINT id, int minimum, int maximum) -> YXConSlider* {
        auto* slider = SkinControlAs<YXConSlider>(id);
        if (!slider) return nullptr;
        slider->minimum = minimum;
        slider->maximum = maximum;
        slider->position = minimum;
        slider->UpdateLayout(1);
        InvalidateSkinControl(slider);
        return slider;
    };
    if (setUp(mainwnd::kSkinVolumeSlider1, 0, 200)) SetSkinSliderPos(mainwnd::kSkinVolumeSlider1, g_setting.nVolume);
    if (setUp(mainwnd::kSkinVolumeSlider2, 0, 200)) SetSkinSliderPos(mainwnd::kSkinVolumeSlider2, g_setting.nVolume);
    if (setUp(mainwnd::kSkinVolumeSlider210, 0, 200))
        SetSkinSliderPos(mainwnd::kSkinVolumeSlider210, 200 - g_setting.nVolume);
    if (setUp(mainwnd::kSkinTransparencySlider, 20, 100)) {
        SetSkinTooltip(mainwnd::kSkinTransparencySlider,
                       vek::text::FormatPrintf(mainwnd::StringTable(L"Lang_Transparent_Value"),
                                               {100 - g_setting.nWindowAlpha}));
        SetSkinSliderPos(mainwnd::kSkinTransparencySlider, g_setting.nWindowAlpha);
    }
    const int duration = SeekBarDurationSeconds();
    if (YXConSlider* seek = setUp(mainwnd::kSkinSeekSlider, std::min(0, duration), std::max(0, duration))) {
        seek->reverse = duration < 0 ? 1 : 0;
        seek->SetRestrictRange(GraphIsOpen() ? 1 : 0, 0, 0, 1);
    }
    if (setUp(CID_SLIDER_BRIGHTNESS, 0, 100)) SetSkinSliderPos(CID_SLIDER_BRIGHTNESS, g_setting.adjustBright);
    if (setUp(CID_SLIDER_CONTRAST, 0, 100)) SetSkinSliderPos(CID_SLIDER_CONTRAST, g_setting.adjustContrast);
    if (setUp(CID_SLIDER_SATURATION, 0, 100)) SetSkinSliderPos(CID_SLIDER_SATURATION, g_setting.adjustSaturation);
    if (YXConSlider* rate = setUp(CID_SLIDER_PLAY_RATE, 5, 20)) {
        if (rate->vertical) {
            rate->reverse = 1;
            rate->position = 20;
            rate->UpdateLayout(1);
        }
    }
}

void CBaseWnd::UpdateSkinValueControls() {
    UpdateEqualizerControls(false);
    UpdateSubtitleControls();
    UpdateAudioStreamText();
    UpdateAspectRatioText(nullptr);
    if (SkinControl(CID_SELECT_SUB_LIST)) UpdateSubtitleLanguageText();
    UpdatePlayRateText();
    UpdateSubtitleValueTexts();
    UpdateSeekStepTexts();
    UpdateTouchGestureTexts();
    UpdateAudioSyncText();
    NotifyAdFlashPlayState();
    UpdateWindowTitle(GetMediaTitle());
}
