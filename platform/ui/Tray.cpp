// Notification-area icons over QSystemTrayIcon: clicks and balloon clicks
// come back to the icon's window as its callback message. When the desktop's
// tray host (the StatusNotifier watcher on the session bus) comes up again,
// the top-level windows hear "TaskbarCreated", as when the Windows taskbar is
// made again, and put their icons back.

#include "platform/ui/UiInternal.h"
#include "platform/ui/UiLayer.h"
#include "platform/ui/WinShell.h"

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusServiceWatcher>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

namespace vek::ui::detail {
namespace {

// Maps Shell_NotifyIconW onto QSystemTrayIcon objects, one per window and id, held in the map that
// Icons returns. NIM_ADD makes the object, wires its signals to Post and fills it through Apply;
// later calls find it by the same key and change it in place. Post puts each event in the message
// layout of the icon's version, which is 0 until NIM_SETVERSION. The map has no lock, so
// Shell_NotifyIconW turns away threads other than the Qt GUI thread.
struct TrayIcon {
    HWND hwnd = nullptr;
    UINT id = 0;
    UINT callback = 0;
    UINT version = 0;
    std::unique_ptr<QSystemTrayIcon> qt;
};

// GUI thread only.
std::map<std::pair<HWND, UINT>, std::unique_ptr<TrayIcon>>& Icons() {
    // The map is never deleted, so no QSystemTrayIcon is destroyed during static teardown, when
    // the application object may be gone.
    static auto* m = new std::map<std::pair<HWND, UINT>, std::unique_ptr<TrayIcon>>;
    return *m;
}

void Post(TrayIcon* t, UINT mouseMsg) {
    if (!t->callback) return;
    if (!IsWindow(t->hwnd)) return;
    // From version 4 on, wParam holds the cursor position and lParam the message with the id above
    // it: WM_LBUTTONUP (0x0202) for id 5 gives 0x00050202. Older versions put the id in wParam and
    // the message in lParam. Posting, not sending, keeps the window's code from running inside a
    // Qt signal handler.
    if (t->version >= NOTIFYICON_VERSION_4) {
        POINT pt{};
        GetCursorPos(&pt);
        PostMessageW(t->hwnd, t->callback, MAKEWPARAM(pt.x, pt.y), MAKELPARAM(mouseMsg, t->id));
    } else {
        PostMessageW(t->hwnd, t->callback, t->id, static_cast<LPARAM>(mouseMsg));
    }
}

void Apply(TrayIcon* t, const NOTIFYICONDATAW& d) {
    // Fields whose flag is not set keep their old value, so NIM_MODIFY can change the tip alone.
    if (d.uFlags & NIF_MESSAGE) t->callback = d.uCallbackMessage;
    if (d.uFlags & NIF_ICON) {
        QImage img = ImageFromIcon(d.hIcon);
        t->qt->setIcon(img.isNull() ? QIcon() : QIcon(QPixmap::fromImage(img)));
    }
    if (d.uFlags & NIF_TIP) t->qt->setToolTip(QString::fromStdWString(std::wstring(d.szTip, wcsnlen(d.szTip, 127))));
    if (d.uFlags & NIF_STATE) {
        if (d.dwStateMask & NIS_HIDDEN) t->qt->setVisible(!(d.dwState & NIS_HIDDEN));
    }
    if ((d.uFlags & NIF_INFO) && d.szInfo[0]) {
        QSystemTrayIcon::MessageIcon icon = QSystemTrayIcon::NoIcon;
        // The low four bits hold the icon kind and the rest are options such as NIIF_NOSOUND, so
        // 0x12 still gives the warning icon.
        switch (d.dwInfoFlags & 0x0F) {
        case NIIF_INFO: icon = QSystemTrayIcon::Information; break;
        case NIIF_WARNING: icon = QSystemTrayIcon::Warning; break;
        case NIIF_ERROR: icon = QSystemTrayIcon::Critical; break;
        default: break;
        }
        // A timeout of 0 means 10 seconds. Other values are held between 10 and 30 seconds, so
        // 5000 becomes 10000 and 60000 becomes 30000.
        int timeout = d.uTimeout ? static_cast<int>(std::clamp<UINT>(d.uTimeout, 10000, 30000)) : 10000;
        t->qt->showMessage(QString::fromStdWString(std::wstring(d.szInfoTitle, wcsnlen(d.szInfoTitle, 64))),
                           QString::fromStdWString(std::wstring(d.szInfo, wcsnlen(d.szInfo, 256))), icon, timeout);
        Post(t, NIN_BALLOONSHOW);
    }
}

// GUI thread only: the watcher of the tray host on the session bus named by
// the environment, made again when that names another bus.
struct TrayHostWatch {
    std::string address;
    QString connection;
    std::unique_ptr<QDBusServiceWatcher> watcher;
};

void WatchTrayHost() {
    static TrayHostWatch watch;
    static int made = 0;
    const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string address = env ? env : "";
    // NIM_ADD comes through here, so an unchanged bus address returns at once. After a failed
    // connection watcher is null, and the next NIM_ADD tries again.
    if (watch.watcher && watch.address == address) return;
    watch.watcher.reset();
    if (!watch.connection.isEmpty()) QDBusConnection::disconnectFromBus(watch.connection);
    watch.connection.clear();
    if (address.empty()) return;
    // connectToBus gives back an existing connection of the same name, so each attempt takes a new
    // number.
    watch.connection = QStringLiteral("vek-tray-host-%1").arg(++made);
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(address), watch.connection);
    if (!bus.isConnected()) {
        QDBusConnection::disconnectFromBus(watch.connection);
        watch.connection.clear();
        return;
    }
    watch.address = address;
    // Registration alone is watched: a host already running when the watch begins causes no
    // broadcast, one that appears later does.
    watch.watcher = std::make_unique<QDBusServiceWatcher>(QStringLiteral("org.kde.StatusNotifierWatcher"), bus,
                                                          QDBusServiceWatcher::WatchForRegistration);
    QObject::connect(watch.watcher.get(), &QDBusServiceWatcher::serviceRegistered, [] {
        PostMessageW(HWND_BROADCAST, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    });
}

} // namespace
} // namespace vek::ui::detail

using namespace vek::ui::detail;

BOOL Shell_NotifyIconW(DWORD message, PNOTIFYICONDATAW data) {
    if (!data || !data->cbSize) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The notification area belongs to the desktop's shell, which Qt reaches.
    if (!IsGuiThreadWithQt()) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    auto key = std::make_pair(data->hWnd, data->uID);
    auto& icons = Icons();
    auto it = icons.find(key);
    switch (message) {
    case NIM_ADD: {
        if (it != icons.end() || !IsWindow(data->hWnd)) return FALSE;
        WatchTrayHost();
        auto t = std::make_unique<TrayIcon>();
        t->hwnd = data->hWnd;
        t->id = data->uID;
        t->qt = std::make_unique<QSystemTrayIcon>();
        // The signal handlers keep this raw pointer. It stays valid when t moves into the map, and
        // the QSystemTrayIcon with its connections goes when the TrayIcon that owns it does.
        TrayIcon* raw = t.get();
        QObject::connect(raw->qt.get(), &QSystemTrayIcon::activated, raw->qt.get(),
                         [raw](QSystemTrayIcon::ActivationReason reason) {
                             switch (reason) {
                             case QSystemTrayIcon::Trigger:
                                 // Qt reports a whole click once, so the press and the release are
                                 // both made here; from version 4 on NIN_SELECT follows them.
                                 Post(raw, WM_LBUTTONDOWN);
                                 Post(raw, WM_LBUTTONUP);
                                 if (raw->version >= NOTIFYICON_VERSION_4) Post(raw, NIN_SELECT);
                                 break;
                             case QSystemTrayIcon::DoubleClick:
                                 Post(raw, WM_LBUTTONDBLCLK);
                                 break;
                             case QSystemTrayIcon::Context:
                                 Post(raw, WM_RBUTTONDOWN);
                                 Post(raw, WM_RBUTTONUP);
                                 if (raw->version >= NOTIFYICON_VERSION_4) Post(raw, WM_CONTEXTMENU);
                                 break;
                             case QSystemTrayIcon::MiddleClick:
                                 Post(raw, WM_MBUTTONDOWN);
                                 Post(raw, WM_MBUTTONUP);
                                 break;
                             default:
                                 break;
                             }
                         });
        QObject::connect(raw->qt.get(), &QSystemTrayIcon::messageClicked, raw->qt.get(),
                         [raw] { Post(raw, NIN_BALLOONUSERCLICK); });
        Apply(raw, *data);
        // Apply has already set the hidden state, and a show here would undo it. Without a request
        // to hide, the icon appears once its picture and tip are set.
        if (!((data->uFlags & NIF_STATE) && (data->dwStateMask & NIS_HIDDEN) && (data->dwState & NIS_HIDDEN)))
            raw->qt->show();
        icons[key] = std::move(t);
        return TRUE;
    }
    case NIM_MODIFY:
        if (it == icons.end()) return FALSE;
        Apply(it->second.get(), *data);
        return TRUE;
    case NIM_DELETE:
        if (it == icons.end()) return FALSE;
        it->second->qt->hide();
        icons.erase(it);
        return TRUE;
    case NIM_SETVERSION:
        if (it == icons.end()) return FALSE;
        it->second->version = data->uVersion;
        return TRUE;
    case NIM_SETFOCUS:
        return it != icons.end() ? TRUE : FALSE;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
}

namespace vek::ui::testing {
QSystemTrayIcon* TrayIconObject(HWND hwnd, UINT id) {
    // The pointer is borrowed and dies with the icon at NIM_DELETE; an unknown icon or a wrong
    // thread gives null.
    if (!IsGuiThreadWithQt()) return nullptr;
    auto it = Icons().find(std::make_pair(hwnd, id));
    return it == Icons().end() ? nullptr : it->second->qt.get();
}
} // namespace vek::ui::testing
