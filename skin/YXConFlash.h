#pragma once
// The Flash control of a skin (element "FlashControl"): the Flash host window
// placed as a child of the skin window and moved with the control. The
// player's own window would swallow every click, so one process-wide mouse
// hook hands the right and middle buttons, and the left button while the
// cursor is the plain arrow, to the skin window as if the skin had been
// clicked there. Without a Flash player the control hides and the skin loads.

#include "skin/YXConBase.h"

#include "online/browser/FlashWnd.h"

#include <atomic>
#include <vector>

class YXConFlash;

struct FlashConInfo {
    YXConFlash* control;
    HWND playerWindow; // null when the player had no window at load
};

// The one mouse hook of the process's Flash controls: it exists while at least
// one control does.
class CFlashMouseHookMan {
public:
    // The manager while one exists, else null.
    static CFlashMouseHookMan* Instance();
    // A control is made: the first one creates the manager and its hook.
    static void AddRef();
    // A control goes: the last one removes the hook and the manager.
    static void Release();

    const FlashConInfo* FindByWindow(HWND window) const;
    void Add(YXConFlash* control, HWND playerWindow);
    // Drops the first entry of the control.
    void Remove(const YXConFlash* control);

    std::atomic<LONG> refs{1};
    std::vector<FlashConInfo> entries;
    HHOOK hook = nullptr;

private:
    CFlashMouseHookMan();
    ~CFlashMouseHookMan();
    static LRESULT CALLBACK HookProc(int code, WPARAM message, LPARAM info);
};

class YXConFlash : public YXConBase, public CFlashWnd {
public:
    explicit YXConFlash(YXWindowMain* owner);
    ~YXConFlash() override;

    int LoadAttributes(HWND host, YXSubBitmap* surface, Yul::YXmpData* element) override;
    void SetRect(int x, int y, int width, int height, int repaint) override;
    void OnSize(int width, int height) override;

    // The lists of the main window's "setenablerect" and "setenablerect_brand"
    // commands: "n,x,y,w,h,..." with n rectangles.
    void SetEnableRects(const std::wstring& text);
    void SetBrandRects(const std::wstring& text);
    static void ParseRectList(const std::wstring& text, std::vector<RECT>& out);

    // What the hook does with a button message over the player's window
    // (screen point); non-zero swallows the message.
    int ForwardLeftButton(UINT message, POINT screen);
    int ForwardRightButton(UINT message, POINT screen);
    int ForwardMiddleButton(UINT message, POINT screen);

    HWND PlayerWindow();

    HWND playerWindow = nullptr;
    int offlineHide = 0;
    int enableMode = 0; // 2 once a list was set; 1 with a strip (edge, size)
    int stripEdge = 0;
    int stripSize = 0;
    std::vector<RECT> enableRects;
    std::vector<RECT> brandRects;

private:
    void Hand(UINT message, POINT screen);
};
