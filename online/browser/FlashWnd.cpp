// The Flash player host.

#include "online/browser/FlashWnd.h"

#include "online/browser/JSObject.h"
#include "online/browser/ShockwaveFlash.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ComRuntime.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/core/Folders.h"
#include "platform/registry/Registry.h"
#include "platform/core/Sync.h"
#include "platform/gdi/Cursors.h"


namespace {

constexpr const wchar_t* kFlashWindowClass = L"VekFlashHostWindow";
constexpr const wchar_t* kFlashWindowName = L"It'sMyFlashWnd";
constexpr size_t kFlashRequestBuffer = 2048;

bool RegisterFlashWindowClass() {
    // The static runs the registration once, even with several threads calling, and keeps its
    // result, a failure included, for later calls.
    static const bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
        wc.lpfnWndProc = DefWindowProcW;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        // Win32 expects a system colour index plus one here, so that index 0 is not mistaken for a
        // null brush.
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
        wc.lpszClassName = kFlashWindowClass;
        WNDCLASSEXW existing{};
        existing.cbSize = sizeof existing;
        // A class that is already registered under this name counts as success.
        return RegisterClassExW(&wc) != 0 || GetClassInfoExW(nullptr, kFlashWindowClass, &existing);
    }();
    return registered;
}

} // namespace

// The control's events for one host: only the script command is passed on.
class CFlashWnd::EventWatcher final : public IDispatch {
public:
    // The host is a plain pointer that keeps nothing alive, so the subscription has to end, as it
    // does in Close, before the host is destroyed.
    explicit EventWatcher(CFlashWnd* host) : host_(host) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        // The control may ask for its event interface by its own id. That is a dispatch-only
        // interface, so the same IDispatch pointer answers and the events arrive through Invoke.
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) ||
            IsEqualIID(riid, DIID_DShockwaveFlashEvents)) {
            *object = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
    ULONG STDMETHODCALLTYPE Release() override {
        // The new count is kept in a local because refs_ no longer exists after the delete. The
        // private destructor leaves this as the way to destroy a watcher.
        const LONG n = InterlockedDecrement(&refs_);
        if (n == 0) delete this;
        return static_cast<ULONG>(n);
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        if (count) *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        if (info) *info = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                                     UINT*) override {
        // Other events, and commands without both arguments, are reported as handled and otherwise
        // ignored.
        if (id != kDispIdFSCommand || !host_ || !host_->m_pReceiver || !params || params->cArgs < 2) return S_OK;
        // Arguments come last first: the command, then its arguments.
        auto text = [](const VARIANT& v) {
            VARIANT t;
            VariantInit(&t);
            std::wstring s;
            // The conversion goes into a separate variant, so the caller's arguments stay
            // unchanged. A value that cannot become a string is passed on as an empty one.
            if (SUCCEEDED(VariantChangeType(&t, &v, 0, VT_BSTR)) && t.bstrVal) s.assign(t.bstrVal, SysStringLen(t.bstrVal));
            VariantClear(&t);
            return s;
        };
        // With two arguments the command is rgvarg[1] and its arguments are rgvarg[0].
        const UINT n = params->cArgs;
        host_->m_pReceiver->OnFSCommand(host_, text(params->rgvarg[n - 1]), text(params->rgvarg[n - 2]));
        return S_OK;
    }

private:
    ~EventWatcher() = default;
    LONG refs_ = 0;
    CFlashWnd* host_;
};

namespace vek::online {

std::wstring FlashMainCallRequest(const std::wstring& text) {
    // The text has to be escaped because a "]]>" inside it would close the CDATA section early and
    // break the request.
    const std::wstring request = L"<invoke name=\"vekMainFlashCall\" returntype=\"xml\"><arguments>"
                                 L"<string><![CDATA[VEK_TVENDINFO]]></string><string><![CDATA[" +
                                 CdataEscape(text) + L"]]></string></arguments></invoke>";
    // The comparison is strict, so 2,047 characters is the longest request that passes, leaving
    // one place for a terminator.
    return request.size() < kFlashRequestBuffer ? request : std::wstring();
}

bool IsProgramFolderModule(const std::wstring& path) {
    std::wstring folder = vek::ProgramFolder();
    // Without the closing slash a folder "/opt/vek" would also match "/opt/vek2/player", which
    // lies outside it.
    if (!folder.empty() && folder.back() != L'/') folder += L'/';
    if (folder.empty() || path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0) return false;
    const std::wstring rest = path.substr(folder.size());
    size_t start = 0;
    // The test includes the end position so that a path ending in a slash is seen too: "a/" yields
    // "a" and then an empty step, which is refused just as the one in "a//b" is.
    while (start <= rest.size()) {
        const size_t slash = rest.find(L'/', start);
        const std::wstring step = rest.substr(start, slash == std::wstring::npos ? std::wstring::npos : slash - start);
        if (step.empty() || step == L"." || step == L"..") return false;
        if (slash == std::wstring::npos) break;
        start = slash + 1;
    }
    return true;
}

} // namespace vek::online

CFlashWnd::CFlashWnd(void*) {}

CFlashWnd::~CFlashWnd() {
    // Owners close first; what is left is released here all the same.
    if (m_pFlash) m_pFlash->Release();
    // The library goes after the player, whose code lives in it.
    if (module_) FreeLibrary(module_);
}

bool CFlashWnd::MakeWindow(HWND parent, const RECT& rect) {
    if (!RegisterFlashWindowClass()) return false;
    // The window is created without WS_VISIBLE; both creation methods show it once the player is
    // in place.
    m_hWnd = CreateWindowExW(0, kFlashWindowClass, kFlashWindowName, WS_CHILD, rect.left, rect.top,
                             rect.right - rect.left, rect.bottom - rect.top, parent, nullptr, nullptr, nullptr);
    return m_hWnd != nullptr;
}

// Needs a player in m_pFlash. It fails when the control offers no connection point for its events.
bool CFlashWnd::Connect() {
    vek::ComPtr<IConnectionPointContainer> container;
    if (FAILED(m_pFlash->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container))) ||
        !container)
        return false;
    vek::ComPtr<IConnectionPoint> point;
    if (FAILED(container->FindConnectionPoint(DIID_DShockwaveFlashEvents, &point)) || !point) return false;
    auto* watcher = new EventWatcher(this);
    // The watcher starts with a count of zero, so this reference holds it through Advise. After
    // the Release the control's own reference keeps it alive, or, if the control took none, the
    // watcher deletes itself.
    watcher->AddRef();
    const HRESULT hr = point->Advise(watcher, &m_dwCookie);
    watcher->Release();
    // Zero marks the absence of a subscription, and Close then skips Unadvise.
    if (FAILED(hr)) m_dwCookie = 0;
    return SUCCEEDED(hr);
}

bool CFlashWnd::Create(HWND parent, const RECT& rect) {
    if (m_bCreated) return false;
    // Remembers whether the window is made in this call, so that a failure below removes only such
    // a window and leaves an earlier one alone.
    const bool madeWindow = !m_hWnd;
    if (!m_hWnd && !MakeWindow(parent, rect)) return false;
    IShockwaveFlash* flash = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShockwaveFlash, nullptr, CLSCTX_INPROC_SERVER, IID_IShockwaveFlash,
                                reinterpret_cast<void**>(&flash))) ||
        !flash) {
        // No player: no empty window is left behind.
        if (madeWindow) {
            DestroyWindow(m_hWnd);
            m_hWnd = nullptr;
        }
        return false;
    }
    if (m_pFlash) m_pFlash->Release();
    m_pFlash = flash;
    BSTR always = SysAllocString(L"always");
    m_pFlash->put_AllowScriptAccess(always);
    SysFreeString(always);
    // The result is not checked: without the connection the movie can still be shown, but its
    // script commands do not reach the receiver.
    Connect();
    m_bCreated = true;
    ShowWindow(m_hWnd, SW_SHOW);
    return true;
}

bool CFlashWnd::CreateFromModule(HWND parent, const RECT& rect, const std::wstring& modulePath) {
    if (m_bCreated) return false;
    if (module_) {
        FreeLibrary(module_);
        module_ = nullptr;
    }
    // Only the program's own folder is trusted for code: a movie or a setting
    // never names a library elsewhere.
    if (!vek::online::IsProgramFolderModule(modulePath)) return false;
    HMODULE module = LoadLibraryW(modulePath.c_str());
    if (!module) return false;
    using GetClassObject = HRESULT (*)(REFCLSID, REFIID, void**);
    // Asking the module for its class object directly means the control need not be registered on
    // the system.
    auto getClassObject = reinterpret_cast<GetClassObject>(GetProcAddress(module, "DllGetClassObject"));
    IShockwaveFlash* flash = nullptr;
    // The player interface is requested straight from the entry point first. If that is refused,
    // the usual way through a class factory is tried. A module without the export skips both and
    // fails at the null check below.
    if (getClassObject &&
        FAILED(getClassObject(CLSID_ShockwaveFlash, IID_IShockwaveFlash, reinterpret_cast<void**>(&flash)))) {
        flash = nullptr;
        vek::ComPtr<IClassFactory> factory;
        if (SUCCEEDED(getClassObject(CLSID_ShockwaveFlash, IID_IClassFactory, reinterpret_cast<void**>(&factory))) &&
            factory &&
            FAILED(factory->CreateInstance(nullptr, IID_IShockwaveFlash, reinterpret_cast<void**>(&flash))))
            flash = nullptr;
    }
    if (!flash) {
        FreeLibrary(module);
        return false;
    }
    // The module stays loaded for as long as the player made from it is in use; Close frees it.
    module_ = module;
    if (m_pFlash) m_pFlash->Release();
    m_pFlash = flash;
    if (!m_hWnd && !MakeWindow(parent, rect)) return false;
    Connect();
    m_bCreated = true;
    ShowWindow(m_hWnd, SW_SHOW);
    return true;
}

bool CFlashWnd::LoadMovie(const wchar_t* address) {
    if (!m_pFlash) return false;
    // A null address is passed on as an empty string.
    BSTR url = SysAllocString(address ? address : L"");
    const HRESULT hr = m_pFlash->LoadMovie(0, url);
    SysFreeString(url);
    if (FAILED(hr)) return false;
    m_pFlash->Stop();
    return true;
}

void CFlashWnd::SetBackgroundColor(DWORD color) {
    if (!m_pFlash) return;
    // Swaps the red and blue bytes and keeps green: 0x00FF8000 becomes 0x000080FF. The top byte is
    // dropped.
    const DWORD swapped = ((color & 0xFF) << 16) | (color & 0xFF00) | ((color >> 16) & 0xFF);
    m_pFlash->put_BackgroundColor(static_cast<long>(swapped));
}

// The order matters: the subscription ends while the player still exists, the player is released
// before its window goes, and the module is freed last because it holds the player's code. Each
// step checks its own handle, so a second call does nothing harmful.
void CFlashWnd::Close() {
    if (m_dwCookie && m_pFlash) {
        vek::ComPtr<IConnectionPointContainer> container;
        vek::ComPtr<IConnectionPoint> point;
        if (SUCCEEDED(m_pFlash->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container))) &&
            container && SUCCEEDED(container->FindConnectionPoint(DIID_DShockwaveFlashEvents, &point)) && point)
            point->Unadvise(m_dwCookie);
    }
    m_dwCookie = 0;
    if (m_pFlash) {
        m_pFlash->Release();
        m_pFlash = nullptr;
    }
    // The window may already be gone, since Windows destroys child windows together with their
    // parent.
    if (m_hWnd && IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
    m_hWnd = nullptr;
    if (module_) {
        FreeLibrary(module_);
        module_ = nullptr;
    }
    m_bCreated = false;
}

// True means that the control accepted the call. The movie's answer is freed without being read,
// so its content does not reach the caller.
bool CFlashWnd::CallFlashMainFunction(const std::wstring& text) {
    if (!m_pFlash) return false;
    const std::wstring request = vek::online::FlashMainCallRequest(text);
    if (request.empty()) return false;
    BSTR in = SysAllocStringLen(request.data(), static_cast<UINT>(request.size()));
    BSTR answer = nullptr;
    const HRESULT hr = m_pFlash->CallFunction(in, &answer);
    SysFreeString(in);
    if (answer) SysFreeString(answer);
    return SUCCEEDED(hr);
}

bool IsFlashPlayerInstalled() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, L"CLSID\\{D27CDB6E-AE6D-11CF-96B8-444553540000}", 0, KEY_READ, &key) ==
        ERROR_SUCCESS) {
        wchar_t value[260] = {};
        DWORD size = sizeof value, type = 0;
        // A class name too long for the 260-character buffer makes the query fail, and the check
        // goes on to the attempt below.
        const bool named = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) ==
                               ERROR_SUCCESS &&
                           type == REG_SZ && value[0] != L'\0';
        RegCloseKey(key);
        if (named) return true;
    }
    // Without a registered name the player is created for real and released at once. This needs
    // COM to be initialised on the calling thread.
    IShockwaveFlash* flash = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShockwaveFlash, nullptr, CLSCTX_INPROC_SERVER, IID_IShockwaveFlash,
                                   reinterpret_cast<void**>(&flash))) &&
        flash) {
        flash->Release();
        return true;
    }
    return false;
}
