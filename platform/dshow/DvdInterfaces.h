/*
 * Gives the DVD Navigator's vocabulary to whoever controls it or listens to it: identifiers, graph
 * event codes, option and menu numbers, attribute records and the COM interfaces. A caller steers
 * playback through IDvdControl2, asks about it through IDvdInfo2, and carries a saved place from
 * the second to the first as an IDvdState. News travels the other way as EC_DVD_ events, whose two
 * parameters are plain numbers. Method order, enum values and record layouts form a binary
 * contract with callers, so they cannot be rearranged freely.
 */
#pragma once
// The DVD Navigator's interfaces, types and events, with the Windows method
// order and identifiers. The navigator itself is DvdNavigator.h.

#include "platform/com/Streams.h"
#include "platform/core/Guid.h"
#include "platform/dshow/Interfaces.h"

// {9B8C4620-2C1A-11D0-8493-00A02438AD48}
VEK_GUID(CLSID_DVDNavigator, 0x9B8C4620, 0x2C1A, 0x11D0, 0x84, 0x93, 0x00, 0xA0, 0x24, 0x38, 0xAD, 0x48);
// {33BC7430-EEC0-11D2-8201-00A0C9D74842}
VEK_GUID(IID_IDvdControl2, 0x33BC7430, 0xEEC0, 0x11D2, 0x82, 0x01, 0x00, 0xA0, 0xC9, 0xD7, 0x48, 0x42);
// {34151510-EEC0-11D2-8201-00A0C9D74842}
VEK_GUID(IID_IDvdInfo2, 0x34151510, 0xEEC0, 0x11D2, 0x82, 0x01, 0x00, 0xA0, 0xC9, 0xD7, 0x48, 0x42);
// {86303D6D-1C4A-4087-AB42-F711167048EF}
VEK_GUID(IID_IDvdState, 0x86303D6D, 0x1C4A, 0x4087, 0xAB, 0x42, 0xF7, 0x11, 0x16, 0x70, 0x48, 0xEF);
// {5A4A97E4-94EE-4A55-9751-74B5643AA27D}
VEK_GUID(IID_IDvdCmd, 0x5A4A97E4, 0x94EE, 0x4A55, 0x97, 0x51, 0x74, 0xB5, 0x64, 0x3A, 0xA2, 0x7D);
// The class of the navigator's saved state (what IPersistStream::GetClassID gives).
// {6E3C9D41-58B2-4F0A-9C3E-2B7D1A40C5E8}
VEK_GUID(CLSID_DvdNavigatorState, 0x6E3C9D41, 0x58B2, 0x4F0A, 0x9C, 0x3E, 0x2B, 0x7D, 0x1A, 0x40, 0xC5, 0xE8);

// Graph events of the navigator.
inline constexpr LONG EC_DVD_DOMAIN_CHANGE = 0x0101;
// The first parameter is the new title number. The navigator raises it when the reader enters a
// title other than the last one it saw, so coming back from a menu to the same title raises
// nothing.
inline constexpr LONG EC_DVD_TITLE_CHANGE = 0x0102;
// The first parameter is the chapter number. It is raised by the reader, which runs ahead of the
// picture, so it can come before the chapter is visible.
inline constexpr LONG EC_DVD_CHAPTER_START = 0x0103;
inline constexpr LONG EC_DVD_AUDIO_STREAM_CHANGE = 0x0104;
inline constexpr LONG EC_DVD_SUBPICTURE_STREAM_CHANGE = 0x0105;
inline constexpr LONG EC_DVD_ANGLE_CHANGE = 0x0106;
inline constexpr LONG EC_DVD_BUTTON_CHANGE = 0x0107;
inline constexpr LONG EC_DVD_VALID_UOPS_CHANGE = 0x0108;
// The navigator raises it with 0 and -1 for a still that has no end of its own; StillOff or
// another command lets playback go on.
inline constexpr LONG EC_DVD_STILL_ON = 0x0109;
inline constexpr LONG EC_DVD_STILL_OFF = 0x010A;
// The first parameter is the title time in whole seconds, sent when that second changes. With
// DVD_HMSF_TimeCodeEvents set, EC_DVD_CURRENT_HMSF_TIME takes its place.
inline constexpr LONG EC_DVD_CURRENT_TIME = 0x010B;
inline constexpr LONG EC_DVD_ERROR = 0x010C;
inline constexpr LONG EC_DVD_WARNING = 0x010D;
inline constexpr LONG EC_DVD_CHAPTER_AUTOSTOP = 0x010E;
inline constexpr LONG EC_DVD_NO_FP_PGC = 0x010F;
// The first parameter is the speed times 10000, negative for a backward scan: 2.0 travels as
// 20000, -1.0 as -10000.
inline constexpr LONG EC_DVD_PLAYBACK_RATE_CHANGE = 0x0110;
inline constexpr LONG EC_DVD_PARENTAL_LEVEL_CHANGE = 0x0111;
inline constexpr LONG EC_DVD_PLAYBACK_STOPPED = 0x0112;
inline constexpr LONG EC_DVD_ANGLES_AVAILABLE = 0x0113;
inline constexpr LONG EC_DVD_PLAYPERIOD_AUTOSTOP = 0x0114;
inline constexpr LONG EC_DVD_BUTTON_AUTO_ACTIVATED = 0x0115;
inline constexpr LONG EC_DVD_CMD_START = 0x0116;
inline constexpr LONG EC_DVD_CMD_END = 0x0117;
inline constexpr LONG EC_DVD_DISC_EJECTED = 0x0118;
inline constexpr LONG EC_DVD_DISC_INSERTED = 0x0119;
// The first parameter packs a DVD_HMSF_TIMECODE with the hours in the lowest byte, the second
// holds DVD_TIMECODE_FLAGS. One hour, two minutes, three seconds and frame 4 travel as 0x04030201.
inline constexpr LONG EC_DVD_CURRENT_HMSF_TIME = 0x011A;
inline constexpr LONG EC_DVD_KARAOKE_MODE = 0x011B;

// EC_DVD_ERROR's first parameter.
enum DVD_ERROR : int {
    DVD_ERROR_Unexpected = 1,
    DVD_ERROR_CopyProtectFail = 2,
    DVD_ERROR_InvalidDVD1_0Disc = 3,
    DVD_ERROR_InvalidDiscRegion = 4,
    DVD_ERROR_LowParentalLevel = 5,
    DVD_ERROR_MacrovisionFail = 6,
    DVD_ERROR_IncompatibleSystemAndDecoderRegions = 7,
    DVD_ERROR_IncompatibleDiscAndDecoderRegions = 8,
};

// The part of the disc that libdvdnav's machine is in. A title time has a meaning only in
// DVD_DOMAIN_Title, so PlayAtTime and GetTotalTitleTime refuse in the other domains.
enum DVD_DOMAIN : int {
    DVD_DOMAIN_FirstPlay = 1,
    DVD_DOMAIN_VideoManagerMenu = 2,
    DVD_DOMAIN_VideoTitleSetMenu = 3,
    DVD_DOMAIN_Title = 4,
    DVD_DOMAIN_Stop = 5,
};

// The values equal libdvdnav's own menu numbers, title 2 and root 3 up to chapter 7, because
// ShowMenu casts one into the other. Renumbering them here would open the wrong menu.
enum DVD_MENU_ID : int {
    DVD_MENU_Title = 2,
    DVD_MENU_Root = 3,
    DVD_MENU_Subpicture = 4,
    DVD_MENU_Audio = 5,
    DVD_MENU_Angle = 6,
    DVD_MENU_Chapter = 7,
};

enum DVD_RELATIVE_BUTTON : int {
    DVD_Relative_Upper = 1,
    DVD_Relative_Lower = 2,
    DVD_Relative_Left = 3,
    DVD_Relative_Right = 4,
};

// Numbers for SetOption, one option a call. They are not bits: DVD_HMSF_TimeCodeEvents is 3 and
// has nothing to do with options 1 and 2 taken together.
enum DVD_OPTION_FLAG : int {
    DVD_ResetOnStop = 1,
    DVD_NotifyParentalLevelChange = 2,
    DVD_HMSF_TimeCodeEvents = 3,
    DVD_AudioDuringFFwdRew = 4,
    DVD_EnableNonblockingAPIs = 5,
    DVD_CacheSizeInMB = 6,
    DVD_EnablePortableBookmarks = 7,
    DVD_EnableExtendedCopyProtectErrors = 8,
    DVD_NotifyPositionChange = 9,
    DVD_IncreaseOutputControl = 10,
    DVD_EnableStreaming = 11,
    DVD_EnableESOutput = 12,
    DVD_EnableTitleLength = 13,
    DVD_DisableStillThrottle = 14,
    DVD_EnableLoggingEvents = 15,
    DVD_MaxReadBurstInKB = 16,
    DVD_ReadBurstPeriodInMS = 17,
    DVD_RestartDisc = 18,
    DVD_EnableCC = 19,
};

// Unlike the options, these are bits that may be combined. The navigator's command methods accept
// the argument without looking at it.
enum DVD_CMD_FLAGS : DWORD {
    DVD_CMD_FLAG_None = 0,
    DVD_CMD_FLAG_Flush = 1,
    DVD_CMD_FLAG_SendEvents = 2,
    DVD_CMD_FLAG_Block = 4,
    DVD_CMD_FLAG_StartWhenRendered = 8,
    DVD_CMD_FLAG_EndAfterRendered = 0x10,
};

// Bits kept beside a time code, since a frame number alone does not tell its rate. The navigator
// sets the 25 fps bit for a PAL disc and the 30 fps bit otherwise.
enum DVD_TIMECODE_FLAGS : ULONG {
    DVD_TC_FLAG_25fps = 1,
    DVD_TC_FLAG_30fps = 2,
    DVD_TC_FLAG_DropFrame = 4,
    DVD_TC_FLAG_Interpolated = 8,
};

enum DVD_DISC_SIDE : int { DVD_SIDE_A = 1, DVD_SIDE_B = 2 };
enum DVD_AUDIO_LANG_EXT : int {
    DVD_AUD_EXT_NotSpecified = 0,
    DVD_AUD_EXT_Captions = 1,
    DVD_AUD_EXT_VisuallyImpaired = 2,
    DVD_AUD_EXT_DirectorComments1 = 3,
    DVD_AUD_EXT_DirectorComments2 = 4,
};
// The values match the disc's code_extension field but have gaps, such as 4, 8 and 10 to 12. A
// range check is therefore not enough: the conversion in the navigator lists the valid values one
// by one.
enum DVD_SUBPICTURE_LANG_EXT : int {
    DVD_SP_EXT_NotSpecified = 0,
    DVD_SP_EXT_Caption_Normal = 1,
    DVD_SP_EXT_Caption_Big = 2,
    DVD_SP_EXT_Caption_Children = 3,
    DVD_SP_EXT_CC_Normal = 5,
    DVD_SP_EXT_CC_Big = 6,
    DVD_SP_EXT_CC_Children = 7,
    DVD_SP_EXT_Forced = 9,
    DVD_SP_EXT_DirectorComments_Normal = 13,
    DVD_SP_EXT_DirectorComments_Big = 14,
    DVD_SP_EXT_DirectorComments_Children = 15,
};
enum DVD_AUDIO_APPMODE : int {
    DVD_AudioMode_None = 0,
    DVD_AudioMode_Karaoke = 1,
    DVD_AudioMode_Surround = 2,
    DVD_AudioMode_Other = 3,
};
// These are not the disc's own format numbers, so they must be translated and not cast. Disc value
// 2 is MPEG-1, which is 1 here or 2 with dynamic range control, and disc value 4 is linear PCM,
// which is 5 here.
enum DVD_AUDIO_FORMAT : int {
    DVD_AudioFormat_AC3 = 0,
    DVD_AudioFormat_MPEG1 = 1,
    DVD_AudioFormat_MPEG1_DRC = 2,
    DVD_AudioFormat_MPEG2 = 3,
    DVD_AudioFormat_MPEG2_DRC = 4,
    DVD_AudioFormat_LPCM = 5,
    DVD_AudioFormat_DTS = 6,
    DVD_AudioFormat_SDDS = 7,
    DVD_AudioFormat_Other = 8,
};
enum DVD_SUBPICTURE_TYPE : int { DVD_SPType_NotSpecified = 0, DVD_SPType_Language = 1, DVD_SPType_Other = 2 };
enum DVD_SUBPICTURE_CODING : int { DVD_SPCoding_RunLength = 0, DVD_SPCoding_Extended = 1, DVD_SPCoding_Other = 2 };
enum DVD_VIDEO_COMPRESSION : int { DVD_VideoCompression_Other = 0, DVD_VideoCompression_MPEG1 = 1, DVD_VideoCompression_MPEG2 = 2 };

#pragma pack(push, 1)
// Plain binary numbers, not BCD, one byte each. The packing holds the record at four bytes, the
// size of a single 32-bit event parameter.
struct DVD_HMSF_TIMECODE {
    BYTE bHours;
    BYTE bMinutes;
    BYTE bSeconds;
    BYTE bFrames;
};
#pragma pack(pop)
static_assert(sizeof(DVD_HMSF_TIMECODE) == 4);

struct DVD_PLAYBACK_LOCATION2 {
    ULONG TitleNum;
    ULONG ChapterNum;
    DVD_HMSF_TIMECODE TimeCode;
    ULONG TimeCodeFlags;
};

struct DVD_VideoAttributes {
    BOOL fPanscanPermitted;
    BOOL fLetterboxPermitted;
    ULONG ulAspectX;
    ULONG ulAspectY;
    // Fields per second, not frames: the navigator gives 50 for PAL and 60 otherwise.
    ULONG ulFrameRate;
    // The full height of the television system, 576 or 480, whatever the coded size. A PAL picture
    // coded as 352 by 288 has 576 here and 288 in ulSourceResolutionY.
    ULONG ulFrameHeight;
    DVD_VIDEO_COMPRESSION Compression;
    BOOL fLine21Field1InGOP;
    BOOL fLine21Field2InGOP;
    ULONG ulSourceResolutionX;
    ULONG ulSourceResolutionY;
    BOOL fIsSourceLetterboxed;
    BOOL fIsFilmMode;
};

struct DVD_AudioAttributes {
    DVD_AUDIO_APPMODE AppMode;
    BYTE AppModeData;
    DVD_AUDIO_FORMAT AudioFormat;
    LCID Language; // 0 when the disc names none
    DVD_AUDIO_LANG_EXT LanguageExtension;
    BOOL fHasMultichannelInfo;
    DWORD dwFrequency;
    // Bits per sample of linear PCM: 16, 20 or 24. It is 0 for the coded formats.
    BYTE bQuantization;
    BYTE bNumberOfChannels;
    DWORD dwReserved[2];
};

struct DVD_SubpictureAttributes {
    DVD_SUBPICTURE_TYPE Type;
    DVD_SUBPICTURE_CODING CodingMode;
    LCID Language; // 0 when the disc names none
    DVD_SUBPICTURE_LANG_EXT LanguageExtension;
};

// Records that this navigator does not fill; only pointers to them travel.
struct DVD_KaraokeAttributes;
struct DVD_TitleAttributes;
struct DVD_MenuAttributes;
struct DVD_DECODER_CAPS;
using DVD_TextStringType = int;
using DVD_TextCharSet = int;
using DVD_KARAOKE_DOWNMIX = int;
using DVD_KARAOKE_ASSIGNMENT = int;
using DVD_KARAOKE_CONTENTS = int;
using DVD_MultichannelAudioAttributes = int;
using DVD_PREFERRED_DISPLAY_MODE = int;
using ULONGLONG_DVD = unsigned long long;
using SPRMARRAY = WORD[24];
using GPRMARRAY = WORD[16];

// An object for following one command. The commands that the navigator carries out leave null in
// ppCmd, so success does not mean that there is something to wait on.
struct IDvdCmd : public IUnknown {
    STDMETHOD(WaitForStart)() = 0;
    STDMETHOD(WaitForEnd)() = 0;
};
VEK_COM_INTERFACE_IID(IDvdCmd, IID_IDvdCmd);

struct IDvdState : public IUnknown {
    STDMETHOD(GetDiscID)(ULONGLONG_DVD* pullUniqueID) = 0;
    STDMETHOD(GetParentalLevel)(ULONG* pulParentalLevel) = 0;
};
VEK_COM_INTERFACE_IID(IDvdState, IID_IDvdState);

// The method order is the vtable order that callers were built against, so a method may not be
// moved, inserted or dropped; one without support stays as a stub. Titles, chapters, buttons and
// angles count from 1, audio and subpicture streams from 0.
struct IDvdControl2 : public IUnknown {
    STDMETHOD(PlayTitle)(ULONG ulTitle, DWORD dwFlags, IDvdCmd** ppCmd) = 0;
    STDMETHOD(PlayChapterInTitle)(ULONG ulTitle, ULONG ulChapter, DWORD dwFlags, IDvdCmd** ppCmd) = 0;
    STDMETHOD(PlayAtTimeInTitle)(ULONG ulTitle, DVD_HMSF_TIMECODE* pStartTime, DWORD dwFlags, IDvdCmd** ppCmd) = 0;
    // Has the signature of the filter's own Stop, so in a class that inherits both a single
    // override answers both.
    STDMETHOD(Stop)() = 0;
    STDMETHOD(ReturnFromSubmenu)(DWORD dwFlags, IDvdCmd** ppCmd) = 0;
    STDMETHOD(PlayAtTime)(DVD_HMSF_TIMECODE* pTime, DWORD dwFlags, IDvdCmd** ppCmd) = 0;
    STDMETHOD(PlayChapter)(ULONG ulChapter, DWORD dwFlags, IDvdCmd** ppCmd) = 0;
    STDMETHOD(PlayPrevChapter)(DWORD dwFlags, IDvdCmd** ppCmd) = 0;
    STDMETHOD(ReplayChapter)(DWORD dwFlags, IDvdCmd** ppCmd) = 0;
    STDMETHOD(PlayNextChapter)(DWORD dwFlags, IDvdCmd** ppCmd) = 0;
    STDMETHOD(PlayForwards)(double dSpeed, DWORD dwFlags, IDvdCmd** ppCmd) = 0;
    STDMETHOD(PlayBackwards)(double dSpeed, DWORD dwFlags, IDvdCmd** ppCmd) = 0;
    STDMETHOD(ShowMenu)(DVD_MENU_ID MenuID, DWORD dwFlags, IDvdCmd** ppCmd) = 0;
    STDMETHOD(Resume)(DWORD dwFlags, IDvdCmd** ppCmd) = 0;
    STDMETHOD(SelectRelativeButton)(DVD_RELATIVE_BUTTON buttonDir) = 0;
    STDMETHOD(ActivateButton)() = 0;
    STDMETHOD(SelectButton)(ULONG ulButton) = 0;
    STDMETHOD(SelectAndActivateButton)(ULONG ulButton) = 0;
    STDMETHOD(StillOff)() = 0;
    STDMETHOD(Pause)(BOOL bState) = 0;
    STDMETHOD(SelectAudioStream)(ULONG ulAudio, DWORD dwFlags, IDvdCmd** ppCmd) = 0;
    STDMETHOD(SelectSubpictureStream)(ULONG ulSubPicture, DWORD dwFlags, IDvdCmd** ppCmd) = 0;
    STDMETHOD(SetSubpictureState)(BOOL bState, DWORD dwFlags, IDvdCmd** ppCmd) = 0;
    STDMETHOD(SelectAngle)(ULONG ulAngle, DWORD dwFlags, IDvdCmd** ppCmd) = 0;
    STDMETHOD(SelectParentalLevel)(ULONG ulParentalLevel) = 0;
    STDMETHOD(SelectParentalCountry)(BYTE bCountry[2]) = 0;
    STDMETHOD(SelectKaraokeAudioPresentationMode)(ULONG ulMode) = 0;
    STDMETHOD(SelectVideoModePreference)(ULONG ulPreferredDisplayMode) = 0;
    STDMETHOD(SetDVDDirectory)(LPCWSTR pszwPath) = 0;
    STDMETHOD(ActivateAtPosition)(POINT point) = 0;
    STDMETHOD(SelectAtPosition)(POINT point) = 0;
    STDMETHOD(PlayChaptersAutoStop)(ULONG ulTitle, ULONG ulChapter, ULONG ulChaptersToPlay, DWORD dwFlags,
                                    IDvdCmd** ppCmd) = 0;
    STDMETHOD(AcceptParentalLevelChange)(BOOL bAccept) = 0;
    STDMETHOD(SetOption)(DVD_OPTION_FLAG flag, BOOL fState) = 0;
    STDMETHOD(SetState)(IDvdState* pState, DWORD dwFlags, IDvdCmd** ppCmd) = 0;
    STDMETHOD(PlayPeriodInTitleAutoStop)(ULONG ulTitle, DVD_HMSF_TIMECODE* pStartTime, DVD_HMSF_TIMECODE* pEndTime,
                                         DWORD dwFlags, IDvdCmd** ppCmd) = 0;
    STDMETHOD(SetGPRM)(ULONG ulIndex, WORD wValue, DWORD dwFlags, IDvdCmd** ppCmd) = 0;
    STDMETHOD(SelectDefaultMenuLanguage)(LCID Language) = 0;
    STDMETHOD(SelectDefaultAudioLanguage)(LCID Language, DVD_AUDIO_LANG_EXT audioExtension) = 0;
    STDMETHOD(SelectDefaultSubpictureLanguage)(LCID Language, DVD_SUBPICTURE_LANG_EXT subpictureExtension) = 0;
};
VEK_COM_INTERFACE_IID(IDvdControl2, IID_IDvdControl2);

// The asking side. VFW_E_DVD_INVALIDDOMAIN means that no disc is open, or that the question has no
// answer in the present domain, such as the length of a title asked in a menu.
struct IDvdInfo2 : public IUnknown {
    STDMETHOD(GetCurrentDomain)(DVD_DOMAIN* pDomain) = 0;
    STDMETHOD(GetCurrentLocation)(DVD_PLAYBACK_LOCATION2* pLocation) = 0;
    STDMETHOD(GetTotalTitleTime)(DVD_HMSF_TIMECODE* pTotalTime, ULONG* ulTimeCodeFlags) = 0;
    STDMETHOD(GetCurrentButton)(ULONG* pulButtonsAvailable, ULONG* pulCurrentButton) = 0;
    STDMETHOD(GetCurrentAngle)(ULONG* pulAnglesAvailable, ULONG* pulCurrentAngle) = 0;
    STDMETHOD(GetCurrentAudio)(ULONG* pulStreamsAvailable, ULONG* pulCurrentStream) = 0;
    STDMETHOD(GetCurrentSubpicture)(ULONG* pulStreamsAvailable, ULONG* pulCurrentStream, BOOL* pbIsDisabled) = 0;
    STDMETHOD(GetCurrentUOPS)(ULONG* pulUOPs) = 0;
    STDMETHOD(GetAllSPRMs)(SPRMARRAY* pRegisterArray) = 0;
    STDMETHOD(GetAllGPRMs)(GPRMARRAY* pRegisterArray) = 0;
    STDMETHOD(GetAudioLanguage)(ULONG ulStream, LCID* pLanguage) = 0;
    STDMETHOD(GetSubpictureLanguage)(ULONG ulStream, LCID* pLanguage) = 0;
    STDMETHOD(GetTitleAttributes)(ULONG ulTitle, DVD_MenuAttributes* pMenu, DVD_TitleAttributes* pTitle) = 0;
    STDMETHOD(GetVMGAttributes)(DVD_MenuAttributes* pATR) = 0;
    STDMETHOD(GetCurrentVideoAttributes)(DVD_VideoAttributes* pATR) = 0;
    STDMETHOD(GetAudioAttributes)(ULONG ulStream, DVD_AudioAttributes* pATR) = 0;
    STDMETHOD(GetKaraokeAttributes)(ULONG ulStream, DVD_KaraokeAttributes* pAttributes) = 0;
    STDMETHOD(GetSubpictureAttributes)(ULONG ulStream, DVD_SubpictureAttributes* pATR) = 0;
    STDMETHOD(GetDVDVolumeInfo)(ULONG* pulNumOfVolumes, ULONG* pulVolume, DVD_DISC_SIDE* pSide, ULONG* pulNumOfTitles) = 0;
    STDMETHOD(GetDVDTextNumberOfLanguages)(ULONG* pulNumOfLangs) = 0;
    STDMETHOD(GetDVDTextLanguageInfo)(ULONG ulLangIndex, ULONG* pulNumOfStrings, LCID* pLangCode,
                                      DVD_TextCharSet* pbCharacterSet) = 0;
    STDMETHOD(GetDVDTextStringAsNative)(ULONG ulLangIndex, ULONG ulStringIndex, BYTE* pbBuffer, ULONG ulMaxBufferSize,
                                        ULONG* pulActualSize, DVD_TextStringType* pType) = 0;
    STDMETHOD(GetDVDTextStringAsUnicode)(ULONG ulLangIndex, ULONG ulStringIndex, WCHAR* pchwBuffer,
                                         ULONG ulMaxBufferSize, ULONG* pulActualSize, DVD_TextStringType* pType) = 0;
    STDMETHOD(GetDVDTextStringType)(ULONG ulLangIndex, ULONG ulStringIndex, DVD_TextStringType* pType) = 0;
    STDMETHOD(GetPlayerParentalLevel)(ULONG* pulParentalLevel, BYTE pbCountryCode[2]) = 0;
    STDMETHOD(GetNumberOfChapters)(ULONG ulTitle, ULONG* pulNumOfChapters) = 0;
    STDMETHOD(GetTitleParentalLevels)(ULONG ulTitle, ULONG* pulParentalLevels) = 0;
    // pulActualSize counts characters with the closing zero and is filled in even when ulMaxSize
    // is too small, so a caller can ask again with enough room.
    STDMETHOD(GetDVDDirectory)(LPWSTR pszwPath, ULONG ulMaxSize, ULONG* pulActualSize) = 0;
    STDMETHOD(IsAudioStreamEnabled)(ULONG ulStreamNum, BOOL* pbEnabled) = 0;
    // A null path asks for the open disc. Otherwise the folder named is read for its id and the
    // open disc stays as it is.
    STDMETHOD(GetDiscID)(LPCWSTR pszwPath, ULONGLONG_DVD* pullDiscID) = 0;
    STDMETHOD(GetState)(IDvdState** pStateData) = 0;
    STDMETHOD(GetMenuLanguages)(LCID* pLanguages, ULONG ulMaxLanguages, ULONG* pulActualLanguages) = 0;
    STDMETHOD(GetButtonAtPosition)(POINT point, ULONG* pulButtonIndex) = 0;
    STDMETHOD(GetCmdFromEvent)(LONG_PTR lParam1, IDvdCmd** pCmdObj) = 0;
    STDMETHOD(GetDefaultMenuLanguage)(LCID* pLanguage) = 0;
    STDMETHOD(GetDefaultAudioLanguage)(LCID* pLanguage, DVD_AUDIO_LANG_EXT* pAudioExtension) = 0;
    STDMETHOD(GetDefaultSubpictureLanguage)(LCID* pLanguage, DVD_SUBPICTURE_LANG_EXT* pSubpictureExtension) = 0;
    STDMETHOD(GetDecoderCaps)(DVD_DECODER_CAPS* pCaps) = 0;
    STDMETHOD(GetButtonRect)(ULONG ulButton, RECT* pRect) = 0;
    STDMETHOD(IsSubpictureStreamEnabled)(ULONG ulStreamNum, BOOL* pbEnabled) = 0;
};
VEK_COM_INTERFACE_IID(IDvdInfo2, IID_IDvdInfo2);
