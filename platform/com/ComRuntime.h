#pragma once
// The COM runtime: per-thread initialisation, object creation over an
// in-process class table, server modules loaded by path, task memory.
//
// A thread that never initialised COM uses it as a member of the process's
// multithreaded apartment, as Windows lets pool threads do while some thread
// of the process keeps that apartment open (DirectShow's own threads do; the
// engine creates filters from pool threads). So creation never fails with
// CO_E_NOTINITIALIZED; the per-thread counts and the model check still apply.

#include "platform/core/WinError.h"
#include "platform/com/Unknown.h"

#include <functional>
#include <string>

class CFactoryTemplate;

#define COINIT_MULTITHREADED 0x0u
#define COINIT_APARTMENTTHREADED 0x2u
#define COINIT_DISABLE_OLE1DDE 0x4u
#define COINIT_SPEED_OVER_MEMORY 0x8u

#define CLSCTX_INPROC_SERVER 0x1u
#define CLSCTX_INPROC_HANDLER 0x2u
#define CLSCTX_LOCAL_SERVER 0x4u
#define CLSCTX_REMOTE_SERVER 0x10u
#define CLSCTX_INPROC (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)
#define CLSCTX_SERVER (CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

#define REGCLS_SINGLEUSE 0u
#define REGCLS_MULTIPLEUSE 1u
#define REGCLS_MULTI_SEPARATE 2u
#define REGCLS_SUSPENDED 4u
#define REGCLS_SURROGATE 8u

// S_OK the first time on a thread, S_FALSE again (each call needs its
// CoUninitialize), RPC_E_CHANGED_MODE when the thread is in the other model.
HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);
inline HRESULT CoInitialize(LPVOID reserved) {
    return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}
void CoUninitialize();
// COM in the single-threaded model plus an OLE count of its own: S_OK for the
// thread's first OleInitialize, S_FALSE after; RPC_E_CHANGED_MODE on an MTA thread.
HRESULT OleInitialize(LPVOID reserved);
void OleUninitialize();

// ppv null: E_POINTER. A class not in the table (for any context asked):
// REGDB_E_CLASSNOTREG. The factory's own result otherwise (CLASS_E_NOAGGREGATION
// from a class that refuses an outer object).
HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv);
HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID pvReserved, REFIID riid, LPVOID* ppv);
// Adds a class object to the table for the given contexts. REGCLS flags are
// accepted; every registration serves any number of creations.
HRESULT CoRegisterClassObject(REFCLSID rclsid, LPUNKNOWN pUnk, DWORD dwClsContext, DWORD flags,
                              LPDWORD lpdwRegister);
HRESULT CoRevokeClassObject(DWORD dwRegister); // CO_E_OBJNOTREG for an unknown cookie

// Server modules. CoLoadLibrary loads a module by path (null on failure);
// with autoFree the module may be freed by CoFreeUnusedLibraries once its
// DllCanUnloadNow answers S_OK, or by CoFreeAllLibraries.
HINSTANCE CoLoadLibrary(LPOLESTR libName, BOOL autoFree);
void CoFreeLibrary(HINSTANCE module);
void CoFreeAllLibraries();
void CoFreeUnusedLibraries();

// Task memory: one allocator for the whole process, so a block from any module
// can be freed by any other. A zero-byte request gives a valid block;
// CoTaskMemRealloc(p, 0) frees p and returns null.
LPVOID CoTaskMemAlloc(SIZE_T cb);
LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb);
void CoTaskMemFree(LPVOID pv);

namespace vek::com {

// Makes an object: (outer or null, iid, out) -> HRESULT.
using CreateFunction = std::function<HRESULT(IUnknown* outer, REFIID riid, void** ppv)>;

// Registers an in-process class; the newest registration of a class wins.
// The cookie (optional) is what RevokeClass takes.
HRESULT RegisterClass(REFCLSID clsid, CreateFunction create, DWORD* cookie = nullptr);
HRESULT RegisterClass(REFCLSID clsid, IClassFactory* factory, DWORD* cookie = nullptr);
// A class of the base classes' template table (the template must outlive the registration).
HRESULT RegisterClass(const CFactoryTemplate* factoryTemplate, DWORD* cookie = nullptr);
HRESULT RevokeClass(DWORD cookie); // CO_E_OBJNOTREG for an unknown cookie

// True while the calling thread has initialised COM (CoInitialize(Ex)).
bool IsComInitialized();

// Loads the server module at modulePath (LoadLibraryW), gets its class factory
// from DllGetClassObject and creates the object. The module stays loaded.
// CO_E_DLLNOTFOUND when it cannot be loaded, CO_E_ERRORINDLL when it has no
// DllGetClassObject; the module's own results otherwise.
HRESULT CreateFromModule(const std::wstring& modulePath, REFCLSID clsid, IUnknown* outer, REFIID riid,
                         void** ppv);

} // namespace vek::com
