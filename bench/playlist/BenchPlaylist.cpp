// Loading playlists of existing local files into the playlist model while it
// fills the skin's list box, as opening a playlist from the player does.
//
// Each playlist (M3U, PLS, ASX) names N empty files made for the run; one
// round clears the model and adds the playlist with probing, so that every
// entry goes through the same add (probe, duplicate check, list-box row) as
// an entry opened on its own. The 1,000-entry M3U load is the model's own
// reference: a load that grows faster than its entries (a duplicate search
// walking the list, a list refill per entry) shows as a ratio above 1.
// 1,000 and 10,000 entries alternate in one run, many rounds; the shortest
// time of each counts.
//
// The output is checked: after every round the model holds every file once,
// in the playlist's order, and the list box one row per entry.
//
// BENCH playlist.m3u_10000.ms                 10,000 entries from an M3U file
// BENCH playlist.pls_10000.ms                 10,000 entries from a PLS file
// BENCH playlist.asx_10000.ms                 10,000 entries from an ASX file
// BENCH playlist.m3u_1000.ms                  1,000 entries from an M3U file
// BENCH playlist.m3u_10000.ratio_to_1000      the 10,000 load against 10 x the 1,000 load

#include "online/PlayListMain.h"

#include "bench/BenchQuick.h"

#include "skin/YXConListBox.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

const int kRounds = bench::QuickOr(1, 7);

struct BenchPlaylistSet {
    std::filesystem::path dir;
    std::vector<std::string> files;
    std::string m3u, pls, asx;
};

std::wstring BenchWide(const std::string& text) {
    return std::wstring(text.begin(), text.end()); // the names made here are ASCII
}

void BenchWrite(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

BenchPlaylistSet MakeBenchSet(const std::filesystem::path& root, int count) {
    BenchPlaylistSet set;
    set.dir = root / ("n" + std::to_string(count));
    std::filesystem::create_directories(set.dir / "media");
    std::string m3u = "#EXTM3U\n", pls = "[playlist]\n", asx = "<asx version=\"3.0\">\n";
    for (int i = 0; i < count; ++i) {
        const std::string file = (set.dir / "media" / ("clip " + std::to_string(i) + ".avi")).string();
        BenchWrite(file, "");
        set.files.push_back(file);
        m3u += file + "\n";
        pls += "File" + std::to_string(i + 1) + "=" + file + "\nTitle" + std::to_string(i + 1) + "=clip " +
               std::to_string(i) + "\n";
        asx += "<entry><title>clip " + std::to_string(i) + "</title><ref href=\"" + file + "\"/></entry>\n";
    }
    pls += "NumberOfEntries=" + std::to_string(count) + "\nVersion=2\n";
    asx += "</asx>\n";
    set.m3u = (set.dir / "list.m3u").string();
    set.pls = (set.dir / "list.pls").string();
    set.asx = (set.dir / "list.asx").string();
    BenchWrite(set.m3u, m3u);
    BenchWrite(set.pls, pls);
    BenchWrite(set.asx, asx);
    return set;
}

// One load: the model emptied, then the playlist added with probing. Returns
// milliseconds; exits when the model or its list box does not hold the files.
double LoadOnce(CPlayListMain& list, YXCustomListBox& box, const BenchPlaylistSet& set, const std::string& playlist) {
    list.RemoveAll();
    PlaylistAddRequest request;
    request.strPath = BenchWide(playlist);
    request.bProbe = 1;
    const auto t0 = std::chrono::steady_clock::now();
    const int result = list.AddPlaylistFile(request);
    const auto t1 = std::chrono::steady_clock::now();
    bool ok = result != 0 && list.GetCount() == static_cast<int>(set.files.size()) &&
              box.items.size() == set.files.size();
    for (size_t i = 0; ok && i < set.files.size(); ++i) ok = list.m_arrItems[i]->m_strPath == BenchWide(set.files[i]);
    if (!ok) {
        std::fprintf(stderr, "bench_playlist: %s loaded %d of %zu entries (list box %zu rows)\n", playlist.c_str(),
                     list.GetCount(), set.files.size(), box.items.size());
        std::exit(1);
    }
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

} // namespace

int main() {
    char pattern[] = "/tmp/bench_playlist.XXXXXX";
    if (!::mkdtemp(pattern)) {
        std::perror("bench_playlist: mkdtemp");
        return 1;
    }
    const std::filesystem::path root(pattern);
    const BenchPlaylistSet small = MakeBenchSet(root, 1000);
    const BenchPlaylistSet large = MakeBenchSet(root, 10000);

    double m3uSmall = 1e30, m3uLarge = 1e30, plsLarge = 1e30, asxLarge = 1e30;
    {
        YXCustomListBox box{nullptr};
        CPlayListMain list;
        list.SetListControl(&box);
        for (int round = 0; round < kRounds; ++round) {
            m3uSmall = std::min(m3uSmall, LoadOnce(list, box, small, small.m3u));
            m3uLarge = std::min(m3uLarge, LoadOnce(list, box, large, large.m3u));
            plsLarge = std::min(plsLarge, LoadOnce(list, box, large, large.pls));
            asxLarge = std::min(asxLarge, LoadOnce(list, box, large, large.asx));
        }
        list.RemoveAll();
        list.SetListControl(nullptr);
    }
    std::printf("BENCH playlist.m3u_10000.ms %.2f ms\n", m3uLarge);
    std::printf("BENCH playlist.pls_10000.ms %.2f ms\n", plsLarge);
    std::printf("BENCH playlist.asx_10000.ms %.2f ms\n", asxLarge);
    std::printf("BENCH playlist.m3u_1000.ms %.2f ms\n", m3uSmall);
    std::printf("BENCH playlist.m3u_10000.ratio_to_1000 %.3f ratio\n", m3uLarge / (10.0 * m3uSmall));
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return 0;
}
