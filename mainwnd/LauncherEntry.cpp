#include "mainwnd/LauncherEntry.h"

#include "common/Win7TaskbarControl.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/ComRuntime.h"
#include "platform/shell/MediaAssociations.h"

#include <QString>
#include <QVariantMap>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>

namespace mainwnd {

namespace {

std::mutex& BusLock() {
    static std::mutex m;
    return m;
}
std::string& BusAddress() {
    static std::string address;
    return address;
}

// What the entry shows.
struct EntryState {
    double progress = 0;
    bool visible = false;
    bool operator==(const EntryState&) const = default;
};

// Sends the entry's updates on a thread of its own: joining the bus, and a
// bus that does not answer, never hold up the window. Only the newest state
// waits to be sent.
class EntrySender {
public:
    explicit EntrySender(std::string address) : address_(std::move(address)) {
        thread_ = std::thread([this] { Run(); });
    }
    ~EntrySender() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    void Post(const EntryState& state) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            pending_ = state;
        }
        wake_.notify_all();
    }

private:
    void Run() {
        static std::atomic<int> serial{0};
        const QString name = QStringLiteral("vek-launcher-entry-%1").arg(++serial);
        std::optional<QDBusConnection> bus;
        for (;;) {
            EntryState state;
            bool last = false;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [this] { return stop_ || pending_; });
                if (!pending_) break;
                state = *pending_;
                pending_.reset();
                last = stop_;
            }
            if (!bus)
                bus = address_.empty() ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, name)
                                       : QDBusConnection::connectToBus(QString::fromStdString(address_), name);
            if (bus->isConnected()) Send(*bus, state);
            if (last) break;
        }
        if (bus) QDBusConnection::disconnectFromBus(name);
    }
    static void Send(QDBusConnection& bus, const EntryState& state) {
        const QString path = QStringLiteral("/com/canonical/unity/launcherentry/%1").arg(getpid());
        QDBusMessage update =
            QDBusMessage::createSignal(path, QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
        QVariantMap properties;
        properties.insert(QStringLiteral("progress"), state.progress);
        properties.insert(QStringLiteral("progress-visible"), state.visible);
        update << QString::fromStdString(LauncherEntryAppUri()) << properties;
        bus.send(update);
    }

    const std::string address_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<EntryState> pending_;
    bool stop_ = false;
    std::thread thread_;
};

// The taskbar object: the progress state and value of the player's button
// become the launcher entry's progress. A paused or failed state keeps the
// bar as it stands; the indeterminate state has no equivalent there and
// shows none; a value given without a state shows the bar (as on Windows,
// where it switches the button to the normal state).
class LauncherEntryTaskbar final : public CUnknown, public ITaskbarList3 {
public:
    LauncherEntryTaskbar(LPUNKNOWN outer, HRESULT* hr) : CUnknown(L"LauncherEntryTaskbar", outer, hr) {
        std::lock_guard<std::mutex> lock(BusLock());
        address_ = BusAddress();
    }
    ~LauncherEntryTaskbar() override {
        // Gone with the window: the dock shows no progress for a player that has none.
        if (sender_ && shown_.visible) sender_->Post(EntryState{shown_.progress, false});
    }
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_ITaskbarList3) return GetInterface(static_cast<ITaskbarList3*>(this), ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }
    static CUnknown* CALLBACK CreateInstance(LPUNKNOWN outer, HRESULT* hr) {
        return new LauncherEntryTaskbar(outer, hr);
    }

    STDMETHODIMP HrInit() override { return S_OK; }
    STDMETHODIMP SetProgressValue(HWND, ULONGLONG completed, ULONGLONG total) override {
        if (total == 0) return E_INVALIDARG;
        std::lock_guard<std::mutex> lock(mutex_);
        value_ = std::min(1.0, static_cast<double>(completed) / static_cast<double>(total));
        if (state_ == TBPF_NOPROGRESS || state_ == TBPF_INDETERMINATE) state_ = TBPF_NORMAL;
        Show();
        return S_OK;
    }
    STDMETHODIMP SetProgressState(HWND, TBPFLAG flags) override {
        std::lock_guard<std::mutex> lock(mutex_);
        state_ = flags;
        Show();
        return S_OK;
    }
    STDMETHODIMP AddTab(HWND) override { return E_NOTIMPL; }
    STDMETHODIMP DeleteTab(HWND) override { return E_NOTIMPL; }
    STDMETHODIMP ActivateTab(HWND) override { return E_NOTIMPL; }
    STDMETHODIMP SetActiveAlt(HWND) override { return E_NOTIMPL; }
    STDMETHODIMP MarkFullscreenWindow(HWND, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP RegisterTab(HWND, HWND) override { return E_NOTIMPL; }
    STDMETHODIMP UnregisterTab(HWND) override { return E_NOTIMPL; }
    STDMETHODIMP SetTabOrder(HWND, HWND) override { return E_NOTIMPL; }
    STDMETHODIMP SetTabActive(HWND, HWND, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP ThumbBarAddButtons(HWND, UINT, LPTHUMBBUTTON) override { return E_NOTIMPL; }
    STDMETHODIMP ThumbBarUpdateButtons(HWND, UINT, LPTHUMBBUTTON) override { return E_NOTIMPL; }
    STDMETHODIMP ThumbBarSetImageList(HWND, HIMAGELIST) override { return E_NOTIMPL; }
    STDMETHODIMP SetOverlayIcon(HWND, HICON, LPCWSTR) override { return E_NOTIMPL; }
    STDMETHODIMP SetThumbnailTooltip(HWND, LPCWSTR) override { return E_NOTIMPL; }
    STDMETHODIMP SetThumbnailClip(HWND, RECT*) override { return E_NOTIMPL; }

private:
    // Under mutex_. Only a change is sent; nothing (and no bus joined) until
    // there is a bar to show, as the dock shows none of its own.
    void Show() {
        const bool visible = state_ == TBPF_NORMAL || state_ == TBPF_PAUSED || state_ == TBPF_ERROR;
        const EntryState next{visible ? value_ : shown_.progress, visible};
        if (sent_ ? next == shown_ : !visible) return;
        if (!sender_) sender_ = std::make_unique<EntrySender>(address_);
        sender_->Post(next);
        shown_ = next;
        sent_ = true;
    }

    std::string address_;
    std::mutex mutex_;
    TBPFLAG state_ = TBPF_NOPROGRESS;
    double value_ = 0;
    EntryState shown_;
    bool sent_ = false;
    std::unique_ptr<EntrySender> sender_;
};

const CFactoryTemplate kTaskbarTemplate{L"Launcher entry taskbar", &CLSID_TaskbarList,
                                        LauncherEntryTaskbar::CreateInstance, nullptr, nullptr};

} // namespace

std::string LauncherEntryAppUri() {
    return std::string("application://") + vek::shell::kMediaDesktopEntryName;
}

void SetLauncherEntryBus(const std::string& address) {
    std::lock_guard<std::mutex> lock(BusLock());
    BusAddress() = address;
}

void RegisterLauncherEntryTaskbar() {
    static std::once_flag once;
    std::call_once(once, [] {
        auto* factory = new CClassFactory(&kTaskbarTemplate);
        factory->AddRef();
        DWORD cookie = 0;
        // Held for the process, as a system class would be.
        CoRegisterClassObject(CLSID_TaskbarList, static_cast<IClassFactory*>(factory), CLSCTX_INPROC_SERVER,
                              REGCLS_MULTIPLEUSE, &cookie);
        factory->Release();
    });
}

} // namespace mainwnd
