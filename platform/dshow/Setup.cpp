/*
 * Registers and unregisters the COM classes and DirectShow filters that a module lists in its
 * factory templates. A class is written to the registry and entered in the in-process class table,
 * whose cookies are kept so that the entry can be revoked later; a filter's setup data goes to the
 * filter mapper. RegisterServerTemplates drives both steps for a whole table. While a capture
 * mapper is set, it leaves the classes alone and handles the filters only.
 */
#include "platform/dshow/Setup.h"

#include "platform/com/ComRuntime.h"
#include "platform/com/ComPtr.h"
#include "platform/registry/RegistryControl.h"
#include "platform/text/TextConv.h"

#include <dlfcn.h>

#include <atomic>
#include <map>
#include <mutex>

namespace vek::dshow {

namespace {

std::mutex g_captureMutex;
IFilterMapper2* g_captureMapper = nullptr; // one reference; guarded by g_captureMutex
// Mirrors whether g_captureMapper is set, so that the check needs no lock.
std::atomic<bool> g_captureActive{false};

// Class-table registrations made by module registration, by class.
std::mutex g_classMutex;
// The map is built on first use. The reference is handed out unlocked, so callers hold
// g_classMutex for as long as they use it.
std::map<CLSID, DWORD>& ClassCookies() {
    static std::map<CLSID, DWORD> cookies;
    return cookies;
}

HRESULT RegisterServerClass(const CFactoryTemplate& factoryTemplate, const std::wstring& modulePath) {
    if (!factoryTemplate.m_ClsID) return S_OK;
    const CLSID clsid = *factoryTemplate.m_ClsID;
    const std::wstring key = L"CLSID\\" + GuidToString(clsid);
    LSTATUS status = vek::registry::SeedString(HKEY_CLASSES_ROOT, key, L"",
                                               factoryTemplate.m_Name ? factoryTemplate.m_Name : L"");
    if (status == ERROR_SUCCESS)
        status = vek::registry::SeedString(HKEY_CLASSES_ROOT, key + L"\\InprocServer32", L"", modulePath);
    if (status == ERROR_SUCCESS)
        status = vek::registry::SeedString(HKEY_CLASSES_ROOT, key + L"\\InprocServer32", L"ThreadingModel", L"Both");
    // Nothing is rolled back here: strings written before the failure stay, and the class table
    // has not been touched yet.
    if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(static_cast<DWORD>(status));

    std::lock_guard<std::mutex> lock(g_classMutex);
    auto& cookies = ClassCookies();
    // Registering a class again replaces its entry. The old cookie is revoked first, since
    // overwriting it in the map would leave an entry that could no longer be revoked.
    if (auto it = cookies.find(clsid); it != cookies.end()) {
        vek::com::RevokeClass(it->second);
        cookies.erase(it);
    }
    DWORD cookie = 0;
    // The factory runs after this function has returned, so it holds its own copies of the path
    // and the class ID.
    HRESULT hr = vek::com::RegisterClass(
        clsid,
        [modulePath, clsid](IUnknown* outer, REFIID riid, void** ppv) {
            return vek::com::CreateFromModule(modulePath, clsid, outer, riid, ppv);
        },
        &cookie);
    if (SUCCEEDED(hr)) cookies[clsid] = cookie;
    return hr;
}

// Revokes the class-table entry only; the registry strings stay. A class without a cookie is
// skipped.
void UnregisterServerClass(const CFactoryTemplate& factoryTemplate) {
    if (!factoryTemplate.m_ClsID) return;
    std::lock_guard<std::mutex> lock(g_classMutex);
    auto& cookies = ClassCookies();
    if (auto it = cookies.find(*factoryTemplate.m_ClsID); it != cookies.end()) {
        vek::com::RevokeClass(it->second);
        cookies.erase(it);
    }
}

} // namespace

// Takes its own reference on the mapper; null ends the capture. The old mapper is released after
// the lock is dropped, because a last Release can run foreign code, and the mutex is not
// recursive.
void SetRegistrationCapture(IFilterMapper2* mapper) {
    IFilterMapper2* old = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_captureMutex);
        if (mapper) mapper->AddRef();
        old = g_captureMapper;
        g_captureMapper = mapper;
        g_captureActive = mapper != nullptr;
    }
    if (old) old->Release();
}

// The caller must release the result, which is null without a capture. AddRef happens under the
// lock so that a concurrent SetRegistrationCapture cannot drop the last reference first.
IFilterMapper2* GetRegistrationCapture() {
    std::lock_guard<std::mutex> lock(g_captureMutex);
    if (g_captureMapper) g_captureMapper->AddRef();
    return g_captureMapper;
}

bool IsRegistrationCaptureActive() {
    return g_captureActive;
}

std::wstring ModulePathOf(const void* address) {
    // dladdr returns 0 when no loaded module contains the address; the result is then an empty
    // string.
    Dl_info info{};
    if (!address || dladdr(address, &info) == 0 || !info.dli_fname) return {};
    return vek::text::Utf8ToWide(info.dli_fname);
}

HRESULT RegisterSetupFilter(const AMOVIESETUP_FILTER* setup, BOOL bRegister) {
    if (!setup) return S_FALSE;
    ComPtr<IFilterMapper2> mapper2;
    HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                  reinterpret_cast<void**>(mapper2.ReleaseAndGetAddressOf()));
    // Only a failure to create the newer mapper leads to the older one. An error from the
    // registration itself is returned without a second try.
    if (SUCCEEDED(hr)) return AMovieSetupRegisterFilter2(setup, mapper2.Get(), bRegister);
    ComPtr<IFilterMapper> mapper;
    hr = CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper,
                          reinterpret_cast<void**>(mapper.ReleaseAndGetAddressOf()));
    if (FAILED(hr)) return hr;
    return AMovieSetupRegisterFilter(setup, mapper.Get(), bRegister);
}

HRESULT RegisterServerTemplates(const CFactoryTemplate* templates, int count, BOOL bRegister,
                                const std::wstring& modulePath) {
    if (!templates || count < 0) return E_POINTER;
    // Read once, so that both class loops below act on the same answer even if the capture changes
    // meanwhile.
    const bool capturing = IsRegistrationCaptureActive();
    HRESULT hr = S_OK;
    if (bRegister && !capturing) {
        for (int i = 0; i < count && SUCCEEDED(hr); ++i) hr = RegisterServerClass(templates[i], modulePath);
    }
    // Filters come after their classes when registering and before them when unregistering. The
    // first failure ends the loop: if the second of three filters fails to unregister, the third
    // is not tried and all classes stay registered.
    if (SUCCEEDED(hr)) {
        for (int i = 0; i < count; ++i) {
            if (!templates[i].m_pAMovieSetup_Filter) continue;
            hr = RegisterSetupFilter(templates[i].m_pAMovieSetup_Filter, bRegister);
            if (FAILED(hr)) break;
        }
    }
    if (SUCCEEDED(hr) && !bRegister && !capturing) {
        for (int i = 0; i < count; ++i) UnregisterServerClass(templates[i]);
    }
    return hr;
}

} // namespace vek::dshow

HRESULT AMovieSetupRegisterFilter2(const AMOVIESETUP_FILTER* psetupdata, IFilterMapper2* pIFM2, BOOL bRegister) {
    if (!psetupdata) return S_OK;
    CheckPointer(pIFM2, E_POINTER);
    // The mapper does not replace pins of a registered filter: remove it first.
    HRESULT hr = pIFM2->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, *psetupdata->clsID);
    // When registering, the result of the removal is overwritten, so a filter that was not there
    // before does not count as an error.
    if (bRegister) {
        REGFILTER2 rf2{};
        // Version 1 selects the cPins and rgPins members of the REGFILTER2 union.
        rf2.dwVersion = 1;
        rf2.dwMerit = psetupdata->dwMerit;
        rf2.cPins = psetupdata->nPins;
        rf2.rgPins = psetupdata->lpPin;
        hr = pIFM2->RegisterFilter(*psetupdata->clsID, psetupdata->strName, nullptr, &CLSID_LegacyAmFilterCategory,
                                   nullptr, &rf2);
    }
    // Removing a filter that is not registered counts as success.
    if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) hr = S_OK;
    return hr;
}

HRESULT AMovieSetupRegisterFilter(const AMOVIESETUP_FILTER* psetupdata, IFilterMapper* pIFM, BOOL bRegister) {
    if (!psetupdata) return S_OK;
    CheckPointer(pIFM, E_POINTER);
    HRESULT hr = pIFM->UnregisterFilter(*psetupdata->clsID);
    if (bRegister) {
        hr = pIFM->RegisterFilter(*psetupdata->clsID, psetupdata->strName, psetupdata->dwMerit);
        // This interface takes the filter, its pins and their types in separate calls: two pins
        // with three types each make 1 + 2 + 6 = 9 calls. The hr tests in both loops stop at the
        // first failure.
        for (UINT p = 0; SUCCEEDED(hr) && p < psetupdata->nPins; ++p) {
            const AMOVIESETUP_PIN& pin = psetupdata->lpPin[p];
            hr = pIFM->RegisterPin(*psetupdata->clsID, pin.strName, pin.bRendered, pin.bOutput, pin.bZero, pin.bMany,
                                   pin.clsConnectsToFilter ? *pin.clsConnectsToFilter : GUID_NULL,
                                   pin.strConnectsToPin);
            for (UINT t = 0; SUCCEEDED(hr) && t < pin.nMediaTypes; ++t) {
                const REGPINTYPES& type = pin.lpMediaType[t];
                hr = pIFM->RegisterPinType(*psetupdata->clsID, pin.strName,
                                           type.clsMajorType ? *type.clsMajorType : GUID_NULL,
                                           type.clsMinorType ? *type.clsMinorType : GUID_NULL);
            }
        }
    }
    if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) hr = S_OK;
    return hr;
}
