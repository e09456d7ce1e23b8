#pragma once
// The state and slots both kinds of subtitle object share: sync offset, kind,
// current language, frame size, style, centring, the cue store, the picture and
// the drawers (libass tracks, VobSub). One mutex serialises every slot.

#include "subtitle/AssTrackRenderer.h"
#include "subtitle/CueStore.h"
#include "subtitle/ISubtitle.h"
#include "subtitle/SubtitleTypes.h"
#include "subtitle/VobSub.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace vek::subtitle {

class SubtitleImpl : public ISubtitle {
public:
    SubtitleImpl();
    virtual ~SubtitleImpl();

    bool SetSyncOffset(int64_t offset) override;
    int64_t GetSyncOffset() override;
    int GetKind() override;
    bool SetFrameSize(int width, int height) override;
    bool SetStyle(const SubtitleRenderStyle* style) override;
    bool SetCentered(const int* centred) override;
    ISubtitle* DeletingDestructor(unsigned flags) override;

    virtual bool IsStream() const { return false; }

protected:
    // Bodies of slots 7, 8 and 12; the caller holds `lock`. The text path of
    // Render lets `held` go while it lays the cue out and draws it, so that
    // the other slots (a style or a frame size from the window's thread) never
    // wait for a drawing; it holds the lock again when it returns.
    bool GetTextUnlocked(int64_t time, wchar_t** text, int64_t* start, int64_t* stop);
    int RenderUnlocked(int64_t time, BITMAPINFOHEADER* header, void** bits, int64_t* start, int64_t* stop,
                       float scale, std::unique_lock<std::mutex>& held);
    int64_t GetAdjacentCueTimeUnlocked(int direction, int64_t time, int kind);

    int RenderText(int64_t time, BITMAPINFOHEADER* header, void** bits, int64_t* start, int64_t* stop,
                   float scale, std::unique_lock<std::mutex>& held);
    int RenderBitmap(int64_t time, BITMAPINFOHEADER* header, void** bits, int64_t* start, int64_t* stop);
    void HandOut(BITMAPINFOHEADER* header, void** bits, int width, int height, const AssTrackRenderer* from,
                 std::unique_ptr<uint8_t[]> pixels);

public:
    int64_t syncOffset = 0;
    std::mutex lock;
    std::atomic<int> kind{0};
    int currentId = 0;
    FrameSize frameSize;
    SubtitleRenderStyle style{};
    int centred = 0;
    LanguageTable languages;
    TrackTable tracks;
    std::wstring lastText;
    std::unique_ptr<uint8_t[]> picture;
    const AssTrackRenderer* pictureFrom = nullptr; // the ASS track that drew `picture`, if one did
    std::map<int, std::unique_ptr<AssTrackRenderer>> assTracks;
    std::unique_ptr<CVobSubFile> vobSub;

protected:
    // The style's face is handed to the libass tracks by the next Render, not
    // by SetStyle: registering a face loads its font file, which is no work for
    // the caller's thread (the window's).
    void AddPendingFont();
    bool fontPending = false;
};

// The face of a style record, up to its NUL.
std::wstring StyleFace(const SubtitleRenderStyle& style);
// The style record as the text renderer's first run.
struct TextRun;
TextRun MakeTextRun(const std::wstring& text, const SubtitleRenderStyle& style, int centred);

} // namespace vek::subtitle
