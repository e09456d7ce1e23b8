// The Flash content graph.

#include "engine/GraphFlash.h"

#include "app/RegisteredMessages.h"
#include "common/DebugTrace.h"
#include "common/ShellHelpers.h"
#include "common/UrlFunctions.h"
#include "engine/VideoWnd.h"
#include "platform/core/Folders.h"
#include "platform/core/Module.h"
#include "platform/text/TextConv.h"
#include "platform/user/WinUser.h"

#include <algorithm>
#include <mutex>

namespace graphflash {

// The host of this system: it looks for the player control the way the
// online-content host window does, and there is none to find.
class BuiltInFlashHost final : public IFlashHost {
public:
    // Releases a module that CreateFromFile may still hold.
    ~BuiltInFlashHost() override { Close(); }
    // The registered player control's module, as the host window looks for it.
    bool IsPlayerInstalled() override {
        // The module is loaded only to see whether it can be, and is freed at once to keep its
        // reference count balanced.
        HMODULE player = LoadLibraryW(L"Flash.ocx");
        if (!player) return false;
        FreeLibrary(player);
        return true;
    }
    bool Create(HWND, const RECT&) override { return false; }
    bool CreateFromFile(HWND, const RECT&, const std::wstring& file) override {
        // Lets go of the module of an earlier call first, since m_module can hold only one. The
        // new one stays loaded until Close.
        Close();
        m_module = LoadLibraryW(file.c_str());
        // A player module would hand out its control here; none loads on this system.
        return false;
    }
    bool LoadMovie(const wchar_t*) override { return false; }
    void Close() override {
        if (m_module) FreeLibrary(m_module);
        // Clearing the handle lets Close run twice, as it does when CloseGraph closes the host and
        // then destroys it.
        m_module = nullptr;
    }
    void SetReceiver(CFlashEventReceive*) override {}
    HWND Window() override { return nullptr; }
    HWND ControlWindow() override { return nullptr; }
    bool HasControl() override { return false; }
    void Play() override {}
    void Stop() override {}
    void GotoFrame(long) override {}
    long CurrentFrame() override { return 0; }
    long TotalFrames() override { return 0; }

private:
    HMODULE m_module = nullptr;
};

// Guards g_factory, which the program may install while a graph is being created.
std::mutex g_factoryLock;
CGraphFlash::HostFactory g_factory;

bool IsWebUrl(const std::wstring& url) {
    auto starts = [&](const wchar_t* scheme) {
        const size_t n = std::wcslen(scheme);
        if (url.size() <= n) return false;
        for (size_t i = 0; i < n; ++i)
            if (std::towlower(url[i]) != scheme[i]) return false;
        return true;
    };
    return starts(L"http://") || starts(L"https://");
}

} // namespace graphflash

// Takes effect with the next CreateGraph; a graph that already has a host keeps it.
void CGraphFlash::SetHostFactory(HostFactory factory) {
    std::lock_guard lock(graphflash::g_factoryLock);
    graphflash::g_factory = std::move(factory);
}

CGraphFlash::CGraphFlash(IGraphHost* mainWnd, CGlobalSetting* setting) : CGraphMain(mainWnd, setting) {
    m_nGraphKind = GraphKindFlash;
}

CGraphFlash::~CGraphFlash() {
    if (m_host) {
        // The host holds a plain pointer to this graph as its receiver, so it is cleared before
        // anything is torn down.
        m_host->SetReceiver(nullptr);
        m_host->Close();
    }
    m_host.reset();
}

// Starts from a closed graph, takes over the windows and makes a new host over the video window.
// False means that no Flash control could be created; the host object is kept even then, so
// OpenMedia can still try it and report the failure.
bool CGraphFlash::CreateGraph(int formatCode, CVideoWnd* videoWnd, CWnd* msgWnd) {
    CloseGraph();
    m_nFormatCode = formatCode;
    {
        std::lock_guard lock(m_slotLock);
        m_pVideoWnd = videoWnd;
        m_pMsgWnd = msgWnd;
        m_hMsgWnd = msgWnd ? msgWnd->GetSafeHwnd() : nullptr;
    }
    HWND parent = nullptr;
    if (videoWnd) {
        AttachVideoWindow(this);
        parent = videoWnd->GetSafeHwnd();
        // Input goes to the Flash window over it.
        if (parent) SetWindowLongW(parent, GWL_STYLE, GetWindowLongW(parent, GWL_STYLE) | WS_DISABLED);
    }
    if (!m_host) {
        HostFactory factory;
        {
            std::lock_guard lock(graphflash::g_factoryLock);
            // The factory is copied under the lock and called outside it, so one that takes long
            // or installs another factory cannot block on this lock.
            factory = graphflash::g_factory;
        }
        m_host = factory ? factory() : nullptr;
        // Covers both no factory and a factory that returned nothing, so m_host is set from here
        // on.
        if (!m_host) m_host = std::make_unique<graphflash::BuiltInFlashHost>();
    }
    const RECT empty{0, 0, 0, 0};
    // The registered control is preferred; otherwise the host tries the control file in the
    // program folder.
    if (m_host->IsPlayerInstalled()) return m_host->Create(parent, empty);
    return m_host->CreateFromFile(parent, empty, vek::ProgramFolder() + L"flash7.ocx");
}

// The order matters: Stop needs the host, and the video window must be restored before its slot is
// cleared. The base class closes last. Without a host Stop just fails and the rest still runs, so
// closing twice does no harm.
void CGraphFlash::CloseGraph() {
    Stop(0);
    if (m_host) {
        m_host->SetReceiver(nullptr);
        m_host->Close();
        m_host.reset();
    }
    if (CVideoWnd* window = GetVideoWnd()) {
        RunOnWindowThread(window, [this, window] {
            // Undoes the WS_DISABLED set by CreateGraph; otherwise the video window would take no
            // more input after a Flash movie.
            if (HWND hwnd = window->GetSafeHwnd())
                SetWindowLongW(hwnd, GWL_STYLE, GetWindowLongW(hwnd, GWL_STYLE) & ~WS_DISABLED);
            // Brings back the logo that Play took away; a movie that never played leaves it
            // showing.
            if (!window->IsLogoShown()) {
                window->SetLogoShownFlag(TRUE);
                if (CGraphMain* attached = window->GetGraph()) attached->ShowVideoWindow(false);
                window->PaintBackground(TRUE);
            }
        });
        AttachVideoWindow(nullptr);
        std::lock_guard lock(m_slotLock);
        m_pVideoWnd = nullptr;
    }
    m_nFormatCode = kFormatCodeUnknown;
    {
        std::lock_guard lock(m_slotLock);
        m_pMsgWnd = nullptr;
        m_hMsgWnd = nullptr;
    }
    m_bHasVideo = false;
    CGraphMain::CloseGraph();
}

// A null or too long path or a missing host returns -1 silently. Only a movie that the host fails
// to load is reported to the message window.
HRESULT CGraphFlash::OpenMedia(const wchar_t* path, int option) {
    if (!path || std::wcslen(path) > kMaxMediaPath || !m_host) return -1;
    if (m_host->LoadMovie(path)) {
        m_bHasVideo = true;
        // The movie's commands are received only once it has loaded, so a failed open cannot
        // trigger player actions.
        m_host->SetReceiver(this);
        // What the base open does for a graph, without one: state, path, window.
        m_nOpenOption = option;
        SetPlaybackState(PlaybackStopped, 0);
        SetMediaPath(path);
        AttachVideoWindow(this);
        return 0;
    }
    m_bHasVideo = false;
    if (HWND window = GetMessageWindow()) {
        // Posted messages arrive in order, so the owner hears of the error, with the format code,
        // before the command that closes everything.
        PostMessageW(window, WM_VEK_ERRORMSG, static_cast<WPARAM>(-1), static_cast<LPARAM>(m_nFormatCode.load()));
        PostMessageW(window, WM_COMMAND, ID_CLOSE_ALL, 0);
    }
    return -1;
}

HRESULT CGraphFlash::Play(bool run) {
    if (!m_host) return E_FAIL;
    // A call with run false is accepted but leaves the movie and the state alone.
    if (!run) return 0;
    m_host->Play();
    SetPlaybackState(PlaybackPlaying, 0);
    if (CVideoWnd* window = GetVideoWnd()) {
        RunOnWindowThread(window, [window] {
            // Only the first Play after the logo was shown changes the window; later calls leave
            // at this point.
            if (!window->IsLogoShown()) return;
            window->SetLogoShownFlag(FALSE);
            if (CGraphMain* attached = window->GetGraph()) attached->ShowVideoWindow(true);
            window->UpdateVideoLayout();
            window->PaintBackground(TRUE);
        });
    }
    return 0;
}

// The position is ignored, since the control stops where it is.
HRESULT CGraphFlash::Stop(LONGLONG) {
    if (!m_host) return E_FAIL;
    m_host->Stop();
    SetPlaybackState(PlaybackStopped, 0);
    return 0;
}

HRESULT CGraphFlash::SetPosition(LONGLONG position, bool, int) {
    if (!m_host) return E_FAIL;
    // Negative times go to the start. At 12 frames a second, 25,000,000 units (2.5 seconds) give
    // frame 30; in a movie of 24 frames the limit below makes that 23. A total of 0 means the
    // length is unknown and nothing is limited.
    long frame = TimeToFrame(std::max<LONGLONG>(0, position));
    const long total = m_host->TotalFrames();
    // Past the end is the last frame.
    if (total > 0) frame = std::min(frame, total - 1);
    m_host->GotoFrame(frame);
    // Goes straight to the control, so the movie runs on from the new frame while the playback
    // state and the logo stay as they were.
    m_host->Play();
    return 0;
}

LONGLONG CGraphFlash::GetCurrentPosition() {
    if (!m_host || !m_host->HasControl()) return 0;
    return FrameToTime(m_host->CurrentFrame());
}

// The length follows from the frame count: 120 frames give 100,000,000 units, or 10 seconds.
// Without a control it is 0.
LONGLONG CGraphFlash::GetDuration() {
    if (!m_host || !m_host->HasControl()) return 0;
    return FrameToTime(m_host->TotalFrames());
}

// Accepted and ignored; GetRate goes on reporting normal speed.
HRESULT CGraphFlash::SetRate(double) {
    return 0;
}

double CGraphFlash::GetRate() {
    return 1.0;
}

bool CGraphFlash::IsOpen() {
    return true;
}

// There is no filter graph and so no event queue; the end of a movie arrives through OnFSCommand
// instead.
HRESULT CGraphFlash::ProcessGraphEvents() {
    return 0;
}

std::pair<int, int> CGraphFlash::GetPictureAspectRatio() {
    return {0, 0};
}

bool CGraphFlash::HasGraph() {
    return m_host && m_host->ControlWindow() != nullptr;
}

bool CGraphFlash::SetVideoWindowPosition(int x, int y, int width, int height) {
    if (!m_host || !m_host->Window()) return false;
    SetWindowPos(m_host->Window(), nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOCOPYBITS);
    return true;
}

bool CGraphFlash::GetVideoWindowPosition(LONG* x, LONG* y, LONG* width, LONG* height) {
    if (!m_host) return false;
    RECT rect{};
    // Without a control window the rectangle stays all zero and the call still succeeds. Otherwise
    // these are screen coordinates. Each output pointer may be null.
    if (HWND control = m_host->ControlWindow()) GetWindowRect(control, &rect);
    if (x) *x = rect.left;
    if (y) *y = rect.top;
    if (width) *width = rect.right - rect.left;
    if (height) *height = rect.bottom - rect.top;
    return true;
}

void CGraphFlash::ShowVideoWindow(bool show) {
    if (!m_host) return;
    if (HWND control = m_host->ControlWindow()) PostMessageW(control, WM_SHOWWINDOW, show ? SW_SHOW : SW_HIDE, 0);
}

bool CGraphFlash::OpenInBrowser(const std::wstring& url) {
    return Yul::OpenUrlInBrowser(url) != 0;
}

void CGraphFlash::SendToOwner(HWND owner, const COPYDATASTRUCT& data) {
    // Sent and not posted, because WM_COPYDATA data is valid only until the call returns.
    SendMessageW(owner, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
}

// Command names must match exactly, case included; others are ignored. An address that is refused
// or does not open leaves only a trace line.
void CGraphFlash::OnFSCommand(CFlashWnd*, const std::wstring& command, const std::wstring& arguments) {
    if (command == L"flash_eof") {
        // The end is announced before the stop, as CGraphMain does for its own end event.
        if (HWND window = GetMessageWindow()) PostMessageW(window, WM_VEK_PBEOF, 0, 0);
        Stop(0);
    } else if (command == L"browseropen") {
        // Only web pages go to the browser: a movie does not get to open files or other handlers.
        if (!graphflash::IsWebUrl(arguments) || !Yul::IsValidUrl(arguments) || !OpenInBrowser(arguments))
            Yul::TraceToReceiver(L"FLASH_CMD_BROWSEROPEN ERROR");
    } else if (command == L"vekcmd") {
        HWND owner = GetMessageWindow();
        if (!owner) return;
        std::u16string text = vek::text::WideToUtf16(arguments);
        // The terminator is counted in the size, so the receiver can read the text as a finished
        // string: "abc" is sent as 4 units, 8 bytes.
        text.push_back(u'\0');
        COPYDATASTRUCT data{};
        data.dwData = 9999;
        data.cbData = static_cast<DWORD>(text.size() * sizeof(char16_t));
        data.lpData = text.data();
        SendToOwner(owner, data);
    }
}
