/*
 * Puts up a search box that passes the typed text to its target in two ways. OnEditChange calls
 * the target's OnSearch with 1 at each change of the text, and OnSearchButton calls it with 0 for
 * the same text. The box holds no results or search state, and hiding it leaves the text in place.
 */
#include "dialogs/DlgSearchPlaylist.h"

#include "common/UILanguage.h"
#include "lang/ResourceIds.h"
#include "platform/ui/WinControls.h"
#include "platform/ui/WinResources.h"

#include <mutex>

BEGIN_MESSAGE_MAP(DlgSearchPlaylist, CDialog)
ON_BN_CLICKED(ID_BT_SEARCH, OnSearchButton)
ON_EN_CHANGE(IDC_EDIT_SEARCH, OnEditChange)
END_MESSAGE_MAP()

void DlgSearchPlaylist::RegisterTemplate() {
    static std::once_flag once;
    // The constructor calls this for each dialog, so the flag keeps the registration to one per
    // process.
    std::call_once(once, [] {
        DialogTemplate t;
        t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
        t.cx = 200;
        t.cy = 44;
        t.caption = L"Playlist Search";
        t.fontFace = L"MS Shell Dlg";
        t.pointSize = 8;
        DialogItemTemplate edit{WC_EDITW, L"", IDC_EDIT_SEARCH,
                                WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 0, 7, 7, 186, 13, 0};
        DialogItemTemplate search{WC_BUTTONW, L"Search", ID_BT_SEARCH,
                                  WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 89, 25, 50, 14, 0};
        DialogItemTemplate cancel{WC_BUTTONW, L"Cancel", IDCANCEL, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
                                  0, 143, 25, 50, 14, 0};
        t.items = {edit, search, cancel};
        vek::ui::RegisterDialogResource(MAKEINTRESOURCEW(IDD_SEARCH_PLAYLIST), t);
    });
}

DlgSearchPlaylist::DlgSearchPlaylist(CWnd* parent, IOnSearch* target) : CDialog(IDD, parent), m_pTarget(target) {
    RegisterTemplate();
}

DlgSearchPlaylist::~DlgSearchPlaylist() = default;

void DlgSearchPlaylist::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_EDIT_SEARCH, m_editSearch);
}

BOOL DlgSearchPlaylist::OnInitDialog() {
    CDialog::OnInitDialog();
    CUILanguage::GetInstance().TranslateDialog(m_hWnd, IDD);
    // WM_NEXTDLGCTL with TRUE takes a window handle and also updates the default button, which a
    // bare SetFocus would not do. FALSE is then returned so that the dialog manager leaves this
    // focus alone.
    SendMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(m_editSearch.m_hWnd), TRUE);
    return FALSE;
}

void DlgSearchPlaylist::OnCancel() { ShowWindow(SW_HIDE); }

void DlgSearchPlaylist::OnSearchButton() {
    // A null target makes the click do nothing.
    if (m_pTarget) m_pTarget->OnSearch(m_editSearch.GetWindowText(), 0);
}

void DlgSearchPlaylist::OnEditChange() {
    if (m_pTarget) m_pTarget->OnSearch(m_editSearch.GetWindowText(), 1);
}
