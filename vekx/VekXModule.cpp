// The control module: its four server exports and what registration writes.

#include "common/YDrawText.h"
#include "platform/com/ClassFactory.h"
#include "platform/text/TextConv.h"
#include "platform/com/ComRuntime.h"
#include "platform/core/Module.h"
#include "platform/ui/AfxCtl.h"
#include "vekx/ImageCache.h"
#include "vekx/VekXCtrl.h"
#include "vekx/VekXModuleState.h"
#include "vekx/VekXPropPage.h"
#include "vekx/VekXTypeLib.h"

#include <atomic>

namespace vekxmodule_impl {

// The control draws its skin's texts with plain GDI runs (a font per run,
// inline pictures from its picture cache); the module has its own copy of the
// text drawer, so the program's drawing is not touched.
const bool g_richTextSetUp = [] {
    Yul::YDrawText::SetModuleGdiMode(TRUE);
    Yul::YDrawText::SetPictureSource([](const std::wstring& path) -> CDibImage* {
        static vek::vekx::CImageCache cache; // painting thread only
        return cache.Get(vek::text::WideToUtf8(path).c_str(), 0);
    });
    return true;
}();

COleObjectFactory& ControlFactory() {
    static COleObjectFactory factory(vekx::CLSID_VekX, vekx::kControlProgId, vekx::kControlTypeName,
                                     [] { return CVekXCtrl::Create(); });
    return factory;
}

std::wstring ModulePath() {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&ModulePath), &module))
        return {};
    wchar_t path[4096] = {};
    const DWORD length = GetModuleFileNameW(module, path, 4096);
    return std::wstring(path, length);
}

// The counting wrapper of the control's class factory: a lock keeps the
// module as a live object does.
class CountingFactory final : public IClassFactory {
public:
    explicit CountingFactory(IClassFactory* inner) : m_inner(inner) { vekx::ModuleObjectCreated(); }
    ~CountingFactory() {
        m_inner->Release();
        vekx::ModuleObjectDestroyed();
    }
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_ref; }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG left = --m_ref;
        if (!left) delete this;
        return left;
    }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        return m_inner->CreateInstance(outer, riid, ppv);
    }
    STDMETHODIMP LockServer(BOOL lock) override {
        if (lock)
            vekx::ModuleObjectCreated();
        else
            vekx::ModuleObjectDestroyed();
        return S_OK;
    }

private:
    std::atomic<ULONG> m_ref{1};
    IClassFactory* m_inner;
};

} // namespace vekxmodule_impl

VEK_COM_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // The control's class and its property page's.
    COleObjectFactory& control = vekxmodule_impl::ControlFactory();
    COleObjectFactory& page = CVekXPropPage::CVekXPropPageFactory();
    COleObjectFactory* found = rclsid == control.GetClassID() ? &control : rclsid == page.GetClassID() ? &page : nullptr;
    if (!found) return CLASS_E_CLASSNOTAVAILABLE;
    COleObjectFactory& factory = *found;
    auto* wrapper = new vekxmodule_impl::CountingFactory(factory.CreateClassFactory());
    const HRESULT hr = wrapper->QueryInterface(riid, ppv);
    wrapper->Release();
    return hr;
}

VEK_COM_EXPORT HRESULT DllCanUnloadNow() {
    return vekx::ModuleObjectCount() == 0 ? S_OK : S_FALSE;
}

VEK_COM_EXPORT HRESULT DllRegisterServer() {
    COleObjectFactory::ControlInfo info;
    info.miscStatus = vekx::kMiscStatus;
    info.bitmapId = vekx::kToolboxBitmapId;
    info.typeLib = vekx::LIBID_VEKXLib;
    info.versionMajor = vekx::kLibVersionMajor;
    info.versionMinor = vekx::kLibVersionMinor;
    const std::wstring path = vekxmodule_impl::ModulePath();
    // The type library is the one in code, registered under its LIBID.
    if (!vekx::RegisterTypeLibrary(path)) return SELFREG_E_TYPELIB;
    if (path.empty() || !vekxmodule_impl::ControlFactory().UpdateRegistry(true, path, &info) ||
        !CVekXPropPage::CVekXPropPageFactory().UpdateRegistry(true, path))
        return SELFREG_E_CLASS;
    // Safe for scripting and for initialising; a missing category manager
    // does not fail the registration.
    ICatRegister* categories = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER, IID_ICatRegister,
                                   reinterpret_cast<void**>(&categories))) &&
        categories) {
        CATEGORYINFO entries[2] = {};
        entries[0].catid = CATID_SafeForScripting;
        entries[0].lcid = 1033;
        wcsncpy(entries[0].szDescription, L"Controls that are safely scriptable", 127);
        entries[1].catid = CATID_SafeForInitializing;
        entries[1].lcid = 1033;
        wcsncpy(entries[1].szDescription, L"Controls safely initializable from persistent data", 127);
        for (CATEGORYINFO& entry : entries) {
            if (SUCCEEDED(categories->RegisterCategories(1, &entry))) {
                CATID id = entry.catid;
                categories->RegisterClassImplCategories(vekx::CLSID_VekX, 1, &id);
            }
        }
        categories->Release();
    }
    return S_OK;
}

VEK_COM_EXPORT HRESULT DllUnregisterServer() {
    if (!vekx::UnregisterTypeLibrary()) return SELFREG_E_TYPELIB;
    if (!vekxmodule_impl::ControlFactory().UpdateRegistry(false, {}) ||
        !CVekXPropPage::CVekXPropPageFactory().UpdateRegistry(false, {}))
        return SELFREG_E_CLASS;
    return S_OK;
}
