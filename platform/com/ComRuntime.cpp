/*
 * Provides COM initialisation, class lookup, library tracking and task memory within one process.
 * Classes reach a shared table through the RegisterClass overloads or CoRegisterClassObject;
 * CoCreateInstance finds the class object there and asks its factory for the instance.
 * CreateFromModule bypasses the table and asks a module's own export. Initialisation state is kept
 * per thread, while the class table and the module list are shared and each guarded by its own
 * mutex.
 */
#include "platform/com/ComRuntime.h"

#include "platform/com/ClassFactory.h"
#include "platform/com/ComPtr.h"
#include "platform/core/Module.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

namespace {

// ------------------------------------------------------------ initialisation

struct ThreadCom {
    int count = 0;
    // Set by the call that raises count from 0 and meaningful only while count is above 0.
    bool apartment = false;
    // Each OLE initialisation counted here also holds one unit of count.
    int oleCount = 0;
};
// Every thread initialises separately; one thread's calls do not affect another's count or mode.
thread_local ThreadCom t_com;

// ----------------------------------------------------------------- class table

struct ClassEntry {
    DWORD cookie;
    CLSID clsid;
    DWORD contexts;
    vek::ComPtr<IUnknown> classObject;
};

struct ClassTable {
    std::mutex lock;
    std::vector<ClassEntry> entries; // newest last
    DWORD nextCookie = 1;
};

ClassTable& Classes() {
    // Never deleted, so the table stays usable while static objects are destroyed at exit, and no
    // class object is released by a destructor at that point.
    static ClassTable* table = new ClassTable;
    return *table;
}

// The table holds its own reference to classObject until the entry is revoked. The cookie pointer
// may be null, and it is written only once the entry is stored.
HRESULT AddClass(REFCLSID clsid, IUnknown* classObject, DWORD contexts, DWORD* cookie) {
    try {
        ClassTable& table = Classes();
        std::lock_guard guard(table.lock);
        DWORD id = table.nextCookie++;
        table.entries.push_back(ClassEntry{id, clsid, contexts, vek::ComPtr<IUnknown>(classObject)});
        if (cookie) *cookie = id;
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

vek::ComPtr<IUnknown> FindClass(REFCLSID clsid, DWORD contexts) {
    ClassTable& table = Classes();
    std::lock_guard guard(table.lock);
    // Searches from the newest entry, so a later registration of the same class hides earlier ones
    // until it is revoked.
    for (auto it = table.entries.rbegin(); it != table.entries.rend(); ++it) {
        // One shared context bit is enough: an entry with contexts 5 answers a request for 4,
        // since 5 & 4 is 4. A request of 0 matches nothing. The returned copy adds its reference
        // under the lock, so a concurrent revoke cannot destroy the object before the caller uses
        // it.
        if (it->clsid == clsid && (it->contexts & contexts) != 0) return it->classObject;
    }
    return nullptr;
}

// A class factory over a creation function.
class FunctionFactory final : public IClassFactory {
public:
    explicit FunctionFactory(vek::com::CreateFunction create) : m_create(std::move(create)) {}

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
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++m_ref); }
    STDMETHODIMP_(ULONG) Release() override {
        LONG ref = --m_ref;
        if (ref == 0) delete this;
        // Uses the local copy because the members are gone after the delete.
        return static_cast<ULONG>(ref);
    }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        // The creation function may throw; its exceptions become HRESULTs here instead of passing
        // through the COM interface.
        try {
            return m_create(outer, riid, ppv);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        } catch (...) {
            return E_FAIL;
        }
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }

private:
    std::atomic<LONG> m_ref{0};
    vek::com::CreateFunction m_create;
};

// ---------------------------------------------------------------- modules

struct ModuleList {
    std::mutex lock;
    std::vector<HINSTANCE> autoFree; // one entry per CoLoadLibrary(…, TRUE)
};

ModuleList& Modules() {
    // Left allocated for the life of the process, like the class table.
    static ModuleList* list = new ModuleList;
    return *list;
}

// Removes one auto-free entry of the module; false when there was none.
bool TakeAutoFree(HINSTANCE module) {
    ModuleList& list = Modules();
    std::lock_guard guard(list.lock);
    auto it = std::find(list.autoFree.begin(), list.autoFree.end(), module);
    if (it == list.autoFree.end()) return false;
    // Erases a single entry, because each one stands for one load: a module loaded three times
    // with auto-free keeps two.
    list.autoFree.erase(it);
    return true;
}

} // namespace

// ------------------------------------------------------------ initialisation

HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit) {
    if (reserved) return E_INVALIDARG;
    const bool apartment = (coInit & COINIT_APARTMENTTHREADED) != 0;
    if (t_com.count > 0) {
        // A refused mode change leaves the count alone, so the caller must not balance it with
        // CoUninitialize.
        if (t_com.apartment != apartment) return RPC_E_CHANGED_MODE;
        // Repeated calls return S_FALSE but still need a matching CoUninitialize: after S_OK and
        // S_FALSE the count is 2.
        ++t_com.count;
        return S_FALSE;
    }
    t_com.count = 1;
    t_com.apartment = apartment;
    return S_OK;
}

void CoUninitialize() {
    // Surplus calls are ignored, so the count cannot go below 0.
    if (t_com.count > 0) --t_com.count;
}

HRESULT OleInitialize(LPVOID reserved) {
    if (reserved) return E_INVALIDARG;
    // OLE needs the apartment mode, so this fails with RPC_E_CHANGED_MODE on a thread already
    // initialised otherwise, before oleCount changes.
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(hr)) return hr;
    // The result follows the OLE count alone: the first call returns S_OK even if COM was already
    // initialised on the thread.
    return t_com.oleCount++ == 0 ? S_OK : S_FALSE;
}

void OleUninitialize() {
    // Without this check a surplus call would use up a count that belongs to a plain
    // CoInitializeEx.
    if (t_com.oleCount == 0) return;
    --t_com.oleCount;
    CoUninitialize();
}

// ------------------------------------------------------------------ creation

HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID /*pvReserved*/, REFIID riid,
                         LPVOID* ppv) {
    if (!ppv) return E_INVALIDARG;
    *ppv = nullptr;
    // The table lock is already released when QueryInterface runs below, so the class object may
    // call back into registration or lookup.
    vek::ComPtr<IUnknown> classObject = FindClass(rclsid, dwClsContext);
    if (!classObject) return REGDB_E_CLASSNOTREG;
    return classObject->QueryInterface(riid, ppv);
}

HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    vek::ComPtr<IClassFactory> factory;
    HRESULT hr = CoGetClassObject(rclsid, dwClsContext, nullptr, IID_IClassFactory,
                                  reinterpret_cast<void**>(factory.GetAddressOf()));
    if (FAILED(hr)) return hr;
    hr = factory->CreateInstance(pUnkOuter, riid, ppv);
    // Clears whatever a failing factory may have left in the output.
    if (FAILED(hr)) *ppv = nullptr;
    return hr;
}

HRESULT CoRegisterClassObject(REFCLSID rclsid, LPUNKNOWN pUnk, DWORD dwClsContext, DWORD /*flags*/,
                              LPDWORD lpdwRegister) {
    // The cookie is mandatory here, although AddClass accepts null: without it the caller could
    // not revoke the registration.
    if (!pUnk || !lpdwRegister) return E_INVALIDARG;
    return AddClass(rclsid, pUnk, dwClsContext, lpdwRegister);
}

HRESULT CoRevokeClassObject(DWORD dwRegister) {
    return vek::com::RevokeClass(dwRegister);
}

// ------------------------------------------------------------------- modules

HINSTANCE CoLoadLibrary(LPOLESTR libName, BOOL autoFree) {
    if (!libName) return nullptr;
    HINSTANCE module = LoadLibraryW(libName);
    if (module && autoFree) {
        try {
            ModuleList& list = Modules();
            std::lock_guard guard(list.lock);
            list.autoFree.push_back(module);
        } catch (const std::bad_alloc&) {
            // Not tracked: the module simply stays loaded.
        }
    }
    return module;
}

void CoFreeLibrary(HINSTANCE module) {
    if (!module) return;
    // Drops the tracking entry first, so that CoFreeAllLibraries does not free the same load
    // again. Modules loaded without auto-free have no entry, hence the ignored result.
    TakeAutoFree(module);
    FreeLibrary(module);
}

void CoFreeAllLibraries() {
    std::vector<HINSTANCE> modules;
    {
        ModuleList& list = Modules();
        std::lock_guard guard(list.lock);
        // Swapping empties the shared list in one step, so each entry is freed once, and
        // FreeLibrary runs without the lock in case unloading code calls back.
        modules.swap(list.autoFree);
    }
    for (HINSTANCE module : modules)
        FreeLibrary(module);
}

void CoFreeUnusedLibraries() {
    std::vector<HINSTANCE> candidates;
    {
        ModuleList& list = Modules();
        std::lock_guard guard(list.lock);
        candidates = list.autoFree;
    }
    // DllCanUnloadNow runs without the list lock: a module may call back into COM.
    for (HINSTANCE module : candidates) {
        auto canUnload = reinterpret_cast<LPFNCANUNLOADNOW>(GetProcAddress(module, "DllCanUnloadNow"));
        // A module without the export, or one that answers anything but S_OK, stays loaded and
        // tracked.
        if (!canUnload || canUnload() != S_OK) continue;
        // The copied list may be out of date by now. Only the caller that removes the entry frees
        // the load, so two threads cannot both free it.
        if (TakeAutoFree(module)) FreeLibrary(module);
    }
}

// -------------------------------------------------------------- task memory

LPVOID CoTaskMemAlloc(SIZE_T cb) {
    // A request for 0 bytes still gets a real block, so null always means failure.
    return std::malloc(cb == 0 ? 1 : cb);
}

LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb) {
    // Here null means the block was freed. When the realloc below returns null instead, the old
    // block is still valid and still belongs to the caller.
    if (cb == 0) {
        std::free(pv);
        return nullptr;
    }
    return std::realloc(pv, cb);
}

void CoTaskMemFree(LPVOID pv) {
    std::free(pv);
}

// ------------------------------------------------------------------ vek::com

namespace vek::com {

HRESULT RegisterClass(REFCLSID clsid, CreateFunction create, DWORD* cookie) {
    if (!create) return E_INVALIDARG;
    FunctionFactory* factory = new (std::nothrow) FunctionFactory(std::move(create));
    if (!factory) return E_OUTOFMEMORY;
    // Raises the new factory from 0 to 1 reference. After a successful AddClass the table's
    // reference remains when the holder goes; after a failure the holder's release deletes the
    // factory.
    ComPtr<IClassFactory> holder(factory);
    return AddClass(clsid, holder.Get(), CLSCTX_INPROC_SERVER, cookie);
}

HRESULT RegisterClass(REFCLSID clsid, IClassFactory* factory, DWORD* cookie) {
    if (!factory) return E_INVALIDARG;
    return AddClass(clsid, factory, CLSCTX_INPROC_SERVER, cookie);
}

HRESULT RegisterClass(const CFactoryTemplate* factoryTemplate, DWORD* cookie) {
    // The creation function is checked now because the template calls it later without a check.
    if (!factoryTemplate || !factoryTemplate->m_ClsID || !factoryTemplate->m_lpfnNew) return E_INVALIDARG;
    ComPtr<IClassFactory> factory;
    // Treats the single row as a table of length 1. The factory keeps a pointer to the row, so the
    // row must outlive the registration and any factory obtained from it. As a counted object, the
    // registered factory also makes CanUnloadServer return S_FALSE until it is revoked and
    // released.
    HRESULT hr = GetClassObjectFromTemplates(factoryTemplate, 1, *factoryTemplate->m_ClsID, IID_IClassFactory,
                                             reinterpret_cast<void**>(factory.GetAddressOf()));
    if (FAILED(hr)) return hr;
    return AddClass(*factoryTemplate->m_ClsID, factory.Get(), CLSCTX_INPROC_SERVER, cookie);
}

HRESULT RevokeClass(DWORD cookie) {
    ComPtr<IUnknown> released; // released after the lock is dropped
    {
        ClassTable& table = Classes();
        std::lock_guard guard(table.lock);
        auto it = std::find_if(table.entries.begin(), table.entries.end(),
                               [cookie](const ClassEntry& e) { return e.cookie == cookie; });
        if (it == table.entries.end()) return CO_E_OBJNOTREG;
        // Moving the reference out keeps the erase from releasing the object under the lock; a
        // destructor that used the class table would otherwise block on the mutex its own thread
        // holds.
        released = std::move(it->classObject);
        table.entries.erase(it);
    }
    return S_OK;
}

bool IsComInitialized() {
    return t_com.count > 0;
}

HRESULT CreateFromModule(const std::wstring& modulePath, REFCLSID clsid, IUnknown* outer, REFIID riid,
                         void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    HMODULE module = LoadLibraryW(modulePath.c_str());
    if (!module) return CO_E_DLLNOTFOUND;
    auto getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(module, "DllGetClassObject"));
    if (!getClassObject) {
        // No object of the module exists yet, so its reference can be given back.
        FreeLibrary(module);
        return CO_E_ERRORINDLL;
    }
    // From here on the module keeps the reference taken above until the
    // process ends: objects and factories of it may be held anywhere.
    ComPtr<IClassFactory> factory;
    HRESULT hr = getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(factory.GetAddressOf()));
    if (FAILED(hr)) return hr;
    // Guards against a module that reports success without supplying a factory.
    if (!factory) return E_UNEXPECTED;
    hr = factory->CreateInstance(outer, riid, ppv);
    if (FAILED(hr)) *ppv = nullptr;
    return hr;
}

} // namespace vek::com
