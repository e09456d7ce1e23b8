// The cache file's download of a large file from nginx on loopback, against
// curl fetching the same file into the same folder, alternating in one run.
// Prints the ratio of the median wall times and checks both copies.
//
//   bench_ynf_transport [megabytes] [rounds]   (defaults: 256 and 3)
// Quick mode (VEK_BENCH_QUICK=1): 4 MB, one round, no curl.

#include "filters/ynf/YHttpCacheFile.h"

#include "bench/BenchQuick.h"
#include "tests/platform/net/TestServer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Takes its own copy, so sorting leaves the caller's order alone. The list must not be empty. With
// an even count it gives the upper of the two middle values: of four times it takes index 2, the
// third smallest.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Compares in steps of 1 MiB, so memory use does not grow with the file. A file that cannot be
// opened reads zero bytes without reaching its end, so it counts as different, even against
// another such file.
bool SameBytes(const std::string& a, const std::string& b) {
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    std::vector<char> ba(1 << 20), bb(1 << 20);
    for (;;) {
        fa.read(ba.data(), std::streamsize(ba.size()));
        fb.read(bb.data(), std::streamsize(bb.size()));
        // Unequal counts mean that one file ended earlier, so the lengths differ.
        if (fa.gcount() != fb.gcount()) return false;
        if (fa.gcount() == 0) return fa.eof() && fb.eof();
        if (!std::equal(ba.begin(), ba.begin() + fa.gcount(), bb.begin())) return false;
    }
}

} // namespace

int main(int argc, char** argv) {
    const bool quick = bench::Quick();
    // Quick mode ignores both arguments.
    const long megabytes = quick ? 4 : argc > 1 ? std::atol(argv[1]) : 256;
    const int rounds = quick ? 1 : argc > 2 ? std::atoi(argv[2]) : 3;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ynfbench-XXXXXX";
    // mkdtemp fills in the X characters inside pattern itself and returns a pointer into it, hence
    // the copy into dir.
    const char* made = mkdtemp(pattern.data());
    if (!made) return 1;
    const std::string dir = made;
    const std::string file = dir + "/big.bin";
    {
        // Incompressible-looking bytes, written in pieces.
        std::ofstream out(file, std::ios::binary);
        const std::string piece = nettest::Pattern(1 << 20, 5);
        for (long i = 0; i < megabytes; ++i) out.write(piece.data(), std::streamsize(piece.size()));
    }
    const int port = nettest::FreePort();
    const std::string conf = dir + "/nginx.conf";
    // The unnamed stream is closed at the end of this statement, so the whole configuration is on
    // disk before nginx reads it. The pid, log and temporary paths all point into the new folder,
    // so nginx needs no write access to its usual ones.
    std::ofstream(conf) << "daemon off;\nmaster_process off;\nworker_processes 1;\npid " << dir
                        << "/nginx.pid;\nerror_log " << dir << "/error.log;\nevents { worker_connections 64; }\n"
                        << "http {\n  access_log off;\n  sendfile on;\n  client_body_temp_path " << dir
                        << "/body;\n  proxy_temp_path " << dir << "/proxy;\n  fastcgi_temp_path " << dir
                        << "/fcgi;\n  uwsgi_temp_path " << dir << "/uwsgi;\n  scgi_temp_path " << dir
                        << "/scgi;\n  server { listen 127.0.0.1:" << port << "; root " << dir << "; }\n}\n";
    nettest::ChildProcess nginx;
    if (!nginx.Start({"/usr/sbin/nginx", "-p", dir, "-e", dir + "/error.log", "-c", conf}, dir + "/out.log") ||
        !nettest::WaitForPort(port)) {
        std::fprintf(stderr, "nginx did not start\n");
        return 1;
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/big.bin";
    const std::string curlOut = dir + "/curl.bin";
    std::vector<double> ours, curl;
    bool ok = true;
    for (int round = 0; round < rounds; ++round) {
        {
            vek::ynf::YHttpCacheFile cache;
            const auto t0 = std::chrono::steady_clock::now();
            if (!cache.OpenUrl(url.c_str(), 0)) return 1;
            // Returns once the downloaded end has reached the total length, so the time covers
            // opening the URL and the whole transfer, but not the comparison below.
            cache.WaitForData([&] { return cache.GetDownloadedEnd() >= cache.GetTotalLength(); });
            ours.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
            const auto names = cache.CacheFileNames();
            // The length is checked before the bytes: 256 MB must give 256 << 20 = 268435456.
            // After one failure ok stays false and later rounds skip their comparisons.
            ok = ok && cache.GetDownloadedEnd() == long(megabytes) << 20 && !names.empty() && SameBytes(names[0], file);
        }
        if (!quick) {
            const std::string command = "curl -s -o " + curlOut + " " + url;
            const auto t0 = std::chrono::steady_clock::now();
            // The measured time includes starting the shell and curl.
            const int status = std::system(command.c_str());
            curl.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
            ok = ok && status == 0 && SameBytes(curlOut, file);
            ::unlink(curlOut.c_str());
        }
    }
    nginx.Stop();
    std::remove(file.c_str());
    if (!ok) {
        std::fprintf(stderr, "a copy differs from the served file\n");
        return 1;
    }
    std::printf("BENCH ynf.cache_download.seconds %.3f s\n", Median(ours));
    // In quick mode the curl list is empty, and Median needs at least one value.
    if (quick) return 0;
    std::printf("BENCH ynf.cache_download.curl_seconds %.3f s\n", Median(curl));
    // Above 1 the cache file is slower: 0.30 s against 0.25 s prints 1.200.
    std::printf("BENCH ynf.cache_download.ratio_to_curl %.3f ratio\n", Median(ours) / Median(curl));
    return 0;
}
