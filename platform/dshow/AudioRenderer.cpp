// The audio renderers "Default DirectSound Device", "Default WaveOut Device"
// and the per-sink devices (see MediaFilters.h).
//
// Samples are written to the output as they arrive (a blocking write paces
// the stream), also while paused, where they fill the output's buffer: the
// renderer has cued once something is written. A sample that starts after the
// end of what was written is preceded by silence for the gap, so that audio
// starting late in a file stays in place. The reference clock follows the
// audio played while the graph runs and the output has something queued, and
// the system clock otherwise (paused, stopped, starved or ended).

#include "platform/com/PropertyBag.h"
#include "platform/core/Time.h"
#include "platform/dshow/CtlUtil.h"
#include "platform/dshow/MediaFilters.h"
#include "platform/dshow/MediaTypeBuilder.h"
#include "platform/dshow/RefClock.h"
#include "platform/dshow/Renderer.h"
#include "platform/media/AudioOutput.h"
#include "platform/text/TextConv.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace vek::dshow {

using vek::media::AudioFormat;
using vek::media::AudioOutput;
using vek::media::SampleType;

namespace {

// A gap shorter than this between samples is not filled.
constexpr REFERENCE_TIME kGapTolerance = 200000; // 20 ms
// Nor one longer than this (a time stamp gone wrong).
constexpr REFERENCE_TIME kMaxGap = 100000000; // 10 s

REFERENCE_TIME CounterNow() {
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    return counter.QuadPart;
}

bool FormatOfType(const AM_MEDIA_TYPE& type, AudioFormat& format) {
    if (type.majortype != MEDIATYPE_Audio) return false;
    const WAVEFORMATEX* wfx = WaveFormatOf(type);
    if (!wfx) return false;
    GUID sub = FourccGuid(wfx->wFormatTag);
    format.channelMask = 0;
    if (wfx->wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
        if (type.cbFormat < sizeof(WAVEFORMATEXTENSIBLE)) return false;
        const auto* ext = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(wfx);
        sub = ext->SubFormat;
        format.channelMask = ext->dwChannelMask;
    }
    if (sub == MEDIASUBTYPE_PCM && wfx->wBitsPerSample == 16)
        format.sampleType = SampleType::S16;
    else if (sub == MEDIASUBTYPE_IEEE_FLOAT && wfx->wBitsPerSample == 32)
        format.sampleType = SampleType::F32;
    else
        return false;
    format.channels = wfx->nChannels;
    format.sampleRate = static_cast<int>(wfx->nSamplesPerSec);
    return format.Valid() && format.channels <= 8 && wfx->nBlockAlign == format.BytesPerFrame();
}

class AudioRenderer;

// The reference clock of the renderer (aggregated into it).
class AudioClock final : public CBaseReferenceClock {
public:
    AudioClock(LPUNKNOWN outer, AudioRenderer* renderer, HRESULT* phr)
        : CBaseReferenceClock(NAME("Audio renderer clock"), outer, phr), m_renderer(renderer) {
        m_lastSystem = CounterNow();
        m_time = m_lastSystem;
    }
    ~AudioClock() override { ShutdownAdvise(); }

    REFERENCE_TIME GetPrivateTime() override;

private:
    AudioRenderer* m_renderer;
    std::mutex m_lock;
    REFERENCE_TIME m_time = 0;
    REFERENCE_TIME m_lastSystem = 0;
    vek::media::MediaTime m_lastPlayed = 0;
    const void* m_lastOutput = nullptr;
};

class AudioVolume final : public CBasicAudio {
public:
    AudioVolume(LPUNKNOWN outer, AudioRenderer* renderer) : CBasicAudio(NAME("Audio renderer volume"), outer), m_renderer(renderer) {}
    STDMETHODIMP put_Volume(LONG lVolume) override;
    STDMETHODIMP get_Volume(LONG* plVolume) override;
    STDMETHODIMP put_Balance(LONG lBalance) override;
    STDMETHODIMP get_Balance(LONG* plBalance) override;

private:
    AudioRenderer* m_renderer;
};

class AudioRenderer final : public CBaseRenderer, public IPersistPropertyBag {
public:
    AudioRenderer(REFCLSID clsid, LPCTSTR name, LPUNKNOWN pUnk, HRESULT* phr)
        : CBaseRenderer(clsid, name, pUnk, phr), m_clock(GetOwner(), this, phr), m_volumeControl(GetOwner(), this) {}

    ~AudioRenderer() override {
        FinishConnecting();
        AbortWrites();
        CloseOutput();
    }

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        CheckPointer(ppv, E_POINTER);
        if (riid == IID_IReferenceClock) return m_clock.NonDelegatingQueryInterface(riid, ppv);
        if (riid == IID_IBasicAudio) return m_volumeControl.NonDelegatingQueryInterface(riid, ppv);
        if (riid == IID_IPersistPropertyBag) return GetInterface(static_cast<IPersistPropertyBag*>(this), ppv);
        return CBaseRenderer::NonDelegatingQueryInterface(riid, ppv);
    }

    // IPersist / IPersistPropertyBag: a device renderer learns its sink here.
    STDMETHODIMP GetClassID(CLSID* pClsID) override { return CBaseFilter::GetClassID(pClsID); }
    STDMETHODIMP InitNew() override { return S_OK; }
    STDMETHODIMP Load(IPropertyBag* pPropBag, IErrorLog* pErrorLog) override {
        CheckPointer(pPropBag, E_POINTER);
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_BSTR;
        if (SUCCEEDED(pPropBag->Read(L"DevicePath", &value, pErrorLog)) && value.vt == VT_BSTR && value.bstrVal) {
            CAutoLock lock(&m_InterfaceLock);
            m_sink = vek::text::WideToUtf8(value.bstrVal);
        }
        VariantClear(&value);
        return S_OK;
    }
    STDMETHODIMP Save(IPropertyBag*, BOOL, BOOL) override { return E_NOTIMPL; }

    HRESULT CheckMediaType(const CMediaType* pmt) override {
        CheckPointer(pmt, E_POINTER);
        AudioFormat format;
        return FormatOfType(*pmt, format) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }

    HRESULT SetMediaType(const CMediaType* pmt) override {
        AudioFormat format;
        if (!FormatOfType(*pmt, format)) return VFW_E_TYPE_NOT_ACCEPTED;
        m_format = format;
        return S_OK;
    }

    HRESULT DoRenderSample(IMediaSample*) override { return S_OK; }

    // Connected in a graph that is still being built: the link to the sound
    // server (its handshake takes some ms, tens on a loaded machine) is made
    // meanwhile on a thread of its own, rather than when the graph pauses
    // and the source waits for the renderers before it reads.
    HRESULT CompleteConnect(IPin* pReceivePin) override {
        const HRESULT hr = CBaseRenderer::CompleteConnect(pReceivePin);
        if (SUCCEEDED(hr) && m_State == State_Stopped) {
            std::lock_guard<std::mutex> guard(m_connectingLock);
            if (!m_connecting.joinable()) {
                try {
                    m_connecting = std::thread([] { AudioOutput::Connect(OutputOptions()); });
                } catch (const std::system_error&) {
                    // No thread: the output connects when it opens.
                }
            }
        }
        return hr;
    }

    // Cued once audio is written (or the stream has ended).
    HRESULT CompleteStateChange(FILTER_STATE /*OldState*/) override {
        bool haveData = false;
        {
            // Receive sets it on the streaming thread while a seek pauses the graph.
            std::lock_guard<std::mutex> guard(m_writeLock);
            haveData = m_haveData;
        }
        if (!m_pInputPin || !m_pInputPin->IsConnected() || IsEndOfStream() || haveData) {
            Ready();
            return S_OK;
        }
        NotReady();
        return S_FALSE;
    }

    STDMETHODIMP Pause() override {
        CAutoLock lock(&m_InterfaceLock);
        const FILTER_STATE old = m_State;
        if (old == State_Stopped && m_pInputPin && m_pInputPin->IsConnected()) {
            OpenOutput();
            ResetTimeline();
        }
        if (old == State_Running) {
            if (auto output = Output()) output->Pause();
        }
        return CBaseRenderer::Pause();
    }

    STDMETHODIMP Run(REFERENCE_TIME tStart) override {
        CAutoLock lock(&m_InterfaceLock);
        if (m_State == State_Stopped && m_pInputPin && m_pInputPin->IsConnected()) {
            OpenOutput();
            ResetTimeline();
        }
        HRESULT hr = CBaseRenderer::Run(tStart);
        if (auto output = Output()) output->Resume();
        {
            std::lock_guard<std::mutex> guard(m_writeLock);
            m_running = true;
        }
        return hr;
    }

    STDMETHODIMP Stop() override {
        CAutoLock lock(&m_InterfaceLock);
        AbortWrites();
        HRESULT hr = CBaseRenderer::Stop();
        CloseOutput();
        return hr;
    }

    HRESULT BeginFlush() override {
        AbortWrites();
        if (auto output = Output()) output->Flush();
        {
            std::lock_guard<std::mutex> guard(m_writeLock);
            m_haveData = false;
        }
        return CBaseRenderer::BeginFlush();
    }

    HRESULT EndFlush() override {
        ResetTimeline();
        return CBaseRenderer::EndFlush();
    }

    HRESULT Receive(IMediaSample* pSample) override {
        CheckPointer(pSample, E_POINTER);
        REFERENCE_TIME start = 0;
        bool timed = false;
        {
            CAutoLock lock(&m_InterfaceLock);
            HRESULT hr = m_pInputPin->CBaseInputPin::Receive(pSample);
            if (hr != S_OK) return hr;
            AM_SAMPLE2_PROPERTIES* props = m_pInputPin->SampleProps();
            if ((props->dwSampleFlags & AM_SAMPLE_TYPECHANGED) && props->pMediaType) {
                CMediaType changed(*props->pMediaType);
                if (m_pInputPin->SetMediaType(&changed) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
                // The output plays one format: play out what is queued (unless
                // paused), reopen it in the new one and go on from the same stream time.
                if (m_State == State_Running) {
                    if (auto output = Output()) output->Drain();
                }
                AbortWrites();
                CloseOutput();
                OpenOutput();
                const bool running = m_State == State_Running;
                std::shared_ptr<AudioOutput> reopened;
                {
                    std::lock_guard<std::mutex> guard(m_writeLock);
                    m_abort = false;
                    m_running = running;
                    reopened = m_output;
                }
                if (running && reopened) reopened->Resume();
            }
            if (m_bEOS) return E_UNEXPECTED;
            timed = (props->dwSampleFlags & AM_SAMPLE_TIMEVALID) != 0;
            start = props->tStart;
        }
        BYTE* data = nullptr;
        pSample->GetPointer(&data);
        const int frameBytes = m_format.BytesPerFrame();
        size_t size = static_cast<size_t>(std::max<LONG>(0, pSample->GetActualDataLength()));
        size -= size % static_cast<size_t>(frameBytes);

        std::shared_ptr<AudioOutput> output;
        REFERENCE_TIME next = 0;
        {
            std::unique_lock<std::mutex> guard(m_writeLock);
            if (m_abort || !m_output) return S_OK;
            output = m_output;
            m_writing = true;
            next = m_next;
        }
        if (timed) {
            const REFERENCE_TIME gap = start - next;
            if (gap > kGapTolerance && gap < kMaxGap) {
                // Silence until the sample's time.
                const std::vector<uint8_t> silence(
                    static_cast<size_t>(vek::media::TimeToBytes(m_format, gap)), 0);
                WriteAll(*output, silence.data(), silence.size());
            } else if (gap < -kGapTolerance) {
                // Overlapping what was written already (or before the segment): cut.
                const int64_t skip = std::min<int64_t>(static_cast<int64_t>(size), vek::media::TimeToBytes(m_format, -gap));
                data += skip;
                size -= static_cast<size_t>(skip);
                start = next;
            }
            if (gap >= -kGapTolerance || size > 0) next = std::max(next, start);
        }
        const size_t written = WriteAll(*output, data, size);
        next += vek::media::BytesToTime(m_format, static_cast<int64_t>(written));
        {
            std::lock_guard<std::mutex> guard(m_writeLock);
            m_writing = false;
            if (written > 0) m_haveData = true;
            if (!m_abort) m_next = next;
        }
        m_writeDone.notify_all();
        {
            CAutoLock lock(&m_RendererLock);
            m_SignalTime = next;
        }
        if (written > 0 && m_State == State_Paused) Ready();
        return S_OK;
    }

    // For the clock: the output when the audio played is the time now.
    std::shared_ptr<AudioOutput> OutputForClock(bool& follow) {
        std::lock_guard<std::mutex> guard(m_writeLock);
        follow = false;
        if (!m_output) return nullptr;
        // A few frames left over from rounding when the audio ran dry are no
        // audio that plays: the clock would stand still on them, and with it a
        // picture that holds back the audio that would come next (a DVD's).
        const size_t someAudio =
            static_cast<size_t>(std::max<int64_t>(1, vek::media::TimeToBytes(m_format, kGapTolerance / 4)));
        follow = m_running && !m_output->IsPaused() && m_output->QueuedBytes() >= someAudio;
        return m_output;
    }

    // IBasicAudio
    HRESULT SetVolume(LONG volume) {
        if (volume < -10000 || volume > 0) return E_INVALIDARG;
        std::lock_guard<std::mutex> guard(m_writeLock);
        m_volume = volume;
        if (m_output) m_output->SetVolumeHundredthsDb(volume);
        return S_OK;
    }
    HRESULT SetBalance(LONG balance) {
        if (balance < -10000 || balance > 10000) return E_INVALIDARG;
        std::lock_guard<std::mutex> guard(m_writeLock);
        m_balance = balance;
        if (m_output) m_output->SetBalance(balance);
        return S_OK;
    }
    LONG Volume() {
        std::lock_guard<std::mutex> guard(m_writeLock);
        return m_volume;
    }
    LONG Balance() {
        std::lock_guard<std::mutex> guard(m_writeLock);
        return m_balance;
    }

private:
    std::shared_ptr<AudioOutput> Output() {
        std::lock_guard<std::mutex> guard(m_writeLock);
        return m_output;
    }

    size_t WriteAll(AudioOutput& output, const uint8_t* data, size_t size) {
        size_t done = 0;
        while (done < size) {
            {
                std::lock_guard<std::mutex> guard(m_writeLock);
                if (m_abort) break;
            }
            const size_t n = output.Write(data + done, size - done, true);
            if (n == 0) {
                std::lock_guard<std::mutex> guard(m_writeLock);
                if (m_abort) break;
            }
            done += n;
            if (n > 0) NoteAudioQueued();
        }
        return done;
    }

    // Audio in the output: the renderer has cued, also while the rest of a
    // write larger than the output's buffer (a long gap of silence) waits for
    // room - the graph starts its clock once the renderers have cued.
    void NoteAudioQueued() {
        {
            std::lock_guard<std::mutex> guard(m_writeLock);
            if (m_haveData) return;
            m_haveData = true;
        }
        Ready();
    }

    // Ends the writes in progress and refuses new ones until the timeline restarts.
    void AbortWrites() {
        std::unique_lock<std::mutex> guard(m_writeLock);
        m_abort = true;
        m_running = false;
        std::shared_ptr<AudioOutput> output = m_output;
        // A writer may be just about to block: wake it until it has left.
        while (m_writing) {
            if (output) output->Interrupt();
            m_writeDone.wait_for(guard, std::chrono::milliseconds(2));
        }
    }

    void ResetTimeline() {
        std::lock_guard<std::mutex> guard(m_writeLock);
        m_abort = false;
        m_next = 0;
    }

    static vek::media::AudioOutputOptions OutputOptions() {
        vek::media::AudioOutputOptions options;
        options.streamName = "Playback";
        return options;
    }

    // The link made at the connection is ready (or failed) before an output
    // is made on it.
    void FinishConnecting() {
        std::lock_guard<std::mutex> guard(m_connectingLock);
        if (m_connecting.joinable()) m_connecting.join();
    }

    void OpenOutput() {
        if (Output()) return;
        FinishConnecting();
        vek::media::AudioOutputOptions options = OutputOptions();
        std::shared_ptr<AudioOutput> output(AudioOutput::Create(options).release());
        if (output->Open(m_format, m_sink) != vek::media::MediaResult::Ok &&
            (m_sink.empty() || output->Open(m_format, {}) != vek::media::MediaResult::Ok)) {
            // No device takes the format: play to the clock-driven null output.
            options.forceNull = true;
            output.reset(AudioOutput::Create(options).release());
            if (output->Open(m_format, {}) != vek::media::MediaResult::Ok) return;
        }
        std::lock_guard<std::mutex> guard(m_writeLock);
        output->SetVolumeHundredthsDb(m_volume);
        output->SetBalance(m_balance);
        m_output = std::move(output);
        m_haveData = false;
    }

    void CloseOutput() {
        std::shared_ptr<AudioOutput> output;
        {
            std::lock_guard<std::mutex> guard(m_writeLock);
            output = std::move(m_output);
            m_output.reset();
            m_haveData = false;
            m_running = false;
        }
        if (output) output->Close();
    }

    AudioFormat m_format;
    std::string m_sink; // PulseAudio sink name; empty: the default
    std::mutex m_connectingLock;
    std::thread m_connecting; // makes the link to the sound server after the connection
    std::mutex m_writeLock;
    std::condition_variable m_writeDone;
    std::shared_ptr<AudioOutput> m_output; // guarded by m_writeLock
    bool m_writing = false;
    bool m_abort = true;
    bool m_running = false;
    bool m_haveData = false;
    LONG m_volume = 0;
    LONG m_balance = 0;
    REFERENCE_TIME m_next = 0; // stream time at the end of what was written
    AudioClock m_clock;
    AudioVolume m_volumeControl;
};

REFERENCE_TIME AudioClock::GetPrivateTime() {
    std::lock_guard<std::mutex> guard(m_lock);
    const REFERENCE_TIME system = CounterNow();
    bool follow = false;
    std::shared_ptr<AudioOutput> output = m_renderer->OutputForClock(follow);
    const vek::media::MediaTime played = output ? output->PlayedTime() : 0;
    REFERENCE_TIME delta = system - m_lastSystem;
    if (follow && output.get() == m_lastOutput) delta = played - m_lastPlayed;
    if (delta > 0) m_time += delta;
    m_lastSystem = system;
    m_lastPlayed = played;
    m_lastOutput = output.get();
    return m_time;
}

STDMETHODIMP AudioVolume::put_Volume(LONG lVolume) {
    return m_renderer->SetVolume(lVolume);
}
STDMETHODIMP AudioVolume::get_Volume(LONG* plVolume) {
    CheckPointer(plVolume, E_POINTER);
    *plVolume = m_renderer->Volume();
    return S_OK;
}
STDMETHODIMP AudioVolume::put_Balance(LONG lBalance) {
    return m_renderer->SetBalance(lBalance);
}
STDMETHODIMP AudioVolume::get_Balance(LONG* plBalance) {
    CheckPointer(plBalance, E_POINTER);
    *plBalance = m_renderer->Balance();
    return S_OK;
}

} // namespace

CUnknown* CALLBACK CreateDirectSoundRenderer(LPUNKNOWN pUnk, HRESULT* phr) {
    auto* renderer = new (std::nothrow) AudioRenderer(CLSID_DSoundRender, NAME("Default DirectSound Device"), pUnk, phr);
    if (!renderer && phr) *phr = E_OUTOFMEMORY;
    return renderer;
}

CUnknown* CALLBACK CreateWaveOutRenderer(LPUNKNOWN pUnk, HRESULT* phr) {
    auto* renderer = new (std::nothrow) AudioRenderer(CLSID_AudioRender, NAME("Default WaveOut Device"), pUnk, phr);
    if (!renderer && phr) *phr = E_OUTOFMEMORY;
    return renderer;
}

} // namespace vek::dshow
