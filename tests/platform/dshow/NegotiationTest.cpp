// Pin connection: the order in which media types are tried, partial and
// fixed types, errors, the allocator decision, and reconnection.

#include "tests/platform/dshow/TestFilters.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>
#include <thread>

namespace {

using namespace dshowtest;

// Small filters with one pin each are joined in a filter graph, and the tests check which media
// type wins, which error comes back and how many buffers are agreed. The filter object holds the
// settings and the recorded values, and its pin reads them through a back pointer, so a test can
// change the answers between two connections. Pair sets up a graph with one output and one input
// filter; the tests then connect the pins through the graph and ask them for the result. The later
// tests cover calls from a second thread and reconnection.
const GUID kA = UniqueSubtype();
const GUID kB = UniqueSubtype();
const GUID kC = UniqueSubtype();

CMediaType Video(const GUID& subtype) {
    return MakeType(MEDIATYPE_Video, subtype);
}

// A filter with one pin that offers a list of types and accepts a set.
class OfferingFilter final : public CBaseFilter {
public:
    class Pin;

    OfferingFilter(PIN_DIRECTION dir, std::vector<CMediaType> offers, std::set<GUID> accepts);
    ~OfferingFilter() override;
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;
    // Returns the owning reference. The raw pointer given through object is only borrowed, for
    // access to the settings, and is valid while some reference keeps the filter alive.
    static ComPtr<IBaseFilter> Create(PIN_DIRECTION dir, std::vector<CMediaType> offers, std::set<GUID> accepts,
                                      OfferingFilter** object = nullptr) {
        auto* filter = new OfferingFilter(dir, std::move(offers), std::move(accepts));
        ComPtr<IBaseFilter> result;
        // A new base-class object starts with a count of zero, so this query takes the first
        // reference, and the last release deletes the filter.
        filter->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(result.ReleaseAndGetAddressOf()));
        if (object) *object = filter;
        return result;
    }
    IPin* Pin0() { return GetPin(0); }

    std::vector<CMediaType> offers;
    std::set<GUID> accepts;
    // Only failure codes refuse; with S_OK the base class carries on with the connection.
    HRESULT refuseReceive = S_OK;         // an input pin's ReceiveConnection answer
    // Zero means no requirement at all, which the pin reports as E_NOTIMPL.
    LONG requiredBuffers = 0;             // an input pin's allocator requirement
    LONG decidedBuffers = 0;              // what an output pin was asked for
    std::vector<GUID> checked;            // subtypes passed to CheckMediaType, in order
    // Runs on the connecting thread while the connection is still being made.
    std::function<void()> onReceive;      // run first in an input pin's ReceiveConnection

private:
    // Shared by the filter and its pin; both constructors receive its address.
    CCritSec m_lock;
    CBasePin* m_pin = nullptr;
};

class OfferingOutput final : public CBaseOutputPin {
public:
    OfferingOutput(OfferingFilter* filter, CCritSec* lock, HRESULT* phr)
        : CBaseOutputPin(NAME("Offering output"), filter, lock, phr, L"Out"), m_owner(filter) {}
    HRESULT CheckMediaType(const CMediaType* pmt) override {
        m_owner->checked.push_back(*pmt->Subtype());
        // Acceptance is separate from the offers, and looks at the subtype only: a pin can take a
        // type it never lists, or list one it refuses.
        return m_owner->accepts.count(*pmt->Subtype()) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int i, CMediaType* pmt) override {
        if (i < 0) return E_INVALIDARG;
        // With two offers, indexes 0 and 1 give types and 2 ends the list. The end is a success
        // code, so a caller has to compare with S_OK and not just test for failure.
        if (static_cast<size_t>(i) >= m_owner->offers.size()) return VFW_S_NO_MORE_ITEMS;
        *pmt = m_owner->offers[static_cast<size_t>(i)];
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* request) override {
        // Recorded before any adjustment, so a test sees the count as it was asked for.
        m_owner->decidedBuffers = request->cBuffers;
        // A request for no buffers is raised to one, while a request for 5 stays 5. Each buffer
        // has 256 bytes, with no alignment beyond one byte and no prefix.
        ALLOCATOR_PROPERTIES props{request->cBuffers > 0 ? request->cBuffers : 1, 256, 1, 0}, actual{};
        return alloc->SetProperties(&props, &actual);
    }

private:
    OfferingFilter* m_owner;
};

class OfferingInput final : public CBaseInputPin {
public:
    OfferingInput(OfferingFilter* filter, CCritSec* lock, HRESULT* phr)
        : CBaseInputPin(NAME("Offering input"), filter, lock, phr, L"In"), m_owner(filter) {}
    HRESULT CheckMediaType(const CMediaType* pmt) override {
        m_owner->checked.push_back(*pmt->Subtype());
        return m_owner->accepts.count(*pmt->Subtype()) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int i, CMediaType* pmt) override {
        if (i < 0) return E_INVALIDARG;
        if (static_cast<size_t>(i) >= m_owner->offers.size()) return VFW_S_NO_MORE_ITEMS;
        *pmt = m_owner->offers[static_cast<size_t>(i)];
        return S_OK;
    }
    STDMETHODIMP ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) override {
        // The hook comes before the refusal, so it runs for connections that are then turned down
        // as well.
        if (m_owner->onReceive) m_owner->onReceive();
        // Returning before the base class is called leaves this pin unconnected.
        if (FAILED(m_owner->refuseReceive)) return m_owner->refuseReceive;
        return CBaseInputPin::ReceiveConnection(pConnector, pmt);
    }
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) override {
        if (!m_owner->requiredBuffers) return E_NOTIMPL;
        // Only the count is filled in; the other properties stay as the caller set them.
        props->cBuffers = m_owner->requiredBuffers;
        return S_OK;
    }

private:
    OfferingFilter* m_owner;
};

// {D0C4B8A2-1F3E-4D5C-9B8A-7F6E5D4C3B21}
const CLSID kOfferingClsid = {0xD0C4B8A2, 0x1F3E, 0x4D5C, {0x9B, 0x8A, 0x7F, 0x6E, 0x5D, 0x4C, 0x3B, 0x21}};

// Builds the single pin for the given direction. The offers and the accepted set are in place
// before the pin exists, so it can read them from the start.
OfferingFilter::OfferingFilter(PIN_DIRECTION dir, std::vector<CMediaType> o, std::set<GUID> a)
    : CBaseFilter(NAME("Offering filter"), nullptr, &m_lock, kOfferingClsid), offers(std::move(o)),
      accepts(std::move(a)) {
    HRESULT hr = S_OK;
    if (dir == PINDIR_OUTPUT)
        m_pin = new OfferingOutput(this, &m_lock, &hr);
    else
        m_pin = new OfferingInput(this, &m_lock, &hr);
}

OfferingFilter::~OfferingFilter() {
    // In the base classes a pin passes its reference counting on to its filter, so the filter owns
    // the pin and deletes it directly.
    delete m_pin;
}

CBasePin* OfferingFilter::GetPin(int n) {
    return n == 0 ? m_pin : nullptr;
}

// A fresh graph holding one output and one input filter, not yet connected. The raw pointers give
// access to the settings; the ComPtr members keep the filters alive for as long as the pair
// exists.
struct Pair {
    ComPtr<IGraphBuilder> graph = NewGraph();
    OfferingFilter* out = nullptr;
    OfferingFilter* in = nullptr;
    ComPtr<IBaseFilter> outFilter, inFilter;

    Pair(std::vector<CMediaType> outOffers, std::set<GUID> outAccepts, std::vector<CMediaType> inOffers,
         std::set<GUID> inAccepts) {
        outFilter = OfferingFilter::Create(PINDIR_OUTPUT, std::move(outOffers), std::move(outAccepts), &out);
        inFilter = OfferingFilter::Create(PINDIR_INPUT, std::move(inOffers), std::move(inAccepts), &in);
        graph->AddFilter(outFilter.Get(), L"Out");
        graph->AddFilter(inFilter.Get(), L"In");
    }
    // Reports the subtype as the input pin sees it, or GUID_NULL if it has no connection.
    GUID Connected() {
        AM_MEDIA_TYPE mt{};
        if (FAILED(in->Pin0()->ConnectionMediaType(&mt))) return GUID_NULL;
        GUID subtype = mt.subtype;
        // ConnectionMediaType hands out a copy with its own format block, which the caller must
        // free.
        FreeMediaType(mt);
        return subtype;
    }
};

TEST(Negotiation, TypeOrderAndPartialTypes) {
    struct Case {
        const char* name;
        std::vector<CMediaType> outOffers;
        std::set<GUID> outAccepts;
        std::vector<CMediaType> inOffers;
        std::set<GUID> inAccepts;
        // Null leaves the choice open, a full type allows nothing else, and a partial type narrows
        // the candidates.
        const CMediaType* proposed;
        HRESULT result;
        GUID connected;
    };
    // Only the major type is set; the empty subtype makes this a partial type.
    CMediaType videoOnly;
    videoOnly.InitMediaType();
    videoOnly.SetType(&MEDIATYPE_Video);
    CMediaType fixedA = Video(kA);
    // In the first case kB wins although the output lists kA first, because the input's list is
    // tried first. In the second, the output refuses kC and the input refuses kA, which leaves kB.
    // The fixed kA is offered by neither pin but accepted by both. In the partial case both pins
    // would accept the subtype of the audio offer, so only its major type keeps it out.
    const std::vector<Case> cases = {
        {"input's types first", {Video(kA), Video(kB)}, {kA, kB}, {Video(kB)}, {kA, kB}, nullptr, S_OK, kB},
        {"then the output's", {Video(kA), Video(kB)}, {kA, kB}, {Video(kC)}, {kB}, nullptr, S_OK, kB},
        {"a fixed type alone", {Video(kB)}, {kA, kB}, {Video(kB)}, {kA, kB}, &fixedA, S_OK, kA},
        {"a partial type filters", {MakeType(MEDIATYPE_Audio, kA), Video(kB)}, {kA, kB}, {}, {kA, kB}, &videoOnly, S_OK,
         kB},
        {"nothing in common", {Video(kA)}, {kA}, {Video(kC)}, {kB}, nullptr, VFW_E_NO_ACCEPTABLE_TYPES, GUID_NULL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new pair for each case, so no connection carries over from the one before.
        Pair pair(c.outOffers, c.outAccepts, c.inOffers, c.inAccepts);
        EXPECT_EQ(pair.graph->ConnectDirect(pair.out->Pin0(), pair.in->Pin0(), c.proposed), c.result);
        EXPECT_EQ(pair.Connected(), c.connected);
    }
}

TEST(Negotiation, ErrorsAndStateRules) {
    Pair pair({Video(kA)}, {kA}, {}, {kA});
    pair.in->refuseReceive = VFW_E_NO_TRANSPORT;
    // A specific refusal of the receiving pin is what the connection reports.
    EXPECT_EQ(pair.graph->ConnectDirect(pair.out->Pin0(), pair.in->Pin0(), nullptr), VFW_E_NO_TRANSPORT);
    EXPECT_FALSE(pair.out->Pin0() == nullptr);
    ComPtr<IPin> peer;
    // The output pin had already begun to connect when its peer refused, so it must be back in its
    // unconnected state.
    EXPECT_EQ(pair.out->Pin0()->ConnectedTo(peer.ReleaseAndGetAddressOf()), VFW_E_NOT_CONNECTED);

    pair.in->refuseReceive = S_OK;
    // The pins are swapped here: the output pin has to come first.
    EXPECT_EQ(pair.graph->ConnectDirect(pair.in->Pin0(), pair.out->Pin0(), nullptr), VFW_E_INVALID_DIRECTION);
    ASSERT_EQ(pair.graph->ConnectDirect(pair.out->Pin0(), pair.in->Pin0(), nullptr), S_OK);
    // The existing connection is refused a second time and not replaced.
    EXPECT_EQ(pair.graph->ConnectDirect(pair.out->Pin0(), pair.in->Pin0(), nullptr), VFW_E_ALREADY_CONNECTED);

    // Connections change only while stopped.
    ComPtr<IMediaControl> control;
    pair.graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(control.ReleaseAndGetAddressOf()));
    // Pausing the graph takes its filters out of the stopped state, which is what the pin checks.
    control->Pause();
    EXPECT_EQ(pair.out->Pin0()->Disconnect(), VFW_E_NOT_STOPPED);
    control->Stop();

    // Disconnecting one pin leaves its peer connected.
    EXPECT_EQ(pair.graph->Disconnect(pair.out->Pin0()), S_OK);
    EXPECT_EQ(pair.out->Pin0()->ConnectedTo(peer.ReleaseAndGetAddressOf()), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(pair.in->Pin0()->ConnectedTo(peer.ReleaseAndGetAddressOf()), S_OK);
    // The second half has to be undone separately; only now are both pins free again.
    EXPECT_EQ(pair.graph->Disconnect(pair.in->Pin0()), S_OK);

    // Pins of filters outside the graph are refused.
    ComPtr<IBaseFilter> stranger = OfferingFilter::Create(PINDIR_INPUT, {}, {kA});
    EXPECT_EQ(pair.graph->ConnectDirect(pair.out->Pin0(), FindPin(stranger.Get(), PINDIR_INPUT).Get(), nullptr),
              VFW_E_NOT_IN_GRAPH);
}

// The receiving filter may hand work to a thread of its own that asks the
// connecting pin something (its type, its peer) and wait for the answer: the
// connecting filter's lock is not held across the call into its peer.
TEST(Negotiation, PeerWaitingForAnotherThreadThatAsksTheConnectingPin) {
    Pair pair({Video(kA)}, {kA}, {}, {kA});
    // Declared outside the hook because the thread is joined only after the connection call has
    // returned.
    std::thread asker;
    bool answeredInTime = false;
    // Starts as a failure, so an answer that never came cannot pass as acceptance.
    HRESULT accepted = E_FAIL;
    pair.in->onReceive = [&] {
        std::promise<void> answered;
        std::future<void> done = answered.get_future();
        // The promise is moved into the thread, and the lambda must be mutable for set_value to be
        // called on it.
        asker = std::thread([&pair, &accepted, promise = std::move(answered)]() mutable {
            const CMediaType type = Video(kA);
            // Asks the output pin from another thread while that pin's own connection call is
            // still waiting in the hook.
            accepted = pair.out->Pin0()->QueryAccept(&type);
            promise.set_value();
        });
        // A deadlock shows as no answer at all; the wait ends so that the
        // connection (and the lock) can be let go and the thread joined.
        answeredInTime = done.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    };
    EXPECT_EQ(pair.graph->ConnectDirect(pair.out->Pin0(), pair.in->Pin0(), nullptr), S_OK);
    // The thread refers to locals of this test, so it must end before they do. It is not joinable
    // if the hook never ran, and after the join accepted can be read without a race.
    if (asker.joinable()) asker.join();
    EXPECT_TRUE(answeredInTime);
    EXPECT_EQ(accepted, S_OK);
    EXPECT_EQ(pair.Connected(), kA);
}

// Follows the number from the input pin's requirement, through the request passed to
// DecideBufferSize, to the allocator that is finally in use.
TEST(Negotiation, AllocatorHonoursTheInputRequirements) {
    Pair pair({Video(kA)}, {kA}, {}, {kA});
    pair.in->requiredBuffers = 5;
    ASSERT_EQ(pair.graph->ConnectDirect(pair.out->Pin0(), pair.in->Pin0(), nullptr), S_OK);
    // What the output pin was asked for, before the allocator had its say.
    EXPECT_EQ(pair.out->decidedBuffers, 5);
    ComPtr<IMemInputPin> input;
    pair.in->Pin0()->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(input.ReleaseAndGetAddressOf()));
    ComPtr<IMemAllocator> allocator;
    // Once connected, the input pin returns the allocator agreed for the connection, so its
    // properties show what was really set.
    ASSERT_EQ(input->GetAllocator(allocator.ReleaseAndGetAddressOf()), S_OK);
    ALLOCATOR_PROPERTIES props{};
    allocator->GetProperties(&props);
    EXPECT_EQ(props.cBuffers, 5);
}

// Takes any video type and changes nothing in the samples. As an in-place filter it needs the same
// type on both sides, so a new input type affects its output connection.
class InPlace final : public CTransInPlaceFilter {
public:
    InPlace() : CTransInPlaceFilter(NAME("In place"), nullptr, kOfferingClsid, nullptr) {}
    HRESULT CheckInputType(const CMediaType* pmt) override {
        return *pmt->Type() == MEDIATYPE_Video ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT Transform(IMediaSample*) override { return S_OK; }
};

TEST(Negotiation, ReconnectionDuringAConnectionIsDeferred) {
    // source -> in place -> sink; reconnecting the source with another type
    // makes the in-place filter ask for its output to be reconnected.
    OfferingFilter* source = nullptr;
    ComPtr<IBaseFilter> sourceFilter = OfferingFilter::Create(PINDIR_OUTPUT, {Video(kA), Video(kB)}, {kA, kB}, &source);
    auto* inPlace = new InPlace();
    ComPtr<IBaseFilter> inPlaceFilter;
    // As in OfferingFilter::Create, this takes the first reference to the new object.
    inPlace->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(inPlaceFilter.ReleaseAndGetAddressOf()));
    RecordingSink* sink = nullptr;
    ComPtr<IBaseFilter> sinkFilter = RecordingSink::Create(nullptr, true, &sink);
    ComPtr<IGraphBuilder> graph = NewGraph();
    graph->AddFilter(sourceFilter.Get(), L"Source");
    graph->AddFilter(inPlaceFilter.Get(), L"InPlace");
    graph->AddFilter(sinkFilter.Get(), L"Sink");

    CMediaType a = Video(kA), b = Video(kB);
    // The fixed type keeps the source from settling on its other offer.
    ASSERT_EQ(graph->ConnectDirect(source->Pin0(), FindPin(inPlaceFilter.Get(), PINDIR_INPUT).Get(), &a), S_OK);
    // No type is proposed, so the in-place filter has to carry the one from its input side
    // downstream.
    ASSERT_EQ(graph->ConnectDirect(FindPin(inPlaceFilter.Get(), PINDIR_OUTPUT).Get(), sink->InputPin(), nullptr), S_OK);
    EXPECT_EQ(*sink->ConnectedType().Subtype(), kA);

    // Both ends of the first link are undone one by one, while the link to the sink stays up with
    // kA.
    graph->Disconnect(source->Pin0());
    graph->Disconnect(FindPin(inPlaceFilter.Get(), PINDIR_INPUT).Get());
    // The input now has kB while the output still has kA, so the filter asks for a reconnection in
    // the middle of this call.
    ASSERT_EQ(graph->ConnectDirect(source->Pin0(), FindPin(inPlaceFilter.Get(), PINDIR_INPUT).Get(), &b), S_OK);
    // Checked right after the call, so the deferred reconnection must be finished by the time
    // ConnectDirect returns.
    EXPECT_EQ(*sink->ConnectedType().Subtype(), kB);
}

TEST(Negotiation, ReconnectAgreesAgain) {
    Pair pair({Video(kA), Video(kB)}, {kA, kB}, {}, {kA, kB});
    ASSERT_EQ(pair.graph->ConnectDirect(pair.out->Pin0(), pair.in->Pin0(), nullptr), S_OK);
    EXPECT_EQ(pair.Connected(), kA);
    // The existing connection is not touched by this; the new set counts only when the types are
    // agreed again.
    pair.in->accepts = {kB};
    ComPtr<IFilterGraph2> graph2;
    pair.graph->QueryInterface(IID_IFilterGraph2, reinterpret_cast<void**>(graph2.ReleaseAndGetAddressOf()));
    // With no type given, the whole choice is made anew: kA is now refused, so the next offer, kB,
    // is taken.
    EXPECT_EQ(pair.graph->Reconnect(pair.out->Pin0()), S_OK);
    EXPECT_EQ(pair.Connected(), kB);
    CMediaType a = Video(kA);
    pair.in->accepts = {kA, kB};
    // Started from the input pin this time, so either end will do. The fixed type brings back kA,
    // which the input accepts again since the line above.
    EXPECT_EQ(graph2->ReconnectEx(pair.in->Pin0(), &a), S_OK);
    EXPECT_EQ(pair.Connected(), kA);
    pair.graph->Disconnect(pair.out->Pin0());
    pair.graph->Disconnect(pair.in->Pin0());
    // The graph finds the other pin through the connection, so a pin without a peer cannot be
    // reconnected.
    EXPECT_EQ(pair.graph->Reconnect(pair.out->Pin0()), VFW_E_NOT_CONNECTED);
}

} // namespace
