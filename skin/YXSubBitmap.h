#pragma once
// The skin's picture and back-buffer surface: a 32-bit DIB section (rows stored
// bottom-up, premultiplied 0xAARRGGBB pixels) that GDI blits from and into and
// GDI+ draws on, and the one blit dispatcher BlitImage with its nine modes
// (stretch, tile, nine-grid, three-part horizontal and vertical, blended or
// copied), an opacity and a clip rectangle.

#include "platform/gdi/WinGdi.h"

#include <mutex>

namespace Gdiplus {
class Bitmap;
class Graphics;
} // namespace Gdiplus

// Pictures with more pixels than this (128 MB as a surface) are refused
// before they are decoded. There is no limit on one side: an animation strip
// of many frames side by side is a legitimate very wide picture.
inline constexpr long long kSkinPictureMaxPixels = 32LL * 1024 * 1024;

class YXSubBitmap {
public:
    YXSubBitmap();
    ~YXSubBitmap();
    YXSubBitmap(const YXSubBitmap&) = delete;
    YXSubBitmap& operator=(const YXSubBitmap&) = delete;

    // A new zero-filled surface; nothing when either side is below 1 (the old
    // surface stays).
    void Create(int width, int height);
    // A picture file (PNG, JPEG, BMP, GIF) laid on an opaque black ground:
    // every pixel of the surface is opaque. 1 on success, 0 with the surface
    // empty otherwise.
    int LoadFile(const wchar_t* path);
    // A bitmap resource of the module, else the raw resource of that name and
    // type decoded as picture bytes; 0 when it is missing, empty or undecodable.
    int LoadResource(HMODULE module, const wchar_t* name, const wchar_t* type);
    // Picture bytes decoded to premultiplied ARGB, transparency kept.
    int LoadMemory(const void* bytes, size_t length);
    // Takes the pixels of a GDI+ bitmap over (read as premultiplied ARGB).
    void FromGdiplusBitmap(Gdiplus::Bitmap* bitmap);
    void CopyFrom(const YXSubBitmap& other);
    void SetClipRect(const RECT* rect);
    // Sets every pixel of (x, y, w, h) that lies inside the picture.
    void Fill(int x, int y, int w, int h, DWORD argb);
    // Lets the memory under the part `r` of the picture go where whole pages
    // lie inside it: the pixels there read as 0 until drawn again.
    void ReleaseArea(const RECT& r);
    void FillAll(DWORD argb);
    void FillAllColorRef(COLORREF color);
    void FillClip(DWORD argb);
    void FillClipColorRef(COLORREF color);
    void Destroy();
    // GDI+ drawing over the pixels: bracket every use with one GetGraphics and
    // one ReleaseGraphics. Null when the surface is empty.
    Gdiplus::Graphics* GetGraphics();
    void ReleaseGraphics();
    // Adds the offsets (1.0 = full scale) to the red, green, blue and alpha of
    // every pixel, saturating at 0 and full scale.
    void ApplyColorOffset(float red, float green, float blue, float alpha);

    // Pixel (x, y) of the picture, y from the top; 0 outside.
    DWORD PixelAt(int x, int y) const;
    DWORD* Row(int y) const { return reinterpret_cast<DWORD*>(pixels) + static_cast<size_t>(height - 1 - y) * width; }
    bool HasSurface() const { return surface != nullptr; }

    BYTE* pixels = nullptr;
    Gdiplus::Bitmap* gdipBitmap = nullptr;
    RECT clip{};
    HBITMAP surface = nullptr;
    int format = 0; // 0 other or none, 1 JPEG, 2 GIF, 3 TIFF, 4 PNG
    Gdiplus::Graphics* graphics = nullptr;
    int width = 0;
    int height = 0;
    int clipOn = 0;
    int graphicsUsers = 0;
    std::recursive_mutex lock;
};

// BlitImage modes.
enum BlitMode {
    kBlitStretch = 0,
    kBlitNineGrid = 1,
    kBlitThreeH = 2,
    kBlitThreeV = 3,
    kBlitThreeVFixedCentre = 4,
    kBlitTile = 5,
    kBlitNineGridCopy = 6,
    kBlitThreeHCopy = 7,
    kBlitThreeVCopy = 8,
};

// The constant alpha of an opacity: 255 for exactly 1.0, otherwise the opacity
// limited to 0...1 times 255, truncated (NaN gives 0).
BYTE OpacityAlpha(double opacity);

// The dispatcher. `param` points at the centre kind (int) for modes 1 and 6 and
// at the tile phase (POINT) for mode 5; `clip` is in destination coordinates.
void BlitImage(int x, int y, int w, int h, HBITMAP source, int sx, int sy, int sw, int sh, const void* param,
               const RECT* clip, int stretchInstead, double opacity, int mode, HDC dest);
// The same into a surface: negative destination sizes mean the target's,
// negative source sizes the source's.
void BlitBitmap(int x, int y, int w, int h, const YXSubBitmap* source, int sx, int sy, int sw, int sh,
                const void* param, const RECT* clip, int stretchInstead, double opacity, int mode,
                YXSubBitmap* target);

// Frame (i, j) of a source cut into n x m frames, drawn unscaled at (x, y).
void DrawStripFrame(HDC dc, int x, int y, const YXSubBitmap* source, int n, int i, int m, int j, const RECT* clip,
                    double opacity);

// ---- drawing operations: the first surface is the one drawn into ----
// The whole source at (0, 0).
void DrawBitmapWhole(YXSubBitmap* target, const YXSubBitmap* source, double opacity);
// The source rectangle at (x, y) at its own size; sw or sh of 0 or less: the full width or height.
void DrawBitmapAt(YXSubBitmap* target, int x, int y, const YXSubBitmap* source, int sx, int sy, int sw, int sh,
                  double opacity);
// (sx, 0, sw, sh) stretched onto the rectangle; negative sw or sh: the full width or height.
void DrawBitmapStretched(YXSubBitmap* target, const RECT& dest, const YXSubBitmap* source, int sx, int sw, int sh,
                         double opacity);
// The whole source onto the rectangle, fitted keeping its ratio when `fit` is set.
void DrawBitmapFitted(YXSubBitmap* target, const RECT& dest, const YXSubBitmap* source, bool fit, double opacity);
// Nine-grid of the source rectangle (x, y, w, h) with a centre kind (0 none,
// 1 tiled, 2 stretched); without a target clip a negative source size means
// the source's.
void DrawBitmapNineGrid(YXSubBitmap* target, const RECT& dest, const YXSubBitmap* source, int sx, int sy, int sw,
                        int sh, int centre, double opacity);
// Three-part drawing of the whole source: mode 2, 3 or 4 (blended when the
// opacity is not 1.0), or 7 or 8 (always copied).
void DrawBitmapThreePart(YXSubBitmap* target, const RECT& dest, const YXSubBitmap* source, int mode,
                         double opacity);
// The source rectangle tiled over the destination from the phase.
void DrawBitmapTiled(YXSubBitmap* target, const RECT& dest, const YXSubBitmap* source, int sx, int sy, int sw,
                     int sh, POINT phase, double opacity);
// A frame of a strip (n columns, m rows) at (x, y).
void DrawBitmapStripFrame(YXSubBitmap* target, int x, int y, const YXSubBitmap* source, int n, int i, int m, int j,
                          double opacity);
// The whole bitmap, or (sx, sy, w, h) of it (negative sizes: the bitmap's), into
// a device context at (x, y): a plain copy, or blended with an opacity.
void PaintBitmapToDC(HDC dc, int x, int y, const YXSubBitmap* source, int sx, int sy, int w, int h);
void PaintBitmapToDCBlended(HDC dc, int x, int y, const YXSubBitmap* source, double opacity);
void PaintBitmapToDCBlended(HDC dc, int x, int y, const YXSubBitmap* source, int sx, int sy, int w, int h,
                            double opacity);

// ---- support ----
// A 32-bit bottom-up DIB section; nothing for a size below 1.
HBITMAP CreateDib32(int width, int height, BYTE** pixels);
HBITMAP DuplicateDib(HBITMAP surface);
// Clears (to 0) every pixel equal to the key in the top rows.
void ClearKeyColor(YXSubBitmap* surface, int widthLimit, int heightLimit, DWORD key);
// The picture fitted into the rectangle keeping its ratio, centred.
RECT FitRectKeepRatio(const RECT& target, int pictureWidth, int pictureHeight);
// A := B x A for the first four columns of each row (5 x 5 colour matrices);
// 0, or 2 when B is missing.
int MultiplyColorMatrix(float a[5][5], const float b[5][5]);
