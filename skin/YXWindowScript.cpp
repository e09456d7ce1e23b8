// The skin script seen from the window: the natives every skin window offers,
// running script text, "$" values, and colour themes.

#include "skin/YXWindowMain.h"

#include "skin/YXConBrowser.h"
#include "skin/YXConButton.h"
#include "skin/YXConStatic.h"
#include "skin/YXSubBitmap.h"

#include "app/RegisteredMessages.h"
#include "common/ArchiveReader.h"
#include "platform/text/Format.h"
#include "platform/ui/WinDialogs.h"
#include "skin/script/YXScriptHost.h"

#include <algorithm>

namespace {

// The context is the pointer given at registration, so it must have been a YXWindowMain pointer.
// It is null for natives registered without a window, and callers have to test it.
YXWindowMain* WindowOf(YXScriptNativeCall& call) {
    return static_cast<YXWindowMain*>(call.Context());
}

// The control a native names: by name through the containing windows, then
// by id in the window and its child windows; null for an unknown name.
YXConBase* NamedControl(YXWindowMain* window, const wchar_t* name) {
    int id = 0;
    if (!window || !name || !window->GetControlIdByName(name, &id, true)) return nullptr;
    return window->GetControl(id);
}

// Posted, not sent: the script goes on at once and the host window handles the refresh later from
// its message queue. A control without a live host is passed over.
void PostControlRefresh(YXConBase* control) {
    if (control->host && ::IsWindow(control->host))
        ::PostMessageW(control->host, WM_YXSKINCONTROL_REFRESHCONTROL, reinterpret_cast<WPARAM>(control), 0);
}

// Sent, not posted, so the command has been handled before the script continues. The high word and
// lParam are zero, as for a menu command.
void NativeSendCommand(YXScriptNativeCall& call) {
    YXWindowMain* w = WindowOf(call);
    int id = 0;
    if (!w || !w->GetControlIdByName(call.String(0), &id, true)) return;
    if (w->m_hWnd) ::SendMessageW(w->m_hWnd, WM_COMMAND, static_cast<WPARAM>(id), 0);
}

void NativeGetControlText(YXScriptNativeCall& call) {
    YXConBase* c = NamedControl(WindowOf(call), call.String(0));
    // An unknown control gives an empty string, so the script gets a string result in every case.
    call.SetString(c ? c->texts[0] : std::wstring());
}

void NativeSetControlText(YXScriptNativeCall& call) {
    if (YXConBase* c = NamedControl(WindowOf(call), call.String(0))) c->SetText(call.String(1), 0);
}

void NativeSetControlTextColor(YXScriptNativeCall& call) {
    YXConBase* c = NamedControl(WindowOf(call), call.String(0));
    if (!c) return;
    // The red and blue bytes change places: 0xFF8000 splits into FF, 80 and 00, and RGB() packs
    // them as 0x000080FF.
    const DWORD rgb = static_cast<DWORD>(call.Int(1));
    // The script writes 0xRRGGBB; controls keep 0x00BBGGRR.
    c->SetTextColor(RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF));
    PostControlRefresh(c);
}

// The box is modal, so the script stands still until the user closes it.
void NativeMessageBox(YXScriptNativeCall& call) {
    YXWindowMain* w = WindowOf(call);
    MessageBoxW(w ? w->m_hWnd : nullptr, call.String(0), L"", MB_OK);
}

void NativeMessageBoxNum(YXScriptNativeCall& call) {
    YXWindowMain* w = WindowOf(call);
    const std::wstring text = vek::text::FormatPrintf(L"%d", {call.Int(0)});
    MessageBoxW(w ? w->m_hWnd : nullptr, text.c_str(), L"YXS", MB_OK);
}

void NativeShowControl(YXScriptNativeCall& call) {
    YXConBase* c = NamedControl(WindowOf(call), call.String(0));
    if (!c) return;
    // The number is stored as given, and GetControlShow returns it unchanged.
    c->visible = call.Int(1);
    PostControlRefresh(c);
}

// Returns 0 for an unknown name too, so a script cannot tell that from a hidden control.
void NativeGetControlShow(YXScriptNativeCall& call) {
    YXConBase* c = NamedControl(WindowOf(call), call.String(0));
    call.SetInt(c ? c->visible : 0);
}

void NativeRefreshAll(YXScriptNativeCall& call) {
    YXWindowMain* w = WindowOf(call);
    if (!w) return;
    // An empty name resets the window the script belongs to; otherwise only the child window with
    // that name is reset.
    const std::wstring name = call.String(0);
    if (name.empty()) {
        w->ResetSkin();
        return;
    }
    int id = 0;
    if (!w->GetControlIdByName(name, &id, true)) return;
    if (YXWindowMain* child = w->GetChildWindow(id)) child->ResetSkin();
}

// Negative numbers are dropped. Buttons and statics are told apart by dynamic_cast, and other
// control types ignore the call.
void NativeSetImageNum(YXScriptNativeCall& call) {
    YXConBase* c = NamedControl(WindowOf(call), call.String(0));
    const int n = call.Int(1);
    if (!c || n < 0) return;
    if (auto* button = dynamic_cast<YXConButton*>(c))
        button->SetImageNum(n, 1);
    else if (auto* stat = dynamic_cast<YXConStatic*>(c))
        stat->SetImageNum(n);
}

void NativeNavigate(YXScriptNativeCall& call) {
    // dynamic_cast passes null through, so an unknown name and a control that is no browser both
    // end here.
    if (auto* browser = dynamic_cast<YXConBrowser*>(NamedControl(WindowOf(call), call.String(0))))
        browser->Navigate(call.String(1));
}

void NativeOpenHomepage(YXScriptNativeCall& call) {
    OpenHomepage(call.String(0));
}

void NativeAtoi(YXScriptNativeCall& call) {
    call.SetInt(SkinAtoi(call.String(0)));
}

void NativeItoa(YXScriptNativeCall& call) {
    call.SetString(vek::text::FormatPrintf(L"%d", {call.Int(0)}));
}

} // namespace

// Stands in until the owning program links its own handler.
[[gnu::weak]] void OpenHomepage(const wchar_t*) {}

// Child windows get no host here, and a window that already has one keeps it, so a second call
// changes nothing.
void YXWindowMain::RegisterScriptNatives() {
    if (childWindow_ || script_) return;
    script_ = new YXScriptHost();
    ownsScript_ = true;
    struct Native {
        const wchar_t* name;
        const wchar_t* shortName;
        const wchar_t* signature;
        YXScriptNativeFunc function;
        // True for natives that call WindowOf; the others are registered with a null context.
        bool withWindow;
    };
    static const Native kNatives[] = {
        {L"SendCommand", L"SCMD", L"Vs", NativeSendCommand, true},
        {L"GetControlText", L"GCT", L"Ss", NativeGetControlText, true},
        {L"SetControlText", L"SCT", L"Vss", NativeSetControlText, true},
        {L"SetControlTextColor", L"SCTC", L"Vsi", NativeSetControlTextColor, true},
        {L"MessageBox", L"MB", L"Vs", NativeMessageBox, true},
        {L"MessageBoxNum", L"MBN", L"Vi", NativeMessageBoxNum, true},
        {L"ShowControl", L"SC", L"Vsi", NativeShowControl, true},
        {L"GetControlShow", L"", L"Is", NativeGetControlShow, true},
        {L"RefreshAll", L"RA", L"Vs", NativeRefreshAll, true},
        {L"SetImageNum", L"SETIN", L"Vsi", NativeSetImageNum, true},
        {L"Navigate", L"", L"Vss", NativeNavigate, true},
        {L"OpenHomepage", L"", L"Vs", NativeOpenHomepage, false},
        {L"atoi", L"", L"Is", NativeAtoi, false},
        {L"itoa", L"", L"Si", NativeItoa, false},
    };
    for (const Native& n : kNatives)
        RegisterScriptApiWithAlias(n.name, n.shortName, n.signature, n.function, n.withWindow ? this : nullptr);
}

// The pointer is cleared after the delete, so a second call does nothing and RegisterScriptNatives
// can create a new host.
void YXWindowMain::DestroyScriptHost() {
    delete script_;
    script_ = nullptr;
    ownsScript_ = false;
}

void YXWindowMain::ResetScriptHost() {
    if (script_) script_->Reset();
}

// A function registered this way has a null context, so WindowOf returns null inside it.
bool YXWindowMain::RegisterScriptApi(const std::wstring& name, const std::wstring& signature,
                                     YXScriptNativeFunc function) {
    return script_ && script_->RegisterNative(name, signature, function, nullptr);
}

bool YXWindowMain::RegisterScriptApiWithAlias(const std::wstring& name, const std::wstring& shortName,
                                              const std::wstring& signature, YXScriptNativeFunc function,
                                              void* context) {
    if (!script_) return false;
    bool ok = script_->RegisterNative(name, signature, function, context);
    // The call stands before "&& ok" so that the short name is registered even when the long one
    // failed; the result is true only if both succeeded.
    if (!shortName.empty()) ok = script_->RegisterNative(shortName, signature, function, context) && ok;
    return ok;
}

bool YXWindowMain::RegisterScriptApiFor(const std::wstring& name, const std::wstring& shortName,
                                        const std::wstring& signature, YXScriptNativeFunc function) {
    return RegisterScriptApiWithAlias(name, shortName, signature, function, nullptr);
}

// place and error may be null. Without a host the error text is that of code -1 and place is not
// written. The position is asked from the host right after the failed run.
bool YXWindowMain::RunScriptText(const std::wstring& text, std::wstring* place, std::wstring* error) {
    if (!script_) {
        if (error) *error = YXScriptHost::GetErrorText(-1);
        return false;
    }
    YXSVal result;
    int code = 0;
    if (script_->Run(text, &result, &code)) return true;
    if (place) script_->GetErrorPlace(*place);
    if (error) *error = YXScriptHost::GetErrorText(code);
    return false;
}

bool YXWindowMain::ScriptDefines(const wchar_t* function) const {
    return script_ && script_->HasFunction(function);
}

// Errors are dropped; use RunScriptText where the place and text of an error are needed.
bool YXWindowMain::CallScript(const std::wstring& text) {
    return RunScriptText(text, nullptr, nullptr);
}

// The function's return value is discarded; true means only that the call itself went through.
bool YXWindowMain::CallScriptFunction(const std::wstring& name, const std::vector<YXSVal>& args) {
    if (!script_) return false;
    YXSVal result;
    int code = 0;
    return script_->CallFunction(name, args, &result, &code);
}

// The leading character is cut off and a semicolon added, so "$Title()" runs as "Title();". Only a
// string result replaces the value. Without a host, after an error or with a result of another
// type the original text comes back, leading character included.
std::wstring YXWindowMain::EvaluateValue(const std::wstring& value) {
    if (!IsScriptValue(value) || !script_) return value;
    YXSVal result;
    int code = 0;
    if (script_->Run(value.substr(1) + L";", &result, &code) && result.type == YXS_TYPE_STRING) return result.text;
    return value;
}

// ---- colour themes ----

DWORD OffsetArgbColor(const SColorTheme& theme, DWORD argb) {
    // Clamping keeps a channel from spilling into its neighbour: 240 + 30 gives 255, not 270, and
    // 20 - 50 gives 0.
    auto channel = [](DWORD v, int shift, int delta) {
        return static_cast<DWORD>(std::clamp(static_cast<int>((v >> shift) & 0xFF) + delta, 0, 255)) << shift;
    };
    return channel(argb, 24, theme.alpha) | channel(argb, 16, theme.red) | channel(argb, 8, theme.green) |
           channel(argb, 0, theme.blue);
}

// A COLORREF has no alpha, so the theme's alpha offset plays no part here.
COLORREF OffsetColorRef(COLORREF color, const SColorTheme& theme) {
    const int r = std::clamp(static_cast<int>(GetRValue(color)) + theme.red, 0, 255);
    const int g = std::clamp(static_cast<int>(GetGValue(color)) + theme.green, 0, 255);
    const int b = std::clamp(static_cast<int>(GetBValue(color)) + theme.blue, 0, 255);
    return RGB(r, g, b);
}

bool YXWindowMain::SetColorTheme(int n) {
    if (themes_.empty()) return false;
    const int count = static_cast<int>(themes_.size());
    int index;
    // -1 steps to the next theme and wraps to the first, which it also picks when none is set.
    // Other numbers wrap in both directions: with 3 themes, 7 gives 1, and -2 gives (-2 + 3) % 3 =
    // 1. The added count is needed because % keeps the sign in C++.
    if (n == -1)
        index = (themeIndex_ < 0 || themeIndex_ + 1 >= count) ? 0 : themeIndex_ + 1;
    else
        index = ((n % count) + count) % count;
    themeIndex_ = index;
    // Must be set before the loop below, because ReadImage colours each picture with the current
    // theme.
    theme_ = themes_[static_cast<size_t>(index)];
    for (auto& [name, picture] : images_) {
        // Each picture is read from the skin again instead of being recoloured, so the offsets of
        // successive themes do not add up.
        std::unique_ptr<YXSubBitmap> fresh = ReadImage(name);
        if (!fresh) return false;
        // Controls keep pointers to the cached pictures: the pixels are replaced in place.
        picture->CopyFrom(*fresh);
    }
    // Controls are told last, when the cached pictures already have their new pixels.
    ApplyColorTheme(theme_);
    // The package is opened again on the next read.
    packageReader_.reset();
    extractFolder_.clear();
    return true;
}

std::wstring YXWindowMain::GetColorThemeName() const {
    return themeIndex_ >= 0 ? theme_.name : std::wstring();
}

// A child window is handled twice on purpose: once as a window, to reach its own controls, and
// once as a control of this window, through the pointer overload.
void YXWindowMain::ApplyColorTheme(const SColorTheme& theme) {
    for (YXConBase* c : controls_) {
        if (c->windowMarker) static_cast<YXWindowMain*>(c)->ApplyColorTheme(theme);
        c->ApplyColorTheme(&theme);
    }
}
