/*
 * Does integer arithmetic on rectangles the caller owns, and scales integers with rounding.
 * IsRectEmpty decides what counts as area for the functions that combine two rectangles, and
 * IntersectRect supplies the overlap that SubtractRect and RectMinusBands cut away. The combining
 * functions finish reading their sources before they write the result, so the destination may be
 * one of the sources.
 */
#include "platform/core/Geometry.h"

#include <climits>

BOOL SetRect(LPRECT rect, int left, int top, int right, int bottom) {
    if (!rect) return FALSE;
    *rect = RECT{left, top, right, bottom};
    return TRUE;
}

BOOL SetRectEmpty(LPRECT rect) {
    if (!rect) return FALSE;
    *rect = RECT{0, 0, 0, 0};
    return TRUE;
}

BOOL CopyRect(LPRECT dst, const RECT* src) {
    if (!dst || !src) return FALSE;
    *dst = *src;
    return TRUE;
}

BOOL IsRectEmpty(const RECT* rect) {
    return !rect || rect->right <= rect->left || rect->bottom <= rect->top;
}

BOOL EqualRect(const RECT* a, const RECT* b) {
    if (!a || !b) return FALSE;
    return a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

// An inverted or zero-width rectangle contains no point, since no x is both >= left and < right.
BOOL PtInRect(const RECT* rect, POINT pt) {
    if (!rect) return FALSE;
    return pt.x >= rect->left && pt.x < rect->right && pt.y >= rect->top && pt.y < rect->bottom;
}

BOOL OffsetRect(LPRECT rect, int dx, int dy) {
    if (!rect) return FALSE;
    // Wrap-around like the 32-bit arithmetic of the original, without signed overflow.
    auto add = [](LONG v, int64_t d) {
        // Unsigned addition is modulo 2^32, so an edge at 2147483647 moved by 1 becomes
        // -2147483648.
        return static_cast<LONG>(static_cast<DWORD>(v) + static_cast<DWORD>(d));
    };
    rect->left = add(rect->left, dx);
    rect->right = add(rect->right, dx);
    rect->top = add(rect->top, dy);
    rect->bottom = add(rect->bottom, dy);
    return TRUE;
}

BOOL InflateRect(LPRECT rect, int dx, int dy) {
    if (!rect) return FALSE;
    auto add = [](LONG v, int64_t d) {
        return static_cast<LONG>(static_cast<DWORD>(v) + static_cast<DWORD>(d));
    };
    // Widened before the negation, because -dx computed as int would overflow for INT_MIN. A
    // negative dx shrinks: left 0 and right 10 with dx -6 become 6 and 4, which IsRectEmpty then
    // reports as empty.
    rect->left = add(rect->left, -static_cast<int64_t>(dx));
    rect->right = add(rect->right, dx);
    rect->top = add(rect->top, -static_cast<int64_t>(dy));
    rect->bottom = add(rect->bottom, dy);
    return TRUE;
}

BOOL IntersectRect(LPRECT dst, const RECT* a, const RECT* b) {
    if (!dst || !a || !b) return FALSE;
    // Edges that only touch do not overlap: with a->right 10 and b->left 10 the result is empty.
    if (IsRectEmpty(a) || IsRectEmpty(b) || a->left >= b->right || b->left >= a->right ||
        a->top >= b->bottom || b->top >= a->bottom) {
        SetRectEmpty(dst);
        return FALSE;
    }
    RECT r;
    r.left = a->left > b->left ? a->left : b->left;
    r.top = a->top > b->top ? a->top : b->top;
    r.right = a->right < b->right ? a->right : b->right;
    r.bottom = a->bottom < b->bottom ? a->bottom : b->bottom;
    *dst = r;
    return TRUE;
}

BOOL UnionRect(LPRECT dst, const RECT* a, const RECT* b) {
    if (!dst || !a || !b) return FALSE;
    const bool emptyA = IsRectEmpty(a), emptyB = IsRectEmpty(b);
    if (emptyA && emptyB) {
        SetRectEmpty(dst);
        return FALSE;
    }
    if (emptyA) {
        *dst = *b;
    } else if (emptyB) {
        *dst = *a;
    } else {
        RECT r;
        r.left = a->left < b->left ? a->left : b->left;
        r.top = a->top < b->top ? a->top : b->top;
        r.right = a->right > b->right ? a->right : b->right;
        r.bottom = a->bottom > b->bottom ? a->bottom : b->bottom;
        *dst = r;
    }
    return TRUE;
}

BOOL SubtractRect(LPRECT dst, const RECT* a, const RECT* b) {
    if (!dst || !a || !b) return FALSE;
    if (IsRectEmpty(a)) {
        SetRectEmpty(dst);
        return FALSE;
    }
    RECT result = *a;
    RECT common;
    // Without an overlap, result is still a plain copy of a and the function returns TRUE.
    if (IntersectRect(&common, a, b)) {
        if (EqualRect(&common, a)) {
            SetRectEmpty(dst);
            return FALSE;
        }
        // The overlap spans the full height, so a side of a can move if the overlap also reaches
        // it. {0,0,10,10} minus {6,-1,20,11} has the overlap {6,0,10,10} and becomes {0,0,6,10}. A
        // corner or a strip through the middle matches no case and leaves a as it is, because the
        // remainder would not be one rectangle.
        if (common.top == result.top && common.bottom == result.bottom) {
            if (common.left == result.left) {
                result.left = common.right;
            } else if (common.right == result.right) {
                result.right = common.left;
            }
        } else if (common.left == result.left && common.right == result.right) {
            if (common.top == result.top) {
                result.top = common.bottom;
            } else if (common.bottom == result.bottom) {
                result.bottom = common.top;
            }
        }
    }
    *dst = result;
    return TRUE;
}

int MulDiv(int number, int numerator, int denominator) {
    if (denominator == 0) return -1;
    int64_t product = static_cast<int64_t>(number) * numerator;
    int64_t divisor = denominator;
    if (divisor < 0) {
        product = -product;
        divisor = -divisor;
    }
    // Division truncates toward zero, so half the divisor is added away from zero first: 5 * 1 / 2
    // gives (5 + 1) / 2 = 3, and -5 gives (-5 - 1) / 2 = -3. The divisor was made positive above
    // so that only the sign of the product matters here.
    const int64_t half = divisor / 2;
    const int64_t result = product >= 0 ? (product + half) / divisor : (product - half) / divisor;
    if (result > INT_MAX || result < -INT_MAX) return -1;
    return static_cast<int>(result);
}

namespace vek {

int RectMinusBands(const RECT& a, const RECT& b, RECT (&bands)[4]) {
    if (IsRectEmpty(&a)) return 0;
    RECT cut{};
    if (!IntersectRect(&cut, &a, &b)) {
        bands[0] = a;
        return 1;
    }
    // The upper and lower bands take the full width and the side bands only the height of the
    // overlap, so no two bands share a point. {0,0,10,10} minus {2,3,5,7} gives {0,0,10,3},
    // {0,7,10,10}, {0,3,2,7} and {5,3,10,7}. Bands without area are skipped below; when b covers
    // a, the count is 0.
    const RECT parts[] = {{a.left, a.top, a.right, cut.top},
                          {a.left, cut.bottom, a.right, a.bottom},
                          {a.left, cut.top, cut.left, cut.bottom},
                          {cut.right, cut.top, a.right, cut.bottom}};
    int n = 0;
    for (const RECT& part : parts)
        if (!IsRectEmpty(&part)) bands[n++] = part;
    return n;
}

} // namespace vek
