// The Video page: zoom and crop, picture adjustments, flips and rotation act
// at once through the main window; the full-screen mode, renderer and colour
// range are stored for the next open.

#include "prefs/SettingPages.h"

#include "prefs/PrefsLayout.h"

#include "app/GlobalSetting.h"
#include "app/RegisteredMessages.h"
#include "common/UILanguage.h"
#include "lang/ResourceIds.h"
#include "host/BaseWndControl.h"
#include "platform/com/ComRuntime.h"
#include "platform/core/SystemInfo.h"
#include "platform/dshow/Guids.h"
#include "platform/dshow/Interfaces.h"
#include "platform/text/Format.h"
#include "platform/ui/AfxDlgs.h"

using prefs_page::Enable;
using prefs_page::GetCheck;
using prefs_page::MainWnd;
using prefs_page::SetCheck;

namespace {

// The one timer of this page. OnPixelChanged starts it and OnTimer stops it again, so it fires
// once after a pause in typing and doesn't repeat.
constexpr UINT_PTR kVideoPixelTimer = 0;

// A ratio is held as a pair of whole numbers, so 1.85 : 1 is 185 and 100. RatioRowOf compares the
// pair exactly, so an equal ratio written differently, such as 37 and 20, doesn't match this
// preset.
struct VideoRatioPreset {
    const wchar_t* text;
    int r1, r2;
};
// The position in this table is the row in the ratio list. The row after the last preset, row 8,
// stands for the user's screen ratio, so adding a preset means changing the 8 in RatioRowOf and
// OnRatio too.
constexpr VideoRatioPreset kVideoRatios[8] = {{L"1 : 1", 1, 1},       {L"4 : 3", 4, 3},   {L"16 : 11", 16, 11},
                                              {L"16 : 10", 16, 10},   {L"16 : 9", 16, 9}, {L"1.85 : 1", 185, 100},
                                              {L"21 : 9", 21, 9},     {L"2.35 : 1", 235, 100}};
// Runs parallel to kVideoColorKeyTexts: entry i is the colour sent when row i is picked. Row 3,
// added after these in FillLists, is the user-defined colour.
constexpr COLORREF kVideoColorKeys[3] = {RGB(0, 16, 16), RGB(16, 0, 16), RGB(16, 16, 0)};
constexpr const wchar_t* kVideoColorKeyTexts[3] = {L"RGB(0 , 16 , 16)", L"RGB(16 , 0 , 16)", L"RGB(16 , 16 , 0)"};
// The row is the value of g_setting.iCropMethod, and UpdateControlState switches on the same
// numbers 0 to 3, so the order must not change.
const std::vector<const wchar_t*> kVideoMethodKeys = {L"lang_CropNone", L"lang_CropRatioExp", L"lang_CropRatioRdu",
                                                      L"lang_CropPixelOffset"};
// The row times 90 is the angle in degrees, as OnRotate computes it; row 0 turns rotation off.
const std::vector<const wchar_t*> kVideoRotateKeys = {L"Lang_RotateCbNone", L"Lang_RotateCb90",
                                                      L"Lang_RotateCb180", L"Lang_RotateCb270"};
// The row is stored as g_setting.iVideoRenderer. FillLists marks rows 3, 5, 6 and 8 by number, and
// row 8 also decides whether the limited-range box is shown, so a reordering would break both the
// stored settings and those tests.
constexpr const wchar_t* kVideoRendererKeys[9] = {L"lang_SystemDefault", L"lang_OverlayMixer", L"lang_VideoRenderer",
                                                  L"lang_VMR7_WIN",      L"lang_VMR9_WIN",     L"lang_EVR",
                                                  L"lang_VMR7_RL",       L"lang_VMR9_RL",      L"lang_EVR_RL"};

// Remembers that the probe has run, whatever its outcome, so a failed probe isn't repeated each
// time the lists are filled.
bool g_videoEvrProbed = false;
bool g_videoEvrAvailable = false;

// Appends a row to a combo box. The handlers read a choice by its row number alone, so rows have
// to be added in the order of the tables above. A temporary string is fine here, since the call
// returns before it is destroyed.
void AddRow(HWND page, int id, const std::wstring& text) {
    ::SendDlgItemMessageW(page, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

// The range is set before the position because a trackbar forces its position into the current
// range. MAKELPARAM packs both limits into 16-bit words, so neither may need more than that.
void SetSlider(HWND page, int id, int low, int high, int pos) {
    ::SendDlgItemMessageW(page, id, TBM_SETRANGE, TRUE, MAKELPARAM(low, high));
    ::SendDlgItemMessageW(page, id, TBM_SETPOS, TRUE, pos);
}

int SliderPos(HWND page, int id) {
    return static_cast<int>(::SendDlgItemMessageW(page, id, TBM_GETPOS, 0, 0));
}

// The work area of the monitor nearest the main window (the primary one without it).
SIZE VideoWorkArea() {
    // The main window, not this dialog, picks the monitor, so the result is right even when the
    // settings are open on another screen.
    IBaseWndControl* main = MainWnd();
    HMONITOR monitor = ::MonitorFromWindow(main ? main->m_hWnd : nullptr, MONITOR_DEFAULTTONEAREST);
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (!monitor || !::GetMonitorInfoW(monitor, &info)) return SIZE{0, 0};
    // Only the area outside the taskbar counts: a work area from 0,0 to 1920,1040 gives 1920 x
    // 1040. On failure above the result is 0 x 0.
    return SIZE{info.rcWork.right - info.rcWork.left, info.rcWork.bottom - info.rcWork.top};
}

// Finds the list row for a ratio: 16 and 9 give row 4. A pair that is in no preset gives 8, the
// user's screen ratio row, so the result can be selected without a check.
int RatioRowOf(int r1, int r2) {
    for (int i = 0; i < 8; ++i)
        if (kVideoRatios[i].r1 == r1 && kVideoRatios[i].r2 == r2) return i;
    return 8;
}

} // namespace

IMPLEMENT_DYNCREATE(CPageSetVideo, YPropertyPage)

BEGIN_MESSAGE_MAP(CPageSetVideo, YPropertyPage)
ON_WM_SHOWWINDOW()
ON_WM_HSCROLL()
ON_WM_TIMER()
ON_REGISTERED_MESSAGE(WM_LANGUAGECHANGED, OnLanguageChanged)
ON_CBN_SELCHANGE(IDC_CB_CROPMETHOD, OnCropMethod)
ON_CBN_SELCHANGE(IDC_CB_EXPRATIO, OnRatio)
ON_BN_CLICKED(IDC_BTN_CENTER, OnCenter)
ON_BN_CLICKED(IDC_BTN_BRIGHT, OnResetBright)
ON_BN_CLICKED(IDC_BTN_CONTRAST, OnResetContrast)
ON_BN_CLICKED(IDC_BTN_SATURATION, OnResetSaturation)
ON_BN_CLICKED(IDC_BTN_HUE, OnResetHue)
ON_EN_CHANGE(IDC_ED_PIXEL_H, OnPixelChanged)
ON_EN_CHANGE(IDC_ED_PIXEL_V, OnPixelChanged)
ON_BN_CLICKED(IDC_BTN_SELECTCOLOR, OnMarginColor)
ON_CBN_CLOSEUP(IDC_CB_COLORKEY, OnColorKeyCloseUp)
ON_BN_CLICKED(IDC_CK_FLIPINPUT, OnFlipInput)
ON_BN_CLICKED(IDC_CK_FLIPOUTPUT, OnFlipOutput)
ON_BN_CLICKED(IDC_CK_MIRRORINPUT, OnMirrorInput)
ON_BN_CLICKED(IDC_CK_MIRROROUTPUT, OnMirrorOutput)
ON_CBN_SELCHANGE(IDC_CB_ROTATE, OnRotate)
ON_CBN_SELCHANGE(IDC_CB_FULLSCREEN, OnFullScreen)
ON_CBN_SELCHANGE(IDC_CB_RENDERER, OnRenderer)
ON_BN_CLICKED(IDC_CK_USE_LIMITED_RANGE, OnLimitedRange)
END_MESSAGE_MAP()

void CPageSetVideo::RegisterTemplate() {
    // Describes the dialog under IDD_PAGE_VIDEO, the same id that the constructor, GetDialogId and
    // TranslateDialog use. Positions are written out by hand: each spin starts where its edit
    // ends, for example 48 + 40 = 88 for the horizontal pixel field, so widening an edit means
    // moving its spin and what follows.
    prefs_layout::Builder b(IDD_PAGE_VIDEO, prefs_layout::kPageWidth, prefs_layout::kPageHeight);
    b.Heading(IDC_STATIC_158);
    b.Group(IDC_STATIC_159, 5, 20, 320, 64);
    b.Label(IDC_STATIC_160, 12, 33, 34);
    b.DropList(IDC_CB_CROPMETHOD, 48, 31, 160, 80);
    b.Swatch(IDC_ST_CROPCOLOR, 216, 31, 16, 12);
    b.Push(IDC_BTN_SELECTCOLOR, 236, 30, 50, 14);
    b.Label(IDC_STATIC_162, 12, 50, 34);
    b.DropList(IDC_CB_EXPRATIO, 48, 48, 90, 120);
    b.Label(IDC_STATIC_163, 146, 50, 22);
    b.Slider(IDC_SD_EXPPOSY, 170, 47, 110, 15);
    b.Push(IDC_BTN_CENTER, 284, 48, 18, 13);
    b.Label(IDC_STATIC_165, 12, 68, 34);
    b.Edit(IDC_ED_PIXEL_H, 48, 66, 40);
    b.Spin(IDC_SP_PIXEL_H, 88, 66);
    b.Label(IDC_STATIC_166, 102, 68, 30);
    b.Label(IDC_STATIC_167, 146, 68, 34);
    b.Edit(IDC_ED_PIXEL_V, 182, 66, 40);
    b.Spin(IDC_SP_PIXEL_V, 222, 66);
    b.Label(IDC_STATIC_168, 236, 68, 30);

    b.Group(IDC_STATIC_169, 5, 88, 320, 78);
    b.Push(IDC_BTN_BRIGHT, 12, 100, 28, 13);
    b.Slider(IDC_SD_BRIGHT, 42, 99, 116, 15);
    b.Push(IDC_BTN_CONTRAST, 168, 100, 28, 13);
    b.Slider(IDC_SD_CONTRAST, 198, 99, 116, 15);
    b.Push(IDC_BTN_SATURATION, 12, 117, 28, 13);
    b.Slider(IDC_SD_SATURATION, 42, 116, 116, 15);
    b.Push(IDC_BTN_HUE, 168, 117, 28, 13);
    b.Slider(IDC_SD_HUE, 198, 116, 116, 15);
    b.Label(IDC_STATIC_170, 12, 136, 30);
    b.Check(IDC_CK_FLIPINPUT, 44, 135, 52);
    b.Check(IDC_CK_FLIPOUTPUT, 98, 135, 60);
    b.Label(IDC_STATIC_175, 168, 136, 34);
    b.Check(IDC_CK_MIRRORINPUT, 204, 135, 52);
    b.Check(IDC_CK_MIRROROUTPUT, 258, 135, 60);
    b.Label(IDC_STATIC_176, 12, 151, 30);
    b.DropList(IDC_CB_ROTATE, 44, 149, 110, 80);

    b.Group(IDC_STATIC_171, 5, 170, 320, 57);
    b.Label(IDC_STATIC_173, 12, 183, 72);
    b.DropList(IDC_CB_FULLSCREEN, 86, 181, 150, 120);
    b.Label(IDC_STATIC_174, 12, 198, 72);
    b.Swatch(IDC_ST_COLORKEY, 86, 196, 16, 12);
    b.DropList(IDC_CB_COLORKEY, 106, 196, 130, 80);
    b.Label(IDC_STATIC_172, 12, 213, 72);
    b.DropList(IDC_CB_RENDERER, 86, 211, 150, 140);
    // The box is 24 high for a longer text, and BS_TOP keeps the check mark level with the first
    // line. The style has to be changed before Register is called.
    b.Check(IDC_CK_USE_LIMITED_RANGE, 240, 198, 82, 24).style |= BS_TOP;
    b.Register();
}

CPageSetVideo::CPageSetVideo() : YPropertyPage(static_cast<UINT>(IDD_PAGE_VIDEO)) {}

CPageSetVideo::~CPageSetVideo() = default;

int CPageSetVideo::GetDialogId() {
    return IDD_PAGE_VIDEO;
}

// Tells whether the Enhanced Video Renderer can be created, by creating one and releasing it at
// once. The answer is kept for the life of the process. COM has to be initialised on the calling
// thread, or the creation fails and false is what gets remembered.
bool CPageSetVideo::EnhancedRendererAvailable() {
    if (!g_videoEvrProbed) {
        // Set before the attempt, so that a low version code or a failed creation also counts as
        // the final answer.
        g_videoEvrProbed = true;
        if (GetWindowsVersionCode() > 10) {
            IBaseFilter* renderer = nullptr;
            if (SUCCEEDED(CoCreateInstance(CLSID_EnhancedVideoRenderer, nullptr, CLSCTX_INPROC_SERVER,
                                           IID_IBaseFilter, reinterpret_cast<void**>(&renderer))) &&
                renderer) {
                g_videoEvrAvailable = true;
                // The instance was needed only for the test; without this call its reference would
                // leak.
                renderer->Release();
            }
        }
    }
    return g_videoEvrAvailable;
}

// Sets up the page from g_setting. The custom controls are attached first, since the later calls
// on the spins, edits and swatches need their windows. Enabling isn't done here but in
// OnShowWindow, which runs whenever the page is shown or hidden.
BOOL CPageSetVideo::OnInitDialog() {
    YPropertyPage::OnInitDialog();
    CUILanguage::GetInstance().TranslateDialog(m_hWnd, IDD_PAGE_VIDEO);
    m_cropColor.SubclassDlgItem(IDC_ST_CROPCOLOR, this);
    m_colorKey.SubclassDlgItem(IDC_ST_COLORKEY, this);
    m_pixelH.SubclassDlgItem(IDC_ED_PIXEL_H, this);
    m_pixelV.SubclassDlgItem(IDC_ED_PIXEL_V, this);
    m_spinH.SubclassDlgItem(IDC_SP_PIXEL_H, this);
    m_spinV.SubclassDlgItem(IDC_SP_PIXEL_V, this);
    FillLists();
    // The buddy edit and range are in place before SetPos, so that the stored value goes to a spin
    // that is fully set up. Only cropPixel.left is shown here, and cropPixel.top for the vertical
    // field, because OnTimer sends one value for each direction twice.
    m_spinH.SetBuddyEdit(&m_pixelH);
    m_spinH.SetRange(-1024, 1024);
    m_spinH.SetStep(4);
    m_spinH.SetPos(static_cast<float>(g_setting.cropPixel.left));
    m_spinV.SetBuddyEdit(&m_pixelV);
    m_spinV.SetRange(-1024, 1024);
    m_spinV.SetStep(4);
    m_spinV.SetPos(static_cast<float>(g_setting.cropPixel.top));
    SetSlider(m_hWnd, IDC_SD_EXPPOSY, 0, 100, g_setting.cropPos);
    SetSlider(m_hWnd, IDC_SD_BRIGHT, 0, 100, g_setting.adjustBright);
    SetSlider(m_hWnd, IDC_SD_CONTRAST, 0, 100, g_setting.adjustContrast);
    SetSlider(m_hWnd, IDC_SD_SATURATION, 0, 100, g_setting.adjustSaturation);
    SetSlider(m_hWnd, IDC_SD_HUE, 0, 100, g_setting.adjustHue);
    m_cropColor.SetColor(static_cast<COLORREF>(g_setting.cropSpcColor));
    m_colorKey.SetColor(static_cast<COLORREF>(g_setting.dwColorKey));
    // The flags are brought to 0 or 1 here, whatever non-zero value the settings hold.
    m_flipInput = g_setting.bFlipSrc ? 1 : 0;
    m_flipOutput = g_setting.bFlipDst ? 1 : 0;
    m_mirrorInput = g_setting.bMirrorSrc ? 1 : 0;
    m_mirrorOutput = g_setting.bMirrorDst ? 1 : 0;
    m_rotate = g_setting.bRotate;
    SetCheck(this, IDC_CK_FLIPINPUT, m_flipInput);
    SetCheck(this, IDC_CK_FLIPOUTPUT, m_flipOutput);
    SetCheck(this, IDC_CK_MIRRORINPUT, m_mirrorInput);
    SetCheck(this, IDC_CK_MIRROROUTPUT, m_mirrorOutput);
    // Comes last: until then OnPixelChanged ignores EN_CHANGE, so filling the edits above doesn't
    // start the timer and send the stored pixels back to the main window.
    m_initialised = true;
    return TRUE;
}

// Rebuilds all the combo boxes and selects their rows from g_setting. It runs at start and again
// after a language change, so it must empty each list first, and a choice that hasn't reached
// g_setting is lost from the display.
void CPageSetVideo::FillLists() {
    prefs_page::FillList(this, IDC_CB_CROPMETHOD, kVideoMethodKeys, g_setting.iCropMethod);

    ::SendDlgItemMessageW(m_hWnd, IDC_CB_EXPRATIO, CB_RESETCONTENT, 0, 0);
    for (const VideoRatioPreset& preset : kVideoRatios) AddRow(m_hWnd, IDC_CB_EXPRATIO, preset.text);
    AddRow(m_hWnd, IDC_CB_EXPRATIO, prefs_page::Text(L"lang_UserScreenRatio"));
    prefs_page::SetSelection(this, IDC_CB_EXPRATIO, RatioRowOf(g_setting.cropRatio.r1, g_setting.cropRatio.r2));

    ::SendDlgItemMessageW(m_hWnd, IDC_CB_COLORKEY, CB_RESETCONTENT, 0, 0);
    for (const wchar_t* text : kVideoColorKeyTexts) AddRow(m_hWnd, IDC_CB_COLORKEY, text);
    AddRow(m_hWnd, IDC_CB_COLORKEY, prefs_page::Text(L"lang_UserDefineColor"));
    // Starts at the user-defined row and is replaced only if the stored colour equals one of the
    // three presets. RGB(16, 0, 16) gives row 1, while RGB(1, 2, 3) stays at row 3.
    int key = 3;
    for (int i = 0; i < 3; ++i)
        if (kVideoColorKeys[i] == static_cast<COLORREF>(g_setting.dwColorKey)) key = i;
    prefs_page::SetSelection(this, IDC_CB_COLORKEY, key);

    int rotation = 0;
    if (g_setting.bRotate) {
        // Turns the angle back into a row: 180 / 90 = 2. An angle that gives less than 1, such as
        // 0 or 45, falls back to row 1, since rotation is on and row 0 would show it as off.
        rotation = g_setting.nRotateAngle / 90;
        if (rotation < 1 || rotation > 4) rotation = 1;
    }
    prefs_page::FillList(this, IDC_CB_ROTATE, kVideoRotateKeys, rotation);

    // Display modes of the current display, narrow and slow ones left out.
    m_modes.clear();
    ::SendDlgItemMessageW(m_hWnd, IDC_CB_FULLSCREEN, CB_RESETCONTENT, 0, 0);
    AddRow(m_hWnd, IDC_CB_FULLSCREEN, prefs_page::Text(L"lang_DoNotChangeRatio"));
    DEVMODEW mode{};
    mode.dmSize = sizeof(mode);
    for (DWORD index = 0; ::EnumDisplaySettingsW(nullptr, index, &mode); ++index) {
        // Skipped modes go into neither m_modes nor the list. The two must grow together, because
        // row n is looked up as m_modes[n - 1].
        if (mode.dmPelsWidth < 640 || mode.dmDisplayFrequency < 60) continue;
        const SDisplayMode entry{static_cast<int32_t>(mode.dmPelsWidth), static_cast<int32_t>(mode.dmPelsHeight),
                                 static_cast<int32_t>(mode.dmBitsPerPel), static_cast<int32_t>(mode.dmDisplayFrequency)};
        m_modes.push_back(entry);
        AddRow(m_hWnd, IDC_CB_FULLSCREEN,
               vek::text::FormatPrintf(L"%dx%d %dbpp %dHz",
                                       {entry.width, entry.height, entry.bitsPerPixel, entry.frequency}));
    }
    // Row 0 means that the display mode is left alone. A match at index i selects row i + 1, and
    // the loop stops at the first one. If the stored mode isn't offered by this display, or all
    // four numbers are 0, row 0 stays selected.
    int fullScreen = 0;
    for (size_t i = 0; i < m_modes.size() && fullScreen == 0; ++i)
        if (m_modes[i].width == g_setting.dwFullWidth && m_modes[i].height == g_setting.dwFullHeight &&
            m_modes[i].bitsPerPixel == g_setting.dwFullBpp && m_modes[i].frequency == g_setting.dwFullFrequency)
            fullScreen = static_cast<int>(i) + 1;
    prefs_page::SetSelection(this, IDC_CB_FULLSCREEN, fullScreen);

    ::SendDlgItemMessageW(m_hWnd, IDC_CB_RENDERER, CB_RESETCONTENT, 0, 0);
    // Renderers that can't be used here stay in the list with an ( X ) after the name. Leaving
    // them out would shift the rows, which are the stored renderer numbers.
    const bool evr = EnhancedRendererAvailable();
    const bool vmr7 = GetWindowsVersionCode() > 10;
    for (int value = 0; value < 9; ++value) {
        std::wstring text = prefs_page::Text(kVideoRendererKeys[value]);
        if (((value == 3 || value == 6) && !vmr7) || ((value == 5 || value == 8) && !evr)) text += L" ( X )";
        AddRow(m_hWnd, IDC_CB_RENDERER, text);
    }
    prefs_page::SetSelection(this, IDC_CB_RENDERER, g_setting.iVideoRenderer);
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_CK_USE_LIMITED_RANGE), g_setting.iVideoRenderer == 8 ? SW_SHOW : SW_HIDE);
    SetCheck(this, IDC_CK_USE_LIMITED_RANGE, g_setting.bUseLimitedRange);
}

// Copies the four boxes into the members, which UpdateControlState uses to decide whether rotation
// may be chosen. The boxes are the source: the members are refreshed from them on every update.
void CPageSetVideo::ReadFlags() {
    m_flipInput = GetCheck(this, IDC_CK_FLIPINPUT);
    m_flipOutput = GetCheck(this, IDC_CK_FLIPOUTPUT);
    m_mirrorInput = GetCheck(this, IDC_CK_MIRRORINPUT);
    m_mirrorOutput = GetCheck(this, IDC_CK_MIRROROUTPUT);
}

// Brings the enabled state of the page in line with the crop method and the rotation in g_setting.
// It also keeps rotation and the flips apart: with rotation on, the flips are cleared and
// disabled; with a flip on, the rotation list is disabled. Handlers that change either must call
// it after g_setting is up to date.
void CPageSetVideo::UpdateControlState() {
    ReadFlags();
    const int ratioControls[] = {IDC_SD_EXPPOSY, IDC_CB_EXPRATIO, IDC_BTN_CENTER};
    const int pixelControls[] = {IDC_ED_PIXEL_H, IDC_SP_PIXEL_H, IDC_ED_PIXEL_V, IDC_SP_PIXEL_V};
    switch (g_setting.iCropMethod) {
    case 0:
        for (int id : ratioControls) Enable(this, id, false);
        for (int id : pixelControls) Enable(this, id, false);
        Enable(this, IDC_BTN_SELECTCOLOR, false);
        break;
    // Both ratio methods use the ratio and the position slider but not the pixel offsets; method 3
    // is the reverse. The margin colour is offered for every method but 0.
    case 1:
    case 2:
        for (int id : ratioControls) Enable(this, id, true);
        for (int id : pixelControls) Enable(this, id, false);
        Enable(this, IDC_BTN_SELECTCOLOR, true);
        break;
    case 3:
        for (int id : ratioControls) Enable(this, id, false);
        for (int id : pixelControls) Enable(this, id, true);
        Enable(this, IDC_BTN_SELECTCOLOR, true);
        break;
    default:
        break;
    }
    IBaseWndControl* main = MainWnd();
    if (g_setting.bRotate) {
        // Ties a box to its member flag and to the main window's setter. The flag is a reference,
        // so clearing it in the loop changes the page's member itself, which the last line of this
        // method then reads.
        struct Box {
            int id;
            int& flag;
            void (IBaseWndControl::*turnOff)(BOOL);
        };
        Box boxes[] = {{IDC_CK_FLIPINPUT, m_flipInput, &IBaseWndControl::SetFlipInput},
                       {IDC_CK_FLIPOUTPUT, m_flipOutput, &IBaseWndControl::SetFlipOutput},
                       {IDC_CK_MIRRORINPUT, m_mirrorInput, &IBaseWndControl::SetMirrorInput},
                       {IDC_CK_MIRROROUTPUT, m_mirrorOutput, &IBaseWndControl::SetMirrorOutput}};
        for (Box& box : boxes) {
            // Only a flip that is really on is switched off, so the main window gets no needless
            // calls.
            if (!box.flag) continue;
            box.flag = 0;
            SetCheck(this, box.id, 0);
            // The main window has to be told here, since clearing a check box from code sends no
            // BN_CLICKED and FlipBoxClicked won't run.
            if (main) (main->*box.turnOff)(FALSE);
        }
    }
    for (int id : {IDC_CK_FLIPINPUT, IDC_CK_FLIPOUTPUT, IDC_CK_MIRRORINPUT, IDC_CK_MIRROROUTPUT})
        Enable(this, id, !g_setting.bRotate);
    // Uses the flags as they stand after the loop above. With rotation on they are all 0, so the
    // list stays enabled and the user can go back to no rotation.
    Enable(this, IDC_CB_ROTATE, !(m_flipInput || m_flipOutput || m_mirrorInput || m_mirrorOutput));
}

void CPageSetVideo::OnShowWindow(BOOL show, UINT status) {
    YPropertyPage::OnShowWindow(show, status);
    UpdateControlState();
}

// The main window is told first, because UpdateControlState looks at g_setting.iCropMethod and not
// at the row picked here.
void CPageSetVideo::OnCropMethod() {
    const int method = prefs_page::GetSelection(this, IDC_CB_CROPMETHOD);
    if (method < 0) return;
    if (IBaseWndControl* main = MainWnd()) main->SetResizeMethod(method);
    UpdateControlState();
}

// Sends a preset or, from row 8, the size of the work area as the ratio: 1920 x 1040 goes out as
// 1920 and 1040.
void CPageSetVideo::OnRatio() {
    const int row = prefs_page::GetSelection(this, IDC_CB_EXPRATIO);
    if (row < 0) return;
    int r1, r2;
    if (row < 8) {
        r1 = kVideoRatios[row].r1;
        r2 = kVideoRatios[row].r2;
    } else {
        const SIZE work = VideoWorkArea();
        r1 = work.cx;
        r2 = work.cy;
    }
    IBaseWndControl* main = MainWnd();
    if (!main) return;
    const SZoomRatio result = main->SetZoomRatio(r1, r2);
    // Selects the row for the ratio that SetZoomRatio returns, not for the one asked for, so the
    // list shows what the main window settled on. A result in no preset shows as the user's ratio.
    prefs_page::SetSelection(this, IDC_CB_EXPRATIO, RatioRowOf(result.r1, result.r2));
}

// The single path from the sliders to the main window, used both by dragging in OnHScroll and by
// the reset buttons. An unknown id is ignored.
void CPageSetVideo::SliderMoved(int id, int pos) {
    IBaseWndControl* main = MainWnd();
    if (!main) return;
    switch (id) {
    case IDC_SD_EXPPOSY:
        main->SetZoomPosition(pos);
        break;
    case IDC_SD_BRIGHT:
        main->SetBrightness(pos, TRUE, FALSE);
        break;
    case IDC_SD_CONTRAST:
        main->SetContrast(pos, TRUE, FALSE);
        break;
    case IDC_SD_SATURATION:
        main->SetSaturation(pos, TRUE, FALSE);
        break;
    case IDC_SD_HUE:
        main->SetHue(pos);
        break;
    default:
        break;
    }
}

void CPageSetVideo::OnHScroll(UINT code, UINT pos, CScrollBar* bar) {
    // TB_ENDTRACK only marks the end of a move whose position has been sent already. The position
    // is read from the slider because the pos argument carries it only for the thumb codes, not
    // for arrow keys or clicks in the channel. A null bar means that the message isn't from a
    // control.
    if (code != TB_ENDTRACK && bar && bar->m_hWnd) {
        const int id = ::GetDlgCtrlID(bar->m_hWnd);
        SliderMoved(id, SliderPos(m_hWnd, id));
    }
    YPropertyPage::OnHScroll(code, pos, bar);
}

void CPageSetVideo::OnCenter() {
    ::SendDlgItemMessageW(m_hWnd, IDC_SD_EXPPOSY, TBM_SETPOS, TRUE, 50);
    // Moving a trackbar with TBM_SETPOS sends no WM_HSCROLL, so the new value has to be passed on
    // by hand. The four reset handlers below do the same, each with 50, the middle of the 0 to 100
    // range.
    SliderMoved(IDC_SD_EXPPOSY, 50);
}

void CPageSetVideo::OnResetBright() {
    ::SendDlgItemMessageW(m_hWnd, IDC_SD_BRIGHT, TBM_SETPOS, TRUE, 50);
    SliderMoved(IDC_SD_BRIGHT, 50);
}

void CPageSetVideo::OnResetContrast() {
    ::SendDlgItemMessageW(m_hWnd, IDC_SD_CONTRAST, TBM_SETPOS, TRUE, 50);
    SliderMoved(IDC_SD_CONTRAST, 50);
}

void CPageSetVideo::OnResetSaturation() {
    ::SendDlgItemMessageW(m_hWnd, IDC_SD_SATURATION, TBM_SETPOS, TRUE, 50);
    SliderMoved(IDC_SD_SATURATION, 50);
}

void CPageSetVideo::OnResetHue() {
    ::SendDlgItemMessageW(m_hWnd, IDC_SD_HUE, TBM_SETPOS, TRUE, 50);
    SliderMoved(IDC_SD_HUE, 50);
}

void CPageSetVideo::OnPixelChanged() {
    // Starting a running timer again sets it back to the full 500 ms, so typing 1, 2, 8 in quick
    // succession leads to one update with 128 and not to three.
    if (m_initialised) SetTimer(kVideoPixelTimer, 500, nullptr);
}

void CPageSetVideo::OnTimer(UINT_PTR id) {
    if (id != kVideoPixelTimer) return;
    KillTimer(kVideoPixelTimer);
    // Each spin value is sent twice, so both sides of a direction get the same offset. Fractions
    // are cut off by the cast.
    const int horizontal = static_cast<int>(m_spinH.GetPos());
    const int vertical = static_cast<int>(m_spinV.GetPos());
    if (IBaseWndControl* main = MainWnd()) main->SetZoomPixels(horizontal, horizontal, vertical, vertical);
}

// Opens the colour dialog with the given colour and writes the new one back through the reference.
// It returns true only for OK with a different colour; otherwise color is unchanged and callers
// stop without sending anything.
bool CPageSetVideo::PickColor(COLORREF& color) {
    CColorDialog dialog(color, CC_FULLOPEN | CC_ANYCOLOR, this);
    if (dialog.DoModal() != IDOK || dialog.GetColor() == color) return false;
    color = dialog.GetColor();
    return true;
}

void CPageSetVideo::OnMarginColor() {
    COLORREF color = m_cropColor.GetColor();
    if (!PickColor(color)) return;
    m_cropColor.SetColor(color);
    if (IBaseWndControl* main = MainWnd()) main->SetBorderColor(color);
}

// Bound to the closing of the list, not to a change of row. CBN_SELCHANGE doesn't come when the
// selected row is picked again, and picking the user-defined row again has to open the colour
// dialog once more.
void CPageSetVideo::OnColorKeyCloseUp() {
    const int row = prefs_page::GetSelection(this, IDC_CB_COLORKEY);
    COLORREF color = 0;
    if (row >= 0 && row < 3) {
        color = kVideoColorKeys[row];
    } else if (row == 3) {
        // The swatch holds the current key, so the dialog opens with that colour even if a preset
        // was in use before.
        color = m_colorKey.GetColor();
        if (!PickColor(color)) return;
    } else {
        return;
    }
    m_colorKey.SetColor(color);
    if (IBaseWndControl* main = MainWnd()) main->SetVideoOutputOption(static_cast<int>(color));
}

// Shared by the four flip and mirror boxes. The final UpdateControlState locks the rotation list
// as soon as one box is on and frees it when the last one is cleared.
void CPageSetVideo::FlipBoxClicked(int id) {
    ReadFlags();
    const BOOL on = GetCheck(this, id);
    if (IBaseWndControl* main = MainWnd()) {
        switch (id) {
        case IDC_CK_FLIPINPUT:
            main->SetFlipInput(on);
            break;
        case IDC_CK_FLIPOUTPUT:
            main->SetFlipOutput(on);
            break;
        case IDC_CK_MIRRORINPUT:
            main->SetMirrorInput(on);
            break;
        default:
            main->SetMirrorOutput(on);
            break;
        }
    }
    UpdateControlState();
}

void CPageSetVideo::OnFlipInput() {
    FlipBoxClicked(IDC_CK_FLIPINPUT);
}

void CPageSetVideo::OnFlipOutput() {
    FlipBoxClicked(IDC_CK_FLIPOUTPUT);
}

void CPageSetVideo::OnMirrorInput() {
    FlipBoxClicked(IDC_CK_MIRRORINPUT);
}

void CPageSetVideo::OnMirrorOutput() {
    FlipBoxClicked(IDC_CK_MIRROROUTPUT);
}

// Writes the rotation to g_setting first, since UpdateControlState reads bRotate from there. Row 3
// gives 3 * 90 = 270 degrees.
void CPageSetVideo::OnRotate() {
    const int row = prefs_page::GetSelection(this, IDC_CB_ROTATE);
    if (row < 0) return;
    if (row > 0) {
        g_setting.bRotate = 1;
        g_setting.nRotateAngle = row * 90;
        g_setting.nRotateAngleApplied = row * 90;
    } else {
        // The angle is left as it was, so only bRotate says whether rotation is in force.
        g_setting.bRotate = 0;
    }
    m_rotate = g_setting.bRotate;
    IBaseWndControl* main = MainWnd();
    if (!main) return;
    // Rows 1 to 3 give 90 to 270, so these two lines matter only for an angle kept from before
    // when row 0 is picked: 360 becomes 0 and a negative one becomes 270.
    if (g_setting.nRotateAngle == 360) g_setting.nRotateAngle = 0;
    if (g_setting.nRotateAngle < 0) g_setting.nRotateAngle = 270;
    // Comes before SetRotation, so any flip is switched off in the main window before the rotation
    // is turned on.
    UpdateControlState();
    main->SetRotation(g_setting.bRotate);
}

// Stores the chosen mode as four numbers, not as a row, because the list of modes depends on the
// display. Four zeros stand for leaving the mode alone, and FillLists turns them back into row 0.
void CPageSetVideo::OnFullScreen() {
    const int row = prefs_page::GetSelection(this, IDC_CB_FULLSCREEN);
    if (row < 0) return;
    if (row == 0 || row > static_cast<int>(m_modes.size())) {
        g_setting.dwFullWidth = g_setting.dwFullHeight = g_setting.dwFullBpp = g_setting.dwFullFrequency = 0;
        return;
    }
    // Row 0 is the entry without a mode, so row 3 means m_modes[2]. The check above keeps the
    // index within the vector.
    const SDisplayMode& mode = m_modes[static_cast<size_t>(row) - 1];
    g_setting.dwFullWidth = mode.width;
    g_setting.dwFullHeight = mode.height;
    g_setting.dwFullBpp = mode.bitsPerPixel;
    g_setting.dwFullFrequency = mode.frequency;
}

void CPageSetVideo::OnRenderer() {
    const int row = prefs_page::GetSelection(this, IDC_CB_RENDERER);
    if (row < 0) return;
    g_setting.iVideoRenderer = row;
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_CK_USE_LIMITED_RANGE), row == 8 ? SW_SHOW : SW_HIDE);
}

void CPageSetVideo::OnLimitedRange() {
    g_setting.bUseLimitedRange = GetCheck(this, IDC_CK_USE_LIMITED_RANGE);
}

// The lists have to be filled again because their texts are translated, and the control states are
// then set anew from g_setting.
LRESULT CPageSetVideo::OnLanguageChanged(WPARAM, LPARAM) {
    FillLists();
    UpdateControlState();
    return 0;
}
