// Pre-translation of the UI thread's messages: the caption drag of a
// maximised window, messages that belong to hosted Flash and web pages, the
// user's own shortcut keys (which win over the accelerator tables), the
// playlist list's keys, the two accelerator tables and the extra mouse
// buttons.

#include "mainwnd/BaseWnd.h"

#include "app/CustomKeySet.h"
#include "lang/ResourceIds.h"
#include "mainwnd/SkinControlIds.h"
#include "platform/ui/WinMenus.h"

namespace {

// The screen point of the last caption press, kept for the process.
POINT g_captionPressPoint{0, 0};

bool IsWindowInside(HWND window, HWND container) {
    return window && container && (window == container || IsChild(container, window));
}

std::wstring ClassNameOf(HWND hwnd) {
    wchar_t name[64] = {};
    GetClassNameW(hwnd, name, 64);
    return name;
}

} // namespace

BOOL CBaseWnd::TranslateCustomKey(MSG* pMsg) {
    if (!pMsg || (pMsg->message != WM_KEYDOWN && pMsg->message != WM_SYSKEYDOWN) || !m_pCustomKeySet) return FALSE;
    WORD modifiers = 0;
    if (GetKeyState(VK_SHIFT) < 0) modifiers |= kKeyModShift;
    if (GetKeyState(VK_CONTROL) < 0) modifiers |= kKeyModCtrl;
    if (GetKeyState(VK_MENU) < 0) modifiers |= kKeyModAlt;
    SCustomKey binding;
    if (!m_pCustomKeySet->Lookup(static_cast<WORD>(pMsg->wParam), modifiers, binding)) return FALSE;
    PostMessage(WM_COMMAND, MAKEWPARAM(binding.nCommandId, 0), 0);
    return TRUE;
}

BOOL CBaseWnd::PreTranslateMessage(MSG* pMsg) {
    // 1. Dragging the caption of a maximised window down restores it under the cursor.
    if (pMsg->message == WM_NCLBUTTONDOWN) {
        g_captionPressPoint = POINT{GET_X_LPARAM(pMsg->lParam), GET_Y_LPARAM(pMsg->lParam)};
    } else if (pMsg->message == WM_NCMOUSEMOVE && m_hWnd) {
        WINDOWPLACEMENT wp{};
        wp.length = sizeof wp;
        GetWindowPlacement(m_hWnd, &wp);
        const int y = GET_Y_LPARAM(pMsg->lParam);
        if (wp.showCmd == SW_SHOWMAXIMIZED && GetKeyState(VK_LBUTTON) < 0 && y > g_captionPressPoint.y + 5) {
            const int x = GET_X_LPARAM(pMsg->lParam);
            RECT& r = wp.rcNormalPosition;
            const int width = r.right - r.left, height = r.bottom - r.top;
            r.left = x - width / 2;
            r.top = y - 20;
            r.right = r.left + width;
            r.bottom = r.top + height;
            SetWindowPlacement(m_hWnd, &wp);
            m_bRestoreDragPending = 1;
            SendMessage(WM_COMMAND, ID_SYS_MAXIMIZE, 0);
            return TRUE;
        }
    }
    // 2. The Flash player inside the skin gets its messages untranslated.
    for (UINT id : {mainwnd::kSkinFlash1, mainwnd::kSkinFlash2, mainwnd::kSkinAdFlash}) {
        HWND inner = SkinFlashInnerWindow(id);
        if (inner && pMsg->hwnd == inner) return FALSE;
    }
    // 3-4. The skin's web pages translate their own keys and keep the focus's keys.
    if (PreTranslateForBrowsers(pMsg)) return TRUE;
    if (pMsg->message == WM_KEYDOWN) {
        HWND focus = ::GetFocus();
        for (UINT id : {mainwnd::kSkinMiniBrowser, mainwnd::kSkinBrowser2})
            if (IsWindowInside(focus, SkinControlWindow(id))) return FALSE;
    }
    // 5. The user's shortcut keys win over the accelerator tables.
    if (TranslateCustomKey(pMsg)) return TRUE;
    // 6. The subtitle browser's children.
    if (HWND sub = SubtitleBrowserWindow(); sub && pMsg->hwnd && ::GetParent(pMsg->hwnd) == sub) return FALSE;
    // 7. Keys of the playlist list when it has the focus.
    HWND playlistWindow = SkinControlWindow(mainwnd::kSkinPlaylistWindow);
    if (playlistWindow && SkinControlWindow(mainwnd::kSkinPlaylistList) && pMsg->message == WM_KEYDOWN &&
        IsPlaylistListFocused()) {
        switch (pMsg->wParam) {
        case 'A':
        case VK_DOWN:
        case VK_UP:
        case VK_HOME:
        case VK_END:
        case VK_NEXT:
        case VK_PRIOR:
            return FALSE;
        case VK_RETURN:
            if (PlaylistHasSelection()) return FALSE;
            break;
        default:
            break;
        }
    }
    // 8. The playlist window's own keys.
    if (playlistWindow && pMsg->hwnd == playlistWindow && m_hAccel2 &&
        TranslateAcceleratorW(playlistWindow, m_hAccel2, pMsg))
        return TRUE;
    // 9. The main keyboard map, by the window the message is for.
    if (pMsg->hwnd) {
        if (pMsg->hwnd == SkinControlWindow(mainwnd::kSkinSearchBox)) return CWnd::PreTranslateMessage(pMsg);
        const bool inBrowser = IsWindowInside(pMsg->hwnd, SkinControlWindow(mainwnd::kSkinMiniBrowser)) ||
                               IsWindowInside(pMsg->hwnd, SkinControlWindow(mainwnd::kSkinBrowser2));
        if (!inBrowser) {
            HWND webMovie = SkinControlWindow(mainwnd::kSkinWebMovie);
            HWND video = VideoWindowHandle();
            if (IsWindowInside(pMsg->hwnd, webMovie)) {
                if (pMsg->message == WM_KEYDOWN || pMsg->message == WM_SYSKEYDOWN) {
                    if (m_hAccel && TranslateAcceleratorW(m_hWnd, m_hAccel, pMsg)) return TRUE;
                } else if (pMsg->message == WM_RBUTTONUP || pMsg->message == WM_MBUTTONUP) {
                    PostMessage(pMsg->message, pMsg->wParam, pMsg->lParam);
                }
            } else if (IsWindowInside(pMsg->hwnd, video)) {
                if (ClassNameOf(pMsg->hwnd) == L"MacromediaFlashPlayerActiveX" && m_pOpenMediaSrc &&
                    m_pOpenMediaSrc->m_bUserControl == 0 && m_hAccel &&
                    TranslateAcceleratorW(m_hWnd, m_hAccel, pMsg))
                    return TRUE;
            } else if (m_hAccel && TranslateAcceleratorW(pMsg->hwnd, m_hAccel, pMsg)) {
                return TRUE;
            }
        }
    }
    // 10. The extra mouse buttons.
    if (pMsg->message == WM_XBUTTONUP) {
        if (HasGraphObject()) OnXButtonUp(pMsg->wParam);
        return TRUE;
    }
    return CWnd::PreTranslateMessage(pMsg);
}
