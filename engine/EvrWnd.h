#pragma once
// The plain child window of the video window in which the graph object hosts
// the Enhanced Video Renderer's own display. It never erases its background:
// the renderer paints all of it.

#include "platform/ui/AfxWin.h"

class CEvrWnd : public CWnd {
public:
    CEvrWnd() = default;
    ~CEvrWnd() override;

protected:
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    DECLARE_MESSAGE_MAP()
};
