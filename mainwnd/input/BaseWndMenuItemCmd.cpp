// The menu items made at run time: filter property pages, streams of the
// stream selectors, skins, audio streams and stereo channels, favourites and
// discs; the first-disc key and the keys that pop up one submenu.

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"
#include "common/OpticalDrive.h"
#include "common/PathFunctions.h"
#include "engine/GraphMain.h"
#include "lang/ResourceIds.h"
#include "mainwnd/CommandTable.h"
#include "platform/core/Files.h"
#include "platform/dshow/Interfaces.h"
#include "skin/controls/YOlePropertySheet.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

namespace {

// A menu item's id carries its position in a list: MenuItemCommandRows gives each range to one
// handler, and the handler subtracts the range's first id to get an index. Id 50103 is thus index
// 3, the fourth skin. A range can be longer than the list behind it, so the handlers check the
// index before using it. The audio and channel ranges touch at 50289 and 50290, so neither can
// grow towards the other without taking over its ids.
constexpr UINT kMenuItemFilterPageFirst = 50000, kMenuItemFilterPageLast = 50099;
constexpr UINT kMenuItemSkinFirst = 50100, kMenuItemSkinLast = 50199;
constexpr UINT kMenuItemAudioFirst = 50200, kMenuItemAudioLast = 50289;
constexpr UINT kMenuItemChannelFirst = 50290, kMenuItemChannelLast = 50299;
constexpr UINT kMenuItemFavouriteFirst = 50400, kMenuItemFavouriteLast = 50499;
constexpr UINT kMenuItemDiscFirst = 50500, kMenuItemDiscLast = 50599;
constexpr UINT kMenuItemStreamFirst = 52000, kMenuItemStreamLast = 52999;

// A mount table field with its octal escapes ("\040" for a blank) undone.
std::string MenuItemUnescapeMountField(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        // The bounds test comes first, so a backslash near the end of the field never reads past
        // it. A backslash without three octal digits behind it is copied as it stands.
        const auto octal = [&](size_t at) { return at < field.size() && field[at] >= '0' && field[at] <= '7'; };
        if (field[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
            out += static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8));
            // Skips the three digits, and the loop's own step skips the backslash: "a\040b" gives
            // 'a', then octal 40 = 32, a blank, then 'b'.
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

} // namespace

// ---- filter pages and stream selectors ----

void CBaseWnd::RunFilterPropertySheet(SSppInfo& info) {
    if (!info.pages) return;
    YOlePropertySheet sheet(info.caption.c_str(), this);
    info.pages->AddRef(); // the sheet takes a reference of its own; the entry keeps its own
    sheet.AddObjectPages(info.pages);
    sheet.DoModal();
}

void CBaseWnd::OnFilterPageItem(UINT id) {
    // The subtraction is unsigned, so an id below the range would wrap to a huge index and fail
    // the size check below.
    const size_t index = id - kMenuItemFilterPageFirst;
    if (MediaClosingOnGraphThread() || index >= m_arrSppInfo.size() || !m_arrSppInfo[index]) return;
    RunFilterPropertySheet(*m_arrSppInfo[index]);
}

void CBaseWnd::OnStreamSelectItem(UINT id) {
    const size_t index = id - kMenuItemStreamFirst;
    if (MediaClosingOnGraphThread() || index >= m_arrStreamSelect.size() || !m_arrStreamSelect[index]) return;
    IAMStreamSelect* select = m_arrStreamSelect[index];
    // Holds the selector through Enable, so it outlives the call even if the array gives up its
    // own reference meanwhile.
    select->AddRef();
    // The items of one selector stand in a row: the stream number counts from its first item.
    size_t first = index;
    while (first > 0 && m_arrStreamSelect[first - 1] == select) --first;
    // With the array A, A, B, B, B, id 52004 gives index 4; the walk back stops at first = 2, so
    // stream 2 of B is enabled. This holds only while the entries of one selector stay adjacent
    // and in stream order.
    if (FAILED(select->Enable(static_cast<LONG>(index - first), AMSTREAMSELECTENABLE_ENABLE)))
        MessageBeep(0xFFFFFFFF);
    select->Release();
}

// ---- skins, audio streams and channels ----

void CBaseWnd::OnSkinItem(UINT id) {
    const size_t index = id - kMenuItemSkinFirst;
    // The two lists run in parallel, so the index must be valid in both.
    if (index >= m_arrSkinNames.size() || index >= m_arrSkinFiles.size()) return;
    // Copies, so the strings stay valid whatever ChangeSkin does to the lists.
    const std::wstring name = m_arrSkinNames[index];
    const std::wstring file = m_arrSkinFiles[index];
    if (name.empty()) return;
    // A skin that cannot be loaded leaves the window without one: the program ends.
    if (!ChangeSkin(name, file)) PostMessage(WM_CLOSE, 0, 0);
}

void CBaseWnd::GraphSelectAudioStream(int index) {
    // The pointer is loaded once, so the test and the call see the same value. Without a graph the
    // choice is dropped.
    if (CGraphMain* graph = m_pGraph.load()) graph->SelectAudioStream(index);
}

void CBaseWnd::GraphSetAudioChannel(int channel) {
    if (CGraphMain* graph = m_pGraph.load()) graph->SetActiveAudioChannel(channel);
}

void CBaseWnd::OnAudioStreamItem(UINT id) {
    if (!HasGraphObject()) return;
    GraphSelectAudioStream(static_cast<int>(id - kMenuItemAudioFirst));
    UpdateAudioStreamText();
}

void CBaseWnd::OnAudioChannelItem(UINT id) {
    const int channel = static_cast<int>(id - kMenuItemChannelFirst);
    // The range holds ten ids but only channels 0 to 2 are accepted: 50292 selects channel 2 and
    // 50293 does nothing. Without a graph the setting is left unchanged too.
    if (channel > 2 || !HasGraphObject()) return;
    g_setting.nAudioChannel = channel;
    GraphSetAudioChannel(channel);
}

// ---- favourites ----

void CBaseWnd::OnFavouriteItem(UINT id) {
    const size_t index = id - kMenuItemFavouriteFirst;
    if (index >= g_setting.lstFavorites.size()) return;
    const std::wstring& entry = *std::next(g_setting.lstFavorites.begin(), static_cast<std::ptrdiff_t>(index));
    // An entry is either a bare path or a text, "||" and the path. In "Film||/media/a.mkv" the bar
    // is at 4, so the path starts at 6. Only the first "||" splits.
    const size_t bar = entry.find(L"||");
    const std::wstring path = bar == std::wstring::npos ? entry : entry.substr(bar + 2);
    std::error_code error;
    // With the error code overload a path that cannot be examined yields false instead of
    // throwing, and is then added like a file or URL.
    if (!path.empty() && std::filesystem::is_directory(vek::PathToNative(path), error)) {
        std::list<std::wstring> files;
        // Leaving here, before ClearPlaylist, keeps the current playlist when the dialog yields
        // nothing.
        if (!ShowOpenFileDialog(files, this, 0, path)) return;
        ClearPlaylist();
        AddFileToPlaylist(files);
        PlayFirstPlaylistItem(0);
        return;
    }
    ClearPlaylist();
    AddUrlToPlaylist(path, std::wstring());
    PlayFirstPlaylistItem(0);
}

// ---- discs ----

std::vector<std::wstring> CBaseWnd::OpticalDriveRoots() {
    // The optical drives in device order: each by the folder its disc is
    // mounted at, else by its device node (which reads as a drive without a disc).
    std::map<std::string, std::string> mounted;
    std::ifstream mounts("/proc/self/mounts");
    for (std::string line; std::getline(mounts, line);) {
        std::istringstream fields(line);
        std::string device, folder;
        if (fields >> device >> folder) {
            std::error_code error;
            // Resolving links on both sides lets two names of one drive meet under the same key.
            // Mount entries whose device is not an existing path fail here and are skipped.
            const auto real = std::filesystem::canonical(MenuItemUnescapeMountField(device), error);
            // The first mount of a device wins; later ones do not replace it.
            if (!error && !mounted.count(real.string())) mounted[real.string()] = MenuItemUnescapeMountField(folder);
        }
    }
    std::vector<std::wstring> drives;
    for (const std::string& device : Yul::OpticalDriveDevices()) {
        std::error_code error;
        auto real = std::filesystem::canonical(device, error);
        // A device that cannot be resolved is looked up by its plain name.
        auto it = mounted.find(error ? device : real.string());
        drives.push_back(vek::PathFromNative(it != mounted.end() ? it->second : device));
    }
    return drives;
}

int CBaseWnd::DiscInDrive(const std::wstring& drive, std::list<std::wstring>& files) {
    files.clear();
    if (Yul::GetVolumeLabelText(drive) == L"*empty*") return 0;
    const int kind = Yul::FindVideoCdTracks(drive, files);
    // Any other result counts as no disc, so callers only handle kinds 1 to 4.
    return kind >= 1 && kind <= 4 ? kind : 0;
}

void CBaseWnd::OnDiscItem(UINT id) {
    const int wanted = static_cast<int>(id - kMenuItemDiscFirst) + 1; // 1 for the first disc
    int counted = 0;
    for (const std::wstring& drive : OpticalDriveRoots()) {
        std::list<std::wstring> files;
        const int kind = DiscInDrive(drive, files);
        // Items number the discs, not the drives: a drive without one fails the first test and is
        // not counted. For id 50501 wanted is 2, so with an empty drive followed by two loaded
        // ones, the third drive is used.
        if (!kind || ++counted < wanted) continue;
        if (kind == 1 || kind == 2) {
            ClearPlaylist();
            AddFileToPlaylist(files);
            PlayFirstPlaylistItem(0);
        } else if (kind == 3) {
            if (!files.empty()) OpenPathByKind(files.front(), 0);
        } else {
            std::list<std::wstring> media;
            // Kind 4 ignores the files found by DiscInDrive and gathers media from the drive's
            // folder; if there are none, the playlist is left alone.
            CollectFolderMediaFiles(drive, media, 1);
            if (!media.empty()) {
                ClearPlaylist();
                AddFileToPlaylist(media);
                PlayFirstPlaylistItem(0);
            }
        }
        return;
    }
}

void CBaseWnd::OnFirstDisc() {
    OnDiscItem(kMenuItemDiscFirst);
}

// ---- submenus at the window's centre ----

void CBaseWnd::OnSkinMenuKey() {
    ShowContextMenu(-1, -1, 18, -1, 0);
}

void CBaseWnd::OnAudioStreamMenuKey() {
    ShowContextMenu(-1, -1, 11, 23, 0);
}

namespace mainwnd {

std::span<const CommandRow> MenuItemCommandRows() {
    using Self = CBaseWnd;
    // Static, because the returned span only points at the rows. Rows covering a range use the
    // handler that takes the id; rows for a single command use the one without.
    static const CommandRow rows[] = {
        {kMenuItemFilterPageFirst, kMenuItemFilterPageLast, nullptr, &Self::OnFilterPageItem},
        {kMenuItemSkinFirst, kMenuItemSkinLast, nullptr, &Self::OnSkinItem},
        {kMenuItemAudioFirst, kMenuItemAudioLast, nullptr, &Self::OnAudioStreamItem},
        {kMenuItemChannelFirst, kMenuItemChannelLast, nullptr, &Self::OnAudioChannelItem},
        {kMenuItemFavouriteFirst, kMenuItemFavouriteLast, nullptr, &Self::OnFavouriteItem},
        {kMenuItemDiscFirst, kMenuItemDiscLast, nullptr, &Self::OnDiscItem},
        {kMenuItemStreamFirst, kMenuItemStreamLast, nullptr, &Self::OnStreamSelectItem},
        {ID_DEFAULT_CDROM_SELECTION, ID_DEFAULT_CDROM_SELECTION, &Self::OnFirstDisc, nullptr},
        {ID_SELECT_SKIN, ID_SELECT_SKIN, &Self::OnSkinMenuKey, nullptr},
        {ID_SELECT_AUDIO, ID_SELECT_AUDIO, &Self::OnAudioStreamMenuKey, nullptr},
    };
    return rows;
}

} // namespace mainwnd
