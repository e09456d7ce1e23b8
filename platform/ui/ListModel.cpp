// The item list of list boxes and combo boxes.

#include "platform/ui/ListModel.h"


namespace vek::ui::detail {

namespace {
// Orders the CaseFold results by wstring's own code unit comparison, not by locale, so texts that
// differ in case alone count as equal in Add.
int CompareNoCase(const std::wstring& a, const std::wstring& b) {
    std::wstring x = CaseFold(a), y = CaseFold(b);
    return x < y ? -1 : (x == y ? 0 : 1);
}
} // namespace

int ListModel::Add(const ListItem& item) {
    // Items without strings have no text to compare, so sorted has no effect on them.
    if (!sorted || !hasStrings) {
        items.push_back(item);
        return Count() - 1;
    }
    // after the last item that sorts before or equal
    size_t i = 0;
    while (i < items.size() && CompareNoCase(items[i].text, item.text) <= 0) ++i;
    // With a, b, b, d in the list, adding b stops at d and goes in at 3, after its equals. The
    // scan relies on the items being in order already.
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(i), item);
    return static_cast<int>(i);
}

// Ignores sorted. An index equal to Count() is valid and appends.
int ListModel::Insert(int index, const ListItem& item) {
    if (index == -1) index = Count();
    if (index < 0 || index > Count()) return LB_ERR;
    items.insert(items.begin() + index, item);
    return index;
}

int ListModel::Find(int start, const std::wstring& text, bool exact) const {
    int n = Count();
    if (n == 0) return LB_ERR;
    // A start of -1 makes the first probe index 0. With 4 items and start 2 the order is 3, 0, 1,
    // 2, so the start item itself comes last.
    if (start < -1 || start >= n) start = -1;
    for (int k = 1; k <= n; ++k) {
        int i = (start + k) % n;
        const ListItem& it = items[static_cast<size_t>(i)];
        if (!hasStrings) {
            if (it.data == static_cast<ULONG_PTR>(reinterpret_cast<uintptr_t>(text.c_str()))) return i;
            continue;
        }
        if (exact ? EqualsNoCase(it.text, text) : StartsWithNoCase(it.text, text)) return i;
    }
    return LB_ERR;
}

ListItem ListModel::FromParam(LPARAM lParam) const {
    ListItem item;
    if (hasStrings) {
        if (lParam) item.text = reinterpret_cast<LPCWSTR>(lParam);
    } else {
        item.data = static_cast<ULONG_PTR>(lParam);
    }
    return item;
}

LRESULT ListModel::GetText(int index, LPARAM buffer) const {
    if (!Valid(index) || !buffer) return LB_ERR;
    const ListItem& it = items[static_cast<size_t>(index)];
    if (!hasStrings) {
        *reinterpret_cast<ULONG_PTR*>(buffer) = it.data;
        return sizeof(ULONG_PTR);
    }
    auto* out = reinterpret_cast<LPWSTR>(buffer);
    // The buffer must hold the text and its terminating null; the returned length leaves the null
    // out.
    std::wmemcpy(out, it.text.c_str(), it.text.size() + 1);
    return static_cast<LRESULT>(it.text.size());
}

LRESULT ListModel::TextLength(int index) const {
    if (!Valid(index)) return LB_ERR;
    return hasStrings ? static_cast<LRESULT>(items[static_cast<size_t>(index)].text.size())
                      : static_cast<LRESULT>(sizeof(ULONG_PTR));
}

} // namespace vek::ui::detail
