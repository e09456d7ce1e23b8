/*
 * Drives the dialog that saves pictures from the current video, either as separate images or as a
 * sheet of thumbnails. The media is probed, turned into an item and handed to two makers, one per
 * tab page; the pages fill their controls from the settings and write them back in Store. OnStart
 * gathers a job from the selected page and runs that page's maker, whose worker reports through
 * messages that OnMakerReport handles on the dialog's thread. The caption of the Start button
 * doubles as the running state, and Lock freezes the controls during a job. Calls to the main
 * window, the folder browser and the shell go through TheGalleryDialogHost.
 */
#include "dialogs/DlgGalleryAndSnapshot.h"

#include "app/GlobalSetting.h"
#include "app/ProgramIdentity.h"
#include "app/RegisteredMessages.h"
#include "common/BrowseForFolder.h"
#include "common/MessageDlg.h"
#include "common/PathFunctions.h"
#include "common/ShellHelpers.h"
#include "common/UILanguage.h"
#include "dialogs/DialogItems.h"
#include "engine/CheckMediaFormat.h"
#include "engine/GraphMain.h"
#include "engine/VideoWnd.h"
#include "lang/ResourceIds.h"
#include "host/BaseWndControl.h"
#include "platform/core/Files.h"
#include "platform/text/Format.h"
#include "platform/ui/WinControls.h"
#include "platform/ui/WinResources.h"

#include <sys/stat.h>

namespace dlg_gallery {

// Reports of the makers, posted from the worker: wParam the kind, lParam the value.
constexpr UINT kMakerReport = WM_APP + 0x52;
// Sent rather than posted: the worker blocks until the user has answered, and the answer is the
// message's result.
constexpr UINT kAskQuestion = WM_APP + 0x53;
constexpr WPARAM kPrepare = 1, kProgress = 2, kFinish = 3;

// Lives on the asking worker's stack. That is enough because the worker stays inside SendMessageW
// until OnAsk has returned.
struct Question {
    std::wstring text;
    std::wstring caption;
};

GalleryDialogHost DefaultHost() {
    GalleryDialogHost host;
    host.currentMediaPath = []() -> std::wstring { return g_pBaseWnd ? g_pBaseWnd->GetCurrentMediaPath() : L""; };
    host.currentSubtitlePath =
        [](std::function<void(const std::wstring&)> answer) -> std::shared_ptr<Yul::BackgroundWork> {
        // With a main window the answer comes later and the returned handle allows cancelling.
        // Without one the answer is given at once, before this function returns, and the null
        // result says that nothing is pending. Callers must cope with both orders.
        if (g_pBaseWnd) return g_pBaseWnd->GetSubtitlePathForMediaLater(0, std::move(answer));
        answer(L"");
        return nullptr;
    };
    host.videoSize = []() -> SIZE {
        CVideoWnd* video = g_pBaseWnd ? g_pBaseWnd->GetVideoWnd() : nullptr;
        return video ? video->GetVideoSize() : SIZE{0, 0};
    };
    host.browseForFolder = [](HWND owner, const std::wstring& start, const std::wstring& title) {
        return Yul::BrowseForFolder(owner, start, title);
    };
    host.openFolder = [](const std::wstring& folder) { Yul::RunExplorer(folder); };
    return host;
}

bool IsDirectory(const std::wstring& path) {
    struct stat st {};
    return ::stat(vek::PathToNative(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::wstring Text(const wchar_t* key) { return CUILanguage::GetInstance().GetText(key, L"STRINGTABLE"); }

using vek::dialogs::Item;

// Style sets shared by the templates below, so that controls of one kind behave alike on both
// pages and in the dialog.
const DWORD kPush = WS_TABSTOP | BS_PUSHBUTTON;
const DWORD kLabel = SS_LEFT;
// ES_NUMBER keeps the user from typing anything but digits, but the edit can still be empty or out
// of range, so the change handlers do the clamping.
const DWORD kNumber = WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL | ES_NUMBER;
// UDS_SETBUDDYINT makes the spin write its position into the edit, which fires the edit's change
// handler. UDS_NOTHOUSANDS matters for reading back: a text of "2,500" would be read by ReadNumber
// as 2.
const DWORD kSpin = UDS_ARROWKEYS | UDS_SETBUDDYINT | UDS_NOTHOUSANDS;
const DWORD kRadio = WS_TABSTOP | BS_AUTORADIOBUTTON;

// Both pages are child dialogs of the same size, shown in the tab.
void RegisterPage(int resourceId, std::vector<DialogItemTemplate> items) {
    DialogTemplate t;
    // WS_CHILD lets the page live inside the tab control, and DS_CONTROL lets the keyboard move
    // between the page's controls and those of the parent dialog.
    t.style = WS_CHILD | DS_CONTROL | DS_SETFONT;
    t.cx = 284;
    t.cy = 100;
    t.fontFace = L"MS Shell Dlg";
    t.pointSize = 8;
    t.items = std::move(items);
    vek::ui::RegisterDialogResource(MAKEINTRESOURCEW(resourceId), t);
}

// Ties a page's spin to its edit. Binding writes the spin's position into the
// edit, so the edit's own text is set after it.
void BindSpin(HWND page, int spinId, int editId, int low, int high) {
    HWND spin = ::GetDlgItem(page, spinId);
    ::SendMessageW(spin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(::GetDlgItem(page, editId)), 0);
    ::SendMessageW(spin, UDM_SETRANGE32, low, high);
}

// Locking records whether each control was enabled and then disables it; unlocking puts the
// recorded states back instead of enabling everything. An edit that was grey because its mode is
// not chosen thus stays grey after a job. Locks must not be nested, since a second one would
// record the disabled states. Unlocking without a lock finds an empty record and changes nothing.
void LockControls(CWnd& owner, const std::vector<int>& ids, bool lock, std::vector<std::pair<int, BOOL>>& saved) {
    if (lock) {
        saved.clear();
        for (int id : ids) {
            HWND control = ::GetDlgItem(owner.m_hWnd, id);
            // An id without a control is left out of the record, so unlocking does not meet it
            // either.
            if (!control) continue;
            saved.emplace_back(id, ::IsWindowEnabled(control));
            ::EnableWindow(control, FALSE);
        }
    } else {
        for (const auto& [id, enabled] : saved) ::EnableWindow(::GetDlgItem(owner.m_hWnd, id), enabled);
        saved.clear();
    }
}

// An empty edit or one without leading digits reads as 0, and reading stops at the first character
// that is no digit, so "12a" gives 12. Callers that must tell empty from 0 have to look at the
// text itself.
int ReadNumber(const CWnd& owner, int id) {
    std::wstring text;
    owner.GetDlgItemText(id, text);
    return static_cast<int>(wcstol(text.c_str(), nullptr, 10));
}

} // namespace dlg_gallery

GalleryDialogHost& TheGalleryDialogHost() {
    static GalleryDialogHost host = dlg_gallery::DefaultHost();
    return host;
}

// Assigns over the existing object, so references obtained from TheGalleryDialogHost stay valid
// and see the defaults.
void ResetGalleryDialogHost() { TheGalleryDialogHost() = dlg_gallery::DefaultHost(); }

// Works by exclusion: a code is accepted unless it is 0, in the list, or between 54 and 66
// inclusive. So 53 and 67 pass while 13, 54 and 66 do not, and a new code is accepted until it is
// added here.
bool GalleryFormatSupported(int code) {
    if (code == 0) return false;
    for (int no : {7, 11, 12, 13, 20, 22, 23, 26, 29, 39, 45, 46, 47, 49, 50})
        if (code == no) return false;
    return code < 54 || code > 66;
}

// Cuts the middle out of a text until fits accepts it, keeping the start and the end, where a file
// name is most telling. Characters are dropped in turn from the left part and the right part. If
// nothing fits, the result is the bare "...", so the caller may still get a text that is too wide.
std::wstring ShortenForLabel(const std::wstring& text, const std::function<bool(const std::wstring&)>& fits) {
    if (fits(text)) return text;
    const size_t length = text.size();
    // n is the length of the kept start and a is the index where the kept end begins. For
    // "0123456789" they are 5 and 6, so the first try is "01234...6789", the next "0123...6789"
    // and then "0123...789".
    size_t n = length / 2, a = n + 1;
    bool takeLeft = true;
    for (;;) {
        // The test on a is needed because substr throws when its start lies beyond the end, as it
        // would for an empty text, where a is 1.
        const std::wstring shown =
            text.substr(0, n) + L"..." + (a < length ? text.substr(a) : std::wstring());
        if (fits(shown) || (n == 0 && a >= length)) return shown;
        // When the side whose turn it is has run out, the other side gives up a character. Each
        // pass therefore shortens the text, which is what ends the loop.
        if (takeLeft && n > 0)
            --n;
        else if (a < length)
            ++a;
        else if (n > 0)
            --n;
        takeLeft = !takeLeft;
    }
}

// ---------------------------------------------------------------- gallery page

BEGIN_MESSAGE_MAP(DlgTabGallery, CDialog)
ON_BN_CLICKED(IDC_RADIO_IMGCNT, OnModeClicked)
ON_BN_CLICKED(IDC_RADIO_TIME, OnModeClicked)
ON_BN_CLICKED(IDC_RADIO_FRAME, OnModeClicked)
ON_BN_CLICKED(IDC_RADIO_ALLFRAME, OnModeClicked)
ON_EN_CHANGE(IDC_EDIT_IMGCNT, OnNumberChanged)
ON_EN_CHANGE(IDC_EDIT_TIME, OnNumberChanged)
ON_EN_CHANGE(IDC_EDIT_FRAME, OnNumberChanged)
ON_CBN_SELCHANGE(IDC_CB_RATIO, OnRatioChanged)
END_MESSAGE_MAP()

DlgTabGallery::DlgTabGallery(CGlobalSetting& setting, CWnd* parent) : CDialog(IDD, parent), m_setting(setting) {
    RegisterTemplate();
}

void DlgTabGallery::RegisterTemplate() {
    static std::once_flag once;
    std::call_once(once, [] {
        using dlg_gallery::Item;
        using dlg_gallery::kLabel;
        using dlg_gallery::kNumber;
        using dlg_gallery::kRadio;
        using dlg_gallery::kSpin;
        // Only the first radio has WS_GROUP, so the four interval radios form one group and
        // exclude each other. The spins have no automatic buddy style; BindSpin pairs them with
        // their edits once the page exists.
        std::vector<DialogItemTemplate> items = {
            Item(WC_BUTTONW, L"Select Screencap Interval", IDC_GROUP_IMAGE_OPT, BS_GROUPBOX, 4, 2, 276, 92),
            Item(WC_BUTTONW, L"Number of images:", IDC_RADIO_IMGCNT, kRadio | WS_GROUP, 10, 16, 92, 10),
            Item(WC_EDITW, L"", IDC_EDIT_IMGCNT, kNumber, 104, 15, 36, 12),
            Item(UPDOWN_CLASSW, L"", IDC_SPIN_IMGCNT, kSpin, 140, 15, 10, 12),
            Item(WC_BUTTONW, L"Every", IDC_RADIO_TIME, kRadio, 10, 33, 40, 10),
            Item(WC_EDITW, L"", IDC_EDIT_TIME, kNumber, 52, 32, 40, 12),
            Item(UPDOWN_CLASSW, L"", IDC_SPIN_TIME, kSpin, 92, 32, 10, 12),
            Item(WC_STATICW, L"seconds", IDC_ST_TIME, kLabel, 106, 34, 40, 9),
            Item(WC_BUTTONW, L"Every", IDC_RADIO_FRAME, kRadio, 10, 50, 40, 10),
            Item(WC_EDITW, L"", IDC_EDIT_FRAME, kNumber, 52, 49, 40, 12),
            Item(UPDOWN_CLASSW, L"", IDC_SPIN_FRAME, kSpin, 92, 49, 10, 12),
            Item(WC_STATICW, L"frames", IDC_ST_FRAME, kLabel, 106, 51, 40, 9),
            Item(WC_BUTTONW, L"All frames", IDC_RADIO_ALLFRAME, kRadio, 10, 67, 80, 10),
            Item(WC_BUTTONW, L"Include subtitles", IDC_CHECK_SUBTITLE, WS_TABSTOP | BS_AUTOCHECKBOX, 156, 16, 100, 10),
            Item(WC_STATICW, L"Output Ratio:", IDC_ST_RATIO, kLabel, 156, 34, 100, 9),
            Item(WC_COMBOBOXW, L"", IDC_CB_RATIO, WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 156, 45, 118, 60),
        };
        dlg_gallery::RegisterPage(IDD_TAB_GALLERY, std::move(items));
    });
}

// Fills the controls from the settings. A stored mode outside 0 to 3 checks no radio, after which
// CheckedMode gives -1 and all number edits are disabled.
BOOL DlgTabGallery::OnInitDialog() {
    CDialog::OnInitDialog();
    CUILanguage::GetInstance().TranslateDialog(m_hWnd, IDD);
    // Filling the edits fires OnNumberChanged for each write. The flag holds it off while some
    // edits are still empty, as it would turn those into 1.
    m_updating = true;
    const int radios[] = {IDC_RADIO_IMGCNT, IDC_RADIO_TIME, IDC_RADIO_FRAME, IDC_RADIO_ALLFRAME};
    const int mode = m_setting.nGalleryImgInterval;
    if (mode >= 0 && mode < 4) CheckDlgButton(radios[mode], BST_CHECKED);
    const struct {
        int spin, edit, value;
    } numbers[] = {{IDC_SPIN_IMGCNT, IDC_EDIT_IMGCNT, m_setting.nGalleryImgIntervalCnt},
                   {IDC_SPIN_TIME, IDC_EDIT_TIME, m_setting.nGalleryImgIntervalTime},
                   {IDC_SPIN_FRAME, IDC_EDIT_FRAME, m_setting.nGalleryImgIntervalFrame}};
    for (const auto& n : numbers) {
        dlg_gallery::BindSpin(m_hWnd, n.spin, n.edit, 1, 10000);
        ::SendDlgItemMessageW(m_hWnd, n.spin, UDM_SETPOS32, 0, std::clamp(n.value, 1, 10000));
        // The spin was held to 1..10000, but the edit gets the stored number as it is. The order
        // matters, because setting the spin also writes into the edit.
        SetDlgItemText(n.edit, vek::text::FormatPrintf(L"%d", {n.value}));
    }
    CheckDlgButton(IDC_CHECK_SUBTITLE, m_setting.bGalleryIncludeSub ? BST_CHECKED : BST_UNCHECKED);
    HWND ratio = ::GetDlgItem(m_hWnd, IDC_CB_RATIO);
    ::SendMessageW(ratio, CB_ADDSTRING, 0,
                   reinterpret_cast<LPARAM>(dlg_gallery::Text(L"IDS_CAPTURE_OPTION_RATIO_DEFAUILT").c_str()));
    ::SendMessageW(ratio, CB_ADDSTRING, 0,
                   reinterpret_cast<LPARAM>(dlg_gallery::Text(L"IDS_CAPTURE_OPTION_RATIO_VIEW").c_str()));
    ::SendMessageW(ratio, CB_SETCURSEL, m_setting.bGalleryUsingExactRatio ? 1 : 0, 0);
    m_updating = false;
    // Checking a radio from code sends no click, so the enabling of the edits has to be run by
    // hand.
    OnModeClicked();
    return TRUE;
}

// The order of the radios is the numbering used in the settings and in the job's mode: 0 number of
// images, 1 seconds, 2 frames, 3 all frames. Keep this array in step with the one in OnInitDialog.
int DlgTabGallery::CheckedMode() const {
    const int radios[] = {IDC_RADIO_IMGCNT, IDC_RADIO_TIME, IDC_RADIO_FRAME, IDC_RADIO_ALLFRAME};
    for (int i = 0; i < 4; ++i)
        if (IsDlgButtonChecked(radios[i]) == BST_CHECKED) return i;
    return -1;
}

// Leaves only the edit and spin of the chosen mode usable. Mode 3 needs no number, so it matches
// none of the three pairs and all of them go grey.
void DlgTabGallery::OnModeClicked() {
    const int mode = CheckedMode();
    const std::pair<int, int> pairs[] = {{IDC_EDIT_IMGCNT, IDC_SPIN_IMGCNT},
                                         {IDC_EDIT_TIME, IDC_SPIN_TIME},
                                         {IDC_EDIT_FRAME, IDC_SPIN_FRAME}};
    for (int i = 0; i < 3; ++i) {
        ::EnableWindow(::GetDlgItem(m_hWnd, pairs[i].first), mode == i);
        ::EnableWindow(::GetDlgItem(m_hWnd, pairs[i].second), mode == i);
    }
}

// Any change checks all three edits. An edit that was just emptied reads as 0 and becomes "1" at
// once, and 20000 becomes "10000". The flag stops the handler from being entered again by its own
// SetDlgItemText.
void DlgTabGallery::OnNumberChanged() {
    if (m_updating) return;
    m_updating = true;
    for (int id : {IDC_EDIT_IMGCNT, IDC_EDIT_TIME, IDC_EDIT_FRAME}) {
        const int value = dlg_gallery::ReadNumber(*this, id);
        if (value < 1) SetDlgItemText(id, L"1");
        if (value > 10000) SetDlgItemText(id, L"10000");
    }
    m_updating = false;
}

// The setting takes the index of the combo line, so the order in which OnInitDialog adds the lines
// is part of its meaning: 0 for the first text, 1 for the second. It is written as soon as the
// user picks a line, without waiting for Store.
void DlgTabGallery::OnRatioChanged() {
    m_setting.bGalleryUsingExactRatio =
        static_cast<int>(::SendMessageW(::GetDlgItem(m_hWnd, IDC_CB_RATIO), CB_GETCURSEL, 0, 0));
}

void DlgTabGallery::Store() {
    const int mode = CheckedMode();
    // With no radio checked the stored mode is kept rather than overwritten with -1.
    if (mode >= 0) m_setting.nGalleryImgInterval = mode;
    m_setting.nGalleryImgIntervalCnt = dlg_gallery::ReadNumber(*this, IDC_EDIT_IMGCNT);
    m_setting.nGalleryImgIntervalTime = dlg_gallery::ReadNumber(*this, IDC_EDIT_TIME);
    m_setting.nGalleryImgIntervalFrame = dlg_gallery::ReadNumber(*this, IDC_EDIT_FRAME);
    m_setting.bGalleryIncludeSub = IsDlgButtonChecked(IDC_CHECK_SUBTITLE) == BST_CHECKED;
    OnRatioChanged();
}

void DlgTabGallery::Lock(bool lock) {
    dlg_gallery::LockControls(*this,
                              {IDC_RADIO_IMGCNT, IDC_RADIO_TIME, IDC_RADIO_FRAME, IDC_RADIO_ALLFRAME, IDC_EDIT_IMGCNT,
                               IDC_EDIT_TIME, IDC_EDIT_FRAME, IDC_SPIN_IMGCNT, IDC_SPIN_TIME, IDC_SPIN_FRAME,
                               IDC_CHECK_SUBTITLE},
                              lock, m_saved);
}

// ---------------------------------------------------------------- sheet page

BEGIN_MESSAGE_MAP(DlgTabSnapshot, CDialog)
ON_EN_CHANGE(IDC_EDIT_PERLINE_IMG_CNT, OnPerRowChanged)
ON_EN_CHANGE(IDC_EDIT_PERPOST_IMG_CNT, OnRowsChanged)
ON_EN_CHANGE(IDC_EDIT_TOTAL_IMG_CNT, OnTotalChanged)
ON_EN_CHANGE(IDC_EDIT_IMG_SIZE, OnWidthChanged)
ON_EN_KILLFOCUS(IDC_EDIT_IMG_SIZE, OnWidthLeft)
ON_EN_CHANGE(IDC_EDIT_FONTSIZE, OnFontSizeChanged)
ON_BN_CLICKED(IDC_RD_CHAR_BIG, OnSizeStep)
ON_BN_CLICKED(IDC_RD_CHAR_NORMAL, OnSizeStep)
ON_BN_CLICKED(IDC_RD_CHAR_SMALL, OnSizeStep)
END_MESSAGE_MAP()

DlgTabSnapshot::DlgTabSnapshot(CGlobalSetting& setting, CWnd* parent) : CDialog(IDD, parent), m_setting(setting) {
    RegisterTemplate();
}

void DlgTabSnapshot::RegisterTemplate() {
    static std::once_flag once;
    std::call_once(once, [] {
        using dlg_gallery::Item;
        using dlg_gallery::kLabel;
        using dlg_gallery::kNumber;
        using dlg_gallery::kRadio;
        using dlg_gallery::kSpin;
        // The four spins have bare numbers as ids, and the rest of the class uses the same ones:
        // 962 for images per row, 965 for rows, 968 for the total and 977 for the font size. The
        // font combo is owner-drawn, so it needs CBS_HASSTRINGS for its lines to be readable as
        // text.
        std::vector<DialogItemTemplate> items = {
            Item(WC_BUTTONW, L"Organization", IDC_GROUP_SIZE, BS_GROUPBOX, 4, 2, 120, 92),
            Item(WC_STATICW, L"Arrangement (H x V):", IDC_ST_PERLINE_IMG_CNT, kLabel, 10, 14, 110, 9),
            Item(WC_EDITW, L"", IDC_EDIT_PERLINE_IMG_CNT, kNumber, 10, 25, 30, 12),
            Item(UPDOWN_CLASSW, L"", 962, kSpin, 40, 25, 10, 12),
            Item(WC_STATICW, L"x", IDC_ST_MUL, kLabel, 54, 27, 8, 9),
            Item(WC_EDITW, L"", IDC_EDIT_PERPOST_IMG_CNT, kNumber, 64, 25, 30, 12),
            Item(UPDOWN_CLASSW, L"", 965, kSpin, 94, 25, 10, 12),
            Item(WC_STATICW, L"Total Snapshots:", IDC_ST_TOTAL_IMG_CNT, kLabel, 10, 42, 110, 9),
            Item(WC_EDITW, L"", IDC_EDIT_TOTAL_IMG_CNT, kNumber, 10, 53, 40, 12),
            Item(UPDOWN_CLASSW, L"", 968, kSpin, 50, 53, 10, 12),
            Item(WC_STATICW, L"Image horizontal size:", IDC_ST_IMGSIZE, kLabel, 10, 69, 110, 9),
            Item(WC_EDITW, L"", IDC_EDIT_IMG_SIZE, kNumber, 10, 79, 40, 12),
            Item(WC_STATICW, L"px", IDC_ST_IMGSIZE_PIXEL, kLabel, 54, 81, 20, 9),
            Item(WC_BUTTONW, L"File Info", IDC_GROUP_FILEINFO, BS_GROUPBOX, 128, 2, 152, 92),
            Item(WC_STATICW, L"Font:", IDC_ST_FONT, kLabel, 134, 14, 40, 9),
            Item(WC_COMBOBOXW, L"", IDC_COMBO_FONT,
                 WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS, 134, 24, 140, 100),
            Item(WC_STATICW, L"Font size:", IDC_ST_FONTSIZE, kLabel, 134, 43, 56, 9),
            Item(WC_EDITW, L"", IDC_EDIT_FONTSIZE, kNumber, 192, 41, 30, 12),
            Item(UPDOWN_CLASSW, L"", 977, kSpin, 222, 41, 10, 12),
            Item(WC_BUTTONW, L"Large", IDC_RD_CHAR_BIG, kRadio | WS_GROUP, 134, 58, 42, 10),
            Item(WC_BUTTONW, L"Normal", IDC_RD_CHAR_NORMAL, kRadio, 178, 58, 50, 10),
            Item(WC_BUTTONW, L"Small", IDC_RD_CHAR_SMALL, kRadio, 230, 58, 44, 10),
            Item(WC_BUTTONW, L"Show play time on each thumbnail", IDC_CHECK_PLAYTIME,
                 WS_TABSTOP | BS_AUTOCHECKBOX, 134, 74, 144, 10),
        };
        dlg_gallery::RegisterPage(IDD_TAB_SNAPSHOT, std::move(items));
    });
}

int DlgTabSnapshot::Number(int id) const { return dlg_gallery::ReadNumber(*this, id); }

// Number gives 0 both for an empty edit and for a typed 0. This tells them apart, so that handlers
// can leave an edit alone while the user is retyping it.
bool DlgTabSnapshot::Empty(int id) const {
    std::wstring text;
    GetDlgItemText(id, text);
    return text.empty();
}

// The edit sends its change notification during SetDlgItemText, so the guard is up when the
// handler runs and the handler returns at once. It is a counter, not a flag, because calls nest:
// OnInitDialog holds it at 1 while this raises it to 2 and back.
void DlgTabSnapshot::SetNumber(int id, int value) {
    ++m_guard;
    SetDlgItemText(id, vek::text::FormatPrintf(L"%d", {value}));
    --m_guard;
}

void DlgTabSnapshot::SetSpin(int spinId, int value) {
    HWND spin = ::GetDlgItem(m_hWnd, spinId);
    // Only a changed position is set, so that the updates do not loop.
    if (static_cast<int>(::SendMessageW(spin, UDM_GETPOS32, 0, 0)) != value) {
        // Moving the spin makes it write into its buddy edit, so the same guard is needed here as
        // in SetNumber.
        ++m_guard;
        ::SendMessageW(spin, UDM_SETPOS32, 0, value);
        --m_guard;
    }
}

BOOL DlgTabSnapshot::OnInitDialog() {
    CDialog::OnInitDialog();
    CUILanguage::GetInstance().TranslateDialog(m_hWnd, IDD);
    // Stays raised until the end of the method, so no handler recomputes totals or font size from
    // a half-filled page.
    ++m_guard;
    if (m_setting.nSnapshotImgSize <= 0) m_setting.nSnapshotImgSize = 1;
    // The widest row grows with the sheet width: 1024 pixels allow 15 images, 480 allow 7. Widths
    // below 69 give 0, so the spin's range below is kept at 1 or more and OnPerRowChanged tests
    // the limit before it clamps.
    m_maxPerRow = m_setting.nSnapshotImgSize * 15 / 1024;
    // The 0 for the font size is only a filler. That edit is set further down, once it is known
    // whether a size was stored.
    const struct {
        int spin, edit, low, high, value;
    } spins[] = {{968, IDC_EDIT_TOTAL_IMG_CNT, 1, 2500, m_setting.nSnapshotTotalImg},
                 {962, IDC_EDIT_PERLINE_IMG_CNT, 1, std::max(1, m_maxPerRow), m_setting.nSnapshotPerLineImg},
                 {965, IDC_EDIT_PERPOST_IMG_CNT, 1, 50, m_setting.nSnapshotPerPostImg},
                 {977, IDC_EDIT_FONTSIZE, 5, 50, 0}};
    for (const auto& sp : spins) {
        dlg_gallery::BindSpin(m_hWnd, sp.spin, sp.edit, sp.low, sp.high);
        if (sp.edit != IDC_EDIT_FONTSIZE) {
            // Spin first, edit second: the spin writes its clamped position into the edit, and the
            // stored number then replaces it.
            SetSpin(sp.spin, std::clamp(sp.value, sp.low, sp.high));
            SetNumber(sp.edit, sp.value);
        }
    }
    SetNumber(IDC_EDIT_IMG_SIZE, m_setting.nSnapshotImgSize);
    CheckDlgButton(IDC_CHECK_PLAYTIME, m_setting.bSnapshotPlayTime ? BST_CHECKED : BST_UNCHECKED);
    const int radios[] = {IDC_RD_CHAR_BIG, IDC_RD_CHAR_NORMAL, IDC_RD_CHAR_SMALL};
    if (m_setting.nSnapshotFontMode >= 0 && m_setting.nSnapshotFontMode < 3)
        CheckDlgButton(radios[m_setting.nSnapshotFontMode], BST_CHECKED);
    // The combo may be subclassed and filled only once, even if the page's initialization runs
    // again.
    if (!m_fontsFilled) {
        m_fontList.SubclassDlgItem(IDC_COMBO_FONT, this);
        m_fontList.FillFontList();
        m_fontsFilled = true;
    }
    // Tries the stored face, then the Korean name if the stored one is "Gulim", then Arial, and
    // stops at the first hit. A hit is a line that begins with the face name, so a longer name
    // with the same start also counts.
    int found = -1;
    const int count = m_fontList.GetCount();
    for (const std::wstring& face : {m_setting.sSnapshotFont, std::wstring(m_setting.sSnapshotFont == L"Gulim" ? L"굴림" : L""),
                                     std::wstring(L"Arial")}) {
        // An empty name is a prefix of every line and would select the first font.
        if (face.empty()) continue;
        for (int i = 0; i < count && found < 0; ++i) {
            std::wstring text;
            m_fontList.GetLBText(i, text);
            if (text.rfind(face, 0) == 0) found = i;
        }
        if (found >= 0) break;
    }
    m_fontList.SetCurSel(found >= 0 ? found : 0);
    // A stored size of 0 means that none was chosen yet, and the size is then taken from the
    // width: 1024 gives 2048 / 80 = 25.
    if (m_setting.nSnapshotFontSize != 0) {
        SetNumber(IDC_EDIT_FONTSIZE, m_setting.nSnapshotFontSize);
        SetSpin(977, m_setting.nSnapshotFontSize);
    } else {
        const int width = Number(IDC_EDIT_IMG_SIZE);
        SetNumber(IDC_EDIT_FONTSIZE, width * 2 / 80);
        SetSpin(977, width * 2 / 80);
    }
    --m_guard;
    return TRUE;
}

// Computes the font size from the sheet width and the chosen step; a smaller divisor means larger
// letters. At 1024 pixels Large gives 2048 / 70 = 29, Normal 25 and Small 22. With no radio
// checked it counts as Normal. Whatever size was typed before is replaced.
void DlgTabSnapshot::DeriveFontSize() {
    int step = 80;
    if (IsDlgButtonChecked(IDC_RD_CHAR_BIG) == BST_CHECKED) step = 70;
    if (IsDlgButtonChecked(IDC_RD_CHAR_SMALL) == BST_CHECKED) step = 90;
    const int size = Number(IDC_EDIT_IMG_SIZE) * 2 / step;
    SetNumber(IDC_EDIT_FONTSIZE, size);
    SetSpin(977, size);
}

// Brings the limit of images per row and the font size in line with the width. It is called while
// the user types, so widths under 480 are ignored: on the way to 1280 the texts "1", "12" and
// "128" change nothing, and 1280 then sets the limit to 18.
void DlgTabSnapshot::ApplyWidthRule() {
    const int width = Number(IDC_EDIT_IMG_SIZE);
    if (width < 480) return;
    m_maxPerRow = width * 15 / 1024;
    ::SendMessageW(::GetDlgItem(m_hWnd, 962), UDM_SETRANGE32, 1, m_maxPerRow);
    // Only a row that is now too long is shortened; a wider sheet does not add images to the row.
    if (Number(IDC_EDIT_PERLINE_IMG_CNT) > m_maxPerRow) {
        SetNumber(IDC_EDIT_PERLINE_IMG_CNT, m_maxPerRow);
        SetSpin(962, m_maxPerRow);
    }
    DeriveFontSize();
}

// Clamps the row length, applies the width rule and then recomputes the total, in that order,
// because the width rule may shorten the row once more. An emptied edit reads as 0 and becomes 1
// at once.
void DlgTabSnapshot::OnPerRowChanged() {
    if (m_guard) return;
    // std::clamp needs its lower bound to be no greater than the upper one, and a very narrow
    // sheet leaves the limit at 0.
    if (m_maxPerRow >= 1) {
        const int perRow = Number(IDC_EDIT_PERLINE_IMG_CNT);
        if (perRow < 1 || perRow > m_maxPerRow) {
            const int clamped = std::clamp(perRow, 1, m_maxPerRow);
            SetNumber(IDC_EDIT_PERLINE_IMG_CNT, clamped);
            SetSpin(962, clamped);
        }
    }
    ApplyWidthRule();
    const int total = Number(IDC_EDIT_PERLINE_IMG_CNT) * Number(IDC_EDIT_PERPOST_IMG_CNT);
    SetNumber(IDC_EDIT_TOTAL_IMG_CNT, total);
    SetSpin(968, total);
}

// An empty edit is left alone so that a new number can be typed, and the total shows 0 meanwhile.
// Otherwise the rows are held to 1..50 before the total is set to images per row times rows.
void DlgTabSnapshot::OnRowsChanged() {
    if (m_guard) return;
    if (!Empty(IDC_EDIT_PERPOST_IMG_CNT)) {
        const int rows = Number(IDC_EDIT_PERPOST_IMG_CNT);
        if (rows < 1 || rows > 50) {
            SetNumber(IDC_EDIT_PERPOST_IMG_CNT, std::clamp(rows, 1, 50));
            SetSpin(965, std::clamp(rows, 1, 50));
        }
    }
    const int total = Number(IDC_EDIT_PERLINE_IMG_CNT) * Number(IDC_EDIT_PERPOST_IMG_CNT);
    SetNumber(IDC_EDIT_TOTAL_IMG_CNT, total);
    SetSpin(968, total);
}

void DlgTabSnapshot::OnTotalChanged() {
    if (m_guard) return;
    int perRow = Number(IDC_EDIT_PERLINE_IMG_CNT);
    // Keeps the division below from dividing by zero when the row edit is empty.
    if (perRow <= 0) perRow = 1;
    const int total = Number(IDC_EDIT_TOTAL_IMG_CNT);
    // Rounds up to whole rows: a total of 10 with 4 per row gives (10 + 3) / 4 = 3 rows, and the
    // total then becomes 12. A total of 0 gives 0 rows, which the rows' rule raises to 1.
    const int rows = (total + perRow - 1) / perRow;
    // The rows' own rule then sets the total to a whole number of rows.
    SetNumber(IDC_EDIT_PERPOST_IMG_CNT, rows);
    SetSpin(965, rows);
    // Called directly because SetNumber has held back the notification that would have run it.
    OnRowsChanged();
}

// While typing, the width is only held to 1..4096 and may be empty. The real minimum of 480 waits
// for OnWidthLeft, since enforcing it here would change the number after its first digit.
void DlgTabSnapshot::OnWidthChanged() {
    if (m_guard) return;
    if (!Empty(IDC_EDIT_IMG_SIZE)) {
        const int width = Number(IDC_EDIT_IMG_SIZE);
        if (width < 1 || width > 4096) SetNumber(IDC_EDIT_IMG_SIZE, std::clamp(width, 1, 4096));
    }
    ApplyWidthRule();
}

// Leaving the edit enforces 480..4096, and an empty edit becomes 480. ApplyWidthRule therefore
// gets past its own test for small widths here.
void DlgTabSnapshot::OnWidthLeft() {
    const int width = Number(IDC_EDIT_IMG_SIZE);
    if (Empty(IDC_EDIT_IMG_SIZE) || width < 480 || width > 4096) SetNumber(IDC_EDIT_IMG_SIZE, std::clamp(width, 480, 4096));
    ApplyWidthRule();
}

// An empty edit is left for the user to fill. Any number is clamped at once, so "3" becomes 5 and
// "72" becomes 50.
void DlgTabSnapshot::OnFontSizeChanged() {
    if (m_guard || Empty(IDC_EDIT_FONTSIZE)) return;
    const int size = Number(IDC_EDIT_FONTSIZE);
    if (size < 5 || size > 50) SetNumber(IDC_EDIT_FONTSIZE, std::clamp(size, 5, 50));
}

void DlgTabSnapshot::OnSizeStep() { DeriveFontSize(); }

void DlgTabSnapshot::Store() {
    const int radios[] = {IDC_RD_CHAR_BIG, IDC_RD_CHAR_NORMAL, IDC_RD_CHAR_SMALL};
    // The index follows the order Large, Normal, Small, the same as in OnInitDialog. With no radio
    // checked the stored mode is kept.
    for (int i = 0; i < 3; ++i)
        if (IsDlgButtonChecked(radios[i]) == BST_CHECKED) m_setting.nSnapshotFontMode = i;
    m_setting.nSnapshotTotalImg = Number(IDC_EDIT_TOTAL_IMG_CNT);
    m_setting.nSnapshotPerLineImg = Number(IDC_EDIT_PERLINE_IMG_CNT);
    m_setting.nSnapshotPerPostImg = Number(IDC_EDIT_PERPOST_IMG_CNT);
    m_setting.nSnapshotImgSize = Number(IDC_EDIT_IMG_SIZE);
    m_setting.nSnapshotFontSize = Number(IDC_EDIT_FONTSIZE);
    m_setting.bSnapshotPlayTime = IsDlgButtonChecked(IDC_CHECK_PLAYTIME) == BST_CHECKED;
    const int index = m_fontList.GetCurSel();
    // Both the position and the name of the font are stored, but OnInitDialog searches by name,
    // since the position depends on the installed fonts. Without a selection the stored name is
    // kept.
    m_setting.nSnapshotFont = index;
    if (index >= 0) m_fontList.GetLBText(index, m_setting.sSnapshotFont);
}

void DlgTabSnapshot::Lock(bool lock) {
    dlg_gallery::LockControls(*this,
                              {IDC_EDIT_PERLINE_IMG_CNT, 962, IDC_EDIT_PERPOST_IMG_CNT, 965, IDC_EDIT_TOTAL_IMG_CNT, 968,
                               IDC_EDIT_IMG_SIZE, IDC_COMBO_FONT, IDC_EDIT_FONTSIZE, 977, IDC_RD_CHAR_BIG,
                               IDC_RD_CHAR_NORMAL, IDC_RD_CHAR_SMALL, IDC_CHECK_PLAYTIME},
                              lock, m_saved);
}

// ---------------------------------------------------------------- the dialog

BEGIN_MESSAGE_MAP(DlgGalleryAndSnapshot, CDialog)
ON_WM_CLOSE()
ON_BN_CLICKED(IDC_BT_START, OnStart)
ON_BN_CLICKED(IDC_BT_CANCEL, OnCloseButton)
ON_BN_CLICKED(IDC_RADIO_SAVE_ORIGIN_DIR, OnSaveLocation)
ON_BN_CLICKED(IDC_RADIO_SAVE_SELDIR, OnSaveLocation)
ON_BN_CLICKED(IDC_BT_SAVEDIR, OnChooseFolder)
ON_BN_CLICKED(IDC_BT_OPENDIR, OnOpenFolder)
ON_NOTIFY(TCN_SELCHANGING, IDC_TAB_GALLERYANDSNAPSHOT, OnTabChanging)
ON_NOTIFY(TCN_SELCHANGE, IDC_TAB_GALLERYANDSNAPSHOT, OnTabChanged)
ON_MESSAGE(dlg_gallery::kMakerReport, OnMakerReport)
ON_MESSAGE(dlg_gallery::kAskQuestion, OnAsk)
ON_REGISTERED_MESSAGE(WM_CLOSE_SNAPSHOT_DIALOG, OnCloseSnapshotDialog)
END_MESSAGE_MAP()

void DlgGalleryAndSnapshot::RegisterTemplate() {
    static std::once_flag once;
    std::call_once(once, [] {
        using dlg_gallery::Item;
        using dlg_gallery::kLabel;
        using dlg_gallery::kPush;
        DialogTemplate t;
        t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
        t.cx = 308;
        t.cy = 262;
        t.caption = L"Image Output";
        t.fontFace = L"MS Shell Dlg";
        t.pointSize = 8;
        // The file name label has SS_NOPREFIX, so that an "&" in a file name is shown instead of
        // underlining the next letter. The status text and the progress bar are part of the
        // template but are hidden until a job prepares.
        t.items = {
            Item(WC_TABCONTROLW, L"", IDC_TAB_GALLERYANDSNAPSHOT, WS_TABSTOP, 7, 7, 294, 120),
            Item(WC_STATICW, L"File:", IDC_ST_FILE, kLabel, 7, 132, 24, 9),
            Item(WC_STATICW, L"", IDC_ST_FILENAME, kLabel | SS_NOPREFIX, 32, 132, 194, 9),
            Item(WC_STATICW, L"", IDC_ST_FILECNT, kLabel, 230, 132, 70, 9),
            Item(WC_BUTTONW, L"Save Location", IDC_GROUP_SAVEPATH, BS_GROUPBOX, 7, 144, 294, 46),
            Item(WC_BUTTONW, L"Folder of the video file", IDC_RADIO_SAVE_ORIGIN_DIR,
                 WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 14, 156, 200, 10),
            Item(WC_BUTTONW, L"Selected folder:", IDC_RADIO_SAVE_SELDIR, WS_TABSTOP | BS_AUTORADIOBUTTON, 14, 171,
                 88, 10),
            Item(WC_EDITW, L"", IDC_EDIT_SAVEDIR, WS_BORDER | ES_AUTOHSCROLL | ES_READONLY, 104, 170, 100, 12),
            Item(WC_BUTTONW, L"Choose...", IDC_BT_SAVEDIR, kPush, 207, 169, 42, 14),
            Item(WC_BUTTONW, L"Open Folder", IDC_BT_OPENDIR, kPush, 251, 169, 46, 14),
            Item(WC_BUTTONW, L"Others", IDC_GROUP_ETC, BS_GROUPBOX, 7, 193, 294, 30),
            Item(WC_STATICW, L"Format:", IDC_ST_FORMAT, kLabel, 14, 207, 30, 9),
            Item(WC_COMBOBOXW, L"", IDC_COMBO_FORMAT, WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 46, 205, 50, 60),
            Item(WC_BUTTONW, L"Open the folder when finished", IDC_CHECK_OPENFOLDER,
                 WS_TABSTOP | BS_AUTOCHECKBOX, 104, 206, 172, 10),
            Item(WC_STATICW, L"processing...", IDC_ST_STATS, kLabel, 7, 229, 176, 9),
            Item(PROGRESS_CLASSW, L"", IDC_PROGRESS_MAKE, WS_BORDER, 7, 241, 176, 10),
            Item(WC_BUTTONW, L"Start", IDC_BT_START, kPush | BS_DEFPUSHBUTTON, 208, 240, 44, 14),
            Item(WC_BUTTONW, L"Close", IDC_BT_CANCEL, kPush, 257, 240, 44, 14),
        };
        vek::ui::RegisterDialogResource(MAKEINTRESOURCEW(IDD_GALLERYANDSNAPSHOT), t);
    });
}

DlgGalleryAndSnapshot::DlgGalleryAndSnapshot(CGraphMain* graph, CWnd* parent)
    : DlgGalleryAndSnapshot(graph, g_setting, parent) {}

DlgGalleryAndSnapshot::DlgGalleryAndSnapshot(CGraphMain* graph, CGlobalSetting& setting, CWnd* parent)
    : CDialog(IDD, parent), m_gallery(setting), m_snapshot(setting), m_setting(setting) {
    RegisterTemplate();
    m_sheetMaker = std::make_unique<SnapshotMaker>(this, new GraphWrapperPlayer(parent, graph, &setting));
    m_galleryMaker = std::make_unique<GalleryMaker>(this, new GraphWrapperPlayer(parent, graph, &setting));
    m_galleryMaker->m_checkExisting = 1;
    // Both makers get the same settings, question and folder callbacks, so the job start does not
    // need to know which of them is current.
    for (GalleryBase* maker : {static_cast<GalleryBase*>(m_sheetMaker.get()), static_cast<GalleryBase*>(m_galleryMaker.get())}) {
        maker->SetSetting(&setting);
        // The question is asked on the dialog's thread while the worker waits.
        maker->SetAsker([this](const std::wstring& text, const std::wstring& caption) {
            dlg_gallery::Question question{text, caption};
            // This runs on the worker, while the dialog's thread sets and clears the handle, hence
            // the atomic load. With no window the answer is IDNO, so the worker does not wait for
            // a dialog that is not there.
            HWND window = m_reportWindow.load();
            if (!window) return static_cast<int>(IDNO);
            return static_cast<int>(
                ::SendMessageW(window, dlg_gallery::kAskQuestion, 0, reinterpret_cast<LPARAM>(&question)));
        });
        maker->SetFolderOpener([](const std::wstring& folder) { TheGalleryDialogHost().openFolder(folder); });
    }
}

DlgGalleryAndSnapshot::~DlgGalleryAndSnapshot() {
    // A probe or a subtitle conversion still under way never answers.
    if (m_mediaCheck) m_mediaCheck->Cancel();
    if (m_subtitleLookup) m_subtitleLookup->Cancel();
    // The makers' workers end before the makers (and this listener) go; a
    // report or question sent meanwhile finds no window.
    m_reportWindow.store(nullptr);
    for (GalleryBase* maker : {static_cast<GalleryBase*>(m_sheetMaker.get()), static_cast<GalleryBase*>(m_galleryMaker.get())}) {
        // Cancel comes first, so that Join waits for a worker that has been told to stop and not
        // for the whole job.
        maker->Cancel();
        maker->Join();
    }
}

// Takes the media that is playing in the main window. A local file is probed right here, while a
// network address is only noted and probed in the background by OnInitDialog, because it could
// block for long. With no media the item list stays empty and the dialog closes itself on opening.
void DlgGalleryAndSnapshot::LoadMediaInfo() {
    const std::wstring path = TheGalleryDialogHost().currentMediaPath();
    if (path.empty()) return;
    if (IsNetworkUrl(path)) {
        m_pendingMediaPath = path;
        return;
    }
    bool network = false;
    AddMediaItem(path, CheckMediaFormat(path, &network));
}

// An unsupported code adds nothing; callers notice this by finding items still empty.
void DlgGalleryAndSnapshot::AddMediaItem(const std::wstring& path, int code) {
    if (!GalleryFormatSupported(code)) return;
    GalleryDialogHost& host = TheGalleryDialogHost();
    GalleryMediaItem item;
    item.path = path;
    item.formatCode = code;
    item.frameRate = 29.97;
    item.fileName = Yul::GetFileNameFromPath(path);
    // Trailing separators are cut off, "/v/clips/" becoming "/v/clips", but one character is kept
    // so that the root "/" does not turn into an empty string.
    std::wstring folder = Yul::GetFolderFromPath(path);
    while (folder.size() > 1 && (folder.back() == L'/' || folder.back() == L'\\')) folder.pop_back();
    item.folder = folder;
    const SIZE size = host.videoSize();
    item.videoWidth = size.cx;
    item.videoHeight = size.cy;
    // Whole megabytes, rounded down: a file of 1572864 bytes, which is one and a half, shows as
    // 1MB.
    item.sizeText = vek::text::FormatPrintf(L"..., ..., %dMB", {static_cast<long long>(Yul::GetFileSize64(path) / (1 << 20))});
    // The item has to be in the list before the lookup starts, since the answer may come during
    // the call and OnSubtitlePath writes into the first item.
    items.push_back(item);
    // A RealText or SubRip subtitle is converted to SAMI on a thread of its
    // own: the dialog shows meanwhile, and nothing starts until it is in.
    m_subtitleLookup =
        host.currentSubtitlePath([this](const std::wstring& subtitle) { OnSubtitlePath(subtitle); });
    // Without a window yet there is no button to disable; ShowMediaItems looks at the pending
    // lookup again when it sets the button.
    if (m_subtitleLookup && m_hWnd) ::EnableWindow(::GetDlgItem(m_hWnd, IDC_BT_START), FALSE);
}

// May run before or after the pages exist. Before, storing the path is enough, as ShowMediaItems
// hands the items to the makers later. The handle is dropped first because a non-null handle means
// "still pending" to OnStart and ShowMediaItems.
void DlgGalleryAndSnapshot::OnSubtitlePath(const std::wstring& subtitle) {
    m_subtitleLookup.reset();
    if (items.empty()) return;
    items.front().subtitlePath = subtitle;
    if (!m_pagesMade) return;
    // The pages are up: the makers take the item again, and the job can start.
    for (GalleryBase* maker :
         {static_cast<GalleryBase*>(m_sheetMaker.get()), static_cast<GalleryBase*>(m_galleryMaker.get())})
        maker->SetItems(items);
    if (m_hWnd) ::EnableWindow(::GetDlgItem(m_hWnd, IDC_BT_START), TRUE);
}

// The base OnInitDialog runs this, so the three members are attached to their controls before any
// other code uses them.
void DlgGalleryAndSnapshot::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_TAB_GALLERYANDSNAPSHOT, m_tab);
    DDX_Control(pDX, IDC_COMBO_FORMAT, m_format);
    DDX_Control(pDX, IDC_PROGRESS_MAKE, m_progress);
}

// Has three outcomes: an item is known and the dialog is filled at once, a network address is
// probed first and the dialog is filled from the callback, or there is nothing to show and it ends
// immediately.
BOOL DlgGalleryAndSnapshot::OnInitDialog() {
    CDialog::OnInitDialog();
    CUILanguage::GetInstance().TranslateDialog(m_hWnd, IDD);
    m_reportWindow.store(m_hWnd);
    if (items.empty() && !m_pendingMediaPath.empty()) {
        // A copy for the two lambdas, so that they do not depend on the member while the probe is
        // running.
        const std::wstring path = m_pendingMediaPath;
        m_mediaCheck = Yul::BackgroundWork::Start<int>(
            [path] {
                bool network = false;
                return CheckMediaFormat(path, &network);
            },
            [this, path](int& code) {
                m_mediaCheck.reset();
                if (!m_hWnd) return;
                AddMediaItem(path, code);
                // The probe found a format that cannot be used, so the dialog closes by itself,
                // just as it does for an unsupported local file.
                if (items.empty()) {
                    EndDialog(0);
                    return;
                }
                ShowMediaItems();
            });
        // If no background work could be started, control falls through to the empty-list test
        // below and the dialog ends.
        if (m_mediaCheck) {
            // Nothing to start until the media is known.
            ::EnableWindow(::GetDlgItem(m_hWnd, IDC_BT_START), FALSE);
            return TRUE;
        }
    }
    if (items.empty()) {
        EndDialog(0);
        return TRUE;
    }
    ShowMediaItems();
    return TRUE;
}

// Fills the dialog once the media is known, either from OnInitDialog or from the probe's callback.
// It reads items.front(), so the list must not be empty.
void DlgGalleryAndSnapshot::ShowMediaItems() {
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_BT_START), m_subtitleLookup ? FALSE : TRUE);
    CWnd* label = GetDlgItem(IDC_ST_FILENAME);
    RECT labelRect{};
    if (label) ::GetClientRect(label->m_hWnd, &labelRect);
    HDC dc = ::GetDC(m_hWnd);
    // A fresh device context carries a default font. Measuring with it would give widths that do
    // not match what the label draws, so the dialog's font is selected first and the old one put
    // back before the release.
    HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessage(WM_GETFONT)));
    const std::wstring shown = ShortenForLabel(items.front().fileName, [&](const std::wstring& text) {
        SIZE size{};
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
        return size.cx < labelRect.right - labelRect.left;
    });
    SelectObject(dc, oldFont);
    ::ReleaseDC(m_hWnd, dc);
    SetDlgItemText(IDC_ST_FILENAME, shown);
    // The label names only the first file, so the count gives the others: three items show as 2.
    if (items.size() >= 2)
        SetDlgItemText(IDC_ST_FILECNT,
                       vek::text::FormatPrintf(L"%s %d %s", {dlg_gallery::Text(L"TEXT_GALLERYDLG_ST_FILENUM"),
                                                            static_cast<int>(items.size() - 1),
                                                            dlg_gallery::Text(L"TEXT_GALLERYDLG_ST_FILENUMEX")}));
    for (GalleryBase* maker : {static_cast<GalleryBase*>(m_sheetMaker.get()), static_cast<GalleryBase*>(m_galleryMaker.get())}) {
        maker->SetItems(items);
        maker->SetOwner(this);
        maker->SetStartOffset(0);
    }
    // If either page fails, the one that was made is destroyed again and m_pagesMade stays false.
    // OnStart then refuses to run and StoreSettings skips the pages.
    if (!m_gallery.Create(DlgTabGallery::IDD, &m_tab) || !m_snapshot.Create(DlgTabSnapshot::IDD, &m_tab)) {
        if (m_gallery.m_hWnd) m_gallery.DestroyWindow();
        if (m_snapshot.m_hWnd) m_snapshot.DestroyWindow();
        return;
    }
    m_pagesMade = true;
    m_tab.AddTab(&m_gallery, dlg_gallery::Text(L"TEXT_GALLERYDLG_TB_GALLERY").c_str());
    m_tab.AddTab(&m_snapshot, dlg_gallery::Text(L"TEXT_GALLERYDLG_TB_SNAPSHOT").c_str());
    // Any value but 0 selects the second tab, so an odd value cannot leave the dialog without a
    // page.
    const int tab = initialTab == 0 ? 0 : 1;
    m_tab.SetCurSel(tab);
    m_tab.PlaceCurrentPage();
    m_gallery.ShowWindow(tab == 0 ? SW_SHOW : SW_HIDE);
    m_snapshot.ShowWindow(tab == 1 ? SW_SHOW : SW_HIDE);
    SelectMaker(tab);
    m_progress.ShowWindow(SW_HIDE);
    GetDlgItem(IDC_ST_STATS)->ShowWindow(SW_HIDE);
    // The position in this list is the format number kept in the settings and passed in the job: 0
    // BMP, 1 JPG, 2 PNG. Reordering it would change the meaning of stored settings.
    for (const wchar_t* name : {L"BMP", L"JPG", L"PNG"}) m_format.AddString(name);
    m_format.SetCurSel(m_setting.nGalleryFormat);
    CheckDlgButton(IDC_CHECK_OPENFOLDER, m_setting.bGalleryAfterOpenFolder ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(m_setting.nGallerySavePath == 0 ? IDC_RADIO_SAVE_ORIGIN_DIR : IDC_RADIO_SAVE_SELDIR, BST_CHECKED);
    SetDlgItemText(IDC_EDIT_SAVEDIR, m_setting.sGallerySavePath);
    OnSaveLocation();
    // The chosen-folder radio gives 17 pixels to the folder edit.
    for (const auto& [id, leftDelta, rightDelta] : {std::tuple{IDC_RADIO_SAVE_SELDIR, 0, -17}, std::tuple{IDC_EDIT_SAVEDIR, -17, 0}}) {
        CWnd* control = GetDlgItem(id);
        if (!control) continue;
        // MoveWindow expects coordinates of the parent's client area, so the screen rectangle is
        // mapped first. A radio 100 wide becomes 83 wide. An edit 120 wide at 117 moves to 100 and
        // becomes 137 wide, so its right edge stays at 237.
        RECT r{};
        ::GetWindowRect(control->m_hWnd, &r);
        ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
        ::MoveWindow(control->m_hWnd, r.left + leftDelta, r.top, r.right - r.left - leftDelta + rightDelta,
                     r.bottom - r.top, TRUE);
    }
}

// m_current only points at one of the two makers and owns nothing. It is null until the first
// call, which is why other methods test it.
void DlgGalleryAndSnapshot::SelectMaker(int tab) {
    m_current = tab == 0 ? static_cast<GalleryBase*>(m_galleryMaker.get()) : static_cast<GalleryBase*>(m_sheetMaker.get());
}

// There is no separate flag: a job counts as running while the Start button shows anything but the
// Start text. OnStart sets the Stop text and the finish report restores it, so nothing else may
// change that caption, and the idle caption must match the text looked up here exactly.
bool DlgGalleryAndSnapshot::Running() const {
    std::wstring caption;
    GetDlgItemText(IDC_BT_START, caption);
    return caption != dlg_gallery::Text(L"TEXT_GALLERYDLG_BT_START");
}

void DlgGalleryAndSnapshot::OnSaveLocation() {
    const BOOL chosen = IsDlgButtonChecked(IDC_RADIO_SAVE_SELDIR) == BST_CHECKED;
    for (int id : {IDC_EDIT_SAVEDIR, IDC_BT_SAVEDIR, IDC_BT_OPENDIR}) ::EnableWindow(::GetDlgItem(m_hWnd, id), chosen);
}

void DlgGalleryAndSnapshot::OnChooseFolder() {
    std::wstring start;
    GetDlgItemText(IDC_EDIT_SAVEDIR, start);
    std::wstring folder =
        TheGalleryDialogHost().browseForFolder(m_hWnd, start, dlg_gallery::Text(L"TEXT_GALLERYDLG_ST_SELFOLDER"));
    if (folder.empty()) return;
    // A slash is added to paths longer than four characters: "/data" becomes "/data/", while
    // "/mnt" stays as it is.
    if (folder.size() > 4 && folder.back() != L'/') folder += L'/';
    SetDlgItemText(IDC_EDIT_SAVEDIR, folder);
}

void DlgGalleryAndSnapshot::OnOpenFolder() {
    std::wstring folder;
    GetDlgItemText(IDC_EDIT_SAVEDIR, folder);
    // A folder typed into the settings earlier may not exist yet, so it is created, with its
    // parents, before it is opened.
    if (!dlg_gallery::IsDirectory(folder)) SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    TheGalleryDialogHost().openFolder(folder);
}

// Stops both makers before the page changes, so neither goes on under the other page. The result 0
// lets the change go ahead.
void DlgGalleryAndSnapshot::OnTabChanging(NMHDR*, LRESULT* result) {
    m_sheetMaker->Cancel();
    m_galleryMaker->Cancel();
    *result = 0;
}

void DlgGalleryAndSnapshot::OnTabChanged(NMHDR*, LRESULT* result) {
    m_progress.ShowWindow(SW_HIDE);
    GetDlgItem(IDC_ST_STATS)->ShowWindow(SW_HIDE);
    const int tab = m_tab.GetCurSel();
    SelectMaker(tab);
    initialTab = tab == 0 ? 0 : 1;
    *result = 0;
}

// The Start button is left out on purpose, since it serves as Stop during a job. The Close button
// and the tab are locked, so neither the page nor the current maker changes under a running job.
void DlgGalleryAndSnapshot::Lock(bool lock) {
    m_gallery.Lock(lock);
    m_snapshot.Lock(lock);
    dlg_gallery::LockControls(*this,
                              {IDC_RADIO_SAVE_ORIGIN_DIR, IDC_RADIO_SAVE_SELDIR, IDC_EDIT_SAVEDIR, IDC_BT_SAVEDIR,
                               IDC_BT_OPENDIR, IDC_CHECK_OPENFOLDER, IDC_COMBO_FORMAT, IDC_BT_CANCEL,
                               IDC_TAB_GALLERYANDSNAPSHOT},
                              lock, m_saved);
}

void DlgGalleryAndSnapshot::StoreSettings() {
    // Closed while its media was still being probed: the controls were never
    // filled from the settings, and nothing the user set is there to keep.
    if (items.empty()) return;
    if (m_pagesMade) {
        m_gallery.Store();
        m_snapshot.Store();
    }
    m_setting.nGallerySavePath = IsDlgButtonChecked(IDC_RADIO_SAVE_ORIGIN_DIR) == BST_CHECKED ? 0 : 1;
    GetDlgItemText(IDC_EDIT_SAVEDIR, m_setting.sGallerySavePath);
    m_setting.bGalleryAfterOpenFolder = IsDlgButtonChecked(IDC_CHECK_OPENFOLDER) == BST_CHECKED;
    m_setting.nGalleryFormat = m_format.GetCurSel();
}

// One button does both jobs. While a job runs it only asks for a cancel; the caption and the
// controls come back when the finish report arrives, not here.
void DlgGalleryAndSnapshot::OnStart() {
    if (Running()) {
        if (m_current) m_current->Cancel();
        return;
    }
    // Nothing starts before the pages are up and the subtitle is known (Enter
    // comes here with the button disabled).
    if (!m_pagesMade || m_subtitleLookup) return;
    GalleryJobSettings job;
    const int tab = m_tab.GetCurSel();
    SelectMaker(tab);
    if (tab == 0) {
        const int mode = m_gallery.CheckedMode();
        job.mode = mode < 0 ? 0 : mode;
        const int edits[] = {IDC_EDIT_IMGCNT, IDC_EDIT_TIME, IDC_EDIT_FRAME};
        // Mode 3, all frames, has no number of its own, and edits has just three entries, so the
        // test also keeps the index inside the array.
        job.value = job.mode < 3 ? static_cast<float>(dlg_gallery::ReadNumber(m_gallery, edits[job.mode])) : 0.0f;
        job.withSubtitles = m_gallery.IsDlgButtonChecked(IDC_CHECK_SUBTITLE) == BST_CHECKED;
    } else {
        // The sheet uses the number-of-images mode, with the total as its value. A total of 0 is
        // raised to 1.
        job.mode = 0;
        const int total = m_snapshot.Number(IDC_EDIT_TOTAL_IMG_CNT);
        job.value = static_cast<float>(total <= 0 ? 1 : total);
        job.columns = m_snapshot.Number(IDC_EDIT_PERLINE_IMG_CNT);
        job.rows = m_snapshot.Number(IDC_EDIT_PERPOST_IMG_CNT);
        job.sheetWidth = m_snapshot.Number(IDC_EDIT_IMG_SIZE);
        job.information = 1;
        job.timeStamps = m_snapshot.IsDlgButtonChecked(IDC_CHECK_PLAYTIME) == BST_CHECKED;
        const int font = m_snapshot.m_fontList.GetCurSel();
        if (font >= 0) m_snapshot.m_fontList.GetLBText(font, job.fontFace);
        job.fontSize = m_snapshot.Number(IDC_EDIT_FONTSIZE);
    }
    job.format = m_format.GetCurSel();
    job.openFolder = IsDlgButtonChecked(IDC_CHECK_OPENFOLDER) == BST_CHECKED;
    if (IsDlgButtonChecked(IDC_RADIO_SAVE_ORIGIN_DIR) == BST_CHECKED)
        job.destination = kGalleryOriginDir;
    else
        GetDlgItemText(IDC_EDIT_SAVEDIR, job.destination);
    if (job.destination != kGalleryOriginDir && !dlg_gallery::IsDirectory(job.destination))
        SHCreateDirectoryExW(nullptr, job.destination.c_str(), nullptr);
    // The result of creating the folder is not looked at; this second test decides. It also
    // catches an empty path, and the job is refused before anything is locked.
    if (job.destination != kGalleryOriginDir && !dlg_gallery::IsDirectory(job.destination)) {
        MessageDlg(m_hWnd, dlg_gallery::Text(L"TEXT_INVALID_DST_FOLDER"), GetProductDisplayName(), MB_OK, 0);
        return;
    }
    // The controls are locked before the worker starts, and a refused start restores them.
    Lock(true);
    if (!m_current->Start(job)) {
        Lock(false);
        return;
    }
    // Reports are posted, so a job that ends very quickly still has its finish message waiting in
    // the queue while this caption is set.
    SetDlgItemText(IDC_BT_START, dlg_gallery::Text(L"TEXT_GALLERYDLG_BT_STOP"));
    StoreSettings();
}

// Unlike the title-bar close, this saves the controls to the settings before the dialog ends.
void DlgGalleryAndSnapshot::OnCloseButton() {
    StoreSettings();
    Lock(false);
    if (m_current) m_current->Cancel();
    EndDialog(0);
}

void DlgGalleryAndSnapshot::OnOK() {
    // Enter presses the default button.
    OnStart();
}

void DlgGalleryAndSnapshot::OnCancel() {
    // Escape during a job acts as the title-bar close: the dialog may only end
    // once the worker has ended.
    OnClose();
}

void DlgGalleryAndSnapshot::OnClose() {
    if (Running()) {
        const int answer = MessageDlg(m_hWnd, dlg_gallery::Text(L"TEXT_GALLERY_MB_CLOSE"), GetProductDisplayName(),
                                      MB_YESNO | MB_ICONQUESTION, 0);
        if (answer == IDNO) return;
        // Set before the cancel, so that the finish report finds it and closes the dialog. The
        // worker cannot be left behind, because the window stays until that report.
        closeWhenFinished = true;
        if (m_current) m_current->Cancel();
        return;
    }
    EndDialog(IDCANCEL);
}

// Stops the running job without asking the user; the finish report then closes the dialog.
LRESULT DlgGalleryAndSnapshot::OnCloseSnapshotDialog(WPARAM, LPARAM) {
    closeWhenFinished = true;
    if (m_current) m_current->Cancel();
    return 0;
}

// The makers call this and the next two methods from their worker. Posting keeps the worker from
// waiting for the dialog and leaves all control updates to the dialog's thread.
void DlgGalleryAndSnapshot::OnPrepare(int total) {
    if (HWND window = m_reportWindow.load()) ::PostMessageW(window, dlg_gallery::kMakerReport, dlg_gallery::kPrepare, total);
}

void DlgGalleryAndSnapshot::OnProgress(int count, bool itemStarted) {
    HWND window = m_reportWindow.load();
    // A report that merely announces the start of an item is dropped, so only the count of
    // finished work moves the bar.
    if (!itemStarted && window) ::PostMessageW(window, dlg_gallery::kMakerReport, dlg_gallery::kProgress, count);
}

void DlgGalleryAndSnapshot::OnFinish(int result) {
    if (HWND window = m_reportWindow.load()) ::PostMessageW(window, dlg_gallery::kMakerReport, dlg_gallery::kFinish, result);
}

LRESULT DlgGalleryAndSnapshot::OnMakerReport(WPARAM kind, LPARAM value) {
    CWnd* status = GetDlgItem(IDC_ST_STATS);
    const int v = static_cast<int>(value);
    if (kind == dlg_gallery::kPrepare) {
        m_progress.ShowWindow(SW_SHOW);
        status->ShowWindow(SW_SHOW);
        m_progress.SetRange(0, static_cast<short>(v));
        m_progress.SetPos(0);
        SetDlgItemText(IDC_ST_STATS, dlg_gallery::Text(L"TEXT_GALLERYDLG_ST_ONPREPARE"));
    } else if (kind == dlg_gallery::kProgress) {
        m_progress.SetPos(v);
        int low = 0, high = 0;
        m_progress.GetRange(low, high);
        // A count of 37 in a range of 120 gives 30, as the fraction is cut off. An empty range
        // gives 0 instead of dividing by zero.
        const int percent = high > 0 ? static_cast<int>(static_cast<double>(v) / high * 100) : 0;
        SetDlgItemText(IDC_ST_STATS, vek::text::FormatPrintf(L"%s (%d%c)", {dlg_gallery::Text(L"TEXT_GALLERYDLG_ST_ONPORG"),
                                                                           percent, static_cast<int>(L'%')}));
    } else if (kind == dlg_gallery::kFinish) {
        // The finish message is posted by a worker that may still be on its way out. Joining it
        // first makes sure it is gone before the controls allow another start or the dialog
        // closes.
        if (m_current) m_current->Join();
        m_progress.ShowWindow(SW_HIDE);
        status->ShowWindow(SW_SHOW);
        SetDlgItemText(IDC_BT_START, dlg_gallery::Text(L"TEXT_GALLERYDLG_BT_START"));
        // Only the result 2 shows the failure text; other results, whatever they are, show the
        // completion text.
        SetDlgItemText(IDC_ST_STATS, dlg_gallery::Text(v == 2 ? L"TEXT_GALLERYDLG_ST_FAILED" : L"TEXT_GALLERYDLG_ST_COMPLETE"));
        Lock(false);
        // The caption is back to Start by now, so the posted WM_CLOSE reaches OnClose with no job
        // running and ends the dialog without a question.
        if (closeWhenFinished) {
            closeWhenFinished = false;
            PostMessage(WM_CLOSE);
        }
    }
    return 0;
}

// Runs on the dialog's thread while the worker waits in SendMessageW, so the pointer stays valid
// for as long as the box is open. The button the user picks goes back to the worker as the return
// value.
LRESULT DlgGalleryAndSnapshot::OnAsk(WPARAM, LPARAM request) {
    const auto* question = reinterpret_cast<const dlg_gallery::Question*>(request);
    return MessageDlg(m_hWnd, question->text, question->caption, MB_YESNO | MB_ICONQUESTION, 0);
}
