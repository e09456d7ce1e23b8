// The switch of the media-remote service: while the preference is on, the
// player offers its media-player object on the session bus, and remote
// controls and desktop media keys reach it as its own commands.

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"
#include "mainwnd/MediaKeysService.h"

int CBaseWnd::EnableBluetoothKeys(BOOL on, BOOL store) {
    if (!on) {
        m_mediaKeys.reset();
    } else if (!m_mediaKeys) {
        auto service = std::make_unique<mainwnd::MediaKeysService>(m_hWnd, m_strMediaKeysBus);
        // Without a bus nothing is kept, so that switching on again tries anew.
        if (service->Start()) {
            m_mediaKeys = {service.release(), [](mainwnd::MediaKeysService* s) { delete s; }};
            PublishMediaKeysState();
        }
    }
    if (store == 1) g_setting.bSupportBluetooth = on ? 1 : 0;
    return g_setting.bSupportBluetooth;
}

void CBaseWnd::PublishMediaKeysState() {
    if (m_mediaKeys) m_mediaKeys->SetPlayState(m_nPagePlayState);
}
