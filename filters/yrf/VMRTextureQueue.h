#pragma once
// The overlay layer queues. Each layer owns a worker thread that renders the
// layer's content ahead of time into the allocator's work texture, copies the
// picture into a display texture and queues it with the span of time it is
// shown in. The presenter only asks, under the queue's lock, for the texture
// of the current time and draws its lines.
//
// The subtitle queue gets its pictures from a subtitle object of the subtitle
// module; the message queue lays out and rasterises one text itself.

#include "filters/yrf/VMRTexture.h"
#include "platform/dshow/WxUtil.h"
#include "platform/gdi/WinGdi.h"
#include "common/FontStyle.h"
#include "subtitle/ISubtitle.h"

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class CVMRTextureQueue : public CCritSec {
public:
    CVMRTextureQueue() = default;
    ~CVMRTextureQueue() override;

    // Stops the worker, takes the allocator (not owned) and, when it is not
    // null, starts the worker again.
    virtual void SetAllocator(CVMRTextureAllocator* allocator) = 0;
    // A new current time for the worker to pick its content by.
    virtual void SetTime(int64_t time);
    // The texture to show at `time`: one whose span [start, stop) holds it
    // (owned by the queue; use it only while holding the queue's lock). False,
    // and *out untouched, while inactive.
    virtual BOOL GetTexture(int64_t time, CVMRTexture** out);
    // Flushes and renders afresh at `time`.
    virtual void Reset(int64_t time) = 0;

    void SetActive(int active) { m_active.store(active); }
    int Active() const { return m_active.load(); }
    int64_t CurrentTime() const { return m_currentTime.load(); }
    CVMRTextureAllocator* Allocator() const { return m_allocator.load(); }
    size_t QueuedCount();

protected:
    // Takes every queued texture off and queues this one (also a null pointer).
    void Replace(CVMRTexture* texture);
    // Queues a picture after those that start before it (the span of the one
    // before it ends where it starts); those that start at or after it go.
    void Insert(CVMRTexture* texture);
    // The queued texture whose span holds the time, or null; the lock is held.
    CVMRTexture* Holding(int64_t time) const;
    // What GetTexture answered last (the lock is held): the picture a
    // drawing took, for the time of its frame (serial 0: none).
    void NoteDrawn(int64_t time, const CVMRTexture* texture);
    // Whether the picture for the time last drawn is another now.
    bool DrawnIsStale() const;
    void DeleteTextures();
    // A texture taken off the queue is kept (one, lock held) and drawn over by
    // the next picture: a new texture of the frame's size each time costs
    // more in fresh memory than the picture itself, and freeing one would
    // fall to the presenter's thread.
    void Retire(std::unique_ptr<CVMRTexture> texture);
    // The kept texture, or null; the caller owns it.
    CVMRTexture* TakeSpare();
    void DropSpare();

    std::atomic<CVMRTextureAllocator*> m_allocator{nullptr};
    std::deque<std::unique_ptr<CVMRTexture>> m_textures; // oldest first; guarded by the lock
    uint64_t m_serial = 0;                               // the last picture's number; guarded
    int64_t m_drawnTime = -1;                            // guarded
    uint64_t m_drawnSerial = 0;                          // guarded
    std::unique_ptr<CVMRTexture> m_spare;                // guarded by the lock
    std::atomic<int> m_active{1};
    std::atomic<int64_t> m_currentTime{0};
};

class CVMRTextTextureQueue : public CVMRTextureQueue, public CAMThread {
public:
    CVMRTextTextureQueue();
    ~CVMRTextTextureQueue() override;

    void SetTime(int64_t time) override;
    BOOL GetTexture(int64_t time, CVMRTexture** out) override;
    void Reset(int64_t time) override;

    // Copies the record whole and renders afresh; null is ignored.
    void SetStyle(const SFontStyle* style);
    SFontStyle GetStyle();
    void SetMarginX(int percent);
    void SetMarginY(int percent);
    void SetCharSpacing(int percent);
    void SetLineSpacing(int percent);
    void SetMergeWords(int merge) { m_mergeWords.store(merge); }
    int GetMarginX();
    int GetMarginY();
    int GetCharSpacing();
    int GetLineSpacing();
    int GetMergeWords() const { return m_mergeWords.load(); }
    // The font size of the style, for the presenter's line gap.
    int StyleSize();

    // The native size of the video; the workers render nothing while it is 0.
    void SetVideoSize(int width, int height);
    SIZE VideoSize() const;
    int64_t PendingTime() const { return m_pending.load(); }

    // Lays out and draws a message into a layer texture: S_OK drawn, S_FALSE
    // nothing to draw, a failure otherwise.
    HRESULT RenderText(CVMRTexture* texture, const wchar_t* text);
    // Called by the worker, with no lock held, when the picture the frame on
    // show was drawn with is no longer its own (a subtitle picture queued or
    // taken away after a paused frame or a step was drawn, a message changed
    // on a paused frame): the owner has the frame drawn again. It must not
    // wait for anything that may wait for the worker. Set before the worker
    // runs.
    void SetRedraw(std::function<void()> redraw) { m_redraw = std::move(redraw); }

protected:
    void StopWorker();
    void StartWorker();
    // Drops textures whose stop time lies 0.2 s or more before the time (the
    // current time for a negative one); the time used is returned.
    int64_t DropExpired(int64_t time);
    // Waits for the stop or the wake event: true for a wake.
    bool WaitForWake();
    // A pause that the stop event cuts short: false when told to stop.
    bool Pause(DWORD ms);

    HDC m_dc = nullptr; // the screen, for fonts and outlines
    SFontStyle m_style;
    std::atomic<uint64_t> m_videoSize{0};
    std::atomic<int64_t> m_pending{-1};
    int m_marginX = 0;
    int m_marginY = 0;
    int m_charSpacing = 0;
    int m_lineSpacing = 0;
    std::atomic<int> m_mergeWords{0};
    CAMEvent m_stop;
    CAMEvent m_wake;
    std::function<void()> m_redraw;
};

class CVMRSubTextureQueue final : public CVMRTextTextureQueue {
public:
    CVMRSubTextureQueue() = default;
    ~CVMRSubTextureQueue() override;

    void SetAllocator(CVMRTextureAllocator* allocator) override;
    // Wakes the worker only while a track is set: without one it would find
    // nothing to draw at every picture.
    void SetTime(int64_t time) override;
    // The time of the frame just shown and of the one after it (-1: not
    // known). From the first call on, the frames' times drive the worker: it
    // makes sure of a picture for the frame shown and for the next one, so
    // that each frame finds the cue of its own time when it is shown. Until
    // then the host's clock does (SetTime).
    void SetFrameTimes(int64_t time, int64_t next);
    bool FrameTimed() const { return m_frameTimed.load(); }
    // Not owned: the host keeps it alive until it sets another or null.
    void SetSubtitle(ISubtitle* subtitle);
    ISubtitle* GetSubtitle();

    DWORD ThreadProc() override;

private:
    // False when the stop event came during a pause. `animatedSpan` is how
    // long a picture of an animated track is known to be right.
    bool RenderCue(ISubtitle* subtitle, int64_t time, int kind, int64_t animatedSpan);
    // Queues a display texture with the work texture's picture.
    void QueueCopyOf(CVMRTexture* work, CVMRTextureAllocator* allocator);

    ISubtitle* m_subtitle = nullptr; // guarded by the lock
    std::atomic<bool> m_hasSubtitle{false}; // m_subtitle is set, read without the lock
    std::atomic<bool> m_frameTimed{false};
    std::atomic<int64_t> m_nextTime{-1};
    int64_t m_lastAnimated = -1; // the time an ASS/SSA track was last rendered at (the worker's)
};

class CVMRMsgTextureQueue final : public CVMRTextTextureQueue {
public:
    CVMRMsgTextureQueue() = default;
    ~CVMRMsgTextureQueue() override;

    void SetAllocator(CVMRTextureAllocator* allocator) override;
    // Null or empty clears the message; otherwise "[ " + text + " ]" is kept.
    void SetText(const wchar_t* text);
    // The stored text or null, valid until the next SetText.
    const wchar_t* GetText();

    DWORD ThreadProc() override;

private:
    std::optional<std::wstring> m_text; // guarded by the lock
};
