#include "filters/yrf/VMRTextureQueue.h"

#include "filters/yrf/YVWord.h"
#include "platform/core/BitmapTypes.h"
#include "platform/user/WinUser.h"
#include "subtitle/PictureBands.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int64_t kCueGrace = 2000000;     // 0.2 s a subtitle picture outlives its stop time
constexpr int64_t kDefaultSpan = 20000000; // 2 s for a cue without a usable stop time

int MarginPixels(int percent, int size) {
    return static_cast<int>(percent * size / 100.0 + 0.5);
}

} // namespace

// ---------------------------------------------------------------- CVMRTextureQueue

CVMRTextureQueue::~CVMRTextureQueue() = default;

void CVMRTextureQueue::SetTime(int64_t time) {
    m_currentTime.store(time);
}

BOOL CVMRTextureQueue::GetTexture(int64_t time, CVMRTexture** out) {
    if (!out || !m_active.load()) return FALSE;
    CAutoLock lock(this);
    *out = nullptr;
    while (m_textures.size() > 1 && m_textures.front()->Stop() <= time) {
        Retire(std::move(m_textures.front()));
        m_textures.pop_front();
    }
    CVMRTextureAllocator* allocator = m_allocator.load();
    // A picture is shown from the first time at or after its start and gone
    // from the first time at or after its stop.
    if (!m_textures.empty() && m_textures.front() && m_textures.front()->Start() <= time &&
        time < m_textures.front()->Stop() && allocator) {
        CVMRTexture* texture = m_textures.front().get();
        const SIZE size = allocator->CurrentSize();
        if (texture->DisplayWidth() != size.cx || texture->DisplayHeight() != size.cy)
            texture->SetDisplaySize(size.cx, size.cy);
        *out = texture;
    }
    NoteDrawn(time, *out);
    return *out != nullptr;
}

void CVMRTextureQueue::NoteDrawn(int64_t time, const CVMRTexture* texture) {
    m_drawnTime = time;
    m_drawnSerial = texture ? texture->Serial() : 0;
}

bool CVMRTextureQueue::DrawnIsStale() const {
    if (m_drawnTime < 0) return false;
    const CVMRTexture* now = Holding(m_drawnTime);
    return (now ? now->Serial() : 0) != m_drawnSerial;
}

size_t CVMRTextureQueue::QueuedCount() {
    CAutoLock lock(this);
    return m_textures.size();
}

void CVMRTextureQueue::Replace(CVMRTexture* texture) {
    CAutoLock lock(this);
    DeleteTextures();
    m_textures.emplace_back(texture);
}

void CVMRTextureQueue::Insert(CVMRTexture* texture) {
    CAutoLock lock(this);
    std::unique_ptr<CVMRTexture> owned(texture);
    owned->SetSerial(++m_serial);
    while (!m_textures.empty() && m_textures.back()->Start() >= owned->Start()) {
        Retire(std::move(m_textures.back()));
        m_textures.pop_back();
    }
    if (!m_textures.empty() && m_textures.back()->Stop() > owned->Start())
        m_textures.back()->SetStop(owned->Start());
    m_textures.push_back(std::move(owned));
}

CVMRTexture* CVMRTextureQueue::Holding(int64_t time) const {
    for (const std::unique_ptr<CVMRTexture>& texture : m_textures)
        if (texture && texture->Start() <= time && time < texture->Stop()) return texture.get();
    return nullptr;
}

void CVMRTextureQueue::DeleteTextures() {
    CAutoLock lock(this);
    for (std::unique_ptr<CVMRTexture>& queued : m_textures)
        Retire(std::move(queued));
    m_textures.clear();
}

void CVMRTextureQueue::Retire(std::unique_ptr<CVMRTexture> texture) {
    CAutoLock lock(this);
    if (texture && texture->GetSurface() && !m_spare) m_spare = std::move(texture);
}

CVMRTexture* CVMRTextureQueue::TakeSpare() {
    CAutoLock lock(this);
    return m_spare.release();
}

void CVMRTextureQueue::DropSpare() {
    CAutoLock lock(this);
    m_spare.reset();
}

// ---------------------------------------------------------------- CVMRTextTextureQueue

CVMRTextTextureQueue::CVMRTextTextureQueue() {
    m_dc = GetDC(nullptr);
    if (m_dc) SetBkMode(m_dc, TRANSPARENT);
    m_style.Size = 30;
    m_style.OutlineWidth = 3.0;
}

CVMRTextTextureQueue::~CVMRTextTextureQueue() {
    if (m_dc) ReleaseDC(nullptr, m_dc);
}

void CVMRTextTextureQueue::SetTime(int64_t time) {
    CVMRTextureQueue::SetTime(time);
    m_wake.Set();
}

BOOL CVMRTextTextureQueue::GetTexture(int64_t time, CVMRTexture** out) {
    if (!out || !m_active.load()) return FALSE;
    CAutoLock lock(this);
    // Nothing stale is shown between a flush and the worker's next picture.
    if (m_pending.load() >= 0) {
        *out = nullptr;
        NoteDrawn(time, nullptr);
        return FALSE;
    }
    if (!CVMRTextureQueue::GetTexture(time, out)) return FALSE;
    if (!(*out)->GetSurface()) {
        *out = nullptr;
        NoteDrawn(time, nullptr);
        return FALSE;
    }
    return TRUE;
}

void CVMRTextTextureQueue::Reset(int64_t time) {
    m_pending.store(time);
    m_currentTime.store(time);
    DeleteTextures();
    m_wake.Set();
}

void CVMRTextTextureQueue::SetStyle(const SFontStyle* style) {
    if (!style) return;
    CAutoLock lock(this);
    m_style = *style;
    Reset(m_currentTime.load());
}

SFontStyle CVMRTextTextureQueue::GetStyle() {
    CAutoLock lock(this);
    return m_style;
}

void CVMRTextTextureQueue::SetMarginX(int percent) {
    CAutoLock lock(this);
    if (m_marginX == percent) return;
    m_marginX = percent;
    Reset(m_currentTime.load());
}

void CVMRTextTextureQueue::SetMarginY(int percent) {
    CAutoLock lock(this);
    m_marginY = percent;
}

void CVMRTextTextureQueue::SetCharSpacing(int percent) {
    CAutoLock lock(this);
    if (m_charSpacing == percent) return;
    m_charSpacing = percent;
    Reset(m_currentTime.load());
}

void CVMRTextTextureQueue::SetLineSpacing(int percent) {
    CAutoLock lock(this);
    m_lineSpacing = percent;
}

int CVMRTextTextureQueue::GetMarginX() {
    CAutoLock lock(this);
    return m_marginX;
}

int CVMRTextTextureQueue::GetMarginY() {
    CAutoLock lock(this);
    return m_marginY;
}

int CVMRTextTextureQueue::GetCharSpacing() {
    CAutoLock lock(this);
    return m_charSpacing;
}

int CVMRTextTextureQueue::StyleSize() {
    CAutoLock lock(this);
    return m_style.Size;
}

int CVMRTextTextureQueue::GetLineSpacing() {
    CAutoLock lock(this);
    return m_lineSpacing;
}

void CVMRTextTextureQueue::SetVideoSize(int width, int height) {
    m_videoSize.store((static_cast<uint64_t>(static_cast<uint32_t>(width)) << 32) | static_cast<uint32_t>(height));
}

SIZE CVMRTextTextureQueue::VideoSize() const {
    const uint64_t v = m_videoSize.load();
    return SIZE{static_cast<LONG>(static_cast<int32_t>(v >> 32)), static_cast<LONG>(static_cast<int32_t>(v))};
}

void CVMRTextTextureQueue::StopWorker() {
    if (!ThreadExists()) return;
    m_stop.Set();
    Close();
}

void CVMRTextTextureQueue::StartWorker() {
    m_stop.Reset();
    Create();
}

bool CVMRTextTextureQueue::WaitForWake() {
    const HANDLE events[2] = {m_stop, m_wake};
    return WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0 + 1;
}

bool CVMRTextTextureQueue::Pause(DWORD ms) {
    return WaitForSingleObject(m_stop, ms) != WAIT_OBJECT_0;
}

int64_t CVMRTextTextureQueue::DropExpired(int64_t time) {
    if (time < 0) time = m_currentTime.load();
    CAutoLock lock(this);
    // Compared on the time's side: a cue without an end stops at INT64_MAX.
    while (!m_textures.empty() && m_textures.front()->Stop() <= time - kCueGrace) {
        Retire(std::move(m_textures.front()));
        m_textures.pop_front();
    }
    return time;
}

HRESULT CVMRTextTextureQueue::RenderText(CVMRTexture* texture, const wchar_t* text) {
    if (!texture) return E_POINTER;
    // Only the rows the lines reach need the clear colour (what is drawn
    // of the layer is its lines): elsewhere a picture before this one is
    // wiped, and the rest, never written, stays as the texture was made -
    // also the rows between the two when the picture before lies in rows
    // apart (the rows count from the bottom: a layer made smaller moves a
    // message at its top down the texture).
    auto clearFor = [texture](const RECT& rows) {
        RECT stale{}, both{};
        IntersectRect(&stale, &texture->Dirty(), &texture->Used());
        UnionRect(&both, &stale, &rows);
        const bool apart = !IsRectEmpty(&stale) && !IsRectEmpty(&rows) &&
                           (stale.bottom < rows.top || rows.bottom < stale.top);
        for (const RECT& area : apart ? std::vector<RECT>{stale, rows} : std::vector<RECT>{both}) {
            texture->SetDirty(area);
            texture->Clear(0xFF000000u);
        }
    };
    if (!text || !*text) {
        texture->SetStart(0);
        texture->SetStop(INT64_MAX);
        clearFor(RECT{});
        texture->SetDirty(RECT{});
        return S_FALSE;
    }
    const int w = texture->DisplayWidth(), h = texture->DisplayHeight();
    if (w == 0 || h == 0) return E_FAIL;

    SFontStyle style;
    int marginX, charSpacing;
    {
        CAutoLock lock(this);
        style = m_style;
        marginX = m_marginX;
        charSpacing = m_charSpacing;
    }
    const int merge = m_mergeWords.load();
    const int videoWidth = VideoSize().cx;
    const int maxWidth = static_cast<int>(w - 2.0 * marginX * w / 100.0);
    if (videoWidth > 0) {
        // The size is meant at the video's own width; scaled wide, then kept drawable.
        const int64_t scaled = static_cast<int64_t>(style.Size) * w / videoWidth;
        style.Size = static_cast<int>(std::clamp<int64_t>(scaled, INT32_MIN, INT32_MAX));
    }
    style.Size = std::clamp(style.Size, 12, kMaxLayerFontSize);

    YVWordList runs = LayoutText(charSpacing, m_dc, text, &style, maxWidth, merge);
    // The lines (texture rows, a row beyond the text above and below) and
    // their union; without pixels the pass only measures them.
    auto drawLines = [&](const STextureDesc& target, std::vector<RECT>& lines) {
        RECT total{};
        int y = 4;
        unsigned index = 0;
        RECT line{};
        while (DrawTextLine(runs, &line, &index, &target, 0, y)) {
            const int lineHeight = line.bottom - line.top;
            const int nextY = y + lineHeight + 16;
            if (nextY + lineHeight >= h) break; // no room below: the line is left out
            RECT rows{line.left, h - line.bottom, line.right, h - line.top};
            rows.top -= 1;
            rows.bottom += 1;
            lines.push_back(rows);
            UnionRect(&total, &total, &rows);
            y = nextY;
        }
        return total;
    };
    STextureDesc measure;
    measure.width = w;
    measure.height = h;
    std::vector<RECT> measured;
    const RECT reach = drawLines(measure, measured);
    // A scaled line is sampled a texel beyond its rectangle.
    clearFor(IsRectEmpty(&reach)
                 ? RECT{}
                 : RECT{0, std::max<LONG>(0, reach.top - 1), w, std::min<LONG>(h, reach.bottom + 1)});

    STextureDesc desc;
    HRESULT hr = texture->Lock(&desc);
    if (FAILED(hr)) return hr;
    const RECT total = drawLines(desc, texture->Lines());
    texture->SetStart(0);
    texture->SetStop(INT64_MAX);
    texture->Unlock(&total);
    return S_OK;
}

// ---------------------------------------------------------------- CVMRSubTextureQueue

CVMRSubTextureQueue::~CVMRSubTextureQueue() {
    if (ThreadExists()) SetThreadPriority(m_hThread, THREAD_PRIORITY_NORMAL);
    StopWorker();
}

void CVMRSubTextureQueue::SetAllocator(CVMRTextureAllocator* allocator) {
    StopWorker();
    DropSpare(); // the old allocator's
    m_allocator.store(allocator);
    if (allocator) StartWorker();
}

void CVMRSubTextureQueue::SetSubtitle(ISubtitle* subtitle) {
    StopWorker();
    {
        CAutoLock lock(this);
        m_subtitle = subtitle;
        m_hasSubtitle.store(subtitle != nullptr);
        DeleteTextures();
    }
    m_lastAnimated = -1; // the worker is stopped
    if (m_allocator.load()) StartWorker();
}

void CVMRSubTextureQueue::SetTime(int64_t time) {
    if (m_hasSubtitle.load())
        CVMRTextTextureQueue::SetTime(time);
    else
        CVMRTextureQueue::SetTime(time);
}

void CVMRSubTextureQueue::SetFrameTimes(int64_t time, int64_t next) {
    m_nextTime.store(next);
    m_frameTimed.store(true);
    SetTime(time);
}

ISubtitle* CVMRSubTextureQueue::GetSubtitle() {
    CAutoLock lock(this);
    return m_subtitle;
}

DWORD CVMRSubTextureQueue::ThreadProc() {
    // Normal priority, not reduced (see the message worker).
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
    while (WaitForWake()) {
        const SIZE video = VideoSize();
        if (video.cx == 0 || video.cy == 0) {
            if (!Pause(20)) break;
            continue;
        }
        const int64_t pending = m_pending.exchange(-1);
        if (pending >= 0) m_lastAnimated = -1; // flushed: everything is drawn again
        const int64_t time = DropExpired(pending);
        const bool framed = m_frameTimed.load();
        // After a flush the next frame is the one after the new time, not after the last shown.
        const int64_t next = framed && pending < 0 ? m_nextTime.load() : -1;
        ISubtitle* subtitle;
        {
            CAutoLock lock(this);
            subtitle = m_subtitle;
        }
        if (!m_active.load() || !subtitle) continue;
        const int kind = subtitle->GetKind();
        CVMRTexture* work = nullptr;
        CVMRTextureAllocator* allocator = m_allocator.load();
        if (!allocator || FAILED(allocator->GetWorkTexture(&work))) continue;
        const int w = work->DisplayWidth(), h = work->DisplayHeight();
        int marginX, marginY;
        {
            CAutoLock lock(this);
            marginX = m_marginX;
            marginY = m_marginY;
        }
        if (w != 0 && h != 0)
            subtitle->SetFrameSize(w - 2 * MarginPixels(marginX, w), h - 2 * MarginPixels(marginY, h));
        // Woken by the host's clock, an animated track is drawn at most every 50 ms.
        if (kind == SubtitleKindAss && !framed && !Pause(50)) break;
        // An animated track's picture is known right for a frame: it is kept a
        // frame longer each time the track says it is unchanged, so that one
        // not made in time for a frame is not shown with it. Woken by the
        // clock, it is kept for a while.
        const int64_t animatedSpan = next > time ? next - time : kDefaultSpan;
        // The picture of the time, then the one of the next frame, ahead of it.
        bool stopped = false;
        for (const int64_t t : {time, next}) {
            if (t < 0 || (t == next && next <= time)) continue;
            if (kind == SubtitleKindAss) {
                // An animated track is drawn for each new time; it tells whether anything changed.
                if (t == m_lastAnimated) continue;
            } else {
                // A cue's picture spans its cue: one queued for the time is still right.
                CAutoLock lock(this);
                if (Holding(t)) continue;
            }
            if (!RenderCue(subtitle, t, kind, animatedSpan)) {
                stopped = true;
                break;
            }
        }
        if (stopped) break;
        // The frame on show was drawn with another picture than its own now
        // (one made late for it, or one taken away).
        if (framed && m_redraw) {
            bool stale;
            {
                CAutoLock lock(this);
                stale = DrawnIsStale();
            }
            if (stale) m_redraw();
        }
    }
    return 0;
}

bool CVMRSubTextureQueue::RenderCue(ISubtitle* subtitle, int64_t time, int kind, int64_t animatedSpan) {
    BITMAPINFOHEADER header{};
    void* bits = nullptr;
    int64_t start = 0, stop = 0;
    const int result = subtitle->Render(time, &header, &bits, &start, &stop, 1.0f);
    if (kind == SubtitleKindAss) m_lastAnimated = time;
    if (result == RenderNothing || result == RenderFinished) {
        CAutoLock lock(this);
        if (result == RenderNothing && !m_textures.empty() && m_textures.back()->Stop() == INT64_MAX)
            m_textures.back()->SetStop(time + kDefaultSpan);
        // Nothing shows now: an animated track's picture kept on past its own end (below) goes.
        if (kind == SubtitleKindAss)
            if (CVMRTexture* shown = Holding(time)) shown->SetStop(time);
    }
    if (result == RenderNothing) return true;
    if (result == RenderFinished) return Pause(100);
    if (result == RenderUnchanged) {
        // An animated (ASS/SSA) track hands out a picture only when it changes and gives
        // it no end of its own: the picture on show stays while the track says it is right.
        {
            CAutoLock lock(this);
            if (!m_textures.empty()) {
                CVMRTexture* last = m_textures.back().get();
                if (last->Stop() != INT64_MAX && last->Stop() < time + animatedSpan)
                    last->SetStop(time + animatedSpan);
                return true;
            }
        }
        // The queue let it go (a flush, or frames that went on without the
        // worker): the work texture still holds it.
        CVMRTextureAllocator* allocator = m_allocator.load();
        CVMRTexture* work = nullptr;
        if (kind != SubtitleKindAss || !allocator || FAILED(allocator->GetWorkTexture(&work)) || !work ||
            work->Lines().empty())
            return true;
        work->SetStart(time);
        work->SetStop(time + animatedSpan);
        work->ChangeWholeDirty();
        QueueCopyOf(work, allocator);
        return true;
    }
    if (result != RenderNewPicture) return true;
    if (stop == start || stop <= 0) stop = start + (kind == SubtitleKindAss ? animatedSpan : kDefaultSpan);
    // The picture is the module's: only a 32-bit one with a real size and pixels is copied.
    if (header.biBitCount != 32 || header.biWidth <= 0 || header.biHeight == 0 || !bits) return true;

    CVMRTextureAllocator* allocator = m_allocator.load();
    CVMRTexture* work = nullptr;
    if (!allocator || FAILED(allocator->GetWorkTexture(&work))) return true;
    const int w = work->DisplayWidth(), h = work->DisplayHeight();
    int marginX, marginY;
    {
        CAutoLock lock(this);
        marginX = m_marginX;
        marginY = m_marginY;
    }
    work->Clear(0);
    STextureDesc desc;
    if (FAILED(work->Lock(&desc))) return true;
    work->Regions().clear();
    const int64_t imageHeight = header.biHeight < 0 ? -static_cast<int64_t>(header.biHeight) : header.biHeight;
    const int rows = static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(h - 2 * MarginPixels(marginY, h), imageHeight)));
    const int width =
        static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(w - 2 * MarginPixels(marginX, w), header.biWidth)));
    const int64_t rowBytes = static_cast<int64_t>(header.biBitCount) * header.biWidth / 8;
    const int copyWidth =
        static_cast<int>(std::min<int64_t>({static_cast<int64_t>(width), rowBytes / 4, desc.pitch / 4}));
    const bool bottomUp = header.biHeight > 0;
    // Only the bands that hold anything are copied, and drawn on each frame;
    // the picture keeps its place as one line the size of the frame.
    const int64_t imageRows = std::min<int64_t>(imageHeight, INT32_MAX);
    RECT dirty{};
    for (const vek::subtitle::PictureBand& band :
         vek::subtitle::FindPictureBands(static_cast<const uint8_t*>(bits), copyWidth,
                                         static_cast<int>(imageRows), static_cast<ptrdiff_t>(rowBytes))) {
        // Memory rows to picture rows (from the top), cut to the rows that fit.
        const int64_t top = bottomUp ? imageHeight - band.bottom : band.top;
        const int64_t bottom = std::min<int64_t>(bottomUp ? imageHeight - band.top : band.bottom, rows);
        if (top >= bottom) continue;
        for (int64_t i = top; i < bottom; ++i) {
            // Image row i (from the top) lands in texture row rows - 1 - i.
            const int64_t source = bottomUp ? imageHeight - 1 - i : i;
            const auto* from = static_cast<const uint8_t*>(bits) + source * rowBytes + band.left * 4;
            auto* to = static_cast<uint8_t*>(desc.bits) + static_cast<ptrdiff_t>(rows - 1 - i) * desc.pitch +
                       band.left * 4;
            std::memcpy(to, from, static_cast<size_t>(band.right - band.left) * 4);
        }
        const RECT region{band.left, static_cast<LONG>(rows - bottom), band.right,
                          static_cast<LONG>(rows - top)};
        work->Regions().push_back(region);
        UnionRect(&dirty, &dirty, &region);
    }
    const RECT line{0, 0, width, rows};
    // A picture with nothing in it shows nothing.
    if (!work->Regions().empty()) work->Lines().push_back(line);
    work->SetStart(start);
    work->SetStop(stop);
    work->Unlock(&dirty);
    QueueCopyOf(work, allocator);
    return true;
}

void CVMRSubTextureQueue::QueueCopyOf(CVMRTexture* work, CVMRTextureAllocator* allocator) {
    // A picture taken off the queue is drawn over (the work texture is copied whole).
    CVMRTexture* display = TakeSpare();
    if (!display && (FAILED(allocator->CreateDisplayTexture(&display)) || !display)) return;
    if (FAILED(work->CopyTo(display))) {
        delete display; // never queued
        return;
    }
    // After the pictures of earlier cues (the frame shown may still need one),
    // in place of any for later times.
    Insert(display);
}

// ---------------------------------------------------------------- CVMRMsgTextureQueue

CVMRMsgTextureQueue::~CVMRMsgTextureQueue() {
    if (ThreadExists()) SetThreadPriority(m_hThread, THREAD_PRIORITY_NORMAL);
    StopWorker();
}

void CVMRMsgTextureQueue::SetAllocator(CVMRTextureAllocator* allocator) {
    StopWorker();
    DropSpare(); // the old allocator's
    m_allocator.store(allocator);
    if (allocator) StartWorker();
}

void CVMRMsgTextureQueue::SetText(const wchar_t* text) {
    {
        CAutoLock lock(this);
        std::optional<std::wstring> shown;
        if (text && *text) shown = std::wstring(L"[ ") + text + L" ]";
        // The same text again (the host repeats it while it stands) is on show
        // already once its picture is queued.
        if (shown == m_text && !m_textures.empty() && m_pending.load() < 0) return;
        m_text = std::move(shown);
    }
    m_wake.Set();
}

const wchar_t* CVMRMsgTextureQueue::GetText() {
    CAutoLock lock(this);
    return m_text ? m_text->c_str() : nullptr;
}

DWORD CVMRMsgTextureQueue::ThreadProc() {
    // Normal priority, not reduced: the worker draws its text through the GDI
    // layer, whose lock is the one the window surfaces are guarded by, and
    // the presenting thread takes that lock for every picture (as the window
    // thread does for its painting). A worker of reduced priority preempted
    // on a loaded machine while it drew held the picture and the window up to
    // seconds behind the sound, at each message - the one of a repeat's wrap
    // too.
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
    while (WaitForWake()) {
        if (m_pending.exchange(-1) >= 0) DeleteTextures();
        const SIZE video = VideoSize();
        if (video.cx == 0 || video.cy == 0) {
            if (!Pause(20)) break;
            continue;
        }
        std::optional<std::wstring> text;
        {
            CAutoLock lock(this);
            text = m_text;
        }
        CVMRTextureAllocator* allocator = m_allocator.load();
        // A frame on show (paused, or between two slow frames) is drawn
        // again with the new message.
        if (!text) {
            // A message comes now and then: between two the layer keeps no
            // frame-sized work texture.
            if (allocator) allocator->ReleaseWorkTexture();
            Replace(new CVMRNullTexture);
            if (m_redraw) m_redraw();
            continue;
        }
        CVMRTexture* work = nullptr;
        if (!allocator || FAILED(allocator->GetWorkTexture(&work))) continue;
        const HRESULT hr = RenderText(work, text->c_str());
        if (hr == S_FALSE) {
            allocator->ReleaseWorkTexture();
            Replace(new CVMRNullTexture);
        } else if (hr == S_OK) {
            CVMRTexture* display = TakeSpare();
            if (!display && (FAILED(allocator->CreateDisplayTexture(&display)) || !display)) continue;
            if (FAILED(work->CopyTo(display))) {
                delete display;
                continue;
            }
            Replace(display);
        } else {
            continue;
        }
        if (m_redraw) m_redraw();
    }
    return 0;
}
