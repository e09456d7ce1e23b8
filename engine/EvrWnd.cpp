// The child window that hosts the Enhanced Video Renderer's display.

#include "engine/EvrWnd.h"

BEGIN_MESSAGE_MAP(CEvrWnd, CWnd)
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CEvrWnd::~CEvrWnd() = default;

BOOL CEvrWnd::OnEraseBkgnd(CDC*) {
    return TRUE;
}
