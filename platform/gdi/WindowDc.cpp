// Window and screen device contexts, handed to the window layer through its
// paint hook: a window DC draws into the window's surface, which the Qt back
// end shows; the screen DC measures and makes compatible bitmaps but has no
// pixels of its own (reading it gives black).

#include "platform/gdi/GdiInternal.h"
#include "platform/gdi/BitmapWindows.h"
#include "platform/user/UserLayer.h"
#include "platform/user/WindowPicture.h"
#include "platform/user/WinUser.h"

namespace vek::gdi {
namespace {

// Returns null when hwnd is not a window. Otherwise it creates the DC first and then fills in its
// fields under the GDI lock. Both BeginPaint and GetDC come through here, and a non-null paint
// rectangle is what marks a paint DC.
HDC MakeWindowDc(HWND hwnd, bool whole, const RECT* paint) {
    if (!IsWindow(hwnd)) return nullptr;
    RECT wr{};
    POINT client{0, 0};
    GetWindowRect(hwnd, &wr);
    ClientToScreen(hwnd, &client);
    HDC hdc = NewDc(DcKind::Window, hwnd);
    auto lock = LockGdi();
    auto dc = FindDc(hdc);
    dc->wholeWindow = whole;
    dc->paintDc = paint != nullptr;
    // Distance from the window's corner to its client corner: a window at (100,100) whose client
    // area starts at (104,126) gives (4,26).
    if (whole) dc->surfaceOrigin = POINT{client.x - wr.left, client.y - wr.top};
    if (paint)
        dc->visRgn =
            QRegion(QRect(paint->left, paint->top, paint->right - paint->left, paint->bottom - paint->top));
    return hdc;
}

// A DC that never took the surface changed no pixel: nothing to show again.
void Changed(const std::shared_ptr<DcObj>& dc, bool drawn, const RECT* rect) {
    if (dc->hwnd && drawn) vek::user::SurfaceChanged(dc->hwnd, rect);
}

class Provider final : public vek::user::PaintDCProvider {
public:
    HDC BeginPaint(HWND hwnd, const RECT& paint) override { return MakeWindowDc(hwnd, false, &paint); }
    void EndPaint(HWND hwnd, HDC hdc) override {
        std::shared_ptr<DcObj> dc;
        bool drawn = false;
        {
            auto lock = LockGdi();
            dc = FindDc(hdc);
            if (!dc || dc->dcKind != DcKind::Window || dc->hwnd != hwnd) return;
            // Read before the handle goes: a target exists only if WindowTarget was asked for one.
            // The local shared_ptr keeps the object alive after RemoveObject, so its region can
            // still be read once the lock is released.
            drawn = dc->windowTarget != nullptr;
            RemoveObject(hdc);
        }
        RECT r{};
        if (dc->visRgn) {
            QRect b = dc->visRgn->boundingRect();
            // QRect's right() and bottom() are inclusive while RECT's edges are exclusive, hence
            // the + 1: a paint rectangle from 10 to 50 has right() 49 and comes back as 50.
            r = RECT{b.left(), b.top(), b.right() + 1, b.bottom() + 1};
        }
        Changed(dc, drawn, dc->visRgn ? &r : nullptr);
    }
    HDC GetDC(HWND hwnd, bool whole) override {
        if (!hwnd) return NewDc(DcKind::Screen, nullptr);
        return MakeWindowDc(hwnd, whole, nullptr);
    }
    int ReleaseDC(HWND hwnd, HDC hdc) override {
        std::shared_ptr<DcObj> dc;
        bool drawn = false;
        {
            auto lock = LockGdi();
            dc = FindDc(hdc);
            // A screen DC is released with a null hwnd, matching how GetDC made it. Memory DCs are
            // refused with 0 and stay alive.
            if (!dc || dc->dcKind == DcKind::Memory || dc->hwnd != hwnd) return 0;
            drawn = dc->windowTarget != nullptr;
            RemoveObject(hdc);
        }
        Changed(dc, drawn, nullptr);
        return 1;
    }
    bool EraseBackground(HWND hwnd, HDC hdc, HBRUSH brush) override {
        RECT r;
        if (!GetClientRect(hwnd, &r)) return false;
        return ::FillRect(hdc, &r, brush) != 0;
    }
};

Provider g_provider;

// Registers the provider during static initialization. It must stay below g_provider, since
// objects in one source file are constructed in order of definition.
struct Install {
    Install() { vek::user::SetPaintDCProvider(&g_provider); }
} g_install;

} // namespace

// Wraps the window's surface in a bitmap on first use and caches it. The cached pointer doubles as
// the "drawn" flag read by EndPaint and ReleaseDC. A missing surface is not cached, so a later
// call tries again.
BitmapObj* DcObj::WindowTarget() const {
    if (windowTarget || !hwnd) return windowTarget.get();
    auto surface = vek::user::GetWindowSurface(hwnd);
    if (!surface) return nullptr;
    auto bmp = std::make_shared<BitmapObj>();
    // Holding the surface keeps the pixels that bits points into alive.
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
    windowTarget = std::move(bmp);
    return windowTarget.get();
}

bool ShowBitmapInWindow(HWND hwnd, HBITMAP bitmap) {
    auto picture = std::make_shared<vek::user::WindowPicture>();
    {
        auto lock = LockGdi();
        auto b = FindAs<BitmapObj>(bitmap, Kind::Bitmap);
        if (!b || !b->s.Valid() || !b->s.Is32Plain() || b->window) return false;
        picture->bits = b->s.bits;
        picture->width = b->s.width;
        picture->height = b->s.height;
        picture->stride = b->s.stride;
        picture->bottomUp = b->s.bottomUp;
        picture->keep = b; // the pixels outlive the handle while shown
    }
    return vek::user::SetWindowPicture(hwnd, std::move(picture));
}

bool WindowShowsBitmap(HWND hwnd, HBITMAP bitmap) {
    auto picture = vek::user::GetWindowPicture(hwnd);
    if (!picture) return false;
    auto lock = LockGdi();
    auto b = FindAs<BitmapObj>(bitmap, Kind::Bitmap);
    // Comparing the object as well as the handle's lookup matters because a handle value alone
    // does not prove it is the same bitmap.
    return b && picture->keep == b && picture->bits == b->s.bits;
}

} // namespace vek::gdi
