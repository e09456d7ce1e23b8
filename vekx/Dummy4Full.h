#pragma once
// A modal dialog that closes itself as soon as it has been initialised: the
// switch to full screen runs it once so that one modal loop, with its owner
// disabled and enabled again, passes through. It is never shown.

#include "platform/ui/Afx.h"

namespace vek::vekx {

class CDummy4Full : public CDialog {
public:
    static constexpr UINT IDD = 267;

    CDummy4Full();
    BOOL OnInitDialog() override;

protected:
    // Keeps the modal loop from showing the window before the posted close arrives.
    LRESULT OnWindowPosChanging(WPARAM wParam, LPARAM lParam);

    DECLARE_MESSAGE_MAP()
};

} // namespace vek::vekx
