/*
 * Declares the one COM object that stands behind every graph interface, so building, state
 * control, seeking, events and the audio and video controls work on the same members. Public calls
 * come in through the interfaces, and the private helpers below them are grouped by the data they
 * touch. Most of those helpers expect the caller to hold m_lock already. The worker's task queue
 * and the event queue have mutexes of their own. A change that may not run on the calling thread
 * travels as a function object through m_workerTasks to the worker, and m_generation lets a waiter
 * notice that a newer change has overtaken it.
 */
#pragma once
// The filter graph manager's class; FilterGraph.h describes its behaviour.
// Internal to the layer.

#include "platform/com/ComPtr.h"
#include "platform/dshow/FilterGraph.h"
#include "platform/dshow/MediaType.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace vek::dshow {

// Each interface base brings its own IUnknown, so converting this object to IUnknown needs a cast
// through one chosen base. Bases that declare the same signature share one override, while methods
// that agree only in name (Run, GetState, RenderFile, AddSourceFilter, Reconnect) are separate
// overloads told apart by their parameters.
class FilterGraph final : public CUnknown,
                          public IFilterGraph2,
                          public IMediaControl,
                          public IMediaEventEx,
                          public IMediaEventSink,
                          public IMediaFilter,
                          public IMediaSeeking,
                          public IMediaPosition,
                          public IBasicAudio,
                          public IBasicVideo2,
                          public IVideoWindow,
                          public IVideoFrameStep,
                          public IObjectWithSite,
                          public IGraphConfig,
                          public IGraphVersion {
public:
    // pUnk is the outer object when the graph is aggregated and null when it stands alone.
    explicit FilterGraph(LPUNKNOWN pUnk);
    // m_worker has to be joined before the members go: destroying a std::thread that is still
    // joinable terminates the process.
    ~FilterGraph() override;

    // The three public IUnknown methods forward to the owner, which is the outer object under
    // aggregation. What the graph itself offers is decided in NonDelegatingQueryInterface, so a
    // new interface base also needs a branch there.
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    VEK_DECLARE_NO_DISPATCH

    // IFilterGraph
    STDMETHODIMP AddFilter(IBaseFilter* pFilter, LPCWSTR pName) override;
    STDMETHODIMP RemoveFilter(IBaseFilter* pFilter) override;
    STDMETHODIMP EnumFilters(IEnumFilters** ppEnum) override;
    STDMETHODIMP FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) override;
    STDMETHODIMP ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP Reconnect(IPin* ppin) override;
    STDMETHODIMP Disconnect(IPin* ppin) override;
    STDMETHODIMP SetDefaultSyncSource() override;
    // IGraphBuilder
    STDMETHODIMP Connect(IPin* ppinOut, IPin* ppinIn) override;
    STDMETHODIMP Render(IPin* ppinOut) override;
    STDMETHODIMP RenderFile(LPCWSTR lpcwstrFile, LPCWSTR lpcwstrPlayList) override;
    STDMETHODIMP AddSourceFilter(LPCWSTR lpcwstrFileName, LPCWSTR lpcwstrFilterName, IBaseFilter** ppFilter) override;
    STDMETHODIMP SetLogFile(DWORD_PTR hFile) override;
    STDMETHODIMP Abort() override;
    STDMETHODIMP ShouldOperationContinue() override;
    // IFilterGraph2
    STDMETHODIMP AddSourceFilterForMoniker(IMoniker* pMoniker, IBindCtx* pCtx, LPCWSTR lpcwstrFilterName,
                                           IBaseFilter** ppFilter) override;
    STDMETHODIMP ReconnectEx(IPin* ppin, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP RenderEx(IPin* pPinOut, DWORD dwFlags, DWORD* pvContext) override;

    // IMediaControl (Stop and Pause also serve IMediaFilter)
    STDMETHODIMP Run() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Stop() override;
    // IMediaControl's form takes a signed timeout and IMediaFilter's an unsigned one; -1 here has
    // the same 32 bits as INFINITE there.
    STDMETHODIMP GetState(LONG msTimeout, OAFilterState* pfs) override;
    // IMediaControl's overload, told from IGraphBuilder's RenderFile by having no playlist
    // parameter.
    STDMETHODIMP RenderFile(BSTR strFilename) override;
    STDMETHODIMP AddSourceFilter(BSTR strFilename, IDispatch** ppUnk) override;
    STDMETHODIMP get_FilterCollection(IDispatch** ppUnk) override;
    STDMETHODIMP get_RegFilterCollection(IDispatch** ppUnk) override;
    STDMETHODIMP StopWhenReady() override;

    // IMediaEvent / IMediaEventEx
    STDMETHODIMP GetEventHandle(OAEVENT* hEvent) override;
    STDMETHODIMP GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2, LONG msTimeout) override;
    STDMETHODIMP WaitForCompletion(LONG msTimeout, LONG* pEvCode) override;
    STDMETHODIMP CancelDefaultHandling(LONG lEvCode) override;
    STDMETHODIMP RestoreDefaultHandling(LONG lEvCode) override;
    STDMETHODIMP FreeEventParams(LONG lEvCode, LONG_PTR lParam1, LONG_PTR lParam2) override;
    STDMETHODIMP SetNotifyWindow(OAHWND hwnd, LONG lMsg, LONG_PTR lInstanceData) override;
    STDMETHODIMP SetNotifyFlags(LONG lNoNotifyFlags) override;
    STDMETHODIMP GetNotifyFlags(LONG* lplNoNotifyFlags) override;

    // IMediaEventSink
    STDMETHODIMP Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) override;

    // IPersist / IMediaFilter
    STDMETHODIMP GetClassID(CLSID* pClassID) override;
    // The caller names the start time itself, which is the case RunInternal marks with
    // explicitStart; Run() without an argument has no time to pass on.
    STDMETHODIMP Run(REFERENCE_TIME tStart) override;
    STDMETHODIMP GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) override;
    STDMETHODIMP SetSyncSource(IReferenceClock* pClock) override;
    STDMETHODIMP GetSyncSource(IReferenceClock** pClock) override;

    // IMediaSeeking
    STDMETHODIMP GetCapabilities(DWORD* pCapabilities) override;
    STDMETHODIMP CheckCapabilities(DWORD* pCapabilities) override;
    STDMETHODIMP IsFormatSupported(const GUID* pFormat) override;
    STDMETHODIMP QueryPreferredFormat(GUID* pFormat) override;
    STDMETHODIMP GetTimeFormat(GUID* pFormat) override;
    STDMETHODIMP IsUsingTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP SetTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP GetDuration(LONGLONG* pDuration) override;
    STDMETHODIMP GetStopPosition(LONGLONG* pStop) override;
    STDMETHODIMP GetCurrentPosition(LONGLONG* pCurrent) override;
    STDMETHODIMP ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                   const GUID* pSourceFormat) override;
    STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) override;
    STDMETHODIMP GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
    STDMETHODIMP GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
    STDMETHODIMP SetRate(double dRate) override;
    STDMETHODIMP GetRate(double* pdRate) override;
    STDMETHODIMP GetPreroll(LONGLONG* pllPreroll) override;

    // IMediaPosition
    STDMETHODIMP get_Duration(REFTIME* plength) override;
    // REFTIME is a double in seconds while the IMediaSeeking side counts units of 100 ns, so 2.5
    // here corresponds to 25,000,000 there.
    STDMETHODIMP put_CurrentPosition(REFTIME llTime) override;
    STDMETHODIMP get_CurrentPosition(REFTIME* pllTime) override;
    STDMETHODIMP get_StopTime(REFTIME* pllTime) override;
    STDMETHODIMP put_StopTime(REFTIME llTime) override;
    STDMETHODIMP get_PrerollTime(REFTIME* pllTime) override;
    STDMETHODIMP put_PrerollTime(REFTIME llTime) override;
    STDMETHODIMP put_Rate(double dRate) override;
    STDMETHODIMP get_Rate(double* pdRate) override;
    STDMETHODIMP CanSeekForward(LONG* pCanSeekForward) override;
    STDMETHODIMP CanSeekBackward(LONG* pCanSeekBackward) override;

    // IBasicAudio
    STDMETHODIMP put_Volume(LONG lVolume) override;
    STDMETHODIMP get_Volume(LONG* plVolume) override;
    STDMETHODIMP put_Balance(LONG lBalance) override;
    STDMETHODIMP get_Balance(LONG* plBalance) override;

    // IBasicVideo / IBasicVideo2
    STDMETHODIMP get_AvgTimePerFrame(REFTIME* p) override;
    STDMETHODIMP get_BitRate(LONG* p) override;
    STDMETHODIMP get_BitErrorRate(LONG* p) override;
    STDMETHODIMP get_VideoWidth(LONG* p) override;
    STDMETHODIMP get_VideoHeight(LONG* p) override;
    STDMETHODIMP put_SourceLeft(LONG v) override;
    STDMETHODIMP get_SourceLeft(LONG* p) override;
    STDMETHODIMP put_SourceWidth(LONG v) override;
    STDMETHODIMP get_SourceWidth(LONG* p) override;
    STDMETHODIMP put_SourceTop(LONG v) override;
    STDMETHODIMP get_SourceTop(LONG* p) override;
    STDMETHODIMP put_SourceHeight(LONG v) override;
    STDMETHODIMP get_SourceHeight(LONG* p) override;
    STDMETHODIMP put_DestinationLeft(LONG v) override;
    STDMETHODIMP get_DestinationLeft(LONG* p) override;
    STDMETHODIMP put_DestinationWidth(LONG v) override;
    STDMETHODIMP get_DestinationWidth(LONG* p) override;
    STDMETHODIMP put_DestinationTop(LONG v) override;
    STDMETHODIMP get_DestinationTop(LONG* p) override;
    STDMETHODIMP put_DestinationHeight(LONG v) override;
    STDMETHODIMP get_DestinationHeight(LONG* p) override;
    STDMETHODIMP SetSourcePosition(LONG l, LONG t, LONG w, LONG h) override;
    STDMETHODIMP GetSourcePosition(LONG* l, LONG* t, LONG* w, LONG* h) override;
    STDMETHODIMP SetDefaultSourcePosition() override;
    STDMETHODIMP SetDestinationPosition(LONG l, LONG t, LONG w, LONG h) override;
    STDMETHODIMP GetDestinationPosition(LONG* l, LONG* t, LONG* w, LONG* h) override;
    STDMETHODIMP SetDefaultDestinationPosition() override;
    STDMETHODIMP GetVideoSize(LONG* pWidth, LONG* pHeight) override;
    STDMETHODIMP GetVideoPaletteEntries(LONG StartIndex, LONG Entries, LONG* pRetrieved, LONG* pPalette) override;
    STDMETHODIMP GetCurrentImage(LONG* pBufferSize, LONG* pDIBImage) override;
    STDMETHODIMP IsUsingDefaultSource() override;
    STDMETHODIMP IsUsingDefaultDestination() override;
    STDMETHODIMP GetPreferredAspectRatio(LONG* plAspectX, LONG* plAspectY) override;

    // IVideoWindow
    STDMETHODIMP put_Caption(BSTR strCaption) override;
    STDMETHODIMP get_Caption(BSTR* strCaption) override;
    STDMETHODIMP put_WindowStyle(LONG v) override;
    STDMETHODIMP get_WindowStyle(LONG* p) override;
    STDMETHODIMP put_WindowStyleEx(LONG v) override;
    STDMETHODIMP get_WindowStyleEx(LONG* p) override;
    STDMETHODIMP put_AutoShow(LONG v) override;
    STDMETHODIMP get_AutoShow(LONG* p) override;
    STDMETHODIMP put_WindowState(LONG v) override;
    STDMETHODIMP get_WindowState(LONG* p) override;
    STDMETHODIMP put_BackgroundPalette(LONG v) override;
    STDMETHODIMP get_BackgroundPalette(LONG* p) override;
    STDMETHODIMP put_Visible(LONG v) override;
    STDMETHODIMP get_Visible(LONG* p) override;
    STDMETHODIMP put_Left(LONG v) override;
    STDMETHODIMP get_Left(LONG* p) override;
    STDMETHODIMP put_Width(LONG v) override;
    STDMETHODIMP get_Width(LONG* p) override;
    STDMETHODIMP put_Top(LONG v) override;
    STDMETHODIMP get_Top(LONG* p) override;
    STDMETHODIMP put_Height(LONG v) override;
    STDMETHODIMP get_Height(LONG* p) override;
    STDMETHODIMP put_Owner(OAHWND v) override;
    STDMETHODIMP get_Owner(OAHWND* p) override;
    STDMETHODIMP put_MessageDrain(OAHWND v) override;
    STDMETHODIMP get_MessageDrain(OAHWND* p) override;
    STDMETHODIMP get_BorderColor(LONG* p) override;
    STDMETHODIMP put_BorderColor(LONG v) override;
    STDMETHODIMP get_FullScreenMode(LONG* p) override;
    STDMETHODIMP put_FullScreenMode(LONG v) override;
    STDMETHODIMP SetWindowForeground(LONG Focus) override;
    STDMETHODIMP NotifyOwnerMessage(OAHWND hwnd, LONG uMsg, LONG_PTR wParam, LONG_PTR lParam) override;
    STDMETHODIMP SetWindowPosition(LONG l, LONG t, LONG w, LONG h) override;
    STDMETHODIMP GetWindowPosition(LONG* l, LONG* t, LONG* w, LONG* h) override;
    STDMETHODIMP GetMinIdealImageSize(LONG* pWidth, LONG* pHeight) override;
    STDMETHODIMP GetMaxIdealImageSize(LONG* pWidth, LONG* pHeight) override;
    STDMETHODIMP GetRestorePosition(LONG* l, LONG* t, LONG* w, LONG* h) override;
    STDMETHODIMP HideCursor(LONG v) override;
    STDMETHODIMP IsCursorHidden(LONG* p) override;

    // IVideoFrameStep
    STDMETHODIMP Step(DWORD dwFrames, IUnknown* pStepObject) override;
    STDMETHODIMP CanStep(LONG bMultiple, IUnknown* pStepObject) override;
    STDMETHODIMP CancelStep() override;

    // IObjectWithSite
    STDMETHODIMP SetSite(IUnknown* pUnkSite) override;
    STDMETHODIMP GetSite(REFIID riid, void** ppvSite) override;

    // IGraphConfig
    STDMETHODIMP Reconnect(IPin* pOutputPin, IPin* pInputPin, const AM_MEDIA_TYPE* pmtFirstConnection,
                           IBaseFilter* pUsingFilter, HANDLE hAbortEvent, DWORD dwFlags) override;
    STDMETHODIMP Reconfigure(IGraphConfigCallback* pCallback, PVOID pvContext, DWORD dwFlags,
                             HANDLE hAbortEvent) override;
    STDMETHODIMP AddFilterToCache(IBaseFilter* pFilter) override;
    STDMETHODIMP EnumCacheFilter(IEnumFilters** pEnum) override;
    STDMETHODIMP RemoveFilterFromCache(IBaseFilter* pFilter) override;
    STDMETHODIMP GetStartTime(REFERENCE_TIME* prtStart) override;
    STDMETHODIMP PushThroughData(IPin* pOutputPin, IPinConnection* pConnection, HANDLE hEventAbort) override;
    STDMETHODIMP SetFilterFlags(IBaseFilter* pFilter, DWORD dwFlags) override;
    STDMETHODIMP GetFilterFlags(IBaseFilter* pFilter, DWORD* pdwFlags) override;
    STDMETHODIMP RemoveFilterEx(IBaseFilter* pFilter, DWORD Flags) override;

    // IGraphVersion
    STDMETHODIMP QueryVersion(LONG* pVersion) override;

    // Reads the atomic without taking the graph lock, so comparing an older version number with
    // the current one never has to wait for a long build or state change.
    LONG Version() const { return m_version.load(); }

private:
    // The counted reference keeps a filter alive for as long as it is listed. A newly made entry
    // has no flags set.
    struct FilterEntry {
        ComPtr<IBaseFilter> filter;
        std::wstring name;
        DWORD flags = 0;
    };
    // The parameters are plain integers, yet for some codes they carry a BSTR or an interface
    // pointer. Dropping an Event therefore frees nothing; whoever discards one must release its
    // parameters according to the code.
    struct Event {
        LONG code;
        LONG_PTR param1;
        LONG_PTR param2;
    };
    // State of one intelligent-connect operation.
    struct BuildContext {
        // Off by default, so an ordinary build may bring new filters into the graph.
        bool renderToExistingOnly = false;
        // One context is passed by reference through the whole recursion, so a level that raises
        // depth has to lower it again on each way out.
        int depth = 0;
        // Describes only the path from the starting pin to the current level. An entry must be
        // popped before a sibling candidate is tried, or the sibling would seem to lie behind a
        // filter that it does not follow.
        std::vector<CLSID> chain;       // candidates on the current path
        std::vector<GUID> failedMajors; // major types of the streams that could not be rendered
    };

    // Filters (graph lock held).
    int IndexOf(IBaseFilter* filter) const;
    // Index 0 is a valid find, so the test is for a negative result and not for zero.
    bool Contains(IBaseFilter* filter) const { return IndexOf(filter) >= 0; }
    // Only works out a name and reserves nothing. The graph lock must stay held until the entry is
    // in m_filters, or two additions could arrive at the same name.
    std::wstring UniqueName(const std::wstring& wanted) const;
    HRESULT AddFilterInternal(IBaseFilter* filter, LPCWSTR name);
    HRESULT RemoveFilterInternal(IBaseFilter* filter, bool disconnect);
    // The copies are counted references, so a caller can walk them even if a filter leaves
    // m_filters meanwhile.
    std::vector<ComPtr<IBaseFilter>> Snapshot() const;
    // Undoes a failed build by comparing the present list with an earlier Snapshot: with A and B
    // in the snapshot and A, B, C, D listed now, C and D go while the earlier filters stay.
    void RemoveAddedSince(const std::vector<ComPtr<IBaseFilter>>& snapshot);
    // For source, decoder, renderer the order is renderer, decoder, source. A filter is thus ready
    // to receive before the one feeding it begins to deliver.
    std::vector<ComPtr<IBaseFilter>> StateOrder() const; // downstream first
    // The argument order matters: the question is whether candidate lies before filter. Joining an
    // output of filter to something upstream of it would close a loop.
    bool IsUpstreamOf(IBaseFilter* candidate, IBaseFilter* filter) const;
    // Needed after a change to the filter list; without it, enumerators already handed out would
    // not notice that they are out of date.
    void BumpVersion();

    // Connections (graph lock held).
    HRESULT ConnectDirectInternal(IPin* out, IPin* in, const AM_MEDIA_TYPE* pmt);
    // Takes a whole filter instead of a pin, so choosing the input pin is part of this call.
    HRESULT ConnectToFilter(IPin* out, IBaseFilter* filter);
    HRESULT ConnectIntelligent(IPin* out, IPin* in, BuildContext& context);
    HRESULT RenderPin(IPin* out, BuildContext& context);
    HRESULT RenderOutputs(IBaseFilter* filter, BuildContext& context, bool topLevel);
    // Shared by connecting and rendering: connectTo is the pin that has to be reached in the end,
    // which a plain render does not have.
    HRESULT TryMapperCandidates(IPin* out, BuildContext& context, IPin* connectTo);
    // Turns the outcome of the recursion into the public result. If the only entries in
    // failedMajors are audio, the answer is VFW_S_AUDIO_NOT_RENDERED; with one audio and one video
    // entry it is VFW_S_PARTIAL_RENDER.
    HRESULT FinishBuild(HRESULT hr, const BuildContext& context);
    // Operations nest, so this and EndOperation must balance on every way out, failures included.
    // One operation inside another takes m_operationDepth through 1, 2, 1, 0.
    void BeginOperation();
    void EndOperation();
    HRESULT ReconnectNow(IPin* pin, const AM_MEDIA_TYPE* pmt);
    ComPtr<IAMGraphBuilderCallback> Callback() const;
    HRESULT CreateSourceFilter(const std::wstring& path, ComPtr<IBaseFilter>& filter);

    // State (graph lock held).
    HRESULT PauseInternal();
    // tStart counts only when explicitStart is true.
    HRESULT RunInternal(bool explicitStart, REFERENCE_TIME tStart);
    // Kept apart from RunInternal because the start may come later, from the worker, when the
    // renderers were still cueing at the time of the request (m_runPending).
    HRESULT StartFilters(bool explicitStart, REFERENCE_TIME tStart);
    // Waits (without the graph lock) until no filter is still cueing, the
    // generation changes or the time is up; true when they have cued.
    bool WaitForCue(uint64_t generation, DWORD limitMs);
    HRESULT StopInternal();
    HRESULT SetSyncSourceInternal(IReferenceClock* clock);
    void ChooseDefaultClock();
    REFERENCE_TIME ClockNow() const;
    // The set of finished renderers and m_completeSent have to be cleared together. A leftover
    // flag would suppress the next EC_COMPLETE, and a leftover entry would let it go out too
    // early.
    void ResetCompletion();
    bool IsCountedRenderer(IBaseFilter* filter) const;
    // True means the change now belongs to the worker, so the caller answers S_FALSE and must not
    // carry it out as well. The function runs after the caller has returned, so it must not
    // capture locals by reference.
    bool DeferIfFilterThread(std::function<void()> change);
    // Makes waits for earlier changes give up: a WaitForCue started with generation 7 ends once
    // the counter shows 8.
    void NewGeneration() { ++m_generation; }
    void PostToWorker(std::function<void()> task);
    void WorkerLoop();
    bool WaitForDeferred(DWORD timeoutMs);

    // Seeking (graph lock held).
    std::vector<ComPtr<IMediaSeeking>> SeekingTargets() const;
    REFERENCE_TIME CurrentPosition();

    // Events.
    void QueueEvent(LONG code, LONG_PTR p1, LONG_PTR p2);
    // Looks at the code alone. Whether the application has cancelled the default is a separate
    // question, answered by m_cancelledDefaults.
    static bool HasDefaultHandling(LONG code);

    // An empty result means that no filter offers I, which the forwarding audio and video methods
    // report as E_NOINTERFACE.
    template <class I> ComPtr<I> FirstFilterWith() const;

    // Mutable so that const methods can lock it too. A thread that already holds it may enter
    // again.
    mutable CCritSec m_lock; // the graph lock
    std::vector<FilterEntry> m_filters;
    // Held (besides the graph lock) while m_filters gains or loses an entry,
    // and alone by EnumFilters: a filter's own thread lists the graph without
    // waiting for an application thread that holds the graph lock while it
    // waits for that very filter (a seek or a state change).
    mutable std::mutex m_listMutex;
    std::vector<ComPtr<IBaseFilter>> m_cache;
    std::atomic<LONG> m_version{1};
    // A counted reference, so a site that also owns the graph forms a cycle for as long as it is
    // set.
    ComPtr<IUnknown> m_site;
    // Atomic so that an abort can be signalled while another thread holds the graph lock for a
    // long build.
    std::atomic<bool> m_abort{false};
    int m_operationDepth = 0;
    // The pin reference keeps a queued pin alive until its turn. An empty media type pointer can
    // stand for a request that names no type.
    std::vector<std::pair<ComPtr<IPin>, std::unique_ptr<CMediaType>>> m_pendingReconnects;
    LONG m_nameCounter = 0;

    FILTER_STATE m_state = State_Stopped; // the filters' state
    // Asked to run while the renderers were still cueing: the filters are
    // paused and the worker starts them once they have cued.
    bool m_runPending = false;
    // Null has two meanings, no clock chosen yet or deliberately none; m_clockChosen tells them
    // apart.
    ComPtr<IReferenceClock> m_clock;
    bool m_clockChosen = false; // set by SetSyncSource or the automatic choice
    // Separates the two cases that m_clockChosen joins, a clock set by the application and one
    // picked by the graph.
    bool m_clockExplicit = false;
    // Stream time is the clock's time minus this value. Resuming at stream time 20,000,000 with
    // the clock at 50,000,000 and a 10 ms lead (100,000 units) gives 30,100,000, so the stream
    // goes on exactly where it paused once the clock reads 50,100,000.
    REFERENCE_TIME m_tStart = 0;
    REFERENCE_TIME m_pausedStreamTime = 0; // stream time reached when paused
    // At rate 1.0, a seek to 30 s makes this 300,000,000, and after 5 s of stream time the
    // position is 350,000,000.
    REFERENCE_TIME m_segmentStart = 0;     // position at stream time 0
    double m_rate = 1.0;

    // Deferred state changes and default event handling run on this thread.
    std::mutex m_workerMutex;
    std::condition_variable m_workerWake;
    std::condition_variable m_workerIdle;
    std::deque<std::function<void()>> m_workerTasks;
    bool m_workerStop = false;
    // An empty queue alone does not mean that the work is done, since a task already taken out may
    // still be running.
    bool m_workerBusy = false;
    std::thread m_worker;
    // Starts at 0, the value that means none in m_stopWhenReady, so the counter must have been
    // raised before a generation is stored there.
    std::atomic<uint64_t> m_generation{0};
    std::atomic<int> m_deferredPending{0};
    // The generation of a StopWhenReady still waiting for the renderers to
    // cue (0: none); graph lock.
    uint64_t m_stopWhenReady = 0;

    // Events (m_eventMutex).
    std::mutex m_eventMutex;
    std::condition_variable m_eventAdded;
    std::deque<Event> m_events;
    // For waits by the application through GetEventHandle, whereas m_eventAdded serves waits
    // inside the graph. It is a raw handle, so nothing closes it automatically.
    HANDLE m_eventHandle = nullptr;
    HWND m_notifyWindow = nullptr;
    UINT m_notifyMessage = 0;
    LONG_PTR m_notifyInstance = 0;
    LONG m_notifyFlags = 0;
    // As this is a set, cancelling the same code twice leaves a single entry.
    std::set<LONG> m_cancelledDefaults;
    // These pointers hold no reference and must not be dereferenced. An entry has to go when its
    // filter leaves the graph, because a later filter could be created at the same address.
    std::set<IBaseFilter*> m_renderers;     // counted renderers, for identity only
    // A set, so a renderer reporting its end twice counts once: with two renderers, two reports
    // from the first still leave the second outstanding.
    std::set<IBaseFilter*> m_completed;     // renderers that sent EC_COMPLETE
    HRESULT m_completionStatus = S_OK;
    bool m_completeSent = false;
};

} // namespace vek::dshow
