// The DVD graph.

#include "engine/GraphDVD.h"

#include "app/GlobalSetting.h"
#include "common/Md5.h"
#include "common/PathFunctions.h"
#include "engine/GraphBuilder.h"
#include "engine/SuiteFilters.h"
#include "engine/VideoWnd.h"
#include "platform/com/ComRuntime.h"
#include "platform/core/Files.h"
#include "platform/d3d9/Vmr9.h"
#include "platform/dshow/DeviceMoniker.h"
#include "platform/dshow/DvdSubpictureMixer.h"
#include "platform/text/TextConv.h"
#include "platform/user/WinUser.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <strings.h>
#include <sys/file.h>
#include <unistd.h>

using vek::ComPtr;

namespace graphdvd {

// Plays a DVD through the system's navigator filter and remembers for each disc where playback
// stood. OpenMedia first lets the filter graph render the navigator's pins and, if that is
// incomplete, rebuilds the graph and renders with CGraphBuilder. From then on navigator events
// feed the position and title length that the getters return, while commands go to the navigator's
// control interface, mostly through RunCommand, which starts a stopped graph first. Closing saves
// the navigator's state in a bookmark file under a key made from the disc's content, and
// ResumeFromBookmark loads it back. The navigator reference is shared under m_navLock, so methods
// work on a copy from GetNavigator.
template <class I> ComPtr<I> QueryDvd(IUnknown* object, REFIID iid) {
    ComPtr<I> result;
    if (object) object->QueryInterface(iid, reinterpret_cast<void**>(result.GetAddressOf()));
    return result;
}

constexpr DWORD kFlush = 4;
// Combines Flush (1) and Block (4) of the DVD command flags: data still waiting is thrown away and
// the call returns only when the command has finished.
constexpr DWORD kBlockAndFlush = 5;

std::string Narrow(const std::wstring& text) {
    return vek::text::WideToUtf8(text);
}

// The entry of `folder` named `name` without regard to case; empty when none.
std::string EntryNoCase(const std::string& folder, const char* name) {
    // A folder that cannot be opened gives the same empty result as one without the entry.
    DIR* dir = opendir(folder.c_str());
    if (!dir) return {};
    std::string found;
    while (dirent* entry = readdir(dir))
        if (strcasecmp(entry->d_name, name) == 0) {
            // The name is returned as spelled on disk, so that it can be opened on a
            // case-sensitive file system: asking for "VIDEO_TS.IFO" may give "video_ts.ifo".
            found = entry->d_name;
            break;
        }
    closedir(dir);
    return found;
}

// Bookmark file format: "VEKDVDBM1\n", then per record a line
// "<key> <hex bytes>\n". Keys are hex digits only.
constexpr const char* kBookmarkHeader = "VEKDVDBM1";

std::map<std::string, std::string> ParseBookmarks(const std::string& path) {
    std::map<std::string, std::string> records;
    std::ifstream in(path);
    std::string line;
    // A missing file or a different first line counts as having no bookmarks. WriteBookmark builds
    // on this map, so its next write replaces such a file with one that holds just the new record.
    if (!std::getline(in, line) || line != kBookmarkHeader) return records;
    while (std::getline(in, line)) {
        const size_t space = line.find(' ');
        // Lines without a space, or starting with one, have no usable key and are dropped. For
        // "ab12 00ff" the space is at 4, giving key "ab12" and value "00ff".
        if (space == std::string::npos || space == 0) continue;
        // When a key occurs twice, the later line wins.
        records[line.substr(0, space)] = line.substr(space + 1);
    }
    return records;
}

// Keeps the line format readable: a key with a space or line break in it would be split in the
// wrong place by ParseBookmarks. Empty keys and keys over 64 characters are refused as well.
bool IsHexKey(const std::string& key) {
    if (key.empty() || key.size() > 64) return false;
    for (char c : key)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// Holds an exclusive lock on the bookmark file's lock file for its life.
class BookmarkLock {
public:
    explicit BookmarkLock(const std::string& file) {
        // The lock sits on a file of its own, which stays the same file when the bookmark file is
        // replaced by a new one. It is created for the current user alone and left in place
        // afterwards.
        m_fd = open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // Waits until another holder is done. Each object opens the file itself, so the lock also
        // works between threads, and a second one taken while the first is still held in the same
        // thread would wait forever. If the file cannot be opened, the work goes on without a
        // lock.
        if (m_fd >= 0) flock(m_fd, LOCK_EX);
    }
    ~BookmarkLock() {
        if (m_fd >= 0) {
            flock(m_fd, LOCK_UN);
            close(m_fd);
        }
    }
    // A copy would unlock and close the same descriptor a second time.
    BookmarkLock(const BookmarkLock&) = delete;
    BookmarkLock& operator=(const BookmarkLock&) = delete;

private:
    int m_fd = -1;
};

// The mixer that draws the disc's subpictures into the decoded picture,
// added to the graph before the navigator renders; null when it cannot be.
ComPtr<IBaseFilter> AddSubpictureMixer(IGraphBuilder* graph) {
    ComPtr<IBaseFilter> mixer;
    if (FAILED(vek::dshow::CreateDvdSubpictureMixer(nullptr, IID_IBaseFilter,
                                                     reinterpret_cast<void**>(mixer.GetAddressOf()))) ||
        !mixer || FAILED(graph->AddFilter(mixer.Get(), vek::dshow::kDvdSubpictureMixerName)))
        return {};
    return mixer;
}

// A mixer the picture does not pass through leaves the graph.
void DropUnusedSubpictureMixer(IGraphBuilder* graph, IBaseFilter* mixer) {
    if (!mixer) return;
    ComPtr<IPin> output, peer;
    // An output with a peer shows that the picture runs through the mixer, so it stays. This can
    // be judged only after rendering, which is why SetUpNavigator calls it last.
    if (SUCCEEDED(FindFilterPin(mixer, PINDIR_OUTPUT, 0, output.GetAddressOf())) && output &&
        SUCCEEDED(output->ConnectedTo(peer.GetAddressOf())) && peer)
        return;
    graph->RemoveFilter(mixer);
}

} // namespace graphdvd

CGraphDVD::CGraphDVD(IGraphHost* mainWnd, CGlobalSetting* setting) : CGraphMain(mainWnd, setting) {
    m_nGraphKind = GraphKindDvd;
}

CGraphDVD::~CGraphDVD() {
    std::lock_guard lock(m_navLock);
    m_navigator.Reset();
}

ComPtr<IBaseFilter> CGraphDVD::GetNavigator() const {
    std::lock_guard lock(m_navLock);
    return m_navigator;
}

// ---------------------------------------------------------------- time codes

double CGraphDVD::FrameRateOfFlags(ULONG flags) {
    switch (flags) {
    case 1:
        return 25.0;
    case 2:
        return 30.0;
    case 4:
        return 29.97;
    default:
        return 25.0;
    }
}

// The packed code holds hours in the lowest byte, then minutes, seconds and frames. The result is
// in 100 ns units: 0x0C050201 at 25 frames is 1:02:05 and 12 frames, and since 12 * 1000 / 25 is
// 480 ms this gives 37,254,800,000.
LONGLONG CGraphDVD::TimecodeToUnits(ULONG timecode, double rate) {
    const double hours = timecode & 0xFF, minutes = (timecode >> 8) & 0xFF, seconds = (timecode >> 16) & 0xFF,
                 frames = (timecode >> 24) & 0xFF;
    // A rate of 0 means the frames are ignored and avoids the division.
    const double frameTerm = rate == 0 ? 0 : frames * 1000 / rate;
    return static_cast<LONGLONG>(((hours * 3600 + minutes * 60 + seconds) * 1000 + frameTerm) * 10000);
}

// The reverse packing, with fractions cut off. 37,255,000,000 units are 3725.5 seconds: 1 hour, 2
// minutes, 5 seconds and, at 25 frames, 500 * 25 / 1000 = 12 frames, packed as 0x0C050201.
// Converting back gives up to a frame less than the start value.
ULONG CGraphDVD::UnitsToTimecode(LONGLONG units, double rate) {
    const LONGLONG seconds = units / 10'000'000;
    const LONGLONG ms = units / 10'000;
    // Hours have one byte, so they wrap at 256 instead of spilling into the minutes.
    const ULONG hours = static_cast<ULONG>((seconds / 3600) % 256);
    const ULONG minutes = static_cast<ULONG>((seconds / 60) % 60);
    const ULONG secs = static_cast<ULONG>(seconds % 60);
    const ULONG frames = static_cast<ULONG>(static_cast<LONGLONG>((ms % 1000) * rate / 1000)) & 0xFF;
    return hours | (minutes << 8) | (secs << 16) | (frames << 24);
}

// ---------------------------------------------------------------- graph

bool CGraphDVD::CreateGraph(int formatCode, CVideoWnd* videoWnd, CWnd* msgWnd) {
    if (!CGraphMain::CreateGraph(formatCode, videoWnd, msgWnd)) return false;
    // Cleared here so that a new graph does not show the times of the disc before it; events fill
    // them in again.
    m_position = 0;
    m_titleLength = 0;
    return true;
}

void CGraphDVD::CloseGraph() {
    CGraphMain::CloseGraph();
    // The navigator member is not emptied by closing, so its state can still be read here. It is
    // replaced when SetUpNavigator runs next.
    SaveDiscState();
}

HRESULT CGraphDVD::OpenMedia(const wchar_t* path, int option) {
    // A path beyond the longest the player takes is refused before anything is copied.
    if (!path || std::wcslen(path) > kMaxMediaPath) return -1;
    if (m_pSetting && m_pSetting->iFilterRenderer == 1) return OpenWithBuilder(path, option);
    ApplyVideoFilterSettings();
    ApplyPresenterSettings();
    ApplyAudioFilterSettings();
    HRESULT hr;
    {
        // The guard object lives for this block only, so its effect ends as soon as the navigator
        // has been rendered.
        OutsideSubtitleSuppression suppress(*this, m_pSetting && m_pSetting->bBlockOutsideSubFilters);
        hr = SetUpNavigator(path, nullptr);
    }
    // Only a full S_OK counts. A partial render is a success code too, but it still leads to the
    // rebuild below.
    if (hr == S_OK && !NeedsBuilderRebuild()) return CGraphMain::OpenMedia(path, option);
    CWnd* msgWnd = nullptr;
    {
        std::lock_guard lock(m_slotLock);
        // Copied under its lock because CreateGraph needs the window again, and the lock is free
        // before that call.
        msgWnd = m_pMsgWnd;
    }
    // Starts again with a new graph, so that filters left from the first attempt do not get in the
    // way of the builder. The settings are applied once more in OpenWithBuilder for the same
    // reason.
    CreateGraph(m_nFormatCode.load(), GetVideoWnd(), msgWnd);
    return OpenWithBuilder(path, option);
}

HRESULT CGraphDVD::OpenWithBuilder(const wchar_t* path, int option) {
    CGraphBuilder builder(GetGraph().Get());
    PrepareGraphBuilder(builder);
    ApplyVideoFilterSettings();
    ApplyPresenterSettings();
    ApplyAudioFilterSettings();
    const HRESULT hr = SetUpNavigator(path, &builder);
    ReportRenderResult(builder, hr);
    // A disc that could not be set up (no navigator, no readable DVD
    // directory, nothing rendered) is a failed open, as for a file: the
    // caller closes the graph instead of playing an empty one.
    if (FAILED(hr)) return 81;
    return CGraphMain::OpenMedia(path, option);
}

// Creates the navigator, points it at the disc, sets its options and renders it. With a builder
// the pins are rendered by that; without one the filter graph does it, and the result tells
// whether all, some or none of the pins were rendered.
HRESULT CGraphDVD::SetUpNavigator(const wchar_t* path, CGraphBuilder* builder) {
    const HRESULT failed = builder ? static_cast<HRESULT>(-1) : E_FAIL;
    ComPtr<IBaseFilter> navigator;
    {
        std::lock_guard lock(m_navLock);
        // The old navigator goes first, so a failed creation leaves the member empty and not
        // pointing at the last disc's filter.
        m_navigator.Reset();
    }
    if (FAILED(CoCreateInstance(CLSID_DVDNavigator, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                reinterpret_cast<void**>(navigator.GetAddressOf()))) ||
        !navigator)
        return E_FAIL;
    {
        std::lock_guard lock(m_navLock);
        m_navigator = navigator;
    }
    ComPtr<IGraphBuilder> graph = GetGraph();
    if (!graph || FAILED(graph->AddFilter(navigator.Get(), L"DVD Navigator"))) return E_FAIL;
    auto control = graphdvd::QueryDvd<IDvdControl2>(navigator.Get(), IID_IDvdControl2);
    auto info = graphdvd::QueryDvd<IDvdInfo2>(navigator.Get(), IID_IDvdInfo2);
    if (!control || !info) return E_FAIL;
    if (builder) builder->ClearDeadEnds();
    const std::wstring given = path ? path : L"";
    // With an empty path or the default-device name no folder is set, and the navigator looks for
    // a disc itself.
    if (!given.empty() && given != L"(Default DVD Device)") {
        std::wstring base = given;
        bool set = SUCCEEDED(control->SetDVDDirectory(base.c_str()));
        // Tried in turn until one is accepted. "/media/disc/" works with the plain suffix and
        // "/media/disc" with the one that brings its own slash.
        if (!set) set = SUCCEEDED(control->SetDVDDirectory((base + L"VIDEO_TS").c_str()));
        if (!set) set = SUCCEEDED(control->SetDVDDirectory((base + L"/VIDEO_TS").c_str()));
        // The "Open DVD files" command hands over the chosen IFO file; the
        // navigator takes the folder that holds it.
        if (!set && base.find(L'/') != std::wstring::npos)
            set = SUCCEEDED(control->SetDVDDirectory(base.substr(0, base.rfind(L'/')).c_str()));
        if (!set) return failed;
    }
    wchar_t directory[MAX_PATH + 1] = {};
    ULONG actual = 0;
    // Also catches the default-device case, where nothing was set: without a folder there is no
    // disc to play.
    if (FAILED(info->GetDVDDirectory(directory, MAX_PATH, &actual)) || directory[0] == 0) return failed;
    // Keeps the navigator from going back to the start of the disc when the graph stops.
    control->SetOption(DVD_ResetOnStop, FALSE);
    // Makes the navigator send EC_DVD_CURRENT_HMSF_TIME, the event from which ProcessGraphEvents
    // takes position and length. Without it both would stay at 0.
    control->SetOption(DVD_HMSF_TimeCodeEvents, TRUE);
    if (m_pSetting) {
        // A language of 0 means none was chosen, and the navigator keeps its own default.
        if (m_pSetting->idMenuLang) control->SelectDefaultMenuLanguage(static_cast<LCID>(m_pSetting->idMenuLang));
        if (m_pSetting->idAudioLang)
            control->SelectDefaultAudioLanguage(static_cast<LCID>(m_pSetting->idAudioLang), DVD_AUD_EXT_NotSpecified);
        if (m_pSetting->idSubtitlesLang)
            control->SelectDefaultSubpictureLanguage(static_cast<LCID>(m_pSetting->idSubtitlesLang),
                                                     DVD_SP_EXT_NotSpecified);
    }
    // The subpicture mixer waits in the graph: rendering the decoded picture
    // passes through it (filters in the graph come first) and the navigator's
    // subpicture pin then finds its input.
    ComPtr<IBaseFilter> mixer = graphdvd::AddSubpictureMixer(graph.Get());
    HRESULT hr;
    if (builder) {
        hr = builder->RenderFilter(navigator.Get());
    } else {
        int outputs = 0, rendered = 0;
        for (int i = 0;; ++i) {
            ComPtr<IPin> pin;
            // Pins are asked for by rising index until there is none, so the count need not be
            // known beforehand.
            if (FAILED(FindFilterPin(navigator.Get(), PINDIR_OUTPUT, i, pin.GetAddressOf())) || !pin) break;
            ++outputs;
            if (SUCCEEDED(graph->Render(pin.Get()))) ++rendered;
        }
        // With three outputs, three rendered give S_OK, one or two give VFW_S_PARTIAL_RENDER and
        // none gives E_FAIL.
        hr = rendered == 0 ? E_FAIL : rendered == outputs ? S_OK : VFW_S_PARTIAL_RENDER;
    }
    graphdvd::DropUnusedSubpictureMixer(graph.Get(), mixer.Get());
    return hr;
}

// The graph calls this for each filter it is about to try, and a failure code makes it skip that
// one. The filter is created here just to read its class id, which keeps CLSID_DtvDvdAudioDecoder
// out of DVD graphs; the rest is up to the base class.
STDMETHODIMP CGraphDVD::SelectedFilter(IMoniker* moniker) {
    if (moniker) {
        ComPtr<IBindCtx> bind;
        ComPtr<IBaseFilter> filter;
        if (SUCCEEDED(CreateBindCtx(0, &bind)) &&
            SUCCEEDED(moniker->BindToObject(bind, nullptr, IID_IBaseFilter,
                                            reinterpret_cast<void**>(filter.GetAddressOf()))) &&
            filter && FilterClassId(filter.Get()) == CLSID_DtvDvdAudioDecoder)
            return E_FAIL;
    }
    return CGraphMain::SelectedFilter(moniker);
}

// ---------------------------------------------------------------- playback

HRESULT CGraphDVD::SetPosition(LONGLONG position, bool, int) {
    auto control = graphdvd::QueryDvd<IMediaControl>(GetGraph().Get(), IID_IMediaControl);
    if (!control) return E_NOINTERFACE;
    OAFilterState state = State_Stopped;
    // Waits up to 100 ms for a state change in progress, so a graph just being started can still
    // be seen as running.
    control->GetState(100, &state);
    if (state != State_Running) return E_FAIL;
    auto dvd = graphdvd::QueryDvd<IDvdControl2>(GetNavigator().Get(), IID_IDvdControl2);
    if (!dvd) return E_NOINTERFACE;
    // The rate of 0 already gives zero frames, and the mask makes sure of it. Seeking thus works
    // in whole seconds.
    const ULONG tc = UnitsToTimecode(position, 0) & 0x00FFFFFF; // frames 0
    DVD_HMSF_TIMECODE time;
    // The structure has the same four bytes in the same order as the packed value, hours first, on
    // a little-endian machine.
    std::memcpy(&time, &tc, sizeof time);
    const HRESULT hr = dvd->PlayAtTime(&time, graphdvd::kBlockAndFlush, nullptr);
    // Shows the target at once instead of the old position until the next time event arrives.
    if (SUCCEEDED(hr)) m_position = position;
    return hr;
}

LONGLONG CGraphDVD::GetCurrentPosition() {
    return m_position.load();
}

LONGLONG CGraphDVD::GetDuration() {
    return m_titleLength.load();
}

HRESULT CGraphDVD::SetRate(double rate) {
    auto dvd = graphdvd::QueryDvd<IDvdControl2>(GetNavigator().Get(), IID_IDvdControl2);
    if (!dvd) return 0;
    // Speeds beyond eight times in either direction are refused before the navigator is asked.
    if (rate > 8 || rate < -8) return E_UNEXPECTED;
    // The navigator takes a positive speed for both directions, so the sign picks the method: -2
    // becomes PlayBackwards with 2. m_rate keeps the signed value and changes only on success.
    const HRESULT hr = rate > 0 ? dvd->PlayForwards(rate, graphdvd::kBlockAndFlush, nullptr)
                                : dvd->PlayBackwards(-rate, graphdvd::kBlockAndFlush, nullptr);
    if (SUCCEEDED(hr)) m_rate = rate;
    return hr;
}

double CGraphDVD::GetRate() {
    return m_rate.load();
}

std::pair<int, int> CGraphDVD::GetPictureAspectRatio() {
    // The disc's own attributes come first; the base class's ratio is used when there is no
    // navigator or it cannot tell.
    if (auto info = graphdvd::QueryDvd<IDvdInfo2>(GetNavigator().Get(), IID_IDvdInfo2)) {
        DVD_VideoAttributes attributes{};
        if (SUCCEEDED(info->GetCurrentVideoAttributes(&attributes)))
            return {static_cast<int>(attributes.ulAspectX), static_cast<int>(attributes.ulAspectY)};
    }
    int x = 0, y = 0;
    GetPictAspectRatio(&x, &y);
    return {x, y};
}

// Enlarges one side of the source size to reach the picture's ratio and never shrinks the other.
// 720x480 at 16:9 wants a width of 480 * 16 / 9 = 853 and becomes 853x480; at 4:3 the wanted width
// of 640 is already exceeded, so the height grows to 540.
void CGraphDVD::UpdateDisplaySize() {
    const auto [x, y] = GetPictureAspectRatio();
    if (x <= 0 || y <= 0) return;
    SIZE display = m_sizeSource;
    // Multiplied in 64 bits, so large sizes and ratio terms do not overflow before the division.
    const LONG wantWidth = static_cast<LONG>(static_cast<int64_t>(m_sizeSource.cy) * x / y);
    const LONG wantHeight = static_cast<LONG>(static_cast<int64_t>(m_sizeSource.cx) * y / x);
    if (m_sizeSource.cx < wantWidth)
        display.cx = wantWidth;
    else if (m_sizeSource.cy < wantHeight)
        display.cy = wantHeight;
    m_sizeDisplay = display;
    // Layout belongs to the window's thread, and events may be handled on another.
    if (CVideoWnd* window = GetVideoWnd()) RunOnWindowThread(window, [window] { window->UpdateVideoLayout(); });
}

void CGraphDVD::RestoreSavedAudioStream() {
    auto info = graphdvd::QueryDvd<IDvdInfo2>(GetNavigator().Get(), IID_IDvdInfo2);
    if (!info || !m_pSetting || !m_pMainWnd) return;
    ULONG available = 0, current = 0;
    if (FAILED(info->GetCurrentAudio(&available, &current))) return;
    // The saved stream is selected only if one was stored (not negative), it differs from the
    // current one and this title has it; with two streams, a saved index of 2 is ignored.
    const SFile saved = m_pSetting->FindRecentMedia(m_pMainWnd->GetCurrentMediaPath());
    if (saved.nDvdAudioIndex >= 0 && static_cast<ULONG>(saved.nDvdAudioIndex) != current &&
        static_cast<ULONG>(saved.nDvdAudioIndex) < available)
        SelectAudioStream(static_cast<ULONG>(saved.nDvdAudioIndex));
}

HRESULT CGraphDVD::ProcessGraphEvents() {
    auto events = graphdvd::QueryDvd<IMediaEventEx>(GetGraph().Get(), IID_IMediaEventEx);
    if (!events) return 0;
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    while (SUCCEEDED(events->GetEvent(&code, &p1, &p2, 0))) {
        // The parameters used below are plain numbers, not pointers, so they can still be read
        // after being freed. Freeing here covers every branch, including those that return.
        HRESULT freed = events->FreeEventParams(code, p1, p2);
        switch (code) {
        case EC_DVD_DOMAIN_CHANGE:
            // Menus and titles have different time lines, so the old times are dropped until the
            // next time event.
            m_position = 0;
            m_titleLength = 0;
            UpdateDisplaySize();
            return freed;
        case EC_DVD_TITLE_CHANGE:
            UpdateDisplaySize();
            // Audio streams are counted per title, so the saved choice is applied again when the
            // title changes.
            if (m_pSetting && m_pSetting->bEnableSaveAudioIndex) RestoreSavedAudioStream();
            break;
        case EC_DVD_ERROR:
        case EC_DVD_WARNING:
            return freed;
        case EC_DVD_PLAYBACK_STOPPED:
            // Posted instead of closing directly: the close then runs from the message loop, after
            // this method has finished with the graph's event interface.
            if (HWND window = GetMessageWindow()) PostMessageW(window, WM_COMMAND, ID_CLOSE_ALL, 0);
            break;
        // The first parameter is the packed time, the second the flags that give its frame rate.
        // The same rate is used for the title length, so both are on one scale.
        case EC_DVD_CURRENT_HMSF_TIME: {
            const double rate = FrameRateOfFlags(static_cast<ULONG>(p2));
            m_position = TimecodeToUnits(static_cast<ULONG>(p1), rate);
            // Stays 0 if the total time cannot be read, so no length from an earlier title is
            // shown.
            LONGLONG length = 0;
            if (auto info = graphdvd::QueryDvd<IDvdInfo2>(GetNavigator().Get(), IID_IDvdInfo2)) {
                DVD_HMSF_TIMECODE total{};
                ULONG flags = 0;
                if (SUCCEEDED(info->GetTotalTitleTime(&total, &flags))) {
                    ULONG packed = 0;
                    std::memcpy(&packed, &total, sizeof packed);
                    length = TimecodeToUnits(packed, rate);
                }
            }
            m_titleLength = length;
            return freed;
        }
        default:
            break;
        }
    }
    return CGraphMain::ProcessGraphEvents();
}

// ---------------------------------------------------------------- commands

template <class F> HRESULT CGraphDVD::RunCommand(F&& action) {
    auto dvd = graphdvd::QueryDvd<IDvdControl2>(GetNavigator().Get(), IID_IDvdControl2);
    auto control = graphdvd::QueryDvd<IMediaControl>(GetGraph().Get(), IID_IMediaControl);
    if (!dvd || !control) return E_NOINTERFACE;
    OAFilterState state = State_Stopped;
    control->GetState(100, &state);
    // A command needs a running graph, so a paused or stopped one is started first. Methods that
    // must not start playback, such as SelectRelativeButton and ClickAt, make their own check and
    // give up instead.
    if (state != State_Running) Play(true);
    return action(dvd.Get());
}

HRESULT CGraphDVD::ShowMenu(int menu) {
    return RunCommand([&](IDvdControl2* dvd) {
        return dvd->ShowMenu(static_cast<DVD_MENU_ID>(menu), graphdvd::kBlockAndFlush, nullptr);
    });
}

HRESULT CGraphDVD::PlayTitle(ULONG title) {
    return RunCommand([&](IDvdControl2* dvd) {
        dvd->PlayTitle(title, graphdvd::kBlockAndFlush, nullptr);
        // Goes to the first chapter explicitly. The result returned is that of this call, not of
        // PlayTitle.
        return dvd->PlayChapterInTitle(title, 1, graphdvd::kBlockAndFlush, nullptr);
    });
}

HRESULT CGraphDVD::PlayChapter(ULONG chapter) {
    return RunCommand(
        [&](IDvdControl2* dvd) { return dvd->PlayChapter(chapter, graphdvd::kBlockAndFlush, nullptr); });
}

HRESULT CGraphDVD::PlayNextChapter() {
    return RunCommand([&](IDvdControl2* dvd) { return dvd->PlayNextChapter(graphdvd::kBlockAndFlush, nullptr); });
}

HRESULT CGraphDVD::PlayPrevChapter() {
    return RunCommand([&](IDvdControl2* dvd) { return dvd->PlayPrevChapter(graphdvd::kBlockAndFlush, nullptr); });
}

HRESULT CGraphDVD::SelectAudioStream(ULONG number) {
    return RunCommand(
        [&](IDvdControl2* dvd) { return dvd->SelectAudioStream(number, graphdvd::kFlush, nullptr); });
}

HRESULT CGraphDVD::SelectSubpictureStream(ULONG number) {
    return RunCommand(
        [&](IDvdControl2* dvd) { return dvd->SelectSubpictureStream(number, graphdvd::kFlush, nullptr); });
}

HRESULT CGraphDVD::SelectAngle(ULONG angle) {
    return RunCommand([&](IDvdControl2* dvd) { return dvd->SelectAngle(angle, graphdvd::kFlush, nullptr); });
}

HRESULT CGraphDVD::SetSubpictureState(bool on) {
    return RunCommand(
        [&](IDvdControl2* dvd) { return dvd->SetSubpictureState(on ? TRUE : FALSE, graphdvd::kFlush, nullptr); });
}

int CGraphDVD::SelectRelativeButton(int direction) {
    auto dvd = graphdvd::QueryDvd<IDvdControl2>(GetNavigator().Get(), IID_IDvdControl2);
    auto control = graphdvd::QueryDvd<IMediaControl>(GetGraph().Get(), IID_IMediaControl);
    if (!dvd || !control) return 0;
    OAFilterState state = State_Stopped;
    control->GetState(100, &state);
    // Moving between buttons has no effect while the graph is not running.
    if (state != State_Running) return 0;
    return SUCCEEDED(dvd->SelectRelativeButton(static_cast<DVD_RELATIVE_BUTTON>(direction))) ? 1 : 0;
}

int CGraphDVD::ActivateButton() {
    HRESULT hr = RunCommand([](IDvdControl2* dvd) { return dvd->ActivateButton(); });
    return SUCCEEDED(hr) ? 1 : 0;
}

// Scales a point from the whole dw x dh area into the centred rectangle that a w:h picture fills
// there. With 4:3 in 1600x900, s is min(400, 300) = 300 and the rectangle 1200x900; point (400,
// 300) gives x = 400 * 1200 / 1600 + 200 = 500 and y = 300.
POINT CGraphDVD::MapClickPoint(int x, int y, int w, int h, int dw, int dh) {
    // Without usable sizes the point is returned unchanged, which also avoids dividing by zero.
    if (w <= 0 || h <= 0 || dw <= 0 || dh <= 0) return POINT{x, y};
    const double s = std::min(static_cast<double>(dw) / w, static_cast<double>(dh) / h);
    const int u = static_cast<int>(w * s), v = static_cast<int>(h * s);
    POINT p;
    // The 0.5 rounds to the nearest pixel, since the cast cuts off the fraction.
    p.x = static_cast<LONG>(static_cast<double>(x) * u / dw + (dw - u) / 2 + 0.5);
    p.y = static_cast<LONG>(static_cast<double>(y) * v / dh + (dh - v) / 2 + 0.5);
    return p;
}

// Takes off the bars that MapClickPoint added and scales the rest to the picture's own pw x ph.
// Continuing its example with a 720x480 picture: x = (500 - 200) * 720 / 1200 = 180 and y = 300 *
// 480 / 900 = 160.
POINT CGraphDVD::ShownToPicturePoint(POINT shown, int w, int h, int dw, int dh, int pw, int ph) {
    if (w <= 0 || h <= 0 || dw <= 0 || dh <= 0 || pw <= 0 || ph <= 0) return shown;
    const double s = std::min(static_cast<double>(dw) / w, static_cast<double>(dh) / h);
    const int u = static_cast<int>(w * s), v = static_cast<int>(h * s);
    // A tiny area can make the rectangle zero pixels wide or high after the cast, and it is the
    // divisor below.
    if (u <= 0 || v <= 0) return shown;
    POINT p;
    p.x = static_cast<LONG>(static_cast<double>(shown.x - (dw - u) / 2) * pw / u);
    p.y = static_cast<LONG>(static_cast<double>(shown.y - (dh - v) / 2) * ph / v);
    return p;
}

bool CGraphDVD::ClickAt(bool activate, int x, int y) {
    auto dvd = graphdvd::QueryDvd<IDvdControl2>(GetNavigator().Get(), IID_IDvdControl2);
    auto control = graphdvd::QueryDvd<IMediaControl>(GetGraph().Get(), IID_IMediaControl);
    if (!dvd || !control) return false;
    OAFilterState state = State_Stopped;
    control->GetState(100, &state);
    if (state != State_Running) return false;
    // Without a presenter the point goes to the navigator as it came.
    POINT point{x, y};
    if (HasPresenter()) {
        // The presenter places the picture, so its window control tells where
        // (the renderer in front of it keeps no window of its own).
        ComPtr<IVMRWindowlessControl9> windowless;
        if (PresenterPtr presenter = GetPresenter())
            presenter->QueryInterface(IID_IVMRWindowlessControl9,
                                      reinterpret_cast<void**>(windowless.GetAddressOf()));
        if (!windowless)
            windowless = graphdvd::QueryDvd<IVMRWindowlessControl9>(GetVideoRenderer().Get(),
                                                                    IID_IVMRWindowlessControl9);
        if (!windowless) return false;
        RECT source{}, destination{};
        LONG nw = 0, nh = 0, ax = 0, ay = 0;
        if (FAILED(windowless->GetVideoPosition(&source, &destination)) ||
            FAILED(windowless->GetNativeVideoSize(&nw, &nh, &ax, &ay)))
            return false;
        int w = source.right, h = source.bottom;
        // Compares by cross-multiplication, so no rounding is involved: 720:540 gives 2160 on both
        // sides and counts as 4:3. Other ratios keep the source size as w and h.
        if (ax * 3 == ay * 4) {
            w = 4, h = 3;
        } else if (ax * 9 == ay * 16) {
            if (m_pSetting && m_pSetting->nKeepRatio)
                w = 16, h = 9;
            else
                w = destination.right, h = destination.bottom;
        }
        point = MapClickPoint(x, y, w, h, destination.right, destination.bottom);
        // The navigator finds its buttons on the picture as the disc draws it:
        // the point on the shown picture goes to the picture's own size.
        point = ShownToPicturePoint(point, w, h, destination.right, destination.bottom, source.right,
                                    source.bottom);
    }
    return SUCCEEDED(activate ? dvd->ActivateAtPosition(point) : dvd->SelectAtPosition(point));
}

int CGraphDVD::GetCurrentAudioStream() {
    auto info = graphdvd::QueryDvd<IDvdInfo2>(GetNavigator().Get(), IID_IDvdInfo2);
    if (!info) return 0;
    ULONG available = 0, current = 0;
    if (FAILED(info->GetCurrentAudio(&available, &current))) return 0;
    return static_cast<int>(current);
}

// ---------------------------------------------------------------- bookmarks

std::wstring CGraphDVD::GetDiscKey() {
    auto info = graphdvd::QueryDvd<IDvdInfo2>(GetNavigator().Get(), IID_IDvdInfo2);
    if (!info) return {};
    // One character more than the call may fill, so the text is terminated in any case.
    wchar_t directory[MAX_PATH + 1] = {};
    ULONG actual = 0;
    if (FAILED(info->GetDVDDirectory(directory, MAX_PATH, &actual)) || directory[0] == 0) return {};
    const std::string folder = graphdvd::Narrow(directory);
    const std::string name = graphdvd::EntryNoCase(folder, "VIDEO_TS.IFO");
    if (name.empty()) return {};
    std::ifstream in(folder + "/" + name, std::ios::binary);
    if (!in) return {};
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return {};
    std::wstring key;
    Yul::Md5HexOfBytes(bytes.data(), bytes.size(), key);
    // Lowercase and at most 31 characters, so a 32-digit hash loses its last digit. Changing
    // either would make bookmarks already stored impossible to find.
    for (wchar_t& c : key) c = static_cast<wchar_t>(std::towlower(c));
    if (key.size() > 31) key.resize(31);
    return key;
}

std::wstring CGraphDVD::BookmarkFilePath() {
    return Yul::GetMakerAppDataFolder(L"VekPlayer") + L"dvdbookmark.bmk";
}

std::optional<std::vector<BYTE>> CGraphDVD::ReadBookmark(const std::wstring& file, const std::wstring& key) {
    const std::string path = graphdvd::Narrow(file);
    const std::string k = graphdvd::Narrow(key);
    if (!graphdvd::IsHexKey(k)) return std::nullopt;
    // Held for the rest of the method. ParseBookmarks takes no lock itself, so that WriteBookmark
    // can call it while holding one.
    graphdvd::BookmarkLock lock(path);
    const auto records = graphdvd::ParseBookmarks(path);
    auto it = records.find(k);
    // Two digits make one byte, so an odd length means a damaged record, which is treated like a
    // missing one.
    if (it == records.end() || it->second.size() % 2) return std::nullopt;
    std::vector<BYTE> bytes;
    for (size_t i = 0; i + 1 < it->second.size(); i += 2) {
        unsigned value = 0;
        if (std::sscanf(it->second.c_str() + i, "%2x", &value) != 1) return std::nullopt;
        bytes.push_back(static_cast<BYTE>(value));
    }
    return bytes;
}

bool CGraphDVD::WriteBookmark(const std::wstring& file, const std::wstring& key, const std::vector<BYTE>& record) {
    const std::string path = graphdvd::Narrow(file);
    const std::string k = graphdvd::Narrow(key);
    if (!graphdvd::IsHexKey(k) || record.empty()) return false;
    graphdvd::BookmarkLock lock(path);
    // Reading, changing and writing happen under one lock. Otherwise two players closing at once
    // could each write back a map without the other's record.
    auto records = graphdvd::ParseBookmarks(path);
    std::string hex;
    char pair[3];
    for (BYTE b : record) {
        // Two digits for each byte, zero included, as ReadBookmark expects: 5 becomes "05". The
        // buffer holds them and the terminator.
        std::snprintf(pair, sizeof pair, "%02x", b);
        hex += pair;
    }
    records[k] = hex;
    std::string text = std::string(graphdvd::kBookmarkHeader) + "\n";
    for (const auto& [name, value] : records) text += name + " " + value + "\n";
    // The whole file is written anew, with the records of other discs carried over from the map.
    return vek::WriteFileAtomically(vek::PathFromNative(path), text.data(), text.size(), 0600);
}

// Saves the navigator's state as a class id followed by the bytes it wrote to a memory stream.
// Every early return leaves an existing bookmark as it is.
void CGraphDVD::SaveDiscState() {
    ComPtr<IBaseFilter> navigator = GetNavigator();
    auto info = graphdvd::QueryDvd<IDvdInfo2>(navigator.Get(), IID_IDvdInfo2);
    if (!info) return;
    const std::wstring key = GetDiscKey();
    if (key.empty()) return;
    ComPtr<IDvdState> state;
    if (FAILED(info->GetState(state.GetAddressOf())) || !state) return;
    auto persist = graphdvd::QueryDvd<IPersistStream>(state.Get(), IID_IPersistStream);
    CLSID clsid{};
    if (!persist || FAILED(persist->GetClassID(&clsid))) return;
    ComPtr<IStream> stream;
    // The new stream already carries one reference, and Attach takes that over without adding
    // another.
    stream.Attach(SHCreateMemStream(nullptr, 0));
    if (!stream || FAILED(persist->Save(stream.Get(), TRUE))) return;
    STATSTG stat{};
    // The 1 asks for no name, so there is no string in the result to free.
    if (FAILED(stream->Stat(&stat, 1))) return;
    LARGE_INTEGER zero{};
    // Saving leaves the stream position at the end; without going back, the read below would get
    // nothing.
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    // The record: the state's class, then what it saved (as a stream saved with its class).
    std::vector<BYTE> record(sizeof clsid + static_cast<size_t>(stat.cbSize.QuadPart));
    std::memcpy(record.data(), &clsid, sizeof clsid);
    ULONG read = 0;
    // A short read would store a cut-off state, so the byte count has to match exactly.
    if (FAILED(stream->Read(record.data() + sizeof clsid, static_cast<ULONG>(stat.cbSize.QuadPart), &read)) ||
        read != stat.cbSize.QuadPart)
        return;
    WriteBookmark(BookmarkFilePath(), key, record);
}

// With `apply` false it goes through all the steps but the last, and so tells whether a bookmark
// for this disc can be loaded, without moving playback. The navigator must already be set up,
// since the key comes from its disc.
bool CGraphDVD::ResumeFromBookmark(bool apply) {
    auto dvd = graphdvd::QueryDvd<IDvdControl2>(GetNavigator().Get(), IID_IDvdControl2);
    if (!dvd) return false;
    const std::wstring key = GetDiscKey();
    if (key.empty()) return false;
    const auto record = ReadBookmark(BookmarkFilePath(), key);
    // A record that holds just the class id has no state to load.
    if (!record || record->size() <= sizeof(CLSID)) return false;
    CLSID clsid;
    std::memcpy(&clsid, record->data(), sizeof clsid);
    ComPtr<IPersistStream> persist;
    // The state object is made from the class id at the front of the record, the counterpart of
    // what SaveDiscState puts there.
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IPersistStream,
                                reinterpret_cast<void**>(persist.GetAddressOf()))) ||
        !persist)
        return false;
    ComPtr<IStream> stream;
    // The stream starts behind the class id, because Load expects only what Save wrote.
    stream.Attach(SHCreateMemStream(record->data() + sizeof clsid, static_cast<UINT>(record->size() - sizeof clsid)));
    if (!stream || FAILED(persist->Load(stream.Get()))) return false;
    auto state = graphdvd::QueryDvd<IDvdState>(persist.Get(), IID_IDvdState);
    if (!state) return false;
    if (!apply) return true;
    return SUCCEEDED(dvd->SetState(state.Get(), graphdvd::kFlush, nullptr));
}
