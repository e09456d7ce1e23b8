/*
 * Loads a subtitle file into a list of timed entries sorted by start and answers position and time
 * lookups on it. CreateTextSubProvider checks the arguments, Load lets the reader parse the file
 * and copies its cues, and a failed load yields null instead of a provider. Load takes no lock, so
 * it must finish before other threads see the object, as it does in the factory. Positions are
 * 1-based with 0 for "no entry", so position n is entries_[n - 1].
 */
#include "vekx/SubPicProviders.h"

#include "platform/core/WinError.h"
#include "subtitle/TextSubFile.h"

#include <limits>

namespace vek::vekx {

ISubPicProvider* CreateTextSubProvider(const char* path, const SubtitleLoadOptions* options, int kind) {
    if (!path || !options) return nullptr;
    if (kind != -1 && kind != 1 && kind != 2 && kind != 3 && kind != 13) return nullptr;
    auto* provider = new (std::nothrow) CTextSubFile();
    if (!provider) return nullptr;
    // A rate of 0 means none was given, and Load then leaves the reader's own frame rate alone.
    // 24000 over 1001 gives about 23.976; a zero or negative part is ignored, which also avoids
    // the division by zero.
    double rate = 0;
    if (options->frameRateNum > 0 && options->frameRateDen > 0)
        rate = static_cast<double>(options->frameRateNum) / options->frameRateDen;
    if (!provider->Load(WidePath(path), options->defaultColour, kind, options->codePage, rate)) {
        delete provider;
        return nullptr;
    }
    return provider;
}

bool CTextSubFile::Load(const std::wstring& path, int defaultColour, int kind, int codePage,
                        double frameRate) {
    vek::subtitle::CTextSubFile reader;
    reader.defaultCodePage = 949;
    reader.forcedCodePage = codePage;
    if (frameRate > 0) reader.frameRate = frameRate;
    if (!reader.Open(path, static_cast<uint32_t>(defaultColour), kind)) return false;
    codePageUsed_ = reader.codePageUsed;
    entries_.clear();
    entries_.reserve(reader.cues.size());
    for (const auto& cue : reader.cues) {
        if (!cue.text) continue;
        ProviderEntry entry;
        entry.start = cue.start;
        // A cue with empty text stays in the list as an entry without text, for which GetEntryText
        // answers S_OK and a null pointer.
        if (!cue.text->empty()) entry.text = *cue.text;
        entries_.push_back(std::move(entry));
    }
    // The lookup walks the list in start order; the readers give cue order.
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const ProviderEntry& a, const ProviderEntry& b) { return a.start < b.start; });
    // Positions run up to the entry count, so the count has to fit SUBPOSITION. A file without
    // usable cues counts as a failed load.
    return !entries_.empty() && entries_.size() < std::numeric_limits<SUBPOSITION>::max();
}

STDMETHODIMP_(SUBPOSITION) CTextSubFile::GetFirstEntry() {
    std::lock_guard<std::mutex> guard(lock_);
    return entries_.empty() ? 0 : 1;
}

STDMETHODIMP_(SUBPOSITION) CTextSubFile::GetLastEntry() {
    std::lock_guard<std::mutex> guard(lock_);
    return static_cast<SUBPOSITION>(entries_.size());
}

STDMETHODIMP_(SUBPOSITION) CTextSubFile::GetNextEntry(SUBPOSITION pos) {
    std::lock_guard<std::mutex> guard(lock_);
    // With three entries, 2 leads to 3, while 3, 0 and anything larger lead to 0.
    return pos != 0 && pos < entries_.size() ? pos + 1 : 0;
}

STDMETHODIMP_(SUBPOSITION) CTextSubFile::GetPrevEntry(SUBPOSITION pos) {
    std::lock_guard<std::mutex> guard(lock_);
    return pos >= 2 && pos <= entries_.size() ? pos - 1 : 0;
}

STDMETHODIMP_(SUBPOSITION) CTextSubFile::FindEntryAt(SUBPOSITION hint, int64_t time) {
    std::lock_guard<std::mutex> guard(lock_);
    const int q = TextQueryMs(time, delay_);
    // The 1-based hint becomes a 0-based index to start from; a hint of 0 or past the end starts
    // at the first entry.
    const size_t start = hint != 0 && hint <= entries_.size() ? hint - 1 : 0;
    return FindTextEntry(entries_, 0, entries_.size(), start, q, false);
}

STDMETHODIMP CTextSubFile::GetEntryText(SUBPOSITION pos, wchar_t** text) {
    CheckPointer(text, E_POINTER);
    if (pos == 0) return E_INVALIDARG;
    *text = nullptr;
    std::lock_guard<std::mutex> guard(lock_);
    if (pos > entries_.size()) return S_FALSE;
    ProviderEntry& e = entries_[pos - 1];
    // The caller gets a pointer into the entry's own buffer: it must not free it, nor use it once
    // the entries are gone.
    if (e.text) *text = e.text->data();
    return S_OK;
}

STDMETHODIMP CTextSubFile::GetEntryStart(SUBPOSITION pos, int64_t* start) {
    CheckPointer(start, E_POINTER);
    *start = -1;
    if (pos == 0) return E_INVALIDARG;
    std::lock_guard<std::mutex> guard(lock_);
    if (pos > entries_.size()) return S_FALSE;
    *start = int64_t{entries_[pos - 1].start} * 10000;
    return S_OK;
}

STDMETHODIMP CTextSubFile::SetDelay(int64_t delay) {
    std::lock_guard<std::mutex> guard(lock_);
    delay_ = delay;
    return S_OK;
}

STDMETHODIMP_(int64_t) CTextSubFile::GetDelay() {
    std::lock_guard<std::mutex> guard(lock_);
    return delay_;
}

} // namespace vek::vekx
