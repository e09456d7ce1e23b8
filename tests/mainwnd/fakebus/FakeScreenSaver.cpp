// A stand-in for the desktop's screen-saver inhibit services on a private
// session bus, for the keep-awake tests: "screensaver" owns
// org.freedesktop.ScreenSaver, "portal" the desktop portal's Inhibit and its
// request objects, "login1" a login manager that takes PowerOff and never
// answers it. Every call is written to standard output as one line
// before it is answered; "ready" once the name is owned.

#include <QCoreApplication>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusVirtualObject>

#include <cstdio>

namespace {

// The names are compared with the interface field of each incoming message, so a call that leaves
// that field out matches no branch of handleMessage.
const char* const kSaverInterface = "org.freedesktop.ScreenSaver";
const char* const kPortalInterface = "org.freedesktop.portal.Inhibit";
const char* const kRequestInterface = "org.freedesktop.portal.Request";

// Standard output into a pipe is buffered in blocks, and this process stays in its event loop.
// Without the flush a reader waiting for a line would not see it until the buffer filled or the
// process ended.
void Say(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// One object serves all three modes. It does not know the mode: the path registered in main
// decides which calls can reach it, and handleMessage goes by interface, member and argument count
// alone.
class FakeInhibitService : public QDBusVirtualObject {
public:
    // Gives only the interface elements for a path; Qt puts the enclosing node element around
    // them.
    QString introspect(const QString& path) const override {
        if (path == QLatin1String("/org/freedesktop/ScreenSaver"))
            return QStringLiteral("<interface name=\"org.freedesktop.ScreenSaver\">"
                                  "<method name=\"Inhibit\"><arg type=\"s\" direction=\"in\"/>"
                                  "<arg type=\"s\" direction=\"in\"/><arg type=\"u\" direction=\"out\"/></method>"
                                  "<method name=\"UnInhibit\"><arg type=\"u\" direction=\"in\"/></method>"
                                  "</interface>");
        if (path == QLatin1String("/org/freedesktop/login1"))
            return QStringLiteral("<interface name=\"org.freedesktop.login1.Manager\">"
                                  "<method name=\"PowerOff\"><arg type=\"b\" direction=\"in\"/></method>"
                                  "</interface>");
        if (path == QLatin1String("/org/freedesktop/portal/desktop"))
            return QStringLiteral("<interface name=\"org.freedesktop.portal.Inhibit\">"
                                  "<method name=\"Inhibit\"><arg type=\"s\" direction=\"in\"/>"
                                  "<arg type=\"u\" direction=\"in\"/><arg type=\"a{sv}\" direction=\"in\"/>"
                                  "<arg type=\"o\" direction=\"out\"/></method></interface>");
        // Every path not matched above is described as a request object, such as
        // /org/freedesktop/portal/desktop/request/1/t41, without checking that the handle was ever
        // given out.
        return QStringLiteral("<interface name=\"org.freedesktop.portal.Request\">"
                              "<method name=\"Close\"/></interface>");
    }

    // Returning true tells Qt that the message is dealt with, including any reply. False leaves it
    // to Qt, as for a known method with the wrong number of arguments.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QString iface = message.interface();
        const QString member = message.member();
        const QList<QVariant> args = message.arguments();
        if (iface == QLatin1String(kSaverInterface) && member == QLatin1String("Inhibit") && args.size() == 2) {
            const uint cookie = next_++;
            // The line is written before the reply, so once the caller has its cookie the record
            // is already out. Application "player" with reason "video" gives "inhibit
            // player|video|41" on the first call.
            Say(QStringLiteral("inhibit %1|%2|%3").arg(args[0].toString(), args[1].toString()).arg(cookie));
            connection.send(message.createReply(QVariant::fromValue(cookie)));
            return true;
        }
        if (iface == QLatin1String(kSaverInterface) && member == QLatin1String("UnInhibit") && args.size() == 1) {
            // The cookie is printed as received and not compared with those handed out; matching
            // the pairs is left to whoever reads the output.
            Say(QStringLiteral("uninhibit %1").arg(args[0].toUInt()));
            connection.send(message.createReply());
            return true;
        }
        if (iface == QLatin1String(kPortalInterface) && member == QLatin1String("Inhibit") && args.size() == 3) {
            // The handle lies below the registered portal path, which is what brings a later Close
            // on it back to this object.
            const QString handle = QStringLiteral("/org/freedesktop/portal/desktop/request/1/t%1").arg(next_++);
            Say(QStringLiteral("portal-inhibit %1 %2").arg(args[1].toUInt()).arg(handle));
            // The wrapper gives the reply the D-Bus type "o" that introspect announces; a plain
            // string would go out as "s".
            connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(handle))));
            return true;
        }
        if (iface == QLatin1String("org.freedesktop.login1.Manager") && member == QLatin1String("PowerOff") &&
            args.size() == 1) {
            // Taken, never answered: the caller's wait runs to its time-out.
            Say(QStringLiteral("poweroff %1").arg(args[0].toBool() ? 1 : 0));
            // False here would let Qt answer with an error, and the caller's wait would end at
            // once.
            return true;
        }
        if (iface == QLatin1String(kRequestInterface) && member == QLatin1String("Close")) {
            Say(QStringLiteral("close %1").arg(message.path()));
            connection.send(message.createReply());
            return true;
        }
        return false;
    }

private:
    // Cookies and request handles draw on the same counter, so a number is not given out twice in
    // a run: 41 first, then 42.
    uint next_ = 41;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Exit code 2 means no session bus; 3 below means an unknown or absent mode, or a path or name
    // that could not be registered.
    if (!bus.isConnected()) return 2;
    FakeInhibitService service;
    bool ok = false;
    if (mode == QLatin1String("screensaver")) {
        // The object is registered before the name is claimed, so a client that waits for the name
        // finds the object in place. If the first step fails, the name is not claimed.
        ok = bus.registerVirtualObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &service) &&
             bus.registerService(QStringLiteral("org.freedesktop.ScreenSaver"));
    } else if (mode == QLatin1String("login1")) {
        ok = bus.registerVirtualObject(QStringLiteral("/org/freedesktop/login1"), &service) &&
             bus.registerService(QStringLiteral("org.freedesktop.login1"));
    } else if (mode == QLatin1String("portal")) {
        // SubPath also routes calls for paths below this one, which the request handles need; the
        // other modes serve a single path.
        ok = bus.registerVirtualObject(QStringLiteral("/org/freedesktop/portal/desktop"), &service,
                                       QDBusConnection::SubPath) &&
             bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }
    if (!ok) return 3;
    Say(QStringLiteral("ready"));
    return app.exec();
}
