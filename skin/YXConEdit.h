#pragma once
// The skin edit field (element "EditControl"): a native single-line "edit"
// window made as a popup owned by the skin window and kept over the control's
// rectangle, with the skin's font, colours or background picture, a password
// mode, a cue text, Enter as a command and Tab to a named next field.

#include "skin/YXConBase.h"

class YXConEdit : public YXConBase {
public:
    explicit YXConEdit(YXWindowMain* owner);
    ~YXConEdit() override;

    int LoadAttributes(HWND host, YXSubBitmap* surface, Yul::YXmpData* element) override;
    void OnSize(int width, int height) override;
    void OnHostMoved() override;
    void ShowNative(int showCommand) override;

    void SetText(const std::wstring& text);
    using YXConBase::SetText;
    std::wstring GetText() const;
    void SetCueText(const std::wstring& text) { cueText = text; }
    const std::wstring& GetCueText() const { return cueText; }
    void SetFontFace(const std::wstring& face);
    void SetFontSize(int points);
    void SetBkColor(const std::wstring& colorText);
    bool SendStringCommand();
    int NotifyKey(UINT msg, WPARAM first, LPARAM second);
    YXConEdit* GetTabNext() const;
    void Reposition(int width, int height, int force);
    void FollowHost();
    // The edit control of a native edit window, or null.
    static YXConEdit* FromEditWindow(HWND edit);

    HWND editWindow = nullptr;
    HFONT editFont = nullptr;
    bool ownsFont = false;
    COLORREF textColor = 0;
    YXSubBitmap* bkgndPicture = nullptr;
    HBRUSH bkgndBrush = nullptr;
    COLORREF bkgndColor = 0xFF00FF;
    int showCommand = 1;
    int nativeLanguage = 0;
    std::wstring command;
    std::wstring cueText;
    int stayBelow = 0;
    int tabNext = 0;

private:
    static LRESULT CALLBACK EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    void ReplaceFont(const LOGFONTW& logFont);
    void PlaceOver(int width, int height);
};

// A place-holder whose rectangle moves, sizes or clips a native child window
// that the program supplies (its handle is the control's nativeWindow).
class YXConWindow : public YXConBase {
public:
    explicit YXConWindow(YXWindowMain* owner);
    void SetRect(int x, int y, int width, int height, int repaint) override;
    int Paint() override { return 1; }
    BOOL HitTest(int, int) override { return FALSE; }

    int regionMode = 0; // non-zero: leave the window where it is, clip it to the rectangle
};
