// FFmpeg Splitter: the demuxing filter with an input pin that pulls the
// container's bytes through the upstream pin's IAsyncReader (see MediaFilters.h).

#include "platform/com/ComPtr.h"
#include "platform/com/ComRuntime.h"
#include "platform/dshow/DemuxFilter.h"
#include "platform/dshow/MediaFilters.h"
#include "platform/text/TextConv.h"

#include <algorithm>
#include <new>

namespace vek::dshow {

namespace {

// Lets the demuxer read a container through an upstream pin's IAsyncReader. While connecting, the
// input pin takes the reader in CheckConnect, then CompleteConnect wraps it in a byte source and
// opens the demuxer on it, so a file that cannot be read fails the connection itself. From then on
// data is pulled by offset through ReadAt, not pushed by upstream. BreakConnect undoes this,
// closing the source before it releases the pin's reader. The byte source holds its own reference,
// so its reader stays alive however long the source is kept.
class AsyncReaderByteSource final : public vek::media::ByteSource {
public:
    AsyncReaderByteSource(IAsyncReader* reader, std::string nameHint) : m_reader(reader), m_name(std::move(nameHint)) {
        m_reader->AddRef();
    }
    ~AsyncReaderByteSource() override { m_reader->Release(); }

    // Returns the number of bytes read, 0 at the end or after a short read, and -1 on failure.
    int64_t ReadAt(int64_t offset, void* buffer, size_t size) override {
        if (offset < 0) return -1;
        LONGLONG total = 0, available = 0;
        if (FAILED(m_reader->Length(&total, &available))) return -1;
        // SyncRead tells a short read only by S_FALSE, without the count: stay
        // within the bytes there are.
        const int64_t end = available > 0 ? available : total;
        if (offset >= end) return 0;
        // One read is capped at 16 MiB, which also keeps the cast to LONG in range. Asking for
        // 65536 bytes at offset 1000000 of 1010000 reads 10000; callers must expect fewer bytes
        // than they asked for.
        const LONG length = static_cast<LONG>(std::min<int64_t>({static_cast<int64_t>(size), end - offset, 1 << 24}));
        if (length <= 0) return 0;
        const HRESULT hr = m_reader->SyncRead(offset, length, static_cast<BYTE*>(buffer));
        if (hr == S_OK) return length;
        return FAILED(hr) ? -1 : 0;
    }
    int64_t Length() override {
        LONGLONG total = 0, available = 0;
        if (FAILED(m_reader->Length(&total, &available))) return -1;
        // The same choice of end as in ReadAt, so that length and reads agree.
        return available > 0 ? available : total;
    }
    bool LengthMayGrow() override {
        LONGLONG total = 0, available = 0;
        // Fewer bytes available than in total means the source is still arriving.
        return SUCCEEDED(m_reader->Length(&total, &available)) && available < total;
    }
    std::string NameHint() override { return m_name; }

private:
    IAsyncReader* m_reader;
    std::string m_name;
};

class FfmpegSplitter;

class SplitterInputPin final : public CBasePin {
public:
    SplitterInputPin(FfmpegSplitter* filter, CCritSec* lock, HRESULT* phr);
    ~SplitterInputPin() override;

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT CheckConnect(IPin* pPin) override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT BreakConnect() override;

    // A pull-mode pin has no stream calls from upstream.
    STDMETHODIMP BeginFlush() override { return S_OK; }
    STDMETHODIMP EndFlush() override { return S_OK; }
    STDMETHODIMP EndOfStream() override { return S_OK; }

private:
    // Not a counted reference: the filter owns this pin and deletes it.
    FfmpegSplitter* m_splitter;
    IAsyncReader* m_reader = nullptr; // one reference while connecting or connected
};

class FfmpegSplitter final : public CDemuxFilter {
public:
    FfmpegSplitter(LPUNKNOWN pUnk, HRESULT* phr) : CDemuxFilter(NAME("FFmpeg Splitter"), pUnk, CLSID_FfmpegSplitter) {
        // The pin shares the filter's lock and can report its own failure through phr.
        m_input = new (std::nothrow) SplitterInputPin(this, FilterLock(), phr);
        if (!m_input && phr) *phr = E_OUTOFMEMORY;
    }
    ~FfmpegSplitter() override {
        // The source is closed while the pin it was opened through still exists.
        CloseSource();
        delete m_input;
    }

protected:
    CBasePin* InputPin() override { return m_input; }

private:
    SplitterInputPin* m_input = nullptr;
};

// Finds the file name behind the upstream pin as a hint for the demuxer. An empty result is normal
// for a filter that is not a file source.
std::string SourceNameOf(IPin* pin) {
    PIN_INFO info{};
    if (FAILED(pin->QueryPinInfo(&info)) || !info.pFilter) return {};
    ComPtr<IBaseFilter> filter;
    // QueryPinInfo returned the filter with a reference added; attaching takes it over, so it is
    // released on every path.
    filter.Attach(info.pFilter);
    ComPtr<IFileSourceFilter> source;
    if (FAILED(filter->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(source.ReleaseAndGetAddressOf()))))
        return {};
    LPOLESTR name = nullptr;
    AM_MEDIA_TYPE type{};
    if (FAILED(source->GetCurFile(&name, &type)) || !name) return {};
    // GetCurFile allocates both the type's format block and the name, and the caller frees them.
    FreeMediaType(type);
    std::string hint = vek::text::WideToUtf8(name);
    CoTaskMemFree(name);
    return hint;
}

SplitterInputPin::SplitterInputPin(FfmpegSplitter* filter, CCritSec* lock, HRESULT* phr)
    : CBasePin(NAME("Splitter input pin"), filter, lock, phr, L"Input", PINDIR_INPUT), m_splitter(filter) {}

SplitterInputPin::~SplitterInputPin() {
    if (m_reader) m_reader->Release();
}

HRESULT SplitterInputPin::CheckMediaType(const CMediaType* pmt) {
    CheckPointer(pmt, E_POINTER);
    return *pmt->Type() == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT SplitterInputPin::CheckConnect(IPin* pPin) {
    HRESULT hr = CBasePin::CheckConnect(pPin);
    if (FAILED(hr)) return hr;
    // A connection attempt may follow one that failed, so a reader left from before is released
    // first.
    if (m_reader) {
        m_reader->Release();
        m_reader = nullptr;
    }
    // The reference QueryInterface adds is the one m_reader keeps until BreakConnect, the next
    // attempt or the destructor.
    if (FAILED(pPin->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&m_reader)))) {
        m_reader = nullptr;
        return VFW_E_NO_TRANSPORT;
    }
    return S_OK;
}

HRESULT SplitterInputPin::CompleteConnect(IPin* pReceivePin) {
    if (!m_reader) return VFW_E_NO_TRANSPORT;
    auto source = CreateAsyncReaderByteSource(m_reader, SourceNameOf(pReceivePin));
    HRESULT hr = m_splitter->OpenSource(source, {});
    // The pin reports an unreadable container as an unsupported stream; other errors pass
    // unchanged.
    if (FAILED(hr)) return hr == VFW_E_INVALID_FILE_FORMAT ? VFW_E_UNSUPPORTED_STREAM : hr;
    return CBasePin::CompleteConnect(pReceivePin);
}

HRESULT SplitterInputPin::BreakConnect() {
    m_splitter->CloseSource();
    // May run with no reader held, for example when the connection failed before one was found.
    if (m_reader) {
        m_reader->Release();
        m_reader = nullptr;
    }
    return CBasePin::BreakConnect();
}

} // namespace

std::shared_ptr<vek::media::ByteSource> CreateAsyncReaderByteSource(IAsyncReader* reader, const std::string& nameHint) {
    if (!reader) return nullptr;
    return std::make_shared<AsyncReaderByteSource>(reader, nameHint);
}

CUnknown* CALLBACK CreateFfmpegSplitter(LPUNKNOWN pUnk, HRESULT* phr) {
    auto* filter = new (std::nothrow) FfmpegSplitter(pUnk, phr);
    if (!filter && phr) *phr = E_OUTOFMEMORY;
    return filter;
}

} // namespace vek::dshow
