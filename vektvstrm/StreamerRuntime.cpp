// What the helper takes from its surroundings.

#include "vektvstrm/StreamerRuntime.h"

#include "vektvstrm/StrmDialogs.h"
#include "vektvstrm/StrmLanguage.h"

#include "platform/core/Sync.h"
#include "platform/core/Time.h"
#include "platform/text/TextConv.h"

#include <dlfcn.h>

#include <chrono>
#include <climits>
#include <cstdlib>

namespace vektvstrm {

namespace streamer_runtime {

// Supplies the clocks, waits, dialogs and module folder that the helper works with, through one
// shared and replaceable set of functions. The set is built from the real calls on first use and
// handed out by reference, so a replaced member affects later callers until ResetSeams assigns a
// fresh set. A fresh set has no shown callback and an empty moduleFolder, so both must be tested
// before use.
StreamerSeams RealSeams() {
    StreamerSeams seams;
    seams.tickMs = [] { return GetTickCount64(); };
    seams.sleepMs = [](DWORD ms) { Sleep(ms); };
    seams.waitProcess = [](HANDLE process, DWORD ms) { return WaitForSingleObject(process, ms) == WAIT_OBJECT_0; };
    seams.unixNow = [] {
        return static_cast<long long>(
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                .count());
    };
    seams.runDialog = [](int kind, HWND owner, int exitOnCancel) { return RunStreamerDialog(kind, owner, exitOnCancel); };
    return seams;
}

StreamerSeams& CurrentSeams() {
    static StreamerSeams seams = RealSeams();
    return seams;
}

} // namespace streamer_runtime

std::wstring GetModuleFolder() {
    std::lock_guard guard(StrmModuleLock());
    // The override is tested before the cached folder, so it takes effect even after that was
    // found.
    if (!Seams().moduleFolder.empty()) return Seams().moduleFolder;
    static std::wstring folder;
    if (folder.empty()) {
        Dl_info info{};
        // A failed lookup leaves the folder empty, so the next call tries again. A path such as
        // /opt/app/helper.so is cut after its last slash and gives /opt/app/.
        if (dladdr(reinterpret_cast<void*>(&GetModuleFolder), &info) && info.dli_fname) {
            std::string path = info.dli_fname;
            if (char* real = ::realpath(info.dli_fname, nullptr)) {
                path = real;
                std::free(real);
            }
            const size_t slash = path.rfind('/');
            if (slash != std::string::npos) folder = vek::text::Utf8ToWide(path.substr(0, slash + 1));
        }
    }
    return folder;
}

StreamerSeams& Seams() {
    return streamer_runtime::CurrentSeams();
}

void ResetSeams() {
    streamer_runtime::CurrentSeams() = streamer_runtime::RealSeams();
}

} // namespace vektvstrm
