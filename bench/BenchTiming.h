#pragma once
// Timing shared by the benchmark programs.

#include "bench/BenchQuick.h"

#include <algorithm>
#include <chrono>
#include <functional>

namespace bench {

// The shortest wall time of `runs` runs of `work`, in seconds: the least
// disturbed run. One run in the quick mode.
inline double BestSeconds(int runs, const std::function<void()>& work) {
    if (Quick()) runs = 1;
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        work();
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    }
    return best;
}

} // namespace bench
