#pragma once
// Rectangle, point and size helpers with the results of the Windows functions
// of the same names, and MulDiv.
//
// A rectangle is "empty" when it has no area (right <= left or bottom <= top);
// its right and bottom edges are exclusive, so PtInRect excludes them.

#include "platform/core/WinTypes.h"

BOOL SetRect(LPRECT rect, int left, int top, int right, int bottom);
BOOL SetRectEmpty(LPRECT rect);
BOOL CopyRect(LPRECT dst, const RECT* src);
BOOL IsRectEmpty(const RECT* rect);           // TRUE also for a null pointer
BOOL EqualRect(const RECT* a, const RECT* b); // compares the coordinates, not the areas
BOOL PtInRect(const RECT* rect, POINT pt);
BOOL OffsetRect(LPRECT rect, int dx, int dy);
BOOL InflateRect(LPRECT rect, int dx, int dy);
// Empty result (all zero) and FALSE when the two do not overlap.
BOOL IntersectRect(LPRECT dst, const RECT* a, const RECT* b);
// The bounding rectangle; an empty source is ignored; FALSE (and an all-zero
// result) when both are empty.
BOOL UnionRect(LPRECT dst, const RECT* a, const RECT* b);
// a minus b, which only changes a when b covers a whole side of it; FALSE (and
// an all-zero result) when nothing of a is left or a is empty.
BOOL SubtractRect(LPRECT dst, const RECT* a, const RECT* b);

// a * b / c on the 64-bit product, rounded half away from zero; -1 when c is 0
// or the result lies outside -2147483647..2147483647.
int MulDiv(int number, int numerator, int denominator);

namespace vek {

constexpr LONG RectWidth(const RECT& r) {
    return r.right - r.left;
}
constexpr LONG RectHeight(const RECT& r) {
    return r.bottom - r.top;
}
constexpr SIZE RectSize(const RECT& r) {
    return SIZE{r.right - r.left, r.bottom - r.top};
}
constexpr RECT MakeRect(LONG left, LONG top, LONG right, LONG bottom) {
    return RECT{left, top, right, bottom};
}
constexpr RECT RectFromPointSize(POINT origin, SIZE size) {
    return RECT{origin.x, origin.y, origin.x + size.cx, origin.y + size.cy};
}

// The parts of a outside b, as up to four bands (above, below, left and right
// of their overlap; a whole when they do not overlap): how many it wrote.
int RectMinusBands(const RECT& a, const RECT& b, RECT (&bands)[4]);

} // namespace vek
