#pragma once
// A four-state picture button (normal, hover, pressed, disabled) drawn from
// one horizontal strip of four images, magenta transparent.

#include "platform/ui/AfxCmn.h"

class CCustomButton : public CButton {
public:
    enum State { kNormal = 0, kHover = 1, kPressed = 2, kDisabled = 3 };
    struct ImagePart {
        HBITMAP bitmap = nullptr;
        int x = 0, y = 0, width = 0, height = 0;
    };

    explicit CCustomButton(CWnd* owner = nullptr);
    // The strip: each image a quarter of its width (integer division), its full height.
    void SetStateBitmap(HBITMAP bitmap);
    // Latched buttons show their pressed image (a toggle that is on).
    void SetLatched(bool latched) { m_bLatched = latched; }

    const ImagePart& Part(State s) const { return m_parts[s]; }
    // The image painting would choose now.
    State CurrentState() const;
    bool IsHovering() const { return m_bHover; }
    bool IsMouseDown() const { return m_bMouseDown; }
    bool HasFocusFlag() const { return m_bFocus; }

    void DrawItem(LPDRAWITEMSTRUCT dis) override;

protected:
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    DECLARE_MESSAGE_MAP()

private:
    void Paint(HDC dc, State state);
    void PaintNow(State state);

    ImagePart m_parts[4];
    HBITMAP m_hStrip = nullptr;
    bool m_bHover = false;
    bool m_bLatched = false;
    bool m_bMouseDown = false;
    bool m_bFocus = false;
    CWnd* m_pOwner = nullptr;
};
