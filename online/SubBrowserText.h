#pragma once
// The subtitle browser's texts and files: the SAMI sync rewriter, the walk
// over a text subtitle's cues, the row search by time and the plain-text
// export.

#include "platform/core/WinTypes.h"

#include <cstdint>
#include <string>
#include <vector>

struct ISubtitle;

// Copies a SAMI file with every SYNC start value shifted by offsetMs (and the
// End values with them). A cue moved before 0 starts at 0 when it is the one
// showing at 0; earlier ones are left out, so that no two cues pile up at 0. 0 on success; E_FAIL when nothing was written (source
// missing, a folder, not ".smi"/".smil" in lower case, under 3 or from
// 10,000,000 bytes, unreadable, UTF-32, or an existing destination that cannot
// be opened for writing); 1011 when the destination cannot be written. Source
// and destination may be the same file: the new text replaces the old one
// whole, so a crash or a full disk leaves the old file or the new one.
// Only the digits of the times change (and the cues left out go): every
// other byte, the encoding and its mark included, is written back as it was.
int RewriteSamiSync(int offsetMs, const std::wstring& source, const std::wstring& destination);
// RewriteSamiSync's answer when the destination cannot be written.
constexpr int kSamiSyncWriteFailed = 1011;

namespace vek::online {

struct SubtitleCue {
    std::wstring text; // in the subtitle markup
    int64_t start = 0; // 100 ns
};

// Every cue of a text subtitle, in order; nothing for other kinds or none.
std::vector<SubtitleCue> ReadSubtitleCues(ISubtitle* subtitle);
// A cue start (100 ns) as whole milliseconds, the fraction dropped.
int CueStartMs(int64_t start);
// "%02d:%02d:%02d" of a time in ms.
std::wstring CueTimeText(int ms);
// The list's text of a cue: line feeds as " | ".
std::wstring CueListText(const std::wstring& text);
// The row whose start is at or before ms with the next row starting after it;
// the last row from its start on (not for 2,147,483,647); -1 otherwise.
int FindRowByTime(const std::vector<int>& rowStartsMs, int ms);
// The file a shifted sync is offered to be saved as: the subtitle file
// itself when it is SAMI (".smi" or ".smil"), else its name with ".smi"
// added (film.srt: film.srt.smi), at most 519 characters.
std::wstring SamiSaveAsName(const std::wstring& subtitlePath);
// The plain-text export: per cue the time text, a tab, the text (line feeds
// as CR LF and two tabs, colour marks removed) and CR LF.
std::wstring SubtitleTextExport(const std::vector<SubtitleCue>& cues);
// Writes the export in the ANSI code page, without a mark; false when the
// subtitle is missing or not text, or the file cannot be written.
bool WriteSubtitleText(ISubtitle* subtitle, const std::wstring& path);

} // namespace vek::online
