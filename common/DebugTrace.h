#pragma once
// Debug lines for an outside viewer: a top-level window of class "RECV_CLASS"
// titled "RECV" receives each line as WM_COPYDATA (identifier 0, the text in
// the ANSI code page with its terminator). Without a viewer nothing happens and
// the arguments are not formatted. A viewer of this process is sent the line
// at once (the send waits until it has handled the line). A viewer of another
// process is looked for, and sent the lines, by a thread of its own: looking
// asks every player process of the user with a time-out of seconds each,
// which no tracing thread waits for; an answer that none is there is kept
// for two seconds, during which lines are left out.

#include "platform/text/Format.h"

#include <span>

namespace Yul {

// Wide format (%s a wide string, %S a narrow one); at most 4,095 UTF-16
// characters are sent, converted to the ANSI code page.
void TraceToReceiverArgs(const wchar_t* format, std::span<const vek::text::FormatArg> args);
// Narrow format (%s a narrow string); at most 4,095 bytes are sent unconverted.
void TraceToReceiverArgsA(const char* format, std::span<const vek::text::FormatArg> args);

// Whether a viewer is there: one of this process, or one the last look into
// the other processes found (a look older than two seconds starts another,
// whose answer a later call gets). A caller that traces many lines in a row
// (one per playlist entry) asks once and leaves its lines out without one.
bool TraceReceiverPresent();

template <class... Args> void TraceToReceiver(const wchar_t* format, const Args&... args) {
    const vek::text::FormatArg list[] = {vek::text::FormatArg(args)..., vek::text::FormatArg(0)};
    TraceToReceiverArgs(format, std::span<const vek::text::FormatArg>(list, sizeof...(Args)));
}

template <class... Args> void TraceToReceiverA(const char* format, const Args&... args) {
    const vek::text::FormatArg list[] = {vek::text::FormatArg(args)..., vek::text::FormatArg(0)};
    TraceToReceiverArgsA(format, std::span<const vek::text::FormatArg>(list, sizeof...(Args)));
}

} // namespace Yul
