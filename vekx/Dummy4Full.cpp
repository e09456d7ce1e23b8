/*
 * Builds a small dialog template in memory and sets up a modal dialog from it that posts its own
 * close during initialisation, while a position handler strips the show request so that the window
 * stays hidden.
 */
#include "vekx/Dummy4Full.h"

namespace vek::vekx {

namespace {
// The layout of dialog 267: 187 x 98 dialog units with an OK and a Cancel button.
DialogTemplate Dummy4FullTemplate() {
    DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
    t.cx = 187;
    t.cy = 98;
    const DWORD button = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
    t.items = {
        {L"Button", L"OK", IDOK, button | BS_DEFPUSHBUTTON, 0, 130, 7, 50, 14},
        {L"Button", L"Cancel", IDCANCEL, button, 0, 130, 24, 50, 14},
    };
    return t;
}
} // namespace

BEGIN_MESSAGE_MAP(CDummy4Full, CDialog)
ON_MESSAGE(WM_WINDOWPOSCHANGING, OnWindowPosChanging)
END_MESSAGE_MAP()

CDummy4Full::CDummy4Full() {
    const DialogTemplate t = Dummy4FullTemplate();
    InitModalIndirect(&t);
}

BOOL CDummy4Full::OnInitDialog() {
    CDialog::OnInitDialog();
    // Posted, not sent, so the close is handled by the message loop after initialisation has
    // finished.
    PostMessage(WM_CLOSE);
    return TRUE;
}

LRESULT CDummy4Full::OnWindowPosChanging(WPARAM, LPARAM lParam) {
    if (auto* pos = reinterpret_cast<WINDOWPOS*>(lParam)) pos->flags &= ~static_cast<UINT>(SWP_SHOWWINDOW);
    return 0;
}

} // namespace vek::vekx
