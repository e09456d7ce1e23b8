#include "platform/dshow/DemuxFilter.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>

using vek::media::kNoTime;
using vek::media::MediaKind;
using vek::media::MediaResult;
using vek::media::Packet;

namespace {

// Reading pauses while a pin has this much queued (unless a pin runs dry)...
constexpr size_t kSoftPackets = 256;
constexpr size_t kSoftBytes = 16u << 20;
// ...and always at this much queued in all.
constexpr size_t kHardBytes = 192u << 20;
// A local file is read at disk speed whenever a pin needs more: a pin holding
// this much play time (first to last packet queued) has enough. A network
// stream keeps the packet and byte limits alone, to ride out a slow server.
constexpr vek::media::MediaTime kLocalQueuedTime = 20'000'000; // 2 s
// Consecutive unreadable packets after which the file counts as broken (the
// demuxer itself gives up after 64).
constexpr int kAbortErrorRun = 80;
// A seek looks this far ahead for the key frame it lands on.
constexpr size_t kKeyFrameLookahead = 2000;

vek::media::MediaTime DecodeOrder(const vek::media::Packet& p) {
    return p.dts != kNoTime ? p.dts : p.pts;
}

bool IsAudioOrVideo(const vek::media::StreamInfo& s) {
    return !s.isAttachedPicture && (s.kind == MediaKind::Video || s.kind == MediaKind::Audio);
}

LONG BufferSizeFor(const vek::media::StreamInfo& s) {
    if (s.isAttachedPicture) return static_cast<LONG>(std::max<size_t>(s.attachedPicture.size(), 4096));
    switch (s.kind) {
    case MediaKind::Video:
        return static_cast<LONG>(
            std::clamp<int64_t>(int64_t{std::max(0, s.width)} * std::max(0, s.height) * 3 / 2, 1 << 20, 64 << 20));
    case MediaKind::Audio:
        return 256 * 1024;
    default:
        return 64 * 1024;
    }
}

LONG BufferCountFor(const vek::media::StreamInfo& s) {
    if (s.isAttachedPicture) return 1;
    return s.kind == MediaKind::Audio ? 8 : 4;
}

bool SameType(const CMediaType& a, const CMediaType& b) {
    return a.majortype == b.majortype && a.subtype == b.subtype && a.formattype == b.formattype;
}

// Local files whose container would not open. A file graph offers one file to
// several sources in turn (the built-in source, then the splitter behind the
// file reader, each once more when the graph is rebuilt or the source type is
// guessed anew): a file that is no media, or whose container is damaged, is
// probed once and the others are told at once. An entry holds while the file
// is the same (device, inode, size and modification time), so a file that
// grows or is written anew is probed again.
struct UnreadableFile {
    std::string name;
    std::string format;
    int64_t probeSize = 0;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    HRESULT result = S_OK;

    bool Same(const UnreadableFile& o) const {
        return name == o.name && format == o.format && probeSize == o.probeSize && device == o.device &&
               inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec;
    }
};

constexpr size_t kUnreadableKept = 16;
std::mutex g_unreadableLock;
std::deque<UnreadableFile> g_unreadable;

// The identity of a source that reads a local file of its length now; false
// for anything else (a network stream, a pipe). A relative name (a file given
// on the command line) counts too: the device and inode say which file it is.
bool LocalFileIdentity(vek::media::ByteSource& source, const vek::media::DemuxerOptions& options,
                       UnreadableFile& id) {
    const std::string name = source.NameHint();
    if (name.empty()) return false;
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || source.Length() != st.st_size) return false;
    id.name = name;
    id.format = options.formatName;
    id.probeSize = options.probeSizeBytes;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.size = st.st_size;
    id.modified = st.st_mtim;
    return true;
}

bool KnownUnreadable(const UnreadableFile& id, HRESULT& result) {
    std::lock_guard<std::mutex> lock(g_unreadableLock);
    for (const UnreadableFile& file : g_unreadable)
        if (file.Same(id)) {
            result = file.result;
            return true;
        }
    return false;
}

void NoteUnreadable(UnreadableFile id, HRESULT result) {
    std::lock_guard<std::mutex> lock(g_unreadableLock);
    g_unreadable.erase(std::remove_if(g_unreadable.begin(), g_unreadable.end(),
                                      [&](const UnreadableFile& file) { return file.name == id.name; }),
                       g_unreadable.end());
    id.result = result;
    g_unreadable.push_back(std::move(id));
    if (g_unreadable.size() > kUnreadableKept) g_unreadable.pop_front();
}

} // namespace

// ------------------------------------------------------------------ CDemuxOutputPin

CDemuxOutputPin::CDemuxOutputPin(CDemuxFilter* filter, HRESULT* phr, const std::wstring& name,
                                 const vek::media::StreamInfo& stream, std::vector<CMediaType> types)
    : CBaseOutputPin(NAME("Demux output pin"), filter, filter->FilterLock(), phr, name.c_str()), m_demux(filter),
      m_stream(stream), m_types(std::move(types)) {
    m_textPrefixed = stream.codecName == "mov_text";
}

CDemuxOutputPin::~CDemuxOutputPin() {
    JoinThread();
}

STDMETHODIMP CDemuxOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CDemuxOutputPin::CheckMediaType(const CMediaType* pmt) {
    CheckPointer(pmt, E_POINTER);
    for (const CMediaType& type : m_types)
        if (SameType(type, *pmt)) return S_OK;
    return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CDemuxOutputPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
    CheckPointer(pMediaType, E_POINTER);
    if (iPosition < 0) return E_INVALIDARG;
    if (iPosition >= static_cast<int>(m_types.size())) return VFW_S_NO_MORE_ITEMS;
    *pMediaType = m_types[static_cast<size_t>(iPosition)];
    return S_OK;
}

HRESULT CDemuxOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) {
    CheckPointer(pAlloc, E_POINTER);
    CheckPointer(pRequest, E_POINTER);
    ALLOCATOR_PROPERTIES wanted = *pRequest;
    wanted.cBuffers = std::max(wanted.cBuffers, BufferCountFor(m_stream));
    wanted.cbBuffer = std::max(wanted.cbBuffer, BufferSizeFor(m_stream));
    if (wanted.cbAlign <= 0) wanted.cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = pAlloc->SetProperties(&wanted, &actual);
    if (FAILED(hr)) return hr;
    if (actual.cBuffers < 1 || actual.cbBuffer < 1) return E_FAIL;
    return S_OK;
}

STDMETHODIMP CDemuxOutputPin::Notify(IBaseFilter* /*pSender*/, Quality /*q*/) {
    // A source cannot make data arrive sooner.
    return E_NOTIMPL;
}

void CDemuxOutputPin::StartThread(REFERENCE_TIME segmentStart, REFERENCE_TIME segmentStop, double rate) {
    m_segmentStart = segmentStart;
    m_segmentStop = segmentStop;
    m_rate = rate;
    {
        std::lock_guard<std::mutex> lock(m_demux->QueueLock());
        m_queue.clear();
        m_queuedBytes = 0;
        m_stop = false;
        m_ended = false;
        m_done = false;
        m_running = true;
    }
    m_thread = std::thread(&CDemuxOutputPin::ThreadProc, this);
}

void CDemuxOutputPin::JoinThread() {
    {
        std::lock_guard<std::mutex> lock(m_demux->QueueLock());
        m_stop = true;
    }
    m_demux->QueueChanged().notify_all();
    if (m_thread.joinable()) m_thread.join();
    std::lock_guard<std::mutex> lock(m_demux->QueueLock());
    m_queue.clear();
    m_queuedBytes = 0;
    m_running = false;
}

void CDemuxOutputPin::ThreadProc() {
    vek::dshow::SetFilterThread(true);
    bool segmentSent = false;
    bool discontinuity = true;
    std::unique_lock<std::mutex> lock(m_demux->QueueLock());
    for (;;) {
        m_demux->QueueChanged().wait(lock, [&] { return m_stop || !m_queue.empty(); });
        if (m_stop) break;
        Item item = std::move(m_queue.front());
        m_queue.pop_front();
        m_queuedBytes -= std::min(m_queuedBytes, item.packet.Size());
        const bool done = m_done;
        lock.unlock();
        m_demux->QueueChanged().notify_all();

        if (!done) {
            if (!segmentSent) {
                DeliverNewSegment(m_segmentStart, m_segmentStop, m_rate);
                segmentSent = true;
            }
            HRESULT hr = S_OK;
            if (item.endOfStream) {
                DeliverEndOfStream();
            } else {
                hr = DeliverPacket(item.packet, discontinuity);
                discontinuity = false;
            }
            if (hr != S_OK) {
                // Downstream wants no more of this segment (it is flushing, has
                // ended or failed): what is queued for it goes.
                lock.lock();
                m_done = true;
                m_queue.clear();
                m_queuedBytes = 0;
                lock.unlock();
                m_demux->QueueChanged().notify_all();
            }
        }
        item.packet.Reset();
        lock.lock();
    }
    vek::dshow::SetFilterThread(false);
}

HRESULT CDemuxOutputPin::EnsureBufferSize(LONG size) {
    if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
    ALLOCATOR_PROPERTIES props{};
    HRESULT hr = m_pAllocator->GetProperties(&props);
    if (FAILED(hr)) return hr;
    if (props.cbBuffer >= size) return S_OK;
    // A packet larger than the buffers: resize once every sample is back.
    m_pAllocator->Decommit();
    props.cbBuffer = size + size / 4;
    ALLOCATOR_PROPERTIES actual{};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (FAILED(hr = m_pAllocator->SetProperties(&props, &actual))) {
        if (std::chrono::steady_clock::now() > deadline) break;
        {
            std::lock_guard<std::mutex> lock(m_demux->QueueLock());
            if (m_stop) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    HRESULT commit = m_pAllocator->Commit();
    if (FAILED(hr)) return hr;
    return FAILED(commit) ? commit : (actual.cbBuffer >= size ? S_OK : E_OUTOFMEMORY);
}

HRESULT CDemuxOutputPin::DeliverPacket(const Packet& packet, bool discontinuity) {
    const uint8_t* data = packet.Data();
    size_t size = packet.Size();
    if (m_textPrefixed) {
        // mov_text: the text follows a 16-bit length; style boxes after it are dropped.
        if (size < 2) return S_OK;
        const size_t length = (static_cast<size_t>(data[0]) << 8) | data[1];
        data += 2;
        size = std::min(length, size - 2);
    }
    if (size > static_cast<size_t>(INT32_MAX / 2)) return S_OK;
    HRESULT hr = EnsureBufferSize(static_cast<LONG>(std::max<size_t>(size, 1)));
    if (FAILED(hr)) return hr;
    IMediaSample* sample = nullptr;
    hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    if (!sample) return E_UNEXPECTED;
    BYTE* buffer = nullptr;
    if (FAILED(sample->GetPointer(&buffer)) || sample->GetSize() < static_cast<LONG>(size)) {
        sample->Release();
        return VFW_E_BUFFER_OVERFLOW;
    }
    if (size) std::memcpy(buffer, data, size);
    sample->SetActualDataLength(static_cast<LONG>(size));

    const vek::media::MediaTime t = packet.pts != kNoTime ? packet.pts : packet.dts;
    if (t != kNoTime) {
        const double rate = m_rate > 0 ? m_rate : 1.0;
        REFERENCE_TIME start = static_cast<REFERENCE_TIME>(std::llround(static_cast<double>(t - m_segmentStart) / rate));
        vek::media::MediaTime duration = packet.duration;
        if (duration <= 0 && m_stream.kind == MediaKind::Video) duration = m_stream.frameDuration;
        if (duration > 0) {
            REFERENCE_TIME stop = start + std::max<REFERENCE_TIME>(1, std::llround(static_cast<double>(duration) / rate));
            sample->SetTime(&start, &stop);
        } else {
            sample->SetTime(&start, nullptr);
        }
    } else {
        sample->SetTime(nullptr, nullptr);
    }
    sample->SetSyncPoint(packet.keyFrame || m_stream.isAttachedPicture ? TRUE : FALSE);
    sample->SetDiscontinuity(discontinuity || packet.discontinuity ? TRUE : FALSE);
    hr = Deliver(sample);
    sample->Release();
    return hr;
}

STDMETHODIMP CDemuxOutputPin::GetCapabilities(DWORD* pCapabilities) {
    CheckPointer(pCapabilities, E_POINTER);
    *pCapabilities = AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;
    if (m_demux->CanSeek())
        *pCapabilities |= AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards;
    return S_OK;
}

STDMETHODIMP CDemuxOutputPin::CheckCapabilities(DWORD* pCapabilities) {
    CheckPointer(pCapabilities, E_POINTER);
    DWORD have = 0;
    GetCapabilities(&have);
    const DWORD wanted = *pCapabilities;
    *pCapabilities &= have;
    if (*pCapabilities == wanted) return S_OK;
    return *pCapabilities ? S_FALSE : E_FAIL;
}

STDMETHODIMP CDemuxOutputPin::IsFormatSupported(const GUID* pFormat) {
    CheckPointer(pFormat, E_POINTER);
    return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

STDMETHODIMP CDemuxOutputPin::QueryPreferredFormat(GUID* pFormat) {
    CheckPointer(pFormat, E_POINTER);
    *pFormat = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

STDMETHODIMP CDemuxOutputPin::GetTimeFormat(GUID* pFormat) {
    return QueryPreferredFormat(pFormat);
}

STDMETHODIMP CDemuxOutputPin::IsUsingTimeFormat(const GUID* pFormat) {
    return IsFormatSupported(pFormat);
}

STDMETHODIMP CDemuxOutputPin::SetTimeFormat(const GUID* pFormat) {
    CheckPointer(pFormat, E_POINTER);
    return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
}

STDMETHODIMP CDemuxOutputPin::GetDuration(LONGLONG* pDuration) {
    CheckPointer(pDuration, E_POINTER);
    const LONGLONG duration = m_demux->Duration();
    if (duration <= 0) return E_NOTIMPL;
    *pDuration = duration;
    return S_OK;
}

STDMETHODIMP CDemuxOutputPin::GetStopPosition(LONGLONG* pStop) {
    CheckPointer(pStop, E_POINTER);
    LONGLONG start = 0, stop = 0;
    double rate = 1.0;
    m_demux->GetSegment(start, stop, rate);
    *pStop = stop;
    return S_OK;
}

STDMETHODIMP CDemuxOutputPin::GetCurrentPosition(LONGLONG* /*pCurrent*/) {
    // The renderers and the clock know where playback is.
    return E_NOTIMPL;
}

STDMETHODIMP CDemuxOutputPin::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                                const GUID* pSourceFormat) {
    CheckPointer(pTarget, E_POINTER);
    if ((!pTargetFormat || *pTargetFormat == TIME_FORMAT_MEDIA_TIME) &&
        (!pSourceFormat || *pSourceFormat == TIME_FORMAT_MEDIA_TIME)) {
        *pTarget = Source;
        return S_OK;
    }
    return E_INVALIDARG;
}

STDMETHODIMP CDemuxOutputPin::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                                           DWORD dwStopFlags) {
    return m_demux->PinSeek(this, pCurrent, dwCurrentFlags, pStop, dwStopFlags);
}

STDMETHODIMP CDemuxOutputPin::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
    LONGLONG start = 0, stop = 0;
    double rate = 1.0;
    m_demux->GetSegment(start, stop, rate);
    if (pCurrent) *pCurrent = start;
    if (pStop) *pStop = stop;
    return S_OK;
}

STDMETHODIMP CDemuxOutputPin::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
    if (pEarliest) *pEarliest = 0;
    if (pLatest) *pLatest = m_demux->AvailableDuration();
    return S_OK;
}

STDMETHODIMP CDemuxOutputPin::SetRate(double dRate) {
    return m_demux->PinSetRate(this, dRate);
}

STDMETHODIMP CDemuxOutputPin::GetRate(double* pdRate) {
    CheckPointer(pdRate, E_POINTER);
    LONGLONG start = 0, stop = 0;
    m_demux->GetSegment(start, stop, *pdRate);
    return S_OK;
}

STDMETHODIMP CDemuxOutputPin::GetPreroll(LONGLONG* pllPreroll) {
    CheckPointer(pllPreroll, E_POINTER);
    *pllPreroll = 0;
    return S_OK;
}

// ------------------------------------------------------------------ CDemuxFilter

CDemuxFilter::CDemuxFilter(LPCTSTR pName, LPUNKNOWN pUnk, REFCLSID clsid)
    : CBaseFilter(pName, pUnk, &m_filterLock, clsid) {}

CDemuxFilter::~CDemuxFilter() {
    RequestStop();
    JoinStreaming();
    for (CDemuxOutputPin* pin : m_pins) delete pin;
    m_pins.clear();
    m_demuxer.Close();
}

int CDemuxFilter::GetPinCount() {
    CAutoLock lock(&m_filterLock);
    return (InputPin() ? 1 : 0) + static_cast<int>(m_pins.size());
}

CBasePin* CDemuxFilter::GetPin(int n) {
    CAutoLock lock(&m_filterLock);
    if (n < 0) return nullptr;
    if (CBasePin* input = InputPin()) {
        if (n == 0) return input;
        --n;
    }
    return n < static_cast<int>(m_pins.size()) ? m_pins[static_cast<size_t>(n)] : nullptr;
}

HRESULT CDemuxFilter::OpenSource(std::shared_ptr<vek::media::ByteSource> source,
                                 const vek::media::DemuxerOptions& options) {
    CAutoLock lock(&m_filterLock);
    if (!IsStopped()) return VFW_E_WRONG_STATE;
    CloseSource();
    if (!source) return E_POINTER;
    UnreadableFile identity;
    const bool local = LocalFileIdentity(*source, options, identity);
    m_localFile = local;
    HRESULT known = S_OK;
    if (local && KnownUnreadable(identity, known)) return known;
    const MediaResult result = m_demuxer.Open(source, options);
    if (result != MediaResult::Ok) {
        switch (result) {
        case MediaResult::InvalidData:
        case MediaResult::NotSupported:
            // What the data is does not change while the file does not.
            if (local) NoteUnreadable(std::move(identity), VFW_E_INVALID_FILE_FORMAT);
            return VFW_E_INVALID_FILE_FORMAT;
        case MediaResult::OutOfMemory:
            return E_OUTOFMEMORY;
        case MediaResult::IoError:
            return HRESULT_FROM_WIN32(ERROR_READ_FAULT);
        default:
            return E_FAIL;
        }
    }
    m_source = std::move(source);

    const auto& streams = m_demuxer.Streams();
    m_pinOfStream.assign(streams.size(), nullptr);
    int ordinal[6] = {};
    for (const vek::media::StreamInfo& stream : streams) {
        if (stream.kind == MediaKind::Attachment || stream.kind == MediaKind::Data) continue;
        if (stream.isAttachedPicture && (!m_attachedPictures || stream.attachedPicture.empty())) continue;
        std::vector<CMediaType> types = vek::dshow::MediaTypesForStream(stream);
        if (types.empty()) continue;
        const int kind = stream.isAttachedPicture ? 5 : static_cast<int>(stream.kind);
        const std::wstring name = vek::dshow::PinNameForStream(stream, ++ordinal[kind]);
        HRESULT hr = S_OK;
        auto* pin = new (std::nothrow) CDemuxOutputPin(this, &hr, name, stream, std::move(types));
        if (!pin) {
            CloseSource();
            return E_OUTOFMEMORY;
        }
        if (FAILED(hr)) {
            delete pin;
            CloseSource();
            return hr;
        }
        m_pins.push_back(pin);
        m_pinOfStream[static_cast<size_t>(stream.index)] = pin;
    }
    // Subtitles alone are no media to play: noise that happens to begin like
    // a lyrics file reads as one, and would play as a black picture.
    const bool playable = std::any_of(m_pins.begin(), m_pins.end(),
                                      [](const CDemuxOutputPin* pin) { return IsAudioOrVideo(pin->Stream()); });
    if (!playable) {
        CloseSource();
        if (local) NoteUnreadable(std::move(identity), VFW_E_INVALID_FILE_FORMAT);
        return VFW_E_INVALID_FILE_FORMAT;
    }

    m_seekInfo = m_demuxer.GetSeekInfo();
    vek::media::MediaTime duration = m_demuxer.Container().duration;
    if (duration == kNoTime || duration <= 0) {
        duration = 0;
        for (const vek::media::StreamInfo& stream : streams)
            if (stream.duration != kNoTime) duration = std::max(duration, stream.duration);
    }
    m_duration = duration;
    m_lengthAtOpen = m_source->Length();
    m_furthest = 0;
    m_start = 0;
    m_stop = MAX_TIME; // the end, wherever it turns out to be
    m_routeStop = m_stop.load();
    m_growing = m_source->LengthMayGrow();
    m_rate = 1.0;
    m_positionDirty = false;
    m_demuxerStart = 0;
    m_indexRebuilt = false;
    m_pending.clear();
    m_open = true;
    IncrementPinVersion();
    return S_OK;
}

void CDemuxFilter::CloseSource() {
    CAutoLock lock(&m_filterLock);
    RequestStop();
    JoinStreaming();
    for (CDemuxOutputPin* pin : m_pins) {
        if (IPin* peer = pin->GetConnected()) {
            peer->AddRef();
            peer->Disconnect();
            pin->Disconnect();
            peer->Release();
        }
        delete pin;
    }
    const bool had = !m_pins.empty();
    m_pins.clear();
    m_pinOfStream.clear();
    m_pending.clear();
    m_demuxer.Close();
    m_source.reset();
    m_open = false;
    m_duration = 0;
    m_seekInfo = {};
    if (had) IncrementPinVersion();
}

bool CDemuxFilter::VideoRotation(int index, int& degrees) const {
    if (!m_open || index < 0) return false;
    for (const vek::media::StreamInfo& stream : m_demuxer.Streams()) {
        if (stream.kind != MediaKind::Video || stream.isAttachedPicture) continue;
        if (index-- > 0) continue;
        degrees = static_cast<int>(std::lround(stream.rotation)) % 360;
        if (degrees < 0) degrees += 360;
        return true;
    }
    return false;
}

LONGLONG CDemuxFilter::AvailableDuration() {
    CAutoLock lock(&m_filterLock);
    if (!m_open) return 0;
    if (!m_source->LengthMayGrow()) return m_duration;
    LONGLONG estimate = 0;
    const int64_t length = m_source->Length();
    if (m_duration > 0 && m_lengthAtOpen > 0 && length > 0)
        estimate = static_cast<LONGLONG>(static_cast<double>(m_duration) * static_cast<double>(length) /
                                         static_cast<double>(m_lengthAtOpen));
    return std::max<LONGLONG>(estimate, m_furthest.load());
}

LONGLONG CDemuxFilter::Duration() const {
    // A source still growing lasts at least as far as what was read of it.
    if (m_growing) return std::max<LONGLONG>(m_duration.load(), m_furthest.load());
    return m_duration;
}

REFERENCE_TIME CDemuxFilter::StopPosition() const {
    if (m_stop != MAX_TIME) return m_stop;
    const LONGLONG duration = Duration();
    return duration > 0 ? duration : MAX_TIME;
}

void CDemuxFilter::GetSegment(LONGLONG& start, LONGLONG& stop, double& rate) const {
    start = m_start;
    stop = StopPosition();
    rate = m_rate;
}

STDMETHODIMP CDemuxFilter::Stop() {
    CAutoLock lock(&m_filterLock);
    m_standing = kNoTime;
    RequestStop();
    // Deactivating the pins decommits their allocators, which releases a
    // delivery thread waiting for a buffer.
    HRESULT hr = CBaseFilter::Stop();
    JoinStreaming();
    return hr;
}

STDMETHODIMP CDemuxFilter::Pause() {
    CAutoLock lock(&m_filterLock);
    const bool wasStopped = m_State == State_Stopped;
    if (m_State == State_Running) m_standing = RunningPosition();
    HRESULT hr = CBaseFilter::Pause();
    if (FAILED(hr)) return hr;
    if (wasStopped && m_open) StartStreaming();
    return hr;
}

HRESULT CDemuxFilter::PinSeek(CDemuxOutputPin* pin, LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                              DWORD dwStopFlags) {
    const DWORD startBits = dwCurrentFlags & AM_SEEKING_PositioningBitsMask;
    const DWORD stopBits = dwStopFlags & AM_SEEKING_PositioningBitsMask;
    if (startBits && !pCurrent) return E_POINTER;
    if (stopBits && !pStop) return E_POINTER;
    if (startBits == AM_SEEKING_IncrementalPositioning) return E_INVALIDARG;
    CAutoLock lock(&m_filterLock);
    if (!m_open) return VFW_E_NOT_CONNECTED;
    if (startBits && !m_seekInfo.canSeek) return E_NOTIMPL;

    REFERENCE_TIME start = m_start, stop = m_stop;
    if (startBits == AM_SEEKING_AbsolutePositioning)
        start = *pCurrent;
    else if (startBits == AM_SEEKING_RelativePositioning)
        start += *pCurrent;
    if (stopBits == AM_SEEKING_AbsolutePositioning)
        stop = *pStop;
    else if (stopBits == AM_SEEKING_RelativePositioning)
        stop += *pStop;
    else if (stopBits == AM_SEEKING_IncrementalPositioning)
        stop = start + *pStop;
    const LONGLONG duration = Duration();
    if (start < 0) start = 0;
    if (duration > 0 && start > duration) start = duration;
    // A stop at or past the end (or none) plays to the end.
    if (stopBits && (stop <= 0 || (duration > 0 && stop >= duration))) stop = MAX_TIME;
    if (stop < start) stop = start;
    m_stop = stop;
    m_routeStop = stop;

    HRESULT hr = S_OK;
    if (startBits) {
        const DWORD seekFlags = dwCurrentFlags & (AM_SEEKING_PositioningBitsMask | AM_SEEKING_SeekToKeyFrame);
        const auto now = std::chrono::steady_clock::now();
        // The graph passes on the position the first renderer answered (a key
        // frame's), or the one asked.
        if (m_seekEchoes.erase(pin) && (start == m_lastSeekAsked || start == m_start) &&
            seekFlags == m_lastSeekFlags && now - m_lastSeekDone < std::chrono::seconds(2)) {
            // The same seek reaching this pin through another renderer: done already.
            if (dwCurrentFlags & AM_SEEKING_ReturnTime) *pCurrent = m_start;
            if ((dwStopFlags & AM_SEEKING_ReturnTime) && pStop) *pStop = StopPosition();
            return S_OK;
        }
        const bool keyFrame = (dwCurrentFlags & AM_SEEKING_SeekToKeyFrame) || m_keyFrameSeeking;
        // A key-frame seek ahead of where playback stands lands on the first
        // key frame at or after the target, so that a step forward never
        // falls short of it (nor behind where it started); any other on the
        // last one at or before it.
        const REFERENCE_TIME standing = m_State == State_Running ? RunningPosition() : m_standing;
        const bool forward = keyFrame && standing != kNoTime && start > standing;
        const bool active = !IsStopped();
        if (active) {
            for (CDemuxOutputPin* p : m_pins)
                if (p->IsConnected()) p->DeliverBeginFlush();
            RequestStop();
            JoinStreaming();
            for (CDemuxOutputPin* p : m_pins)
                if (p->IsConnected()) p->DeliverEndFlush();
        }
        REFERENCE_TIME actual = start;
        hr = MoveTo(start, keyFrame, forward, actual);
        m_start = actual;
        if (standing != kNoTime) m_standing = actual;
        if (active) StartStreaming();
        // A graph asks every renderer, and so every connected pin, for the same seek.
        m_seekEchoes.clear();
        for (CDemuxOutputPin* other : m_pins)
            if (other != pin && other->IsConnected()) m_seekEchoes.insert(other);
        m_lastSeekAsked = start;
        m_lastSeekFlags = seekFlags;
        m_lastSeekDone = std::chrono::steady_clock::now();
        if (FAILED(hr)) return hr;
        if (dwCurrentFlags & AM_SEEKING_ReturnTime) *pCurrent = actual;
    }
    if ((dwStopFlags & AM_SEEKING_ReturnTime) && pStop) *pStop = StopPosition();
    return S_OK;
}

HRESULT CDemuxFilter::PinSetRate(CDemuxOutputPin* /*pin*/, double rate) {
    if (!(rate > 0.0) || !std::isfinite(rate)) return E_INVALIDARG;
    CAutoLock lock(&m_filterLock);
    if (!m_open) return VFW_E_NOT_CONNECTED;
    // Taken by the next segment: the graph sets the position again after a rate change.
    m_rate = rate;
    return S_OK;
}

REFERENCE_TIME CDemuxFilter::RunningPosition() {
    CRefTime streamTime;
    if (FAILED(StreamTime(streamTime))) return kNoTime;
    return m_start + static_cast<REFERENCE_TIME>(static_cast<double>(streamTime) * m_rate.load());
}

HRESULT CDemuxFilter::MoveTo(REFERENCE_TIME start, bool keyFrame, bool forward, REFERENCE_TIME& actualStart) {
    actualStart = start;
    m_pending.clear();
    m_demuxer.ClearInterrupt();
    for (CDemuxOutputPin* pin : m_pins)
        if (!pin->Stream().isAttachedPicture) m_demuxer.SetStreamEnabled(pin->Stream().index, pin->IsConnected() != FALSE);

    if (m_rebuildIndex && !m_indexRebuilt && m_seekInfo.canRebuildIndex && start > 0 &&
        (m_seekInfo.indexedUntil == kNoTime || start > m_seekInfo.indexedUntil)) {
        // The index ends before the target: scan the file once so that this and
        // later seeks land from the index.
        m_indexRebuilt = true;
        if (m_demuxer.RebuildIndex() == MediaResult::Ok) m_seekInfo = m_demuxer.GetSeekInfo();
        m_positionDirty = true;
    }

    // A demuxer that has not read since it was moved for this very start
    // (or opened, for 0) stands where the segment begins. Any other start
    // moves it: after a seek elsewhere, a seek back to 0 (a repeat) must not
    // go on from there.
    if (!m_positionDirty && !keyFrame && start == m_demuxerStart) return S_OK;
    const MediaResult result = m_demuxer.Seek(start);
    m_positionDirty = false;
    m_demuxerStart = start;
    if (result != MediaResult::Ok) {
        m_positionDirty = true;
        return result == MediaResult::NotSupported ? E_NOTIMPL : E_FAIL;
    }
    if (!keyFrame) return S_OK;

    // The stream the demuxer seeks by: the first connected video, else the first connected stream.
    int seekStream = -1;
    for (CDemuxOutputPin* pin : m_pins) {
        if (!pin->IsConnected() || pin->Stream().isAttachedPicture) continue;
        if (pin->Stream().kind == MediaKind::Video) {
            seekStream = pin->Stream().index;
            break;
        }
        if (seekStream < 0) seekStream = pin->Stream().index;
    }
    if (seekStream < 0) return S_OK;
    // The demuxer stands at the key frame at or before the target; forward,
    // the packets up to the next key frame at or after it are read too.
    bool found = false;
    while (m_pending.size() < kKeyFrameLookahead) {
        Packet packet;
        const MediaResult r = m_demuxer.ReadPacket(packet);
        if (r == MediaResult::InvalidData) continue;
        if (r != MediaResult::Ok) break;
        const bool key = packet.stream == seekStream && packet.keyFrame;
        const vek::media::MediaTime t = packet.pts != kNoTime ? packet.pts : packet.dts;
        m_pending.push_back(std::move(packet));
        m_positionDirty = true;
        if (!key) continue;
        if (!found && t != kNoTime) actualStart = std::max<REFERENCE_TIME>(0, t);
        found = true;
        if (!forward) break;
        if (t != kNoTime && t >= start) {
            actualStart = std::max<REFERENCE_TIME>(0, t);
            // What lies before that key frame is not played: its stream's
            // packets, and the others' that end before it.
            const size_t at = m_pending.size() - 1;
            std::deque<Packet> kept;
            for (size_t i = 0; i < m_pending.size(); ++i) {
                Packet& p = m_pending[i];
                const vek::media::MediaTime shown = p.pts != kNoTime ? p.pts : p.dts;
                const bool before = p.stream == seekStream ||
                                    (shown != kNoTime && shown + std::max<vek::media::MediaTime>(0, p.duration) <= t);
                if (i >= at || !before) kept.push_back(std::move(p));
            }
            m_pending = std::move(kept);
            break;
        }
    }
    return S_OK;
}

void CDemuxFilter::StartStreaming() {
    if (!m_open) return;
    if (m_positionDirty) {
        REFERENCE_TIME actual = m_start;
        MoveTo(m_start, false, false, actual);
    } else {
        for (CDemuxOutputPin* pin : m_pins)
            if (!pin->Stream().isAttachedPicture)
                m_demuxer.SetStreamEnabled(pin->Stream().index, pin->IsConnected() != FALSE);
    }
    m_demuxer.ClearInterrupt();
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_stopDemux = false;
    }
    for (CDemuxOutputPin* pin : m_pins)
        if (pin->IsConnected()) pin->StartThread(m_start, StopPosition(), m_rate);
    QueueAttachedPictures();
    m_routeStop = m_stop.load();
    m_demuxThread = std::thread(&CDemuxFilter::DemuxThreadProc, this);
}

void CDemuxFilter::RequestStop() {
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_stopDemux = true;
        for (CDemuxOutputPin* pin : m_pins) pin->m_stop = true;
    }
    m_demuxer.Interrupt();
    m_queueChanged.notify_all();
}

void CDemuxFilter::JoinStreaming() {
    if (m_demuxThread.joinable()) {
        m_demuxThread.join();
        m_positionDirty = true;
    }
    for (CDemuxOutputPin* pin : m_pins) pin->JoinThread();
    m_demuxer.ClearInterrupt();
}

void CDemuxFilter::QueueAttachedPictures() {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    for (CDemuxOutputPin* pin : m_pins) {
        if (!pin->Stream().isAttachedPicture || !pin->Wanted()) continue;
        // Once per segment, shown from its start.
        CDemuxOutputPin::Item picture;
        picture.packet = Packet::FromData(pin->Stream().attachedPicture.data(), pin->Stream().attachedPicture.size());
        picture.packet.stream = pin->Stream().index;
        picture.packet.pts = m_start;
        picture.packet.keyFrame = true;
        pin->m_queuedBytes += picture.packet.Size();
        pin->m_queue.push_back(std::move(picture));
        CDemuxOutputPin::Item end;
        end.endOfStream = true;
        pin->m_queue.push_back(std::move(end));
        pin->m_ended = true;
    }
    m_queueChanged.notify_all();
}

vek::media::MediaTime CDemuxFilter::QueuedTime(const CDemuxOutputPin& pin) {
    if (pin.m_queue.size() < 2) return 0;
    const vek::media::Packet& first = pin.m_queue.front().packet;
    const vek::media::Packet& last = pin.m_queue.back().packet;
    const vek::media::MediaTime from = DecodeOrder(first), to = DecodeOrder(last);
    if (from == kNoTime || to == kNoTime || to < from) return 0;
    return to - from;
}

bool CDemuxFilter::WaitForRoom() {
    std::unique_lock<std::mutex> lock(m_queueMutex);
    m_queueChanged.wait(lock, [&] {
        if (m_stopDemux) return true;
        size_t total = 0;
        bool anyWanted = false, full = false, starving = false;
        for (CDemuxOutputPin* pin : m_pins) {
            total += pin->m_queuedBytes;
            if (!pin->Wanted()) continue;
            anyWanted = true;
            if (pin->m_queue.size() >= kSoftPackets || pin->m_queuedBytes >= kSoftBytes ||
                (m_localFile && QueuedTime(*pin) >= kLocalQueuedTime))
                full = true;
            else if (pin->m_queue.empty() && IsAudioOrVideo(pin->Stream()))
                starving = true;
        }
        if (!anyWanted) return true;
        if (total >= kHardBytes) return false;
        return !full || starving;
    });
    return !m_stopDemux;
}

void CDemuxFilter::Route(Packet&& packet) {
    if (packet.stream < 0 || packet.stream >= static_cast<int>(m_pinOfStream.size())) return;
    CDemuxOutputPin* pin = m_pinOfStream[static_cast<size_t>(packet.stream)];
    if (!pin) return;
    const vek::media::MediaTime order = packet.dts != kNoTime ? packet.dts : packet.pts;
    const vek::media::MediaTime shown = packet.pts != kNoTime ? packet.pts : packet.dts;
    if (shown != kNoTime) {
        const LONGLONG end = shown + std::max<vek::media::MediaTime>(0, packet.duration);
        LONGLONG furthest = m_furthest.load();
        while (end > furthest && !m_furthest.compare_exchange_weak(furthest, end)) {
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        if (!pin->Wanted()) return;
        const REFERENCE_TIME stop = m_routeStop.load();
        if (order != kNoTime && stop != MAX_TIME && order >= stop && shown != kNoTime && shown >= stop) {
            CDemuxOutputPin::Item end;
            end.endOfStream = true;
            pin->m_queue.push_back(std::move(end));
            pin->m_ended = true;
        } else {
            pin->m_queuedBytes += packet.Size();
            CDemuxOutputPin::Item item;
            item.packet = std::move(packet);
            pin->m_queue.push_back(std::move(item));
        }
    }
    m_queueChanged.notify_all();
}

void CDemuxFilter::EndAllStreams() {
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        for (CDemuxOutputPin* pin : m_pins) {
            if (!pin->Wanted()) continue;
            CDemuxOutputPin::Item end;
            end.endOfStream = true;
            pin->m_queue.push_back(std::move(end));
            pin->m_ended = true;
        }
    }
    m_queueChanged.notify_all();
}

void CDemuxFilter::DemuxThreadProc() {
    vek::dshow::SetFilterThread(true);
    int errorRun = 0;
    int settleReads = 2;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_queueMutex);
            if (m_stopDemux) break;
            bool anyWanted = false;
            for (CDemuxOutputPin* pin : m_pins) anyWanted = anyWanted || pin->Wanted();
            if (!anyWanted) break;
        }
        Packet packet;
        if (!m_pending.empty()) {
            packet = std::move(m_pending.front());
            m_pending.pop_front();
            Route(std::move(packet));
            continue;
        }
        if (!WaitForRoom()) break;
        const MediaResult result = m_demuxer.ReadPacket(packet);
        if (result == MediaResult::Ok) {
            errorRun = 0;
            settleReads = 2;
            Route(std::move(packet));
            continue;
        }
        if (result == MediaResult::Interrupted) break;
        if (result == MediaResult::EndOfStream) {
            if (m_source && m_source->LengthMayGrow()) {
                // More may come: look again shortly.
                m_growing = true;
                std::unique_lock<std::mutex> lock(m_queueMutex);
                m_queueChanged.wait_for(lock, std::chrono::milliseconds(100), [&] { return m_stopDemux; });
                continue;
            }
            // What the demuxer held back at the end of a source that was
            // growing comes once it has stopped (it may take it a read or two).
            if (settleReads > 0) {
                --settleReads;
                continue;
            }
            EndAllStreams();
            break;
        }
        if (result == MediaResult::InvalidData && ++errorRun < kAbortErrorRun) continue;
        const HRESULT error = result == MediaResult::IoError       ? VFW_E_FILE_TOO_SHORT
                              : result == MediaResult::OutOfMemory ? E_OUTOFMEMORY
                                                                   : VFW_E_INVALID_FILE_FORMAT;
        NotifyEvent(EC_ERRORABORT, error, 0);
        EndAllStreams();
        break;
    }
    vek::dshow::SetFilterThread(false);
}
