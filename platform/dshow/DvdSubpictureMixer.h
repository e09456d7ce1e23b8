#pragma once
// DVD Subpicture Mixer: the stage of the DVD graph between the video decoder
// and the renderer that draws the disc's subpictures (subtitles and menu
// buttons) into the decoded pictures, in place.
//
// Pins: "Input" (uncompressed video: YV12, I420, NV12, YUY2, RGB32, RGB24),
// "Output" (the same type), and "SubPicture", which takes the navigator's
// subpicture units (MEDIATYPE_DVD_ENCRYPTED_PACK / MEDIASUBTYPE_DVD_SUBPICTURE,
// one complete unit per sample, stamped on the video's clock). The
// subpicture pin connects only once the video passes through the mixer.
//
// The navigator sets the colour table, the button highlight and whether
// subtitles show through IDvdSubpictureControl on that pin. A picture shows
// the latest unit started at or before its time and not yet stopped; with
// subtitles off only forced units show. Units that do not decode are dropped.

#include "platform/dshow/DvdSubpicture.h"
#include "platform/dshow/Streams.h"

namespace vek::dshow {

// {5E0C41A2-7B3D-4F6E-9C15-2A8D7E4B6F31}
VEK_GUID(CLSID_VekDvdSubpictureMixer, 0x5E0C41A2, 0x7B3D, 0x4F6E, 0x9C, 0x15, 0x2A, 0x8D, 0x7E, 0x4B, 0x6F, 0x31);
// {5E0C41A3-7B3D-4F6E-9C15-2A8D7E4B6F31}
VEK_GUID(IID_IDvdSubpictureControl, 0x5E0C41A3, 0x7B3D, 0x4F6E, 0x9C, 0x15, 0x2A, 0x8D, 0x7E, 0x4B, 0x6F, 0x31);

struct IDvdSubpictureControl : public IUnknown {
    // The title's or menu's colour table (16 entries 0x00YYCrCb).
    STDMETHOD(SetPalette)(const DvdSpuPalette* palette) = 0;
    // The selected button's highlight; null or `on` false: none.
    STDMETHOD(SetHighlight)(const DvdSpuHighlight* highlight) = 0;
    // Whether subtitles show; off leaves forced units (and menus, which the
    // navigator keeps on) on the picture.
    STDMETHOD(SetDisplay)(BOOL on) = 0;
    // Drops every unit received so far (another stream was chosen).
    STDMETHOD(ClearSubpictures)() = 0;
    // The picture stands still (a menu waits for the viewer): the last picture
    // goes out again, drawn with the current highlight and state. Returns at
    // once; the mixer's own thread delivers it.
    STDMETHOD(Redraw)() = 0;
};

// Creates the mixer (not registered with the mapper: the DVD graph adds it itself).
HRESULT CreateDvdSubpictureMixer(IUnknown* outer, REFIID riid, void** ppv);

// The name the DVD graph gives the mixer.
inline constexpr const wchar_t* kDvdSubpictureMixerName = L"DVD Subpicture Mixer";

} // namespace vek::dshow

VEK_COM_INTERFACE_IID(vek::dshow::IDvdSubpictureControl, vek::dshow::IID_IDvdSubpictureControl);
