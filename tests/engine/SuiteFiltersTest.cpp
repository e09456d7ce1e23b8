// Suite filters, the module cache and the pin utilities.

#include "engine/SuiteFilters.h"

#include "platform/core/Folders.h"
#include "siblings/feedmill/FeedmillInterfaces.h"
#include "siblings/yaf/IYaf.h"
#include "siblings/ysf/YsfInterfaces.h"
#include "platform/text/TextConv.h"
#include "tests/platform/dshow/TestFilters.h"
#include "tests/platform/media/MediaTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

namespace suitefilterstest {

using vek::ComPtr;

// Each row pairs a type number with the class id that a sibling module's own header declares, so a
// change on either side alone makes a row fail. The types 4, 5, 9 and 10 are written as plain
// numbers.
TEST(SuiteFilters, TableMatchesTheSiblingModulesClasses) {
    struct Row {
        int type;
        GUID clsid;
    };
    const Row rows[] = {
        {SuiteAudioFilter, CLSID_YAF},
        {SuiteFeedmill, CLSID_FeedmillSource},
        {SuiteYsfAvi, CLSID_YsfAviSource},
        {SuiteYsfOgg, CLSID_YsfOggSource},
        {SuiteYsfOgg2, CLSID_YsfOggSource2},
        {SuiteYsfMatroska, CLSID_YsfMatroskaSource},
        {SuiteYsfMp4, CLSID_YsfMp4Source},
        {SuiteYsfFlv, CLSID_YsfFlvSource},
        {SuiteYsfMp3, CLSID_YsfMp3Source},
        {4, CLSID_YsfSource4},
        {5, CLSID_YsfSource5},
        {9, CLSID_YsfSource9},
        {10, CLSID_YsfSource10},
    };
    for (const Row& row : rows) {
        const SuiteFilterInfo* info = GetSuiteFilterInfo(row.type);
        // This has to be an ASSERT because the next line reads through the pointer. The streamed
        // type number tells which row failed.
        ASSERT_NE(info, nullptr) << row.type;
        // The ids are compared in text form so that a mismatch prints two readable GUIDs instead
        // of raw bytes.
        EXPECT_EQ(GuidToString(info->clsid), GuidToString(row.clsid)) << row.type;
    }
    EXPECT_EQ(GuidToString(GetSuiteFilterInfo(SuiteYnfAvi)->clsid),
              L"{8C257F7E-D974-480A-83EF-D6B525065A00}");
    EXPECT_EQ(GuidToString(GetSuiteFilterInfo(SuiteYnfShoutcast)->clsid),
              L"{B751D245-0DAA-469E-96BB-D4E0567C46F5}");
    EXPECT_EQ(GuidToString(GetSuiteFilterInfo(SuiteRendererModule)->iid),
              L"{5AC38EBD-D689-41B9-95BA-213EC2F12698}");
    // A type without this flag has no registered class to turn to when its module file is missing,
    // which OnlyAnObjectCountsAsCreated relies on for the same type.
    EXPECT_FALSE(GetSuiteFilterInfo(SuiteCaptionMixer)->comFallback);
    // Numbers outside the table, above it or negative, give a null pointer and not a default
    // record, so callers have to check before reading.
    EXPECT_EQ(GetSuiteFilterInfo(22), nullptr);
    EXPECT_EQ(GetSuiteFilterInfo(-1), nullptr);
}

// Module files are looked for in an empty folder while it lives: which
// modules the program folder holds does not matter.
class EmptyModuleFolder {
public:
    // The folder may already exist from an earlier test: create_directories accepts that, so
    // several tests can use this class one after another.
    EmptyModuleFolder() : m_folder(mediatest::TempDir() + "/no-modules/") {
        std::filesystem::create_directories(m_folder);
        SetSuiteModuleFolder(vek::text::Utf8ToWide(m_folder));
    }
    // The module folder is a setting shared by the whole process, so it has to be put back when
    // the scope ends. Otherwise later tests would go on looking for their modules in the empty
    // folder.
    ~EmptyModuleFolder() { SetSuiteModuleFolder(L""); }
    // A copy would reset the shared folder setting when it died, while the first object was still
    // meant to hold it.
    EmptyModuleFolder(const EmptyModuleFolder&) = delete;
    EmptyModuleFolder& operator=(const EmptyModuleFolder&) = delete;

private:
    std::string m_folder;
};

TEST(SuiteFilters, OnlyAnObjectCountsAsCreated) {
    // Types past the table, a module that is not there without a registered
    // class to fall back to, and one whose class is registered nowhere: false,
    // and nothing in the out pointer.
    EmptyModuleFolder noModules;
    for (int type : {-1, 22, 100, int(SuiteCaptionMixer), int(SuiteYnfStream)}) {
        // The pointer is declared inside the loop so that each type starts from null.
        // CreateSuiteFilter leaves a filled slot alone and answers true, so a leftover object
        // would hide a failure.
        IUnknown* object = nullptr;
        EXPECT_FALSE(CreateSuiteFilter(reinterpret_cast<void**>(&object), type)) << type;
        EXPECT_EQ(object, nullptr) << type;
    }
}

TEST(SuiteFilters, ModulesComeFromTheProgramFolder) {
    EXPECT_EQ(SuiteModulePath(L"yaf.so"), vek::ProgramFolder() + L"yaf.so");
    {
        // The inner scope decides how long the folder is replaced: the path differs while the
        // object lives, and the same call after the closing brace gives the program folder again.
        EmptyModuleFolder noModules;
        EXPECT_NE(SuiteModulePath(L"yaf.so"), vek::ProgramFolder() + L"yaf.so");
        IUnknown* object = nullptr;
        EXPECT_FALSE(CreateSuiteFilter(reinterpret_cast<void**>(&object), SuiteAudioFilter));
    }
    EXPECT_EQ(SuiteModulePath(L"yaf.so"), vek::ProgramFolder() + L"yaf.so");
}

TEST(SuiteFilters, ExistingObjectIsKept) {
    ComPtr<IBaseFilter> filter = dshowtest::TestSource::Create({});
    IBaseFilter* held = filter.Get();
    // The slot is a plain copy of the pointer with no reference of its own. The filter variable
    // holds the reference, so nothing is released through the slot.
    IBaseFilter* slot = held;
    // True here means that the slot holds an object, not that one was made. The requested type
    // does not matter: the slot keeps a test source although the audio filter is asked for.
    EXPECT_TRUE(CreateSuiteFilter(&slot, SuiteAudioFilter));
    EXPECT_EQ(slot, held);
}

TEST(SuiteFilters, SiblingModulesLoadOnceAndStayCached) {
    ComPtr<IBaseFilter> first, second;
    ASSERT_TRUE(CreateSuiteFilter(first.GetAddressOf(), SuiteAudioFilter));
    ComPtr<IYaf> yaf;
    EXPECT_TRUE(SUCCEEDED(first->QueryInterface(IID_IYaf, reinterpret_cast<void**>(yaf.GetAddressOf()))));
    // The count is taken after the first creation, so the checks below compare against it and do
    // not depend on what earlier tests left in the cache.
    const size_t cached = CachedFilterModuleCount();
    ASSERT_TRUE(CreateSuiteFilter(second.GetAddressOf(), SuiteAudioFilter));
    // Only the module is shared. Each creation still gives a separate filter object.
    EXPECT_NE(first.Get(), second.Get());
    EXPECT_EQ(CachedFilterModuleCount(), cached);
    // A path that differs in letter case finds the cached record (no such
    // file exists: only the cache can answer).
    const std::wstring upper = SuiteModulePath(L"YAF.AX");
    ComPtr<IBaseFilter> third;
    EXPECT_EQ(CreateObjectFromModule(upper, CLSID_YAF, IID_IBaseFilter,
                                     reinterpret_cast<void**>(third.GetAddressOf())),
              S_OK);
    EXPECT_TRUE(third);
    EXPECT_EQ(CachedFilterModuleCount(), cached);
}

// Creations on several threads at once, as the open path's parallel tasks
// make them, while others look modules up: every lookup finds whole records
// and every creation gives a working filter.
TEST(SuiteFilters, ParallelCreationsAndLookups) {
    // Starting with an empty cache makes the threads compete for the first load of each module,
    // not just for finding records that are already there.
    FreeFilterModules();
    const int types[] = {SuiteAudioFilter, SuiteVideoFilter, SuiteFeedmill};
    std::atomic<int> made{0}, failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        // The thread number is captured by value because the loop changes it while the threads
        // run. The other variables are captured by reference, which works because all threads are
        // joined before those variables go out of scope.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                ComPtr<IBaseFilter> filter;
                // The sum makes threads start on different types and move through all three.
                // Thread 0 begins with index 0 and thread 1 with index 1, while thread 4 in round
                // 1 gets 5 % 3 = 2, the feedmill source.
                if (CreateSuiteFilter(filter.GetAddressOf(), types[(t + round) % 3]) && filter)
                    ++made;
                else
                    ++failed;
                // A lookup by class walks the cache while others append to it.
                ComPtr<IPersist> persist;
                if (filter && SUCCEEDED(filter->QueryInterface(
                                  IID_IPersist, reinterpret_cast<void**>(persist.GetAddressOf())))) {
                    void* page = nullptr;
                    GetModulePathOfFilter(persist.Get(), GUID_NULL, &page);
                    // An object handed back through the out pointer carries a reference that
                    // belongs to the caller, so it is given back here.
                    if (page) static_cast<IUnknown*>(page)->Release();
                }
                (void)CachedFilterModuleCount();
            }
        });
    }
    // The joins come before the counters are read, so the totals below are final.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failed.load(), 0);
    // Every round adds one to exactly one of the two counters, so 6 threads with 20 rounds each
    // must give 120 creations.
    EXPECT_EQ(made.load(), 6 * 20);
    EXPECT_GE(CachedFilterModuleCount(), 1u);
    // Each filter was released at the end of its round, so none of the objects made here is still
    // alive when their modules are freed.
    FreeFilterModules();
    EXPECT_EQ(CachedFilterModuleCount(), 0u);
}

TEST(SuiteFilters, ModuleFailuresAreReported) {
    void* out = nullptr;
    // The path is bad as well, but the missing out pointer decides the result: E_POINTER and not
    // the E_FAIL of the next call.
    EXPECT_EQ(CreateObjectFromModule(L"/nonexistent/x.so", CLSID_YAF, IID_IBaseFilter, nullptr), E_POINTER);
    EXPECT_EQ(CreateObjectFromModule(L"/nonexistent/x.so", CLSID_YAF, IID_IBaseFilter, &out), E_FAIL);
    EXPECT_EQ(out, nullptr);
    // A module without DllGetClassObject.
    const size_t cached = CachedFilterModuleCount();
    EXPECT_EQ(CreateObjectFromModule(vek::text::Utf8ToWide(VEK_ENGINE_BARE_MODULE), CLSID_TextPassThru,
                                     IID_IBaseFilter, &out),
              E_FAIL);
    EXPECT_EQ(out, nullptr);
    // A class the module does not make: the module is not kept.
    EXPECT_TRUE(
        FAILED(CreateObjectFromModule(SuiteModulePath(L"ysfu.so"), CLSID_YsfSource4, IID_IBaseFilter, &out)));
    EXPECT_EQ(out, nullptr);
    // One comparison covers both failures above, since neither the module without the entry point
    // nor the one that refused the class may add a record.
    EXPECT_EQ(CachedFilterModuleCount(), cached);
}

TEST(SuiteFilters, PinUtilities) {
    using dshowtest::SourceOptions;
    SourceOptions a, b;
    a.type = dshowtest::MakeType(MEDIATYPE_Video, dshowtest::UniqueSubtype());
    a.pinName = L"V";
    b.type = dshowtest::MakeType(MEDIATYPE_Audio, dshowtest::UniqueSubtype());
    b.pinName = L"A";
    // The pins follow the order of the options: output 0 is the video pin V and output 1 the audio
    // pin A.
    ComPtr<IBaseFilter> source = dshowtest::TestSource::Create({a, b});
    ComPtr<IPin> pin;
    ASSERT_EQ(FindFilterPin(source, PINDIR_OUTPUT, 1, &pin), S_OK);
    PIN_INFO info{};
    pin->QueryPinInfo(&info);
    // QueryPinInfo returns the owning filter with a reference added, which the caller has to
    // release or the source would never be freed.
    info.pFilter->Release();
    EXPECT_STREQ(info.achName, L"A");
    // The index counts from zero among the pins of one direction. With two outputs, 1 is the last
    // valid index and 2 already fails, as does index 0 for a direction that has no pins.
    EXPECT_EQ(FindFilterPin(source, PINDIR_OUTPUT, 2, &pin), E_FAIL);
    EXPECT_EQ(FindFilterPin(source, PINDIR_INPUT, 0, &pin), E_FAIL);
    EXPECT_EQ(GetFirstPin(source, PINDIR_INPUT), nullptr);
    EXPECT_TRUE(IsFilterUnconnected(source));
    EXPECT_TRUE(IsSourceOrSplitter(source));
    EXPECT_EQ(CountPinsByDirection(source, PINDIR_OUTPUT), 2);

    ComPtr<IGraphBuilder> graph = dshowtest::NewGraph();
    ComPtr<IBaseFilter> sink = dshowtest::RecordingSink::Create();
    graph->AddFilter(source, L"src");
    graph->AddFilter(sink, L"sink");
    ComPtr<IPin> out = dshowtest::FindPin(source, PINDIR_OUTPUT, 0);
    ComPtr<IPin> in = dshowtest::FindPin(sink, PINDIR_INPUT, 0);
    // Output 0 offers video, so this connection is what makes the sink count as a video renderer
    // in the checks below.
    ASSERT_EQ(graph->ConnectDirect(out, in, nullptr), S_OK);
    EXPECT_FALSE(IsFilterUnconnected(source));
    EXPECT_FALSE(IsFilterUnconnected(sink));
    EXPECT_EQ(GetUpstreamPin(sink, nullptr), out.Get());
    EXPECT_TRUE(IsRendererOfMajorType(sink, &MEDIATYPE_Video));
    EXPECT_FALSE(IsRendererOfMajorType(sink, &MEDIATYPE_Audio));
    ComPtr<IBaseFilter> found;
    EXPECT_EQ(FindRendererByMajorType(graph, &MEDIATYPE_Video, &found), S_OK);
    EXPECT_EQ(found.Get(), sink.Get());
    // The two missing arguments give different codes: no graph is E_NOINTERFACE, no media type is
    // E_POINTER.
    EXPECT_EQ(FindRendererByMajorType(nullptr, &MEDIATYPE_Video, &found), E_NOINTERFACE);
    EXPECT_EQ(FindRendererByMajorType(graph, nullptr, &found), E_POINTER);
    EXPECT_EQ(FindSourceFilter(graph, &found), S_OK);
    EXPECT_EQ(found.Get(), source.Get());
    // The test source passes as both a source and a splitter, so both searches end at the same
    // filter.
    EXPECT_EQ(FindSplitterFilter(graph, &found), S_OK);
    EXPECT_EQ(found.Get(), source.Get());

    DisconnectDownstream(source, graph, true);
    EXPECT_TRUE(IsFilterUnconnected(source));
    // Two filters were added above and one is left, so the call takes filters out of the graph
    // besides breaking the connection.
    EXPECT_EQ(dshowtest::GraphFilters(graph).size(), 1u);
}

} // namespace suitefilterstest

namespace suitefilterstest {

// An object that answers only the renderer module's interface.
class FakeRendererModule final : public IUnknown {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_RendererModule) {
            *ppv = this;
            // The caller receives its own reference with the pointer, as COM requires. For an
            // unknown interface the out pointer is cleared instead.
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_ref; }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG r = --m_ref;
        // The new count is kept in a local variable because the member is gone once the object has
        // deleted itself.
        if (r == 0) delete this;
        return r;
    }

private:
    // The count starts at zero, so whoever creates the object has to call AddRef before anything
    // can call Release.
    std::atomic<ULONG> m_ref{0};
};

TEST(SuiteFilters, MissingModuleFallsBackToTheRegisteredClass) {
    // No renderer module in the module folder: the class registered with COM serves.
    EmptyModuleFolder noModules;
    IUnknown* object = nullptr;
    // This first failure shows that no class is registered yet, so the later success can only come
    // from the registration made in between. It also leaves the pointer null for the second call.
    EXPECT_FALSE(CreateSuiteFilter(reinterpret_cast<void**>(&object), SuiteRendererModule));
    DWORD cookie = 0;
    ASSERT_EQ(vek::com::RegisterClass(
                  CLSID_RendererModule,
                  [](IUnknown* outer, REFIID riid, void** ppv) -> HRESULT {
                      if (outer) return CLASS_E_NOAGGREGATION;
                      auto* module = new FakeRendererModule;
                      // The temporary reference keeps the object alive during the query. On
                      // success the count goes 1, 2 and back to 1, which is the caller's
                      // reference. On failure it goes from 1 to 0 and the object deletes itself.
                      module->AddRef();
                      HRESULT hr = module->QueryInterface(riid, ppv);
                      module->Release();
                      return hr;
                  },
                  &cookie),
              S_OK);
    EXPECT_TRUE(CreateSuiteFilter(reinterpret_cast<void**>(&object), SuiteRendererModule));
    ASSERT_NE(object, nullptr);
    object->Release();
    // The registration outlives this scope unless it is revoked, and other tests expect to find no
    // such class.
    vek::com::RevokeClass(cookie);
}

} // namespace suitefilterstest
