// Playback state and error messages of the graph objects: on-screen notices
// for each state, the page and window updates that follow playing or
// stopping, the action after the end of the media, and the error boxes whose
// texts are language keys filled with the error's numbers.

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"
#include "app/ProgramIdentity.h"
#include "common/MessageDlg.h"
#include "common/PathFunctions.h"
#include "engine/CheckMediaFormat.h"
#include "lang/ResourceIds.h"
#include "mainwnd/OsdTexts.h"
#include "mainwnd/PlaybackTexts.h"
#include "platform/user/ScreenSaverInhibitor.h"
#include "mainwnd/SkinControlIds.h"

#include <algorithm>

namespace mainwnd {

// Answers the notices that playback sends to the window: state changes, the end of the media, and
// errors. Error numbers are first mapped to language keys, then the handlers fill the text with
// the number and show a box. The network error handlers also ask for the media to be closed, apart
// from one code that is ignored. State changes run either the playing or the stopped work, which
// undo each other, and the end of the media tries its possible follow-ups in a fixed order until
// one applies.
const wchar_t* PlaybackErrorKey(WPARAM kind) {
    switch (kind) {
    case 0x1000: return L"IDS_ERROR_PB_OPEN";
    case 0x1002: return L"IDS_ERROR_PB_DURATIONOVER";
    default: return nullptr;
    }
}

// Gives null for 0x1103, which OnNetError drops before it asks for a key. An unlisted code gets
// the general text. 0x1201 does not come this way from OnNetError, which picks its text itself.
const wchar_t* NetErrorKey(WPARAM code) {
    switch (code) {
    case 0x1001: return L"IDS_YNF_ERROR_CONNECT";
    case 0x1002: return L"IDS_YNF_ERROR_RECEIVE";
    case 0x1101: return L"IDS_YNF_ERROR_CREATEMEMBUF";
    case 0x1102: return L"IDS_YNF_ERROR_CREATEFILEBUF";
    case 0x1103: return nullptr;
    case 0x1200: return L"IDS_YNF_ERROR_RESPONSE";
    case 0x1301: return L"IDS_YNF_ERROR_PARSE";
    default: return L"IDS_YNF_ERROR_YS";
    }
}

// Two codes, 0xF103 and 0xF106, share the text for a proxy that requires a login; an unlisted code
// reads as a plain connection failure.
const wchar_t* NetSocketErrorKey(WPARAM code) {
    switch (code) {
    case 0xF101: return L"IDS_YNF_ERROR_PROXY_CONNECT";
    case 0xF102: return L"IDS_YNF_ERROR_PROXY_REQUEST";
    case 0xF103: return L"IDS_YNF_ERROR_PROXY_AUTHREQUIRED";
    case 0xF104: return L"IDS_YNF_ERROR_PROXY_AUTHTYPE";
    case 0xF105: return L"IDS_YNF_ERROR_PROXY_AUTHFAIL";
    case 0xF106: return L"IDS_YNF_ERROR_PROXY_AUTHREQUIRED";
    default: return L"IDS_YNF_ERROR_CONNECT";
    }
}

// Besides the key, reports through itemText whether the text takes the stream item's title,
// numbers and viewer ahead of the code. The caller must then supply all of these arguments in that
// order.
const wchar_t* NetResponseErrorKey(WPARAM code, bool& itemText) {
    itemText = false;
    switch (code) {
    case 0x101: return L"IDS_YNF_ERROR_YS_VERSION";
    case 0x102: return L"IDS_YNF_ERROR_YS_MAXUSER";
    case 0x111:
    case 0x114: return L"IDS_YNF_ERROR_YS_LOGIN";
    case 0x112: return L"IDS_YNF_ERROR_YS_LOGIN_ID";
    case 0x113: return L"IDS_YNF_ERROR_YS_LOGIN_PASS";
    case 0x120:
    case 0x121:
    case 0x122:
    case 0x123:
    case 0x124:
    case 0x126:
    case 0x127: itemText = true; return L"IDS_YNF_ERROR_YS_MOVIE";
    case 0x125: itemText = true; return L"IDS_YNF_ERROR_YS_MOVIE_CHECKIN";
    default: return L"IDS_YNF_ERROR_YS";
    }
}

const wchar_t* ErrorMessageKey(int kind) {
    switch (kind) {
    case 1: return L"IDS_ERROR_INIT_DSHOW";
    case 0x11: return L"IDS_ERROR_OPEN_STD";
    case 0x12: return L"IDS_ERROR_OPEN_VEK";
    case 0x13: return L"IDS_OPEN_VEKTVSTREAMER";
    case 0x14: return L"IDS_CREATE_VEKTVSTREAMER";
    case 0x51: return L"IDS_RENDER_STD";
    case 0x53: return L"IDS_RENDER_STD_NOAUDIO";
    case 0x54: return L"IDS_RENDER_STD_NOVIDEO";
    case 0x55: return L"IDS_RENDER_STD_PARTIAL";
    case 0x59: return L"IDS_RENDER_ALREADYUSED";
    case 0x61: return L"IDS_RENDER_VEK";
    case 0x63: return L"IDS_RENDER_VEK_NOAUDIO";
    case 0x64: return L"IDS_RENDER_VEK_NOVIDEO";
    case 0x65: return L"IDS_RENDER_VEK_PARTIAL";
    // These cases are decimal, unlike the ones above: 161 is 0xA1. 162 is not listed and falls to
    // the general error.
    case 161:
    case 163:
    case 164:
    case 165: return L"IDS_RENDER_DMB";
    case 166: return L"IDS_RENDER_DMB_DEVICE";
    case 167: return L"IDS_RENDER_DMB_CHANNEL";
    case 168: return L"IDS_RENDER_DMB_TIMEOUT";
    default: return L"IDS_ERROR";
    }
}

// Chooses the text for a network address that could not be rendered. Key and number are returned
// as a pair, so the number shown belongs to the text. The result of the graph's source decides
// first, and the recorded server answer counts only if that result matches none of the tests.
KeyedText NetworkRenderErrorText(HRESULT sourceResult, int serverAnswer) {
    static constexpr KeyedText kUnreachable{L"IDS_RENDER_URL_FAILED", 0x71};
    // The texts the network filters give the same failures.
    static constexpr KeyedText kBrokeOff{L"IDS_YNF_ERROR_RECEIVE", 0x1002};
    static constexpr KeyedText kErrorAnswer{L"IDS_YNF_ERROR_RESPONSE", 0x1200};
    // The text of a file that nothing can play.
    static constexpr KeyedText kNotMedia{L"IDS_RENDER_STD", 0x51};
    // The graph's source read last: what it saw comes first.
    if (sourceResult == INET_E_DOWNLOAD_FAILURE) return kBrokeOff;
    // HTTP failures carry the status in the low word of the result: 0x80190194 is status 404. All
    // of them get the same text here.
    if (FAILED(sourceResult) && HRESULT_FACILITY(sourceResult) == FACILITY_HTTP) return kErrorAnswer;
    if (sourceResult == INET_E_CANNOT_CONNECT || sourceResult == INET_E_CONNECTION_TIMEOUT)
        return kUnreachable;
    switch (serverAnswer) {
    case ServerAnswer::BrokenTransfer:
        return kBrokeOff;
    case ServerAnswer::ErrorStatus:
        return kErrorAnswer;
    case ServerAnswer::Answered:
        // The server sent what was asked for, and it is no media (a page).
        return kNotMedia;
    // Neither the source nor the server told anything more exact, so the address counts as
    // unreachable.
    default:
        return kUnreachable;
    }
}

std::wstring ShortenedPath(const std::wstring& path) {
    // A longer path keeps its first and last 30 characters around three dots, so 201 characters
    // become 63.
    if (path.size() <= 200) return path;
    return path.substr(0, 30) + L"..." + path.substr(path.size() - 30);
}

} // namespace mainwnd

void CBaseWnd::ShowErrorBox(const std::wstring& text) {
    MessageDlg(m_hWnd, text, GetProductDisplayName(), 0, 0);
}

void CBaseWnd::CloseModelessErrorBox() {
    if (!m_hErrorBox) return;
    CloseModelessMessageDlg(m_hErrorBox);
    // Cleared so that a further call does nothing instead of closing a stale handle.
    m_hErrorBox = nullptr;
}

void CBaseWnd::ShowModelessErrorBox(const std::wstring& text) {
    // Only one handle is kept, so the box before has to be closed before its handle is
    // overwritten.
    CloseModelessErrorBox();
    // Closable: an error stays until the user has read it and pressed OK (or
    // the next error replaces it); a notice without a button could not be
    // dismissed at all.
    m_hErrorBox = ShowModelessMessageDlg(m_hWnd, text, GetProductDisplayName(), 0, 1);
}

void CBaseWnd::CommonStoppedWork() {
    NotifyPagesPlayState();
    UpdateTaskbarProgress();
    KillTimer(mainwnd::kTimerKeepAwake);
    KeepAwakeInhibitor().Release();
    // Only mode 2 ties staying on top to playing; in the other modes the window's place is left
    // alone.
    if (g_setting.nOnTopMode == 2) SetTopMost(false);
}

void CBaseWnd::CommonPlayingWork() {
    NotifyPagesPlayState();
    UpdateTaskbarProgress();
    // The timer's first tick comes only after 30 seconds, so its handler is run once by hand to
    // cover the time until then.
    OnTimer(mainwnd::kTimerKeepAwake);
    SetTimer(mainwnd::kTimerKeepAwake, 30000);
    if (g_setting.nOnTopMode == 2) SetTopMost(true);
}

// The second parameter is used as a percentage, and only for opening (1) and buffering (5).
// Unlisted states are ignored.
LRESULT CBaseWnd::OnPlaybackState(WPARAM wParam, LPARAM lParam) {
    using mainwnd::StringTable;
    const int percent = static_cast<int>(lParam);
    switch (static_cast<int>(wParam)) {
    case 0:
        ShowOsdMessage(0, StringTable(L"lang_FileClosed"));
        CommonStoppedWork();
        // The handle must be tested: InvalidateRect with a null window would repaint all windows
        // on the desktop.
        if (HWND video = VideoWindowHandle()) ::InvalidateRect(video, nullptr, TRUE);
        break;
    case 1:
        ShowOsdMessage(0, StringTable(L"lang_Opening"), percent);
        ShowLogoScreen(FALSE);
        break;
    case 2:
        ShowOsdMessage(0, StringTable(L"lang_Stop"));
        CommonStoppedWork();
        break;
    case 3:
        ShowOsdMessage(0, StringTable(L"lang_Pause"));
        CommonStoppedWork();
        break;
    case 4: {
        // White space at the end of the language text is cut off, and the result is shown as plain
        // text without values to fill in.
        std::wstring text = StringTable(L"lang_Playing");
        while (!text.empty() && iswspace(text.back())) text.pop_back();
        ShowOsdText(0, text);
        ShowLogoScreen(FALSE);
        CommonPlayingWork();
        break;
    }
    case 5:
        if (percent != 0) ShowOsdMessage(0, StringTable(L"lang_Buffering"), percent);
        break;
    default:
        break;
    }
    return 0;
}

LRESULT CBaseWnd::OnPlaybackEnd(WPARAM, LPARAM) {
    SendLiveStopReport();
    // The end trigger of the open request, once, with the furthest position.
    const int position = static_cast<int>(GetPositionSeconds());
    // Positions are cut to whole seconds, so an end within the first second sends nothing. The
    // furthest position wins: with 300 recorded and 120 current, the trigger carries pos=300. The
    // flag set afterwards keeps a second end notice from sending it again.
    if (m_pOpenMediaSrc && position > 0 && !m_pOpenMediaSrc->m_bEndTriggerSent) {
        m_pOpenMediaSrc->m_nMaxPosition = std::max(m_pOpenMediaSrc->m_nMaxPosition, position);
        DispatchTrigger(m_pOpenMediaSrc->m_strEndTrigger +
                            vek::text::FormatPrintf(L"&pos=%d", {m_pOpenMediaSrc->m_nMaxPosition}),
                        m_pOpenMediaSrc->m_nTriggerType);
        m_pOpenMediaSrc->m_bEndTriggerSent = 1;
    }
    // A further descriptor entry takes precedence over all that follows, including the repeat
    // range and the shutdown modes.
    if (PlayNextDescriptorEntry()) return 0;
    RefreshControlPage();
    if (CurrentGraphKind() == 2) {
        RequestCloseMedia(TRUE);
        return 0;
    }
    LONGLONG a = 0, b = 0;
    if (GetRepeatRange(a, b)) {
        // Range ends are in units of 100 nanoseconds and SeekTo takes seconds: 150000000 becomes
        // 15.0. Because this returns, a set repeat range also holds off the shutdown modes.
        SeekTo(static_cast<double>(a) / 10000000.0, 0);
        GraphPlay(true);
        return 0;
    }
    // Modes 1 and 3 act after the current media, modes 2 and 4 only once the playlist has no next
    // entry. Both actions reset the setting first, so a mode is used up by one run.
    const int mode = g_setting.nShutdownMode;
    auto shutdown = [this] {
        g_setting.nShutdownMode = 0;
        BringToForeground();
        RunShutdownCountdown();
    };
    auto quit = [this] {
        g_setting.nShutdownMode = 0;
        PostMessage(WM_CLOSE, 0, 0);
    };
    if (mode == 1) {
        shutdown();
        return 0;
    }
    if (mode == 3) {
        quit();
        return 0;
    }
    if (PlayNextPlaylistItem()) return 0;
    if (mode == 2) {
        shutdown();
    } else if (mode == 4) {
        quit();
    } else {
        // Nothing is left to play and no mode applies, so playback is stopped in the same way as
        // by the stop command.
        if (g_setting.bLogoInReady2) ShowLogoScreen(TRUE);
        OnStop();
    }
    return 0;
}

LRESULT CBaseWnd::OnPlaybackError(WPARAM wParam, LPARAM lParam) {
    // A kind without a key is passed over without a box.
    if (const wchar_t* key = mainwnd::PlaybackErrorKey(wParam))
        ShowErrorBox(vek::text::FormatPrintf(mainwnd::StringTable(key), {static_cast<unsigned>(lParam)}));
    return 0;
}

LRESULT CBaseWnd::OnIndexBuilt(WPARAM, LPARAM) {
    // The graph may be gone by the time the notice arrives. The duration is cut to whole seconds.
    if (HasGraphObject()) RefreshSeekRangeAfterIndex(static_cast<int>(GetDurationSeconds()));
    return 0;
}

LRESULT CBaseWnd::OnNetError(WPARAM wParam, LPARAM) {
    const unsigned code = static_cast<unsigned>(wParam);
    // Returns before the close request below, so this code leaves the media open.
    if (code == 0x1103) return 0;
    std::wstring text;
    // For 0x1201 the source supplies its own text, which needs a graph object; without one the
    // general text with the code is used.
    if (code == 0x1201 && HasGraphObject())
        text = GraphSourceErrorText();
    else
        text = vek::text::FormatPrintf(mainwnd::StringTable(code == 0x1201 ? L"IDS_YNF_ERROR_YS"
                                                                            : mainwnd::NetErrorKey(code)),
                                       {code});
    // An empty text shows no box for the other codes, but the media is closed in either case.
    if (!text.empty() || code == 0x1201) ShowErrorBox(text);
    RequestCloseMedia(TRUE);
    return 0;
}

LRESULT CBaseWnd::OnNetSocketError(WPARAM wParam, LPARAM) {
    const unsigned code = static_cast<unsigned>(wParam);
    ShowErrorBox(vek::text::FormatPrintf(mainwnd::StringTable(mainwnd::NetSocketErrorKey(code)), {code}));
    RequestCloseMedia(TRUE);
    return 0;
}

LRESULT CBaseWnd::OnNetResponseError(WPARAM wParam, LPARAM) {
    const unsigned code = static_cast<unsigned>(wParam);
    bool itemText = false;
    const wchar_t* key = mainwnd::NetResponseErrorKey(code, itemText);
    std::wstring text;
    if (itemText) {
        mainwnd::StreamItemInfo item;
        // The item's details are parsed from the path of the open media, so this has to come
        // before the close request. If they cannot be had, the general text with the code alone
        // stands in, as the item text would lack its values.
        if (HasGraphObject() && ParseStreamItemInfo(GraphMediaPath(), item))
            text = vek::text::FormatPrintf(mainwnd::StringTable(key),
                                           {item.title, item.n1, item.n2, item.n3, item.viewer, code});
        else
            text = vek::text::FormatPrintf(mainwnd::StringTable(L"IDS_YNF_ERROR_YS"), {code});
        MessageDlg(m_hWnd, text, GetProductDisplayName(), 0, 0);
    } else {
        ShowErrorBox(vek::text::FormatPrintf(mainwnd::StringTable(key), {code}));
    }
    RequestCloseMedia(TRUE);
    return 0;
}

LRESULT CBaseWnd::OnErrorMessage(WPARAM wParam, LPARAM lParam) {
    const int kind = static_cast<int>(wParam);
    // This notice has its own dialog, which gets the second parameter; the key table is not used
    // for it.
    if (wParam == 0x101) {
        ShowRenderErrorDialog(lParam);
        return 0;
    }
    if (kind == -1 || kind == 0) return 0;
    const std::wstring path = GetCurrentMediaPath();
    int number = kind;
    const wchar_t* key = mainwnd::ErrorMessageKey(kind);
    // Only the general render failure on a network path is explained further; other kinds keep
    // their own text there too.
    const bool network = kind == 0x51 && IsNetworkPath(path);
    if (network) {
        // Said by what the server did, not only that it could not be played.
        const COpenMediaSrc* r = m_pOpenMediaSrc;
        // Without an open request the server's answer counts as none, and the source's result
        // alone can give a more exact text.
        const mainwnd::KeyedText said = mainwnd::NetworkRenderErrorText(
            GraphSourceLoadResult(), r ? r->m_nServerAnswer.load() : ServerAnswer::None);
        key = said.key;
        number = static_cast<int>(said.number);
    }
    const std::wstring text = vek::text::FormatPrintf(mainwnd::StringTable(key), {static_cast<unsigned>(number)});
    // The network flag is needed because a server that sent no media also yields 0x51. Without it
    // an address would be looked up as a file and reported as missing.
    if (number == 0x51 && !network) {
        const bool exists = Yul::FileExistsAtPath(path);
        // A file that no source reads (no media, or a damaged container) gets
        // the message that says it may be unsupported or damaged: the codec
        // dialog would send the user looking for a codec that does not exist.
        if (exists && !GraphFoundNoMedia()) {
            ShowMediaFileError(path, text);
        } else if (exists || path.rfind(L"vek", 0) == 0) {
            // Also taken for a path that begins with "vek" and does not exist as a file: it gets
            // the render text, not the one for a missing file.
            ShowModelessErrorBox(text);
        } else {
            ShowModelessErrorBox(mainwnd::StringTable(L"Lang_File_Nonexistence") + mainwnd::ShortenedPath(path));
        }
        return 0;
    }
    ShowModelessErrorBox(text);
    return 0;
}
