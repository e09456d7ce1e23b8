// The toggle switch.

#include "skin/YXConToggleSwitch.h"

#include "skin/YXSubBitmap.h"
#include "skin/YXWindowMain.h"

#include "common/YXmp.h"

#include <cwchar>

namespace {
constexpr DWORD kDuration = 500;
constexpr DWORD kStep = 10;
constexpr int kBounce = 38;
} // namespace

// The transition gets a pointer to this control and is configured before anything can start it.
YXConToggleSwitch::YXConToggleSwitch(YXWindowMain* ownerWindow) : YXConBase(ownerWindow), transition(this) {
    transition.Configure(kDuration, kStep, kBounce);
}

// Ticks come on timer-queue threads, so the transition is shut down before the members a tick
// could still reach are destroyed.
YXConToggleSwitch::~YXConToggleSwitch() {
    transition.Shutdown();
}

// The transition stops before the base class takes the control apart. The destructor shuts it down
// as well, for a control that goes without Destroy.
void YXConToggleSwitch::Destroy() {
    transition.Shutdown();
    YXConBase::Destroy();
}

// A picture the element doesn't name stays null and is skipped when painting, but a named picture
// that fails to load ends the load with 0. Only the cover is required.
int YXConToggleSwitch::LoadAttributes(HWND hostWindow, YXSubBitmap* drawingSurface, Yul::YXmpData* element) {
    struct {
        const wchar_t* name;
        YXSubBitmap** slot;
    } pictures[] = {{L"BackgroundOn", &backgroundOn},
                    {L"BackgroundOff", &backgroundOff},
                    {L"Cover", &cover},
                    {L"Thumb", &thumb}};
    std::wstring v;
    for (auto& p : pictures) {
        if (!ReadValue(element, p.name, v)) continue;
        *p.slot = owner ? owner->LoadImage(v) : nullptr;
        if (!*p.slot) {
            SetLoadError(kSkinErrImage, L"%s", {v});
            return 0;
        }
    }
    // The cover sizes the switch.
    if (!cover) {
        SetLoadError(kSkinErrMissingAttribute, L"%s", {L"Cover"});
        return 0;
    }
    // Same size as the cover, so Paint can compose in cover coordinates.
    work = std::make_unique<YXSubBitmap>();
    work->Create(cover->width, cover->height);
    if (element->GetAttribute(L"On", v)) {
        unsigned value = 0;
        // Any number other than 0 means on, so "2" gives 1. Text that doesn't start with a number
        // leaves the state as it was.
        if (std::swscanf(v.c_str(), L"%u", &value) == 1) on = value ? 1 : 0;
    }
    return YXConBase::LoadAttributes(hostWindow, drawingSurface, element);
}

// "autosize" needs the cover, so the pictures must be loaded before it can have an effect.
bool YXConToggleSwitch::LoadAlign(Yul::YXmpData* element, SAlignInfo* info, int* error) {
    if (!YXConBase::LoadAlign(element, info, error)) return false;
    if (!cover) return true;
    std::wstring v;
    if (element->GetAttribute(L"Width", v) && v == L"autosize") {
        // The gaps are added because YXManAlign::Place takes them off again: a cover 60 wide with
        // gaps of 5 and 5 asks for 70 and ends up 60 wide.
        info->width = cover->width + info->gapLeft + info->gapRight;
        // Unanchored controls are placed by their edges, not by width, so the right edge has to
        // follow.
        if (info->mode == kAlignNone) info->right = info->left + info->width;
        if (minWidth == 0) minWidth = cover->width;
    }
    if (element->GetAttribute(L"Height", v) && v == L"autosize") {
        info->height = cover->height + info->gapTop + info->gapBottom;
        if (info->mode == kAlignNone) info->bottom = info->top + info->height;
        if (minHeight == 0) minHeight = cover->height;
    }
    return true;
}

// At rest the thumb is at 0 when on and at the full travel when off. With a cover of 60 and a
// thumb of 20 the travel is 40; at progress 0.25 the thumb is at 30 on the way to on, and at 10 on
// the way to off.
int YXConToggleSwitch::ThumbX() const {
    if (!cover || !thumb) return 0;
    const int travel = cover->width - thumb->width;
    if (!running) return on ? 0 : travel;
    return on ? static_cast<int>(travel - travel * progress) : static_cast<int>(travel * progress);
}

int YXConToggleSwitch::Paint() {
    if (!cover || !work || !surface || IsRectEmpty(&rect)) return YXConBase::Paint();
    const int ch = cover->height;
    const int tw = thumb ? thumb->width : 0;
    const int x = ThumbX();
    // The two backgrounds meet under the middle of the thumb: the on picture starts there and the
    // off picture ends there. A thumb 20 wide at 30 puts the seam at 40.
    if (backgroundOn)
        DrawBitmapAt(work.get(), tw / 2 + x, (ch - backgroundOn->height) / 2, backgroundOn, 0, 0, 0, 0, 1.0);
    if (backgroundOff)
        DrawBitmapAt(work.get(), tw / 2 + x - backgroundOff->width, (ch - backgroundOff->height) / 2,
                     backgroundOff, 0, 0, 0, 0, 1.0);
    DrawBitmapAt(work.get(), 0, 0, cover, 0, 0, 0, 0, 1.0);
    if (thumb) DrawBitmapAt(work.get(), x, (ch - thumb->height) / 2, thumb, 0, 0, 0, 0, 1.0);
    // The opacity is applied once to the composed picture, so the overlapping layers fade as one.
    DrawBitmapAt(surface, rect.left, rect.top, work.get(), 0, 0, 0, 0, opacity);
    return YXConBase::Paint();
}

void YXConToggleSwitch::Update() {
    // The animation's ticks only stored their progress: take it here, on the UI thread.
    running = transition.Running();
    progress = transition.Progress();
    // An ended animation overrides the values just read, so ThumbX returns the resting position
    // for the state.
    if (transition.TakeEnded()) {
        running = false;
        progress = 0.0;
    }
    if (!PaintHeld()) Paint();
}

// The state flips first and the animation then leads to it. Progress 0 in the new state is the
// resting place of the old one, so a resting thumb doesn't jump on the first paint.
void YXConToggleSwitch::Toggle() {
    on = on ? 0 : 1;
    transition.Start();
    running = true;
    progress = 0.0;
    Invalidate();
}

int YXConToggleSwitch::OnButtonDown(int button, int, int, int* capture) {
    if (!enabled || IsRectEmpty(&rect) || IsTooSmall()) return 0;
    if (button == 3) return 0;
    // A right press is taken only when a command is set for it.
    if (button == 2 && !rightCommandId && !id2) return 0;
    pressedButton = button;
    if (capture) *capture = 1;
    return 1;
}

int YXConToggleSwitch::OnButtonUp(int button, int x, int y, int captured, int* out) {
    const int pressed = pressedButton;
    // Cleared before the checks, so a refused release leaves no old press behind.
    pressedButton = 0;
    if (!captured || button != 1 || pressed != 1) return 0;
    if (out) *out = 1;
    // Letting go outside cancels the toggle, but the release still counts as handled. With a width
    // of 60, x = 59 toggles and x = 60 doesn't.
    if (x >= 0 && y >= 0 && x < Width() && y < Height()) Toggle();
    return 1;
}
