// OLE pictures (see OlePicture.h).

#include "platform/gdi/OlePicture.h"
#include "platform/gdi/Cursors.h"
#include "platform/gdi/GpInternal.h"

#include <atomic>
#include <cstring>

namespace {

// Turns encoded image bytes from a stream into a reference-counted COM picture and draws it into
// device contexts. OleLoadPicture reads and decodes the data, then fills a new Picture through
// either SetIcon or MakeBitmap before handing it out; later calls test icon_ to tell the two kinds
// apart. The encoded bytes stay with the object so that SaveAsFile can write them back unchanged.
// Sizes leave in HIMETRIC, and Render brings HIMETRIC source coordinates back to pixels, both at a
// fixed 96 pixels per inch.
LONG ToHimetric(int pixels) {
    return MulDiv(pixels, 2540, 96);
}
// Undoes ToHimetric. MulDiv rounds to nearest, so whole pixel sizes survive the round trip: 100
// pixels become 2646, and 2646 gives 100 again.
int ToPixels(LONG himetric) {
    return MulDiv(himetric, 96, 2540);
}

// Owns its bitmap or icon, including an icon passed to SetIcon, and frees it on destruction.
// Release ends in delete this, so an instance must come from new.
class Picture final : public IPicture {
public:
    Picture(std::vector<uint8_t> data, int width, int height)
        : data_(std::move(data)), width_(width), height_(height) {}
    ~Picture() {
        if (bitmap_) DeleteObject(bitmap_);
        if (icon_) DestroyIcon(icon_);
        if (selectDc_) DeleteDC(selectDc_);
    }

    bool MakeBitmap(const Gdiplus::GpBitmap& b, bool alpha) {
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bi.bmiHeader.biWidth = b.width;
        bi.bmiHeader.biHeight = b.height; // bottom-up, as OLE pictures are
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        bitmap_ = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (!bitmap_) return false;
        auto* px = static_cast<uint32_t*>(bits);
        for (int y = 0; y < b.height; ++y)
            for (int x = 0; x < b.width; ++x) {
                uint32_t v = Gdiplus::ReadArgb(b, x, y);
                // Decoded row 0 is the top of the image but a bottom-up DIB stores it last: with a
                // height of 3, y = 0 lands in row 2. Rows of 32-bit pixels need no padding, so the
                // width alone is the stride. Without alpha the top byte is cleared.
                px[static_cast<size_t>(b.height - 1 - y) * b.width + x] = alpha ? v : (v & 0xFFFFFF);
            }
        alpha_ = alpha;
        return true;
    }
    void SetIcon(HICON icon) { icon_ = icon; }

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IPicture) {
            *out = static_cast<IPicture*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    STDMETHODIMP_(ULONG) Release() override {
        // Keep the new count in a local, because refs_ is gone after delete this.
        ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }

    // IPicture
    STDMETHODIMP get_Handle(OLE_HANDLE* handle) override {
        if (!handle) return E_POINTER;
        // The handle is lent, not given: the picture still deletes it when the last reference
        // goes.
        HGDIOBJ h = icon_ ? reinterpret_cast<HGDIOBJ>(icon_) : bitmap_;
        *handle = static_cast<OLE_HANDLE>(reinterpret_cast<uintptr_t>(h));
        return S_OK;
    }
    STDMETHODIMP get_hPal(OLE_HANDLE* palette) override {
        if (!palette) return E_POINTER;
        *palette = 0;
        return S_OK;
    }
    STDMETHODIMP get_Type(SHORT* type) override {
        if (!type) return E_POINTER;
        *type = icon_ ? PICTYPE_ICON : PICTYPE_BITMAP;
        return S_OK;
    }
    STDMETHODIMP get_Width(OLE_XSIZE_HIMETRIC* width) override {
        if (!width) return E_POINTER;
        *width = ToHimetric(width_);
        return S_OK;
    }
    STDMETHODIMP get_Height(OLE_YSIZE_HIMETRIC* height) override {
        if (!height) return E_POINTER;
        *height = ToHimetric(height_);
        return S_OK;
    }
    STDMETHODIMP Render(HDC hdc, LONG x, LONG y, LONG cx, LONG cy, OLE_XPOS_HIMETRIC xSrc,
                        OLE_YPOS_HIMETRIC ySrc, OLE_XSIZE_HIMETRIC cxSrc, OLE_YSIZE_HIMETRIC cySrc,
                        LPCRECT) override {
        if (!hdc) return E_INVALIDARG;
        if (cx == 0 || cy == 0) return E_INVALIDARG;
        // HIMETRIC has y up: the source top is the picture height less ySrc
        int sx = ToPixels(xSrc), sw = ToPixels(cxSrc);
        // The usual call passes ySrc as the full height and cySrc as its negative. For 100 pixels
        // that is 2646 and -2646, giving sTop = ToPixels(0) = 0 and sh = 100, the whole image
        // upright.
        int sTop = ToPixels(ToHimetric(height_) - ySrc), sh = ToPixels(-cySrc);
        if (icon_) {
            // Icons are drawn whole; the source rectangle has no effect on them.
            if (!DrawIconEx(hdc, x, y, icon_, cx, cy, 0, nullptr, DI_NORMAL)) return E_FAIL;
            return S_OK;
        }
        HDC mem = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(mem, bitmap_);
        BOOL ok;
        // A negative source extent goes to StretchBlt instead, which can mirror but copies the
        // colours without blending.
        if (alpha_ && sh > 0 && sw > 0) {
            // straight alpha in the DIB: blend through a premultiplied copy
            BITMAPINFO bi{};
            bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
            bi.bmiHeader.biWidth = width_;
            bi.bmiHeader.biHeight = height_;
            bi.bmiHeader.biPlanes = 1;
            bi.bmiHeader.biBitCount = 32;
            void* bits = nullptr;
            HBITMAP pre = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
            DIBSECTION ds{};
            GetObject(bitmap_, sizeof ds, &ds);
            const auto* src = static_cast<const uint32_t*>(ds.dsBm.bmBits);
            auto* dst = static_cast<uint32_t*>(bits);
            // Both DIBs are bottom-up and of equal size, so one index serves both. Testing pre in
            // the condition skips the loop when there is no memory to write to.
            for (size_t i = 0; pre && i < static_cast<size_t>(width_) * height_; ++i) {
                uint32_t v = src[i], a = v >> 24;
                // Scales a channel by alpha with rounding: c = 100 at a = 128 gives 12927 / 255 =
                // 50, while a = 255 leaves c unchanged.
                auto m = [a](uint32_t c) { return (c * a + 127) / 255; };
                dst[i] = (a << 24) | (m((v >> 16) & 0xFF) << 16) | (m((v >> 8) & 0xFF) << 8) | m(v & 0xFF);
            }
            HDC preDc = CreateCompatibleDC(nullptr);
            HGDIOBJ oldPre = SelectObject(preDc, pre);
            BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
            ok = pre && AlphaBlend(hdc, x, y, cx, cy, preDc, sx, sTop, sw, sh, bf);
            SelectObject(preDc, oldPre);
            DeleteDC(preDc);
            DeleteObject(pre);
        } else {
            // The DC belongs to the caller, so its stretch mode is put back afterwards.
            int oldMode = SetStretchBltMode(hdc, COLORONCOLOR);
            ok = StretchBlt(hdc, x, y, cx, cy, mem, sx, sTop, sw, sh, SRCCOPY);
            SetStretchBltMode(hdc, oldMode);
        }
        SelectObject(mem, old);
        DeleteDC(mem);
        return ok ? S_OK : E_FAIL;
    }
    STDMETHODIMP set_hPal(OLE_HANDLE) override { return S_OK; }
    STDMETHODIMP get_CurDC(HDC* hdc) override {
        if (!hdc) return E_POINTER;
        *hdc = selectDc_;
        return S_OK;
    }
    STDMETHODIMP SelectPicture(HDC hdcIn, HDC* hdcOut, OLE_HANDLE* bitmapOut) override {
        if (icon_) return E_FAIL;
        if (hdcOut) *hdcOut = selectDc_;
        HGDIOBJ prev = SelectObject(hdcIn, bitmap_);
        if (!prev) return E_FAIL;
        selectDc_ = nullptr;
        if (bitmapOut) *bitmapOut = static_cast<OLE_HANDLE>(reinterpret_cast<uintptr_t>(prev));
        return S_OK;
    }
    STDMETHODIMP get_KeepOriginalFormat(BOOL* keep) override {
        if (!keep) return E_POINTER;
        *keep = keep_;
        return S_OK;
    }
    STDMETHODIMP put_KeepOriginalFormat(BOOL keep) override {
        keep_ = keep;
        return S_OK;
    }
    STDMETHODIMP PictureChanged() override { return S_OK; }
    STDMETHODIMP SaveAsFile(IStream* stream, BOOL, LONG* size) override {
        if (!stream) return E_POINTER;
        // Starts at 0 so that size reports nothing written if Write fails before setting it.
        ULONG written = 0;
        HRESULT hr = stream->Write(data_.data(), static_cast<ULONG>(data_.size()), &written);
        if (size) *size = static_cast<LONG>(written);
        return hr;
    }
    STDMETHODIMP get_Attributes(DWORD* attributes) override {
        if (!attributes) return E_POINTER;
        *attributes = (alpha_ || icon_) ? PICTURE_TRANSPARENT : 0;
        return S_OK;
    }

private:
    // The first reference belongs to whoever created the object; OleLoadPicture gives it up after
    // QueryInterface.
    std::atomic<ULONG> refs_{1};
    std::vector<uint8_t> data_;
    int width_, height_;
    HBITMAP bitmap_ = nullptr;
    HICON icon_ = nullptr;
    HDC selectDc_ = nullptr;
    bool alpha_ = false;
    BOOL keep_ = TRUE;
};

} // namespace

HRESULT OleLoadPicture(IStream* stream, LONG size, BOOL, REFIID riid, LPVOID* object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!stream || size < 0) return E_INVALIDARG;
    std::vector<uint8_t> data;
    if (size > 0) {
        data.resize(static_cast<size_t>(size));
        ULONG got = 0;
        HRESULT hr = stream->Read(data.data(), static_cast<ULONG>(size), &got);
        if (FAILED(hr)) return hr;
        // Read may deliver fewer bytes than asked for; keep just those so the zero padding isn't
        // decoded.
        data.resize(got);
    } else if (!Gdiplus::ReadWholeStream(stream, data)) {
        return CTL_E_INVALIDPICTURE;
    }
    Gdiplus::GpBitmap* raw = nullptr;
    if (data.empty() || Gdiplus::DecodeImage(data, &raw) != Gdiplus::Ok || !raw) return CTL_E_INVALIDPICTURE;
    std::unique_ptr<Gdiplus::GpBitmap> bmp(raw);
    bool isIcon = bmp->rawFormat == Gdiplus::ImageFormatIcon;
    auto* pic = new Picture(data, bmp->width, bmp->height);
    bool ok;
    if (isIcon) {
        QImage img = Gdiplus::BitmapToArgb(*bmp);
        HICON icon = vek::gdi::IconFromPicture(img, false, POINT{img.width() / 2, img.height() / 2});
        pic->SetIcon(icon);
        ok = icon != nullptr;
    } else {
        ok = pic->MakeBitmap(*bmp, Gdiplus::IsAlphaPixelFormat(bmp->format));
    }
    if (!ok) {
        // Drops the sole reference, which deletes the object; the destructor skips handles that
        // are null.
        pic->Release();
        return E_OUTOFMEMORY;
    }
    // QueryInterface adds a reference and Release drops the creating one, so success leaves a
    // count of 1 for the caller. An unsupported riid leaves 0: the picture is deleted and object
    // stays null.
    HRESULT hr = pic->QueryInterface(riid, object);
    pic->Release();
    return hr;
}
