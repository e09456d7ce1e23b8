#include "filters/yvf/YVF_Properties.h"

#include "platform/ui/WinDialogs.h"
#include "platform/user/WinUser.h"

#include <new>

namespace yvf {

CUnknown* CALLBACK CYVF_Properties::CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
    auto* page = new (std::nothrow) CYVF_Properties(outer);
    if (!page && phr) *phr = E_OUTOFMEMORY;
    return page;
}

CYVF_Properties::CYVF_Properties(LPUNKNOWN outer)
    : CBasePropertyPage(NAME("Quindle Video Property"), outer, kDialogId, kTitleId) {
    SetPageTitle(L"YVF INFO");
    SetPageSize(SIZE{376, 208}); // 251 x 128 dialog units
}

CYVF_Properties::~CYVF_Properties() {
    if (filter) filter->Release();
}

HRESULT CYVF_Properties::OnConnect(IUnknown* object) {
    if (!object) return E_NOINTERFACE;
    IYvf* yvf = nullptr;
    if (FAILED(object->QueryInterface(IID_IYvf, reinterpret_cast<void**>(&yvf))) || !yvf) return E_NOINTERFACE;
    if (filter) filter->Release();
    filter = yvf;
    return S_OK;
}

HRESULT CYVF_Properties::OnDisconnect() {
    if (!filter) return E_UNEXPECTED;
    filter->Release();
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
        return TRUE;
    }
    return CBasePropertyPage::OnReceiveMessage(window, message, wParam, lParam);
}

} // namespace yvf
