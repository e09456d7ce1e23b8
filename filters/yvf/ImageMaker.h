#pragma once
// Pictures into overlay planes, and captured DIBs into BMP, JPEG and PNG files.

#include "filters/yvf/DibTypes.h"
#include "filters/yvf/ImageOverlay.h"

#include <memory>
#include <string>
#include <vector>

namespace yvf {

// 32-bit pixels, bytes blue, green, red, alpha; rows top-down; stride 4 x width.
struct PixelBlock {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
};

// Decodes picture files for the overlay items; the drawing layer provides it.
class IPictureFileDecoder {
public:
    virtual ~IPictureFileDecoder() = default;
    // False when the file cannot be read as a picture.
    virtual bool Decode(const std::wstring& path, PixelBlock& block) = 0;
};

enum ImageFileFormat : int { ImageFileBmp = 0, ImageFileJpeg = 1, ImageFilePng = 2 };

// Texts written into JPEG files: make as EXIF Make, model as Model and Software.
struct ExifTexts {
    std::string make;
    std::string model;
};

const char* MimeTypeForFormat(int format); // empty for unknown codes

// Premultiplied planes and inverted weights (255 - alpha x opacity) of a pixel
// block whose sides are even; weights already in `weights` are multiplied in.
bool ToOverlayPlanes(float opacity, const uint8_t* pixels, int width, int height, PlaneVector& planes,
                     PlaneVector& weights);

// Weight planes of a mask: its luma (full range, times its alpha) at full size
// and the 2 x 2 means at half size.
void MaskWeightPlanes(const PixelBlock& mask, PlaneVector& weights);

// A packed DIB (24 or 32 bits, header then pixels, any biSizeImage) as a pixel
// block; useAlpha keeps the alpha bytes of 32-bit DIBs, otherwise alpha is 255.
bool DibToPixelBlock(const BITMAPINFOHEADER* dib, bool useAlpha, PixelBlock& block);

class ImageMaker {
public:
    ImageMaker(int canvasWidth, int canvasHeight)
        : canvasWidth(canvasWidth & ~1), canvasHeight(canvasHeight & ~1) {}
    virtual ~ImageMaker() = default;

    // The picture of a packed DIB (24 or 32 bits, anything else fails); useAlpha
    // keeps the alpha bytes of a 32-bit one.
    static bool LoadDibToCanvas(const BITMAPINFOHEADER* dib, bool useAlpha, PixelBlock& picture);
    // The picture of a file; false when it cannot be read or there is no decoder.
    static bool LoadFileToCanvas(IPictureFileDecoder* decoder, const std::wstring& path, PixelBlock& picture);

    // source and destination rectangles: left, top, right, bottom. On success the
    // destination becomes the clipped, even rectangle the planes cover.
    bool MakePlanesFromDib(const BITMAPINFOHEADER* dib, bool useAlpha, const RECT& source, RECT& destination,
                           float opacity, PlaneVector& planes, PlaneVector& weights);
    // An unreadable file draws a transparent picture (not a failure); without a
    // decoder every file is unreadable.
    bool MakePlanesFromFile(IPictureFileDecoder* decoder, const std::wstring& path, const RECT& source,
                            RECT& destination, float opacity, PlaneVector& planes, PlaneVector& weights);
    // The block drawn onto the canvas: the clipped destination (even) receives
    // the source rectangle scaled to the destination's full size.
    bool DrawToCanvas(const PixelBlock& picture, const RECT& source, RECT& destination,
                      PixelBlock& out) const;

    int canvasWidth;
    int canvasHeight;
};

// 0 x 0 when the file cannot be read or there is no decoder.
void GetImageFileSize(IPictureFileDecoder* decoder, const std::wstring& path, int& width, int& height);

// Writes a 24- or 32-bit DIB as BMP (0), JPEG (1, with quality 0-100 and the EXIF
// texts plus the capture time) or PNG (2). True only when the file was written.
bool SaveDibToFile(int format, int quality, const ExifTexts& texts, const BITMAPINFOHEADER* dib,
                   const std::wstring& path);

// A file system path for a wide path (UTF-8 bytes).
std::string NarrowPath(const std::wstring& path);

} // namespace yvf
