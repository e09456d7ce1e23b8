#pragma once
// The program's fixed texts: module and data file names, language-file names,
// user-interface and snapshot texts, service addresses and the default records
// of the mini-application's database. Hosts of the maker's services are not
// built in: they come from "setting.ini" (section "URL" + the three-letter code
// of the language in effect, keys "MINIAPP_HOST", "IMAGE_HOST", "APP_HOST");
// without one, the address is empty and the feature stays silent.

#include <string>
#include <vector>

// Module files of the system's own and sibling filter modules.
inline constexpr const wchar_t* kModuleYvf = L"yvf.ax";
inline constexpr const wchar_t* kModuleYaf = L"yaf.ax";
inline constexpr const wchar_t* kModuleYrf = L"yrfu.ax";
inline constexpr const wchar_t* kModuleYnf = L"ynf.ax";
inline constexpr const wchar_t* kModuleYsf = L"ysfu.ax";
inline constexpr const wchar_t* kModuleFeedmill = L"Feedmill.ax";
inline constexpr const wchar_t* kModuleCaptionMixer = L"CaptionMixer.dll";
// The module file of a suite filter type (0-21); null for other types.
const wchar_t* SuiteModuleFileName(int suiteType);
// The program folder with a trailing '/', taken once at start.
extern const std::wstring g_strProgramFolder;

// Language files, in declaration order.
inline constexpr const wchar_t* kLanguageFileNames[8] = {L"korean.ini",  L"english.ini", L"japan.ini",
                                                         L"cht.ini",     L"chs.ini",     L"russian.ini",
                                                         L"spanish.ini", L"thai.ini"};
inline constexpr const wchar_t* kControlIdDataPath = L"lang/controlid.data";
inline constexpr const wchar_t* kLanguageLoadErrorText = L"Can't load language file";

// Video search of the main window.
inline constexpr const wchar_t* kVideoSearchPlaceholder = L"Buscarlos en YouTube";
// The search page for a search text: UTF-8, every byte other than an ASCII
// letter or digit as "%XX". Empty for an empty text, the placeholder, or when
// no mini-application host is configured.
std::wstring MakeVideoSearchUrl(const std::wstring& text);

// Snapshot and gallery texts.
inline constexpr const wchar_t* kOriginDirText = L"ORIGIN_DIR";
inline constexpr const wchar_t* kSnapshotSuffix = L"_Snapshot";
inline constexpr const wchar_t* kImageFormatNames[3] = {L"BMP", L"JPG", L"PNG"};
inline constexpr const wchar_t* kGalleryLineBreak = L"\n";

// The association answer report (yes or no) on the maker's application server.
std::wstring MakeAssocAnswerUrl(bool agreed);
// The video-sharing service's request addresses, each followed by an id.
inline constexpr const wchar_t* kYoutubeVideoInfoUrl =
    L"https://www.youtube.com/get_video_info?asv=3&el=info&video_id=";
inline constexpr const wchar_t* kYoutubePlaylistUrl =
    L"https://www.youtube.com/list_ajax?action_get_list=1&style=xml&list=";
inline constexpr const char* kYoutubeWatchUrl = "https://www.youtube.com/watch?v=";

// The mini-application's local database and the records a new one receives.
inline constexpr const wchar_t* kMiniAppDatabaseName = L"vekplayer.db";
struct DefaultMediaRecord {
    std::wstring detailLink, type, title, thumbnail, playAddress, id, duration;
};
std::vector<DefaultMediaRecord> DefaultMiniAppRecords();

// The configured host of one of the maker's services ("MINIAPP_HOST" ...), or empty.
std::wstring MakerServiceHost(const wchar_t* key);
// A host name (with an optional port) and nothing else: no scheme, path or query.
bool IsUsableServiceHost(const std::wstring& host);
