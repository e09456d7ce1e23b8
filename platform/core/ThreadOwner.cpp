// Owner checks (see ThreadOwner.h). The report is written by the thread that
// failed the check, with its own stack, in one write so that reports of two
// threads do not interleave.

#include "platform/core/ThreadOwner.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <execinfo.h>
#include <set>
#include <unistd.h>

// Present in sanitizer builds: symbolises from the debug information, which
// names static and hidden functions too.
extern "C" void __sanitizer_symbolize_pc(void* pc, const char* fmt, char* out, size_t size)
    __attribute__((weak));

namespace vek {

namespace {

#if defined(VEK_OWNER_CHECK_FAILS)
constexpr ThreadFaultMode kDefaultMode = ThreadFaultMode::Fail;
#else
constexpr ThreadFaultMode kDefaultMode = ThreadFaultMode::Report;
#endif

ThreadFaultMode ModeFromEnvironment() {
    const char* v = std::getenv("VEK_OWNER_CHECK");
    if (!v || !*v) return kDefaultMode;
    if (!std::strcmp(v, "fail")) return ThreadFaultMode::Fail;
    if (!std::strcmp(v, "report")) return ThreadFaultMode::Report;
    if (!std::strcmp(v, "off")) return ThreadFaultMode::Off;
    return kDefaultMode;
}

std::atomic<int>& Mode() {
    static std::atomic<int> mode{static_cast<int>(ModeFromEnvironment())};
    return mode;
}

std::atomic<unsigned long> g_faults{0};

// Never destroyed: a check may fail on a thread that outlives static destructors.
struct Reported {
    std::mutex lock;
    std::set<std::string> texts;
    std::function<void(const std::string&)> observer;
};
Reported& TheReported() {
    static auto* reported = new Reported;
    return *reported;
}

void AppendStack(std::string& out) {
    constexpr int kMaxFrames = 48;
    void* frames[kMaxFrames];
    const int n = backtrace(frames, kMaxFrames);
    // frame 0 is this function, 1 ReportThreadFault, 2 the check
    const int first = n > 3 ? 3 : 0;
    char line[2304];
    for (int i = first; i < n; ++i) {
        if (__sanitizer_symbolize_pc) {
            char sym[2048] = {};
            // a return address points after its call: look up the call itself
            __sanitizer_symbolize_pc(static_cast<char*>(frames[i]) - 1, "%F %L", sym, sizeof sym - 1);
            // one line per function inlined at the address, innermost first, each ended by a NUL
            for (const char* f = sym; *f && f < sym + sizeof sym; f += std::strlen(f) + 1) {
                std::snprintf(line, sizeof line, "    #%d %p %s\n", i - first, frames[i], f);
                out += line;
            }
            continue;
        }
        char** names = backtrace_symbols(frames + i, 1);
        std::snprintf(line, sizeof line, "    #%d %p %s\n", i - first, frames[i], names ? names[0] : "?");
        std::free(names);
        out += line;
    }
}

} // namespace

ThreadFaultMode GetThreadFaultMode() {
    return static_cast<ThreadFaultMode>(Mode().load());
}

ThreadFaultMode SetThreadFaultMode(ThreadFaultMode mode) {
    return static_cast<ThreadFaultMode>(Mode().exchange(static_cast<int>(mode)));
}

unsigned long ThreadFaultCount() {
    return g_faults.load();
}

void SetThreadFaultObserver(std::function<void(const std::string&)> observer) {
    Reported& reported = TheReported();
    std::lock_guard<std::mutex> guard(reported.lock);
    reported.observer = std::move(observer);
}

void ReportThreadFault(const std::string& what) {
    const ThreadFaultMode mode = GetThreadFaultMode();
    if (mode == ThreadFaultMode::Off) return;
    ++g_faults;
    std::function<void(const std::string&)> observer;
    bool first = true;
    {
        Reported& reported = TheReported();
        std::lock_guard<std::mutex> guard(reported.lock);
        observer = reported.observer;
        first = reported.texts.insert(what).second;
    }
    if (observer) observer(what);
    if (mode == ThreadFaultMode::Report && !first) return;
    std::string out = "vek owner check: " + what + "\n  stack of the calling thread:\n";
    AppendStack(out);
    out += mode == ThreadFaultMode::Fail
               ? "vek owner check: end of report; the program stops\n"
               : "vek owner check: end of report; reported once, the program goes on\n";
    for (size_t done = 0; done < out.size();) {
        const ssize_t n = ::write(2, out.data() + done, out.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    if (mode == ThreadFaultMode::Fail) std::abort();
}

void ThreadOwner::Fault(const char* operation, bool lockable) const {
    ReportThreadFault(std::string(m_object) + "::" + operation +
                      (lockable ? " called outside its owner thread without its lock"
                                : " called outside its owner thread"));
}

} // namespace vek
