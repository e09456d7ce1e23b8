#pragma once
// The one settings object of the program. Every subsystem reads and writes its
// fields directly; the stored ones carry the names of their registry values
// under HKEY_CURRENT_USER "SOFTWARE\QUINDLE\VEKPLAYER\OPTION" (numbers as
// REG_DWORD read into signed 32-bit fields, texts as REG_SZ). The order and
// defaults of the stored values live in one descriptor table (SettingTable.cpp);
// Reset, Load and Save walk it.

#include "app/DmbLists.h"
#include "app/FilterList.h"
#include "app/Presets.h"
#include "app/RecentMedia.h"
#include "app/SupCodecList.h"
#include "platform/core/ThreadOwner.h"
#include "platform/core/WinTypes.h"
#include "app/FilterBlacklist.h"
#include "common/FontStyle.h"

#include <climits>
#include <cstdint>
#include <list>
#include <string>

inline constexpr const wchar_t* kOptionKey = L"SOFTWARE\\QUINDLE\\VEKPLAYER\\OPTION";

// Index of hwDecoderSupportedCodecs; the names are those of the stored values
// ("hwDecoderSupportedCodecs[H264]" ...).
namespace HwCodec {
enum : int { H264, HEVC, MPEG2, MPEG4, VC1, DIVX, XVID, MPEG1, Count };
}

struct SCropRatio {
    int r1 = 0;
    int r2 = 0;
};

class CGlobalSetting {
public:
    CGlobalSetting();
    virtual ~CGlobalSetting();
    CGlobalSetting(const CGlobalSetting&) = delete;
    CGlobalSetting& operator=(const CGlobalSetting&) = delete;

    // Every field to its default; then Load (load set) or ClearThemeFontFolder;
    // then ApplyProcessPriority(dwMainPriority).
    void Reset(bool load);
    void Load();
    void Save();
    // Stores the priority (outside 0-4: 1) and sets the priority of every
    // thread of the process: 0 idle, 1 normal, 2 above normal, 3 high, 4 real
    // time. False when the system refused it (an ordinary user can neither
    // raise the priority nor go back up from a lower one); the process then
    // keeps the priority it had.
    bool ApplyProcessPriority(int priority);
    // The priority number (0-4) the process runs at.
    static int ProcessPriorityInEffect();
    // Hands the account cookies to the cookie jar for the configured service
    // origins when an authorised account with a digest is kept.
    void SetLoginCookies() const;

    // ---- lists (RecentMedia.cpp, Presets.cpp, ...) ----
    void LoadRecentMedia();
    void SaveRecentMedia() const;
    void AddRecentMedia(const SFile& file);
    SFile FindRecentMedia(const std::wstring& path) const;
    bool GetRecentMediaPosition(const std::wstring& path, int& position) const;
    // Position in lstRecentMedia of the first record with that key, or -1.
    int FindRecentMediaByKey(const std::wstring& key) const;

    void LoadSubFolders();
    void SaveSubFolders() const;
    void LoadFavorites();
    void SaveFavorites() const;
    std::wstring FindSubtitleInSubFolders(const std::wstring& mediaPath) const;
    // Subtitle folders edited in the preferences: added at the end unless the
    // list is full, the text empty or already there (exact text); removed by
    // their first exact match.
    bool AddSubtitleFolder(const std::wstring& folder);
    bool RemoveSubtitleFolder(const std::wstring& folder);
    bool AddFavorite(const std::wstring& path);

    void LoadEqPresets();
    void SaveEqPresets() const;
    void ResetEqPresets();

    // Reads the verified class-identifier subkeys of "HELPER" (not emptied first).
    void LoadHelpers();

    // ================= stored values, in load order =================
    // Group 1: process and start-up
    int dwMainPriority;
    int bCheckNetMeeting;
    int bNoticeNoSoundCard;
    int bBorderlessMode;
    int bHideCursorAlways;
    int nDefaultOpen;
    std::wstring sRecentFolder;
    std::wstring sRecentPLFolder;
    int bRecursiveFolder;

    // Group 2: picture ratio and window
    int nKeepRatio;
    SIZE sizeRatio;
    int nRatioOutputType;
    int bChangeWindowSize2;
    int bChangeWindowSize2Opt;
    int nOpenWindowSize2;
    int bBeginFullScreen;
    int nOnTopMode;
    int nWDPMainWnd;
    POINT posMainWnd2;
    SIZE sizeMainWnd;
    POINT posChildControlWnd;
    RECT rPlayList;
    RECT rChannelWnd;
    int bShowTrayIcon;
    int bShowControlWnd;
    int bShowPlayListWnd;
    int bShowChannelWnd;
    int bAutoOpenVekTV;
    int bPopupControlBarWhenControlAtFullScreen;
    int bAc3Support;

    // Group 3: file navigator, favourites, pan & scan presets
    int iNavColor;
    int iNavCoordi;
    int bNavTopFullPath;
    int bNavUserStartPath;
    std::wstring sNavUserPath;
    std::wstring sNavLastPath;
    std::wstring sCurPsPreset;

    // Group 4: codec masks, decoder threading, DVD
    int dwSupACodecs;
    int dwSupCodecs;
    int bYVFSingleThread;
    int bPlayRatePitch;
    int idMenuLang;
    int idAudioLang;
    int idSubtitlesLang;
    int dwOpenDVD;

    // Group 5: mobile TV
    int dwDmbRecFormat;
    int iCurDMB;
    int dwDmbScanFlag;
    std::wstring sDmbCapFolder;
    int bDmbTSActvie;
    int dwDmbTSDuration;
    std::wstring dmbLastURL;

    // Group 6: speech
    int bTTSActive;
    int nTTSSpeed;
    int nTTSVolume;
    std::wstring sTTSEngine;
    int bTTSActiveNotify;
    int bTTSReadContinue;

    // Group 7: opening, seeking, section skip, playlist
    int bEnableThreadForOpening;
    int dwSeekValue1;
    int dwSeekValue2;
    int dwSeekValue3;
    int bSeekKeyframe;
    int bCloseWhenStop;
    int bIntroSkip;
    int bOutroSkip;
    int nIntroSec;
    int nOutroSec;
    int bSupportBluetooth;
    int bRepeat;
    int bShuffle;
    int bEnableSaveAudioIndex;
    int bUseAeroSnap;
    int bShowTaskbarProgress;
    int bSeekbarThumbnailImg;

    // Group 8: bookmarks and music files
    int bShowBookmarkThumbnail;
    int bShowBM2Slider;
    int bAddBookmarkThumbnail;
    int bAutoBookmarkName;
    int bOpenAllAudioFile;

    // Group 9: volume, audio devices, equaliser and effects
    int bMute;
    int nVolume;
    std::wstring sDSPFolder;
    std::wstring sCurDSPPath;
    int iCurDSPMod;
    std::wstring sAudioDevFriendlyName;
    std::wstring sAudioDevDisplayName;
    int bActiveEQ;
    int sEQValues[10]; // the ten band gains, stored as one text "%d %d ... %d"
    int bActiveNM;
    int nNMVolume;
    int bNMBoost;
    int bMaxVolLimit;
    int nVoiceFilter;
    int bActiveRB;
    int nRBLevel;
    int nRBFreq;
    int nRBDelay;
    int bActive3D;
    int n3DLevel;
    int nVolumeRate; // read only; every save sets it back to 200
    int nAudioOutCh;
    std::wstring sACapFolder;
    int iACapFormat;
    int dwACapQuality;
    int bACapAutoStart;
    int iFilterRenderer;

    // Group 10: built-in filters and decoding
    int bNotUseYVF;
    int bNotUseYAF;
    int bUseBuiltInFilter_OGG;
    int bUseBuiltInFilter_MKV;
    int bUseBuiltInFilter_FLV;
    int bUseBuiltInFilter_MP4;
    int bUseBuiltInFilter_MOV;
    int bUseBuiltInFilter_ASF;
    int bUseBuiltInFilter_MPEG;
    int bUseBuiltInFilter_AVI;
    int bUseBuiltInFilter_ETC;
    int bNotifyFastPlayMode;
    int bUseIntelHardwareDecoder;
    int bUseIntelHEVCDecoder;
    int bUseFrameSkip;
    int bEnableCachedIndexRebuilding;
    int bDisableAlbumArtImage;
    int bUseHwDecoding;
    int hwDecodingMode;
    int iDxvaMode;
    int HWDecoders;
    int hwDecoderSupportedCodecs[HwCodec::Count];

    // Group 11: picture cropping and zoom
    int iCropMethod;
    SCropRatio cropRatio;
    int cropPos;
    RECT cropPixel;
    int cropSpcColor;

    // Group 12: subtitle layer
    int bActiveSub;
    POINT posSubBrowser;
    SIZE sizeSubBrowser;
    int subDrawType;
    int subPosX;
    int subPosY;
    int subExPosY;
    int subMarginX;
    int subMarginY;
    int subSpaceChar;
    int subSpaceLine;
    int subLeftAlign;
    int bUseThemeFont;
    int nThemeFontCbIndex;
    SFontStyle subFontStyle;
    int bSubAutoSize;
    int nCharsInSubLine;
    int bsubFolder_Priority;
    int bKeepSubLanguage;
    int nSubLanguage;
    int bKeepSubExLanguage;
    int nSubExLanguage;
    int bSmiAutoBR;
    int nForceSubCodePage;
    std::wstring sForceSubCodePage;
    int nSubSyncBaseTime;
    int bSubSyncSave;

    // Group 13: on-screen message layer
    int bActiveMsg;
    int msgDrawType;
    int msgPosX;
    int msgPosY;
    int msgMarginX;
    int msgMarginY;
    int msgSpaceChar;
    int msgSpaceLine;
    int msgKeepTime;
    SFontStyle msgFontStyle;
    int bMsgAutoSize;
    int nCharsInMsgLine;

    // Group 14: frame capture
    std::wstring sVCapFolder;
    int iVCapFormat;
    int dwVCapQuality;
    int dwVCapFrames;
    int dwVCapInterval;
    int dwVCapFps;
    int dwVCapLimitMbyte;
    int bCaptureUsingExactRatio;
    int bGalleryUsingExactRatio;
    int bCreateCapFolder;
    int iVCapFileNameRule;

    // Group 15: thumbnail gallery and snapshot sheet
    int nGalleryImgInterval;
    int nGalleryImgIntervalCnt;
    int nGalleryImgIntervalTime;
    int nGalleryImgIntervalFrame;
    int nGallerySavePath;
    std::wstring sGallerySavePath;
    int bGalleryIncludeSub;
    int bGalleryAfterOpenFolder;
    int nGalleryFormat;
    int nSnapshotTotalImg;
    int nSnapshotPerLineImg;
    int nSnapshotPerPostImg;
    int nSnapshotFormat;
    int nSnapshotImgSize;
    int nSnapshotFont;
    int nSnapshotFontSize;
    int nSnapshotFontMode;
    int bSnapshotFileInfo;
    int bSnapshotPlayTime;
    std::wstring sSnapshotFont;

    // Group 16: video output and effects
    int iVideoRenderer;
    int dwFullWidth;
    int dwFullHeight;
    int dwFullBpp;
    int dwFullFrequency;
    int dwColorKey;
    int bUseLimitedRange;
    SIZE sizeDeblock;
    int nDeblockValue;
    int bActiveSoften;
    int nSoftenValue;
    int bActiveSharpen;
    int nSharpenValue;
    int bActiveNoise;
    int nNoiseValue;
    int bNoiseColor;
    int nDeintMode;
    int adjustBright;
    int adjustContrast;
    int adjustSaturation;
    int adjustHue;
    int bActiveResize;
    int bActiveRatio;
    int resizeIfMethord;
    int resizeIfCX;
    int resizeIfCY;
    int resizeNewMethord;
    int resizeNewRate;
    int resizeNewCX;
    int resizeNewCY;
    int resizeKeepRate;
    int bActiveOffet;
    int offsetY_X;
    int offsetY_Y;
    int offsetU_X;
    int offsetU_Y;
    int offsetV_X;
    int offsetV_Y;
    int iOutputMode;
    int iOutputFOURCC;

    // Group 17: skin and logo
    int nSkinColorThemeIndex;
    std::wstring sSkinFileName;
    std::wstring sSkinXmlFileName;
    std::wstring sSetOemSkin;
    int bSkinRandom;
    int bOldSkinChanged;
    std::wstring sLogoFileName;
    int iLogoType;
    int bLogoImageIP;
    int bLogoAutoBkColor;
    int bLogoInReady2;
    int bLogoDefaultWRS;
    int dwLogoBkColor;
    int bLogoRandom;

    // Group 18: recent files, playlist and update
    int bUseRecentFilePosition;
    int bRecentPlayList;
    std::wstring sRecentFile;
    int bOpenNeighborFile;
    int bAutoSort;
    int bOpenSimilarFile;
    int bNotifySimilarFile;
    int bHideRecentFolder;
    std::wstring sRecentURL; // saved cut to kMaxRecentUrlLength characters
    int bSortWithFolder;
    int bCheckUpdate;
    int bNotifyUpdate;
    int bNotifyMinorUpdate;
    int bUpdateForcedChecked2;
    int nAdPos;

    // Group 19: stream cache and proxy
    int nCacheType;
    int nCacheSize;
    std::wstring sCachePath;
    int nProxyType;
    std::wstring sProxyHost;
    int nProxyPort;
    std::wstring sProxyUser;
    std::wstring sProxyPass; // plain in memory; stored sealed (SecretStore.h)
    int bUseSocks5Logon;
    std::wstring sURLFileName;

    // Group 20: mouse, touch and general switches
    int nMCLDblClk;
    int nMCMClk;
    int nMCRClk;
    int nLCMClk;
    int nMCWheelUp;
    int nMCWheelDn;
    int nMCBtnX1;
    int nMCBtnX2;
    int bLBtnNoDblClk;
    int nTGOneVert;
    int nTGOneHorz;
    int nTGTwoVert;
    int nTGTwoHorz;
    int nTGTwoTab;
    int bUseTouchGesture;
    int bSupportMMKeyboard;
    int bSupportMMKeyboardVolume;
    int bDisableScreenSaver;
    int bEnableMultipleInstance;
    int bEnableTooltipHelp;
    int bEnableMinimizePause;

    // Group 21: subtitle-database account and services
    int bSavePwd;
    int bAuthorized;
    std::wstring sID;
    std::wstring sMD5PW; // the password digest, plain in memory; stored sealed
    int dwMD5PWCRC;      // CRC-32 of the stored (sealed) digest text
    int bNotifyWhenNewJamak2;
    int bNotifyWhenJamakExist2;
    int bCreateJamak;
    int bAcceptLUMOLicense;
    int nLUMOLang;
    std::wstring sLUMOLicense;
    std::wstring sLUMOMessage;
    int bNoVektvNoticeInPlaying;
    int bNoVektvNoticeInPlaying2;
    int nChannelShowMode;
    int bMakeLog;
    int bDelAllLog;
    int bFlashInstallNoAsk;
    int bFileAssocCheck;
    int lLastFileAssocCheck;
    int bNotUseJumpingList;
    int bUseMiniappsWatchHistory;
    std::wstring sWiDiLastDevice;
    int bWiDiAutoConnect;
    int bUseSubPrefer;
    std::wstring sPreferSubCode;
    int bUseSubExPrefer;           // read only
    std::wstring sPreferSubExCode; // read only
    int iSubType;
    int nCheckHideTodayMainAdCHTTime;
    std::wstring sSettingSavePath;

    // Group 22: written only
    int nBuiltLanguage;   // the language number; 1 after every reset
    int nSettingLanguage; // the language in effect; a copy made by every reset and load

    // ================= saved lists =================
    StringList lstFavorites;
    CPSPresetManager psPresets;
    CDMBEnsembleList dmbEnsembles;
    CDMBTimerRecordList dmbTimerRecords;
    EqPresetList lstEQPresets;
    CFilterList filterList;
    CFilterBlacklist filterBlacklist;
    SupCodecList supCodecList;
    StringList lstSubFolders;
    // Most recent first; only the first 50 are saved. The graph thread's opens
    // and closes use it too: the program reaches it only through the recent
    // media members, which hold m_recentLock.
    std::list<SFile> lstRecentMedia;
    StringList lstHelpers;           // never written by the program

    // ================= run-time values (never stored) =================
    int bResetRequest;         // reset instead of save at exit
    int bResetRemoveBookmarks; // with the reset: erase the bookmarks too
    int bPriorityRefusalTold;  // the user heard that the system refused a priority
    LONGLONG llRepeatStart;    // section repeat range; INT64_MAX / INT64_MIN = none
    LONGLONG llRepeatEnd;
    int bSectionSkip;
    int bRotate;             // picture rotation on
    int nRotateAngle;        // 0, 90, 180 or 270
    int nRotateAngleApplied; // the rotation the picture has now
    int bFlipSrc, bFlipDst, bMirrorSrc, bMirrorDst;
    int nShutdownMode; // after playback: 1 end of file, 2 end of list, 3, 4
    double dCurPlayRate;
    int bMaintainPlayRate;
    LONGLONG llCmdLineStartTime; // start time of the next open, 100-ns units; -1 none
    int bShowSubEx;              // second subtitle shown
    std::wstring sKidsLock;      // "1" when KIDSLOCK.txt is in the program folder
    int nScreenMode;             // 0 window, 1-3 full-screen kinds
    int nWindowAlpha;            // window opacity in per cent
    RECT rcWindowMode;
    int nAudioStreamIndex;
    int nAudioChannel; // 0 both, 1 left, 2 right
    int bBlockOutsideSubFilters;
    int nAspectOverride; // 0 none, 1 fit, 2 stretch, 3 fill
    int n3DSubMode;
    int b3DSubSideBySide;
    int n3DSubFontPercent;
    double d3DSubWidthRatio;
    int nAudioFilterMode;
    int nAudioOption19;
    int nAudioOption21;
    int nAudioGainDb;
    std::wstring sLastUsedFolder;
    std::wstring sLastOpenedURL;
    int nLastPrefCategory;
    int nLastPrefPage;
    int bBridgeNotice;
    int bSkipAd;
    int nLastBookmarkId;
    int bUpdateCheckDue; // set at start-up from the launcher's version file
    // Clock and logo overlay of the layered windows
    int bLayerEditMode;
    int bLayerShowClock;
    int bLayerClockPlayingOnly;
    int nLayerClockFontSize;
    int nLayerClockCharsPerLine;
    int nLayerClockSizeMode;
    std::wstring sLayerClockFont;
    int bLayerClockBold;
    int nLayerLogoSize;
    int bLayerShowLogo;
    std::wstring sLayerLogoFile;
    std::wstring sLayerClockFormat;

private:
    void ResetValues();
    void ResetRunTimeValues();
    void ApplyComputedDefaults();
    int FindRecentMediaByKeyHeld(const std::wstring& key) const;

    // The store and its lists belong to the thread that made it (the
    // program's: the window's thread). The graph thread's opens and closes use
    // the recent media list under this lock, and read the subtitle folders
    // under it (the window's thread changes them under it).
    vek::ThreadOwner m_owner{"CGlobalSetting"};
    mutable vek::OwnerMutex m_recentLock;
};

extern CGlobalSetting g_setting;

inline constexpr size_t kMaxRecentUrlLength = 62520;

// Braced GUID text; the zero GUID's text when conversion fails.
std::wstring GuidToText(const GUID& guid);
// A braced GUID text as a GUID; the zero GUID when it does not parse.
GUID GuidFromText(const std::wstring& text);
// MD5 of the bytes of an 8-bit text as 32 lower-case hex digits.
std::wstring Md5HexOfNarrowText(const char* text);

// Empties the theme-font folder ("VekPlayer/fonts" of the maker's data folder)
// and removes it. Always 0.
int ClearThemeFontFolder();
// Deletes every file of the folder (subfolders stay) and then the folder;
// failures are ignored.
void DeleteFolderFiles(const std::wstring& folder);

// The navigator size class for a primary screen of cx x cy pixels (0-4).
int NavCoordiForScreen(int cx, int cy);
// "MS UI Gothic" for Japanese, "굴림" for Korean, else "Arial" (by primary language).
std::wstring DefaultFaceNameForLanguage(LANGID language);
// Tenths as stored: the value times 10, cut toward zero (after allowing for
// the binary representation, so that k / 10.0 gives back k).
int TenthsFromDouble(double value);
// The check value of a "HELPER" subkey name (32 lower-case hex digits).
std::wstring MakeHelperCheckValue(const std::wstring& name);
// The stream cache file in the per-user cache folder (made when missing), the
// default of sCachePath.
std::wstring DefaultStreamCachePath();
