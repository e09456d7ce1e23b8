// The SHOUTcast radio source filter.

#include "filters/ynf/ShoutcastFilter.h"

#include "filters/ynf/YnfCommon.h"

#include "platform/com/ComRuntime.h"
#include "platform/core/Time.h"

#include <cstring>

namespace vek::ynf {

// --- Pin --------------------------------------------------------------------------------

CSHOUTcast_OPin::CSHOUTcast_OPin(HRESULT* phr, CSHOUTcast_Filter* filter, const SourcePinInfo& info)
    : YSourcePin(phr, filter, info) {}

STDMETHODIMP CSHOUTcast_OPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    // Refused here, before the base class is asked, so whatever the base would answer for this
    // interface never reaches the caller.
    if (riid == IID_IMediaSeeking) {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    return CSourceStream::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CSHOUTcast_OPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    if (!allocator || !request) return E_POINTER;
    ALLOCATOR_PROPERTIES wanted = *request;
    // The request is only ever raised: at least 50 buffers, each of at least 10240 bytes or the
    // sample size of the media type if that is larger. A sample size of 1 therefore still gives
    // 10240.
    wanted.cBuffers = std::max<long>(wanted.cBuffers, 50);
    wanted.cbBuffer = LONG(std::max<ULONG>(m_mt.GetSampleSize(), 10240u));
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = allocator->SetProperties(&wanted, &actual);
    if (FAILED(hr)) return hr;
    // An allocator may grant less than was asked and still succeed. Only the buffer size is
    // checked, since a frame has to fit; a smaller number of buffers is accepted.
    return actual.cbBuffer < wanted.cbBuffer ? E_FAIL : S_OK;
}

// --- Filter -----------------------------------------------------------------------------

CUnknown* WINAPI CSHOUTcast_Filter::CreateInstance(LPUNKNOWN owner, HRESULT* phr) {
    auto* filter = new (std::nothrow) CSHOUTcast_Filter(owner, phr);
    if (!filter) {
        if (phr) *phr = E_OUTOFMEMORY;
        return nullptr;
    }
    return static_cast<YSourceFilter*>(filter);
}

CSHOUTcast_Filter::CSHOUTcast_Filter(LPUNKNOWN owner, HRESULT* phr)
    : YSourceFilter(NAME("Quindle Network(SHOUTcast) Filter"), owner, CLSID_YnfShoutcastFilter, phr),
      m_file(std::make_unique<CSHOUTcastFile>(10000, "SHOUTcast Reader")) {
    // Both objects call back into this filter through the captured pointer. The finder also holds
    // a reference to the file object, so m_file must be declared before m_finder: members are
    // destroyed in reverse order.
    m_file->SetMetadataCallback([this] { OnMetadata(); });
    m_finder = std::make_unique<MpegFrameFinder>(
        *m_file, [this] { return Reconnect(); }, [this](DWORD ms) { return PauseForReconnect(ms); });
}

CSHOUTcast_Filter::~CSHOUTcast_Filter() {
    // The worker has to be gone before this destructor ends: it runs DeliverSource, which uses
    // m_finder and m_file, and both are destroyed right after.
    if (ThreadExists()) {
        CallWorker(kCmdExit);
        Close();
    }
    // The pins go with CSource; they reach back into nothing of this class.
}

STDMETHODIMP CSHOUTcast_Filter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IFileSourceFilter) return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
    if (riid == IID_IYSHOUTcast) return GetInterface(static_cast<IYSHOUTcast*>(this), ppv);
    return YSourceFilter::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CSHOUTcast_Filter::Load(LPCOLESTR fileName, const AM_MEDIA_TYPE* /*type*/) {
    CAutoLock lock(pStateLock());
    m_finder->Clear();
    m_firstFrameFound = false;
    m_metadataPending = false;
    m_url.clear();
    m_urlText.clear();
    if (!fileName) return E_POINTER;
    const std::string url = WideToAnsi(fileName);
    m_file->Close();
    if (!m_file->Open(url.c_str())) return E_FAIL;
    MpegFrameInfo info;
    // Searches without reconnecting, so a stream that ends early makes Load fail. Reconnect could
    // not work yet either, because m_urlText is filled only after a frame has been found.
    HRESULT hr = m_finder->FindFrame(info, false, false);
    if (FAILED(hr)) {
        m_file->Close();
        return hr;
    }
    m_firstFrame = info;
    m_firstFrameFound = true;
    m_url = fileName;
    m_urlText = url;

    CMediaType type;
    type.SetType(&MEDIATYPE_Audio);
    type.SetSubtype(&MEDIASUBTYPE_MP3);
    type.SetFormatType(&FORMAT_WaveFormatEx);
    WAVEFORMATEX* wfx = reinterpret_cast<WAVEFORMATEX*>(type.AllocFormatBuffer(sizeof(WAVEFORMATEX)));
    if (!wfx) return E_OUTOFMEMORY;
    std::memset(wfx, 0, sizeof(WAVEFORMATEX));
    wfx->wFormatTag = WAVE_FORMAT_MPEGLAYER3;
    wfx->nChannels = WORD(info.channels);
    wfx->nSamplesPerSec = DWORD(info.sampleRate);
    wfx->nAvgBytesPerSec = 0;
    wfx->nBlockAlign = 1;
    wfx->wBitsPerSample = 0;
    wfx->cbSize = 0;
    SourcePinInfo pinInfo;
    pinInfo.name = L"Audio Pin";
    pinInfo.streamId = 0;
    pinInfo.maxPackets = 200;
    pinInfo.maxBytes = 0x100000;
    pinInfo.mediaTypes.push_back(type);
    // The constructor reports through this pointer and by base class custom writes only failures,
    // so it has to start as a success.
    hr = S_OK;
    // The pin adds itself to the filter, which owns it from then on.
    if (!new (std::nothrow) CSHOUTcast_OPin(&hr, this, pinInfo)) return E_OUTOFMEMORY;
    return hr;
}

STDMETHODIMP CSHOUTcast_Filter::GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* /*type*/) {
    if (!fileName) return E_POINTER;
    *fileName = nullptr;
    if (m_url.empty()) return S_OK;
    return CopyToTaskMemory(m_url, fileName);
}

STDMETHODIMP CSHOUTcast_Filter::Run(REFERENCE_TIME tStart) {
    HRESULT hr = YSourceFilter::Run(tStart);
    if (FAILED(hr)) return hr;
    // Metadata read while the filter was stopped, such as during the frame search in Load, is
    // announced again now. The exchange clears the flag, so it is repeated once per run at most.
    if (m_metadataPending.exchange(false)) OnMetadata();
    return S_OK;
}

STDMETHODIMP CSHOUTcast_Filter::Stop() {
    HRESULT hr = YSourceFilter::Stop();
    // Reset after the base has stopped, because DeliverSource advances the same clock. The next
    // run stamps its first packet with 0.
    m_clock = 0;
    return hr;
}

HRESULT CSHOUTcast_Filter::CopyMetadataText(bool title, char** text) {
    if (!text) return E_POINTER;
    *text = nullptr;
    if (!m_file) return E_FAIL;
    // Works on its own copy of the text, as the reading thread may parse a new block meanwhile. An
    // empty title yields a one-byte empty string, not a null pointer.
    const std::string value = title ? m_file->Metadata().Title() : m_file->Metadata().Url();
    auto* copy = static_cast<char*>(CoTaskMemAlloc(value.size() + 1));
    if (!copy) return E_OUTOFMEMORY;
    std::memcpy(copy, value.c_str(), value.size() + 1);
    *text = copy;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CSHOUTcast_Filter::GetStreamTitle(char** text) {
    return CopyMetadataText(true, text);
}

HRESULT STDMETHODCALLTYPE CSHOUTcast_Filter::GetStreamUrl(char** text) {
    return CopyMetadataText(false, text);
}

void CSHOUTcast_Filter::OnMetadata() {
    // The event goes out in either case; the flag only makes Run repeat it.
    if (m_State == State_Stopped) m_metadataPending = true;
    NotifyEvent(EC_YNF_STREAM_METADATA, 0, 0);
}

bool CSHOUTcast_Filter::Reconnect() {
    m_file->Close();
    return m_file->Open(m_urlText.c_str()) != FALSE;
}

bool CSHOUTcast_Filter::PauseForReconnect(DWORD ms) {
    // In short steps, so that Stop or a seek is not held by the back-off.
    for (DWORD waited = 0; waited < ms; waited += 10) {
        // A wait of 1000 ms becomes up to 100 steps of 10 ms, with a pending command noticed
        // before each. The check after the loop catches one that came during the last step.
        if (WorkerRequestPending()) return false;
        Sleep(10);
    }
    return !WorkerRequestPending();
}

HRESULT CSHOUTcast_Filter::OnStartStreaming() {
    BeginFlushAllPins(-1);
    EndFlushAllPins();
    return S_OK;
}

void CSHOUTcast_Filter::DeliverSource() {
    while (!WorkerRequestPending()) {
        MpegFrameInfo info;
        if (FAILED(m_finder->FindFrame(info, true, true))) return;
        // In units of 100 ns: 1152 samples at 44100 Hz give 261224, about 26 ms. The product,
        // 11520000000, exceeds 32 bits, hence the cast. The fraction is dropped, so the clock
        // loses less than one unit per frame.
        const REFERENCE_TIME duration = int64_t(info.samplesPerFrame) * 10000000 / info.sampleRate;
        for (int i = 0; i < m_iPins; ++i) {
            auto* packet = new (std::nothrow) YPacket;
            if (!packet) return;
            packet->streamId = i;
            packet->start = m_clock;
            packet->stop = m_clock + duration;
            // Each pin gets its own copy of the bytes, since the finder reuses its frame for the
            // next search.
            packet->data.assign(m_finder->Frame().begin(), m_finder->Frame().begin() + m_finder->FrameLength());
            if (FAILED(DeliverPacket(packet))) return;
        }
        // Advanced once per frame and after the loop, so that all pins get the same times.
        m_clock += duration;
    }
}

} // namespace vek::ynf
