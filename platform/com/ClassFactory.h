#pragma once
// In-process servers in the shape of the DirectShow base classes: a module
// lists its classes in a factory-template table (g_Templates, g_cTemplates)
// and gets its four exports from VEK_COM_SERVER_ENTRY_POINTS.
//
//   CFactoryTemplate g_Templates[] = {
//       {L"My Filter", &CLSID_MyFilter, CMyFilter::CreateInstance, nullptr, &sudMyFilter},
//   };
//   int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
//   VEK_COM_SERVER_ENTRY_POINTS(AMovieDllRegisterServer2);
//
// Modules are built with hidden visibility; only what VEK_COM_EXPORT marks is
// exported, with C linkage.

#include "platform/com/CUnknown.h"

// The filter registration record; the DirectShow layer defines it.
struct AMOVIESETUP_FILTER;

typedef CUnknown*(CALLBACK* LPFNNewCOMObject)(LPUNKNOWN pUnkOuter, HRESULT* phr);
typedef void(CALLBACK* LPFNInitRoutine)(BOOL bLoading, const CLSID* rclsid);

class CFactoryTemplate {
public:
    const WCHAR* m_Name;
    const CLSID* m_ClsID;
    LPFNNewCOMObject m_lpfnNew;
    LPFNInitRoutine m_lpfnInit;
    const AMOVIESETUP_FILTER* m_pAMovieSetup_Filter;

    BOOL IsClassID(REFCLSID rclsid) const { return m_ClsID && IsEqualCLSID(*m_ClsID, rclsid); }
    CUnknown* CreateInstance(LPUNKNOWN pUnkOuter, HRESULT* phr) const {
        CheckPointer(phr, nullptr);
        return m_lpfnNew(pUnkOuter, phr);
    }
};

// The class factory DllGetClassObject hands out for one template row.
class CClassFactory final : public IClassFactory, public CBaseObject {
public:
    explicit CClassFactory(const CFactoryTemplate* factoryTemplate);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // An outer object must ask for IID_IUnknown (E_NOINTERFACE otherwise).
    // A creation function that reports failure has its object deleted.
    STDMETHODIMP CreateInstance(LPUNKNOWN pUnkOuter, REFIID riid, void** ppv) override;
    STDMETHODIMP LockServer(BOOL fLock) override;

    static BOOL IsLocked();

private:
    std::atomic<LONG> m_cRef{0};
    const CFactoryTemplate* const m_pTemplate;
};

using LPFNGETCLASSOBJECT = HRESULT (*)(REFCLSID rclsid, REFIID riid, LPVOID* ppv);
using LPFNCANUNLOADNOW = HRESULT (*)();
using LPFNREGISTERSERVER = HRESULT (*)(BOOL bRegister);

// Defined by each server module.
extern CFactoryTemplate g_Templates[];
extern int g_cTemplates;

namespace vek::com {

// DllGetClassObject over a template table: a new CClassFactory for the row of
// the class (IID_IUnknown or IID_IClassFactory only, else E_NOINTERFACE);
// CLASS_E_CLASSNOTAVAILABLE when no row has the class; E_POINTER for a null ppv.
HRESULT GetClassObjectFromTemplates(const CFactoryTemplate* templates, int count, REFCLSID rclsid,
                                    REFIID riid, void** ppv);
// DllCanUnloadNow: S_OK when no counted object and no server lock is alive.
HRESULT CanUnloadServer();
// Runs the rows' initialisation routines (module load: true, unload: false).
void CallInitRoutines(const CFactoryTemplate* templates, int count, bool loading);

// Runs the initialisation routines when the module is loaded and unloaded,
// as the base classes' module entry point does.
class ServerInitRoutines {
public:
    ServerInitRoutines(const CFactoryTemplate* templates, const int& count)
        : m_templates(templates), m_count(count) {
        CallInitRoutines(m_templates, m_count, true);
    }
    ~ServerInitRoutines() { CallInitRoutines(m_templates, m_count, false); }
    ServerInitRoutines(const ServerInitRoutines&) = delete;
    ServerInitRoutines& operator=(const ServerInitRoutines&) = delete;

private:
    const CFactoryTemplate* m_templates;
    const int& m_count;
};

} // namespace vek::com

#define VEK_COM_EXPORT extern "C" __attribute__((visibility("default")))

// The four exports of an in-process server over g_Templates. registerServer is
// an HRESULT (*)(BOOL) that writes (TRUE) or removes (FALSE) the module's
// registration.
#define VEK_COM_SERVER_ENTRY_POINTS(registerServer)                                                          \
    VEK_COM_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {                    \
        return vek::com::GetClassObjectFromTemplates(g_Templates, g_cTemplates, rclsid, riid, ppv);          \
    }                                                                                                        \
    VEK_COM_EXPORT HRESULT DllCanUnloadNow() {                                                               \
        return vek::com::CanUnloadServer();                                                                  \
    }                                                                                                        \
    VEK_COM_EXPORT HRESULT DllRegisterServer() {                                                             \
        return (registerServer)(TRUE);                                                                       \
    }                                                                                                        \
    VEK_COM_EXPORT HRESULT DllUnregisterServer() {                                                           \
        return (registerServer)(FALSE);                                                                      \
    }                                                                                                        \
    static const vek::com::ServerInitRoutines vekComServerInitRoutines_(g_Templates, g_cTemplates)
