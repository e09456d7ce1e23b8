/*
 * Turns calls on C++ objects into calls on the flat GDI+ functions in DllExports. A typical method
 * unwraps its class arguments to their native pointers, with a null argument mostly passed on as
 * null, makes one flat call and records the Status through SetStatus. Getters return a plain value
 * instead, so their failures show only in GetLastStatus. Native objects are owned by their holder
 * and released in its destructor, which is why copying is deleted and Clone or a factory returns a
 * new holder that the caller deletes. Inline bodies that need a class defined further down stand
 * after that class.
 */
#pragma once
// GDI+: the classes of namespace Gdiplus as callers write them (Bitmap,
// Graphics, GraphicsPath, FontFamily, Font, StringFormat, Pen, SolidBrush,
// Region, ImageAttributes, PrivateFontCollection ...), each a thin holder of a
// native object of the flat API, with the Windows status rules: a call returns
// its Status, a failing constructor leaves it for GetLastStatus, which
// answers the last failure once and then Ok.
//
// Drawing uses Qt's raster engine; fonts map Windows faces to installed ones
// (see WinGdi.h); images decode BMP, JPEG, PNG, GIF and ICO and encode BMP,
// JPEG (quality and EXIF text tags), PNG and GIF.

#include "platform/gdi/GdiplusFlat.h"

#include <vector>

namespace Gdiplus {

// A quarter of a unit: the default tolerance that Flatten, Widen and Warp use when curves are
// replaced by straight lines. A smaller value follows the curve more closely and yields more
// points.
#define FlatnessDefault (1.0f / 4.0f)

// The classes name each other in signatures before they are defined, for example Region takes a
// GraphicsPath and a Graphics. A method that reads a member of such a class can only be declared
// until the full definition has been seen.
class Graphics;
class GraphicsPath;
class Pen;
class Brush;
class Image;
class Bitmap;
class FontFamily;
class Font;
class FontCollection;
class StringFormat;
class Region;
class Matrix;
class ImageAttributes;

// The status part shared by the wrappers. SetStatus stores failures only, so a later success does
// not erase an earlier failure: InvalidParameter followed by a successful call still gives
// InvalidParameter from GetLastStatus, and the next read gives Ok. lastResult is mutable so that
// const getters can record a failure. The macro ends in a protected section, so it belongs at the
// end of a class; members placed after it would be protected.
#define VEK_GDIP_STATUS                                                                                      \
public:                                                                                                      \
    Status GetLastStatus() const {                                                                           \
        Status s = lastResult;                                                                               \
        lastResult = Ok;                                                                                     \
        return s;                                                                                            \
    }                                                                                                        \
                                                                                                             \
protected:                                                                                                   \
    Status SetStatus(Status s) const {                                                                       \
        if (s != Ok) lastResult = s;                                                                         \
        return s;                                                                                            \
    }                                                                                                        \
    mutable Status lastResult = Ok;

// ---- Matrix ----
class Matrix {
public:
    // The constructors assign lastResult in the body, after both default member initialisers have
    // run, so the value of the creating call is the one that stays. They store Ok as well, because
    // nothing earlier can be lost in a new object.
    Matrix() { lastResult = DllExports::GdipCreateMatrix(&nativeMatrix); }
    // The first four values are the linear part in row order and the last two the translation, the
    // same order GetElements writes. A point (x, y) maps to (x*m11 + y*m21 + dx, x*m12 + y*m22 +
    // dy).
    Matrix(REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy) {
        lastResult = DllExports::GdipCreateMatrix2(m11, m12, m21, m22, dx, dy, &nativeMatrix);
    }
    // Builds the transform that carries rect onto the parallelogram given by three corner points.
    // No count is passed, so the caller must supply an array of at least three.
    Matrix(const RectF& rect, const PointF* points) {
        lastResult = DllExports::GdipCreateMatrix3(&rect, points, &nativeMatrix);
    }
    // The holder is the single owner of nativeMatrix. A copied holder would release the same
    // native object a second time, hence the two deleted members below.
    ~Matrix() { DllExports::GdipDeleteMatrix(nativeMatrix); }
    Matrix(const Matrix&) = delete;
    Matrix& operator=(const Matrix&) = delete;
    // Returns null when the native copy fails and leaves the failure on this object, so the result
    // needs a null check. On success the new Matrix owns its own native object and the caller
    // deletes it.
    Matrix* Clone() const {
        GpMatrix* m = nullptr;
        if (SetStatus(DllExports::GdipCloneMatrix(nativeMatrix, &m)) != Ok) return nullptr;
        return new Matrix(m);
    }
    // Writes six values, so m must have room for six REALs: the four linear ones, then dx at index
    // 4 and dy at index 5.
    Status GetElements(REAL* m) const {
        return SetStatus(DllExports::GdipGetMatrixElements(nativeMatrix, m));
    }
    Status SetElements(REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy) {
        return SetStatus(DllExports::GdipSetMatrixElements(nativeMatrix, m11, m12, m21, m22, dx, dy));
    }
    // Fetches the whole matrix for one element. A failed read answers 0, which is also a valid
    // offset; GetLastStatus tells the two apart.
    REAL OffsetX() const {
        REAL e[6];
        return GetElements(e) == Ok ? e[4] : 0.0f;
    }
    REAL OffsetY() const {
        REAL e[6];
        return GetElements(e) == Ok ? e[5] : 0.0f;
    }
    // Writes the identity through SetElements, so the native object stays the same and only its
    // values change.
    Status Reset() { return SetElements(1, 0, 0, 1, 0, 0); }
    // With the default prepend order the new operation acts on points before those already in the
    // matrix; with append it acts after them. Take Translate(10, 0) followed by Scale(2, 2) and
    // the point (1, 0): prepended, the scale comes first and x becomes 2 + 10 = 12; appended, x
    // becomes (1 + 10) * 2 = 22. The other operations with an order argument follow the same rule.
    Status Multiply(const Matrix* m, MatrixOrder order = MatrixOrderPrepend) {
        return SetStatus(DllExports::GdipMultiplyMatrix(nativeMatrix, m ? m->nativeMatrix : nullptr, order));
    }
    Status Translate(REAL dx, REAL dy, MatrixOrder order = MatrixOrderPrepend) {
        return SetStatus(DllExports::GdipTranslateMatrix(nativeMatrix, dx, dy, order));
    }
    Status Scale(REAL sx, REAL sy, MatrixOrder order = MatrixOrderPrepend) {
        return SetStatus(DllExports::GdipScaleMatrix(nativeMatrix, sx, sy, order));
    }
    // The angle is in degrees and the turn is about the origin; RotateAt builds on this to turn
    // about another point.
    Status Rotate(REAL angle, MatrixOrder order = MatrixOrderPrepend) {
        return SetStatus(DllExports::GdipRotateMatrix(nativeMatrix, angle, order));
    }
    // Composes a rotation about a point from three steps: move the centre to the origin, rotate,
    // move back. The returned status is that of the last step; a failure in an earlier one is kept
    // by SetStatus for GetLastStatus.
    Status RotateAt(REAL angle, const PointF& center, MatrixOrder order = MatrixOrderPrepend) {
        if (order == MatrixOrderPrepend) {
            // When prepending, the call made last acts on points first, so the steps are issued in
            // reverse. For centre (10, 10) the point (10, 10) goes to (0, 0), stays there under
            // the rotation and returns to (10, 10). Swapping the two translations would turn about
            // (-10, -10).
            Translate(center.X, center.Y, order);
            Rotate(angle, order);
            return Translate(-center.X, -center.Y, order);
        }
        // When appending, calls act on points in the order they are made, so the move to the
        // origin comes first here.
        Translate(-center.X, -center.Y, order);
        Rotate(angle, order);
        return Translate(center.X, center.Y, order);
    }
    Status Shear(REAL sx, REAL sy, MatrixOrder order = MatrixOrderPrepend) {
        return SetStatus(DllExports::GdipShearMatrix(nativeMatrix, sx, sy, order));
    }
    // Inverts in place, so the former values are gone on success. Use Clone first if both
    // directions are needed, and IsInvertible to test beforehand.
    Status Invert() { return SetStatus(DllExports::GdipInvertMatrix(nativeMatrix)); }
    // Overwrites the array with the transformed points. The default count of 1 lets a caller pass
    // the address of a single point.
    Status TransformPoints(PointF* points, INT count = 1) const {
        return SetStatus(DllExports::GdipTransformMatrixPoints(nativeMatrix, points, count));
    }
    // The result starts as FALSE, so a query that fails without storing an answer reads as "no".
    // The same pattern serves the other BOOL queries in these classes; GetLastStatus separates a
    // real "no" from a failure.
    BOOL IsIdentity() const {
        BOOL r = FALSE;
        SetStatus(DllExports::GdipIsMatrixIdentity(nativeMatrix, &r));
        return r;
    }
    BOOL IsInvertible() const {
        BOOL r = FALSE;
        SetStatus(DllExports::GdipIsMatrixInvertible(nativeMatrix, &r));
        return r;
    }
    BOOL Equals(const Matrix* m) const {
        BOOL r = FALSE;
        SetStatus(DllExports::GdipIsMatrixEqual(nativeMatrix, m ? m->nativeMatrix : nullptr, &r));
        return r;
    }

protected:
    // Adopts a native matrix without making a copy, so the handle must have no other owner.
    // Protected because it is meant for Clone, which has just created the handle.
    explicit Matrix(GpMatrix* m) : nativeMatrix(m) {}

public: // the object of the flat API behind the class
    // Public because other wrappers read it directly, such as Region::Transform,
    // GraphicsPath::Transform and Graphics::SetTransform. Code that borrows the pointer must not
    // delete it.
    GpMatrix* nativeMatrix = nullptr;
    VEK_GDIP_STATUS
};

// ---- Region ----
class Region {
public:
    Region() { lastResult = DllExports::GdipCreateRegion(&nativeRegion); }
    Region(const RectF& rect) { lastResult = DllExports::GdipCreateRegionRect(&rect, &nativeRegion); }
    Region(const Rect& rect) { lastResult = DllExports::GdipCreateRegionRectI(&rect, &nativeRegion); }
    // The body needs GraphicsPath's members, so it is defined after that class.
    Region(const GraphicsPath* path);
    // A failure here still yields an object, with its status in GetLastStatus; FromHRGN below
    // reports the same failure as a null pointer.
    Region(HRGN hrgn) { lastResult = DllExports::GdipCreateRegionHrgn(hrgn, &nativeRegion); }
    // Makes the native region first and wraps it only on success. With no object to hold a status,
    // the reason for a null result is not available to the caller. A non-null result is the
    // caller's to delete.
    static Region* FromHRGN(HRGN hrgn) {
        GpRegion* r = nullptr;
        if (DllExports::GdipCreateRegionHrgn(hrgn, &r) != Ok) return nullptr;
        return new Region(r);
    }
    ~Region() { DllExports::GdipDeleteRegion(nativeRegion); }
    Region(const Region&) = delete;
    Region& operator=(const Region&) = delete;
    // Like Matrix::Clone, answers null on failure and records the reason on the source region.
    Region* Clone() const {
        GpRegion* r = nullptr;
        if (SetStatus(DllExports::GdipCloneRegion(nativeRegion, &r)) != Ok) return nullptr;
        return new Region(r);
    }
    // An infinite region covers the whole plane, which makes it the neutral start for a chain of
    // Intersect calls; the empty region from MakeEmpty plays that part for Union.
    Status MakeInfinite() { return SetStatus(DllExports::GdipSetInfinite(nativeRegion)); }
    Status MakeEmpty() { return SetStatus(DllExports::GdipSetEmpty(nativeRegion)); }
    // The set operations from here to Complement change this region in place and differ only in
    // the mode given to Combine. Each has four overloads, for the two rectangle types, a path and
    // another region.
    Status Intersect(const RectF& r) { return Combine(r, CombineModeIntersect); }
    Status Intersect(const Rect& r) { return Combine(r, CombineModeIntersect); }
    Status Intersect(const GraphicsPath* p) { return Combine(p, CombineModeIntersect); }
    Status Intersect(const Region* r) { return Combine(r, CombineModeIntersect); }
    Status Union(const RectF& r) { return Combine(r, CombineModeUnion); }
    Status Union(const Rect& r) { return Combine(r, CombineModeUnion); }
    Status Union(const GraphicsPath* p) { return Combine(p, CombineModeUnion); }
    Status Union(const Region* r) { return Combine(r, CombineModeUnion); }
    Status Xor(const RectF& r) { return Combine(r, CombineModeXor); }
    Status Xor(const Rect& r) { return Combine(r, CombineModeXor); }
    Status Xor(const GraphicsPath* p) { return Combine(p, CombineModeXor); }
    Status Xor(const Region* r) { return Combine(r, CombineModeXor); }
    // Exclude and Complement are mirror images. Along one axis, with this region covering 0 to 10
    // and the operand 5 to 15, Exclude leaves 0 to 5 (this without the operand) while Complement
    // leaves 10 to 15 (the operand without this).
    Status Exclude(const RectF& r) { return Combine(r, CombineModeExclude); }
    Status Exclude(const Rect& r) { return Combine(r, CombineModeExclude); }
    Status Exclude(const GraphicsPath* p) { return Combine(p, CombineModeExclude); }
    Status Exclude(const Region* r) { return Combine(r, CombineModeExclude); }
    Status Complement(const RectF& r) { return Combine(r, CombineModeComplement); }
    Status Complement(const Rect& r) { return Combine(r, CombineModeComplement); }
    Status Complement(const GraphicsPath* p) { return Combine(p, CombineModeComplement); }
    Status Complement(const Region* r) { return Combine(r, CombineModeComplement); }
    Status Translate(REAL dx, REAL dy) {
        return SetStatus(DllExports::GdipTranslateRegion(nativeRegion, dx, dy));
    }
    // Integer arguments have their own overload and flat call; without it, two INTs would be
    // converted to REAL.
    Status Translate(INT dx, INT dy) {
        return SetStatus(DllExports::GdipTranslateRegionI(nativeRegion, dx, dy));
    }
    // A null matrix is passed on as null and the flat call's answer is returned.
    // GraphicsPath::Transform treats null differently: it returns Ok at once.
    Status Transform(const Matrix* m) {
        return SetStatus(DllExports::GdipTransformRegion(nativeRegion, m ? m->nativeMatrix : nullptr));
    }
    // The queries that take a Graphics need it because a region's device shape can depend on the
    // transform and page settings in force. Their bodies follow the Graphics class, whose native
    // pointer they read.
    Status GetBounds(RectF* rect, const Graphics* g) const;
    Status GetBounds(Rect* rect, const Graphics* g) const;
    HRGN GetHRGN(const Graphics* g) const;
    BOOL IsEmpty(const Graphics* g) const;
    BOOL IsInfinite(const Graphics* g) const;
    BOOL IsVisible(const PointF& p, const Graphics* g = nullptr) const { return IsVisible(p.X, p.Y, g); }
    BOOL IsVisible(REAL x, REAL y, const Graphics* g = nullptr) const;
    // Widens the coordinates and uses the REAL overload. A float holds integers exactly up to
    // 16777216 (2 to the 24th), so larger coordinates may be rounded before the test.
    BOOL IsVisible(INT x, INT y, const Graphics* g = nullptr) const {
        return IsVisible(static_cast<REAL>(x), static_cast<REAL>(y), g);
    }
    BOOL Equals(const Region* r, const Graphics* g) const;

protected:
    // Takes over an existing native region; used by Clone and FromHRGN, which own the fresh handle
    // they pass.
    explicit Region(GpRegion* r) : nativeRegion(r) {}
    // The Combine overloads are the single way into the flat API for all set operations, one for
    // each operand type. References cannot be null, while the path and region forms pass a null
    // operand on for the flat call to judge.
    Status Combine(const RectF& r, CombineMode m) {
        return SetStatus(DllExports::GdipCombineRegionRect(nativeRegion, &r, m));
    }
    Status Combine(const Rect& r, CombineMode m) {
        return SetStatus(DllExports::GdipCombineRegionRectI(nativeRegion, &r, m));
    }
    Status Combine(const GraphicsPath* p, CombineMode m);
    Status Combine(const Region* r, CombineMode m) {
        return SetStatus(DllExports::GdipCombineRegionRegion(nativeRegion, r ? r->nativeRegion : nullptr, m));
    }

public: // the object of the flat API behind the class
    GpRegion* nativeRegion = nullptr;
    VEK_GDIP_STATUS
};

// ---- fonts ----
class FontCollection {
public:
    // The base class holds the collection pointer but neither creates nor releases it. That is
    // left to the derived classes, whose lifetimes differ.
    FontCollection() = default;
    // Virtual so that deleting a PrivateFontCollection through a FontCollection pointer still runs
    // the destructor that releases its native collection.
    virtual ~FontCollection() = default;
    FontCollection(const FontCollection&) = delete;
    FontCollection& operator=(const FontCollection&) = delete;
    // Call this first to size the array for GetFamilies. A failure reads as 0 families.
    INT GetFamilyCount() const {
        INT n = 0;
        SetStatus(DllExports::GdipGetFontCollectionFamilyCount(nativeFontCollection, &n));
        return n;
    }
    Status GetFamilies(INT numSought, FontFamily* families, INT* numFound) const;

protected:
public: // the object of the flat API behind the class
    GpFontCollection* nativeFontCollection = nullptr;
    VEK_GDIP_STATUS
};

// Obtains the collection of installed fonts and does not release it: there is no destructor here,
// in contrast to PrivateFontCollection.
class InstalledFontCollection : public FontCollection {
public:
    InstalledFontCollection() {
        lastResult = DllExports::GdipNewInstalledFontCollection(&nativeFontCollection);
    }
};

// A collection the program fills itself from font files or memory. Pass it to the FontFamily or
// Font constructor that takes a name, so that the name is looked up among these fonts.
class PrivateFontCollection : public FontCollection {
public:
    PrivateFontCollection() { lastResult = DllExports::GdipNewPrivateFontCollection(&nativeFontCollection); }
    // The flat call takes the address of the pointer, unlike the other delete calls in these
    // classes. It runs before the base destructor, while nativeFontCollection still exists.
    ~PrivateFontCollection() override { DllExports::GdipDeletePrivateFontCollection(&nativeFontCollection); }
    Status AddFontFile(const WCHAR* filename) {
        return SetStatus(DllExports::GdipPrivateAddFontFile(nativeFontCollection, filename));
    }
    // length is the size of the font data in bytes; nothing here checks it against the memory
    // block.
    Status AddMemoryFont(const VOID* memory, INT length) {
        return SetStatus(DllExports::GdipPrivateAddMemoryFont(nativeFontCollection, memory, length));
    }
};

class FontFamily {
public:
    // Makes an empty holder with no native family and status Ok. Callers need this to declare the
    // array for GetFamilies or the target for Font::GetFamily, both of which fill it through
    // SetNative.
    FontFamily() = default;
    // A null collection is passed on as null, which asks for the installed fonts. If the name is
    // not found the object still exists, so test GetLastStatus or IsAvailable before use.
    FontFamily(const WCHAR* name, const FontCollection* collection = nullptr) {
        lastResult = DllExports::GdipCreateFontFamilyFromName(
            name, collection ? collection->nativeFontCollection : nullptr, &nativeFamily);
    }
    ~FontFamily() { DllExports::GdipDeleteFontFamily(nativeFamily); }
    FontFamily(const FontFamily&) = delete;
    FontFamily& operator=(const FontFamily&) = delete;
    // The generic families come back as pointers to const; the Font constructor uses the
    // sans-serif one as its fallback and does not delete it.
    static const FontFamily* GenericSansSerif();
    static const FontFamily* GenericSerif();
    static const FontFamily* GenericMonospace();
    // The array size in the signature is not enforced, since the parameter is really a pointer.
    // The caller must supply LF_FACESIZE (32) characters, including the terminating zero.
    Status GetFamilyName(WCHAR name[LF_FACESIZE], LANGID language = 0) const {
        return SetStatus(DllExports::GdipGetFamilyName(nativeFamily, name, language));
    }
    // Returns a holder even when the copy fails, with the status of the clone call handed to it,
    // so the caller checks the new object and not the pointer. The failure is recorded on the
    // source as well.
    FontFamily* Clone() const {
        GpFontFamily* f = nullptr;
        Status s = SetStatus(DllExports::GdipCloneFontFamily(nativeFamily, &f));
        return new FontFamily(f, s);
    }
    // Tests for a native family without touching the status, so it can be asked repeatedly and
    // leaves a pending failure in place.
    BOOL IsAvailable() const { return nativeFamily != nullptr; }
    BOOL IsStyleAvailable(INT style) const {
        BOOL r = FALSE;
        SetStatus(DllExports::GdipIsStyleAvailable(nativeFamily, style, &r));
        return r;
    }
    // The four metrics from here on are in the font's design units, so they mean something only
    // relative to the em height. With an em height of 2048 and a cell ascent of 1854, a 16 pixel
    // font has an ascent of 16 * 1854 / 2048, about 14.5 pixels. A failed query gives 0, so check
    // before dividing.
    UINT16 GetEmHeight(INT style) const {
        UINT16 v = 0;
        SetStatus(DllExports::GdipGetEmHeight(nativeFamily, style, &v));
        return v;
    }
    UINT16 GetCellAscent(INT style) const {
        UINT16 v = 0;
        SetStatus(DllExports::GdipGetCellAscent(nativeFamily, style, &v));
        return v;
    }
    UINT16 GetCellDescent(INT style) const {
        UINT16 v = 0;
        SetStatus(DllExports::GdipGetCellDescent(nativeFamily, style, &v));
        return v;
    }
    UINT16 GetLineSpacing(INT style) const {
        UINT16 v = 0;
        SetStatus(DllExports::GdipGetLineSpacing(nativeFamily, style, &v));
        return v;
    }

protected:
    // Adopts the handle and starts with the given status, so a copy that could not be made carries
    // its own failure.
    FontFamily(GpFontFamily* f, Status s) : nativeFamily(f) { lastResult = s; }

public:
    // Replaces the held family: the old one is released first, then ownership of f passes to this
    // object. f must therefore be neither the handle already held here nor one that another holder
    // will release. lastResult is left alone.
    void SetNative(GpFontFamily* f) {
        DllExports::GdipDeleteFontFamily(nativeFamily);
        nativeFamily = f;
    }

public: // the object of the flat API behind the class
    GpFontFamily* nativeFamily = nullptr;
    VEK_GDIP_STATUS
};

// Fills an array of existing FontFamily objects, at most numSought of them as requested from the
// flat call. With room for 10 and 3 families found, the first three elements change and the other
// seven keep what they held. The arguments are checked first because the size feeds a vector and
// numFound is read afterwards.
inline Status FontCollection::GetFamilies(INT numSought, FontFamily* families, INT* numFound) const {
    if (numSought <= 0 || !families || !numFound) return SetStatus(InvalidParameter);
    std::vector<GpFontFamily*> natives(static_cast<size_t>(numSought), nullptr);
    // The flat API writes raw pointers, while the caller's array holds FontFamily objects, so the
    // pointers go through a temporary array.
    Status s = DllExports::GdipGetFontCollectionFamilyList(nativeFontCollection, numSought, natives.data(),
                                                           numFound);
    if (s != Ok) return SetStatus(s);
    for (INT i = 0; i < *numFound; ++i) {
        // The listed pointers are cloned so that each FontFamily owns a handle it can release in
        // its destructor. copy starts as null, so an element whose clone stores nothing becomes an
        // empty family and IsAvailable answers FALSE.
        GpFontFamily* copy = nullptr;
        DllExports::GdipCloneFontFamily(natives[static_cast<size_t>(i)], &copy);
        families[i].SetNative(copy);
    }
    return Ok;
}

class Font {
public:
    // Takes the font currently selected into the device context.
    Font(HDC hdc) { lastResult = DllExports::GdipCreateFontFromDC(hdc, &nativeFont); }
    Font(HDC hdc, const LOGFONTW* logfont) {
        lastResult = DllExports::GdipCreateFontFromLogfontW(hdc, logfont, &nativeFont);
    }
    // Reads the font's LOGFONTW and builds from that description. When hfont is null or GetObjectW
    // returns 0, the font selected into the device context is used instead, so a bad handle does
    // not by itself make the constructor fail.
    Font(HDC hdc, HFONT hfont) {
        LOGFONTW lf{};
        if (hfont && GetObjectW(hfont, sizeof lf, &lf))
            lastResult = DllExports::GdipCreateFontFromLogfontW(hdc, &lf, &nativeFont);
        else
            lastResult = DllExports::GdipCreateFontFromDC(hdc, &nativeFont);
    }
    // emSize is measured in unit, and the default is points: 12 points are 12 / 72 inch, which is
    // 16 pixels at 96 dpi. Pass UnitPixel for a size already in pixels.
    Font(const FontFamily* family, REAL emSize, INT style = FontStyleRegular, Unit unit = UnitPoint) {
        lastResult = DllExports::GdipCreateFont(family ? family->nativeFamily : nullptr, emSize, style, unit,
                                                &nativeFont);
    }
    // A family that is not installed falls back to the generic sans-serif family.
    Font(const WCHAR* familyName, REAL emSize, INT style = FontStyleRegular, Unit unit = UnitPoint,
         const FontCollection* collection = nullptr) {
        // The family is looked up only for this constructor and released at its end. Its failure
        // status stays with it: when the fallback works the Font reports Ok, so a caller who must
        // know about the substitution should look at GetFamily.
        FontFamily family(familyName, collection);
        // use points either at the local family or at the shared generic one, and neither is
        // deleted through it. The null test below covers a generic family that is not available.
        const FontFamily* use = &family;
        if (family.GetLastStatus() != Ok) use = FontFamily::GenericSansSerif();
        lastResult =
            DllExports::GdipCreateFont(use ? use->nativeFamily : nullptr, emSize, style, unit, &nativeFont);
    }
    ~Font() { DllExports::GdipDeleteFont(nativeFont); }
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;
    // Gives back a new holder in any case; f starts as null, so if the native clone stores nothing
    // the result has no font and IsAvailable on it answers FALSE.
    Font* Clone() const {
        GpFont* f = nullptr;
        SetStatus(DllExports::GdipCloneFont(nativeFont, &f));
        return new Font(f, lastResult);
    }
    Status GetLogFontW(const Graphics* g, LOGFONTW* logfont) const;
    BOOL IsAvailable() const { return nativeFont != nullptr; }
    INT GetStyle() const {
        INT s = 0;
        SetStatus(DllExports::GdipGetFontStyle(nativeFont, &s));
        return s;
    }
    // The size is in the font's own unit, so it has to be read together with GetUnit.
    REAL GetSize() const {
        REAL s = 0;
        SetStatus(DllExports::GdipGetFontSize(nativeFont, &s));
        return s;
    }
    // Starts from UnitPixel, which is what a failed query answers.
    Unit GetUnit() const {
        Unit u = UnitPixel;
        SetStatus(DllExports::GdipGetFontUnit(nativeFont, &u));
        return u;
    }
    REAL GetHeight(const Graphics* g) const;
    // Computes the line height from a given resolution, so it works without a Graphics; the other
    // overload takes the resolution and units from the Graphics passed to it.
    REAL GetHeight(REAL dpi) const {
        REAL h = 0;
        SetStatus(DllExports::GdipGetFontHeightGivenDPI(nativeFont, dpi, &h));
        return h;
    }
    // On success the family object drops what it held and takes ownership of the new handle
    // through SetNative. On failure it keeps its former family. The null test is made here because
    // the result goes through the C++ object and not straight to the flat call.
    Status GetFamily(FontFamily* family) const {
        if (!family) return SetStatus(InvalidParameter);
        GpFontFamily* f = nullptr;
        Status s = SetStatus(DllExports::GdipGetFamily(nativeFont, &f));
        if (s == Ok) family->SetNative(f);
        return s;
    }

protected:
    Font(GpFont* f, Status s) : nativeFont(f) { lastResult = s; }

public: // the object of the flat API behind the class
    GpFont* nativeFont = nullptr;
    VEK_GDIP_STATUS
};

// Layout options for drawing, measuring and adding text. One object can serve many calls, since
// those methods take it as a pointer to const; a null format is passed on as null.
class StringFormat {
public:
    StringFormat(INT flags = 0, LANGID language = 0) {
        lastResult = DllExports::GdipCreateStringFormat(flags, language, &nativeFormat);
    }
    // Copies another format. It takes a pointer because the copy constructor proper is deleted;
    // the result is independent and can be altered, which suits starting from one of the generic
    // formats.
    StringFormat(const StringFormat* format) {
        lastResult =
            DllExports::GdipCloneStringFormat(format ? format->nativeFormat : nullptr, &nativeFormat);
    }
    ~StringFormat() { DllExports::GdipDeleteStringFormat(nativeFormat); }
    StringFormat(const StringFormat&) = delete;
    StringFormat& operator=(const StringFormat&) = delete;
    // The shared generic formats are handed out as const. To change an option, copy one through
    // the pointer constructor or Clone first.
    static const StringFormat* GenericDefault();
    static const StringFormat* GenericTypographic();
    StringFormat* Clone() const {
        GpStringFormat* f = nullptr;
        SetStatus(DllExports::GdipCloneStringFormat(nativeFormat, &f));
        return new StringFormat(f, lastResult);
    }
    // Replaces the whole flag set. To add one flag, combine it with the result of GetFormatFlags,
    // or the others are lost.
    Status SetFormatFlags(INT flags) {
        return SetStatus(DllExports::GdipSetStringFormatFlags(nativeFormat, flags));
    }
    INT GetFormatFlags() const {
        INT f = 0;
        SetStatus(DllExports::GdipGetStringFormatFlags(nativeFormat, &f));
        return f;
    }
    // Alignment acts along the line of text and line alignment across it. For ordinary
    // left-to-right text the first places it left, centre or right and the second top, centre or
    // bottom of the layout rectangle.
    Status SetAlignment(StringAlignment a) {
        return SetStatus(DllExports::GdipSetStringFormatAlign(nativeFormat, a));
    }
    StringAlignment GetAlignment() const {
        StringAlignment a = StringAlignmentNear;
        SetStatus(DllExports::GdipGetStringFormatAlign(nativeFormat, &a));
        return a;
    }
    Status SetLineAlignment(StringAlignment a) {
        return SetStatus(DllExports::GdipSetStringFormatLineAlign(nativeFormat, a));
    }
    StringAlignment GetLineAlignment() const {
        StringAlignment a = StringAlignmentNear;
        SetStatus(DllExports::GdipGetStringFormatLineAlign(nativeFormat, &a));
        return a;
    }
    Status SetHotkeyPrefix(HotkeyPrefix p) {
        return SetStatus(DllExports::GdipSetStringFormatHotkeyPrefix(nativeFormat, p));
    }
    // The flat call reports the mode as an INT, hence the local of that type and the cast. 0, the
    // starting value, is what a failed query turns into.
    HotkeyPrefix GetHotkeyPrefix() const {
        INT p = 0;
        SetStatus(DllExports::GdipGetStringFormatHotkeyPrefix(nativeFormat, &p));
        return static_cast<HotkeyPrefix>(p);
    }
    Status SetTrimming(StringTrimming t) {
        return SetStatus(DllExports::GdipSetStringFormatTrimming(nativeFormat, t));
    }
    StringTrimming GetTrimming() const {
        StringTrimming t = StringTrimmingNone;
        SetStatus(DllExports::GdipGetStringFormatTrimming(nativeFormat, &t));
        return t;
    }
    // Each stop is a distance from the one before it, and the first is counted from
    // firstTabOffset. Stops of 50 and 30 with an offset of 0 therefore lie at 50 and 80.
    Status SetTabStops(REAL firstTabOffset, INT count, const REAL* tabStops) {
        return SetStatus(
            DllExports::GdipSetStringFormatTabStops(nativeFormat, firstTabOffset, count, tabStops));
    }
    Status SetDigitSubstitution(LANGID language, StringDigitSubstitute sub) {
        return SetStatus(DllExports::GdipSetStringFormatDigitSubstitution(nativeFormat, language, sub));
    }
    // Chooses the parts of a string that Graphics::MeasureCharacterRanges reports, one region for
    // each range. Set them before measuring, and use the count below to size the region array.
    Status SetMeasurableCharacterRanges(INT count, const CharacterRange* ranges) {
        return SetStatus(
            DllExports::GdipSetStringFormatMeasurableCharacterRanges(nativeFormat, count, ranges));
    }
    INT GetMeasurableCharacterRangeCount() const {
        INT n = 0;
        SetStatus(DllExports::GdipGetStringFormatMeasurableCharacterRangeCount(nativeFormat, &n));
        return n;
    }

protected:
    // Takes ownership of a cloned format; status and handle arrive together so that a failed clone
    // can be recognised from the new object.
    StringFormat(GpStringFormat* f, Status s) : nativeFormat(f) { lastResult = s; }

public: // the object of the flat API behind the class
    GpStringFormat* nativeFormat = nullptr;
    VEK_GDIP_STATUS
};

// ---- brushes and pens ----
class Brush {
public:
    // Releases any kind of brush through the common handle, so the derived classes need no
    // destructor of their own. Virtual because brushes are commonly deleted through a Brush
    // pointer.
    virtual ~Brush() { DllExports::GdipDeleteBrush(nativeBrush); }
    Brush(const Brush&) = delete;
    Brush& operator=(const Brush&) = delete;
    // The result is a plain Brush whatever the source class was; the native copy keeps its kind,
    // so GetType still tells a solid brush from a gradient. Do not cast the result to SolidBrush,
    // since no such C++ object was made. A clone failure is recorded on the source brush.
    virtual Brush* Clone() const {
        GpBrush* b = nullptr;
        SetStatus(DllExports::GdipCloneBrush(nativeBrush, &b));
        auto* out = new Brush();
        out->nativeBrush = b;
        return out;
    }
    BrushType GetType() const {
        BrushType t = BrushTypeSolidColor;
        SetStatus(DllExports::GdipGetBrushType(nativeBrush, &t));
        return t;
    }

protected:
    // Protected: a Brush with no native object makes sense only as a step in building a derived
    // brush or a clone, which fill nativeBrush right after.
    Brush() = default;

public: // the object of the flat API behind the class
    GpBrush* nativeBrush = nullptr;
    VEK_GDIP_STATUS
};

class SolidBrush : public Brush {
public:
    SolidBrush(const Color& color) {
        // The flat API returns a pointer of the specific brush type, so it goes into a local first
        // and is then stored as the common type. The other methods of this class cast it back
        // before they use it.
        GpSolidFill* b = nullptr;
        lastResult = DllExports::GdipCreateSolidFill(color.GetValue(), &b);
        nativeBrush = reinterpret_cast<GpBrush*>(b);
    }
    // Writes the colour whatever the status is: v starts as 0, transparent black, and that is what
    // the caller gets if the call fails without storing a value. A null color is allowed and
    // yields just the status.
    Status GetColor(Color* color) const {
        ARGB v = 0;
        Status s =
            SetStatus(DllExports::GdipGetSolidFillColor(reinterpret_cast<GpSolidFill*>(nativeBrush), &v));
        if (color) color->SetValue(v);
        return s;
    }
    Status SetColor(const Color& color) {
        return SetStatus(
            DllExports::GdipSetSolidFillColor(reinterpret_cast<GpSolidFill*>(nativeBrush), color.GetValue()));
    }
};

class LinearGradientBrush : public Brush {
public:
    // The colours run from p1 to p2, and beyond those points the gradient repeats because the wrap
    // mode is fixed to tile. No method in this class changes that.
    LinearGradientBrush(const PointF& p1, const PointF& p2, const Color& c1, const Color& c2) {
        GpLineGradient* b = nullptr;
        lastResult =
            DllExports::GdipCreateLineBrush(&p1, &p2, c1.GetValue(), c2.GetValue(), WrapModeTile, &b);
        nativeBrush = reinterpret_cast<GpBrush*>(b);
    }
    LinearGradientBrush(const RectF& rect, const Color& c1, const Color& c2, LinearGradientMode mode) {
        GpLineGradient* b = nullptr;
        lastResult = DllExports::GdipCreateLineBrushFromRect(&rect, c1.GetValue(), c2.GetValue(), mode,
                                                             WrapModeTile, &b);
        nativeBrush = reinterpret_cast<GpBrush*>(b);
    }
    // Converts the integer rectangle and delegates to the constructor above, so both forms make
    // the same native brush for the same numbers.
    LinearGradientBrush(const Rect& rect, const Color& c1, const Color& c2, LinearGradientMode mode)
        : LinearGradientBrush(RectF(static_cast<REAL>(rect.X), static_cast<REAL>(rect.Y),
                                    static_cast<REAL>(rect.Width), static_cast<REAL>(rect.Height)),
                              c1, c2, mode) {}
};

// Describes how outlines are drawn. The Draw methods of Graphics take it as const, so one pen may
// be reused; GraphicsPath also uses it for widening, for bounds and for outline hit tests.
class Pen {
public:
    Pen(const Color& color, REAL width = 1.0f) {
        lastResult = DllExports::GdipCreatePen1(color.GetValue(), width, UnitWorld, &nativePen);
    }
    Pen(const Brush* brush, REAL width = 1.0f) {
        lastResult =
            DllExports::GdipCreatePen2(brush ? brush->nativeBrush : nullptr, width, UnitWorld, &nativePen);
    }
    ~Pen() { DllExports::GdipDeletePen(nativePen); }
    Pen(const Pen&) = delete;
    Pen& operator=(const Pen&) = delete;
    Pen* Clone() const {
        GpPen* p = nullptr;
        SetStatus(DllExports::GdipClonePen(nativePen, &p));
        return new Pen(p, lastResult);
    }
    Status SetWidth(REAL w) { return SetStatus(DllExports::GdipSetPenWidth(nativePen, w)); }
    REAL GetWidth() const {
        REAL w = 0;
        SetStatus(DllExports::GdipGetPenWidth(nativePen, &w));
        return w;
    }
    Status SetColor(const Color& c) {
        return SetStatus(DllExports::GdipSetPenColor(nativePen, c.GetValue()));
    }
    // As in SolidBrush::GetColor, the output is set even after a failure, to 0 unless the call
    // stored something; decide by the returned status.
    Status GetColor(Color* c) const {
        ARGB v = 0;
        Status s = SetStatus(DllExports::GdipGetPenColor(nativePen, &v));
        if (c) c->SetValue(v);
        return s;
    }
    // Makes the pen paint with a brush, such as a gradient, in place of its single colour.
    Status SetBrush(const Brush* b) {
        return SetStatus(DllExports::GdipSetPenBrushFill(nativePen, b ? b->nativeBrush : nullptr));
    }
    Status SetLineJoin(LineJoin j) { return SetStatus(DllExports::GdipSetPenLineJoin(nativePen, j)); }
    LineJoin GetLineJoin() const {
        LineJoin j = LineJoinMiter;
        SetStatus(DllExports::GdipGetPenLineJoin(nativePen, &j));
        return j;
    }
    // Alignment is called pen mode in the flat API; it decides whether the stroke is centred on
    // the geometric line or lies inside the outline.
    Status SetAlignment(PenAlignment a) { return SetStatus(DllExports::GdipSetPenMode(nativePen, a)); }
    PenAlignment GetAlignment() const {
        PenAlignment a = PenAlignmentCenter;
        SetStatus(DllExports::GdipGetPenMode(nativePen, &a));
        return a;
    }
    Status SetDashStyle(DashStyle d) { return SetStatus(DllExports::GdipSetPenDashStyle(nativePen, d)); }
    DashStyle GetDashStyle() const {
        DashStyle d = DashStyleSolid;
        SetStatus(DllExports::GdipGetPenDashStyle(nativePen, &d));
        return d;
    }
    // The values alternate dash and gap lengths in multiples of the pen width. {3, 1} on a pen of
    // width 2 draws 6 units and skips 2.
    Status SetDashPattern(const REAL* dashes, INT count) {
        return SetStatus(DllExports::GdipSetPenDashArray(nativePen, dashes, count));
    }
    // Ask for this count first and give GetDashPattern an array of at least that size; the getter
    // trusts the count it is given.
    INT GetDashPatternCount() const {
        INT n = 0;
        SetStatus(DllExports::GdipGetPenDashCount(nativePen, &n));
        return n;
    }
    Status GetDashPattern(REAL* dashes, INT count) const {
        return SetStatus(DllExports::GdipGetPenDashArray(nativePen, dashes, count));
    }
    Status SetDashOffset(REAL offset) {
        return SetStatus(DllExports::GdipSetPenDashOffset(nativePen, offset));
    }
    Status SetDashCap(DashCap cap) { return SetStatus(DllExports::GdipSetPenDashCap197819(nativePen, cap)); }
    // Sets both line ends and the dash cap in a single call. SetStartCap, SetEndCap and SetDashCap
    // change one of them and leave the others.
    Status SetLineCap(LineCap start, LineCap end, DashCap dash) {
        return SetStatus(DllExports::GdipSetPenLineCap197819(nativePen, start, end, dash));
    }
    Status SetStartCap(LineCap cap) { return SetStatus(DllExports::GdipSetPenStartCap(nativePen, cap)); }
    Status SetEndCap(LineCap cap) { return SetStatus(DllExports::GdipSetPenEndCap(nativePen, cap)); }
    // Bounds how far a sharp mitred corner may stick out, as a ratio to the line width; it matters
    // for the miter joins chosen with SetLineJoin.
    Status SetMiterLimit(REAL limit) { return SetStatus(DllExports::GdipSetPenMiterLimit(nativePen, limit)); }
    REAL GetMiterLimit() const {
        REAL v = 0;
        SetStatus(DllExports::GdipGetPenMiterLimit(nativePen, &v));
        return v;
    }

protected:
    Pen(GpPen* p, Status s) : nativePen(p) { lastResult = s; }

public: // the object of the flat API behind the class
    GpPen* nativePen = nullptr;
    VEK_GDIP_STATUS
};

// ---- paths ----
class GraphicsPath {
public:
    // The fill mode decides which overlapping parts count as inside. Alternate fills areas
    // enclosed an odd number of times, so a second rectangle inside the first leaves a hole.
    GraphicsPath(FillMode mode = FillModeAlternate) {
        lastResult = DllExports::GdipCreatePath(mode, &nativePath);
    }
    // points and types are parallel arrays: both need count entries, and entry i of one describes
    // entry i of the other. GetPathPoints and GetPathTypes deliver data in this form.
    GraphicsPath(const PointF* points, const BYTE* types, INT count, FillMode mode = FillModeAlternate) {
        lastResult = DllExports::GdipCreatePath2(points, types, count, mode, &nativePath);
    }
    ~GraphicsPath() { DllExports::GdipDeletePath(nativePath); }
    GraphicsPath(const GraphicsPath&) = delete;
    GraphicsPath& operator=(const GraphicsPath&) = delete;
    // The new holder is returned even if the native clone stored nothing; its nativePath is null
    // then.
    GraphicsPath* Clone() const {
        GpPath* p = nullptr;
        SetStatus(DllExports::GdipClonePath(nativePath, &p));
        return new GraphicsPath(p, lastResult);
    }
    Status Reset() { return SetStatus(DllExports::GdipResetPath(nativePath)); }
    FillMode GetFillMode() const {
        FillMode m = FillModeAlternate;
        SetStatus(DllExports::GdipGetPathFillMode(nativePath, &m));
        return m;
    }
    Status SetFillMode(FillMode m) { return SetStatus(DllExports::GdipSetPathFillMode(nativePath, m)); }
    // Begins a new figure without closing the current one. Without it, a line or arc added next is
    // joined to the end of the open figure by a straight line.
    Status StartFigure() { return SetStatus(DllExports::GdipStartPathFigure(nativePath)); }
    // Joins the end of the current figure to its start, so a pen draws a proper corner there and
    // no end caps. CloseAllFigures does this for every open figure.
    Status CloseFigure() { return SetStatus(DllExports::GdipClosePathFigure(nativePath)); }
    Status CloseAllFigures() { return SetStatus(DllExports::GdipClosePathFigures(nativePath)); }
    Status AddLine(const PointF& a, const PointF& b) { return AddLine(a.X, a.Y, b.X, b.Y); }
    Status AddLine(REAL x1, REAL y1, REAL x2, REAL y2) {
        return SetStatus(DllExports::GdipAddPathLine(nativePath, x1, y1, x2, y2));
    }
    Status AddLine(const Point& a, const Point& b) { return AddLine(a.X, a.Y, b.X, b.Y); }
    Status AddLine(INT x1, INT y1, INT x2, INT y2) {
        return SetStatus(DllExports::GdipAddPathLineI(nativePath, x1, y1, x2, y2));
    }
    Status AddLines(const PointF* points, INT count) {
        return SetStatus(DllExports::GdipAddPathLine2(nativePath, points, count));
    }
    Status AddLines(const Point* points, INT count) {
        return SetStatus(DllExports::GdipAddPathLine2I(nativePath, points, count));
    }
    // The arc is part of the ellipse that fits the rectangle. Angles are in degrees, clockwise
    // from the positive x axis since y points down, so start 0 and sweep 90 run from the
    // right-hand point to the bottom.
    Status AddArc(const RectF& r, REAL start, REAL sweep) {
        return AddArc(r.X, r.Y, r.Width, r.Height, start, sweep);
    }
    Status AddArc(REAL x, REAL y, REAL w, REAL h, REAL start, REAL sweep) {
        return SetStatus(DllExports::GdipAddPathArc(nativePath, x, y, w, h, start, sweep));
    }
    Status AddBezier(const PointF& p1, const PointF& p2, const PointF& p3, const PointF& p4) {
        return AddBezier(p1.X, p1.Y, p2.X, p2.Y, p3.X, p3.Y, p4.X, p4.Y);
    }
    Status AddBezier(REAL x1, REAL y1, REAL x2, REAL y2, REAL x3, REAL y3, REAL x4, REAL y4) {
        return SetStatus(DllExports::GdipAddPathBezier(nativePath, x1, y1, x2, y2, x3, y3, x4, y4));
    }
    // Consecutive curves share an end point, so the count is 1 plus 3 for each curve: 4 points for
    // one, 7 for two, 10 for three.
    Status AddBeziers(const PointF* points, INT count) {
        return SetStatus(DllExports::GdipAddPathBeziers(nativePath, points, count));
    }
    Status AddRectangle(const RectF& r) {
        return SetStatus(DllExports::GdipAddPathRectangle(nativePath, r.X, r.Y, r.Width, r.Height));
    }
    Status AddRectangle(const Rect& r) {
        return SetStatus(DllExports::GdipAddPathRectangleI(nativePath, r.X, r.Y, r.Width, r.Height));
    }
    Status AddRectangles(const RectF* rects, INT count) {
        return SetStatus(DllExports::GdipAddPathRectangles(nativePath, rects, count));
    }
    Status AddEllipse(const RectF& r) { return AddEllipse(r.X, r.Y, r.Width, r.Height); }
    Status AddEllipse(REAL x, REAL y, REAL w, REAL h) {
        return SetStatus(DllExports::GdipAddPathEllipse(nativePath, x, y, w, h));
    }
    // The members of a Rect are INTs, so overload resolution picks the integer version below,
    // while the RectF form above reaches the REAL one.
    Status AddEllipse(const Rect& r) { return AddEllipse(r.X, r.Y, r.Width, r.Height); }
    Status AddEllipse(INT x, INT y, INT w, INT h) {
        return SetStatus(DllExports::GdipAddPathEllipseI(nativePath, x, y, w, h));
    }
    Status AddPie(const RectF& r, REAL start, REAL sweep) {
        return SetStatus(DllExports::GdipAddPathPie(nativePath, r.X, r.Y, r.Width, r.Height, start, sweep));
    }
    // The polygon is closed for the caller, so the first point need not be repeated at the end;
    // AddLines leaves its figure open.
    Status AddPolygon(const PointF* points, INT count) {
        return SetStatus(DllExports::GdipAddPathPolygon(nativePath, points, count));
    }
    Status AddPolygon(const Point* points, INT count) {
        return SetStatus(DllExports::GdipAddPathPolygonI(nativePath, points, count));
    }
    // connect asks for the first figure of the added path to be joined to the last open figure
    // here; with FALSE the two stay separate.
    Status AddPath(const GraphicsPath* path, BOOL connect) {
        return SetStatus(DllExports::GdipAddPathPath(nativePath, path ? path->nativePath : nullptr, connect));
    }
    // Adds the outlines of the glyphs, which can then be filled, stroked or transformed like other
    // shapes. emSize has no unit of its own and is taken in the path's coordinates, so a size in
    // points must be converted first. A length of -1 means the string ends at its terminating
    // zero.
    Status AddString(const WCHAR* string, INT length, const FontFamily* family, INT style, REAL emSize,
                     const PointF& origin, const StringFormat* format) {
        // A layout rectangle of zero width and height gives a position without limits, so the text
        // is neither wrapped nor cut to a box.
        RectF layout(origin.X, origin.Y, 0, 0);
        return SetStatus(DllExports::GdipAddPathString(nativePath, string, length,
                                                       family ? family->nativeFamily : nullptr, style, emSize,
                                                       &layout, format ? format->nativeFormat : nullptr));
    }
    Status AddString(const WCHAR* string, INT length, const FontFamily* family, INT style, REAL emSize,
                     const RectF& layout, const StringFormat* format) {
        return SetStatus(DllExports::GdipAddPathString(nativePath, string, length,
                                                       family ? family->nativeFamily : nullptr, style, emSize,
                                                       &layout, format ? format->nativeFormat : nullptr));
    }
    Status AddString(const WCHAR* string, INT length, const FontFamily* family, INT style, REAL emSize,
                     const Point& origin, const StringFormat* format) {
        Rect layout(origin.X, origin.Y, 0, 0);
        return SetStatus(DllExports::GdipAddPathStringI(
            nativePath, string, length, family ? family->nativeFamily : nullptr, style, emSize, &layout,
            format ? format->nativeFormat : nullptr));
    }
    Status AddString(const WCHAR* string, INT length, const FontFamily* family, INT style, REAL emSize,
                     const Rect& layout, const StringFormat* format) {
        return SetStatus(DllExports::GdipAddPathStringI(
            nativePath, string, length, family ? family->nativeFamily : nullptr, style, emSize, &layout,
            format ? format->nativeFormat : nullptr));
    }
    // A null matrix counts as "no change" and answers Ok without a flat call.
    Status Transform(const Matrix* m) {
        if (!m) return Ok;
        return SetStatus(DllExports::GdipTransformPath(nativePath, m->nativeMatrix));
    }
    // The matrix is applied for the measurement only and the path stays as it is. With a pen the
    // bounds also allow for the stroke's width; without one they cover the bare geometry.
    Status GetBounds(RectF* bounds, const Matrix* m = nullptr, const Pen* pen = nullptr) const {
        return SetStatus(DllExports::GdipGetPathWorldBounds(nativePath, bounds, m ? m->nativeMatrix : nullptr,
                                                            pen ? pen->nativePen : nullptr));
    }
    Status GetBounds(Rect* bounds, const Matrix* m = nullptr, const Pen* pen = nullptr) const {
        return SetStatus(DllExports::GdipGetPathWorldBoundsI(
            nativePath, bounds, m ? m->nativeMatrix : nullptr, pen ? pen->nativePen : nullptr));
    }
    // Turns curves into line segments for good, after applying the matrix if one is given. The
    // point count can change, so read GetPointCount again before fetching points.
    Status Flatten(const Matrix* m = nullptr, REAL flatness = FlatnessDefault) {
        return SetStatus(DllExports::GdipFlattenPath(nativePath, m ? m->nativeMatrix : nullptr, flatness));
    }
    // Replaces the path with the outline of the stroke the pen would draw along it. Filling the
    // result then looks like drawing the original with that pen.
    Status Widen(const Pen* pen, const Matrix* m = nullptr, REAL flatness = FlatnessDefault) {
        return SetStatus(DllExports::GdipWidenPath(nativePath, pen ? pen->nativePen : nullptr,
                                                   m ? m->nativeMatrix : nullptr, flatness));
    }
    // Maps the rectangle src onto the destination points: four of them describe a free
    // quadrilateral, three a parallelogram whose fourth corner is derived. Curves become lines,
    // with flatness as the tolerance.
    Status Warp(const PointF* destPoints, INT count, const RectF& src, const Matrix* m = nullptr,
                WarpMode mode = WarpModePerspective, REAL flatness = FlatnessDefault) {
        return SetStatus(DllExports::GdipWarpPath(nativePath, m ? m->nativeMatrix : nullptr, destPoints,
                                                  count, src.X, src.Y, src.Width, src.Height, mode,
                                                  flatness));
    }
    // Gives the array size for GetPathTypes and GetPathPoints. Fetch both before changing the
    // path, otherwise their entries no longer match.
    INT GetPointCount() const {
        INT n = 0;
        SetStatus(DllExports::GdipGetPointCount(nativePath, &n));
        return n;
    }
    Status GetPathTypes(BYTE* types, INT count) const {
        return SetStatus(DllExports::GdipGetPathTypes(nativePath, types, count));
    }
    Status GetPathPoints(PointF* points, INT count) const {
        return SetStatus(DllExports::GdipGetPathPoints(nativePath, points, count));
    }
    Status GetLastPoint(PointF* point) const {
        return SetStatus(DllExports::GdipGetPathLastPoint(nativePath, point));
    }
    // Tests the filled area under the path's fill mode; IsOutlineVisible tests the stroke the
    // given pen would draw.
    BOOL IsVisible(const PointF& p, const Graphics* g = nullptr) const { return IsVisible(p.X, p.Y, g); }
    BOOL IsVisible(REAL x, REAL y, const Graphics* g = nullptr) const;
    BOOL IsOutlineVisible(const PointF& p, const Pen* pen, const Graphics* g = nullptr) const;

protected:
    GraphicsPath(GpPath* p, Status s) : nativePath(p) { lastResult = s; }

public: // the object of the flat API behind the class
    GpPath* nativePath = nullptr;
    VEK_GDIP_STATUS
};

// Placed after GraphicsPath because nativePath can be read only once that class is complete. A
// null path is passed on as null.
inline Region::Region(const GraphicsPath* path) {
    lastResult = DllExports::GdipCreateRegionPath(path ? path->nativePath : nullptr, &nativeRegion);
}
inline Status Region::Combine(const GraphicsPath* p, CombineMode m) {
    return SetStatus(DllExports::GdipCombineRegionPath(nativeRegion, p ? p->nativePath : nullptr, m));
}

// ---- images ----
class ImageAttributes {
public:
    ImageAttributes() { lastResult = DllExports::GdipCreateImageAttributes(&nativeImageAttr); }
    ~ImageAttributes() { DllExports::GdipDisposeImageAttributes(nativeImageAttr); }
    ImageAttributes(const ImageAttributes&) = delete;
    ImageAttributes& operator=(const ImageAttributes&) = delete;
    ImageAttributes* Clone() const {
        GpImageAttributes* a = nullptr;
        SetStatus(DllExports::GdipCloneImageAttributes(nativeImageAttr, &a));
        return new ImageAttributes(a, lastResult);
    }
    Status Reset(ColorAdjustType type = ColorAdjustTypeDefault) {
        return SetStatus(DllExports::GdipResetImageAttributes(nativeImageAttr, type));
    }
    // The TRUE switches the adjustment on. The null after the matrix is the separate matrix for
    // greys, which this class does not offer, so flags that rely on one have nothing to work with.
    Status SetColorMatrix(const ColorMatrix* matrix, ColorMatrixFlags flags = ColorMatrixFlagsDefault,
                          ColorAdjustType type = ColorAdjustTypeDefault) {
        return SetStatus(DllExports::GdipSetImageAttributesColorMatrix(nativeImageAttr, type, TRUE, matrix,
                                                                       nullptr, flags));
    }
    // Uses the same flat call with the enable argument FALSE, in which case no matrix is needed.
    Status ClearColorMatrix(ColorAdjustType type = ColorAdjustTypeDefault) {
        return SetStatus(DllExports::GdipSetImageAttributesColorMatrix(nativeImageAttr, type, FALSE, nullptr,
                                                                       nullptr, ColorMatrixFlagsDefault));
    }
    // Decides what is sampled beyond the image's edges, which shows when scaling blends the border
    // pixels with their neighbours. The colour matters for the clamp wrap mode, where the outside
    // has that colour.
    Status SetWrapMode(WrapMode wrap, const Color& color = Color(), BOOL clamp = FALSE) {
        return SetStatus(
            DllExports::GdipSetImageAttributesWrapMode(nativeImageAttr, wrap, color.GetValue(), clamp));
    }
    // Pixels whose red, green and blue all lie between the two colours are drawn transparent. With
    // low (0, 250, 0) and high (10, 255, 10), the pixel (5, 252, 3) vanishes, while (20, 252, 3)
    // stays because its red is out of range.
    Status SetColorKey(const Color& low, const Color& high, ColorAdjustType type = ColorAdjustTypeDefault) {
        return SetStatus(DllExports::GdipSetImageAttributesColorKeys(nativeImageAttr, type, TRUE,
                                                                     low.GetValue(), high.GetValue()));
    }
    Status ClearColorKey(ColorAdjustType type = ColorAdjustTypeDefault) {
        return SetStatus(DllExports::GdipSetImageAttributesColorKeys(nativeImageAttr, type, FALSE, 0, 0));
    }

protected:
    ImageAttributes(GpImageAttributes* a, Status s) : nativeImageAttr(a) { lastResult = s; }

public: // the object of the flat API behind the class
    GpImageAttributes* nativeImageAttr = nullptr;
    VEK_GDIP_STATUS
};

// Base for loaded pictures and for Bitmap, which keeps its handle in the same nativeImage member.
// Width, palette, frames, properties and saving therefore work alike for both, and the destructor
// here releases either.
class Image {
public:
    // useIcm selects the loading call that applies the colour correction embedded in the image. A
    // file that cannot be loaded leaves an object with a failure status.
    Image(const WCHAR* filename, BOOL useIcm = FALSE) {
        lastResult = useIcm ? DllExports::GdipLoadImageFromFileICM(filename, &nativeImage)
                            : DllExports::GdipLoadImageFromFile(filename, &nativeImage);
    }
    Image(IStream* stream, BOOL useIcm = FALSE) {
        lastResult = useIcm ? DllExports::GdipLoadImageFromStreamICM(stream, &nativeImage)
                            : DllExports::GdipLoadImageFromStream(stream, &nativeImage);
    }
    // Answers an object even when loading fails, so a null check is not enough: ask GetLastStatus.
    // The caller deletes the result.
    static Image* FromFile(const WCHAR* filename, BOOL useIcm = FALSE) { return new Image(filename, useIcm); }
    static Image* FromStream(IStream* stream, BOOL useIcm = FALSE) { return new Image(stream, useIcm); }
    // Virtual because Bitmap objects are also held and deleted as Image pointers.
    virtual ~Image() { DllExports::GdipDisposeImage(nativeImage); }
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    // Virtual so that cloning through an Image pointer gives a Bitmap when the source is one.
    virtual Image* Clone() const {
        GpImage* i = nullptr;
        SetStatus(DllExports::GdipCloneImage(nativeImage, &i));
        return new Image(i, lastResult);
    }
    // encoder is the class id of an output format, taken from the list GetImageEncoders fills.
    // params carries options such as JPEG quality and may be null.
    Status Save(const WCHAR* filename, const CLSID* encoder, const EncoderParameters* params = nullptr) {
        return SetStatus(DllExports::GdipSaveImageToFile(nativeImage, filename, encoder, params));
    }
    Status Save(IStream* stream, const CLSID* encoder, const EncoderParameters* params = nullptr) {
        return SetStatus(DllExports::GdipSaveImageToStream(nativeImage, stream, encoder, params));
    }
    Status SaveAdd(const EncoderParameters* params) {
        return SetStatus(DllExports::GdipSaveAdd(nativeImage, params));
    }
    Status SaveAdd(Image* image, const EncoderParameters* params) {
        return SetStatus(
            DllExports::GdipSaveAddImage(nativeImage, image ? image->nativeImage : nullptr, params));
    }
    ImageType GetType() const {
        ImageType t = ImageTypeUnknown;
        SetStatus(DllExports::GdipGetImageType(nativeImage, &t));
        return t;
    }
    UINT GetWidth() const {
        UINT w = 0;
        SetStatus(DllExports::GdipGetImageWidth(nativeImage, &w));
        return w;
    }
    UINT GetHeight() const {
        UINT h = 0;
        SetStatus(DllExports::GdipGetImageHeight(nativeImage, &h));
        return h;
    }
    // The null test is needed here because the flat call takes the addresses of the two members,
    // which would otherwise be formed from a null pointer.
    Status GetPhysicalDimension(SizeF* size) const {
        if (!size) return SetStatus(InvalidParameter);
        return SetStatus(DllExports::GdipGetImageDimension(nativeImage, &size->Width, &size->Height));
    }
    Status GetBounds(RectF* rect, Unit* unit) const {
        return SetStatus(DllExports::GdipGetImageBounds(nativeImage, rect, unit));
    }
    REAL GetHorizontalResolution() const {
        REAL r = 0;
        SetStatus(DllExports::GdipGetImageHorizontalResolution(nativeImage, &r));
        return r;
    }
    REAL GetVerticalResolution() const {
        REAL r = 0;
        SetStatus(DllExports::GdipGetImageVerticalResolution(nativeImage, &r));
        return r;
    }
    UINT GetFlags() const {
        UINT f = 0;
        SetStatus(DllExports::GdipGetImageFlags(nativeImage, &f));
        return f;
    }
    Status GetRawFormat(GUID* format) const {
        return SetStatus(DllExports::GdipGetImageRawFormat(nativeImage, format));
    }
    PixelFormat GetPixelFormat() const {
        PixelFormat f = PixelFormatUndefined;
        SetStatus(DllExports::GdipGetImagePixelFormat(nativeImage, &f));
        return f;
    }
    // The size is in bytes and covers the header and the entries. Allocate that much and pass the
    // same number to GetPalette.
    INT GetPaletteSize() {
        INT n = 0;
        SetStatus(DllExports::GdipGetImagePaletteSize(nativeImage, &n));
        return n;
    }
    Status GetPalette(ColorPalette* palette, INT size) {
        return SetStatus(DllExports::GdipGetImagePalette(nativeImage, palette, size));
    }
    Status SetPalette(const ColorPalette* palette) {
        return SetStatus(DllExports::GdipSetImagePalette(nativeImage, palette));
    }
    // Frame access goes in steps: the number of dimensions, the list of their GUIDs, the frame
    // count of one of them, then SelectActiveFrame with an index from 0 to count - 1. Later
    // drawing and pixel access use the selected frame.
    UINT GetFrameDimensionsCount() {
        UINT n = 0;
        SetStatus(DllExports::GdipImageGetFrameDimensionsCount(nativeImage, &n));
        return n;
    }
    Status GetFrameDimensionsList(GUID* dims, UINT count) {
        return SetStatus(DllExports::GdipImageGetFrameDimensionsList(nativeImage, dims, count));
    }
    UINT GetFrameCount(const GUID* dimension) {
        UINT n = 0;
        SetStatus(DllExports::GdipImageGetFrameCount(nativeImage, dimension, &n));
        return n;
    }
    Status SelectActiveFrame(const GUID* dimension, UINT index) {
        return SetStatus(DllExports::GdipImageSelectActiveFrame(nativeImage, dimension, index));
    }
    // Changes the image in place. A quarter turn swaps width and height, so sizes read earlier are
    // out of date.
    Status RotateFlip(RotateFlipType type) {
        return SetStatus(DllExports::GdipImageRotateFlip(nativeImage, type));
    }
    UINT GetPropertyCount() {
        UINT n = 0;
        SetStatus(DllExports::GdipGetPropertyCount(nativeImage, &n));
        return n;
    }
    Status GetPropertyIdList(UINT count, PROPID* list) {
        return SetStatus(DllExports::GdipGetPropertyIdList(nativeImage, count, list));
    }
    // Call this before GetPropertyItem and allocate that many bytes: the value data is stored in
    // the same block behind the PropertyItem structure, so sizeof(PropertyItem) is too small for
    // an item that has data.
    UINT GetPropertyItemSize(PROPID id) {
        UINT n = 0;
        SetStatus(DllExports::GdipGetPropertyItemSize(nativeImage, id, &n));
        return n;
    }
    Status GetPropertyItem(PROPID id, UINT size, PropertyItem* item) {
        return SetStatus(DllExports::GdipGetPropertyItem(nativeImage, id, size, item));
    }
    Status SetPropertyItem(const PropertyItem* item) {
        return SetStatus(DllExports::GdipSetPropertyItem(nativeImage, item));
    }
    Status RemovePropertyItem(PROPID id) {
        return SetStatus(DllExports::GdipRemovePropertyItem(nativeImage, id));
    }
    // Makes a separate image that the caller deletes. The holder is returned in any case, and t
    // stays null if the flat call stores nothing.
    Image* GetThumbnailImage(UINT width, UINT height, GetThumbnailImageAbort callback = nullptr,
                             VOID* data = nullptr) {
        GpImage* t = nullptr;
        SetStatus(DllExports::GdipGetImageThumbnail(nativeImage, width, height, &t, callback, data));
        return new Image(t, lastResult);
    }

protected:
    // For Bitmap, whose constructors create the native object themselves and then store it in
    // nativeImage.
    Image() = default;
    Image(GpImage* i, Status s) : nativeImage(i) { lastResult = s; }

public: // the object of the flat API behind the class
    GpImage* nativeImage = nullptr;
    VEK_GDIP_STATUS
};

// An image with access to its pixels. The flat API has its own pointer type for bitmaps, so each
// constructor receives a GpBitmap and stores it as the GpImage the base class owns; Native
// converts it back for the calls that need it. This relies on both types standing for the same
// address.
class Bitmap : public Image {
public:
    Bitmap(const WCHAR* filename, BOOL useIcm = FALSE) {
        GpBitmap* b = nullptr;
        lastResult = useIcm ? DllExports::GdipCreateBitmapFromFileICM(filename, &b)
                            : DllExports::GdipCreateBitmapFromFile(filename, &b);
        nativeImage = reinterpret_cast<GpImage*>(b);
    }
    Bitmap(IStream* stream, BOOL useIcm = FALSE) {
        GpBitmap* b = nullptr;
        lastResult = useIcm ? DllExports::GdipCreateBitmapFromStreamICM(stream, &b)
                            : DllExports::GdipCreateBitmapFromStream(stream, &b);
        nativeImage = reinterpret_cast<GpImage*>(b);
    }
    // Describes pixels in caller memory: scan0 is the first row and stride the distance in bytes
    // between rows, negative for rows stored bottom-up. As usual in GDI+ the memory is not taken
    // over, so it must outlive the bitmap.
    Bitmap(INT width, INT height, INT stride, PixelFormat format, BYTE* scan0) {
        GpBitmap* b = nullptr;
        lastResult = DllExports::GdipCreateBitmapFromScan0(width, height, stride, format, scan0, &b);
        nativeImage = reinterpret_cast<GpImage*>(b);
    }
    // Stride 0 with no pixel pointer asks the library to allocate the pixels itself, so there is
    // no buffer for the caller to manage.
    Bitmap(INT width, INT height, PixelFormat format = PixelFormat32bppARGB) {
        GpBitmap* b = nullptr;
        lastResult = DllExports::GdipCreateBitmapFromScan0(width, height, 0, format, nullptr, &b);
        nativeImage = reinterpret_cast<GpImage*>(b);
    }
    Bitmap(INT width, INT height, Graphics* target);
    // info gives the layout and data the pixels of a device-independent bitmap; they must match,
    // since no size is passed for either.
    Bitmap(const BITMAPINFO* info, VOID* data) {
        GpBitmap* b = nullptr;
        lastResult = DllExports::GdipCreateBitmapFromGdiDib(info, data, &b);
        nativeImage = reinterpret_cast<GpImage*>(b);
    }
    Bitmap(HBITMAP hbm, HPALETTE hpal) {
        GpBitmap* b = nullptr;
        lastResult = DllExports::GdipCreateBitmapFromHBITMAP(hbm, hpal, &b);
        nativeImage = reinterpret_cast<GpImage*>(b);
    }
    Bitmap(HICON icon) {
        GpBitmap* b = nullptr;
        lastResult = DllExports::GdipCreateBitmapFromHICON(icon, &b);
        nativeImage = reinterpret_cast<GpImage*>(b);
    }
    // The factories mirror the constructors and return a non-null object even when creation
    // failed; check GetLastStatus and delete the object in both cases.
    static Bitmap* FromFile(const WCHAR* filename, BOOL useIcm = FALSE) {
        return new Bitmap(filename, useIcm);
    }
    static Bitmap* FromStream(IStream* stream, BOOL useIcm = FALSE) { return new Bitmap(stream, useIcm); }
    static Bitmap* FromBITMAPINFO(const BITMAPINFO* info, VOID* data) { return new Bitmap(info, data); }
    static Bitmap* FromHBITMAP(HBITMAP hbm, HPALETTE hpal) { return new Bitmap(hbm, hpal); }
    static Bitmap* FromHICON(HICON icon) { return new Bitmap(icon); }
    Bitmap* Clone(const Rect& r, PixelFormat format) { return Clone(r.X, r.Y, r.Width, r.Height, format); }
    // Copies a part of the bitmap into a new one and converts it to the given format. The caller
    // deletes the result, whose status tells whether the area and format were accepted.
    Bitmap* Clone(INT x, INT y, INT width, INT height, PixelFormat format) {
        GpBitmap* b = nullptr;
        SetStatus(DllExports::GdipCloneBitmapAreaI(x, y, width, height, format, Native(), &b));
        return new Bitmap(b, lastResult);
    }
    Bitmap* Clone(const RectF& r, PixelFormat format) { return Clone(r.X, r.Y, r.Width, r.Height, format); }
    Bitmap* Clone(REAL x, REAL y, REAL width, REAL height, PixelFormat format) {
        GpBitmap* b = nullptr;
        SetStatus(DllExports::GdipCloneBitmapArea(x, y, width, height, format, Native(), &b));
        return new Bitmap(b, lastResult);
    }
    // Declared to return Image to match the base, but the object made is a Bitmap, so a
    // static_cast to Bitmap is valid. The native clone has the type of its source, which makes the
    // pointer cast right.
    Image* Clone() const override {
        GpImage* i = nullptr;
        SetStatus(DllExports::GdipCloneImage(nativeImage, &i));
        return new Bitmap(reinterpret_cast<GpBitmap*>(i), lastResult);
    }
    // Gives direct access to the pixels of rect, or of the whole bitmap for null, and describes
    // them in data. Each successful lock must be followed by UnlockBits with the same data: when a
    // buffer was requested for writing, changes may reach the bitmap only then. Step between rows
    // with the Stride in data, which can exceed width times pixel size.
    Status LockBits(const Rect* rect, UINT flags, PixelFormat format, BitmapData* data) {
        return SetStatus(DllExports::GdipBitmapLockBits(Native(), rect, flags, format, data));
    }
    Status UnlockBits(BitmapData* data) {
        return SetStatus(DllExports::GdipBitmapUnlockBits(Native(), data));
    }
    // The colour is written on success only, so after a position outside the bitmap the caller's
    // variable keeps its old value.
    Status GetPixel(INT x, INT y, Color* color) {
        ARGB v = 0;
        Status s = SetStatus(DllExports::GdipBitmapGetPixel(Native(), x, y, &v));
        if (s == Ok && color) color->SetValue(v);
        return s;
    }
    Status SetPixel(INT x, INT y, const Color& color) {
        return SetStatus(DllExports::GdipBitmapSetPixel(Native(), x, y, color.GetValue()));
    }
    Status SetResolution(REAL xdpi, REAL ydpi) {
        return SetStatus(DllExports::GdipBitmapSetResolution(Native(), xdpi, ydpi));
    }
    // Creates a new GDI bitmap that the caller owns and frees with DeleteObject. background is the
    // colour used behind transparent pixels.
    Status GetHBITMAP(const Color& background, HBITMAP* hbm) {
        return SetStatus(DllExports::GdipCreateHBITMAPFromBitmap(Native(), hbm, background.GetValue()));
    }
    // The icon is a new handle belonging to the caller, to be freed with DestroyIcon.
    Status GetHICON(HICON* icon) { return SetStatus(DllExports::GdipCreateHICONFromBitmap(Native(), icon)); }

protected:
    // nativeImage belongs to the base class and cannot appear in this initialiser list, so the
    // adopted handle is assigned in the body.
    Bitmap(GpBitmap* b, Status s) {
        nativeImage = reinterpret_cast<GpImage*>(b);
        lastResult = s;
    }
    GpBitmap* Native() const { return reinterpret_cast<GpBitmap*>(nativeImage); }
};

// ---- graphics ----
class Graphics {
public:
    // The factories return an object even if the target is refused; the status is in GetLastStatus
    // and the caller deletes the object.
    static Graphics* FromHDC(HDC hdc) { return new Graphics(hdc); }
    static Graphics* FromHDC(HDC hdc, HANDLE device) { return new Graphics(hdc, device); }
    static Graphics* FromHWND(HWND hwnd, BOOL icm = FALSE) { return new Graphics(hwnd, icm); }
    static Graphics* FromImage(Image* image) { return new Graphics(image); }
    Graphics(HDC hdc) { lastResult = DllExports::GdipCreateFromHDC(hdc, &nativeGraphics); }
    Graphics(HDC hdc, HANDLE device) {
        lastResult = DllExports::GdipCreateFromHDC2(hdc, device, &nativeGraphics);
    }
    Graphics(HWND hwnd, BOOL icm = FALSE) {
        lastResult = icm ? DllExports::GdipCreateFromHWNDICM(hwnd, &nativeGraphics)
                         : DllExports::GdipCreateFromHWND(hwnd, &nativeGraphics);
    }
    // A null image is caught here, since its native pointer has to be read; nativeGraphics then
    // stays null and the status is InvalidParameter.
    Graphics(Image* image) {
        lastResult = image ? DllExports::GdipGetImageGraphicsContext(image->nativeImage, &nativeGraphics)
                           : InvalidParameter;
    }
    ~Graphics() { DllExports::GdipDeleteGraphics(nativeGraphics); }
    Graphics(const Graphics&) = delete;
    Graphics& operator=(const Graphics&) = delete;

    // The one call of this class that drops its status, so a failed flush does not show up in
    // GetLastStatus.
    void Flush(INT intention = 0) { DllExports::GdipFlush(nativeGraphics, intention); }
    // Lends a device context for GDI drawing on the same surface. Give it back with ReleaseHDC
    // before using this Graphics again; until then GDI+ treats the object as busy. Null means the
    // call failed.
    HDC GetHDC() {
        HDC h = nullptr;
        SetStatus(DllExports::GdipGetDC(nativeGraphics, &h));
        return h;
    }
    void ReleaseHDC(HDC hdc) { SetStatus(DllExports::GdipReleaseDC(nativeGraphics, hdc)); }
    // Sets the area within the clip to the colour, including its alpha, without blending: clearing
    // with a transparent colour removes what was there.
    Status Clear(const Color& color) {
        return SetStatus(DllExports::GdipGraphicsClear(nativeGraphics, color.GetValue()));
    }

    Status SetSmoothingMode(SmoothingMode m) {
        return SetStatus(DllExports::GdipSetSmoothingMode(nativeGraphics, m));
    }
    // A failed query answers the Invalid value, which is no usable mode and so shows the failure
    // without a look at the status. The interpolation, pixel offset and quality getters do
    // likewise.
    SmoothingMode GetSmoothingMode() const {
        SmoothingMode m = SmoothingModeInvalid;
        SetStatus(DllExports::GdipGetSmoothingMode(nativeGraphics, &m));
        return m;
    }
    Status SetInterpolationMode(InterpolationMode m) {
        return SetStatus(DllExports::GdipSetInterpolationMode(nativeGraphics, m));
    }
    InterpolationMode GetInterpolationMode() const {
        InterpolationMode m = InterpolationModeInvalid;
        SetStatus(DllExports::GdipGetInterpolationMode(nativeGraphics, &m));
        return m;
    }
    Status SetPixelOffsetMode(PixelOffsetMode m) {
        return SetStatus(DllExports::GdipSetPixelOffsetMode(nativeGraphics, m));
    }
    PixelOffsetMode GetPixelOffsetMode() const {
        PixelOffsetMode m = PixelOffsetModeInvalid;
        SetStatus(DllExports::GdipGetPixelOffsetMode(nativeGraphics, &m));
        return m;
    }
    // Source-over blends by alpha; source-copy replaces the target pixels, alpha included. The
    // getter below starts from source-over, so a failure there looks like the normal mode.
    Status SetCompositingMode(CompositingMode m) {
        return SetStatus(DllExports::GdipSetCompositingMode(nativeGraphics, m));
    }
    CompositingMode GetCompositingMode() const {
        CompositingMode m = CompositingModeSourceOver;
        SetStatus(DllExports::GdipGetCompositingMode(nativeGraphics, &m));
        return m;
    }
    Status SetCompositingQuality(CompositingQuality q) {
        return SetStatus(DllExports::GdipSetCompositingQuality(nativeGraphics, q));
    }
    CompositingQuality GetCompositingQuality() const {
        CompositingQuality q = CompositingQualityInvalid;
        SetStatus(DllExports::GdipGetCompositingQuality(nativeGraphics, &q));
        return q;
    }
    Status SetTextRenderingHint(TextRenderingHint h) {
        return SetStatus(DllExports::GdipSetTextRenderingHint(nativeGraphics, h));
    }
    TextRenderingHint GetTextRenderingHint() const {
        TextRenderingHint h = TextRenderingHintSystemDefault;
        SetStatus(DllExports::GdipGetTextRenderingHint(nativeGraphics, &h));
        return h;
    }
    Status SetTextContrast(UINT contrast) {
        return SetStatus(DllExports::GdipSetTextContrast(nativeGraphics, contrast));
    }
    // Page unit and page scale form a second step after the world transform: world coordinates
    // become page coordinates, and these are converted to device pixels.
    Status SetPageUnit(Unit u) { return SetStatus(DllExports::GdipSetPageUnit(nativeGraphics, u)); }
    Unit GetPageUnit() const {
        Unit u = UnitPixel;
        SetStatus(DllExports::GdipGetPageUnit(nativeGraphics, &u));
        return u;
    }
    Status SetPageScale(REAL s) { return SetStatus(DllExports::GdipSetPageScale(nativeGraphics, s)); }
    REAL GetPageScale() const {
        REAL s = 1;
        SetStatus(DllExports::GdipGetPageScale(nativeGraphics, &s));
        return s;
    }
    // Answers 96, the usual screen resolution, if the query stores nothing, so that callers
    // dividing by it do not divide by zero.
    REAL GetDpiX() const {
        REAL d = 96;
        SetStatus(DllExports::GdipGetDpiX(nativeGraphics, &d));
        return d;
    }
    REAL GetDpiY() const {
        REAL d = 96;
        SetStatus(DllExports::GdipGetDpiY(nativeGraphics, &d));
        return d;
    }
    Status SetRenderingOrigin(INT x, INT y) {
        return SetStatus(DllExports::GdipSetRenderingOrigin(nativeGraphics, x, y));
    }

    // Replaces the world transform, whereas MultiplyTransform and the calls after it combine with
    // the present one. The matrix is handed over by pointer to its native object, and null is
    // passed on as null.
    Status SetTransform(const Matrix* m) {
        return SetStatus(DllExports::GdipSetWorldTransform(nativeGraphics, m ? m->nativeMatrix : nullptr));
    }
    Status ResetTransform() { return SetStatus(DllExports::GdipResetWorldTransform(nativeGraphics)); }
    Status MultiplyTransform(const Matrix* m, MatrixOrder order = MatrixOrderPrepend) {
        return SetStatus(
            DllExports::GdipMultiplyWorldTransform(nativeGraphics, m ? m->nativeMatrix : nullptr, order));
    }
    // With the default prepend order the last call acts on coordinates first.
    // TranslateTransform(100, 0) followed by ScaleTransform(2, 2) puts x = 10 at 2 * 10 + 100 =
    // 120; with the scale appended it would be (10 + 100) * 2 = 220.
    Status TranslateTransform(REAL dx, REAL dy, MatrixOrder order = MatrixOrderPrepend) {
        return SetStatus(DllExports::GdipTranslateWorldTransform(nativeGraphics, dx, dy, order));
    }
    Status ScaleTransform(REAL sx, REAL sy, MatrixOrder order = MatrixOrderPrepend) {
        return SetStatus(DllExports::GdipScaleWorldTransform(nativeGraphics, sx, sy, order));
    }
    Status RotateTransform(REAL angle, MatrixOrder order = MatrixOrderPrepend) {
        return SetStatus(DllExports::GdipRotateWorldTransform(nativeGraphics, angle, order));
    }
    // Writes into an existing Matrix, so the caller creates one first; its former values are
    // overwritten.
    Status GetTransform(Matrix* m) const {
        return SetStatus(DllExports::GdipGetWorldTransform(nativeGraphics, m ? m->nativeMatrix : nullptr));
    }

    // Takes the clip of another Graphics. The SetClip overloads replace the present clip unless a
    // mode is given; IntersectClip and ExcludeClip are the same calls with the mode filled in.
    Status SetClip(const Graphics* g, CombineMode mode = CombineModeReplace) {
        return SetStatus(
            DllExports::GdipSetClipGraphics(nativeGraphics, g ? g->nativeGraphics : nullptr, mode));
    }
    Status SetClip(const RectF& r, CombineMode mode = CombineModeReplace) {
        return SetStatus(DllExports::GdipSetClipRect(nativeGraphics, r.X, r.Y, r.Width, r.Height, mode));
    }
    Status SetClip(const Rect& r, CombineMode mode = CombineModeReplace) {
        return SetStatus(DllExports::GdipSetClipRectI(nativeGraphics, r.X, r.Y, r.Width, r.Height, mode));
    }
    Status SetClip(const GraphicsPath* p, CombineMode mode = CombineModeReplace) {
        return SetStatus(DllExports::GdipSetClipPath(nativeGraphics, p ? p->nativePath : nullptr, mode));
    }
    Status SetClip(const Region* r, CombineMode mode = CombineModeReplace) {
        return SetStatus(DllExports::GdipSetClipRegion(nativeGraphics, r ? r->nativeRegion : nullptr, mode));
    }
    Status SetClip(HRGN hrgn, CombineMode mode = CombineModeReplace) {
        return SetStatus(DllExports::GdipSetClipHrgn(nativeGraphics, hrgn, mode));
    }
    Status IntersectClip(const RectF& r) { return SetClip(r, CombineModeIntersect); }
    Status IntersectClip(const Rect& r) { return SetClip(r, CombineModeIntersect); }
    Status IntersectClip(const Region* r) { return SetClip(r, CombineModeIntersect); }
    Status ExcludeClip(const RectF& r) { return SetClip(r, CombineModeExclude); }
    Status ExcludeClip(const Rect& r) { return SetClip(r, CombineModeExclude); }
    Status ExcludeClip(const Region* r) { return SetClip(r, CombineModeExclude); }
    // Removes the restriction set by the caller, so the clip becomes infinite again; it does not
    // return to an earlier clip, for which Save and Restore serve.
    Status ResetClip() { return SetStatus(DllExports::GdipResetClip(nativeGraphics)); }
    Status TranslateClip(REAL dx, REAL dy) {
        return SetStatus(DllExports::GdipTranslateClip(nativeGraphics, dx, dy));
    }
    // There is a single flat call for both overloads, so the integers are converted to REAL.
    Status TranslateClip(INT dx, INT dy) {
        return SetStatus(
            DllExports::GdipTranslateClip(nativeGraphics, static_cast<REAL>(dx), static_cast<REAL>(dy)));
    }
    // Copies the clip into a Region the caller has already made, replacing its contents.
    Status GetClip(Region* r) const {
        return SetStatus(DllExports::GdipGetClip(nativeGraphics, r ? r->nativeRegion : nullptr));
    }
    Status GetClipBounds(RectF* r) const {
        return SetStatus(DllExports::GdipGetClipBounds(nativeGraphics, r));
    }
    // Converts by cutting off the fraction: x 1.7 and width 10.9 become 1 and 10, so the integer
    // rectangle may be slightly smaller than the real bounds, which reach 12.6. r is written on
    // success only.
    Status GetClipBounds(Rect* r) const {
        RectF f;
        Status s = GetClipBounds(&f);
        if (s == Ok && r)
            *r = Rect(static_cast<INT>(f.X), static_cast<INT>(f.Y), static_cast<INT>(f.Width),
                      static_cast<INT>(f.Height));
        return s;
    }
    // Differs from GetClipBounds in that it also takes the limits of the drawing surface into
    // account, so it stays finite when no clip is set.
    Status GetVisibleClipBounds(RectF* r) const {
        return SetStatus(DllExports::GdipGetVisibleClipBounds(nativeGraphics, r));
    }
    BOOL IsClipEmpty() const {
        BOOL b = FALSE;
        SetStatus(DllExports::GdipIsClipEmpty(nativeGraphics, &b));
        return b;
    }
    // Returns a token for the present state; 0 if the call stores none. Saves nest: restoring an
    // outer token also discards the states saved after it, so tokens should be restored in reverse
    // order.
    GraphicsState Save() const {
        GraphicsState s = 0;
        SetStatus(DllExports::GdipSaveGraphics(nativeGraphics, &s));
        return s;
    }
    Status Restore(GraphicsState state) {
        return SetStatus(DllExports::GdipRestoreGraphics(nativeGraphics, state));
    }

    // For the Draw and Fill calls below, REAL and INT arguments select different flat functions,
    // and the point and rectangle forms unpack their members into the matching one. Mixing INT and
    // REAL arguments in a call can make the overload ambiguous.
    Status DrawLine(const Pen* pen, REAL x1, REAL y1, REAL x2, REAL y2) {
        return SetStatus(DllExports::GdipDrawLine(nativeGraphics, P(pen), x1, y1, x2, y2));
    }
    Status DrawLine(const Pen* pen, const PointF& a, const PointF& b) {
        return DrawLine(pen, a.X, a.Y, b.X, b.Y);
    }
    Status DrawLine(const Pen* pen, INT x1, INT y1, INT x2, INT y2) {
        return SetStatus(DllExports::GdipDrawLineI(nativeGraphics, P(pen), x1, y1, x2, y2));
    }
    Status DrawLine(const Pen* pen, const Point& a, const Point& b) {
        return DrawLine(pen, a.X, a.Y, b.X, b.Y);
    }
    // Draws count - 1 connected segments and leaves the line open; DrawPolygon also joins the last
    // point to the first.
    Status DrawLines(const Pen* pen, const PointF* points, INT count) {
        return SetStatus(DllExports::GdipDrawLines(nativeGraphics, P(pen), points, count));
    }
    Status DrawLines(const Pen* pen, const Point* points, INT count) {
        return SetStatus(DllExports::GdipDrawLinesI(nativeGraphics, P(pen), points, count));
    }
    Status DrawRectangle(const Pen* pen, const RectF& r) {
        return DrawRectangle(pen, r.X, r.Y, r.Width, r.Height);
    }
    Status DrawRectangle(const Pen* pen, REAL x, REAL y, REAL w, REAL h) {
        return SetStatus(DllExports::GdipDrawRectangle(nativeGraphics, P(pen), x, y, w, h));
    }
    Status DrawRectangle(const Pen* pen, const Rect& r) {
        return DrawRectangle(pen, r.X, r.Y, r.Width, r.Height);
    }
    // The outline runs along x + w and y + h, so with a one pixel pen it covers one column and one
    // row more than FillRectangle with the same numbers: for w = 10, columns x to x + 10 against x
    // to x + 9.
    Status DrawRectangle(const Pen* pen, INT x, INT y, INT w, INT h) {
        return SetStatus(DllExports::GdipDrawRectangleI(nativeGraphics, P(pen), x, y, w, h));
    }
    Status DrawRectangles(const Pen* pen, const RectF* rects, INT count) {
        return SetStatus(DllExports::GdipDrawRectangles(nativeGraphics, P(pen), rects, count));
    }
    Status FillRectangle(const Brush* brush, const RectF& r) {
        return FillRectangle(brush, r.X, r.Y, r.Width, r.Height);
    }
    Status FillRectangle(const Brush* brush, REAL x, REAL y, REAL w, REAL h) {
        return SetStatus(DllExports::GdipFillRectangle(nativeGraphics, B(brush), x, y, w, h));
    }
    Status FillRectangle(const Brush* brush, const Rect& r) {
        return FillRectangle(brush, r.X, r.Y, r.Width, r.Height);
    }
    Status FillRectangle(const Brush* brush, INT x, INT y, INT w, INT h) {
        return SetStatus(DllExports::GdipFillRectangleI(nativeGraphics, B(brush), x, y, w, h));
    }
    Status FillRectangles(const Brush* brush, const RectF* rects, INT count) {
        return SetStatus(DllExports::GdipFillRectangles(nativeGraphics, B(brush), rects, count));
    }
    Status DrawEllipse(const Pen* pen, const RectF& r) {
        return DrawEllipse(pen, r.X, r.Y, r.Width, r.Height);
    }
    Status DrawEllipse(const Pen* pen, REAL x, REAL y, REAL w, REAL h) {
        return SetStatus(DllExports::GdipDrawEllipse(nativeGraphics, P(pen), x, y, w, h));
    }
    Status DrawEllipse(const Pen* pen, const Rect& r) {
        return DrawEllipse(pen, r.X, r.Y, r.Width, r.Height);
    }
    Status DrawEllipse(const Pen* pen, INT x, INT y, INT w, INT h) {
        return SetStatus(DllExports::GdipDrawEllipseI(nativeGraphics, P(pen), x, y, w, h));
    }
    Status FillEllipse(const Brush* brush, const RectF& r) {
        return FillEllipse(brush, r.X, r.Y, r.Width, r.Height);
    }
    Status FillEllipse(const Brush* brush, REAL x, REAL y, REAL w, REAL h) {
        return SetStatus(DllExports::GdipFillEllipse(nativeGraphics, B(brush), x, y, w, h));
    }
    Status FillEllipse(const Brush* brush, const Rect& r) {
        return FillEllipse(brush, r.X, r.Y, r.Width, r.Height);
    }
    Status FillEllipse(const Brush* brush, INT x, INT y, INT w, INT h) {
        return SetStatus(DllExports::GdipFillEllipseI(nativeGraphics, B(brush), x, y, w, h));
    }
    // Angles follow the rules of GraphicsPath::AddArc. An arc is the curve alone; DrawPie adds the
    // two lines to the centre of the ellipse.
    Status DrawArc(const Pen* pen, const RectF& r, REAL start, REAL sweep) {
        return SetStatus(
            DllExports::GdipDrawArc(nativeGraphics, P(pen), r.X, r.Y, r.Width, r.Height, start, sweep));
    }
    Status DrawArc(const Pen* pen, REAL x, REAL y, REAL w, REAL h, REAL start, REAL sweep) {
        return SetStatus(DllExports::GdipDrawArc(nativeGraphics, P(pen), x, y, w, h, start, sweep));
    }
    Status DrawPie(const Pen* pen, const RectF& r, REAL start, REAL sweep) {
        return SetStatus(
            DllExports::GdipDrawPie(nativeGraphics, P(pen), r.X, r.Y, r.Width, r.Height, start, sweep));
    }
    Status FillPie(const Brush* brush, const RectF& r, REAL start, REAL sweep) {
        return SetStatus(
            DllExports::GdipFillPie(nativeGraphics, B(brush), r.X, r.Y, r.Width, r.Height, start, sweep));
    }
    Status DrawPolygon(const Pen* pen, const PointF* points, INT count) {
        return SetStatus(DllExports::GdipDrawPolygon(nativeGraphics, P(pen), points, count));
    }
    Status DrawPolygon(const Pen* pen, const Point* points, INT count) {
        return SetStatus(DllExports::GdipDrawPolygonI(nativeGraphics, P(pen), points, count));
    }
    // The mode matters where the outline crosses itself. In a five-pointed star drawn in one
    // stroke the centre is enclosed twice: alternate leaves it empty, winding fills it.
    Status FillPolygon(const Brush* brush, const PointF* points, INT count,
                       FillMode mode = FillModeAlternate) {
        return SetStatus(DllExports::GdipFillPolygon(nativeGraphics, B(brush), points, count, mode));
    }
    Status FillPolygon(const Brush* brush, const Point* points, INT count,
                       FillMode mode = FillModeAlternate) {
        return SetStatus(DllExports::GdipFillPolygonI(nativeGraphics, B(brush), points, count, mode));
    }
    Status DrawBezier(const Pen* pen, const PointF& p1, const PointF& p2, const PointF& p3,
                      const PointF& p4) {
        return SetStatus(DllExports::GdipDrawBezier(nativeGraphics, P(pen), p1.X, p1.Y, p2.X, p2.Y, p3.X,
                                                    p3.Y, p4.X, p4.Y));
    }
    Status DrawPath(const Pen* pen, const GraphicsPath* path) {
        return SetStatus(DllExports::GdipDrawPath(nativeGraphics, P(pen), path ? path->nativePath : nullptr));
    }
    // Uses the fill mode stored in the path, so unlike FillPolygon there is no mode argument.
    Status FillPath(const Brush* brush, const GraphicsPath* path) {
        return SetStatus(
            DllExports::GdipFillPath(nativeGraphics, B(brush), path ? path->nativePath : nullptr));
    }
    Status FillRegion(const Brush* brush, const Region* region) {
        return SetStatus(
            DllExports::GdipFillRegion(nativeGraphics, B(brush), region ? region->nativeRegion : nullptr));
    }

    // The layout rectangle limits the text: lines wrap at its width, and alignment from the format
    // is relative to it. A length of -1 means the string ends at its terminating zero. The brush
    // comes last in the argument list, unlike in the Fill calls.
    Status DrawString(const WCHAR* string, INT length, const Font* font, const RectF& layout,
                      const StringFormat* format, const Brush* brush) {
        return SetStatus(DllExports::GdipDrawString(nativeGraphics, string, length,
                                                    font ? font->nativeFont : nullptr, &layout,
                                                    format ? format->nativeFormat : nullptr, B(brush)));
    }
    Status DrawString(const WCHAR* string, INT length, const Font* font, const PointF& origin,
                      const Brush* brush) {
        // An empty rectangle at the origin stands for unlimited room, so the text is not wrapped.
        // Alignment in a format is then relative to the point itself.
        RectF layout(origin.X, origin.Y, 0, 0);
        return DrawString(string, length, font, layout, nullptr, brush);
    }
    Status DrawString(const WCHAR* string, INT length, const Font* font, const PointF& origin,
                      const StringFormat* format, const Brush* brush) {
        RectF layout(origin.X, origin.Y, 0, 0);
        return DrawString(string, length, font, layout, format, brush);
    }
    // Reports the box the text would take without drawing it. The two optional counters tell how
    // many characters and lines fit into the layout, which is how a caller finds where to break a
    // long text. Measure with the same font and format that are used for drawing, or the sizes
    // will differ.
    Status MeasureString(const WCHAR* string, INT length, const Font* font, const RectF& layout,
                         const StringFormat* format, RectF* bounds, INT* codepointsFitted = nullptr,
                         INT* linesFilled = nullptr) const {
        return SetStatus(DllExports::GdipMeasureString(
            nativeGraphics, string, length, font ? font->nativeFont : nullptr, &layout,
            format ? format->nativeFormat : nullptr, bounds, codepointsFitted, linesFilled));
    }
    Status MeasureString(const WCHAR* string, INT length, const Font* font, const SizeF& layoutSize,
                         const StringFormat* format, SizeF* size, INT* codepointsFitted = nullptr,
                         INT* linesFilled = nullptr) const {
        // Measures from (0, 0), since only the extent is wanted, and copies width and height out
        // of the bounds on success. Otherwise size keeps its value.
        RectF layout(0, 0, layoutSize.Width, layoutSize.Height), bounds;
        Status s =
            MeasureString(string, length, font, layout, format, &bounds, codepointsFitted, linesFilled);
        if (s == Ok && size) *size = SizeF(bounds.Width, bounds.Height);
        return s;
    }
    Status MeasureString(const WCHAR* string, INT length, const Font* font, const PointF& origin,
                         const StringFormat* format, RectF* bounds) const {
        return MeasureString(string, length, font, RectF(origin.X, origin.Y, 0, 0), format, bounds);
    }
    Status MeasureString(const WCHAR* string, INT length, const Font* font, const RectF& layout,
                         RectF* bounds) const {
        return MeasureString(string, length, font, layout, nullptr, bounds);
    }
    Status MeasureString(const WCHAR* string, INT length, const Font* font, const PointF& origin,
                         RectF* bounds) const {
        return MeasureString(string, length, font, RectF(origin.X, origin.Y, 0, 0), nullptr, bounds);
    }
    // Needs ranges set earlier with StringFormat::SetMeasurableCharacterRanges, and regions must
    // hold at least regionCount constructed objects. The count should match the format's
    // GetMeasurableCharacterRangeCount.
    Status MeasureCharacterRanges(const WCHAR* string, INT length, const Font* font, const RectF& layout,
                                  const StringFormat* format, INT regionCount, Region* regions) const {
        if (!regions || regionCount <= 0) return SetStatus(InvalidParameter);
        // The flat call expects an array of native pointers, while the caller has an array of
        // Region objects. The pointers are borrowed: the results are written into the regions' own
        // native objects, so nothing is copied back or released.
        std::vector<GpRegion*> natives(static_cast<size_t>(regionCount));
        for (INT i = 0; i < regionCount; ++i)
            natives[static_cast<size_t>(i)] = regions[i].nativeRegion;
        return SetStatus(DllExports::GdipMeasureCharacterRanges(
            nativeGraphics, string, length, font ? font->nativeFont : nullptr, layout,
            format ? format->nativeFormat : nullptr, regionCount, natives.data()));
    }

    Status DrawImage(Image* image, const PointF& p) { return DrawImage(image, p.X, p.Y); }
    // Gives a position and no size, so the flat call works out the drawn size. Use the form with
    // width and height when an exact size in pixels matters.
    Status DrawImage(Image* image, REAL x, REAL y) {
        return SetStatus(DllExports::GdipDrawImage(nativeGraphics, I(image), x, y));
    }
    Status DrawImage(Image* image, const RectF& r) { return DrawImage(image, r.X, r.Y, r.Width, r.Height); }
    Status DrawImage(Image* image, REAL x, REAL y, REAL w, REAL h) {
        return SetStatus(DllExports::GdipDrawImageRect(nativeGraphics, I(image), x, y, w, h));
    }
    Status DrawImage(Image* image, const Point& p) { return DrawImage(image, p.X, p.Y); }
    Status DrawImage(Image* image, INT x, INT y) {
        return SetStatus(DllExports::GdipDrawImageI(nativeGraphics, I(image), x, y));
    }
    Status DrawImage(Image* image, const Rect& r) { return DrawImage(image, r.X, r.Y, r.Width, r.Height); }
    Status DrawImage(Image* image, INT x, INT y, INT w, INT h) {
        return SetStatus(DllExports::GdipDrawImageRectI(nativeGraphics, I(image), x, y, w, h));
    }
    // Draws the part of the image given by the source rectangle, measured in unit; UnitPixel makes
    // it count image pixels.
    Status DrawImage(Image* image, REAL x, REAL y, REAL srcx, REAL srcy, REAL srcw, REAL srch, Unit unit) {
        return SetStatus(
            DllExports::GdipDrawImagePointRect(nativeGraphics, I(image), x, y, srcx, srcy, srcw, srch, unit));
    }
    // Scales the source rectangle to fill dest: a source of 50 by 50 drawn into 100 by 100 is
    // enlarged twice, using the interpolation mode in force. The attributes recolour the pixels on
    // the way; callback and data let the caller break off a long draw.
    Status DrawImage(Image* image, const RectF& dest, REAL srcx, REAL srcy, REAL srcw, REAL srch, Unit unit,
                     const ImageAttributes* attributes = nullptr, DrawImageAbort callback = nullptr,
                     VOID* data = nullptr) {
        return SetStatus(DllExports::GdipDrawImageRectRect(
            nativeGraphics, I(image), dest.X, dest.Y, dest.Width, dest.Height, srcx, srcy, srcw, srch, unit,
            attributes ? attributes->nativeImageAttr : nullptr, callback, data));
    }
    Status DrawImage(Image* image, const Rect& dest, INT srcx, INT srcy, INT srcw, INT srch, Unit unit,
                     const ImageAttributes* attributes = nullptr, DrawImageAbort callback = nullptr,
                     VOID* data = nullptr) {
        return SetStatus(DllExports::GdipDrawImageRectRectI(
            nativeGraphics, I(image), dest.X, dest.Y, dest.Width, dest.Height, srcx, srcy, srcw, srch, unit,
            attributes ? attributes->nativeImageAttr : nullptr, callback, data));
    }
    // Draws into a parallelogram. Three points give the places of the upper-left, upper-right and
    // lower-left corners and the fourth follows from them, so the image can be rotated, sheared or
    // mirrored without changing the world transform.
    Status DrawImage(Image* image, const PointF* points, INT count, REAL srcx, REAL srcy, REAL srcw,
                     REAL srch, Unit unit, const ImageAttributes* attributes = nullptr,
                     DrawImageAbort callback = nullptr, VOID* data = nullptr) {
        return SetStatus(DllExports::GdipDrawImagePointsRect(
            nativeGraphics, I(image), points, count, srcx, srcy, srcw, srch, unit,
            attributes ? attributes->nativeImageAttr : nullptr, callback, data));
    }

protected:
    // These helpers turn a null wrapper into a null native pointer, so that a missing pen, brush
    // or image reaches the flat call, whose Status is returned, and is not dereferenced here.
    static GpPen* P(const Pen* p) { return p ? p->nativePen : nullptr; }
    static GpBrush* B(const Brush* b) { return b ? b->nativeBrush : nullptr; }
    static GpImage* I(const Image* i) { return i ? i->nativeImage : nullptr; }

public: // the object of the flat API behind the class
    GpGraphics* nativeGraphics = nullptr;
    VEK_GDIP_STATUS
};

// Makes a bitmap with the resolution of the target. Defined here because it reads nativeGraphics,
// which needs the complete Graphics class; the same holds for the functions that follow it.
inline Bitmap::Bitmap(INT width, INT height, Graphics* target) {
    GpBitmap* b = nullptr;
    lastResult = DllExports::GdipCreateBitmapFromGraphics(width, height,
                                                          target ? target->nativeGraphics : nullptr, &b);
    nativeImage = reinterpret_cast<GpImage*>(b);
}

inline Status Region::GetBounds(RectF* rect, const Graphics* g) const {
    return SetStatus(DllExports::GdipGetRegionBounds(nativeRegion, g ? g->nativeGraphics : nullptr, rect));
}
inline Status Region::GetBounds(Rect* rect, const Graphics* g) const {
    return SetStatus(DllExports::GdipGetRegionBoundsI(nativeRegion, g ? g->nativeGraphics : nullptr, rect));
}
// Creates a new GDI region that the caller frees with DeleteObject. A null result can also stand
// for an infinite region, which has no HRGN form, so check the status to tell it from a failure.
inline HRGN Region::GetHRGN(const Graphics* g) const {
    HRGN h = nullptr;
    SetStatus(DllExports::GdipGetRegionHRgn(nativeRegion, g ? g->nativeGraphics : nullptr, &h));
    return h;
}
inline BOOL Region::IsEmpty(const Graphics* g) const {
    BOOL b = FALSE;
    SetStatus(DllExports::GdipIsEmptyRegion(nativeRegion, g ? g->nativeGraphics : nullptr, &b));
    return b;
}
inline BOOL Region::IsInfinite(const Graphics* g) const {
    BOOL b = FALSE;
    SetStatus(DllExports::GdipIsInfiniteRegion(nativeRegion, g ? g->nativeGraphics : nullptr, &b));
    return b;
}
// Both other IsVisible overloads end here. g is optional; when given, its settings are used in
// placing the point.
inline BOOL Region::IsVisible(REAL x, REAL y, const Graphics* g) const {
    BOOL b = FALSE;
    SetStatus(DllExports::GdipIsVisibleRegionPoint(nativeRegion, x, y, g ? g->nativeGraphics : nullptr, &b));
    return b;
}
// Compares the covered areas as seen through g, so two regions built in different ways can be
// equal.
inline BOOL Region::Equals(const Region* r, const Graphics* g) const {
    BOOL b = FALSE;
    SetStatus(DllExports::GdipIsEqualRegion(nativeRegion, r ? r->nativeRegion : nullptr,
                                            g ? g->nativeGraphics : nullptr, &b));
    return b;
}
inline Status Font::GetLogFontW(const Graphics* g, LOGFONTW* logfont) const {
    return SetStatus(DllExports::GdipGetLogFontW(nativeFont, g ? g->nativeGraphics : nullptr, logfont));
}
// The height is in the units of the Graphics, so it depends on its page unit and resolution. A
// null g is passed on; use the overload with a dpi value when there is no Graphics.
inline REAL Font::GetHeight(const Graphics* g) const {
    REAL h = 0;
    SetStatus(DllExports::GdipGetFontHeight(nativeFont, g ? g->nativeGraphics : nullptr, &h));
    return h;
}
inline BOOL GraphicsPath::IsVisible(REAL x, REAL y, const Graphics* g) const {
    BOOL b = FALSE;
    SetStatus(DllExports::GdipIsVisiblePathPoint(nativePath, x, y, g ? g->nativeGraphics : nullptr, &b));
    return b;
}
// Tests whether the point lies on the stroke, so the pen's width counts: with a pen of width 10 a
// point 4 units beside a straight line is a hit, one 6 units away is not.
inline BOOL GraphicsPath::IsOutlineVisible(const PointF& p, const Pen* pen, const Graphics* g) const {
    BOOL b = FALSE;
    SetStatus(DllExports::GdipIsOutlineVisiblePathPoint(nativePath, p.X, p.Y, pen ? pen->nativePen : nullptr,
                                                        g ? g->nativeGraphics : nullptr, &b));
    return b;
}

// First of two steps: it reports the number of entries and the bytes needed for them. Allocate
// size bytes, not count times sizeof(ImageCodecInfo), because the strings the entries point to are
// stored in the same block. These four functions belong to no object, so their status is just
// returned.
inline Status GetImageEncodersSize(UINT* count, UINT* size) {
    return DllExports::GdipGetImageEncodersSize(count, size);
}
// Both numbers must be the ones GetImageEncodersSize gave. The Clsid of the entry with the wanted
// MIME type is what Image::Save takes as its encoder.
inline Status GetImageEncoders(UINT count, UINT size, ImageCodecInfo* encoders) {
    return DllExports::GdipGetImageEncoders(count, size, encoders);
}
// Decoders have their own count and size, so do not reuse those of the encoders; formats that can
// be read need not be writable.
inline Status GetImageDecodersSize(UINT* count, UINT* size) {
    return DllExports::GdipGetImageDecodersSize(count, size);
}
inline Status GetImageDecoders(UINT count, UINT size, ImageCodecInfo* decoders) {
    return DllExports::GdipGetImageDecoders(count, size, decoders);
}

#undef VEK_GDIP_STATUS

} // namespace Gdiplus
