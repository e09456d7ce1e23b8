/*
 * Turns rows of a factory-template table into class factories and reports whether the server is
 * still in use. A lookup finds the row, wraps it in a CClassFactory and returns that with one
 * reference; its CreateInstance then calls the row's creation function. Factories are counted
 * objects themselves, so holding one blocks unloading just as a server lock does.
 */
#include "platform/com/ClassFactory.h"

#include <new>

namespace {
std::atomic<LONG> g_serverLocks{0};
}

CClassFactory::CClassFactory(const CFactoryTemplate* factoryTemplate)
    : CBaseObject(NAME("Class factory")), m_pTemplate(factoryTemplate) {}

STDMETHODIMP CClassFactory::QueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IUnknown || riid == IID_IClassFactory)
        return GetInterface(static_cast<IClassFactory*>(this), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CClassFactory::AddRef() {
    return static_cast<ULONG>(++m_cRef);
}

STDMETHODIMP_(ULONG) CClassFactory::Release() {
    LONG ref = --m_cRef;
    if (ref == 0) {
        delete this;
        return 0;
    }
    return ref > 0 ? static_cast<ULONG>(ref) : 0u;
}

STDMETHODIMP CClassFactory::CreateInstance(LPUNKNOWN pUnkOuter, REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    *ppv = nullptr;
    // The outer object needs the inner one's non-delegating unknown, which is handed out for
    // IID_IUnknown.
    if (pUnkOuter && riid != IID_IUnknown) return E_NOINTERFACE;

    HRESULT hr = S_OK;
    CUnknown* object = nullptr;
    // Exceptions end here as HRESULTs, so none crosses the COM call.
    try {
        object = m_pTemplate->CreateInstance(pUnkOuter, &hr);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
    // A null object with a success code is reported as out of memory, so the caller never sees
    // success without an object.
    if (!object) return SUCCEEDED(hr) ? E_OUTOFMEMORY : hr;
    if (FAILED(hr)) {
        delete object;
        return hr;
    }
    // The object starts at 0 references; hold one across the query so that a
    // failed query deletes it.
    object->NonDelegatingAddRef();
    // For an unaggregated object the count goes 0, 1, 2, 1 when the query succeeds, and 0, 1, 0
    // with deletion when it fails.
    hr = object->NonDelegatingQueryInterface(riid, ppv);
    object->NonDelegatingRelease();
    return hr;
}

STDMETHODIMP CClassFactory::LockServer(BOOL fLock) {
    if (fLock)
        ++g_serverLocks;
    else
        --g_serverLocks;
    return S_OK;
}

BOOL CClassFactory::IsLocked() {
    return g_serverLocks.load() > 0;
}

namespace vek::com {

HRESULT GetClassObjectFromTemplates(const CFactoryTemplate* templates, int count, REFCLSID rclsid,
                                    REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
    for (int i = 0; i < count; ++i) {
        // The first row with the class wins; rows with a null m_ClsID never match.
        if (!templates[i].IsClassID(rclsid)) continue;
        auto* factory = new (std::nothrow) CClassFactory(&templates[i]);
        if (!factory) return E_OUTOFMEMORY;
        // The factory starts at 0, so this is the caller's reference.
        factory->AddRef();
        *ppv = static_cast<IClassFactory*>(factory);
        return S_OK;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT CanUnloadServer() {
    return CClassFactory::IsLocked() || CBaseObject::ObjectsActive() > 0 ? S_FALSE : S_OK;
}

void CallInitRoutines(const CFactoryTemplate* templates, int count, bool loading) {
    for (int i = 0; i < count; ++i) {
        if (templates[i].m_lpfnInit) templates[i].m_lpfnInit(loading ? TRUE : FALSE, templates[i].m_ClsID);
    }
}

} // namespace vek::com
