#pragma once
// The reference-counted object base of the DirectShow base classes: a
// non-delegating IUnknown, aggregation through an outer (owner) unknown, and
// the count of live objects that decides whether a server may be unloaded.

#include "platform/com/Unknown.h"

#include <atomic>

#ifndef CheckPointer
#define CheckPointer(p, ret)                                                                                 \
    do {                                                                                                     \
        if ((p) == nullptr) {                                                                                \
            return (ret);                                                                                    \
        }                                                                                                    \
    } while (0)
#endif
#ifndef NAME
// Object names are only kept for diagnostics.
#define NAME(text) L"" text
#endif

// The IUnknown of an aggregatable object that never delegates to the owner.
struct INonDelegatingUnknown {
    STDMETHOD(NonDelegatingQueryInterface)(REFIID riid, LPVOID* ppv) = 0;
    STDMETHOD_(ULONG, NonDelegatingAddRef)() = 0;
    STDMETHOD_(ULONG, NonDelegatingRelease)() = 0;
};
using PNDUNKNOWN = INonDelegatingUnknown*;

// Counts every live object of the process. Objects of every server module are
// counted together, so a module reports that it can be unloaded only when no
// such object is alive anywhere: never early, at worst late.
class CBaseObject {
public:
    explicit CBaseObject(LPCTSTR name);
    ~CBaseObject();
    CBaseObject(const CBaseObject&) = delete;
    CBaseObject& operator=(const CBaseObject&) = delete;

    static LONG ObjectsActive();

protected:
    LPCTSTR m_pName; // not owned; may be null
};

class CUnknown : public INonDelegatingUnknown, public CBaseObject {
public:
    // outer: the controlling unknown when aggregated, else null (the object
    // is then its own owner). phr is for derived classes; it is not touched.
    CUnknown(LPCTSTR name, LPUNKNOWN outer, HRESULT* phr = nullptr);
    virtual ~CUnknown() = default;

    // The unknown that the delegating IUnknown methods go to.
    LPUNKNOWN GetOwner() const { return m_pUnknown; }

    // Answers IID_IUnknown with the non-delegating unknown, anything else
    // with E_NOINTERFACE.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) NonDelegatingAddRef() override;
    // Deletes the object when the count reaches 0.
    STDMETHODIMP_(ULONG) NonDelegatingRelease() override;

protected:
    // Starts at 0; the creator's first query adds the first reference.
    std::atomic<LONG> m_cRef{0};

private:
    // The non-delegating unknown as a real IUnknown, which is what an outer
    // object holds for an aggregated inner one.
    class NonDelegatingIUnknown final : public IUnknown {
    public:
        explicit NonDelegatingIUnknown(CUnknown* self) : m_self(self) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
            return m_self->NonDelegatingQueryInterface(riid, ppv);
        }
        STDMETHODIMP_(ULONG) AddRef() override { return m_self->NonDelegatingAddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return m_self->NonDelegatingRelease(); }

    private:
        CUnknown* const m_self;
    };

    NonDelegatingIUnknown m_nonDelegating;
    const LPUNKNOWN m_pUnknown;
};

// Hands out an interface pointer with one reference added.
HRESULT GetInterface(LPUNKNOWN unknown, void** ppv);

// The delegating IUnknown of every interface of a CUnknown-derived object.
#define DECLARE_IUNKNOWN                                                                                     \
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {                                          \
        return GetOwner()->QueryInterface(riid, ppv);                                                        \
    }                                                                                                        \
    STDMETHODIMP_(ULONG) AddRef() override {                                                                 \
        return GetOwner()->AddRef();                                                                         \
    }                                                                                                        \
    STDMETHODIMP_(ULONG) Release() override {                                                                \
        return GetOwner()->Release();                                                                        \
    }
