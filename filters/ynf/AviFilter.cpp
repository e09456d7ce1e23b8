// The AVI network source filter: its buffer face, its pins and the events of
// its download.

#include "filters/ynf/AviFilter.h"

#include "filters/ynf/YnfCommon.h"

#include "platform/core/Geometry.h"
#include "platform/core/Time.h"
#include "platform/dshow/Guids.h"
#include "platform/dshow/MediaType.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vek::ynf {

namespace avifilter_detail {

constexpr double kUnits = 10000000.0;

// Seconds to 100 ns units, truncated toward zero and kept inside 64 bits.
REFERENCE_TIME ToUnits(double seconds) {
    const double units = seconds * kUnits;
    // Only NaN differs from itself. It must be caught here, as it would pass both range checks and
    // has no defined integer value.
    if (!(units == units)) return 0;
    // The bound lies just under the 64-bit limit of about 9.22e18, so an infinite duration, such
    // as one divided by a zero rate, still converts.
    if (units >= 9.2e18) return REFERENCE_TIME(9200000000000000000LL);
    if (units <= -9.2e18) return -REFERENCE_TIME(9200000000000000000LL);
    return REFERENCE_TIME(units);
}

// One stretch of the file, by file position, and the buffer that serves it. The buffer may be
// null.
struct FaceRange {
    std::shared_ptr<YStreamBuffer> buffer;
    int64_t start;
    int64_t length;
    bool movie;
};

} // namespace avifilter_detail

// --- Face ----------------------------------------------------------------------------------

namespace {

// Takes a fresh snapshot on each call. The shared pointers keep the buffers alive for the length
// of a read or seek, even if the stream lets go of them meanwhile.
std::vector<avifilter_detail::FaceRange> AviFaceRanges(YNetStreamAvi& stream) {
    const AviParts parts = stream.Parts();
    return {{stream.HeaderBuffer(), parts.headerStart, parts.headerLength, false},
            {stream.MovieBuffer(), parts.movieStart, parts.movieLength, true},
            {stream.TailBuffer(), parts.tailStart, parts.tailLength, false}};
}

} // namespace

// Serves a read only if it lies wholly inside one range; otherwise it returns 0 and the position
// stays. With a range at 1000 of length 500, 100 bytes at 1400 are read, but 101 bytes are
// refused. The position moves by what the buffer really gave, which the caller must check.
DWORD AviBufferFace::Read(void* buffer, DWORD count) {
    if (!buffer || count == 0 || m_stream.IsRequestPending()) return 0;
    const int64_t position = m_position.load();
    for (const auto& range : AviFaceRanges(m_stream)) {
        if (!range.buffer) continue;
        if (position < range.start || position + int64_t(count) > range.start + range.length) continue;
        const uint32_t got = range.buffer->Read(buffer, uint32_t(position), count);
        m_position = uint32_t(position + got);
        return got;
    }
    return 0;
}

// Moves to the nearest byte that the range's buffer holds, so the result can differ from the
// position asked for and callers must go by the returned value. A position outside every range
// leaves the old one in place.
uint64_t AviBufferFace::Seek(uint64_t position) {
    for (const auto& range : AviFaceRanges(m_stream)) {
        if (!range.buffer) continue;
        if (int64_t(position) < range.start || int64_t(position) >= range.start + range.length) continue;
        const uint32_t at = uint32_t(std::clamp<uint64_t>(position, range.buffer->Start(), range.buffer->End()));
        if (range.movie) {
            // The download may drop what lies well behind the reader.
            const uint32_t keep = uint32_t(uint64_t(range.buffer->Capacity()) * 20 / 100);
            if (at > keep) range.buffer->AllowRelease(at - keep);
        }
        m_position = at;
        return at;
    }
    return m_position.load();
}

// Returns TRUE only when the download had to be sent elsewhere. The position is set in either
// case, so the next Read starts there once the data has come.
BOOL AviBufferFace::Prefetch(uint64_t position) {
    const std::shared_ptr<YStreamBuffer> movie = m_stream.MovieBuffer();
    if (!movie) return FALSE;
    m_position = uint32_t(position);
    // End itself counts as present: it is where the buffered data stops, so a reader waiting there
    // needs no new request.
    if (position >= movie->Start() && position <= movie->End()) return FALSE;
    m_stream.RequestDownloadAt(uint32_t(position));
    return TRUE;
}

// --- Pins ----------------------------------------------------------------------------------

CAVI_Stream::CAVI_Stream(HRESULT* phr, CSource* filter, AviPinHost* host, YAviReadStream* stream,
                         const wchar_t* name)
    : CSourceStream(NAME("CAVI_Stream"), phr, filter, name),
      CSourceSeeking(NAME("CAVI_Stream seeking"), static_cast<IPin*>(this), phr, &m_seekLock), m_avi(host),
      m_stream(stream) {}

// Called from the bodies of the derived constructors, because BuildMediaType is theirs: a call
// from the base constructor would not reach their versions.
void CAVI_Stream::Init() {
    using avifilter_detail::ToUnits;
    if (!m_stream) return;
    BuildMediaType();
    double seconds = 0;
    if (m_avi->Reader().IndexedFromIdx1()) {
        seconds = m_stream->Duration();
    } else {
        // Without the idx1 index the length comes from the stream header: 300 frames at 25 per
        // second give 12 s, or 120,000,000 units.
        seconds = double(m_stream->Header().dwLength) / m_stream->Rate();
    }
    m_rtDuration = ToUnits(seconds);
    m_rtStart = 0;
    m_rtStop = m_rtDuration;
    m_dwSeekingCaps = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards |
                      AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;
}

STDMETHODIMP CAVI_Stream::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    // Both base classes answer interface queries; the seeking interface has to come from
    // CSourceSeeking, the rest from the pin's side.
    if (riid == IID_IMediaSeeking) return CSourceSeeking::NonDelegatingQueryInterface(riid, ppv);
    return CSourceStream::NonDelegatingQueryInterface(riid, ppv);
}

CAVI_VStream::CAVI_VStream(HRESULT* phr, CSource* filter, AviPinHost* host, YAviReadStream* stream,
                           const wchar_t* name)
    : CAVI_Stream(phr, filter, host, stream, name) {
    Init();
    // S_FALSE is a success code, so a pin without a stream still exists; the streaming methods
    // therefore check m_stream themselves.
    if (!stream && phr) *phr = S_FALSE;
}

// Builds a VIDEOINFOHEADER around the stream's format, which is a bitmap header with whatever
// follows it. The header sits 48 bytes in, so a 40-byte format gives an 88-byte block and a
// 56-byte one gives 104, with the extra bytes kept at the end.
void CAVI_VStream::BuildMediaType() {
    const std::vector<uint8_t>& format = m_stream->Format();
    const size_t headerAt = offsetof(VIDEOINFOHEADER, bmiHeader);
    // Never smaller than the structure and filled with zeros, so that a short or empty format
    // still leaves a whole header to copy out below.
    std::vector<uint8_t> block(std::max(headerAt + format.size(), sizeof(VIDEOINFOHEADER)), 0);
    if (!format.empty()) std::memcpy(block.data() + headerAt, format.data(), format.size());
    VIDEOINFOHEADER vih;
    std::memcpy(&vih, block.data(), sizeof vih);
    // At 25 frames per second this is 400,000 units.
    vih.AvgTimePerFrame = REFERENCE_TIME(avifilter_detail::kUnits / m_stream->Rate());
    std::memcpy(block.data(), &vih, sizeof vih);
    m_type.InitMediaType();
    m_type.SetType(&MEDIATYPE_Video);
    m_type.SetFormatType(&FORMAT_VideoInfo);
    m_type.SetFormat(block.data(), ULONG(block.size()));
    const GUID subtype = GetBitmapSubtype(&vih.bmiHeader);
    m_type.SetSubtype(&subtype);
    m_type.SetSampleSize(m_stream->MaxSampleSize());
}

CAVI_AStream::CAVI_AStream(HRESULT* phr, CSource* filter, AviPinHost* host, YAviReadStream* stream,
                           const wchar_t* name)
    : CAVI_Stream(phr, filter, host, stream, name) {
    Init();
    if (!stream && phr) *phr = S_FALSE;
}

void CAVI_AStream::BuildMediaType() {
    const std::vector<uint8_t>& format = m_stream->Format();
    m_type.InitMediaType();
    m_type.SetType(&MEDIATYPE_Audio);
    // The audio subtype carries the format tag, the first two bytes of the wave format, in its
    // first field. A format too short to hold a tag gives tag 0.
    const GUID subtype = vek::dshow::FourccGuid(format.size() >= 2 ? ReadLE16(format.data()) : 0);
    m_type.SetSubtype(&subtype);
    m_type.SetFormatType(&FORMAT_WaveFormatEx);
    if (!format.empty()) m_type.SetFormat(format.data(), ULONG(format.size()));
    m_type.SetTemporalCompression(FALSE);
    m_type.SetSampleSize(m_stream->MaxSampleSize());
}

HRESULT CAVI_Stream::GetMediaType(CMediaType* type) {
    if (!type) return E_POINTER;
    CAutoLock lock(m_pFilter->pStateLock());
    *type = m_type;
    return S_OK;
}

// Asks for one buffer that fits the stream's largest sample, since FillBuffer refuses anything
// smaller. With a single buffer, GetDeliveryBuffer waits until downstream has released the sample
// before.
HRESULT CAVI_Stream::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    if (!allocator || !request) return E_POINTER;
    ULONG size = m_type.GetSampleSize();
    if (m_type.majortype == MEDIATYPE_Audio && m_avi->AudioBufferMinimum()) size = std::max<ULONG>(size, 4096);
    ALLOCATOR_PROPERTIES wanted = *request;
    wanted.cBuffers = 1;
    wanted.cbAlign = 1;
    wanted.cbPrefix = 0;
    // cbBuffer is signed, so a larger size is capped before the cast and cannot turn negative.
    wanted.cbBuffer = LONG(std::min<ULONG>(size, 0x7FFFFFFF));
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = allocator->SetProperties(&wanted, &actual);
    if (FAILED(hr)) return hr;
    return actual.cbBuffer < wanted.cbBuffer ? E_FAIL : S_OK;
}

HRESULT CAVI_Stream::CompleteConnect(IPin* receivePin) {
    // Caching follows the connection: on here and off in BreakConnect, which the base classes also
    // call when a connection attempt fails.
    if (m_stream) m_stream->EnableCache(true);
    return CSourceStream::CompleteConnect(receivePin);
}

HRESULT CAVI_Stream::BreakConnect() {
    if (m_stream) m_stream->EnableCache(false);
    return CSourceStream::BreakConnect();
}

// Runs at each start of the streaming loop, so also after a seek: it moves the reader to the
// segment start and sets the time from which FillBuffer counts.
HRESULT CAVI_Stream::OnThreadStartPlay() {
    using avifilter_detail::ToUnits;
    m_lastStop = 0;
    m_firstSample = true;
    REFERENCE_TIME start, stop;
    double rate;
    {
        // The three values are copied under the seeking lock so that they belong to the same seek;
        // the lock is not held while the reader seeks or the segment goes downstream.
        CAutoLock lock(CSourceSeeking::m_pLock);
        start = m_rtStart;
        stop = m_rtStop;
        rate = m_dRateSeeking.load();
    }
    if (!m_stream) return DeliverNewSegment(start, stop, rate);
    m_avi->Reader().Seek(double(start) / avifilter_detail::kUnits, m_stream);
    // Relative to the segment start. If a seek to 10 s lands on an index at 8 s, this is
    // -20,000,000, and the samples up to 10 s come out with negative times.
    m_lastStop = ToUnits(m_stream->TimeOfIndex(m_stream->CurrentIndex())) - start;
    return DeliverNewSegment(start, stop, rate);
}

// Fills one sample and tells the loop what to do with it: S_OK delivers it, S_FALSE means no data
// now or the end of the stream, kNothingThisTime skips to the next, and a failure ends the stream.
HRESULT CAVI_Stream::FillBuffer(IMediaSample* sample) {
    using avifilter_detail::ToUnits;
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || !data) return S_OK;
    if (!m_stream) return S_FALSE;
    // The reader copies up to the stream's largest sample, which the allocator granted.
    if (ULONG(sample->GetSize()) < m_stream->MaxSampleSize()) return E_UNEXPECTED;
    uint32_t size = 0;
    const int result = m_stream->ReadSample(data, &size);
    if (result == 0) return E_UNEXPECTED;
    if (result == 3) return S_FALSE;
    if (result != 1 || size == 0) return kNothingThisTime;
    REFERENCE_TIME segmentStart;
    {
        CAutoLock lock(CSourceSeeking::m_pLock);
        segmentStart = m_rtStart;
    }
    REFERENCE_TIME start = m_lastStop;
    // The read has moved the stream on, so the current index gives this sample's end. It is also
    // the next sample's start, which leaves no gaps between them.
    REFERENCE_TIME stop = ToUnits(m_stream->TimeOfIndex(m_stream->CurrentIndex())) - segmentStart;
    m_lastStop = stop;
    sample->SetPreroll(FALSE);
    // Catches samples that end before the segment start, and times that run backwards. Ending at
    // -19,600,000 is preroll; ending at 400,000 is not. Under policy 2 they are not sent at all,
    // but m_lastStop has already moved, so the following sample still starts at the right time.
    if (stop < 0 || stop < start) {
        sample->SetPreroll(TRUE);
        if (PrerollPolicy() == 2) return kNothingThisTime;
    }
    sample->SetTime(&start, &stop);
    sample->SetActualDataLength(LONG(size));
    sample->SetSyncPoint(m_firstSample ? TRUE : FALSE);
    sample->SetDiscontinuity(m_firstSample ? TRUE : FALSE);
    // Cleared only once a sample is really going out, so dropped preroll samples do not use up the
    // sync and discontinuity marks.
    if (m_firstSample) {
        sample->SetMediaTime(nullptr, nullptr);
        m_firstSample = false;
    }
    return S_OK;
}

// Pauses the graph while the cache refills. A true result means that a thread command arrived and
// is in *command, still unanswered. False with *again set means that the caller should look for
// commands and start over; false alone means that it can go on and fill a sample.
bool CAVI_Stream::HoldForBuffering(Command* command, bool* again) {
    if (!m_avi->NeedBuffering() || m_avi->NetRequestPending() || m_avi->NetComplete()) return false;
    // Lets one pin's thread do the waiting for all. Another thread blocks here, finds the
    // buffering done once it gets the lock, and goes round again without pausing the graph a
    // second time.
    std::unique_lock<std::mutex> lock(m_avi->BufferingLock());
    if (m_avi->BufferingDone() || m_avi->NetComplete()) {
        *again = true;
        return false;
    }
    IMediaControl* control = m_avi->MediaControl();
    if (!control) return false;
    m_avi->SetReaderState(kAviReaderBuffering);
    control->Pause();
    DWORD last = GetTickCount();
    Sleep(1);
    while (!m_avi->BufferingDone()) {
        if (m_avi->NetComplete()) break;
        Sleep(1);
        // Commands are polled during the wait because their sender blocks until it is answered.
        // Run and Pause set the graph running again before the hold is given up; for other
        // commands it stays paused.
        if (CheckRequest(command)) {
            if (*command == CMD_PAUSE || *command == CMD_RUN) control->Run();
            m_avi->SetReaderState(kAviReaderReady);
            return true;
        }
        // Reports progress about five times a second. The unsigned difference stays right when the
        // tick count wraps.
        if (GetTickCount() - last > 200) {
            m_pFilter->NotifyEvent(EC_YNF_BUFFERING, m_avi->BufferPercent(), 0);
            last = GetTickCount();
        }
    }
    // The host runs the graph again on this event.
    m_pFilter->NotifyEvent(EC_YNF_BUFFERING, 100, 0);
    m_avi->SetReaderState(kAviReaderReady);
    *again = true;
    return false;
}

// Takes the place of the base class's loop, adding the buffering hold and the wait for data still
// being downloaded. Returning does not end the thread: its procedure goes on to wait for the next
// command.
HRESULT CAVI_Stream::DoBufferProcessingLoop() {
    OnThreadStartPlay();
    for (;;) {
        Command command = CMD_INIT;
        bool taken = false;
        // The test of taken comes first, so a command that HoldForBuffering picked up is answered
        // below and not polled for again.
        while (!taken && !CheckRequest(&command)) {
            bool again = false;
            if (HoldForBuffering(&command, &again)) {
                taken = true;
                break;
            }
            if (again) continue;
            IMediaSample* sample = nullptr;
            if (FAILED(GetDeliveryBuffer(&sample, nullptr, nullptr, 0)) || !sample) {
                Sleep(1);
                continue;
            }
            HRESULT hr = FillBuffer(sample);
            if (hr == S_OK) {
                hr = Deliver(sample);
                sample->Release();
                // Anything but S_OK means that downstream takes no more, as during a flush or
                // after its end, so the loop stops without reporting an error.
                if (hr != S_OK) return S_OK;
            } else if (hr == S_FALSE) {
                sample->Release();
                // Nothing more will come for this stream: the download is over
                // and the cache has walked the movie data (or the stream's index).
                YAviReadCache* cache = m_avi->Reader().Cache();
                if (m_avi->NetComplete() &&
                    (!m_avi->NetRunning() || !cache || !m_stream || cache->ReadPosition() >= m_avi->MovieEnd() ||
                     m_stream->CurrentIndex() >= m_stream->EntryCount())) {
                    DeliverEndOfStream();
                    return S_OK;
                }
                // The sample was released before this wait; the allocator has just one buffer, and
                // the next pass needs it.
                Sleep(1);
            } else if (hr == kNothingThisTime) {
                sample->Release();
                Sleep(1);
            } else {
                sample->Release();
                // End of stream goes out before the abort event, so that downstream filters do not
                // wait for more data.
                DeliverEndOfStream();
                m_pFilter->NotifyEvent(EC_ERRORABORT, hr, 0);
                return hr;
            }
        }
        if (command == CMD_RUN || command == CMD_PAUSE)
            Reply(S_OK);
        else if (command == CMD_STOP)
            return S_FALSE; // answered by the thread procedure
        else
            Reply(static_cast<DWORD>(E_UNEXPECTED));
    }
}

// The order matters. BeginFlush frees a thread blocked downstream, without which Stop could wait
// forever; EndFlush follows only when the thread is idle, so no old sample slips in after it. Run
// then starts the loop again, and OnThreadStartPlay picks up the new times. Without a thread there
// is nothing to flush, and the next start reads those times anyway.
HRESULT CAVI_Stream::RestartAfterSeek() {
    if (!ThreadExists()) return S_OK;
    DeliverBeginFlush();
    Stop();
    DeliverEndFlush();
    Run();
    return S_OK;
}

// --- Filter --------------------------------------------------------------------------------

CUnknown* WINAPI CAVI_Filter::CreateInstance(LPUNKNOWN owner, HRESULT* phr) {
    auto* filter = new (std::nothrow) CAVI_Filter(owner, phr);
    if (!filter) {
        if (phr) *phr = E_OUTOFMEMORY;
        return nullptr;
    }
    return static_cast<CSource*>(filter);
}

CAVI_Filter::CAVI_Filter(LPUNKNOWN owner, HRESULT* phr)
    : CSource(NAME("Quindle Network(AVI) Filter"), owner, CLSID_YnfAviFilter, phr) {}

// Deleting a pin makes its base class take it off the filter's list, which lowers m_iPins, so the
// last loop ends when the list is empty.
CAVI_Filter::~CAVI_Filter() {
    // The download thread makes pins and opens the reader; the reader's cache reads the face.
    m_net.StopAndWait();
    m_reader.Close();
    while (m_iPins != 0) delete m_paStreams[m_iPins - 1];
}

STDMETHODIMP CAVI_Filter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IYnf) return GetInterface(static_cast<IYnf*>(this), ppv);
    if (riid == IID_IFileSourceFilter) return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
    return CSource::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CAVI_Filter::Load(LPCOLESTR url, const AM_MEDIA_TYPE* /*type*/) {
    // A filter loads one address in its life; only a failed start leaves m_loaded false and lets
    // the caller try again.
    if (m_loaded) return E_FAIL;
    if (!url) return E_POINTER;
    const std::string narrow = WideToAnsi(url);
    // Held until the address is stored. MakePins takes the same lock on the download's ready
    // event, so pins appear only after Load has finished its bookkeeping.
    CAutoLock lock(&m_cStateLock);
    // Set before the thread can report its first event.
    m_readerState = kOpening;
    if (!m_net.Start(narrow.c_str())) {
        m_readerState = kIdle;
        return E_FAIL;
    }
    m_url = url;
    m_loaded = true;
    return S_OK;
}

STDMETHODIMP CAVI_Filter::GetCurFile(LPOLESTR* url, AM_MEDIA_TYPE* /*type*/) {
    if (!url) return E_POINTER;
    *url = nullptr;
    if (!m_loaded) return S_OK;
    return CopyToTaskMemory(m_url, url);
}

STDMETHODIMP CAVI_Filter::Stop() {
    CAutoLock lock(m_pLock);
    if (m_State == State_Stopped) return S_OK;
    // Set before the base class stops the pins, since that waits for their threads. One of them
    // may be in HoldForBuffering, and BufferingDone answers true from here on, which ends its
    // wait.
    m_stopping = true;
    CSource::Stop();
    if (YAviReadCache* cache = m_reader.Cache()) cache->Stop();
    m_stopping = false;
    return S_OK;
}

STDMETHODIMP CAVI_Filter::Pause() {
    CAutoLock lock(m_pLock);
    // Read before the base class changes the state. The cache is started only on leaving the
    // stopped state; a pause from running, such as the one HoldForBuffering makes, leaves it as it
    // is.
    const bool wasStopped = m_State == State_Stopped;
    const HRESULT hr = CSource::Pause();
    if (FAILED(hr)) return hr;
    if (wasStopped && m_iPins > 0)
        if (YAviReadCache* cache = m_reader.Cache()) cache->Start();
    return S_OK;
}

STDMETHODIMP CAVI_Filter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
    CAutoLock lock(&m_cStateLock);
    const HRESULT hr = CSource::JoinFilterGraph(graph, name);
    if (graph) {
        IMediaControl* control = nullptr;
        // The graph holds references to its filters, so a reference kept in return would form a
        // cycle that keeps both alive.
        if (SUCCEEDED(graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control))) && control) {
            m_control = control;
            control->Release(); // not kept: the graph outlives its filters' use of it
        }
    }
    return hr;
}

STDMETHODIMP CAVI_Filter::GetStreamText(char* buffer, int size) {
    if (!buffer) return E_POINTER;
    // The AVI stream has no server text: an empty one.
    if (size < 1) return E_FAIL;
    buffer[0] = '\0';
    return S_OK;
}

STDMETHODIMP CAVI_Filter::SetRequestBlock(const void* /*block*/) {
    CAutoLock lock(&m_cStateLock);
    return S_OK;
}

STDMETHODIMP CAVI_Filter::GetRequestBlock(void* /*block*/) {
    return S_OK;
}

STDMETHODIMP CAVI_Filter::GetReaderState(int32_t* state) {
    if (!state) return E_POINTER;
    *state = m_readerState.load();
    return S_OK;
}

STDMETHODIMP CAVI_Filter::GetAvailableTimes(LONGLONG* start, LONGLONG* stop) {
    using avifilter_detail::ToUnits;
    if (!start || !stop) return E_POINTER;
    const std::shared_ptr<YStreamBuffer> movie = m_net.MovieBuffer();
    // Until the state is ready the reader may not be open yet, so there is no index to turn file
    // positions into times. The stop time gets a further 5,000,000 units, half a second.
    if (!movie || m_readerState.load() < kReady) return E_FAIL;
    // The reader's index holds file positions.
    *start = ToUnits(m_reader.GetMinTimeAt(movie->Start()));
    *stop = ToUnits(m_reader.GetMaxTimeAt(movie->End())) + 5000000;
    return S_OK;
}

STDMETHODIMP CAVI_Filter::GetSubtitleState(int32_t* state) {
    if (!state) return E_POINTER;
    *state = 0;
    return S_OK;
}

STDMETHODIMP CAVI_Filter::SaveDownloadToFile(const wchar_t* /*path*/) {
    // The AVI stream keeps no download image.
    return E_FAIL;
}

STDMETHODIMP CAVI_Filter::SetConnectionBlock(const void* /*block*/) {
    CAutoLock lock(&m_cStateLock);
    return S_OK;
}

STDMETHODIMP CAVI_Filter::GetConnectionBlock(void* block) {
    return block ? S_OK : E_POINTER;
}

bool CAVI_Filter::NeedBuffering() {
    YAviReadCache* cache = m_reader.Cache();
    if (!cache || m_State != State_Running) return false;
    // Buffering starts only while running, with data left to read, room in a running cache and a
    // fill level under 10. BufferingDone asks for far more than that, so playback does not flip
    // between the two states.
    return m_face.Tell() < m_net.ResourceSize() && cache->HasRoom() && cache->IsRunning() && cache->GetFillLevel() < 10;
}

bool CAVI_Filter::BufferingDone() {
    if (m_stopping.load()) return true;
    YAviReadCache* cache = m_reader.Cache();
    if (!cache) return true;
    // A level of 300 gives 50 and ends the wait; 299 gives 49 and does not. A cache without room
    // also ends it, since its level could rise no further.
    return uint64_t(cache->GetFillLevel()) * 100 / 600 >= 50 || !cache->HasRoom();
}

int CAVI_Filter::BufferPercent() {
    YAviReadCache* cache = m_reader.Cache();
    if (!cache) return 100;
    // Doubled so that 100 falls together with the level at which BufferingDone is satisfied: 150
    // gives 50 percent, 300 gives 100, and higher levels stay at 100.
    return int(std::min<uint64_t>(2 * (uint64_t(cache->GetFillLevel()) * 100 / 600), 100));
}

void CAVI_Filter::MakePins() {
    CAutoLock lock(&m_cStateLock);
    if (!m_reader.Open(&m_face)) return; // a header that cannot be read makes no pins
    // A file position; the pins compare the cache's read position with it to tell that the movie
    // data has been walked to its end.
    m_movieEnd = m_reader.MoviPosition() + 4 + m_reader.MoviSize();
    for (int i = 0; i < m_reader.StreamCount(); ++i) {
        YAviReadStream* stream = m_reader.Stream(i);
        // The new pins are not stored here: the base class's constructor adds each to the filter's
        // list, from which the destructor deletes them. Streams that are neither video nor audio
        // get no pin.
        HRESULT hr = S_OK;
        if (stream->IsVideo())
            new (std::nothrow) CAVI_VStream(&hr, this, this, stream, L"Video");
        else if (stream->IsAudio())
            new (std::nothrow) CAVI_AStream(&hr, this, this, stream, L"Audio");
    }
    // The pins come long after Load returned, so enumerators made before must learn that their
    // list is out of date.
    IncrementPinVersion();
}

void CAVI_Filter::OnNetStreamEvent(int code, int value) {
    switch (code) {
    case YNetStreamAvi::event_Start:
        m_readerState = kOpening;
        break;
    case YNetStreamAvi::event_End:
        m_readerState = kIdle;
        break;
    case YNetStreamAvi::event_GetSub:
        NotifyEvent(EC_YNF_OPENING, 0, 0);
        break;
    case YNetStreamAvi::event_GetHdr:
        NotifyEvent(EC_YNF_OPENING, value, 0);
        break;
    case YNetStreamAvi::event_Ready:
        // The reader opens through m_face, which serves the header and tail from their buffers, so
        // these can go only afterwards. The ready state is set last, so whoever sees it finds the
        // pins already made.
        MakePins();
        m_net.DeleteHeaderAndTail();
        m_readerState = kReady;
        break;
    default:
        break;
    }
}

void CAVI_Filter::TranslateStreamEvent(int code, int value) {
    // For a server's answer the value is what the host needs; for other errors the code itself is
    // passed on and the value is dropped.
    if (code == kErrServerCode)
        NotifyEvent(EC_YNF_ERROR_RESPONSE, value, 0);
    else
        NotifyEvent(EC_YNF_ERROR, code, 0);
}

} // namespace vek::ynf
