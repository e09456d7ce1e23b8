// The main window's side of the subtitle database and the live-command
// server: the database's query and board pages and the preference shortcuts,
// the notice page's notifications, and the live commands that the socket
// queues and the main timer carries out one per tick.

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"
#include "app/MediaFiles.h"
#include "app/RegisteredMessages.h"
#include "app/UsageReport.h"
#include "common/PathFunctions.h"
#include "common/PercentEncoding.h"
#include "common/ShellHelpers.h"
#include "common/DebugTrace.h"
#include "lang/ResourceIds.h"
#include "mainwnd/CommandTable.h"
#include "mainwnd/OsdTexts.h"
#include "online/LiveKezClient.h"
#include "online/LumoClient.h"
#include "online/TrayMessageWnd.h"
#include "platform/text/TextConv.h"

namespace subtitle_db {

// The live-command step's calls, into the window.
class LiveHost : public ILiveCommandHost {
public:
    // Borrows the window and must not outlive it; StepLiveCommand makes one on the stack for each
    // step.
    explicit LiveHost(CBaseWnd& wnd) : wnd_(wnd) {}
    void NavigateMiniWeb(const std::wstring& url) override { wnd_.NavigateMiniWeb(url); }
    void OnStop() override { wnd_.OnStop(); }
    void OpenUrlInBrowser(const std::wstring& url) override { Yul::OpenUrlInBrowser(url); }
    void ShowShutdownMessage(const std::wstring& text) override { wnd_.ShowLiveShutdownMessage(text); }

private:
    CBaseWnd& wnd_;
};

// The search goes on behind the inserted text, so a replacement that contains the searched text
// cannot loop forever. An empty search text would match at every position and is turned away
// first.
void ReplaceAll(std::wstring& text, const std::wstring& what, const std::wstring& with) {
    if (what.empty()) return;
    for (size_t at = text.find(what); at != std::wstring::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

// Compares from the start of the ending, character by character in lower case, so "A.SMI" ends
// with ".smi". The length check must come first, because the unsigned subtraction below would wrap
// for a shorter text.
bool EndsWithNoCase(const std::wstring& text, const std::wstring& end) {
    if (text.size() < end.size()) return false;
    for (size_t i = 0; i < end.size(); ++i)
        if (towlower(text[text.size() - end.size() + i]) != towlower(end[i])) return false;
    return true;
}

} // namespace subtitle_db

// ---- live commands ----

LRESULT CBaseWnd::OnLiveSocket(WPARAM wParam, LPARAM lParam) {
    if (m_liveKezClient) HandleLiveSocketMessage(*m_liveKezClient, m_liveCommands, wParam, lParam);
    return 0;
}

// Carries out at most one step per call. The answer is 0 only when the client is in its
// unavailable state; having no client counts as 1, with nothing done.
int CBaseWnd::StepLiveCommand() {
    if (!m_liveKezClient) return 1;
    // The stop report carries the play time of the last tick.
    const double position = HasGraphObject() ? GetPositionSeconds() : 0.0;
    // The play time is handed over before the state check and the step, so a command handled in
    // this tick already sees it. Fractions are dropped and negative positions become 0.
    m_liveKezClient->SetPlayTime(position > 0 ? static_cast<int>(position) : 0);
    if (m_liveKezClient->m_nState == LiveKezUnavailable) return 0;
    subtitle_db::LiveHost host(*this);
    // Without a graph the playback state is passed as 0.
    RunLiveCommandStep(*m_liveKezClient, m_liveCommands, HasGraphObject() ? GraphPlaybackState() : 0, host);
    return 1;
}

void CBaseWnd::NavigateMiniWeb(const std::wstring& url) {
    NavigateMiniWebFromLine(url);
}

void CBaseWnd::ShowLiveShutdownMessage(const std::wstring& text) {
    // The server's text is shown as it is, never as a format.
    ShowErrorBox(text);
}

// ---- database pages and shortcuts ----

void CBaseWnd::OnFindSubtitle() {
    // Fills the query page's placeholders from the current file and opens the result in the
    // browser. It gives up without a message when the file cannot be hashed or no page is
    // configured; only a missing file is reported.
    const std::wstring media = GetCurrentMediaPath();
    if (media.empty()) {
        ShowErrorBox(mainwnd::StringTable(L"IDS_CANTFIND_SUBFILE_WHEN_NOFILEOPEN"));
        return;
    }
    std::wstring key;
    if (!HashFileHead(media, key)) return;
    std::wstring page = LumoServiceUrl(L"SUBTITLEQUERY_PAGE");
    // Only the hosts that setting.ini names are told about the user's files.
    if (page.empty()) return;
    // The name is turned into UTF-8 and percent-encoded before it enters the address, because
    // spaces, "&" or non-ASCII letters would break the query. The result is plain ASCII, so
    // widening it again loses nothing.
    const std::string name = Yul::PercentEncodeAscii(vek::text::WideToUtf8(Yul::GetFileNameFromPath(media)));
    subtitle_db::ReplaceAll(page, L"$KEY$", key);
    subtitle_db::ReplaceAll(page, L"$FILENAME$", vek::text::Utf8ToWide(name));
    subtitle_db::ReplaceAll(page, L"$HID$", GetDeviceId());
    const std::wstring subtitle = GetRequestSubtitlePath();
    std::wstring subtitleKey;
    if (!subtitle.empty() && Yul::FileExistsAtPath(subtitle) && subtitle_db::EndsWithNoCase(subtitle, L".smi") &&
        HashFileHead(subtitle, subtitleKey))
        subtitle_db::ReplaceAll(page, L"$SKEY$", subtitleKey);
    // Removes the placeholder when no subtitle key was filled in, so it never reaches the server
    // as literal text. After a successful replacement there is nothing left to find.
    subtitle_db::ReplaceAll(page, L"$SKEY$", L"");
    Pause();
    Yul::OpenUrlInBrowser(page);
}

void CBaseWnd::OnLumoBoard() {
    const std::wstring page = LumoServiceUrl(L"SUBTITLE_PAGE");
    if (!page.empty()) Yul::OpenUrlInBrowser(page);
}

void CBaseWnd::OnRegistLumo() {
    ShowPreferences(2, 3);
}

void CBaseWnd::OnSandollFont() {
    ShowPreferences(2, 0);
}

void CBaseWnd::OnLumoHelp() {
    const std::wstring page = MakerPageAddress(L"/rd?link_id=4");
    if (!page.empty()) Yul::OpenUrlInBrowser(page);
}

// ---- the notice pages' notifications ----

void CBaseWnd::CloseNoticeWindow(HWND& window) {
    // The tray notice is closed through its own module, which then forgets it too.
    if (window && window == vek::online::CurrentTrayMessageWindow())
        CloseTrayMessageWindow();
    else if (window)
        ::PostMessageW(window, WM_CLOSE, 0, 0);
    // The handle is a reference to the caller's member, so clearing it makes a second close
    // request do nothing. WM_CLOSE is only posted, so the window itself may live a little longer.
    window = nullptr;
}

// Turns a page's text into an action. Plain notifications must match exactly, while the link forms
// are prefixes with the address behind them. A text that fits none of them is ignored.
void CBaseWnd::OnTrayPageNotify(const std::wstring& text) {
    auto startsWith = [&](const wchar_t* prefix) { return text.rfind(prefix, 0) == 0; };
    if (text == L"HTML_NOTIFY_REGIST") {
        PostMessage(WM_COMMAND, ID_REGIST_SUBTITLE, 0);
        CloseNoticeWindow(m_hTrayMessageWnd);
    } else if (text == L"HTML_NOTIFY_SEARCHJAMAKPAGE") {
        // Sent, so the subtitle search has finished before the notice closes; the posted requests
        // in the neighbouring branches run later from the queue.
        SendMessage(WM_COMMAND, ID_FIND_SUBTITLE, 0);
        CloseNoticeWindow(m_hTrayMessageWnd);
    } else if (text == L"HTML_NOTIFY_LUMO_SETTING") {
        // OnPostDoSetting splits this value into high word 2 and low word 3, the same page that
        // OnRegistLumo opens.
        PostMessage(WM_POST_DOSETTING, 0x20003, 0);
        CloseNoticeWindow(m_hTrayMessageWnd);
    } else if (text == L"HTML_NOTIFY_LUMO_CLOSE") {
        CloseNoticeWindow(m_hTrayMessageWnd);
    } else if (text == L"HTML_NOTIFY_LUMO_NO_SEARCH") {
        g_setting.bNotifyWhenJamakExist2 = 0;
        CloseNoticeWindow(m_hTrayMessageWnd);
    } else if (text == L"HTML_NOTIFY_LUMO_NO_REGIST") {
        g_setting.bNotifyWhenNewJamak2 = 0;
        CloseNoticeWindow(m_hTrayMessageWnd);
    } else if (startsWith(L"LINK_MINIWEB_")) {
        // 13 is the length of "LINK_MINIWEB_" and also of "LINK_BROWSER_" below; "POPUP_BROWSER_"
        // has 14. A changed prefix needs its number changed too.
        const std::wstring url = text.substr(13);
        Yul::TraceToReceiver(L"LINK_MINIWEB_ URL : %s", url);
        // The link is followed only when the skin has this control; otherwise it is just traced.
        // The channel window is shown before the page is loaded into it.
        if (SkinControl(32978)) {
            RequestOfflineRefresh();
            ShowChannelWindow(1);
            NavigateMiniWeb(url);
        }
    } else if (startsWith(L"LINK_BROWSER_")) {
        const std::wstring url = text.substr(13);
        Yul::TraceToReceiver(L"LINK_BROWSER_ URL : %s", url);
        // The address check runs first, so a text that is not a web address never reaches the
        // browser. Both kinds of failure leave the same trace, and the notice stays open, whereas
        // the popup branch closes its window either way.
        if (!Yul::IsWebUrl(url) || !Yul::OpenUrlInBrowser(url)) Yul::TraceToReceiver(L"Zove Web ID ERR");
    } else if (text == L"HTML_NOTIFY_POPUP_CLOSE") {
        CloseNoticeWindow(m_hPopupPageWnd);
    } else if (startsWith(L"POPUP_BROWSER_")) {
        const std::wstring url = text.substr(14);
        Yul::TraceToReceiver(L"POPUP_BROWSER_ URL : %s", url);
        if (!Yul::IsWebUrl(url) || !Yul::OpenUrlInBrowser(url)) Yul::TraceToReceiver(L"Popup ERR");
        CloseNoticeWindow(m_hPopupPageWnd);
    }
}

namespace mainwnd {

// The rows are static because the returned span only points at them. Each row gives a first and a
// last command id, which are equal here as every handler serves a single command.
std::span<const CommandRow> SubtitleDbCommandRows() {
    using Self = CBaseWnd;
    static const CommandRow rows[] = {
        {ID_FIND_SUBTITLE, ID_FIND_SUBTITLE, &Self::OnFindSubtitle, nullptr},
        {ID_LUMO_BBS, ID_LUMO_BBS, &Self::OnLumoBoard, nullptr},
        {ID_REGIST_LUMO, ID_REGIST_LUMO, &Self::OnRegistLumo, nullptr},
        {ID_LUMO_HELP, ID_LUMO_HELP, &Self::OnLumoHelp, nullptr},
        {ID_SANDOLL_FONT, ID_SANDOLL_FONT, &Self::OnSandollFont, nullptr},
    };
    return rows;
}

} // namespace mainwnd
