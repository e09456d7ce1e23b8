// The network services of the application core over the real network layer:
// the usage report over HTTPS to a loopback server, the account cookies in the
// process-wide jar, the connection check.

#include "AppTestSupport.h"

#include "app/GlobalSetting.h"
#include "app/ProgramIdentity.h"
#include "app/UsageReport.h"
#include "common/HttpGetFile.h"
#include "platform/core/Folders.h"
#include "platform/net/NetLayer.h"
#include "platform/net/WinInet.h"
#include "platform/text/TextConv.h"

#include "tests/common/TlsTestServer.h"

#include <chrono>
#include <memory>
#include <thread>

using namespace apptest;

namespace {

// The body of a synchronous download into memory, or "<failed>".
std::string Fetch(const std::string& url) {
    // Each byte is widened by itself, so the address must be plain ASCII.
    const std::wstring wide(url.begin(), url.end());
    BYTE* buffer = nullptr;
    DWORD size = 0;
    if (!Yul::HttpGetFile(wide.c_str(), nullptr, nullptr, nullptr, TRUE, L"HttpGetFile", -1, FALSE, &buffer,
                          &size, nullptr))
        return "<failed>";
    // The buffer belongs to the caller after a successful download. The owner frees it on return,
    // after the text has been copied; a success without a buffer gives an empty string, distinct
    // from "<failed>".
    std::unique_ptr<BYTE[]> owned(buffer);
    return buffer ? std::string(reinterpret_cast<char*>(buffer), size) : std::string();
}

class NetworkSeamsTest : public MemoryRegistryTest {
protected:
    void SetUp() override {
        MemoryRegistryTest::SetUp();
        // The id is forgotten here and again in TearDown, so one made for this test is not carried
        // into another.
        vek::app::ForgetAppUniqueId();
        ini_ = Native(vek::UserMirrorFolder()) + "setting.ini";
        MakeFolders(Native(vek::UserMirrorFolder()));
        ::unlink(ini_.c_str());
        g_setting.Reset(false);
        std::string why;
        // Skipping returns from SetUp at once, but TearDown still runs, so everything there must
        // also work when the server never started.
        if (!tls_.Start(why)) GTEST_SKIP() << why;
        // The server's own certificate is set as the accepted authority, so the client can check
        // the connection as usual. TearDown takes the setting back.
        vek::net::testing::SetCaFile(tls_.certificate());
        host_ = "127.0.0.1:" + std::to_string(tls_.port());
    }
    void TearDown() override {
        vek::net::testing::SetCaFile("");
        ::unlink(ini_.c_str());
        vek::app::ForgetAppUniqueId();
        MemoryRegistryTest::TearDown();
    }

    httptest::TlsTestServer tls_;
    std::string ini_, host_;
};

TEST_F(NetworkSeamsTest, UsageReportReachesTheConfiguredHostOverHttps) {
    g_setting.sSkinFileName = L"basic";
    SendUsageReport(); // no host: nothing
    // A path or a question mark after the port makes the value something other than a host, and
    // the report is dropped rather than sent to a trimmed address.
    ASSERT_TRUE(WriteFile(ini_, "[URLENG]\nUSAGE_REPORT_HOST=" + host_ + "/elsewhere?\n"));
    SendUsageReport(); // not a host: nothing
    ASSERT_TRUE(WriteFile(ini_, "[URLENG]\nUSAGE_REPORT_HOST=" + host_ + "\n"));
    SendUsageReport();
    ASSERT_TRUE(tls_.WaitForRequests(1));
    // Whatever was wrongly sent before would have arrived by now too.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto requests = tls_.Requests();
    // Three calls were made but one request arrived, which shows that the first two sent nothing.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    const std::string key = vek::text::WideToUtf8(vek::app::MakeUsageReportKey(GetAppUniqueId()));
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // target begins with these fields in this order.
    EXPECT_EQ(requests[0].target.rfind("/?guid=" + key + "&command=1&subcmd=1&appcode=1&type=", 0), 0u)
        << requests[0].target;
    // The version and the skin name are percent-encoded character by character, letters and digits
    // included: "basic" becomes %62%61%73%69%63.
    EXPECT_NE(
        requests[0].target.find("&lang=3&appver=%32%2c%32%2c%37%32%2c%35%32%33%34&skin=%62%61%73%69%63"),
        std::string::npos)
        << requests[0].target;
    EXPECT_EQ(requests[0].Header("User-Agent"), vek::text::WideToUtf8(GetVersionText()));
}

// Cookies do not tell ports apart, and libcurl counts 127.0.0.1 as a secure
// context: the account cookies are tested on a host that is neither.
class AccountCookies : public MemoryRegistryTest {
protected:
    void SetUp() override {
        MemoryRegistryTest::SetUp();
        ini_ = Native(vek::UserMirrorFolder()) + "setting.ini";
        MakeFolders(Native(vek::UserMirrorFolder()));
        std::string why;
        if (!tls_.Start(why)) GTEST_SKIP() << why;
        vek::net::testing::SetCaFile(tls_.certificate());
    }
    void TearDown() override {
        vek::net::testing::SetCaFile("");
        ::unlink(ini_.c_str());
        MemoryRegistryTest::TearDown();
    }
    httptest::TlsTestServer tls_{"127.0.0.2"};
    std::string ini_;
};

TEST_F(AccountCookies, GoOnlyOverTls) {
    // The plain server shares the address of the TLS one and answers with the Cookie header it
    // received, so the reply shows what the client sent.
    nettest::HttpServer plain([](const nettest::HttpRequest& r,
                                 nettest::Peer& p) { p.Respond(200, "cookies: " + r.Header("Cookie")); },
                              "127.0.0.2");
    ASSERT_TRUE(WriteFile(ini_, "[URLENG]\nLOGIN_COOKIE_URL1=" + tls_.Url("") +
                                    "\nLOGIN_COOKIE_URL2=" + plain.Url("") + "\n"));
    CGlobalSetting s;
    s.Reset(false);
    s.sID = L"me";
    s.sMD5PW = L"0123456789abcdef0123456789abcdef";
    s.bAuthorized = 1;
    s.SetLoginCookies();

    // The TLS request comes first and shows that the cookies are in the jar. Only then does an
    // empty answer from the plain server mean that they were held back and not simply missing.
    EXPECT_EQ(Fetch(tls_.Url("/account")), "served /account");
    ASSERT_TRUE(tls_.WaitForRequests(1));
    const std::string sent = tls_.Requests().back().Header("Cookie");
    EXPECT_NE(sent.find("id=me"), std::string::npos) << sent;
    EXPECT_NE(sent.find("md5pw=0123456789abcdef0123456789abcdef"), std::string::npos) << sent;
    const std::string clear = Fetch(plain.Url("/account"));
    EXPECT_EQ(clear, "cookies: ") << "the same host over plain HTTP gets none of them";
}

class CookieSeam : public MemoryRegistryTest {};

TEST_F(CookieSeam, StoresPlainValuesForTlsOriginsAsSecureCookies) {
    auto& setCookie = vek::app::Seams().setCookie;
    const std::wstring origin = L"https://cookie-seam.example";
    EXPECT_TRUE(setCookie(origin, L"session", L"abc"));
    wchar_t text[256];
    DWORD size = 256;
    // The size is the buffer's capacity going in and the text's length coming out, 11 for
    // "session=abc", so it is set to 256 again before each further call.
    ASSERT_TRUE(InternetGetCookieW(L"https://cookie-seam.example/page", nullptr, text, &size));
    EXPECT_EQ(std::wstring(text, size), L"session=abc");
    size = 256;
    // The cookie was stored as secure, so the same host over http has no cookie to give and the
    // call ends with ERROR_NO_MORE_ITEMS.
    EXPECT_FALSE(InternetGetCookieW(L"http://cookie-seam.example/page", nullptr, text, &size));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_ITEMS));

    // Each refusal has its own reason: an origin without TLS, an origin without a host, a value
    // whose semicolon would add a cookie attribute, a value whose line break would start a new
    // header, and an empty name.
    EXPECT_FALSE(setCookie(L"http://cookie-seam.example", L"plain", L"abc"));
    EXPECT_FALSE(setCookie(L"https://", L"session", L"abc"));
    EXPECT_FALSE(setCookie(origin, L"other", L"abc; domain=example.org"));
    EXPECT_FALSE(setCookie(origin, L"other", L"abc\r\nX: y"));
    EXPECT_FALSE(setCookie(origin, L"", L"abc"));
    size = 256;
    ASSERT_TRUE(InternetGetCookieW(L"https://cookie-seam.example/", nullptr, text, &size));
    EXPECT_EQ(std::wstring(text, size), L"session=abc") << "nothing else was stored";
}

TEST(NetworkSeams, ConnectionCheckAsksTheSystem) {
    // The default seams are needed here, since a replacement left by another test would answer
    // instead of the system.
    vek::app::ResetSeams();
    DWORD flags = 0;
    // The system call returns a BOOL; comparing it with FALSE makes it a bool that can be compared
    // with the application's answer. The expected value is whatever the machine reports, so the
    // test passes with or without a connection.
    EXPECT_EQ(vek::app::IsInternetConnected(), InternetGetConnectedState(&flags, 0) != FALSE);
}

} // namespace
