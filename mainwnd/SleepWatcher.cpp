#include "mainwnd/SleepWatcher.h"

#include "platform/user/WinUser.h"

#include <QtCore/QCoreApplication>
#include <QtDBus/QDBusConnection>

#include <cstdlib>
#include <filesystem>

namespace mainwnd {

namespace sleep_watcher {

const char* const kLoginService = "org.freedesktop.login1";
const char* const kLoginPath = "/org/freedesktop/login1";
const char* const kLoginManager = "org.freedesktop.login1.Manager";

// Whether the machine has a system bus to join (Qt complains at length when asked for a missing one).
bool HaveSystemBus() {
    const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    if (address && *address) return true;
    std::error_code ec;
    return std::filesystem::is_socket("/run/dbus/system_bus_socket", ec) ||
           std::filesystem::is_socket("/var/run/dbus/system_bus_socket", ec);
}

QDBusConnection BusOf(const std::string& address, const std::string& name) {
    if (address.empty()) return QDBusConnection::systemBus();
    return QDBusConnection::connectToBus(QString::fromStdString(address), QString::fromStdString(name));
}

} // namespace sleep_watcher

SleepWatcher::SleepWatcher(HWND target, std::string busAddress) : target_(target), busAddress_(std::move(busAddress)) {
    if (!busAddress_.empty())
        connectionName_ = "vek-sleep-watcher-" + std::to_string(reinterpret_cast<uintptr_t>(this));
    thread_.setObjectName(QStringLiteral("sleep watcher"));
}

bool SleepWatcher::Start() {
    namespace sw = sleep_watcher;
    if (running_) return true;
    if (!QCoreApplication::instance()) return false;
    if (busAddress_.empty() && !sw::HaveSystemBus()) return false;
    QDBusConnection bus = sw::BusOf(busAddress_, connectionName_);
    if (!bus.isConnected()) return false;
    // The notices are delivered on the watcher's own thread, whatever the window's loop does.
    receiver_ = new SleepNoticeReceiver(target_);
    thread_.start();
    receiver_->moveToThread(&thread_);
    if (!bus.connect(QString::fromLatin1(sw::kLoginService), QString::fromLatin1(sw::kLoginPath),
                     QString::fromLatin1(sw::kLoginManager), QStringLiteral("PrepareForSleep"), receiver_,
                     SLOT(OnPrepareForSleep(bool)))) {
        thread_.quit();
        thread_.wait();
        delete receiver_;
        receiver_ = nullptr;
        return false;
    }
    running_ = true;
    return true;
}

SleepWatcher::~SleepWatcher() {
    namespace sw = sleep_watcher;
    if (running_) {
        QDBusConnection bus = sw::BusOf(busAddress_, connectionName_);
        bus.disconnect(QString::fromLatin1(sw::kLoginService), QString::fromLatin1(sw::kLoginPath),
                       QString::fromLatin1(sw::kLoginManager), QStringLiteral("PrepareForSleep"), receiver_,
                       SLOT(OnPrepareForSleep(bool)));
    }
    // A notice being handled finishes before the receiver goes.
    thread_.quit();
    thread_.wait();
    delete receiver_;
    if (!connectionName_.empty()) QDBusConnection::disconnectFromBus(QString::fromStdString(connectionName_));
}

void SleepNoticeReceiver::OnPrepareForSleep(bool sleeping) {
    // The same notice with false tells of the wake-up, which the player does not use.
    if (sleeping && target_) ::PostMessageW(target_, WM_POWERBROADCAST, kPowerSuspendEvent, 0);
}

} // namespace mainwnd
