#pragma once
// The base of every skin control. A control has no native window of its own (a
// few kinds add one): it lives in a host skin window, paints into the host's
// back buffer and receives input that the host has already hit-tested and
// turned into control coordinates. It talks to its host only through the
// registered messages WM_YXSKINCONTROL_NOTIFY (sent, with a SYxNotifyRecord),
// WM_YXSKINCONTROL_INVALIDCONTROL (sent: repaint now),
// WM_YXSKINCONTROL_INVALIDCONTROL_POST and WM_YXSKINCONTROL_REFRESHCONTROL
// (posted: update and repaint; the host drops those still queued when it
// unloads its skin).
//
// Kinds read their own attributes in LoadAttributes first and end by calling
// YXConBase::LoadAttributes; they report load failures with SetLoadError.

#include "skin/SkinTypes.h"

#include "platform/gdi/WinGdi.h"
#include "platform/text/Format.h"
#include "platform/user/WinUser.h"

#include <initializer_list>
#include <memory>
#include <string>

namespace Yul {
class YXmpData;
}
class CDibImage;
class YXSubBitmap;
class YXSubFont;
class YXWindowMain;

// The process-wide debug level of controls (a top window's "Debug" attribute):
// 1 draws a red frame around every control, 2 adds the diagonals.
extern int g_nYXDebugLevel;

class YXConBase {
public:
    explicit YXConBase(YXWindowMain* owner);
    YXConBase(const YXConBase&) = delete;
    YXConBase& operator=(const YXConBase&) = delete;

    // ---- the 27 virtual operations, in slot order ----
    virtual ~YXConBase();
    // Host window, drawing surface, skin element; 1 ok, 0 failed (load error set).
    virtual int LoadAttributes(HWND host, YXSubBitmap* surface, Yul::YXmpData* element);
    // Fills the anchoring record; false with the error code (1 or 2) on failure.
    virtual bool LoadAlign(Yul::YXmpData* element, SAlignInfo* info, int* error);
    virtual void Destroy();
    // Host client coordinates; OnSize when the size changed, Paint with `repaint`.
    virtual void SetRect(int x, int y, int width, int height, int repaint);
    virtual int Paint();
    virtual RECT* GetRect(RECT* out);
    virtual void GetScreenRect(RECT* out);
    virtual SIZE* GetSize(SIZE* out);
    virtual void OnSize(int width, int height);
    virtual void OnHostMoved();
    virtual void ShowNative(int showCommand);
    // Index 0-5; a changed text repaints the control.
    virtual void SetText(const std::wstring& text, int index);
    // The current colour pair's font colour (no repaint).
    virtual void SetTextColor(COLORREF color);
    virtual void Update();
    virtual int ApplyColorTheme(const SColorTheme* theme);
    // Control coordinates; the CursorName cursor while enabled.
    virtual HCURSOR GetCursor(POINT point);
    // Called by the layout with the host's content size before placing.
    virtual void OnLayout(int hostWidth, int hostHeight);
    // Non-zero asks for a repaint; *trackLeave asks for OnMouseLeave later.
    virtual int OnMouseMove(int x, int y, int captured, int* trackLeave);
    virtual int OnMouseLeave();
    // Button 1 left, 2 right, 3 middle, 4 left double-click. Non-zero: handled
    // and repainted; *capture asks the host to capture the mouse for the control.
    virtual int OnButtonDown(int button, int x, int y, int* capture);
    // `captured` is 1 when this control held the capture.
    virtual int OnButtonUp(int button, int x, int y, int captured, int* out);
    virtual int OnMouseWheel(int keys, int delta, int x, int y);
    virtual BOOL HitTest(int x, int y);
    // A timer of the window's timer table, by its key.
    virtual void OnTimer(int key);
    virtual int OnKeyDown(UINT virtualKey, UINT repeat, UINT flags);
    virtual int OnKeyUp(UINT virtualKey, UINT repeat, UINT flags);

    // ---- non-virtual operations ----
    // Sends WM_YXSKINCONTROL_NOTIFY {code, data, extra, 1}; 1 without a host window.
    LRESULT NotifyHost(int code, WPARAM data, const void* extra);
    // The same with {code, data, value, 0}.
    LRESULT NotifyHostValue(int code, WPARAM data, LPARAM value);
    void Invalidate();
    void PostInvalidate();
    void PostRefresh();
    bool PostRefreshAll();
    std::wstring& GetTextRef() { return texts[0]; }
    // Replaces the tooltip text and follow flag; takes the picture (may be null).
    void SetTooltip(const std::wstring& text, int follow, CDibImage* picture);
    void SetEnabled(int enable);
    bool IsTooSmall() const;
    // Whether the window holds the controls' own drawing (it draws itself
    // whole next): Update and a repainting SetRect then leave the drawing to it.
    bool PaintHeld() const;
    void DrawText(int index);
    // The code and the formatted detail (empty without a format).
    void SetLoadError(int code, const wchar_t* format = nullptr,
                      std::initializer_list<vek::text::FormatArg> args = {});
    bool HasLayoutDescendant(const YXConBase* other) const;
    // The control's rectangle, also when it is placed (GetRect may differ).
    const RECT& Rect() const { return rect; }
    int Width() const { return rect.right - rect.left; }
    int Height() const { return rect.bottom - rect.top; }
    bool IsWindowControl() const { return windowMarker != 0; }

    // ---- fields ----
    int debugLevel = 0;
    int loadError = 0;
    std::wstring loadErrorDetail;
    RECT rect{};
    YXSubBitmap* surface = nullptr;
    HWND host = nullptr;
    int id = -1;
    int id2 = 0;
    int commandId = 0;
    int rightCommandId = 0;
    HWND nativeWindow = nullptr;
    std::wstring texts[6];
    std::wstring tooltip;
    std::unique_ptr<CDibImage> tooltipPicture;
    int tooltipFollow = 0;
    YXWindowMain* owner = nullptr;
    RECT innerGaps{};
    RECT outerGaps{};
    int minWidth = -1;
    int minHeight = -1;
    int useTextDrawer = 0;
    int enabled = 1;
    int ncHitTest = -1;
    UINT textFormat = DT_NOPREFIX | DT_SINGLELINE | DT_VCENTER;
    COLORREF fontColors[6] = {0, CLR_INVALID, CLR_INVALID, CLR_INVALID, CLR_INVALID, CLR_INVALID};
    COLORREF shadowColors[6] = {CLR_INVALID, CLR_INVALID, CLR_INVALID, CLR_INVALID, CLR_INVALID, CLR_INVALID};
    COLORREF* currentFontColor = &fontColors[0];
    COLORREF* currentShadowColor = &shadowColors[0];
    int visible = 1;
    int redrawOnChange = 1;
    HCURSOR cursor = nullptr;
    int naturalWidth = 0;
    int naturalHeight = 0;
    std::wstring controlData;
    int controlFlags = 0; // bit 0: takes the keyboard focus when clicked
    double opacity = 1.0;
    YXSubFont* font = nullptr;
    BYTE windowMarker = 0;

protected:
    // Reads the attribute; "$" values go through the window's script.
    bool ReadValue(Yul::YXmpData* element, const wchar_t* name, std::wstring& value) const;
    std::wstring EvaluateValue(const std::wstring& value) const;
    // Selects the colour pair SetTextColor writes (text is always drawn with pair 0).
    void SelectColorPair(int pair);
};
