// COutputQueue (see OutputQueue.h).

#include "platform/dshow/OutputQueue.h"

#include "platform/dshow/Guids.h"

COutputQueue::COutputQueue(IPin* pInputPin, HRESULT* phr, BOOL bAuto, BOOL bQueue, LONG /*lBatchSize*/,
                           BOOL /*bBatchExact*/, LONG /*lListSize*/, DWORD /*dwPriority*/, bool /*bFlushingOpt*/)
    : m_pPin(pInputPin) {
    // A construction that stops here or at the failed QueryInterface below leaves m_pInputPin null
    // and starts no thread; ReceiveMultiple checks for that and answers E_UNEXPECTED.
    if (!m_pPin) {
        if (phr) *phr = E_POINTER;
        return;
    }
    m_pPin->AddRef();
    HRESULT hr = m_pPin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&m_pInputPin));
    if (FAILED(hr)) {
        m_pInputPin = nullptr;
        if (phr) *phr = hr;
        return;
    }
    m_bQueue = bAuto ? (m_pInputPin->ReceiveCanBlock() == S_OK) : bQueue;
    if (m_bQueue) {
        // std::thread throws when no thread can be started. The object then falls back to direct
        // delivery, but phr still reports the failure to the creator.
        try {
            m_thread = std::thread([this] { ThreadProc(); });
        } catch (...) {
            m_bQueue = FALSE;
            if (phr) *phr = E_OUTOFMEMORY;
        }
    }
}

COutputQueue::~COutputQueue() {
    std::deque<Item> discarded;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_terminate = true;
        DiscardLocked(discarded);
    }
    m_changed.notify_all();
    for (Item& item : discarded)
        if (item.sample) item.sample->Release();
    // The join has to come before the pins are released, because the thread may still be inside a
    // call on one of them. It leaves its loop at the next check of m_terminate.
    if (m_thread.joinable()) m_thread.join();
    if (m_pInputPin) m_pInputPin->Release();
    if (m_pPin) m_pPin->Release();
}

// The caller holds m_mutex. Items are moved out instead of released here, so that the samples'
// Release, which can run code of their allocator, happens after the lock is dropped.
void COutputQueue::DiscardLocked(std::deque<Item>& out) {
    while (!m_items.empty()) {
        out.push_back(m_items.front());
        m_items.pop_front();
    }
}

void COutputQueue::ThreadProc() {
    vek::dshow::SetFilterThread(true);
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [&] { return m_terminate || !m_items.empty(); });
        if (m_terminate) return;
        Item item = m_items.front();
        m_items.pop_front();
        // Set in the same locked stretch as the pop, so IsIdle and EndFlush can't take the empty
        // queue for a finished one while the item is still on its way downstream.
        m_delivering = true;
        // Decided under the lock: once m_hr holds a failure or the S_FALSE of a flush, samples are
        // released undelivered, while ends of stream and segments still go through.
        const bool deliver = item.kind != Item::Sample || m_hr == S_OK;
        HANDLE popEvent = m_popEvent;
        // The downstream call may block for long, so the mutex is free meanwhile; otherwise
        // Receive and BeginFlush would hang on it, and BeginFlush is what ends such a block.
        lock.unlock();
        if (popEvent) SetEvent(popEvent);
        HRESULT hr = S_OK;
        switch (item.kind) {
        case Item::Sample:
            if (deliver) hr = m_pInputPin->Receive(item.sample);
            item.sample->Release();
            break;
        case Item::EndOfStream:
            m_pPin->EndOfStream();
            break;
        case Item::Segment:
            m_pPin->NewSegment(item.start, item.stop, item.rate);
            break;
        }
        lock.lock();
        // The first result other than S_OK sticks, S_FALSE included. When BeginFlush has stored
        // its S_FALSE during the call, the result of the interrupted delivery is dropped.
        if (item.kind == Item::Sample && deliver && hr != S_OK && m_hr == S_OK) m_hr = hr;
        m_delivering = false;
        m_changed.notify_all();
    }
}

HRESULT COutputQueue::Receive(IMediaSample* pSample) {
    LONG processed = 0;
    return ReceiveMultiple(&pSample, 1, &processed);
}

HRESULT COutputQueue::ReceiveMultiple(IMediaSample** pSamples, LONG nSamples, LONG* nSamplesProcessed) {
    if (nSamplesProcessed) *nSamplesProcessed = 0;
    if (!pSamples || nSamples < 0) return E_POINTER;
    if (!m_pInputPin) {
        // The references are taken over on failure too, so the samples are released here and the
        // caller must not release them again.
        for (LONG i = 0; i < nSamples; ++i)
            if (pSamples[i]) pSamples[i]->Release();
        return E_UNEXPECTED;
    }
    // Direct delivery on the caller's thread. If the second of three samples is answered with
    // S_FALSE, the third isn't sent, all three are released, the count is 1 and S_FALSE is
    // returned and remembered in m_hr.
    if (!m_bQueue) {
        HRESULT hr = S_OK;
        for (LONG i = 0; i < nSamples; ++i) {
            IMediaSample* sample = pSamples[i];
            HRESULT current;
            {
                // Read anew for each sample and not held across Receive, because a flush on
                // another thread can change m_hr in the middle of the batch.
                std::lock_guard<std::mutex> lock(m_mutex);
                current = m_hr;
            }
            if (current == S_OK && hr == S_OK) {
                hr = m_pInputPin->Receive(sample);
                if (hr == S_OK && nSamplesProcessed) ++*nSamplesProcessed;
                if (hr != S_OK) {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    if (m_hr == S_OK) m_hr = hr;
                }
            } else if (hr == S_OK) {
                hr = current;
            }
            if (sample) sample->Release();
        }
        return hr;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_hr != S_OK) {
        const HRESULT hr = m_hr;
        lock.unlock();
        for (LONG i = 0; i < nSamples; ++i)
            if (pSamples[i]) pSamples[i]->Release();
        return hr;
    }
    for (LONG i = 0; i < nSamples; ++i) {
        Item item;
        item.sample = pSamples[i];
        if (!item.sample) continue;
        m_items.push_back(item);
        // Counts samples queued, not delivered; a delivery that fails later shows up in the result
        // of a following call. Null entries are skipped uncounted.
        if (nSamplesProcessed) ++*nSamplesProcessed;
    }
    lock.unlock();
    m_changed.notify_all();
    return S_OK;
}

void COutputQueue::BeginFlush() {
    if (!m_pPin) return;
    if (m_bQueue) {
        std::deque<Item> discarded;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_flushing = true;
            // Makes ReceiveMultiple refuse samples that arrive during the flush. A failure already
            // remembered is kept, and EndFlush clears either.
            if (m_hr == S_OK) m_hr = S_FALSE;
            // Samples and ends of stream go; segments keep their place.
            std::deque<Item> kept;
            for (Item& item : m_items) {
                if (item.kind == Item::Segment)
                    kept.push_back(item);
                else
                    discarded.push_back(item);
            }
            m_items.swap(kept);
        }
        for (Item& item : discarded)
            if (item.sample) item.sample->Release();
        // Releases a delivery blocked downstream.
        m_pPin->BeginFlush();
    } else {
        // Passed on before the mutex is taken, so that a Receive blocked downstream on the
        // streaming thread is let go first.
        m_pPin->BeginFlush();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_flushing = true;
        if (m_hr == S_OK) m_hr = S_FALSE;
    }
}

void COutputQueue::EndFlush() {
    if (!m_pPin) return;
    if (m_bQueue) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Waits for the segments kept by BeginFlush and for the call in progress. Without it an
        // old sample could arrive downstream after the end of the flush.
        m_changed.wait(lock, [&] { return m_terminate || (m_items.empty() && !m_delivering); });
        m_flushing = false;
    } else {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_flushing = false;
    }
    m_pPin->EndFlush();
    std::lock_guard<std::mutex> lock(m_mutex);
    // Cleared after the downstream pin has left its flush, so that samples are refused until it
    // can take them again.
    m_hr = S_OK;
}

void COutputQueue::EOS() {
    if (!m_pPin) return;
    if (!m_bQueue) {
        m_pPin->EndOfStream();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The end belongs to the data being discarded, so it is dropped; NewSegment has no such
        // check and queues during a flush as well.
        if (m_flushing) return;
        Item item;
        item.kind = Item::EndOfStream;
        m_items.push_back(item);
    }
    m_changed.notify_all();
}

void COutputQueue::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    if (!m_pPin) return;
    if (!m_bQueue) {
        m_pPin->NewSegment(tStart, tStop, dRate);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Item item;
        item.kind = Item::Segment;
        item.start = tStart;
        item.stop = tStop;
        item.rate = dRate;
        m_items.push_back(item);
    }
    m_changed.notify_all();
}

void COutputQueue::SendAnyway() {}

void COutputQueue::Reset() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // During a flush the S_FALSE stays in force, since clearing it would let samples in before
    // EndFlush.
    if (!m_flushing) m_hr = S_OK;
}

BOOL COutputQueue::IsIdle() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_items.empty() && !m_delivering;
}

void COutputQueue::SetPopEvent(HANDLE hEvent) {
    // The thread copies the handle under this lock before it signals, so it may be exchanged while
    // streaming. The queue doesn't close it.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_popEvent = hEvent;
}
