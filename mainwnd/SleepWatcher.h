#pragma once
// The login manager's notice that the machine is about to sleep
// ("PrepareForSleep" of org.freedesktop.login1.Manager with true, on the
// system bus), handed to a window as the power notice WM_POWERBROADCAST with
// the suspend event. The notice is heard on a thread of the watcher's own and
// sent to the window, so the window's handler runs on the window's thread.
// While awake the watcher holds a delay lock of the login manager, given back
// once the window has answered the notice: the machine sleeps after the
// player has paused, as it does where the power notice is answered first.

#include "platform/core/WinTypes.h"

#include <QtCore/QObject>
#include <QtCore/QThread>
#include <QtDBus/QDBusUnixFileDescriptor>

#include <string>

namespace mainwnd {

// The power notice's suspend event (PBT_APMSUSPEND).
inline constexpr WPARAM kPowerSuspendEvent = 4;

// Hears the notice on the watcher's thread and posts it to the window.
class SleepNoticeReceiver : public QObject {
    Q_OBJECT

public:
    SleepNoticeReceiver(HWND target, QString connectionName)
        : target_(target), connection_(std::move(connectionName)) {}
    bool HoldsLock() const { return lock_.isValid(); }

public slots:
    void OnPrepareForSleep(bool sleeping);
    // Asks the login manager for the delay lock (none when it gives none).
    void TakeLock();

private:
    HWND target_;
    QString connection_;
    QDBusUnixFileDescriptor lock_;
};

class SleepWatcher {
public:
    // busAddress empty: the machine's system bus; otherwise the bus at that address.
    explicit SleepWatcher(HWND target, std::string busAddress = {});
    ~SleepWatcher();
    SleepWatcher(const SleepWatcher&) = delete;
    SleepWatcher& operator=(const SleepWatcher&) = delete;

    // Starts listening; false without the bus (no system bus, no application
    // object), in which case the notice never comes.
    bool Start();
    bool IsRunning() const { return running_; }

private:
    HWND target_;
    std::string busAddress_;
    std::string connectionName_;
    QThread thread_;
    SleepNoticeReceiver* receiver_ = nullptr;
    bool running_ = false;
};

} // namespace mainwnd
