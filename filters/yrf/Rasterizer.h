#pragma once
// The outline text rasteriser of the message layer: a text outline captured
// from the font engine as a path (1/64 pixel) becomes horizontal spans at
// 1/8-pixel resolution, optionally widened by a disc for the outline, then a
// two-channel coverage buffer (body, border; 0..64 per pixel) for one 1/8-pixel
// phase, which is blended in one colour into a locked 32-bit texture.
//
// Units: path units are 1/64 pixel (fonts are made 64 times their size),
// span units 1/8 pixel in x, sub-rows 1/8 pixel in y.

#include "filters/yrf/VMRTexture.h"
#include "platform/gdi/WinGdi.h"

#include <cstdint>
#include <utility>
#include <vector>

class Rasterizer {
public:
    // A span [x1, x2) of one sub-row y, as two keys ((y + 2^30) << 32) + (x + 2^30):
    // sorted keys of one list order spans by row, then x.
    using Span = std::pair<uint64_t, uint64_t>;

    // The largest outline (pixels on either side) converted, and with it the
    // coverage buffer (at most kMaxExtent x 2048 pixels): text larger than any
    // texture is not drawn rather than made into a buffer of that size.
    static constexpr int kMaxExtent = 16384;

    Rasterizer() = default;
    virtual ~Rasterizer() = default;
    Rasterizer(const Rasterizer&) = delete;
    Rasterizer& operator=(const Rasterizer&) = delete;

    // Capture, in two halves around the caller's drawing into the path of a
    // device context.
    bool BeginCapture(HDC dc);
    bool EndCapture(HDC dc);
    // Takes a path as GetPath gives it (point types and points in path units).
    void AdoptPath(const BYTE* types, const POINT* points, int count);

    // The captured path into body spans; false for an empty path or one larger
    // than kMaxExtent. A path that breaks off (a curve without its three
    // points, a line without a start) is converted up to the break.
    bool BuildSpans();
    // The widened spans: the body grown by a disc of the radius (span units).
    bool WidenSpans(int radius);
    // The coverage buffer for the pen's 1/8-pixel phase.
    bool RenderCoverage(int xPhase, int yPhase, bool border, bool blur);

    // Blend coverage in colour (0xAARRGGBB, AA the opacity) into a locked
    // texture at pen position (x, y) in span units, within clip (pixels). The
    // touched rectangle in image pixels (rows from the top) is returned.
    // body and border choose the channel: the border, the body, or (border
    // alone) the ring between them.
    RECT BlendInto(const STextureDesc& target, const RECT& clip, int x, int y, uint32_t colour, bool body,
                   bool border) const;
    // The body channel, blended twice, for the text itself.
    RECT BlendBodyInto(const STextureDesc& target, const RECT& clip, int x, int y, uint32_t colour) const;

    // For inspection.
    const std::vector<Span>& BodySpans() const { return m_body; }
    const std::vector<Span>& WideSpans() const { return m_wide; }
    int SpanWidth() const { return m_spanWidth; }
    int SpanHeight() const { return m_spanHeight; }
    int CoverageWidth() const { return m_coverageWidth; }
    int CoverageHeight() const { return m_coverageHeight; }
    // Coverage of a pixel of the buffer: channel 0 body, 1 border.
    int CoverageAt(int column, int row, int channel) const;
    int CapturedPointCount() const { return static_cast<int>(m_points.size()); }

    static Span MakeSpan(int y, int x1, int x2);
    static int SpanRow(const Span& s) { return static_cast<int>(static_cast<int64_t>(s.first >> 32) - (1LL << 30)); }
    static int SpanX1(const Span& s) {
        return static_cast<int>(static_cast<int64_t>(s.first & 0xFFFFFFFFull) - (1LL << 30));
    }
    static int SpanX2(const Span& s) {
        return static_cast<int>(static_cast<int64_t>(s.second & 0xFFFFFFFFull) - (1LL << 30));
    }

private:
    struct Edge {
        int32_t next;
        int32_t value;
    };
    struct Row {
        int32_t head;
        int32_t count;
    };

    void FreePath();
    void AddEdge(int x0, int y0, int x1, int y1);
    void AddCurve(const POINT& p0, const POINT& p1, const POINT& p2, const POINT& p3);
    void CloseFigure();
    static void MergeShiftedSpans(std::vector<Span>& dest, const std::vector<Span>& source, int dx, int dy);
    RECT Blend(const STextureDesc& target, const RECT& clip, int x, int y, uint32_t colour, int mode,
               int passes) const;

    // the captured path
    std::vector<BYTE> m_types;
    std::vector<POINT> m_points;

    // conversion state
    bool m_figureOpen = false;
    POINT m_figureStart{};
    POINT m_current{};
    std::vector<Edge> m_edges; // entry 0 unused: next 0 ends a list
    int32_t m_nextEdge = 1;
    std::vector<Row> m_rows;

    int m_spanWidth = 0;
    int m_spanHeight = 0;
    std::vector<Span> m_body;
    std::vector<Span> m_wide;
    int m_wideBorder = 0;
    int m_originX = 0; // span units, multiples of 8
    int m_originY = 0;

    std::vector<uint8_t> m_coverage; // two bytes per pixel: body, border
    int m_coverageWidth = 0;
    int m_coverageHeight = 0;
    int m_offsetX = 0; // span units: the buffer's top-left in the text's coordinates
    int m_offsetY = 0;
};
