#pragma once
// The AVI network source: an AVI file on an HTTP server played while it
// downloads. Its net stream fetches the header part and the index first and
// then a window of the movie data; the AVI reader reads those buffers through
// the filter's buffer face; one pin per video or audio stream delivers the
// samples the reader's read-ahead cache queues. A pin that finds too little
// read ahead holds the graph paused and reports EC_YNF_BUFFERING until enough
// is there (100: the host runs the graph again).

#include "filters/ynf/IYnf.h"
#include "filters/ynf/AviReader.h"
#include "filters/ynf/NetStreamAvi.h"
#include "filters/ynf/YnfGuids.h"

#include "platform/dshow/Source.h"
#include "platform/dshow/SourceSeeking.h"
#include "platform/dshow/Streams.h"

#include <atomic>
#include <mutex>
#include <string>

namespace vek::ynf {

// Reader states (IYnf::GetReaderState) of the AVI-based network sources.
inline constexpr int32_t kAviReaderIdle = 1;
inline constexpr int32_t kAviReaderOpening = 2;
inline constexpr int32_t kAviReaderReady = 3;
inline constexpr int32_t kAviReaderBuffering = 4;

// What an AVI stream pin asks of its filter (the AVI and the service filters).
class AviPinHost {
public:
    virtual ~AviPinHost() = default;
    virtual bool NeedBuffering() = 0;
    virtual bool BufferingDone() = 0;
    virtual int BufferPercent() = 0;
    virtual bool NetRequestPending() = 0;
    virtual bool NetComplete() = 0;
    virtual bool NetRunning() = 0;
    virtual YAviReadHandler& Reader() = 0;
    virtual std::mutex& BufferingLock() = 0;
    virtual IMediaControl* MediaControl() const = 0;
    virtual void SetReaderState(int32_t state) = 0;
    // The end of the movie data in the reader's positions.
    virtual uint32_t MovieEnd() const = 0;
    // Audio buffers of at least 4096 bytes.
    virtual bool AudioBufferMinimum() const = 0;
};

// The reader's view of the net stream's three buffers, each at its range of
// file positions.
class AviBufferFace final : public YFileBase {
public:
    explicit AviBufferFace(YNetStreamAvi& stream) : YFileBase(kBufferView), m_stream(stream) {}

    BOOL Open(const char*) override { return TRUE; }
    // 0 while a download request is pending, or when no buffer holds the whole request.
    DWORD Read(void* buffer, DWORD count) override;
    // Clamped to the window of the buffer whose range holds the position; a
    // position in no range leaves the read position where it was.
    uint64_t Seek(uint64_t position) override;
    // TRUE when the download was moved to the position (outside the movie window).
    BOOL Prefetch(uint64_t position) override;
    uint64_t Tell() override { return m_position.load(); }
    uint64_t GetSize() override { return m_stream.ResourceSize() & 0xFFFFFFFFu; }
    BOOL Close() override { return TRUE; }

private:
    YNetStreamAvi& m_stream;
    std::atomic<uint32_t> m_position{0};
};

class CAVI_Stream : public CSourceStream, public CSourceSeeking {
public:
    // Samples taken but not delivered this time (a stale or dropped sample, or audio before the segment).
    static constexpr HRESULT kNothingThisTime = 256;

    CAVI_Stream(HRESULT* phr, CSource* filter, AviPinHost* host, YAviReadStream* stream, const wchar_t* name);

    // Two CUnknown bases (the pin's and the seeking part's): the pin's one owns.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        return CSourceStream::GetOwner()->QueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return CSourceStream::GetOwner()->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return CSourceStream::GetOwner()->Release(); }
    STDMETHODIMP_(ULONG) NonDelegatingAddRef() override { return CSourceStream::NonDelegatingAddRef(); }
    STDMETHODIMP_(ULONG) NonDelegatingRelease() override { return CSourceStream::NonDelegatingRelease(); }
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    STDMETHODIMP Notify(IBaseFilter*, Quality) override { return S_OK; }
    YAviReadStream* Stream() const { return m_stream; }

protected:
    HRESULT FillBuffer(IMediaSample* sample) override;
    HRESULT OnThreadStartPlay() override;
    HRESULT DoBufferProcessingLoop() override;
    HRESULT GetMediaType(CMediaType* type) override;
    using CSourceStream::GetMediaType;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT CompleteConnect(IPin* receivePin) override;
    HRESULT BreakConnect() override;
    // 1 video (a sample before the segment goes out as preroll), 2 audio (it is not delivered).
    virtual int PrerollPolicy() const = 0;
    virtual void BuildMediaType() = 0;
    HRESULT RestartAfterSeek();

    HRESULT ChangeStart() override { return RestartAfterSeek(); }
    HRESULT ChangeStop() override { return RestartAfterSeek(); }
    HRESULT ChangeRate() override { return RestartAfterSeek(); }

    // For the constructors of the subclasses (virtual calls are not made from the base's).
    void Init();

    AviPinHost* m_avi;
    YAviReadStream* m_stream;
    CMediaType m_type;
    // Streaming thread only.
    REFERENCE_TIME m_lastStop = 0;
    bool m_firstSample = true;

private:
    // The seeking lock: the streaming thread reads the positions under it while
    // the filter's Stop may hold the state lock and wait for that thread.
    CCritSec m_seekLock;

    // True when the loop took a command while it held the graph (*command holds it).
    bool HoldForBuffering(Command* command, bool* again);
};

class CAVI_VStream final : public CAVI_Stream {
public:
    CAVI_VStream(HRESULT* phr, CSource* filter, AviPinHost* host, YAviReadStream* stream, const wchar_t* name);

protected:
    int PrerollPolicy() const override { return 1; }
    void BuildMediaType() override;
};

class CAVI_AStream final : public CAVI_Stream {
public:
    CAVI_AStream(HRESULT* phr, CSource* filter, AviPinHost* host, YAviReadStream* stream, const wchar_t* name);

protected:
    int PrerollPolicy() const override { return 2; }
    void BuildMediaType() override;
};

class CAVI_Filter final : public IYnf, public IFileSourceFilter, public CSource, public AviPinHost {
public:
    // Reader states (IYnf::GetReaderState).
    enum ReaderState : int32_t { kIdle = kAviReaderIdle, kOpening = kAviReaderOpening, kReady = kAviReaderReady,
                                 kBuffering = kAviReaderBuffering };

    static CUnknown* WINAPI CreateInstance(LPUNKNOWN owner, HRESULT* phr);
    CAVI_Filter(LPUNKNOWN owner, HRESULT* phr);
    ~CAVI_Filter() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IFileSourceFilter
    STDMETHODIMP Load(LPCOLESTR url, const AM_MEDIA_TYPE* type) override;
    STDMETHODIMP GetCurFile(LPOLESTR* url, AM_MEDIA_TYPE* type) override;

    // IBaseFilter
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;

    // IYnf
    STDMETHODIMP GetStreamText(char* buffer, int size) override;
    STDMETHODIMP SetRequestBlock(const void* block) override;
    STDMETHODIMP GetRequestBlock(void* block) override;
    STDMETHODIMP GetReaderState(int32_t* state) override;
    STDMETHODIMP GetAvailableTimes(LONGLONG* start, LONGLONG* stop) override;
    STDMETHODIMP GetSubtitleState(int32_t* state) override;
    STDMETHODIMP SaveDownloadToFile(const wchar_t* path) override;
    STDMETHODIMP SetConnectionBlock(const void* block) override;
    STDMETHODIMP GetConnectionBlock(void* block) override;

    // AviPinHost
    bool NeedBuffering() override;
    bool BufferingDone() override;
    int BufferPercent() override;
    bool NetRequestPending() override { return m_net.IsRequestPending(); }
    bool NetComplete() override { return m_net.IsComplete(); }
    bool NetRunning() override { return m_net.IsRunning(); }
    YAviReadHandler& Reader() override { return m_reader; }
    std::mutex& BufferingLock() override { return m_bufferingLock; }
    IMediaControl* MediaControl() const override { return m_control.load(); }
    void SetReaderState(int32_t state) override { m_readerState = state; }
    uint32_t MovieEnd() const override { return m_movieEnd.load(); }
    bool AudioBufferMinimum() const override { return true; }

    YNetStreamAvi& NetStream() { return m_net; }
    AviBufferFace& Face() { return m_face; }
    int32_t ReaderState() const { return m_readerState.load(); }
    bool Stopping() const { return m_stopping.load(); }

private:
    class Net final : public YNetStreamAvi {
    public:
        explicit Net(CAVI_Filter& owner) : m_owner(owner) {}
        ~Net() override { StopAndWait(); }

    protected:
        void OnNetStreamEvent(int code, int value) override { m_owner.OnNetStreamEvent(code, value); }
        void TranslateStreamEvent(int code, int value) override { m_owner.TranslateStreamEvent(code, value); }

    private:
        CAVI_Filter& m_owner;
    };

    void OnNetStreamEvent(int code, int value);
    void TranslateStreamEvent(int code, int value);
    void MakePins();

    std::wstring m_url;
    bool m_loaded = false;
    std::atomic<bool> m_stopping{false};
    std::atomic<IMediaControl*> m_control{nullptr};
    std::mutex m_bufferingLock;
    std::atomic<int32_t> m_readerState{kIdle};
    std::atomic<uint32_t> m_movieEnd{0};
    // Declared in this order so that they go in reverse: the download thread
    // first (it opens the reader), then the reader (its cache reads the face).
    AviBufferFace m_face{m_net};
    YAviReadHandler m_reader;
    Net m_net{*this};
};

} // namespace vek::ynf
