#pragma once
// The record of one open: what is to be played, how it is titled, which
// subtitle comes with it and the online-content extras of a descriptor entry
// (banners, watermark, trigger texts, live-command data). The open request
// takes ownership; the window's current request lives until the media closes.

#include "platform/core/Cancel.h"
#include "platform/core/WinTypes.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CKezBanner;

// A watermark shown over the video; shared with the online-content descriptor.
struct SWaterMarkInfo {
    std::wstring m_strText;
    int m_nFirstDelay = -1; // seconds before the first showing
    int m_nRepeat = 0;      // seconds between two showings
    int m_nShowTime = 0;    // seconds each showing lasts
    int m_nPosX = -1;       // negative values are position codes of the message layer
    int m_nPosY = -1;
    std::wstring m_strNotice; // shown first, 60 s after the open, for 30 s
};

class COpenMediaSrc {
public:
    COpenMediaSrc();
    virtual ~COpenMediaSrc();
    COpenMediaSrc(const COpenMediaSrc&) = delete;
    COpenMediaSrc& operator=(const COpenMediaSrc&) = delete;

    // Resolves the image and mask paths of the image banners: the program's
    // own placeholders become its watermark pictures, "http://" images are
    // downloaded (synchronously, on the thread of the open) into the private
    // temporary folder. A failed download empties that path and ends the
    // preparation. Always 1.
    int PrepareBannerImages();

    int m_nMediaFormat = 58; // 58: not known yet, the open runs the source-type check
    BYTE m_bNetwork = 0;
    std::wstring m_strTitle;
    std::wstring m_strPlainTitle; // the title without the subtitle tail
    std::wstring m_strSubtitle;
    int m_bAutoPlay = 1;
    int m_bUserControl = 1; // 0: no seeking or rate change
    LONGLONG m_llStartPos = -1;
    int m_bSection = 0;
    int m_nSectionStart = 0;
    int m_nSectionEnd = 0;
    int m_nTriggerType = 0;
    std::wstring m_strStartTrigger;
    std::wstring m_strEndTrigger;
    std::wstring m_strTrigger;
    int m_nMaxPosition = 0; // furthest position reached, whole seconds
    int m_bEndTriggerSent = 0;
    int m_bTriggerOnly = 0;
    std::vector<CKezBanner*> m_arrBanners; // owned
    std::vector<RECT> m_arrBannerRects;
    int m_bLiveCommand = 0;
    std::wstring m_strLiveInfo;
    std::wstring m_strLiveHost;
    SWaterMarkInfo* m_pWaterMark = nullptr; // not owned (unless it is m_ownWaterMark)
    // The watermark the open made for a user-numbered stream.
    std::unique_ptr<SWaterMarkInfo> m_ownWaterMark;
    std::wstring m_strPath;
    int m_nLinkKind = 2;

    // Set by a close that gave up this request's hung open: the open's thread
    // reads it (the request is then kept for ever) instead of the window.
    std::atomic<bool> m_bGivenUp{false};

    // Cancelled by whatever ends this open before it is done (a close, a
    // newer open, the window's end): the open's network waits end at once.
    const vek::core::CancelTokenPtr m_cancel = std::make_shared<vek::core::CancelToken>();
    // The source-type check has run (also when it recognised nothing).
    bool m_bFormatChecked = false;
    // What the server of a network source did during the source-type check
    // (a ServerAnswer value of the engine), for the message of a failed open.
    std::atomic<int> m_nServerAnswer{0};

    // The SAMI file the open fetched beside a network AVI, until the
    // subtitle step loads it (deleted with the request otherwise).
    std::wstring m_strCompanionSubtitle;

    // The files this request downloaded for its banners (deleted with it; a
    // descriptor naming some other file in the temporary folder never loses it).
    std::vector<std::wstring> m_downloadedFiles;

    // Unique in the process, never reused: tells a request apart from a
    // later one that happens to get the same address.
    const uint64_t m_nSerial;
};
