// The templates of the association, input and filter pages, and a helper
// they share.

#include "prefs/SettingPages.h"

#include "lang/ResourceIds.h"

// Registers the template of every page here in one call, along with the CDlgCustomAdd dialog.
void RegisterAssociationInputFilterTemplates() {
    CPageSetAssoc::RegisterTemplate();
    CPageSetMouseCustom::RegisterTemplate();
    CPageSetKeyboardCustom::RegisterTemplate();
    CDlgCustomAdd::RegisterTemplate();
    CPageSetFilterBlacklist::RegisterTemplate();
    CPageSetFilter::RegisterTemplate();
    CPageSetFilterAdvance::RegisterTemplate();
}

// Leaves the box with no text of its own. A second call finds length 0 and returns, so the label
// keeps what the first call gave it.
void MoveCheckTextToLabel(CWnd* page, int boxId, int labelId) {
    HWND box = ::GetDlgItem(page->m_hWnd, boxId);
    HWND label = ::GetDlgItem(page->m_hWnd, labelId);
    if (!box || !label) return;
    const int length = ::GetWindowTextLengthW(box);
    if (length <= 0) return;
    // The length leaves out the terminating null but GetWindowTextW's count includes it: 5
    // characters need a buffer of 6, cut back to 5 below.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    ::GetWindowTextW(box, text.data(), length + 1);
    text.resize(static_cast<size_t>(length));
    ::SetWindowTextW(label, text.c_str());
    ::SetWindowTextW(box, L"");
}
