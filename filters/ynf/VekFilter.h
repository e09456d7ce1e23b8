#pragma once
// The streaming service's source: a title of the service played while it
// downloads. Its net stream speaks the service's packet protocol; the AVI
// reader parses the movie information from the header buffer and then reads
// the movie data from the movie window through the filter's buffer face; the
// pins are the AVI stream pins.

#include "filters/ynf/AviFilter.h"
#include "filters/ynf/NetStreamVek.h"

namespace vek::ynf {

// The reader's view of the service stream: the movie information while the
// header buffer exists, then the movie window (positions from the first byte
// of the movie data).
class VekBufferFace final : public YFileBase {
public:
    explicit VekBufferFace(YNetStreamVek& stream) : YFileBase(kBufferView), m_stream(stream) {}

    BOOL Open(const char*) override { return TRUE; }
    DWORD Read(void* buffer, DWORD count) override;
    uint64_t Seek(uint64_t position) override;
    BOOL Prefetch(uint64_t position) override;
    uint64_t Tell() override { return m_position.load(); }
    // The movie size; while the header is read, at least the information's expanded size.
    uint64_t GetSize() override;
    BOOL Close() override { return TRUE; }

private:
    YNetStreamVek& m_stream;
    std::atomic<uint32_t> m_position{0};
};

// The service filter's pins behave as the AVI filter's; the one difference
// (no 4096-byte floor for audio buffers) is asked of the host
// (AudioBufferMinimum), so the classes are shared.
using CVEK_Stream = CAVI_Stream;
using CVEK_VStream = CAVI_VStream;
using CVEK_AStream = CAVI_AStream;

class CVEK_Filter final : public IYnf, public IFileSourceFilter, public CSource, public AviPinHost {
public:
    static CUnknown* WINAPI CreateInstance(LPUNKNOWN owner, HRESULT* phr);
    CVEK_Filter(LPUNKNOWN owner, HRESULT* phr);
    ~CVEK_Filter() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    STDMETHODIMP Load(LPCOLESTR url, const AM_MEDIA_TYPE* type) override;
    STDMETHODIMP GetCurFile(LPOLESTR* url, AM_MEDIA_TYPE* type) override;

    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;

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
    uint32_t MovieEnd() const override { return uint32_t(m_net.MovieSize()); }
    bool AudioBufferMinimum() const override { return false; }

    YNetStreamVek& NetStream() { return m_net; }

private:
    class Net final : public YNetStreamVek {
    public:
        explicit Net(CVEK_Filter& owner) : m_owner(owner) {}
        ~Net() override { StopAndWait(); }

    protected:
        void OnNetStreamEvent(int code, int value) override { m_owner.OnNetStreamEvent(code, value); }
        void TranslateStreamEvent(int code, int value) override { m_owner.TranslateStreamEvent(code, value); }

    private:
        CVEK_Filter& m_owner;
    };

    void OnNetStreamEvent(int code, int value);
    void TranslateStreamEvent(int code, int value);
    void MakePins();

    std::wstring m_url;
    bool m_loaded = false;
    std::atomic<bool> m_stopping{false};
    std::atomic<IMediaControl*> m_control{nullptr};
    std::mutex m_bufferingLock;
    std::atomic<int32_t> m_readerState{kAviReaderIdle};
    VekBufferFace m_face{m_net};
    YAviReadHandler m_reader;
    Net m_net{*this};
};

} // namespace vek::ynf
