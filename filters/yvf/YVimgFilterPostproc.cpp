/*
 * Smooths the steps at 8-pixel block edges, in place on the output planes. Process copies the
 * input across and runs FilterPlane on each plane, which takes ten samples across an edge, five on
 * either side, and counts nearly equal neighbours. In flat areas DcFilter rewrites eight of the
 * samples; elsewhere DefaultFilter corrects just the two at the edge.
 */
#include "filters/yvf/YVimgFilterPostproc.h"

#include "filters/yvf/PlaneOps.h"

#include <algorithm>
#include <cstdlib>

namespace yvf {

namespace {

// The 9-tap low-pass of the DC-offset mode over v[0..9] (stride apart).
inline void DcFilter(uint8_t* v, ptrdiff_t stride, int qp) {
    // Copied first so that filtered samples do not feed the next sums. The weights add up to 16,
    // hence the 8 for rounding and the shift by 4: a step from 100 to 108 becomes 103 and 105 at
    // the edge.
    int s[10];
    for (int i = 0; i < 10; ++i)
        s[i] = v[i * stride];
    int p[10];
    for (int i = 1; i <= 8; ++i)
        p[i] = s[i];
    // An outer sample that differs by qp or more is replaced by its inner neighbour, so detail
    // beyond the window does not bleed in.
    p[0] = std::abs(s[0] - s[1]) < qp ? s[0] : s[1];
    p[9] = std::abs(s[8] - s[9]) < qp ? s[9] : s[8];
    auto P = [&](int m) { return m < 1 ? p[0] : (m > 8 ? p[9] : p[m]); };
    for (int n = 1; n <= 8; ++n) {
        int sum = P(n - 4) + P(n - 3) + 2 * P(n - 2) + 2 * P(n - 1) + 4 * P(n) + 2 * P(n + 1) + 2 * P(n + 2) +
                  P(n + 3) + P(n + 4) + 8;
        v[n * stride] = Sat8(sum >> 4);
    }
}

inline void DefaultFilter(uint8_t* v, ptrdiff_t stride, int qp) {
    int v1 = v[1 * stride], v2 = v[2 * stride], v3 = v[3 * stride], v4 = v[4 * stride];
    int v5 = v[5 * stride], v6 = v[6 * stride], v7 = v[7 * stride], v8 = v[8 * stride];
    int q = (v4 - v5) / 2;
    if (q == 0) return;
    // The edge is changed only where it is rougher than the smoother of its two sides. For 100
    // against 108, a0 = 24, a1 = a2 = 0 and d = 2, giving 102 and 106 if qp is at least 4. The
    // limit q stops the two samples from crossing.
    int a0 = 2 * (v3 - v6) - 5 * (v4 - v5);
    if (std::abs(a0) >= 8 * qp) return;
    int a1 = 2 * v1 - 5 * v2 + 5 * v3 - 2 * v4;
    int a2 = 2 * v5 - 5 * v6 + 5 * v7 - 2 * v8;
    int e = std::abs(a0) - std::min(std::abs(a1), std::abs(a2));
    if (e <= 0) return;
    int d = (5 * e + 32) >> 6;
    if (d <= 0) return;
    int t;
    if (q > 0 && a0 < 0)
        t = std::min(d, q);
    else if (q < 0 && a0 > 0)
        t = std::max(-d, q);
    else
        return;
    v[4 * stride] = Sat8(v4 - t);
    v[5 * stride] = Sat8(v5 + t);
}

inline int FlatPairs(const uint8_t* v, ptrdiff_t stride) {
    int n = 0;
    for (int i = 1; i <= 7; ++i)
        n += std::abs(int(v[i * stride]) - int(v[(i + 1) * stride])) <= 1;
    return n;
}

} // namespace

void YVimgFilterPostproc::FilterPlane(uint8_t* plane, int step, int width, int height, bool chroma,
                                      int qp) const {
    bool horizontal = mode & (chroma ? 0x10 : 0x01);
    bool vertical = mode & (chroma ? 0x20 : 0x02);
    for (int y = 0; y < height; y += 4) {
        if (horizontal && y + 3 < height) {
            for (int x = 8; x + 4 < width; x += 8) {
                uint8_t* rows[4];
                int flat = 0;
                for (int r = 0; r < 4; ++r) {
                    // Puts the edge between samples 4 and 5.
                    rows[r] = plane + ptrdiff_t(y + r) * step + (x - 5);
                    flat += FlatPairs(rows[r], 1);
                }
                // At least 20 of 28 pairs are flat. If the step is then too large, neither filter
                // runs.
                if (flat > 19) {
                    if (std::abs(int(rows[0][1]) - int(rows[0][8])) < 2 * qp)
                        for (int r = 0; r < 4; ++r)
                            DcFilter(rows[r], 1, qp);
                } else {
                    for (int r = 0; r < 4; ++r)
                        DefaultFilter(rows[r], 1, qp);
                }
            }
        }
        // Runs one strip late, so the horizontal pass has gone first, and row y is the last one
        // read.
        if (vertical && y % 8 == 4 && y >= 12 && y < height) {
            int e = y - 4;
            for (int x = 0; x + 7 < width; x += 8) {
                uint8_t* top = plane + ptrdiff_t(e - 5) * step + x;
                int flat = 0;
                bool allSmall = true;
                for (int c = 0; c < 8; ++c) {
                    flat += FlatPairs(top + c, step);
                    allSmall = allSmall && std::abs(int(top[c + step]) - int(top[c + 8 * step])) < 2 * qp;
                }
                if (flat > 40) {
                    if (allSmall)
                        for (int c = 0; c < 8; ++c)
                            DcFilter(top + c, step, qp);
                } else {
                    for (int c = 0; c < 8; ++c)
                        DefaultFilter(top + c, step, qp);
                }
            }
        }
    }
}

bool YVimgFilterPostproc::Process(Picture& in, Picture& out, int64_t) {
    int w = picture.width, h = picture.height;
    if (mode == 0) mode = 0x33;
    int qp = quantValue;
    FillTarget(out);
    for (int p = 0; p < 3; ++p) {
        int pw = p ? w / 2 : w, ph = p ? h / 2 : h;
        if (out.planes[p] != in.planes[p])
            CopyPlane(in.planes[p], in.steps[p], out.planes[p], out.steps[p], pw, ph);
    }
    FilterPlane(out.planes[0], out.steps[0], w, h, false, qp);
    FilterPlane(out.planes[1], out.steps[1], w / 2, h / 2, true, qp);
    FilterPlane(out.planes[2], out.steps[2], w / 2, h / 2, true, qp);
    return true;
}

} // namespace yvf
