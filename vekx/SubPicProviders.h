#pragma once
// The control's in-process subtitle providers: one COM object per loaded
// subtitle file, or per set of text streams embedded in the media. Each holds
// its entries (or forwards to the streams) and answers which entry belongs to
// a play time, what it says or looks like, and when it starts. Providers start
// at reference count 0: the factories return them unreferenced.
//
// Positions are ids: files number their entries from 1, the stream provider
// passes on the pass-through filter's sequence positions.

#include "platform/com/CUnknown.h"
#include "subtitle/ISubPicProvider.h"
#include "subtitle/SamPa2.h"
#include "subtitle/VobSub.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vek::vekx {

// a + b, saturating at the ends of the range instead of wrapping.
int64_t SaturatingAdd(int64_t a, int64_t b);
// (time + delay) in milliseconds, truncated toward zero; the sum saturates.
int64_t QueryMilliseconds(int64_t time, int64_t delay);

class ISubPicProviderImpl : public CUnknown, public ISubPicProvider {
public:
    ISubPicProviderImpl() : CUnknown(nullptr, nullptr) {}
    ~ISubPicProviderImpl() override = default;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    STDMETHODIMP GetEntryText(SUBPOSITION pos, wchar_t** text) override;
    STDMETHODIMP RenderEntry(SUBPOSITION pos, SubPicDesc* target, RECT* bounds) override;
    STDMETHODIMP GetEntryDuration(SUBPOSITION pos, int64_t* duration) override;
};

// One timed text of a file provider; no text marks a blank entry.
struct ProviderEntry {
    int start = 0; // ms
    std::optional<std::wstring> text;
};

// The text providers' lookup over entries [begin, end): the last entry whose
// start is at or before q (ms), walking forward from `start` (or the entry
// before it) and back when the start is already later. A position or 0.
SUBPOSITION FindTextEntry(const std::vector<ProviderEntry>& entries, size_t begin, size_t end, size_t start,
                          int q, bool forwardFromPrevious);
int TextQueryMs(int64_t time, int64_t delay);

// SAMI files, with one track per language and a merged track of all of them.
class CSamiFile final : public ISubPicProviderImpl, public ISamiLanguage {
public:
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    bool Load(const std::wstring& path, int defaultColour, int lineBreakMode, int codePage);

    STDMETHODIMP_(SUBPOSITION) GetFirstEntry() override;
    STDMETHODIMP_(SUBPOSITION) GetLastEntry() override;
    STDMETHODIMP_(SUBPOSITION) GetNextEntry(SUBPOSITION pos) override;
    STDMETHODIMP_(SUBPOSITION) GetPrevEntry(SUBPOSITION pos) override;
    STDMETHODIMP_(SUBPOSITION) FindEntryAt(SUBPOSITION hint, int64_t time) override;
    STDMETHODIMP_(int) GetKind() override { return 0; }
    STDMETHODIMP GetEntryText(SUBPOSITION pos, wchar_t** text) override;
    STDMETHODIMP GetEntryStart(SUBPOSITION pos, int64_t* start) override;
    STDMETHODIMP SetDelay(int64_t delay) override;
    STDMETHODIMP_(int64_t) GetDelay() override;

    STDMETHODIMP_(int) GetLanguageCount() override;
    STDMETHODIMP_(int) GetLanguageId(int index) override;
    STDMETHODIMP SelectLanguage(int id) override;
    STDMETHODIMP_(int) GetCurrentLanguage() override;
    STDMETHODIMP_(BOOL) HasLanguage(int id) override;

    // Texts longer than this are cut for good the first time they are read.
    static constexpr size_t kMaxTextLength = 400;

private:
    struct Track {
        int languageId = 0;
        size_t begin = 0, end = 0; // into entries_
    };
    // The track of `id` (0: the merged one when it has entries); -1 for none.
    int LookUpTrack(int id) const;
    // The current track, looked up again when it was cleared; null for none.
    const Track* CurrentTrack();
    // The entry index of a position inside `track`, or -1.
    ptrdiff_t IndexIn(const Track& track, SUBPOSITION pos) const;

    std::vector<ProviderEntry> entries_; // every track's entries, track after track
    std::vector<Track> tracks_;          // the file's tracks, then the merged one when built
    size_t fileTrackCount_ = 0;
    bool haveMerged_ = false;

    std::mutex lock_;
    int64_t delay_ = 0;
    std::atomic<int> languageId_{0};
    int currentTrack_ = -1;
    bool trackLookedUp_ = false;
    bool restart_ = false;
};

// MicroDVD, SubRip and SSA/ASS files: one list of entries.
class CTextSubFile final : public ISubPicProviderImpl {
public:
    // `frameRate` <= 0: the reader's default.
    bool Load(const std::wstring& path, int defaultColour, int kind, int codePage, double frameRate);

    STDMETHODIMP_(SUBPOSITION) GetFirstEntry() override;
    STDMETHODIMP_(SUBPOSITION) GetLastEntry() override;
    STDMETHODIMP_(SUBPOSITION) GetNextEntry(SUBPOSITION pos) override;
    STDMETHODIMP_(SUBPOSITION) GetPrevEntry(SUBPOSITION pos) override;
    STDMETHODIMP_(SUBPOSITION) FindEntryAt(SUBPOSITION hint, int64_t time) override;
    STDMETHODIMP_(int) GetKind() override { return 0; }
    STDMETHODIMP GetEntryText(SUBPOSITION pos, wchar_t** text) override;
    STDMETHODIMP GetEntryStart(SUBPOSITION pos, int64_t* start) override;
    STDMETHODIMP SetDelay(int64_t delay) override;
    STDMETHODIMP_(int64_t) GetDelay() override;

    int CodePageUsed() const { return codePageUsed_; }

private:
    std::mutex lock_;
    std::vector<ProviderEntry> entries_;
    int codePageUsed_ = 0;
    int64_t delay_ = 0;
};

// The text streams of the media, read through the pass-through filters.
class CSubTextStream final : public ISubPicProviderImpl, public ISubStream {
public:
    ~CSubTextStream() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    BOOL AddTextStream(ISubTextStream* stream);
    void RemoveAllStreams();

    STDMETHODIMP_(SUBPOSITION) GetFirstEntry() override;
    STDMETHODIMP_(SUBPOSITION) GetLastEntry() override;
    STDMETHODIMP_(SUBPOSITION) GetNextEntry(SUBPOSITION pos) override;
    STDMETHODIMP_(SUBPOSITION) GetPrevEntry(SUBPOSITION pos) override;
    STDMETHODIMP_(SUBPOSITION) FindEntryAt(SUBPOSITION hint, int64_t time) override;
    STDMETHODIMP_(int) GetKind() override { return 1; }
    STDMETHODIMP GetEntryText(SUBPOSITION pos, wchar_t** text) override;
    STDMETHODIMP GetEntryStart(SUBPOSITION pos, int64_t* start) override;
    STDMETHODIMP GetEntryDuration(SUBPOSITION pos, int64_t* duration) override;
    STDMETHODIMP SetDelay(int64_t delay) override;
    STDMETHODIMP_(int64_t) GetDelay() override;

    STDMETHODIMP_(int) GetStreamCount() override;
    STDMETHODIMP GetStreamInfo(int index, wchar_t** name, LCID* lcid) override;
    STDMETHODIMP_(int) GetStream() override;
    STDMETHODIMP SetStream(int index) override;

private:
    // The selected stream, or null; lock_ held.
    ISubTextStream* Selected() const;

    mutable std::mutex lock_;
    std::vector<ISubTextStream*> streams_; // one reference each
    int selected_ = 0;
    int64_t delay_ = 0;
};

// VobSub pictures; the streams are the language slots that hold pictures.
class CVobSubFile final : public ISubPicProviderImpl, public ISubStream {
public:
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    bool Open(const std::wstring& path);

    STDMETHODIMP_(SUBPOSITION) GetFirstEntry() override;
    STDMETHODIMP_(SUBPOSITION) GetLastEntry() override;
    STDMETHODIMP_(SUBPOSITION) GetNextEntry(SUBPOSITION pos) override;
    STDMETHODIMP_(SUBPOSITION) GetPrevEntry(SUBPOSITION pos) override;
    STDMETHODIMP_(SUBPOSITION) FindEntryAt(SUBPOSITION hint, int64_t time) override;
    STDMETHODIMP_(int) GetKind() override { return 2; }
    STDMETHODIMP RenderEntry(SUBPOSITION pos, SubPicDesc* target, RECT* bounds) override;
    STDMETHODIMP GetEntryStart(SUBPOSITION pos, int64_t* start) override;
    STDMETHODIMP GetEntryDuration(SUBPOSITION pos, int64_t* duration) override;
    STDMETHODIMP SetDelay(int64_t delay) override;
    STDMETHODIMP_(int64_t) GetDelay() override;

    STDMETHODIMP_(int) GetStreamCount() override;
    STDMETHODIMP GetStreamInfo(int index, wchar_t** name, LCID* lcid) override;
    STDMETHODIMP_(int) GetStream() override;
    STDMETHODIMP SetStream(int index) override;

    // The reading half, for placement settings (forced-only, alignment ...).
    vek::subtitle::CVobSubFile& Reader() { return reader_; }
    std::mutex& Lock() { return lock_; }

private:
    size_t CountLocked() const;
    // The slot of the index-th stream, or -1.
    int SlotOfStream(int index) const;

    std::mutex lock_;
    vek::subtitle::CVobSubFile reader_;
    int64_t delay_ = 0;
};

// Factories: a new provider at reference count 0, or null.
ISubPicProvider* CreateSamiProvider(const char* path, const SubtitleLoadOptions* options);
ISubPicProvider* CreateTextSubProvider(const char* path, const SubtitleLoadOptions* options, int kind);
ISubPicProvider* CreateVobSubProvider(const char* path);
ISubPicProvider* CreateSubTextStream();

// The provider for a subtitle file (path in the system code page): VobSub
// first, then by the detected text format.
HRESULT CreateSubPicProviderFromFile(ISubPicProvider** out, const char* path,
                                     const SubtitleLoadOptions* options);

// The path of a narrow name in the system code page.
std::wstring WidePath(const char* path);

} // namespace vek::vekx
