#pragma once
// The native objects of the GDI+ layer and what its source files share.
//
// GDI+ objects are not shared between threads by their callers (Windows
// answers ObjectBusy for concurrent use); the process-wide state here (the
// start-up count, font collections) is guarded. A Graphics on a DC draws
// under the GDI lock.

#include "platform/gdi/GdiInternal.h"
#include "platform/gdi/Gdiplus.h"

#include <QPainterPath>
#include <QTransform>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Gdiplus {

bool GdiplusRunning();
#define VEK_GDIP_NEEDS_STARTUP                                                                               \
    if (!::Gdiplus::GdiplusRunning()) return ::Gdiplus::GdiplusNotInitialized

struct GpMatrix {
    QTransform t;
};

struct GpImage {
    virtual ~GpImage() = default;
};

struct GpBitmap final : GpImage {
    int width = 0;
    int height = 0;
    PixelFormat format = PixelFormat32bppARGB;
    uint8_t* scan0 = nullptr;   // top row
    int stride = 0;             // may be negative (bottom-up memory)
    std::vector<uint8_t> owned; // memory the bitmap allocated
    std::vector<ARGB> palette;  // indexed formats
    UINT paletteFlags = 0;
    GUID rawFormat = ImageFormatMemoryBMP;
    REAL dpiX = 96, dpiY = 96;
    struct Property {
        PROPID id;
        WORD type;
        std::vector<BYTE> value;
    };
    std::vector<Property> properties;
    // frames of an animated GIF or an icon file, decoded; frame 0 is active at load
    std::vector<QImage> frames;
    GUID frameDimension = FrameDimensionPage;
    UINT activeFrame = 0;
    // a lock in progress
    bool locked = false;
    Rect lockRect;
    UINT lockFlags = 0;
    PixelFormat lockFormat = 0;
    std::vector<uint8_t> lockBuffer; // converted copy when the format differs
    bool lockDirect = false;

    uint8_t* Row(int y) const { return scan0 + static_cast<ptrdiff_t>(y) * stride; }
};

struct GpBrush {
    virtual ~GpBrush() = default;
    BrushType type = BrushTypeSolidColor;
    virtual QBrush ToQt() const = 0;
    virtual GpBrush* Clone() const = 0;
};
struct GpSolidFill final : GpBrush {
    ARGB color = 0xFF000000;
    QBrush ToQt() const override;
    GpBrush* Clone() const override { return new GpSolidFill(*this); }
};
struct GpLineGradient final : GpBrush {
    PointF p1, p2;
    ARGB c1 = 0, c2 = 0;
    WrapMode wrap = WrapModeTile;
    QBrush ToQt() const override;
    GpBrush* Clone() const override { return new GpLineGradient(*this); }
};

struct GpPen {
    REAL width = 1;
    Unit unit = UnitWorld;
    std::unique_ptr<GpBrush> brush; // a solid fill unless set otherwise
    LineJoin join = LineJoinMiter;
    PenAlignment alignment = PenAlignmentCenter;
    DashStyle dash = DashStyleSolid;
    std::vector<REAL> dashPattern;
    REAL dashOffset = 0;
    DashCap dashCap = DashCapFlat;
    LineCap startCap = LineCapFlat, endCap = LineCapFlat;
    REAL miterLimit = 10;
    QPen ToQt() const;
};

struct GpPath {
    std::vector<PointF> points;
    std::vector<BYTE> types;
    FillMode fillMode = FillModeAlternate;
    bool newFigure = true;

    QPainterPath ToQt() const;
    // Appends a Qt path's subpaths as figures (closed subpaths get the close flag).
    void Append(const QPainterPath& path, bool closeAll);
};

struct GpFontFamily {
    QString family;    // the installed (or private) family drawn with
    std::wstring name; // the name the program sees
};

struct GpFont {
    GpFontFamily family;
    REAL size = 0;
    INT style = 0;
    Unit unit = UnitPoint;
    REAL Pixels() const; // em size in pixels at 96 dpi
    QFont ToQt() const;
};

struct GpFontCollection {
    bool installed = true;
    std::vector<QString> families; // private collections
    std::vector<int> qtIds;
};

struct GpStringFormat {
    INT flags = 0;
    LANGID language = 0;
    StringAlignment align = StringAlignmentNear;
    StringAlignment lineAlign = StringAlignmentNear;
    StringTrimming trimming = StringTrimmingCharacter;
    INT hotkey = HotkeyPrefixNone;
    bool typographic = false; // no padding around the text
    std::vector<CharacterRange> ranges;
    REAL firstTab = 0;
    std::vector<REAL> tabs;
};

struct GpRegion {
    bool infinite = false;
    // an integral region of pixels when every part was a whole-pixel rectangle
    std::optional<QRegion> pixels;
    QPainterPath path; // otherwise
    QPainterPath AsPath() const;
    void Normalize();
};

struct GpImageAttributes {
    bool matrixOn = false;
    ColorMatrix matrix{};
    WrapMode wrap = WrapModeClamp;
    bool wrapSet = false;
    ARGB wrapColor = 0;
    bool keyOn = false;
    ARGB keyLow = 0, keyHigh = 0;
};

struct GpGraphics {
    enum class Target { Bitmap, Dc, None } target = Target::None;
    GpBitmap* bitmap = nullptr;
    HDC hdc = nullptr;
    HWND ownedFor = nullptr; // the DC came from GetDC for this window
    SmoothingMode smoothing = SmoothingModeNone;
    InterpolationMode interpolation = InterpolationModeBilinear;
    PixelOffsetMode pixelOffset = PixelOffsetModeNone;
    CompositingMode compositing = CompositingModeSourceOver;
    CompositingQuality compositingQuality = CompositingQualityDefault;
    TextRenderingHint textHint = TextRenderingHintSystemDefault;
    UINT textContrast = 4;
    Unit pageUnit = UnitDisplay;
    REAL pageScale = 1;
    QTransform world;
    std::optional<QPainterPath> clip; // world-independent device coordinates; none = infinite
    POINT renderingOrigin{};
    struct Saved {
        GraphicsState id;
        SmoothingMode smoothing;
        InterpolationMode interpolation;
        PixelOffsetMode pixelOffset;
        CompositingMode compositing;
        CompositingQuality compositingQuality;
        TextRenderingHint textHint;
        Unit pageUnit;
        REAL pageScale;
        QTransform world;
        std::optional<QPainterPath> clip;
    };
    std::vector<Saved> saved;
    GraphicsState nextState = 1;
};

// ---- helpers shared by the GDI+ files ----
QImage::Format QtFormat(PixelFormat f); // Format_Invalid for formats Qt cannot paint on
// The bitmap's pixels as straight-alpha ARGB32 (a copy).
QImage BitmapToArgb(const GpBitmap& b);
// Reads and writes one pixel as straight ARGB.
ARGB ReadArgb(const GpBitmap& b, int x, int y);
void WriteArgb(GpBitmap& b, int x, int y, ARGB v);
// Makes a bitmap of a format with zeroed (or given) memory.
GpBitmap* NewBitmap(int width, int height, PixelFormat format);
GpBitmap* BitmapFromQImage(const QImage& image, PixelFormat format);

// Decoding and encoding (GpCodecs.cpp).
Status DecodeImage(const std::vector<uint8_t>& data, GpBitmap** out);
Status EncodeImage(GpBitmap& b, const CLSID& encoder, const EncoderParameters* params,
                   std::vector<uint8_t>& out);
bool ReadWholeFile(const WCHAR* path, std::vector<uint8_t>& out, Status& status);
bool ReadWholeStream(IStream* stream, std::vector<uint8_t>& out);

// Text layout (GpText.cpp).
Status MeasureText(const std::wstring& text, const GpFont& font, const RectF& layout,
                   const GpStringFormat* format, RectF* bounds, INT* fitted, INT* lines);

// The device pixels a Graphics draws on, with the transform from world to
// device and the clip; painting happens while this object lives.
class GraphicsPaint {
public:
    explicit GraphicsPaint(GpGraphics& g, bool forText = false);
    ~GraphicsPaint();
    bool Active() const { return active_; }
    QPainter& P();

private:
    GpGraphics& g_;
    bool active_ = false;
    vek::gdi::GdiLock gdiLock_;
    std::optional<vek::gdi::SurfacePainter> surface_;
    QImage image_;
    QPainter painter_;
    QRect bounds_;
};

} // namespace Gdiplus
