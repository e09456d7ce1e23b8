// The marquee.

#include "skin/YXConMarquee.h"

#include "skin/YXManTimer.h"
#include "skin/YXSubBitmap.h"
#include "skin/YXSubFont.h"
#include "skin/YXWindowMain.h"

#include "app/SkinKeywords.h"
#include "common/YDrawText.h"
#include "common/YXmp.h"
#include "platform/gdi/Gdiplus.h"
#include "platform/text/Compare.h"

#include <algorithm>
#include <cstdlib>

namespace {
constexpr int kMarqueeCommandCode = 273; // WM_COMMAND
constexpr int kMinScrollDelay = 10;
// The rest is counted in OnTimer calls, not in time, so a longer scroll delay also lengthens the
// pause at each end.
constexpr int kPauseSteps = 30;
// The value is GDI+'s NoWrap (0x1000) and NoClip (0x4000) flags combined. The text stays on one
// line, and Paint's clip region does the cutting instead.
constexpr INT kNoWrapNoClip = 0x5000;
// The rich-text line is laid out this wide: wide enough never to break.
constexpr int kRichLineWidth = 1000000;

// A skin font's size in points (pixel sizes at 96 dpi).
int PointsOf(const Gdiplus::Font& font) {
    const double size = font.GetSize();
    // Any unit other than points is taken as pixels and scaled by 72/96. A 16 pixel font gives 12
    // points; 15 pixels gives 11.25, which rounds to 11.
    const double points = font.GetUnit() == Gdiplus::UnitPoint ? size : size * 3.0 / 4.0;
    return static_cast<int>(points + 0.5);
}
} // namespace

YXConMarquee::YXConMarquee(YXWindowMain* ownerWindow) : YXConBase(ownerWindow) {}

YXConMarquee::~YXConMarquee() = default;

// A missing attribute leaves its field as it was. An unknown behaviour, direction or font name
// records a load error and returns 0 before the timer is started and before the base class reads
// its own attributes.
int YXConMarquee::LoadAttributes(HWND hostWindow, YXSubBitmap* drawingSurface, Yul::YXmpData* element) {
    using namespace SkinKw::Marquee;
    std::wstring v;
    const wchar_t* textNames[] = {kText, kText2, kText3, kText4, kText5};
    for (int i = 0; i < 5; ++i)
        if (ReadValue(element, textNames[i], v)) texts[i] = v;
    if (element->GetAttribute(kBehavior, v)) {
        if (v == kValScroll)
            behavior = kScroll;
        else if (v == kValAlternate)
            behavior = kAlternate;
        else {
            SetLoadError(kSkinErrBadValue, L"%s=%s", {kBehavior, v});
            return 0;
        }
    }
    if (element->GetAttribute(kDirection, v)) {
        if (v == kValLeft)
            direction = kLeft;
        else if (v == kValRight)
            direction = kRight;
        else if (v == kValUp)
            direction = kUp;
        else if (v == kValDown)
            direction = kDown;
        else {
            SetLoadError(kSkinErrBadValue, L"%s=%s", {kDirection, v});
            return 0;
        }
    }
    if (element->GetAttribute(kScrollDelay, v)) scrollDelay = SkinAtoi(v);
    // A delay of 0 (or less) would tick without pause.
    if (scrollDelay < kMinScrollDelay) scrollDelay = kMinScrollDelay;
    if (element->GetAttribute(kScrollAmount, v)) scrollAmount = SkinAtoi(v);
    if (element->GetAttribute(kAlternateWhenLargeText, v)) alternateWhenLarge = SkinFlagValue(v) ? 1 : 0;
    if (element->GetAttribute(kScrollWhenLargeText, v)) scrollWhenLarge = SkinFlagValue(v) ? 1 : 0;
    // Unlike behaviour and direction, this value is compared without regard to case, and an
    // unknown word is ignored rather than failing the load.
    if (element->GetAttribute(kVertical, v)) {
        if (_wcsicmp(v.c_str(), L"left") == 0)
            orientation = 1;
        else if (_wcsicmp(v.c_str(), L"right") == 0)
            orientation = 2;
        else if (_wcsicmp(v.c_str(), L"down") == 0)
            orientation = 3;
    }
    if (element->GetAttribute(kNotifyClick, v)) clickMode = SkinAtoi(v);
    if (element->GetAttribute(kFontName, v)) {
        font = owner ? owner->GetFont(v) : nullptr;
        if (!font) {
            SetLoadError(kSkinErrFontName, L"%s", {v});
            return 0;
        }
    }
    if (element->GetAttribute(kFontColor, v)) *currentFontColor = ParseSkinColor(v);
    if (element->GetAttribute(kFontShadowColor, v)) *currentShadowColor = ParseSkinColor(v);
    // This comes after the clamp above, so the timer gets a delay of at least kMinScrollDelay. Its
    // ticks drive OnTimer, which also does the first text layout.
    if (owner && owner->Timers()) owner->Timers()->Start(this, kTimerKey, static_cast<UINT>(scrollDelay));
    return YXConBase::LoadAttributes(hostWindow, drawingSurface, element);
}

// Measures texts[0] and builds textSurface, whose presence tells Paint and OnTimer that the text
// is ready. The old surface and sizes are dropped first, so an empty text, a missing font or a
// zero measurement leaves nothing to scroll, and Paint falls back to the base class.
void YXConMarquee::RenderText() {
    textSurface.reset();
    textWidth = textHeight = 0;
    richText = 0;
    if (!font || texts[0].empty()) return;
    if (Yul::YDrawText::ModuleGdiMode()) {
        RenderRichText();
        return;
    }
    YXTextRect measured;
    font->Measure(texts[0], &measured);
    const int w = static_cast<int>(measured.width), h = static_cast<int>(measured.height);
    if (w <= 0 || h <= 0) return;
    // In this mode Paint draws the string afresh and never copies this bitmap. It only needs the
    // bitmap to exist, together with the measured size that the scrolling limits use.
    textSurface = std::make_unique<YXSubBitmap>();
    textSurface->Create(w, h);
    YXTextRect layout;
    layout.width = static_cast<float>(w);
    layout.height = static_cast<float>(h);
    font->Draw(textSurface.get(), texts[0], layout, DT_CENTER | DT_NOPREFIX, fontColors[0], 1.0);
    textWidth = w;
    textHeight = h;
    offsetX = offsetY = 0;
    Paint();
}

// The control's build draws its marquee text with the rich-text drawer: the
// markup is translated, the text laid out once on one line in the marquee's
// own face, size, weight and colour, and drawn into the bitmap that scrolls.
void YXConMarquee::RenderRichText() {
    if (!font->font) return;
    Yul::YDrawText drawer;
    drawer.gdiMode = TRUE;
    drawer.faceName = font->faceName;
    drawer.baseSize = PointsOf(*font->font);
    drawer.boldAll = font->bold ? TRUE : FALSE;
    const COLORREF color = fontColors[0];
    // COLORREF keeps red in the low byte while ARGB keeps it above green and blue, so the channels
    // are reordered and alpha is set to opaque. RGB(255, 128, 0), stored as 0x000080FF, becomes
    // 0xFFFF8000.
    drawer.textColor = 0xFF000000u | (static_cast<Gdiplus::ARGB>(GetRValue(color)) << 16) |
                       (static_cast<Gdiplus::ARGB>(GetGValue(color)) << 8) | GetBValue(color);
    drawer.Layout(Yul::YDrawText::TranslateMarkup(texts[0]), kRichLineWidth, 0,
                  Yul::YDrawText::kSingleLine | Yul::YDrawText::kTransparent, FALSE, 0, FALSE);
    const int w = drawer.GetMaxLineWidth(), h = drawer.GetHeight();
    if (w <= 0 || h <= 0) return;
    auto bitmap = std::make_unique<YXSubBitmap>();
    bitmap->Create(w, h);
    Gdiplus::Graphics* g = bitmap->GetGraphics();
    if (!g) return;
    // GDI+ refuses other calls on a Graphics while its device context is held, so the context is
    // released before the Graphics is.
    HDC dc = g->GetHDC();
    if (dc) {
        drawer.Draw(dc, 0, 0, -1);
        g->ReleaseHDC(dc);
    }
    bitmap->ReleaseGraphics();
    // The bitmap becomes textSurface only after a real draw. On failure textSurface stays null,
    // and the next timer tick tries again.
    if (!dc) return;
    textSurface = std::move(bitmap);
    textWidth = w;
    textHeight = h;
    // Tells Paint to copy the finished bitmap, since drawing texts[0] directly would show the
    // untranslated markup.
    richText = 1;
    offsetX = offsetY = 0;
    Paint();
}

void YXConMarquee::SetText(const std::wstring& text, int index) {
    YXConBase::SetText(text, index);
    // Only text 0 is scrolled, so a change to another text needs no new layout.
    if (index != 0) return;
    if (!IsRectEmpty(&rect) && !IsTooSmall()) {
        RenderText();
        Invalidate();
    } else {
        // With no usable area the old rendering is just discarded. OnTimer sees the null surface
        // and lays the new text out on a later tick.
        textSurface.reset();
    }
}

// Draws the text shifted back by the current offsets, so a positive offsetX moves unrotated text
// left. The Graphics belongs to the shared surface, so its clip, text hint and transform are saved
// and put back before it is released.
int YXConMarquee::Paint() {
    if (!textSurface || !font || !font->font || !surface) return YXConBase::Paint();
    Gdiplus::Graphics* g = surface->GetGraphics();
    if (!g) return YXConBase::Paint();
    const int horizontalInset = orientation == 0 ? 2 : 0;
    Gdiplus::Rect clip(rect.left + horizontalInset, rect.top, Width() - 2 * horizontalInset, Height());
    Gdiplus::Region oldClip;
    g->GetClip(&oldClip);
    g->SetClip(clip);
    // SetClip above replaced whatever clip was active, so the surface's own clip has to be applied
    // again as an intersection.
    if (surface->clipOn) {
        const RECT& c = surface->clip;
        g->IntersectClip(Gdiplus::Rect(c.left, c.top, c.right - c.left, c.bottom - c.top));
    }
    const COLORREF color = fontColors[0];
    Gdiplus::SolidBrush brush{Gdiplus::Color(255, GetRValue(color), GetGValue(color), GetBValue(color))};
    Gdiplus::StringFormat format(kNoWrapNoClip |
                                 (orientation == 3 ? static_cast<INT>(Gdiplus::StringFormatFlagsDirectionVertical) : 0));
    const Gdiplus::TextRenderingHint oldHint = g->GetTextRenderingHint();
    g->SetTextRenderingHint(Gdiplus::TextRenderingHintClearTypeGridFit);
    Gdiplus::Matrix oldTransform;
    g->GetTransform(&oldTransform);
    // GDI+ prepends transforms by default, so points are translated first and then rotated. The
    // text origin (left, top) lands on (left, bottom) and the text reads upwards. With left 10,
    // top 20 and bottom 120, the shift is (-130, -10), giving (-120, 10), which rotates to (10,
    // 120).
    if (orientation == 1) {
        g->RotateTransform(-90.0f);
        g->TranslateTransform(static_cast<float>(-(rect.left + rect.bottom)),
                              static_cast<float>(rect.left - rect.top));
    } else if (orientation == 2) {
        g->RotateTransform(90.0f);
        g->TranslateTransform(static_cast<float>(rect.top - rect.left),
                              static_cast<float>(-textHeight - rect.left - rect.top));
    }
    if (richText) {
        const int stride = textSurface->width * 4;
        // The pixel rows are read bottom-up: the start address is the last row in memory and the
        // stride is negative. For 100 by 20 pixels the stride is 400 and the start offset 7600.
        // This Bitmap does not copy the pixels, so textSurface must outlive it.
        Gdiplus::Bitmap text(textSurface->width, textSurface->height, -stride, PixelFormat32bppPARGB,
                             textSurface->pixels + static_cast<size_t>(textSurface->height - 1) * stride);
        g->DrawImage(&text, rect.left - offsetX, rect.top - offsetY);
    } else {
        g->DrawString(
            texts[0].c_str(), static_cast<INT>(texts[0].size()), font->font.get(),
            Gdiplus::PointF(static_cast<float>(rect.left - offsetX), static_cast<float>(rect.top - offsetY)),
            &format, &brush);
    }
    g->SetTransform(&oldTransform);
    g->SetTextRenderingHint(oldHint);
    g->SetClip(&oldClip);
    surface->ReleaseGraphics();
    return YXConBase::Paint();
}

// Once the text fits after a resize, an offset left from the smaller size would keep it displaced,
// so it returns to the origin without waiting for a tick.
void YXConMarquee::OnSize(int, int) {
    if (behavior != kAlternate || !alternateWhenLarge) return;
    const bool horizontal = direction == kLeft || direction == kRight;
    if ((horizontal && textWidth < Width()) || (!horizontal && textHeight < Height())) offsetX = offsetY = 0;
}

// Advances the animation by one step per tick. Scroll mode runs the text out of one side and back
// in at the other; alternate mode moves it to and fro, where direction only picks the axis. Text
// is laid out first if needed, because every limit below depends on its size.
void YXConMarquee::OnTimer(int key) {
    (void)key;
    if (!texts[0].empty() && !textSurface) RenderText();
    if (IsRectEmpty(&rect) || IsTooSmall()) return;
    const bool horizontal = direction == kLeft || direction == kRight;
    const int cw = Width(), ch = Height();
    // Text exactly as large as the control does not count as fitting.
    const bool fits = horizontal ? textWidth < cw : textHeight < ch;
    const int dx = textWidth - cw, dy = textHeight - ch;

    if (behavior == kScroll) {
        if (scrollWhenLarge && fits) {
            if (offsetX == 0 && offsetY == 0) {
                if (firstStop) {
                    firstStop = 0;
                    Invalidate();
                }
                return;
            }
            // Text that fits keeps scrolling until it is within one step of the origin, then snaps
            // there. Without the snap a step could jump over zero: from -2 with an amount of 3 it
            // would land on 1 and never stop.
            if (std::abs(offsetX) <= scrollAmount && std::abs(offsetY) <= scrollAmount) {
                offsetX = offsetY = 0;
                PostRefresh();
                return;
            }
        }
        switch (direction) {
        case kLeft:
            offsetX += scrollAmount;
            // An offset of -cw places the text just beyond the right edge. With textWidth 100 and
            // cw 200, an offset of 101 wraps to -200, and the text enters again from the right.
            if (offsetX > textWidth) offsetX = -cw;
            break;
        case kRight:
            offsetX -= scrollAmount;
            if (offsetX < -cw) offsetX = textWidth;
            break;
        case kUp:
            offsetY += scrollAmount;
            if (offsetY > textHeight) offsetY = -ch;
            break;
        default:
            offsetY -= scrollAmount;
            if (offsetY < -ch) offsetY = textHeight;
            break;
        }
        Invalidate();
        return;
    }

    // Alternate: bounce between the ends, resting at each.
    if ((horizontal && std::abs(dx) <= 1) || (!horizontal && std::abs(dy) <= 1)) return;
    if (alternateWhenLarge && fits) {
        if (!atRest) {
            offsetX = offsetY = 0;
            atRest = 1;
            PostRefresh();
        }
        return;
    }
    atRest = 0;
    // The countdown below stops at zero, so a negative value can only be set outside this method.
    // It asks for a full rest before the next move.
    if (pause < 0) {
        pause = kPauseSteps;
        PostRefresh();
        return;
    }
    if (pause > 0) {
        --pause;
        return;
    }
    const int d = horizontal ? dx : dy;
    int& offset = horizontal ? offsetX : offsetY;
    const int moved = offset + sign * scrollAmount;
    // The range runs from 0 to d, whichever is larger, so text smaller than the control travels
    // too. A step that would overshoot is dropped, not shortened: with d 100 and an amount of 30,
    // the offset goes 0, 30, 60, 90, then rests at 90 and turns back.
    if (moved < std::min(0, d) || moved > std::max(0, d)) {
        sign = -sign;
        pause = kPauseSteps;
    } else {
        offset = moved;
    }
    Invalidate();
}

void YXConMarquee::Click() {
    // The control's own id is sent when no command id is set.
    NotifyHostValue(kMarqueeCommandCode, static_cast<WPARAM>(commandId ? commandId : id), 0);
}

// Mode 1 needs a press and a release, so it captures the mouse and leaves the click to OnButtonUp.
// Mode 2 reports the click here at once, without capture, and still returns 0.
int YXConMarquee::OnButtonDown(int button, int, int, int* capture) {
    if (!enabled) return 0;
    if (clickMode == 1 && button == 1) {
        pressed = 1;
        if (capture) *capture = 1;
        return 1;
    }
    if (clickMode == 2 && button == 4) Click();
    return 0;
}

int YXConMarquee::OnButtonUp(int, int x, int y, int, int* out) {
    if (clickMode != 1) return 0;
    if (out) *out = 1;
    const bool inside = x >= 0 && y >= 0 && x < Width() && y < Height();
    // A release outside the control cancels the click. The right and bottom edges are exclusive,
    // so x equal to Width() is already outside. The pressed flag is cleared either way, so a later
    // release cannot click by itself.
    if (pressed && inside) Click();
    pressed = 0;
    return 0;
}

BOOL YXConMarquee::HitTest(int x, int y) {
    // A cursor or tooltip makes this TRUE without testing the coordinates, even for a disabled
    // control. Only the click case checks the bounds itself.
    if (cursor || !tooltip.empty()) return TRUE;
    if (clickMode != 0 && visible && enabled) return x >= 0 && y >= 0 && x < Width() && y < Height();
    return FALSE;
}
