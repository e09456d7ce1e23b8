#pragma once
// The engine's own intelligent connection of filters.
//
// A graph object hands the builder a source filter (or a file path); the
// builder connects every output pin downstream to filters it chooses itself:
// own candidates supplied by the graph object (preferred filters, filters
// with a merit of the user's, blocked filters, and filters loaded straight
// from module files that are registered nowhere), the filters registered
// with the mapper, and the filters already in the graph. Candidates are
// ranked by a 64-bit merit; output pins that nothing takes are recorded as
// dead ends, which the graph object turns into the render-error dialog.
//
// One builder lives for one open, on the stack of the thread that opens.

#include "platform/com/ComPtr.h"
#include "platform/dshow/Streams.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The 64-bit merit. Bits 16-47 hold a DirectShow merit, bits 48-63 rank above
// every DirectShow merit, bits 0-15 order candidates of equal DirectShow merit.
inline constexpr uint64_t kGraphMeritDoNotUse = 0x0000002000000000ull;     // MERIT_DO_NOT_USE << 16
inline constexpr uint64_t kGraphMeritUseThreshold = 0x0000002000010000ull; // (MERIT_DO_NOT_USE + 1) << 16
inline constexpr uint64_t kGraphMeritPreferred = 0x0001000000000000ull;
inline constexpr uint64_t GraphMeritFromDirectShow(DWORD merit) {
    return static_cast<uint64_t>(merit) << 16;
}

// {E1F1A0B8-BEEE-490D-BA7C-066C40B5E2B9}: the system's DTV-DVD audio decoder.
VEK_GUID(CLSID_DtvDvdAudioDecoder, 0xE1F1A0B8, 0xBEEE, 0x490D, 0xBA, 0x7C, 0x06, 0x6C, 0x40, 0xB5, 0xE2,
         0xB9);

// One candidate filter. Owned through a base pointer.
class CGraphFilter {
public:
    CGraphFilter() = default;
    virtual ~CGraphFilter() = default;
    CGraphFilter(const CGraphFilter&) = delete;
    CGraphFilter& operator=(const CGraphFilter&) = delete;

    // Makes the filter object. *second is always set to null. E_POINTER for a
    // null first out pointer.
    virtual HRESULT Create(IBaseFilter** filter, IUnknown** second) = 0;

    // A copy of the name (the filter's name in the graph and in dead-end paths).
    std::wstring GetName() const { return m_name; }
    const std::wstring& Name() const { return m_name; }
    void SetName(const std::wstring& name) { m_name = name; }
    uint64_t GetMerit() const { return m_merit; }
    void SetMerit(uint64_t merit) { m_merit = merit; }
    const CLSID& GetCLSID() const { return m_clsid; }
    void SetCLSID(const CLSID& clsid) { m_clsid = clsid; }
    // Flat list of (major type, subtype) pairs; an odd trailing GUID is ignored.
    const std::vector<GUID>& GetTypes() const { return m_types; }
    void SetTypes(const std::vector<GUID>& types) { m_types = types; }
    void AddType(const GUID& major, const GUID& subtype) {
        m_types.push_back(major);
        m_types.push_back(subtype);
    }

    // True when a pair of the candidate matches a pin pair, GUID_NULL on
    // either side matching anything.
    bool CheckTypes(const std::vector<GUID>& pinPairs) const;
    // True when a pair of the candidate equals a pin pair exactly, both GUIDs set.
    bool CheckTypesExact(const std::vector<GUID>& pinPairs) const;

    // Number of extra holders while the candidate sits in a trial list.
    int m_extraOwners = 0;

protected:
    std::wstring m_name;
    uint64_t m_merit = kGraphMeritUseThreshold;
    CLSID m_clsid = GUID_NULL;
    std::vector<GUID> m_types;
};

// A filter known to the system: by moniker, display name or class.
class CGraphRegFilter : public CGraphFilter {
public:
    // From a moniker: merit at the use threshold; name and display name from the
    // moniker, then "FriendlyName", "CLSID" and "FilterData" of its property bag.
    explicit CGraphRegFilter(IMoniker* moniker);
    // From a moniker display name; a merit other than the use threshold replaces
    // the one the registration gave.
    CGraphRegFilter(const std::wstring& displayName, uint64_t merit);
    // From a class: display name "@device:sw:{083863F1-...}\{clsid}", name and
    // FilterData from the registry; no moniker.
    CGraphRegFilter(const CLSID& clsid, uint64_t merit);
    ~CGraphRegFilter() override;

    HRESULT Create(IBaseFilter** filter, IUnknown** second) override;

    // The moniker with a reference added, or null.
    IMoniker* GetMoniker() const;
    const std::wstring& GetDisplayName() const { return m_displayName; }

    // Reads a FilterData blob into the merit and the input-pin types.
    void ExtractFilterData(const BYTE* blob, ULONG length);

private:
    void ReadPropertyBag();

    std::wstring m_displayName;
    vek::ComPtr<IMoniker> m_moniker;
};

// A filter class in a module file, created straight from the file.
class CGraphFileFilter : public CGraphFilter {
public:
    CGraphFileFilter(const CLSID& clsid, const std::vector<GUID>& types, const std::wstring& modulePath,
                     const std::wstring& name, uint64_t merit);

    HRESULT Create(IBaseFilter** filter, IUnknown** second) override;
    const std::wstring& GetModulePath() const { return m_modulePath; }

private:
    std::wstring m_modulePath;
};

// Candidate lists that a caller keeps and passes to RenderFilter/RenderPin.
using GraphFilterList = std::vector<std::shared_ptr<CGraphFilter>>;

class CGraphBuilder {
public:
    // An output pin that no candidate would take.
    struct DeadEnd {
        int stream = 0;
        std::wstring filterName;
        std::wstring pinName;
        std::vector<CMediaType> mediaTypes; // distinct by major type and subtype, in pin order
        std::vector<std::wstring> path;     // "Stream %d", then the chain's candidate names
    };

    explicit CGraphBuilder(IGraphBuilder* graph);
    ~CGraphBuilder();
    CGraphBuilder(const CGraphBuilder&) = delete;
    CGraphBuilder& operator=(const CGraphBuilder&) = delete;

    IGraphBuilder* GetGraph() const { return m_graph.Get(); }

    void ClearDeadEnds();
    HRESULT RenderFile(const wchar_t* path);
    HRESULT RenderFilter(IBaseFilter* filter, const GraphFilterList* list = nullptr);
    HRESULT RenderPin(IPin* pin, const GraphFilterList* list = nullptr);

    // Own candidates; the builder owns them.
    void AddOwnCandidate(std::unique_ptr<CGraphFilter> candidate);
    const std::vector<std::unique_ptr<CGraphFilter>>& OwnCandidates() const { return m_own; }
    void DeleteOwnCandidates();

    const std::vector<std::unique_ptr<DeadEnd>>& DeadEnds() const { return m_deadEnds; }
    int StreamCounter() const { return m_stream; }
    // Whether a source's byte stream found no filter that reads it (no splitter
    // knows the data); such a pin is no dead end. Cleared with the dead ends.
    bool HadUnreadStream() const { return m_unreadStream; }

    // Asks a render running on another thread to give up: the candidates not
    // yet tried are skipped and the render returns E_ABORT.
    void Abort() { m_abort = true; }
    bool IsAborted() const { return m_abort; }

private:
    using Snapshot = std::vector<IBaseFilter*>;

    bool ShouldRenderPin(IPin* pin);
    Snapshot SnapshotFilters();
    void RemoveFiltersNotIn(const Snapshot& snapshot);
    HRESULT AddFilter(IBaseFilter* filter, const wchar_t* name);
    HRESULT ConnectFilter(IPin* pin, IBaseFilter* filter, const AM_MEDIA_TYPE* type);
    void CollectRegisteredCandidates(const std::vector<GUID>& pairs, std::vector<CGraphFilter*>& out);
    HRESULT TryCandidates(IPin* pin, const std::vector<CGraphFilter*>& candidates,
                          const std::vector<GUID>& pairs, bool& deadEnd, const GraphFilterList* list);
    HRESULT RenderWithList(IPin* pin, const GraphFilterList* list);
    void RecordDeadEnd(IPin* pin);
    bool InChain(const CLSID& clsid) const;

    vek::ComPtr<IGraphBuilder> m_graph;
    vek::ComPtr<IFilterMapper2> m_mapper;
    int m_stream = 0;
    std::vector<CGraphFilter*> m_chain;
    std::vector<std::unique_ptr<CGraphFilter>> m_own;
    std::vector<std::unique_ptr<DeadEnd>> m_deadEnds;
    bool m_unreadStream = false;
    std::atomic<bool> m_abort{false};
};

// The (major type, subtype) pairs a pin offers, each pair once.
void GetPinTypePairs(IPin* pin, std::vector<GUID>& pairs);
// Whether a subtype is one the DTV-DVD audio decoder is not to take.
bool IsExcludedAudioSubtype(const GUID& subtype);
