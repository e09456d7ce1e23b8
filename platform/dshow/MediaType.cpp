/*
 * Implements the ownership rules of AM_MEDIA_TYPE and the CMediaType class built on them, plus
 * helpers that derive subtypes and sizes from bitmap headers. A media type owns its format block,
 * allocated with CoTaskMemAlloc, and one reference on pUnk. Copies go through CopyMediaType and
 * releases through FreeMediaType; CMediaType calls them from its constructors, Set and destructor.
 * CopyMediaType overwrites its target without freeing it, so a target that already owns something
 * must be freed first, as Set does.
 */
#include "platform/dshow/MediaType.h"

#include "platform/com/ComRuntime.h"

#include <climits>
#include <cstdint>
#include <cstring>

namespace {

void ClearType(AM_MEDIA_TYPE& mt) {
    std::memset(&mt, 0, sizeof(mt));
}

} // namespace

// Releases what the structure owns but not the structure itself. Clearing the fields afterwards
// means a second call does nothing. The GUIDs and flags keep their values.
void FreeMediaType(AM_MEDIA_TYPE& mt) {
    if (mt.cbFormat != 0 || mt.pbFormat) {
        CoTaskMemFree(mt.pbFormat);
        mt.cbFormat = 0;
        mt.pbFormat = nullptr;
    }
    if (mt.pUnk) {
        mt.pUnk->Release();
        mt.pUnk = nullptr;
    }
}

// For types whose structure also came from CoTaskMemAlloc, such as those made by CreateMediaType.
// Use FreeMediaType for one on the stack or inside another object. Null is accepted.
void DeleteMediaType(AM_MEDIA_TYPE* pmt) {
    if (!pmt) return;
    FreeMediaType(*pmt);
    CoTaskMemFree(pmt);
}

// Makes a deep copy: the scalar fields by assignment, the format block into new memory, and pUnk
// with an added reference. The target's previous contents are not released.
HRESULT CopyMediaType(AM_MEDIA_TYPE* pmtTarget, const AM_MEDIA_TYPE* pmtSource) {
    if (!pmtTarget || !pmtSource) return E_POINTER;
    if (pmtTarget == pmtSource) return S_OK;
    *pmtTarget = *pmtSource;
    if (pmtSource->cbFormat != 0 && pmtSource->pbFormat) {
        pmtTarget->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(pmtSource->cbFormat));
        if (!pmtTarget->pbFormat) {
            // The assignment above also copied the source's length and pUnk. Both are cleared so
            // that freeing the target after this failure does not release a reference it never
            // took.
            pmtTarget->cbFormat = 0;
            pmtTarget->pUnk = nullptr;
            return E_OUTOFMEMORY;
        }
        std::memcpy(pmtTarget->pbFormat, pmtSource->pbFormat, pmtSource->cbFormat);
    } else {
        // A length without a buffer, or a buffer without a length, is normalised to no format at
        // all.
        pmtTarget->cbFormat = 0;
        pmtTarget->pbFormat = nullptr;
    }
    if (pmtTarget->pUnk) pmtTarget->pUnk->AddRef();
    return S_OK;
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* pSrc) {
    if (!pSrc) return nullptr;
    auto* pmt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (!pmt) return nullptr;
    if (FAILED(CopyMediaType(pmt, pSrc))) {
        CoTaskMemFree(pmt);
        return nullptr;
    }
    return pmt;
}

// Fills the type from a wave format. With bSetFormat false only the descriptive fields are set and
// the format block stays empty. The target is cleared without being freed, so it must not own
// anything on entry.
HRESULT CreateAudioMediaType(const WAVEFORMATEX* pwfx, AM_MEDIA_TYPE* pmt, BOOL bSetFormat) {
    if (!pwfx || !pmt) return E_POINTER;
    ClearType(*pmt);
    pmt->majortype = MEDIATYPE_Audio;
    // WAVEFORMATEXTENSIBLE adds 22 bytes to WAVEFORMATEX, so SubFormat is read only when cbSize
    // says they are present. Otherwise the subtype is built from the format tag.
    if (pwfx->wFormatTag == WAVE_FORMAT_EXTENSIBLE && pwfx->cbSize >= 22)
        pmt->subtype = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(pwfx)->SubFormat;
    else
        pmt->subtype = vek::dshow::FourccGuid(pwfx->wFormatTag);
    pmt->formattype = FORMAT_WaveFormatEx;
    pmt->bFixedSizeSamples = TRUE;
    pmt->bTemporalCompression = FALSE;
    pmt->lSampleSize = pwfx->nBlockAlign;
    if (bSetFormat) {
        // For plain PCM, cbSize is ignored, since older PCM structures end before that field's
        // meaning applies. An extensible format with cbSize 22 takes 18 + 22 = 40 bytes, plain PCM
        // 18.
        const ULONG size = sizeof(WAVEFORMATEX) + (pwfx->wFormatTag == WAVE_FORMAT_PCM ? 0 : pwfx->cbSize);
        pmt->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(size));
        if (!pmt->pbFormat) return E_OUTOFMEMORY;
        std::memcpy(pmt->pbFormat, pwfx, size);
        // Keeps the copied header consistent with the block, which has no extra bytes for PCM.
        if (pwfx->wFormatTag == WAVE_FORMAT_PCM) reinterpret_cast<WAVEFORMATEX*>(pmt->pbFormat)->cbSize = 0;
        pmt->cbFormat = size;
    }
    return S_OK;
}

// ------------------------------------------------------------------ CMediaType

CMediaType::CMediaType() {
    InitMediaType();
}

CMediaType::CMediaType(const GUID* type) {
    InitMediaType();
    majortype = *type;
}

// phr is written only on failure, so the caller must set it to a success code beforehand. The
// object is cleared first and can be destroyed normally even when the copy failed.
CMediaType::CMediaType(const AM_MEDIA_TYPE& type, HRESULT* phr) {
    ClearType(*this);
    HRESULT hr = CopyMediaType(this, &type);
    if (FAILED(hr) && phr) *phr = hr;
}

CMediaType::CMediaType(const CMediaType& type, HRESULT* phr) : AM_MEDIA_TYPE() {
    ClearType(*this);
    HRESULT hr = CopyMediaType(this, &type);
    if (FAILED(hr) && phr) *phr = hr;
}

CMediaType::~CMediaType() {
    FreeMediaType(*this);
}

CMediaType& CMediaType::operator=(const CMediaType& type) {
    Set(type);
    return *this;
}

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& type) {
    Set(type);
    return *this;
}

// Compares the three GUIDs and the format bytes. Sample size, the fixed-size and compression flags
// and pUnk do not take part, so types differing only in those are equal.
BOOL CMediaType::operator==(const CMediaType& rt) const {
    return majortype == rt.majortype && subtype == rt.subtype && formattype == rt.formattype &&
           cbFormat == rt.cbFormat &&
           (cbFormat == 0 || (pbFormat && rt.pbFormat && std::memcmp(pbFormat, rt.pbFormat, cbFormat) == 0));
}

BOOL CMediaType::operator!=(const CMediaType& rt) const {
    return !(*this == rt);
}

HRESULT CMediaType::Set(const CMediaType& rt) {
    return Set(static_cast<const AM_MEDIA_TYPE&>(rt));
}

// If the copy fails, this type keeps its old contents, because nothing is freed until the copy
// exists.
HRESULT CMediaType::Set(const AM_MEDIA_TYPE& rt) {
    if (&rt == this) return S_OK;
    // Copy first so that a type that refers into this one survives.
    AM_MEDIA_TYPE copy;
    ClearType(copy);
    HRESULT hr = CopyMediaType(&copy, &rt);
    if (FAILED(hr)) return hr;
    FreeMediaType(*this);
    // The plain assignment hands the buffer and the reference over to this object. The local is a
    // bare structure with no destructor, so they are not released twice.
    static_cast<AM_MEDIA_TYPE&>(*this) = copy;
    return S_OK;
}

BOOL CMediaType::IsValid() const {
    return majortype != GUID_NULL;
}

ULONG CMediaType::GetSampleSize() const {
    return IsFixedSize() ? lSampleSize : 0;
}

// Zero means variable-sized samples. lSampleSize then keeps its old value, but GetSampleSize
// reports 0 for such a type.
void CMediaType::SetSampleSize(ULONG sz) {
    if (sz == 0) {
        SetVariableSize();
    } else {
        bFixedSizeSamples = TRUE;
        lSampleSize = sz;
    }
}

void CMediaType::SetVariableSize() {
    bFixedSizeSamples = FALSE;
}

void CMediaType::SetTemporalCompression(BOOL bCompressed) {
    bTemporalCompression = bCompressed;
}

// A length of zero drops the format block. pformat must not point into this type's own buffer,
// which AllocFormatBuffer zeroes or frees before the copy.
BOOL CMediaType::SetFormat(const BYTE* pformat, ULONG length) {
    if (length && !AllocFormatBuffer(length)) return FALSE;
    if (length == 0) {
        ResetFormatBuffer();
        return TRUE;
    }
    std::memcpy(pbFormat, pformat, length);
    return TRUE;
}

// Returns a zeroed buffer, reusing the present one if the length matches. Otherwise the new block
// is allocated before the old is freed, so a failure leaves the old format in place. Pointers
// taken from pbFormat earlier may be invalid afterwards.
BYTE* CMediaType::AllocFormatBuffer(ULONG length) {
    if (length == 0) return nullptr;
    if (cbFormat == length && pbFormat) {
        std::memset(pbFormat, 0, length);
        return pbFormat;
    }
    auto* buffer = static_cast<BYTE*>(CoTaskMemAlloc(length));
    if (!buffer) return nullptr;
    std::memset(buffer, 0, length);
    CoTaskMemFree(pbFormat);
    pbFormat = buffer;
    cbFormat = length;
    return buffer;
}

// Unlike AllocFormatBuffer, keeps the existing bytes up to the shorter length and zeroes the rest:
// growing from 18 to 40 bytes keeps 18 and adds 22 zeros.
BYTE* CMediaType::ReallocFormatBuffer(ULONG length) {
    if (length == 0) return nullptr;
    if (cbFormat == length && pbFormat) return pbFormat;
    auto* buffer = static_cast<BYTE*>(CoTaskMemAlloc(length));
    if (!buffer) return nullptr;
    std::memset(buffer, 0, length);
    if (pbFormat) std::memcpy(buffer, pbFormat, cbFormat < length ? cbFormat : length);
    CoTaskMemFree(pbFormat);
    pbFormat = buffer;
    cbFormat = length;
    return buffer;
}

void CMediaType::ResetFormatBuffer() {
    CoTaskMemFree(pbFormat);
    pbFormat = nullptr;
    cbFormat = 0;
}

// Starts as a fixed sample size of one byte. It clears the fields without freeing them, so it
// belongs in constructors only.
void CMediaType::InitMediaType() {
    ClearType(*this);
    lSampleSize = 1;
    bFixedSizeSamples = TRUE;
}

// GUID_NULL in ppartial acts as a wildcard. A partial type with only majortype set to video
// matches every video type; the format block is compared only if ppartial names a formattype.
BOOL CMediaType::MatchesPartial(const CMediaType* ppartial) const {
    if (ppartial->majortype != GUID_NULL && majortype != ppartial->majortype) return FALSE;
    if (ppartial->subtype != GUID_NULL && subtype != ppartial->subtype) return FALSE;
    if (ppartial->formattype != GUID_NULL) {
        if (formattype != ppartial->formattype) return FALSE;
        if (cbFormat != ppartial->cbFormat) return FALSE;
        if (cbFormat != 0 && (!pbFormat || !ppartial->pbFormat ||
                              std::memcmp(pbFormat, ppartial->pbFormat, cbFormat) != 0))
            return FALSE;
    }
    return TRUE;
}

// A null subtype alone does not count as partial here.
BOOL CMediaType::IsPartiallySpecified() const {
    return majortype == GUID_NULL || formattype == GUID_NULL;
}

// ------------------------------------------------------------------ bitmap helpers

namespace {

struct SubtypeInfo {
    const GUID* subtype;
    WORD bitCount;
    const char* name;
};

// Bit counts are averages per pixel: YV12 has 8 bits of luma plus two chroma planes at quarter
// resolution, 8 + 2 + 2 = 12.
const SubtypeInfo kBitmapSubtypes[] = {
    {&MEDIASUBTYPE_RGB1, 1, "RGB Monochrome"},
    {&MEDIASUBTYPE_RGB4, 4, "RGB VGA"},
    {&MEDIASUBTYPE_RGB8, 8, "RGB 8"},
    {&MEDIASUBTYPE_RGB565, 16, "RGB 565 (16 bit)"},
    {&MEDIASUBTYPE_RGB555, 16, "RGB 555 (16 bit)"},
    {&MEDIASUBTYPE_RGB24, 24, "RGB 24"},
    {&MEDIASUBTYPE_RGB32, 32, "RGB 32"},
    {&MEDIASUBTYPE_ARGB32, 32, "ARGB 32"},
    {&MEDIASUBTYPE_YUY2, 16, "YUY2"},
    {&MEDIASUBTYPE_YVYU, 16, "YVYU"},
    {&MEDIASUBTYPE_UYVY, 16, "UYVY"},
    {&MEDIASUBTYPE_YV12, 12, "YV12"},
    {&MEDIASUBTYPE_NV12, 12, "NV12"},
    {&MEDIASUBTYPE_IYUV, 12, "IYUV"},
    {&MEDIASUBTYPE_I420, 12, "I420"},
    {&MEDIASUBTYPE_AYUV, 32, "AYUV"},
};

} // namespace

// USHRT_MAX marks a null or unlisted subtype; callers must test for it before using the result in
// size arithmetic.
WORD GetBitCount(const GUID* pSubtype) {
    if (!pSubtype) return USHRT_MAX;
    for (const auto& info : kBitmapSubtypes)
        if (*info.subtype == *pSubtype) return info.bitCount;
    return USHRT_MAX;
}

const char* GetSubtypeName(const GUID* pSubtype) {
    if (pSubtype)
        for (const auto& info : kBitmapSubtypes)
            if (*info.subtype == *pSubtype) return info.name;
    return "UNKNOWN";
}

const GUID GetBitmapSubtype(const BITMAPINFOHEADER* pHeader) {
    if (!pHeader) return GUID_NULL;
    // Any other compression value is taken as a FOURCC and becomes the subtype directly, whatever
    // the bit count.
    if (pHeader->biCompression != BI_RGB && pHeader->biCompression != BI_BITFIELDS)
        return vek::dshow::FourccGuid(pHeader->biCompression);
    switch (pHeader->biBitCount) {
    case 1:
        return MEDIASUBTYPE_RGB1;
    case 4:
        return MEDIASUBTYPE_RGB4;
    case 8:
        return MEDIASUBTYPE_RGB8;
    case 16: {
        if (pHeader->biCompression == BI_BITFIELDS) {
            // The colour masks are read biSize bytes after the start of the header, so for 16-bit
            // BI_BITFIELDS the caller's memory must extend three DWORDs past it. Masks other than
            // 5-6-5 yield RGB555.
            const auto* masks = reinterpret_cast<const DWORD*>(reinterpret_cast<const BYTE*>(pHeader) + pHeader->biSize);
            if (masks[0] == 0xF800 && masks[1] == 0x07E0 && masks[2] == 0x001F) return MEDIASUBTYPE_RGB565;
        }
        return MEDIASUBTYPE_RGB555;
    }
    case 24:
        return MEDIASUBTYPE_RGB24;
    case 32:
        return MEDIASUBTYPE_RGB32;
    default:
        return GUID_NULL;
    }
}

DWORD GetBitmapSize(const BITMAPINFOHEADER* pHeader) {
    if (!pHeader) return 0;
    const uint64_t width = pHeader->biWidth < 0 ? 0u : static_cast<uint64_t>(pHeader->biWidth);
    // Top-down bitmaps have a negative height. Widening before the negation matters because the
    // lowest 32-bit value has no positive counterpart in 32 bits.
    const uint64_t height = pHeader->biHeight < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(pHeader->biHeight))
                                                  : static_cast<uint64_t>(pHeader->biHeight);
    // Rows are padded to a multiple of four bytes. At 24 bits and width 5: 120 + 31 = 151, rounded
    // down to 128 bits, or 16 bytes; with height -3 the image takes 48 bytes.
    const uint64_t rowBytes = ((width * pHeader->biBitCount + 31) & ~uint64_t{31}) / 8;
    const uint64_t size = rowBytes * height;
    // A result too large for a DWORD is capped at the maximum instead of wrapping to a small
    // number.
    return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(size);
}
