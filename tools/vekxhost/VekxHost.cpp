// The control container: module loading, the site object, the safety
// handshake, calls by DISPID, events and teardown.

#include "tools/vekxhost/VekxHost.h"

#include "platform/com/ClassFactory.h"
#include "platform/com/ComRuntime.h"
#include "platform/core/Module.h"
#include "platform/registry/Registry.h"
#include "platform/text/TextConv.h"
#include "platform/user/WinUser.h"

#include <atomic>
#include <chrono>
#include <cwctype>
#include <sstream>
#include <thread>

namespace vekxhost {

namespace {

// The control's event interface, {46899D92-473E-413E-9F47-8D0765860AE9}.
VEK_GUID(kEventsIid, 0x46899D92, 0x473E, 0x413E, 0x9F, 0x47, 0x8D, 0x07, 0x65, 0x86, 0x0A, 0xE9);

LRESULT CALLBACK HostWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// The class is registered once, on the first call, by the initialiser of the static; later calls
// only return the name.
const wchar_t* HostWindowClass() {
    static const wchar_t* name = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = HostWindowProc;
        wc.lpszClassName = L"VekxHostWindow";
        // Win32 takes a system colour here as its index plus one, so that index 0 is not mistaken
        // for a null brush.
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
        RegisterClassW(&wc);
        return L"VekxHostWindow";
    }();
    return name;
}

// Null when there is no module or no such export, so callers test one pointer for both cases. The
// cast is unchecked: F has to match the export's real signature.
template <class F> F Proc(HMODULE module, const char* name) {
    return module ? reinterpret_cast<F>(GetProcAddress(module, name)) : nullptr;
}

// A page's <param> values: texts, which the control converts to its types.
class ParamBag final : public IPropertyBag {
public:
    // Keeps a reference to the caller's list, not a copy, so the list must outlive the bag. Adopt
    // builds the bag on its stack and uses it only for the one Load call.
    explicit ParamBag(const std::vector<std::pair<std::wstring, std::wstring>>& params) : m_params(params) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = (riid == IID_IUnknown || riid == IID_IPropertyBag) ? static_cast<IPropertyBag*>(this) : nullptr;
        if (!*ppv) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_ref; }
    STDMETHODIMP_(ULONG) Release() override { return --m_ref; } // lives on the caller's stack
    // Finds the first parameter whose name matches without regard to case, so of two duplicates
    // the earlier one counts. The caller's value is written only on success: a text that cannot be
    // converted gives E_FAIL, a name not in the list E_INVALIDARG, and both leave it untouched.
    STDMETHODIMP Read(LPCOLESTR name, VARIANT* value, IErrorLog*) override {
        if (!name || !value) return E_POINTER;
        for (const auto& [key, text] : m_params) {
            if (key.size() != std::wcslen(name)) continue;
            bool same = true;
            for (size_t i = 0; i < key.size() && same; ++i)
                same = std::towlower(key[i]) == std::towlower(name[i]);
            if (!same) continue;
            VARIANT source;
            VariantInit(&source);
            source.vt = VT_BSTR;
            source.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
            // On entry the variant's type says what the control wants; VT_EMPTY means no
            // preference and gets the text as it is. With VT_I4 the text "12" arrives as the
            // number 12.
            const VARTYPE wanted = value->vt == VT_EMPTY ? VT_BSTR : value->vt;
            VARIANT converted;
            VariantInit(&converted);
            HRESULT hr;
            // The lower-case words true and false are mapped here directly; other Boolean
            // spellings are left to VariantChangeType.
            if (wanted == VT_BOOL && (text == L"true" || text == L"false")) {
                converted.vt = VT_BOOL;
                converted.boolVal = text == L"true" ? VARIANT_TRUE : VARIANT_FALSE;
                hr = S_OK;
            } else {
                hr = VariantChangeType(&converted, &source, 0, wanted);
            }
            VariantClear(&source);
            if (FAILED(hr)) return E_FAIL;
            *value = converted;
            // The converted variant was handed over bit by bit, so any string in it now belongs to
            // the caller and is not cleared here.
            return S_OK;
        }
        return E_INVALIDARG;
    }
    STDMETHODIMP Write(LPCOLESTR, VARIANT*) override { return E_NOTIMPL; }

private:
    std::atomic<ULONG> m_ref{1};
    const std::vector<std::pair<std::wstring, std::wstring>>& m_params;
};

} // namespace

// An id without a name still gets a usable one: 7 becomes "Event7", which WaitForEvent and a
// script's wait line can ask for.
std::wstring EventName(DISPID id) {
    switch (id) {
    case 1: return L"EndOfStream";
    case 2: return L"VekxError";
    case 3: return L"VekxState";
    default: return L"Event" + std::to_wstring(id);
    }
}

// The client site, the in-place site and the event sink in one object.
class Host::Site final : public IOleClientSite, public IOleInPlaceSite, public IDispatch {
public:
    explicit Site(Host& host) : m_host(host) {}
    // Called by Host::Destroy. The control may hold references to the site beyond that point; from
    // then on GetWindow fails, activation is refused and incoming events are dropped instead of
    // reaching the host.
    void Detach() { m_attached = false; }

    // IUnknown is reachable through three bases, so it is always answered through IOleClientSite:
    // COM compares objects by that one pointer. IOleWindow is served by the in-place site, which
    // derives from it. The control's event interface is answered with the plain IDispatch, since
    // its events arrive through Invoke.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IOleClientSite)
            *ppv = static_cast<IOleClientSite*>(this);
        else if (riid == IID_IOleWindow || riid == IID_IOleInPlaceSite)
            *ppv = static_cast<IOleInPlaceSite*>(this);
        else if (riid == IID_IDispatch || riid == kEventsIid)
            *ppv = static_cast<IDispatch*>(this);
        else
            *ppv = nullptr;
        if (!*ppv) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_ref; }
    // The count starts at 1 for the host. The site deletes itself on the last release, which may
    // come from the control after the host has let go.
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG left = --m_ref;
        if (!left) delete this;
        return left;
    }
    // IOleClientSite
    STDMETHODIMP SaveObject() override { return S_OK; }
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
    // The site has no container to offer; the out pointer is cleared so that the control does not
    // read a stale one.
    STDMETHODIMP GetContainer(IOleContainer** container) override {
        if (container) *container = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP ShowObject() override { return S_OK; }
    STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
    STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }
    // IOleInPlaceSite
    STDMETHODIMP GetWindow(HWND* hwnd) override {
        if (!hwnd) return E_POINTER;
        *hwnd = m_attached ? m_host.m_window : nullptr;
        return *hwnd ? S_OK : E_FAIL;
    }
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP CanInPlaceActivate() override { return m_attached ? S_OK : S_FALSE; }
    STDMETHODIMP OnInPlaceActivate() override { return S_OK; }
    STDMETHODIMP OnUIActivate() override { return S_OK; }
    // Hands out no frame or document window, so there are no menus or borders to negotiate.
    // Position and clip are the same rectangle, the one given to Adopt, so the control fills its
    // whole area.
    STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** doc, LPRECT pos, LPRECT clip,
                                  OLEINPLACEFRAMEINFO* info) override {
        if (frame) *frame = nullptr;
        if (doc) *doc = nullptr;
        if (pos) *pos = m_rect;
        if (clip) *clip = m_rect;
        if (info) {
            info->fMDIApp = FALSE;
            info->hwndFrame = m_host.m_window;
            info->haccel = nullptr;
            info->cAccelEntries = 0;
        }
        return S_OK;
    }
    STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
    STDMETHODIMP OnUIDeactivate(BOOL) override { return S_OK; }
    STDMETHODIMP OnInPlaceDeactivate() override { return S_OK; }
    STDMETHODIMP DiscardUndoState() override { return S_OK; }
    STDMETHODIMP DeactivateAndUndo() override { return S_OK; }
    STDMETHODIMP OnPosRectChange(LPCRECT) override { return S_OK; }
    // IDispatch: the event sink
    STDMETHODIMP GetTypeInfoCount(UINT* count) override {
        if (count) *count = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    // Reports success for every id, known or not, so the control never sees an error from its
    // event sink.
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override {
        if (m_attached) m_host.OnEvent(id, params);
        return S_OK;
    }

    // A starting size only: Adopt overwrites it before the control is given the site.
    RECT m_rect{0, 0, 480, 360};

private:
    std::atomic<ULONG> m_ref{1};
    Host& m_host;
    bool m_attached = true;
};

// Joins a single-threaded apartment, so the thread that creates the host must also run its
// messages and destroy it; the destructor holds the matching CoUninitialize.
Host::Host() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

// The order matters: the control goes first, because the module can agree to unload only when its
// objects are gone. The host window follows, as the control was activated inside it, and COM is
// left last.
Host::~Host() {
    Destroy();
    UnloadModule();
    if (m_window) DestroyWindow(m_window);
    CoUninitialize();
}

// The size counts only on the call that creates the window. Later calls return the same window
// whatever they pass, and it stays in use from one control to the next.
HWND Host::Window(int width, int height) {
    if (!m_window)
        m_window = CreateWindowExW(0, HostWindowClass(), L"VekX host", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 40, 40,
                                   width, height, nullptr, nullptr, nullptr, nullptr);
    return m_window;
}

// A failed registration returns false but leaves the module loaded; it is let go by the next
// UnloadModule.
bool Host::LoadModule(const std::wstring& path, bool registerIt) {
    UnloadModule();
    m_module = LoadLibraryW(path.c_str());
    if (!m_module) return false;
    if (registerIt && FAILED(RegisterModule())) return false;
    return true;
}

// Follows the path COM itself would take: ProgID to CLSID, then the default value of
// CLSID\{...}\InprocServer32, which names the module file. The module is loaded without
// registering it, since the lookup has just shown that it is registered.
bool Host::LoadByProgId(const std::wstring& progId) {
    CLSID clsid{};
    if (FAILED(CLSIDFromProgID(progId.c_str(), &clsid))) return false;
    // A GUID in braces is 38 characters, 39 with the terminating zero.
    wchar_t text[40] = {};
    StringFromGUID2(clsid, text, 40);
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, (std::wstring(L"CLSID\\") + text + L"\\InprocServer32").c_str(), 0,
                      KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    wchar_t path[4096] = {};
    // One character is held back from the size, so the zero-filled buffer ends the path even if
    // the stored value has no terminator. A value too long for the buffer makes the query fail,
    // and with it the load.
    DWORD size = sizeof path - sizeof(wchar_t);
    DWORD type = 0;
    const LSTATUS status = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(path), &size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS && type == REG_SZ && LoadModule(path, false);
}

HRESULT Host::RegisterModule() {
    auto reg = Proc<HRESULT (*)()>(m_module, "DllRegisterServer");
    return reg ? reg() : E_FAIL;
}

HRESULT Host::UnregisterModule() {
    auto unreg = Proc<HRESULT (*)()>(m_module, "DllUnregisterServer");
    return unreg ? unreg() : E_FAIL;
}

// Without the export the out pointer is not written, which is why Create starts its factory
// pointer at null.
HRESULT Host::GetClassObject(REFCLSID clsid, IClassFactory** factory) {
    auto get = Proc<HRESULT (*)(REFCLSID, REFIID, void**)>(m_module, "DllGetClassObject");
    if (!get) return E_FAIL;
    return get(clsid, IID_IClassFactory, reinterpret_cast<void**>(factory));
}

// Ends any earlier control, then makes a new one through the module's class factory. A success
// code with a null pointer is turned into E_FAIL. The reference from CreateInstance is passed on
// to Adopt, so it is not released here.
HRESULT Host::Create(REFCLSID clsid, const std::vector<std::pair<std::wstring, std::wstring>>& params, bool activate,
                     RECT rect) {
    Destroy();
    IClassFactory* factory = nullptr;
    HRESULT hr = GetClassObject(clsid, &factory);
    if (FAILED(hr) || !factory) return FAILED(hr) ? hr : E_FAIL;
    IUnknown* control = nullptr;
    hr = factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&control));
    factory->Release();
    if (FAILED(hr) || !control) return FAILED(hr) ? hr : E_FAIL;
    return Adopt(control, params, activate, rect);
}

// Takes over the caller's reference to the control; Destroy gives it back. The steps follow a
// browser's order: safety, site, parameters, events, activation. The result speaks only for the
// activation: it is S_OK when none was asked for or the control has no IOleObject.
HRESULT Host::Adopt(IUnknown* control, const std::vector<std::pair<std::wstring, std::wstring>>& params,
                    bool activate, RECT rect) {
    if (!control) return E_POINTER;
    if (m_control) Destroy();
    m_control = control;
    HRESULT hr = S_OK;

    // A browser scripts and initialises a control only when it agrees to be
    // safe for both.
    const DWORD both = INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;
    IObjectSafety* safety = nullptr;
    m_scriptable = false;
    if (SUCCEEDED(m_control->QueryInterface(IID_IObjectSafety, reinterpret_cast<void**>(&safety))) && safety) {
        // Both interfaces must accept both options with exactly S_OK. Otherwise m_dispatch stays
        // null, so names resolve to DISPID_UNKNOWN and InvokeId answers E_ACCESSDENIED, and the
        // parameters are not loaded either.
        m_scriptable = safety->SetInterfaceSafetyOptions(IID_IDispatch, both, both) == S_OK &&
                       safety->SetInterfaceSafetyOptions(IID_IPersistPropertyBag, both, both) == S_OK;
        safety->Release();
    }
    if (m_scriptable) m_control->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&m_dispatch));

    m_site = new Site(*this);
    m_site->m_rect = rect;
    // The right and bottom edges serve as width and height, which fits a rectangle that starts at
    // 0,0: {0, 0, 480, 360} makes a 480 by 360 window. It has to exist before the activation,
    // which passes it as the parent.
    Window(rect.right, rect.bottom);
    IOleObject* object = nullptr;
    m_control->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object));
    // The site is set before the parameters are loaded, so the control can already ask for its
    // surroundings while loading.
    if (object) object->SetClientSite(static_cast<IOleClientSite*>(m_site));

    IPersistPropertyBag* persist = nullptr;
    if (m_scriptable &&
        SUCCEEDED(m_control->QueryInterface(IID_IPersistPropertyBag, reinterpret_cast<void**>(&persist))) && persist) {
        // A control gets either InitNew or Load, not both: InitNew gives it its defaults when the
        // page has no parameters.
        if (params.empty()) {
            persist->InitNew();
        } else {
            ParamBag bag(params);
            persist->Load(&bag, nullptr);
        }
        persist->Release();
    }

    // The sink is connected after loading and before activation, so events raised by the
    // activation are recorded, while those raised during Load do not arrive through this
    // connection.
    IConnectionPointContainer* container = nullptr;
    if (SUCCEEDED(m_control->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container))) &&
        container) {
        if (SUCCEEDED(container->FindConnectionPoint(kEventsIid, &m_point)) && m_point)
            m_point->Advise(static_cast<IDispatch*>(m_site), &m_cookie);
        container->Release();
    }

    hr = S_OK;
    if (activate && object)
        hr = object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, static_cast<IOleClientSite*>(m_site), 0, m_window,
                            &rect);
    if (object) object->Release();
    return hr;
}

DISPID Host::IdOf(const std::wstring& name) {
    if (!m_dispatch) return DISPID_UNKNOWN;
    // GetIDsOfNames takes a writable string pointer, so it gets a copy of the name.
    std::wstring copy = name;
    LPOLESTR names[1] = {copy.data()};
    DISPID id = DISPID_UNKNOWN;
    if (FAILED(m_dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id))) return DISPID_UNKNOWN;
    return id;
}

// Owns the arguments it is given and clears them after the call, whatever the call returned.
// Callers that want to keep a value pass a copy, as Put does.
HRESULT Host::InvokeId(DISPID id, WORD flags, std::vector<VARIANT> args, VARIANT* result) {
    if (!m_dispatch) return E_ACCESSDENIED;
    // Arguments go last first.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    // A property put has to mark its new value as the named argument DISPID_PROPERTYPUT; without
    // that mark, Invoke implementations commonly refuse the call.
    if (flags & DISPATCH_PROPERTYPUT) {
        params.rgdispidNamedArgs = &named;
        params.cNamedArgs = 1;
    }
    // Receives a return value nobody asked for, so that it can be freed.
    VARIANT ignored;
    VariantInit(&ignored);
    // The call may release the control (a handler dropping it); keep it.
    IDispatch* dispatch = m_dispatch;
    dispatch->AddRef();
    const HRESULT hr = dispatch->Invoke(id, IID_NULL, 0, flags, &params, result ? result : &ignored, nullptr, nullptr);
    dispatch->Release();
    VariantClear(&ignored);
    for (VARIANT& v : args)
        VariantClear(&v);
    return hr;
}

HRESULT Host::Get(const std::wstring& name, VARIANT* result) {
    const DISPID id = IdOf(name);
    if (id == DISPID_UNKNOWN) return DISP_E_UNKNOWNNAME;
    return InvokeId(id, DISPATCH_PROPERTYGET, {}, result);
}

HRESULT Host::Put(const std::wstring& name, const VARIANT& value) {
    const DISPID id = IdOf(name);
    if (id == DISPID_UNKNOWN) return DISP_E_UNKNOWNNAME;
    VARIANT copy;
    VariantInit(&copy);
    // InvokeId clears what it is given, so it gets a copy and the caller's value stays valid.
    VariantCopy(&copy, &value);
    return InvokeId(id, DISPATCH_PROPERTYPUT, {copy}, nullptr);
}

HRESULT Host::Call(const std::wstring& name, std::vector<VARIANT> args, VARIANT* result) {
    const DISPID id = IdOf(name);
    if (id == DISPID_UNKNOWN) {
        // The arguments were handed over with the call, so they are freed here too when the name
        // is unknown and InvokeId is not reached.
        for (VARIANT& v : args)
            VariantClear(&v);
        return DISP_E_UNKNOWNNAME;
    }
    return InvokeId(id, DISPATCH_METHOD, std::move(args), result);
}

// Turns an incoming call into an Event record. The arguments arrive last first, so the loop runs
// from the highest index down to restore their order. One that does not convert to a 32-bit
// integer is left out, which moves those after it forward by one place.
void Host::OnEvent(DISPID id, const DISPPARAMS* params) {
    Event event;
    event.id = id;
    event.name = EventName(id);
    if (params)
        for (UINT i = params->cArgs; i-- > 0;) {
            VARIANT value;
            VariantInit(&value);
            if (SUCCEEDED(VariantChangeType(&value, &params->rgvarg[i], 0, VT_I4))) event.args.push_back(value.lVal);
            VariantClear(&value);
        }
    // Recorded before the callback runs, so a handler already finds the event in the list.
    events.push_back(event);
    if (onEvent) onEvent(event);
}

// Dispatches this thread's messages until the condition holds or the time is up. The condition is
// tested first and after each message; the deadline only between runs through the queue. With a
// timeout of 0 it is therefore one test, and no message is dispatched.
bool Host::PumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        MSG msg;
        bool any = false;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            any = true;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            if (done()) return true;
        }
        // Sleeps only when the queue was empty, and for 10 ms at most, so that a condition changed
        // without a message and the deadline are both noticed soon.
        if (!any) MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
}

// A condition that never holds makes PumpUntil run for the full time.
void Host::Pump(DWORD ms) {
    PumpUntil([] { return false; }, ms);
}

// Searches the recorded events from index `from`, so one that is already in the list ends the wait
// at once. Passing the list's size from before an action limits the wait to what followed it.
bool Host::WaitForEvent(const std::wstring& name, DWORD timeoutMs, size_t from) {
    return PumpUntil(
        [&] {
            for (size_t i = from; i < events.size(); ++i)
                if (events[i].name == name) return true;
            return false;
        },
        timeoutMs);
}

// The argument lists must be equal in length as well as in values: an event with {1, 2} does not
// satisfy a wait for {1}.
bool Host::WaitForEvent(const std::wstring& name, const std::vector<LONG>& args, DWORD timeoutMs, size_t from) {
    return PumpUntil(
        [&] {
            for (size_t i = from; i < events.size(); ++i)
                if (events[i].name == name && events[i].args == args) return true;
            return false;
        },
        timeoutMs);
}

void Host::Key(UINT vk) {
    // The keys of an active control go to the control's window.
    HWND target = nullptr;
    if (m_control) {
        IOleWindow* window = nullptr;
        if (SUCCEEDED(m_control->QueryInterface(IID_IOleWindow, reinterpret_cast<void**>(&window))) && window) {
            window->GetWindow(&target);
            window->Release();
        }
    }
    if (!target) return;
    SendMessageW(target, WM_KEYDOWN, vk, 0);
    // Bits 30 and 31 say that the key was down before and is now being released, as Windows sets
    // them for a key-up.
    SendMessageW(target, WM_KEYUP, vk, static_cast<LPARAM>(0xC0000000u));
}

// Takes the control down in the reverse spirit of Adopt, and may be called again at any time:
// without a control it returns S_OK. Otherwise the result is the module's own answer on whether it
// can be unloaded, S_FALSE meaning that some of its objects are still alive.
HRESULT Host::Destroy() {
    if (!m_control) return S_OK;
    // The event connection goes first, so nothing raised while the control closes comes back
    // through it.
    if (m_point) {
        if (m_cookie) m_point->Unadvise(m_cookie);
        m_point->Release();
        m_point = nullptr;
        m_cookie = 0;
    }
    if (m_dispatch) {
        m_dispatch->Release();
        m_dispatch = nullptr;
    }
    IOleObject* object = nullptr;
    if (SUCCEEDED(m_control->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object))) && object) {
        // Closing comes before the site is withdrawn, because a control may still call its site
        // while it deactivates.
        object->Close(OLECLOSE_NOSAVE);
        object->SetClientSite(nullptr);
        object->Release();
    }
    IUnknown* control = m_control;
    // Cleared before the release, so a nested call to Destroy finds no control and returns at
    // once.
    m_control = nullptr;
    control->Release();
    if (m_site) {
        m_site->Detach();
        m_site->Release();
        m_site = nullptr;
    }
    auto canUnload = Proc<HRESULT (*)()>(m_module, "DllCanUnloadNow");
    return canUnload ? canUnload() : S_OK;
}

// Frees the module only when it answers S_OK. Otherwise it stays loaded and its answer is
// returned, because live objects would be left pointing at unmapped code. A module without the
// export is freed without asking.
HRESULT Host::UnloadModule() {
    if (!m_module) return S_OK;
    auto canUnload = Proc<HRESULT (*)()>(m_module, "DllCanUnloadNow");
    const HRESULT hr = canUnload ? canUnload() : S_OK;
    if (hr != S_OK) return hr;
    FreeLibrary(m_module);
    m_module = nullptr;
    return S_OK;
}

// ------------------------------------------------------------ the script

namespace {

// Splits at white space, but keeps a quoted text together and its quotes on it, so that
// ScriptValue can tell "12" from 12. The line call Open "a b" 3 gives four words. A quote counts
// only at the start of a word, and one that is not closed runs to the end of the line.
std::vector<std::wstring> SplitWords(const std::wstring& line) {
    std::vector<std::wstring> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::iswspace(line[i]))
            ++i;
        if (i >= line.size()) break;
        if (line[i] == L'"') {
            const size_t end = line.find(L'"', i + 1);
            words.push_back(line.substr(i, (end == std::wstring::npos ? line.size() : end + 1) - i));
            i = end == std::wstring::npos ? line.size() : end + 1;
        } else {
            size_t end = i;
            while (end < line.size() && !std::iswspace(line[end]))
                ++end;
            words.push_back(line.substr(i, end - i));
            i = end;
        }
    }
    return words;
}

// The form of the word picks the type: "5" in quotes is a text, true a Boolean, 2.5 and 1e3 are
// doubles, 5 is an integer. The caller must clear the result, which may own a string.
VARIANT ScriptValue(const std::wstring& word) {
    VARIANT v;
    VariantInit(&v);
    if (word.size() >= 2 && word.front() == L'"' && word.back() == L'"') {
        const std::wstring text = word.substr(1, word.size() - 2);
        v.vt = VT_BSTR;
        v.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    } else if (word == L"true" || word == L"false") {
        v.vt = VT_BOOL;
        v.boolVal = word == L"true" ? VARIANT_TRUE : VARIANT_FALSE;
    } else if (word.find(L'.') != std::wstring::npos || word.find(L'e') != std::wstring::npos) {
        v.vt = VT_R8;
        v.dblVal = std::wcstod(word.c_str(), nullptr);
    } else {
        v.vt = VT_I4;
        v.lVal = static_cast<LONG>(std::wcstol(word.c_str(), nullptr, 10));
    }
    return v;
}

// Texts are written in quotes, so the text "5" and the number 5 look different in the output.
// Types without a case of their own are converted to text, and "?" stands for those that cannot
// be.
std::wstring ValueText(const VARIANT& value) {
    switch (value.vt) {
    case VT_EMPTY: return L"(empty)";
    case VT_BSTR: return L"\"" + std::wstring(value.bstrVal ? value.bstrVal : L"", value.bstrVal ? SysStringLen(value.bstrVal) : 0) + L"\"";
    case VT_BOOL: return value.boolVal ? L"true" : L"false";
    case VT_I4: return std::to_wstring(value.lVal);
    case VT_R8: {
        std::wostringstream out;
        out << value.dblVal;
        return out.str();
    }
    default: {
        VARIANT text;
        VariantInit(&text);
        std::wstring result = L"?";
        if (SUCCEEDED(VariantChangeType(&text, &value, 0, VT_BSTR)) && text.bstrVal) result = text.bstrVal;
        VariantClear(&text);
        return result;
    }
    }
}

std::wstring HrText(HRESULT hr) {
    // Ten characters and the zero are needed: E_FAIL reads 0x80004005.
    wchar_t text[16];
    std::swprintf(text, 16, L"0x%08X", static_cast<unsigned>(hr));
    return text;
}

} // namespace

// Runs the lines in order, appends a transcript to `out` and returns how many commands failed; a
// failure does not stop the script. An event is written after the line of the command during which
// it arrived.
int RunScript(Host& host, const std::vector<std::wstring>& lines, std::wstring& out) {
    int failures = 0;
    // Index of the first event not yet written. It starts at 0, so events recorded before the
    // script, such as those from activation, come out after the first command.
    size_t printed = 0;
    auto flushEvents = [&] {
        for (; printed < host.events.size(); ++printed) {
            out += L"event " + host.events[printed].name;
            for (LONG arg : host.events[printed].args)
                out += L" " + std::to_wstring(arg);
            out += L"\n";
        }
    };
    for (const std::wstring& line : lines) {
        const std::vector<std::wstring> words = SplitWords(line);
        if (words.empty() || words[0][0] == L'#') continue;
        const std::wstring& command = words[0];
        HRESULT hr = S_OK;
        if (command == L"set" && words.size() >= 3) {
            VARIANT value = ScriptValue(words[2]);
            hr = host.Put(words[1], value);
            VariantClear(&value);
            out += L"set " + words[1] + L" -> " + HrText(hr) + L"\n";
        } else if (command == L"get" && words.size() >= 2) {
            VARIANT value;
            VariantInit(&value);
            hr = host.Get(words[1], &value);
            out += L"get " + words[1] + L" = " + (SUCCEEDED(hr) ? ValueText(value) : HrText(hr)) + L"\n";
            VariantClear(&value);
        } else if (command == L"call" && words.size() >= 2) {
            std::vector<VARIANT> args;
            for (size_t i = 2; i < words.size(); ++i)
                args.push_back(ScriptValue(words[i]));
            VARIANT value;
            VariantInit(&value);
            hr = host.Call(words[1], std::move(args), &value);
            out += L"call " + words[1] + L" = " + (SUCCEEDED(hr) ? ValueText(value) : HrText(hr)) + L"\n";
            VariantClear(&value);
        } else if (command == L"wait" && words.size() >= 2) {
            // The search starts at `printed`, so it covers only events not yet written. One that
            // was raised and printed during the preceding command does not satisfy this wait.
            // Without a number the limit is 10 seconds.
            const DWORD ms = words.size() >= 3 ? static_cast<DWORD>(std::wcstoul(words[2].c_str(), nullptr, 10)) : 10000;
            const bool got = host.WaitForEvent(words[1], ms, printed);
            // Written before a timeout is reported, so the transcript shows what did arrive in the
            // meantime.
            flushEvents();
            if (!got) {
                out += L"wait " + words[1] + L" timed out\n";
                hr = E_FAIL;
            }
        } else if (command == L"key" && words.size() >= 2) {
            // Base 0 accepts decimal and hexadecimal alike: 32 and 0x20 are the same key.
            host.Key(static_cast<UINT>(std::wcstoul(words[1].c_str(), nullptr, 0)));
        } else if (command == L"pump" && words.size() >= 2) {
            host.Pump(static_cast<DWORD>(std::wcstoul(words[1].c_str(), nullptr, 10)));
        } else if (command == L"shot" && words.size() >= 2) {
            // The picture is taken by the host's onShot callback; without one the command counts
            // as failed.
            const bool saved = host.onShot && host.onShot(host.Window(), words[1]);
            out += L"shot " + words[1] + (saved ? L" saved\n" : L" failed\n");
            if (!saved) hr = E_FAIL;
        } else {
            // A known command with too few words also ends up here.
            out += L"unknown command: " + line + L"\n";
            hr = E_INVALIDARG;
        }
        // Only failure codes count: a call that returns S_FALSE is still a success.
        if (FAILED(hr)) ++failures;
        flushEvents();
    }
    return failures;
}

} // namespace vekxhost
