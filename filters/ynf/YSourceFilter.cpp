// The packet-fed source filter base: the worker's passes, the seek protocol
// and the pins' sample loop.

#include "filters/ynf/YSourceFilter.h"

#include "filters/ynf/BitReader.h"

#include "platform/core/Time.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace vek::ynf {

// --- Filter ----------------------------------------------------------------------

YSourceFilter::YSourceFilter(LPCTSTR name, LPUNKNOWN owner, const CLSID& clsid, HRESULT* phr)
    : CSource(name, owner, clsid, phr), CAMThread(phr), m_startEvent(FALSE) {
    m_pinsPrepared.Set();
}

YSourceFilter::~YSourceFilter() {
    // A worker still there (a filter released without Stop) is asked to end.
    if (ThreadExists()) {
        SendWorkerCommand(kCmdExit);
        Close();
    }
}

STDMETHODIMP YSourceFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    return CSource::NonDelegatingQueryInterface(riid, ppv);
}

// Null for an index out of range. The cast holds only while each stream added to the filter is a
// YSourcePin, so a subclass must add no other kind of pin.
YSourcePin* YSourceFilter::SourcePin(int i) {
    return i >= 0 && i < m_iPins ? static_cast<YSourcePin*>(m_paStreams[i]) : nullptr;
}

YSourcePin* YSourceFilter::FindPinByStreamId(int32_t streamId) {
    for (int i = 0; i < m_iPins; ++i)
        if (YSourcePin* pin = SourcePin(i); pin && pin->StreamId() == streamId) return pin;
    return nullptr;
}

// CheckRequest with a null pointer only tests for a request and leaves it unanswered, so
// ThreadProc's GetRequest still receives it afterwards.
bool YSourceFilter::WorkerRequestPending() {
    return m_commandsComing.load() > 0 || CheckRequest(nullptr) != FALSE;
}

DWORD YSourceFilter::SendWorkerCommand(DWORD command) {
    // Counted first: a worker woken below that tests for a request before
    // CallWorker has set it must not go back to sleep.
    ++m_commandsComing;
    OnWorkerRequest(command);
    const DWORD answer = CallWorker(command);
    --m_commandsComing;
    return answer;
}

void YSourceFilter::WaitForPreparedPins() {
    m_pinsPrepared.Wait();
}

// The packet belongs to this call on every path: it is deleted here when no connected pin wants
// it, and otherwise handed to QueuePacket, which frees it if it refuses it. The caller must not
// touch it again.
HRESULT YSourceFilter::DeliverPacket(YPacket* packet) {
    if (!packet) return E_POINTER;
    YSourcePin* pin = FindPinByStreamId(packet->streamId);
    if (!pin || !pin->IsConnected()) {
        delete packet;
        return S_FALSE;
    }
    if (packet->HasTime()) {
        // m_position keeps the absolute source time, so it is stored before the times are made
        // relative. With a pass starting at 50,000,000, a packet at 52,000,000 sets m_position to
        // 52,000,000 and is queued with a start of 2,000,000.
        m_position = packet->start;
        packet->start -= m_segmentStart;
        packet->stop -= m_segmentStart;
    }
    return pin->QueuePacket(packet);
}

void YSourceFilter::BeginFlushAllPins(REFERENCE_TIME start) {
    for (int i = 0; i < m_iPins; ++i)
        if (YSourcePin* pin = SourcePin(i)) pin->BeginFlushAt(start);
}

void YSourceFilter::EndFlushAllPins() {
    for (int i = 0; i < m_iPins; ++i)
        if (YSourcePin* pin = SourcePin(i)) pin->DeliverEndFlush();
}

void YSourceFilter::ChangeStartPosition(YSourcePin* /*pin*/, REFERENCE_TIME start) {
    // A seek that reaches every pin is carried out once.
    if (start == m_position) return;
    // Stored even without a worker: the first pass of the next one reads m_pendingStart and begins
    // there.
    m_position = m_pendingStart = start;
    if (!ThreadExists()) return;
    // The pins are flushed and restarted by one thread at a time.
    WaitForPreparedPins();
    // The order matters. The flush stops the pins' threads, the command then ends the worker's old
    // pass, and only after its answer are the queues cleared and the pins run again, so no packet
    // of the old pass can slip in behind the clearing.
    BeginFlushAllPins(start);
    SendWorkerCommand(kCmdSeek); // answered once the running pass has returned
    EndFlushAllPins();
    // The worker has answered the seek but waits on this event before it moves the source; without
    // the Set it would never begin the new pass.
    m_startEvent.Set();
}

DWORD YSourceFilter::ThreadProc() {
    const HRESULT started = OnStartStreaming();
    m_pinsPrepared.Set();
    if (FAILED(started)) {
        // A worker that failed to start still answers commands, because CallWorker blocks its
        // caller until a reply comes. A seek is acknowledged without effect and the exit ends the
        // thread.
        for (;;) {
            const DWORD command = GetRequest();
            Reply(0);
            if (command == kCmdExit) return 0;
        }
    }
    // No seek precedes the first pass, so the worker sets the event for its own Wait below, which
    // resets it again.
    m_startEvent.Set();
    bool commandTaken = false;
    for (;;) {
        // The previous command is answered only here, after DeliverSource has returned, which
        // tells the seek's sender that the old pass queues nothing more.
        if (commandTaken) Reply(0);
        const REFERENCE_TIME pending = m_pendingStart.load();
        // Without a seek the pending start is -1: packet times then count from 0, while SeekSource
        // is given the -1 itself.
        m_segmentStart = pending < 0 ? 0 : pending;
        // The source moves once the seek's sender has restarted the pins and no
        // longer counts its command as coming (the move would take it for the next).
        m_startEvent.Wait();
        SeekSource(pending);
        DeliverSource();
        // The pass is over, so each pin gets an end marker behind its last packet. A waiting
        // command means that the pass was interrupted or is about to be replaced, and no end of
        // stream is due.
        for (int i = 0; i < m_iPins; ++i) {
            if (WorkerRequestPending()) break;
            if (YSourcePin* pin = SourcePin(i)) pin->QueuePacket(nullptr);
        }
        const DWORD command = GetRequest();
        commandTaken = true;
        if (command == kCmdExit) break;
    }
    // The caller closes the thread after this reply, so a later Pause can make a new one.
    Reply(0);
    return 0;
}

STDMETHODIMP YSourceFilter::Pause() {
    // Read before CSource::Pause changes m_State. Only the step from stopped makes a worker;
    // pausing a running filter keeps the one it has.
    const bool wasStopped = m_State == State_Stopped;
    HRESULT hr = CSource::Pause();
    if (FAILED(hr)) return hr;
    if (wasStopped && !ThreadExists()) {
        // Reset before the thread exists, so that a seek cannot pass on the event left set by an
        // earlier run. If Create fails, no worker will set it, so it is set here again.
        m_pinsPrepared.Reset();
        if (!Create()) m_pinsPrepared.Set();
    }
    return S_OK;
}

STDMETHODIMP YSourceFilter::Run(REFERENCE_TIME tStart) {
    HRESULT hr = CSource::Run(tStart);
    return FAILED(hr) ? hr : S_OK;
}

STDMETHODIMP YSourceFilter::Stop() {
    // The worker ends while the pins' threads still exist. If it is waiting on a full queue, the
    // counted command makes QueuePacket give up, so it can reach GetRequest and answer.
    if (ThreadExists()) {
        SendWorkerCommand(kCmdExit);
        Close();
    }
    HRESULT hr = CSource::Stop();
    // Packets of the pass that ended must not open the next run: its pin
    // threads start before the new worker could flush them, and their times
    // belong to the old run.
    for (int i = 0; i < m_iPins; ++i)
        if (YSourcePin* pin = SourcePin(i)) pin->Queue().Clear();
    return FAILED(hr) ? hr : S_OK;
}

// --- Pin ------------------------------------------------------------------------------

YSourcePin::YSourcePin(HRESULT* phr, YSourceFilter* filter, const SourcePinInfo& info)
    : CSourceStream(NAME("YSourcePin"), phr, filter, info.name.c_str()),
      CSourceSeeking(NAME("YSourcePin seeking"), static_cast<IPin*>(this), phr, &m_seekLock),
      m_source(filter), m_types(info.mediaTypes), m_streamId(info.streamId), m_maxPackets(info.maxPackets),
      m_maxBytes(info.maxBytes) {
    m_rtDuration = filter->Duration();
    m_rtStart = 0;
    // Without a known duration the stop is the largest reference time, so the segment has no
    // practical end, and the seeking capabilities below are left out.
    m_rtStop = filter->Duration() > 0 ? filter->Duration() : REFERENCE_TIME(0x7FFFFFFFFFFFFFFF);
    m_dwSeekingCaps = AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;
    if (filter->Duration() > 0)
        m_dwSeekingCaps |= AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards;
}

YSourcePin::~YSourcePin() {
    m_queue.Clear();
}

STDMETHODIMP YSourcePin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IMediaSeeking) return CSourceSeeking::NonDelegatingQueryInterface(riid, ppv);
    return CSourceStream::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT YSourcePin::QueuePacket(YPacket* packet) {
    // Owned from the first line, so each early return frees the packet.
    std::unique_ptr<YPacket> owned(packet);
    if (!ThreadExists()) return E_FAIL;
    // Either limit alone makes the queue full. They are tested before the push, so the last packet
    // may exceed the byte limit: with 10,485,759 of 10,485,760 bytes queued, one more packet of
    // whatever size still goes in.
    while (!m_source->WorkerRequestPending() &&
           (m_queue.GetBytes() >= m_maxBytes || m_queue.GetCount() >= m_maxPackets)) {
        if (!ThreadExists()) return E_FAIL;
        Sleep(1);
    }
    if (m_source->WorkerRequestPending()) return E_FAIL;
    m_queue.Push(std::move(owned));
    return S_OK;
}

HRESULT YSourcePin::BeginFlushAt(REFERENCE_TIME start) {
    // A negative start, as Restart passes, leaves the seeking position as it was.
    if (start >= 0) {
        CAutoLock lock(CSourceSeeking::m_pLock);
        m_rtStart = start;
    }
    HRESULT hr = S_OK;
    // The flush comes before the stop: it releases a pin thread blocked downstream in a delivery,
    // which otherwise could not take the stop command that CSourceStream::Stop waits on.
    if (IsConnected()) hr = DeliverBeginFlush();
    if (ThreadExists()) CSourceStream::Stop();
    return hr;
}

HRESULT YSourcePin::DeliverEndFlush() {
    HRESULT hr = S_OK;
    if (IsConnected()) hr = CBaseOutputPin::DeliverEndFlush();
    // Cleared while the pin's thread is stopped. The Run below enters DoBufferProcessingLoop anew,
    // which announces a new segment before the first sample.
    m_queue.Clear();
    if (ThreadExists()) CSourceStream::Run();
    return hr;
}

HRESULT YSourcePin::CheckMediaType(const CMediaType* type) {
    if (!type) return E_POINTER;
    for (const CMediaType& mine : m_types)
        if (mine == *type) return S_OK;
    return E_INVALIDARG;
}

HRESULT YSourcePin::GetMediaType(int index, CMediaType* type) {
    if (!type) return E_POINTER;
    CAutoLock lock(m_pFilter->pStateLock());
    if (index < 0) return E_INVALIDARG;
    if (size_t(index) >= m_types.size()) return VFW_S_NO_MORE_ITEMS;
    *type = m_types[size_t(index)];
    return S_OK;
}


HRESULT YSourcePin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    if (!allocator || !request) return E_POINTER;
    ALLOCATOR_PROPERTIES wanted = *request;
    if (wanted.cBuffers < 1) wanted.cBuffers = 1;
    const CMediaType& type = m_mt;
    uint64_t size = type.GetSampleSize();
    BITMAPINFOHEADER header{};
    if (GetVideoBitmapHeader(&type, &header)) {
        const BITMAPINFOHEADER* bih = &header;
        // Width and height come from the stream: negative (top-down) heights
        // count by their size, and a product past a buffer size is refused.
        const uint64_t w = uint64_t(bih->biWidth < 0 ? -int64_t(bih->biWidth) : bih->biWidth);
        // Widened to 64 bits before the sign is changed, so even the lowest LONG has a positive
        // counterpart. A 640 by -480 picture gives 307,200, and the product of two such sizes
        // cannot overflow 64 bits.
        const uint64_t h = uint64_t(bih->biHeight < 0 ? -int64_t(bih->biHeight) : bih->biHeight);
        const uint64_t area = w * h;
        if (area > uint64_t(LONG_MAX)) return E_FAIL;
        size = std::max(size, area);
    } else {
        // Without a bitmap header the size is at least 512 KiB for video and 56 KiB for other
        // types. FillSample enlarges the buffers if a packet turns out bigger.
        size = std::max<uint64_t>(size, type.majortype == MEDIATYPE_Video ? 0x80000 : 0xE000);
    }
    wanted.cbBuffer = LONG(std::min<uint64_t>(size, uint64_t(LONG_MAX)));
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = allocator->SetProperties(&wanted, &actual);
    if (FAILED(hr)) return hr;
    return actual.cbBuffer < wanted.cbBuffer ? E_FAIL : S_OK;
}

HRESULT YSourcePin::OnThreadStartPlay() {
    m_discontinuityPending = true;
    REFERENCE_TIME start, stop;
    {
        // The lock covers only the copy; the downstream call below runs without it.
        CAutoLock lock(CSourceSeeking::m_pLock);
        start = m_rtStart;
        stop = m_rtStop;
    }
    return DeliverNewSegment(start, stop, m_dRateSeeking.load());
}

HRESULT YSourcePin::DoBufferProcessingLoop() {
    OnThreadStartPlay();
    Command command;
    for (;;) {
        // When HoldWhileBuffering returns true it has already taken the request into command, so
        // CheckRequest is skipped and the command is handled below the loop.
        while (!HoldWhileBuffering(&command) && !CheckRequest(&command)) {
            IMediaSample* sample = nullptr;
            HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
            if (FAILED(hr) || !sample) {
                Sleep(1);
                continue;
            }
            hr = FillSample(&sample);
            if (hr == S_OK) {
                // S_OK with a null sample means that there is nothing to deliver this time.
                if (!sample) continue;
                hr = Deliver(sample);
                sample->Release();
                // Anything but S_OK from downstream ends the loop without an end of stream; the
                // thread then waits for its next command.
                if (hr != S_OK) return S_OK;
                continue;
            }
            if (sample) sample->Release();
            if (hr == kFillNoPacket) {
                Sleep(1);
                continue;
            }
            // Both the end marker and a failure end the stream downstream, but only a failure also
            // reports EC_ERRORABORT with its code.
            DeliverEndOfStream();
            if (hr == kFillEndOfStream) return S_OK;
            m_pFilter->NotifyEvent(EC_ERRORABORT, hr, 0);
            return hr;
        }
        if (command == CMD_RUN || command == CMD_PAUSE) {
            Reply(0);
        } else if (command == CMD_STOP) {
            return S_FALSE; // the thread procedure answers it
        } else {
            Reply(static_cast<DWORD>(E_UNEXPECTED));
        }
    }
}

HRESULT YSourcePin::FillSample(IMediaSample** sample) {
    const int count = m_queue.GetCount();
    if (count == 0) return kFillNoPacket;
    // The last packet waits for what follows: untimed data may still join it.
    if (count == 1 && !m_queue.FrontIsEndMarker()) return kFillNoPacket;
    std::unique_ptr<YPacket> packet = m_queue.Pop();
    // A null packet is the end marker that the worker queued after its pass.
    if (!packet) return kFillEndOfStream;
    if (!packet->HasTime()) return kFillNoPacket;
    const double rate = m_dRateSeeking.load();
    // At rate 2.0 a packet starting at 20,000,000 is stamped 10,000,000.
    REFERENCE_TIME start = REFERENCE_TIME(double(packet->start) / rate);
    REFERENCE_TIME stop = REFERENCE_TIME(double(packet->stop) / rate);
    const size_t size = packet->data.size();
    if (size > size_t((*sample)->GetSize())) {
        (*sample)->Release();
        *sample = nullptr;
        // The allocator cannot be resized while samples are out, so ours is released first and the
        // flush makes downstream give back the ones it holds.
        HRESULT hr = DeliverBeginFlush();
        if (hr == S_OK) hr = CBaseOutputPin::DeliverEndFlush();
        if (hr == S_OK) hr = m_pAllocator->Decommit();
        ALLOCATOR_PROPERTIES props{};
        if (hr == S_OK) hr = m_pAllocator->GetProperties(&props);
        if (hr == S_OK) {
            // Half as much again, to spare a resize for each slightly larger packet: 100,000 bytes
            // ask for 150,000.
            const uint64_t grown = uint64_t(size) * 3 / 2;
            if (grown > uint64_t(LONG_MAX)) return E_OUTOFMEMORY;
            props.cbBuffer = LONG(grown);
            ALLOCATOR_PROPERTIES actual{};
            hr = m_pAllocator->SetProperties(&props, &actual);
        }
        if (hr == S_OK) hr = m_pAllocator->Commit();
        if (hr == S_OK) hr = GetDeliveryBuffer(sample, nullptr, nullptr, 0);
        // Success codes other than S_OK become E_FAIL, because the loop would read S_FALSE, which
        // equals kFillEndOfStream, as a normal end.
        if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
        if (!*sample || size > size_t((*sample)->GetSize())) return E_OUTOFMEMORY;
    }
    BYTE* data = nullptr;
    HRESULT hr = (*sample)->GetPointer(&data);
    if (FAILED(hr)) return hr;
    if (size) std::memcpy(data, packet->data.data(), size);
    hr = (*sample)->SetActualDataLength(LONG(size));
    if (SUCCEEDED(hr)) hr = (*sample)->SetTime(&start, &stop);
    if (SUCCEEDED(hr)) hr = (*sample)->SetMediaTime(nullptr, nullptr);
    if (SUCCEEDED(hr)) hr = (*sample)->SetDiscontinuity(packet->discontinuity || m_discontinuityPending);
    // The first sample after a start is marked as a sync point whatever its packet says.
    if (SUCCEEDED(hr)) hr = (*sample)->SetSyncPoint(m_discontinuityPending ? TRUE : packet->syncPoint != 0);
    // Times are relative to the pass, so data from before the seek position is negative: after a
    // seek to 50,000,000, a packet at 48,000,000 starts at -2,000,000 and is preroll.
    if (SUCCEEDED(hr)) hr = (*sample)->SetPreroll(start < 0);
    // Cleared only once every property is set, so after a failure the next sample still carries
    // the mark.
    if (SUCCEEDED(hr)) m_discontinuityPending = false;
    return hr;
}

void YSourcePin::Restart() {
    // A pin without a thread needs no restart: OnThreadStartPlay reads the new stop and rate when
    // the thread starts.
    if (!ThreadExists()) return;
    m_source->WaitForPreparedPins();
    BeginFlushAt(-1);
    DeliverEndFlush();
}

REFERENCE_TIME YSourcePin::SeekingStart() const {
    CAutoLock lock(CSourceSeeking::m_pLock);
    return m_rtStart;
}

REFERENCE_TIME YSourcePin::SeekingStop() const {
    CAutoLock lock(CSourceSeeking::m_pLock);
    return m_rtStop;
}

HRESULT YSourcePin::ChangeStart() {
    // A new start concerns the worker that all pins share, so it goes through the filter, whereas
    // a new stop or rate restarts this pin alone.
    m_source->ChangeStartPosition(this, SeekingStart());
    return S_OK;
}

HRESULT YSourcePin::ChangeStop() {
    Restart();
    return S_OK;
}

HRESULT YSourcePin::ChangeRate() {
    Restart();
    return S_OK;
}

} // namespace vek::ynf
