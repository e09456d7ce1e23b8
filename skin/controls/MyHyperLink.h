#pragma once
// A link label: underlined, hand cursor, a tool tip, colours for normal,
// hover and visited. A click opens the link, or in notify-parent mode only
// tells the parent (message 1125 with the control's id).

#include "platform/ui/AfxCmn.h"
#include "platform/ui/AfxGdi.h"

#include <string>

class CMyHyperLink : public CStatic {
public:
    enum : UINT { kNotifyMessage = WM_USER + 101 };
    CMyHyperLink();
    ~CMyHyperLink() override;

    void SetURL(const std::wstring& url) { m_url = url; }
    const std::wstring& GetURL() const { return m_url; }
    void SetNotifyParent(bool notify) { m_bNotifyParent = notify; }
    bool IsVisited() const { return m_bVisited; }
    bool IsHovering() const { return m_bHover; }
    COLORREF CurrentTextColor() const;
    // Opens the link with the shell's "open" verb; true when the shell took it.
    bool OpenLink();

    COLORREF m_crNormal = 0xFF0000, m_crHover = 0x0000FF, m_crVisited = 0x8F2205;

protected:
    void PreSubclassWindow() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg BOOL OnSetCursor(CWnd* wnd, UINT hit, UINT message);
    DECLARE_MESSAGE_MAP()

private:
    void Clicked();
    std::wstring m_url;
    CFont m_font;
    HCURSOR m_hHand = nullptr;
    CToolTipCtrl m_tips;
    bool m_bNotifyParent = false;
    bool m_bHover = false;
    bool m_bVisited = false;
};
