/*
 * Asks a desktop service over D-Bus to hold off the screen saver and later withdraws that request.
 * Hold tries the screen saver service first and the portal second, and records which one accepted
 * together with its cookie or handle. Release uses that record to address the matching undo call.
 * One mutex guards this state, and both methods reach the bus through BusOf.
 */
#include "platform/user/ScreenSaverInhibitor.h"

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusReply>
#include <QVariantMap>

namespace vek::user {

namespace {

constexpr int kCallTimeoutMs = 3000;
const char* const kScreenSaverService = "org.freedesktop.ScreenSaver";
const char* const kScreenSaverPath = "/org/freedesktop/ScreenSaver";
const char* const kPortalService = "org.freedesktop.portal.Desktop";
const char* const kPortalPath = "/org/freedesktop/portal/desktop";
constexpr uint32_t kPortalInhibitIdle = 8;

// Qt keeps named connections, so asking again with the same name gives the connection that Hold
// used, not a second one.
QDBusConnection BusOf(const std::string& address, const std::string& name) {
    if (address.empty()) return QDBusConnection::sessionBus();
    return QDBusConnection::connectToBus(QString::fromStdString(address), QString::fromStdString(name));
}

} // namespace

// The instance is created on first use and never deleted, so its destructor does not run at
// program exit.
ScreenSaverInhibitor& ScreenSaverInhibitor::Instance() {
    static auto* instance = new ScreenSaverInhibitor;
    return *instance;
}

// The object's address in the name keeps two live inhibitors on private buses from sharing a
// connection.
ScreenSaverInhibitor::ScreenSaverInhibitor(std::string busAddress) : busAddress_(std::move(busAddress)) {
    if (!busAddress_.empty())
        connectionName_ = "vek-inhibitor-" + std::to_string(reinterpret_cast<uintptr_t>(this));
}

ScreenSaverInhibitor::~ScreenSaverInhibitor() {
    // Must come before the disconnect, because the undo call travels over this connection.
    Release();
    if (!connectionName_.empty()) QDBusConnection::disconnectFromBus(QString::fromStdString(connectionName_));
}

// Plain method calls: no introspection of the services is needed.
bool ScreenSaverInhibitor::Hold() {
    // The lock stays taken during the blocking calls: if both services time out at 3000 ms each,
    // other callers wait about six seconds.
    std::lock_guard<std::mutex> guard(lock_);
    // Holds are not counted: after two calls to Hold, a single Release ends the inhibition.
    if (held_) return true;
    QDBusConnection bus = BusOf(busAddress_, connectionName_);
    if (!bus.isConnected()) return false;
    QDBusMessage saver = QDBusMessage::createMethodCall(kScreenSaverService, kScreenSaverPath, kScreenSaverService,
                                                        QStringLiteral("Inhibit"));
    saver << QStringLiteral("vek") << QStringLiteral("Playing media");
    QDBusReply<uint> cookie = bus.call(saver, QDBus::Block, kCallTimeoutMs);
    // An error reply, a timeout or a reply of another type makes this invalid, and the portal is
    // tried next.
    if (cookie.isValid()) {
        cookie_ = cookie.value();
        held_ = true;
        viaPortal_ = false;
        return true;
    }
    QDBusMessage portal = QDBusMessage::createMethodCall(kPortalService, kPortalPath,
                                                         QStringLiteral("org.freedesktop.portal.Inhibit"),
                                                         QStringLiteral("Inhibit"));
    QVariantMap options;
    options.insert(QStringLiteral("reason"), QStringLiteral("Playing media"));
    portal << QString() << kPortalInhibitIdle << options;
    QDBusReply<QDBusObjectPath> handle = bus.call(portal, QDBus::Block, kCallTimeoutMs);
    if (!handle.isValid()) return false;
    // The portal returns an object path instead of a number; Release calls Close on that object.
    portalHandle_ = handle.value().path().toStdString();
    held_ = true;
    viaPortal_ = true;
    return true;
}

void ScreenSaverInhibitor::Release() {
    std::lock_guard<std::mutex> guard(lock_);
    if (!held_) return;
    // Cleared before the bus is tried, so a later Hold sends a new request even if the undo call
    // gets no answer.
    held_ = false;
    QDBusConnection bus = BusOf(busAddress_, connectionName_);
    if (bus.isConnected()) {
        if (!viaPortal_) {
            QDBusMessage call = QDBusMessage::createMethodCall(kScreenSaverService, kScreenSaverPath,
                                                               kScreenSaverService, QStringLiteral("UnInhibit"));
            call << cookie_;
            bus.call(call, QDBus::Block, kCallTimeoutMs);
        } else {
            QDBusMessage call = QDBusMessage::createMethodCall(
                kPortalService, QString::fromStdString(portalHandle_), QStringLiteral("org.freedesktop.portal.Request"),
                QStringLiteral("Close"));
            bus.call(call, QDBus::Block, kCallTimeoutMs);
        }
    }
    cookie_ = 0;
    portalHandle_.clear();
}

// Reports the state recorded by Hold and Release without asking the service.
bool ScreenSaverInhibitor::IsHeld() const {
    std::lock_guard<std::mutex> guard(lock_);
    return held_;
}

} // namespace vek::user
