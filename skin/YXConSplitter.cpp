// The splitters.

#include "skin/YXConSplitter.h"

#include "skin/YXManAlign.h"
#include "skin/YXSubBitmap.h"
#include "skin/YXWindowMain.h"

#include "app/SkinKeywords.h"
#include "common/YXmp.h"

#include <algorithm>

// ---- the plain splitter ----

YXConSplitter::YXConSplitter(YXWindowMain* ownerWindow) : YXConStatic(ownerWindow) {}

YXConSplitter::~YXConSplitter() = default;

// Turns the optional associated control's name into an id, which OnButtonDown later uses to find
// what to resize. An unknown name fails the load. The element must not be null, as it is used
// unchecked.
int YXConSplitter::LoadAttributes(HWND hostWindow, YXSubBitmap* drawingSurface, Yul::YXmpData* element) {
    std::wstring v;
    if (element->GetAttribute(SkinKw::Splitter::kAssociateControl, v)) {
        if (!owner || !owner->GetControlIdByName(v, &associateId, true)) {
            SetLoadError(kSkinErrSplitterControl, L"%s", {v});
            return 0;
        }
    }
    return YXConStatic::LoadAttributes(hostWindow, drawingSurface, element);
}

// Claims every point it is asked about, so the whole control serves as the handle.
BOOL YXConSplitter::HitTest(int, int) {
    return TRUE;
}

// Looks up the layout node of the associated control and records its size and the pointer's place.
// Without such a node no drag starts and 0 is returned.
int YXConSplitter::OnButtonDown(int, int, int, int* capture) {
    if (!enabled || IsRectEmpty(&rect) || IsTooSmall() || !owner) return 0;
    YXConBase* associated = owner->GetControl(associateId);
    YXManAlign* root = owner->LayoutRoot();
    node = associated && root ? root->FindDescendant(associated) : nullptr;
    if (!node) return 0;
    // Sizes and pointer are kept from the press, so each move is worked out from the start and
    // rounding or clamping cannot build up. GetCursorPos gives screen coordinates, which stay
    // valid while the layout shifts the splitter itself.
    startWidth = node->info.width;
    startHeight = node->info.height;
    ::GetCursorPos(&dragStart);
    dragging = true;
    if (capture) *capture = 1;
    return 1;
}

int YXConSplitter::OnMouseMove(int, int, int, int*) {
    if (!dragging || !node) return 0;
    POINT p{};
    ::GetCursorPos(&p);
    // Both values change whatever the node's kind, the sign the same on every side.
    node->info.width = std::max(0, startWidth + (p.x - dragStart.x));
    // From a start height of 200, moving up 40 pixels gives 160; moving up 250 would give -50 and
    // is held at 0.
    node->info.height = std::max(0, startHeight + (p.y - dragStart.y));
    if (owner) owner->ResetSkin();
    return 1;
}

// Clears the node as well, so no later move can write to it; the next press looks it up afresh.
int YXConSplitter::OnButtonUp(int, int, int, int captured, int* out) {
    if (out) *out = captured;
    dragging = false;
    node = nullptr;
    return 0;
}

// ---- the pane splitter ----

YXConXSplitter::YXConXSplitter(YXWindowMain* ownerWindow) : YXConBase(ownerWindow) {}

YXConXSplitter::~YXConXSplitter() = default;

// Reads the type first, because it decides which panes and pictures are compulsory. A missing or
// unknown one records an error and returns 0.
int YXConXSplitter::LoadAttributes(HWND hostWindow, YXSubBitmap* drawingSurface, Yul::YXmpData* element) {
    using namespace SkinKw::CrossSplitter;
    std::wstring v;
    if (element->GetAttribute(kType, v)) {
        if (v == L"|")
            type = kVertical;
        else if (v == L"-")
            type = kHorizontal;
        else
            type = kCross;
    }
    struct PaneName {
        const wchar_t* attribute;
        int pane;
    };
    // A cross has four panes and a single bar two. Panes outside this list keep their id, and
    // ResolvePanes skips those at -1.
    std::vector<PaneName> needed;
    if (type == kCross)
        needed = {{kControlLT, kLT}, {kControlRT, kRT}, {kControlLB, kLB}, {kControlRB, kRB}};
    else if (type == kVertical)
        needed = {{kControlL, kL}, {kControlR, kR}};
    else
        needed = {{kControlT, kT}, {kControlB, kB}};
    for (const PaneName& p : needed) {
        if (!element->GetAttribute(p.attribute, v)) {
            SetLoadError(kSkinErrMissingAttribute, L"%s", {p.attribute});
            return 0;
        }
        if (!owner || !owner->GetControlIdByName(v, &paneIds[p.pane], true)) {
            SetLoadError(kSkinErrSplitterControl, L"%s", {v});
            return 0;
        }
    }
    struct PictureName {
        const wchar_t* attribute;
        YXSubBitmap** slot;
        bool required;
    };
    const PictureName pictures[] = {
        {kImageHFrame, &imageHFrame, type != kVertical}, {kImageVFrame, &imageVFrame, type != kHorizontal},
        {kImageCenter, &imageCenter, type == kCross},    {kImageHPadding, &imageHPadding, false},
        {kImageVPadding, &imageVPadding, false},
    };
    for (const PictureName& p : pictures) {
        // An absent picture is an error only if the type needs it; the padding pictures are always
        // optional.
        if (!ReadValue(element, p.attribute, v)) {
            if (p.required) {
                SetLoadError(kSkinErrMissingAttribute, L"%s", {p.attribute});
                return 0;
            }
            continue;
        }
        *p.slot = owner ? owner->LoadImage(v) : nullptr;
        if (!*p.slot) {
            SetLoadError(kSkinErrImage, L"%s", {v});
            return 0;
        }
    }
    // The pictures used here are those marked as required for the type, so the loop above has
    // already made sure they exist. The direction without a bar gets thickness 0, which lets the
    // pane arithmetic serve all three types.
    if (type == kCross) {
        barWidth = imageCenter->width;
        barHeight = imageCenter->height;
    } else if (type == kVertical) {
        barWidth = imageVFrame->width;
        barHeight = 0;
    } else {
        barWidth = 0;
        barHeight = imageHFrame->height;
    }
    if (owner) {
        if (element->GetAttribute(kCursorH, v)) cursorH = owner->FindCursor(v);
        if (element->GetAttribute(kCursorV, v)) cursorV = owner->FindCursor(v);
        if (element->GetAttribute(kCursorCenter, v)) cursorCenter = owner->FindCursor(v);
    }
    if (element->GetAttribute(kPaneAlignToLeft, v)) alignToLeft = SkinAtoi(v);
    if (element->GetAttribute(kPaneAlignToTop, v)) alignToTop = SkinAtoi(v);
    if (element->GetAttribute(kPaneWidth, v)) paneWidth = SkinAtoi(v);
    if (element->GetAttribute(kPaneHeight, v)) paneHeight = SkinAtoi(v);
    if (element->GetAttribute(kPaneMinSize, v)) {
        // Given in the order left, top, right, bottom, and starting from the present minimums.
        int m[4] = {minLeft, minTop, minRight, minBottom};
        SkinScanInts(v, m, 4);
        minLeft = m[0];
        minTop = m[1];
        minRight = m[2];
        minBottom = m[3];
    }
    return YXConBase::LoadAttributes(hostWindow, drawingSurface, element);
}

// Splits the space left beside the bars into two columns and two rows, measured from the
// splitter's own corner. paneWidth and paneHeight belong to the side the panes are aligned to:
// with 400 pixels to share and paneWidth 150, left is 150 if aligned to the left, otherwise 250.
YXConXSplitter::Panes YXConXSplitter::ComputePanes() const {
    const int w = Width() - barWidth, h = Height() - barHeight;
    Panes p{};
    p.left = alignToLeft ? paneWidth : w - paneWidth;
    p.right = alignToLeft ? w - paneWidth : paneWidth;
    p.top = alignToTop ? paneHeight : h - paneHeight;
    p.bottom = alignToTop ? h - paneHeight : paneHeight;
    // The upper bound is kept at 0 or more because w is negative when the control is narrower than
    // its bar, and std::clamp must not get crossed bounds. A paneWidth of 500 in 400 gives left
    // 400 and right 0.
    p.left = std::clamp(p.left, 0, std::max(0, w));
    p.right = std::clamp(p.right, 0, std::max(0, w));
    p.top = std::clamp(p.top, 0, std::max(0, h));
    p.bottom = std::clamp(p.bottom, 0, std::max(0, h));
    // A pane below its minimum takes the shortfall from its neighbour, if that one is above its
    // own, and the sum stays the same. With minLeft 80, columns of 50 and 350 become 80 and 320.
    if (p.top < minTop && minBottom < p.bottom) {
        p.bottom = p.bottom + p.top - minTop;
        p.top = minTop;
    } else if (minTop < p.top && p.bottom < minBottom) {
        p.top = p.top + p.bottom - minBottom;
        p.bottom = minBottom;
    }
    if (p.left < minLeft && minRight < p.right) {
        p.right = p.right + p.left - minLeft;
        p.left = minLeft;
    } else if (minLeft < p.left && p.right < minRight) {
        p.left = p.left + p.right - minRight;
        p.right = minRight;
    }
    return p;
}

// Returns 0 for no bar, 1 for the horizontal, 2 for the vertical and 3 for their crossing.
// GetCursor and the drag code rely on these numbers. Both borders count: a bar 10 wide at 150 is
// hit from 150 to 160.
int YXConXSplitter::HitPart(int x, int y) const {
    const Panes p = ComputePanes();
    const bool onVertical = type != kHorizontal && x >= p.left && x <= p.left + barWidth;
    const bool onHorizontal = type != kVertical && y >= p.top && y <= p.top + barHeight;
    if (onVertical && onHorizontal) return 3;
    if (onVertical) return 2;
    if (onHorizontal) return 1;
    return 0;
}

// Finds the pane controls on demand and remembers them. It returns false while one is still
// missing, and a later call tries again for just those.
bool YXConXSplitter::ResolvePanes() {
    if (!owner) return false;
    bool all = true;
    for (int i = 0; i < kPaneCount; ++i) {
        if (paneIds[i] == -1) continue;
        if (!panes[i]) panes[i] = owner->GetControl(paneIds[i]);
        all = all && panes[i];
    }
    return all;
}

// Places nothing until all panes exist, so a call that comes early has no effect and a later one
// does the work.
void YXConXSplitter::LayoutPanes() {
    if (!ResolvePanes() || !owner || !owner->LayoutRoot()) return;
    YXManAlign* root = owner->LayoutRoot();
    const Panes p = ComputePanes();
    auto place = [&](int pane, int l, int t, int r, int b) {
        // A pane without a layout node is passed over and the others are still placed.
        if (YXManAlign* n = root->FindDescendant(panes[pane])) n->Place(l, t, r, b);
    };
    const int bw = barWidth, bh = barHeight;
    if (type == kCross) {
        // With left 150, a bar of 10 and right 250, the right-hand panes run from 160 to 410.
        place(kLT, 0, 0, p.left, p.top);
        place(kRT, p.left + bw, 0, p.left + bw + p.right, p.top);
        place(kLB, 0, p.top + bh, p.left, p.top + bh + p.bottom);
        place(kRB, p.left + bw, p.top + bh, p.left + bw + p.right, p.top + bh + p.bottom);
    } else if (type == kVertical) {
        // In this type barHeight is 0, so the sum of both rows is the control's full height.
        place(kL, 0, 0, p.left, bh + p.top + p.bottom);
        place(kR, p.left + bw, 0, p.left + bw + p.right, bh + p.top + p.bottom);
    } else {
        place(kT, 0, 0, bw + p.left + p.right, p.top);
        place(kB, 0, p.top + bh, bw + p.left + p.right, p.top + bh + p.bottom);
    }
}

void YXConXSplitter::SetRect(int x, int y, int width, int height, int repaint) {
    rect = RECT{x, y, x + width, y + height};
    // Always, even without a size change: the panes follow every placement.
    OnSize(width, height);
    if (repaint && !PaintHeld()) Paint();
}

// The arguments are ignored because ComputePanes asks Width() and Height() itself; SetRect
// therefore stores rect before calling this.
void YXConXSplitter::OnSize(int, int) {
    LayoutPanes();
}

void YXConXSplitter::Update() {
    LayoutPanes();
    if (!PaintHeld()) Paint();
}

// Draws the horizontal bar, then the vertical one, then the centre picture, which has to come last
// to cover the crossing.
int YXConXSplitter::Paint() {
    if (!surface || IsRectEmpty(&rect)) return YXConBase::Paint();
    const Panes p = ComputePanes();
    RECT horizontal{rect.left, rect.top + p.top, rect.right, rect.top + p.top + barHeight};
    RECT vertical{rect.left + p.left, rect.top, rect.left + p.left + barWidth, rect.bottom};
    // A control thinner than its bar is filled by the bar entirely, and the centre picture is then
    // left out.
    if (Height() < barHeight) horizontal = rect;
    if (Width() < barWidth) vertical = rect;
    const int tiledCentre = 1;
    const RECT* clip = surface->clipOn ? &surface->clip : nullptr;
    auto bar = [&](YXSubBitmap* picture, const RECT& r) {
        if (!picture || IsRectEmpty(&r)) return;
        BlitBitmap(r.left, r.top, r.right - r.left, r.bottom - r.top, picture, 0, 0, -1, -1, &tiledCentre,
                   clip, 0, 1.0, kBlitNineGrid, surface);
    };
    if (type != kVertical) bar(imageHFrame, horizontal);
    if (type != kHorizontal) bar(imageVFrame, vertical);
    if (type == kCross && imageCenter && Width() >= barWidth && Height() >= barHeight)
        DrawBitmapAt(surface, rect.left + p.left, rect.top + p.top, imageCenter, 0, 0, 0, 0, 1.0);
    return YXConBase::Paint();
}

HCURSOR YXConXSplitter::GetCursor(POINT point) {
    switch (HitPart(point.x, point.y)) {
    case 1:
        return cursorH;
    case 2:
        return cursorV;
    case 3:
        return cursorCenter;
    default:
        return YXConBase::GetCursor(point);
    }
}

// Only the bars are claimed; points over the panes are not.
BOOL YXConXSplitter::HitTest(int x, int y) {
    return HitPart(x, y) != 0;
}

int YXConXSplitter::OnButtonDown(int, int x, int y, int* capture) {
    if (!enabled || IsRectEmpty(&rect) || IsTooSmall()) return 0;
    const int part = HitPart(x, y);
    if (!part) return 0;
    dragging = true;
    // The part is fixed at the press, so the same bar keeps moving when the pointer leaves it.
    dragPart = part;
    if (capture) *capture = 1;
    return 1;
}

int YXConXSplitter::OnMouseMove(int x, int y, int, int*) {
    if (!dragging) return 0;
    // Keeps the bar centred on the pointer. With a bar of 10 and x = 205, left alignment gives
    // paneWidth 200 and a bar from 200 to 210; right alignment in a width of 410 also gives 200.
    // The value may leave the valid range here, as ComputePanes limits it on each use.
    if (dragPart == 2 || dragPart == 3)
        paneWidth = alignToLeft ? x - barWidth / 2 : Width() - (barWidth / 2 + x);
    if (dragPart == 1 || dragPart == 3)
        paneHeight = alignToTop ? y - barHeight / 2 : Height() - barHeight / 2 - y;
    LayoutPanes();
    if (owner) {
        owner->MarkDirty(nullptr);
        owner->PresentBuffer(nullptr, nullptr);
    }
    return 1;
}

// Returns 1 only if a drag was running, which is why the flag is saved before it is cleared.
int YXConXSplitter::OnButtonUp(int, int, int, int captured, int* out) {
    if (out) *out = captured;
    const bool was = dragging;
    dragging = false;
    dragPart = 0;
    return was ? 1 : 0;
}
