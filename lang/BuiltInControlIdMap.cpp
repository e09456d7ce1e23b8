/*
 * Serves the constant control-id rows as a span, copies them into a caller's map, or finds a
 * single one by binary search.
 */
#include "lang/BuiltInControlIdMap.h"

#include "lang/BuiltInControlIdData.h"

#include <algorithm>

std::span<const BuiltInControlIdRow> BuiltInControlIdRows() {
    return vek::lang_detail::kControlIdRows;
}

void FillBuiltInControlIdMap(ControlIdMap& map) {
    for (const BuiltInControlIdRow& row : BuiltInControlIdRows())
        map[std::to_wstring(row.id)] = row.name;
}

std::wstring_view BuiltInControlIdName(int id) {
    const auto rows = BuiltInControlIdRows();
    const auto it =
        std::lower_bound(rows.begin(), rows.end(), id,
                         [](const BuiltInControlIdRow& row, int value) { return row.id < value; });
    // Past the highest id the search yields end, so that test must come before it->id is read.
    if (it == rows.end() || it->id != id) return {};
    return it->name;
}
