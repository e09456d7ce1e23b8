#include "app/GlobalTexts.h"

#include "app/GlobalSetting.h"
#include "app/ProgramIdentity.h"
#include "common/IniFunctions.h"
#include "common/Md5.h"
#include "common/PathFunctions.h"
#include "common/PercentEncoding.h"
#include "common/TextConversions.h"

// Filled during static initialisation, so initialisers of globals in other source files can't
// count on it being set yet.
const std::wstring g_strProgramFolder = Yul::GetProgramFolder();

namespace {

constexpr const wchar_t* kGuideVideoId = L"vekGuide01A";

std::wstring OnHost(const wchar_t* key, const std::wstring& pathAndQuery) {
    const std::wstring host = MakerServiceHost(key);
    return host.empty() ? std::wstring() : L"https://" + host + pathAndQuery;
}

// The same seed gives the same id on every run, so changing a seed changes the record's identity.
std::wstring RecordId(const wchar_t* seed) {
    std::wstring id;
    Yul::Md5HexOfText(seed, id);
    return id;
}

} // namespace

// Null for negative numbers and for those above 21, so callers must test the result.
const wchar_t* SuiteModuleFileName(int suiteType) {
    if (suiteType == 0) return kModuleYvf;
    if (suiteType == 1) return kModuleYaf;
    if (suiteType == 2) return kModuleFeedmill;
    if (suiteType == 3) return kModuleYrf;
    if (suiteType >= 4 && suiteType <= 14) return kModuleYsf;
    if (suiteType >= 15 && suiteType <= 20) return kModuleYnf;
    if (suiteType == 21) return kModuleCaptionMixer;
    return nullptr;
}

// Letters, digits, dot, hyphen and colon pass, so a port such as :8080 is accepted, while a slash,
// question mark or @ can't alter the rest of the address.
bool IsUsableServiceHost(const std::wstring& host) {
    if (host.empty() || host.size() > 253) return false;
    for (wchar_t c : host) {
        if (!((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'.' ||
              c == L'-' || c == L':'))
            return false;
    }
    return true;
}

// The section follows the language in effect at the time of the call, so a language change counts
// from the next call.
std::wstring MakerServiceHost(const wchar_t* key) {
    const std::wstring section = std::wstring(L"URL") + LanguageCodeOf(g_setting.nSettingLanguage);
    const std::wstring host = Yul::AppIniReadString(section, key, L"setting.ini");
    return IsUsableServiceHost(host) ? host : std::wstring();
}

std::wstring MakeVideoSearchUrl(const std::wstring& text) {
    if (text.empty() || text == kVideoSearchPlaceholder) return std::wstring();
    // UTF-8 comes first because percent encoding works on bytes: é becomes C3 A9, two escapes.
    const std::string encoded = Yul::PercentEncodeAscii(Yul::Utf8FromWide(text));
    return OnHost(L"MINIAPP_HOST", L"/es/search/?from=main&q=" + Yul::WideFromUtf8(encoded));
}

std::wstring MakeAssocAnswerUrl(bool agreed) {
    return OnHost(L"APP_HOST", agreed ? L"/use/player.html?lang=eng&lc=extension&u=Y"
                                      : L"/use/player.html?lang=eng&lc=extension&u=N");
}

std::vector<DefaultMediaRecord> DefaultMiniAppRecords() {
    auto miniApp = [](const std::wstring& path) {
        const std::wstring url = OnHost(L"MINIAPP_HOST", path);
        return url.empty() ? path : url;
    };
    const std::wstring imagePath = L"/es/img/app_youtube.gif";
    const std::wstring imageUrl = OnHost(L"IMAGE_HOST", imagePath);
    const std::wstring appThumb = imageUrl.empty() ? imagePath : imageUrl;
    const std::wstring video = kGuideVideoId;
    // The first three ids are hashes of their seeds; the last record uses the video id itself.
    return {
        {miniApp(L"/es/youtube/index.vek?mode=recent"), L"youtube_app", L"Videos populares - Youtube",
         appThumb, L"", RecordId(L"youtube_app:recent"), L""},
        {miniApp(L"/es/youtube/index.vek?mode=music"), L"youtube_app", L"Musicas populares - Youtube",
         appThumb, L"", RecordId(L"youtube_app:music"), L""},
        {miniApp(L"/es/youtube/index.vek?mode=sports"), L"youtube_app", L"Deportes populares - Youtube",
         appThumb, L"", RecordId(L"youtube_app:sports"), L""},
        {miniApp(L"/es/youtube/view.vek?videoid=" + video), L"youtube",
         L"[Guía] Nueva función de Vek Media Player", L"https://i.ytimg.com/vi/" + video + L"/mqdefault.jpg",
         miniApp(L"/es/common/youtube_player.vek?feedid=" + video), video, L"3:05"},
    };
}
