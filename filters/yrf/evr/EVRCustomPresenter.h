/*
 * Declares a COM object that sits between three kinds of caller. The EVR drives it with service
 * pointers, messages and clock changes; a host sets the window, the rectangles and the texture
 * displayer through the display interfaces; and the work queue hands samples back through a small
 * nested callback object. All of them meet in the same state: the render state, the frame-step
 * state, the negotiated media type and the references to clock, mixer and event sink. Callback and
 * presenter share one reference count, so they live and die together.
 */
#pragma once
// The EVR custom presenter: pulls mixed frames out of the EVR's mixer into its
// own Direct3D 9 samples, has the scheduler time them against the clock and
// the present engine show them. Its output type keeps the source's frame
// size; all scaling is the present engine's.

#include "filters/yrf/evr/PresentEngine.h"
#include "filters/yrf/evr/Scheduler.h"

#include <atomic>
#include <memory>

// Several of these bases each bring their own IUnknown, so converting this directly to IUnknown is
// ambiguous. COM identity needs QueryInterface to choose one base and return that same pointer for
// every request for IID_IUnknown.
class EVRCustomPresenter final : public IMFVideoDeviceID,
                                 public IMFVideoPresenter,
                                 public IMFRateSupport,
                                 public IMFGetService,
                                 public IMFTopologyServiceLookupClient,
                                 public IMFVideoDisplayControl,
                                 public ITextureDisplayControl,
                                 public IYRSample {
public:
    // The values start at 1, so a zero is not a valid render state.
    enum RenderState { Started = 1, Stopped = 2, Paused = 3, Shutdown = 4 };
    // These states are separate from RenderState: the step state is held in its own field,
    // m_stepState, and starts at StepNone.
    enum StepState { StepNone = 0, StepWaitingStart = 1, StepPending = 2, StepScheduled = 3, StepComplete = 4 };

    static HRESULT Create(IMFVideoPresenter** out);

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    // IMFVideoDeviceID
    STDMETHODIMP GetDeviceID(IID* deviceId) override;
    // IMFTopologyServiceLookupClient
    STDMETHODIMP InitServicePointers(IMFTopologyServiceLookup* lookup) override;
    STDMETHODIMP ReleaseServicePointers() override;
    // IMFVideoPresenter
    STDMETHODIMP ProcessMessage(MFVP_MESSAGE_TYPE message, ULONG_PTR param) override;
    STDMETHODIMP GetCurrentMediaType(IMFVideoMediaType** type) override;
    // IMFClockStateSink
    STDMETHODIMP OnClockStart(MFTIME systemTime, LONGLONG startOffset) override;
    STDMETHODIMP OnClockStop(MFTIME systemTime) override;
    STDMETHODIMP OnClockPause(MFTIME systemTime) override;
    STDMETHODIMP OnClockRestart(MFTIME systemTime) override;
    STDMETHODIMP OnClockSetRate(MFTIME systemTime, float rate) override;
    // IMFRateSupport
    STDMETHODIMP GetSlowestRate(MFRATE_DIRECTION direction, BOOL thin, float* rate) override;
    STDMETHODIMP GetFastestRate(MFRATE_DIRECTION direction, BOOL thin, float* rate) override;
    STDMETHODIMP IsRateSupported(BOOL thin, float rate, float* nearest) override;
    // IMFGetService
    STDMETHODIMP GetService(REFGUID service, REFIID riid, LPVOID* ppv) override;
    // IMFVideoDisplayControl
    STDMETHODIMP GetNativeVideoSize(SIZE* video, SIZE* aspect) override;
    // The display methods that return E_NOTIMPL leave their out parameters untouched, so a caller
    // must check the result before reading them.
    STDMETHODIMP GetIdealVideoSize(SIZE*, SIZE*) override { return E_NOTIMPL; }
    STDMETHODIMP SetVideoPosition(const MFVideoNormalizedRect* source, const LPRECT dest) override;
    STDMETHODIMP GetVideoPosition(MFVideoNormalizedRect* source, LPRECT dest) override;
    STDMETHODIMP SetAspectRatioMode(DWORD mode) override;
    STDMETHODIMP GetAspectRatioMode(DWORD* mode) override;
    STDMETHODIMP SetVideoWindow(HWND window) override;
    STDMETHODIMP GetVideoWindow(HWND* window) override;
    STDMETHODIMP RepaintVideo() override;
    STDMETHODIMP GetCurrentImage(BITMAPINFOHEADER*, BYTE**, DWORD*, LONGLONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetBorderColor(COLORREF) override { return E_NOTIMPL; }
    STDMETHODIMP GetBorderColor(COLORREF*) override { return E_NOTIMPL; }
    STDMETHODIMP SetRenderingPrefs(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetRenderingPrefs(DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP SetFullscreen(BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP GetFullscreen(BOOL*) override { return E_NOTIMPL; }
    // ITextureDisplayControl
    STDMETHODIMP SetTextureDisplayer(ITextureDisplayer* displayer) override;
    STDMETHODIMP SetVideoRect(LONG left, LONG top, LONG right, LONG bottom) override;
    // IYRSample
    STDMETHODIMP_(LONGLONG) GetPresentedTime() override;

    // The release callback of the samples (runs on the work queue).
    HRESULT OnSampleReleased(IMFAsyncResult* result);

    // For tests and the face of the presenter interface.
    D3DPresentEngine* Engine() const { return m_engine.get(); }
    // Returns a reference to a member, as Pool does; neither may be kept beyond the presenter's
    // lifetime.
    Scheduler& GetScheduler() { return m_scheduler; }
    SamplePool& Pool() { return m_pool; }
    int State();
    int GetStepState();
    UINT32 Generation();
    bool DefaultRate();
    bool Prerolled();
    size_t HeldStepSamples();
    // Live presenter objects of the process.
    static LONG LiveObjects();

    // Media-type negotiation (exposed for tests).
    HRESULT NegotiateMixerOutput();
    HRESULT CheckProposedType(IMFMediaType* proposed);
    HRESULT BuildOutputType(IMFMediaType* proposed, IMFMediaType** out);
    static HRESULT ComputeOutputRect(IMFMediaType* proposed, RECT* out);
    static HRESULT GetDisplayArea(IMFMediaType* type, MFVideoArea* area);
    HRESULT ApplyOutputType(IMFMediaType* type);
    float MaxRate(BOOL thin);

private:
    // A constructor cannot return a result, so failure comes back through hr. Being private, it
    // leaves the static Create as the way in for outside code.
    explicit EVRCustomPresenter(HRESULT* hr);
    // Private, so outside code can neither delete the presenter nor place it on the stack; its
    // lifetime has to go through the reference count.
    ~EVRCustomPresenter();

    // Gives the work queue an IMFAsyncCallback without adding that interface to the presenter's
    // own identity. It is a plain member and is never allocated by itself.
    class SampleCallback final : public IMFAsyncCallback {
    public:
        explicit SampleCallback(EVRCustomPresenter* owner) : m_owner(owner) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
        // Counting on the owner means that a queued callback keeps the whole presenter alive until
        // Invoke has run. A count of its own could let the presenter, and this member with it, go
        // away under a pending call.
        STDMETHODIMP_(ULONG) AddRef() override { return m_owner->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return m_owner->Release(); }
        STDMETHODIMP GetParameters(DWORD*, DWORD*) override { return E_NOTIMPL; }
        STDMETHODIMP Invoke(IMFAsyncResult* result) override { return m_owner->OnSampleReleased(result); }

    private:
        // A raw pointer on purpose: a counted reference from a member to its own container would
        // be a cycle, and the count could never reach zero.
        EVRCustomPresenter* m_owner;
    };

    HRESULT ConfigureMixer(IMFTransform* mixer);
    HRESULT PullMixerFrame();
    HRESULT DrainMixer();
    void CheckStreamEnd();
    HRESULT HandOverSample(IMFSample* sample);
    HRESULT HandOverStepSample(IMFSample* sample);
    HRESULT StepStart();
    HRESULT StepFinish(IMFSample* sample);
    HRESULT StepAbort();
    void ClearPending();
    void RetireSamples();
    void Notify(LONG code, LONG_PTR param1, LONG_PTR param2);
    // True while started or paused, false for Stopped and Shutdown; the latter is also the initial
    // state, so a new presenter is not active.
    bool IsActive() const { return m_state == Started || m_state == Paused; }

    // Starts at 1: the creator already holds a reference and must release it once it has handed
    // out its own.
    std::atomic<LONG> m_ref{1};
    std::atomic<int> m_state{Shutdown};
    CCritSec m_lock;
    // Using this in an initializer is fine here because SampleCallback only stores the pointer and
    // calls nothing on the presenter while it is still being built.
    SampleCallback m_sampleCallback{this};
    // Frame stepping.
    int m_stepState = StepNone;
    DWORD m_steps = 0;
    VideoSampleList m_stepSamples;
    // May be compared with another pointer but never dereferenced, since the sample it names can
    // already be gone or reused.
    const void* m_steppedSample = nullptr; // identity only, no reference

    Scheduler m_scheduler;
    SamplePool m_pool;
    // Normalized coordinates, with 0 to 1 spanning the frame: the default selects the whole
    // picture, while a right edge of 0.5 would select its left half.
    MFVideoNormalizedRect m_sourceRect{0.0f, 0.0f, 1.0f, 1.0f};
    BOOL m_sampleNotify = FALSE;
    BOOL m_repaint = FALSE;
    BOOL m_endStreaming = FALSE;
    BOOL m_prerolled = FALSE;
    float m_rate = 1.0f;
    UINT32 m_generation = 0;
    // Members are destroyed in reverse order, so the engine goes before m_pool and m_scheduler.
    // Keep that in mind when moving fields.
    std::unique_ptr<D3DPresentEngine> m_engine;
    vek::ComPtr<IMFClock> m_clock;
    vek::ComPtr<IMFTransform> m_mixer;
    vek::ComPtr<IMediaEventSink> m_eventSink;
    vek::ComPtr<IMFMediaType> m_mediaType;
    // Width and height are two separate atomics: each read is whole, but a reader without a lock
    // can pair a new width with an old height.
    std::atomic<UINT32> m_nativeWidth{0};
    std::atomic<UINT32> m_nativeHeight{0};
    LONG m_aspectX = 0;
    LONG m_aspectY = 0;
    bool m_defaultRate = false;
};

// Creation for the EVR face: E_POINTER, E_OUTOFMEMORY, the engine's failure,
// else the presenter's IMFVideoPresenter.
HRESULT CreateEvrCustomPresenter(IMFVideoPresenter** out);
