/*
 * Keeps an edit box's text a number inside a float range and lets a spin control step that number.
 * The text itself holds the value: GetValue parses it anew on each call and SetValue prints it
 * back, so only the range, the step and the count of decimals are stored beside it. A typed
 * character goes to the edit control first and is judged by Check afterwards, which is why OnChar
 * reads the old value beforehand. The spin control passes its calls on to the buddy edit.
 */
#include "skin/controls/YNumEdit.h"

#include "platform/text/Format.h"
#include "platform/ui/WinControls.h"

#include <cfloat>
#include <cstdio>
#include <cwchar>

BEGIN_MESSAGE_MAP(YNumEdit, CEdit)
ON_WM_CHAR()
END_MESSAGE_MAP()

YNumEdit::YNumEdit() : m_fMin(-FLT_MAX), m_fMax(FLT_MAX) {}

YNumEdit::~YNumEdit() = default;

void YNumEdit::GetRange(float& minimum, float& maximum) const {
    minimum = m_fMin;
    maximum = m_fMax;
}

// Only the limits change here; text already in the box is judged against them at the next check.
void YNumEdit::SetRange(float minimum, float maximum) {
    m_fMin = minimum;
    m_fMax = maximum;
}

int YNumEdit::CheckText(const std::wstring& text) {
    int result;
    if (text == L"+" || text == L"-") {
        result = 3;
    } else {
        float value = 0;
        wchar_t rest[2] = {};
        // "%f%s": only a number alone counts. The second field is held to one
        // character: whether it was read is all that matters.
        const int fields = std::swscanf(text.c_str(), L"%f%1ls", &value, rest);
        // "12" fills one field and goes on to the range test, "12a" fills two, and "abc" or an
        // empty text fills none, so these last three end as 2.
        if (fields == 1)
            result = (value > m_fMax || value < m_fMin) ? 1 : 0;
        else
            result = 2;
    }
    if (m_bShowErrors && (result == 1 || result == 2))
        ::MessageBoxW(m_hWnd,
                      result == 1 ? L"Given value is out of range.\n" : L"Characters must be a number.\n",
                      nullptr, MB_OK | MB_ICONERROR);
    return result;
}

int YNumEdit::Check() {
    return CheckText(GetWindowText());
}

float YNumEdit::GetValue() {
    if (Check() != 0) return m_fMin;
    float value = m_fMin;
    std::swscanf(GetWindowText().c_str(), L"%f", &value);
    return value;
}

std::wstring YNumEdit::GetFormat(float value) {
    const std::wstring shown = vek::text::FormatPrintf(L"%G", {static_cast<double>(value)});
    const size_t dot = shown.find(L'.');
    // 1.25 prints as "1.25", so two decimals are counted; if that is the highest count so far, a
    // later 3 is shown as "3.00".
    if (dot != std::wstring::npos) {
        const int decimals = static_cast<int>(shown.size() - dot - 1);
        if (decimals > m_nDecimals) m_nDecimals = decimals;
    }
    return vek::text::FormatPrintf(L"%%.%df", {m_nDecimals});
}

BOOL YNumEdit::SetValue(float value) {
    if (value < m_fMin || value > m_fMax) return FALSE;
    const std::wstring format = GetFormat(value);
    SetWindowText(vek::text::FormatPrintf(format, {static_cast<double>(value)}));
    return TRUE;
}

void YNumEdit::Step(int n) {
    float value = GetValue() + n * m_fStep;
    // Clamping comes before SetValue because that refuses a value outside the range instead of
    // cutting it: with a maximum of 10 and a step of 4, one step up from 8 shows 10.
    if (value < m_fMin) value = m_fMin;
    if (value > m_fMax) value = m_fMax;
    SetValue(value);
}

void YNumEdit::OnChar(UINT ch, UINT repeat, UINT flags) {
    if (ch == L' ') return;
    const float before = GetValue();
    CEdit::OnChar(ch, repeat, flags);
    switch (Check()) {
    case 0:
        // Called for its effect on m_nDecimals alone: decimals just typed are kept when a value is
        // next shown.
        GetFormat(GetValue());
        break;
    case 3:
        break;
    default: {
        SetValue(before);
        SetSel(0, -1);
        SendMessage(EM_SCROLLCARET);
        MSG queued;
        // Characters still waiting were typed after the refused one; they are dropped so that they
        // don't replace the restored text, which is fully selected now.
        while (::PeekMessageW(&queued, m_hWnd, WM_CHAR, WM_CHAR, PM_REMOVE)) {
        }
        break;
    }
    }
}

// ---- spin --------------------------------------------------------------

YNumEdit* YNumSpinCtrl::Buddy() const {
    // Null both without a buddy and with one that is not a YNumEdit.
    return dynamic_cast<YNumEdit*>(CSpinButtonCtrl::GetBuddy());
}

void YNumSpinCtrl::SetStep(float step) {
    if (YNumEdit* edit = Buddy()) edit->SetStep(step);
}

float YNumSpinCtrl::GetStep() const {
    YNumEdit* edit = Buddy();
    return edit ? edit->GetStep() : 0.0f;
}

void YNumSpinCtrl::SetBuddyEdit(YNumEdit* edit) {
    CSpinButtonCtrl::SetBuddy(edit);
    if (YNumEdit* buddy = Buddy()) buddy->SetValue(0);
}

YNumEdit* YNumSpinCtrl::GetBuddyEdit() const {
    return Buddy();
}

void YNumSpinCtrl::GetRange(float& minimum, float& maximum) const {
    minimum = maximum = 0;
    if (YNumEdit* edit = Buddy()) edit->GetRange(minimum, maximum);
}

void YNumSpinCtrl::SetRange(float minimum, float maximum) {
    if (YNumEdit* edit = Buddy()) edit->SetRange(minimum, maximum);
    CSpinButtonCtrl::SetRange(static_cast<short>(static_cast<int>(minimum)),
                              static_cast<short>(static_cast<int>(maximum)));
}

float YNumSpinCtrl::GetPos() const {
    YNumEdit* edit = Buddy();
    return edit ? edit->GetValue() : 0.0f;
}

void YNumSpinCtrl::SetPos(float value) {
    CSpinButtonCtrl::SetPos(500);
    if (YNumEdit* edit = Buddy()) edit->SetValue(value);
}

BOOL YNumSpinCtrl::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    if (message == WM_NOTIFY) {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        if (header && header->code == UDN_DELTAPOS) {
            const auto* change = reinterpret_cast<NMUPDOWN*>(lParam);
            const int position = CSpinButtonCtrl::GetPos32();
            // Keep the spin's own position away from its ends, so every click
            // still arrives as a change.
            if (change->iDelta >= position || position >= 1000 - change->iDelta) CSpinButtonCtrl::SetPos(500);
            if (YNumEdit* edit = Buddy()) edit->Step(change->iDelta);
            // 0 lets the spin's own position move on; the number shown comes from Step alone.
            if (pResult) *pResult = 0;
            return TRUE;
        }
    }
    return CSpinButtonCtrl::OnChildNotify(message, wParam, lParam, pResult);
}
