/*
 * Finds wireless displays through the WiDi COM component, connects to one and moves the main
 * window onto its screen. OnInitDialog creates the component and gives it this dialog's window;
 * the following steps run from the messages handled here: initialisation leads to a scan, found
 * adapters fill the list, and a connection moves the main window. m_mainRect keeps the place that
 * window returns to on disconnecting or closing. OnCancel may need more than one pass, since it
 * waits for a running initialisation or a disconnection before it releases the component and posts
 * WM_WIDI_CLOSE.
 */
#include "dialogs/DlgWiDi.h"

#include "app/GlobalSetting.h"
#include "app/RegisteredMessages.h"
#include "common/UILanguage.h"
#include "dialogs/DialogItems.h"
#include "lang/ResourceIds.h"
#include "host/BaseWndControl.h"
#include "platform/com/ComRuntime.h"
#include "platform/ui/WinControls.h"
#include "platform/ui/WinResources.h"

#include <mutex>

namespace dlg_widi {

// Counts each monitor but stores the top left corner of the non-primary ones alone. With a primary
// at 0,0 and a second at 1920,0 the result is a count of 2 and the single point 1920,0. Returning
// false at the tenth monitor ends the enumeration, after that monitor has been recorded.
BOOL CALLBACK CollectMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
    auto* screens = reinterpret_cast<std::pair<int, std::vector<POINT>>*>(data);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    ++screens->first;
    if (GetMonitorInfoW(monitor, &info) && !(info.dwFlags & MONITORINFOF_PRIMARY))
        screens->second.push_back(POINT{info.rcMonitor.left, info.rcMonitor.top});
    return screens->first < 10;
}

// The lambdas look at g_pBaseWnd when they are called, not when the host is built, so the host may
// exist before the main window and does nothing while there is none.
WiDiHost DefaultHost() {
    WiDiHost host;
    host.mainWindow = []() -> HWND { return g_pBaseWnd ? g_pBaseWnd->GetSafeHwnd() : nullptr; };
    host.leaveFullScreen = [] {
        if (g_pBaseWnd) g_pBaseWnd->LeaveFullScreen();
    };
    host.enterFullScreen = [] {
        if (g_pBaseWnd) g_pBaseWnd->EnterFullScreen();
    };
    host.restartMainTimer = [] {
        if (g_pBaseWnd) g_pBaseWnd->RestartMainTimer();
    };
    host.secondaryScreens = [](int& attached) {
        std::pair<int, std::vector<POINT>> screens;
        // The enumeration finishes before this call returns, so handing the callback the address
        // of a local is fine.
        EnumDisplayMonitors(nullptr, nullptr, CollectMonitor, reinterpret_cast<LPARAM>(&screens));
        attached = screens.first;
        return screens.second;
    };
    return host;
}

// A BSTR for a call, freed with the holder.
struct Bstr {
    // This form makes an argument for a call. The default form starts as null and receives a reply
    // through the address of value, which the holder then owns.
    explicit Bstr(const std::wstring& text) : value(SysAllocString(text.c_str())) {}
    Bstr() = default;
    // SysFreeString accepts null, so a reply that was never filled in needs no check.
    ~Bstr() { SysFreeString(value); }
    // A copy would hold the same pointer and free it a second time.
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    std::wstring Text() const { return value ? std::wstring(value) : std::wstring(); }
    BSTR value = nullptr;
};

using vek::dialogs::Item;

} // namespace dlg_widi

WiDiHost& TheWiDiHost() {
    static WiDiHost host = dlg_widi::DefaultHost();
    return host;
}

// Assigns into the one static object, so references from TheWiDiHost stay valid and see the
// default functions again.
void ResetWiDiHost() { TheWiDiHost() = dlg_widi::DefaultHost(); }

BEGIN_MESSAGE_MAP(CDlgWiDi, CDialog)
ON_MESSAGE(CDlgWiDi::kInitialised, OnInitialised)
ON_MESSAGE(CDlgWiDi::kInitFailed, OnInitFailed)
ON_MESSAGE(CDlgWiDi::kAdapterFound, OnAdapterFound)
ON_MESSAGE(CDlgWiDi::kScanFinished, OnScanFinished)
ON_MESSAGE(CDlgWiDi::kConnectFailed, OnConnectFailed)
ON_MESSAGE(CDlgWiDi::kConnected, OnConnected)
ON_MESSAGE(CDlgWiDi::kDisconnected, OnDisconnected)
ON_BN_CLICKED(IDC_BTN_CONNECT, OnConnect)
ON_BN_CLICKED(IDC_BTN_SCAN, OnRescan)
ON_BN_CLICKED(IDC_BTN_CLOSEWIDI, OnReturn)
ON_BN_CLICKED(IDC_CK_AUTOCONNECT, OnAutoConnect)
ON_NOTIFY(NM_DBLCLK, IDC_LIST_WIDIDEVICE, OnListDoubleClick)
ON_NOTIFY(LVN_ITEMCHANGED, IDC_LIST_WIDIDEVICE, OnListItemChanged)
ON_WM_TIMER()
END_MESSAGE_MAP()

void CDlgWiDi::RegisterTemplate() {
    static std::once_flag once;
    std::call_once(once, [] {
        using dlg_widi::Item;
        DialogTemplate t;
        t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
        t.cx = 260;
        t.cy = 186;
        t.caption = L"WiDi Connect";
        t.fontFace = L"MS Shell Dlg";
        t.pointSize = 8;
        const DWORD button = WS_TABSTOP | BS_PUSHBUTTON;
        t.items = {
            Item(WC_STATICW, L"Status:", IDC_STATIC_STATUS, SS_LEFT, 7, 9, 30, 9),
            Item(WC_STATICW, L"", IDC_STATIC_MESSAGE, SS_LEFT, 40, 9, 213, 18),
            Item(WC_LISTVIEWW, L"", IDC_LIST_WIDIDEVICE,
                 WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS, 7, 30, 246, 90),
            Item(WC_BUTTONW, L"Automatically connect to recent device", IDC_CK_AUTOCONNECT,
                 WS_TABSTOP | BS_AUTOCHECKBOX, 7, 125, 246, 10),
            Item(WC_BUTTONW, L"Rescan", IDC_BTN_SCAN, button, 7, 141, 60, 14),
            Item(WC_BUTTONW, L"Connect", IDC_BTN_CONNECT, button | BS_DEFPUSHBUTTON, 71, 141, 60, 14),
            Item(WC_BUTTONW, L"Return to Main Window", IDC_BTN_CLOSEWIDI, button, 135, 141, 118, 14),
            Item(WC_STATICW, L"About the WiDi Feature[Beta]", IDC_STATIC_ABOUT, SS_LEFT | SS_NOTIFY, 7, 166, 150, 9),
            Item(WC_BUTTONW, L"Cancel", IDCANCEL, button, 193, 164, 60, 14),
        };
        vek::ui::RegisterDialogResource(MAKEINTRESOURCEW(IDD_WIDI), t);
    });
}

CDlgWiDi::CDlgWiDi(CGlobalSetting& setting, CWnd* parent) : CDialog(IDD, parent), m_setting(setting) {
    RegisterTemplate();
}

// The component has to be released while COM is still initialised on the thread. OnCancel clears
// both members when it has done this work, so nothing is released twice.
CDlgWiDi::~CDlgWiDi() {
    if (m_component) m_component->Release();
    if (m_comInitialised) CoUninitialize();
}

void CDlgWiDi::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_LIST_WIDIDEVICE, m_list);
    DDX_Control(pDX, IDC_STATIC_ABOUT, m_help);
}

void CDlgWiDi::SetStatus(const wchar_t* key) {
    SetDlgItemTextW(m_hWnd, IDC_STATIC_MESSAGE, CUILanguage::GetInstance().GetText(key, L"STRINGTABLE"));
}

void CDlgWiDi::SetCancelText(const wchar_t* key) {
    SetDlgItemTextW(m_hWnd, IDCANCEL, CUILanguage::GetInstance().GetText(key, L"STRINGTABLE"));
}

// Rows and buttons from the last scan are dropped first, because the adapters arrive one by one as
// messages. The list stays disabled until OnScanFinished finds that it has rows.
void CDlgWiDi::StartScan() {
    m_list.DeleteAllItems();
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_BTN_CONNECT), FALSE);
    m_list.EnableWindow(FALSE);
    if (!m_component || m_component->StartScanForAdapters() != 0) SetStatus(L"Lang_WiDi_ScanFail");
    else SetStatus(L"Lang_WiDi_Scanning");
}

// Returns false without touching answer when there is no component or the call reports a non-zero
// result. A true result can still carry an empty answer, if the reply string was null.
bool CDlgWiDi::AskConnection(const wchar_t* name, std::wstring& answer) {
    if (!m_component) return false;
    dlg_widi::Bstr question(name), reply;
    if (m_component->GetConnectionInfo(question.value, &reply.value) != 0) return false;
    answer = reply.Text();
    return true;
}

BOOL CDlgWiDi::OnInitDialog() {
    CDialog::OnInitDialog();
    CUILanguage& language = CUILanguage::GetInstance();
    language.TranslateDialog(m_hWnd, IDD);
    // S_FALSE, for a thread already initialised, counts as success and also needs its own
    // CoUninitialize. A failure must not be balanced, hence the flag.
    m_comInitialised = SUCCEEDED(CoInitialize(nullptr));
    m_connected = false;
    m_usable = true;
    m_initialising = false;
    m_closeRequested = false;
    m_list.EnableWindow(FALSE);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_BTN_SCAN), FALSE);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_BTN_CONNECT), FALSE);
    RECT client{};
    m_list.GetClientRect(&client);
    const int width = client.right - client.left;
    // The name column gets two thirds of the width and the ID one third: 300 pixels give 200 and
    // 100.
    m_list.InsertColumn(0, language.GetText(L"IDS_WiDi_DeviceName", L"STRINGTABLE"), LVCFMT_LEFT, width * 2 / 3);
    m_list.InsertColumn(1, language.GetText(L"IDS_WiDi_DeviceID", L"STRINGTABLE"), LVCFMT_LEFT, width / 3);
    m_list.SetExtendedStyle(m_list.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
    // Taken now so that OnCancel has a rectangle to restore even if the window was never moved to
    // another screen.
    if (HWND main = TheWiDiHost().mainWindow()) ::GetWindowRect(main, &m_mainRect);

    if (FAILED(CoCreateInstance(CLSID_WiDiExtensions, nullptr, CLSCTX_INPROC_SERVER, IID_IWiDiExtensions,
                                reinterpret_cast<void**>(&m_component))) ||
        !m_component) {
        // The other methods test this pointer before they use the component, so a failed creation
        // must leave it null.
        m_component = nullptr;
        SetStatus(L"Lang_WiDi_Reinstall");
        SetCancelText(L"IDS_WiDi_Close");
        m_usable = false;
    } else {
        dlg_widi::Bstr question(L"WiDiSupported"), reply;
        if (m_component->GetSystemInfo(question.value, &reply.value) == 0) {
            if (reply.Text() != L"Yes") {
                SetStatus(L"Lang_WiDi_NotSupportSystem");
                SetCancelText(L"IDS_WiDi_Close");
                m_usable = false;
            } else if (m_component->Initialize(m_hWnd) != 0) {
                SetStatus(L"Lang_WiDi_InitializeFail");
                SetCancelText(L"IDS_WiDi_Close");
                m_usable = false;
            } else {
                SetStatus(L"Lang_WiDi_Initializing");
                SetCancelText(L"IDS_WiDi_Cancel");
                m_initialising = true;
            }
        }
    }
    CheckDlgButton(IDC_CK_AUTOCONNECT, m_setting.bWiDiAutoConnect == 1 ? BST_CHECKED : BST_UNCHECKED);
    m_help.SetURL(language.GetText(L"Lang_WiDi_HelpUrl", L"STRINGTABLE"));
    return TRUE;
}

BOOL CDlgWiDi::PreTranslateMessage(MSG* pMsg) {
    // Enter in the list with a row selected connects at once. Returning TRUE ends the handling of
    // the key here, so the base class does not act on it as well.
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_RETURN && ::GetFocus() == m_list.m_hWnd &&
        m_list.GetSelectedCount() > 0) {
        OnConnect();
        return TRUE;
    }
    return CDialog::PreTranslateMessage(pMsg);
}

LRESULT CDlgWiDi::OnInitialised(WPARAM, LPARAM) {
    // Cleared before the deferred close below; otherwise OnCancel would see an initialisation
    // still running and put the close off again.
    m_initialising = false;
    if (m_closeRequested) {
        OnCancel();
        return 0;
    }
    std::wstring inUse;
    if (!AskConnection(L"WiDiConnectionInUse", inUse)) return 0;
    // Without a connection in use the adapters are scanned for. With one already up there is
    // nothing to choose, so the main window moves straight to the wireless screen.
    if (inUse != L"Yes") {
        SetStatus(L"Lang_WiDi_NoDevice");
        SetCancelText(L"IDS_WiDi_Cancel");
        ::EnableWindow(::GetDlgItem(m_hWnd, IDC_BTN_SCAN), TRUE);
        StartScan();
    } else {
        MoveToWirelessScreen();
        SetStatus(L"Lang_WiDi_MoveToWiDiScreen");
        SetCancelText(L"IDS_WiDi_MovePrevScreen");
    }
    return 0;
}

LRESULT CDlgWiDi::OnInitFailed(WPARAM, LPARAM) {
    m_initialising = false;
    if (m_closeRequested) OnCancel();
    else SetStatus(L"Lang_WiDi_InitializeError");
    return 0;
}

// The message carries the adapter's ID text in lParam. The ID goes into column 1, from which
// OnConnect, OnConnected and OnTimer read it back; the name in column 0 is for display and stays
// "Unknown" if the lookup fails.
LRESULT CDlgWiDi::OnAdapterFound(WPARAM, LPARAM lParam) {
    const auto* idText = reinterpret_cast<const wchar_t*>(lParam);
    const std::wstring id = idText ? idText : L"";
    std::wstring name = L"Unknown";
    if (m_component) {
        dlg_widi::Bstr adapter(id), question(L"Name"), reply;
        if (m_component->GetAdapterInfo(adapter.value, question.value, &reply.value) == 0) name = reply.Text();
    }
    // The row number that InsertItem returns is used for the ID, so both texts land on the same
    // row.
    const int row = m_list.InsertItem(m_list.GetItemCount(), name.c_str());
    m_list.SetItemText(row, 1, id.c_str());
    return 0;
}

LRESULT CDlgWiDi::OnScanFinished(WPARAM, LPARAM) {
    SetStatus(L"Lang_WiDi_ScanComplete");
    const bool rows = m_list.GetItemCount() > 0;
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_BTN_CONNECT), rows);
    m_list.EnableWindow(rows);
    if (rows) {
        // Selecting the first row gives Connect and the Enter key something to act on.
        m_list.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        m_list.SetFocus();
        m_list.EnsureVisible(0, FALSE);
        // Starts a one-second wait, after which OnTimer looks for the last device and connects to
        // it.
        if (m_setting.bWiDiAutoConnect == 1) SetTimer(1, 1000, nullptr);
    }
    return 0;
}

LRESULT CDlgWiDi::OnConnectFailed(WPARAM, LPARAM) {
    SetStatus(L"Lang_WiDi_ConnectFail");
    SetCancelText(L"IDS_WiDi_Close");
    return 0;
}

LRESULT CDlgWiDi::OnConnected(WPARAM, LPARAM) {
    // Set before the question below, so the connection is remembered even if that question fails
    // and the handler returns early.
    m_connected = true;
    std::wstring inUse;
    if (!AskConnection(L"WiDiConnectionInUse", inUse)) return 0;
    m_list.EnableWindow(FALSE);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_BTN_SCAN), FALSE);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_BTN_CONNECT), FALSE);
    if (inUse == L"Yes") {
        MoveToWirelessScreen();
        SetStatus(L"Lang_WiDi_MoveToWiDiScreen");
        SetCancelText(L"IDS_WiDi_MovePrevScreen");
        // The selection survives disabling the list, so the row still names the adapter that was
        // chosen. Its ID is stored for the next automatic connection.
        const int row = m_list.GetNextItem(-1, LVNI_SELECTED);
        if (row >= 0) m_setting.sWiDiLastDevice = m_list.GetItemText(row, 1);
        if (TheWiDiHost().restartMainTimer) TheWiDiHost().restartMainTimer();
    }
    return 0;
}

LRESULT CDlgWiDi::OnDisconnected(WPARAM, LPARAM) {
    m_connected = false;
    SetStatus(L"Lang_WiDi_DisConneted");
    SetCancelText(L"IDS_WiDi_Close");
    WiDiHost& host = TheWiDiHost();
    // Full screen is left before the window is moved back. MoveWindow takes a size, not corners,
    // so a saved left of 100 and right of 900 give a width of 800.
    host.leaveFullScreen();
    if (HWND main = host.mainWindow())
        ::MoveWindow(main, m_mainRect.left, m_mainRect.top, m_mainRect.right - m_mainRect.left,
                     m_mainRect.bottom - m_mainRect.top, TRUE);
    return 0;
}

// Does nothing unless more than one monitor is attached and at least one is not primary. It uses
// the last such monitor that the host lists and keeps the window's size. The order matters:
// leaving full screen first lets m_mainRect record the windowed place, and full screen is entered
// again once the window is on the other monitor.
void CDlgWiDi::MoveToWirelessScreen() {
    WiDiHost& host = TheWiDiHost();
    int attached = 0;
    const std::vector<POINT> screens = host.secondaryScreens(attached);
    if (attached <= 1 || screens.empty()) return;
    host.leaveFullScreen();
    HWND main = host.mainWindow();
    if (main) {
        ::GetWindowRect(main, &m_mainRect);
        ::MoveWindow(main, screens.back().x, screens.back().y, m_mainRect.right - m_mainRect.left,
                     m_mainRect.bottom - m_mainRect.top, TRUE);
    }
    host.enterFullScreen();
}

void CDlgWiDi::OnConnect() {
    const int row = m_list.GetNextItem(-1, LVNI_SELECTED);
    if (row < 0 || !m_component) return;
    dlg_widi::Bstr id(m_list.GetItemText(row, 1));
    // Zero means that the attempt has started; kConnected or kConnectFailed reports how it ended.
    // The button and list are disabled meanwhile, so no second attempt starts from them.
    if (m_component->StartConnectionToAdapter(id.value, 0, 0, 3) != 0) {
        SetStatus(L"Lang_WiDi_ConnectFail");
        return;
    }
    SetStatus(L"Lang_WiDi_Connecting");
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_BTN_CONNECT), FALSE);
    m_list.EnableWindow(FALSE);
}

void CDlgWiDi::OnRescan() { StartScan(); }

void CDlgWiDi::OnReturn() { OnCancel(); }

void CDlgWiDi::OnAutoConnect() {
    m_setting.bWiDiAutoConnect = IsDlgButtonChecked(IDC_CK_AUTOCONNECT) == BST_CHECKED ? 1 : 0;
}

void CDlgWiDi::OnListDoubleClick(NMHDR*, LRESULT* result) {
    *result = 0;
    OnConnect();
}

void CDlgWiDi::OnListItemChanged(NMHDR* header, LRESULT* result) {
    *result = 0;
    const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
    // The exclusive or keeps the bits that changed, so a row going from 0 to LVIS_SELECTED passes
    // while a change of focus alone does not. The count is then read from the list, because moving
    // the selection reports both the row losing it and the row gaining it.
    if ((change->uChanged & LVIF_STATE) && ((change->uOldState ^ change->uNewState) & LVIS_SELECTED))
        ::EnableWindow(::GetDlgItem(m_hWnd, IDC_BTN_CONNECT), m_list.GetSelectedCount() > 0);
}

void CDlgWiDi::OnTimer(UINT_PTR id) {
    if (id == 1) {
        // Windows timers repeat, so this one is stopped at its first tick to allow a single
        // automatic attempt per finished scan.
        KillTimer(1);
        for (int row = 0; row < m_list.GetItemCount(); ++row)
            if (m_list.GetItemText(row, 1) == m_setting.sWiDiLastDevice) {
                // OnConnect works on the selected row, so the match must be selected before the
                // call. If no ID matches, no connection is started and the selection stays as it
                // was.
                m_list.SetSelectionMark(row);
                m_list.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
                OnConnect();
                break;
            }
    }
    CDialog::OnTimer(id);
}

void CDlgWiDi::OnCancel() {
    // While the component is initialising, the request is only noted; OnInitialised or
    // OnInitFailed calls this method again once the answer is in.
    if (m_initialising) {
        m_closeRequested = true;
        SetStatus(L"Lang_WiDi_UnInitializing");
        return;
    }
    WiDiHost& host = TheWiDiHost();
    host.leaveFullScreen();
    if (HWND main = host.mainWindow())
        ::MoveWindow(main, m_mainRect.left, m_mainRect.top, m_mainRect.right - m_mainRect.left,
                     m_mainRect.bottom - m_mainRect.top, TRUE);
    std::wstring inUse;
    // OnDisconnected clears m_connected, so the next call passes this block and reaches the
    // release below.
    if (m_connected && m_usable && AskConnection(L"WiDiConnectionInUse", inUse)) {
        std::wstring adapter;
        if (inUse == L"Yes" && AskConnection(L"ConnectedAdapterID", adapter)) {
            dlg_widi::Bstr id(adapter);
            m_component->DisconnectAdapter(id.value);
        }
        return; // the disconnection comes back as a message; a later close goes on
    }
    if (m_component) {
        m_component->Release();
        // Nulling the pointer, like clearing the COM flag below, keeps the destructor or a
        // repeated close from doing the same work again.
        m_component = nullptr;
    }
    if (m_comInitialised) {
        CoUninitialize();
        m_comInitialised = false;
    }
    // The dialog does not end itself here; it tells the main window. The message is posted, so
    // this method has returned to the message loop before the main window acts on it.
    if (HWND main = host.mainWindow()) PostMessageW(main, WM_WIDI_CLOSE, 0, 0);
}
