#pragma once
// The taskbar button of one window: thumbnail toolbar buttons, the progress
// indicator and the overlay icon, through the taskbar list object. The desktop
// here has no such object: creation fails and every operation answers false,
// as on systems before Windows 7.

#include "platform/com/Unknown.h"
#include "platform/gdi/WinGdi.h"
#include "platform/ui/WinControls.h"

// {56FDF344-FD6D-11D0-958A-006097C9A090}
VEK_GUID(CLSID_TaskbarList, 0x56FDF344, 0xFD6D, 0x11D0, 0x95, 0x8A, 0x00, 0x60, 0x97, 0xC9, 0xA0, 0x90);
// {77F10CF0-3DB5-4966-B520-B7C54FD35ED6}
VEK_GUID(CLSID_DestinationList, 0x77F10CF0, 0x3DB5, 0x4966, 0xB5, 0x20, 0xB7, 0xC5, 0x4F, 0xD3, 0x5E, 0xD6);
// {86BEC222-30F2-47E0-9F25-60D11CD75C28}
VEK_GUID(CLSID_ApplicationDocumentLists, 0x86BEC222, 0x30F2, 0x47E0, 0x9F, 0x25, 0x60, 0xD1, 0x1C, 0xD7, 0x5C,
         0x28);
// {86C14003-4D6B-4EF3-A7B4-0506663B2E68}
VEK_GUID(CLSID_ApplicationDestinations, 0x86C14003, 0x4D6B, 0x4EF3, 0xA7, 0xB4, 0x05, 0x06, 0x66, 0x3B, 0x2E,
         0x68);
// {EA1AFB91-9E28-4B86-90E9-9E9F8A5EEFAF}
VEK_GUID(IID_ITaskbarList3, 0xEA1AFB91, 0x9E28, 0x4B86, 0x90, 0xE9, 0x9E, 0x9F, 0x8A, 0x5E, 0xEF, 0xAF);
// {6332DEBF-87B5-4670-90C0-5E57B408A49E}
VEK_GUID(IID_ICustomDestinationList, 0x6332DEBF, 0x87B5, 0x4670, 0x90, 0xC0, 0x5E, 0x57, 0xB4, 0x08, 0xA4,
         0x9E);
// {3C594F9F-9F30-47A1-979A-C9E83D3D0A06}
VEK_GUID(IID_IApplicationDocumentLists, 0x3C594F9F, 0x9F30, 0x47A1, 0x97, 0x9A, 0xC9, 0xE8, 0x3D, 0x3D, 0x0A,
         0x06);
// {12337D35-94C6-48A0-BCE7-6A9C69D4D600}
VEK_GUID(IID_IApplicationDestinations, 0x12337D35, 0x94C6, 0x48A0, 0xBC, 0xE7, 0x6A, 0x9C, 0x69, 0xD4, 0xD6,
         0x00);

enum TBPFLAG {
    TBPF_NOPROGRESS = 0,
    TBPF_INDETERMINATE = 0x1,
    TBPF_NORMAL = 0x2,
    TBPF_ERROR = 0x4,
    TBPF_PAUSED = 0x8
};
enum THUMBBUTTONMASK { THB_BITMAP = 0x1, THB_ICON = 0x2, THB_TOOLTIP = 0x4, THB_FLAGS = 0x8 };
#define THBN_CLICKED 0x1800

struct THUMBBUTTON {
    DWORD dwMask;
    UINT iId;
    UINT iBitmap;
    HICON hIcon;
    WCHAR szTip[260];
    DWORD dwFlags;
};
using LPTHUMBBUTTON = THUMBBUTTON*;

struct ITaskbarList3 : public IUnknown {
    // ITaskbarList
    STDMETHOD(HrInit)() = 0;
    STDMETHOD(AddTab)(HWND hwnd) = 0;
    STDMETHOD(DeleteTab)(HWND hwnd) = 0;
    STDMETHOD(ActivateTab)(HWND hwnd) = 0;
    STDMETHOD(SetActiveAlt)(HWND hwnd) = 0;
    // ITaskbarList2
    STDMETHOD(MarkFullscreenWindow)(HWND hwnd, BOOL fullscreen) = 0;
    // ITaskbarList3
    STDMETHOD(SetProgressValue)(HWND hwnd, ULONGLONG completed, ULONGLONG total) = 0;
    STDMETHOD(SetProgressState)(HWND hwnd, TBPFLAG flags) = 0;
    STDMETHOD(RegisterTab)(HWND tab, HWND mdi) = 0;
    STDMETHOD(UnregisterTab)(HWND tab) = 0;
    STDMETHOD(SetTabOrder)(HWND tab, HWND insertBefore) = 0;
    STDMETHOD(SetTabActive)(HWND tab, HWND mdi, DWORD reserved) = 0;
    STDMETHOD(ThumbBarAddButtons)(HWND hwnd, UINT count, LPTHUMBBUTTON buttons) = 0;
    STDMETHOD(ThumbBarUpdateButtons)(HWND hwnd, UINT count, LPTHUMBBUTTON buttons) = 0;
    STDMETHOD(ThumbBarSetImageList)(HWND hwnd, HIMAGELIST images) = 0;
    STDMETHOD(SetOverlayIcon)(HWND hwnd, HICON icon, LPCWSTR description) = 0;
    STDMETHOD(SetThumbnailTooltip)(HWND hwnd, LPCWSTR tip) = 0;
    STDMETHOD(SetThumbnailClip)(HWND hwnd, RECT* clip) = 0;
};
VEK_COM_INTERFACE_IID(ITaskbarList3, IID_ITaskbarList3);

// The jump-list objects are only created and released.
struct ICustomDestinationList : public IUnknown {};
struct IApplicationDocumentLists : public IUnknown {};
struct IApplicationDestinations : public IUnknown {};

class CWin7TaskbarControl {
public:
    explicit CWin7TaskbarControl(HWND window);
    virtual ~CWin7TaskbarControl();
    CWin7TaskbarControl(const CWin7TaskbarControl&) = delete;
    CWin7TaskbarControl& operator=(const CWin7TaskbarControl&) = delete;

    bool SetProgressState(TBPFLAG state);
    // False without effect when total is 0.
    bool SetProgressValue(ULONGLONG completed, ULONGLONG total);
    bool SetOverlayIcon(HICON icon);
    // `buttons` is a heap block (HeapAlloc on the process heap) allocated for
    // exactly its THUMBBUTTON records; the bitmap is a strip of 16 x 16 images.
    bool AddThumbBarButtons(HBITMAP strip, THUMBBUTTON* buttons);

    bool Available() const { return m_taskbar != nullptr; }

private:
    HWND m_window;
    ITaskbarList3* m_taskbar = nullptr;
    ICustomDestinationList* m_destinationList = nullptr;
    IApplicationDocumentLists* m_documentLists = nullptr;
    IApplicationDestinations* m_destinations = nullptr;
};
