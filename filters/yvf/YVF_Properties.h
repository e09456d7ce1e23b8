#pragma once
// The filter's information page: the filter's name with the module's version
// and what the filter is made of. It changes no setting.

#include "filters/yvf/IYvf.h"

#include "platform/dshow/PropertyPage.h"

#include <string>

namespace yvf {

// The module's file version, compiled in (shared objects carry no version block).
inline constexpr const wchar_t* kYvfFileVersion = L"1, 0, 0, 1";

class CYVF_Properties : public CBasePropertyPage {
public:
    static CUnknown* CALLBACK CreateInstance(LPUNKNOWN outer, HRESULT* phr);

    explicit CYVF_Properties(LPUNKNOWN outer);
    ~CYVF_Properties() override;

    HRESULT OnConnect(IUnknown* object) override;
    HRESULT OnDisconnect() override;
    HRESULT OnApplyChanges() override;
    INT_PTR OnReceiveMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

    // The page's window: the information dialog, made as a child of the
    // sheet's page area and placed in the rectangle given.
    STDMETHODIMP Activate(HWND parent, LPCRECT rect, BOOL modal) override;
    STDMETHODIMP Deactivate() override;
    STDMETHODIMP Show(UINT showCommand) override;
    STDMETHODIMP Move(LPCRECT rect) override;

    // "Quindle Video Filter v<version>", the caption of the page's group box.
    static std::wstring Caption();

    static constexpr int kDialogId = 101;
    static constexpr int kTitleId = 102;
    static constexpr int kGroupBoxId = 1003;
    static constexpr int kIconId = 1004;

    IYvf* filter = nullptr; // one reference while connected

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
};

} // namespace yvf
