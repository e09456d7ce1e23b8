#pragma once
// A dialog that holds the controls under test, so that their notifications
// are reflected to them as in the program's dialogs.

#include "tests/platform/ui/UiTestSupport.h"

#include "platform/ui/Afx.h"

#include <functional>
#include <string>

namespace controls_test {

enum : int {
    kEdit = 1001,
    kSpin = 1002,
    kHex = 1003,
    kTab = 1004,
    kCombo = 1005,
    kLink = 1006,
    kTree = 1007,
    kButton = 1008,
};

// A modeless dialog with one control of each kind; messages it does not
// handle itself go to `handler` first.
class HostDialog : public CDialog {
public:
    HostDialog();
    bool Open();
    std::function<bool(UINT, WPARAM, LPARAM, LRESULT*)> handler;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    DialogTemplate template_;
};

// Types text into the focused window through the input queue.
void TypeText(const std::wstring& text);
void PressKey(UINT vk);

} // namespace controls_test
