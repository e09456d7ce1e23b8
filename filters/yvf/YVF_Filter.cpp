// The filter object: class, pins, the media types of both connections and the
// notification messages. The streaming path is in YVF_Streaming.cpp, the
// control interface in YVF_Control.cpp.

#include "filters/yvf/YVF_Filter.h"

#include "filters/yvf/FrameSource/BitstreamRoutines.h"

#include "platform/com/ComRuntime.h"
#include "platform/core/Time.h"
#include "platform/dshow/GuidNames.h"
#include "platform/gdi/WinGdi.h"
#include "platform/user/WinUser.h"

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/imgutils.h>
}

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace yvf {

// ---- the output table -------------------------------------------------------------

const OutputFormatEntry kOutputFormats[kOutputFormatCount] = {
    {&MEDIASUBTYPE_YV12, 12, MAKEFOURCC('Y', 'V', '1', '2'), {0, 0, 0}},
    {&MEDIASUBTYPE_YUY2, 16, MAKEFOURCC('Y', 'U', 'Y', '2'), {0, 0, 0}},
    {&MEDIASUBTYPE_YVYU, 16, MAKEFOURCC('Y', 'V', 'Y', 'U'), {0, 0, 0}},
    {&MEDIASUBTYPE_UYVY, 16, MAKEFOURCC('U', 'Y', 'V', 'Y'), {0, 0, 0}},
    {&MEDIASUBTYPE_NV12, 12, MAKEFOURCC('N', 'V', '1', '2'), {0, 0, 0}},
    {&MEDIASUBTYPE_IYUV, 12, MAKEFOURCC('I', 'Y', 'U', 'V'), {0, 0, 0}},
    {&MEDIASUBTYPE_RGB32, 32, BI_RGB, {0, 0, 0}},
    {&MEDIASUBTYPE_RGB32, 32, BI_BITFIELDS, {0x00FF0000, 0x0000FF00, 0x000000FF}},
    {&MEDIASUBTYPE_ARGB32, 32, BI_RGB, {0, 0, 0}},
    {&MEDIASUBTYPE_ARGB32, 32, BI_BITFIELDS, {0x00FF0000, 0x0000FF00, 0x000000FF}},
    {&MEDIASUBTYPE_RGB24, 24, BI_RGB, {0, 0, 0}},
    {&MEDIASUBTYPE_RGB24, 24, BI_BITFIELDS, {0x00FF0000, 0x0000FF00, 0x000000FF}},
    {&MEDIASUBTYPE_RGB565, 16, BI_RGB, {0, 0, 0}},
    {&MEDIASUBTYPE_RGB565, 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}},
    {&MEDIASUBTYPE_RGB555, 16, BI_RGB, {0, 0, 0}},
    {&MEDIASUBTYPE_RGB555, 16, BI_BITFIELDS, {0x7C00, 0x03E0, 0x001F}},
};

// Zero stands for an unsupported subtype, and CheckTransform and ApplyOutputType both refuse a
// type on it, so no PF_ value returned here may be zero. RGB32 and ARGB32 share one picture
// format: the converter gets the same format number for both, and only the subtype in the media
// type tells them apart.
int PictureFormatOfSubtype(const GUID& s) {
    if (s == MEDIASUBTYPE_YV12) return PF_YV12;
    if (s == MEDIASUBTYPE_RGB555) return PF_RGB555;
    if (s == MEDIASUBTYPE_RGB565) return PF_RGB565;
    if (s == MEDIASUBTYPE_RGB24) return PF_RGB24;
    if (s == MEDIASUBTYPE_RGB32 || s == MEDIASUBTYPE_ARGB32) return PF_RGB32;
    if (s == MEDIASUBTYPE_YUY2) return PF_YUY2;
    if (s == MEDIASUBTYPE_YVYU) return PF_YVYU;
    if (s == MEDIASUBTYPE_UYVY) return PF_UYVY;
    if (s == MEDIASUBTYPE_NV12) return PF_NV12;
    if (s == MEDIASUBTYPE_IYUV) return PF_IYUV;
    return 0;
}

namespace {

// Posts the chain's capture messages through the window layer.
class WindowPoster : public IMessagePoster {
public:
    // PostMessageW with a null window would put the message in the calling thread's own queue, so
    // a missing window is reported as a failed post instead.
    bool Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
        return window && PostMessageW(window, message, wParam, lParam);
    }
};

bool IsVideoFormatType(const GUID& f) {
    return f == FORMAT_VideoInfo || f == FORMAT_VideoInfo2 || f == FORMAT_MPEG2Video || f == FORMAT_MPEGVideo;
}

// The sizes come in as 64-bit values so that callers can round up before the check without
// overflowing. The limits are tested before the casts because av_image_check_size takes unsigned
// ints, where a negative or oversized value would turn into another number.
bool ValidImageSize(int64_t w, int64_t h) {
    return w > 0 && h > 0 && w <= INT32_MAX && h <= INT32_MAX &&
           av_image_check_size(unsigned(w), unsigned(h), 0, nullptr) >= 0;
}

// A negative biHeight marks a top-down picture, so callers compare and compute with the magnitude.
// INT32_MIN has no positive counterpart and std::abs on it is undefined; it becomes 0, which
// ValidImageSize rejects.
int AbsHeight(LONG h) {
    return h == INT32_MIN ? 0 : std::abs(h);
}

// The colour depth of the screen, asked once per process (a failed query is
// asked again next time).
int ScreenBitsPerPixel() {
    // Zero means no successful query yet. Two threads may both find zero and both ask the screen,
    // which only repeats the work.
    static std::atomic<int> cached{0};
    int bits = cached.load();
    if (bits > 0) return bits;
    HDC screen = GetDC(nullptr);
    if (!screen) return 0;
    bits = GetDeviceCaps(screen, BITSPIXEL);
    ReleaseDC(nullptr, screen);
    if (bits > 0) cached = bits;
    return bits;
}

} // namespace

// ---- output pin -------------------------------------------------------------------

CYVF_OutputPin::CYVF_OutputPin(CYVF_Filter* filter, HRESULT* phr)
    : CTransformOutputPin(NAME("Video Out(Raw)"), filter, phr, L"Video Out(Raw)"), owner(filter) {}

// With forceConnection set, the output pin can connect without an input. The base class refuses an
// output type while the input pin is unconnected, so the forced path goes round it. There is no
// input type to pass, hence the same type twice; CheckTransform accepts at once in this mode.
HRESULT CYVF_OutputPin::CheckMediaType(const CMediaType* type) {
    if (forceConnection) return owner->CheckTransform(type, type);
    return CTransformOutputPin::CheckMediaType(type);
}

// The forced path stores the type through CBasePin and then tells the filter itself. Both steps
// are needed: the first keeps the pin's own copy, the second sets the output size and builds the
// converter.
HRESULT CYVF_OutputPin::SetMediaType(const CMediaType* type) {
    if (!forceConnection) return CTransformOutputPin::SetMediaType(type);
    HRESULT hr = CBasePin::SetMediaType(type);
    if (FAILED(hr)) return hr;
    return owner->SetMediaType(PINDIR_OUTPUT, type);
}

// CTransformOutputPin fails here when the input is unconnected. The forced path makes the filter's
// check and then calls CBaseOutputPin directly, which still has to run because it obtains the
// peer's IMemInputPin.
HRESULT CYVF_OutputPin::CheckConnect(IPin* pin) {
    if (!forceConnection) return CTransformOutputPin::CheckConnect(pin);
    HRESULT hr = owner->CheckConnect(PINDIR_OUTPUT, pin);
    if (FAILED(hr)) return hr;
    return CBaseOutputPin::CheckConnect(pin);
}

HRESULT CYVF_OutputPin::GetMediaType(int position, CMediaType* type) {
    if (!forceConnection) return CTransformOutputPin::GetMediaType(position, type);
    return owner->GetMediaType(position, type);
}

// The frame source gets the first chance to supply the allocator, and the standard one is used if
// it declines. S_OK with a null pointer counts as declining. A pointer that came with any other
// result is released first, since the base call would overwrite it and leak the reference.
HRESULT CYVF_OutputPin::InitAllocator(IMemAllocator** allocator) {
    if (YFrameSource* source = owner->frameSource.get()) {
        if (source->CreateAllocator(allocator) == S_OK && *allocator) return S_OK;
        if (*allocator) {
            (*allocator)->Release();
            *allocator = nullptr;
        }
    }
    return CBaseOutputPin::InitAllocator(allocator);
}

// The string is allocated with CoTaskMemAlloc, and the caller frees it.
STDMETHODIMP CYVF_OutputPin::QueryId(LPWSTR* id) {
    return AMGetWideString(L"Out", id);
}

// For DirectShow, E_NOTIMPL here means that every input pin feeds every output pin, which holds
// for one input and one output.
STDMETHODIMP CYVF_OutputPin::QueryInternalConnections(IPin**, ULONG*) {
    return E_NOTIMPL;
}

// ---- the filter -------------------------------------------------------------------

CUnknown* CALLBACK CYVF_Filter::CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
    // When the constructor reports a failure through phr, the object is still returned; the base
    // class factory checks phr and deletes it.
    auto* filter = new (std::nothrow) CYVF_Filter(outer, phr);
    if (!filter && phr) *phr = E_OUTOFMEMORY;
    return filter;
}

CYVF_Filter::CYVF_Filter(LPUNKNOWN outer, HRESULT* phr)
    : CTransformFilter(NAME("Quindle Video Filter"), outer, CLSID_YvfFilter) {
    settings.services.poster = std::make_shared<WindowPoster>();
    lastRateClock = static_cast<int32_t>(GetTickCount());
    packet = av_packet_alloc();
    // A constructor has no return value, so a failed packet allocation is reported through phr,
    // which may be null.
    if (!packet && phr) *phr = E_OUTOFMEMORY;
}

CYVF_Filter::~CYVF_Filter() {
    {
        // The texts are shared state under textLock, the lock CompleteConnect also takes to drop
        // them. The inner block ends the lock before the rest is torn down.
        std::lock_guard<std::mutex> guard(textLock);
        messageText.reset();
        waterMarkText.reset();
    }
    inputType.ResetFormatBuffer();
    converter.reset();
    av_packet_free(&packet);
}

// The two interfaces the filter adds are answered here and the rest by the base class.
// GetInterface adds the reference that the caller must release.
STDMETHODIMP CYVF_Filter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IYvf) return GetInterface(static_cast<IYvf*>(this), ppv);
    if (riid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
    return CTransformFilter::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CYVF_Filter::GetPages(CAUUID* pages) {
    CheckPointer(pages, E_POINTER);
    pages->cElems = 1;
    // The array passes to the caller, who frees it with CoTaskMemFree, so it must come from the
    // COM allocator. On failure the count goes back to 0, so that it does not announce an element
    // that isn't there.
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
    if (!pages->pElems) {
        pages->cElems = 0;
        return E_OUTOFMEMORY;
    }
    pages->pElems[0] = CLSID_YvfPropertyPage;
    return S_OK;
}

int CYVF_Filter::GetPinCount() {
    return 2;
}

// Pins are made on the first request. This replaces the base version, which would create a plain
// CTransformOutputPin without the forced mode. The two are made as a pair: if the output pin can't
// be allocated, the input pin is deleted again and the next call retries both.
CBasePin* CYVF_Filter::GetPin(int n) {
    HRESULT hr = S_OK;
    if (!m_pInput) {
        m_pInput = new (std::nothrow) CTransformInputPin(NAME("Video In"), this, &hr, L"Video In");
        if (!m_pInput) return nullptr;
        m_pOutput = new (std::nothrow) CYVF_OutputPin(this, &hr);
        if (!m_pOutput) {
            delete m_pInput;
            m_pInput = nullptr;
        }
    }
    if (n == 0) return m_pInput;
    if (n == 1) return m_pOutput;
    return nullptr;
}

// Brings the four accepted format blocks into one VIDEOINFOHEADER2, so that callers need not tell
// them apart. The MPEG-2 block starts with a VIDEOINFOHEADER2 and the MPEG-1 block with a
// VIDEOINFOHEADER, so copying the leading part is enough. The result is zeroed first, and cbFormat
// is checked before reading so that a short block is refused.
bool CYVF_Filter::ReadHeader(const AM_MEDIA_TYPE* type, VIDEOINFOHEADER2& out) const {
    out = VIDEOINFOHEADER2{};
    if (!type || type->majortype != MEDIATYPE_Video || !type->pbFormat) return false;
    if (type->formattype == FORMAT_VideoInfo2 || type->formattype == FORMAT_MPEG2Video) {
        if (type->cbFormat < sizeof(VIDEOINFOHEADER2)) return false;
        std::memcpy(&out, type->pbFormat, sizeof(VIDEOINFOHEADER2));
        return true;
    }
    if (type->formattype == FORMAT_VideoInfo || type->formattype == FORMAT_MPEGVideo) {
        if (type->cbFormat < sizeof(VIDEOINFOHEADER)) return false;
        VIDEOINFOHEADER v;
        std::memcpy(&v, type->pbFormat, sizeof v);
        out.rcSource = v.rcSource;
        out.rcTarget = v.rcTarget;
        out.dwBitRate = v.dwBitRate;
        out.dwBitErrorRate = v.dwBitErrorRate;
        out.AvgTimePerFrame = v.AvgTimePerFrame;
        out.bmiHeader = v.bmiHeader;
        // The older header has no aspect fields, so the picture size stands in for them: 640 by
        // 480 gives 640:480.
        out.dwPictAspectRatioX = static_cast<DWORD>(v.bmiHeader.biWidth);
        out.dwPictAspectRatioY = static_cast<DWORD>(AbsHeight(v.bmiHeader.biHeight));
        return true;
    }
    return false;
}

HRESULT CYVF_Filter::CheckInputType(const CMediaType* type) {
    if (!type || type->majortype != MEDIATYPE_Video) return VFW_E_TYPE_NOT_ACCEPTED;
    if (!IsVideoFormatType(type->formattype)) return VFW_E_TYPE_NOT_ACCEPTED;
    // The picture header must be inside the block and describe a size the
    // decoders and the chain can hold.
    const BITMAPINFOHEADER* header = BitmapHeaderOfType(type);
    if (!header || !ValidImageSize(header->biWidth, AbsHeight(header->biHeight))) return VFW_E_TYPE_NOT_ACCEPTED;
    // Accepting a type depends on a frame source being selectable for it under the current
    // settings, so the same type may pass or fail as settings change. The source itself is created
    // later, in SetMediaType.
    return SelectFrameSource(&settings, type, nullptr) != 0 ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// Crops first and resizes the cropped size, so the resize works from what is left of the picture.
// With storeCropped false the size members stay untouched, which lets CheckTransform try a type
// without disturbing the current state; GetMediaType passes true.
void CYVF_Filter::OutputSizeFor(int inputWidth, int inputHeight, int& width, int& height, bool storeCropped) {
    int w = inputWidth, h = inputHeight;
    settings.ComputeCropRect(&w, &h, false);
    if (storeCropped) {
        croppedWidth = w;
        croppedHeight = h;
        // The chain works on even sizes, so the low bit is cleared: a cropped width of 721 gives
        // 720.
        chainSourceWidth = w & ~1;
        chainSourceHeight = h & ~1;
    }
    settings.ComputeResizedSize(&w, &h);
    width = w;
    height = h;
}

HRESULT CYVF_Filter::CheckTransform(const CMediaType* in, const CMediaType* out) {
    if (OutputPin() && OutputPin()->forceConnection) return S_OK;
    VIDEOINFOHEADER2 header;
    if (!ReadHeader(in, header)) return VFW_E_TYPE_NOT_ACCEPTED;
    int w = 0, h = 0;
    OutputSizeFor(header.bmiHeader.biWidth, AbsHeight(header.bmiHeader.biHeight), w, h, false);
    // Without a net rotation the height is rounded up to even, otherwise to a multiple of four:
    // 1078 stays 1078 in the first case and becomes 1080 in the second. GetMediaType uses the same
    // rounding; if the two differed, the filter would refuse types it had offered itself.
    const int64_t rounded = settings.RotateSrc == settings.RotateDst ? (int64_t(h) + 1) & ~int64_t(1)
                                                                     : (int64_t(h) + 3) & ~int64_t(3);
    if (!ValidImageSize(w, rounded)) return VFW_E_TYPE_NOT_ACCEPTED;
    if (!out || out->majortype != MEDIATYPE_Video) return VFW_E_TYPE_NOT_ACCEPTED;
    if (out->formattype != FORMAT_VideoInfo && out->formattype != FORMAT_VideoInfo2) return VFW_E_TYPE_NOT_ACCEPTED;
    if (!PictureFormatOfSubtype(out->subtype)) return VFW_E_TYPE_NOT_ACCEPTED;
    VIDEOINFOHEADER2 outHeader;
    if (!ReadHeader(out, outHeader)) return VFW_E_TYPE_NOT_ACCEPTED;
    // Only the height must match, in either orientation. The width is left open because a renderer
    // may ask for a wider surface, and ApplyOutputType then takes biWidth as the stride.
    return AbsHeight(outHeader.bmiHeader.biHeight) == rounded ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// Returns an index into kOutputFormats, so the numbers depend on the table's order: 0 is YV12, 6
// is RGB32 and 10 is RGB24, both BI_RGB. Mode 0 keeps the input's own format if the table has it.
// Mode 1 takes YV12 from a width of 1920 up and otherwise follows the screen depth. The remaining
// cases use outputFormatIndex.
int CYVF_Filter::PreferredOutputIndex() {
    const int mode = settings.outputMode;
    if (mode == 0) return inputFormatIndex >= 0 ? inputFormatIndex : 0;
    if (mode == 1) {
        if (inputHeader.biWidth >= 1920) return 0;
        const int bits = ScreenBitsPerPixel();
        if (bits == 24) return 10;
        if (bits == 32) return 6;
        return outputFormatIndex;
    }
    return outputFormatIndex;
}

HRESULT CYVF_Filter::GetMediaType(int position, CMediaType* type) {
    const bool forced = OutputPin() && OutputPin()->forceConnection;
    if (!forced && !(m_pInput && m_pInput->IsConnected())) return E_UNEXPECTED;
    if (!type) return E_POINTER;
    const int preferred = std::clamp(PreferredOutputIndex(), 0, kOutputFormatCount - 1);
    if (position < 0) return E_INVALIDARG;
    // Each table entry fills two positions, the even one with VIDEOINFOHEADER2 and the odd one
    // with VIDEOINFOHEADER, so 16 entries give positions 0 to 31.
    const int rank = position / 2;
    if (rank >= kOutputFormatCount) return VFW_S_NO_MORE_ITEMS;
    // Moves the preferred entry to the front and keeps the others in table order, each once. With
    // preferred 6, rank 0 gives 6, ranks 1 to 6 give 0 to 5, and rank 7 gives 7.
    const int index = rank == 0 ? preferred : (rank <= preferred ? rank - 1 : rank);
    const OutputFormatEntry& entry = kOutputFormats[index];
    const bool bitfields = entry.compression == BI_BITFIELDS;
    const bool version2 = position % 2 == 0;

    int w = 0, h = 0;
    OutputSizeFor(inputHeader.biWidth, AbsHeight(inputHeader.biHeight), w, h, true);
    // The width is rounded up to a multiple of four, so 1366 becomes 1368.
    const int64_t width = (int64_t(w) + 3) & ~int64_t(3);
    const int64_t height = settings.RotateSrc == settings.RotateDst ? (int64_t(h) + 1) & ~int64_t(1)
                                                                    : (int64_t(h) + 3) & ~int64_t(3);
    // The size doesn't depend on the position, so no later position could do better and the
    // enumeration ends here.
    if (!ValidImageSize(width, height)) return VFW_S_NO_MORE_ITEMS;

    BITMAPINFOHEADER bmi{};
    bmi.biSize = sizeof(BITMAPINFOHEADER);
    bmi.biWidth = static_cast<LONG>(width);
    bmi.biHeight = static_cast<LONG>(height);
    bmi.biPlanes = 1;
    bmi.biBitCount = entry.bitCount;
    bmi.biCompression = entry.compression;
    bmi.biSizeImage = GetBitmapSize(&bmi);

    REFERENCE_TIME average = 0;
    const double limit = settings.fpsLimit;
    // Times are in units of 100 ns. A 60 fps input with a limit of 30 gives 333333 for both
    // average and frameInterval. A 25 fps input under the same limit keeps its own 400000, and
    // frameInterval becomes 0.
    if (limit > 0.0 && inputFrameRate > limit) {
        average = static_cast<REFERENCE_TIME>(10000000.0 / limit);
        frameInterval = average;
    } else {
        average = inputFrameRate > 0.0 ? static_cast<REFERENCE_TIME>(10000000.0 / inputFrameRate) : 0;
        frameInterval = 0;
    }

    const size_t headerBytes = version2 ? sizeof(VIDEOINFOHEADER2) : sizeof(VIDEOINFOHEADER);
    const size_t bytes = headerBytes + (bitfields ? 12 : 0);
    BYTE* block = type->AllocFormatBuffer(static_cast<ULONG>(bytes));
    if (!block) return E_FAIL;
    // Fields not set below must read as zero, among them the source and target rectangles and the
    // bit rate.
    std::memset(block, 0, bytes);
    if (version2) {
        auto* v = reinterpret_cast<VIDEOINFOHEADER2*>(block);
        v->AvgTimePerFrame = average;
        v->bmiHeader = bmi;
        v->dwPictAspectRatioX = static_cast<DWORD>(pictureAspectX.load());
        v->dwPictAspectRatioY = static_cast<DWORD>(pictureAspectY.load());
    } else {
        auto* v = reinterpret_cast<VIDEOINFOHEADER*>(block);
        v->AvgTimePerFrame = average;
        v->bmiHeader = bmi;
    }
    // BI_BITFIELDS needs its three colour masks directly after the BITMAPINFOHEADER. That is the
    // last member of both structures, so the end of the header is the right place.
    if (bitfields) std::memcpy(block + headerBytes, entry.masks, 12);
    type->SetType(&MEDIATYPE_Video);
    // The block size tells the version: VIDEOINFOHEADER is 88 bytes, or 100 with masks, while
    // VIDEOINFOHEADER2 is 112 or 124.
    type->SetFormatType(bytes == 88 || bytes == 100 ? &FORMAT_VideoInfo : &FORMAT_VideoInfo2);
    type->SetSubtype(entry.subtype);
    type->SetTemporalCompression(FALSE);
    type->SetSampleSize(bmi.biSizeImage);
    return S_OK;
}

HRESULT CYVF_Filter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    const bool forced = OutputPin() && OutputPin()->forceConnection;
    if (!forced && !(m_pInput && m_pInput->IsConnected())) return E_UNEXPECTED;
    if (!allocator || !request) return E_POINTER;
    ALLOCATOR_PROPERTIES wanted = *request;
    // At least two buffers, plus those the frame source asks for: a request of 1 with 3 extra
    // gives 5.
    wanted.cBuffers = std::max<LONG>(request->cBuffers, 2) + (frameSource ? frameSource->GetExtraBufferCount() : 0);
    // Every buffer must hold a whole picture of the output format, whatever the
    // header's image size says.
    wanted.cbBuffer = static_cast<LONG>(std::max<DWORD>(outputHeader.biSizeImage, GetBitmapSize(&outputHeader)));
    wanted.cbAlign = 1;
    wanted.cbPrefix = 0;
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = allocator->SetProperties(&wanted, &actual);
    if (FAILED(hr)) return hr;
    // An allocator may succeed and still grant less than was asked, and a smaller buffer could not
    // hold a whole picture.
    if (actual.cbBuffer < wanted.cbBuffer) return E_FAIL;
    return hr;
}

// Drops the MEDIASUBTYPE_ prefix and shortens MPEG2_VIDEO to MP2V. For a name without the prefix,
// the fallback copies the first four bytes of the GUID, where FOURCC subtypes keep their code;
// without the fallback the name is used as it is. The buffer is cleared first and at most 127
// characters are copied, so the text stays terminated.
void CYVF_Filter::SubtypeName(const GUID& subtype, char (&out)[128], bool fourccFallback) {
    const char* name = GuidNames[subtype];
    static const char prefix[] = "MEDIASUBTYPE_";
    std::memset(out, 0, sizeof out);
    if (std::strncmp(name, prefix, sizeof prefix - 1) == 0) {
        const char* rest = name + sizeof prefix - 1;
        std::strncpy(out, std::strcmp(rest, "MPEG2_VIDEO") == 0 ? "MP2V" : rest, sizeof out - 1);
    } else if (fourccFallback) {
        std::memcpy(out, &subtype.Data1, 4);
    } else {
        std::strncpy(out, name, sizeof out - 1);
    }
}

// Reads inputType and frameSource, so it must run after both are set. A missing source, or one
// that gives no name, leaves sourceName empty.
void CYVF_Filter::UpdateInputNames() {
    std::lock_guard<std::mutex> guard(infoLock);
    SubtypeName(inputType.subtype, videoInfo.inputSubtype, true);
    std::memset(videoInfo.sourceName, 0, sizeof videoInfo.sourceName);
    if (frameSource) {
        const char* name = nullptr;
        frameSource->GetName(&name);
        if (name) std::strncpy(videoInfo.sourceName, name, sizeof videoInfo.sourceName - 1);
    }
}

void CYVF_Filter::PostVideoInfo(const GUID& subtype) {
    // The window is read once, so both messages go to the same one even if the setting changes in
    // between.
    const HWND window = settings.notifyWnd;
    if (window)
        PostMessageW(window, WM_YVF_VIDEOSIZE, static_cast<WPARAM>(outputHeader.biWidth),
                     static_cast<LPARAM>(outputHeader.biHeight));
    {
        // The lock covers only the write of the name. The message posted afterwards carries
        // addresses inside this filter and not copies, so the receiver sees what the fields hold
        // when it reads them.
        std::lock_guard<std::mutex> guard(infoLock);
        SubtypeName(subtype, videoInfo.outputSubtype, false);
    }
    if (window)
        PostMessageW(window, WM_YVF_VIDEOINFO, reinterpret_cast<WPARAM>(&videoInfo),
                     reinterpret_cast<LPARAM>(videoInfo.outputSubtype));
}

// Builds the converter before touching any member, so on S_FALSE the previous format, stride and
// converter stay in force. outputWidth is the picture width and biWidth the row width: with 1920
// and 2048 the converter handles 1920 pixels and the stride is 2048. A row narrower than the
// picture is refused.
HRESULT CYVF_Filter::ApplyOutputType(const AM_MEDIA_TYPE* type) {
    const int format = type ? PictureFormatOfSubtype(type->subtype) : 0;
    if (!format) return S_FALSE;
    VIDEOINFOHEADER2 header;
    if (!ReadHeader(type, header) || header.bmiHeader.biWidth < outputWidth) return S_FALSE;
    std::unique_ptr<ConverterFromYV12> made;
    try {
        // The height keeps its sign, so the converter can tell a top-down picture from a bottom-up
        // one. An exception from the constructor becomes S_FALSE and doesn't escape into the
        // DirectShow caller.
        made = std::make_unique<ConverterFromYV12>(format, outputWidth, header.bmiHeader.biHeight);
    } catch (...) {
        return S_FALSE;
    }
    outputFormat = format;
    outputStride = header.bmiHeader.biWidth;
    converter = std::move(made);
    PostVideoInfo(type->subtype);
    return S_OK;
}

void CYVF_Filter::RecomputeCrop() {
    // Starts from the full input size and not from the last crop, so repeated calls don't crop an
    // already cropped picture.
    int w = inputHeader.biWidth, h = AbsHeight(inputHeader.biHeight);
    croppedWidth = w;
    croppedHeight = h;
    settings.ComputeCropRect(&w, &h, true);
    chain.EnableStage(StageCrop, settings.cropNeeded != 0);
    chain.UpdateCrop(&settings);
}

// The output side stores the header and builds the converter. The input side derives timing,
// aspect and crop from the type, creates the frame source and only then records the type. The
// order matters, since later steps read the settings that earlier ones write.
HRESULT CYVF_Filter::SetMediaType(PIN_DIRECTION direction, const CMediaType* type) {
    if (direction == PINDIR_OUTPUT) {
        VIDEOINFOHEADER2 header;
        if (!ReadHeader(type, header)) return E_FAIL;
        outputHeader = header.bmiHeader;
        {
            std::lock_guard<std::mutex> guard(infoLock);
            videoInfo.outputWidth = outputHeader.biWidth;
            videoInfo.outputHeight = outputHeader.biHeight;
        }
        // These must be set before ApplyOutputType, which compares the row width with outputWidth
        // and builds the converter from it.
        outputWidth = outputHeader.biWidth;
        outputHeight = AbsHeight(outputHeader.biHeight);
        return ApplyOutputType(type);
    }

    VIDEOINFOHEADER2 header;
    if (!ReadHeader(type, header)) return E_FAIL;
    inputHeader = header.bmiHeader;
    const int width = inputHeader.biWidth, height = AbsHeight(inputHeader.biHeight);
    if (!ValidImageSize(width, height)) return E_FAIL;

    const int64_t t = std::max<int64_t>(0, header.AvgTimePerFrame);
    // A negative time counts as 0, meaning unknown. The duration has a floor of 166666, about 1/60
    // s, while the rate has none: 400000 gives 400000 and 25 fps, 83333 gives 166666 and about 120
    // fps, and 0 gives 166666 and a rate of 0.
    frameDuration = t > 166666 ? t : 166666;
    inputFrameRate = t != 0 ? 10000000.0 / double(t) : 0.0;

    if (type->formattype == FORMAT_VideoInfo2 || type->formattype == FORMAT_MPEG2Video) {
        if (settings.RotateDst == 0) {
            // The header fields are unsigned and are stored as int32_t, so values above INT32_MAX
            // are left out along with zeros, which would break the division below.
            if (header.dwPictAspectRatioX > 0 && header.dwPictAspectRatioY > 0 &&
                header.dwPictAspectRatioX <= INT32_MAX && header.dwPictAspectRatioY <= INT32_MAX) {
                pictureAspectX = static_cast<int32_t>(header.dwPictAspectRatioX);
                pictureAspectY = static_cast<int32_t>(header.dwPictAspectRatioY);
                settings.pictureAspectX = pictureAspectX.load();
                settings.pictureAspectY = pictureAspectY.load();
                targetRect = header.rcTarget;
                // The coded width divided by the width the picture would have with square pixels.
                // 720 by 576 at 16:9 gives 720 / 1024, about 0.70, and 1920 by 1080 at 16:9 gives
                // 1.
                pixelScale = static_cast<float>(double(width) /
                                                (double(pictureAspectX) / double(pictureAspectY) * double(height)));
                settings.pixelAspect = pixelScale;
            }
            // Both tests must hold: flags of 0x41 set SourceInterlaced, while 0x01 alone leaves it
            // as it is.
            if ((header.dwInterlaceFlags & 0x1) && (header.dwInterlaceFlags & 0xC0)) settings.SourceInterlaced = 1;
        }
    } else {
        // These format types carry no aspect ratio. Zero records that, and the choice of display
        // ratio below depends on it.
        pictureAspectX = 0;
        pictureAspectY = 0;
        settings.pictureAspectX = 0;
        settings.pictureAspectY = 0;
        targetRect = RECT{};
        settings.SourceInterlaced = 0;
    }

    croppedWidth = width;
    croppedHeight = height;
    chainSourceWidth = width & ~1;
    chainSourceHeight = height & ~1;

    if (pictureAspectX != 0) {
        if (settings.cropResetOnAspect) settings.cropMethod = 0;
        // A display ratio of 1:1 acts as a placeholder here. It is replaced by the picture's
        // aspect when there is one, and otherwise by 0:0 together with crop method 4. Another
        // ratio is kept.
        if (settings.displayRatioX == 1 && settings.displayRatioY == 1) {
            settings.displayRatioX = pictureAspectX.load();
            settings.displayRatioY = pictureAspectY.load();
        }
    } else if (settings.displayRatioX == 1 && settings.displayRatioY == 1) {
        settings.cropMethod = 4;
        settings.displayRatioX = 0;
        settings.displayRatioY = 0;
    }

    // The crop is worked out from the settings, so this has to come after the crop method and
    // display ratio are settled.
    int w = croppedWidth, h = croppedHeight;
    settings.ComputeCropRect(&w, &h, true);
    croppedWidth = w;
    croppedHeight = h;
    chainSourceWidth = w & ~1;
    chainSourceHeight = h & ~1;

    std::unique_ptr<YFrameSource> made(CreateFrameSource(&settings, type, width, height));
    // The old source goes even if no new one could be made, because it was built for the previous
    // type. After that failure the filter has no source, which is why other methods test
    // frameSource before using it.
    frameSource.reset();
    if (!made) return E_FAIL;
    // The source gets the address of the filter's own cancelWaits, so it must not outlive the
    // filter.
    made->cancelWaits = &cancelWaits;
    frameSource = std::move(made);
    ForgetDecoderHistory();

    inputFormatIndex = -1;
    for (int i = 0; i < kOutputFormatCount; ++i)
        if (*kOutputFormats[i].subtype == type->subtype) {
            // The first match wins, so an RGB32 input gives 6, the BI_RGB entry, and not 7. An
            // input subtype outside the table leaves -1, and PreferredOutputIndex then falls back
            // to 0 in mode 0.
            inputFormatIndex = i;
            break;
        }

    {
        std::lock_guard<std::mutex> guard(infoLock);
        videoInfo.inputWidth = inputHeader.biWidth;
        videoInfo.inputHeight = inputHeader.biHeight;
        // The rate is kept as an integer in thousandths of a frame per second, so 25 fps is stored
        // as 25000.
        videoInfo.inputFrameRate = static_cast<int32_t>(inputFrameRate * 1000.0);
        videoInfo.measuredFrameRate = 0;
        videoInfo.frameNumber = 0;
    }

    inputType = *type;
    UpdateInputNames();
    return S_OK;
}

// Only the output side needs work. The frame source is told of the receiving pin first, and the
// names are read again after it has handled the connection. The texts are then dropped under
// textLock.
HRESULT CYVF_Filter::CompleteConnect(PIN_DIRECTION direction, IPin* receivePin) {
    if (direction == PINDIR_OUTPUT) {
        if (frameSource) frameSource->CompleteConnect(receivePin);
        UpdateInputNames();
        std::lock_guard<std::mutex> guard(textLock);
        messageText.reset();
        waterMarkText.reset();
    }
    return S_OK;
}

HRESULT CYVF_Filter::StartStreaming() {
    // The overlay surface is 4 larger than the output each way, so 1920 by 1080 gives 1924 by
    // 1084. This reads outputHeader, so the output type must be set before streaming starts;
    // StopStreaming sets the size back to 0.
    settings.SetOverlaySurfaceSize(outputHeader.biWidth + 4, AbsHeight(outputHeader.biHeight) + 4);
    // Clearing both images keeps a message or watermark from the previous run out of the new one.
    chain.SetMessageImage(nullptr);
    chain.SetWaterMarkImage(nullptr);
    return S_OK;
}

HRESULT CYVF_Filter::StopStreaming() {
    settings.SetOverlaySurfaceSize(0, 0);
    return S_OK;
}

} // namespace yvf
