/*
 * Turns the provider's entry for a play time into text or a 32-bit picture, together with the span
 * in which it is shown. A query finds the entry, remembers it as the hint for the next search,
 * works out its span and then fetches or draws it. Text entries go through the cue renderer with
 * the stored style, while picture entries are drawn by the provider into a frame-sized buffer. One
 * mutex guards the provider pointer, hint, style and sizes, and the finished pixels stay owned by
 * this object.
 */
#include "vekx/PresenterSubtitle.h"

#include "platform/core/WinError.h"
#include "subtitle/TextCueRenderer.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <limits>

namespace vek::vekx {

namespace presentersubtitle_impl {

// Stands for "no end" in spans and for "no such cue" in the search for a neighbouring cue.
constexpr int64_t kForever = std::numeric_limits<int64_t>::max();

// The font record stores transparency, the renderer wants alpha, so the value is inverted: colour
// 0x00563412 with transparency 0x40 gives 0xBF123456.
uint32_t ArgbOfFont(COLORREF colour, BYTE transparency) {
    const uint32_t alpha = 255u - transparency;
    return (alpha << 24) | (static_cast<uint32_t>(GetRValue(colour)) << 16) |
           (static_cast<uint32_t>(GetGValue(colour)) << 8) | GetBValue(colour);
}

// A shown time: the delay taken off, never below 0, "forever" kept.
int64_t ShownTime(int64_t time, int64_t delay) {
    // Taking a delay off "forever" would turn it into an ordinary time, so it is passed through
    // first.
    if (time == kForever) return time;
    int64_t shown = 0;
    // An overflow with a positive delay lies below the range and becomes 0; with a negative delay
    // it lies above and becomes "forever". In the plain case, 5 s with a delay of 2 s gives 3 s,
    // and with a delay of 7 s gives 0.
    if (__builtin_sub_overflow(time, delay, &shown)) shown = delay > 0 ? 0 : kForever;
    return std::max<int64_t>(shown, 0);
}

void FillHeader(BITMAPINFOHEADER* header, int width, int height) {
    if (!header) return;
    std::memset(header, 0, sizeof *header);
    header->biSize = sizeof(BITMAPINFOHEADER);
    header->biWidth = width;
    header->biHeight = height;
    header->biPlanes = 1;
    header->biBitCount = 32;
    header->biCompression = BI_RGB;
    // A negative height marks top-down rows, so the size uses its absolute value: 320 by -240
    // gives 307200 bytes.
    header->biSizeImage = static_cast<DWORD>(static_cast<uint64_t>(width) * (height < 0 ? -height : height) * 4);
}

} // namespace presentersubtitle_impl

SubtitleRenderStyle RenderStyleFromFont(const SFontStyle& font) {
    using namespace presentersubtitle_impl;
    SubtitleRenderStyle style{};
    // wcsncpy adds no terminator when the name fills all 255 characters, so the last element is
    // set by hand.
    std::wcsncpy(style.face, font.szFont, 255);
    style.face[255] = L'\0';
    style.size = font.Size;
    // Weight 700 with italic gives 3; weight 400 without italic gives 0, because the test is
    // strictly above 400.
    style.flags = (font.Weight > 400 ? 1 : 0) | (font.Italic ? 2 : 0);
    style.shadowDepth = static_cast<int>(font.ShadowDepth);
    style.outlineWidth = static_cast<float>(font.OutlineWidth);
    for (int i = 0; i < 3; ++i)
        style.colours[i] = ArgbOfFont(font.Color[i], font.Alpha[i]);
    style.blur = font.Blur != 0 ? 1 : 0;
    return style;
}

// Taking the lock makes this wait for a running query, so after a null is set no query here still
// uses the old provider. The hint is a position of the old provider and means nothing to the new
// one.
void PresenterSubtitle::SetProvider(ISubPicProvider* provider) {
    std::lock_guard<std::mutex> guard(lock_);
    provider_ = provider;
    hint_ = 0;
}

ISubPicProvider* PresenterSubtitle::Provider() {
    std::lock_guard<std::mutex> guard(lock_);
    return provider_;
}

// Must not hold lock_ here: SetStyle takes it, and the mutex is not recursive.
void PresenterSubtitle::SetFont(const SFontStyle& font) {
    const SubtitleRenderStyle style = RenderStyleFromFont(font);
    SetStyle(&style);
}

// The offset is stored in the provider, not here, so it does not carry over to the next provider.
bool PresenterSubtitle::SetSyncOffset(int64_t offset) {
    std::lock_guard<std::mutex> guard(lock_);
    return provider_ && provider_->SetDelay(offset) == S_OK;
}

int64_t PresenterSubtitle::GetSyncOffset() {
    std::lock_guard<std::mutex> guard(lock_);
    return provider_ ? provider_->GetDelay() : 0;
}

// Languages and tracks are chosen on the provider itself.
bool PresenterSubtitle::GetLanguages(int* count, SubtitleLanguageEntry*) {
    if (count) *count = 0;
    return false;
}

bool PresenterSubtitle::GetTracks(int* count, SubtitleTrackEntry*) {
    if (count) *count = 0;
    return false;
}

bool PresenterSubtitle::SelectLanguage(int) {
    return false;
}

SubtitleLanguageEntry* PresenterSubtitle::GetCurrentLanguage(SubtitleLanguageEntry*) {
    return nullptr;
}

int PresenterSubtitle::GetKind() {
    std::lock_guard<std::mutex> guard(lock_);
    // Kind 2 means pictures; other kinds, and having no provider, count as text.
    return provider_ && provider_->GetKind() == 2 ? SubtitleKindBitmap : SubtitleKindText;
}

// The caller holds lock_. An unreadable start counts as 0. With a start of 1 s, no duration, the
// next entry at 3 s and a delay of 0.5 s, the span is 0.5 s to 2.5 s.
void PresenterSubtitle::EntrySpan(ISubPicProvider* provider, SUBPOSITION entry, int64_t* start, int64_t* stop) {
    using namespace presentersubtitle_impl;
    int64_t first = 0, length = 0, last = kForever;
    if (provider->GetEntryStart(entry, &first) != S_OK) first = 0;
    if (provider->GetEntryDuration(entry, &length) == S_OK && length >= 0 &&
        !__builtin_add_overflow(first, length, &last)) {
    } else {
        // The failed addition may have left a wrapped sum in last, so it is set afresh before the
        // next entry is asked for.
        last = kForever;
        int64_t next = 0;
        if (const SUBPOSITION after = provider->GetNextEntry(entry); after && provider->GetEntryStart(after, &next) == S_OK)
            last = next;
    }
    const int64_t delay = provider->GetDelay();
    if (start) *start = ShownTime(first, delay);
    if (stop) *stop = ShownTime(last, delay);
}

// On failure the text is null and the span is left unwritten. The text pointer is the one the
// provider gave, not a copy.
bool PresenterSubtitle::GetText(int64_t time, wchar_t** text, int64_t* start, int64_t* stop) {
    std::lock_guard<std::mutex> guard(lock_);
    if (text) *text = nullptr;
    if (!provider_ || provider_->GetKind() == 2) return false;
    const SUBPOSITION entry = provider_->FindEntryAt(hint_, time);
    // Kept even when it is 0, which makes the next search start without a hint.
    hint_ = entry;
    wchar_t* found = nullptr;
    if (!entry || provider_->GetEntryText(entry, &found) != S_OK || !found || !*found) return false;
    EntrySpan(provider_, entry, start, stop);
    if (text) *text = found;
    return true;
}

// No provider gives RenderFinished; no entry, no frame size, blank text or a failed drawing gives
// RenderNothing. The outputs are written only together with RenderNewPicture.
int PresenterSubtitle::Render(int64_t time, BITMAPINFOHEADER* header, void** bits, int64_t* start, int64_t* stop,
                              float scale) {
    using namespace presentersubtitle_impl;
    std::lock_guard<std::mutex> guard(lock_);
    if (!provider_) return RenderFinished;
    const SUBPOSITION entry = provider_->FindEntryAt(hint_, time);
    hint_ = entry;
    if (!entry || frameWidth_ <= 0 || frameHeight_ <= 0) return RenderNothing;
    int64_t first = 0, last = 0;
    EntrySpan(provider_, entry, &first, &last);
    std::unique_ptr<uint8_t[]> pixels;
    int width = 0, height = 0;
    if (provider_->GetKind() == 2) {
        // The provider draws into a transparent frame, rows bottom-up.
        width = frameWidth_, height = frameHeight_;
        // The sizes are widened before multiplying so that a large frame does not overflow int,
        // and the trailing parentheses zero the buffer.
        pixels.reset(new uint8_t[static_cast<size_t>(width) * static_cast<size_t>(height) * 4]());
        SubPicDesc target;
        target.w = width;
        target.h = height;
        target.pitch = width * 4;
        target.bpp = 32;
        target.bits = pixels.get();
        RECT bounds{0, 0, 0, 0};
        if (provider_->RenderEntry(entry, &target, &bounds) != S_OK) return RenderNothing;
    } else {
        wchar_t* text = nullptr;
        if (provider_->GetEntryText(entry, &text) != S_OK || !text || !*text) return RenderNothing;
        vek::subtitle::TextRun run;
        run.text = text;
        run.style.face = style_.face;
        run.style.size = style_.size;
        run.style.flags = style_.flags;
        run.style.charSpacing = style_.charSpacing;
        run.style.lineSpacing = style_.lineSpacing;
        run.style.shadowDepth = style_.shadowDepth;
        run.style.outlineWidth = style_.outlineWidth;
        run.style.textColour = style_.colours[0];
        run.style.outlineColour = style_.colours[1];
        run.style.shadowColour = style_.colours[2];
        run.centred = centred_ != 0 ? 1 : 0;
        run.blur = style_.blur != 0 ? 1 : 0;
        vek::subtitle::TextCueRenderer renderer(vek::subtitle::FrameSize{frameWidth_, frameHeight_});
        vek::subtitle::FrameSize size;
        // A scale of 0 or below is drawn as 1.
        if (!renderer.RenderCue(run, size, pixels, scale > 0.0f ? scale : 1.0f) || !pixels) return RenderNothing;
        width = size.width;
        height = -size.height; // drawn top-down
    }
    // The old buffer is released only here, after the new drawing has succeeded, so a
    // RenderNothing result leaves the last picture's bits valid.
    picture_ = std::move(pixels);
    FillHeader(header, width, height);
    if (bits) *bits = picture_.get();
    if (start) *start = first;
    if (stop) *stop = last;
    return RenderNewPicture;
}

// Negative sizes become 0, and with a 0 size Render draws nothing.
bool PresenterSubtitle::SetFrameSize(int width, int height) {
    std::lock_guard<std::mutex> guard(lock_);
    frameWidth_ = std::max(width, 0);
    frameHeight_ = std::max(height, 0);
    return true;
}

bool PresenterSubtitle::SetStyle(const SubtitleRenderStyle* style) {
    if (!style) return false;
    std::lock_guard<std::mutex> guard(lock_);
    style_ = *style;
    return true;
}

bool PresenterSubtitle::SetCentered(const int* centred) {
    if (!centred) return false;
    std::lock_guard<std::mutex> guard(lock_);
    centred_ = *centred;
    return true;
}

// Compares shown start times strictly. With cues at 1 s, 3 s and 5 s, no delay and a time of 3 s,
// direction 0 answers 5 s and other directions answer 1 s. Texts are not looked at, so blank
// entries count as cues.
int64_t PresenterSubtitle::GetAdjacentCueTime(int direction, int64_t time, int) {
    using namespace presentersubtitle_impl;
    std::lock_guard<std::mutex> guard(lock_);
    if (!provider_) return kForever;
    const int64_t delay = provider_->GetDelay();
    for (SUBPOSITION p = direction == 0 ? provider_->GetFirstEntry() : provider_->GetLastEntry(); p;
         p = direction == 0 ? provider_->GetNextEntry(p) : provider_->GetPrevEntry(p)) {
        int64_t start = 0;
        if (provider_->GetEntryStart(p, &start) != S_OK) continue;
        const int64_t shown = ShownTime(start, delay);
        if (direction == 0 ? shown > time : shown < time) return shown;
    }
    return kForever;
}

// With bit 0 set the object is destroyed and its memory freed. Otherwise only the destructor runs
// and the storage remains the caller's to release.
ISubtitle* PresenterSubtitle::DeletingDestructor(unsigned flags) {
    if (flags & 1) {
        delete this;
        return nullptr;
    }
    this->~PresenterSubtitle();
    return this;
}

} // namespace vek::vekx
