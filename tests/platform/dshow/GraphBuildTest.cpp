// The graph's filter list and intelligent connect: merit order, the
// graph-builder callback, undoing failed branches, filters already in the
// graph, "~" pins and the result codes.

#include "tests/platform/dshow/TestFilters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

namespace {

using namespace dshowtest;

// Checks which filters a graph holds, and in what order, after filters are added, connected or
// rendered. A Chain supplies a graph with one source in it, and its Decoder and Renderer methods
// register filters that can carry on from the source's subtype. A test registers its filters
// first, then calls Connect or Render, and reads the outcome from the result code, the filter
// count and InGraph. Those show just the final graph, so where refused or abandoned filters
// matter, a Callback attached through the graph's site records what was proposed and what was
// created along the way.
CLSID NewClsid() {
    CLSID clsid{};
    CoCreateGuid(&clsid);
    return clsid;
}

// Matches by class ID, not by object, so a filter is found here only if it reports the class it
// was registered under. That is why the factories in Chain pass the clsid on to the filters they
// make.
bool InGraph(IGraphBuilder* graph, const CLSID& clsid) {
    for (const auto& filter : GraphFilters(graph))
        if (ClassOf(filter.Get()) == clsid) return true;
    return false;
}

// Records the callback's calls and refuses the classes it is told to.
class Callback final : public IAMGraphBuilderCallback {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IAMGraphBuilderCallback) {
            *ppv = static_cast<IAMGraphBuilderCallback*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        // COM requires the out pointer to be null when the interface is refused, hence the
        // assignment just before.
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_ref; }
    STDMETHODIMP_(ULONG) Release() override {
        // The count is kept in a local because m_ref no longer exists once the object has deleted
        // itself.
        ULONG ref = --m_ref;
        if (ref == 0) delete this;
        return ref;
    }
    // The moniker stands for a filter that has not been created yet, so its class is read from the
    // property bag. If the bag or the value can't be read, GUID_NULL is recorded instead.
    STDMETHODIMP SelectedFilter(IMoniker* pMon) override {
        ComPtr<IPropertyBag> bag;
        CLSID clsid = GUID_NULL;
        if (SUCCEEDED(pMon->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(bag.ReleaseAndGetAddressOf())))) {
            VARIANT value;
            VariantInit(&value);
            if (SUCCEEDED(bag->Read(L"CLSID", &value, nullptr))) GuidFromString(value.bstrVal, clsid);
            // Frees the string that Read allocated for the CLSID value.
            VariantClear(&value);
        }
        // Recorded before the verdict, so a vetoed class shows up in selected although it never
        // reaches created.
        selected.push_back(clsid);
        return std::count(vetoed.begin(), vetoed.end(), clsid) ? E_FAIL : S_OK;
    }
    STDMETHODIMP CreatedFilter(IBaseFilter* pFil) override {
        created.push_back(ClassOf(pFil));
        return S_OK;
    }

    // Tests fill vetoed before connecting and read the other two afterwards, in the order of the
    // calls.
    std::vector<CLSID> vetoed, selected, created;

private:
    // Starts at one for the test that creates the object with new. That reference keeps the lists
    // readable after the graph is done, and the test gives it back with Release.
    std::atomic<ULONG> m_ref{1};
};

// Members are initialised in the order they are declared, so in has to stay above inType, which is
// built from it.
struct Chain {
    GUID in = UniqueSubtype();
    GUID out = UniqueSubtype();
    CMediaType inType = MakeType(MEDIATYPE_Video, in);
    ComPtr<IGraphBuilder> graph = NewGraph();
    ComPtr<IBaseFilter> source;

    Chain() {
        SourceOptions options;
        options.type = inType;
        source = TestSource::Create({options});
        graph->AddFilter(source.Get(), L"Source");
    }
    // The returned pointer is borrowed: m_pin holds the reference, so it stays valid until the
    // next call or the end of the Chain.
    IPin* SourcePin() {
        m_pin = FindPin(source.Get(), PINDIR_OUTPUT);
        return m_pin.Get();
    }
    // Registers a transform from one video subtype to another. The result has to be kept in a
    // variable for as long as the registration is needed.
    std::unique_ptr<ScopedRegistration> Decoder(const CLSID& clsid, DWORD merit, const GUID& from, const GUID& to,
                                                const std::wstring& outputName = L"XForm Out") {
        TransformOptions options{MEDIATYPE_Video, from, MEDIATYPE_Video, to, outputName};
        return std::make_unique<ScopedRegistration>(
            clsid, L"Decoder", merit,
            std::vector<vek::dshow::FilterPin>{InputPin(MEDIATYPE_Video, from), OutputPin(MEDIATYPE_Video, to)},
            [options, clsid] { return TestTransform::Create(options, clsid); });
    }
    std::unique_ptr<ScopedRegistration> Renderer(const CLSID& clsid, DWORD merit, const GUID& accepts) {
        return std::make_unique<ScopedRegistration>(
            clsid, L"Renderer", merit, std::vector<vek::dshow::FilterPin>{InputPin(MEDIATYPE_Video, accepts, true)},
            [accepts, clsid] {
                RecordingSink* sink = nullptr;
                auto filter =
                    RecordingSink::Create([accepts](const CMediaType& t) { return *t.Subtype() == accepts; }, true, &sink);
                // Gives the sink the registered class, without which InGraph could not find it.
                sink->SetClassID(clsid);
                return filter;
            });
    }

private:
    ComPtr<IPin> m_pin;
};

TEST(GraphFilters, NamesOrderAndLookup) {
    ComPtr<IGraphBuilder> graph = NewGraph();
    ComPtr<IBaseFilter> a = RecordingSink::Create(), b = RecordingSink::Create(), c = RecordingSink::Create(),
                        d = RecordingSink::Create();
    EXPECT_EQ(graph->AddFilter(a.Get(), L"Sink"), S_OK);
    // A taken name is no failure: the filter is added under a changed name, here "Sink 0001".
    EXPECT_EQ(graph->AddFilter(b.Get(), L"Sink"), VFW_S_DUPLICATE_NAME);
    EXPECT_EQ(graph->AddFilter(c.Get(), nullptr), S_OK);
    // The same filter object can't be added twice, not even under a new name.
    EXPECT_EQ(graph->AddFilter(a.Get(), L"Again"), VFW_E_DUPLICATE_NAME);

    FILTER_INFO info{};
    b->QueryFilterInfo(&info);
    EXPECT_STREQ(info.achName, L"Sink 0001");
    // QueryFilterInfo hands out a counted reference to the graph, which the caller must release.
    if (info.pGraph) info.pGraph->Release();

    ComPtr<IBaseFilter> found;
    EXPECT_EQ(graph->FindFilterByName(L"Sink", found.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(found.Get(), a.Get());
    // Names are compared with case, and a failed lookup leaves the pointer null.
    EXPECT_EQ(graph->FindFilterByName(L"sink", found.ReleaseAndGetAddressOf()), VFW_E_NOT_FOUND);
    EXPECT_FALSE(found);

    // Newest first.
    const auto filters = GraphFilters(graph.Get());
    ASSERT_EQ(filters.size(), 3u);
    EXPECT_EQ(filters[0].Get(), c.Get());
    EXPECT_EQ(filters[2].Get(), a.Get());

    // An enumeration notices that the graph changed.
    ComPtr<IEnumFilters> list;
    // Taken before D is added, so the change happens behind this enumerator's back.
    graph->EnumFilters(list.ReleaseAndGetAddressOf());
    graph->AddFilter(d.Get(), L"D");
    ComPtr<IBaseFilter> next;
    ULONG fetched = 0;
    EXPECT_EQ(list->Next(1, next.ReleaseAndGetAddressOf(), &fetched), VFW_E_ENUM_OUT_OF_SYNC);
    // Reset brings the enumerator up to date with the changed list, so the newest filter, D, now
    // comes first.
    list->Reset();
    EXPECT_EQ(list->Next(1, next.ReleaseAndGetAddressOf(), &fetched), S_OK);
    EXPECT_EQ(next.Get(), d.Get());

    EXPECT_EQ(graph->RemoveFilter(b.Get()), S_OK);
    EXPECT_EQ(graph->RemoveFilter(b.Get()), VFW_E_NOT_FOUND);
    b->QueryFilterInfo(&info);
    EXPECT_EQ(info.pGraph, nullptr);
}

TEST(IntelligentConnect, ChoosesByMeritAndHonoursTheCallbackVeto) {
    const CLSID normal = NewClsid(), preferred = NewClsid();
    Chain chain;
    auto a = chain.Decoder(normal, MERIT_NORMAL, chain.in, chain.out);
    auto b = chain.Decoder(preferred, MERIT_PREFERRED, chain.in, chain.out);
    RecordingSink* sink = nullptr;
    // A lambda can't capture a member of chain by name, so the subtype is copied into a local
    // first.
    const GUID out = chain.out;
    // The sink takes only the out subtype while the source offers in, so a direct connection is
    // impossible and a decoder has to be inserted.
    ComPtr<IBaseFilter> sinkFilter = RecordingSink::Create([out](const CMediaType& t) { return *t.Subtype() == out; },
                                                           true, &sink);
    chain.graph->AddFilter(sinkFilter.Get(), L"Sink");

    ASSERT_EQ(chain.graph->Connect(chain.SourcePin(), sink->InputPin()), S_OK);
    EXPECT_TRUE(InGraph(chain.graph.Get(), preferred));
    EXPECT_FALSE(InGraph(chain.graph.Get(), normal));

    // The same with a callback that refuses the preferred decoder.
    Chain vetoed;
    auto a2 = vetoed.Decoder(normal, MERIT_NORMAL, vetoed.in, vetoed.out);
    auto b2 = vetoed.Decoder(preferred, MERIT_PREFERRED, vetoed.in, vetoed.out);
    auto* callback = new Callback();
    callback->vetoed = {preferred};
    ComPtr<IObjectWithSite> site;
    vetoed.graph->QueryInterface(IID_IObjectWithSite, reinterpret_cast<void**>(site.ReleaseAndGetAddressOf()));
    // The graph finds the callback through its site, so this has to come before Connect.
    ASSERT_EQ(site->SetSite(callback), S_OK);
    RecordingSink* sink2 = nullptr;
    const GUID out2 = vetoed.out;
    ComPtr<IBaseFilter> sinkFilter2 =
        RecordingSink::Create([out2](const CMediaType& t) { return *t.Subtype() == out2; }, true, &sink2);
    vetoed.graph->AddFilter(sinkFilter2.Get(), L"Sink");
    ASSERT_EQ(vetoed.graph->Connect(vetoed.SourcePin(), sink2->InputPin()), S_OK);
    EXPECT_TRUE(InGraph(vetoed.graph.Get(), normal));
    EXPECT_FALSE(InGraph(vetoed.graph.Get(), preferred));
    // Guards the two index reads below.
    ASSERT_GE(callback->selected.size(), 2u);
    EXPECT_EQ(callback->selected[0], preferred); // asked in merit order
    EXPECT_EQ(callback->selected[1], normal);
    // The veto works before creation: the preferred decoder was proposed but no instance of it was
    // made.
    EXPECT_EQ(callback->created, std::vector<CLSID>{normal});
    // Detach the callback from the graph before giving up the test's own reference.
    site->SetSite(nullptr);
    callback->Release();
}

TEST(IntelligentConnect, FailedBranchesAreUndone) {
    const CLSID deadEnd = NewClsid(), good = NewClsid(), renderer = NewClsid();
    Chain chain;
    const GUID nowhere = UniqueSubtype();
    auto d1 = chain.Decoder(deadEnd, MERIT_PREFERRED, chain.in, nowhere); // nothing renders its output
    auto d2 = chain.Decoder(good, MERIT_NORMAL, chain.in, chain.out);
    auto r = chain.Renderer(renderer, MERIT_NORMAL, chain.out);
    auto* callback = new Callback();
    ComPtr<IObjectWithSite> site;
    chain.graph->QueryInterface(IID_IObjectWithSite, reinterpret_cast<void**>(site.ReleaseAndGetAddressOf()));
    site->SetSite(callback);

    // The preferred decoder is tried first and turns in into nowhere, which no filter accepts. The
    // search then backs out and goes through good to out, which the renderer takes.
    ASSERT_EQ(chain.graph->Render(chain.SourcePin()), S_OK);
    EXPECT_FALSE(InGraph(chain.graph.Get(), deadEnd));
    EXPECT_TRUE(InGraph(chain.graph.Get(), good));
    EXPECT_TRUE(InGraph(chain.graph.Get(), renderer));
    // The source, the good decoder and the renderer.
    EXPECT_EQ(GraphFilters(chain.graph.Get()).size(), 3u);
    // The dead end was tried (made) first, then taken out again.
    ASSERT_GE(callback->created.size(), 2u);
    EXPECT_EQ(callback->created[0], deadEnd);
    site->SetSite(nullptr);
    callback->Release();

    // A pin nothing takes: the graph is left as it was.
    Chain lonely;
    // This decoder accepts the source's type but its output leads nowhere, so a failed Render must
    // also take it out and leave the source pin unconnected.
    auto d3 = lonely.Decoder(NewClsid(), MERIT_NORMAL, lonely.in, UniqueSubtype());
    EXPECT_EQ(lonely.graph->Render(lonely.SourcePin()), VFW_E_CANNOT_RENDER);
    EXPECT_EQ(GraphFilters(lonely.graph.Get()).size(), 1u);
    ComPtr<IPin> peer;
    EXPECT_EQ(lonely.SourcePin()->ConnectedTo(peer.ReleaseAndGetAddressOf()), VFW_E_NOT_CONNECTED);

    // Connect without a way: VFW_E_CANNOT_CONNECT, nothing added.
    RecordingSink* sink = nullptr;
    const GUID never = UniqueSubtype();
    ComPtr<IBaseFilter> sinkFilter =
        RecordingSink::Create([never](const CMediaType& t) { return *t.Subtype() == never; }, true, &sink);
    lonely.graph->AddFilter(sinkFilter.Get(), L"Sink");
    EXPECT_EQ(lonely.graph->Connect(lonely.SourcePin(), sink->InputPin()), VFW_E_CANNOT_CONNECT);
    // The source and the sink, both added by the test itself.
    EXPECT_EQ(GraphFilters(lonely.graph.Get()).size(), 2u);
}

TEST(IntelligentConnect, FiltersInTheGraphComeFirstAndTildePinsStay) {
    const CLSID registered = NewClsid(), decoder = NewClsid();
    Chain chain;
    // Preferred merit and a matching type make this renderer the sure choice if registered filters
    // were tried before those already in the graph.
    auto r = chain.Renderer(registered, MERIT_PREFERRED, chain.in);
    RecordingSink* present = nullptr;
    ComPtr<IBaseFilter> presentFilter = RecordingSink::Create(nullptr, true, &present);
    chain.graph->AddFilter(presentFilter.Get(), L"Present");
    ASSERT_EQ(chain.graph->Render(chain.SourcePin()), S_OK);
    ComPtr<IPin> peer;
    ASSERT_EQ(present->InputPin()->ConnectedTo(peer.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_FALSE(InGraph(chain.graph.Get(), registered));

    // A decoder whose only output is "~..." ends its branch as it is.
    Chain tilde;
    auto d = tilde.Decoder(decoder, MERIT_NORMAL, tilde.in, tilde.out, L"~Hidden");
    // Nothing is registered for the decoder's output subtype. With an ordinary pin name that gives
    // VFW_E_CANNOT_RENDER, as for the lonely chain above, but the "~" pin is not followed, so the
    // render succeeds.
    ASSERT_EQ(tilde.graph->Render(tilde.SourcePin()), S_OK);
    ComPtr<IBaseFilter> inserted;
    for (const auto& filter : GraphFilters(tilde.graph.Get()))
        if (ClassOf(filter.Get()) == decoder) inserted = filter;
    ASSERT_TRUE(inserted);
    // The decoder stays in the graph with its output left open.
    EXPECT_EQ(FindPin(inserted.Get(), PINDIR_OUTPUT)->ConnectedTo(peer.ReleaseAndGetAddressOf()), VFW_E_NOT_CONNECTED);
}

TEST(IntelligentConnect, PartialRenderNamesTheStreamThatFailed) {
    // A source with a video and an audio pin; only video can be rendered.
    const CLSID renderer = NewClsid();
    const GUID video = UniqueSubtype(), audio = UniqueSubtype();
    SourceOptions v, a;
    v.type = MakeType(MEDIATYPE_Video, video);
    v.pinName = L"Video";
    a.type = MakeType(MEDIATYPE_Audio, audio);
    a.pinName = L"Audio";
    // The order of the options sets the pin order: index 0 is video and index 1 is audio in the
    // Render calls below.
    ComPtr<IBaseFilter> source = TestSource::Create({v, a});
    ScopedRegistration r(renderer, L"Renderer", MERIT_NORMAL, {InputPin(MEDIATYPE_Video, video, true)},
                         [video] { return RecordingSink::Create([video](const CMediaType& t) { return *t.Subtype() == video; }); });
    ComPtr<IGraphBuilder> graph = NewGraph();
    graph->AddFilter(source.Get(), L"Source");
    EXPECT_EQ(graph->Render(FindPin(source.Get(), PINDIR_OUTPUT, 0).Get()), S_OK);
    // The pins are rendered one at a time, so the result code belongs to the audio pin alone, and
    // the video branch made before it does not turn it into a success.
    EXPECT_EQ(graph->Render(FindPin(source.Get(), PINDIR_OUTPUT, 1).Get()), VFW_E_CANNOT_RENDER);
}

} // namespace
