/*
 * Asks for a time as text and accepts it only when its colon and dot pieces are digits.
 * Constructing the dialog registers its layout, so it exists before the window is built from it.
 * OnInitDialog shows m_strTime and keeps a copy; OnOK checks the edit's text through
 * IsValidTimeText, then either closes the dialog or puts that copy back and reports the error.
 */
#include "dialogs/DlgGo.h"

#include "app/ProgramIdentity.h"
#include "common/MessageDlg.h"
#include "common/UILanguage.h"
#include "lang/ResourceIds.h"
#include "platform/ui/WinControls.h"
#include "platform/ui/WinResources.h"

#include <mutex>
#include <vector>

namespace dlg_go {

// Pieces between separators; runs of separators and separators at either end
// make no empty piece.
std::vector<std::wstring> Tokens(const std::wstring& text, wchar_t separator) {
    std::vector<std::wstring> out;
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && text[at] == separator) ++at;
        if (at >= text.size()) break;
        size_t end = text.find(separator, at);
        if (end == std::wstring::npos) end = text.size();
        out.push_back(text.substr(at, end - at));
        at = end;
    }
    return out;
}

// True for an empty string too, since the loop finds nothing to reject.
bool AllDigits(const std::wstring& text) {
    for (wchar_t c : text)
        if (c < L'0' || c > L'9') return false;
    return true;
}

} // namespace dlg_go

BEGIN_MESSAGE_MAP(CDlgGo, CDialog)
END_MESSAGE_MAP()

void CDlgGo::RegisterTemplate() {
    static std::once_flag once;
    std::call_once(once, [] {
        DialogTemplate t;
        t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER;
        t.cx = 186;
        t.cy = 66;
        t.caption = L"Input Destination Time";
        t.fontFace = L"MS Shell Dlg";
        t.pointSize = 8;
        DialogItemTemplate label{WC_STATICW, L"Input Specific Destination Time", IDC_STATIC_GO1,
                                 WS_CHILD | WS_VISIBLE | SS_LEFT, 0, 7, 8, 172, 9, 0};
        DialogItemTemplate edit{WC_EDITW, L"", IDC_EDIT_GO,
                                WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 0, 7, 20, 172, 13, 0};
        DialogItemTemplate ok{WC_BUTTONW, L"OK", IDOK, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0,
                              75, 44, 50, 14, 0};
        DialogItemTemplate cancel{WC_BUTTONW, L"Cancel", IDCANCEL, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
                                  0, 129, 44, 50, 14, 0};
        t.items = {label, edit, ok, cancel};
        vek::ui::RegisterDialogResource(MAKEINTRESOURCEW(IDD_GO), t);
    });
}

CDlgGo::CDlgGo(CWnd* parent) : CDialog(IDD, parent) { RegisterTemplate(); }

CDlgGo::~CDlgGo() = default;

bool CDlgGo::IsValidTimeText(const std::wstring& text) {
    for (const std::wstring& token : dlg_go::Tokens(text, L':')) {
        if (token.find(L'.') == std::wstring::npos) {
            if (!dlg_go::AllDigits(token)) return false;
            continue;
        }
        // The token holds a dot here. "05.250" gives "05" and "250", each checked on its own; ".5"
        // gives the single piece "5", so the first piece is not necessarily the whole seconds.
        const std::vector<std::wstring> pieces = dlg_go::Tokens(token, L'.');
        if (!pieces.empty() && !dlg_go::AllDigits(pieces[0])) return false;
        if (pieces.size() > 1 && !dlg_go::AllDigits(pieces[1])) return false;
    }
    return true;
}

void CDlgGo::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_EDIT_GO, m_editTime);
    DDX_Text(pDX, IDC_EDIT_GO, m_strTime);
}

BOOL CDlgGo::OnInitDialog() {
    CDialog::OnInitDialog();
    CUILanguage::GetInstance().TranslateDialog(m_hWnd, IDD);
    m_editTime.SetWindowText(m_strTime.c_str());
    // Kept apart from m_strTime, which the data exchange can overwrite, so OnOK can still restore
    // the opening text.
    m_strInitial = m_strTime;
    return TRUE;
}

void CDlgGo::OnOK() {
    const std::wstring typed = m_editTime.GetWindowText();
    if (IsValidTimeText(typed)) {
        CDialog::OnOK();
        return;
    }
    // The base OnOK is not called on this path, so the dialog stays open for another try.
    m_editTime.SetWindowText(m_strInitial.c_str());
    MessageDlg(m_hWnd, CUILanguage::GetInstance().GetText(L"IDS_ERROR_INPUT_TIME", L"STRINGTABLE"),
               GetProductDisplayName(), 0, 0, 0);
}
