/*
 * Loads the player's module by name, at once lets go of whatever it got, and reports failure.
 * Create and CreateFromModule both end in LoadPlayer, which returns false on every path, so
 * m_bCreated stays false and the movie calls have nothing to act on.
 */
#include "online/FlashWnd.h"

namespace {
// The player's module as the system registers it.
constexpr const wchar_t* kPlayerModule = L"Flash.ocx";
} // namespace

CFlashWnd::CFlashWnd(void*) {}

CFlashWnd::~CFlashWnd() {
    if (module_) FreeLibrary(module_);
}

bool CFlashWnd::LoadPlayer(const std::wstring& moduleName) {
    // module_ holds a single handle, so an earlier one is released before it is overwritten.
    if (module_) {
        FreeLibrary(module_);
        module_ = nullptr;
    }
    module_ = LoadLibraryW(moduleName.c_str());
    // A player module would be asked for its control here; none loads on this system.
    if (module_) {
        FreeLibrary(module_);
        module_ = nullptr;
    }
    return false;
}

bool CFlashWnd::Create(HWND, const RECT&) {
    if (m_bCreated) return false;
    return LoadPlayer(kPlayerModule);
}

bool CFlashWnd::CreateFromModule(HWND, const RECT&, const std::wstring& modulePath) {
    if (m_bCreated) return false;
    return LoadPlayer(modulePath);
}

bool CFlashWnd::LoadMovie(const wchar_t*) {
    return false;
}

void CFlashWnd::SetBackgroundColor(DWORD) {}

void CFlashWnd::Close() {
    // IsWindow covers a window that is already gone while its handle is still stored.
    if (m_hWnd && IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
    m_hWnd = nullptr;
    if (module_) {
        FreeLibrary(module_);
        module_ = nullptr;
    }
    m_bCreated = false;
}

bool CFlashWnd::CallFlashMainFunction(const std::wstring&) {
    return false;
}

bool IsFlashPlayerInstalled() {
    HMODULE player = LoadLibraryW(kPlayerModule);
    if (!player) return false;
    FreeLibrary(player);
    return true;
}
