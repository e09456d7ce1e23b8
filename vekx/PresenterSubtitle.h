#pragma once
// The presenter's subtitle layer draws subtitle objects; this one shows the
// control's in-process provider through it: text entries are drawn in the
// control's subtitle font, picture entries as the provider draws them. The
// provider is borrowed: the control withdraws it before releasing it.

#include "common/FontStyle.h"
#include "subtitle/ISubPicProvider.h"
#include "subtitle/ISubtitle.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace vek::vekx {

class PresenterSubtitle final : public ISubPicProviderFace {
public:
    PresenterSubtitle() = default;
    ~PresenterSubtitle() = default;
    PresenterSubtitle(const PresenterSubtitle&) = delete;
    PresenterSubtitle& operator=(const PresenterSubtitle&) = delete;

    void SetProvider(ISubPicProvider* provider) override;
    ISubPicProvider* Provider();
    void SetFont(const SFontStyle& font);

    bool SetSyncOffset(int64_t offset) override;
    int64_t GetSyncOffset() override;
    bool GetLanguages(int* count, SubtitleLanguageEntry* entries) override;
    bool GetTracks(int* count, SubtitleTrackEntry* entries) override;
    bool SelectLanguage(int id) override;
    SubtitleLanguageEntry* GetCurrentLanguage(SubtitleLanguageEntry* out) override;
    int GetKind() override;
    bool GetText(int64_t time, wchar_t** text, int64_t* start, int64_t* stop) override;
    int Render(int64_t time, BITMAPINFOHEADER* header, void** bits, int64_t* start, int64_t* stop,
               float scale) override;
    bool SetFrameSize(int width, int height) override;
    bool SetStyle(const SubtitleRenderStyle* style) override;
    bool SetCentered(const int* centred) override;
    int64_t GetAdjacentCueTime(int direction, int64_t time, int kind) override;
    ISubtitle* DeletingDestructor(unsigned flags) override;

private:
    // The entry's shown span in 100 ns, the delay taken off and clamped at 0;
    // an entry without an end of its own lasts until the next one starts.
    void EntrySpan(ISubPicProvider* provider, SUBPOSITION entry, int64_t* start, int64_t* stop);

    std::mutex lock_;
    ISubPicProvider* provider_ = nullptr;
    SUBPOSITION hint_ = 0;
    SubtitleRenderStyle style_{};
    int centred_ = 1;
    int frameWidth_ = 0, frameHeight_ = 0;
    std::unique_ptr<uint8_t[]> picture_; // handed out until the next Render
};

// The presenter's text look from the control's subtitle font record.
SubtitleRenderStyle RenderStyleFromFont(const SFontStyle& font);

} // namespace vek::vekx
