#pragma once
// A subtitle loaded from a file; complete once CreateFromFile returns.

#include "subtitle/SubtitleImpl.h"

namespace vek::subtitle {

class FileSubtitle : public SubtitleImpl {
public:
    ~FileSubtitle() override;

    bool GetLanguages(int* count, SubtitleLanguageEntry* entries) override;
    bool GetTracks(int* count, SubtitleTrackEntry* entries) override;
    bool SelectLanguage(int id) override;
    SubtitleLanguageEntry* GetCurrentLanguage(SubtitleLanguageEntry* out) override;
    bool GetText(int64_t time, wchar_t** text, int64_t* start, int64_t* stop) override;
    int Render(int64_t time, BITMAPINFOHEADER* header, void** bits, int64_t* start, int64_t* stop,
               float scale) override;
    int64_t GetAdjacentCueTime(int direction, int64_t time, int kind) override;

    // codePages: forced page (−1 none) and the page for files without a mark.
    bool Load(const std::wstring& path, const int codePages[2], int defaultColour);
    bool LoadSami(const std::wstring& path, const int codePages[2], int defaultColour);
    bool LoadTextFormat(const std::wstring& path, int format, const int codePages[2], int defaultColour);
};

} // namespace vek::subtitle
