#pragma once
// A numeric edit with a float range and step, and spin buttons that work on it.
// Typing that makes the text out of range or no number is undone at once.

#include "platform/ui/AfxCmn.h"

#include <string>

class YNumEdit : public CEdit {
public:
    YNumEdit();
    ~YNumEdit() override;

    // The value plus n steps, kept in the range, shown.
    virtual void Step(int n);
    virtual float GetStep() const { return m_fStep; }
    virtual void SetStep(float step) { m_fStep = step; }
    virtual void GetRange(float& minimum, float& maximum) const;
    virtual void SetRange(float minimum, float maximum);
    virtual BOOL GetShowErrors() const { return m_bShowErrors; }
    virtual void SetShowErrors(BOOL show) { m_bShowErrors = show; }
    // 0 a number in range, 1 a number out of range, 2 no number (or trailing
    // characters, or nothing), 3 a lone sign. With show-errors on, 1 and 2
    // are also shown in a message box.
    virtual int CheckText(const std::wstring& text);
    virtual int Check();
    // False (and nothing shown) outside the range.
    virtual BOOL SetValue(float value);
    // The value, or the minimum when the text is not a number in range.
    virtual float GetValue();
    // The format a value is shown with ("%.<decimals>f"); a value with more
    // decimals than seen before raises the count.
    virtual std::wstring GetFormat(float value);

    int Decimals() const { return m_nDecimals; }

protected:
    afx_msg void OnChar(UINT ch, UINT repeat, UINT flags);
    DECLARE_MESSAGE_MAP()

private:
    int m_nDecimals = 0;
    BOOL m_bShowErrors = FALSE;
    float m_fStep = 1.0f;
    float m_fMin;
    float m_fMax;
};

class YNumSpinCtrl : public CSpinButtonCtrl {
public:
    virtual void SetStep(float step);
    virtual float GetStep() const;
    // Attaches the edit and sets its value to 0.
    virtual void SetBuddyEdit(YNumEdit* edit);
    virtual YNumEdit* GetBuddyEdit() const;
    virtual void GetRange(float& minimum, float& maximum) const;
    // The edit's range, and the spin's own (cut to 16 bits).
    virtual void SetRange(float minimum, float maximum);
    virtual float GetPos() const;
    // The edit's value; the spin's own position goes to 500.
    virtual void SetPos(float value);

protected:
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

private:
    YNumEdit* Buddy() const;
};
