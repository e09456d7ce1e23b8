/*
 * Holds what the presenters share: the host's settings, the window and video rectangles, and the
 * subtitle and message layers drawn over each frame. Host calls store their values here or pass
 * them to the layer's queue, and DrawOverlayLayers reads them when a frame is composed. For each
 * layer it asks the queue for the texture that fits a time, lets PlaceLines turn the texture's
 * lines into window rectangles, and draws them. The rectangles are guarded by m_rectLock, the
 * allocators by the presenter's own lock, and a layer's texture by its queue's lock.
 */
#include "filters/yrf/VMRAllocatorPresenterImpl.h"

#include "platform/core/Geometry.h"
#include "platform/core/TraceMarks.h"
#include "platform/user/WinUser.h"

#include <algorithm>

namespace {

int Clamp(int value, int low, int high) {
    return std::clamp(value, low, high);
}

} // namespace

IVMRAllocatorPresenterImpl::IVMRAllocatorPresenterImpl(HWND window)
    : CUnknown(nullptr, nullptr), m_window(window) {}

IVMRAllocatorPresenterImpl::~IVMRAllocatorPresenterImpl() {
    DeleteLayers();
}

// Can be called again: a queue that exists is kept with its settings, and a missing one is made.
// The callbacks hold a bare pointer to this object, so the queues must not outlive it; the
// destructor sees to that through DeleteLayers.
void IVMRAllocatorPresenterImpl::CreateQueues() {
    if (!m_subQueue) {
        m_subQueue = new (std::nothrow) CVMRSubTextureQueue;
        // A picture for the frame shown, made after that frame was drawn: the
        // window's next paint composes the frame again. (The worker does not
        // draw it itself: a drawing that finds the device lost makes it again,
        // which stops the worker.)
        if (m_subQueue) m_subQueue->SetRedraw([this] { RedrawLayers(); });
    }
    if (!m_msgQueue) {
        m_msgQueue = new (std::nothrow) CVMRMsgTextureQueue;
        // A message set on a paused frame shows at once, as it does playing.
        if (m_msgQueue) m_msgQueue->SetRedraw([this] { RedrawLayers(); });
    }
}

// Just marks the window for painting, so a queue can call it without touching the device. The flag
// is set first so that the paint which follows finds it.
void IVMRAllocatorPresenterImpl::RedrawLayers() {
    m_layersStale.store(true);
    ::InvalidateRect(m_window, nullptr, FALSE);
}

// A negative m_frameTime means no frame has told its time yet, and the host's clock stands in.
LONGLONG IVMRAllocatorPresenterImpl::SubtitleLayerTime() const {
    const LONGLONG frame = m_frameTime.load();
    return frame >= 0 ? frame : m_layerTime.load();
}

// A negative time is ignored and the last good one stays. A time of 10000000 with length 400000
// gives the queue an end of 10400000; a length of 0 or less gives -1, for an unknown end.
void IVMRAllocatorPresenterImpl::SetFrameTime(LONGLONG time, LONGLONG length) {
    if (time < 0) return;
    m_frameTime.store(time);
    if (m_subQueue) m_subQueue->SetFrameTimes(time, length > 0 ? time + length : -1);
}

// The queues go before the allocators, so that no queue is left at work when the source of its
// textures goes. The pointers are cleared, which makes a second call do nothing and lets
// CreateQueues start afresh.
void IVMRAllocatorPresenterImpl::DeleteLayers() {
    delete m_subQueue;
    m_subQueue = nullptr;
    delete m_msgQueue;
    m_msgQueue = nullptr;
    delete m_subAllocator;
    m_subAllocator = nullptr;
    delete m_msgAllocator;
    m_msgAllocator = nullptr;
}

STDMETHODIMP IVMRAllocatorPresenterImpl::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    // IUnknown is answered with the same pointer as the presenter interface, since COM compares
    // IUnknown pointers to tell whether two objects are one.
    if (riid == IID_IVMRAllocatorPresenter || riid == IID_IUnknown) {
        *ppv = static_cast<IVMRAllocatorPresenter*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) IVMRAllocatorPresenterImpl::AddRef() {
    return static_cast<ULONG>(++m_refCount);
}

STDMETHODIMP_(ULONG) IVMRAllocatorPresenterImpl::Release() {
    // The count is kept in a local because the member is gone once the object has deleted itself.
    const LONG n = --m_refCount;
    if (n == 0) delete this;
    return static_cast<ULONG>(n);
}

// Returns a copy made under the lock, so a caller never gets edges from two different window
// positions.
RECT IVMRAllocatorPresenterImpl::WindowRect() const {
    std::lock_guard<std::mutex> guard(m_rectLock);
    return m_windowRect;
}

RECT IVMRAllocatorPresenterImpl::VideoRect() const {
    std::lock_guard<std::mutex> guard(m_rectLock);
    return m_videoRect;
}

void IVMRAllocatorPresenterImpl::SetWindowRect(const RECT& window) {
    std::lock_guard<std::mutex> guard(m_rectLock);
    m_windowRect = window;
}

void IVMRAllocatorPresenterImpl::SetVideoSize(int width, int height) {
    m_videoWidth.store(width);
    m_videoHeight.store(height);
}

void IVMRAllocatorPresenterImpl::SetAspect(int x, int y) {
    m_aspectX.store(x);
    m_aspectY.store(y);
}

STDMETHODIMP IVMRAllocatorPresenterImpl::setLockBackBuffer(BOOL lock) {
    m_lockBackBuffer.store(lock);
    return S_OK;
}

STDMETHODIMP IVMRAllocatorPresenterImpl::getLockBackBuffer(BOOL* lock) {
    if (!lock) return E_POINTER;
    *lock = m_lockBackBuffer.load();
    return S_OK;
}

STDMETHODIMP IVMRAllocatorPresenterImpl::updateSubtitleTime(LONGLONG time) {
    // Stored even when the frames time the subtitles, because the message layer is still drawn by
    // this clock.
    m_layerTime.store(time);
    // Once the frames tell their own times, the host's clock (which runs
    // between frames, and late) no longer chooses the cue.
    if (m_subQueue && !m_subQueue->FrameTimed()) m_subQueue->SetTime(time);
    return S_OK;
}

// Works out what changed, then does as little as that calls for. A window moved without resizing
// is just presented again; a new size also makes both queues start over; the same rectangles again
// do nothing.
STDMETHODIMP IVMRAllocatorPresenterImpl::setVideoPosition(RECT window, RECT video) {
    bool windowChanged, sizeChanged, videoChanged;
    {
        // The lock covers the comparison and the store, and ends before the rest: drawing takes it
        // again through WindowRect, and a std::mutex cannot be locked twice by one thread.
        std::lock_guard<std::mutex> guard(m_rectLock);
        windowChanged = !::EqualRect(&window, &m_windowRect);
        sizeChanged = vek::RectWidth(window) != vek::RectWidth(m_windowRect) ||
                      vek::RectHeight(window) != vek::RectHeight(m_windowRect);
        m_windowRect = window;
        videoChanged = !::EqualRect(&video, &m_videoRect);
        m_videoRect = video;
    }
    if (sizeChanged || videoChanged) {
        {
            // The allocators are replaced under the presenter lock when the device is made again.
            CAutoLock lock(this);
            if (m_subAllocator) m_subAllocator->SetCurrentSize(vek::RectWidth(window), vek::RectHeight(window));
            if (m_msgAllocator) m_msgAllocator->SetCurrentSize(vek::RectWidth(window), vek::RectHeight(window));
        }
        // Pictures laid out for the old window size no longer fit. Each queue restarts at the time
        // its layer is drawn by: the subtitles at the frame's time where known, the messages at
        // the host's clock.
        if (sizeChanged) {
            const LONGLONG time = m_layerTime.load();
            if (m_subQueue) m_subQueue->Reset(SubtitleLayerTime());
            if (m_msgQueue) m_msgQueue->Reset(time);
        }
    }
    if (windowChanged || videoChanged) present(sizeChanged || videoChanged);
    return S_OK;
}

// Reports the size at which the picture is to be shown: the height is kept and the width follows
// from the aspect ratio. Video of 720 x 576 at 16:9 gives 16 * 576 / 9 = 1024, so 1024 x 576.
// Without a valid ratio the stored size is returned as it is.
STDMETHODIMP IVMRAllocatorPresenterImpl::getVideoSize(SIZE* size) {
    if (!size) return E_POINTER;
    const int w = m_videoWidth.load(), h = m_videoHeight.load();
    const int ax = m_aspectX.load(), ay = m_aspectY.load();
    size->cx = w;
    size->cy = h;
    if (ax > 0 && ay > 0) size->cx = static_cast<LONG>(static_cast<int64_t>(ax) * h / ay);
    return S_OK;
}

// Like the other calls that go to a queue, this returns E_POINTER until CreateQueues has made it,
// or if its allocation failed.
STDMETHODIMP IVMRAllocatorPresenterImpl::setSubActive(BOOL active) {
    if (!m_subQueue) return E_POINTER;
    m_subQueue->SetActive(active);
    return S_OK;
}

STDMETHODIMP IVMRAllocatorPresenterImpl::getSubActive(BOOL* active) {
    if (!active || !m_subQueue) return E_POINTER;
    *active = m_subQueue->Active();
    return S_OK;
}

STDMETHODIMP IVMRAllocatorPresenterImpl::setSubReserved(int) {
    return E_NOTIMPL;
}

STDMETHODIMP IVMRAllocatorPresenterImpl::getSubReserved(int*) {
    return E_NOTIMPL;
}

STDMETHODIMP IVMRAllocatorPresenterImpl::setSubFontStyle(const SFontStyle* style) {
    if (!style || !m_subQueue) return E_POINTER;
    m_subQueue->SetStyle(style);
    return S_OK;
}

STDMETHODIMP IVMRAllocatorPresenterImpl::getSubFontStyle(SFontStyle* style) {
    if (!style || !m_subQueue) return E_POINTER;
    *style = m_subQueue->GetStyle();
    return S_OK;
}

// The position is kept here and not in the queue: it moves the finished lines when they are drawn,
// so no picture has to be made again. Values out of range are clamped, 120 becoming 100, and still
// return S_OK.
STDMETHODIMP IVMRAllocatorPresenterImpl::setSubPosX(int percent) {
    m_subPosX.store(Clamp(percent, 0, 100));
    return S_OK;
}

STDMETHODIMP IVMRAllocatorPresenterImpl::getSubPosX(int* percent) {
    if (!percent) return E_POINTER;
    *percent = m_subPosX.load();
    return S_OK;
}

STDMETHODIMP IVMRAllocatorPresenterImpl::setSubPosY(int percent) {
    m_subPosY.store(Clamp(percent, 0, 100));
    return S_OK;
}

STDMETHODIMP IVMRAllocatorPresenterImpl::getSubPosY(int* percent) {
    if (!percent) return E_POINTER;
    *percent = m_subPosY.load();
    return S_OK;
}

// The limit of 30 percent on each side leaves at least 40 percent of the width for text. DrawLayer
// reads the value back from the queue to place the lines within the same margins.
STDMETHODIMP IVMRAllocatorPresenterImpl::setSubMarginX(int percent) {
    if (!m_subQueue) return E_POINTER;
    m_subQueue->SetMarginX(Clamp(percent, 0, 30));
    return S_OK;
}

STDMETHODIMP IVMRAllocatorPresenterImpl::getSubMarginX(int* percent) {
    if (!percent || !m_subQueue) return E_POINTER;
    *percent = m_subQueue->GetMarginX();
    return S_OK;
}

STDMETHODIMP IVMRAllocatorPresenterImpl::setSubMarginY(int percent) {
    if (!m_subQueue) return E_POINTER;
    m_subQueue->SetMarginY(Clamp(percent, 0, 30));
    return S_OK;
}

STDMETHODIMP IVMRAllocatorPresenterImpl::getSubMarginY(int* percent) {
    if (!percent || !m_subQueue) return E_POINTER;
    *percent = m_subQueue->GetMarginY();
    return S_OK;
}

STDMETHODIMP IVMRAllocatorPresenterImpl::setSubSpaceChar(int percent) {
    if (!m_subQueue) return E_POINTER;
    m_subQueue->SetCharSpacing(Clamp(percent, -30, 30));
    return S_OK;
}

STDMETHODIMP IVMRAllocatorPresenterImpl::getSubSpaceChar(int* percent) {
    if (!percent || !m_subQueue) return E_POINTER;
    *percent = m_subQueue->GetCharSpacing();
    return S_OK;
}

// A percentage of the font size, which DrawLayer turns into a gap in pixels; negative values bring
// the lines closer together.
STDMETHODIMP IVMRAllocatorPresenterImpl::setSubSpaceLine(int percent) {
    if (!m_subQueue) return E_POINTER;
    m_subQueue->SetLineSpacing(Clamp(percent, -30, 30));
    return S_OK;
}

STDMETHODIMP IVMRAllocatorPresenterImpl::getSubSpaceLine(int* percent) {
    if (!percent || !m_subQueue) return E_POINTER;
    *percent = m_subQueue->GetLineSpacing();
    return S_OK;
}

STDMETHODIMP IVMRAllocatorPresenterImpl::setSubLeftAlign(BOOL left) {
    m_subLeftAlign.store(left);
    return S_OK;
}

STDMETHODIMP IVMRAllocatorPresenterImpl::getSubLeftAlign(BOOL* left) {
    if (!left) return E_POINTER;
    *left = m_subLeftAlign.load();
    return S_OK;
}

// For a jump to another time: unlike updateSubtitleTime it resets the queue, and does so even when
// the frames tell their own times.
STDMETHODIMP IVMRAllocatorPresenterImpl::setSubtitleTime(LONGLONG time) {
    if (!m_subQueue) return E_POINTER;
    m_layerTime.store(time);
    m_subQueue->Reset(time);
    return S_OK;
}

STDMETHODIMP IVMRAllocatorPresenterImpl::setSubMergeWords(int merge) {
    if (!m_subQueue) return E_POINTER;
    m_subQueue->SetMergeWords(merge);
    return S_OK;
}

STDMETHODIMP IVMRAllocatorPresenterImpl::getSubMergeWords(int* merge) {
    if (!merge || !m_subQueue) return E_POINTER;
    *merge = m_subQueue->GetMergeWords();
    return S_OK;
}

STDMETHODIMP IVMRAllocatorPresenterImpl::setMsgActive(BOOL active) {
    if (!m_msgQueue) return E_POINTER;
    m_msgQueue->SetActive(active);
    return S_OK;
}

STDMETHODIMP IVMRAllocatorPresenterImpl::getMsgActive(BOOL* active) {
    if (!active || !m_msgQueue) return E_POINTER;
    *active = m_msgQueue->Active();
    return S_OK;
}

STDMETHODIMP IVMRAllocatorPresenterImpl::setMsgText(const wchar_t* text) {
    if (!m_msgQueue) return E_POINTER;
    m_msgQueue->SetText(text);
    return S_OK;
}

STDMETHODIMP IVMRAllocatorPresenterImpl::getMsgText(const wchar_t** text) {
    if (!text || !m_msgQueue) return E_POINTER;
    *text = m_msgQueue->GetText();
    return S_OK;
}

STDMETHODIMP IVMRAllocatorPresenterImpl::setMsgFontStyle(const SFontStyle* style) {
    if (!style || !m_msgQueue) return E_POINTER;
    m_msgQueue->SetStyle(style);
    return S_OK;
}

STDMETHODIMP IVMRAllocatorPresenterImpl::getMsgFontStyle(SFontStyle* style) {
    if (!style || !m_msgQueue) return E_POINTER;
    *style = m_msgQueue->GetStyle();
    return S_OK;
}

STDMETHODIMP IVMRAllocatorPresenterImpl::setMsgPosX(int percent) {
    m_msgPosX.store(Clamp(percent, 0, 100));
    return S_OK;
}

STDMETHODIMP IVMRAllocatorPresenterImpl::getMsgPosX(int* percent) {
    if (!percent) return E_POINTER;
    *percent = m_msgPosX.load();
    return S_OK;
}

STDMETHODIMP IVMRAllocatorPresenterImpl::setMsgPosY(int percent) {
    m_msgPosY.store(Clamp(percent, 0, 100));
    return S_OK;
}

STDMETHODIMP IVMRAllocatorPresenterImpl::getMsgPosY(int* percent) {
    if (!percent) return E_POINTER;
    *percent = m_msgPosY.load();
    return S_OK;
}

STDMETHODIMP IVMRAllocatorPresenterImpl::setMsgMarginX(int percent) {
    if (!m_msgQueue) return E_POINTER;
    m_msgQueue->SetMarginX(Clamp(percent, 0, 30));
    return S_OK;
}

STDMETHODIMP IVMRAllocatorPresenterImpl::getMsgMarginX(int* percent) {
    if (!percent || !m_msgQueue) return E_POINTER;
    *percent = m_msgQueue->GetMarginX();
    return S_OK;
}

STDMETHODIMP IVMRAllocatorPresenterImpl::setMsgMarginY(int percent) {
    if (!m_msgQueue) return E_POINTER;
    m_msgQueue->SetMarginY(Clamp(percent, 0, 30));
    return S_OK;
}

STDMETHODIMP IVMRAllocatorPresenterImpl::getMsgMarginY(int* percent) {
    if (!percent || !m_msgQueue) return E_POINTER;
    *percent = m_msgQueue->GetMarginY();
    return S_OK;
}

STDMETHODIMP IVMRAllocatorPresenterImpl::setMsgSpaceChar(int percent) {
    if (!m_msgQueue) return E_POINTER;
    m_msgQueue->SetCharSpacing(Clamp(percent, -30, 30));
    return S_OK;
}

STDMETHODIMP IVMRAllocatorPresenterImpl::getMsgSpaceChar(int* percent) {
    if (!percent || !m_msgQueue) return E_POINTER;
    *percent = m_msgQueue->GetCharSpacing();
    return S_OK;
}

STDMETHODIMP IVMRAllocatorPresenterImpl::setMsgSpaceLine(int percent) {
    if (!m_msgQueue) return E_POINTER;
    m_msgQueue->SetLineSpacing(Clamp(percent, -30, 30));
    return S_OK;
}

STDMETHODIMP IVMRAllocatorPresenterImpl::getMsgSpaceLine(int* percent) {
    if (!percent || !m_msgQueue) return E_POINTER;
    *percent = m_msgQueue->GetLineSpacing();
    return S_OK;
}

// Restarts the message queue alone; m_layerTime, by which the message layer is drawn, stays as it
// was.
STDMETHODIMP IVMRAllocatorPresenterImpl::resetMsgTime(LONGLONG time) {
    if (!m_msgQueue) return E_POINTER;
    m_msgQueue->Reset(time);
    return S_OK;
}

// With on set, each line is drawn twice, once in each half of the window: left and right if
// sideBySide is set, else top and bottom. The next drawing picks the values up.
STDMETHODIMP IVMRAllocatorPresenterImpl::set3DSubtitleMode(BOOL on, BOOL sideBySide) {
    m_3dOn.store(on);
    m_3dSideBySide.store(sideBySide);
    return S_OK;
}

STDMETHODIMP IVMRAllocatorPresenterImpl::get3DSubtitleMode(BOOL* on, BOOL* sideBySide) {
    if (!on || !sideBySide) return E_POINTER;
    *on = m_3dOn.load();
    *sideBySide = m_3dSideBySide.load();
    return S_OK;
}

STDMETHODIMP IVMRAllocatorPresenterImpl::setMsgMergeWords(int merge) {
    if (!m_msgQueue) return E_POINTER;
    m_msgQueue->SetMergeWords(merge);
    return S_OK;
}

STDMETHODIMP IVMRAllocatorPresenterImpl::getMsgMergeWords(int* merge) {
    if (!merge || !m_msgQueue) return E_POINTER;
    *merge = m_msgQueue->GetMergeWords();
    return S_OK;
}

STDMETHODIMP IVMRAllocatorPresenterImpl::setSubtitle(ISubtitle* subtitle) {
    if (!m_subQueue) return E_POINTER;
    m_subQueue->SetSubtitle(subtitle);
    return S_OK;
}

STDMETHODIMP IVMRAllocatorPresenterImpl::getPresentationTime(LONGLONG* time) {
    if (!time) return E_POINTER;
    *time = m_presentationTime.load();
    return S_OK;
}

void IVMRAllocatorPresenterImpl::DrawOverlayLayers() {
    // Read once, so both layers are placed for the same window even if it is resized meanwhile.
    const RECT area = WindowRect();
    DrawLayer(m_subQueue, SubtitleLayerTime(), m_subPosX.load(), m_subPosY.load(),
              m_subLeftAlign.load() != FALSE, TRUE, area);
    // Drawn second so that messages lie over the subtitles. FALSE makes the texture's alpha count
    // as transparency, where the subtitle layer's counts as opacity.
    DrawLayer(m_msgQueue, m_layerTime.load(), m_msgPosX.load(), m_msgPosY.load(), false, FALSE, area);
}

// Draws nothing when the queue is missing or has no texture for this time.
void IVMRAllocatorPresenterImpl::DrawLayer(CVMRTextTextureQueue* queue, LONGLONG time, int posX, int posY,
                                           bool leftAlign, BOOL subtitleBlend, const RECT& area) {
    if (!queue) return;
    // Held until the last line is drawn, as the texture belongs to the queue and must not be
    // replaced while it is in use.
    CAutoLock lock(queue);
    CVMRTexture* texture = nullptr;
    if (!queue->GetTexture(time, &texture) || !texture) return;
    LayerPlacement placement;
    placement.areaWidth = vek::RectWidth(area);
    placement.areaHeight = vek::RectHeight(area);
    placement.textureWidth = texture->DisplayWidth();
    placement.textureHeight = texture->DisplayHeight();
    placement.marginX = queue->GetMarginX();
    placement.marginY = queue->GetMarginY();
    // A font size of 30 with 15 percent spacing gives 4.5, rounded to a gap of 5.
    placement.lineGap = static_cast<int>(queue->StyleSize() * queue->GetLineSpacing() / 100.0 + 0.5);
    placement.posX = posX;
    placement.posY = posY;
    placement.leftAlign = leftAlign;
    placement.on3d = m_3dOn.load() != FALSE;
    placement.sideBySide = m_3dSideBySide.load() != FALSE;
    // A line that fails to draw is left out; the others still show.
    for (const LayerDraw& draw : PlaceLines(texture->Lines(), placement)) {
        if (subtitleBlend) vek::core::TraceMark("subtitle_picture_drawn"); // for the benchmarks
        if (texture->Regions().empty()) {
            texture->Draw(&draw.source, &draw.destination, 0, subtitleBlend);
            continue;
        }
        // Of a line that holds a whole picture only the parts with anything in them are blended.
        for (const LayerDraw& part : RegionDraws(draw, texture->Regions()))
            texture->Draw(&part.source, &part.destination, 0, subtitleBlend);
    }
}

// Cuts one placed line into the parts that hold something, each with its matching piece of the
// destination, so that empty stretches cost no blending.
std::vector<LayerDraw> IVMRAllocatorPresenterImpl::RegionDraws(const LayerDraw& line,
                                                               const std::vector<RECT>& regions) {
    std::vector<LayerDraw> parts;
    const RECT& s = line.source;
    const RECT& d = line.destination;
    const int64_t sw = s.right - s.left, sh = s.bottom - s.top;
    // An empty line has nothing to draw, and its size is the divisor below.
    if (sw <= 0 || sh <= 0) return parts;
    // Linear along each axis from the line's source to its destination (whose
    // top may lie below its bottom); exact when a texel covers a pixel.
    auto mapX = [&](LONG x) {
        // With source columns 0 to 100 shown at 50 to 250, column 25 lands at 50 + 25 * 200 / 100
        // = 100.
        return static_cast<LONG>(d.left + ((static_cast<int64_t>(x) - s.left) * (d.right - d.left)) / sw);
    };
    auto mapY = [&](LONG y) {
        // A flipped destination works by its negative height: rows 0 to 50 shown from 600 up to
        // 500 put row 10 at 600 + 10 * -100 / 50 = 580.
        return static_cast<LONG>(d.top + ((static_cast<int64_t>(y) - s.top) * (d.bottom - d.top)) / sh);
    };
    for (RECT region : regions) {
        // Linear filtering mixes in neighbouring texels, so two more on each side keep soft edges
        // from being cut. The loop variable is a copy; the texture's own list is unchanged.
        InflateRect(&region, 2, 2);
        RECT source{};
        // The regions belong to the whole texture, so those of other lines are passed over here.
        if (!IntersectRect(&source, &region, &s)) continue;
        parts.push_back(
            {source, RECT{mapX(source.left), mapY(source.top), mapX(source.right), mapY(source.bottom)}});
    }
    return parts;
}

// Stacks the lines as one block in texture pixels, then scales each line to the window. The result
// keeps the lines' order, with two entries for each line in 3D mode.
std::vector<LayerDraw> IVMRAllocatorPresenterImpl::PlaceLines(const std::vector<RECT>& lines,
                                                              const LayerPlacement& p) {
    std::vector<LayerDraw> draws;
    const int aw = p.areaWidth, ah = p.areaHeight;
    const int tw = p.textureWidth, th = p.textureHeight;
    // The lines are in texture pixels and were laid out within the texture's
    // margins; the texture is smaller than the area when the window is larger
    // than any display, and margins of the area would leave a line the height
    // of the whole picture no room.
    const int mx = static_cast<int>(tw * p.marginX / 100.0 + 0.5);
    const int my = static_cast<int>(th * p.marginY / 100.0 + 0.5);
    const int gap = p.lineGap;
    const int availW = tw - 2 * mx, availH = th - 2 * my;

    size_t counted = 0;
    int64_t total = 0;
    for (const RECT& line : lines) {
        const int h = line.bottom - line.top;
        // The first line that does not fit ends the block, and those after it are left out too.
        // The gap counts after each line, the last included: with 100 rows free, lines of 40 and a
        // gap of 5 take 45, then 90, and a third would need 135.
        if (total + h + gap > availH) break;
        total += h + gap;
        ++counted;
    }
    // Also keeps the divisions by tw and th below from dividing by zero.
    if (counted == 0 || tw <= 0 || th <= 0) return draws;

    // The block is centred on posY percent of the free height, then pushed back inside. With 972
    // rows free and a block of 100, posY 90 gives 874 - 50 = 824, while posY 100 gives 922, which
    // would overrun and becomes 872. The top margin is added last.
    int y = static_cast<int>(static_cast<int64_t>(availH) * p.posY / 100) - static_cast<int>(total >> 1);
    if (y < 0) y = 0;
    if (y + total >= availH) y = availH - static_cast<int>(total);
    y += my;

    auto lineLeft = [&](int w) {
        int x = static_cast<int>(static_cast<int64_t>(availW) * p.posX / 100) - (w >> 1);
        if (x < 0) x = 0;
        if (x + w >= availW) x = availW - w;
        return x + mx;
    };
    int sharedLeft = availW;
    if (p.leftAlign)
        for (size_t i = 0; i < counted; ++i) sharedLeft = std::min(sharedLeft, lineLeft(lines[i].right - lines[i].left));

    for (size_t i = 0; i < counted; ++i) {
        const RECT& line = lines[i];
        const int w = line.right - line.left, h = line.bottom - line.top;
        // Both edges are scaled from texture to window, multiplying in 64 bits before dividing to
        // keep precision. In a window 960 wide, columns 760 to 1160 of a 1920 wide texture become
        // 380 to 580.
        const int x = p.leftAlign ? sharedLeft : lineLeft(w);
        // Texture rows are bottom-up: the destination's top and bottom are exchanged.
        RECT dst{static_cast<LONG>(static_cast<int64_t>(aw) * x / tw),
                 static_cast<LONG>(static_cast<int64_t>(ah) * (y + h) / th),
                 static_cast<LONG>(static_cast<int64_t>(aw) * (x + w) / tw),
                 static_cast<LONG>(static_cast<int64_t>(ah) * y / th)};
        if (!p.on3d) {
            draws.push_back({line, dst});
        } else if (p.sideBySide) {
            // Each eye's view has half the width, so the line is squeezed to half and repeated
            // half a window further right. In a window 1920 wide, 760 to 1160 becomes 380 to 580
            // and 1340 to 1540.
            dst.left /= 2;
            dst.right /= 2;
            draws.push_back({line, dst});
            dst.left += aw / 2;
            dst.right += aw / 2;
            draws.push_back({line, dst});
        } else {
            // The same for views one above the other: the height is halved and the copy lies half
            // a window lower.
            dst.top /= 2;
            dst.bottom /= 2;
            draws.push_back({line, dst});
            dst.top += ah / 2;
            dst.bottom += ah / 2;
            draws.push_back({line, dst});
        }
        // Steps on in texture pixels, by the same height and gap as were summed into total, so the
        // block ends where it was planned to.
        y += h + gap;
    }
    return draws;
}
