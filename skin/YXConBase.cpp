// The skin control base: common attributes, anchoring record, text drawing,
// the debug frame and the messages to the host window.

#include "skin/YXConBase.h"

#include "skin/YXManAlign.h"
#include "skin/YXManTimer.h"
#include "skin/YXSubBitmap.h"
#include "skin/YXSubFont.h"
#include "skin/YXSubTooltipWindow.h"
#include "skin/YXWindowMain.h"

#include "app/RegisteredMessages.h"
#include "app/SkinKeywords.h"
#include "common/DibImage.h"
#include "common/ShellHelpers.h"
#include "common/YDrawText.h"
#include "common/YXmp.h"
#include "platform/gdi/Gdiplus.h"

#include <cmath>
#include <cwchar>

// When not 0, it turns on the debug frame of YXConBase::Paint for controls whose own debugLevel is
// 0 as well.
int g_nYXDebugLevel = 0;

namespace {

// The Alpha attribute: a number, or a percentage when it ends in '%'.
double ParseAlpha(const std::wstring& text) {
    // Text without a number scans as 0 and so gives a fully transparent control. The result is
    // held within 0.0-1.0: "50%" gives 0.5, "0.5" gives 0.5, and "2" gives 1.0.
    double v = std::wcstod(text.c_str(), nullptr);
    if (!text.empty() && text.back() == L'%') {
        if (v >= 100) return 1.0;
        if (v < 0) return 0.0;
        return v / 100.0;
    }
    if (v >= 1) return 1.0;
    if (v < 0) return 0.0;
    return v;
}

// Tests for an explicit "off" only, so that LoadAttributes keeps a control shown and enabled when
// the value is some other word.
bool IsOff(const std::wstring& v) {
    return v == SkinKw::Base::kValFalse || v == L"0";
}

// Matches the whole word with case. -1 marks an unknown word, since 0 is kAlignLeft.
int AlignModeOf(const std::wstring& word) {
    using namespace SkinKw::Placement;
    static const struct {
        const wchar_t* word;
        int mode;
    } kModes[] = {
        {kValLeft, kAlignLeft},           {kValTop, kAlignTop},           {kValRight, kAlignRight},
        {kValBottom, kAlignBottom},       {kValNone, kAlignNone},         {kValClient, kAlignClient},
        {kValCenter, kAlignCenter},       {kValPopup, kAlignPopup},       {kValLefttop, kAlignLeftTop},
        {kValRighttop, kAlignRightTop},   {kValRightbottom, kAlignRightBottom},
        {kValLeftbottom, kAlignLeftBottom}, {kValNomove, kAlignNoMove},
    };
    for (const auto& m : kModes)
        if (word == m.word) return m.mode;
    return -1;
}

} // namespace

YXConBase::YXConBase(YXWindowMain* ownerWindow) : owner(ownerWindow) {}

// Removes what still points at this control: the shared tooltip window, if it currently serves
// this one, and the owner's timers. Without this, a later tooltip or timer event would reach a
// destroyed object.
YXConBase::~YXConBase() {
    if (tooltipPicture) tooltipPicture->Destroy();
    if (YXSubTooltipWindow* tip = YXSharedTooltipWindow(); tip && tip->control == this) tip->control = nullptr;
    if (owner && owner->Timers()) owner->Timers()->StopControl(this);
}

// Returns false and leaves value alone when the element or attribute is missing. A value starting
// with '$' is replaced by its result, so callers parse both kinds in the same way.
bool YXConBase::ReadValue(Yul::YXmpData* element, const wchar_t* name, std::wstring& value) const {
    if (!element || !element->GetAttribute(name, value)) return false;
    if (IsScriptValue(value)) value = EvaluateValue(value);
    return true;
}

// Evaluation belongs to the window. A control asks its owner; an object without an owner but with
// windowMarker set is itself the window, so it is cast to YXWindowMain. With neither, the text
// comes back unevaluated.
std::wstring YXConBase::EvaluateValue(const std::wstring& value) const {
    if (owner) return owner->EvaluateValue(value);
    if (windowMarker) return static_cast<YXWindowMain*>(const_cast<YXConBase*>(this))->EvaluateValue(value);
    return value;
}

// Only moves the two pointers and copies no colours, so a later SetTextColor writes into the
// chosen pair. A pair outside 0-5 keeps the current selection.
void YXConBase::SelectColorPair(int pair) {
    if (pair < 0 || pair > 5) return;
    currentFontColor = &fontColors[pair];
    currentShadowColor = &shadowColors[pair];
}

// Stores the host and surface even when element is null, since painting and messages depend on
// them. The tooltip and control data are read from any element, the other attributes only from one
// of kind XmpElement. An attribute that is absent leaves its member unchanged.
int YXConBase::LoadAttributes(HWND hostWindow, YXSubBitmap* drawingSurface, Yul::YXmpData* element) {
    using namespace SkinKw::Base;
    host = hostWindow;
    surface = drawingSurface;
    std::wstring v;
    if (element && element->GetAttribute(kTooltip, v)) tooltip = IsScriptValue(v) ? EvaluateValue(v) : v;
    if (element && element->kind == Yul::XmpElement) {
        if (element->GetAttribute(kInnerGaps, v)) {
            // Starts from zeros, so a short list clears the remaining gaps: "4,2" gives left 4,
            // top 2, right 0, bottom 0. The minimum size below starts from the current values
            // instead and keeps what is not given.
            int g[4] = {0, 0, 0, 0};
            SkinScanInts(v, g, 4);
            innerGaps = RECT{g[0], g[1], g[2], g[3]};
        }
        if (element->GetAttribute(kMinSize, v)) {
            int m[2] = {minWidth, minHeight};
            SkinScanInts(v, m, 2);
            minWidth = m[0];
            minHeight = m[1];
        }
        if (element->GetAttribute(kUseYDT, v) && SkinFlagValue(v)) useTextDrawer = 1;
        // An unknown name stores -2, the "no match" result of ParseHitTestName.
        if (element->GetAttribute(kNcHitTest, v)) ncHitTest = ParseHitTestName(v);
        // Can only hide the control; a value that is not "off" does not set visible back to 1.
        // This attribute may be a script expression, unlike the enable flag on the next line.
        if (ReadValue(element, kShow, v) && IsOff(v)) visible = 0;
        if (element->GetAttribute(kEnable, v) && IsOff(v)) enabled = 0;
        if (element->GetAttribute(kCursorName, v)) {
            // The window looks up its own cursor names through itself, as it has no owner.
            YXWindowMain* w = owner ? owner : (windowMarker ? static_cast<YXWindowMain*>(this) : nullptr);
            cursor = w ? w->FindCursor(v) : nullptr;
        }
        if (element->GetAttribute(kAlpha, v)) opacity = ParseAlpha(v);
        if (element->GetAttribute(kDebug, v)) debugLevel = SkinAtoi(v);
    }
    if (element) element->GetAttribute(kControlData, controlData);
    return 1;
}

// Fills info from the placement attributes. Fields without an attribute are not written, so the
// caller must initialise the record. On failure info is untouched and error, if given, gets the
// code; on success error is not written.
bool YXConBase::LoadAlign(Yul::YXmpData* element, SAlignInfo* info, int* error) {
    using namespace SkinKw::Placement;
    std::wstring v;
    if (!element || element->kind != Yul::XmpElement || !element->GetAttribute(kAlign, v)) {
        if (error) *error = kSkinErrNoAlign;
        return false;
    }
    const int mode = AlignModeOf(v);
    if (mode < 0) {
        if (error) *error = kSkinErrBadAlign;
        return false;
    }
    info->mode = mode;
    if (ReadValue(element, kLeft, v)) info->left = SkinAtoi(v);
    if (element->GetAttribute(kTop, v)) info->top = SkinAtoi(v);
    if (element->GetAttribute(kRight, v)) info->right = SkinAtoi(v);
    if (element->GetAttribute(kBottom, v)) info->bottom = SkinAtoi(v);
    // Read after the four single edges, so it overrides them. A short list keeps the rest: with
    // right at 50, "1,2" changes only left and top.
    if (element->GetAttribute(kRect, v)) {
        int r[4] = {info->left, info->top, info->right, info->bottom};
        SkinScanInts(v, r, 4);
        info->left = r[0];
        info->top = r[1];
        info->right = r[2];
        info->bottom = r[3];
    }
    // Must follow the edges and the rectangle, because the unanchored mode works out the right
    // edge from the final left one: left 10 and width 100 give right 110, replacing any right edge
    // read before.
    if (element->GetAttribute(kWidth, v)) {
        info->width = SkinAtoi(v);
        // The number itself stays in width and this flag changes its meaning: "50%" stores width
        // 50 and widthPercent 1.
        if (!v.empty() && v.back() == L'%') info->widthPercent = 1;
        if (mode == kAlignNone) info->right = info->left + info->width;
    }
    if (element->GetAttribute(kHeight, v)) {
        info->height = SkinAtoi(v);
        if (!v.empty() && v.back() == L'%') info->heightPercent = 1;
        if (mode == kAlignNone) info->bottom = info->top + info->height;
    }
    // The gaps are kept twice, in the control and in the layout record. Fields missing from the
    // list keep the control's current outer gaps, and these are copied to the record too.
    if (element->GetAttribute(kGaps, v)) {
        int g[4] = {outerGaps.left, outerGaps.top, outerGaps.right, outerGaps.bottom};
        SkinScanInts(v, g, 4);
        outerGaps = RECT{g[0], g[1], g[2], g[3]};
        info->gapLeft = g[0];
        info->gapTop = g[1];
        info->gapRight = g[2];
        info->gapBottom = g[3];
    }
    return true;
}

void YXConBase::Destroy() {}

void YXConBase::SetRect(int x, int y, int width, int height, int repaint) {
    const int oldWidth = rect.right - rect.left, oldHeight = rect.bottom - rect.top;
    rect = RECT{x, y, x + width, y + height};
    // Called after rect is stored, so OnSize already sees the new position. A pure move does not
    // call it.
    if (oldWidth != width || oldHeight != height) OnSize(width, height);
    if (repaint && !PaintHeld()) Paint();
}

bool YXConBase::PaintHeld() const {
    return owner && owner->ControlsPaintHeld();
}

// The base draws only the debug frame, a red outline, and returns 1 whether or not it drew. With
// both debug levels at 0 it leaves before taking the surface's graphics.
int YXConBase::Paint() {
    const int level = g_nYXDebugLevel ? g_nYXDebugLevel : debugLevel;
    if (!level && !debugLevel) return 1;
    if (!surface || rect.right - rect.left <= 0 || rect.bottom - rect.top <= 0) return 1;
    Gdiplus::Graphics* g = surface->GetGraphics();
    if (!g) return 1;
    if (surface->clipOn) {
        const RECT& c = surface->clip;
        g->SetClip(Gdiplus::Rect(c.left, c.top, c.right - c.left, c.bottom - c.top));
    }
    Gdiplus::Pen pen(Gdiplus::Color(0xFFFF0000), 1.0f);
    const int w = rect.right - rect.left, h = rect.bottom - rect.top;
    // GDI+ draws the far edges at x + width and y + height, so 1 is taken off: a control 100 wide
    // at 0 gets its right line at 99, inside its own area.
    g->DrawRectangle(&pen, rect.left, rect.top, w - 1, h - 1);
    // Level 2, set globally or on the control, adds both diagonals.
    if (g_nYXDebugLevel == 2 || debugLevel == 2) {
        g->DrawLine(&pen, rect.left, rect.top, rect.right - 1, rect.bottom - 1);
        g->DrawLine(&pen, rect.left, rect.bottom - 1, rect.right - 1, rect.top);
    }
    g->ResetClip();
    surface->ReleaseGraphics();
    return 1;
}

RECT* YXConBase::GetRect(RECT* out) {
    if (out) *out = rect;
    return out;
}

// Converts the two corners from the host's client coordinates, in which rect is held, to screen
// coordinates.
void YXConBase::GetScreenRect(RECT* out) {
    if (!out) return;
    POINT a{rect.left, rect.top}, b{rect.right, rect.bottom};
    ClientToScreen(host, &a);
    ClientToScreen(host, &b);
    *out = RECT{a.x, a.y, b.x, b.y};
}

SIZE* YXConBase::GetSize(SIZE* out) {
    if (out) *out = SIZE{rect.right - rect.left, rect.bottom - rect.top};
    return out;
}

void YXConBase::OnSize(int, int) {}
void YXConBase::OnHostMoved() {}
void YXConBase::ShowNative(int) {}

// Setting the same text again causes no redraw. The text is stored even when the control is too
// small to show, and only the redraw is skipped then. An index outside 0-5 is ignored.
void YXConBase::SetText(const std::wstring& text, int index) {
    if (index < 0 || index > 5) return;
    if (texts[index] == text) return;
    texts[index] = text;
    if (!IsTooSmall()) Invalidate();
}

// Writes through the pointer set by SelectColorPair, so it changes the selected pair and no other.
void YXConBase::SetTextColor(COLORREF color) {
    *currentFontColor = color;
}

void YXConBase::Update() {}

int YXConBase::ApplyColorTheme(const SColorTheme*) {
    return 0;
}

HCURSOR YXConBase::GetCursor(POINT) {
    return enabled ? cursor : nullptr;
}

void YXConBase::OnLayout(int, int) {}
int YXConBase::OnMouseMove(int, int, int, int*) {
    return 0;
}
int YXConBase::OnMouseLeave() {
    return 0;
}
int YXConBase::OnButtonDown(int, int, int, int*) {
    return 0;
}
int YXConBase::OnButtonUp(int, int, int, int, int*) {
    return 0;
}
int YXConBase::OnMouseWheel(int, int, int, int) {
    return 0;
}

// x and y are relative to the control's own top left corner. The far edges are outside: a control
// 100 wide accepts 0 to 99.
BOOL YXConBase::HitTest(int x, int y) {
    return x >= 0 && y >= 0 && x < rect.right - rect.left && y < rect.bottom - rect.top;
}

void YXConBase::OnTimer(int) {}
int YXConBase::OnKeyDown(UINT, UINT, UINT) {
    return 0;
}
int YXConBase::OnKeyUp(UINT, UINT, UINT) {
    return 0;
}

// The record lives on this stack, so it must be sent and not posted: the pointer is valid only
// until SendMessageW returns. For the same reason the receiver may not keep it. Without a live
// host window the result is 1.
LRESULT YXConBase::NotifyHost(int code, WPARAM data, const void* extra) {
    if (!host || !IsWindow(host)) return 1;
    SYxNotifyRecord record{code, data, reinterpret_cast<LPARAM>(extra), 1};
    return SendMessageW(host, WM_YXSKINCONTROL_NOTIFY, reinterpret_cast<WPARAM>(&record), 0);
}

// Sent in the same way as NotifyHost; only isPointer differs, telling the receiver that extra is a
// plain value and must not be dereferenced.
LRESULT YXConBase::NotifyHostValue(int code, WPARAM data, LPARAM value) {
    if (!host || !IsWindow(host)) return 1;
    SYxNotifyRecord record{code, data, value, 0};
    return SendMessageW(host, WM_YXSKINCONTROL_NOTIFY, reinterpret_cast<WPARAM>(&record), 0);
}

// Returns only after the host has handled the message. PostInvalidate queues a message of its own
// and returns at once.
void YXConBase::Invalidate() {
    if (host && IsWindow(host))
        SendMessageW(host, WM_YXSKINCONTROL_INVALIDCONTROL, reinterpret_cast<WPARAM>(this), 0);
}

void YXConBase::PostInvalidate() {
    if (host && IsWindow(host))
        PostMessageW(host, WM_YXSKINCONTROL_INVALIDCONTROL_POST, reinterpret_cast<WPARAM>(this), 0);
}

// SkinTransition::OnTick calls this on a timer thread. It has to post: SkinTransition::Shutdown
// waits for a running tick, so a tick that waited for the window's thread in turn could lock both
// up.
void YXConBase::PostRefresh() {
    if (host && IsWindow(host))
        PostMessageW(host, WM_YXSKINCONTROL_REFRESHCONTROL, reinterpret_cast<WPARAM>(this), 0);
}

// Uses the message of PostRefresh with a null control in place of a single one. False means that
// nothing was queued.
bool YXConBase::PostRefreshAll() {
    if (!host || !IsWindow(host)) return false;
    return PostMessageW(host, WM_YXSKINCONTROL_REFRESHCONTROL, 0, 0) != FALSE;
}

// Takes over the picture: it is held in tooltipPicture, and the destructor or the next call here
// destroys it. A null picture leaves a text-only tooltip.
void YXConBase::SetTooltip(const std::wstring& text, int follow, CDibImage* picture) {
    tooltip = text;
    tooltipFollow = follow;
    if (tooltipPicture) tooltipPicture->Destroy();
    tooltipPicture.reset(picture);
}

void YXConBase::SetEnabled(int enable) {
    if (enabled == enable) return;
    enabled = enable;
    if (host && IsWindow(host)) Invalidate();
}

// A minimum of 0 or less sets no limit, and the minimum itself is still large enough: with
// minWidth 50, a width of 49 is too small and 50 is not.
bool YXConBase::IsTooSmall() const {
    const int w = rect.right - rect.left, h = rect.bottom - rect.top;
    if (w <= 0 || h <= 0) return true;
    if (minWidth > 0 && w < minWidth) return true;
    if (minHeight > 0 && h < minHeight) return true;
    return false;
}

// Draws one text inside the rectangle less the inner gaps, in one of three ways: the
// formatted-text drawer, the control's skin font, or plain GDI+ with the default face. A rectangle
// from 10 to 110 with gaps of 4 and 6 gives left 14 and width 90.
void YXConBase::DrawText(int index) {
    if (index < 0 || index > 5 || texts[index].empty() || !surface) return;
    const std::wstring& text = texts[index];
    const int left = rect.left + innerGaps.left, top = rect.top + innerGaps.top;
    const int width = rect.right - innerGaps.right - left, height = rect.bottom - innerGaps.bottom - top;
    const COLORREF color = fontColors[0], shadow = shadowColors[0];
    if (useTextDrawer) {
        Gdiplus::Graphics* g = surface->GetGraphics();
        if (!g) return;
        // The drawer's single-line and background flags, in opaque black.
        Yul::DrawFormattedText(g, text, left, top, width, height, TextAlignToFormatFlags(textFormat) | 0x21,
                               CLR_INVALID);
        surface->ReleaseGraphics();
        return;
    }
    if (font) {
        // The shadow goes first, one pixel right and down, so that the text covers it.
        // CLR_INVALID, which ParseSkinColor returns for "transparent", leaves out that pass; the
        // GDI+ branch below keeps the same order and rule.
        if (shadow != CLR_INVALID)
            font->Draw(surface, text,
                       YXTextRect{static_cast<float>(left + 1), static_cast<float>(top + 1),
                                  static_cast<float>(width), static_cast<float>(height)},
                       textFormat, shadow, opacity);
        if (color != CLR_INVALID)
            font->Draw(surface, text,
                       YXTextRect{static_cast<float>(left), static_cast<float>(top), static_cast<float>(width),
                                  static_cast<float>(height)},
                       textFormat, color, opacity);
        return;
    }
    Gdiplus::Graphics* g = surface->GetGraphics();
    if (!g) return;
    if (surface->clipOn) {
        const RECT& c = surface->clip;
        g->SetClip(Gdiplus::Rect(c.left, c.top, c.right - c.left, c.bottom - c.top));
    }
    g->SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAlias);
    const std::wstring face = Yul::GetDefaultUiFontFace();
    Gdiplus::Font gdiFont(face.c_str(), 10.0f, Gdiplus::FontStyleRegular, Gdiplus::UnitPoint);
    Gdiplus::StringFormat format;
    ApplyDrawTextFlags(&format, textFormat);
    // Clamped first because a BYTE would wrap. An opacity of 0.5 gives 127, as the fraction is cut
    // off.
    const BYTE alpha = static_cast<BYTE>(std::clamp(opacity, 0.0, 1.0) * 255.0);
    if (shadow != CLR_INVALID) {
        Gdiplus::SolidBrush brush(Gdiplus::Color(alpha, GetRValue(shadow), GetGValue(shadow), GetBValue(shadow)));
        g->DrawString(text.c_str(), static_cast<INT>(text.size()), &gdiFont,
                      Gdiplus::RectF(static_cast<float>(left + 1), static_cast<float>(top + 1),
                                     static_cast<float>(width), static_cast<float>(height)),
                      &format, &brush);
    }
    if (color != CLR_INVALID) {
        Gdiplus::SolidBrush brush(Gdiplus::Color(alpha, GetRValue(color), GetGValue(color), GetBValue(color)));
        g->DrawString(text.c_str(), static_cast<INT>(text.size()), &gdiFont,
                      Gdiplus::RectF(static_cast<float>(left), static_cast<float>(top), static_cast<float>(width),
                                     static_cast<float>(height)),
                      &format, &brush);
    }
    g->ResetClip();
    surface->ReleaseGraphics();
}

// Keeps only the latest error. A null format clears the detail text, so that of an earlier error
// cannot stay beside the new code.
void YXConBase::SetLoadError(int code, const wchar_t* format, std::initializer_list<vek::text::FormatArg> args) {
    loadError = code;
    loadErrorDetail = format ? vek::text::FormatPrintf(format, args) : std::wstring();
}

// Finds this control's node from the layout root, then searches below that node for the other one.
// The answer is false without an owner or a layout root, or when this control is not in the tree.
bool YXConBase::HasLayoutDescendant(const YXConBase* other) const {
    if (!owner || !other) return false;
    YXManAlign* root = owner->LayoutRoot();
    if (!root) return false;
    YXManAlign* node = root->FindDescendant(this);
    return node && node->FindDescendant(other);
}
