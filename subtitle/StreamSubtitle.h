#pragma once
// A subtitle fed by the pass-through filters' streams: tracks 1 … n, the current
// one drained before every query.

#include "subtitle/ISubtitleStream.h"
#include "subtitle/SubtitleImpl.h"

#include <set>
#include <tuple>
#include <vector>

namespace vek::subtitle {

class StreamSubtitle : public SubtitleImpl {
public:
    ~StreamSubtitle() override;

    bool GetLanguages(int* count, SubtitleLanguageEntry* entries) override;
    bool GetTracks(int* count, SubtitleTrackEntry* entries) override;
    bool SelectLanguage(int id) override;
    SubtitleLanguageEntry* GetCurrentLanguage(SubtitleLanguageEntry* out) override;
    bool GetText(int64_t time, wchar_t** text, int64_t* start, int64_t* stop) override;
    int Render(int64_t time, BITMAPINFOHEADER* header, void** bits, int64_t* start, int64_t* stop,
               float scale) override;
    int64_t GetAdjacentCueTime(int direction, int64_t time, int kind) override;
    bool IsStream() const override { return true; }

    // Takes a reference on each stream; ids continue after the streams held.
    void AddStreams(ISubtitleStream** list, int count);
    void PullSamples();

    std::map<int, ISubtitleStream*> streams;

private:
    // ASS/SSA events already fed to libass, per track: samples repeat after seeks.
    std::map<int, std::set<std::tuple<int64_t, int64_t, std::wstring>>> fedEvents_;
    // The texts of each ASS/SSA track's events in milliseconds, in the order
    // they came; the track's cues are what of them shows when.
    std::map<int, std::vector<TimedText>> assTexts_;
};

} // namespace vek::subtitle
