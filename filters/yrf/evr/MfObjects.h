/*
 * Keeps typed values under GUID keys and lets COM classes offer them as IMFAttributes. A value
 * enters through a typed setter or a PROPVARIANT and is held as one pair in a vector; it leaves
 * through a typed getter, a PROPVARIANT, or Snapshot for code that wants the whole set at once.
 * Objects are held as raw pointers, so their reference counts are kept by hand. The forwarding
 * macro writes the IMFAttributes overrides into a class but none for IUnknown, so that class still
 * supplies its own QueryInterface, AddRef and Release.
 */
#pragma once
// The Media Foundation objects the EVR presenter makes and hands around: an
// attribute store, media types and video samples over Direct3D surfaces with
// their release tracking.

#include "filters/yrf/evr/MfTypes.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

namespace vek::mf {

// One attribute value: UINT32, UINT64, double, GUID, string, blob or object.
using AttributeValue = std::variant<UINT32, UINT64, double, GUID, std::wstring, std::vector<UINT8>, IUnknown*>;

// The attribute store behind IMFAttributes; objects that hold one forward to it.
class AttributeStore {
public:
    AttributeStore() = default;
    // Needed because destroying the vector frees strings and blobs but leaves the references held
    // through raw IUnknown pointers untouched.
    ~AttributeStore();
    // A memberwise copy would duplicate the IUnknown pointers without an AddRef, and the same
    // reference would then be released twice. Use CopyAllItems to move values between attribute
    // objects.
    AttributeStore(const AttributeStore&) = delete;
    AttributeStore& operator=(const AttributeStore&) = delete;

    HRESULT GetItem(REFGUID key, PROPVARIANT* value);
    HRESULT GetItemType(REFGUID key, MF_ATTRIBUTE_TYPE* type);
    HRESULT CompareItem(REFGUID key, REFPROPVARIANT value, BOOL* result);
    // The other side is an interface, not an AttributeStore, so it may be any implementation and
    // can be read only through its IMFAttributes methods.
    HRESULT Compare(IMFAttributes* theirs, MF_ATTRIBUTES_MATCH_TYPE match, BOOL* result);
    HRESULT GetUINT32(REFGUID key, UINT32* value);
    HRESULT GetUINT64(REFGUID key, UINT64* value);
    HRESULT GetDouble(REFGUID key, double* value);
    HRESULT GetGUID(REFGUID key, GUID* value);
    HRESULT GetStringLength(REFGUID key, UINT32* length);
    // Sizes count characters, not bytes, and by the IMFAttributes contract the length leaves out
    // the terminator: "abc" has length 3 and needs a buffer of 4.
    HRESULT GetString(REFGUID key, LPWSTR buffer, UINT32 size, UINT32* length);
    // By the IMFAttributes contract the caller owns the returned memory and frees it with
    // CoTaskMemFree; the same goes for GetAllocatedBlob.
    HRESULT GetAllocatedString(REFGUID key, LPWSTR* value, UINT32* length);
    HRESULT GetBlobSize(REFGUID key, UINT32* size);
    HRESULT GetBlob(REFGUID key, UINT8* buffer, UINT32 size, UINT32* written);
    HRESULT GetAllocatedBlob(REFGUID key, UINT8** buffer, UINT32* size);
    // Values are stored as plain IUnknown, so the caller names the interface it wants, and by COM
    // rules owns the reference it gets back.
    HRESULT GetUnknown(REFGUID key, REFIID riid, LPVOID* ppv);
    HRESULT SetItem(REFGUID key, REFPROPVARIANT value);
    HRESULT DeleteItem(REFGUID key);
    HRESULT DeleteAllItems();
    HRESULT SetUINT32(REFGUID key, UINT32 value);
    // Media types pack pairs into one UINT64, first number in the high half: a 1920x1080 frame
    // size is (1920 << 32) | 1080 = 0x0000078000000438. A UINT32 and a UINT64 are different
    // alternatives of the variant, so the setter chosen also fixes the type a reader must ask for.
    HRESULT SetUINT64(REFGUID key, UINT64 value);
    HRESULT SetDouble(REFGUID key, double value);
    HRESULT SetGUID(REFGUID key, REFGUID value);
    HRESULT SetString(REFGUID key, LPCWSTR value);
    HRESULT SetBlob(REFGUID key, const UINT8* buffer, UINT32 size);
    HRESULT SetUnknown(REFGUID key, IUnknown* value);
    // Pair each call with UnlockStore on the same thread. It serves to keep a run of calls, such
    // as GetCount followed by GetItemByIndex, from being interleaved with changes by other
    // threads.
    HRESULT LockStore();
    HRESULT UnlockStore();
    HRESULT GetCount(UINT32* count);
    HRESULT GetItemByIndex(UINT32 index, GUID* key, PROPVARIANT* value);
    HRESULT CopyAllItems(IMFAttributes* destination);

    // The values themselves (a consistent copy; objects with a reference each,
    // released by ReleaseValues).
    std::vector<std::pair<GUID, AttributeValue>> Snapshot();
    // Call it once for each Snapshot, also on early exits, or every object in the copy leaks one
    // reference. It is static because the copy stands apart from the store it came from.
    static void ReleaseValues(std::vector<std::pair<GUID, AttributeValue>>& values);

private:
    void Set(REFGUID key, AttributeValue value);
    // std::variant cleans up strings and vectors by itself but does nothing for a raw IUnknown
    // pointer, so a held value has to pass through here before it is overwritten or erased.
    static void Release(AttributeValue& value);

    // Recursive, so a thread that already holds it can enter another locking method without
    // deadlock; it must be unlocked as often as it was locked.
    std::recursive_mutex m_lock;
    // A vector rather than a map, so lookup by key is a linear search and positions follow
    // insertion. Erasing shifts later items down: with three items, removing item 0 turns the old
    // item 1 into the new item 0.
    std::vector<std::pair<GUID, AttributeValue>> m_items; // in insertion order, objects referenced
};

// Clears a PROPVARIANT the store filled in (frees strings, blobs and objects).
HRESULT PropVariantClear(PROPVARIANT* value);

} // namespace vek::mf

// The attribute methods of an interface that derives from IMFAttributes,
// forwarded to an AttributeStore member m_attributes.
#define VEK_MF_FORWARD_ATTRIBUTES                                                                            \
    STDMETHODIMP GetItem(REFGUID k, PROPVARIANT* v) override { return m_attributes.GetItem(k, v); }          \
    STDMETHODIMP GetItemType(REFGUID k, MF_ATTRIBUTE_TYPE* t) override { return m_attributes.GetItemType(k, t); } \
    STDMETHODIMP CompareItem(REFGUID k, REFPROPVARIANT v, BOOL* r) override {                                \
        return m_attributes.CompareItem(k, v, r);                                                            \
    }                                                                                                        \
    STDMETHODIMP Compare(IMFAttributes* t, MF_ATTRIBUTES_MATCH_TYPE m, BOOL* r) override {                   \
        return m_attributes.Compare(t, m, r);                                                                \
    }                                                                                                        \
    STDMETHODIMP GetUINT32(REFGUID k, UINT32* v) override { return m_attributes.GetUINT32(k, v); }           \
    STDMETHODIMP GetUINT64(REFGUID k, UINT64* v) override { return m_attributes.GetUINT64(k, v); }           \
    STDMETHODIMP GetDouble(REFGUID k, double* v) override { return m_attributes.GetDouble(k, v); }           \
    STDMETHODIMP GetGUID(REFGUID k, GUID* v) override { return m_attributes.GetGUID(k, v); }                 \
    STDMETHODIMP GetStringLength(REFGUID k, UINT32* l) override { return m_attributes.GetStringLength(k, l); } \
    STDMETHODIMP GetString(REFGUID k, LPWSTR b, UINT32 s, UINT32* l) override {                              \
        return m_attributes.GetString(k, b, s, l);                                                           \
    }                                                                                                        \
    STDMETHODIMP GetAllocatedString(REFGUID k, LPWSTR* v, UINT32* l) override {                              \
        return m_attributes.GetAllocatedString(k, v, l);                                                     \
    }                                                                                                        \
    STDMETHODIMP GetBlobSize(REFGUID k, UINT32* s) override { return m_attributes.GetBlobSize(k, s); }       \
    STDMETHODIMP GetBlob(REFGUID k, UINT8* b, UINT32 s, UINT32* w) override {                                \
        return m_attributes.GetBlob(k, b, s, w);                                                             \
    }                                                                                                        \
    STDMETHODIMP GetAllocatedBlob(REFGUID k, UINT8** b, UINT32* s) override {                                \
        return m_attributes.GetAllocatedBlob(k, b, s);                                                       \
    }                                                                                                        \
    STDMETHODIMP GetUnknown(REFGUID k, REFIID i, LPVOID* p) override { return m_attributes.GetUnknown(k, i, p); } \
    STDMETHODIMP SetItem(REFGUID k, REFPROPVARIANT v) override { return m_attributes.SetItem(k, v); }        \
    STDMETHODIMP DeleteItem(REFGUID k) override { return m_attributes.DeleteItem(k); }                       \
    STDMETHODIMP DeleteAllItems() override { return m_attributes.DeleteAllItems(); }                         \
    STDMETHODIMP SetUINT32(REFGUID k, UINT32 v) override { return m_attributes.SetUINT32(k, v); }            \
    STDMETHODIMP SetUINT64(REFGUID k, UINT64 v) override { return m_attributes.SetUINT64(k, v); }            \
    STDMETHODIMP SetDouble(REFGUID k, double v) override { return m_attributes.SetDouble(k, v); }            \
    STDMETHODIMP SetGUID(REFGUID k, REFGUID v) override { return m_attributes.SetGUID(k, v); }               \
    STDMETHODIMP SetString(REFGUID k, LPCWSTR v) override { return m_attributes.SetString(k, v); }           \
    STDMETHODIMP SetBlob(REFGUID k, const UINT8* b, UINT32 s) override { return m_attributes.SetBlob(k, b, s); } \
    STDMETHODIMP SetUnknown(REFGUID k, IUnknown* u) override { return m_attributes.SetUnknown(k, u); }       \
    STDMETHODIMP LockStore() override { return m_attributes.LockStore(); }                                   \
    STDMETHODIMP UnlockStore() override { return m_attributes.UnlockStore(); }                               \
    STDMETHODIMP GetCount(UINT32* c) override { return m_attributes.GetCount(c); }                           \
    STDMETHODIMP GetItemByIndex(UINT32 i, GUID* k, PROPVARIANT* v) override {                                \
        return m_attributes.GetItemByIndex(i, k, v);                                                         \
    }                                                                                                        \
    STDMETHODIMP CopyAllItems(IMFAttributes* d) override { return m_attributes.CopyAllItems(d); }

namespace vek::mf {

// A plain attribute object (MFCreateAttributes).
HRESULT CreateAttributes(IMFAttributes** out);

} // namespace vek::mf
