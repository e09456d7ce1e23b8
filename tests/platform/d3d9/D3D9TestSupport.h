/*
 * Gives a test what it needs to draw with Direct3D 9 and check the resulting pixels. A test opens
 * a window, hands its handle and a Direct3D object to the device helper, draws, and then looks at
 * the result in one of two places: the window layer's client pixels, which show what was
 * presented, or a surface, which is locked and copied into a vector. Render targets that cannot be
 * locked go through a system-memory copy first. The window has to outlive whatever is presented to
 * it. Failures are reported through GoogleTest, so the helpers belong inside a running test.
 */
#pragma once
// Shared pieces of the Direct3D 9 layer's tests: a window, a device on it,
// and reading and writing surface pixels.

#include "platform/com/ComPtr.h"
#include "platform/d3d9/D3D9Layer.h"
#include "platform/user/UserLayer.h"
#include "platform/user/WinUser.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace d3d9test {

using vek::ComPtr;

// Attach takes over the reference that a create call handed out, so whoever adopts a pointer must
// not also call Release for that reference.
template <class T> ComPtr<T> Adopt(T* p) {
    ComPtr<T> holder;
    holder.Attach(p);
    return holder;
}

inline LRESULT CALLBACK PlainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Answering 1 says the background is already erased, so default processing paints nothing over
    // the pixels a test is about to check.
    if (msg == WM_ERASEBKGND) return 1;
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// A top-level window with a client area of the given size.
class TestWindow {
public:
    TestWindow(int width, int height, DWORD style = WS_POPUP | WS_VISIBLE) {
        // The static runs the registration once, for the first window made; a second
        // RegisterClassW with the same class name would fail.
        static const bool registered = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = PlainProc;
            wc.lpszClassName = L"VekD3D9Test";
            return RegisterClassW(&wc) != 0;
        }();
        (void)registered;
        // These are outer window sizes. They equal the client size for the default WS_POPUP style,
        // which has no frame; a style with a caption leaves a smaller client area.
        m_hwnd = CreateWindowExW(0, L"VekD3D9Test", L"d3d9", style, 20, 20, width, height, nullptr, nullptr,
                                 nullptr, nullptr);
    }
    ~TestWindow() {
        if (m_hwnd) DestroyWindow(m_hwnd);
    }
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;
    HWND hwnd() const { return m_hwnd; }
    // The window layer's pixels of the client area (0xAARRGGBB, top-down).
    uint32_t Pixel(int x, int y) const {
        // Indexes the pixels as y * width + x, so (119, 89) in a 120 pixel wide window reads entry
        // 10799. The window must still exist and the point must lie inside its client area.
        auto surface = vek::user::GetWindowSurface(m_hwnd);
        return surface
            ->pixels[static_cast<size_t>(y) * static_cast<size_t>(surface->width) + static_cast<size_t>(x)];
    }
    void FillClient(uint32_t value) const {
        auto surface = vek::user::GetWindowSurface(m_hwnd);
        std::fill(surface->pixels.begin(), surface->pixels.end(), value);
    }

private:
    HWND m_hwnd = nullptr;
};

// Fields not set here stay zero, including BackBufferCount. Zero sizes, a zero count and the
// unknown format are left for device creation to complete.
inline D3DPRESENT_PARAMETERS WindowedParams(HWND window, UINT width, UINT height,
                                            D3DSWAPEFFECT effect = D3DSWAPEFFECT_COPY, DWORD flags = 0) {
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = width;
    p.BackBufferHeight = height;
    p.BackBufferFormat = D3DFMT_UNKNOWN;
    p.SwapEffect = effect;
    p.hDeviceWindow = window;
    p.Windowed = TRUE;
    p.Flags = flags;
    return p;
}

// Creates a multithreaded device with a lockable back buffer by default, so ReadArgb can lock it
// directly. A failed creation is recorded as a test failure and gives an empty holder, which
// callers must check before use.
inline ComPtr<IDirect3DDevice9> MakeDevice(IDirect3D9* d3d, HWND window, UINT width, UINT height,
                                           DWORD presentFlags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER,
                                           D3DSWAPEFFECT effect = D3DSWAPEFFECT_COPY) {
    D3DPRESENT_PARAMETERS p = WindowedParams(window, width, height, effect, presentFlags);
    IDirect3DDevice9* device = nullptr;
    HRESULT hr =
        d3d->CreateDevice(0, D3DDEVTYPE_HAL, window,
                          D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED, &p, &device);
    EXPECT_EQ(hr, D3D_OK);
    return Adopt(device);
}

// 32-bit pixels of a lockable surface, row by row.
inline std::vector<uint32_t> ReadArgb(IDirect3DSurface9* surface) {
    D3DSURFACE_DESC desc{};
    surface->GetDesc(&desc);
    D3DLOCKED_RECT lr{};
    std::vector<uint32_t> out;
    // An empty vector means the surface could not be locked, so check the size before indexing
    // when that is possible.
    if (surface->LockRect(&lr, nullptr, D3DLOCK_READONLY) != D3D_OK) return out;
    out.resize(static_cast<size_t>(desc.Width) * desc.Height);
    // Rows are copied one at a time because the pitch may be larger than Width * 4, while the
    // vector is packed without gaps.
    for (UINT y = 0; y < desc.Height; ++y)
        std::memcpy(&out[static_cast<size_t>(y) * desc.Width], static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch,
                    desc.Width * 4);
    surface->UnlockRect();
    return out;
}

inline void WriteArgb(IDirect3DSurface9* surface, const std::vector<uint32_t>& pixels) {
    D3DSURFACE_DESC desc{};
    surface->GetDesc(&desc);
    D3DLOCKED_RECT lr{};
    // ASSERT leaves only this function, so the calling test goes on after a failed lock unless it
    // checks for fatal failures itself.
    ASSERT_EQ(surface->LockRect(&lr, nullptr, 0), D3D_OK);
    // The vector must hold at least Width * Height entries, packed row by row.
    for (UINT y = 0; y < desc.Height; ++y)
        std::memcpy(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch,
                    &pixels[static_cast<size_t>(y) * desc.Width], desc.Width * 4);
    surface->UnlockRect();
}

// The pixels of any default-pool render target through a system-memory copy.
inline std::vector<uint32_t> ReadRenderTarget(IDirect3DDevice9* device, IDirect3DSurface9* target) {
    D3DSURFACE_DESC desc{};
    target->GetDesc(&desc);
    IDirect3DSurface9* copy = nullptr;
    // GetRenderTargetData needs a system-memory destination of the same size and format, so both
    // are taken from the target's description.
    EXPECT_EQ(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM,
                                                  &copy, nullptr),
              D3D_OK);
    auto holder = Adopt(copy);
    EXPECT_EQ(device->GetRenderTargetData(target, copy), D3D_OK);
    return ReadArgb(copy);
}

// Shifts 24, 16, 8 and 0 pick alpha, red, green and blue: Channel(0xFF112233, 16) gives 0x11,
// which is 17. The int result lets callers subtract channels without wrapping.
inline int Channel(uint32_t argb, int shift) {
    return static_cast<int>((argb >> shift) & 255);
}

} // namespace d3d9test
