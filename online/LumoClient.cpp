/*
 * Talks to a subtitle service over HTTP: it signs a member in, asks about a media file by hash,
 * and posts a subtitle file. The three requests share one path: read the service addresses from
 * the ini file, check the input, set the values as cookies, send, then map one attribute of the
 * XML answer to an int. The cookies have to be set before the send, since the request calls are
 * not given those values. The dupe check is split in two: one function has the answer written to a
 * file, another parses that file later.
 */
#include "online/LumoClient.h"

#include "app/AppSeams.h"
#include "app/GlobalSetting.h"
#include "app/MediaFiles.h"
#include "app/ProgramIdentity.h"
#include "common/DebugTrace.h"
#include "common/GenericHTTPClient.h"
#include "common/HttpGetFile.h"
#include "common/IniFunctions.h"
#include "common/PathFunctions.h"
#include "common/YXmp.h"
#include "online/browser/OnlineText.h"
#include "platform/net/WinInet.h"
#include "platform/text/TextConv.h"

#include <cstring>
#include <memory>
#include <utility>

namespace {

namespace lumo {

constexpr LONGLONG kMinMediaSize = 1048576;

// The scheme alone is 8 characters, so something must follow it. An empty address, as from a
// missing setting, fails here too, and the callers then return their failure code.
bool IsHttps(const std::wstring& url) {
    return vek::online::StartsWithNoCase(url, L"https://") && url.size() > 8;
}

// A value that would change the cookie's structure cannot be sent.
bool CookieSafe(const std::wstring& value) {
    return value.find_first_of(L";\r\n") == std::wstring::npos;
}

// The result attribute of an answer's root element; empty when unreadable.
std::wstring ResultAttribute(Yul::YXmp& xmp, bool loaded, const wchar_t* name) {
    if (!loaded || !xmp.root) return std::wstring();
    return xmp.root->GetAttributeOr(name, L"");
}

// The code is the text's position in the list, so the order of each caller's list is its contract:
// in {"exist", "notexist", "err"}, "err" gives 2. The comparison is exact, with case. An
// unreadable answer arrives as an empty string, matches no listed text and gives the fallback.
int MapResult(const std::wstring& value, std::initializer_list<const wchar_t*> texts, int otherwise) {
    int code = 0;
    for (const wchar_t* text : texts) {
        if (value == text) return code;
        ++code;
    }
    return otherwise;
}

// A text cookie as UTF-8, secure, on an https address.
bool SetUtf8Cookie(const std::wstring& url, const char* name, const std::wstring& value) {
    // The value is checked before "; secure" is appended, because a ';' inside it would end the
    // value early and turn the rest into cookie attributes. The narrow call is given the UTF-8
    // bytes as they are.
    char buffer[kLumoCookieBufferSize];
    if (!IsHttps(url) || !CookieSafe(value) || !ToUtf8Buffer(value, buffer)) return false;
    const std::string data = std::string(buffer) + "; secure";
    const std::string address = vek::text::WideToCodePage(CP_ACP, url);
    return InternetSetCookieA(address.c_str(), name, data.c_str()) != FALSE;
}

bool SetSecureCookie(const std::wstring& url, const wchar_t* name, const std::wstring& value) {
    // The setter is a replaceable hook. With none installed this returns false, so login ends with
    // 4 and upload with 5 before any request.
    const auto& set = vek::app::Seams().setCookie;
    return set && set(url, name, value);
}

} // namespace lumo

} // namespace

// The section name is built at each call from the current language setting, so the address can
// differ between languages.
std::wstring LumoServiceUrl(const wchar_t* key) {
    const std::wstring section = std::wstring(L"URL") + LanguageCodeOf(g_setting.nSettingLanguage);
    return Yul::AppIniReadString(section, key, L"setting.ini");
}

// The whole id is compared, sublanguage included: 1028 and 2052 share a primary language but get
// different codes, and an unlisted 2057 gives "ENG". The result is a string literal, so callers
// must not free it.
const wchar_t* LumoLanguageCode(int languageId) {
    switch (languageId) {
    case 1028:
        return L"CHT";
    case 1033:
        return L"ENG";
    case 1041:
        return L"JPN";
    case 1042:
        return L"KOR";
    case 1049:
        return L"RUS";
    case 1054:
        return L"THA";
    case 2052:
        return L"CHS";
    case 0:
        return L"ALL";
    default:
        return L"ENG";
    }
}

// Only the name is examined, not the content; lowering the extension first lets "A.SRT" pass.
bool IsUploadableSubtitleFile(const std::wstring& path) {
    const std::wstring extension = vek::online::LowerAscii(Yul::GetFileExtension(path));
    return extension == L".smi" || extension == L".srt";
}

// The terminator is added before the size test, so 1039 bytes of text fit and 1040 do not. An
// empty text returns 1, which keeps 0 free to mean failure.
int ToUtf8Buffer(const std::wstring& text, char* buffer) {
    std::string bytes = vek::text::WideToUtf8(text);
    bytes.push_back('\0');
    if (!buffer || bytes.size() > static_cast<size_t>(kLumoCookieBufferSize)) return 0;
    std::memcpy(buffer, bytes.data(), bytes.size());
    return static_cast<int>(bytes.size());
}

int LumoLogin(const std::wstring& memberId, const std::wstring& passwordMd5) {
    const std::wstring base = LumoServiceUrl(L"LUMO_URL_BASE");
    const std::wstring auth = LumoServiceUrl(L"LUMO_URL_AUTH");
    // The credentials go over TLS or not at all.
    if (!lumo::IsHttps(base) || !lumo::IsHttps(auth)) return 4;
    if (!lumo::SetSecureCookie(base, L"userid", memberId) || !lumo::SetSecureCookie(base, L"passwd", passwordMd5))
        return 4;
    BYTE* buffer = nullptr;
    DWORD size = 0;
    if (!Yul::HttpGetFile(auth.c_str(), nullptr, nullptr, nullptr, TRUE, GetVersionText().c_str(), 0, FALSE, &buffer,
                          &size, nullptr))
        return 4;
    // Takes ownership of the downloaded array, so it is released on return, after the parser has
    // used it.
    std::unique_ptr<BYTE[]> owned(buffer);
    Yul::YXmp xmp;
    const bool loaded = buffer && xmp.LoadBuffer(buffer, static_cast<int>(size));
    return lumo::MapResult(lumo::ResultAttribute(xmp, loaded, L"authresult"), {L"true", L"false", L"err", L"wuzomember"},
                           4);
}

bool LumoRequestDupeCheck(const std::wstring& mediaPath, const std::wstring& subtitlePath,
                          const std::wstring& answerFile, BOOL synchronous, HWND notifyWindow, int* jobIdOut) {
    // The window is required even for a synchronous request. A media file under 1,048,576 bytes is
    // refused before any hashing.
    if (!notifyWindow || !vek::online::IsExistingFile(mediaPath) ||
        Yul::GetFileSize64(mediaPath) < lumo::kMinMediaSize)
        return false;
    if (!subtitlePath.empty() && !vek::online::IsExistingFile(subtitlePath)) return false;
    // Both hashes are computed before the first cookie is set, so an unreadable file ends the call
    // with nothing sent.
    std::wstring movieKey, subtitleKey;
    if (!HashFileHead(mediaPath, movieKey)) return false;
    if (!subtitlePath.empty() && !HashFileHead(subtitlePath, subtitleKey)) return false;
    // The address depends on whether a subtitle is given, and the "subkey" cookie is set only when
    // one is.
    const std::wstring address = LumoServiceUrl(subtitlePath.empty() ? L"LUMO_URL_JAMAKCHECK" : L"LUMO_URL_DUPECHECK");
    InternetSetCookieW(address.c_str(), L"moviekey", movieKey.c_str());
    if (!subtitleKey.empty()) InternetSetCookieW(address.c_str(), L"subkey", subtitleKey.c_str());
    return Yul::HttpGetFile(address.c_str(), answerFile.c_str(), notifyWindow, jobIdOut, synchronous,
                            GetVersionText().c_str(), -1, TRUE, nullptr, nullptr, nullptr,
                            Yul::kDocumentDownloadLimit) != 0;
}

// Call this only once the answer file is complete; after an asynchronous request that means after
// its download job has ended.
int LumoParseDupeCheckResult(const std::wstring& answerFile) {
    Yul::YXmp xmp;
    const bool loaded = xmp.LoadFile(answerFile) != 0;
    return lumo::MapResult(lumo::ResultAttribute(xmp, loaded, L"dupecheckresult"), {L"exist", L"notexist", L"err"}, 3);
}

int LumoUploadSubtitle(int width, int languageId, const std::wstring& subtitlePath, const std::wstring& title,
                       const std::wstring& author, const std::wstring& message, const std::wstring& memberId,
                       const std::wstring& passwordMd5, const std::wstring& movieKey,
                       const std::wstring& subtitleKey, LONGLONG mediaFileSize, const std::wstring& mediaFileName,
                       int height, int playSeconds, int headerRead) {
    // Line breaks must go before the cookie check, which rejects them: "a\r\nb" becomes "a<br>b".
    // Each "<br>" counts as four bytes towards the size limit, and a ';' in the message is still
    // refused.
    std::wstring desc;
    for (const wchar_t c : message) {
        if (c == L'\n')
            desc += L"<br>";
        else if (c != L'\r')
            desc.push_back(c);
    }
    const std::pair<const wchar_t*, std::wstring> wideCookies[] = {
        {L"utf8", L"true"},
        {L"moviekey", movieKey},
        {L"subkey", subtitleKey},
        {L"userid", memberId},
        {L"passwd", passwordMd5},
        {L"lang", LumoLanguageCode(languageId)},
        {L"filesize", std::to_wstring(mediaFileSize)},
        {L"width", std::to_wstring(width)},
        {L"height", std::to_wstring(height)},
        {L"playtime", std::to_wstring(playSeconds)},
        {L"aviresult", std::to_wstring(headerRead)},
    };
    // Holds pointers, not copies, so desc must be finished by now and must outlive both loops
    // below.
    const std::pair<const char*, const std::wstring*> textCookies[] = {
        {"title", &title}, {"author", &author}, {"desc", &desc}, {"filename", &mediaFileName}};

    // Cookie values are not escaped: a value that would break the cookie is a
    // bad parameter, found before anything is sent.
    char scratch[kLumoCookieBufferSize];
    for (const auto& [name, value] : textCookies)
        if (!lumo::CookieSafe(*value) || !ToUtf8Buffer(*value, scratch)) return 4;
    // These values are checked for structure only; the size limit applies to the text cookies.
    for (const auto& [name, value] : wideCookies)
        if (!lumo::CookieSafe(value)) return 4;

    const std::wstring base = LumoServiceUrl(L"LUMO_URL_BASE");
    const std::wstring regist = LumoServiceUrl(L"LUMO_URL_REGIST");
    if (!lumo::IsHttps(base) || !lumo::IsHttps(regist)) return 5;
    for (const auto& [name, value] : textCookies)
        if (!lumo::SetUtf8Cookie(base, name, *value)) return 5;
    for (const auto& [name, value] : wideCookies)
        if (!lumo::SetSecureCookie(base, name, value)) return 5;

    const LONGLONG fileSize = Yul::GetFileSize64(subtitlePath);
    // A negative size is sent as -1, and the post is still attempted.
    const int subtitleSize = fileSize < 0 ? -1 : static_cast<int>(static_cast<DWORD>(fileSize));
    GenericHTTPClient client;
    client.formItems.push_back({"userfile", vek::text::WideToCodePage(CP_ACP, subtitlePath), 2});
    client.formItems.push_back({"SUB_FILE_SIZE", std::to_string(subtitleSize), 1});
    if (!client.PostMultipart(vek::text::WideToCodePage(CP_ACP, regist))) {
        Yul::TraceToReceiver(L"Lumo upload failed: error %u", static_cast<unsigned>(client.lastError));
        return 5;
    }
    // The answer is decoded with the system's ANSI code page before parsing; the result words
    // compared below are plain ASCII.
    const std::wstring answer = vek::text::CodePageToWide(CP_ACP, client.responseBody);
    Yul::TraceToReceiver(L"Post Result:%s", answer);
    Yul::YXmp xmp;
    const bool loaded = xmp.LoadText(answer) != 0;
    return lumo::MapResult(lumo::ResultAttribute(xmp, loaded, L"registresult"),
                           {L"true", L"autherr", L"dupeerr", L"err", L"invalidparam"}, 5);
}
