// Window and screen device contexts, handed to the window layer through its
// paint hook: a window DC draws into the window's surface, which the Qt back
// end shows; the screen DC measures and makes compatible bitmaps but has no
// pixels of its own (reading it gives black).

#include "platform/gdi/GdiInternal.h"
#include "platform/user/UserLayer.h"
#include "platform/user/WinUser.h"

namespace vek::gdi {
namespace {

HDC MakeWindowDc(HWND hwnd, bool whole, const RECT* paint) {
    auto surface = vek::user::GetWindowSurface(hwnd);
    if (!surface) return nullptr;
    RECT wr{}, cr{};
    POINT client{0, 0};
    GetWindowRect(hwnd, &wr);
    GetClientRect(hwnd, &cr);
    ClientToScreen(hwnd, &client);
    auto bmp = std::make_shared<BitmapObj>();
    bmp->window = surface;
    bmp->s.bits = surface->width > 0 && surface->height > 0
                      ? reinterpret_cast<uint8_t*>(surface->pixels.data())
                      : nullptr;
    bmp->s.width = surface->width;
    bmp->s.height = surface->height;
    bmp->s.stride = surface->width * 4;
    bmp->s.bpp = 32;
    bmp->s.bottomUp = false;
    bmp->s.windowSurface = true;
    HDC hdc = NewDc(DcKind::Window, hwnd);
    auto lock = LockGdi();
    auto dc = FindDc(hdc);
    dc->windowTarget = bmp;
    dc->wholeWindow = whole;
    dc->paintDc = paint != nullptr;
    if (whole) dc->surfaceOrigin = POINT{client.x - wr.left, client.y - wr.top};
    if (paint)
        dc->visRgn =
            QRegion(QRect(paint->left, paint->top, paint->right - paint->left, paint->bottom - paint->top));
    return hdc;
}

void Changed(const std::shared_ptr<DcObj>& dc, const RECT* rect) {
    if (dc->hwnd) vek::user::SurfaceChanged(dc->hwnd, rect);
}

class Provider final : public vek::user::PaintDCProvider {
public:
    HDC BeginPaint(HWND hwnd, const RECT& paint) override { return MakeWindowDc(hwnd, false, &paint); }
    void EndPaint(HWND hwnd, HDC hdc) override {
        std::shared_ptr<DcObj> dc;
        {
            auto lock = LockGdi();
            dc = FindDc(hdc);
            if (!dc || dc->dcKind != DcKind::Window || dc->hwnd != hwnd) return;
            RemoveObject(hdc);
        }
        RECT r{};
        if (dc->visRgn) {
            QRect b = dc->visRgn->boundingRect();
            r = RECT{b.left(), b.top(), b.right() + 1, b.bottom() + 1};
        }
        Changed(dc, dc->visRgn ? &r : nullptr);
    }
    HDC GetDC(HWND hwnd, bool whole) override {
        if (!hwnd) return NewDc(DcKind::Screen, nullptr);
        return MakeWindowDc(hwnd, whole, nullptr);
    }
    int ReleaseDC(HWND hwnd, HDC hdc) override {
        std::shared_ptr<DcObj> dc;
        {
            auto lock = LockGdi();
            dc = FindDc(hdc);
            if (!dc || dc->dcKind == DcKind::Memory || dc->hwnd != hwnd) return 0;
            RemoveObject(hdc);
        }
        Changed(dc, nullptr);
        return 1;
    }
    bool EraseBackground(HWND hwnd, HDC hdc, HBRUSH brush) override {
        RECT r;
        if (!GetClientRect(hwnd, &r)) return false;
        return ::FillRect(hdc, &r, brush) != 0;
    }
};

Provider g_provider;

struct Install {
    Install() { vek::user::SetPaintDCProvider(&g_provider); }
} g_install;

} // namespace

} // namespace vek::gdi
