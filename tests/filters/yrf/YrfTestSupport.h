/*
 * Lets tests drive separately built modules through their exported functions, with real windows
 * and threads around them. A test makes the application first, then a window, then loads a module
 * and asks it for objects; since pictures are produced on other threads, it polls for a condition
 * before reading the window's surface under the surface lock. Inputs are either files written
 * under the home folder or a scripted subtitle source whose queued answers are used up one per
 * render call. That queue is shared between the test and the rendering thread, so both sides take
 * the same mutex.
 */
#pragma once
// Shared pieces of the renderer module's tests: the Qt application (made on
// the main thread before any text is drawn, as the player does), a window,
// the module loaded by file name, waiting for the layer workers, and clips
// made with the ffmpeg tool.

#include "filters/yrf/IYRF.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/ComPtr.h"
#include "platform/core/Module.h"
#include "tests/common/TestWaitScale.h"
#include "platform/d3d9/D3D9Layer.h"
#include "platform/user/UserLayer.h"
#include "platform/user/WinUser.h"
#include "platform/core/BitmapTypes.h"
#include "subtitle/ISubtitle.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <vector>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>

namespace yrftest {

using vek::ComPtr;

// The function-local static builds the application on the first call and makes later calls do
// nothing. It is never deleted, so no Qt teardown runs during static destruction.
inline void EnsureApp() {
    static QApplication* app = [] {
        // A platform already chosen in the environment wins. The variable has to be set before the
        // constructor below, which is where Qt picks its platform plugin.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        // QApplication keeps a reference to argc and uses argv for its whole life, so these are
        // static rather than locals of the lambda.
        static int argc = 1;
        static char name[] = "test_filters_yrf";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    (void)app;
}

// The layer workers render on their own threads: wait for what they make.
inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = 10000) {
    // The steady clock keeps the deadline right when the system time is changed during the wait.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(vektest::ScaledWaitMs(timeoutMs));
    while (!done()) {
        // The condition gets one last look after the deadline, so work that finished during the
        // final sleep still counts as success.
        if (std::chrono::steady_clock::now() > end) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A nonzero answer to WM_ERASEBKGND says the background is dealt with, so the default procedure
// does not fill it and the pixels a test reads come from drawing alone.
inline LRESULT CALLBACK PlainWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_ERASEBKGND) return 1;
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// A top-level window with a client area of the given size.
class Window {
public:
    // A WS_POPUP window has no frame, so the size passed is also the client size. A style with a
    // border or caption would leave a smaller client area.
    Window(int width, int height, DWORD style = WS_POPUP | WS_VISIBLE) {
        // A class name can be registered only once per process, so the static does it for the
        // first window and later ones reuse it.
        static const bool registered = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = PlainWindowProc;
            wc.lpszClassName = L"VekYrfTest";
            return RegisterClassW(&wc) != 0;
        }();
        (void)registered;
        m_hwnd = CreateWindowExW(0, L"VekYrfTest", L"video", style, 0, 0, width, height, nullptr, nullptr, nullptr,
                                 nullptr);
    }
    ~Window() {
        // The test or the code it runs may have destroyed the window already, hence the IsWindow
        // check.
        if (m_hwnd && IsWindow(m_hwnd)) DestroyWindow(m_hwnd);
    }
    // A copy would hold the same handle and destroy it a second time.
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    HWND hwnd() const { return m_hwnd; }
    // 0xAARRGGBB of the client area as shown.
    uint32_t Pixel(int x, int y) const {
        // Rows lie one after another without padding: in a surface 64 wide, x 3 and y 2 is index 2
        // * 64 + 3 = 131. The caller must keep x and y inside the surface.
        auto surface = vek::user::GetWindowSurface(m_hwnd);
        auto lock = vek::user::LockSurfaces();
        return surface->pixels[static_cast<size_t>(y) * static_cast<size_t>(surface->width) + static_cast<size_t>(x)];
    }
    std::vector<uint32_t> Pixels(int* width = nullptr, int* height = nullptr) const {
        auto surface = vek::user::GetWindowSurface(m_hwnd);
        auto lock = vek::user::LockSurfaces();
        if (width) *width = surface->width;
        if (height) *height = surface->height;
        // The returned vector is built before the lock is released, so it is one consistent
        // picture even if drawing goes on afterwards.
        return {surface->pixels.begin(), surface->pixels.end()};
    }

private:
    HWND m_hwnd = nullptr;
};

// The three helpers shift and mask one channel out: 0xFF204060 gives red 0x20 = 32, green 0x40 =
// 64 and blue 0x60 = 96.
inline int Red(uint32_t argb) {
    return static_cast<int>((argb >> 16) & 255);
}
inline int Green(uint32_t argb) {
    return static_cast<int>((argb >> 8) & 255);
}
inline int Blue(uint32_t argb) {
    return static_cast<int>(argb & 255);
}

// When the variable is unset the result is empty, and joining it with a file name leaves the bare
// name for the loader to find.
inline std::string BinDir() {
    const char* dir = std::getenv("VEK_BIN_DIR");
    return dir ? dir : "";
}

// The module as the engine loads it: by file name from the program folder,
// its class made through DllGetClassObject.
class Module {
public:
    Module() {
        const std::filesystem::path path = std::filesystem::path(BinDir()) / "yrfu.so";
        // The handle is not released anywhere in this class, so the library stays loaded after the
        // Module object goes and objects made from it keep their code.
        m_module = LoadLibraryW(path.wstring().c_str());
        if (m_module)
            m_getClassObject =
                reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(m_module, "DllGetClassObject"));
    }
    // Check this before GetClassObject or Create, which call the pointer without testing it.
    bool Loaded() const { return m_getClassObject != nullptr; }
    HRESULT GetClassObject(REFCLSID clsid, IClassFactory** factory) const {
        return m_getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(factory));
    }
    // Yields a null pointer when either the factory or the object cannot be made, so callers test
    // the result instead of an HRESULT.
    ComPtr<IYRF> Create() const {
        ComPtr<IClassFactory> factory;
        ComPtr<IYRF> yrf;
        if (SUCCEEDED(GetClassObject(CLSID_YRF, &factory)))
            factory->CreateInstance(nullptr, IID_IYRF, reinterpret_cast<void**>(&yrf));
        return yrf;
    }
    FARPROC Export(const char* name) const { return m_module ? GetProcAddress(m_module, name) : nullptr; }

private:
    HMODULE m_module = nullptr;
    LPFNGETCLASSOBJECT m_getClassObject = nullptr;
};

inline bool HaveFfmpeg() {
    return std::system("command -v ffmpeg > /dev/null 2>&1") == 0;
}

// A clip made by the ffmpeg tool in the test's home folder; empty on failure.
inline std::filesystem::path MakeClip(const std::string& name, const std::string& arguments) {
    const char* home = std::getenv("HOME");
    const std::filesystem::path dir = std::filesystem::path(home ? home : "/tmp") / "yrf-media";
    std::filesystem::create_directories(dir);
    // The process id keeps test processes running side by side apart: process 4242 asking for
    // "a.mp4" gets "4242-a.mp4". Within one process the same name is overwritten.
    const std::filesystem::path file = dir / (std::to_string(getpid()) + "-" + name);
    // The arguments reach the shell as they are, so callers quote them. The output path is quoted
    // here, which lets the home folder contain spaces.
    const std::string command = "ffmpeg -nostdin -loglevel error -y " + arguments + " '" + file.string() + "'";
    if (std::system(command.c_str()) != 0) return {};
    return file;
}

// The subtitle module, loaded by file name as the player does.
struct SubtitleModule {
    SubtitleModule() {
        const std::filesystem::path path = std::filesystem::path(yrftest::BinDir()) / "subtitle.so";
        module = LoadLibraryW(path.wstring().c_str());
        if (module) {
            create = reinterpret_cast<CreateFromFileFn>(GetProcAddress(module, "CreateFromFile"));
            destroy = reinterpret_cast<DestroyInstanceFn>(GetProcAddress(module, "DestroyInstance"));
        }
    }
    // Returns null if the export is missing or the file is refused. The object is not released
    // here; that is left to the caller, with destroy at hand.
    ISubtitle* Load(const std::filesystem::path& file) const {
        // 65001 is the Windows code page number for UTF-8.
        const int codePages[2] = {-1, 65001};
        ISubtitle* sub = nullptr;
        if (!create || !create(file.wstring().c_str(), codePages, -1, &sub)) return nullptr;
        SubtitleRenderStyle style{};
        std::wcsncpy(style.face, L"Arial", 255);
        style.size = 32;
        style.outlineWidth = 2;
        style.shadowDepth = 2;
        style.colours[0] = 0xFFFFFFFF;
        style.colours[1] = 0xFF000000;
        style.colours[2] = 0xFF000000;
        sub->SetStyle(&style);
        int centred = 1;
        sub->SetCentered(&centred);
        return sub;
    }
    HMODULE module = nullptr;
    CreateFromFileFn create = nullptr;
    DestroyInstanceFn destroy = nullptr;
};

inline std::filesystem::path WriteSrt(const std::string& name, const std::string& body) {
    const char* home = std::getenv("HOME");
    const std::filesystem::path dir = std::filesystem::path(home ? home : "/tmp") / "yrf-subs";
    std::filesystem::create_directories(dir);
    const std::filesystem::path file = dir / (std::to_string(getpid()) + "-" + name);
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // path is returned.
    std::ofstream(file) << body;
    return file;
}

// Pictures at the edges of what the subtitle module may hand over: each Render
// answers the next scripted result.
class ScriptedSubtitle final : public ISubtitle {
public:
    struct Answer {
        int result = RenderNewPicture;
        int width = 0;
        int height = 0; // negative: top-down rows
        int bitCount = 32;
        bool noBits = false;
        int64_t start = 0;
        int64_t stop = 0;
        std::vector<uint8_t> pixels; // handed out as they are, instead of the row pattern
    };
    void Push(const Answer& a) {
        std::lock_guard<std::mutex> g(m_mutex);
        m_answers.push_back(a);
    }
    int kind = SubtitleKindText;
    // Counts every Render call, also those that find no answer queued, and is atomic so that a
    // test can poll it through WaitFor.
    std::atomic<int> renders{0};

    bool SetSyncOffset(int64_t) override { return true; }
    int64_t GetSyncOffset() override { return 0; }
    bool GetLanguages(int*, SubtitleLanguageEntry*) override { return false; }
    bool GetTracks(int*, SubtitleTrackEntry*) override { return false; }
    bool SelectLanguage(int) override { return true; }
    SubtitleLanguageEntry* GetCurrentLanguage(SubtitleLanguageEntry* out) override { return out; }
    int GetKind() override { return kind; }
    bool GetText(int64_t, wchar_t**, int64_t*, int64_t*) override { return false; }
    int Render(int64_t, BITMAPINFOHEADER* header, void** bits, int64_t* start, int64_t* stop, float) override {
        std::lock_guard<std::mutex> g(m_mutex);
        ++renders;
        if (m_answers.empty()) return RenderNothing;
        // A copy, because the erase on the next line would leave a reference pointing at the wrong
        // answer.
        const Answer a = m_answers.front();
        m_answers.erase(m_answers.begin());
        // Any other result leaves the output arguments and the previous pixels untouched.
        if (a.result != RenderNewPicture) return a.result;
        const int rows = a.height < 0 ? -a.height : a.height;
        const size_t width = static_cast<size_t>(std::max(a.width, 0));
        // Row r (in memory order) has value 10 + r in every byte.
        m_pixels.assign(width * rows * 4, 0);
        // The buffer has 4 bytes per pixel whatever bitCount says. With width 2 and 3 rows, bytes
        // 0-7 are 10, 8-15 are 11 and 16-23 are 12.
        for (int r = 0; r < rows; ++r) std::memset(m_pixels.data() + r * width * 4, 10 + r, width * 4);
        // The scripted pixels need not match the size in the header. The buffer belongs to this
        // object and is refilled by the next new picture, so the pointer handed out lasts only
        // until then.
        if (!a.pixels.empty()) m_pixels = a.pixels;
        *header = BITMAPINFOHEADER{};
        header->biSize = sizeof(BITMAPINFOHEADER);
        header->biWidth = a.width;
        header->biHeight = a.height;
        header->biBitCount = static_cast<WORD>(a.bitCount);
        *bits = a.noBits ? nullptr : m_pixels.data();
        if (start) *start = a.start;
        if (stop) *stop = a.stop;
        return RenderNewPicture;
    }
    // The height is stored last, so a test waiting for a new size should wait for the height or
    // for both values.
    bool SetFrameSize(int width, int height) override {
        frameWidth = width;
        frameHeight = height;
        return true;
    }
    bool SetStyle(const SubtitleRenderStyle*) override { return true; }
    bool SetCentered(const int*) override { return true; }
    int64_t GetAdjacentCueTime(int, int64_t, int) override { return INT64_MAX; }
    // Frees nothing: the test owns the object and can still read its counters after the user has
    // let go of it.
    ISubtitle* DeletingDestructor(unsigned) override { return this; }

    std::atomic<int> frameWidth{0};
    std::atomic<int> frameHeight{0};

private:
    std::mutex m_mutex;
    std::vector<Answer> m_answers;
    std::vector<uint8_t> m_pixels;
};

} // namespace yrftest
