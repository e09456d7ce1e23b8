#pragma once
// An online-content descriptor (".kez", XML) read into a playlist entry: one
// or more media entries, each with its banners, watermark, trigger URLs and
// live-command settings. Advertising entries name a VAST document, which the
// reader turns into the entry's media and banners (VastReader.h).

#include "online/KezBanner.h"
#include "online/MediaInfo.h"
#include "platform/core/WinError.h"

#include <memory>
#include <string>
#include <vector>

namespace Yul {
class YXmpData;
}

class CKezEntry {
public:
    CKezEntry() = default;
    ~CKezEntry() = default;
    CKezEntry(const CKezEntry&) = delete;
    CKezEntry& operator=(const CKezEntry&) = delete;

    int m_bClientSkip = 1; // the user may seek and change the rate ("ClientSkip" not exactly "No")
    int m_nStartMs = -1;   // start position in ms; negative for none
    std::vector<std::unique_ptr<CKezBanner>> m_arrBanners;
    std::wstring m_strTitle;
    std::wstring m_strAuthor;
    std::wstring m_strCopyright;
    std::wstring m_strPath;     // the media reference: what is played
    std::wstring m_strSubtitle; // subtitle file or URL for the open
    std::wstring m_strStartTrigger;
    std::wstring m_strEndTrigger;
    std::wstring m_strErrorUrl; // VAST only
    int m_bLiveCommand = 0;     // "Lkez" exactly "on"
    std::wstring m_strLiveInfo; // video info of the live-command reports
    std::wstring m_strLiveHost; // live-command server; empty: the configured default
    int m_bAdvert = 0;          // "Type" exactly "Pelmar": the reference is a VAST document
    int m_bAdPending = 0;       // an advertising entry whose web VAST document is not fetched yet
    std::unique_ptr<KezWaterMark> m_pWaterMark;
};

// When the web VAST documents of advertising entries are fetched: while the
// descriptor is read, or later by FetchPendingAds (on a thread that may wait).
enum class KezAdFetch { WhileReading, Later };

class CKezInfo : public CMediaInfo {
public:
    // Reads the descriptor file (".kez", or ".tmp" for a downloaded one). The
    // result is S_OK when at least one entry was kept, else E_FAIL (also for a
    // wrong extension, a missing file or an XML error); the object exists in
    // every case. With KezAdFetch::Later an advertising entry whose VAST
    // document is a web address is kept unread (m_bAdPending) and counts as
    // kept.
    explicit CKezInfo(const std::wstring& path, HRESULT* result = nullptr,
                      KezAdFetch adFetch = KezAdFetch::WhileReading);
    ~CKezInfo() override = default;

    bool HasPendingAds() const;
    // Downloads and reads the VAST document of every pending entry; an entry
    // whose document cannot be read is dropped, as while reading. May wait
    // on the network (under the calling thread's cancel token). The number
    // of entries left.
    size_t FetchPendingAds();

    std::vector<std::unique_ptr<CKezEntry>> m_arrEntries;
    int m_nCurrentEntry = 0;  // the entry being played; set by the main window
    std::wstring m_strTrigger; // requested once when the descriptor is opened
    int m_nVersionMajor = 0;
    int m_nVersionMinor = 0;
};

// The reader under its own name: a new descriptor object for the file.
inline std::unique_ptr<CKezInfo> LoadKezDescriptor(const std::wstring& path, HRESULT* result = nullptr) {
    return std::make_unique<CKezInfo>(path, result);
}

// The parts of the reader, for the VAST reader and the tests.
int ReadImageBanner(CKezImageBanner* banner, const Yul::YXmpData* element);
int ReadTextBanner(CKezTextBanner* banner, const Yul::YXmpData* element);
int ReadGroupBanner(CKezGroupBanner* banner, const Yul::YXmpData* element, CKezEntry* entry);
int ReadWaterMark(KezWaterMark* mark, const Yul::YXmpData* element);
