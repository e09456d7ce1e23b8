/*
 * Runs the modeless audio-capture window: it edits the capture settings in place and passes start,
 * stop and status calls on to the main window. The controls write straight into the CGlobalSetting
 * the dialog was given, so there is no apply step. Everything asked of the main window's interface
 * goes through the replaceable hooks of TheCapAudioHost. A timer drives Refresh, which reads the
 * capture state, fills the read-outs and enables the buttons; Start and Stop change nothing on
 * screen themselves and rely on the next tick.
 */
#include "dialogs/DlgCapAudio.h"

#include "app/GlobalSetting.h"
#include "app/RegisteredMessages.h"
#include "common/BrowseForFolder.h"
#include "common/PathFunctions.h"
#include "common/UILanguage.h"
#include "dialogs/DialogItems.h"
#include "engine/GraphMain.h"
#include "lang/ResourceIds.h"
#include "host/BaseWndControl.h"
#include "platform/core/Files.h"
#include "platform/text/Format.h"
#include "platform/ui/WinControls.h"
#include "platform/ui/WinResources.h"
#include "siblings/yaf/IYaf.h"

#include <mutex>
#include <sys/stat.h>

namespace dlg_cap_audio {

// Each hook reads g_pBaseWnd when it is called, not when the host is built, so the host may be
// created before the main window exists. With a null pointer the hooks do nothing or report no
// capture.
CapAudioHost DefaultHost() {
    CapAudioHost host;
    // The main window the dialog drives is the one the interface names, as
    // for its other calls (not whatever window the thread calls its main one).
    host.mainWindow = []() -> HWND { return g_pBaseWnd ? g_pBaseWnd->GetSafeHwnd() : nullptr; };
    host.startCapture = [] {
        if (g_pBaseWnd) g_pBaseWnd->CaptureAudioToFile();
    };
    host.stopCapture = [] {
        if (g_pBaseWnd) g_pBaseWnd->StopAudioCapture();
    };
    // False covers no main window, no graph and a failed query alike; state is written only after
    // all three checks, so on false it keeps what the caller put in it.
    host.captureState = [](AudioCaptureState& state) {
        CGraphMain* graph = g_pBaseWnd ? g_pBaseWnd->GetGraph() : nullptr;
        if (!graph) return false;
        YafCaptureInfo info{};
        if (FAILED(graph->GetAudioCaptureInfo(&info))) return false;
        // The name sits in a fixed field that may be full without a terminator, so the scan stops
        // at 260 characters.
        state.path.assign(info.fileName, wcsnlen(info.fileName, 260));
        state.sampleRate = info.sampleRate;
        state.channels = info.channels;
        state.samples = info.frames;
        return true;
    };
    host.openCaptureFolder = [] {
        if (g_pBaseWnd) g_pBaseWnd->OpenAudioCaptureFolder();
    };
    host.browseForFolder = [](HWND owner, const std::wstring& start, const std::wstring& title) {
        return Yul::BrowseForFolder(owner, start, title);
    };
    return host;
}

// stat follows symbolic links, so a link to a folder counts as one; a path that is missing or
// cannot be examined gives false.
bool IsFolder(const std::wstring& path) {
    struct stat st {};
    return ::stat(vek::PathToNative(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

using vek::dialogs::Item;

} // namespace dlg_cap_audio

CapAudioHost& TheCapAudioHost() {
    static CapAudioHost host = dlg_cap_audio::DefaultHost();
    return host;
}

// Assigns into the same static object, so references already taken from TheCapAudioHost see the
// restored hooks.
void ResetCapAudioHost() { TheCapAudioHost() = dlg_cap_audio::DefaultHost(); }

// Fractions of a second are dropped: 178,800,000 samples at 48,000 per second make 3725 s, shown
// as 01:02:05. Hours are not wrapped at 24.
std::wstring FormatCaptureTime(int32_t samples, int32_t sampleRate) {
    // A rate of 0 would make the division infinite, which no integer holds.
    const long long seconds =
        sampleRate > 0 ? static_cast<long long>(static_cast<double>(samples) / static_cast<double>(sampleRate)) : 0;
    return vek::text::FormatPrintf(L"%02d:%02d:%02d", {static_cast<int>(seconds / 3600),
                                                       static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60)});
}

// The Close button needs no entry: its id is IDCANCEL, which CDialog routes to OnCancel.
BEGIN_MESSAGE_MAP(CDlgCapAudio, CDialog)
ON_WM_TIMER()
ON_CBN_SELCHANGE(IDC_CB_FORMAT, OnSelChangeFormat)
ON_EN_CHANGE(IDC_ED_QUALITY, OnChangeQuality)
ON_BN_CLICKED(IDC_CK_AUTOSTART, OnAutoStart)
ON_BN_CLICKED(IDC_BTN_CAPFOLDER, OnChangeFolder)
ON_BN_CLICKED(IDC_BTN_OPEN_CAPFOLDER, OnOpenFolder)
ON_BN_CLICKED(IDC_BTN_START, OnStart)
ON_BN_CLICKED(IDC_BTN_STOP, OnStop)
END_MESSAGE_MAP()

void CDlgCapAudio::RegisterTemplate() {
    static std::once_flag once;
    // Every constructor call comes through here, but the template is built and registered once per
    // process.
    std::call_once(once, [] {
        using dlg_cap_audio::Item;
        DialogTemplate t;
        t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
        t.cx = 260;
        t.cy = 222;
        t.caption = L"Advanced Audio Capture";
        t.fontFace = L"MS Shell Dlg";
        t.pointSize = 8;
        const DWORD push = WS_TABSTOP | BS_PUSHBUTTON;
        const DWORD label = SS_LEFT;
        const DWORD readOnly = WS_BORDER | ES_AUTOHSCROLL | ES_READONLY;
        t.items = {
            Item(WC_BUTTONW, L"Capture Settings", IDC_STATIC_73, BS_GROUPBOX, 7, 4, 246, 92),
            Item(WC_STATICW, L"Choose the directory for saving files.", IDC_STATIC_75, label, 14, 16, 232, 9),
            Item(WC_EDITW, L"", IDC_ED_CAPFOLDER, readOnly, 14, 27, 150, 13),
            Item(WC_BUTTONW, L"...", IDC_BTN_CAPFOLDER, push, 167, 27, 20, 13),
            Item(WC_BUTTONW, L"Open Folder", IDC_BTN_OPEN_CAPFOLDER, push, 190, 27, 56, 13),
            Item(WC_STATICW, L"Format:", IDC_STATIC_77, label, 14, 48, 56, 9),
            Item(WC_COMBOBOXW, L"", IDC_CB_FORMAT, WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 72, 46, 174, 60),
            Item(WC_STATICW, L"Audio Quality:", IDC_STATIC_78, label, 14, 66, 56, 9),
            Item(WC_EDITW, L"", IDC_ED_QUALITY, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL | ES_RIGHT, 72, 64, 36, 12),
            Item(UPDOWN_CLASSW, L"", IDC_SP_QUALITY, UDS_ARROWKEYS | UDS_NOTHOUSANDS, 108, 64, 10, 12),
            Item(WC_STATICW, L"[ 1 ~ 255 ]", IDC_STATIC_79, label, 122, 66, 60, 9),
            Item(WC_BUTTONW, L"Start capture automatically when playback starts", IDC_CK_AUTOSTART,
                 WS_TABSTOP | BS_AUTOCHECKBOX, 14, 80, 232, 10),
            Item(WC_BUTTONW, L"Capture Control", IDC_STATIC_80, BS_GROUPBOX, 7, 100, 246, 96),
            Item(WC_STATICW, L"File name:", IDC_STATIC_81, label, 14, 114, 64, 9),
            Item(WC_EDITW, L"", IDC_ED_FILENAME, readOnly, 80, 112, 166, 13),
            Item(WC_STATICW, L"Sample rate:", IDC_STATIC_82, label, 14, 130, 64, 9),
            Item(WC_STATICW, L"", IDC_ST_SAMPLERATE, SS_RIGHT, 80, 130, 60, 9),
            Item(WC_STATICW, L"Sample/sec", IDC_STATIC_83, label, 146, 130, 60, 9),
            Item(WC_STATICW, L"Capture channel:", IDC_STATIC_84, label, 14, 142, 64, 9),
            Item(WC_STATICW, L"", IDC_ST_CHANNELS, SS_RIGHT, 80, 142, 60, 9),
            Item(WC_STATICW, L"Channel", IDC_STATIC_85, label, 146, 142, 60, 9),
            Item(WC_STATICW, L"Captured sample:", IDC_STATIC_86, label, 14, 154, 64, 9),
            Item(WC_STATICW, L"", IDC_ST_CAPSAMPLES, SS_RIGHT, 80, 154, 60, 9),
            Item(WC_STATICW, L"Sample", IDC_STATIC_87, label, 146, 154, 60, 9),
            Item(WC_STATICW, L"Capture time:", IDC_STATIC_88, label, 14, 166, 64, 9),
            Item(WC_STATICW, L"", IDC_ST_CAPTIME, SS_RIGHT, 80, 166, 60, 9),
            Item(WC_STATICW, L"hh:mm:ss", IDC_STATIC_89, label, 146, 166, 60, 9),
            Item(WC_BUTTONW, L"Start", IDC_BTN_START, push, 140, 178, 50, 14),
            Item(WC_BUTTONW, L"Stop", IDC_BTN_STOP, push, 196, 178, 50, 14),
            Item(WC_BUTTONW, L"Close", IDCANCEL, push, 203, 202, 50, 14),
        };
        // The id must be the same number as the class's IDD, because the dialog is created by IDD.
        vek::ui::RegisterDialogResource(MAKEINTRESOURCEW(IDD_CAPAUDIO), t);
    });
}

CDlgCapAudio::CDlgCapAudio(CWnd* parent) : CDlgCapAudio(g_setting, parent) {}
// The setting is kept by reference and written by the handlers, so it must outlive the dialog.
CDlgCapAudio::CDlgCapAudio(CGlobalSetting& setting, CWnd* parent) : CDialog(IDD, parent), m_setting(setting) {
    RegisterTemplate();
}
CDlgCapAudio::~CDlgCapAudio() = default;

BOOL CDlgCapAudio::Create(CWnd* parent) { return CDialog::Create(IDD, parent); }

void CDlgCapAudio::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_CB_FORMAT, m_comboFormat);
    DDX_Control(pDX, IDC_ED_QUALITY, m_editQuality);
    DDX_Control(pDX, IDC_SP_QUALITY, m_spinQuality);
}

BOOL CDlgCapAudio::OnInitDialog() {
    CDialog::OnInitDialog();
    CUILanguage::GetInstance().TranslateDialog(m_hWnd, IDD);
    // The format names are the dialog resource's own items.
    m_comboFormat.AddString(L"Windows Wave Format (*.wav)");
    // The order of the strings is the stored value: index 0 is WAV and 1 is Ogg, the value Refresh
    // tests for. Sorting or inserting items would change what saved settings mean.
    m_comboFormat.AddString(L"Ogg Vorbis (*.ogg)");
    // The spin control is tied to its edit box and given its range before SetPos below puts the
    // stored quality in.
    m_spinQuality.SetBuddyEdit(&m_editQuality);
    m_spinQuality.SetRange(1.0f, 255.0f);
    m_spinQuality.SetStep(1.0f);
    SetDlgItemText(IDC_ED_CAPFOLDER, m_setting.sACapFolder);
    m_comboFormat.SetCurSel(m_setting.iACapFormat);
    m_spinQuality.SetPos(static_cast<float>(m_setting.dwACapQuality));
    CheckDlgButton(IDC_CK_AUTOSTART, m_setting.bACapAutoStart ? BST_CHECKED : BST_UNCHECKED);
    // Set after the controls are filled, so change notices raised by the filling itself return
    // early and do not write back over the settings.
    m_initialised = true;
    Refresh();
    // Timer id 0 is the one OnTimer answers to.
    SetTimer(0, 100, nullptr);
    return TRUE;
}

void CDlgCapAudio::OnTimer(UINT_PTR id) {
    if (id == 0) Refresh();
}

// Quality matters for Ogg alone, so its controls follow the format. When no capture runs, the
// read-outs keep the last values, and only the buttons change.
void CDlgCapAudio::Refresh() {
    const BOOL ogg = m_setting.iACapFormat == 1;
    m_editQuality.EnableWindow(ogg);
    m_spinQuality.EnableWindow(ogg);
    CapAudioHost& host = TheCapAudioHost();
    AudioCaptureState state;
    // The window is checked first, and a capture without a file name counts as not running. Start
    // and Stop are enabled from this one flag, so exactly one of them is usable.
    const bool capturing = host.mainWindow() && host.captureState(state) && !state.path.empty();
    if (capturing) {
        const std::wstring name = Yul::GetFileNameFromPath(state.path);
        std::wstring shown;
        GetDlgItemText(IDC_ED_FILENAME, shown);
        // Rewriting the box on each tick would drop the user's selection and scroll position, so
        // it is set only when the name differs.
        if (shown != name) SetDlgItemText(IDC_ED_FILENAME, name);
        SetDlgItemText(IDC_ST_SAMPLERATE, std::to_wstring(state.sampleRate));
        SetDlgItemText(IDC_ST_CHANNELS, std::to_wstring(state.channels));
        SetDlgItemText(IDC_ST_CAPSAMPLES, std::to_wstring(state.samples));
        SetDlgItemText(IDC_ST_CAPTIME, FormatCaptureTime(state.samples, state.sampleRate));
    }
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_BTN_START), !capturing);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_BTN_STOP), capturing);
}

void CDlgCapAudio::OnSelChangeFormat() {
    if (!m_initialised) return;
    // Refresh follows at once so the quality controls switch with the format, without waiting for
    // the timer.
    m_setting.iACapFormat = m_comboFormat.GetCurSel();
    Refresh();
}

void CDlgCapAudio::OnChangeQuality() {
    if (!m_initialised) return;
    // The position is cut to a whole number, so 128.7 is stored as 128.
    m_setting.dwACapQuality = static_cast<int>(static_cast<unsigned>(m_spinQuality.GetPos()));
}

void CDlgCapAudio::OnAutoStart() { m_setting.bACapAutoStart = IsDlgButtonChecked(IDC_CK_AUTOSTART) == BST_CHECKED; }

void CDlgCapAudio::OnChangeFolder() {
    std::wstring folder = TheCapAudioHost().browseForFolder(
        m_hWnd, m_setting.sACapFolder,
        CUILanguage::GetInstance().GetText(L"lang_SelectFolderToCaptureFile", L"STRINGTABLE"));
    // An empty path means no folder was chosen; the setting stays as it is.
    if (folder.empty()) return;
    // The stored folder ends in a slash, so "/home/u/Music" becomes "/home/u/Music/". The check
    // below runs on this final form.
    if (folder.back() != L'/') folder += L'/';
    if (!dlg_cap_audio::IsFolder(folder)) return;
    m_setting.sACapFolder = folder;
    SetDlgItemText(IDC_ED_CAPFOLDER, folder);
}

void CDlgCapAudio::OnOpenFolder() {
    if (TheCapAudioHost().mainWindow()) TheCapAudioHost().openCaptureFolder();
}

void CDlgCapAudio::OnStart() {
    if (TheCapAudioHost().mainWindow()) TheCapAudioHost().startCapture();
}

void CDlgCapAudio::OnStop() {
    if (TheCapAudioHost().mainWindow()) TheCapAudioHost().stopCapture();
}

// Does not call CDialog::OnCancel, which would end the dialog as a modal one. The capture is
// stopped first, and the message is posted, not sent, so this handler has returned before the main
// window acts on it.
void CDlgCapAudio::OnCancel() {
    CapAudioHost& host = TheCapAudioHost();
    HWND main = host.mainWindow();
    if (!main) return;
    host.stopCapture();
    ::PostMessageW(main, WM_CAPAUDIO_CLOSE, 0, 0);
}
