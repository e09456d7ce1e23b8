#pragma once
// The text pass-through filter: the engine puts it between a splitter's
// subtitle pin and whatever that pin fed. Every sample passes through
// unchanged; on its way its text is queued for the subtitle module, which
// drains the queue through ISubtitleStream.
//
// Locks: `receiveLock` (the input pin's) orders Receive and NewSegment; the
// queue lock guards the queue, the last handed-out text and what the input
// connection decided (track name, codec-private bytes, format). It is never
// held while text is converted or a sample goes downstream, and the filter
// never calls into the subtitle module, whose own lock is taken before this
// one (GetNextSample).

#include "filters/captionmixer/TextPayload.h"
#include "platform/dshow/Streams.h"
#include "subtitle/ISubPicProvider.h"
#include "subtitle/ISubtitleStream.h"

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CTextPassThruFilter;

class CTextPassThruInputPin final : public CBaseInputPin {
public:
    CTextPassThruInputPin(CTextPassThruFilter* filter, CCritSec* lock, HRESULT* phr);

    // MEDIATYPE_Text (null or FOURCC-base subtype) and MEDIATYPE_Subtitle
    // (UTF8, SSA, ASS); E_FAIL for anything else.
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;

    STDMETHODIMP Receive(IMediaSample* pSample) override;
    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;

    // The connection's type; false when the pin is not connected.
    bool ConnectionType(CMediaType& type) const;
    // The allocator upstream chose (no reference added), or null.
    IMemAllocator* PeekAllocator() const { return m_pAllocator; }

private:
    CTextPassThruFilter* m_filter;
    CCritSec m_receiveLock;
};

class CTextPassThruOutputPin final : public CBaseOutputPin {
public:
    CTextPassThruOutputPin(CTextPassThruFilter* filter, CCritSec* lock, HRESULT* phr);

    // Exactly the input connection's type.
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    // Asks for the input allocator's properties; E_FAIL when fewer or smaller
    // buffers are granted.
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* ppropInputRequest) override;

private:
    CTextPassThruFilter* m_filter;
};

// The filter lock comes first among the bases so that it outlives the base
// filter, which may use it until its own destructor ends.
//
// The player control reads the same queue through ISubTextStream, by position:
// a position is the low 32 bits of a sample's sequence number (never 0), so a
// position whose sample is gone answers as a missing record. A text handed
// out there is a copy that outlives its sample: the last kKeptTexts copies
// stay, so a reader on one thread keeps its text while another reader's
// GetEntryText drops the sample, and the byte bound never frees a text in use.
class CTextPassThruFilter final : public CCritSec,
                                  public CBaseFilter,
                                  public ISubtitleStream,
                                  public ISubTextStream {
public:
    // Queued text beyond this many bytes pushes out the oldest samples: a
    // track nobody reads stays bounded until its next segment.
    static constexpr size_t kMaxQueuedBytes = size_t{16} << 20;
    static constexpr size_t kKeptTexts = 64;

    static CUnknown* CALLBACK CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);
    CTextPassThruFilter(LPUNKNOWN pUnk, HRESULT* phr);
    ~CTextPassThruFilter() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    int GetPinCount() override { return 2; }
    CBasePin* GetPin(int n) override;

    // ISubtitleStream
    STDMETHODIMP GetFormat(int* format) override;
    STDMETHODIMP GetNextSample(wchar_t** text, int64_t* start, int64_t* stop) override;
    STDMETHODIMP GetCodecPrivate(const void** data, int* size) override;
    STDMETHODIMP GetTrackName(wchar_t** name) override;

    // ISubTextStream
    STDMETHODIMP_(SUBPOSITION) GetFirstEntry() override;
    STDMETHODIMP_(SUBPOSITION) GetLastEntry() override;
    STDMETHODIMP_(SUBPOSITION) GetNextEntry(SUBPOSITION pos) override;
    STDMETHODIMP_(SUBPOSITION) GetPrevEntry(SUBPOSITION pos) override;
    STDMETHODIMP_(SUBPOSITION) FindEntryAt(SUBPOSITION unused, int64_t time) override;
    STDMETHODIMP GetEntryText(SUBPOSITION pos, wchar_t** text) override;
    STDMETHODIMP GetEntryStart(SUBPOSITION pos, int64_t* start) override;
    STDMETHODIMP GetEntryDuration(SUBPOSITION pos, int64_t* duration) override;

    CTextPassThruInputPin* InputPin() const { return m_inputPin.get(); }
    CTextPassThruOutputPin* OutputPin() const { return m_outputPin.get(); }

    // Track name, codec-private bytes and format from a new input connection.
    void TakeConnection(const CMediaType& type, IPin* upstream);
    // Queues the texts of one sample's payload.
    void QueueText(vek::captionmixer::PayloadKind kind, const uint8_t* data, size_t size, int64_t start,
                   int64_t stop);
    void ClearQueue();

private:
    std::unique_ptr<CTextPassThruInputPin> m_inputPin;
    std::unique_ptr<CTextPassThruOutputPin> m_outputPin;
    std::mutex m_queueLock;
    std::wstring m_lastSampleText;
    std::deque<vek::captionmixer::TextSample> m_queue;
    uint64_t m_nextSeq = 1;
    // Copies of the texts handed out, newest last, by sequence number.
    std::deque<std::pair<uint64_t, std::unique_ptr<wchar_t[]>>> m_handedTexts;
    // The queue index of a position, or -1; m_queueLock held.
    ptrdiff_t IndexOfPosition(SUBPOSITION pos) const;
    size_t m_queuedBytes = 0;
    std::wstring m_trackName;
    std::vector<uint8_t> m_codecPrivate;
    int m_format = 0; // 0 plain text samples, 1 ASS/SSA samples
};
