#pragma once
// The file report of the media information dialog: the MediaInfo library's
// default text report of a file, and the rules that turn its lines into the
// dialog's tree.
//
// The library is loaded by name the first time a report object is made and
// shared by every report object; it is freed when the last one goes.

#include <string>
#include <vector>

class MediaFileReport {
public:
    MediaFileReport();
    ~MediaFileReport();
    MediaFileReport(const MediaFileReport&) = delete;
    MediaFileReport& operator=(const MediaFileReport&) = delete;

    // True when the library was bound (all its functions found).
    bool HasLibrary() const { return m_handle != nullptr; }
    // Opens the file in the report; failures inside the library are ignored.
    void Open(const std::wstring& path);
    // The text report of every opened file; empty without the library.
    std::wstring Inform();

    // The line begins with one of the section names (General, Video, Audio,
    // Text, Other, Image, Menu).
    bool IsSectionLine(const std::wstring& line) const;
    // The blanks directly before the first colon become one.
    static std::wstring TrimBeforeColon(const std::wstring& line);
    // "Complete name : /a/b/c.mkv" becomes "Complete name : c.mkv".
    static std::wstring ShortenCompleteName(const std::wstring& line);
    // The report cut into lines at line feeds; a CR before the feed is
    // dropped and text after the last feed is not a line.
    static std::vector<std::wstring> SplitLines(const std::wstring& report);

    // Tests load another library file in place of the MediaInfo library
    // (before the first report object is made, or after the last is gone).
    static void SetLibraryNameForTesting(const std::wstring& name);

private:
    std::vector<std::wstring> m_sections;
    void* m_handle = nullptr;
};
