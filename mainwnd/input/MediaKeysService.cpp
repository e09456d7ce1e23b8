/*
 * Offers the player on the D-Bus session bus as an MPRIS media player, so that desktop media keys
 * and controls can drive it. Start connects to the bus, creates an object on a thread of its own
 * and registers first the object and then the service name. Calls reach the object on that thread,
 * which answers them itself and posts playback commands to the target window. The destructor goes
 * the other way: it withdraws the name and the object, ends the thread and only then deletes the
 * object.
 */
#include "mainwnd/MediaKeysService.h"

#include "lang/ResourceIds.h"
#include "platform/user/WinUser.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusError>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVariant>
#include <QtDBus/QDBusVirtualObject>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace mainwnd {

namespace media_keys {

// MPRIS controllers find players by the prefix "org.mpris.MediaPlayer2." and expect the object at
// the path below, so only the last part of the name can be chosen freely.
const char* const kServiceName = "org.mpris.MediaPlayer2.vek";
const char* const kObjectPath = "/org/mpris/MediaPlayer2";
const char* const kRootInterface = "org.mpris.MediaPlayer2";
const char* const kPlayerInterface = "org.mpris.MediaPlayer2.Player";
const char* const kPropertiesInterface = "org.freedesktop.DBus.Properties";

// This text only describes the object to callers. Calls are answered by hand in handleMessage and
// Properties, so a method or property changed here must be changed there too.
const char* const kIntrospection =
    "  <interface name=\"org.mpris.MediaPlayer2\">\n"
    "    <method name=\"Raise\"/>\n"
    "    <method name=\"Quit\"/>\n"
    "    <property name=\"CanQuit\" type=\"b\" access=\"read\"/>\n"
    "    <property name=\"CanRaise\" type=\"b\" access=\"read\"/>\n"
    "    <property name=\"HasTrackList\" type=\"b\" access=\"read\"/>\n"
    "    <property name=\"Identity\" type=\"s\" access=\"read\"/>\n"
    "    <property name=\"SupportedUriSchemes\" type=\"as\" access=\"read\"/>\n"
    "    <property name=\"SupportedMimeTypes\" type=\"as\" access=\"read\"/>\n"
    "  </interface>\n"
    "  <interface name=\"org.mpris.MediaPlayer2.Player\">\n"
    "    <method name=\"Next\"/>\n"
    "    <method name=\"Previous\"/>\n"
    "    <method name=\"Pause\"/>\n"
    "    <method name=\"PlayPause\"/>\n"
    "    <method name=\"Stop\"/>\n"
    "    <method name=\"Play\"/>\n"
    "    <method name=\"Seek\"><arg name=\"Offset\" type=\"x\" direction=\"in\"/></method>\n"
    "    <method name=\"SetPosition\"><arg name=\"TrackId\" type=\"o\" direction=\"in\"/>"
    "<arg name=\"Position\" type=\"x\" direction=\"in\"/></method>\n"
    "    <method name=\"OpenUri\"><arg name=\"Uri\" type=\"s\" direction=\"in\"/></method>\n"
    "    <property name=\"PlaybackStatus\" type=\"s\" access=\"read\"/>\n"
    "    <property name=\"Rate\" type=\"d\" access=\"read\"/>\n"
    "    <property name=\"Metadata\" type=\"a{sv}\" access=\"read\"/>\n"
    "    <property name=\"MinimumRate\" type=\"d\" access=\"read\"/>\n"
    "    <property name=\"MaximumRate\" type=\"d\" access=\"read\"/>\n"
    "    <property name=\"CanGoNext\" type=\"b\" access=\"read\"/>\n"
    "    <property name=\"CanGoPrevious\" type=\"b\" access=\"read\"/>\n"
    "    <property name=\"CanPlay\" type=\"b\" access=\"read\"/>\n"
    "    <property name=\"CanPause\" type=\"b\" access=\"read\"/>\n"
    "    <property name=\"CanSeek\" type=\"b\" access=\"read\"/>\n"
    "    <property name=\"CanControl\" type=\"b\" access=\"read\"/>\n"
    "  </interface>\n";

// Whether a desktop session bus can be reached without starting one.
bool HaveSessionBus() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    // Without an address, the usual socket is tried: a runtime directory of /run/user/1000 gives
    // /run/user/1000/bus. The error code form doesn't throw, and a failed check counts as no bus.
    return runtime && *runtime && std::filesystem::is_socket(std::string(runtime) + "/bus", ec);
}

} // namespace media_keys

// Returns 0 when there is nothing to post. That covers unknown members as well as known ones
// without a command, so handleMessage has to tell the two apart.
UINT MediaKeyCommand(const std::string& member, long long offset) {
    if (member == "PlayPause") return ID_PLAYPAUSE;
    if (member == "Play") return ID_PLAY;
    if (member == "Pause") return ID_PAUSE;
    if (member == "Stop") return ID_STOP;
    // The media keys' next and previous track step through the media.
    if (member == "Next") return ID_FF;
    if (member == "Previous") return ID_REW;
    // Only the direction of a seek is used: whatever its distance, it becomes a single forward or
    // rewind step, and an offset of 0 does nothing.
    if (member == "Seek") return offset > 0 ? ID_FF : offset < 0 ? ID_REW : 0;
    return 0;
}

// MPRIS knows just these three words, so every state other than 1 and 2 is reported as stopped.
const char* MediaKeyPlaybackStatus(int playState) {
    if (playState == 1) return "Playing";
    if (playState == 2) return "Paused";
    return "Stopped";
}

// The bus object: answers on the service's thread and posts commands to the window.
class MediaKeysObject : public QDBusVirtualObject {
public:
    // The service is handed over before the object is registered: the bus
    // thread that serves the calls meets it only through Qt's own locking,
    // so the hand-over is the release that its calls acquire.
    void Serve(MediaKeysService* service) { service_.store(service, std::memory_order_release); }

    // After the bus thread has ended: its last call happened before. That
    // thread is waited for through Qt's own locking too; the release at the
    // end of each call is what this acquires.
    void Retire() { (void)served_.load(std::memory_order_acquire); }

    QString introspect(const QString&) const override { return QString::fromLatin1(media_keys::kIntrospection); }

    // Returning true tells Qt that the call has been dealt with, so each such path sends a reply
    // first. False leaves the answer to Qt.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        // Its destructor counts the call on every way out, the early return included. Retire
        // relies on that count being the last thing a call does to this object.
        struct Served {
            std::atomic<unsigned>& count;
            ~Served() { count.fetch_add(1, std::memory_order_release); }
        } served{served_};
        MediaKeysService* const service = service_.load(std::memory_order_acquire);
        if (!service) return false;
        const QString interface = message.interface();
        const QString member = message.member();
        const QList<QVariant> args = message.arguments();
        if (interface == QLatin1String(media_keys::kPropertiesInterface)) {
            if (member == QLatin1String("GetAll") && args.size() == 1) {
                connection.send(message.createReply(QVariant(Properties(*service, args[0].toString()))));
                return true;
            }
            if (member == QLatin1String("Get") && args.size() == 2) {
                const QVariantMap properties = Properties(*service, args[0].toString());
                const QString name = args[1].toString();
                // An unknown interface name gives an empty map, so it ends here as an unknown
                // property too.
                if (!properties.contains(name)) {
                    connection.send(message.createErrorReply(QDBusError::UnknownProperty, name));
                    return true;
                }
                // The reply to Get must have the D-Bus type "variant". Without the QDBusVariant
                // wrapper, the bare string or boolean would be sent instead.
                connection.send(message.createReply(QVariant::fromValue(QDBusVariant(properties.value(name)))));
                return true;
            }
            // A Set call ends here, as no property can be written.
            connection.send(message.createErrorReply(QDBusError::PropertyReadOnly, member));
            return true;
        }
        if (interface == QLatin1String(media_keys::kRootInterface)) {
            if (member == QLatin1String("Raise") || member == QLatin1String("Quit")) {
                // Acknowledged without any effect, in line with CanRaise and CanQuit being false.
                connection.send(message.createReply());
                return true;
            }
        } else if (interface == QLatin1String(media_keys::kPlayerInterface) || interface.isEmpty()) {
            // D-Bus lets a caller leave out the interface, and such a call is taken as one for the
            // player.
            const long long offset = member == QLatin1String("Seek") && !args.isEmpty() ? args[0].toLongLong() : 0;
            const UINT command = MediaKeyCommand(member.toStdString(), offset);
            // Seek by 0, SetPosition and OpenUri have no command, yet they are answered as
            // successes rather than as unknown methods.
            const bool known = command || member == QLatin1String("Seek") ||
                               member == QLatin1String("SetPosition") || member == QLatin1String("OpenUri");
            if (known) {
                // This runs on the bus thread, so the command is posted for the window's own
                // thread to carry out.
                if (command) ::PostMessageW(service->Target(), WM_COMMAND, command, 0);
                connection.send(message.createReply());
                return true;
            }
        }
        connection.send(message.createErrorReply(QDBusError::UnknownMethod, member));
        return true;
    }

private:
    // Built anew for each request, so the playback status is the one at the time of the call.
    static QVariantMap Properties(const MediaKeysService& service, const QString& interface) {
        QVariantMap map;
        if (interface == QLatin1String(media_keys::kRootInterface)) {
            map.insert(QStringLiteral("CanQuit"), false);
            map.insert(QStringLiteral("CanRaise"), false);
            map.insert(QStringLiteral("HasTrackList"), false);
            map.insert(QStringLiteral("Identity"), QStringLiteral("Vek"));
            map.insert(QStringLiteral("SupportedUriSchemes"), QStringList());
            map.insert(QStringLiteral("SupportedMimeTypes"), QStringList());
        } else if (interface == QLatin1String(media_keys::kPlayerInterface)) {
            map.insert(QStringLiteral("PlaybackStatus"),
                       QString::fromLatin1(MediaKeyPlaybackStatus(service.PlayState())));
            map.insert(QStringLiteral("Rate"), 1.0);
            map.insert(QStringLiteral("Metadata"), QVariantMap());
            // Equal limits tell controllers that the rate can't be changed.
            map.insert(QStringLiteral("MinimumRate"), 1.0);
            map.insert(QStringLiteral("MaximumRate"), 1.0);
            // These stay true whether or not media is open.
            for (const char* flag : {"CanGoNext", "CanGoPrevious", "CanPlay", "CanPause", "CanSeek", "CanControl"})
                map.insert(QString::fromLatin1(flag), true);
        }
        return map;
    }

    std::atomic<MediaKeysService*> service_{nullptr};
    // The number itself is not used. The counter exists for the memory ordering between the last
    // call served and Retire.
    std::atomic<unsigned> served_{0};
};

// Does not delete the object by itself. Before a Worker goes, its thread must be ended with quit
// and wait, since Qt aborts when a running QThread is destroyed, and the object must be deleted by
// hand.
class MediaKeysService::Worker {
public:
    QThread thread;
    MediaKeysObject* object = nullptr;
};

MediaKeysService::MediaKeysService(HWND target, std::string busAddress)
    : target_(target), busAddress_(std::move(busAddress)) {
    // Only a bus given by address needs a named connection. The object's own address in the name
    // keeps two live services apart.
    if (!busAddress_.empty())
        connectionName_ = "vek-media-keys-" + std::to_string(reinterpret_cast<uintptr_t>(this));
}

namespace media_keys {

// Qt hands back the existing connection when the name is already in use, so the destructor reaches
// the same connection that Start opened.
QDBusConnection BusOf(const std::string& address, const std::string& name) {
    if (address.empty()) return QDBusConnection::sessionBus();
    return QDBusConnection::connectToBus(QString::fromStdString(address), QString::fromStdString(name));
}

} // namespace media_keys

// Calling it again while running changes nothing. A failure undoes the steps taken with the
// worker, so a later call can try again.
bool MediaKeysService::Start() {
    if (running_) return true;
    // The bus layer needs the application object; no bus is started for the player.
    if (!QCoreApplication::instance()) return false;
    if (busAddress_.empty() && !media_keys::HaveSessionBus()) return false;
    QDBusConnection bus = media_keys::BusOf(busAddress_, connectionName_);
    if (!bus.isConnected()) return false;
    worker_ = std::make_unique<Worker>();
    worker_->thread.setObjectName(QStringLiteral("media keys"));
    worker_->thread.start();
    worker_->object = new MediaKeysObject;
    // Makes Qt deliver the bus calls on the worker thread, so they are served even while the
    // window's thread is busy.
    worker_->object->moveToThread(&worker_->thread);
    worker_->object->Serve(this);
    bool ok = bus.registerVirtualObject(QString::fromLatin1(media_keys::kObjectPath), worker_->object,
                                        QDBusConnection::SingleNode);
    if (ok) {
        serviceName_ = media_keys::kServiceName;
        // The name comes after the object because clients may call as soon as they see it.
        if (!bus.registerService(QString::fromStdString(serviceName_))) {
            // Another player holds the plain name: one of this process's own.
            serviceName_ += ".instance" + std::to_string(getpid());
            // Process 4321 would try "org.mpris.MediaPlayer2.vek.instance4321". The name is kept
            // in serviceName_ because the destructor must release exactly this one.
            ok = bus.registerService(QString::fromStdString(serviceName_));
        }
        // The bus must let go of the object before it is deleted below.
        if (!ok) bus.unregisterObject(QString::fromLatin1(media_keys::kObjectPath));
    }
    if (!ok) {
        serviceName_.clear();
        worker_->thread.quit();
        // The object may be deleted from this thread only after its own thread has ended.
        worker_->thread.wait();
        worker_->object->Retire();
        delete worker_->object;
        worker_.reset();
        return false;
    }
    running_ = true;
    return true;
}

MediaKeysService::~MediaKeysService() {
    if (running_) {
        QDBusConnection bus = media_keys::BusOf(busAddress_, connectionName_);
        // Withdrawn first, so that no new calls come in while the thread is being ended.
        bus.unregisterService(QString::fromStdString(serviceName_));
        bus.unregisterObject(QString::fromLatin1(media_keys::kObjectPath));
    }
    if (worker_) {
        // A call being served finishes before the object goes.
        worker_->thread.quit();
        worker_->thread.wait();
        worker_->object->Retire();
        delete worker_->object;
        worker_.reset();
    }
    // Closes only a connection of the service's own, even if Start failed after opening it. The
    // shared session bus connection stays open for the rest of the process.
    if (!connectionName_.empty()) QDBusConnection::disconnectFromBus(QString::fromStdString(connectionName_));
}

} // namespace mainwnd
