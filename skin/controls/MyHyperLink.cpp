/*
 * Turns a static label into a link by handling its own reflected click and colour messages.
 * PreSubclassWindow prepares the style, font, cursor and tool tip; mouse moves then maintain the
 * hover flag, and Clicked sets the visited flag. CurrentTextColor reads both flags on each
 * repaint, so changing either is followed by Invalidate.
 */
#include "skin/controls/MyHyperLink.h"

#include "platform/core/Process.h"
#include "platform/gdi/Cursors.h"
#include "platform/ui/WinControls.h"

BEGIN_MESSAGE_MAP(CMyHyperLink, CStatic)
ON_WM_MOUSEMOVE()
ON_WM_SETCURSOR()
END_MESSAGE_MAP()

CMyHyperLink::CMyHyperLink() = default;

CMyHyperLink::~CMyHyperLink() = default;

void CMyHyperLink::PreSubclassWindow() {
    CStatic::PreSubclassWindow();
    // Without SS_NOTIFY a static control reports no clicks and lets mouse messages through to the
    // window beneath.
    ModifyStyle(0, SS_NOTIFY);
    LOGFONTW lf{};
    if (CFont* font = GetFont(); font && font->GetLogFont(&lf)) {
        // Underlines a copy of the current font; m_font has to live as long as the control uses
        // it.
        lf.lfUnderline = TRUE;
        if (m_font.CreateFontIndirect(&lf)) SetFont(&m_font);
    }
    m_hHand = LoadCursorW(nullptr, IDC_HAND);
    if (m_tips.Create(this, TTS_ALWAYSTIP)) {
        RECT rc{};
        GetClientRect(&rc);
        m_tips.AddTool(this, L"", &rc, 1001);
        m_tips.ShowWindow(SW_HIDE);
    }
}

BOOL CMyHyperLink::PreTranslateMessage(MSG* pMsg) {
    if (m_tips.m_hWnd) m_tips.RelayEvent(pMsg);
    return CStatic::PreTranslateMessage(pMsg);
}

COLORREF CMyHyperLink::CurrentTextColor() const {
    // Visited outranks hover, so a visited link no longer changes colour under the mouse.
    return m_bVisited ? m_crVisited : (m_bHover ? m_crHover : m_crNormal);
}

bool CMyHyperLink::OpenLink() {
    HINSTANCE result = ::ShellExecuteW(nullptr, L"open", m_url.c_str(), nullptr, nullptr, SW_SHOWMINIMIZED);
    // ShellExecute reports success by a value above 32; lower ones are error codes.
    return reinterpret_cast<INT_PTR>(result) > 32;
}

void CMyHyperLink::Clicked() {
    if (m_bNotifyParent) {
        if (CWnd* parent = GetParent())
            parent->SendMessage(kNotifyMessage, static_cast<WPARAM>(GetDlgCtrlID()), 0);
    } else {
        OpenLink();
    }
    m_bVisited = true;
    Invalidate(TRUE);
}

BOOL CMyHyperLink::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    if (message == WM_COMMAND && HIWORD(wParam) == STN_CLICKED) {
        Clicked();
        return TRUE;
    }
    if (message == WM_CTLCOLORSTATIC) {
        HDC dc = reinterpret_cast<HDC>(wParam);
        ::SetTextColor(dc, CurrentTextColor());
        ::SetBkMode(dc, TRANSPARENT);
        // The null brush leaves the background unpainted, so the parent's surface shows behind the
        // text.
        if (pResult) *pResult = reinterpret_cast<LRESULT>(::GetStockObject(NULL_BRUSH));
        return TRUE;
    }
    return CStatic::OnChildNotify(message, wParam, lParam, pResult);
}

void CMyHyperLink::OnMouseMove(UINT flags, CPoint point) {
    if (!m_bHover) {
        m_bHover = true;
        Invalidate(TRUE);
        // Capture makes moves outside the label arrive here too, which is how the branch below
        // learns that the mouse has left.
        SetCapture();
    } else {
        RECT rc{};
        GetClientRect(&rc);
        if (!::PtInRect(&rc, point)) {
            m_bHover = false;
            ::ReleaseCapture();
            Invalidate(TRUE);
        }
    }
    CStatic::OnMouseMove(flags, point);
}

BOOL CMyHyperLink::OnSetCursor(CWnd*, UINT, UINT) {
    if (m_hHand) ::SetCursor(m_hHand);
    return TRUE;
}
