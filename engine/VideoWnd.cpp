// The video window: layout, background and logo, off-screen composition of
// the text layers and bitmap cues, subtitle polling and graph events.

#include "engine/VideoWnd.h"

#include "app/GlobalSetting.h"
#include "app/RegisteredMessages.h"
#include "common/ClipboardFunctions.h"
#include "common/YMemDC.h"
#include "engine/DrawOverlayText.h"
#include "engine/EngineInterfaces.h"
#include "engine/GraphMain.h"
#include "engine/VideoLayout.h"
#include "platform/core/Files.h"
#include "platform/core/Folders.h"
#include "platform/core/Memory.h"
#include "platform/core/ThreadOwner.h"
#include "platform/gdi/Cursors.h"
#include "platform/gdi/WinGdi.h"
#include "platform/profile/Profile.h"
#include "platform/text/Compare.h"
#include "subtitle/ISubPicProvider.h"
#include "subtitle/ISubtitle.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <vector>

namespace {

// The window's own message: a call handed over from another thread (lParam
// points at the caller's std::function, alive while the caller waits).
constexpr UINT kMsgRunOnOwner = WM_APP + 0x2A1;

// A sentinel for m_cueStart that a real cue start is not expected to equal. Storing it makes the
// next cue compare as new, so the cue is shown even if it is the same one as before.
constexpr int64_t kNoCue = INT64_MIN;

bool EqualsNoCase(const std::wstring& a, const wchar_t* b) {
    return vek::text::CompareNoCase(a, b) == 0;
}

void FillSolid(HDC dc, const RECT& r, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

// The developer override file: the per-user mirror of the program folder.
std::wstring DeveloperOverridePath() {
    return vek::UserMirrorFolder() + L"VekTest.ini";
}

} // namespace

// ---- free helpers ----

void PanScanParams::Reset() {
    // Position 100 is the middle of the 0 to 200 range, and size 100 lies inside the 20 to 300
    // range. Rotation 0 counts as unturned in GetVideoSize, which treats 1 and 3 as turned.
    posX = 100;
    posY = 100;
    posMin = 0;
    posMax = 200;
    posStep = 1;
    sizeX = 100;
    sizeY = 100;
    sizeMin = 20;
    sizeMax = 300;
    sizeStep = 2;
    flipV = 0;
    mirrorH = 0;
    halfView = 0;
    rotation = 0;
}

// Looks the index up in a small table and adds one for the flag, but only to codes 6 and 8. Index
// 3 gives 6, or 7 with the flag; index 2 gives 4 either way. An index outside 0 to 4 gives 0.
int MapVideoRendererOption(int index, int flag) {
    static const int kCodes[] = {0, 2, 4, 6, 8};
    if (index < 0 || index > 4) return 0;
    int code = kCodes[index];
    if (flag && (code == 6 || code == 8)) ++code;
    return code;
}

// Takes the pointer by reference so that the caller's own variable becomes null. A second call on
// the same holder then does nothing, which lets the destructor and DeleteCueImage both use it
// freely.
void DeleteDibPtr(CDibImage*& holder) {
    if (!holder) return;
    holder->Destroy();
    delete holder;
    holder = nullptr;
}

// ---- the attached graph object as the window's graph source ----

class CVideoWnd::AttachedGraphSource : public CVideoWnd::GraphSource {
public:
    // The source keeps the window and not the graph. Each call reads m_pGraph afresh, so
    // AttachGraph takes effect without rebuilding the source, and with no graph the methods fall
    // back to false, 0 or a default size.
    explicit AttachedGraphSource(CVideoWnd& window) : window_(window) {}

    bool Attached() override { return window_.m_pGraph != nullptr; }
    int PlaybackState() override { return Graph() ? Graph()->GetPlaybackState() : 0; }
    LONGLONG CurrentPosition() override { return Graph() ? Graph()->GetCurrentPosition() : 0; }
    bool HasPresenter() override { return Graph() && Graph()->HasPresenter(); }
    // Anything but S_OK counts as not painted, including a missing graph or presenter. OnPaint
    // answers false by filling the client with black.
    bool PresenterPaint() override {
        PresenterPtr presenter = Graph() ? Graph()->GetPresenter() : PresenterPtr();
        return presenter && presenter->present(FALSE) == S_OK;
    }
    void PresenterSubtitleClock(LONGLONG time) override {
        if (PresenterPtr presenter = Graph() ? Graph()->GetPresenter() : PresenterPtr())
            presenter->updateSubtitleTime(time);
    }
    bool IsOverlayMixerRenderer() override { return Graph() && Graph()->IsOverlayMixerRenderer(); }
    // The graph reports a corner and a size; this turns them into edges, so x 100 with width 640
    // gives right 740. The result is in screen coordinates, and the output is left untouched when
    // false is returned.
    bool GetVideoWindowPosition(RECT* screen) override {
        LONG x = 0, y = 0, w = 0, h = 0;
        if (!Graph() || !Graph()->GetVideoWindowPosition(&x, &y, &w, &h)) return false;
        *screen = RECT{x, y, x + w, y + h};
        return true;
    }
    void RepaintEvr() override {
        if (Graph()) Graph()->RepaintEvr();
    }
    // The output is written only on success, so a caller has to initialise its own colour or test
    // the result.
    bool GetOverlayColorKey(COLORREF* key) override {
        vek::engine::COLORKEY colorKey{};
        if (!Graph() || !Graph()->GetOverlayColorKey(&colorKey)) return false;
        *key = colorKey.LowColorValue;
        return true;
    }
    bool SetVideoWindowPosition(int x, int y, int width, int height) override {
        return Graph() && Graph()->SetVideoWindowPosition(x, y, width, height);
    }
    void ShowVideoWindow(bool show) override {
        if (Graph()) Graph()->ShowVideoWindow(show);
    }
    void ProcessGraphEvents() override {
        if (Graph()) Graph()->ProcessGraphEvents();
    }
    bool OnBufferingTimer() override { return Graph() && Graph()->OnBufferingTimer(); }
    // The decoder's input size goes to source and its output size to delivered. GetVideoSize
    // compares the two to see whether the picture changes size on its way through.
    bool DecoderSizes(SIZE* source, SIZE* delivered) override {
        VideoInfoSummary summary;
        if (!Graph() || !Graph()->GetVideoInfoIfConnectedSummary(summary)) return false;
        *source = SIZE{summary.inputWidth, summary.inputHeight};
        *delivered = SIZE{summary.outputWidth, summary.outputHeight};
        return true;
    }
    // Without a graph this gives the same 720 x 540 that GetVideoSize uses as its own default.
    SIZE StoredVideoSize() override { return Graph() ? Graph()->m_sizeDisplay : SIZE{720, 540}; }
    void StoreVideoSize(SIZE size) override {
        if (Graph()) Graph()->m_sizeDisplay = size;
    }

private:
    CGraphMain* Graph() const { return window_.m_pGraph; }
    CVideoWnd& window_;
};

// ---- construction ----

BEGIN_MESSAGE_MAP(CVideoWnd, CWnd)
ON_WM_ERASEBKGND()
ON_WM_SIZE()
ON_WM_PAINT()
ON_WM_DESTROY()
ON_WM_TIMER()
ON_REGISTERED_MESSAGE(WM_GRAPHNOTIFY, OnGraphNotify)
ON_MESSAGE(kMsgRunOnOwner, OnRunOnOwner)
END_MESSAGE_MAP()

CVideoWnd::CVideoWnd(CGlobalSetting* settings)
    : m_pSetting(settings), m_pSubtitleLayer(std::make_unique<CDrawOverlayText>()),
      m_cueStart(kNoCue), m_pMessageLayer(std::make_unique<CDrawOverlayText>()),
      m_owner(std::this_thread::get_id()) {
    // These are starting values; the styles from the settings arrive later, when CreateVideoWindow
    // calls TakeTextSettings. The thread running this constructor has already been recorded as the
    // owner that CheckOwner compares against.
    m_panScan.Reset();
    m_subtitleStyle.SetDefaults();
    m_messageStyle.SetDefaults();
    // A small first back image. PaintBackground replaces it as soon as the client is wider than
    // 400 or higher than 300.
    m_backImage.Create24(400, 300);
}

// The window goes first, while the members still exist, because destroying it runs OnDestroy,
// which uses m_pMemDC. The graph, the subtitle and the provider are not deleted here: the window
// merely points at them.
CVideoWnd::~CVideoWnd() {
    CheckOwner("~CVideoWnd");
    if (m_hWnd) DestroyWindow();
    m_pMemDC.reset();
    DeleteDibPtr(m_pCueImage);
    m_pSubtitleLayer.reset();
    m_pMessageLayer.reset();
    m_logoImage.Destroy();
    m_backImage.Destroy();
}

bool CVideoWnd::IsOwnerThread() const {
    return std::this_thread::get_id() == m_owner;
}

void CVideoWnd::CheckOwner(const char* operation) const {
    if (IsOwnerThread()) return;
    // The window's state is unguarded by design: a call from another thread
    // is a fault of the caller, who must go through RunOnOwner. Test builds
    // stop there; a player in use reports it once and goes on.
    vek::ReportThreadFault(std::string("CVideoWnd::") + operation + " called outside the window's thread");
}

// Creates the default source at first use, so callers can rely on a valid reference. The reference
// dies when SetGraphSource replaces the source and must not be kept across that call.
CVideoWnd::GraphSource& CVideoWnd::Source() {
    if (!m_source) {
        m_source = std::make_unique<AttachedGraphSource>(*this);
        m_ownSource = true;
    }
    return *m_source;
}

// Passing null returns to the attached graph: m_source becomes empty, m_ownSource becomes true,
// and the next Source() call builds the default again.
void CVideoWnd::SetGraphSource(std::unique_ptr<GraphSource> source) {
    CheckOwner("SetGraphSource");
    m_source = std::move(source);
    m_ownSource = !m_source;
}

// On the owner's thread the call runs directly. From another thread SendMessage blocks until
// OnRunOnOwner has finished, which is what keeps the referenced function alive. The owner must
// therefore be handling messages; if it were waiting for the calling thread, both would hang.
// Without a window the call is not run and the result is 0, which a caller can't tell from a call
// that returned 0.
LRESULT CVideoWnd::RunOnOwner(const std::function<LRESULT()>& call) {
    if (IsOwnerThread()) return call();
    if (!m_hWnd) return 0;
    return ::SendMessageW(m_hWnd, kMsgRunOnOwner, 0, reinterpret_cast<LPARAM>(&call));
}

// Runs on the window's thread as part of message handling. The function object is borrowed from
// the waiting caller, so it must be neither deleted nor kept after this returns.
LRESULT CVideoWnd::OnRunOnOwner(WPARAM, LPARAM lParam) {
    const auto* call = reinterpret_cast<const std::function<LRESULT()>*>(lParam);
    return call ? (*call)() : 0;
}

// The pointer is captured by value, and from another thread the method returns after the owner has
// made the switch.
void CVideoWnd::SendAttachGraph(CGraphMain* graph) {
    RunOnOwner([this, graph]() -> LRESULT {
        AttachGraph(graph);
        return 0;
    });
}

// Swaps the pointer and drops the cue picture that belonged to the previous graph. Layout and
// background are not recomputed here; they follow with the next LayoutVideo and PaintBackground.
void CVideoWnd::AttachGraph(CGraphMain* graph) {
    CheckOwner("AttachGraph");
    m_pGraph = graph;
    DeleteCueImage();
}

CGraphMain* CVideoWnd::GetGraph() const {
    CheckOwner("GetGraph");
    return m_pGraph;
}

BOOL CVideoWnd::CreateVideoWindow(CWnd* parent, const RECT& rect) {
    CheckOwner("CreateVideoWindow");
    WNDCLASSW wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = ::DefWindowProcW;
    wc.hInstance = AfxGetInstanceHandle();
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // With no class brush, and with OnEraseBkgnd claiming the erase as done, nothing blanks the
    // window before a paint.
    wc.hbrBackground = nullptr;
    wc.lpszClassName = L"VekVideo";
    AfxRegisterClass(&wc); // a class already registered stays as it is
    // The settings are taken while there is no window yet, so any RepaintText started by the
    // setters returns before it measures or invalidates.
    TakeTextSettings();
    // A disabled child gets no mouse or keyboard input of its own; Windows passes mouse input over
    // it to the parent.
    return CreateEx(0, L"VekVideo", L"VekVideo", WS_CHILD | WS_VISIBLE | WS_DISABLED, rect, parent, kControlId);
}

void CVideoWnd::TakeTextSettings() {
    CGlobalSetting& s = *m_pSetting;
    if (s.bMsgAutoSize) {
        // Fewer characters per line mean larger text: 40 give 800 / 40 = 20, while 10 give 80,
        // which is cut to 50. A count of zero or less avoids the division and gives 10. The result
        // is written into the shared settings, and SetUpLayer later works out the window's own
        // message size from the video width.
        const int size = s.nCharsInMsgLine > 0 ? 800 / s.nCharsInMsgLine : 10;
        s.msgFontStyle.Size = std::clamp(size, 10, 50);
    }
    SetSubtitlePosition(s.subPosX, s.subPosY);
    SetSubtitleMargin(s.subMarginX, s.subMarginY);
    SetSubtitleSpacing(s.subSpaceChar, s.subSpaceLine);
    SetSubtitleLeftAlign(s.subLeftAlign);
    SetTextStyle(&s.subFontStyle, kLayerSubtitle);
    SetMessagePosition(s.msgPosX, s.msgPosY);
    SetMessageMargin(s.msgMarginX, s.msgMarginY);
    SetMessageSpacing(s.msgSpaceChar, s.msgSpaceLine);
    SetTextStyle(&s.msgFontStyle, kLayerMessage);
}

// A client rectangle starts at 0,0, so callers use right and bottom directly as width and height.
// Without a window both are 0.
RECT CVideoWnd::ClientRect() const {
    RECT r{0, 0, 0, 0};
    if (m_hWnd) ::GetClientRect(m_hWnd, &r);
    return r;
}

// ---- layout ----

int CVideoWnd::EffectiveAspectMode() const {
    // The leading :: is needed to reach the free function, because the member of the same name
    // hides it.
    return ::EffectiveAspectMode(m_pSetting->nAspectOverride, m_pSetting->nKeepRatio);
}

// With a graph, this prefers the size the decoder delivers and otherwise uses the size stored in
// the graph. It is more than a getter, as it may update that stored size.
SIZE CVideoWnd::GetVideoSize() {
    CheckOwner("GetVideoSize");
    GraphSource& graph = Source();
    if (graph.Attached()) {
        SIZE source{0, 0}, delivered{0, 0};
        const bool known = graph.DecoderSizes(&source, &delivered);
        const bool turned = m_panScan.rotation == 1 || m_panScan.rotation == 3;
        const bool differs = known && (source.cx != delivered.cx || source.cy != delivered.cy);
        // The delivered size counts when the picture is turned, a crop method is set or the
        // decoder changes the size: 1920 x 1088 in and 1920 x 1080 out gives 1920 x 1080. It is
        // stored so that later readers of the stored size see the same value.
        if (known && (turned || m_pSetting->iCropMethod != 0 || differs)) {
            graph.StoreVideoSize(delivered);
            return delivered;
        }
        return graph.StoredVideoSize();
    }
    // Without a graph the window still needs a size to report. Both defaults are 4:3, and the
    // smaller one applies when the skin folder and the skin file name both match, ignoring case.
    if (EqualsNoCase(m_pSetting->sSkinFileName, L"basic") && EqualsNoCase(m_pSetting->sSkinXmlFileName, L"skin.xml"))
        return SIZE{708, 531};
    return SIZE{720, 540};
}

// Gathers the current state and leaves the arithmetic to CalcVideoBars. It changes no layout, so
// it can be asked about any area.
bool CVideoWnd::CalcVideoRect(int width, int height, int* hbar, int* vbar, int* windowNarrower, bool fill) {
    CheckOwner("CalcVideoRect");
    VideoLayoutInput in;
    in.attached = Source().Attached();
    // Without a graph GetVideoSize would return its default size, so the video is left at 0 x 0
    // and is not mistaken for a real one.
    if (in.attached) in.video = GetVideoSize();
    in.screen = SIZE{GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    in.ratioOutputType = m_pSetting->nRatioOutputType;
    in.userRatio = m_pSetting->sizeRatio;
    in.panScan = m_panScan;
    return CalcVideoBars(in, width, height, fill, hbar, vbar, windowNarrower);
}

// Uses the same inputs as CalcVideoRect plus the aspect mode in effect. Four -1 mean that there is
// no rectangle, and LayoutVideo tests for exactly that.
RECT CVideoWnd::CalcDisplayRect(int width, int height) {
    CheckOwner("CalcDisplayRect");
    VideoLayoutInput in;
    in.attached = Source().Attached();
    if (in.attached) in.video = GetVideoSize();
    in.screen = SIZE{GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    in.ratioOutputType = m_pSetting->nRatioOutputType;
    in.userRatio = m_pSetting->sizeRatio;
    in.panScan = m_panScan;
    return CalcVideoDisplayRect(in, width, height, EffectiveAspectMode());
}

void CVideoWnd::UpdateVideoLayout() {
    CheckOwner("UpdateVideoLayout");
    const RECT client = ClientRect();
    const int lastWidth = m_rcLastLayout.right - m_rcLastLayout.left;
    const int lastHeight = m_rcLastLayout.bottom - m_rcLastLayout.top;
    // The last layout area is reused when it covers the client in both directions: a 1920 x 1080
    // layout stays for a 1280 x 720 client. If it falls short in either one, such as 800 x 600 for
    // a 1024 x 600 client, the client's size is used.
    if (lastWidth >= client.right && lastHeight >= client.bottom)
        LayoutVideo(lastWidth, lastHeight, EffectiveAspectMode());
    else
        LayoutVideo(client.right, client.bottom, EffectiveAspectMode());
}

// Turns an area and an aspect mode into m_rcVideo and has the graph place its picture there.
// OnSize and UpdateVideoLayout both come through here.
void CVideoWnd::LayoutVideo(int width, int height, int mode) {
    CheckOwner("LayoutVideo");
    // The size asked for is recorded before mode 0 may replace it with the client's, because
    // UpdateVideoLayout compares this size with the client later.
    m_rcLastLayout = RECT{0, 0, width, height};
    GraphSource& graph = Source();
    if (!graph.Attached()) {
        // Without a graph the whole area counts as the video rectangle.
        m_rcVideo = m_rcLastLayout;
        return;
    }
    // Stretching works on the real client size whatever was passed in. Two negative sizes ask for
    // the same; a single negative one does not.
    if (mode == 0 || (width < 0 && height < 0)) {
        const RECT client = ClientRect();
        width = client.right;
        height = client.bottom;
    }
    const RECT r = CalcDisplayRect(width, height);
    // The four -1 mean no result, so the previous m_rcVideo stays in force.
    if (r.left == -1 && r.top == -1 && r.right == -1 && r.bottom == -1) return;
    // The rectangle is recorded before the graph places the picture: the
    // placing hands the subtitle its style, whose size follows this rectangle.
    m_rcVideo = r;
    // While the logo is up the graph is not told to move its picture. SetLogoMode makes up for
    // that by running the layout again when the logo goes.
    if (!m_bLogoShown) graph.SetVideoWindowPosition(r.left, r.top, r.right - r.left, r.bottom - r.top);
    if (m_hWnd) Invalidate(FALSE);
}

// ---- background and logo ----

bool CVideoWnd::ShowImageFile(const std::wstring& path) {
    CheckOwner("ShowImageFile");
    if (!m_hWnd) return false;
    // The old logo goes before the new one is tried, so after a failed load the background is a
    // plain colour and not the previous picture.
    m_logoImage.Destroy();
    bool loaded = false;
    // Share mode 0 asks for sole use of the file, so the open fails while another handle to it is
    // in use. That ends like any other failed load, with false.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        loaded = m_logoImage.LoadPictureFile(file) != 0;
        CloseHandle(file);
        // The logo is brought to 24 bits to match the back image, which Create24 makes.
        if (loaded && m_logoImage.bitCount != 24) m_logoImage.ConvertDepth(24);
    }
    // This composes the back image without invalidating the window, so the result becomes visible
    // with the next paint.
    PaintBackground(TRUE);
    return loaded;
}

bool CVideoWnd::ShowImageData(const BYTE* data, DWORD size) {
    CheckOwner("ShowImageData");
    if (!m_hWnd) return false;
    // Null data recomposes the background but keeps the logo already loaded, unlike data that
    // fails to load.
    if (!data) {
        PaintBackground(TRUE);
        return false;
    }
    m_logoImage.Destroy();
    bool loaded = false;
    // A size of 0 still allocates one byte, copies nothing and lets LoadPicture decide about the
    // empty data. Since LoadPicture takes the block over, it must not be freed here.
    if (HGLOBAL block = GlobalAlloc(GMEM_FIXED, size ? size : 1)) {
        std::memcpy(GlobalLock(block), data, size);
        GlobalUnlock(block);
        loaded = m_logoImage.LoadPicture(block, size) != 0; // takes the block over
        if (loaded && m_logoImage.bitCount != 24) m_logoImage.ConvertDepth(24);
    }
    PaintBackground(TRUE);
    return loaded;
}

namespace {

// Pieces of the frame are tiled with one corner-sized piece, never stretched.
void DrawThreeSliceFrame(CDibImage& source, CDibImage& target, const RECT& s, const RECT& t) {
    // Only the width is divided; the height is taken from the source. A 300-pixel source on a
    // 500-pixel target gives slices of 100: the ends cover 0 to 100 and 400 to 500, and the middle
    // slice is tiled from 100 to 400.
    const int sw = s.right - s.left, sh = s.bottom - s.top;
    const int tw = t.right - t.left;
    if (sw / 2 < tw) {
        const int slice = sw / 3;
        // A source less than 3 pixels wide has no third to cut, so nothing is drawn.
        if (slice <= 0) return;
        source.BlitTransparent(target, t.left, t.top, s.left, s.top, slice, sh);
        source.BlitTransparent(target, t.right - slice, t.top, s.left + 2 * slice, s.top, slice, sh);
        source.Tile(target, RECT{t.left + slice, t.top, t.right - slice, t.top + sh}, TRUE, s.left + slice, s.top,
                    slice, sh);
    } else {
        // A target no wider than half the source gets the source's left and right ends, copied
        // without transparency. The extra pixel closes the gap an odd width would leave: for 101
        // the halves are 51 wide and cover 0 to 51 and 50 to 101.
        const int half = tw / 2 + 1;
        source.Blit(target, t.left, t.top, s.left, s.top, half, sh);
        source.Blit(target, t.right - half, t.top, s.right - half, s.top, half, sh);
    }
}

void DrawNineSliceFrame(CDibImage& source, CDibImage& target, const RECT& s, const RECT& t, bool withCentre) {
    const int sw = s.right - s.left, sh = s.bottom - s.top;
    const int tw = t.right - t.left, th = t.bottom - t.top;
    // With equal heights nothing has to be repeated vertically, so three slices are enough. A
    // frame without a centre can't go this way, because the middle slice would fill its inside.
    if (sh == th && withCentre) {
        DrawThreeSliceFrame(source, target, s, t);
        return;
    }
    // A piece is a third of the smaller of source and target, so opposite corners never overlap. A
    // 90 x 90 source on a 300 x 60 target gives pieces of 30 x 20, and the top edge is tiled from
    // 30 to 270.
    const int cw = std::min(tw, sw) / 3;
    const int ch = std::min(th, sh) / 3;
    if (cw <= 0 || ch <= 0) return;
    auto tile = [&](int sx, int sy, RECT area) { source.Tile(target, area, TRUE, sx, sy, cw, ch); };
    auto corner = [&](int sx, int sy, int tx, int ty) { source.BlitTransparent(target, tx, ty, sx, sy, cw, ch); };
    tile(s.left + cw, s.top, RECT{t.left + cw, t.top, t.right - cw, t.top + ch});
    tile(s.left + cw, s.bottom - ch, RECT{t.left + cw, t.bottom - ch, t.right - cw, t.bottom});
    tile(s.left, s.top + ch, RECT{t.left, t.top + ch, t.left + cw, t.bottom - ch});
    corner(s.left, s.top, t.left, t.top);
    corner(s.left, s.bottom - ch, t.left, t.bottom - ch);
    tile(s.right - cw, s.top + ch, RECT{t.right - cw, t.top + ch, t.right, t.bottom - ch});
    corner(s.right - cw, s.top, t.right - cw, t.top);
    corner(s.right - cw, s.bottom - ch, t.right - cw, t.bottom - ch);
    // Without the centre, the colour that PaintBackground filled in beforehand stays visible
    // inside the frame.
    if (withCentre) tile(s.left + cw, s.top + ch, RECT{t.left + cw, t.top + ch, t.right - cw, t.bottom - ch});
}

} // namespace

bool CVideoWnd::CalcLogoFitBars(int width, int height, int* hbar, int* vbar) const {
    // The bars are zeroed first, so a caller that ignores a false result still works with no bars.
    // Either pointer may be null.
    if (hbar) *hbar = 0;
    if (vbar) *vbar = 0;
    if ((m_nBackgroundMode != 8 && m_nBackgroundMode != 9) || !m_logoImage.bitmap) return false;
    return ::CalcLogoFitBars(static_cast<int>(m_logoImage.width), static_cast<int>(m_logoImage.height), width, height,
                             hbar, vbar);
}

// Draws the logo over the colour already in the back image, in the way m_nBackgroundMode selects.
// An unlisted mode draws nothing and leaves the plain colour.
void CVideoWnd::DrawLogo(bool smooth, int cw, int ch) {
    CDibImage& logo = m_logoImage;
    const int lw = static_cast<int>(logo.width), lh = static_cast<int>(logo.height);
    switch (m_nBackgroundMode) {
    case 2:
        // A logo larger than the client gets a negative origin and overhangs equally on both
        // sides: 1000 pixels on an 800-pixel client start at -100.
        logo.Blit(m_backImage, (cw - lw) / 2, (ch - lh) / 2, 0, 0, -1, -1);
        break;
    case 4:
        logo.Tile(m_backImage, RECT{0, 0, cw, ch}, FALSE, 0, 0, -1, -1);
        break;
    case 6:
        logo.Stretch(m_backImage, 0, 0, cw, ch);
        break;
    case 7:
        if (smooth)
            logo.StretchSmooth(m_backImage, 0, 0, cw, ch);
        else
            logo.Stretch(m_backImage, 0, 0, cw, ch);
        break;
    case 8:
    case 9: {
        int hbar = 0, vbar = 0;
        if (!CalcLogoFitBars(cw, ch, &hbar, &vbar)) break;
        // The bars are totals for both sides, so half goes before the picture: a horizontal total
        // of 200 on an 800-pixel client places it at 100 with width 600. Mode 8 never smooths, and
        // mode 9 does so when asked.
        if (m_nBackgroundMode == 9 && smooth)
            logo.StretchSmooth(m_backImage, hbar / 2, vbar / 2, cw - hbar, ch - vbar);
        else
            logo.Stretch(m_backImage, hbar / 2, vbar / 2, cw - hbar, ch - vbar);
        break;
    }
    case 10:
    case 12:
        DrawNineSliceFrame(logo, m_backImage, RECT{0, 0, lw, lh}, RECT{0, 0, cw, ch}, m_nBackgroundMode == 12);
        break;
    default:
        break;
    }
}

// OnPaint and PaintContent choose between background and video by the same two conditions. A
// change here has to be made there too, or a paint could look for a back image that has been
// freed.
bool CVideoWnd::BackgroundShown() {
    return !Source().Attached() || m_bLogoShown;
}

// Sizes the back image, fills it with a colour and then draws the logo on top. It only prepares
// pixels; PaintContent copies them to the screen.
void CVideoWnd::PaintBackground(BOOL smooth) {
    CheckOwner("PaintBackground");
    // The back image (24 bits, the client's size: 6 MB at 1080p) exists only
    // while the background is what the window shows; video needs none of it.
    if (!BackgroundShown()) {
        m_backImage.Destroy();
        return;
    }
    const RECT area = ClientRect();
    // The image grows but does not shrink with the client. A larger one still works because
    // PaintContent copies from the same coordinates it paints to.
    if (area.right > 0 && area.bottom > 0 &&
        (!m_backImage.bitmap || static_cast<int>(m_backImage.width) < area.right ||
         static_cast<int>(m_backImage.height) < area.bottom)) {
        m_backImage.Destroy();
        m_backImage.Create24(area.right, area.bottom);
    }
    const bool haveLogo = m_logoImage.bitmap != nullptr;
    COLORREF colour = m_crBackground;
    // The logo's top left pixel becomes the background colour, so that the area around the logo
    // blends in with its edge.
    if (m_pSetting->bLogoAutoBkColor && haveLogo) colour = m_logoImage.GetPixel(0, 0);
    auto fill = [&] {
        if (m_backImage.bitCount == 24)
            m_backImage.Fill24(colour);
        else if (m_backImage.bitCount == 32)
            m_backImage.Fill32(colour);
    };
    // Mode 0 is the plain colour, with no logo even when one is loaded.
    if (m_nBackgroundMode == 0) {
        fill();
        return;
    }
    const RECT client = ClientRect();
    if (client.right <= 0 || client.bottom <= 0) return;
    fill();
    // A loaded logo also needs the logo mode to be on; without it the background stays plain even
    // when no graph is attached.
    if (haveLogo && m_bLogoShown) DrawLogo(smooth != FALSE, client.right, client.bottom);
}

void CVideoWnd::SetLogoMode(BOOL shown) {
    CheckOwner("SetLogoMode");
    if (shown == m_bLogoShown) return;
    // The flag changes before the calls below because they read it: LayoutVideo places the video
    // only when it is off, and PaintBackground uses it to choose between composing the back image
    // and freeing it.
    m_bLogoShown = shown;
    GraphSource& graph = Source();
    if (graph.Attached()) {
        graph.ShowVideoWindow(!shown);
        if (!shown) UpdateVideoLayout();
    }
    PaintBackground(TRUE);
}

// ---- web page ----

void CVideoWnd::SetWebWindow(HWND window) {
    // A new web window counts as not ready until OnDocumentComplete, so PaintContent does not put
    // it over the video before then.
    CheckOwner("SetWebWindow");
    m_hWebWindow = window;
    m_bWebReady = FALSE;
}

void CVideoWnd::OnDocumentComplete(HWND, const wchar_t*) {
    CheckOwner("OnDocumentComplete");
    m_bWebReady = TRUE;
    // This only raises the page above its siblings. Its place and size are set in PaintContent,
    // which the repaint requested below leads to.
    if (m_hWebWindow) ::SetWindowPos(m_hWebWindow, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    if (m_hWnd) Invalidate(TRUE);
}

// ---- subtitles and the message ----

void CVideoWnd::SetSubtitle(ISubtitle* subtitle) {
    // Keeps a plain pointer, so the subtitle must outlive its use here or be replaced by null
    // first. Passing the same object again changes nothing.
    CheckOwner("SetSubtitle");
    if (subtitle == m_pSubtitle) return;
    m_pSubtitle = subtitle;
    if (subtitle && m_bSubtitleActive) {
        const RECT client = ClientRect();
        subtitle->SetFrameSize(client.right, client.bottom);
        if (m_hWnd) SetTimer(kTimerSubtitle, 100, nullptr);
    } else if (m_hWnd && !(m_pSubPicProvider && m_bSubtitleActive)) {
        // One timer serves both the subtitle object and the provider, so it may stop only when the
        // provider doesn't need it either.
        KillTimer(kTimerSubtitle);
    }
    // A cue of the new subtitle may start at the same time as the last one shown. Forgetting the
    // start keeps it from being taken for the old cue.
    m_cueStart = kNoCue;
    if (m_hWnd) Invalidate(FALSE);
}

void CVideoWnd::SetSubPicProvider(ISubPicProvider* provider) {
    CheckOwner("SetSubPicProvider");
    if (provider == m_pSubPicProvider) return;
    m_pSubPicProvider = provider;
    if (m_hWnd) {
        // The mirror image of SetSubtitle: removing the provider stops the timer only if no
        // subtitle object is left to use it.
        if (provider && m_bSubtitleActive)
            SetTimer(kTimerSubtitle, 100, nullptr);
        else if (!m_pSubtitle)
            KillTimer(kTimerSubtitle);
    }
    // The line of the provider before goes with it.
    m_lastSubPicEntry = 0;
    m_subtitleText.clear();
    if (m_hWnd) Invalidate(FALSE);
}

void CVideoWnd::SetSubtitleActive(BOOL on) {
    CheckOwner("SetSubtitleActive");
    if (on == m_bSubtitleActive) return;
    m_bSubtitleActive = on;
    // Entry and cue start are forgotten along with the text. Otherwise the first tick after
    // switching back on could find them unchanged and leave the line empty.
    m_lastSubPicEntry = 0;
    if (m_hWnd) {
        if ((m_pSubtitle || m_pSubPicProvider) && on)
            SetTimer(kTimerSubtitle, 100, nullptr);
        else
            KillTimer(kTimerSubtitle);
    }
    m_cueStart = kNoCue;
    m_subtitleText.clear();
    if (m_hWnd) Invalidate(FALSE);
}

// Null clears the line. The text is stored even while subtitles are off, but a repaint is asked
// for only while they are on.
void CVideoWnd::SetSubtitleText(const wchar_t* text) {
    CheckOwner("SetSubtitleText");
    m_subtitleText = text ? text : L"";
    if (m_bSubtitleActive) RepaintText(kLayerSubtitle);
}

void CVideoWnd::SetMessageActive(BOOL on) {
    CheckOwner("SetMessageActive");
    if (on == m_bMessageActive) return;
    m_bMessageActive = on;
    if (m_hWnd) Invalidate(FALSE);
}

void CVideoWnd::SetMessageText(const wchar_t* text) {
    CheckOwner("SetMessageText");
    // The brackets are added here, so "Buffering" is shown as "[ Buffering ]". Null or empty text
    // stays without brackets, because PaintContent skips the message by testing for an empty
    // string.
    if (text && *text)
        m_messageText = std::wstring(L"[ ") + text + L" ]";
    else
        m_messageText.clear();
    if (m_bMessageActive) RepaintText(kLayerMessage);
}

// Any layer other than the subtitle's is treated as the message's, so the caller must pass one of
// the two.
void CVideoWnd::SetLayerMargin(int layer, int x, int y) {
    CDrawOverlayText& target = layer == kLayerSubtitle ? *m_pSubtitleLayer : *m_pMessageLayer;
    const double mx = x / 100.0, my = y / 100.0;
    // Margins arrive in hundredths, so 5 becomes 0.05. The exact comparison works because the same
    // whole number always divides to the same double, and it spares a new layout when nothing
    // changed.
    if (mx == target.m_marginX && my == target.m_marginY) return;
    target.m_marginX = mx;
    target.m_marginY = my;
    target.m_needsLayout = TRUE;
    if (layer == kLayerSubtitle ? m_bSubtitleActive : m_bMessageActive) RepaintText(layer);
}

void CVideoWnd::SetLayerSpacing(int layer, int charSpacing, int lineSpacing) {
    CDrawOverlayText& target = layer == kLayerSubtitle ? *m_pSubtitleLayer : *m_pMessageLayer;
    // Spacing is in hundredths as well: 150 becomes 1.5.
    const double cs = charSpacing / 100.0, ls = lineSpacing / 100.0;
    if (cs == target.m_charSpacing && ls == target.m_lineSpacing) return;
    target.m_charSpacing = cs;
    target.m_lineSpacing = ls;
    target.m_needsLayout = TRUE;
    if (layer == kLayerSubtitle ? m_bSubtitleActive : m_bMessageActive) RepaintText(layer);
}

void CVideoWnd::SetSubtitleMargin(int x, int y) {
    CheckOwner("SetSubtitleMargin");
    SetLayerMargin(kLayerSubtitle, x, y);
}

void CVideoWnd::SetSubtitleSpacing(int charSpacing, int lineSpacing) {
    CheckOwner("SetSubtitleSpacing");
    SetLayerSpacing(kLayerSubtitle, charSpacing, lineSpacing);
}

void CVideoWnd::SetMessageMargin(int x, int y) {
    CheckOwner("SetMessageMargin");
    SetLayerMargin(kLayerMessage, x, y);
}

void CVideoWnd::SetMessageSpacing(int charSpacing, int lineSpacing) {
    CheckOwner("SetMessageSpacing");
    SetLayerSpacing(kLayerMessage, charSpacing, lineSpacing);
}

void CVideoWnd::SetSubtitlePosition(int x, int y) {
    CheckOwner("SetSubtitlePosition");
    if (x == m_subtitlePosX && y == m_subtitlePosY) return;
    m_subtitlePosX = x;
    m_subtitlePosY = y;
    if (m_bSubtitleActive) RepaintText(kLayerSubtitle);
}

void CVideoWnd::SetMessagePosition(int x, int y) {
    CheckOwner("SetMessagePosition");
    if (x == m_messagePosX && y == m_messagePosY) return;
    m_messagePosX = x;
    m_messagePosY = y;
    if (m_bMessageActive) RepaintText(kLayerMessage);
}

void CVideoWnd::SetSubtitleLeftAlign(BOOL on) {
    CheckOwner("SetSubtitleLeftAlign");
    if (on == m_bSubtitleLeftAlign) return;
    // Only the subtitle has this choice; PaintContent passes a fixed FALSE for the message.
    m_bSubtitleLeftAlign = on;
    if (m_bSubtitleActive) RepaintText(kLayerSubtitle);
}

void CVideoWnd::SetTextStyle(const SFontStyle* style, int layer) {
    CheckOwner("SetTextStyle");
    if (!style) return;
    if (layer == kLayerSubtitle) {
        m_subtitleStyle.CopyFrom(*style);
        // The layer itself is not touched yet. The flag makes RepaintText or PaintContent call
        // SetUpLayer before the style is next used.
        m_bSubtitleStyleDirty = TRUE;
    } else if (layer == kLayerMessage) {
        m_messageStyle.CopyFrom(*style);
        m_bMessageStyleDirty = TRUE;
    } else {
        return;
    }
    if (m_bSubtitleActive && m_hWnd) Invalidate(FALSE);
}

// Gives a layer its style, client size and scale, then clears its dirty flag. A 960-pixel client
// over a 1920-pixel video gives a scale of 0.5. With 40 characters per line, the automatic message
// size is 1920 * 2 / 40 = 96 for that video and 16 for a 320-pixel one, kept within 10 to 100.
void CVideoWnd::SetUpLayer(int layer, int fontSizePercent) {
    const RECT client = ClientRect();
    const SIZE video = GetVideoSize();
    // A video of no width would divide by zero: its text is not scaled.
    const double scale = video.cx > 0 ? static_cast<double>(client.right) / video.cx : 1.0;
    const CGlobalSetting& s = *m_pSetting;
    // An auto-sized message takes its size from the same video width as the
    // scale: the size the main window hands over may still be that of the
    // media shown before (a 1,920-pixel video's over a 320-pixel one drew the
    // first message of the new media huge until the new size arrived).
    if (layer == kLayerMessage && s.bMsgAutoSize && s.nCharsInMsgLine > 0 && video.cx > 0)
        m_messageStyle.Size = std::clamp(static_cast<int>(video.cx * 2.0 / s.nCharsInMsgLine), 10, 100);
    CDrawOverlayText& target = layer == kLayerSubtitle ? *m_pSubtitleLayer : *m_pMessageLayer;
    target.Setup(layer == kLayerSubtitle ? &m_subtitleStyle : &m_messageStyle, client.right, client.bottom,
                 s.n3DSubMode != 0, s.b3DSubSideBySide, fontSizePercent, s.d3DSubWidthRatio, scale);
    (layer == kLayerSubtitle ? m_bSubtitleStyleDirty : m_bMessageStyleDirty) = FALSE;
}

// Invalidates just the area a changed text needs and leaves the drawing to PaintContent.
void CVideoWnd::RepaintText(int layer) {
    CheckOwner("RepaintText");
    if (layer != kLayerSubtitle && layer != kLayerMessage) return;
    const bool subtitles = layer == kLayerSubtitle;
    BOOL& dirty = subtitles ? m_bSubtitleStyleDirty : m_bMessageStyleDirty;
    // A changed style has to reach the layer before measuring, or the area would be that of the
    // old font. Without a graph the text isn't drawn, so the flag stays set for later.
    if (dirty && Source().Attached()) SetUpLayer(layer, 0);
    if (!m_hWnd) return;
    CDrawOverlayText& target = subtitles ? *m_pSubtitleLayer : *m_pMessageLayer;
    const std::wstring& text = subtitles ? m_subtitleText : m_messageText;
    RECT& last = subtitles ? m_rcLastSubtitle : m_rcLastMessage;
    // Measuring needs fonts only: a bare memory context when the composition
    // context has not been needed yet.
    HDC measure = m_pMemDC ? m_pMemDC->GetSafeHdc() : CreateCompatibleDC(nullptr);
    const RECT measured = subtitles
                              ? target.MeasureRect(measure, text.c_str(), m_subtitlePosX, m_subtitlePosY)
                              : target.MeasureRect(measure, text.c_str(), m_messagePosX, m_messagePosY);
    // Only the context made here is deleted; the one from m_pMemDC belongs to that object.
    if (!m_pMemDC && measure) DeleteDC(measure);
    RECT both{};
    // The old area is included so that a shorter or cleared text also wipes what stood there
    // before. If the last text spanned 100 to 500 and the new one spans 200 to 400, then 100 to
    // 500 is repainted, widened by 3 pixels on each side.
    UnionRect(&both, &measured, &last);
    if (both.left < both.right && both.top < both.bottom) {
        InflateRect(&both, 3, 3);
        if (m_hWnd) InvalidateRect(&both, FALSE);
    }
    // PaintContent overwrites this with the rectangle actually drawn, so the next call starts from
    // what is on the screen.
    last = measured;
}

void CVideoWnd::DeleteCueImage() {
    CheckOwner("DeleteCueImage");
    DeleteDibPtr(m_pCueImage);
}

void CVideoWnd::ShowBitmapCue(const BITMAPINFOHEADER* header, const void* bits) {
    CheckOwner("ShowBitmapCue");
    // Two null arguments ask for a repaint and nothing more. The stored picture is kept, and
    // PaintContent decides by the cue's times whether to draw it.
    if (!header && !bits) {
        if (m_hWnd) Invalidate(TRUE);
        return;
    }
    // Only 32-bit pictures are taken, since PaintContent blends them by their alpha channel. Any
    // other call leaves the current picture alone.
    if (!header || !bits || header->biBitCount != 32) return;
    // Widening before abs matters: the smallest LONG has no positive counterpart in 32 bits.
    const int64_t width = std::abs(static_cast<int64_t>(header->biWidth));
    const int64_t height = std::abs(static_cast<int64_t>(header->biHeight));
    // The picture must fit the bits the module declares, counted in 64 bits.
    const uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4;
    // A 1920 x 1080 picture needs 8,294,400 bytes, and biSizeImage must declare at least that
    // many. A header that leaves biSizeImage at 0 is therefore refused. The upper limit also lets
    // the size fit the DWORD field written below.
    if (width == 0 || height == 0 || bytes > header->biSizeImage || bytes > 0x7FFFFFF0u) return;
    // Builds one block with the header directly followed by the pixels. The copied header is
    // normalised to its basic size, without a palette and with positive dimensions.
    std::vector<BYTE> packed(sizeof(BITMAPINFOHEADER) + bytes);
    BITMAPINFOHEADER copy = *header;
    copy.biSize = sizeof(BITMAPINFOHEADER);
    copy.biWidth = static_cast<LONG>(width);
    copy.biHeight = static_cast<LONG>(height);
    copy.biCompression = BI_RGB;
    copy.biSizeImage = static_cast<DWORD>(bytes);
    copy.biClrUsed = 0;
    std::memcpy(packed.data(), &copy, sizeof copy);
    BYTE* out = packed.data() + sizeof copy;
    const auto* in = static_cast<const BYTE*>(bits);
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    // A negative height means the rows run from top to bottom, while the copied header promises
    // bottom to top. The rows are therefore reversed: with a height of 3, row 0 goes to row 2, row
    // 1 stays and row 2 goes to row 0.
    if (header->biHeight < 0) {
        for (int64_t y = 0; y < height; ++y)
            std::memcpy(out + rowBytes * static_cast<size_t>(height - 1 - y), in + rowBytes * static_cast<size_t>(y),
                        rowBytes);
    } else {
        std::memcpy(out, in, static_cast<size_t>(bytes));
    }
    std::unique_ptr<CDibImage> image = Yul::CreateDibFromFrame(reinterpret_cast<const BITMAPINFOHEADER*>(packed.data()),
                                                                static_cast<int>(width), static_cast<int>(height));
    // The old picture is replaced only once the new one exists. Ownership then passes to the raw
    // pointer, which DeleteDibPtr frees.
    if (image) {
        DeleteDibPtr(m_pCueImage);
        m_pCueImage = image.release();
    }
    if (m_hWnd) Invalidate(TRUE);
}

void CVideoWnd::ClearBitmapCue() {
    ShowBitmapCue(nullptr, nullptr);
}

// ---- timers ----

// The provider's entry at the position becomes the subtitle line; pictures
// have no text and show only through the presenter.
void CVideoWnd::OnSubPicProviderTimer() {
    GraphSource& graph = Source();
    if (!graph.Attached() || !m_bSubtitleActive) return;
    const LONGLONG t = graph.CurrentPosition();
    if (t < 0) return;
    // The presenter's subtitle layer renders ahead of the clock it is given.
    if (graph.HasPresenter()) graph.PresenterSubtitleClock(t);
    const SUBPOSITION entry = m_pSubPicProvider->FindEntryAt(m_lastSubPicEntry, t);
    // The timer ticks many times during one entry; an unchanged entry needs no new text and no
    // repaint.
    if (entry == m_lastSubPicEntry) return;
    m_lastSubPicEntry = entry;
    wchar_t* text = nullptr;
    // No entry at this position, or one whose text can't be read, ends as null, and
    // SetSubtitleText then clears the line.
    if (!entry || FAILED(m_pSubPicProvider->GetEntryText(entry, &text))) text = nullptr;
    SetSubtitleText(text);
}

void CVideoWnd::OnSubtitleTimer() {
    // A provider takes precedence: while one is set, the subtitle object is not asked at all.
    if (m_pSubPicProvider) {
        OnSubPicProviderTimer();
        return;
    }
    GraphSource& graph = Source();
    if (graph.Attached() && m_pSubtitle && m_bSubtitleActive) {
        const LONGLONG t = graph.CurrentPosition();
        // A negative position is no usable time, so what is on the screen stays until the next
        // tick.
        if (t < 0) return;
        // With a presenter the window draws no subtitles itself; it just passes the time on.
        if (graph.HasPresenter()) {
            graph.PresenterSubtitleClock(t);
            return;
        }
        if (m_pSubtitle->GetKind() == SubtitleKindText) {
            wchar_t* text = nullptr;
            int64_t start = 0;
            if (m_pSubtitle->GetText(t, &text, &start, nullptr) && text) {
                // The start time identifies the cue. Without this test a five-second cue would be
                // set and repainted on each tick, about 50 times at 100 ms.
                if (start != m_cueStart) {
                    m_cueStart = start;
                    SetSubtitleText(text);
                }
            } else {
                // Forget the cue, so that seeking back into it shows it again.
                m_cueStart = kNoCue;
                SetSubtitleText(nullptr);
            }
        } else {
            BITMAPINFOHEADER header{};
            void* bits = nullptr;
            int64_t start = 0, stop = 0;
            const int result = m_pSubtitle->Render(t, &header, &bits, &start, &stop, 1.0f);
            if (result == RenderNewPicture) {
                // As with text, the start identifies the cue. Both times are kept because
                // PaintContent draws the picture only between them.
                if (start != m_cueStart) {
                    m_cueStart = start;
                    m_cueStop = stop;
                    ShowBitmapCue(&header, bits);
                }
            } else {
                // This asks for a repaint but keeps the picture and its times, so a cue still
                // within its times is drawn again and one past its end disappears.
                ClearBitmapCue();
            }
        }
        return;
    }
    // Reached without a graph, without a subtitle object or with subtitles off: an old line must
    // not stay on the screen.
    ClearBitmapCue();
    m_subtitleText.clear();
    if (m_bSubtitleActive) RepaintText(kLayerSubtitle);
}

void CVideoWnd::OnTimer(UINT_PTR id) {
    switch (id) {
    case kTimerSubtitle:
        OnSubtitleTimer();
        break;
    case kTimerBuffering:
        // The source decides how long this timer runs; the first false stops it.
        if (!Source().OnBufferingTimer()) KillTimer(kTimerBuffering);
        return;
    case kTimerBackground:
        // Windows timers repeat, so stopping it here makes this one fire once.
        KillTimer(kTimerBackground);
        PaintBackground(TRUE);
        Invalidate();
        return;
    default:
        break;
    }
    CWnd::OnTimer(id);
}

LRESULT CVideoWnd::OnGraphNotify(WPARAM, LPARAM) {
    GraphSource& graph = Source();
    // A notification can still be in the queue when the graph has been detached, hence the test.
    if (graph.Attached()) graph.ProcessGraphEvents();
    return 0;
}

// ---- window messages ----

BOOL CVideoWnd::PreTranslateMessage(MSG* pMsg) {
    // Mouse messages queued for this window are passed to the parent before they are dispatched.
    // The coordinates are not converted and remain relative to the message's own window.
    switch (pMsg->message) {
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
        if (HWND parent = ::GetParent(m_hWnd)) ::SendMessageW(parent, pMsg->message, pMsg->wParam, pMsg->lParam);
        break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
        if (HWND parent = ::GetParent(m_hWnd)) ::SendMessageW(parent, pMsg->message, pMsg->wParam, pMsg->lParam);
        // Right button messages end here. If they went on, the default handling of the button's
        // release would also send a WM_CONTEXTMENU.
        return TRUE;
    default:
        break;
    }
    return CWnd::PreTranslateMessage(pMsg);
}

BOOL CVideoWnd::OnEraseBkgnd(CDC*) {
    // TRUE reports the erase as done, so the old picture stays until OnPaint draws over it, which
    // avoids flicker.
    return TRUE;
}

void CVideoWnd::OnSize(UINT type, int cx, int cy) {
    CWnd::OnSize(type, cx, cy);
    // The layout runs even for an empty size, so m_rcLastLayout follows the window; the rest needs
    // a real area.
    LayoutVideo(cx, cy, EffectiveAspectMode());
    if (cx <= 0 || cy <= 0) return;
    // The composition context is made at the client's size where it is first
    // needed (PaintContent); one too small for the new size goes now.
    if (m_pMemDC && (m_pMemDC->Rect().right < cx || m_pMemDC->Rect().bottom < cy)) m_pMemDC.reset();
    PaintBackground(FALSE);
    Invalidate(FALSE);
    // The text scale depends on the client width, so both layers must be set up again before they
    // are next drawn.
    m_bSubtitleStyleDirty = TRUE;
    m_bMessageStyleDirty = TRUE;
    // The subtitle module is ours and tested: no exception guard around it.
    if (m_pSubtitle) m_pSubtitle->SetFrameSize(cx, cy);
}

void CVideoWnd::OnDestroy() {
    // The context was made from this window's DC, so it is released while the window still exists.
    m_pMemDC.reset();
    CWnd::OnDestroy();
}

// Reads test values into the shared settings when the file exists and returns its font size, which
// PaintContent hands to SetUpLayer. Without a regular file of that name it returns 0 and changes
// nothing.
int CVideoWnd::ApplyDeveloperOverride() {
    // One stat per composition: the file appears and goes while the player runs.
    const std::wstring path = DeveloperOverridePath();
    struct stat st {};
    if (::stat(vek::PathToNative(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    CGlobalSetting& s = *m_pSetting;
    s.n3DSubMode = static_cast<int>(GetPrivateProfileIntW(L"Subtitle", L"3DMode", 0, path.c_str()));
    s.b3DSubSideBySide = static_cast<int>(GetPrivateProfileIntW(L"Subtitle", L"LeftRight", 1, path.c_str()));
    const int fontSize = static_cast<int>(GetPrivateProfileIntW(L"Subtitle", L"FontSize", 50, path.c_str()));
    // The file holds whole thousandths, so the default 287 becomes 0.287.
    s.d3DSubWidthRatio = static_cast<int>(GetPrivateProfileIntW(L"Subtitle", L"FontRatio", 287, path.c_str())) / 1000.0;
    // With the file present both layers are set up again at each composition, so an edit to it
    // shows at the next paint.
    m_bSubtitleStyleDirty = TRUE;
    m_bMessageStyleDirty = TRUE;
    return fontSize;
}

// Shows either the stored background or a frame composed off the screen: black or the key colour
// first, then the subtitle, the message and the bitmap cue. The memory context uses the window's
// coordinates, so the paint rectangle applies to both.
void CVideoWnd::PaintContent(HDC dc, const RECT& paint) {
    GraphSource& graph = Source();
    const int paintWidth = paint.right - paint.left, paintHeight = paint.bottom - paint.top;
    if (!graph.Attached() || m_bLogoShown) {
        // First paint of the background since video played (or ever): compose it now.
        if (!m_backImage.bitmap) PaintBackground(TRUE);
        HDC source = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(source, m_backImage.bitmap);
        BitBlt(dc, paint.left, paint.top, paintWidth, paintHeight, source, paint.left, paint.top, SRCCOPY);
        // The back image must be deselected before the context goes; GDI does not delete a bitmap
        // that is still selected, and PaintBackground may want to free it.
        SelectObject(source, old);
        DeleteDC(source);
        return;
    }
    const RECT client = ClientRect();
    // Made for the whole client, not just the paint area, so later paints can reuse it. OnSize
    // discards it when it becomes too small.
    if (!m_pMemDC) {
        CClientDC clientDc(this);
        m_pMemDC = std::make_unique<YMemDC>(&clientDc, &client);
    }
    HDC mem = m_pMemDC->GetSafeHdc();
    // Below state 2 the frame is plain black, with no video area and no key colour. The text is
    // still drawn over it.
    if (graph.PlaybackState() < 2) {
        FillSolid(mem, client, RGB(0, 0, 0));
    } else {
        RECT video{0, 0, 0, 0};
        // The position is in screen coordinates: a left edge at 300 becomes 100 when the client
        // area begins at 200. If there is no position the rectangle stays empty, and filling it
        // draws nothing.
        if (graph.GetVideoWindowPosition(&video)) {
            POINT corners[2] = {{video.left, video.top}, {video.right, video.bottom}};
            ::ScreenToClient(m_hWnd, &corners[0]);
            ::ScreenToClient(m_hWnd, &corners[1]);
            video = RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
        }
        COLORREF key = 0;
        const bool haveKey = graph.GetOverlayColorKey(&key);
        // The page is shown only when it is loaded and the low 24 bits of the overlay's key colour
        // are exactly 0x100010.
        if (m_bWebReady && m_hWebWindow && haveKey && (key & 0xFFFFFF) == 0x100010) {
            // The web page covers the video: black bands around it, straight on the screen.
            FillSolid(dc, RECT{client.left, client.top, client.right, video.top}, RGB(0, 0, 0));
            // The top and bottom bands span the full width, while the side bands cover just the
            // video's height, so the four don't overlap.
            FillSolid(dc, RECT{client.left, video.bottom, client.right, client.bottom}, RGB(0, 0, 0));
            FillSolid(dc, RECT{client.left, video.top, video.left, video.bottom}, RGB(0, 0, 0));
            FillSolid(dc, RECT{video.right, video.top, client.right, video.bottom}, RGB(0, 0, 0));
            ::MoveWindow(m_hWebWindow, video.left, video.top, video.right - video.left, video.bottom - video.top, TRUE);
            ::UpdateWindow(m_hWebWindow);
            ::InvalidateRect(m_hWebWindow, nullptr, FALSE);
            // Returning here skips the copy from the memory context at the end, which would paint
            // over the bands; the texts and the bitmap cue are not drawn in this case.
            return;
        }
        FillSolid(mem, paint, RGB(0, 0, 0));
        // An overlay shows the video where the screen holds the key colour, so the video area is
        // filled with it. Text drawn over it later replaces the key and stays visible.
        if (haveKey) FillSolid(mem, video, key & 0xFFFFFF);
    }
    // This has to come before the layers are drawn, because it may mark both styles as changed.
    const int fontSizePercent = ApplyDeveloperOverride();
    if (!m_subtitleText.empty() && m_bSubtitleActive) {
        if (m_bSubtitleStyleDirty) SetUpLayer(kLayerSubtitle, fontSizePercent);
        // Draw returns the area it used; RepaintText needs it to wipe this line when the text
        // changes.
        m_rcLastSubtitle = m_pSubtitleLayer->Draw(mem, m_subtitleText.c_str(), m_subtitlePosX, m_subtitlePosY,
                                                  m_bSubtitleLeftAlign);
    }
    if (!m_messageText.empty() && m_bMessageActive) {
        if (m_bMessageStyleDirty) SetUpLayer(kLayerMessage, fontSizePercent);
        m_rcLastMessage = m_pMessageLayer->Draw(mem, m_messageText.c_str(), m_messagePosX, m_messagePosY, FALSE);
    }
    const LONGLONG position = graph.CurrentPosition();
    // Both ends are exclusive: a cue from 1000 to 3000 is drawn at 1001 and 2999 but not at 1000
    // or 3000.
    if (m_cueStart < position && position < m_cueStop && m_pCueImage && m_bSubtitleActive) {
        HDC cue = CreateCompatibleDC(mem);
        HGDIOBJ old = SelectObject(cue, m_pCueImage->bitmap);
        // Blends by the picture's own alpha without further fading. AlphaBlend expects the colours
        // to be already multiplied by that alpha.
        BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        AlphaBlend(mem, 0, 0, paintWidth, paintHeight, cue, 0, 0, static_cast<int>(m_pCueImage->width),
                   static_cast<int>(m_pCueImage->height), blend);
        SelectObject(cue, old);
        DeleteDC(cue);
    }
    // The finished frame reaches the screen in one copy, so the steps of its composition are never
    // seen.
    BitBlt(dc, paint.left, paint.top, paintWidth, paintHeight, mem, paint.left, paint.top, SRCCOPY);
}

void CVideoWnd::OnPaint() {
    // Constructing this object marks the update region as painted. It must exist on every path,
    // even where a renderer does the drawing, or Windows would keep sending WM_PAINT.
    CPaintDC dc(this);
    const RECT paint = dc.m_ps.rcPaint;
    const RECT client = ClientRect();
    if (client.right <= 0 || client.bottom <= 0) {
        FillSolid(dc, paint, m_crBackground);
        return;
    }
    GraphSource& graph = Source();
    if (graph.Attached() && !m_bLogoShown) {
        // The graph can start showing video without a background repaint.
        m_backImage.Destroy();
        if (graph.HasPresenter()) {
            // The presenter draws the whole picture, its subtitle layer included. Black covers
            // whatever was there when it can't.
            if (!graph.PresenterPaint()) FillSolid(dc, client, RGB(0, 0, 0));
            return;
        }
        // A renderer that draws for itself gets only the area around its picture painted here;
        // painting over the picture would make it flicker. The overlay mixer instead needs the key
        // colour and goes on to PaintContent.
        if (!graph.IsOverlayMixerRenderer()) {
            RECT video{0, 0, 0, 0};
            if (graph.GetVideoWindowPosition(&video)) {
                POINT corners[2] = {{video.left, video.top}, {video.right, video.bottom}};
                ::ScreenToClient(m_hWnd, &corners[0]);
                ::ScreenToClient(m_hWnd, &corners[1]);
                video = RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
            }
            HRGN all = CreateRectRgnIndirect(&client);
            HRGN hole = CreateRectRgnIndirect(&video);
            // XOR removes the video from the client area: for an 800 x 600 client with video from
            // y 75 to 525, the bands 0 to 75 and 525 to 600 remain. Where the video reaches
            // outside the client the region does too, but the paint DC clips that part.
            CombineRgn(all, all, hole, RGN_XOR);
            HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
            FillRgn(dc, all, black);
            DeleteObject(black);
            DeleteObject(hole);
            DeleteObject(all);
            // The bands are done; the renderer is now asked to draw its picture again, since the
            // paint request came to this window.
            graph.RepaintEvr();
            return;
        }
    }
    // Reached by the background, the logo and the overlay mixer.
    PaintContent(dc, paint);
}
