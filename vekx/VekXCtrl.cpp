// The control object: construction, the dispatch table, properties and
// persistence, playback commands, and the engine's notifications.

#include "vekx/VekXCtrl.h"

#include "app/RegisteredMessages.h"
#include "common/DebugTrace.h"
#include "dialogs/DlgErrorMedia.h"
#include "engine/CheckMediaFormat.h"
#include "lang/ResourceIds.h"
#include "platform/user/ScreenSaverInhibitor.h"
#include "engine/GraphDownStream.h"
#include "engine/GraphStandard.h"
#include "engine/GraphStream.h"
#include "engine/ServiceLinks.h"
#include "engine/VideoWnd.h"
#include "subtitle/ISubPicProvider.h"
#include "platform/core/Module.h"
#include "platform/text/Format.h"
#include "vekx/PresenterSubtitle.h"
#include "vekx/VekXModuleState.h"
#include "vekx/VekXTypeLib.h"
#include "skin/YXWindowMain.h"

#include <atomic>
#include <cmath>
#include <limits>

namespace vekxctrl_impl {

// These ids share one number space on the control's window, together with id 2, which WindowProc
// uses for the cursor timer. A new timer needs an id outside 1 to 5, 54 and 999, or it restarts or
// stops an existing one.
constexpr UINT_PTR kTimerAutoStart = 999;
constexpr UINT_PTR kTimerRefresh = 1;
constexpr UINT_PTR kTimerInfoClear = 3;
constexpr UINT_PTR kTimerControlBar = 54;
constexpr UINT_PTR kTimerStatusClear = 4;
constexpr UINT_PTR kTimerKeepAwake = 5;
std::atomic<int> g_liveControls{0};
constexpr UINT kVideoWindowId = 500;

// Anything but a non-null BSTR reads as empty text. The length comes from the BSTR's own prefix,
// so embedded null characters survive.
std::wstring VariantText(const VARIANT& value) {
    if (value.vt != VT_BSTR || !value.bstrVal) return {};
    return std::wstring(value.bstrVal, SysStringLen(value.bstrVal));
}

HRESULT PutText(VARIANT* out, const std::wstring& text) {
    out->vt = VT_BSTR;
    out->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    // A null BSTR is a valid empty string to COM, so a null result counts as out of memory just
    // when there was text to copy.
    return out->bstrVal || text.empty() ? S_OK : E_OUTOFMEMORY;
}
HRESULT PutBool(VARIANT* out, bool value) {
    out->vt = VT_BOOL;
    out->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}
HRESULT PutLong(VARIANT* out, long value) {
    out->vt = VT_I4;
    out->lVal = static_cast<LONG>(value);
    return S_OK;
}
HRESULT PutDouble(VARIANT* out, double value) {
    out->vt = VT_R8;
    out->dblVal = value;
    return S_OK;
}

// "hh:mm:ss" of the whole seconds.
std::wstring ClockText(double seconds) {
    // Fractions are cut, not rounded, and hours do not wrap at 24: 3725.9 gives 01:02:05 and 90000
    // gives 25:00:00. Negative and non-finite values show as 00:00:00.
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    const long long whole = static_cast<long long>(seconds);
    return vek::text::FormatPrintf(L"%02d:%02d:%02d", {static_cast<int>(whole / 3600),
                                                        static_cast<int>(whole / 60 % 60), static_cast<int>(whole % 60)});
}

// A position in seconds as 100-ns units, when it is one: NaN, infinities and
// values past the 64-bit range are not.
bool SecondsToUnits(double seconds, LONGLONG* units) {
    if (!std::isfinite(seconds)) return false;
    // 1.5 seconds becomes 15000000 units. The bounds sit just inside the 64-bit limit of about
    // 9.223e18, because converting a double beyond that limit is undefined. A finite input that
    // becomes infinite in the multiplication fails the same test.
    const double scaled = seconds * 10000000.0;
    if (!(scaled > -9.2e18 && scaled < 9.2e18)) return false;
    *units = static_cast<LONGLONG>(scaled);
    return true;
}

// The user-info part of a URL ("user:password@") is not for traces.
std::wstring WithoutUserInfo(const std::wstring& url) {
    const size_t scheme = url.find(L"://");
    if (scheme == std::wstring::npos) return url;
    const size_t hostStart = scheme + 3;
    const size_t hostEnd = url.find_first_of(L"/?#", hostStart);
    const size_t at = url.rfind(L'@', hostEnd == std::wstring::npos ? url.size() : hostEnd);
    if (at == std::wstring::npos || at < hostStart) return url;
    return url.substr(0, hostStart) + url.substr(at + 1);
}

} // namespace vekxctrl_impl

// IObjectSafety of the control: both options always on; switching one off
// is refused.
class CVekXCtrl::XObjSafe final : public IObjectSafety {
public:
    // The object has no reference count of its own. Its IUnknown calls go to the control, so a
    // client holding this interface keeps the control alive, and m_objSafe frees the object along
    // with its owner.
    explicit XObjSafe(CVekXCtrl& owner) : m_owner(owner) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return m_owner.QueryInterface(riid, ppv); }
    STDMETHODIMP_(ULONG) AddRef() override { return m_owner.AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_owner.Release(); }
    STDMETHODIMP GetInterfaceSafetyOptions(REFIID riid, DWORD* supported, DWORD* enabled) override {
        if (!supported || !enabled) return E_POINTER;
        *supported = *enabled = INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;
        return Answers(riid) ? S_OK : E_NOINTERFACE;
    }
    STDMETHODIMP SetInterfaceSafetyOptions(REFIID riid, DWORD mask, DWORD enabled) override {
        if (!Answers(riid)) return E_NOINTERFACE;
        const DWORD both = INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;
        // The mask names the options to change, and each of them must be switched on. Mask 1 with
        // enabled 1 passes; mask 1 with enabled 0 fails, since 1 & 0 differs from the mask. Bits
        // outside the two known options fail as well, and an empty mask passes because it changes
        // nothing.
        if ((mask & ~both) == 0 && (mask & enabled) == mask) return S_OK;
        return E_FAIL;
    }

private:
    // An interface counts as supported when the control's QueryInterface hands it out. That call
    // adds a reference, which is given back at once.
    bool Answers(REFIID riid) {
        IUnknown* unknown = nullptr;
        if (FAILED(m_owner.QueryInterface(riid, reinterpret_cast<void**>(&unknown))) || !unknown) return false;
        unknown->Release();
        return true;
    }
    CVekXCtrl& m_owner;
};

CVekXCtrl::CVekXCtrl()
    : COleControl(vekx::CLSID_VekX, vekx::DIID__DVekXEvents, vekx::kMiscStatus),
      m_objSafe(std::make_unique<XObjSafe>(*this)) {
    // The graph objects hand the control the dialog for streams no decoder took.
    InstallRenderErrorDialog();
    m_settings.Reset(false);
    // The control draws its own logo and builds no thumbnails.
    m_settings.bSeekbarThumbnailImg = 0;
    // Taken right after the reset, before stored properties can change the renderer.
    // ApplyRenderMode needs this value to turn mode 1 back into the default.
    m_defaultRenderer = m_settings.iVideoRenderer;
    // The three graphs are built up front and keep pointers to the control and to m_settings.
    // m_current merely points at one of them and owns nothing, so it must not be used after the
    // graphs are reset.
    m_graphStandard = std::make_unique<CGraphStandard>(this, &m_settings);
    m_graphStream = std::make_unique<CGraphStream>(this, &m_settings);
    m_graphDownStream = std::make_unique<CGraphDownStream>(this, &m_settings);
    m_current = m_graphStandard.get();
    m_video = std::make_unique<CVideoWnd>(&m_settings);
    m_mute = m_settings.bMute;
    BuildDispatch();
    // The engine's worker pools live for the process once a control has used
    // them: the module that holds their code stays mapped from then on.
    static const bool pinned = [] {
        HMODULE self = nullptr;
        return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                                  reinterpret_cast<LPCWSTR>(&CVekXCtrl::Create), &self) != FALSE;
    }();
    (void)pinned;
    vekx::ModuleStart();
    ++vekxctrl_impl::g_liveControls;
    vekx::ModuleObjectCreated();
}

// Background work is let go first, then the subtitle provider, then the graphs, while m_settings,
// which the graphs point to, still exists. The module's object count drops last, when this
// teardown is done.
CVekXCtrl::~CVekXCtrl() {
    DropOpenJob();
    DetachSubtitleJob();
    if (ITypeInfo* info = std::exchange(m_typeInfo, nullptr)) info->Release();
    if (ISubPicProvider* provider = std::exchange(m_provider, nullptr)) provider->Release();
    ReleaseEmbeddedSubtitles();
    m_graphStandard.reset();
    m_graphStream.reset();
    m_graphDownStream.reset();
    // The filter modules the engine loaded stay for the process: the engine's
    // worker threads outlive a control, and unloading a module under them
    // pulls their thread-local storage away.
    --vekxctrl_impl::g_liveControls;
    vekx::ModuleObjectDestroyed();
}

STDMETHODIMP CVekXCtrl::GetTypeInfoCount(UINT* count) {
    if (!count) return E_POINTER;
    *count = 1;
    return S_OK;
}

STDMETHODIMP CVekXCtrl::GetTypeInfo(UINT index, LCID, ITypeInfo** info) {
    if (!info) return E_POINTER;
    *info = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    // The type info is built on the first request and cached. The member keeps one reference until
    // the destructor, and each caller gets another, which it has to release.
    if (!m_typeInfo) m_typeInfo = vek::com::CreateDispInterfaceTypeInfo(vekx::DispatchInterfaceDesc());
    m_typeInfo->AddRef();
    *info = m_typeInfo;
    return S_OK;
}

IUnknown* CVekXCtrl::Create() {
    return static_cast<IDispatch*>(new CVekXCtrl);
}

// The result travels as void*, so each pointer must first be cast to the exact interface asked
// for; a plain this could point at the wrong vtable. No reference is added here.
void* CVekXCtrl::QueryExtraInterface(REFIID riid) {
    if (riid == IID_IObjectSafety) return static_cast<IObjectSafety*>(m_objSafe.get());
    if (riid == vekx::DIID__DVekX) return static_cast<IDispatch*>(this);
    return nullptr;
}

// Runs when the last reference goes, before the destructor. The keep-awake hold is dropped here
// because its count is shared by the whole process: a control that vanished with its hold would
// keep the screen awake for good. The graphs are closed before the video window lets go of its
// graph.
void CVekXCtrl::OnFinalRelease() {
    KillTimer(vekxctrl_impl::kTimerAutoStart);
    // A control dropped while the cursor was hidden gives it back.
    ShowCursorState(true);
    StopKeepAwake();
    m_closing = true;
    CloseMedia();
    m_graphStandard->CloseGraph();
    m_graphStream->CloseGraph();
    m_graphDownStream->CloseGraph();
    if (m_video) m_video->AttachGraph(nullptr);
}

void CVekXCtrl::BuildDispatch() {
    using namespace vekxctrl_impl;
    using namespace vekx;
    // The handlers read the VARIANT member that belongs to the declared type, such as boolVal for
    // VT_BOOL, without looking at vt. Changing a declared type therefore means changing its
    // handler too. They also capture this, so the table must not be used after the control is
    // gone.
    auto& table = Dispatch();
    auto modified = [this] { SetModifiedFlag(); };
    table.AddProperty(
        L"Url", kDispUrl, VT_BSTR, [this](VARIANT* v) { return PutText(v, m_url); },
        [this, modified](const VARIANT& v) {
            SetUrl(VariantText(v));
            modified();
            return S_OK;
        });
    table.AddProperty(
        L"SubUrl", kDispSubUrl, VT_BSTR, [this](VARIANT* v) { return PutText(v, m_subUrl); },
        [this, modified](const VARIANT& v) {
            SetSubUrl(VariantText(v));
            modified();
            return S_OK;
        });
    table.AddProperty(
        L"Enabled", kDispEnabled, VT_BOOL, [this](VARIANT* v) { return PutBool(v, m_enabled); },
        [this, modified](const VARIANT& v) {
            m_enabled = v.boolVal ? TRUE : FALSE;
            if (m_hWnd) EnableWindow(m_enabled);
            modified();
            return S_OK;
        });
    table.AddProperty(
        L"EnableContextMenu", kDispEnableContextMenu, VT_BOOL,
        [this](VARIANT* v) { return PutBool(v, m_enableContextMenu); },
        [this, modified](const VARIANT& v) {
            m_enableContextMenu = v.boolVal ? TRUE : FALSE;
            modified();
            return S_OK;
        });
    table.AddProperty(
        L"UiMode", kDispUiMode, VT_BSTR, [this](VARIANT* v) { return PutText(v, m_uiMode); },
        [this, modified](const VARIANT& v) {
            SetUiMode(VariantText(v));
            modified();
            return S_OK;
        });
    table.AddProperty(
        L"StretchToFit", kDispStretchToFit, VT_BOOL, [this](VARIANT* v) { return PutBool(v, m_stretchToFit); },
        [this, modified](const VARIANT& v) {
            m_stretchToFit = v.boolVal ? TRUE : FALSE;
            // The setting has the opposite sense: stretching on means keep-ratio 0, stretching off
            // means 1. OnControlCreated repeats this mapping for the stored value.
            m_settings.nKeepRatio = m_stretchToFit ? 0 : 1;
            modified();
            return S_OK;
        });
    // Reading has a side effect: m_position takes the current position, and that is the value
    // DoPropExchange saves. With nothing open, a read sets it to 0.
    table.AddProperty(
        L"CurrentPosition", kDispCurrentPosition, VT_R8,
        [this](VARIANT* v) { return PutDouble(v, m_position = GetCurrentPosition()); },
        [this, modified](const VARIANT& v) {
            SetCurrentPosition(v.dblVal);
            modified();
            return S_OK;
        });
    // Like Duration, DurationString and Version, this is a computed value. A write to it succeeds
    // and marks the control modified, but the value given is dropped.
    table.AddProperty(
        L"CurrentPositionString", kDispCurrentPositionString, VT_BSTR,
        [this](VARIANT* v) { return PutText(v, ClockText(GetCurrentPosition())); },
        [modified](const VARIANT&) {
            modified();
            return S_OK;
        });
    table.AddProperty(
        L"Duration", kDispDuration, VT_R8, [this](VARIANT* v) { return PutDouble(v, GetDuration()); },
        [modified](const VARIANT&) {
            modified();
            return S_OK;
        });
    table.AddProperty(
        L"DurationString", kDispDurationString, VT_BSTR,
        [this](VARIANT* v) { return PutText(v, ClockText(GetDuration())); },
        [modified](const VARIANT&) {
            modified();
            return S_OK;
        });
    table.AddProperty(
        L"AutoStart", kDispAutoStart, VT_BOOL, [this](VARIANT* v) { return PutBool(v, m_autoStart); },
        [this, modified](const VARIANT& v) {
            m_autoStart = v.boolVal ? TRUE : FALSE;
            modified();
            return S_OK;
        });
    // Mute and Rate do not call modified here, because SetMute and SetRate raise the flag
    // themselves when they reach a graph.
    table.AddProperty(
        L"Mute", kDispMute, VT_BOOL, [this](VARIANT* v) { return PutBool(v, GetMute()); },
        [this](const VARIANT& v) {
            SetMute(v.boolVal != VARIANT_FALSE);
            return S_OK;
        });
    table.AddProperty(
        L"Rate", kDispRate, VT_R8, [this](VARIANT* v) { return PutDouble(v, GetRate()); },
        [this](const VARIANT& v) {
            SetRate(v.dblVal);
            return S_OK;
        });
    table.AddProperty(
        L"Balance", kDispBalance, VT_I4, [this](VARIANT* v) { return PutLong(v, m_balance); },
        [this, modified](const VARIANT& v) {
            m_balance = v.lVal;
            modified();
            return S_OK;
        });
    table.AddProperty(
        L"Volume", kDispVolume, VT_I4, [this](VARIANT* v) { return PutLong(v, GetVolume()); },
        [this, modified](const VARIANT& v) {
            SetVolume(v.lVal);
            modified();
            return S_OK;
        });
    table.AddProperty(
        L"Version", kDispVersion, VT_BSTR, [](VARIANT* v) { return PutText(v, L"1, 2, 0, 451"); },
        [modified](const VARIANT&) {
            modified();
            return S_OK;
        });
    table.AddProperty(
        L"FullScreen", kDispFullScreen, VT_I4, [this](VARIANT* v) { return PutLong(v, m_fullScreen); },
        [this, modified](const VARIANT& v) {
            // Both sides are compared as on or off, so writing 2 while the stored value is 1 does
            // not toggle out of full screen.
            if ((v.lVal != 0) != (m_fullScreen != 0)) ToggleFullScreen();
            modified();
            return S_OK;
        });
    table.AddProperty(
        L"RenderMode", kDispRenderMode, VT_I4, [this](VARIANT* v) { return PutLong(v, m_renderMode); },
        [this, modified](const VARIANT& v) {
            ApplyRenderMode(v.lVal);
            modified();
            return S_OK;
        });
    table.AddProperty(
        L"EnableSubtitle", kDispEnableSubtitle, VT_BOOL,
        [this](VARIANT* v) { return PutBool(v, m_settings.bActiveSub); },
        [this, modified](const VARIANT& v) {
            m_settings.bActiveSub = v.boolVal ? 1 : 0;
            ApplySubtitleTarget();
            modified();
            return S_OK;
        });
    // Pages see sizes 0, 1 and 2, which stand for the divisors 54, 44 and 34. The getter works by
    // range, so a divisor between these still has an answer: 50 reads as 0 and 40 as 2. An index
    // outside 0 to 2 leaves the size alone.
    table.AddProperty(
        L"SubtitleSize", kDispSubtitleSize, VT_I4,
        [this](VARIANT* v) {
            const int size = m_subSizeDivisor;
            return PutLong(v, size >= 45 ? 0 : size == 44 ? 1 : 2);
        },
        [this, modified](const VARIANT& v) {
            static const int divisors[] = {54, 44, 34};
            if (v.lVal >= 0 && v.lVal <= 2) SetSubtitleFontSize(1, divisors[v.lVal]);
            modified();
            return S_OK;
        });
    table.AddProperty(
        L"SubtitleMode", kDispSubtitleMode, VT_I4, [this](VARIANT* v) { return PutLong(v, m_subtitleMode); },
        [this, modified](const VARIANT& v) {
            ApplySubtitleTarget(v.lVal);
            modified();
            return S_OK;
        });
    table.AddProperty(
        L"EnableMessage", kDispEnableMessage, VT_BOOL,
        [this](VARIANT* v) { return PutBool(v, m_settings.bActiveMsg); },
        [this, modified](const VARIANT& v) {
            m_settings.bActiveMsg = v.boolVal ? 1 : 0;
            ApplyMessageTarget(m_messageTarget);
            modified();
            return S_OK;
        });
    table.AddProperty(
        L"SpeakerMode", kDispSpeakerMode, VT_I4, [this](VARIANT* v) { return PutLong(v, m_speakerMode); },
        [this, modified](const VARIANT& v) {
            // Negative modes are ignored, though the write still succeeds and marks the control
            // modified.
            if (v.lVal >= 0) m_speakerMode = v.lVal;
            modified();
            return S_OK;
        });
    table.AddProperty(
        L"LogoUrl", kDispLogoUrl, VT_BSTR, [this](VARIANT* v) { return PutText(v, m_logoUrl); },
        [this, modified](const VARIANT& v) {
            SetLogoUrl(VariantText(v));
            modified();
            return S_OK;
        });
    table.AddMethod(L"GetPlayState", kDispGetPlayState, {},
                    [this](vek::com::DispatchCall& c) { return PutLong(c.result, GetPlayState()); });
    table.AddMethod(L"GetVideoWidth", kDispGetVideoWidth, {},
                    [this](vek::com::DispatchCall& c) { return PutLong(c.result, GetVideoWidth()); });
    table.AddMethod(L"GetVideoHeight", kDispGetVideoHeight, {},
                    [this](vek::com::DispatchCall& c) { return PutLong(c.result, GetVideoHeight()); });
    table.AddMethod(L"GetMediaFormat", kDispGetMediaFormat, {},
                    [this](vek::com::DispatchCall& c) { return PutText(c.result, GetMediaFormat()); });
    table.AddMethod(L"play", kDispPlay, {}, [this](vek::com::DispatchCall&) {
        Play();
        return S_OK;
    });
    table.AddMethod(L"stop", kDispStop, {}, [this](vek::com::DispatchCall&) {
        Stop();
        return S_OK;
    });
    table.AddMethod(L"pause", kDispPause, {}, [this](vek::com::DispatchCall&) {
        Pause();
        return S_OK;
    });
    table.AddMethod(L"fastForward", kDispFastForward, {}, [this](vek::com::DispatchCall&) {
        SeekRelative(10.0);
        return S_OK;
    });
    table.AddMethod(L"fastRewind", kDispFastRewind, {}, [this](vek::com::DispatchCall&) {
        SeekRelative(-10.0);
        return S_OK;
    });
    table.AddMethod(L"AsyncCapture", kDispAsyncCapture, {VT_BSTR, VT_BSTR, VT_I4},
                    [this](vek::com::DispatchCall& c) {
                        // The native bool goes back to the page as the number 1 or 0.
                        return PutLong(c.result, AsyncCapture(VariantText(c.args[0]), VariantText(c.args[1]),
                                                              c.args[2].lVal)
                                                     ? 1
                                                     : 0);
                    });
    table.AddMethod(L"CapImageFile", kDispCapImageFile, {VT_BSTR}, [this](vek::com::DispatchCall& c) {
        return PutLong(c.result, CapImageFile(VariantText(c.args[0])));
    });
    table.AddMethod(L"Command", kDispCommand, {VT_BSTR},
                    [](vek::com::DispatchCall& c) { return PutLong(c.result, 0); });
    table.AddMethod(L"AboutBox", kDispAboutBox, {}, [this](vek::com::DispatchCall&) {
        ShowAboutBox();
        return S_OK;
    });
}

// One list serves both directions: when saving, the PX calls write the members out, and when
// loading they fill them, using the last argument where nothing is stored. A renamed entry would
// no longer find its value in pages saved earlier.
void CVekXCtrl::DoPropExchange(CPropExchange* px) {
    long version = 0x00010000;
    PX_Long(px, L"_Version", version, 0x00010000);
    PX_String(px, L"Url", m_url, L"");
    PX_Bool(px, L"Enabled", m_enabled, TRUE);
    PX_Bool(px, L"EnableContextMenu", m_enableContextMenu, TRUE);
    PX_String(px, L"UiMode", m_uiMode, L"-mode:normal");
    PX_Bool(px, L"StretchToFit", m_stretchToFit, FALSE);
    PX_Double(px, L"CurrentPosition", m_position, 0.0);
    PX_Bool(px, L"AutoStart", m_autoStart, FALSE);
    // Mute, subtitle and message live in m_settings, so a local BOOL carries each one: it brings
    // the current setting to a save, and the loading branch below copies it back after a load.
    BOOL mute = m_settings.bMute;
    PX_Bool(px, L"Mute", mute, FALSE);
    PX_Double(px, L"Rate", m_rate, 1.0);
    PX_Long(px, L"Balance", m_balance, 50);
    PX_Long(px, L"Volume", m_volume, 50);
    PX_Long(px, L"RenderMode", m_renderMode, 1);
    BOOL subtitle = m_settings.bActiveSub;
    PX_Bool(px, L"EnableSubtitle", subtitle, TRUE);
    BOOL message = m_settings.bActiveMsg;
    PX_Bool(px, L"EnableMessage", message, TRUE);
    PX_String(px, L"LogoUrl", m_logoUrl, L"");
    // Loading just fills members and settings. The window and the graph get these values later in
    // OnControlCreated, which runs them through the setters.
    if (px->IsLoading()) {
        m_mute = mute;
        m_settings.bMute = mute;
        ApplyRenderMode(m_renderMode);
        m_settings.bActiveSub = subtitle;
        m_settings.bActiveMsg = message;
        m_settings.nVolume = static_cast<int>(m_volume);
    }
}

// Builds the window's contents first and then applies the stored properties, because the setters
// act on the slider, the skin and the video window, which have to exist by then.
void CVekXCtrl::OnControlCreated() {
    if (!BuildSkinUi() && !m_video->m_hWnd) {
        // Without a skin the video window fills the control alone.
        RECT client{};
        ::GetClientRect(m_hWnd, &client);
        if (m_video->CreateVideoWindow(this, client)) m_video->AttachGraph(m_current);
    }
    SetTimer(vekxctrl_impl::kTimerRefresh, 500);
    // This moves the slider only. The volume reaches the graph through SetMute below, which sends
    // the stored volume when sound is on and 0 when it is muted.
    SetSliderVolume(static_cast<int>(m_volume));
    // The stored properties through their setters; the address last (it may
    // resolve a playlist and arm the automatic start).
    EnableWindow(m_enabled);
    SetMute(m_mute);
    ApplyUiMode();
    m_settings.nKeepRatio = m_stretchToFit ? 0 : 1;
    if (!m_logoUrl.empty()) SetLogoUrl(std::wstring(m_logoUrl));
    // The setters take a reference and write to the member of the same name. Passing a copy keeps
    // their argument unchanged while the member is rewritten.
    if (!m_url.empty()) SetUrl(std::wstring(m_url));
    UpdateStateImages();
}

// Undoes the creation while the window still exists. Full screen is left first, then timers and
// background jobs are stopped so that none of them starts something new during the teardown. The
// video window is detached from its graph before it is destroyed, so the graph is not left with a
// dead window.
void CVekXCtrl::OnControlDestroying() {
    if (m_fullScreen) ToggleFullScreen();
    KillTimer(vekxctrl_impl::kTimerRefresh);
    DetachLogoJob();
    DetachUrlJob();
    KillTimer(vekxctrl_impl::kTimerAutoStart);
    CloseMedia();
    DestroySkinUi();
    if (m_video) {
        m_video->AttachGraph(nullptr);
        if (m_video->m_hWnd) m_video->DestroyWindow();
    }
}

// ------------------------------------------------------------ properties

void CVekXCtrl::ApplyRenderMode(long mode) {
    // 1, the control's default, is the renderer the program itself defaults
    // to (the presenter drawing into the video window); other numbers are
    // the engine's renderer choices.
    m_renderMode = mode;
    m_settings.iVideoRenderer = mode == 1 ? m_defaultRenderer : static_cast<int>(mode);
}

// Closes the current media and also clears the subtitle address, so a page has to set Url before
// SubUrl; the other way round, the subtitle is lost.
void CVekXCtrl::SetUrl(const std::wstring& url) {
    Yul::TraceToReceiver(L"CVekXCtrl::SetUrl(%s)", vekxctrl_impl::WithoutUserInfo(url));
    CloseMedia();
    m_url = url;
    m_subUrl.clear();
    DetachUrlJob();
    // A web address is read on a thread of its own.
    if (StartUrlJob(url)) return;
    std::vector<std::wstring> list;
    // A playlist is replaced by its first entry. For anything else an empty string is passed,
    // which tells TakeCheckedUrl to keep m_url as it is.
    TakeCheckedUrl(OpenPlaylist(url, list) && !list.empty() ? list.front() : std::wstring());
}

void CVekXCtrl::TakeCheckedUrl(const std::wstring& first) {
    if (!first.empty()) m_url = first;
    // Both requests are copied and cleared before OpenMedia runs, so a call that comes back here
    // from inside it does not act on them again. A waiting open request wins over the automatic
    // start, which is armed one second ahead and needs the window for its timer.
    const bool open = m_openAfterUrl, play = m_playAfterUrl;
    m_openAfterUrl = m_playAfterUrl = false;
    if (open)
        OpenMedia(m_url, m_subUrl, play);
    else if (m_autoStart && m_hWnd)
        SetTimer(vekxctrl_impl::kTimerAutoStart, 1000);
}

// The address is offered twice: to an open still in progress, and to the media that is open now.
void CVekXCtrl::SetSubUrl(const std::wstring& url) {
    m_subUrl = url;
    // An open under way takes it when it is done.
    SetPendingOpenSubtitle(url);
    OpenSubtitleUrl(url);
}

double CVekXCtrl::GetCurrentPosition() {
    if (!m_current || !m_current->IsOpen()) return 0.0;
    // The graph counts in 100-ns units: 15000000 reads as 1.5 seconds.
    return static_cast<double>(m_current->GetCurrentPosition()) / 10000000.0;
}

bool CVekXCtrl::SeekSeconds(double seconds) {
    LONGLONG units = 0;
    // Nothing is open to seek while an open is under way.
    if (m_openJob || !m_current || !vekxctrl_impl::SecondsToUnits(seconds, &units)) return false;
    // Positions before the start become 0. The graph reports failure with a negative result, which
    // turns into false here.
    return m_current->SetPosition(units < 0 ? 0 : units, false, 0) >= 0;
}

void CVekXCtrl::SetCurrentPosition(double seconds) {
    LONGLONG units = 0;
    if (!vekxctrl_impl::SecondsToUnits(seconds, &units)) return; // not a position: nothing changes
    // The position is kept even when the seek below does not happen, for instance with an open
    // under way, so it is still saved with the control's properties.
    m_position = seconds;
    SeekSeconds(seconds);
}

void CVekXCtrl::SeekRelative(double seconds) {
    if (!m_current || !m_current->IsOpen()) return;
    // Rewinding 10 seconds from second 4 asks for -6, which SeekSeconds turns into the start.
    SeekSeconds(GetCurrentPosition() + seconds);
}

double CVekXCtrl::GetDuration() {
    if (!m_current || !m_current->IsOpen()) return 0.0;
    return static_cast<double>(m_current->GetDuration()) / 10000000.0;
}

bool CVekXCtrl::GetMute() {
    // m_settings holds the real state, and m_mute is a copy refreshed on each read. Code that
    // changes one without the other gets the settings' value here.
    m_mute = m_settings.bMute ? TRUE : FALSE;
    return m_mute;
}

void CVekXCtrl::SetMute(bool mute) {
    m_mute = mute;
    m_settings.bMute = mute ? 1 : 0;
    if (!m_current) return;
    // Muting sends volume 0 to the graph but leaves m_settings.nVolume alone, so switching the
    // sound back on restores the former volume.
    m_current->SetVolume(mute ? 0 : m_settings.nVolume, false);
    SetModifiedFlag();
}

// With nothing open this returns the rate last stored, so a rate set before the media is opened
// reads back correctly.
double CVekXCtrl::GetRate() {
    if (!m_current) return 1.0;
    if (!m_current->IsOpen()) return m_rate;
    m_rate = m_current->GetRate();
    return m_rate;
}

void CVekXCtrl::SetRate(double rate) {
    if (!std::isfinite(rate) || rate <= 0.0) return; // a rate that is none changes nothing
    // The rate is stored even without open media. The graph receives it only when it is open and
    // reports a rate other than 0.
    m_rate = rate;
    if (m_current && m_current->IsOpen() && m_current->GetRate() != 0.0) {
        m_current->SetRate(rate);
        SetModifiedFlag();
    }
}

long CVekXCtrl::GetVolume() {
    if (!m_current) return 0;
    m_volume = m_settings.nVolume;
    return m_volume;
}

// Clamps to 0 to 100, stores the volume and passes it on: -5 becomes 0 and 250 becomes 100. While
// muted, the graph gets nothing and the value waits in m_settings until SetMute(false) sends it.
// The slider moves in both cases.
void CVekXCtrl::SetVolume(long volume) {
    if (!m_current) return;
    if (volume < 0) volume = 0;
    if (volume > 99) volume = 100;
    m_volume = volume;
    m_settings.nVolume = static_cast<int>(volume);
    if (!m_settings.bMute) m_current->SetVolume(static_cast<int>(volume), true);
    SetSliderVolume(static_cast<int>(volume));
    // The first change after creation (the page's own initial value) shows no text.
    if (m_skipVolumeText) {
        m_skipVolumeText = false;
        return;
    }
    SetStatusText(vek::text::FormatPrintf(vekx::LoadText(216), {static_cast<int>(volume)}));
}

long CVekXCtrl::GetPlayState() {
    // During an open the graph's own state does not describe the new media yet, so the job decides
    // the answer. The size and format getters treat a running job as "nothing open" in the same
    // way.
    if (m_openJob) return PlaybackOpening;
    return m_current ? m_current->GetPlaybackState() : 0;
}

// Pages can tell two cases apart: -1 means that no media is open, 0 that the open media has no
// video. GetVideoHeight follows the same rule.
long CVekXCtrl::GetVideoWidth() {
    if (m_openJob || !m_current || !m_current->IsOpen()) return -1;
    if (!m_current->HasVideo()) return 0;
    return m_current->m_sizeSource.cx;
}

long CVekXCtrl::GetVideoHeight() {
    if (m_openJob || !m_current || !m_current->IsOpen()) return -1;
    if (!m_current->HasVideo()) return 0;
    return m_current->m_sizeSource.cy;
}

std::wstring CVekXCtrl::GetMediaFormat() {
    if (m_openJob || !m_current || !m_current->IsOpen()) return {};
    // A graph built twice may forget its code; the one the open found holds.
    const int code = m_current->GetFormatCode();
    return MediaFormatName(code == kFormatCodeUnknown ? m_openCode : code);
}

std::wstring CVekXCtrl::MediaFormatName(int code) {
    // The names pages know, by the kinds of the control's source-type check;
    // a kind without a name gives the empty text.
    switch (code) {
    case MediaFormat::ServiceLink: return L"veks";
    case MediaFormat::ProductContainer: return L"vek";
    case MediaFormat::AviIndexed:
    case MediaFormat::AviOpenDml: return L"avi";
    case MediaFormat::AviUnindexed: return L"avix";
    case MediaFormat::AviNetwork: return L"avis";
    case MediaFormat::AsfIndexed: return L"asf";
    case MediaFormat::AsfUnindexed: return L"asfx";
    case MediaFormat::AsfNetwork: return L"asfw";
    case MediaFormat::MpegProgram: return L"mpg";
    case MediaFormat::MpegTransport: return L"ts";
    case MediaFormat::Mp4: return L"mp4";
    case MediaFormat::Mp4Network: return L"mp4s";
    case MediaFormat::Ogg: return L"ogg";
    case MediaFormat::RealMedia: return L"rm";
    case MediaFormat::Matroska: return L"mkv";
    case MediaFormat::AudioCdTrack: return L"cdda";
    case MediaFormat::VideoCdTrack: return L"cdxa";
    case MediaFormat::Vgm2: return L"vg2";
    case MediaFormat::Dvd: return L"dvd";
    case MediaFormat::EmptyFile: return L"null";
    case MediaFormat::NotRecognised: return L"etc";
    default: return {};
    }
}

// ------------------------------------------------------------ commands

void CVekXCtrl::Play() {
    if ((m_openJob || !m_current || !m_current->IsOpen()) && !m_url.empty()) {
        OpenMedia(m_url, m_subUrl, true);
        return;
    }
    if (m_current && m_current->HasGraph()) m_current->Play(true);
}

void CVekXCtrl::Stop() {
    // An open still under way is given up.
    if (m_openJob) {
        CloseMedia();
        return;
    }
    if (m_current && m_current->HasGraph()) m_current->Stop(0);
}

void CVekXCtrl::Pause() {
    // There is nothing to pause during an open, and the open goes on undisturbed, unlike with
    // Stop.
    if (m_openJob) return;
    if (m_current && m_current->HasGraph()) m_current->Play(false);
}


// The control's keys (what its accelerator table maps to commands).
bool CVekXCtrl::OnKey(UINT vk, bool alt) {
    const bool control = GetKeyState(VK_CONTROL) < 0;
    switch (vk) {
    case VK_SPACE: return OnCommandId(control ? kCmdStop : kCmdPlayPause);
    case VK_LEFT: return OnCommandId(kCmdRewind);
    case VK_RIGHT: return OnCommandId(kCmdForward);
    case 'M': return OnCommandId(kCmdMute);
    case VK_DOWN: return OnCommandId(kCmdVolumeDown);
    case VK_UP: return OnCommandId(kCmdVolumeUp);
    case 'C': return control && OnCommandId(kCmdCopyFrame);
    case VK_RETURN: return alt && OnCommandId(kCmdFullScreen);
    case VK_ESCAPE: return OnCommandId(kCmdFullScreenKey);
    default: return false;
    }
}

bool CVekXCtrl::OnCommandId(UINT id) {
    // A command can fire events or show a modal box, and a page's handler may drop its last
    // reference meanwhile. This reference keeps the control alive to the end, and the result sits
    // in a local because no member may be touched after Release.
    AddRef();
    bool handled = true;
    switch (id) {
    case kCmdPlayPause:
        if ((m_openJob || !m_current || !m_current->IsOpen()) && !m_url.empty())
            OpenMedia(m_url, m_subUrl, true);
        else if (m_current && m_current->HasGraph())
            m_current->TogglePlayPause();
        break;
    case kCmdRewind:
        ShowControlBarBriefly();
        SeekRelative(-10.0);
        break;
    case kCmdForward:
        ShowControlBarBriefly();
        SeekRelative(10.0);
        break;
    case kCmdStop: Stop(); break;
    case kCmdMute:
        if (m_current) {
            const bool mute = !GetMute();
            SetMute(mute);
            UpdateStateImages();
            SetStatusText(vekx::LoadText(mute ? 217 : 218));
        }
        break;
    case kCmdVolumeDown:
    case kCmdVolumeUp:
        ShowControlBarBriefly();
        if (m_current) {
            // The volume keys also end a mute. The setting has to be cleared first, because
            // SetVolume passes nothing to the graph while bMute is set. Steps are 5 wide and
            // SetVolume clamps them, so 98 goes up to 100 and 3 goes down to 0.
            m_settings.bMute = 0;
            m_mute = FALSE;
            SetVolume(m_settings.nVolume + (id == kCmdVolumeUp ? 5 : -5));
        }
        break;
    case kCmdFullScreen:
    case kCmdFullScreenKey: ToggleFullScreen(); break;
    case kCmdCloseAll:
    case ID_CLOSE_ALL: // the engine's own request after a failed build
        CloseMedia();
        break;
    case kCmdCopyFrame: CopyFrameToClipboard(); break;
    case kCmdAbout: ShowAboutBox(); break;
    case kCmdOpen:
        // Opens unconditionally, even when media is already open, which kCmdPlayPause would merely
        // toggle.
        OpenMedia(m_url, m_subUrl, true);
        break;
    default: handled = false; break;
    }
    Release();
    return handled;
}

bool CVekXCtrl::CopyFrameToClipboard() {
    if (!m_current) return false;
    const int state = m_current->GetPlaybackState();
    // There is a frame to copy only while playing or paused; in other states the command fails
    // without a message.
    if (state != PlaybackPlaying && state != PlaybackPaused) return false;
    // Success only when the filter took the request.
    if (FAILED(m_current->CaptureToClipboard())) return false;
    SetStatusText(vekx::LoadText(60039));
    if (state == PlaybackPaused) m_current->StepFrame(4);
    return true;
}

void CVekXCtrl::LayoutVideo() {
    // WM_SIZE can come before the video window exists or after it is gone, so both windows are
    // checked.
    if (!m_video || !m_video->m_hWnd || !m_hWnd) return;
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    m_video->MoveWindow(&client, TRUE);
    m_video->UpdateVideoLayout();
}

namespace vekxctrl_impl {
INT_PTR CALLBACK AboutProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) return TRUE;
    // Windows sends IDCANCEL for Esc and for the title bar's close button, so these end the dialog
    // just as OK does.
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}
} // namespace vekxctrl_impl

void CVekXCtrl::ShowContextMenu(LPARAM at) {
    if (!m_enableContextMenu || !m_hWnd) return;
    HMENU menu = CreatePopupMenu();
    if (!menu) return;
    AppendMenuW(menu, MF_STRING, kCmdPlayPause, L"Play/Pause \tSpace");
    AppendMenuW(menu, MF_STRING, kCmdStop, L"Stop \tCtrl+Space");
    AppendMenuW(menu, MF_STRING, kCmdRewind, L"Backward 10 sec \tLeft");
    AppendMenuW(menu, MF_STRING, kCmdForward, L"Forward 10 sec \tRight");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING | (GetMute() ? MF_CHECKED : 0), kCmdMute, L"Mute \tM");
    AppendMenuW(menu, MF_STRING | (m_fullScreen ? MF_CHECKED : 0), kCmdFullScreen, L"Full Screen \tAlt+Enter");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, kCmdAbout, L"About VekX...");
    // The two words are screen coordinates and can be negative on a monitor left of or above the
    // primary one. The cast to short keeps the sign: 0xFFF6 becomes -10 rather than 65526.
    POINT pt{static_cast<short>(LOWORD(at)), static_cast<short>(HIWORD(at))};
    // WM_CONTEXTMENU carries -1 when the menu was asked for from the keyboard. There is no mouse
    // position then, so the menu opens at the control's top left corner.
    if (at == static_cast<LPARAM>(-1)) {
        pt = POINT{0, 0};
        ::ClientToScreen(m_hWnd, &pt);
    }
    // TrackPopupMenu runs a message loop of its own, in which the page may let go of the control.
    // The reference lasts until the chosen command has finished.
    AddRef();
    m_contextMenuOpen = true;
    ShowCursorState(true);
    // TPM_RETURNCMD makes the call return the chosen id, or 0 when the menu was dismissed. The
    // command thus runs after the menu is destroyed and m_contextMenuOpen is cleared, not from
    // inside the menu's loop.
    const UINT chosen = static_cast<UINT>(
        TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, pt.x, pt.y, 0, m_hWnd, nullptr));
    m_contextMenuOpen = false;
    DestroyMenu(menu);
    if (chosen) OnCommandId(chosen);
    Release();
}

void CVekXCtrl::ShowAboutBox() {
    // The dialog is described in code, so no dialog resource has to be loaded. Positions and sizes
    // are in dialog units, which scale with the font given here.
    DialogTemplate about;
    about.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
    about.x = 34;
    about.y = 22;
    about.cx = 203;
    about.cy = 75;
    about.caption = L"About VekX...";
    about.fontFace = L"MS Sans Serif";
    about.pointSize = 9;
    about.items = {
        {L"Static", L"VekX Control, Version 1.1", -1, WS_CHILD | WS_VISIBLE | SS_LEFT, 0, 40, 10, 170, 8},
        {L"Static", L"Copyright (C) the Vek authors", -1, WS_CHILD | WS_VISIBLE | SS_LEFT, 0, 40, 25, 160, 8},
        {L"Button", L"OK", IDOK, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 160, 55, 35, 15},
        {L"Static", L"All rights reserved.", -1, WS_CHILD | WS_VISIBLE | SS_LEFT, 0, 40, 40, 160, 8},
    };
    // The dialog is modal and pumps messages, so the control holds itself until it closes.
    AddRef();
    DialogBoxIndirectParamW(nullptr, &about, m_hWnd, vekxctrl_impl::AboutProc, 0);
    Release();
}

// ------------------------------------------------------------ notifications

LRESULT CVekXCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Ids that come from a function call are not compile-time constants and cannot be case labels,
    // so they are compared one by one ahead of the switch. The done messages carry a number from
    // the finished job, which goes to the matching handler on the window's thread.
    if (message == LogoDoneMessage()) {
        OnLogoDone(static_cast<int>(wParam));
        return 0;
    }
    if (message == UrlDoneMessage()) {
        OnUrlDone(static_cast<int>(wParam));
        return 0;
    }
    if (message == CompanionDoneMessage()) {
        OnCompanionDone(static_cast<int>(wParam));
        return 0;
    }
    if (message == SubtitleDoneMessage()) {
        OnSubtitleDone(static_cast<int>(wParam));
        return 0;
    }
    if (message == OpenDoneMessage()) {
        OnOpenDone(static_cast<int>(wParam));
        return 0;
    }
    if (message == WM_YXCONSLIDER_POSCHANGE) {
        OnSliderPosChange(static_cast<int>(wParam), static_cast<int>(lParam));
        return 0;
    }
    if (message == WM_VEK_PBSTATE) {
        OnPlaybackState(static_cast<int>(wParam), static_cast<int>(lParam));
        return 0;
    }
    if (message == WM_VEK_PBEOF) {
        OnEndOfStream();
        return 0;
    }
    if (message == WM_VEK_PBERROR) {
        // Playback errors go straight to the page as an event, with no box and without closing the
        // media.
        FireEvent(vekx::kEventVekxError, {static_cast<LONG>(wParam)});
        return 0;
    }
    if (message == WM_YNF_ERROR) {
        OnNetworkError(static_cast<int>(wParam));
        return 0;
    }
    if (message == WM_YNF_ERROR_SOCKET) {
        OnSocketError(static_cast<int>(wParam));
        return 0;
    }
    if (message == WM_YNF_ERROR_RESPONSE) {
        OnResponseError(static_cast<int>(wParam));
        return 0;
    }
    if (message == WM_VEK_ERRORMSG) {
        OnErrorMessage(static_cast<int>(wParam), lParam);
        return 0;
    }
    switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        // Alt combinations arrive as WM_SYSKEYDOWN, which is how OnKey learns about Alt. Keys it
        // does not take go on to the base class, so system keys such as Alt+F4 keep working.
        if (OnKey(static_cast<UINT>(wParam), message == WM_SYSKEYDOWN)) return 0;
        break;
    case WM_COMMAND:
        if (OnCommandId(LOWORD(wParam))) return 0;
        break;
    case WM_MOUSEWHEEL: {
        // The wheel distance is signed and sits in the high word. Only its sign counts: a message
        // with 240 moves the volume by one step of 5, just like one with 120.
        const short delta = static_cast<short>(HIWORD(wParam));
        if (delta > 0) OnCommandId(kCmdVolumeUp);
        if (delta < 0) OnCommandId(kCmdVolumeDown);
        return TRUE;
    }
    case WM_CONTEXTMENU: ShowContextMenu(lParam); return 0;
    // Posted rather than called, so the switch to full screen happens after the double-click has
    // been fully handled, and it takes the same WM_COMMAND path as the other commands.
    case WM_LBUTTONDBLCLK: PostMessageW(m_hWnd, WM_COMMAND, kCmdFullScreen, 0); return 0;
    case WM_CLOSE:
        // Never closes the control; in full screen it goes back into the page.
        if (m_fullScreen) ToggleFullScreen();
        return 0;
    case WM_TIMER:
        // Windows timers repeat until killed. The status, info and automatic-start timers are
        // meant to fire once, so each is killed before its work is done; the refresh and
        // keep-awake branches leave theirs running.
        if (wParam == vekxctrl_impl::kTimerStatusClear) {
            KillTimer(vekxctrl_impl::kTimerStatusClear);
            SetStatusText(1, L"");
            return 0;
        }
        if (wParam == vekxctrl_impl::kTimerInfoClear) {
            KillTimer(vekxctrl_impl::kTimerInfoClear);
            SetStatusText(2, L"");
            return 0;
        }
        if (wParam == vekxctrl_impl::kTimerRefresh) {
            OnRefreshTimer();
            return 0;
        }
        if (wParam == vekxctrl_impl::kTimerControlBar) {
            OnControlBarTimer();
            return 0;
        }
        if (wParam == 2) {
            OnCursorTimer();
            return 0;
        }
        if (wParam == vekxctrl_impl::kTimerKeepAwake) {
            KeepAwakeStep();
            return 0;
        }
        if (wParam == vekxctrl_impl::kTimerAutoStart) {
            // Killed before Play, because opening media can run for a while or pump messages, and
            // a second tick would start it again.
            KillTimer(vekxctrl_impl::kTimerAutoStart);
            AddRef();
            Play();
            Release();
            return 0;
        }
        break;
    case WM_SIZE:
        if (m_skin)
            FitSkinWindow();
        else
            LayoutVideo();
        break;
    case WM_PARENTNOTIFY:
        // A click into the skin or the video window: the keys come here after it.
        switch (LOWORD(wParam)) {
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_XBUTTONDOWN: TakeFocusOnClick(); break;
        default: break;
        }
        break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN: TakeFocusOnClick(); break;
    // Claims that the background is already erased, so Windows does not paint it before the video
    // or skin is drawn, which would flicker.
    case WM_ERASEBKGND: return 1;
    case WM_MOUSEMOVE: OnMouseMoved(); break;
    case WM_SETFOCUS: {
        // The base class handles the focus change first. In full screen a two-second timer is then
        // started, whose tick goes to OnCursorTimer.
        const LRESULT r = COleControl::WindowProc(message, wParam, lParam);
        if (m_fullScreen) SetTimer(2, 2000);
        return r;
    }
    case WM_KILLFOCUS: {
        const LRESULT r = COleControl::WindowProc(message, wParam, lParam);
        OnFocusLost();
        return r;
    }
    default: break;
    }
    return COleControl::WindowProc(message, wParam, lParam);
}

// Handles a state change from the engine: it updates the status text, the keep-awake hold and the
// logo, then the buttons, and tells the page last, so a handler that queries the control finds it
// up to date.
void CVekXCtrl::OnPlaybackState(int state, int percent) {
    switch (state) {
    case PlaybackClosed:
        SetStatusText(L"File Closed");
        StopKeepAwake();
        break;
    case PlaybackOpening:
        SetStatusText(vek::text::FormatPrintf(L"Loading : %d%%", {percent}));
        break;
    case PlaybackStopped:
        SetStatusText(L"Stop");
        StopKeepAwake();
        ShowLogo(true);
        break;
    case PlaybackPaused:
        SetStatusText(L"Pause");
        StopKeepAwake();
        break;
    case PlaybackPlaying:
        SetStatusText(L"Play");
        // The first hold is taken at once and the timer renews it every 30 seconds. Pausing,
        // stopping and closing end it; buffering leaves it in place, since playback is expected to
        // go on.
        KeepAwakeStep();
        if (m_hWnd) SetTimer(vekxctrl_impl::kTimerKeepAwake, 30000);
        ShowLogo(false);
        break;
    case PlaybackBuffering:
        // A percentage of 0 leaves the previous text in place instead of showing "0%".
        if (percent != 0) SetStatusText(vek::text::FormatPrintf(L"Buffering : %d%%", {percent}));
        break;
    default: break;
    }
    UpdateStateImages();
    FireEvent(vekx::kEventVekxState, {state});
}

// Keeping the screen awake while playing: the desktop's idle inhibition, held
// while any control of the process plays and given back when the last stops.
namespace vekxctrl_impl {
// Counts controls, not calls: m_keepAwakeHeld lets each control add itself once, however often
// KeepAwakeStep runs.
int g_keepAwakeHolders = 0;
} // namespace vekxctrl_impl

void CVekXCtrl::KeepAwakeStep() {
    const long state = GetPlayState();
    // A tick that arrives after playback has ended must not take the hold again.
    if (state != PlaybackPlaying && state != PlaybackBuffering) return;
    if (!m_keepAwakeHeld) {
        m_keepAwakeHeld = true;
        ++vekxctrl_impl::g_keepAwakeHolders;
    }
    // Asked again on each tick: a desktop service that started later is used.
    vek::user::ScreenSaverInhibitor::Instance().Hold();
}

void CVekXCtrl::StopKeepAwake() {
    if (m_hWnd) KillTimer(vekxctrl_impl::kTimerKeepAwake);
    if (!m_keepAwakeHeld) return;
    m_keepAwakeHeld = false;
    // With two controls playing, the first to stop brings the count from 2 to 1 and the screen
    // stays awake; the second brings it to 0 and releases the inhibitor. Repeated calls from a
    // control without a hold return before this line.
    if (--vekxctrl_impl::g_keepAwakeHolders == 0) vek::user::ScreenSaverInhibitor::Instance().Release();
}

bool CVekXCtrl::KeepsAwake() const {
    return m_keepAwakeHeld;
}

void CVekXCtrl::OnEndOfStream() {
    // A page's handler for the first event may let go of the control, and the second event still
    // has to be sent.
    AddRef();
    FireEvent(vekx::kEventEndOfStream, {0});
    FireEvent(vekx::kEventVekxState, {0});
    Release();
}

void CVekXCtrl::ShowError(const std::wstring& text, UINT icon) {
    // A box is modal: a page's handler may close or replace the media while it
    // shows, so the control stays alive through it.
    AddRef();
    ::MessageBoxW(m_hWnd, text.c_str(), L"\uBCA1\uD50C\uB808\uC774\uC5B4", MB_OK | icon);
    Release();
}

// Chooses a text by code, shows it and then closes the media. The code is printed as eight hex
// digits, so 0x1001 appears as 0x00001001. Each text must keep exactly one number placeholder,
// because the same single argument is formatted into whichever was chosen.
void CVekXCtrl::OnNetworkError(int code) {
    const wchar_t* text = nullptr;
    switch (code) {
    case 0x1001: text = L"Cannot connect to the streaming server.\n\nError Code : 0x%08x"; break;
    case 0x1002: text = L"Streaming server is not responding. Canceling request.\n\nError code: 0x%08x"; break;
    case 0x1101: text = L"Failed to create memory cache.\n\nError code: 0x%08x"; break;
    case 0x1102: text = L"Failed to create file cache.\n\nError code: 0x%08x"; break;
    case 0x1103: return; // no box; the media stays open
    case 0x1200: text = L"Error has been returned from streaming server.\n\nError code: 0x%08x"; break;
    case 0x1301: text = L"This format is not for streaming.\n\nError code : 0x%08x"; break;
    case 0x1201:
        // For this code the media source has its own explanation, which replaces the fixed texts.
        // Without a current graph there is none to ask, and the general text is used.
        if (m_current) {
            const std::wstring media = GetCurrentMediaPath();
            ShowError(m_current->GetSourceErrorText(), MB_ICONINFORMATION);
            if (GetCurrentMediaPath() == media) CloseMedia();
            return;
        }
        [[fallthrough]];
    default: text = L"Error detected. \n\nError code: 0x%08x"; break;
    }
    // The path is noted before the box, because messages keep flowing while it is open. The media
    // is closed only if the path is still the same afterwards.
    const std::wstring media = GetCurrentMediaPath();
    ShowError(vek::text::FormatPrintf(text, {static_cast<unsigned>(code)}), 0);
    // The page may have opened something else while the box showed.
    if (GetCurrentMediaPath() == media) CloseMedia();
}

void CVekXCtrl::OnSocketError(int code) {
    static const wchar_t* const proxyTexts[] = {
        L"Cannot connect to proxy server\n(Preferences->Online tab) Check proxy setting again.\n\nError code: 0x%08x",
        L"Error detected while requesting to connect to proxy server.\n\nError code: 0x%08x",
        L"User verification is required to use proxy server.\n(Preferences->Online tab) Check proxy setting "
        L"again.\n\nError code: 0x%08x",
        L"Proxy server verification failed.\n\nError code: 0x%08x",
        L"Failed user verification of proxy server.\n(Preferences->Online tab) Check proxy setting again.\n\nError "
        L"code: 0x%08x",
        L"User verification is required to use proxy server.\n(Preferences->Online tab) Check proxy setting "
        L"again.\n\nError code: 0x%08x",
    };
    // Codes 61697 to 61702 map to entries 0 to 5, so 61699 picks entry 2. The range and the table
    // must change together, or the index runs past the end. Other codes get the general connection
    // text.
    const wchar_t* text = code >= 61697 && code <= 61702 ? proxyTexts[code - 61697]
                                                         : L"Cannot connect to the streaming server.\n\nError Code : 0x%08x";
    const std::wstring media = GetCurrentMediaPath();
    ShowError(vek::text::FormatPrintf(text, {static_cast<unsigned>(code)}), MB_ICONERROR);
    if (GetCurrentMediaPath() == media) CloseMedia();
}

void CVekXCtrl::OnResponseError(int code) {
    const wchar_t* text = L"Error detected. \n\nError code: 0x%08x";
    UINT icon = MB_ICONERROR;
    switch (code) {
    case 257: text = L"Service protocol is not matched.\n\nError code: 0x%08x"; break;
    case 258: text = L"Streaming server is overloaded.\nTry again later.\n\nError code: 0x%08x"; break;
    case 273:
    case 276: text = L"Failed to log in.  \nPlease contact the service administrator.\n\nError code: 0x%08x"; break;
    case 274: text = L"Invalid user ID.\n\nError Code: 0x%08x"; break;
    case 275: text = L"Invalid user password.\n\nError code: 0x%08x"; break;
    default: break;
    }
    std::wstring message;
    // These codes concern a single item of a service, so the text names its title and viewer. If
    // the link cannot be parsed, message stays empty and the general text below is used.
    if (code >= 288 && code <= 295) {
        // The item's title and viewer, from the link being played.
        ServiceItemInfo item;
        if (m_current && ParseServiceItemInfo(m_current->GetMediaPath(), &item)) {
            const wchar_t* itemText =
                code == 293 ? L"Movie title: %s (%d,%d,%d)\nCustomer: %s\n\nUser is not allowed to watch this "
                              L"movie. Ask to the service administrator for more information. \n\nError code: 0x%08x"
                            : L"Movie title: %s (%d,%d,%d)\nCustomer: %s\n\nVerification error.\nAsk to the "
                              L"service administrator.\n\nError code: 0x%08x";
            // The arguments must follow the placeholders of both texts in order: title, three
            // numbers, viewer, code. Code 293 is shown without an icon, the others with the error
            // icon.
            message = vek::text::FormatPrintf(itemText, {item.title, item.n1, item.n2, item.n3, item.viewer,
                                                         static_cast<unsigned>(code)});
            icon = code == 293 ? 0 : MB_ICONERROR;
        }
    }
    if (message.empty()) message = vek::text::FormatPrintf(text, {static_cast<unsigned>(code)});
    const std::wstring media = GetCurrentMediaPath();
    ShowError(message, icon);
    if (GetCurrentMediaPath() == media) CloseMedia();
}

// Shows the engine's message for a failed build or a missing decoder. Unlike the network handlers,
// it leaves the media open after its plain boxes; only the media-type dialog can lead to a close.
void CVekXCtrl::OnErrorMessage(int code, LPARAM dialog) {
    const wchar_t* text = nullptr;
    switch (code) {
    case 257:
        // The graph's prepared media-type dialog: ours to show and delete.
        if (auto* box = AsMediaTypeErrorDialog(dialog)) {
            const std::wstring media = GetCurrentMediaPath();
            // The dialog is modal, so the control holds itself until the result has been dealt
            // with. The dialog is deleted before CloseMedia runs, and a result of 10 closes the
            // media only if the same path is still current.
            AddRef();
            const INT_PTR result = box->DoModal();
            delete box;
            if (result == 10 && GetCurrentMediaPath() == media) CloseMedia();
            Release();
        }
        return;
    case 0:
    // These two codes carry nothing to report, so no box appears.
    case -1: return;
    case 1:
        text = L"Cannot reset DirectShow.\nThis software will perfectly operate with DirectX 7.0 and higher.\nError "
               L"code: 0x%08x";
        break;
    case 17: text = L"Failed to open media file. \n\nError code: 0x%08x"; break;
    case 81: {
        // The playback-failure dialog for the media, with the text as its message.
        CDlgErrorMediaFile box(GetCurrentMediaPath(), nullptr);
        box.SetMessage(vek::text::FormatPrintf(
            L"Cannot play this media file.                     Error code: 0x%08x\r\n\r\n- Confirm location "
            L"path of the media file.\r\n- This media file is possible to be not supportable or to be "
            L"damaged.\r\n- Confirm that appropriate codec is installed to play this media file.",
            {static_cast<unsigned>(code)}));
        // This box is shown directly rather than through ShowError, so it needs its own reference
        // for the time it is open.
        AddRef();
        box.DoModal();
        Release();
        return;
    }
    case 83:
        text = L"Audio can not be played. \r\nConfirm that appropriate codec is installed to play this media "
               L"file.\r\n\r\nError code: 0x%08x";
        break;
    case 84:
        text = L"Video can not be played. \r\nConfirm that appropriate codec is installed to play this media "
               L"file.\r\n\r\nError code: 0x%08x";
        break;
    case 85:
        text = L"Part of this file does not support streaming.\r\nConfirm that appropriate codec is installed to "
               L"play this media file.\r\n\r\nError code: 0x%08x";
        break;
    case 97:
        text = L"Cannot play the media file.\r\nInstall appropriate codec from VEK Player homepage.\r\n\r\nError "
               L"code: 0x%08x";
        break;
    case 99:
        text = L"Audio can not be played\r\nInstall appropriate codec from VEK Player homepage.\r\n\r\n* Low "
               L"quality, High quality: MP3 (MPEG-Audio Layer3)\r\n* Extra high quality: AC3 (AC3 Audio)\r\n\r\n"
               L"Error Code: 0x%08x";
        break;
    case 100:
        text = L"Video can not be played.\r\nInstall appropriate codec from VEK Player homepage.\r\n\r\nError "
               L"code: 0x%08x";
        break;
    case 101:
        text = L"Part of this file does not support streaming.\r\nInstall appropriate codec from VEK Player "
               L"homepage.\r\n\r\nError code: 0x%08x";
        break;
    default: text = L"Error detected.\n\nError Code: 0x%08x"; break;
    }
    ShowError(vek::text::FormatPrintf(text, {static_cast<unsigned>(code)}), 0);
}
