/*
 * A DirectShow audio filter with several inputs and one output: samples of the selected input are
 * decoded, run through the processing chain and delivered as integer or float sound, or wrapped
 * undecoded for S/PDIF. ReceiveFrom leads through ApplyConfigIfChanged and SwitchFeeder to
 * DecodeAndDeliver, HandleFrame and DeliverChunk, all under the receive lock. Setters built on
 * Update only change m_config and raise a version, which the streaming thread picks up with its
 * next sample. Inputs that are not selected are held to the selected one's pace and dropped.
 * Seeking calls on the output go to the pin that feeds the selected input.
 */
#include "siblings/yaf/YafFilter.h"

#include "platform/text/TextConv.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>

namespace vek::yaf {

namespace {

// A sample whose time lies further than this from where the sound should
// continue starts a new time line (a gap or an overlap in the stream).
constexpr REFERENCE_TIME kResyncThreshold = 150 * MILLISECONDS;
// The least number of buffers DecideBufferSize asks for; at a fifth of a second or more each, six
// hold at least 1.2 seconds.
constexpr int kOutputBuffers = 6;

// The number counts from one and the first pin goes without it: index 0 gives "In", index 1 gives
// "In 2".
std::wstring InputName(int index) {
    return index == 0 ? std::wstring(L"In") : L"In " + std::to_wstring(index + 1);
}

// A mask of 0 stands for the usual layout of the count. It is written out here because AudioLayout
// compares masks as plain numbers, so 0 and the written-out mask would count as two different
// layouts.
AudioLayout LayoutOf(const OutputFormat& format) {
    AudioLayout layout{format.channels, format.sampleRate, format.channelMask};
    layout.channelMask = ExplicitMask(layout);
    return layout;
}

// Turns the errno that a failed capture start reports into a result for the COM caller. Values not
// listed, 0 among them, become E_FAIL.
HRESULT HresultFromErrno(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    case ENOSPC:
        return HRESULT_FROM_WIN32(ERROR_DISK_FULL);
    case EINVAL:
        return E_INVALIDARG;
    default:
        return E_FAIL;
    }
}

} // namespace

// ------------------------------------------------------------------ YafInputPin

YafInputPin::YafInputPin(YafFilter* filter, HRESULT* phr, LPCWSTR name, int index)
    : CBaseInputPin(NAME("YAF input"), filter, &filter->m_csFilter, phr, name), m_filter(filter),
      m_index(index) {}

// A codec whose mask bit is 0 has no switch in the settings and passes whenever ParseInputType
// knows it; the others need their bit set in `codecs`.
HRESULT YafInputPin::CheckMediaType(const CMediaType* pmt) {
    InputStreamFormat parsed;
    if (!pmt || !ParseInputType(*pmt, parsed)) return VFW_E_TYPE_NOT_ACCEPTED;
    const int32_t bit = CodecMaskBit(parsed.codecId);
    if (bit && !(m_filter->Config().codecs & bit)) return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

// Fills `format`, which the decoder, the S/PDIF checks and the list of offered outputs all start
// from.
HRESULT YafInputPin::SetMediaType(const CMediaType* pmt) {
    HRESULT hr = CBaseInputPin::SetMediaType(pmt);
    if (FAILED(hr)) return hr;
    return ParseInputType(*pmt, format) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT YafInputPin::CompleteConnect(IPin* pReceivePin) {
    HRESULT hr = CBaseInputPin::CompleteConnect(pReceivePin);
    if (FAILED(hr)) return hr;
    {
        // m_peerLock guards `upstream` because seeking calls on the output pin read it from other
        // threads. The pin holds a reference of its own, given back in BreakConnect or, failing
        // that, in the filter's destructor.
        std::lock_guard<std::mutex> lock(m_filter->m_peerLock);
        if (upstream) upstream->Release();
        upstream = pReceivePin;
        if (upstream) upstream->AddRef();
    }
    m_filter->OnInputConnected(this);
    return S_OK;
}

HRESULT YafInputPin::BreakConnect() {
    // The filter is told first, while this pin may still count as connected; OnInputDisconnected
    // therefore leaves it out by pointer when it looks for a successor.
    m_filter->OnInputDisconnected(this);
    {
        std::lock_guard<std::mutex> lock(m_filter->m_peerLock);
        if (upstream) upstream->Release();
        upstream = nullptr;
    }
    return CBaseInputPin::BreakConnect();
}

STDMETHODIMP YafInputPin::Receive(IMediaSample* pSample) {
    // The base class checks the state and fills the sample properties that ReceiveFrom reads. Its
    // S_FALSE during a flush is not a failure code, so the test is against S_OK.
    HRESULT hr = CBaseInputPin::Receive(pSample);
    if (hr != S_OK) return hr;
    return m_filter->ReceiveFrom(this, pSample);
}

STDMETHODIMP YafInputPin::EndOfStream() {
    return m_filter->EndOfStreamFrom(this);
}

STDMETHODIMP YafInputPin::BeginFlush() {
    // The base call comes first, so the pin refuses new samples before the filter wakes a
    // held-back one. The other way round, a fresh sample could start to wait just after the
    // wake-up.
    HRESULT hr = CBaseInputPin::BeginFlush();
    if (FAILED(hr)) return hr;
    m_filter->BeginFlushFrom(this);
    return S_OK;
}

STDMETHODIMP YafInputPin::EndFlush() {
    // The reverse order of BeginFlush: the filter clears its state while the pin still refuses
    // samples, so no new sample meets the old decoder contents.
    m_filter->EndFlushFrom(this);
    return CBaseInputPin::EndFlush();
}

STDMETHODIMP YafInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    CBasePin::NewSegment(tStart, tStop, dRate);
    m_filter->NewSegmentFrom(this, tStart, tStop, dRate);
    return S_OK;
}

// ------------------------------------------------------------------ YafOutputPin

YafOutputPin::YafOutputPin(YafFilter* filter, HRESULT* phr)
    : CBaseOutputPin(NAME("YAF output"), filter, &filter->m_csFilter, phr, L"Out"), m_filter(filter) {}

// The base output pin does not offer IMediaSeeking; this pin implements it itself, so the request
// is answered before the base is asked.
STDMETHODIMP YafOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

// The output types are worked out from the selected input's format, so the output cannot be
// connected before an input is.
HRESULT YafOutputPin::CheckConnect(IPin* pPin) {
    if (!m_filter->SelectedInput()) return E_UNEXPECTED;
    return CBaseOutputPin::CheckConnect(pPin);
}

// An S/PDIF type needs the setting on, a codec and rate that CanCarry takes, and an output rate
// equal to the stream's: AC-3 at 48000 Hz is accepted only at 48000. Integer and float types pass
// with any rate and channel count that ParseOutputType accepts, even those GetMediaType does not
// offer.
HRESULT YafOutputPin::CheckMediaType(const CMediaType* pmt) {
    YafInputPin* input = m_filter->SelectedInput();
    if (!pmt || !input) return E_INVALIDARG;
    OutputFormat format;
    if (!ParseOutputType(*pmt, format)) return VFW_E_TYPE_NOT_ACCEPTED;
    if (format.kind == SampleKind::Spdif) {
        const bool possible = m_filter->Config().spdif &&
                              SpdifPacker::CanCarry(input->format.codecId, input->format.info.sampleRate) &&
                              format.sampleRate == input->format.info.sampleRate;
        if (!possible) return VFW_E_TYPE_NOT_ACCEPTED;
    }
    return S_OK;
}

HRESULT YafOutputPin::SetMediaType(const CMediaType* pmt) {
    HRESULT hr = CBaseOutputPin::SetMediaType(pmt);
    if (FAILED(hr)) return hr;
    OutputFormat format;
    if (!ParseOutputType(*pmt, format)) return VFW_E_TYPE_NOT_ACCEPTED;
    if (!format.channelMask) format.channelMask = DefaultChannelMask(format.channels);
    // Format and type change under one lock, so that a reader such as DeliverChunk gets a matching
    // pair.
    std::lock_guard<std::mutex> lock(m_filter->m_typeLock);
    m_filter->m_outFormat = format;
    m_filter->m_outType = *pmt;
    return S_OK;
}

// The list is built anew at each call from the settings and the selected input, so a position
// keeps its meaning only while neither changes. Without an input the list is empty and position 0
// already ends it.
HRESULT YafOutputPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
    if (iPosition < 0) return E_INVALIDARG;
    const std::vector<OutputFormat> offered = m_filter->OfferedOutputs();
    if (static_cast<size_t>(iPosition) >= offered.size()) return VFW_S_NO_MORE_ITEMS;
    return MakeOutputType(offered[static_cast<size_t>(iPosition)], *pMediaType) ? S_OK : E_OUTOFMEMORY;
}

HRESULT YafOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) {
    OutputFormat format;
    {
        std::lock_guard<std::mutex> lock(m_filter->m_typeLock);
        format = m_filter->m_outFormat;
    }
    // A fifth of a second per buffer, with room for a change to eight float channels.
    const long perFrame = std::max(format.BytesPerFrame(), 32);
    // The wishes passed in are raised where needed but not lowered. Stereo 16-bit at 48000 Hz has
    // 4 bytes per frame, taken as 32 here, so the buffer is 32 * 48000 / 5 = 307200 bytes.
    ALLOCATOR_PROPERTIES request = *pProp;
    request.cBuffers = std::max<long>(request.cBuffers, kOutputBuffers);
    request.cbBuffer = std::max<long>(request.cbBuffer, perFrame * std::max(format.sampleRate, 8000) / 5);
    request.cbAlign = std::max<long>(request.cbAlign, 1);
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = pAlloc->SetProperties(&request, &actual);
    if (FAILED(hr)) return hr;
    // An allocator may grant less than asked. DeliverChunk splits the sound to fit the buffer it
    // gets, so 64 frames are enough to work with.
    return actual.cbBuffer >= format.BytesPerFrame() * 64 ? S_OK : E_FAIL;
}

HRESULT YafOutputPin::BreakConnect() {
    {
        std::lock_guard<std::mutex> lock(m_filter->m_typeLock);
        m_filter->m_outType = CMediaType();
    }
    return CBaseOutputPin::BreakConnect();
}

// Answers from m_outType instead of the type the base class stored at connection, because
// CheckOutputFormat can change the format in mid-stream without a new connection.
STDMETHODIMP YafOutputPin::ConnectionMediaType(AM_MEDIA_TYPE* pmt) {
    CheckPointer(pmt, E_POINTER);
    if (!IsConnected()) {
        std::memset(pmt, 0, sizeof(*pmt));
        return VFW_E_NOT_CONNECTED;
    }
    std::lock_guard<std::mutex> lock(m_filter->m_typeLock);
    return CopyMediaType(pmt, &m_filter->m_outType);
}

// Finds the seeking interface of the pin that feeds the selected input; on success the caller owns
// the reference. The peer is looked up under m_peerLock and gets an extra reference, so a
// disconnect on another thread cannot free it while QueryInterface runs outside the lock. No
// selection, no peer and no interface all give E_NOTIMPL.
HRESULT YafOutputPin::Upstream(IMediaSeeking** seeking) {
    *seeking = nullptr;
    IPin* peer = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_filter->m_peerLock);
        const int selected = m_filter->m_selected.load();
        if (selected >= 0 && selected < m_filter->m_inputCount.load())
            peer = m_filter->m_inputs[static_cast<size_t>(selected)]->upstream;
        if (!peer) return E_NOTIMPL;
        peer->AddRef();
    }
    HRESULT hr = peer->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(seeking));
    peer->Release();
    return FAILED(hr) ? E_NOTIMPL : S_OK;
}

// Each use returns from the enclosing method on every path, so code placed after it would not run.
// The reference from Upstream is given back before the return.
#define YAF_PASS_UPSTREAM(call)                                                                              \
    do {                                                                                                     \
        IMediaSeeking* seeking = nullptr;                                                                    \
        HRESULT hrPeer = Upstream(&seeking);                                                                 \
        if (FAILED(hrPeer)) return hrPeer;                                                                   \
        hrPeer = seeking->call;                                                                              \
        seeking->Release();                                                                                  \
        return hrPeer;                                                                                       \
    } while (0)

// Here and in the calls below that check their pointer, the check comes before the look upstream:
// null gives E_POINTER even with no input connected.
STDMETHODIMP YafOutputPin::GetCapabilities(DWORD* pCapabilities) {
    CheckPointer(pCapabilities, E_POINTER);
    YAF_PASS_UPSTREAM(GetCapabilities(pCapabilities));
}
STDMETHODIMP YafOutputPin::CheckCapabilities(DWORD* pCapabilities) {
    CheckPointer(pCapabilities, E_POINTER);
    YAF_PASS_UPSTREAM(CheckCapabilities(pCapabilities));
}
STDMETHODIMP YafOutputPin::IsFormatSupported(const GUID* pFormat) {
    CheckPointer(pFormat, E_POINTER);
    YAF_PASS_UPSTREAM(IsFormatSupported(pFormat));
}
STDMETHODIMP YafOutputPin::QueryPreferredFormat(GUID* pFormat) {
    CheckPointer(pFormat, E_POINTER);
    YAF_PASS_UPSTREAM(QueryPreferredFormat(pFormat));
}
STDMETHODIMP YafOutputPin::GetTimeFormat(GUID* pFormat) {
    CheckPointer(pFormat, E_POINTER);
    YAF_PASS_UPSTREAM(GetTimeFormat(pFormat));
}
STDMETHODIMP YafOutputPin::IsUsingTimeFormat(const GUID* pFormat) {
    CheckPointer(pFormat, E_POINTER);
    YAF_PASS_UPSTREAM(IsUsingTimeFormat(pFormat));
}
STDMETHODIMP YafOutputPin::SetTimeFormat(const GUID* pFormat) {
    CheckPointer(pFormat, E_POINTER);
    YAF_PASS_UPSTREAM(SetTimeFormat(pFormat));
}
STDMETHODIMP YafOutputPin::GetDuration(LONGLONG* pDuration) {
    CheckPointer(pDuration, E_POINTER);
    YAF_PASS_UPSTREAM(GetDuration(pDuration));
}
STDMETHODIMP YafOutputPin::GetStopPosition(LONGLONG* pStop) {
    CheckPointer(pStop, E_POINTER);
    YAF_PASS_UPSTREAM(GetStopPosition(pStop));
}
STDMETHODIMP YafOutputPin::GetCurrentPosition(LONGLONG* pCurrent) {
    CheckPointer(pCurrent, E_POINTER);
    YAF_PASS_UPSTREAM(GetCurrentPosition(pCurrent));
}
STDMETHODIMP YafOutputPin::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                             const GUID* pSourceFormat) {
    CheckPointer(pTarget, E_POINTER);
    YAF_PASS_UPSTREAM(ConvertTimeFormat(pTarget, pTargetFormat, Source, pSourceFormat));
}
// The pointers go on as they are, here and in the next two calls; what a null means is left to the
// upstream pin.
STDMETHODIMP YafOutputPin::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                                        DWORD dwStopFlags) {
    YAF_PASS_UPSTREAM(SetPositions(pCurrent, dwCurrentFlags, pStop, dwStopFlags));
}
STDMETHODIMP YafOutputPin::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
    YAF_PASS_UPSTREAM(GetPositions(pCurrent, pStop));
}
STDMETHODIMP YafOutputPin::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
    YAF_PASS_UPSTREAM(GetAvailable(pEarliest, pLatest));
}
// Goes to the upstream pin alone, whereas SetAudioFilterRate asks the whole graph and notes the
// rate in m_rate. A rate of 0 is refused before anyone is asked.
STDMETHODIMP YafOutputPin::SetRate(double dRate) {
    if (dRate == 0.0) return E_INVALIDARG;
    YAF_PASS_UPSTREAM(SetRate(dRate));
}
STDMETHODIMP YafOutputPin::GetRate(double* pdRate) {
    CheckPointer(pdRate, E_POINTER);
    YAF_PASS_UPSTREAM(GetRate(pdRate));
}
STDMETHODIMP YafOutputPin::GetPreroll(LONGLONG* pllPreroll) {
    CheckPointer(pllPreroll, E_POINTER);
    YAF_PASS_UPSTREAM(GetPreroll(pllPreroll));
}

#undef YAF_PASS_UPSTREAM

// ------------------------------------------------------------------ YafFilter: object and pins

CUnknown* CALLBACK YafFilter::CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
    // The nothrow form gives null when memory runs out; an exception must not leave a COM class
    // factory call.
    auto* filter = new (std::nothrow) YafFilter(outer, phr);
    if (!filter) {
        *phr = E_OUTOFMEMORY;
        return nullptr;
    }
    // A constructor cannot return a failure, so a missing output or first input shows only here.
    // The object is still returned: the base classes' factory deletes it when it finds a failure
    // in phr.
    if (!filter->m_output || filter->m_inputCount.load() == 0) *phr = E_OUTOFMEMORY;
    return filter;
}

YafFilter::YafFilter(LPUNKNOWN outer, HRESULT* phr)
    : CBaseFilter(NAME("Quindle Audio"), outer, &m_csFilter, CLSID_YAF) {
    HRESULT hr = S_OK;
    m_output = new (std::nothrow) YafOutputPin(this, &hr);
    CAutoLock lock(&m_csFilter);
    // The first input exists from the start, so a new filter shows two pins, "In" and "Out".
    EnsureFreeInput();
    if (phr && FAILED(hr)) *phr = hr;
}

YafFilter::~YafFilter() {
    m_capture.Stop();
    // The filter owns its pins. A pin that went without a BreakConnect may still hold its upstream
    // reference, which is given back before the pin goes.
    for (int i = 0; i < m_inputCount.load(); ++i) {
        YafInputPin* pin = m_inputs[static_cast<size_t>(i)];
        if (pin->upstream) pin->upstream->Release();
        delete pin;
    }
    delete m_output;
}

STDMETHODIMP YafFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IYaf) return GetInterface(static_cast<IYaf*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

int YafFilter::GetPinCount() {
    return m_inputCount.load() + 1;
}

// Inputs come first and the output last, so the output's number moves when an input is added: 1
// with one input, 2 with two.
CBasePin* YafFilter::GetPin(int n) {
    const int inputs = m_inputCount.load();
    if (n >= 0 && n < inputs) return m_inputs[static_cast<size_t>(n)];
    if (n == inputs) return m_output;
    return nullptr;
}

// Keeps one unconnected input on offer until kMaxInputs is reached, so that another stream can
// always be joined up to that limit. Pins are not removed before the destructor runs, so an index
// in m_selected keeps naming the same pin.
bool YafFilter::EnsureFreeInput() {
    const int count = m_inputCount.load();
    for (int i = 0; i < count; ++i)
        if (!m_inputs[static_cast<size_t>(i)]->IsConnected()) return true;
    if (count >= kMaxInputs) return false;
    HRESULT hr = S_OK;
    const std::wstring name = InputName(count);
    auto* pin = new (std::nothrow) YafInputPin(this, &hr, name.c_str(), count);
    if (!pin) return false;
    // The pin is stored before the count goes up, since other threads read m_inputCount without a
    // lock and then index m_inputs with it.
    m_inputs[static_cast<size_t>(count)] = pin;
    m_inputCount.store(count + 1);
    // Tells pin enumerators that their list is out of date.
    IncrementPinVersion();
    return true;
}

// A position in this list is the stream number of the IYaf calls and not the pin index. With only
// "In 2" and "In 3" connected, stream 0 is the pin with index 1.
std::vector<YafInputPin*> YafFilter::ConnectedInputs() {
    std::vector<YafInputPin*> pins;
    const int count = m_inputCount.load();
    for (int i = 0; i < count; ++i)
        if (m_inputs[static_cast<size_t>(i)]->IsConnected()) pins.push_back(m_inputs[static_cast<size_t>(i)]);
    return pins;
}

// Gives null both when nothing is selected (-1) and when the selected pin has no connection, so
// callers need only one test.
YafInputPin* YafFilter::SelectedInput() {
    const int selected = m_selected.load();
    if (selected < 0 || selected >= m_inputCount.load()) return nullptr;
    YafInputPin* pin = m_inputs[static_cast<size_t>(selected)];
    return pin->IsConnected() ? pin : nullptr;
}

void YafFilter::OnInputConnected(YafInputPin* pin) {
    // The first stream to connect becomes the selected one; later ones are only added to the
    // choice. The base class has noted the connection by now, so EnsureFreeInput counts this pin
    // as taken and adds the next.
    if (!SelectedInput()) m_selected.store(pin->Index());
    EnsureFreeInput();
}

void YafFilter::OnInputDisconnected(YafInputPin* pin) {
    if (m_selected.load() != pin->Index()) return;
    // The selection moves to the connected pin with the lowest index, or to -1 when this was the
    // last. Losing a pin that was not selected changes nothing.
    int next = -1;
    for (YafInputPin* other : ConnectedInputs())
        if (other != pin) {
            next = other->Index();
            break;
        }
    m_selected.store(next);
}

STDMETHODIMP YafFilter::Stop() {
    CAutoLock lock(&m_csFilter);
    if (m_State == State_Stopped) return S_OK;
    // Inputs first: a Receive blocked on an input allocator returns, then the
    // receive lock can be had.
    for (YafInputPin* pin : ConnectedInputs())
        pin->Inactive();
    SetPace(false);
    // Stop and Pause take m_csFilter first and m_csReceive second. Code that holds the receive
    // lock must not wait for m_csFilter, or the two threads could block each other.
    CAutoLock receiveLock(&m_csReceive);
    if (m_output->IsConnected()) m_output->Inactive();
    ResetStreaming();
    m_State = State_Stopped;
    return S_OK;
}

STDMETHODIMP YafFilter::Pause() {
    CAutoLock lock(&m_csFilter);
    // Only a start from Stopped clears the streaming state. A pause out of Running keeps the
    // decoder, the chain and the time line, so playing goes on where it was.
    if (m_State == State_Stopped) {
        CAutoLock receiveLock(&m_csReceive);
        ResetStreaming();
        m_eosDelivered = false;
        for (YafInputPin* pin : ConnectedInputs())
            pin->ended = false;
    }
    HRESULT hr = CBaseFilter::Pause();
    if (SUCCEEDED(hr) && ConnectedInputs().empty() && m_output->IsConnected()) {
        // Nothing will come: tell downstream at once.
        CAutoLock receiveLock(&m_csReceive);
        // The flag keeps the end of stream from going out twice when Pause is called again.
        if (!m_eosDelivered) {
            m_output->DeliverEndOfStream();
            m_eosDelivered = true;
        }
    }
    return hr;
}

// ------------------------------------------------------------------ settings

YafConfig YafFilter::Config() const {
    // Returns a copy, so that a caller works with one consistent set of values and does not hold
    // the lock meanwhile.
    std::lock_guard<std::mutex> lock(m_configLock);
    return m_config;
}

// Runs the change under the lock and raises the version, even when the new value equals the old.
// Nothing is applied here: ApplyConfigIfChanged notices the version with the next sample of the
// selected input, so a setter may be called in any state and from any thread.
template <class F> HRESULT YafFilter::Update(F&& change) {
    std::lock_guard<std::mutex> lock(m_configLock);
    change(m_config);
    ++m_configVersion;
    return S_OK;
}

ChainSettings YafFilter::ChainSettingsOf(const YafConfig& c) const {
    ChainSettings s;
    s.downmixUnscaled = c.downmixUnscaled != 0;
    s.keepPitch = c.keepPitch != 0;
    // The gain is a factor and the amplification a percentage, and they multiply: 2.0 and 150 give
    // 2.0 * 150 / 100.0 = 3.0.
    s.level = c.gain * c.amplification / 100.0;
    s.activeChannel = c.activeChannel;
    s.eqActive = c.eqActive != 0;
    for (size_t i = 0; i < s.eq.size(); ++i)
        s.eq[i] = c.eq[i];
    s.nmActive = c.nmActive != 0;
    s.nmVolume = c.nmVolume;
    s.nmBoost = c.nmBoost != 0;
    s.voice = c.voice;
    s.wideActive = c.wideActive != 0;
    s.wideLevel = c.wideLevel;
    s.reverbActive = c.reverbActive != 0;
    s.reverbLevel = c.reverbLevel;
    s.reverbFrequency = c.reverbFrequency;
    s.reverbDelay = c.reverbDelay;
    s.delayMs = c.delayMs;
    return s;
}

// Lists the formats in the order in which they are offered: S/PDIF when it is on and possible,
// then float, then integer, with 16 bits as a last resort after 24 or 32. YafOutputInteger leaves
// float out and YafOutputFloat leaves integer out. For AC-3 at 48000 Hz with S/PDIF on, 24 bits
// and float preferred, the list is S/PDIF, float, 24-bit, 16-bit.
std::vector<OutputFormat> YafFilter::OfferedOutputs() {
    std::vector<OutputFormat> offered;
    YafInputPin* input = SelectedInput();
    if (!input) return offered;
    const YafConfig config = Config();
    const vek::media::StreamInfo& info = input->format.info;
    OutputFormat base;
    base.channels = config.outputChannels > 0 ? config.outputChannels : std::clamp(info.channels, 1, 8);
    // The stream's own mask counts only when the channel number is not overridden and the mask
    // names exactly that many speakers. A six-bit mask on a two-channel stream is put aside for
    // the default mask.
    const bool sourceMask = config.outputChannels == 0 && info.channelMask &&
                            __builtin_popcountll(info.channelMask) == base.channels;
    base.channelMask = sourceMask ? info.channelMask : DefaultChannelMask(base.channels);
    base.sampleRate = config.outputRate > 0 ? config.outputRate : std::clamp(info.sampleRate, 8000, 192000);
    if (config.spdif && SpdifPacker::CanCarry(input->format.codecId, info.sampleRate)) {
        // The bursts travel as two 16-bit channels at the stream's own rate, whatever
        // outputChannels and outputRate say.
        OutputFormat spdif{SampleKind::Spdif, 2, info.sampleRate, 0x3};
        offered.push_back(spdif);
    }
    const SampleKind integer = config.integerBits == 24   ? SampleKind::Int24
                               : config.integerBits == 32 ? SampleKind::Int32
                                                          : SampleKind::Int16;
    if (config.mode != YafOutputInteger) {
        OutputFormat f = base;
        f.kind = SampleKind::Float;
        offered.push_back(f);
    }
    if (config.mode != YafOutputFloat) {
        OutputFormat f = base;
        f.kind = integer;
        offered.push_back(f);
        if (integer != SampleKind::Int16) {
            f.kind = SampleKind::Int16;
            offered.push_back(f);
        }
    }
    return offered;
}

// ------------------------------------------------------------------ streaming

void YafFilter::ResetStreaming() {
    // Puts the streaming state back to that of a filter that has not started. Callers hold
    // m_csReceive, since the streaming thread uses all of this. With m_feeder null the next sample
    // goes through SwitchFeeder, which builds a decoder or packer again. The output format is left
    // as it was agreed.
    SetPace(false);
    m_feeder = nullptr;
    m_segmentRate = 1.0;
    m_decoder.reset();
    m_decoderFailed = false;
    m_chainReady = false;
    m_spdif.Close();
    m_haveRefused = false;
    m_typeChangePending = false;
    m_anchored = false;
    m_discontinuity = true;
    m_haveExpectIn = false;
    m_floatOut.clear();
    m_floatDone = 0;
    m_byteOut.clear();
    m_byteDone = 0;
}

// Makes `pin` the source of the sound, under the receive lock. Decoder and packer belong to one
// stream and are built anew, and undelivered sound of the old stream is dropped. The chain is only
// emptied; HandleFrame gives it the new input layout. With the time line unanchored, the new
// stream's first time stamp sets it again.
void YafFilter::SwitchFeeder(YafInputPin* pin) {
    m_feeder = pin;
    m_decoder.reset();
    m_decoderFailed = false;
    m_spdif.Close();
    m_anchored = false;
    m_discontinuity = true;
    m_haveExpectIn = false;
    m_haveRefused = false;
    m_floatOut.clear();
    m_floatDone = 0;
    m_byteOut.clear();
    m_byteDone = 0;
    // The count the media type claims; HandleFrame replaces it when the decoder reports another
    // one.
    m_feedChannels = pin->format.info.channels;
    if (m_chainReady) m_chain.Reset();
    // The output may have to change for this stream (layout, S/PDIF or not).
    CheckOutputFormat(Config());
    if (UsePassThrough()) {
        // A stream that cannot go out wrapped, while the renderer takes
        // nothing else, stays silent until the graph is built again.
        if (!m_spdif.Open(pin->format.codecId, pin->format.info.sampleRate, pin->format.info.channels))
            m_decoderFailed = true;
        return;
    }
    m_decoder = std::make_unique<vek::media::AudioDecoder>();
    vek::media::AudioDecoderOptions options;
    options.sampleType = vek::media::SampleType::F32;
    // The failure is remembered so that ReceiveFrom does not try to open a decoder for each
    // sample. The next SwitchFeeder or a start from Stopped clears it.
    if (m_decoder->Open(pin->format.info, options) != vek::media::MediaResult::Ok) {
        m_decoder.reset();
        m_decoderFailed = true;
    }
}

void YafFilter::ApplyConfigIfChanged() {
    // The version is read before the settings are copied. A change that falls in between is then
    // already in the copy and is applied once more with the next sample; in the other order it
    // could be missed.
    const uint64_t version = m_configVersion.load();
    if (version == m_appliedVersion) return;
    m_appliedVersion = version;
    const YafConfig config = Config();
    if (m_chainReady) m_chain.Apply(ChainSettingsOf(config));
    // New settings may ask for a format the renderer has not been offered yet, so an earlier
    // refusal no longer counts.
    m_haveRefused = false;
    const SampleKind before = m_outFormat.kind;
    CheckOutputFormat(config);
    // Pass-through switched on or off: the stream starts again in the new form.
    if (m_feeder && (before == SampleKind::Spdif) != UsePassThrough()) {
        YafInputPin* feeder = m_feeder;
        SwitchFeeder(feeder);
    }
}

// Works out the output format that the settings and the current stream call for, and changes to it
// in mid-stream if the renderer agrees. Only S/PDIF or the channel count can cause a change: a new
// mode, bit depth or rate waits for the next connection, or for the moment the output leaves
// S/PDIF, when the format is rebuilt from the settings. Example: the output runs as stereo float
// at 48000 Hz and the decoder reports six channels, so six-channel float at 48000 Hz is asked for.
void YafFilter::CheckOutputFormat(const YafConfig& config) {
    if (!m_feeder || !m_output->IsConnected()) return;
    OutputFormat current;
    {
        std::lock_guard<std::mutex> lock(m_typeLock);
        current = m_outFormat;
    }
    const InputStreamFormat& in = m_feeder->format;
    OutputFormat desired = current;
    if (config.spdif && SpdifPacker::CanCarry(in.codecId, in.info.sampleRate)) {
        desired = OutputFormat{SampleKind::Spdif, 2, in.info.sampleRate, 0x3};
    } else {
        // An S/PDIF output says nothing about how decoded sound should look, so kind, rate and
        // channels all come from the settings and the stream here.
        if (current.kind == SampleKind::Spdif) {
            desired.kind = config.mode == YafOutputInteger ? (config.integerBits == 24   ? SampleKind::Int24
                                                              : config.integerBits == 32 ? SampleKind::Int32
                                                                                         : SampleKind::Int16)
                                                           : SampleKind::Float;
            desired.sampleRate = config.outputRate > 0 ? config.outputRate : in.info.sampleRate;
        }
        const int channels = config.outputChannels > 0
                                 ? config.outputChannels
                                 : std::clamp(m_feedChannels > 0 ? m_feedChannels : 2, 1, 8);
        if (channels != current.channels || current.kind == SampleKind::Spdif) {
            desired.channels = channels;
            desired.channelMask = DefaultChannelMask(channels);
        }
    }
    if (desired == current) return;
    if (m_haveRefused && desired == m_refused) return;
    CMediaType type;
    if (!MakeOutputType(desired, type)) return;
    // Asking the renderer first matters, as samples in a type it does not accept would be refused.
    // On a refusal the old format stays in force.
    IPin* peer = m_output->GetConnected();
    if (!peer || peer->QueryAccept(&type) != S_OK) {
        // Asked once per change of the settings or the stream.
        m_refused = desired;
        m_haveRefused = true;
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_typeLock);
        m_outFormat = desired;
        m_outType = type;
    }
    // DeliverChunk attaches the new type to the next sample it sends.
    m_typeChangePending = true;
    // The time line goes on where the last format ended.
    if (m_anchored) {
        // The frames so far were counted at the old rate and must be turned into time with it
        // before the count is cleared. 24000 frames at 48000 Hz move the base on by 5000000 units,
        // half a second.
        m_outBase += m_outFrames * UNITS / std::max(current.sampleRate, 1);
        m_outFrames = 0;
    }
    // The chain still produces the old output layout. HandleFrame configures it again from
    // m_outFormat, and converted sound not yet delivered is dropped because it has the old frame
    // size.
    m_chainReady = false;
    m_floatOut.clear();
    m_floatDone = 0;
    m_byteOut.clear();
    m_byteDone = 0;
    // A capture is written in one format from start to end.
    m_capture.Stop();
}

// Fixes output frame 0 to the input time plus the delay; DeliverChunk derives the later sample
// times from the count of delivered frames. A delay of 100 ms adds 1000000 units, a negative one
// moves the sound earlier. Once the chain is set up its own figure for the delay is used,
// otherwise the setting.
void YafFilter::Anchor(REFERENCE_TIME inputTime) {
    const int delay = m_chainReady ? m_chain.AppliedDelayMs() : Config().delayMs;
    m_outBase = inputTime + static_cast<REFERENCE_TIME>(delay) * MILLISECONDS;
    m_outFrames = 0;
    m_anchored = true;
    m_discontinuity = true;
}

// Called on the thread of whichever input has a sample. The selection can change at any moment, so
// it is tested again after the wait in HoldBack and once more under m_csReceive, where the result
// counts. A dropped sample returns S_OK, so that its source keeps reading.
HRESULT YafFilter::ReceiveFrom(YafInputPin* pin, IMediaSample* sample) {
    AM_SAMPLE2_PROPERTIES* props = pin->SampleProps();
    const bool timed = (props->dwSampleFlags & AM_SAMPLE_TIMEVALID) != 0;
    // Streams that are not selected are dropped once the selected one has
    // come as far: read and dropped at once, they would run as far ahead as
    // the source reads, and a switch to one would go on from there.
    if (!IsSelected(pin) && timed && m_output->IsConnected()) HoldBack(pin, props->tStart);
    if (!IsSelected(pin) || !m_output->IsConnected()) return S_OK;
    // The pace moves on before the receive lock is taken, so that held-back inputs can follow
    // while this thread waits for the lock, decodes or delivers.
    if (timed) SetPace(true, props->tStart);
    CAutoLock lock(&m_csReceive);
    if (!IsSelected(pin)) return S_OK;
    // Nothing may follow an end of stream until a flush or a start from Stopped clears the flag.
    if (m_eosDelivered) return S_OK;
    // The source changed its format in mid-stream. Clearing m_feeder forces SwitchFeeder to run
    // although the pin is the same one. A type that cannot be parsed leaves the pin's old format
    // in place.
    if ((props->dwSampleFlags & AM_SAMPLE_TYPECHANGED) && props->pMediaType) {
        InputStreamFormat parsed;
        if (ParseInputType(CMediaType(*props->pMediaType), parsed)) pin->format = parsed;
        m_feeder = nullptr;
    }
    ApplyConfigIfChanged();
    if (m_feeder != pin) SwitchFeeder(pin);
    if (m_decoderFailed) return S_OK; // a stream this filter cannot play stays silent

    REFERENCE_TIME pts = vek::media::kNoTime;
    if (props->dwSampleFlags & AM_SAMPLE_TIMEVALID) pts = props->tStart;
    if ((props->dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY) && pts != vek::media::kNoTime) {
        // A jump in the stream: the time line starts again at this sample.
        m_anchored = false;
        m_haveExpectIn = false;
    }
    // Tested only now, so that an empty sample still has its type change and discontinuity flag
    // taken into account.
    const LONG length = props->lActual;
    if (length <= 0 || !props->pbBuffer) return S_OK;
    return DecodeAndDeliver(props->pbBuffer, static_cast<size_t>(length), pts, false);
}

// Sends data to the S/PDIF packer or to the decoder and delivers what comes out; with endOfStream
// set there is no data and what they still hold is brought out. Trouble with the stream itself
// returns S_OK, so that one bad packet does not stop the source. Other results come from the
// delivery downstream.
HRESULT YafFilter::DecodeAndDeliver(const uint8_t* data, size_t size, REFERENCE_TIME pts, bool endOfStream) {
    if (UsePassThrough()) {
        if (!m_spdif.IsOpen()) return S_OK;
        // Only the first time stamp is used, or 0 when there is none; after that the times follow
        // from the frames sent, until something drops the anchor. At the end of the stream no time
        // is made up.
        if (!m_anchored) {
            if (pts == vek::media::kNoTime && !endOfStream) pts = 0;
            if (pts != vek::media::kNoTime) Anchor(pts);
        }
        if (endOfStream)
            m_spdif.Flush(m_byteOut);
        else
            m_spdif.Feed(data, size, m_byteOut);
        return DeliverBytes();
    }
    if (!m_decoder) return S_OK;
    using vek::media::MediaResult;
    // Takes frames until the decoder has no more to give. The limit of 64 damaged frames per call
    // ends the loop for a decoder that keeps reporting InvalidData; good frames do not count
    // towards it.
    auto receive = [&]() -> HRESULT {
        for (int damaged = 0; damaged < 64;) {
            const MediaResult got = m_decoder->ReceiveFrame(m_frame);
            if (got == MediaResult::InvalidData) {
                ++damaged; // a damaged frame is skipped
                continue;
            }
            if (got != MediaResult::Ok) return S_OK;
            HRESULT hr = HandleFrame(m_frame);
            if (hr != S_OK) return hr;
        }
        return S_OK;
    };
    auto send = [&]() {
        return endOfStream ? m_decoder->SendEndOfStream() : m_decoder->SendPacket(data, size, pts);
    };
    MediaResult sent = send();
    if (sent == MediaResult::Again) {
        // The decoder wants its output taken first.
        HRESULT hr = receive();
        if (hr != S_OK) return hr;
        // One more try is enough to ask for, since the output that stood in the way has just been
        // taken.
        sent = send();
    }
    // After other errors, such as a damaged packet, the decoder may still hold frames from earlier
    // packets, so they are fetched all the same.
    if (sent == MediaResult::NotOpen || sent == MediaResult::OutOfMemory) return S_OK;
    HRESULT hr = receive();
    if (hr != S_OK) return hr;
    // The chain can hold sound back; without this drain the last moments of the stream would be
    // cut off.
    if (endOfStream && m_chainReady) {
        m_chain.Drain(m_floatOut);
        return DeliverFloats();
    }
    return S_OK;
}

// Takes one decoded frame through four steps whose order matters: settle the output format, set up
// the chain, place the frame on the time line, then process and deliver. CheckOutputFormat may
// clear m_chainReady, so it has to run before the chain is configured.
HRESULT YafFilter::HandleFrame(const vek::media::AudioFrame& frame) {
    if (frame.frames <= 0 || !frame.format.Valid()) return S_OK;
    const AudioLayout in{frame.format.channels, frame.format.sampleRate, frame.format.channelMask};
    if (frame.format.channels != m_feedChannels) {
        // The decoder tells the real layout; with "the stream's own channels"
        // the output follows it when the renderer takes it.
        m_feedChannels = frame.format.channels;
        CheckOutputFormat(Config());
    }
    if (!m_chainReady) {
        OutputFormat out;
        {
            std::lock_guard<std::mutex> lock(m_typeLock);
            out = m_outFormat;
        }
        // Set up with the first decoded frame and not at connection, because the decoder knows the
        // real layout and rate. If this fails the frame is dropped and the next one tries again.
        if (!m_chain.Configure(in, LayoutOf(out), ChainSettingsOf(Config()), m_segmentRate)) return S_OK;
        m_chainReady = true;
    } else if (!m_chain.SetInput(in)) {
        return S_OK;
    }
    // Input frames that pass in one second of stream time. At 48000 Hz and rate 2 that is 96000,
    // so 1024 frames advance the expected time by 1024 * 10000000 / 96000 = 106666 units, against
    // 213333 at rate 1. The lower limits here and below keep the divisor from reaching 0.
    const REFERENCE_TIME rateUnits = static_cast<REFERENCE_TIME>(
        static_cast<double>(frame.format.sampleRate) * std::max(m_segmentRate, 1e-3));
    if (frame.pts != vek::media::kNoTime) {
        // Small errors in the time stamps are ignored and the output runs on by its frame count.
        // If 10000000 was expected, a frame at 11000000 is 100 ms off and changes nothing, while
        // one at 12000000 is 200 ms off and starts a new time line.
        if (m_haveExpectIn && std::llabs(frame.pts - m_expectIn) > kResyncThreshold) {
            // A gap or an overlap: what the chain holds belongs to the old time line.
            m_chain.Drain(m_floatOut);
            HRESULT hr = DeliverFloats();
            if (hr != S_OK) return hr;
            // Only after the drained sound has gone out with the old times; an earlier reset would
            // lose it.
            m_chain.Reset();
            m_anchored = false;
        }
        if (!m_anchored) Anchor(frame.pts);
        // Worked out from this frame's own stamp and not summed up, so that a slow drift does not
        // grow into a false gap.
        m_expectIn = frame.pts + frame.frames * UNITS / std::max<REFERENCE_TIME>(rateUnits, 1);
        m_haveExpectIn = true;
    } else {
        // Without a stamp the frame is taken to follow the one before it, or to start at 0 when
        // nothing came before.
        if (!m_anchored) Anchor(m_haveExpectIn ? m_expectIn : 0);
        if (m_haveExpectIn) m_expectIn += frame.frames * UNITS / std::max<REFERENCE_TIME>(rateUnits, 1);
    }
    // The cast holds because SwitchFeeder opened the decoder with SampleType::F32.
    const auto* floats = reinterpret_cast<const float*>(frame.data.data());
    m_chain.Process(floats, frame.frames, m_floatOut);
    return DeliverFloats();
}

// DeliverChunk takes at most one buffer's worth and moves m_floatDone on, so the loop runs until
// less than one whole frame is left: 24000 frames through 9600-frame buffers go out as 9600, 9600
// and 4800. Any result but S_OK from downstream ends it early. The store is emptied in either
// case, so the next call starts from 0.
HRESULT YafFilter::DeliverFloats() {
    OutputFormat format;
    {
        std::lock_guard<std::mutex> lock(m_typeLock);
        format = m_outFormat;
    }
    const size_t channels = static_cast<size_t>(format.channels);
    HRESULT hr = S_OK;
    while (hr == S_OK && m_floatOut.size() - m_floatDone >= channels) {
        const int64_t available = static_cast<int64_t>((m_floatOut.size() - m_floatDone) / channels);
        hr = DeliverChunk(nullptr, m_floatOut.data() + m_floatDone, available);
    }
    m_floatOut.clear();
    m_floatDone = 0;
    return hr;
}

HRESULT YafFilter::DeliverBytes() {
    HRESULT hr = S_OK;
    // Four bytes are one frame of the S/PDIF carrier, two channels of 16 bits.
    while (hr == S_OK && m_byteOut.size() - m_byteDone >= 4) {
        const int64_t available = static_cast<int64_t>((m_byteOut.size() - m_byteDone) / 4);
        hr = DeliverChunk(m_byteOut.data() + m_byteDone, nullptr, available);
    }
    m_byteOut.clear();
    m_byteDone = 0;
    return hr;
}

// Sends one sample with as many of the frames as fit. Just one of `bytes` (S/PDIF) and `floats`
// (decoded sound) is given, and that one decides which done counter moves. The caller loops, so
// each return must have moved the counter or report something other than S_OK.
HRESULT YafFilter::DeliverChunk(const uint8_t* bytes, const float* floats, int64_t frames) {
    OutputFormat format;
    CMediaType type;
    {
        std::lock_guard<std::mutex> lock(m_typeLock);
        format = m_outFormat;
        if (m_typeChangePending) type = m_outType;
    }
    IMediaSample* sample = nullptr;
    HRESULT hr = m_output->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
    if (FAILED(hr) || !sample) {
        // Stopping or flushing: what is left is dropped, and the source goes on
        // as the graph tells it.
        m_floatDone = m_floatOut.size();
        m_byteDone = m_byteOut.size();
        return S_OK;
    }
    const int bytesPerFrame = format.BytesPerFrame();
    // Whole frames only: 38400 bytes hold 4800 frames of stereo float at 8 bytes each.
    const int64_t capacity = sample->GetSize() / bytesPerFrame;
    const int64_t n = std::min(frames, capacity);
    BYTE* buffer = nullptr;
    sample->GetPointer(&buffer);
    // A buffer without room for one frame would make no progress, so the rest is dropped and the
    // error goes up to the source.
    if (n <= 0 || !buffer) {
        sample->Release();
        m_floatDone = m_floatOut.size();
        m_byteDone = m_byteOut.size();
        return E_UNEXPECTED;
    }
    if (bytes) {
        std::memcpy(buffer, bytes, static_cast<size_t>(n * bytesPerFrame));
        m_byteDone += static_cast<size_t>(n * bytesPerFrame);
    } else {
        ConvertSamples(floats, n, format, buffer);
        // The capture gets the chain's floats from before the conversion to the output's sample
        // kind. S/PDIF bytes do not pass here, which is why StartCapture refuses that format.
        m_capture.Write(floats, n);
        m_floatDone += static_cast<size_t>(n * format.channels);
    }
    sample->SetActualDataLength(static_cast<LONG>(n * bytesPerFrame));
    // Both times come from the total frame count since the base, so each sample starts exactly
    // where the last one stopped and rounding does not add up. At 48000 Hz, 4800 frames run from 0
    // to 1000000 and the next 4800 from there to 2000000.
    REFERENCE_TIME start = m_outBase + m_outFrames * UNITS / format.sampleRate;
    m_outFrames += n;
    REFERENCE_TIME stop = m_outBase + m_outFrames * UNITS / format.sampleRate;
    sample->SetTime(&start, &stop);
    sample->SetSyncPoint(TRUE);
    sample->SetDiscontinuity(m_discontinuity ? TRUE : FALSE);
    m_discontinuity = false;
    // The first sample in the new format carries the type. When no buffer could be had above, the
    // flag is still set and a later sample carries it.
    if (m_typeChangePending) {
        sample->SetMediaType(&type);
        m_typeChangePending = false;
    }
    hr = m_output->Deliver(sample);
    sample->Release();
    return hr;
}

// Sends the end of stream downstream once: when the selected input ends, or when another one ends
// and no connected input is left running.
HRESULT YafFilter::EndOfStreamFrom(YafInputPin* pin) {
    CAutoLock lock(&m_csReceive);
    HRESULT hr = pin->CheckStreaming();
    if (hr != S_OK) return hr;
    pin->ended = true;
    // Nothing more comes from the selected stream to hold the others back to.
    if (IsSelected(pin)) SetPace(false);
    if (m_eosDelivered || !m_output->IsConnected()) return S_OK;
    bool allEnded = true;
    {
        for (int i = 0; i < m_inputCount.load(); ++i) {
            YafInputPin* other = m_inputs[static_cast<size_t>(i)];
            if (other->IsConnected() && !other->ended) allEnded = false;
        }
    }
    // The second case covers a stream that had already ended when it was selected. No further end
    // would come from it, so the last of the others to end sends the signal.
    if (!IsSelected(pin) && !allEnded) return S_OK;
    // The decoder is drained only if it was working for this pin. A pin that was selected but gave
    // no sample yet has nothing in it.
    if (IsSelected(pin) && m_feeder == pin && !m_decoderFailed)
        DecodeAndDeliver(nullptr, 0, vek::media::kNoTime, true);
    m_eosDelivered = true;
    return m_output->DeliverEndOfStream();
}

void YafFilter::BeginFlushFrom(YafInputPin* pin) {
    // A sample held back is given up (its pin is flushing), and the selected
    // stream's time starts again with its next segment.
    SetPace(false);
    // A flush of an input that is not selected stays here; passed on, it would throw away the
    // sound now playing.
    if (!IsSelected(pin) || !m_output->IsConnected()) return;
    // The receive lock is not taken: a streaming thread may hold it while blocked in a delivery,
    // and it is this call downstream that frees that thread.
    m_output->DeliverBeginFlush();
}

void YafFilter::EndFlushFrom(YafInputPin* pin) {
    // After a flush the stream can run again, so its end no longer counts, whether or not it is
    // selected.
    pin->ended = false;
    if (!IsSelected(pin) || !m_output->IsConnected()) return;
    {
        // Unlike in BeginFlushFrom the lock can be waited for, since the flush downstream has made
        // a blocked delivery return. Decoder, chain and packer are kept in use but emptied, and
        // downstream hears of the end of the flush only when no old sound is left here.
        CAutoLock lock(&m_csReceive);
        if (m_decoder) m_decoder->Flush();
        if (m_chainReady) m_chain.Reset();
        m_spdif.Reset();
        m_anchored = false;
        m_discontinuity = true;
        m_haveExpectIn = false;
        m_eosDelivered = false;
        m_floatOut.clear();
        m_floatDone = 0;
        m_byteOut.clear();
        m_byteDone = 0;
    }
    m_output->DeliverEndFlush();
}

// Makes an input that is not selected wait until the selected stream has reached `start`: with the
// pace at 5000000, a sample at 7000000 waits until the pace is 7000000 or more. With no valid pace
// it returns at once. Must be called without m_csReceive, or the selected stream could not move
// the pace on.
void YafFilter::HoldBack(YafInputPin* pin, REFERENCE_TIME start) {
    std::unique_lock<std::mutex> lock(m_paceLock);
    // SetPace(false) may be followed by a valid pace before this thread wakes up, and m_paceValid
    // alone would then hide it. The counter has changed in any case, so the waiter is let go.
    const uint64_t epoch = m_paceEpoch;
    m_paceChanged.wait(lock, [&] {
        return m_paceEpoch != epoch || !m_paceValid || start <= m_paceTime || IsSelected(pin);
    });
}

void YafFilter::SetPace(bool valid, REFERENCE_TIME time) {
    {
        std::lock_guard<std::mutex> lock(m_paceLock);
        m_paceValid = valid;
        m_paceTime = time;
        if (!valid) ++m_paceEpoch;
    }
    // Sent after the lock is released, so that a woken thread does not run straight into it.
    m_paceChanged.notify_all();
}

void YafFilter::NewSegmentFrom(YafInputPin* pin, REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    if (!IsSelected(pin) || !m_output->IsConnected()) return;
    {
        CAutoLock lock(&m_csReceive);
        // A rate of 0 or less counts as 1 for the chain, while downstream gets the rate as it
        // came.
        m_segmentRate = rate > 0 ? rate : 1.0;
        if (m_chainReady) {
            // The source now sends the stream at this rate: the sound is fitted to it.
            m_chain.SetRate(m_segmentRate, m_floatOut);
            // What SetRate put out goes downstream before the new segment is announced, so it
            // still belongs to the old one.
            DeliverFloats();
        }
    }
    m_output->DeliverNewSegment(start, stop, rate);
}

// ------------------------------------------------------------------ IYaf

STDMETHODIMP YafFilter::SetAudioSupportedCodecs(int32_t mask) {
    // The mask is looked at when an input type is checked, so streams already connected keep
    // playing.
    return Update([&](YafConfig& c) { c.codecs = mask; });
}

STDMETHODIMP YafFilter::GetAudioSupportedCodecs(int32_t* mask) {
    CheckPointer(mask, E_POINTER);
    *mask = Config().codecs;
    return S_OK;
}

STDMETHODIMP YafFilter::SetAudioFilterMode(int mode) {
    // The range test relies on the order of the enum: YafOutputInteger is its lowest value and
    // YafOutputFloatPreferred its highest.
    if (mode < YafOutputInteger || mode > YafOutputFloatPreferred) return E_INVALIDARG;
    return Update([&](YafConfig& c) { c.mode = mode; });
}

STDMETHODIMP YafFilter::GetAudioFilterMode(int* mode) {
    CheckPointer(mode, E_POINTER);
    *mode = Config().mode;
    return S_OK;
}

STDMETHODIMP YafFilter::SetAudioOutputChannels(int channels) {
    // 0 means the stream's own channel count. A change is offered to the renderer while playing
    // and takes effect if it accepts.
    if (channels < 0 || channels > 8) return E_INVALIDARG;
    return Update([&](YafConfig& c) { c.outputChannels = channels; });
}

STDMETHODIMP YafFilter::GetAudioOutputChannels(int* channels) {
    CheckPointer(channels, E_POINTER);
    *channels = Config().outputChannels;
    return S_OK;
}

// The sample size for integer output. A connected integer output keeps its size until it is
// connected again.
STDMETHODIMP YafFilter::SetAudioOption9(int bits) {
    if (bits != 16 && bits != 24 && bits != 32) return E_INVALIDARG;
    return Update([&](YafConfig& c) { c.integerBits = bits; });
}

STDMETHODIMP YafFilter::GetAudioOption9(int* bits) {
    CheckPointer(bits, E_POINTER);
    *bits = Config().integerBits;
    return S_OK;
}

// Does not touch the chain: it asks the graph, which restarts the stream, and the chain learns the
// rate in NewSegmentFrom. m_rate only remembers the last rate the graph took through this call.
STDMETHODIMP YafFilter::SetAudioFilterRate(double rate) {
    // NaN fails both comparisons and would slip through the range test, so it is caught first.
    if (!std::isfinite(rate) || rate < 0.1 || rate > 16.0) return E_INVALIDARG;
    // The base class returns this pointer without adding a reference, so only `seeking` is
    // released below.
    IFilterGraph* graph = GetFilterGraph();
    if (!graph) return VFW_E_NOT_IN_GRAPH;
    IMediaSeeking* seeking = nullptr;
    HRESULT hr = graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking));
    if (FAILED(hr) || !seeking) return E_NOINTERFACE;
    // The graph restarts the stream at this rate; the sound follows its segments.
    hr = seeking->SetRate(rate);
    seeking->Release();
    if (SUCCEEDED(hr)) m_rate.store(rate);
    return hr;
}

STDMETHODIMP YafFilter::GetAudioFilterRate(double* rate) {
    CheckPointer(rate, E_POINTER);
    *rate = m_rate.load();
    return S_OK;
}

STDMETHODIMP YafFilter::SetPlayRatePitch(int keepPitch) {
    // Any value but 0 is stored as 1, here and in the other on/off setters, so the getters answer
    // 0 or 1.
    return Update([&](YafConfig& c) { c.keepPitch = keepPitch != 0; });
}

STDMETHODIMP YafFilter::GetPlayRatePitch(int* keepPitch) {
    CheckPointer(keepPitch, E_POINTER);
    *keepPitch = Config().keepPitch;
    return S_OK;
}

STDMETHODIMP YafFilter::SetAudioOption19(int rate) {
    // 0 stands for the stream's own rate and is let through before the range is tested.
    if (rate != 0 && (rate < 8000 || rate > 192000)) return E_INVALIDARG;
    return Update([&](YafConfig& c) { c.outputRate = rate; });
}

STDMETHODIMP YafFilter::GetAudioOption19(int* rate) {
    CheckPointer(rate, E_POINTER);
    *rate = Config().outputRate;
    return S_OK;
}

STDMETHODIMP YafFilter::SetAudioOption21(int unscaled) {
    return Update([&](YafConfig& c) { c.downmixUnscaled = unscaled != 0; });
}

STDMETHODIMP YafFilter::GetAudioOption21(int* unscaled) {
    CheckPointer(unscaled, E_POINTER);
    *unscaled = Config().downmixUnscaled;
    return S_OK;
}

STDMETHODIMP YafFilter::SetAudioGain(double factor) {
    // The range test alone would let NaN pass, as it compares false with everything.
    if (!std::isfinite(factor) || factor < 0.0 || factor > 16.0) return E_INVALIDARG;
    return Update([&](YafConfig& c) { c.gain = factor; });
}

STDMETHODIMP YafFilter::GetAudioGain(double* factor) {
    CheckPointer(factor, E_POINTER);
    *factor = Config().gain;
    return S_OK;
}

// The free input that EnsureFreeInput keeps on offer is not counted.
STDMETHODIMP YafFilter::GetAudioStreamCount(int* count) {
    CheckPointer(count, E_POINTER);
    CAutoLock lock(&m_csFilter);
    *count = static_cast<int>(ConnectedInputs().size());
    return S_OK;
}

// On entry *length is the room in `name` in characters with the terminator; on return it is the
// number written without it. With room for 8, a name of 10 characters is cut to 7 and 7 is
// returned. The text is the name of the upstream pin, and stays empty with S_OK if that pin does
// not answer.
STDMETHODIMP YafFilter::GetAudioStreamName(int index, wchar_t* name, int* length) {
    CheckPointer(name, E_POINTER);
    CheckPointer(length, E_POINTER);
    if (*length <= 0) return E_INVALIDARG;
    std::wstring text;
    {
        CAutoLock lock(&m_csFilter);
        const auto inputs = ConnectedInputs();
        if (index < 0 || static_cast<size_t>(index) >= inputs.size()) return E_INVALIDARG;
        IPin* peer = inputs[static_cast<size_t>(index)]->GetConnected();
        PIN_INFO info{};
        if (peer && SUCCEEDED(peer->QueryPinInfo(&info))) {
            text = info.achName;
            // QueryPinInfo hands out a reference to the peer's filter, which would leak if it were
            // not released.
            if (info.pFilter) info.pFilter->Release();
        }
    }
    const size_t n = std::min(text.size(), static_cast<size_t>(*length - 1));
    std::copy_n(text.begin(), n, name);
    name[n] = L'\0';
    *length = static_cast<int>(n);
    return S_OK;
}

// The index is a position in ConnectedInputs, as in GetAudioStreamName. No decoder is touched
// here; SwitchFeeder runs later on the streaming thread.
STDMETHODIMP YafFilter::SetCurrentAudioStream(int index) {
    CAutoLock lock(&m_csFilter);
    const auto inputs = ConnectedInputs();
    if (index < 0 || static_cast<size_t>(index) >= inputs.size()) return E_INVALIDARG;
    // The streaming thread of the new stream takes over with its next sample,
    // which is held back, if at all, until now.
    m_selected.store(inputs[static_cast<size_t>(index)]->Index());
    // Must follow the store above: the woken HoldBack of the new stream then finds its pin
    // selected and lets the sample through.
    SetPace(false);
    return S_OK;
}

STDMETHODIMP YafFilter::GetCurrentAudioStream(int* index) {
    CheckPointer(index, E_POINTER);
    CAutoLock lock(&m_csFilter);
    const auto inputs = ConnectedInputs();
    *index = -1;
    for (size_t i = 0; i < inputs.size(); ++i)
        if (IsSelected(inputs[i])) *index = static_cast<int>(i);
    // With nothing selected the index is -1 and the result S_FALSE, which still passes a SUCCEEDED
    // test.
    return *index >= 0 ? S_OK : S_FALSE;
}

STDMETHODIMP YafFilter::SetActiveAudioChannel(int channel) {
    if (channel < 0 || channel > 2) return E_INVALIDARG;
    return Update([&](YafConfig& c) { c.activeChannel = channel; });
}

STDMETHODIMP YafFilter::GetActiveAudioChannel(int* channel) {
    CheckPointer(channel, E_POINTER);
    *channel = Config().activeChannel;
    return S_OK;
}

STDMETHODIMP YafFilter::SetDspPlugin(winampDSPModule* module) {
    // Goes straight to m_dsp and not through Update, so the settings version does not change.
    m_dsp.Set(module);
    return S_OK;
}

STDMETHODIMP YafFilter::GetDspPlugin(winampDSPModule** module) {
    CheckPointer(module, E_POINTER);
    *module = m_dsp.Get();
    return S_OK;
}

STDMETHODIMP YafFilter::SetEqualizerActive(int active) {
    return Update([&](YafConfig& c) { c.eqActive = active != 0; });
}

STDMETHODIMP YafFilter::GetEqualizerActive(int* active) {
    CheckPointer(active, E_POINTER);
    *active = Config().eqActive;
    return S_OK;
}

STDMETHODIMP YafFilter::SetEqualizerValues(const int32_t* values) {
    CheckPointer(values, E_POINTER);
    // The caller must supply as many values as `eq` has, since no length is passed. Values out of
    // range are pulled in and not refused: 150 becomes 100.
    return Update([&](YafConfig& c) {
        for (size_t i = 0; i < c.eq.size(); ++i)
            c.eq[i] = std::clamp<int32_t>(values[i], -100, 100);
    });
}

STDMETHODIMP YafFilter::GetEqualizerValues(int32_t* values) {
    CheckPointer(values, E_POINTER);
    const YafConfig config = Config();
    // Writes the full length of `eq`, so the caller's array must have room for it.
    std::copy(config.eq.begin(), config.eq.end(), values);
    return S_OK;
}

STDMETHODIMP YafFilter::SetNormalizerActive(int active) {
    return Update([&](YafConfig& c) { c.nmActive = active != 0; });
}

STDMETHODIMP YafFilter::GetNormalizerActive(int* active) {
    CheckPointer(active, E_POINTER);
    *active = Config().nmActive;
    return S_OK;
}

STDMETHODIMP YafFilter::SetNormalizerVolume(int volume) {
    // Refused outright, unlike the equalizer's values, so the old setting stays in force.
    if (volume < 0 || volume > 100) return E_INVALIDARG;
    return Update([&](YafConfig& c) { c.nmVolume = volume; });
}

STDMETHODIMP YafFilter::GetNormalizerVolume(int* volume) {
    CheckPointer(volume, E_POINTER);
    *volume = Config().nmVolume;
    return S_OK;
}

STDMETHODIMP YafFilter::SetNormalizerBoost(int boost) {
    return Update([&](YafConfig& c) { c.nmBoost = boost != 0; });
}

STDMETHODIMP YafFilter::GetNormalizerBoost(int* boost) {
    CheckPointer(boost, E_POINTER);
    *boost = Config().nmBoost;
    return S_OK;
}

STDMETHODIMP YafFilter::SetVoiceFilter(int mode) {
    if (mode < 0 || mode > 2) return E_INVALIDARG;
    return Update([&](YafConfig& c) { c.voice = mode; });
}

STDMETHODIMP YafFilter::GetVoiceFilter(int* mode) {
    CheckPointer(mode, E_POINTER);
    *mode = Config().voice;
    return S_OK;
}

STDMETHODIMP YafFilter::Set3DSoundActive(int active) {
    return Update([&](YafConfig& c) { c.wideActive = active != 0; });
}

STDMETHODIMP YafFilter::Get3DSoundActive(int* active) {
    CheckPointer(active, E_POINTER);
    *active = Config().wideActive;
    return S_OK;
}

STDMETHODIMP YafFilter::Set3DSoundLevel(int level) {
    if (level < 100 || level > 500) return E_INVALIDARG;
    return Update([&](YafConfig& c) { c.wideLevel = level; });
}

STDMETHODIMP YafFilter::Get3DSoundLevel(int* level) {
    CheckPointer(level, E_POINTER);
    *level = Config().wideLevel;
    return S_OK;
}

STDMETHODIMP YafFilter::SetReverbActive(int active) {
    return Update([&](YafConfig& c) { c.reverbActive = active != 0; });
}

STDMETHODIMP YafFilter::GetReverbActive(int* active) {
    CheckPointer(active, E_POINTER);
    *active = Config().reverbActive;
    return S_OK;
}

STDMETHODIMP YafFilter::SetReverbLevel(int level) {
    if (level < 0 || level > 32) return E_INVALIDARG;
    return Update([&](YafConfig& c) { c.reverbLevel = level; });
}

STDMETHODIMP YafFilter::GetReverbLevel(int* level) {
    CheckPointer(level, E_POINTER);
    *level = Config().reverbLevel;
    return S_OK;
}

STDMETHODIMP YafFilter::SetReverbFrequency(int hertz) {
    if (hertz < 2000 || hertz > 11600) return E_INVALIDARG;
    return Update([&](YafConfig& c) { c.reverbFrequency = hertz; });
}

STDMETHODIMP YafFilter::GetReverbFrequency(int* hertz) {
    CheckPointer(hertz, E_POINTER);
    *hertz = Config().reverbFrequency;
    return S_OK;
}

STDMETHODIMP YafFilter::SetReverbDelay(int milliseconds) {
    if (milliseconds < 0 || milliseconds > 1500) return E_INVALIDARG;
    return Update([&](YafConfig& c) { c.reverbDelay = milliseconds; });
}

STDMETHODIMP YafFilter::GetReverbDelay(int* milliseconds) {
    CheckPointer(milliseconds, E_POINTER);
    *milliseconds = Config().reverbDelay;
    return S_OK;
}

// Serves both capture kinds. The file takes the channel count and rate of the current output, so
// the output must be connected and carry decoded sound. The format holds for the whole file, and
// CheckOutputFormat ends the capture when the output format changes.
HRESULT YafFilter::StartCapture(const wchar_t* path, AudioCapture::Kind kind, int quality) {
    CheckPointer(path, E_POINTER);
    if (!*path) return E_INVALIDARG;
    OutputFormat format;
    {
        std::lock_guard<std::mutex> lock(m_typeLock);
        format = m_outFormat;
    }
    if (!m_output->IsConnected()) return VFW_E_NOT_CONNECTED;
    if (format.kind == SampleKind::Spdif) return VFW_E_UNSUPPORTED_AUDIO; // the sound is not decoded here
    int error = 0;
    if (!m_capture.Start(vek::text::WideToUtf8(path), kind, format.channels, format.sampleRate, quality,
                         &error))
        return HresultFromErrno(error);
    return S_OK;
}

STDMETHODIMP YafFilter::PrepareAudioCapture(const wchar_t* path) {
    // Starts writing at once in spite of the name; the quality is passed as 0 because only the
    // Vorbis call takes one.
    return StartCapture(path, AudioCapture::Kind::Wav, 0);
}

STDMETHODIMP YafFilter::StartAudioCapture(const wchar_t* path, int quality) {
    if (quality < 1 || quality > 255) return E_INVALIDARG;
    return StartCapture(path, AudioCapture::Kind::Vorbis, quality);
}

STDMETHODIMP YafFilter::StopAudioCapture() {
    // S_FALSE reports that the capture's Stop returned false, without being a failure code.
    return m_capture.Stop() ? S_OK : S_FALSE;
}

STDMETHODIMP YafFilter::GetAudioCaptureInfo(YafCaptureInfo* info) {
    CheckPointer(info, E_POINTER);
    *info = YafCaptureInfo{};
    const AudioCapture::Status status = m_capture.Current();
    if (!status.running) return S_OK;
    const std::wstring name = vek::text::Utf8ToWide(status.path);
    // A long path is cut so that the terminator still fits in the fixed array.
    const size_t n = std::min(name.size(), std::size(info->fileName) - 1);
    std::copy_n(name.begin(), n, info->fileName);
    info->fileName[n] = L'\0';
    info->sampleRate = status.sampleRate;
    info->channels = status.channels;
    // The field has 32 bits, so the count stays at INT32_MAX instead of wrapping; at 48000 Hz that
    // is reached after about 12.4 hours.
    info->frames = static_cast<int32_t>(std::min<int64_t>(status.frames, INT32_MAX));
    return S_OK;
}

STDMETHODIMP YafFilter::SetAudioDelay(int milliseconds) {
    // Ten seconds either way. Where no chain is set up, as with S/PDIF, Anchor reads this setting
    // itself: 250 puts the first sample 2500000 units later.
    if (milliseconds < -10000 || milliseconds > 10000) return E_INVALIDARG;
    return Update([&](YafConfig& c) { c.delayMs = milliseconds; });
}

STDMETHODIMP YafFilter::GetAudioDelay(int* milliseconds) {
    CheckPointer(milliseconds, E_POINTER);
    *milliseconds = Config().delayMs;
    return S_OK;
}

STDMETHODIMP YafFilter::SetAmplification(int32_t percent) {
    // 1000 percent is a factor of 10. With the largest gain of 16 the chain's level reaches 160.
    if (percent < 0 || percent > 1000) return E_INVALIDARG;
    return Update([&](YafConfig& c) { c.amplification = percent; });
}

STDMETHODIMP YafFilter::GetAmplification(int32_t* percent) {
    CheckPointer(percent, E_POINTER);
    *percent = Config().amplification;
    return S_OK;
}

STDMETHODIMP YafFilter::SetSpdifPassthrough(int enable) {
    // While playing, the renderer is asked for the other form with the next sample of the selected
    // input; if it refuses, the output stays as it is.
    return Update([&](YafConfig& c) { c.spdif = enable != 0; });
}

STDMETHODIMP YafFilter::GetSpdifPassthrough(int* enable) {
    CheckPointer(enable, E_POINTER);
    *enable = Config().spdif;
    return S_OK;
}

} // namespace vek::yaf
