// The play-information dialog (modeless, one at a time, refreshed as media
// opens and closes) and the favourites dialog (modal).

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"
#include "dialogs/DlgFavorite.h"
#include "dialogs/DlgGo.h"
#include "dialogs/DlgPlayInfo.h"
#include "lang/ResourceIds.h"
#include "mainwnd/CommandTable.h"
#include "mainwnd/OsdTexts.h"
#include "platform/text/Format.h"

#include <algorithm>
#include <cmath>
#include <cwchar>

#include <memory>

namespace mainwnd {
// Opens and tracks the play-information window, runs the favourites dialog, and turns a typed time
// into a seek. The information window is reached through m_pPlayInfoDlg, which is set once the
// window exists and cleared before it is torn down, so null means none is open. A time jump runs
// from the current position through AskJumpTime to ParseJumpTime, then to SeekTo and an on-screen
// message. The parser is declared up here because its caller comes before its definition.
bool ParseJumpTime(const std::wstring& text, double& seconds);
} // namespace mainwnd

void CBaseWnd::OnPlayInfo() {
    if (m_pPlayInfoDlg) return;
    auto dialog = std::make_unique<CDlgPlayInfo>(this);
    // When creation fails, the unique_ptr frees the dialog and the member stays null, so the
    // command can be tried again. Ownership passes to the member only after this point.
    if (!dialog->Create(CDlgPlayInfo::IDD, this)) return;
    m_pPlayInfoDlg = dialog.release();
    m_pPlayInfoDlg->CenterWindow();
    m_pPlayInfoDlg->ShowWindow(SW_SHOW);
    m_pPlayInfoDlg->RefreshInfo();
}

void CBaseWnd::RefreshPlayInfoDialog() {
    if (m_pPlayInfoDlg && m_pPlayInfoDlg->m_hWnd) m_pPlayInfoDlg->RefreshInfo();
}

void CBaseWnd::DestroyPlayInfoDialog() {
    if (!m_pPlayInfoDlg) return;
    CDlgPlayInfo* dialog = m_pPlayInfoDlg;
    // Cleared before the window is destroyed: a refresh or a handle request that arrives during
    // DestroyWindow then finds null instead of a dying dialog.
    m_pPlayInfoDlg = nullptr;
    if (dialog->m_hWnd) dialog->DestroyWindow();
    delete dialog;
}

HWND CBaseWnd::GetPlayInfoWindow() {
    return m_pPlayInfoDlg ? m_pPlayInfoDlg->m_hWnd : nullptr;
}

void CBaseWnd::OnFavoriteDialog() {
    // The favourites choose files with the window's own open dialog: its
    // translated filter, its title and its recent folder.
    FavoriteHost& host = TheFavoriteHost();
    // The host object outlives this call, so its previous chooser is kept here and put back once
    // the modal dialog ends. The replacement captures this window and must not stay behind.
    const auto kept = host.chooseFiles;
    host.chooseFiles = [this](HWND owner, const std::wstring& folder, std::vector<std::wstring>& paths) {
        std::list<std::wstring> files;
        if (!ShowOpenFileDialog(files, owner ? CWnd::FromHandle(owner) : this, 0, folder)) return false;
        paths.assign(files.begin(), files.end());
        return true;
    };
    CDlgFavorite dialog(g_setting, this);
    RunModalDialog(dialog);
    host.chooseFiles = kept;
}

bool CBaseWnd::AskJumpTime(std::wstring& text) {
    CDlgGo dialog(this);
    dialog.m_strTime = text;
    if (dialog.DoModal() != IDOK) return false;
    text = dialog.m_strTime;
    return true;
}

void CBaseWnd::OnGoToTime() {
    const double now = GetPositionSeconds();
    const int whole = static_cast<int>(now);
    int ms = static_cast<int>(std::lround((now - whole) * 1000));
    int secondsOfDay = whole;
    // Rounding can carry into the next second: 59.9996 gives whole 59 and ms 1000, which becomes
    // 60 and 0, shown as 00:01:00.000.
    if (ms >= 1000) {
        ms -= 1000;
        ++secondsOfDay;
    }
    std::wstring text = vek::text::FormatPrintf(
        L"%02d:%02d:%02d.%03d", {secondsOfDay / 3600, secondsOfDay / 60 % 60, secondsOfDay % 60, ms});
    if (!AskJumpTime(text)) return;
    double target = 0;
    if (!mainwnd::ParseJumpTime(text, target) || target < 0) return;
    if (!SeekTo(target, 0)) return;
    // The position is read back after the seek, so the message is built from what the player
    // reports and not from the typed time.
    const double at = GetPositionSeconds();
    const int s = static_cast<int>(at);
    ShowOsdText(0, vek::text::FormatPrintf(mainwnd::StringTable(L"lang_Seek"),
                                           {s / 3600, s / 60 % 60, s % 60, GetPositionPercentText(-1)}));
}

namespace mainwnd {

// "h:m:s.fff", "m:s" or "s" read from the right, or "h:m:s:ms", the form the
// dialog's own message asks for; false for text that is not a time.
bool ParseJumpTime(const std::wstring& text, double& seconds) {
    // An empty part counts as zero, so ":30" is 30 seconds and an empty text is 0. Otherwise the
    // whole part must be a finite number; trailing characters make it fail.
    auto number = [](const std::wstring& part, double& value) {
        if (part.empty()) {
            value = 0;
            return true;
        }
        wchar_t* end = nullptr;
        value = std::wcstod(part.c_str(), &end);
        return end && *end == 0 && std::isfinite(value);
    };
    // With three colons the last field is milliseconds, digits only, and the rest goes through
    // this function again with two colons: "0:01:30:250" gives 90 + 250 / 1000 = 90.25.
    if (std::count(text.begin(), text.end(), L':') == 3) {
        const size_t last = text.rfind(L':');
        const std::wstring ms = text.substr(last + 1);
        double whole = 0;
        if (ms.empty() || ms.find_first_not_of(L"0123456789") != std::wstring::npos ||
            !ParseJumpTime(text.substr(0, last), whole))
            return false;
        seconds = whole + std::wcstod(ms.c_str(), nullptr) / 1000;
        return true;
    }
    double s = 0, m = 0, h = 0;
    const size_t last = text.rfind(L':');
    if (!number(last == std::wstring::npos ? text : text.substr(last + 1), s)) return false;
    if (last != std::wstring::npos) {
        const std::wstring rest = text.substr(0, last);
        const size_t before = rest.rfind(L':');
        if (!number(before == std::wstring::npos ? rest : rest.substr(before + 1), m)) return false;
        // With four or more colons, the part left for the hours still holds a colon, so number()
        // refuses it.
        if (before != std::wstring::npos && !number(rest.substr(0, before), h)) return false;
        // Only seconds keep a fraction: "1.5:30" is 90 seconds, not 120. Fields have no upper
        // limit, so "90:00" is 5400.
        m = std::trunc(m);
        h = std::trunc(h);
    }
    seconds = (h * 60 + m) * 60 + s;
    return true;
}

std::span<const CommandRow> InfoDialogCommandRows() {
    using Self = CBaseWnd;
    static const CommandRow rows[] = {
        {ID_PLAYINFO, ID_PLAYINFO, &Self::OnPlayInfo, nullptr},
        {ID_FAVORITE, ID_FAVORITE, &Self::OnFavoriteDialog, nullptr},
        {ID_GO, ID_GO, &Self::OnGoToTime, nullptr},
    };
    // The span only points at the rows; they are static so that they outlive the call.
    return rows;
}

} // namespace mainwnd
