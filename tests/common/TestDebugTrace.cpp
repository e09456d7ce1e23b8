#include "common/DebugTrace.h"

#include "platform/user/WinUser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Received {
    ULONG_PTR id;
    DWORD size;
    std::string bytes;
};

std::vector<Received>& Lines() {
    static std::vector<Received> lines;
    return lines;
}

LRESULT ViewerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_COPYDATA) {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        Lines().push_back(
            {data->dwData, data->cbData, std::string(static_cast<const char*>(data->lpData), data->cbData)});
        return TRUE;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// A viewer window of class "RECV_CLASS" on the test thread.
class Viewer {
public:
    explicit Viewer(const wchar_t* title) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &ViewerProc;
        wc.lpszClassName = L"RECV_CLASS";
        RegisterClassW(&wc);
        hwnd = CreateWindowExW(0, L"RECV_CLASS", title, 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        Lines().clear();
    }
    ~Viewer() {
        if (hwnd) DestroyWindow(hwnd);
    }
    HWND hwnd;
};

TEST(DebugTrace, NothingHappensWithoutAViewer) {
    Lines().clear();
    Yul::TraceToReceiver(L"%d %s", 1, L"x");
    Yul::TraceToReceiverA("%d %s", 1, "x");
    EXPECT_TRUE(Lines().empty());
    Viewer other(L"Not the viewer");
    ASSERT_NE(other.hwnd, nullptr);
    Yul::TraceToReceiver(L"%d", 1);
    EXPECT_TRUE(Lines().empty());
}

TEST(DebugTrace, LinesArriveAsCopiedDataWithTheirTerminator) {
    Viewer viewer(L"RECV");
    ASSERT_NE(viewer.hwnd, nullptr);
    Yul::TraceToReceiver(L"open %s: %d", L"a.avi", 42);
    Yul::TraceToReceiverA("narrow %s %u", "text", 7u);
    ASSERT_EQ(Lines().size(), 2u);
    EXPECT_EQ(Lines()[0].id, 0u);
    EXPECT_EQ(Lines()[0].size, 15u); // 14 characters and the terminator
    EXPECT_EQ(Lines()[0].bytes, std::string("open a.avi: 42\0", 15));
    EXPECT_EQ(Lines()[1].bytes, std::string("narrow text 7\0", 14));
}

TEST(DebugTrace, LongLinesAreCut) {
    Viewer viewer(L"RECV");
    const std::wstring wide(5000, L'w');
    Yul::TraceToReceiver(L"%s", wide);
    const std::string narrow(5000, 'n');
    Yul::TraceToReceiverA("%s", narrow);
    ASSERT_EQ(Lines().size(), 2u);
    EXPECT_EQ(Lines()[0].size, 4096u);
    EXPECT_EQ(Lines()[0].bytes.back(), '\0');
    EXPECT_EQ(Lines()[0].bytes.find('\0'), 4095u);
    EXPECT_EQ(Lines()[1].size, 4096u);
    // An empty line converts to nothing and is not sent.
    Yul::TraceToReceiver(L"%s", L"");
    EXPECT_EQ(Lines().size(), 2u);
}

TEST(DebugTrace, AnotherThreadWaitsUntilTheViewerHandledTheLine) {
    Viewer viewer(L"RECV");
    std::atomic<bool> sent{false};
    std::thread tracer([&] {
        Yul::TraceToReceiver(L"from %s", L"worker");
        sent = true;
    });
    // The send is serviced while the viewer's thread pumps its messages.
    MSG msg;
    for (int i = 0; i < 2000 && !sent; ++i) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    tracer.join();
    ASSERT_EQ(Lines().size(), 1u);
    EXPECT_EQ(Lines()[0].bytes, std::string("from worker\0", 12));
}

} // namespace
