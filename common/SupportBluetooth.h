#pragma once
// A hidden window of the class "WMPlayerApp" that receives the commands of
// media-remote drivers addressed to a window of that class and forwards them
// to the main window as the player's own commands.

#include "platform/user/WinUser.h"

class CSupportBluetooth {
public:
    static constexpr UINT ID_PLAYPAUSE = 32780;
    static constexpr UINT ID_STOP = 32774;
    static constexpr UINT ID_REW = 32776;
    static constexpr UINT ID_FF = 32777;

    CSupportBluetooth() = default;
    ~CSupportBluetooth();
    CSupportBluetooth(const CSupportBluetooth&) = delete;
    CSupportBluetooth& operator=(const CSupportBluetooth&) = delete;

    // 1 when the window exists (an existing window keeps its target).
    int Create(HWND target);
    BOOL DestroyWindow();
    HWND m_hWnd = nullptr;
    HWND Target() const { return m_target; }

    // The player's command for a remote's command id; 0 for ids that are not forwarded.
    static UINT TranslateCommand(UINT id);
    // True when the message was handled (result in `result`).
    BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);

private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    HWND m_target = nullptr;
};
