// A stand-in streaming-service helper module for the main window's binding
// tests (never shipped): it recognises "vekp2p://" links, answers the
// version, results and URL texts the test sets, and records how it was called.
// Held, its two runs wait (as a launcher check, an install dialog or the
// search for the client's window would) until the hold ends.

#include "vektvstrm/VekTVStreamerUtil.h"

#include <atomic>
#include <chrono>
#include <cwchar>
#include <string>
#include <thread>

#define FAKE_STREAMER_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct FakeConfig {
    int version = kVekTVStreamerUtilVersion;
    int policyResult = 0;
    int installResult = 0;
    std::wstring urlText = L"http://127.0.0.1/stream.mp4";
};
FakeConfig g_config;

struct FakeLog {
    std::wstring language;
    // Written by runs on other threads.
    std::atomic<int> start{-1}, check{-1}, silent{-1};
    int textCalls = 0;
    int lastLength = 0;
    std::atomic<int> objects{0};
};
FakeLog g_log;
std::atomic<bool> g_hold{false};
std::atomic<int> g_entered{0};

// A run under a hold waits for its end (at most 20 s).
void WaitWhileHeld() {
    ++g_entered;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (g_hold && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

class FakeUtil : public VekTVStreamerUtil {
public:
    HRESULT SetLanguage(const wchar_t* language) override {
        g_log.language = language ? language : L"";
        return S_OK;
    }
    HRESULT IsStreamerUrl(const wchar_t* link) override {
        return link && wcsncasecmp(link, L"vekp2p://", 9) == 0 ? S_OK : E_FAIL;
    }
    HRESULT IsStreamerInstalled(const wchar_t*, int*) override { return E_FAIL; }
    HRESULT IsStreamerRunning(const wchar_t*) override { return E_FAIL; }
    HRESULT RunWithInstallCheck(HWND, const wchar_t*, int start, int check, int silent, int*, int* result) override {
        WaitWhileHeld();
        g_log.start = start;
        g_log.check = check;
        g_log.silent = silent;
        if (result) *result = g_config.installResult;
        return g_config.installResult == 0 ? S_OK : E_FAIL;
    }
    HRESULT CheckStreamerVersion(const wchar_t*, int*, int*) override { return E_FAIL; }
    HRESULT InstallStreamer(const wchar_t*, int, int, int*) override { return E_FAIL; }
    HRESULT GetUrlRunPolicy(const wchar_t*, int*) override { return E_FAIL; }
    HRESULT RunByPolicy(HWND, const wchar_t*, int start, int check, int silent, int*, int* result) override {
        WaitWhileHeld();
        g_log.start = start;
        g_log.check = check;
        g_log.silent = silent;
        if (result) *result = g_config.policyResult;
        return g_config.policyResult == 0 ? S_OK : E_FAIL;
    }
    HRESULT GetUrlText(const wchar_t*, wchar_t* buffer, int length) override {
        ++g_log.textCalls;
        g_log.lastLength = length;
        if (!buffer) return E_FAIL;
        if (length < static_cast<int>(g_config.urlText.size()) + 1) return E_OUTOFMEMORY;
        std::wmemcpy(buffer, g_config.urlText.c_str(), g_config.urlText.size() + 1);
        return S_OK;
    }
};

} // namespace

FAKE_STREAMER_EXPORT VekTVStreamerUtil* CreateVekTVStreamerUtil() {
    ++g_log.objects;
    return new FakeUtil;
}

FAKE_STREAMER_EXPORT void DeleteVekTVStreamerUtil(VekTVStreamerUtil* util) {
    if (!util) return;
    --g_log.objects;
    delete static_cast<FakeUtil*>(util);
}

FAKE_STREAMER_EXPORT int GetVekTVStreamerUtil_PVersion() {
    return g_config.version;
}

// The test's side: what the next calls answer, and what was asked.
FAKE_STREAMER_EXPORT void FakeStreamerSetup(int version, int policyResult, int installResult, const wchar_t* urlText) {
    g_config.version = version;
    g_config.policyResult = policyResult;
    g_config.installResult = installResult;
    g_config.urlText = urlText ? urlText : L"";
    g_log.start = -1;
    g_log.check = -1;
    g_log.silent = -1;
    g_log.textCalls = 0;
    g_log.lastLength = 0;
}

// Holds the runs (on) or lets them go (off); the runs entered so far.
FAKE_STREAMER_EXPORT int FakeStreamerHold(int on) {
    g_hold = on != 0;
    return g_entered;
}

FAKE_STREAMER_EXPORT void FakeStreamerLog(int* start, int* check, int* silent, int* textCalls, int* lastLength,
                                          int* objects, wchar_t* language, int languageSize) {
    *start = g_log.start;
    *check = g_log.check;
    *silent = g_log.silent;
    *textCalls = g_log.textCalls;
    *lastLength = g_log.lastLength;
    *objects = g_log.objects;
    std::wcsncpy(language, g_log.language.c_str(), static_cast<size_t>(languageSize - 1));
    language[languageSize - 1] = L'\0';
}

#undef FAKE_STREAMER_EXPORT
