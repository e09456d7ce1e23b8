#pragma once
// The program's own device-independent bitmap: rows bottom-up, pixels in
// blue-green-red order, colours crossing the interface as COLORREF values.
// The pixels are a GDI DIB section (`bitmap`, with its memory at `bits`):
// pixel loops work on the memory directly, GDI draws into it through the
// memory DC of GetDC and from it through Draw and StretchDraw.

#include "platform/core/BitmapTypes.h"
#include "platform/core/WinTypes.h"

#include <cstddef>
#include <cstdint>

// Called before or after each row of a long operation; a non-zero answer stops it.
using DibProgressCallback = int (*)(int rowsDone, int totalRows, LONG user);

class CDibImage {
public:
    CDibImage();
    ~CDibImage();
    CDibImage(const CDibImage&) = delete;
    CDibImage& operator=(const CDibImage&) = delete;

    // Results are 1 for success and 0 for failure unless noted.
    BOOL Create(LONG width, LONG height, int bitCount, int paletteSize, const RGBQUAD* palette);
    BOOL Create24(LONG width, LONG height);
    BOOL CreateLike(const CDibImage& source, LONG width, LONG height);
    // The program's bitmap resource `name` (an id or a name) as a DIB section.
    // `colorCount` is 256 for 8-bit bitmaps and 0 for every other depth.
    BOOL LoadResource(LPCWSTR name, HINSTANCE instance);
    void Destroy();

    // The byte holding pixel (x, y), y counted from the top; null outside.
    BYTE* PixelAddress(DWORD x, DWORD y) const;
    // COLORREF of a 24- or 8-bit pixel; 0xFFFFFFFF (-1) outside or for other depths.
    COLORREF GetPixel(int x, int y) const;
    // Writes a 24-bit pixel and returns the colour; 0xFFFFFFFF outside or for other depths.
    COLORREF SetPixel(int x, int y, COLORREF colour);
    // Copies colorCount entries; returns how many.
    int GetPalette(RGBQUAD* entries) const;
    BOOL Fill24(COLORREF colour);
    BOOL Fill32(COLORREF colour);
    CDibImage& CopyFrom(const CDibImage& source);
    BOOL FitsSize(int w, int h) const;
    // 1, 4, 8 -> 24; 16, 24 -> 32; 32 -> 24. Other pairs leave the image as it is.
    BOOL ConvertDepth(int bitCount);

    // The memory DC with `bitmap` selected, made on the first call (null when no
    // DC can be made); ReleaseDC selects the previous object back and deletes it.
    HDC GetDC();
    void ReleaseDC();
    // The whole image onto a DC at (x, y), as a plain source copy.
    BOOL Draw(HDC dc, int x, int y);
    // The top-left sw x sh of the image stretched onto the DC's top-left dw x dh;
    // -1 for a source size means the image's. Fails for a zero size and for a
    // source larger than the image.
    BOOL StretchDraw(HDC dc, int dw, int dh, int sw, int sh);

    // Copies between images of the same depth; -1 for a size means this image's.
    BOOL Blit(CDibImage& destination, int dx, int dy, int sx, int sy, int w, int h);
    BOOL BlitTransparent(CDibImage& destination, int dx, int dy, int sx, int sy, int w, int h);
    BOOL Tile(CDibImage& destination, const RECT& rect, BOOL transparent, int sx, int sy, int tileWidth,
              int tileHeight);
    // 24-bit only: destination = (source * alpha + destination * (255 - alpha)) / 255.
    BOOL Blend(CDibImage& destination, int alpha);
    // Nearest-pixel stretch of the whole image into the destination rectangle (a
    // negative size means the destination's), clipped to the destination. At 32
    // bits too only the rectangle is drawn: a caller's bars around it stay.
    BOOL Stretch(CDibImage& destination, int dx, int dy, int dw, int dh);
    // Smoothed stretch of 24-bit images, calling progressCallback before each row.
    BOOL StretchSmooth(CDibImage& destination, int dx, int dy, int dw, int dh, int sx = 0, int sy = 0,
                       int sw = 0, int sh = 0);
    BOOL StretchSmoothTo(CDibImage& destination);

    // For each source entry the destination entry nearest in blue, green and red
    // (squared distance; the lowest index wins a tie).
    static void MapPaletteNearest(const RGBQUAD* source, int sourceCount, const RGBQUAD* destination,
                                  int destinationCount, BYTE* map);

    // Files and codecs.
    BOOL LoadJpeg(const BYTE* data, DWORD length);
    BOOL SaveJpegToFile(LPCWSTR path, int quality);
    BOOL SaveJpeg(HANDLE file, int quality);
    // Quality 80 into the caller's buffer; fails when the stream does not fit in
    // `capacity` bytes. `length` gets the stream's length (0 on failure).
    BOOL SaveJpegToMemory(BYTE* buffer, DWORD capacity, DWORD* length);
    BOOL LoadBmp(const BYTE* data, DWORD length);
    BOOL SaveBmp(LPCWSTR path);
    BOOL SavePngToFile(LPCWSTR path);
    BOOL SavePng(HANDLE file);
    // PNG through libpng: palette, grey and 16-bit pictures widened to 8-bit
    // colour, colour multiplied by alpha, into a 24-bit image. False for data
    // that is damaged or larger than the picture-file limits below.
    BOOL LoadPngFromMemory(const BYTE* data, DWORD length);
    // Picture files by a narrow path in the ANSI code page, read whole (at most
    // kMaxPictureFileBytes) and decoded by the decoders above; BMP files with
    // BI_BITFIELDS masks become 24-bit. Pictures wider or higher than
    // kMaxPictureSide, or of more than kMaxPicturePixels, are refused.
    static constexpr DWORD kMaxPictureFileBytes = 32u << 20;
    static constexpr DWORD kMaxPictureSide = 8192;
    static constexpr uint64_t kMaxPicturePixels = uint64_t{16} << 20;
    BOOL LoadBmpFromFile(const char* path);
    BOOL LoadPngFromFile(const char* path);
    BOOL LoadJpegFromFile(const char* path);

    // Decodes a picture (JPEG, PNG, BMP, GIF, ICO) through the system picture
    // loader into a new 24-bit image. Takes the global memory block (`size`
    // bytes of it are read) and frees it in every case.
    BOOL LoadPicture(HGLOBAL memory, DWORD size);
    // Reads as many bytes as the open file holds, from its current position (all
    // of a freshly opened file), and calls LoadPicture; a short read fails.
    BOOL LoadPictureFile(HANDLE file);

    // Plain fields. Owners read the geometry and pixel memory and set the clip
    // rectangle, the colour key and the callback pair directly.
    HBITMAP bitmap;
    DWORD width;
    DWORD height;
    WORD bitCount;
    DWORD colorCount;
    BYTE* bits;
    HDC memoryDc;
    HGDIOBJ previousObject;
    LONG clipEnabled;
    RECT clipRect;
    COLORREF transparentColor;
    LONG stride;
    LONG bytesPerPixel;
    DibProgressCallback progressCallback;
    LONG callbackUser;

private:
    bool ClipBlit(const CDibImage& destination, int& dx, int& dy, int& sx, int& sy, int& w, int& h) const;
    bool ClipStretch(const CDibImage& destination, int& dx, int& dy, int& dw, int& dh, int& sx, int& sy,
                     int& sw, int& sh, int& clippedWidth, int& clippedHeight) const;
    BOOL BlitRows(CDibImage& destination, int dx, int dy, int sx, int sy, int w, int h, bool transparent);
    BYTE* Row(DWORD y) const {
        return bits + static_cast<size_t>(height - y - 1) * static_cast<size_t>(stride);
    }
    bool RleDecode(const BYTE* data, size_t length, bool fourBit);

    RGBQUAD palette_[256]; // the colour table the section of a 1-, 4- or 8-bit image was made with
};
