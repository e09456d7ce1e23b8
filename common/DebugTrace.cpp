#include "common/DebugTrace.h"

#include "platform/text/TextConv.h"
#include "platform/user/UserLayer.h"
#include "platform/user/WinUser.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

namespace Yul {
namespace {

constexpr size_t kMaxUnits = 4095; // a 4,096-unit buffer with its terminator
constexpr wchar_t kViewerClass[] = L"RECV_CLASS";
constexpr wchar_t kViewerTitle[] = L"RECV";
// A search of the other processes that found no viewer is believed this long:
// lines traced meanwhile are neither formatted nor queued.
constexpr auto kNoViewerKept = std::chrono::seconds(2);
// Lines waiting for a viewer in another process; more are dropped.
constexpr size_t kQueuedLines = 1000;

void SendLine(HWND viewer, std::string line) {
    COPYDATASTRUCT data{};
    data.dwData = 0;
    data.cbData = static_cast<DWORD>(line.size() + 1);
    data.lpData = line.data();
    SendMessageW(viewer, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
}

HWND ThisProcessViewer() {
    return vek::user::FindThisProcessWindow(kViewerClass, kViewerTitle);
}

// A viewer in another process is looked for, and sent its lines, by a thread
// of its own: finding it asks every player process of the user, each with a
// time-out of seconds, and the send waits until the viewer has handled the
// line. The threads that trace (the window's among them) only queue.
class RemoteSender {
public:
    // Whether a viewer may be there: one was found, or no search has said
    // otherwise lately. A stale answer asks for a new search.
    bool ViewerMayBeThere() {
        std::lock_guard guard(lock_);
        if (viewer_) return true;
        if (Fresh()) return false;
        searchWanted_ = true;
        StartLocked();
        return true;
    }
    // The last search found a viewer (a stale answer asks for a new search).
    bool ViewerFound() {
        std::lock_guard guard(lock_);
        if (!Fresh()) {
            searchWanted_ = true;
            StartLocked();
        }
        return viewer_ != nullptr;
    }
    void Queue(std::string line) {
        std::lock_guard guard(lock_);
        if (lines_.size() >= kQueuedLines) return;
        lines_.push_back(std::move(line));
        StartLocked();
    }
private:
    bool Fresh() const { return checked_ && std::chrono::steady_clock::now() - *checked_ < kNoViewerKept; }
    void StartLocked() {
        wake_.notify_all();
        if (thread_.joinable()) return;
        try {
            thread_ = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
        }
    }
    void Run() {
        std::unique_lock guard(lock_);
        for (;;) {
            wake_.wait(guard, [&] { return searchWanted_ || !lines_.empty(); });
            std::deque<std::string> lines = std::move(lines_);
            lines_.clear();
            bool search = searchWanted_ || !Fresh();
            searchWanted_ = false;
            HWND viewer = viewer_;
            guard.unlock();
            // A viewer found before is asked whether it is still there (only its
            // own process answers that).
            if (!search && viewer && !lines.empty() && !IsWindow(viewer)) search = true;
            if (search) viewer = FindWindowW(kViewerClass, kViewerTitle);
            for (std::string& line : lines)
                if (viewer) SendLine(viewer, std::move(line));
            guard.lock();
            if (search) {
                viewer_ = viewer;
                checked_ = std::chrono::steady_clock::now();
            }
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::string> lines_;
    HWND viewer_ = nullptr;
    std::optional<std::chrono::steady_clock::time_point> checked_;
    bool searchWanted_ = false;
    std::thread thread_;
};

RemoteSender& Remote() {
    // Its thread waits for work for the rest of the process: never destroyed.
    static auto* sender = new RemoteSender;
    return *sender;
}

// The line as the viewer takes it: cut to what 4,095 UTF-16 units hold,
// never inside a surrogate pair, in the ANSI code page; empty when there is
// nothing to send.
std::string WideLine(const wchar_t* format, std::span<const vek::text::FormatArg> args) {
    std::wstring line = vek::text::FormatPrintf(format, args);
    size_t units = 0, keep = 0;
    for (; keep < line.size(); ++keep) {
        const size_t width = static_cast<uint32_t>(line[keep]) > 0xFFFF ? 2 : 1;
        if (units + width > kMaxUnits) break;
        units += width;
    }
    line.resize(keep);
    // An empty line converts to nothing, which counts as a failed conversion.
    if (line.empty()) return {};
    return vek::text::WideToCodePage(CP_ACP, line);
}

} // namespace

void TraceToReceiverArgs(const wchar_t* format, std::span<const vek::text::FormatArg> args) {
    if (!format) return;
    if (HWND viewer = ThisProcessViewer()) {
        std::string ansi = WideLine(format, args);
        if (!ansi.empty()) SendLine(viewer, std::move(ansi));
        return;
    }
    if (!Remote().ViewerMayBeThere()) return;
    std::string ansi = WideLine(format, args);
    if (!ansi.empty()) Remote().Queue(std::move(ansi));
}

bool TraceReceiverPresent() {
    return ThisProcessViewer() != nullptr || Remote().ViewerFound();
}

void TraceToReceiverArgsA(const char* format, std::span<const vek::text::FormatArg> args) {
    if (!format) return;
    HWND viewer = ThisProcessViewer();
    if (!viewer && !Remote().ViewerMayBeThere()) return;
    std::string line = vek::text::FormatPrintfUtf8(format, args);
    if (line.size() > kMaxUnits) line.resize(kMaxUnits);
    if (viewer)
        SendLine(viewer, std::move(line));
    else
        Remote().Queue(std::move(line));
}

} // namespace Yul
