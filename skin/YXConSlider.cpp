// The skin slider. Value-to-pixel arithmetic uses MulDiv (rounded, 64-bit
// products, -1 for a zero divisor) as the system's does.

#include "skin/YXConSlider.h"

#include "skin/YXSubBitmap.h"
#include "skin/YXWindowMain.h"

#include "app/RegisteredMessages.h"
#include "app/SkinKeywords.h"
#include "common/YXmp.h"
#include "platform/core/Geometry.h"
#include "platform/text/Case.h"

#include <algorithm>
#include <climits>

namespace {

// Draws a slider into two bitmaps of its own and turns mouse input into values. RenderTrack paints
// the slow-changing parts (empty part, track picture, sections, restricted range) into track;
// UpdateLayout copies track into composed and adds fill, tag marks and knob; Paint then puts
// composed on the surface. A change to something held in track therefore needs RenderTrack before
// UpdateLayout, while a moved knob needs UpdateLayout alone. OnSize has to create both layers
// before either can draw. Mouse methods get a value from PosFromPoint, store it with SetPos and
// send it out through Report, which SetPos itself does not call.
enum ReportKind { kPosChange, kPosChangeEnd, kScanning, kRangeMin, kRangeMax };

// Length of a picture along the slider's axis: its height when vertical, else its width. A null
// picture counts as 0, so callers can measure optional pictures without a check.
int Span(const YXSubBitmap* b, bool vertical) {
    return b ? (vertical ? b->height : b->width) : 0;
}

// The counterpart of Span: the picture's size at right angles to the axis, again 0 for null.
int Across(const YXSubBitmap* b, bool vertical) {
    return b ? (vertical ? b->width : b->height) : 0;
}

// (a * b) / c in 64 bits, truncated; 0 for a zero divisor.
int Scale64(long long a, long long b, long long c) {
    if (c == 0) return 0;
    // Division drops the fraction where MulDiv rounds: 7 * 1 / 2 gives 3 here and 4 there.
    // Swapping one for the other can shift a knob by a pixel.
    long long r = a * b / c;
    // Clamped while still 64 bits wide, since the cast alone would not keep a quotient outside the
    // int range.
    return static_cast<int>(std::clamp<long long>(r, INT_MIN, INT_MAX));
}

} // namespace

YXConSlider::YXConSlider(YXWindowMain* ownerWindow) : YXConBase(ownerWindow) {
    // Section slots count as unused while either number is negative, so all ten have to start at
    // -1; the array has no initializer of its own in the class.
    for (auto& s : sections) s[0] = s[1] = -1;
}

// The two layers go with their unique_ptr members. The skin pictures are plain pointers and are
// not freed here.
YXConSlider::~YXConSlider() = default;

// Reads the pictures first, then the numbers derived from them, then the modes, and hands over to
// the base class last. A picture that fails to load or an unknown type, knob or orientation value
// records an error and returns 0 at once, so the base class never sees that element.
int YXConSlider::LoadAttributes(HWND hostWindow, YXSubBitmap* drawingSurface, Yul::YXmpData* element) {
    using namespace SkinKw::Slider;
    struct {
        const wchar_t* name;
        YXSubBitmap** slot;
    } pictures[] = {
        {L"ImageTag", &imageTag},
        {L"ImageTagOn", &imageTagOn},
        {L"ImageTag2", &imageTag2},
        {L"ImageTag3", &imageTag3},
        {L"Image", &imageTrack},
        {L"ImageKnob", &imageKnob},
        {L"ImageKnobHot", &imageKnobHot},
        {L"ImageKnobHotOn", &imageKnobHotOn},
        {L"ImageKnobDown", &imageKnobDown},
        {L"ImageLeftKnob", &imageLeftKnob},
        {L"ImageRightKnob", &imageRightKnob},
        {L"ImageLeftKnobDisable", &imageLeftKnobDisable},
        {L"ImageRightKnobDisable", &imageRightKnobDisable},
        {L"ImageFill", &imageFill},
        {L"ImageEmpty", &imageEmpty},
        {L"ImageRange", &imageRange},
        {L"ImageRangeDisable", &imageRangeDisable},
        {L"ImageSelectionTip", &imageSelectionTip},
        {L"ImageSelectionCross", &imageSelectionCross},
        {L"ImageFillOver", &imageFillOver},
        {L"ImageEmptyOver", &imageEmptyOver},
    };
    std::wstring v;
    // An attribute that is absent leaves its slot as it was. One that is present must yield a
    // picture, so a null slot after this loop means the skin did not name it.
    for (const auto& p : pictures) {
        if (!element || !ReadValue(element, p.name, v)) continue;
        *p.slot = owner ? owner->LoadImage(v) : nullptr;
        if (!*p.slot) {
            SetLoadError(kSkinErrImage, L"%s", {v});
            return 0;
        }
    }
    // With no separate hot picture the ordinary one stands in, so a hot tag looks the same as the
    // others.
    if (!imageTagOn) imageTagOn = imageTag;
    if (element && element->GetAttribute(L"ImageEdge", v)) {
        // Both edges start at 0 so that no unset number can reach startEdge or endEdge.
        int e[2] = {0, 0};
        SkinScanInts(v, e, 2);
        startEdge = e[0];
        endEdge = e[1];
    }
    if (element && element->GetAttribute(L"ImageLRKnobTopEdge", v)) rangeKnobTop = SkinAtoi(v);
    // These two are what gets drawn; the mouse methods swap them for the Over pictures and back.
    // They can be set only after the picture loop has filled their sources.
    currentFill = imageFill;
    currentEmpty = imageEmpty;
    // Moves the start of a horizontal fill from 0 to the end of the start edge. It copies
    // startEdge, so ImageEdge has to be read earlier.
    if (element && element->GetAttribute(kImageEdgeNoFill, v) && SkinFlagValue(v)) fillStart = startEdge;
    if (element && element->GetAttribute(L"DrawStyle", v)) {
        // Compared in lower case, and any unknown style falls back to 0 (tile) instead of failing
        // the load as the modes below do.
        std::wstring lower = vek::text::ToLower(v);
        drawStyle = lower == L"tileonce" ? 1 : lower == L"frame" ? 2 : 0;
    }
    // A first value only: for a proportional knob UpdateLayout replaces it with the length it
    // really draws.
    knobLength = startEdge + endEdge;
    if (imageLeftKnob && imageRightKnob) {
        const bool vert = false; // margins are taken along the knob pictures' widths
        int a = Span(imageLeftKnob, vert) - startEdge, b = Span(imageRightKnob, vert) - endEdge;
        // Room kept for the part of a range knob that sticks out beyond the edge. A left knob 30
        // wide with a start edge of 10 gives a margin of 20; a knob no wider than the edge gives
        // 0. Margin1 and Margin2 apply these for slider type 0 only.
        marginStart = a > 0 ? a : 0;
        marginEnd = b > 0 ? b : 0;
    }
    if (element && element->GetAttribute(kSliderType, v)) {
        if (v == kValFillempty)
            sliderType = 1;
        else if (v == kValKnobonly)
            sliderType = 0;
        else {
            SetLoadError(kSkinErrBadValue, L"%s", {v});
            return 0;
        }
    }
    if (element && element->GetAttribute(kScrollBar, v) && SkinFlagValue(v)) scrollBar = 1;
    if (element && element->GetAttribute(kKnobType, v)) {
        if (v == kValFixed)
            knobType = 0;
        else if (v == kValVariable)
            knobType = 1;
        else {
            SetLoadError(kSkinErrBadValue, L"%s", {v});
            return 0;
        }
    }
    if (element && element->GetAttribute(kOrientation, v)) {
        if (v == kValVertical)
            vertical = 1;
        else if (v == kValHorizontal)
            vertical = 0;
        else {
            SetLoadError(kSkinErrBadValue, L"%s=%s", {kOrientation, v});
            return 0;
        }
    }
    if (element && element->GetAttribute(kFontColor, v)) *currentFontColor = ParseSkinColor(v);
    if (element && element->GetAttribute(kTextAlign, v)) textFormat = ParseTextAlign(v);
    return YXConBase::LoadAttributes(hostWindow, drawingSurface, element);
}

// Lets the base class fill info, then replaces an autosize width or height with the largest of
// five pictures plus the gaps. LoadAttributes must have loaded the pictures by then, or only the
// gaps are left as the size.
bool YXConSlider::LoadAlign(Yul::YXmpData* element, SAlignInfo* info, int* error) {
    if (!YXConBase::LoadAlign(element, info, error)) return false;
    const YXSubBitmap* pics[] = {imageTrack, imageKnob, imageRange, imageFill, imageFillOver};
    std::wstring v;
    if (element->GetAttribute(SkinKw::Size::kWidth, v) && v == SkinKw::Size::kValAutosize) {
        int w = 0;
        for (const YXSubBitmap* p : pics)
            if (p) w = std::max(w, p->width);
        // With a widest picture of 120 and gaps of 4 and 6 the width becomes 130.
        info->width = w + info->gapLeft + info->gapRight;
        // Without an align mode, left and right describe the same extent as width, so right has to
        // follow the new width.
        if (info->mode == kAlignNone) info->right = info->left + info->width;
    }
    if (element->GetAttribute(SkinKw::Size::kHeight, v) && v == SkinKw::Size::kValAutosize) {
        int h = 0;
        for (const YXSubBitmap* p : pics)
            if (p) h = std::max(h, p->height);
        info->height = h + info->gapTop + info->gapBottom;
        if (info->mode == kAlignNone) info->bottom = info->top + info->height;
    }
    return true;
}

// Pixels the knob's reference point can travel, edges and margins taken off. A layer 200 long with
// edges of 10 and margins of 5 leaves 170. It can turn negative when the layer is smaller than its
// edges.
int YXConSlider::TrackLength() const {
    const int length = vertical ? layerHeight : layerWidth;
    return length - startEdge - endEdge - Margin1() - Margin2();
}

int YXConSlider::ValueToPixel(int value) const {
    // Continuing that case with a range of 0 to 100, the value 50 gives MulDiv(170, 50, 100) = 85,
    // plus margin 5 and edge 10, so pixel 100.
    return MulDiv(TrackLength(), value - minimum, maximum - minimum) + Margin1() + startEdge;
}

// Sends one report to one receiver: an attached listener takes it and the host then gets no
// message. The value is passed on as given, so the caller decides whether it is the stored
// position or the one from GetPos.
void YXConSlider::Report(int which, int value) {
    if (listener) {
        switch (which) {
        case kPosChange:
            listener->OnSliderPosChange(value, id);
            break;
        case kPosChangeEnd:
            listener->OnSliderPosChangeEnd(value, id);
            break;
        case kScanning:
            listener->OnSliderScanning(value, id);
            break;
        case kRangeMin:
            listener->OnSliderRangeMinChange(value, id);
            break;
        default:
            listener->OnSliderRangeMaxChange(value, id);
            break;
        }
        return;
    }
    // Indexed by ReportKind, so the order here must match the enum; a new kind needs an entry in
    // both and a case above.
    const UINT codes[] = {WM_YXCONSLIDER_POSCHANGE, WM_YXCONSLIDER_POSCHANGE_END, WM_YXCONSLIDER_POSSCANNING,
                          WM_YXCONSLIDER_RANGE_MINCHANGE, WM_YXCONSLIDER_RANGE_MAXCHANGE};
    // Widening through LONG_PTR keeps the sign, so a host that casts the WPARAM back to int gets a
    // negative value unchanged.
    NotifyHost(static_cast<int>(codes[which]), static_cast<WPARAM>(static_cast<LONG_PTR>(value)),
               reinterpret_cast<const void*>(static_cast<intptr_t>(id)));
}

// Recreates the layers only when the size differs, but redraws them on every valid call. A
// negative size is ignored and the old layers stay.
void YXConSlider::OnSize(int width, int height) {
    if (width < 0 || height < 0) return;
    layerWidth = width;
    layerHeight = height;
    if (!track || track->width != width || track->height != height) {
        if (!track) track = std::make_unique<YXSubBitmap>();
        if (!composed) composed = std::make_unique<YXSubBitmap>();
        track->Create(width, height);
        composed->Create(width, height);
        // The fresh track is cleared because RenderTrack does not cover the whole layer for every
        // slider type and style, and would leave the rest undefined.
        track->FillAll(0);
    }
    RenderTrack();
    UpdateLayout(1);
}

// For use after fields such as the range, tags or sections were changed directly. The layout is
// forced because the knob may sit on the same pixel as before, and an unforced call would then
// skip the redraw.
void YXConSlider::Update() {
    RenderTrack();
    UpdateLayout(1);
}

// Paints from back to front: empty part, track middle, track ends, sections, and the restricted
// range on top. Nothing here depends on the position, which is why dragging the knob need not
// repeat it.
void YXConSlider::RenderTrack() {
    if (!track || !track->HasSurface()) return;
    const int W = layerWidth, H = layerHeight, e1 = startEdge, e2 = endEdge, m1 = Margin1(), m2 = Margin2();
    const bool vert = vertical != 0;
    if (sliderType == 1) {
        if (currentEmpty) {
            RECT area;
            // A horizontal empty part is no taller than its picture, so tiling does not start a
            // second row; a vertical one is held to one column only in the tileonce style.
            if (!vert)
                area = RECT{0, 0, W, std::min(currentEmpty->height, H)};
            else if (drawStyle == 1)
                area = RECT{0, 0, std::min(currentEmpty->width, W), H};
            else
                area = RECT{0, 0, W, H};
            track->Fill(area.left, area.top, area.right - area.left, area.bottom - area.top, 0);
            if (drawStyle == 2 && !vert)
                DrawBitmapThreePart(track.get(), area, currentEmpty, kBlitThreeH, 1.0);
            else
                DrawBitmapTiled(track.get(), area, currentEmpty, 0, 0, currentEmpty->width, currentEmpty->height,
                                POINT{0, 0}, 1.0);
        } else {
            track->FillAll(0);
        }
    }
    // Only the stretch between the two edges is drawn in tile style. With a picture 100 wide and
    // edges of 10, the 80 pixels from offset 10 are repeated; the edges themselves are added
    // unscaled further down.
    if (sliderType == 0 && imageTrack) {
        const int iw = imageTrack->width, ih = imageTrack->height;
        if (drawStyle == 0) {
            if (!vert) {
                RECT area{e1, 0, W - e2, H};
                DrawBitmapTiled(track.get(), area, imageTrack, e1, 0, iw - e1 - e2, ih, POINT{0, 0}, 1.0);
            } else {
                RECT area{0, e1, W, H - e2};
                DrawBitmapTiled(track.get(), area, imageTrack, 0, e1, iw, ih - e1 - e2, POINT{0, 0}, 1.0);
            }
        } else if (drawStyle == 2) {
            if (!vert)
                DrawBitmapThreePart(track.get(), RECT{e1, 0, W, ih}, imageTrack, kBlitThreeH, 1.0);
            else
                DrawBitmapThreePart(track.get(), RECT{0, e1, iw, H}, imageTrack, kBlitThreeV, 1.0);
        }
    }
    if (imageTrack) {
        const int iw = imageTrack->width, ih = imageTrack->height;
        if (e1 != 0) {
            // A negative start edge stands for the picture's full length along the axis.
            const int n = e1 < 0 ? (vert ? ih : iw) : e1;
            if (!vert)
                DrawBitmapAt(track.get(), m1, 0, imageTrack, 0, 0, n, ih, 1.0);
            else
                DrawBitmapAt(track.get(), 0, m1, imageTrack, 0, 0, iw, n, 1.0);
        }
        if (e2 != 0) {
            if (!vert)
                DrawBitmapAt(track.get(), W - e2 - m2, 0, imageTrack, iw - e2, 0, e2, ih, 1.0);
            else
                DrawBitmapAt(track.get(), 0, H - e2 - m2, imageTrack, 0, ih - e2, iw, e2, 1.0);
        }
    }
    if (showSections) DrawSections();
    if (restrictOn && showRange) {
        // A range that covers everything restricts nothing and takes the Disable pictures. Each of
        // the three falls back to its normal picture on its own, so a skin may supply just some of
        // them.
        const bool whole = rangeStart == minimum && rangeEnd == maximum;
        DrawRange(rangeStart, rangeEnd, whole && imageRangeDisable ? imageRangeDisable : imageRange,
                  whole && imageLeftKnobDisable ? imageLeftKnobDisable : imageLeftKnob,
                  whole && imageRightKnobDisable ? imageRightKnobDisable : imageRightKnob);
    }
}

// Draws one span into track as a start cap, a repeated middle and an end cap, then the optional
// knobs. Serves the restricted range, the sections and their overlaps. A null picture leaves out
// its part.
void YXConSlider::DrawRange(int a, int b, YXSubBitmap* rangeImage, YXSubBitmap* startKnob, YXSubBitmap* endKnob) {
    const int L = TrackLength(), e1 = startEdge, e2 = endEdge, m1 = Margin1();
    int pa = MulDiv(L, a, maximum - minimum), pb = MulDiv(L, b, maximum - minimum);
    // Drops a span that lies before the start or runs backwards. An empty value range ends here
    // too, since MulDiv then returns -1.
    if (pa < 0 || pb < 0 || pb < pa) return;
    // A span of no length still gets one pixel between its ends.
    if (pa == pb) pb = pa + 1;
    const bool vert = vertical != 0;
    const int cross = vert ? layerWidth : layerHeight;
    if (rangeImage) {
        const int len = Span(rangeImage, vert), acr = Across(rangeImage, vert);
        // What remains of the picture between its caps: 30 long with edges of 5 gives 20, taken
        // from offset 5. A picture with nothing left there is drawn as caps alone.
        const int middle = len - e1 - e2;
        if (middle > 0 && pb > pa + e1 + m1) {
            if (!vert)
                DrawBitmapTiled(track.get(), RECT{pa + e1 + m1, 0, pb, cross}, rangeImage, e1, 0, middle, acr,
                                POINT{0, 0}, 1.0);
            else
                DrawBitmapTiled(track.get(), RECT{0, pa + e1 + m1, cross, pb}, rangeImage, 0, e1, acr, middle,
                                POINT{0, 0}, 1.0);
        }
        if (e1 > 0) {
            if (!vert)
                DrawBitmapAt(track.get(), pa + m1, 0, rangeImage, 0, 0, e1, acr, 1.0);
            else
                DrawBitmapAt(track.get(), 0, pa + m1, rangeImage, 0, 0, acr, e1, 1.0);
        }
        if (e2 > 0) {
            if (!vert)
                DrawBitmapAt(track.get(), pb + e1 + m1, 0, rangeImage, len - e2, 0, e2, acr, 1.0);
            else
                DrawBitmapAt(track.get(), 0, pb + e1 + m1, rangeImage, 0, len - e2, acr, e2, 1.0);
        }
    }
    if (startKnob && showStartKnob) {
        // OnButtonDown rebuilds this knob rectangle, and the end knob's below, for its hit test.
        // Move one and the other has to move with it.
        if (!vert)
            DrawBitmapAt(track.get(), pa, rangeKnobTop, startKnob, 0, 0, 0, 0, 1.0);
        else
            DrawBitmapAt(track.get(), rangeKnobTop, pa, startKnob, 0, 0, 0, 0, 1.0);
    }
    if (endKnob && showEndKnob) {
        if (!vert)
            DrawBitmapAt(track.get(), pb + e1 + m1, rangeKnobTop, endKnob, 0, 0, 0, 0, 1.0);
        else
            DrawBitmapAt(track.get(), rangeKnobTop, pb + e1 + m1, endKnob, 0, 0, 0, 0, 1.0);
    }
}

void YXConSlider::DrawSections() {
    // In a section, element 1 is the start and element 0 the end, hence the swapped arguments.
    for (const auto& s : sections)
        if (s[0] >= 0 && s[1] >= 0) DrawRange(s[1], s[0], imageRange, imageLeftKnob, imageRightKnob);
    if (imageSelectionCross) {
        for (int i = 0; i < 10; ++i) {
            if (sections[i][0] < 0 || sections[i][1] < 0) continue;
            for (int j = 0; j < 10; ++j) {
                if (i == j || sections[j][0] < 0 || sections[j][1] < 0) continue;
                const int si = sections[i][1], ei = sections[i][0], sj = sections[j][1], ej = sections[j][0];
                // The overlap runs from the later start to the earlier end: 10 to 40 with 30 to 60
                // marks 30 to 40. Testing that j starts inside i finds each overlapping pair from
                // one side, or from both when the starts are equal, which draws the same span
                // twice.
                if (si <= sj && sj <= ei) DrawRange(sj, std::min(ei, ej), imageSelectionCross, nullptr, nullptr);
            }
        }
    }
    if (imageSelectionTip) {
        const int L = TrackLength();
        for (const auto& s : sections) {
            if (s[0] < 0 || s[1] < 0) continue;
            if (MulDiv(L, s[0], maximum - minimum) >= MulDiv(L, s[1], maximum - minimum))
                DrawBitmapAt(track.get(), 0, 0, imageSelectionTip, 0, 0, 0, 0, 1.0);
        }
    }
}

// Builds composed from track and puts the position-dependent parts over it: fill, tags, selection
// marks, then the knob on top. Unless force is set it returns early when the knob's pixel has not
// changed, so callers that altered a picture, tag or state must pass 1.
void YXConSlider::UpdateLayout(int force) {
    if (!track || !composed || !track->HasSurface() || !composed->HasSurface()) return;
    YXSubBitmap* knob = knobState == 1 ? imageKnobHot
                      : knobState == 2 ? imageKnobHotOn
                      : knobState == 3 ? imageKnobDown
                                       : imageKnob;
    // With an empty range there is no scale to place a knob on, so only the track is shown.
    if (maximum == minimum) {
        composed->FillAll(0);
        DrawBitmapWhole(composed.get(), track.get(), 1.0);
        return;
    }
    const int W = layerWidth, H = layerHeight, e1 = startEdge, e2 = endEdge, m1 = Margin1(), m2 = Margin2();
    const int Lx = W - e1 - e2 - m1 - m2, Ly = H - e1 - e2 - m1 - m2;
    const int px = MulDiv(Lx, position - minimum, maximum - minimum);
    const int py = MulDiv(Ly, position - minimum, maximum - minimum);
    // Many values can share one pixel: with 100 pixels for 0 to 1000, moves from 500 to 502 both
    // give 50 and cost no redraw.
    if (!force && (vertical ? py == lastKnobY : px == lastKnobX)) return;
    lastKnobX = px;
    lastKnobY = py;
    // The composed layer is drawn over anew: a plain copy of the track.
    composed->CopyFrom(*track);
    if (sliderType == 1 && currentFill) {
        RECT area{};
        if (!vertical)
            area = RECT{fillStart, 0, e1 + px, std::min(currentFill->height, H)};
        else if (drawStyle == 0)
            area = RECT{0, 0, W, e1 + py};
        else if (drawStyle == 1)
            area = RECT{0, 0, std::min(currentFill->width, W), e1 + py};
        // Skips a fill with no extent, for instance one that has not yet got past fillStart.
        if (area.right > area.left && area.bottom > area.top)
            DrawBitmapTiled(composed.get(), area, currentFill, 0, 0, currentFill->width, currentFill->height,
                            POINT{0, 0}, 1.0);
    }
    if (imageTag) {
        for (size_t i = 0; i < tags.size(); ++i) {
            YXSubBitmap* tagImage = static_cast<int>(i) == hotTag && imageTagOn ? imageTagOn : imageTag;
            // Half the picture's width is taken off so that the tag's middle sits on its value.
            const int x = MulDiv(Lx, tags[i] - minimum, maximum - minimum) + m1 + e1 - tagImage->width / 2;
            DrawBitmapAt(composed.get(), x, 0, tagImage, 0, 0, 0, 0, 1.0);
        }
    }
    if (imageTag2 && imageTag3 && selectionStart >= 0 && selectionEnd >= 0) {
        const int kw = imageKnob ? imageKnob->width : 0;
        const int x2 = MulDiv(Lx, selectionStart - minimum, maximum - minimum) + m1 + e1 - kw / 2;
        // Lines up the right side of the end mark with the right side of a knob centred on the
        // value. With that centre at 100, a knob 20 wide and a mark 8 wide, x3 is 102 and the mark
        // ends at 110. The start mark is lined up with the knob's left side instead.
        const int x3 = MulDiv(Lx, selectionEnd - minimum, maximum - minimum) + m1 + kw + e1 - imageTag3->width - kw / 2;
        DrawBitmapAt(composed.get(), x2, 0, imageTag2, 0, 0, 0, 0, 1.0);
        DrawBitmapAt(composed.get(), x3, 0, imageTag3, 0, 0, 0, 0, 1.0);
    }
    if (knob) {
        if (knobType == 0) {
            if (!vertical)
                DrawBitmapAt(composed.get(), px + m1 + e1 - knob->width / 2, 0, knob, 0, 0, 0, 0, 1.0);
            else
                DrawBitmapAt(composed.get(), 0, py + m1 + e1 - knob->height / 2, knob, 0, 0, 0, 0, 1.0);
        } else {
            const bool vert = vertical != 0;
            const int controlLength = vert ? H : W;
            int k = Span(knob, vert);
            // The knob takes the page's share of page plus range, but never less than its picture.
            // A control 200 long with page 50 and range 0 to 150 gives 200 * 50 / 200 = 50. A page
            // of -1 keeps the picture's own length.
            if (page != -1) k = std::max(k, MulDiv(controlLength, page, maximum - minimum + page));
            // Stored for PosFromPoint and OnMouseMove, whose hit tests need the length as drawn.
            knobLength = k;
            // The knob's free travel is the control length less the knob. In the same example
            // position 75 gives 150 * 75 / 150 = 75, so the knob spans 75 to 125.
            const int s = Scale64(controlLength - k, position + minimum, maximum - minimum);
            const int kl = Span(knob, vert), ka = vert ? W : H;
            if (e1 > 0) {
                if (!vert)
                    DrawBitmapAt(composed.get(), s + m1, 0, knob, 0, 0, e1, knob->height, 1.0);
                else
                    DrawBitmapAt(composed.get(), 0, s + m1, knob, 0, 0, knob->width, e1, 1.0);
            }
            if (e2 > 0) {
                if (!vert)
                    DrawBitmapAt(composed.get(), s + k - e2 - m2, 0, knob, kl - e2, 0, e2, knob->height, 1.0);
                else
                    DrawBitmapAt(composed.get(), 0, s + k - e2 - m2, knob, 0, kl - e2, knob->width, e2, 1.0);
            }
            // The ends keep their size and the middle is tiled, so a long knob is not distorted.
            const int middle = kl - e1 - e2;
            if (middle > 0) {
                if (!vert)
                    DrawBitmapTiled(composed.get(), RECT{s + m1 + e1, 0, s + k - e2 - m2, ka}, knob, e1, 0, middle,
                                    knob->height, POINT{0, 0}, 1.0);
                else
                    DrawBitmapTiled(composed.get(), RECT{0, s + m1 + e1, ka, s + k - e2 - m2}, knob, 0, e1, knob->width,
                                    middle, POINT{0, 0}, 1.0);
            }
        }
    }
    YXConBase::Paint();
}

// Composes nothing: it copies the layer as UpdateLayout left it, with the control's opacity, and
// returns 0 if there is no layer yet.
int YXConSlider::Paint() {
    if (IsRectEmpty(&rect) || IsTooSmall()) return 1;
    if (!composed || !composed->HasSurface()) return 0;
    DrawBitmapAt(surface, rect.left, rect.top, composed.get(), 0, 0, 0, 0, opacity);
    return YXConBase::Paint();
}

// Limits the value to the range, then to the restricted part if clampToRange is set, and redraws
// only on a change. It takes the stored, unmirrored value and reports nothing, so callers add
// their own Report.
void YXConSlider::SetPos(int value) {
    int v = std::min(value, maximum);
    v = std::max(v, minimum);
    // std::clamp needs its lower bound first, and the range fields can be written from outside in
    // either order.
    if (restrictOn && clampToRange) v = std::clamp(v, std::min(rangeStart, rangeEnd), std::max(rangeStart, rangeEnd));
    if (v == position) return;
    position = v;
    UpdateLayout(0);
    Invalidate();
}

int YXConSlider::GetPos() const {
    // Mirrors the position within the range when reverse is set: 30 in 0 to 100 reads as 70.
    // Feeding that result back to SetPos would therefore move the knob.
    return reverse ? minimum + maximum - position : position;
}

// Accepts the two ends in any order and redraws only when something differs. The position is not
// touched here; clampToRange takes effect in SetPos.
void YXConSlider::SetRestrictRange(int on, int a, int b, int clamp) {
    if (a > b) std::swap(a, b);
    if (restrictOn == on && rangeStart == a && rangeEnd == b && clampToRange == clamp) return;
    restrictOn = on;
    rangeStart = a;
    rangeEnd = b;
    clampToRange = clamp;
    // Negative bounds, such as the initial -1, leave the pair untrimmed. Otherwise -5 to 120 in a
    // range of 0 to 100 is stored as 0 to 100.
    if (on && minimum >= 0 && maximum >= 0 && (a < minimum || b > maximum)) {
        rangeEnd = std::min(b, maximum);
        rangeStart = std::max(a, minimum);
    }
    RenderTrack();
    // The track changed: the composed layer is rebuilt whatever the knob's offset.
    lastKnobX = lastKnobY = -1;
    UpdateLayout(0);
    Invalidate();
}

bool YXConSlider::HasTag(int value) const {
    return std::find(tags.begin(), tags.end(), value) != tags.end();
}

// Turns a point in the control into a value, and on a horizontal slider with tag pictures also
// snaps to a tag. It is not a pure query: that path shifts hotTag into previousHotTag on each
// call, so two calls in a row lose the change between them.
int YXConSlider::PosFromPoint(int x, int y) {
    const int e1 = startEdge, e2 = endEdge, m1 = Margin1(), m2 = Margin2();
    if (vertical) {
        const int D = layerHeight - knobLength - m2 - m1;
        if (D <= 0) return minimum;
        // A scroll bar puts the middle of its knob under the pointer; other sliders measure from
        // the start of the track.
        int yp = scrollBar ? y - knobLength / 2 : y - e1 - m1;
        yp = std::clamp(yp, 0, D);
        return minimum + MulDiv(yp, maximum - minimum, D);
    }
    const int D = layerWidth - e1 - e2;
    int xp = scrollBar ? x - knobLength / 2 : x - e1 - m1;
    xp = std::min(xp, D);
    // With a layer 220 wide, edges of 10 and no margins, D is 200; x = 60 gives xp = 50, which is
    // 25 in a range of 0 to 100.
    int value = xp <= 0 || D <= 0 ? minimum : minimum + MulDiv(std::max(xp, 0), maximum - minimum, D);
    if (imageTag) {
        previousHotTag = hotTag;
        hotTag = -1;
        if (xp > 0) {
            // Searched from the last tag back, because later tags are drawn over earlier ones and
            // the one on top should win.
            for (int i = static_cast<int>(tags.size()) - 1; i >= 0; --i) {
                const int centre = MulDiv(D, tags[static_cast<size_t>(i)] - minimum, maximum - minimum) + m1;
                const int half = imageTag->width / 2;
                // With D 200 and range 0 to 100, tag 25 has its centre at 50. A picture 8 wide
                // catches xp 46 to 54, so xp = 53, by itself 27, becomes 25.
                if (xp >= centre - half && xp <= centre + half) {
                    hotTag = i;
                    value = tags[static_cast<size_t>(i)];
                    break;
                }
            }
        }
    }
    return value;
}

// Tries the range knobs first, start before end, and otherwise jumps the main knob to the pointer
// and begins dragging it. Returns 1 when a drag has begun, 0 for another button, a disabled
// control or an empty range.
int YXConSlider::OnButtonDown(int button, int x, int y, int* capture) {
    if (button != 1 || !enabled) return 0;
    if (restrictOn) {
        const int L = TrackLength(), e1 = startEdge, m1 = Margin1();
        auto hit = [&](YXSubBitmap* knobImage, int along) {
            if (!knobImage) return false;
            RECT r = vertical ? RECT{rangeKnobTop, along, rangeKnobTop + knobImage->width, along + knobImage->height}
                              : RECT{along, rangeKnobTop, along + knobImage->width, rangeKnobTop + knobImage->height};
            return PtInRect(&r, POINT{x, y}) != FALSE;
        };
        if (showStartKnob && hit(imageLeftKnob, MulDiv(L, rangeStart, maximum - minimum))) {
            draggingStart = 1;
        } else if (showEndKnob && hit(imageRightKnob, MulDiv(L, rangeEnd, maximum - minimum) + e1 + m1)) {
            draggingEnd = 1;
        }
        if (draggingStart || draggingEnd) {
            if (capture) *capture = 1;
            lastPointer = POINT{x, y};
            return 1;
        }
    }
    const int v = PosFromPoint(x, y);
    if (maximum == minimum) return 0;
    draggingKnob = 1;
    if (capture) *capture = 1;
    lastPointer = POINT{x, y};
    // Set ahead of SetPos so that the redraw there already picks the pressed picture.
    if (imageKnobDown) knobState = 3;
    SetPos(v);
    Report(kPosChange, GetPos());
    return 1;
}

// Compares the two hot tag fields straight after PosFromPoint has moved them on. Vertical sliders
// never update them, so for those the answer is false.
int YXConSlider::ValueUnderPointer(int x, int y, bool* hotTagChanged) {
    const int v = PosFromPoint(x, y);
    if (hotTagChanged) *hotTagChanged = imageTag && !vertical && hotTag != previousHotTag;
    return v;
}

// A range knob drag is handled on its own and returns early. Otherwise the method finds the value
// and the knob state under the pointer, redraws only for a difference, and reports the scanned
// value.
int YXConSlider::OnMouseMove(int x, int y, int, int* trackLeave) {
    const int e1 = startEdge, e2 = endEdge, m1 = Margin1(), m2 = Margin2();
    if (draggingStart || draggingEnd) {
        const int length = vertical ? layerHeight : layerWidth;
        const int Lp = length - e1 - e2 - m1 - m2;
        const int movement = vertical ? y - lastPointer.y : x - lastPointer.x;
        // Movement is counted from the last accepted point: 20 pixels on a track of 200 with range
        // 0 to 100 change the bound by 10.
        const int d = MulDiv(movement, maximum - minimum, Lp);
        const int along = vertical ? y : x;
        const int nearZone = m1 + e1;
        if (draggingStart) {
            int start = rangeStart + d;
            // A refused move leaves lastPointer alone, so the distance keeps adding up until a
            // valid bound results. The start must stay below the end, and the other branch keeps
            // the same rule.
            if (start >= rangeEnd || start < minimum || start > maximum) return 0;
            // Near its own end the start snaps to the minimum.
            if (along <= nearZone) start = minimum;
            SetRestrictRange(restrictOn, start, rangeEnd, clampToRange);
            // Reads the field back because SetRestrictRange may have trimmed the value.
            Report(kRangeMin, rangeStart);
        } else {
            int end = rangeEnd + d;
            if (end <= rangeStart || end < minimum || end > maximum) return 0;
            if (along >= length - nearZone) end = maximum;
            SetRestrictRange(restrictOn, rangeStart, end, clampToRange);
            Report(kRangeMax, rangeEnd);
        }
        lastPointer = POINT{x, y};
        return 1;
    }
    if (maximum == minimum) return 0;
    if (!draggingKnob && trackLeave) *trackLeave = 1;
    bool hotTagChanged = false;
    const int v = ValueUnderPointer(x, y, &hotTagChanged);
    const int length = vertical ? layerHeight : layerWidth;
    const int along = vertical ? y : x;
    const int k0 = Scale64(length - knobLength, minimum + position, maximum - minimum);
    const bool overKnob = along >= k0 && along <= k0 + knobLength;
    int newState = 0;
    // Pressed lasts as long as the drag, even off the knob; after that, hot over the knob goes
    // before plain hot. A state is entered only if its picture exists, so UpdateLayout has
    // something to draw for it.
    if (imageKnobDown && knobState == 3 && draggingKnob)
        newState = 3;
    else if (imageKnobHotOn && overKnob)
        newState = 2;
    else if (imageKnobHot)
        newState = 1;
    if (newState >= 1 && trackLeave) *trackLeave = 1;
    if (draggingKnob || newState != knobState) {
        if (!(v == position && newState == knobState)) {
            knobState = newState;
            if (imageFillOver) currentFill = imageFillOver;
            if (imageEmptyOver && currentEmpty != imageEmptyOver) {
                currentEmpty = imageEmptyOver;
                // The empty part is held in track, so swapping it needs RenderTrack. The fill is
                // drawn by UpdateLayout and needs no such step.
                RenderTrack();
            }
            if (draggingKnob) {
                SetPos(v);
                Report(kPosChange, GetPos());
                // SetPos skips composing when the knob's pixel stays put, yet the highlighted tag
                // has changed, so the redraw is forced.
                if (hotTagChanged) {
                    UpdateLayout(1);
                    Invalidate();
                }
            } else {
                UpdateLayout(1);
                Invalidate();
            }
        }
    } else if (hotTagChanged) {
        UpdateLayout(1);
        Invalidate();
    }
    // Reported once per new value, whether hovering or dragging, and not on each mouse message.
    if (v != lastScanning) {
        lastScanning = v;
        Report(kScanning, v);
    }
    return 0;
}

// Undoes what hovering changed: fill, empty part, hot tag and knob picture. The layers are rebuilt
// only if one of them really differed.
int YXConSlider::OnMouseLeave() {
    bool changed = false;
    if (currentFill != imageFill) {
        currentFill = imageFill;
        changed = true;
    }
    if (currentEmpty != imageEmpty) {
        currentEmpty = imageEmpty;
        changed = true;
        if (imageEmptyOver) RenderTrack();
    }
    if (hotTag != -1) {
        hotTag = -1;
        changed = true;
    }
    if (knobState != 0) {
        knobState = 0;
        changed = true;
    }
    if (changed) UpdateLayout(1);
    return 1;
}

// Ends whichever drag is running. Letting go of a range knob sends no closing report, since each
// accepted move was already reported; the main knob sends its end position. Returns 0 if nothing
// was being dragged.
int YXConSlider::OnButtonUp(int, int, int, int, int* out) {
    if (draggingStart || draggingEnd) {
        draggingStart = draggingEnd = 0;
        if (out) *out = 1;
        return 1;
    }
    if (!draggingKnob) return 0;
    // knobState stays at pressed; the next OnMouseMove sees that the drag is over and picks the
    // proper state.
    draggingKnob = 0;
    if (maximum != minimum) Report(kPosChangeEnd, GetPos());
    if (out) *out = 1;
    return 1;
}
