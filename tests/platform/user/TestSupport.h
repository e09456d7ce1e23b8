#pragma once
// Shared pieces of the window-layer tests: a window procedure that records
// what it receives (and runs per-window handlers), pumping helpers, the
// headless fixture and the second process.

#include "platform/core/Sync.h"
#include "platform/core/Thread.h"
#include "platform/user/UserLayer.h"
#include "platform/user/WinUser.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

inline bool operator==(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline std::ostream& operator<<(std::ostream& o, const RECT& r) {
    return o << "(" << r.left << "," << r.top << "," << r.right << "," << r.bottom << ")";
}

namespace usertest {

struct Logged {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    DWORD tid;
};

class MessageLog {
public:
    void Add(const Logged& m);
    void Clear();
    // The messages with one of the numbers, in arrival order.
    std::vector<Logged> Of(std::initializer_list<UINT> msgs) const;
    std::vector<Logged> All() const;
    size_t Count(UINT msg) const;

private:
    mutable std::mutex lock_;
    std::vector<Logged> entries_;
};
MessageLog& Log();

using Handler = std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)>;
void SetHandler(HWND hwnd, Handler handler);
void ClearHandlers();

// Records every message, then runs the window's handler; DefWindowProc when
// the handler gives no result.
LRESULT RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void RegisterRecordingClass(const wchar_t* name, UINT style = 0);
HWND CreateRecorded(const wchar_t* cls, DWORD style, RECT r, HWND parent = nullptr, DWORD exStyle = 0,
                    HMENU menu = nullptr);

// Dispatches this thread's messages until done() holds; false after the time-out
// (a generous bound against hangs, not a measure of speed).
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 15000);
// Discards this thread's queued messages (paint requests are served).
void Drain();

class HeadlessTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

// The peer program, started with arguments; its standard output is collected.
struct Peer {
    pid_t pid = -1;
    int out = -1;
    std::string text;
};
Peer StartPeer(const std::vector<std::string>& args);
// Reads the peer's output until a line starting with the prefix arrives, and returns its rest
// (nothing once the peer has ended without it). The bound only stops a broken run: a peer may
// itself spend several seconds (a window search with retries, a probe with its time-out)
// after a slow start on a loaded machine.
std::optional<std::string> WaitForLine(Peer& peer, const std::string& prefix, DWORD timeoutMs = 60000);
// Waits for the peer to end (killing it first when asked); its exit status.
int FinishPeer(Peer& peer, bool kill = false);
// True when the peer ended, reaping it.
bool PeerEnded(Peer& peer, int* status);

std::wstring Unique(const std::wstring& base);

} // namespace usertest
