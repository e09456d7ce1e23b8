// The system reference clock (time, one-shot and periodic advises), the
// graph's choice of clock, and IBasicAudio forwarded to every renderer
// that has it.

#include "tests/platform/dshow/TestFilters.h"

#include "platform/core/Time.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace dshowtest;
using namespace std::chrono_literals;

// The HRESULT is dropped on purpose: an object without the interface leaves the result empty, so
// callers test the pointer instead of a code.
template <class I> ComPtr<I> Query(IUnknown* object) {
    ComPtr<I> result;
    object->QueryInterface(vek::com::IidOf<I>(), reinterpret_cast<void**>(result.ReleaseAndGetAddressOf()));
    return result;
}

// Uses EXPECT_EQ because ASSERT_EQ can only return from a void function; after a failure the
// caller gets an empty pointer and has to stop by itself.
ComPtr<IReferenceClock> SystemClock() {
    ComPtr<IReferenceClock> clock;
    EXPECT_EQ(CoCreateInstance(CLSID_SystemClock, nullptr, CLSCTX_INPROC_SERVER, IID_IReferenceClock,
                               reinterpret_cast<void**>(clock.ReleaseAndGetAddressOf())),
              S_OK);
    return clock;
}

TEST(SystemClock, TimeAdvancesAndAdvisesFire) {
    ComPtr<IReferenceClock> clock = SystemClock();
    ASSERT_TRUE(clock);
    REFERENCE_TIME first = 0, second = 0;
    // GetTime may answer S_FALSE when the time has not moved since an earlier call, so any success
    // will do here. After the sleep the time must have moved, and the second call has to give
    // S_OK.
    ASSERT_TRUE(SUCCEEDED(clock->GetTime(&first)));
    Sleep(20);
    ASSERT_EQ(clock->GetTime(&second), S_OK);
    // Reference time counts units of 100 ns, so 15 * 10000 is 15 ms, a little below the 20 ms
    // slept to allow for timer granularity.
    EXPECT_GE(second - first, 15 * 10000);

    // One shot, 50 ms ahead.
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    DWORD_PTR cookie = 0;
    REFERENCE_TIME now = 0;
    clock->GetTime(&now);
    const auto begin = std::chrono::steady_clock::now();
    // The due time is the sum of the first two arguments, now plus 500000 units. The stopwatch
    // starts after now was read, so the measured wait can come out just under 50 ms; hence the
    // lower bound of 40 ms.
    ASSERT_EQ(clock->AdviseTime(now, 50 * 10000, reinterpret_cast<HEVENT>(event), &cookie), S_OK);
    EXPECT_EQ(WaitForSingleObject(event, 10000), WAIT_OBJECT_0);
    EXPECT_GE(std::chrono::steady_clock::now() - begin, 40ms);
    EXPECT_EQ(clock->Unadvise(cookie), S_FALSE); // done already

    // A time already past fires without a wait of its own (the bound only
    // keeps a broken clock from hanging the test).
    ASSERT_EQ(clock->AdviseTime(now - 10000000, 0, reinterpret_cast<HEVENT>(event), &cookie), S_OK);
    // The event resets itself when a wait succeeds, so the first advise cannot satisfy this wait;
    // only the second one can.
    EXPECT_EQ(WaitForSingleObject(event, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(clock->AdviseTime(0, 0, reinterpret_cast<HEVENT>(event), &cookie), E_INVALIDARG);

    // Periodic: every 20 ms until unadvised.
    HANDLE semaphore = CreateSemaphoreW(nullptr, 0, 1000, nullptr);
    clock->GetTime(&now);
    // The first tick is due 10 ms from now and the next ones 20 ms apart. Each adds to the
    // semaphore's count, so ticks that come while the test thread is busy are kept, not merged as
    // they would be in an event.
    ASSERT_EQ(clock->AdvisePeriodic(now + 10 * 10000, 20 * 10000, reinterpret_cast<HSEMAPHORE>(semaphore), &cookie),
              S_OK);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(WaitForSingleObject(semaphore, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(clock->Unadvise(cookie), S_OK);
    EXPECT_EQ(clock->Unadvise(cookie), S_FALSE);
    // Ticks may have been counted between the third wait and Unadvise. They are drained here so
    // that the last check sees only ticks fired after the cancellation.
    while (WaitForSingleObject(semaphore, 0) == WAIT_OBJECT_0) {
    }
    // Four periods long, enough for a timer that is still running to show itself.
    Sleep(80);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    CloseHandle(semaphore);
    CloseHandle(event);
}

// A renderer that offers IBasicAudio (and, optionally, a clock), as the audio renderers will.
class VolumeControl final : public CBasicAudio {
public:
    // The outer unknown takes over reference counting and interface queries, so a client holding
    // IBasicAudio really holds the filter that contains this object.
    explicit VolumeControl(LPUNKNOWN outer) : CBasicAudio(NAME("Volume"), outer) {}
    STDMETHODIMP put_Volume(LONG lVolume) override {
        // Full volume is 0 and silence -10000. A refused value leaves the stored one alone, which
        // the forwarding test checks by sending 1 after -2500.
        if (lVolume > 0 || lVolume < -10000) return E_INVALIDARG;
        volume = lVolume;
        return S_OK;
    }
    STDMETHODIMP get_Volume(LONG* plVolume) override {
        CheckPointer(plVolume, E_POINTER);
        *plVolume = volume;
        return S_OK;
    }
    STDMETHODIMP put_Balance(LONG lBalance) override {
        if (lBalance > 10000 || lBalance < -10000) return E_INVALIDARG;
        balance = lBalance;
        return S_OK;
    }
    STDMETHODIMP get_Balance(LONG* plBalance) override {
        CheckPointer(plBalance, E_POINTER);
        *plBalance = balance;
        return S_OK;
    }
    // Public so that the tests can see what arrived at each renderer without going back through
    // the graph.
    LONG volume = 0, balance = 0;
};

// One COM identity made of three parts: the sink itself, the volume control and, if asked for, a
// clock. Both helpers are aggregated, with the filter as their owner.
class AudioSink final : public RecordingSink {
public:
    explicit AudioSink(bool withClock, HRESULT* phr) : RecordingSink(nullptr, false, phr), audio(GetOwner()) {
        if (withClock) clock = static_cast<CBaseReferenceClock*>(CSystemClock::CreateInstance(GetOwner(), phr));
        // A new clock starts with a count of zero, so the filter takes a reference of its own. It
        // must be the non-delegating one: a plain AddRef would count on the filter, which would
        // then keep itself alive forever.
        if (clock) clock->NonDelegatingAddRef();
    }
    ~AudioSink() override {
        if (clock) clock->NonDelegatingRelease();
    }
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        // The helper's own query has to be used. Its ordinary QueryInterface delegates to the
        // owner and would come straight back here without end.
        if (riid == IID_IBasicAudio) return audio.NonDelegatingQueryInterface(riid, ppv);
        if (riid == IID_IReferenceClock && clock) return clock->NonDelegatingQueryInterface(riid, ppv);
        return RecordingSink::NonDelegatingQueryInterface(riid, ppv);
    }
    static ComPtr<IBaseFilter> Create(bool withClock, AudioSink** object) {
        HRESULT hr = S_OK;
        auto* sink = new AudioSink(withClock, &hr);
        ComPtr<IBaseFilter> filter;
        // This query gives the new object its first reference. The raw pointer handed out beside
        // it owns nothing and is good only while the filter is held.
        sink->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(filter.ReleaseAndGetAddressOf()));
        *object = sink;
        return filter;
    }
    VolumeControl audio;
    CBaseReferenceClock* clock = nullptr;
};

TEST(GraphClock, ARendererClockIsPreferredOverTheSystemClock) {
    ComPtr<IGraphBuilder> graph = NewGraph();
    SourceOptions options;
    options.type = MakeType(MEDIATYPE_Audio, UniqueSubtype());
    ComPtr<IBaseFilter> source = TestSource::Create({options});
    AudioSink* sink = nullptr;
    ComPtr<IBaseFilter> sinkFilter = AudioSink::Create(true, &sink);
    graph->AddFilter(source.Get(), L"Source");
    graph->AddFilter(sinkFilter.Get(), L"Audio");
    ASSERT_EQ(graph->ConnectDirect(FindPin(source.Get(), PINDIR_OUTPUT).Get(), sink->InputPin(), nullptr), S_OK);
    ComPtr<IMediaControl> control = Query<IMediaControl>(graph.Get());
    // The graph picks a default clock when it leaves the stopped state, so the pause has to come
    // before GetSyncSource.
    control->Pause();
    ComPtr<IReferenceClock> chosen;
    ASSERT_EQ(Query<IMediaFilter>(graph.Get())->GetSyncSource(chosen.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IReferenceClock> own = Query<IReferenceClock>(sinkFilter.Get());
    // Both pointers were obtained as IReferenceClock, so equal addresses mean the same clock
    // object.
    EXPECT_EQ(chosen.Get(), own.Get());
    // Every filter was given the clock.
    ComPtr<IReferenceClock> sourceClock;
    EXPECT_EQ(source->GetSyncSource(sourceClock.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(sourceClock.Get(), own.Get());
    control->Stop();
    chosen = nullptr;
    sourceClock = nullptr;
    own = nullptr;

    // Without a filter clock: the system clock.
    ComPtr<IGraphBuilder> plain = NewGraph();
    RecordingSink* other = nullptr;
    ComPtr<IBaseFilter> otherSource = TestSource::Create({options});
    ComPtr<IBaseFilter> otherSink = RecordingSink::Create(nullptr, false, &other);
    plain->AddFilter(otherSource.Get(), L"Source");
    plain->AddFilter(otherSink.Get(), L"Sink");
    plain->ConnectDirect(FindPin(otherSource.Get(), PINDIR_OUTPUT).Get(), other->InputPin(), nullptr);
    Query<IMediaControl>(plain.Get())->Pause();
    ASSERT_EQ(Query<IMediaFilter>(plain.Get())->GetSyncSource(chosen.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_TRUE(chosen);
    // Starts as GUID_NULL so that a clock without IPersist fails the comparison below instead of
    // slipping through.
    CLSID clsid = GUID_NULL;
    ComPtr<IPersist> persist = Query<IPersist>(chosen.Get());
    if (persist) persist->GetClassID(&clsid);
    EXPECT_EQ(clsid, CLSID_SystemClock);
    Query<IMediaControl>(plain.Get())->Stop();
}

TEST(GraphAudio, VolumeAndBalanceReachEveryAudioRenderer) {
    ComPtr<IGraphBuilder> graph = NewGraph();
    ComPtr<IBasicAudio> audio = Query<IBasicAudio>(graph.Get());
    ASSERT_TRUE(audio);
    LONG volume = 0;
    // With no renderer in the graph the interface exists but has nowhere to forward to.
    EXPECT_EQ(audio->put_Volume(-100), E_NOTIMPL);
    EXPECT_EQ(audio->get_Volume(&volume), E_NOTIMPL);

    AudioSink *a = nullptr, *b = nullptr;
    ComPtr<IBaseFilter> fa = AudioSink::Create(false, &a), fb = AudioSink::Create(false, &b);
    graph->AddFilter(fa.Get(), L"A");
    graph->AddFilter(fb.Get(), L"B");
    // The interface was taken before the renderers were added and they are not connected to
    // anything, so the graph must look for them at the time of the call.
    EXPECT_EQ(audio->put_Volume(-2500), S_OK); // hundredths of a decibel
    EXPECT_EQ(a->audio.volume, -2500);
    EXPECT_EQ(b->audio.volume, -2500);
    EXPECT_EQ(audio->get_Volume(&volume), S_OK);
    EXPECT_EQ(volume, -2500);
    EXPECT_EQ(audio->put_Balance(1000), S_OK);
    EXPECT_EQ(a->audio.balance, 1000);
    EXPECT_EQ(b->audio.balance, 1000);
    // One above the top of the range: the renderers' own refusal has to come back through the
    // graph.
    EXPECT_EQ(audio->put_Volume(1), E_INVALIDARG);
    EXPECT_EQ(a->audio.volume, -2500);

    // IVideoWindow and IBasicVideo without a video renderer.
    ComPtr<IVideoWindow> window = Query<IVideoWindow>(graph.Get());
    ASSERT_TRUE(window);
    LONG visible = 0;
    EXPECT_EQ(window->get_Visible(&visible), E_NOINTERFACE);
}

} // namespace
