#pragma once
// The helper's own message box: a borderless pop-up with a painted gradient
// caption bar, a framed text with an icon, buttons from a button set, an
// optional check box and an optional count-down. It also ends on the
// registered message "WM_YMESSAGEBOX_CLOSE".
//
// Button sets (type & 0xF): 0 OK; 1 OK, Cancel; 3 Yes, No, Cancel; 4 Yes, No;
// any other shows no button. Default button: type & 0xF00 (0x100 second,
// 0x200 third).

#include "platform/core/WinTypes.h"

#include <cstdint>
#include <string>

namespace vektvstrm {

inline constexpr UINT STRMDLG_TIMEOUT = 0x01;     // `extra` holds the seconds; "%d" in the text shows them
inline constexpr UINT STRMDLG_NOBUTTONS = 0x02;   // only the time-out or the close message end the box
inline constexpr UINT STRMDLG_BUTTONTEXTS = 0x04; // `buttonTexts` = "first,second,third"
inline constexpr UINT STRMDLG_CHECKBOX = 0x08;    // `extra` holds the check box text, initially clear
inline constexpr UINT STRMDLG_CHECKBOXSET = 0x10; // the same, initially ticked
inline constexpr UINT STRMDLG_ICONTOP = 0x20;     // icon at the top of the text area
inline constexpr UINT STRMDLG_NOICON = 0x40;

inline constexpr int kStrmMessageBoxIcon = 5;

// The seconds of a time-out or the text of a check box.
struct StrmMessageExtra {
    StrmMessageExtra() = default;
    StrmMessageExtra(int secondsValue) : seconds(secondsValue) {}
    StrmMessageExtra(const wchar_t* checkText) : text(checkText ? checkText : L"") {}
    int seconds = 0;
    std::wstring text;
};

// Shows the box modally: IDOK, IDCANCEL, IDYES, IDNO, a button id (10, 20,
// 30) for sets without a mapping, or -1 when the box cannot be made.
int StrmMessageDlg(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type, UINT flags,
                   const StrmMessageExtra& extra = {}, const wchar_t* buttonTexts = nullptr,
                   int* checkResult = nullptr);
// The icon resource of later boxes (always from this module's own pictures).
void SetMessageBoxIcon(int iconId);

// ---- the pieces, for tests ----

// Default text `index` (1 OK, 2 Cancel, 6 Yes, 7 No) for a language.
std::wstring StrmButtonText(LANGID language, int index);

struct StrmMessageMeasures {
    int lineHeight = 0; // the font's character height
    int textWidth = 0;  // widest line
    int buttonTextWidth[3] = {};
    int checkTextWidth = 0;
};

struct StrmMessageLayout {
    int contentWidth = 0;  // W
    int contentHeight = 0; // H
    int textHeight = 0;    // T
    int iconSize = 0;      // I
    SIZE window = {};
    int buttonWidth[3] = {};
    int checkWidth = 0;
    RECT group = {}, icon = {}, text = {}, bar = {}, button[3] = {}, check = {};
};

StrmMessageLayout LayOutStrmMessage(const std::wstring& text, const StrmMessageMeasures& measures, UINT flags,
                                    const std::wstring (&buttonTexts)[3], const std::wstring& checkText);
// The result of a command id in a set, and of a time-out with a default button (0, 1, 2).
int StrmCommandResult(int buttonSet, int commandId);
int StrmTimeoutResult(int buttonSet, int defaultButton);

} // namespace vektvstrm
