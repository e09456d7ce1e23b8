#pragma once
// Mobile-TV and DTV sources: the "ydmb://", "ydmbrec://" and "ydtv://" URLs,
// the receivers (looked for among the USB devices of sysfs; none is attached
// here, so the "not found" paths run), the two channel scans and the names of
// recording files. The records are those of app/DmbLists.h.

#include "app/DmbLists.h"
#include "platform/com/Unknown.h"
#include "platform/core/Guid.h"

#include <ctime>
#include <string>
#include <vector>

class CGlobalSetting;

// DmbReceiverKind
enum DmbReceiverKind : int { DmbReceiverNone = 0, DmbReceiverOtt = 1, DmbReceiverDvico = 2, DmbReceiverUbibro = 3 };
// DmbServiceType
inline constexpr uint16_t kDmbServiceAudio = 0;
inline constexpr uint16_t kDmbServiceVideo = 1;
inline constexpr uint16_t kDmbServiceFile = 0xF000;

// The DTV channel of a "ydtv://" URL.
struct DtvChannelInfo {
    int32_t kind = 0;     // 1 for the "dvico" host
    int32_t channel = 16; // physical channel number
    std::wstring title;
};

// The "ott" receiver's source filter and its control interface.
// {1AC3B629-5CB3-4A0F-B9C9-7024910DE70C}
VEK_GUID(CLSID_OttDmbSource, 0x1AC3B629, 0x5CB3, 0x4A0F, 0xB9, 0xC9, 0x70, 0x24, 0x91, 0x0D, 0xE7, 0x0C);
// {718A47FC-4B93-4C25-844A-33C41C6A98E3}
VEK_GUID(IID_IOttDmbControl, 0x718A47FC, 0x4B93, 0x4C25, 0x84, 0x4A, 0x33, 0xC4, 0x1C, 0x6A, 0x98, 0xE3);
struct IOttDmbControl : public IUnknown {
    STDMETHOD(GetDevicePresence)(int32_t* present) = 0;                                              // 1
    STDMETHOD(OpenDevice)() = 0;                                                                      // 2
    STDMETHOD(Tune)(int32_t video, double mhz, int32_t selector, int32_t ensembleId, int32_t serviceId) = 0; // 3
    STDMETHOD(OpenFile)(const char* path) = 0;                                                        // 4
    STDMETHOD(Reserved5)() = 0;                                                                       // 5
    STDMETHOD(Reserved6)() = 0;                                                                       // 6
    STDMETHOD(StartRecording)(const char* path) = 0;                                                  // 7
    STDMETHOD(StopRecording)() = 0;                                                                   // 8
    STDMETHOD(StopPlayback)() = 0;                                                                    // 9
    STDMETHOD(CloseDevice)() = 0;                                                                     // 10
    STDMETHOD(GetSignalLevel)(int32_t* level) = 0;                                                    // 11
    STDMETHOD(ScanFrequency)(double mhz, tDMB_EnsembleInfo* record, int32_t size) = 0;                // 12
    STDMETHOD(Reserved13)() = 0;                                                                      // 13
    STDMETHOD(TimeShiftOn)(const char* path, int32_t bytes, int32_t seconds, int32_t shortWindow) = 0; // 14
    STDMETHOD(TimeShiftOff)() = 0;                                                                    // 15
    STDMETHOD(PauseTimeShift)(int32_t pause) = 0;                                                     // 16
    STDMETHOD(GetPositions)(int32_t* buffered, int32_t* current) = 0;                                 // 17
    STDMETHOD(Seek)(int32_t seconds) = 0;                                                             // 18
};

namespace vek::engine {

// ---- URLs ----
// Empty for a receiver kind other than 1-3 or a type other than 0 and 1. The
// title is percent-encoded ('%', '&', '=', '#', '+' and control characters),
// so that it cannot add parameters of its own.
std::wstring MakeYdmbUrl(int receiver, uint32_t ensembleId, uint32_t serviceId, uint16_t serviceType,
                         const std::wstring& title);
int ParseYdmbUrl(const std::wstring& url, SDMB_ChannelInfo& out); // path of a file in out.sExtra
int ParseYdmbRecordUrl(const std::wstring& url, SDMB_TimerRecordInfo& out);
int ParseYdtvUrl(const std::wstring& url, DtvChannelInfo& out);
bool IsYdmbUrl(const std::wstring& text);
bool IsYdmbRecordUrl(const std::wstring& text);
bool IsYdtvUrl(const std::wstring& text);
int FindDmbChannelIndex(const std::vector<SDMB_ChannelInfo>& channels, uint32_t ensembleId, uint32_t serviceId);

// ---- receivers ----
// 0 present, 1 not found, 2 found but its maker cannot be read. The USB devices
// are read from sysfs (vendor and product ids, "manufacturer"); the class
// argument is kept for the callers and not used (USB devices have no setup class here).
int FindDeviceByHardwareId(const GUID* classGuid, const std::wstring& substring);
// The folder of USB devices (default /sys/bus/usb/devices); empty goes back to it.
void SetUsbDeviceFolder(const std::string& folder);
int CheckUsbDmbReceiver();
int CheckOttDmbReceiver();
int CheckDmbReceiver(int kind);
int DetectDmbReceiver();

// ---- scans ----
int GetEnsembleInfo(const DWORD* frequencies, int count, std::list<tDMB_EnsembleInfo>& list);
int ScanOttDmbEnsembles(const DWORD* frequencies, int count, std::list<tDMB_EnsembleInfo>& list);
// Reads the "dvico" receiver's 528-byte ensemble block into a record: at most
// ten services, labels within their fields, trailing blanks cut. False when
// the block holds no ensemble (word at 6 or the service count zero).
bool ParseDvicoEnsembleBlock(const BYTE* data, size_t size, DWORD frequency, tDMB_EnsembleInfo& out);

// Puts the receiver checks and scans into the application's seams (the
// seams' results: 0 ready, 1 not ready, 2 not found).
void InstallMobileTvSeams();

// ---- recordings ----
// The path of a new recording of the channel the URL names: folder (as stored,
// no separator added), the local time "%Y%m%d_%H%M%S_", the service label made
// safe for a file name (no separators, "..", control characters), ".mp2" for
// audio or ".dmb". Empty when the URL or the channel is unknown.
std::wstring MakeDmbRecordFileName(const std::wstring& url, const std::wstring& folder,
                                   const CDMBEnsembleList& ensembles, std::time_t now);
std::wstring MakeDmbRecordFileName(const std::wstring& url); // the settings' folder and ensembles, now

} // namespace vek::engine
