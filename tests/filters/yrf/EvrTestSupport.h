/*
 * Small COM objects let a test drive a presenter without a real playback graph. A presenter asks
 * Lookup for its clock, mixer and event sink, agrees an output type with the mixer from the list
 * in proposals, then pulls pictures through ProcessOutput. The test feeds the other side: it sets
 * the clock's time, pushes frames, and reads back recorded events and output calls. The mixer must
 * have an output type set before it delivers a frame. Mutexes and atomics guard much of the shared
 * state, since the test and the code under test may run on different threads.
 */
#pragma once
// What the Enhanced Video Renderer would give the EVR presenter, for its
// tests: a scripted mixer, a clock the test sets, and an event sink that
// records what the presenter reports. Everything else is the real thing (the
// software Direct3D 9Ex device, the DXVA2 manager, the presenter's samples).

#include "YrfTestSupport.h"

#include "filters/yrf/evr/EVRCustomPresenter.h"
#include "filters/yrf/evr/MfObjects.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <deque>

namespace evrtest {

using yrftest::ComPtr;

// Reference counting shared by the fakes below. The count starts at 1, so whoever calls new
// already owns a reference and must Release it, as the tests do with their clock.
template <class... Interfaces> class ComObject : public Interfaces... {
public:
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_ref; }
    STDMETHODIMP_(ULONG) Release() override {
        // The new count is kept in a local because m_ref no longer exists once delete this has
        // run.
        const ULONG n = --m_ref;
        if (n == 0) delete this;
        return n;
    }

protected:
    virtual ~ComObject() = default;
    std::atomic<ULONG> m_ref{1};
};

class TestClock final : public ComObject<IMFClock> {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IMFClock) {
            *ppv = static_cast<IMFClock*>(this);
            // The pointer handed out carries its own reference, which the caller has to release.
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP GetClockCharacteristics(DWORD* c) override {
        *c = 0;
        return S_OK;
    }
    // The order matters: a failing read returns before onRead, so the hook runs only for reads
    // that succeed. The hook runs before time is loaded, so a time it sets is already seen by the
    // same read.
    STDMETHODIMP GetCorrelatedTime(DWORD, LONGLONG* clock, MFTIME* system) override {
        if (fail.load()) return E_FAIL;
        if (onRead) onRead();
        *clock = time.load();
        if (system) *system = 0;
        return S_OK;
    }
    STDMETHODIMP GetContinuityKey(DWORD* key) override {
        *key = 0;
        return S_OK;
    }
    // The state is always running, whatever time and fail hold; a test that needs a stopped clock
    // has to express that elsewhere, such as through the scheduler's rate.
    STDMETHODIMP GetState(DWORD, MFCLOCK_STATE* state) override {
        *state = MFCLOCK_STATE_RUNNING;
        return S_OK;
    }
    STDMETHODIMP GetProperties(MFCLOCK_PROPERTIES*) override { return E_NOTIMPL; }

    // In units of 100 ns, so 10,000 is 1 ms and 10,000,000 is 1 s. Atomic because a test moves it
    // while a scheduler thread may be reading it. It never advances by itself.
    std::atomic<LONGLONG> time{0};
    std::atomic<bool> fail{false};
    // Runs inside each read of the time; set it only while no other thread reads the clock.
    std::function<void()> onRead;
};

struct Event {
    LONG code;
    LONG_PTR p1, p2;
};

// Keeps events in order of arrival. Notify may come from another thread than the test's, so the
// list is touched only under m_mutex.
class EventSink final : public ComObject<IMediaEventSink> {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IMediaEventSink) {
            *ppv = static_cast<IMediaEventSink*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP Notify(LONG code, LONG_PTR p1, LONG_PTR p2) override {
        std::lock_guard<std::mutex> g(m_mutex);
        if (code == EC_PROCESSING_LATENCY) p1 = 0; // a pointer valid only during the call
        m_events.push_back({code, p1, p2});
        m_changed.notify_all();
        return S_OK;
    }
    // Returns a copy, so the caller can walk it without the lock while further events arrive.
    std::vector<Event> Events() {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_events;
    }
    // Must not take m_mutex itself: Events locks it, and a std::mutex cannot be locked twice by
    // one thread.
    int Count(LONG code) {
        int n = 0;
        for (const Event& e : Events()) n += e.code == code;
        return n;
    }
    // Counts from the last Clear, not from this call, so an event that is already recorded
    // satisfies the wait at once. Call Clear first, before the action, when only a new event
    // should count.
    bool WaitFor(LONG code, int atLeast = 1) {
        return yrftest::WaitFor([&] { return Count(code) >= atLeast; });
    }
    void Clear() {
        std::lock_guard<std::mutex> g(m_mutex);
        m_events.clear();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Event> m_events;
};

// A video type of the mixer's proposals.
inline ComPtr<IMFMediaType> VideoType(UINT32 width, UINT32 height, UINT32 fpsNum = 25, UINT32 fpsDen = 1,
                                      DWORD fourcc = D3DFMT_X8R8G8B8, UINT32 interlace = MFVideoInterlace_Progressive) {
    ComPtr<IMFMediaType> t;
    MFCreateMediaType(&t);
    // Media Foundation builds video subtypes by putting the FOURCC or D3DFORMAT value in the first
    // field of a fixed base GUID. The default D3DFMT_X8R8G8B8 is 22, which gives
    // MFVideoFormat_RGB32.
    GUID subtype{fourcc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
    t->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    t->SetGUID(MF_MT_SUBTYPE, subtype);
    // Width goes in the high 32 bits and height in the low ones: 1920 x 1080 becomes
    // 0x0000078000000438. The cast must come before the shift, as shifting a 32-bit value by 32 is
    // undefined.
    t->SetUINT64(MF_MT_FRAME_SIZE, (static_cast<UINT64>(width) << 32) | height);
    t->SetUINT32(MF_MT_INTERLACE_MODE, interlace);
    // Without this attribute IsCompressedFormat reports the type as compressed.
    t->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, 1);
    // Passing 0 for both numbers leaves the attribute out, which gives a type with no frame rate;
    // 0/0 is never stored.
    if (fpsNum || fpsDen) t->SetUINT64(MF_MT_FRAME_RATE, (static_cast<UINT64>(fpsNum) << 32) | fpsDen);
    return t;
}

// Offsets are fixed-point with a 16-bit whole part, so x and y must fit a short. The fractions
// stay 0 from the initialiser.
inline MFVideoArea Area(int x, int y, int w, int h) {
    MFVideoArea a{};
    a.OffsetX.value = static_cast<short>(x);
    a.OffsetY.value = static_cast<short>(y);
    a.Area = SIZE{w, h};
    return a;
}

// The EVR's mixer as the presenter sees it: proposals, a current output type,
// and frames handed out on ProcessOutput (each fills the sample's surface
// with a colour and gives it a time).
class ScriptedMixer final : public ComObject<IMFTransform, IMFVideoDeviceID> {
public:
    ScriptedMixer() { vek::mf::CreateAttributes(&attributes); }
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        // Two bases each bring their own IUnknown. Answering always through IMFTransform keeps the
        // object's COM identity the same whichever interface is asked.
        if (riid == IID_IUnknown || riid == IID_IMFTransform)
            *ppv = static_cast<IMFTransform*>(this);
        else if (riid == IID_IMFVideoDeviceID)
            *ppv = static_cast<IMFVideoDeviceID*>(this);
        else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    STDMETHODIMP GetDeviceID(IID* id) override {
        *id = deviceId;
        return S_OK;
    }

    struct Frame {
        uint32_t colour;
        LONGLONG time;
        // 40 ms in 100 ns units, one frame at VideoType's default 25 fps.
        LONGLONG duration = 400000;
    };
    void PushFrame(const Frame& f) {
        std::lock_guard<std::mutex> g(m_mutex);
        m_frames.push_back(f);
    }
    size_t PendingFrames() {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_frames.size();
    }
    // What the presenter asked for on its last output call (-1: no particular time).
    LONGLONG LastDesired() {
        std::lock_guard<std::mutex> g(m_mutex);
        // -2 means that no output call has recorded a request yet, which keeps it apart from the
        // -1 of a call without a desired time.
        return desiredTimes.empty() ? -2 : desiredTimes.back();
    }
    int OutputCalls() {
        std::lock_guard<std::mutex> g(m_mutex);
        return outputCalls;
    }

    STDMETHODIMP GetStreamLimits(DWORD*, DWORD*, DWORD*, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP GetStreamCount(DWORD*, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP GetStreamIDs(DWORD, DWORD*, DWORD, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP GetInputStreamInfo(DWORD, MFT_INPUT_STREAM_INFO*) override { return E_NOTIMPL; }
    STDMETHODIMP GetOutputStreamInfo(DWORD, MFT_OUTPUT_STREAM_INFO*) override { return E_NOTIMPL; }
    STDMETHODIMP GetAttributes(IMFAttributes** out) override {
        *out = attributes;
        (*out)->AddRef();
        return S_OK;
    }
    STDMETHODIMP GetInputStreamAttributes(DWORD, IMFAttributes**) override { return E_NOTIMPL; }
    STDMETHODIMP GetOutputStreamAttributes(DWORD, IMFAttributes**) override { return E_NOTIMPL; }
    STDMETHODIMP DeleteInputStream(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP AddInputStreams(DWORD, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP GetInputAvailableType(DWORD, DWORD, IMFMediaType**) override { return E_NOTIMPL; }
    STDMETHODIMP GetOutputAvailableType(DWORD, DWORD index, IMFMediaType** out) override {
        std::lock_guard<std::mutex> g(m_mutex);
        // Ends the caller's enumeration; an empty list therefore fails at index 0.
        if (index >= proposals.size()) return MF_E_NO_MORE_TYPES;
        *out = proposals[index];
        (*out)->AddRef();
        return S_OK;
    }
    STDMETHODIMP SetInputType(DWORD, IMFMediaType*, DWORD) override { return E_NOTIMPL; }
    // refuseSet is checked first, so it turns down test-only calls too. A test-only call that is
    // accepted leaves the current type alone, while a real one replaces it, and a null type clears
    // it.
    STDMETHODIMP SetOutputType(DWORD, IMFMediaType* type, DWORD flags) override {
        std::lock_guard<std::mutex> g(m_mutex);
        if (refuseSet) return MF_E_INVALIDMEDIATYPE;
        if (!(flags & MFT_SET_TYPE_TEST_ONLY)) current = type;
        return S_OK;
    }
    STDMETHODIMP GetInputCurrentType(DWORD, IMFMediaType**) override { return E_NOTIMPL; }
    STDMETHODIMP GetOutputCurrentType(DWORD, IMFMediaType** out) override {
        std::lock_guard<std::mutex> g(m_mutex);
        if (!current) return MF_E_TRANSFORM_TYPE_NOT_SET;
        *out = current;
        (*out)->AddRef();
        return S_OK;
    }
    STDMETHODIMP GetInputStatus(DWORD, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP GetOutputStatus(DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP SetOutputBounds(LONGLONG, LONGLONG) override { return E_NOTIMPL; }
    STDMETHODIMP ProcessEvent(DWORD, IMFMediaEvent*) override { return E_NOTIMPL; }
    // Messages are accepted but change nothing: a flush, for instance, leaves queued frames in
    // place.
    STDMETHODIMP ProcessMessage(MFT_MESSAGE_TYPE, ULONG_PTR) override { return S_OK; }
    STDMETHODIMP ProcessInput(DWORD, IMFSample*, DWORD) override { return E_NOTIMPL; }
    // The request is recorded before the type and stream-change checks, so calls that fail there
    // still show up in desiredTimes. Calls with bad arguments only raise outputCalls.
    STDMETHODIMP ProcessOutput(DWORD, DWORD count, MFT_OUTPUT_DATA_BUFFER* buffers, DWORD* status) override {
        std::lock_guard<std::mutex> g(m_mutex);
        ++outputCalls;
        if (count != 1 || !buffers || !buffers[0].pSample) return E_INVALIDARG;
        IMFSample* sample = buffers[0].pSample;
        ComPtr<IMFDesiredSample> desired;
        LONGLONG want = 0, length = 0;
        // GetDesiredSampleTimeAndDuration fails unless a time was set on the sample, so its result
        // tells a repaint request from an ordinary pull.
        const bool asked = SUCCEEDED(sample->QueryInterface(IID_IMFDesiredSample, reinterpret_cast<void**>(&desired))) &&
                           SUCCEEDED(desired->GetDesiredSampleTimeAndDuration(&want, &length));
        desiredTimes.push_back(asked ? want : -1);
        if (!current) return MF_E_TRANSFORM_TYPE_NOT_SET;
        if (streamChange) {
            // Reported once per setting. No frame is taken, so the next call gets the one that was
            // waiting.
            streamChange = false;
            return MF_E_TRANSFORM_STREAM_CHANGE;
        }
        Frame f{0, 0};
        if (asked) {
            // A repaint repeats the last colour at the requested time and leaves the queue
            // untouched, so it works even when no frame is pending. Before any frame was delivered
            // the colour is 0.
            f = Frame{lastColour, want, length};
        } else {
            if (m_frames.empty()) return MF_E_TRANSFORM_NEED_MORE_INPUT;
            f = m_frames.front();
            m_frames.pop_front();
        }
        lastColour = f.colour;
        ComPtr<IMFMediaBuffer> buffer;
        ComPtr<IDirect3DSurface9> surface;
        ComPtr<IDirect3DDevice9> device;
        // If a step here fails, the fill is skipped, yet the sample still gets its time and the
        // call succeeds.
        if (SUCCEEDED(sample->GetBufferByIndex(0, &buffer)) &&
            SUCCEEDED(MFGetService(buffer, MR_BUFFER_SERVICE, IID_IDirect3DSurface9, reinterpret_cast<void**>(&surface))) &&
            SUCCEEDED(surface->GetDevice(&device)))
            device->ColorFill(surface, nullptr, f.colour);
        sample->SetSampleTime(f.time);
        sample->SetSampleDuration(f.duration);
        if (status) *status = 0;
        return S_OK;
    }

    std::vector<ComPtr<IMFMediaType>> proposals; // set before negotiation
    ComPtr<IMFMediaType> current;
    ComPtr<IMFAttributes> attributes;
    IID deviceId = IID_IDirect3DDevice9;
    bool refuseSet = false;
    bool streamChange = false;
    int outputCalls = 0;
    std::vector<LONGLONG> desiredTimes; // -1: none asked
    uint32_t lastColour = 0;

private:
    std::mutex m_mutex;
    std::deque<Frame> m_frames;
};

// The EVR's service lookup: the clock (optional), the mixer and the event sink.
class Lookup final : public ComObject<IMFTopologyServiceLookup> {
public:
    Lookup(IMFClock* c, IMFTransform* m, IMediaEventSink* s) : clock(c), mixer(m), sink(s) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IMFTopologyServiceLookup) {
            *ppv = static_cast<IMFTopologyServiceLookup*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // Service and interface must both match. A null member leaves found null, so a Lookup built
    // without a clock answers as if the service were not there.
    STDMETHODIMP LookupService(MF_SERVICE_LOOKUP_TYPE, DWORD, REFGUID service, REFIID riid, LPVOID* objects,
                               DWORD* count) override {
        IUnknown* found = nullptr;
        if (service == MR_VIDEO_RENDER_SERVICE && riid == IID_IMFClock) found = clock;
        if (service == MR_VIDEO_MIXER_SERVICE && riid == IID_IMFTransform) found = mixer;
        if (service == MR_VIDEO_RENDER_SERVICE && riid == IID_IMediaEventSink) found = sink;
        if (!found) return MF_E_UNSUPPORTED_SERVICE;
        *count = 1;
        // QueryInterface adds the reference that the caller receives.
        return found->QueryInterface(riid, objects);
    }
    ComPtr<IMFClock> clock;
    ComPtr<IMFTransform> mixer;
    ComPtr<IMediaEventSink> sink;
};

} // namespace evrtest
