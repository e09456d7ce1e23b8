#pragma once
// Timing marks for the benchmarks: when VEK_TRACE_MARKS names a file, the
// first time each named event happens in the process a line "<name> <seconds>"
// is appended to it, the time read from the system-wide monotonic clock (so a
// benchmark can compare it with its own reading). Without the variable a mark
// costs one relaxed atomic load.
//
// A start with a file leaves the timeline of its first picture: process_main,
// gui_started, settings_loaded, container_opened, streams_probed,
// graph_build_started, graph_built, open_completed, graph_run,
// main_window_created, main_window_painted, video_frame_decoded,
// renderer_sample_received, renderer_run, video_frame_presented (the order of
// the later ones depends on the threads). The end of a session (SIGTERM)
// leaves session_end_signal, session_end_asked, session_end_stored,
// session_end_saved and session_end_leaving.

#include <cstdint>

namespace vek::core {

void TraceMark(const char* name);

// Presented video frames for the benchmarks: when VEK_TRACE_FRAMES names a
// file, each frame a running video renderer shows appends a line
// "<start> <stream time>", both in 100-ns units: the frame's own time and the
// graph clock's position when it was shown. Without the variable the check
// costs one relaxed atomic load.
bool TraceFramesOn();
void TraceFrame(int64_t sampleStart, int64_t streamTime);

} // namespace vek::core
