/*
 * Loads a subtitle file into the inherited language and track tables and answers queries from them
 * under one lock. Load tries the bitmap format first, then picks a reader by detected format: SAMI
 * directly, SubRip and unrecognised .rt files through an outside converter whose output is read as
 * SAMI, ASS through its own renderer, the rest through the text reader. SAMI and plain text cues
 * get their end times in a second step, once their table is filled. Load and its helpers take no
 * lock, so loading has to finish before other threads query the object.
 */
#include "subtitle/FileSubtitle.h"

#include "platform/core/Files.h"
#include "subtitle/CodePages.h"
#include "subtitle/FileBytes.h"
#include "subtitle/FormatDetect.h"
#include "subtitle/SamPa2.h"
#include "subtitle/TextSubFile.h"
#include "subtitle/TextUtil.h"

namespace vek::subtitle {

namespace {
// No byte-order mark, and UTF-8 beyond ASCII (up to the converter's input limit).
bool FileIsUtf8(const std::wstring& path) {
    constexpr uint64_t kLimit = 64u << 20;
    auto bytes = ReadFileBytes(path, kLimit);
    // An unreadable or oversized file also answers false, which leaves the caller's code page in
    // force.
    if (!bytes || DetectByteOrderMark(bytes->data(), bytes->size()) != 0) return false;
    return IsUtf8Text(bytes->data(), bytes->size());
}
} // namespace

FileSubtitle::~FileSubtitle() {
    tracks.clear();
}

// Meant to be called twice: without an array it reports how many languages there are, with one it
// takes *count as the capacity. With three languages and *count at 2, the two lowest ids are
// filled in and *count stays 2.
bool FileSubtitle::GetLanguages(int* count, SubtitleLanguageEntry* entries) {
    if (!count) return false;
    std::lock_guard<std::mutex> guard(lock);
    if (!entries) {
        *count = static_cast<int>(languages.size());
        return true;
    }
    int i = 0;
    for (auto it = languages.begin(); it != languages.end() && i < *count; ++it, ++i) {
        std::wstring name = L"Unknown";
        LanguageNameByLcid(static_cast<LCID>(it->first), name);
        entries[i].id = it->first;
        CopyName(entries[i].name, name);
    }
    return true;
}

bool FileSubtitle::GetTracks(int* count, SubtitleTrackEntry* entries) {
    if (!count) return false;
    std::lock_guard<std::mutex> guard(lock);
    if (!entries) {
        *count = static_cast<int>(languages.size());
        return true;
    }
    int i = 0;
    for (auto it = tracks.begin(); it != tracks.end() && i < *count; ++it, ++i)
        entries[i] = it->second;
    return true;
}

bool FileSubtitle::SelectLanguage(int id) {
    std::lock_guard<std::mutex> guard(lock);
    // Id 0 selects no single language and is accepted even when the table is empty.
    if (id == 0) {
        currentId = 0;
        return true;
    }
    if (vobSub) vobSub->SelectVobSubLanguage(id);
    // An id without a cue table fails and leaves currentId as it was.
    if (languages.find(id) == languages.end()) return false;
    currentId = id;
    return true;
}

SubtitleLanguageEntry* FileSubtitle::GetCurrentLanguage(SubtitleLanguageEntry* out) {
    if (!out) return out;
    std::lock_guard<std::mutex> guard(lock);
    std::wstring name = L"Unknown";
    // Id 0 stands for no single language, so there is no name to look up and "Unknown" stays.
    if (currentId != 0) LanguageNameByLcid(static_cast<LCID>(currentId), name);
    out->id = currentId;
    CopyName(out->name, name);
    return out;
}

// Takes the lock and leaves the work to the unlocked variant, as std::mutex must not be locked
// twice by one thread. An exception releases the lock on its way out and reaches the caller as
// false.
bool FileSubtitle::GetText(int64_t time, wchar_t** text, int64_t* start, int64_t* stop) {
    try {
        std::lock_guard<std::mutex> guard(lock);
        return GetTextUnlocked(time, text, start, stop);
    } catch (...) {
        return false;
    }
}

int FileSubtitle::Render(int64_t time, BITMAPINFOHEADER* header, void** bits, int64_t* start, int64_t* stop,
                         float scale) {
    try {
        // A unique_lock because RenderUnlocked receives the lock itself; unlike a lock_guard, it
        // can be released and retaken.
        std::unique_lock<std::mutex> guard(lock);
        return RenderUnlocked(time, header, bits, start, stop, scale, guard);
    } catch (...) {
        return RenderNothing;
    }
}

int64_t FileSubtitle::GetAdjacentCueTime(int direction, int64_t time, int k) {
    try {
        std::lock_guard<std::mutex> guard(lock);
        return GetAdjacentCueTimeUnlocked(direction, time, k);
    } catch (...) {
        return kNoTime;
    }
}

bool FileSubtitle::Load(const std::wstring& path, const int codePages[2], int defaultColour) {
    tracks.clear();
    {
        // Tried before detection, since DetectSubtitleFormat has no value for this format. The
        // object stays local until it has loaded, so a failed try leaves only the cleared track
        // table behind.
        auto vob = std::make_unique<CVobSubFile>();
        if (vob->LoadVobSub(path)) {
            kind = SubtitleKindBitmap;
            languages.clear();
            for (auto& [id, table] : vob->ListVobSubCues())
                languages[id] = std::move(table);
            for (const VobSubLanguage& lang : vob->languages) {
                // An id of 0 ends the list; entries after it are not looked at.
                if (lang.id == 0) break;
                SubtitleTrackEntry entry{};
                entry.id = lang.id;
                CopyName(entry.name, lang.name);
                CopyName(entry.language, lang.altName);
                tracks[lang.id] = entry;
            }
            vobSub = std::move(vob);
            return true;
        }
    }
    // A forced page wins and −1 means none: {−1, 949} gives 949, {1252, 949} gives 1252.
    const int cp = codePages[0] != -1 ? codePages[0] : codePages[1];
    const int format = DetectSubtitleFormat(path, static_cast<UINT>(cp));
    kind = format == FormatAss ? SubtitleKindAss : SubtitleKindText;

    if (format == FormatUnknown || format == FormatSami) {
        const size_t dot = path.rfind(L'.');
        const size_t slash = path.rfind(L'/');
        const bool rt = dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash) &&
                        AsciiLower(path.substr(dot)) == L".rt";
        if (format == FormatUnknown && rt) {
            const std::wstring converted = RunConverter(path, L"Tesselink.exe", std::nullopt);
            // If the conversion fails or its output does not load, control falls through and the
            // original file is read as SAMI.
            if (!converted.empty()) {
                const bool loaded = LoadSami(converted, codePages, defaultColour);
                DeleteFileW(converted.c_str());
                if (loaded) return true;
            }
        }
        return LoadSami(path, codePages, defaultColour);
    }
    if (format == FormatSubRip) {
        // The converter decodes with a page it is given before it looks at the bytes; text that
        // reads as UTF-8 is UTF-8, so it gets that page instead of the caller's.
        int converterPage = codePages[0];
        if (converterPage > 0 && FileIsUtf8(path)) converterPage = 65001;
        const std::wstring converted = RunConverter(path, L"Quillconv.exe", converterPage);
        // Unlike the .rt case there is no second try on the original: without a conversion the
        // load fails.
        if (converted.empty()) return false;
        const bool loaded = LoadSami(converted, codePages, defaultColour);
        DeleteFileW(converted.c_str());
        return loaded;
    }
    if (format == FormatAss) {
        std::unique_ptr<AssTrackRenderer> track;
        try {
            // An int thrown while the renderer is built becomes a failed load; other exceptions
            // pass on to the caller.
            track = std::make_unique<AssTrackRenderer>();
        } catch (int) {
            return false;
        }
        const std::wstring face = StyleFace(style);
        track->AddFont(face, style.flags & 1, (style.flags & 2) != 0, 0);
        if (!track->LoadFile(path, cp)) return false;
        languages = track->BuildCues();
        // The renderer is filed under the lowest language id, or under 0 when the script gave no
        // cues, which still counts as loaded.
        const int id = languages.empty() ? 0 : languages.begin()->first;
        assTracks[id] = std::move(track);
        return true;
    }
    return LoadTextFormat(path, format, codePages, defaultColour);
}

bool FileSubtitle::LoadSami(const std::wstring& path, const int codePages[2], int defaultColour) {
    CSamPa2 reader;
    reader.forcedCodePage = codePages[0];
    reader.defaultCodePage = codePages[1];
    reader.defaultColour = static_cast<uint32_t>(defaultColour);
    reader.Clear();
    if (!reader.LoadText(path)) return false;
    // Nothing is entered before both steps succeed, so a failed attempt leaves the tables as they
    // were for the next one.
    if (!reader.Parse()) return false;
    for (const auto& track : reader.tracks) {
        SubtitleTrackEntry entry{};
        entry.id = track->languageId;
        CopyName(entry.name, track->className);
        CopyName(entry.language, track->languageName);
        // Tracks that share a language id share one cue table, and the names of the last one stay.
        tracks[track->languageId] = entry;
        InsertReaderCues(languages, track->languageId, track->cues);
        // Has to follow the insertion, because an end is taken from the next start: cues at 1 s
        // and 4 s end at 4 s and 6 s.
        CloseOpenCues(languages, track->languageId);
    }
    return true;
}

bool FileSubtitle::LoadTextFormat(const std::wstring& path, int format, const int codePages[2],
                                  int defaultColour) {
    CTextSubFile reader;
    reader.forcedCodePage = codePages[0];
    reader.defaultCodePage = codePages[1];
    // Load sends only 1 and 13 here, having dealt with the other formats itself; a code outside
    // this list goes on as 255.
    const int code = (format == 1 || format == 2 || format == 3 || format == 13) ? format : 255;
    if (!reader.Open(path, static_cast<uint32_t>(defaultColour), code)) return false;
    // These cues carry no language, so they go under id 0 and no track entry is made.
    InsertReaderCues(languages, 0, reader.cues);
    CloseOpenCues(languages, 0);
    return true;
}

} // namespace vek::subtitle
