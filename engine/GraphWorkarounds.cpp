// Embedded subtitle streams diverted through the pass-through filter, the
// video decoder filter put behind an outside hardware decoder, and outside
// subtitle and decoder filters switched off while the engine renders.

#include "engine/GraphMain.h"

#include "common/SubtitleStreamBinding.h"
#include "engine/SuiteFilters.h"
#include "platform/registry/Registry.h"
#include "subtitle/ISubtitleStream.h"

#include <cstring>

using vek::ComPtr;

namespace {

// Locates one registry key in which an outside filter keeps its settings; ReadDword and WriteDword
// add the value name. The root is kept as a bool and turned into a handle by Root(), because the
// predefined HKEY constants are integers cast to pointers and could not be part of the constexpr
// objects below.
struct OutsideFilterValue {
    bool machine; // HKEY_LOCAL_MACHINE, else HKEY_CURRENT_USER
    const wchar_t* key;
    HKEY Root() const { return machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }
};
constexpr OutsideFilterValue kFfdshow{false, L"Software\\GNU\\ffdshow\\default"};
constexpr OutsideFilterValue kDirectVobSub{false, L"Software\\Gabest\\VSFilter\\General"};
constexpr OutsideFilterValue kVsFilter{false, L"Software\\MPC-HC\\VSFilter\\General"};
constexpr OutsideFilterValue kDivx{true, L"Software\\DivXNetworks\\DivX4Windows"};

// Leaves `value` alone on failure, so a caller's preset survives. Only a REG_DWORD of exactly four
// bytes counts; a number stored as text is treated as absent.
bool ReadDword(const OutsideFilterValue& where, const wchar_t* name, int& value) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(where.Root(), where.key, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
    DWORD type = 0, data = 0, size = sizeof(data);
    const bool ok =
        RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) == ERROR_SUCCESS &&
        type == REG_DWORD && size == sizeof(DWORD);
    RegCloseKey(key);
    if (ok) value = static_cast<int>(data);
    return ok;
}

void WriteDword(const OutsideFilterValue& where, const wchar_t* name, int value) {
    HKEY key = nullptr;
    // Creates the key if it does not exist. A refusal, as is usual under HKEY_LOCAL_MACHINE
    // without administrator rights, ends the write silently.
    if (RegCreateKeyExW(where.Root(), where.key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return;
    const DWORD data = static_cast<DWORD>(value);
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof(data));
    RegCloseKey(key);
}

// Collects the pins before the caller works on them, since an enumerator can go out of step when a
// filter's pins change. A null filter gives an empty list.
std::vector<ComPtr<IPin>> PinsOf(IBaseFilter* filter) {
    std::vector<ComPtr<IPin>> pins;
    ComPtr<IEnumPins> e;
    if (!filter || FAILED(filter->EnumPins(&e)) || !e) return pins;
    ComPtr<IPin> pin;
    while (e->Next(1, &pin, nullptr) == S_OK)
        pins.push_back(pin);
    return pins;
}

} // namespace

void CGraphMain::InsertSubtitlePassThrough() {
    ComPtr<IGraphBuilder> graph = GetGraph();
    if (!graph) return;
    // The filters are listed before anything is changed: adding a pass-through filter below would
    // invalidate a running enumeration. It also means that the added filters are not visited
    // themselves.
    std::vector<ComPtr<IBaseFilter>> filters;
    {
        ComPtr<IEnumFilters> e;
        if (FAILED(graph->EnumFilters(&e)) || !e) return;
        ComPtr<IBaseFilter> f;
        while (e->Next(1, &f, nullptr) == S_OK)
            filters.push_back(f);
    }
    for (auto& filter : filters) {
        // Only filters with several outputs are of interest, such as a splitter with video, audio
        // and text; a decoder with one output is skipped.
        if (CountPinsByDirection(filter, PINDIR_OUTPUT) <= 1) continue;
        for (auto& pin : PinsOf(filter)) {
            ComPtr<IPin> downstream;
            if (FAILED(pin->ConnectedTo(&downstream)) || !downstream) continue;
            const GUID major = ConnectionMajorType(pin);
            if (major != MEDIATYPE_Text && major != MEDIATYPE_Subtitle) continue;
            PIN_INFO info{};
            if (FAILED(pin->QueryPinInfo(&info))) continue;
            // QueryPinInfo hands over a counted reference to the filter, which would leak if it
            // were not released.
            if (info.pFilter) info.pFilter->Release();
            // Compares the first 23 characters, the full length of the literal, so pins whose
            // names continue after it are skipped too.
            if (std::wcsncmp(info.achName, L"Miscellaneous languages", 23) == 0) continue;
            ComPtr<IBaseFilter> passThru;
            if (!CreateSuiteFilter(passThru.GetAddressOf(), SuiteCaptionMixer)) continue;
            if (FAILED(graph->AddFilter(passThru, L"TextPassThru"))) continue;
            // Disconnect on a pin clears only its own side, so both ends must be called before
            // they can be connected again.
            pin->Disconnect();
            downstream->Disconnect();
            ComPtr<IPin> in, out;
            FindFilterPin(passThru, PINDIR_INPUT, 0, &in);
            FindFilterPin(passThru, PINDIR_OUTPUT, 0, &out);
            // ConnectDirect adds no filters in between, so the result is either exactly pin,
            // pass-through, downstream or a failure.
            const bool ok = in && out && SUCCEEDED(graph->ConnectDirect(pin, in, nullptr)) &&
                            SUCCEEDED(graph->ConnectDirect(out, downstream, nullptr));
            // Undoes whichever half was made and joins the original two pins again, so the stream
            // runs as before.
            if (!ok) {
                if (in) graph->Disconnect(in);
                if (out) graph->Disconnect(out);
                pin->Disconnect();
                graph->ConnectDirect(pin, downstream, nullptr);
                continue;
            }
            ComPtr<ISubtitleStream> stream;
            if (FAILED(passThru->QueryInterface(IID_ISubtitleStream,
                                                reinterpret_cast<void**>(stream.GetAddressOf()))) ||
                !stream)
                continue;
            ISubtitleStream* streams[1] = {stream.Get()};
            // The first diverted stream creates the subtitle object and later ones are added to
            // it: with two text outputs, the first takes the create branch and the second the add
            // branch. The lock covers only the access to the pointer, not the calls that create or
            // extend the object.
            ISubtitle* existing = nullptr;
            {
                std::lock_guard lock(m_slotLock);
                existing = m_pStreamSubtitle;
            }
            if (!existing) {
                ISubtitle* made = nullptr;
                if (Yul::CreateStreamSubtitle(streams, &made) && made) {
                    std::lock_guard lock(m_slotLock);
                    m_pStreamSubtitle = made;
                }
            } else {
                Yul::AddSubtitleStream(streams, existing);
            }
        }
    }
}

ComPtr<IBaseFilter> CGraphMain::FindCyberLinkDecoder() {
    ComPtr<IGraphBuilder> graph = GetGraph();
    ComPtr<IEnumFilters> e;
    if (!graph || FAILED(graph->EnumFilters(&e)) || !e) return nullptr;
    ComPtr<IBaseFilter> filter;
    // The text is searched for anywhere in the name, so additions before or after it do not
    // matter; the first match wins.
    while (e->Next(1, &filter, nullptr) == S_OK)
        if (FilterName(filter).find(L"CyberLink Video/SP Decoder") != std::wstring::npos) return filter;
    return nullptr;
}

bool CGraphMain::InsertAfterCyberLinkDecoder() {
    ComPtr<IBaseFilter> video = GetVideoFilter();
    ComPtr<IBaseFilter> decoder = FindCyberLinkDecoder();
    if (!video || !decoder) return false;
    ComPtr<IPin> decoderOut;
    if (FAILED(FindFilterPin(decoder, PINDIR_OUTPUT, 0, &decoderOut))) return false;
    ComPtr<IPin> downstream;
    if (FAILED(decoderOut->ConnectedTo(&downstream)) || !downstream) return false;
    // The format must be read while the pins are still connected, as an unconnected pin has no
    // connection type. Size and format type are checked before the block is read as a header.
    AM_MEDIA_TYPE mt{};
    if (FAILED(decoderOut->ConnectionMediaType(&mt))) return false;
    LONG width = 0, height = 0;
    bool known = false;
    if (mt.formattype == FORMAT_VideoInfo && mt.pbFormat && mt.cbFormat >= sizeof(VIDEOINFOHEADER)) {
        const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
        width = vih->bmiHeader.biWidth;
        height = vih->bmiHeader.biHeight;
        known = true;
    } else if (mt.formattype == FORMAT_VideoInfo2 && mt.pbFormat && mt.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
        const auto* vih = reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat);
        width = vih->bmiHeader.biWidth;
        height = vih->bmiHeader.biHeight;
        known = true;
    }
    // Frees the format block that the headers pointed into; width and height were copied out
    // before.
    FreeMediaType(mt);
    // Leaves before any connection is touched when the picture size could not be learned.
    if (!known) return false;
    decoderOut->Disconnect();
    if (FAILED(downstream->Disconnect())) return false;
    ComPtr<IPin> videoIn, videoOut;
    FindFilterPin(video, PINDIR_INPUT, 0, &videoIn);
    FindFilterPin(video, PINDIR_OUTPUT, 0, &videoOut);
    // The filter's output is connected before the decoder is attached to its input, so the picture
    // size is supplied by force for this one connection and switched off again whether it succeeds
    // or not.
    SetForceConnection(1, width, height);
    const bool outputConnected = videoOut && SUCCEEDED(videoOut->Connect(downstream, nullptr));
    SetForceConnection(0, 0, 0);
    if (!outputConnected) {
        // Puts the decoder back on its former partner, so the graph plays without the video
        // filter.
        decoderOut->Connect(downstream, nullptr);
        return false;
    }
    return videoIn && SUCCEEDED(decoderOut->Connect(videoIn, nullptr));
}

void CGraphMain::SuppressOutsideSubtitleLoading(bool off) {
    {
        std::lock_guard lock(m_slotLock);
        if (m_pGraphSite) return; // the blacklist callback is installed instead
    }
    // Reads all the old values first, then writes the suppressing ones. Calls must come in pairs:
    // a second call with true would save the suppressing values as if they were the user's.
    if (off) {
        int value = -1;
        // -1 stands for a value that was not there; it is then neither changed now nor written on
        // restoring.
        m_nSavedFfdshowSubtitles = ReadDword(kFfdshow, L"isSubtitles", value) ? value : -1;
        int vobsub = 0;
        // AlwaysLoad is consulted only when LoadLevel is missing, and 0 is assumed when both are.
        if (!ReadDword(kDirectVobSub, L"LoadLevel", vobsub) &&
            !ReadDword(kDirectVobSub, L"AlwaysLoad", vobsub))
            vobsub = 0;
        m_nSavedVobSubLoadLevel = vobsub;
        int vsfilter = 0;
        if (!ReadDword(kVsFilter, L"LoadLevel", vsfilter)) vsfilter = 0;
        m_nSavedVsFilterLoadLevel = vsfilter;
        value = -1;
        m_nSavedDivxLoadMode = ReadDword(kDivx, L"LoadMode", value) ? value : -1;
        if (m_nSavedFfdshowSubtitles != -1) WriteDword(kFfdshow, L"isSubtitles", 0);
        if (m_nSavedVobSubLoadLevel != -1) {
            WriteDword(kDirectVobSub, L"LoadLevel", 2);
            WriteDword(kDirectVobSub, L"AlwaysLoad", 2);
        }
        if (m_nSavedVsFilterLoadLevel != -1) WriteDword(kVsFilter, L"LoadLevel", 2);
        if (m_nSavedDivxLoadMode != -1) WriteDword(kDivx, L"LoadMode", 1);
        return;
    }
    if (m_nSavedFfdshowSubtitles != -1) WriteDword(kFfdshow, L"isSubtitles", m_nSavedFfdshowSubtitles);
    if (m_nSavedVobSubLoadLevel != -1) {
        WriteDword(kDirectVobSub, L"LoadLevel", m_nSavedVobSubLoadLevel);
        WriteDword(kDirectVobSub, L"AlwaysLoad", m_nSavedVobSubLoadLevel);
    }
    if (m_nSavedVsFilterLoadLevel != -1) WriteDword(kVsFilter, L"LoadLevel", m_nSavedVsFilterLoadLevel);
    if (m_nSavedDivxLoadMode != -1) WriteDword(kDivx, L"LoadMode", m_nSavedDivxLoadMode);
    // Back to -1, so another restore without a new suppression writes nothing.
    m_nSavedFfdshowSubtitles = -1;
    m_nSavedVobSubLoadLevel = -1;
    m_nSavedVsFilterLoadLevel = -1;
    m_nSavedDivxLoadMode = -1;
}

CGraphMain::OutsideSubtitleSuppression::OutsideSubtitleSuppression(CGraphMain& graph, bool active)
    : m_graph(graph), m_active(active) {
    // Ties the suppression to a scope: the destructor restores the values on an early return or an
    // exception too. The graph is held by reference and must outlive this object; an inactive
    // object does nothing at either end.
    if (m_active) m_graph.SuppressOutsideSubtitleLoading(true);
}

CGraphMain::OutsideSubtitleSuppression::~OutsideSubtitleSuppression() {
    if (m_active) m_graph.SuppressOutsideSubtitleLoading(false);
}
