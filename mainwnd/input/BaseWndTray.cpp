// Whether the player's window can leave only a tray icon behind.

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"

#include <QCoreApplication>
#include <QSystemTrayIcon>

bool CBaseWnd::TrayIconShown() {
    // Without a tray host the setting counts as off: a hidden window would
    // have no way back.
    if (g_setting.bShowTrayIcon != 1) return false;
    if (!QCoreApplication::instance()) return false;
    return QSystemTrayIcon::isSystemTrayAvailable();
}
