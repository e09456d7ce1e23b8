#pragma once
// One playlist entry: what the list shows (the title), what is opened (the
// path or URL, which is also the entry's identity) and what goes with it. The
// playlist owns its entries and deletes them through the virtual destructor,
// so an online-content descriptor entry (CKezInfo) can stand in the list too.

#include "platform/core/WinTypes.h"

#include <string>

class CMediaInfo {
public:
    CMediaInfo() = default;
    virtual ~CMediaInfo() = default;
    CMediaInfo(const CMediaInfo&) = default;
    CMediaInfo& operator=(const CMediaInfo&) = default;

    std::wstring m_strTitle;
    std::wstring m_strPath;     // compared exactly (with case) to find an entry
    std::wstring m_strSubtitle; // subtitle file or URL for the open; empty: the player looks itself
    LONGLONG m_nStart = 0;      // play section start, seconds
    LONGLONG m_nDuration = 0;   // play section length, seconds; a section plays only when both are positive
    int m_bPlayed = 0;          // shuffle picks only unplayed entries
    int m_nItemKind = 0;        // 0 media, 1 a web mini-app page (shown instead of opened)
    int m_nValueA = 1;          // carried through from the add request
    int m_nLinkKind = 2;        // 1 a YouTube page link resolved by the open, 2 a plain path or URL
};
