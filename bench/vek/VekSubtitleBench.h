#pragma once
// bench_vek's subtitle part (VekSubtitleBench.cpp).

namespace vek_subtitle_bench {

// Whether the command line asks for the subtitle part alone.
bool SubtitleBenchOnly(int argc, char** argv);
// Plays the clips, prints the figures; 0 when every round measured.
int RunSubtitleBench(int argc, char** argv);

} // namespace vek_subtitle_bench
