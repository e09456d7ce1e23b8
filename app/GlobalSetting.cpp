/*
 * Holds the global settings object and moves its values between defaults, memory and the registry.
 * One table of steps drives construction, reset, load and save: numbers and texts are handled
 * generically, while special steps call the code for lists, font styles, the account and
 * migrations. Reset lays down defaults first and then lets Load write over them, so a plain value
 * that is not stored keeps a usable default. Save walks the same table inside a scope that holds
 * the option key open. Some steps read what earlier ones loaded, so the order of the table
 * matters.
 */
#include "app/GlobalSetting.h"

#include "app/AppFiles.h"
#include "app/AppSeams.h"
#include "app/ProgramIdentity.h"
#include "app/ScanInts.h"
#include "app/SecretStore.h"
#include "app/SettingTable.h"
#include "common/IniFunctions.h"
#include "common/Md5.h"
#include "common/PathFunctions.h"
#include "common/RegistryFunctions.h"
#include "common/TextConversions.h"
#include "platform/core/Files.h"
#include "platform/core/Environment.h"
#include "platform/core/Folders.h"
#include "platform/core/SystemInfo.h"
#include "platform/core/Thread.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryControl.h"
#include "platform/text/Case.h"
#include "platform/text/TextConv.h"
#include "platform/user/WinUser.h"

#include <zlib.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>


// Built during static initialisation with zeros and the font records' own defaults; the settings'
// real defaults arrive only when Reset runs.
CGlobalSetting g_setting;

namespace {

constexpr const wchar_t* kEqFormat = L"%d %d %d %d %d %d %d %d %d %d";

// The current value doubles as the default of the read, so a setting that is not stored stays as
// it was.
int ReadDword(const wchar_t* name, int current) {
    int value = current;
    Yul::RegReadDword(HKEY_CURRENT_USER, kOptionKey, name, &value, current);
    return value;
}

// The field is touched only after a successful read, so the caller's default survives a missing
// value. The result lets Load remember whether a digest was read at all.
bool ReadText(const wchar_t* name, std::wstring& field) {
    std::wstring value;
    if (!Yul::RegReadString(HKEY_CURRENT_USER, kOptionKey, name, value)) return false;
    field = value;
    return true;
}

// While Save runs the option key stays open, so that its values go out in a
// few saves of the hive rather than one per value (closing a key saves it).
HKEY g_globalSettingSaveKey = nullptr;

// Uses the key that GlobalSettingSaveScope holds open while Save runs. Outside a save, or when the
// scope could not open the key, the value is written by its path instead.
void WriteDword(const wchar_t* name, int value) {
    if (g_globalSettingSaveKey) {
        const DWORD v = static_cast<DWORD>(value);
        RegSetValueExW(g_globalSettingSaveKey, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
        return;
    }
    Yul::RegWriteDword(HKEY_CURRENT_USER, kOptionKey, name, static_cast<DWORD>(value));
}

void WriteText(const wchar_t* name, const std::wstring& text) {
    if (g_globalSettingSaveKey) {
        // The byte count includes the terminating zero, as REG_SZ expects: "ab" is stored as 3
        // units, not 2.
        RegSetValueExW(g_globalSettingSaveKey, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
        return;
    }
    Yul::RegWriteString(HKEY_CURRENT_USER, kOptionKey, name, text);
}

// A save of every setting is one step with the files saved with the
// settings (the bookmarks): the registry holds its own save back until the
// scope ends, so that a kill at any moment leaves both as they were or both new.
struct GlobalSettingSaveScope {
    HKEY key = nullptr;
    GlobalSettingSaveScope() {
        // The hold starts before the key is opened and ends after it is closed, so the hive save
        // that a close brings about falls inside it.
        vek::registry::HoldUserSave();
        if (RegCreateKeyExW(HKEY_CURRENT_USER, kOptionKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
            ERROR_SUCCESS)
            key = nullptr;
        // When the key could not be opened this stays null, and WriteDword and WriteText fall back
        // to writing by path, so Save still goes ahead.
        g_globalSettingSaveKey = key;
    }
    ~GlobalSettingSaveScope() {
        // Cleared before the key closes, so that a later write cannot pick up a closed handle.
        g_globalSettingSaveKey = nullptr;
        if (key) RegCloseKey(key);
        vek::registry::EndUserSave();
    }
    GlobalSettingSaveScope(const GlobalSettingSaveScope&) = delete;
    GlobalSettingSaveScope& operator=(const GlobalSettingSaveScope&) = delete;
};

// CRC-32 of a stored text's UTF-16LE units.
int StoredTextCrc(const std::wstring& text) {
    // Hashing a fixed encoding keeps the result independent of the width of wchar_t. The cast
    // through uint32_t keeps 32 bits where uLong is wider; a CRC above 0x7FFFFFFF becomes a
    // negative int, which still matches because the stored copy is read back as an int too.
    const std::vector<uint8_t> bytes = vek::text::WideToUtf16Le(text);
    uLong crc = crc32(0L, Z_NULL, 0);
    if (!bytes.empty()) crc = crc32(crc, bytes.data(), static_cast<uInt>(bytes.size()));
    return static_cast<int>(static_cast<uint32_t>(crc));
}

// Accepts exactly 32 lower-case hexadecimal digits, the text form of an MD5 digest. Upper-case
// digits are refused, and so is an empty text.
bool IsDigestText(const std::wstring& text) {
    if (text.size() != 32) return false;
    for (wchar_t c : text)
        if (!((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'))) return false;
    return true;
}

// A text that cannot be opened counts as no secret: whatever the failed call left in plain is
// thrown away.
std::wstring OpenSecretOrEmpty(const std::wstring& stored, const wchar_t* name) {
    std::wstring plain;
    if (!vek::app::OpenSecretText(stored, name, plain)) plain.clear();
    return plain;
}

// A failed seal gives an empty text, so the caller stores nothing readable rather than the plain
// secret.
std::wstring SealOrEmpty(const std::wstring& plain, const wchar_t* name) {
    std::wstring sealed;
    if (!vek::app::SealSecretText(plain, name, sealed)) sealed.clear();
    return sealed;
}

// A font style's stored values: the face gates the rest.
void LoadFontStyle(SFontStyle& style, const std::wstring& prefix, bool withTheme, int shadowDefault) {
    auto name = [&](const wchar_t* field) { return prefix + field; };
    // The theme face is handled ahead of the gate below, so it is set even when no ordinary face
    // is stored.
    if (withTheme) {
        std::wstring theme;
        Yul::RegReadStringOrDefault(kOptionKey, name(L"szThemeFont"), theme, L"");
        style.SetThemeFaceName(theme);
    }
    std::wstring face;
    // "VekFail" is the default handed to the read, so getting it back means that no face is
    // stored. The style then keeps its current values as a whole instead of mixing defaults with
    // stray stored fields.
    Yul::RegReadStringOrDefault(kOptionKey, name(L"szFont"), face, L"VekFail");
    if (Yul::EqualsNoCase(face, L"VekFail")) return;
    style.SetFaceName(face);
    style.Charset = ReadDword(name(L"Charset").c_str(), style.Charset);
    style.Size = ReadDword(name(L"Size").c_str(), style.Size);
    style.Weight = ReadDword(name(L"Weight").c_str(), style.Weight);
    style.Italic = ReadDword(name(L"Italic").c_str(), style.Italic);
    style.Blur = ReadDword(name(L"Blur").c_str(), style.Blur);
    for (int i = 0; i < 3; ++i) {
        // The index is part of the value name, as in "subFontStyle.Color[0]"; SaveFontStyle builds
        // the same names, so both must change together.
        const std::wstring n = Yul::FormatText(L"%sColor[%d]", prefix, i);
        style.Color[i] = static_cast<COLORREF>(ReadDword(n.c_str(), static_cast<int>(style.Color[i])));
    }
    for (int i = 0; i < 3; ++i) {
        const std::wstring n = Yul::FormatText(L"%sAlpha[%d]", prefix, i);
        // Only the low byte is kept: a stored 160 stays 160, while 256 would become 0.
        style.Alpha[i] = static_cast<BYTE>(ReadDword(n.c_str(), style.Alpha[i]) & 0xFF);
    }
    // Widths are stored as whole tenths, so 14 reads as 1.4 and a shadow default of 30 as 3.0.
    // Unlike the fields above, a missing value falls back to these fixed numbers and not to the
    // style's current ones.
    style.OutlineWidth = ReadDword(name(L"OutlineWidth").c_str(), 14) / 10.0;
    style.ShadowDepth = ReadDword(name(L"ShadowDepth").c_str(), shadowDefault) / 10.0;
    style.Reserved = 0.0;
}

void SaveFontStyle(const SFontStyle& style, const std::wstring& prefix, bool withTheme) {
    auto name = [&](const wchar_t* field) { return prefix + field; };
    if (withTheme) WriteText(name(L"szThemeFont").c_str(), style.szThemeFont);
    WriteText(name(L"szFont").c_str(), style.szFont);
    WriteDword(name(L"Charset").c_str(), style.Charset);
    WriteDword(name(L"Size").c_str(), style.Size);
    WriteDword(name(L"Weight").c_str(), style.Weight);
    WriteDword(name(L"Italic").c_str(), style.Italic);
    WriteDword(name(L"Blur").c_str(), style.Blur);
    for (int i = 0; i < 3; ++i)
        WriteDword(Yul::FormatText(L"%sColor[%d]", prefix, i).c_str(), static_cast<int>(style.Color[i]));
    for (int i = 0; i < 3; ++i)
        WriteDword(Yul::FormatText(L"%sAlpha[%d]", prefix, i).c_str(), style.Alpha[i]);
    // TenthsFromDouble undoes the division by 10.0 in LoadFontStyle, so 1.4 goes out as 14.
    WriteDword(name(L"OutlineWidth").c_str(), TenthsFromDouble(style.OutlineWidth));
    WriteDword(name(L"ShadowDepth").c_str(), TenthsFromDouble(style.ShadowDepth));
}

// Where the stream cache goes: a per-user cache folder that outlives the
// process (the private temporary folder is removed at exit).
std::wstring DefaultCachePath() {
    std::wstring base;
    std::wstring xdg;
    // A relative XDG_CACHE_HOME is ignored, as the XDG base directory rules ask. The next choice
    // is .cache under HOME, and with neither variable usable the cache file goes to the temporary
    // folder.
    if (vek::GetEnvironmentText(L"XDG_CACHE_HOME", xdg) && !xdg.empty() && xdg[0] == L'/') {
        base = xdg;
    } else {
        std::wstring home;
        if (vek::GetEnvironmentText(L"HOME", home) && !home.empty()) base = home + L"/.cache";
    }
    if (base.empty()) return Yul::GetTempFolder() + L"__ystream__.ys";
    // Extra slashes go before the subfolder is added: "/data/cache//" leads to "/data/cache/vek/".
    // The size test keeps at least one character, so a base of "/" is not emptied.
    while (base.size() > 1 && base.back() == L'/')
        base.pop_back();
    const std::wstring folder = base + L"/vek/";
    Yul::EnsureFolderExists(folder);
    return folder + L"__ystream__.ys";
}

} // namespace

// ------------------------------------------------------------ helpers

std::wstring GuidToText(const GUID& guid) {
    return GuidToString(guid);
}

// Text that does not parse gives GUID_NULL; the second assignment overrides anything the failed
// call left in guid.
GUID GuidFromText(const std::wstring& text) {
    GUID guid = GUID_NULL;
    if (FAILED(CLSIDFromString(text.c_str(), &guid))) guid = GUID_NULL;
    return guid;
}

std::wstring Md5HexOfNarrowText(const char* text) {
    std::wstring out;
    Yul::Md5HexOfNarrowText(text, out);
    return out;
}

// Accepts the folder with or without a trailing slash. It does not descend: DeleteFileW fails on a
// subfolder, and RemoveDirectoryW then fails because the folder is not empty, so such a folder
// stays. Failures are not reported to the caller.
void DeleteFolderFiles(const std::wstring& folder) {
    std::wstring base = folder;
    if (!base.empty() && base.back() != L'/') base += L'/';
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((base + L"*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = data.cFileName;
            if (name == L"." || name == L"..") continue;
            DeleteFileW((base + name).c_str());
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }
    RemoveDirectoryW(folder.c_str());
}

int ClearThemeFontFolder() {
    const std::wstring folder = Yul::GetMakerAppDataFolder(L"VekPlayer") + L"fonts";
    DeleteFolderFiles(folder);
    return 0;
}

// Tests run from the largest size down, and both sides must reach the limit. A 1366x768 screen is
// wide enough for 3 but not high enough, so it gets 2; below 800x600 the result is 0.
int NavCoordiForScreen(int cx, int cy) {
    if (cx >= 1920 && cy >= 1080) return 4;
    if (cx >= 1280 && cy >= 1024) return 3;
    if (cx >= 1024 && cy >= 768) return 2;
    if (cx >= 800 && cy >= 600) return 1;
    return 0;
}

std::wstring DefaultStreamCachePath() {
    return DefaultCachePath();
}

// Only the primary language counts, so regional variants of a language share one face.
std::wstring DefaultFaceNameForLanguage(LANGID language) {
    switch (PRIMARYLANGID(language)) {
    case LANG_JAPANESE:
        return L"MS UI Gothic";
    case LANG_KOREAN:
        return L"굴림";
    default:
        return L"Arial";
    }
}

int TenthsFromDouble(double value) {
    if (!std::isfinite(value)) return 0;
    double tenths = value * 10.0;
    // k / 10.0 * 10 can land just below k; a nudge far below a tenth keeps the
    // stored value from creeping down on every save.
    tenths += tenths >= 0 ? 1e-7 : -1e-7;
    // The limits are tested while the value is still a double, because converting an out-of-range
    // double to int is undefined.
    if (tenths >= 2147483647.0) return INT_MAX;
    if (tenths <= -2147483648.0) return INT_MIN;
    return static_cast<int>(tenths);
}

// Computes the text that LoadHelpers expects as the default value of a helper's subkey. The name
// is lower-cased first, so "Tool" and "tool" give the same result; a change to the prefix, the
// case rule or the code page would make stored entries stop matching.
std::wstring MakeHelperCheckValue(const std::wstring& name) {
    const std::string ansi = vek::text::WideToCodePage(CP_ACP, L"VEKHELPER|" + vek::text::ToLower(name));
    return Md5HexOfNarrowText(ansi.c_str());
}

// ------------------------------------------------------------ the object

CGlobalSetting::CGlobalSetting() {
    // The table gives the number fields their zeros here, not their defaults, so the object should
    // not be saved before Reset has run.
    for (const SettingStep& step : SettingSteps()) {
        if (step.kind == SettingKind::Dword) step.intField(*this) = 0;
    }
    for (int& v : sEQValues)
        v = 0;
    nTTSVolume = 100;
    bSavePwd = 0;
    bAuthorized = 0;
    dwMD5PWCRC = 0;
    bKeepSubLanguage = nSubLanguage = bKeepSubExLanguage = nSubExLanguage = 0;
    ResetRunTimeValues();
    bResetRequest = bResetRemoveBookmarks = bPriorityRefusalTold = 0;
    // The font styles start from their record's own defaults; Reset gives the
    // settings' defaults.
    subFontStyle.SetDefaults();
    msgFontStyle.SetDefaults();
}

CGlobalSetting::~CGlobalSetting() = default;

// Called by the constructor and again by Reset, where it comes before Load, so it cannot wipe out
// anything Load reads.
void CGlobalSetting::ResetRunTimeValues() {
    // Start at the highest and end at the lowest value make an empty range: no time lies at or
    // after the start and at or before the end.
    llRepeatStart = LLONG_MAX;
    llRepeatEnd = LLONG_MIN;
    bSectionSkip = 0;
    bRotate = nRotateAngle = nRotateAngleApplied = 0;
    bFlipSrc = bFlipDst = bMirrorSrc = bMirrorDst = 0;
    nShutdownMode = 0;
    dCurPlayRate = 1.0;
    bMaintainPlayRate = 0;
    llCmdLineStartTime = -1;
    bShowSubEx = 1;
    sKidsLock = L"0";
    nScreenMode = 0;
    nWindowAlpha = 100;
    rcWindowMode = RECT{0, 0, 0, 0};
    nAudioStreamIndex = 0;
    nAudioChannel = 0;
    bBlockOutsideSubFilters = 0;
    nAspectOverride = 0;
    n3DSubMode = 0;
    b3DSubSideBySide = 1;
    n3DSubFontPercent = 0;
    d3DSubWidthRatio = 0.0;
    nAudioFilterMode = 2;
    nAudioOption19 = nAudioOption21 = nAudioGainDb = 0;
    sLastUsedFolder.clear();
    sLastOpenedURL.clear();
    nLastPrefCategory = nLastPrefPage = 0;
    bBridgeNotice = bSkipAd = 0;
    nLastBookmarkId = 0;
    bUpdateCheckDue = 0;
    bLayerEditMode = bLayerShowClock = bLayerClockPlayingOnly = 0;
    nLayerClockFontSize = 24;
    nLayerClockCharsPerLine = 72;
    nLayerClockSizeMode = 1;
    sLayerClockFont.clear();
    bLayerClockBold = 0;
    nLayerLogoSize = 10;
    bLayerShowLogo = 0;
    sLayerLogoFile.clear();
    sLayerClockFormat = L"%D(%W)\\n%h:%m:%s";
}

void CGlobalSetting::ResetValues() {
    for (const SettingStep& step : SettingSteps()) {
        // Steps with either flag keep what their field holds, and so does a text step whose
        // default is null. Special steps have no default in the table; some of their values are
        // set by hand below.
        if (step.flags & (kSettingNoReset | kSettingComputed)) continue;
        if (step.kind == SettingKind::Dword)
            step.intField(*this) = step.intDefault;
        else if (step.kind == SettingKind::Text && step.textDefault)
            step.textField(*this) = step.textDefault;
    }
    for (int& v : sEQValues)
        v = 0;
    bKeepSubLanguage = 0;
    nSubLanguage = 0;
    // The second subtitle's pair is left as it is.

    bSavePwd = 1;
    bAuthorized = 0;
    sID.clear();
    sMD5PW.clear();
    dwMD5PWCRC = 0;

    // The face follows the user's interface language and serves both styles, so Korean and
    // Japanese systems start with a font that has their characters.
    const std::wstring face = DefaultFaceNameForLanguage(GetUserDefaultUILanguage());
    // Subtitles keep their theme face; messages have none.
    subFontStyle.SetFaceName(face);
    subFontStyle.Charset = 1;
    subFontStyle.Size = 26;
    subFontStyle.Weight = 400;
    subFontStyle.Italic = 0;
    subFontStyle.Blur = 0;
    subFontStyle.Color[0] = 0xFFFFFF;
    subFontStyle.Color[1] = 0;
    subFontStyle.Color[2] = 0;
    subFontStyle.Alpha[0] = 0;
    subFontStyle.Alpha[1] = 0;
    subFontStyle.Alpha[2] = 160;
    // These match the defaults 14 and 30 that Load uses for a missing width or depth. Change both
    // places together, or a reset and a load without stored values would differ.
    subFontStyle.OutlineWidth = 1.4;
    subFontStyle.ShadowDepth = 3.0;
    subFontStyle.Reserved = 0.0;

    msgFontStyle.SetFaceName(face);
    msgFontStyle.SetThemeFaceName(L"");
    msgFontStyle.Charset = 1;
    msgFontStyle.Size = 14;
    msgFontStyle.Weight = 400;
    msgFontStyle.Italic = 0;
    msgFontStyle.Blur = 1;
    // COLORREF keeps red in the lowest byte, so this is red 0xFF, green 0xD3, blue 0x98, a light
    // orange.
    msgFontStyle.Color[0] = 0x98D3FF;
    msgFontStyle.Color[1] = 0;
    msgFontStyle.Color[2] = 0;
    msgFontStyle.Alpha[0] = 0;
    msgFontStyle.Alpha[1] = 0;
    msgFontStyle.Alpha[2] = 160;
    msgFontStyle.OutlineWidth = 1.4;
    msgFontStyle.ShadowDepth = 2.0;
    msgFontStyle.Reserved = 0.0;
}

// Fills in defaults that depend on the machine, the user's language or setup data and so cannot be
// constants in the table. Reset calls it after ResetValues and before Load, which lets stored
// values win.
void CGlobalSetting::ApplyComputedDefaults() {
    iNavCoordi = NavCoordiForScreen(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    const LANGID uiLanguage = GetUserDefaultUILanguage();
    idMenuLang = idAudioLang = idSubtitlesLang = uiLanguage;

    const std::wstring documents = GetDocumentsVekFolder();
    // Without a documents folder the capture paths stay empty instead of becoming a relative
    // "Capture/".
    const std::wstring capture = documents.empty() ? std::wstring() : documents + L"Capture/";
    sDmbCapFolder = capture;
    sACapFolder = capture;
    sVCapFolder = capture;
    sGallerySavePath = documents;
    WCHAR personal[MAX_PATH] = {};
    sSettingSavePath =
        SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, personal)) ? personal
                                                                                                    : L"";

    // Only an empty field is filled, so a folder that is already set survives. The unnamed value
    // of the Winamp key is taken as its install folder: "/opt/winamp" leads to
    // "/opt/winamp/Plugins/". If there is none, Plugins under the program's own folder is used.
    if (sDSPFolder.empty()) {
        std::wstring winamp;
        Yul::RegReadString(HKEY_CURRENT_USER, L"Software\\Winamp", L"", winamp);
        if (!winamp.empty()) {
            if (winamp.back() != L'/') winamp += L'/';
            sDSPFolder = winamp + L"Plugins/";
        } else {
            sDSPFolder = Yul::GetProgramFolder() + L"Plugins/";
        }
    }

    sSnapshotFont = DefaultFaceNameForLanguage(uiLanguage);
    sCachePath = DefaultCachePath();
    sLogoFileName = vek::app::StringTableText(L"lang_DefaultLogo");
    sPreferSubCode = vek::app::StringTableText(L"IDS_PREFER_LANG_CLASS");
    sPreferSubExCode = vek::app::StringTableText(L"IDS_PREFER_LANG_CLASS2");

    std::wstring skin, skinXml;
    Yul::RegReadString(HKEY_CURRENT_USER, kOptionKey, L"sSkinFileName.default", skin);
    Yul::RegReadString(HKEY_CURRENT_USER, kOptionKey, L"sSkinXmlFileName.default", skinXml);
    // The two names are used only as a pair; with one missing, both come from the fallback, so a
    // skin is not combined with another skin's XML name.
    if (!skin.empty() && !skinXml.empty()) {
        sSkinFileName = skin;
        sSkinXmlFileName = skinXml;
    } else {
        sSkinFileName = Yul::AppIniReadString(L"GENERAL", L"SKIN_PATH", L"setting.ini");
        sSkinXmlFileName = L"SKIN.XML";
    }
    nSettingLanguage = nBuiltLanguage;
}

// Rebuilds the whole state in layers: fixed defaults, computed defaults, emptied lists, run-time
// values and then, if load is true, the stored settings. With load false the stored values are
// left unread, the theme font folder is cleared, and the defaults reach the registry only through
// a later Save.
void CGlobalSetting::Reset(bool load) {
    m_owner.Check("Reset");
    bResetRequest = 0;
    bResetRemoveBookmarks = 0;
    bPriorityRefusalTold = 0;
    // Must be set before ApplyComputedDefaults, which copies it into nSettingLanguage; Load's
    // DigestCheck step copies it once more.
    nBuiltLanguage = 1;
    ResetValues();
    ApplyComputedDefaults();

    lstFavorites.clear();
    psPresets.DeleteAllRecords();
    dmbEnsembles.DeleteAllRecords();
    dmbTimerRecords.DeleteAllRecords();
    if (vek::app::Seams().removeAllBookmarks) vek::app::Seams().removeAllBookmarks();
    filterList.DeleteAll();
    {
        // The lock covers the two lists cleared in this block and is released at its end, before
        // Load runs.
        std::lock_guard<vek::OwnerMutex> guard(m_recentLock);
        lstSubFolders.clear();
        lstRecentMedia.clear();
    }
    lstHelpers.clear();
    ResetEqPresets();
    DefaultFilterBlacklist(filterBlacklist);
    supCodecList.Reset();

    ResetRunTimeValues();
    // Has to follow ResetRunTimeValues, which sets the lock to "0" and would undo the answer of
    // the file test.
    sKidsLock = vek::app::ProgramFileExists(L"KIDSLOCK.txt") ? L"1" : L"0";

    if (load)
        Load();
    else
        ClearThemeFontFolder();
    // Comes after Load so that a stored priority takes effect. A number out of range is replaced
    // there, in the field as well.
    ApplyProcessPriority(dwMainPriority);
}

// Lays the stored values over whatever the object holds, in table order. It does not set defaults
// first, so a full refresh goes through Reset(true).
void CGlobalSetting::Load() {
    m_owner.Check("Load");
    // Starts as the current bands in text form. If no sEQValues is stored, the later scan reads
    // these same ten numbers back and nothing changes.
    std::wstring eqText =
        Yul::FormatText(kEqFormat, sEQValues[0], sEQValues[1], sEQValues[2], sEQValues[3], sEQValues[4],
                        sEQValues[5], sEQValues[6], sEQValues[7], sEQValues[8], sEQValues[9]);
    // These carry the digest from the Account step to the DigestCheck step, which must therefore
    // come later in the table.
    bool digestRead = false;
    std::wstring storedDigest;

    for (const SettingStep& step : SettingSteps()) {
        switch (step.kind) {
        case SettingKind::Dword:
            if (step.flags & kSettingNoLoad) break;
            // With the fixed-default flag a missing value falls back to the table's number;
            // without it the field keeps its content, such as a default computed by Reset.
            step.intField(*this) = ReadDword(
                step.name, (step.flags & kSettingFixedDefault) ? step.intDefault : step.intField(*this));
            break;
        case SettingKind::Text: {
            if (step.flags & kSettingNoLoad) break;
            std::wstring value;
            // A missing text leaves the field alone. The break leaves the switch, not the loop, so
            // the next step still runs.
            if (!Yul::RegReadString(HKEY_CURRENT_USER, kOptionKey, step.name, value)) break;
            step.textField(*this) =
                (step.flags & kSettingSecret) ? OpenSecretOrEmpty(value, step.name) : value;
            break;
        }
        case SettingKind::Special:
            switch (step.special) {
            case SettingSpecial::None:
                break;
            case SettingSpecial::ChannelWndNetCheck:
                // Has to come after bShowChannelWnd itself is read, or the stored value would
                // overwrite this 0.
                if (!vek::app::IsInternetConnected()) bShowChannelWnd = 0;
                break;
            case SettingSpecial::Favorites:
                LoadFavorites();
                break;
            case SettingSpecial::PsPresets:
                psPresets.Load();
                break;
            case SettingSpecial::DmbLists:
                dmbEnsembles.Load();
                dmbTimerRecords.Load();
                break;
            case SettingSpecial::Bookmarks:
                if (vek::app::Seams().loadBookmarks) vek::app::Seams().loadBookmarks();
                break;
            case SettingSpecial::EqValues:
                ReadText(L"sEQValues", eqText);
                break;
            case SettingSpecial::EqPresets:
                // The bands are parsed here and not in the EqValues step, so that step must come
                // first or its text would have no effect.
                vek::app::ScanDecimalInts(eqText.c_str(), sEQValues, 10);
                LoadEqPresets();
                break;
            case SettingSpecial::FilterLists:
                filterList.Load();
                LoadFilterBlacklist(filterBlacklist);
                supCodecList.Load();
                break;
            case SettingSpecial::SubFontStyle:
                LoadFontStyle(subFontStyle, L"subFontStyle.", true, 30);
                break;
            case SettingSpecial::MsgFontStyle:
                LoadFontStyle(msgFontStyle, L"msgFontStyle.", false, 20);
                break;
            case SettingSpecial::SubFolders:
                LoadSubFolders();
                break;
            case SettingSpecial::SubLanguages:
                bKeepSubLanguage = ReadDword(L"bKeepSubLanguage", bKeepSubLanguage);
                // The language number is read only if the user chose to keep it. Otherwise the
                // field stays as it is, although Save writes the number in either case; the second
                // subtitle's pair works the same way.
                if (bKeepSubLanguage != 0) nSubLanguage = ReadDword(L"nSubLanguage", nSubLanguage);
                bKeepSubExLanguage = ReadDword(L"bKeepSubExLanguage", bKeepSubExLanguage);
                if (bKeepSubExLanguage != 0) nSubExLanguage = ReadDword(L"nSubExLanguage", nSubExLanguage);
                break;
            case SettingSpecial::SnapshotFontSave:
                break;
            case SettingSpecial::SkinXmlDefault:
                if (sSkinXmlFileName.empty()) sSkinXmlFileName = L"SKIN.XML";
                break;
            case SettingSpecial::SkinMigration:
                if (bOldSkinChanged == 0) {
                    // The flag is set whether or not the names match, so the rename is tried once
                    // and a later choice of "default" is respected as long as the flag is stored.
                    // The skin names must already be loaded at this point.
                    bOldSkinChanged = 1;
                    if (Yul::EqualsNoCase(sSkinFileName, L"default") &&
                        Yul::EqualsNoCase(sSkinXmlFileName, L"skin.xml"))
                        sSkinFileName = L"basic";
                }
                break;
            case SettingSpecial::RecentMedia:
                LoadRecentMedia();
                break;
            case SettingSpecial::UpdateMigration:
                // A one-time switch: the three update options are turned on together with the
                // marker. Once the marker is stored as 1, the user's own choices are left alone.
                if (bUpdateForcedChecked2 == 0)
                    bCheckUpdate = bNotifyUpdate = bNotifyMinorUpdate = bUpdateForcedChecked2 = 1;
                break;
            case SettingSpecial::Account:
                bSavePwd = ReadDword(L"bSavePwd", bSavePwd);
                // Only the value 1 reads the account back; a save writes it for
                // any value but 0.
                if (bSavePwd == 1) {
                    bAuthorized = ReadDword(L"bAuthorized", bAuthorized);
                    ReadText(L"sID", sID);
                    digestRead = ReadText(L"sMD5PW", storedDigest);
                    dwMD5PWCRC = ReadDword(L"dwMD5PWCRC", dwMD5PWCRC);
                }
                break;
            case SettingSpecial::Helpers:
                LoadHelpers();
                break;
            case SettingSpecial::DigestCheck:
                if (digestRead) {
                    std::wstring digest;
                    // The CRC was taken over the sealed text, so it is compared before opening.
                    // Damaged text, a failed opening and a result that is not 32 hex digits all
                    // end in an empty sMD5PW.
                    if (!storedDigest.empty() && StoredTextCrc(storedDigest) == dwMD5PWCRC)
                        digest = OpenSecretOrEmpty(storedDigest, L"sMD5PW");
                    sMD5PW = IsDigestText(digest) ? digest : std::wstring();
                }
                // Without a digest the account cannot count as authorized, whatever was stored;
                // SetLoginCookies needs both.
                if (sMD5PW.empty()) bAuthorized = 0;
                nSettingLanguage = nBuiltLanguage;
                break;
            }
            break;
        }
    }
}

// Writes the object out in table order. It is not const because saving also changes fields: an
// overlong recent address is cut, and the digest's CRC is renewed.
void CGlobalSetting::Save() {
    m_owner.Check("Save");
    // The named object lives until the function returns, so all the writes below share one open
    // key and one held save. An unnamed temporary would end on this line.
    const GlobalSettingSaveScope scope;
    for (const SettingStep& step : SettingSteps()) {
        switch (step.kind) {
        case SettingKind::Dword: {
            if (step.flags & kSettingNoSave) break;
            const int value = step.intField(*this);
            // With this flag a zero is not written, and a value stored earlier remains in the
            // registry.
            if ((step.flags & kSettingSaveNonZero) && value == 0) break;
            WriteDword(step.name, value);
            break;
        }
        case SettingKind::Text: {
            if (step.flags & kSettingNoSave) break;
            std::wstring& field = step.textField(*this);
            // This flag wins over the others: an empty text is stored while the field in memory
            // keeps its content for the rest of the session.
            if (step.flags & kSettingSaveEmpty) {
                WriteText(step.name, L"");
            } else if (step.flags & kSettingSecret) {
                WriteText(step.name, SealOrEmpty(field, step.name));
            } else {
                // The cut is made in the field itself, so memory and registry hold the same
                // shortened address afterwards.
                if ((step.flags & kSettingCutRecentUrl) && field.size() > kMaxRecentUrlLength)
                    field.resize(kMaxRecentUrlLength);
                WriteText(step.name, field);
            }
            break;
        }
        case SettingKind::Special:
            switch (step.special) {
            case SettingSpecial::None:
            case SettingSpecial::ChannelWndNetCheck:
            case SettingSpecial::SkinXmlDefault:
            case SettingSpecial::SkinMigration:
            case SettingSpecial::Helpers:
            case SettingSpecial::DigestCheck:
                // These steps act only during Load: checks, fallbacks, the skin rename and the
                // helper list, which Save does not write back.
                break;
            case SettingSpecial::Favorites:
                SaveFavorites();
                break;
            case SettingSpecial::PsPresets:
                psPresets.Save();
                break;
            case SettingSpecial::DmbLists:
                dmbEnsembles.Save();
                dmbTimerRecords.Save();
                break;
            case SettingSpecial::Bookmarks:
                if (vek::app::Seams().saveBookmarks) vek::app::Seams().saveBookmarks();
                break;
            case SettingSpecial::EqValues:
                WriteText(L"sEQValues",
                          Yul::FormatText(kEqFormat, sEQValues[0], sEQValues[1], sEQValues[2], sEQValues[3],
                                          sEQValues[4], sEQValues[5], sEQValues[6], sEQValues[7],
                                          sEQValues[8], sEQValues[9]));
                break;
            case SettingSpecial::EqPresets:
                nVolumeRate = 200;
                SaveEqPresets();
                break;
            case SettingSpecial::FilterLists:
                filterList.Save();
                SaveFilterBlacklist(filterBlacklist);
                supCodecList.Save();
                break;
            case SettingSpecial::SubFontStyle:
                SaveFontStyle(subFontStyle, L"subFontStyle.", true);
                break;
            case SettingSpecial::MsgFontStyle:
                SaveFontStyle(msgFontStyle, L"msgFontStyle.", false);
                break;
            case SettingSpecial::SubFolders:
                SaveSubFolders();
                break;
            case SettingSpecial::SubLanguages:
                WriteDword(L"nSubLanguage", nSubLanguage);
                WriteDword(L"bKeepSubLanguage", bKeepSubLanguage);
                WriteDword(L"nSubExLanguage", nSubExLanguage);
                WriteDword(L"bKeepSubExLanguage", bKeepSubExLanguage);
                break;
            case SettingSpecial::SnapshotFontSave:
                WriteText(L"sSnapshotFont", sSnapshotFont);
                break;
            case SettingSpecial::RecentMedia:
                SaveRecentMedia();
                break;
            case SettingSpecial::UpdateMigration:
                // Removes the marker whose name lacks the 2. Load tests bUpdateForcedChecked2, so
                // deleting this one does not trigger the switch again.
                Yul::RegDeleteValueByName(HKEY_CURRENT_USER, kOptionKey, L"bUpdateForcedChecked");
                break;
            case SettingSpecial::Account:
                WriteDword(L"bSavePwd", bSavePwd);
                if (bSavePwd != 0) {
                    WriteDword(L"bAuthorized", bAuthorized);
                    WriteText(L"sID", sID);
                    // Sealed once and kept, so that the CRC below covers exactly the text that was
                    // written. A CRC of the plain digest would fail the check in Load.
                    const std::wstring stored = SealOrEmpty(sMD5PW, L"sMD5PW");
                    WriteText(L"sMD5PW", stored);
                    dwMD5PWCRC = StoredTextCrc(stored);
                    WriteDword(L"dwMD5PWCRC", dwMD5PWCRC);
                }
                break;
            }
            break;
        }
    }
}

namespace {

// The priority classes by setting number: idle, normal, above normal, high,
// real time.
constexpr DWORD kPriorityClasses[] = {IDLE_PRIORITY_CLASS, NORMAL_PRIORITY_CLASS, ABOVE_NORMAL_PRIORITY_CLASS,
                                      HIGH_PRIORITY_CLASS, REALTIME_PRIORITY_CLASS};

} // namespace

// The setting number is the index into kPriorityClasses: 3 selects high, while 7 or -1 becomes 1,
// normal. The field takes the corrected number even if the system refuses the change; the result
// reports only whether the call succeeded.
bool CGlobalSetting::ApplyProcessPriority(int priority) {
    if (priority < 0 || priority > 4) priority = 1;
    dwMainPriority = priority;
    return SetPriorityClass(GetCurrentProcess(), kPriorityClasses[priority]) != FALSE;
}

// Maps the system's class back to a setting number, so a caller can compare it with
// dwMainPriority. A failed query returns 0, which matches no class and ends as 1, normal.
int CGlobalSetting::ProcessPriorityInEffect() {
    const DWORD current = GetPriorityClass(GetCurrentProcess());
    if (current == BELOW_NORMAL_PRIORITY_CLASS) return 0; // nearer to low than to normal
    for (int i = 0; i < 5; ++i)
        if (kPriorityClasses[i] == current) return i;
    return 1;
}

// Hands the login to the cookie callback for the configured sites. Nothing is sent unless there is
// an ID, a digest and bAuthorized is exactly 1, and a program without the callback skips it
// quietly.
void CGlobalSetting::SetLoginCookies() const {
    if (sID.empty() || sMD5PW.empty() || bAuthorized != 1) return;
    auto& setCookie = vek::app::Seams().setCookie;
    if (!setCookie) return;
    // The ini section depends on the interface language, so different languages can name different
    // login sites.
    const std::wstring section = std::wstring(L"URL") + LanguageCodeOf(nSettingLanguage);
    for (int i = 1; i <= 4; ++i) {
        const std::wstring origin =
            Yul::AppIniReadString(section, Yul::FormatText(L"LOGIN_COOKIE_URL%d", i), L"setting.ini");
        // The digest is a secret: it goes only to origins reached over TLS.
        if (origin.compare(0, 8, L"https://") != 0 || origin.size() <= 8) continue;
        setCookie(origin, L"id", sID);
        setCookie(origin, L"md5pw", sMD5PW);
    }
}

void CGlobalSetting::LoadHelpers() {
    m_owner.Check("LoadHelpers");
    const std::wstring key = std::wstring(kOptionKey) + L"\\HELPER";
    HKEY hkey = nullptr;
    // If the key cannot be opened, for instance because it does not exist, lstHelpers stays as it
    // is.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_ALL_ACCESS, &hkey) != ERROR_SUCCESS) return;
    DWORD count = 0;
    if (RegQueryInfoKeyW(hkey, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr) == ERROR_SUCCESS) {
        // Walks from the last index down, so names enter the list in reverse order. The test comes
        // before the decrement, so a count of 0 ends the loop at once and the unsigned index is
        // not used after wrapping.
        for (DWORD i = count; i-- > 0;) {
            // Registry key names have at most 255 characters, so the buffer holds one with its
            // zero. RegEnumKeyExW overwrites size with the length it returns, hence the fresh 261
            // on each pass.
            WCHAR name[261];
            DWORD size = 261;
            if (RegEnumKeyExW(hkey, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            std::wstring value;
            if (!Yul::RegReadString(HKEY_CURRENT_USER, key + L"\\" + name, L"", value)) continue;
            // A subkey counts only if its unnamed value equals the check value made from its own
            // name; a renamed or hand-made entry without it is passed over.
            if (value != MakeHelperCheckValue(name)) continue;
            // Load does not empty lstHelpers, so a second Load without a Reset would add the same
            // names again. The comparison is case-sensitive.
            bool known = false;
            for (const std::wstring& h : lstHelpers)
                if (h == name) known = true;
            if (!known) lstHelpers.push_back(name);
        }
    }
    // The loop above leaves by break or continue and not by return, so the key is closed on all
    // paths after it was opened.
    RegCloseKey(hkey);
}
