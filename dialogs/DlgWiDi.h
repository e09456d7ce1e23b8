#pragma once
// The wireless-display dialog. It drives the wireless-display extensions
// component (a COM class that reports each step by posting messages
// 0x9000-0x9007 to the dialog): initialise, scan, list adapters, connect
// (or connect by itself to the last adapter), move the main window onto the
// screen the connection adds and back, disconnect. No such component exists
// on this system: creating it fails and the dialog says so; tests register a
// stand-in class under the component's class id.

#include "platform/com/Automation.h"
#include "platform/com/Unknown.h"
#include "platform/core/Guid.h"
#include "platform/ui/AfxCmn.h"
#include "platform/ui/AfxWin.h"
#include "skin/controls/MyHyperLink.h"

#include <functional>
#include <vector>

VEK_GUID(CLSID_WiDiExtensions, 0x7DC2B7AA, 0xBCFD, 0x44D2, 0xBD, 0x58, 0xE8, 0xBD, 0x0D, 0x2E, 0x3A, 0xCC);
VEK_GUID(IID_IWiDiExtensions, 0xD8D15998, 0xD42E, 0x4FC7, 0xA7, 0xB9, 0x65, 0x29, 0xCE, 0x34, 0x30, 0x1A);

// The operations of the component the dialog uses, in their order. Each
// returns 0 on success; out texts are BSTRs the caller frees.
struct IWiDiExtensions : public IUnknown {
    STDMETHOD(GetSystemInfo)(BSTR name, BSTR* value) = 0;
    STDMETHOD(Initialize)(HWND window) = 0;
    STDMETHOD(StartScanForAdapters)() = 0;
    STDMETHOD(StartConnectionToAdapter)(BSTR adapterId, int a, int b, int c) = 0;
    STDMETHOD(DisconnectAdapter)(BSTR adapterId) = 0;
    STDMETHOD(GetConnectionInfo)(BSTR name, BSTR* value) = 0;
    STDMETHOD(GetAdapterInfo)(BSTR adapterId, BSTR name, BSTR* value) = 0;
};
VEK_COM_INTERFACE_IID(IWiDiExtensions, IID_IWiDiExtensions);

// What the dialog asks of the main window and the screens. Defaults ask the
// main window and the display layer; tests install their own.
struct WiDiHost {
    std::function<HWND()> mainWindow;
    std::function<void()> leaveFullScreen;
    std::function<void()> enterFullScreen;
    std::function<void()> restartMainTimer;
    // Top-left corners of the attached screens other than the primary one,
    // and the number of attached screens.
    std::function<std::vector<POINT>(int& attached)> secondaryScreens;
};
WiDiHost& TheWiDiHost();
void ResetWiDiHost();

class CGlobalSetting;

class CDlgWiDi : public CDialog {
public:
    enum { IDD = 257 };
    static constexpr UINT kInitialised = 0x9000, kInitFailed = 0x9001, kAdapterFound = 0x9002,
                          kScanFinished = 0x9003, kConnectFailed = 0x9005, kConnected = 0x9006,
                          kDisconnected = 0x9007;

    explicit CDlgWiDi(CGlobalSetting& setting, CWnd* parent = nullptr);
    ~CDlgWiDi() override;
    static void RegisterTemplate();

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    void OnCancel() override;

    afx_msg LRESULT OnInitialised(WPARAM, LPARAM);
    afx_msg LRESULT OnInitFailed(WPARAM, LPARAM);
    afx_msg LRESULT OnAdapterFound(WPARAM, LPARAM);
    afx_msg LRESULT OnScanFinished(WPARAM, LPARAM);
    afx_msg LRESULT OnConnectFailed(WPARAM, LPARAM);
    afx_msg LRESULT OnConnected(WPARAM, LPARAM);
    afx_msg LRESULT OnDisconnected(WPARAM, LPARAM);
    afx_msg void OnConnect();
    afx_msg void OnRescan();
    afx_msg void OnReturn();
    afx_msg void OnAutoConnect();
    afx_msg void OnListDoubleClick(NMHDR*, LRESULT* result);
    afx_msg void OnListItemChanged(NMHDR* header, LRESULT* result);
    afx_msg void OnTimer(UINT_PTR id);

    CListCtrl m_list;
    CMyHyperLink m_help;
    IWiDiExtensions* m_component = nullptr;
    bool m_connected = false;
    bool m_usable = false;
    bool m_initialising = false;
    bool m_closeRequested = false;
    RECT m_mainRect{};

    DECLARE_MESSAGE_MAP()

private:
    void SetStatus(const wchar_t* key);
    void SetCancelText(const wchar_t* key);
    void StartScan();
    void MoveToWirelessScreen();
    bool AskConnection(const wchar_t* name, std::wstring& answer);

    CGlobalSetting& m_setting;
    bool m_comInitialised = false;
};
