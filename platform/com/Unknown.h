#pragma once
// The root COM interfaces as pure abstract structs with the Windows method
// order, the declaration macros of the Windows headers, and the map from an
// interface type to its IID that ComPtr and IID_PPV_ARGS use.

#include "platform/com/Guids.h"
#include "platform/core/WinError.h"
#include "platform/core/WinTypes.h"

#include <type_traits>

// Calling conventions do not exist on x86-64 Linux.
#ifndef STDMETHODCALLTYPE
#define STDMETHODCALLTYPE
#endif
#ifndef STDMETHODVCALLTYPE
#define STDMETHODVCALLTYPE
#endif
#ifndef STDAPICALLTYPE
#define STDAPICALLTYPE
#endif
#ifndef WINAPI
#define WINAPI
#endif
#ifndef CALLBACK
#define CALLBACK
#endif
#ifndef STDMETHOD
#define STDMETHOD(method) virtual HRESULT STDMETHODCALLTYPE method
#define STDMETHOD_(type, method) virtual type STDMETHODCALLTYPE method
#define STDMETHODIMP HRESULT STDMETHODCALLTYPE
#define STDMETHODIMP_(type) type STDMETHODCALLTYPE
#endif
#ifndef STDAPI
#define STDAPI extern "C" HRESULT STDAPICALLTYPE
#define STDAPI_(type) extern "C" type STDAPICALLTYPE
#endif
#ifndef PURE
#define PURE = 0
#endif
#ifndef THIS_
#define THIS_
#define THIS void
#endif
#ifndef DECLARE_INTERFACE
#define DECLARE_INTERFACE(iface) struct iface
#define DECLARE_INTERFACE_(iface, base) struct iface : public base
#endif
#ifndef NOERROR
#define NOERROR S_OK
#endif

using OLECHAR = wchar_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using SCODE = LONG;

namespace vek::com {
// Specialised for every interface with VEK_COM_INTERFACE_IID.
template <class Interface> struct InterfaceIid;
template <class Interface> constexpr const IID& IidOf() {
    return InterfaceIid<Interface>::value;
}
} // namespace vek::com

// Binds an interface type to its IID; place it next to the interface.
#define VEK_COM_INTERFACE_IID(Interface, iid)                                                                \
    template <> struct vek::com::InterfaceIid<Interface> { static constexpr const IID& value = iid; }

// The (iid, void**) pair of a typed out pointer, as in the Windows headers.
#define IID_PPV_ARGS(pp)                                                                                     \
    vek::com::IidOf<std::remove_pointer_t<std::remove_reference_t<decltype(*(pp))>>>(),                      \
        reinterpret_cast<void**>(pp)

struct IUnknown {
    STDMETHOD(QueryInterface)(REFIID riid, void** ppvObject) = 0;
    STDMETHOD_(ULONG, AddRef)() = 0;
    STDMETHOD_(ULONG, Release)() = 0;

    template <class Q> HRESULT QueryInterface(Q** pp) {
        return QueryInterface(vek::com::IidOf<Q>(), reinterpret_cast<void**>(pp));
    }
};
using LPUNKNOWN = IUnknown*;
VEK_COM_INTERFACE_IID(IUnknown, IID_IUnknown);

struct IClassFactory : public IUnknown {
    STDMETHOD(CreateInstance)(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) = 0;
    STDMETHOD(LockServer)(BOOL fLock) = 0;
};
using LPCLASSFACTORY = IClassFactory*;
VEK_COM_INTERFACE_IID(IClassFactory, IID_IClassFactory);

struct IPersist : public IUnknown {
    STDMETHOD(GetClassID)(CLSID* pClassID) = 0;
};
VEK_COM_INTERFACE_IID(IPersist, IID_IPersist);

struct IObjectWithSite : public IUnknown {
    STDMETHOD(SetSite)(IUnknown* pUnkSite) = 0;
    STDMETHOD(GetSite)(REFIID riid, void** ppvSite) = 0;
};
VEK_COM_INTERFACE_IID(IObjectWithSite, IID_IObjectWithSite);
