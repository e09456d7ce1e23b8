#pragma once
// The quick mode of the benchmark programs: `./test.sh` runs every benchmark
// once with VEK_BENCH_QUICK=1 (a tiny input, one round, no peers), so that a
// benchmark that no longer runs fails the suite. The full runs stay manual.

#include <cstdlib>
#include <cstring>

namespace bench {

inline bool Quick() {
    const char* v = std::getenv("VEK_BENCH_QUICK");
    return v && *v && std::strcmp(v, "0") != 0;
}

// `full` in a full run, `quick` in the quick mode.
template <typename T> T QuickOr(T quick, T full) {
    return Quick() ? quick : full;
}

} // namespace bench
