/*
 * Hands video samples to a callback when they are due, on a thread of its own, and keeps a pool of
 * reusable samples. Start creates the thread and returns once it can receive messages; QueueSample
 * adds a sample at the end of the queue and posts a message to wake the thread. ServiceQueue then
 * presents what is due and puts an early sample back at the front, and the thread sleeps for the
 * time ServiceSample works out. The queue lock covers the queue and a flush counter, which reveals
 * that a sample was taken out before a flush.
 */
#include "filters/yrf/evr/Scheduler.h"

#include "platform/core/Time.h"
#include "platform/user/WinUser.h"

#include <cmath>

namespace {

constexpr UINT kQuit = WM_USER;
constexpr UINT kSampleQueued = WM_USER + 1;
constexpr UINT kFlush = WM_USER + 2;

} // namespace

// ---------------------------------------------------------------- SamplePool

HRESULT SamplePool::Take(IMFSample** sample) {
    if (!sample) return E_POINTER;
    CAutoLock lock(&m_lock);
    if (!m_filled) return MF_E_NOT_INITIALIZED;
    if (m_free.IsEmpty()) return MF_E_SAMPLEALLOCATOR_EMPTY;
    HRESULT hr = m_free.RemoveFront(sample);
    if (SUCCEEDED(hr)) ++m_outstanding;
    return hr;
}

HRESULT SamplePool::Give(IMFSample* sample) {
    CAutoLock lock(&m_lock);
    // Reset clears m_filled, so a sample that comes back after it is refused rather than mixed
    // into the free list.
    if (!m_filled) return MF_E_NOT_INITIALIZED;
    HRESULT hr = m_free.InsertBack(sample);
    if (SUCCEEDED(hr)) --m_outstanding;
    return hr;
}

BOOL SamplePool::HasOutstanding() {
    CAutoLock lock(&m_lock);
    return m_filled && m_outstanding != 0;
}

// The caller's list is emptied on every path. A second call without Reset in between fails and
// leaves the pool as it was.
HRESULT SamplePool::Fill(VideoSampleList& samples) {
    CAutoLock lock(&m_lock);
    if (m_filled) {
        samples.Clear();
        return MF_E_INVALIDREQUEST;
    }
    HRESULT hr = S_OK;
    for (auto& sample : samples) {
        hr = m_free.InsertBack(sample);
        if (FAILED(hr)) break;
    }
    if (SUCCEEDED(hr)) m_filled = TRUE;
    samples.Clear();
    return hr;
}

void SamplePool::Reset() {
    CAutoLock lock(&m_lock);
    m_free.Clear();
    m_filled = FALSE;
    m_outstanding = 0;
}

size_t SamplePool::FreeCount() {
    CAutoLock lock(&m_lock);
    return m_free.GetCount();
}

// ---------------------------------------------------------------- Scheduler

Scheduler::~Scheduler() {
    Stop();
    CAutoLock lock(&m_queueLock);
    m_queue.Clear();
}

void Scheduler::SetVideoFrameRate(const MFRatio& fps) {
    UINT64 duration = 0;
    MFFrameRateToAverageTimePerFrame(fps.Numerator, fps.Denominator, &duration);
    // In units of 100 ns: 25 frames per second give 400000, and a quarter of that is 100000.
    m_frameDuration.store(static_cast<LONGLONG>(duration));
    m_quarterFrame.store(static_cast<LONGLONG>(duration) / 4);
}

size_t Scheduler::QueuedCount() {
    CAutoLock lock(&m_queueLock);
    return m_queue.GetCount();
}

HRESULT Scheduler::Start(IMFClock* clock) {
    if (m_thread) return E_UNEXPECTED;
    m_clock = clock;
    // A timer resolution of one millisecond keeps the thread's short waits close to their length;
    // Stop or a failed start undoes it.
    timeBeginPeriod(1);
    HRESULT hr = S_OK;
    m_ready = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_flushed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    DWORD id = 0;
    if (!m_ready || !m_flushed) {
        hr = HRESULT_FROM_WIN32(GetLastError());
    } else {
        m_thread = CreateThread(nullptr, 0, &Scheduler::ThreadProc, this, 0, &id);
        if (!m_thread) hr = HRESULT_FROM_WIN32(GetLastError());
    }
    if (m_thread) {
        const HANDLE waits[2] = {m_ready, m_thread};
        // A message posted before the thread has its queue would be lost, hence the wait for
        // m_ready. Waiting for the thread as well keeps this from hanging if it ends before
        // signalling.
        if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
            CloseHandle(m_thread);
            m_thread = nullptr;
            hr = E_UNEXPECTED;
        } else {
            m_threadId = id;
        }
    }
    if (m_ready) CloseHandle(m_ready);
    m_ready = nullptr;
    if (FAILED(hr)) {
        if (m_flushed) CloseHandle(m_flushed);
        m_flushed = nullptr;
        timeEndPeriod(1);
    }
    return hr;
}

// Must not be called on the scheduler's own thread, which would wait for itself. The queue is
// cleared after the thread has ended, when it can no longer put a sample back.
HRESULT Scheduler::Stop() {
    if (!m_thread) return S_OK;
    PostThreadMessageW(m_threadId, kQuit, 0, 0);
    WaitForSingleObject(m_thread, INFINITE);
    CloseHandle(m_thread);
    m_thread = nullptr;
    m_threadId = 0;
    if (m_flushed) CloseHandle(m_flushed);
    m_flushed = nullptr;
    {
        CAutoLock lock(&m_queueLock);
        m_queue.Clear();
    }
    timeEndPeriod(1);
    return S_OK;
}

void Scheduler::ClearQueue() {
    CAutoLock lock(&m_queueLock);
    m_queue.Clear();
    ++m_flushes;
}

HRESULT Scheduler::Flush() {
    if (m_thread) ClearQueue();
    return S_OK;
}

HRESULT Scheduler::QueueSample(IMFSample* sample) {
    if (!m_callback || !m_thread) return MF_E_NOT_INITIALIZED;
    DWORD code = 0;
    GetExitCodeThread(m_thread, &code);
    // The thread ends by itself when presenting fails, and from then on samples are refused.
    if (code != STILL_ACTIVE) return E_FAIL;
    if (!m_clock) {
        // Without a clock there is nothing to wait for.
        LONGLONG time = 0;
        if (sample && SUCCEEDED(sample->GetSampleTime(&time))) m_lastSampleTime.store(time);
        m_callback->PresentFrame(sample, 0);
        return S_OK;
    }
    HRESULT hr;
    {
        CAutoLock lock(&m_queueLock);
        hr = m_queue.InsertBack(sample);
    }
    if (SUCCEEDED(hr)) PostThreadMessageW(m_threadId, kSampleQueued, 0, 0);
    return hr;
}

HRESULT Scheduler::ServiceSample(IMFSample* sample, LONG* sleepMs) {
    unsigned flushes;
    {
        CAutoLock lock(&m_queueLock);
        flushes = m_flushes;
    }
    return ServiceSample(sample, sleepMs, flushes);
}

// At 25 frames per second a quarter frame is 10 ms, so a sample is presented if it is late or up
// to 30 ms ahead. One that is 50 ms ahead waits 20 ms, or 10 ms at rate 2, and goes back to the
// front of the queue. A sample without a time leaves delta at 0 and is shown at once.
HRESULT Scheduler::ServiceSample(IMFSample* sample, LONG* sleepMs, unsigned flushesAtRemoval) {
    *sleepMs = 0;
    LONGLONG presentationTime = 0;
    bool presentNow = true;
    if (m_clock) {
        LONGLONG now = 0;
        MFTIME system = 0;
        if (SUCCEEDED(sample->GetSampleTime(&presentationTime))) {
            if (FAILED(m_clock->GetCorrelatedTime(0, &now, &system))) now = 0;
        }
        const float rate = m_rate.load();
        LONGLONG delta = presentationTime - now;
        // In reverse playback the clock runs down, so a smaller time lies ahead.
        if (rate < 0) delta = -delta;
        const LONGLONG quarter = m_quarterFrame.load();
        if (delta < -quarter) {
            presentNow = true; // late: at once
        } else if (delta > 3 * quarter) {
            LONGLONG ms = (delta - 3 * quarter) / 10000;
            // At rate 0 (scrubbing) the wait is not scaled: there is no speed to divide by.
            if (rate != 0.0f) ms = static_cast<LONGLONG>(ms / std::fabs(rate));
            *sleepMs = static_cast<LONG>(ms);
            presentNow = false;
        }
    }
    if (presentNow) {
        m_lastSampleTime.store(presentationTime);
        return m_callback->PresentFrame(sample, presentationTime);
    }
    CAutoLock lock(&m_queueLock);
    // Flushed meanwhile (a seek): the sample belongs to the old position and
    // would otherwise hold up the queue or be shown out of order.
    if (m_flushes != flushesAtRemoval) return S_OK;
    return m_queue.InsertFront(sample);
}

HRESULT Scheduler::ServiceQueue(LONG* nextWaitMs) {
    HRESULT hr = S_OK;
    LONG sleep = 0;
    for (;;) {
        vek::ComPtr<IMFSample> sample;
        unsigned flushes;
        {
            CAutoLock lock(&m_queueLock);
            if (m_queue.IsEmpty()) break;
            m_queue.RemoveFront(&sample);
            // Read under the same lock as the removal, so that no flush can slip in between
            // unnoticed.
            flushes = m_flushes;
        }
        hr = ServiceSample(sample, &sleep, flushes);
        // A remaining wait below one millisecond comes back as 0, and the same sample is tried
        // again straight away.
        if (FAILED(hr) || sleep >= 1) break;
    }
    *nextWaitMs = sleep != 0 ? sleep : static_cast<LONG>(INFINITE);
    return hr;
}

DWORD WINAPI Scheduler::ThreadProc(LPVOID self) {
    return static_cast<Scheduler*>(self)->ThreadMain();
}

DWORD Scheduler::ThreadMain() {
    MSG msg{};
    PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE); // makes the thread's queue
    SetEvent(m_ready);
    LONG wait = static_cast<LONG>(INFINITE);
    bool quit = false;
    HRESULT hr = S_OK;
    while (!quit) {
        const DWORD result = MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(wait), QS_POSTMESSAGE);
        if (result == WAIT_TIMEOUT) {
            hr = ServiceQueue(&wait);
            if (FAILED(hr)) quit = true;
        }
        // All messages are taken out, because the wait above wakes only for newly arrived ones.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == kQuit) {
                quit = true;
            } else if (msg.message == kSampleQueued) {
                hr = ServiceQueue(&wait);
                if (FAILED(hr)) quit = true;
            } else if (msg.message == kFlush) {
                ClearQueue();
                wait = static_cast<LONG>(INFINITE);
                SetEvent(m_flushed);
            }
        }
    }
    return FAILED(hr) ? 1 : 0;
}
