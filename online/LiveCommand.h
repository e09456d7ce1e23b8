#pragma once
// Commands of the live-command server: the message body read into one
// command object, the ring that queues them between the socket message and
// the main window's timer, and the timer's step that carries out one command
// per tick.

#include "platform/core/WinTypes.h"

#include <memory>
#include <optional>
#include <string>

class LiveKezClient;
class TiXmlElement;

class CLiveKezBase {
public:
    explicit CLiveKezBase(int type) : m_nType(type) {}
    virtual ~CLiveKezBase() = default;
    int m_nType;
};

class CLiveKezVekTvPlay : public CLiveKezBase {
public:
    CLiveKezVekTvPlay() : CLiveKezBase(1) {}
    int m_nRetval = 0;
};

class CLiveKezVekTvStop : public CLiveKezBase {
public:
    CLiveKezVekTvStop() : CLiveKezBase(2) {}
    int m_nRetval = 0;
};

// "openminiweb" (3) and "openweb" (4).
class CLiveKezOpenMiniWeb : public CLiveKezBase {
public:
    CLiveKezOpenMiniWeb() : CLiveKezBase(3) {}
    std::optional<std::wstring> m_url;        // none: the element was missing or empty
    std::optional<std::wstring> m_playOption; // "stop": stop playback as well

protected:
    explicit CLiveKezOpenMiniWeb(int type) : CLiveKezBase(type) {}
};

class CLiveKezOpenWeb : public CLiveKezOpenMiniWeb {
public:
    CLiveKezOpenWeb() : CLiveKezOpenMiniWeb(4) {}
};

class CLiveKezShutDown : public CLiveKezBase {
public:
    CLiveKezShutDown() : CLiveKezBase(5) {}
    static constexpr size_t kMaxAlert = 511;
    std::wstring m_alert; // at most kMaxAlert characters
};

// The first known command of a "livekez" document (a zero-terminated body),
// or null: a parse error, no "livekez" element, no known command, or a known
// command whose fields cannot be read.
std::unique_ptr<CLiveKezBase> ParseLiveCommand(const char* body);
int ParseRetval(CLiveKezBase* command, const TiXmlElement* element);
int ParseWebCommand(CLiveKezOpenMiniWeb* command, const TiXmlElement* element);
int ParseShutDown(CLiveKezShutDown* command, const TiXmlElement* element);
// The text of the element's first child from the ANSI code page; 1 when there was a non-empty one.
int GetElementTextAnsi(const TiXmlElement* element, std::wstring& text);

// At most 99 queued commands; one of the 100 slots always stays free.
class LiveCommandRing {
public:
    static constexpr int kSlots = 100;
    LiveCommandRing() = default;
    LiveCommandRing(const LiveCommandRing&) = delete;
    LiveCommandRing& operator=(const LiveCommandRing&) = delete;

    // 1, or 0 when full (the command is then dropped).
    int Push(std::unique_ptr<CLiveKezBase> command);
    // The oldest command, or null when empty.
    std::unique_ptr<CLiveKezBase> Pop();

private:
    std::unique_ptr<CLiveKezBase> m_slots[kSlots];
    int m_nWrite = 0;
    int m_nRead = 0;
};

// What the command step asks of the main window.
class ILiveCommandHost {
public:
    virtual ~ILiveCommandHost() = default;
    virtual void NavigateMiniWeb(const std::wstring& url) = 0; // the mini-web window
    virtual void OnStop() = 0;                                 // the stop command
    virtual void OpenUrlInBrowser(const std::wstring& url) = 0;
    virtual void ShowShutdownMessage(const std::wstring& text) = 0; // the program's message box
};

// The window's socket message: a whole message received is parsed and queued
// (dropped when the ring is full). 1 when a command was queued.
int HandleLiveSocketMessage(LiveKezClient& client, LiveCommandRing& ring, WPARAM socket, LPARAM eventAndError);

// One timer tick: reconnects while playing (state 4) or buffering (5) and
// carries out at most one queued command. Addresses the server sends open
// only when they are http or https.
void RunLiveCommandStep(LiveKezClient& client, LiveCommandRing& ring, int playbackState, ILiveCommandHost& host);
