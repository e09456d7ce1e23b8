#pragma once
// The sibling source module ysfu.so: its classes and the interfaces the file
// graph calls on them. Every value is a 32-bit integer unless said
// otherwise; methods are counted from 0 with IUnknown's three.
//
// The classes the file graph loads files with (AVI, Ogg, Ogg 2, Matroska,
// MP4, FLV, MP3) are the built-in source under these identifiers, each with
// its interface below besides IFileSourceFilter and the built-in source's
// own control interface; Load takes the marker media type (format type
// FORMAT_YsfMarker, nothing else set), another type or none. The four
// classes the file graph never asks for are not in the module: their class
// factory request fails (CLASS_E_CLASSNOTAVAILABLE), so that a caller's
// fallbacks run.
//
// Common meanings:
// - key-frame seeking (set/get): nonzero makes every seek land on the key
//   frame at or before the position (as the built-in source's seek mode 0).
// - available duration (out 64-bit, 100 ns units): how far the data there is
//   now reaches: the duration, or for a file still being written the part
//   written so far.
// - the source-parameter pair: no meaning is given to it; both answer E_NOTIMPL.
// - reserved positions answer E_NOTIMPL.

#include "platform/com/Unknown.h"
#include "platform/core/Guid.h"
#include "platform/core/WinTypes.h"

// The classes, by suite type.
VEK_GUID(CLSID_YsfSource4, 0x07D8B782, 0xBC02, 0x485B, 0x8B, 0x45, 0x0C, 0x60, 0x73, 0x12, 0x7B, 0x2B);
VEK_GUID(CLSID_YsfSource5, 0x5A9841E4, 0x3164, 0x48AB, 0xB5, 0x4F, 0x63, 0x3A, 0x79, 0x2F, 0xB0, 0x47);
VEK_GUID(CLSID_YsfAviSource, 0x6BA9DD10, 0x09B9, 0x4C8B, 0x89, 0xA8, 0x8A, 0xC4, 0x45, 0x60, 0x12, 0x14);
VEK_GUID(CLSID_YsfOggSource, 0x8B359726, 0xD939, 0x41A8, 0x8C, 0xBD, 0x69, 0xA2, 0x76, 0x75, 0xD9, 0x78);
VEK_GUID(CLSID_YsfOggSource2, 0x4A9A79B3, 0x6EAA, 0x46AE, 0xB0, 0x24, 0x59, 0x18, 0xC0, 0x4C, 0x16, 0x9E);
VEK_GUID(CLSID_YsfSource9, 0x0D84C574, 0x0C1D, 0x466C, 0x9D, 0x7B, 0x49, 0xFD, 0x7B, 0xBF, 0x6E, 0x87);
VEK_GUID(CLSID_YsfSource10, 0x4D40E319, 0x013F, 0x4F5C, 0x90, 0x0D, 0x25, 0xEA, 0x9C, 0x1F, 0xF1, 0x6D);
VEK_GUID(CLSID_YsfMatroskaSource, 0x9794BD42, 0x281E, 0x45EE, 0x94, 0xCC, 0x70, 0xA2, 0x60, 0xE4, 0x07, 0xB5);
VEK_GUID(CLSID_YsfMp4Source, 0xD18284FE, 0xDE51, 0x4F33, 0xA9, 0xBB, 0xA8, 0xD3, 0xAE, 0x4B, 0x66, 0xBB);
VEK_GUID(CLSID_YsfFlvSource, 0x4CDD9B3E, 0x1D8E, 0x48DE, 0x8B, 0x5B, 0x80, 0xAF, 0xAD, 0xCB, 0x8C, 0xA1);
VEK_GUID(CLSID_YsfMp3Source, 0xC846F6AA, 0x63EE, 0x42CB, 0xAB, 0x73, 0x22, 0x9B, 0xE6, 0xA7, 0x95, 0xAA);

// The format type of the marker media type the file graph loads with.
VEK_GUID(FORMAT_YsfMarker, 0xA592352E, 0x2658, 0x42EE, 0x8F, 0x96, 0x4C, 0xF1, 0x25, 0xFB, 0xF0, 0x72);

VEK_GUID(IID_IYsfAviSource, 0x6BA9DD11, 0x09B9, 0x4C8B, 0x89, 0xA8, 0x8A, 0xC4, 0x45, 0x60, 0x12, 0x14);
VEK_GUID(IID_IYsfOggSource, 0x8B359727, 0xD939, 0x41A8, 0x8C, 0xBD, 0x69, 0xA2, 0x76, 0x75, 0xD9, 0x78);
VEK_GUID(IID_IYsfOggSource2, 0x3F11BC6D, 0xB131, 0x4C79, 0x97, 0xFD, 0x23, 0x9E, 0x6F, 0xCC, 0x80, 0xC4);
VEK_GUID(IID_IYsfMatroskaSource, 0x9794BD43, 0x281E, 0x45EE, 0x94, 0xCC, 0x70, 0xA2, 0x60, 0xE4, 0x07, 0xB5);
VEK_GUID(IID_IYsfMp4Source, 0xD18284FF, 0xDE51, 0x4F33, 0xA9, 0xBB, 0xA8, 0xD3, 0xAE, 0x4B, 0x66, 0xBB);

struct IYsfAviSource : public IUnknown {
    STDMETHOD(SetIndexRebuilding)(int enable) = 0; // 3: called with 1 before loading
    STDMETHOD(Reserved4)() = 0;
    STDMETHOD(Reserved5)() = 0;
    STDMETHOD(GetAvailableDuration)(LONGLONG* duration) = 0; // 6
    STDMETHOD(SetKeyFrameSeeking)(int enable) = 0;           // 7
    STDMETHOD(GetKeyFrameSeeking)(int* enabled) = 0;         // 8
    STDMETHOD(SetSourceParam)(int value) = 0;                // 9
    STDMETHOD(GetSourceParam)(int value) = 0;                // 10
};
VEK_COM_INTERFACE_IID(IYsfAviSource, IID_IYsfAviSource);

struct IYsfOggSource : public IUnknown {
    STDMETHOD(SetKeyFrameSeeking)(int enable) = 0;   // 3
    STDMETHOD(GetKeyFrameSeeking)(int* enabled) = 0; // 4
};
VEK_COM_INTERFACE_IID(IYsfOggSource, IID_IYsfOggSource);

struct IYsfOggSource2 : public IUnknown {
    STDMETHOD(SetKeyFrameSeeking)(int enable) = 0;           // 3
    STDMETHOD(GetKeyFrameSeeking)(int* enabled) = 0;         // 4
    STDMETHOD(GetAvailableDuration)(LONGLONG* duration) = 0; // 5
    STDMETHOD(SetSourceParam)(int value) = 0;                // 6
    STDMETHOD(GetSourceParam)(int value) = 0;                // 7
};
VEK_COM_INTERFACE_IID(IYsfOggSource2, IID_IYsfOggSource2);

// Its presence tells the file graph that key-frame seeking is offered.
struct IYsfMatroskaSource : public IUnknown {
    STDMETHOD(SetKeyFrameSeeking)(int enable) = 0;   // 3
    STDMETHOD(GetKeyFrameSeeking)(int* enabled) = 0; // 4
    STDMETHOD(SetSourceParam)(int value) = 0;        // 5
    STDMETHOD(GetSourceParam)(int value) = 0;        // 6
};
VEK_COM_INTERFACE_IID(IYsfMatroskaSource, IID_IYsfMatroskaSource);

// Its presence tells the file graph that key-frame seeking is offered.
struct IYsfMp4Source : public IUnknown {
    STDMETHOD(Reserved3)() = 0;
    // 4: called with 1 before the graph lets the filter go: a stopped filter
    // whose pins are all disconnected closes its file at once.
    STDMETHOD(SetClosing)(int closing) = 0;
    STDMETHOD(Reserved5)() = 0;
    STDMETHOD(SetSourceParam)(int value) = 0;                // 6
    STDMETHOD(GetSourceParam)(int value) = 0;                // 7
    STDMETHOD(GetAvailableDuration)(LONGLONG* duration) = 0; // 8
};
VEK_COM_INTERFACE_IID(IYsfMp4Source, IID_IYsfMp4Source);
