#pragma once
// The program's own device-independent bitmap: rows bottom-up, pixels in
// blue-green-red order, colours crossing the interface as COLORREF values.
// Pixel loops work directly on the pixel memory. The drawing side (memory DC,
// drawing to a device context, bitmap resources and the system picture loader)
// joins when the drawing layer exists; until then the image owns its pixel
// memory itself and `bitmap` stays null: test `bits` to see whether an image
// holds pixels.

#include "platform/core/BitmapTypes.h"

#include <cstddef>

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

    // Copies between images of the same depth; -1 for a size means this image's.
    BOOL Blit(CDibImage& destination, int dx, int dy, int sx, int sy, int w, int h);
    BOOL BlitTransparent(CDibImage& destination, int dx, int dy, int sx, int sy, int w, int h);
    BOOL Tile(CDibImage& destination, const RECT& rect, BOOL transparent, int sx, int sy, int tileWidth,
              int tileHeight);
    // 24-bit only: destination = (source * alpha + destination * (255 - alpha)) / 255.
    BOOL Blend(CDibImage& destination, int alpha);
    // Nearest-pixel stretch into the destination rectangle (a negative size means
    // the destination's). The source rectangle defaults to the whole image (a
    // source size of 0 or less means the whole image). Clipped to the destination.
    BOOL Stretch(CDibImage& destination, int dx, int dy, int dw, int dh, int sx = 0, int sy = 0, int sw = 0,
                 int sh = 0);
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

    void* pixels_;         // owned pixel memory (calloc)
    RGBQUAD palette_[256]; // the colour table of 1-, 4- and 8-bit images
};
