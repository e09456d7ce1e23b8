/*
 * Walks the WiDi dialog through its states with a scripted COM component in place of the real one.
 * RegisterFake puts a class factory under the component's CLSID, so it has to run before the
 * dialog is created. The fake sends nothing back by itself: a test sends the dialog the messages
 * that would announce initialisation, found adapters, connection and disconnection, which keeps
 * the order of events fixed. Results are read from the dialog's texts and buttons, the fake's call
 * log, the host callbacks recorded in the fixture and the close messages waiting at the main
 * window.
 */
#include "dialogs/DlgWiDi.h"

#include "app/GlobalSetting.h"
#include "app/RegisteredMessages.h"
#include "lang/ResourceIds.h"
#include "platform/com/ComRuntime.h"
#include "platform/core/WinError.h"
#include "tests/dialogs/DialogsTestSupport.h"
#include "tests/engine/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// The hardware seam: a stand-in for the wireless-display component that
// answers from a script and records what it was asked.
class FakeWiDi : public IWiDiExtensions {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (riid == IID_IUnknown || riid == IID_IWiDiExtensions) {
            // The reference handed out is counted, so a dialog that releases everything brings
            // refs back to its starting value.
            AddRef();
            *object = static_cast<IWiDiExtensions*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; } // owned by the test
    // A name that is not in the map yields an empty string and success, because operator[] inserts
    // the missing entry. The BSTR belongs to the caller, as usual in COM.
    STDMETHODIMP GetSystemInfo(BSTR name, BSTR* value) override {
        *value = SysAllocString(systemInfo[name].c_str());
        return 0;
    }
    // Keeps the window that would receive the component's messages and returns the scripted
    // result. Success here means only that initialisation has begun; the test sends kInitialised
    // itself.
    STDMETHODIMP Initialize(HWND window) override {
        dialog = window;
        calls.push_back(L"init");
        return initResult;
    }
    STDMETHODIMP StartScanForAdapters() override {
        calls.push_back(L"scan");
        return 0;
    }
    STDMETHODIMP StartConnectionToAdapter(BSTR id, int, int, int) override {
        calls.push_back(std::wstring(L"connect ") + id);
        return 0;
    }
    STDMETHODIMP DisconnectAdapter(BSTR id) override {
        calls.push_back(std::wstring(L"disconnect ") + id);
        return 0;
    }
    STDMETHODIMP GetConnectionInfo(BSTR name, BSTR* value) override {
        *value = SysAllocString(connectionInfo[name].c_str());
        return 0;
    }
    // Ignores which property is asked for and answers with the adapter's name. An id without an
    // entry fails, which is how a test gets an adapter with no readable name.
    STDMETHODIMP GetAdapterInfo(BSTR id, BSTR, BSTR* value) override {
        const auto found = adapterNames.find(id);
        if (found == adapterNames.end()) return E_FAIL;
        *value = SysAllocString(found->second.c_str());
        return 0;
    }
    // Starts at one for the test's own reference, so a value of one at the end means that the
    // dialog holds none.
    ULONG refs = 1;
    HRESULT initResult = 0;
    HWND dialog = nullptr;
    std::map<std::wstring, std::wstring> systemInfo{{L"WiDiSupported", L"Yes"}};
    std::map<std::wstring, std::wstring> connectionInfo{{L"WiDiConnectionInUse", L"No"}};
    std::map<std::wstring, std::wstring> adapterNames;
    // Calls in the order they arrived, with the adapter id appended where there is one, for
    // example "connect ID-1".
    std::vector<std::wstring> calls;
};

// Hands out the one component it was given instead of creating objects. Its reference counts are
// constants, since the fixture owns it and nothing is deleted on release.
class FakeWiDiFactory : public IClassFactory {
public:
    explicit FakeWiDiFactory(FakeWiDi& component) : component_(component) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *object = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    // Every caller gets the same component, and its QueryInterface adds the reference that the
    // caller must release.
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        if (outer) return CLASS_E_NOAGGREGATION;
        return component_.QueryInterface(riid, object);
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }

private:
    FakeWiDi& component_;
};

class DlgWiDiTest : public dialogs_test::DialogHeadless {
protected:
    void SetUp() override {
        dialogs_test::DialogHeadless::SetUp();
        settings = enginetest::MakeSettings();
        main = std::make_unique<enginetest::MessageWindow>();
        // These callbacks capture the fixture and live in a host object outside it, so TearDown
        // has to reset them before the fixture goes away.
        WiDiHost& host = TheWiDiHost();
        host.mainWindow = [this] { return main->Handle(); };
        host.leaveFullScreen = [this] { events.push_back(L"leave"); };
        host.enterFullScreen = [this] { events.push_back(L"enter"); };
        host.restartMainTimer = [this] { events.push_back(L"timer"); };
        // Reports the total number of screens through the argument and returns the origins of the
        // additional ones: with two screens a single point at 1920,0, with one screen an empty
        // list.
        host.secondaryScreens = [this](int& attached) {
            attached = screens;
            return screens > 1 ? std::vector<POINT>{{1920, 0}} : std::vector<POINT>{};
        };
    }
    void TearDown() override {
        // A zero cookie means that the test never registered the factory. The registration points
        // at a fixture member, so it must be withdrawn while that member still exists.
        if (cookie) CoRevokeClassObject(cookie);
        ResetWiDiHost();
        main.reset();
        dialogs_test::DialogHeadless::TearDown();
    }
    // REGCLS_MULTIPLEUSE lets one registration serve several dialogs, which the tests that create
    // two in a row depend on.
    void RegisterFake() {
        ASSERT_EQ(CoRegisterClassObject(CLSID_WiDiExtensions, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                        &cookie),
                  S_OK);
    }
    std::wstring Status(CDlgWiDi& d) { return uitest::TextOf(GetDlgItem(d.m_hWnd, IDC_STATIC_MESSAGE)); }
    std::wstring CancelText(CDlgWiDi& d) { return uitest::TextOf(GetDlgItem(d.m_hWnd, IDCANCEL)); }
    // Drains the queue while counting, so each call reports just the close messages that arrived
    // since the previous one.
    int Closes() { return enginetest::MessageWindow::Count(main->Drain(), WM_WIDI_CLOSE); }

    std::unique_ptr<CGlobalSetting> settings;
    std::unique_ptr<enginetest::MessageWindow> main;
    FakeWiDi fake;
    // Bound to the fake declared above it, which is therefore destroyed after the factory.
    FakeWiDiFactory factory{fake};
    DWORD cookie = 0;
    int screens = 2;
    std::vector<std::wstring> events;
};

// Runs without RegisterFake, so creating the component fails. The dialog still opens, but with
// scanning and connecting disabled.
TEST_F(DlgWiDiTest, WithoutTheComponentTheDialogAsksForReinstall) {
    CDlgWiDi d(*settings);
    ASSERT_TRUE(d.Create(CDlgWiDi::IDD, nullptr));
    EXPECT_EQ(uitest::TextOf(d.m_hWnd), L"Connect to WiDi") << "the language table's caption";
    EXPECT_EQ(Status(d), L"[#0141]A file that is required for WiDi setup is not installed.\nPlease re-install VEK Player.");
    EXPECT_EQ(CancelText(d), L"[#0158]Close");
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d.m_hWnd, IDC_BTN_SCAN)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d.m_hWnd, IDC_BTN_CONNECT)));
    // The button sends a request to the main window and does not destroy the dialog, which is why
    // the test destroys it afterwards.
    dialogs_test::Press(d.m_hWnd, IDC_BTN_CLOSEWIDI);
    EXPECT_EQ(Closes(), 1);
    d.DestroyWindow();
}

TEST_F(DlgWiDiTest, UnsupportedSystemAndFailedInitialisation) {
    RegisterFake();
    fake.systemInfo[L"WiDiSupported"] = L"No";
    {
        CDlgWiDi d(*settings);
        ASSERT_TRUE(d.Create(CDlgWiDi::IDD, nullptr));
        EXPECT_EQ(Status(d), L"[#0142]The PC you are currently using does not support WiDi.");
        // The support question comes before anything else: on an unsupported system not even
        // Initialize is called.
        EXPECT_TRUE(fake.calls.empty());
        d.DestroyWindow();
    }
    fake.systemInfo[L"WiDiSupported"] = L"Yes";
    // Makes Initialize itself fail, so the error text appears without any message from the
    // component.
    fake.initResult = E_FAIL;
    CDlgWiDi d(*settings);
    ASSERT_TRUE(d.Create(CDlgWiDi::IDD, nullptr));
    EXPECT_EQ(Status(d), L"[#0144]Device initialization failed.");
    EXPECT_EQ(CancelText(d), L"[#0158]Close");
    d.DestroyWindow();
}

TEST_F(DlgWiDiTest, ScanConnectMoveAndCloseWithDisconnection) {
    RegisterFake();
    fake.adapterNames = {{L"ID-1", L"Living room"}};
    // With automatic connection off, nothing is connected until the button is pressed.
    settings->bWiDiAutoConnect = 0;
    CDlgWiDi d(*settings);
    ASSERT_TRUE(d.Create(CDlgWiDi::IDD, nullptr));
    EXPECT_EQ(Status(d), L"[#0143]Intializing Device...");
    EXPECT_EQ(fake.dialog, d.m_hWnd);
    SendMessageW(d.m_hWnd, CDlgWiDi::kInitialised, 0, 0);
    EXPECT_EQ(Status(d), L"[#0150]Looking for device...");
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(d.m_hWnd, IDC_BTN_SCAN)));
    // The message carries a pointer to the adapter id. SendMessageW returns only after the dialog
    // has handled it.
    SendMessageW(d.m_hWnd, CDlgWiDi::kAdapterFound, 0, reinterpret_cast<LPARAM>(L"ID-1"));
    SendMessageW(d.m_hWnd, CDlgWiDi::kAdapterFound, 0, reinterpret_cast<LPARAM>(L"ID-2"));
    SendMessageW(d.m_hWnd, CDlgWiDi::kScanFinished, 0, 0);
    EXPECT_EQ(d.m_list.GetItemText(0, 0), L"Living room");
    // ID-2 has no entry in adapterNames, so its name query fails; the row is kept, with a
    // placeholder name and the id in the second column.
    EXPECT_EQ(d.m_list.GetItemText(1, 0), L"Unknown");
    EXPECT_EQ(d.m_list.GetItemText(1, 1), L"ID-2");
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(d.m_hWnd, IDC_BTN_CONNECT)));
    // The first row is selected without user action, so Connect has a target immediately.
    EXPECT_EQ(d.m_list.GetNextItem(-1, LVNI_SELECTED), 0);

    dialogs_test::Press(d.m_hWnd, IDC_BTN_CONNECT);
    EXPECT_EQ(Status(d), L"[#0147]Connecting...");
    // Scripted before kConnected is sent, so that queries made while handling it already find a
    // connection to ID-1.
    fake.connectionInfo[L"WiDiConnectionInUse"] = L"Yes";
    fake.connectionInfo[L"ConnectedAdapterID"] = L"ID-1";
    SendMessageW(d.m_hWnd, CDlgWiDi::kConnected, 0, 0);
    EXPECT_EQ(Status(d), L"[#0153]Moved VEK Player to the WiDi screen.");
    EXPECT_EQ(CancelText(d), L"[#0160]Previous Window");
    EXPECT_EQ(settings->sWiDiLastDevice, L"ID-1");
    // Full screen is left first and entered again afterwards, so the move happens with an ordinary
    // window; the timer restart comes last.
    EXPECT_EQ(events, (std::vector<std::wstring>{L"leave", L"enter", L"timer"}));
    RECT moved{};
    GetWindowRect(main->Handle(), &moved);

    // Closing while connected disconnects first and stays open.
    dialogs_test::Press(d.m_hWnd, IDCANCEL);
    EXPECT_EQ(fake.calls.back(), L"disconnect ID-1");
    EXPECT_EQ(Closes(), 0);
    SendMessageW(d.m_hWnd, CDlgWiDi::kDisconnected, 0, 0);
    EXPECT_EQ(Status(d), L"[#0149]Disconnected.");
    dialogs_test::Press(d.m_hWnd, IDCANCEL);
    EXPECT_EQ(Closes(), 1);
    // Checked before DestroyWindow, so the release belongs to the close and not to the window's
    // destruction.
    EXPECT_EQ(fake.refs, 1u) << "the component was released";
    EXPECT_EQ(fake.calls, (std::vector<std::wstring>{L"init", L"scan", L"connect ID-1", L"disconnect ID-1"}));
    d.DestroyWindow();
}

TEST_F(DlgWiDiTest, AutomaticConnectionAndDeferredClose) {
    RegisterFake();
    settings->bWiDiAutoConnect = 1;
    // The remembered device is deliberately the second one found, so connecting to the first row
    // would not pass.
    settings->sWiDiLastDevice = L"ID-2";
    screens = 1;
    {
        CDlgWiDi d(*settings);
        ASSERT_TRUE(d.Create(CDlgWiDi::IDD, nullptr));
        EXPECT_EQ(IsDlgButtonChecked(d.m_hWnd, IDC_CK_AUTOCONNECT), static_cast<UINT>(BST_CHECKED));
        SendMessageW(d.m_hWnd, CDlgWiDi::kInitialised, 0, 0);
        SendMessageW(d.m_hWnd, CDlgWiDi::kAdapterFound, 0, reinterpret_cast<LPARAM>(L"ID-1"));
        SendMessageW(d.m_hWnd, CDlgWiDi::kAdapterFound, 0, reinterpret_cast<LPARAM>(L"ID-2"));
        SendMessageW(d.m_hWnd, CDlgWiDi::kScanFinished, 0, 0);
        // The end of the scan only arms a timer. The connection starts when messages are pumped,
        // as the next line does.
        EXPECT_EQ(fake.calls.back(), L"scan") << "not before the timer";
        ASSERT_TRUE(uitest::PumpUntil([&] { return fake.calls.back() == L"connect ID-2"; }));
        fake.connectionInfo[L"WiDiConnectionInUse"] = L"Yes";
        SendMessageW(d.m_hWnd, CDlgWiDi::kConnected, 0, 0);
        EXPECT_EQ(events, (std::vector<std::wstring>{L"timer"})) << "one screen: the main window stays";
        // No kDisconnected message is sent in this block, so the connected state is cleared by
        // hand before the window goes.
        d.m_connected = false;
        d.DestroyWindow();
    }
    // Empties the log so that the last check covers the second dialog alone.
    fake.calls.clear();
    CDlgWiDi d(*settings);
    ASSERT_TRUE(d.Create(CDlgWiDi::IDD, nullptr));
    // Cancel arrives while initialisation is still pending, so the dialog changes its status and
    // waits instead of closing.
    dialogs_test::Press(d.m_hWnd, IDCANCEL);
    EXPECT_EQ(Status(d), L"[#0146]Uninitializing device.");
    EXPECT_EQ(Closes(), 0);
    SendMessageW(d.m_hWnd, CDlgWiDi::kInitialised, 0, 0);
    EXPECT_EQ(Closes(), 1) << "the close finishes with the component's answer";
    // No scan follows the late kInitialised, although automatic connection is still on: the
    // pending close takes precedence.
    EXPECT_EQ(fake.calls, (std::vector<std::wstring>{L"init"}));
    d.DestroyWindow();
}

class DlgWiDiScreenshot : public dialogs_test::DialogQt {};

// Needs no fake, because the picture shows the dialog as it looks without the component.
TEST_F(DlgWiDiScreenshot, AbsentComponentForReview) {
    auto settings = enginetest::MakeSettings();
    CDlgWiDi d(*settings);
    ASSERT_TRUE(d.Create(CDlgWiDi::IDD, nullptr));
    d.ShowWindow(SW_SHOW);
    EXPECT_TRUE(uitest::SaveScreenshot(d.m_hWnd, dialogs_test::ReviewPath("dialogs-widi.png")));
    d.DestroyWindow();
}

} // namespace
