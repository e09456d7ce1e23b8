/*
 * Declares a flat, C-style drawing interface that covers images, drawing surfaces and the paths,
 * matrices, pens, brushes, fonts, string formats, regions and image attributes used with them.
 * Apart from the allocation pair at the top, the functions return a Status and pass results back
 * through pointer parameters, so a result counts only after Ok. Objects are opaque Gp pointers: a
 * create, load, clone or new call yields one, later calls take it, and the delete or dispose call
 * of its group, where there is one, ends it. GdiplusStartup must have succeeded before objects are
 * made.
 */
#pragma once
// The flat GDI+ functions (namespace Gdiplus::DllExports, as in the Windows
// headers); the classes of Gdiplus.h are written over them.

#include "platform/gdi/GdiplusTypes.h"

namespace Gdiplus {
namespace DllExports {

// Memory obtained here goes back through GdipFree, not through free or delete, because the two
// functions form an allocator pair of their own.
void* GdipAlloc(size_t size);
void GdipFree(void* ptr);

// ---- images ----
Status GdipLoadImageFromFile(GDIPCONST WCHAR* filename, GpImage** image);
// The ICM variants differ from the plain ones in applying the colour management data embedded in
// the image. Ownership of the result is the same.
Status GdipLoadImageFromFileICM(GDIPCONST WCHAR* filename, GpImage** image);
// GDI+ may put off decoding until pixels are needed, so the caller must keep the stream usable for
// as long as the image lives.
Status GdipLoadImageFromStream(IStream* stream, GpImage** image);
Status GdipLoadImageFromStreamICM(IStream* stream, GpImage** image);
Status GdipCreateBitmapFromFile(GDIPCONST WCHAR* filename, GpBitmap** bitmap);
Status GdipCreateBitmapFromFileICM(GDIPCONST WCHAR* filename, GpBitmap** bitmap);
Status GdipCreateBitmapFromStream(IStream* stream, GpBitmap** bitmap);
Status GdipCreateBitmapFromStreamICM(IStream* stream, GpBitmap** bitmap);
// With a non-null scan0 the bitmap works on the caller's pixels, which must outlive it; with null
// it gets storage of its own. The stride is a multiple of 4: a row of 5 pixels at 24 bits takes 15
// bytes, so its stride is 16. A negative stride describes a bottom-up image whose scan0 is still
// the top row.
Status GdipCreateBitmapFromScan0(INT width, INT height, INT stride, PixelFormat format, BYTE* scan0,
                                 GpBitmap** bitmap);
// The target graphics only lends its resolution to the new bitmap; nothing drawn on it is copied.
Status GdipCreateBitmapFromGraphics(INT width, INT height, GpGraphics* target, GpBitmap** bitmap);
Status GdipCreateBitmapFromGdiDib(GDIPCONST BITMAPINFO* info, VOID* data, GpBitmap** bitmap);
Status GdipCreateBitmapFromHBITMAP(HBITMAP hbm, HPALETTE hpal, GpBitmap** bitmap);
// Partly transparent pixels are blended with the background colour. The caller owns the resulting
// handle and frees it with DeleteObject, separately from disposing the bitmap.
Status GdipCreateHBITMAPFromBitmap(GpBitmap* bitmap, HBITMAP* hbm, ARGB background);
Status GdipCreateBitmapFromHICON(HICON icon, GpBitmap** bitmap);
// The caller owns the new icon and must release it with DestroyIcon.
Status GdipCreateHICONFromBitmap(GpBitmap* bitmap, HICON* icon);
Status GdipCloneImage(GpImage* image, GpImage** clone);
// The area is given in source pixels and must lie inside the source. The format may differ from
// that of the source, in which case the copy is converted.
Status GdipCloneBitmapArea(REAL x, REAL y, REAL width, REAL height, PixelFormat format, GpBitmap* src,
                           GpBitmap** dst);
Status GdipCloneBitmapAreaI(INT x, INT y, INT width, INT height, PixelFormat format, GpBitmap* src,
                            GpBitmap** dst);
// Ends bitmaps as well as other images, since a GpBitmap has no dispose call of its own here.
Status GdipDisposeImage(GpImage* image);
Status GdipGetImageWidth(GpImage* image, UINT* width);
Status GdipGetImageHeight(GpImage* image, UINT* height);
Status GdipGetImageDimension(GpImage* image, REAL* width, REAL* height);
// The rectangle means nothing without the unit returned beside it. For a bitmap it starts at 0, 0
// and is measured in UnitPixel.
Status GdipGetImageBounds(GpImage* image, GpRectF* rect, GpUnit* unit);
Status GdipGetImagePixelFormat(GpImage* image, PixelFormat* format);
Status GdipGetImageRawFormat(GpImage* image, GUID* format);
Status GdipGetImageType(GpImage* image, ImageType* type);
Status GdipGetImageFlags(GpImage* image, UINT* flags);
Status GdipGetImageHorizontalResolution(GpImage* image, REAL* resolution);
Status GdipGetImageVerticalResolution(GpImage* image, REAL* resolution);
Status GdipBitmapSetResolution(GpBitmap* bitmap, REAL xdpi, REAL ydpi);
// The size is in bytes and covers the whole variable-length ColorPalette. Allocate that much, then
// pass the same size to GdipGetImagePalette.
Status GdipGetImagePaletteSize(GpImage* image, INT* size);
Status GdipGetImagePalette(GpImage* image, ColorPalette* palette, INT size);
Status GdipSetImagePalette(GpImage* image, GDIPCONST ColorPalette* palette);
// Changes the image in place. Turns by 90 or 270 degrees swap width and height, so sizes read
// earlier no longer hold: a 40 by 30 image becomes 30 by 40.
Status GdipImageRotateFlip(GpImage* image, RotateFlipType type);
// Frames are reached in steps: get the number of dimensions, fetch their GUIDs, ask for the frame
// count of one of them, then select a zero-based index. Selecting changes which frame later reads
// and drawing use.
Status GdipImageGetFrameDimensionsCount(GpImage* image, UINT* count);
Status GdipImageGetFrameDimensionsList(GpImage* image, GUID* dimensions, UINT count);
Status GdipImageGetFrameCount(GpImage* image, GDIPCONST GUID* dimension, UINT* count);
Status GdipImageSelectActiveFrame(GpImage* image, GDIPCONST GUID* dimension, UINT index);
// Gives the number of ids to allocate for GdipGetPropertyIdList; the same count is passed to that
// call.
Status GdipGetPropertyCount(GpImage* image, UINT* count);
Status GdipGetPropertyIdList(GpImage* image, UINT count, PROPID* list);
// The size includes the data as well as the PropertyItem header. GdipGetPropertyItem needs a
// buffer of that many bytes, and the value pointer it fills in refers to data inside that same
// buffer, so both are released together.
Status GdipGetPropertyItemSize(GpImage* image, PROPID id, UINT* size);
Status GdipGetPropertyItem(GpImage* image, PROPID id, UINT size, PropertyItem* item);
Status GdipSetPropertyItem(GpImage* image, GDIPCONST PropertyItem* item);
Status GdipRemovePropertyItem(GpImage* image, PROPID id);
// Gives direct access to a rectangle of pixels in the requested format, converting if the bitmap
// uses another. The flags come from ImageLockMode; with ImageLockModeUserInputBuf the caller must
// have set Scan0 and Stride in data beforehand.
Status GdipBitmapLockBits(GpBitmap* bitmap, GDIPCONST GpRect* rect, UINT flags, PixelFormat format,
                          BitmapData* data);
// Must follow each successful lock and get the same BitmapData. When the lock was for writing,
// converted or caller-supplied pixels reach the bitmap only at this point.
Status GdipBitmapUnlockBits(GpBitmap* bitmap, BitmapData* data);
// Handles one pixel per call, so work on whole images is better done between GdipBitmapLockBits
// and GdipBitmapUnlockBits.
Status GdipBitmapGetPixel(GpBitmap* bitmap, INT x, INT y, ARGB* color);
Status GdipBitmapSetPixel(GpBitmap* bitmap, INT x, INT y, ARGB color);
// Size is in bytes and exceeds count times sizeof(ImageCodecInfo), because the strings and
// signatures that the records point to share the buffer. Pass both numbers on unchanged to
// GdipGetImageEncoders.
Status GdipGetImageEncodersSize(UINT* count, UINT* size);
Status GdipGetImageEncoders(UINT count, UINT size, ImageCodecInfo* encoders);
Status GdipGetImageDecodersSize(UINT* count, UINT* size);
Status GdipGetImageDecoders(UINT count, UINT size, ImageCodecInfo* decoders);
// The encoder is the Clsid of an ImageCodecInfo, not one of the ImageFormat GUIDs; it is found by
// listing the encoders and comparing MimeType or FormatID. Saving over the file the image was
// loaded from fails, as that file stays in use while the image lives.
Status GdipSaveImageToFile(GpImage* image, GDIPCONST WCHAR* filename, GDIPCONST CLSID* encoder,
                           GDIPCONST EncoderParameters* params);
Status GdipSaveImageToStream(GpImage* image, IStream* stream, GDIPCONST CLSID* encoder,
                             GDIPCONST EncoderParameters* params);
// Continues a multi-frame file such as a TIFF. The first save carries EncoderSaveFlag with
// EncoderValueMultiFrame, further frames use a frame dimension value, and EncoderValueFlush closes
// the file.
Status GdipSaveAdd(GpImage* image, GDIPCONST EncoderParameters* params);
Status GdipSaveAddImage(GpImage* image, GpImage* newImage, GDIPCONST EncoderParameters* params);
// The thumbnail is a separate image that the caller disposes. It may come from a small preview
// stored in the file, which can look coarse when a large size is asked for.
Status GdipGetImageThumbnail(GpImage* image, UINT width, UINT height, GpImage** thumb,
                             GetThumbnailImageAbort callback, VOID* data);

// ---- graphics ----
Status GdipCreateFromHDC(HDC hdc, GpGraphics** graphics);
Status GdipCreateFromHDC2(HDC hdc, HANDLE device, GpGraphics** graphics);
Status GdipCreateFromHWND(HWND hwnd, GpGraphics** graphics);
Status GdipCreateFromHWNDICM(HWND hwnd, GpGraphics** graphics);
// Yields a graphics that draws into the image itself. Delete it before disposing the image.
Status GdipGetImageGraphicsContext(GpImage* image, GpGraphics** graphics);
Status GdipDeleteGraphics(GpGraphics* graphics);
// Until GdipReleaseDC gets this handle back, other calls on the same graphics answer ObjectBusy.
// Plain GDI drawing belongs between the two calls.
Status GdipGetDC(GpGraphics* graphics, HDC* hdc);
Status GdipReleaseDC(GpGraphics* graphics, HDC hdc);
// An intention of 0 starts pending drawing without waiting, and 1 waits until it has finished.
Status GdipFlush(GpGraphics* graphics, INT intention);
// Replaces pixels inside the clip, alpha included, rather than blending the colour over them.
Status GdipGraphicsClear(GpGraphics* graphics, ARGB color);
// Governs the edges of lines, curves and filled shapes. Text follows the text rendering hint and
// scaled images the interpolation mode, so the three are set separately.
Status GdipSetSmoothingMode(GpGraphics* graphics, SmoothingMode mode);
Status GdipGetSmoothingMode(GpGraphics* graphics, SmoothingMode* mode);
Status GdipSetInterpolationMode(GpGraphics* graphics, InterpolationMode mode);
Status GdipGetInterpolationMode(GpGraphics* graphics, InterpolationMode* mode);
Status GdipSetPixelOffsetMode(GpGraphics* graphics, PixelOffsetMode mode);
Status GdipGetPixelOffsetMode(GpGraphics* graphics, PixelOffsetMode* mode);
// Source-over blends by alpha, while source-copy overwrites the destination, so drawing a
// transparent colour with source-copy erases.
Status GdipSetCompositingMode(GpGraphics* graphics, CompositingMode mode);
Status GdipGetCompositingMode(GpGraphics* graphics, CompositingMode* mode);
Status GdipSetCompositingQuality(GpGraphics* graphics, CompositingQuality quality);
Status GdipGetCompositingQuality(GpGraphics* graphics, CompositingQuality* quality);
Status GdipSetTextRenderingHint(GpGraphics* graphics, TextRenderingHint hint);
Status GdipGetTextRenderingHint(GpGraphics* graphics, TextRenderingHint* hint);
Status GdipSetTextContrast(GpGraphics* graphics, UINT contrast);
Status GdipGetTextContrast(GpGraphics* graphics, UINT* contrast);
Status GdipSetPageUnit(GpGraphics* graphics, GpUnit unit);
Status GdipGetPageUnit(GpGraphics* graphics, GpUnit* unit);
// Multiplies the page unit: with UnitInch, a scale of 2 and 96 dpi, one page unit covers 192
// pixels.
Status GdipSetPageScale(GpGraphics* graphics, REAL scale);
Status GdipGetPageScale(GpGraphics* graphics, REAL* scale);
Status GdipGetDpiX(GpGraphics* graphics, REAL* dpi);
Status GdipGetDpiY(GpGraphics* graphics, REAL* dpi);
// Sets the origin for dither and hatch patterns only; it does not move what is drawn.
Status GdipSetRenderingOrigin(GpGraphics* graphics, INT x, INT y);
Status GdipGetRenderingOrigin(GpGraphics* graphics, INT* x, INT* y);
Status GdipSetWorldTransform(GpGraphics* graphics, GpMatrix* matrix);
Status GdipResetWorldTransform(GpGraphics* graphics);
Status GdipMultiplyWorldTransform(GpGraphics* graphics, GDIPCONST GpMatrix* matrix, MatrixOrder order);
// The order decides what the new step acts on. Start from identity, translate by 10, 0 and then
// scale by 2: with prepend the point 1, 0 is scaled first and lands at 12, 0; with append it is
// moved first and lands at 22, 0.
Status GdipTranslateWorldTransform(GpGraphics* graphics, REAL dx, REAL dy, MatrixOrder order);
Status GdipScaleWorldTransform(GpGraphics* graphics, REAL sx, REAL sy, MatrixOrder order);
// The angle is in degrees and, with y pointing down, positive values turn clockwise.
Status GdipRotateWorldTransform(GpGraphics* graphics, REAL angle, MatrixOrder order);
Status GdipGetWorldTransform(GpGraphics* graphics, GpMatrix* matrix);
Status GdipSetClipGraphics(GpGraphics* graphics, GpGraphics* src, CombineMode mode);
// Rectangles are in world units and pass through the current transform when set. Later transform
// changes do not move a clip that is already in place on the device.
Status GdipSetClipRect(GpGraphics* graphics, REAL x, REAL y, REAL width, REAL height, CombineMode mode);
Status GdipSetClipRectI(GpGraphics* graphics, INT x, INT y, INT width, INT height, CombineMode mode);
Status GdipSetClipPath(GpGraphics* graphics, GpPath* path, CombineMode mode);
Status GdipSetClipRegion(GpGraphics* graphics, GpRegion* region, CombineMode mode);
// An HRGN is in device units, so the world transform does not apply to it.
Status GdipSetClipHrgn(GpGraphics* graphics, HRGN hrgn, CombineMode mode);
Status GdipResetClip(GpGraphics* graphics);
Status GdipTranslateClip(GpGraphics* graphics, REAL dx, REAL dy);
// Overwrites a region that the caller has already created; it does not allocate one.
Status GdipGetClip(GpGraphics* graphics, GpRegion* region);
Status GdipGetClipBounds(GpGraphics* graphics, GpRectF* rect);
Status GdipGetVisibleClipBounds(GpGraphics* graphics, GpRectF* rect);
Status GdipIsClipEmpty(GpGraphics* graphics, BOOL* result);
// States nest. Restoring one also drops those saved after it, so restore in reverse order and use
// each value once.
Status GdipSaveGraphics(GpGraphics* graphics, GraphicsState* state);
Status GdipRestoreGraphics(GpGraphics* graphics, GraphicsState state);
Status GdipDrawLine(GpGraphics* graphics, GpPen* pen, REAL x1, REAL y1, REAL x2, REAL y2);
Status GdipDrawLineI(GpGraphics* graphics, GpPen* pen, INT x1, INT y1, INT x2, INT y2);
// Joins consecutive points, so n points give n - 1 segments and the last is not linked back to the
// first. GdipDrawPolygon adds that closing side.
Status GdipDrawLines(GpGraphics* graphics, GpPen* pen, GDIPCONST GpPointF* points, INT count);
Status GdipDrawLinesI(GpGraphics* graphics, GpPen* pen, GDIPCONST GpPoint* points, INT count);
// The outline runs along the right and bottom edges too: a width of 10 with a one-pixel pen spans
// 11 pixels, whereas filling the same rectangle covers 10.
Status GdipDrawRectangle(GpGraphics* graphics, GpPen* pen, REAL x, REAL y, REAL width, REAL height);
Status GdipDrawRectangleI(GpGraphics* graphics, GpPen* pen, INT x, INT y, INT width, INT height);
Status GdipDrawRectangles(GpGraphics* graphics, GpPen* pen, GDIPCONST GpRectF* rects, INT count);
Status GdipFillRectangle(GpGraphics* graphics, GpBrush* brush, REAL x, REAL y, REAL width, REAL height);
Status GdipFillRectangleI(GpGraphics* graphics, GpBrush* brush, INT x, INT y, INT width, INT height);
Status GdipFillRectangles(GpGraphics* graphics, GpBrush* brush, GDIPCONST GpRectF* rects, INT count);
Status GdipDrawEllipse(GpGraphics* graphics, GpPen* pen, REAL x, REAL y, REAL width, REAL height);
Status GdipDrawEllipseI(GpGraphics* graphics, GpPen* pen, INT x, INT y, INT width, INT height);
Status GdipFillEllipse(GpGraphics* graphics, GpBrush* brush, REAL x, REAL y, REAL width, REAL height);
Status GdipFillEllipseI(GpGraphics* graphics, GpBrush* brush, INT x, INT y, INT width, INT height);
// The rectangle bounds the full ellipse. Start and sweep are degrees measured clockwise from the
// positive x axis; 0 and 90 give the lower right quarter.
Status GdipDrawArc(GpGraphics* graphics, GpPen* pen, REAL x, REAL y, REAL width, REAL height, REAL start,
                   REAL sweep);
Status GdipDrawPie(GpGraphics* graphics, GpPen* pen, REAL x, REAL y, REAL width, REAL height, REAL start,
                   REAL sweep);
Status GdipFillPie(GpGraphics* graphics, GpBrush* brush, REAL x, REAL y, REAL width, REAL height, REAL start,
                   REAL sweep);
Status GdipDrawPolygon(GpGraphics* graphics, GpPen* pen, GDIPCONST GpPointF* points, INT count);
Status GdipDrawPolygonI(GpGraphics* graphics, GpPen* pen, GDIPCONST GpPoint* points, INT count);
// The mode matters only where the outline crosses or overlaps itself: alternate leaves the middle
// of a five-pointed star empty, winding fills it.
Status GdipFillPolygon(GpGraphics* graphics, GpBrush* brush, GDIPCONST GpPointF* points, INT count,
                       GpFillMode mode);
Status GdipFillPolygonI(GpGraphics* graphics, GpBrush* brush, GDIPCONST GpPoint* points, INT count,
                        GpFillMode mode);
Status GdipDrawBezier(GpGraphics* graphics, GpPen* pen, REAL x1, REAL y1, REAL x2, REAL y2, REAL x3, REAL y3,
                      REAL x4, REAL y4);
Status GdipDrawPath(GpGraphics* graphics, GpPen* pen, GpPath* path);
// Open figures are filled as though closed by a straight line, though the path itself is not
// changed.
Status GdipFillPath(GpGraphics* graphics, GpBrush* brush, GpPath* path);
Status GdipFillRegion(GpGraphics* graphics, GpBrush* brush, GpRegion* region);
// Without a target size the image keeps its physical size: 100 pixels at 192 dpi cover 50 pixels
// on a 96 dpi surface. Use GdipDrawImageRect when the size in pixels must be exact.
Status GdipDrawImage(GpGraphics* graphics, GpImage* image, REAL x, REAL y);
Status GdipDrawImageI(GpGraphics* graphics, GpImage* image, INT x, INT y);
Status GdipDrawImageRect(GpGraphics* graphics, GpImage* image, REAL x, REAL y, REAL width, REAL height);
Status GdipDrawImageRectI(GpGraphics* graphics, GpImage* image, INT x, INT y, INT width, INT height);
Status GdipDrawImagePointRect(GpGraphics* graphics, GpImage* image, REAL x, REAL y, REAL srcx, REAL srcy,
                              REAL srcwidth, REAL srcheight, GpUnit unit);
// Scales the source rectangle, measured in unit, into the destination rectangle in world units.
// The callback is polled during the work and stops it by returning TRUE, with data handed through
// to it.
Status GdipDrawImageRectRect(GpGraphics* graphics, GpImage* image, REAL dstx, REAL dsty, REAL dstwidth,
                             REAL dstheight, REAL srcx, REAL srcy, REAL srcwidth, REAL srcheight, GpUnit unit,
                             GDIPCONST GpImageAttributes* attributes, DrawImageAbort callback, VOID* data);
Status GdipDrawImageRectRectI(GpGraphics* graphics, GpImage* image, INT dstx, INT dsty, INT dstwidth,
                              INT dstheight, INT srcx, INT srcy, INT srcwidth, INT srcheight, GpUnit unit,
                              GDIPCONST GpImageAttributes* attributes, DrawImageAbort callback, VOID* data);
// Three points place the upper left, upper right and lower left corners, and the fourth follows
// from them. Corners 0, 0 then 10, 0 then 2, 5 put the lower right at 12, 5, a sheared image.
Status GdipDrawImagePointsRect(GpGraphics* graphics, GpImage* image, GDIPCONST GpPointF* points, INT count,
                               REAL srcx, REAL srcy, REAL srcwidth, REAL srcheight, GpUnit unit,
                               GDIPCONST GpImageAttributes* attributes, DrawImageAbort callback, VOID* data);
// A length of -1 means the string ends at its null terminator. The layout rectangle sets where
// lines wrap; a width of 0 turns wrapping off.
Status GdipDrawString(GpGraphics* graphics, GDIPCONST WCHAR* string, INT length, GDIPCONST GpFont* font,
                      GDIPCONST RectF* layout, GDIPCONST GpStringFormat* format, GDIPCONST GpBrush* brush);
// Use the same font, format and graphics settings as for drawing, or the bounds will not match.
// They include a little padding unless a typographic format is used.
Status GdipMeasureString(GpGraphics* graphics, GDIPCONST WCHAR* string, INT length, GDIPCONST GpFont* font,
                         GDIPCONST RectF* layout, GDIPCONST GpStringFormat* format, RectF* bounds,
                         INT* codepointsFitted, INT* linesFilled);
// The regions must already exist, one for each range set on the format; the call fills them in.
// Layout is a reference here, unlike the pointer taken by the neighbouring text calls.
Status GdipMeasureCharacterRanges(GpGraphics* graphics, GDIPCONST WCHAR* string, INT length,
                                  GDIPCONST GpFont* font, GDIPCONST RectF& layout,
                                  GDIPCONST GpStringFormat* format, INT regionCount, GpRegion** regions);

// ---- paths ----
Status GdipCreatePath(GpFillMode mode, GpPath** path);
// Points and types run in parallel, each with count entries; a type byte combines a PathPointType
// kind with flags.
Status GdipCreatePath2(GDIPCONST GpPointF* points, GDIPCONST BYTE* types, INT count, GpFillMode mode,
                       GpPath** path);
Status GdipClonePath(GpPath* path, GpPath** clone);
Status GdipDeletePath(GpPath* path);
Status GdipResetPath(GpPath* path);
Status GdipGetPointCount(GpPath* path, INT* count);
// Call GdipGetPointCount first to size the array; types and points have the same number of
// entries.
Status GdipGetPathTypes(GpPath* path, BYTE* types, INT count);
Status GdipGetPathPoints(GpPath* path, GpPointF* points, INT count);
Status GdipGetPathFillMode(GpPath* path, GpFillMode* mode);
Status GdipSetPathFillMode(GpPath* path, GpFillMode mode);
Status GdipGetPathLastPoint(GpPath* path, GpPointF* point);
// Begins a new figure and leaves the previous one open. GdipClosePathFigure instead adds the
// closing line before a new figure starts.
Status GdipStartPathFigure(GpPath* path);
Status GdipClosePathFigure(GpPath* path);
Status GdipClosePathFigures(GpPath* path);
// If the current figure is open, a line also joins its last point to the new start. Start a new
// figure first to keep them apart.
Status GdipAddPathLine(GpPath* path, REAL x1, REAL y1, REAL x2, REAL y2);
Status GdipAddPathLineI(GpPath* path, INT x1, INT y1, INT x2, INT y2);
Status GdipAddPathLine2(GpPath* path, GDIPCONST GpPointF* points, INT count);
Status GdipAddPathLine2I(GpPath* path, GDIPCONST GpPoint* points, INT count);
Status GdipAddPathArc(GpPath* path, REAL x, REAL y, REAL width, REAL height, REAL start, REAL sweep);
Status GdipAddPathBezier(GpPath* path, REAL x1, REAL y1, REAL x2, REAL y2, REAL x3, REAL y3, REAL x4,
                         REAL y4);
// The count must be 1 plus a multiple of 3, since each further curve reuses the previous end
// point: two curves take 7 points.
Status GdipAddPathBeziers(GpPath* path, GDIPCONST GpPointF* points, INT count);
Status GdipAddPathRectangle(GpPath* path, REAL x, REAL y, REAL width, REAL height);
Status GdipAddPathRectangleI(GpPath* path, INT x, INT y, INT width, INT height);
Status GdipAddPathRectangles(GpPath* path, GDIPCONST GpRectF* rects, INT count);
Status GdipAddPathEllipse(GpPath* path, REAL x, REAL y, REAL width, REAL height);
Status GdipAddPathEllipseI(GpPath* path, INT x, INT y, INT width, INT height);
Status GdipAddPathPie(GpPath* path, REAL x, REAL y, REAL width, REAL height, REAL start, REAL sweep);
Status GdipAddPathPolygon(GpPath* path, GDIPCONST GpPointF* points, INT count);
Status GdipAddPathPolygonI(GpPath* path, GDIPCONST GpPoint* points, INT count);
// Connect asks to join the first added figure to the last figure here; this works only if both are
// open.
Status GdipAddPathPath(GpPath* path, GDIPCONST GpPath* added, BOOL connect);
// Adds glyph outlines, so it takes a family, a FontStyle value and an em size in world units
// rather than a GpFont.
Status GdipAddPathString(GpPath* path, GDIPCONST WCHAR* string, INT length, GDIPCONST GpFontFamily* family,
                         INT style, REAL emSize, GDIPCONST RectF* layout, GDIPCONST GpStringFormat* format);
Status GdipAddPathStringI(GpPath* path, GDIPCONST WCHAR* string, INT length, GDIPCONST GpFontFamily* family,
                          INT style, REAL emSize, GDIPCONST Rect* layout, GDIPCONST GpStringFormat* format);
// Passing a pen enlarges the bounds for its width and joins; passing a matrix measures the path as
// transformed, leaving the path itself alone.
Status GdipGetPathWorldBounds(GpPath* path, GpRectF* bounds, GDIPCONST GpMatrix* matrix,
                              GDIPCONST GpPen* pen);
Status GdipGetPathWorldBoundsI(GpPath* path, GpRect* bounds, GDIPCONST GpMatrix* matrix,
                               GDIPCONST GpPen* pen);
Status GdipTransformPath(GpPath* path, GpMatrix* matrix);
// Replaces curves by line segments. Flatness is the greatest allowed distance from the true curve,
// so smaller values give more points.
Status GdipFlattenPath(GpPath* path, GpMatrix* matrix, REAL flatness);
// Replaces the path with the outline of the stroke that the pen would draw, so the original centre
// line is lost; clone the path first if it is still needed.
Status GdipWidenPath(GpPath* path, GpPen* pen, GpMatrix* matrix, REAL flatness);
Status GdipWarpPath(GpPath* path, GpMatrix* matrix, GDIPCONST GpPointF* points, INT count, REAL srcx,
                    REAL srcy, REAL srcwidth, REAL srcheight, WarpMode mode, REAL flatness);
Status GdipIsVisiblePathPoint(GpPath* path, REAL x, REAL y, GpGraphics* graphics, BOOL* result);
Status GdipIsOutlineVisiblePathPoint(GpPath* path, REAL x, REAL y, GpPen* pen, GpGraphics* graphics,
                                     BOOL* result);

// ---- matrices ----
Status GdipCreateMatrix(GpMatrix** matrix);
// Points are row vectors: x' = x*m11 + y*m21 + dx and y' = x*m12 + y*m22 + dy. Elements 2, 0, 0,
// 3, 10, 20 take 1, 1 to 12, 23.
Status GdipCreateMatrix2(REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy, GpMatrix** matrix);
Status GdipCreateMatrix3(GDIPCONST GpRectF* rect, GDIPCONST GpPointF* points, GpMatrix** matrix);
Status GdipCloneMatrix(GpMatrix* matrix, GpMatrix** clone);
Status GdipDeleteMatrix(GpMatrix* matrix);
Status GdipSetMatrixElements(GpMatrix* matrix, REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy);
// Writes six REALs in the order m11, m12, m21, m22, dx, dy; the array must have room for them.
Status GdipGetMatrixElements(GDIPCONST GpMatrix* matrix, REAL* elements);
Status GdipMultiplyMatrix(GpMatrix* matrix, GpMatrix* other, MatrixOrder order);
Status GdipTranslateMatrix(GpMatrix* matrix, REAL dx, REAL dy, MatrixOrder order);
Status GdipScaleMatrix(GpMatrix* matrix, REAL sx, REAL sy, MatrixOrder order);
Status GdipRotateMatrix(GpMatrix* matrix, REAL angle, MatrixOrder order);
Status GdipShearMatrix(GpMatrix* matrix, REAL sx, REAL sy, MatrixOrder order);
// Works in place and fails when the determinant is zero, for example after scaling one axis by 0.
// GdipIsMatrixInvertible tests this beforehand.
Status GdipInvertMatrix(GpMatrix* matrix);
Status GdipTransformMatrixPoints(GpMatrix* matrix, GpPointF* points, INT count);
Status GdipIsMatrixIdentity(GDIPCONST GpMatrix* matrix, BOOL* result);
Status GdipIsMatrixInvertible(GDIPCONST GpMatrix* matrix, BOOL* result);
Status GdipIsMatrixEqual(GDIPCONST GpMatrix* a, GDIPCONST GpMatrix* b, BOOL* result);

// ---- pens and brushes ----
Status GdipCreatePen1(ARGB color, REAL width, GpUnit unit, GpPen** pen);
Status GdipCreatePen2(GpBrush* brush, REAL width, GpUnit unit, GpPen** pen);
Status GdipClonePen(GpPen* pen, GpPen** clone);
Status GdipDeletePen(GpPen* pen);
Status GdipSetPenWidth(GpPen* pen, REAL width);
Status GdipGetPenWidth(GpPen* pen, REAL* width);
Status GdipSetPenColor(GpPen* pen, ARGB color);
Status GdipGetPenColor(GpPen* pen, ARGB* color);
Status GdipSetPenBrushFill(GpPen* pen, GpBrush* brush);
Status GdipSetPenLineJoin(GpPen* pen, LineJoin join);
Status GdipGetPenLineJoin(GpPen* pen, LineJoin* join);
Status GdipSetPenMode(GpPen* pen, PenAlignment alignment);
Status GdipGetPenMode(GpPen* pen, PenAlignment* alignment);
Status GdipSetPenDashStyle(GpPen* pen, DashStyle style);
Status GdipGetPenDashStyle(GpPen* pen, DashStyle* style);
// Lengths alternate between dash and gap and are multiples of the pen width: 3, 1 on a pen of
// width 2 draws 6 and skips 2.
Status GdipSetPenDashArray(GpPen* pen, GDIPCONST REAL* dashes, INT count);
Status GdipGetPenDashCount(GpPen* pen, INT* count);
Status GdipGetPenDashArray(GpPen* pen, REAL* dashes, INT count);
Status GdipSetPenDashOffset(GpPen* pen, REAL offset);
Status GdipSetPenDashCap197819(GpPen* pen, DashCap cap);
// Sets the start, end and dash caps together, so it also overwrites what the single-cap calls set.
Status GdipSetPenLineCap197819(GpPen* pen, LineCap start, LineCap end, DashCap dash);
Status GdipSetPenStartCap(GpPen* pen, LineCap cap);
Status GdipSetPenEndCap(GpPen* pen, LineCap cap);
Status GdipSetPenMiterLimit(GpPen* pen, REAL limit);
Status GdipGetPenMiterLimit(GpPen* pen, REAL* limit);
Status GdipCreateSolidFill(ARGB color, GpSolidFill** brush);
Status GdipSetSolidFillColor(GpSolidFill* brush, ARGB color);
Status GdipGetSolidFillColor(GpSolidFill* brush, ARGB* color);
// The colours run from point1 to point2, and the wrap mode decides how the gradient repeats beyond
// them.
Status GdipCreateLineBrush(GDIPCONST GpPointF* point1, GDIPCONST GpPointF* point2, ARGB color1, ARGB color2,
                           WrapMode wrap, GpLineGradient** brush);
Status GdipCreateLineBrushFromRect(GDIPCONST GpRectF* rect, ARGB color1, ARGB color2, LinearGradientMode mode,
                                   WrapMode wrap, GpLineGradient** brush);
Status GdipCloneBrush(GpBrush* brush, GpBrush** clone);
Status GdipDeleteBrush(GpBrush* brush);
Status GdipGetBrushType(GpBrush* brush, BrushType* type);

// ---- fonts ----
Status GdipCreateFontFamilyFromName(GDIPCONST WCHAR* name, GpFontCollection* collection,
                                    GpFontFamily** family);
Status GdipDeleteFontFamily(GpFontFamily* family);
Status GdipCloneFontFamily(GpFontFamily* family, GpFontFamily** clone);
Status GdipGetGenericFontFamilySansSerif(GpFontFamily** family);
Status GdipGetGenericFontFamilySerif(GpFontFamily** family);
Status GdipGetGenericFontFamilyMonospace(GpFontFamily** family);
// The array bound in the parameter is not enforced by the language, so the caller must supply room
// for LF_FACESIZE characters.
Status GdipGetFamilyName(GDIPCONST GpFontFamily* family, WCHAR name[LF_FACESIZE], LANGID language);
Status GdipIsStyleAvailable(GDIPCONST GpFontFamily* family, INT style, BOOL* available);
Status GdipGetEmHeight(GDIPCONST GpFontFamily* family, INT style, UINT16* height);
// Font metrics are in design units and are scaled by em size over em height: an ascent of 1854
// with an em height of 2048 at 16 pixels gives about 14.5 pixels.
Status GdipGetCellAscent(GDIPCONST GpFontFamily* family, INT style, UINT16* ascent);
Status GdipGetCellDescent(GDIPCONST GpFontFamily* family, INT style, UINT16* descent);
Status GdipGetLineSpacing(GDIPCONST GpFontFamily* family, INT style, UINT16* spacing);
Status GdipCreateFont(GDIPCONST GpFontFamily* family, REAL emSize, INT style, INT unit, GpFont** font);
Status GdipCreateFontFromDC(HDC hdc, GpFont** font);
Status GdipCreateFontFromLogfontW(HDC hdc, GDIPCONST LOGFONTW* logfont, GpFont** font);
Status GdipCloneFont(GpFont* font, GpFont** clone);
Status GdipDeleteFont(GpFont* font);
Status GdipGetFamily(GpFont* font, GpFontFamily** family);
Status GdipGetFontStyle(GpFont* font, INT* style);
Status GdipGetFontSize(GpFont* font, REAL* size);
Status GdipGetFontUnit(GpFont* font, Unit* unit);
Status GdipGetFontHeight(GDIPCONST GpFont* font, GDIPCONST GpGraphics* graphics, REAL* height);
Status GdipGetFontHeightGivenDPI(GDIPCONST GpFont* font, REAL dpi, REAL* height);
Status GdipGetLogFontW(GpFont* font, GpGraphics* graphics, LOGFONTW* logfont);
Status GdipNewInstalledFontCollection(GpFontCollection** collection);
Status GdipNewPrivateFontCollection(GpFontCollection** collection);
// Takes the address of the pointer, unlike the other delete calls. It is for private collections,
// not for the installed one.
Status GdipDeletePrivateFontCollection(GpFontCollection** collection);
Status GdipGetFontCollectionFamilyCount(GpFontCollection* collection, INT* count);
// Count is the capacity of the array and found the number actually written, so loop over found.
Status GdipGetFontCollectionFamilyList(GpFontCollection* collection, INT count, GpFontFamily* families[],
                                       INT* found);
Status GdipPrivateAddFontFile(GpFontCollection* collection, GDIPCONST WCHAR* filename);
Status GdipPrivateAddMemoryFont(GpFontCollection* collection, GDIPCONST void* memory, INT length);

// ---- string formats ----
Status GdipCreateStringFormat(INT flags, LANGID language, GpStringFormat** format);
Status GdipStringFormatGetGenericDefault(GpStringFormat** format);
Status GdipStringFormatGetGenericTypographic(GpStringFormat** format);
Status GdipCloneStringFormat(GDIPCONST GpStringFormat* format, GpStringFormat** clone);
Status GdipDeleteStringFormat(GpStringFormat* format);
Status GdipSetStringFormatFlags(GpStringFormat* format, INT flags);
Status GdipGetStringFormatFlags(GDIPCONST GpStringFormat* format, INT* flags);
// Near and far follow the reading direction: near is the left side for left-to-right text and the
// right side for right-to-left text.
Status GdipSetStringFormatAlign(GpStringFormat* format, StringAlignment align);
Status GdipGetStringFormatAlign(GDIPCONST GpStringFormat* format, StringAlignment* align);
Status GdipSetStringFormatLineAlign(GpStringFormat* format, StringAlignment align);
Status GdipGetStringFormatLineAlign(GDIPCONST GpStringFormat* format, StringAlignment* align);
Status GdipSetStringFormatTrimming(GpStringFormat* format, StringTrimming trimming);
Status GdipGetStringFormatTrimming(GDIPCONST GpStringFormat* format, StringTrimming* trimming);
Status GdipSetStringFormatHotkeyPrefix(GpStringFormat* format, INT prefix);
Status GdipGetStringFormatHotkeyPrefix(GDIPCONST GpStringFormat* format, INT* prefix);
Status GdipSetStringFormatTabStops(GpStringFormat* format, REAL firstTabOffset, INT count,
                                   GDIPCONST REAL* tabStops);
Status GdipSetStringFormatDigitSubstitution(GpStringFormat* format, LANGID language,
                                            StringDigitSubstitute sub);
// Stores the ranges that GdipMeasureCharacterRanges later turns into regions; the count there must
// match.
Status GdipSetStringFormatMeasurableCharacterRanges(GpStringFormat* format, INT count,
                                                    GDIPCONST CharacterRange* ranges);
Status GdipGetStringFormatMeasurableCharacterRangeCount(GDIPCONST GpStringFormat* format, INT* count);

// ---- regions ----
Status GdipCreateRegion(GpRegion** region);
Status GdipCreateRegionRect(GDIPCONST GpRectF* rect, GpRegion** region);
Status GdipCreateRegionRectI(GDIPCONST GpRect* rect, GpRegion** region);
Status GdipCreateRegionPath(GpPath* path, GpRegion** region);
Status GdipCreateRegionHrgn(HRGN hrgn, GpRegion** region);
Status GdipCloneRegion(GpRegion* region, GpRegion** clone);
Status GdipDeleteRegion(GpRegion* region);
Status GdipSetInfinite(GpRegion* region);
Status GdipSetEmpty(GpRegion* region);
Status GdipCombineRegionRect(GpRegion* region, GDIPCONST GpRectF* rect, CombineMode mode);
Status GdipCombineRegionRectI(GpRegion* region, GDIPCONST GpRect* rect, CombineMode mode);
Status GdipCombineRegionPath(GpRegion* region, GpPath* path, CombineMode mode);
Status GdipCombineRegionRegion(GpRegion* region, GpRegion* other, CombineMode mode);
Status GdipTranslateRegion(GpRegion* region, REAL dx, REAL dy);
Status GdipTranslateRegionI(GpRegion* region, INT dx, INT dy);
Status GdipTransformRegion(GpRegion* region, GpMatrix* matrix);
Status GdipGetRegionBounds(GpRegion* region, GpGraphics* graphics, GpRectF* rect);
Status GdipGetRegionBoundsI(GpRegion* region, GpGraphics* graphics, GpRect* rect);
// The graphics supplies the mapping to device units. The caller owns the handle and frees it with
// DeleteObject.
Status GdipGetRegionHRgn(GpRegion* region, GpGraphics* graphics, HRGN* hrgn);
Status GdipIsEmptyRegion(GpRegion* region, GpGraphics* graphics, BOOL* result);
Status GdipIsInfiniteRegion(GpRegion* region, GpGraphics* graphics, BOOL* result);
Status GdipIsEqualRegion(GpRegion* region, GpRegion* other, GpGraphics* graphics, BOOL* result);
Status GdipIsVisibleRegionPoint(GpRegion* region, REAL x, REAL y, GpGraphics* graphics, BOOL* result);
Status GdipIsVisibleRegionPointI(GpRegion* region, INT x, INT y, GpGraphics* graphics, BOOL* result);

// ---- image attributes ----
Status GdipCreateImageAttributes(GpImageAttributes** attributes);
Status GdipCloneImageAttributes(GDIPCONST GpImageAttributes* attributes, GpImageAttributes** clone);
Status GdipDisposeImageAttributes(GpImageAttributes* attributes);
Status GdipResetImageAttributes(GpImageAttributes* attributes, ColorAdjustType type);
// Settings are kept per adjust type, and enable FALSE turns this one off. The gray matrix applies
// to gray shades when the flags hold ColorMatrixFlagsAltGray.
Status GdipSetImageAttributesColorMatrix(GpImageAttributes* attributes, ColorAdjustType type, BOOL enable,
                                         GDIPCONST ColorMatrix* matrix, GDIPCONST ColorMatrix* grayMatrix,
                                         ColorMatrixFlags flags);
Status GdipSetImageAttributesWrapMode(GpImageAttributes* attributes, WrapMode wrap, ARGB color, BOOL clamp);
// Pixels whose red, green and blue each lie between those of low and high become transparent, so
// low must not exceed high in a component.
Status GdipSetImageAttributesColorKeys(GpImageAttributes* attributes, ColorAdjustType type, BOOL enable,
                                       ARGB low, ARGB high);

} // namespace DllExports
} // namespace Gdiplus
