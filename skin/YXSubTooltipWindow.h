#pragma once
// The one tooltip window of the process: shown near the cursor (text tips) or
// above the control (picture tips), hidden after two seconds.

#include "platform/user/WinUser.h"

#include <memory>
#include <string>

class YXConBase;
class YXSubFont;
class CDibImage;

// Tooltips are shown only while this is not 0 (the main window sets it).
extern int g_nYXTooltipEnabled;

class YXSubTooltipWindow {
public:
    YXSubTooltipWindow();
    ~YXSubTooltipWindow();
    YXSubTooltipWindow(const YXSubTooltipWindow&) = delete;
    YXSubTooltipWindow& operator=(const YXSubTooltipWindow&) = delete;

    // Registers "YX_TOOLTIP_WINDOW" and makes the hidden window, once.
    void CreateTooltipWindow();
    // Default colours and the stock GUI font.
    void ResetStyle();
    // Colours and a font made from the skin's TooltipWindow element.
    void SetStyle(COLORREF text, COLORREF background, COLORREF border, std::unique_ptr<YXSubFont> newFont);
    // 1 when shown or hidden, 0 when suppressed (same tip within 2 s).
    int Show(const std::wstring& tipText, YXConBase* forControl, CDibImage* tipPicture, const RECT* leftLimit);
    void Hide();
    void Paint(HDC dc);

    HWND window = nullptr;
    std::unique_ptr<YXSubFont> font;
    YXConBase* control = nullptr;
    std::wstring text;
    DWORD lastTime = 0;
    COLORREF textColor = 0;
    COLORREF backColor = 0x00C8FFFF;
    COLORREF borderColor = 0;
    CDibImage* picture = nullptr;
    POINT lastCursor{};

private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
};
