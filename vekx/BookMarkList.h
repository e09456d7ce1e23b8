#pragma once
// The control's bookmark store: positions with a comment, per media path, kept
// in "bookmark.ini" of the player's application-data folder. Texts are bytes
// in the ANSI code page; paths compare byte for byte.

#include <list>
#include <string>

namespace vek::vekx {

struct BMPage {
    int seconds = 0;
    std::string timeText; // "hh:mm:ss" as written
    std::string comment;
};

// The bookmarks of one media item, ascending, at most one per second value.
class CBookMark {
public:
    explicit CBookMark(std::string mediaPath) : path(std::move(mediaPath)) {}
    std::string path;
    std::list<BMPage> pages;
};

class CBookMarkList {
public:
    // "<application data>/QUINDLE/VekPlayer/bookmark.ini".
    static std::wstring FilePath();

    // Adds what the file holds to the list.
    void LoadIni();
    // Replaces the file by the list in one atomic write, so the file is never
    // left half-written; an empty list leaves no file.
    void SaveIni();
    int AddBookMarkByText(const std::string& path, const std::string& timeText, const std::string& comment);
    int AddBookMark(const std::string& path, int seconds, const std::string& comment);
    CBookMark* FindMedia(const std::string& path);
    void RemoveMedia(const std::string& path);
    void RemoveAll() { items_.clear(); }

    const std::list<CBookMark>& Items() const { return items_; }

private:
    void AddPage(const std::string& path, BMPage page);
    std::list<CBookMark> items_; // in the order first added
};

} // namespace vek::vekx
