#pragma once
// A container for the player control, shaped like a browser's: it loads the
// control's module by path or by ProgID, makes the control through the
// module's class factory, asks it to be safe for untrusted callers and data
// (and refuses to script it otherwise), hands it the page's <param> values,
// activates it in place in a window of its own, calls it by DISPID with
// script-typed VARIANTs, records its events in order, and tears it down to
// the module's unload.
//
// Everything runs on the calling thread; waits pump that thread's messages.

#include "platform/com/ConnectionPoint.h"
#include "platform/com/OleControl.h"
#include "platform/core/WinTypes.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vekxhost {

struct Event {
    DISPID id = 0;
    std::wstring name;
    std::vector<LONG> args;
};

class Host {
public:
    Host();
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // The container's window (made on first use, the given size).
    HWND Window(int width = 480, int height = 360);

    // Loads the module. With `registerIt` its DllRegisterServer runs first.
    bool LoadModule(const std::wstring& path, bool registerIt);
    // Finds the module of a ProgID through HKCR and loads it.
    bool LoadByProgId(const std::wstring& progId);
    // The module's DllRegisterServer / DllUnregisterServer (E_FAIL unloaded).
    HRESULT RegisterModule();
    HRESULT UnregisterModule();
    // DllGetClassObject of the loaded module.
    HRESULT GetClassObject(REFCLSID clsid, IClassFactory** factory);

    // Makes the control of `clsid` and does the safety handshake; the params
    // go in through IPersistPropertyBag (none: InitNew). With `activate` the
    // control is placed in the host window at `rect`.
    HRESULT Create(REFCLSID clsid, const std::vector<std::pair<std::wstring, std::wstring>>& params = {},
                   bool activate = true, RECT rect = {0, 0, 480, 360});
    // The same for a control made by the caller (one reference, taken over).
    HRESULT Adopt(IUnknown* control, const std::vector<std::pair<std::wstring, std::wstring>>& params = {},
                  bool activate = true, RECT rect = {0, 0, 480, 360});
    IUnknown* Control() const { return m_control; }
    bool Scriptable() const { return m_scriptable; }

    // Property get/put and method calls by name (as a page's script does:
    // numbers as VT_I4 or VT_R8, texts as VT_BSTR, booleans as VT_BOOL).
    HRESULT Get(const std::wstring& name, VARIANT* result);
    HRESULT Put(const std::wstring& name, const VARIANT& value);
    HRESULT Call(const std::wstring& name, std::vector<VARIANT> args, VARIANT* result);
    HRESULT InvokeId(DISPID id, WORD flags, std::vector<VARIANT> args, VARIANT* result);
    DISPID IdOf(const std::wstring& name);

    // Events received so far, in order; a handler sees each as it comes.
    std::vector<Event> events;
    std::function<void(const Event&)> onEvent;
    // Pumps until an event of that name arrives after `from` events (true) or
    // the time is up.
    bool WaitForEvent(const std::wstring& name, DWORD timeoutMs, size_t from = 0);
    // The same for an event of that name with these arguments.
    bool WaitForEvent(const std::wstring& name, const std::vector<LONG>& args, DWORD timeoutMs, size_t from);
    // Pumps until done() or the time is up.
    bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs);
    void Pump(DWORD ms);

    // Saves what the host window shows ("shot" in a script); set by the program.
    std::function<bool(HWND window, const std::wstring& path)> onShot;

    // Sends a key (WM_KEYDOWN / WM_KEYUP) to the control's focus window.
    void Key(UINT vk);

    // Unadvise, deactivate, release. Returns the module's DllCanUnloadNow
    // answer after the release (S_OK: unloaded).
    HRESULT Destroy();
    HRESULT UnloadModule();

    // Called by the site object.
    void OnEvent(DISPID id, const DISPPARAMS* params);

private:
    class Site;
    HMODULE m_module = nullptr;
    HWND m_window = nullptr;
    Site* m_site = nullptr;
    IUnknown* m_control = nullptr;
    IDispatch* m_dispatch = nullptr;
    IConnectionPoint* m_point = nullptr;
    DWORD m_cookie = 0;
    bool m_scriptable = false;
};

// The name of an event of the control's event interface.
std::wstring EventName(DISPID id);

// A page-like script, one command a line:
//   set NAME VALUE | get NAME | call NAME [ARG...] | wait EVENT [MS] |
//   key VK | pump MS | shot FILE.png
// Values: "text" (quoted) as BSTR, true/false as VT_BOOL, numbers with a dot as
// VT_R8, other numbers as VT_I4. Prints results and events to `out`.
int RunScript(Host& host, const std::vector<std::wstring>& lines, std::wstring& out);

} // namespace vekxhost
