/*
 * Copies the text out of subtitle samples on their way through a DirectShow graph and passes the
 * samples on unchanged. Connecting the input pin fixes the track name, script header and format
 * flag; each received sample then adds its texts to a queue and goes to the output pin. Readers
 * take the texts through two interfaces on the filter, one consuming them in order, the other
 * addressing them by position, and both work on the same queue. One mutex guards the queue and the
 * track data, because streaming and reading may happen on different threads. A new segment empties
 * the queue.
 */
#include "filters/captionmixer/TextPassThruFilter.h"

#include "filters/captionmixer/CaptionMixerGuids.h"
#include "filters/captionmixer/IsoLanguage.h"
#include "platform/dshow/MediaTypeBuilder.h"
#include "siblings/feedmill/FeedmillInterfaces.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <cwchar>
#include <limits>
#include <new>
#include <string_view>

using vek::captionmixer::PayloadKind;
using vek::captionmixer::TextSample;

namespace {

constexpr ULONG kSubtitleInfoSize = sizeof(vek::dshow::SUBTITLEINFO);
constexpr ULONG kLanguageCodeAt = offsetof(vek::dshow::SUBTITLEINFO, IsoLang);

// Overflow needs both operands to have the same sign, so the sign of b alone tells which limit was
// crossed: the maximum plus 1 stays the maximum, the minimum plus -1 stays the minimum.
int64_t AddSaturated(int64_t a, int64_t b) {
    int64_t r;
    if (__builtin_add_overflow(a, b, &r))
        return b < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    return r;
}

// The language code of a SUBTITLEINFO block: the bytes at its offset 4 up to a
// NUL, never past the block's end.
std::string_view LanguageCode(const CMediaType& type) {
    const BYTE* format = type.Format();
    const ULONG length = type.FormatLength();
    // A block that ends at or before the code has none. Leaving here also keeps the unsigned
    // subtraction below from wrapping.
    if (!format || length <= kLanguageCodeAt) return {};
    const auto* code = reinterpret_cast<const char*>(format + kLanguageCodeAt);
    // A block cut short two bytes into the code gives room for 2 characters; a longer block is
    // limited to the IsoLang array, so a code without a NUL doesn't run into the next field.
    const size_t room = std::min<size_t>(length - kLanguageCodeAt, sizeof(vek::dshow::SUBTITLEINFO::IsoLang));
    size_t n = 0;
    while (n < room && code[n] != '\0')
        ++n;
    return std::string_view(code, n);
}

// The length is bounded by the array, so a name that fills it without a terminator is still read
// correctly.
std::wstring PinName(const PIN_INFO& info) {
    return std::wstring(info.achName, wcsnlen(info.achName, std::size(info.achName)));
}

} // namespace

// ------------------------------------------------------------------ input pin

CTextPassThruInputPin::CTextPassThruInputPin(CTextPassThruFilter* filter, CCritSec* lock, HRESULT* phr)
    : CBaseInputPin(NAME("TextPassThru input"), filter, lock, phr, L"In"), m_filter(filter) {}

HRESULT CTextPassThruInputPin::CheckMediaType(const CMediaType* pmt) {
    CheckPointer(pmt, E_POINTER);
    const GUID& major = *pmt->Type();
    const GUID& subtype = *pmt->Subtype();
    if (major == MEDIATYPE_Text && (subtype == GUID_NULL || subtype == MEDIASUBTYPE_TextNoFourcc))
        return S_OK;
    if (major == MEDIATYPE_Subtitle &&
        (subtype == MEDIASUBTYPE_UTF8 || subtype == MEDIASUBTYPE_SSA || subtype == MEDIASUBTYPE_ASS))
        return S_OK;
    return E_FAIL;
}

// The base class has already stored the agreed type in m_mt when it calls this, so the track data
// can be derived from it here.
HRESULT CTextPassThruInputPin::CompleteConnect(IPin* pReceivePin) {
    m_filter->TakeConnection(m_mt, pReceivePin);
    return CBaseInputPin::CompleteConnect(pReceivePin);
}

// The output pin builds its own type checks on this. On false, `type` is left as it was.
bool CTextPassThruInputPin::ConnectionType(CMediaType& type) const {
    if (!IsConnected()) return false;
    type = m_mt;
    return true;
}

// The lock is held through the delivery downstream, so NewSegment can't change the segment start
// or clear the queue halfway through a sample. Any base result other than S_OK, such as S_FALSE
// during a flush, ends the call before anything is queued or delivered.
STDMETHODIMP CTextPassThruInputPin::Receive(IMediaSample* pSample) {
    CAutoLock receive(&m_receiveLock);
    HRESULT hr = CBaseInputPin::Receive(pSample);
    if (hr != S_OK) return hr;

    REFERENCE_TIME start = 0, stop = 0;
    if (FAILED(pSample->GetTime(&start, &stop))) start = stop = 0; // a sample without times is no error
    const REFERENCE_TIME segmentStart = CurrentStartTime();
    // Sample times count from the start of the segment; the queue holds absolute times. With a
    // segment start of 50,000,000 (5 s in 100 ns units), a sample at 10,000,000 is queued at
    // 60,000,000.
    start = AddSaturated(start, segmentStart);
    stop = AddSaturated(stop, segmentStart);

    BYTE* data = nullptr;
    hr = pSample->GetPointer(&data);
    if (FAILED(hr)) return hr;
    if (!data) return S_OK;
    // Only the bytes the sample says it holds are read.
    const LONG capacity = pSample->GetSize();
    const LONG actual = std::min(pSample->GetActualDataLength(), capacity);
    // A negative length must become 0 before the cast, or it would turn into a huge unsigned size.
    const size_t size = actual > 0 ? static_cast<size_t>(actual) : 0;
    m_filter->QueueText(vek::captionmixer::PayloadKindOf(*m_mt.Type(), *m_mt.Subtype()), data, size, start,
                        stop);

    // The upstream sample itself goes on, still with its segment-relative times; only the queued
    // texts carry absolute ones.
    return m_filter->OutputPin()->Deliver(pSample);
}

// Texts of the old segment are dropped before the base class stores the new start time, which
// Receive adds to every later sample.
STDMETHODIMP CTextPassThruInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    CAutoLock receive(&m_receiveLock);
    m_filter->ClearQueue();
    const HRESULT hr = CBaseInputPin::NewSegment(tStart, tStop, dRate);
    if (FAILED(hr)) return hr;
    return m_filter->OutputPin()->DeliverNewSegment(tStart, tStop, dRate);
}

// The queue is left alone, so readers can still fetch the remaining texts after the stream has
// ended.
STDMETHODIMP CTextPassThruInputPin::EndOfStream() {
    const HRESULT hr = CBaseInputPin::EndOfStream();
    if (FAILED(hr)) return hr;
    return m_filter->OutputPin()->DeliverEndOfStream();
}

// The receive lock is deliberately not taken: a Receive blocked in the downstream filter holds it,
// and this call is what releases that block. Waiting for the lock here could deadlock.
STDMETHODIMP CTextPassThruInputPin::BeginFlush() {
    const HRESULT hr = CBaseInputPin::BeginFlush();
    if (FAILED(hr)) return hr;
    return m_filter->OutputPin()->DeliverBeginFlush();
}

STDMETHODIMP CTextPassThruInputPin::EndFlush() {
    const HRESULT hr = CBaseInputPin::EndFlush();
    if (FAILED(hr)) return hr;
    return m_filter->OutputPin()->DeliverEndFlush();
}

// ------------------------------------------------------------------ output pin

CTextPassThruOutputPin::CTextPassThruOutputPin(CTextPassThruFilter* filter, CCritSec* lock, HRESULT* phr)
    : CBaseOutputPin(NAME("TextPassThru output"), filter, lock, phr, L"Out"), m_filter(filter) {}

// Only the exact type of the input connection passes, so the input must be connected before the
// output can be.
HRESULT CTextPassThruOutputPin::CheckMediaType(const CMediaType* pmt) {
    CheckPointer(pmt, E_POINTER);
    CMediaType input;
    if (!m_filter->InputPin()->ConnectionType(input)) return E_FAIL;
    return *pmt == input ? S_OK : E_FAIL;
}

// Position 0, the input's type, is the single offer. The connection is tested first, so an
// unconnected input gives E_UNEXPECTED for every position.
HRESULT CTextPassThruOutputPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
    CheckPointer(pMediaType, E_POINTER);
    CMediaType input;
    if (!m_filter->InputPin()->ConnectionType(input)) return E_UNEXPECTED;
    if (iPosition < 0) return E_INVALIDARG;
    if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
    *pMediaType = input;
    return S_OK;
}

// The downstream pin's request is ignored and the input allocator's properties are asked for
// instead, since the samples sent on are the input's own.
HRESULT CTextPassThruOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* /*request*/) {
    CheckPointer(pAlloc, E_POINTER);
    CTextPassThruInputPin* input = m_filter->InputPin();
    IMemAllocator* inputAllocator = input->PeekAllocator();
    if (!input->IsConnected() || !inputAllocator) return E_UNEXPECTED;
    ALLOCATOR_PROPERTIES wanted{};
    HRESULT hr = inputAllocator->GetProperties(&wanted);
    if (FAILED(hr)) return hr;
    ALLOCATOR_PROPERTIES granted{};
    hr = pAlloc->SetProperties(&wanted, &granted);
    if (FAILED(hr)) return hr;
    // SetProperties may succeed and still grant less than was asked, so the result has to be
    // compared.
    if (granted.cBuffers < wanted.cBuffers || granted.cbBuffer < wanted.cbBuffer) return E_FAIL;
    return S_OK;
}

// ------------------------------------------------------------------ filter

CUnknown* CALLBACK CTextPassThruFilter::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
    auto* filter = new (std::nothrow) CTextPassThruFilter(pUnk, phr);
    if (!filter && phr) *phr = E_OUTOFMEMORY;
    return filter;
}

// The filter passes itself as the lock of both pins, so pins and filter share one critical
// section. *phr is written only on failure, with a failed allocation taking precedence over an
// error from a pin's constructor.
CTextPassThruFilter::CTextPassThruFilter(LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseFilter(NAME("TextPassThru"), pUnk, static_cast<CCritSec*>(this), CLSID_TextPassThruFilter) {
    HRESULT hr = S_OK;
    m_inputPin.reset(new (std::nothrow) CTextPassThruInputPin(this, this, &hr));
    m_outputPin.reset(new (std::nothrow) CTextPassThruOutputPin(this, this, &hr));
    if (phr && (!m_inputPin || !m_outputPin))
        *phr = E_OUTOFMEMORY;
    else if (phr && FAILED(hr))
        *phr = hr;
}

CTextPassThruFilter::~CTextPassThruFilter() = default;

STDMETHODIMP CTextPassThruFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_ISubtitleStream) return GetInterface(static_cast<ISubtitleStream*>(this), ppv);
    if (riid == IID_ISubTextStream) return GetInterface(static_cast<ISubTextStream*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

CBasePin* CTextPassThruFilter::GetPin(int n) {
    if (n == 0) return m_inputPin.get();
    if (n == 1) return m_outputPin.get();
    return nullptr;
}

// A text stream takes the upstream pin's name, as does a subtitle stream from the built-in source.
// Other subtitle sources are named by language code, with "Unknown" when the code has no name:
// "fra" ends up as "Unknown". If the pin gives no information, the name stays empty for both
// kinds.
void CTextPassThruFilter::TakeConnection(const CMediaType& type, IPin* upstream) {
    std::wstring name;
    std::vector<uint8_t> codecPrivate;
    int format = 0;
    const GUID& major = *type.Type();
    const GUID& subtype = *type.Subtype();
    // Zeroed so that pFilter is null when the query fails and the release further down is skipped.
    PIN_INFO info{};
    const bool haveInfo = upstream && SUCCEEDED(upstream->QueryPinInfo(&info));
    if (major == MEDIATYPE_Text) {
        if (haveInfo) name = PinName(info);
    } else if (major == MEDIATYPE_Subtitle) {
        if (haveInfo) {
            CLSID upstreamClass = GUID_NULL;
            const bool builtInSource = info.pFilter && SUCCEEDED(info.pFilter->GetClassID(&upstreamClass)) &&
                                       upstreamClass == CLSID_FeedmillSource;
            if (builtInSource) {
                name = PinName(info);
            } else {
                name = vek::captionmixer::IsoLanguageName(LanguageCode(type));
                if (name.empty()) name = L"Unknown";
            }
        }
        if (subtype == MEDIASUBTYPE_ASS || subtype == MEDIASUBTYPE_SSA) {
            // The script header follows the SUBTITLEINFO block; libass wants it NUL-terminated.
            const BYTE* block = type.Format();
            const ULONG length = type.FormatLength();
            // A block without bytes after the fixed part leaves the header empty, which
            // GetCodecPrivate reports as S_FALSE; the format is still 1. With 100 header bytes,
            // 101 are stored, the NUL included.
            if (block && length > kSubtitleInfoSize) {
                codecPrivate.assign(block + kSubtitleInfoSize, block + length);
                codecPrivate.push_back(0);
            }
            format = 1;
        }
    } else {
        name = L"Unknown";
    }
    // QueryPinInfo returns pFilter with a reference added, which must be given back on every path.
    if (info.pFilter) info.pFilter->Release();

    // Everything was prepared in locals, so a reader sees either the old track data or the new,
    // not a mixture.
    std::lock_guard<std::mutex> lock(m_queueLock);
    m_trackName = std::move(name);
    m_codecPrivate = std::move(codecPrivate);
    m_format = format;
}

void CTextPassThruFilter::QueueText(PayloadKind kind, const uint8_t* data, size_t size, int64_t start,
                                    int64_t stop) {
    // The payload is parsed before the lock is taken, so readers don't wait for it. One payload
    // may yield several texts, or none.
    std::vector<TextSample> texts;
    vek::captionmixer::ReadTextPayload(kind, data, size, start, stop, texts);
    if (texts.empty()) return;
    std::lock_guard<std::mutex> lock(m_queueLock);
    for (TextSample& sample : texts) {
        // Positions are the low 32 bits of the sequence number, and 0 means "no entry", so a
        // number with those bits zero is skipped: after 0xFFFFFFFF comes position 1.
        if (static_cast<uint32_t>(m_nextSeq) == 0) ++m_nextSeq;
        sample.seq = m_nextSeq++;
        m_queuedBytes += vek::captionmixer::QueuedBytes(sample);
        m_queue.push_back(std::move(sample));
    }
    // The oldest texts go first when the byte limit is exceeded. The newest one stays even if it
    // is over the limit by itself.
    while (m_queuedBytes > kMaxQueuedBytes && m_queue.size() > 1) {
        m_queuedBytes -= vek::captionmixer::QueuedBytes(m_queue.front());
        m_queue.pop_front();
    }
}

// m_nextSeq keeps counting, so a position from before the clear isn't reused for the next text.
// Texts already handed out by GetEntryText are kept too.
void CTextPassThruFilter::ClearQueue() {
    std::lock_guard<std::mutex> lock(m_queueLock);
    m_queue.clear();
    m_queuedBytes = 0;
}

STDMETHODIMP CTextPassThruFilter::GetFormat(int* format) {
    CheckPointer(format, E_POINTER);
    std::lock_guard<std::mutex> lock(m_queueLock);
    *format = m_format;
    return S_OK;
}

// Removes the entry it returns, so the position-based calls no longer find it. The text belongs to
// the filter and is replaced by the next call that returns a sample. On an empty queue, start and
// stop are not written.
STDMETHODIMP CTextPassThruFilter::GetNextSample(wchar_t** text, int64_t* start, int64_t* stop) {
    CheckPointer(text, E_POINTER);
    std::lock_guard<std::mutex> lock(m_queueLock);
    *text = nullptr;
    if (m_queue.empty()) return S_FALSE;
    TextSample sample = std::move(m_queue.front());
    m_queue.pop_front();
    // Counted while the sample still owns its text, so that the same amount is subtracted as was
    // added on queuing.
    m_queuedBytes -= vek::captionmixer::QueuedBytes(sample);
    m_lastSampleText = std::move(sample.text);
    *text = m_lastSampleText.data();
    if (start) *start = sample.start;
    if (stop) *stop = sample.stop;
    return S_OK;
}

// Hands out the filter's own buffer, not a copy; it is valid until the next connection replaces
// it. The size includes the terminating NUL.
STDMETHODIMP CTextPassThruFilter::GetCodecPrivate(const void** data, int* size) {
    CheckPointer(data, E_POINTER);
    CheckPointer(size, E_POINTER);
    std::lock_guard<std::mutex> lock(m_queueLock);
    if (m_codecPrivate.empty() ||
        m_codecPrivate.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
        return S_FALSE;
    *data = m_codecPrivate.data();
    *size = static_cast<int>(m_codecPrivate.size());
    return S_OK;
}

// The caller owns the copy and frees it with CoTaskMemFree. "Unknown" takes (7 + 1) * 4 = 32
// bytes; an empty name still yields a terminator.
STDMETHODIMP CTextPassThruFilter::GetTrackName(wchar_t** name) {
    if (!name) return S_OK;
    std::lock_guard<std::mutex> lock(m_queueLock);
    // The caller's copy holds wide characters (4 bytes here) and a terminator.
    const size_t bytes = (m_trackName.size() + 1) * sizeof(wchar_t);
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
    if (!copy) return E_OUTOFMEMORY;
    std::memcpy(copy, m_trackName.c_str(), bytes);
    *name = copy;
    return S_OK;
}

// The caller must hold m_queueLock. Entries leave only at the front, so the distance from the
// front's number gives the index, or one more than the index when a skipped number lies between.
// With positions 0xFFFFFFFE, 0xFFFFFFFF and 1 queued, position 1 gives distance 3, and the match
// is found at index 2.
ptrdiff_t CTextPassThruFilter::IndexOfPosition(SUBPOSITION pos) const {
    if (pos == 0 || m_queue.empty()) return -1;
    // Sequence numbers are consecutive except where one with low bits 0 was skipped.
    const size_t index = static_cast<uint32_t>(pos - static_cast<uint32_t>(m_queue.front().seq));
    // For index 0, index - 1 wraps to a huge value that the size test rejects, as it does the
    // large distance of a position older than the front.
    for (size_t i : {index, index - 1})
        if (i < m_queue.size() && static_cast<uint32_t>(m_queue[i].seq) == pos)
            return static_cast<ptrdiff_t>(i);
    return -1;
}

STDMETHODIMP_(SUBPOSITION) CTextPassThruFilter::GetFirstEntry() {
    std::lock_guard<std::mutex> lock(m_queueLock);
    return m_queue.empty() ? 0 : static_cast<SUBPOSITION>(m_queue.front().seq);
}

STDMETHODIMP_(SUBPOSITION) CTextPassThruFilter::GetLastEntry() {
    std::lock_guard<std::mutex> lock(m_queueLock);
    return m_queue.empty() ? 0 : static_cast<SUBPOSITION>(m_queue.back().seq);
}

STDMETHODIMP_(SUBPOSITION) CTextPassThruFilter::GetNextEntry(SUBPOSITION pos) {
    std::lock_guard<std::mutex> lock(m_queueLock);
    const ptrdiff_t i = IndexOfPosition(pos);
    // An entry already removed and the last entry both end the walk with 0.
    if (i < 0 || static_cast<size_t>(i) + 1 >= m_queue.size()) return 0;
    return static_cast<SUBPOSITION>(m_queue[static_cast<size_t>(i) + 1].seq);
}

STDMETHODIMP_(SUBPOSITION) CTextPassThruFilter::GetPrevEntry(SUBPOSITION pos) {
    std::lock_guard<std::mutex> lock(m_queueLock);
    const ptrdiff_t i = IndexOfPosition(pos);
    // Covers a position not found (-1) as well as the first entry (0).
    if (i <= 0) return 0;
    return static_cast<SUBPOSITION>(m_queue[static_cast<size_t>(i) - 1].seq);
}

// The position argument is unused; the scan runs from the oldest entry and the first match wins.
// Start is inclusive and stop exclusive: with entries 10-20 and 20-30, time 20 finds the second.
// An entry of zero length never matches.
STDMETHODIMP_(SUBPOSITION) CTextPassThruFilter::FindEntryAt(SUBPOSITION, int64_t time) {
    if (time < 0) time = 0;
    std::lock_guard<std::mutex> lock(m_queueLock);
    for (const TextSample& sample : m_queue)
        if (sample.start <= time && time < sample.stop) return static_cast<SUBPOSITION>(sample.seq);
    return 0;
}

// Asking for a text discards every entry before it, so GetPrevEntry can't go back past it
// afterwards; the entry itself stays queued. The returned pointer belongs to the filter.
STDMETHODIMP CTextPassThruFilter::GetEntryText(SUBPOSITION pos, wchar_t** text) {
    CheckPointer(text, E_POINTER);
    *text = nullptr;
    if (pos == 0) return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(m_queueLock);
    const ptrdiff_t i = IndexOfPosition(pos);
    if (i < 0) return S_FALSE;
    for (ptrdiff_t k = 0; k < i; ++k) {
        m_queuedBytes -= vek::captionmixer::QueuedBytes(m_queue.front());
        m_queue.pop_front();
    }
    const TextSample& sample = m_queue.front();
    // Copies are kept by full sequence number, so asking again for the same entry returns the same
    // pointer, and the pointer survives the entry's removal from the queue.
    auto found = std::find_if(m_handedTexts.begin(), m_handedTexts.end(),
                              [&](const auto& kept) { return kept.first == sample.seq; });
    if (found == m_handedTexts.end()) {
        auto copy = std::make_unique<wchar_t[]>(sample.text.size() + 1);
        std::copy(sample.text.begin(), sample.text.end(), copy.get());
        copy[sample.text.size()] = L'\0';
        // At most kKeptTexts copies are held. The one first handed out longest ago is freed, even
        // if it was asked for again since, and its pointer ends there.
        if (m_handedTexts.size() == kKeptTexts) m_handedTexts.pop_front();
        m_handedTexts.emplace_back(sample.seq, std::move(copy));
        found = std::prev(m_handedTexts.end());
    }
    *text = found->second.get();
    return S_OK;
}

// Unlike GetEntryText, this leaves the queue as it is. The result is -1 for position 0 and for an
// entry that is no longer queued.
STDMETHODIMP CTextPassThruFilter::GetEntryStart(SUBPOSITION pos, int64_t* start) {
    CheckPointer(start, E_POINTER);
    *start = -1;
    if (pos == 0) return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(m_queueLock);
    const ptrdiff_t i = IndexOfPosition(pos);
    if (i < 0) return S_FALSE;
    *start = m_queue[static_cast<size_t>(i)].start;
    return S_OK;
}

STDMETHODIMP CTextPassThruFilter::GetEntryDuration(SUBPOSITION pos, int64_t* duration) {
    CheckPointer(duration, E_POINTER);
    *duration = -1;
    if (pos == 0) return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(m_queueLock);
    const ptrdiff_t i = IndexOfPosition(pos);
    if (i < 0) return S_FALSE;
    const TextSample& sample = m_queue[static_cast<size_t>(i)];
    *duration = sample.stop - sample.start;
    return S_OK;
}
