/*
 * Filters typed characters down to hexadecimal digits and backspace, and converts between the
 * edit's text and a 32-bit value.
 */
#include "skin/controls/HexEdit.h"

#include "platform/text/Format.h"

#include <cwchar>

BEGIN_MESSAGE_MAP(CHexEdit, CEdit)
ON_WM_CHAR()
END_MESSAGE_MAP()

void CHexEdit::OnChar(UINT ch, UINT repeat, UINT flags) {
    const bool digit = (ch >= L'0' && ch <= L'9') || (ch >= L'A' && ch <= L'F') || (ch >= L'a' && ch <= L'f');
    int start = 0, end = 0;
    GetSel(start, end);
    if (digit) {
        // With eight digits present, a digit still passes when text is selected, because it
        // replaces the selection and can't lengthen the text.
        if (start != end || GetWindowTextLength() < 8) CEdit::OnChar(ch, repeat, flags);
    } else if (ch == VK_BACK) {
        if (start > 0) CEdit::OnChar(ch, repeat, flags);
    }
}

bool CHexEdit::GetHexValue(DWORD& value) const {
    unsigned int read = 0;
    if (std::swscanf(GetWindowText().c_str(), L"%x", &read) != 1) return false;
    value = read;
    return true;
}

void CHexEdit::SetHexValue(DWORD value) {
    SetWindowText(vek::text::FormatPrintf(L"%08x", {static_cast<unsigned>(value)}));
}
