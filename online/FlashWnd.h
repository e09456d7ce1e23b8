#pragma once
// The host window of the Flash player control. There is no Flash player on
// this system: the module loader refuses the player's module, so the host is
// never created and every caller takes its "no Flash player" path (the skin's
// Flash control hides itself, the Flash graph fails to open).

#include "platform/core/Module.h"
#include "platform/user/WinUser.h"

#include <string>

class CFlashWnd;

// The owner's receiver of the movie's script commands.
class CFlashEventReceive {
public:
    virtual void OnFSCommand(CFlashWnd* host, const std::wstring& command, const std::wstring& arguments) = 0;

protected:
    ~CFlashEventReceive() = default;
};

class CFlashWnd {
public:
    explicit CFlashWnd(void* unused = nullptr);
    virtual ~CFlashWnd();
    CFlashWnd(const CFlashWnd&) = delete;
    CFlashWnd& operator=(const CFlashWnd&) = delete;

    // The host window with the registered player in it: false when it was
    // created already or the player cannot be made.
    bool Create(HWND parent, const RECT& rect);
    // The same with the player made from its module file.
    bool CreateFromModule(HWND parent, const RECT& rect, const std::wstring& modulePath);
    // Loads a movie into layer 0 and stops it; false without a player.
    bool LoadMovie(const wchar_t* address);
    // 0x00RRGGBB; nothing without a player.
    void SetBackgroundColor(DWORD color);
    // Releases the player and the window; the host may be created again.
    void Close();
    // Calls the movie's main function; false without a player.
    bool CallFlashMainFunction(const std::wstring& text);

    HWND m_hWnd = nullptr;
    bool m_bCreated = false;
    CFlashEventReceive* m_pReceiver = nullptr;

private:
    // Loads the player's module; the module loader refuses Flash here.
    bool LoadPlayer(const std::wstring& moduleName);

    HMODULE module_ = nullptr;
};

// True when the Flash player control is available on the system.
bool IsFlashPlayerInstalled();
