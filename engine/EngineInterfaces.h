#pragma once
// Interfaces of outside components that the engine calls and that no layer
// of the tree declares: the Overlay Mixer's pin configuration, the
// decoders' codec API, the Enhanced Video Renderer's display control and the
// WM ASF Reader's reader interface, with their Windows method order and
// identifiers. On Linux none of these components exists (their classes are
// not registered); the engine still asks for them, and the calls are skipped
// when nothing answers, as on a Windows system without them.

#include "platform/com/Automation.h"
#include "platform/dshow/Interfaces.h"

namespace vek::engine {

// {593CDDE1-0759-11D1-9E69-00C04FD7C15B}
VEK_GUID(IID_IMixerPinConfig, 0x593CDDE1, 0x0759, 0x11D1, 0x9E, 0x69, 0x00, 0xC0, 0x4F, 0xD7, 0xC1, 0x5B);
// {901DB4C7-31CE-41A2-85DC-8FA0BF41B8DA}
VEK_GUID(IID_ICodecAPI, 0x901DB4C7, 0x31CE, 0x41A2, 0x85, 0xDC, 0x8F, 0xA0, 0xBF, 0x41, 0xB8, 0xDA);
// {A490B1E4-AB84-4D31-A1B2-181E03B1077A}
VEK_GUID(IID_IMFVideoDisplayControl, 0xA490B1E4, 0xAB84, 0x4D31, 0xA1, 0xB2, 0x18, 0x1E, 0x03, 0xB1, 0x07,
         0x7A);
// {FA993888-4383-415A-A930-DD472A8CF6F7}
VEK_GUID(IID_IMFGetServiceEngine, 0xFA993888, 0x4383, 0x415A, 0xA9, 0x30, 0xDD, 0x47, 0x2A, 0x8C, 0xF6, 0xF7);
// {1092A86C-AB1A-459A-A336-831FBC4D11FF}
VEK_GUID(MR_VIDEO_RENDER_SERVICE, 0x1092A86C, 0xAB1A, 0x459A, 0xA3, 0x36, 0x83, 0x1F, 0xBC, 0x4D, 0x11, 0xFF);
// {AE14A945-B90C-4D0D-9127-80D665F7D73E}
VEK_GUID(IID_IWMReaderAdvanced2, 0xAE14A945, 0xB90C, 0x4D0D, 0x91, 0x27, 0x80, 0xD6, 0x65, 0xF7, 0xD7, 0x3E);
// {FDFAC009-3092-4939-8EA8-FB5709BD88D9}: the WM ASF Reader's other download-progress interface.
VEK_GUID(IID_IAsfReaderAvailable, 0xFDFAC009, 0x3092, 0x4939, 0x8E, 0xA8, 0xFB, 0x57, 0x09, 0xBD, 0x88, 0xD9);
// {3C790028-C0CE-4256-B1A2-1B0FC8B1DCDC}
VEK_GUID(CODECAPI_AVDecCommonOutputFormat, 0x3C790028, 0xC0CE, 0x4256, 0xB1, 0xA2, 0x1B, 0x0F, 0xC8, 0xB1,
         0xDC, 0xDC);
// The text of CODECAPI_GUID_AVDecAudioOutputFormat_PCM_Stereo_Auto, as the decoder takes it.
inline constexpr const wchar_t* kPcmStereoAutoText = L"{696E1D35-548F-4036-825F-7026C60011BD}";

#define CK_NOCOLORKEY 0x0
#define CK_INDEX 0x1
#define CK_RGB 0x2
struct COLORKEY {
    DWORD KeyType;
    DWORD PaletteIndex;
    COLORREF LowColorValue;
    COLORREF HighColorValue;
};

enum AM_ASPECT_RATIO_MODE {
    AM_ARMODE_STRETCHED = 0,
    AM_ARMODE_LETTER_BOX = 1,
    AM_ARMODE_CROP = 2,
    AM_ARMODE_STRETCHED_AS_PRIMARY = 3
};

struct IMixerPinConfig : public IUnknown {
    STDMETHOD(SetRelativePosition)(DWORD left, DWORD top, DWORD right, DWORD bottom) = 0;
    STDMETHOD(GetRelativePosition)(DWORD* left, DWORD* top, DWORD* right, DWORD* bottom) = 0;
    STDMETHOD(SetZOrder)(DWORD z) = 0;
    STDMETHOD(GetZOrder)(DWORD* z) = 0;
    STDMETHOD(SetColorKey)(COLORKEY* key) = 0;
    STDMETHOD(GetColorKey)(COLORKEY* key, DWORD* color) = 0;
    STDMETHOD(SetBlendingParameter)(DWORD value) = 0;
    STDMETHOD(GetBlendingParameter)(DWORD* value) = 0;
    STDMETHOD(SetAspectRatioMode)(AM_ASPECT_RATIO_MODE mode) = 0;
    STDMETHOD(GetAspectRatioMode)(AM_ASPECT_RATIO_MODE* mode) = 0;
    STDMETHOD(SetStreamTransparent)(BOOL transparent) = 0;
    STDMETHOD(GetStreamTransparent)(BOOL* transparent) = 0;
};

struct ICodecAPI : public IUnknown {
    STDMETHOD(IsSupported)(const GUID* api) = 0;
    STDMETHOD(IsModifiable)(const GUID* api) = 0;
    STDMETHOD(GetParameterRange)(const GUID* api, VARIANT* min, VARIANT* max, VARIANT* step) = 0;
    STDMETHOD(GetParameterValues)(const GUID* api, VARIANT** values, ULONG* count) = 0;
    STDMETHOD(GetDefaultValue)(const GUID* api, VARIANT* value) = 0;
    STDMETHOD(GetValue)(const GUID* api, VARIANT* value) = 0;
    STDMETHOD(SetValue)(const GUID* api, VARIANT* value) = 0;
};

struct MFVideoNormalizedRect {
    float left, top, right, bottom;
};
#define MFVideoARMode_None 0
#define MFVideoRenderPrefs_DoNotRenderBorder 0x1

struct IMFGetServiceEngine : public IUnknown {
    STDMETHOD(GetService)(REFGUID service, REFIID riid, void** object) = 0;
};

struct IMFVideoDisplayControl : public IUnknown {
    STDMETHOD(GetNativeVideoSize)(SIZE* video, SIZE* aspect) = 0;
    STDMETHOD(GetIdealVideoSize)(SIZE* min, SIZE* max) = 0;
    STDMETHOD(SetVideoPosition)(const MFVideoNormalizedRect* source, const RECT* dest) = 0;
    STDMETHOD(GetVideoPosition)(MFVideoNormalizedRect* source, RECT* dest) = 0;
    STDMETHOD(SetAspectRatioMode)(DWORD mode) = 0;
    STDMETHOD(GetAspectRatioMode)(DWORD* mode) = 0;
    STDMETHOD(SetVideoWindow)(HWND window) = 0;
    STDMETHOD(GetVideoWindow)(HWND* window) = 0;
    STDMETHOD(RepaintVideo)() = 0;
    STDMETHOD(GetCurrentImage)(BITMAPINFOHEADER* header, BYTE** dib, DWORD* size, LONGLONG* time) = 0;
    STDMETHOD(SetBorderColor)(COLORREF colour) = 0;
    STDMETHOD(GetBorderColor)(COLORREF* colour) = 0;
    STDMETHOD(SetRenderingPrefs)(DWORD prefs) = 0;
    STDMETHOD(GetRenderingPrefs)(DWORD* prefs) = 0;
    STDMETHOD(SetFullscreen)(BOOL full) = 0;
    STDMETHOD(GetFullscreen)(BOOL* full) = 0;
};

// The reader interfaces of the WM ASF Reader, up to the operations used.
struct IWMReaderAdvanced : public IUnknown {
    STDMETHOD(SetUserProvidedClock)(BOOL) = 0;
    STDMETHOD(GetUserProvidedClock)(BOOL*) = 0;
    STDMETHOD(DeliverTime)(QWORD) = 0;
    STDMETHOD(SetManualStreamSelection)(BOOL) = 0;
    STDMETHOD(GetManualStreamSelection)(BOOL*) = 0;
    STDMETHOD(SetStreamsSelected)(WORD, WORD*, void*) = 0;
    STDMETHOD(GetStreamSelected)(WORD, void*) = 0;
    STDMETHOD(SetReceiveSelectionCallbacks)(BOOL) = 0;
    STDMETHOD(GetReceiveSelectionCallbacks)(BOOL*) = 0;
    STDMETHOD(SetReceiveStreamSamples)(WORD, BOOL) = 0;
    STDMETHOD(GetReceiveStreamSamples)(WORD, BOOL*) = 0;
    STDMETHOD(SetAllocateForOutput)(DWORD, BOOL) = 0;
    STDMETHOD(GetAllocateForOutput)(DWORD, BOOL*) = 0;
    STDMETHOD(SetAllocateForStream)(WORD, BOOL) = 0;
    STDMETHOD(GetAllocateForStream)(WORD, BOOL*) = 0;
    STDMETHOD(GetStatistics)(void*) = 0;
    STDMETHOD(SetClientInfo)(void*) = 0;
    STDMETHOD(GetMaxOutputSampleSize)(DWORD, DWORD*) = 0;
    STDMETHOD(GetMaxStreamSampleSize)(WORD, DWORD*) = 0;
    STDMETHOD(NotifyLateDelivery)(QWORD) = 0;
};
#define WMT_PLAY_MODE_DOWNLOAD 2
struct IWMReaderAdvanced2 : public IWMReaderAdvanced {
    STDMETHOD(SetPlayMode)(DWORD mode) = 0;
    STDMETHOD(GetPlayMode)(DWORD* mode) = 0;
    STDMETHOD(GetBufferProgress)(DWORD* percent, QWORD* buffering) = 0;
    STDMETHOD(GetDownloadProgress)(DWORD* percent, QWORD* bytes, QWORD* downloading) = 0;
};

// The WM ASF Reader's other interface: method 3 gives the available duration.
struct IAsfReaderAvailable : public IUnknown {
    STDMETHOD(GetAvailableDuration)(LONGLONG* duration) = 0;
};

} // namespace vek::engine

VEK_COM_INTERFACE_IID(vek::engine::IMixerPinConfig, vek::engine::IID_IMixerPinConfig);
VEK_COM_INTERFACE_IID(vek::engine::ICodecAPI, vek::engine::IID_ICodecAPI);
VEK_COM_INTERFACE_IID(vek::engine::IMFGetServiceEngine, vek::engine::IID_IMFGetServiceEngine);
VEK_COM_INTERFACE_IID(vek::engine::IMFVideoDisplayControl, vek::engine::IID_IMFVideoDisplayControl);
VEK_COM_INTERFACE_IID(vek::engine::IWMReaderAdvanced2, vek::engine::IID_IWMReaderAdvanced2);
VEK_COM_INTERFACE_IID(vek::engine::IAsfReaderAvailable, vek::engine::IID_IAsfReaderAvailable);
