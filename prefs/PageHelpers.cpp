// What the preference pages share: the check box, list and enabling helpers,
// the page templates and the pages of each category.

#include "prefs/SettingPages.h"

#include "prefs/PrefsLayout.h"

#include "common/UILanguage.h"
#include "lang/ResourceIds.h"
#include "host/BaseWndControl.h"

namespace prefs_page {

// Small wrappers over the Win32 dialog calls come first, then the functions that register the page
// templates and build the pages of one category. The wrappers keep no state: they find a control
// through the page's window and an id, so the page window must exist before they are called. A
// page class added to a category below needs its template registered too. MainWnd returns a global
// pointer that the Accessibility page tests for null before use.
IBaseWndControl* MainWnd() {
    return g_pBaseWnd;
}

void SetCheck(CWnd* page, int id, int value) {
    ::CheckDlgButton(page->m_hWnd, id, value ? BST_CHECKED : BST_UNCHECKED);
}

// Only BST_CHECKED reads as 1; the indeterminate state counts as 0. SetCheck ticks the box for any
// nonzero value, so a stored 2 comes back as 1.
int GetCheck(CWnd* page, int id) {
    return ::IsDlgButtonChecked(page->m_hWnd, id) == BST_CHECKED ? 1 : 0;
}

void Enable(CWnd* page, int id, bool on) {
    if (HWND control = ::GetDlgItem(page->m_hWnd, id)) ::EnableWindow(control, on ? TRUE : FALSE);
}

// Returned by value: c_str() of the result is good only within the same statement, so FillList
// keeps it in a local.
std::wstring Text(const wchar_t* key) {
    return CUILanguage::GetInstance().GetText(key, L"STRINGTABLE");
}

// Replaces all rows of a combo box. The selection is an index into keys, so rows must stay in key
// order. With three keys, 0 to 2 select a row, while 3 or a negative value sends -1, which clears
// the selection. A missing control is skipped.
void FillList(CWnd* page, int id, const std::vector<const wchar_t*>& keys, int selection) {
    HWND list = ::GetDlgItem(page->m_hWnd, id);
    if (!list) return;
    ::SendMessageW(list, CB_RESETCONTENT, 0, 0);
    for (const wchar_t* key : keys) {
        const std::wstring text = Text(key);
        ::SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    ::SendMessageW(list, CB_SETCURSEL, selection >= 0 && selection < static_cast<int>(keys.size()) ? selection : -1, 0);
}

int GetSelection(CWnd* page, int id) {
    return static_cast<int>(::SendDlgItemMessageW(page->m_hWnd, id, CB_GETCURSEL, 0, 0));
}

// Unlike FillList this does no range check of its own; -1 clears the selection, matching the -1
// GetSelection gives when no row is selected.
void SetSelection(CWnd* page, int id, int index) {
    ::SendDlgItemMessageW(page->m_hWnd, id, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

} // namespace prefs_page

// The mouse, keyboard, filter, filter blacklist, advanced filter and association pages have no
// line of their own here; they rely on the grouped call in the middle.
void RegisterPageTemplates() {
    CPageSetGen::RegisterTemplate();
    CPageSetPlayback::RegisterTemplate();
    CPageSetVideo::RegisterTemplate();
    CPageSetAudio::RegisterTemplate();
    CPageSetSubtitle::RegisterTemplate();
    CPageSetUpdate::RegisterTemplate();
    CPageSetTouch::RegisterTemplate();
    CPageSetMusic::RegisterTemplate();
    CPageSetSeekTime::RegisterTemplate();
    // Association, input and filter pages.
    RegisterAssociationInputFilterTemplates();

    CPageSetVideoEffect::RegisterTemplate();
    CPageSetVideoResize::RegisterTemplate();
    CPageSetVideoOutput::RegisterTemplate();
    CPageSetVidRatio::RegisterTemplate();
    CPageSetAudioEffect::RegisterTemplate();
    CPageSetSubEtc::RegisterTemplate();
    CPageSetMessage::RegisterTemplate();
    CPageSetSubfolder::RegisterTemplate();
    CPageSetDVD::RegisterTemplate();
    CPageSetCodec::RegisterTemplate();
    CPageSetLog::RegisterTemplate();
    CPageSetUninstall::RegisterTemplate();
    CPageSetOnline::RegisterTemplate();
    CPageSetAccessibility::RegisterTemplate();
    CPageSetAudioPlugin::RegisterTemplate();
    CPageSetSkin::RegisterTemplate();
    CPageSetLogo::RegisterTemplate();
    CPageSetNavigator::RegisterTemplate();
}

// The order of the push_back calls is the order of the pages in the result. The pages are created
// with new and nothing here deletes them, so they pass to the caller. An index outside 0 to 6
// gives an empty vector.
std::vector<CPropertyPage*> MakeSettingCategoryPages(int index) {
    std::vector<CPropertyPage*> pages;
    switch (index) {
    case 0:
        pages.push_back(new CPageSetGen);
        pages.push_back(new CPageSetSkin);
        pages.push_back(new CPageSetLogo);
        pages.push_back(new CPageSetNavigator);
        pages.push_back(new CPageSetMouseCustom);
        pages.push_back(new CPageSetTouch);
        pages.push_back(new CPageSetKeyboardCustom);
        pages.push_back(new CPageSetUpdate);
        break;
    case 1:
        pages.push_back(new CPageSetPlayback);
        pages.push_back(new CPageSetDVD);
        pages.push_back(new CPageSetMusic);
        pages.push_back(new CPageSetSeekTime);
        break;
    case 2:
        pages.push_back(new CPageSetSubtitle);
        pages.push_back(new CPageSetMessage);
        pages.push_back(new CPageSetSubfolder);
        pages.push_back(new CPageSetSubEtc);
        break;
    case 3:
        pages.push_back(new CPageSetVideo);
        pages.push_back(new CPageSetVidRatio);
        pages.push_back(new CPageSetVideoEffect);
        pages.push_back(new CPageSetVideoOutput);
        pages.push_back(new CPageSetVideoResize);
        break;
    case 4:
        pages.push_back(new CPageSetAudio);
        pages.push_back(new CPageSetAudioPlugin);
        pages.push_back(new CPageSetAudioEffect);
        break;
    case 5:
        pages.push_back(new CPageSetFilter);
        pages.push_back(new CPageSetCodec);
        pages.push_back(new CPageSetFilterBlacklist);
        pages.push_back(new CPageSetFilterAdvance);
        break;
    case 6:
        pages.push_back(new CPageSetAssoc);
        pages.push_back(new CPageSetOnline);
        pages.push_back(new CPageSetAccessibility);
        pages.push_back(new CPageSetLog);
        pages.push_back(new CPageSetUninstall);
        break;
    default:
        break;
    }
    return pages;
}
