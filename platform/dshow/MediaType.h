#pragma once
// CMediaType, the base classes' owning wrapper of AM_MEDIA_TYPE, and the
// media-type helper functions. Format blocks are task memory
// (CoTaskMemAlloc), so a type handed out by one module can be freed by any.

#include "platform/dshow/DShowTypes.h"

class CMediaType : public AM_MEDIA_TYPE {
public:
    CMediaType();
    explicit CMediaType(const GUID* majortype);
    CMediaType(const AM_MEDIA_TYPE& type, HRESULT* phr = nullptr);
    CMediaType(const CMediaType& type, HRESULT* phr = nullptr);
    ~CMediaType();

    CMediaType& operator=(const CMediaType& type);
    CMediaType& operator=(const AM_MEDIA_TYPE& type);
    BOOL operator==(const CMediaType& rt) const;
    BOOL operator!=(const CMediaType& rt) const;

    HRESULT Set(const CMediaType& rt);
    HRESULT Set(const AM_MEDIA_TYPE& rt);

    BOOL IsValid() const; // a major type is set
    const GUID* Type() const { return &majortype; }
    void SetType(const GUID* ptype) { majortype = *ptype; }
    const GUID* Subtype() const { return &subtype; }
    void SetSubtype(const GUID* ptype) { subtype = *ptype; }
    BOOL IsFixedSize() const { return bFixedSizeSamples; }
    BOOL IsTemporalCompressed() const { return bTemporalCompression; }
    ULONG GetSampleSize() const;
    void SetSampleSize(ULONG sz);
    void SetVariableSize();
    void SetTemporalCompression(BOOL bCompressed);

    const GUID* FormatType() const { return &formattype; }
    void SetFormatType(const GUID* pformattype) { formattype = *pformattype; }
    BYTE* Format() const { return pbFormat; }
    ULONG FormatLength() const { return cbFormat; }
    // Copies the bytes into a new format block; FALSE when out of memory.
    BOOL SetFormat(const BYTE* pformat, ULONG length);
    // A new zeroed block of the length (the old one is freed); null when out of memory.
    BYTE* AllocFormatBuffer(ULONG length);
    // Keeps the old bytes that fit; null when out of memory (the old block stays).
    BYTE* ReallocFormatBuffer(ULONG length);
    void ResetFormatBuffer();

    void InitMediaType();
    // True when every part of the partial type that is not GUID_NULL matches.
    BOOL MatchesPartial(const CMediaType* ppartial) const;
    // True when the major type or the format type is GUID_NULL.
    BOOL IsPartiallySpecified() const;
};

// Frees the format block and the object reference of a type (not the struct).
void FreeMediaType(AM_MEDIA_TYPE& mt);
// Frees a type made by CreateMediaType or handed out by an enumerator.
void DeleteMediaType(AM_MEDIA_TYPE* pmt);
// A task-memory copy of the type; null when out of memory.
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* pSrc);
// Deep copy into an empty destination; E_OUTOFMEMORY leaves it without format.
HRESULT CopyMediaType(AM_MEDIA_TYPE* pmtTarget, const AM_MEDIA_TYPE* pmtSource);
// An audio type (MEDIATYPE_Audio, subtype from the format tag) for the wave format.
HRESULT CreateAudioMediaType(const WAVEFORMATEX* pwfx, AM_MEDIA_TYPE* pmt, BOOL bSetFormat);

// Bitmap helpers.
const GUID GetBitmapSubtype(const BITMAPINFOHEADER* pHeader);
WORD GetBitCount(const GUID* pSubtype);
// The bytes of an uncompressed picture described by the header.
DWORD GetBitmapSize(const BITMAPINFOHEADER* pHeader);
// The short name of an uncompressed subtype ("RGB24", "YUY2"...), else "UNKNOWN".
const char* GetSubtypeName(const GUID* pSubtype);
