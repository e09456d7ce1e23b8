// Pages, the page container and the region control.

#include "skin/YXConPage.h"

#include "skin/YXManAlign.h"
#include "skin/YXSubBitmap.h"

#include "app/SkinKeywords.h"
#include "common/YXmp.h"
#include "platform/gdi/LayeredWindows.h"

namespace {
// Gives pages a layout that fills their container, keeps one page of a container visible, and
// builds the GDI region a region control offers to its window. CollectPages looks the container up
// in the owner's layout tree, so it finds pages only once that tree holds them. A region control
// must go through LoadAttributes before LoadAlign, because autosizing depends on the shape and
// picture size read there. Rectangles, ellipses and rounded rectangles get their region in OnSize,
// while a bitmap region is made at load.
constexpr DWORD kPageDuration = 500;
constexpr DWORD kPageStep = 30;
constexpr int kInOutQuartic = 11;
} // namespace

// ---- page ----

YXConPage::YXConPage(YXWindowMain* ownerWindow) : YXConStatic(ownerWindow) {}

YXConPage::~YXConPage() = default;

// Writes the missing defaults into the element itself, so the base parser reads them like
// attributes from the skin. A value the skin does give is left alone.
bool YXConPage::LoadAlign(Yul::YXmpData* element, SAlignInfo* info, int* error) {
    static const std::pair<const wchar_t*, const wchar_t*> kDefaults[] = {
        {L"Align", L"left"}, {L"Width", L"100%"}, {L"Height", L"100%"}, {L"Left", L"0"}, {L"Top", L"0"}};
    std::wstring present;
    for (const auto& [name, value] : kDefaults)
        if (element && element->kind == Yul::XmpElement && !element->GetAttribute(name, present))
            element->SetAttribute(name, value);
    return YXConStatic::LoadAlign(element, info, error);
}

// ---- page container ----

YXConPageContainer::YXConPageContainer(YXWindowMain* ownerWindow)
    : YXConStatic(ownerWindow), transition(this) {
    transition.Configure(kPageDuration, kPageStep, kInOutQuartic);
}

YXConPageContainer::~YXConPageContainer() {
    // The transition was constructed with this container, so it is stopped before the members go.
    // Destroy stops it too, so Shutdown has to tolerate a second call.
    transition.Shutdown();
}

void YXConPageContainer::Destroy() {
    transition.Shutdown();
    YXConStatic::Destroy();
}

int YXConPageContainer::LoadAttributes(HWND hostWindow, YXSubBitmap* drawingSurface, Yul::YXmpData* element) {
    // The container itself draws nothing unless the skin gives it a kind.
    std::wstring present;
    if (element && element->kind == Yul::XmpElement && !element->GetAttribute(L"StaticControlType", present))
        element->SetAttribute(L"StaticControlType", L"transparent");
    return YXConStatic::LoadAttributes(hostWindow, drawingSurface, element);
}

// Goes to YXConBase directly, bypassing YXConStatic even when the skin sets StaticControlType.
int YXConPageContainer::Paint() {
    return YXConBase::Paint();
}

void YXConPageContainer::OnSize(int width, int height) {
    YXConStatic::OnSize(width, height);
}

// Starts from an empty list, so calling it again goes back to the first page. Without an owner, a
// layout root or a node for this container it returns 0 and leaves the children's visibility
// untouched. The list borrows its pointers and must be collected again when the child controls
// change.
int YXConPageContainer::CollectPages() {
    pages.clear();
    currentPage = nullptr;
    YXManAlign* root = owner ? owner->LayoutRoot() : nullptr;
    YXManAlign* node = root ? root->FindDescendant(this) : nullptr;
    if (!node) return 0;
    for (YXConBase* c = node->NextChildControl(nullptr); c; c = node->NextChildControl(c)) {
        // Children that are not pages are hidden here as well, and nothing below shows them again.
        c->visible = 0;
        if (auto* page = dynamic_cast<YXConPage*>(c)) pages.push_back(page);
    }
    if (!pages.empty()) {
        currentPage = pages.front();
        currentPage->visible = 1;
        currentPage->enabled = 1;
    }
    return static_cast<int>(pages.size());
}

// ---- region ----

YXConRgn::YXConRgn(YXWindowMain* ownerWindow) : YXConBase(ownerWindow) {}

YXConRgn::~YXConRgn() {
    if (region) DeleteObject(region);
}

int YXConRgn::LoadAttributes(HWND hostWindow, YXSubBitmap* drawingSurface, Yul::YXmpData* element) {
    using namespace SkinKw::Region;
    std::wstring v;
    if (element->GetAttribute(kType, v)) {
        if (v == kValNone)
            shape = kNone;
        else if (v == kValRect)
            shape = kRect;
        else if (v == kValEllipse)
            shape = kEllipse;
        else if (v == kValRoundrect)
            shape = kRoundRect;
        else if (v == kValBitmap)
            shape = kBitmap;
        else {
            SetLoadError(kSkinErrUnknownType, L"%s", {v});
            return 0;
        }
    }
    // The same attribute carries the corner size for a rounded rectangle and the picture name for
    // a bitmap; the other shapes do not read it.
    if (shape == kRoundRect || shape == kBitmap) {
        if (!ReadValue(element, kParam, v)) {
            SetLoadError(kSkinErrMissingAttribute, L"%s", {kParam});
            return 0;
        }
        if (shape == kRoundRect) {
            int corner[2] = {0, 0};
            SkinScanInts(v, corner, 2);
            cornerWidth = corner[0];
            cornerHeight = corner[1];
        } else {
            YXSubBitmap* picture = owner ? owner->LoadImage(v) : nullptr;
            if (!picture) {
                SetLoadError(kSkinErrImage, L"%s", {v});
                return 0;
            }
            pictureWidth = picture->width;
            pictureHeight = picture->height;
            region = CreateRegionFromBitmap(picture, 0);
        }
    }
    // An unrecognized mode falls back to RGN_OR, whereas an unrecognized type fails the load.
    mode = RGN_OR;
    if (element->GetAttribute(kMode, v)) {
        if (v == kValAnd)
            mode = RGN_AND;
        else if (v == kValXor)
            mode = RGN_XOR;
        else if (v == kValDiff)
            mode = RGN_DIFF;
        else if (v == kValCopy)
            mode = RGN_COPY;
    }
    return YXConBase::LoadAttributes(hostWindow, drawingSurface, element);
}

bool YXConRgn::LoadAlign(Yul::YXmpData* element, SAlignInfo* info, int* error) {
    if (!YXConBase::LoadAlign(element, info, error)) return false;
    if (shape != kBitmap) return true;
    std::wstring v;
    const bool autoWidth = element->GetAttribute(L"Width", v) && v == L"autosize";
    // The gaps count toward the width but not toward the right edge below, which is inclusive. A
    // 40-pixel picture with gaps of 5 on both sides gives width 50, and with left at 10 it gives
    // right = 10 + 40 - 1 = 49.
    if (autoWidth) info->width = pictureWidth + info->gapLeft + info->gapRight;
    const bool autoHeight = element->GetAttribute(L"Height", v) && v == L"autosize";
    if (autoHeight) info->height = pictureHeight + info->gapTop + info->gapBottom;
    // Right and Bottom count as "autosize" when absent.
    if (!element->GetAttribute(L"Right", v) || v == L"autosize") info->right = info->left + pictureWidth - 1;
    if (!element->GetAttribute(L"Bottom", v) || v == L"autosize")
        info->bottom = info->top + pictureHeight - 1;
    return true;
}

void YXConRgn::OnSize(int width, int height) {
    if (lastSize.cx == width && lastSize.cy == height) return;
    lastSize = SIZE{width, height};
    // A bitmap region keeps its picture's size whatever the control's size, and kNone has no
    // region to rebuild.
    if (shape != kRect && shape != kEllipse && shape != kRoundRect) return;
    // The control owns this handle, so one obtained earlier from ShapeRegion is dead after a
    // resize and must be fetched again.
    if (region) DeleteObject(region);
    if (shape == kRect)
        region = CreateRectRgn(0, 0, width, height);
    else if (shape == kEllipse)
        region = CreateEllipticRgn(0, 0, width, height);
    else
        region = CreateRoundRectRgn(0, 0, width, height, cornerWidth, cornerHeight);
    // The new region starts at 0,0. ShapeOrigin hands out a writable reference, so an offset
    // stored there for the old region must not carry over.
    origin = POINT{0, 0};
}
