/*
 * Supplies the vocabulary shared by GDI+ callers and drawing functions: numbered enumerations,
 * pixel format codes, colours, geometry, and records for locked pixels, palettes, metadata and
 * codecs. Colours and rectangles are small value classes that calculate inline, while the drawing
 * objects are only declared and are handled through pointers. The palette and encoder parameter
 * records end in one-element arrays and are allocated larger than their sizeof. GdiplusStartup
 * comes before the first object is created and GdiplusShutdown, given the same token, after the
 * last one is gone.
 */
#pragma once
// GDI+ types, enumerations, status codes, colours, geometry, pixel formats,
// imaging records and the GUIDs of formats and codecs, with the Windows
// names and values (namespace Gdiplus).

#include "platform/core/Guid.h"
#include "platform/gdi/WinGdi.h"

#include <algorithm>
#include <cmath>

// Declared only, which is enough for functions that take a stream by pointer.
struct IStream;
using UINT32 = uint32_t;
using UINT16 = uint16_t;

namespace Gdiplus {

using REAL = float;
using ARGB = DWORD;
using PixelFormat = INT;
using GraphicsState = UINT;
using GraphicsContainer = UINT;
using PROPID = ULONG;

#ifndef GDIPCONST
// Set only when not yet defined, so an earlier definition stays in force.
#define GDIPCONST const
#endif
#ifndef WINGDIPAPI
#define WINGDIPAPI
#endif

// Success is 0, so a Status used as a condition is true on failure. The values are fixed because
// callers exchange them as numbers.
enum Status {
    Ok = 0,
    GenericError = 1,
    InvalidParameter = 2,
    OutOfMemory = 3,
    ObjectBusy = 4,
    InsufficientBuffer = 5,
    NotImplemented = 6,
    Win32Error = 7,
    WrongState = 8,
    Aborted = 9,
    FileNotFound = 10,
    ValueOverflow = 11,
    AccessDenied = 12,
    UnknownImageFormat = 13,
    FontFamilyNotFound = 14,
    FontStyleNotFound = 15,
    NotTrueTypeFont = 16,
    UnsupportedGdiplusVersion = 17,
    GdiplusNotInitialized = 18,
    PropertyNotFound = 19,
    PropertyNotSupported = 20
};
using GpStatus = Status;

// Values follow from position, UnitWorld being 0 and UnitMillimeter 6, so inserting a name in the
// middle would renumber the rest.
enum Unit { UnitWorld, UnitDisplay, UnitPixel, UnitPoint, UnitInch, UnitDocument, UnitMillimeter };
using GpUnit = Unit;
enum FillMode { FillModeAlternate, FillModeWinding };
using GpFillMode = FillMode;
// Gives the first four values of the compositing, interpolation, smoothing and pixel offset
// enumerations below; changing one here shifts all four.
enum QualityMode { QualityModeInvalid = -1, QualityModeDefault = 0, QualityModeLow = 1, QualityModeHigh = 2 };
enum CompositingMode { CompositingModeSourceOver, CompositingModeSourceCopy };
enum CompositingQuality {
    CompositingQualityInvalid = QualityModeInvalid,
    CompositingQualityDefault = QualityModeDefault,
    CompositingQualityHighSpeed = QualityModeLow,
    CompositingQualityHighQuality = QualityModeHigh,
    CompositingQualityGammaCorrected,
    CompositingQualityAssumeLinear
};
// Unnumbered names count on from HighQuality, which is 2: Bilinear is 3, NearestNeighbor 5 and
// HighQualityBicubic 7.
enum InterpolationMode {
    InterpolationModeInvalid = QualityModeInvalid,
    InterpolationModeDefault = QualityModeDefault,
    InterpolationModeLowQuality = QualityModeLow,
    InterpolationModeHighQuality = QualityModeHigh,
    InterpolationModeBilinear,
    InterpolationModeBicubic,
    InterpolationModeNearestNeighbor,
    InterpolationModeHighQualityBilinear,
    InterpolationModeHighQualityBicubic
};
// None is 3, and AntiAlias and AntiAlias8x4 share the value 4, so a switch cannot have a case for
// both. AntiAlias8x8 is 5.
enum SmoothingMode {
    SmoothingModeInvalid = QualityModeInvalid,
    SmoothingModeDefault = QualityModeDefault,
    SmoothingModeHighSpeed = QualityModeLow,
    SmoothingModeHighQuality = QualityModeHigh,
    SmoothingModeNone,
    SmoothingModeAntiAlias,
    SmoothingModeAntiAlias8x4 = SmoothingModeAntiAlias,
    SmoothingModeAntiAlias8x8
};
enum PixelOffsetMode {
    PixelOffsetModeInvalid = QualityModeInvalid,
    PixelOffsetModeDefault = QualityModeDefault,
    PixelOffsetModeHighSpeed = QualityModeLow,
    PixelOffsetModeHighQuality = QualityModeHigh,
    PixelOffsetModeNone,
    PixelOffsetModeHalf
};
enum TextRenderingHint {
    TextRenderingHintSystemDefault = 0,
    TextRenderingHintSingleBitPerPixelGridFit,
    TextRenderingHintSingleBitPerPixel,
    TextRenderingHintAntiAliasGridFit,
    TextRenderingHintAntiAlias,
    TextRenderingHintClearTypeGridFit
};
// Prepend applies the new transform before the existing one, append after it.
enum MatrixOrder { MatrixOrderPrepend = 0, MatrixOrderAppend = 1 };
// Exclude keeps the existing area minus the new one; complement keeps the new area minus the
// existing one.
enum CombineMode {
    CombineModeReplace,
    CombineModeIntersect,
    CombineModeUnion,
    CombineModeXor,
    CombineModeExclude,
    CombineModeComplement
};
enum WrapMode { WrapModeTile, WrapModeTileFlipX, WrapModeTileFlipY, WrapModeTileFlipXY, WrapModeClamp };
enum LinearGradientMode {
    LinearGradientModeHorizontal,
    LinearGradientModeVertical,
    LinearGradientModeForwardDiagonal,
    LinearGradientModeBackwardDiagonal
};
enum BrushType {
    BrushTypeSolidColor,
    BrushTypeHatchFill,
    BrushTypeTextureFill,
    BrushTypePathGradient,
    BrushTypeLinearGradient
};
enum PenAlignment { PenAlignmentCenter = 0, PenAlignmentInset = 1 };
enum LineJoin { LineJoinMiter = 0, LineJoinBevel = 1, LineJoinRound = 2, LineJoinMiterClipped = 3 };
// The anchor forms carry bit 0x10, which sets them apart from the plain caps 0 to 3.
enum LineCap {
    LineCapFlat = 0,
    LineCapSquare = 1,
    LineCapRound = 2,
    LineCapTriangle = 3,
    LineCapNoAnchor = 0x10,
    LineCapSquareAnchor = 0x11,
    LineCapRoundAnchor = 0x12,
    LineCapDiamondAnchor = 0x13,
    LineCapArrowAnchor = 0x14,
    LineCapCustom = 0xff
};
// The value 1 is left out because dashes have no square cap; the others equal the matching LineCap
// values.
enum DashCap { DashCapFlat = 0, DashCapRound = 2, DashCapTriangle = 3 };
enum DashStyle {
    DashStyleSolid,
    DashStyleDash,
    DashStyleDot,
    DashStyleDashDot,
    DashStyleDashDotDot,
    DashStyleCustom
};
// Values are bits to be combined: bold with underline is 1 | 4 = 5. BoldItalic is just the first
// two bits together.
enum FontStyle {
    FontStyleRegular = 0,
    FontStyleBold = 1,
    FontStyleItalic = 2,
    FontStyleBoldItalic = 3,
    FontStyleUnderline = 4,
    FontStyleStrikeout = 8
};
enum StringFormatFlags {
    StringFormatFlagsDirectionRightToLeft = 0x00000001,
    StringFormatFlagsDirectionVertical = 0x00000002,
    StringFormatFlagsNoFitBlackBox = 0x00000004,
    StringFormatFlagsDisplayFormatControl = 0x00000020,
    StringFormatFlagsNoFontFallback = 0x00000400,
    StringFormatFlagsMeasureTrailingSpaces = 0x00000800,
    StringFormatFlagsNoWrap = 0x00001000,
    StringFormatFlagsLineLimit = 0x00002000,
    StringFormatFlagsNoClip = 0x00004000,
    // Occupies the top bit, so a flag word held in an INT turns negative. Test flags with a mask,
    // not by comparing with zero.
    StringFormatFlagsBypassGDI = 0x80000000
};
enum StringAlignment { StringAlignmentNear = 0, StringAlignmentCenter = 1, StringAlignmentFar = 2 };
enum StringTrimming {
    StringTrimmingNone = 0,
    StringTrimmingCharacter = 1,
    StringTrimmingWord = 2,
    StringTrimmingEllipsisCharacter = 3,
    StringTrimmingEllipsisWord = 4,
    StringTrimmingEllipsisPath = 5
};
enum HotkeyPrefix { HotkeyPrefixNone = 0, HotkeyPrefixShow = 1, HotkeyPrefixHide = 2 };
enum StringDigitSubstitute {
    StringDigitSubstituteUser = 0,
    StringDigitSubstituteNone = 1,
    StringDigitSubstituteNational = 2,
    StringDigitSubstituteTraditional = 3
};
enum WarpMode { WarpModePerspective, WarpModeBilinear };
// Count equals 5, the number of adjust types before it, and is not a type itself; Any comes after
// it.
enum ColorAdjustType {
    ColorAdjustTypeDefault,
    ColorAdjustTypeBitmap,
    ColorAdjustTypeBrush,
    ColorAdjustTypePen,
    ColorAdjustTypeText,
    ColorAdjustTypeCount,
    ColorAdjustTypeAny
};
enum ColorMatrixFlags {
    ColorMatrixFlagsDefault = 0,
    ColorMatrixFlagsSkipGrays = 1,
    ColorMatrixFlagsAltGray = 2
};
enum ImageType { ImageTypeUnknown, ImageTypeBitmap, ImageTypeMetafile };
// Sixteen names cover eight distinct results, since some turns and flips coincide. Turning by 180
// degrees reverses both axes and flipping y restores one, so Rotate180FlipY equals
// RotateNoneFlipX, 4.
enum RotateFlipType {
    RotateNoneFlipNone = 0,
    Rotate90FlipNone = 1,
    Rotate180FlipNone = 2,
    Rotate270FlipNone = 3,
    RotateNoneFlipX = 4,
    Rotate90FlipX = 5,
    Rotate180FlipX = 6,
    Rotate270FlipX = 7,
    RotateNoneFlipY = Rotate180FlipX,
    Rotate90FlipY = Rotate270FlipX,
    Rotate180FlipY = RotateNoneFlipX,
    Rotate270FlipY = Rotate90FlipX,
    RotateNoneFlipXY = Rotate180FlipNone,
    Rotate90FlipXY = Rotate270FlipNone,
    Rotate180FlipXY = RotateNoneFlipNone,
    Rotate270FlipXY = Rotate90FlipNone
};
// The low three bits give the kind of point and the higher bits are flags, so mask before
// comparing: 0x83 & 0x07 is 3, a Bezier point, and 0x80 marks it as closing its figure.
enum PathPointType {
    PathPointTypeStart = 0,
    PathPointTypeLine = 1,
    PathPointTypeBezier = 3,
    PathPointTypePathTypeMask = 0x07,
    PathPointTypeDashMode = 0x10,
    PathPointTypePathMarker = 0x20,
    PathPointTypeCloseSubpath = 0x80,
    PathPointTypeBezier3 = 3
};
enum EncoderParameterValueType {
    EncoderParameterValueTypeByte = 1,
    EncoderParameterValueTypeASCII = 2,
    EncoderParameterValueTypeShort = 3,
    EncoderParameterValueTypeLong = 4,
    EncoderParameterValueTypeRational = 5,
    EncoderParameterValueTypeLongRange = 6,
    EncoderParameterValueTypeUndefined = 7,
    EncoderParameterValueTypeRationalRange = 8
};
// Numbered by position from 0, so MultiFrame is 18, Flush 20 and FrameDimensionPage 23. Order must
// not change, because encoders receive the numbers.
enum EncoderValue {
    EncoderValueColorTypeCMYK,
    EncoderValueColorTypeYCCK,
    EncoderValueCompressionLZW,
    EncoderValueCompressionCCITT3,
    EncoderValueCompressionCCITT4,
    EncoderValueCompressionRle,
    EncoderValueCompressionNone,
    EncoderValueScanMethodInterlaced,
    EncoderValueScanMethodNonInterlaced,
    EncoderValueVersionGif87,
    EncoderValueVersionGif89,
    EncoderValueRenderProgressive,
    EncoderValueRenderNonProgressive,
    EncoderValueTransformRotate90,
    EncoderValueTransformRotate180,
    EncoderValueTransformRotate270,
    EncoderValueTransformFlipHorizontal,
    EncoderValueTransformFlipVertical,
    EncoderValueMultiFrame,
    EncoderValueLastFrame,
    EncoderValueFlush,
    EncoderValueFrameDimensionTime,
    EncoderValueFrameDimensionResolution,
    EncoderValueFrameDimensionPage
};
// Bits to combine: reading and writing together is 3.
enum ImageLockMode { ImageLockModeRead = 1, ImageLockModeWrite = 2, ImageLockModeUserInputBuf = 4 };
enum ImageCodecFlags {
    ImageCodecFlagsEncoder = 0x00000001,
    ImageCodecFlagsDecoder = 0x00000002,
    ImageCodecFlagsSupportBitmap = 0x00000004,
    ImageCodecFlagsSupportVector = 0x00000008,
    ImageCodecFlagsSeekableEncode = 0x00000010,
    ImageCodecFlagsBlockingDecode = 0x00000020,
    ImageCodecFlagsBuiltin = 0x00010000,
    ImageCodecFlagsSystem = 0x00020000,
    ImageCodecFlagsUser = 0x00040000
};
enum DebugEventLevel { DebugEventLevelFatal, DebugEventLevelWarning };
using DebugEventProc = void (*)(DebugEventLevel level, CHAR* message);
using DrawImageAbort = BOOL (*)(VOID*);
using GetThumbnailImageAbort = DrawImageAbort;

// ---- pixel formats ----
#define PixelFormatIndexed 0x00010000
// Bits from 16 upwards describe traits of a format, while bits 8 to 15 hold bits per pixel and the
// low byte an index.
#define PixelFormatGDI 0x00020000
#define PixelFormatAlpha 0x00040000
#define PixelFormatPAlpha 0x00080000
#define PixelFormatExtended 0x00100000
#define PixelFormatCanonical 0x00200000
#define PixelFormatUndefined 0
// Shares the value 0 with PixelFormatUndefined; which is meant depends on whether a format is
// being reported or requested.
#define PixelFormatDontCare 0
#define PixelFormat1bppIndexed (1 | (1 << 8) | PixelFormatIndexed | PixelFormatGDI)
#define PixelFormat4bppIndexed (2 | (4 << 8) | PixelFormatIndexed | PixelFormatGDI)
#define PixelFormat8bppIndexed (3 | (8 << 8) | PixelFormatIndexed | PixelFormatGDI)
#define PixelFormat16bppGrayScale (4 | (16 << 8) | PixelFormatExtended)
#define PixelFormat16bppRGB555 (5 | (16 << 8) | PixelFormatGDI)
#define PixelFormat16bppRGB565 (6 | (16 << 8) | PixelFormatGDI)
#define PixelFormat16bppARGB1555 (7 | (16 << 8) | PixelFormatAlpha | PixelFormatGDI)
#define PixelFormat24bppRGB (8 | (24 << 8) | PixelFormatGDI)
#define PixelFormat32bppRGB (9 | (32 << 8) | PixelFormatGDI)
// Works out to 0x26200A: index 10, 32 << 8, and the alpha, GDI and canonical flags.
#define PixelFormat32bppARGB (10 | (32 << 8) | PixelFormatAlpha | PixelFormatGDI | PixelFormatCanonical)
// Colour components are already multiplied by alpha, so half-transparent white is stored with
// about 128 in each component, not 255.
#define PixelFormat32bppPARGB (11 | (32 << 8) | PixelFormatAlpha | PixelFormatPAlpha | PixelFormatGDI)
#define PixelFormat48bppRGB (12 | (48 << 8) | PixelFormatExtended)
#define PixelFormat64bppARGB (13 | (64 << 8) | PixelFormatAlpha | PixelFormatCanonical | PixelFormatExtended)
#define PixelFormat64bppPARGB (14 | (64 << 8) | PixelFormatAlpha | PixelFormatPAlpha | PixelFormatExtended)
// One more than the highest index, 14, so it can size a table indexed by the low byte.
#define PixelFormatMax 15
// Returns bits per pixel, not bytes. For 24bppRGB, 0x21808 >> 8 is 0x218, and the mask drops the
// flag bits to leave 0x18, or 24.
inline UINT GetPixelFormatSize(PixelFormat f) {
    return (f >> 8) & 0xff;
}
inline BOOL IsIndexedPixelFormat(PixelFormat f) {
    return (f & PixelFormatIndexed) != 0;
}
inline BOOL IsAlphaPixelFormat(PixelFormat f) {
    return (f & PixelFormatAlpha) != 0;
}

// ---- colours ----
class Color {
public:
    // The default is opaque black, not transparent.
    Color() : argb_(0xFF000000) {}
    Color(BYTE r, BYTE g, BYTE b) : argb_(MakeARGB(255, r, g, b)) {}
    Color(BYTE a, BYTE r, BYTE g, BYTE b) : argb_(MakeARGB(a, r, g, b)) {}
    // Not explicit, so an ARGB value or a named constant such as Color::Red converts to a Color by
    // itself. A plain 0xRRGGBB number has alpha 0 and is fully transparent.
    Color(ARGB argb) : argb_(argb) {}
    BYTE GetAlpha() const { return static_cast<BYTE>(argb_ >> AlphaShift); }
    BYTE GetA() const { return GetAlpha(); }
    BYTE GetRed() const { return static_cast<BYTE>(argb_ >> RedShift); }
    BYTE GetR() const { return GetRed(); }
    BYTE GetGreen() const { return static_cast<BYTE>(argb_ >> GreenShift); }
    BYTE GetG() const { return GetGreen(); }
    BYTE GetBlue() const { return static_cast<BYTE>(argb_ >> BlueShift); }
    BYTE GetB() const { return GetBlue(); }
    ARGB GetValue() const { return argb_; }
    void SetValue(ARGB argb) { argb_ = argb; }
    // COLORREF keeps red in the low byte and has no alpha, so the bytes are reordered and alpha
    // becomes 255: 0x000000FF turns into 0xFFFF0000.
    void SetFromCOLORREF(COLORREF c) { argb_ = MakeARGB(255, GetRValue(c), GetGValue(c), GetBValue(c)); }
    // Alpha is dropped without blending, so converting there and back makes a translucent colour
    // opaque.
    COLORREF ToCOLORREF() const { return RGB(GetRed(), GetGreen(), GetBlue()); }
    // Each byte is widened to ARGB before the shift; otherwise it would promote to int, and an
    // alpha of 128 or more shifted by 24 would run into the sign bit.
    static ARGB MakeARGB(BYTE a, BYTE r, BYTE g, BYTE b) {
        return (static_cast<ARGB>(b) << BlueShift) | (static_cast<ARGB>(g) << GreenShift) |
               (static_cast<ARGB>(r) << RedShift) | (static_cast<ARGB>(a) << AlphaShift);
    }
    enum { AlphaShift = 24, RedShift = 16, GreenShift = 8, BlueShift = 0 };
    // The fixed ARGB base type lets values with the top bit set stay unsigned. Green is the
    // half-intensity shade and Lime the full one; Transparent is white with alpha 0.
    enum : ARGB {
        Black = 0xFF000000,
        White = 0xFFFFFFFF,
        Red = 0xFFFF0000,
        Green = 0xFF008000,
        Lime = 0xFF00FF00,
        Blue = 0xFF0000FF,
        Yellow = 0xFFFFFF00,
        Gray = 0xFF808080,
        Transparent = 0x00FFFFFF
    };

protected:
    ARGB argb_;
};

// ---- geometry ----
class SizeF {
public:
    SizeF() : Width(0), Height(0) {}
    SizeF(REAL w, REAL h) : Width(w), Height(h) {}
    // True only when both sides are 0; a size of 0 by 5 does not count as empty, unlike
    // RectF::IsEmptyArea.
    BOOL Empty() const { return Width == 0 && Height == 0; }
    REAL Width, Height;
};
class Size {
public:
    Size() : Width(0), Height(0) {}
    Size(INT w, INT h) : Width(w), Height(h) {}
    INT Width, Height;
};
class PointF {
public:
    PointF() : X(0), Y(0) {}
    PointF(REAL x, REAL y) : X(x), Y(y) {}
    PointF operator+(const PointF& p) const { return PointF(X + p.X, Y + p.Y); }
    PointF operator-(const PointF& p) const { return PointF(X - p.X, Y - p.Y); }
    // Compares exactly, so values reached by different rounding can differ.
    BOOL Equals(const PointF& p) const { return X == p.X && Y == p.Y; }
    REAL X, Y;
};
class Point {
public:
    Point() : X(0), Y(0) {}
    Point(INT x, INT y) : X(x), Y(y) {}
    BOOL Equals(const Point& p) const { return X == p.X && Y == p.Y; }
    INT X, Y;
};
class RectF {
public:
    RectF() : X(0), Y(0), Width(0), Height(0) {}
    RectF(REAL x, REAL y, REAL w, REAL h) : X(x), Y(y), Width(w), Height(h) {}
    RectF(const PointF& p, const SizeF& s) : X(p.X), Y(p.Y), Width(s.Width), Height(s.Height) {}
    // Allocates with new, so the caller must delete the copy.
    RectF* Clone() const { return new RectF(X, Y, Width, Height); }
    void GetLocation(PointF* p) const { *p = PointF(X, Y); }
    void GetSize(SizeF* s) const { *s = SizeF(Width, Height); }
    void GetBounds(RectF* r) const { *r = *this; }
    REAL GetLeft() const { return X; }
    REAL GetTop() const { return Y; }
    REAL GetRight() const { return X + Width; }
    REAL GetBottom() const { return Y + Height; }
    // Sides up to the float epsilon count as empty, which also catches negative sides and tiny
    // rounding remainders.
    BOOL IsEmptyArea() const { return Width <= 1.192092896e-07F || Height <= 1.192092896e-07F; }
    BOOL Equals(const RectF& r) const {
        return X == r.X && Y == r.Y && Width == r.Width && Height == r.Height;
    }
    // Left and top edges are inside, right and bottom edges outside, so adjoining rectangles never
    // both claim a point on their shared edge. A rectangle 0, 0, 10, 10 holds 0, 0 but not 10, 10.
    BOOL Contains(REAL x, REAL y) const { return x >= X && x < X + Width && y >= Y && y < Y + Height; }
    BOOL Contains(const PointF& p) const { return Contains(p.X, p.Y); }
    // Grows on both sides, so the size changes by twice the delta. Negative deltas shrink without
    // a floor: a 10 by 10 rectangle inflated by -6 gets sides of -2.
    void Inflate(REAL dx, REAL dy) {
        X -= dx;
        Y -= dy;
        Width += 2 * dx;
        Height += 2 * dy;
    }
    void Offset(REAL dx, REAL dy) {
        X += dx;
        Y += dy;
    }
    // Overwrites this rectangle even when the answer is FALSE; copy it first if the old value is
    // still needed.
    BOOL Intersect(const RectF& r) { return Intersect(*this, *this, r); }
    // Edges are computed before c is written, so c may be the same object as a or b. Without
    // overlap c still changes: 0, 0, 10, 10 with 20, 0, 10, 10 gives 20, 0, -10, 10 and FALSE.
    static BOOL Intersect(RectF& c, const RectF& a, const RectF& b) {
        REAL right = std::min(a.GetRight(), b.GetRight()), bottom = std::min(a.GetBottom(), b.GetBottom());
        REAL left = std::max(a.GetLeft(), b.GetLeft()), top = std::max(a.GetTop(), b.GetTop());
        c = RectF(left, top, right - left, bottom - top);
        return !c.IsEmptyArea();
    }
    // Strict comparisons mean that rectangles touching only along an edge do not intersect.
    BOOL IntersectsWith(const RectF& r) const {
        return GetLeft() < r.GetRight() && GetTop() < r.GetBottom() && GetRight() > r.GetLeft() &&
               GetBottom() > r.GetTop();
    }
    // Empty inputs are not skipped: joining 10, 10, 5, 5 with a default rectangle stretches to the
    // origin and gives 0, 0, 15, 15. Seed a running union with the first real rectangle.
    static BOOL Union(RectF& c, const RectF& a, const RectF& b) {
        REAL right = std::max(a.GetRight(), b.GetRight()), bottom = std::max(a.GetBottom(), b.GetBottom());
        REAL left = std::min(a.GetLeft(), b.GetLeft()), top = std::min(a.GetTop(), b.GetTop());
        c = RectF(left, top, right - left, bottom - top);
        return !c.IsEmptyArea();
    }
    REAL X, Y, Width, Height;
};
class Rect {
public:
    Rect() : X(0), Y(0), Width(0), Height(0) {}
    Rect(INT x, INT y, INT w, INT h) : X(x), Y(y), Width(w), Height(h) {}
    Rect* Clone() const { return new Rect(X, Y, Width, Height); }
    INT GetLeft() const { return X; }
    INT GetTop() const { return Y; }
    INT GetRight() const { return X + Width; }
    INT GetBottom() const { return Y + Height; }
    // Whole numbers need no tolerance, so a side of 1 is already non-empty.
    BOOL IsEmptyArea() const { return Width <= 0 || Height <= 0; }
    BOOL Equals(const Rect& r) const {
        return X == r.X && Y == r.Y && Width == r.Width && Height == r.Height;
    }
    // Uses the same half-open edges as RectF, which makes Width the exact number of columns
    // inside.
    BOOL Contains(INT x, INT y) const { return x >= X && x < X + Width && y >= Y && y < Y + Height; }
    void Inflate(INT dx, INT dy) {
        X -= dx;
        Y -= dy;
        Width += 2 * dx;
        Height += 2 * dy;
    }
    void Offset(INT dx, INT dy) {
        X += dx;
        Y += dy;
    }
    INT X, Y, Width, Height;
};
using GpPointF = PointF;
using GpPoint = Point;
using GpRectF = RectF;
using GpRect = Rect;
using GpSizeF = SizeF;

// Holds a start index and a length, not an end index: 3, 4 covers characters 3 to 6.
class CharacterRange {
public:
    CharacterRange() : First(0), Length(0) {}
    CharacterRange(INT first, INT length) : First(first), Length(length) {}
    INT First, Length;
};

// Multiplies a colour taken as the row r, g, b, a, 1 with components from 0 to 1, so the last row
// adds constants. The identity has ones on the diagonal, and m[3][3] scales alpha.
struct ColorMatrix {
    REAL m[5][5];
};

// Describes locked pixels. Row y starts at Scan0 plus y times Stride bytes; use Stride rather than
// width times pixel size, since rows may be padded and a negative Stride means that rows run
// backwards in memory.
struct BitmapData {
    UINT Width;
    UINT Height;
    INT Stride;
    ::Gdiplus::PixelFormat PixelFormat;
    VOID* Scan0;
    UINT_PTR Reserved;
};

// Entries continues past its declared size: a palette of 256 colours takes 8 bytes of header and
// 1024 of entries. Copying the struct by value would keep only the first entry.
struct ColorPalette {
    UINT Flags;
    UINT Count;
    ARGB Entries[1];
};
enum PaletteFlags { PaletteFlagsHasAlpha = 1, PaletteFlagsGrayScale = 2, PaletteFlagsHalftone = 4 };

// Length counts the bytes at value, not elements, and type tells how to read them through the
// PropertyTagType codes. Two SHORT values have length 4.
struct PropertyItem {
    PROPID id;
    ULONG length;
    WORD type;
    VOID* value;
};
#define PropertyTagTypeByte 1
#define PropertyTagTypeASCII 2
#define PropertyTagTypeShort 3
#define PropertyTagTypeLong 4
#define PropertyTagTypeRational 5
#define PropertyTagTypeUndefined 7
#define PropertyTagTypeSLONG 9
#define PropertyTagTypeSRational 10
#define PropertyTagEquipMake 0x010F
#define PropertyTagEquipModel 0x0110
#define PropertyTagSoftwareUsed 0x0131
#define PropertyTagDateTime 0x0132
#define PropertyTagExifDTOrig 0x9003
#define PropertyTagOrientation 0x0112

// Type holds an EncoderParameterValueType, and NumberOfValues counts values of that type rather
// than bytes. Value only points to the data, which must stay valid during the save.
struct EncoderParameter {
    GUID Guid;
    ULONG NumberOfValues;
    ULONG Type;
    VOID* Value;
};
// Room for one parameter is built in; for more, allocate sizeof(EncoderParameters) plus Count - 1
// further EncoderParameter records.
struct EncoderParameters {
    UINT Count;
    EncoderParameter Parameter[1];
};

// Clsid selects the codec when saving, while FormatID names the file format. Strings and signature
// bytes are only pointed to, so copies of this record depend on the buffer that the listing call
// filled.
struct ImageCodecInfo {
    CLSID Clsid;
    GUID FormatID;
    const WCHAR* CodecName;
    const WCHAR* DllName;
    const WCHAR* FormatDescription;
    const WCHAR* FilenameExtension;
    const WCHAR* MimeType;
    DWORD Flags;
    DWORD Version;
    DWORD SigCount;
    DWORD SigSize;
    // Holds SigCount signatures of SigSize bytes each, one after another; SigMask has the same
    // layout and selects the bits to compare.
    const BYTE* SigPattern;
    const BYTE* SigMask;
};

// Image formats, codecs, encoder parameters and frame dimensions.
VEK_GUID(ImageFormatUndefined, 0xb96b3ca9, 0x0728, 0x11d3, 0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e);
// Reported for bitmaps made in memory rather than read from a file, so it does not name a format
// that can be looked up among encoders.
VEK_GUID(ImageFormatMemoryBMP, 0xb96b3caa, 0x0728, 0x11d3, 0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e);
VEK_GUID(ImageFormatBMP, 0xb96b3cab, 0x0728, 0x11d3, 0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e);
VEK_GUID(ImageFormatEMF, 0xb96b3cac, 0x0728, 0x11d3, 0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e);
VEK_GUID(ImageFormatWMF, 0xb96b3cad, 0x0728, 0x11d3, 0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e);
VEK_GUID(ImageFormatJPEG, 0xb96b3cae, 0x0728, 0x11d3, 0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e);
VEK_GUID(ImageFormatPNG, 0xb96b3caf, 0x0728, 0x11d3, 0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e);
VEK_GUID(ImageFormatGIF, 0xb96b3cb0, 0x0728, 0x11d3, 0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e);
VEK_GUID(ImageFormatTIFF, 0xb96b3cb1, 0x0728, 0x11d3, 0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e);
VEK_GUID(ImageFormatEXIF, 0xb96b3cb2, 0x0728, 0x11d3, 0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e);
VEK_GUID(ImageFormatIcon, 0xb96b3cb5, 0x0728, 0x11d3, 0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e);
// Frame dimensions tell what separates the frames: time for animations, resolution for several
// sizes, page for multi-page files.
VEK_GUID(FrameDimensionTime, 0x6aedbd6d, 0x3fb5, 0x418a, 0x83, 0xa6, 0x7f, 0x45, 0x22, 0x9d, 0xc8, 0x72);
VEK_GUID(FrameDimensionResolution, 0x84236f7b, 0x3bd3, 0x428f, 0x8d, 0xab, 0x4e, 0xa1, 0x43, 0x9c, 0xa3,
         0x15);
VEK_GUID(FrameDimensionPage, 0x7462dc86, 0x6180, 0x4c7e, 0x8e, 0x3f, 0xee, 0x73, 0x33, 0xa7, 0xa4, 0x83);
VEK_GUID(EncoderCompression, 0xe09d739d, 0xccd4, 0x44ee, 0x8e, 0xba, 0x3f, 0xbf, 0x8b, 0xe4, 0xfc, 0x58);
VEK_GUID(EncoderColorDepth, 0x66087055, 0xad66, 0x4c7c, 0x9a, 0x18, 0x38, 0xa2, 0x31, 0x0b, 0x83, 0x37);
VEK_GUID(EncoderScanMethod, 0x3a4e2661, 0x3109, 0x4e56, 0x85, 0x36, 0x42, 0xc1, 0x56, 0xe7, 0xdc, 0xfa);
VEK_GUID(EncoderVersion, 0x24d18c76, 0x814a, 0x41a4, 0xbf, 0x53, 0x1c, 0x21, 0x9c, 0xcc, 0xf7, 0x97);
VEK_GUID(EncoderRenderMethod, 0x6d42c53a, 0x229a, 0x4825, 0x8b, 0xb7, 0x5c, 0x99, 0xe2, 0xb9, 0xa8, 0xb8);
// Takes one Long value from 0 to 100, used by the JPEG encoder.
VEK_GUID(EncoderQuality, 0x1d5be4b5, 0xfa4a, 0x452d, 0x9c, 0xdd, 0x5d, 0xb3, 0x51, 0x05, 0xe7, 0xeb);
VEK_GUID(EncoderTransformation, 0x8d0eb2d1, 0xa58e, 0x4ea8, 0xaa, 0x14, 0x10, 0x80, 0x74, 0xb7, 0xb6, 0xf9);
VEK_GUID(EncoderLuminanceTable, 0xedb33bce, 0x0266, 0x4a77, 0xb9, 0x04, 0x27, 0x21, 0x60, 0x99, 0xe7, 0x17);
VEK_GUID(EncoderChrominanceTable, 0xf2e455dc, 0x09b3, 0x4316, 0x82, 0x60, 0x67, 0x6a, 0xda, 0x32, 0x48, 0x1c);
// Carries the EncoderValue steps of a multi-frame save: MultiFrame at the start, a frame dimension
// for each added frame and Flush at the end.
VEK_GUID(EncoderSaveFlag, 0x292266fc, 0xac40, 0x47bf, 0x8c, 0xfc, 0xa8, 0x5b, 0x89, 0xa6, 0x55, 0xde);

// ---- start-up ----
struct GdiplusStartupInput {
    // Has no constructor parameter, so it stays 1 unless the caller assigns it.
    UINT32 GdiplusVersion = 1;
    DebugEventProc DebugEventCallback = nullptr;
    BOOL SuppressBackgroundThread = FALSE;
    BOOL SuppressExternalCodecs = FALSE;
    // With defaults throughout, this also serves as the default constructor. The initialiser list
    // overrides the member defaults given above.
    GdiplusStartupInput(DebugEventProc cb = nullptr, BOOL suppressThread = FALSE, BOOL suppressCodecs = FALSE)
        : DebugEventCallback(cb), SuppressBackgroundThread(suppressThread),
          SuppressExternalCodecs(suppressCodecs) {}
};
using NotificationHookProc = Status (*)(ULONG_PTR* token);
using NotificationUnhookProc = void (*)(ULONG_PTR token);
// Needed when the background thread is suppressed: the caller must then call the hook and unhook
// functions itself.
struct GdiplusStartupOutput {
    NotificationHookProc NotificationHook;
    NotificationUnhookProc NotificationUnhook;
};

// Start-ups are counted; objects can be made only while at least one is live.
Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output);
// Takes the token from the matching GdiplusStartup. Delete remaining objects first, including
// locals and statics whose destructors would otherwise run later.
void GdiplusShutdown(ULONG_PTR token);

// The native objects behind the classes (flat API).
struct GpGraphics;
struct GpImage;
// With only this declaration visible, the compiler knows no relation between GpBitmap and GpImage,
// so passing a bitmap to an image function takes an explicit cast.
struct GpBitmap;
struct GpPath;
struct GpMatrix;
struct GpPen;
struct GpBrush;
struct GpSolidFill;
struct GpLineGradient;
struct GpFontFamily;
struct GpFont;
struct GpFontCollection;
struct GpStringFormat;
struct GpRegion;
struct GpImageAttributes;
struct GpCachedBitmap;

} // namespace Gdiplus
