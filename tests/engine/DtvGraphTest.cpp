// The DTV graph against test broadcast components: a tuning-space container,
// an ATSC tuning space, tune requests and locators, a network provider, tuner
// and receiver devices and a demultiplexer under the system's class ids. The
// open's steps end with 81 where a component is missing, as on this system.

#include "engine/GraphDTV.h"

#include "app/RegisteredMessages.h"
#include "engine/BroadcastInterfaces.h"
#include "platform/com/ComRuntime.h"
#include "platform/dshow/FilterRegistry.h"
#include "platform/dshow/Source.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/platform/dshow/TestFilters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace dtvgraphtest {

using vek::ComPtr;

// One script joins the tests and the fakes. The fakes read atsc and networkType to decide their
// answers, and write the other fields to record what the graph did. askedIndex starts at -1 so
// that a container nobody asked differs from one asked for index 0.
struct DtvScript {
    bool atsc = true;
    std::wstring networkType;
    int containers = 0;
    long askedIndex = -1;
    long channel = 0, minor = 0, physical = 0;
    bool tuned = false;
};
// The fakes dereference this without a check, so a Components object has to exist for as long as a
// fake can be created or called. The tests declare Components before the Rig, so that the graph
// goes first.
std::shared_ptr<DtvScript> g_dtv;
// Subtypes that link the chain: provider to tuner to receiver to demultiplexer to video sink.
// Components gives them fresh values each time, before it registers a factory that reads them.
GUID g_providerOut, g_tunerOut, g_receiverOut, g_demuxVideo;

// The automation half of the tuning interfaces. Every method refuses, so a fake has to be driven
// through its own typed methods and not through Invoke.
#define DTVTEST_DISPATCH_STUBS                                                                                   \
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }                                          \
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }                             \
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }            \
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {        \
        return E_NOTIMPL;                                                                                        \
    }

// A CUnknown object starts with a count of zero, so the count is raised before the query. On
// success it goes 0, 1, 2, 1 and the caller holds the one left. When the query fails it goes 0, 1,
// 0, and the last release deletes the object.
template <class T> HRESULT NewObject(REFIID riid, void** ppv) {
    auto* object = new T();
    object->NonDelegatingAddRef();
    const HRESULT hr = object->NonDelegatingQueryInterface(riid, ppv);
    object->NonDelegatingRelease();
    return hr;
}

// Carries the physical channel from the graph to the tune request. The other locator properties
// answer E_NOTIMPL, so the graph's open must get by without them.
class FakeLocator : public CUnknown, public IATSCLocator {
public:
    FakeLocator() : CUnknown(L"fake locator", nullptr) {}
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        // One pointer serves both ids because IATSCLocator extends ILocator. FakeRequest relies on
        // this when it takes a plain ILocator and queries it for the ATSC interface.
        if (riid == IID_IATSCLocator || riid == IID_ILocator) return GetInterface(static_cast<IATSCLocator*>(this), ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }
    DTVTEST_DISPATCH_STUBS
    STDMETHODIMP get_CarrierFrequency(long*) override { return E_NOTIMPL; }
    STDMETHODIMP put_CarrierFrequency(long) override { return E_NOTIMPL; }
    STDMETHODIMP get_InnerFEC(long*) override { return E_NOTIMPL; }
    STDMETHODIMP put_InnerFEC(long) override { return E_NOTIMPL; }
    STDMETHODIMP get_InnerFECRate(long*) override { return E_NOTIMPL; }
    STDMETHODIMP put_InnerFECRate(long) override { return E_NOTIMPL; }
    STDMETHODIMP get_OuterFEC(long*) override { return E_NOTIMPL; }
    STDMETHODIMP put_OuterFEC(long) override { return E_NOTIMPL; }
    STDMETHODIMP get_OuterFECRate(long*) override { return E_NOTIMPL; }
    STDMETHODIMP put_OuterFECRate(long) override { return E_NOTIMPL; }
    STDMETHODIMP get_Modulation(long*) override { return E_NOTIMPL; }
    STDMETHODIMP put_Modulation(long) override { return E_NOTIMPL; }
    STDMETHODIMP get_SymbolRate(long*) override { return E_NOTIMPL; }
    STDMETHODIMP put_SymbolRate(long) override { return E_NOTIMPL; }
    STDMETHODIMP Clone(ILocator**) override { return E_NOTIMPL; }
    STDMETHODIMP get_PhysicalChannel(long* channel) override {
        *channel = m_physical;
        return S_OK;
    }
    STDMETHODIMP put_PhysicalChannel(long channel) override {
        m_physical = channel;
        return S_OK;
    }
    STDMETHODIMP get_TSID(long*) override { return E_NOTIMPL; }
    STDMETHODIMP put_TSID(long) override { return E_NOTIMPL; }

private:
    long m_physical = 0;
};

// Writes what the graph sets straight into the script instead of keeping it, so a test can still
// read the values after the request has been released.
class FakeRequest : public CUnknown, public IATSCChannelTuneRequest {
public:
    FakeRequest() : CUnknown(L"fake tune request", nullptr) {}
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_ITuneRequest || riid == IID_IATSCChannelTuneRequest)
            return GetInterface(static_cast<IATSCChannelTuneRequest*>(this), ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }
    DTVTEST_DISPATCH_STUBS
    STDMETHODIMP get_TuningSpace(ITuningSpace**) override { return E_NOTIMPL; }
    STDMETHODIMP get_Components(IUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP Clone(ITuneRequest**) override { return E_NOTIMPL; }
    STDMETHODIMP get_Locator(ILocator**) override { return E_NOTIMPL; }
    // Copies the physical channel at the moment of the call, so it must already be on the locator:
    // for ch=5 the locator holds 5 and the script's physical becomes 5. A change to the locator
    // afterwards does not reach the script. A null locator, or one without the ATSC interface, is
    // refused and leaves the script as it was.
    STDMETHODIMP put_Locator(ILocator* locator) override {
        ComPtr<IATSCLocator> atsc;
        if (!locator || FAILED(locator->QueryInterface(IID_IATSCLocator, reinterpret_cast<void**>(atsc.GetAddressOf()))))
            return E_INVALIDARG;
        return atsc->get_PhysicalChannel(&g_dtv->physical);
    }
    STDMETHODIMP get_Channel(long*) override { return E_NOTIMPL; }
    STDMETHODIMP put_Channel(long channel) override {
        g_dtv->channel = channel;
        return S_OK;
    }
    STDMETHODIMP get_MinorChannel(long*) override { return E_NOTIMPL; }
    STDMETHODIMP put_MinorChannel(long channel) override {
        g_dtv->minor = channel;
        return S_OK;
    }
};

class FakeSpace : public CUnknown, public ITuningSpace {
public:
    FakeSpace() : CUnknown(L"fake tuning space", nullptr) {}
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        // The script decides whether this space passes for an ATSC one. With atsc false the query
        // falls through to CUnknown, which does not know the id and refuses it; this drives the
        // "Not an ATSC space" case below.
        if (riid == IID_ITuningSpace || (riid == IID_IATSCTuningSpace && g_dtv->atsc))
            return GetInterface(static_cast<ITuningSpace*>(this), ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }
    DTVTEST_DISPATCH_STUBS
    STDMETHODIMP get_UniqueName(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP put_UniqueName(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP get_FriendlyName(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP put_FriendlyName(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP get_CLSID(BSTR*) override { return E_NOTIMPL; }
    // Hands out the provider's class id as text, the same id under which Components registers
    // FakeProvider. The string is a fresh allocation that the caller has to free, as is usual for
    // a BSTR result.
    STDMETHODIMP get_NetworkType(BSTR* type) override {
        *type = SysAllocString(g_dtv->networkType.c_str());
        return S_OK;
    }
    STDMETHODIMP put_NetworkType(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP get__NetworkType(GUID*) override { return E_NOTIMPL; }
    STDMETHODIMP put__NetworkType(REFCLSID) override { return E_NOTIMPL; }
    STDMETHODIMP CreateTuneRequest(ITuneRequest** request) override {
        return NewObject<FakeRequest>(IID_ITuneRequest, reinterpret_cast<void**>(request));
    }
};

class FakeContainer : public CUnknown, public ITuningSpaceContainer {
public:
    // Counting constructions shows how often the graph went back to the system for its tuning
    // spaces, which the reuse test at the end depends on.
    FakeContainer() : CUnknown(L"fake tuning spaces", nullptr) { ++g_dtv->containers; }
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_ITuningSpaceContainer) return GetInterface(static_cast<ITuningSpaceContainer*>(this), ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }
    DTVTEST_DISPATCH_STUBS
    STDMETHODIMP get_Count(long*) override { return E_NOTIMPL; }
    STDMETHODIMP get__NewEnum(IUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP get_Item(VARIANT index, ITuningSpace** space) override {
        if (index.vt != VT_I4) return E_INVALIDARG;
        // Noted before the check, so that a wrong index shows up in the script although the call
        // is refused. Index 3 is the one that yields a space.
        g_dtv->askedIndex = index.lVal;
        if (index.lVal != 3) return E_INVALIDARG;
        return NewObject<FakeSpace>(IID_ITuningSpace, reinterpret_cast<void**>(space));
    }
};

#undef DTVTEST_DISPATCH_STUBS

// Both a source filter, whose output starts the chain, and the ITuner that receives the tune
// request.
class FakeProvider : public CSource, public ITuner {
public:
    explicit FakeProvider(HRESULT* hr) : CSource(L"fake network provider", nullptr, GUID_NULL, hr) {
        dshowtest::SourceOptions out;
        // The tuner made by Transform takes this major type and subtype as its input, which is
        // what lets the two connect. g_providerOut is read here, at construction, so it must be
        // set before the factory runs.
        out.type = dshowtest::MakeType(MEDIATYPE_Stream, g_providerOut, 64);
        out.frames = 1;
        new dshowtest::TestSourceStream(hr, this, out);
    }
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_ITuner) return GetInterface(static_cast<ITuner*>(this), ppv);
        return CSource::NonDelegatingQueryInterface(riid, ppv);
    }
    STDMETHODIMP get_TuningSpace(ITuningSpace**) override { return E_NOTIMPL; }
    STDMETHODIMP put_TuningSpace(ITuningSpace*) override { return E_NOTIMPL; }
    STDMETHODIMP EnumTuningSpaces(IUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP get_TuneRequest(ITuneRequest**) override { return E_NOTIMPL; }
    // Notes just whether a request was given and does not hold it; a null request sets the flag
    // back to false. The flag stays true when a later step of the open fails, as the cases without
    // a tuner or demultiplexer expect.
    STDMETHODIMP put_TuneRequest(ITuneRequest* request) override {
        g_dtv->tuned = request != nullptr;
        return S_OK;
    }
};

// Keeps a class registered for the lifetime of the object. Copying is ruled out because two copies
// would revoke the same cookie.
class ScopedDtvClass {
public:
    ScopedDtvClass(const CLSID& clsid, vek::com::CreateFunction create) {
        vek::com::RegisterClass(clsid, std::move(create), &m_cookie);
    }
    ~ScopedDtvClass() { vek::com::RevokeClass(m_cookie); }
    ScopedDtvClass(const ScopedDtvClass&) = delete;
    ScopedDtvClass& operator=(const ScopedDtvClass&) = delete;

private:
    DWORD m_cookie = 0;
};

// Makes a factory for a filter that turns one stream type into another. It captures pointers and
// reads the GUIDs when a filter is created, so they must outlive the factory; the callers pass
// globals and constants. The query takes the caller's own reference, so the filter survives the
// local ComPtr.
vek::com::CreateFunction Transform(const GUID* in, const GUID* outMajor, const GUID* out) {
    return [in, outMajor, out](IUnknown*, REFIID riid, void** ppv) -> HRESULT {
        dshowtest::TransformOptions options;
        options.inMajor = MEDIATYPE_Stream;
        options.inSubtype = *in;
        options.outMajor = *outMajor;
        options.outSubtype = *out;
        ComPtr<IBaseFilter> filter = dshowtest::TestTransform::Create(options);
        return filter->QueryInterface(riid, ppv);
    };
}
// Serves both the transport-information device and the IP sink. The full-graph test expects the
// graph to drop the first and keep the second, though both come from this same factory.
vek::com::CreateFunction Pinless() {
    return [](IUnknown*, REFIID riid, void** ppv) -> HRESULT {
        ComPtr<IBaseFilter> filter = dshowtest::TestSource::Create({});
        return filter->QueryInterface(riid, ppv);
    };
}

// A device in a category: a class under a fresh id plus its entry in the filter registry.
class ScopedDtvDevice {
public:
    ScopedDtvDevice(const CLSID& category, const std::wstring& name, vek::com::CreateFunction create)
        : m_clsid(dshowtest::UniqueSubtype()), m_category(category), m_class(m_clsid, std::move(create)) {
        vek::dshow::FilterRegistration registration;
        // This merit keeps the device out of automatic filter selection, so the graph has to find
        // it by its category.
        registration.merit = MERIT_DO_NOT_USE;
        m_instance = vek::dshow::FilterRegistry::Get().Register(m_clsid, name, category, name, registration);
    }
    // The registry entry goes here, before the member m_class revokes the class, so the category
    // does not list a device that can no longer be created.
    ~ScopedDtvDevice() { vek::dshow::FilterRegistry::Get().Unregister(m_category, m_instance, m_clsid); }

private:
    // Declared ahead of m_class because members are initialised in this order and m_class is built
    // from m_clsid.
    CLSID m_clsid, m_category;
    ScopedDtvClass m_class;
    std::wstring m_instance;
};

// The system's broadcast components as far as `upTo` goes.
struct Components {
    // The order matters: the constructor compares levels with < and returns at the first one not
    // reached. Tuner, for example, gives the container, provider, locator, tuner and receiver but
    // no demultiplexer, and Demux lacks just the IP sink.
    enum Level { Container, Provider, Tuner, Demux, All };
    explicit Components(Level upTo) {
        // The script and the subtypes come first, since the factories registered below use them.
        g_dtv = std::make_shared<DtvScript>();
        g_providerOut = dshowtest::UniqueSubtype();
        g_tunerOut = dshowtest::UniqueSubtype();
        g_receiverOut = dshowtest::UniqueSubtype();
        g_demuxVideo = dshowtest::UniqueSubtype();
        const CLSID provider = dshowtest::UniqueSubtype();
        wchar_t text[64] = {};
        // The text form of a GUID takes 39 wide characters with its braces and terminator, so 64
        // are enough.
        StringFromGUID2(provider, text, 64);
        g_dtv->networkType = text;
        add(CLSID_SystemTuningSpaceContainer, [](IUnknown*, REFIID riid, void** ppv) {
            return NewObject<FakeContainer>(riid, ppv);
        });
        if (upTo < Provider) return;
        // NewObject does not fit here because the constructor reports through hr. A failed
        // construction skips the query, and the release then deletes the object.
        add(provider, [](IUnknown*, REFIID riid, void** ppv) -> HRESULT {
            HRESULT hr = S_OK;
            auto* object = new FakeProvider(&hr);
            object->NonDelegatingAddRef();
            if (SUCCEEDED(hr)) hr = object->NonDelegatingQueryInterface(riid, ppv);
            object->NonDelegatingRelease();
            return hr;
        });
        add(CLSID_ATSCLocator, [](IUnknown*, REFIID riid, void** ppv) { return NewObject<FakeLocator>(riid, ppv); });
        if (upTo < Tuner) return;
        devices.push_back(std::make_unique<ScopedDtvDevice>(KSCATEGORY_BDA_NETWORK_TUNER, L"Test DTV tuner",
                                                            Transform(&g_providerOut, &MEDIATYPE_Stream, &g_tunerOut)));
        devices.push_back(std::make_unique<ScopedDtvDevice>(
            KSCATEGORY_BDA_RECEIVER_COMPONENT, L"Test DTV receiver",
            Transform(&g_tunerOut, &MEDIATYPE_Stream, &g_receiverOut)));
        if (upTo < Demux) return;
        add(CLSID_MPEG2Demultiplexer, Transform(&g_receiverOut, &MEDIATYPE_Video, &g_demuxVideo));
        // Unlike the devices, the sink has a normal merit and a declared input type, so automatic
        // rendering of the demultiplexer's video output can choose it. A null renderer stands
        // behind it, so no window is needed.
        sink = std::make_unique<dshowtest::ScopedRegistration>(
            dshowtest::UniqueSubtype(), L"Test DTV video sink", MERIT_NORMAL,
            std::vector<vek::dshow::FilterPin>{dshowtest::InputPin(MEDIATYPE_Video, g_demuxVideo, true)}, [] {
                ComPtr<IBaseFilter> filter;
                CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                 reinterpret_cast<void**>(filter.GetAddressOf()));
                return filter;
            });
        // Transport-information filters that take nothing the demultiplexer gives.
        devices.push_back(std::make_unique<ScopedDtvDevice>(KSCATEGORY_BDA_TRANSPORT_INFORMATION,
                                                            L"Test DTV transport info", Pinless()));
        if (upTo < All) return;
        devices.push_back(std::make_unique<ScopedDtvDevice>(KSCATEGORY_IP_SINK, L"Test DTV IP sink", Pinless()));
    }
    // The registrations go before the script, so no fake can be created once g_dtv is null. A Rig
    // must already be gone by then.
    ~Components() {
        devices.clear();
        sink.reset();
        classes.clear();
        g_dtv.reset();
    }
    void add(const CLSID& clsid, vek::com::CreateFunction create) {
        classes.push_back(std::make_unique<ScopedDtvClass>(clsid, std::move(create)));
    }
    DtvScript& Script() { return *g_dtv; }
    // Held by pointer because these objects can be neither copied nor moved, which a growing
    // vector would otherwise require.
    std::vector<std::unique_ptr<ScopedDtvClass>> classes;
    std::vector<std::unique_ptr<ScopedDtvDevice>> devices;
    std::unique_ptr<dshowtest::ScopedRegistration> sink;
};

// The graph is declared last: it is built from the settings and the host, and is destroyed while
// they and the message window still exist.
struct Rig {
    Rig() : settings(enginetest::MakeSettings()), graph(&host, settings.get()) {}
    // A graph that cannot be created gives E_FAIL, which differs from both the 0 and the 81 the
    // tests expect of the open. It may be called again on the same rig without a close between, as
    // the tuning-space test does.
    HRESULT Open(const std::wstring& url) {
        if (!graph.CreateGraph(kFormatCodeUnknown, nullptr, messages.Wnd())) return E_FAIL;
        return graph.OpenMedia(url.c_str(), 0);
    }
    // Goes through the drained messages and counts the error ones; the others are dropped.
    int ErrorMessages() {
        int n = 0;
        for (const MSG& m : messages.Drain())
            if (m.message == WM_VEK_ERRORMSG) ++n;
        return n;
    }
    bool HasFilter(const std::wstring& name) {
        const auto names = enginetest::FilterNames(graph.GetGraph().Get());
        return std::find(names.begin(), names.end(), name) != names.end();
    }
    std::unique_ptr<CGlobalSetting> settings;
    enginetest::TestHost host;
    enginetest::MessageWindow messages;
    CGraphDTV graph;
};

// No Components here, so none of the fake classes is registered and g_dtv stays null.
TEST(DtvGraph, WithoutBroadcastComponentsTheOpenFailsSilently) {
    // As on this system: no tuning-space container.
    Rig rig;
    EXPECT_EQ(rig.Open(L"ydtv://dvico?ch=5"), 81);
    EXPECT_EQ(rig.ErrorMessages(), 0);
    EXPECT_FALSE(rig.graph.HasNetworkProvider());
    EXPECT_EQ(rig.graph.GetGraphKind(), GraphKindDtv);
}

// Each case shows how far the open got by the traces it left: whether the provider was added,
// whether a request was put, and how many containers were made. The third row has tuned true
// without a tuner device, so tuning comes before the search for one.
TEST(DtvGraph, EachMissingStepEndsWith81) {
    struct Case {
        const wchar_t* url;
        Components::Level components;
        bool atsc;
        bool provider, tuned;
        int containers;
    } cases[] = {
        // Another host fails before any broadcast component is made.
        {L"ydtv://other?ch=5", Components::All, true, false, false, 0},
        // Not an ATSC space: after the network provider is added.
        {L"ydtv://dvico?ch=5", Components::Provider, false, true, false, 1},
        // No tuner device at all.
        {L"ydtv://dvico?ch=5", Components::Provider, true, true, true, 1},
        // No demultiplexer.
        {L"ydtv://dvico?ch=5", Components::Tuner, true, true, true, 1},
    };
    for (const Case& c : cases) {
        // Made anew for each case, so the container count starts at zero, and declared before the
        // rig so that the rig is destroyed first.
        Components components(c.components);
        components.Script().atsc = c.atsc;
        Rig rig;
        EXPECT_EQ(rig.Open(c.url), 81) << c.url;
        EXPECT_EQ(rig.ErrorMessages(), 0) << c.url;
        EXPECT_EQ(rig.graph.HasNetworkProvider(), c.provider) << c.url;
        EXPECT_EQ(components.Script().tuned, c.tuned) << c.url;
        EXPECT_EQ(components.Script().containers, c.containers) << c.url;
    }
}

TEST(DtvGraph, FullGraphTunesThePhysicalChannel) {
    Components components(Components::All);
    DtvScript& s = components.Script();
    // The second address has no ch and gets physical channel 16, the default; its upper-case host
    // shows that case does not matter there.
    struct Case {
        const wchar_t* url;
        long physical;
    } cases[] = {{L"ydtv://dvico?ch=5&title=News", 5}, {L"ydtv://DVICO", 16}};
    for (const Case& c : cases) {
        Rig rig;
        ASSERT_EQ(rig.Open(c.url), 0) << c.url;
        EXPECT_EQ(rig.ErrorMessages(), 0);
        EXPECT_EQ(s.askedIndex, 3);
        // The script starts both at 0, so -1 proves that the graph set them. The channel wanted
        // travels in the locator alone.
        EXPECT_EQ(s.channel, -1);
        EXPECT_EQ(s.minor, -1);
        EXPECT_EQ(s.physical, c.physical) << c.url;
        for (const wchar_t* name : {L"Network Provider", L"Test DTV tuner", L"Test DTV receiver", L"Demux",
                                    L"Test DTV IP sink"})
            EXPECT_TRUE(rig.HasFilter(name)) << name;
        // Transport-information filters that connect to nothing are not kept.
        EXPECT_FALSE(rig.HasFilter(L"Test DTV transport info"));
        // Built without the own video decoder filter.
        if (ComPtr<IBaseFilter> videoFilter = rig.graph.GetVideoFilter()) {
            // A null pGraph means the filter belongs to no graph. When it is not null,
            // QueryFilterInfo has added a reference to it, which has to be released.
            FILTER_INFO info{};
            videoFilter->QueryFilterInfo(&info);
            EXPECT_EQ(info.pGraph, nullptr);
            if (info.pGraph) info.pGraph->Release();
        }
    }
}

TEST(DtvGraph, TuningSpaceIsTakenAgainOnlyAfterAnIpSink) {
    {
        // No IP sink: the chain fails (reported), the space is kept.
        Components components(Components::Demux);
        Rig rig;
        EXPECT_EQ(rig.Open(L"ydtv://dvico?ch=7"), 81);
        // One message for this failure, while the missing steps tested above end with the same 81
        // silently.
        EXPECT_EQ(rig.ErrorMessages(), 1);
        EXPECT_EQ(rig.Open(L"ydtv://dvico?ch=8"), 81);
        // Two opens but one container: the second open used the space the first had taken. Channel
        // 8 below shows that the new address was read all the same.
        EXPECT_EQ(components.Script().containers, 1);
        EXPECT_EQ(rig.graph.GetChannel().channel, 8);
        rig.graph.CloseGraph();
        // Closing puts the channel back to the default of 16.
        EXPECT_EQ(rig.graph.GetChannel().channel, 16);
    }
    // Made after the block above has ended, because Components objects share g_dtv: the destructor
    // of an earlier one would clear the script of a later one.
    Components components(Components::All);
    Rig rig;
    ASSERT_EQ(rig.Open(L"ydtv://dvico?ch=7"), 0);
    ASSERT_EQ(rig.Open(L"ydtv://dvico?ch=9"), 0);
    // Here each open makes its own container, since the first one got as far as the IP sink. The
    // physical channel of 9 shows that the second open tuned again.
    EXPECT_EQ(components.Script().containers, 2);
    EXPECT_EQ(components.Script().physical, 9);
}

} // namespace dtvgraphtest
