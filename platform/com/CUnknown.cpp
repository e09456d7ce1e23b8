/*
 * Implements the reference count and default identity of aggregatable objects, plus the
 * process-wide tally of live ones. Without an outer unknown, an object's owner is its own embedded
 * non-delegating unknown, so delegated calls end in the count here.
 */
#include "platform/com/CUnknown.h"

namespace {
std::atomic<LONG> g_objectCount{0};
}

CBaseObject::CBaseObject(LPCTSTR name) : m_pName(name) {
    ++g_objectCount;
}

CBaseObject::~CBaseObject() {
    --g_objectCount;
}

LONG CBaseObject::ObjectsActive() {
    return g_objectCount.load();
}

CUnknown::CUnknown(LPCTSTR name, LPUNKNOWN outer, HRESULT* /*phr*/)
    : CBaseObject(name), m_nonDelegating(this), m_pUnknown(outer ? outer : &m_nonDelegating) {}

STDMETHODIMP CUnknown::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    // Returns the embedded unknown rather than the owner, so an outer object can control the inner
    // one's lifetime without calling back into itself.
    if (riid == IID_IUnknown) return GetInterface(&m_nonDelegating, ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CUnknown::NonDelegatingAddRef() {
    LONG ref = ++m_cRef;
    return ref > 1 ? static_cast<ULONG>(ref) : 1u;
}

STDMETHODIMP_(ULONG) CUnknown::NonDelegatingRelease() {
    LONG ref = --m_cRef;
    if (ref == 0) {
        // A count above zero keeps the destructor's own AddRef/Release pairs
        // (an aggregate releasing what it holds) from deleting a second time.
        ++m_cRef;
        delete this;
        return 0;
    }
    return ref > 1 ? static_cast<ULONG>(ref) : 1u;
}

// The unknown must not be null; only ppv is checked.
HRESULT GetInterface(LPUNKNOWN unknown, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    *ppv = unknown;
    unknown->AddRef();
    return S_OK;
}
