// Building a graph: the common filters, the renderer choice, BuildGraph, the
// filter list, the video window set-up, the own candidates of the graph
// builder and the report of the render result.

#include "engine/RenderErrorDialog.h"
#include "engine/GraphMain.h"

#include "app/GlobalSetting.h"
#include "app/RegisteredMessages.h"
#include "common/UILanguage.h"
#include "engine/EngineInterfaces.h"
#include "engine/EvrWnd.h"
#include "engine/GraphBuilder.h"
#include "engine/HelperFilters.h"
#include "engine/SuiteFilters.h"
#include "engine/VideoWnd.h"
#include "filters/yrf/IYRF.h"
#include "platform/core/Files.h"
#include "platform/gdi/LayeredWindows.h"
#include "platform/gdi/WinGdi.h"
#include "platform/dshow/DeviceMoniker.h"
#include "platform/text/Format.h"
#include "platform/user/UserLayer.h"
#include "siblings/yaf/IYaf.h"

#include <tbb/parallel_invoke.h>

#include <algorithm>
#include <cmath>
#include <mutex>

using vek::ComPtr;

namespace {

// Asks an object for an interface it may lack. A null object and a refused query both give a null
// pointer, so callers test the pointer and never see an HRESULT.
template <class I> ComPtr<I> Query(IUnknown* object, REFIID iid) {
    ComPtr<I> result;
    if (object) object->QueryInterface(iid, reinterpret_cast<void**>(result.GetAddressOf()));
    return result;
}

// Copies the graph's filters into a list that holds a reference on each one. Callers can then add,
// remove or reconnect filters while they walk the list, which would put a live enumerator out of
// sync. The loop stops at the first result other than S_OK.
std::vector<ComPtr<IBaseFilter>> GraphFilters(IGraphBuilder* graph) {
    std::vector<ComPtr<IBaseFilter>> filters;
    ComPtr<IEnumFilters> e;
    if (!graph || FAILED(graph->EnumFilters(&e)) || !e) return filters;
    ComPtr<IBaseFilter> f;
    while (e->Next(1, &f, nullptr) == S_OK)
        filters.push_back(f);
    return filters;
}

bool HasVideoInputConnected(IBaseFilter* filter) {
    // No output pin marks the filter as an end point of the graph. Just the first input pin is
    // examined, so a renderer whose video arrives on a later pin does not count.
    return CountPinsByDirection(filter, PINDIR_OUTPUT) == 0 &&
           ConnectionMajorType(GetFirstPin(filter, PINDIR_INPUT)) == MEDIATYPE_Video;
}

// The codes for which the video decoder filter is made even when the user
// turned it off.
bool AlwaysUsesVideoFilter(int code) {
    switch (code) {
    case 0:
    case 7:
    case 8:
    case 14:
    case 24:
    case 26:
    case 27:
    case 30:
    case 33:
    case 40:
    case 46:
        return true;
    default:
        return false;
    }
}

// The thread that builds a graph marks when it runs the two creation tasks:
// windows must not be made from the threading library's workers then.
thread_local bool t_inCreationTasks = false;

} // namespace

// ---------------------------------------------------------------- excluded audio subtypes

bool IsExcludedAudioSubtype(const GUID& subtype) {
    // Built once, on the first call, and searched by every later one. Entries must match the whole
    // GUID. The two written out here carry a wave format tag in their first field, so tag 0x2001
    // reads 00002001-0000-0010-8000-00AA00389B71.
    static const std::vector<GUID> excluded = [] {
        // Windows 8 and later decode these themselves (Windows version 14 here);
        // the older systems' set also held AC-3, E-AC-3 and wave format 0x2000.
        std::vector<GUID> list;
        list.push_back({0x00000092, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}});
        list.push_back(MEDIASUBTYPE_DTS);
        list.push_back({0x00002001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}});
        list.push_back(MEDIASUBTYPE_DOLBY_TRUEHD);
        list.push_back(MEDIASUBTYPE_DTS_HD);
        return list;
    }();
    return std::find(excluded.begin(), excluded.end(), subtype) != excluded.end();
}

// Walks the current graph and returns true when the system's DTV-DVD decoder is connected on its
// first input with one of the subtypes of IsExcludedAudioSubtype. Without a graph the filter list
// is empty and the answer is false.
bool CGraphMain::NeedsBuilderRebuild() {
    ComPtr<IGraphBuilder> graph = GetGraph();
    for (auto& filter : GraphFilters(graph.Get())) {
        if (FilterClassId(filter) != CLSID_DtvDvdAudioDecoder) continue;
        IPin* in = GetFirstPin(filter, PINDIR_INPUT);
        if (!in) continue;
        AM_MEDIA_TYPE mt{};
        // An unconnected pin has no media type and fails here, so a decoder that merely sits in
        // the graph does not trigger a rebuild.
        if (FAILED(in->ConnectionMediaType(&mt))) continue;
        // The verdict is stored first because the format block that came with the media type has
        // to be freed on both outcomes, before the early return.
        const bool excluded = IsExcludedAudioSubtype(mt.subtype);
        FreeMediaType(mt);
        if (excluded) return true;
    }
    return false;
}

// ---------------------------------------------------------------- CreateGraph

bool CGraphMain::CreateGraph(int formatCode, CVideoWnd* videoWnd, CWnd* msgWnd) {
    // The previous graph goes first, while the members that describe it are still in place. After
    // that the format code and the results of the last open are reset, so ReportRenderResult
    // starts from a clean state.
    CloseGraph();
    m_nFormatCode = formatCode;
    m_renderFoundNoMedia = false;
    m_sourceLoadResult = S_OK;
    {
        // The window pointers and the handle change together under the slot lock, so a reader that
        // takes the lock cannot pair a new window with an old handle.
        std::lock_guard lock(m_slotLock);
        m_pVideoWnd = videoWnd;
        m_pMsgWnd = msgWnd;
        m_hMsgWnd = msgWnd ? msgWnd->GetSafeHwnd() : nullptr;
    }
    ComPtr<IGraphBuilder> graph;
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_ALL, IID_IGraphBuilder,
                                reinterpret_cast<void**>(graph.GetAddressOf()))) ||
        !graph)
        return false;
    ComPtr<IObjectWithSite> site = Query<IObjectWithSite>(graph.Get(), IID_IObjectWithSite);
    // The graph object calls back into this object through its site. If it refuses the site, the
    // pointer is dropped, so m_pGraphSite is set just when the callback is registered.
    if (site && FAILED(site->SetSite(static_cast<IAMGraphBuilderCallback*>(this)))) site.Reset();
    {
        // The graph has to be stored before the creation tasks start: CreateAudioDeviceRenderer
        // and ChooseVideoRenderer both fetch it with GetGraph and give up when there is none.
        std::lock_guard lock(m_slotLock);
        m_pGraph = graph;
        m_pGraphSite = site;
        m_szMediaPath.clear();
    }
    // The EVR's host window is made here, on this thread, never by a worker.
    if (m_pSetting && (m_pSetting->iVideoRenderer == 5 || m_pSetting->iVideoRenderer == 8)) EnsureEvrWindow();

    // Declared outside the tasks because the audio task fills it and this thread adds it to the
    // graph after both tasks have ended.
    ComPtr<IBaseFilter> textRenderer;
    // The user's wish to go without an own filter counts only if AlwaysCreatesOwnFilters does not
    // overrule it. For the video filter the format code can overrule it too: with bNotUseYVF set,
    // code 7 still gets the filter and code 1 does not.
    const bool notUseVideoFilter = m_pSetting && m_pSetting->bNotUseYVF && !AlwaysCreatesOwnFilters();
    const bool notUseAudioFilter = m_pSetting && m_pSetting->bNotUseYAF && !AlwaysCreatesOwnFilters();
    // The work is split so that the two tasks write different slots: this one the audio renderer,
    // the video filter and the text sink, the other one the video renderer and the audio filter.
    // Both capture locals by reference, which holds because parallel_invoke returns after both are
    // done.
    auto audioTask = [&] {
        // Set inside the task, since the flag belongs to the thread and a task may run on a worker
        // or on the calling thread. It must be cleared at the end: a thread that kept it would
        // refuse to make the EVR window in a later ChooseVideoRenderer.
        t_inCreationTasks = true;
        CreateAudioDeviceRenderer();
        if ((!notUseVideoFilter || AlwaysUsesVideoFilter(formatCode)) && !GetVideoFilter()) {
            ComPtr<IBaseFilter> filter;
            if (CreateSuiteFilter(filter.GetAddressOf(), SuiteVideoFilter)) SetVideoFilterSlot(filter);
        }
        HRESULT hr = S_OK;
        // The sink is a COM object without a reference yet. A successful query gives it its first
        // one, held by textRenderer, and from then on reference counting ends its life.
        auto* sink = new (std::nothrow) CNullTextRenderer(&hr);
        if (sink) {
            if (SUCCEEDED(hr))
                sink->NonDelegatingQueryInterface(IID_IBaseFilter,
                                                  reinterpret_cast<void**>(textRenderer.GetAddressOf()));
            // Without that reference nobody owns the object, whether the constructor reported a
            // failure or the query did, so it is deleted directly.
            if (!textRenderer) delete sink;
        }
        t_inCreationTasks = false;
    };
    auto rendererTask = [&] {
        t_inCreationTasks = true;
        ChooseVideoRenderer();
        if (!notUseAudioFilter && !GetAudioFilter()) {
            ComPtr<IBaseFilter> filter;
            if (CreateSuiteFilter(filter.GetAddressOf(), SuiteAudioFilter)) SetAudioFilterSlot(filter);
        }
        t_inCreationTasks = false;
    };
    // Blocks until both tasks have finished, which makes the slots and textRenderer readable
    // below. Their results are not collected: a missing renderer or suite filter does not make
    // CreateGraph fail.
    tbb::parallel_invoke(audioTask, rendererTask);

    // These filters join the graph before any pin is rendered, so that they stand ready as
    // candidates when streams are connected. BuildGraph later takes out the video and audio
    // filters that stayed unconnected.
    if (textRenderer) graph->AddFilter(textRenderer, L"NullTextRenderer");
    if (ComPtr<IBaseFilter> video = GetVideoFilter()) graph->AddFilter(video, L"Quindle Video");
    if (ComPtr<IBaseFilter> audio = GetAudioFilter()) graph->AddFilter(audio, L"Quindle Audio");
    if (videoWnd) {
        if (auto events = Query<IMediaEventEx>(graph.Get(), IID_IMediaEventEx))
            events->SetNotifyWindow(reinterpret_cast<OAHWND>(videoWnd->GetSafeHwnd()),
                                    static_cast<LONG>(WM_GRAPHNOTIFY), 0);
    }
    return true;
}

// ---------------------------------------------------------------- renderers

bool CGraphMain::CreateAudioDeviceRenderer() {
    // Puts the renderer of the configured audio device into the graph and the slot. False covers
    // both a failure and the case where no own renderer is wanted, and the slot is empty after
    // either one once a graph exists.
    ComPtr<IGraphBuilder> graph = GetGraph();
    if (!graph) return false;
    // The old renderer leaves before the setting is looked at, so switching to the default device
    // also removes the one chosen earlier.
    if (ComPtr<IBaseFilter> old = GetAudioRenderer()) {
        graph->RemoveFilter(old);
        SetAudioRendererSlot(nullptr);
    }
    if (!m_pSetting || m_pSetting->sAudioDevFriendlyName == L"Default WaveOut Device") return false;
    ComPtr<IBaseFilter> renderer;
    std::wstring name;
    if (!CreateFilterFromDeviceName(renderer, name)) return false;
    SetAudioRendererSlot(renderer);
    graph->AddFilter(renderer, name.c_str());
    return true;
}

// Turns the stored device name into a filter object and its friendly name. The filter is handed
// out as the last step, so on every failure the caller gets a null filter and an unchanged name.
bool CGraphMain::CreateFilterFromDeviceName(ComPtr<IBaseFilter>& filter, std::wstring& friendlyName) {
    filter.Reset();
    if (!m_pSetting || m_pSetting->sAudioDevDisplayName.empty()) return false;
    ComPtr<IBindCtx> bind;
    if (FAILED(CreateBindCtx(0, &bind))) return false;
    ComPtr<IMoniker> moniker;
    ULONG eaten = 0;
    if (MkParseDisplayName(bind, m_pSetting->sAudioDevDisplayName.c_str(), &eaten, &moniker) != S_OK ||
        !moniker)
        return false;
    // The moniker is bound twice: to the object, which makes the filter, and to its storage, which
    // gives the property bag with the device's name. If either fails, the filter just made is
    // released on return.
    ComPtr<IBaseFilter> bound;
    if (FAILED(moniker->BindToObject(bind, nullptr, IID_IBaseFilter,
                                     reinterpret_cast<void**>(bound.GetAddressOf()))) ||
        !bound)
        return false;
    ComPtr<IPropertyBag> bag;
    if (FAILED(moniker->BindToStorage(bind, nullptr, IID_IPropertyBag,
                                      reinterpret_cast<void**>(bag.GetAddressOf()))) ||
        !bag)
        return false;
    VARIANT v;
    VariantInit(&v);
    // The type set beforehand asks the property bag for a string. The text is copied into
    // friendlyName before VariantClear frees the BSTR, and the clear runs whether or not the read
    // worked.
    v.vt = VT_BSTR;
    const bool ok = SUCCEEDED(bag->Read(L"FriendlyName", &v, nullptr)) && v.vt == VT_BSTR && v.bstrVal;
    if (ok) friendlyName = v.bstrVal;
    VariantClear(&v);
    if (!ok) return false;
    filter = bound;
    return true;
}

// Makes the child window that hosts the Enhanced Video Renderer, once. Later calls return true at
// once as long as its handle exists. Without a video window to act as parent it makes nothing and
// returns false.
bool CGraphMain::EnsureEvrWindow() {
    CVideoWnd* window = GetVideoWnd();
    if (m_pEvrWnd && m_pEvrWnd->GetSafeHwnd()) return true;
    if (!window) return false;
    // Only where the Enhanced Video Renderer exists: a renderer module that
    // cannot make one gets no window.
    ComPtr<IYRF> yrf;
    if (!CreateSuiteFilter(yrf.GetAddressOf(), SuiteRendererModule)) return false;
    // This filter serves as a test and is released unused before the window is made. The renderer
    // that plays the video is created separately in ChooseVideoRenderer.
    ComPtr<IBaseFilter> probe;
    if (FAILED(yrf->QueryInterface(IID_YRF_EVR, reinterpret_cast<void**>(probe.GetAddressOf()))) || !probe)
        return false;
    probe.Reset();
    bool created = false;
    // A window belongs to the thread that creates it and gets its messages there, so the child is
    // made on the video window's thread. The code counts on the call returning after the lambda
    // has run, because the lambda sets a local that is returned below.
    RunOnWindowThread(window, [&] {
        // The unique_ptr deletes the object if Create fails. After success ownership passes to the
        // raw member pointer. The window starts as one pixel, and BuildGraph gives it the video's
        // native size. Being disabled, it lets mouse input go to its parent.
        auto evr = std::make_unique<CEvrWnd>();
        RECT r{0, 0, 1, 1};
        if (evr->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE | WS_DISABLED | WS_CLIPCHILDREN, r, window,
                        0)) {
            m_pEvrWnd = evr.release();
            created = true;
        }
    });
    return created;
}

void CGraphMain::ShowEvrWindow(bool show) {
    // The pointer is copied for the lambda, and the handle is checked there, on the window's own
    // thread. Without a host window the call does nothing, so renderer choices that do not use it
    // can call this freely.
    CEvrWnd* evr = m_pEvrWnd;
    if (!evr) return;
    RunOnWindowThread(GetVideoWnd(), [evr, show] {
        if (evr->GetSafeHwnd()) ::ShowWindow(evr->GetSafeHwnd(), show ? SW_SHOW : SW_HIDE);
    });
}

// Adds the plain video renderer first and then the overlay mixer, and puts just the mixer into the
// slot. True does not prove that there is a mixer: a module without one also returns true and
// leaves the slot as it was. ChooseVideoRenderer therefore checks GetVideoRenderer as well for
// choice 7.
bool CGraphMain::AddVideoRendererWithOverlayMixer(IUnknown* rendererModule) {
    ShowEvrWindow(false);
    ComPtr<IGraphBuilder> graph = GetGraph();
    if (!graph || !rendererModule) return false;
    ComPtr<IBaseFilter> stock;
    if (SUCCEEDED(rendererModule->QueryInterface(IID_YRF_VideoRenderer,
                                                 reinterpret_cast<void**>(stock.GetAddressOf()))) &&
        stock) {
        if (FAILED(graph->AddFilter(stock, L"Video Renderer"))) return false;
    }
    ComPtr<IBaseFilter> mixer;
    if (FAILED(rendererModule->QueryInterface(IID_YRF_OverlayMixer,
                                              reinterpret_cast<void**>(mixer.GetAddressOf()))) ||
        !mixer)
        return true;
    SetVideoRendererSlot(mixer, nullptr);
    return SUCCEEDED(graph->AddFilter(mixer, L"Overlay Mixer"));
}

// Replaces the video renderer by the one the user selected and records it, with its presenter if
// it has one, in the slot. CreateGraph runs it inside a creation task and BuildGraph runs it again
// after inserting the video filter. True may also mean that no renderer was added, so the slot
// tells what is there.
bool CGraphMain::ChooseVideoRenderer() {
    ComPtr<IGraphBuilder> graph = GetGraph();
    if (!graph) return false;
    if (ComPtr<IBaseFilter> old = GetVideoRenderer()) {
        // The slot is emptied before anything new is tried, so a choice that ends without a
        // renderer leaves no pointer to the removed one.
        SetVideoRendererSlot(nullptr, nullptr);
        graph->RemoveFilter(old);
    }
    ComPtr<IYRF> yrf;
    if (!CreateSuiteFilter(yrf.GetAddressOf(), SuiteRendererModule)) return false;
    // Set on the module before any renderer is requested from it.
    yrf->SetUseLimitedRange(m_pSetting && m_pSetting->bUseLimitedRange);
    const int choice = m_pSetting ? m_pSetting->iVideoRenderer : 0;
    // The module hands out filters through QueryInterface, with the identifier acting as the key
    // for a kind of renderer. The HRESULT is ignored because a refused key leaves the pointer
    // null.
    auto stockRenderer = [&](REFIID key) {
        ComPtr<IBaseFilter> filter;
        yrf->QueryInterface(key, reinterpret_cast<void**>(filter.GetAddressOf()));
        return filter;
    };
    // The common fallback. A module without this renderer counts as success with an empty slot.
    auto addPlainVideoRenderer = [&]() -> bool {
        ComPtr<IBaseFilter> renderer = stockRenderer(IID_YRF_VideoRenderer);
        if (!renderer) return true;
        SetVideoRendererSlot(renderer, nullptr);
        return SUCCEEDED(graph->AddFilter(renderer, L"Video Renderer"));
    };
    auto addPresenterRenderer = [&](ComPtr<IBaseFilter>& renderer, ComPtr<IVMRAllocatorPresenter>& presenter,
                                    const wchar_t* name) -> bool {
        ComPtr<IBaseFilter> present;
        if (SUCCEEDED(graph->FindFilterByName(name, &present)) && present) {
            SetVideoRendererSlot(renderer, presenter);
            return true;
        }
        // When the graph refuses the filter, the presenter is released before its renderer, and
        // both arguments are references so that the caller's pointers are cleared too. The slot
        // stays empty.
        if (FAILED(graph->AddFilter(renderer, name))) {
            presenter.Reset();
            renderer.Reset();
            return false;
        }
        SetVideoRendererSlot(renderer, presenter);
        return true;
    };
    HWND videoHwnd = nullptr;
    if (CVideoWnd* window = GetVideoWnd()) videoHwnd = window->GetSafeHwnd();
    bool result = true;
    switch (choice) {
    // The result of the helper is dropped on purpose of the flow here: choice 1 reports success
    // whatever the module could supply.
    case 1:
        AddVideoRendererWithOverlayMixer(yrf.Get());
        result = true;
        break;
    case 2:
        ShowEvrWindow(false);
        result = addPlainVideoRenderer();
        break;
    case 3:
    case 4: {
        ShowEvrWindow(false);
        ComPtr<IBaseFilter> renderer = stockRenderer(choice == 3 ? IID_YRF_VMR7 : IID_YRF_VMR9);
        if (!renderer) break;
        const wchar_t* name = choice == 3 ? L"VMR7 - Windowed mode" : L"VMR9 - Windowed mode";
        ComPtr<IBaseFilter> present;
        if (SUCCEEDED(graph->FindFilterByName(name, &present)) && present) break;
        SetVideoRendererSlot(renderer, nullptr);
        result = SUCCEEDED(graph->AddFilter(renderer, name));
        break;
    }
    case 5:
    case 8: {
        // The fallback is taken when there is no host window and none can be made now. Inside a
        // creation task none may be made, and CreateGraph has tried beforehand. So with no window,
        // choice 8 ends with the plain video renderer and choice 5 returns false.
        if (!(m_pEvrWnd && m_pEvrWnd->GetSafeHwnd()) && !(!t_inCreationTasks && EnsureEvrWindow())) {
            // No Enhanced Video Renderer here (or no window to host it).
            if (choice == 8) {
                result = addPlainVideoRenderer();
            } else {
                result = false;
            }
            break;
        }
        if (choice == 5) {
            ComPtr<IBaseFilter> renderer = stockRenderer(IID_YRF_EVR);
            // SetUpPlainEvr reads the renderer back from the slot, so it has to be stored first.
            // If the set-up fails, that method empties the slot again.
            SetVideoRendererSlot(renderer, nullptr);
            if (!SetUpPlainEvr()) {
                result = false;
                break;
            }
            // BuildGraph reads this flag when it looks for the native video size: without a custom
            // presenter it asks the renderer's display control.
            m_bEvrCustomPresenter = false;
        } else {
            ComPtr<IBaseFilter> renderer;
            ComPtr<IVMRAllocatorPresenter> presenter;
            if (FAILED(yrf->CreateEvrPresenter(m_pEvrWnd->GetSafeHwnd(), &renderer, &presenter)) ||
                !renderer) {
                ShowEvrWindow(false);
                presenter.Reset();
                renderer.Reset();
                result = addPlainVideoRenderer();
                break;
            }
            if (!addPresenterRenderer(renderer, presenter, L"Enhanced Video Renderer(CP)")) {
                result = false;
                break;
            }
            m_bEvrCustomPresenter = true;
        }
        // The host window is shown once its renderer is in place. The other renderer choices and
        // the fallback hide it, so an empty child does not cover their picture.
        ShowEvrWindow(true);
        result = true;
        break;
    }
    case 6:
    case 7: {
        ShowEvrWindow(false);
        ComPtr<IBaseFilter> renderer;
        ComPtr<IVMRAllocatorPresenter> presenter;
        HRESULT hr = choice == 6 ? yrf->CreateVmr7Presenter(videoHwnd, &renderer, &presenter)
                                 : yrf->CreateVmr9Presenter(videoHwnd, &renderer, &presenter);
        // The two choices fail differently. Choice 6 reports false. Choice 7 tries the overlay
        // mixer first and accepts it if a mixer really landed in the slot, otherwise it goes on to
        // the plain video renderer.
        if (FAILED(hr) || !renderer) {
            presenter.Reset();
            renderer.Reset();
            if (choice == 6) {
                result = false;
                break;
            }
            if (AddVideoRendererWithOverlayMixer(yrf.Get()) && GetVideoRenderer()) {
                result = true;
                break;
            }
            result = addPlainVideoRenderer();
            break;
        }
        result = addPresenterRenderer(renderer, presenter,
                                      choice == 6 ? L"VMR7 - Renderless mode" : L"VMR9 - Renderless mode");
        break;
    }
    // Without settings the choice is 0 and ends here: no renderer is added, the slot stays empty,
    // and picking one is left to the connection of the pins.
    default:
        result = true;
        break;
    }
    return result;
}

// Configures the renderer in the slot for the host window and then adds it to the graph. An empty
// slot counts as success, since there is nothing to set up. Every failure goes through the lambda,
// which empties the slot so that no half-configured renderer is left in it.
bool CGraphMain::SetUpPlainEvr() {
    ComPtr<IBaseFilter> renderer = GetVideoRenderer();
    if (!renderer) return true;
    ComPtr<IGraphBuilder> graph = GetGraph();
    auto fail = [&] {
        SetVideoRendererSlot(nullptr, nullptr);
        return false;
    };
    if (!m_pEvrWnd && (t_inCreationTasks || !EnsureEvrWindow())) return fail();
    auto service =
        Query<vek::engine::IMFGetServiceEngine>(renderer.Get(), vek::engine::IID_IMFGetServiceEngine);
    ComPtr<vek::engine::IMFVideoDisplayControl> display;
    if (!service ||
        FAILED(service->GetService(vek::engine::MR_VIDEO_RENDER_SERVICE,
                                   vek::engine::IID_IMFVideoDisplayControl,
                                   reinterpret_cast<void**>(display.GetAddressOf()))) ||
        !display)
        return fail();
    // The order matters: aspect ratio mode, border and target window are set before the renderer
    // joins the graph. The chain stops at the first failure, and the graph is checked right before
    // it is used.
    if (FAILED(display->SetAspectRatioMode(MFVideoARMode_None)) ||
        FAILED(display->SetRenderingPrefs(MFVideoRenderPrefs_DoNotRenderBorder)) ||
        FAILED(display->SetVideoWindow(m_pEvrWnd->GetSafeHwnd())) || !graph ||
        FAILED(graph->AddFilter(renderer, L"Enhanced Video Renderer")))
        return fail();
    return true;
}

// ---------------------------------------------------------------- BuildGraph

void CGraphMain::BuildGraph(int flags) {
    // Finishes a graph whose pins have been connected: it removes own filters that found no use,
    // sets up video size, window and fonts, picks the audio stream, and rebuilds the filter list.
    // The flags select the video and audio parts, while the clean-up, the list and the volume do
    // not depend on them.
    ComPtr<IGraphBuilder> graph = GetGraph();
    if (graph) {
        // An own video filter that nothing connected to gets a second chance. If it can be
        // inserted behind a decoder, the old chain below it is cut, a fresh renderer is chosen and
        // configured, and its output is rendered again. Otherwise it is taken out of the graph.
        if (ComPtr<IBaseFilter> video = GetVideoFilter(); video && IsFilterUnconnected(video)) {
            if (InsertAfterCyberLinkDecoder()) {
                DisconnectDownstream(video, graph, true);
                ChooseVideoRenderer();
                ApplyVideoFilterSettings();
                ApplyPresenterSettings();
                ComPtr<IPin> out;
                if (SUCCEEDED(FindFilterPin(video, PINDIR_OUTPUT, 0, &out))) {
                    // Lives to the end of this block and so covers just the Render call below.
                    OutsideSubtitleSuppression suppress(*this,
                                                        m_pSetting && m_pSetting->bBlockOutsideSubFilters);
                    graph->Render(out);
                }
            } else {
                graph->RemoveFilter(video);
            }
        }
        // This must come before the checks for overlay mixer and presenter below, so that a
        // renderer nothing is connected to no longer influences where subtitles and messages are
        // drawn.
        if (ComPtr<IBaseFilter> renderer = GetVideoRenderer(); renderer && IsFilterUnconnected(renderer)) {
            SetVideoRendererSlot(nullptr, nullptr);
            graph->RemoveFilter(renderer);
        }
        if (ComPtr<IBaseFilter> audio = GetAudioFilter(); audio && IsFilterUnconnected(audio)) {
            graph->RemoveFilter(audio);
            SetAudioFilterSlot(nullptr);
        }
        const bool overlayOrPresenter = IsOverlayMixerRenderer() || HasPresenter();
        const bool activeSub = m_pSetting && m_pSetting->bActiveSub;
        const bool activeMsg = m_pSetting && m_pSetting->bActiveMsg;
        bool canScale = false;
        if (m_pMainWnd)
            RunOnWindowThread(GetVideoWnd(), [&] { canScale = m_pMainWnd->CanScaleSubtitleToVideo(); });
        // The subtitle layer is on when the setting is, unless an overlay mixer or presenter is in
        // use and the subtitle can be scaled to the video. With a presenter and canScale true it
        // becomes 0, with canScale false it stays 1. Without a main window canScale is false.
        SetSubActive(activeSub && (!overlayOrPresenter || !canScale) ? 1 : 0);
        SetMsgActive(activeMsg && (!overlayOrPresenter || (m_pSetting && m_pSetting->msgDrawType == 0)) ? 1
                                                                                                        : 0);

        if (flags & BuildVideo) {
            // Video counts as present when some end filter has a connected video input. A decoder
            // without a renderer behind it does not set m_bHasVideo.
            bool hasVideo = false;
            for (auto& filter : GraphFilters(graph.Get()))
                if (HasVideoInputConnected(filter)) hasVideo = true;
            m_bHasVideo = hasVideo;
            if (hasVideo) {
                if (overlayOrPresenter) SetFrameBufferNum(4);
                SetUpVideoWindow();
            }
            // The size comes from the first source that applies: the presenter, the display
            // control of a plain EVR, or the graph's IBasicVideo. If the chosen one gives nothing,
            // it stays 0 x 0 and the others are not asked.
            SIZE native{0, 0};
            if (PresenterPtr presenter = GetPresenter()) {
                presenter->getVideoSize(&native);
            } else if (IsEvrWindowed() && !m_bEvrCustomPresenter) {
                ComPtr<IBaseFilter> renderer = GetVideoRenderer();
                auto service = Query<vek::engine::IMFGetServiceEngine>(renderer.Get(),
                                                                       vek::engine::IID_IMFGetServiceEngine);
                ComPtr<vek::engine::IMFVideoDisplayControl> display;
                if (service &&
                    SUCCEEDED(service->GetService(vek::engine::MR_VIDEO_RENDER_SERVICE,
                                                  vek::engine::IID_IMFVideoDisplayControl,
                                                  reinterpret_cast<void**>(display.GetAddressOf()))) &&
                    display) {
                    SIZE aspect{};
                    display->GetNativeVideoSize(&native, &aspect);
                    CEvrWnd* evr = m_pEvrWnd;
                    RunOnWindowThread(GetVideoWnd(), [evr, native] {
                        if (evr && evr->GetSafeHwnd())
                            ::SetWindowPos(evr->GetSafeHwnd(), nullptr, 0, 0, native.cx, native.cy,
                                           SWP_SHOWWINDOW | SWP_NOZORDER);
                    });
                }
            } else if (auto basic = Query<IBasicVideo>(graph.Get(), IID_IBasicVideo)) {
                LONG w = 0, h = 0;
                if (SUCCEEDED(basic->GetVideoSize(&w, &h))) native = {w, h};
            }
            m_sizeSource = native;
            m_sizeDisplay = native;
            // A turn by 90 or 270 degrees swaps width and height, so the source size is then taken
            // from the connected video filter's output. The aspect ratio is swapped below to
            // match.
            const bool quarterTurn = m_pSetting && m_pSetting->bRotate &&
                                     (m_pSetting->nRotateAngle == 90 || m_pSetting->nRotateAngle == 270);
            VideoInfoSummary info;
            if (quarterTurn && GetVideoInfoIfConnectedSummary(info)) {
                m_sizeSource = {info.outputWidth, info.outputHeight};
                m_sizeDisplay = m_sizeSource;
            }
            auto [ax, ay] = GetPictureAspectRatio();
            if (quarterTurn) std::swap(ax, ay);
            if (ax > 0 && ay > 0) {
                m_sizeDisplay = m_sizeSource;
                // The picture is widened, never narrowed or changed in height. A 720 x 576 source
                // at 4:3 gives 4 / 3 * 576 = 768 and is displayed as 768 x 576. A 1920 x 1080
                // source at 4:3 gives 1440, which is below 1920, so it keeps its width.
                const LONG width = static_cast<LONG>(static_cast<double>(ax) / ay * m_sizeSource.cy);
                if (width > m_sizeSource.cx) m_sizeDisplay.cx = width;
            }
            if (m_pSetting && m_pSetting->bSubAutoSize) {
                // A character is taken as half as wide as the font size. A display width of 768
                // and 48 characters per line give 768 * 2 / 48 = 32. A count of 0 gives size 0 and
                // avoids the division. Messages below use the same formula with their own count.
                m_pSetting->subFontStyle.Size =
                    m_pSetting->nCharsInSubLine
                        ? static_cast<int>(m_sizeDisplay.cx * 2.0 / m_pSetting->nCharsInSubLine)
                        : 0;
                CallHostApplySubtitleStyle();
            }
            if (m_pSetting && m_pSetting->bMsgAutoSize) {
                m_pSetting->msgFontStyle.Size =
                    m_pSetting->nCharsInMsgLine
                        ? static_cast<int>(m_sizeDisplay.cx * 2.0 / m_pSetting->nCharsInMsgLine)
                        : 0;
                // The renderer took the message font when it was set up, before
                // this media's size was known: with the size of the media before
                // (a 1,920-pixel video's on a 320-pixel one) the first messages
                // of a file handed over by a second instance were drawn huge.
                if (PresenterPtr presenter = GetPresenter())
                    presenter->setMsgFontStyle(&m_pSetting->msgFontStyle);
                CallHostSetMessageFont(m_pSetting->msgFontStyle);
            }
            if (ComPtr<IBaseFilter> renderer = GetVideoRenderer()) {
                ComPtr<IPin> pin;
                if (SUCCEEDED(FindFilterPin(renderer, PINDIR_INPUT, 0, &pin))) {
                    // Just pins that offer this interface are configured, so for other renderers
                    // the block has no effect. Stretching makes the picture fill the rectangle it
                    // is given.
                    if (auto config = Query<vek::engine::IMixerPinConfig>(pin.Get(),
                                                                          vek::engine::IID_IMixerPinConfig)) {
                        config->SetAspectRatioMode(vek::engine::AM_ARMODE_STRETCHED);
                        if (ScreenBitsPerPixel() > 23 && m_pSetting) {
                            // The low and high bounds are equal, so exactly one colour acts as the
                            // key. Screens with fewer than 24 bits per pixel get no key from here.
                            vek::engine::COLORKEY key{CK_RGB, 0,
                                                      static_cast<COLORREF>(m_pSetting->dwColorKey),
                                                      static_cast<COLORREF>(m_pSetting->dwColorKey)};
                            config->SetColorKey(&key);
                        }
                    }
                }
            }
        }
        if (flags & BuildAudio) {
            int index = m_pSetting ? m_pSetting->nAudioStreamIndex : 0;
            if (m_pSetting && m_pSetting->bEnableSaveAudioIndex == 1 && m_pMainWnd) {
                std::wstring path;
                RunOnWindowThread(GetVideoWnd(), [&] { path = m_pMainWnd->GetCurrentMediaPath(); });
                // A remembered index of 0 cannot be told from none remembered, so it leaves the
                // general setting in force. With a setting of 1, a remembered 3 selects stream 3
                // and a remembered 0 selects stream 1.
                const SFile recent = m_pSetting->FindRecentMedia(path);
                if (recent.nAudioIndex != 0) index = recent.nAudioIndex;
            }
            SelectAudioStream(index);
            if (m_pSetting && m_pSetting->nAudioChannel > 0) SetActiveAudioChannel(m_pSetting->nAudioChannel);
        }
        // Runs before the list is rebuilt, so that the list names the renderers that remain and
        // not those just replaced.
        ReplaceForeignAudioRenderers();
        RebuildFilterList();
    }
    if (m_pSetting) {
        // The stored volume is applied first and the mute after it. The other way round the stored
        // volume would make a muted player audible again.
        SetVolume(m_pSetting->nVolume, false);
        if (m_pSetting->bMute) {
            m_pSetting->bMute = 1;
            SetVolume(0, false);
        }
    }
}

// Falls back to 32 when there is no screen device context or the driver reports nothing useful.
// Callers then treat the screen as a full-colour one.
int CGraphMain::ScreenBitsPerPixel() {
    HDC dc = ::GetDC(nullptr);
    if (!dc) return 32;
    const int bits = GetDeviceCaps(dc, BITSPIXEL);
    ::ReleaseDC(nullptr, dc);
    return bits > 0 ? bits : 32;
}

bool CGraphMain::SetUpVideoWindow() {
    ComPtr<IGraphBuilder> graph = GetGraph();
    if (!graph) return false;
    CVideoWnd* videoWnd = GetVideoWnd();
    // All the window work runs on the video window's thread, since it owns the windows that are
    // changed here.
    RunOnWindowThread(videoWnd, [&] {
        HWND owner = videoWnd ? videoWnd->GetSafeHwnd() : nullptr;
        // The renderer's window is hidden while it gets its owner, child style and position, and
        // is hidden once more after the placement. SetWindowForeground(0) keeps it from taking the
        // focus.
        if (auto window = Query<IVideoWindow>(graph.Get(), IID_IVideoWindow)) {
            window->put_MessageDrain(reinterpret_cast<OAHWND>(owner));
            window->put_Owner(reinterpret_cast<OAHWND>(owner));
            window->put_Visible(0);
            window->put_WindowStyle(static_cast<LONG>(WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN));
            window->put_WindowStyleEx(0);
            PlaceVideoWindow();
            window->put_Visible(0);
            window->SetWindowForeground(0);
        }
        if (owner) {
            // Finds the renderer's child by its title, since the graph does not hand out a handle
            // here.
            HWND child = ::FindWindowExW(owner, nullptr, nullptr, L"ActiveMovie Window");
            if (child) {
                // With the overlay mixer the child is cut down to a region of one pixel, so it
                // exists but covers next to nothing. For other renderers the region is removed, as
                // one may remain from earlier. The system owns a region once it is set, so it is
                // not deleted here.
                if (IsOverlayMixerRenderer())
                    ::SetWindowRgn(child, ::CreateRectRgn(0, 0, 1, 1), TRUE);
                else
                    ::SetWindowRgn(child, nullptr, TRUE);
            }
        }
        // BuildGraph calls this before it works out automatic font sizes. Those sizes reach the
        // windows afterwards through the CallHost methods.
        if (videoWnd && m_pSetting) {
            CGlobalSetting& s = *m_pSetting;
            videoWnd->SetTextStyle(&s.subFontStyle, CVideoWnd::kLayerSubtitle);
            videoWnd->SetTextStyle(&s.msgFontStyle, CVideoWnd::kLayerMessage);
            videoWnd->SetSubtitlePosition(s.subPosX, s.subPosY);
            videoWnd->SetSubtitleMargin(s.subMarginX, s.subMarginY);
            videoWnd->SetSubtitleSpacing(s.subSpaceChar, s.subSpaceLine);
            videoWnd->SetSubtitleLeftAlign(s.subLeftAlign);
            videoWnd->SetMessagePosition(s.msgPosX, s.msgPosY);
            videoWnd->SetMessageMargin(s.msgMarginX, s.msgMarginY);
            videoWnd->SetMessageSpacing(s.msgSpaceChar, s.msgSpaceLine);
        }
    });
    return true;
}

bool CGraphMain::PlaceVideoWindow() {
    // Stays an empty rectangle without a video window. With a presenter the rectangle goes to it
    // and IVideoWindow is left alone. The graph's window takes width and height instead of right
    // and bottom, hence the subtractions at the end.
    RECT client{0, 0, 0, 0};
    if (CVideoWnd* window = GetVideoWnd()) ::GetClientRect(window->GetSafeHwnd(), &client);
    if (PresenterPtr presenter = GetPresenter())
        return SUCCEEDED(presenter->setVideoPosition(client, client));
    ComPtr<IGraphBuilder> graph = GetGraph();
    auto window = Query<IVideoWindow>(graph.Get(), IID_IVideoWindow);
    return window && SUCCEEDED(window->SetWindowPosition(client.left, client.top, client.right - client.left,
                                                         client.bottom - client.top));
}

// ---------------------------------------------------------------- audio renderers

HRESULT CGraphMain::ReplaceForeignAudioRenderers() {
    ComPtr<IGraphBuilder> graph = GetGraph();
    if (!graph || !m_pSetting) return S_OK;
    // The renderers to replace are collected first and handled afterwards, because each
    // replacement adds and removes filters. A failed replacement leaves its old renderer in place
    // and does not stop the others.
    std::vector<ComPtr<IBaseFilter>> foreign;
    for (auto& filter : GraphFilters(graph.Get())) {
        if (CountPinsByDirection(filter, PINDIR_INPUT) == 0 ||
            CountPinsByDirection(filter, PINDIR_OUTPUT) != 0)
            continue;
        if (ConnectionMajorType(GetFirstPin(filter, PINDIR_INPUT)) != MEDIATYPE_Audio) continue;
        // A renderer is kept when its name contains the friendly name of the chosen device, so a
        // name the graph has extended still matches. An empty friendly name is found in every
        // name, and nothing is replaced then.
        if (FilterName(filter).find(m_pSetting->sAudioDevFriendlyName) != std::wstring::npos) continue;
        foreign.push_back(filter);
    }
    for (auto& renderer : foreign)
        ReplaceAudioRenderer(renderer, m_pSetting->sAudioDevDisplayName);
    return S_OK;
}

// Swaps one audio renderer for the configured device and returns the new filter, or null if the
// old one stays. The device comes from the settings through CreateFilterFromDeviceName. The
// displayName argument just decides, by being empty, that nothing is done.
ComPtr<IBaseFilter> CGraphMain::ReplaceAudioRenderer(IBaseFilter* renderer, const std::wstring& displayName) {
    ComPtr<IGraphBuilder> graph = GetGraph();
    if (!graph || !renderer || displayName.empty()) return nullptr;
    auto control = Query<IMediaControl>(graph.Get(), IID_IMediaControl);
    // Starts as running so that a swap needs a state that was actually reported as stopped. Pins
    // cannot be reconnected in a running or paused graph. The query waits up to 500 milliseconds.
    OAFilterState state = State_Running;
    if (!control || FAILED(control->GetState(500, &state)) || state != State_Stopped) return nullptr;
    ComPtr<IBaseFilter> replacement;
    std::wstring name;
    if (!CreateFilterFromDeviceName(replacement, name)) return nullptr;
    SetAudioRendererSlot(replacement);
    graph->AddFilter(replacement, name.c_str());
    ComPtr<IPin> oldInput, newInput;
    FindFilterPin(renderer, PINDIR_INPUT, 0, &oldInput);
    FindFilterPin(replacement, PINDIR_INPUT, 0, &newInput);
    ComPtr<IPin> upstream;
    // The upstream pin has to be fetched while the old connection exists, as nothing leads back to
    // it after the disconnect.
    if (oldInput) oldInput->ConnectedTo(&upstream);
    bool ok = false;
    if (oldInput && newInput && upstream) {
        // Disconnect releases one pin at a time, so both ends of the connection need a call.
        graph->Disconnect(upstream);
        graph->Disconnect(oldInput);
        // Tried from the input side first and then from the output side, because a pin may accept
        // a connection from one side alone. No media type is given, so the pins agree on one
        // themselves.
        ok = SUCCEEDED(newInput->Connect(upstream, nullptr)) ||
             SUCCEEDED(upstream->Connect(newInput, nullptr));
    }
    if (ok) {
        graph->RemoveFilter(renderer);
        return replacement;
    }
    // Restores the old connection, again trying both sides, before the new filter is removed.
    if (oldInput && upstream) {
        if (FAILED(oldInput->Connect(upstream, nullptr))) upstream->Connect(oldInput, nullptr);
    }
    graph->RemoveFilter(replacement);
    SetAudioRendererSlot(nullptr);
    return nullptr;
}

// ---------------------------------------------------------------- filter list

bool CGraphMain::RebuildFilterList() {
    {
        // The lists are emptied first, so a missing graph leaves them empty instead of describing
        // the last one. The new lists are collected in locals without the lock, because the loop
        // calls into filters, and are then moved in together.
        std::lock_guard lock(m_slotLock);
        m_arrFilterInfo.clear();
        m_arrAudioRenderers.clear();
        m_nVideoInfoIndex = -1;
        m_pSelectedAudioRenderer = nullptr;
        m_vecAudioStreamIds.clear();
    }
    ComPtr<IGraphBuilder> graph = GetGraph();
    if (!graph) return true;
    std::vector<SFilterInfo> infos;
    std::vector<ComPtr<IBaseFilter>> renderers;
    IBaseFilter* selected = nullptr;
    std::vector<int> streamIds;
    int videoIndex = -1;
    for (auto& filter : GraphFilters(graph.Get())) {
        const CLSID clsid = FilterClassId(filter);
        // The text helpers are left out of the list. Indexes therefore count listed filters and
        // not all filters in the graph.
        if (clsid == CLSID_TextPassThru || clsid == CLSID_NullTextRenderer) continue;
        SFilterInfo info;
        info.name = FilterName(filter);
        // A name of 50 characters becomes 40 plus three dots, which is 43. One of exactly 42 stays
        // whole.
        if (info.name.size() > 42) info.name = info.name.substr(0, 40) + L"...";
        info.description = info.name;
        if (clsid == CLSID_AVIDec || clsid == CLSID_ACMWrapper) {
            IPin* in = GetFirstPin(filter, PINDIR_INPUT);
            AM_MEDIA_TYPE mt{};
            if (in && SUCCEEDED(in->ConnectionMediaType(&mt))) {
                if (clsid == CLSID_AVIDec && mt.pbFormat && mt.cbFormat >= sizeof(VIDEOINFOHEADER)) {
                    const DWORD compression =
                        reinterpret_cast<VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader.biCompression;
                    static const wchar_t* const kNames[] = {L" (RGB)", L" (RLE8)", L" (RLE4)", L" (BITF)"};
                    // Values 0 to 3 are the constants named in the table, and larger ones hold
                    // four characters with the first in the lowest byte. 0x44495658 gives 0x58,
                    // 0x56, 0x49, 0x44 and is shown as (XVID).
                    if (compression < 4) {
                        info.description += kNames[compression];
                    } else {
                        auto c = [&](int shift) {
                            return static_cast<wchar_t>((compression >> shift) & 0xFF);
                        };
                        info.description =
                            vek::text::FormatPrintf(L"%s (%c%c%c%c)", {info.name, c(0), c(8), c(16), c(24)});
                    }
                } else if (clsid == CLSID_ACMWrapper && mt.pbFormat && mt.cbFormat >= sizeof(WORD)) {
                    // The tag is the first field of the structure, so a block of two bytes is
                    // enough to read it. A tag of 0x55 is shown as (0x0055).
                    const WORD tag = reinterpret_cast<WAVEFORMATEX*>(mt.pbFormat)->wFormatTag;
                    info.description =
                        vek::text::FormatPrintf(L"%s (0x%04x)", {info.name, static_cast<int>(tag)});
                }
                FreeMediaType(mt);
            }
        }
        // The position this filter gets when it is appended at the end of the loop body. Nothing
        // may be appended in between. If several filters carry video in and out, the last one
        // found supplies the video index.
        const int index = static_cast<int>(infos.size());
        if (HasConnectedMajorTypes(filter, &MEDIATYPE_Video, &MEDIATYPE_Video)) {
            videoIndex = index;
        } else if (HasConnectedMajorTypes(filter, &MEDIATYPE_Audio, &MEDIATYPE_Audio) ||
                   HasConnectedMajorTypes(filter, &MEDIATYPE_DVD_ENCRYPTED_PACK, &MEDIATYPE_Audio)) {
            ComPtr<IEnumPins> pins;
            if (SUCCEEDED(filter->EnumPins(&pins)) && pins) {
                ComPtr<IPin> pin;
                while (pins->Next(1, &pin, nullptr) == S_OK) {
                    PIN_DIRECTION dir;
                    if (FAILED(pin->QueryDirection(&dir)) || dir != PINDIR_INPUT) continue;
                    ComPtr<IPin> peer;
                    if (FAILED(pin->ConnectedTo(&peer)) || !peer) continue;
                    PIN_INFO peerInfo{};
                    if (FAILED(peer->QueryPinInfo(&peerInfo))) continue;
                    ComPtr<IBaseFilter> upstream;
                    // QueryPinInfo returns the filter with a reference already added. Attach takes
                    // that reference over, so it is released once at the end of the pass.
                    upstream.Attach(peerInfo.pFilter);
                    // An input fed by a filter with several outputs marks this filter as the start
                    // of one audio stream's chain. Indexes go to the front: if filters 3 and 5
                    // qualify in that order, the list reads 5, 3. A filter with two such inputs is
                    // entered twice.
                    if (CountPinsByDirection(upstream, PINDIR_OUTPUT) > 1)
                        streamIds.insert(streamIds.begin(), index);
                }
            }
        } else if (IsRendererOfMajorType(filter, &MEDIATYPE_Audio)) {
            // Also inserted at the front, so the selected renderer, the last one found, is the
            // first of the list. The selected pointer holds no reference of its own and relies on
            // the one in the list.
            renderers.insert(renderers.begin(), filter);
            selected = filter.Get();
        }
        info.filter = filter;
        infos.push_back(std::move(info));
    }
    // All results change under one lock, so the indexes a reader sees belong to the filter list it
    // sees.
    std::lock_guard lock(m_slotLock);
    m_arrFilterInfo = std::move(infos);
    m_arrAudioRenderers = std::move(renderers);
    m_pSelectedAudioRenderer = selected;
    m_vecAudioStreamIds = std::move(streamIds);
    m_nVideoInfoIndex = videoIndex;
    return true;
}

// ---------------------------------------------------------------- graph builder support

void CGraphMain::PrepareGraphBuilder(CGraphBuilder& builder) {
    // Fills the builder with the user's own candidates. Blocked filters are added first, before
    // the check of iFilterRenderer, so they are blocked whether or not the user's filter list is
    // in use.
    if (!m_pSetting) return;
    for (const auto& [clsid, entry] : m_pSetting->filterBlacklist.Entries()) {
        if (entry && entry->bActive == 1 && entry->bUnused == 1)
            builder.AddOwnCandidate(std::make_unique<CGraphRegFilter>(clsid, kGraphMeritDoNotUse));
    }
    if (m_pSetting->iFilterRenderer != 1) return;
    const auto& filters = m_pSetting->filterList.Filters();
    // Orders entries of equal merit. The list is walked from its end, so earlier entries get
    // higher numbers: of three preferred filters the last gets 0x0001000000000001 and the first
    // 0x0001000000000003. Skipped entries use up no number.
    uint16_t counter = 1;
    for (auto it = filters.rbegin(); it != filters.rend(); ++it) {
        const SFilter& entry = *it;
        if (!entry.bEnabled) continue;
        if (entry.iSourceType == 1) {
            // A filter that is loaded from a file is left out when the file is missing or the path
            // names a directory.
            const DWORD attributes = GetFileAttributesW(entry.path.c_str());
            if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        }
        uint64_t merit;
        if (entry.iLoadType == 1)
            merit = kGraphMeritPreferred;
        else if (entry.iLoadType == 2)
            merit = static_cast<uint64_t>(entry.dwMerit) << 16;
        else
            merit = kGraphMeritDoNotUse;
        // The low 16 bits are zero up to here, so the counter cannot spill into the merit itself.
        // A blocked entry stays below the use threshold, as 0x2000000000 plus at most 0xFFFF is
        // less than 0x2000010000.
        merit += counter++;
        std::unique_ptr<CGraphFilter> candidate;
        if (entry.iSourceType == 0) {
            candidate = std::make_unique<CGraphRegFilter>(entry.dispname, merit);
        } else {
            candidate = std::make_unique<CGraphFileFilter>(entry.clsid, entry.mediaTypes, entry.path,
                                                           entry.name, merit);
        }
        // For a registered filter this replaces the types read from its registration with those
        // stored in the user's entry.
        candidate->SetTypes(entry.mediaTypes);
        builder.AddOwnCandidate(std::move(candidate));
    }
}

// Translates the render result into a message code and text, notes whether the file held no usable
// media, and then posts either a dialog or a code to the message window. Code 81 with the general
// text remains for failures not listed below.
void CGraphMain::ReportRenderResult(CGraphBuilder& builder, HRESULT result) {
    int code = 81;
    const wchar_t* key = L"IDS_RENDER_STD";
    const bool deadEnds = !builder.DeadEnds().empty();
    // A render that succeeded but left pins unconnected is reported as partial. The special
    // results tested next are success codes too, so they have to come before the general SUCCEEDED
    // branch, which would turn them into code 0.
    if (SUCCEEDED(result) && deadEnds) {
        code = 85;
        key = L"IDS_RENDER_STD_PARTIAL";
    } else if (result == VFW_S_PARTIAL_RENDER) {
        code = 85;
        key = L"IDS_RENDER_STD_PARTIAL";
    } else if (result == VFW_S_VIDEO_NOT_RENDERED) {
        code = 84;
        key = L"IDS_RENDER_STD_NOVIDEO";
    } else if (result == VFW_S_AUDIO_NOT_RENDERED) {
        code = 83;
        key = L"IDS_RENDER_STD_NOAUDIO";
    } else if (SUCCEEDED(result) || result == E_ABORT) {
        // Code 0 means that there is nothing to report. An aborted render belongs here because
        // giving up was requested.
        code = 0;
        key = nullptr;
    } else if (result == HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION)) {
        code = 89;
        key = L"IDS_RENDER_ALREADYUSED";
    } else if (result == static_cast<HRESULT>(0xE0000011)) {
        code = 19;
        key = nullptr;
    } else if (result == static_cast<HRESULT>(0xE0000012)) {
        code = 20;
        key = nullptr;
    }
    // Nothing took the file's data: every source refused it, or the one byte
    // stream a reader offered found no splitter. Streams that found no filter
    // are dead ends instead.
    const bool containerRefused = result == VFW_E_INVALID_FILE_FORMAT || result == VFW_E_UNSUPPORTED_STREAM ||
                                  result == VFW_E_UNKNOWN_FILE_TYPE ||
                                  result == VFW_E_CANNOT_LOAD_SOURCE_FILTER;
    m_renderFoundNoMedia =
        FAILED(result) && result != E_ABORT && !deadEnds && (containerRefused || builder.HadUnreadStream());
    const HWND msgWnd = GetMessageWindow();
    if (deadEnds) {
        CWnd* owner = nullptr;
        {
            // Taken under the same lock with which CreateGraph stores the window.
            std::lock_guard lock(m_slotLock);
            owner = m_pMsgWnd;
        }
        const std::wstring format =
            key ? CUILanguage::GetInstance().GetText(key, L"STRINGTABLE") : std::wstring();
        std::unique_ptr<CWnd> dialog(
            MakeRenderErrorDialog(builder.DeadEnds(), owner, vek::text::FormatPrintf(format, {code})));
        if (dialog) {
            // With no window to receive it, the dialog is still owned by the unique_ptr and is
            // deleted on return.
            if (!msgWnd) return;
            CWnd* raw = dialog.release();
            // The main window owns the dialog once it receives the message; a post
            // that fails, or a message never delivered, deletes it here.
            vek::user::PostMessageOwned(msgWnd, WM_VEK_ERRORMSG, kErrorMsgRenderDialog,
                                        reinterpret_cast<LPARAM>(raw), [raw] { delete raw; });
            // Once the dialog is on its way, neither the code message nor the close command below
            // is posted.
            return;
        }
    }
    // Reached when there are no dead ends or no dialog could be made. Both messages are posted to
    // the same queue, so the window handles the error before the command that closes everything.
    // Partial results without dead ends take this way too.
    if (msgWnd && code != 0) {
        PostMessageW(msgWnd, WM_VEK_ERRORMSG, static_cast<WPARAM>(code),
                     static_cast<LPARAM>(m_nFormatCode.load()));
        PostMessageW(msgWnd, WM_COMMAND, ID_CLOSE_ALL, 0);
    }
}
