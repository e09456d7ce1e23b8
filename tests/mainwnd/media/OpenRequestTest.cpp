// The open request record: its banner pictures (placeholders, downloads into
// the private temporary folder, a failed download) and what its destruction
// deletes: only what it downloaded itself.

#include "common/HttpGetFile.h"
#include "common/PathFunctions.h"
#include "mainwnd/OpenMediaSrc.h"
#include "online/KezBanner.h"
#include "platform/text/TextConv.h"
#include "tests/platform/net/TestServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace open_request_test {

namespace fs = std::filesystem;

// Reads the whole file as bytes. A file that cannot be opened gives an empty string, so a missing
// download shows as a failed comparison in the test.
std::string OpenRequestReadAll(const std::wstring& path) {
    std::ifstream in(fs::path(vek::text::WideToUtf8(path)), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Adds a banner and an empty rectangle at the same index of the request's two lists. The pointer
// returned is the one the request holds, so the tests look through it at what PrepareBannerImages
// did to the two paths.
CKezImageBanner* AddImage(COpenMediaSrc& request, const std::wstring& image, const std::wstring& mask) {
    auto* banner = new CKezImageBanner;
    banner->m_strImage = image;
    banner->m_strMask = mask;
    request.m_arrBanners.push_back(banner);
    request.m_arrBannerRects.push_back(RECT{0, 0, 0, 0});
    return banner;
}

class OpenRequest : public ::testing::Test {
protected:
    nettest::HttpServer server{[](const nettest::HttpRequest& request, nettest::Peer& peer) {
        if (request.target == "/missing.bmp") {
            peer.Respond(404, "no");
        } else if (request.target == "/huge.bmp") {
            // Longer than any banner picture, without a length: it ends with the connection.
            peer.Send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nBM");
            // The loop counts from 2 for the "BM" already sent and stops once the count is past
            // the limit, so the body is longer than the limit by at most one piece. Were the limit
            // 4 MiB, four pieces would go out and the body would be 4 MiB and 2 bytes.
            const std::string piece(1 << 20, 'B');
            for (LONGLONG sent = 2; sent <= Yul::kPictureDownloadLimit; sent += LONGLONG(piece.size()))
                peer.Send(piece);
            peer.Close();
        } else {
            // The body repeats the path asked for, so a test can tell which picture a local file
            // came from: "/a.bmp" gives "BM-picture-of-/a.bmp".
            peer.Respond(200, "BM-picture-of-" + request.target);
        }
    }};
};

TEST_F(OpenRequest, DefaultsAreThoseOfAnUnknownSource) {
    COpenMediaSrc request;
    EXPECT_EQ(request.m_nMediaFormat, 58);
    EXPECT_TRUE(request.m_strPath.empty());
    EXPECT_EQ(request.m_bAutoPlay, 1);
    EXPECT_EQ(request.m_bUserControl, 1);
    EXPECT_EQ(request.m_llStartPos, -1);
    EXPECT_EQ(request.m_nLinkKind, 2);
    EXPECT_EQ(request.m_pWaterMark, nullptr);
}

TEST_F(OpenRequest, DownloadedPicturesLieInThePrivateTemporaryFolderAndGoWithTheRequest) {
    // Declared outside the block because the paths are needed after the request is destroyed at
    // its end.
    std::wstring image, mask;
    {
        COpenMediaSrc request;
        CKezImageBanner* banner = AddImage(request, server.WideUrl("/a.bmp"), server.WideUrl("/a_mk.bmp"));
        request.m_arrBanners.push_back(nullptr); // empty slots are skipped
        request.m_arrBanners.push_back(new CKezTextBanner);
        EXPECT_EQ(request.PrepareBannerImages(), 1);
        // By now the preparation has replaced both web addresses with the paths of local files.
        image = banner->m_strImage;
        mask = banner->m_strMask;
        const std::wstring temp = Yul::GetTempFolder();
        ASSERT_EQ(image.compare(0, temp.size(), temp), 0) << vek::text::WideToUtf8(image);
        EXPECT_EQ(OpenRequestReadAll(image), "BM-picture-of-/a.bmp");
        EXPECT_EQ(OpenRequestReadAll(mask), "BM-picture-of-/a_mk.bmp");
        // Image and mask need separate files, or the second download would overwrite the first.
        EXPECT_NE(image, mask);
    }
    EXPECT_FALSE(fs::exists(vek::text::WideToUtf8(image)));
    EXPECT_FALSE(fs::exists(vek::text::WideToUtf8(mask)));
}

TEST_F(OpenRequest, AFailedDownloadEmptiesThatPathAndEndsThePreparation) {
    COpenMediaSrc request;
    CKezImageBanner* first = AddImage(request, server.WideUrl("/missing.bmp"), server.WideUrl("/m.bmp"));
    const std::wstring secondUrl = server.WideUrl("/b.bmp");
    CKezImageBanner* second = AddImage(request, secondUrl, L"");
    // The first picture gets a 404. Its path becomes empty, while the mask after it and the second
    // banner keep their addresses, which shows that nothing more was fetched.
    request.PrepareBannerImages();
    EXPECT_TRUE(first->m_strImage.empty());
    EXPECT_EQ(first->m_strMask, server.WideUrl("/m.bmp")); // its mask is not processed
    EXPECT_EQ(second->m_strImage, secondUrl);               // later banners stay unprepared
}

// A picture longer than any banner is shown at stops its download: nothing of
// it stays in the temporary folder, and the preparation ends as for a failure.
TEST_F(OpenRequest, APictureLongerThanAnyBannerFailsItsDownload) {
    // Counts the entries of the folder itself, without subfolders. The error code keeps an
    // unreadable folder from throwing. Since just the counts are compared, nothing else may add or
    // remove files there between the two calls.
    const std::wstring temp = Yul::GetTempFolder();
    auto filesInTemp = [&] {
        std::error_code error;
        size_t n = 0;
        for (auto it = fs::directory_iterator(vek::text::WideToUtf8(temp), error);
             !error && it != fs::end(it); it.increment(error))
            ++n;
        return n;
    };
    const size_t before = filesInTemp();
    COpenMediaSrc request;
    CKezImageBanner* huge = AddImage(request, server.WideUrl("/huge.bmp"), L"");
    const std::wstring secondUrl = server.WideUrl("/b.bmp");
    CKezImageBanner* second = AddImage(request, secondUrl, L"");
    request.PrepareBannerImages();
    EXPECT_TRUE(huge->m_strImage.empty());
    EXPECT_EQ(second->m_strImage, secondUrl);
    EXPECT_EQ(filesInTemp(), before);
}

TEST_F(OpenRequest, PlaceholdersAndOtherSchemes) {
    COpenMediaSrc request;
    CKezImageBanner* ad = AddImage(request, L"$AD_BANNER_HREF$", L"$AD_BANNER_MASK$");
    CKezImageBanner* tv = AddImage(request, L"$VEKTV_BANNER_HREF$", L"$VEKTV_BANNER_MASK$");
    // Addresses with other schemes stay as they are and, unlike a failed download, do not end the
    // preparation: the banner added after this one is still fetched.
    CKezImageBanner* other = AddImage(request, L"https://example.invalid/p.bmp", L"ftp://example.invalid/m.bmp");
    std::wstring capitals = server.WideUrl("/c.bmp");
    capitals.replace(0, 7, L"HTTP://");
    CKezImageBanner* upper = AddImage(request, capitals, L"");
    request.PrepareBannerImages();
    const std::wstring program = Yul::GetProgramFolder();
    EXPECT_EQ(ad->m_strImage, program + L"watermark/adclick.bmp");
    EXPECT_EQ(ad->m_strMask, program + L"watermark/adclick_mk.bmp");
    EXPECT_EQ(tv->m_strImage, program + L"watermark/vektv.bmp");
    EXPECT_EQ(tv->m_strMask, program + L"watermark/vektv_mk.bmp");
    EXPECT_EQ(other->m_strImage, L"https://example.invalid/p.bmp");
    EXPECT_EQ(other->m_strMask, L"ftp://example.invalid/m.bmp");
    EXPECT_EQ(OpenRequestReadAll(upper->m_strImage), "BM-picture-of-/c.bmp");
}

TEST_F(OpenRequest, AFileTheDescriptorNamesInTheTemporaryFolderIsNotDeleted) {
    const std::wstring named = Yul::GetTempFolder() + L"descriptor-named.bmp";
    // The unnamed stream closes at the end of this statement, so the file is complete before the
    // request sees it.
    std::ofstream(fs::path(vek::text::WideToUtf8(named))) << "BM";
    {
        COpenMediaSrc request;
        // The same local path serves as image and mask. Lying in the temporary folder must not be
        // enough for the request to delete a file.
        AddImage(request, named, named);
        request.PrepareBannerImages();
    }
    EXPECT_TRUE(fs::exists(vek::text::WideToUtf8(named)));
    fs::remove(vek::text::WideToUtf8(named));
}

} // namespace open_request_test
