/*
 * Stands in for the part of Media Foundation that the presenter needs: attribute stores, media
 * types, surface samples and the helpers that create them. AttributeStore holds key and value
 * pairs behind a recursive lock, and the attribute, media type and sample classes each own one and
 * forward to it. A sample wraps a Direct3D surface in a buffer. When its last reference goes and
 * an allocator is set, it travels to that allocator in an AsyncResult on the shared work queue
 * instead of being deleted. Interface pointers lie raw in the value variant, so code that copies
 * or drops values must count references itself.
 */
#include "filters/yrf/evr/MfObjects.h"

#include "platform/com/ComPtr.h"
#include "platform/com/ComRuntime.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <new>
#include <thread>

using vek::ComPtr;

namespace vek::mf {
namespace {

// Strings and blobs are copied, but an interface pointer is only borrowed: no reference is added.
// Set adds its own, ReadAll adds one by hand, and CompareItem needs none because it is done with
// the value before returning. A null GUID or string pointer, or a type outside this list, gives
// false.
bool ToValue(const PROPVARIANT& v, AttributeValue& out) {
    switch (v.vt) {
    case VT_UI4:
        out = static_cast<UINT32>(v.ulVal);
        return true;
    case VT_UI8:
        out = static_cast<UINT64>(v.uhVal.QuadPart);
        return true;
    case VT_R8:
        out = v.dblVal;
        return true;
    case VT_CLSID:
        if (!v.puuid) return false;
        out = *v.puuid;
        return true;
    case VT_LPWSTR:
        if (!v.pwszVal) return false;
        out = std::wstring(v.pwszVal);
        return true;
    // A count of zero gives an empty blob, which is still a valid value and counts as converted.
    case VT_VECTOR | VT_UI1:
        out = std::vector<UINT8>(v.caub.pElems, v.caub.pElems + v.caub.cElems);
        return true;
    case VT_UNKNOWN:
        out = v.punkVal;
        return true;
    default:
        return false;
    }
}

// Makes a deep copy that the caller must free with PropVariantClear. In the branches that
// allocate, vt is set only after the allocation succeeds, so a failure leaves the type empty and a
// later PropVariantClear has nothing to free.
HRESULT ToPropVariant(const AttributeValue& value, PROPVARIANT* out) {
    std::memset(out, 0, sizeof(*out));
    if (auto* u32 = std::get_if<UINT32>(&value)) {
        out->vt = VT_UI4;
        out->ulVal = *u32;
    } else if (auto* u64 = std::get_if<UINT64>(&value)) {
        out->vt = VT_UI8;
        out->uhVal.QuadPart = *u64;
    } else if (auto* d = std::get_if<double>(&value)) {
        out->vt = VT_R8;
        out->dblVal = *d;
    } else if (auto* g = std::get_if<GUID>(&value)) {
        out->puuid = static_cast<CLSID*>(CoTaskMemAlloc(sizeof(CLSID)));
        if (!out->puuid) return E_OUTOFMEMORY;
        *out->puuid = *g;
        out->vt = VT_CLSID;
    } else if (auto* s = std::get_if<std::wstring>(&value)) {
        out->pwszVal = static_cast<LPWSTR>(CoTaskMemAlloc((s->size() + 1) * sizeof(wchar_t)));
        if (!out->pwszVal) return E_OUTOFMEMORY;
        // The extra character is the terminator: a string of 3 characters allocates and copies 4.
        std::wmemcpy(out->pwszVal, s->c_str(), s->size() + 1);
        out->vt = VT_LPWSTR;
    } else if (auto* b = std::get_if<std::vector<UINT8>>(&value)) {
        out->caub.cElems = static_cast<ULONG>(b->size());
        // An empty blob still asks for one byte, so that a null pointer can only mean that memory
        // ran out.
        out->caub.pElems = static_cast<UCHAR*>(CoTaskMemAlloc(std::max<size_t>(b->size(), 1)));
        if (!out->caub.pElems) return E_OUTOFMEMORY;
        if (!b->empty()) std::memcpy(out->caub.pElems, b->data(), b->size());
        out->vt = VT_VECTOR | VT_UI1;
    } else if (auto* u = std::get_if<IUnknown*>(&value)) {
        out->vt = VT_UNKNOWN;
        out->punkVal = *u;
        // This reference belongs to the PROPVARIANT, and PropVariantClear gives it back.
        if (*u) (*u)->AddRef();
    }
    return S_OK;
}

// The case numbers are the positions of the alternatives in AttributeValue, the last being the
// interface pointer. Reordering that variant without changing this switch would report wrong
// types.
MF_ATTRIBUTE_TYPE TypeOf(const AttributeValue& value) {
    switch (value.index()) {
    case 0:
        return MF_ATTRIBUTE_UINT32;
    case 1:
        return MF_ATTRIBUTE_UINT64;
    case 2:
        return MF_ATTRIBUTE_DOUBLE;
    case 3:
        return MF_ATTRIBUTE_GUID;
    case 4:
        return MF_ATTRIBUTE_STRING;
    case 5:
        return MF_ATTRIBUTE_BLOB;
    default:
        return MF_ATTRIBUTE_IUNKNOWN;
    }
}

using Items = std::vector<std::pair<GUID, AttributeValue>>;

// Linear search. The pointer goes into the vector itself, so it holds only while the items stay
// unchanged; for m_items that means while the lock is held.
const AttributeValue* Find(const Items& items, REFGUID key) {
    for (const auto& item : items)
        if (item.first == key) return &item.second;
    return nullptr;
}

// Every item of `part` is in `whole` with the same value.
bool Contains(const Items& whole, const Items& part, const GUID* skip = nullptr) {
    // An empty `part` is contained in everything. Values must match in type as well as content, so
    // a UINT32 5 differs from a UINT64 5, and interface pointers are compared by address. The
    // `skip` key is ignored in `part` only.
    for (const auto& item : part) {
        if (skip && item.first == *skip) continue;
        const AttributeValue* other = Find(whole, item.first);
        if (!other || *other != item.second) return false;
    }
    return true;
}

// Copies the items through the public interface, so it works with an attribute object of any
// implementation. A null object or a failed count gives an empty list. The caller must hand the
// list to ReleaseValues, as it owns a reference to each interface pointer in it.
Items ReadAll(IMFAttributes* attributes) {
    Items items;
    UINT32 count = 0;
    if (!attributes || FAILED(attributes->GetCount(&count))) return items;
    for (UINT32 i = 0; i < count; ++i) {
        GUID key{};
        PROPVARIANT v{};
        // An item that cannot be read, or whose type ToValue does not know, is left out, so the
        // list can be shorter than the count.
        if (FAILED(attributes->GetItemByIndex(i, &key, &v))) continue;
        AttributeValue value;
        if (ToValue(v, value)) {
            // The value only borrows the pointer from v, and the PropVariantClear below drops v's
            // reference, so the list must take its own first.
            if (auto* u = std::get_if<IUnknown*>(&value); u && *u) (*u)->AddRef();
            items.emplace_back(key, std::move(value));
        }
        PropVariantClear(&v);
    }
    return items;
}

} // namespace

// Frees what the variant owns by its type tag, then zeroes it. The zeroed tag makes a second call
// harmless, and callers can clear a variant that was never filled as long as it started zeroed.
HRESULT PropVariantClear(PROPVARIANT* value) {
    if (!value) return E_POINTER;
    switch (value->vt) {
    case VT_CLSID:
        CoTaskMemFree(value->puuid);
        break;
    case VT_LPWSTR:
        CoTaskMemFree(value->pwszVal);
        break;
    case VT_VECTOR | VT_UI1:
        CoTaskMemFree(value->caub.pElems);
        break;
    case VT_UNKNOWN:
        if (value->punkVal) value->punkVal->Release();
        break;
    default:
        break;
    }
    std::memset(value, 0, sizeof(*value));
    return S_OK;
}

// ---------------------------------------------------------------- AttributeStore

AttributeStore::~AttributeStore() {
    for (auto& item : m_items) Release(item.second);
}

// The variant's own destructor does not release an interface pointer, so this must run before a
// value is overwritten or erased. Nulling the pointer keeps a second call from releasing twice;
// other value types are left alone.
void AttributeStore::Release(AttributeValue& value) {
    if (auto* u = std::get_if<IUnknown*>(&value); u && *u) {
        (*u)->Release();
        *u = nullptr;
    }
}

void AttributeStore::ReleaseValues(Items& values) {
    for (auto& item : values) Release(item.second);
    values.clear();
}

// Gives a copy that can be read without the lock. Each interface pointer in it carries an added
// reference, so later changes to the store cannot free the object; the caller ends with
// ReleaseValues.
Items AttributeStore::Snapshot() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    Items copy = m_items;
    for (auto& item : copy)
        if (auto* u = std::get_if<IUnknown*>(&item.second); u && *u) (*u)->AddRef();
    return copy;
}

// Replaces the value of an existing key in place, so keys stay unique and an item keeps its index;
// a new key goes to the end. Compare relies on the unique keys when it matches sizes.
void AttributeStore::Set(REFGUID key, AttributeValue value) {
    // The new reference is taken before the old value is released. Setting the same pointer again
    // would otherwise be able to destroy the object in between.
    if (auto* u = std::get_if<IUnknown*>(&value); u && *u) (*u)->AddRef();
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    for (auto& item : m_items) {
        if (item.first == key) {
            Release(item.second);
            item.second = std::move(value);
            return;
        }
    }
    m_items.emplace_back(key, std::move(value));
}

// A null `value` turns this into a test of whether the key exists. Otherwise the caller receives a
// deep copy to clear.
HRESULT AttributeStore::GetItem(REFGUID key, PROPVARIANT* value) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const AttributeValue* v = Find(m_items, key);
    if (!v) return MF_E_ATTRIBUTENOTFOUND;
    return value ? ToPropVariant(*v, value) : S_OK;
}

HRESULT AttributeStore::GetItemType(REFGUID key, MF_ATTRIBUTE_TYPE* type) {
    if (!type) return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const AttributeValue* v = Find(m_items, key);
    if (!v) return MF_E_ATTRIBUTENOTFOUND;
    *type = TypeOf(*v);
    return S_OK;
}

// A missing key or a value of an unsupported type is not an error: the result is FALSE with S_OK.
// The converted value borrows any interface pointer, so nothing has to be released here.
HRESULT AttributeStore::CompareItem(REFGUID key, REFPROPVARIANT value, BOOL* result) {
    if (!result) return E_POINTER;
    AttributeValue other;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const AttributeValue* v = Find(m_items, key);
    *result = v && ToValue(value, other) && *v == other;
    return S_OK;
}

HRESULT AttributeStore::Compare(IMFAttributes* theirs, MF_ATTRIBUTES_MATCH_TYPE match, BOOL* result) {
    if (!theirs || !result) return E_POINTER;
    // Both sides are copied before comparing, and the own lock is free again before the other
    // object is called. Two threads comparing the same two stores in opposite directions therefore
    // cannot block each other here.
    Items ours = Snapshot();
    Items other = ReadAll(theirs);
    bool equal = false;
    switch (match) {
    case MF_ATTRIBUTES_MATCH_OUR_ITEMS:
        equal = Contains(other, ours);
        break;
    case MF_ATTRIBUTES_MATCH_THEIR_ITEMS:
        equal = Contains(ours, other);
        break;
    case MF_ATTRIBUTES_MATCH_ALL_ITEMS:
        // With unique keys, equal counts and containment in one direction already mean that both
        // sets are the same.
        equal = ours.size() == other.size() && Contains(other, ours);
        break;
    // Only keys present on both sides count, so two stores with no key in common match.
    case MF_ATTRIBUTES_MATCH_INTERSECTION: {
        equal = true;
        for (const auto& item : ours) {
            const AttributeValue* v = Find(other, item.first);
            if (v && *v != item.second) equal = false;
        }
        break;
    }
    case MF_ATTRIBUTES_MATCH_SMALLER:
        // The side with fewer items must lie in the other. With 2 items here and 5 there, our 2
        // are looked up in their 5.
        equal = ours.size() <= other.size() ? Contains(other, ours) : Contains(ours, other);
        break;
    // Both lists already hold references at this point, so this early return has to release them
    // too.
    default:
        ReleaseValues(ours);
        ReleaseValues(other);
        return E_INVALIDARG;
    }
    *result = equal;
    ReleaseValues(ours);
    ReleaseValues(other);
    return S_OK;
}

// Shared by the typed getters. The stored type must be exactly T: a value set as UINT32 and read
// as UINT64 gives MF_E_INVALIDTYPE, with no conversion. The list comes in by reference and is
// searched only after the lock is taken; on failure *out keeps its old content.
template <class T> static HRESULT GetTyped(std::recursive_mutex& lock, const Items& items, REFGUID key, T* out) {
    if (!out) return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(lock);
    const AttributeValue* v = Find(items, key);
    if (!v) return MF_E_ATTRIBUTENOTFOUND;
    const T* typed = std::get_if<T>(v);
    if (!typed) return MF_E_INVALIDTYPE;
    *out = *typed;
    return S_OK;
}

HRESULT AttributeStore::GetUINT32(REFGUID key, UINT32* value) {
    return GetTyped(m_lock, m_items, key, value);
}

HRESULT AttributeStore::GetUINT64(REFGUID key, UINT64* value) {
    return GetTyped(m_lock, m_items, key, value);
}

HRESULT AttributeStore::GetDouble(REFGUID key, double* value) {
    return GetTyped(m_lock, m_items, key, value);
}

HRESULT AttributeStore::GetGUID(REFGUID key, GUID* value) {
    return GetTyped(m_lock, m_items, key, value);
}

// The length is in characters without the terminator, so a buffer for GetString needs one more.
HRESULT AttributeStore::GetStringLength(REFGUID key, UINT32* length) {
    if (!length) return E_POINTER;
    std::wstring s;
    HRESULT hr = GetTyped(m_lock, m_items, key, &s);
    if (SUCCEEDED(hr)) *length = static_cast<UINT32>(s.size());
    return hr;
}

HRESULT AttributeStore::GetString(REFGUID key, LPWSTR buffer, UINT32 size, UINT32* length) {
    if (!buffer) return E_POINTER;
    std::wstring s;
    HRESULT hr = GetTyped(m_lock, m_items, key, &s);
    if (FAILED(hr)) return hr;
    // `size` counts characters including the terminator: "abc" needs 4, and 3 is refused with
    // nothing written. On success the reported length is 3.
    if (s.size() + 1 > size) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    std::wmemcpy(buffer, s.c_str(), s.size() + 1);
    if (length) *length = static_cast<UINT32>(s.size());
    return S_OK;
}

// The caller owns the returned string and frees it with CoTaskMemFree. The length leaves out the
// terminator, though it is allocated and copied.
HRESULT AttributeStore::GetAllocatedString(REFGUID key, LPWSTR* value, UINT32* length) {
    if (!value || !length) return E_POINTER;
    std::wstring s;
    HRESULT hr = GetTyped(m_lock, m_items, key, &s);
    if (FAILED(hr)) return hr;
    *value = static_cast<LPWSTR>(CoTaskMemAlloc((s.size() + 1) * sizeof(wchar_t)));
    if (!*value) return E_OUTOFMEMORY;
    std::wmemcpy(*value, s.c_str(), s.size() + 1);
    *length = static_cast<UINT32>(s.size());
    return S_OK;
}

HRESULT AttributeStore::GetBlobSize(REFGUID key, UINT32* size) {
    if (!size) return E_POINTER;
    std::vector<UINT8> b;
    HRESULT hr = GetTyped(m_lock, m_items, key, &b);
    if (SUCCEEDED(hr)) *size = static_cast<UINT32>(b.size());
    return hr;
}

HRESULT AttributeStore::GetBlob(REFGUID key, UINT8* buffer, UINT32 size, UINT32* written) {
    if (!buffer) return E_POINTER;
    std::vector<UINT8> b;
    HRESULT hr = GetTyped(m_lock, m_items, key, &b);
    if (FAILED(hr)) return hr;
    // Unlike a string, a blob has no terminator, so a buffer of exactly the blob's size is enough.
    if (b.size() > size) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    if (!b.empty()) std::memcpy(buffer, b.data(), b.size());
    if (written) *written = static_cast<UINT32>(b.size());
    return S_OK;
}

// The caller frees the buffer with CoTaskMemFree. An empty blob also returns a real one-byte
// allocation, with a size of 0.
HRESULT AttributeStore::GetAllocatedBlob(REFGUID key, UINT8** buffer, UINT32* size) {
    if (!buffer || !size) return E_POINTER;
    std::vector<UINT8> b;
    HRESULT hr = GetTyped(m_lock, m_items, key, &b);
    if (FAILED(hr)) return hr;
    *buffer = static_cast<UINT8*>(CoTaskMemAlloc(std::max<size_t>(b.size(), 1)));
    if (!*buffer) return E_OUTOFMEMORY;
    if (!b.empty()) std::memcpy(*buffer, b.data(), b.size());
    *size = static_cast<UINT32>(b.size());
    return S_OK;
}

HRESULT AttributeStore::GetUnknown(REFGUID key, REFIID riid, LPVOID* ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    IUnknown* unknown = nullptr;
    HRESULT hr = GetTyped(m_lock, m_items, key, &unknown);
    if (FAILED(hr)) return hr;
    // A key may be stored with a null pointer. It is then found, but there is no object to ask,
    // which gives E_NOINTERFACE and a null *ppv.
    return unknown ? unknown->QueryInterface(riid, ppv) : E_NOINTERFACE;
}

HRESULT AttributeStore::SetItem(REFGUID key, REFPROPVARIANT value) {
    AttributeValue v;
    // An unsupported type is refused before the store is touched, so the key keeps its old value.
    if (!ToValue(value, v)) return MF_E_INVALIDTYPE;
    Set(key, std::move(v));
    return S_OK;
}

// Deleting a key that is not there also succeeds. Later items move down by one, which shifts the
// indexes used by GetItemByIndex.
HRESULT AttributeStore::DeleteItem(REFGUID key) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    for (auto it = m_items.begin(); it != m_items.end(); ++it) {
        if (it->first == key) {
            Release(it->second);
            m_items.erase(it);
            break;
        }
    }
    return S_OK;
}

HRESULT AttributeStore::DeleteAllItems() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    for (auto& item : m_items) Release(item.second);
    m_items.clear();
    return S_OK;
}

HRESULT AttributeStore::SetUINT32(REFGUID key, UINT32 value) {
    // The argument's static type picks the alternative in the variant, and with it the type the
    // getters will demand later.
    Set(key, value);
    return S_OK;
}

HRESULT AttributeStore::SetUINT64(REFGUID key, UINT64 value) {
    Set(key, value);
    return S_OK;
}

HRESULT AttributeStore::SetDouble(REFGUID key, double value) {
    Set(key, value);
    return S_OK;
}

HRESULT AttributeStore::SetGUID(REFGUID key, REFGUID value) {
    Set(key, value);
    return S_OK;
}

HRESULT AttributeStore::SetString(REFGUID key, LPCWSTR value) {
    if (!value) return E_POINTER;
    Set(key, std::wstring(value));
    return S_OK;
}

HRESULT AttributeStore::SetBlob(REFGUID key, const UINT8* buffer, UINT32 size) {
    // A null buffer is accepted with size 0 and stores an empty blob.
    if (!buffer && size) return E_POINTER;
    Set(key, std::vector<UINT8>(buffer, buffer + size));
    return S_OK;
}

// The store takes its own reference in Set, so the caller keeps the one it has. Null is stored as
// a value, not treated as a deletion.
HRESULT AttributeStore::SetUnknown(REFGUID key, IUnknown* value) {
    Set(key, value);
    return S_OK;
}

// Holds the lock across several calls, for instance to walk the items by index while other threads
// are kept out. The mutex is recursive, so the same thread can go on using the other methods; that
// thread must also make one UnlockStore for each LockStore.
HRESULT AttributeStore::LockStore() {
    m_lock.lock();
    return S_OK;
}

HRESULT AttributeStore::UnlockStore() {
    m_lock.unlock();
    return S_OK;
}

HRESULT AttributeStore::GetCount(UINT32* count) {
    if (!count) return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    *count = static_cast<UINT32>(m_items.size());
    return S_OK;
}

HRESULT AttributeStore::GetItemByIndex(UINT32 index, GUID* key, PROPVARIANT* value) {
    if (!key) return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Valid indexes run from 0 to count minus 1. They follow insertion order and hold only until
    // an item is deleted. A null `value` reads the key alone.
    if (index >= m_items.size()) return E_INVALIDARG;
    *key = m_items[index].first;
    return value ? ToPropVariant(m_items[index].second, value) : S_OK;
}

HRESULT AttributeStore::CopyAllItems(IMFAttributes* destination) {
    if (!destination) return E_POINTER;
    // The snapshot comes before the destination is emptied, so copying a store onto itself keeps
    // its items: the copy holds the references that the deletion drops.
    Items items = Snapshot();
    destination->DeleteAllItems();
    HRESULT hr = S_OK;
    for (const auto& item : items) {
        PROPVARIANT v{};
        hr = ToPropVariant(item.second, &v);
        if (SUCCEEDED(hr)) hr = destination->SetItem(item.first, v);
        // SetItem is handed v but does not take it over, so the copy is cleared on success and
        // failure alike. The first failure ends the loop and leaves the destination with the items
        // copied so far.
        PropVariantClear(&v);
        if (FAILED(hr)) break;
    }
    ReleaseValues(items);
    return hr;
}

// ---------------------------------------------------------------- objects

namespace {

class Attributes final : public IMFAttributes {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IMFAttributes) {
            *ppv = static_cast<IMFAttributes*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_ref; }
    STDMETHODIMP_(ULONG) Release() override {
        // The count is kept in a local because m_ref no longer exists after the delete.
        const ULONG n = --m_ref;
        if (n == 0) delete this;
        return n;
    }
    VEK_MF_FORWARD_ATTRIBUTES

private:
    // Objects start with one reference, which belongs to whoever created them; the create
    // functions pass it on without another AddRef.
    std::atomic<ULONG> m_ref{1};
    AttributeStore m_attributes;
};

class MediaType final : public IMFVideoMediaType {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IMFAttributes || riid == IID_IMFMediaType ||
            riid == IID_IMFVideoMediaType) {
            *ppv = static_cast<IMFVideoMediaType*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_ref; }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG n = --m_ref;
        if (n == 0) delete this;
        return n;
    }
    VEK_MF_FORWARD_ATTRIBUTES

    STDMETHODIMP GetMajorType(GUID* major) override {
        if (!major) return E_POINTER;
        return m_attributes.GetGUID(MF_MT_MAJOR_TYPE, major);
    }
    // A type counts as compressed unless the attribute is present and nonzero; a missing attribute
    // or one of another type gives TRUE.
    STDMETHODIMP IsCompressedFormat(BOOL* compressed) override {
        if (!compressed) return E_POINTER;
        UINT32 independent = 0;
        *compressed = !(SUCCEEDED(m_attributes.GetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, &independent)) && independent);
        return S_OK;
    }
    // Sets one flag for each aspect that matches and returns S_OK only when all four are set,
    // otherwise S_FALSE with the partial flags. A major type or subtype missing on either side
    // does not match, so two empty types are not equal.
    STDMETHODIMP IsEqual(IMFMediaType* other, DWORD* flags) override {
        if (!other || !flags) return E_INVALIDARG;
        *flags = 0;
        GUID a{}, b{};
        if (SUCCEEDED(GetGUID(MF_MT_MAJOR_TYPE, &a)) && SUCCEEDED(other->GetGUID(MF_MT_MAJOR_TYPE, &b)) && a == b)
            *flags |= MF_MEDIATYPE_EQUAL_MAJOR_TYPES;
        if (SUCCEEDED(GetGUID(MF_MT_SUBTYPE, &a)) && SUCCEEDED(other->GetGUID(MF_MT_SUBTYPE, &b)) && a == b)
            *flags |= MF_MEDIATYPE_EQUAL_FORMAT_TYPES;
        Items ours = m_attributes.Snapshot();
        Items theirs = ReadAll(other);
        // The format data: the smaller set of attributes lies in the other, user data aside.
        const bool data = ours.size() <= theirs.size() ? Contains(theirs, ours, &MF_MT_USER_DATA)
                                                       : Contains(ours, theirs, &MF_MT_USER_DATA);
        if (data) *flags |= MF_MEDIATYPE_EQUAL_FORMAT_DATA;
        const AttributeValue* u1 = Find(ours, MF_MT_USER_DATA);
        const AttributeValue* u2 = Find(theirs, MF_MT_USER_DATA);
        // User data matches when both sides lack it or both hold the same value; having it on one
        // side only leaves the flag clear.
        if ((!u1 && !u2) || (u1 && u2 && *u1 == *u2)) *flags |= MF_MEDIATYPE_EQUAL_FORMAT_USER_DATA;
        AttributeStore::ReleaseValues(ours);
        AttributeStore::ReleaseValues(theirs);
        return *flags == 0xF ? S_OK : S_FALSE;
    }
    STDMETHODIMP GetRepresentation(GUID, LPVOID* representation) override {
        if (representation) *representation = nullptr;
        return MF_E_UNSUPPORTED_REPRESENTATION;
    }
    STDMETHODIMP FreeRepresentation(GUID, LPVOID) override { return MF_E_UNSUPPORTED_REPRESENTATION; }
    // No format block is kept: the attributes are the type.
    STDMETHODIMP_(const MFVIDEOFORMAT*) GetVideoFormat() override { return nullptr; }
    STDMETHODIMP GetVideoRepresentation(GUID, LPVOID* representation, LONG) override {
        if (representation) *representation = nullptr;
        return MF_E_UNSUPPORTED_REPRESENTATION;
    }

private:
    std::atomic<ULONG> m_ref{1};
    AttributeStore m_attributes;
};

// One Direct3D surface as the sample's buffer; MR_BUFFER_SERVICE gives the surface.
class SurfaceBuffer final : public IMFMediaBuffer, public IMFGetService {
public:
    // The buffer holds its own reference to the surface, which therefore lives at least as long as
    // the buffer.
    explicit SurfaceBuffer(IUnknown* surface) : m_surface(surface) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IMFMediaBuffer)
            *ppv = static_cast<IMFMediaBuffer*>(this);
        else if (riid == IID_IMFGetService)
            *ppv = static_cast<IMFGetService*>(this);
        else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_ref; }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG n = --m_ref;
        if (n == 0) delete this;
        return n;
    }

    STDMETHODIMP GetService(REFGUID service, REFIID riid, LPVOID* ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        // The surface is reached only under this one service; `riid` then picks the interface on
        // the surface itself.
        if (service != MR_BUFFER_SERVICE) return MF_E_UNSUPPORTED_SERVICE;
        return m_surface->QueryInterface(riid, ppv);
    }

    // Locks the whole surface and returns its first row. The length is pitch times height, row
    // padding included: a pitch of 5120 and 720 rows give 3,686,400 bytes. A successful call must
    // be paired with Unlock, which asks the same surface again.
    STDMETHODIMP Lock(BYTE** buffer, DWORD* maxLength, DWORD* currentLength) override {
        if (!buffer) return E_POINTER;
        ComPtr<IDirect3DSurface9> surface;
        if (FAILED(m_surface->QueryInterface(IID_IDirect3DSurface9, reinterpret_cast<void**>(&surface))))
            return E_NOINTERFACE;
        D3DSURFACE_DESC desc{};
        D3DLOCKED_RECT locked{};
        HRESULT hr = surface->GetDesc(&desc);
        if (SUCCEEDED(hr)) hr = surface->LockRect(&locked, nullptr, 0);
        if (FAILED(hr)) return hr;
        const DWORD length = static_cast<DWORD>(locked.Pitch) * desc.Height;
        *buffer = static_cast<BYTE*>(locked.pBits);
        if (maxLength) *maxLength = length;
        // A length of 0 means none was set, so the full size is reported instead.
        if (currentLength) *currentLength = m_length ? m_length : length;
        return S_OK;
    }
    STDMETHODIMP Unlock() override {
        ComPtr<IDirect3DSurface9> surface;
        if (FAILED(m_surface->QueryInterface(IID_IDirect3DSurface9, reinterpret_cast<void**>(&surface))))
            return E_NOINTERFACE;
        return surface->UnlockRect();
    }
    STDMETHODIMP GetCurrentLength(DWORD* length) override {
        if (!length) return E_POINTER;
        *length = m_length;
        return S_OK;
    }
    STDMETHODIMP SetCurrentLength(DWORD length) override {
        m_length = length;
        return S_OK;
    }
    STDMETHODIMP GetMaxLength(DWORD* length) override {
        if (!length) return E_POINTER;
        ComPtr<IDirect3DSurface9> surface;
        D3DSURFACE_DESC desc{};
        if (FAILED(m_surface->QueryInterface(IID_IDirect3DSurface9, reinterpret_cast<void**>(&surface))) ||
            FAILED(surface->GetDesc(&desc)))
            return E_FAIL;
        *length = desc.Width * desc.Height * 4;
        return S_OK;
    }

private:
    std::atomic<ULONG> m_ref{1};
    ComPtr<IUnknown> m_surface;
    // Set only by SetCurrentLength. GetCurrentLength returns it as it is, so it reads 0 until
    // then.
    DWORD m_length = 0;
};

class AsyncResult final : public IMFAsyncResult {
public:
    // Takes its own references to both objects; either may be null, and the getters then return
    // E_POINTER.
    AsyncResult(IUnknown* object, IUnknown* state) : m_object(object), m_state(state) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IMFAsyncResult) {
            *ppv = static_cast<IMFAsyncResult*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_ref; }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG n = --m_ref;
        if (n == 0) delete this;
        return n;
    }
    STDMETHODIMP GetState(IUnknown** state) override {
        if (!state) return E_POINTER;
        *state = m_state.Get();
        if (!*state) return E_POINTER;
        (*state)->AddRef();
        return S_OK;
    }
    STDMETHODIMP GetStatus() override { return m_status; }
    STDMETHODIMP SetStatus(HRESULT status) override {
        m_status = status;
        return S_OK;
    }
    STDMETHODIMP GetObject(IUnknown** object) override {
        if (!object) return E_POINTER;
        *object = m_object.Get();
        if (!*object) return E_POINTER;
        (*object)->AddRef();
        return S_OK;
    }
    // The returned pointer is borrowed and holds only as long as the result keeps its state.
    STDMETHODIMP_(IUnknown*) GetStateNoAddRef() override { return m_state.Get(); }

    // Takes over a reference the caller already holds.
    void AdoptObject(IUnknown* object) { m_object.Attach(object); }

private:
    std::atomic<ULONG> m_ref{1};
    ComPtr<IUnknown> m_object;
    ComPtr<IUnknown> m_state;
    HRESULT m_status = S_OK;
};

class VideoSample final : public IMFSample, public IMFDesiredSample, public IMFTrackedSample {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        // A request for IUnknown must give the same pointer whichever interface it is made on,
        // because COM compares identity that way. The three bases have different addresses, so the
        // IMFSample one is fixed as the answer.
        if (riid == IID_IUnknown || riid == IID_IMFAttributes || riid == IID_IMFSample)
            *ppv = static_cast<IMFSample*>(this);
        else if (riid == IID_IMFDesiredSample)
            *ppv = static_cast<IMFDesiredSample*>(this);
        else if (riid == IID_IMFTrackedSample)
            *ppv = static_cast<IMFTrackedSample*>(this);
        else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_ref; }
    // At zero the sample is either deleted or handed to its allocator. The allocator is detached
    // first, so each SetAllocator call covers one return trip: the sample must be given its
    // allocator again before the next, or its next last release deletes it.
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG n = --m_ref;
        if (n != 0) return n;
        ComPtr<IMFAsyncCallback> allocator;
        ComPtr<IUnknown> state;
        {
            // The inner scope ends the lock before `delete this` can destroy the mutex. Detach and
            // Attach move the references without changing their counts.
            std::lock_guard<std::mutex> guard(m_lock);
            allocator.Attach(m_allocator.Detach());
            state.Attach(m_allocatorState.Detach());
        }
        if (!allocator) {
            delete this;
            return 0;
        }
        // The last reference went: the sample goes back to its owner instead,
        // on the work queue, as the object of the result.
        ++m_ref;
        auto* result = new (std::nothrow) AsyncResult(nullptr, state);
        if (!result) {
            // Drops the reference just restored. The allocator is already detached, so this nested
            // call takes the delete path.
            Release();
            return 0;
        }
        result->AdoptObject(static_cast<IMFSample*>(this));
        IMFAsyncCallback* callback = allocator.Detach();
        // Running the callback on the queue keeps it off the stack of whoever made the last
        // release, who may hold locks. Invoke must take its own reference to keep the sample;
        // otherwise result->Release drops the last one and the sample is deleted. The callback is
        // released last, after its use.
        PostWork([callback, result] {
            callback->Invoke(result);
            result->Release();
            callback->Release();
        });
        return 0;
    }

    VEK_MF_FORWARD_ATTRIBUTES

    STDMETHODIMP GetSampleFlags(DWORD* flags) override {
        if (!flags) return E_POINTER;
        std::lock_guard<std::mutex> guard(m_lock);
        *flags = m_flags;
        return S_OK;
    }
    STDMETHODIMP SetSampleFlags(DWORD flags) override {
        std::lock_guard<std::mutex> guard(m_lock);
        m_flags = flags;
        return S_OK;
    }
    STDMETHODIMP GetSampleTime(LONGLONG* time) override {
        if (!time) return E_POINTER;
        std::lock_guard<std::mutex> guard(m_lock);
        // Zero is a valid time, so a separate flag tells whether one was ever set.
        if (!m_hasTime) return MF_E_NO_SAMPLE_TIMESTAMP;
        *time = m_time;
        return S_OK;
    }
    STDMETHODIMP SetSampleTime(LONGLONG time) override {
        std::lock_guard<std::mutex> guard(m_lock);
        m_time = time;
        m_hasTime = true;
        return S_OK;
    }
    STDMETHODIMP GetSampleDuration(LONGLONG* duration) override {
        if (!duration) return E_POINTER;
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_hasDuration) return MF_E_NO_SAMPLE_DURATION;
        *duration = m_duration;
        return S_OK;
    }
    STDMETHODIMP SetSampleDuration(LONGLONG duration) override {
        std::lock_guard<std::mutex> guard(m_lock);
        m_duration = duration;
        m_hasDuration = true;
        return S_OK;
    }
    STDMETHODIMP GetBufferCount(DWORD* count) override {
        if (!count) return E_POINTER;
        std::lock_guard<std::mutex> guard(m_lock);
        *count = static_cast<DWORD>(m_buffers.size());
        return S_OK;
    }
    STDMETHODIMP GetBufferByIndex(DWORD index, IMFMediaBuffer** buffer) override {
        if (!buffer) return E_POINTER;
        std::lock_guard<std::mutex> guard(m_lock);
        if (index >= m_buffers.size()) return E_INVALIDARG;
        *buffer = m_buffers[index];
        (*buffer)->AddRef();
        return S_OK;
    }
    // Returns the sample's own buffer with an added reference, not a copy, so writes through it
    // change the sample.
    STDMETHODIMP ConvertToContiguousBuffer(IMFMediaBuffer** buffer) override {
        if (!buffer) return E_POINTER;
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_buffers.empty()) return E_UNEXPECTED;
        // A surface sample has its one buffer; joining several is not offered.
        if (m_buffers.size() > 1) return E_NOTIMPL;
        *buffer = m_buffers[0];
        (*buffer)->AddRef();
        return S_OK;
    }
    STDMETHODIMP AddBuffer(IMFMediaBuffer* buffer) override {
        if (!buffer) return E_POINTER;
        std::lock_guard<std::mutex> guard(m_lock);
        // The list takes its own reference; the caller still releases the one it holds.
        m_buffers.emplace_back(buffer);
        return S_OK;
    }
    STDMETHODIMP RemoveBufferByIndex(DWORD index) override {
        std::lock_guard<std::mutex> guard(m_lock);
        if (index >= m_buffers.size()) return E_INVALIDARG;
        m_buffers.erase(m_buffers.begin() + index);
        return S_OK;
    }
    STDMETHODIMP RemoveAllBuffers() override {
        std::lock_guard<std::mutex> guard(m_lock);
        m_buffers.clear();
        return S_OK;
    }
    // Adds up the current lengths, not the capacities. A buffer that fails to report counts as 0.
    STDMETHODIMP GetTotalLength(DWORD* length) override {
        if (!length) return E_POINTER;
        std::lock_guard<std::mutex> guard(m_lock);
        *length = 0;
        for (const auto& b : m_buffers) {
            DWORD l = 0;
            b->GetCurrentLength(&l);
            *length += l;
        }
        return S_OK;
    }
    STDMETHODIMP CopyToBuffer(IMFMediaBuffer* destination) override {
        if (!destination) return E_POINTER;
        ComPtr<IMFMediaBuffer> source;
        // This call takes m_lock itself, and the mutex is not recursive, so CopyToBuffer must not
        // hold it here.
        HRESULT hr = ConvertToContiguousBuffer(&source);
        if (FAILED(hr)) return hr;
        BYTE *from = nullptr, *to = nullptr;
        DWORD fromLength = 0, toMax = 0;
        hr = source->Lock(&from, nullptr, &fromLength);
        if (FAILED(hr)) return hr;
        hr = destination->Lock(&to, &toMax, nullptr);
        if (SUCCEEDED(hr)) {
            // A destination that is too small is refused whole: nothing is copied and its current
            // length stays as it was. Both buffers are still unlocked on the way out.
            if (toMax < fromLength) {
                hr = MF_E_BUFFERTOOSMALL;
            } else {
                std::memcpy(to, from, fromLength);
                destination->SetCurrentLength(fromLength);
            }
            destination->Unlock();
        }
        source->Unlock();
        return hr;
    }

    // IMFDesiredSample
    STDMETHODIMP GetDesiredSampleTimeAndDuration(LONGLONG* time, LONGLONG* duration) override {
        if (!time || !duration) return E_POINTER;
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_hasDesired) return MF_E_NOT_AVAILABLE;
        *time = m_desiredTime;
        *duration = m_desiredDuration;
        return S_OK;
    }
    STDMETHODIMP_(void) SetDesiredSampleTimeAndDuration(LONGLONG time, LONGLONG duration) override {
        std::lock_guard<std::mutex> guard(m_lock);
        m_desiredTime = time;
        m_desiredDuration = duration;
        m_hasDesired = true;
    }
    // Clears the desired time and, as the EVR's samples do, every attribute.
    STDMETHODIMP_(void) Clear() override {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_hasDesired = false;
            m_desiredTime = m_desiredDuration = 0;
        }
        // Done after m_lock is released, because dropping an attribute's last reference can run
        // foreign code that calls back into the sample. Sample time, duration, flags, buffers and
        // allocator stay as they are.
        m_attributes.DeleteAllItems();
    }

    // IMFTrackedSample
    STDMETHODIMP SetAllocator(IMFAsyncCallback* allocator, IUnknown* state) override {
        if (!allocator) return E_POINTER;
        std::lock_guard<std::mutex> guard(m_lock);
        // Only one allocator can wait for the sample at a time. The slot is free again once
        // Release has detached it.
        if (m_allocator) return MF_E_NOTACCEPTING;
        m_allocator = allocator;
        m_allocatorState = state;
        return S_OK;
    }

private:
    std::atomic<ULONG> m_ref{1};
    // Guards the fields below except m_attributes, which has its own lock. It is not recursive, so
    // a method that holds it must not call another that takes it.
    std::mutex m_lock;
    AttributeStore m_attributes;
    DWORD m_flags = 0;
    LONGLONG m_time = 0;
    bool m_hasTime = false;
    LONGLONG m_duration = 0;
    bool m_hasDuration = false;
    std::vector<ComPtr<IMFMediaBuffer>> m_buffers;
    LONGLONG m_desiredTime = 0;
    LONGLONG m_desiredDuration = 0;
    bool m_hasDesired = false;
    // While this is set, the last Release sends the sample here instead of deleting it. It is held
    // by reference, so the allocator lives until the return is done.
    ComPtr<IMFAsyncCallback> m_allocator;
    ComPtr<IUnknown> m_allocatorState;
};

// The work queue: one thread that runs posted items in order.
class WorkQueue {
public:
    static WorkQueue& Instance() {
        static WorkQueue queue;
        return queue;
    }
    void Post(std::function<void()> work) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_stopping) return;
        // The thread starts with the first item, so a process that never posts has none. The mutex
        // is held here, so the new thread waits until the item is in the queue.
        if (!m_thread.joinable()) m_thread = std::thread([this] { Run(); });
        m_items.push_back(std::move(work));
        // The worker and callers of Flush wait on the same condition. Waking just one could pick a
        // flusher and leave the worker asleep.
        m_changed.notify_all();
    }
    void Flush() {
        std::unique_lock<std::mutex> lock(m_mutex);
        // A work item that flushes would wait for its own end, so on the worker thread this
        // returns at once.
        if (m_thread.joinable() && m_thread.get_id() == std::this_thread::get_id()) return;
        // An empty queue is not enough, as the item taken last may still be running. Work posted
        // by others during the wait is waited for too.
        m_changed.wait(lock, [this] { return m_items.empty() && !m_running; });
    }
    ~WorkQueue() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
            m_changed.notify_all();
        }
        // The join waits for the worker, which first runs the items still queued and then leaves.
        if (m_thread.joinable()) m_thread.join();
    }

private:
    void Run() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return m_stopping || !m_items.empty(); });
            if (m_items.empty()) return; // stopping with nothing left
            std::function<void()> work = std::move(m_items.front());
            m_items.pop_front();
            // Set under the same lock that removed the item, so Flush can never see an empty queue
            // while the work has yet to run.
            m_running = true;
            // The work runs without the lock, so it can post further items and other threads can
            // post meanwhile.
            lock.unlock();
            work();
            lock.lock();
            m_running = false;
            m_changed.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_items;
    bool m_running = false;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace

void PostWork(std::function<void()> work) {
    WorkQueue::Instance().Post(std::move(work));
}

// Returns once all posted work has finished, for instance samples on their way back to their
// allocator. The caller must not hold a lock that a queued item needs.
void FlushWorkQueue() {
    WorkQueue::Instance().Flush();
}

HRESULT CreateAttributes(IMFAttributes** out) {
    if (!out) return E_POINTER;
    *out = new (std::nothrow) Attributes;
    return *out ? S_OK : E_OUTOFMEMORY;
}

} // namespace vek::mf

HRESULT MFCreateMediaType(IMFMediaType** ppMFType) {
    if (!ppMFType) return E_POINTER;
    *ppMFType = new (std::nothrow) vek::mf::MediaType;
    return *ppMFType ? S_OK : E_OUTOFMEMORY;
}

// Adding half the numerator before dividing rounds to the nearest unit. For 30000/1001:
// 10,010,000,000 plus 15,000, divided by 30,000, gives 333,667. The product needs 64 bits, as this
// one already exceeds 32. A numerator of 0 gives 0 instead of a division by zero.
HRESULT MFFrameRateToAverageTimePerFrame(UINT32 unNumerator, UINT32 unDenominator, UINT64* punAverageTimePerFrame) {
    if (!punAverageTimePerFrame) return E_POINTER;
    // 100-ns units per frame, to the nearest unit.
    *punAverageTimePerFrame =
        unNumerator ? (UINT64(10000000) * unDenominator + unNumerator / 2) / unNumerator : 0;
    return S_OK;
}

HRESULT MFGetService(IUnknown* punkObject, REFGUID guidService, REFIID riid, LPVOID* ppvObject) {
    if (!punkObject || !ppvObject) return E_POINTER;
    *ppvObject = nullptr;
    ComPtr<IMFGetService> service;
    HRESULT hr = punkObject->QueryInterface(IID_IMFGetService, reinterpret_cast<void**>(&service));
    // An object without IMFGetService passes its own QueryInterface error on, and *ppvObject stays
    // null.
    if (FAILED(hr)) return hr;
    return service->GetService(guidService, riid, ppvObject);
}

// A null surface is allowed and gives a sample without buffers, to which the caller can add its
// own. The new sample has no allocator yet, so until SetAllocator is called its last Release
// simply deletes it.
HRESULT MFCreateVideoSampleFromSurface(IUnknown* pUnkSurface, IMFSample** ppSample) {
    if (!ppSample) return E_POINTER;
    *ppSample = nullptr;
    auto* sample = new (std::nothrow) vek::mf::VideoSample;
    if (!sample) return E_OUTOFMEMORY;
    if (pUnkSurface) {
        auto* buffer = new (std::nothrow) vek::mf::SurfaceBuffer(pUnkSurface);
        if (!buffer) {
            sample->Release();
            return E_OUTOFMEMORY;
        }
        sample->AddBuffer(buffer);
        // The sample took its own reference in AddBuffer; this drops the one from creation, so the
        // buffer lives exactly as long as its users.
        buffer->Release();
    }
    *ppSample = sample;
    return S_OK;
}
