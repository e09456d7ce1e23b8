/*
 * Turns a glyph outline into blended pixels in four stages that hand data on through members.
 * BeginCapture and EndCapture, or AdoptPath, fill the path arrays; BuildSpans cuts them into
 * sub-row spans and empties them; WidenSpans, if an outline is wanted, grows those spans into a
 * second list. RenderCoverage counts both lists into the coverage buffer, and the blend methods
 * read that buffer without changing it. The stages must run in this order, but RenderCoverage can
 * be repeated from the same spans for a new phase, with no new capture.
 */
#include "filters/yrf/Rasterizer.h"

#include <algorithm>
#include <cmath>

namespace {

// Added to row and x before packing, so both halves of a key stay positive. Widening moves spans
// to rows and columns below 0, and without the bias a negative x would borrow from the row half
// and break the sort order.
constexpr int64_t kBias = int64_t(1) << 30;
constexpr int32_t kInitialEdges = 2048;

} // namespace

// Both keys carry the row in their upper 32 bits, so comparing two keys as plain numbers also
// tells spans of different rows apart.
Rasterizer::Span Rasterizer::MakeSpan(int y, int x1, int x2) {
    const uint64_t row = static_cast<uint64_t>(static_cast<int64_t>(y) + kBias) << 32;
    return Span{row + static_cast<uint64_t>(static_cast<int64_t>(x1) + kBias),
                row + static_cast<uint64_t>(static_cast<int64_t>(x2) + kBias)};
}

void Rasterizer::FreePath() {
    m_types.clear();
    m_types.shrink_to_fit();
    m_points.clear();
    m_points.shrink_to_fit();
}

// The old path goes first, so a failed BeginPath leaves no points of an earlier text behind.
bool Rasterizer::BeginCapture(HDC dc) {
    FreePath();
    return ::BeginPath(dc) != FALSE;
}

bool Rasterizer::EndCapture(HDC dc) {
    ::CloseFigure(dc);
    bool ok = ::EndPath(dc) != FALSE;
    // With a size of 0 GetPath copies nothing and returns the point count; the second call then
    // fills arrays of just that size.
    const int n = ok ? ::GetPath(dc, nullptr, nullptr, 0) : -1;
    // An empty path, as from a blank, is a successful capture with no points; BuildSpans then
    // returns false for it.
    if (ok && n == 0) return true;
    if (ok && n > 0) {
        m_types.resize(static_cast<size_t>(n));
        m_points.resize(static_cast<size_t>(n));
        ok = ::GetPath(dc, m_points.data(), m_types.data(), n) == n;
    } else {
        ok = false;
    }
    if (!ok) {
        ::AbortPath(dc);
        FreePath();
    }
    return ok;
}

// Copies the arrays, so the caller may drop its own afterwards. Null pointers or a count of 0 or
// less leave an empty path.
void Rasterizer::AdoptPath(const BYTE* types, const POINT* points, int count) {
    FreePath();
    if (!types || !points || count <= 0) return;
    m_types.assign(types, types + count);
    m_points.assign(points, points + count);
}

// The winding sum of a sub-row returns to 0 only for closed outlines, so a figure whose pen is not
// back at its start gets the missing edge here.
void Rasterizer::CloseFigure() {
    if (m_current.x != m_figureStart.x || m_current.y != m_figureStart.y)
        AddEdge(m_current.x, m_current.y, m_figureStart.x, m_figureStart.y);
}

// Records where the edge crosses the centre of each sub-row, as entries in that row's linked list.
// An edge that does not begin at the current point first has the gap bridged by an edge of its
// own, so the outline stays connected.
void Rasterizer::AddEdge(int x0, int y0, int x1, int y1) {
    if (x0 != m_current.x || y0 != m_current.y) AddEdge(m_current.x, m_current.y, x0, y0);
    if (!m_figureOpen) {
        m_figureStart = POINT{x0, y0};
        m_figureOpen = true;
    }
    m_current = POINT{x1, y1};
    // A horizontal edge crosses no sub-row centre, but the current point above has to move along
    // it all the same.
    if (y0 == y1) return;
    int64_t xa, ya, xb, yb;
    int32_t direction;
    if (y0 < y1) {
        xa = x0, ya = y0, xb = x1, yb = y1, direction = 1;
    } else {
        xa = x1, ya = y1, xb = x0, yb = y0, direction = 0;
    }
    // Every sub-row whose centre 8i + 4 lies in [ya, yb).
    const int64_t first = (ya + 3) >> 3;
    // The half-open range counts a centre shared by two edges once: an edge ending at y 12 stops
    // at sub-row 0, (12 - 5) >> 3, and the one going on from 12 starts at sub-row 1, (12 + 3) >>
    // 3.
    const int64_t last = (yb - 5) >> 3;
    if (first > last) return;
    // 16.16 fixed point. Path units per path unit equal span units per sub-row, as both scales
    // differ by 8, so the slope is also the step from one sub-row to the next.
    const int64_t slope = ((xb - xa) * 65536) / (yb - ya);
    // The x at the first centre in span units, 16.16: xa * 8192 is xa / 8 * 65536, so path x 64
    // gives 8.0. The second term moves along the slope from ya to that centre.
    int64_t accumulator = xa * 8192 + (((8 * first + 4 - ya) * slope) >> 3);
    // Sub-rows outside the table come only from points outside the box the
    // path was measured by; they are left out.
    const int64_t from = std::max<int64_t>(first, 0);
    const int64_t to = std::min<int64_t>(last, static_cast<int64_t>(m_rows.size()) - 1);
    if (from > to) return;
    accumulator += (from - first) * slope;
    const int64_t rows = to - from + 1;
    // Doubling needs a size above 0, hence the first allocation here.
    if (m_edges.empty()) m_edges.resize(kInitialEdges);
    while (static_cast<int64_t>(m_edges.size()) - m_nextEdge < rows) m_edges.resize(m_edges.size() * 2);
    for (int64_t i = from; i <= to; ++i, accumulator += slope) {
        const int64_t x = (accumulator + 0x8000) >> 16;
        Edge& e = m_edges[static_cast<size_t>(m_nextEdge)];
        Row& row = m_rows[static_cast<size_t>(i)];
        e.next = row.head;
        // Position and direction share one number, so a plain sort orders crossings by x first;
        // the low bit is 1 where y grows along the edge.
        e.value = static_cast<int32_t>(x * 2 + direction);
        row.head = m_nextEdge++;
        ++row.count;
    }
}

// Flattens the curve into chords by evaluating its polynomial form. The larger second derivative
// of the two axes, bounded by m, sets the step: a chord strays by at most h * h * m / 8 per axis,
// so h = sqrt(8 / m) keeps that to one path unit before truncation. For m = 800 the step is 0.1;
// up to m = 8 one straight line does.
void Rasterizer::AddCurve(const POINT& p0, const POINT& p1, const POINT& p2, const POINT& p3) {
    const double a0x = p0.x, a0y = p0.y;
    const double a1x = 3.0 * (p1.x - p0.x), a1y = 3.0 * (p1.y - p0.y);
    const double a2x = 3.0 * (double(p0.x) - 2.0 * p1.x + p2.x), a2y = 3.0 * (double(p0.y) - 2.0 * p1.y + p2.y);
    const double a3x = -double(p0.x) + 3.0 * p1.x - 3.0 * p2.x + p3.x;
    const double a3y = -double(p0.y) + 3.0 * p1.y - 3.0 * p2.y + p3.y;
    const double m = std::max(std::fabs(2 * a2x) + std::fabs(6 * a3x), std::fabs(2 * a2y) + std::fabs(6 * a3y));
    const double h = m <= 8.0 ? 1.0 : std::sqrt(8.0 / m);
    if (!m_figureOpen) {
        m_figureStart = m_current = POINT{static_cast<LONG>(a0x), static_cast<LONG>(a0y)};
        m_figureOpen = true;
    }
    for (double t = 0.0; t < 1.0; t += h) {
        const double x = a0x + t * (a1x + t * (a2x + t * a3x));
        const double y = a0y + t * (a1y + t * (a2y + t * a3y));
        AddEdge(m_current.x, m_current.y, static_cast<int>(x), static_cast<int>(y));
    }
    // The loop stops before t = 1, so the end point is added on its own; the coefficients sum to
    // p3 exactly.
    AddEdge(m_current.x, m_current.y, static_cast<int>(a0x + a1x + a2x + a3x),
            static_cast<int>(a0y + a1y + a2y + a3y));
}

// Collects the crossings of the outline per sub-row, sorts them and turns them into spans by the
// non-zero winding rule. Earlier spans are dropped even when it fails, and the path is used up, so
// a second call without a new capture returns false.
bool Rasterizer::BuildSpans() {
    m_body.clear();
    m_wide.clear();
    if (m_points.empty()) {
        m_spanWidth = m_spanHeight = 0;
        m_originX = m_originY = 0;
        return false;
    }
    int minX = m_points[0].x, maxX = minX, minY = m_points[0].y, maxY = minY;
    for (const POINT& p : m_points) {
        minX = std::min<int>(minX, p.x);
        maxX = std::max<int>(maxX, p.x);
        minY = std::min<int>(minY, p.y);
        maxY = std::max<int>(maxY, p.y);
    }
    if (int64_t(maxX) - minX > int64_t(kMaxExtent) * 64 || int64_t(maxY) - minY > int64_t(kMaxExtent) * 64) {
        FreePath();
        m_spanWidth = m_spanHeight = 0;
        m_originX = m_originY = 0;
        return false;
    }
    // Path units to span units, then down to a whole pixel, which keeps sub-pixel positions
    // intact. A smallest x of 100 gives 12, then 8, and the points move by 64, so it becomes 36.
    // The shift and mask round down for negative values too.
    m_originX = (minX >> 3) & ~7;
    m_originY = (minY >> 3) & ~7;
    for (POINT& p : m_points) {
        p.x -= 8 * m_originX;
        p.y -= 8 * m_originY;
    }
    m_spanWidth = ((maxX + 7) >> 3) - m_originX + 1;
    m_spanHeight = ((maxY + 7) >> 3) - m_originY + 1;

    m_edges.assign(kInitialEdges, Edge{0, 0});
    // Index 0 ends a list, so the first edge stored is number 1.
    m_nextEdge = 1;
    m_rows.assign(static_cast<size_t>(m_spanHeight), Row{0, 0});
    m_figureOpen = false;
    m_current = m_figureStart = POINT{0, 0};

    const size_t n = m_points.size();
    for (size_t j = 0; j < n; ++j) {
        // The close flag can be masked off, because a figure is closed at the next move and after
        // the last point anyway.
        const BYTE type = m_types[j] & ~PT_CLOSEFIGURE;
        if (type == PT_LINETO) {
            if (j == 0) break; // a line needs the point before it
            AddEdge(m_points[j - 1].x, m_points[j - 1].y, m_points[j].x, m_points[j].y);
        } else if (type == PT_BEZIERTO) {
            if (j == 0 || j + 2 >= n) break; // a curve needs its start and its three points
            AddCurve(m_points[j - 1], m_points[j], m_points[j + 1], m_points[j + 2]);
            // The loop's own step adds the third point.
            j += 2;
        } else if (type == PT_MOVETO) {
            if (m_figureOpen) CloseFigure();
            m_figureOpen = false;
            // The figure opens with its first edge, so a move followed by another move adds
            // nothing.
            m_current = m_points[j];
        } else {
            break;
        }
    }
    if (m_figureOpen) CloseFigure();
    FreePath();

    // A span takes at least two crossings, so half the edge count is enough room.
    m_body.reserve(static_cast<size_t>(m_nextEdge / 2));
    std::vector<int32_t> scratch;
    for (int y = 0; y < m_spanHeight; ++y) {
        const Row& row = m_rows[static_cast<size_t>(y)];
        scratch.clear();
        scratch.reserve((static_cast<size_t>(row.count) + 63) & ~size_t(63));
        for (int32_t e = row.head; e != 0; e = m_edges[static_cast<size_t>(e)].next)
            scratch.push_back(m_edges[static_cast<size_t>(e)].value);
        std::sort(scratch.begin(), scratch.end());
        // Non-zero winding: at one x upward crossings (even) sort before downward ones (odd).
        int winding = 0;
        // Crossings 7 and 20 trace as follows: 7 is x 3 with the low bit set, winding 0 to 1,
        // start 3; 20 is x 10, winding back to 0, which gives the span [3, 10). A span of no width
        // is dropped.
        int start = 0;
        for (int32_t v : scratch) {
            if (winding == 0) start = v >> 1;
            winding += (v & 1) ? 1 : -1;
            if (winding == 0 && start < (v >> 1)) m_body.push_back(MakeSpan(y, start, v >> 1));
        }
    }
    m_edges.clear();
    m_edges.shrink_to_fit();
    m_rows.clear();
    m_rows.shrink_to_fit();
    return true;
}

// Merges a copy of source, moved by dy rows and widened by dx at both ends, into dest. Both lists
// must be sorted by start, and the result is again. A negative dy works through unsigned
// wrap-around, which is why the keys are unsigned.
void Rasterizer::MergeShiftedSpans(std::vector<Span>& dest, const std::vector<Span>& source, int dx, int dy) {
    const uint64_t offset1 = (static_cast<uint64_t>(static_cast<int64_t>(dy)) << 32) - static_cast<uint64_t>(dx);
    const uint64_t offset2 = (static_cast<uint64_t>(static_cast<int64_t>(dy)) << 32) + static_cast<uint64_t>(dx);
    std::vector<Span> a;
    a.swap(dest);
    dest.reserve(a.size() + source.size());
    size_t ia = 0, ib = 0;
    auto shifted = [&](size_t i) { return Span{source[i].first + offset1, source[i].second + offset2}; };
    while (ia < a.size() && ib < source.size()) {
        uint64_t x1, x2;
        bool firstIsB;
        const Span b = shifted(ib);
        if (b.first < a[ia].first) {
            x1 = b.first, x2 = b.second, firstIsB = true, ++ib;
        } else {
            x1 = a[ia].first, x2 = a[ia].second, firstIsB = false, ++ia;
        }
        // Absorb whatever overlaps, from either list, until neither reaches further.
        auto absorbA = [&]() {
            if (ia >= a.size() || a[ia].first > x2) return false;
            while (ia < a.size() && a[ia].first <= x2) x2 = std::max(x2, a[ia++].second);
            return true;
        };
        auto absorbB = [&]() {
            if (ib >= source.size() || shifted(ib).first > x2) return false;
            while (ib < source.size() && shifted(ib).first <= x2) x2 = std::max(x2, shifted(ib++).second);
            return true;
        };
        // The lists take turns, as an end moved out by one can reach a span of the other: [0, 4)
        // and [7, 10) in one list with [3, 8) in the other become [0, 10).
        for (;;) {
            if (!(firstIsB ? absorbA() : absorbB())) break;
            if (!(firstIsB ? absorbB() : absorbA())) break;
        }
        dest.push_back(Span{x1, x2});
    }
    while (ia < a.size()) dest.push_back(a[ia++]);
    while (ib < source.size()) dest.push_back(shifted(ib++));
}

// Builds the disc from its rows: at height dy the body is widened by the half chord, so radius 5
// at dy 3 gives 4. Results add up in m_wide, which BuildSpans empties. Radius 0 copies the body
// unchanged.
bool Rasterizer::WidenSpans(int radius) {
    const int r = std::clamp(radius, 0, kMaxExtent * 8);
    for (int dy = -r; dy <= r; ++dy) {
        const int dx = static_cast<int>(std::sqrt(double(r) * r - double(dy) * dy) + 0.5);
        MergeShiftedSpans(m_wide, m_body, dx, dy);
    }
    m_wideBorder = r;
    return true;
}

// Counts the 8 by 8 samples of each pixel covered by spans, so a full pixel reaches 64. No spans
// give an empty buffer and success; a buffer over the size limit gives false and zero dimensions,
// for which the blend methods return an empty rectangle.
bool Rasterizer::RenderCoverage(int xPhase, int yPhase, bool border, bool blur) {
    m_coverage.clear();
    m_coverage.shrink_to_fit();
    m_coverageWidth = m_coverageHeight = 0;
    if (m_spanWidth == 0 || m_spanHeight == 0) return true;
    const int xp = xPhase & 7, yp = yPhase & 7;
    // The spans move right by the phase and the buffer's origin moves left by it, so a pen at the
    // same phase lands on a whole pixel: origin 0 and x 13 have phase 5, and Blend computes (0 - 5
    // + 13 + 4) >> 3 = 1.
    m_offsetX = m_originX - xp;
    m_offsetY = m_originY - yp;
    // The margin is rounded up to whole pixels, 5 to 8 for instance, so that it does not change
    // the phase.
    int m = (m_wideBorder + 7) & ~7;
    m_wideBorder = m;
    int w = m_spanWidth + xp, h = m_spanHeight + yp;
    if (border) {
        m_offsetX -= m;
        m_offsetY -= m;
        w += 2 * m;
        h += 2 * m;
    } else {
        m = 0;
    }
    m_coverageWidth = ((w + 7) >> 3) + 1;
    m_coverageHeight = ((h + 7) >> 3) + 1;
    if (int64_t(m_coverageWidth) * m_coverageHeight > int64_t(kMaxExtent) * 2048) {
        m_coverageWidth = m_coverageHeight = 0;
        return false;
    }
    m_coverage.assign(static_cast<size_t>(m_coverageWidth) * static_cast<size_t>(m_coverageHeight) * 2, 0);

    auto accumulate = [&](const std::vector<Span>& spans, int channel) {
        for (const Span& s : spans) {
            const int a = SpanX1(s) + xp + m;
            const int b = SpanX2(s) + xp + m;
            if (a >= b) continue;
            const int row = (SpanRow(s) + yp + m) >> 3;
            if (row < 0 || row >= m_coverageHeight || a < 0) continue;
            uint8_t* line = m_coverage.data() + static_cast<size_t>(row) * m_coverageWidth * 2 + channel;
            const int first = a >> 3, last = (b - 1) >> 3;
            if (last >= m_coverageWidth) continue;
            if (first == last) {
                line[first * 2] = static_cast<uint8_t>(line[first * 2] + (b - a));
                continue;
            }
            // Partial pixels at both ends, 8 samples in between: a = 5, b = 19 adds 3, 8 and 3,
            // together the 14 units of the span.
            line[first * 2] = static_cast<uint8_t>(line[first * 2] + (8 - (a & 7)));
            for (int p = first + 1; p < last; ++p) line[p * 2] = static_cast<uint8_t>(line[p * 2] + 8);
            line[last * 2] = static_cast<uint8_t>(line[last * 2] + (b - 8 * last));
        }
    };
    if (border) accumulate(m_wide, 1);
    accumulate(m_body, 0);

    // A 3 by 3 blur with weights summing to 16, so a flat area keeps its level and a lone 64
    // becomes 16, with 8 beside it and 4 at the corners. It reads from a copy, since blurred
    // neighbours would otherwise feed back. With a border the body channel stays sharp; the
    // buffer's outermost pixels are not blurred.
    if (blur && m_coverageWidth >= 3 && m_coverageHeight >= 3) {
        const std::vector<uint8_t> copy = m_coverage;
        const int channel = border ? 1 : 0;
        const ptrdiff_t stride = static_cast<ptrdiff_t>(m_coverageWidth) * 2;
        for (int y = 1; y < m_coverageHeight - 1; ++y) {
            for (int x = 1; x < m_coverageWidth - 1; ++x) {
                const uint8_t* c = copy.data() + y * stride + x * 2 + channel;
                const int sum = c[-stride - 2] + 2 * c[-stride] + c[-stride + 2] + 2 * c[-2] + 4 * c[0] + 2 * c[2] +
                                c[stride - 2] + 2 * c[stride] + c[stride + 2];
                m_coverage[static_cast<size_t>(y * stride + x * 2 + channel)] = static_cast<uint8_t>(sum >> 4);
            }
        }
    }
    return true;
}

int Rasterizer::CoverageAt(int column, int row, int channel) const {
    if (column < 0 || row < 0 || column >= m_coverageWidth || row >= m_coverageHeight || channel < 0 ||
        channel > 1)
        return 0;
    return m_coverage[(static_cast<size_t>(row) * m_coverageWidth + column) * 2 + channel];
}

namespace {

enum BlendMode { kModeBody = 0, kModeBorder = 1, kModeRing = 2, kModeNone = 3 };

inline uint32_t BlendPixel(uint32_t old, uint32_t rbColour, uint32_t gColour, uint32_t a) {
    const uint32_t keep = 256 - a;
    // Red and blue in one product, alpha and green in another; no lane overflows.
    const uint32_t rb = (((old & 0x00FF00FFu) * keep + rbColour * a) >> 8) & 0x00FF00FFu;
    // The colour adds nothing to the alpha lane, so drawing lowers the texture's alpha: 255 at a =
    // 128 becomes 127.
    const uint32_t ag = ((((old >> 8) & 0x00FF00FFu) * keep + gColour * a)) & 0xFF00FF00u;
    return rb | ag;
}

} // namespace

// Rounds the pen position to a pixel, cuts the buffer to clip and texture, and mixes the colour in
// by coverage times opacity. The cut keeps the row and column indexes below inside both buffers.
// The rectangle is returned even where nothing is drawn.
RECT Rasterizer::Blend(const STextureDesc& target, const RECT& clip, int x, int y, uint32_t colour, int mode,
                       int passes) const {
    RECT bounds{0, 0, target.width, target.height};
    RECT area;
    if (!IntersectRect(&area, &clip, &bounds)) return RECT{};
    const int px = (m_offsetX + x + 4) >> 3;
    const int py = (m_offsetY + y + 4) >> 3;
    const RECT buffer{px, py, px + m_coverageWidth, py + m_coverageHeight};
    RECT part;
    if (m_coverageWidth <= 0 || m_coverageHeight <= 0 || !IntersectRect(&part, &buffer, &area)) return RECT{};
    if (mode == kModeNone || !target.bits || target.height <= 0) return part;

    const uint32_t alpha = colour >> 24;
    const uint32_t rbColour = colour & 0x00FF00FFu;
    const uint32_t gColour = (colour >> 8) & 0xFFu; // the alpha lane of the product stays 0
    const size_t stride = static_cast<size_t>(m_coverageWidth) * 2;
    for (LONG r = part.top; r < part.bottom; ++r) {
        // Row 0 of the image is the last one in memory, so rows are addressed from the bottom.
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(target.bits) +
                                                static_cast<ptrdiff_t>(target.height - 1 - r) * target.pitch);
        const uint8_t* cov = m_coverage.data() + static_cast<size_t>(r - py) * stride;
        for (LONG c = part.left; c < part.right; ++c) {
            const uint8_t* s2 = cov + static_cast<size_t>(c - px) * 2;
            int s;
            if (mode == kModeBody)
                s = s2[0];
            else if (mode == kModeBorder)
                s = s2[1];
            else
                s = std::max(0, int(s2[1]) - int(s2[0])); // blur can leave the border below the body
            // Coverage 64 is full, so opacity 255 gives 255 there and 127 at coverage 32.
            const uint32_t a = ((alpha * static_cast<uint32_t>(s)) >> 6) & 0xFFu;
            if (a == 0) continue;
            uint32_t p = row[c];
            for (int i = 0; i < passes; ++i) p = BlendPixel(p, rbColour, gColour, a);
            row[c] = p;
        }
    }
    return part;
}

RECT Rasterizer::BlendInto(const STextureDesc& target, const RECT& clip, int x, int y, uint32_t colour, bool body,
                           bool border) const {
    int mode;
    if (body)
        mode = border ? kModeBorder : kModeBody;
    else
        mode = border ? kModeRing : kModeNone;
    return Blend(target, clip, x, y, colour, mode, 1);
}

// The second pass strengthens soft edges: where one pass leaves about half of the background, two
// leave about a quarter. Fully covered opaque pixels hardly change.
RECT Rasterizer::BlendBodyInto(const STextureDesc& target, const RECT& clip, int x, int y, uint32_t colour) const {
    return Blend(target, clip, x, y, colour, kModeBody, 2);
}
