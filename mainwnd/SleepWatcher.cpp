#include "mainwnd/SleepWatcher.h"

#include "platform/user/WinUser.h"

#include <QtCore/QCoreApplication>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusReply>

#include <cstdlib>
#include <filesystem>

namespace mainwnd {

namespace sleep_watcher {

const char* const kLoginService = "org.freedesktop.login1";
const char* const kLoginPath = "/org/freedesktop/login1";
const char* const kLoginManager = "org.freedesktop.login1.Manager";
// How long the window may take to answer the notice before the machine goes on to sleep.
constexpr UINT kAnswerTimeoutMs = 3000;
constexpr int kLockCallTimeoutMs = 2000;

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

SleepWatcher::SleepWatcher(HWND target, std::string busAddress)
    : target_(target), busAddress_(std::move(busAddress)) {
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
    receiver_ = new SleepNoticeReceiver(target_, bus.name());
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
    QMetaObject::invokeMethod(receiver_, "TakeLock", Qt::QueuedConnection);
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
    if (!sleeping) {
        // Awake again: the next sleep waits for the player too.
        TakeLock();
        return;
    }
    if (target_) {
        DWORD_PTR answer = 0;
        ::SendMessageTimeoutW(target_, WM_POWERBROADCAST, kPowerSuspendEvent, 0, SMTO_NORMAL,
                              sleep_watcher::kAnswerTimeoutMs, &answer);
    }
    // Answered (or given up on): the machine may sleep now.
    lock_ = QDBusUnixFileDescriptor();
}

void SleepNoticeReceiver::TakeLock() {
    namespace sw = sleep_watcher;
    if (lock_.isValid()) return;
    QDBusConnection bus(connection_);
    if (!bus.isConnected()) return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(sw::kLoginService), QString::fromLatin1(sw::kLoginPath),
        QString::fromLatin1(sw::kLoginManager), QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("VEK Player") << QStringLiteral("Pausing playback")
         << QStringLiteral("delay");
    QDBusReply<QDBusUnixFileDescriptor> reply = bus.call(call, QDBus::Block, sw::kLockCallTimeoutMs);
    if (reply.isValid()) lock_ = reply.value();
}

} // namespace mainwnd
