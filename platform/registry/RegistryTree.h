#pragma once
// The in-memory key tree of one hive. A key or value can come from the hive
// itself ("own": written through the API or loaded from the hive file) and/or
// from the read-only seed layer; a key is visible while it has either.

#include "platform/core/WinTypes.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vek::registry::detail {

// Names compare without case by simple upper-casing of each BMP character,
// as the Windows registry does (characters outside the BMP compare exactly).
std::wstring FoldName(std::wstring_view name);
// One character of FoldName: the folded form keeps every name's length.
wchar_t FoldChar(wchar_t c);
// FoldName(name) == folded, without making the folded copy.
bool FoldsTo(std::wstring_view name, std::wstring_view folded);
// FoldName(a) == FoldName(b), without making either.
bool SameFoldedName(std::wstring_view a, std::wstring_view b);

// The folded form of a name for a look-up, made on the stack for the names
// keys and values have in practice.
class FoldedLookup {
public:
    explicit FoldedLookup(std::wstring_view name);
    FoldedLookup(const FoldedLookup&) = delete;
    FoldedLookup& operator=(const FoldedLookup&) = delete;
    std::wstring_view View() const { return long_.empty() ? std::wstring_view(short_, size_) : long_; }

private:
    wchar_t short_[64];
    size_t size_ = 0;
    std::wstring long_;
};

// Orders folded names the way Windows enumerates subkeys: by UTF-16 code
// units of the upper-cased names. Maps keyed by folded names find by a view.
struct FoldedLess {
    using is_transparent = void;
    bool operator()(std::wstring_view a, std::wstring_view b) const;
};

struct StoredValue {
    DWORD type = 0;
    std::vector<BYTE> data;
    bool operator==(const StoredValue&) const = default;
};

struct ValueEntry {
    std::wstring name; // as first written
    std::wstring folded;
    std::optional<StoredValue> own;
    std::optional<StoredValue> seed;
    const StoredValue* Visible() const { return own ? &*own : seed ? &*seed : nullptr; }
};

struct Node {
    std::wstring name;
    std::weak_ptr<Node> parent;
    std::map<std::wstring, std::shared_ptr<Node>, FoldedLess> children; // by folded name
    std::vector<ValueEntry> values;                                     // in creation order
    bool own = false;
    bool seeded = false;
    bool deleted = false;
    FILETIME lastWrite{};
    // Seeded values that are worked out on first look (see MimeSeed.cpp).
    std::function<void(Node&)> pendingSeed;

    bool Visible() const { return own || seeded; }
    void ResolvePendingSeed();
    ValueEntry* FindValue(std::wstring_view name);
    const StoredValue* FindVisibleValue(std::wstring_view name);
    size_t VisibleValueCount();
    // The index-th visible value, or null.
    ValueEntry* VisibleValue(size_t index);
    std::shared_ptr<Node> Child(std::wstring_view name) const;
    // The child with the name, created (neither own nor seeded) when missing.
    std::shared_ptr<Node> EnsureChild(const std::shared_ptr<Node>& self, std::wstring_view name);
    // Makes this key and every parent own.
    void MakeOwn(const FILETIME& now);
    // Removes the own part of this key and of everything below it; keys left
    // with nothing are marked deleted and unlinked.
    void DropOwnRecursive();
    // Marks this key and everything below it deleted.
    void MarkDeletedRecursive();
    // Unlinks this key from its parent when it is no longer visible.
    void UnlinkIfInvisible();
};

// A hive's own content as read from its file: the shape the file format
// produces and consumes.
struct DiskValue {
    std::wstring name;
    StoredValue value;
};
struct DiskKey {
    std::wstring name;
    std::map<std::wstring, std::unique_ptr<DiskKey>, FoldedLess> children;
    std::vector<DiskValue> values;
};

// Replaces the own content of a live tree with the content read from a file,
// keeping node identities (so open handles stay valid) and the seed layer.
void MergeFromDisk(const std::shared_ptr<Node>& live, const DiskKey& disk, const FILETIME& fileTime);
// The own content of a live tree.
std::unique_ptr<DiskKey> OwnContent(const Node& live);

FILETIME CurrentFileTime();

} // namespace vek::registry::detail
