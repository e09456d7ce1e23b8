#pragma once
// Interfaces the mobile-TV and DTV graphs call on outside components: the
// "dvico" receiver's vendor filters, the kernel-streaming tuner property set,
// the tuner's signal query and the broadcast-driver tuning objects (tuning
// space container, tuning spaces, tune requests, locators and the network
// provider's tuner). None of these components exists on this system; the
// graphs create them by class id and fail the way a missing component fails.
// Methods are declared in slot order; slots the graphs never call are kept
// as reserved entries so that the layouts stay those of the components.

#include "platform/com/Automation.h"
#include "platform/com/Unknown.h"
#include "platform/core/Guid.h"
#include "platform/dshow/Guids.h"

#include <cstdint>

// ---- the "dvico" receiver's vendor filters ----
// {359C6354-E030-41FC-9450-F47D93ED8019} "Zulu TimeShift Filter"
VEK_GUID(CLSID_ZuluTimeShift, 0x359C6354, 0xE030, 0x41FC, 0x94, 0x50, 0xF4, 0x7D, 0x93, 0xED, 0x80, 0x19);
// {F18B695F-3DC7-46FD-9CDB-E488572F7FCD} "Zulu DMB System Parser"
VEK_GUID(CLSID_ZuluParser, 0xF18B695F, 0x3DC7, 0x46FD, 0x9C, 0xDB, 0xE4, 0x88, 0x57, 0x2F, 0x7F, 0xCD);
// {F26D12AC-9DF0-41C1-AB8E-B25622121B8C} "Zulu Pump Filter"
VEK_GUID(CLSID_ZuluPump, 0xF26D12AC, 0x9DF0, 0x41C1, 0xAB, 0x8E, 0xB2, 0x56, 0x22, 0x12, 0x1B, 0x8C);
// {BBF7B08F-A11A-4590-834A-30CFCD227273} "Zulu DMB Video"
VEK_GUID(CLSID_ZuluDmbVideo, 0xBBF7B08F, 0xA11A, 0x4590, 0x83, 0x4A, 0x30, 0xCF, 0xCD, 0x22, 0x72, 0x73);
// {A4107707-BA04-44CF-9716-303CB258A310} "Zulu DMB Audio"
VEK_GUID(CLSID_ZuluDmbAudio, 0xA4107707, 0xBA04, 0x44CF, 0x97, 0x16, 0x30, 0x3C, 0xB2, 0x58, 0xA3, 0x10);
// {F15D4F39-6E23-47BE-BDF2-23D966962363} "Zulu Musicam Decoder Filter"
VEK_GUID(CLSID_ZuluMusicam, 0xF15D4F39, 0x6E23, 0x47BE, 0xBD, 0xF2, 0x23, 0xD9, 0x66, 0x96, 0x23, 0x63);

// Parser commands.
inline constexpr int32_t kZuluParserStartRecording = 0x40;
inline constexpr int32_t kZuluParserStopRecording = 0x41;
// {1A45DE12-44CC-40CC-896B-AC206AE35A0B}
VEK_GUID(IID_IZuluParserCommand, 0x1A45DE12, 0x44CC, 0x40CC, 0x89, 0x6B, 0xAC, 0x20, 0x6A, 0xE3, 0x5A, 0x0B);
struct IZuluParserCommand : public IUnknown {
    // The argument is a pointer for the recording command, hence pointer-sized.
    STDMETHOD(Command)(int32_t code, intptr_t argument) = 0; // 1
};

// {CDD3BB8C-920F-4F59-97D8-9C58725BD1CD}
VEK_GUID(IID_IZuluTimeShiftSetup, 0xCDD3BB8C, 0x920F, 0x4F59, 0x97, 0xD8, 0x9C, 0x58, 0x72, 0x5B, 0xD1, 0xCD);
struct IZuluTimeShiftSetup : public IUnknown {
    STDMETHOD(GetTimeShiftState)(int32_t* on) = 0;         // 1
    STDMETHOD(SetTimeShift)(int32_t on) = 0;               // 2
    STDMETHOD(SetBufferFolder)(const char* folder) = 0;    // 3
    STDMETHOD(SetWindowSeconds)(int32_t seconds) = 0;      // 4
    STDMETHOD(SetBytesPerSecond)(int32_t bytes) = 0;       // 5
    STDMETHOD(Reserved6)() = 0;                            // 6
    STDMETHOD(Reserved7)() = 0;                            // 7
    STDMETHOD(Reserved8)() = 0;                            // 8
    STDMETHOD(Reserved9)() = 0;                            // 9
    STDMETHOD(SetBufferMode)(int32_t mode) = 0;            // 10
};

// {682497E5-E9B4-4B2F-98AF-F519A14DF8B9}
VEK_GUID(IID_IZuluTimeShiftControl, 0x682497E5, 0xE9B4, 0x4B2F, 0x98, 0xAF, 0xF5, 0x19, 0xA1, 0x4D, 0xF8, 0xB9);
struct IZuluTimeShiftControl : public IUnknown {
    STDMETHOD(GetBufferedLength)(int32_t* ms) = 0;   // 1 (in/out)
    STDMETHOD(GetPausedPosition)(int32_t* ms) = 0;   // 2, ms from the live edge
    STDMETHOD(SeekFromLive)(int32_t offsetMs) = 0;   // 3, 0 or negative
    STDMETHOD(TogglePause)() = 0;                    // 4
};

// Pump filter values: id 20 the data rate (32-bit), id 1 the read position (64-bit).
inline constexpr int32_t kZuluPumpDataRate = 20;
inline constexpr int32_t kZuluPumpPosition = 1;
// {18EF3762-938F-4883-B1A9-EC96E79A36C7}
VEK_GUID(IID_IZuluPumpControl, 0x18EF3762, 0x938F, 0x4883, 0xB1, 0xA9, 0xEC, 0x96, 0xE7, 0x9A, 0x36, 0xC7);
struct IZuluPumpControl : public IUnknown {
    STDMETHOD(GetValue)(int32_t id, void* value) = 0;       // 1
    STDMETHOD(SetValue)(int32_t id, const void* value) = 0; // 2
};

// ---- tuners ----
// Filter categories of tuners and receivers are those of the DirectShow layer
// (KSCATEGORY_TVTUNER, KSCATEGORY_CAPTURE, KSCATEGORY_BDA_NETWORK_TUNER,
// KSCATEGORY_BDA_RECEIVER_COMPONENT, KSCATEGORY_BDA_TRANSPORT_INFORMATION);
// the IP sinks' category is added here.
// {71985F4A-1CA1-11D3-9CC8-00C04F7971E0}
VEK_GUID(KSCATEGORY_IP_SINK, 0x71985F4A, 0x1CA1, 0x11D3, 0x9C, 0xC8, 0x00, 0xC0, 0x4F, 0x79, 0x71, 0xE0);

// {6A2E0605-28E4-11D0-A18C-00A0C9118956} the tuner property set; property 4 the frequency.
VEK_GUID(PROPSETID_TUNER, 0x6A2E0605, 0x28E4, 0x11D0, 0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56);
inline constexpr DWORD kTunerPropertyFrequency = 4;
// The frequency property block: a 24-byte property header, then eight words
// of which the first is the frequency.
inline constexpr DWORD kTunerFrequencyBlockSize = 56;
inline constexpr DWORD kTunerFrequencyHeaderSize = 24;

// {31EFAC30-515C-11D0-A9AA-00AA0061BE93}
VEK_GUID(IID_IKsPropertySet, 0x31EFAC30, 0x515C, 0x11D0, 0xA9, 0xAA, 0x00, 0xAA, 0x00, 0x61, 0xBE, 0x93);
struct IKsPropertySet : public IUnknown {
    STDMETHOD(Set)(REFGUID set, DWORD id, void* instance, DWORD instanceSize, void* data, DWORD dataSize) = 0;
    STDMETHOD(Get)
    (REFGUID set, DWORD id, void* instance, DWORD instanceSize, void* data, DWORD dataSize, DWORD* returned) = 0;
    STDMETHOD(QuerySupported)(REFGUID set, DWORD id, DWORD* support) = 0;
};

// The analogue tuner; only its signal query is used.
// {211A8766-03AC-11D1-8D13-00AA00BD8339}
VEK_GUID(IID_IAMTVTuner, 0x211A8766, 0x03AC, 0x11D1, 0x8D, 0x13, 0x00, 0xAA, 0x00, 0xBD, 0x83, 0x39);
struct IAMTVTuner : public IUnknown {
    STDMETHOD(put_Channel)(long channel, long videoSub, long audioSub) = 0;
    STDMETHOD(get_Channel)(long* channel, long* videoSub, long* audioSub) = 0;
    STDMETHOD(ChannelMinMax)(long* minimum, long* maximum) = 0;
    STDMETHOD(put_CountryCode)(long code) = 0;
    STDMETHOD(get_CountryCode)(long* code) = 0;
    STDMETHOD(put_TuningSpace)(long space) = 0;
    STDMETHOD(get_TuningSpace)(long* space) = 0;
    STDMETHOD(Logon)(HANDLE user) = 0;
    STDMETHOD(Logout)() = 0;
    // Low 16 bits the strength, high 16 bits the quality (hundredths).
    STDMETHOD(SignalPresent)(long* signal) = 0;
};

// ---- broadcast-driver tuning objects ----
// {0164EDA5-6A8F-11D1-9AA7-00A0C9223196} the system's tuning-space container
VEK_GUID(CLSID_SystemTuningSpaceContainer, 0x0164EDA5, 0x6A8F, 0x11D1, 0x9A, 0xA7, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96);
// {AFB6C280-2C41-11D3-8A60-0000F81E0E4A} the stock MPEG-2 demultiplexer
VEK_GUID(CLSID_MPEG2Demultiplexer, 0xAFB6C280, 0x2C41, 0x11D3, 0x8A, 0x60, 0x00, 0x00, 0xF8, 0x1E, 0x0E, 0x4A);
// {8872FF1B-98FA-4D7A-8D93-C9F1055F85BB}
VEK_GUID(CLSID_ATSCLocator, 0x8872FF1B, 0x98FA, 0x4D7A, 0x8D, 0x93, 0xC9, 0xF1, 0x05, 0x5F, 0x85, 0xBB);

struct ITuningSpace;
struct ITuneRequest;
struct ILocator;

// {5B692E84-E2F1-11D2-9493-00C04F72D980}
VEK_GUID(IID_ITuningSpaceContainer, 0x5B692E84, 0xE2F1, 0x11D2, 0x94, 0x93, 0x00, 0xC0, 0x4F, 0x72, 0xD9, 0x80);
struct ITuningSpaceContainer : public IDispatch {
    STDMETHOD(get_Count)(long* count) = 0;
    STDMETHOD(get__NewEnum)(IUnknown** enumerator) = 0;
    STDMETHOD(get_Item)(VARIANT index, ITuningSpace** space) = 0;
};

// {061C6E30-E622-11D2-9493-00C04F72D980}
VEK_GUID(IID_ITuningSpace, 0x061C6E30, 0xE622, 0x11D2, 0x94, 0x93, 0x00, 0xC0, 0x4F, 0x72, 0xD9, 0x80);
struct ITuningSpace : public IDispatch {
    STDMETHOD(get_UniqueName)(BSTR* name) = 0;
    STDMETHOD(put_UniqueName)(BSTR name) = 0;
    STDMETHOD(get_FriendlyName)(BSTR* name) = 0;
    STDMETHOD(put_FriendlyName)(BSTR name) = 0;
    STDMETHOD(get_CLSID)(BSTR* clsid) = 0;
    // The network provider's class id as text.
    STDMETHOD(get_NetworkType)(BSTR* type) = 0;
    STDMETHOD(put_NetworkType)(BSTR type) = 0;
    STDMETHOD(get__NetworkType)(GUID* type) = 0;
    STDMETHOD(put__NetworkType)(REFCLSID type) = 0;
    STDMETHOD(CreateTuneRequest)(ITuneRequest** request) = 0;
};

// {0369B4E2-45B6-11D3-B650-00C04F79498E}: asked for only to tell an ATSC space.
VEK_GUID(IID_IATSCTuningSpace, 0x0369B4E2, 0x45B6, 0x11D3, 0xB6, 0x50, 0x00, 0xC0, 0x4F, 0x79, 0x49, 0x8E);

// {07DDC146-FC3D-11D2-9D8C-00C04F72D980}
VEK_GUID(IID_ITuneRequest, 0x07DDC146, 0xFC3D, 0x11D2, 0x9D, 0x8C, 0x00, 0xC0, 0x4F, 0x72, 0xD9, 0x80);
struct ITuneRequest : public IDispatch {
    STDMETHOD(get_TuningSpace)(ITuningSpace** space) = 0;
    STDMETHOD(get_Components)(IUnknown** components) = 0;
    STDMETHOD(Clone)(ITuneRequest** request) = 0;
    STDMETHOD(get_Locator)(ILocator** locator) = 0;
    STDMETHOD(put_Locator)(ILocator* locator) = 0;
};
struct IChannelTuneRequest : public ITuneRequest {
    STDMETHOD(get_Channel)(long* channel) = 0;
    STDMETHOD(put_Channel)(long channel) = 0;
};
// {0369B4E1-45B6-11D3-B650-00C04F79498E}
VEK_GUID(IID_IATSCChannelTuneRequest, 0x0369B4E1, 0x45B6, 0x11D3, 0xB6, 0x50, 0x00, 0xC0, 0x4F, 0x79, 0x49, 0x8E);
struct IATSCChannelTuneRequest : public IChannelTuneRequest {
    STDMETHOD(get_MinorChannel)(long* channel) = 0;
    STDMETHOD(put_MinorChannel)(long channel) = 0;
};

// {286D7F89-760C-4F89-80C4-66841D2507AA}
VEK_GUID(IID_ILocator, 0x286D7F89, 0x760C, 0x4F89, 0x80, 0xC4, 0x66, 0x84, 0x1D, 0x25, 0x07, 0xAA);
struct ILocator : public IDispatch {
    STDMETHOD(get_CarrierFrequency)(long* value) = 0;
    STDMETHOD(put_CarrierFrequency)(long value) = 0;
    STDMETHOD(get_InnerFEC)(long* value) = 0;
    STDMETHOD(put_InnerFEC)(long value) = 0;
    STDMETHOD(get_InnerFECRate)(long* value) = 0;
    STDMETHOD(put_InnerFECRate)(long value) = 0;
    STDMETHOD(get_OuterFEC)(long* value) = 0;
    STDMETHOD(put_OuterFEC)(long value) = 0;
    STDMETHOD(get_OuterFECRate)(long* value) = 0;
    STDMETHOD(put_OuterFECRate)(long value) = 0;
    STDMETHOD(get_Modulation)(long* value) = 0;
    STDMETHOD(put_Modulation)(long value) = 0;
    STDMETHOD(get_SymbolRate)(long* value) = 0;
    STDMETHOD(put_SymbolRate)(long value) = 0;
    STDMETHOD(Clone)(ILocator** locator) = 0;
};
// {BF8D986F-8C2B-4131-94D7-4D3D9FCC21EF}
VEK_GUID(IID_IATSCLocator, 0xBF8D986F, 0x8C2B, 0x4131, 0x94, 0xD7, 0x4D, 0x3D, 0x9F, 0xCC, 0x21, 0xEF);
struct IATSCLocator : public ILocator {
    STDMETHOD(get_PhysicalChannel)(long* channel) = 0;
    STDMETHOD(put_PhysicalChannel)(long channel) = 0;
    STDMETHOD(get_TSID)(long* tsid) = 0;
    STDMETHOD(put_TSID)(long tsid) = 0;
};

// The network provider's tuner. {28C52640-018A-11D3-9D8E-00C04F72D980}
VEK_GUID(IID_ITuner, 0x28C52640, 0x018A, 0x11D3, 0x9D, 0x8E, 0x00, 0xC0, 0x4F, 0x72, 0xD9, 0x80);
struct ITuner : public IUnknown {
    STDMETHOD(get_TuningSpace)(ITuningSpace** space) = 0;
    STDMETHOD(put_TuningSpace)(ITuningSpace* space) = 0;
    STDMETHOD(EnumTuningSpaces)(IUnknown** enumerator) = 0;
    STDMETHOD(get_TuneRequest)(ITuneRequest** request) = 0;
    STDMETHOD(put_TuneRequest)(ITuneRequest* request) = 0;
};
