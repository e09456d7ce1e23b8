// The star rating.

#include "skin/YXConRating.h"

#include "skin/YXSubBitmap.h"
#include "skin/YXWindowMain.h"

#include "common/YXmp.h"

#include <algorithm>
#include <cmath>
#include <cwchar>

// Draws a row of stars by tiling one-star pictures and turns the pointer's position into a whole
// number of stars. LoadAttributes has to run before LoadAlign, which uses the natural size it
// derives from the pictures. The mouse handlers share two fields: the state, and the pointer's
// position as a fraction of the width. While hovered or pressed, Paint previews the rating for
// that fraction; otherwise it shows the stored one, which the mouse changes only when OnButtonUp
// ends inside the control.
YXConRating::YXConRating(YXWindowMain* ownerWindow) : YXConBase(ownerWindow) {}

YXConRating::~YXConRating() = default;

int YXConRating::LoadAttributes(HWND hostWindow, YXSubBitmap* drawingSurface, Yul::YXmpData* element) {
    // The order must match the Picture enum, because the loop index is used directly as the
    // picture index.
    static const wchar_t* const kNames[] = {L"NormalEmpty",  L"NormalFull", L"DisabledEmpty",
                                            L"DisabledFull", L"FocusEmpty", L"FocusFull"};
    std::wstring v;
    for (int i = 0; i < 6; ++i) {
        // A picture the skin leaves out stays null and its part is simply not drawn; only the
        // focus-full one is required.
        if (!ReadValue(element, kNames[i], v)) continue;
        pictures[i] = owner ? owner->LoadImage(v) : nullptr;
        if (!pictures[i]) {
            SetLoadError(kSkinErrImage, L"%s", {v});
            return 0;
        }
    }
    // The focus-full picture sets the natural size.
    if (!pictures[kFocusFull]) {
        SetLoadError(kSkinErrMissingAttribute, L"%s", {kNames[kFocusFull]});
        return 0;
    }
    if (element->GetAttribute(L"MaxRating", v)) {
        unsigned m = 0;
        if (std::swscanf(v.c_str(), L"%u", &m) == 1) maxRating = m;
    }
    if (element->GetAttribute(L"Rating", v)) {
        double r = 0;
        if (std::swscanf(v.c_str(), L"%lf", &r) == 1) rating = r;
    }
    // Five stars with a 16-pixel picture give a natural width of 80.
    naturalW = static_cast<int>(maxRating * static_cast<unsigned>(pictures[kFocusFull]->width));
    naturalH = pictures[kFocusFull]->height;
    return YXConBase::LoadAttributes(hostWindow, drawingSurface, element);
}

bool YXConRating::LoadAlign(Yul::YXmpData* element, SAlignInfo* info, int* error) {
    if (!YXConBase::LoadAlign(element, info, error)) return false;
    std::wstring v;
    if (element->GetAttribute(L"Width", v) && v == L"autosize") {
        info->width = naturalW;
        // A minimum already set is kept; only a zero one is replaced by the natural size.
        if (minWidth == 0) minWidth = naturalW;
    }
    if (element->GetAttribute(L"Height", v) && v == L"autosize") {
        info->height = naturalH;
        if (minHeight == 0) minHeight = naturalH;
    }
    return true;
}

RECT* YXConRating::GetRect(RECT* out) {
    if (!out) return out;
    *out = rect;
    // Until layout gives the control an area, callers get the natural size at its current corner:
    // 80 x 16 at 10,20 becomes 10,20 to 90,36.
    if (IsRectEmpty(&rect)) *out = RECT{rect.left, rect.top, rect.left + naturalW, rect.top + naturalH};
    return out;
}

// Nothing is cached per size: Paint uses the natural size and the mouse handlers ask for Width()
// each time.
void YXConRating::OnSize(int, int) {}

unsigned YXConRating::RatingAt(double f) const {
    if (maxRating == 0 || f <= 0) return 0;
    // Rounding up selects the star under the pointer: with 5 stars, 0.41 gives 2.05 and so 3. Only
    // a fraction of zero or less gives 0, so the leftmost pixel column clears the rating.
    return static_cast<unsigned>(std::ceil(maxRating * f));
}

int YXConRating::Paint() {
    if (!surface || IsRectEmpty(&rect)) return YXConBase::Paint();
    // With no stars there is nothing to draw (and no star width to divide by).
    if (maxRating == 0 || naturalW <= 0 || naturalH <= 0) return YXConBase::Paint();
    const bool focus = state == kHover || state == kPressed;
    YXSubBitmap* empty = focus ? pictures[kFocusEmpty]
                               : (state == kDisabled ? pictures[kDisabledEmpty] : pictures[kNormalEmpty]);
    YXSubBitmap* full =
        focus ? pictures[kFocusFull] : (state == kDisabled ? pictures[kDisabledFull] : pictures[kNormalFull]);
    const double v = focus ? static_cast<double>(RatingAt(fraction)) : rating;
    const int starWidth = naturalW / static_cast<int>(maxRating);
    const int left = rect.left, top = rect.top;
    // The from and to arguments are pixel offsets from the control's left edge, and an empty span
    // draws nothing.
    auto tile = [&](YXSubBitmap* picture, int from, int to, int phaseX) {
        if (!picture || to <= from) return;
        // The tiling's first cell starts phaseX columns into the picture. The
        // tile blit would draw that cell whole, left of `from` over the full
        // stars, so the cell's rest is drawn here and the tiling starts after it.
        if (phaseX > 0 && phaseX < picture->width) {
            const int lead = std::min(picture->width - phaseX, to - from);
            const RECT first{left + from, top, left + from + lead, top + naturalH};
            DrawBitmapTiled(surface, first, picture, phaseX, 0, lead, picture->height, POINT{0, 0}, opacity);
            from += lead;
            if (to <= from) return;
        }
        const RECT dest{left + from, top, left + to, top + naturalH};
        DrawBitmapTiled(surface, dest, picture, 0, 0, picture->width, picture->height, POINT{0, 0}, opacity);
    };
    if (v >= maxRating) {
        tile(full, 0, naturalW, 0);
    } else if (v <= 0) {
        tile(empty, 0, naturalW, 0);
    } else {
        // With 16-pixel stars, a rating of 2.5 fills 40 pixels. The empty stars then start at
        // phase 8, so the third star's right half completes the left half already drawn.
        int d = static_cast<int>(starWidth * v);
        tile(full, 0, d, 0);
        double partOf = v;
        if (focus && v < rating) {
            // The stored rating beyond the pointer stays shown in normal stars.
            const int o = static_cast<int>(starWidth * rating);
            // Previewing 2 over a stored 3.5 with 16-pixel stars draws focus stars to 32, normal
            // ones to 56, then empty ones from the middle of the fourth star.
            tile(pictures[kNormalFull], d, o, 0);
            d = o;
            partOf = rating;
        }
        const double part = partOf - std::floor(partOf);
        const int phase = empty ? static_cast<int>(part * empty->width) : 0;
        tile(empty, d, naturalW, phase);
    }
    return YXConBase::Paint();
}

int YXConRating::OnMouseMove(int x, int y, int, int* trackLeave) {
    if (!enabled || state == kDisabled) return 0;
    const int w = Width();
    const bool inside = x >= 0 && y >= 0 && x < w && y < Height();
    // A press keeps following the pointer outside the control, so the fraction can fall below 0 or
    // exceed 1; Paint shows those as all empty or all full.
    if (state == kPressed) {
        fraction = w > 0 ? static_cast<double>(x) / w : 0.0;
        return 1;
    }
    if (!inside) return 0;
    state = kHover;
    fraction = w > 0 ? static_cast<double>(x) / w : 0.0;
    if (trackLeave) *trackLeave = 1;
    return 1;
}

int YXConRating::OnMouseLeave() {
    // A pressed control ignores the leave, so the drag goes on until the button is released.
    if (state != kHover) return 0;
    state = kNormal;
    return 1;
}

int YXConRating::OnButtonDown(int button, int x, int, int* capture) {
    if (!enabled || state == kDisabled || IsTooSmall()) return 0;
    if (button == 3) return 0;
    if (button == 2 && !rightCommandId && !id2) return 0;
    state = kPressed;
    if (capture) *capture = 1;
    const int w = Width();
    // Stored at the press, so a click without any movement still rates the star under the pointer.
    fraction = w > 0 ? static_cast<double>(x) / w : 0.0;
    return 1;
}

int YXConRating::OnButtonUp(int button, int x, int y, int, int* out) {
    if (state == kDisabled || button != 1) return 0;
    if (out) *out = 1;
    if (x >= 0 && y >= 0 && x < Width() && y < Height()) {
        // Inside the control the fraction is below 1, so the result cannot exceed maxRating. A
        // release outside leaves the stored rating as it was.
        rating = RatingAt(fraction);
        state = kHover;
    } else {
        state = kNormal;
        fraction = 0.0;
    }
    return 1;
}
