#pragma once
// IPropertyBag and an in-memory implementation: named VARIANT values, names
// compared without regard to (ASCII) case.

#include "platform/com/Automation.h"

struct IErrorLog : public IUnknown {
    STDMETHOD(AddError)(LPCOLESTR pszPropName, EXCEPINFO* pExcepInfo) = 0;
};
VEK_COM_INTERFACE_IID(IErrorLog, IID_IErrorLog);

struct IPropertyBag : public IUnknown {
    // pVar->vt is the wanted type on entry; VT_EMPTY takes the stored type.
    STDMETHOD(Read)(LPCOLESTR pszPropName, VARIANT* pVar, IErrorLog* pErrorLog) = 0;
    STDMETHOD(Write)(LPCOLESTR pszPropName, VARIANT* pVar) = 0;
};
VEK_COM_INTERFACE_IID(IPropertyBag, IID_IPropertyBag);

namespace vek::com {

// A new, empty bag with one reference, or null when out of memory.
// Read: E_POINTER for a null name or variant; E_INVALIDARG for a name that is
// not in the bag; E_FAIL (also told to pErrorLog) when the value does not
// convert to the wanted type. Write stores a copy (E_POINTER, or the copy's
// error). The bag may be used from several threads.
IPropertyBag* CreatePropertyBag();

} // namespace vek::com
