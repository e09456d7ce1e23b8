/*
 * Answers text, picture and cue-time queries for a subtitle object from its cue tables, libass
 * tracks or VobSub file. The public setters take `lock` and store a value, while the Unlocked
 * bodies and the drawing helpers expect the caller to hold it already. Rendering tries the libass
 * track of currentId first, then VobSub, then the cue tables. Each path that makes a new picture
 * passes it to HandOut, which keeps the pixels in `picture`, so the caller borrows them only until
 * a later render.
 */
#include "subtitle/SubtitleImpl.h"

#include "platform/core/WinError.h"
#include "subtitle/TextCueRenderer.h"

#include <algorithm>
#include <cstring>

namespace vek::subtitle {

namespace {
constexpr int64_t kEndGrace = 100000000; // 10 s after the last cue begins
constexpr uint32_t kOpaqueBlack = 0xFF000000u;
} // namespace

std::wstring StyleFace(const SubtitleRenderStyle& s) {
    size_t n = 0;
    // A face that fills the whole array has no NUL, so the index is tested before the character is
    // read.
    while (n < std::size(s.face) && s.face[n])
        ++n;
    return std::wstring(s.face, n);
}

TextRun MakeTextRun(const std::wstring& text, const SubtitleRenderStyle& s, int centred) {
    TextRun run;
    run.text = text;
    run.style.face = StyleFace(s);
    run.style.size = s.size;
    run.style.fontFamily = s.reserved;
    run.style.flags = s.flags;
    run.style.charSpacing = s.charSpacing;
    run.style.lineSpacing = s.lineSpacing;
    run.style.shadowDepth = s.shadowDepth;
    run.style.outlineWidth = s.outlineWidth;
    run.style.textColour = s.colours[0];
    run.style.outlineColour = s.colours[1];
    run.style.shadowColour = s.colours[2];
    // Any nonzero setting becomes 1, so a stored 2 or -1 still gives 1.
    run.centred = centred != 0 ? 1 : 0;
    run.blur = s.blur != 0 ? 1 : 0;
    return run;
}

SubtitleImpl::SubtitleImpl() = default;

// Releases in the order member destruction would take anyway, the reverse of declaration: the
// drawers, then the picture, then the text and the tables.
SubtitleImpl::~SubtitleImpl() {
    vobSub.reset();
    assTracks.clear();
    picture.reset();
    lastText.clear();
    tracks.clear();
    languages.clear();
}

// Bit 0 of flags also frees the storage; without it the object is destroyed in place and its
// memory stays with the caller. The destructor is virtual, so a derived object is destroyed whole
// either way. The returned pointer is only an address by then.
ISubtitle* SubtitleImpl::DeletingDestructor(unsigned flags) {
    if (flags & 1)
        delete this;
    else
        this->~SubtitleImpl();
    return this;
}

bool SubtitleImpl::SetSyncOffset(int64_t offset) {
    std::lock_guard<std::mutex> guard(lock);
    syncOffset = offset;
    return true;
}

int64_t SubtitleImpl::GetSyncOffset() {
    std::lock_guard<std::mutex> guard(lock);
    return syncOffset;
}

int SubtitleImpl::GetKind() {
    // The kind is atomic, so this read needs no lock and does not wait for a running query.
    return kind.load();
}

bool SubtitleImpl::SetFrameSize(int width, int height) {
    std::lock_guard<std::mutex> guard(lock);
    frameSize = FrameSize{width, height};
    return true;
}

bool SubtitleImpl::SetStyle(const SubtitleRenderStyle* s) {
    if (!s) return false;
    try {
        std::lock_guard<std::mutex> guard(lock);
        std::memcpy(&style, s, sizeof style);
        // Set under the same lock as the copy, so the next render sees the flag together with the
        // new face.
        fontPending = true;
        return true;
    } catch (...) {
        return false;
    }
}

bool SubtitleImpl::SetCentered(const int* c) {
    if (!c) return false;
    std::lock_guard<std::mutex> guard(lock);
    centred = *c;
    return true;
}

// The text handed out points into lastText: the caller must not free it, and the next call
// overwrites it. An empty result returns false, yet *text is set, and the times are written
// whenever the lookup has them.
bool SubtitleImpl::GetTextUnlocked(int64_t time, wchar_t** text, int64_t* start, int64_t* stop) {
    if (kind.load() == SubtitleKindBitmap || !text) return false;
    const CueLookup found = CollectText(languages, time, currentId, syncOffset);
    lastText = found.text;
    *text = lastText.data();
    if (found.haveTimes) {
        if (start) *start = found.start;
        if (stop) *stop = found.stop;
    }
    return !lastText.empty();
}

// Direction 0 looks for the next start, 1 for the previous one; kNoTime means there is none. With
// starts 10, 20, 30 and syncOffset 5, time 15 becomes 20: next finds 30 and returns 25, previous
// returns 5.
int64_t SubtitleImpl::GetAdjacentCueTimeUnlocked(int direction, int64_t time, int k) {
    if (k == SubtitleKindAss) return time;
    if (k == SubtitleKindText) {
        if (direction != 0 && direction != 1) return kNoTime;
        const int64_t t = AddTime(time, syncOffset);
        auto search = [&](const CueTable& table) -> int64_t {
            if (direction == 0) {
                auto it = table.upper_bound(t);
                return it == table.end() ? kNoTime : it->second.start;
            }
            auto it = table.upper_bound(t);
            if (it == table.begin()) return kNoTime;
            --it;
            // A cue starting exactly at t is skipped, otherwise repeated steps back would stay on
            // the same cue.
            if (it->first == t) {
                if (it == table.begin()) return kNoTime;
                --it;
            }
            return it->second.start;
        };
        int64_t best = kNoTime;
        if (currentId != 0) {
            auto lang = languages.find(currentId);
            if (lang == languages.end()) return kNoTime;
            best = search(lang->second);
        } else {
            for (const auto& [id, table] : languages) {
                const int64_t r = search(table);
                // kNoTime is a marker, not a time, so it must be dropped before the comparison
                // that keeps the nearest start.
                if (r == kNoTime) continue;
                if (best == kNoTime || (direction == 0 ? r < best : r > best)) best = r;
            }
        }
        return best == kNoTime ? kNoTime : SubTime(best, syncOffset);
    }
    if (k == SubtitleKindBitmap) {
        if (!vobSub) return kNoTime;
        int e = vobSub->EntryAt(AddTime(time, syncOffset));
        int64_t value = 0;
        if (e != 0) {
            // Entries count from 1. Inside entry 3 a step back goes to entry 2, whereas the text
            // search would first return to the start of the current cue.
            e = direction == 0 ? vobSub->NextEntry(e) : std::max(e - 1, 0);
            if (vobSub->EntryStart(e, value) != S_OK) return kNoTime;
            return SubTime(value, syncOffset);
        }
        // Between entries there is no number to step from, so the starts are scanned instead. With
        // starts 100, 200, 300, no offset and time 250, forward gives 300 and back gives 200.
        const int slot = vobSub->currentSlot;
        if (slot < 0 || slot > 31) return kNoTime;
        const int count = static_cast<int>(vobSub->languages[slot].entries.size());
        if (direction == 0) {
            for (int i = 1; i <= count; ++i)
                if (vobSub->EntryStart(i, value) == S_OK && SubTime(value, syncOffset) > time)
                    return SubTime(value, syncOffset);
        } else {
            for (int i = count; i >= 1; --i)
                if (vobSub->EntryStart(i, value) == S_OK && SubTime(value, syncOffset) < time)
                    return SubTime(value, syncOffset);
        }
        return kNoTime;
    }
    return kNoTime;
}

void SubtitleImpl::HandOut(BITMAPINFOHEADER* header, void** bits, int width, int height,
                           const AssTrackRenderer* from, std::unique_ptr<uint8_t[]> pixels) {
    // Taking ownership frees the picture held before, so pixel pointers given out for it end here.
    picture = std::move(pixels);
    // RenderUnlocked compares this with the current track to decide whether the buffer may be
    // drawn over; null marks a picture no libass track made.
    pictureFrom = from;
    if (header) {
        std::memset(header, 0, sizeof *header);
        header->biSize = sizeof(BITMAPINFOHEADER);
        header->biWidth = width;
        // A negative height declares the rows top-down, so the first row in memory is the top one.
        header->biHeight = -height;
        header->biPlanes = 1;
        header->biBitCount = 32;
        header->biCompression = 0;
        // Multiplied in 64 bits so the product cannot overflow an int; 640 by 480 gives 1228800
        // bytes.
        header->biSizeImage = static_cast<DWORD>(static_cast<uint64_t>(height) * width * 4);
    }
    if (bits) *bits = picture.get();
}

void SubtitleImpl::AddPendingFont() {
    if (!fontPending) return;
    // Cleared first, so one style change registers the face once, on the tracks that exist now.
    fontPending = false;
    const std::wstring face = StyleFace(style);
    for (auto& [id, track] : assTracks)
        if (track) track->AddFont(face, style.flags & 1, (style.flags & 2) != 0, -1);
}

int SubtitleImpl::RenderUnlocked(int64_t time, BITMAPINFOHEADER* header, void** bits, int64_t* start,
                                 int64_t* stop, float scale, std::unique_lock<std::mutex>& held) {
    AddPendingFont();
    auto ass = assTracks.find(currentId);
    if (ass != assTracks.end() && ass->second) {
        int64_t d = 0;
        // stop is read as well as written: an incoming 0xFFFFFFFF is passed on to the track,
        // anything else as 0.
        if (stop && *stop == 0xFFFFFFFFLL) d = 0xFFFFFFFFLL;
        const FrameSize frame{std::max(frameSize.width, 0), std::max(frameSize.height, 0)};
        // the track draws its last picture again in place; any other picture stays as it is
        std::unique_ptr<uint8_t[]> buffer;
        if (pictureFrom == ass->second.get()) buffer = std::move(picture);
        const int r = ass->second->RenderFrame(AddTime(time, syncOffset), frame, buffer, d);
        if (r != 0) {
            // `picture` was emptied by the move above, so without a new picture the buffer has to
            // go back.
            if (buffer) picture = std::move(buffer);
            return r;
        }
        HandOut(header, bits, frame.width, frame.height, ass->second.get(), std::move(buffer));
        // The start reported is the query time itself, not the start of an event; stop lies d
        // milliseconds after it.
        if (start) *start = time;
        if (stop) *stop = AddTime(time, d * kUnitsPerMs);
        return RenderNewPicture;
    }
    if (vobSub) return RenderBitmap(time, header, bits, start, stop);
    return RenderText(time, header, bits, start, stop, scale, held);
}

int SubtitleImpl::RenderBitmap(int64_t time, BITMAPINFOHEADER* header, void** bits, int64_t* start,
                               int64_t* stop) {
    const int e = vobSub->EntryAt(AddTime(time, syncOffset));
    if (e == 0) return RenderNothing;
    const int w = std::max(frameSize.width, 0), h = std::max(frameSize.height, 0);
    const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
    std::unique_ptr<uint8_t[]> canvas(new uint8_t[count * 4]);
    uint32_t* px = reinterpret_cast<uint32_t*>(canvas.get());
    std::fill(px, px + count, kOpaqueBlack);
    VobSubTarget target;
    target.width = w;
    target.height = h;
    target.pitch = w * 4;
    target.bits = canvas.get();
    RECT drawn{};
    // A failed draw leaves before HandOut, so the previous picture stays in place.
    if (vobSub->DrawEntry(e, target, drawn) != S_OK) return RenderNothing;
    // Inverts alpha: pixels left untouched go from 255 to 0 and end up transparent, while a drawn
    // 0 becomes 255.
    for (size_t i = 0; i < count; ++i)
        canvas[i * 4 + 3] = static_cast<uint8_t>(255 - canvas[i * 4 + 3]);
    const size_t row = static_cast<size_t>(w) * 4;
    std::vector<uint8_t> tmp(row);
    // Turns the rows upside down to match the top-down header. With h = 5, rows 0 and 4 and rows 1
    // and 3 change places, and row 2 stays.
    for (int y = 0; y < h / 2; ++y) {
        uint8_t* a = canvas.get() + static_cast<size_t>(y) * row;
        uint8_t* b = canvas.get() + static_cast<size_t>(h - 1 - y) * row;
        std::memcpy(tmp.data(), a, row);
        std::memcpy(a, b, row);
        std::memcpy(b, tmp.data(), row);
    }
    int64_t entryStart = 0, duration = 0;
    vobSub->EntryStart(e, entryStart);
    vobSub->EntryDuration(e, duration);
    HandOut(header, bits, w, h, nullptr, std::move(canvas));
    // Entry times are on the subtitle's own clock; taking the offset off brings them back to the
    // caller's.
    if (start) *start = SubTime(entryStart, syncOffset);
    if (stop) *stop = SubTime(AddTime(entryStart, duration), syncOffset);
    return RenderNewPicture;
}

int SubtitleImpl::RenderText(int64_t time, BITMAPINFOHEADER* header, void** bits, int64_t* start,
                             int64_t* stop, float scale, std::unique_lock<std::mutex>& held) {
    // Keys are start times in order, so the last key is the latest start. If it is 600000000, the
    // table counts as ended once time passes 700000000. The empty test must come first, as
    // std::prev needs an element.
    auto ended = [&](const CueTable& table) {
        return table.empty() || time > AddTime(std::prev(table.end())->first, kEndGrace);
    };
    if (currentId != 0) {
        auto lang = languages.find(currentId);
        if (lang == languages.end() || ended(lang->second)) return RenderFinished;
    } else {
        if (languages.empty()) return RenderFinished;
        // With no language chosen, one table still running is enough to go on.
        if (std::all_of(languages.begin(), languages.end(), [&](const auto& l) { return ended(l.second); }))
            return RenderFinished;
    }
    const CueLookup found = CollectText(languages, time, currentId, syncOffset);
    // Written before the empty-text test, so a RenderNothing result can carry times too.
    if (found.haveTimes) {
        if (start) *start = found.start;
        if (stop) *stop = found.stop;
    }
    if (found.text.empty()) return RenderNothing;

    // The run and the frame size are copies: the drawing runs without the lock.
    const TextRun run = MakeTextRun(found.text, style, centred);
    TextCueRenderer renderer(frameSize);
    FrameSize size;
    std::unique_ptr<uint8_t[]> buffer;
    // From here to the relock only locals and parameters may be used, because other threads can
    // change the members meanwhile.
    held.unlock();
    bool drawn = false;
    try {
        drawn = renderer.RenderCue(run, size, buffer, scale);
    } catch (...) {
        // The caller expects the lock held on every way out, including an exception.
        held.lock();
        throw;
    }
    held.lock();
    if (!drawn) {
        size = FrameSize{4, 4};
        // A cue that could not be drawn becomes 64 zero bytes, a fully transparent 4 by 4 picture,
        // which replaces the old one.
        buffer.reset(new uint8_t[4 * 4 * 4]());
    }
    HandOut(header, bits, size.width, size.height, nullptr, std::move(buffer));
    return RenderNewPicture;
}

} // namespace vek::subtitle
