#pragma once
// The bookmark store: named positions inside media files, each with an
// optional picture of the frame (hexadecimal JPEG text). One CBookMarkList
// lives with the settings for the whole run. In default mode it holds every
// media's bookmarks and belongs to "bookmark.xml" in the user's data folder;
// after LoadBookmarkFile it holds one media's bookmarks read from a ".vbm"
// file beside it, and Save writes them back there. "bookmark.ini", the older
// store, is only read to carry its bookmarks over.
//
// Files are replaced whole (temporary file, flush, rename), so a crash never
// leaves a half-written store, and a store that cannot be read is never
// overwritten with nothing: a damaged "bookmark.xml" is set aside before the
// next save, and an unreadable ".vbm" is left alone.

#include "platform/core/ThreadOwner.h"
#include <memory>
#include <string>
#include <vector>

struct BMPage {
    double position = 0;   // seconds from the start of the media
    std::wstring timeText; // HH:MM:SS.mmm, or the legacy key as written (HH:MM:SS)
    std::wstring comment;
    std::wstring thumbnail; // hexadecimal JPEG, or empty
};

// The bookmarks of one media, in ascending order of position, no two at the
// same position.
class CBookMark {
public:
    explicit CBookMark(std::wstring mediaPath);
    virtual ~CBookMark();
    CBookMark(const CBookMark&) = delete;
    CBookMark& operator=(const CBookMark&) = delete;

    void AddPage(const std::wstring& comment, const std::wstring& thumbnail, double position);
    // timeText is HH:MM:SS; the position is taken from its three fields.
    void AddPageAtTime(const std::wstring& timeText, const std::wstring& comment,
                       const std::wstring& thumbnail);
    void RemoveAllPages();

    const std::wstring& GetPath() const { return m_path; }
    const std::vector<std::unique_ptr<BMPage>>& GetPages() const { return m_pages; }
    size_t GetCount() const { return m_pages.size(); }

    // "%02d:%02d:%02d.%03d" of hours (not limited to two digits), minutes,
    // seconds and rounded milliseconds.
    static std::wstring FormatTimeText(double position);
    // h * 3600 + m * 60 + s of the two-character fields at 0, 3 and 6.
    static double ParseTimeText(const std::wstring& timeText);

private:
    void Insert(std::unique_ptr<BMPage> page);

    std::wstring m_path;
    std::vector<std::unique_ptr<BMPage>> m_pages;
};

class CBookMarkList {
public:
    // The store of the user's data folder ("VekPlayer" under the maker's folder).
    CBookMarkList();
    // The store of another folder (ending in '/').
    explicit CBookMarkList(const std::wstring& dataFolder);
    virtual ~CBookMarkList();
    CBookMarkList(const CBookMarkList&) = delete;
    CBookMarkList& operator=(const CBookMarkList&) = delete;

    int AddBookMark(const std::wstring& mediaPath, const std::wstring& comment,
                    const std::wstring& thumbnail, double position);
    int AddBookMarkAtTime(const std::wstring& mediaPath, const std::wstring& timeText,
                          const std::wstring& comment, const std::wstring& thumbnail);
    // Media paths compare exactly, letter case included.
    CBookMark* FindMedia(const std::wstring& mediaPath) const;
    void RemoveMedia(const std::wstring& mediaPath);
    void RemoveAll();

    // Default mode: reads "bookmark.xml", or carries "bookmark.ini" over when
    // only that exists. Clears the modified flag.
    void Load();
    void LoadXml();
    void ImportLegacyIni();
    // Per-file mode for the media, with the entries of the ".vbm" file.
    int LoadBookmarkFile(const std::wstring& mediaPath, const std::wstring& bookmarkFile);
    // Writes the media's entries to the file, or deletes it when it has none.
    // False when the file could not be replaced or deleted, and, leaving it
    // untouched, when its name is not a bookmark file's ("<name>.vbm"): the
    // store replaces or deletes no other file.
    bool ExportBookmarkFile(const std::wstring& mediaPath, const std::wstring& bookmarkFile);
    void Save();
    void SaveXml();

    const std::vector<std::unique_ptr<CBookMark>>& GetMedia() const { return m_media; }
    bool IsModified() const { return m_modified; }
    bool IsPerFileMode() const { return m_perFileMode; }
    const std::wstring& GetDefaultFilePath() const { return m_defaultPath; }
    const std::wstring& GetLegacyFilePath() const { return m_legacyPath; }
    const std::wstring& GetStorePath() const { return m_storePath; }
    const std::wstring& GetMediaPath() const { return m_mediaPath; }

private:
    CBookMark* FindOrAppend(const std::wstring& mediaPath);
    std::wstring BuildXml() const;

    std::vector<std::unique_ptr<CBookMark>> m_media;
    std::wstring m_defaultPath;
    std::wstring m_legacyPath;
    std::wstring m_storePath;
    std::wstring m_mediaPath;
    bool m_modified = false;
    bool m_perFileMode = false;
    // "bookmark.xml" exists but could not be read: it is renamed aside
    // before anything replaces it.
    bool m_xmlDamaged = false;
    // The per-file mode's ".vbm" exists but could not be read: Save keeps it.
    bool m_bookmarkFileUnreadable = false;
    // The store belongs to the thread that made it (the program's: the
    // window's thread).
    vek::ThreadOwner m_owner{"CBookMarkList"};
};

// Connects the store to the settings' load, save and reset.
void InstallBookmarkSeams(CBookMarkList& store);
