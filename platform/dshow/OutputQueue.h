#pragma once
// COutputQueue: delivers an output pin's samples and stream calls to the
// downstream input pin, on a thread of its own when the downstream pin can
// block in Receive (a renderer holding its sample while paused), so that one
// blocked branch does not hold the others up (the Infinite Pin Tee has one per
// output).
//
// bAuto: queue when the downstream pin's ReceiveCanBlock answers S_OK;
// otherwise bQueue decides. Receive and ReceiveMultiple take over the
// caller's reference on each sample (the sample is released once delivered or
// discarded). After a delivery failed, Receive answers that failure (samples
// are discarded) until the next EndFlush or Reset. BeginFlush discards what
// is queued and passes the flush on at once (which releases a blocked
// delivery); EndFlush waits until the thread has let go of everything, then
// passes the end of the flush on. EOS and NewSegment keep their place among
// the samples.
//
// Not reproduced: batching. Samples are passed on one by one (lBatchSize,
// bBatchExact and SendAnyway are accepted and have no effect); lListSize and
// dwPriority are ignored.

#include "platform/dshow/Interfaces.h"
#include "platform/dshow/WxUtil.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#ifndef DEFAULTCACHE
#define DEFAULTCACHE 10
#endif

class COutputQueue : public CCritSec {
public:
    COutputQueue(IPin* pInputPin, HRESULT* phr, BOOL bAuto = TRUE, BOOL bQueue = TRUE, LONG lBatchSize = 1,
                 BOOL bBatchExact = FALSE, LONG lListSize = DEFAULTCACHE, DWORD dwPriority = 0,
                 bool bFlushingOpt = false);
    ~COutputQueue() override;

    void BeginFlush();
    void EndFlush();
    void EOS();
    void SendAnyway();
    void NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);
    HRESULT Receive(IMediaSample* pSample);
    HRESULT ReceiveMultiple(IMediaSample** pSamples, LONG nSamples, LONG* nSamplesProcessed);
    // Clears a remembered delivery failure.
    void Reset();
    // Nothing queued and nothing being delivered.
    BOOL IsIdle();
    // An event set whenever the thread takes an item off the queue.
    void SetPopEvent(HANDLE hEvent);

    BOOL IsQueued() const { return m_bQueue; }

private:
    struct Item {
        enum Kind { Sample, EndOfStream, Segment } kind = Sample;
        IMediaSample* sample = nullptr;
        REFERENCE_TIME start = 0, stop = 0;
        double rate = 1.0;
    };
    void ThreadProc();
    void DiscardLocked(std::deque<Item>& out);

    IPin* m_pPin = nullptr;             // one reference
    IMemInputPin* m_pInputPin = nullptr; // one reference
    BOOL m_bQueue = FALSE;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Item> m_items;
    bool m_delivering = false;
    bool m_flushing = false;
    bool m_terminate = false;
    HRESULT m_hr = S_OK;
    HANDLE m_popEvent = nullptr;
    std::thread m_thread;
};
