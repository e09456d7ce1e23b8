/*
 * Keeps the desktop from going idle during playback by a request over the D-Bus session bus. Hold
 * tries the screen saver service first and the desktop portal second, and remembers which one
 * answered, because Release has to withdraw the request in that one's own way. One mutex guards
 * this state and stays locked during the bus calls, so even IsHeld can wait for a slow service.
 */
#include "mainwnd/ScreenSaverInhibitor.h"

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusReply>
#include <QVariantMap>

namespace mainwnd {

namespace {

constexpr int kCallTimeoutMs = 3000;
const char* const kScreenSaverService = "org.freedesktop.ScreenSaver";
const char* const kScreenSaverPath = "/org/freedesktop/ScreenSaver";
const char* const kPortalService = "org.freedesktop.portal.Desktop";
const char* const kPortalPath = "/org/freedesktop/portal/desktop";
constexpr uint32_t kPortalInhibitIdle = 8;

} // namespace

ScreenSaverInhibitor& ScreenSaverInhibitor::Instance() {
    static auto* instance = new ScreenSaverInhibitor;
    return *instance;
}

bool ScreenSaverInhibitor::Hold() {
    std::lock_guard<std::mutex> guard(lock_);
    // Holds are not counted: after two calls of Hold, one Release ends the inhibition.
    if (held_) return true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    {
        QDBusInterface saver(kScreenSaverService, kScreenSaverPath, kScreenSaverService, bus);
        if (saver.isValid()) {
            saver.setTimeout(kCallTimeoutMs);
            QDBusReply<uint> reply = saver.call("Inhibit", QStringLiteral("vek"), QStringLiteral("Playing media"));
            if (reply.isValid()) {
                cookie_ = reply.value();
                held_ = true;
                viaPortal_ = false;
                return true;
            }
        }
    }
    QDBusInterface portal(kPortalService, kPortalPath, "org.freedesktop.portal.Inhibit", bus);
    if (!portal.isValid()) return false;
    portal.setTimeout(kCallTimeoutMs);
    QVariantMap options;
    options.insert(QStringLiteral("reason"), QStringLiteral("Playing media"));
    QDBusReply<QDBusObjectPath> reply = portal.call("Inhibit", QString(), kPortalInhibitIdle, options);
    if (!reply.isValid()) return false;
    // The portal gives no cookie; it answers with the path of a request object, and the inhibition
    // lasts until Release calls Close on that object.
    portalHandle_ = reply.value().path().toStdString();
    held_ = true;
    viaPortal_ = true;
    return true;
}

void ScreenSaverInhibitor::Release() {
    std::lock_guard<std::mutex> guard(lock_);
    if (!held_) return;
    // Cleared before the bus is checked, so that a lost connection still leaves the object
    // released and the next Hold asks afresh.
    held_ = false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    if (!viaPortal_) {
        QDBusInterface saver(kScreenSaverService, kScreenSaverPath, kScreenSaverService, bus);
        saver.setTimeout(kCallTimeoutMs);
        saver.call("UnInhibit", cookie_);
    } else {
        QDBusInterface request(kPortalService, QString::fromStdString(portalHandle_), "org.freedesktop.portal.Request",
                               bus);
        request.setTimeout(kCallTimeoutMs);
        request.call("Close");
    }
    cookie_ = 0;
    portalHandle_.clear();
}

bool ScreenSaverInhibitor::IsHeld() const {
    std::lock_guard<std::mutex> guard(lock_);
    return held_;
}

} // namespace mainwnd
