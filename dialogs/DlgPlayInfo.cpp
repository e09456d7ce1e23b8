/*
 * Shows what the running graph is doing on one tab and a report on the media file on the other.
 * UpdatePlayInfo reads the graph, fills the labels and the details text and, when there is video,
 * registers the page for notices; the WM_YVF handlers then refresh single values, with m_info
 * holding the last known ones. The file page builds its report the first time it is shown.
 * CDlgPlayInfo owns both pages, and its OnDestroy must take the page off the graph again. Graph,
 * path and main window come from ThePlayInfoHost.
 */
#include "dialogs/DlgPlayInfo.h"

#include "app/GlobalSetting.h"
#include "app/ProgramIdentity.h"
#include "app/RegisteredMessages.h"
#include "common/MessageDlg.h"
#include "common/ShellHelpers.h"
#include "common/UILanguage.h"
#include "dialogs/DialogItems.h"
#include "engine/GraphMain.h"
#include "engine/SuiteFilters.h"
#include "lang/ResourceIds.h"
#include "host/BaseWndControl.h"
#include "platform/core/Files.h"
#include "platform/core/Memory.h"
#include "platform/dshow/MediaType.h"
#include "platform/gdi/WinGdi.h"
#include "platform/ui/AfxGdi.h"
#include "platform/text/TextConv.h"
#include "platform/ui/WinClipboard.h"
#include "platform/ui/WinControls.h"
#include "platform/ui/WinResources.h"

#include <boost/format.hpp>
#include <cstring>
#include <mutex>
#include <sys/stat.h>

namespace dlg_play_info {

// The play-info page adds 0 to 20 to this, so 1385 to 1405 are taken and no other control of the
// page may use them.
constexpr int kIdcStaticFirst = 1385; // the labels "Video Info" ... "Detail Info"

PlayInfoHost DefaultHost() {
    PlayInfoHost host;
    // The main window is looked up at each call. Without one, these functions give null or an
    // empty path, which the callers test for.
    host.graph = []() -> CGraphMain* { return g_pBaseWnd ? g_pBaseWnd->GetGraph() : nullptr; };
    host.mediaPath = []() { return g_pBaseWnd ? g_pBaseWnd->GetCurrentMediaPath() : std::wstring(); };
    host.mainWindow = []() -> HWND { return g_pBaseWnd ? g_pBaseWnd->GetSafeHwnd() : nullptr; };
    return host;
}

// strnlen bounds the read, so an array filled to its end without a terminator is not overrun.
std::wstring Narrow(const char* text, size_t max) {
    return vek::text::CodePageToWide(CP_ACP, std::string_view(text, strnlen(text, max)));
}

// False for an empty path, a folder and anything stat cannot find, such as a network address.
// BuildTree then adds nothing.
bool IsExistingFile(const std::wstring& path) {
    struct stat st {};
    return !path.empty() && ::stat(vek::PathToNative(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// A label of the page: text, id, x, y, width.
DialogItemTemplate Label(const wchar_t* text, int id, short x, short y, short cx, DWORD align = SS_LEFT) {
    return DialogItemTemplate{WC_STATICW, text, id, static_cast<DWORD>(WS_CHILD | WS_VISIBLE | align), 0, x, y, cx, 9, 0};
}

using vek::dialogs::Group;

// BS_PUSHBUTTON is zero, so passing BS_DEFPUSHBUTTON as the extra style is enough to make the
// default button.
DialogItemTemplate PushButton(const wchar_t* text, int id, short x, short y, short cx, short cy, DWORD extra = 0) {
    return DialogItemTemplate{WC_BUTTONW, text, id, static_cast<DWORD>(WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON | extra), 0,
                              x, y, cx, cy, 0};
}

// The pages are dialogs themselves: Enter or Escape would reach their own OnOK or OnCancel and
// close the page alone, leaving its tab empty. Both pages therefore swallow the two keys.
bool EatsEnterAndEscape(const MSG* msg) {
    return msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE);
}

} // namespace dlg_play_info

PlayInfoHost& ThePlayInfoHost() {
    static PlayInfoHost host = dlg_play_info::DefaultHost();
    return host;
}

// Assigns to the existing object, so references already taken from ThePlayInfoHost stay valid.
void ResetPlayInfoHost() { ThePlayInfoHost() = dlg_play_info::DefaultHost(); }

const wchar_t* MediaFormatShortName(int formatCode) {
    // Indexed by the media-format code; codes without a container of their
    // own have no name.
    static const wchar_t* const kNames[58] = {
        L"",    L"",    L"",     L"",    L"vek", L"avi",  L"avi", L"avi",  L"",    L"avi",  // 0-9
        L"asf", L"asf", L"asf",  L"asf", L"",    L"mpg",  L"ts",  L"dmb",  L"",    L"mp4",  // 10-19
        L"mp4", L"mov", L"mp3",  L"",    L"",    L"ogg",  L"ogg", L"xvm",  L"ogm", L"ogg",  // 20-29
        L"",    L"rm",  L"mkv",  L"",    L"cda", L"dat",  L"vgm", L"flv",  L"swf", L"flv",  // 30-39
        L"",    L"mxf", L"flac", L"exe", L"amr", L"icy",  L"",    L"dvd",  L"dmb", L"dtv",  // 40-49
        L"kez", L"m3u", L"rtmp", L"arc", L"gif", L"jpg",  L"png", L"bmp",                    // 50-57
    };
    // The position in the table is the code, so 32 gives "mkv". A code outside 0 to 57 gives the
    // empty name, like a code without one; the bound has to grow with the table.
    return formatCode >= 0 && formatCode < 58 ? kNames[formatCode] : L"";
}

// The comparison is exact, case included. UpdatePlayInfo shows these names as they are and looks
// the others up by class ID.
bool IsKnownFilterName(const std::wstring& name) {
    static const wchar_t* const kKnown[] = {
        L"Enhanced Video Renderer(CP)", L"Enhanced Video Renderer", L"VMR9 - Renderless mode",
        L"VMR7 - Renderless mode",      L"VMR9 - Windowed mode",    L"VMR7 - Windowed mode",
        L"Video Renderer",              L"Overlay Mixer",           L"TextPassThru",
        L"DVD Navigator",               L"WM ASF Reader",           L"Quindle File Stream",
        L"Quindle VekTV Streamer Source", L"Quindle Video",         L"Quindle Audio"};
    for (const wchar_t* known : kKnown)
        if (name == known) return true;
    return false;
}

// =================== the play-info page ===================

BEGIN_MESSAGE_MAP(CDlgTabPlayInfo, CDialog)
ON_WM_CTLCOLOR()
ON_MESSAGE(WM_YVF_FRAMERATE, OnFrameInfo)
ON_MESSAGE(WM_YVF_VIDEOINFO, OnTypeInfo)
ON_MESSAGE(WM_YVF_VIDEOSIZE, OnOutputSize)
ON_BN_CLICKED(IDC_BTN_VIDDEC, OnVideoDecoder)
ON_BN_CLICKED(IDC_BTN_AUDDEC, OnAudioDecoder)
END_MESSAGE_MAP()

void CDlgTabPlayInfo::RegisterTemplate() {
    static std::once_flag once;
    std::call_once(once, [] {
        using namespace dlg_play_info;
        const int s = kIdcStaticFirst;
        DialogTemplate t;
        // Without WS_VISIBLE the page is created hidden and waits for the tab control to show it.
        t.style = WS_CHILD | DS_CONTROL | DS_SETFONT;
        t.cx = 272;
        t.cy = 262;
        t.fontFace = L"MS Shell Dlg";
        t.pointSize = 8;
        // "_" marks a value not known; UpdatePlayInfo puts the same mark back when a value is
        // lost.
        t.items = {
            Group(L"Video Info", s + 0, 5, 3, 262, 98),
            Label(L"Decoder:", s + 1, 12, 17, 56),
            PushButton(L"", IDC_BTN_VIDDEC, 70, 14, 190, 14),
            Label(L"Input type:", s + 2, 12, 34, 56),
            Label(L"_", IDC_ST_TYPE_IN, 70, 34, 60),
            Label(L"Input size:", s + 3, 136, 34, 50),
            Label(L"_", IDC_ST_SIZEIN, 190, 34, 70),
            Label(L"Output type:", s + 4, 12, 46, 56),
            Label(L"_", IDC_ST_TYPE_OUT, 70, 46, 60),
            Label(L"Output size:", s + 5, 136, 46, 50),
            Label(L"_", IDC_ST_SIZEOUT, 190, 46, 70),
            Label(L"Decoder Type:", IDC_ST_DECODER_TYPE_KEY, 12, 58, 56),
            Label(L"_", IDC_ST_DECODER_TYPE_VALUE, 70, 58, 190),
            Label(L"Frame rate:", s + 6, 12, 70, 56),
            Label(L"_", IDC_ST_FRAMERATE, 70, 70, 80),
            Label(L"frame/sec", s + 7, 154, 70, 60),
            Label(L"Current Frame:", s + 8, 12, 82, 56),
            Label(L"_", IDC_ST_CURFRAME, 70, 82, 80),
            Label(L"Frame", s + 9, 154, 82, 60),
            Group(L"Audio Info", s + 10, 5, 105, 262, 74),
            Label(L"Decoder:", s + 11, 12, 119, 56),
            PushButton(L"", IDC_BTN_AUDDEC, 70, 116, 190, 14),
            Label(L"Sample rate:", s + 12, 12, 136, 56),
            Label(L"_", IDC_ST_SAMPLERATE, 70, 136, 40),
            Label(L"Sample/sec", s + 13, 112, 136, 50),
            Label(L"Bits per sample:", s + 14, 12, 148, 56),
            Label(L"_", IDC_ST_BITPERSAMPLE, 70, 148, 40),
            Label(L"Bit/Sample", s + 15, 112, 148, 50),
            Label(L"Play channel:", s + 16, 12, 160, 56),
            Label(L"_", IDC_ST_CHANNELS, 70, 160, 40),
            Label(L"Channel", s + 17, 112, 160, 50),
            Label(L"Bit rate:", s + 18, 166, 136, 36),
            Label(L"_", IDC_ST_AKBPS, 204, 136, 24),
            Label(L"KBit/sec", s + 19, 230, 136, 34),
            Group(L"Detail Info", s + 20, 5, 183, 262, 76),
            DialogItemTemplate{WC_EDITW, L"", IDC_ED_INFOMORE,
                               WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_READONLY |
                                   ES_AUTOVSCROLL,
                               0, 11, 195, 250, 58, 0},
        };
        vek::ui::RegisterDialogResource(MAKEINTRESOURCEW(IDD_TAB_PLAYINFO), t);
    });
}

CDlgTabPlayInfo::CDlgTabPlayInfo(CWnd* parent) : CDialog(IDD, parent) { RegisterTemplate(); }
CDlgTabPlayInfo::~CDlgTabPlayInfo() = default;

void CDlgTabPlayInfo::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_BTN_VIDDEC, m_btnVideoDecoder);
    DDX_Control(pDX, IDC_BTN_AUDDEC, m_btnAudioDecoder);
    DDX_Control(pDX, IDC_ED_INFOMORE, m_editDetails);
}

// No values are read here: the page keeps its placeholders until UpdatePlayInfo is called.
BOOL CDlgTabPlayInfo::OnInitDialog() {
    CDialog::OnInitDialog();
    CUILanguage::GetInstance().TranslateDialog(m_hWnd, IDD);
    return TRUE;
}

BOOL CDlgTabPlayInfo::PreTranslateMessage(MSG* pMsg) {
    if (dlg_play_info::EatsEnterAndEscape(pMsg)) return TRUE;
    return CDialog::PreTranslateMessage(pMsg);
}

HBRUSH CDlgTabPlayInfo::OnCtlColor(CDC* dc, CWnd*, UINT ctlColor) {
    // Without this, labels would paint their text on a box of the device context's background
    // colour instead of the white page.
    if (ctlColor == CTLCOLOR_STATIC) dc->SetBkMode(TRANSPARENT);
    // A stock brush belongs to the system, so nobody has to delete it.
    return static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
}

void CDlgTabPlayInfo::SetItem(int id, const std::wstring& text) { SetDlgItemTextW(m_hWnd, id, text.c_str()); }

std::wstring CDlgTabPlayInfo::GetDetailsText() const {
    // Before the edit control is attached the text is empty, which OnCopyToClipboard takes as
    // nothing to copy.
    return m_editDetails.GetSafeHwnd() ? m_editDetails.GetWindowText() : std::wstring();
}

// The notice handlers ask this first, since a notice can still arrive after the file was closed.
// Use the graph pointer only when the result is true.
bool CDlgTabPlayInfo::GraphHasVideo(CGraphMain*& graph) {
    graph = ThePlayInfoHost().graph ? ThePlayInfoHost().graph() : nullptr;
    return graph && graph->HasGraph() && graph->HasVideo();
}

// Rates are kept in thousandths of a frame per second: measured 23976 and input 25000 show as
// "23.98 (25.00)".
void CDlgTabPlayInfo::ShowFrameRate() {
    SetItem(IDC_ST_FRAMERATE, (boost::wformat(L"%03.2f (%03.2f)") % (m_info.measuredFrameRate / 1000.0) %
                               (m_info.inputFrameRate / 1000.0))
                                  .str());
}

LRESULT CDlgTabPlayInfo::OnFrameInfo(WPARAM wParam, LPARAM lParam) {
    CGraphMain* graph = nullptr;
    if (!GraphHasVideo(graph)) return 0;
    // The notice carries the measured rate in wParam and the frame number in lParam. The input
    // rate is not part of it and stays as m_info last had it.
    m_info.measuredFrameRate = static_cast<int32_t>(wParam);
    m_info.frameNumber = static_cast<int32_t>(lParam);
    ShowFrameRate();
    SetItem(IDC_ST_CURFRAME, std::to_wstring(m_info.frameNumber));
    return 0;
}

LRESULT CDlgTabPlayInfo::OnTypeInfo(WPARAM, LPARAM) {
    CGraphMain* graph = nullptr;
    if (!GraphHasVideo(graph)) return 0;
    // The notice points into the filter that posted it, which may be gone by
    // now (another file opened) or writing there: the names are read from the
    // graph's filter as it reports them.
    SVideoStreamInfo info{};
    // On failure the page keeps the names it already shows.
    if (FAILED(graph->GetVideoInfo(&info))) return 0;
    static_assert(sizeof m_info.inputSubtype == sizeof info.inputSubtype);
    std::memcpy(m_info.inputSubtype, info.inputSubtype, sizeof info.inputSubtype);
    std::memcpy(m_info.outputSubtype, info.outputSubtype, sizeof info.outputSubtype);
    // The copied arrays may be full to the last byte, so both are terminated by force.
    m_info.inputSubtype[sizeof m_info.inputSubtype - 1] = 0;
    m_info.outputSubtype[sizeof m_info.outputSubtype - 1] = 0;
    SetItem(IDC_ST_TYPE_IN, dlg_play_info::Narrow(m_info.inputSubtype, 128));
    SetItem(IDC_ST_TYPE_OUT, dlg_play_info::Narrow(m_info.outputSubtype, 128));
    // Brings the remaining labels and the details text into line with the new types, and reads the
    // whole of m_info afresh when video information is available.
    UpdatePlayInfo();
    return 0;
}

LRESULT CDlgTabPlayInfo::OnOutputSize(WPARAM wParam, LPARAM lParam) {
    CGraphMain* graph = nullptr;
    if (!GraphHasVideo(graph)) return 0;
    // Width comes in wParam and height in lParam: 1920 and 1080 show as "1920 x 1080".
    m_info.outputWidth = static_cast<int32_t>(wParam);
    m_info.outputHeight = static_cast<int32_t>(lParam);
    SetItem(IDC_ST_SIZEOUT, (boost::wformat(L"%d x %d") % m_info.outputWidth % m_info.outputHeight).str());
    UpdatePlayInfo();
    return 0;
}

void CDlgTabPlayInfo::OnVideoDecoder() {
    CGraphMain* graph = ThePlayInfoHost().graph ? ThePlayInfoHost().graph() : nullptr;
    if (!graph) return;
    // Filters and index are read anew at the click, because the graph may have changed since the
    // button got its text.
    const auto filters = graph->GetFilterInfo();
    const int index = graph->GetVideoInfoIndex();
    if (index < 0 || index >= static_cast<int>(filters.size())) return;
    // No property page is opened for a filter of this name.
    if (filters[index].name == L"Quindle Vek Stream") return;
    graph->ShowFilterPropertyPages(filters[index].name.c_str());
}

void CDlgTabPlayInfo::OnAudioDecoder() {
    CGraphMain* graph = ThePlayInfoHost().graph ? ThePlayInfoHost().graph() : nullptr;
    if (!graph) return;
    const auto filters = graph->GetFilterInfo();
    // The number returned here is used as a position in the filter list, just as UpdatePlayInfo
    // does when it labels the button.
    const int index = graph->GetSelectedAudioStream();
    if (index < 0 || index >= static_cast<int>(filters.size())) return;
    if (filters[index].name == L"Quindle Vek Stream") return;
    graph->ShowFilterPropertyPages(filters[index].name.c_str());
}

// Reads the graph once from top to bottom and rewrites the page. Sections 1 to 5 fill the labels;
// 4 and 5 also prepare text that is joined to the filter list at the end. Without a main window or
// a graph it returns early and the page keeps its old contents.
void CDlgTabPlayInfo::UpdatePlayInfo() {
    const PlayInfoHost& host = ThePlayInfoHost();
    if (!host.mainWindow || !host.mainWindow()) return;
    CGraphMain* graph = host.graph ? host.graph() : nullptr;
    if (!graph || !graph->HasGraph()) return;
    // One copy of the list serves the decoder names and the numbered list below, so the two agree.
    const auto filters = graph->GetFilterInfo();
    const std::wstring noCodec = CUILanguage::GetInstance().GetText(L"lang_NoCodec", L"STRINGTABLE");

    // 1-2: the decoders.
    const auto showDecoder = [&](CButton& button, int index) {
        // An index outside the list, such as -1, shows the "no codec" text and disables the
        // button, so there is no property page to ask for.
        const bool present = index >= 0 && index < static_cast<int>(filters.size());
        button.SetWindowText(present ? filters[index].name : noCodec);
        button.EnableWindow(present);
    };
    showDecoder(m_btnVideoDecoder, graph->GetVideoInfoIndex());
    showDecoder(m_btnAudioDecoder, graph->GetSelectedAudioStream());

    // 3: the audio bit rate of the splitter's first audio pin.
    uint32_t kbps = 0;
    vek::ComPtr<IBaseFilter> splitter;
    vek::ComPtr<IGraphBuilder> graphBuilder = graph->GetGraph();
    if (!graphBuilder || FAILED(FindSplitterFilter(graphBuilder.Get(), &splitter)) || !splitter) {
        SetItem(IDC_ST_AKBPS, L"_");
    } else {
        // There is no fixed pin count; the loop runs until FindFilterPin has no further output pin
        // to give.
        for (int i = 0;; ++i) {
            vek::ComPtr<IPin> pin;
            if (FindFilterPin(splitter.Get(), PINDIR_OUTPUT, i, &pin) != S_OK || !pin) break;
            AM_MEDIA_TYPE mt{};
            // A pin that is not connected has no media type. It is passed over, and nothing has to
            // be freed for it.
            if (FAILED(pin->ConnectionMediaType(&mt))) continue;
            const bool audio = mt.majortype == MEDIATYPE_Audio;
            // Sixteen bytes reach past nAvgBytesPerSec, the field read here, so a format block
            // without the final cbSize is accepted too. 176400 bytes per second give 176400 * 8 /
            // 1000 = 1411.
            if (audio && mt.formattype == FORMAT_WaveFormatEx && mt.pbFormat && mt.cbFormat >= 16)
                kbps = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat)->nAvgBytesPerSec * 8u / 1000u;
            // Has to come before the break, or the format block of the audio pin would leak. The
            // type was saved in `audio` beforehand.
            FreeMediaType(mt);
            // The first audio pin ends the search even if its format held no usable rate; kbps is
            // then still 0.
            if (audio) break;
        }
    }

    // 4: video.
    std::wstring videoText;
    // These seven labels are filled or reset together, so no value of an earlier stream stays
    // beside new ones.
    const int videoControls[] = {IDC_ST_TYPE_IN,  IDC_ST_SIZEIN,  IDC_ST_TYPE_OUT, IDC_ST_SIZEOUT,
                                 IDC_ST_DECODER_TYPE_VALUE, IDC_ST_FRAMERATE, IDC_ST_CURFRAME};
    vek::ComPtr<IBaseFilter> videoFilter = graph->GetVideoFilter();
    SVideoStreamInfo info{};
    // The order matters: the filter is tested for null before its connection is examined, and the
    // stream information is read last.
    if (graph->GetPlaybackState() > 1 && videoFilter && !IsFilterUnconnected(videoFilter.Get()) &&
        SUCCEEDED(graph->GetVideoInfo(&info))) {
        // Replaces the whole record, so a later OnFrameInfo shows its measured rate beside the
        // right input rate.
        m_info = info;
        const std::wstring typeIn = dlg_play_info::Narrow(info.inputSubtype, 128);
        const std::wstring typeOut = dlg_play_info::Narrow(info.outputSubtype, 128);
        const std::wstring decoder = dlg_play_info::Narrow(info.sourceName, 128);
        const std::wstring sizeIn = (boost::wformat(L"%d x %d") % info.inputWidth % info.inputHeight).str();
        const std::wstring sizeOut = (boost::wformat(L"%d x %d") % info.outputWidth % info.outputHeight).str();
        const std::wstring rate = (boost::wformat(L"%03.2f (%03.2f)") % (info.measuredFrameRate / 1000.0) %
                                   (info.inputFrameRate / 1000.0))
                                      .str();
        SetItem(IDC_ST_TYPE_IN, typeIn);
        SetItem(IDC_ST_SIZEIN, sizeIn);
        SetItem(IDC_ST_TYPE_OUT, typeOut);
        SetItem(IDC_ST_SIZEOUT, sizeOut);
        SetItem(IDC_ST_DECODER_TYPE_VALUE, decoder);
        SetItem(IDC_ST_FRAMERATE, rate);
        SetItem(IDC_ST_CURFRAME, std::to_wstring(info.frameNumber));
        // A multi-line edit control breaks lines at "\r\n" only, hence both characters throughout.
        videoText = L"*** VIDEO INFO ***\r\nInput Type : " + typeIn + L"\r\nInput Size : " + sizeIn +
                    L"\r\nOutput Type : " + typeOut + L"\r\nOutput Size : " + sizeOut + L"\r\nDecoder Type : " +
                    decoder + L"\r\nFrameRate(Frame/sec) : " + rate + L"\r\n";
        // From here on the graph can send its notices to this page. The registration must end
        // before the window does; CDlgPlayInfo::OnDestroy sees to it.
        graph->SetNotifyInfoWnd(m_hWnd);
    } else {
        for (int id : videoControls) SetItem(id, L"_");
    }

    // 5: audio.
    std::wstring audioText;
    WAVEFORMATEX wave{};
    // Independent of the video part, so a file with sound alone still gets its audio values.
    if (graph->GetAudioWaveFormat(&wave)) {
        const std::wstring rate = std::to_wstring(wave.nSamplesPerSec);
        const std::wstring bits = std::to_wstring(wave.wBitsPerSample);
        const std::wstring channels = std::to_wstring(wave.nChannels);
        // kbps comes from section 3; it is 0 when no audio pin gave a rate.
        const std::wstring bitRate = std::to_wstring(static_cast<int>(kbps));
        SetItem(IDC_ST_SAMPLERATE, rate);
        SetItem(IDC_ST_BITPERSAMPLE, bits);
        SetItem(IDC_ST_CHANNELS, channels);
        SetItem(IDC_ST_AKBPS, bitRate);
        audioText = L"*** AUDIO INFO ***\r\nSampleRate(Sample/sec) : " + rate + L"\r\nBitRate(Bit/sample) : " +
                    bits + L"\r\nChannels : " + channels + L"\r\nKBitRate(KBit/sec) : " + bitRate + L"\r\n";
    } else {
        for (int id : {IDC_ST_SAMPLERATE, IDC_ST_BITPERSAMPLE, IDC_ST_CHANNELS}) SetItem(id, L"_");
    }

    // 6-7: header and filter list.
    int language = 1;
    // Language 1 stands in when the graph has no settings object.
    if (CGlobalSetting* setting = graph->GetSetting()) language = setting->nSettingLanguage;
    std::wstring text =
        (boost::wformat(L"[Ver. %s(%s)]\r\n\r\n") % L"2, 2, 72, 5234" % LanguageCodeOf(language)).str();
    if (!filters.empty()) {
        text += L"*** DIRECTSHOW FILTER LIST ***\r\n";
        int number = 1;
        for (const auto& entry : filters) {
            std::wstring name = entry.name;
            if (name == L"Quindle Source Filter") {
                const int code = graph->GetFormatCode();
                // The container's short name is added in brackets: code 32 appends "(mkv)". A code
                // without a name adds nothing.
                const std::wstring shortName = MediaFormatShortName(code);
                if (!shortName.empty()) name += L"(" + shortName + L")";
            } else if (!IsKnownFilterName(name) && entry.filter) {
                CLSID clsid{};
                // The registered name replaces the one the graph reports. If the class ID cannot
                // be read or has no registered name, the reported one stays.
                if (SUCCEEDED(entry.filter->GetClassID(&clsid))) {
                    const std::wstring registered = Yul::GetClsidFriendlyName(clsid);
                    if (!registered.empty()) name = registered;
                }
            }
            text += std::to_wstring(number++) + L". " + name + L"\r\n";
        }
    }
    // The text is replaced as a whole. An absent video or audio part is empty here, so just the
    // blank lines around it remain.
    m_editDetails.SetWindowText(text + L"\r\n\r\n" + videoText + L"\r\n\r\n" + audioText);
}

// =================== the file-info page ===================

BEGIN_MESSAGE_MAP(CDlgTabFileInfo, CDialog)
ON_WM_CTLCOLOR()
ON_WM_SHOWWINDOW()
END_MESSAGE_MAP()

void CDlgTabFileInfo::RegisterTemplate() {
    static std::once_flag once;
    std::call_once(once, [] {
        DialogTemplate t;
        // Created hidden, like the other page. Showing it for the first time is what triggers
        // OnShowWindow and so the report.
        t.style = WS_CHILD | DS_CONTROL | DS_SETFONT;
        t.cx = 272;
        t.cy = 262;
        t.fontFace = L"MS Shell Dlg";
        t.pointSize = 8;
        DialogItemTemplate tree{WC_TREEVIEWW, L"", IDC_TREE_FILE,
                                WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | TVS_HASLINES | TVS_HASBUTTONS |
                                    TVS_LINESATROOT,
                                0, 5, 4, 262, 254, 0};
        t.items = {tree};
        vek::ui::RegisterDialogResource(MAKEINTRESOURCEW(IDD_TAB_FILEINFO), t);
    });
}

CDlgTabFileInfo::CDlgTabFileInfo(CWnd* parent) : CDialog(IDD, parent) { RegisterTemplate(); }
CDlgTabFileInfo::~CDlgTabFileInfo() = default;

void CDlgTabFileInfo::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_TREE_FILE, m_tree);
}

BOOL CDlgTabFileInfo::DestroyWindow() { return CDialog::DestroyWindow(); }

BOOL CDlgTabFileInfo::PreTranslateMessage(MSG* pMsg) {
    if (dlg_play_info::EatsEnterAndEscape(pMsg)) return TRUE;
    return CDialog::PreTranslateMessage(pMsg);
}

HBRUSH CDlgTabFileInfo::OnCtlColor(CDC*, CWnd*, UINT) { return static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)); }

void CDlgTabFileInfo::OnShowWindow(BOOL show, UINT status) {
    CDialog::OnShowWindow(show, status);
    // The report is made on first showing and then kept, so switching tabs does not read the file
    // again, and a user who never opens this tab does not wait for it.
    if (show && !m_report) RefreshFileInfo();
}

void CDlgTabFileInfo::RefreshFileInfo() {
    // Lets go of the old report before the new one is made, so two are not held at once. The tree
    // is not emptied here: a caller that refreshes must delete the items first, as RefreshInfo
    // does.
    m_report.reset();
    m_report = std::make_unique<MediaFileReport>();
    const std::wstring path = ThePlayInfoHost().mediaPath ? ThePlayInfoHost().mediaPath() : std::wstring();
    m_report->Open(path);
    BuildTree();
    ExpandAll();
}

// Makes a tree of three levels: the path, the sections below it and their lines below them. Items
// are appended to whatever the tree already holds.
void CDlgTabFileInfo::BuildTree() {
    const std::wstring path = ThePlayInfoHost().mediaPath ? ThePlayInfoHost().mediaPath() : std::wstring();
    if (!dlg_play_info::IsExistingFile(path) || !m_tree.GetSafeHwnd()) return;
    HTREEITEM root = m_tree.InsertItem(path.c_str(), TVI_ROOT, TVI_LAST);
    // The unaltered report is kept for the clipboard; the tree shows shortened lines.
    m_reportText = m_report ? m_report->Inform() : std::wstring();
    HTREEITEM section = nullptr;
    for (const std::wstring& line : MediaFileReport::SplitLines(m_reportText)) {
        if (m_report->IsSectionLine(line)) {
            section = m_tree.InsertItem(line.c_str(), root, TVI_LAST);
            // Following lines now hang under this section until the next one starts.
            continue;
        }
        const std::wstring shown = MediaFileReport::ShortenCompleteName(MediaFileReport::TrimBeforeColon(line));
        // Lines with nothing left to show, such as blank ones between sections, get no item.
        if (shown.empty()) continue;
        // Lines that come before the first section are placed at the top level beside the path.
        m_tree.InsertItem(shown.c_str(), section ? section : TVI_ROOT, TVI_LAST);
    }
}

void CDlgTabFileInfo::ExpandAll() {
    if (!m_tree.GetSafeHwnd()) return;
    HTREEITEM root = m_tree.GetRootItem();
    if (!root) return;
    m_tree.Expand(root, TVE_EXPAND);
    // The path and its sections are the levels BuildTree gives children, so going one level below
    // the root is enough.
    for (HTREEITEM child = m_tree.GetChildItem(root); child; child = m_tree.GetNextSiblingItem(child))
        m_tree.Expand(child, TVE_EXPAND);
    // Expanding can scroll the tree, so it is sent back to the top, where the path stands.
    m_tree.SendMessage(WM_VSCROLL, MAKEWPARAM(SB_TOP, 0), 0);
}

// =================== the dialog ===================

BEGIN_MESSAGE_MAP(CDlgPlayInfo, CDialog)
ON_WM_DESTROY()
ON_BN_CLICKED(IDC_BTN_COPY_TO_CLIPBOARD, OnCopyToClipboard)
END_MESSAGE_MAP()

void CDlgPlayInfo::RegisterTemplate() {
    static std::once_flag once;
    std::call_once(once, [] {
        DialogTemplate t;
        t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
        t.cx = 290;
        t.cy = 308;
        t.caption = L"Playback Info...";
        t.fontFace = L"MS Shell Dlg";
        t.pointSize = 8;
        DialogItemTemplate tab{WC_TABCONTROLW, L"", IDC_TAB_PLAYANDFILEINFO,
                               WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 5, 5, 280, 278, 0};
        // The Close button has the ID IDOK, so pressing it arrives in OnOK and from there in
        // Close.
        t.items = {tab, dlg_play_info::PushButton(L"Copy to clipboard", IDC_BTN_COPY_TO_CLIPBOARD, 5, 288, 90, 14),
                   dlg_play_info::PushButton(L"Close", IDOK, 235, 288, 50, 14, BS_DEFPUSHBUTTON)};
        vek::ui::RegisterDialogResource(MAKEINTRESOURCEW(IDD_PLAYINFO), t);
    });
}

CDlgPlayInfo::CDlgPlayInfo(CWnd* parent) : CDialog(IDD, parent) { RegisterTemplate(); }

CDlgPlayInfo::~CDlgPlayInfo() = default;

void CDlgPlayInfo::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_TAB_PLAYANDFILEINFO, m_tab);
}

BOOL CDlgPlayInfo::OnInitDialog() {
    // Attaches m_tab, which the pages below need as their parent window.
    CDialog::OnInitDialog();
    CUILanguage::GetInstance().TranslateDialog(m_hWnd, IDD);
    if (!m_playInfo.Create(CDlgTabPlayInfo::IDD, &m_tab)) return FALSE;
    if (!m_fileInfo.Create(CDlgTabFileInfo::IDD, &m_tab)) return FALSE;
    CUILanguage& language = CUILanguage::GetInstance();
    // The order sets the tab numbers OnCopyToClipboard relies on: 0 is the play page, 1 the file
    // page.
    m_tab.AddTab(&m_playInfo, language.GetText(L"IDS_TAB_PLAYINFO", L"STRINGTABLE"));
    m_tab.AddTab(&m_fileInfo, language.GetText(L"IDS_TAB_FILEINFO", L"STRINGTABLE"));
    return TRUE;
}

void CDlgPlayInfo::RefreshInfo() {
    m_playInfo.UpdatePlayInfo();
    // A file page not yet shown has no report and needs no refresh; it will read the current file
    // when it is first shown.
    if (m_fileInfo.HasReport()) {
        // BuildTree only appends, so the old items would otherwise stay above the new ones.
        m_fileInfo.m_tree.DeleteAllItems();
        m_fileInfo.RefreshFileInfo();
    }
}

// Does not end the dialog itself: it posts a notice to the main window and destroys the file page.
// Being posted, the notice is handled after this call has returned. OnOK and OnCancel both come
// here and skip the base versions, which would call EndDialog.
void CDlgPlayInfo::Close() {
    const PlayInfoHost& host = ThePlayInfoHost();
    if (HWND main = host.mainWindow ? host.mainWindow() : nullptr) PostMessageW(main, WM_PLAYINFO_CLOSE, 0, 0);
    if (m_fileInfo.GetSafeHwnd()) m_fileInfo.DestroyWindow();
}

void CDlgPlayInfo::OnOK() { Close(); }
void CDlgPlayInfo::OnCancel() { Close(); }

void CDlgPlayInfo::OnDestroy() {
    // WM_DESTROY reaches the dialog before its child windows are gone, so the graph stops sending
    // to the page while its handle is still valid.
    if (CGraphMain* graph = ThePlayInfoHost().graph ? ThePlayInfoHost().graph() : nullptr)
        if (graph->HasGraph()) graph->SetNotifyInfoWnd(nullptr);
    CDialog::OnDestroy();
}

void CDlgPlayInfo::OnCopyToClipboard() {
    std::wstring text;
    const int focus = m_tab.GetCurFocus();
    if (focus == 0) text = m_playInfo.GetDetailsText();
    else if (focus == 1) text = m_fileInfo.GetReportText();
    else return;
    // Returns before the clipboard is emptied, so its earlier contents survive when there is
    // nothing to copy.
    if (text.empty()) return;
    if (!OpenClipboard(m_hWnd)) return;
    if (!EmptyClipboard()) {
        CloseClipboard();
        return;
    }
    // The clipboard requires movable memory. The extra character is the terminator: 10 characters
    // take 11 * sizeof(wchar_t) bytes.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    bool handedOver = false;
    if (memory) {
        if (void* bytes = GlobalLock(memory)) {
            std::memcpy(bytes, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
            GlobalUnlock(memory);
            // On success the system owns the block and it must not be freed; otherwise it is still
            // ours and is released at the end.
            handedOver = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
        }
    }
    // Closed before the message box appears, because other programs cannot use the clipboard while
    // this one holds it open.
    CloseClipboard();
    if (handedOver)
        MessageDlg(m_hWnd, CUILanguage::GetInstance().GetText(L"IDS_COPY_TO_CLIPBOARD_DONE", L"STRINGTABLE"),
                   GetProductDisplayName(), 0, 3, 2);
    else if (memory)
        GlobalFree(memory);
}
