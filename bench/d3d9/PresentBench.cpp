// Cost of presenting video: a 1920 x 1080 back buffer shown scaled into a
// 1280 x 720 window, against a plain copy of the 1920 x 1080 frame measured
// in the same run. Also the StretchRect of a 1920 x 1080 YV12 picture into
// the back buffer (the conversion every video frame goes through).

#include "platform/com/ComPtr.h"
#include "platform/d3d9/D3D9Layer.h"
#include "platform/user/UserLayer.h"
#include "platform/user/WinUser.h"

#include "bench/BenchTiming.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// Paints a back buffer and a YV12 surface with eight vertical colour bands, then times a plain
// memory copy, Present and the YV12 to RGB StretchRect with the same number of runs. The copy's
// time is the yardstick by which the other two are divided. After the Present runs one window
// pixel is compared with its band's colour, and a step that fails its check ends the program with
// 1 before any figure is printed.
constexpr UINT kWidth = 1920, kHeight = 1080;

using bench::BestSeconds;

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

} // namespace

int main() {
    vek::user::SelectBackend(vek::user::Backend::Headless);
    WNDCLASSW wc{};
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = L"VekPresentBench";
    RegisterClassW(&wc);
    // A popup has no frame or caption, so the client area is the full 1280 x 720 that the check
    // further down expects.
    HWND window = CreateWindowExW(0, L"VekPresentBench", L"bench", WS_POPUP | WS_VISIBLE, 0, 0, 1280, 720,
                                  nullptr, nullptr, nullptr, nullptr);
    if (!window) {
        std::fprintf(stderr, "no window\n");
        return 1;
    }
    vek::ComPtr<IDirect3D9> d3d;
    d3d.Attach(Direct3DCreate9(D3D_SDK_VERSION));
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = kWidth;
    p.BackBufferHeight = kHeight;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    // The copy swap effect keeps the back buffer's content across Present, so repeated runs show
    // the same bands.
    p.SwapEffect = D3DSWAPEFFECT_COPY;
    p.hDeviceWindow = window;
    p.Windowed = TRUE;
    vek::ComPtr<IDirect3DDevice9> device;
    if (!d3d || FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p,
                                         &device))) {
        std::fprintf(stderr, "no device\n");
        return 1;
    }
    vek::ComPtr<IDirect3DSurface9> back;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    vek::ComPtr<IDirect3DSurface9> video;
    device->CreateOffscreenPlainSurface(kWidth, kHeight, D3DFMT_YV12, D3DPOOL_DEFAULT, &video, nullptr);
    for (int i = 0; i < 8; ++i) {
        // Bands are 1920 / 8 = 240 pixels wide: band 3 spans x 720 to 959, which becomes 480 to
        // 639 in the window.
        RECT band{static_cast<LONG>(i * kWidth / 8), 0, static_cast<LONG>((i + 1) * kWidth / 8),
                  static_cast<LONG>(kHeight)};
        device->ColorFill(back, &band, 0xFF000000u | static_cast<DWORD>(i * 0x1F2F3F));
        device->ColorFill(video, &band, 0xFF000000u | static_cast<DWORD>(i * 0x3F2F1F));
    }

    const size_t bytes = static_cast<size_t>(kWidth) * kHeight * 4;
    // Filling both buffers touches their pages now, which keeps first-use page faults out of the
    // timed copy.
    std::vector<uint8_t> a(bytes, 1), b(bytes, 2);
    const int runs = 30;
    const double copy = BestSeconds(runs, [&] { std::memcpy(b.data(), a.data(), bytes); });
    HRESULT hr = S_OK;
    const double present =
        BestSeconds(runs, [&] { hr = device->Present(nullptr, nullptr, nullptr, nullptr); });
    if (FAILED(hr)) {
        std::fprintf(stderr, "Present failed: 0x%08x\n", static_cast<unsigned>(hr));
        return 1;
    }
    // The figure counts only if the picture really reached the window, scaled.
    auto shown = vek::user::GetWindowSurface(window);
    const UINT band = 3;
    const DWORD expected = static_cast<DWORD>(band * 0x1F2F3F);
    // Centre of band 3 in window pixels: 7 * 1280 / 16 = 560, far from the band's edges, where
    // scaling may blend neighbouring colours.
    const size_t x = (2 * band + 1) * 1280 / 16, y = 360;
    // The size is tested before the pixel is read because the index assumes rows of 1280 pixels.
    // The mask drops the unused X byte.
    if (!shown || shown->width != 1280 || shown->height != 720 ||
        (shown->pixels[y * 1280 + x] & 0xFFFFFFu) != expected) {
        std::fprintf(stderr, "the window does not show the presented picture\n");
        return 1;
    }
    // Both surfaces are 1920 x 1080, so this converts without scaling. hr is S_OK on entry, and a
    // single failed run leaves it at E_FAIL.
    const double convert = BestSeconds(runs, [&] {
        if (FAILED(device->StretchRect(video, nullptr, back, nullptr, D3DTEXF_LINEAR))) hr = E_FAIL;
    });
    if (FAILED(hr)) {
        std::fprintf(stderr, "StretchRect failed\n");
        return 1;
    }

    std::printf("BENCH present.memcpy_1080p %.3f ms\n", copy * 1e3);
    std::printf("BENCH present.1080p_to_720p %.3f ms\n", present * 1e3);
    std::printf("BENCH present.1080p_to_720p.ratio_to_memcpy %.2f x\n", present / copy);
    std::printf("BENCH present.yv12_1080p_to_rgb.ratio_to_memcpy %.2f x\n", convert / copy);
    back = nullptr;
    video = nullptr;
    device = nullptr;
    DestroyWindow(window);
    return 0;
}
