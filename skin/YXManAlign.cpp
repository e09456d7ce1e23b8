// The anchoring tree of a skin window.

#include "skin/YXManAlign.h"

#include "skin/YXConBase.h"

#include "platform/core/Geometry.h"

#include <algorithm>

namespace {

// A size against a span: a percentage of it, or the value limited to it (never negative).
int SizeAgainst(int value, bool percent, int span) {
    // Widened to 64 bits so that the product can't overflow. The result rounds toward zero and
    // isn't limited to the span: 50 percent of 333 is 166. A plain value of 300 against 200 gives
    // 200.
    if (percent) return static_cast<int>(static_cast<long long>(span) * value / 100);
    return std::max(0, std::min(value, span));
}

} // namespace

YXManAlign::YXManAlign() = default;
YXManAlign::~YXManAlign() = default;

// This node owns the new one. The returned pointer stays good when more children are added,
// because the vector holds pointers and not the nodes themselves.
YXManAlign* YXManAlign::AddChild(YXConBase* childControl, const SAlignInfo& childInfo) {
    auto node = std::make_unique<YXManAlign>();
    node->control = childControl;
    node->info = childInfo;
    node->parent = this;
    node->redraw = 1;
    children.push_back(std::move(node));
    return children.back().get();
}

// Places the children in order, each in the area f that the earlier ones left free, so their order
// decides the result. In 200 x 100, a top child of height 20, a left child of width 50 and then a
// client child give the client 50,20 to 200,100.
void YXManAlign::Layout(int width, int height) {
    if (children.empty()) return;
    RECT f{0, 0, width, height};
    if (root) rect = RECT{0, 0, width, height};
    for (auto& childPtr : children) {
        YXManAlign* child = childPtr.get();
        // A skipped child takes no room, and it and its subtree keep their old rectangles.
        if (child->skip) continue;
        YXConBase* c = child->control;
        // Called before the visibility and the sizes are read, so what the control changes here
        // counts in this pass.
        if (c) c->OnLayout(width, height);
        const bool shown = !c || c->visible;
        const SAlignInfo& a = child->info;
        // Percentages refer to the area still free, not to the whole: two left children of 50
        // percent in a width of 200 get 100 and 50.
        const int fw = f.right - f.left, fh = f.bottom - f.top;
        RECT r{};
        switch (a.mode) {
        case kAlignLeft: {
            int w = SizeAgainst(a.width, a.widthPercent, fw);
            // A hidden child at an edge gets a strip of no thickness, so the next children move up
            // into its place.
            r = shown ? RECT{f.left, f.top, f.left + w, f.bottom} : RECT{f.left, f.top, f.left, f.bottom};
            f.left = r.right;
            break;
        }
        case kAlignTop: {
            int h = SizeAgainst(a.height, a.heightPercent, fh);
            r = shown ? RECT{f.left, f.top, f.right, f.top + h} : RECT{f.left, f.top, f.right, f.top};
            f.top = r.bottom;
            break;
        }
        case kAlignBottom: {
            int h = SizeAgainst(a.height, a.heightPercent, fh);
            r = shown ? RECT{f.left, f.bottom - h, f.right, f.bottom} : RECT{f.left, f.bottom, f.right, f.bottom};
            f.bottom = r.top;
            break;
        }
        case kAlignRight: {
            int w = SizeAgainst(a.width, a.widthPercent, fw);
            r = shown ? RECT{f.right - w, f.top, f.right, f.bottom} : RECT{f.right, f.top, f.right, f.bottom};
            f.right = r.left;
            break;
        }
        case kAlignClient:
            // The free area isn't reduced, so children placed after a client child overlap it.
            r = shown ? f : RECT{0, 0, 0, 0};
            break;
        case kAlignCenter: {
            if (!shown) break;
            int w = SizeAgainst(a.width, a.widthPercent, fw), h = SizeAgainst(a.height, a.heightPercent, fh);
            int cx = (f.left + f.right) / 2, cy = (f.top + f.bottom) / 2;
            // The far edges are counted from the near ones to keep odd sizes whole: a width of 25
            // around 100 runs from 88 to 113.
            r = RECT{cx - w / 2, cy - h / 2, cx - w / 2 + w, cy - h / 2 + h};
            break;
        }
        case kAlignLeftTop:
        case kAlignRightTop:
        case kAlignRightBottom:
        case kAlignLeftBottom: {
            // Corner children lie over the free area and take nothing from it.
            int w = shown ? SizeAgainst(a.width, a.widthPercent, fw) : 0;
            int h = shown ? SizeAgainst(a.height, a.heightPercent, fh) : 0;
            if (a.mode == kAlignLeftTop) r = RECT{f.left, f.top, f.left + w, f.top + h};
            if (a.mode == kAlignRightTop) r = RECT{f.right - w, f.top, f.right, f.top + h};
            if (a.mode == kAlignRightBottom) r = RECT{f.right - w, f.bottom - h, f.right, f.bottom};
            if (a.mode == kAlignLeftBottom) r = RECT{f.left, f.bottom - h, f.left + w, f.bottom};
            break;
        }
        case kAlignNone: {
            if (!shown) break;
            // The given edges count from the corner of the free area, and the part outside it is
            // cut off. Without any overlap the rectangle becomes all zeros.
            RECT given{a.left + f.left, a.top + f.top, a.right + f.left, a.bottom + f.top};
            IntersectRect(&r, &given, &f);
            break;
        }
        default:
            // This continues the loop over the children, so Place isn't called and the old
            // rectangle stays.
            continue; // popup, nomove and unknown kinds are not placed
        }
        child->Place(r.left, r.top, r.right, r.bottom);
    }
}

// Takes the rectangle in the parent's coordinates, gaps included, and carries the layout on into
// the subtree.
void YXManAlign::Place(int left, int top, int right, int bottom) {
    left += info.gapLeft;
    top += info.gapTop;
    right -= info.gapRight;
    bottom -= info.gapBottom;
    // Stored before the nested Layout, because the children's positions are summed through this
    // rectangle in GetOrigin.
    rect = RECT{left, top, right, bottom};
    if (control) {
        POINT o = parent ? parent->GetOrigin() : POINT{0, 0};
        // The control gets window coordinates, while the node keeps those relative to its parent.
        control->SetRect(left + o.x, top + o.y, right - left, bottom - top, GetRedraw() ? 1 : 0);
    }
    Layout(right - left, bottom - top);
}

// Adds up the offsets from this node to the root, whose own rectangle isn't counted. A node at
// 50,20 inside one at 10,5 has its origin at 60,25.
POINT YXManAlign::GetOrigin() const {
    POINT p{0, 0};
    for (const YXManAlign* n = this; n && !n->root; n = n->parent) {
        p.x += n->rect.left;
        p.y += n->rect.top;
    }
    return p;
}

// The flag of the topmost node decides for the whole tree; a node's own flag counts only where the
// climb ends.
int YXManAlign::GetRedraw() const {
    const YXManAlign* n = this;
    while (n->parent && !n->root) n = n->parent;
    return n->redraw;
}

YXManAlign* YXManAlign::FindChild(const YXConBase* c) const {
    for (const auto& child : children)
        if (child->control == c) return child.get();
    return nullptr;
}

// Searches depth first: a child's whole subtree comes before its next sibling.
YXManAlign* YXManAlign::FindDescendant(const YXConBase* c) const {
    for (const auto& child : children) {
        if (child->control == c) return child.get();
        if (YXManAlign* found = child->FindDescendant(c)) return found;
    }
    return nullptr;
}

// Steps through the direct children: null gives the first, and the last child or a control that
// isn't here gives null. A node without a control also yields null.
YXConBase* YXManAlign::NextChildControl(const YXConBase* c) const {
    if (!c) return children.empty() ? nullptr : children.front()->control;
    for (size_t i = 0; i < children.size(); ++i)
        if (children[i]->control == c) return i + 1 < children.size() ? children[i + 1]->control : nullptr;
    return nullptr;
}
