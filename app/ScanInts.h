#pragma once
// Reading the numbers of stored texts ("%d %d ..." in the settings).

namespace vek::app {

// Reads up to `count` decimal integers separated by white space, the way a
// "%d %d ..." scan does: it stops at the first that does not scan and leaves
// the rest of `out` unchanged. Values beyond 32 bits are clamped. Returns how
// many were read.
int ScanDecimalInts(const wchar_t* text, int* out, int count);

} // namespace vek::app
