// The playlist's list control in the skin.

#include "mainwnd/BaseWnd.h"

#include "skin/YXConListBox.h"

void CBaseWnd::AttachPlaylistListBox() {
    if (m_pPlaylistBox) m_pPlaylistBox->notifyWindow = m_hWnd;
}
