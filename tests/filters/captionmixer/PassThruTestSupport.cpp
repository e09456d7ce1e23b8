/*
 * Builds small DirectShow graphs in which a test feeds TextPassThru by hand. A push source offers
 * one fixed media type and sends byte strings downstream as samples, on the thread of the caller.
 * Chain joins it to TextPassThru and a recording sink; the graph has to be running before samples
 * are pushed, because a stopped one has no buffers to give. The other helpers build subtitle media
 * types, find pins by index and read out what a subtitle stream has queued.
 */
#include "tests/filters/captionmixer/PassThruTestSupport.h"

#include "platform/com/ComRuntime.h"
#include "platform/dshow/MediaTypeBuilder.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>

namespace passthrutest {

// ------------------------------------------------------------------ push source

PushPin::PushPin(PushSource* source, CCritSec* lock, HRESULT* phr, const std::wstring& name,
                 const CMediaType& type, LONG bufferSize)
    : CBaseOutputPin(NAME("Push pin"), source, lock, phr, name.c_str()), m_type(type),
      m_bufferSize(bufferSize) {}

HRESULT PushPin::CheckMediaType(const CMediaType* pmt) {
    return *pmt == m_type ? S_OK : E_FAIL;
}

HRESULT PushPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
    if (iPosition < 0) return E_INVALIDARG;
    // Only position 0 has a type; this success code ends the enumeration, while a negative
    // position is an error.
    if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
    *pMediaType = m_type;
    return S_OK;
}

HRESULT PushPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* /*pRequest*/) {
    ALLOCATOR_PROPERTIES want{3, m_bufferSize, 1, 0}, got{};
    const HRESULT hr = pAlloc->SetProperties(&want, &got);
    if (FAILED(hr)) return hr;
    // The allocator may grant other values than asked for, so the size it really gave is checked.
    return got.cbBuffer >= m_bufferSize ? S_OK : E_FAIL;
}

ComPtr<IBaseFilter> PushSource::Create(const Options& options, PushSource** object) {
    HRESULT hr = S_OK;
    auto* source = new (std::nothrow) PushSource(options, &hr);
    if (!source) return nullptr;
    ComPtr<IBaseFilter> filter;
    // A new base-class object starts with a count of zero, and this query takes the first
    // reference. The raw pointer given through object holds none, so it is good only while the
    // returned filter lives.
    source->NonDelegatingQueryInterface(IID_IBaseFilter,
                                        reinterpret_cast<void**>(filter.ReleaseAndGetAddressOf()));
    if (object) *object = source;
    return filter;
}

PushSource::PushSource(const Options& options, HRESULT* phr)
    : CBaseFilter(NAME("Push source"), nullptr, &m_lock, options.clsid) {
    m_pin = new (std::nothrow) PushPin(this, &m_lock, phr, options.pinName, options.type, options.bufferSize);
}

PushSource::~PushSource() {
    // CBaseFilter does not own its pins, so the pin goes with the source here.
    delete m_pin;
}

HRESULT PushSource::Push(const std::string& bytes, std::optional<REFERENCE_TIME> start,
                         std::optional<REFERENCE_TIME> stop) {
    IMediaSample* sample = nullptr;
    // Waits while all three buffers are in use, and fails when the allocator is not committed, as
    // in a stopped graph.
    HRESULT hr = m_pin->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    // Bytes beyond the buffer's size are cut off: 25 bytes into a buffer of 10 send the first 10.
    const LONG size =
        static_cast<LONG>(std::min<size_t>(bytes.size(), static_cast<size_t>(sample->GetSize())));
    std::memcpy(data, bytes.data(), static_cast<size_t>(size));
    sample->SetActualDataLength(size);
    // Without a start the sample goes out with no times, even if a stop was given. A start alone
    // passes a null end, which marks only the start as valid.
    if (start) {
        REFERENCE_TIME a = *start, b = stop.value_or(*start);
        sample->SetTime(&a, stop ? &b : nullptr);
    }
    hr = m_pin->Deliver(sample);
    // Returned to the allocator even when delivery failed; buffers kept here would soon leave
    // GetDeliveryBuffer waiting for good.
    sample->Release();
    return hr;
}

HRESULT PushSource::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    return m_pin->DeliverNewSegment(start, stop, rate);
}

// ------------------------------------------------------------------ types and filters

CMediaType TextType(const GUID& subtype) {
    CMediaType type(&MEDIATYPE_Text);
    type.SetSubtype(&subtype);
    return type;
}

CMediaType SubtitleType(const GUID& subtype, const std::string& language, const std::string& extra,
                        std::optional<ULONG> formatLength) {
    CMediaType type(&MEDIATYPE_Subtitle);
    type.SetSubtype(&subtype);
    type.SetFormatType(&FORMAT_SubtitleInfo);
    std::vector<BYTE> block(sizeof(vek::dshow::SUBTITLEINFO) + extra.size());
    auto* info = reinterpret_cast<vek::dshow::SUBTITLEINFO*>(block.data());
    // The extra bytes follow the structure directly, and dwOffset says where they begin.
    info->dwOffset = sizeof(vek::dshow::SUBTITLEINFO);
    // The block starts zeroed, so a short language code is padded with zeros; a long one is cut to
    // the field.
    std::memcpy(info->IsoLang, language.data(), std::min<size_t>(language.size(), sizeof info->IsoLang));
    std::memcpy(block.data() + sizeof(vek::dshow::SUBTITLEINFO), extra.data(), extra.size());
    // formatLength lets a test hand out a block that ends early, even inside the structure. It is
    // capped at the real size so that SetFormat never reads past the block.
    const ULONG length = formatLength.value_or(static_cast<ULONG>(block.size()));
    type.SetFormat(block.data(), std::min<ULONG>(length, static_cast<ULONG>(block.size())));
    return type;
}

ComPtr<IBaseFilter> NewPassThru(CTextPassThruFilter** object) {
    HRESULT hr = S_OK;
    CUnknown* made = CTextPassThruFilter::CreateInstance(nullptr, &hr);
    if (!made) return nullptr;
    ComPtr<IBaseFilter> filter;
    made->NonDelegatingQueryInterface(IID_IBaseFilter,
                                      reinterpret_cast<void**>(filter.ReleaseAndGetAddressOf()));
    if (object) *object = static_cast<CTextPassThruFilter*>(made);
    return filter;
}

ComPtr<ISubtitleStream> StreamOf(IBaseFilter* filter) {
    ComPtr<ISubtitleStream> stream;
    if (filter)
        filter->QueryInterface(IID_ISubtitleStream,
                               reinterpret_cast<void**>(stream.ReleaseAndGetAddressOf()));
    return stream;
}

// Counts pins in the filter's own order, inputs and outputs together. Null past the last pin is
// what ends a caller's walk.
ComPtr<IPin> PinOf(IBaseFilter* filter, int index) {
    ComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(pins.ReleaseAndGetAddressOf()))) return nullptr;
    ComPtr<IPin> pin;
    for (int i = 0; i <= index; ++i) {
        ULONG fetched = 0;
        if (pins->Next(1, pin.ReleaseAndGetAddressOf(), &fetched) != S_OK) return nullptr;
    }
    return pin;
}

std::vector<Drained> Drain(ISubtitleStream* stream) {
    std::vector<Drained> out;
    wchar_t* text = nullptr;
    int64_t start = 0, stop = 0;
    while (stream->GetNextSample(&text, &start, &stop) == S_OK)
        out.push_back(Drained{text ? text : L"", start, stop});
    return out;
}

std::wstring TrackName(ISubtitleStream* stream) {
    wchar_t* name = nullptr;
    if (stream->GetTrackName(&name) != S_OK || !name) return L"<none>";
    std::wstring copy = name;
    CoTaskMemFree(name);
    return copy;
}

// ------------------------------------------------------------------ chain

Chain::Chain(const PushSource::Options& options) {
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void**>(m_graph.ReleaseAndGetAddressOf()))))
        return;
    m_sourceFilter = PushSource::Create(options, &m_source);
    m_passThru = NewPassThru(&m_filter);
    m_sinkFilter = RecordingSink::Create(nullptr, true, &m_sink);
    m_stream = StreamOf(m_passThru.Get());
    m_graph->AddFilter(m_sourceFilter.Get(), L"Push");
    m_graph->AddFilter(m_passThru.Get(), L"TextPassThru");
    m_graph->AddFilter(m_sinkFilter.Get(), L"Sink");
    m_connect = m_graph->ConnectDirect(PinOf(m_sourceFilter.Get(), 0).Get(), PinOf(m_passThru.Get(), 0).Get(),
                                       nullptr);
    // The second connection is tried only after the first succeeds, so m_connect keeps the first
    // failure.
    if (SUCCEEDED(m_connect))
        m_connect = m_graph->ConnectDirect(PinOf(m_passThru.Get(), 1).Get(), m_sink->InputPin(), nullptr);
    ComPtr<IMediaFilter> media;
    m_graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(media.ReleaseAndGetAddressOf()));
    if (media) media->SetSyncSource(nullptr);
}

Chain::~Chain() {
    ComPtr<IMediaControl> control;
    if (m_graph && SUCCEEDED(m_graph->QueryInterface(
                       IID_IMediaControl, reinterpret_cast<void**>(control.ReleaseAndGetAddressOf()))))
        control->Stop();
}

HRESULT Chain::Run() {
    ComPtr<IMediaControl> control;
    HRESULT hr = m_graph->QueryInterface(IID_IMediaControl,
                                         reinterpret_cast<void**>(control.ReleaseAndGetAddressOf()));
    if (FAILED(hr)) return hr;
    hr = control->Run();
    if (FAILED(hr)) return hr;
    OAFilterState state = State_Stopped;
    // GetState can return a success code other than S_OK while the change is still under way, so
    // SUCCEEDED would not be enough.
    return control->GetState(5000, &state) == S_OK && state == State_Running ? S_OK : E_FAIL;
}

std::string ProgramFile(const std::string& name) {
    // An unset or empty variable falls back to the running program's path: /x/tests/prog leads to
    // /x/tests/../bin/name.
    const char* bin = std::getenv("VEK_BIN_DIR");
    if (bin && *bin) return std::string(bin) + "/" + name;
    // Run by hand: the program folder beside the test folder.
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / ".." / "bin" / name).string();
}

} // namespace passthrutest
