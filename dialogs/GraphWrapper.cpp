/*
 * Adapts a CGraphMain to the interface the image makers drive, in one of two modes fixed at
 * construction: borrowing a graph the caller already has, or owning a CGraphStandard made here.
 * OnPlayerThread carries work on a borrowed graph to the owner thread of its video window and runs
 * it in place otherwise; results come back through captured locals. Creating, opening, closing and
 * showing act on an owned graph alone. RestoreState writes back what SaveState last stored, so
 * SaveState has to come first.
 */
#include "dialogs/GraphWrapper.h"

#include "app/GlobalSetting.h"
#include "app/RegisteredMessages.h"
#include "host/GraphHost.h"
#include "engine/GraphMain.h"
#include "engine/GraphStandard.h"
#include "engine/VideoWnd.h"
#include "filters/yvf/IYvf.h"
#include "host/BaseWndControl.h"

#include <climits>
#include <functional>

namespace graph_wrapper {

// LLONG_MAX as start or LLONG_MIN as end marks an unset range, the pair ClearRepeatRange stores;
// one of them is enough. A range of 0 to 0 counts as set.
bool RangeSet(LONGLONG start, LONGLONG end) { return start != LLONG_MAX && end != LLONG_MIN; }

} // namespace graph_wrapper

GraphWrapperPlayer::GraphWrapperPlayer(CWnd* owner, CGraphMain* graph, CGlobalSetting* setting)
    : m_setting(setting) {
    if (graph) {
        m_graph = graph;
        m_ownsGraph = 0;
        // A null owner, or one of another class, casts to null here; the window, host and notice
        // handle then stay null, and later code tests each before use.
        m_mainWindow = dynamic_cast<IBaseWndControl*>(owner);
        if (m_mainWindow) {
            m_mainHost = dynamic_cast<IGraphHost*>(owner);
            m_noticeWindow = m_mainWindow->GetSafeHwnd();
        }
        // A settings record passed by the caller wins over the graph's own.
        if (!m_setting) m_setting = graph->GetSetting();
    } else {
        if (!m_setting) m_setting = &g_setting;
        m_ownsGraph = 1;
        // A graph that cannot be made leaves the wrapper answering failure
        // everywhere (every operation checks for it).
        try {
            m_graph = new CGraphStandard(dynamic_cast<IGraphHost*>(owner), m_setting);
        } catch (...) {
            m_graph = nullptr;
        }
    }
}

GraphWrapperPlayer::~GraphWrapperPlayer() {
    // A borrowed graph is left open and undeleted, since it belongs to whoever passed it in.
    if (m_ownsGraph && m_graph) {
        m_graph->CloseGraph();
        delete m_graph;
    }
    m_graph = nullptr;
}

CGlobalSetting* GraphWrapperPlayer::Settings() const {
    if (m_setting) return m_setting;
    return m_graph ? m_graph->GetSetting() : nullptr;
}

// The state is compared as an ordered number: 3 is open but not playing. A borrowed graph answers
// false to both questions, whatever the player is doing.
bool GraphWrapperPlayer::IsOpen() { return m_ownsGraph && m_graph && m_graph->GetPlaybackState() >= 2; }
bool GraphWrapperPlayer::IsPlaying() { return m_ownsGraph && m_graph && m_graph->GetPlaybackState() >= 4; }
void GraphWrapperPlayer::OnPlayerThread(const std::function<void()>& work) {
    // Only a borrowed graph has a thread to move to; a null window means the work runs on the
    // calling thread.
    CVideoWnd* window = !m_ownsGraph && m_graph ? m_graph->GetVideoWnd() : nullptr;
    // A caller already on the owner thread runs the work directly, so a nested call does not wait
    // for its own thread.
    if (!window || window->IsOwnerThread()) {
        work();
        return;
    }
    // Nothing runs once the player's window is gone.
    window->RunOnOwner([&]() -> LRESULT {
        work();
        return 0;
    });
}

HRESULT GraphWrapperPlayer::Run() {
    return Play(true);
}

HRESULT GraphWrapperPlayer::Play(bool run) {
    // The result starts as failure because the work may not run at all when the player's window is
    // gone; the other forwarding calls preset E_FAIL, 0 or false for the same reason.
    HRESULT hr = E_FAIL;
    OnPlayerThread([&] { hr = m_graph ? m_graph->Play(run) : E_FAIL; });
    return hr;
}

HRESULT GraphWrapperPlayer::Stop() {
    if (!m_graph) return E_FAIL;
    if (m_ownsGraph) return m_graph->Stop(0);
    // The player's own graph is left running from the start, as after a stop
    // the player resumes.
    OnPlayerThread([&] {
        m_graph->Stop(0);
        m_graph->Play(true);
        m_graph->Play(true);
    });
    return 0;
}

void GraphWrapperPlayer::Close() {
    if (m_ownsGraph && m_graph) m_graph->CloseGraph();
}

LONGLONG GraphWrapperPlayer::GetDuration() {
    LONGLONG duration = 0;
    OnPlayerThread([&] { duration = m_graph ? m_graph->GetDuration() : 0; });
    return duration;
}

int GraphWrapperPlayer::CreateGraph(int formatCode, int, CWnd* owner) {
    // Here 1 is success and 0 failure, and a borrowed graph counts as created. OpenMedia below has
    // the opposite sense: 0 is success and -1 failure.
    if (!m_ownsGraph) return 1;
    if (!m_graph) return 0;
    return m_graph->CreateGraph(formatCode, nullptr, owner) ? 1 : 0;
}

int GraphWrapperPlayer::OpenMedia(const std::wstring& path, int) {
    if (!m_ownsGraph) return 0;
    if (!m_graph) return -1;
    return m_graph->OpenMedia(path.c_str(), 0) == 0 ? 0 : -1;
}

void GraphWrapperPlayer::ShowVideo(bool show) {
    if (m_ownsGraph && m_graph) m_graph->ShowVideoWindow(show);
}

void GraphWrapperPlayer::SetSubtitleInstance(ISubtitle* subtitle) {
    if (m_ownsGraph && m_graph) m_graph->SetSubtitleInstance(subtitle);
}

void GraphWrapperPlayer::SetSubtitleAlignment(int value) {
    if (!m_ownsGraph || !m_graph) return;
    CGlobalSetting* setting = Settings();
    if (!setting) return;
    setting->subLeftAlign = value;
    if (m_mainHost) m_mainHost->ApplySubtitleStyle(setting);
}

HRESULT GraphWrapperPlayer::SetPosition(LONGLONG position, int, int) {
    HRESULT hr = E_FAIL;
    OnPlayerThread([&] { hr = m_graph ? m_graph->SetPosition(position, false, 0) : E_FAIL; });
    return hr;
}

HRESULT GraphWrapperPlayer::GetVideoInfo(SVideoStreamInfo* info) {
    HRESULT hr = E_FAIL;
    OnPlayerThread([&] { hr = m_graph ? m_graph->GetVideoInfo(info) : E_FAIL; });
    return hr;
}

LONGLONG GraphWrapperPlayer::GetCurrentPosition() {
    LONGLONG position = 0;
    OnPlayerThread([&] { position = m_graph ? m_graph->GetCurrentPosition() : 0; });
    return position;
}

bool GraphWrapperPlayer::SaveSnapshotBmp(const wchar_t* path) {
    bool saved = false;
    OnPlayerThread([&] { saved = m_graph && m_graph->SaveSnapshotBmp(path); });
    return saved;
}

bool GraphWrapperPlayer::SaveSnapshotJpeg(const wchar_t* path) {
    bool saved = false;
    OnPlayerThread([&] { saved = m_graph && m_graph->SaveSnapshotJpeg(path); });
    return saved;
}

int GraphWrapperPlayer::CaptureToBuffer(BYTE* buffer, uint64_t size) {
    int asked = 0;
    // A result of 1 says the graph accepted the request, not that the buffer is filled;
    // StopCapture ends a request still pending, so the buffer has to outlive it.
    OnPlayerThread([&] { asked = m_graph && m_graph->CaptureToBuffer(buffer, size) ? 1 : 0; });
    return asked;
}

std::vector<BYTE> GraphWrapperPlayer::GrabCurrentFrame(const std::atomic<bool>* cancel) {
    // This call stays on the caller's thread instead of going through OnPlayerThread, so the wait
    // for a frame, which cancel can cut short, is not itself sent to the player's window thread.
    return m_graph ? m_graph->GrabCurrentFrame(cancel) : std::vector<BYTE>{};
}

SIZE GraphWrapperPlayer::GetVideoSize(SIZE* size, bool displayed) {
    SIZE result{0, 0};
    OnPlayerThread([&] {
        if (m_graph) result = m_graph->GetVideoSize(nullptr, displayed, nullptr);
    });
    // The size goes out both ways, so callers may pass null; with no graph both are 0 by 0.
    if (size) *size = result;
    return result;
}

void GraphWrapperPlayer::SetSubtitleActive(int active) {
    CGlobalSetting* setting = Settings();
    if (!setting) return;
    OnPlayerThread([&] {
        setting->bActiveSub = active;
        // Mode 0 applies for the length of the job; RestoreStateHere hands the window the saved
        // draw type again.
        if (m_mainWindow) m_mainWindow->SetSubtitleRenderMode(0);
    });
}

void GraphWrapperPlayer::ClearRepeatRange() {
    CGlobalSetting* setting = Settings();
    if (!setting) return;
    OnPlayerThread([&] {
        // These values make RangeSet false. Call this after SaveState, or the cleared range is
        // what gets saved and restored.
        setting->llRepeatStart = LLONG_MAX;
        setting->llRepeatEnd = LLONG_MIN;
    });
}

void GraphWrapperPlayer::SaveState() {
    OnPlayerThread([this] { SaveStateHere(); });
}

void GraphWrapperPlayer::SaveStateHere() {
    CGlobalSetting* setting = Settings();
    if (!m_graph || !setting) return;
    m_savedPosition = m_graph->GetCurrentPosition();
    // Volume is read before the mute below, so the saved value is the one from before the job. A
    // second save without a restore between them would overwrite it.
    m_savedVolume = setting->nVolume;
    m_savedSubActive = setting->bActiveSub;
    m_savedSubDrawType = setting->subDrawType;
    m_graph->SetVolume(0, true);
    m_savedRepeatStart = setting->llRepeatStart;
    m_savedRepeatEnd = setting->llRepeatEnd;
    if (graph_wrapper::RangeSet(m_savedRepeatStart, m_savedRepeatEnd) && m_noticeWindow)
        ::PostMessageW(m_noticeWindow, WM_USER_ONREPEATOFF, 0, 0);
}

void GraphWrapperPlayer::RestoreState() {
    OnPlayerThread([this] { RestoreStateHere(); });
}

void GraphWrapperPlayer::RestoreStateHere() {
    CGlobalSetting* setting = Settings();
    if (!m_graph || !setting) return;
    // Playback stops before the seek back to the saved position, and nothing here starts it again.
    m_graph->Stop(0);
    m_graph->SetPosition(m_savedPosition, false, 0);
    m_graph->SetVolume(m_savedVolume, true);
    setting->bActiveSub = m_savedSubActive;
    setting->subDrawType = m_savedSubDrawType;
    // The range is back in the settings before the notice is posted, so the window finds it there
    // when it handles the message.
    setting->llRepeatStart = m_savedRepeatStart;
    setting->llRepeatEnd = m_savedRepeatEnd;
    if (graph_wrapper::RangeSet(m_savedRepeatStart, m_savedRepeatEnd) && m_noticeWindow)
        ::PostMessageW(m_noticeWindow, WM_USER_ONREPEAT, 0, 0);
    if (m_mainWindow) m_mainWindow->SetSubtitleRenderMode(m_savedSubDrawType);
}

HRESULT GraphWrapperPlayer::StopCapture() {
    HRESULT hr = E_FAIL;
    OnPlayerThread([&] { hr = m_graph ? m_graph->StopCapture() : E_FAIL; });
    return hr;
}
