// Allocators: blocking GetBuffer and what wakes it, decommit while samples
// are out, resizing between commits.

#include "tests/platform/dshow/TestFilters.h"
#include "tests/platform/core/LargePagesProbe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace dshowtest;
using namespace std::chrono_literals;

// Drives an IMemAllocator through its public calls and checks the HRESULTs it gives back. The
// fixture commits a pool of two buffers for each test, and the tests take samples, keep or drop
// them, and watch what that does to the next call. A wait is observed by running GetBuffer on a
// second thread and polling its future. The last two tests work on a renderer's side: one starves
// a source of its only buffer in a running graph, the other takes the allocator a renderer's pin
// hands out through several sizes.
class AllocatorTest : public ::testing::Test {
protected:
    // Properties come before Commit, because a committed allocator refuses them. The size goes up
    // to the next multiple of 16: 1000 is 62.5 times 16, so 63 * 16 = 1008. A failed ASSERT here
    // keeps the test body from running.
    void SetUp() override {
        ASSERT_EQ(CreateMemoryAllocator(allocator.ReleaseAndGetAddressOf()), S_OK);
        ALLOCATOR_PROPERTIES props{2, 1000, 16, 0}, actual{};
        ASSERT_EQ(allocator->SetProperties(&props, &actual), S_OK);
        EXPECT_EQ(actual.cBuffers, 2);
        EXPECT_EQ(actual.cbBuffer, 1008); // rounded up to the alignment
        ASSERT_EQ(allocator->Commit(), S_OK);
    }
    // Waits without limit when no sample is free, so a test may hold at most two at a time. It
    // uses EXPECT because ASSERT cannot be used in a function that returns a value; on failure the
    // caller gets a null pointer.
    ComPtr<IMediaSample> Take() {
        ComPtr<IMediaSample> sample;
        EXPECT_EQ(allocator->GetBuffer(sample.ReleaseAndGetAddressOf(), nullptr, nullptr, 0), S_OK);
        return sample;
    }
    // The async policy forces a real thread; a deferred task would never start waiting. The task
    // writes through the reference, so the variable must outlive the future and stay untouched
    // until it is ready. The future's destructor joins the task, which is why callers declare the
    // sample first and the future after it.
    std::future<HRESULT> BlockedGetBuffer(ComPtr<IMediaSample>& out) {
        return std::async(std::launch::async, [this, &out] {
            return allocator->GetBuffer(out.ReleaseAndGetAddressOf(), nullptr, nullptr, 0);
        });
    }

    ComPtr<IMemAllocator> allocator;
};

TEST_F(AllocatorTest, GetBufferBlocksUntilASampleComesBack) {
    ComPtr<IMediaSample> a = Take(), b = Take();
    ComPtr<IMediaSample> none;
    // With both samples out, the no-wait flag turns the endless wait into an immediate error.
    EXPECT_EQ(allocator->GetBuffer(none.ReleaseAndGetAddressOf(), nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);

    ComPtr<IMediaSample> got;
    auto waiter = BlockedGetBuffer(got);
    // The timeout shows the call is still pending. The later 5 s limit is only a ceiling, since
    // that wait ends as soon as the result is there.
    EXPECT_EQ(waiter.wait_for(100ms), std::future_status::timeout);
    a = nullptr; // back to the free list
    ASSERT_EQ(waiter.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(waiter.get(), S_OK);
    EXPECT_TRUE(got);
    got = nullptr;
    b = nullptr;
    allocator->Decommit();
}

TEST_F(AllocatorTest, DecommitWakesAWaiterWithNotCommitted) {
    ComPtr<IMediaSample> a = Take(), b = Take();
    ComPtr<IMediaSample> got;
    auto waiter = BlockedGetBuffer(got);
    EXPECT_EQ(waiter.wait_for(100ms), std::future_status::timeout);
    // Succeeds at once although two samples are still held; it does not wait for them.
    EXPECT_EQ(allocator->Decommit(), S_OK);
    ASSERT_EQ(waiter.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(waiter.get(), VFW_E_NOT_COMMITTED);
    EXPECT_FALSE(got);

    // Samples still out keep the allocator and come back later.
    EXPECT_EQ(allocator->GetBuffer(got.ReleaseAndGetAddressOf(), nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
    a = nullptr;
    b = nullptr;
}

TEST_F(AllocatorTest, ResizingNeedsDecommitAndAllSamplesBack) {
    ComPtr<IMediaSample> a = Take();
    // The refusals come in a fixed order. While committed, the answer is that it is committed,
    // even with a sample out; after Decommit the held sample is the obstacle; once it is dropped
    // the new size is taken. 4000 is already 250 * 16, so it is not rounded.
    ALLOCATOR_PROPERTIES bigger{2, 4000, 16, 0}, actual{};
    EXPECT_EQ(allocator->SetProperties(&bigger, &actual), VFW_E_ALREADY_COMMITTED);
    allocator->Decommit();
    EXPECT_EQ(allocator->SetProperties(&bigger, &actual), VFW_E_BUFFERS_OUTSTANDING);
    a = nullptr;
    ASSERT_EQ(allocator->SetProperties(&bigger, &actual), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);
    ComPtr<IMediaSample> resized = Take();
    EXPECT_EQ(resized->GetSize(), 4000);
    resized = nullptr;
    allocator->Decommit();
}

TEST_F(AllocatorTest, BadPropertiesAreRefused) {
    // SetUp left the allocator committed, which would hide the errors looked for here.
    allocator->Decommit();
    // An alignment of 3 is no power of two and fails at once. Zero buffers of zero bytes pass
    // SetProperties and are refused only by Commit.
    ALLOCATOR_PROPERTIES badAlign{1, 100, 3, 0}, zero{0, 0, 1, 0}, actual{};
    EXPECT_EQ(allocator->SetProperties(&badAlign, &actual), VFW_E_BADALIGN);
    ASSERT_EQ(allocator->SetProperties(&zero, &actual), S_OK);
    EXPECT_EQ(allocator->Commit(), VFW_E_SIZENOTSET);
}

// A renderer holding its sample while paused blocks the source in
// GetBuffer; flushing the renderer lets the source go on.
TEST(AllocatorInGraph, RendererFlushReleasesABlockedSource) {
    SourceOptions options;
    options.type = MakeType(MEDIATYPE_Video, UniqueSubtype());
    options.frames = 100;
    // With a single buffer, a sink that keeps its sample leaves the source nothing to fill.
    options.buffers = 1;
    TestSource* source = nullptr;
    ComPtr<IBaseFilter> sourceFilter = TestSource::Create({options}, &source);
    // A borrowed pointer to the object that sinkFilter keeps alive.
    RecordingSink* sink = nullptr;
    ComPtr<IBaseFilter> sinkFilter = RecordingSink::Create(nullptr, true, &sink);
    ComPtr<IGraphBuilder> graph = NewGraph();
    ASSERT_EQ(graph->AddFilter(sourceFilter.Get(), L"Source"), S_OK);
    ASSERT_EQ(graph->AddFilter(sinkFilter.Get(), L"Sink"), S_OK);
    ASSERT_EQ(graph->ConnectDirect(FindPin(sourceFilter.Get(), PINDIR_OUTPUT).Get(), sink->InputPin(), nullptr), S_OK);

    ComPtr<IMediaControl> control;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(control.ReleaseAndGetAddressOf()));
    control->Pause();
    // The sink holds the only buffer: exactly one sample gets through.
    ASSERT_TRUE(sink->WaitForSamples(1, 5000));
    // Gives a wrongly delivered second sample time to arrive before the count is checked.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(sink->SampleCount(), 1u);

    // A seek flushes the sink, which releases the buffer, and the source restarts.
    ComPtr<IMediaSeeking> seeking;
    graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(seeking.ReleaseAndGetAddressOf()));
    // The position of frame 20, counted from frame 0 at time 0; the same number is read back from
    // the first bytes of the sample below.
    LONGLONG position = 20 * options.frameDuration;
    ASSERT_EQ(seeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning),
              S_OK);
    ASSERT_TRUE(sink->WaitForSamples(2, 5000));
    // The sample from before the seek stays in the record, so index 1 is the first one after it.
    const auto samples = sink->Samples();
    EXPECT_TRUE(samples[1].discontinuity);
    int frame = -1;
    std::memcpy(&frame, samples[1].data.data(), sizeof(frame));
    EXPECT_EQ(frame, 20);
    control->Stop();
}

using vek::testing::LargePagesEligible;

// A renderer's pin hands out an allocator whose picture buffers (2 MB and
// more, written whole upstream) are mapped one by one and may take 2 MB pages;
// smaller ones (sound, a 720p picture) may not, as in the plain allocator. Buffers are zero,
// keep their prefix, and are usable whole across changes of size.
TEST(AllocatorInGraph, ARenderersPictureBuffersAreMappedOnTheirOwn) {
    const bool onRequest = vek::testing::LargePagesOnRequest();
    RecordingSink* sink = nullptr;
    ComPtr<IBaseFilter> sinkFilter = RecordingSink::Create(nullptr, true, &sink);
    ComPtr<IMemInputPin> input;
    ASSERT_EQ(sink->InputPin()->QueryInterface(IID_IMemInputPin,
                                               reinterpret_cast<void**>(input.ReleaseAndGetAddressOf())),
              S_OK);
    ComPtr<IMemAllocator> allocator;
    ASSERT_EQ(input->GetAllocator(allocator.ReleaseAndGetAddressOf()), S_OK);
    struct Case {
        ALLOCATOR_PROPERTIES props;
        bool picture;
    };
    // 2 MB is 2097152 bytes. The 1080p picture has 3110400 and the 1440p one 5529600, both above
    // it; the 720p one has 1382400 and stays below. The order switches between the two kinds on
    // one allocator, and the last case returns to the first size with fewer buffers.
    const Case cases[] = {
        {{3, 1920 * 1080 * 3 / 2, 1, 0}, true},   {{4, 4000, 16, 0}, false},
        {{2, 1280 * 720 * 3 / 2, 16, 32}, false}, {{2, 2560 * 1440 * 3 / 2, 16, 32}, true},
        {{2, 1920 * 1080 * 3 / 2, 1, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.props.cbBuffer);
        ALLOCATOR_PROPERTIES props = c.props, actual{};
        ASSERT_EQ(allocator->SetProperties(&props, &actual), S_OK);
        ASSERT_EQ(allocator->Commit(), S_OK);
        std::vector<ComPtr<IMediaSample>> samples;
        // Takes exactly as many samples as the pool has; one more would block for good.
        for (LONG i = 0; i < actual.cBuffers; ++i) {
            ComPtr<IMediaSample> sample;
            ASSERT_EQ(allocator->GetBuffer(sample.ReleaseAndGetAddressOf(), nullptr, nullptr, 0), S_OK);
            BYTE* bits = nullptr;
            ASSERT_EQ(sample->GetPointer(&bits), S_OK);
            ASSERT_EQ(sample->GetSize(), actual.cbBuffer);
            // The alignment holds for the start of the prefix, not for the data pointer itself.
            EXPECT_EQ(reinterpret_cast<uintptr_t>(bits - actual.cbPrefix) %
                          static_cast<uintptr_t>(actual.cbAlign),
                      0u);
            if (c.picture) {
                EXPECT_EQ(bits[0], 0);
                EXPECT_EQ(bits[actual.cbBuffer - 1], 0);
            }
            // Touches every byte from the prefix to the end, so it must follow the check for
            // zeros.
            std::memset(bits - actual.cbPrefix, 0x5A, static_cast<size_t>(actual.cbBuffer + actual.cbPrefix));
            if (onRequest) EXPECT_EQ(LargePagesEligible(bits), c.picture ? 1 : 0);
            // Two buffers are apart when one ends, data included, before the other's prefix
            // begins. Comparing each new one with those before it covers all pairs.
            for (const auto& other : samples) {
                BYTE* otherBits = nullptr;
                other->GetPointer(&otherBits);
                EXPECT_TRUE(otherBits + actual.cbBuffer <= bits - actual.cbPrefix ||
                            bits + actual.cbBuffer <= otherBits - actual.cbPrefix);
            }
            // Holding the sample makes the next GetBuffer hand out a different buffer.
            samples.push_back(sample);
        }
        // Drops the last references; the next round's SetProperties would otherwise fail with
        // buffers outstanding.
        samples.clear();
        ASSERT_EQ(allocator->Decommit(), S_OK);
    }
}

} // namespace
