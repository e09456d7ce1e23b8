/*
 * Runs the capture dialog: single frames, bursts and wallpaper go to the main window through a
 * replaceable table of functions, while GIF recording is driven from here. A recording grabs
 * frames into a temporary folder, and an encoder loaded from a shared library turns them into one
 * GIF. The encoder reports back by posted message, and two timers refresh the size and time
 * labels. The recording flag, the encoder module and the frame folder must stay in step: capture
 * stops first, then the encoder is freed, then the folder is deleted.
 */
#include "dialogs/DlgGrabBitmap.h"

#include "animencoder/AnimEncoder.h"
#include "app/GlobalSetting.h"
#include "app/RegisteredMessages.h"
#include "common/BrowseForFolder.h"
#include "common/MessageDlg.h"
#include "common/PathFunctions.h"
#include "common/UILanguage.h"
#include "dialogs/DialogItems.h"
#include "engine/GraphMain.h"
#include "engine/VideoWnd.h"
#include "filters/yvf/IYvf.h"
#include "lang/ResourceIds.h"
#include "host/BaseWndControl.h"
#include "platform/core/Files.h"
#include "platform/core/Folders.h"
#include "platform/core/Module.h"
#include "platform/text/Format.h"
#include "platform/text/TextConv.h"
#include "platform/ui/WinControls.h"
#include "platform/ui/WinResources.h"

#include <cmath>
#include <filesystem>
#include <sys/stat.h>
#include <thread>

namespace dlg_grab_bitmap {

// Both timers run just while a GIF is being recorded: the first polls the file size and disk
// space, the second advances the elapsed time. OnTimer tells them apart by these ids.
constexpr UINT_PTR kSizeTimer = 100000;
constexpr UINT_PTR kClockTimer = 100001;

std::wstring Text(const wchar_t* key) { return CUILanguage::GetInstance().GetText(key, L"STRINGTABLE"); }

// stat follows symbolic links, so a link to a directory counts as one; a path that cannot be read
// counts as none.
bool IsDirectory(const std::wstring& path) {
    struct stat st {};
    return ::stat(vek::PathToNative(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The functions that need the main window read g_pBaseWnd when they are called, not when the table
// is built. The table can therefore be created before that window exists, and calls made without
// it do nothing or return an empty result.
GrabBitmapHost DefaultHost() {
    GrabBitmapHost host;
    host.mainWindow = []() -> HWND { return g_pBaseWnd ? g_pBaseWnd->GetSafeHwnd() : nullptr; };
    host.graph = []() -> CGraphMain* { return g_pBaseWnd ? g_pBaseWnd->GetGraph() : nullptr; };
    host.currentMediaPath = []() -> std::wstring { return g_pBaseWnd ? g_pBaseWnd->GetCurrentMediaPath() : L""; };
    host.shownPictureSize = []() -> SIZE {
        CVideoWnd* video = g_pBaseWnd ? g_pBaseWnd->GetVideoWnd() : nullptr;
        if (!video) return SIZE{0, 0};
        RECT r{};
        ::GetClientRect(video->GetSafeHwnd(), &r);
        return SIZE{r.right - r.left, r.bottom - r.top};
    };
    host.showOsd = [](const std::wstring& text) {
        if (g_pBaseWnd) g_pBaseWnd->ShowOsdText(0, text);
    };
    host.startCaptureThread = [](int kind) {
        if (g_pBaseWnd) g_pBaseWnd->StartCaptureThread(kind);
    };
    host.openCaptureFolder = [] {
        if (g_pBaseWnd) g_pBaseWnd->OpenCaptureFolder();
    };
    host.copyFrame = [] {
        if (g_pBaseWnd) g_pBaseWnd->CaptureFrameToClipboard();
    };
    host.saveFrame = [] {
        if (g_pBaseWnd) g_pBaseWnd->CaptureFrameToFile();
    };
    // The codes 0 to 3 are the ones the four wallpaper button handlers pass; other values do
    // nothing.
    host.wallpaper = [](int how) {
        if (!g_pBaseWnd) return;
        if (how == 0) g_pBaseWnd->SetWallpaperCenter();
        if (how == 1) g_pBaseWnd->SetWallpaperTile();
        if (how == 2) g_pBaseWnd->SetWallpaperStretch();
        if (how == 3) g_pBaseWnd->RemoveWallpaper();
    };
    host.freeMegabytes = [](const std::wstring& folder) -> uint64_t {
        // Asked for the capture folder itself: a path has no drive root here.
        ULARGE_INTEGER available{}, total{}, free{};
        // An empty folder or a failed query gives 0, which the callers' "<= 200" tests treat as a
        // full disk.
        if (folder.empty() || !GetDiskFreeSpaceExW(folder.c_str(), &available, &total, &free)) return 0;
        // Shifting by 20 turns bytes into whole megabytes, rounding down: 209715200 bytes give
        // 200.
        return free.QuadPart >> 20;
    };
    host.browseForFolder = [](HWND owner, const std::wstring& start, const std::wstring& title) {
        return Yul::BrowseForFolder(owner, start, title);
    };
    host.encoderModule = [] { return vek::ProgramFolder() + L"/animencoder.so"; };
    host.localTime = [] {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        return local;
    };
    return host;
}

using vek::dialogs::Item;

// The encoder's worker calls this; the dialog reacts on its own thread.
void PostAnimEncoderNotify(int code, void* user) {
    // The pointer is the window handle StartEncoder gives to the encoder. Posting returns at once;
    // a sent message could deadlock if the dialog's thread were waiting for the worker at that
    // moment.
    HWND dialog = static_cast<HWND>(user);
    if (dialog) ::PostMessageW(dialog, WM_ONGIFNOTY, static_cast<WPARAM>(code), 0);
}

void ShowControl(HWND dialog, int id, bool show) { ::ShowWindow(::GetDlgItem(dialog, id), show ? SW_SHOW : SW_HIDE); }

} // namespace dlg_grab_bitmap

// Built on first use and returned by reference, so a caller can replace single functions;
// ResetGrabBitmapHost puts the defaults back.
GrabBitmapHost& TheGrabBitmapHost() {
    static GrabBitmapHost host = dlg_grab_bitmap::DefaultHost();
    return host;
}

void ResetGrabBitmapHost() { TheGrabBitmapHost() = dlg_grab_bitmap::DefaultHost(); }

// The folder must already end in a slash, because the name is appended to it directly. Rule 0
// names the file by playback position, but needs a graph to have one; otherwise the local time is
// used.
std::wstring GifFileName(const std::wstring& folder, const std::wstring& mediaName, int rule, bool haveGraph,
                         LONGLONG position, const std::tm& now) {
    // Dividing by 10000 turns 100-nanosecond units into milliseconds: position 123456789 becomes
    // 12345 and ends the name with "_000012345.gif".
    if (rule == 0 && haveGraph)
        return vek::text::FormatPrintf(L"%s%s_%09d.gif", {folder, mediaName, static_cast<long long>(position / 10000)});
    // std::tm counts years from 1900 and months from 0, hence the two additions.
    return vek::text::FormatPrintf(L"%s%s_%04d%02d%02d.%02d%02d%02d.gif",
                                   {folder, mediaName, now.tm_year + 1900, now.tm_mon + 1, now.tm_mday, now.tm_hour,
                                    now.tm_min, now.tm_sec});
}

// Gives the extra wait between grabbed frames, in milliseconds: the difference between the two
// frame durations, lengthened by a fifth. For a 10 fps GIF from 29.97 fps video, (0.1 - 0.03337) *
// 1000 * 1.2 is about 79.96, cut to 79. Equal rates, a GIF rate above the video's, or a rate that
// is not positive give 0.
unsigned GifCaptureInterval(double gifFps, double videoFps) {
    if (gifFps <= 0 || videoFps <= 0) return 0;
    const double ms = ((1.0 / gifFps) - (1.0 / videoFps)) * 1000.0 * 1.2;
    return ms > 0 ? static_cast<unsigned>(ms) : 0;
}

BEGIN_MESSAGE_MAP(CDlgGrabBitmap, CDialog)
ON_WM_TIMER()
ON_CBN_SELCHANGE(IDC_CB_FORMAT, OnFormatChanged)
ON_CBN_SELCHANGE(IDC_CB_RATIO, OnRatioChanged)
ON_CBN_SELCHANGE(IDC_CB_FILENAME, OnNameRuleChanged)
ON_EN_CHANGE(IDC_ED_QUALITY, OnQualityChanged)
ON_EN_CHANGE(IDC_ED_FRAME, OnFramesChanged)
ON_EN_CHANGE(IDC_ED_INTERVAL, OnIntervalOrFpsChanged)
ON_EN_CHANGE(IDC_ED_FPS, OnIntervalOrFpsChanged)
ON_EN_CHANGE(IDC_ED_MBYTE, OnLimitChanged)
ON_BN_CLICKED(IDC_CK_CREATEFOLDER, OnCreateFolderClicked)
ON_BN_CLICKED(IDC_BTN_BROWSE, OnBrowse)
ON_BN_CLICKED(IDC_BTN_GRAB, OnGrab)
ON_BN_CLICKED(IDC_BTN_CLIPBOARD, OnCopy)
ON_BN_CLICKED(IDC_BTN_BITMAP, OnSave)
ON_BN_CLICKED(IDC_BTN_OPEN_CAPFOLDER, OnOpenFolder)
ON_BN_CLICKED(IDC_BTN_WP_CENTER, OnWallpaperCenter)
ON_BN_CLICKED(IDC_BTN_WP_TILE, OnWallpaperTile)
ON_BN_CLICKED(IDC_BTN_WP_STRETCH, OnWallpaperStretch)
ON_BN_CLICKED(IDC_BTN_WP_ERASE, OnWallpaperErase)
ON_REGISTERED_MESSAGE(WM_ONGIFNOTY, OnGifNotify)
END_MESSAGE_MAP()

void CDlgGrabBitmap::RegisterTemplate() {
    // The layout is registered once per process, however many dialogs are constructed.
    static std::once_flag once;
    std::call_once(once, [] {
        using dlg_grab_bitmap::Item;
        DialogTemplate t;
        t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
        // Wide enough for the storage group's long texts (the file-name rules
        // and the burst-folder check box) in the desktop's UI font.
        t.cx = 360;
        t.cy = 268;
        t.caption = L"Advanced Screen Capture";
        t.fontFace = L"MS Shell Dlg";
        t.pointSize = 8;
        const DWORD push = WS_TABSTOP | BS_PUSHBUTTON;
        const DWORD label = SS_LEFT;
        const DWORD list = WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST;
        const DWORD number = WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL | ES_RIGHT;
        const DWORD spin = UDS_ARROWKEYS | UDS_NOTHOUSANDS;
        // The burst count and fps rows share the same coordinates, and so do the interval and size
        // limit rows. LayoutForFormat shows one pair and hides the other, so a control added to
        // these rows must also go into one of its two lists.
        t.items = {
            Item(WC_BUTTONW, L"Screen Capture Settings", IDC_STATIC_7, BS_GROUPBOX, 7, 4, 346, 112),
            Item(WC_STATICW, L"Image Format:", IDC_STATIC_11, label, 14, 18, 80, 9),
            Item(WC_COMBOBOXW, L"", IDC_CB_FORMAT, list, 100, 16, 80, 60),
            Item(WC_STATICW, L"Quality:", IDC_STATIC_12, label, 14, 34, 80, 9),
            Item(WC_EDITW, L"", IDC_ED_QUALITY, number, 100, 32, 40, 12),
            Item(UPDOWN_CLASSW, L"", IDC_SP_QUALITY, spin, 140, 32, 10, 12),
            Item(WC_STATICW, L"[ 1 ~ 255 ]", IDC_STATIC_13, label, 156, 34, 60, 9),
            Item(WC_STATICW, L"Burst Capture Images:", IDC_STATIC_14, label, 14, 50, 84, 9),
            Item(WC_EDITW, L"", IDC_ED_FRAME, number, 100, 48, 40, 12),
            Item(UPDOWN_CLASSW, L"", IDC_SP_FRAME, spin, 140, 48, 10, 12),
            Item(WC_STATICW, L"[ 1 ~ 999 ]", IDC_STATIC_15, label, 156, 50, 60, 9),
            Item(WC_STATICW, L"Burst Interval (sec):", IDC_STATIC_16, label, 14, 66, 84, 9),
            Item(WC_EDITW, L"", IDC_ED_INTERVAL, number, 100, 64, 40, 12),
            Item(UPDOWN_CLASSW, L"", IDC_SP_INTERVAL, spin, 140, 64, 10, 12),
            Item(WC_STATICW, L"[ 0 ~ 120 ]", IDC_STATIC_23, label, 156, 66, 60, 9),
            Item(WC_STATICW, L"fps (frame / second) :", IDC_STATIC_FPS, label, 14, 50, 84, 9),
            Item(WC_EDITW, L"", IDC_ED_FPS, number, 100, 48, 40, 12),
            Item(UPDOWN_CLASSW, L"", IDC_SP_FPS, spin, 140, 48, 10, 12),
            Item(WC_STATICW, L"[ 1 ~ 24 ]", IDC_STATIC_FPS2, label, 156, 50, 60, 9),
            Item(WC_STATICW, L"Size Limit (MB) :", IDC_STATIC_MBYTE, label, 14, 66, 84, 9),
            Item(WC_EDITW, L"", IDC_ED_MBYTE, number, 100, 64, 40, 12),
            Item(UPDOWN_CLASSW, L"", IDC_SP_MBYTE, spin, 140, 64, 10, 12),
            Item(WC_STATICW, L"[ 1 ~ 200 ]", IDC_STATIC_MBYTE2, label, 156, 66, 60, 9),
            Item(WC_STATICW, L"Output Ratio:", IDC_ST_RATIO, label, 14, 84, 84, 9),
            Item(WC_COMBOBOXW, L"", IDC_CB_RATIO, list, 100, 82, 246, 60),
            Item(WC_STATICW, L"", IDC_STATIC_GIF_STATUS, label, 282, 34, 64, 9),
            Item(WC_STATICW, L"", IDC_STATIC_GIF_SIZE, label | SS_RIGHT, 282, 50, 64, 9),
            Item(WC_STATICW, L"", IDC_STATIC_GIF_TIME, label | SS_RIGHT, 282, 66, 64, 9),
            Item(WC_BUTTONW, L"Copy to Clipboard", IDC_BTN_CLIPBOARD, push, 14, 98, 108, 14),
            Item(WC_BUTTONW, L"Save Current Frame", IDC_BTN_BITMAP, push, 126, 98, 108, 14),
            Item(WC_BUTTONW, L"Burst Capture", IDC_BTN_GRAB, push | BS_DEFPUSHBUTTON, 238, 98, 108, 14),
            Item(WC_BUTTONW, L"Storage Setting", IDC_GB_SAVE, BS_GROUPBOX, 7, 120, 346, 80),
            Item(WC_STATICW, L"Captured file(s) will be saved in this folder:", IDC_STATIC_9, label, 14, 132, 332, 9),
            Item(WC_EDITW, L"", IDC_ED_CAPFOLDER, WS_BORDER | ES_AUTOHSCROLL | ES_READONLY, 14, 143, 241, 13),
            Item(WC_BUTTONW, L"...", IDC_BTN_BROWSE, push, 258, 143, 20, 13),
            Item(WC_BUTTONW, L"Open Folder", IDC_BTN_OPEN_CAPFOLDER, push, 282, 143, 64, 13),
            Item(WC_STATICW, L"File Name :", IDC_ST_FILENAME, label, 14, 162, 44, 9),
            Item(WC_COMBOBOXW, L"", IDC_CB_FILENAME, list, 60, 160, 286, 60),
            Item(WC_BUTTONW, L"When saving continuous screenshots, create a folder with the name of the file.",
                 IDC_CK_CREATEFOLDER, WS_TABSTOP | BS_AUTOCHECKBOX, 14, 180, 332, 10),
            Item(WC_BUTTONW, L"Set as Wallpaper", IDC_STATIC_18, BS_GROUPBOX, 7, 204, 346, 38),
            Item(WC_BUTTONW, L"Center", IDC_BTN_WP_CENTER, push, 14, 218, 80, 14),
            Item(WC_BUTTONW, L"Tile", IDC_BTN_WP_TILE, push, 98, 218, 80, 14),
            Item(WC_BUTTONW, L"Stretch", IDC_BTN_WP_STRETCH, push, 182, 218, 80, 14),
            Item(WC_BUTTONW, L"Remove", IDC_BTN_WP_ERASE, push, 266, 218, 80, 14),
            Item(WC_BUTTONW, L"Close", IDCANCEL, push, 303, 248, 50, 14),
        };
        vek::ui::RegisterDialogResource(MAKEINTRESOURCEW(IDD_GRABBITMAP), t);
    });
}

// Uses the program's global settings; the other constructor lets the caller supply a different
// settings object.
CDlgGrabBitmap::CDlgGrabBitmap(CWnd* parent) : CDlgGrabBitmap(g_setting, parent) {}
CDlgGrabBitmap::CDlgGrabBitmap(CGlobalSetting& setting, CWnd* parent) : CDialog(IDD, parent), m_setting(setting) {
    RegisterTemplate();
}

// The order matters: capture stops before the encoder that uses its frames is freed, and the frame
// folder goes last. This runs whether or not a recording is on; the two helpers return at once
// when there is nothing to release.
CDlgGrabBitmap::~CDlgGrabBitmap() {
    if (CGraphMain* graph = TheGrabBitmapHost().graph()) graph->StopCapture();
    FreeEncoder();
    RemoveFrameFolder();
}

// Opens the dialog modeless, which is why OnCancel posts a message to the main window instead of
// ending a modal loop.
BOOL CDlgGrabBitmap::Create(CWnd* parent) { return CDialog::Create(IDD, parent); }

void CDlgGrabBitmap::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_CB_FORMAT, m_format);
    DDX_Control(pDX, IDC_CB_RATIO, m_ratio);
    DDX_Control(pDX, IDC_CB_FILENAME, m_nameRule);
    DDX_Control(pDX, IDC_ED_QUALITY, m_editQuality);
    DDX_Control(pDX, IDC_SP_QUALITY, m_spinQuality);
    DDX_Control(pDX, IDC_ED_INTERVAL, m_editInterval);
    DDX_Control(pDX, IDC_SP_INTERVAL, m_spinInterval);
    DDX_Control(pDX, IDC_ED_FRAME, m_editFrames);
    DDX_Control(pDX, IDC_SP_FRAME, m_spinFrames);
    DDX_Control(pDX, IDC_ED_FPS, m_editFps);
    DDX_Control(pDX, IDC_SP_FPS, m_spinFps);
    DDX_Control(pDX, IDC_ED_MBYTE, m_editLimit);
    DDX_Control(pDX, IDC_SP_MBYTE, m_spinLimit);
}

BOOL CDlgGrabBitmap::OnInitDialog() {
    // The base call must come first: it runs DoDataExchange, which attaches the controls used from
    // here on.
    CDialog::OnInitDialog();
    CUILanguage::GetInstance().TranslateDialog(m_hWnd, IDD);
    // Pairs each spin button with its edit, range and step. The interval is the one value in
    // fractions, in seconds with steps of 0.01; the others move in whole numbers.
    const struct {
        YNumSpinCtrl& spin;
        YNumEdit& edit;
        float low, high, step;
    } spins[] = {{m_spinQuality, m_editQuality, 1, 255, 1},
                 {m_spinFrames, m_editFrames, 1, 999, 1},
                 {m_spinInterval, m_editInterval, 0, 120, 0.01f},
                 {m_spinLimit, m_editLimit, 1, 50, 1},
                 {m_spinFps, m_editFps, 1, 24, 1}};
    for (const auto& s : spins) {
        s.spin.SetBuddyEdit(&s.edit);
        s.spin.SetRange(s.low, s.high);
        s.spin.SetStep(s.step);
    }
    SetDlgItemText(IDC_ED_CAPFOLDER, m_setting.sVCapFolder);
    // The order of the strings fixes the indices the rest of the class tests: 0 is BMP, 1 is JPG,
    // 2 is GIF. The index itself is stored in the settings, so reordering would also change what
    // saved values mean.
    for (const wchar_t* key : {L"IDS_CAPTURE_TYPE_CB_BMP", L"IDS_CAPTURE_TYPE_CB_JPG", L"IDS_CAPTURE_TYPE_CB_GIF"})
        m_format.AddString(dlg_grab_bitmap::Text(key).c_str());
    m_format.SetCurSel(m_setting.iVCapFormat);
    m_spinQuality.SetPos(static_cast<float>(m_setting.dwVCapQuality));
    m_spinFrames.SetPos(static_cast<float>(m_setting.dwVCapFrames));
    m_spinLimit.SetPos(static_cast<float>(m_setting.dwVCapLimitMbyte));
    // Stored in milliseconds and shown in seconds: 250 appears as 0.25. OnIntervalOrFpsChanged
    // converts back.
    m_spinInterval.SetPos(static_cast<float>(m_setting.dwVCapInterval) / 1000.0f);
    // A stored rate outside 1 to 24, such as 0, falls back to 15.
    m_spinFps.SetPos(m_setting.dwVCapFps >= 1 && m_setting.dwVCapFps <= 24 ? static_cast<float>(m_setting.dwVCapFps) : 15.0f);
    for (const wchar_t* key : {L"IDS_CAPTURE_OPTION_RATIO_DEFAUILT", L"IDS_CAPTURE_OPTION_RATIO_VIEW"})
        m_ratio.AddString(dlg_grab_bitmap::Text(key).c_str());
    m_ratio.SetDroppedWidth(200);
    m_ratio.SetCurSel(m_setting.bCaptureUsingExactRatio ? 1 : 0);
    // Until now the edit handlers ignored changes. Filling the controls above can itself raise
    // change notifications, and without this flag a field not yet filled could be written over its
    // stored setting.
    initialised = true;
    sizeGuideAllowed = true;
    // The starting point from which OnLimitChanged decides whether the limit has just gone above
    // 15.
    lastLimit = m_setting.dwVCapLimitMbyte;
    CheckDlgButton(IDC_CK_CREATEFOLDER, m_setting.bCreateCapFolder ? BST_CHECKED : BST_UNCHECKED);
    for (const wchar_t* key : {L"IDS_CB_FILENAME_LOCATION", L"IDS_CB_FILENAME_TIME"})
        m_nameRule.AddString(dlg_grab_bitmap::Text(key).c_str());
    m_nameRule.SetCurSel(m_setting.iVCapFileNameRule);
    // Has to follow the filling of the controls, because it reads the selected format and the
    // burst count.
    LayoutForFormat();
    return TRUE;
}

void CDlgGrabBitmap::OnFormatChanged() {
    if (initialised) m_setting.iVCapFormat = m_format.GetCurSel();
    LayoutForFormat();
}

// Shows the controls that belong to the selected format and hides the rest. It does more than
// layout: for BMP and JPG it also stores the burst count and frees the encoder.
void CDlgGrabBitmap::LayoutForFormat() {
    const bool gif = m_format.GetCurSel() == 2;
    using dlg_grab_bitmap::ShowControl;
    for (int id : {IDC_ED_INTERVAL, IDC_SP_INTERVAL, IDC_STATIC_16, IDC_STATIC_23, IDC_ED_FRAME, IDC_SP_FRAME,
                   IDC_STATIC_14, IDC_STATIC_15, IDC_BTN_CLIPBOARD, IDC_BTN_BITMAP})
        ShowControl(m_hWnd, id, !gif);
    for (int id : {IDC_ED_FPS, IDC_SP_FPS, IDC_STATIC_FPS, IDC_STATIC_FPS2, IDC_ED_MBYTE, IDC_SP_MBYTE,
                   IDC_STATIC_MBYTE, IDC_STATIC_MBYTE2, IDC_STATIC_GIF_SIZE, IDC_STATIC_GIF_TIME})
        ShowControl(m_hWnd, id, gif);
    // Returns early so that the encoder is left alone. The labels start from zero, and the timers
    // overwrite them if a recording is running.
    if (gif) {
        ShowControl(m_hWnd, IDC_STATIC_GIF_STATUS, recording);
        SetDlgItemText(IDC_STATIC_GIF_SIZE, L"0 MB");
        SetDlgItemText(IDC_STATIC_GIF_TIME, L"00:00:00");
        // One button both starts and ends a recording, so its text has to follow the recording
        // flag.
        SetDlgItemText(IDC_BTN_GRAB, dlg_grab_bitmap::Text(recording ? L"lang_GifCaptureEnd" : L"lang_GifCaptureStart"));
        // Quality plays no part in a GIF: it is not among the values passed to the encoder.
        m_editQuality.EnableWindow(FALSE);
        m_spinQuality.EnableWindow(FALSE);
        return;
    }
    ShowControl(m_hWnd, IDC_STATIC_GIF_STATUS, false);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_BTN_GRAB), TRUE);
    SetDlgItemText(IDC_BTN_GRAB, dlg_grab_bitmap::Text(L"lang_ContinuativeCapture"));
    // Of the remaining two formats, only JPG uses the quality value.
    const BOOL jpeg = m_format.GetCurSel() == 1;
    m_editQuality.EnableWindow(jpeg);
    m_spinQuality.EnableWindow(jpeg);
    // A burst needs at least one picture, so a lower value is raised to 1 before it is stored.
    if (m_spinFrames.GetPos() < 1) m_spinFrames.SetPos(1);
    if (initialised) m_setting.dwVCapFrames = static_cast<int>(m_spinFrames.GetPos());
    // Leaving the GIF format ends the encoder, which finishes the file.
    FreeEncoder();
}

void CDlgGrabBitmap::OnQualityChanged() {
    if (initialised) m_setting.dwVCapQuality = static_cast<int>(static_cast<unsigned>(m_spinQuality.GetPos()));
}

void CDlgGrabBitmap::OnFramesChanged() {
    if (initialised) m_setting.dwVCapFrames = static_cast<int>(static_cast<unsigned>(m_spinFrames.GetPos()));
}

void CDlgGrabBitmap::OnIntervalOrFpsChanged() {
    if (!initialised) return;
    // Both edits share this handler, and the format decides which setting is written, so the
    // hidden field never replaces its own. Adding 0.5 rounds to the nearest millisecond; otherwise
    // a float product just under 290 would be stored as 289.
    if (m_format.GetCurSel() == 2)
        m_setting.dwVCapFps = static_cast<int>(static_cast<unsigned>(m_spinFps.GetPos()));
    else
        m_setting.dwVCapInterval = static_cast<int>(static_cast<unsigned>(m_spinInterval.GetPos() * 1000.0f + 0.5f));
}

void CDlgGrabBitmap::OnLimitChanged() {
    if (!initialised) return;
    const float limit = m_spinLimit.GetPos();
    // Warns when the limit passes 15 from a baseline of 15 or less, at most once per dialog. The
    // baseline is set when the dialog opens and when a recording starts, not on each edit: from
    // 10, entering 20 warns, while a dialog opened at 20 does not.
    if (lastLimit <= 15 && limit > 15 && sizeGuideAllowed) {
        // Cleared before the box opens, since a modal box keeps handling messages and another
        // change could arrive while it is up.
        sizeGuideAllowed = false;
        MessageDlg(m_hWnd, dlg_grab_bitmap::Text(L"lang_GifGuideMaxLimitByte"),
                   dlg_grab_bitmap::Text(L"lang_GifGuideCaption"), MB_OK, 0);
    }
    m_setting.dwVCapLimitMbyte = static_cast<int>(static_cast<unsigned>(limit));
}

// The list index doubles as the flag: 0 is the default ratio, 1 the ratio as shown.
void CDlgGrabBitmap::OnRatioChanged() { m_setting.bCaptureUsingExactRatio = m_ratio.GetCurSel(); }
// Index 0 names files by position and 1 by time; GifFileName receives this value as its rule.
void CDlgGrabBitmap::OnNameRuleChanged() { m_setting.iVCapFileNameRule = m_nameRule.GetCurSel(); }
void CDlgGrabBitmap::OnCreateFolderClicked() {
    m_setting.bCreateCapFolder = IsDlgButtonChecked(IDC_CK_CREATEFOLDER) == BST_CHECKED;
}

void CDlgGrabBitmap::OnBrowse() {
    std::wstring folder = TheGrabBitmapHost().browseForFolder(m_hWnd, m_setting.sVCapFolder,
                                                              dlg_grab_bitmap::Text(L"lang_SelectFolderToCaptureFile"));
    // An empty result means no folder was chosen, and the current one stays.
    if (folder.empty()) return;
    // Code that builds file names appends directly to the folder, so the stored value has to end
    // in a slash.
    if (folder.back() != L'/') folder += L'/';
    // Checked before anything is stored, so a path that is not a directory leaves both the setting
    // and the edit unchanged.
    if (!dlg_grab_bitmap::IsDirectory(folder)) return;
    m_setting.sVCapFolder = folder;
    SetDlgItemText(IDC_ED_CAPFOLDER, folder);
}

void CDlgGrabBitmap::OnCopy() {
    if (TheGrabBitmapHost().mainWindow()) TheGrabBitmapHost().copyFrame();
}
void CDlgGrabBitmap::OnSave() {
    if (TheGrabBitmapHost().mainWindow()) TheGrabBitmapHost().saveFrame();
}
void CDlgGrabBitmap::OnOpenFolder() {
    if (TheGrabBitmapHost().mainWindow()) TheGrabBitmapHost().openCaptureFolder();
}
void CDlgGrabBitmap::OnWallpaperCenter() {
    if (TheGrabBitmapHost().mainWindow()) TheGrabBitmapHost().wallpaper(0);
}
void CDlgGrabBitmap::OnWallpaperTile() {
    if (TheGrabBitmapHost().mainWindow()) TheGrabBitmapHost().wallpaper(1);
}
void CDlgGrabBitmap::OnWallpaperStretch() {
    if (TheGrabBitmapHost().mainWindow()) TheGrabBitmapHost().wallpaper(2);
}
void CDlgGrabBitmap::OnWallpaperErase() {
    if (TheGrabBitmapHost().mainWindow()) TheGrabBitmapHost().wallpaper(3);
}

// Handles the one button for bursts and GIFs. BMP and JPG start a burst of kind 0 with the stored
// settings; GIF switches between starting and ending a recording.
void CDlgGrabBitmap::OnGrab() {
    GrabBitmapHost& host = TheGrabBitmapHost();
    if (!host.mainWindow()) return;
    if (m_format.GetCurSel() != 2) {
        host.startCaptureThread(0);
        return;
    }
    // StartRecording uses the graph without testing it again, so this check must stay ahead of the
    // call.
    if (!host.graph()) return;
    if (recording)
        EndRecording();
    else
        StartRecording();
}

// Prepares the settings, the frame folder and the encoder for a GIF. It gives up without changing
// anything unless the playback state is 3 or 4 and more than 200 MB are free.
void CDlgGrabBitmap::StartRecording() {
    GrabBitmapHost& host = TheGrabBitmapHost();
    CGraphMain* graph = host.graph();
    const int state = graph->GetPlaybackState();
    if (state != 3 && state != 4) return;
    if (host.freeMegabytes(m_setting.sVCapFolder) <= 200) {
        MessageDlg(m_hWnd, dlg_grab_bitmap::Text(L"lang_GifGuideOverSize"), dlg_grab_bitmap::Text(L"lang_GifGuideCaption"),
                   MB_OK, 0);
        return;
    }
    // State 3 needs playback started before frames can be recorded; state 4 goes on as it is.
    if (state == 3) graph->Play(true);
    dlg_grab_bitmap::ShowControl(m_hWnd, IDC_STATIC_GIF_STATUS, true);
    SetDlgItemText(IDC_STATIC_GIF_STATUS, dlg_grab_bitmap::Text(L"lang_Recording"));
    SetDlgItemText(IDC_BTN_GRAB, dlg_grab_bitmap::Text(L"lang_GifCaptureEnd"));
    lastLimit = m_setting.dwVCapLimitMbyte;
    recording = true;
    // The settings are borrowed to describe the frame grab and put back once StartEncoder returns.
    // Each member changed below is saved here first; one left out would replace the user's choice
    // for good.
    const int savedFormat = m_setting.iVCapFormat, savedInterval = m_setting.dwVCapInterval,
              savedFrames = m_setting.dwVCapFrames, savedRatio = m_setting.bCaptureUsingExactRatio,
              savedCreate = m_setting.bCreateCapFolder;
    const std::wstring savedFolder = m_setting.sVCapFolder;
    SVideoStreamInfo info{};
    graph->GetVideoInfoIfConnected(&info);
    // The rate comes in thousandths: 29970 becomes 29.97. A result of 1 or less, including the 0
    // of an unfilled structure, is replaced by 24.
    double videoFps = info.inputFrameRate / 1000.0;
    if (videoFps <= 1) videoFps = 24;
    // The GIF cannot run faster than its source: 24 chosen for a 15 fps video becomes 15, and the
    // extra interval is then 0.
    const double gifFps = std::min<double>(videoFps, m_spinFps.GetPos());
    // Frames are grabbed as BMP, without the ratio option or a folder per burst. The count lies
    // far above the 999 a user can enter, so a recording normally ends through EndRecording and
    // not by running out of pictures.
    m_setting.iVCapFormat = 0;
    m_setting.dwVCapInterval = static_cast<int>(GifCaptureInterval(gifFps, videoFps));
    m_setting.dwVCapFrames = 99999;
    m_setting.bCaptureUsingExactRatio = 0;
    m_setting.bCreateCapFolder = 0;
    // Deletes what an earlier recording left behind; the path is about to be replaced, and the old
    // folder could not be found afterwards.
    RemoveFrameFolder();
    // A fresh folder of our own in the private temporary folder: its name
    // cannot be guessed beforehand.
    std::wstring base = vek::PrivateTempFolder();
    if (base.empty()) base = L"/tmp";
    // mkdtemp writes the chosen name over the six X characters, so it needs a string that can be
    // modified.
    std::string pattern = vek::PathToNative(base + L"/vekgif-XXXXXX");
    // The slash lets file names be appended directly. If creation fails, frameFolder stays empty,
    // as RemoveFrameFolder left it.
    if (const char* made = mkdtemp(pattern.data())) frameFolder = vek::text::Utf8ToWide(made) + L"/";
    m_setting.sVCapFolder = frameFolder;
    StartEncoder(static_cast<float>(gifFps));
    m_setting.iVCapFormat = savedFormat;
    m_setting.dwVCapInterval = savedInterval;
    m_setting.dwVCapFrames = savedFrames;
    m_setting.sVCapFolder = savedFolder;
    m_setting.bCaptureUsingExactRatio = savedRatio;
    m_setting.bCreateCapFolder = savedCreate;
    elapsedSeconds = 0;
    SetTimer(dlg_grab_bitmap::kSizeTimer, 200, nullptr);
    SetTimer(dlg_grab_bitmap::kClockTimer, 1000, nullptr);
}

// Must be called while StartRecording's borrowed settings are in place, because the capture thread
// is started here. Returns false if the library or its "Make" function cannot be loaded.
bool CDlgGrabBitmap::StartEncoder(float gifFps) {
    GrabBitmapHost& host = TheGrabBitmapHost();
    // Releases a module from an earlier run before its handle is overwritten.
    FreeEncoder();
    encoderModule = LoadLibraryW(host.encoderModule().c_str());
    if (!encoderModule) return false;
    host.startCaptureThread(2);
    auto make = reinterpret_cast<AnimEncoderMake>(GetProcAddress(encoderModule, "Make"));
    if (!make) return false;
    CGraphMain* graph = host.graph();
    std::wstring folder;
    // The target folder is read from the edit because m_setting.sVCapFolder holds the temporary
    // frame folder at this point.
    GetDlgItemText(IDC_ED_CAPFOLDER, folder);
    if (!folder.empty() && folder.back() != L'/') folder += L'/';
    gifPath = GifFileName(folder, Yul::GetFileNameFromPath(host.currentMediaPath()), m_setting.iVCapFileNameRule,
                          graph != nullptr, graph ? graph->GetCurrentPosition() : 0, host.localTime());
    SVideoStreamInfo info{};
    if (graph) graph->GetVideoInfoIfConnected(&info);
    // The height can be negative, as it is for bitmaps stored top row first, so only its size is
    // used.
    const int width = info.outputWidth, height = std::abs(info.outputHeight);
    SIZE out{width, height};
    // Asks the list and not the setting, which StartRecording has set to 0 for the grab. Index 1
    // scales the GIF to the picture size in the video window; otherwise the source size is kept.
    if (m_ratio.GetCurSel() == 1) out = host.shownPictureSize();
    // The reciprocal is the time per frame in seconds, 0.1 for 10 fps, so gifFps must be above 0.
    // The last two arguments are the callback and the window handle it receives back.
    make(vek::text::WideToUtf8(gifPath).c_str(), frameFolder.c_str(), width, height, out.cx, out.cy, 1.0f / gifFps,
         static_cast<int>(m_spinLimit.GetPos()), dlg_grab_bitmap::PostAnimEncoderNotify, m_hWnd);
    return true;
}

// Ends a recording from the button, at the size limit or after an encoder failure. Capture stops
// first, and the frames are deleted only after the encoder has been freed.
void CDlgGrabBitmap::EndRecording() {
    GrabBitmapHost& host = TheGrabBitmapHost();
    if (CGraphMain* graph = host.graph()) graph->StopCapture();
    host.showOsd(dlg_grab_bitmap::Text(L"lang_GifCaptureEnd"));
    // Leaves a short gap between stopping the capture and freeing the encoder. The dialog's thread
    // is blocked meanwhile and handles no messages.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    dlg_grab_bitmap::ShowControl(m_hWnd, IDC_STATIC_GIF_STATUS, false);
    SetDlgItemText(IDC_BTN_GRAB, dlg_grab_bitmap::Text(L"lang_GifCaptureStart"));
    // Cleared before the encoder is freed, so a failure posted while the file is being finished is
    // reported without ending the recording a second time.
    recording = false;
    FreeEncoder();
    KillTimer(dlg_grab_bitmap::kSizeTimer);
    KillTimer(dlg_grab_bitmap::kClockTimer);
    RemoveFrameFolder();
}

// Unloading the library is what ends the encoder. Clearing the handle makes repeated calls
// harmless, which matters because several paths call this without checking.
void CDlgGrabBitmap::FreeEncoder() {
    if (!encoderModule) return;
    FreeLibrary(encoderModule);
    encoderModule = nullptr;
}

// The error code overload keeps a failed deletion from throwing, which matters in the destructor.
// The path is forgotten either way, so a second call does nothing.
void CDlgGrabBitmap::RemoveFrameFolder() {
    if (frameFolder.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(vek::PathToNative(frameFolder)), ec);
    frameFolder.clear();
}

void CDlgGrabBitmap::OnTimer(UINT_PTR id) {
    if (id == dlg_grab_bitmap::kSizeTimer) {
        std::error_code ec;
        // The error code covers a GIF that does not exist yet. Bytes are shown in units of 1 <<
        // 20: 1572864 reads "1.50 MB".
        const auto bytes = std::filesystem::file_size(std::filesystem::path(vek::PathToNative(gifPath)), ec);
        // Until the encoder has made the file the label keeps what it shows.
        if (!ec)
            SetDlgItemText(IDC_STATIC_GIF_SIZE,
                           vek::text::FormatPrintf(L"%03.2f MB", {static_cast<double>(bytes) / (1 << 20)}));
        // The notice repeats while space is short, one box at a time.
        if (!m_lowDiskShown && TheGrabBitmapHost().freeMegabytes(m_setting.sVCapFolder) <= 200) {
            // The timer keeps firing while the modal box handles messages; without this flag a new
            // box could open every 200 ms.
            m_lowDiskShown = true;
            MessageDlg(m_hWnd, dlg_grab_bitmap::Text(L"lang_GifGuideOverSize"),
                       dlg_grab_bitmap::Text(L"lang_GifGuideCaption"), MB_OK, 0);
            m_lowDiskShown = false;
        }
    } else if (id == dlg_grab_bitmap::kClockTimer) {
        // Counts timer ticks and not playback position, so it also advances during a pause. 3725
        // seconds split into 1 hour, 2 minutes and 5 seconds, shown as "01:02:05".
        ++elapsedSeconds;
        SetDlgItemText(IDC_STATIC_GIF_TIME,
                       vek::text::FormatPrintf(L"%02d:%02d:%02d", {elapsedSeconds / 3600, elapsedSeconds / 60 % 60,
                                                                   elapsedSeconds % 60}));
    }
}

// Changes only the status label when playback pauses or resumes; the timers and the encoder carry
// on. Outside a recording the call is ignored.
void CDlgGrabBitmap::SetRecordingState(bool playing) {
    if (!recording) return;
    SetDlgItemText(IDC_STATIC_GIF_STATUS, dlg_grab_bitmap::Text(playing ? L"lang_Recording" : L"lang_Pause2"));
}

LRESULT CDlgGrabBitmap::OnGifNotify(WPARAM code, LPARAM) {
    if (code == static_cast<WPARAM>(kAnimEncodeFailed)) {
        // The encoder has given up: the recording ends with it (its frames
        // go), and the user learns that the GIF is short or missing. A run
        // the user ended that then failed to complete is only reported.
        if (recording) EndRecording();
        MessageDlg(m_hWnd, dlg_grab_bitmap::Text(L"lang_GifCaptureFailed"),
                   dlg_grab_bitmap::Text(L"lang_GifGuideCaption"), MB_OK, 0);
        return 0;
    }
    // Of the remaining codes, only the size limit needs action here.
    if (code != static_cast<WPARAM>(kAnimEncodeLimitReached)) return 0;
    // The recording is ended before the question, so the timers are off and the encoder is
    // released while the box waits for an answer.
    EndRecording();
    const int answer =
        MessageDlg(m_hWnd, dlg_grab_bitmap::Text(L"lang_GifCompleteMaxLimitByte"), dlg_grab_bitmap::Text(L"lang_GifGuideCaption"),
                   MB_YESNO, MESSAGEDLG_CUSTOMTEXTS, {}, dlg_grab_bitmap::Text(L"lang_GifCompleteOpenFolder").c_str());
    // The second button carries the "open folder" text in place of "No", so IDNO is the answer
    // that opens the folder.
    if (answer == IDNO) TheGrabBitmapHost().openCaptureFolder();
    return 0;
}

void CDlgGrabBitmap::OnCancel() {
    // With a recording on, OnGrab takes its ending branch, the same path as the button.
    if (m_format.GetCurSel() == 2 && recording) OnGrab();
    // Detaches the graph's notification window before this dialog goes away, so that no handle to
    // a destroyed window is kept there.
    if (CGraphMain* graph = TheGrabBitmapHost().graph()) graph->SetNotifyInfoWnd(nullptr);
    // The base OnCancel is not called: the main window is told to close the dialog. Posting lets
    // this handler return before that message is processed.
    if (HWND main = TheGrabBitmapHost().mainWindow()) ::PostMessageW(main, WM_GRABBITMAP_CLOSE, 0, 0);
}
