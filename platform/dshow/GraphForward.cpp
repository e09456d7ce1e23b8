// The filter graph manager's interfaces that belong to its renderers:
// IBasicAudio (every filter that has it), IBasicVideo, IVideoWindow and
// IVideoFrameStep (the first filter that has it, downstream first).
// Generated forwarding; the graph adds only the choice of the filter.

#include "platform/dshow/FilterGraphImpl.h"

namespace vek::dshow {

// Carries calls made on the graph to the renderer filters that can answer them. FirstFilterWith
// walks the filters under m_lock and returns a counted reference to the first match; the lock is
// gone by the time the caller uses it, so renderers are called without the graph lock held. The
// audio setters differ: they gather every filter with IBasicAudio and set them all. Nothing is
// cached, so each call looks the filter up afresh and follows changes to the graph. Only Step goes
// further, since it may also have to set the graph running.
template <class I> ComPtr<I> FilterGraph::FirstFilterWith() const {
    CAutoLock lock(&m_lock);
    // The first match ends the walk, so when several filters have the interface the order from
    // StateOrder() alone decides which one answers. Changing that order redirects every
    // single-filter call below.
    for (const ComPtr<IBaseFilter>& filter : StateOrder()) {
        ComPtr<I> found;
        // A successful query hands over a reference that found then owns. That reference keeps the
        // object alive for the caller after the lock is released, even if the filter leaves the
        // graph meanwhile.
        if (SUCCEEDED(filter->QueryInterface(vek::com::IidOf<I>(), reinterpret_cast<void**>(found.ReleaseAndGetAddressOf()))) &&
            found)
            return found;
    }
    // Null means that no filter has the interface. Each caller turns it into its own result code:
    // E_NOTIMPL for audio, E_NOINTERFACE for video and window calls, and other codes for frame
    // stepping.
    return nullptr;
}

// ------------------------------------------------------------------ IBasicAudio

STDMETHODIMP FilterGraph::put_Volume(LONG lVolume) {
    // The targets are collected first and called later, so the lock covers only the walk over
    // m_filters and not the calls into the filters. The vector's references keep the targets valid
    // in between.
    std::vector<ComPtr<IBasicAudio>> targets;
    {
        CAutoLock lock(&m_lock);
        // This walks m_filters directly rather than StateOrder(), because every match is wanted
        // and the order matters only for which error gets reported.
        for (const FilterEntry& entry : m_filters) {
            ComPtr<IBasicAudio> audio;
            if (SUCCEEDED(entry.filter->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(audio.ReleaseAndGetAddressOf()))))
                targets.push_back(audio);
        }
    }
    // An empty list has to be caught here: the loop below would not run and S_OK would claim that
    // a volume had been set.
    if (targets.empty()) return E_NOTIMPL;
    HRESULT result = S_OK;
    for (const auto& audio : targets) {
        HRESULT hr = audio->put_Volume(lVolume);
        // Keeps the first failure but goes on to the remaining filters. With answers S_OK, E_FAIL,
        // E_INVALIDARG the caller gets E_FAIL, and all three filters have been called. Success
        // codes other than S_OK are reported as S_OK.
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    return result;
}

// Reads one filter only, although put_Volume writes to all of them. If a filter refused the last
// change or was set directly, its different value does not show here.
STDMETHODIMP FilterGraph::get_Volume(LONG* plVolume) {
    CheckPointer(plVolume, E_POINTER);
    ComPtr<IBasicAudio> audio = FirstFilterWith<IBasicAudio>();
    return audio ? audio->get_Volume(plVolume) : E_NOTIMPL;
}

STDMETHODIMP FilterGraph::put_Balance(LONG lBalance) {
    // Same two steps as put_Volume: collect under the lock, then call without it. A change to one
    // of the two setters most likely belongs in the other as well.
    std::vector<ComPtr<IBasicAudio>> targets;
    {
        CAutoLock lock(&m_lock);
        for (const FilterEntry& entry : m_filters) {
            ComPtr<IBasicAudio> audio;
            if (SUCCEEDED(entry.filter->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(audio.ReleaseAndGetAddressOf()))))
                targets.push_back(audio);
        }
    }
    // Matches the E_NOTIMPL of get_Balance, so a graph without audio gives the same answer to
    // reading and writing.
    if (targets.empty()) return E_NOTIMPL;
    HRESULT result = S_OK;
    for (const auto& audio : targets) {
        HRESULT hr = audio->put_Balance(lBalance);
        // SUCCEEDED(result) is true only until the first failure is stored, so a later failure
        // cannot replace it.
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    return result;
}

// The null check comes before the lookup, so a null pointer gives E_POINTER even in a graph that
// has no audio filter.
STDMETHODIMP FilterGraph::get_Balance(LONG* plBalance) {
    CheckPointer(plBalance, E_POINTER);
    ComPtr<IBasicAudio> audio = FirstFilterWith<IBasicAudio>();
    return audio ? audio->get_Balance(plBalance) : E_NOTIMPL;
}

// ------------------------------------------------------------------ IBasicVideo

STDMETHODIMP FilterGraph::get_AvgTimePerFrame(REFTIME* p) {
    // The pattern for the video calls: look up, forward, and return the renderer's result
    // unchanged. The pointer is not checked here but passed on as it came, and without a renderer
    // it is left unwritten, so callers must test the result before reading the value.
    ComPtr<IBasicVideo> video = FirstFilterWith<IBasicVideo>();
    return video ? video->get_AvgTimePerFrame(p) : E_NOINTERFACE;
}

STDMETHODIMP FilterGraph::get_BitRate(LONG* p) {
    ComPtr<IBasicVideo> video = FirstFilterWith<IBasicVideo>();
    return video ? video->get_BitRate(p) : E_NOINTERFACE;
}

STDMETHODIMP FilterGraph::get_BitErrorRate(LONG* p) {
    ComPtr<IBasicVideo> video = FirstFilterWith<IBasicVideo>();
    return video ? video->get_BitErrorRate(p) : E_NOINTERFACE;
}

// Width and height are two separate calls with a lookup each. GetVideoSize fetches both from one
// filter in a single call, which matters if the graph can change in between.
STDMETHODIMP FilterGraph::get_VideoWidth(LONG* p) {
    ComPtr<IBasicVideo> video = FirstFilterWith<IBasicVideo>();
    return video ? video->get_VideoWidth(p) : E_NOINTERFACE;
}

STDMETHODIMP FilterGraph::get_VideoHeight(LONG* p) {
    ComPtr<IBasicVideo> video = FirstFilterWith<IBasicVideo>();
    return video ? video->get_VideoHeight(p) : E_NOINTERFACE;
}

// The value goes on without any range check. Whether a source edge is acceptable depends on the
// video format, which only the renderer is asked about.
STDMETHODIMP FilterGraph::put_SourceLeft(LONG v) {
    ComPtr<IBasicVideo> video = FirstFilterWith<IBasicVideo>();
    return video ? video->put_SourceLeft(v) : E_NOINTERFACE;
}

STDMETHODIMP FilterGraph::get_SourceLeft(LONG* p) {
    ComPtr<IBasicVideo> video = FirstFilterWith<IBasicVideo>();
    return video ? video->get_SourceLeft(p) : E_NOINTERFACE;
}

// The single-edge setters reach the renderer one at a time, so moving a rectangle by them passes
// through intermediate rectangles, and any of these may be refused. SetSourcePosition hands over
// all four values together.
STDMETHODIMP FilterGraph::put_SourceWidth(LONG v) {
    ComPtr<IBasicVideo> video = FirstFilterWith<IBasicVideo>();
    return video ? video->put_SourceWidth(v) : E_NOINTERFACE;
}

STDMETHODIMP FilterGraph::get_SourceWidth(LONG* p) {
    ComPtr<IBasicVideo> video = FirstFilterWith<IBasicVideo>();
    return video ? video->get_SourceWidth(p) : E_NOINTERFACE;
}

STDMETHODIMP FilterGraph::put_SourceTop(LONG v) {
    ComPtr<IBasicVideo> video = FirstFilterWith<IBasicVideo>();
    return video ? video->put_SourceTop(v) : E_NOINTERFACE;
}

STDMETHODIMP FilterGraph::get_SourceTop(LONG* p) {
    ComPtr<IBasicVideo> video = FirstFilterWith<IBasicVideo>();
    return video ? video->get_SourceTop(p) : E_NOINTERFACE;
}

STDMETHODIMP FilterGraph::put_SourceHeight(LONG v) {
    ComPtr<IBasicVideo> video = FirstFilterWith<IBasicVideo>();
    return video ? video->put_SourceHeight(v) : E_NOINTERFACE;
}

STDMETHODIMP FilterGraph::get_SourceHeight(LONG* p) {
    ComPtr<IBasicVideo> video = FirstFilterWith<IBasicVideo>();
    return video ? video->get_SourceHeight(p) : E_NOINTERFACE;
}

// The graph keeps no copy of the destination rectangle. A value set here lives in the renderer, so
// replacing that filter does not carry it over.
STDMETHODIMP FilterGraph::put_DestinationLeft(LONG v) {
    ComPtr<IBasicVideo> video = FirstFilterWith<IBasicVideo>();
    return video ? video->put_DestinationLeft(v) : E_NOINTERFACE;
}

STDMETHODIMP FilterGraph::get_DestinationLeft(LONG* p) {
    ComPtr<IBasicVideo> video = FirstFilterWith<IBasicVideo>();
    return video ? video->get_DestinationLeft(p) : E_NOINTERFACE;
}

STDMETHODIMP FilterGraph::put_DestinationWidth(LONG v) {
    ComPtr<IBasicVideo> video = FirstFilterWith<IBasicVideo>();
    return video ? video->put_DestinationWidth(v) : E_NOINTERFACE;
}

STDMETHODIMP FilterGraph::get_DestinationWidth(LONG* p) {
    ComPtr<IBasicVideo> video = FirstFilterWith<IBasicVideo>();
    return video ? video->get_DestinationWidth(p) : E_NOINTERFACE;
}

// Setters return the renderer's code as well, so a refusal reaches the caller and is not lost in a
// plain S_OK.
STDMETHODIMP FilterGraph::put_DestinationTop(LONG v) {
    ComPtr<IBasicVideo> video = FirstFilterWith<IBasicVideo>();
    return video ? video->put_DestinationTop(v) : E_NOINTERFACE;
}

STDMETHODIMP FilterGraph::get_DestinationTop(LONG* p) {
    ComPtr<IBasicVideo> video = FirstFilterWith<IBasicVideo>();
    return video ? video->get_DestinationTop(p) : E_NOINTERFACE;
}

STDMETHODIMP FilterGraph::put_DestinationHeight(LONG v) {
    ComPtr<IBasicVideo> video = FirstFilterWith<IBasicVideo>();
    return video ? video->put_DestinationHeight(v) : E_NOINTERFACE;
}

STDMETHODIMP FilterGraph::get_DestinationHeight(LONG* p) {
    ComPtr<IBasicVideo> video = FirstFilterWith<IBasicVideo>();
    return video ? video->get_DestinationHeight(p) : E_NOINTERFACE;
}

// The last two values are a width and a height, not a right and bottom edge. For columns 10 to 110
// the caller passes l = 10 and w = 100.
STDMETHODIMP FilterGraph::SetSourcePosition(LONG l, LONG t, LONG w, LONG h) {
    ComPtr<IBasicVideo> video = FirstFilterWith<IBasicVideo>();
    return video ? video->SetSourcePosition(l, t, w, h) : E_NOINTERFACE;
}

STDMETHODIMP FilterGraph::GetSourcePosition(LONG* l, LONG* t, LONG* w, LONG* h) {
    ComPtr<IBasicVideo> video = FirstFilterWith<IBasicVideo>();
    return video ? video->GetSourcePosition(l, t, w, h) : E_NOINTERFACE;
}

// The default is not computed here. The renderer is told to go back to its own, so the graph needs
// no knowledge of the video size.
STDMETHODIMP FilterGraph::SetDefaultSourcePosition() {
    ComPtr<IBasicVideo> video = FirstFilterWith<IBasicVideo>();
    return video ? video->SetDefaultSourcePosition() : E_NOINTERFACE;
}

STDMETHODIMP FilterGraph::SetDestinationPosition(LONG l, LONG t, LONG w, LONG h) {
    ComPtr<IBasicVideo> video = FirstFilterWith<IBasicVideo>();
    return video ? video->SetDestinationPosition(l, t, w, h) : E_NOINTERFACE;
}

// All four results come from one filter in one call, so they belong together, which four separate
// getters would not guarantee.
STDMETHODIMP FilterGraph::GetDestinationPosition(LONG* l, LONG* t, LONG* w, LONG* h) {
    ComPtr<IBasicVideo> video = FirstFilterWith<IBasicVideo>();
    return video ? video->GetDestinationPosition(l, t, w, h) : E_NOINTERFACE;
}

STDMETHODIMP FilterGraph::SetDefaultDestinationPosition() {
    ComPtr<IBasicVideo> video = FirstFilterWith<IBasicVideo>();
    return video ? video->SetDefaultDestinationPosition() : E_NOINTERFACE;
}

STDMETHODIMP FilterGraph::GetVideoSize(LONG* pWidth, LONG* pHeight) {
    ComPtr<IBasicVideo> video = FirstFilterWith<IBasicVideo>();
    return video ? video->GetVideoSize(pWidth, pHeight) : E_NOINTERFACE;
}

// The range and both output pointers are passed as given. The renderer's code must come back
// unchanged, since it can tell that the format has no palette.
STDMETHODIMP FilterGraph::GetVideoPaletteEntries(LONG StartIndex, LONG Entries, LONG* pRetrieved, LONG* pPalette) {
    ComPtr<IBasicVideo> video = FirstFilterWith<IBasicVideo>();
    return video ? video->GetVideoPaletteEntries(StartIndex, Entries, pRetrieved, pPalette) : E_NOINTERFACE;
}

// Callers normally call twice, first with a null image to learn the buffer size and then with the
// buffer. Both calls must reach the renderer as they are, so a null pDIBImage is not rejected
// here.
STDMETHODIMP FilterGraph::GetCurrentImage(LONG* pBufferSize, LONG* pDIBImage) {
    ComPtr<IBasicVideo> video = FirstFilterWith<IBasicVideo>();
    return video ? video->GetCurrentImage(pBufferSize, pDIBImage) : E_NOINTERFACE;
}

// The answer is the HRESULT itself, S_OK for yes and S_FALSE for no. It must not be reduced to a
// success test, because both values count as success.
STDMETHODIMP FilterGraph::IsUsingDefaultSource() {
    ComPtr<IBasicVideo> video = FirstFilterWith<IBasicVideo>();
    return video ? video->IsUsingDefaultSource() : E_NOINTERFACE;
}

STDMETHODIMP FilterGraph::IsUsingDefaultDestination() {
    ComPtr<IBasicVideo> video = FirstFilterWith<IBasicVideo>();
    return video ? video->IsUsingDefaultDestination() : E_NOINTERFACE;
}

STDMETHODIMP FilterGraph::GetPreferredAspectRatio(LONG* plAspectX, LONG* plAspectY) {
    // Asks for IBasicVideo2, not IBasicVideo. A filter that has only the older interface is passed
    // over, so this call may reach another filter than the other video calls, or none at all.
    ComPtr<IBasicVideo2> video = FirstFilterWith<IBasicVideo2>();
    return video ? video->GetPreferredAspectRatio(plAspectX, plAspectY) : E_NOINTERFACE;
}

// ------------------------------------------------------------------ IVideoWindow

STDMETHODIMP FilterGraph::put_Caption(BSTR strCaption) {
    // The string is only lent for the length of the call. The graph neither copies nor frees it,
    // so it stays the caller's.
    ComPtr<IVideoWindow> window = FirstFilterWith<IVideoWindow>();
    return window ? window->put_Caption(strCaption) : E_NOINTERFACE;
}

// The string that comes back is allocated on the renderer's side and, by the COM rule for output
// strings, is freed by the caller. The graph keeps no reference to it.
STDMETHODIMP FilterGraph::get_Caption(BSTR* strCaption) {
    ComPtr<IVideoWindow> window = FirstFilterWith<IVideoWindow>();
    return window ? window->get_Caption(strCaption) : E_NOINTERFACE;
}

// Style bits are not merged with the present ones here. A caller that wants to change one bit
// reads the style, changes it and writes the whole value back.
STDMETHODIMP FilterGraph::put_WindowStyle(LONG v) {
    ComPtr<IVideoWindow> window = FirstFilterWith<IVideoWindow>();
    return window ? window->put_WindowStyle(v) : E_NOINTERFACE;
}

STDMETHODIMP FilterGraph::get_WindowStyle(LONG* p) {
    ComPtr<IVideoWindow> window = FirstFilterWith<IVideoWindow>();
    return window ? window->get_WindowStyle(p) : E_NOINTERFACE;
}

STDMETHODIMP FilterGraph::put_WindowStyleEx(LONG v) {
    ComPtr<IVideoWindow> window = FirstFilterWith<IVideoWindow>();
    return window ? window->put_WindowStyleEx(v) : E_NOINTERFACE;
}

STDMETHODIMP FilterGraph::get_WindowStyleEx(LONG* p) {
    ComPtr<IVideoWindow> window = FirstFilterWith<IVideoWindow>();
    return window ? window->get_WindowStyleEx(p) : E_NOINTERFACE;
}

// Boolean properties of this interface travel as LONG with OATRUE (-1) and OAFALSE (0). They are
// forwarded as given, so a caller's 1 is not turned into -1 on the way.
STDMETHODIMP FilterGraph::put_AutoShow(LONG v) {
    ComPtr<IVideoWindow> window = FirstFilterWith<IVideoWindow>();
    return window ? window->put_AutoShow(v) : E_NOINTERFACE;
}

STDMETHODIMP FilterGraph::get_AutoShow(LONG* p) {
    ComPtr<IVideoWindow> window = FirstFilterWith<IVideoWindow>();
    return window ? window->get_AutoShow(p) : E_NOINTERFACE;
}

STDMETHODIMP FilterGraph::put_WindowState(LONG v) {
    ComPtr<IVideoWindow> window = FirstFilterWith<IVideoWindow>();
    return window ? window->put_WindowState(v) : E_NOINTERFACE;
}

STDMETHODIMP FilterGraph::get_WindowState(LONG* p) {
    ComPtr<IVideoWindow> window = FirstFilterWith<IVideoWindow>();
    return window ? window->get_WindowState(p) : E_NOINTERFACE;
}

STDMETHODIMP FilterGraph::put_BackgroundPalette(LONG v) {
    ComPtr<IVideoWindow> window = FirstFilterWith<IVideoWindow>();
    return window ? window->put_BackgroundPalette(v) : E_NOINTERFACE;
}

STDMETHODIMP FilterGraph::get_BackgroundPalette(LONG* p) {
    ComPtr<IVideoWindow> window = FirstFilterWith<IVideoWindow>();
    return window ? window->get_BackgroundPalette(p) : E_NOINTERFACE;
}

// Showing or hiding the window does not touch the graph's own state: no lock is held during the
// call and m_state is not changed.
STDMETHODIMP FilterGraph::put_Visible(LONG v) {
    ComPtr<IVideoWindow> window = FirstFilterWith<IVideoWindow>();
    return window ? window->put_Visible(v) : E_NOINTERFACE;
}

STDMETHODIMP FilterGraph::get_Visible(LONG* p) {
    ComPtr<IVideoWindow> window = FirstFilterWith<IVideoWindow>();
    return window ? window->get_Visible(p) : E_NOINTERFACE;
}

STDMETHODIMP FilterGraph::put_Left(LONG v) {
    ComPtr<IVideoWindow> window = FirstFilterWith<IVideoWindow>();
    return window ? window->put_Left(v) : E_NOINTERFACE;
}

STDMETHODIMP FilterGraph::get_Left(LONG* p) {
    ComPtr<IVideoWindow> window = FirstFilterWith<IVideoWindow>();
    return window ? window->get_Left(p) : E_NOINTERFACE;
}

// Position and size setters act one at a time like the video edges. SetWindowPosition moves and
// sizes in one call.
STDMETHODIMP FilterGraph::put_Width(LONG v) {
    ComPtr<IVideoWindow> window = FirstFilterWith<IVideoWindow>();
    return window ? window->put_Width(v) : E_NOINTERFACE;
}

STDMETHODIMP FilterGraph::get_Width(LONG* p) {
    ComPtr<IVideoWindow> window = FirstFilterWith<IVideoWindow>();
    return window ? window->get_Width(p) : E_NOINTERFACE;
}

STDMETHODIMP FilterGraph::put_Top(LONG v) {
    ComPtr<IVideoWindow> window = FirstFilterWith<IVideoWindow>();
    return window ? window->put_Top(v) : E_NOINTERFACE;
}

STDMETHODIMP FilterGraph::get_Top(LONG* p) {
    ComPtr<IVideoWindow> window = FirstFilterWith<IVideoWindow>();
    return window ? window->get_Top(p) : E_NOINTERFACE;
}

STDMETHODIMP FilterGraph::put_Height(LONG v) {
    ComPtr<IVideoWindow> window = FirstFilterWith<IVideoWindow>();
    return window ? window->put_Height(v) : E_NOINTERFACE;
}

STDMETHODIMP FilterGraph::get_Height(LONG* p) {
    ComPtr<IVideoWindow> window = FirstFilterWith<IVideoWindow>();
    return window ? window->get_Height(p) : E_NOINTERFACE;
}

// OAHWND is an integer as wide as a pointer, so a window handle passes through whole in 64-bit
// builds too. A LONG would cut it.
STDMETHODIMP FilterGraph::put_Owner(OAHWND v) {
    ComPtr<IVideoWindow> window = FirstFilterWith<IVideoWindow>();
    return window ? window->put_Owner(v) : E_NOINTERFACE;
}

STDMETHODIMP FilterGraph::get_Owner(OAHWND* p) {
    ComPtr<IVideoWindow> window = FirstFilterWith<IVideoWindow>();
    return window ? window->get_Owner(p) : E_NOINTERFACE;
}

// The drain window is stored by the renderer alone. If that filter is replaced, the handle has to
// be set again on the new one.
STDMETHODIMP FilterGraph::put_MessageDrain(OAHWND v) {
    ComPtr<IVideoWindow> window = FirstFilterWith<IVideoWindow>();
    return window ? window->put_MessageDrain(v) : E_NOINTERFACE;
}

STDMETHODIMP FilterGraph::get_MessageDrain(OAHWND* p) {
    ComPtr<IVideoWindow> window = FirstFilterWith<IVideoWindow>();
    return window ? window->get_MessageDrain(p) : E_NOINTERFACE;
}

STDMETHODIMP FilterGraph::get_BorderColor(LONG* p) {
    ComPtr<IVideoWindow> window = FirstFilterWith<IVideoWindow>();
    return window ? window->get_BorderColor(p) : E_NOINTERFACE;
}

STDMETHODIMP FilterGraph::put_BorderColor(LONG v) {
    ComPtr<IVideoWindow> window = FirstFilterWith<IVideoWindow>();
    return window ? window->put_BorderColor(v) : E_NOINTERFACE;
}

STDMETHODIMP FilterGraph::get_FullScreenMode(LONG* p) {
    ComPtr<IVideoWindow> window = FirstFilterWith<IVideoWindow>();
    return window ? window->get_FullScreenMode(p) : E_NOINTERFACE;
}

// Full-screen mode is left entirely to the chosen filter. The graph does not swap renderers or
// look for one that is better suited.
STDMETHODIMP FilterGraph::put_FullScreenMode(LONG v) {
    ComPtr<IVideoWindow> window = FirstFilterWith<IVideoWindow>();
    return window ? window->put_FullScreenMode(v) : E_NOINTERFACE;
}

STDMETHODIMP FilterGraph::SetWindowForeground(LONG Focus) {
    ComPtr<IVideoWindow> window = FirstFilterWith<IVideoWindow>();
    return window ? window->SetWindowForeground(Focus) : E_NOINTERFACE;
}

// Owner messages are forwarded while the graph lock is free. Window code may call back into the
// graph from another thread, and holding the lock here could leave both sides waiting for each
// other.
STDMETHODIMP FilterGraph::NotifyOwnerMessage(OAHWND hwnd, LONG uMsg, LONG_PTR wParam, LONG_PTR lParam) {
    ComPtr<IVideoWindow> window = FirstFilterWith<IVideoWindow>();
    return window ? window->NotifyOwnerMessage(hwnd, uMsg, wParam, lParam) : E_NOINTERFACE;
}

STDMETHODIMP FilterGraph::SetWindowPosition(LONG l, LONG t, LONG w, LONG h) {
    ComPtr<IVideoWindow> window = FirstFilterWith<IVideoWindow>();
    return window ? window->SetWindowPosition(l, t, w, h) : E_NOINTERFACE;
}

STDMETHODIMP FilterGraph::GetWindowPosition(LONG* l, LONG* t, LONG* w, LONG* h) {
    ComPtr<IVideoWindow> window = FirstFilterWith<IVideoWindow>();
    return window ? window->GetWindowPosition(l, t, w, h) : E_NOINTERFACE;
}

// Both ideal-size calls ask the same lookup for the same interface, so in an unchanged graph the
// minimum and the maximum come from one renderer.
STDMETHODIMP FilterGraph::GetMinIdealImageSize(LONG* pWidth, LONG* pHeight) {
    ComPtr<IVideoWindow> window = FirstFilterWith<IVideoWindow>();
    return window ? window->GetMinIdealImageSize(pWidth, pHeight) : E_NOINTERFACE;
}

STDMETHODIMP FilterGraph::GetMaxIdealImageSize(LONG* pWidth, LONG* pHeight) {
    ComPtr<IVideoWindow> window = FirstFilterWith<IVideoWindow>();
    return window ? window->GetMaxIdealImageSize(pWidth, pHeight) : E_NOINTERFACE;
}

STDMETHODIMP FilterGraph::GetRestorePosition(LONG* l, LONG* t, LONG* w, LONG* h) {
    ComPtr<IVideoWindow> window = FirstFilterWith<IVideoWindow>();
    return window ? window->GetRestorePosition(l, t, w, h) : E_NOINTERFACE;
}

STDMETHODIMP FilterGraph::HideCursor(LONG v) {
    ComPtr<IVideoWindow> window = FirstFilterWith<IVideoWindow>();
    return window ? window->HideCursor(v) : E_NOINTERFACE;
}

// Like the other yes-or-no calls, the renderer's own code is returned, so S_FALSE is kept apart
// from S_OK.
STDMETHODIMP FilterGraph::IsCursorHidden(LONG* p) {
    ComPtr<IVideoWindow> window = FirstFilterWith<IVideoWindow>();
    return window ? window->IsCursorHidden(p) : E_NOINTERFACE;
}

// ------------------------------------------------------------------ IVideoFrameStep

STDMETHODIMP FilterGraph::Step(DWORD dwFrames, IUnknown* pStepObject) {
    ComPtr<IVideoFrameStep> target;
    // An object named by the caller is the only candidate. If it lacks IVideoFrameStep, target
    // stays null and the call fails below; there is no fallback to the graph's own choice.
    if (pStepObject)
        pStepObject->QueryInterface(IID_IVideoFrameStep, reinterpret_cast<void**>(target.ReleaseAndGetAddressOf()));
    else
        target = FirstFilterWith<IVideoFrameStep>();
    if (!target) return VFW_E_FRAME_STEP_UNSUPPORTED;
    // The renderer is armed before the graph runs. In the reverse order samples could pass before
    // the counting starts. The second argument is null because the target is itself the object
    // that steps.
    HRESULT hr = target->Step(dwFrames, nullptr);
    // A refused step leaves before the lock is taken, so the graph's state and generation stay as
    // they were.
    if (FAILED(hr)) return hr;
    // The renderer lets dwFrames samples through and then holds the stream;
    // its EC_STEP_COMPLETE pauses the graph again.
    CAutoLock lock(&m_lock);
    NewGeneration();
    // A graph that is already running needs no second start; the armed renderer counts the samples
    // that arrive. From any other state the graph is started so that samples flow.
    return m_state == State_Running ? S_OK : RunInternal(false, 0);
}

// Picks the target the same way as Step, so the answer concerns the object that would do the
// stepping. Nothing is started or armed.
STDMETHODIMP FilterGraph::CanStep(LONG bMultiple, IUnknown* pStepObject) {
    ComPtr<IVideoFrameStep> target;
    if (pStepObject)
        pStepObject->QueryInterface(IID_IVideoFrameStep, reinterpret_cast<void**>(target.ReleaseAndGetAddressOf()));
    else
        target = FirstFilterWith<IVideoFrameStep>();
    // No target is reported as S_FALSE, a plain no, whereas Step treats the same case as an error.
    return target ? target->CanStep(bMultiple, nullptr) : S_FALSE;
}

STDMETHODIMP FilterGraph::CancelStep() {
    ComPtr<IVideoFrameStep> target = FirstFilterWith<IVideoFrameStep>();
    // Only the renderer is told to drop the step. The graph is neither paused nor stopped here,
    // and with no target there is nothing to cancel, hence S_FALSE.
    return target ? target->CancelStep() : S_FALSE;
}

} // namespace vek::dshow
