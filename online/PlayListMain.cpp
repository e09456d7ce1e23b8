// The playlist model: entries, the current entry, the add path with its
// playlist expansion, and the list box it keeps in step.

#include "online/PlayListMain.h"

#include "app/AppSeams.h"
#include "app/GlobalSetting.h"
#include "common/DebugTrace.h"
#include "common/HttpGetFile.h"
#include "common/PathFunctions.h"
#include "engine/CheckMediaFormat.h"
#include "online/browser/OnlineText.h"
#include "platform/core/Files.h"
#include "platform/text/TextConv.h"
#include "skin/YXConListBox.h"

#include <stdexcept>
#include <sys/stat.h>
#include <unordered_set>

namespace {

namespace playlistmain {

constexpr size_t kMaxText = 2079;

void CutText(std::wstring& text) {
    if (text.size() > kMaxText) text.resize(kMaxText);
}

bool IsDownloadUrl(const std::wstring& path) {
    return vek::online::StartsWithNoCase(path, L"http://") || vek::online::StartsWithNoCase(path, L"www.");
}

// What identifies a playlist within one add: the URL as written, or the file
// itself (another name for the same file is the same playlist).
std::wstring PlaylistIdentity(const std::wstring& path) {
    if (IsDownloadUrl(path)) return L"url:" + path;
    struct stat st {};
    const std::string native = vek::PathToNative(path);
    if (::stat(native.c_str(), &st) == 0)
        return L"file:" + std::to_wstring(st.st_dev) + L":" + std::to_wstring(st.st_ino);
    return L"path:" + path;
}

} // namespace playlistmain

} // namespace

// The state of one add from the caller's point of view: the playlists read so
// far (each is read once) and how deep the reading is nested. The list box is
// refilled once, when the add returns.
struct CPlayListMain::AddSession {
    int depth = 0;
    std::unordered_set<std::wstring> opened;
    bool refreshPending = false;
};

// The list box's view of the model: rows dragged in the list move their entries.
class CPlayListMain::ListModelLink : public YXListModel {
public:
    explicit ListModelLink(CPlayListMain& owner) : owner_(owner) {}
    void SwapEntries(int a, int b) override { owner_.SwapEntries(a, b); }

private:
    CPlayListMain& owner_;
};

CPlayListMain::CPlayListMain(CGlobalSetting* settings)
    : m_settings(settings), m_listLink(std::make_unique<ListModelLink>(*this)) {}

CPlayListMain::~CPlayListMain() {
    SetListControl(nullptr);
}

CGlobalSetting& CPlayListMain::Settings() const {
    return m_settings ? *m_settings : g_setting;
}

void CPlayListMain::SetListControl(YXCustomListBox* list) {
    if (m_pListBox && m_pListBox->playlist == m_listLink.get()) m_pListBox->playlist = nullptr;
    m_pListBox = list;
    if (m_pListBox) m_pListBox->playlist = m_listLink.get();
}

void CPlayListMain::IndexAdd(const std::wstring& path) {
    ++m_pathCount[path];
}

void CPlayListMain::IndexRemove(const std::wstring& path) {
    auto it = m_pathCount.find(path);
    if (it != m_pathCount.end() && --it->second <= 0) m_pathCount.erase(it);
}

void CPlayListMain::Highlight() {
    if (m_pListBox) m_pListBox->SetCurSel(m_nCurrent);
}

void CPlayListMain::SwapEntries(int a, int b) {
    const int count = GetCount();
    if (a < 0 || b < 0 || a >= count || b >= count || a == b) return;
    std::swap(m_arrItems[static_cast<size_t>(a)], m_arrItems[static_cast<size_t>(b)]);
    if (m_nCurrent == a)
        m_nCurrent = b;
    else if (m_nCurrent == b)
        m_nCurrent = a;
}

int CPlayListMain::AddPlaylistFile(PlaylistAddRequest request) {
    AddSession local;
    const bool outermost = m_session == nullptr;
    if (outermost) m_session = &local;
    struct Finish {
        CPlayListMain& self;
        bool outermost;
        ~Finish() {
            if (!outermost) return;
            const bool refresh = self.m_session->refreshPending;
            self.m_session = nullptr;
            if (refresh) self.RefreshListControl();
        }
    } finish{*this, outermost};

    std::wstring target;
    const auto& resolve = vek::app::Seams().resolveShellShortcut;
    if (resolve && resolve(request.strPath, target)) {
        request.strPath = target;
        request.strTitle = Yul::GetFileNameFromPath(target);
    }
    Yul::TraceToReceiver(L"AddPlaylistFile [%s] [%s]", request.strTitle, request.strPath);
    request.strPath = vek::online::TrimWhite(request.strPath);
    request.strSubtitle = vek::online::TrimWhite(request.strSubtitle);
    playlistmain::CutText(request.strTitle);
    playlistmain::CutText(request.strPath);
    playlistmain::CutText(request.strSubtitle);

    if (request.bProbe) {
        const int format = ProbePlaylistFormat(request.strPath);
        if (format != MediaFormat::PlaylistNone) return ExpandPlaylist(request, format);
    }
    if (m_pathCount.count(request.strPath)) {
        Yul::TraceToReceiver(L"AddPlaylistFile: already listed [%s]", request.strPath);
        return 0;
    }
    auto item = std::make_unique<CMediaInfo>();
    item->m_strTitle = request.strTitle;
    item->m_strPath = request.strPath;
    item->m_strSubtitle = request.strSubtitle;
    item->m_nStart = request.nStart;
    item->m_nDuration = request.nDuration;
    item->m_bPlayed = 0;
    item->m_nItemKind = request.nItemKind;
    item->m_nValueA = request.nValueA;
    item->m_nLinkKind = request.nLinkKind;
    m_arrItems.push_back(std::move(item));
    IndexAdd(request.strPath);
    ++m_nUnplayed;
    if (m_pListBox) {
        m_pListBox->AddItem(request.strTitle);
        if (request.bRefresh) m_session->refreshPending = true;
    }
    return 1;
}

int CPlayListMain::ExpandPlaylist(const PlaylistAddRequest& request, int format) {
    if (format != MediaFormat::PlaylistAsx && format != MediaFormat::PlaylistReference &&
        format != MediaFormat::PlaylistM3u && format != MediaFormat::PlaylistPls)
        return 0; // a download error of the probe
    if (m_session->depth >= kMaxNesting) {
        Yul::TraceToReceiver(L"AddPlaylistFile: nested too deep [%s]", request.strPath);
        return 0;
    }
    if (!m_session->opened.insert(playlistmain::PlaylistIdentity(request.strPath)).second) {
        Yul::TraceToReceiver(L"AddPlaylistFile: already read in this add [%s]", request.strPath);
        return 0;
    }
    std::wstring file = request.strPath;
    std::wstring copy;
    if (playlistmain::IsDownloadUrl(request.strPath)) {
        copy = Yul::MakeTempFileName();
        if (copy.empty()) return 0;
        DWORD size = 0;
        const int downloaded =
            Yul::HttpGetFile(request.strPath.c_str(), copy.c_str(), nullptr, nullptr, TRUE, L"HttpGetFile",
                             static_cast<int>(kMaxPlaylistDownload) + 1, TRUE, nullptr, &size, nullptr);
        // A playlist cut at the limit is refused rather than read in part.
        if (!downloaded || size > kMaxPlaylistDownload) {
            DeleteFileW(copy.c_str());
            return 0;
        }
        file = copy;
    }
    ++m_session->depth;
    int result = 0;
    switch (format) {
    case MediaFormat::PlaylistAsx:
        result = ReadAsxPlaylist(request.strTitle, file, request.strSubtitle);
        break;
    case MediaFormat::PlaylistReference:
        result = ReadReferencePlaylist(request.strTitle, file, request.strSubtitle);
        break;
    case MediaFormat::PlaylistM3u:
        result = ReadM3uPlaylist(request.strTitle, file, request.strSubtitle);
        break;
    default:
        result = ReadPlsPlaylist(request.strTitle, file, request.strSubtitle);
        break;
    }
    --m_session->depth;
    if (!copy.empty()) DeleteFileW(copy.c_str());
    return result;
}

int CPlayListMain::RemoveAt(int index) {
    if (index < 0 || index >= GetCount()) throw std::invalid_argument("playlist index out of range");
    std::unique_ptr<CMediaInfo> removed = std::move(m_arrItems[static_cast<size_t>(index)]);
    m_arrItems.erase(m_arrItems.begin() + index);
    IndexRemove(removed->m_strPath);
    if (removed->m_bPlayed == 0 && m_nUnplayed > 0) --m_nUnplayed;
    if (index < m_nCurrent) --m_nCurrent;
    return 1;
}

void CPlayListMain::RemoveAll() {
    m_nCurrent = -1;
    m_arrItems.clear();
    m_arrItems.shrink_to_fit();
    m_pathCount.clear();
    if (m_pListBox) m_pListBox->DeleteAll();
    Settings().dCurPlayRate = 1.0;
    m_nUnplayed = 0;
    m_bShuffleOnce = 1;
}

int CPlayListMain::ReplaceItem(CMediaInfo* item) {
    if (!item) return 0;
    const int index = FindByPath(item->m_strPath);
    if (index < 0) return 0;
    m_arrItems[static_cast<size_t>(index)].reset(item);
    if (m_pListBox) {
        m_pListBox->SetItemText(index, item->m_strTitle);
        m_pListBox->ResetAndRepaint();
    }
    return 1;
}

int CPlayListMain::FindByPath(const std::wstring& path) const {
    if (!m_pathCount.count(path)) return -1;
    for (size_t i = 0; i < m_arrItems.size(); ++i)
        if (m_arrItems[i]->m_strPath == path) return static_cast<int>(i);
    return -1;
}

std::wstring CPlayListMain::GetPathAt(int index) const {
    if (index < 0 || index >= GetCount()) throw std::invalid_argument("playlist index out of range");
    return m_arrItems[static_cast<size_t>(index)]->m_strPath;
}

CMediaInfo* CPlayListMain::GetCurrentItem() {
    if (m_nCurrent < 0 || m_arrItems.empty()) return nullptr;
    if (m_nCurrent >= GetCount()) m_nCurrent = GetCount() - 1;
    return m_arrItems[static_cast<size_t>(m_nCurrent)].get();
}

int CPlayListMain::GetCurrentInfo(std::wstring& title, std::wstring& path, std::wstring& subtitle) {
    const CMediaInfo* item = GetCurrentItem();
    if (!item) return 0;
    title = item->m_strTitle;
    path = item->m_strPath;
    subtitle = item->m_strSubtitle;
    return 1;
}

int CPlayListMain::GetCurrentPath(std::wstring& path) {
    std::wstring title, subtitle;
    return GetCurrentInfo(title, path, subtitle);
}

int CPlayListMain::GetCurrentPathAndText(std::wstring& path, std::wstring& subtitle) {
    std::wstring title;
    return GetCurrentInfo(title, path, subtitle);
}

CMediaInfo* CPlayListMain::SelectFirst() {
    if (m_arrItems.empty()) return nullptr;
    m_nCurrent = 0;
    Highlight();
    return m_arrItems.front().get();
}

int CPlayListMain::SelectByPath(const std::wstring& path) {
    const int index = FindByPath(path);
    if (index < 0) return 0;
    m_nCurrent = index;
    Highlight();
    return 1;
}

int CPlayListMain::SelectItem(const CMediaInfo* item) {
    for (size_t i = 0; i < m_arrItems.size(); ++i) {
        if (m_arrItems[i].get() != item) continue;
        m_nCurrent = static_cast<int>(i);
        Highlight();
        return 1;
    }
    return 0;
}

void CPlayListMain::RefreshListControl() {
    if (!m_pListBox) return;
    m_pListBox->redrawOnChange = 0;
    m_pListBox->DeleteAll();
    for (const auto& item : m_arrItems) {
        const int row = m_pListBox->InsertItem(m_pListBox->ItemCount(), item->m_strTitle, 0);
        if (row >= 0) m_pListBox->items[static_cast<size_t>(row)].flags = 0;
    }
    m_pListBox->redrawOnChange = 1;
    m_pListBox->ResetAndRepaint();
    Highlight();
}
