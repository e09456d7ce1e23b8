// "vekp2p://" links and the three operations that only read them.

#include "vektvstrm/StreamerLink.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace link_test {

using vektvstrm::ParseStreamerUrl;
using vektvstrm::StreamerLinkInfo;

// One row: a link and what must come out of it. A row with valid = false needs no more fields,
// because the test returns before it reads them.
struct LinkCase {
    std::wstring link;
    bool valid = false;
    std::wstring id = {}, windowClass = {}, param = {}, primary = {}, secondary = {};
    // Expected output of GetUrlRunPolicyOf. The fourth value is the whole policy number and the
    // first three are its bits under 7, 0x70 and 0x700, so 0x437 gives 7, 0x30 and 0x400.
    int policy[4] = {};
};

class LinkTable : public ::testing::TestWithParam<LinkCase> {};

// A link with just the required items: an ID, a CLASS and one address. Rows append a single item
// to it, so a changed result can be traced to that item.
const std::wstring kBase = L"vekp2p://ID=tv CLASS=TvWnd http://a/1.mp4";

TEST_P(LinkTable, ParsesPerTheLinkRules) {
    const LinkCase& c = GetParam();
    StreamerLinkInfo info;
    // A marker set before the call: a refused link must leave the caller's structure alone, and an
    // accepted one must replace the marker.
    info.id = L"untouched";
    // The message is cut to 200 characters because one row holds a link of over a million.
    ASSERT_EQ(ParseStreamerUrl(c.link.c_str(), info), c.valid) << c.link.substr(0, 200);
    if (!c.valid) {
        EXPECT_EQ(info.id.value_or(L""), L"untouched");
        // The -9 markers show whether a refused link wrote to the array; E_FAIL must come back
        // with the first slot unchanged.
        int policy[4] = {-9, -9, -9, -9};
        EXPECT_EQ(vektvstrm::GetUrlRunPolicyOf(c.link.c_str(), policy), E_FAIL);
        EXPECT_EQ(policy[0], -9);
        return;
    }
    EXPECT_EQ(info.id.value_or(L"<none>"), c.id);
    EXPECT_EQ(info.windowClass.value_or(L"<none>"), c.windowClass);
    EXPECT_EQ(info.param.value_or(L"<none>"), c.param);
    EXPECT_EQ(info.primaryUrl.value_or(L"<none>"), c.primary);
    EXPECT_EQ(info.secondaryUrl.value_or(L"<none>"), c.secondary);
    // The source text is kept exactly as given, including the letter case of the scheme and any
    // %20.
    EXPECT_EQ(info.sourceUrl.value_or(L""), c.link);
    int policy[4] = {};
    ASSERT_EQ(vektvstrm::GetUrlRunPolicyOf(c.link.c_str(), policy), S_OK);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(policy[i], c.policy[i]) << i;
    // The policy array is optional: for a valid link a null pointer still gives S_OK.
    EXPECT_EQ(vektvstrm::GetUrlRunPolicyOf(c.link.c_str(), nullptr), S_OK);
}

// 9 + 1048576 characters. The address has to come back whole, so a fixed-size buffer or a cut
// anywhere in the parser would fail this row.
const std::wstring kBig = L"http://a/" + std::wstring(1 << 20, L'x');

// Scheme and keys match in any letter case, and a missing RUNPOLICY means 0x437. The number is
// read as decimal up to the first other character, so "abc" and "0x10" both give 0. %20 is decoded
// before the items are split: a%20b without quotes gives "a", with quotes "a b". The first "="
// splits key from value (ID=a=b gives "a=b"), a repeated ID takes the last value, a third address
// is dropped, unknown words are skipped and an unclosed quote refuses the link.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinkTable,
    ::testing::Values(
        LinkCase{L"VEKP2P://id=TV class=W HTTP://A/B", true, L"TV", L"W", L"<none>", L"HTTP://A/B", L"<none>",
                 {7, 0x30, 0x400, 0x437}},
        LinkCase{L"vekp2p://ID=a CLASS=b", false},
        LinkCase{L"vekp2p://CLASS=b http://x", false},
        LinkCase{L"vekp2p://ID=a http://x", false},
        LinkCase{L"vekp2p://", false},
        LinkCase{L"vekp2p:/ID=a CLASS=b http://x", false},
        LinkCase{L"", false},
        LinkCase{kBase + L" RUNPOLICY=1", true, L"tv", L"TvWnd", L"<none>", L"http://a/1.mp4", L"<none>", {1, 0, 0, 1}},
        LinkCase{kBase + L" RUNPOLICY=abc", true, L"tv", L"TvWnd", L"<none>", L"http://a/1.mp4", L"<none>", {0, 0, 0, 0}},
        LinkCase{kBase + L" RUNPOLICY=0x10", true, L"tv", L"TvWnd", L"<none>", L"http://a/1.mp4", L"<none>", {0, 0, 0, 0}},
        LinkCase{kBase + L" RUNPOLICY=-1", true, L"tv", L"TvWnd", L"<none>", L"http://a/1.mp4", L"<none>",
                 {7, 0x70, 0x700, -1}},
        // saturates instead of overflowing
        LinkCase{kBase + L" RUNPOLICY=99999999999", true, L"tv", L"TvWnd", L"<none>", L"http://a/1.mp4", L"<none>",
                 {7, 0x70, 0x700, INT_MAX}},
        LinkCase{kBase + L" RUNPOLICY=-99999999999", true, L"tv", L"TvWnd", L"<none>", L"http://a/1.mp4", L"<none>",
                 {0, 0, 0, INT_MIN}},
        LinkCase{kBase + L" PARAM=a%20b", true, L"tv", L"TvWnd", L"a", L"http://a/1.mp4", L"<none>",
                 {7, 0x30, 0x400, 0x437}},
        LinkCase{kBase + L" \"PARAM=a%20b\"", true, L"tv", L"TvWnd", L"a b", L"http://a/1.mp4", L"<none>",
                 {7, 0x30, 0x400, 0x437}},
        LinkCase{kBase + L" \"PARAM= --x \"", true, L"tv", L"TvWnd", L" --x ", L"http://a/1.mp4", L"<none>",
                 {7, 0x30, 0x400, 0x437}},
        LinkCase{kBase + L" PARAM=", true, L"tv", L"TvWnd", L"", L"http://a/1.mp4", L"<none>", {7, 0x30, 0x400, 0x437}},
        LinkCase{kBase + L" rtsp://b/2 mms://c/3", true, L"tv", L"TvWnd", L"<none>", L"http://a/1.mp4", L"rtsp://b/2",
                 {7, 0x30, 0x400, 0x437}},
        LinkCase{kBase + L" \"http://b/x y\"", true, L"tv", L"TvWnd", L"<none>", L"http://a/1.mp4", L"http://b/x%20y",
                 {7, 0x30, 0x400, 0x437}},
        LinkCase{L"vekp2p://ID CLASS=w http://x", false},
        LinkCase{L"vekp2p://ID=a CLASS=w =http://x", false},
        LinkCase{L"vekp2p://ID=a ID=b CLASS=w http://x", true, L"b", L"w", L"<none>", L"http://x", L"<none>",
                 {7, 0x30, 0x400, 0x437}},
        LinkCase{L"vekp2p://ID=a=b CLASS=w unknown ftp://x", true, L"a=b", L"w", L"<none>", L"ftp://x", L"<none>",
                 {7, 0x30, 0x400, 0x437}},
        LinkCase{L"vekp2p://ID=a CLASS=w \"http://x", false},
        LinkCase{L"vekp2p://ID=a CLASS=w " + kBig, true, L"a", L"w", L"<none>", kBig, L"<none>",
                 {7, 0x30, 0x400, 0x437}}));

TEST(StreamerLink, LocalItemsKeepTheirBlanks) {
    // "http://x y" names a file when the current folder holds "http:/x y".
    const auto dir = std::filesystem::temp_directory_path() / ("strm-link-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "http:");
    // The temporary stream closes at the end of this statement, so the file is on disk before the
    // link is parsed.
    std::ofstream(dir / "http:" / "x y") << "local";
    const auto previous = std::filesystem::current_path();
    // The current folder belongs to the whole process, so the old one is saved first and put back
    // below.
    std::filesystem::current_path(dir);
    StreamerLinkInfo local, remote;
    const bool localOk = ParseStreamerUrl(L"vekp2p://ID=a CLASS=w \"http://x y\"", local);
    // No "z y" exists in the folder, so this item is taken as an address and its blank becomes
    // %20.
    const bool remoteOk = ParseStreamerUrl(L"vekp2p://ID=a CLASS=w \"http://z y\"", remote);
    // Restored before the first ASSERT: a failing ASSERT leaves the test at once and would strand
    // later tests in a deleted folder.
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(localOk);
    ASSERT_TRUE(remoteOk);
    EXPECT_EQ(*local.primaryUrl, L"http://x y");
    EXPECT_EQ(*remote.primaryUrl, L"http://z%20y");
}

// The bare scheme passes here although ParseStreamerUrl refuses the same text for its missing
// items. S_OK therefore doesn't promise that the link can be parsed.
TEST(StreamerLink, IsStreamerUrlLooksAtTheSchemeOnly) {
    EXPECT_EQ(vektvstrm::IsStreamerUrlText(L"vekp2p://"), S_OK);
    EXPECT_EQ(vektvstrm::IsStreamerUrlText(L"VekP2P://anything"), S_OK);
    EXPECT_EQ(vektvstrm::IsStreamerUrlText(L"vekp2p:/"), E_FAIL);
    EXPECT_EQ(vektvstrm::IsStreamerUrlText(L"http://x"), E_FAIL);
    EXPECT_EQ(vektvstrm::IsStreamerUrlText(nullptr), E_FAIL);
}

// One call of GetUrlTextOf. The lengths INT_MIN and INT_MIN + 1 are placeholders that the test
// replaces; other values are passed on as they are.
struct TextCase {
    int length;
    bool nullBuffer;
    HRESULT result;
    bool copied;
};

class UrlTextTable : public ::testing::TestWithParam<TextCase> {};

TEST_P(UrlTextTable, CopiesOnlyWhatFits) {
    const TextCase& c = GetParam();
    const std::wstring second = L"http://b/2.mp4";
    const std::wstring link = L"vekp2p://ID=a CLASS=w http://a/1 " + second;
    // Filled with a marker and larger than the text needs, so that an unwanted write shows up in
    // the comparison.
    std::wstring buffer(64, L'#');
    // The second address has 14 characters, so INT_MIN becomes 15, which just holds the
    // terminator, and INT_MIN + 1 becomes 14, which must be refused.
    int length = c.length == INT_MIN ? static_cast<int>(second.size()) + 1 : c.length;
    if (c.length == INT_MIN + 1) length = static_cast<int>(second.size());
    EXPECT_EQ(vektvstrm::GetUrlTextOf(link.c_str(), c.nullBuffer ? nullptr : buffer.data(), length), c.result);
    // Going through c_str() stops at the terminator, so the markers behind the copied text don't
    // count.
    if (c.copied)
        EXPECT_EQ(std::wstring(buffer.c_str()), second);
    else
        EXPECT_EQ(buffer, std::wstring(64, L'#'));
}

// Negative lengths are treated as too short, not as huge unsigned ones. A null buffer gives E_FAIL
// even with a sufficient length.
INSTANTIATE_TEST_SUITE_P(Cases, UrlTextTable,
                         ::testing::Values(TextCase{INT_MIN, false, S_OK, true},          // exactly the length + 1
                                           TextCase{INT_MIN + 1, false, E_OUTOFMEMORY, false}, // one less
                                           TextCase{-1, false, E_OUTOFMEMORY, false},
                                           TextCase{INT_MIN + 2, false, E_OUTOFMEMORY, false},
                                           TextCase{60, true, E_FAIL, false}));

// A valid link with one address gives S_OK but writes nothing, not even a terminator. A caller has
// to clear the buffer first if it wants to read it afterwards.
TEST(StreamerLink, UrlTextWithoutSecondLinkLeavesTheBuffer) {
    std::wstring buffer(8, L'#');
    EXPECT_EQ(vektvstrm::GetUrlTextOf(L"vekp2p://ID=a CLASS=w http://a/1", buffer.data(), 8), S_OK);
    EXPECT_EQ(buffer, std::wstring(8, L'#'));
    // The CLASS is missing, so the link is refused although it has a second address.
    EXPECT_EQ(vektvstrm::GetUrlTextOf(L"vekp2p://ID=a http://a/1 http://b", buffer.data(), 8), E_FAIL);
}

} // namespace link_test
