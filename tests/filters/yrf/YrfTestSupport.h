#pragma once
// Shared pieces of the renderer module's tests: the Qt application (made on
// the main thread before any text is drawn, as the player does), a window,
// the module loaded by file name, waiting for the layer workers, and clips
// made with the ffmpeg tool.

#include "filters/yrf/IYRF.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/ComPtr.h"
#include "platform/core/Module.h"
#include "platform/d3d9/D3D9Layer.h"
#include "platform/user/UserLayer.h"
#include "platform/user/WinUser.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>

namespace yrftest {

using vek::ComPtr;

inline void EnsureApp() {
    static QApplication* app = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "test_filters_yrf";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    (void)app;
}

// The layer workers render on their own threads: wait for what they make.
inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

inline LRESULT CALLBACK PlainWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_ERASEBKGND) return 1;
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// A top-level window with a client area of the given size.
class Window {
public:
    Window(int width, int height, DWORD style = WS_POPUP | WS_VISIBLE) {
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
        if (m_hwnd && IsWindow(m_hwnd)) DestroyWindow(m_hwnd);
    }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    HWND hwnd() const { return m_hwnd; }
    // 0xAARRGGBB of the client area as shown.
    uint32_t Pixel(int x, int y) const {
        auto surface = vek::user::GetWindowSurface(m_hwnd);
        auto lock = vek::user::LockSurfaces();
        return surface->pixels[static_cast<size_t>(y) * static_cast<size_t>(surface->width) + static_cast<size_t>(x)];
    }
    std::vector<uint32_t> Pixels(int* width = nullptr, int* height = nullptr) const {
        auto surface = vek::user::GetWindowSurface(m_hwnd);
        auto lock = vek::user::LockSurfaces();
        if (width) *width = surface->width;
        if (height) *height = surface->height;
        return surface->pixels;
    }

private:
    HWND m_hwnd = nullptr;
};

inline int Red(uint32_t argb) {
    return static_cast<int>((argb >> 16) & 255);
}
inline int Green(uint32_t argb) {
    return static_cast<int>((argb >> 8) & 255);
}
inline int Blue(uint32_t argb) {
    return static_cast<int>(argb & 255);
}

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
        m_module = LoadLibraryW(path.wstring().c_str());
        if (m_module)
            m_getClassObject =
                reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(m_module, "DllGetClassObject"));
    }
    bool Loaded() const { return m_getClassObject != nullptr; }
    HRESULT GetClassObject(REFCLSID clsid, IClassFactory** factory) const {
        return m_getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(factory));
    }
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
    const std::filesystem::path file = dir / (std::to_string(getpid()) + "-" + name);
    const std::string command = "ffmpeg -nostdin -loglevel error -y " + arguments + " '" + file.string() + "'";
    if (std::system(command.c_str()) != 0) return {};
    return file;
}

} // namespace yrftest
