#pragma once
// Timing marks for the benchmarks: when VEK_TRACE_MARKS names a file, the
// first time each named event happens in the process a line "<name> <seconds>"
// is appended to it, the time read from the system-wide monotonic clock (so a
// benchmark can compare it with its own reading). Without the variable a mark
// costs one relaxed atomic load.

namespace vek::core {

void TraceMark(const char* name);

} // namespace vek::core
