#pragma once
// What the window layer offers beyond the Windows functions: the choice of back
// end, the clock its timers run on, posting messages that own what they carry,
// the paint hook of the drawing layer, window surfaces, the headless desktop and
// synthetic input.
//
// Back ends. Qt: every window of the GUI thread (the thread of the
// QApplication) that is not message-only gets a QWidget; Qt's input, focus,
// activation and geometry events become the WM_* messages, and the GUI thread's
// message waits keep Qt's events flowing. Windows of other threads have no
// widget (they are hidden or message-only in practice) and behave as headless.
// Headless: the same message machinery with no display; geometry, visibility
// and focus are recorded, input comes from the synthetic input functions below.
// The back end is chosen when the first window is made: VEK_USER_BACKEND=headless
// or =qt forces one; otherwise Qt when a QApplication exists, headless when not.
// StartGui makes the QApplication when a display platform is available.

#include "platform/user/UserDefs.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vek::user {

enum class Backend { Headless, Qt };

// FindWindow among this process's top-level windows only: it never asks the
// user's other processes, so it does not wait.
HWND FindThisProcessWindow(const std::wstring& className, const std::wstring& windowName);

// Makes the QApplication (when none exists) if Qt can reach a platform
// (QT_QPA_PLATFORM, DISPLAY or WAYLAND_DISPLAY set) and VEK_USER_BACKEND does
// not ask for headless; selects the back end accordingly. True for Qt.
bool StartGui(int& argc, char** argv);
// Selects a back end; refused (false) while windows exist or for Qt without a QApplication.
bool SelectBackend(Backend backend);
// The application's shared OpenGL context, which the web view draws through:
// made on the GUI thread when the first browser is made, not at start-up, so
// that a player that never shows a page never loads the OpenGL driver (with a
// software driver that is tens of MB). True when it exists (made here, or by a
// program that asked for Qt::AA_ShareOpenGLContexts before its QApplication).
bool EnsureSharedOpenGlContext();
Backend ActiveBackend();

// ---- clock ----
// Timers and message times run on GetTickCount. Tests switch to a manual clock
// that moves only when told (AdvanceClock); waits for timers then end when the
// clock is advanced, not by real time.
void UseManualClock(bool manual, DWORD startMs = 0);
void AdvanceClock(DWORD ms);

// ---- messages that own what they carry ----
// Posts a message whose parameters own an object. Ownership passes to the call
// in every case: when the message is retrieved, the receiver owns the object;
// when it is dropped undelivered (the window is destroyed, the thread ends, the
// post fails) the deleter runs (on the thread that drops it).
BOOL PostMessageOwned(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, std::function<void()> deleter);
BOOL PostThreadMessageOwned(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam,
                            std::function<void()> deleter);

// ---- threads that own windows ----
// Waits until `finished` (an event the thread sets as its last step) is set,
// serving meanwhile the messages other threads send to this one, then joins
// the thread. A thread that destroys a child window notifies the parent's
// thread synchronously: a plain join from that thread would wait for a thread
// that waits for it.
void JoinWindowThread(std::thread& thread, HANDLE finished);

// ---- who sends copied data ----
// Inside the handling of a sent WM_COPYDATA: the process that sent it (this
// process's id for a send within the process); 0 outside such a handler. The
// window handle in the message's wParam is only the sender's claim; this is
// what the layer knows.
DWORD GetCopyDataSenderProcessId();
// The process that owns a window, of this process or of another process of
// the user; 0 for no window.
DWORD GetWindowProcessId(HWND hwnd);

// ---- what the desktop shows ----
// The title the desktop (window manager, task bar, window switcher) shows for
// a top-level window in place of its window text, which the program may use
// as a marker of its own (skin windows are all titled with their class name);
// empty: the window text again. The window text itself does not change.
// False for no window.
bool SetWindowDesktopTitle(HWND hwnd, const std::wstring& title);
// The title the desktop shows for a window: its desktop title, else its text.
std::wstring GetWindowDesktopTitle(HWND hwnd);

// ---- painting ----
// The drawing layer plugs its device contexts in here. BeginPaint/EndPaint,
// GetDC/GetWindowDC/ReleaseDC and the default WM_ERASEBKGND call it; without a
// provider they return a null DC (the update region is still validated).
class PaintDCProvider {
public:
    virtual ~PaintDCProvider() = default;
    virtual HDC BeginPaint(HWND hwnd, const RECT& paint) = 0;
    virtual void EndPaint(HWND hwnd, HDC dc) = 0;
    virtual HDC GetDC(HWND hwnd, bool wholeWindow) = 0;
    virtual int ReleaseDC(HWND hwnd, HDC dc) = 0;
    // Fills the client area with the class background; true when it did.
    virtual bool EraseBackground(HWND hwnd, HDC dc, HBRUSH brush) = 0;
};
void SetPaintDCProvider(PaintDCProvider* provider);

// ---- menu bar ----
// Menus belong to the control layer; this layer asks it for a top-level
// window's menu bar: its height (0: none) when it sizes the client area and
// hit-tests (HTMENU; the bar lies right above the client area), and what a
// click on it (HTMENU), Alt with a letter (WM_SYSCHAR) or Alt or F10 alone does. The control
// layer paints the bar with the rest of the non-client area.
class MenuBarProvider {
public:
    virtual ~MenuBarProvider() = default;
    virtual int Height(HWND hwnd) = 0;
    virtual void Click(HWND hwnd, POINT screen) = 0;
    // True when the letter opened an item of the bar.
    virtual bool Key(HWND hwnd, WCHAR letter) = 0;
    // Alt or F10 pressed and released alone (WM_SYSCOMMAND SC_KEYMENU without a
    // letter): the keyboard takes the bar, its first item selected.
    virtual void Navigate(HWND hwnd) = 0;
};
void SetMenuBarProvider(MenuBarProvider* provider);
// After the window's menu came or went: the client area is sized again.
void MenuBarChanged(HWND hwnd);

// Memory for large pixel buffers that are drawn over in whole (window
// surfaces, back buffers). Where the system backs memory with large pages on
// request (Linux's transparent huge pages in "madvise" mode, Debian's default)
// it is asked to: a new full-screen buffer then comes in with a few page
// faults instead of thousands, which on a virtual machine take tens of
// milliseconds. Buffers under one large page (2 MiB) are plain heap blocks.
void* AllocatePixels(size_t bytes);
void FreePixels(void* pixels, size_t bytes);
// The same request for memory that is mapped already: its whole large pages
// (a buffer is never rounded up to one). Nothing for small buffers.
void AdviseLargePages(void* pixels, size_t bytes);
template <class T> struct PixelAllocator {
    using value_type = T;
    PixelAllocator() = default;
    template <class U> PixelAllocator(const PixelAllocator<U>&) {}
    T* allocate(size_t n) { return static_cast<T*>(AllocatePixels(n * sizeof(T))); }
    void deallocate(T* p, size_t n) { FreePixels(p, n * sizeof(T)); }
    template <class U> bool operator==(const PixelAllocator<U>&) const { return true; }
};

// A window's pixels: the client area as 32-bit BGRA rows, top-down, which the
// Qt back end shows in the window. The drawing layer paints into it and calls
// SurfaceChanged; the buffer is replaced (not resized) when the client size
// changes, so a holder keeps a valid, detached buffer.
//
// Pixels are written on any thread (a video renderer presents on its
// streaming thread) and read on the GUI thread, so every access to `pixels`
// holds SurfaceMutex: one process-wide recursive lock, which the drawing layer
// also takes as its own lock for all of its work. While holding it a thread may
// call into the window layer, but must not wait for another thread.
struct WindowSurface {
    std::vector<uint32_t, PixelAllocator<uint32_t>> pixels;
    int width = 0;
    int height = 0;
};
std::recursive_mutex& SurfaceMutex();
inline std::unique_lock<std::recursive_mutex> LockSurfaces() {
    return std::unique_lock<std::recursive_mutex>(SurfaceMutex());
}
std::shared_ptr<WindowSurface> GetWindowSurface(HWND hwnd);
void SurfaceChanged(HWND hwnd, const RECT* rect);

// ---- cursor ----
// The control layer shows cursor objects: SetCursor hands the cursor to the
// provider with the window it is shown over (the capture window, else the
// window under the mouse; null when there is none).
class CursorProvider {
public:
    virtual ~CursorProvider() = default;
    virtual void Show(HWND hwnd, HCURSOR cursor) = 0;
};
void SetCursorProvider(CursorProvider* provider);

// ---- window creation ----
// The control layer prepares the widgets of new windows (file drops): the
// observer runs on the creating thread for every window, its widget made,
// before WM_NCCREATE.
using WindowCreatedObserver = void (*)(HWND hwnd);
void SetWindowCreatedObserver(WindowCreatedObserver observer);

// ---- wallpaper ----
// SystemParametersInfoW(SPI_SETDESKWALLPAPER) changes the desktop's own setting
// through `gsettings` (org.gnome.desktop.background) with the style recorded
// under HKEY_CURRENT_USER "Control Panel\Desktop" ("TileWallpaper",
// "WallpaperStyle"); FALSE with ERROR_NOT_SUPPORTED where the desktop has no
// such facility. This is the file URI it hands over: absolute, every byte but
// the unreserved characters and '/' percent-encoded; empty for an empty path
// or one holding a zero character.
std::string WallpaperUri(const std::wstring& path);

// ---- headless desktop ----
struct MonitorDesc {
    RECT rect;
    RECT work;
    bool primary;
};
// Replaces the monitors of the headless desktop (one 1920x1080 monitor with a
// 40-pixel taskbar at the bottom by default). Ignored under Qt, which reports its screens.
void SetHeadlessMonitors(const std::vector<MonitorDesc>& monitors);

// ---- synthetic input (headless back end; also accepted under Qt) ----
// Mouse buttons: 1 left, 2 right, 3 middle, 4 first extra, 5 second extra.
// Modifiers are taken from the keys held (SendKey). Input goes where the
// display would send it: the capture window, or the window under the point.
void SendMouseMove(POINT screen);
void SendMouseButton(POINT screen, UINT button, bool down);
void SendMouseWheel(POINT screen, int delta, bool horizontal = false);
// A key by virtual-key code; the text is what the key types (computed for a US
// layout when not given).
void SendKey(UINT vk, bool down);
void SendKeyText(UINT vk, bool down, const std::wstring& text);

// Removes the socket through which other processes reach this process's
// windows, for a process that leaves by _exit (a normal exit removes it).
void RemoveWindowServerSocket();

namespace testing {
// Cross-process requests are refused unless the peer runs as the same user.
// This replaces the peer's credentials as read from the socket (to show the
// refusal without a second account); reset with -1.
void OverridePeerUid(long long uid);
// The socket of this process's window server (empty until it runs).
std::string ServerSocketPath();
} // namespace testing

} // namespace vek::user
