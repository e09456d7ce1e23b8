#pragma once
// An edit that takes up to eight hexadecimal digits.

#include "platform/ui/AfxCmn.h"

class CHexEdit : public CEdit {
public:
    // The text read as hexadecimal; true when a value was read.
    bool GetHexValue(DWORD& value) const;
    // Shows the value as eight digits.
    void SetHexValue(DWORD value);

protected:
    afx_msg void OnChar(UINT ch, UINT repeat, UINT flags);
    DECLARE_MESSAGE_MAP()
};
