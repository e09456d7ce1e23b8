#pragma once
// The main window's drop target for dragged text: addresses dragged out of a
// web browser, one per line, are handed to the main window; while a single
// file is dragged over the window the main window shows a drop hint. It keeps
// no state: every call goes to the window through g_pBaseWnd. Dropped files
// themselves arrive as the window's file-drop message.
//
// The application makes one after the main window is shown, registers it on
// the window and revokes and deletes it at exit.

#include "platform/ui/AfxOle.h"

#include <list>
#include <string>

class CBaseDropTarget : public COleDropTarget {
public:
    DROPEFFECT OnDragEnter(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point) override;
    DROPEFFECT OnDragOver(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point) override;
    BOOL OnDrop(CWnd* wnd, COleDataObject* data, DROPEFFECT effect, CPoint point) override;
    void OnDragLeave(CWnd* wnd) override;

    // The one file being dragged; false when the data carries no file or
    // several (no hint is shown then).
    static bool DraggedSingleFile(COleDataObject* data, std::list<std::wstring>& files);
    // Cuts dropped text into its non-empty lines, each kept whole.
    static std::list<std::wstring> SplitDroppedLines(const char* text, size_t length);
};
