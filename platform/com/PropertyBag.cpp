/*
 * Keeps named VARIANT values in a map behind a reference-counted IPropertyBag. Write stores an
 * independent copy under a folded name, and Read folds the name in the same way, then hands out a
 * copy or a converted value. One mutex guards the map, and the variants in it belong to the bag
 * until they are replaced or the bag is destroyed.
 */
#include "platform/com/PropertyBag.h"

#include <atomic>
#include <cwctype>
#include <map>
#include <mutex>
#include <new>
#include <string>

namespace {

// Builds the map key. Letters outside ASCII keep their case: "BackColor" becomes "backcolor", but
// a capital "Ä" stays distinct from "ä". The name must not be null; Read and Write check that
// first.
std::wstring Fold(LPCOLESTR name) {
    std::wstring key(name);
    for (wchar_t& c : key) {
        if (c < 0x80) c = static_cast<wchar_t>(std::towlower(c));
    }
    return key;
}

class MemoryPropertyBag final : public IPropertyBag {
public:
    // The map knows nothing of what a VARIANT owns, so strings and interface references have to be
    // cleared by hand.
    ~MemoryPropertyBag() {
        for (auto& [key, value] : m_values)
            VariantClear(&value);
    }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IPropertyBag) {
            *ppv = static_cast<IPropertyBag*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++m_ref); }
    STDMETHODIMP_(ULONG) Release() override {
        // The decremented value is kept in a local, so exactly one thread sees zero, and the
        // member is not touched after the delete.
        LONG ref = --m_ref;
        if (ref == 0) delete this;
        return static_cast<ULONG>(ref);
    }

    STDMETHODIMP Read(LPCOLESTR pszPropName, VARIANT* pVar, IErrorLog* pErrorLog) override {
        if (!pszPropName || !pVar) return E_POINTER;
        try {
            // The wanted type is taken from the caller's variant before the result overwrites it.
            const VARTYPE wanted = pVar->vt;
            VARIANT value;
            VariantInit(&value);
            HRESULT hr;
            {
                // Held through the copy as well as the lookup, since a concurrent Write to the
                // same name would clear the value being copied. The block ends before AddError is
                // called: the mutex is not recursive, and an error log that reads the bag would
                // otherwise deadlock.
                std::lock_guard guard(m_lock);
                auto it = m_values.find(Fold(pszPropName));
                if (it == m_values.end()) return E_INVALIDARG;
                hr = wanted == VT_EMPTY || wanted == it->second.vt
                         ? VariantCopy(&value, &it->second)
                         : VariantChangeType(&value, &it->second, 0, wanted);
            }
            if (FAILED(hr)) {
                if (pErrorLog) {
                    EXCEPINFO info{};
                    info.scode = hr;
                    pErrorLog->AddError(pszPropName, &info);
                }
                return hr == E_OUTOFMEMORY ? hr : E_FAIL;
            }
            // The caller's variant holds only a type on entry; it is not cleared.
            *pVar = value;
            return S_OK;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }

    STDMETHODIMP Write(LPCOLESTR pszPropName, VARIANT* pVar) override {
        if (!pszPropName || !pVar) return E_POINTER;
        try {
            VARIANT copy;
            VariantInit(&copy);
            // Follows VT_BYREF variants to their value, so the bag does not keep a pointer into
            // the caller's storage.
            HRESULT hr = VariantCopyInd(&copy, pVar);
            if (FAILED(hr)) return hr;
            std::wstring key = Fold(pszPropName);
            std::lock_guard guard(m_lock);
            // A new name gets an empty variant, for which the clear below does nothing. For a
            // known name the clear frees the earlier value before the copy takes its place.
            VARIANT& slot = m_values[std::move(key)];
            VariantClear(&slot);
            slot = copy;
            return S_OK;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }

private:
    // Starts at zero; CreatePropertyBag adds the caller's reference.
    std::atomic<LONG> m_ref{0};
    std::mutex m_lock;
    std::map<std::wstring, VARIANT> m_values; // value-initialised: VT_EMPTY
};

} // namespace

namespace vek::com {

IPropertyBag* CreatePropertyBag() {
    auto* bag = new (std::nothrow) MemoryPropertyBag;
    if (!bag) return nullptr;
    bag->AddRef();
    return bag;
}

} // namespace vek::com
