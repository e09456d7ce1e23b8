/*
 * Gives MP4 tests three kinds of help: expected values parsed from ffprobe's text output, an HTTP
 * server whose log shows which byte ranges a client asked for, and movies assembled byte by byte
 * in memory. The probing functions share one path, running a shell command and scanning what it
 * prints. The server object writes its configuration into the caller's folder, starts the child
 * process and answers later questions by rereading the log from disk. Movies are built from the
 * inside out, so each enclosing box takes its length from finished contents, and chunk offsets are
 * settled once the header's length is known.
 */
#pragma once
// MP4 test media made with ffmpeg, ffprobe's packets as the oracle, nginx
// on loopback with a log of the ranged requests, and a small box builder for
// hand-made movies.

#include "tests/common/TestWaitScale.h"
#include "tests/filters/ynf/YnfTestSupport.h"
#include "tests/platform/net/TestServer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace mp4test {

// Standard output only. The exit status is dropped, so a command that could not run and one that
// printed nothing both give an empty string, which the callers turn into empty or zero results.
inline std::string RunOutput(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    ::pclose(p);
    return out;
}

// The path is tested as given, without a PATH search, so pass a full path rather than a bare tool
// name.
inline bool HaveTool(const char* path) {
    return ::access(path, X_OK) == 0;
}

// A file that is missing or empty gives an empty string, which lets the log be read before nginx
// has written anything.
inline std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

struct ProbePacket {
    // In units of the stream's time base, not seconds; ProbeTimeBase gives the factor.
    int64_t dts = 0;
    uint32_t size = 0;
    bool key = false;
};

// ffprobe's packets of one stream in file order.
inline std::vector<ProbePacket> ProbePackets(const std::string& file, int stream, const std::string& intervals = "") {
    // The stream number is the index among all streams of the file, not among those of one type.
    // The file name goes to the shell in single quotes, so it may hold spaces but no single quote.
    std::string command = "ffprobe -v error -select_streams " + std::to_string(stream) +
                          " -show_entries packet=dts,size,flags -of csv=p=0 ";
    if (!intervals.empty()) command += "-read_intervals " + intervals + " ";
    command += "'" + file + "'";
    std::vector<ProbePacket> packets;
    std::istringstream lines(RunOutput(command));
    std::string line;
    while (std::getline(lines, line)) {
        ProbePacket p;
        char flags[16] = {};
        long long dts = 0;
        unsigned size = 0;
        // A line such as "512,100,K__" becomes dts 512, size 100 and a key packet. Two fields are
        // enough, leaving `key` false; a line whose dts is not a number, such as "N/A", is
        // skipped, so the result can be shorter than the packet list.
        if (std::sscanf(line.c_str(), "%lld,%u,%15s", &dts, &size, flags) < 2) continue;
        p.dts = dts;
        p.size = size;
        p.key = flags[0] == 'K';
        packets.push_back(p);
    }
    return packets;
}

// A stream's time base as num/den.
inline std::pair<int64_t, int64_t> ProbeTimeBase(const std::string& file, int stream) {
    const std::string out = RunOutput("ffprobe -v error -select_streams " + std::to_string(stream) +
                                      " -show_entries stream=time_base -of csv=p=0 '" + file + "'");
    // Without usable output the result is 0/1, so dividing by the second value stays defined. With
    // "1/12800", a dts of 512 means 512 * 1 / 12800 = 0.04 seconds.
    long long num = 0, den = 1;
    std::sscanf(out.c_str(), "%lld/%lld", &num, &den);
    return {num, den};
}

// Counts by decoding the whole stream instead of trusting the container's tables, so the cost
// grows with the file. Output that is not a number gives 0.
inline int ProbeFrameCount(const std::string& file, int stream) {
    const std::string out = RunOutput("ffprobe -v error -count_frames -select_streams " + std::to_string(stream) +
                                      " -show_entries stream=nb_read_frames -of csv=p=0 '" + file + "'");
    return std::atoi(out.c_str());
}

// An nginx rate limit of `kilobytes` per second, slowed as the run's waits are
// stretched: a test that seeks beyond a throttled download needs the download
// still short of the target after a slow run's set-up.
inline std::string ThrottledRate(int kilobytes) {
    // At a wait scale of 4, 200 becomes 50. The floor of 20 also keeps the value from reaching 0,
    // which nginx takes as no limit at all.
    const int rate = std::max(20, static_cast<int>(kilobytes / vektest::WaitScale()));
    return "limit_rate " + std::to_string(rate) + "k;";
}

// nginx serving one folder on loopback; its log names each request's range.
class RangeLoggingSite {
public:
    // `serverExtra` is pasted inside the server block, so it must be complete directives with
    // their semicolons, as ThrottledRate returns. The folder must exist and be writable, since the
    // configuration, pid file, logs and temporary paths all go there. If the configuration can't
    // be opened, nothing is launched and started() stays false.
    explicit RangeLoggingSite(const std::string& dir, const std::string& serverExtra = "") : dir_(dir), port_(nettest::FreePort()) {
        const std::string conf = dir + "/nginx.conf";
        FILE* f = std::fopen(conf.c_str(), "w");
        if (!f) return;
        // With daemon and master process off, nginx stays one foreground process, so the child
        // that was started is the one that serves. Forking into the background would leave the
        // child handle pointing at a process that had exited.
        std::fprintf(f,
                     "daemon off;\nmaster_process off;\nworker_processes 1;\npid %s/nginx.pid;\n"
                     "error_log %s/error.log;\nevents { worker_connections 64; }\nhttp {\n"
                     "  log_format ranges '$request_uri $http_range $status';\n"
                     "  access_log %s/access.log ranges;\n  client_body_temp_path %s/body;\n"
                     "  proxy_temp_path %s/proxy;\n  fastcgi_temp_path %s/fcgi;\n  uwsgi_temp_path %s/uwsgi;\n"
                     "  scgi_temp_path %s/scgi;\n  server { listen 127.0.0.1:%d; root %s; %s }\n}\n",
                     dir.c_str(), dir.c_str(), dir.c_str(), dir.c_str(), dir.c_str(), dir.c_str(), dir.c_str(),
                     dir.c_str(), port_, dir.c_str(), serverExtra.c_str());
        std::fclose(f);
        // True only when the process was launched and the port then answered; a failed launch
        // skips the wait.
        started_ = server_.Start({"/usr/sbin/nginx", "-p", dir, "-e", dir + "/error.log", "-c", conf},
                                 dir + "/out.log") &&
                   nettest::WaitForPort(port_);
    }
    bool started() const { return started_; }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    // The log's lines ("uri range status"); nginx writes them as requests end.
    std::vector<std::string> Log() const {
        std::vector<std::string> lines;
        std::istringstream in(ReadAll(dir_ + "/access.log"));
        std::string line;
        while (std::getline(in, line)) lines.push_back(line);
        return lines;
    }
    // Whether a logged request holds `text`, waiting up to `ms` for it: a request
    // is logged only once its connection is done with.
    bool WaitForLogged(const std::string& text, int ms) const {
        // This is a plain substring match: "bytes=1" also matches a request for "bytes=100-", so
        // include enough of the line to be unambiguous.
        return WaitForLog([&](const std::vector<std::string>& lines) {
            for (const std::string& line : lines)
                if (line.find(text) != std::string::npos) return true;
            return false;
        }, ms);
    }
    // Whether the log comes to satisfy `done` within `ms`.
    template <class Done> bool WaitForLog(Done done, int ms) const {
        const auto deadline = std::chrono::steady_clock::now() + vektest::ScaledWait(std::chrono::milliseconds(ms));
        for (;;) {
            // The log is tested before the clock, so a wait of 0 ms still gets one look, and the
            // last sleep is followed by one more look before giving up.
            if (done(Log())) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

private:
    std::string dir_;
    int port_;
    nettest::ChildProcess server_;
    bool started_ = false;
};

// Boxes for hand-made movies.
inline std::string BE32(uint32_t v) {
    // Most significant byte first: 300 (0x12C) becomes the bytes 00 00 01 2C.
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[size_t(i)] = char(v >> (24 - 8 * i));
    return s;
}
inline uint32_t ReadBE32(const std::string& s, size_t at) {
    // A read past the end gives 0 rather than failing, so a caller comparing with a nonzero marker
    // simply sees no match.
    if (at + 4 > s.size()) return 0;
    // Going through uint8_t first stops bytes of 0x80 and above from being sign-extended and
    // spilling ones into the higher bits.
    return (uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) |
           (uint32_t(uint8_t(s[at + 2])) << 8) | uint32_t(uint8_t(s[at + 3]));
}
// Only the low 16 bits are kept.
inline std::string BE16(uint32_t v) {
    return std::string{char(v >> 8), char(v)};
}
// The length covers the 8-byte header too: a 300-byte payload gives a box of 308. `type` must be
// exactly four characters, or the length no longer matches the bytes.
inline std::string Box(const std::string& type, const std::string& payload) {
    return BE32(uint32_t(8 + payload.size())) + type + payload;
}
inline std::string FullBox(const std::string& type, uint32_t versionFlags, const std::string& payload) {
    return Box(type, BE32(versionFlags) + payload);
}

// One video track of three samples in one chunk; each box can be replaced.
inline std::string HandMovie(std::map<std::string, std::string> replace = {}) {
    // A replacement stands for the whole box, header included, and an empty string leaves the box
    // out; the enclosing lengths adapt. Replacing "stsd" makes an "avcC" replacement pointless, as
    // that box is nested inside it.
    auto pick = [&](const std::string& name, const std::string& normal) {
        const auto it = replace.find(name);
        return it == replace.end() ? normal : it->second;
    };
    const std::string mdatPayload(300, 'd');
    // The avcC bytes contain zeros, so their length is given explicitly; a plain C string would
    // end at the first one.
    const std::string avc1 = Box("avc1", std::string(6, '\0') + BE16(1) + std::string(16, '\0') + BE16(32) +
                                             BE16(16) + std::string(12, '\0') + BE16(1) + std::string(32, '\0') +
                                             BE16(24) + BE16(0xFFFF) +
                                             pick("avcC", Box("avcC", std::string("\x01\x64\x00\x1e\xff\xe0\x00", 7))));
    // The tables agree with each other and with the media data: 3 samples of 100 bytes fill the
    // 300-byte payload, and 3 * 512 = 1536 ticks at 12800 per second is 0.12 seconds, the 120 of
    // 1000 in mvhd. Change them together. The stco value is a marker, patched below.
    const std::string stbl =
        Box("stbl", pick("stsd", FullBox("stsd", 0, BE32(1) + avc1)) +
                        pick("stts", FullBox("stts", 0, BE32(1) + BE32(3) + BE32(512))) +
                        pick("stsc", FullBox("stsc", 0, BE32(1) + BE32(1) + BE32(3) + BE32(1))) +
                        pick("stsz", FullBox("stsz", 0, BE32(0) + BE32(3) + BE32(100) + BE32(100) + BE32(100))) +
                        pick("stco", FullBox("stco", 0, BE32(1) + BE32(0xFFFF0000))) +
                        pick("stss", FullBox("stss", 0, BE32(1) + BE32(1))));
    const std::string trak = Box(
        "trak",
        FullBox("tkhd", 0, std::string(8, '\0') + BE32(1) + std::string(60, '\0') + BE32(32 << 16) + BE32(16 << 16)) +
            Box("mdia", pick("mdhd", FullBox("mdhd", 0, std::string(8, '\0') + BE32(12800) + BE32(1536) + BE32(0))) +
                            pick("hdlr", FullBox("hdlr", 0, BE32(0) + "vide" + std::string(12, '\0') + "Video")) +
                            Box("minf", pick("vmhd", FullBox("vmhd", 1, std::string(8, '\0'))) + stbl)));
    const std::string moov =
        Box("moov", pick("mvhd", FullBox("mvhd", 0, std::string(8, '\0') + BE32(1000) + BE32(120) + std::string(80, '\0'))) +
                        trak);
    const std::string ftyp = Box("ftyp", "isom" + BE32(0) + "isom");
    std::string movie = ftyp + moov + Box("mdat", mdatPayload);
    // The chunk offset points at the media data.
    const size_t stcoAt = movie.find("stco");
    // From the type name, 4 bytes of name, 4 of version and flags and 4 of entry count lead to the
    // first offset, hence 12. Only the marker is overwritten, so a replaced stco keeps its own
    // offset. With no replacements the result is 20 + 570 + 8 = 598, the first byte after the mdat
    // header.
    if (stcoAt != std::string::npos && ReadBE32(movie, stcoAt + 12) == 0xFFFF0000)
        movie.replace(stcoAt + 12, 4, BE32(uint32_t(ftyp.size() + moov.size() + 8)));
    return movie;
}

// A QuickTime sound sample entry of the given type, channels and bits (version 0, 8000 Hz).
inline std::string PcmEntry(const std::string& type, uint16_t channels, uint16_t bits) {
    // The rate is 16.16 fixed point, so 8000 sits in the upper half of the word.
    return Box(type, std::string(6, '\0') + BE16(1) + BE16(0) + BE16(0) + BE32(0) + BE16(channels) +
                         BE16(bits) + BE16(0) + BE16(0) + BE32(8000u << 16));
}

// A movie of two tracks in one chunk each: video (three 100-byte samples of an
// "avc1" entry) and sound (300 samples of constant size 2 with `soundEntry`).
inline std::string VideoAndSoundMovie(const std::string& soundEntry) {
    const std::string avc1 =
        Box("avc1", std::string(6, '\0') + BE16(1) + std::string(16, '\0') + BE16(32) + BE16(16) +
                        std::string(12, '\0') + BE16(1) + std::string(32, '\0') + BE16(24) + BE16(0xFFFF) +
                        Box("avcC", std::string("\x01\x64\x00\x1e\xff\xe0\x00", 7)));
    // Unlike HandMovie, no stss box is written, which in this format means that every sample is a
    // sync sample.
    auto trak = [](uint32_t id, bool video, const std::string& entry, uint32_t timescale,
                   const std::string& stts, const std::string& stsz, uint32_t samples, uint32_t offset) {
        const std::string stbl =
            Box("stbl", FullBox("stsd", 0, BE32(1) + entry) + stts +
                            FullBox("stsc", 0, BE32(1) + BE32(1) + BE32(samples) + BE32(1)) + stsz +
                            FullBox("stco", 0, BE32(1) + BE32(offset)));
        const std::string header =
            video ? FullBox("vmhd", 1, std::string(8, '\0')) : FullBox("smhd", 0, std::string(4, '\0'));
        return Box(
            "trak",
            FullBox("tkhd", 0,
                    std::string(8, '\0') + BE32(id) + std::string(60, '\0') + BE32(video ? 32u << 16 : 0) +
                        BE32(video ? 16u << 16 : 0)) +
                Box("mdia",
                    FullBox("mdhd", 0, std::string(8, '\0') + BE32(timescale) + BE32(1536) + BE32(0)) +
                        FullBox("hdlr", 0,
                                BE32(0) + (video ? "vide" : "soun") + std::string(12, '\0') + "Media") +
                        Box("minf", header + stbl)));
    };
    const std::string ftyp = Box("ftyp", "qt  " + BE32(0) + "qt  ");
    // The sound chunk starts 300 bytes after the video chunk, just past its three 100-byte
    // samples. Sound samples stay 2 bytes whatever `soundEntry` says; one channel of 16 bits
    // matches that.
    auto moov = [&](uint32_t mdat) {
        return Box("moov",
                   FullBox("mvhd", 0, std::string(8, '\0') + BE32(1000) + BE32(120) + std::string(80, '\0')) +
                       trak(1, true, avc1, 12800, FullBox("stts", 0, BE32(1) + BE32(3) + BE32(512)),
                            FullBox("stsz", 0, BE32(0) + BE32(3) + BE32(100) + BE32(100) + BE32(100)), 3,
                            mdat) +
                       trak(2, false, soundEntry, 8000, FullBox("stts", 0, BE32(1) + BE32(300) + BE32(1)),
                            FullBox("stsz", 0, BE32(2) + BE32(300)), 300, mdat + 300));
    };
    // A first build with offset 0 only measures the header. Offsets take four bytes whatever their
    // value, so the second build has the same length and the computed position holds.
    const uint32_t mdat = uint32_t(ftyp.size() + moov(0).size() + 8);
    return ftyp + moov(mdat) + Box("mdat", std::string(300, 'v') + std::string(600, 's'));
}

} // namespace mp4test
