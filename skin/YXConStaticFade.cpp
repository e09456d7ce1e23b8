// The fading static, the image frame and the mouse-over static.

#include "skin/YXConStaticFade.h"

#include "skin/YXManAlign.h"
#include "skin/YXManTimer.h"
#include "skin/YXSubBitmap.h"
#include "skin/YXWindowMain.h"

#include "app/RegisteredMessages.h"
#include "app/SkinKeywords.h"
#include "common/YXmp.h"

#include <algorithm>
#include <cwctype>
#include <functional>

namespace {

constexpr int kFadeCommandCode = 273; // WM_COMMAND
constexpr int kFadeEasing = 22;
constexpr int kMouseOverEasing = 11;
constexpr UINT kCursorCheckPeriod = 200;
constexpr int kCursorMargin = 10;

// Takes coordinates relative to the control. The far edges are outside, so a width of 10 accepts 0
// to 9 and a zero size accepts nothing.
bool ContainsPoint(int x, int y, int width, int height) {
    return x >= 0 && y >= 0 && x < width && y < height;
}

// Accepts "1" and the word true in upper, lower or mixed case; other values, including an empty
// one, count as false.
bool FlagInAnyCase(const std::wstring& value) {
    if (value == L"1") return true;
    std::wstring lower = value;
    for (wchar_t& c : lower)
        c = static_cast<wchar_t>(std::towlower(c));
    return lower == L"true";
}

// Every control anchored below `node`, depth first.
void ForEachBelow(const YXManAlign* node, const std::function<void(YXConBase*)>& visit) {
    // A null node ends the walk, so callers can pass a failed lookup straight in. The starting
    // node's own control is not visited, and nodes without a control are still searched for
    // controls below them.
    if (!node) return;
    for (const auto& child : node->Children()) {
        if (child->control) visit(child->control);
        ForEachBelow(child.get(), visit);
    }
}

} // namespace

// ---- fading static ----

YXConStaticFade::YXConStaticFade(YXWindowMain* ownerWindow) : YXConBase(ownerWindow) {}

YXConStaticFade::~YXConStaticFade() {
    // The transition was given a pointer to this control, so it is shut down before the members it
    // works with go away. Destroy does the same but keeps the object, so Shutdown can run twice on
    // one transition.
    if (transition) transition->Shutdown();
}

void YXConStaticFade::Destroy() {
    if (transition) transition->Shutdown();
    YXConBase::Destroy();
}

int YXConStaticFade::ImageTypeOf(const std::wstring& word) {
    using namespace SkinKw::StaticFade;
    static const struct {
        const wchar_t* word;
        int type;
    } kTypes[] = {
        {kValTile, kTile},
        {kValStretch, kStretch},
        {kValFrame, kFrame},
        {kValFillframe, kFillFrame},
        {kValHframe, kHFrame},
        {kValVframe, kVFrame},
        {kValAnimation, kAnimation},
        {kValStretchanimation, kStretchAnimation},
        {kValTileanimation, kTileAnimation},
        {kValRatio, kRatio},
        {kValRationofill, kRatioNoFill},
    };
    for (const auto& t : kTypes)
        if (word == t.word) return t.type;
    // A word outside the table selects the picture's own size, drawn unscaled from the top-left
    // corner.
    return kOwnSize;
}

// Loads the pictures or colour and the shared settings, then prepares the surfaces for fading and
// starts the frame timer. The order matters: the surfaces are made from displayed, which depends
// on the picture slots and on the default picture number read before. The element must not be
// null.
int YXConStaticFade::LoadAttributes(HWND hostWindow, YXSubBitmap* drawingSurface, Yul::YXmpData* element) {
    using namespace SkinKw::StaticFade;
    std::wstring type = kValTransparent, v;
    element->GetAttribute(kStaticFadeControlType, type);
    if (type == kValBitmap) {
        kind = kKindBitmap;
        std::wstring name;
        // As with the static, a missing picture is recorded and the control loads without it.
        if (!ReadValue(element, kImage, name))
            SetLoadError(kSkinErrMissingAttribute, L"%s", {kImage});
        else if (!(images[0] = owner ? owner->LoadImage(name) : nullptr))
            SetLoadError(kSkinErrImage, L"%s", {name});
        for (int i = 2; i <= 6; ++i) {
            const std::wstring attribute = vek::text::FormatPrintf(L"%s%d", {kImage, i});
            if (!ReadValue(element, attribute.c_str(), name)) continue;
            images[i - 1] = owner ? owner->LoadImage(name) : nullptr;
            if (!images[i - 1]) SetLoadError(kSkinErrImage, L"%s", {name});
        }
        if (element->GetAttribute(kImageType, v)) imageType = ImageTypeOf(v);
        if (IsAnimationType()) {
            if (element->GetAttribute(kAniSplit, v)) aniSplit = SkinAtoi(v);
            // The animation code divides by this number and takes remainders with it, in layout,
            // paint and the frame step, so it must be at least 1 here.
            if (aniSplit < 1) aniSplit = 1;
            if (element->GetAttribute(kAnimDelay, v)) aniDelay = SkinAtoi(v);
            if (element->GetAttribute(kAniDelay, v)) aniDelay = SkinAtoi(v);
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
        SetLoadError(kSkinErrBadValue, L"%s=%s", {kStaticFadeControlType, type});
        return 0;
    }
    if (element->GetAttribute(kFadeDelay, v)) fadeDelay = SkinAtoi(v);
    if (element->GetAttribute(kFadeAmount, v)) fadeAmount = SkinAtoi(v);
    if (element->GetAttribute(L"VariableSize", v)) variableSize = FlagInAnyCase(v);
    if (element->GetAttribute(kFontName, v)) {
        font = owner ? owner->GetFont(v) : nullptr;
        if (!font) SetLoadError(kSkinErrFontName, L"%s", {v});
    }
    const wchar_t* textNames[] = {kText, kText2, kText3, kText4, kText5, kText6};
    for (int i = 0; i < 6; ++i)
        if (ReadValue(element, textNames[i], v)) texts[i] = v;
    if (element->GetAttribute(kFontColor, v)) {
        *currentFontColor = ParseSkinColor(v);
        if (element->GetAttribute(kFontShadowColor, v)) *currentShadowColor = ParseSkinColor(v);
    }
    if (element->GetAttribute(kTextAlign, v)) textFormat = ParseTextAlign(v);
    element->GetAttribute(kOnEvent, command);
    if (element->GetAttribute(kDefaultImageNum, v)) {
        const int n = SkinAtoi(v);
        // Checked against both the range and the loaded slots, so a bad number keeps the current
        // index instead of selecting an empty picture.
        if (n >= 0 && n <= 5 && images[n]) imageIndex = n;
    }
    if (element->GetAttribute(kNotifyClick, v)) clickMode = SkinAtoi(v);

    displayed = images[imageIndex];
    if (displayed && displayed->HasSurface()) {
        // Frame steps cut from this private copy of the whole strip, so they do not depend on
        // displayed, which OnFadeStep later points at blend.
        stripCopy = std::make_unique<YXSubBitmap>();
        stripCopy->CopyFrom(*displayed);
        nextFrame = std::make_unique<YXSubBitmap>();
        // One frame of the strip: the frame step draws the next one into it.
        nextFrame->Create(std::max(1, displayed->width / (IsAnimationType() ? aniSplit : 1)),
                          displayed->height);
        // Draws frame 0 into nextFrame, so a fade that starts before the first frame step already
        // has a picture to blend in. A 400 pixel strip with a split of 4 gives a surface 100 wide.
        DrawBitmapStripFrame(nextFrame.get(), 0, 0, stripCopy.get(), IsAnimationType() ? aniSplit : 1, 0, 1,
                             0, 1.0);
    }
    previous = std::make_unique<YXSubBitmap>();
    // OnSize gives blend the control's size, as that is not known here. OnFadeStep returns early
    // as long as blend has no surface.
    blend = std::make_unique<YXSubBitmap>();
    // With either value at zero there is no transition object, and TakeTransition then does
    // nothing.
    if (fadeAmount != 0 && fadeDelay != 0) {
        transition = std::make_unique<SkinTransition>(this);
        // The first argument is the product of the two settings and the second is the delay: an
        // amount of 20 and a delay of 50 give 1000 and 50.
        transition->Configure(static_cast<DWORD>(fadeAmount) * static_cast<DWORD>(fadeDelay),
                              static_cast<DWORD>(fadeDelay), kFadeEasing);
    }
    if (IsAnimationType() && aniDelay > 0 && owner && owner->Timers())
        owner->Timers()->Start(this, kFrameTimerKey, static_cast<UINT>(aniDelay));
    return YXConBase::LoadAttributes(hostWindow, drawingSurface, element);
}

// Works on displayed, so LoadAttributes must come first. Autosize replaces the base class's width
// or height with one frame's size plus the gaps, and without alignment it moves the right or
// bottom edge to match.
bool YXConStaticFade::LoadAlign(Yul::YXmpData* element, SAlignInfo* info, int* error) {
    if (!YXConBase::LoadAlign(element, info, error)) return false;
    if (!displayed) return true;
    const int frames = IsAnimationType() ? aniSplit : 1;
    std::wstring v;
    if (element->GetAttribute(SkinKw::Size::kWidth, v) && v == SkinKw::Size::kValAutosize) {
        info->width = displayed->width / frames + info->gapLeft + info->gapRight;
        if (info->mode == kAlignNone) info->right = info->left + info->width;
        if (minWidth == 0) minWidth = displayed->width;
    }
    if (element->GetAttribute(SkinKw::Size::kHeight, v) && v == SkinKw::Size::kValAutosize) {
        info->height = displayed->height + info->gapTop + info->gapBottom;
        if (info->mode == kAlignNone) info->bottom = info->top + info->height;
        if (minHeight == 0) minHeight = displayed->height;
    }
    return true;
}

int YXConStaticFade::Paint() {
    // An empty or too small control returns before the text and the base class paint, unlike the
    // plain static, which still calls its base when too small.
    if (IsRectEmpty(&rect) || IsTooSmall()) return 1;
    // This is a loaded picture until the first fade step, and the blend surface from then on.
    YXSubBitmap* picture = displayed;
    if (kind == kKindBitmap && picture && picture->HasSurface() && surface) {
        const int w = Width(), h = Height();
        switch (imageType) {
        case kTile:
            DrawBitmapTiled(surface, rect, picture, 0, 0, picture->width, picture->height, POINT{0, 0},
                            opacity);
            break;
        case kStretch:
            DrawBitmapStretched(surface, rect, picture, 0, picture->width, picture->height, opacity);
            break;
        case kFrame:
            DrawBitmapNineGrid(surface, rect, picture, 0, 0, picture->width, picture->height, 0, opacity);
            break;
        case kFillFrame:
            DrawBitmapNineGrid(surface, rect, picture, 0, 0, picture->width, picture->height, 1, opacity);
            break;
        case kHFrame:
            DrawBitmapThreePart(surface, rect, picture, kBlitThreeH, opacity);
            break;
        case kVFrame:
            DrawBitmapThreePart(surface, rect, picture, kBlitThreeV, opacity);
            break;
        case kAnimation:
            DrawBitmapStripFrame(surface, rect.left, rect.top, picture, aniSplit, aniFrame % aniSplit, 1, 0,
                                 opacity);
            break;
        case kStretchAnimation: {
            // Integer division drops leftover columns: a 205 pixel strip of 4 frames uses 51 per
            // frame, and frame 3 starts at column 153.
            const int fw = picture->width / aniSplit;
            DrawBitmapStretched(surface, rect, picture, (aniFrame % aniSplit) * fw, fw, picture->height,
                                opacity);
            break;
        }
        case kTileAnimation:
            DrawBitmapTiled(surface, rect, picture, 0, 0, picture->width, picture->height, POINT{0, 0}, 1.0);
            break;
        case kRatio:
            DrawBitmapFitted(surface, rect, picture, true, opacity);
            break;
        case kRatioNoFill:
            DrawBitmapStretched(surface, rect, picture, 0, picture->width, picture->height, 1.0);
            break;
        default:
            DrawBitmapAt(surface, rect.left, rect.top, picture, 0, 0, std::min(picture->width, w),
                         std::min(picture->height, h), opacity);
            break;
        }
    } else if (kind == kKindColor && colorSurface && surface) {
        DrawBitmapAt(surface, rect.left, rect.top, colorSurface.get(), 0, 0, 0, 0, opacity);
    }
    if (!texts[0].empty()) DrawText(0);
    return YXConBase::Paint();
}

void YXConStaticFade::OnSize(int width, int height) {
    // The surface is recreated only on a real size change, so a repeated size message leaves a
    // running fade's picture alone. With variableSize the new surface gets the next frame at full
    // opacity right away, without waiting for a fade step.
    if (blend && (blend->width != width || blend->height != height)) {
        blend->Create(width, height);
        if (variableSize && nextFrame && nextFrame->HasSurface() && blend->HasSurface()) {
            const RECT whole{0, 0, blend->width, blend->height};
            DrawBitmapFitted(blend.get(), whole, nextFrame.get(),
                             imageType == kRatio || imageType == kRatioNoFill, 1.0);
        }
    }
    if (kind == kKindColor && colorSurface) {
        colorSurface->Create(width, height);
        colorSurface->FillAllColorRef(controlColor);
    }
}

void YXConStaticFade::SetText(const std::wstring& text, int index) {
    YXConBase::SetText(text, index);
}

// Carries the transition's progress into the control when it updates. Several ticks since the last
// update collapse into one step with the newest progress. The end is taken after the step, so the
// last progress is applied before OnFadeEnd runs.
void YXConStaticFade::TakeTransition() {
    if (!transition) return;
    const unsigned ticks = transition->Ticks();
    if (ticks != seenTicks_) {
        seenTicks_ = ticks;
        OnFadeStep(transition->Progress());
    }
    if (transition->TakeEnded()) OnFadeEnd();
}

void YXConStaticFade::Update() {
    // Must come before the paint, since a fade step changes which surface displayed points to.
    TakeTransition();
    if (kind == kKindColor && colorSurface) colorSurface->FillAllColorRef(controlColor);
    if (!PaintHeld()) Paint();
}

// Nothing to refresh in the plain fading static; the image frame rebuilds its reflection under
// this name.
void YXConStaticFade::UpdateEffects() {}

// The plain fading static has no work at the end of a fade: displayed keeps pointing at blend,
// which holds the last step.
void YXConStaticFade::OnFadeEnd() {}

void YXConStaticFade::OnFadeStep(double progress) {
    if (!displayed || !nextFrame || !nextFrame->HasSurface() || !blend || !blend->HasSurface()) return;
    // Both pictures are drawn partly transparent, so the last step's mix must be cleared or it
    // would show through and add up.
    blend->FillAll(0);
    const RECT whole{0, 0, blend->width, blend->height};
    if (previous && previous->HasSurface())
        DrawBitmapFitted(blend.get(), whole, previous.get(), true, 1.0 - progress);
    // The two opacities add up to 1: at progress 0.25 the previous picture has 0.75 and the next
    // one 0.25.
    DrawBitmapFitted(blend.get(), whole, nextFrame.get(), true, progress);
    displayed = blend.get();
    Invalidate();
}

// Two timers take turns. A frame step stops the frame timer and starts the pause timer, whose tick
// stops itself and starts the frame timer again. With aniDelay 100 and fadeDelay 50 the steps are
// therefore about 150 apart.
void YXConStaticFade::OnTimer(int key) {
    if (key == kFrameTimerKey) {
        // Returns before the timers are switched, so an empty control skips the step but keeps its
        // frame timer for when it gets a size.
        if (IsRectEmpty(&rect)) return;
        aniFrame = (aniFrame + 1) % aniSplit;
        if (nextFrame && stripCopy && stripCopy->HasSurface()) {
            // Frames may have transparent parts, so the last frame is wiped before the next one is
            // drawn into the same surface.
            nextFrame->FillAll(0);
            DrawBitmapStripFrame(nextFrame.get(), 0, 0, stripCopy.get(), aniSplit, aniFrame, 1, 0, 1.0);
        }
        if (owner && owner->Timers()) {
            owner->Timers()->Stop(this, kFrameTimerKey);
            // A fadeDelay of zero or less still waits 1, because the animation goes on only
            // through the pause timer's tick.
            owner->Timers()->Start(this, kPauseTimerKey, static_cast<UINT>(std::max(fadeDelay, 1)));
        }
        Invalidate();
    } else if (key == kPauseTimerKey) {
        // The pause after a frame step is over: the frame timer goes on.
        if (!owner || !owner->Timers()) return;
        owner->Timers()->Stop(this, kPauseTimerKey);
        if (aniDelay > 0) owner->Timers()->Start(this, kFrameTimerKey, static_cast<UINT>(aniDelay));
    }
}

// Sends the command string if there is one, else a command with commandId, or id when that is 0.
// The string goes out as a pointer into command and must stay unchanged while the host reads it.
void YXConStaticFade::SendClick() {
    if (!command.empty())
        NotifyHost(static_cast<int>(WM_YXSTRCMD), reinterpret_cast<WPARAM>(command.c_str()), nullptr);
    else
        NotifyHostValue(kFadeCommandCode, static_cast<WPARAM>(commandId ? commandId : id), 0);
}

int YXConStaticFade::OnButtonDown(int button, int x, int y, int* capture) {
    if (!enabled) return 0;
    // Arms the click and captures the mouse so that the release reaches OnButtonUp, which does the
    // sending.
    if (clickMode == 1 && button == 1 && ContainsPoint(x, y, Width(), Height())) {
        pressed = 1;
        if (capture) *capture = 1;
        return 1;
    }
    if (clickMode == 2 && button == 4) SendClick();
    return 0;
}

int YXConStaticFade::OnButtonUp(int button, int x, int y, int, int* out) {
    if (clickMode != 1 || button != 1) return 0;
    if (out) *out = 1;
    const bool wasPressed = pressed != 0;
    // Cleared before SendClick, so code that runs during the notification already sees the press
    // as finished.
    pressed = 0;
    if (wasPressed && ContainsPoint(x, y, Width(), Height())) SendClick();
    return 0;
}

BOOL YXConStaticFade::HitTest(int x, int y) {
    // A cursor or tooltip claims the hit whatever the point and even with clicks off; the position
    // is checked only for clickable controls.
    if (cursor || !tooltip.empty()) return TRUE;
    if (clickMode != 0 && visible && enabled && ContainsPoint(x, y, Width(), Height())) return TRUE;
    return FALSE;
}

// ---- image frame ----

YXConImageFrame::YXConImageFrame(YXWindowMain* ownerWindow) : YXConStaticFade(ownerWindow) {}

YXConImageFrame::~YXConImageFrame() = default;

// Forces the bitmap type into the element before the fading static loads, because that load reads
// the type from there. The skin's own type value is overwritten.
int YXConImageFrame::LoadAttributes(HWND hostWindow, YXSubBitmap* drawingSurface, Yul::YXmpData* element) {
    using namespace SkinKw::ImageFrame;
    // An image frame always shows a picture.
    element->SetAttribute(kStaticFadeControlType, kValBitmap);
    std::wstring v;
    struct {
        const wchar_t* name;
        YXSubBitmap** slot;
    } overlaps[] = {{kOverlapImage, &overlap1}, {kOverlapImage2, &overlap2}};
    // Each entry points at its member, so the load writes the picture straight into overlap1 or
    // overlap2. Both are optional, and a failed one is recorded and stays null.
    for (auto& o : overlaps) {
        if (!ReadValue(element, o.name, v)) continue;
        *o.slot = owner ? owner->LoadImage(v) : nullptr;
        if (!*o.slot) SetLoadError(kSkinErrImage, L"%s", {v});
    }
    if (element->GetAttribute(kReflectEffect, v)) reflect = v == kValTrue || v == kVal1;
    if (element->GetAttribute(kReflectDistance, v)) reflectDistance = SkinAtoi(v);
    return YXConStaticFade::LoadAttributes(hostWindow, drawingSurface, element);
}

// Mirrors the lower half of the picture into the target and fades it out downwards. It uses the
// target as it is, without resizing it, so MakeReflection and UpdateEffects share this code.
void YXConImageFrame::BuildReflection(const YXSubBitmap* picture, YXSubBitmap* target) {
    if (!picture || !picture->HasSurface() || !target || !target->HasSurface()) return;
    // Rounds down: 101 rows give 50, and a picture with a single row gives none and is skipped.
    const int rows = static_cast<int>(picture->height * 0.5);
    if (rows < 1) return;
    // The picture's lower half, upside down: its last row first.
    YXSubBitmap flipped;
    flipped.Create(picture->width, rows);
    if (!flipped.HasSurface()) return;
    for (int i = 0; i < rows; ++i)
        std::copy_n(picture->Row(picture->height - 1 - i), picture->width, flipped.Row(i));
    target->FillAll(0);
    DrawBitmapStretched(target, RECT{0, 0, target->width, rows}, &flipped, 0, flipped.width, flipped.height,
                        1.0);
    // Held while the pixel rows are changed directly; Paint takes the same lock when it draws the
    // reflection.
    std::lock_guard<std::recursive_mutex> lock(target->lock);
    // The row count comes from the picture, not from the target, so it is limited here to keep Row
    // within a lower target.
    const int n = std::min(rows, target->height);
    for (int i = 0; i < n; ++i) {
        // The strength falls from one half towards zero: with 50 rows, row 0 gets 0.5, row 25 gets
        // 0.25 and row 49 gets 0.01.
        const double f = static_cast<double>(rows - i) / rows * 0.5;
        DWORD* row = target->Row(i);
        for (int x = 0; x < target->width; ++x) {
            const DWORD p = row[x];
            // The colours are scaled by the new alpha as well. Opaque white in row 0 gets alpha
            // 127 (255 * 0.5, rounded down), and each channel becomes 255 * 127 / 255 = 127.
            const DWORD a = static_cast<DWORD>(f * static_cast<double>(p >> 24));
            const DWORD r = ((p >> 16) & 0xFF) * a / 255;
            const DWORD g = ((p >> 8) & 0xFF) * a / 255;
            const DWORD b = (p & 0xFF) * a / 255;
            row[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
}

void YXConImageFrame::MakeReflection() {
    const int w = Width(), h = static_cast<int>(Height() * 0.5);
    // A control less than two pixels high has no room for a reflection, and the pointer stays
    // null, which Paint checks for.
    if (w < 1 || h < 1) return;
    reflection = std::make_unique<YXSubBitmap>();
    reflection->Create(w, h);
    BuildReflection(displayed, reflection.get());
}

int YXConImageFrame::Paint() {
    // The base paints the picture and the text first, so the overlays drawn after it cover both.
    // Its result is not used.
    YXConStaticFade::Paint();
    if (IsRectEmpty(&rect) || IsTooSmall() || !surface) return 1;
    // Later overlays lie on top, so overlap2 covers overlap1. Both are stretched to the whole
    // control, and unset ones are skipped.
    for (YXSubBitmap* o : {overlap1, overlap2})
        if (o && o->HasSurface()) DrawBitmapStretched(surface, rect, o, 0, o->width, o->height, 1.0);
    if (reflect) {
        // Built on first use and after a size change, since OnSize discards it.
        if (!reflection) MakeReflection();
        const int h = Height();
        // The reflection lies below the control: with a bottom edge at 110, a height of 100 and a
        // distance of 4 it runs from 114 to 164. This is the height MakeReflection uses, so it is
        // not scaled.
        reflectionRect = RECT{rect.left, rect.bottom + reflectDistance, rect.right,
                              rect.bottom + reflectDistance + static_cast<int>(h / 2)};
        if (reflection && reflection->HasSurface()) {
            std::lock_guard<std::recursive_mutex> lock(reflection->lock);
            // This 0.5 comes on top of the fade already in the pixels, so the first row of an
            // opaque picture shows at about a quarter strength.
            DrawBitmapStretched(surface, reflectionRect, reflection.get(), 0, reflection->width,
                                reflection->height, 0.5);
        }
    }
    return 1;
}

RECT* YXConImageFrame::GetRect(RECT* out) {
    YXConBase::GetRect(out);
    // Extends the reported area by the gap and the reflection, matching what Paint draws below the
    // control: a height of 100 and a distance of 4 add 54. Keep the two calculations the same.
    if (out && reflect) out->bottom += reflectDistance + Height() / 2;
    return out;
}

void YXConImageFrame::OnSize(int width, int height) {
    YXConStaticFade::OnSize(width, height);
    // A new size needs a new reflection, made at the next paint.
    reflection.reset();
}

void YXConImageFrame::UpdateEffects() {
    // Redraws into the existing surface only. If there is none yet, the next paint builds it from
    // the current picture.
    if (reflect && reflection) BuildReflection(displayed, reflection.get());
}

void YXConImageFrame::OnFadeStep(double progress) {
    // The base step has to run first, as it points displayed at the new mix that the reflection
    // then copies.
    YXConStaticFade::OnFadeStep(progress);
    UpdateEffects();
}

// ---- mouse-over static ----

YXConStaticMouseOver::YXConStaticMouseOver(YXWindowMain* ownerWindow)
    : YXConStatic(ownerWindow), transition(this) {}

YXConStaticMouseOver::~YXConStaticMouseOver() {
    // The transition holds a pointer to this control, so it is stopped before the control's own
    // parts are destroyed.
    transition.Shutdown();
}

void YXConStaticMouseOver::Destroy() {
    transition.Shutdown();
    YXConStatic::Destroy();
}

int YXConStaticMouseOver::LoadAttributes(HWND hostWindow, YXSubBitmap* drawingSurface,
                                         Yul::YXmpData* element) {
    using namespace SkinKw::MouseOver;
    std::wstring v;
    int delay = 0, amount = 0;
    if (element->GetAttribute(kFadeDelay, v)) delay = SkinAtoi(v);
    if (element->GetAttribute(kFadeAmount, v)) amount = SkinAtoi(v);
    // Missing, zero or negative settings fall back to 50 and 20, so the transition is configured
    // with a product of at least 1, and with 1000 by default.
    if (delay < 1) delay = 50;
    if (amount < 1) amount = 20;
    transition.Configure(static_cast<DWORD>(delay) * static_cast<DWORD>(amount), static_cast<DWORD>(delay),
                         kMouseOverEasing);
    element->GetAttribute(L"targetID", targetName);
    return YXConStatic::LoadAttributes(hostWindow, drawingSurface, element);
}

int YXConStaticMouseOver::Paint() {
    // Goes past YXConStatic::Paint on purpose of effect: the picture, colour and text loaded by
    // the static are not drawn here.
    return YXConBase::Paint();
}

void YXConStaticMouseOver::Update() {
    // A changed tick count means there is new progress to apply. The end is taken after that, so
    // the final value is set before the state moves on, and painting comes last to show the
    // result.
    const unsigned ticks = transition.Ticks();
    if (ticks != seenTicks_) {
        seenTicks_ = ticks;
        OnTransition(transition.Progress());
    }
    if (transition.TakeEnded()) OnFadeEnd();
    if (!PaintHeld()) Paint();
}

// Sets the opacity of the controls at all depths below this one, without asking for a repaint. If
// there is no owner or no layout node, nothing changes.
void YXConStaticMouseOver::SetOpacityRecursive(double value) {
    YXManAlign* root = owner ? owner->LayoutRoot() : nullptr;
    ForEachBelow(root ? root->FindDescendant(this) : nullptr, [value](YXConBase* c) { c->opacity = value; });
}

// The opacity goes to zero along with the hiding, because FadeIn makes the children visible before
// the first transition step and they would otherwise appear at full strength for a moment.
void YXConStaticMouseOver::InitChildren() {
    SetChildrenShown(0);
    SetOpacityRecursive(0.0);
    currentOpacity = 0.0;
}

void YXConStaticMouseOver::SetChildrenShown(int shown) {
    // Repeated calls with the same value stop here, which saves a refresh of the children on each
    // one.
    if (shown == childrenShown) return;
    YXManAlign* root = owner ? owner->LayoutRoot() : nullptr;
    if (YXManAlign* node = root ? root->FindDescendant(this) : nullptr) {
        for (YXConBase* c = node->NextChildControl(nullptr); c; c = node->NextChildControl(c)) {
            c->visible = shown;
            c->PostRefresh();
        }
    }
    childrenShown = shown;
    PostRefresh();
}

void YXConStaticMouseOver::FadeIn() {
    // The children must be visible before the fade, or its steps would change the opacity of
    // hidden controls. The state is set before the start because OnTransition takes its direction
    // from it.
    SetChildrenShown(1);
    state = kFadingIn;
    transition.StartIfIdle();
}

void YXConStaticMouseOver::FadeOut() {
    // The children stay visible during the fade; OnFadeEnd hides them once it is over.
    state = kFadingOut;
    transition.StartIfIdle();
}

// Turns progress into opacity: 0.3 gives 0.3 when fading in and 0.7 when fading out. In the
// resting states a late step is ignored, so it cannot disturb a finished fade.
void YXConStaticMouseOver::OnTransition(double progress) {
    double value;
    if (state == kFadingIn)
        value = progress;
    else if (state == kFadingOut)
        value = 1.0 - progress;
    else
        return;
    currentOpacity = value;
    if (HasTarget()) {
        FadeTargetWindow(value);
    } else {
        // The refresh this runs in repaints the controls below this one.
        SetOpacityRecursive(value);
    }
}

void YXConStaticMouseOver::OnFadeEnd() {
    if (state == kFadingIn) {
        state = kShown;
    } else if (state == kFadingOut) {
        state = kHidden;
        // With a target window there are no children to hide; FadeTargetWindow hides the window
        // itself at opacity 0.
        if (!HasTarget()) SetChildrenShown(0);
    }
}

// Looks the target up by name on each call, so no window handle is kept that could go stale. The
// result is null when the name is empty or unknown or the control is not a window; that last check
// is what makes the cast valid.
HWND YXConStaticMouseOver::TargetWindow() const {
    if (!owner || targetName.empty()) return nullptr;
    int controlId = -1;
    if (!owner->GetControlIdByName(targetName, &controlId, true)) return nullptr;
    YXConBase* target = owner->GetControl(controlId);
    if (!target || !target->IsWindowControl()) return nullptr;
    return static_cast<YXWindowMain*>(target)->m_hWnd;
}

void YXConStaticMouseOver::FadeTargetWindow(double value) {
    HWND target = TargetWindow();
    if (!target || !::IsWindow(target)) return;
    // Full transparency hides the window and returns before the cursor check is started, so a
    // completed fade-out does not set the timer going again.
    if (value == 0.0) {
        ::ShowWindow(target, SW_HIDE);
        return;
    }
    ::ShowWindow(target, SW_SHOWNA);
    RECT window{};
    ::GetWindowRect(target, &window);
    RECT screen{};
    GetScreenRect(&screen);
    // Puts the window's bottom edge on the control's top edge: a control at screen y 500 and a
    // window 120 high give y 380.
    POINT place{screen.left, screen.top - (window.bottom - window.top)};
    // SetWindowPos expects parent client coordinates for a child window. GetParent can also return
    // the owner of a popup, which is placed in screen coordinates, so the style is checked too.
    if (HWND parent = ::GetParent(target); parent && (::GetWindowLongW(target, GWL_STYLE) & WS_CHILD))
        ::ScreenToClient(parent, &place);
    ::SetWindowPos(target, nullptr, place.x, place.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The host gets the opacity as a whole percentage, rounded down: 0.5 is sent as 50.
    NotifyHostValue(static_cast<int>(WM_SETALPHA), reinterpret_cast<WPARAM>(target),
                    static_cast<LPARAM>(value * 100.0));
    if (owner && owner->Timers()) owner->Timers()->Start(this, kCursorCheckKey, kCursorCheckPeriod);
    // One check runs straight away, so a cursor that has already moved off is noticed without
    // waiting for the timer.
    OnTimer(kCursorCheckKey);
}

int YXConStaticMouseOver::OnMouseMove(int, int, int, int* trackLeave) {
    // Only a hidden or disappearing control starts a fade-in; further moves while it appears or is
    // shown change nothing.
    if (state == kHidden || state == kFadingOut) FadeIn();
    // Requested on each move, since the fade-out without a target depends on OnMouseLeave being
    // called.
    if (trackLeave) *trackLeave = 1;
    return 0;
}

int YXConStaticMouseOver::OnMouseLeave() {
    // With a target window the cursor check decides.
    if (HasTarget()) return 0;
    // When a run was cut short, OnFadeEnd settles its state first. A fade-in becomes kShown and
    // then fades out below; a fade-out becomes kHidden at once, so no second fade-out starts.
    if (transition.Stop()) OnFadeEnd();
    if (state == kFadingIn || state == kShown) FadeOut();
    return 0;
}

// Decides for a target window whether it should appear or go, by the cursor's distance from the
// window and from this control. Other keys go to the static, whose frame animation needs them.
void YXConStaticMouseOver::OnTimer(int key) {
    if (key != kCursorCheckKey) {
        YXConStatic::OnTimer(key);
        return;
    }
    // The high bit means the left button is down now. No decision is made during a press or drag,
    // so the window does not vanish in the middle of one.
    if (::GetAsyncKeyState(VK_LBUTTON) & 0x8000) return;
    POINT cursorPos{};
    ::GetCursorPos(&cursorPos);
    auto isNear = [&](RECT r) {
        // Works on a copy, so the caller's rectangle is unchanged. Edges of 100 and 200 become 90
        // and 210, and since PtInRect leaves out the far edge, 209 is near and 210 is not.
        InflateRect(&r, kCursorMargin, kCursorMargin);
        return PtInRect(&r, cursorPos) != FALSE;
    };
    bool close = false;
    if (HWND target = TargetWindow(); target && ::IsWindowVisible(target)) {
        RECT r{};
        ::GetWindowRect(target, &r);
        close = isNear(r);
    }
    RECT screen{};
    GetScreenRect(&screen);
    // Being near either rectangle is enough, so the cursor can travel from the control to the
    // window above it without starting a fade-out.
    close = close || isNear(screen);
    if (close) {
        // A shown window whose opacity has not reached 1.0 is faded in again; one that is already
        // fading in is left alone.
        if (state == kHidden || state == kFadingOut || (state == kShown && currentOpacity != 1.0)) FadeIn();
    } else if (state == kHidden && currentOpacity == 0.0) {
        // With the window fully hidden and the cursor away there is nothing left to watch. The
        // next mouse move starts a fade-in, and its steps start the timer again.
        if (owner && owner->Timers()) owner->Timers()->Stop(this, kCursorCheckKey);
    } else if (state == kFadingIn || state == kShown) {
        FadeOut();
    }
}
