/*
 * Checks how secret texts are sealed for storage and what the usage report sends. The first tests
 * seal a text under a purpose name and show that it opens only unchanged, under the same purpose
 * and with a key file closed to other users. The report tests put a setting.ini in the user's
 * mirror folder and replace the HTTP request with a recorder. The installation id links them: it
 * is cached in the process, stored as AppUniqId, and feeds both the report key and the device id.
 */
#include "AppTestSupport.h"

#include "app/GlobalSetting.h"
#include "app/SecretStore.h"
#include "app/UsageReport.h"
#include "platform/core/Folders.h"
#include "platform/text/TextConv.h"

#include <regex>

using namespace apptest;

TEST(SecretStore, SealedTextsOpenOnlyUnchangedAndForTheirPurpose) {
    std::wstring sealed, plain;
    ASSERT_TRUE(vek::app::SealSecretText(L"pässword", L"sProxyPass", sealed));
    EXPECT_TRUE(vek::app::IsSealedSecretText(sealed));
    EXPECT_EQ(sealed.find(L"pässword"), std::wstring::npos);
    ASSERT_TRUE(vek::app::OpenSecretText(sealed, L"sProxyPass", plain));
    EXPECT_EQ(plain, L"pässword");
    // A failed open also clears the output: plain still held the password from the open before.
    EXPECT_FALSE(vek::app::OpenSecretText(sealed, L"sMD5PW", plain));
    EXPECT_EQ(plain, L"");
    std::wstring changed = sealed;
    // Swaps the middle character for one that is sure to differ, so the length stays and only the
    // content is damaged.
    changed[changed.size() / 2] = changed[changed.size() / 2] == L'a' ? L'b' : L'a';
    EXPECT_FALSE(vek::app::OpenSecretText(changed, L"sProxyPass", plain));
    EXPECT_FALSE(vek::app::OpenSecretText(L"plain text", L"sProxyPass", plain));
    EXPECT_FALSE(vek::app::OpenSecretText(L"vek-sealed:1:zz", L"sProxyPass", plain));
    std::wstring again;
    ASSERT_TRUE(vek::app::SealSecretText(L"pässword", L"sProxyPass", again));
    EXPECT_NE(again, sealed); // a fresh nonce every time
    // The empty text seals to itself and opens with success, so an unset value is not mistaken for
    // a damaged one.
    ASSERT_TRUE(vek::app::SealSecretText(L"", L"sProxyPass", again));
    EXPECT_EQ(again, L"");
    EXPECT_TRUE(vek::app::OpenSecretText(L"", L"sProxyPass", plain));
}

TEST(SecretStore, KeyFileIsPrivateAndRefusedWhenOthersCanReadIt) {
    std::wstring sealed, plain;
    ASSERT_TRUE(vek::app::SealSecretText(L"x", L"p", sealed));
    const std::string key = Native(vek::app::SecretKeyFilePath());
    struct stat st;
    ASSERT_EQ(::stat(key.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    ASSERT_EQ(::stat(key.substr(0, key.rfind('/')).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ::chmod(key.c_str(), 0644);
    EXPECT_FALSE(vek::app::OpenSecretText(sealed, L"p", plain));
    ::chmod(key.c_str(), 0600);
    EXPECT_TRUE(vek::app::OpenSecretText(sealed, L"p", plain));
}

class UsageReportTest : public MemoryRegistryTest {
protected:
    // The cached id has to be forgotten here, or an id made by an earlier test would hide what
    // this test's registry holds.
    void SetUp() override {
        MemoryRegistryTest::SetUp();
        vek::app::ForgetAppUniqueId();
        ini_ = Native(vek::UserMirrorFolder()) + "setting.ini";
        MakeFolders(Native(vek::UserMirrorFolder()));
        g_setting.Reset(false);
    }
    void TearDown() override {
        ::unlink(ini_.c_str());
        vek::app::ForgetAppUniqueId();
        MemoryRegistryTest::TearDown();
    }
    std::string ini_;
};

TEST_F(UsageReportTest, InstallationIdIsMadeOnceAndKept) {
    const std::wstring id = GetAppUniqueId();
    EXPECT_TRUE(std::regex_match(vek::text::WideToUtf8(id),
                                 std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")));
    EXPECT_EQ(ReadRaw(L"AppUniqId").Text(), id);
    vek::app::ForgetAppUniqueId();
    EXPECT_EQ(GetAppUniqueId(), id);
    // An emptied value counts as no id: once the cached copy is gone too, a new id is made and
    // stored.
    WriteText(L"AppUniqId", L"");
    vek::app::ForgetAppUniqueId();
    const std::wstring fresh = GetAppUniqueId();
    EXPECT_NE(fresh, id);
    EXPECT_EQ(ReadRaw(L"AppUniqId").Text(), fresh);
}

TEST_F(UsageReportTest, ReportValues) {
    EXPECT_EQ(vek::app::MakeUsageReportKey(L"ABC"), L"1c61c06423d4e41c213b746a892880c7");
    EXPECT_EQ(PercentEncodeAnsi(L"abc"), L"%61%62%63");
    // Every character is encoded, digits included: '2' is 0x32 and gives %32, ',' gives %2c.
    EXPECT_EQ(PercentEncodeAnsi(L"2,2,72,5234"), L"%32%2c%32%2c%37%32%2c%35%32%33%34");
    EXPECT_EQ(PercentEncodeAnsi(L""), L"");
    // The samples follow number plus one, except that 1 and 2 trade results: 1 gives 3 and 2 gives
    // 2.
    const struct { int number, sent; } langs[] = {{0, 1}, {1, 3}, {2, 2}, {5, 6}, {7, 8}};
    for (const auto& l : langs)
        EXPECT_EQ(vek::app::UsageReportLanguage(l.number), l.sent);
}

TEST_F(UsageReportTest, NothingIsSentWithoutAHost) {
    std::vector<std::wstring> sent;
    vek::app::Seams().httpGetAndForget = [&](const std::wstring& url, const std::wstring& agent) {
        sent.push_back(url + L" " + agent);
        return true;
    };
    SendUsageReport();
    EXPECT_TRUE(sent.empty());
    // A host with a path and query attached is refused whole, not cut down to its valid beginning.
    ASSERT_TRUE(WriteFile(ini_, "[URLENG]\nUSAGE_REPORT_HOST=stats.example/evil?\n"));
    SendUsageReport();
    EXPECT_TRUE(sent.empty());
    ASSERT_TRUE(WriteFile(ini_, "[URLENG]\nUSAGE_REPORT_HOST=stats.example\n"));
    g_setting.sSkinFileName = L"basic";
    SendUsageReport();
    ASSERT_EQ(sent.size(), 1u);
    // The comparison stops at "type=" and resumes at "&lang", which leaves the type value open.
    const std::wstring expectedStart = L"https://stats.example/?guid=" +
                                       vek::app::MakeUsageReportKey(GetAppUniqueId()) +
                                       L"&command=1&subcmd=1&appcode=1&type=";
    EXPECT_EQ(sent[0].rfind(expectedStart, 0), 0u) << vek::text::WideToUtf8(sent[0]);
    EXPECT_NE(sent[0].find(L"&lang=3&appver=%32%2c%32%2c%37%32%2c%35%32%33%34&skin=%62%61%73%69%63 VekPlayer "
                           L"2, 2, 72, 5234 (ENG)"),
              std::wstring::npos)
        << vek::text::WideToUtf8(sent[0]);
}

TEST_F(UsageReportTest, DeviceIdIsStableAndNotTheHardwareAddress) {
    const std::wstring device = GetDeviceId();
    EXPECT_TRUE(std::regex_match(vek::text::WideToUtf8(device), std::regex("[0-9a-f]{12}")));
    EXPECT_EQ(GetDeviceId(), device);
    // A new installation id must change the device id, which shows that it does not rest on the
    // hardware alone.
    WriteText(L"AppUniqId", L"");
    vek::app::ForgetAppUniqueId();
    EXPECT_NE(GetDeviceId(), device);
}
