// ProgID lookup and the component-category manager over HKEY_CLASSES_ROOT.

#include "platform/com/OleControl.h"

#include "platform/registry/Registry.h"

#include <atomic>
#include <cstdio>
#include <string>

namespace {

// A GUID in braces takes 38 characters and a terminator, so 40 is enough.
std::wstring OleCtlGuidText(REFGUID guid) {
    wchar_t text[40] = {};
    StringFromGUID2(guid, text, 40);
    return text;
}

// Creates the key if needed, or opens the existing one, then writes one string value. The size is
// in bytes and counts the terminator: "abc" with a 2-byte wchar_t is (3 + 1) * 2 = 8.
bool OleCtlSetString(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
    HKEY handle = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr) !=
        ERROR_SUCCESS)
        return false;
    const LSTATUS status =
        RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(handle);
    return status == ERROR_SUCCESS;
}

// An existing key is simply opened and counts as success, so marking a class twice does no harm.
bool OleCtlCreateKey(const std::wstring& key) {
    HKEY handle = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr) !=
        ERROR_SUCCESS)
        return false;
    RegCloseKey(handle);
    return true;
}

// Holds no state but its reference count; all category data lives in the registry. The count
// starts at 1, which belongs to whoever created the object.
class OleCtlCategoryManager final : public ICatRegister {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_ICatRegister) {
            *ppv = static_cast<ICatRegister*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_ref; }
    STDMETHODIMP_(ULONG) Release() override {
        // The count is kept in a local because the member is gone once the object has deleted
        // itself.
        const ULONG left = --m_ref;
        if (!left) delete this;
        return left;
    }
    STDMETHODIMP RegisterCategories(ULONG count, CATEGORYINFO info[]) override {
        if (count && !info) return E_POINTER;
        for (ULONG i = 0; i < count; ++i) {
            wchar_t locale[16];
            // The value name is the locale in hex without a prefix: 0x0409 becomes "409". A 32-bit
            // lcid needs at most 8 digits, well within the buffer.
            std::swprintf(locale, 16, L"%x", static_cast<unsigned>(info[i].lcid));
            std::wstring description(info[i].szDescription,
                                     std::char_traits<wchar_t>::length(info[i].szDescription) > 127
                                         ? 127
                                         : std::char_traits<wchar_t>::length(info[i].szDescription));
            // The first failure ends the loop; categories written before it stay registered.
            if (!OleCtlSetString(L"Component Categories\\" + OleCtlGuidText(info[i].catid), locale, description))
                return E_FAIL;
        }
        return S_OK;
    }
    STDMETHODIMP UnRegisterCategories(ULONG count, CATID ids[]) override {
        if (count && !ids) return E_POINTER;
        // The outcome of each delete is not looked at, so a category that was never registered
        // still gives S_OK.
        for (ULONG i = 0; i < count; ++i)
            RegDeleteTreeW(HKEY_CLASSES_ROOT, (L"Component Categories\\" + OleCtlGuidText(ids[i])).c_str());
        return S_OK;
    }
    STDMETHODIMP RegisterClassImplCategories(REFCLSID clsid, ULONG count, CATID ids[]) override {
        return Mark(clsid, L"Implemented Categories", count, ids, true);
    }
    STDMETHODIMP UnRegisterClassImplCategories(REFCLSID clsid, ULONG count, CATID ids[]) override {
        return Mark(clsid, L"Implemented Categories", count, ids, false);
    }
    STDMETHODIMP RegisterClassReqCategories(REFCLSID clsid, ULONG count, CATID ids[]) override {
        return Mark(clsid, L"Required Categories", count, ids, true);
    }
    STDMETHODIMP UnRegisterClassReqCategories(REFCLSID clsid, ULONG count, CATID ids[]) override {
        return Mark(clsid, L"Required Categories", count, ids, false);
    }

private:
    // Shared by the four class-category methods. The mark is the bare existence of a key
    // CLSID\{class}\kind\{category}, with no value in it; removing the mark deletes that key and
    // anything below it.
    static HRESULT Mark(REFCLSID clsid, const wchar_t* kind, ULONG count, CATID ids[], bool add) {
        if (count && !ids) return E_POINTER;
        const std::wstring base = L"CLSID\\" + OleCtlGuidText(clsid) + L"\\" + kind + L"\\";
        for (ULONG i = 0; i < count; ++i) {
            const std::wstring key = base + OleCtlGuidText(ids[i]);
            if (add) {
                if (!OleCtlCreateKey(key)) return E_FAIL;
            } else {
                RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
            }
        }
        return S_OK;
    }
    std::atomic<ULONG> m_ref{1};
};

class OleCtlCategoryFactory final : public IClassFactory {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_ref; }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG left = --m_ref;
        if (!left) delete this;
        return left;
    }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        // The manager keeps no outer pointer to delegate to, so it cannot be part of an aggregate.
        if (outer) return CLASS_E_NOAGGREGATION;
        auto* manager = new OleCtlCategoryManager;
        const HRESULT hr = manager->QueryInterface(riid, ppv);
        // Drops the creator's reference. After a successful query the count goes 1, 2, 1 and the
        // caller holds the last one; after a failed query it reaches 0 and the manager is deleted,
        // with *ppv left null.
        manager->Release();
        return hr;
    }
    // No lock count is kept; the factory lives by its references alone.
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }

private:
    std::atomic<ULONG> m_ref{1};
};

} // namespace

// Reads the default value of the ProgID's CLSID subkey and parses it as a GUID. A missing key, a
// value that is not REG_SZ and text that does not parse all give CO_E_CLASSSTRING.
HRESULT CLSIDFromProgID(LPCOLESTR progId, LPCLSID clsid) {
    if (!progId || !clsid) return E_INVALIDARG;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, (std::wstring(progId) + L"\\CLSID").c_str(), 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return CO_E_CLASSSTRING;
    wchar_t text[64] = {};
    // One character is held back from the zeroed buffer, so the text ends in a null even if the
    // stored value lacks one. A value too long for the rest makes the query fail.
    DWORD size = sizeof text - sizeof(wchar_t);
    DWORD type = 0;
    const LSTATUS status = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_SZ) return CO_E_CLASSSTRING;
    return FAILED(CLSIDFromString(text, clsid)) ? CO_E_CLASSSTRING : S_OK;
}

namespace vek::com {

// The caller receives the factory's initial reference and must release it.
IClassFactory* CreateCategoryManagerFactory() {
    return new OleCtlCategoryFactory;
}

} // namespace vek::com
