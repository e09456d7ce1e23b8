#pragma once
// What an online-content descriptor shows over the video: image, text and group
// banners with their time windows, placement and links, and the watermark
// record. The descriptor entry owns the banners it read; an open request owns
// copies. A banner's kind is its run-time type. Times are 100-ns units.

#include "platform/core/WinTypes.h"

#include <climits>
#include <string>

class CKezBanner {
public:
    CKezBanner() = default;
    virtual ~CKezBanner() = default;
    CKezBanner(const CKezBanner&) = default;
    CKezBanner& operator=(const CKezBanner&) = default;

    LONGLONG m_llStart = 0;
    LONGLONG m_llStop = LLONG_MAX; // no end
    int m_nStartPercent = 0;       // start as a percentage of the media's duration
    LONGLONG m_llDuration = 0;     // window length when placed by percentage
    int m_nPosX = 0;               // percent of the usable width
    int m_nPosY = 0;               // percent of the usable height
    int m_nScreenWidth = 0;        // reference screen; a positive width clears the height
    int m_nScreenHeight = 0;
    int m_nMargin = 0;             // percent of the video size
    int m_nId = -1;                // the group's overlay id, carried by the group and its members
    int m_bActive = 1;             // 0 once the user closed the group for now
    int m_bShown = 1;              // the group is shown
    int m_bSeen = 0;               // the banner has come into its window once
    std::wstring m_strHref;        // link of an image or group banner
    std::wstring m_strTarget;
    std::wstring m_strImpression;  // fetched each time the banner enters its window
    std::wstring m_strTrackingParam;
    std::wstring m_strCommand;     // "Skip", "Hide"
    std::wstring m_strClickTrigger;
    std::wstring m_strProgram;
    std::wstring m_strApiVer;
    std::wstring m_strAppName;
    std::wstring m_strAppVer;
    std::wstring m_strAppId;
    std::wstring m_strMessage;
};

class CKezImageBanner : public CKezBanner {
public:
    CKezImageBanner() = default;
    CKezImageBanner(const CKezImageBanner&) = default;
    CKezImageBanner& operator=(const CKezImageBanner&) = default;

    std::wstring m_strImage; // a path, an http URL or a placeholder
    std::wstring m_strMask;
    int m_nAlpha = 0; // transparency in percent, 0 opaque
    int m_nFade = 0;
    int m_bInWindow = 0;
    RECT m_rcSource{-1, -1, -1, -1};
    int m_nDestX = -1;
    int m_nDestY = -1;
    int m_nFit = 0;
};

class CKezTextBanner : public CKezBanner {
public:
    CKezTextBanner() = default;
    CKezTextBanner(const CKezTextBanner&) = default;
    CKezTextBanner& operator=(const CKezTextBanner&) = default;

    std::wstring m_strText;
    int m_nFade = 0;
    int m_nAlpha = 0;
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nSpaceChar = 5;
    int m_nSpaceLine = 20;
    std::wstring m_strFontFace;
    int m_nFontSize = 10;
    int m_bBold = 0;
    int m_bItalic = 0;
    int m_nAlign = 0;
    DWORD m_clrText = 0;
    DWORD m_clrShadow = 0;
    DWORD m_clrOutline = 0;
    double m_dOutlineWidth = 0;
    double m_dShadowDepth = 0;
    std::wstring m_strLink; // text banners keep their link here; m_strHref stays empty
    int m_bInWindow = 0;
};

// A group holds no list of members: they are ordinary banners of the same
// array whose m_nId equals the group's.
class CKezGroupBanner : public CKezBanner {
public:
    CKezGroupBanner() = default;
    CKezGroupBanner(const CKezGroupBanner&) = default;
    CKezGroupBanner& operator=(const CKezGroupBanner&) = default;

    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_bInWindow = 0;
};

// A text watermark shown over the video at intervals; the descriptor entry
// owns the one it read, the open request points at it.
struct KezWaterMark {
    std::wstring m_strText;
    int m_nFirstDelay = -1; // seconds before the first showing
    int m_nRepeat = 0;      // seconds between two showings
    int m_nShowTime = 0;    // seconds each showing lasts
    int m_nPosX = -1;       // negative values are position codes of the message layer
    int m_nPosY = -1;
    std::wstring m_strNotice; // not read from descriptors
};
