// The graph object: slots, state machine, playback control, volume, frame
// stepping and grabbing, and the graph-builder callback.

#include "engine/GraphMain.h"

#include "app/GlobalSetting.h"
#include "app/MediaFiles.h"
#include "app/RegisteredMessages.h"
#include "common/DebugTrace.h"
#include "common/PathFunctions.h"
#include "common/SpeakerMixer.h"
#include "common/SubtitleStreamBinding.h"
#include "common/UrlFunctions.h"
#include "engine/CheckMediaFormat.h"
#include "engine/EngineInterfaces.h"
#include "engine/EvrWnd.h"
#include "engine/GraphBuilder.h"
#include "engine/SuiteFilters.h"
#include "engine/VideoWnd.h"
#include "platform/core/Files.h"
#include "platform/core/Module.h"
#include "platform/core/TraceMarks.h"
#include "platform/dshow/DeviceMoniker.h"
#include "siblings/feedmill/FeedmillInterfaces.h"
#include "siblings/yaf/IYaf.h"
#include "skin/controls/YOlePropertySheet.h"
#include "subtitle/ISubtitle.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include <malloc.h>

using vek::ComPtr;

namespace {

// Null-tolerant QueryInterface. A null object or a refused interface both give an empty pointer,
// so callers can pass an empty slot straight in and test just the result.
template <class I> ComPtr<I> QueryGm(IUnknown* object, REFIID iid) {
    ComPtr<I> result;
    if (object) object->QueryInterface(iid, reinterpret_cast<void**>(result.GetAddressOf()));
    return result;
}

// The range goes up to 200 because the half above 100 is amplification rather than renderer
// volume. With bMaxVolLimit set that half is cut off: a request for 150 comes out as 100. A null
// setting means no limit.
int ClampVolume(int volume, const CGlobalSetting* setting) {
    volume = std::clamp(volume, 0, 200);
    if (setting && setting->bMaxVolLimit) volume = std::min(volume, 100);
    return volume;
}

} // namespace

// Maps 0..100 to the hundredths of a decibel that IBasicAudio::put_Volume takes, where 0 is full
// volume and -10000 is silence. The curve is logarithmic with a factor that shrinks as the volume
// rises. At 50: (1.69897 - 2) * (3000 - 500) is about -752.6, truncated to -752. At 10 it gives
// -2900, at 100 it gives 0.
LONG VolumeAttenuation(int volume) {
    volume = std::clamp(volume, 0, 100);
    // Zero has to leave before the logarithm, which has no finite value there.
    if (volume == 0) return -10000;
    const float v = static_cast<float>(volume);
    const float factor = std::max(1.0f, 3000.0f - 10.0f * v);
    const float value = (std::log10(v) - 2.0f) * factor;
    const LONG truncated = static_cast<LONG>(value);
    return std::min<LONG>(truncated, 0);
}

// Maps 101..200 to the factor handed to SetAmplification, where 100 means unchanged. At 150 the
// exponent is (50 / 2.5 + 100) / 100 = 1.2, and 100 to the power 1.2 gives 251 after truncation.
// At 200 the exponent is 1.4 and the result 630, the upper end.
int32_t VolumeAmplification(int volume) {
    if (volume <= 100) return 100;
    volume = std::min(volume, 200);
    const double exponent = ((volume - 100) / 2.5 + 100) / 100;
    return static_cast<int32_t>(std::pow(100.0, exponent));
}

// ---------------------------------------------------------------- lifetime

namespace {

// Fits GetModulePathOfFilter to the function type that SetFilterPageFactory takes; the constructor
// installs it.
HRESULT GraphMainModulePage(IPersist* filter, REFCLSID pageClsid, IPropertyPage** page) {
    return GetModulePathOfFilter(filter, pageClsid, reinterpret_cast<void**>(page));
}

} // namespace

CGraphMain::CGraphMain(IGraphHost* mainWnd, CGlobalSetting* setting)
    : CUnknown(NAME("Graph object"), nullptr), m_pMainWnd(mainWnd), m_pSetting(setting) {
    // The owner holds this reference and deletes the object itself.
    m_cRef = 1;
    CoInitialize(nullptr);
    // The program's own filters are registered nowhere: a property sheet
    // takes their pages from the module each filter was made from.
    SetFilterPageFactory(&GraphMainModulePage);
}

CGraphMain::~CGraphMain() {
    // A graph object destroyed without a close still hands its stream
    // subtitle back to the module that made it.
    DestroyStreamSubtitle();
    // The member is cleared before the window goes, and the lambda holds its own copy of the
    // pointer, so it doesn't depend on the member when it runs on the other thread.
    if (m_pEvrWnd) {
        CEvrWnd* evr = m_pEvrWnd;
        m_pEvrWnd = nullptr;
        // The window belongs to the video window's thread.
        auto destroy = [evr]() -> LRESULT {
            // DestroyWindow has to run on the thread that created the window, which is why this
            // work is handed to the owner when the destructor runs elsewhere. The C++ object is
            // deleted after its window handle is gone.
            if (evr->GetSafeHwnd()) evr->DestroyWindow();
            delete evr;
            return 0;
        };
        if (m_pVideoWnd && !m_pVideoWnd->IsOwnerThread())
            m_pVideoWnd->RunOnOwner(destroy);
        else
            destroy();
    }
    // The filter references go before the graph's, the same idea as the release order in
    // CloseGraph.
    m_vecAudioStreamIds.clear();
    m_pAudioFilter.Reset();
    m_pVideoFilter.Reset();
    m_pAudioRenderer.Reset();
    m_pVideoRenderer.Reset();
    m_pPresenter.Reset();
    m_pGraphSite.Reset();
    m_pGraph.Reset();
}

// Exposes the callback interface through which the graph builder reaches SelectedFilter and
// CreatedFilter; other interface requests go to the base class.
STDMETHODIMP CGraphMain::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IAMGraphBuilderCallback)
        return GetInterface(static_cast<IAMGraphBuilderCallback*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// ---------------------------------------------------------------- slots

ComPtr<IGraphBuilder> CGraphMain::GetGraph() const {
    // The slot getters hand out a counted copy made under the lock. A caller keeps its object
    // alive through that copy even if CloseGraph empties the slot on another thread a moment
    // later, so callers fetch once and work on their local pointer instead of reading the slot
    // repeatedly.
    std::lock_guard lock(m_slotLock);
    return m_pGraph;
}
ComPtr<IBaseFilter> CGraphMain::GetVideoRenderer() const {
    std::lock_guard lock(m_slotLock);
    return m_pVideoRenderer;
}
ComPtr<IBaseFilter> CGraphMain::GetAudioRenderer() const {
    std::lock_guard lock(m_slotLock);
    return m_pAudioRenderer;
}
ComPtr<IBaseFilter> CGraphMain::GetVideoFilter() const {
    std::lock_guard lock(m_slotLock);
    return m_pVideoFilter;
}
ComPtr<IBaseFilter> CGraphMain::GetAudioFilter() const {
    std::lock_guard lock(m_slotLock);
    return m_pAudioFilter;
}
PresenterPtr CGraphMain::GetPresenter() const {
    std::lock_guard lock(m_slotLock);
    return m_pPresenter;
}
bool CGraphMain::HasPresenter() const {
    std::lock_guard lock(m_slotLock);
    return m_pPresenter != nullptr;
}
std::wstring CGraphMain::GetMediaPath() const {
    std::lock_guard lock(m_slotLock);
    return m_szMediaPath;
}
// Unlike the filter getters this returns a plain pointer that holds no reference. The lock covers
// the read of the slot and not the lifetime of the window.
CVideoWnd* CGraphMain::GetVideoWnd() const {
    std::lock_guard lock(m_slotLock);
    return m_pVideoWnd;
}
HWND CGraphMain::GetMessageWindow() const {
    std::lock_guard lock(m_slotLock);
    return m_hMsgWnd;
}
// Returns a copy, so the caller can walk the list while it is rebuilt elsewhere.
std::vector<CGraphMain::SFilterInfo> CGraphMain::GetFilterInfo() const {
    std::lock_guard lock(m_slotLock);
    return m_arrFilterInfo;
}
int CGraphMain::GetVideoInfoIndex() const {
    std::lock_guard lock(m_slotLock);
    return m_nVideoInfoIndex;
}
std::vector<int> CGraphMain::GetAudioStreamIds() const {
    std::lock_guard lock(m_slotLock);
    return m_vecAudioStreamIds;
}

// Swapping instead of assigning moves the old graph into the parameter. Its release can tear down
// filters and run foreign code, which must not happen while m_slotLock is held.
void CGraphMain::SetGraphSlot(ComPtr<IGraphBuilder> graph) {
    {
        std::lock_guard lock(m_slotLock);
        std::swap(m_pGraph, graph);
    }
    // The old reference goes here, outside the lock.
}
// Renderer and presenter change under one lock, so no reader sees the slots half swapped. The old
// references end up in the parameters, which outlive the local lock guard and are therefore
// released after the lock is given up. The three setters below work the same way.
void CGraphMain::SetVideoRendererSlot(ComPtr<IBaseFilter> renderer, PresenterPtr presenter) {
    std::lock_guard lock(m_slotLock);
    std::swap(m_pVideoRenderer, renderer);
    std::swap(m_pPresenter, presenter);
}
void CGraphMain::SetAudioRendererSlot(ComPtr<IBaseFilter> renderer) {
    std::lock_guard lock(m_slotLock);
    std::swap(m_pAudioRenderer, renderer);
}
void CGraphMain::SetVideoFilterSlot(ComPtr<IBaseFilter> filter) {
    std::lock_guard lock(m_slotLock);
    std::swap(m_pVideoFilter, filter);
}
void CGraphMain::SetAudioFilterSlot(ComPtr<IBaseFilter> filter) {
    std::lock_guard lock(m_slotLock);
    std::swap(m_pAudioFilter, filter);
}
void CGraphMain::SetMediaPath(const std::wstring& path) {
    std::lock_guard lock(m_slotLock);
    m_szMediaPath = path;
}

// The handle is copied first, so m_slotLock is already released when the message is posted.
// Without a message window this is FALSE and the message is dropped.
BOOL CGraphMain::PostToMessageWindow(UINT msg, WPARAM wParam, LPARAM lParam) const {
    HWND hwnd = GetMessageWindow();
    if (!hwnd) return FALSE;
    return PostMessageW(hwnd, msg, wParam, lParam);
}

// Runs the work on the thread that owns the window, or directly when that is the current thread or
// there is no window. The inner lambda captures by reference, so this relies on RunOnOwner coming
// back after the work is done; a queued variant would leave dangling references.
void CGraphMain::RunOnWindowThread(CVideoWnd* window, const std::function<void()>& work) {
    if (window && !window->IsOwnerThread()) {
        window->RunOnOwner([&]() -> LRESULT {
            work();
            return 0;
        });
        return;
    }
    work();
}

void CGraphMain::CallHostApplySubtitleStyle() {
    if (!m_pMainWnd) return;
    RunOnWindowThread(GetVideoWnd(), [this] { m_pMainWnd->ApplySubtitleStyle(m_pSetting); });
}

void CGraphMain::CallHostSetMessageFont(const SFontStyle& font) {
    if (!m_pMainWnd) return;
    RunOnWindowThread(GetVideoWnd(), [&] { m_pMainWnd->SetMessageFont(font); });
}

// Passing null detaches. The window is taken from the slot, so CloseGraph has to call this before
// it clears m_pVideoWnd; afterwards the call would do nothing and the window would keep its
// pointer to this graph.
void CGraphMain::AttachVideoWindow(CGraphMain* graph) {
    CVideoWnd* window = GetVideoWnd();
    if (!window) return;
    if (window->IsOwnerThread())
        window->AttachGraph(graph);
    else
        window->SendAttachGraph(graph);
}

// The interface belongs to the audio filter in the slot. The result is empty when no audio filter
// is set or when it doesn't offer IYaf.
ComPtr<IYaf> CGraphMain::QueryYaf() const {
    ComPtr<IBaseFilter> filter = GetAudioFilter();
    return QueryGm<IYaf>(filter.Get(), IID_IYaf);
}

// ---------------------------------------------------------------- state

int CGraphMain::SetPlaybackState(int state, int param) {
    // The lock spans the comparison, the store and the post, so the messages are queued in the
    // same order as the states were stored.
    std::lock_guard lock(m_stateLock);
    return StoreAndPostState(state, param);
}

// Sets the state on behalf of one particular graph. A caller that worked on a graph which has
// since been closed or replaced gets 0, and the state of the newer graph is left alone.
int CGraphMain::SetPlaybackStateFor(IGraphBuilder* graph, int state, int param) {
    // The state lock is taken before the slot lock, as posting the message does.
    std::lock_guard lock(m_stateLock);
    {
        std::lock_guard slots(m_slotLock);
        if (!graph || m_pGraph.Get() != graph) return 0;
    }
    return StoreAndPostState(state, param);
}

// The caller must hold m_stateLock. Returns 1 when something changed and 0 when both state and
// parameter are the same as before, in which case no message goes out. A new parameter with the
// same state counts as a change. Readers use the atomics without the lock.
int CGraphMain::StoreAndPostState(int state, int param) {
    if (m_nState.load() == state && m_nStateParam.load() == param) return 0;
    m_nState = state;
    m_nStateParam = param;
    PostToMessageWindow(WM_VEK_PBSTATE, static_cast<WPARAM>(state), static_cast<LPARAM>(param));
    return 1;
}

int CGraphMain::GetGraphKind() {
    return m_nGraphKind;
}

// A null path stands for the media that is open now. Network addresses get a title from their file
// name or host, local paths their file name.
std::wstring CGraphMain::GetDisplayTitle(const wchar_t* path) {
    const std::wstring p = path ? std::wstring(path) : GetMediaPath();
    if (IsNetworkUrl(p)) {
        std::wstring title;
        Yul::GetUrlFileNameOrHost(p, title);
        return title;
    }
    return Yul::GetFileNameFromPath(p);
}

std::wstring CGraphMain::GetMediaSubtitle(const wchar_t* path) {
    const std::wstring p = path ? std::wstring(path) : GetMediaPath();
    Yul::TraceToReceiver(L"GetMediaSubtitle");
    Yul::TraceToReceiver(L"%s", p.c_str());
    return FindSubtitleForMedia(p);
}

// The opening state itself doesn't count as open, so calls that depend on this stay refused until
// the graph has left it.
bool CGraphMain::IsOpen() {
    return m_nState.load() > PlaybackOpening;
}

// The base treats whatever is open as seekable; SetPosition asks here before it touches the graph.
bool CGraphMain::IsNotSeekable() {
    return !IsOpen();
}

bool CGraphMain::HasGraph() {
    return GetGraph() != nullptr;
}

// The base's source operations do nothing; the variants pass them on.
void CGraphMain::SetSeekKeyframe(int) {}
void CGraphMain::GetSeekKeyframe(int*) {}
bool CGraphMain::CanSeekKeyframe() {
    return false;
}
void CGraphMain::SetSourceParam(int) {}
void CGraphMain::GetSourceParam(int) {}
bool CGraphMain::StopOnErrorAbort() {
    return false;
}
std::wstring CGraphMain::GetSourceErrorText() {
    return {};
}
bool CGraphMain::GetAvailableRange(LONGLONG*, LONGLONG*) {
    return false;
}

// ---------------------------------------------------------------- close and open

void CGraphMain::DestroyStreamSubtitle() {
    ISubtitle* subtitle = nullptr;
    {
        std::lock_guard lock(m_slotLock);
        // Taking the pointer out under the lock means that two callers can't both destroy it: the
        // second finds null and leaves. This is what lets both CloseGraph and the destructor call
        // this method.
        subtitle = std::exchange(m_pStreamSubtitle, nullptr);
    }
    if (!subtitle) return;
    // Every drawer lets go of the object, and the streaming has stopped, before
    // it is destroyed: the video decoder filter may be inside its Render.
    DetachSubtitleFromDrawers(subtitle);
    if (ComPtr<IGraphBuilder> graph = GetGraph()) {
        if (auto control = QueryGm<IMediaControl>(graph.Get(), IID_IMediaControl)) control->Stop();
    }
    HMODULE module = Yul::GetSubtitleModule();
    if (!module) return;
    if (auto destroy = reinterpret_cast<DestroyInstanceFn>(GetProcAddress(module, "DestroyInstance")))
        destroy(subtitle);
}

// Takes the graph down in a fixed order: subtitle, streaming, window attachment, event messages,
// references, and last the state. It can be called with no graph, where just the speaker mixer is
// left to undo.
void CGraphMain::CloseGraph() {
    DestroyStreamSubtitle();
    m_bHasVideo = false;
    ComPtr<IGraphBuilder> graph = GetGraph();
    // The mixer is used by SetVolume when there is no graph, so it is undone on this branch. The
    // volume found before the first change is put back; -1 marks that none was saved.
    if (!graph) {
        if (m_pSpeakerMixer) {
            if (m_nSavedSpeakerVolume >= 0) m_pSpeakerMixer->SetVolume(m_nSavedSpeakerVolume);
            m_pSpeakerMixer->Close();
            m_pSpeakerMixer.reset();
            m_nSavedSpeakerVolume = -1;
        }
        return;
    }
    if (auto control = QueryGm<IMediaControl>(graph.Get(), IID_IMediaControl)) {
        OAFilterState state = State_Stopped;
        // Waits up to a second for a pending state change, so the decision below rests on a
        // settled state where possible.
        control->GetState(1000, &state);
        if (state != State_Stopped) control->StopWhenReady();
    }
    // Detaches while the slot still names the window, since AttachVideoWindow looks it up there.
    AttachVideoWindow(nullptr);
    {
        std::lock_guard lock(m_slotLock);
        m_pVideoWnd = nullptr;
    }
    // A null window ends the graph's event messages, so none arrive for a graph that is being
    // released.
    if (auto events = QueryGm<IMediaEventEx>(graph.Get(), IID_IMediaEventEx))
        events->SetNotifyWindow(0, static_cast<LONG>(WM_GRAPHNOTIFY), 0);
    // Out of the slots under the lock, released after it in the fixed order.
    PresenterPtr presenter;
    ComPtr<IBaseFilter> videoRenderer, audioRenderer, audioFilter, videoFilter;
    ComPtr<IGraphBuilder> ownGraph;
    ComPtr<IObjectWithSite> site;
    {
        std::lock_guard lock(m_slotLock);
        presenter = std::move(m_pPresenter);
        videoRenderer = std::move(m_pVideoRenderer);
        audioRenderer = std::move(m_pAudioRenderer);
        audioFilter = std::move(m_pAudioFilter);
        videoFilter = std::move(m_pVideoFilter);
        ownGraph = std::move(m_pGraph);
        site = std::move(m_pGraphSite);
        m_szMediaPath.clear();
    }
    // The local reference goes first. Otherwise it would keep the graph alive past
    // ownGraph.Reset() and the graph would outlast the step meant to release it.
    graph.Reset();
    presenter.Reset();
    videoRenderer.Reset();
    audioRenderer.Reset();
    audioFilter.Reset();
    videoFilter.Reset();
    ownGraph.Reset();
    // The site is cleared after this object's graph reference is gone, and through the local
    // pointer, because the slot is already empty.
    if (site) site->SetSite(nullptr);
    site.Reset();
    m_nFormatCode = kFormatCodeUnknown;
    // Runs after the slots are emptied, so it sees the object without a graph.
    RebuildFilterList();
    {
        // the filters are gone: nothing writes into the given-up capture buffers now
        std::lock_guard guard(m_abandonedCaptureLock);
        m_abandonedCaptures.clear();
    }
    {
        std::lock_guard guard(m_frameGrabLock);
        m_frameGrab.clear();
    }
    // Comes after the release, so a receiver of the state message finds the slots already empty.
    // The plain setter is needed here: SetPlaybackStateFor would find no graph to match and do
    // nothing.
    SetPlaybackState(PlaybackClosed, 0);
    // The file's queues, samples and parser state went back to the allocator
    // scattered over its arenas, where they would stay resident between
    // the blocks still in use: a player that opens file after file would grow
    // with each. Their free pages go back to the system with the file.
    malloc_trim(0);
}

// Builds the graph for a path. A graph must already be in the slot, as RebuildAndRun shows by
// calling CreateGraph first. The graph fetched at the start is compared with the slot after the
// slow steps, and -2 tells the caller that it was closed or replaced in between.
HRESULT CGraphMain::OpenMedia(const wchar_t* path, int option) {
    // A graph closed meanwhile on another thread is not brought back to life:
    // no state, no path, no window attachment.
    ComPtr<IGraphBuilder> graph = GetGraph();
    if (!graph) return -2;
    // Kept so that RebuildAndRun can open the same media with the same option.
    m_nOpenOption = option;
    InsertSubtitlePassThrough();
    SetPlaybackStateFor(graph.Get(), PlaybackStopped, 0);
    std::wstring p = path ? path : L"";
    // A longer path is cut to the limit instead of being refused.
    if (p.size() > kMaxMediaPath) p.resize(kMaxMediaPath);
    {
        std::lock_guard lock(m_slotLock);
        // Check and store share one lock, so a close on another thread falls either before both,
        // and the path isn't written, or after both, and it clears the path again.
        if (m_pGraph.Get() != graph.Get()) return -2;
        m_szMediaPath = p;
    }
    vek::core::TraceMark("graph_build_started");
    BuildGraph(BuildAll);
    vek::core::TraceMark("graph_built");
    // Building can take long enough for the graph to be closed meanwhile. Without this test the
    // window would be attached to an object whose graph is gone.
    if (GetGraph().Get() != graph.Get()) return -2;
    AttachVideoWindow(this);
    return 0;
}

// ---------------------------------------------------------------- playback

HRESULT CGraphMain::TogglePlayPause() {
    if (m_nState.load() < PlaybackStopped) return 0;
    ComPtr<IGraphBuilder> graph = GetGraph();
    auto control = QueryGm<IMediaControl>(graph.Get(), IID_IMediaControl);
    OAFilterState state = State_Stopped;
    if (control) control->GetState(1000, &state);
    return Play(state != State_Running);
}

// Runs or pauses the graph and reports success with 0, also when nothing is open or the graph has
// no media control. The state message goes out after the graph has accepted the change, so a
// failed Run or Pause leaves the stored state as it was.
HRESULT CGraphMain::Play(bool run) {
    if (m_nState.load() < PlaybackStopped) return 0;
    ComPtr<IGraphBuilder> graph = GetGraph();
    auto control = QueryGm<IMediaControl>(graph.Get(), IID_IMediaControl);
    if (!control) return 0;
    if (run) {
        OAFilterState state;
        // The returned state isn't used; the call gives a transition still under way up to a
        // second to finish before Run.
        control->GetState(1000, &state);
        vek::core::TraceMark("graph_run");
        HRESULT hr = control->Run();
        // This one error is answered by building the graph anew and running that. RebuildAndRun
        // sets the playing state itself, for the new graph; the local pointer here still refers to
        // the old one.
        if (hr == NS_E_INVALID_REQUEST) return RebuildAndRun() ? 0 : E_FAIL;
        if (FAILED(hr)) return hr;
        SetPlaybackStateFor(graph.Get(), PlaybackPlaying, 0);
        if (CVideoWnd* window = GetVideoWnd()) {
            // The window is touched on its own thread. What is attached to it is read there
            // through GetGraph, because it may be null or changed by the time the work runs.
            RunOnWindowThread(window, [window] {
                if (window->IsLogoShown()) window->SetLogoShownFlag(FALSE);
                if (CGraphMain* attached = window->GetGraph()) {
                    attached->ShowVideoWindow(true);
                    window->UpdateVideoLayout();
                }
                window->PaintBackground(FALSE);
            });
        }
        // The same message carries 1 after a run and 0 after a pause.
        PostToMessageWindow(WM_NOTIFY_GIF_PAUSE, 1, 0);
        return 0;
    }
    HRESULT hr = control->Pause();
    if (FAILED(hr)) return hr;
    SetPlaybackStateFor(graph.Get(), PlaybackPaused, 0);
    PostToMessageWindow(WM_NOTIFY_GIF_PAUSE, 0, 0);
    return 0;
}

// Stops playback and, for a position of zero or more, also seeks there and resets the rate. A
// negative position leaves both alone. The stopped state is stored after the graph's Stop has
// succeeded.
HRESULT CGraphMain::Stop(LONGLONG position) {
    ComPtr<IGraphBuilder> graph = GetGraph();
    if (!graph) return 0;
    auto control = QueryGm<IMediaControl>(graph.Get(), IID_IMediaControl);
    auto seeking = QueryGm<IMediaSeeking>(graph.Get(), IID_IMediaSeeking);
    if (!control || !seeking) return 0;
    // With bMaintainPlayRate set, the rate outlives the stop. Otherwise both the graph and the
    // stored setting return to 1.0, so that they agree.
    auto resetRate = [&] {
        if (m_pSetting && m_pSetting->bMaintainPlayRate) return;
        SetRate(1.0);
        if (m_pSetting) m_pSetting->dCurPlayRate = 1.0;
    };
    OAFilterState state;
    // Network media is stopped first and sought afterwards. Files go the other way round below:
    // pause, seek, then stop.
    if (IsNetworkUrl(GetMediaPath())) {
        HRESULT hr = control->Stop();
        if (FAILED(hr)) return hr;
        if (position >= 0) {
            SetPosition(position, false, 0);
            resetRate();
            control->GetState(1000, &state);
        }
        SetPlaybackStateFor(graph.Get(), PlaybackStopped, 0);
        return hr;
    }
    if (position >= 0) {
        // Pausing first means the seek happens in a paused graph. GetState then waits up to a
        // second for the new position to settle before the stop.
        Play(false);
        SetPosition(position, false, 0);
        resetRate();
        control->GetState(1000, &state);
    }
    HRESULT hr = control->Stop();
    if (SUCCEEDED(hr)) SetPlaybackStateFor(graph.Get(), PlaybackStopped, 0);
    return hr;
}

// Seeks in units of 100 ns. A running graph is paused for the seek and run again. Other states are
// kept, which lets Stop and ShowPausedFrameAgain seek without starting playback.
HRESULT CGraphMain::SetPosition(LONGLONG position, bool keyFrame, int mode) {
    if (IsNotSeekable()) return E_FAIL;
    ComPtr<IGraphBuilder> graph = GetGraph();
    auto control = QueryGm<IMediaControl>(graph.Get(), IID_IMediaControl);
    auto seeking = QueryGm<IMediaSeeking>(graph.Get(), IID_IMediaSeeking);
    if (!control || !seeking) return E_FAIL;
    if (position < 0) position = 0;
    const LONGLONG available = GetAvailableDuration();
    // A target past the end becomes one second before it: with 600000000 available (60 s),
    // 700000000 turns into 590000000. A target exactly at the end is let through.
    if (position > available) position = available - 10000000;
    // Needed a second time because the step above goes negative for media shorter than a second:
    // 5000000 available gives -5000000, which becomes 0. An unknown duration of 0 ends at the
    // start in the same way.
    if (position < 0) position = 0;
    OAFilterState state = State_Stopped;
    control->GetState(20, &state);
    const bool wasRunning = state == State_Running;
    if (wasRunning) control->Pause();
    ComPtr<IBaseFilter> builtIn;
    // The seek mode has to be set before SetPositions, which is what makes the source act on it.
    // Mode 1 is passed on as 0, other values as 1. A graph without this filter skips the step.
    if (SUCCEEDED(graph->FindFilterByName(L"Quindle Source Filter", &builtIn)) && builtIn) {
        if (auto seekMode = QueryGm<IFeedmillControl>(builtIn.Get(), IID_IFeedmillControl))
            seekMode->SetSeekMode(mode == 1 ? 0 : 1);
    }
    LONGLONG current = position;
    DWORD flags = AM_SEEKING_AbsolutePositioning | (keyFrame ? AM_SEEKING_SeekToKeyFrame : 0);
    // The stop position isn't touched. SetPositions may write through its pointer, hence the copy
    // in current.
    HRESULT hr = seeking->SetPositions(&current, flags, nullptr, AM_SEEKING_NoPositioning);
    // The subtitle time is taken from where the graph really landed, which can differ from the
    // target, above all with a key frame seek. GetCurrentPosition also refreshes the stored stream
    // time.
    if (SUCCEEDED(hr)) SetRendererSubtitleTime(GetCurrentPosition());
    // Runs again even after a failed seek, so playback isn't left paused. The result is then that
    // of Run.
    if (wasRunning) hr = control->Run();
    return hr;
}

// More than a getter: the value read is also stored through SetCurrentStreamTime. With nothing
// open, or when the query fails, that value is 0.
LONGLONG CGraphMain::GetCurrentPosition() {
    LONGLONG position = 0;
    if (m_nState.load() >= PlaybackStopped) {
        ComPtr<IGraphBuilder> graph = GetGraph();
        if (auto seeking = QueryGm<IMediaSeeking>(graph.Get(), IID_IMediaSeeking)) {
            if (FAILED(seeking->GetCurrentPosition(&position))) position = 0;
        }
    }
    SetCurrentStreamTime(position);
    return position;
}

// Zero stands for unknown: while opening, without seeking support, or when the query fails.
LONGLONG CGraphMain::GetDuration() {
    if (m_nState.load() == PlaybackOpening) return 0;
    ComPtr<IGraphBuilder> graph = GetGraph();
    auto seeking = QueryGm<IMediaSeeking>(graph.Get(), IID_IMediaSeeking);
    if (!seeking) return 0;
    LONGLONG duration = 0;
    if (FAILED(seeking->GetDuration(&duration))) return 0;
    return duration;
}

// The limit that SetPosition clamps to. In this class it is the full duration.
LONGLONG CGraphMain::GetAvailableDuration() {
    return GetDuration();
}

// When an audio filter is present it takes the rate and the graph's own rate isn't touched.
// GetRate makes the same choice, so the two must be changed together.
HRESULT CGraphMain::SetRate(double rate) {
    if (m_nState.load() < PlaybackStopped) return 0;
    if (GetAudioFilter()) return SetAudioFilterRate(rate);
    ComPtr<IGraphBuilder> graph = GetGraph();
    if (graph && IsOpen()) {
        if (auto seeking = QueryGm<IMediaSeeking>(graph.Get(), IID_IMediaSeeking))
            return seeking->SetRate(rate);
    }
    return E_FAIL;
}

double CGraphMain::GetRate() {
    double rate = 1.0;
    if (GetAudioFilter()) {
        GetAudioFilterRate(&rate);
        return rate;
    }
    ComPtr<IGraphBuilder> graph = GetGraph();
    if (auto seeking = QueryGm<IMediaSeeking>(graph.Get(), IID_IMediaSeeking)) {
        double r = 1.0;
        if (SUCCEEDED(seeking->GetRate(&r))) rate = r;
    }
    return rate;
}

// Answers a Run that the graph refused as an invalid request: makes a new graph of the same
// format, opens the same media in it and runs it.
bool CGraphMain::RebuildAndRun() {
    // Copied before anything is rebuilt, because closing a graph clears the stored path.
    const std::wstring path = GetMediaPath();
    CWnd* msgWnd = nullptr;
    {
        std::lock_guard lock(m_slotLock);
        msgWnd = m_pMsgWnd;
    }
    if (!CreateGraph(m_nFormatCode.load(), GetVideoWnd(), msgWnd)) return false;
    if (FAILED(OpenMedia(path.c_str(), m_nOpenOption))) return false;
    ComPtr<IGraphBuilder> graph = GetGraph();
    auto control = QueryGm<IMediaControl>(graph.Get(), IID_IMediaControl);
    // Calls Run directly and not through Play. Were the new graph to refuse with the same error,
    // Play would rebuild again and the two could recurse without end.
    if (!control || FAILED(control->Run())) return false;
    SetPlaybackStateFor(graph.Get(), PlaybackPlaying, 0);
    return true;
}

// Steps forward by the given number of frames. Returns 0 without doing anything when the graph has
// no frame stepping. The paused state is stored before the step, because stepping leaves the graph
// paused.
HRESULT CGraphMain::StepFrame(DWORD frames) {
    if (m_nState.load() < PlaybackStopped || m_nFormatCode.load() == 48) return 0;
    ComPtr<IGraphBuilder> graph = GetGraph();
    auto step = QueryGm<IVideoFrameStep>(graph.Get(), IID_IVideoFrameStep);
    auto control = QueryGm<IMediaControl>(graph.Get(), IID_IMediaControl);
    if (!step || !control) return 0;
    SetPlaybackStateFor(graph.Get(), PlaybackPaused, 0);
    return step->Step(frames, nullptr);
}

// There is no backward step in the graph interface, so this pauses and seeks to a computed earlier
// time. It needs a path that exists as a local file; a folder or a network address returns early.
int CGraphMain::StepFrameBack() {
    if (m_nState.load() < PlaybackStopped || m_nFormatCode.load() == 48) return 0;
    const std::wstring path = GetMediaPath();
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return 0;
    Play(false);
    // From the picture on show: the paused position lies up to a frame past
    // its time (the pause after a step or a run comes a moment after the
    // picture), and one frame back from there is the same picture again.
    const LONGLONG current = ShownFramePosition();
    VideoInfoSummary info;
    LONGLONG frameTime = 0;
    // The frame rate counts frames per thousand seconds: 25000 gives 400000, which is 40 ms in 100
    // ns units. Without a usable rate the frame time stays 0.
    if (GetVideoInfoSummary(info) && info.frameRate > 0) frameTime = 10000000000LL / info.frameRate;
    LONGLONG target;
    // Steps back by one frame but by at least 333333 units (33 ms). At 25 frames a second, 1000000
    // goes to 600000. At 50 a second the frame time is 200000, so 1000000 goes to 666667. An
    // unknown rate takes the same minimum.
    if (current < frameTime)
        target = 0;
    else if (frameTime < 333333)
        target = current - 333333;
    else
        target = current - frameTime;
    // Catches positions longer than a short frame but less than the minimum step: 250000 - 333333
    // would be negative.
    if (target < 0) target = 0;
    SetPlaybackState(PlaybackPaused, 0);
    int saved = 0;
    GetSeekKeyframe(&saved);
    // The key frame setting is off for this one seek and put back afterwards. A seek drawn to a
    // key frame could land far before the wanted picture.
    SetSeekKeyframe(0);
    SetPosition(target, false, 0);
    SetSeekKeyframe(saved);
    return 0;
}

// ---------------------------------------------------------------- volume

void CGraphMain::SetVolume(int volume, bool store) {
    volume = ClampVolume(volume, m_pSetting);
    if (store && m_pSetting) {
        m_pSetting->nVolume = volume;
        m_pSetting->bMute = 0;
    }
    std::vector<ComPtr<IBaseFilter>> renderers;
    IBaseFilter* selected = nullptr;
    {
        std::lock_guard lock(m_slotLock);
        // Copied under the lock, so the renderers stay referenced while they are called without
        // it.
        renderers = m_arrAudioRenderers;
        selected = m_pSelectedAudioRenderer;
    }
    if (selected) {
        // The other renderers are silenced, so just the selected one is heard.
        for (auto& renderer : renderers)
            SetRendererVolume(renderer, renderer.Get() == selected ? volume : 0);
        return;
    }
    if (GetGraph()) {
        // A null filter addresses the graph's own IBasicAudio.
        SetRendererVolume(nullptr, volume);
        return;
    }
    if (m_nState.load() < PlaybackStopped) return;
    // Opened on first use and kept until CloseGraph. It needs a video window for its handle.
    if (!m_pSpeakerMixer) {
        CVideoWnd* window = GetVideoWnd();
        if (!window) return;
        auto mixer = std::make_unique<CSpeakerMixer>(window->GetSafeHwnd());
        mixer->m_bOpen = mixer->Open();
        if (!mixer->m_bOpen) return;
        // Read before the first change, since this is the value CloseGraph puts back.
        m_nSavedSpeakerVolume = mixer->GetVolume();
        m_pSpeakerMixer = std::move(mixer);
    }
    m_pSpeakerMixer->SetVolume(volume);
}

// Splits the volume into two parts. Up to 100 the renderer attenuates and the amplification stays
// at 100; above that the renderer is at full volume and the audio filter amplifies. A volume of
// 150 gives put_Volume(0) and SetAmplification(251).
void CGraphMain::SetRendererVolume(IBaseFilter* filter, int volume) {
    ComPtr<IGraphBuilder> graph = GetGraph();
    if (!graph) return;
    volume = ClampVolume(volume, m_pSetting);
    auto audio = QueryGm<IBasicAudio>(filter ? static_cast<IUnknown*>(filter) : graph.Get(), IID_IBasicAudio);
    auto yaf = QueryYaf();
    if (audio) audio->put_Volume(volume <= 100 ? VolumeAttenuation(volume) : 0);
    if (yaf) {
        // As with the audio filter's other members, an exception of the
        // filter stays here.
        try {
            // The neutral 100 is sent as well, otherwise an earlier amplification would remain
            // after the volume is turned down.
            yaf->SetAmplification(volume <= 100 ? 100 : VolumeAmplification(volume));
        } catch (...) {
            Yul::TraceToReceiver(L"UnkonwnInterface Function : %s", L"SetAmplification");
        }
    }
}

// ---------------------------------------------------------------- video

LONGLONG CGraphMain::SyncPresentationTime() {
    PresenterPtr presenter = GetPresenter();
    if (!presenter) return 0;
    LONGLONG time = 0;
    presenter->getPresentationTime(&time);
    SetCurrentPresentationTime(time);
    return time;
}

SIZE CGraphMain::GetVideoSize(SIZE* out, bool wantDisplay, bool* isOutputSize) {
    VideoInfoSummary info;
    GetVideoInfoSummary(info);
    SIZE result{info.outputWidth, info.outputHeight};
    bool output = true;
    // The display size is used when asked for, and when input and output sizes agree but differ
    // from it. For example, 720x576 in and out with a display size of 1024x576 yields 1024x576 and
    // sets isOutputSize to false. Otherwise the output size is the answer.
    if (wantDisplay && info.inputWidth == info.outputWidth && info.inputHeight == info.outputHeight &&
        (info.outputWidth != m_sizeDisplay.cx || info.outputHeight != m_sizeDisplay.cy)) {
        result = m_sizeDisplay;
        output = false;
    }
    if (out) *out = result;
    if (isOutputSize) *isOutputSize = output;
    return result;
}

// A pair of zeros means that the ratio is unknown, so callers must check before dividing.
std::pair<int, int> CGraphMain::GetPictureAspectRatio() {
    int x = 0, y = 0;
    if (FAILED(GetPictAspectRatio(&x, &y))) return {0, 0};
    return {x, y};
}

LONGLONG CGraphMain::ShownFramePosition() {
    // The video renderer's position is the media time of the picture it shows;
    // before it shows one, the stream's.
    ComPtr<IBaseFilter> renderer = GetVideoRenderer();
    if (auto seeking = QueryGm<IMediaSeeking>(renderer.Get(), IID_IMediaSeeking)) {
        LONGLONG position = 0;
        // A failed query or a negative position falls through to the stream position.
        if (SUCCEEDED(seeking->GetCurrentPosition(&position)) && position >= 0) return position;
    }
    return GetCurrentPosition();
}

// Does nothing unless paused. The key frame setting is switched off around the seek as in
// StepFrameBack, since the seek has to hit this very picture.
void CGraphMain::ShowPausedFrameAgain() {
    if (m_nState.load() != PlaybackPaused) return;
    // Sought exactly to its own time, the picture on show comes through the
    // filter once more and stays on the screen.
    const LONGLONG shown = ShownFramePosition();
    int saved = 0;
    GetSeekKeyframe(&saved);
    SetSeekKeyframe(0);
    SetPosition(shown, false, 0);
    SetSeekKeyframe(saved);
}

namespace {

// The filter writes the frame first and the buffer's first word last.
uint32_t GrabFirstWord(std::vector<BYTE>& buffer) {
    return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(buffer.data())).load(std::memory_order_acquire);
}

} // namespace

// Allocates for the current output size: 1920x1080 needs 1920 * 1080 * 6 + 44 = 12441644 bytes. An
// empty result means that there is no video size yet or not enough memory, and callers give up on
// it.
std::vector<BYTE> CGraphMain::NewGrabBuffer() {
    VideoInfoSummary info;
    if (!GetVideoInfoSummary(info) || info.outputWidth <= 0 || info.outputHeight <= 0) return {};
    // 64-bit size, handed to the filter with the buffer.
    const uint64_t size =
        static_cast<uint64_t>(info.outputWidth) * static_cast<uint64_t>(info.outputHeight) * 6 + 44;
    std::vector<BYTE> buffer;
    try {
        buffer.assign(static_cast<size_t>(size), 0);
    } catch (const std::bad_alloc&) {
        return {};
    }
    return buffer;
}

void CGraphMain::EndGrab(std::vector<BYTE> buffer) {
    // The request is stopped, but a frame being copied right now may still land
    // in the buffer: it is kept a while, and at most until the graph closes.
    StopCapture();
    if (buffer.empty()) return;
    std::lock_guard guard(m_abandonedCaptureLock);
    // a copy in flight ends within a frame: buffers parked seconds ago are free to go
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(m_abandonedCaptures,
                  [&](const auto& parked) { return now - parked.first > std::chrono::seconds(2); });
    // Moving a vector keeps its memory block, so the address the filter was given remains valid
    // while the buffer is parked. Old entries are dropped on the next call and not by a timer.
    m_abandonedCaptures.emplace_back(now, std::move(buffer));
}

// Blocking grab: repeats the request until the first word shows a frame, with a pause of
// kGrabRequestMs between tries. StartFrameGrab and PollFrameGrab do the same without waiting.
std::vector<BYTE> CGraphMain::GrabCurrentFrame(const std::atomic<bool>* cancel) {
    std::vector<BYTE> buffer = NewGrabBuffer();
    if (buffer.empty()) return {};
    // A paused graph is not run for its frame (the picture would move on and
    // sound play): it shows its picture again, which the request takes.
    const bool paused = m_nState.load() == PlaybackPaused;
    bool exhausted = true;
    for (int attempt = 0; attempt < kGrabRequests; ++attempt) {
        // a frame that landed meanwhile is taken before the request is made again
        if (GrabFirstWord(buffer) != 0 || (cancel && cancel->load()) ||
            !CaptureToBuffer(buffer.data(), buffer.size()) || GrabFirstWord(buffer) != 0) {
            exhausted = false;
            break;
        }
        // Once is enough, and it has to follow the first request: the picture shown again is then
        // the one that the request takes.
        if (attempt == 0 && paused) ShowPausedFrameAgain();
        if (attempt < kGrabRequests - 1) std::this_thread::sleep_for(std::chrono::milliseconds(kGrabRequestMs));
    }
    // The caller gets a copy. Forty requests that left the buffer empty give
    // nothing; a cancel or a failed request hands back what the buffer holds.
    std::vector<BYTE> result;
    // A copy and not a move, because the filter may still hold the address of the original, which
    // EndGrab parks.
    if (!exhausted) result = buffer;
    EndGrab(std::move(buffer));
    return result;
}

// Begins a grab that the caller follows with PollFrameGrab until it stops reporting Waiting, or
// drops with EndFrameGrab. A non-empty m_frameGrab is the mark of a grab in progress; an earlier
// one is ended first.
bool CGraphMain::StartFrameGrab() {
    EndFrameGrab();
    std::vector<BYTE> buffer = NewGrabBuffer();
    if (buffer.empty()) return false;
    if (!CaptureToBuffer(buffer.data(), buffer.size())) {
        // Parked even though the request failed, because the filter has been given the address.
        EndGrab(std::move(buffer));
        return false;
    }
    {
        std::lock_guard guard(m_frameGrabLock);
        // The move leaves the memory block where it is, so the request already made keeps pointing
        // into m_frameGrab.
        m_frameGrab = std::move(buffer);
        m_frameGrabRequests = 1;
    }
    // Called without m_frameGrabLock, as it seeks in the graph and that can take time.
    ShowPausedFrameAgain();
    return true;
}

// One try per call, without sleeping, so the caller sets the pace. The request is repeated until
// kGrabRequests have been made. Done and Failed both end the grab, and a further call then reports
// Failed because the buffer is gone. The frame parameter is written just for Done.
CGraphMain::FrameGrabState CGraphMain::PollFrameGrab(std::vector<BYTE>& frame) {
    std::vector<BYTE> ended;
    FrameGrabState state = FrameGrabState::Waiting;
    {
        std::lock_guard guard(m_frameGrabLock);
        if (m_frameGrab.empty()) return FrameGrabState::Failed;
        if (GrabFirstWord(m_frameGrab) != 0) {
            state = FrameGrabState::Done;
        } else if (m_frameGrabRequests >= kGrabRequests ||
                   !CaptureToBuffer(m_frameGrab.data(), m_frameGrab.size())) {
            state = FrameGrabState::Failed;
        } else {
            ++m_frameGrabRequests;
            if (GrabFirstWord(m_frameGrab) != 0) state = FrameGrabState::Done;
        }
        if (state == FrameGrabState::Waiting) return state;
        if (state == FrameGrabState::Done) frame = m_frameGrab;
        // Taken out under the lock, so that of two threads just one ends this grab. A moved-from
        // vector has no promised content, hence the clear that marks the grab as over.
        ended = std::move(m_frameGrab);
        m_frameGrab.clear();
    }
    // Outside the lock, so m_frameGrabLock isn't held while EndGrab stops the capture and takes
    // its own lock.
    EndGrab(std::move(ended));
    return state;
}

// Gives up a running grab; with none running it does nothing, which lets StartFrameGrab call it
// unconditionally.
void CGraphMain::EndFrameGrab() {
    std::vector<BYTE> ended;
    {
        std::lock_guard guard(m_frameGrabLock);
        if (m_frameGrab.empty()) return;
        ended = std::move(m_frameGrab);
        m_frameGrab.clear();
    }
    EndGrab(std::move(ended));
}

// Places the picture by the first route that fits: the presenter, then the EVR's own window, then
// the graph's IVideoWindow. The last also serves when the presenter refuses.
bool CGraphMain::SetVideoWindowPosition(int x, int y, int width, int height) {
    CallHostApplySubtitleStyle();
    ComPtr<IGraphBuilder> graph = GetGraph();
    auto window = QueryGm<IVideoWindow>(graph.Get(), IID_IVideoWindow);
    if (PresenterPtr presenter = GetPresenter()) {
        RECT client{0, 0, 0, 0};
        if (CVideoWnd* videoWnd = GetVideoWnd()) ::GetClientRect(videoWnd->GetSafeHwnd(), &client);
        // RECT holds edges and not sizes: x 10, y 20 with 640x360 becomes 10, 20, 650, 380.
        RECT dest{x, y, x + width, y + height};
        if (SUCCEEDED(presenter->setVideoPosition(client, dest))) return true;
        return window && SUCCEEDED(window->SetWindowPosition(x, y, width, height));
    }
    if (IsEvrWindowed() && !m_bEvrCustomPresenter) {
        ComPtr<IBaseFilter> renderer = GetVideoRenderer();
        auto service =
            QueryGm<vek::engine::IMFGetServiceEngine>(renderer.Get(), vek::engine::IID_IMFGetServiceEngine);
        ComPtr<vek::engine::IMFVideoDisplayControl> display;
        if (service &&
            SUCCEEDED(service->GetService(vek::engine::MR_VIDEO_RENDER_SERVICE,
                                          vek::engine::IID_IMFVideoDisplayControl,
                                          reinterpret_cast<void**>(display.GetAddressOf()))) &&
            display) {
            CEvrWnd* evr = m_pEvrWnd;
            // The window is moved on its own thread. The handle is tested inside the work, where
            // the window can't be destroyed between the test and the move.
            RunOnWindowThread(GetVideoWnd(), [&] {
                if (evr && evr->GetSafeHwnd()) {
                    ::MoveWindow(evr->GetSafeHwnd(), x, y, width, height, TRUE);
                    ::InvalidateRect(evr->GetSafeHwnd(), nullptr, FALSE);
                }
            });
            // The source rectangle is in fractions of the picture, so 0 to 1 shows it whole. The
            // target starts at 0, 0 because it is relative to the EVR window, which has itself
            // been moved to x, y.
            vek::engine::MFVideoNormalizedRect source{0.f, 0.f, 1.f, 1.f};
            RECT dest{0, 0, width, height};
            display->SetVideoPosition(&source, &dest);
            return RepaintEvr();
        }
    }
    return window && SUCCEEDED(window->SetWindowPosition(x, y, width, height));
}

// With the EVR's own window the answer comes from GetWindowRect and is in screen coordinates;
// otherwise the graph's video window reports it. Null out pointers are skipped.
bool CGraphMain::GetVideoWindowPosition(LONG* x, LONG* y, LONG* width, LONG* height) {
    if (IsEvrWindowed()) {
        RECT r{};
        if (m_pEvrWnd && ::GetWindowRect(m_pEvrWnd->GetSafeHwnd(), &r)) {
            if (x) *x = r.left;
            if (y) *y = r.top;
            if (width) *width = r.right - r.left;
            if (height) *height = r.bottom - r.top;
            return true;
        }
    }
    ComPtr<IGraphBuilder> graph = GetGraph();
    auto window = QueryGm<IVideoWindow>(graph.Get(), IID_IVideoWindow);
    if (!window) return false;
    LONG l = 0, t = 0, w = 0, h = 0;
    if (FAILED(window->GetWindowPosition(&l, &t, &w, &h))) return false;
    if (x) *x = l;
    if (y) *y = t;
    if (width) *width = w;
    if (height) *height = h;
    return true;
}

void CGraphMain::ShowVideoWindow(bool show) {
    ComPtr<IGraphBuilder> graph = GetGraph();
    auto window = QueryGm<IVideoWindow>(graph.Get(), IID_IVideoWindow);
    if (!window) return;
    // Turned off so that the graph doesn't show the window by itself on a state change; visibility
    // then follows put_Visible, where -1 is the automation value for true.
    window->put_AutoShow(0);
    window->put_Visible(show ? -1 : 0);
}

// Compares the whole name, with case. The result is empty when nothing matches, when there is no
// graph, or when a filter fails to report its name.
vek::ComPtr<IBaseFilter> CGraphMain::FindFilterByName(const wchar_t* name) {
    ComPtr<IGraphBuilder> graph = GetGraph();
    if (!graph || !name) return nullptr;
    ComPtr<IEnumFilters> e;
    if (FAILED(graph->EnumFilters(&e)) || !e) return nullptr;
    ComPtr<IBaseFilter> filter;
    while (e->Next(1, &filter, nullptr) == S_OK) {
        FILTER_INFO info{};
        if (FAILED(filter->QueryFilterInfo(&info))) return nullptr;
        // QueryFilterInfo adds a reference to the graph it reports. Kept, it would hold the graph
        // alive after CloseGraph.
        if (info.pGraph) info.pGraph->Release();
        if (std::wcscmp(info.achName, name) == 0) return filter;
    }
    return nullptr;
}

void CGraphMain::ShowFilterPropertyPages(const wchar_t* name) {
    if (!name) return;
    ComPtr<IBaseFilter> filter = FindFilterByName(name);
    if (!filter) return;
    auto pages = QueryGm<ISpecifyPropertyPages>(filter.Get(), IID_ISpecifyPropertyPages);
    if (!pages) return;
    CWnd* parent = m_pMainWnd ? CWnd::FromHandle(m_pMainWnd->GetHostWindow()) : nullptr;
    YOlePropertySheet sheet(name, parent);
    // The sheet takes over a reference of its own.
    if (sheet.AddObjectPages(pages.Detach()) <= 0) return;
    sheet.DoModal();
}

// The test for a found mixer comes first, because without it a missing mixer and an empty renderer
// slot would compare as equal.
bool CGraphMain::IsOverlayMixerRenderer() {
    ComPtr<IBaseFilter> mixer = FindFilterByName(L"Overlay Mixer");
    return mixer && mixer == GetVideoRenderer();
}

bool CGraphMain::IsWindowedOverlay() {
    return IsOverlayMixerRenderer() || HasPresenter();
}

// Takes both: a window made for the EVR and a renderer that offers the service interface. One
// alone can remain while the other is missing.
bool CGraphMain::IsEvrWindowed() {
    ComPtr<IBaseFilter> renderer = GetVideoRenderer();
    return m_pEvrWnd &&
           QueryGm<vek::engine::IMFGetServiceEngine>(renderer.Get(), vek::engine::IID_IMFGetServiceEngine);
}

bool CGraphMain::RepaintEvr() {
    if (!IsEvrWindowed()) return false;
    ComPtr<IBaseFilter> renderer = GetVideoRenderer();
    auto service =
        QueryGm<vek::engine::IMFGetServiceEngine>(renderer.Get(), vek::engine::IID_IMFGetServiceEngine);
    ComPtr<vek::engine::IMFVideoDisplayControl> display;
    if (!service ||
        FAILED(service->GetService(vek::engine::MR_VIDEO_RENDER_SERVICE,
                                   vek::engine::IID_IMFVideoDisplayControl,
                                   reinterpret_cast<void**>(display.GetAddressOf()))) ||
        !display)
        return false;
    return SUCCEEDED(display->RepaintVideo());
}

// Asks the first input pin of the video renderer. The plain colour value that comes back beside
// the key is dropped.
bool CGraphMain::GetOverlayColorKey(vek::engine::COLORKEY* colorKey) {
    ComPtr<IBaseFilter> renderer = GetVideoRenderer();
    if (!renderer || !colorKey) return false;
    ComPtr<IPin> pin;
    if (FAILED(FindFilterPin(renderer, PINDIR_INPUT, 0, &pin))) return false;
    auto config = QueryGm<vek::engine::IMixerPinConfig>(pin.Get(), vek::engine::IID_IMixerPinConfig);
    if (!config) return false;
    DWORD colour = 0;
    return SUCCEEDED(config->GetColorKey(colorKey, &colour));
}

// Fills in the format in which the selected audio renderer is connected. It stays zeroed on
// failure, including when no renderer is selected.
bool CGraphMain::GetAudioWaveFormat(WAVEFORMATEX* format) {
    if (!format) return false;
    std::memset(format, 0, 18);
    IBaseFilter* selected = nullptr;
    ComPtr<IBaseFilter> keep;
    {
        std::lock_guard lock(m_slotLock);
        selected = m_pSelectedAudioRenderer;
        // Holds a reference so that the renderer outlives the lock while its pin is queried.
        keep = selected;
    }
    if (!selected) return false;
    ComPtr<IPin> pin;
    if (FAILED(FindFilterPin(selected, PINDIR_INPUT, 0, &pin))) return false;
    AM_MEDIA_TYPE mt{};
    if (FAILED(pin->ConnectionMediaType(&mt))) return false;
    bool ok = false;
    // The 18 bytes are the size of a WAVEFORMATEX. Extra data behind it isn't copied, so the
    // caller must not read past the structure even if its cbSize is not zero.
    if (mt.formattype == FORMAT_WaveFormatEx && mt.pbFormat && mt.cbFormat >= 18) {
        std::memcpy(format, mt.pbFormat, 18);
        ok = true;
    }
    // Reached whether or not the format matched, since ConnectionMediaType allocates the format
    // block for the caller.
    FreeMediaType(mt);
    return ok;
}

// Turns the index in the settings into a stream id. With ids 3 and 5, index 1 gives 5, while index
// 4 is out of range and gives 3. A stream count of exactly 1 also gives the first id. No ids at
// all gives -1.
int CGraphMain::GetSelectedAudioStream() {
    const std::vector<int> ids = GetAudioStreamIds();
    if (ids.empty()) return -1;
    int count = 0;
    GetAudioStreamCount(&count);
    const int index = m_pSetting ? m_pSetting->nAudioStreamIndex : 0;
    if (index >= 0 && index < static_cast<int>(ids.size()) && count != 1)
        return ids[static_cast<size_t>(index)];
    return ids.front();
}

// ---------------------------------------------------------------- graph-builder callback

STDMETHODIMP CGraphMain::SelectedFilter(IMoniker* moniker) {
    if (!moniker) return E_POINTER;
    ComPtr<IBindCtx> bind;
    if (FAILED(CreateBindCtx(0, &bind))) return E_UNEXPECTED;
    ComPtr<IBaseFilter> filter;
    if (FAILED(moniker->BindToObject(bind, nullptr, IID_IBaseFilter,
                                     reinterpret_cast<void**>(filter.GetAddressOf()))) ||
        !filter)
        return E_UNEXPECTED;
    CLSID clsid;
    const bool known = SUCCEEDED(filter->GetClassID(&clsid));
    filter.Reset();
    if (!known || !m_pSetting) return S_OK;
    return IsFilterBlacklisted(m_pSetting->filterBlacklist, clsid) ? E_FAIL : S_OK;
}

// Called for a filter that was just created, before it joins the graph, so the decoder's output
// format is set before its pins connect. Other classes are left as they are. A setting that fails
// doesn't reject the filter.
STDMETHODIMP CGraphMain::CreatedFilter(IBaseFilter* filter) {
    if (!filter || FilterClassId(filter) != CLSID_DtvDvdAudioDecoder) return S_OK;
    if (auto codec = QueryGm<vek::engine::ICodecAPI>(filter, vek::engine::IID_ICodecAPI)) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_BSTR;
        v.bstrVal = SysAllocString(vek::engine::kPcmStereoAutoText);
        codec->SetValue(&vek::engine::CODECAPI_AVDecCommonOutputFormat, &v);
        // Frees the string allocated above, which the variant owns.
        VariantClear(&v);
    }
    return S_OK;
}
