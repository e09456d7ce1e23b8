#pragma once
// The host window of the Flash player control: a child window holding the
// control, movies loaded into it, its script commands passed to the owner and
// the movie's main function called through the control's external interface.
// There is no Flash player on this system: the class is not registered and
// the module loader refuses the player's modules, so creation fails and every
// caller takes its "no Flash player" path (the skin's Flash control hides
// itself, the Flash graph fails to open).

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
    // The same with the player made from its module file, which must be a
    // full path inside the program folder.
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

    struct IShockwaveFlash* m_pFlash = nullptr;
    DWORD m_dwCookie = 0;

private:
    bool MakeWindow(HWND parent, const RECT& rect);
    bool Connect();
    class EventWatcher;

    HMODULE module_ = nullptr;
};

namespace vek::online {
// The external-interface request that calls the movie's main function with
// the text (in a CDATA section, "]]>" split); empty when it would not fit the
// control's 2,048-character buffer.
std::wstring FlashMainCallRequest(const std::wstring& text);
// Whether a module path may be loaded as the player: a full path in the
// program folder, without "." or ".." steps.
bool IsProgramFolderModule(const std::wstring& path);
} // namespace vek::online

// True when the Flash player control is available on the system.
bool IsFlashPlayerInstalled();
