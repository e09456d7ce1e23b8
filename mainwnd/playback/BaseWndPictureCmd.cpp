// Picture commands: flips and mirrors, rotation, the four picture
// adjustments, the soften, sharpen and noise effects, and the zoom of the
// video area. The picture setters store and apply the values; the commands
// work out the new value and show its message.

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"
#include "common/MonitorFunctions.h"
#include "lang/ResourceIds.h"
#include "mainwnd/CommandTable.h"
#include "mainwnd/OsdTexts.h"

#include <algorithm>

namespace {

// Turns picture commands into calls of the picture setters, followed by a message on the screen.
// The setters store into the global settings, and the messages mostly read the value back from
// there, so they show what was stored and not what was asked for. Steps start from the value the
// graph's filter reports, not from the settings. Rotation and flipping are kept apart: a flip is
// refused while rotation is on, and the step to the next angle is refused while a flip or mirror
// is on.
bool PictureCmdAnyFlip() {
    return g_setting.bFlipSrc || g_setting.bFlipDst || g_setting.bMirrorSrc || g_setting.bMirrorDst;
}

} // namespace

// ---- flips, mirrors and rotation ----

void CBaseWnd::OnFlipMirror(UINT id) {
    if (!HasGraphObject()) return;
    // Tested before a setter runs, so a refused command changes no setting.
    if (g_setting.bRotate) {
        ShowOsdMessage(0, mainwnd::StringTable(L"Lang_RotateUnable"));
        return;
    }
    const wchar_t* on = nullptr;
    const wchar_t* off = nullptr;
    int state = 0;
    switch (id) {
    case ID_VIDEO_FLIP:
        SetFlipInput(!g_setting.bFlipSrc);
        // Read after the setter, so the on or off text follows the stored flag even if the setter
        // did not take the change.
        state = g_setting.bFlipSrc, on = L"lang_VideoFlipOn", off = L"lang_VideoFlipOff";
        break;
    case ID_ALL_FLIP:
        SetFlipOutput(!g_setting.bFlipDst);
        state = g_setting.bFlipDst, on = L"lang_AllFlipOn", off = L"lang_AllFlipOff";
        break;
    case ID_VIDEO_MIRROR:
        SetMirrorInput(!g_setting.bMirrorSrc);
        state = g_setting.bMirrorSrc, on = L"lang_VideoMirrorOn", off = L"lang_VideoMirrorOff";
        break;
    // ID_ALL_MIRROR lands here; it is the one id of the two table rows without a case of its own.
    default:
        SetMirrorOutput(!g_setting.bMirrorDst);
        state = g_setting.bMirrorDst, on = L"lang_AllMirrorOn", off = L"lang_AllMirrorOff";
        break;
    }
    ShowOsdMessage(0, mainwnd::StringTable(state ? on : off));
}

void CBaseWnd::OnRotateTo(UINT id) {
    if (!HasGraphObject()) return;
    // The cancel command has no test of its own and gives 0, which turns rotation off below.
    const int angle = id == ID_VIDEO_ROTATE90 ? 90 : id == ID_VIDEO_ROTATE180 ? 180 : id == ID_VIDEO_ROTATE270 ? 270 : 0;
    // SetRotation is told only whether to rotate, not by how much, so both angle settings are
    // written before the call.
    g_setting.nRotateAngle = angle;
    g_setting.nRotateAngleApplied = angle;
    SetRotation(angle != 0);
    const wchar_t* key = angle == 90    ? L"Lang_Rotate90"
                         : angle == 180 ? L"Lang_Rotate180"
                         : angle == 270 ? L"Lang_Rotate270"
                                        : L"Lang_Rotate0";
    ShowOsdMessage(0, mainwnd::StringTable(key));
}

void CBaseWnd::OnRotateNext() {
    if (PictureCmdAnyFlip()) {
        ShowOsdMessage(0, mainwnd::StringTable(L"Lang_RotateUnable"));
        return;
    }
    // The cycle is 0, 90, 180, 270 and back to 0. A stored angle outside these counts as 0 and
    // goes on to 90.
    const int angle = g_setting.nRotateAngle;
    OnRotateTo(angle == 90    ? ID_VIDEO_ROTATE180
               : angle == 180 ? ID_VIDEO_ROTATE270
               : angle == 270 ? ID_VIDEO_ROTATECANCEL
                              : ID_VIDEO_ROTATE90);
    // OnRotateTo returns early without a graph object and leaves both angles alone; this line
    // still makes the applied angle equal to the chosen one.
    g_setting.nRotateAngleApplied = g_setting.nRotateAngle;
}

// ---- adjustments ----

void CBaseWnd::OnAdjustDefault() {
    if (!HasGraphObject()) return;
    // 50 is the middle of the 0 to 100 range that StepPictureValue keeps to.
    SetBrightness(50, 1, 0);
    SetContrast(50, 1, 0);
    SetSaturation(50, 1, 0);
    SetHue(50);
    ShowOsdMessage(0, mainwnd::StringTable(L"lang_AdjustDefault"));
}

void CBaseWnd::OnAdjustSingleDefault(UINT id) {
    switch (id) {
    case ID_ADJUST_BRIGHT_DEFAULT:
        SetBrightness(50, 1, 0);
        ShowOsdMessage(0, mainwnd::StringTable(L"lang_AdjustBright"), g_setting.adjustBright);
        break;
    case ID_ADJUST_CONTRAST_DEFAULT:
        SetContrast(50, 1, 0);
        ShowOsdMessage(0, mainwnd::StringTable(L"lang_AdjustContrast"), g_setting.adjustContrast);
        break;
    case ID_ADJUST_SATURATION_DEFAULT:
        SetSaturation(50, 1, 0);
        ShowOsdMessage(0, mainwnd::StringTable(L"lang_AdjustSat"), g_setting.adjustSaturation);
        break;
    // Hue is the last of the four ids in the table's range and is handled as the default.
    default:
        SetHue(50);
        ShowOsdMessage(0, mainwnd::StringTable(L"lang_AdjustHue"), g_setting.adjustHue);
        break;
    }
}

// Adds a step to the value the filter reports and hands the result to the matching setter. Returns
// false, with nothing set, when there is no graph object or the value cannot be read; callers then
// show no message.
bool CBaseWnd::StepPictureValue(FilterValue which, int step) {
    int current = 0;
    if (!HasGraphObject() || !GraphReadFilterValue(which, current)) return false;
    // At the ends the step is cut short: 99 with a step of 2 gives 100, and 1 with a step of -2
    // gives 0.
    const int value = std::clamp(current + step, 0, 100);
    switch (which) {
    case FilterValue::Bright: SetBrightness(value, 1, 0); break;
    case FilterValue::Contrast: SetContrast(value, 1, 0); break;
    case FilterValue::Saturation: SetSaturation(value, 1, 0); break;
    default: SetHue(value); break;
    }
    return true;
}

void CBaseWnd::OnAdjustStep(UINT id) {
    switch (id) {
    case ID_ADJUST_BRIGHT_UP:
    case ID_ADJUST_BRIGHT_DN:
        // The up and down ids share a case, and the id picks the sign of the step. The message is
        // shown only if the step was made.
        if (StepPictureValue(FilterValue::Bright, id == ID_ADJUST_BRIGHT_UP ? 2 : -2))
            ShowOsdMessage(0, mainwnd::StringTable(L"lang_AdjustBright"), g_setting.adjustBright);
        break;
    case ID_ADJUST_CONTRAST_UP:
    case ID_ADJUST_CONTRAST_DN:
        if (StepPictureValue(FilterValue::Contrast, id == ID_ADJUST_CONTRAST_UP ? 2 : -2))
            ShowOsdMessage(0, mainwnd::StringTable(L"lang_AdjustContrast"), g_setting.adjustContrast);
        break;
    case ID_ADJUST_SATURATION_UP:
    case ID_ADJUST_SATURATION_DN:
        if (StepPictureValue(FilterValue::Saturation, id == ID_ADJUST_SATURATION_UP ? 2 : -2))
            ShowOsdMessage(0, mainwnd::StringTable(L"lang_AdjustSat"), g_setting.adjustSaturation);
        break;
    case ID_ADJUST_HUE_UP:
    case ID_ADJUST_HUE_DN:
        if (StepPictureValue(FilterValue::Hue, id == ID_ADJUST_HUE_UP ? 2 : -2))
            ShowOsdMessage(0, mainwnd::StringTable(L"lang_AdjustHue"), g_setting.adjustHue);
        break;
    default: break;
    }
}

void CBaseWnd::OnAdjustBrightContrastUp() {
    // Contrast goes first; if it cannot be read, brightness is not touched either.
    if (!StepPictureValue(FilterValue::Contrast, 2)) return;
    if (!StepPictureValue(FilterValue::Bright, 2)) return;
    // One message of both texts, each with its own value.
    const std::wstring format =
        mainwnd::StringTable(L"lang_AdjustContrast") + L"  " + mainwnd::StringTable(L"lang_AdjustBright");
    // The values must follow the order of the joined texts: contrast, then brightness.
    ShowOsdMessage(0, format, g_setting.adjustContrast, g_setting.adjustBright);
}

// ---- effects ----

void CBaseWnd::OnPictureEffect(UINT id) {
    bool on = false;
    const wchar_t* onKey = nullptr;
    const wchar_t* offKey = nullptr;
    if (id == ID_EFFECT_SOFTEN) {
        // Only the on flag is inverted. The stored strength is passed along unchanged, so
        // switching an effect off and on again keeps it; noise carries its colour flag the same
        // way.
        SetSoften(!g_setting.bActiveSoften, g_setting.nSoftenValue);
        on = g_setting.bActiveSoften, onKey = L"lang_SoftenOn", offKey = L"lang_SoftenOff";
    } else if (id == ID_EFFECT_SHARPEN) {
        SetSharpen(!g_setting.bActiveSharpen, g_setting.nSharpenValue);
        on = g_setting.bActiveSharpen, onKey = L"lang_SharpenOn", offKey = L"lang_SharpenOff";
    } else {
        SetNoise(!g_setting.bActiveNoise, g_setting.nNoiseValue, g_setting.bNoiseColor);
        on = g_setting.bActiveNoise, onKey = L"lang_NoiseOn", offKey = L"lang_NoiseOff";
    }
    ShowOsdMessage(0, mainwnd::StringTable(on ? onKey : offKey));
}

// ---- zoom ----

void CBaseWnd::OnCropMethod(UINT id) {
    // The numbers are the values of iCropMethod tested below: 1 and 2 are the methods with a
    // picture position, 3 the one with pixel offsets. Another id, such as ID_CROP_NONE, gives 0.
    SetResizeMethod(id == ID_CROP_RATIOEXP ? 1 : id == ID_CROP_RATIORDU ? 2 : id == ID_CROP_PIXELOFFSET ? 3 : 0);
}

void CBaseWnd::OnCropRatio(UINT id) {
    switch (id) {
    case ID_CROP_RATIO_1X1: SetZoomRatio(1, 1); break;
    case ID_CROP_RATIO_4X3: SetZoomRatio(4, 3); break;
    case ID_CROP_RATIO_16X9: SetZoomRatio(16, 9); break;
    // Ratios are passed as two whole numbers, so 1.85 to 1 becomes 185 and 100 without rounding.
    case ID_CROP_RATIO_185X100: SetZoomRatio(185, 100); break;
    case ID_CROP_RATIO_235X100: SetZoomRatio(235, 100); break;
    default: {
        // The shape of the work area of the monitor that holds the window.
        CRect r;
        GetWindowRect(&r);
        RECT work{};
        Yul::GetMonitorWorkArea(r, &work, nullptr);
        // The rectangle starts out as zeros, so if no work area was filled in the ratio stays as
        // it is instead of becoming 0 to 0. A work area of 1920 by 1040 gives the ratio 1920 to
        // 1040.
        if (work.right > work.left && work.bottom > work.top)
            SetZoomRatio(work.right - work.left, work.bottom - work.top);
        break;
    }
    }
}

void CBaseWnd::OnCropCentre() {
    // The position is set only for methods 1 and 2; 50 is the middle of its 0 to 100 range.
    if (g_setting.iCropMethod == 1 || g_setting.iCropMethod == 2) SetZoomPosition(50);
}

void CBaseWnd::OnCropPositionStep(UINT id) {
    if (!HasGraphObject() || (g_setting.iCropMethod != 1 && g_setting.iCropMethod != 2)) return;
    int current = 0;
    if (!GraphReadFilterValue(FilterValue::CropPos, current)) return;
    // Up lowers the position and down raises it, by 5 each time. From 3, a step up would give -2
    // and is held at 0.
    SetZoomPosition(std::clamp(current + (id == ID_CROP_IMAGE_UP ? -5 : 5), 0, 100));
    ShowOsdMessage(0, mainwnd::StringTable(L"lang_CropImage"), g_setting.cropPos);
}

void CBaseWnd::OnCropPixelStep(UINT id) {
    // A copy is changed, so the settings are written only through SetZoomPixels.
    RECT p = g_setting.cropPixel;
    const int step = id == ID_CROP_PIXEL_ADD_H || id == ID_CROP_PIXEL_ADD_V ? 4 : -4;
    if (id == ID_CROP_PIXEL_ADD_H || id == ID_CROP_PIXEL_DEL_H) {
        // Both edges of the axis move by the same amount, which keeps the difference between them:
        // 0 and 0 become 4 and 4 after one add.
        p.left += step;
        p.right += step;
    } else {
        p.top += step;
        p.bottom += step;
    }
    // Stored only while the pixel-offset method is chosen; the message shows what is stored.
    SetZoomPixels(p.left, p.right, p.top, p.bottom);
    ShowOsdMessage(0, mainwnd::StringTable(L"lang_CropPixel"), g_setting.cropPixel.left, g_setting.cropPixel.top);
}

namespace mainwnd {

std::span<const CommandRow> PictureCommandRows() {
    using Self = CBaseWnd;
    // A row covers its first to its last id, both included, so ids lying between two named ones
    // reach the same handler. The third column takes a handler without arguments, the fourth one
    // that needs the id to tell the commands of its range apart.
    static const CommandRow rows[] = {
        {ID_VIDEO_FLIP, ID_ALL_FLIP, nullptr, &Self::OnFlipMirror},       // 32791-32792
        {ID_VIDEO_MIRROR, ID_ALL_MIRROR, nullptr, &Self::OnFlipMirror},   // 33420-33421
        {ID_VIDEO_ROTATE90, ID_VIDEO_ROTATECANCEL, nullptr, &Self::OnRotateTo}, // 1303-1306
        {ID_VIDEO_ROTATE, ID_VIDEO_ROTATE, &Self::OnRotateNext, nullptr},
        {ID_ADJUST_DEFAULT, ID_ADJUST_DEFAULT, &Self::OnAdjustDefault, nullptr},
        {ID_ADJUST_BRIGHT_DEFAULT, ID_ADJUST_HUE_DEFAULT, nullptr, &Self::OnAdjustSingleDefault}, // 33178-33181
        {ID_ADJUST_BRIGHT_UP, ID_ADJUST_SATURATION_DN, nullptr, &Self::OnAdjustStep},           // 32824-32831
        {ID_ADJUST_BRIGHT_CONTRAST_UP, ID_ADJUST_BRIGHT_CONTRAST_UP, &Self::OnAdjustBrightContrastUp, nullptr},
        {ID_EFFECT_SOFTEN, ID_EFFECT_NOISE, nullptr, &Self::OnPictureEffect}, // 1036-1038
        {ID_CROP_NONE, ID_CROP_NONE, nullptr, &Self::OnCropMethod},
        {ID_CROP_RATIOEXP, ID_CROP_RATIOEXP, nullptr, &Self::OnCropMethod},
        {ID_CROP_RATIORDU, ID_CROP_PIXELOFFSET, nullptr, &Self::OnCropMethod}, // 33129-33130
        {ID_CROP_RATIO_1X1, ID_CROP_RATIO_1X1, nullptr, &Self::OnCropRatio},
        {ID_CROP_RATIO_4X3, ID_CROP_RATIO_16X9, nullptr, &Self::OnCropRatio}, // 32845-32846
        {ID_CROP_RATIO_185X100, ID_CROP_RATIO_235X100, nullptr, &Self::OnCropRatio}, // 33432-33433
        {ID_CROP_RATIO_SCREEN, ID_CROP_RATIO_SCREEN, nullptr, &Self::OnCropRatio},
        {ID_CROP_IMAGE_VCENTER, ID_CROP_IMAGE_VCENTER, &Self::OnCropCentre, nullptr},
        {ID_CROP_IMAGE_UP, ID_CROP_IMAGE_DN, nullptr, &Self::OnCropPositionStep}, // 32847-32848
        {ID_CROP_PIXEL_DEL_H, ID_CROP_PIXEL_DEL_V, nullptr, &Self::OnCropPixelStep}, // 33131-33134
    };
    return rows;
}

} // namespace mainwnd
