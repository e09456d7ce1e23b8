// In-band stream packets (message 9997): blocks of both forms, chunks that
// run past what holds them, the files they carry and where those may land,
// and live commands with their descriptor addresses.

#include "tests/mainwnd/MainWndTestSupport.h"

#include "common/PathFunctions.h"
#include "mainwnd/StreamPacket.h"
#include "platform/core/Memory.h"
#include "platform/text/TextConv.h"
#include "tests/platform/net/TestServer.h"
#include "tests/platform/ui/UiTestSupport.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

namespace streampacket_test {

using namespace mainwndtest;

// The low byte goes first, so Le32(4) gives the bytes 4, 0, 0, 0. The braces build the string from
// a list of characters, which keeps the zero bytes; built from a C string it would end at the
// first of them.
std::string Le32(uint32_t v) {
    return std::string{char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char((v >> 24) & 0xFF)};
}

// A chunk: id, size (or a size that lies), data, pad byte for odd sizes.
std::string Chunk(const std::string& id, const std::string& data, int64_t claimedSize = -1) {
    // The size counts the data alone, without the id, the size field or the pad. A claimedSize of
    // 0 or more replaces it while the data stays as it is: Chunk("KEZ ", kez, 4000) announces 4000
    // bytes and carries 14.
    std::string c = id + Le32(static_cast<uint32_t>(claimedSize >= 0 ? claimedSize : data.size())) + data;
    // "abc" makes a chunk of 12 bytes with a size of 3: the pad keeps the next header on an even
    // offset but is not counted.
    if (data.size() & 1) c.push_back('\0');
    return c;
}

// Adds no terminating zero, so a reader has to take the name's length from the size of its chunk.
std::string Utf16Name(const std::wstring& name) {
    auto bytes = vek::text::WideToUtf16Le(name);
    return std::string(bytes.begin(), bytes.end());
}

// The four-character type comes before the sub-chunks and belongs to the list's data. A pad after
// an odd sub-chunk, as for the 7 bytes of "PICTURE", therefore counts in the list's size though
// not in the sub-chunk's own.
std::string ListFile(const std::wstring& name, const std::string& data, const std::string& type = "IMG ") {
    return Chunk("LIST", type + Chunk("NAME", Utf16Name(name)) + Chunk("DATA", data));
}

// The extra 4 is the form name. A 14-byte descriptor makes a 22-byte chunk, a RIFF size of 26 and
// a block of 34 bytes.
std::string Plain(const std::string& chunks) {
    return "RIFF" + Le32(static_cast<uint32_t>(chunks.size() + 4)) + "YSTM" + chunks;
}

// The stamped form's RIFF size counts the block after the first eight bytes,
// time stamp included (the size is at least the block size less 8).
std::string Stamped(int64_t stamp, const std::string& chunks) {
    std::string s(8, '\0');
    std::memcpy(s.data(), &stamp, 8);
    return s + "RIFF" + Le32(static_cast<uint32_t>(chunks.size() + 12)) + "YSTM" + chunks;
}

// Taken before and after a delivery, two of these sets show by their difference which files it
// added. Subfolders are not searched.
std::set<std::string> TempFiles() {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(vek::text::WideToUtf8(Yul::GetTempFolder())))
        names.insert(e.path().filename().string());
    return names;
}

// A file that cannot be opened reads as an empty string, so comparing with non-empty content also
// proves that the file exists.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class StreamPackets : public MainWndFixture {
protected:
    // Hands a block to the window as the source filter does: from the process heap.
    HRESULT Deliver(const std::string& block) {
        // An empty block still gets one byte of memory, while the size passed to the window stays
        // 0.
        BYTE* heap = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), 0, block.size() ? block.size() : 1));
        std::memcpy(heap, block.data(), block.size());
        return wnd->OnStreamMetaPacket(block.size(), heap);
    }
};

TEST_F(StreamPackets, DescriptorsAreQueuedAtTheirPosition) {
    Create();
    // The position a descriptor must take when its block has no stamp or a stamp of 0; the stamped
    // case uses another number so the two cannot be confused.
    wnd->position = 777;
    struct Case {
        const char* name;
        std::string block;
        HRESULT result;
        LONGLONG position; // of the queued descriptor, -1: nothing queued
        std::string content;
    };
    const std::string kez = "<kez>one</kez>";
    // A fault anywhere fails the whole block: with "header cut off" a complete descriptor comes
    // before the two stray bytes, yet nothing may be queued. "riff size too small" states 4 where
    // 26 would be right. "too short" passes its length of 12 because the literal contains zeros.
    const Case cases[] = {
        {"plain", Plain(Chunk("KEZ ", kez)), 0, 777, kez},
        {"stamped", Stamped(50000000, Chunk("KEZ ", kez)), 0, 50000000, kez},
        {"stamp 0 counts as none", Stamped(0, Chunk("KEZ ", kez)), 0, 777, kez},
        {"odd chunk with its pad", Plain(Chunk("JUNK", "abc") + Chunk("KEZ ", "odd")), 0, 777, "odd"},
        {"last of two descriptors", Plain(Chunk("KEZ ", "first") + Chunk("KEZ ", "second")), 0, 777, "second"},
        {"no descriptor", Plain(Chunk("JUNK", "abcd")), E_FAIL, -1, ""},
        {"chunk past the end", Plain(Chunk("KEZ ", kez, 4000)), E_FAIL, -1, ""},
        {"header cut off", Plain(Chunk("KEZ ", kez) + "KE"), E_FAIL, -1, ""},
        {"too short", std::string("RIFF\x04\0\0\0YSTM", 12), E_FAIL, -1, ""},
        {"riff size too small", "RIFF" + Le32(4) + "YSTM" + Chunk("KEZ ", kez), E_FAIL, -1, ""},
        {"other form", "RIFX" + Le32(40) + "YSTM" + Chunk("KEZ ", kez), E_FAIL, -1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each case, so that the size of 1 below counts this delivery alone.
        wnd->m_listLiveKez.clear();
        EXPECT_EQ(Deliver(c.block), c.result);
        if (c.position < 0) {
            EXPECT_TRUE(wnd->m_listLiveKez.empty());
            continue;
        }
        // Stops the test here, since front() on an empty list is undefined.
        ASSERT_EQ(wnd->m_listLiveKez.size(), 1u);
        const LiveKezInfo& info = wnd->m_listLiveKez.front();
        EXPECT_EQ(info.position, c.position);
        EXPECT_EQ(info.rewriteImages, 1);
        EXPECT_EQ(ReadFile(vek::text::WideToUtf8(info.path)), c.content);
        const std::wstring folder = Yul::GetTempFolder();
        // A result of 0 means the path begins with the private folder.
        EXPECT_EQ(info.path.compare(0, folder.size(), folder), 0);
    }
}

TEST_F(StreamPackets, CarriedFilesLandOnlyInThePrivateFolderUnderPlainNames) {
    Create();
    ScratchFolder outside;
    const std::string kez = Chunk("KEZ ", "<kez/>");
    struct Case {
        const char* name;
        std::wstring fileName;
        HRESULT result;
        bool written;
    };
    const std::wstring escape = outside.Path() + L"/escaped.png";
    // A valid descriptor follows the file in each block, so E_FAIL here comes from the refused
    // name.
    const Case cases[] = {
        {"ystm name", L"ystm://a.png", 0, true},
        {"ystm name with blanks around", L"  ystm://b.swf \n", 0, true},
        {"relative escape", L"../x.png", E_FAIL, false},
        {"ystm with an escape", L"ystm://../x.png", E_FAIL, false},
        {"ystm with a folder", L"ystm://sub/x.png", E_FAIL, false},
        {"absolute path", escape, E_FAIL, false},
        {"plain name without ystm", L"plain.png", E_FAIL, false},
        {"ystm alone", L"ystm://", E_FAIL, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Files from earlier cases may still be in the folder, hence a fresh listing for each
        // case.
        const auto before = TempFiles();
        EXPECT_EQ(Deliver(Plain(ListFile(c.fileName, "PICTURE") + kez)), c.result);
        const auto after = TempFiles();
        std::vector<std::string> added;
        for (const auto& f : after)
            if (!before.count(f)) added.push_back(f);
        // A delivery may also add the descriptor's own file, so the pictures are told apart by
        // content; this also leaves open under which name they are stored.
        size_t pictures = 0;
        for (const auto& f : added)
            if (ReadFile(vek::text::WideToUtf8(Yul::GetTempFolder()) + f) == "PICTURE") ++pictures;
        EXPECT_EQ(pictures, c.written ? 1u : 0u);
        EXPECT_FALSE(std::filesystem::exists(vek::text::WideToUtf8(escape)));
        // The folder's listing cannot show a file written one level above it, so that place is
        // looked at directly.
        EXPECT_FALSE(std::filesystem::exists(vek::text::WideToUtf8(Yul::GetTempFolder()) + "../x.png"));
    }
    // A name that is not terminated, and a data sub-chunk running past its list.
    const std::string unterminated = Chunk("LIST", "IMG " + Chunk("NAME", Utf16Name(L"ystm://c.png")) + Chunk("DATA", "ZZ"));
    EXPECT_EQ(Deliver(Plain(unterminated + kez)), 0);
    // DATA claims 999 bytes and has two, while the sizes of the list and the block are right: the
    // fault shows up only when the sub-chunk is measured against its list.
    const std::string overrun = Chunk("LIST", "IMG " + Chunk("NAME", Utf16Name(L"ystm://d.png")) + Chunk("DATA", "ZZ", 999));
    EXPECT_EQ(Deliver(Plain(overrun + kez)), E_FAIL);
    const std::string noData = Chunk("LIST", "IMG " + Chunk("NAME", Utf16Name(L"ystm://e.png")));
    EXPECT_EQ(Deliver(Plain(noData + kez)), E_FAIL);
}

// Without an address the KezURL element is left out altogether. With one, blanks surround it, so
// the reader has to trim them before judging or fetching it.
std::string LiveCommand(const std::string& type, const std::string& url = "") {
    std::string body = "<XML><LiveCMD Type=\"" + type + "\">";
    if (!url.empty()) body += "<KezURL> " + url + " </KezURL>";
    body += "</LiveCMD></XML>";
    // The text ends in a zero byte that the chunk's size includes.
    return Chunk("XML ", body + std::string(1, '\0'));
}

TEST_F(StreamPackets, LiveCommandsFetchOnlyWebAddressesAsJobs) {
    Create();
    nettest::HttpServer server([](const nettest::HttpRequest&, nettest::Peer& peer) { peer.Respond(200, "<kez>web</kez>"); });
    wnd->position = 333;
    EXPECT_EQ(Deliver(Plain(LiveCommand("kez", "file:///etc/passwd"))), E_FAIL);
    EXPECT_EQ(Deliver(Plain(LiveCommand("kez", "/home/user/secret.kez"))), E_FAIL);
    EXPECT_TRUE(wnd->m_listLiveKez.empty());
    EXPECT_EQ(Deliver(Plain(LiveCommand("kez"))), 0);
    // An unknown command type gives 1, apart from both success and E_FAIL.
    EXPECT_EQ(Deliver(Plain(LiveCommand("other"))), 1);
    EXPECT_EQ(Deliver(Plain(Chunk("XML ", "<XML><broken"))), E_FAIL);
    EXPECT_EQ(Deliver(Plain(Chunk("XML ", "<XML/>"))), E_FAIL);

    // A web address is fetched in the background; the descriptor is queued when it arrived.
    EXPECT_EQ(Deliver(Plain(LiveCommand("kez", server.Url("/live.kez")))), 0);
    // Checked before any messages are pumped: the call returns without the descriptor, and 0 means
    // no more than that the fetch was accepted.
    EXPECT_TRUE(wnd->m_listLiveKez.empty());
    ASSERT_TRUE(uitest::PumpUntil([&] { return !wnd->m_listLiveKez.empty(); }, 20000));
    EXPECT_EQ(wnd->m_listLiveKez.front().position, 333);
    EXPECT_EQ(ReadFile(vek::text::WideToUtf8(wnd->m_listLiveKez.front().path)), "<kez>web</kez>");

    // A live command wins over a descriptor after it; "null" cancels everything queued.
    EXPECT_EQ(Deliver(Plain(LiveCommand("null") + Chunk("KEZ ", "<kez/>"))), 0);
    EXPECT_TRUE(wnd->m_listLiveKez.empty());

    // "null" also cancels a descriptor still being fetched: it is never queued.
    EXPECT_EQ(Deliver(Plain(LiveCommand("kez", server.Url("/late.kez")))), 0);
    EXPECT_EQ(Deliver(Plain(LiveCommand("null"))), 0);
    ASSERT_TRUE(uitest::PumpUntil([&] { return wnd->m_cancelledKezDownloads.empty(); }, 20000));
    // The condition is never true, so this pumps messages for the full 300 ms and gives a wrongly
    // queued descriptor time to appear.
    uitest::PumpUntil([] { return false; }, 300);
    EXPECT_TRUE(wnd->m_listLiveKez.empty()) << "a cancelled descriptor was queued";
}

TEST(StreamPacketReading, NamesAndAddresses) {
    // An empty result means the name is refused. Blanks are trimmed at the ends but kept inside,
    // and the prefix must stand at the start in lower case.
    const struct {
        std::wstring in;
        std::wstring out;
    } names[] = {
        {L"ystm://a.png", L"a.png"}, {L" ystm://a b.png ", L"a b.png"}, {L"ystm://..", L""}, {L"ystm://.", L""},
        {L"ystm://a\\b", L""},       {L"YSTM://a.png", L""},            {L"x/ystm://a.png", L""},
    };
    for (const auto& n : names) EXPECT_EQ(mainwnd::StreamFileName(n.in), n.out) << vek::text::WideToUtf8(n.in);
    EXPECT_TRUE(mainwnd::IsFetchableKezUrl(L"HTTPS://host/a.kez"));
    EXPECT_TRUE(mainwnd::IsFetchableKezUrl(L"www.host.com/a.kez"));
    EXPECT_FALSE(mainwnd::IsFetchableKezUrl(L"ftp://host/a.kez"));
    EXPECT_FALSE(mainwnd::IsFetchableKezUrl(L"C:/a.kez"));
}

} // namespace streampacket_test
