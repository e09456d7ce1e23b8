// The taskbar button or the tray icon, the home page and advertisement links,
// and adding the open file or its folder to the favourites.

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"
#include "app/ProgramIdentity.h"
#include "common/IniFunctions.h"
#include "common/MessageDlg.h"
#include "common/PathFunctions.h"
#include "common/ShellHelpers.h"
#include "lang/ResourceIds.h"
#include "mainwnd/CommandTable.h"
#include "mainwnd/MainWndResources.h"
#include "mainwnd/OsdTexts.h"
#include "platform/ui/WinShell.h"
#include "skin/YXWindowMain.h"

void CBaseWnd::ShowTrayIcon(BOOL reshow) {
    if (!m_hWnd) return;
    if (reshow) ShowWindow(SW_HIDE);
    // Without a tray host the window keeps its taskbar entry: hidden, it
    // would have no way back.
    if (g_setting.bShowTrayIcon != 0 && (g_setting.bShowTrayIcon != 1 || TrayIconShown())) {
        ModifyStyleEx(WS_EX_APPWINDOW, WS_EX_TOOLWINDOW);
        if (g_setting.bShowTrayIcon == 1)
            Yul::SetTrayIcon(m_hWnd, NIM_ADD, ::LoadIconW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(mainwnd::kMainIcon)),
                             GetProductDisplayName());
        UpdateTrayTip();
    } else {
        ModifyStyleEx(WS_EX_TOOLWINDOW, WS_EX_APPWINDOW);
        Yul::SetTrayIcon(m_hWnd, NIM_DELETE, nullptr, L"");
        SetTimer(mainwnd::kTimerTaskbarButtons, 100, nullptr);
    }
    if (reshow) ShowWindow(SW_SHOW);
}

void CBaseWnd::OnHomePage() {
    const std::wstring section = std::wstring(L"URL") + LanguageCodeOf(g_setting.nSettingLanguage);
    const std::wstring url = Yul::AppIniReadString(section, L"URL_APPHOMEPAGE", L"setting.ini");
    if (!url.empty()) OpenUrlExternally(url);
}

// A skin's script asks for the home page through its "OpenHomepage" native:
// the same page as the menu's home-page command. The command takes no text,
// so the script's text chooses nothing.
void OpenHomepage(const wchar_t*) {
    if (auto* w = static_cast<CBaseWnd*>(g_pBaseWnd)) w->OnHomePage();
}

void CBaseWnd::OnAdLink() {
    if (!m_strAdLink.empty()) OpenUrlExternally(m_strAdLink);
}

void CBaseWnd::OnFavouriteAdd(UINT id) {
    if (!HasGraphObject()) return;
    std::wstring path = GraphMediaPath();
    const bool folder = id == ID_FAVORITE_ADDFOLDER;
    if (folder) path = Yul::GetParentFolder(path);
    if (path.empty()) return;
    std::wstring question = mainwnd::StringTable(folder ? L"lang_FavoriteAddFolderAsk" : L"lang_FavoriteAddFileAsk");
    for (size_t at = question.find(L"$str$"); at != std::wstring::npos; at = question.find(L"$str$", at + path.size()))
        question.replace(at, 5, path);
    if (MessageDlg(m_hWnd, question, GetProductDisplayName(), MB_YESNO, 0) != IDYES) return;
    if (folder)
        while (path.size() > 1 && path.back() == L'/') path.pop_back();
    g_setting.AddFavorite(path);
}

namespace mainwnd {

std::span<const CommandRow> WindowStateCommandRows() {
    using Self = CBaseWnd;
    static const CommandRow rows[] = {
        {ID_HOMEPAGE, ID_HOMEPAGE, &Self::OnHomePage, nullptr},
        {ID_AD, ID_AD, &Self::OnAdLink, nullptr},
        {ID_FAVORITE_ADDFILE, ID_FAVORITE_ADDFOLDER, nullptr, &Self::OnFavouriteAdd}, // 1031-1032
    };
    return rows;
}

} // namespace mainwnd
