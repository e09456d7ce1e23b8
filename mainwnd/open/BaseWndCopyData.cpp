// Remote control by copied data. Other processes (a second instance handing
// over its command line, programs that drive the player) send WM_COPYDATA to
// the main window: a command line as UTF-16 (9999) or in code page 949 (9998),
// or an XML command document (8000 with the encoding in the top nibble) that
// is answered with an XML document sent back by WM_COPYDATA.
//
// The payload is outside input: only cbData bytes are read (no terminator is
// assumed, an odd UTF-16 byte count loses its last byte), a document larger
// than the 1,040 bytes the protocol allows is refused, and the answer goes only
// to a window of the process that really sent the request (wParam is merely
// its claim).

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"
#include "app/RegisteredMessages.h"
#include "common/DebugTrace.h"
#include "common/PathFunctions.h"
#include "common/YXmp.h"
#include "mainwnd/RemoteControl.h"
#include "online/LumoClient.h"
#include "platform/core/Cancel.h"
#include "platform/core/Files.h"
#include "platform/core/TraceMarks.h"
#include "platform/text/TextConv.h"
#include "platform/ui/UiLayer.h"
#include "platform/user/UserLayer.h"

#include <tinyxml.h>
#include <chrono>
#include <deque>
#include <mutex>
#include <utility>
#include <unistd.h>

namespace mainwnd {

std::wstring CopiedUtf16Text(const void* data, size_t bytes) {
    if (!data) return {};
    std::wstring text = vek::text::Utf16LeToWide(data, bytes & ~size_t(1));
    const size_t nul = text.find(L'\0');
    if (nul != std::wstring::npos) text.resize(nul);
    return text;
}

std::string CopiedBytes(const void* data, size_t bytes) {
    if (!data) return {};
    std::string text(static_cast<const char*>(data), bytes);
    const size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    return text;
}

bool CopiedXmlDocument(ULONG_PTR dwData, const void* data, size_t bytes, std::string& document) {
    document.clear();
    if ((dwData & 0x0FFFFFFF) != kCopyDataXml) return false;
    const unsigned nibble = static_cast<unsigned>((dwData >> 28) & 0xF);
    if (nibble == 5) {
        // Into the protocol's buffer, or nothing when it would not fit.
        char buffer[kLumoCookieBufferSize];
        if (ToUtf8Buffer(CopiedUtf16Text(data, bytes), buffer) == 0) return false;
        document = buffer;
    } else if (nibble == 7)
        document = CopiedBytes(data, bytes);
    else
        return false;
    // The document and its terminator must fit the protocol's buffer.
    if (document.size() + 1 > kXmlDocumentLimit) {
        document.clear();
        return false;
    }
    return !document.empty();
}

std::wstring PlaybackStateLine(int state) {
    switch (state) {
    case 0: return L"<state>close</state>\n";
    case 1: return L"<state>open</state>\n";
    case 2: return L"<state>stop</state>\n";
    case 3: return L"<state>pause</state>\n";
    case 4: return L"<state>play</state>\n";
    case 5: return L"<state>buffering</state>\n";
    default: return L"<state>error</state>\n";
    }
}

std::wstring WindowPosBlock(int fullscreen, const RECT& r) {
    return vek::text::FormatPrintf(
        L"<fullscreen>%d</fullscreen>\n<x>%d</x>\n<y>%d</y>\n<width>%d</width>\n<height>%d</height>\n",
        {fullscreen, int(r.left), int(r.top), int(r.right - r.left), int(r.bottom - r.top)});
}

std::wstring XmlText(const std::wstring& text) {
    return Yul::XmlEscape(text, 1);
}

namespace {

// An integer attribute read as decimal (atoi-like: leading sign and digits;
// anything else reads as 0), the default when the attribute is missing.
int IntAttribute(const TiXmlElement* element, const char* name, int defaultValue) {
    const char* text = element->Attribute(name);
    if (!text) return defaultValue;
    long long value = 0;
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + (*p++ - '0');
        if (value > 0x7FFFFFFFLL) {
            value = 0x7FFFFFFFLL + (negative ? 1 : 0);
            break;
        }
    }
    return static_cast<int>(negative ? -value : value);
}

std::wstring TextAttribute(const TiXmlElement* element, const char* name) {
    const char* text = element->Attribute(name);
    return text ? vek::text::Utf8ToWide(text) : std::wstring();
}

// The copied-data trace line as the remote viewer shows it.
void TraceDocument(const std::string& document) {
    Yul::TraceToReceiverA("%s", document.c_str());
}

} // namespace
} // namespace mainwnd

BOOL CBaseWnd::OnCopyData(CWnd* senderWnd, COPYDATASTRUCT* data) {
    if (m_bExiting || !data) return FALSE;
    Yul::TraceToReceiver(L"WM_COPYDATA GET %X", static_cast<unsigned>(data->dwData));
    const DWORD senderPid = vek::user::GetCopyDataSenderProcessId();
    const bool fromOtherProcess = senderPid != 0 && senderPid != static_cast<DWORD>(::getpid());

    // A command line is taken even while the window is still being made (the
    // first open's box is up) or a modal loop runs: it is run afterwards.
    const bool commandLine = data->dwData == mainwnd::kCopyDataCommandLine;
    const bool commandLine949 = data->dwData == mainwnd::kCopyDataCommandLine949;
    if (commandLine || commandLine949) {
        const std::wstring text =
            commandLine ? mainwnd::CopiedUtf16Text(data->lpData, data->cbData)
                        : vek::text::CodePageToWide(949, mainwnd::CopiedBytes(data->lpData, data->cbData));
        if (commandLine949 && text.empty()) return TRUE;
        vek::core::TraceMark("command_line_received");
        m_pendingHandOffs.push_back({text, fromOtherProcess});
        // The player's own sends run at once when nothing else waits.
        if (!fromOtherProcess && m_pendingHandOffs.size() == 1) {
            RunPendingHandOffs();
            if (m_pendingHandOffs.empty()) return TRUE;
        }
        PostMessage(WM_VEK_RUN_HANDOFFS, 0, 0);
        return TRUE;
    }
    if (!m_bCreated) return FALSE;
    if ((data->dwData & 0x0FFFFFFF) == mainwnd::kCopyDataXml) {
        std::string document;
        if (!mainwnd::CopiedXmlDocument(data->dwData, data->lpData, data->cbData, document)) return FALSE;
        mainwnd::TraceDocument(document);
        TiXmlDocument xml;
        xml.Parse(document.c_str(), nullptr, TIXML_ENCODING_UTF8);
        if (xml.Error()) return FALSE;
        TiXmlElement* root = nullptr;
        for (TiXmlNode* node = xml.FirstChild(); node; node = node->NextSibling()) {
            TiXmlElement* element = node->ToElement();
            if (element && element->ValueStr() == "vekplayer") {
                root = element;
                break;
            }
        }
        if (!root) return FALSE;
        // The answer goes to the claimed window only when it belongs to the
        // process that sent the request.
        HWND claimed = senderWnd ? senderWnd->m_hWnd : nullptr;
        const bool replyAllowed = claimed && senderPid != 0 && vek::user::GetWindowProcessId(claimed) == senderPid;
        return HandleXmlCommands(claimed, root, replyAllowed);
    }
    return FALSE;
}

LRESULT CBaseWnd::OnRunHandOffs(WPARAM, LPARAM) {
    RunPendingHandOffs();
    return 0;
}

void CBaseWnd::RunPendingHandOffs() {
    if (m_bRunningHandOffs || m_bExiting || !m_hWnd) return;
    if (m_pendingHandOffs.empty()) {
        KillTimer(mainwnd::kTimerHandOffs);
        return;
    }
    // Tried again shortly while the window is being made or a modal loop runs.
    if (!m_bCreated || vek::ui::InModalLoop()) {
        SetTimer(mainwnd::kTimerHandOffs, 100);
        return;
    }
    KillTimer(mainwnd::kTimerHandOffs);
    const HWND self = m_hWnd;
    // One command line at a time: what its open posted to the window (the
    // close that follows a refused file's box) is handled before the next
    // one opens, not after it, where it would close the next file.
    m_bRunningHandOffs = true;
    const PendingHandOff next = std::move(m_pendingHandOffs.front());
    m_pendingHandOffs.pop_front();
    OpenCmdLine(next.commandLine);
    if (next.fromOtherProcess && !m_bExiting && m_hWnd == self) BringToForeground();
    m_bRunningHandOffs = false;
    if (!m_pendingHandOffs.empty() && !m_bExiting && m_hWnd == self) PostMessage(WM_VEK_RUN_HANDOFFS, 0, 0);
}

BOOL CBaseWnd::HandleXmlCommands(HWND sender, TiXmlElement* root, bool replyAllowed) {
    std::wstring reply = L"<?xml version=\"1.0\" encoding=\"UNICODE\"?>\n";
    reply += L"<vekplayer id=\"" + mainwnd::XmlText(mainwnd::TextAttribute(root, "id")) + L"\">\n";
    for (TiXmlElement* action = root->FirstChildElement("action"); action;
         action = action->NextSiblingElement("action")) {
        const char* commandText = action->Attribute("command");
        if (!commandText) continue;
        const std::string command = commandText;
        std::wstring block;
        if (command == "play") {
            const int index = mainwnd::IntAttribute(action, "index", -1);
            if (index > 0 && index < GetPlaylistCount()) SelectPlaylistEntry(index);
            block = StartPlayback() ? L"ok\n" : L"false\n";
        } else if (command == "stop") {
            block = StopPlayback() ? L"ok\n" : L"false\n";
        } else if (command == "pause") {
            block = PauseGraph() ? L"ok\n" : L"false\n";
        } else if (command == "setpos") {
            block = SeekWithOsd(mainwnd::IntAttribute(action, "pos", 0)) ? L"ok\n" : L"false\n";
        } else if (command == "capture") {
            std::wstring path = MakeCaptureFileForRemote();
            if (!path.empty() && CaptureFrameToPath(path))
                block = mainwnd::XmlText(path) + L"\n";
            else if (!path.empty())
                DeleteFileW(path.c_str());
        } else if (command == "getstate") {
            block = RemoteStateBlock();
        } else if (command == "getlist") {
            const int count = GetPlaylistCount();
            for (int i = 0; i < count; ++i)
                block += vek::text::FormatPrintf(L"<entry><index>%d</index><title>%s</title></entry>\n",
                                                 {i, mainwnd::XmlText(PlaylistPathAt(i))});
        } else if (command == "getvolume") {
            block = vek::text::FormatPrintf(L"<volume>%d</volume>\n<mute>%s</mute>\n",
                                            {g_setting.nVolume, g_setting.bMute ? L"on" : L"off"});
        } else if (command == "getwindowpos") {
            block = RemoteWindowPosBlock();
        } else if (command == "setwindowpos") {
            RemoteSetWindowPos(mainwnd::IntAttribute(action, "x", 0), mainwnd::IntAttribute(action, "y", 0),
                               mainwnd::IntAttribute(action, "width", 0), mainwnd::IntAttribute(action, "height", 0),
                               mainwnd::IntAttribute(action, "fullscreen", 0));
            block = RemoteWindowPosBlock();
        } else if (command == "widi") {
            if (m_pWiDiDlg) {
                OnWiDiClose(0, 0);
                block = L"off\n";
            } else {
                SendMessage(WM_COMMAND, mainwnd::kCommandWiDi, 0);
                block = L"on\n";
            }
        } else {
            continue; // unknown: no result block
        }
        const std::wstring word = vek::text::Utf8ToWide(command);
        if (command == "getwindowpos")
            reply += L"<result command='" + word + L"' related='" +
                     mainwnd::XmlText(mainwnd::TextAttribute(action, "related")) + L"'>\n";
        else
            reply += L"<result command='" + word + L"'>\n";
        reply += block;
        reply += L"</result>\n";
    }
    reply += L"</vekplayer>";
    if (replyAllowed) SendRemoteReply(sender, reply);
    return TRUE;
}

// Replies not yet sent, in order; `sending` while a sender thread drains
// them; `sent` counts the replies handed over so far.
struct CBaseWnd::RemoteReplies {
    std::mutex lock;
    std::deque<std::pair<HWND, std::vector<uint8_t>>> waiting;
    bool sending = false;
    uint64_t queued = 0, sent = 0;
};

namespace {

// How long the window waits for its reply to be handed over: a requester
// takes it while its own request is still being answered (inside its send),
// which the window ends by returning. One that does not take it in this time
// gets it later, from the sender thread, or not at all.
constexpr auto kReplyHandOverWait = std::chrono::milliseconds(500);

} // namespace

void CBaseWnd::SendRemoteReply(HWND target, const std::wstring& reply) {
    std::vector<uint8_t> bytes = vek::text::WideToUtf16Le(reply);
    bytes.push_back(0);
    bytes.push_back(0);
    if (!m_remoteReplies) m_remoteReplies = std::make_shared<RemoteReplies>();
    std::shared_ptr<RemoteReplies> replies = m_remoteReplies;
    uint64_t mine = 0;
    bool start = false;
    {
        std::lock_guard guard(replies->lock);
        replies->waiting.emplace_back(target, std::move(bytes));
        mine = ++replies->queued;
        start = !replies->sending;
        replies->sending = true;
    }
    // Waits (a bounded time) until this reply has been handed over, serving
    // what is sent to this thread meanwhile (a requester of this process).
    auto waitForHandOver = [&] {
        const auto until = std::chrono::steady_clock::now() + kReplyHandOverWait;
        for (;;) {
            {
                std::lock_guard guard(replies->lock);
                if (replies->sent >= mine || !replies->sending) return;
            }
            if (std::chrono::steady_clock::now() >= until) return;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, 0);
        }
    };
    if (!start) {
        waitForHandOver();
        return;
    }
    // The sender takes each reply in turn, waiting up to the time-out for its
    // requester; the window's end cancels what is left.
    m_remoteReplySender = Yul::BackgroundWork::Start(
        [replies] {
            for (;;) {
                std::pair<HWND, std::vector<uint8_t>> next;
                {
                    std::lock_guard guard(replies->lock);
                    if (replies->waiting.empty() || vek::core::CurrentThreadCancelled()) {
                        replies->waiting.clear();
                        replies->sending = false;
                        return;
                    }
                    next = std::move(replies->waiting.front());
                    replies->waiting.pop_front();
                }
                COPYDATASTRUCT cds{};
                cds.dwData = mainwnd::kCopyDataReply;
                cds.cbData = static_cast<DWORD>(next.second.size());
                cds.lpData = next.second.data();
                DWORD_PTR result = 0;
                SendMessageTimeoutW(next.first, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), SMTO_NORMAL,
                                    mainwnd::kReplyTimeoutMs, &result);
                std::lock_guard guard(replies->lock);
                ++replies->sent;
            }
        },
        [] {});
    if (!m_remoteReplySender) {
        std::lock_guard guard(replies->lock);
        replies->waiting.clear();
        replies->sending = false;
        return;
    }
    waitForHandOver();
}

std::wstring CBaseWnd::MakeCaptureFileForRemote() {
    // The capture lands in the process's private temporary folder under a name
    // that nobody else can have taken: the ".jpg" file is created exclusively.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::wstring temp = Yul::MakeTempFileName(Yul::GetTempFolder().c_str());
        if (temp.empty()) return {};
        std::wstring jpg = temp;
        const size_t dot = jpg.rfind(L".tmp");
        if (dot != std::wstring::npos) jpg.replace(dot, 4, L".jpg");
        HANDLE file = CreateFileW(jpg.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        DeleteFileW(temp.c_str());
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            return jpg;
        }
    }
    return {};
}

std::wstring CBaseWnd::RemoteStateBlock() {
    const bool graph = HasGraphObject();
    std::wstring block = mainwnd::PlaybackStateLine(GraphPlaybackState());
    if (!GetMediaTitle().empty() && m_pOpenMediaSrc) {
        const std::wstring& title =
            m_pOpenMediaSrc->m_strPlainTitle.empty() ? m_pOpenMediaSrc->m_strTitle : m_pOpenMediaSrc->m_strPlainTitle;
        block += L"<title>" + mainwnd::XmlText(title) + L"</title>\n";
    }
    const int t = static_cast<int>(GetPositionSeconds());
    const int d = static_cast<int>(GetDurationSeconds());
    if (d == 0 && graph && CurrentGraphKind() == 8) return block;
    block += vek::text::FormatPrintf(L"<time>%d</time>\n", {t});
    if (d >= 1 && d <= 431999) block += vek::text::FormatPrintf(L"<duration>%d</duration>\n", {d});
    return block;
}

std::wstring CBaseWnd::RemoteWindowPosBlock() {
    if (g_setting.nScreenMode >= 1 && g_setting.nScreenMode <= 3)
        return mainwnd::WindowPosBlock(1, g_setting.rcWindowMode);
    CRect r;
    GetWindowRect(&r);
    return mainwnd::WindowPosBlock(0, r);
}

void CBaseWnd::RemoteSetWindowPos(int x, int y, int width, int height, int fullscreen) {
    if (fullscreen) {
        EnterFullScreen();
        return;
    }
    if (g_setting.nScreenMode >= 1 && g_setting.nScreenMode <= 3) LeaveFullScreen();
    // The size stays within what the window may take.
    width = std::max(width, m_nMinTrackWidth);
    height = std::max(height, m_nMinTrackHeight);
    if (m_nMaxTrackWidth > 0) width = std::min(width, std::max(m_nMaxTrackWidth, m_nMinTrackWidth));
    if (m_nMaxTrackHeight > 0) height = std::min(height, std::max(m_nMaxTrackHeight, m_nMinTrackHeight));
    MoveWindow(x, y, width, height, TRUE);
}
