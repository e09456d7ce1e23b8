/*
 * Takes text dropped on the player and shows a hint while a single file is dragged over it.
 * Entering and moving fetch the file's path afresh from the drag data and pass it to the main
 * window's hint, which leaving hides. The effect reported back depends on whether the data offers
 * text. A drop splits that text into lines and gives them to the main window. No state is kept
 * between the calls.
 */
#include "mainwnd/BaseDropTarget.h"

#include "host/BaseWndControl.h"
#include "platform/core/Memory.h"
#include "platform/text/TextConv.h"
#include "platform/ui/WinShell.h"

#include <cstring>

namespace {

constexpr DWORD kCtrlKey = 8; // key-state bit of the Ctrl key

bool OffersText(COleDataObject* data) {
    return data && data->IsDataAvailable(CF_TEXT);
}

} // namespace

// False for no data, for several files and for an unreadable name; files is emptied first, so it
// holds one path or none.
bool CBaseDropTarget::DraggedSingleFile(COleDataObject* data, std::list<std::wstring>& files) {
    files.clear();
    if (!data || !data->IsDataAvailable(CF_HDROP)) return false;
    FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    HGLOBAL memory = data->GetGlobalData(CF_HDROP, &format);
    if (!memory) return false;
    HDROP drop = static_cast<HDROP>(memory);
    // The index 0xFFFFFFFF asks for the number of files instead of a name.
    if (DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0) == 1) {
        // The whole path: a cut name would name another file.
        const UINT length = DragQueryFileW(drop, 0, nullptr, 0);
        // One more than the length, for the NUL that the call writes; resize then cuts it off
        // again.
        std::wstring path(length + 1, L'\0');
        const UINT got = DragQueryFileW(drop, 0, path.data(), length + 1);
        path.resize(got);
        if (!path.empty()) files.push_back(path);
    }
    // The handle from GetGlobalData belongs to the caller, so it is freed on this path whether or
    // not a name was read.
    GlobalFree(memory);
    return !files.empty();
}

// Lines are kept whole: addresses dragged out of a browser often run past a
// few hundred characters, and a cut one names another resource (or splits a
// multi-byte character) without the user seeing why the open failed.
std::list<std::wstring> CBaseDropTarget::SplitDroppedLines(const char* text, size_t length) {
    std::list<std::wstring> lines;
    std::string line;
    auto flush = [&] {
        // Empty lines are dropped, so "a\r\nb" gives "a" and "b" with nothing for the gap between
        // \r and \n.
        if (!line.empty()) lines.push_back(vek::text::CodePageToWide(CP_ACP, line));
        line.clear();
    };
    // The length is that of the memory block, which can be larger than the text, so a NUL ends the
    // text earlier.
    for (size_t i = 0; i < length && text[i]; ++i) {
        if (text[i] == '\r' || text[i] == '\n')
            flush();
        else
            line.push_back(text[i]);
    }
    flush();
    return lines;
}

DROPEFFECT CBaseDropTarget::OnDragEnter(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point) {
    std::list<std::wstring> files;
    if (g_pBaseWnd && DraggedSingleFile(data, files)) g_pBaseWnd->ShowDropHint(files, point.x, point.y);
    if (!OffersText(data)) return DROPEFFECT_NONE;
    return (keyState & kCtrlKey) ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
}

DROPEFFECT CBaseDropTarget::OnDragOver(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point) {
    std::list<std::wstring> files;
    if (g_pBaseWnd && DraggedSingleFile(data, files)) g_pBaseWnd->UpdateDropHint(files, point.x, point.y);
    return OffersText(data) && !(keyState & kCtrlKey) ? DROPEFFECT_MOVE : DROPEFFECT_NONE;
}

BOOL CBaseDropTarget::OnDrop(CWnd* wnd, COleDataObject* data, DROPEFFECT effect, CPoint point) {
    if (OffersText(data)) {
        if (HGLOBAL memory = data->GetGlobalData(CF_TEXT)) {
            const char* text = static_cast<const char*>(GlobalLock(memory));
            if (text) {
                std::list<std::wstring> lines = SplitDroppedLines(text, GlobalSize(memory));
                // The lines are copies, but the call still comes before the unlock and the free.
                if (!lines.empty() && g_pBaseWnd) g_pBaseWnd->DropTextLines(lines, point.x, point.y);
                GlobalUnlock(memory);
            }
            GlobalFree(memory);
        }
    }
    return (effect & DROPEFFECT_MOVE) ? TRUE : FALSE;
}

void CBaseDropTarget::OnDragLeave(CWnd* wnd) {
    if (g_pBaseWnd) g_pBaseWnd->HideDropHint();
    COleDropTarget::OnDragLeave(wnd);
}
