#pragma once
// The in-process subtitle provider interfaces of the player control, and the
// sample interface of the text pass-through filter that its stream provider
// reads. Times are signed counts of 100 ns. A position names one entry of a
// provider; 0 names none. Positions are ids (an index or a sequence number),
// never addresses, so a stale one answers as a missing record.

#include "platform/com/Unknown.h"
#include "subtitle/ISubtitle.h"
#include "platform/core/WinTypes.h"

#include <cstdint>

using SUBPOSITION = uint32_t;

// {53AEDFEB-8213-4EB0-8DE3-28282BC5A42C}
VEK_GUID(IID_ISubPicProvider, 0x53AEDFEB, 0x8213, 0x4EB0, 0x8D, 0xE3, 0x28, 0x28, 0x2B, 0xC5, 0xA4, 0x2C);
// {53AEDFCB-8213-4EB0-8DE3-28282BC5A42C}
VEK_GUID(IID_ISubStream, 0x53AEDFCB, 0x8213, 0x4EB0, 0x8D, 0xE3, 0x28, 0x28, 0x2B, 0xC5, 0xA4, 0x2C);
// {53AEDFDB-8213-4EB0-8DE3-28282BC5A42C}
VEK_GUID(IID_ISamiLanguage, 0x53AEDFDB, 0x8213, 0x4EB0, 0x8D, 0xE3, 0x28, 0x28, 0x2B, 0xC5, 0xA4, 0x2C);
// {63AEDFEB-8213-4EB0-8DE3-28282BC5A42C}
VEK_GUID(IID_ISubTextStream, 0x63AEDFEB, 0x8213, 0x4EB0, 0x8D, 0xE3, 0x28, 0x28, 0x2B, 0xC5, 0xA4, 0x2C);

// The drawing target of RenderEntry: 32-bit pixels, rows bottom-up.
struct SubPicDesc {
    int32_t w = 0;
    int32_t h = 0;
    int32_t pitch = 0; // bytes per row
    uint16_t bpp = 32;
    void* bits = nullptr;
};

// What the factory reads a file with.
struct SubtitleLoadOptions {
    int32_t defaultColour = -1;   // 0x00BBGGRR; -1 none
    int32_t lineBreakMode = 0;    // non-zero: lines of one SAMI cue joined with a line feed
    int32_t codePage = -1;        // -1: detect
    int32_t frameRateNum = 23976; // frame-counted formats, when both are above 0
    int32_t frameRateDen = 1000;
};

struct ISubPicProvider : public IUnknown {
    STDMETHOD_(SUBPOSITION, GetFirstEntry)() = 0;
    STDMETHOD_(SUBPOSITION, GetLastEntry)() = 0;
    STDMETHOD_(SUBPOSITION, GetNextEntry)(SUBPOSITION pos) = 0;
    STDMETHOD_(SUBPOSITION, GetPrevEntry)(SUBPOSITION pos) = 0;
    STDMETHOD_(SUBPOSITION, FindEntryAt)(SUBPOSITION hint, int64_t time) = 0;
    STDMETHOD_(int, GetKind)() = 0;
    // The text stays owned by the provider.
    STDMETHOD(GetEntryText)(SUBPOSITION pos, wchar_t** text) = 0;
    STDMETHOD(RenderEntry)(SUBPOSITION pos, SubPicDesc* target, RECT* bounds) = 0;
    STDMETHOD(GetEntryStart)(SUBPOSITION pos, int64_t* start) = 0;
    STDMETHOD(GetEntryDuration)(SUBPOSITION pos, int64_t* duration) = 0;
    STDMETHOD(SetDelay)(int64_t delay) = 0;
    STDMETHOD_(int64_t, GetDelay)() = 0;
};
VEK_COM_INTERFACE_IID(ISubPicProvider, IID_ISubPicProvider);

// The presenter draws subtitle objects: a provider reaches it through a face
// that shows the provider's entries. The face borrows the provider; its owner
// takes the provider out before releasing it.
struct ISubPicProviderFace : public ISubtitle {
    virtual void SetProvider(ISubPicProvider* provider) = 0;
};

struct ISubStream : public IUnknown {
    STDMETHOD_(int, GetStreamCount)() = 0;
    // name: CoTaskMemAlloc copy the caller frees.
    STDMETHOD(GetStreamInfo)(int index, wchar_t** name, LCID* lcid) = 0;
    STDMETHOD_(int, GetStream)() = 0;
    STDMETHOD(SetStream)(int index) = 0;
};
VEK_COM_INTERFACE_IID(ISubStream, IID_ISubStream);

struct ISamiLanguage : public IUnknown {
    STDMETHOD_(int, GetLanguageCount)() = 0;
    STDMETHOD_(int, GetLanguageId)(int index) = 0;
    STDMETHOD(SelectLanguage)(int id) = 0;
    STDMETHOD_(int, GetCurrentLanguage)() = 0;
    STDMETHOD_(BOOL, HasLanguage)(int id) = 0;
};
VEK_COM_INTERFACE_IID(ISamiLanguage, IID_ISamiLanguage);

// Queued text samples, oldest first; every call under the queue's lock.
struct ISubTextStream : public IUnknown {
    STDMETHOD_(SUBPOSITION, GetFirstEntry)() = 0;
    STDMETHOD_(SUBPOSITION, GetLastEntry)() = 0;
    STDMETHOD_(SUBPOSITION, GetNextEntry)(SUBPOSITION pos) = 0;
    STDMETHOD_(SUBPOSITION, GetPrevEntry)(SUBPOSITION pos) = 0;
    // The oldest sample with start <= time < stop (a negative time counts as 0).
    STDMETHOD_(SUBPOSITION, FindEntryAt)(SUBPOSITION unused, int64_t time) = 0;
    // Drops every sample queued before `pos`, then gives its text, which lives
    // until a later call drops the sample.
    STDMETHOD(GetEntryText)(SUBPOSITION pos, wchar_t** text) = 0;
    STDMETHOD(GetEntryStart)(SUBPOSITION pos, int64_t* start) = 0;
    STDMETHOD(GetEntryDuration)(SUBPOSITION pos, int64_t* duration) = 0;
    STDMETHOD(GetTrackName)(wchar_t** name) = 0;
};
VEK_COM_INTERFACE_IID(ISubTextStream, IID_ISubTextStream);
