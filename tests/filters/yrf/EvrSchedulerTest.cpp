// The EVR presenter's scheduler and sample pool: when a sample is shown or
// slept on, at the rates the clock may run at (backwards and stopped
// included), and the pool's generations of samples.

#include "EvrTestSupport.h"

#include <mutex>

namespace evr_scheduler_test {

using evrtest::ComPtr;
constexpr LONGLONG kMs = 10000;

class RecordingCallback final : public SchedulerCallback {
public:
    HRESULT PresentFrame(IMFSample* sample, LONGLONG target) override {
        std::lock_guard<std::mutex> g(m_mutex);
        LONGLONG time = -1;
        if (sample) sample->GetSampleTime(&time);
        presented.push_back(time);
        targets.push_back(target);
        return S_OK;
    }
    std::vector<LONGLONG> Presented() {
        std::lock_guard<std::mutex> g(m_mutex);
        return presented;
    }
    std::vector<LONGLONG> presented, targets;

private:
    std::mutex m_mutex;
};

ComPtr<IMFSample> SampleAt(LONGLONG time, bool withTime = true) {
    ComPtr<IMFSample> s;
    MFCreateVideoSampleFromSurface(nullptr, &s);
    if (withTime) s->SetSampleTime(time);
    return s;
}

TEST(EvrScheduler, EarlyLateAndRates) {
    auto* clock = new evrtest::TestClock;
    RecordingCallback callback;
    Scheduler scheduler;
    scheduler.SetCallback(&callback);
    scheduler.SetVideoFrameRate(MFRatio{30, 1});
    EXPECT_EQ(scheduler.FrameDuration(), 333333);
    EXPECT_EQ(scheduler.QuarterFrame(), 83333);
    ASSERT_EQ(scheduler.Start(clock), S_OK);
    EXPECT_EQ(scheduler.Start(clock), E_UNEXPECTED);

    struct Case {
        float rate;
        LONGLONG sampleTime; // the clock stands at 1 s
        bool shown;
        LONG sleep;
    } cases[] = {
        {1.0f, 10000000 + 20 * kMs, true, 0},    // 20 ms early: shown (200,000 <= 249,999)
        {1.0f, 10000000 + 30 * kMs, false, 5},   // 30 ms early: (300,000 - 249,999) / 10,000 = 5 ms
        {0.5f, 10000000 + 30 * kMs, false, 10},  // half speed doubles the sleep
        {2.0f, 10000000 + 65 * kMs, false, 20},  // twice as fast halves it
        {-1.0f, 10000000 - 30 * kMs, false, 5},  // backwards: the difference is mirrored
        {-1.0f, 10000000 + 30 * kMs, true, 0},   // backwards and already passed: late, shown
        {0.0f, 10000000 + 30 * kMs, false, 5},   // stopped (scrubbing): not scaled by the rate
        {1.0f, 10000000 - 100 * kMs, true, 0},   // late: shown at once, never dropped
    };
    clock->time = 10000000;
    for (const Case& c : cases) {
        scheduler.SetClockRate(c.rate);
        scheduler.Flush();
        const size_t before = callback.Presented().size();
        LONG sleep = -1;
        auto sample = SampleAt(c.sampleTime);
        EXPECT_EQ(scheduler.ServiceSample(sample, &sleep), S_OK);
        EXPECT_EQ(sleep, c.sleep) << "rate " << c.rate << " at " << c.sampleTime;
        EXPECT_EQ(callback.Presented().size() > before, c.shown) << "rate " << c.rate << " at " << c.sampleTime;
        // An early sample goes back to the front of the queue.
        EXPECT_EQ(scheduler.QueuedCount(), c.shown ? 0u : 1u);
    }
    // A sample without a time, or a clock that cannot be read, counts as due.
    scheduler.SetClockRate(1.0f);
    scheduler.Flush();
    LONG sleep = -1;
    EXPECT_EQ(scheduler.ServiceSample(SampleAt(0, false), &sleep), S_OK);
    EXPECT_EQ(sleep, 0);
    clock->fail = true;
    EXPECT_EQ(scheduler.ServiceSample(SampleAt(5 * kMs), &sleep), S_OK);
    EXPECT_EQ(sleep, 0);
    EXPECT_EQ(scheduler.LastSampleTime(), 5 * kMs);
    scheduler.Stop();
    clock->Release();
}

TEST(EvrScheduler, QueuedSamplesWaitForTheClock) {
    auto* clock = new evrtest::TestClock;
    RecordingCallback callback;
    Scheduler scheduler;
    scheduler.SetCallback(&callback);
    scheduler.SetVideoFrameRate(MFRatio{25, 1});
    // Not started: nothing can be queued.
    EXPECT_EQ(scheduler.QueueSample(SampleAt(0)), MF_E_NOT_INITIALIZED);
    ASSERT_EQ(scheduler.Start(clock), S_OK);
    clock->time = 0;
    ASSERT_EQ(scheduler.QueueSample(SampleAt(0)), S_OK);
    ASSERT_EQ(scheduler.QueueSample(SampleAt(40 * kMs)), S_OK);
    ASSERT_TRUE(yrftest::WaitFor([&] { return callback.Presented().size() == 1; }));
    // The second is 40 ms ahead: the thread sleeps and puts it back until the clock gets there.
    EXPECT_TRUE(yrftest::WaitFor([&] { return scheduler.QueuedCount() == 1u; }));
    EXPECT_EQ(callback.Presented().size(), 1u);
    clock->time = 35 * kMs;
    ASSERT_TRUE(yrftest::WaitFor([&] { return callback.Presented().size() == 2; }));
    EXPECT_EQ(callback.Presented()[1], 40 * kMs);
    EXPECT_EQ(callback.targets[1], 40 * kMs);
    // A flush empties the queue on the caller's thread.
    ASSERT_EQ(scheduler.QueueSample(SampleAt(10000 * kMs)), S_OK);
    EXPECT_EQ(scheduler.Flush(), S_OK);
    EXPECT_EQ(scheduler.QueuedCount(), 0u);
    EXPECT_EQ(scheduler.Stop(), S_OK);
    EXPECT_FALSE(scheduler.Running());
    EXPECT_EQ(scheduler.QueueSample(SampleAt(0)), MF_E_NOT_INITIALIZED);

    // Without a clock a queued sample is shown at once, on the caller's thread.
    ASSERT_EQ(scheduler.Start(nullptr), S_OK);
    const size_t before = callback.Presented().size();
    EXPECT_EQ(scheduler.QueueSample(SampleAt(77)), S_OK);
    EXPECT_EQ(callback.Presented().size(), before + 1);
    EXPECT_EQ(callback.targets.back(), 0);
    scheduler.Stop();
    clock->Release();
}

// A seek flushes the queue while the thread may hold the first sample outside
// the queue's lock; that sample must not come back after the flush, where it
// would be shown out of order or hold up the frames of the new position.
TEST(EvrScheduler, FlushWhileASampleIsBeingLookedAt) {
    auto* clock = new evrtest::TestClock;
    RecordingCallback callback;
    Scheduler scheduler;
    scheduler.SetCallback(&callback);
    scheduler.SetVideoFrameRate(MFRatio{25, 1});
    ASSERT_EQ(scheduler.Start(clock), S_OK); // the idle thread does not read the clock
    clock->time = 0;
    int flushes = 0;
    clock->onRead = [&] { flushes += scheduler.Flush() == S_OK; };
    LONG sleep = -1;
    EXPECT_EQ(scheduler.ServiceSample(SampleAt(1000 * kMs), &sleep), S_OK);
    EXPECT_EQ(flushes, 1);
    EXPECT_GT(sleep, 0);
    EXPECT_EQ(scheduler.QueuedCount(), 0u);
    EXPECT_TRUE(callback.Presented().empty());
    // A due sample held across a flush is still shown.
    EXPECT_EQ(scheduler.ServiceSample(SampleAt(0), &sleep), S_OK);
    EXPECT_EQ(callback.Presented().size(), 1u);
    // Without a flush the early sample goes back as before.
    clock->onRead = nullptr;
    EXPECT_EQ(scheduler.ServiceSample(SampleAt(1000 * kMs), &sleep), S_OK);
    EXPECT_EQ(scheduler.QueuedCount(), 1u);
    scheduler.Stop();
    clock->Release();
}

TEST(EvrSamplePool, TakeGiveAndFill) {
    SamplePool pool;
    ComPtr<IMFSample> s;
    EXPECT_EQ(pool.Take(&s), MF_E_NOT_INITIALIZED);
    EXPECT_EQ(pool.Give(SampleAt(0)), MF_E_NOT_INITIALIZED);
    VideoSampleList three;
    for (int i = 0; i < 3; ++i) three.InsertBack(SampleAt(i));
    ASSERT_EQ(pool.Fill(three), S_OK);
    EXPECT_TRUE(three.IsEmpty());
    VideoSampleList more;
    more.InsertBack(SampleAt(9));
    EXPECT_EQ(pool.Fill(more), MF_E_INVALIDREQUEST);
    ComPtr<IMFSample> a, b, c, d;
    ASSERT_EQ(pool.Take(&a), S_OK);
    LONGLONG t = -1;
    a->GetSampleTime(&t);
    EXPECT_EQ(t, 0); // in order
    ASSERT_EQ(pool.Take(&b), S_OK);
    ASSERT_EQ(pool.Take(&c), S_OK);
    EXPECT_EQ(pool.Take(&d), MF_E_SAMPLEALLOCATOR_EMPTY);
    EXPECT_TRUE(pool.HasOutstanding());
    EXPECT_EQ(pool.Give(a), S_OK);
    EXPECT_EQ(pool.Give(b), S_OK);
    EXPECT_EQ(pool.Give(c), S_OK);
    EXPECT_FALSE(pool.HasOutstanding());
    pool.Reset();
    EXPECT_EQ(pool.Take(&d), MF_E_NOT_INITIALIZED);
    EXPECT_FALSE(pool.HasOutstanding());
}

// The Media Foundation objects the presenter relies on: attributes, types,
// samples over surfaces and the release callback.
TEST(EvrMediaObjects, TypesSamplesAndReleaseTracking) {
    auto a = evrtest::VideoType(1920, 1080);
    auto b = evrtest::VideoType(1920, 1080);
    DWORD flags = 0;
    EXPECT_EQ(a->IsEqual(b, &flags), S_OK);
    EXPECT_EQ(flags, 0xFu);
    b->SetUINT32(MF_MT_VIDEO_NOMINAL_RANGE, 2);
    EXPECT_EQ(a->IsEqual(b, &flags), S_OK); // the smaller set lies in the other
    a->SetUINT32(MF_MT_VIDEO_NOMINAL_RANGE, 1);
    EXPECT_EQ(a->IsEqual(b, &flags), S_FALSE);
    EXPECT_EQ(flags & MF_MEDIATYPE_EQUAL_FORMAT_DATA, 0u);
    BOOL compressed = TRUE;
    a->IsCompressedFormat(&compressed);
    EXPECT_FALSE(compressed);
    a->DeleteItem(MF_MT_ALL_SAMPLES_INDEPENDENT);
    a->IsCompressedFormat(&compressed);
    EXPECT_TRUE(compressed);

    ComPtr<IMFMediaType> copy;
    MFCreateMediaType(&copy);
    copy->SetUINT32(MF_MT_PAN_SCAN_ENABLED, 1);
    ASSERT_EQ(b->CopyAllItems(copy), S_OK);
    UINT32 v = 0;
    EXPECT_EQ(copy->GetUINT32(MF_MT_PAN_SCAN_ENABLED, &v), MF_E_ATTRIBUTENOTFOUND); // replaced, not merged
    UINT64 size = 0;
    EXPECT_EQ(copy->GetUINT64(MF_MT_FRAME_SIZE, &size), S_OK);
    EXPECT_EQ(size, (UINT64(1920) << 32) | 1080);
    EXPECT_EQ(copy->GetUINT32(MF_MT_FRAME_SIZE, &v), MF_E_INVALIDTYPE);
    const MFVideoArea area = evrtest::Area(0, 4, 1920, 1080);
    copy->SetBlob(MF_MT_MINIMUM_DISPLAY_APERTURE, reinterpret_cast<const UINT8*>(&area), sizeof(area));
    MFVideoArea back{};
    UINT32 written = 0;
    EXPECT_EQ(copy->GetBlob(MF_MT_MINIMUM_DISPLAY_APERTURE, reinterpret_cast<UINT8*>(&back), 8, &written),
              HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(copy->GetBlob(MF_MT_MINIMUM_DISPLAY_APERTURE, reinterpret_cast<UINT8*>(&back), sizeof(back), &written), S_OK);
    EXPECT_EQ(back.OffsetY.value, 4);

    UINT64 perFrame = 0;
    MFFrameRateToAverageTimePerFrame(30000, 1001, &perFrame);
    EXPECT_EQ(perFrame, 333667u);

    // A tracked sample comes back through the callback when its last reference goes.
    struct Callback final : evrtest::ComObject<IMFAsyncCallback> {
        STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
        STDMETHODIMP GetParameters(DWORD*, DWORD*) override { return E_NOTIMPL; }
        STDMETHODIMP Invoke(IMFAsyncResult* result) override {
            ComPtr<IUnknown> object;
            result->GetObject(&object);
            returned = object;
            ++calls;
            return S_OK;
        }
        ComPtr<IUnknown> returned;
        std::atomic<int> calls{0};
    };
    auto* callback = new Callback;
    ComPtr<IMFSample> sample;
    MFCreateVideoSampleFromSurface(nullptr, &sample);
    IMFSample* identity = sample.Get();
    ComPtr<IMFTrackedSample> tracked;
    ASSERT_EQ(sample->QueryInterface(IID_IMFTrackedSample, reinterpret_cast<void**>(&tracked)), S_OK);
    ASSERT_EQ(tracked->SetAllocator(callback, nullptr), S_OK);
    EXPECT_EQ(tracked->SetAllocator(callback, nullptr), MF_E_NOTACCEPTING);
    tracked = nullptr;
    sample = nullptr; // the last reference: back to the callback, not destroyed
    vek::mf::FlushWorkQueue();
    EXPECT_EQ(callback->calls.load(), 1);
    EXPECT_EQ(static_cast<void*>(callback->returned.Get()), static_cast<void*>(identity));
    callback->returned = nullptr; // now it goes for good
    vek::mf::FlushWorkQueue();
    EXPECT_EQ(callback->calls.load(), 1);
    callback->Release();

    // Clearing the desired time drops the sample's attributes too.
    MFCreateVideoSampleFromSurface(nullptr, &sample);
    ComPtr<IMFDesiredSample> desired;
    sample->QueryInterface(IID_IMFDesiredSample, reinterpret_cast<void**>(&desired));
    LONGLONG t = 0, d = 0;
    EXPECT_EQ(desired->GetDesiredSampleTimeAndDuration(&t, &d), MF_E_NOT_AVAILABLE);
    desired->SetDesiredSampleTimeAndDuration(5, 6);
    sample->SetUINT32(MF_MT_FRAME_SIZE, 1);
    desired->Clear();
    EXPECT_EQ(desired->GetDesiredSampleTimeAndDuration(&t, &d), MF_E_NOT_AVAILABLE);
    UINT32 count = 9;
    sample->GetCount(&count);
    EXPECT_EQ(count, 0u);
}

} // namespace evr_scheduler_test
