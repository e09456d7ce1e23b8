// The web mini-app pages follow the player: they hear of play, pause, stop,
// seeks, file steps and volume changes, and a page that plays its own video
// is played and paused by the player's play/pause.

#include "mainwnd/BaseWnd.h"

#include "lang/ResourceIds.h"
#include "online/MiniAppPlayer.h"
#include "skin/YXConButton.h"

void CBaseWnd::FireMiniAppPageEvent(int eventId) {
    if (m_spMiniAppPlayer) m_spMiniAppPlayer->FireUIEvent(eventId);
}

void CBaseWnd::PlayPauseMiniAppPage() {
    constexpr int kPagePlay = 1, kPagePause = 2;
    if (m_spMiniAppPlayer && MiniAppPageState() != 0) {
        // The button's toggle tells which of the two the page is showing now.
        if (auto* button = SkinControlAs<YXConButton>(ID_PLAYPAUSE)) {
            if (button->checked == 0) {
                FireMiniAppPageEvent(kPagePlay);
                SetMiniAppPageState(1);
            } else {
                FireMiniAppPageEvent(kPagePause);
                SetMiniAppPageState(2);
            }
        }
    }
    if (m_bMiniAppItem == 1) SetPlayPauseLook(MiniAppPageState() == 1);
}
