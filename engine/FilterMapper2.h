#pragma once
// Learning which filters a module file provides without registering them.
//
// The module is loaded and its DllRegisterServer runs while a capture is on:
// the filter mapper the module asks for is a CFilterMapper2, which turns each
// filter registration into an SFilter record in memory, and every registry
// key the module opens for writing or creates is a fake key whose writes
// vanish. The answers come from the layers: the DirectShow layer answers
// CoCreateInstance of the mapper classes for the whole process while a
// capture runs, and the registry answers the capturing thread only, so the
// real settings other threads write meanwhile are kept.
//
// Captures run one at a time (the preference page and the filter chooser run
// them from their message handlers).

#include "app/FilterList.h"
#include "platform/com/ComPtr.h"
#include "platform/dshow/Streams.h"

#include <list>
#include <memory>
#include <string>

class CFilterMapper2 : public CUnknown, public IFilterMapper2 {
public:
    CFilterMapper2();
    ~CFilterMapper2() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    // The object belongs to its creator: the Release calls of a module never delete it.
    STDMETHODIMP_(ULONG) NonDelegatingRelease() override;

    // IFilterMapper2
    STDMETHODIMP CreateCategory(REFCLSID clsidCategory, DWORD dwCategoryMerit, LPCWSTR Description) override;
    STDMETHODIMP UnregisterFilter(const CLSID* pclsidCategory, LPCOLESTR szInstance,
                                  REFCLSID Filter) override;
    STDMETHODIMP RegisterFilter(REFCLSID clsidFilter, LPCWSTR Name, IMoniker** ppMoniker,
                                const CLSID* pclsidCategory, LPCOLESTR szInstance,
                                const REGFILTER2* prf2) override;
    STDMETHODIMP EnumMatchingFilters(IEnumMoniker** ppEnum, DWORD dwFlags, BOOL bExactMatch, DWORD dwMerit,
                                     BOOL bInputNeeded, DWORD cInputTypes, const GUID* pInputTypes,
                                     const REGPINMEDIUM* pMedIn, const CLSID* pPinCategoryIn, BOOL bRender,
                                     BOOL bOutputNeeded, DWORD cOutputTypes, const GUID* pOutputTypes,
                                     const REGPINMEDIUM* pMedOut, const CLSID* pPinCategoryOut) override;

    // The records captured so far, in call order. Callers take the records
    // they want out of the list; the rest go with the mapper.
    std::list<std::unique_ptr<SFilter>>& CapturedFilters() { return m_filters; }
    bool IsCapturing() const { return m_capturing; }
    bool HasSystemMapper() const { return m_systemMapper != nullptr; }

private:
    friend void RegisterModuleCaptured(CFilterMapper2* mapper, const std::wstring& modulePath);
    vek::ComPtr<IFilterMapper2> SystemMapper2();

    vek::ComPtr<IUnknown> m_systemMapper; // aggregated CLSID_FilterMapper2
    std::wstring m_modulePath;
    bool m_capturing = false;
    std::list<std::unique_ptr<SFilter>> m_filters;
};

// Kept for the callers' order of operations: the layers answer the
// intercepted calls for good, so there is nothing to install.
void InstallRegistrationHooks();

// Loads the module, runs its DllRegisterServer under the capture and frees
// the module again. Nothing happens for a module that cannot be loaded or has
// no DllRegisterServer; the records of the filters it registered are appended
// to the mapper's list.
void RegisterModuleCaptured(CFilterMapper2* mapper, const std::wstring& modulePath);
