/*
 * Shows a DirectShow property page built from an in-memory dialog template rather than a resource.
 * The host connects an object, then activates the page, which creates the window, places it and
 * shows it. Window messages reach the object through a pointer stored in the dialog itself. The
 * connection and the window have separate lifetimes: each has its own teardown call, and the
 * destructor releases whichever is left.
 */
#include "filters/yvf/YVF_Properties.h"

#include "platform/gdi/Cursors.h"
#include "platform/ui/WinDialogs.h"
#include "platform/ui/WinControls.h"
#include "platform/user/WinUser.h"

#include <new>

namespace yvf {

namespace {

DialogItemTemplate PageItem(const wchar_t* cls, const wchar_t* text, int id, DWORD style, short x, short y,
                            short cx, short cy) {
    return DialogItemTemplate{cls, text, id, static_cast<DWORD>(WS_CHILD | WS_VISIBLE | style), 0, x, y,
                              cx,  cy,   0};
}

// The page's layout (dialog units): the group box whose caption names the
// filter and its version, the icon and the three parts of the filter.
const DialogTemplate& PageTemplate() {
    // Built once, on the first call, and kept for the life of the module, so the reference handed
    // out stays valid.
    static const DialogTemplate page = [] {
        DialogTemplate t;
        t.style = WS_CHILD | DS_CONTROL | DS_SETFONT;
        t.cx = 251;
        t.cy = 128;
        t.fontFace = L"Microsoft Sans Serif";
        t.pointSize = 8;
        t.items = {
            PageItem(WC_BUTTONW, L"", CYVF_Properties::kGroupBoxId, BS_GROUPBOX, 7, 7, 237, 67),
            PageItem(WC_STATICW, L"", CYVF_Properties::kIconId, SS_ICON, 20, 22, 21, 20),
            PageItem(WC_STATICW, L"1. Video Decoder", -1, SS_LEFT, 58, 21, 180, 8),
            PageItem(WC_STATICW, L"(based on FFmpeg libavcodec)", -1, SS_LEFT, 62, 30, 176, 8),
            PageItem(WC_STATICW, L"2. Video Transform Filter", -1, SS_LEFT, 58, 43, 180, 8),
            PageItem(WC_STATICW, L"3. Color Space Converter", -1, SS_LEFT, 58, 56, 180, 8),
            PageItem(WC_STATICW, L"Decodes, processes and converts the video of the player.", -1, SS_CENTER,
                     8, 91, 236, 10),
        };
        return t;
    }();
    return page;
}

} // namespace

CUnknown* CALLBACK CYVF_Properties::CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
    // A failed allocation gives null instead of an exception; phr is written only in that case.
    auto* page = new (std::nothrow) CYVF_Properties(outer);
    if (!page && phr) *phr = E_OUTOFMEMORY;
    return page;
}

CYVF_Properties::CYVF_Properties(LPUNKNOWN outer)
    : CBasePropertyPage(NAME("Quindle Video Property"), outer, kDialogId, kTitleId) {
    SetPageTitle(L"YVF INFO");
    // The pixel size follows from base units of 6 by 13: 251 * 6 / 4 = 376 rounded down, and 128 *
    // 13 / 8 = 208. It has to change along with the template's cx, cy or font.
    SetPageSize(SIZE{376, 208}); // 251 x 128 dialog units
}

CYVF_Properties::~CYVF_Properties() {
    if (m_hwnd) DestroyWindow(m_hwnd);
    if (filter) filter->Release();
}

HRESULT CYVF_Properties::OnConnect(IUnknown* object) {
    if (!object) return E_NOINTERFACE;
    IYvf* yvf = nullptr;
    if (FAILED(object->QueryInterface(IID_IYvf, reinterpret_cast<void**>(&yvf))) || !yvf)
        return E_NOINTERFACE;
    // QueryInterface has already added the reference kept here. The old one goes only after the
    // new one is held, so reconnecting the same object cannot drop its last reference in between.
    if (filter) filter->Release();
    filter = yvf;
    return S_OK;
}

HRESULT CYVF_Properties::OnDisconnect() {
    if (!filter) return E_UNEXPECTED;
    filter->Release();
    // Cleared so that the destructor does not release the reference a second time.
    filter = nullptr;
    return S_OK;
}

HRESULT CYVF_Properties::OnApplyChanges() {
    m_bDirty = FALSE;
    return S_OK;
}

std::wstring CYVF_Properties::Caption() {
    return std::wstring(L"Quindle Video Filter v") + kYvfFileVersion;
}

INT_PTR CYVF_Properties::OnReceiveMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) return TRUE;
    if (message == WM_INITDIALOG) {
        SetDlgItemTextW(window, kGroupBoxId, Caption().c_str());
        // The module carries no icon of its own: the system's application icon.
        SendDlgItemMessageW(window, kIconId, STM_SETICON,
                            reinterpret_cast<WPARAM>(LoadIconW(nullptr, IDI_APPLICATION)), 0);
        return TRUE;
    }
    return CBasePropertyPage::OnReceiveMessage(window, message, wParam, lParam);
}

INT_PTR CALLBACK CYVF_Properties::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    CYVF_Properties* page = nullptr;
    // The creation parameter arrives only with this message. Messages sent earlier, such as
    // WM_SETFONT, find no pointer in DWLP_USER and get FALSE. m_Dlg is set here because m_hwnd
    // stays null until the creation call returns.
    if (message == WM_INITDIALOG) {
        page = reinterpret_cast<CYVF_Properties*>(lParam);
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        if (page) page->m_Dlg = window;
    } else {
        page = reinterpret_cast<CYVF_Properties*>(GetWindowLongPtrW(window, DWLP_USER));
    }
    return page ? page->OnReceiveMessage(window, message, wParam, lParam) : FALSE;
}

STDMETHODIMP CYVF_Properties::Activate(HWND parent, LPCRECT rect, BOOL) {
    CheckPointer(rect, E_POINTER);
    if (m_hwnd) return E_UNEXPECTED;
    m_hwnd = CreateDialogIndirectParamW(nullptr, &PageTemplate(), parent, &CYVF_Properties::DialogProc,
                                        reinterpret_cast<LPARAM>(this));
    if (!m_hwnd) return E_OUTOFMEMORY;
    OnActivate();
    // Move and Show refuse to work without m_hwnd, so they follow its assignment; placing comes
    // first so that the page appears in its final position.
    Move(rect);
    return Show(SW_SHOWNORMAL);
}

STDMETHODIMP CYVF_Properties::Deactivate() {
    if (!m_hwnd) return E_UNEXPECTED;
    OnDeactivate();
    // The fields are cleared before the window goes, so calls made during its destruction see an
    // inactive page and the destructor does not destroy it again. OnDeactivate runs earlier, while
    // the window still exists.
    HWND window = m_hwnd;
    m_hwnd = nullptr;
    m_Dlg = nullptr;
    DestroyWindow(window);
    return S_OK;
}

STDMETHODIMP CYVF_Properties::Show(UINT showCommand) {
    if (!m_hwnd) return E_UNEXPECTED;
    if (showCommand != SW_SHOW && showCommand != SW_SHOWNORMAL && showCommand != SW_HIDE) return E_INVALIDARG;
    ShowWindow(m_hwnd, static_cast<int>(showCommand));
    InvalidateRect(m_hwnd, nullptr, TRUE);
    return S_OK;
}

STDMETHODIMP CYVF_Properties::Move(LPCRECT rect) {
    CheckPointer(rect, E_POINTER);
    if (!m_hwnd) return E_UNEXPECTED;
    // MoveWindow takes a size, not a corner: left 10 and right 386 give a width of 376.
    MoveWindow(m_hwnd, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
    return S_OK;
}

} // namespace yvf
