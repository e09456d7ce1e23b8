#pragma once
// A colour swatch: the owner's colour when enabled, the button face when not.

#include "platform/ui/AfxCmn.h"

class YColorStatic : public CStatic {
public:
    void SetColor(COLORREF color, BOOL redraw = TRUE);
    COLORREF GetColor() const { return m_color; }

protected:
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg void OnEnable(BOOL enable);
    DECLARE_MESSAGE_MAP()

private:
    COLORREF m_color = 0;
};
