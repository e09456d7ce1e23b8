// A second process for the main window's remote-control tests: it finds the
// player's window, sends it one WM_COPYDATA and records the answer it gets.
//
//   copydata_sender <dwData hex> <payload file> <result file> <claim>
//
// claim: "self" puts its own window into wParam, "none" leaves it 0, "deaf"
// a window of its own whose thread never takes a message, any other text is
// a window handle in hex (another process's window). The result file
// receives "sent=<0|1> result=<n> took=<ms>\n" (how long the send took),
// then each answer's dwData in hex and its text (UTF-16 read as such) on a
// line of its own.
//
//   copydata_sender find <window class> <result file> [<window title>]
//
// writes "found=<0|1>": whether a process of the user has such a window.

#include "platform/core/Files.h"
#include "platform/core/Process.h"
#include "platform/core/Time.h"
#include "platform/text/TextConv.h"
#include "platform/user/WinUser.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

namespace {

std::string g_answers;

LRESULT CALLBACK SenderProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_COPYDATA) {
        auto* cds = reinterpret_cast<COPYDATASTRUCT*>(lParam);
        char head[32];
        std::snprintf(head, sizeof head, "%llx ", static_cast<unsigned long long>(cds->dwData));
        std::wstring text = vek::text::Utf16LeToWide(cds->lpData, cds->cbData & ~1u);
        const size_t nul = text.find(L'\0');
        if (nul != std::wstring::npos) text.resize(nul);
        g_answers += head + vek::text::WideToUtf8(text) + "\n";
        return TRUE;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

} // namespace

// "bystander <handle file> <milliseconds>": a window of a third process that
// writes its handle and then records any copied data it is sent, for that long,
// into "<handle file>.got".
int RunBystander(const char* handleFile, int milliseconds) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = SenderProc;
    wc.lpszClassName = L"VekTestBystander";
    RegisterClassW(&wc);
    HWND self = CreateWindowExW(0, L"VekTestBystander", L"bystander", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                nullptr, nullptr);
    {
        std::ofstream out(std::string(handleFile) + ".tmp", std::ios::binary);
        out << std::hex << reinterpret_cast<uintptr_t>(self) << "\n";
    }
    std::rename((std::string(handleFile) + ".tmp").c_str(), handleFile);
    const DWORD end = GetTickCount() + static_cast<DWORD>(milliseconds);
    MSG msg;
    while (GetTickCount() < end) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    std::ofstream got(std::string(handleFile) + ".got", std::ios::binary);
    got << g_answers;
    DestroyWindow(self);
    return 0;
}

// "find <class> <result file>": whether a top-level window of that class
// exists in a process of the user ("found=<0|1>").
int RunFind(const char* className, const char* resultFile, const char* title) {
    const std::wstring wideTitle = title ? vek::text::Utf8ToWide(title) : std::wstring();
    const HWND found = FindWindowW(vek::text::Utf8ToWide(className).c_str(), title ? wideTitle.c_str() : nullptr);
    std::ofstream out(resultFile, std::ios::binary);
    out << "found=" << (found ? 1 : 0) << "\n";
    return 0;
}

int main(int argc, char** argv) {
    if (argc >= 4 && std::string(argv[1]) == "bystander") return RunBystander(argv[2], std::atoi(argv[3]));
    if (argc >= 4 && std::string(argv[1]) == "find") return RunFind(argv[2], argv[3], argc >= 5 ? argv[4] : nullptr);
    if (argc < 5) return 2;
    const unsigned long long dwData = std::strtoull(argv[1], nullptr, 16);
    std::ifstream payloadFile(argv[2], std::ios::binary);
    std::string payload((std::istreambuf_iterator<char>(payloadFile)), std::istreambuf_iterator<char>());
    const std::string claim = argv[4];

    WNDCLASSW wc{};
    wc.lpfnWndProc = SenderProc;
    wc.lpszClassName = L"VekTestCopyDataSender";
    RegisterClassW(&wc);
    HWND self = CreateWindowExW(0, L"VekTestCopyDataSender", L"sender", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                nullptr, nullptr);
    HWND target = nullptr;
    for (int i = 0; i < 100 && !target; ++i) {
        target = FindWindowW(L"VekPlayer1.x", nullptr);
        if (!target) Sleep(50);
    }
    // A window on a thread that sleeps, never taking a message, until the send is done.
    std::atomic<HWND> deaf{nullptr};
    std::atomic<bool> done{false};
    std::thread deafThread;
    if (claim == "deaf") {
        deafThread = std::thread([&] {
            deaf = CreateWindowExW(0, L"VekTestCopyDataSender", L"deaf", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                   nullptr, nullptr);
            while (!done) Sleep(10);
            DestroyWindow(deaf);
        });
        while (!deaf) Sleep(1);
    }
    WPARAM wParam = 0;
    if (claim == "deaf")
        wParam = reinterpret_cast<WPARAM>(deaf.load());
    else if (claim == "self")
        wParam = reinterpret_cast<WPARAM>(self);
    else if (claim != "none")
        wParam = static_cast<WPARAM>(std::strtoull(claim.c_str(), nullptr, 16));
    COPYDATASTRUCT cds{};
    cds.dwData = static_cast<ULONG_PTR>(dwData);
    cds.cbData = static_cast<DWORD>(payload.size());
    cds.lpData = payload.empty() ? nullptr : payload.data();
    DWORD_PTR result = 0;
    const DWORD begin = GetTickCount();
    const LRESULT sent =
        target ? SendMessageTimeoutW(target, WM_COPYDATA, wParam, reinterpret_cast<LPARAM>(&cds), SMTO_NORMAL, 20000, &result)
               : 0;
    const DWORD took = GetTickCount() - begin;
    done = true;
    if (deafThread.joinable()) deafThread.join();
    // Answers sent back during the call have been served inside it.
    std::ofstream out(argv[3], std::ios::binary);
    out << "sent=" << (sent ? 1 : 0) << " result=" << static_cast<long long>(result) << " took=" << took << "\n"
        << g_answers;
    DestroyWindow(self);
    return 0;
}
