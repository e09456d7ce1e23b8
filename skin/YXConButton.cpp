// The skin button.

#include "skin/YXConButton.h"

#include "skin/YXSubBitmap.h"
#include "skin/YXWindowMain.h"

#include "app/RegisteredMessages.h"
#include "app/SkinKeywords.h"
#include "common/YXmp.h"

#include <cstdlib>

namespace {
// Draws a button from a picture strip, a flat colour or text alone, and turns mouse input into a
// command for the host. LoadAttributes fixes the kind and the frame size, which LoadAlign then
// needs for automatic sizing. The mouse methods move state between normal, over and pressed; Paint
// asks CurrentFrame which part of the strip fits state, enabled and checked. A release inside the
// button sends either the string command or a numeric one, and SetImageNum swaps the whole strip
// and resets state.
constexpr int kCommandCode = 273; // WM_COMMAND
}

YXConButton::YXConButton(YXWindowMain* ownerWindow) : YXConBase(ownerWindow) {
    // Replaces the base default: text is centred horizontally too, and DT_NOPREFIX is no longer
    // set.
    textFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
}

YXConButton::~YXConButton() = default;

int YXConButton::LoadAttributes(HWND hostWindow, YXSubBitmap* drawingSurface, Yul::YXmpData* element) {
    using namespace SkinKw::Button;
    std::wstring type, v;
    if (!element || !element->GetAttribute(kButtonControlType, type)) {
        SetLoadError(kSkinErrMissingAttribute, L"%s", {kButtonControlType});
        return 0;
    }
    // split must be settled before the picture is read, because its absolute value divides the
    // picture width. Only 1 to 5 and -3 are accepted, so the divisor cannot be 0.
    split = 4;
    if (element->GetAttribute(kSplit, v)) {
        if (v == kVal1 || v == kVal2 || v == kVal3 || v == kVal4 || v == kVal5)
            split = v[0] - L'0';
        else if (v == kValMinus3)
            split = -3;
        else {
            SetLoadError(kSkinErrBadValue, L"%s=%s", {kSplit, v});
            return 0;
        }
    }
    if (type == kValBitmap || type == kValFramebitmap || type == kValStretchframe || type == kValFillframe ||
        type == L"vframebitmap2") {
        kind = kKindImage;
        std::wstring name;
        if (!ReadValue(element, kImage, name)) {
            SetLoadError(kSkinErrMissingAttribute, L"%s", {kImage});
            return 0;
        }
        images[0] = owner ? owner->LoadImage(name) : nullptr;
        if (!images[0]) {
            SetLoadError(kSkinErrImage, L"%s", {name});
            return 0;
        }
        // Slots 1 to 5 are optional and may have gaps: the attribute with suffix 2 fills
        // images[1]. A name that is given but does not load still fails the whole control.
        for (int i = 2; i <= 6; ++i) {
            const std::wstring attribute = vek::text::FormatPrintf(L"%s%d", {kImage, i});
            if (!ReadValue(element, attribute.c_str(), name)) continue;
            images[i - 1] = owner ? owner->LoadImage(name) : nullptr;
            if (!images[i - 1]) {
                SetLoadError(kSkinErrImage, L"%s", {name});
                return 0;
            }
        }
        image = images[imageIndex];
        // A picture 400 wide with split 4 gives frames 100 wide; with split -3, a width of 300
        // gives the same.
        frameWidth = image->width / std::abs(split);
        frameHeight = image->height;
        frameLayout = (type == kValFramebitmap || type == kValFillframe) ? 1 : type == L"vframebitmap2" ? 2 : 0;
    } else if (type == kValTransparent) {
        kind = kKindTransparent;
        image = nullptr;
    } else if (type == kValColor) {
        kind = kKindColor;
        colorSurface = std::make_unique<YXSubBitmap>();
        // Only a placeholder size; OnSize recreates the surface at the control's real size.
        colorSurface->Create(1, 1);
        if (element->GetAttribute(kControlColor, v)) controlColor = ParseSkinColor(v);
        colorSurface->FillAllColorRef(controlColor);
    } else {
        SetLoadError(kSkinErrBadValue, L"%s=%s", {kButtonControlType, type});
        return 0;
    }
    if (element->GetAttribute(kFontName, v)) {
        font = owner ? owner->GetFont(v) : nullptr;
        if (!font) {
            SetLoadError(kSkinErrFontName, L"%s", {v});
            return 0;
        }
    }
    const wchar_t* textNames[] = {kText, kText2, kText3, kText4};
    for (int i = 0; i < 4; ++i)
        if (ReadValue(element, textNames[i], v)) texts[i] = v;
    if (element->GetAttribute(kFontColor, v)) fontColors[0] = ParseSkinColor(v);
    if (element->GetAttribute(kFontShadowColor, v)) shadowColors[0] = ParseSkinColor(v);
    if (element->GetAttribute(kFontColor2, v)) fontColors[1] = ParseSkinColor(v);
    if (element->GetAttribute(kFontShadowColor2, v)) shadowColors[1] = ParseSkinColor(v);
    if (element->GetAttribute(kFontColor5, v)) fontColors[5] = ParseSkinColor(v);
    if (element->GetAttribute(kFontShadowColor5, v)) shadowColors[5] = ParseSkinColor(v);
    if (element->GetAttribute(kTextAlign, v)) textFormat = ParseTextAlign(v);
    element->GetAttribute(kOnEvent, command);
    // Must follow the font colours, since SetImageNum derives state from them. An index without a
    // picture is refused and the current picture stays.
    if (element->GetAttribute(kDefaultImageNum, v)) {
        int n = SkinAtoi(v);
        if (n >= 0) SetImageNum(n, 1);
    }
    return YXConBase::LoadAttributes(hostWindow, drawingSurface, element);
}

// Runs after LoadAttributes, whose frame size it uses. Kinds without a picture keep the base
// result.
bool YXConButton::LoadAlign(Yul::YXmpData* element, SAlignInfo* info, int* error) {
    if (!YXConBase::LoadAlign(element, info, error)) return false;
    if (!image) return true;
    std::wstring v;
    if (element->GetAttribute(SkinKw::Size::kWidth, v) && v == SkinKw::Size::kValAutosize) {
        // A frame 80 wide with gaps of 5 on both sides asks for 90. Without an alignment mode the
        // right edge has to be moved as well, to stay consistent with the width.
        info->width = info->gapLeft + frameWidth + info->gapRight;
        if (info->mode == kAlignNone) info->right = info->left + info->width;
        // Only a minimum of exactly 0 is replaced by the frame width; the default of -1 stays.
        if (minWidth == 0) minWidth = frameWidth;
    }
    if (element->GetAttribute(SkinKw::Size::kHeight, v) && v == SkinKw::Size::kValAutosize) {
        info->height = frameHeight + info->gapTop + info->gapBottom;
        if (info->mode == kAlignNone) info->bottom = info->top + info->height;
        if (minHeight == 0) minHeight = frameHeight;
    }
    return true;
}

int YXConButton::CurrentFrame() const {
    // The state-5 variant (the fifth colour pair is the first set) shows the state-4 frame.
    const int s = state == 5 ? 4 : state;
    // The frame count decides how states share pictures. For split 1 to 4 disabled outranks
    // checked, and checked outranks the mouse state. With split 4, state 1 shows frame 1, checked
    // shows 2 and disabled shows 3.
    switch (split) {
    case 1:
        return 0;
    case 2:
        if (!enabled) return 0;
        if (checked) return 1;
        return s == 2 ? 1 : 0;
    case 3:
        // Three frames leave none for hovering: states 0 and 1 both show frame 0, state 2 shows 1,
        // and higher states share 2 with nothing checked or disabled.
        if (!enabled) return 0;
        if (checked) return 1;
        return s == 2 ? 1 : s >= 3 ? 2 : 0;
    case 4:
        if (!enabled) return 3;
        if (checked) return 2;
        return s >= 3 ? 3 : s;
    case 5:
        // Five frames can tell a disabled checked button (4) from a disabled unchecked one (3).
        if (!enabled) return checked ? 4 : 3;
        if (checked) return 2;
        return s;
    case -3:
        // This layout has no disabled picture: a disabled button borrows frame 0, or 2 when
        // checked. States 3 and 4 likewise fall back to 0 and 2.
        if (!enabled) return checked ? 2 : 0;
        if (checked) return 2;
        return s == 3 ? 0 : s == 4 ? 2 : s;
    default:
        return 0;
    }
}

int YXConButton::Paint() {
    const int w = rect.right - rect.left, h = rect.bottom - rect.top;
    if (w <= 0 || h <= 0) return 1;
    // Below the minimum size the button's own picture and text are skipped, but the base painting
    // still runs.
    if (IsTooSmall()) return YXConBase::Paint();
    if (kind == kKindImage && image && surface) {
        const int f = CurrentFrame();
        if (frameLayout == 1) {
            // Frames lie side by side, so frame 2 of a strip with frames 100 wide starts at x 200.
            DrawBitmapNineGrid(surface, rect, image, f * frameWidth, 0, frameWidth, image->height, 1, opacity);
        } else if (frameLayout == 2) {
            BlitBitmap(rect.left, rect.top, w, h, image, f * frameWidth, 0, frameWidth, image->height, nullptr,
                       surface->clipOn ? &surface->clip : nullptr, 0, opacity, kBlitThreeVFixedCentre, surface);
        } else {
            DrawBitmapStripFrame(surface, rect.left, rect.top, image, std::abs(split), f, 1, 0, opacity);
        }
    } else if (kind == kKindColor && colorSurface && surface) {
        DrawBitmapAt(surface, rect.left, rect.top, colorSurface.get(), 0, 0, 0, 0, opacity);
    }
    // Each state may have its own text. A disabled button, or a state whose text is empty, falls
    // back to texts[0].
    if (enabled && state >= 0 && state <= 5 && !texts[state].empty())
        DrawText(state);
    else if (!texts[0].empty())
        DrawText(0);
    return YXConBase::Paint();
}

RECT* YXConButton::GetRect(RECT* out) {
    if (!out) return out;
    // Before the control has been given an area, it reports one frame at its current position, so
    // callers get the natural size rather than an empty rectangle.
    if (IsRectEmpty(&rect))
        *out = RECT{rect.left, rect.top, rect.left + frameWidth, rect.top + frameHeight};
    else
        *out = rect;
    return out;
}

void YXConButton::OnSize(int width, int height) {
    if (kind != kKindColor || !colorSurface) return;
    // The flat colour is drawn unscaled, so the surface must match the control's size and be
    // filled anew after each recreation.
    colorSurface->Create(width, height);
    colorSurface->FillAllColorRef(controlColor);
}

int YXConButton::OnMouseMove(int x, int y, int, int* trackLeave) {
    if (x < 0 || y < 0 || x >= rect.right - rect.left || y >= rect.bottom - rect.top) return 0;
    // A pressed button stays pressed while the mouse is dragged over it, and states 3 to 5 are not
    // replaced by hovering.
    if (state != kNormal && state != kOver) return 0;
    state = kOver;
    if (!HasHoverFrame()) return 0;
    if (trackLeave) *trackLeave = 1;
    return 1;
}

int YXConButton::OnMouseLeave() {
    if (state != kOver) return 0;
    state = kNormal;
    return HasHoverFrame() ? 1 : 0;
}

int YXConButton::OnButtonDown(int button, int, int, int* capture) {
    // A press already in progress blocks a second button until OnButtonUp clears pressedButton.
    // State 5 can be pressed, unlike 3 and 4.
    if (!enabled || state == 3 || state == 4 || pressedButton || IsTooSmall()) return 0;
    if (button == 3) return 0;
    // A right click is accepted only if OnButtonUp will have a non-zero command to send.
    if (button == 2 && !rightCommandId && !id2) return 0;
    state = kPressed;
    // With the capture the release also arrives when the mouse has left the button, so the press
    // can be ended.
    if (capture) *capture = 1;
    pressedButton = button;
    return 1;
}

int YXConButton::OnButtonUp(int button, int x, int y, int, int* out) {
    if (state != kPressed || button != pressedButton) return 0;
    if (out) *out = 1;
    const bool inside = x >= 0 && y >= 0 && x < rect.right - rect.left && y < rect.bottom - rect.top;
    // Releasing outside cancels the click. state and pressedButton are reset before the
    // notification, which is sent synchronously, so a handler finds the button released.
    state = inside ? kOver : kNormal;
    pressedButton = 0;
    if (inside) {
        // A double-click counts as a left click. The string command wins over commandId, and
        // commandId over id.
        if (button == 1 || button == 4) {
            if (!command.empty())
                SendStringCommand();
            else
                NotifyHostValue(kCommandCode, static_cast<WPARAM>(commandId ? commandId : id), 0);
        } else {
            NotifyHostValue(kCommandCode, static_cast<WPARAM>(rightCommandId ? rightCommandId : id2), 0);
        }
    }
    PostRefresh();
    return 1;
}

bool YXConButton::SetImageNum(int index, int repaint) {
    // An invalid index or empty slot changes nothing, so image never becomes null here.
    if (index < 0 || index > 5 || !images[index]) return false;
    imageIndex = index;
    image = images[index];
    frameWidth = image->width / std::abs(split);
    frameHeight = image->height;
    state = kNormal;
    // A picture other than the first takes its state from the first extra font colour that is set.
    // If only fontColors[5] is set, state becomes 5, and with split 4 CurrentFrame then shows
    // frame 3.
    if (index != 0)
        for (int k = 1; k <= 5; ++k)
            if (fontColors[k] != CLR_INVALID) {
                state = k;
                break;
            }
    if (repaint && host && IsWindow(host)) Invalidate();
    return true;
}

bool YXConButton::SendStringCommand() {
    if (command.empty()) return false;
    // The host receives a pointer into command itself. The message is sent, not posted, so the
    // buffer is lent for the duration of the call, and a receiver that needs the text later must
    // copy it.
    NotifyHost(static_cast<int>(WM_YXSTRCMD), reinterpret_cast<WPARAM>(command.c_str()), nullptr);
    return true;
}
