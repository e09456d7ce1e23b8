#pragma once
// The EVR presenter's free video samples and its scheduler: a thread of its
// own that holds frames until their presentation time on the clock and then
// has the present engine show them.

#include "filters/yrf/evr/MfTypes.h"
#include "platform/com/ComPtr.h"
#include "platform/dshow/WxUtil.h"

#include <atomic>
#include <deque>

namespace MediaFoundationSamples {

// A list of COM pointers holding one reference per item.
template <class T> class ComPtrList {
public:
    HRESULT InsertBack(T* item) {
        if (!item) return E_POINTER;
        m_items.emplace_back(item);
        return S_OK;
    }
    HRESULT InsertFront(T* item) {
        if (!item) return E_POINTER;
        m_items.emplace_front(item);
        return S_OK;
    }
    // Hands the first item's reference to the caller (released when out is null).
    HRESULT RemoveFront(T** out) {
        if (m_items.empty()) return E_UNEXPECTED;
        if (out)
            *out = m_items.front().Detach();
        m_items.pop_front();
        return S_OK;
    }
    void Clear() { m_items.clear(); }
    size_t GetCount() const { return m_items.size(); }
    bool IsEmpty() const { return m_items.empty(); }
    auto begin() { return m_items.begin(); }
    auto end() { return m_items.end(); }

private:
    std::deque<vek::ComPtr<T>> m_items;
};

} // namespace MediaFoundationSamples

using VideoSampleList = MediaFoundationSamples::ComPtrList<IMFSample>;

class SamplePool {
public:
    HRESULT Take(IMFSample** sample);
    HRESULT Give(IMFSample* sample);
    BOOL HasOutstanding();
    // Takes every sample of the list (which ends empty in every case).
    HRESULT Fill(VideoSampleList& samples);
    void Reset();
    size_t FreeCount();

private:
    CCritSec m_lock;
    VideoSampleList m_free;
    BOOL m_filled = FALSE;
    LONG m_outstanding = 0;
};

// The present engine's side of the scheduler.
class SchedulerCallback {
public:
    virtual HRESULT PresentFrame(IMFSample* sample, LONGLONG targetTime) = 0;

protected:
    ~SchedulerCallback() = default;
};

class Scheduler {
public:
    Scheduler() = default;
    virtual ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    void SetCallback(SchedulerCallback* callback) { m_callback = callback; }
    void SetVideoFrameRate(const MFRatio& fps);
    void SetClockRate(float rate) { m_rate.store(rate); }
    float ClockRate() const { return m_rate.load(); }
    LONGLONG FrameDuration() const { return m_frameDuration.load(); }
    LONGLONG QuarterFrame() const { return m_quarterFrame.load(); }
    // The sample time of the frame presented last (0 before any).
    LONGLONG LastSampleTime() const { return m_lastSampleTime.load(); }

    HRESULT Start(IMFClock* clock);
    HRESULT Stop();
    // Empties the queue on the caller's thread.
    HRESULT Flush();
    HRESULT QueueSample(IMFSample* sample);
    bool Running() const { return m_thread != nullptr; }
    size_t QueuedCount();

    // Presents the sample now or puts it back, early, with the milliseconds
    // to sleep; the thread calls it for each queued sample. A sample taken
    // out of the queue before a flush is not put back after it.
    HRESULT ServiceSample(IMFSample* sample, LONG* sleepMs);

private:
    static DWORD WINAPI ThreadProc(LPVOID self);
    DWORD ThreadMain();
    HRESULT ServiceQueue(LONG* nextWaitMs);
    HRESULT ServiceSample(IMFSample* sample, LONG* sleepMs, unsigned flushesAtRemoval);
    void ClearQueue();

    CCritSec m_queueLock;
    VideoSampleList m_queue;
    // Counts the flushes, under the queue lock: a flush empties the queue
    // while the thread may hold its first sample outside the lock.
    unsigned m_flushes = 0;
    vek::ComPtr<IMFClock> m_clock;
    SchedulerCallback* m_callback = nullptr;
    DWORD m_threadId = 0;
    HANDLE m_thread = nullptr;
    HANDLE m_ready = nullptr;
    HANDLE m_flushed = nullptr;
    std::atomic<float> m_rate{1.0f};
    std::atomic<LONGLONG> m_frameDuration{0};
    std::atomic<LONGLONG> m_quarterFrame{0};
    std::atomic<LONGLONG> m_lastSampleTime{0};
};
