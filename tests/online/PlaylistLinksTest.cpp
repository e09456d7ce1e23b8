// What the entries of a playlist lead to, by where the list came from; list
// text in UTF-16 and with long lines; FIFOs named as lists or entries; and
// lists read on the fetcher's thread: behind a slow server, cancelled, in
// the order they were asked for.

#include "online/PlayListMain.h"
#include "online/PlaylistLinks.h"

#include "engine/CheckMediaFormat.h"
#include "platform/user/UserLayer.h"
#include "tests/common/FixtureTools.h"
#include "tests/common/TestWaitScale.h"
#include "tests/online/OnlineTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace playlist_links_test {

using onlinetest::Paths;
using onlinetest::U8;
using onlinetest::W;

PlaylistAddRequest ListAdd(const std::wstring& path) {
    PlaylistAddRequest request;
    request.strTitle = L"list";
    request.strPath = path;
    request.bProbe = 1;
    return request;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// ---- URL references ----

TEST(PlaylistLinks, ReferencesResolveAgainstTheListsAddress) {
    const std::wstring base = L"http://a.example/b/c/d;p?q";
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"g", L"http://a.example/b/c/g"},
        {L"./g", L"http://a.example/b/c/g"},
        {L"g/", L"http://a.example/b/c/g/"},
        {L"/g", L"http://a.example/g"},
        {L"//g", L"http://g/"},
        {L"?y", L"http://a.example/b/c/d;p?y"},
        {L"g?y#s", L"http://a.example/b/c/g?y#s"},
        {L"..", L"http://a.example/b/"},
        {L"../g", L"http://a.example/b/g"},
        {L"../..", L"http://a.example/"},
        {L"../../g", L"http://a.example/g"},
        // Never above the root of the list's host.
        {L"../../../g", L"http://a.example/g"},
        {L"../../../../etc/passwd", L"http://a.example/etc/passwd"},
        {L"/./g/../h", L"http://a.example/h"},
        {L"rtsp://cam.example/x/../y", L"rtsp://cam.example/y"},
    };
    for (const auto& [reference, expected] : cases)
        EXPECT_EQ(vek::online::ResolveUrlReference(base, reference), expected) << U8(reference);
    EXPECT_EQ(vek::online::ResolveUrlReference(L"/local/list.m3u", L"a.mp3"), L"");
}

TEST(PlaylistLinks, SchemesAreReadWithoutCase) {
    EXPECT_EQ(vek::online::UrlScheme(L"VEKCMD://x"), L"vekcmd");
    EXPECT_EQ(vek::online::UrlScheme(L"C:\\Movies\\a.avi"), L""); // a drive
    EXPECT_EQ(vek::online::UrlScheme(L"a/b:c"), L"");
    EXPECT_TRUE(vek::online::IsPlayableStreamAddress(L"HTTPS://Media.Example/a.mkv"));
    EXPECT_FALSE(vek::online::IsPlayableStreamAddress(L"http://"));
    EXPECT_FALSE(vek::online::IsPlayableStreamAddress(L"httpx://a"));
    EXPECT_EQ(vek::online::FileUrlToPath(L"file:///tmp/a%20b%C3%A9.mp3"), L"/tmp/a b\u00e9.mp3");
    EXPECT_EQ(vek::online::FileUrlToPath(L"FILE://localhost/x.mp3"), L"/x.mp3");
    EXPECT_EQ(vek::online::FileUrlToPath(L"file://other.host/x.mp3"), L"");
    EXPECT_EQ(vek::online::FileUrlToPath(L"file:///x%00y.mp3"), L"");
}

// ---- entries by where the list came from ----

class PlaylistEntries : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = std::make_unique<nettest::HttpServer>(
            [this](const nettest::HttpRequest& request, nettest::Peer& peer) {
                std::lock_guard<std::mutex> guard(lock_);
                auto it = bodies_.find(request.target);
                if (it == bodies_.end())
                    peer.Respond(404, "missing");
                else
                    peer.Respond(200, it->second);
            });
    }
    void Serve(const std::string& target, const std::string& body) {
        std::lock_guard<std::mutex> guard(lock_);
        bodies_[target] = body;
    }
    std::wstring Url(const std::string& path) const { return server_->WideUrl(path); }
    std::string Folder() const { return dir.path(); }

    fixture::ScratchDir dir;
    std::unique_ptr<nettest::HttpServer> server_;
    std::mutex lock_;
    std::map<std::string, std::string> bodies_;
};

// One line of a list, and what it adds from a list on disk and from a list
// behind an address (empty: nothing). "{dir}" is the folder of the list on
// disk, "{url}" the address of the folder of the list on the network.
struct EntryCase {
    const char* line;
    const char* onDisk;
    const char* fromNetwork;
};

const EntryCase kEntryCases[] = {
    {"a.mp3", "{dir}/a.mp3", "{url}/dir/a.mp3"},
    {"sub/b.mp3", "{dir}/sub/b.mp3", "{url}/dir/sub/b.mp3"},
    {"../up.mp3", "{dir}/../up.mp3", "{url}/up.mp3"},
    {"../../../../etc/passwd.mp3", "{dir}/../../../../etc/passwd.mp3", "{url}/etc/passwd.mp3"},
    {"/abs/c.mp3", "/abs/c.mp3", "{url}/abs/c.mp3"},
    {"//other.example/d.mp3", "//other.example/d.mp3", "http://other.example/d.mp3"},
    {"http://media.example/e.mp3", "http://media.example/e.mp3", "http://media.example/e.mp3"},
    {"HTTPS://Media.Example/f.mkv", "HTTPS://Media.Example/f.mkv", "HTTPS://Media.Example/f.mkv"},
    {"rtsp://cam.example/1", "rtsp://cam.example/1", "rtsp://cam.example/1"},
    {"mms://radio.example/x", "mms://radio.example/x", "mms://radio.example/x"},
    {"file:///tmp/a%20b.mp3", "/tmp/a b.mp3", ""},
    {"javascript:alert(1)", "", ""},
    {"data:video/mp4;base64,AAAA", "", ""},
    {"pipe:0", "", ""},
    {"concat:/a.mp4|/b.mp4", "", ""},
    {"vekcmd:///add%20/etc/passwd", "", ""},
    {"VEKCMD://x", "", ""},
    {"jamak://evil.example/a.smi", "", ""},
    {"veklogo://evil.example/l.jpg", "", ""},
    {"C:\\Movies\\drive.avi", "C:\\Movies\\drive.avi", ""},
    {"\\\\server\\share\\x.avi", "\\\\server\\share\\x.avi", ""},
};

std::wstring Expand(const char* pattern, const std::string& dir, const std::string& url) {
    std::string text = pattern;
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"{dir}", dir}, {"{url}", url}}) {
        const size_t at = text.find(key);
        if (at != std::string::npos) text.replace(at, key.size(), value);
    }
    return W(text);
}

TEST_F(PlaylistEntries, M3uLinesLeadWhereTheirListMayName) {
    std::string lines;
    for (const EntryCase& c : kEntryCases)
        lines += std::string(c.line) + "\n";
    const std::string local = Folder() + "/list.m3u";
    WriteBytes(local, lines);
    Serve("/dir/list.m3u", lines);
    const std::string root = U8(Url("/"));
    for (const bool network : {false, true}) {
        SCOPED_TRACE(network ? "a list from the network" : "a list on disk");
        CPlayListMain list;
        EXPECT_EQ(list.AddPlaylistFile(ListAdd(network ? Url("/dir/list.m3u") : W(local))), 1);
        std::vector<std::wstring> expected;
        for (const EntryCase& c : kEntryCases) {
            const char* want = network ? c.fromNetwork : c.onDisk;
            if (*want) expected.push_back(Expand(want, Folder(), root.substr(0, root.size() - 1)));
        }
        EXPECT_EQ(Paths(list), expected);
    }
}

// The other readers follow the same rules for a list from the network.
TEST_F(PlaylistEntries, PlsAsxAndReferenceEntriesFromTheNetwork) {
    Serve("/dir/list.pls", "[playlist]\nNumberOfEntries=4\nFile1=rel.mp3\nFile2=/etc/passwd\nFile3=pipe:0\n"
                           "File4=javascript:x\n");
    Serve("/dir/list.asx",
          "<asx><entry><ref href=\"rel.mp3\"/></entry><entry><ref href=\"file:///etc/passwd\"/>"
          "</entry><entry><ref href=\"data:text/plain,x\"/></entry>"
          "<entry><ref href=\"C:\\Windows\\win.ini\"/></entry></asx>");
    Serve("/dir/list.ref.asx", "[Reference]\nRef1=rel.wmv\nRef2=concat:/a|/b\n");
    const std::string root = U8(Url("/"));
    const std::wstring folder = W(root) + L"dir/";
    // The PLS reader reads relative entries (and a path, which a server names
    // as one of its own) against the list's address.
    CPlayListMain pls;
    EXPECT_EQ(pls.AddPlaylistFile(ListAdd(Url("/dir/list.pls"))), 1);
    EXPECT_EQ(Paths(pls), (std::vector<std::wstring>{folder + L"rel.mp3", W(root) + L"etc/passwd"}));
    CPlayListMain asx;
    EXPECT_EQ(asx.AddPlaylistFile(ListAdd(Url("/dir/list.asx"))), 1);
    EXPECT_EQ(Paths(asx), (std::vector<std::wstring>{folder + L"rel.mp3"}));
    CPlayListMain ref;
    EXPECT_EQ(ref.AddPlaylistFile(ListAdd(Url("/dir/list.ref.asx"))), 1);
    EXPECT_EQ(Paths(ref), (std::vector<std::wstring>{folder + L"rel.wmv"}));
}

// ---- list text ----

TEST_F(PlaylistEntries, AnOverlongLineIsOneEntry) {
    const std::string longName = "/m/" + std::string(1500, 'x') + ".mp3";
    const std::string hugeName = "/m/" + std::string(100000, 'y') + ".mp3";
    const std::string m3u = Folder() + "/long.m3u";
    WriteBytes(m3u, longName + "\n" + hugeName + "\n/m/after.mp3\n");
    CPlayListMain list;
    EXPECT_EQ(list.AddPlaylistFile(ListAdd(W(m3u))), 1);
    ASSERT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list.m_arrItems[0]->m_strPath, W(longName));
    // An entry keeps the first 2,079 characters of a longer path.
    EXPECT_EQ(list.m_arrItems[1]->m_strPath, W(hugeName.substr(0, 2079)));
    EXPECT_EQ(list.m_arrItems[2]->m_strPath, L"/m/after.mp3");
}

std::string Utf16(const std::wstring& text, bool little) {
    std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
    for (const wchar_t c : text) {
        std::u16string units;
        if (c > 0xFFFF) {
            units += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            units += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            units += static_cast<char16_t>(c);
        }
        for (const char16_t u : units) {
            const char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
            out += little ? std::string{lo, hi} : std::string{hi, lo};
        }
    }
    return out;
}

TEST_F(PlaylistEntries, ListsInUtf16AndUtf8WithByteOrderMarksAreRead) {
    const std::wstring text =
        L"#EXTM3U\r\n/m/caf\u00e9.mp3\r\nhttp://media.example/\u97f3\u697d.mp3\r\n/m/\U0001F3B5.mp3\r\n";
    const std::vector<std::wstring> expected = {L"/m/caf\u00e9.mp3", L"http://media.example/\u97f3\u697d.mp3",
                                                L"/m/\U0001F3B5.mp3"};
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"utf16le.m3u", Utf16(text, true)},
        {"utf16be.m3u", Utf16(text, false)},
        {"utf8bom.m3u", "\xEF\xBB\xBF" + U8(text)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Folder() + "/" + c.name;
        WriteBytes(path, c.bytes);
        EXPECT_EQ(ProbePlaylistFormat(W(path)), MediaFormat::PlaylistM3u);
        CPlayListMain list;
        EXPECT_EQ(list.AddPlaylistFile(ListAdd(W(path))), 1);
        EXPECT_EQ(Paths(list), expected);
    }
    // A text list of any name that begins with an address, in UTF-16.
    const std::string txt = Folder() + "/stations.txt";
    WriteBytes(txt, Utf16(L"http://radio.example/one\r\nhttp://radio.example/two\r\n", true));
    EXPECT_EQ(ProbePlaylistFormat(W(txt)), MediaFormat::PlaylistM3u);
    CPlayListMain list;
    EXPECT_EQ(list.AddPlaylistFile(ListAdd(W(txt))), 1);
    EXPECT_EQ(Paths(list),
              (std::vector<std::wstring>{L"http://radio.example/one", L"http://radio.example/two"}));
    // A zero character in UTF-16 still marks a file that is no text.
    const std::string binary = Folder() + "/binary.m3u";
    WriteBytes(binary, Utf16(L"/m/a.mp3\n", true) + std::string(2, '\0') + "x");
    EXPECT_EQ(ProbePlaylistFormat(W(binary)), MediaFormat::PlaylistNone);
}

// ---- FIFOs ----

// Rescues a reader that waits on the FIFO: after a grace of several seconds
// it opens the other end (so that the test ends instead of hanging) and counts
// each rescue. A reader whose open never waits finishes well within the grace
// and is never rescued; a look that opens and closes at once is no rescue.
class FifoGuard {
public:
    explicit FifoGuard(std::string path) : path_(std::move(path)) {
        thread_ = std::thread([this] {
            std::unique_lock lock(mutex_);
            if (wake_.wait_for(lock, std::chrono::seconds(10), [this] { return stop_; })) return;
            while (!stop_) {
                lock.unlock();
                const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    ++rescues_;
                    ::close(fd);
                }
                lock.lock();
                wake_.wait_for(lock, std::chrono::milliseconds(5), [this] { return stop_; });
            }
        });
    }
    ~FifoGuard() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    int Rescues() const { return rescues_; }

private:
    std::string path_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::atomic<int> rescues_{0};
    std::thread thread_;
};

TEST_F(PlaylistEntries, FifosAreNeitherProbedNorRead) {
    const std::string list = Folder() + "/fifo.m3u";
    const std::string entry = Folder() + "/stream.pls";
    ASSERT_EQ(::mkfifo(list.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(entry.c_str(), 0600), 0);
    FifoGuard listGuard(list), entryGuard(entry);
    EXPECT_EQ(ProbePlaylistFormat(W(list)), MediaFormat::PlaylistNone);
    CPlayListMain direct;
    EXPECT_EQ(direct.ReadM3uPlaylist(L"", W(list), L""), 0);
    // Named in a list, the FIFO is an entry like any file.
    const std::string named = Folder() + "/names.m3u";
    WriteBytes(named, "stream.pls\n");
    CPlayListMain model;
    EXPECT_EQ(model.AddPlaylistFile(ListAdd(W(named))), 1);
    EXPECT_EQ(Paths(model), (std::vector<std::wstring>{W(entry)}));
    EXPECT_EQ(listGuard.Rescues(), 0);
    EXPECT_EQ(entryGuard.Rescues(), 0);
}

// An entry holding a NUL would name the file before the NUL: every reader
// drops it and keeps the entries around it, whether the list is on disk or
// behind an address; an add naming such a path itself is refused.
TEST_F(PlaylistEntries, EntriesHoldingANulAreDropped) {
    const std::string nul("\0", 1);
    const std::string victim = Folder() + "/movie.mp4";
    WriteBytes(victim, "not really a movie");
    // The M3U reader takes a zero in the first 1,024 bytes for a binary file:
    // a long comment comes first.
    const std::string m3u = "#" + std::string(1100, 'c') + "\n" + victim + nul + ".x\n" + "kept.mp3\n";
    const std::string pls = "[playlist]\nNumberOfEntries=2\nFile1=" + victim + nul + ".x\nFile2=kept.mp3\n";
    const std::string ref = "[Reference]\nRef1=" + victim + nul + ".x\nRef2=" + Folder() + "/kept.mp3\n";
    const std::string utf16 =
        Utf16(L"#" + std::wstring(600, L'c') + L"\n" + W(victim) + std::wstring(1, L'\0') + L".x\nkept.mp3\n", true);
    const std::pair<const char*, std::string> lists[] = {
        {"nul.m3u", m3u}, {"nul-utf16.m3u", utf16}, {"nul.pls", pls}, {"nul.asx", ref}};
    for (const auto& [name, bytes] : lists) {
        SCOPED_TRACE(name);
        WriteBytes(Folder() + "/" + name, bytes);
        CPlayListMain list;
        EXPECT_EQ(list.AddPlaylistFile(ListAdd(W(Folder() + "/" + name))), 1);
        EXPECT_EQ(Paths(list), (std::vector<std::wstring>{W(Folder() + "/kept.mp3")}));
    }
    Serve("/dir/nul.m3u", "#" + std::string(1100, 'c') + "\nrel" + nul + ".mp3\nrel.mp3\n");
    CPlayListMain network;
    EXPECT_EQ(network.AddPlaylistFile(ListAdd(Url("/dir/nul.m3u"))), 1);
    EXPECT_EQ(Paths(network), (std::vector<std::wstring>{Url("/dir/rel.mp3")}));

    std::wstring resolved = L"unchanged";
    EXPECT_FALSE(vek::online::ResolvePlaylistEntry(W(victim) + std::wstring(1, L'\0'), L"", L"", resolved));
    EXPECT_FALSE(vek::online::ResolvePlaylistEntry(std::wstring(L"http://h/a\0b", 12), L"", L"", resolved));

    CPlayListMain direct;
    PlaylistAddRequest add;
    add.strPath = W(victim) + std::wstring(1, L'\0') + L".x";
    EXPECT_EQ(direct.AddPlaylistFile(add), 0);
    add.strPath = W(victim);
    add.strSubtitle = W(victim) + std::wstring(1, L'\0') + L".srt";
    EXPECT_EQ(direct.AddPlaylistFile(add), 0);
    EXPECT_EQ(direct.GetCount(), 0);
    EXPECT_TRUE(std::filesystem::exists(victim));
}

// ---- lists read on the fetcher's thread ----

// A window that hands the fetcher's messages to its playlist.
class FetchWindow {
public:
    static constexpr UINT kMessage = WM_APP + 41;
    explicit FetchWindow(CPlayListMain& list) {
        static const ATOM atom = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = &FetchWindow::Proc;
            wc.lpszClassName = L"PlaylistFetchTest";
            return RegisterClassW(&wc);
        }();
        (void)atom;
        hwnd_ = CreateWindowExW(0, L"PlaylistFetchTest", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                                nullptr);
        Current() = &list;
        list.SetFetchWindow(hwnd_, kMessage);
    }
    ~FetchWindow() {
        DestroyWindow(hwnd_);
        Current() = nullptr;
    }

private:
    static CPlayListMain*& Current() {
        static CPlayListMain* list = nullptr;
        return list;
    }
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        if (msg == kMessage && Current()) {
            Current()->DrainFetched();
            return 0;
        }
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    HWND hwnd_ = nullptr;
};

// A server whose lists wait until the test lets them go, and which notes
// when a client leaves a request it has not answered.
class HeldServer {
public:
    HeldServer()
        : server_([this](const nettest::HttpRequest& request, nettest::Peer& peer) {
              {
                  std::unique_lock<std::mutex> guard(lock_);
                  ++asked_;
                  changed_.notify_all();
                  if (request.target == "/stall.m3u") {
                      guard.unlock();
                      peer.WaitForClientToLeave();
                      guard.lock();
                      ++left_;
                      changed_.notify_all();
                      return;
                  }
                  changed_.wait(guard, [this] { return released_; });
              }
              peer.Respond(200, "one.mp3\ntwo.mp3\n");
          }) {}
    ~HeldServer() {
        Release();
        server_.Stop();
    }
    void Release() {
        std::lock_guard<std::mutex> guard(lock_);
        released_ = true;
        changed_.notify_all();
    }
    bool WaitAsked(int count) {
        std::unique_lock<std::mutex> guard(lock_);
        return changed_.wait_for(guard, std::chrono::milliseconds(vektest::ScaledWaitMs(10000)),
                                 [&] { return asked_ >= count; });
    }
    bool WaitLeft(int ms) {
        std::unique_lock<std::mutex> guard(lock_);
        return changed_.wait_for(guard, std::chrono::milliseconds(ms), [&] { return left_ > 0; });
    }
    std::wstring Url(const std::string& path) const { return server_.WideUrl(path); }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    int asked_ = 0, left_ = 0;
    bool released_ = false;
    nettest::HttpServer server_;
};

class PlaylistFetches : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Headless)); }
    fixture::ScratchDir dir;
};

TEST_F(PlaylistFetches, AListBehindTheNetworkComesAfterTheAddReturns) {
    HeldServer server;
    CPlayListMain list;
    FetchWindow window(list);
    // The add returns while the server has not answered.
    EXPECT_EQ(list.AddPlaylistFile(ListAdd(server.Url("/held.m3u"))), 0);
    ASSERT_TRUE(server.WaitAsked(1));
    EXPECT_TRUE(list.FetchesPending());
    // An add behind it waits its turn, so that the entries keep their order.
    PlaylistAddRequest plain;
    plain.strTitle = L"after";
    plain.strPath = L"/m/after.mp3";
    EXPECT_EQ(list.AddPlaylistFile(plain), 0);
    EXPECT_EQ(list.GetCount(), 0);
    server.Release();
    ASSERT_TRUE(onlinetest::PumpUntil([&] { return list.GetCount() == 3 && !list.FetchesPending(); }));
    const std::wstring base = server.Url("/");
    EXPECT_EQ(Paths(list),
              (std::vector<std::wstring>{base + L"one.mp3", base + L"two.mp3", L"/m/after.mp3"}));
}

TEST_F(PlaylistFetches, CancellingEndsTheDownloadUnderWay) {
    for (const bool byDestroying : {false, true}) {
        SCOPED_TRACE(byDestroying ? "the model goes" : "the adds are cancelled");
        HeldServer server;
        auto list = std::make_unique<CPlayListMain>();
        auto window = std::make_unique<FetchWindow>(*list);
        EXPECT_EQ(list->AddPlaylistFile(ListAdd(server.Url("/stall.m3u"))), 0);
        ASSERT_TRUE(server.WaitAsked(1));
        if (byDestroying) {
            list.reset();
        } else {
            list->CancelFetches();
            EXPECT_FALSE(list->FetchesPending());
        }
        // The connection is closed at once, not when the server gives up.
        EXPECT_TRUE(server.WaitLeft(vektest::ScaledWaitMs(2000)));
        if (list) {
            onlinetest::PumpUntil([] { return false; }, 200);
            EXPECT_EQ(list->GetCount(), 0);
        }
        window.reset();
    }
}

TEST_F(PlaylistFetches, AListOnDiskIsInTheListWhenTheAddReturns) {
    const std::string m3u = dir.path() + "/short.m3u";
    WriteBytes(m3u, "a.mp3\nb.mp3\n");
    CPlayListMain list;
    FetchWindow window(list);
    EXPECT_EQ(list.AddPlaylistFile(ListAdd(W(m3u))), 1);
    EXPECT_EQ(Paths(list), (std::vector<std::wstring>{W(dir.path() + "/a.mp3"), W(dir.path() + "/b.mp3")}));
    EXPECT_FALSE(list.FetchesPending());
    // Removing everything drops what an add still brings.
    list.RemoveAll();
    EXPECT_EQ(list.GetCount(), 0);
}

} // namespace playlist_links_test
