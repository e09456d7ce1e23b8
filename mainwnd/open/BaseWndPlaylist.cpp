// The playlist's list control in the skin: the model fills it, and its row
// notices (double click, right click) come back to the window.

#include "mainwnd/BaseWnd.h"

#include "online/PlayListMain.h"
#include "skin/YXConListBox.h"

void CBaseWnd::AttachPlaylistListBox() {
    if (m_pPlaylistBox) m_pPlaylistBox->notifyWindow = m_hWnd;
    if (!m_pPlayList) return;
    m_pPlayList->SetListControl(m_pPlaylistBox);
    m_pPlayList->RefreshListControl();
}

void CBaseWnd::DetachPlaylistListBox() {
    // Before the skin's controls go: the model must not keep pointing at them.
    if (m_pPlayList) m_pPlayList->SetListControl(nullptr);
}
