/*
 * Pins the results of the URL helpers, of the HTTP target and cookie parsing, and of the multipart
 * upload body, without making a network request. Most tests pass a literal URL and compare the
 * parts that come back, with lengths chosen on both sides of a limit. The functions split URLs by
 * different rules, for example on case, query and default port, so an expectation for one does not
 * carry over to another. The multipart tests work with form items and use the registry for content
 * types.
 */
#include "common/GenericHTTPClient.h"
#include "common/HttpFileRequest.h"
#include "common/UrlFunctions.h"

#include "UtilityTestSupport.h"

#include "platform/registry/Registry.h"
#include "platform/text/TextConv.h"

#include <gtest/gtest.h>

namespace {

using namespace Yul;

TEST(UrlFunctions, WhatTheCrackerRefusesIsNoUrl) {
    // Among the reasons for refusal are a port above 65535, a letter inside the port, a missing
    // scheme and an unclosed bracket.
    for (const wchar_t* url : {L"/home/user/film.avi", L"http://host:99999/", L"http://host:8o/", L":nothing",
                               L"", L"http://[::1/v"}) {
        // Starts non-empty to prove that a refusal clears the output.
        std::wstring out = L"stale";
        EXPECT_FALSE(IsValidUrl(url)) << vek::text::WideToUtf8(url);
        EXPECT_EQ(GetUrlFileName(url, out), 0);
        EXPECT_EQ(out, L"");
        EXPECT_EQ(GetUrlFileNameOrHost(url, out), 0);
        EXPECT_EQ(ReplaceUrlExtension(url, L"smi"), L"");
    }
    std::wstring out;
    // The colons inside the brackets belong to the address and must not be read as a port.
    EXPECT_EQ(GetUrlFileNameOrHost(L"https://[::1]/v", out), 1);
    EXPECT_EQ(out, L"v");
    EXPECT_EQ(GetUrlFileNameOrHost(L"mms://host", out), 1);
    EXPECT_EQ(out, L"host");
    // The cut falls after the last separator, and '|' counts as one, as the backslash does below.
    EXPECT_EQ(GetUrlFileName(L"http://h?name=a|b.smi", out), 1)
        << "no path: the query is the text that is cut";
    EXPECT_EQ(out, L"b.smi");
    EXPECT_EQ(GetUrlFileName(L"http://h/" + std::wstring(3000, L'p') + L"\\x.avi", out), 1)
        << "without buffers there is no length limit";
    EXPECT_EQ(out, L"x.avi");
}

TEST(UrlFunctions, FileNamesAndHosts) {
    std::wstring out = L"stale";
    EXPECT_EQ(GetUrlFileName(L"http://h/dir/movie.mp4?id=3", out), 1);
    EXPECT_EQ(out, L"movie.mp4?id=3");
    // The last slash lies inside the query, so only "2" remains.
    EXPECT_EQ(GetUrlFileName(L"http://h/dir/a.mp4?x=1/2", out), 1);
    EXPECT_EQ(out, L"2"); // the query is part of the text that is cut
    EXPECT_EQ(GetUrlFileName(L"not a url", out), 0);
    EXPECT_EQ(out, L"");

    // Unlike GetUrlFileName, this function drops the query, and it falls back to the host when the
    // path names no file.
    EXPECT_EQ(GetUrlFileNameOrHost(L"http://h/dir/movie.mp4?id=3", out), 1);
    EXPECT_EQ(out, L"movie.mp4");
    EXPECT_EQ(GetUrlFileNameOrHost(L"http://www.example.org/", out), 1);
    EXPECT_EQ(out, L"www.example.org");
    // Here length does matter: a path this long is refused, though GetUrlFileName accepts one of
    // over 3000 characters.
    EXPECT_EQ(GetUrlFileNameOrHost(L"http://h/" + std::wstring(2048, L'p'), out), 0);
    EXPECT_EQ(out, L"");

    EXPECT_EQ(GetUrlFileExtension(L"http://h/a/b.smi?x=1"), L".smi");
    // With no path the host stands in for the file name, so its last label counts as the
    // extension.
    EXPECT_EQ(GetUrlFileExtension(L"http://www.example.org"), L".org");
    EXPECT_EQ(GetUrlFileExtension(L"nope"), L"");
}

TEST(UrlFunctions, IsValidUrlUsesTheRoomOfEachPart) {
    EXPECT_TRUE(IsValidUrl(L"http://example.org/a"));
    // The path with its slash has 2047 characters and fits; one more makes 2048 and is refused.
    // Host and scheme have smaller limits of their own.
    EXPECT_TRUE(IsValidUrl(L"http://h/" + std::wstring(2046, L'p')));
    EXPECT_FALSE(IsValidUrl(L"http://h/" + std::wstring(2047, L'p')));
    EXPECT_FALSE(IsValidUrl(L"http://" + std::wstring(256, L'h') + L"/"));
    EXPECT_FALSE(IsValidUrl(std::wstring(32, L's') + L"://h/"));
    EXPECT_FALSE(IsValidUrl(L"C-drive-less path"));
}

TEST(UrlFunctions, ReplaceUrlExtension) {
    // User name and password are dropped, while a port other than the default and the query are
    // kept.
    EXPECT_EQ(ReplaceUrlExtension(L"http://user:pw@h:8080/v/a.avi?x=1", L"smi"),
              L"http://h:8080/v/a.smi?x=1");
    EXPECT_EQ(ReplaceUrlExtension(L"https://h:443/a.mp4", L"srt"), L"https://h/a.srt");
    EXPECT_EQ(ReplaceUrlExtension(L"http://h/noext", L"smi"), L"http://h");
    EXPECT_EQ(ReplaceUrlExtension(L"garbage", L"smi"), L"");
}

TEST(HttpFileRequest, TargetsOfTheRequests) {
    HttpFileTarget target;
    ASSERT_TRUE(MakeHttpFileTarget(L"http://host/a/b.mp4?x=1", target));
    // The object name has no leading slash but includes the query.
    EXPECT_EQ(target.objectName, L"a/b.mp4?x=1");
    EXPECT_EQ(target.port, 80);
    EXPECT_FALSE(target.secure);
    ASSERT_TRUE(MakeHttpFileTarget(L"HTTPS://host:8443/v", target));
    EXPECT_EQ(target.objectName, L"v");
    EXPECT_EQ(target.port, 8443);
    EXPECT_TRUE(target.secure);
    ASSERT_TRUE(MakeHttpFileTarget(L"https://host", target));
    EXPECT_EQ(target.port, 443);
    EXPECT_EQ(target.objectName, L"");
    EXPECT_TRUE(MakeHttpFileTarget(L"http://h/" + std::wstring(2038, L'p'), target));
    EXPECT_FALSE(MakeHttpFileTarget(L"http://h/" + std::wstring(2039, L'p'), target)); // 2048 characters
}

TEST(HttpFileRequest, CookieMarker) {
    std::wstring url = L"http://h/v.mp4QUINDLECKsid=1;lang=en";
    CookieList cookies;
    SplitCookieMarker(url, cookies);
    EXPECT_EQ(url, L"http://h/v.mp4");
    EXPECT_EQ(cookies, (CookieList{{L"sid", L"1"}, {L"lang", L"en"}}));

    // Reading stops at the first piece without '=', so a=1 is kept and b=2 is never reached.
    url = L"http://h/v.mp4QUINDLECKa=1;broken;b=2;";
    cookies.clear();
    SplitCookieMarker(url, cookies);
    EXPECT_EQ(cookies, (CookieList{{L"a", L"1"}}));

    // With no URL in front of the marker, the text is left as it is and gives no cookies.
    url = L"QUINDLECKsid=1";
    cookies.clear();
    SplitCookieMarker(url, cookies);
    EXPECT_EQ(url, L"QUINDLECKsid=1");
    EXPECT_TRUE(cookies.empty());

    // The marker starts after 2109 characters. The list is still empty from the previous case, so
    // the check needs no clear.
    url = L"http://h/" + std::wstring(2100, L'p') + L"QUINDLECKsid=1"; // past the searched part
    SplitCookieMarker(url, cookies);
    EXPECT_TRUE(cookies.empty());
}

TEST(MultipartUpload, SplitHttpUrl) {
    // Without a scheme, http is assumed. The object keeps its leading slash here, unlike
    // HttpFileTarget's objectName.
    auto p = GenericHTTPClient::SplitHttpUrl("host:8080/x");
    EXPECT_EQ(p.protocol, "http");
    EXPECT_EQ(p.host, "host");
    EXPECT_EQ(p.port, 8080);
    EXPECT_EQ(p.object, "/x");
    p = GenericHTTPClient::SplitHttpUrl("https://upload.example.org/sub/put.php?a=1");
    EXPECT_EQ(p.protocol, "https");
    EXPECT_EQ(p.host, "upload.example.org");
    EXPECT_EQ(p.port, 443);
    EXPECT_EQ(p.object, "/sub/put.php?a=1");
    p = GenericHTTPClient::SplitHttpUrl("http://h");
    EXPECT_EQ(p.host, "h");
    EXPECT_EQ(p.port, 80);
    EXPECT_EQ(p.object, "");
    p = GenericHTTPClient::SplitHttpUrl("HTTPS://h/");
    EXPECT_EQ(p.port, 80); // only exactly "https" defaults to 443
}

// Content types for file parts are looked up in the registry, hence the registry fixture as base.
class MultipartBody : public utiltest::MemoryRegistryTest {};

TEST_F(MultipartBody, TextAndFileParts) {
    utiltest::Scratch scratch;
    ASSERT_TRUE(scratch.Ok());
    // The length 7 is given explicitly because the content contains a zero byte, at which a plain
    // literal would end.
    ASSERT_TRUE(utiltest::WriteBytes(scratch.Native("sub \"1\".vekunknown"), std::string("data\0\r\n", 7)));
    GenericHTTPClient client;
    // The third value selects the kind of part: 1 is text and 2 is a file to read. An item with 3
    // leaves no trace in the body.
    client.formItems.push_back({"a", "b", 1});
    client.formItems.push_back({"ignored", "x", 3});
    client.formItems.push_back({"userfile", scratch.Native("sub \"1\".vekunknown"), 2});
    const std::string d = "----MULTI-PARTS-FORM-DATA-BOUNDARY";
    // Quotes in the file name appear as %22, since a bare quote would end the quoted header value.
    const std::string expected =
        d + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nb\r\n" + d +
        "\r\nContent-Disposition: form-data; name=\"userfile\"; filename=\"sub %221%22.vekunknown\"\r\n"
        "Content-Type: application/octet-stream\r\n\r\n" +
        std::string("data\0\r\n", 7) + "\r\n" + d + "--\r";
    EXPECT_EQ(client.BuildMultipartBody(), expected);
    // The 7 is the size of the file. The estimate is 14343 bytes, well above the body's actual
    // length.
    EXPECT_EQ(client.EstimateBodySize(), 8192u + 7u + 6144u);
}

TEST_F(MultipartBody, MimeTypesComeFromTheClassesRoot) {
    const std::wstring type = L"application/x-subrip";
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, L".vektestsrt", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    // The size is in bytes and includes the terminating zero: 21 characters times sizeof(wchar_t).
    RegSetValueExW(key, L"Content Type", 0, REG_SZ, reinterpret_cast<const BYTE*>(type.c_str()),
                   DWORD((type.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    EXPECT_EQ(GenericHTTPClient::GetMimeTypeForFile("/x/a.vektestsrt"), "application/x-subrip");
    EXPECT_EQ(GenericHTTPClient::GetMimeTypeForFile("/x/a.vekunknown"), "application/octet-stream");
    // A file that cannot be read still gets its part headers.
    GenericHTTPClient client;
    client.formItems.push_back({"userfile", "/no/such/file.vektestsrt", 2});
    const std::string body = client.BuildMultipartBody();
    // The first line break ends the header, the second is the blank line after it, and the third
    // closes the empty content. The folder is stripped from the file name.
    EXPECT_NE(body.find("filename=\"file.vektestsrt\"\r\nContent-Type: application/x-subrip\r\n\r\n\r\n"),
              std::string::npos);
}

} // namespace
