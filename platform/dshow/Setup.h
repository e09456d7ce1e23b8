#pragma once
// Self-registration of filter modules, in memory.
//
// A module's DllRegisterServer calls AMovieDllRegisterServer2 over its
// template table. Here that registration never leaves the process: each class
// goes into the COM class table (created from the module file by path, so it
// stays creatable after the module is unloaded and loaded again), its class
// key ("CLSID\{...}" with the name, "InprocServer32" with the module path and
// ThreadingModel "Both") into the registry's in-memory seed layer, and each
// filter's setup record to the layer's filter mapper (IFilterMapper2, else
// IFilterMapper) in the DirectShow filter category. Nothing is written to the
// registry files.
//
// Registration capture. While a capture mapper is set, registration is only
// observed: CoCreateInstance of CLSID_FilterMapper2 answers with the capture
// mapper (CLASS_E_NOAGGREGATION for an outer object, E_NOINTERFACE for an
// interface other than IUnknown and IFilterMapper2), CLSID_FilterMapper is
// not registered (REGDB_E_CLASSNOTREG), and AMovieDllRegisterServer2 writes no
// class keys and adds no classes: the capture mapper's RegisterFilter calls are
// all that a module's registration produces.

#include "platform/com/ClassFactory.h"
#include "platform/dshow/Interfaces.h"

#include <string>

namespace vek::dshow {

// Registers (TRUE) or removes (FALSE) the filter of a setup record with the
// filter mapper; as the base classes do, a filter that is not registered is no
// error on removal.
HRESULT RegisterSetupFilter(const AMOVIESETUP_FILTER* setup, BOOL bRegister);

// The whole registration of a module's template table (see above). The result
// is the first failure, else S_OK.
HRESULT RegisterServerTemplates(const CFactoryTemplate* templates, int count, BOOL bRegister,
                                const std::wstring& modulePath);

// The file of the module (shared object or program) that holds the address.
std::wstring ModulePathOf(const void* address);

// Starts (mapper) or ends (null) a registration capture; the layer keeps a
// reference on the mapper while the capture lasts.
void SetRegistrationCapture(IFilterMapper2* mapper);
// The capture mapper with one reference added, or null when no capture runs.
IFilterMapper2* GetRegistrationCapture();
bool IsRegistrationCaptureActive();

} // namespace vek::dshow

HRESULT AMovieSetupRegisterFilter2(const AMOVIESETUP_FILTER* psetupdata, IFilterMapper2* pIFM2, BOOL bRegister);
HRESULT AMovieSetupRegisterFilter(const AMOVIESETUP_FILTER* psetupdata, IFilterMapper* pIFM, BOOL bRegister);

// The module's registration entry (DllRegisterServer/DllUnregisterServer) over
// its g_Templates; compiled into the module so that it sees the module's own table.
inline HRESULT AMovieDllRegisterServer2(BOOL bRegister) {
    return vek::dshow::RegisterServerTemplates(g_Templates, g_cTemplates, bRegister,
                                               vek::dshow::ModulePathOf(static_cast<const void*>(g_Templates)));
}
inline HRESULT AMovieDllRegisterServer() {
    return AMovieDllRegisterServer2(TRUE);
}
inline HRESULT AMovieDllUnregisterServer() {
    return AMovieDllRegisterServer2(FALSE);
}
