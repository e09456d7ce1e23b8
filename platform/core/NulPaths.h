#pragma once
// A wide path that holds a NUL names no file: the system would read only the
// part before the NUL, which is another file's name. The file layer refuses
// such a path wherever it takes one whole: PathToNative gives the empty text,
// which every file call rejects, and the calls that resolve or trash a path
// fail. Code that turns outside text into a path refuses it first.

#include <string_view>

namespace vek {

bool PathHoldsNul(std::wstring_view path);

} // namespace vek
