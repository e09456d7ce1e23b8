/*
 * Carries one report cycle at a time over a non-blocking socket. Connect stores the video info and
 * starts the connection; FD_CONNECT then sends the play report, FD_READ collects message bytes and
 * FD_CLOSE leaves a mark for ReconnectIfPlaying. m_nState follows the connection and
 * m_nReportState the cycle, and they are separate so that a cycle outlives a lost connection.
 * SetWindow must come before Connect, which does nothing without a window to notify.
 */
#include "online/LiveKezClient.h"

#include "app/GlobalSetting.h"
#include "app/ProgramIdentity.h"
#include "common/IniFunctions.h"
#include "common/YXmp.h"
#include "platform/text/TextConv.h"

#include <cstdio>
#include <mutex>

namespace {

namespace livekez {

std::mutex g_portLock;
std::string g_port = "80";

// Returns a copy made under the lock, so a port change affects later connections and not one being
// opened.
std::string Port() {
    std::lock_guard<std::mutex> lock(g_portLock);
    return g_port;
}

// The cut is made on the raw text, before a report escapes it, so it cannot split an XML entity.
std::wstring CutVideoInfo(const std::wstring& text) {
    return text.size() > LiveKezClient::kMaxVideoInfo ? text.substr(0, LiveKezClient::kMaxVideoInfo) : text;
}

// The report texts: the video info is the descriptor's text and may hold
// anything, so it enters the document escaped.
std::wstring PlayReport(const std::wstring& videoInfo) {
    return L"<livekez><command><name>vektvplay</name><clientinfo>vekplayer</clientinfo><videoinfo>" +
           Yul::XmlEscape(videoInfo, 1) + L"</videoinfo></command></livekez>";
}

std::wstring StopReport(const std::wstring& videoInfo, int playTime) {
    return L"<livekez><command><name>vektvstop</name><clientinfo>vekplayer</clientinfo><videoinfo>" +
           Yul::XmlEscape(videoInfo, 1) + L"</videoinfo><playtime>" + std::to_wstring(playTime) +
           L"</playtime></command></livekez>";
}

} // namespace livekez

} // namespace

std::wstring GetDefaultLiveKezHost() {
    const std::wstring section = std::wstring(L"URL") + LanguageCodeOf(g_setting.nSettingLanguage);
    return Yul::AppIniReadString(section, L"LIVEKEZ_HOST", L"setting.ini");
}

namespace vek::online::testing {
void SetLiveKezPort(const std::string& port) {
    std::lock_guard<std::mutex> lock(livekez::g_portLock);
    livekez::g_port = port.empty() ? "80" : port;
}
} // namespace vek::online::testing

LiveKezClient::LiveKezClient() {
    Initialize();
}

LiveKezClient::~LiveKezClient() {
    if (m_socket != INVALID_SOCKET) closesocket(m_socket);
    m_socket = INVALID_SOCKET;
    StopWinSock();
}

// Each successful WSAStartup needs one WSACleanup. The flag keeps them paired, however often
// Initialize runs.
bool LiveKezClient::StartWinSock() {
    if (m_winSockStarted) return true;
    WSADATA data{};
    m_winSockStarted = WSAStartup(MAKEWORD(2, 0), &data) == 0;
    return m_winSockStarted;
}

void LiveKezClient::StopWinSock() {
    if (m_winSockStarted) WSACleanup();
    m_winSockStarted = false;
}

// Also serves as a restart: an open socket is closed and a cycle in progress forgotten, while the
// window handle is kept.
void LiveKezClient::Initialize() {
    if (m_socket != INVALID_SOCKET) closesocket(m_socket);
    m_socket = INVALID_SOCKET;
    m_receiveBuffer.clear();
    m_nMessageSize = 0;
    m_incoming.clear();
    m_nReportState = LiveKezReportNone;
    m_nPlayTime = 0;
    m_bPending = 0;
    m_pendingVideoInfo.clear();
    m_bClosed = 0;
    m_videoInfo.clear();
    SetHost(std::wstring());
    m_nState = StartWinSock() ? LiveKezIdle : LiveKezUnavailable;
}

void LiveKezClient::SetHost(const std::wstring& host) {
    // Cleared first, so a name that is too long leaves no host instead of the previous one, and
    // OpenConnection then fails.
    m_host.clear();
    std::string bytes = vek::text::WideToCodePage(CP_ACP, host.empty() ? GetDefaultLiveKezHost() : host);
    if (bytes.size() <= kMaxHostBytes) m_host = std::move(bytes);
}

const char* LiveKezClient::GetBody() const {
    // A stored message without a body has 13 bytes, the header and the added zero, so the pointer
    // below is still valid and gives an empty text. It holds until the next whole message is
    // stored.
    if (m_receiveBuffer.size() <= static_cast<size_t>(kHeaderSize)) return "";
    return reinterpret_cast<const char*>(m_receiveBuffer.data()) + kHeaderSize;
}

// Returns 1 once a connection attempt is under way, not when it stands. The name lookup is
// synchronous and may hold up the calling thread; the first address found, IPv4 or IPv6, is the
// one tried.
int LiveKezClient::OpenConnection() {
    if (m_socket != INVALID_SOCKET) closesocket(m_socket);
    m_socket = INVALID_SOCKET;
    m_incoming.clear();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    const std::string port = livekez::Port();
    if (!m_host.empty() && vek::net::getaddrinfo(m_host.c_str(), port.c_str(), &hints, &found) == 0 && found) {
        const SOCKET s = vek::net::socket(found->ai_family, found->ai_socktype, found->ai_protocol);
        if (s != INVALID_SOCKET) {
            // Must precede connect: it makes the socket non-blocking, so connect returns at once
            // instead of stalling the window's thread.
            WSAAsyncSelect(s, m_hWnd, kSocketMessage, FD_READ | FD_CONNECT | FD_CLOSE);
            // The outcome arrives as FD_CONNECT, also when it is known at once.
            vek::net::connect(s, found->ai_addr, static_cast<int>(found->ai_addrlen));
            m_socket = s;
        }
        vek::net::freeaddrinfo(found);
        if (m_socket != INVALID_SOCKET) return 1;
    } else if (found) {
        vek::net::freeaddrinfo(found);
    }
    StopWinSock();
    m_nState = LiveKezUnavailable;
    return 0;
}

int LiveKezClient::Connect(const std::wstring& videoInfo) {
    if (m_nState == LiveKezUnavailable || !m_hWnd) return 0;
    // One request can wait. If "B" and then "C" arrive while "A" is being reported, "C" replaces
    // "B" and is the one replayed.
    if (m_nState == LiveKezConnected && m_nReportState == LiveKezReportStarted) {
        m_pendingVideoInfo = livekez::CutVideoInfo(videoInfo);
        m_bPending = 1;
        return 1;
    }
    m_videoInfo = livekez::CutVideoInfo(videoInfo);
    m_nPlayTime = 0;
    const int opened = OpenConnection();
    m_nState = LiveKezConnected;
    m_nReportState = LiveKezReportStarted;
    return opened;
}

int LiveKezClient::ReplayPendingConnect() {
    if (m_nState == LiveKezUnavailable || !m_hWnd || !m_bPending) return 0;
    m_bPending = 0;
    m_videoInfo = m_pendingVideoInfo;
    m_nPlayTime = 0;
    const int opened = OpenConnection();
    m_nState = LiveKezConnected;
    m_nReportState = LiveKezReportStarted;
    return opened;
}

// m_bClosed is set by OnServerClosed and not by Close, so a connection the client ended itself
// stays closed. The video info and play time are kept, and FD_CONNECT sends the play report again.
// A result of 1 means an attempt was made, not that it succeeded.
int LiveKezClient::ReconnectIfPlaying() {
    if (!m_bClosed || m_socket != INVALID_SOCKET || m_nState != LiveKezIdle ||
        m_nReportState != LiveKezReportStarted)
        return 0;
    if (OpenConnection()) {
        m_bClosed = 0;
        m_nState = LiveKezConnected;
    }
    return 1;
}

int LiveKezClient::Close() {
    if (m_nState == LiveKezUnavailable) return 0;
    m_nState = LiveKezIdle;
    m_incoming.clear();
    if (m_socket == INVALID_SOCKET) return 0;
    closesocket(m_socket);
    m_socket = INVALID_SOCKET;
    return 1;
}

// Used for FD_CLOSE and for a bad header alike. m_nReportState is left alone, because
// ReconnectIfPlaying needs it to recognise a cycle still in progress.
void LiveKezClient::OnServerClosed() {
    if (m_socket != INVALID_SOCKET) closesocket(m_socket);
    m_socket = INVALID_SOCKET;
    m_incoming.clear();
    m_nState = LiveKezIdle;
    m_bClosed = 1;
}

int LiveKezClient::OnSocketEvent(SOCKET socket, LPARAM eventAndError) {
    // Notices of a socket already closed may still be queued; they are not ours.
    if (socket == INVALID_SOCKET || socket != m_socket) return 0;
    switch (WSAGETSELECTEVENT(eventAndError)) {
    case FD_READ:
        return ReceiveLiveMessage();
    case FD_CONNECT:
        if (WSAGETSELECTERROR(eventAndError) == 0)
            SendPlayReport();
        else
            m_nState = LiveKezUnavailable;
        return 0;
    case FD_CLOSE:
        OnServerClosed();
        return 0;
    default:
        return 0;
    }
}

int LiveKezClient::ReceiveLiveMessage() {
    if (m_socket == INVALID_SOCKET) return 0;
    // First asks for the 12 header bytes, then for the body. "000100000025" gives length 25 and
    // need 37; the stored buffer then has 38 bytes with the zero, while m_nMessageSize is 37. A
    // partial message stays in m_incoming for the next FD_READ.
    for (;;) {
        size_t need = kHeaderSize;
        if (m_incoming.size() >= static_cast<size_t>(kHeaderSize)) {
            // The length field: exactly eight decimal digits, at most kMaxBody.
            size_t length = 0;
            for (int i = 4; i < kHeaderSize; ++i) {
                const char c = m_incoming[static_cast<size_t>(i)];
                if (c < '0' || c > '9') {
                    // Without a valid length the start of the next message cannot be found, so the
                    // connection is given up.
                    OnServerClosed();
                    return 0;
                }
                length = length * 10 + static_cast<size_t>(c - '0');
            }
            if (length > static_cast<size_t>(kMaxBody)) {
                OnServerClosed();
                return 0;
            }
            need = kHeaderSize + length;
        }
        if (m_incoming.size() >= need) {
            std::copy(m_incoming.begin(), m_incoming.begin() + kHeaderSize, m_header);
            m_receiveBuffer.assign(m_incoming.begin(), m_incoming.begin() + static_cast<std::ptrdiff_t>(need));
            m_receiveBuffer.push_back(0);
            m_nMessageSize = static_cast<int>(need);
            m_incoming.clear();
            return 1;
        }
        const size_t have = m_incoming.size();
        m_incoming.resize(need);
        // Asking for no more than the missing bytes leaves the start of a following message in the
        // socket.
        const int got = vek::net::recv(m_socket, m_incoming.data() + have, static_cast<int>(need - have), 0);
        if (got <= 0) {
            // Nothing more for now (or the peer left, which FD_CLOSE reports).
            m_incoming.resize(have);
            return 0;
        }
        m_incoming.resize(have + static_cast<size_t>(got));
    }
}

int LiveKezClient::SendLiveMessage(const std::wstring& command) {
    if (m_nState != LiveKezConnected || m_socket == INVALID_SOCKET) return 0;
    std::string body = vek::text::WideToUtf8(L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + command);
    body.push_back('\0');
    // A text that does not fit goes out as an empty body.
    if (body.size() > static_cast<size_t>(kMaxSendBody)) body.clear();
    char header[kHeaderSize + 1];
    // The zero byte counts: 100 bytes of XML make a body of 101 and the header "000100000101". The
    // array has one extra place for snprintf's terminator, which is not sent.
    std::snprintf(header, sizeof header, "%04d%08d", 1, static_cast<int>(body.size()));
    std::string message(header, kHeaderSize);
    message += body;
    vek::net::send(m_socket, message.data(), static_cast<int>(message.size()), 0);
    return 1;
}

int LiveKezClient::SendPlayReport() {
    return SendLiveMessage(livekez::PlayReport(m_videoInfo));
}

// Sent once per cycle, as the state moves to stopped. The connection stays open for the server's
// answer, on which the command step closes it.
int LiveKezClient::SendStopReport() {
    if (m_nState != LiveKezConnected || m_nReportState == LiveKezReportStopped) return 0;
    SendLiveMessage(livekez::StopReport(m_videoInfo, m_nPlayTime));
    m_nReportState = LiveKezReportStopped;
    return 1;
}
