// The file playback graph.

#include "engine/GraphStandard.h"

#include "app/GlobalSetting.h"
#include "app/RegisteredMessages.h"
#include "engine/AsyncReader.h"
#include "engine/EngineInterfaces.h"
#include "engine/GraphBuilder.h"
#include "engine/SuiteFilters.h"
#include "engine/VideoWnd.h"
#include "platform/core/Cancel.h"
#include "platform/core/Files.h"
#include "platform/user/WinUser.h"
#include "siblings/feedmill/FeedmillInterfaces.h"
#include "siblings/ysf/YsfInterfaces.h"

#include <chrono>
#include <functional>
#include <thread>

using vek::ComPtr;

namespace {

// Gives a null pointer both for a null object and for an object that lacks the interface, so
// callers can query an empty slot and test only the result.
template <class I> ComPtr<I> Query(IUnknown* object, REFIID iid) {
    ComPtr<I> result;
    if (object) object->QueryInterface(iid, reinterpret_cast<void**>(result.GetAddressOf()));
    return result;
}

// A folder does not count, and neither does a path the file system cannot look up, such as a
// network address. OpenWithBuilder uses this to limit its last retry to real files.
bool IsExistingFile(const wchar_t* path) {
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Marks the source set-up in progress for the whole of AddSource.
class FlagScope {
public:
    // The destructor lowers the flag on every return path. CloseGraph waits in a loop until it
    // drops, so a flag left up would hang the close.
    explicit FlagScope(std::atomic<bool>& flag) : m_flag(flag) { m_flag = true; }
    ~FlagScope() { m_flag = false; }

private:
    std::atomic<bool>& m_flag;
};

} // namespace

CGraphStandard::CGraphStandard(IGraphHost* mainWnd, CGlobalSetting* setting)
    : CGraphMain(mainWnd, setting), GraphThumbnailMaker(setting) {
    m_nGraphKind = GraphKindFile;
}

CGraphStandard::~CGraphStandard() {
    // The readers hold bare pointers to the streams, so they are let go first. Left to the
    // implicit member destruction, which runs in reverse order of declaration, each stream would
    // go before its reader.
    m_fileReader.Reset();
    m_cddaReader.Reset();
    m_fileStream.reset();
    m_cddaStream.reset();
    m_asfReader.Reset();
    m_aviSource.Reset();
    m_oggSource.Reset();
    m_flvSource.Reset();
    m_mkvSource.Reset();
    m_mp4Source.Reset();
    m_ogg2Source.Reset();
    m_mp3Source.Reset();
    m_builtInSource.Reset();
}

bool CGraphStandard::CreateGraph(int formatCode, CVideoWnd* videoWnd, CWnd* msgWnd) {
    return CGraphMain::CreateGraph(formatCode, videoWnd, msgWnd) ? true : false;
}

// Codes of one container family share one setting, and a code not listed, such as 35, follows the
// ETC setting. AddSource asks IsDirectSourceCode first, so for a code in both lists, such as 8 or
// 24, it does not come here.
bool CGraphStandard::UsesBuiltInSourceFirst(int code) const {
    if (!m_pSetting) return false;
    const CGlobalSetting& s = *m_pSetting;
    switch (code) {
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
        return s.bUseBuiltInFilter_ASF != 0;
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
        return s.bUseBuiltInFilter_AVI != 0;
    case 15:
    case 16:
        return s.bUseBuiltInFilter_MPEG != 0;
    case 19:
    case 20:
    case 24:
        return s.bUseBuiltInFilter_MP4 != 0;
    case 21:
        return s.bUseBuiltInFilter_MOV != 0;
    case 25:
    case 28:
    case 29:
    case 30:
        return s.bUseBuiltInFilter_OGG != 0;
    case 32:
    case 33:
        return s.bUseBuiltInFilter_MKV != 0;
    case 37:
    case 40:
        return s.bUseBuiltInFilter_FLV != 0;
    default:
        return s.bUseBuiltInFilter_ETC != 0;
    }
}

// Each code listed here needs a case in SetUpOwnSource: AddSource sends it straight there, with
// neither the built-in source nor rendering by path as a first choice, and a code without a case
// fails with E_FAIL.
bool CGraphStandard::IsDirectSourceCode(int code) {
    switch (code) {
    case 8:
    case 13:
    case 14:
    case 23:
    case 24:
    case 29:
    case 30:
    case 31:
    case 33:
    case 34:
    case 40:
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------- open

HRESULT CGraphStandard::OpenMedia(const wchar_t* path, int option) {
    // A null path is refused like one that is too long, before the state of the previous open is
    // touched.
    if (!path || std::wcslen(path) > kMaxMediaPath) return -1;
    m_openedGraph = nullptr;
    m_thumbnailStarted = false;
    // With this renderer setting there is no first try on the plain graph; the builder does the
    // only build.
    if (m_pSetting && m_pSetting->iFilterRenderer == 1) return OpenWithBuilder(path, option);
    ApplyVideoFilterSettings();
    ApplyPresenterSettings();
    ApplyAudioFilterSettings();
    HRESULT hr;
    {
        // The suppression covers both tries below and ends with this block, before a rebuild
        // starts.
        OutsideSubtitleSuppression suppress(*this, m_pSetting && m_pSetting->bBlockOutsideSubFilters);
        hr = AddSource(path, option, nullptr);
        // S_FALSE is a success code, so the FAILED test below would let it through; it has to be
        // caught here by value.
        if (hr == S_FALSE || hr == E_ABORT) return -2;
        if (FAILED(hr)) {
            const int code = m_nFormatCode.load();
            if (code == 5 || code == 35) {
                // AddSource takes the code from this member and not from a parameter, so a retry
                // means changing it. The new code stays: a rebuild further down starts with 6
                // instead of 5, for example.
                m_nFormatCode = code == 5 ? 6 : kFormatCodeUnknown;
                hr = AddSource(path, option, nullptr);
            }
        }
    }
    // A close that came in during the second try (its sign is E_ABORT) leaves
    // nothing to rebuild; a second try that rendered nothing is rebuilt.
    if (hr == E_ABORT) return -2;
    // The test is for S_OK and not for success. VFW_S_PARTIAL_RENDER, say one of two output pins
    // rendered, is a success code too, but it goes on to the rebuild.
    if (hr == S_OK && !NeedsBuilderRebuild()) {
        HRESULT result = CGraphMain::OpenMedia(path, option);
        m_reuseGuard = true;
        return result;
    }
    // With the guard down, LoadBuiltInSource returns at once if its slot is filled. It is raised
    // again after the rebuild, so that the next open loads its own file and does not reuse this
    // one's source.
    m_reuseGuard = false;
    // Both windows are fetched before the graph is created again, because the new graph is given
    // the same two.
    CVideoWnd* videoWnd = GetVideoWnd();
    CWnd* msgWnd = nullptr;
    {
        std::lock_guard lock(m_slotLock);
        msgWnd = m_pMsgWnd;
    }
    // The built-in source the first build loaded goes into the new graph as
    // it is (the reuse guard is down), so the file is not opened and probed
    // again: it leaves the old graph here and the close inside the graph's
    // re-creation on this thread keeps it.
    if (ComPtr<IBaseFilter> kept = SourceSlot(m_builtInSource)) {
        if (ComPtr<IGraphBuilder> graph = GetGraph()) graph->RemoveFilter(kept.Get());
    }
    m_keepBuiltInThread = std::this_thread::get_id();
    CGraphMain::CreateGraph(m_nFormatCode.load(), videoWnd, msgWnd);
    // Cleared straight after the re-creation. If the id stayed, an ordinary close on this thread
    // later would also keep the built-in source.
    m_keepBuiltInThread = std::thread::id();
    HRESULT result = OpenWithBuilder(path, option);
    m_reuseGuard = true;
    return result;
}

HRESULT CGraphStandard::OpenWithBuilder(const wchar_t* path, int option) {
    // The builder lives on this stack frame. Other threads reach it only through m_activeBuilder,
    // which AddSource sets and clears within each call.
    CGraphBuilder builder(GetGraph().Get());
    PrepareGraphBuilder(builder);
    ApplyVideoFilterSettings();
    ApplyPresenterSettings();
    ApplyAudioFilterSettings();
    HRESULT hr = AddSource(path, option, &builder);
    if (hr == S_FALSE || hr == E_ABORT) return -2;
    if (FAILED(hr)) {
        // At most one retry is made. Code 5 becomes 6, 35 becomes unknown, and another known code,
        // say 19, becomes unknown only if the path is an existing file. A failed network address
        // with code 19 is therefore not opened twice.
        const int code = m_nFormatCode.load();
        if (code == 5) {
            m_nFormatCode = 6;
            hr = AddSource(path, option, &builder);
        } else if (code == 35) {
            m_nFormatCode = kFormatCodeUnknown;
            hr = AddSource(path, option, &builder);
        } else if (IsExistingFile(path) && code != kFormatCodeUnknown) {
            m_nFormatCode = kFormatCodeUnknown;
            hr = AddSource(path, option, &builder);
        }
        // A retry cut short by a close returns before ReportRenderResult, so the user gets no
        // failure report for an open that was given up.
        if (hr == E_ABORT) return -2;
    }
    if (FAILED(hr)) {
        ReportRenderResult(builder, hr);
        // 81 is a positive number, so FAILED() does not see it as an error; callers have to
        // compare the value itself.
        return 81;
    }
    // A success is reported as well, since hr may stand for a partial render.
    ReportRenderResult(builder, hr);
    return CGraphMain::OpenMedia(path, option);
}

HRESULT CGraphStandard::AddSource(const wchar_t* path, int option, CGraphBuilder* builder) {
    // The flag goes up before m_closing is read, while CloseGraph raises m_closing before it reads
    // the flag. Whichever thread comes second sees the other, so an open and a close cannot both
    // miss each other. Swapping the two steps on either side breaks this.
    FlagScope adding(m_addingSource);
    if (m_closing) return E_ABORT;
    // Held for the whole set-up; CloseGraph takes the same lock around the base's close. The scope
    // objects unwind in reverse order: the builder pointer is cleared, the lock is released, and
    // m_addingSource drops last.
    Lock();
    struct Unlocker {
        CGraphStandard* self;
        ~Unlocker() { self->Unlock(); }
    } unlock{this};
    {
        // The builder pointer has a lock of its own because CloseGraph must reach it while this
        // thread still holds the main lock.
        std::lock_guard guard(m_builderLock);
        m_activeBuilder = builder;
    }
    struct BuilderScope {
        CGraphStandard* self;
        ~BuilderScope() {
            // Cleared under the lock that CloseGraph holds during Abort, so the caller cannot
            // destroy the builder while that call is running.
            std::lock_guard guard(self->m_builderLock);
            self->m_activeBuilder = nullptr;
        }
    } builderScope{this};
    // Closing, or closed before this open began: nothing is built again.
    if (m_closing || !HasGraph()) return E_ABORT;

    if (builder) builder->ClearDeadEnds();
    // A null path becomes an empty string, and the length is cut again here because this method is
    // public and can be called without OpenMedia's check.
    std::wstring local = path ? path : L"";
    if (local.size() > kMaxMediaPath) local.resize(kMaxMediaPath);
    SetPlaybackState(PlaybackOpening, 0);
    const int code = m_nFormatCode.load();
    ComPtr<IGraphBuilder> graph = GetGraph();
    // Stays a failure if no branch below finds a graph or builder to render with.
    HRESULT hr = E_FAIL;
    if (IsDirectSourceCode(code)) {
        hr = SetUpOwnSource(local.c_str(), builder);
    } else {
        bool builtInUsed = false;
        if (UsesBuiltInSourceFirst(code)) {
            hr = LoadBuiltInSource(local.c_str());
            if (SUCCEEDED(hr) && m_builtInSource && graph) {
                // From here on the built-in source has the file. If its render fails, rendering by
                // path is not tried in this call; the failure goes back to the caller, which may
                // retry with another code.
                builtInUsed = true;
                graph->AddFilter(m_builtInSource, L"Quindle Source Filter");
                hr = builder ? builder->RenderFilter(m_builtInSource) : RenderAllOutputs(m_builtInSource);
            } else {
                // LoadBuiltInSource fills the slot before it loads, so a failed load leaves a
                // filter behind. It is removed here, or the slot queries would take it for the
                // current source.
                SetSourceSlot(m_builtInSource, nullptr);
            }
        }
        if (!builtInUsed) {
            if (m_pSetting) {
                // Without the built-in source there is no angle from the file to add, so only the
                // user's counts. The remainder keeps its sign in C++, hence the added 360: -90
                // gives 270, and 450 gives 90.
                const int user = ((m_pSetting->nRotateAngleApplied % 360) + 360) % 360;
                if (user != m_pSetting->nRotateAngle) m_pSetting->nRotateAngle = user;
                m_pSetting->bRotate = m_pSetting->nRotateAngle != 0;
            }
            ApplyVideoFilterSettings();
            if (code >= 10 && code <= 13) {
                // The null builder makes the reader's outputs render on the plain graph, even when
                // the open itself runs with a builder.
                hr = SetUpOwnSource(local.c_str(), nullptr);
            } else if (builder) {
                hr = builder->RenderFile(local.c_str());
            } else if (graph) {
                hr = graph->RenderFile(local.c_str(), nullptr);
            }
        }
    }
    // Must be set before the thumbnails start, because StartThumbnails reads it and does nothing
    // when it is null. A partial render counts as opened here.
    m_openedGraph = SUCCEEDED(hr) ? (builder ? builder->GetGraph() : graph.Get()) : nullptr;
    // Only the low byte of the option counts: 1 turns thumbnails off for this file, while 0x100
    // gives 0 and leaves them allowed. EnableThumbnailGraph looks at the value again later.
    m_thumbnailOff = static_cast<BYTE>(option & 0xFF);
    if (m_pSetting && m_pSetting->bSeekbarThumbnailImg && SUCCEEDED(hr) && m_thumbnailOff == 0)
        StartThumbnails();
    else
        StopThumbnails();
    // A build that succeeded during a close is turned into an abort so that the callers stop. A
    // failure stays as it is; if the caller retries, the checks at the top of this method end that
    // try.
    if (m_closing && SUCCEEDED(hr)) hr = E_ABORT;
    // An open that was given up while its source waited for the network is a
    // closing open: nothing is reported, nothing is tried again.
    if (vek::core::CurrentThreadCancelled()) hr = E_ABORT;
    return hr;
}

HRESULT CGraphStandard::LoadBuiltInSource(const wchar_t* path) {
    // During a rebuild the filter kept from the first build still has the file loaded. Its
    // settings and the rotation were applied then, so nothing below is repeated.
    if (!m_reuseGuard && m_builtInSource) return 0;
    SetSourceSlot(m_builtInSource, nullptr);
    ComPtr<IBaseFilter> filter;
    if (!CreateSuiteFilter(filter.GetAddressOf(), SuiteFeedmill)) return E_FAIL;
    SetSourceSlot(m_builtInSource, filter);
    auto control = Query<IFeedmillControl>(filter.Get(), IID_IFeedmillControl);
    if (control && m_pSetting) {
        // Both switches are set before Load, so they are in place when the file is opened.
        control->SetCachedIndexRebuilding(m_pSetting->bEnableCachedIndexRebuilding != 0);
        control->SetAlbumArtDisabled(m_pSetting->bDisableAlbumArtImage != 0);
    }
    auto source = Query<IFileSourceFilter>(filter.Get(), IID_IFileSourceFilter);
    if (!source) return E_FAIL;
    HRESULT hr = source->Load(path, nullptr);
    m_sourceLoadResult = hr;
    int degrees = 0;
    if (control && m_pSetting && SUCCEEDED(control->GetRotation(0, &degrees))) {
        // The file's own angle is known only after Load and is added to the user's. User 90 and
        // file 270 make 360, which wraps to 0; user -90 and file 0 give 270.
        const int rotation = ((m_pSetting->nRotateAngleApplied + degrees) % 360 + 360) % 360;
        if (rotation != m_pSetting->nRotateAngle) SetRotation(rotation);
    }
    return hr;
}

HRESULT CGraphStandard::RenderSource(IBaseFilter* filter, CGraphBuilder* builder) {
    return builder ? builder->RenderFilter(filter) : RenderAllOutputs(filter);
}

// The order is create, load, add to the graph, render. Since the file is loaded first, one that
// cannot be read leaves no filter in the graph. The filter does stay in its slot until the next
// set-up or close replaces it.
HRESULT CGraphStandard::SetUpSiblingSource(ComPtr<IBaseFilter>& slot, int suiteType, const wchar_t* name,
                                           const wchar_t* path, const AM_MEDIA_TYPE* type,
                                           CGraphBuilder* builder) {
    SetSourceSlot(slot, nullptr);
    ComPtr<IBaseFilter> filter;
    if (!CreateSuiteFilter(filter.GetAddressOf(), suiteType)) return E_FAIL;
    SetSourceSlot(slot, filter);
    if (suiteType == SuiteYsfAvi) {
        // Asked for before Load, so that it already applies when the file is opened.
        if (auto avi = Query<IYsfAviSource>(filter.Get(), IID_IYsfAviSource)) avi->SetIndexRebuilding(1);
    }
    auto source = Query<IFileSourceFilter>(filter.Get(), IID_IFileSourceFilter);
    if (!source) return E_FAIL;
    HRESULT hr = source->Load(path, type);
    if (FAILED(hr)) return hr;
    ComPtr<IGraphBuilder> graph = GetGraph();
    if (!graph) return E_FAIL;
    graph->AddFilter(filter, name);
    return RenderSource(filter, builder);
}

HRESULT CGraphStandard::SetUpOwnSource(const wchar_t* path, CGraphBuilder* builder) {
    // A media type with nothing but the format type filled in. It goes to Load for the AVI, MP3,
    // MP4, Matroska and FLV sources; the two Ogg sources get null instead.
    CMediaType marker;
    marker.formattype = FORMAT_YsfMarker;
    switch (m_nFormatCode.load()) {
    case 8:
        return SetUpSiblingSource(m_aviSource, SuiteYsfAvi, L"Quindle Avi Source", path, &marker, builder);
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
        return SetUpAsfReader(path, builder);
    case 23:
        return SetUpSiblingSource(m_mp3Source, SuiteYsfMp3, L"Quindle MP3 Source", path, &marker, builder);
    case 24: {
        // Not done through SetUpSiblingSource, because a failed load here falls back to rendering
        // by path instead of returning the error.
        SetSourceSlot(m_mp4Source, nullptr);
        ComPtr<IBaseFilter> mp4;
        if (!CreateSuiteFilter(mp4.GetAddressOf(), SuiteYsfMp4)) return E_FAIL;
        SetSourceSlot(m_mp4Source, mp4);
        auto source = Query<IFileSourceFilter>(mp4.Get(), IID_IFileSourceFilter);
        if (!source || FAILED(source->Load(path, &marker))) {
            // The MP4 source cannot read it: rendered by path instead.
            ComPtr<IGraphBuilder> graph = GetGraph();
            if (builder) return builder->RenderFile(path);
            return graph ? graph->RenderFile(path, nullptr) : E_FAIL;
        }
        ComPtr<IGraphBuilder> graph = GetGraph();
        if (!graph) return E_FAIL;
        graph->AddFilter(mp4, L"Quindle MP4 Source");
        return RenderSource(mp4, builder);
    }
    case 29:
        return SetUpSiblingSource(m_ogg2Source, SuiteYsfOgg2, L"Quindle Ogg Source 2", path, nullptr,
                                  builder);
    case 30:
        return SetUpSiblingSource(m_oggSource, SuiteYsfOgg, L"Quindle Ogg Source", path, nullptr, builder);
    case 31:
        return SetUpStreamReader(path, false, builder);
    case 33:
        return SetUpSiblingSource(m_mkvSource, SuiteYsfMatroska, L"Quindle Matroska Source", path, &marker,
                                  builder);
    case 34:
        return SetUpStreamReader(path, true, builder);
    case 40:
        return SetUpSiblingSource(m_flvSource, SuiteYsfFlv, L"Quindle Flv Source", path, &marker, builder);
    default:
        return E_FAIL;
    }
}

HRESULT CGraphStandard::SetUpAsfReader(const wchar_t* path, CGraphBuilder* builder) {
    SetSourceSlot(m_asfReader, nullptr);
    ComPtr<IBaseFilter> reader;
    CoCreateInstance(CLSID_WMAsfReader, nullptr, CLSCTX_ALL, IID_IBaseFilter,
                     reinterpret_cast<void**>(reader.GetAddressOf()));
    // Stored before it is checked: if the reader could not be created, the slot simply stays empty
    // and the method fails further down.
    SetSourceSlot(m_asfReader, reader);
    ComPtr<IGraphBuilder> graph = GetGraph();
    CVideoWnd* videoWnd = GetVideoWnd();
    if (graph && videoWnd) {
        if (auto events = Query<IMediaEventEx>(graph.Get(), IID_IMediaEventEx))
            events->SetNotifyWindow(reinterpret_cast<OAHWND>(videoWnd->GetSafeHwnd()),
                                    static_cast<LONG>(WM_GRAPHNOTIFY), 0);
    }
    if (!reader) return E_FAIL;
    CGraphMain* previous = nullptr;
    if (videoWnd) {
        // The window's graph is read and replaced on the window's own thread. From here to the
        // restoring call there must be no early return, or the window would stay attached to this
        // graph after a failure.
        RunOnWindowThread(videoWnd, [&] {
            previous = videoWnd->GetGraph();
            videoWnd->AttachGraph(this);
        });
    }
    HRESULT hr = E_FAIL;
    if (graph) {
        // Unlike the sibling sources, this reader joins the graph before its file is loaded, so
        // after a failed load it is still in the graph.
        graph->AddFilter(reader, L"WM ASF Reader");
        auto source = Query<IFileSourceFilter>(reader.Get(), IID_IFileSourceFilter);
        hr = source ? source->Load(path, nullptr) : E_FAIL;
        if (SUCCEEDED(hr)) hr = RenderSource(reader, builder);
    }
    if (videoWnd) RunOnWindowThread(videoWnd, [&] { videoWnd->AttachGraph(previous); });
    return hr;
}

HRESULT CGraphStandard::SetUpStreamReader(const wchar_t* path, bool cdAudio, CGraphBuilder* builder) {
    ComPtr<IGraphBuilder> graph = GetGraph();
    if (!graph) return E_FAIL;
    HRESULT hr = S_OK;
    CStreamReaderBase* reader = nullptr;
    ComPtr<IBaseFilter> filter;
    if (cdAudio) {
        // The old reader is let go before the assignment below destroys the stream it points to.
        // The file branch keeps the same order.
        SetSourceSlot(m_cddaReader, nullptr);
        m_cddaStream = std::make_unique<CSrcCDDAStream>();
        if (FAILED(m_cddaStream->Open(path))) {
            m_cddaStream.reset();
            return E_FAIL;
        }
        // The reader gets a bare pointer; the stream remains owned by this object and has to
        // outlive the reader.
        reader = new (std::nothrow) CCDDAStreamReader(m_cddaStream.get(), &hr);
        if (!reader) return E_OUTOFMEMORY;
        reader->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(filter.GetAddressOf()));
    } else {
        SetSourceSlot(m_fileReader, nullptr);
        m_fileStream = std::make_unique<CSrcFileStream>();
        if (FAILED(m_fileStream->Open(path))) {
            m_fileStream.reset();
            return E_FAIL;
        }
        reader = new (std::nothrow) CFileStreamReader(m_fileStream.get(), MEDIASUBTYPE_RealMedia, &hr);
        if (!reader) return E_OUTOFMEMORY;
        reader->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(filter.GetAddressOf()));
    }
    if (!filter) {
        // No interface was handed out, so no reference owns the reader and it is deleted directly.
        // Once the query has succeeded, the reference count owns it and it must not be deleted.
        delete reader;
        return E_OUTOFMEMORY;
    }
    ComPtr<IBaseFilter>& slot = cdAudio ? m_cddaReader : m_fileReader;
    SetSourceSlot(slot, filter);
    reader->SetFileName(path);
    if (FAILED(graph->AddFilter(filter, cdAudio ? L"Quindle CDDA Stream" : L"Quindle File Stream"))) {
        // Both references held here are dropped before the stream is destroyed, so the reader does
        // not outlive what it reads from.
        filter.Reset();
        SetSourceSlot(slot, nullptr);
        if (cdAudio)
            m_cddaStream.reset();
        else
            m_fileStream.reset();
        return E_FAIL;
    }
    if (builder) return builder->RenderFilter(filter);
    // Without a builder only the first output pin is rendered, so this path does not report a
    // partial render by counting pins as RenderAllOutputs does.
    ComPtr<IPin> pin;
    if (FAILED(FindFilterPin(filter, PINDIR_OUTPUT, 0, &pin))) return E_FAIL;
    return graph->Render(pin);
}

HRESULT CGraphStandard::RenderAllOutputs(IBaseFilter* filter) {
    if (!filter) return E_FAIL;
    ComPtr<IGraphBuilder> graph = GetGraph();
    if (!graph) return E_FAIL;
    int tried = 0, rendered = 0;
    // Pins are asked for by index until the search fails, so a filter without output pins ends
    // with nothing rendered and gives E_FAIL.
    for (int index = 0;; ++index) {
        ComPtr<IPin> pin;
        if (FAILED(FindFilterPin(filter, PINDIR_OUTPUT, index, &pin))) break;
        ++tried;
        HRESULT hr = graph->Render(pin);
        // An aborted render means a close is waiting, so the remaining pins are not tried.
        if (hr == E_ABORT) return E_ABORT;
        if (SUCCEEDED(hr)) ++rendered;
    }
    if (rendered == 0) return E_FAIL;
    // With two pins, both rendered gives S_OK and one gives VFW_S_PARTIAL_RENDER. AddSource
    // accepts either as opened, but OpenMedia rebuilds the graph for the second.
    return rendered == tried ? S_OK : VFW_S_PARTIAL_RENDER;
}

// ---------------------------------------------------------------- close

void CGraphStandard::CloseGraph() {
    // Raised before m_addingSource is read; AddSource relies on this order.
    m_closing = true;
    // An open in progress on another thread gives up first: its render is
    // aborted, so that the lock below is not held for the whole render.
    if (m_addingSource) {
        {
            std::lock_guard guard(m_builderLock);
            if (m_activeBuilder) m_activeBuilder->Abort();
        }
        // Covers a build without a builder, where the render runs in the graph itself.
        if (ComPtr<IGraphBuilder> graph = GetGraph()) graph->Abort();
        // Sent messages of the opening thread (it may be waiting for this
        // thread's windows) are served while it winds up.
        while (m_addingSource) {
            MSG msg;
            // Peeking delivers messages sent from other threads even though it removes no posted
            // message. Without it, an opening thread waiting on a window of this thread and this
            // loop would wait for each other forever.
            PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // The pointer is not counted, so it is cleared before the graph goes. This also keeps
    // EnableThumbnailGraph from starting on a graph that is being closed.
    m_openedGraph = nullptr;
    m_thumbnailStarted = false;
    StopThumbnails();
    if (m_mp4Source) {
        if (auto mp4 = Query<IYsfMp4Source>(m_mp4Source.Get(), IID_IYsfMp4Source)) mp4->SetClosing(1);
    }
    // Out of the slots under the lock; the last references go after it.
    // Every close lets the built-in source go but the one of a rebuild on
    // the opening thread; a close from elsewhere meanwhile releases it too.
    const bool keepBuiltIn = m_keepBuiltInThread.load() == std::this_thread::get_id();
    std::vector<ComPtr<IBaseFilter>> released;
    {
        std::lock_guard guard(m_sourceSlotLock);
        for (auto slot :
             {std::ref(m_asfReader), std::ref(m_aviSource), std::ref(m_oggSource), std::ref(m_ogg2Source),
              std::ref(m_flvSource), std::ref(m_mkvSource), std::ref(m_mp3Source), std::ref(m_mp4Source),
              std::ref(m_builtInSource), std::ref(m_cddaReader), std::ref(m_fileReader)}) {
            // Compares the address of the slot and not the filter in it, so exactly the built-in
            // slot is skipped, whatever it holds.
            if (keepBuiltIn && std::addressof(slot.get()) == std::addressof(m_builtInSource)) continue;
            released.push_back(std::move(slot.get()));
        }
    }
    released.clear();
    Lock();
    CGraphMain::CloseGraph();
    // The streams go after the base's close, because the graph may hold its own references to the
    // readers until then, and those readers still point to the streams.
    m_cddaStream.reset();
    m_fileStream.reset();
    Unlock();
    // Lowered last. An open that was waiting for the lock and finds this already down still stops,
    // because it also checks that there is a graph.
    m_closing = false;
}

// ---------------------------------------------------------------- sources

LONGLONG CGraphStandard::GetAvailableDuration() {
    const ComPtr<IBaseFilter> asfReader = SourceSlot(m_asfReader);
    const ComPtr<IBaseFilter> aviSource = SourceSlot(m_aviSource);
    const ComPtr<IBaseFilter> ogg2Source = SourceSlot(m_ogg2Source);
    const ComPtr<IBaseFilter> mp4Source = SourceSlot(m_mp4Source);
    const ComPtr<IBaseFilter> builtInSource = SourceSlot(m_builtInSource);
    LONGLONG value = 0;
    // The first source present decides. If it cannot answer, the result is 0 and not the full
    // duration.
    if (aviSource) {
        auto avi = Query<IYsfAviSource>(aviSource.Get(), IID_IYsfAviSource);
        if (!avi || FAILED(avi->GetAvailableDuration(&value))) value = 0;
        return value;
    }
    if (ogg2Source) {
        auto ogg = Query<IYsfOggSource2>(ogg2Source.Get(), IID_IYsfOggSource2);
        if (!ogg || FAILED(ogg->GetAvailableDuration(&value))) value = 0;
        return value;
    }
    if (mp4Source) {
        auto mp4 = Query<IYsfMp4Source>(mp4Source.Get(), IID_IYsfMp4Source);
        if (!mp4 || FAILED(mp4->GetAvailableDuration(&value))) value = 0;
        return value;
    }
    if (asfReader) {
        auto advanced =
            Query<vek::engine::IWMReaderAdvanced2>(asfReader.Get(), vek::engine::IID_IWMReaderAdvanced2);
        if (!advanced) {
            // A reader without the advanced interface may offer this other one; with neither, the
            // whole duration counts as available.
            if (auto other = Query<vek::engine::IAsfReaderAvailable>(asfReader.Get(),
                                                                     vek::engine::IID_IAsfReaderAvailable)) {
                if (FAILED(other->GetAvailableDuration(&value))) value = 0;
                return value;
            }
            return GetDuration();
        }
        DWORD mode = 0, percent = 0;
        QWORD bytes = 0, downloading = 0;
        if (SUCCEEDED(advanced->GetPlayMode(&mode)) && mode == WMT_PLAY_MODE_DOWNLOAD &&
            SUCCEEDED(advanced->GetDownloadProgress(&percent, &bytes, &downloading)))
            return GetDuration() * percent / 100;
        return GetDuration();
    }
    if (builtInSource) {
        ComPtr<IGraphBuilder> graph = GetGraph();
        // For the built-in source the graph's stop position is taken as the end of the available
        // part.
        auto seeking = Query<IMediaSeeking>(graph.Get(), IID_IMediaSeeking);
        if (!seeking || FAILED(seeking->GetStopPosition(&value))) value = 0;
        return value;
    }
    return GetDuration();
}

bool CGraphStandard::IsNotSeekable() {
    const ComPtr<IBaseFilter> asfReader = SourceSlot(m_asfReader);
    if (asfReader) {
        auto advanced =
            Query<vek::engine::IWMReaderAdvanced2>(asfReader.Get(), vek::engine::IID_IWMReaderAdvanced2);
        DWORD mode = 0, percent = 0;
        QWORD bytes = 0, downloading = 0;
        // A file still downloading cannot be sought until it reaches 100 percent. If a query fails
        // or another play mode is active, only whether the graph is open decides.
        if (advanced && SUCCEEDED(advanced->GetPlayMode(&mode)) && mode == WMT_PLAY_MODE_DOWNLOAD &&
            SUCCEEDED(advanced->GetDownloadProgress(&percent, &bytes, &downloading)) && percent < 100)
            return true;
    }
    return !IsOpen();
}

void CGraphStandard::SetSeekKeyframe(int value) {
    const ComPtr<IBaseFilter> aviSource = SourceSlot(m_aviSource);
    const ComPtr<IBaseFilter> oggSource = SourceSlot(m_oggSource);
    const ComPtr<IBaseFilter> ogg2Source = SourceSlot(m_ogg2Source);
    const ComPtr<IBaseFilter> mkvSource = SourceSlot(m_mkvSource);
    // An empty slot gives a null query result, so the chain passes on to the next source and the
    // first one that answers takes the value. With none of the four, the call does nothing.
    if (auto avi = Query<IYsfAviSource>(aviSource.Get(), IID_IYsfAviSource)) {
        avi->SetKeyFrameSeeking(value);
    } else if (auto ogg = Query<IYsfOggSource>(oggSource.Get(), IID_IYsfOggSource)) {
        ogg->SetKeyFrameSeeking(value);
    } else if (auto ogg2 = Query<IYsfOggSource2>(ogg2Source.Get(), IID_IYsfOggSource2)) {
        ogg2->SetKeyFrameSeeking(value);
    } else if (auto mkv = Query<IYsfMatroskaSource>(mkvSource.Get(), IID_IYsfMatroskaSource)) {
        mkv->SetKeyFrameSeeking(value);
    }
}

void CGraphStandard::GetSeekKeyframe(int* value) {
    const ComPtr<IBaseFilter> aviSource = SourceSlot(m_aviSource);
    const ComPtr<IBaseFilter> oggSource = SourceSlot(m_oggSource);
    const ComPtr<IBaseFilter> ogg2Source = SourceSlot(m_ogg2Source);
    const ComPtr<IBaseFilter> mkvSource = SourceSlot(m_mkvSource);
    // When no source answers, the value is left as it was, so the caller has to set a default
    // beforehand.
    if (!value) return;
    if (auto avi = Query<IYsfAviSource>(aviSource.Get(), IID_IYsfAviSource)) {
        avi->GetKeyFrameSeeking(value);
    } else if (auto ogg = Query<IYsfOggSource>(oggSource.Get(), IID_IYsfOggSource)) {
        ogg->GetKeyFrameSeeking(value);
    } else if (auto ogg2 = Query<IYsfOggSource2>(ogg2Source.Get(), IID_IYsfOggSource2)) {
        ogg2->GetKeyFrameSeeking(value);
    } else if (auto mkv = Query<IYsfMatroskaSource>(mkvSource.Get(), IID_IYsfMatroskaSource)) {
        mkv->GetKeyFrameSeeking(value);
    }
}

bool CGraphStandard::CanSeekKeyframe() {
    const ComPtr<IBaseFilter> mkvSource = SourceSlot(m_mkvSource);
    const ComPtr<IBaseFilter> mp4Source = SourceSlot(m_mp4Source);
    const ComPtr<IBaseFilter> builtInSource = SourceSlot(m_builtInSource);
    // A Matroska source settles the answer alone. An MP4 source has to offer its interface, while
    // for the built-in source a filled slot is enough.
    if (mkvSource) return Query<IYsfMatroskaSource>(mkvSource.Get(), IID_IYsfMatroskaSource) != nullptr;
    if (Query<IYsfMp4Source>(mp4Source.Get(), IID_IYsfMp4Source)) return true;
    return builtInSource != nullptr;
}

void CGraphStandard::SetSourceParam(int value) {
    const ComPtr<IBaseFilter> aviSource = SourceSlot(m_aviSource);
    const ComPtr<IBaseFilter> ogg2Source = SourceSlot(m_ogg2Source);
    const ComPtr<IBaseFilter> mkvSource = SourceSlot(m_mkvSource);
    const ComPtr<IBaseFilter> mp4Source = SourceSlot(m_mp4Source);
    // As with key-frame seeking, the first source that answers takes the value, and without one
    // the call has no effect.
    if (auto avi = Query<IYsfAviSource>(aviSource.Get(), IID_IYsfAviSource)) {
        avi->SetSourceParam(value);
    } else if (auto ogg2 = Query<IYsfOggSource2>(ogg2Source.Get(), IID_IYsfOggSource2)) {
        ogg2->SetSourceParam(value);
    } else if (auto mkv = Query<IYsfMatroskaSource>(mkvSource.Get(), IID_IYsfMatroskaSource)) {
        mkv->SetSourceParam(value);
    } else if (auto mp4 = Query<IYsfMp4Source>(mp4Source.Get(), IID_IYsfMp4Source)) {
        mp4->SetSourceParam(value);
    }
}

void CGraphStandard::GetSourceParam(int value) {
    const ComPtr<IBaseFilter> aviSource = SourceSlot(m_aviSource);
    const ComPtr<IBaseFilter> ogg2Source = SourceSlot(m_ogg2Source);
    const ComPtr<IBaseFilter> mkvSource = SourceSlot(m_mkvSource);
    const ComPtr<IBaseFilter> mp4Source = SourceSlot(m_mp4Source);
    if (auto avi = Query<IYsfAviSource>(aviSource.Get(), IID_IYsfAviSource)) {
        avi->GetSourceParam(value);
    } else if (auto ogg2 = Query<IYsfOggSource2>(ogg2Source.Get(), IID_IYsfOggSource2)) {
        ogg2->GetSourceParam(value);
    } else if (auto mkv = Query<IYsfMatroskaSource>(mkvSource.Get(), IID_IYsfMatroskaSource)) {
        mkv->GetSourceParam(value);
    } else if (auto mp4 = Query<IYsfMp4Source>(mp4Source.Get(), IID_IYsfMp4Source)) {
        mp4->GetSourceParam(value);
    }
}

ComPtr<IBaseFilter> CGraphStandard::SourceSlot(const ComPtr<IBaseFilter>& slot) const {
    // The copy is made while the lock is held, so its reference is counted before a close can
    // empty the slot.
    std::lock_guard guard(m_sourceSlotLock);
    return slot;
}

void CGraphStandard::SetSourceSlot(ComPtr<IBaseFilter>& slot, ComPtr<IBaseFilter> filter) {
    {
        std::lock_guard guard(m_sourceSlotLock);
        // After the swap the parameter holds the old filter and releases it when the method
        // returns. Its teardown may take long or ask for a slot again, and this mutex cannot be
        // locked twice by one thread.
        std::swap(slot, filter);
    }
    // the one it held, if any, goes here, after the lock
}

// ---------------------------------------------------------------- thumbnails and refresh

bool CGraphStandard::RefreshVideoFilter() {
    // The thumbnail graph is refreshed too, but the result returned is the main graph's alone.
    RefreshThumbnailVideoFilter();
    return CGraphMain::RefreshVideoFilter();
}

void CGraphStandard::EnableThumbnailGraph(bool on) {
    if (!on) {
        StopThumbnails();
        m_thumbnailStarted = false;
        // Switching off also clears the per-file block taken from the open option, so switching on
        // afterwards starts thumbnails even for a file opened with them off.
        m_thumbnailOff = 0;
        return;
    }
    // Switching on twice does not restart a running thumbnail graph, and before a file is opened
    // there is nothing to start from; AddSource then starts it by the setting.
    if (m_thumbnailStarted || !m_openedGraph || m_thumbnailOff) return;
    StartThumbnails();
}

void CGraphStandard::StartThumbnails() {
    if (!m_openedGraph) return;
    GraphThumbnailMaker::Start(m_openedGraph);
    m_thumbnailStarted = true;
}

void CGraphStandard::StopThumbnails() {
    // Named with its class because a plain Stop here is CGraphMain's and would stop playback.
    GraphThumbnailMaker::Stop();
    m_thumbnailStarted = false;
}

void CGraphStandard::RefreshThumbnailVideoFilter() {
    // Without a started thumbnail graph there is nothing to refresh.
    if (m_thumbnailStarted) GraphThumbnailMaker::RefreshVideoFilter();
}
