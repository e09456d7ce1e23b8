/*
 * Supplies two reference-counted COM objects and a helper that runs code on a thread of its own.
 * Both objects start with a count of zero, so the first AddRef or successful QueryInterface takes
 * ownership, and the matching last Release deletes the object. They must therefore be created with
 * new.
 */
#pragma once
// Small COM objects for the tests: they record their reference count and
// their destruction.

#include "platform/com/Automation.h"
#include "platform/com/Unknown.h"

#include <atomic>
#include <string>
#include <thread>
#include <utility>

namespace vek::com::test {

// {7C2D4E5F-1A2B-4C3D-8E9F-0A1B2C3D4E5F}
VEK_GUID(CLSID_Tracked, 0x7C2D4E5F, 0x1A2B, 0x4C3D, 0x8E, 0x9F, 0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F);

// An object with IUnknown and IPersist that counts its destructions.
class Tracked final : public IPersist {
public:
    // The counter is borrowed and must outlive the object; null turns the counting off.
    explicit Tracked(int* destroyed = nullptr) : m_destroyed(destroyed) {}
    ~Tracked() {
        if (m_destroyed) ++*m_destroyed;
    }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IPersist) {
            *ppv = static_cast<IPersist*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++m_refs); }
    STDMETHODIMP_(ULONG) Release() override {
        // The new count is kept in a local, because m_refs no longer exists once the object has
        // deleted itself.
        LONG refs = --m_refs;
        if (refs == 0) delete this;
        return static_cast<ULONG>(refs);
    }
    STDMETHODIMP GetClassID(CLSID* clsid) override {
        if (!clsid) return E_POINTER;
        *clsid = CLSID_Tracked;
        return S_OK;
    }

    // Reads the object itself, so someone must still hold a reference when it is called.
    LONG Refs() const { return m_refs; }

private:
    std::atomic<LONG> m_refs{0};
    int* m_destroyed;
};

// A dispatch object whose DISPID_VALUE property is a fixed text.
class ValueObject final : public IDispatch {
public:
    explicit ValueObject(std::wstring value) : m_value(std::move(value)) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IDispatch) {
            *ppv = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++m_refs); }
    STDMETHODIMP_(ULONG) Release() override {
        LONG refs = --m_refs;
        if (refs == 0) delete this;
        return static_cast<ULONG>(refs);
    }
    STDMETHODIMP GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                        UINT*) override {
        // Extra flags beside DISPATCH_PROPERTYGET are accepted. A pure method call, another id or
        // a null result all give the same error.
        if (id != DISPID_VALUE || !(flags & DISPATCH_PROPERTYGET) || !result) return DISP_E_MEMBERNOTFOUND;
        // The result is overwritten without being cleared first, and the caller owns the new
        // string.
        result->vt = VT_BSTR;
        result->bstrVal = SysAllocString(m_value.c_str());
        return S_OK;
    }

private:
    std::atomic<LONG> m_refs{0};
    std::wstring m_value;
};

// Runs fn on a new thread (fresh per-thread COM state) and waits for it.
template <class Fn> void OnNewThread(Fn&& fn) {
    // The thread is joined before returning, so fn may capture the caller's locals by reference.
    // An exception leaving fn would end the process.
    std::thread thread(std::forward<Fn>(fn));
    thread.join();
}

} // namespace vek::com::test
