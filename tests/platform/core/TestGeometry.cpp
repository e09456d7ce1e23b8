/*
 * Pins down the rectangle functions and MulDiv with worked inputs and results. Rectangles are half
 * open: the left and top edges belong to them, the right and bottom ones do not, and without a
 * positive width and height they are empty. The functions that combine two rectangles are run from
 * tables with one row layout, and their return value says whether the resulting rectangle has any
 * area.
 */
#include "platform/core/Geometry.h"

#include <climits>
#include <gtest/gtest.h>

namespace {

RECT R(LONG l, LONG t, LONG r, LONG b) {
    return RECT{l, t, r, b};
}

// The right edge is rr because r is the rectangle itself. A failure is reported at the lines in
// here, not at the caller's, so the values have to identify the row.
void ExpectRect(const RECT& r, LONG l, LONG t, LONG rr, LONG b) {
    EXPECT_EQ(r.left, l);
    EXPECT_EQ(r.top, t);
    EXPECT_EQ(r.right, rr);
    EXPECT_EQ(r.bottom, b);
}

// expected is compared even when result is FALSE, so a row for an empty outcome must still give
// the zeros to be written.
struct BinaryCase {
    RECT a, b;
    BOOL result;
    RECT expected;
};

TEST(Geometry, IntersectRect) {
    const BinaryCase cases[] = {
        {R(0, 0, 10, 10), R(5, 5, 15, 15), TRUE, R(5, 5, 10, 10)},
        {R(0, 0, 10, 10), R(2, 3, 4, 5), TRUE, R(2, 3, 4, 5)},
        {R(0, 0, 10, 10), R(10, 0, 20, 10), FALSE, R(0, 0, 0, 0)}, // touching edges do not overlap
        {R(0, 0, 10, 10), R(20, 20, 30, 30), FALSE, R(0, 0, 0, 0)},
        {R(0, 0, 10, 10), R(5, 5, 5, 8), FALSE, R(0, 0, 0, 0)}, // empty source
        {R(-10, -10, 0, 0), R(-5, -20, 5, -2), TRUE, R(-5, -10, 0, -2)},
    };
    for (const auto& c : cases) {
        // Starts with values that no row expects, so an output left unwritten is noticed.
        RECT out = R(99, 99, 99, 99);
        EXPECT_EQ(IntersectRect(&out, &c.a, &c.b), c.result);
        ExpectRect(out, c.expected.left, c.expected.top, c.expected.right, c.expected.bottom);
    }
}

// The result is the smallest rectangle around both. The third row has a width of 5 but no height;
// if it counted, the left edge would come out as -3 instead of 5.
TEST(Geometry, UnionRect) {
    const BinaryCase cases[] = {
        {R(0, 0, 10, 10), R(5, 5, 15, 15), TRUE, R(0, 0, 15, 15)},
        {R(0, 0, 0, 0), R(5, 5, 15, 15), TRUE, R(5, 5, 15, 15)},    // an empty one is ignored
        {R(-3, -3, 2, -3), R(5, 5, 15, 15), TRUE, R(5, 5, 15, 15)}, // also when not at the origin
        {R(0, 0, 10, 10), R(20, 20, 20, 30), TRUE, R(0, 0, 10, 10)},
        {R(1, 1, 1, 5), R(7, 7, 3, 3), FALSE, R(0, 0, 0, 0)},
    };
    for (const auto& c : cases) {
        RECT out = R(99, 99, 99, 99);
        EXPECT_EQ(UnionRect(&out, &c.a, &c.b), c.result);
        ExpectRect(out, c.expected.left, c.expected.top, c.expected.right, c.expected.bottom);
    }
}

// The result has to be a single rectangle, so something is cut off only if the second one spans
// the full width or height of the first and reaches one of its edges. In the first row it covers
// all of 0 to 10 vertically and starts at x = 5, which leaves 0 to 5. The middle band would leave
// two pieces, so nothing is cut.
TEST(Geometry, SubtractRect) {
    const BinaryCase cases[] = {
        {R(0, 0, 10, 10), R(5, -5, 20, 20), TRUE, R(0, 0, 5, 10)},   // covers the right side
        {R(0, 0, 10, 10), R(-5, -5, 3, 20), TRUE, R(3, 0, 10, 10)},  // the left side
        {R(0, 0, 10, 10), R(-5, -5, 20, 4), TRUE, R(0, 4, 10, 10)},  // the top
        {R(0, 0, 10, 10), R(-5, 6, 20, 20), TRUE, R(0, 0, 10, 6)},   // the bottom
        {R(0, 0, 10, 10), R(2, 2, 4, 4), TRUE, R(0, 0, 10, 10)},     // a hole: unchanged
        {R(0, 0, 10, 10), R(3, -5, 6, 20), TRUE, R(0, 0, 10, 10)},   // a band through the middle
        {R(0, 0, 10, 10), R(20, 20, 30, 30), TRUE, R(0, 0, 10, 10)}, // disjoint
        {R(0, 0, 10, 10), R(-1, -1, 11, 11), FALSE, R(0, 0, 0, 0)},  // covered
        {R(0, 0, 0, 10), R(5, 5, 6, 6), FALSE, R(0, 0, 0, 0)},       // empty source
    };
    for (const auto& c : cases) {
        RECT out = R(99, 99, 99, 99);
        EXPECT_EQ(SubtractRect(&out, &c.a, &c.b), c.result);
        ExpectRect(out, c.expected.left, c.expected.top, c.expected.right, c.expected.bottom);
    }
}

TEST(Geometry, PointsEmptinessAndEquality) {
    const RECT r = R(10, 20, 30, 40);
    EXPECT_TRUE(PtInRect(&r, POINT{10, 20}));
    EXPECT_TRUE(PtInRect(&r, POINT{29, 39}));
    EXPECT_FALSE(PtInRect(&r, POINT{30, 25})); // right and bottom edges are outside
    EXPECT_FALSE(PtInRect(&r, POINT{15, 40}));
    EXPECT_FALSE(PtInRect(&r, POINT{9, 25}));

    // Left is greater than right, so this is empty although its height is 5, and a point between
    // the swapped edges is not inside.
    const RECT inverted = R(5, 5, 0, 10);
    EXPECT_TRUE(IsRectEmpty(&inverted));
    EXPECT_FALSE(PtInRect(&inverted, POINT{2, 7}));
    EXPECT_TRUE(IsRectEmpty(nullptr));
    EXPECT_FALSE(IsRectEmpty(&r));

    const RECT a = R(0, 0, 0, 0), b = R(5, 5, 5, 5);
    EXPECT_FALSE(EqualRect(&a, &b)); // both empty, but different coordinates
    EXPECT_TRUE(EqualRect(&r, &r));
}

TEST(Geometry, SetCopyOffsetInflate) {
    RECT r;
    EXPECT_TRUE(SetRect(&r, 1, 2, 3, 4));
    ExpectRect(r, 1, 2, 3, 4);
    RECT copy;
    EXPECT_TRUE(CopyRect(&copy, &r));
    ExpectRect(copy, 1, 2, 3, 4);
    EXPECT_TRUE(OffsetRect(&r, -5, 10));
    ExpectRect(r, -4, 12, -2, 14);
    // Each side moves: 2 outwards horizontally, 1 inwards vertically. Top 12 becomes 13 and bottom
    // 14 becomes 13, so the height drops to 0 and the call still succeeds.
    EXPECT_TRUE(InflateRect(&r, 2, -1));
    ExpectRect(r, -6, 13, 0, 13);
    EXPECT_TRUE(SetRectEmpty(&r));
    ExpectRect(r, 0, 0, 0, 0);
    EXPECT_FALSE(SetRect(nullptr, 0, 0, 1, 1));
    EXPECT_FALSE(OffsetRect(nullptr, 1, 1));
    EXPECT_FALSE(IntersectRect(nullptr, &r, &r));

    // Evaluated at compile time, so a mistake here stops the build instead of failing a test.
    constexpr RECT c = vek::MakeRect(10, 20, 110, 70);
    static_assert(vek::RectWidth(c) == 100 && vek::RectHeight(c) == 50);
    static_assert(vek::RectSize(c).cx == 100 && vek::RectSize(c).cy == 50);
    constexpr RECT d = vek::RectFromPointSize(POINT{3, 4}, SIZE{5, 6});
    static_assert(d.right == 8 && d.bottom == 10);
}

// Signs do not affect the size of the result: 10 * 3 / 4 is 7.5 and becomes 8, then -8 if an odd
// number of operands is negative. Failure is reported as -1. INT_MIN as an operand also gives -1,
// even where the result would fit, while -INT_MAX works.
TEST(Geometry, MulDivRoundsHalfAwayFromZero) {
    struct Case {
        int a, b, c, expected;
    };
    const Case cases[] = {
        {10, 3, 4, 8},   // 7.5 -> 8
        {-10, 3, 4, -8}, // -7.5 -> -8
        {10, -3, 4, -8},
        {10, 3, -4, -8},
        {-10, -3, -4, -8},
        {-10, -3, 4, 8},
        {1, 1, 2, 1}, // 0.5 -> 1
        {1, 1, 3, 0}, // 0.33 -> 0
        {2, 1, 3, 1}, // 0.67 -> 1
        {7, 1, 2, 4}, // 3.5 -> 4
        {5, 1, 2, 3}, // 2.5 -> 3 (not to even)
        {1920, 1080, 1920, 1080},
        {0, 5, 7, 0},
        {100, 100, 0, -1},                    // no divisor
        {INT_MAX, INT_MAX, INT_MAX, INT_MAX}, // the 64-bit product does not overflow
        {INT_MAX, 2, 1, -1},                  // the result does not fit
        {INT_MIN, 1, 1, -1},
        {-INT_MAX, 1, 1, -INT_MAX},
        {65536, 65536, 65536, 65536},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << " * " << c.b << " / " << c.c;
    }
}

} // namespace
