// The wide registry API over the store's hives.

#include "platform/registry/Registry.h"

#include "platform/registry/HiveFormat.h"
#include "platform/registry/RegistryControl.h"
#include "platform/registry/RegistryInternal.h"
#include "platform/registry/RegistryCapture.h"
#include "platform/registry/RegistryStore.h"

#include <cstring>
#include <cwchar>

using namespace vek::registry::detail;
namespace capture = vek::registry::capture;

namespace {

// Counted in wchar_t units without the terminator. RegSetValueExW and SeedValue both test against
// it, so own and seeded values obey the same limit.
constexpr size_t kMaxValueNameLength = 16383;

// Turns a requested access mask into the specific rights that the API functions test later.
// Generic bits are expanded first because those tests look only at specific rights. For example,
// GENERIC_READ | KEY_SET_VALUE becomes KEY_READ | KEY_SET_VALUE.
REGSAM MapAccess(REGSAM sam) {
    // Bits outside KEY_ALL_ACCESS are dropped here, so the generic and MAXIMUM_ALLOWED bits must
    // be read from sam, not from out.
    REGSAM out = sam & KEY_ALL_ACCESS;
    if (sam & (MAXIMUM_ALLOWED | GENERIC_ALL)) out |= KEY_ALL_ACCESS;
    if (sam & GENERIC_READ) out |= KEY_READ;
    if (sam & GENERIC_WRITE) out |= KEY_WRITE;
    if (sam & GENERIC_EXECUTE) out |= KEY_EXECUTE;
    return out;
}

// What a handle stands for during one call. The shared pointers keep hive and node alive even if
// the handle is removed meanwhile, but the node may still be marked deleted, which is why the
// changing functions test that flag again.
struct Target {
    std::shared_ptr<Hive> hive;
    std::shared_ptr<Node> node;
    REGSAM access = 0;
    bool predefined = false;
};

// Turns a handle into hive, node and access rights. Callers hold the store's mutex. Predefined
// roots have no KeyObject, so they get full access and lead straight to the hive's root node;
// other values must be found in the handle table.
LSTATUS Resolve(HKEY key, Target& t) {
    Store& store = Store::Get();
    if (IsPredefinedValue(key)) {
        RootId id;
        if (!RootOfPredefined(key, id)) return ERROR_INVALID_HANDLE;
        t.hive = store.GetHive(id);
        t.node = t.hive->Root();
        t.access = KEY_ALL_ACCESS;
        t.predefined = true;
        return ERROR_SUCCESS;
    }
    KeyObject* object = store.FindHandle(key);
    if (!object) return ERROR_INVALID_HANDLE;
    // Refresh comes before the deleted flag is read, so the result below reflects the node as it
    // stands after the refresh.
    object->hive->Refresh();
    t.hive = object->hive;
    t.node = object->node;
    t.access = object->access;
    t.predefined = false;
    // The target is filled in even when the key is deleted. RegFlushKey relies on this to reach
    // the hive of a deleted key.
    return t.node->deleted ? ERROR_KEY_DELETED : ERROR_SUCCESS;
}

// Splits a subkey path into views of it. Trailing separators are ignored; a
// leading one is accepted under HKEY_CLASSES_ROOT when opening, as Windows
// does there.
LSTATUS SplitSubKey(const wchar_t* subKey, const Target& t, bool create,
                    std::vector<std::wstring_view>& parts) {
    // The views point into subKey, so that string must outlive parts. A null or empty path gives
    // no parts and success, which Walk then takes as the key itself.
    parts.clear();
    if (!subKey || !*subKey) return ERROR_SUCCESS;
    std::wstring_view rest(subKey);
    if (rest.front() == L'\\') {
        if (create || t.hive->Id() != RootId::ClassesRoot) return ERROR_BAD_PATHNAME;
        rest.remove_prefix(1);
    }
    while (!rest.empty() && rest.back() == L'\\')
        rest.remove_suffix(1);
    // With L"A\\B\\" the trailing separator is already gone and the parts are "A" and "B". A
    // doubled separator inside, as in L"A\\\\B", yields an empty part and ERROR_BAD_PATHNAME.
    while (!rest.empty()) {
        size_t sep = rest.find(L'\\');
        std::wstring_view part = rest.substr(0, sep);
        if (part.empty()) return ERROR_BAD_PATHNAME;
        // The same overlong name is a bad argument when creating, but simply a key that does not
        // exist when opening or deleting.
        if (part.size() > kMaxKeyNameLength) return create ? ERROR_INVALID_PARAMETER : ERROR_FILE_NOT_FOUND;
        parts.emplace_back(part);
        if (sep == std::wstring_view::npos) break;
        rest.remove_prefix(sep + 1);
    }
    return ERROR_SUCCESS;
}

// Follows the parts down from node and returns null at the first missing one. With no parts it
// returns the starting node, so an empty subkey path means the key itself.
std::shared_ptr<Node> Walk(std::shared_ptr<Node> node, const std::vector<std::wstring_view>& parts) {
    for (std::wstring_view part : parts) {
        node = node->Child(part);
        if (!node) return nullptr;
    }
    return node;
}

// Number of ancestors: 0 for a hive's root, 2 for a key two levels below it. The parent link is
// weak, so each step locks it to keep the ancestor alive while it is read.
size_t Depth(const Node& node) {
    size_t depth = 0;
    for (auto p = node.parent.lock(); p; p = p->parent.lock())
        ++depth;
    return depth;
}

// True when the key or anything below it has an own part, as opposed to content that was only
// seeded. Values need no look of their own, because RegSetValueExW marks the node as own whenever
// it stores one.
bool HasOwnContent(const Node& node) {
    if (node.own) return true;
    for (const auto& [folded, child] : node.children)
        if (HasOwnContent(*child)) return true;
    return false;
}

// Removes the own values and own subkeys of a key, keeping the key itself.
void ClearKey(Node& node) {
    // An entry with a seed keeps its place and loses just the own value; an entry without one is
    // erased. erase returns the next position, so the iterator advances in only one of the
    // branches.
    for (auto it = node.values.begin(); it != node.values.end();) {
        it->own.reset();
        if (!it->seed)
            it = node.values.erase(it);
        else
            ++it;
    }
    for (auto it = node.children.begin(); it != node.children.end();) {
        // This copy of the shared pointer keeps the child alive past the erase below.
        auto child = it->second;
        // The own parts must go first, since what is left decides whether the child is still
        // visible. A child that is not gets marked deleted with its whole subtree before it is
        // unlinked, so handles still open on it get ERROR_KEY_DELETED from Resolve.
        child->DropOwnRecursive();
        if (!child->Visible()) {
            child->MarkDeletedRecursive();
            it = node.children.erase(it);
        } else {
            ++it;
        }
    }
}

// Builds the stored form of caller data for both RegSetValueExW and SeedValue. Empty data, and
// string data whose size is not a whole number of wchar_t, is kept exactly as given.
StoredValue MakeValue(DWORD type, const BYTE* data, DWORD size) {
    StoredValue v;
    v.type = type;
    if (size) v.data.assign(data, data + size);
    // A string whose terminator was not counted gets one, so that readers
    // always find it terminated. (Windows instead peeks one character past the
    // caller's data, which is not ours to read.)
    if (IsStringType(type) && size >= sizeof(wchar_t) && size % sizeof(wchar_t) == 0) {
        // The last unit is copied out with memcpy because the byte buffer has no wchar_t alignment
        // to rely on. With a 4-byte wchar_t, a REG_SZ "ab" passed as 8 bytes grows to 12, while
        // one passed as 12 bytes with its terminator stays at 12.
        wchar_t last;
        std::memcpy(&last, v.data.data() + size - sizeof(wchar_t), sizeof(wchar_t));
        if (last != 0) v.data.resize(size + sizeof(wchar_t), 0);
    }
    return v;
}

// Opens the key at the path, or creates it with any missing keys on the way. The caller holds the
// store's mutex and has checked phkResult. A failed Resolve leaves *phkResult as it was; later
// failures set it to null.
LSTATUS CreateKey(HKEY hKey, const wchar_t* subKey, REGSAM samDesired, PHKEY phkResult, LPDWORD disposition) {
    Target t;
    LSTATUS r = Resolve(hKey, t);
    if (r != ERROR_SUCCESS) return r;
    std::vector<std::wstring_view> parts;
    r = SplitSubKey(subKey, t, true, parts);
    if (r != ERROR_SUCCESS) {
        *phkResult = nullptr;
        return r;
    }
    REGSAM access = MapAccess(samDesired);
    // An existing key is opened without entering Change, so a create call that creates nothing
    // causes no write.
    if (auto existing = Walk(t.node, parts)) {
        *phkResult = Store::Get().AddHandle(KeyObject{t.hive, existing, access});
        if (disposition) *disposition = REG_OPENED_EXISTING_KEY;
        return ERROR_SUCCESS;
    }
    // The limit covers the whole path from the root. A key 510 levels deep accepts two more parts,
    // but three would make 513 and be refused before anything is added.
    if (Depth(*t.node) + parts.size() > kMaxKeyDepth) {
        *phkResult = nullptr;
        return ERROR_INVALID_PARAMETER;
    }
    std::shared_ptr<Node> result;
    bool created = false;
    // The path is walked again inside Change instead of relying on the earlier lookup, and a start
    // key found deleted by now stops the work before any child is added.
    r = t.hive->Change([&](bool& changed) -> LSTATUS {
        if (t.node->deleted) return ERROR_KEY_DELETED;
        std::shared_ptr<Node> node = t.node;
        for (std::wstring_view part : parts) {
            auto child = node->Child(part);
            if (!child) {
                child = node->EnsureChild(node, part);
                created = true;
            }
            node = child;
        }
        // If every part turned out to exist after all, nothing is marked as changed and the call
        // reports REG_OPENED_EXISTING_KEY.
        if (created) {
            FILETIME now = CurrentFileTime();
            node->MakeOwn(now);
            // A new subkey counts as a write to its parent, so the parent gets the same time stamp
            // as the new key.
            if (auto p = node->parent.lock()) p->lastWrite = now;
            changed = true;
        }
        result = node;
        return ERROR_SUCCESS;
    });
    // A node that is marked deleted by the time Change returns gets no handle, even when Change
    // itself reported success; the caller then sees ERROR_CANTWRITE.
    if (r != ERROR_SUCCESS || !result || result->deleted) {
        *phkResult = nullptr;
        return r != ERROR_SUCCESS ? r : ERROR_CANTWRITE;
    }
    *phkResult = Store::Get().AddHandle(KeyObject{t.hive, result, access});
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

// Deletes a key's own part entirely; ERROR_ACCESS_DENIED when seeded parts stay.
LSTATUS DeleteWholeKey(const std::shared_ptr<Node>& target, bool& changed) {
    // A purely seeded key is refused before anything is touched, so changed stays as it was.
    if (!HasOwnContent(*target)) return ERROR_ACCESS_DENIED;
    auto parent = target->parent.lock();
    target->DropOwnRecursive();
    // Set before the outcome is known: even when seeded parts stay and the result is
    // ERROR_ACCESS_DENIED, the own parts are gone and that has to be saved.
    changed = true;
    if (parent) parent->lastWrite = CurrentFileTime();
    target->UnlinkIfInvisible();
    // UnlinkIfInvisible settles the result. If a seeded part keeps the key visible, the key is not
    // marked deleted and the caller is told so.
    return target->deleted ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

// Shared by RegDeleteTreeW and SHDeleteKeyW, which differ only for an empty path: the first
// empties the key and keeps it, the second deletes the key too. With a path, both delete the named
// key and all below it. The caller holds the store's mutex.
LSTATUS DeleteTree(HKEY hKey, const wchar_t* subKey, bool deleteSelfWhenEmpty) {
    Target t;
    LSTATUS r = Resolve(hKey, t);
    if (r != ERROR_SUCCESS) return r;
    std::vector<std::wstring_view> parts;
    r = SplitSubKey(subKey, t, false, parts);
    if (r != ERROR_SUCCESS) return r;
    auto target = Walk(t.node, parts);
    if (!target) return ERROR_FILE_NOT_FOUND;
    // RegDeleteTreeW on a root with an empty path therefore passes the root test below and clears
    // the root's contents, while SHDeleteKeyW on the same arguments is refused.
    bool keepTarget = parts.empty() && !deleteSelfWhenEmpty;
    if (!keepTarget && target == t.hive->Root()) return ERROR_ACCESS_DENIED;
    return t.hive->Change([&](bool& changed) -> LSTATUS {
        // Two different errors: the caller's own key being gone is ERROR_KEY_DELETED, while the
        // key named by the path being gone means it was not found.
        if (t.node->deleted) return ERROR_KEY_DELETED;
        if (target->deleted) return ERROR_FILE_NOT_FOUND;
        if (!keepTarget) return DeleteWholeKey(target, changed);
        // Looks for anything removable first, so that clearing a key with no own content neither
        // moves its write time nor causes a save.
        bool hadOwn = false;
        for (const auto& v : target->values)
            hadOwn = hadOwn || v.own.has_value();
        for (const auto& [folded, child] : target->children)
            hadOwn = hadOwn || HasOwnContent(*child);
        if (hadOwn) {
            ClearKey(*target);
            target->lastWrite = CurrentFileTime();
            changed = true;
        }
        // Whatever is still here after the clearing comes from seeds. The own content has been
        // removed by then, so ERROR_ACCESS_DENIED here means "not emptied completely", not
        // "nothing done".
        bool seedLeft = !target->children.empty();
        for (const auto& v : target->values)
            seedLeft = seedLeft || v.seed.has_value();
        return seedLeft ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
    });
}

// Copies the name with its terminator. The caller must already have checked that out has room for
// name.size() + 1 units.
void CopyName(const std::wstring& name, wchar_t* out) {
    std::memcpy(out, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
}

// The seeding counterpart of SplitSubKey. It copies the parts into strings because a seed record
// outlives the caller's text, and it takes predefined roots only. A leading separator gives an
// empty first part and so ERROR_BAD_PATHNAME under every root.
LSTATUS ParseRootAndPath(HKEY root, std::wstring_view subKey, RootId& id, std::vector<std::wstring>& parts) {
    if (!RootOfPredefined(root, id)) return ERROR_INVALID_HANDLE;
    parts.clear();
    while (!subKey.empty() && subKey.back() == L'\\')
        subKey.remove_suffix(1);
    while (!subKey.empty()) {
        size_t sep = subKey.find(L'\\');
        std::wstring_view part = subKey.substr(0, sep);
        if (part.empty()) return ERROR_BAD_PATHNAME;
        if (part.size() > kMaxKeyNameLength) return ERROR_INVALID_PARAMETER;
        parts.emplace_back(part);
        if (sep == std::wstring_view::npos) break;
        subKey.remove_prefix(sep + 1);
    }
    // The path starts at the root, so the number of parts is the depth itself.
    return parts.size() > kMaxKeyDepth ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
}

} // namespace

// ---- shared with the ANSI forms ----

namespace vek::registry::detail {

// Gathers counts and maximum lengths in one pass under the lock. measure gives a name's length in
// the caller's units; RegQueryInfoKeyW passes the number of wchar_t. Name lengths leave out the
// terminator, while value sizes are in bytes and include whatever is stored.
LSTATUS QueryKeyInfo(HKEY key, KeyInfo& info, const std::function<size_t(const std::wstring&)>& measure) {
    std::lock_guard lock(Store::Get().Mutex());
    Target t;
    LSTATUS r = Resolve(key, t);
    if (r != ERROR_SUCCESS) return r;
    if (!(t.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    Node& node = *t.node;
    // Some keys, such as the MIME type keys, get their seeded values only when first looked at.
    // Without this step those values would be missing from the counts.
    node.ResolvePendingSeed();
    info = KeyInfo{};
    info.subKeys = static_cast<DWORD>(node.children.size());
    for (const auto& [folded, child] : node.children)
        info.maxSubKeyLen = std::max(info.maxSubKeyLen, static_cast<DWORD>(measure(child->name)));
    for (const auto& v : node.values) {
        // Entries with nothing to show are skipped, so the count agrees with what ReadValueAt
        // enumerates.
        const StoredValue* sv = v.Visible();
        if (!sv) continue;
        ++info.values;
        info.maxValueNameLen = std::max(info.maxValueNameLen, static_cast<DWORD>(measure(v.name)));
        info.maxValueLen = std::max(info.maxValueLen, static_cast<DWORD>(sv->data.size()));
    }
    info.lastWrite = node.lastWrite;
    return ERROR_SUCCESS;
}

// Copies a value out under the lock, so the caller can work on it after the lock is released. A
// null name means the default value, which is stored under the empty name.
LSTATUS ReadValue(HKEY key, const wchar_t* name, ValueCopy& out) {
    std::lock_guard lock(Store::Get().Mutex());
    Target t;
    LSTATUS r = Resolve(key, t);
    if (r != ERROR_SUCCESS) return r;
    if (!(t.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    const StoredValue* v = t.node->FindVisibleValue(name ? name : L"");
    if (!v) return ERROR_FILE_NOT_FOUND;
    // The name is returned as the caller spelled it, not as it is stored.
    out.name = name ? name : L"";
    out.type = v->type;
    out.data = v->data;
    return ERROR_SUCCESS;
}

// The index counts visible values only. Enumeration ends with ERROR_NO_MORE_ITEMS at the first
// index past them. Each call looks at the key afresh, so deleting a value between calls moves the
// later ones down.
LSTATUS ReadValueAt(HKEY key, DWORD index, ValueCopy& out) {
    std::lock_guard lock(Store::Get().Mutex());
    Target t;
    LSTATUS r = Resolve(key, t);
    if (r != ERROR_SUCCESS) return r;
    if (!(t.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    ValueEntry* e = t.node->VisibleValue(index);
    if (!e) return ERROR_NO_MORE_ITEMS;
    out.name = e->name;
    out.type = e->Visible()->type;
    out.data = e->Visible()->data;
    return ERROR_SUCCESS;
}

// The index is a position in the children container at the time of this call; creating or deleting
// subkeys during an enumeration can shift it. The name returned is the key's own spelling, not the
// folded form used for lookup.
LSTATUS ReadSubKeyName(HKEY key, DWORD index, std::wstring& name, FILETIME& lastWrite) {
    std::lock_guard lock(Store::Get().Mutex());
    Target t;
    LSTATUS r = Resolve(key, t);
    if (r != ERROR_SUCCESS) return r;
    if (!(t.access & KEY_ENUMERATE_SUB_KEYS)) return ERROR_ACCESS_DENIED;
    if (index >= t.node->children.size()) return ERROR_NO_MORE_ITEMS;
    auto it = t.node->children.begin();
    std::advance(it, index);
    name = it->second->name;
    lastWrite = it->second->lastWrite;
    return ERROR_SUCCESS;
}

} // namespace vek::registry::detail

// ---- the wide API ----

LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult) {
    // While a capture is active, opening with a right to set values or create subkeys is diverted
    // to the capture key. Opens without those bits still read the real store.
    if (capture::Active() && (samDesired & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY)))
        return capture::OpenCaptureKey(phkResult);
    return Guarded([&]() -> LSTATUS {
        if (!phkResult) return ERROR_INVALID_PARAMETER;
        std::lock_guard lock(Store::Get().Mutex());
        Target t;
        LSTATUS r = Resolve(hKey, t);
        if (r != ERROR_SUCCESS) return r;
        // An empty path on a predefined root gives the same root back without a new handle.
        // RegCloseKey accepts roots and does nothing, so the caller may still close the result.
        if ((!lpSubKey || !*lpSubKey) && t.predefined) {
            *phkResult = hKey;
            return ERROR_SUCCESS;
        }
        std::vector<std::wstring_view> parts;
        r = SplitSubKey(lpSubKey, t, false, parts);
        // The walk is skipped when the path was malformed, and r keeps that error so it is not
        // reported as a missing key.
        auto node = r == ERROR_SUCCESS ? Walk(t.node, parts) : nullptr;
        if (!node) {
            *phkResult = nullptr;
            return r != ERROR_SUCCESS ? r : ERROR_FILE_NOT_FOUND;
        }
        *phkResult = Store::Get().AddHandle(KeyObject{t.hive, node, MapAccess(samDesired)});
        return ERROR_SUCCESS;
    });
}

LSTATUS RegOpenKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult) {
    if (capture::Active()) return capture::OpenCaptureKey(phkResult);
    return Guarded([&]() -> LSTATUS {
        if (!phkResult) return ERROR_INVALID_PARAMETER;
        // With an empty path the caller gets hKey itself, not a second handle, so closing the
        // result also closes the original. A null hKey is accepted with a null path and returned
        // as it is, but refused with an empty string.
        if (!lpSubKey || !*lpSubKey) {
            if (hKey) {
                // The lock covers just this check. The call at the end takes the mutex for itself.
                std::lock_guard lock(Store::Get().Mutex());
                Target t;
                if (LSTATUS r = Resolve(hKey, t); r != ERROR_SUCCESS) return r;
            } else if (lpSubKey) {
                return ERROR_INVALID_HANDLE;
            }
            *phkResult = hKey;
            return ERROR_SUCCESS;
        }
        return RegOpenKeyExW(hKey, lpSubKey, 0, MAXIMUM_ALLOWED, phkResult);
    });
}

LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, LPWSTR, DWORD dwOptions, REGSAM samDesired,
                        const LPSECURITY_ATTRIBUTES, PHKEY phkResult, LPDWORD lpdwDisposition) {
    // Creating implies writing, so during a capture this goes to the capture key whatever access
    // was asked for.
    if (capture::Active()) return capture::OpenCaptureKey(phkResult);
    return Guarded([&]() -> LSTATUS {
        if (!phkResult) return ERROR_INVALID_PARAMETER;
        // Symbolic links are not supported here; other options are accepted.
        if (dwOptions & REG_OPTION_CREATE_LINK) return ERROR_INVALID_PARAMETER;
        std::lock_guard lock(Store::Get().Mutex());
        return CreateKey(hKey, lpSubKey, samDesired, phkResult, lpdwDisposition);
    });
}

LSTATUS RegCreateKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult) {
    if (capture::Active()) return capture::OpenCaptureKey(phkResult);
    return Guarded([&]() -> LSTATUS {
        if (!phkResult) return ERROR_INVALID_PARAMETER;
        // A null path is replaced by an empty string because RegOpenKeyW treats the two
        // differently for a null hKey: this way it fails with ERROR_INVALID_HANDLE. The call is
        // made before the lock is taken, since RegOpenKeyW does its own locking.
        if (!lpSubKey || !*lpSubKey) return RegOpenKeyW(hKey, lpSubKey ? lpSubKey : L"", phkResult);
        std::lock_guard lock(Store::Get().Mutex());
        return CreateKey(hKey, lpSubKey, MAXIMUM_ALLOWED, phkResult, nullptr);
    });
}

LSTATUS RegCloseKey(HKEY hKey) {
    if (capture::Active() && capture::IsCaptureKey(hKey)) return ERROR_SUCCESS;
    return Guarded([&]() -> LSTATUS {
        std::lock_guard lock(Store::Get().Mutex());
        // Predefined roots are not in the handle table, so closing one succeeds without doing
        // anything.
        if (IsPredefinedValue(hKey)) return ERROR_SUCCESS;
        KeyObject* object = Store::Get().FindHandle(hKey);
        if (!object) return ERROR_INVALID_HANDLE;
        // Closing a key ends a burst of writes: save it now rather than later.
        std::shared_ptr<Hive> hive = object->hive;
        // The hive pointer was copied above because object belongs to the handle being removed and
        // must not be used after this.
        Store::Get().RemoveHandle(hKey);
        hive->Flush();
        return ERROR_SUCCESS;
    });
}

LSTATUS RegFlushKey(HKEY hKey) {
    if (capture::Active() && capture::IsCaptureKey(hKey)) return ERROR_SUCCESS;
    return Guarded([&]() -> LSTATUS {
        std::lock_guard lock(Store::Get().Mutex());
        Target t;
        LSTATUS r = Resolve(hKey, t);
        // A deleted key still flushes its hive, since the deletion itself may be waiting to be
        // saved. The caller gets ERROR_KEY_DELETED all the same.
        if (r == ERROR_SUCCESS || r == ERROR_KEY_DELETED) t.hive->Flush();
        return r;
    });
}

// Follows the usual two-call pattern: without lpData it reports type and size, with lpData it
// copies. The data is copied while the lock is held because v points into the node.
LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                         LPDWORD lpcbData) {
    if (capture::Active() && capture::IsCaptureKey(hKey)) return capture::EmptyQuery(lpcbData);
    return Guarded([&]() -> LSTATUS {
        if (lpReserved || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
        std::lock_guard lock(Store::Get().Mutex());
        Target t;
        LSTATUS r = Resolve(hKey, t);
        if (r != ERROR_SUCCESS) return r;
        if (!(t.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
        const StoredValue* v = t.node->FindVisibleValue(lpValueName ? lpValueName : L"");
        if (!v) {
            // A pure size query for a missing value sets the size to 0; a call with a data buffer
            // leaves the count alone.
            if (!lpData && lpcbData) *lpcbData = 0;
            return ERROR_FILE_NOT_FOUND;
        }
        if (lpType) *lpType = v->type;
        auto size = static_cast<DWORD>(v->data.size());
        if (lpData) {
            // A buffer that is too small gets no partial data. For a 4-byte REG_DWORD and a 2-byte
            // buffer, the type is set, the count becomes 4 and the result is ERROR_MORE_DATA.
            if (*lpcbData < size) {
                *lpcbData = size;
                return ERROR_MORE_DATA;
            }
            if (size) std::memcpy(lpData, v->data.data(), size);
        }
        if (lpcbData) *lpcbData = size;
        return ERROR_SUCCESS;
    });
}

// Stores a value as the key's own, beside any seeded value of the same name, which is kept. During
// a capture, writes to the capture key and to predefined roots are accepted and dropped.
LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData,
                       DWORD cbData) {
    if (capture::Active() && capture::IsCaptureKeyOrRoot(hKey)) return ERROR_SUCCESS;
    return Guarded([&]() -> LSTATUS {
        if (!lpData && cbData) return ERROR_NOACCESS;
        std::wstring name = lpValueName ? lpValueName : L"";
        if (name.size() > kMaxValueNameLength) return ERROR_INVALID_PARAMETER;
        std::lock_guard lock(Store::Get().Mutex());
        Target t;
        LSTATUS r = Resolve(hKey, t);
        if (r != ERROR_SUCCESS) return r;
        if (!(t.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
        // The value is built before Change, so the comparison below is made against the final
        // form, with any added terminator. Otherwise, writing the same unterminated string twice
        // would look like a change.
        StoredValue value = MakeValue(dwType, lpData, cbData);
        return t.hive->Change([&](bool& changed) -> LSTATUS {
            Node& node = *t.node;
            if (node.deleted) return ERROR_KEY_DELETED;
            FILETIME now = CurrentFileTime();
            if (ValueEntry* e = node.FindValue(name)) {
                // Writing an identical value again leaves the write time alone and causes no save.
                // The node must already be own for this shortcut; otherwise MakeOwn below still
                // has work to do.
                if (e->own && *e->own == value && node.own) return ERROR_SUCCESS;
                e->own = value;
            } else {
                ValueEntry entry;
                entry.name = name;
                // The folded name is stored next to the spelled one and must match it. An existing
                // entry keeps its first spelling when it is overwritten.
                entry.folded = FoldName(name);
                entry.own = value;
                node.values.push_back(std::move(entry));
            }
            node.MakeOwn(now);
            node.lastWrite = now;
            changed = true;
            return ERROR_SUCCESS;
        });
    });
}

// Reads the default value of the key or of a subkey. It is built from the other API calls, each of
// which locks for itself, so no lock is held here between them.
LSTATUS RegQueryValueW(HKEY hKey, LPCWSTR lpSubKey, LPWSTR lpData, LONG* lpcbData) {
    if (capture::Active() && capture::IsCaptureKey(hKey)) return capture::EmptyQuery(lpcbData);
    return Guarded([&]() -> LSTATUS {
        if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
        HKEY key = hKey;
        bool opened = false;
        if (lpSubKey && *lpSubKey) {
            LSTATUS r = RegOpenKeyExW(hKey, lpSubKey, 0, KEY_QUERY_VALUE, &key);
            if (r != ERROR_SUCCESS) return r;
            opened = true;
        }
        DWORD size = lpcbData ? static_cast<DWORD>(*lpcbData) : 0;
        // A null name selects the default value. size is a separate DWORD because the caller's
        // count is a LONG, and it is written back only after the outcome is known.
        LSTATUS r = RegQueryValueExW(key, nullptr, nullptr, nullptr, reinterpret_cast<LPBYTE>(lpData),
                                     lpcbData ? &size : nullptr);
        if (r == ERROR_FILE_NOT_FOUND) {
            // A key without a default value reads as the empty string.
            if (lpData && lpcbData && *lpcbData >= static_cast<LONG>(sizeof(wchar_t))) {
                lpData[0] = 0;
                size = sizeof(wchar_t);
                r = ERROR_SUCCESS;
            } else if (lpData) {
                // The empty string still needs room for its terminator, so a smaller buffer is
                // told that one wchar_t is required.
                size = sizeof(wchar_t);
                r = ERROR_MORE_DATA;
            } else {
                size = sizeof(wchar_t);
                r = ERROR_SUCCESS;
            }
        }
        // For other errors the caller's count stays unchanged.
        if (lpcbData && (r == ERROR_SUCCESS || r == ERROR_MORE_DATA)) *lpcbData = static_cast<LONG>(size);
        // Closes only a handle opened here, never the caller's, and ignores the result so that r
        // still tells how the read went.
        if (opened) RegCloseKey(key);
        return r;
    });
}

LSTATUS RegSetValueW(HKEY hKey, LPCWSTR lpSubKey, DWORD dwType, LPCWSTR lpData, DWORD) {
    if (capture::Active() && capture::IsCaptureKeyOrRoot(hKey)) return ERROR_SUCCESS;
    return Guarded([&]() -> LSTATUS {
        if (dwType != REG_SZ || !lpData) return ERROR_INVALID_PARAMETER;
        HKEY key = hKey;
        bool opened = false;
        if (lpSubKey && *lpSubKey) {
            // The subkey is created if missing, and KEY_SET_VALUE is the one right the write below
            // needs.
            LSTATUS r = RegCreateKeyExW(hKey, lpSubKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
            if (r != ERROR_SUCCESS) return r;
            opened = true;
        }
        // The size passed in is ignored: the string up to its terminator is stored.
        auto bytes = static_cast<DWORD>((std::wcslen(lpData) + 1) * sizeof(wchar_t));
        // With a 4-byte wchar_t, "ab" is passed as 3 units or 12 bytes. The terminator is counted,
        // so MakeValue adds none.
        LSTATUS r = RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(lpData), bytes);
        if (opened) RegCloseKey(key);
        return r;
    });
}

// Removes the own value of that name. If a seeded value lies beneath it, the call succeeds and the
// seeded one remains; deleting that one is then refused with ERROR_ACCESS_DENIED. A null name
// means the default value.
LSTATUS RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
    return Guarded([&]() -> LSTATUS {
        std::wstring name = lpValueName ? lpValueName : L"";
        std::lock_guard lock(Store::Get().Mutex());
        Target t;
        LSTATUS r = Resolve(hKey, t);
        if (r != ERROR_SUCCESS) return r;
        if (!(t.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
        return t.hive->Change([&](bool& changed) -> LSTATUS {
            Node& node = *t.node;
            if (node.deleted) return ERROR_KEY_DELETED;
            ValueEntry* e = node.FindValue(name);
            if (!e || !e->Visible()) return ERROR_FILE_NOT_FOUND;
            if (!e->own) return ERROR_ACCESS_DENIED;
            e->own.reset();
            // The offset from the start of the vector turns the pointer into an iterator. The
            // erase makes e invalid, so nothing may use it afterwards.
            if (!e->seed) node.values.erase(node.values.begin() + (e - node.values.data()));
            node.lastWrite = CurrentFileTime();
            changed = true;
            return ERROR_SUCCESS;
        });
    });
}

// Deletes a single key without subkeys; DeleteTree is the recursive form. An empty path names the
// key behind hKey itself, while a null path is an error.
LSTATUS RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) {
    if (capture::Active() && capture::IsCaptureKeyOrRoot(hKey)) return ERROR_SUCCESS;
    return Guarded([&]() -> LSTATUS {
        if (!lpSubKey) return ERROR_INVALID_PARAMETER;
        std::lock_guard lock(Store::Get().Mutex());
        Target t;
        LSTATUS r = Resolve(hKey, t);
        if (r != ERROR_SUCCESS) return r;
        std::vector<std::wstring_view> parts;
        r = SplitSubKey(lpSubKey, t, false, parts);
        if (r != ERROR_SUCCESS) return r;
        auto target = Walk(t.node, parts);
        if (!target) return ERROR_FILE_NOT_FOUND;
        if (target == t.hive->Root()) return ERROR_ACCESS_DENIED;
        return t.hive->Change([&](bool& changed) -> LSTATUS {
            if (t.node->deleted) return ERROR_KEY_DELETED;
            if (target->deleted) return ERROR_FILE_NOT_FOUND;
            // Seeded subkeys count as children too, and a key that is itself only seeded cannot be
            // deleted. Both cases are refused before anything changes.
            if (!target->children.empty() || !target->own) return ERROR_ACCESS_DENIED;
            return DeleteWholeKey(target, changed);
        });
    });
}

LSTATUS RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey) {
    return Guarded([&]() -> LSTATUS {
        std::lock_guard lock(Store::Get().Mutex());
        return DeleteTree(hKey, lpSubKey, false);
    });
}

LSTATUS SHDeleteKeyW(HKEY hKey, LPCWSTR pszSubKey) {
    return Guarded([&]() -> LSTATUS {
        std::lock_guard lock(Store::Get().Mutex());
        return DeleteTree(hKey, pszSubKey, true);
    });
}

// Takes no lock here: ReadSubKeyName locks, copies the name and time and returns, and the rest
// works on the copies.
LSTATUS RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                      LPWSTR lpClass, LPDWORD lpcchClass, FILETIME* lpftLastWriteTime) {
    if (capture::Active() && capture::IsCaptureKey(hKey)) return ERROR_NO_MORE_ITEMS;
    return Guarded([&]() -> LSTATUS {
        if (!lpName || !lpcchName || lpReserved) return ERROR_INVALID_PARAMETER;
        std::wstring name;
        FILETIME lastWrite{};
        LSTATUS r = ReadSubKeyName(hKey, dwIndex, name, lastWrite);
        if (r != ERROR_SUCCESS) return r;
        // The count includes the terminator on the way in but not on the way out: "Volume" needs a
        // count of at least 7 and returns 6. When the buffer is too small, the count is left
        // unchanged.
        if (name.size() + 1 > *lpcchName) return ERROR_MORE_DATA;
        CopyName(name, lpName);
        *lpcchName = static_cast<DWORD>(name.size());
        // Keys have no class here.
        if (lpClass && lpcchClass && *lpcchClass) lpClass[0] = 0;
        if (lpcchClass) *lpcchClass = 0;
        if (lpftLastWriteTime) *lpftLastWriteTime = lastWrite;
        return ERROR_SUCCESS;
    });
}

// Name sizes are in characters and data sizes in bytes. As in RegEnumKeyExW, the work is done on a
// copy made under the lock by ReadValueAt.
LSTATUS RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName,
                      LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    if (capture::Active() && capture::IsCaptureKey(hKey)) return ERROR_NO_MORE_ITEMS;
    return Guarded([&]() -> LSTATUS {
        if (!lpValueName || !lpcchValueName || lpReserved || (lpData && !lpcbData))
            return ERROR_INVALID_PARAMETER;
        ValueCopy v;
        LSTATUS r = ReadValueAt(hKey, dwIndex, v);
        if (r != ERROR_SUCCESS) return r;
        auto size = static_cast<DWORD>(v.data.size());
        if (lpType) *lpType = v.type;
        // Both buffers are checked before either is written, so there is never a name without its
        // data. On ERROR_MORE_DATA the type and the needed data size are reported, but the name
        // count is not updated.
        if (v.name.size() + 1 > *lpcchValueName || (lpData && *lpcbData < size)) {
            if (lpcbData) *lpcbData = size;
            return ERROR_MORE_DATA;
        }
        CopyName(v.name, lpValueName);
        *lpcchValueName = static_cast<DWORD>(v.name.size());
        if (lpData && size) std::memcpy(lpData, v.data.data(), size);
        if (lpcbData) *lpcbData = size;
        return ERROR_SUCCESS;
    });
}

LSTATUS RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved,
                         LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen,
                         LPDWORD lpcValues, LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                         LPDWORD lpcbSecurityDescriptor, FILETIME* lpftLastWriteTime) {
    if (capture::Active() && capture::IsCaptureKey(hKey)) return ERROR_INVALID_HANDLE;
    return Guarded([&]() -> LSTATUS {
        if (lpReserved || (lpClass && !lpcchClass)) {
            // A bad handle is reported before bad arguments, as on Windows.
            std::lock_guard lock(Store::Get().Mutex());
            Target t;
            LSTATUS r = Resolve(hKey, t);
            return r != ERROR_SUCCESS ? r : ERROR_INVALID_PARAMETER;
        }
        KeyInfo info;
        // The wide form measures names in wchar_t units. QueryKeyInfo takes the lock itself, so
        // none may be held around this call.
        LSTATUS r = QueryKeyInfo(hKey, info, [](const std::wstring& n) { return n.size(); });
        if (r != ERROR_SUCCESS) return r;
        // Keys have no class, so every class length is 0 and the text is empty. lpcchClass may be
        // read here because a class buffer without a count was refused above.
        if (lpClass && *lpcchClass) lpClass[0] = 0;
        if (lpcchClass) *lpcchClass = 0;
        if (lpcSubKeys) *lpcSubKeys = info.subKeys;
        if (lpcbMaxSubKeyLen) *lpcbMaxSubKeyLen = info.maxSubKeyLen;
        if (lpcbMaxClassLen) *lpcbMaxClassLen = 0;
        if (lpcValues) *lpcValues = info.values;
        if (lpcbMaxValueNameLen) *lpcbMaxValueNameLen = info.maxValueNameLen;
        if (lpcbMaxValueLen) *lpcbMaxValueLen = info.maxValueLen;
        if (lpcbSecurityDescriptor) *lpcbSecurityDescriptor = 0;
        if (lpftLastWriteTime) *lpftLastWriteTime = info.lastWrite;
        return ERROR_SUCCESS;
    });
}

// Returns a string value as plain text, cut to the buffer when REG_MUI_STRING_TRUNCATE is given.
// Sizes are in bytes, and the buffer size must be a whole number of wchar_t.
LSTATUS RegLoadMUIStringW(HKEY hKey, LPCWSTR pszValue, LPWSTR pszOutBuf, DWORD cbOutBuf, LPDWORD pcbData,
                          DWORD Flags, LPCWSTR) {
    return Guarded([&]() -> LSTATUS {
        if ((Flags & ~REG_MUI_STRING_TRUNCATE) || ((Flags & REG_MUI_STRING_TRUNCATE) && pcbData) ||
            (cbOutBuf && !pszOutBuf) || cbOutBuf % sizeof(wchar_t))
            return ERROR_INVALID_PARAMETER;
        ValueCopy v;
        LSTATUS r = ReadValue(hKey, pszValue, v);
        if (r != ERROR_SUCCESS) return r;
        if (v.type != REG_SZ && v.type != REG_EXPAND_SZ) return ERROR_FILE_NOT_FOUND;
        // Leftover bytes that do not fill a whole wchar_t are dropped by the division. The copy
        // goes into a wstring because that has a terminator of its own, so the wcslen below stops
        // even when the stored data has none.
        std::wstring text(v.data.size() / sizeof(wchar_t), L'\0');
        if (!text.empty()) std::memcpy(text.data(), v.data.data(), text.size() * sizeof(wchar_t));
        text.resize(std::wcslen(text.c_str()));
        // Indirect strings name a module's string resource; there are none here.
        if (!text.empty() && text[0] == L'@') return ERROR_FILE_NOT_FOUND;
        auto needed = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
        if (needed > cbOutBuf) {
            // A zero-size buffer ends here in either mode, because needed covers at least the
            // terminator. So the null pszOutBuf allowed with it never reaches CopyName.
            if (!(Flags & REG_MUI_STRING_TRUNCATE) || cbOutBuf == 0) {
                if (pcbData) *pcbData = needed;
                return ERROR_MORE_DATA;
            }
            // One unit is kept for the terminator. With 8 bytes and a 4-byte wchar_t, one
            // character remains. cbOutBuf is a nonzero multiple of the unit size here, so the
            // subtraction cannot wrap.
            text.resize(cbOutBuf / sizeof(wchar_t) - 1);
            needed = cbOutBuf;
        }
        CopyName(text, pszOutBuf);
        if (pcbData) *pcbData = needed;
        return ERROR_SUCCESS;
    });
}

// ---- control ----

namespace vek::registry {

void UseMemoryBackend(bool memory) {
    std::lock_guard lock(detail::Store::Get().Mutex());
    detail::Store::Get().Reset(memory);
}

namespace {

// Tells every companion file the same outcome. Callers run this after releasing the store's mutex,
// so a callback may use the registry again. A file without a callback is skipped.
void TellSaved(std::vector<detail::CompanionFile>& files, bool saved) {
    for (detail::CompanionFile& f : files)
        if (f.done) f.done(saved);
}

} // namespace

void HoldSaves() {
    std::lock_guard lock(detail::Store::Get().Mutex());
    detail::Store::Get().HoldSaves();
}

// Exceptions stop here, so callers get no sign of a failure.
void EndHeldSaves() {
    try {
        std::lock_guard lock(detail::Store::Get().Mutex());
        detail::Store::Get().EndHeldSaves();
    } catch (...) {
    }
}

void HoldUserSave() {
    std::lock_guard lock(detail::Store::Get().Mutex());
    detail::Store::Get().HoldUserSave();
}

bool EndUserSave() {
    // Declared outside the try block so that the list survives both the lock's scope and an
    // exception; whatever files it holds by then are told the result.
    std::vector<detail::CompanionFile> files;
    bool saved = false;
    try {
        std::lock_guard lock(detail::Store::Get().Mutex());
        saved = detail::Store::Get().EndUserSave(files);
    } catch (...) {
        // An exception counts as not saved, for the return value as well as for the callbacks.
        saved = false;
    }
    TellSaved(files, saved);
    return saved;
}

// Hands the file's bytes and callback over to the store by move. The callbacks run here are those
// the store puts into files, with the same result that is returned.
bool SaveWithUserHive(const std::wstring& path, std::string bytes, unsigned mode,
                      std::function<void(bool saved)> done) {
    std::vector<detail::CompanionFile> files;
    bool saved = false;
    try {
        std::lock_guard lock(detail::Store::Get().Mutex());
        saved = detail::Store::Get().SaveWithUserHive(
            detail::CompanionFile{path, std::move(bytes), mode, std::move(done)}, files);
    } catch (...) {
        saved = false;
    }
    // Runs once the lock_guard above has gone out of scope.
    TellSaved(files, saved);
    return saved;
}

void SavePendingChanges() {
    try {
        std::lock_guard lock(detail::Store::Get().Mutex());
        detail::Store::Get().FlushAll(true);
    } catch (...) {
    }
}

void FinishInterruptedUserSave() {
    try {
        std::lock_guard lock(detail::Store::Get().Mutex());
        // The mutex is taken just above because this method does no locking of its own, as its
        // name says.
        detail::Store::Get().GetHive(RootId::CurrentUser)->FinishInterruptedSaveUnlocked();
    } catch (...) {
    }
}

// Converts the store's internal records to the public type, moving the strings out of the list
// that TakeSetAside returned.
std::vector<SetAsideHive> TakeSetAsideHives() {
    std::vector<SetAsideHive> out;
    std::lock_guard lock(detail::Store::Get().Mutex());
    for (detail::SetAsideRecord& r : detail::Store::Get().TakeSetAside())
        out.push_back(SetAsideHive{std::move(r.file), std::move(r.aside), std::move(r.why)});
    return out;
}

// Unlike TakeSetAsideHives, this copies the strings and leaves the store's records as they are.
std::vector<UnsavedFile> UnsavedFiles() {
    std::vector<UnsavedFile> out;
    std::lock_guard lock(detail::Store::Get().Mutex());
    for (const detail::UnsavedRecord& r : detail::Store::Get().Unsaved()) out.push_back(UnsavedFile{r.file, r.why});
    return out;
}

void SetUnsavedFilesListener(std::function<void()> listener) {
    std::lock_guard lock(detail::Store::Get().Mutex());
    detail::Store::Get().SetUnsavedListener(std::move(listener));
}

// Builds the path of a root's hive file without checking that the file exists. The result is empty
// for a handle that is not a predefined root, or when an exception is thrown.
std::filesystem::path HiveFile(HKEY root) {
    RootId id;
    if (!RootOfPredefined(root, id)) return {};
    try {
        std::lock_guard lock(Store::Get().Mutex());
        return Store::Get().Folder() / (std::string(RootName(id)) + ".hive");
    } catch (...) {
        return {};
    }
}

// Adds a seeded key. Seeds are kept apart from own content, so the delete functions can strip what
// was written over them but refuse to remove the seeds themselves. The path is parsed before the
// lock is taken, so a bad one never reaches the store.
LSTATUS SeedKey(HKEY root, std::wstring_view subKey) {
    return Guarded([&]() -> LSTATUS {
        SeedRecord record;
        LSTATUS r = ParseRootAndPath(root, subKey, record.root, record.path);
        if (r != ERROR_SUCCESS) return r;
        std::lock_guard lock(Store::Get().Mutex());
        Store::Get().AddSeed(std::move(record));
        return ERROR_SUCCESS;
    });
}

LSTATUS SeedValue(HKEY root, std::wstring_view subKey, std::wstring_view valueName, DWORD type,
                  const void* data, DWORD size) {
    if (!data && size) return ERROR_INVALID_PARAMETER;
    if (valueName.size() > kMaxValueNameLength) return ERROR_INVALID_PARAMETER;
    return Guarded([&]() -> LSTATUS {
        SeedRecord record;
        LSTATUS r = ParseRootAndPath(root, subKey, record.root, record.path);
        if (r != ERROR_SUCCESS) return r;
        record.hasValue = true;
        record.valueName = std::wstring(valueName);
        // Goes through MakeValue like RegSetValueExW, so a seeded string without a terminator gets
        // one in the same way.
        record.value = MakeValue(type, static_cast<const BYTE*>(data), size);
        std::lock_guard lock(Store::Get().Mutex());
        Store::Get().AddSeed(std::move(record));
        return ERROR_SUCCESS;
    });
}

LSTATUS SeedString(HKEY root, std::wstring_view subKey, std::wstring_view valueName, std::wstring_view text) {
    return Guarded([&]() -> LSTATUS {
        // A string_view need not be terminated, so the text is copied to get a terminator that can
        // be read safely. The size passed counts it, and the length comes from the view, so
        // embedded null characters are kept.
        std::wstring copy(text);
        return SeedValue(root, subKey, valueName, REG_SZ, copy.c_str(),
                         static_cast<DWORD>((copy.size() + 1) * sizeof(wchar_t)));
    });
}

} // namespace vek::registry
