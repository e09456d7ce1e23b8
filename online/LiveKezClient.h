#pragma once
// The live-command client: while a descriptor entry with live commands plays,
// a TCP connection to the live-command server carries the play and stop
// reports out and the server's commands in. Everything runs on the main
// window's thread: the socket posts its notifications to the window
// (kSocketMessage), the window hands them to OnSocketEvent and its timer runs
// the command step (LiveCommand.h).
//
// Wire format, both ways: 4 ASCII digits of message type, 8 ASCII digits of
// body length, then the body (UTF-8 XML). The client sends type "0001" and a
// body that ends with a zero byte, which the length counts.

#include "platform/core/WinTypes.h"
#include "platform/net/WinSock.h"
#include "platform/user/WinUser.h"

#include <string>
#include <vector>

enum LiveKezConnectionState { LiveKezIdle = 0, LiveKezUnavailable = 1, LiveKezConnected = 2 };
enum LiveKezReportState { LiveKezReportNone = 0, LiveKezReportStarted = 1, LiveKezReportStopped = 2 };

class LiveKezClient {
public:
    static constexpr UINT kSocketMessage = WM_USER + 1;
    static constexpr int kHeaderSize = 12;
    // A received body may be this long; the client itself sends at most 4,084 bytes.
    static constexpr int kMaxBody = 64 * 1024;
    static constexpr int kMaxSendBody = 4084;
    // Host names longer than this are refused.
    static constexpr size_t kMaxHostBytes = 1023;
    // Video info texts are cut to this many characters.
    static constexpr size_t kMaxVideoInfo = 127;

    LiveKezClient();
    ~LiveKezClient();
    LiveKezClient(const LiveKezClient&) = delete;
    LiveKezClient& operator=(const LiveKezClient&) = delete;

    // Back to the start: no buffer, no report, no pending request, the default
    // host; WinSock started (state 0) or not available (state 1).
    void Initialize();
    // The window that receives the socket notifications.
    void SetWindow(HWND window) { m_hWnd = window; }
    // The server for the next connection: the text in the ANSI code page, or
    // the configured default when it is empty. A host longer than
    // kMaxHostBytes is refused (no server; nothing is connected).
    void SetHost(const std::wstring& host);
    // Starts a report cycle with the video info: connects and, once the
    // connection stands, sends the play report. During a started cycle the
    // request waits until the server acknowledges the stop report.
    int Connect(const std::wstring& videoInfo);
    int ReplayPendingConnect();
    // After the server closed the connection of a started cycle: connects again.
    int ReconnectIfPlaying();
    int Close();
    // The window's socket message (wParam the socket, lParam the event and
    // error); 1 when a whole message has been received (GetBody).
    int OnSocketEvent(SOCKET socket, LPARAM eventAndError);
    int SendPlayReport();
    int SendStopReport();
    void SetPlayTime(int seconds) { m_nPlayTime = seconds; }
    // The body of the last whole message, zero-terminated; empty before one.
    const char* GetBody() const;

    std::vector<BYTE> m_receiveBuffer; // the last whole message, header and body, and a zero byte
    int m_nMessageSize = 0;
    char m_header[kHeaderSize] = {};
    int m_nState = LiveKezIdle;
    int m_nReportState = LiveKezReportNone;
    SOCKET m_socket = INVALID_SOCKET;
    std::string m_host; // ANSI code page
    HWND m_hWnd = nullptr;
    std::wstring m_videoInfo;
    int m_bPending = 0;
    std::wstring m_pendingVideoInfo;
    int m_bClosed = 0;
    int m_nPlayTime = 0;

private:
    int OpenConnection();
    int ReceiveLiveMessage();
    int SendLiveMessage(const std::wstring& command);
    void OnServerClosed();
    bool StartWinSock();
    void StopWinSock();

    bool m_winSockStarted = false;
    // Bytes of the message being received, gathered here rather than peeked
    // in the socket, so that a message larger than the socket's buffer still
    // arrives whole.
    std::vector<char> m_incoming;
};

// The default live-command host of "setting.ini" (section "URL" and the
// language code, key "LIVEKEZ_HOST"); empty when none is configured.
std::wstring GetDefaultLiveKezHost();

namespace vek::online::testing {
// The TCP port of live-command connections ("80"); tests point it at a
// loopback server. An empty text restores the default.
void SetLiveKezPort(const std::string& port);
} // namespace vek::online::testing
