#pragma once
// Row array of the built-in control-id map, defined in BuiltInControlIds.cpp.
#include "lang/BuiltInControlIdMap.h"

namespace vek::lang_detail {

inline constexpr size_t kBuiltInControlIdRowCount = 2232;
extern const BuiltInControlIdRow kControlIdRows[kBuiltInControlIdRowCount];

} // namespace vek::lang_detail
