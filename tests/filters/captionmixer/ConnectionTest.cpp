// The filter's pins and what a connection decides: the accepted types, the
// output's one type, buffers, track names and codec-private bytes from the
// format block, registration, and the module made by name through dlopen and
// DllGetClassObject only.

#include "tests/filters/captionmixer/PassThruTestSupport.h"

#include "filters/captionmixer/CaptionMixerGuids.h"
#include "platform/com/ComRuntime.h"
#include "platform/dshow/FilterRegistry.h"
#include "siblings/feedmill/FeedmillInterfaces.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace connectiontest {

using namespace passthrutest;

// QueryPinInfo hands back the owning filter with a reference added, so it is released here or the
// filter would outlive its test. A failed query gives a text that no expected pin name equals.
std::wstring PinName(IPin* pin) {
    PIN_INFO info{};
    if (FAILED(pin->QueryPinInfo(&info))) return L"<failed>";
    if (info.pFilter) info.pFilter->Release();
    return info.achName;
}

// Connects a push source of `type` to a new pass-through filter in a graph.
struct Connected {
    // The ComPtrs hold the references. push and filter are plain pointers to the same objects as
    // source and passThru, valid only while those live.
    ComPtr<IGraphBuilder> graph;
    ComPtr<IBaseFilter> source, passThru;
    PushSource* push = nullptr;
    CTextPassThruFilter* filter = nullptr;
    HRESULT hr = E_FAIL;

    // Only the result of ConnectDirect is kept, and nothing is asserted, since a refused
    // connection is the expected outcome for some callers. They check hr before relying on the
    // pins. Both filters join the graph first, because a graph connects only pins of filters it
    // holds. The null type leaves the pins to agree on one themselves.
    explicit Connected(const PushSource::Options& options) {
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                         reinterpret_cast<void**>(graph.ReleaseAndGetAddressOf()));
        source = PushSource::Create(options, &push);
        passThru = NewPassThru(&filter);
        graph->AddFilter(source.Get(), L"Source");
        graph->AddFilter(passThru.Get(), L"TextPassThru");
        hr = graph->ConnectDirect(PinOf(source.Get(), 0).Get(), PinOf(passThru.Get(), 0).Get(), nullptr);
    }
};

TEST(PassThruConnection, AcceptedTypes) {
    // A subtype built from a FOURCC that the filter doesn't accept. It is tried under both the
    // text and the subtitle major type.
    const GUID other = vek::dshow::FourccGuid(0x31313131);
    struct Case {
        const char* name;
        CMediaType type;
        bool accepted;
    } cases[] = {
        {"text, no subtype", TextType(GUID_NULL), true},
        {"text, FOURCC base without a FOURCC", TextType(MEDIASUBTYPE_TextNoFourcc), true},
        {"subtitle UTF8", SubtitleType(MEDIASUBTYPE_UTF8, "eng"), true},
        {"subtitle SSA", SubtitleType(MEDIASUBTYPE_SSA, "eng"), true},
        {"subtitle ASS", SubtitleType(MEDIASUBTYPE_ASS, "eng"), true},
        {"text with a subtitle subtype", TextType(MEDIASUBTYPE_UTF8), false},
        {"text with another FOURCC", TextType(other), false},
        {"subtitle without subtype", SubtitleType(GUID_NULL, "eng"), false},
        {"subtitle of another subtype", SubtitleType(other, "eng"), false},
        {"video", CMediaType(&MEDIATYPE_Video), false},
    };
    // Each type is tried twice: on the pin of a fresh, unconnected filter, then through a real
    // connection. The pin must answer exactly S_OK or E_FAIL. For the connection only success or
    // failure counts, as the graph may return a code of its own.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTextPassThruFilter* filter = nullptr;
        ComPtr<IBaseFilter> passThru = NewPassThru(&filter);
        EXPECT_EQ(filter->InputPin()->CheckMediaType(&c.type), c.accepted ? S_OK : E_FAIL);
        PushSource::Options options;
        options.type = c.type;
        Connected connected(options);
        EXPECT_EQ(SUCCEEDED(connected.hr), c.accepted) << std::hex << connected.hr;
    }
}

TEST(PassThruConnection, PinsAndTheOutputType) {
    CTextPassThruFilter* filter = nullptr;
    ComPtr<IBaseFilter> passThru = NewPassThru(&filter);
    EXPECT_EQ(filter->GetPinCount(), 2);
    EXPECT_EQ(filter->GetPin(2), nullptr);
    EXPECT_EQ(filter->GetPin(-1), nullptr);
    EXPECT_EQ(PinName(PinOf(passThru.Get(), 0).Get()), L"In");
    EXPECT_EQ(PinName(PinOf(passThru.Get(), 1).Get()), L"Out");
    EXPECT_EQ(PinOf(passThru.Get(), 2), nullptr);

    // Before the input is connected the output has no type to offer or accept.
    CMediaType type;
    // The whole type matters here, language included: the output is later expected to offer
    // exactly this one and to refuse the same subtype with another language.
    const CMediaType utf8 = SubtitleType(MEDIASUBTYPE_UTF8, "kor");
    EXPECT_EQ(filter->OutputPin()->GetMediaType(0, &type), E_UNEXPECTED);
    EXPECT_EQ(filter->OutputPin()->CheckMediaType(&utf8), E_FAIL);

    PushSource::Options options;
    options.type = utf8;
    Connected connected(options);
    ASSERT_EQ(connected.hr, S_OK);
    CTextPassThruOutputPin* out = connected.filter->OutputPin();
    // A negative index is an error, but an index past the end gives VFW_S_NO_MORE_ITEMS, which is
    // a success code. A caller testing only with SUCCEEDED would take it for a type, so the exact
    // values are compared.
    EXPECT_EQ(out->GetMediaType(-1, &type), E_INVALIDARG);
    EXPECT_EQ(out->GetMediaType(1, &type), VFW_S_NO_MORE_ITEMS);
    ASSERT_EQ(out->GetMediaType(0, &type), S_OK);
    EXPECT_TRUE(type == utf8);
    EXPECT_EQ(out->CheckMediaType(&utf8), S_OK);
    // Differs from the connected type only in the language inside the format block, so a check of
    // major type and subtype alone would wrongly accept it.
    const CMediaType otherLanguage = SubtitleType(MEDIASUBTYPE_UTF8, "eng");
    EXPECT_EQ(out->CheckMediaType(&otherLanguage), E_FAIL);

    // Exactly one type through the pin's enumerator.
    ComPtr<IEnumMediaTypes> types;
    ASSERT_EQ(PinOf(connected.passThru.Get(), 1)->EnumMediaTypes(types.ReleaseAndGetAddressOf()), S_OK);
    AM_MEDIA_TYPE* offered[2] = {};
    ULONG fetched = 0;
    // Two are asked for and one exists, so Next returns S_FALSE with fetched at 1. The assertion
    // on fetched guards the use of offered[0] below.
    EXPECT_EQ(types->Next(2, offered, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 1u);
    EXPECT_TRUE(CMediaType(*offered[0]) == utf8);
    // The enumerator allocated this type and the caller owns it. The comparison above worked on a
    // temporary copy, so the original still has to be freed.
    DeleteMediaType(offered[0]);

    // Downstream gets the same type.
    RecordingSink* sink = nullptr;
    ComPtr<IBaseFilter> sinkFilter = RecordingSink::Create(nullptr, true, &sink);
    connected.graph->AddFilter(sinkFilter.Get(), L"Sink");
    ASSERT_EQ(
        connected.graph->ConnectDirect(PinOf(connected.passThru.Get(), 1).Get(), sink->InputPin(), nullptr),
        S_OK);
    EXPECT_TRUE(sink->ConnectedType() == utf8);
}

// An allocator that grants less than it is asked for.
class StingyAllocator final : public IMemAllocator {
public:
    // The two shortfalls are subtracted from whatever is requested; (0, 0) grants the request in
    // full.
    StingyAllocator(LONG buffersShort, LONG bytesShort)
        : m_buffersShort(buffersShort), m_bytesShort(bytesShort) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IMemAllocator) {
            *ppv = static_cast<IMemAllocator*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_ref; }
    // Never deletes, whatever the count, because the tests keep these allocators on the stack.
    // References may therefore be taken and dropped freely, but none may be used after the test's
    // scope ends.
    STDMETHODIMP_(ULONG) Release() override { return --m_ref; }
    // Records the request, then reports success even when granting less. The caller can notice the
    // shortfall only by comparing actual with what it asked for.
    STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override {
        asked = *request;
        *actual = *request;
        actual->cBuffers -= m_buffersShort;
        actual->cbBuffer -= m_bytesShort;
        return S_OK;
    }
    // From here on the methods are stubs: the buffer size tests only need SetProperties, and no
    // sample is ever handed out.
    STDMETHODIMP GetProperties(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
    STDMETHODIMP Commit() override { return S_OK; }
    STDMETHODIMP Decommit() override { return S_OK; }
    STDMETHODIMP GetBuffer(IMediaSample**, REFERENCE_TIME*, REFERENCE_TIME*, DWORD) override {
        return E_FAIL;
    }
    STDMETHODIMP ReleaseBuffer(IMediaSample*) override { return S_OK; }
    ALLOCATOR_PROPERTIES asked{};

private:
    LONG m_ref = 1;
    LONG m_buffersShort, m_bytesShort;
};

TEST(PassThruConnection, DecideBufferSizeAsksForTheInputAllocatorsBuffers) {
    CTextPassThruFilter* lone = nullptr;
    ComPtr<IBaseFilter> unconnected = NewPassThru(&lone);
    StingyAllocator generous(0, 0);
    // One buffer of one byte, deliberately unlike the input side's values, so that figures copied
    // from the request would show up in the checks below.
    ALLOCATOR_PROPERTIES request{1, 1, 1, 0};
    // Without a connected input there is no allocator to take the sizes from, so the call fails
    // instead of falling back on the request.
    EXPECT_EQ(lone->OutputPin()->DecideBufferSize(&generous, &request), E_UNEXPECTED);

    PushSource::Options options;
    options.type = TextType();
    options.bufferSize = 4096;
    Connected connected(options);
    ASSERT_EQ(connected.hr, S_OK);
    CTextPassThruOutputPin* out = connected.filter->OutputPin();
    EXPECT_EQ(out->DecideBufferSize(&generous, &request), S_OK);
    EXPECT_EQ(generous.asked.cbBuffer, 4096); // the input allocator's, not the request's
    EXPECT_EQ(generous.asked.cBuffers, 3);
    // Against a request for 3 buffers of 4096 bytes, the first grants 2 buffers and the second
    // 4095 bytes. Each must be refused although SetProperties returned S_OK.
    StingyAllocator fewer(1, 0), smaller(0, 1);
    EXPECT_EQ(out->DecideBufferSize(&fewer, &request), E_FAIL);
    EXPECT_EQ(out->DecideBufferSize(&smaller, &request), E_FAIL);
}

TEST(PassThruConnection, TrackNameFormatAndCodecPrivateFromTheConnection) {
    // The ASS case expects 81 bytes from these 80: the filter adds a terminating zero and counts
    // it in the size.
    const std::string header(80, 'h');
    struct Case {
        const char* name;
        CMediaType type;
        CLSID upstream;
        std::wstring trackName;
        int format;
        size_t codecPrivate; // bytes, 0 for none
    } cases[] = {
        {"language in capitals", SubtitleType(MEDIASUBTYPE_UTF8, "ENG"), GUID_NULL, L"English", 0, 0},
        {"bibliographic code", SubtitleType(MEDIASUBTYPE_UTF8, "ger"), GUID_NULL, L"German", 0, 0},
        {"name cut at its ;", SubtitleType(MEDIASUBTYPE_UTF8, "dut"), GUID_NULL, L"Dutch", 0, 0},
        {"terminology code", SubtitleType(MEDIASUBTYPE_UTF8, "deu"), GUID_NULL, L"Unknown", 0, 0},
        {"fra has no row", SubtitleType(MEDIASUBTYPE_UTF8, "fra"), GUID_NULL, L"Unknown", 0, 0},
        {"fre has", SubtitleType(MEDIASUBTYPE_UTF8, "fre"), GUID_NULL, L"French", 0, 0},
        {"unlisted code", SubtitleType(MEDIASUBTYPE_UTF8, "xyz"), GUID_NULL, L"Unknown", 0, 0},
        {"no code", SubtitleType(MEDIASUBTYPE_UTF8, ""), GUID_NULL, L"Unknown", 0, 0},
        {"only three bytes are read", SubtitleType(MEDIASUBTYPE_UTF8, "korX"), GUID_NULL, L"Korean", 0, 0},
        {"a block that ends inside the code", SubtitleType(MEDIASUBTYPE_UTF8, "eng", "", 6), GUID_NULL,
         L"Unknown", 0, 0},
        {"ASS header after the block", SubtitleType(MEDIASUBTYPE_ASS, "jpn", header), GUID_NULL, L"Japanese",
         1, 81},
        {"SSA without a header", SubtitleType(MEDIASUBTYPE_SSA, "eng"), GUID_NULL, L"English", 1, 0},
        {"UTF8 ignores bytes after the block", SubtitleType(MEDIASUBTYPE_UTF8, "eng", header), GUID_NULL,
         L"English", 0, 0},
        {"the built-in source names its pins", SubtitleType(MEDIASUBTYPE_UTF8, "eng"), CLSID_FeedmillSource,
         L"Subtitle Pin", 0, 0},
        {"text takes the pin's name", TextType(), GUID_NULL, L"Subtitle Pin", 0, 0},
    };
    // Format is 1 for SSA and ASS, with or without a header, and 0 for UTF8 and plain text. The
    // track name comes from the language code for subtitle types, unless the upstream filter has
    // the built-in source's class id. In that case, and for plain text, the pin's name is used.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PushSource::Options options;
        options.type = c.type;
        options.clsid = c.upstream;
        // Set in every case, so a language name in the result shows that the pin's name was passed
        // over, not that it was absent.
        options.pinName = L"Subtitle Pin";
        Connected connected(options);
        ASSERT_EQ(connected.hr, S_OK);
        ComPtr<ISubtitleStream> stream = StreamOf(connected.passThru.Get());
        EXPECT_EQ(TrackName(stream.Get()), c.trackName);
        // Starts at a value no case expects, so a call that succeeds without writing the format is
        // still caught.
        int format = -1;
        EXPECT_EQ(stream->GetFormat(&format), S_OK);
        EXPECT_EQ(format, c.format);
        const void* data = nullptr;
        int size = 0;
        if (c.codecPrivate == 0) {
            // Having no private bytes is reported as S_FALSE, not as an error. SUCCEEDED alone
            // would not tell it from a result with data.
            EXPECT_EQ(stream->GetCodecPrivate(&data, &size), S_FALSE);
        } else {
            ASSERT_EQ(stream->GetCodecPrivate(&data, &size), S_OK);
            ASSERT_EQ(static_cast<size_t>(size), c.codecPrivate);
            // Built with an explicit length, since the final zero is part of what is compared and
            // a plain C string would stop before it.
            const std::string bytes(static_cast<const char*>(data), static_cast<size_t>(size));
            EXPECT_EQ(bytes, header + std::string(1, '\0'));
        }
    }
}

TEST(PassThruConnection, ANewConnectionReplacesWhatTheLastOneDecided) {
    PushSource::Options ass;
    ass.type = SubtitleType(MEDIASUBTYPE_ASS, "eng", "[Script Info]\n");
    Connected connected(ass);
    ASSERT_EQ(connected.hr, S_OK);
    // The same stream pointer is used before and after the reconnection, so the later checks show
    // that this filter's state was replaced.
    ComPtr<ISubtitleStream> stream = StreamOf(connected.passThru.Get());
    const void* data = nullptr;
    int size = 0;
    // Makes sure there are private bytes to begin with; otherwise finding none after the second
    // connection would prove nothing.
    ASSERT_EQ(stream->GetCodecPrivate(&data, &size), S_OK);

    // Disconnect on the graph breaks only the pin it is given, so both ends are disconnected
    // before the filter's input can be connected again.
    ASSERT_EQ(connected.graph->Disconnect(PinOf(connected.source.Get(), 0).Get()), S_OK);
    ASSERT_EQ(connected.graph->Disconnect(PinOf(connected.passThru.Get(), 0).Get()), S_OK);
    PushSource* plain = nullptr;
    PushSource::Options text;
    text.type = SubtitleType(MEDIASUBTYPE_UTF8, "ita");
    ComPtr<IBaseFilter> second = PushSource::Create(text, &plain);
    connected.graph->AddFilter(second.Get(), L"Second");
    ASSERT_EQ(connected.graph->ConnectDirect(PinOf(second.Get(), 0).Get(),
                                             PinOf(connected.passThru.Get(), 0).Get(), nullptr),
              S_OK);
    // The UTF8 connection has to clear the ASS header, not just leave it unset. The format
    // likewise drops from 1 to 0 and the name goes from English to Italian.
    EXPECT_EQ(stream->GetCodecPrivate(&data, &size), S_FALSE);
    int format = -1;
    stream->GetFormat(&format);
    EXPECT_EQ(format, 0);
    EXPECT_EQ(TrackName(stream.Get()), L"Italian");
}

// The module as the engine reaches it: loaded by file name, one export asked.
struct ModuleFile {
    void* handle = nullptr;
    using GetClassObject = HRESULT (*)(REFCLSID, REFIID, void**);
    using Plain = HRESULT (*)();
    GetClassObject getClassObject = nullptr;
    ModuleFile() {
        // RTLD_NOW makes an unresolved symbol fail the load here, not at some later call.
        // RTLD_LOCAL keeps the module's symbols out of the lookups of other libraries, so they are
        // reached through the handle.
        handle = dlopen(ProgramFile("captionmixer.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle) getClassObject = reinterpret_cast<GetClassObject>(dlsym(handle, "DllGetClassObject"));
    }
    // For exports that take no arguments and return an HRESULT. A missing export gives E_FAIL
    // instead of a call through null. The tests assert handle before calling this.
    HRESULT Call(const char* name) const {
        auto entry = reinterpret_cast<Plain>(dlsym(handle, name));
        return entry ? entry() : E_FAIL;
    }
    // Unloading takes the code of the module's objects with it, so they must be released first.
    // The tests declare their ModuleFile before any pointer to such objects; destruction runs in
    // reverse order, so it goes last.
    ~ModuleFile() {
        if (handle) dlclose(handle);
    }
};

TEST(PassThruModule, LoadsByNameAndMakesTheFilter) {
    ModuleFile module;
    ASSERT_TRUE(module.handle) << dlerror();
    ASSERT_TRUE(module.getClassObject);
    // Only the four entry points are visible.
    EXPECT_EQ(dlsym(module.handle, "_ZN19CTextPassThruFilter14CreateInstanceEP8IUnknownPi"), nullptr);

    ComPtr<IClassFactory> factory;
    void* none = nullptr;
    // A class id the module doesn't serve must be refused. This one is a real id used elsewhere in
    // these tests, not a random value.
    EXPECT_EQ(module.getClassObject(CLSID_FeedmillSource, IID_IClassFactory, &none),
              CLASS_E_CLASSNOTAVAILABLE);
    ASSERT_EQ(module.getClassObject(CLSID_TextPassThruFilter, IID_IClassFactory,
                                    reinterpret_cast<void**>(factory.ReleaseAndGetAddressOf())),
              S_OK);
    {
        // The inner scope releases the filter and the interfaces taken from it before the factory
        // and the module go.
        ComPtr<IBaseFilter> filter;
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_IBaseFilter,
                                          reinterpret_cast<void**>(filter.ReleaseAndGetAddressOf())),
                  S_OK);
        CLSID clsid = GUID_NULL;
        EXPECT_EQ(filter->GetClassID(&clsid), S_OK);
        EXPECT_EQ(clsid, CLSID_TextPassThruFilter);
        ComPtr<ISubtitleStream> stream = StreamOf(filter.Get());
        ASSERT_TRUE(stream);
        // Before any connection the name is empty. "Unknown" appears only once a connection has
        // brought a language code that can't be resolved.
        EXPECT_EQ(TrackName(stream.Get()), L"");
        ComPtr<IPin> in;
        EXPECT_EQ(filter->FindPin(L"In", in.ReleaseAndGetAddressOf()), S_OK);
        ComPtr<IAMovieSetup> setup;
        EXPECT_EQ(filter->QueryInterface(IID_IAMovieSetup,
                                         reinterpret_cast<void**>(setup.ReleaseAndGetAddressOf())),
                  S_OK);
    }
}

TEST(PassThruModule, RegisterThenUnregister) {
    ModuleFile module;
    ASSERT_TRUE(module.handle) << dlerror();
    // The registry entry is looked up by the class id in its string form, within the category.
    const std::wstring instance = GuidToString(CLSID_TextPassThruFilter);
    auto& registry = vek::dshow::FilterRegistry::Get();
    ASSERT_EQ(module.Call("DllRegisterServer"), S_OK);
    auto found = registry.Find(CLSID_LegacyAmFilterCategory, instance);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->friendlyName, L"TextPassThru Filter");
    EXPECT_EQ(found->registration.merit, 0x200000u);
    ASSERT_EQ(found->registration.pins.size(), 2u);
    EXPECT_FALSE(found->registration.pins[0].IsOutput());
    EXPECT_TRUE(found->registration.pins[1].IsOutput());
    // Both pins register only the text major type with no subtype. The subtitle types the input
    // also accepts are not listed, so the registration is narrower than what CheckMediaType
    // allows.
    for (const auto& pin : found->registration.pins) {
        EXPECT_FALSE(pin.IsRendered());
        ASSERT_EQ(pin.types.size(), 1u);
        EXPECT_EQ(pin.types[0].major, MEDIATYPE_Text);
        EXPECT_EQ(pin.types[0].minor, GUID_NULL);
    }
    ComPtr<IBaseFilter> made;
    // Goes through CoCreateInstance, unlike the test above, which asks the module's own factory.
    EXPECT_EQ(CoCreateInstance(CLSID_TextPassThruFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(made.ReleaseAndGetAddressOf())),
              S_OK);
    // Drops the instance first, so none is held by the test when the class is unregistered.
    made.Reset();
    ASSERT_EQ(module.Call("DllUnregisterServer"), S_OK);
    // Looks the entry up again, because found still holds the result from before the removal.
    EXPECT_FALSE(registry.Find(CLSID_LegacyAmFilterCategory, instance).has_value());
}

// The ids are written out as text, so an accidental edit to a definition fails here even where the
// code using it would still agree with itself. MEDIASUBTYPE_TextNoFourcc has the same tail as
// MEDIATYPE_Text but zeros in its first field, where a FOURCC would stand.
TEST(PassThruModule, Identifiers) {
    EXPECT_EQ(GuidToString(CLSID_TextPassThruFilter), L"{37578ECC-3514-41B2-9B91-C74F87E67FE0}");
    EXPECT_EQ(GuidToString(IID_ISubtitleStream), L"{2BCEDC9C-3C49-45DA-9B91-158FAB3DB736}");
    EXPECT_EQ(GuidToString(MEDIASUBTYPE_TextNoFourcc), L"{00000000-0000-0010-8000-00AA00389B71}");
    EXPECT_EQ(GuidToString(MEDIATYPE_Text), L"{73747874-0000-0010-8000-00AA00389B71}");
    EXPECT_EQ(GuidToString(MEDIATYPE_Subtitle), L"{E487EB08-6B26-4BE9-9DD3-993434D313FD}");
    EXPECT_EQ(GuidToString(MEDIASUBTYPE_UTF8), L"{87C0B230-03A8-4FDF-8010-B27A5848200D}");
    EXPECT_EQ(GuidToString(MEDIASUBTYPE_SSA), L"{3020560F-255A-4DDC-806E-6C5CC6DCD70A}");
    EXPECT_EQ(GuidToString(MEDIASUBTYPE_ASS), L"{326444F7-686F-47FF-A4B2-C8C96307B4C2}");
    EXPECT_EQ(GuidToString(CLSID_FeedmillSource), L"{9F9A1391-B0B9-4A28-9AF8-DB123B24AFAD}");
}

} // namespace connectiontest
