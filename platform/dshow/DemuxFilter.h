#pragma once
// CDemuxFilter: the demultiplexing filter over the media engines' Demuxer,
// behind both the stock splitter (input pin pulling through IAsyncReader) and
// the built-in source module (IFileSourceFilter over a file). One output pin
// per stream that something can take, with the types of MediaTypeBuilder.
//
// Streaming. While the filter is active one demuxing thread reads packets
// into a queue per output pin, and each connected pin delivers its queue on a
// thread of its own, so that a downstream filter that blocks (a paused
// renderer holding its sample) holds up only its own pin. Reading stops while
// a pin's queue is full, unless an audio or video pin has run dry (a badly
// interleaved file), up to a bound on all queued data. Unconnected pins'
// streams are not read. Sample times are the packets' times (presentation,
// else decoding time) less the segment start, divided by the rate; the stop
// time adds the duration when it is known; key frames are sync points and the
// first sample after a start or seek is a discontinuity. Attached pictures
// (album art) are delivered once per segment as one sample at time 0.
//
// Errors while streaming: data the demuxer cannot recover from, or a failing
// source, is reported with EC_ERRORABORT (VFW_E_INVALID_FILE_FORMAT, or the
// source's error / VFW_E_FILE_TOO_SHORT) and every pin then ends its stream.
//
// Seeking. Every output pin answers IMediaSeeking (media time only). A graph
// passes a seek to every renderer, so every connected pin: the first call
// seeks, and the same seek arriving at the other pins within a moment is
// answered with its result without seeking again. A new start flushes
// downstream, moves the demuxer and starts a new segment on every pin; with
// AM_SEEKING_SeekToKeyFrame (or the key-frame seek mode) the segment starts
// at the key frame found, which AM_SEEKING_ReturnTime hands back: the last one
// at or before the target, or, for a target ahead of where playback stands
// (once the filter has run), the first one at or after it; otherwise it
// starts at the time asked and the frames before it arrive with negative
// times for the decoders to drop. The stop position ends each pin's stream at
// the first packet at or after it.

#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/MediaTypeBuilder.h"
#include "platform/media/Demuxer.h"

#include <atomic>
#include <chrono>
#include <set>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CDemuxFilter;

class CDemuxOutputPin final : public CBaseOutputPin, public IMediaSeeking {
public:
    CDemuxOutputPin(CDemuxFilter* filter, HRESULT* phr, const std::wstring& name, const vek::media::StreamInfo& stream,
                    std::vector<CMediaType> types);
    ~CDemuxOutputPin() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;
    STDMETHODIMP Notify(IBaseFilter* pSender, Quality q) override;

    // IMediaSeeking, answered by the filter.
    STDMETHODIMP GetCapabilities(DWORD* pCapabilities) override;
    STDMETHODIMP CheckCapabilities(DWORD* pCapabilities) override;
    STDMETHODIMP IsFormatSupported(const GUID* pFormat) override;
    STDMETHODIMP QueryPreferredFormat(GUID* pFormat) override;
    STDMETHODIMP GetTimeFormat(GUID* pFormat) override;
    STDMETHODIMP IsUsingTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP SetTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP GetDuration(LONGLONG* pDuration) override;
    STDMETHODIMP GetStopPosition(LONGLONG* pStop) override;
    STDMETHODIMP GetCurrentPosition(LONGLONG* pCurrent) override;
    STDMETHODIMP ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                   const GUID* pSourceFormat) override;
    STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) override;
    STDMETHODIMP GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
    STDMETHODIMP GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
    STDMETHODIMP SetRate(double dRate) override;
    STDMETHODIMP GetRate(double* pdRate) override;
    STDMETHODIMP GetPreroll(LONGLONG* pllPreroll) override;

    const vek::media::StreamInfo& Stream() const { return m_stream; }

private:
    friend class CDemuxFilter;
    struct Item {
        bool endOfStream = false;
        vek::media::Packet packet;
    };

    // Called by the filter with its queue lock held.
    bool Wanted() const { return m_running && !m_ended && !m_done; }
    // Thread control (filter lock held).
    void StartThread(REFERENCE_TIME segmentStart, REFERENCE_TIME segmentStop, double rate);
    void JoinThread();
    void ThreadProc();
    HRESULT DeliverPacket(const vek::media::Packet& packet, bool discontinuity);
    HRESULT EnsureBufferSize(LONG size);

    CDemuxFilter* m_demux;
    vek::media::StreamInfo m_stream;
    std::vector<CMediaType> m_types;
    bool m_textPrefixed = false; // mov_text: a 16-bit length before the text

    // Guarded by the filter's queue lock.
    std::deque<Item> m_queue;
    size_t m_queuedBytes = 0;
    bool m_running = false; // the delivery thread runs
    bool m_stop = false;    // the delivery thread is asked to end
    bool m_ended = false;   // end of stream queued: nothing more to read for it
    bool m_done = false;    // downstream refused more (until the next segment)

    std::thread m_thread;
    REFERENCE_TIME m_segmentStart = 0, m_segmentStop = 0;
    double m_rate = 1.0;
};

class CDemuxFilter : public CBaseFilter {
public:
    CDemuxFilter(LPCTSTR pName, LPUNKNOWN pUnk, REFCLSID clsid);
    ~CDemuxFilter() override;

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;

    // Opens the demuxer over the source and makes the output pins.
    // VFW_E_INVALID_FILE_FORMAT for data no demuxer reads (or with no audio or
    // video stream to play), the source's error (E_FAIL) when it cannot be read,
    // VFW_E_WRONG_STATE while active.
    HRESULT OpenSource(std::shared_ptr<vek::media::ByteSource> source, const vek::media::DemuxerOptions& options);
    // Disconnects and deletes the output pins and closes the demuxer (the filter is stopped first).
    void CloseSource();
    bool IsSourceOpen() const { return m_open; }

    // Every seek lands on a key frame (true), or only those asked to (false, the default).
    void SetKeyFrameSeeking(bool keyFramesOnly) { m_keyFrameSeeking = keyFramesOnly; }
    bool KeyFrameSeeking() const { return m_keyFrameSeeking; }
    // Lets the first seek that needs it scan the file for its key frames
    // when the format indexes as it reads (see Demuxer::RebuildIndex).
    void SetIndexRebuilding(bool enable) { m_rebuildIndex = enable; }
    bool IndexRebuilding() const { return m_rebuildIndex; }
    // Whether attached pictures get pins; taken at the next OpenSource.
    void SetAttachedPictures(bool enable) { m_attachedPictures = enable; }
    bool AttachedPictures() const { return m_attachedPictures; }

    // The clockwise rotation of the index-th video stream (album art not
    // counted), in whole degrees; false when there is no such stream.
    bool VideoRotation(int index, int& degrees) const;
    // How far the data there is now reaches (the duration, or for a source that is
    // still growing the time of the furthest packet read or estimated from its length).
    LONGLONG AvailableDuration();
    LONGLONG Duration() const;

    // For the pins.
    HRESULT PinSeek(CDemuxOutputPin* pin, LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags);
    HRESULT PinSetRate(CDemuxOutputPin* pin, double rate);
    void GetSegment(LONGLONG& start, LONGLONG& stop, double& rate) const;
    bool CanSeek() const { return m_seekInfo.canSeek; }
    std::mutex& QueueLock() { return m_queueMutex; }
    std::condition_variable& QueueChanged() { return m_queueChanged; }
    CCritSec* FilterLock() { return &m_filterLock; }

protected:
    // The splitter's input pin, placed before the outputs; null for a source.
    virtual CBasePin* InputPin() { return nullptr; }
    CCritSec m_filterLock;

private:
    // The stop position asked for, else the duration.
    REFERENCE_TIME StopPosition() const;
    // Thread control, filter lock held.
    void StartStreaming();
    void RequestStop();
    void JoinStreaming();
    // Moves the demuxer for a segment starting at `start`; with `keyFrame` to
    // the key frame at or before it, or with `forward` at or after it when
    // there is one.
    HRESULT MoveTo(REFERENCE_TIME start, bool keyFrame, bool forward, REFERENCE_TIME& actualStart);
    // Where playback of the running segment stands (media time); kNoTime without a clock.
    REFERENCE_TIME RunningPosition();
    void DemuxThreadProc();
    bool WaitForRoom();
    // Play time between the first and the last packet queued for a pin (under the queue lock).
    static vek::media::MediaTime QueuedTime(const CDemuxOutputPin& pin);
    void Route(vek::media::Packet&& packet);
    void EndAllStreams();
    void QueueAttachedPictures();

    vek::media::Demuxer m_demuxer;
    std::shared_ptr<vek::media::ByteSource> m_source;
    std::vector<CDemuxOutputPin*> m_pins;           // owned
    std::vector<CDemuxOutputPin*> m_pinOfStream;    // by stream index; null for streams without a pin
    bool m_open = false;
    vek::media::SeekInfo m_seekInfo;
    std::atomic<LONGLONG> m_duration{0};
    int64_t m_lengthAtOpen = 0;
    std::atomic<LONGLONG> m_furthest{0};
    std::atomic<bool> m_growing{false}; // the source has been seen growing
    std::atomic<bool> m_localFile{false}; // a regular local file, read at disk speed
    std::atomic<bool> m_keyFrameSeeking{false};
    std::atomic<bool> m_rebuildIndex{false};
    bool m_indexRebuilt = false;
    std::atomic<bool> m_attachedPictures{true};

    // Segment: changed under the filter lock, read without it (a renderer
    // asks for the stop position on the streaming thread at its end).
    std::atomic<REFERENCE_TIME> m_start{0};
    std::atomic<REFERENCE_TIME> m_stop{MAX_TIME}; // MAX_TIME: to the end
    std::atomic<double> m_rate{1.0};
    // The demuxer has read on since it was last moved (or a move failed); while
    // it has not, it stands at the start of m_demuxerStart's segment.
    bool m_positionDirty = false;
    REFERENCE_TIME m_demuxerStart = 0;
    // Where playback stood when it was last paused from running, or the start
    // of the segment a seek made after that (filter lock); kNoTime when the
    // filter has not run since it was stopped.
    REFERENCE_TIME m_standing = vek::media::kNoTime;

    // The last seek, which the graph passes on through every renderer, so
    // every connected pin: the other pins' calls for it change nothing.
    std::set<CDemuxOutputPin*> m_seekEchoes;
    REFERENCE_TIME m_lastSeekAsked = -1;
    DWORD m_lastSeekFlags = 0;
    std::chrono::steady_clock::time_point m_lastSeekDone;

    // Packets read by a seek that looked for its key frame, routed first.
    std::deque<vek::media::Packet> m_pending;

    std::mutex m_queueMutex;
    std::condition_variable m_queueChanged;
    bool m_stopDemux = false; // guarded by m_queueMutex
    std::atomic<REFERENCE_TIME> m_routeStop{0};
    std::thread m_demuxThread;
};

namespace vek::dshow {

// A ByteSource over a connected IAsyncReader: synchronous reads cut at the
// length available (a download still growing), the file name of the
// upstream source filter as the name hint.
std::shared_ptr<vek::media::ByteSource> CreateAsyncReaderByteSource(IAsyncReader* reader, const std::string& nameHint);

} // namespace vek::dshow
