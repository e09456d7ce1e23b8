/*
 * Sets out the binary contract between a video presenter, the mixer that feeds it and the renderer
 * that owns both. The renderer pairs mixer and presenter through InitializeRenderer, and the
 * presenter finds its partners through LookupService during InitServicePointers. From then on
 * control arrives as ProcessMessage calls and clock state changes, while frames are pulled from
 * the mixer by handing samples to IMFTransform::ProcessOutput. Tracked samples come back to their
 * allocator through an IMFAsyncCallback. The order of virtual methods, the field order of records
 * and the enum numbers are all part of the interface, so none of them may be rearranged.
 */
#pragma once
// The part of Media Foundation's presenter contract that the EVR presenter
// speaks: interfaces with their Windows method order and IIDs, attribute
// keys, records and result codes. There is no Media Foundation here ("MF.dll"
// does not load, so the presenter is never made for the host); these
// declarations let its logic be built and driven as it would be inside the
// Enhanced Video Renderer.

#include "platform/com/Automation.h"
#include "platform/com/Unknown.h"
#include "platform/d3d9/Dxva2Api.h"
#include "platform/dshow/Interfaces.h"

#include "platform/core/BitmapTypes.h"

#include <cstdint>
#include <functional>

// ---------------------------------------------------------------- result codes missing from the core table
#ifndef MF_E_TRANSFORM_TYPE_NOT_SET
#define MF_E_TRANSFORM_TYPE_NOT_SET static_cast<HRESULT>(0xC00D6D60)
#endif
#ifndef MF_E_TRANSFORM_STREAM_CHANGE
// ProcessOutput returns this when the mixer's output format is no longer valid; a new output type
// has to be agreed before more frames can be pulled.
#define MF_E_TRANSFORM_STREAM_CHANGE static_cast<HRESULT>(0xC00D6D61)
#endif
#ifndef MF_E_TRANSFORM_NEED_MORE_INPUT
// Has the failure bit set, so FAILED() is true for it, yet in a loop that drains the mixer it is
// the normal end: nothing more comes out until new input arrives. Test for it before general error
// handling.
#define MF_E_TRANSFORM_NEED_MORE_INPUT static_cast<HRESULT>(0xC00D6D72)
#endif
#ifndef MF_E_SAMPLEALLOCATOR_EMPTY
// Means that no free sample is left at the moment. It is a passing state that ends when a sample
// in use is given back.
#define MF_E_SAMPLEALLOCATOR_EMPTY static_cast<HRESULT>(0xC00D4A3E)
#endif

// DirectShow event codes the presenter sends besides those of the layer.
#ifndef EC_PROCESSING_LATENCY
#define EC_PROCESSING_LATENCY 0x21
#endif
#ifndef EC_SCRUB_TIME
#define EC_SCRUB_TIME 0x23
#endif

using MFTIME = LONGLONG;
using QWORD = uint64_t;
using UINT8 = uint8_t;
using UINT64 = uint64_t;

// ---------------------------------------------------------------- identifiers
// {2CD2D921-C447-44A7-A13C-4ADABFC247E3}
VEK_GUID(IID_IMFAttributes, 0x2CD2D921, 0xC447, 0x44A7, 0xA1, 0x3C, 0x4A, 0xDA, 0xBF, 0xC2, 0x47, 0xE3);
// {44AE0FA8-EA31-4109-8D2E-4CAE4997C555}
VEK_GUID(IID_IMFMediaType, 0x44AE0FA8, 0xEA31, 0x4109, 0x8D, 0x2E, 0x4C, 0xAE, 0x49, 0x97, 0xC5, 0x55);
// {B99F381F-A8F9-47A2-A5AF-CA3A225A3890}
VEK_GUID(IID_IMFVideoMediaType, 0xB99F381F, 0xA8F9, 0x47A2, 0xA5, 0xAF, 0xCA, 0x3A, 0x22, 0x5A, 0x38, 0x90);
// {C40A00F2-B93A-4D80-AE8C-5A1C634F58E4}
VEK_GUID(IID_IMFSample, 0xC40A00F2, 0xB93A, 0x4D80, 0xAE, 0x8C, 0x5A, 0x1C, 0x63, 0x4F, 0x58, 0xE4);
// {045FA593-8799-42B8-BC8D-8968C6453507}
VEK_GUID(IID_IMFMediaBuffer, 0x045FA593, 0x8799, 0x42B8, 0xBC, 0x8D, 0x89, 0x68, 0xC6, 0x45, 0x35, 0x07);
// {56C294D0-753E-4260-8D61-A3D8820B1D54}
VEK_GUID(IID_IMFDesiredSample, 0x56C294D0, 0x753E, 0x4260, 0x8D, 0x61, 0xA3, 0xD8, 0x82, 0x0B, 0x1D, 0x54);
// {245BF8E9-0755-40F7-88A5-AE0F18D55E17}
VEK_GUID(IID_IMFTrackedSample, 0x245BF8E9, 0x0755, 0x40F7, 0x88, 0xA5, 0xAE, 0x0F, 0x18, 0xD5, 0x5E, 0x17);
// {AC6B7889-0740-4D51-8619-905994A55CC6}
VEK_GUID(IID_IMFAsyncResult, 0xAC6B7889, 0x0740, 0x4D51, 0x86, 0x19, 0x90, 0x59, 0x94, 0xA5, 0x5C, 0xC6);
// {A27003CF-2354-4F2A-8D6A-AB7CFF15437E}
VEK_GUID(IID_IMFAsyncCallback, 0xA27003CF, 0x2354, 0x4F2A, 0x8D, 0x6A, 0xAB, 0x7C, 0xFF, 0x15, 0x43, 0x7E);
// {2EB1E945-18B8-4139-9B1A-D5D584818530}
VEK_GUID(IID_IMFClock, 0x2EB1E945, 0x18B8, 0x4139, 0x9B, 0x1A, 0xD5, 0xD5, 0x84, 0x81, 0x85, 0x30);
// {F6696E82-74F7-4F3D-A178-8A5E09C3659F}
VEK_GUID(IID_IMFClockStateSink, 0xF6696E82, 0x74F7, 0x4F3D, 0xA1, 0x78, 0x8A, 0x5E, 0x09, 0xC3, 0x65, 0x9F);
// {BF94C121-5B05-4E6F-8000-BA598961414D}
VEK_GUID(IID_IMFTransform, 0xBF94C121, 0x5B05, 0x4E6F, 0x80, 0x00, 0xBA, 0x59, 0x89, 0x61, 0x41, 0x4D);
// {FA993889-4383-415A-A930-DD472A8CF6F7}
VEK_GUID(IID_IMFTopologyServiceLookup, 0xFA993889, 0x4383, 0x415A, 0xA9, 0x30, 0xDD, 0x47, 0x2A, 0x8C, 0xF6,
         0xF7);
// {FA99388A-4383-415A-A930-DD472A8CF6F7}
VEK_GUID(IID_IMFTopologyServiceLookupClient, 0xFA99388A, 0x4383, 0x415A, 0xA9, 0x30, 0xDD, 0x47, 0x2A, 0x8C,
         0xF6, 0xF7);
// {A38D9567-5A9C-4F3C-B293-8EB415B279BA}
VEK_GUID(IID_IMFVideoDeviceID, 0xA38D9567, 0x5A9C, 0x4F3C, 0xB2, 0x93, 0x8E, 0xB4, 0x15, 0xB2, 0x79, 0xBA);
// {29AFF080-182A-4A5D-AF3B-448F3A6346CB}
VEK_GUID(IID_IMFVideoPresenter, 0x29AFF080, 0x182A, 0x4A5D, 0xAF, 0x3B, 0x44, 0x8F, 0x3A, 0x63, 0x46, 0xCB);
// {0A9CCDBC-D797-4563-9667-94EC5D79292D}
VEK_GUID(IID_IMFRateSupport, 0x0A9CCDBC, 0xD797, 0x4563, 0x96, 0x67, 0x94, 0xEC, 0x5D, 0x79, 0x29, 0x2D);
// {A490B1E4-AB84-4D31-A1B2-181E03B1077A}
VEK_GUID(IID_IMFVideoDisplayControl, 0xA490B1E4, 0xAB84, 0x4D31, 0xA1, 0xB2, 0x18, 0x1E, 0x03, 0xB1, 0x07, 0x7A);
// {DFDFD197-A9CA-43D8-B341-6AF3503792CD}
VEK_GUID(IID_IMFVideoRenderer, 0xDFDFD197, 0xA9CA, 0x43D8, 0xB3, 0x41, 0x6A, 0xF3, 0x50, 0x37, 0x92, 0xCD);
// {073CD2FC-6CF4-40B7-8859-E89552C841F8}
VEK_GUID(MR_VIDEO_MIXER_SERVICE, 0x073CD2FC, 0x6CF4, 0x40B7, 0x88, 0x59, 0xE8, 0x95, 0x52, 0xC8, 0x41, 0xF8);
// {7AAA1638-1B7F-4C93-BD89-5B9C9FB6FCF0}
VEK_GUID(VIDEO_ZOOM_RECT, 0x7AAA1638, 0x1B7F, 0x4C93, 0xBD, 0x89, 0x5B, 0x9C, 0x9F, 0xB6, 0xFC, 0xF0);

// {73646976-0000-0010-8000-00AA00389B71}
VEK_GUID(MFMediaType_Video, 0x73646976, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);
// {48EBA18E-F8C9-4687-BF11-0A74C9F96A8F}
VEK_GUID(MF_MT_MAJOR_TYPE, 0x48EBA18E, 0xF8C9, 0x4687, 0xBF, 0x11, 0x0A, 0x74, 0xC9, 0xF9, 0x6A, 0x8F);
// {F7E34C9A-42E8-4714-B74B-CB29D72C35E5}
VEK_GUID(MF_MT_SUBTYPE, 0xF7E34C9A, 0x42E8, 0x4714, 0xB7, 0x4B, 0xCB, 0x29, 0xD7, 0x2C, 0x35, 0xE5);
// {C9173739-5E56-461C-B713-46FB995CB95F}
VEK_GUID(MF_MT_ALL_SAMPLES_INDEPENDENT, 0xC9173739, 0x5E56, 0x461C, 0xB7, 0x13, 0x46, 0xFB, 0x99, 0x5C, 0xB9,
         0x5F);
// {B6BC765F-4C3B-40A4-BD51-2535B66FE09D}
VEK_GUID(MF_MT_USER_DATA, 0xB6BC765F, 0x4C3B, 0x40A4, 0xBD, 0x51, 0x25, 0x35, 0xB6, 0x6F, 0xE0, 0x9D);
// {1652C33D-D6B2-4012-B834-72030849A37D}
VEK_GUID(MF_MT_FRAME_SIZE, 0x1652C33D, 0xD6B2, 0x4012, 0xB8, 0x34, 0x72, 0x03, 0x08, 0x49, 0xA3, 0x7D);
// {C459A2E8-3D2C-4E44-B132-FEE5156C7BB0}
VEK_GUID(MF_MT_FRAME_RATE, 0xC459A2E8, 0x3D2C, 0x4E44, 0xB1, 0x32, 0xFE, 0xE5, 0x15, 0x6C, 0x7B, 0xB0);
// {C6376A1E-8D0A-4027-BE45-6D9A0AD39BB6}
VEK_GUID(MF_MT_PIXEL_ASPECT_RATIO, 0xC6376A1E, 0x8D0A, 0x4027, 0xBE, 0x45, 0x6D, 0x9A, 0x0A, 0xD3, 0x9B, 0xB6);
// {E2724BB8-E676-4806-B4B2-A8D6EFB44CCD}
VEK_GUID(MF_MT_INTERLACE_MODE, 0xE2724BB8, 0xE676, 0x4806, 0xB4, 0xB2, 0xA8, 0xD6, 0xEF, 0xB4, 0x4C, 0xCD);
// {3E23D450-2C75-4D25-A00E-B91670D12327}
VEK_GUID(MF_MT_YUV_MATRIX, 0x3E23D450, 0x2C75, 0x4D25, 0xA0, 0x0E, 0xB9, 0x16, 0x70, 0xD1, 0x23, 0x27);
// {5FB0FCE9-BE5C-4935-A811-EC838F8EED93}
VEK_GUID(MF_MT_TRANSFER_FUNCTION, 0x5FB0FCE9, 0xBE5C, 0x4935, 0xA8, 0x11, 0xEC, 0x83, 0x8F, 0x8E, 0xED, 0x93);
// {DBFBE4D7-0740-4EE0-8192-850AB0E21935}
VEK_GUID(MF_MT_VIDEO_PRIMARIES, 0xDBFBE4D7, 0x0740, 0x4EE0, 0x81, 0x92, 0x85, 0x0A, 0xB0, 0xE2, 0x19, 0x35);
// {C21B8EE5-B956-4071-8DAF-325EDF5CAB11}
VEK_GUID(MF_MT_VIDEO_NOMINAL_RANGE, 0xC21B8EE5, 0xB956, 0x4071, 0x8D, 0xAF, 0x32, 0x5E, 0xDF, 0x5C, 0xAB, 0x11);
// {53A0529C-890B-4216-8BF9-599367AD6D20}
VEK_GUID(MF_MT_VIDEO_LIGHTING, 0x53A0529C, 0x890B, 0x4216, 0x8B, 0xF9, 0x59, 0x93, 0x67, 0xAD, 0x6D, 0x20);
// {4B7F6BC3-8B13-40B2-A993-ABF630B8204E}
VEK_GUID(MF_MT_PAN_SCAN_ENABLED, 0x4B7F6BC3, 0x8B13, 0x40B2, 0xA9, 0x93, 0xAB, 0xF6, 0x30, 0xB8, 0x20, 0x4E);
// {79614DDE-9187-48FB-B8C7-4D52689DE649}
VEK_GUID(MF_MT_PAN_SCAN_APERTURE, 0x79614DDE, 0x9187, 0x48FB, 0xB8, 0xC7, 0x4D, 0x52, 0x68, 0x9D, 0xE6, 0x49);
// {66758743-7E5F-400D-980A-AA8596C85696}
VEK_GUID(MF_MT_GEOMETRIC_APERTURE, 0x66758743, 0x7E5F, 0x400D, 0x98, 0x0A, 0xAA, 0x85, 0x96, 0xC8, 0x56, 0x96);
// {D7388766-18FE-48C6-A177-EE894867C8C4}
VEK_GUID(MF_MT_MINIMUM_DISPLAY_APERTURE, 0xD7388766, 0x18FE, 0x48C6, 0xA1, 0x77, 0xEE, 0x89, 0x48, 0x67, 0xC8,
         0xC4);

// ---------------------------------------------------------------- records and enums
struct PROPVARIANT {
    // Tells which union member is valid. Set both together, since reading a member that does not
    // match vt yields garbage or a wild pointer.
    VARTYPE vt;
    // The three reserved words fill the two-byte vt up to eight bytes, so the union starts at
    // offset 8, where its 64-bit members are aligned.
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        ULONG ulVal;
        ULARGE_INTEGER uhVal;
        double dblVal;
        // A GUID takes 16 bytes and is held by pointer, so copying the PROPVARIANT copies the
        // pointer and both copies then name the same memory. The same is true of strings, blobs
        // and objects.
        CLSID* puuid;
        LPWSTR pwszVal;
        IUnknown* punkVal;
        struct {
            // Counts elements, which equals bytes here because each element is a UCHAR.
            ULONG cElems;
            UCHAR* pElems;
        } caub;
    };
};
using REFPROPVARIANT = const PROPVARIANT&;

// Each enumerator equals the VARTYPE that a PROPVARIANT carries for that kind of value, so vt and
// the attribute type can be compared or converted without a table.
enum MF_ATTRIBUTE_TYPE {
    MF_ATTRIBUTE_UINT32 = VT_UI4,
    MF_ATTRIBUTE_UINT64 = VT_UI8,
    MF_ATTRIBUTE_DOUBLE = VT_R8,
    MF_ATTRIBUTE_GUID = VT_CLSID,
    MF_ATTRIBUTE_STRING = VT_LPWSTR,
    // Two flags joined: VT_VECTOR 0x1000 and VT_UI1 0x11 give 0x1011, and such a value lives in
    // caub.
    MF_ATTRIBUTE_BLOB = VT_VECTOR | VT_UI1,
    MF_ATTRIBUTE_IUNKNOWN = VT_UNKNOWN
};

// Says whose keys must be found, with equal values, on the other side. With ours {A=1} and theirs
// {A=1, B=2}, OUR_ITEMS, INTERSECTION and SMALLER match, while THEIR_ITEMS and ALL_ITEMS fail
// because B is missing from ours.
enum MF_ATTRIBUTES_MATCH_TYPE {
    MF_ATTRIBUTES_MATCH_OUR_ITEMS = 0,
    MF_ATTRIBUTES_MATCH_THEIR_ITEMS = 1,
    MF_ATTRIBUTES_MATCH_ALL_ITEMS = 2,
    MF_ATTRIBUTES_MATCH_INTERSECTION = 3,
    MF_ATTRIBUTES_MATCH_SMALLER = 4
};

// These are separate bits that IsEqual combines; when every part agrees the result is 1 | 2 | 4 |
// 8 = 0xF.
#define MF_MEDIATYPE_EQUAL_MAJOR_TYPES 0x00000001
#define MF_MEDIATYPE_EQUAL_FORMAT_TYPES 0x00000002
#define MF_MEDIATYPE_EQUAL_FORMAT_DATA 0x00000004
#define MF_MEDIATYPE_EQUAL_FORMAT_USER_DATA 0x00000008

// Keeps rates exact where a float would round: 30000/1001 is about 29.97 frames per second. Check
// the denominator for zero before dividing.
struct MFRatio {
    DWORD Numerator;
    DWORD Denominator;
};
struct MFOffset {
    WORD fract;
    short value;
};
struct MFVideoArea {
    MFOffset OffsetX;
    MFOffset OffsetY;
    SIZE Area;
};
// The aperture attributes carry this struct as a raw blob, so padding would break the exchange:
// two offsets of 4 bytes and a SIZE of 8 make 16.
static_assert(sizeof(MFVideoArea) == 16);
struct MFVideoNormalizedRect {
    float left;
    float top;
    float right;
    float bottom;
};
static_assert(sizeof(MFVideoNormalizedRect) == 16);
// A declaration is enough for the pointer that GetVideoFormat returns; code that tries to read its
// fields will not compile.
struct MFVIDEOFORMAT; // not served

// Like the enums after it, this names just some of the values of the Windows enum. A media type
// can hold other numbers, so code that switches on one needs a default case.
enum MFVideoInterlaceMode { MFVideoInterlace_Unknown = 0, MFVideoInterlace_Progressive = 2 };
enum MFVideoTransferMatrix { MFVideoTransferMatrix_BT709 = 1, MFVideoTransferMatrix_BT601 = 2 };
enum MFVideoTransferFunction { MFVideoTransFunc_709 = 5 };
// BT.709 is 2 here, but 1 as a transfer matrix and 5 as a transfer function, so these constants
// must not be swapped between attributes even though all of them are stored as plain UINT32.
enum MFVideoPrimaries { MFVideoPrimaries_BT709 = 2 };
// With 16 to 235, luma 16 is black and 235 is white; reading such video as 0 to 255 makes it look
// washed out.
enum MFNominalRange { MFNominalRange_0_255 = 1, MFNominalRange_16_235 = 2 };
enum MFVideoLighting { MFVideoLighting_dim = 3 };

// Zero is the invalid state, so a zero-initialised variable does not pass for a running clock. The
// others count on from it: running 1, stopped 2, paused 3.
enum MFCLOCK_STATE { MFCLOCK_STATE_INVALID = 0, MFCLOCK_STATE_RUNNING, MFCLOCK_STATE_STOPPED, MFCLOCK_STATE_PAUSED };
struct MFCLOCK_PROPERTIES {
    uint64_t qwCorrelationRate;
    GUID guidClockId;
    DWORD dwClockFlags;
    uint64_t qwClockFrequency;
    DWORD dwClockTolerance;
    DWORD dwClockJitter;
};
// The largest LONGLONG, used as a marker and not as a time. OnClockStart gets it when playback
// resumes where it was; compare against it before doing arithmetic, since adding to it overflows.
#define PRESENTATION_CURRENT_POSITION 0x7FFFFFFFFFFFFFFFLL

enum MFRATE_DIRECTION { MFRATE_FORWARD = 0, MFRATE_REVERSE = 1 };

// The meaning of ulParam depends on the message; for STEP it carries the number of frames to step.
enum MFVP_MESSAGE_TYPE {
    MFVP_MESSAGE_FLUSH = 0,
    MFVP_MESSAGE_INVALIDATEMEDIATYPE = 1,
    // Says that the mixer has received input, which is the cue to try ProcessOutput again after it
    // asked for more.
    MFVP_MESSAGE_PROCESSINPUTNOTIFY = 2,
    MFVP_MESSAGE_BEGINSTREAMING = 3,
    MFVP_MESSAGE_ENDSTREAMING = 4,
    // No further input will come, but frames already queued may still be waiting for their time,
    // so playback is complete only after they have been shown.
    MFVP_MESSAGE_ENDOFSTREAM = 5,
    MFVP_MESSAGE_STEP = 6,
    MFVP_MESSAGE_CANCELSTEP = 7
};

enum MF_SERVICE_LOOKUP_TYPE {
    MF_SERVICE_LOOKUP_UPSTREAM = 0,
    MF_SERVICE_LOOKUP_UPSTREAM_DIRECT,
    MF_SERVICE_LOOKUP_DOWNSTREAM,
    MF_SERVICE_LOOKUP_DOWNSTREAM_DIRECT,
    MF_SERVICE_LOOKUP_ALL,
    MF_SERVICE_LOOKUP_GLOBAL
};

// Asks whether a type would be accepted without making it current, so a candidate can be tried
// while the old type stays in force.
#define MFT_SET_TYPE_TEST_ONLY 0x00000001

// Declared ahead because MFT_OUTPUT_DATA_BUFFER needs the pointer type before the interface is
// defined. IMFMediaEvent and IMFCollection stay incomplete in this header, so here they can only
// be passed on as pointers.
struct IMFSample;
struct IMFMediaEvent;
struct IMFCollection;

struct MFT_INPUT_STREAM_INFO {
    LONGLONG hnsMaxLatency;
    DWORD dwFlags;
    DWORD cbSize;
    DWORD cbMaxLookahead;
    DWORD cbAlignment;
};
struct MFT_OUTPUT_STREAM_INFO {
    DWORD dwFlags;
    DWORD cbSize;
    DWORD cbAlignment;
};
struct MFT_OUTPUT_DATA_BUFFER {
    DWORD dwStreamID;
    // For a presenter pulling frames, the caller puts its own sample here and the mixer draws into
    // the surface behind it.
    IMFSample* pSample;
    DWORD dwStatus;
    // May be filled in by the transform, in which case the caller has to release it, even if it
    // has no use for the events.
    IMFCollection* pEvents;
};
// With SET_D3D_MANAGER the ulParam of ProcessMessage holds an interface pointer, which is why that
// parameter is pointer-sized.
enum MFT_MESSAGE_TYPE { MFT_MESSAGE_COMMAND_FLUSH = 0, MFT_MESSAGE_SET_D3D_MANAGER = 2 };

// ---------------------------------------------------------------- interfaces
struct IMFAttributes : public IUnknown {
    STDMETHOD(GetItem)(REFGUID guidKey, PROPVARIANT* pValue) = 0;
    STDMETHOD(GetItemType)(REFGUID guidKey, MF_ATTRIBUTE_TYPE* pType) = 0;
    STDMETHOD(CompareItem)(REFGUID guidKey, REFPROPVARIANT Value, BOOL* pbResult) = 0;
    STDMETHOD(Compare)(IMFAttributes* pTheirs, MF_ATTRIBUTES_MATCH_TYPE MatchType, BOOL* pbResult) = 0;
    STDMETHOD(GetUINT32)(REFGUID guidKey, UINT32* punValue) = 0;
    STDMETHOD(GetUINT64)(REFGUID guidKey, UINT64* punValue) = 0;
    STDMETHOD(GetDouble)(REFGUID guidKey, double* pfValue) = 0;
    STDMETHOD(GetGUID)(REFGUID guidKey, GUID* pguidValue) = 0;
    STDMETHOD(GetStringLength)(REFGUID guidKey, UINT32* pcchLength) = 0;
    STDMETHOD(GetString)(REFGUID guidKey, LPWSTR pwszValue, UINT32 cchBufSize, UINT32* pcchLength) = 0;
    STDMETHOD(GetAllocatedString)(REFGUID guidKey, LPWSTR* ppwszValue, UINT32* pcchLength) = 0;
    STDMETHOD(GetBlobSize)(REFGUID guidKey, UINT32* pcbBlobSize) = 0;
    STDMETHOD(GetBlob)(REFGUID guidKey, UINT8* pBuf, UINT32 cbBufSize, UINT32* pcbBlobSize) = 0;
    STDMETHOD(GetAllocatedBlob)(REFGUID guidKey, UINT8** ppBuf, UINT32* pcbSize) = 0;
    STDMETHOD(GetUnknown)(REFGUID guidKey, REFIID riid, LPVOID* ppv) = 0;
    STDMETHOD(SetItem)(REFGUID guidKey, REFPROPVARIANT Value) = 0;
    STDMETHOD(DeleteItem)(REFGUID guidKey) = 0;
    STDMETHOD(DeleteAllItems)() = 0;
    STDMETHOD(SetUINT32)(REFGUID guidKey, UINT32 unValue) = 0;
    STDMETHOD(SetUINT64)(REFGUID guidKey, UINT64 unValue) = 0;
    STDMETHOD(SetDouble)(REFGUID guidKey, double fValue) = 0;
    STDMETHOD(SetGUID)(REFGUID guidKey, REFGUID guidValue) = 0;
    STDMETHOD(SetString)(REFGUID guidKey, LPCWSTR wszValue) = 0;
    STDMETHOD(SetBlob)(REFGUID guidKey, const UINT8* pBuf, UINT32 cbBufSize) = 0;
    STDMETHOD(SetUnknown)(REFGUID guidKey, IUnknown* pUnknown) = 0;
    STDMETHOD(LockStore)() = 0;
    STDMETHOD(UnlockStore)() = 0;
    STDMETHOD(GetCount)(UINT32* pcItems) = 0;
    STDMETHOD(GetItemByIndex)(UINT32 unIndex, GUID* pguidKey, PROPVARIANT* pValue) = 0;
    STDMETHOD(CopyAllItems)(IMFAttributes* pDest) = 0;
};
VEK_COM_INTERFACE_IID(IMFAttributes, IID_IMFAttributes);

struct IMFMediaBuffer : public IUnknown {
    // The returned address is valid until the matching Unlock, so every successful Lock needs one,
    // also on error paths.
    STDMETHOD(Lock)(BYTE** ppbBuffer, DWORD* pcbMaxLength, DWORD* pcbCurrentLength) = 0;
    STDMETHOD(Unlock)() = 0;
    STDMETHOD(GetCurrentLength)(DWORD* pcbCurrentLength) = 0;
    STDMETHOD(SetCurrentLength)(DWORD cbCurrentLength) = 0;
    STDMETHOD(GetMaxLength)(DWORD* pcbMaxLength) = 0;
};
VEK_COM_INTERFACE_IID(IMFMediaBuffer, IID_IMFMediaBuffer);

struct IMFSample : public IMFAttributes {
    // Follows the 3 methods of IUnknown and the 30 of IMFAttributes, so it is vtable slot 33
    // counting from zero. A method added to IMFAttributes would shift this and all later slots.
    STDMETHOD(GetSampleFlags)(DWORD* pdwSampleFlags) = 0;
    STDMETHOD(SetSampleFlags)(DWORD dwSampleFlags) = 0;
    // Times are in units of 100 ns, so one second is 10,000,000. A sample need not have a time, so
    // check the result before using the value.
    STDMETHOD(GetSampleTime)(LONGLONG* phnsSampleTime) = 0;
    STDMETHOD(SetSampleTime)(LONGLONG hnsSampleTime) = 0;
    STDMETHOD(GetSampleDuration)(LONGLONG* phnsSampleDuration) = 0;
    STDMETHOD(SetSampleDuration)(LONGLONG hnsSampleDuration) = 0;
    STDMETHOD(GetBufferCount)(DWORD* pdwBufferCount) = 0;
    // The index starts at zero and the caller releases the buffer it receives. A sample made from
    // a null surface has no buffer, so even index 0 can fail.
    STDMETHOD(GetBufferByIndex)(DWORD dwIndex, IMFMediaBuffer** ppBuffer) = 0;
    STDMETHOD(ConvertToContiguousBuffer)(IMFMediaBuffer** ppBuffer) = 0;
    STDMETHOD(AddBuffer)(IMFMediaBuffer* pBuffer) = 0;
    STDMETHOD(RemoveBufferByIndex)(DWORD dwIndex) = 0;
    STDMETHOD(RemoveAllBuffers)() = 0;
    STDMETHOD(GetTotalLength)(DWORD* pcbTotalLength) = 0;
    STDMETHOD(CopyToBuffer)(IMFMediaBuffer* pBuffer) = 0;
};
VEK_COM_INTERFACE_IID(IMFSample, IID_IMFSample);

struct IMFMediaType : public IMFAttributes {
    STDMETHOD(GetMajorType)(GUID* pguidMajorType) = 0;
    STDMETHOD(IsCompressedFormat)(BOOL* pfCompressed) = 0;
    // By contract, types that differ give S_FALSE, which SUCCEEDED() accepts. Compare with S_OK
    // for full equality, or look at the flag bits for the parts that matter.
    STDMETHOD(IsEqual)(IMFMediaType* pIMediaType, DWORD* pdwFlags) = 0;
    // What comes back must go to FreeRepresentation with the same GUID, since that GUID tells the
    // media type how the block was built.
    STDMETHOD(GetRepresentation)(GUID guidRepresentation, LPVOID* ppvRepresentation) = 0;
    STDMETHOD(FreeRepresentation)(GUID guidRepresentation, LPVOID pvRepresentation) = 0;
};
VEK_COM_INTERFACE_IID(IMFMediaType, IID_IMFMediaType);

struct IMFVideoMediaType : public IMFMediaType {
    STDMETHOD_(const MFVIDEOFORMAT*, GetVideoFormat)() = 0;
    STDMETHOD(GetVideoRepresentation)(GUID guidRepresentation, LPVOID* ppvRepresentation, LONG lStride) = 0;
};
VEK_COM_INTERFACE_IID(IMFVideoMediaType, IID_IMFVideoMediaType);

struct IMFAsyncResult : public IUnknown {
    STDMETHOD(GetState)(IUnknown** ppunkState) = 0;
    // The return value is the outcome of the asynchronous operation itself, not a report on
    // whether this call worked.
    STDMETHOD(GetStatus)() = 0;
    STDMETHOD(SetStatus)(HRESULT hrStatus) = 0;
    STDMETHOD(GetObject)(IUnknown** ppObject) = 0;
    // Gives a borrowed pointer: the caller must not release it, unlike the one from GetState.
    STDMETHOD_(IUnknown*, GetStateNoAddRef)() = 0;
};
VEK_COM_INTERFACE_IID(IMFAsyncResult, IID_IMFAsyncResult);

struct IMFAsyncCallback : public IUnknown {
    STDMETHOD(GetParameters)(DWORD* pdwFlags, DWORD* pdwQueue) = 0;
    // Tracked samples reach their allocator here from the work queue, so it can run alongside
    // other presenter code, and state shared with that code needs a lock.
    STDMETHOD(Invoke)(IMFAsyncResult* pAsyncResult) = 0;
};
VEK_COM_INTERFACE_IID(IMFAsyncCallback, IID_IMFAsyncCallback);

struct IMFDesiredSample : public IUnknown {
    STDMETHOD(GetDesiredSampleTimeAndDuration)(LONGLONG* phnsSampleTime, LONGLONG* phnsSampleDuration) = 0;
    // Returns nothing, so a failure cannot be reported. The time set here tells the mixer which
    // moment the frame should show.
    STDMETHOD_(void, SetDesiredSampleTimeAndDuration)(LONGLONG hnsSampleTime, LONGLONG hnsSampleDuration) = 0;
    // Call it before a sample is reused for ordinary playback, or the mixer would still see the
    // time asked for earlier.
    STDMETHOD_(void, Clear)() = 0;
};
VEK_COM_INTERFACE_IID(IMFDesiredSample, IID_IMFDesiredSample);

struct IMFTrackedSample : public IUnknown {
    // Once the last outside reference is gone, the sample is handed to this callback instead of
    // being destroyed, which lets a pool reuse its surface. The state object comes back through
    // GetState of the async result and the sample through GetObject.
    STDMETHOD(SetAllocator)(IMFAsyncCallback* pSampleAllocator, IUnknown* pUnkState) = 0;
};
VEK_COM_INTERFACE_IID(IMFTrackedSample, IID_IMFTrackedSample);

struct IMFClock : public IUnknown {
    STDMETHOD(GetClockCharacteristics)(DWORD* pdwCharacteristics) = 0;
    // Both times are read at the same moment, so they can be related to each other. A frame due at
    // 10,400,000 when the clock reads 10,000,000 is 400,000 units early, which is 40 ms at normal
    // rate.
    STDMETHOD(GetCorrelatedTime)(DWORD dwReserved, LONGLONG* pllClockTime, MFTIME* phnsSystemTime) = 0;
    STDMETHOD(GetContinuityKey)(DWORD* pdwContinuityKey) = 0;
    STDMETHOD(GetState)(DWORD dwReserved, MFCLOCK_STATE* peClockState) = 0;
    STDMETHOD(GetProperties)(MFCLOCK_PROPERTIES* pClockProperties) = 0;
};
VEK_COM_INTERFACE_IID(IMFClock, IID_IMFClock);

struct IMFClockStateSink : public IUnknown {
    STDMETHOD(OnClockStart)(MFTIME hnsSystemTime, LONGLONG llClockStartOffset) = 0;
    STDMETHOD(OnClockStop)(MFTIME hnsSystemTime) = 0;
    STDMETHOD(OnClockPause)(MFTIME hnsSystemTime) = 0;
    STDMETHOD(OnClockRestart)(MFTIME hnsSystemTime) = 0;
    // A rate of 0 means scrubbing and a negative one reverse play, so waiting times must not be
    // divided by the rate without checking it.
    STDMETHOD(OnClockSetRate)(MFTIME hnsSystemTime, float flRate) = 0;
};
VEK_COM_INTERFACE_IID(IMFClockStateSink, IID_IMFClockStateSink);

struct IMFTransform : public IUnknown {
    STDMETHOD(GetStreamLimits)
    (DWORD* pdwInputMinimum, DWORD* pdwInputMaximum, DWORD* pdwOutputMinimum, DWORD* pdwOutputMaximum) = 0;
    STDMETHOD(GetStreamCount)(DWORD* pcInputStreams, DWORD* pcOutputStreams) = 0;
    STDMETHOD(GetStreamIDs)
    (DWORD dwInputIDArraySize, DWORD* pdwInputIDs, DWORD dwOutputIDArraySize, DWORD* pdwOutputIDs) = 0;
    STDMETHOD(GetInputStreamInfo)(DWORD dwInputStreamID, MFT_INPUT_STREAM_INFO* pStreamInfo) = 0;
    STDMETHOD(GetOutputStreamInfo)(DWORD dwOutputStreamID, MFT_OUTPUT_STREAM_INFO* pStreamInfo) = 0;
    STDMETHOD(GetAttributes)(IMFAttributes** pAttributes) = 0;
    STDMETHOD(GetInputStreamAttributes)(DWORD dwInputStreamID, IMFAttributes** pAttributes) = 0;
    STDMETHOD(GetOutputStreamAttributes)(DWORD dwOutputStreamID, IMFAttributes** pAttributes) = 0;
    STDMETHOD(DeleteInputStream)(DWORD dwStreamID) = 0;
    STDMETHOD(AddInputStreams)(DWORD cStreams, DWORD* adwStreamIDs) = 0;
    // Types are listed from index 0 upwards until the call fails, in the transform's order of
    // preference.
    STDMETHOD(GetInputAvailableType)(DWORD dwInputStreamID, DWORD dwTypeIndex, IMFMediaType** ppType) = 0;
    STDMETHOD(GetOutputAvailableType)(DWORD dwOutputStreamID, DWORD dwTypeIndex, IMFMediaType** ppType) = 0;
    STDMETHOD(SetInputType)(DWORD dwInputStreamID, IMFMediaType* pType, DWORD dwFlags) = 0;
    STDMETHOD(SetOutputType)(DWORD dwOutputStreamID, IMFMediaType* pType, DWORD dwFlags) = 0;
    STDMETHOD(GetInputCurrentType)(DWORD dwInputStreamID, IMFMediaType** ppType) = 0;
    STDMETHOD(GetOutputCurrentType)(DWORD dwOutputStreamID, IMFMediaType** ppType) = 0;
    STDMETHOD(GetInputStatus)(DWORD dwInputStreamID, DWORD* pdwFlags) = 0;
    STDMETHOD(GetOutputStatus)(DWORD* pdwFlags) = 0;
    STDMETHOD(SetOutputBounds)(LONGLONG hnsLowerBound, LONGLONG hnsUpperBound) = 0;
    STDMETHOD(ProcessEvent)(DWORD dwInputStreamID, IMFMediaEvent* pEvent) = 0;
    STDMETHOD(ProcessMessage)(MFT_MESSAGE_TYPE eMessage, ULONG_PTR ulParam) = 0;
    STDMETHOD(ProcessInput)(DWORD dwInputStreamID, IMFSample* pSample, DWORD dwFlags) = 0;
    // The count is the length of the array. Besides plain failures, expect the need-more-input and
    // stream-change codes, which steer the caller's loop.
    STDMETHOD(ProcessOutput)
    (DWORD dwFlags, DWORD cOutputBufferCount, MFT_OUTPUT_DATA_BUFFER* pOutputSamples, DWORD* pdwStatus) = 0;
};
VEK_COM_INTERFACE_IID(IMFTransform, IID_IMFTransform);

struct IMFTopologyServiceLookup : public IUnknown {
    // pnObjects works both ways: it goes in as the room in ppvObjects and comes out as the number
    // found, so set it to 1 before asking for a single pointer.
    STDMETHOD(LookupService)
    (MF_SERVICE_LOOKUP_TYPE Type, DWORD dwIndex, REFGUID guidService, REFIID riid, LPVOID* ppvObjects,
     DWORD* pnObjects) = 0;
};
VEK_COM_INTERFACE_IID(IMFTopologyServiceLookup, IID_IMFTopologyServiceLookup);

struct IMFTopologyServiceLookupClient : public IUnknown {
    // The lookup object is meant for use during this call; keep the services obtained from it, not
    // the lookup itself.
    STDMETHOD(InitServicePointers)(IMFTopologyServiceLookup* pLookup) = 0;
    // Drop every pointer gained in InitServicePointers here. The renderer holds the presenter, so
    // a presenter that kept its references would form a cycle and neither would be freed.
    STDMETHOD(ReleaseServicePointers)() = 0;
};
VEK_COM_INTERFACE_IID(IMFTopologyServiceLookupClient, IID_IMFTopologyServiceLookupClient);

struct IMFVideoDeviceID : public IUnknown {
    // The renderer compares the identifiers given by mixer and presenter and refuses a pair that
    // does not agree on the device type.
    STDMETHOD(GetDeviceID)(IID* pDeviceID) = 0;
};
VEK_COM_INTERFACE_IID(IMFVideoDeviceID, IID_IMFVideoDeviceID);

// Deriving from the clock sink means a single object gets clock changes and messages, and these
// may arrive on different threads.
struct IMFVideoPresenter : public IMFClockStateSink {
    STDMETHOD(ProcessMessage)(MFVP_MESSAGE_TYPE eMessage, ULONG_PTR ulParam) = 0;
    STDMETHOD(GetCurrentMediaType)(IMFVideoMediaType** ppMediaType) = 0;
};
VEK_COM_INTERFACE_IID(IMFVideoPresenter, IID_IMFVideoPresenter);

struct IMFRateSupport : public IUnknown {
    STDMETHOD(GetSlowestRate)(MFRATE_DIRECTION eDirection, BOOL fThin, float* pflRate) = 0;
    STDMETHOD(GetFastestRate)(MFRATE_DIRECTION eDirection, BOOL fThin, float* pflRate) = 0;
    // The nearest rate lets a caller fall back: if 2.0 is the fastest and 4.0 is asked for, the
    // call fails and reports 2.0.
    STDMETHOD(IsRateSupported)(BOOL fThin, float flRate, float* pflNearestSupportedRate) = 0;
};
VEK_COM_INTERFACE_IID(IMFRateSupport, IID_IMFRateSupport);

struct IMFVideoDisplayControl : public IUnknown {
    // The first size is in pixels, the second gives the shape for display: 720x576 video meant for
    // a 16:9 screen has an aspect such as 16 by 9.
    STDMETHOD(GetNativeVideoSize)(SIZE* pszVideo, SIZE* pszARVideo) = 0;
    STDMETHOD(GetIdealVideoSize)(SIZE* pszMin, SIZE* pszMax) = 0;
    // The source is in fractions of the picture and the destination in window pixels. A null
    // pointer leaves that rectangle unchanged. The const applies to the LPRECT pointer, not to the
    // RECT it points to, so the compiler does not stop writes through it.
    STDMETHOD(SetVideoPosition)(const MFVideoNormalizedRect* pnrcSource, const LPRECT prcDest) = 0;
    STDMETHOD(GetVideoPosition)(MFVideoNormalizedRect* pnrcSource, LPRECT prcDest) = 0;
    STDMETHOD(SetAspectRatioMode)(DWORD dwAspectRatioMode) = 0;
    STDMETHOD(GetAspectRatioMode)(DWORD* pdwAspectRatioMode) = 0;
    STDMETHOD(SetVideoWindow)(HWND hwndVideo) = 0;
    STDMETHOD(GetVideoWindow)(HWND* phwndVideo) = 0;
    STDMETHOD(RepaintVideo)() = 0;
    // The caller sets biSize beforehand and frees the returned bitmap bits with CoTaskMemFree.
    STDMETHOD(GetCurrentImage)(BITMAPINFOHEADER* pBih, BYTE** pDib, DWORD* pcbDib, LONGLONG* pTimeStamp) = 0;
    // A COLORREF keeps red in its lowest byte, so pure red is 0x000000FF, while a Direct3D colour
    // has it at 0x00FF0000. Swap red and blue when passing it on.
    STDMETHOD(SetBorderColor)(COLORREF Clr) = 0;
    STDMETHOD(GetBorderColor)(COLORREF* pClr) = 0;
    STDMETHOD(SetRenderingPrefs)(DWORD dwRenderFlags) = 0;
    STDMETHOD(GetRenderingPrefs)(DWORD* pdwRenderFlags) = 0;
    STDMETHOD(SetFullscreen)(BOOL fFullscreen) = 0;
    STDMETHOD(GetFullscreen)(BOOL* pfFullscreen) = 0;
};
VEK_COM_INTERFACE_IID(IMFVideoDisplayControl, IID_IMFVideoDisplayControl);

struct IMFVideoRenderer : public IUnknown {
    STDMETHOD(InitializeRenderer)(IMFTransform* pVideoMixer, IMFVideoPresenter* pVideoPresenter) = 0;
};
VEK_COM_INTERFACE_IID(IMFVideoRenderer, IID_IMFVideoRenderer);

// ---------------------------------------------------------------- the four functions the presenter calls
// A new, empty media type.
HRESULT MFCreateMediaType(IMFMediaType** ppMFType);
// 100-ns units per frame for a frame rate (numerator/denominator).
HRESULT MFFrameRateToAverageTimePerFrame(UINT32 unNumerator, UINT32 unDenominator, UINT64* punAverageTimePerFrame);
// The object's IMFGetService, asked for the service.
HRESULT MFGetService(IUnknown* punkObject, REFGUID guidService, REFIID riid, LPVOID* ppvObject);
// A video sample whose one buffer is the Direct3D surface (none for null). The
// sample answers IMFDesiredSample and IMFTrackedSample.
HRESULT MFCreateVideoSampleFromSurface(IUnknown* pUnkSurface, IMFSample** ppSample);

namespace vek::mf {

// Media Foundation's work queue, which runs the release callbacks of tracked
// samples. Waits until every item posted so far has run (for tests and shut-down).
void FlushWorkQueue();
// Runs the function on the work queue.
void PostWork(std::function<void()> work);

} // namespace vek::mf
