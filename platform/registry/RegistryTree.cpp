/*
 * Holds a hive's keys as a tree of shared nodes and moves content between that tree and the
 * DiskKey shape of a hive file. Look-ups compare names in folded form, through a map for subkeys
 * and a linear scan for values. Value look-ups and counts first run a node's pendingSeed, so even
 * a read can change the node, and with no locking here callers must serialize access. Own and seed
 * data sit side by side in each entry, so dropping the own part uncovers the seed.
 */
#include "platform/registry/RegistryTree.h"

#include <unicode/uchar.h>

#include <chrono>

namespace vek::registry::detail {

wchar_t FoldChar(wchar_t c) {
    auto u = static_cast<uint32_t>(c);
    if (u < 0x80) return u >= 'a' && u <= 'z' ? static_cast<wchar_t>(u - 32) : c;
    if (u <= 0xFFFF && (u < 0xD800 || u > 0xDFFF)) {
        UChar32 up = u_toupper(static_cast<UChar32>(u));
        // Only mappings that stay in the BMP, as a UTF-16 upcase table has.
        if (up >= 0 && up <= 0xFFFF) return static_cast<wchar_t>(up);
    }
    return c;
}

std::wstring FoldName(std::wstring_view name) {
    std::wstring out(name);
    for (wchar_t& c : out)
        c = FoldChar(c);
    return out;
}

bool FoldsTo(std::wstring_view name, std::wstring_view folded) {
    if (name.size() != folded.size()) return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (FoldChar(name[i]) != folded[i]) return false;
    return true;
}

bool SameFoldedName(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && FoldChar(a[i]) != FoldChar(b[i])) return false;
    return true;
}

FoldedLookup::FoldedLookup(std::wstring_view name) : size_(name.size()) {
    // Exactly 64 characters still fit in short_; a longer name goes to long_, which is then
    // non-empty and makes View() pick it. The view points into this object and must not outlive
    // it.
    if (name.size() > std::size(short_)) {
        long_ = FoldName(name);
        return;
    }
    for (size_t i = 0; i < name.size(); ++i)
        short_[i] = FoldChar(name[i]);
}

namespace {
// A key that orders code points as their UTF-16 code units would.
inline uint32_t Utf16Order(wchar_t c) {
    auto u = static_cast<uint32_t>(c);
    // U+FFFD becomes 0x20FFFD while U+1F600 becomes 0xD800 + 0x7D = 0xD87D, so the latter sorts
    // first, as its surrogate pair would.
    if (u >= 0xE000 && u <= 0xFFFF) return u + 0x200000;          // after the surrogate range
    if (u >= 0x10000 && u <= 0x10FFFF) return 0xD800 + (u >> 10); // coarse: surrogates sort together
    return u;
}
} // namespace

bool FoldedLess::operator()(std::wstring_view a, std::wstring_view b) const {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        if (a[i] == b[i]) continue;
        uint32_t x = Utf16Order(a[i]), y = Utf16Order(b[i]);
        if (x != y) return x < y;
        // Two characters of one block of 1024 share a key, so the code point decides, as their low
        // surrogates would.
        return static_cast<uint32_t>(a[i]) < static_cast<uint32_t>(b[i]);
    }
    return a.size() < b.size();
}

FILETIME CurrentFileTime() {
    // 100 ns units since 1601-01-01.
    auto now = std::chrono::system_clock::now().time_since_epoch();
    uint64_t ticks =
        static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 100) +
        116444736000000000ull;
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

void Node::ResolvePendingSeed() {
    if (!pendingSeed) return;
    // The function is moved out and the member cleared before the call, so a fill that calls
    // FindValue on this node does not start itself again.
    auto fill = std::move(pendingSeed);
    pendingSeed = nullptr;
    fill(*this);
}

// Returns a pointer into the values vector, good only until entries are added or erased.
ValueEntry* Node::FindValue(std::wstring_view name) {
    ResolvePendingSeed();
    for (auto& v : values)
        if (FoldsTo(name, v.folded)) return &v;
    return nullptr;
}

const StoredValue* Node::FindVisibleValue(std::wstring_view name) {
    ValueEntry* v = FindValue(name);
    return v ? v->Visible() : nullptr;
}

size_t Node::VisibleValueCount() {
    ResolvePendingSeed();
    size_t n = 0;
    for (auto& v : values)
        if (v.Visible()) ++n;
    return n;
}

ValueEntry* Node::VisibleValue(size_t index) {
    ResolvePendingSeed();
    for (auto& v : values) {
        if (!v.Visible()) continue;
        if (index == 0) return &v;
        --index;
    }
    return nullptr;
}

std::shared_ptr<Node> Node::Child(std::wstring_view name) const {
    auto it = children.find(FoldedLookup(name).View());
    return it == children.end() ? nullptr : it->second;
}

// self must be the shared_ptr that owns this node, since the child keeps it as its weak parent
// link.
std::shared_ptr<Node> Node::EnsureChild(const std::shared_ptr<Node>& self, std::wstring_view name) {
    std::wstring folded = FoldName(name);
    auto it = children.find(folded);
    if (it != children.end()) return it->second;
    auto child = std::make_shared<Node>();
    child->name = std::wstring(name);
    child->parent = self;
    child->lastWrite = CurrentFileTime();
    children.emplace(std::move(folded), child);
    return child;
}

void Node::MakeOwn(const FILETIME& now) {
    for (Node* n = this; n; n = n->parent.lock().get()) {
        // Stops at the first own key: its parents are taken to be own already, so they keep their
        // write times.
        if (n->own) break;
        n->own = true;
        n->lastWrite = now;
    }
}

void Node::MarkDeletedRecursive() {
    deleted = true;
    for (auto& [folded, child] : children)
        child->MarkDeletedRecursive();
    children.clear();
    values.clear();
}

void Node::DropOwnRecursive() {
    own = false;
    for (auto it = values.begin(); it != values.end();) {
        it->own.reset();
        if (!it->seed)
            it = values.erase(it);
        else
            ++it;
    }
    for (auto it = children.begin(); it != children.end();) {
        auto child = it->second;
        child->DropOwnRecursive();
        if (!child->Visible()) {
            child->MarkDeletedRecursive();
            it = children.erase(it);
        } else {
            ++it;
        }
    }
}

void Node::UnlinkIfInvisible() {
    if (Visible()) return;
    MarkDeletedRecursive();
    // Erasing may release the last reference to this node, so nothing may touch it afterwards.
    if (auto p = parent.lock()) p->children.erase(FoldName(name));
}

void MergeFromDisk(const std::shared_ptr<Node>& live, const DiskKey& disk, const FILETIME& fileTime) {
    // A key that becomes own takes the file's time, replacing the current time EnsureChild gave a
    // new one.
    if (!live->own) live->lastWrite = fileTime;
    live->own = true;
    if (!disk.name.empty()) live->name = disk.name;

    // Values: the file's order for own values, seeded-only values after them.
    std::vector<ValueEntry> merged;
    merged.reserve(disk.values.size() + live->values.size());
    std::vector<bool> used(live->values.size(), false);
    bool changed = live->values.size() != disk.values.size();
    for (const DiskValue& dv : disk.values) {
        std::wstring folded = FoldName(dv.name);
        ValueEntry entry;
        // Moving the live entry carries its seed into the merged list. The used flag keeps a
        // moved-from entry from matching a second value of the same name.
        for (size_t i = 0; i < live->values.size(); ++i) {
            if (!used[i] && live->values[i].folded == folded) {
                used[i] = true;
                entry = std::move(live->values[i]);
                break;
            }
        }
        if (!entry.own || !(*entry.own == dv.value) || entry.name != dv.name) changed = true;
        entry.name = dv.name;
        entry.folded = std::move(folded);
        entry.own = dv.value;
        merged.push_back(std::move(entry));
    }
    for (size_t i = 0; i < live->values.size(); ++i) {
        if (used[i]) continue;
        ValueEntry& v = live->values[i];
        // A value the file lacks survives only through its seed; without one it leaves the tree.
        if (!v.seed) continue;
        v.own.reset();
        merged.push_back(std::move(v));
    }
    live->values = std::move(merged);
    if (changed) live->lastWrite = fileTime;

    // Subkeys: drop the own part of keys the file lacks, merge the others.
    for (auto it = live->children.begin(); it != live->children.end();) {
        auto child = it->second;
        // Both maps are keyed by folded names, so a key whose case differs in the file still
        // counts as present.
        if (disk.children.count(it->first)) {
            ++it;
            continue;
        }
        child->DropOwnRecursive();
        if (!child->Visible()) {
            child->MarkDeletedRecursive();
            it = live->children.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& [folded, diskChild] : disk.children) {
        auto child = live->EnsureChild(live, diskChild->name);
        MergeFromDisk(child, *diskChild, fileTime);
    }
}

std::unique_ptr<DiskKey> OwnContent(const Node& live) {
    auto out = std::make_unique<DiskKey>();
    out->name = live.name;
    for (const auto& v : live.values)
        if (v.own) out->values.push_back(DiskValue{v.name, *v.own});
    // Skipping a child that is not own skips its whole subtree, which relies on MakeOwn marking
    // every parent of an own key.
    for (const auto& [folded, child] : live.children)
        if (child->own) out->children.emplace(folded, OwnContent(*child));
    return out;
}

} // namespace vek::registry::detail
