/*
 * Implements device monikers over FilterRegistry: it enumerates the entries of a category, names
 * them with "@device:" strings, reads their properties and creates their COM objects. Control
 * usually starts in CreateClassEnumerator, which refreshes the category and wraps its entries in
 * monikers, or in MkParseDisplayName, which rebuilds a moniker from its name. A moniker holds a
 * kind, a category and an instance string rather than a registry entry, so binding and property
 * reads look the entry up when they are called. The objects are plain reference-counted COM
 * objects, except the device enumerator, which derives from CUnknown and can be aggregated.
 */
#include "platform/dshow/DeviceMoniker.h"

#include "platform/com/ComPtr.h"
#include "platform/com/ComRuntime.h"
#include "platform/text/Compare.h"

#include <atomic>
#include <cstring>
#include <cwctype>
#include <map>
#include <new>

namespace vek::dshow {

namespace {

// A minimal reference-counted COM object base for the objects here, which
// are never aggregated.
template <class Interface> class SimpleObject : public Interface {
public:
    // Virtual because Release deletes through this base, while the derived destructors release the
    // references their objects hold.
    virtual ~SimpleObject() = default;
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++m_ref); }
    STDMETHODIMP_(ULONG) Release() override {
        // The new count is kept in a local: after delete the member is gone, and another thread's
        // Release could change it between the decrement and a second read.
        LONG ref = --m_ref;
        if (ref == 0) delete this;
        return static_cast<ULONG>(ref);
    }

protected:
    // Starts at 1, so whoever creates the object already owns a reference and must pass it on or
    // release it, without a further AddRef.
    std::atomic<LONG> m_ref{1};
};

// Returns a copy the caller frees with CoTaskMemFree, as COM expects of returned strings. On
// failure *out is null.
HRESULT CopyString(const std::wstring& text, LPOLESTR* out) {
    // Counts the terminator too: a text of 3 characters takes 4 * sizeof(wchar_t) bytes.
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    *out = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
    if (!*out) return E_OUTOFMEMORY;
    std::memcpy(*out, text.c_str(), bytes);
    return S_OK;
}

// ------------------------------------------------------------------ property bag

class DevicePropertyBag final : public SimpleObject<IPropertyBag> {
public:
    // A read-only view of one registered filter. It keeps just the key, so a bag can be made for
    // an entry that is not registered; that shows when Read is called.
    DevicePropertyBag(const CLSID& category, const std::wstring& instance)
        : m_category(category), m_instance(instance) {}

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

    // On entry pVar->vt says which type the caller wants, and VT_EMPTY takes the property in its
    // own type. FilterData, FriendlyName and CLSID come from the entry's own fields and hide
    // properties of the same name; other names are searched in its property list, ignoring case.
    STDMETHODIMP Read(LPCOLESTR pszPropName, VARIANT* pVar, IErrorLog* /*pErrorLog*/) override {
        if (!pszPropName || !pVar) return E_POINTER;
        const auto filter = FilterRegistry::Get().Find(m_category, m_instance);
        if (!filter) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        // Taken before anything is written to pVar, since the result overwrites the type.
        const VARTYPE wanted = pVar->vt;
        VARIANT value;
        VariantInit(&value);
        const std::wstring name = pszPropName;
        if (vek::text::CompareNoCase(name, L"FilterData") == 0) {
            // The bytes are handed out as a byte array or not at all; unlike the text and number
            // properties they are never converted.
            if (wanted != VT_EMPTY && wanted != (VT_ARRAY | VT_UI1)) return E_FAIL;
            SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(filter->filterData.size()));
            if (!array) return E_OUTOFMEMORY;
            void* data = nullptr;
            if (SUCCEEDED(SafeArrayAccessData(array, &data))) {
                // An entry without filter data gives an array of zero elements, and the copy is
                // skipped because data() of an empty container may be null.
                if (!filter->filterData.empty()) std::memcpy(data, filter->filterData.data(), filter->filterData.size());
                // The array must be unlocked before it is handed over, as a locked one cannot be
                // destroyed by the caller.
                SafeArrayUnaccessData(array);
            }
            pVar->vt = VT_ARRAY | VT_UI1;
            pVar->parray = array;
            return S_OK;
        }
        if (vek::text::CompareNoCase(name, L"FriendlyName") == 0) {
            value.vt = VT_BSTR;
            value.bstrVal = SysAllocString(filter->friendlyName.c_str());
        } else if (vek::text::CompareNoCase(name, L"CLSID") == 0) {
            value.vt = VT_BSTR;
            value.bstrVal = SysAllocString(GuidToString(filter->clsid).c_str());
        } else {
            auto found = filter->properties.end();
            // The loop runs on after a match, so if several names differ only in case the last one
            // wins.
            for (auto it = filter->properties.begin(); it != filter->properties.end(); ++it)
                if (vek::text::CompareNoCase(it->first, name) == 0) found = it;
            if (found == filter->properties.end()) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
            if (const auto* text = std::get_if<std::wstring>(&found->second)) {
                value.vt = VT_BSTR;
                value.bstrVal = SysAllocString(text->c_str());
            } else {
                value.vt = VT_I4;
                // VT_I4 is signed, so a DWORD of 0xFFFFFFFF reads as -1; the bits are unchanged.
                value.lVal = static_cast<LONG>(std::get<DWORD>(found->second));
            }
        }
        // The source strings are never null, so a null BSTR here means the allocation failed. An
        // empty text still gives a non-null BSTR.
        if (value.vt == VT_BSTR && !value.bstrVal) return E_OUTOFMEMORY;
        // With no conversion needed, ownership of the BSTR moves to the caller, so value must not
        // be cleared on this path.
        if (wanted == VT_EMPTY || wanted == value.vt) {
            *pVar = value;
            return S_OK;
        }
        // Converts into the caller's type, for example a number property into a string when
        // VT_BSTR was asked for. The result is independent of value, which is then cleared to free
        // its BSTR. Whatever the reason, a failed conversion is reported as E_FAIL.
        HRESULT hr = VariantChangeType(pVar, &value, 0, wanted);
        VariantClear(&value);
        return FAILED(hr) ? E_FAIL : S_OK;
    }

    STDMETHODIMP Write(LPCOLESTR /*pszPropName*/, VARIANT* /*pVar*/) override { return STG_E_ACCESSDENIED; }

private:
    CLSID m_category;
    std::wstring m_instance;
};

// ------------------------------------------------------------------ moniker

class DeviceMoniker final : public SimpleObject<IMoniker> {
public:
    // The display name is built once here, and IsEqual, Hash and GetDisplayName all work from it.
    // The members are not changed afterwards.
    DeviceMoniker(MonikerKind kind, const CLSID& category, const std::wstring& instance)
        : m_kind(kind), m_category(category), m_instance(instance),
          m_displayName(DeviceDisplayName(kind, category, instance)) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        // IMoniker derives from IPersistStream and that from IPersist, so one pointer serves all
        // four interfaces.
        if (riid == IID_IUnknown || riid == IID_IMoniker || riid == IID_IPersistStream || riid == IID_IPersist) {
            *ppv = static_cast<IMoniker*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }

    // IPersist / IPersistStream
    STDMETHODIMP GetClassID(CLSID* pClassID) override {
        if (!pClassID) return E_POINTER;
        *pClassID = CLSID_CDeviceMoniker;
        return S_OK;
    }
    STDMETHODIMP IsDirty() override { return S_FALSE; }
    STDMETHODIMP Load(IStream*) override { return E_NOTIMPL; }
    // Monikers are not persisted through streams; the display name, which MkParseDisplayName turns
    // back into a moniker, is the form to store.
    STDMETHODIMP Save(IStream*, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }

    // Creates the device in three steps: find its entry, create the object of the entry's class,
    // and initialise it from a property bag if it supports that. The bind context and the left
    // moniker are ignored. *ppvResult stays null on every failure before the final QueryInterface.
    STDMETHODIMP BindToObject(IBindCtx* /*pbc*/, IMoniker* /*pmkToLeft*/, REFIID riidResult,
                              void** ppvResult) override {
        if (!ppvResult) return E_POINTER;
        *ppvResult = nullptr;
        auto filter = FilterRegistry::Get().Find(m_category, m_instance);
        if (!filter) {
            // A device named before the category was listed in this process.
            FilterRegistry::Get().RefreshCategory(m_category);
            filter = FilterRegistry::Get().Find(m_category, m_instance);
        }
        if (!filter) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        ComPtr<IUnknown> object;
        // Created as IUnknown first, because the object has to be initialised before the caller's
        // interface is requested.
        HRESULT hr = CoCreateInstance(filter->clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                      reinterpret_cast<void**>(object.ReleaseAndGetAddressOf()));
        if (FAILED(hr)) return hr;
        // Devices learn which one they are from their property bag.
        ComPtr<IPersistPropertyBag> persist;
        // Support for IPersistPropertyBag is optional: an object without it is returned as
        // created.
        if (SUCCEEDED(object->QueryInterface(IID_IPersistPropertyBag, reinterpret_cast<void**>(persist.ReleaseAndGetAddressOf())))) {
            ComPtr<IPropertyBag> bag;
            // Attach takes over the reference the bag is born with; adding another would leak the
            // bag.
            bag.Attach(new (std::nothrow) DevicePropertyBag(m_category, m_instance));
            if (!bag) return E_OUTOFMEMORY;
            hr = persist->Load(bag.Get(), nullptr);
            // A device that rejects its properties is not handed out; the smart pointer releases
            // it on return.
            if (FAILED(hr)) return hr;
        }
        // Gives the caller a reference of its own before the local one is released. If the
        // interface is not supported, the local reference was the one made here and goes away with
        // the return.
        return object->QueryInterface(riidResult, ppvResult);
    }
    // Hands out the property bag without consulting the registry, so success here does not prove
    // that the device exists. The bag's initial reference becomes the caller's.
    STDMETHODIMP BindToStorage(IBindCtx* /*pbc*/, IMoniker* /*pmkToLeft*/, REFIID riid, void** ppvObj) override {
        if (!ppvObj) return E_POINTER;
        *ppvObj = nullptr;
        if (riid != IID_IPropertyBag && riid != IID_IUnknown) return E_NOINTERFACE;
        auto* bag = new (std::nothrow) DevicePropertyBag(m_category, m_instance);
        if (!bag) return E_OUTOFMEMORY;
        *ppvObj = static_cast<IPropertyBag*>(bag);
        return S_OK;
    }
    // These monikers are already in their simplest form, so the answer is this same object with an
    // added reference.
    STDMETHODIMP Reduce(IBindCtx*, DWORD, IMoniker** ppmkToLeft, IMoniker** ppmkReduced) override {
        if (ppmkToLeft) *ppmkToLeft = nullptr;
        if (!ppmkReduced) return E_POINTER;
        *ppmkReduced = this;
        AddRef();
        return MK_S_REDUCED_TO_SELF;
    }
    STDMETHODIMP ComposeWith(IMoniker*, BOOL, IMoniker** ppmkComposite) override {
        if (ppmkComposite) *ppmkComposite = nullptr;
        return E_NOTIMPL;
    }
    // Success with a null enumerator is the COM answer for a moniker that has no components;
    // callers must test the pointer.
    STDMETHODIMP Enum(BOOL, IEnumMoniker** ppenumMoniker) override {
        if (!ppenumMoniker) return E_POINTER;
        *ppenumMoniker = nullptr;
        return S_OK;
    }
    // Compares display names without regard to case, so it also works against moniker objects of
    // another class. A null moniker or one that gives no name counts as unequal rather than as an
    // error.
    STDMETHODIMP IsEqual(IMoniker* pmkOtherMoniker) override {
        if (!pmkOtherMoniker) return S_FALSE;
        LPOLESTR other = nullptr;
        if (FAILED(pmkOtherMoniker->GetDisplayName(nullptr, nullptr, &other)) || !other) return S_FALSE;
        const bool equal = vek::text::CompareNoCase(m_displayName, other) == 0;
        CoTaskMemFree(other);
        return equal ? S_OK : S_FALSE;
    }
    // Folds each character to upper case because IsEqual ignores case. "ab" and "AB" both give 65
    // * 31 + 66 = 2081; longer names wrap around in the unsigned 32-bit arithmetic.
    STDMETHODIMP Hash(DWORD* pdwHash) override {
        if (!pdwHash) return E_POINTER;
        DWORD hash = 0;
        for (wchar_t c : m_displayName)
            hash = hash * 31 + static_cast<DWORD>(std::towupper(static_cast<wint_t>(c)));
        *pdwHash = hash;
        return S_OK;
    }
    STDMETHODIMP IsRunning(IBindCtx*, IMoniker*, IMoniker*) override { return S_FALSE; }
    STDMETHODIMP GetTimeOfLastChange(IBindCtx*, IMoniker*, FILETIME*) override { return MK_E_UNAVAILABLE; }
    STDMETHODIMP Inverse(IMoniker** ppmk) override {
        if (ppmk) *ppmk = nullptr;
        return MK_E_NOINVERSE;
    }
    STDMETHODIMP CommonPrefixWith(IMoniker*, IMoniker** ppmkPrefix) override {
        if (ppmkPrefix) *ppmkPrefix = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP RelativePathTo(IMoniker*, IMoniker** ppmkRelPath) override {
        if (ppmkRelPath) *ppmkRelPath = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* ppszDisplayName) override {
        if (!ppszDisplayName) return E_POINTER;
        return CopyString(m_displayName, ppszDisplayName);
    }
    // Parsing relative to this moniker is not offered; whole names are parsed by
    // MkParseDisplayName.
    STDMETHODIMP ParseDisplayName(IBindCtx*, IMoniker*, LPOLESTR, ULONG* pchEaten, IMoniker** ppmkOut) override {
        if (pchEaten) *pchEaten = 0;
        if (ppmkOut) *ppmkOut = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP IsSystemMoniker(DWORD* pdwMksys) override {
        if (!pdwMksys) return E_POINTER;
        *pdwMksys = MKSYS_NONE;
        return S_FALSE;
    }

private:
    MonikerKind m_kind;
    CLSID m_category;
    std::wstring m_instance;
    std::wstring m_displayName;
};

// ------------------------------------------------------------------ enumerator

class MonikerEnumerator final : public SimpleObject<IEnumMoniker> {
public:
    // Takes its own reference to each moniker, so the caller keeps, and must still release, those
    // it passed in. The position is an index into the list and may equal its size, which means the
    // end.
    MonikerEnumerator(const std::vector<IMoniker*>& monikers, size_t position) : m_position(position) {
        for (IMoniker* moniker : monikers) {
            moniker->AddRef();
            m_monikers.push_back(moniker);
        }
    }
    ~MonikerEnumerator() override {
        for (IMoniker* moniker : m_monikers) moniker->Release();
    }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IEnumMoniker) {
            *ppv = static_cast<IEnumMoniker*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP Next(ULONG celt, IMoniker** rgelt, ULONG* pceltFetched) override {
        if (!rgelt) return E_POINTER;
        // Without a count the caller could not tell how many of several slots were filled. For a
        // single item the return code already says so.
        if (celt > 1 && !pceltFetched) return E_INVALIDARG;
        ULONG fetched = 0;
        while (fetched < celt && m_position < m_monikers.size()) {
            rgelt[fetched] = m_monikers[m_position++];
            // This reference is the caller's; the enumerator keeps its own until it is destroyed.
            rgelt[fetched]->AddRef();
            ++fetched;
        }
        if (pceltFetched) *pceltFetched = fetched;
        // S_FALSE means fewer than asked: with 2 monikers left, Next(3) fills 2 slots, reports 2
        // and returns S_FALSE. Asking for 0 returns S_OK.
        return fetched == celt ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG celt) override {
        // Comparing with what is left avoids overflow in position plus count. With 5 monikers at
        // position 3, Skip(2) ends at 5 with S_OK, while Skip(3) also ends at 5 but returns
        // S_FALSE.
        const size_t left = m_monikers.size() - m_position;
        if (celt > left) {
            m_position = m_monikers.size();
            return S_FALSE;
        }
        m_position += celt;
        return S_OK;
    }
    STDMETHODIMP Reset() override {
        m_position = 0;
        return S_OK;
    }
    // The copy starts at the current position and then moves independently, holding its own
    // references to the monikers.
    STDMETHODIMP Clone(IEnumMoniker** ppenum) override {
        if (!ppenum) return E_POINTER;
        *ppenum = new (std::nothrow) MonikerEnumerator(m_monikers, m_position);
        return *ppenum ? S_OK : E_OUTOFMEMORY;
    }

private:
    std::vector<IMoniker*> m_monikers;
    size_t m_position;
};

// ------------------------------------------------------------------ bind context

class BindContext final : public SimpleObject<IBindCtx> {
public:
    // Holds the objects and named parameters attached to a binding and gives up its references
    // when destroyed. There is no locking, so callers must not change one context from several
    // threads at once.
    ~BindContext() override {
        ReleaseBoundObjects();
        for (auto& [key, object] : m_params) object->Release();
    }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IBindCtx) {
            *ppv = static_cast<IBindCtx*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP RegisterObjectBound(IUnknown* punk) override {
        if (!punk) return E_INVALIDARG;
        punk->AddRef();
        // Duplicates are kept: an object registered twice holds two references and needs two
        // revocations.
        m_bound.push_back(punk);
        return S_OK;
    }
    STDMETHODIMP RevokeObjectBound(IUnknown* punk) override {
        for (auto it = m_bound.begin(); it != m_bound.end(); ++it) {
            if (*it == punk) {
                (*it)->Release();
                m_bound.erase(it);
                return S_OK;
            }
        }
        // Reached when the object was not registered or has been revoked as often as it was
        // registered.
        return MK_E_NOTBOUND;
    }
    STDMETHODIMP ReleaseBoundObjects() override {
        for (IUnknown* object : m_bound) object->Release();
        m_bound.clear();
        return S_OK;
    }
    STDMETHODIMP SetBindOptions(BIND_OPTS* pbindopts) override {
        if (!pbindopts) return E_POINTER;
        if (pbindopts->cbStruct < sizeof(BIND_OPTS)) return E_INVALIDARG;
        m_options = *pbindopts;
        // A caller may pass a larger, extended structure. Just the BIND_OPTS part is stored, so
        // the stored size is reset to match it.
        m_options.cbStruct = sizeof(BIND_OPTS);
        return S_OK;
    }
    STDMETHODIMP GetBindOptions(BIND_OPTS* pbindopts) override {
        if (!pbindopts) return E_POINTER;
        if (pbindopts->cbStruct < sizeof(BIND_OPTS)) return E_INVALIDARG;
        // The copy overwrites the caller's size field, so it is saved and put back. A caller with
        // a larger structure keeps its size, and its extra fields are left untouched.
        const DWORD size = pbindopts->cbStruct;
        *pbindopts = m_options;
        pbindopts->cbStruct = size;
        return S_OK;
    }
    STDMETHODIMP GetRunningObjectTable(IRunningObjectTable** pprot) override {
        if (pprot) *pprot = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP RegisterObjectParam(LPOLESTR pszKey, IUnknown* punk) override {
        if (!pszKey || !punk) return E_INVALIDARG;
        // The new reference is taken before the old one is released, so registering the same
        // object again under its key cannot destroy it in between.
        punk->AddRef();
        auto& slot = m_params[pszKey];
        // A key seen for the first time gets a null slot from operator[]; an existing key has its
        // object replaced.
        if (slot) slot->Release();
        slot = punk;
        return S_OK;
    }
    STDMETHODIMP GetObjectParam(LPOLESTR pszKey, IUnknown** ppunk) override {
        if (!ppunk) return E_POINTER;
        *ppunk = nullptr;
        if (!pszKey) return E_INVALIDARG;
        // Keys are compared exactly, including case, unlike the property and device names.
        auto it = m_params.find(pszKey);
        if (it == m_params.end()) return E_FAIL;
        *ppunk = it->second;
        (*ppunk)->AddRef();
        return S_OK;
    }
    STDMETHODIMP EnumObjectParam(IEnumString** ppenum) override {
        if (ppenum) *ppenum = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP RevokeObjectParam(LPOLESTR pszKey) override {
        if (!pszKey) return E_INVALIDARG;
        auto it = m_params.find(pszKey);
        // An unknown key is not an error here, whereas GetObjectParam fails with E_FAIL for it.
        if (it == m_params.end()) return S_FALSE;
        it->second->Release();
        m_params.erase(it);
        return S_OK;
    }

private:
    std::vector<IUnknown*> m_bound;
    std::map<std::wstring, IUnknown*> m_params;
    // The defaults a new context reports until SetBindOptions is called: read and write access, no
    // flags and no time limit.
    BIND_OPTS m_options{sizeof(BIND_OPTS), 0, STGM_READWRITE, 0};
};

// ------------------------------------------------------------------ system device enumerator

class SystemDeviceEnum final : public CUnknown, public ICreateDevEnum {
public:
    // The COM object through which applications list the devices of a category. It holds no state
    // of its own; the registry supplies the entries at each call.
    SystemDeviceEnum(LPUNKNOWN pUnk) : CUnknown(NAME("System device enumerator"), pUnk) {}

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        CheckPointer(ppv, E_POINTER);
        if (riid == IID_ICreateDevEnum) return GetInterface(static_cast<ICreateDevEnum*>(this), ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }

    // An empty category answers S_FALSE with no enumerator.
    STDMETHODIMP CreateClassEnumerator(REFCLSID clsidDeviceClass, IEnumMoniker** ppEnumMoniker,
                                       DWORD dwFlags) override {
        CheckPointer(ppEnumMoniker, E_POINTER);
        *ppEnumMoniker = nullptr;
        // The refresh has to come before the two queries below, which otherwise could miss the
        // category or return outdated entries.
        FilterRegistry::Get().RefreshCategory(clsidDeviceClass);
        const auto category = FilterRegistry::Get().FindCategory(clsidDeviceClass);
        // A category the registry does not know is treated as a software one, which affects the
        // form of the display names.
        const MonikerKind kind = category ? category->kind : MonikerKind::Software;
        std::vector<IMoniker*> monikers;
        for (const RegisteredFilter& filter : FilterRegistry::Get().InCategory(clsidDeviceClass)) {
            // The limit itself is excluded as well: a filter whose merit equals MERIT_DO_NOT_USE
            // is left out when the flag is set.
            if ((dwFlags & CDEF_MERIT_ABOVE_DO_NOT_USE) && filter.registration.merit <= MERIT_DO_NOT_USE) continue;
            IMoniker* moniker = nullptr;
            // One moniker that cannot be made is left out instead of failing the whole
            // enumeration. If none remain, the result is S_FALSE.
            if (FAILED(CreateDeviceMoniker(kind, clsidDeviceClass, filter.instance, &moniker))) continue;
            monikers.push_back(moniker);
        }
        HRESULT hr = monikers.empty() ? S_FALSE : CreateMonikerEnumerator(monikers, ppEnumMoniker);
        // The enumerator has added its own references by now, so these creation references are
        // dropped: a count goes from 1 to 2 and back to 1. If the enumerator could not be made,
        // this frees the monikers.
        for (IMoniker* moniker : monikers) moniker->Release();
        return hr;
    }
};

// Reads a GUID of exactly 38 characters, braces included, starting at the given index; text may
// follow it. The length test comes first so that the index of the closing brace is valid: at 3,
// the text needs at least 41 characters and the brace is at 40.
bool ParseBracedGuid(const std::wstring& text, size_t at, GUID& out) {
    if (at + 38 > text.size() || text[at] != L'{' || text[at + 37] != L'}') return false;
    return GuidFromString(text.substr(at, 38), out);
}

} // namespace

// The caller receives the initial reference. The instance is not checked against the registry, so
// a moniker can name a device that is absent.
HRESULT CreateDeviceMoniker(MonikerKind kind, const CLSID& category, const std::wstring& instance,
                            IMoniker** ppMoniker) {
    CheckPointer(ppMoniker, E_POINTER);
    *ppMoniker = new (std::nothrow) DeviceMoniker(kind, category, instance);
    return *ppMoniker ? S_OK : E_OUTOFMEMORY;
}

// Starts at the first moniker. The list may be released by the caller afterwards, as the
// enumerator has its own references.
HRESULT CreateMonikerEnumerator(const std::vector<IMoniker*>& monikers, IEnumMoniker** ppEnum) {
    CheckPointer(ppEnum, E_POINTER);
    *ppEnum = new (std::nothrow) MonikerEnumerator(monikers, 0);
    return *ppEnum ? S_OK : E_OUTOFMEMORY;
}

// Creation function in the form used for class factories: null signals failure, and phr is written
// only then.
CUnknown* CALLBACK CreateSystemDeviceEnum(LPUNKNOWN pUnk, HRESULT* phr) {
    auto* object = new (std::nothrow) SystemDeviceEnum(pUnk);
    if (!object && phr) *phr = E_OUTOFMEMORY;
    return object;
}

} // namespace vek::dshow

// Returns an empty context whose single reference belongs to the caller.
HRESULT CreateBindCtx(DWORD /*reserved*/, LPBC* ppbc) {
    if (!ppbc) return E_POINTER;
    *ppbc = new (std::nothrow) vek::dshow::BindContext();
    return *ppbc ? S_OK : E_OUTOFMEMORY;
}

// Turns a display name back into a moniker, checking just its syntax; whether the device exists is
// found out when it is bound. The bind context must be given but is not used.
HRESULT MkParseDisplayName(LPBC pbc, LPCOLESTR szUserName, ULONG* pchEaten, LPMONIKER* ppmk) {
    using vek::dshow::MonikerKind;
    if (!pbc || !szUserName || !pchEaten || !ppmk) return E_INVALIDARG;
    *pchEaten = 0;
    *ppmk = nullptr;
    const std::wstring name = szUserName;
    const std::wstring prefix = L"@device:";
    // The prefix has 8 characters and its case does not matter. The indexes used from here on
    // count from the end of it.
    if (name.size() < prefix.size() || vek::text::CompareNoCase(name.substr(0, prefix.size()), prefix) != 0)
        return MK_E_SYNTAX;
    const std::wstring rest = name.substr(prefix.size());
    auto startsWith = [&](const wchar_t* tag) {
        const std::wstring t = tag;
        return rest.size() >= t.size() && vek::text::CompareNoCase(rest.substr(0, t.size()), t) == 0;
    };
    MonikerKind kind;
    size_t at;
    if (startsWith(L"sw:")) {
        kind = MonikerKind::Software;
        at = 3;
    } else if (startsWith(L"cm:")) {
        kind = MonikerKind::ClassManager;
        at = 3;
    } else if (startsWith(L"dmo:")) {
        kind = MonikerKind::Dmo;
        at = 4;
    } else {
        return MK_E_SYNTAX;
    }
    CLSID category{};
    std::wstring instance;
    if (kind == MonikerKind::Dmo) {
        GUID dmo{};
        // This form is the tag followed by two GUIDs with nothing between or after them, so the
        // rest is exactly 4 + 38 + 38 = 80 characters. The object's GUID comes first and the
        // category second, the reverse of the other two forms.
        if (rest.size() != at + 76 || !vek::dshow::ParseBracedGuid(rest, at, dmo) ||
            !vek::dshow::ParseBracedGuid(rest, at + 38, category))
            return MK_E_SYNTAX;
        // Written out again by GuidToString, so the instance has one spelling however the name was
        // typed.
        instance = GuidToString(dmo);
    } else {
        if (!vek::dshow::ParseBracedGuid(rest, at, category)) return MK_E_SYNTAX;
        // For "sw:" the category fills indexes 3 to 40, the backslash must be at 41, and the
        // instance starts at 42. An empty instance is a syntax error.
        const size_t separator = at + 38;
        if (separator >= rest.size() || rest[separator] != L'\\' || separator + 1 >= rest.size()) return MK_E_SYNTAX;
        // Everything after the first backslash is the instance, taken as it stands, including any
        // further backslashes.
        instance = rest.substr(separator + 1);
    }
    HRESULT hr = vek::dshow::CreateDeviceMoniker(kind, category, instance, ppmk);
    // A name is accepted as a whole or not at all, so the count is its full length on success and
    // stays 0 on failure.
    if (SUCCEEDED(hr)) *pchEaten = static_cast<ULONG>(name.size());
    return hr;
}
