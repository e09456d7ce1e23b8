// The streaming service's source filter: its buffer face, its control
// interface and the events of its download.

#include "filters/ynf/VekFilter.h"

#include "filters/ynf/YnfCommon.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace vek::ynf {

namespace vekfilter_detail {

// Converts seconds to 100 ns units: 1.5 becomes 15000000. NaN is the one value unequal to itself,
// and it gives 0 like zero and negative input. Large values are capped just below the 64-bit
// limit, because converting a double that does not fit is undefined.
REFERENCE_TIME SecondsToUnits(double seconds) {
    const double units = seconds * 10000000.0;
    if (!(units == units) || units <= 0) return 0;
    return units >= 9.2e18 ? REFERENCE_TIME(9200000000000000000LL) : REFERENCE_TIME(units);
}

} // namespace vekfilter_detail

// --- Face ----------------------------------------------------------------------------------

DWORD VekBufferFace::Read(void* buffer, DWORD count) {
    if (!buffer || count == 0 || m_stream.IsRequestPending()) return 0;
    // The shared pointer keeps the buffer alive during the read even if the stream drops it
    // meanwhile, as happens to the header once the pins are made. The header takes precedence for
    // as long as it exists.
    std::shared_ptr<YStreamBuffer> source = m_stream.HeaderBuffer();
    if (!source) source = m_stream.MovieBuffer();
    if (!source) return 0;
    const uint32_t position = m_position.load();
    const uint32_t got = source->Read(buffer, position, count);
    // Moves on by the bytes really delivered, so a short read continues at the right place.
    m_position = position + got;
    return got;
}

uint64_t VekBufferFace::Seek(uint64_t position) {
    if (const auto header = m_stream.HeaderBuffer()) {
        m_position = uint32_t(std::clamp<uint64_t>(position, header->Start(), header->End()));
    } else if (const auto movie = m_stream.MovieBuffer()) {
        const uint32_t at = uint32_t(std::clamp<uint64_t>(position, movie->Start(), movie->End()));
        // A fifth of the window stays behind the new position for short steps back; what lies
        // before it may be released. With a capacity of 10000000 and a seek to 5000000, keep is
        // 2000000 and everything below 3000000 is given up. The 64-bit product avoids an overflow
        // for large capacities.
        const uint32_t keep = uint32_t(uint64_t(movie->Capacity()) * 20 / 100);
        if (at > keep) movie->AllowRelease(at - keep);
        m_position = at;
    }
    return m_position.load();
}

BOOL VekBufferFace::Prefetch(uint64_t position) {
    const std::shared_ptr<YStreamBuffer> movie = m_stream.MovieBuffer();
    if (!movie) return FALSE;
    // Not clamped to the window as in Seek: the target may lie outside it, and the reader has to
    // continue there once the new download delivers.
    m_position = uint32_t(position);
    // End itself counts as inside, being the next byte the running download brings. FALSE means
    // that no new download was requested.
    if (position >= movie->Start() && position <= movie->End()) return FALSE;
    m_stream.RequestDownloadAt(int32_t(std::min<uint64_t>(position, 0x7FFFFFFF)));
    return TRUE;
}

uint64_t VekBufferFace::GetSize() {
    const uint64_t movie = uint64_t(std::max(m_stream.MovieSize(), 0));
    // The index and the headers are checked against the size: while the
    // header is read, the movie data count too.
    if (const auto header = m_stream.HeaderBuffer()) return std::max<uint64_t>(header->End(), movie);
    return movie;
}

// --- Filter --------------------------------------------------------------------------------

CUnknown* WINAPI CVEK_Filter::CreateInstance(LPUNKNOWN owner, HRESULT* phr) {
    auto* filter = new (std::nothrow) CVEK_Filter(owner, phr);
    if (!filter) {
        if (phr) *phr = E_OUTOFMEMORY;
        return nullptr;
    }
    return static_cast<CSource*>(filter);
}

CVEK_Filter::CVEK_Filter(LPUNKNOWN owner, HRESULT* phr)
    : CSource(NAME("Quindle Network(VEK) Filter"), owner, CLSID_YnfServiceFilter, phr) {}

CVEK_Filter::~CVEK_Filter() {
    // The net stream goes first, because its events call into this filter and can still open the
    // reader or make pins. The pins follow last; each one takes itself off the filter's list when
    // deleted, which is what ends the loop.
    m_net.StopAndWait();
    m_reader.Close();
    while (m_iPins != 0) delete m_paStreams[m_iPins - 1];
}

STDMETHODIMP CVEK_Filter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IYnf) return GetInterface(static_cast<IYnf*>(this), ppv);
    if (riid == IID_IFileSourceFilter) return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
    return CSource::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CVEK_Filter::Load(LPCOLESTR url, const AM_MEDIA_TYPE* /*type*/) {
    // A filter takes one title in its life. The flag is set only after a successful start, so a
    // failed Load can be tried again.
    if (m_loaded) return E_FAIL;
    if (!url) return E_POINTER;
    const std::string narrow = WideToAnsi(url);
    CAutoLock lock(&m_cStateLock);
    // Set before the start, as events of the download may change the state before Start returns,
    // and a later assignment would overwrite them. MakePins takes the same lock and so cannot run
    // on another thread until Load is through.
    m_readerState = kAviReaderOpening;
    if (!m_net.Start(narrow.c_str())) {
        m_readerState = kAviReaderIdle;
        return E_FAIL;
    }
    m_url = url;
    m_loaded = true;
    return S_OK;
}

STDMETHODIMP CVEK_Filter::GetCurFile(LPOLESTR* url, AM_MEDIA_TYPE* /*type*/) {
    if (!url) return E_POINTER;
    *url = nullptr;
    if (!m_loaded) return S_OK;
    return CopyToTaskMemory(m_url, url);
}

STDMETHODIMP CVEK_Filter::Stop() {
    CAutoLock lock(m_pLock);
    if (m_State == State_Stopped) return S_OK;
    // Makes BufferingDone answer true, so that a pin waiting for its buffer to fill gives up and
    // does not hold the base class's Stop. The flag is lowered again only when the pins and the
    // cache have been stopped.
    m_stopping = true;
    CSource::Stop();
    if (YAviReadCache* cache = m_reader.Cache()) cache->Stop();
    m_stopping = false;
    return S_OK;
}

STDMETHODIMP CVEK_Filter::Pause() {
    CAutoLock lock(m_pLock);
    // Read before the base call, which changes the state. The cache is started only on the way out
    // of the stopped state; a pause while running leaves it as it is.
    const bool wasStopped = m_State == State_Stopped;
    const HRESULT hr = CSource::Pause();
    if (FAILED(hr)) return hr;
    if (wasStopped && m_iPins > 0)
        if (YAviReadCache* cache = m_reader.Cache()) cache->Start();
    return S_OK;
}

STDMETHODIMP CVEK_Filter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
    CAutoLock lock(&m_cStateLock);
    const HRESULT hr = CSource::JoinFilterGraph(graph, name);
    if (graph) {
        IMediaControl* control = nullptr;
        if (SUCCEEDED(graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control))) && control) {
            m_control = control;
            control->Release(); // not kept: the graph outlives its filters' use of it
        }
    }
    return hr;
}

STDMETHODIMP CVEK_Filter::GetStreamText(char* buffer, int size) {
    if (!buffer) return E_POINTER;
    const std::string text = m_net.GetMessageText();
    // The size has to include the closing NUL: a text of 10 characters needs 11 bytes. Negative
    // sizes are sorted out first, since the cast would turn them into huge ones. Nothing is copied
    // when the text does not fit.
    if (size < 0 || size_t(size) < text.size() + 1) return E_FAIL;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return S_OK;
}

STDMETHODIMP CVEK_Filter::SetRequestBlock(const void* block) {
    CAutoLock lock(&m_cStateLock);
    if (!block) return E_POINTER;
    ProxySettings settings;
    // The block is taken as the raw bytes of a ProxySettings, so the caller must supply at least
    // that many.
    std::memcpy(&settings, block, sizeof settings);
    m_net.SetProxySettings(settings);
    // Clears the password from this local copy only; the net stream goes on using its own
    // settings.
    WipeSecret(settings.password, sizeof settings.password);
    return S_OK;
}

STDMETHODIMP CVEK_Filter::GetRequestBlock(void* block) {
    if (!block) return E_POINTER;
    ProxySettings settings = m_net.GetProxySettings();
    std::memcpy(block, &settings, sizeof settings);
    WipeSecret(settings.password, sizeof settings.password);
    return S_OK;
}

STDMETHODIMP CVEK_Filter::GetReaderState(int32_t* state) {
    if (!state) return E_POINTER;
    *state = m_readerState.load();
    return S_OK;
}

STDMETHODIMP CVEK_Filter::GetAvailableTimes(LONGLONG* start, LONGLONG* stop) {
    using vekfilter_detail::SecondsToUnits;
    if (!start || !stop) return E_POINTER;
    const std::shared_ptr<YStreamBuffer> movie = m_net.MovieBuffer();
    // Relies on the numeric order of the reader states. Before the ready state the reader cannot
    // turn the window's byte positions into times.
    if (!movie || m_readerState.load() < kAviReaderReady) return E_FAIL;
    *start = SecondsToUnits(m_reader.GetMinTimeAt(movie->Start()));
    *stop = SecondsToUnits(m_reader.GetMaxTimeAt(movie->End()));
    return S_OK;
}

STDMETHODIMP CVEK_Filter::GetSubtitleState(int32_t* state) {
    if (!state) return E_POINTER;
    *state = m_net.GetSubtitleFlag();
    return S_OK;
}

STDMETHODIMP CVEK_Filter::SaveDownloadToFile(const wchar_t* path) {
    if (!path) return E_POINTER;
    // What gets saved is the subtitle data, not the movie. Without any, the call fails before a
    // file is created.
    const std::vector<uint8_t> data = m_net.GetSubtitleData();
    if (data.empty()) return E_FAIL;
    const std::string narrow = WideToAnsi(path);
    FILE* file = std::fopen(narrow.c_str(), "wb");
    if (!file) return E_FAIL;
    const size_t written = std::fwrite(data.data(), 1, data.size(), file);
    // Buffered bytes may reach the disk only on closing, so a full disk can show up here even
    // though fwrite reported everything written.
    const bool closed = std::fclose(file) == 0;
    return written == data.size() && closed ? S_OK : E_FAIL;
}

STDMETHODIMP CVEK_Filter::SetConnectionBlock(const void* block) {
    CAutoLock lock(&m_cStateLock);
    if (!block) return E_POINTER;
    BufferSettings settings;
    std::memcpy(&settings, block, sizeof settings);
    m_net.SetBufferSettings(settings);
    return S_OK;
}

STDMETHODIMP CVEK_Filter::GetConnectionBlock(void* block) {
    if (!block) return E_POINTER;
    const BufferSettings settings = m_net.GetBufferSettings();
    std::memcpy(block, &settings, sizeof settings);
    return S_OK;
}

bool CVEK_Filter::NeedBuffering() {
    YAviReadCache* cache = m_reader.Cache();
    if (!cache || m_State != State_Running) return false;
    // A low cache counts only while it can still grow: not at the end of the movie, where it runs
    // empty naturally, nor when it is full or stopped.
    return m_face.Tell() < m_face.GetSize() && cache->HasRoom() && cache->IsRunning() && cache->GetFillLevel() < 10;
}

bool CVEK_Filter::BufferingDone() {
    if (m_stopping.load()) return true;
    YAviReadCache* cache = m_reader.Cache();
    if (!cache) return true;
    // Done from a fill level of 300: 299 gives 49, 300 gives 50. This is far above the 10 at which
    // NeedBuffering asks for a pause, so playback does not flip between the two. A cache without
    // room ends the wait too, as its level cannot rise further.
    return uint64_t(cache->GetFillLevel()) * 100 / 600 >= 50 || !cache->HasRoom();
}

int CVEK_Filter::BufferPercent() {
    YAviReadCache* cache = m_reader.Cache();
    if (!cache) return 100;
    // Scaled so that 100 is reached where BufferingDone is satisfied: a level of 150 gives 25,
    // doubled to 50, and 300 gives 100. Higher levels are capped.
    return int(std::min<uint64_t>(2 * (uint64_t(cache->GetFillLevel()) * 100 / 600), 100));
}

void CVEK_Filter::MakePins() {
    CAutoLock lock(&m_cStateLock);
    // The reader parses the movie information through the face, so the header buffer must still
    // exist here.
    if (!m_reader.Open(&m_face)) return;
    for (int i = 0; i < m_reader.StreamCount(); ++i) {
        YAviReadStream* stream = m_reader.Stream(i);
        // The pins add themselves to the filter when constructed, so their pointers are not kept
        // here. Streams that are neither video nor audio get no pin.
        HRESULT hr = S_OK;
        if (stream->IsVideo())
            new (std::nothrow) CVEK_VStream(&hr, this, this, stream, L"Video");
        else if (stream->IsAudio())
            new (std::nothrow) CVEK_AStream(&hr, this, this, stream, L"Audio");
    }
    // Tells enumerators already in use that the pin list has changed, so that they start over.
    IncrementPinVersion();
}

void CVEK_Filter::OnNetStreamEvent(int code, int value) {
    switch (code) {
    case YNetStreamVek::event_Start:
        m_readerState = kAviReaderOpening;
        break;
    case YNetStreamVek::event_End:
        m_readerState = kAviReaderIdle;
        break;
    case YNetStreamVek::event_GetSub:
        NotifyEvent(EC_YNF_OPENING, 0, 0);
        break;
    case YNetStreamVek::event_GetHdr:
        NotifyEvent(EC_YNF_OPENING, value, 0);
        break;
    case YNetStreamVek::event_Ready:
        // The order matters: the pins are made from the header buffer, and deleting it switches
        // the face to the movie window. The ready state comes last, so GetAvailableTimes does not
        // succeed before the reader has been set up.
        MakePins();
        m_net.DeleteHeader();
        m_readerState = kAviReaderReady;
        break;
    default:
        break;
    }
}

void CVEK_Filter::TranslateStreamEvent(int code, int value) {
    // A socket error or server code is passed on as the event's parameter when there is one. With
    // a value of 0 there is no detail to report, so the general error event carries the code
    // itself.
    if (code == kErrConnect && value != 0)
        NotifyEvent(EC_YNF_ERROR_SOCKET, value, 0);
    else if (code == kErrServerCode && value != 0)
        NotifyEvent(EC_YNF_ERROR_RESPONSE, value, 0);
    else
        NotifyEvent(EC_YNF_ERROR, code, 0);
}

} // namespace vek::ynf
