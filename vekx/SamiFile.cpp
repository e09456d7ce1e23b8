/*
 * Serves a parsed SAMI file as numbered entries, one language track at a time. Loading lays the
 * tracks of the file, then the merged track, end to end in one vector, and a position is an index
 * into that vector plus 1, with 0 for none. Choosing a language only clears the cached track; the
 * next query looks it up again and the next search starts from the track's head. Queries take the
 * lock and see just the current track, so a position from another track is refused.
 */
#include "vekx/SubPicProviders.h"

#include "platform/core/WinError.h"

#include <algorithm>
#include <limits>

namespace vek::vekx {

namespace {
// A cue with empty text becomes an entry without text, which ends the line before it: "Hi" at 1000
// ms and an empty cue at 3000 ms show "Hi" for two seconds.
void AppendSamiEntries(std::vector<ProviderEntry>& out, const std::vector<vek::subtitle::SSubText>& cues) {
    for (const auto& cue : cues) {
        if (!cue.text) continue; // the reader's "skip"
        ProviderEntry entry;
        entry.start = cue.start;
        if (!cue.text->empty()) entry.text = *cue.text;
        out.push_back(std::move(entry));
    }
}
} // namespace

// Entry starts are int milliseconds, so the query is clamped to that range: 1.5 s with a delay of
// 0.5 s gives 2000, and 2 s with a delay of -5 s gives 0.
int TextQueryMs(int64_t time, int64_t delay) {
    const int64_t q = QueryMilliseconds(time, delay);
    return static_cast<int>(std::clamp<int64_t>(q, 0, std::numeric_limits<int>::max()));
}

// Options are required here. The plain delete after a failed load is right because nobody holds a
// reference yet.
ISubPicProvider* CreateSamiProvider(const char* path, const SubtitleLoadOptions* options) {
    if (!options || !path) return nullptr;
    auto* provider = new (std::nothrow) CSamiFile();
    if (!provider) return nullptr;
    if (!provider->Load(WidePath(path), options->defaultColour, options->lineBreakMode, options->codePage)) {
        delete provider;
        return nullptr;
    }
    return provider;
}

STDMETHODIMP CSamiFile::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_ISamiLanguage) return GetInterface(static_cast<ISamiLanguage*>(this), ppv);
    return ISubPicProviderImpl::NonDelegatingQueryInterface(riid, ppv);
}

// Runs without the lock, before the factory hands the provider out, and must not take it because
// SelectLanguage at the end does.
bool CSamiFile::Load(const std::wstring& path, int defaultColour, int lineBreakMode, int codePage) {
    vek::subtitle::CSamPa2 parser;
    parser.Clear();
    parser.defaultCodePage = 949;
    parser.forcedCodePage = codePage;
    parser.defaultColour = static_cast<uint32_t>(defaultColour);
    // The reader always joins a cue's lines with a line feed; the blank mode joins them here.
    if (!parser.LoadText(path) || !parser.Parse()) return false;
    parser.BuildMergedTrack();
    entries_.clear();
    tracks_.clear();
    for (const auto& track : parser.tracks) {
        Track t;
        t.languageId = track->languageId;
        // Tracks are half-open ranges: a first track of three entries is 0 to 3 with positions 1
        // to 3, and a second of two is 3 to 5 with positions 4 and 5.
        t.begin = entries_.size();
        AppendSamiEntries(entries_, track->cues);
        t.end = entries_.size();
        tracks_.push_back(t);
    }
    // Taken before the merged track is added, so this count is also the merged track's index.
    fileTrackCount_ = tracks_.size();
    if (!parser.mergedCues.empty()) {
        Track merged;
        merged.begin = entries_.size();
        AppendSamiEntries(entries_, parser.mergedCues);
        merged.end = entries_.size();
        tracks_.push_back(merged);
        haveMerged_ = merged.end > merged.begin;
    }
    // The merged track has its own copies of the texts, so this pass comes after both kinds have
    // been appended.
    if (lineBreakMode == 0)
        for (ProviderEntry& e : entries_)
            if (e.text) std::replace(e.text->begin(), e.text->end(), L'\n', L' ');
    // Positions are 32-bit entry numbers.
    if (entries_.empty() || entries_.size() >= std::numeric_limits<SUBPOSITION>::max()) return false;
    // Picks the sole track's language when there is one track, otherwise the merged track.
    SelectLanguage(0);
    return true;
}

// When two tracks share an id, the first one answers.
int CSamiFile::LookUpTrack(int id) const {
    if (id == 0) return haveMerged_ ? static_cast<int>(fileTrackCount_) : -1;
    for (size_t i = 0; i < fileTrackCount_; ++i)
        if (tracks_[i].languageId == id) return static_cast<int>(i);
    return -1;
}

// The caller holds lock_. Only a hit is remembered; a miss is looked up again on the next call.
const CSamiFile::Track* CSamiFile::CurrentTrack() {
    if (!trackLookedUp_) {
        currentTrack_ = LookUpTrack(languageId_);
        trackLookedUp_ = currentTrack_ >= 0;
    }
    return currentTrack_ >= 0 ? &tracks_[static_cast<size_t>(currentTrack_)] : nullptr;
}

ptrdiff_t CSamiFile::IndexIn(const Track& track, SUBPOSITION pos) const {
    // Without this test, 0 minus 1 would wrap to a huge index.
    if (pos == 0) return -1;
    const size_t i = pos - 1;
    return i >= track.begin && i < track.end ? static_cast<ptrdiff_t>(i) : -1;
}

STDMETHODIMP_(SUBPOSITION) CSamiFile::GetFirstEntry() {
    std::lock_guard<std::mutex> guard(lock_);
    const Track* t = CurrentTrack();
    return t && t->end > t->begin ? static_cast<SUBPOSITION>(t->begin + 1) : 0;
}

STDMETHODIMP_(SUBPOSITION) CSamiFile::GetLastEntry() {
    std::lock_guard<std::mutex> guard(lock_);
    const Track* t = CurrentTrack();
    return t && t->end > t->begin ? static_cast<SUBPOSITION>(t->end) : 0;
}

STDMETHODIMP_(SUBPOSITION) CSamiFile::GetNextEntry(SUBPOSITION pos) {
    std::lock_guard<std::mutex> guard(lock_);
    // Read before CurrentTrack, which sets the flag.
    const bool fresh = !trackLookedUp_;
    const Track* t = CurrentTrack();
    if (!t || t->end == t->begin) return 0;
    // Right after a language change the walk starts over on the new track.
    if (fresh) return static_cast<SUBPOSITION>(t->begin + 1);
    const ptrdiff_t i = IndexIn(*t, pos);
    if (i < 0 || static_cast<size_t>(i) + 1 >= t->end) return 0;
    // The next index is i + 1, so its position is i + 2.
    return static_cast<SUBPOSITION>(i + 2);
}

STDMETHODIMP_(SUBPOSITION) CSamiFile::GetPrevEntry(SUBPOSITION pos) {
    std::lock_guard<std::mutex> guard(lock_);
    const bool fresh = !trackLookedUp_;
    const Track* t = CurrentTrack();
    if (!t || t->end == t->begin) return 0;
    // After a language change this also answers the new track's first entry, not its last.
    if (fresh) return static_cast<SUBPOSITION>(t->begin + 1);
    const ptrdiff_t i = IndexIn(*t, pos);
    if (i < 0 || static_cast<size_t>(i) <= t->begin) return 0;
    // The index before i is i - 1, whose position is i.
    return static_cast<SUBPOSITION>(i);
}

// Needs start inside the range unless the range is empty. With starts 1000, 3000 and 5000 and q
// 4000, the walk from index 0 passes 1000 and stops at 3000, giving position 2. Of entries with
// equal starts, the forward walk picks the last.
SUBPOSITION FindTextEntry(const std::vector<ProviderEntry>& entries, size_t begin, size_t end, size_t start,
                          int q, bool forwardFromPrevious) {
    if (end == begin) return 0;
    size_t i = forwardFromPrevious && start > begin ? start - 1 : start;
    for (;;) {
        if (entries[i].start > q) break;
        if (i + 1 == end || q < entries[i + 1].start) return static_cast<SUBPOSITION>(i + 1);
        ++i;
    }
    // Reached when the first entry tried is already later than q. From index 2 with q 1500, it
    // steps back past 3000 and answers position 1 for the entry at 1000; with q 500 it reaches the
    // head and answers 0.
    size_t cur = start;
    for (;;) {
        if (cur == begin) return 0;
        const size_t prev = cur - 1;
        if (entries[prev].start <= q && entries[cur].start > q) return static_cast<SUBPOSITION>(prev + 1);
        // Cannot hold in a list sorted by start; an entry out of order ends the walk here.
        if (entries[cur].start < q) return 0;
        cur = prev;
    }
}

STDMETHODIMP_(SUBPOSITION) CSamiFile::FindEntryAt(SUBPOSITION hint, int64_t time) {
    std::lock_guard<std::mutex> guard(lock_);
    const int q = TextQueryMs(time, delay_);
    const Track* t = CurrentTrack();
    if (!t) return 0;
    size_t start = t->begin;
    // A hint from another track or past the list only costs a walk from the head.
    const ptrdiff_t h = IndexIn(*t, hint);
    // restart_ drops the hint once after a language choice, even if the hint happens to lie in the
    // chosen track.
    if (hint != 0 && !restart_ && h >= 0) start = static_cast<size_t>(h);
    restart_ = false;
    return FindTextEntry(entries_, t->begin, t->end, start, q, true);
}

// S_OK with null text is a blank entry; S_FALSE is a position outside the current track. The
// pointer leads into the entry's own string, so the caller must not free it.
STDMETHODIMP CSamiFile::GetEntryText(SUBPOSITION pos, wchar_t** text) {
    CheckPointer(text, E_POINTER);
    if (pos == 0) return E_INVALIDARG;
    *text = nullptr;
    std::lock_guard<std::mutex> guard(lock_);
    const Track* t = CurrentTrack();
    if (!t) return E_FAIL;
    const ptrdiff_t i = IndexIn(*t, pos);
    if (i < 0) return S_FALSE;
    ProviderEntry& e = entries_[static_cast<size_t>(i)];
    if (e.text) {
        // Cutting happens before the pointer is handed out, and a second read finds nothing to
        // cut, so earlier pointers stay valid.
        if (e.text->size() > kMaxTextLength) {
            e.text->resize(kMaxTextLength);
            e.text->shrink_to_fit();
        }
        *text = e.text->data();
    }
    return S_OK;
}

// Answers the file's own time in 100 ns units, without the delay. The start is widened first
// because 300000 ms times 10000 no longer fits an int.
STDMETHODIMP CSamiFile::GetEntryStart(SUBPOSITION pos, int64_t* start) {
    CheckPointer(start, E_POINTER);
    *start = -1;
    if (pos == 0) return E_INVALIDARG;
    std::lock_guard<std::mutex> guard(lock_);
    const Track* t = CurrentTrack();
    if (!t) return E_FAIL;
    const ptrdiff_t i = IndexIn(*t, pos);
    if (i < 0) return S_FALSE;
    *start = int64_t{entries_[static_cast<size_t>(i)].start} * 10000;
    return S_OK;
}

// A positive delay shows entries earlier: with 1 s, an entry at 3 s is found from play time 2 s
// on.
STDMETHODIMP CSamiFile::SetDelay(int64_t delay) {
    std::lock_guard<std::mutex> guard(lock_);
    delay_ = delay;
    return S_OK;
}

STDMETHODIMP_(int64_t) CSamiFile::GetDelay() {
    std::lock_guard<std::mutex> guard(lock_);
    return delay_;
}

// Leaves out the merged track, which is reached through id 0.
STDMETHODIMP_(int) CSamiFile::GetLanguageCount() {
    return static_cast<int>(fileTrackCount_);
}

STDMETHODIMP_(int) CSamiFile::GetLanguageId(int index) {
    // Bounded here: an index outside the tracks answers 0.
    if (index < 0 || static_cast<size_t>(index) >= fileTrackCount_) return 0;
    return tracks_[static_cast<size_t>(index)].languageId;
}

// An unknown id is not an error. With tracks 10 and 20, asking for 30 selects 0, the merged track;
// with track 10 alone it selects 10.
STDMETHODIMP CSamiFile::SelectLanguage(int id) {
    std::lock_guard<std::mutex> guard(lock_);
    int chosen = 0;
    if (id != 0 && LookUpTrack(id) >= 0)
        chosen = id;
    else if (fileTrackCount_ == 1)
        chosen = tracks_[0].languageId;
    languageId_ = chosen;
    trackLookedUp_ = false;
    currentTrack_ = -1;
    restart_ = true;
    return S_OK;
}

STDMETHODIMP_(int) CSamiFile::GetCurrentLanguage() {
    // Atomic, so it is read without the lock.
    return languageId_;
}

STDMETHODIMP_(BOOL) CSamiFile::HasLanguage(int id) {
    if (id == 0) return !entries_.empty();
    return LookUpTrack(id) >= 0;
}

} // namespace vek::vekx
