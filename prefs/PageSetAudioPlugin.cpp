// The Plug-in page: a DSP plug-in ("dsp_*.so") from the chosen folder and one
// of its modules, loaded into the audio path by the main window, and the
// module's own configuration.

#include "prefs/SettingPages.h"

#include "prefs/PrefsLayout.h"
#include "prefs/SettingDlgMain.h"

#include "app/GlobalSetting.h"
#include "app/RegisteredMessages.h"
#include "common/BrowseForFolder.h"
#include "common/MessageDlg.h"
#include "common/UILanguage.h"
#include "dialogs/PluginDsp.h"
#include "lang/ResourceIds.h"
#include "host/BaseWndControl.h"
#include "platform/core/Files.h"
#include "platform/text/Format.h"
#include "platform/text/TextConv.h"

#include <algorithm>
#include <filesystem>

using prefs_page::MainWnd;

namespace {

// DSP plug-ins newer than this header version are not understood.
constexpr int kAudioPluginMaxVersion = 0x2F;

// The plug-in interface hands out its descriptions as char strings in the system code page. A
// missing description becomes an empty text.
std::wstring AudioPluginAnsiText(const char* text) {
    return text ? vek::text::CodePageToWide(CP_ACP, text) : std::wstring();
}

// The "dsp_*.so" files of a folder (no folders), sorted by name.
// The plug-in loader takes a plug-in only from the program's plug-in folder,
// by its name: a file elsewhere would not be the one that loads.
bool LoadsAsItself(const std::wstring& path) {
    // Compares two native paths: the file's own, with links and relative parts resolved, and the
    // one the loader would pick for it. For a path that cannot be resolved, or for which the
    // loader names no file, the answer is no.
    std::error_code error;
    const std::filesystem::path real = std::filesystem::canonical(vek::PathToNative(path), error);
    if (error) return false;
    const std::wstring loaded = CPlugin_dsp::ResolvePluginPath(path);
    return !loaded.empty() && vek::PathToNative(loaded) == real.string();
}

// Uses the error-code forms of the directory calls, so a folder that is missing or unreadable
// gives an empty list instead of an exception. An error midway ends the loop and keeps what was
// found so far.
std::vector<std::wstring> AudioPluginFiles(const std::wstring& folder) {
    std::vector<std::wstring> files;
    std::error_code error;
    const std::filesystem::path native(vek::PathToNative(folder));
    for (std::filesystem::directory_iterator it(native, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // Seven is the length of "dsp_" plus ".so". The length test comes first because it keeps
        // size() - 3 from wrapping around on short names. The comparison is case-sensitive.
        if (name.size() < 7 || name.compare(0, 4, "dsp_") != 0 || name.compare(name.size() - 3, 3, ".so") != 0)
            continue;
        std::error_code typeError;
        if (!it->is_regular_file(typeError)) continue;
        files.push_back(vek::PathFromNative(it->path().string()));
    }
    // Directory order is unspecified; sorting gives the list the same order on each scan.
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

IMPLEMENT_DYNCREATE(CPageSetAudioPlugin, YPropertyPage)

BEGIN_MESSAGE_MAP(CPageSetAudioPlugin, YPropertyPage)
ON_REGISTERED_MESSAGE(WM_LANGUAGECHANGED, OnLanguageChanged)
END_MESSAGE_MAP()

void CPageSetAudioPlugin::RegisterTemplate() {
    prefs_layout::Builder b(IDD_PAGE_AUDIOPLUGIN, prefs_layout::kPageWidth, prefs_layout::kPageHeight);
    b.Heading(IDC_STATIC_310);
    b.Label(IDC_STATIC_311, 7, 24, 316);
    b.Group(IDC_STATIC_312, 5, 38, 320, 186);
    b.Label(IDC_STATIC_313, 12, 50, 306);
    // Read-only, so the folder changes through the browse button, where Browse adds the closing
    // slash and rescans.
    b.Edit(IDC_ED_DSPFOLDER, 12, 63, 246).style |= ES_READONLY;
    b.Push(IDC_BTN_DSPFOLDER, 262, 62, 56, 14);
    b.Add(WC_LISTBOXW, IDC_LB_DSPS, LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 12, 81,
          306, 112)
        .text.clear();
    b.DropList(IDC_CB_DSPMODULES, 12, 200, 240, 100);
    b.Push(IDC_BTN_CONFIG, 258, 199, 60, 14);
    b.Register();
}

CPageSetAudioPlugin::CPageSetAudioPlugin() : YPropertyPage(static_cast<UINT>(IDD_PAGE_AUDIOPLUGIN)) {}

int CPageSetAudioPlugin::GetDialogId() {
    return IDD_PAGE_AUDIOPLUGIN;
}

// Fills the list box and m_paths in step, so that a row number indexes the vector, and selects the
// row of currentPath. It just lists: loading the selected plug-in into the audio path is left to
// LoadSelected.
void CPageSetAudioPlugin::Scan(const std::wstring& currentPath) {
    HWND list = ::GetDlgItem(m_hWnd, IDC_LB_DSPS);
    ::SendMessageW(list, LB_RESETCONTENT, 0, 0);
    m_paths.clear();
    const std::wstring none = prefs_page::Text(L"lang_NotUse");
    ::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(none.c_str()));
    // Row 0 means no plug-in and has an empty path, which LoadSelected passes on as it is.
    m_paths.emplace_back();
    int selection = 0;
    m_foreignPlugins = 0;
    for (const std::wstring& path : AudioPluginFiles(g_setting.sDSPFolder)) {
        // Checked before the plug-in object is created, so a file that the loader would not pick
        // is counted without being opened here. Browse reports the count.
        if (!LoadsAsItself(path)) {
            ++m_foreignPlugins;
            continue;
        }
        // Exists for one pass of the loop, just to read the header. The description is copied into
        // the row's text before the object goes away. Files that do not load, have no header or
        // are too new are left out and not counted as foreign.
        CPlugin_dsp plugin(path);
        const winampDSPHeader* header = plugin.GetHeader();
        if (!plugin.IsLoaded() || !header || header->version > kAudioPluginMaxVersion) continue;
        // Shows the file name alone: "/a/dsp_x.so" gives "dsp_x.so". Without a slash, npos + 1
        // wraps to 0 and the whole path is used.
        const size_t slash = path.find_last_of(L'/');
        const std::wstring text = vek::text::FormatPrintf(
            L"%s   [%s]", {AudioPluginAnsiText(header->description), path.substr(slash + 1)});
        ::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        m_paths.push_back(path);
        // The path has just been added, so its row is the size less one; the first plug-in listed
        // gets row 1. If no path matches, row 0 stays selected.
        if (path == currentPath) selection = static_cast<int>(m_paths.size()) - 1;
    }
    ::SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(selection), 0);
}

// Lists the modules of m_plugin, so LoadSelected must have run before. A row number equals the
// module number, which lets OnCommand pass the combo's selection straight to LoadSelected.
void CPageSetAudioPlugin::FillModules(int selection) {
    HWND list = ::GetDlgItem(m_hWnd, IDC_CB_DSPMODULES);
    ::SendMessageW(list, CB_RESETCONTENT, 0, 0);
    const winampDSPHeader* header = m_plugin ? m_plugin->GetHeader() : nullptr;
    if (header && header->getModule) {
        IBaseWndControl* main = MainWnd();
        // The interface gives no module count; modules are asked for by rising index until a null
        // pointer comes back.
        for (int i = 0;; ++i) {
            winampDSPModule* module = header->getModule(i);
            if (!module) break;
            // The host has to fill in these two fields, as a module relies on them for its parent
            // window and its own library handle.
            module->hwndParent = main ? main->m_hWnd : nullptr;
            module->hDllInstance = m_plugin->Module();
            const std::wstring text = AudioPluginAnsiText(module->description);
            ::SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        }
    }
    ::SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(selection), 0);
}

void CPageSetAudioPlugin::LoadSelected(int module) {
    const auto row = ::SendDlgItemMessageW(m_hWnd, IDC_LB_DSPS, LB_GETCURSEL, 0, 0);
    // With no selection the row is negative, and the empty path stands for no plug-in, as in row
    // 0.
    const std::wstring path = row >= 0 && static_cast<size_t>(row) < m_paths.size() ? m_paths[row] : std::wstring();
    if (IBaseWndControl* main = MainWnd()) m_plugin = main->LoadDspPlugin(path, module);
}

BOOL CPageSetAudioPlugin::OnInitDialog() {
    YPropertyPage::OnInitDialog();
    CUILanguage::GetInstance().TranslateDialog(m_hWnd, IDD_PAGE_AUDIOPLUGIN);
    ::SetDlgItemTextW(m_hWnd, IDC_ED_DSPFOLDER, g_setting.sDSPFolder.c_str());
    // The three steps build on each other: Scan selects the stored plug-in's row, LoadSelected
    // loads the selected row, and FillModules lists what was loaded.
    Scan(g_setting.sCurDSPPath);
    const int module = g_setting.iCurDSPMod;
    LoadSelected(module);
    FillModules(module);
    return TRUE;
}

void CPageSetAudioPlugin::Browse() {
    std::wstring folder =
        Yul::BrowseForFolder(m_hWnd, g_setting.sDSPFolder, prefs_page::Text(L"lang_SelectWinampDspFolder"));
    // An empty result leaves the folder, the list and the loaded plug-in as they were.
    if (folder.empty()) return;
    if (folder.back() != L'/') folder += L'/';
    g_setting.sDSPFolder = folder;
    ::SetDlgItemTextW(m_hWnd, IDC_ED_DSPFOLDER, folder.c_str());
    // If the current plug-in is not in the new folder, Scan falls back to row 0 and LoadSelected
    // then asks for no plug-in. Module 0 is used because the old module number belongs to the
    // previous selection.
    Scan(g_setting.sCurDSPPath);
    LoadSelected(0);
    FillModules(0);
    // Plug-ins the folder holds but the player will not load: the user hears
    // where they must go rather than seeing them missing without a word.
    if (m_foreignPlugins > 0)
        MessageDlg(m_hWnd,
                   vek::text::FormatPrintf(prefs_page::Text(L"lang_DspPluginsOutsidePluginFolder"),
                                           {CPlugin_dsp::PluginFolder()}),
                   SettingMessageCaption(), MB_OK | MB_ICONINFORMATION, 0);
}

// Does nothing when no plug-in is loaded, no module is active or the module offers no
// configuration.
void CPageSetAudioPlugin::Configure() {
    winampDSPModule* module = m_plugin ? m_plugin->GetActiveModule() : nullptr;
    if (!module || !module->Config) return;
    // The module's window belongs to the page while it shows, then to the main window again.
    module->hwndParent = m_hWnd;
    module->Config(module);
    IBaseWndControl* main = MainWnd();
    module->hwndParent = main ? main->m_hWnd : nullptr;
}

BOOL CPageSetAudioPlugin::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const int code = HIWORD(wParam);
    if (id == IDC_BTN_DSPFOLDER && code == BN_CLICKED) {
        Browse();
        return TRUE;
    }
    if (id == IDC_BTN_CONFIG && code == BN_CLICKED) {
        Configure();
        return TRUE;
    }
    // A different plug-in has different modules, so it starts with module 0 and the combo is
    // refilled.
    if (id == IDC_LB_DSPS && code == LBN_SELCHANGE) {
        LoadSelected(0);
        FillModules(0);
        return TRUE;
    }
    // Sent whenever the drop-down closes, even if the choice is unchanged, so the plug-in is
    // loaded again in that case too. The plug-in is the same one, so the module list needs no
    // refill.
    if (id == IDC_CB_DSPMODULES && code == CBN_CLOSEUP) {
        const int module = prefs_page::GetSelection(this, IDC_CB_DSPMODULES);
        LoadSelected(module);
        return TRUE;
    }
    return YPropertyPage::OnCommand(wParam, lParam);
}

// The "not used" row is translated text, so the list is rebuilt. The loaded plug-in and the module
// combo, whose texts come from the plug-in, are left alone.
LRESULT CPageSetAudioPlugin::OnLanguageChanged(WPARAM, LPARAM) {
    Scan(g_setting.sCurDSPPath);
    return 0;
}
