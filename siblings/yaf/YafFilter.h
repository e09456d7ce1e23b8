#pragma once
// The audio filter: any number of audio inputs (each a stream of the graph;
// one free input is always offered, so that every audio pin of a source can
// be connected) and one output. The selected input is decoded, processed and
// delivered; the others are received and dropped, so that a switch of stream
// needs no reconnection. A sample of a stream that is not selected is held
// until the selected stream has come as far: its source then reads it no
// further ahead than the stream heard, and the stream switched to goes on
// from about the moment playing. With S/PDIF pass-through on, AC-3 and DTS leave
// undecoded when the renderer accepts them.
//
// Locks: m_csFilter guards state and connections (the pins' lock);
// m_csReceive guards everything the streaming thread of the selected input
// touches. IYaf setters take only m_configLock and are picked up by the
// streaming thread at its next sample.

#include "platform/dshow/Streams.h"
#include "platform/media/AudioDecoder.h"
#include "siblings/yaf/AudioCapture.h"
#include "siblings/yaf/AudioChain.h"
#include "siblings/yaf/IYaf.h"
#include "siblings/yaf/SpdifPacker.h"
#include "siblings/yaf/YafFormats.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vek::yaf {

class YafFilter;

class YafInputPin final : public CBaseInputPin {
public:
    YafInputPin(YafFilter* filter, HRESULT* phr, LPCWSTR name, int index);

    int Index() const { return m_index; }
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT SetMediaType(const CMediaType* pmt) override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT BreakConnect() override;

    STDMETHODIMP Receive(IMediaSample* pSample) override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

    // The connected stream's format (valid while connected).
    InputStreamFormat format;
    std::atomic<bool> ended{false};
    // The pin upstream, with a reference of its own; guarded by the filter's m_peerLock.
    IPin* upstream = nullptr;

private:
    YafFilter* m_filter;
    int m_index;
};

class YafOutputPin final : public CBaseOutputPin, public IMediaSeeking {
public:
    YafOutputPin(YafFilter* filter, HRESULT* phr);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT CheckConnect(IPin* pPin) override;
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT SetMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) override;
    HRESULT BreakConnect() override;
    // The type in force, which changes while streaming when the renderer
    // accepts another layout.
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE* pmt) override;

    // IMediaSeeking: handed to the source of the selected stream.
    STDMETHODIMP GetCapabilities(DWORD* pCapabilities) override;
    STDMETHODIMP CheckCapabilities(DWORD* pCapabilities) override;
    STDMETHODIMP IsFormatSupported(const GUID* pFormat) override;
    STDMETHODIMP QueryPreferredFormat(GUID* pFormat) override;
    STDMETHODIMP GetTimeFormat(GUID* pFormat) override;
    STDMETHODIMP IsUsingTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP SetTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP GetDuration(LONGLONG* pDuration) override;
    STDMETHODIMP GetStopPosition(LONGLONG* pStop) override;
    STDMETHODIMP GetCurrentPosition(LONGLONG* pCurrent) override;
    STDMETHODIMP ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                   const GUID* pSourceFormat) override;
    STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                              DWORD dwStopFlags) override;
    STDMETHODIMP GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
    STDMETHODIMP GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
    STDMETHODIMP SetRate(double dRate) override;
    STDMETHODIMP GetRate(double* pdRate) override;
    STDMETHODIMP GetPreroll(LONGLONG* pllPreroll) override;

private:
    // The seeking interface of the pin upstream of the selected input.
    HRESULT Upstream(IMediaSeeking** seeking);

    YafFilter* m_filter;
};

// What IYaf sets.
struct YafConfig {
    int32_t codecs = -1;
    int mode = YafOutputFloatPreferred;
    int outputChannels = 0;
    int integerBits = 16;
    int outputRate = 0;
    int downmixUnscaled = 0;
    int keepPitch = 1;
    double gain = 1.0;
    int activeChannel = 0;
    int eqActive = 0;
    std::array<int32_t, 10> eq{};
    int nmActive = 0;
    int nmVolume = 70;
    int nmBoost = 0;
    int voice = 0;
    int wideActive = 0;
    int wideLevel = 300;
    int reverbActive = 0;
    int reverbLevel = 24;
    int reverbFrequency = 6000;
    int reverbDelay = 500;
    int delayMs = 0;
    int32_t amplification = 100;
    int spdif = 0;
};

class YafFilter final : public CBaseFilter, public IYaf {
    friend class YafInputPin;
    friend class YafOutputPin;

public:
    static CUnknown* CALLBACK CreateInstance(LPUNKNOWN outer, HRESULT* phr);
    YafFilter(LPUNKNOWN outer, HRESULT* phr);
    ~YafFilter() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;

    // IYaf
    STDMETHODIMP SetAudioSupportedCodecs(int32_t mask) override;
    STDMETHODIMP GetAudioSupportedCodecs(int32_t* mask) override;
    STDMETHODIMP SetAudioFilterMode(int mode) override;
    STDMETHODIMP GetAudioFilterMode(int* mode) override;
    STDMETHODIMP SetAudioOutputChannels(int channels) override;
    STDMETHODIMP GetAudioOutputChannels(int* channels) override;
    STDMETHODIMP SetAudioOption9(int bits) override;
    STDMETHODIMP GetAudioOption9(int* bits) override;
    STDMETHODIMP Reserved11() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved12() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved13() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved14() override { return E_NOTIMPL; }
    STDMETHODIMP SetAudioFilterRate(double rate) override;
    STDMETHODIMP GetAudioFilterRate(double* rate) override;
    STDMETHODIMP SetPlayRatePitch(int keepPitch) override;
    STDMETHODIMP GetPlayRatePitch(int* keepPitch) override;
    STDMETHODIMP SetAudioOption19(int rate) override;
    STDMETHODIMP GetAudioOption19(int* rate) override;
    STDMETHODIMP SetAudioOption21(int unscaled) override;
    STDMETHODIMP GetAudioOption21(int* unscaled) override;
    STDMETHODIMP SetAudioGain(double factor) override;
    STDMETHODIMP GetAudioGain(double* factor) override;
    STDMETHODIMP Reserved25() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved26() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved27() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved28() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved29() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved30() override { return E_NOTIMPL; }
    STDMETHODIMP GetAudioStreamCount(int* count) override;
    STDMETHODIMP GetAudioStreamName(int index, wchar_t* name, int* length) override;
    STDMETHODIMP SetCurrentAudioStream(int index) override;
    STDMETHODIMP GetCurrentAudioStream(int* index) override;
    STDMETHODIMP SetActiveAudioChannel(int channel) override;
    STDMETHODIMP GetActiveAudioChannel(int* channel) override;
    STDMETHODIMP SetDspPlugin(winampDSPModule* module) override;
    STDMETHODIMP GetDspPlugin(winampDSPModule** module) override;
    STDMETHODIMP SetEqualizerActive(int active) override;
    STDMETHODIMP GetEqualizerActive(int* active) override;
    STDMETHODIMP SetEqualizerValues(const int32_t* values) override;
    STDMETHODIMP GetEqualizerValues(int32_t* values) override;
    STDMETHODIMP SetNormalizerActive(int active) override;
    STDMETHODIMP GetNormalizerActive(int* active) override;
    STDMETHODIMP SetNormalizerVolume(int volume) override;
    STDMETHODIMP GetNormalizerVolume(int* volume) override;
    STDMETHODIMP SetNormalizerBoost(int boost) override;
    STDMETHODIMP GetNormalizerBoost(int* boost) override;
    STDMETHODIMP SetVoiceFilter(int mode) override;
    STDMETHODIMP GetVoiceFilter(int* mode) override;
    STDMETHODIMP Set3DSoundActive(int active) override;
    STDMETHODIMP Get3DSoundActive(int* active) override;
    STDMETHODIMP Set3DSoundLevel(int level) override;
    STDMETHODIMP Get3DSoundLevel(int* level) override;
    STDMETHODIMP SetReverbActive(int active) override;
    STDMETHODIMP GetReverbActive(int* active) override;
    STDMETHODIMP SetReverbLevel(int level) override;
    STDMETHODIMP GetReverbLevel(int* level) override;
    STDMETHODIMP SetReverbFrequency(int hertz) override;
    STDMETHODIMP GetReverbFrequency(int* hertz) override;
    STDMETHODIMP SetReverbDelay(int milliseconds) override;
    STDMETHODIMP GetReverbDelay(int* milliseconds) override;
    STDMETHODIMP PrepareAudioCapture(const wchar_t* path) override;
    STDMETHODIMP StartAudioCapture(const wchar_t* path, int quality) override;
    STDMETHODIMP StopAudioCapture() override;
    STDMETHODIMP GetAudioCaptureInfo(YafCaptureInfo* info) override;
    STDMETHODIMP SetAudioDelay(int milliseconds) override;
    STDMETHODIMP GetAudioDelay(int* milliseconds) override;
    STDMETHODIMP Reserved69() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved70() override { return E_NOTIMPL; }
    STDMETHODIMP SetAmplification(int32_t percent) override;
    STDMETHODIMP GetAmplification(int32_t* percent) override;
    STDMETHODIMP SetSpdifPassthrough(int enable) override;
    STDMETHODIMP GetSpdifPassthrough(int* enable) override;

private:
    static constexpr int kMaxInputs = 32;

    // Pins (m_csFilter).
    bool EnsureFreeInput();
    std::vector<YafInputPin*> ConnectedInputs();
    YafInputPin* SelectedInput();
    bool IsSelected(const YafInputPin* pin) const { return m_selected.load() == pin->Index(); }
    void OnInputConnected(YafInputPin* pin);
    void OnInputDisconnected(YafInputPin* pin);

    // Settings.
    template <class F> HRESULT Update(F&& change);
    YafConfig Config() const;
    ChainSettings ChainSettingsOf(const YafConfig& config) const;
    std::vector<OutputFormat> OfferedOutputs();
    HRESULT StartCapture(const wchar_t* path, AudioCapture::Kind kind, int quality);

    // Streaming (m_csReceive).
    HRESULT ReceiveFrom(YafInputPin* pin, IMediaSample* sample);
    HRESULT EndOfStreamFrom(YafInputPin* pin);
    void BeginFlushFrom(YafInputPin* pin);
    void EndFlushFrom(YafInputPin* pin);
    void NewSegmentFrom(YafInputPin* pin, REFERENCE_TIME start, REFERENCE_TIME stop, double rate);
    void ResetStreaming();
    void SwitchFeeder(YafInputPin* pin);
    void ApplyConfigIfChanged();
    void CheckOutputFormat(const YafConfig& config);
    bool UsePassThrough() const { return m_outFormat.kind == SampleKind::Spdif; }
    HRESULT DecodeAndDeliver(const uint8_t* data, size_t size, REFERENCE_TIME pts, bool endOfStream);
    HRESULT HandleFrame(const vek::media::AudioFrame& frame);
    void Anchor(REFERENCE_TIME inputTime);
    HRESULT DeliverFloats();
    HRESULT DeliverBytes();
    HRESULT DeliverChunk(const uint8_t* bytes, const float* floats, int64_t frames);

    // Holding back the streams not selected (m_paceLock).
    void HoldBack(YafInputPin* pin, REFERENCE_TIME start);
    void SetPace(bool valid, REFERENCE_TIME time = 0);

    CCritSec m_csFilter;
    CCritSec m_csReceive;
    std::array<YafInputPin*, kMaxInputs> m_inputs{};
    std::atomic<int> m_inputCount{0};
    YafOutputPin* m_output = nullptr;
    std::atomic<int> m_selected{-1}; // pin index of the selected input
    // Guards the inputs' upstream pins for seeking. Nothing is called while it
    // is held, so seeking from a renderer's streaming thread never waits for a
    // lock that a connection or a state change holds.
    std::mutex m_peerLock;
    // How far the selected stream has come, for the samples held back; every
    // change of selection, flush or stop counts up the epoch and frees them.
    std::mutex m_paceLock;
    std::condition_variable m_paceChanged;
    uint64_t m_paceEpoch = 0;
    bool m_paceValid = false;
    REFERENCE_TIME m_paceTime = 0;

    mutable std::mutex m_configLock;
    YafConfig m_config;
    std::atomic<uint64_t> m_configVersion{1};
    std::atomic<double> m_rate{1.0};
    DspHost m_dsp;
    AudioCapture m_capture;

    std::mutex m_typeLock; // the output format in force, read by the capture and ConnectionMediaType
    OutputFormat m_outFormat;
    CMediaType m_outType;

    // Streaming state.
    YafInputPin* m_feeder = nullptr;
    std::unique_ptr<vek::media::AudioDecoder> m_decoder;
    bool m_decoderFailed = false;
    AudioChain m_chain{&m_dsp};
    bool m_chainReady = false;
    uint64_t m_appliedVersion = 0;
    SpdifPacker m_spdif;
    OutputFormat m_refused; // the last format the renderer would not take while streaming
    bool m_haveRefused = false;
    bool m_typeChangePending = false;
    bool m_anchored = false;
    REFERENCE_TIME m_outBase = 0;
    int64_t m_outFrames = 0;
    bool m_discontinuity = true;
    REFERENCE_TIME m_expectIn = 0;
    bool m_haveExpectIn = false;
    double m_segmentRate = 1.0;
    bool m_eosDelivered = false;
    int m_feedChannels = 0;
    std::vector<float> m_floatOut;
    size_t m_floatDone = 0;
    std::vector<uint8_t> m_byteOut;
    size_t m_byteDone = 0;
    vek::media::AudioFrame m_frame;
};

} // namespace vek::yaf
