#pragma once
// Tells the main window when the system's master volume or mute state of the
// default playback device changes: "WM_MASTERVOLUME" with wParam 0 and the
// mute flag, then with wParam 1 and the volume in percent. The device is the
// PulseAudio server's default sink, followed on a thread of the PulseAudio
// client library; the object only posts messages from there.

#include "platform/com/Unknown.h"
#include "platform/core/Guid.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

// The notification record: the context of whoever made the change, the mute
// flag, the master volume (0..1) and the channel volumes.
struct AUDIO_VOLUME_NOTIFICATION_DATA {
    GUID guidEventContext;
    BOOL bMuted;
    float fMasterVolume;
    UINT nChannels;
    float afChannelVolumes[1];
};

VEK_GUID(IID_IAudioEndpointVolumeCallback, 0x657804FA, 0xD6AD, 0x4496, 0x8A, 0x60, 0x35, 0x27, 0x52, 0xAF, 0x4F,
         0x89);

struct IAudioEndpointVolumeCallback : public IUnknown {
    STDMETHOD(OnNotify)(AUDIO_VOLUME_NOTIFICATION_DATA* data) = 0;
};
VEK_COM_INTERFACE_IID(IAudioEndpointVolumeCallback, IID_IAudioEndpointVolumeCallback);

namespace vek::dialogs {
class PulseVolumeWatch;
}

class CAudioEndpointVolumeCallback : public IAudioEndpointVolumeCallback {
public:
    CAudioEndpointVolumeCallback();

    STDMETHODIMP QueryInterface(REFIID riid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP OnNotify(AUDIO_VOLUME_NOTIFICATION_DATA* data) override;

    // Starts following the default sink; false when no sound server answers.
    bool Register();
    // Stops following (also done when the object goes).
    void Unregister();
    // Starts connecting a watch of the usual server on a thread of its own;
    // the next Register without a server of its own takes it (waiting for it
    // if need be). A start calls it before the main window registers.
    static void ConnectAhead();

    // The program is about to set the sink to `percent` itself: the change
    // that brings the sink there (within a few seconds) carries this object's
    // event context and is not reported back. The sound server has no event
    // contexts of its own, and the program's volumes are all this one sink.
    void ExpectOwnChange(int percent);
    // The event context of a change to `volume` (0..1): this object's when it
    // is the expected own change (which it then consumes), else GUID_NULL.
    GUID EventContextOf(float volume);

    GUID m_guidEventContext = GUID_NULL;
    HWND m_hWnd = nullptr;
    // The PulseAudio server to ask; empty: the client library's usual lookup.
    std::string m_server;

private:
    virtual ~CAudioEndpointVolumeCallback();

    std::atomic<ULONG> m_refs{1};
    std::unique_ptr<vek::dialogs::PulseVolumeWatch> m_watch;
    std::mutex m_ownLock;
    int m_ownPercent = -1;      // the own change awaited, -1 none
    ULONGLONG m_ownUntilMs = 0; // until when it is awaited
};
