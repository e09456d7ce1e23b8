#pragma once
// The volume of the speakers as a percentage: the default output (sink) of the
// sound server, read and set on the scale of the system mixer (100 % is 65500
// of 65535). Volume changes made anywhere are posted to the notification
// window as MM_MIXM_CONTROL_CHANGE (wParam the mixer handle, lParam the
// control id). Without a sound server the mixer does not open.

#include "platform/core/Time.h"
#include "platform/user/WinUser.h"

#include <memory>

#define MM_MIXM_LINE_CHANGE 0x3D0
#define MM_MIXM_CONTROL_CHANGE 0x3D1
#define MMSYSERR_NOERROR 0
#define MMSYSERR_INVALHANDLE 5
#define MAXPNAMELEN 32

using HMIXER = struct HMIXER__*;

struct MIXERCAPSW {
    WORD wMid;
    WORD wPid;
    UINT vDriverVersion;
    WCHAR szPname[MAXPNAMELEN];
    DWORD fdwSupport;
    DWORD cDestinations;
};

class CSpeakerMixer {
public:
    explicit CSpeakerMixer(HWND notifyWindow = nullptr);
    ~CSpeakerMixer();
    CSpeakerMixer(const CSpeakerMixer&) = delete;
    CSpeakerMixer& operator=(const CSpeakerMixer&) = delete;

    // The mixer of the first wave output: the default sink. 1 when ready.
    int Open();
    // The speakers line of the first mixer (the default sink) with its capabilities. 1 when ready.
    int OpenSpeakers();
    // 0 while the open flag is clear; else clamps to 0..100, writes percent x 655 and answers 1.
    int SetVolume(int percent);
    // -1 while the open flag is clear; else the value / 655.
    int GetVolume();
    // Closes and clears handle, control, window and open flag; true when it
    // closed or nothing was open. The second form gives the result code (0 for success).
    bool Close();
    bool Close(MMRESULT* result);

    void SetNotifyWindow(HWND window);

    // Starts `count` connections to the sound server's default sink on threads
    // of their own; the next opens take them (waiting for one still being
    // made) instead of connecting while their caller waits. A start calls it
    // before the main window opens its mixers.
    static void ConnectAhead(int count);
    HMIXER Handle() const { return m_mixer; }
    DWORD ControlId() const { return m_controlId; }
    const MIXERCAPSW& Caps() const { return m_caps; }

    // Set by the owner from the answer of Open or OpenSpeakers.
    BOOL m_bOpen = FALSE;

    struct Connection;

private:
    int OpenDefaultSink(bool withCaps);

    HMIXER m_mixer = nullptr;
    DWORD m_controlId = 0;
    HWND m_window = nullptr;
    MIXERCAPSW m_caps{};
    std::unique_ptr<Connection> m_connection;
};
