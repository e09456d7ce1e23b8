/*
 * Turns one stored installation id into two separate hashed values, a report key and a device id,
 * and sends the key in a single HTTPS GET. SendUsageReport reads the host from the ini file,
 * MakeUsageReportUrl assembles the query, and an empty URL ends the attempt. Both hashes start
 * from GetAppUniqueId, whose cached string is shared state guarded by one mutex.
 */
#include "app/UsageReport.h"

#include "app/AppSeams.h"
#include "app/GlobalSetting.h"
#include "app/GlobalTexts.h"
#include "app/ProgramIdentity.h"
#include "common/IniFunctions.h"
#include "common/Md5.h"
#include "common/RegistryFunctions.h"
#include "platform/registry/Registry.h"
#include "common/TextConversions.h"
#include "platform/core/Guid.h"
#include "platform/text/Case.h"
#include "platform/text/TextConv.h"

#include <mutex>

namespace {

// Changing this text gives every installation a different report key.
constexpr const wchar_t* kReportSalt = L"wizpulmacobyxetravunk";
// Mixed into the device id so that it differs from every other value derived
// from the installation id.
constexpr BYTE kDeviceMask[6] = {'q', 'V', 'e', 'K', 'd', 'I'};

std::mutex& IdLock() {
    static std::mutex lock;
    return lock;
}

// Use the reference only while IdLock is held; GetAppUniqueId hands out a copy for that reason.
std::wstring& CachedId() {
    static std::wstring id;
    return id;
}

} // namespace

std::wstring GetAppUniqueId() {
    std::lock_guard<std::mutex> guard(IdLock());
    std::wstring& id = CachedId();
    if (id.empty()) {
        std::wstring stored;
        if (!Yul::RegReadString(HKEY_CURRENT_USER, kOptionKey, L"AppUniqId", stored) || stored.empty()) {
            UUID uuid;
            RPC_WSTR text = nullptr;
            if (UuidCreate(&uuid) == 0 && UuidToStringW(&uuid, &text) == 0 && text) {
                stored = vek::text::ToUpper(text);
                RpcStringFreeW(&text);
            } else {
                // If no UUID can be made, the empty text is stored and cached; since empty counts
                // as missing in both places, the next call tries again.
                stored.clear();
            }
            Yul::RegWriteString(HKEY_CURRENT_USER, kOptionKey, L"AppUniqId", stored);
        }
        id = stored;
    }
    return id;
}

namespace vek::app {

// The registry value stays, so the next GetAppUniqueId reads it again.
void ForgetAppUniqueId() {
    std::lock_guard<std::mutex> guard(IdLock());
    CachedId().clear();
}

std::wstring MakeUsageReportKey(const std::wstring& installationId) {
    std::wstring key;
    Yul::Md5HexOfText(installationId + kReportSalt, key);
    return key;
}

// 0 gives 1, 1 gives 3, 2 gives 2 and 3 gives 4: only 1 departs from number + 1.
int UsageReportLanguage(int languageNumber) {
    if (languageNumber == 1) return 3;
    if (languageNumber == 2) return 2;
    return languageNumber + 1;
}

std::wstring MakeUsageReportUrl(const std::wstring& host) {
    // Checked first, so that an unusable host does not cause an installation id to be created.
    if (!IsUsableServiceHost(host)) return std::wstring();
    std::wstring letter, servicePack, launch;
    GetSystemCodes(letter, servicePack, launch);
    return Yul::FormatText(
        L"https://%s/?guid=%s&command=1&subcmd=1&appcode=1&type=%s&os=%s&lang=%u&appver=%s&skin=%s", host,
        MakeUsageReportKey(GetAppUniqueId()), launch, letter,
        static_cast<unsigned>(UsageReportLanguage(g_setting.nBuiltLanguage)),
        PercentEncodeAnsi(L"2,2,72,5234"), PercentEncodeAnsi(g_setting.sSkinFileName));
}

} // namespace vek::app

void SendUsageReport() {
    const std::wstring section = std::wstring(L"URL") + LanguageCodeOf(g_setting.nBuiltLanguage);
    const std::wstring host = Yul::AppIniReadString(section, L"USAGE_REPORT_HOST", L"setting.ini");
    const std::wstring url = vek::app::MakeUsageReportUrl(host);
    if (url.empty()) return;
    auto& get = vek::app::Seams().httpGetAndForget;
    if (get) get(url, GetVersionText());
}

std::wstring GetDeviceId() {
    const std::wstring id = GetAppUniqueId();
    if (id.empty()) return std::wstring();
    // The prefix keeps this digest apart from the report key's.
    const std::string bytes = vek::text::WideToUtf8(L"device:" + id);
    Yul::Md5Context context;
    Yul::Md5Init(&context);
    Yul::Md5Update(&context, bytes.data(), bytes.size());
    BYTE digest[16];
    Yul::Md5Final(digest, &context);
    std::wstring out;
    // Six of the 16 digest bytes are used; a first byte of 0x00 XOR 'q' (0x71) gives "71".
    for (int i = 0; i < 6; ++i)
        out += Yul::FormatText(L"%02x", static_cast<unsigned>(digest[i] ^ kDeviceMask[i]));
    return out;
}

std::wstring PercentEncodeAnsi(const std::wstring& text) {
    if (text.empty()) return std::wstring();
    const std::string bytes = vek::text::WideToCodePage(CP_ACP, text);
    std::wstring out;
    // Unsigned, so bytes from 0x80 up are not sign-extended to eight hex digits. Letters and
    // digits are encoded too: "2,2" becomes "%32%2c%32".
    for (unsigned char b : bytes) {
        if (b == 0) break;
        out += Yul::FormatText(L"%%%02x", static_cast<unsigned>(b));
    }
    return out;
}
