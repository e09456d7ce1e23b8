// The main window's reads and writes of skin controls: their windows and
// visibility, texts, tooltips and slider values. A control the skin lacks is
// null and every caller skips it.

#include "mainwnd/BaseWnd.h"

#include "app/RegisteredMessages.h"
#include "mainwnd/SkinControlIds.h"
#include "skin/YXConBase.h"
#include "skin/YXConSlider.h"
#include "skin/YXWindowMain.h"

// Looks skin controls up by id on every call and reads, changes or refreshes them, with a neutral
// answer when the skin has none: null, false, an empty text or rectangle, or -1. A control that is
// itself a window gives its own handle, and others give the native window they carry, which can be
// null. Changes are made on the control object, and redraws are requested by messages to the
// window that hosts it.
HWND CBaseWnd::SkinControlWindow(UINT id) {
    YXConBase* control = SkinControl(id);
    if (!control) return nullptr;
    if (control->IsWindowControl()) return static_cast<YXWindowMain*>(control)->m_hWnd;
    return control->nativeWindow;
}

// Both the control's flag and its window must agree. A control without a window is judged by the
// flag alone, and IsWindowVisible also answers false when a parent window is hidden.
bool CBaseWnd::IsSkinControlVisible(UINT id) {
    YXConBase* control = SkinControl(id);
    if (!control || !control->visible) return false;
    HWND window = SkinControlWindow(id);
    return !window || ::IsWindowVisible(window);
}

bool CBaseWnd::SetSkinText(UINT id, const std::wstring& text) {
    YXConBase* control = SkinControl(id);
    if (!control) return false;
    // An unchanged text is not set again, which matters for callers that write on every tick. The
    // result says whether the control exists, not whether its text changed.
    if (control->texts[0] != text) control->SetText(text, 0);
    return true;
}

std::wstring CBaseWnd::SkinText(UINT id) const {
    YXConBase* control = SkinControl(id);
    return control ? control->texts[0] : std::wstring();
}

HWND CBaseWnd::SkinFlashInnerWindow(UINT id) {
    HWND host = SkinControlWindow(id);
    return host ? ::GetWindow(host, GW_CHILD) : nullptr;
}

// Changes the flag and posts a refresh, so the screen follows only when the host handles that
// message.
void CBaseWnd::ShowSkinControl(UINT id, bool show) {
    YXConBase* control = SkinControl(id);
    if (!control) return;
    control->visible = show ? 1 : 0;
    PostSkinRefresh(control);
}

// Reads the flag alone, so unlike IsSkinControlVisible it can be true while the control's window
// is hidden.
bool CBaseWnd::IsSkinControlShownFlag(UINT id) {
    YXConBase* control = SkinControl(id);
    return control && control->visible;
}

void CBaseWnd::SetSkinTooltip(UINT id, const std::wstring& text) {
    if (YXConBase* control = SkinControl(id)) control->SetTooltip(text, 0, nullptr);
}

int CBaseWnd::SkinControlWidth(UINT id) {
    YXConBase* control = SkinControl(id);
    return control ? control->Width() : -1;
}

RECT CBaseWnd::SkinControlScreenRect(UINT id) {
    RECT r{};
    if (YXConBase* control = SkinControl(id)) control->GetScreenRect(&r);
    return r;
}

// The message carries the control's pointer and is handled later, so the control must still exist
// when the host takes it from the queue.
void CBaseWnd::PostSkinRefresh(YXConBase* control) {
    if (control && control->host) ::PostMessageW(control->host, WM_YXSKINCONTROL_REFRESHCONTROL, reinterpret_cast<WPARAM>(control), 0);
}

// Names no control in the message. A control without a window of its own falls back to its host's
// window.
void CBaseWnd::PostSkinRefreshAll(UINT id) {
    YXConBase* control = SkinControl(id);
    HWND window = SkinControlWindow(id);
    if (!window && control) window = control->host;
    if (window) ::PostMessageW(window, WM_YXSKINCONTROL_REFRESHCONTROL, 0, 0);
}

// Sent rather than posted: the call returns only after the host has handled it.
void CBaseWnd::InvalidateSkinControl(YXConBase* control) {
    if (control && control->host) ::SendMessageW(control->host, WM_YXSKINCONTROL_INVALIDCONTROL, reinterpret_cast<WPARAM>(control), 0);
}

// The cast is unchecked, so the id must belong to a slider.
bool CBaseWnd::IsSkinSliderDragging(UINT id) {
    auto* slider = static_cast<YXConSlider*>(SkinControl(id));
    return slider && slider->draggingKnob != 0;
}

// The first slider the skin has decides the value. A reversed slider is mirrored within its range:
// from 0 to 100, position 30 reads as 70.
int CBaseWnd::SkinVolumeValue() {
    for (UINT id : {mainwnd::kSkinVolumeSlider1, mainwnd::kSkinVolumeSlider2}) {
        if (auto* slider = static_cast<YXConSlider*>(SkinControl(id)))
            return slider->reverse ? slider->maximum - slider->position + slider->minimum : slider->position;
    }
    // This slider counts down from 200, after any mirroring: a value of 50 gives 150. It is used
    // only when the skin has neither of the first two, and -1 means that there is no volume
    // slider.
    if (auto* slider = static_cast<YXConSlider*>(SkinControl(mainwnd::kSkinVolumeSlider210))) {
        const int value = slider->reverse ? slider->maximum - slider->position + slider->minimum : slider->position;
        return 200 - value;
    }
    return -1;
}
