// A second process for the window-layer tests.
//
//   user_peer regmsg NAME...        prints "msg NAME=0xC0AB" per name (wide and narrow registration agree)
//   user_peer copydata CLASS TEXT   finds the window of CLASS (of another process), sends it TEXT as
//                                   WM_COPYDATA (dwData 0x70001F40) from a window of its own, and prints
//                                   "result=N" and "reply=TEXT" for the copied data sent back meanwhile
//   user_peer serve CLASS           makes a window of CLASS, prints "hwnd=VALUE" and serves it; copied
//                                   data 1 makes it stop answering (hang), 2 answers 77
//   user_peer probe CLASS           prints "probe=OK ERROR" for SendMessageTimeout(WM_NULL) to CLASS's window
//   user_peer send HWND             sends copied data to the handle; prints "send=RESULT OK ERROR"
//   user_peer stall MS REPORT FAIL  with the hang watch's variables set to REPORT and FAIL ("-": unset),
//                                   one dispatch of WM_APP+1 takes MS ms; the watch's reports go to
//                                   standard output, then "done"

#include "platform/core/WinError.h"
#include "platform/text/TextConv.h"
#include "platform/user/HangWatch.h"
#include "platform/user/WinUser.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

// Named in the hang watch's report: exported, so that a build without the
// sanitizers' symboliser finds its name too.
extern "C" __attribute__((noinline, visibility("default"))) void PeerStallingCommand(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    PostQuitMessage(0);
}

namespace {

std::wstring g_reply;
bool g_hang = false;

LRESULT PeerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_COPYDATA) {
        auto* cds = reinterpret_cast<COPYDATASTRUCT*>(lParam);
        if (cds->dwData == 0x50001F42) { // the answer to our request
            g_reply = vek::text::Utf16LeToWide(cds->lpData, cds->cbData);
            while (!g_reply.empty() && g_reply.back() == 0)
                g_reply.pop_back();
            return 1;
        }
        if (cds->dwData == 1) {
            PostMessageW(hwnd, WM_APP, 0, 0);
            return 1;
        }
        if (cds->dwData == 2) return 77;
        return 0;
    }
    if (msg == WM_APP + 1) {
        PeerStallingCommand(static_cast<int>(wParam));
        return 0;
    }
    if (msg == WM_APP) {
        g_hang = true;
        for (;;)
            std::this_thread::sleep_for(std::chrono::seconds(1)); // stops serving its queue
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

HWND MakeWindow(const std::wstring& cls) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = PeerProc;
    wc.lpszClassName = cls.c_str();
    RegisterClassExW(&wc);
    return CreateWindowExW(0, cls.c_str(), L"peer", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                           nullptr);
}

HWND FindWithRetry(const std::wstring& cls) {
    for (int i = 0; i < 500; ++i) {
        if (HWND h = FindWindowW(cls.c_str(), nullptr)) return h;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return nullptr;
}

std::wstring Wide(const char* s) {
    return vek::text::Utf8ToWide(s);
}

} // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc < 2) return 2;
    std::string mode = argv[1];
    if (mode == "regmsg") {
        for (int i = 2; i < argc; ++i) {
            UINT wide = RegisterWindowMessageW(Wide(argv[i]).c_str());
            UINT narrow = RegisterWindowMessageA(argv[i]);
            std::printf("msg %s=0x%04X%s\n", argv[i], wide, wide == narrow ? "" : " mismatch");
        }
        return 0;
    }
    if (mode == "copydata" && argc >= 4) {
        HWND mine = MakeWindow(L"VekPeerSender");
        HWND host = FindWithRetry(Wide(argv[2]));
        if (!host) {
            std::printf("result=notfound\n");
            return 1;
        }
        std::string payload = argv[3];
        COPYDATASTRUCT cds{0x70001F40, static_cast<DWORD>(payload.size()), payload.data()};
        LRESULT r =
            SendMessageW(host, WM_COPYDATA, reinterpret_cast<WPARAM>(mine), reinterpret_cast<LPARAM>(&cds));
        std::printf("reply=%s\n", vek::text::WideToUtf8(g_reply).c_str());
        std::printf("result=%lld\n", static_cast<long long>(r));
        return 0;
    }
    if (mode == "serve" && argc >= 3) {
        HWND mine = MakeWindow(Wide(argv[2]));
        std::printf("hwnd=%llu\n", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(mine)));
        MSG m;
        while (GetMessageW(&m, nullptr, 0, 0) > 0)
            DispatchMessageW(&m);
        return 0;
    }
    if (mode == "probe" && argc >= 3) {
        HWND host = FindWithRetry(Wide(argv[2]));
        DWORD_PTR result = 0;
        LRESULT ok = SendMessageTimeoutW(host, WM_NULL, 0, 0, SMTO_BLOCK | SMTO_ABORTIFHUNG, 5000, &result);
        std::printf("probe=%d %lu\n", ok ? 1 : 0, static_cast<unsigned long>(ok ? 0 : GetLastError()));
        return 0;
    }
    if (mode == "stall" && argc >= 5) {
        // set before the first dispatch, which reads them
        for (auto [name, value] : {std::pair{"VEK_HANG_WATCH_MS", argv[3]}, {"VEK_HANG_WATCH_FAIL_MS", argv[4]}}) {
            if (std::string(value) == "-")
                unsetenv(name);
            else
                setenv(name, value, 1);
        }
        dup2(1, 2);
        HWND mine = MakeWindow(L"VekPeerStall");
        PostMessageW(mine, WM_APP + 1, static_cast<WPARAM>(std::atoi(argv[2])), 0);
        MSG m;
        while (GetMessageW(&m, nullptr, 0, 0) > 0)
            DispatchMessageW(&m);
        vek::user::detail::HangWatchSettle();
        std::printf("done\n");
        return 0;
    }
    if (mode == "send" && argc >= 3) {
        HWND target = reinterpret_cast<HWND>(static_cast<uintptr_t>(std::strtoull(argv[2], nullptr, 10)));
        char data[] = "x";
        COPYDATASTRUCT cds{5, 2, data};
        SetLastError(0);
        LRESULT r = SendMessageW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds));
        std::printf("send=%lld %lu\n", static_cast<long long>(r), static_cast<unsigned long>(GetLastError()));
        return 0;
    }
    return 2;
}
