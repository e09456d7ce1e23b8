// The skin static.

#include "skin/YXConStatic.h"

#include "skin/YXManTimer.h"
#include "skin/YXSubBitmap.h"
#include "skin/YXWindowMain.h"

#include "app/RegisteredMessages.h"
#include "app/SkinKeywords.h"
#include "common/YXmp.h"

#include <algorithm>

namespace {
constexpr int kCommandCode = 273; // WM_COMMAND
// LoadAttributes starts the frame timer under this key and OnTimer drops ticks with another key,
// so both must keep using the same value.
constexpr int kAnimationKey = 0;
} // namespace

YXConStatic::YXConStatic(YXWindowMain* ownerWindow) : YXConBase(ownerWindow) {}

YXConStatic::~YXConStatic() = default;

// Reads the type first, then the attributes that belong to that type, then the font, texts,
// colours and click settings that the types share. Missing pictures and fonts are recorded with
// SetLoadError and loading goes on. The base class runs last and decides the result.
int YXConStatic::LoadAttributes(HWND hostWindow, YXSubBitmap* drawingSurface, Yul::YXmpData* element) {
    using namespace SkinKw::Static;
    // A null element or a missing type attribute leaves the control transparent. The bitmap and
    // colour branches can therefore use element without a check: type differs from the default
    // only after a successful read from it.
    std::wstring type = kValTransparent, v;
    if (element && element->kind == Yul::XmpElement) element->GetAttribute(kStaticControlType, type);
    if (type == kValBitmap) {
        kind = kKindImage;
        std::wstring name;
        // Missing pictures are recorded but do not fail a static: it loads without them.
        if (!ReadValue(element, kImage, name)) {
            SetLoadError(kSkinErrMissingAttribute, L"%s", {kImage});
        } else if (!(images[0] = owner ? owner->LoadImage(name) : nullptr)) {
            SetLoadError(kSkinErrImage, L"%s", {name});
        }
        // The attribute suffix counts from 1 but the array from 0, so the name ending in 3 fills
        // images[2]. Slots without an attribute stay null, and SetImageNum refuses to select them.
        for (int i = 2; i <= 6; ++i) {
            const std::wstring attribute = vek::text::FormatPrintf(L"%s%d", {kImage, i});
            if (!ReadValue(element, attribute.c_str(), name)) continue;
            images[i - 1] = owner ? owner->LoadImage(name) : nullptr;
            if (!images[i - 1]) SetLoadError(kSkinErrImage, L"%s", {name});
        }
        image = images[imageIndex];
        // A missing image type means kTile, while a word that is not in the table keeps kModeNone,
        // which draws the picture's top-left part unscaled.
        imageMode = kModeNone;
        if (element->GetAttribute(kImageType, v)) {
            static const struct {
                const wchar_t* word;
                int mode;
            } kModes[] = {
                {kValTile, kTile},           {kValStretch, kStretch},           {kValFrame, kFrame},
                {kValFillframe, kFillFrame}, {kValStretchframe, kStretchFrame}, {kValHframe, kHFrame},
                {kValVframe, kVFrame},       {kValAnimation, kAnimation},       {kValStretchanimation, kStretchAnimation},
                {kValTileanimation, kTileAnimation}, {kValRatio, kRatio},
            };
            for (const auto& m : kModes)
                if (v == m.word) imageMode = m.mode;
        } else {
            imageMode = kTile;
        }
        if (imageMode == kAnimation || imageMode == kStretchAnimation || imageMode == kTileAnimation) {
            aniSplit = 1;
            if (element->GetAttribute(kAniSplit, v)) aniSplit = SkinAtoi(v);
            aniFrame = 0;
            int delay = 1000;
            if (element->GetAttribute(kAnimDelay, v)) delay = SkinAtoi(v);
            // Two attribute names set the same delay. This one is read last, so it wins when both
            // are present.
            if (element->GetAttribute(kAniDelay, v)) delay = SkinAtoi(v);
            if (imageMode == kTileAnimation) workSurface1 = std::make_unique<YXSubBitmap>();
            // A delay of zero or less is raised to 1 before the cast, as a negative number would
            // turn into a huge UINT.
            if (owner && owner->Timers()) owner->Timers()->Start(this, kAnimationKey, static_cast<UINT>(std::max(delay, 1)));
        }
    } else if (type == kValTransparent) {
        kind = kKindTransparent;
    } else if (type == kValColor) {
        kind = kKindColor;
        colorSurface = std::make_unique<YXSubBitmap>();
        colorSurface->Create(1, 1);
        if (element->GetAttribute(kControlColor, v)) controlColor = ParseSkinColor(v);
        colorSurface->FillAllColorRef(controlColor);
    } else {
        // An unknown type ends the load here with 0. The base class does not read its attributes
        // and kind keeps its earlier value.
        SetLoadError(kSkinErrBadValue, L"%s=%s", {kStaticControlType, type});
        return 0;
    }
    if (element && element->GetAttribute(kFontName, v)) {
        font = owner ? owner->GetFont(v) : nullptr;
        if (!font) SetLoadError(kSkinErrFontName, L"%s", {v});
    }
    const wchar_t* textNames[] = {kText, kText2, kText3, kText4, kText5, kText6};
    for (int i = 0; i < 6; ++i)
        if (ReadValue(element, textNames[i], v)) texts[i] = v;
    // The shadow colour is looked up only when a font colour is given; on its own it has no
    // effect.
    if (element && element->GetAttribute(kFontColor, v)) {
        *currentFontColor = ParseSkinColor(v);
        if (element->GetAttribute(kFontShadowColor, v)) *currentShadowColor = ParseSkinColor(v);
    }
    if (element && element->GetAttribute(kTextAlign, v)) textFormat = ParseTextAlign(v);
    if (element) element->GetAttribute(kOnEvent, command);
    // The number is zero-based: 1 selects the picture whose attribute ends in 2. SetImageNum
    // rejects values above 5 and empty slots, which leaves the first picture selected.
    if (element && element->GetAttribute(kDefaultImageNum, v)) {
        int n = SkinAtoi(v);
        if (n >= 0) SetImageNum(n);
    }
    if (element && element->GetAttribute(kNotifyClick, v)) clickMode = SkinAtoi(v);
    return YXConBase::LoadAttributes(hostWindow, drawingSurface, element);
}

// Lets the base class fill in the layout first, then replaces the sizes marked autosize with the
// picture's size plus the gaps. It measures image, so LoadAttributes must have run before; without
// a picture the base layout stands.
bool YXConStatic::LoadAlign(Yul::YXmpData* element, SAlignInfo* info, int* error) {
    if (!YXConBase::LoadAlign(element, info, error)) return false;
    if (!image) return true;
    const bool animated = imageMode == kAnimation || imageMode == kStretchAnimation || imageMode == kTileAnimation;
    const int frames = animated && aniSplit > 0 ? aniSplit : 1;
    std::wstring v;
    if (element->GetAttribute(SkinKw::Size::kWidth, v) && v == SkinKw::Size::kValAutosize) {
        // An animation strip counts with one frame only. A 120 pixel strip of 3 frames with gaps
        // of 5 and 5 gives 40 + 10 = 50; with no alignment and left at 10, right becomes 60.
        info->width = image->width / frames + info->gapLeft + info->gapRight;
        if (info->mode == kAlignNone) info->right = info->left + info->width;
        if (minWidth == 0) minWidth = image->width;
    }
    if (element->GetAttribute(SkinKw::Size::kHeight, v) && v == SkinKw::Size::kValAutosize) {
        info->height = image->height + info->gapTop + info->gapBottom;
        // Without alignment the far edge was set before the picture height was known, so it has to
        // follow the new height.
        if (info->mode == kAlignNone) info->bottom = info->top + info->height;
        if (minHeight == 0) minHeight = image->height;
    }
    return true;
}

void YXConStatic::PaintImage(double alpha) {
    if (!image || !surface || !image->HasSurface()) return;
    const int w = rect.right - rect.left, h = rect.bottom - rect.top;
    // Strips count at least one frame however the skin wrote AniSplit.
    const int frames = aniSplit > 0 ? aniSplit : 1;
    switch (imageMode) {
    case kTile:
        DrawBitmapTiled(surface, rect, image, 0, 0, image->width, image->height, POINT{0, 0}, alpha);
        break;
    case kStretch:
        DrawBitmapStretched(surface, rect, image, 0, image->width, image->height, alpha);
        break;
    case kRatio:
        DrawBitmapFitted(surface, rect, image, true, alpha);
        break;
    case kFrame:
    case kFillFrame:
    case kStretchFrame:
        // The three frame modes have consecutive values, so the subtraction passes 0, 1 or 2 as
        // the nine-grid variant. Reordering the Mode enum would break this.
        DrawBitmapNineGrid(surface, rect, image, 0, 0, image->width, image->height, imageMode - kFrame, alpha);
        break;
    case kHFrame:
        DrawBitmapThreePart(surface, rect, image, kBlitThreeH, alpha);
        break;
    case kVFrame:
        DrawBitmapThreePart(surface, rect, image, kBlitThreeV, alpha);
        break;
    case kAnimation:
        DrawBitmapStripFrame(surface, rect.left, rect.top, image, frames, aniFrame % frames, 1, 0, alpha);
        break;
    case kStretchAnimation: {
        const int fw = image->width / frames;
        // Only the current frame's columns are stretched: in a 200 pixel strip of 4 frames, frame
        // 2 starts at column 100 and is 50 wide.
        DrawBitmapStretched(surface, rect, image, (aniFrame % frames) * fw, fw, image->height, alpha);
        break;
    }
    case kTileAnimation: {
        const int fw = image->width / frames;
        DrawBitmapTiled(surface, rect, image, (aniFrame % frames) * fw, 0, fw, image->height, POINT{0, 0}, alpha);
        break;
    }
    default: // none: the picture's top-left part, unscaled
        DrawBitmapAt(surface, rect.left, rect.top, image, 0, 0, std::min(image->width, w), std::min(image->height, h),
                     alpha);
        break;
    }
}

// Draws the picture or colour first and the text over it, then lets the base class paint. An empty
// rectangle counts as done and returns 1; a control that is too small skips its own content but
// still reaches the base class.
int YXConStatic::Paint() {
    const int w = rect.right - rect.left, h = rect.bottom - rect.top;
    if (w <= 0 || h <= 0) return 1;
    if (IsTooSmall()) return YXConBase::Paint();
    if (kind == kKindImage)
        PaintImage(opacity);
    else if (kind == kKindColor && colorSurface && surface)
        DrawBitmapStretched(surface, rect, colorSurface.get(), 0, colorSurface->width, colorSurface->height, opacity);
    if (!texts[0].empty()) DrawText(0);
    return YXConBase::Paint();
}

void YXConStatic::OnSize(int width, int) {
    if (kind != kKindColor || !colorSurface) return;
    // One row of the colour, as wide as the control, stretched down over it:
    // the same picture as a control-sized one (the stretch picks rows), which
    // took 8 MB for a colour behind a full-screen video.
    colorSurface->Create(std::max(width, 1), 1);
    colorSurface->FillAllColorRef(controlColor);
}

void YXConStatic::SetText(const std::wstring& text, int index) {
    YXConBase::SetText(text, index);
}

void YXConStatic::Update() {
    // Filling again before the paint makes a controlColor changed since the last fill show up
    // without a resize.
    if (kind == kKindColor && colorSurface) colorSurface->FillAllColorRef(controlColor);
    if (!PaintHeld()) Paint();
}

void YXConStatic::OnTimer(int key) {
    if (key != kAnimationKey || IsRectEmpty(&rect)) return;
    // Wraps after the last frame: with a split of 4 the sequence is 0, 1, 2, 3, 0. A split below 1
    // counts as 1, which keeps the modulo from dividing by zero.
    aniFrame = (aniFrame + 1) % (aniSplit > 0 ? aniSplit : 1);
    Invalidate();
}

BOOL YXConStatic::HitTest(int x, int y) {
    // A non-client hit code or a tooltip claims the hit without looking at the point, even if
    // clicks are off. Otherwise only a visible, enabled control with a click mode can be hit.
    if (ncHitTest >= 0 || !tooltip.empty()) return TRUE;
    if (clickMode != 0 && visible && enabled) return YXConBase::HitTest(x, y);
    return FALSE;
}

bool YXConStatic::SendStringOrCommand() {
    if (!command.empty()) {
        // The host receives a pointer into command, not a copy, so the string must stay unchanged
        // for as long as the host reads it.
        NotifyHost(static_cast<int>(WM_YXSTRCMD), reinterpret_cast<WPARAM>(command.c_str()), nullptr);
        return true;
    }
    // Without a command string the numeric id is sent; commandId takes precedence and id is used
    // when it is 0.
    NotifyHostValue(kCommandCode, static_cast<WPARAM>(commandId ? commandId : id), 0);
    return true;
}

int YXConStatic::OnButtonDown(int button, int, int, int* capture) {
    if (!enabled) return 0;
    // A single click only arms here and captures the mouse; the command goes out in OnButtonUp.
    // Double-click mode sends at once on button code 4.
    if (clickMode == 1 && button == 1) {
        pressed = 1;
        if (capture) *capture = 1;
        return 1;
    }
    if (clickMode == 2 && button == 4) SendStringOrCommand();
    return 0;
}

int YXConStatic::OnButtonUp(int, int x, int y, int, int* out) {
    if (clickMode != 1) return 0;
    if (out) *out = 1;
    // Coordinates count from the control's corner, and the far edges are outside: a width of 80
    // accepts x from 0 to 79. Releasing outside cancels the click.
    const bool inside = x >= 0 && y >= 0 && x < rect.right - rect.left && y < rect.bottom - rect.top;
    if (pressed && inside) SendStringOrCommand();
    pressed = 0;
    return 0;
}

bool YXConStatic::SetImageNum(int index) {
    if (index < 0 || index > 5 || !images[index]) return false;
    imageIndex = index;
    image = images[index];
    // LoadAttributes also selects a picture through this method, at a time when there may be no
    // window yet, so a redraw is requested only for a live host.
    if (host && IsWindow(host)) Invalidate();
    return true;
}
