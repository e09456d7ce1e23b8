// The resource registry the program fills in code, and the Windows functions
// that read it (strings, menus, accelerators, dialog templates, raw data).

#include "platform/ui/UiInternal.h"
#include "platform/ui/Resources.h"

#include <cwctype>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace vek::ui::detail {
namespace {

// Holds the program's resources in one process-wide registry and serves the Windows resource
// functions from it. The Register functions build an entry and hand it to StoreResource, which
// files it under a normalised type and name; the loaders look it up by the same key. Strings live
// in a map of their own, by number. One mutex guards the maps, but lookups return bare pointers
// that are read after it is released, so entries must stay at their address. The mutex isn't
// recursive: no function may call another locking one while holding it.
struct Registry {
    std::mutex lock;
    // keys: type key + "/" + name key; entries never move while registered
    std::map<std::wstring, std::unique_ptr<ResourceEntry>> entries;
    std::map<UINT, std::unique_ptr<std::wstring>> strings;
    // replaced entries stay alive: a handle found earlier still reads them
    std::vector<std::unique_ptr<ResourceEntry>> replaced;
};

Registry& Reg() {
    static Registry* r = new Registry; // lives to the end: handles into it stay valid
    return *r;
}

} // namespace

// Brings the spellings of one name to a single key: the id 101 and the text "#101" both give
// "#101", and "main" gives "MAIN". Registration and lookup both go through here, which makes names
// case-insensitive.
std::wstring ResourceKey(LPCWSTR name) {
    if (!name) return L"#0";
    // This test must come before the pointer is read as text: an integer resource is a small
    // number in a pointer, not an address.
    if (IS_INTRESOURCE(name)) return L"#" + std::to_wstring(reinterpret_cast<ULONG_PTR>(name) & 0xFFFF);
    std::wstring s = name;
    if (s.size() > 1 && s[0] == L'#') {
        bool digits = true;
        for (size_t i = 1; i < s.size(); ++i) digits = digits && s[i] >= L'0' && s[i] <= L'9';
        // Cut to 16 bits like a real id, so "#65637" also becomes "#101". Text such as "#12a"
        // isn't a number and is treated as an ordinary name, "#12A".
        if (digits) return L"#" + std::to_wstring(std::stoul(s.substr(1)) & 0xFFFF);
    }
    std::wstring up;
    for (wchar_t c : s) up += static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
    return up;
}

ResourceEntry* FindResourceEntry(LPCWSTR type, LPCWSTR name) {
    Registry& r = Reg();
    std::lock_guard<std::mutex> g(r.lock);
    // RT_DIALOG is the integer type 5, so a dialog named "main" is found under "#5/MAIN".
    auto it = r.entries.find(ResourceKey(type) + L"/" + ResourceKey(name));
    return it == r.entries.end() ? nullptr : it->second.get();
}

bool HasResourceType(LPCWSTR type) {
    Registry& r = Reg();
    std::lock_guard<std::mutex> g(r.lock);
    // The slash belongs to the prefix: without it, type "#1" would also match the keys of type
    // "#10".
    std::wstring prefix = ResourceKey(type) + L"/";
    // The map is sorted, so if any key starts with the prefix, the first key not below it does.
    // One comparison settles the question.
    auto it = r.entries.lower_bound(prefix);
    return it != r.entries.end() && it->first.compare(0, prefix.size(), prefix) == 0;
}

// Publishes a complete entry: readers never see one half filled.
void StoreResource(LPCWSTR type, LPCWSTR name, std::unique_ptr<ResourceEntry> entry) {
    static uint64_t serial = 0;
    Registry& r = Reg();
    std::lock_guard<std::mutex> g(r.lock);
    auto& slot = r.entries[ResourceKey(type) + L"/" + ResourceKey(name)];
    // The slot is empty for a new key. On a second registration the old entry moves to the
    // replaced list instead of being freed, since an HRSRC is a pointer to it.
    if (slot) r.replaced.push_back(std::move(slot));
    // Counted under the lock, so each registration gets its own number, starting at 1, even when a
    // name is registered again.
    entry->serial = ++serial;
    slot = std::move(entry);
}

// Copies while the lock is held, so the caller's picture doesn't depend on what happens to the
// registry later. An entry without data counts as not found, and the outputs are then left
// untouched.
bool CopyResourcePicture(LPCWSTR type, LPCWSTR name, std::vector<uint8_t>& data, POINT& hotspot, uint64_t& serial) {
    Registry& r = Reg();
    std::lock_guard<std::mutex> g(r.lock);
    auto it = r.entries.find(ResourceKey(type) + L"/" + ResourceKey(name));
    if (it == r.entries.end() || it->second->data.empty()) return false;
    data = it->second->data;
    hotspot = it->second->hotspot;
    serial = it->second->serial;
    return true;
}

const DialogTemplate* FindDialogResource(LPCWSTR name) {
    ResourceEntry* e = FindResourceEntry(RT_DIALOG, name);
    // An entry can exist under this type without a template, for instance when it was registered
    // as raw data.
    return e && e->dialog ? e->dialog.get() : nullptr;
}

const std::wstring* FindString(UINT id) {
    Registry& r = Reg();
    std::lock_guard<std::mutex> g(r.lock);
    auto it = r.strings.find(id);
    return it == r.strings.end() ? nullptr : it->second.get();
}

} // namespace vek::ui::detail

using namespace vek::ui::detail;

namespace vek::ui {

namespace {
std::unique_ptr<ResourceEntry> PictureEntry(std::vector<uint8_t> data, POINT hotspot = {}) {
    auto e = std::make_unique<ResourceEntry>();
    e->data = std::move(data);
    e->hotspot = hotspot;
    return e;
}
} // namespace

void RegisterDialogResource(LPCWSTR name, const DialogTemplate& tmpl) {
    auto e = std::make_unique<ResourceEntry>();
    e->dialog = std::make_unique<DialogTemplate>(tmpl);
    StoreResource(RT_DIALOG, name, std::move(e));
}

void RegisterMenuResource(LPCWSTR name, const MenuTemplate& tmpl) {
    auto e = std::make_unique<ResourceEntry>();
    e->menu = std::make_unique<MenuTemplate>(tmpl);
    StoreResource(RT_MENU, name, std::move(e));
}

void RegisterAcceleratorResource(LPCWSTR name, const std::vector<ACCEL>& entries) {
    auto e = std::make_unique<ResourceEntry>();
    e->accel = entries;
    StoreResource(RT_ACCELERATOR, name, std::move(e));
}

void RegisterStringResource(UINT id, const std::wstring& text) {
    Registry& r = Reg();
    std::lock_guard<std::mutex> g(r.lock);
    // Only the low 16 bits of the id count, here and in LoadStringW: 0x10005 and 5 name the same
    // string.
    r.strings[id & 0xFFFF] = std::make_unique<std::wstring>(text);
}

void RegisterIconResource(LPCWSTR name, std::vector<uint8_t> imageData) {
    StoreResource(RT_GROUP_ICON, name, PictureEntry(std::move(imageData)));
}

void RegisterBitmapResource(LPCWSTR name, std::vector<uint8_t> imageData) {
    StoreResource(RT_BITMAP, name, PictureEntry(std::move(imageData)));
}

void RegisterCursorResource(LPCWSTR name, std::vector<uint8_t> imageData, POINT hotspot) {
    StoreResource(RT_GROUP_CURSOR, name, PictureEntry(std::move(imageData), hotspot));
}

void RegisterDataResource(LPCWSTR type, LPCWSTR name, std::vector<uint8_t> data) {
    StoreResource(type, name, PictureEntry(std::move(data)));
}

// Frees the current entries and strings, so handles and text pointers to them must no longer be in
// use. Entries on the replaced list are kept.
void ClearResources() {
    Registry& r = Reg();
    std::lock_guard<std::mutex> g(r.lock);
    r.entries.clear();
    r.strings.clear();
}

} // namespace vek::ui

int LoadStringW(HINSTANCE, UINT id, LPWSTR buffer, int maxCount) {
    const std::wstring* s = FindString(id & 0xFFFF);
    if (!s) {
        // Leaves the caller with an empty string rather than whatever the buffer held before.
        if (buffer && maxCount > 0) buffer[0] = 0;
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return 0;
    }
    if (!buffer) return 0;
    if (maxCount == 0) {
        // a read-only pointer to the text itself
        *reinterpret_cast<const wchar_t**>(buffer) = s->c_str();
        // The length doesn't include the terminating null.
        return static_cast<int>(s->size());
    }
    return CopyOut(*s, buffer, maxCount);
}

HMENU LoadMenuW(HINSTANCE, LPCWSTR name) {
    ResourceEntry* e = FindResourceEntry(RT_MENU, name);
    if (!e || !e->menu) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    return LoadMenuIndirectW(e->menu.get());
}

HACCEL LoadAcceleratorsW(HINSTANCE, LPCWSTR name) {
    ResourceEntry* e = FindResourceEntry(RT_ACCELERATOR, name);
    // An empty table is reported as missing, so CreateAcceleratorTableW is never called with a
    // count of 0.
    if (!e || e->accel.empty()) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    std::vector<ACCEL> copy = e->accel;
    return CreateAcceleratorTableW(copy.data(), static_cast<int>(copy.size()));
}

HRSRC FindResourceW(HMODULE, LPCWSTR name, LPCWSTR type) {
    ResourceEntry* e = FindResourceEntry(type, name);
    if (!e) {
        // Runs only after the first lookup has released the lock, which HasResourceType takes
        // again. The error tells an unknown name from a type with no resources at all.
        SetLastError(HasResourceType(type) ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<HRSRC>(e);
}

HGLOBAL LoadResource(HMODULE, HRSRC resource) {
    if (!resource) return nullptr;
    auto* e = reinterpret_cast<ResourceEntry*>(resource);
    // The handle is the address of the bytes themselves, which is why LockResource can return it
    // unchanged. Dialogs, menus and accelerators registered as templates have no raw bytes and
    // give null.
    return e->data.empty() ? nullptr : static_cast<HGLOBAL>(e->data.data());
}

LPVOID LockResource(HGLOBAL data) {
    return data;
}

DWORD SizeofResource(HMODULE, HRSRC resource) {
    return resource ? static_cast<DWORD>(reinterpret_cast<ResourceEntry*>(resource)->data.size()) : 0;
}
