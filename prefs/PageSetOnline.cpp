// The VOD page: the cache of online video (a file on a local file system or a
// memory buffer, and its size) and the SOCKS proxy. Stored when the page goes.

#include "prefs/SettingPages.h"

#include "prefs/PrefsLayout.h"

#include "app/GlobalSetting.h"
#include "app/RegisteredMessages.h"
#include "common/UILanguage.h"
#include "lang/ResourceIds.h"
#include "platform/core/Files.h"
#include "platform/text/Format.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <set>
#include <sstream>

using prefs_page::Enable;

namespace {

// Lets the user choose where and how large the online video cache is and which proxy to use.
// OnInitDialog fills the lists, turns stored values into row numbers held in members, and lets
// UpdateData carry them to the controls. On the way back, Apply has UpdateData read the controls
// into the members, and Store turns the rows into settings through the tables below. The cache
// places come from FindDrives, kept in m_drives and linked to the list by item data.
// UpdateControls reads the live selections, so it has to run after the lists have been filled and
// their rows set.
constexpr const wchar_t* kOnlineCacheFileName = L"__ystream__.ys";
// Indexed by list row, in the order of kOnlineCacheTypeKeys: row 0 stores 1 and row 1 stores 0.
// The two tables must be reordered together.
constexpr int kOnlineCacheTypes[2] = {1, 0}; // file, memory
const std::vector<const wchar_t*> kOnlineCacheTypeKeys = {L"lang_FileCache", L"lang_MemoryCache"};
constexpr const wchar_t* kOnlineMemoryTexts[4] = {L"8MB", L"16MB", L"24MB", L"32MB"};
// Bytes for the text at the same index: row 0 shows 8MB and stores 8 << 20 = 8388608.
constexpr int kOnlineMemorySizes[4] = {8 << 20, 16 << 20, 24 << 20, 32 << 20};
constexpr const wchar_t* kOnlineFileTexts[5] = {L"64MB", L"128MB", L"256MB", L"512MB", L"1024MB(1GB)"};
// The last entry, 1024 << 20 = 1073741824, still fits a 32-bit int; 2048 << 20 would not.
constexpr int kOnlineFileSizes[5] = {64 << 20, 128 << 20, 256 << 20, 512 << 20, 1024 << 20};
// The row number itself is stored as nProxyType, and UpdateControls compares it with 1 and 2, so
// the order of these keys is part of the stored format.
const std::vector<const wchar_t*> kOnlineProxyKeys = {L"lang_NoProxy", L"lang_Socks4", L"lang_Socks5"};

// File systems that hold no files of their own or are not local.
const std::set<std::string> kOnlineSkippedTypes = {
    "proc",       "sysfs",  "devtmpfs", "devpts",   "cgroup",  "cgroup2", "securityfs", "pstore",
    "debugfs",    "tracefs", "mqueue",  "hugetlbfs", "fusectl", "configfs", "bpf",       "autofs",
    "binfmt_misc", "rpc_pipefs", "nfs",  "nfs4",     "cifs",    "smb3",    "fuse.sshfs", "efivarfs",
    "nsfs",       "ramfs",  "squashfs", "iso9660"};

// Free kilobytes of the file system holding `folder`, capped at the largest
// 32-bit value; false when it cannot be asked.
bool OnlineFreeKilobytes(const std::string& folder, int32_t& kilobytes) {
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0) return false;
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize. It is widened
    // before multiplying so that large disks don't overflow: 1000000 blocks of 4096 bytes give
    // 4000000 kilobytes.
    const unsigned long long free = static_cast<unsigned long long>(info.f_bavail) * info.f_frsize / 1024;
    kilobytes = free > static_cast<unsigned long long>(INT_MAX) ? INT_MAX : static_cast<int32_t>(free);
    return true;
}

// Mount points in /proc/self/mounts escape blanks and the like as \ooo.
std::string OnlineUnescapeMount(const std::string& text) {
    // Copies the text and turns a backslash with three octal digits into one character: \040 is 4
    // * 8 = 32, a blank. A backslash without three such digits after it is copied as it stands.
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size()) {
            const std::string digits = text.substr(i + 1, 3);
            // Checking the digits first keeps std::stoi from throwing on text that is not a
            // number.
            if (digits.find_first_not_of("01234567") == std::string::npos) {
                out += static_cast<char>(std::stoi(digits, nullptr, 8));
                // Skips the three digits; the loop's own increment then passes the backslash.
                i += 3;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// Adds fixed texts that need no translation. Store uses the row number as an index into the size
// tables, so rows must stay in array order.
void OnlineAddRows(HWND page, int id, const wchar_t* const* texts, size_t count) {
    for (size_t i = 0; i < count; ++i)
        ::SendDlgItemMessageW(page, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(texts[i]));
}

} // namespace

IMPLEMENT_DYNCREATE(CPageSetOnline, YPropertyPage)

BEGIN_MESSAGE_MAP(CPageSetOnline, YPropertyPage)
ON_CBN_SELCHANGE(IDC_CB_PROXYTYPE, OnSelectionChanged)
ON_CBN_SELCHANGE(IDC_CB_CACHETYPE, OnSelectionChanged)
ON_WM_DESTROY()
ON_REGISTERED_MESSAGE(WM_LANGUAGECHANGED, OnLanguageChanged)
END_MESSAGE_MAP()

void CPageSetOnline::RegisterTemplate() {
    prefs_layout::Builder b(IDD_PAGE_ONLINE, prefs_layout::kPageWidth, prefs_layout::kPageHeight);
    b.Heading(IDC_STATIC_222);
    b.Group(IDC_STATIC_223, 5, 20, 320, 80);
    b.Label(IDC_STATIC_224, 12, 32, 6);
    b.Label(IDC_STATIC_225, 20, 32, 298);
    b.Label(IDC_STATIC_226, 20, 48, 40);
    b.DropList(IDC_CB_CACHETYPE, 62, 46, 110, 60);
    b.Label(IDC_STATIC_227, 182, 48, 30);
    // Both size lists occupy the same rectangle; UpdateControls shows the one that belongs to the
    // chosen cache type and hides the other.
    b.DropList(IDC_CB_MCACHESIZE, 214, 46, 100, 80);
    b.DropList(IDC_CB_FCACHESIZE, 214, 46, 100, 80);
    // The drive rows name a folder of this machine: the list has a line of its own.
    b.Label(IDC_STATIC_228, 20, 64, 52);
    b.DropList(IDC_CB_CACHEPATH, 20, 75, 298, 100);
    b.Group(IDC_STATIC_229, 5, 104, 320, 102);
    b.Label(IDC_STATIC_230, 12, 116, 6);
    b.Label(IDC_STATIC_231, 20, 116, 298, 18);
    b.Label(IDC_STATIC_232, 20, 140, 40);
    b.DropList(IDC_CB_PROXYTYPE, 62, 138, 150, 60);
    b.Label(IDC_STATIC_233, 20, 158, 40);
    b.Edit(IDC_ED_SERVER, 62, 156, 150);
    b.Label(IDC_STATIC_234, 220, 158, 24);
    // ES_NUMBER lets the user type digits only.
    b.Edit(IDC_ED_PORT, 246, 156, 44).style |= ES_NUMBER;
    b.Label(IDC_STATIC_235, 20, 176, 40);
    b.Edit(IDC_ED_USER, 62, 174, 90);
    b.Label(IDC_STATIC_236, 158, 176, 40);
    b.Edit(IDC_ED_PASS, 200, 174, 90).style |= ES_PASSWORD;
    b.Register();
}

CPageSetOnline::CPageSetOnline() : YPropertyPage(static_cast<UINT>(IDD_PAGE_ONLINE)) {}

int CPageSetOnline::GetDialogId() {
    return IDD_PAGE_ONLINE;
}

// Lists the places that can hold the cache file, each with its free space. The per-user cache
// folder is tried first, then the mounted file systems that are local, writable and able to report
// their space. The native paths in seen keep a folder from being listed twice.
std::vector<CPageSetOnline::SDriveInfo> CPageSetOnline::FindDrives() {
    std::vector<SDriveInfo> drives;
    std::set<std::string> seen;
    // The per-user cache folder, where the cache goes by default.
    std::wstring cacheFolder = DefaultStreamCachePath();
    // Cuts the file name off by length alone, so DefaultStreamCachePath has to end with
    // kOnlineCacheFileName. The loop after it drops trailing slashes but leaves a lone root slash.
    cacheFolder.resize(cacheFolder.size() - std::wcslen(kOnlineCacheFileName));
    while (cacheFolder.size() > 1 && cacheFolder.back() == L'/') cacheFolder.pop_back();
    const std::string nativeCache = vek::PathToNative(cacheFolder);
    int32_t free = 0;
    if (OnlineFreeKilobytes(nativeCache, free)) {
        drives.push_back({cacheFolder, free});
        seen.insert(nativeCache);
    }
    std::ifstream mounts("/proc/self/mounts");
    std::string line;
    while (std::getline(mounts, line)) {
        std::istringstream fields(line);
        std::string device, mountPoint, type;
        // A line with fewer than three fields names no usable mount and is passed over.
        if (!(fields >> device >> mountPoint >> type)) continue;
        // The type is tested before the mount point is touched, so a network file system on the
        // skip list is not asked for its space, which could block while its server is away. Types
        // that begin with fuse. are left out too, apart from fuse.ntfs-3g.
        if (kOnlineSkippedTypes.count(type) || (type.rfind("fuse.", 0) == 0 && type != "fuse.ntfs-3g")) continue;
        mountPoint = OnlineUnescapeMount(mountPoint);
        if (seen.count(mountPoint) || ::access(mountPoint.c_str(), W_OK) != 0) continue;
        if (!OnlineFreeKilobytes(mountPoint, free)) continue;
        seen.insert(mountPoint);
        drives.push_back({vek::PathFromNative(mountPoint), free});
    }
    return drives;
}

// Empties and refills the five lists and scans the drives again. Emptying a list loses its
// selection, so both callers follow with UpdateData(FALSE) to put the member rows back.
void CPageSetOnline::FillLists() {
    for (int id : {IDC_CB_CACHETYPE, IDC_CB_MCACHESIZE, IDC_CB_FCACHESIZE, IDC_CB_CACHEPATH, IDC_CB_PROXYTYPE})
        ::SendDlgItemMessageW(m_hWnd, id, CB_RESETCONTENT, 0, 0);
    prefs_page::FillList(this, IDC_CB_CACHETYPE, kOnlineCacheTypeKeys, -1);
    OnlineAddRows(m_hWnd, IDC_CB_MCACHESIZE, kOnlineMemoryTexts, 4);
    OnlineAddRows(m_hWnd, IDC_CB_FCACHESIZE, kOnlineFileTexts, 5);
    prefs_page::FillList(this, IDC_CB_PROXYTYPE, kOnlineProxyKeys, -1);
    m_drives = FindDrives();
    const std::wstring format = prefs_page::Text(L"lang_DriveSpace");
    for (size_t i = 0; i < m_drives.size(); ++i) {
        // Shifting by 10 turns kilobytes into whole megabytes: 4000000 >> 10 is 3906.
        const std::wstring text =
            vek::text::FormatPrintf(format, {m_drives[i].drive, static_cast<int>(m_drives[i].freeKilobytes >> 10)});
        // The row carries its index in m_drives as item data, and Store reads that index back when
        // it needs the folder.
        const auto row = ::SendDlgItemMessageW(m_hWnd, IDC_CB_CACHEPATH, CB_ADDSTRING, 0,
                                               reinterpret_cast<LPARAM>(text.c_str()));
        ::SendDlgItemMessageW(m_hWnd, IDC_CB_CACHEPATH, CB_SETITEMDATA, static_cast<WPARAM>(row),
                              static_cast<LPARAM>(i));
    }
}

BOOL CPageSetOnline::OnInitDialog() {
    YPropertyPage::OnInitDialog();
    CUILanguage::GetInstance().TranslateDialog(m_hWnd, IDD_PAGE_ONLINE);
    FillLists();
    m_proxyRow = g_setting.nProxyType;
    m_server = g_setting.sProxyHost;
    m_port = g_setting.nProxyPort;
    m_user = g_setting.sProxyUser;
    m_password = g_setting.sProxyPass;
    // A stored size found in neither table leaves row 0 chosen. The largest memory size is 32MB
    // and the smallest file size 64MB, so one stored size can match in one table at most, and the
    // other list stays at its first row.
    m_cacheTypeRow = m_memoryRow = m_fileRow = 0;
    for (int i = 0; i < 2; ++i)
        if (kOnlineCacheTypes[i] == g_setting.nCacheType) m_cacheTypeRow = i;
    for (int i = 0; i < 4; ++i)
        if (kOnlineMemorySizes[i] == g_setting.nCacheSize) m_memoryRow = i;
    for (int i = 0; i < 5; ++i)
        if (kOnlineFileSizes[i] == g_setting.nCacheSize) m_fileRow = i;
    // The first place whose folder holds the stored cache file.
    m_driveRow = -1;
    for (size_t i = 0; i < m_drives.size() && m_driveRow < 0; ++i) {
        const std::wstring& folder = m_drives[i].drive;
        const std::wstring& path = g_setting.sCachePath;
        // A plain prefix is not enough: /mnt/a must not match /mnt/ab/x, so the character after
        // the folder has to be a slash or the path has to end there. The root already ends in a
        // slash and is let through by name.
        if (path.rfind(folder, 0) == 0 && (folder == L"/" || path.size() == folder.size() || path[folder.size()] == L'/'))
            m_driveRow = static_cast<int>(i);
    }
    // When no place matches, the first one is shown as chosen; with no places at all the row stays
    // -1.
    if (m_driveRow < 0 && !m_drives.empty()) m_driveRow = 0;
    // Writes the members to the controls, which UpdateControls then reads.
    UpdateData(FALSE);
    UpdateControls();
    return TRUE;
}

// Works in both directions, from members to controls and back. Each DDV_MaxChars must directly
// follow the DDX_Text of its field, since it acts on the control exchanged last.
void CPageSetOnline::DoDataExchange(CDataExchange* pDX) {
    YPropertyPage::DoDataExchange(pDX);
    DDX_CBIndex(pDX, IDC_CB_CACHETYPE, m_cacheTypeRow);
    DDX_CBIndex(pDX, IDC_CB_MCACHESIZE, m_memoryRow);
    DDX_CBIndex(pDX, IDC_CB_FCACHESIZE, m_fileRow);
    DDX_CBIndex(pDX, IDC_CB_CACHEPATH, m_driveRow);
    DDX_CBIndex(pDX, IDC_CB_PROXYTYPE, m_proxyRow);
    DDX_Text(pDX, IDC_ED_SERVER, m_server);
    DDV_MaxChars(pDX, m_server, 63);
    DDX_Text(pDX, IDC_ED_USER, m_user);
    DDV_MaxChars(pDX, m_user, 63);
    DDX_Text(pDX, IDC_ED_PASS, m_password);
    DDV_MaxChars(pDX, m_password, 63);
    // Last, so that a port that is no number (refused with the standard
    // message, the stored port kept) loses nothing else.
    DDX_Text(pDX, IDC_ED_PORT, m_port);
}

void CPageSetOnline::UpdateControls() {
    const int typeRow = prefs_page::GetSelection(this, IDC_CB_CACHETYPE);
    // The row is tested before it is used as an index, because a list without a selection has no
    // valid row.
    const bool fileCache = typeRow >= 0 && kOnlineCacheTypes[typeRow] == 1;
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_CB_FCACHESIZE), fileCache ? SW_SHOW : SW_HIDE);
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_CB_MCACHESIZE), fileCache ? SW_HIDE : SW_SHOW);
    Enable(this, IDC_CB_CACHEPATH, fileCache);
    const int proxy = prefs_page::GetSelection(this, IDC_CB_PROXYTYPE);
    // Row 1 opens the server and port; row 2 opens the user and password as well.
    Enable(this, IDC_ED_SERVER, proxy >= 1);
    Enable(this, IDC_ED_PORT, proxy >= 1);
    Enable(this, IDC_ED_USER, proxy >= 2);
    Enable(this, IDC_ED_PASS, proxy >= 2);
}

void CPageSetOnline::OnSelectionChanged() {
    // Brings the members up to date, so that a later OnLanguageChanged writes the new rows back
    // and not the earlier ones.
    UpdateData(TRUE);
    UpdateControls();
}

void CPageSetOnline::Apply() {
    if (!m_hWnd) return;
    // The result is not tested: when a field is refused, the members read before it are stored and
    // those after it keep their earlier values.
    UpdateData(TRUE);
    Store();
}

void CPageSetOnline::Store() {
    if (m_cacheTypeRow >= 0 && m_cacheTypeRow < 2) {
        g_setting.nCacheType = kOnlineCacheTypes[m_cacheTypeRow];
        // Both kinds of cache share nCacheSize, so the size comes from the list that matches the
        // type. Type 1 with file row 2 stores 256 << 20 = 268435456.
        if (g_setting.nCacheType == 1 && m_fileRow >= 0 && m_fileRow < 5)
            g_setting.nCacheSize = kOnlineFileSizes[m_fileRow];
        else if (g_setting.nCacheType == 0 && m_memoryRow >= 0 && m_memoryRow < 4)
            g_setting.nCacheSize = kOnlineMemorySizes[m_memoryRow];
    }
    // Without a place chosen the cache file stays where it was; the rest is
    // stored all the same, so that the proxy typed here is not lost.
    if (m_driveRow >= 0) {
        const auto index = static_cast<size_t>(::SendDlgItemMessageW(m_hWnd, IDC_CB_CACHEPATH, CB_GETITEMDATA,
                                                                     static_cast<WPARAM>(m_driveRow), 0));
        // If the list returns CB_ERR, the cast makes it a huge index, which fails the size test
        // and stores the default path.
        if (index == 0 || index >= m_drives.size()) {
            g_setting.sCachePath = DefaultStreamCachePath();
        } else {
            const std::wstring& folder = m_drives[index].drive;
            // Adds a slash only where the folder lacks one: / gives /__ystream__.ys, and /mnt/data
            // gives /mnt/data/__ystream__.ys.
            g_setting.sCachePath = folder + (folder.back() == L'/' ? L"" : L"/") + kOnlineCacheFileName;
        }
    }
    if (m_proxyRow >= 0) g_setting.nProxyType = m_proxyRow;
    g_setting.sProxyHost = m_server;
    g_setting.nProxyPort = m_port;
    g_setting.sProxyUser = m_user;
    g_setting.sProxyPass = m_password;
    // The logon flag needs both a user and a password; with one of them empty it is 0, whatever
    // proxy type is chosen.
    g_setting.bUseSocks5Logon = !m_user.empty() && !m_password.empty() ? 1 : 0;
}

void CPageSetOnline::OnDestroy() {
    // Has to run before the base class, while the controls still hold what the user entered.
    Apply();
    YPropertyPage::OnDestroy();
}

LRESULT CPageSetOnline::OnLanguageChanged(WPARAM, LPARAM) {
    // The rows stay those of the last exchange.
    FillLists();
    UpdateData(FALSE);
    UpdateControls();
    return 0;
}
