// The engine's graph builder: candidates, merit order, own candidates, dead
// ends and the FilterData reader.

#include "engine/GraphBuilder.h"

#include "engine/SuiteFilters.h"
#include "platform/text/TextConv.h"
#include "tests/engine/module/EngineTestModule.h"
#include "tests/platform/dshow/TestFilters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace graphbuildertest {

using vek::ComPtr;
using namespace dshowtest;

// Runs CGraphBuilder over small graphs of test sources, decoders and sinks, then checks the result
// code, the filters left in the graph and the dead ends recorded. BuilderRig supplies a graph with
// one source, and RegisterDecoder makes a decoder available to the builder while its handle is
// held. Registrations and own candidates must be in place before RenderFilter is called. Most
// tests use newly made subtypes and class ids, so that one test's filters do not match another's
// pins. The later tests use candidates without a builder and feed hand-made FilterData blobs to
// CGraphRegFilter.
CLSID NewClsid() {
    CLSID clsid{};
    CoCreateGuid(&clsid);
    return clsid;
}

bool HasFilterNamed(IGraphBuilder* graph, const std::wstring& name) {
    for (const auto& f : GraphFilters(graph))
        if (FilterName(f) == name) return true;
    return false;
}

// A source of one type in a fresh graph, optionally with a sink for another type.
struct BuilderRig {
    // The graph member has its own initialiser, so it exists by the time this body adds the
    // source. The pin name is a parameter because the builder treats some names specially.
    explicit BuilderRig(const GUID& major, const GUID& subtype, std::wstring pinName = L"Out") {
        SourceOptions options;
        options.type = MakeType(major, subtype);
        options.pinName = std::move(pinName);
        source = TestSource::Create({options});
        graph->AddFilter(source, L"src");
    }
    // The subtype is captured by value because the sink keeps the check and uses it after this
    // call has returned. With the sink already in the graph, the builder can connect to it without
    // creating a filter.
    void AddSink(const GUID& subtype) {
        sink = RecordingSink::Create([subtype](const CMediaType& mt) { return mt.subtype == subtype; });
        graph->AddFilter(sink, L"sink");
    }
    ComPtr<IGraphBuilder> graph = NewGraph();
    ComPtr<IBaseFilter> source;
    ComPtr<IBaseFilter> sink;
};

// A registered decoder from one subtype to another.
std::unique_ptr<ScopedRegistration> RegisterDecoder(const CLSID& clsid, const std::wstring& name, DWORD merit,
                                                    const GUID& in, const GUID& out) {
    // These options decide what the created filter accepts, while the pin list below is what the
    // builder finds it by, so both are filled from the same two subtypes. The factory copies the
    // options because it runs only when the builder creates the filter.
    TransformOptions options;
    options.inMajor = MEDIATYPE_Video;
    options.inSubtype = in;
    options.outMajor = MEDIATYPE_Video;
    options.outSubtype = out;
    return std::make_unique<ScopedRegistration>(
        clsid, name, merit,
        std::vector<vek::dshow::FilterPin>{InputPin(MEDIATYPE_Video, in), OutputPin(MEDIATYPE_Video, out)},
        [options, clsid] { return TestTransform::Create(options, clsid); });
}

TEST(GraphBuilder, FilterWithoutOutputsRendersNothing) {
    BuilderRig rig(MEDIATYPE_Video, UniqueSubtype());
    CGraphBuilder builder(rig.graph);
    ComPtr<IBaseFilter> sink = RecordingSink::Create();
    // A sink has no output pin, so there is nothing to render, and S_FALSE tells that apart from
    // both success and failure.
    EXPECT_EQ(builder.RenderFilter(sink), S_FALSE);
    EXPECT_TRUE(builder.DeadEnds().empty());
    EXPECT_EQ(builder.RenderFilter(nullptr), E_POINTER);
    // Constructing a builder without a graph is allowed. The error comes from the render calls.
    CGraphBuilder noGraph(nullptr);
    EXPECT_EQ(noGraph.RenderFilter(sink), E_POINTER);
    EXPECT_EQ(noGraph.RenderFile(L"/x"), E_POINTER);
}

TEST(GraphBuilder, PinsNamedWithATildeAreLeftAlone) {
    BuilderRig rig(MEDIATYPE_Video, UniqueSubtype(), L"~hidden");
    CGraphBuilder builder(rig.graph);
    // Nothing accepts this subtype, so under an ordinary name the pin would be a dead end. S_FALSE
    // and an empty list show that it was passed over, not tried and failed.
    EXPECT_EQ(builder.RenderFilter(rig.source), S_FALSE);
    EXPECT_TRUE(builder.DeadEnds().empty());
}

TEST(GraphBuilder, UnrenderedStreamIsADeadEnd) {
    const GUID video = UniqueSubtype(), audio = UniqueSubtype();
    SourceOptions v, a;
    v.type = MakeType(MEDIATYPE_Video, video);
    v.pinName = L"V";
    a.type = MakeType(MEDIATYPE_Audio, audio);
    a.pinName = L"A";
    ComPtr<IGraphBuilder> graph = NewGraph();
    // The order of the pins sets the stream numbers: V is stream 0 and A is stream 1.
    ComPtr<IBaseFilter> source = TestSource::Create({v, a});
    graph->AddFilter(source, L"src");
    ComPtr<IBaseFilter> sink =
        RecordingSink::Create([video](const CMediaType& mt) { return mt.subtype == video; });
    graph->AddFilter(sink, L"sink");
    CGraphBuilder builder(graph);
    // One stream of two found a sink, so the result is a success code that still tells the caller
    // something is missing.
    EXPECT_EQ(builder.RenderFilter(source), VFW_S_PARTIAL_RENDER);
    ASSERT_EQ(builder.DeadEnds().size(), 1u);
    const auto& dead = *builder.DeadEnds().front();
    EXPECT_EQ(dead.stream, 1);
    EXPECT_EQ(dead.filterName, L"src");
    EXPECT_EQ(dead.pinName, L"A");
    ASSERT_EQ(dead.mediaTypes.size(), 1u);
    EXPECT_EQ(dead.mediaTypes[0].subtype, audio);
    // No filter was placed after the source on this stream, so the path holds only the stream's
    // label.
    EXPECT_EQ(dead.path, std::vector<std::wstring>{L"Stream 1"});
    // Counts both streams, the rendered one included, not just the dead ends.
    EXPECT_EQ(builder.StreamCounter(), 2);
    // Clearing also sets the stream counter back, so a later render numbers its streams from 0
    // again.
    builder.ClearDeadEnds();
    EXPECT_TRUE(builder.DeadEnds().empty());
    EXPECT_EQ(builder.StreamCounter(), 0);
}

TEST(GraphBuilder, HigherMeritIsTriedFirst) {
    const GUID in = UniqueSubtype(), out = UniqueSubtype();
    // The weaker decoder is registered first, so coming first in the registry cannot explain the
    // result. The merits differ by only 0x10.
    auto low = RegisterDecoder(NewClsid(), L"Low decoder", 0x600000, in, out);
    auto high = RegisterDecoder(NewClsid(), L"High decoder", 0x600010, in, out);
    BuilderRig rig(MEDIATYPE_Video, in);
    rig.AddSink(out);
    CGraphBuilder builder(rig.graph);
    EXPECT_EQ(builder.RenderFilter(rig.source), S_OK);
    EXPECT_TRUE(HasFilterNamed(rig.graph, L"High decoder"));
    // Once the better decoder has led to the sink, the other must not be left in the graph.
    EXPECT_FALSE(HasFilterNamed(rig.graph, L"Low decoder"));
}

TEST(GraphBuilder, BlockedOwnCandidateKeepsTheRegisteredFilterOut) {
    const GUID in = UniqueSubtype(), out = UniqueSubtype();
    // The id is kept in a variable because the registration and the blocking candidate must name
    // the same class.
    const CLSID blocked = NewClsid();
    auto low = RegisterDecoder(NewClsid(), L"Low decoder", 0x600000, in, out);
    auto high = RegisterDecoder(blocked, L"High decoder", 0x600010, in, out);
    BuilderRig rig(MEDIATYPE_Video, in);
    rig.AddSink(out);
    CGraphBuilder builder(rig.graph);
    // An own candidate with the do-not-use merit shuts out the registered filter of the same
    // class. The high decoder would otherwise win, as in the test before, so finding the low one
    // shows that the block worked.
    builder.AddOwnCandidate(std::make_unique<CGraphRegFilter>(blocked, kGraphMeritDoNotUse));
    EXPECT_EQ(builder.RenderFilter(rig.source), S_OK);
    EXPECT_TRUE(HasFilterNamed(rig.graph, L"Low decoder"));
    EXPECT_FALSE(HasFilterNamed(rig.graph, L"High decoder"));
}

TEST(GraphBuilder, ExactTypeBeatsWildcardAtEqualMerit) {
    const GUID in = UniqueSubtype(), out = UniqueSubtype();
    const CLSID wildcard = NewClsid();
    TransformOptions anyIn;
    anyIn.inMajor = MEDIATYPE_Video;
    anyIn.outMajor = MEDIATYPE_Video;
    anyIn.outSubtype = out;
    // Both decoders have merit 0x600000 and the wildcard one is registered first, so only the
    // closer type match can put the exact one ahead.
    ScopedRegistration loose(wildcard, L"Wildcard decoder", 0x600000,
                             {InputPin(MEDIATYPE_Video, GUID_NULL), OutputPin(MEDIATYPE_Video, out)},
                             [anyIn, wildcard] { return TestTransform::Create(anyIn, wildcard); });
    auto exact = RegisterDecoder(NewClsid(), L"Exact decoder", 0x600000, in, out);
    BuilderRig rig(MEDIATYPE_Video, in);
    rig.AddSink(out);
    CGraphBuilder builder(rig.graph);
    EXPECT_EQ(builder.RenderFilter(rig.source), S_OK);
    EXPECT_TRUE(HasFilterNamed(rig.graph, L"Exact decoder"));
}

TEST(GraphBuilder, ModuleFileCandidateGoesBeforeTheRegisteredOneOfItsClass) {
    // The registered filter of the class sits above every DirectShow merit the
    // file candidate has.
    auto registered = RegisterDecoder(CLSID_EngineTestDecoder, L"Registered decoder", 0x800000,
                                      MEDIASUBTYPE_EngineTestA, MEDIASUBTYPE_EngineTestA);
    BuilderRig rig(MEDIATYPE_Video, MEDIASUBTYPE_EngineTestA);
    rig.AddSink(MEDIASUBTYPE_EngineTestA);
    // The sink is taken first by the in-graph stage; make the source's pin need a decoder.
    rig.graph->RemoveFilter(rig.sink);
    CGraphBuilder builder(rig.graph);
    // Types are a flat list read in pairs, major type and then subtype.
    const std::vector<GUID> types = {MEDIATYPE_Video, MEDIASUBTYPE_EngineTestA};
    // This candidate is created from the module file at the given path. Its merit of 0x600000 is
    // below the 0x800000 of the registered decoder, so merit alone would put it second.
    builder.AddOwnCandidate(std::make_unique<CGraphFileFilter>(
        CLSID_EngineTestDecoder, types, vek::text::Utf8ToWide(VEK_ENGINE_TEST_MODULE),
        L"Decoder from its file", GraphMeritFromDirectShow(0x600000)));
    // Whatever the decoder puts out ends in a sink the builder finds registered.
    ScopedRegistration sinkRegistration(NewClsid(), L"Test sink", 0x600000,
                                        {InputPin(MEDIATYPE_Video, MEDIASUBTYPE_EngineTestA, true)},
                                        [] { return RecordingSink::Create(); });
    EXPECT_EQ(builder.RenderFilter(rig.source), S_OK);
    EXPECT_TRUE(HasFilterNamed(rig.graph, L"Decoder from its file"));
    // The registered decoder has the same class id and takes the same type, so its absence shows
    // that the file was used in its place.
    EXPECT_FALSE(HasFilterNamed(rig.graph, L"Registered decoder"));
}

TEST(GraphBuilder, FailedBranchIsTakenOutAgain) {
    const GUID in = UniqueSubtype(), out = UniqueSubtype();
    auto decoder = RegisterDecoder(NewClsid(), L"Dead-end decoder", 0x600000, in, out);
    BuilderRig rig(MEDIATYPE_Video, in);
    CGraphBuilder builder(rig.graph);
    EXPECT_EQ(builder.RenderFilter(rig.source), VFW_E_CANNOT_RENDER);
    // Only the source is left. The decoder was added and connected during the attempt, then
    // removed when its output led nowhere.
    EXPECT_EQ(GraphFilters(rig.graph).size(), 1u);
    ComPtr<IPin> pin = FindPin(rig.source, PINDIR_OUTPUT);
    ComPtr<IPin> peer;
    // The source's pin must be free again too, or a later attempt could not connect it.
    EXPECT_NE(pin->ConnectedTo(&peer), S_OK);
    // The decoder's output had nowhere to go: its dead end names the chain.
    ASSERT_EQ(builder.DeadEnds().size(), 1u);
    EXPECT_EQ(builder.DeadEnds().front()->path,
              (std::vector<std::wstring>{L"Stream 0", L"Dead-end decoder"}));
    // The type recorded is the one the decoder put out, not the source's, because the chain ended
    // at the decoder's output.
    EXPECT_EQ(builder.DeadEnds().front()->mediaTypes[0].subtype, out);
}

TEST(GraphBuilder, CallerListIsAllThatIsTried) {
    const GUID in = UniqueSubtype(), out = UniqueSubtype();
    // With merit 0x800000 and a matching input type, this decoder would be used if the registered
    // filters were asked at all.
    auto registered = RegisterDecoder(NewClsid(), L"Registered decoder", 0x800000, in, out);
    BuilderRig rig(MEDIATYPE_Video, in);
    rig.AddSink(out);
    // Takes away the direct connection, so the source can only go on through a candidate.
    rig.graph->RemoveFilter(rig.sink);
    CGraphBuilder builder(rig.graph);
    GraphFilterList list;
    list.push_back(std::make_shared<CGraphFileFilter>(CLSID_EngineTestDecoder, std::vector<GUID>{},
                                                      vek::text::Utf8ToWide(VEK_ENGINE_TEST_MODULE),
                                                      L"Listed", kGraphMeritUseThreshold));
    // The listed decoder does not take this subtype, and nothing else is asked.
    EXPECT_TRUE(FAILED(builder.RenderFilter(rig.source, &list)));
    EXPECT_FALSE(HasFilterNamed(rig.graph, L"Registered decoder"));
    // A failure with a caller's list is recorded as a dead end just like one from the full search.
    ASSERT_EQ(builder.DeadEnds().size(), 1u);
}

TEST(GraphBuilder, FilterOfAnotherGraphIsNotAddedAgain) {
    ComPtr<IGraphBuilder> other = NewGraph();
    ComPtr<IBaseFilter> sink = RecordingSink::Create();
    other->AddFilter(sink, L"elsewhere");
    ComPtr<IGraphBuilder> graph = NewGraph();
    CGraphBuilder builder(graph);
    // The sink has no outputs, so S_FALSE is the ordinary answer for it. The point is the next
    // check: a filter belongs to one graph at a time, so the builder must not add it to its own.
    EXPECT_EQ(builder.RenderFilter(sink), S_FALSE);
    EXPECT_TRUE(GraphFilters(graph).empty());
}

TEST(GraphBuilder, CandidateTypeMatching) {
    const GUID a = UniqueSubtype(), b = UniqueSubtype();
    CGraphFileFilter exact(NewClsid(), {MEDIATYPE_Video, a}, L"", L"", kGraphMeritUseThreshold);
    // GUID_NULL as a subtype matches any video subtype. The audio GUID at the end has no partner,
    // which is deliberate.
    CGraphFileFilter wildcard(NewClsid(), {MEDIATYPE_Video, GUID_NULL, MEDIATYPE_Audio}, L"", L"",
                              kGraphMeritUseThreshold);
    const std::vector<GUID> pinA = {MEDIATYPE_Video, a};
    const std::vector<GUID> pinB = {MEDIATYPE_Video, b};
    const std::vector<GUID> pinAudio = {MEDIATYPE_Audio, a};
    EXPECT_TRUE(exact.CheckTypes(pinA));
    EXPECT_TRUE(exact.CheckTypesExact(pinA));
    EXPECT_FALSE(exact.CheckTypes(pinB));
    EXPECT_TRUE(wildcard.CheckTypes(pinB));
    // A match through the wildcard counts for CheckTypes but not for the exact check, which needs
    // both GUIDs to be equal.
    EXPECT_FALSE(wildcard.CheckTypesExact(pinB));
    // The odd trailing GUID is not a pair.
    EXPECT_FALSE(wildcard.CheckTypes(pinAudio));
    // A value that is not null and is never dereferenced. It makes visible that Create sets the
    // output to null when it fails.
    IBaseFilter* filter = reinterpret_cast<IBaseFilter*>(1);
    EXPECT_EQ(exact.Create(nullptr, nullptr), E_POINTER);
    // The candidate has an empty module path and a class id made just for this test, so there is
    // nothing to create the filter from.
    EXPECT_TRUE(FAILED(exact.Create(&filter, nullptr)));
    EXPECT_EQ(filter, nullptr);
}

// ---- FilterData ----

void Put32(std::vector<BYTE>& blob, DWORD value) {
    // Writes the lowest byte first, so 0x600000 becomes 00 00 60 00.
    for (int i = 0; i < 4; ++i)
        blob.push_back(static_cast<BYTE>(value >> (8 * i)));
}

// A version 2 blob with one input pin whose type records point where asked,
// followed by a pool of two GUIDs.
std::vector<BYTE> BlobWithTypes(DWORD merit, const std::vector<std::pair<DWORD, DWORD>>& offsets, bool pool) {
    std::vector<BYTE> blob;
    // The header is four 32-bit values, 16 bytes in all: version, merit, number of pins and an
    // unused zero.
    Put32(blob, 2);
    Put32(blob, merit);
    Put32(blob, 1);
    Put32(blob, 0);
    // The pin record is this tag and five values, 24 bytes from offset 16 to 39, so the first type
    // record starts at 40. Its third value must equal the number of type records that follow.
    blob.insert(blob.end(), {'0', 'p', 'i', '3'});
    Put32(blob, 0);
    Put32(blob, 1);
    Put32(blob, static_cast<DWORD>(offsets.size()));
    Put32(blob, 0);
    Put32(blob, 0);
    // Each type record takes 16 bytes. Its last two values are the positions of the major type and
    // the subtype, counted from the start of the blob.
    for (auto [major, minor] : offsets) {
        blob.insert(blob.end(), {'0', 't', 'y', '3'});
        Put32(blob, 0);
        Put32(blob, major);
        Put32(blob, minor);
    }
    // The GUIDs follow the last record directly, the major type first and the subtype 16 bytes
    // later. Without the pool, offsets that point there lie beyond the end of the data.
    if (pool) {
        const BYTE* video = reinterpret_cast<const BYTE*>(&MEDIATYPE_Video);
        const BYTE* sub = reinterpret_cast<const BYTE*>(&MEDIASUBTYPE_EngineTestA);
        blob.insert(blob.end(), video, video + 16);
        blob.insert(blob.end(), sub, sub + 16);
    }
    return blob;
}

TEST(GraphBuilder, FilterDataThatTheMapperRefusesIsReadCarefully) {
    // Types: one pointing inside its own record, a good one, and one whose GUID
    // would run past the end of the blob.
    const DWORD recordsEnd = 16 + 24 + 3 * 16;
    // The records end at 88 and the pool brings the blob to 120 bytes. Offsets 40 and 44 fall
    // inside the first type record, 88 and 104 are the two real GUIDs, and a GUID at 108 would
    // need bytes up to 124.
    std::vector<BYTE> blob = BlobWithTypes(
        0x600000, {{40, 44}, {recordsEnd, recordsEnd + 16}, {recordsEnd + 20, recordsEnd}}, true);
    CGraphRegFilter candidate(GUID_NULL, kGraphMeritUseThreshold);
    candidate.ExtractFilterData(blob.data(), static_cast<ULONG>(blob.size()));
    EXPECT_EQ(candidate.GetMerit(), GraphMeritFromDirectShow(0x600000));
    // A bad record is skipped by itself, so the good pair between the two bad ones is still read.
    EXPECT_EQ(candidate.GetTypes(), (std::vector<GUID>{MEDIATYPE_Video, MEDIASUBTYPE_EngineTestA}));
}

TEST(GraphBuilder, FilterDataOfAnotherVersionGivesNothing) {
    // With one type record the pool starts at 16 + 24 + 16 = 56 and its second GUID at 72, so
    // apart from the version this blob is well formed.
    std::vector<BYTE> blob = BlobWithTypes(0x600000, {{56, 72}}, true);
    // The lowest byte of the version comes first, so this turns version 2 into version 1.
    blob[0] = 1;
    CGraphRegFilter candidate(GUID_NULL, kGraphMeritUseThreshold);
    candidate.ExtractFilterData(blob.data(), static_cast<ULONG>(blob.size()));
    // The merit given to the constructor stays, because nothing is taken from a blob of another
    // version.
    EXPECT_EQ(candidate.GetMerit(), kGraphMeritUseThreshold);
    EXPECT_TRUE(candidate.GetTypes().empty());
    // Cut short: what was read so far stays.
    std::vector<BYTE> cut = BlobWithTypes(0x400000, {{56, 72}}, false);
    // Ten bytes hold the whole version and merit but only half of the pin count, so reading stops
    // after the merit.
    cut.resize(10);
    candidate.ExtractFilterData(cut.data(), static_cast<ULONG>(cut.size()));
    EXPECT_EQ(candidate.GetMerit(), GraphMeritFromDirectShow(0x400000));
}

TEST(GraphBuilder, WellFormedFilterDataGoesThroughTheMapper) {
    const DWORD pool = 16 + 24 + 16;
    // 0x5FFFFF is one below the preferred merit of 0x600000, and both offsets point at whole GUIDs
    // in the pool.
    std::vector<BYTE> blob = BlobWithTypes(0x5FFFFF, {{pool, pool + 16}}, true);
    const CLSID raised = {0x3AE86B20, 0x7BE8, 0x11D1, {0xAB, 0xE6, 0x00, 0xA0, 0xC9, 0x05, 0xF3, 0x75}};
    CGraphRegFilter candidate(raised, kGraphMeritUseThreshold);
    // Starts the merit from zero, so the value checked below can only come from reading the blob.
    candidate.SetMerit(0);
    candidate.ExtractFilterData(blob.data(), static_cast<ULONG>(blob.size()));
    // One below preferred, for this class, is raised to one above it.
    EXPECT_EQ(candidate.GetMerit(), 0x0000006000010000ull);
    EXPECT_EQ(candidate.GetTypes(), (std::vector<GUID>{MEDIATYPE_Video, MEDIASUBTYPE_EngineTestA}));
}

TEST(GraphBuilder, RegisteredCandidateFromItsClass) {
    // The Null Renderer is registered by the layer with its name and FilterData.
    CGraphRegFilter candidate(CLSID_NullRenderer, kGraphMeritUseThreshold);
    EXPECT_EQ(candidate.GetName(), L"Null Renderer");
    EXPECT_EQ(candidate.GetCLSID(), CLSID_NullRenderer);
    // Only the prefix with the category is looked for, so the test does not depend on how the rest
    // of the name is written.
    EXPECT_NE(candidate.GetDisplayName().find(L"@device:sw:{083863F1-70DE-11D0-BD40-00A0C911CE86}\\"),
              std::wstring::npos);
    ComPtr<IBaseFilter> filter;
    EXPECT_EQ(candidate.Create(&filter, nullptr), S_OK);
    EXPECT_EQ(FilterClassId(filter), CLSID_NullRenderer);
    // By moniker display name, with the merit given.
    CGraphRegFilter byName(candidate.GetDisplayName(), GraphMeritFromDirectShow(0x700000));
    EXPECT_EQ(byName.GetName(), L"Null Renderer");
    EXPECT_EQ(byName.GetCLSID(), CLSID_NullRenderer);
    // The merit passed in wins over whatever the registered data of the filter says.
    EXPECT_EQ(byName.GetMerit(), GraphMeritFromDirectShow(0x700000));
    ComPtr<IMoniker> moniker;
    // Attach takes over the reference that GetMoniker returns without adding one, so the moniker
    // is released exactly once.
    moniker.Attach(byName.GetMoniker());
    EXPECT_TRUE(moniker);
}

} // namespace graphbuildertest
