// The player as a user meets it, against mpv doing the same job (`mpv
// --no-config --vo=x11`), under a private X server (Xvfb, 1920 x 1080) and,
// when PulseAudio is installed, a private sound server with a null output.
// Both players run on the same two cores and take turns over the rounds.
//
// The clip is 20 s of 1080p H.264 and AAC (ffmpeg's testsrc2) with a magenta
// square in the middle of the picture. A player's first picture is the moment
// the screen shows that square: the benchmark reads rows across the X server's
// screen, the same way for both players.
//
//   vek.first_frame_ms, vek.mpv_first_frame_ms, vek.first_frame.ratio_to_mpv
//       process start to the first picture on the screen (medians);
//   vek.ffmpeg_first_frame_ms, vek.first_frame.ratio_to_ffmpeg
//       against `ffmpeg` decoding the first frame of the same file;
//   vek.peak_rss_mib, vek.mpv_peak_rss_mib, vek.peak_rss.ratio_to_mpv
//       peak resident memory (VmHWM) 10 s after the first picture;
//   vek.playback_cpu_per_realtime, vek.mpv_playback_cpu_per_realtime,
//   vek.playback_cpu.ratio_to_mpv
//       CPU seconds per second over those 10 s;
//   vek.threads, vek.mpv_threads      threads at the end of those 10 s;
//   vek.handoff_ms                    a second start until the running window
//       has its command line (the program's own timing mark);
//   vek.rss_after_first_open_mib, vek.rss_after_opens_mib,
//   vek.rss_after_opens.ratio_to_first
//       one player opening 50 files, each handed over by a second start
//       (kinds in turn, subtitled ones among them): resident memory after the
//       last open over that after the first, both taken the same time after
//       the window's title named the file;
//   vek.rss_after_opens.ratio_to_second_round
//       the last open over the first open of the same kind once every kind
//       has been opened: what the opens keep, without the libraries, fonts
//       and caches that the first file of each kind loads once;
//   vek.threads_after_first_open, vek.threads_after_opens
//
// The player runs each round in a copy of a home where it has run once before
// (as a user's, so that the first start's questions are behind it).
//
//   bench_vek [ROUNDS] [OPENS]     (0 rounds: the opens alone, without the subtitle part)
// The subtitle part (its own options, see VekSubtitleBench.h) runs first, but
// for 0 rounds.
// Quick mode (VEK_BENCH_QUICK=1): a small clip, one round, neither mpv nor
// ffmpeg, three opens.
#include "bench/BenchLeftovers.h"
#include "bench/BenchQuick.h"
#include "bench/vek/VekProcesses.h"
#include "bench/vek/VekSubtitleBench.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

using namespace vek_bench;

constexpr int kScreenWidth = 1920, kScreenHeight = 1080;
// Memory and CPU are measured over this much playing.
double PlaySeconds() {
    return bench::QuickOr(1.5, 10.0);
}

bool Alive(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == 0;
}

// The time of a mark in the trace file, waiting up to `timeout` seconds.
std::optional<double> WaitMark(const fs::path& trace, const std::string& name, double timeout) {
    const double until = Now() + timeout;
    while (Now() < until) {
        std::ifstream in(trace);
        std::string mark;
        double when = 0;
        while (in >> mark >> when)
            if (mark == name) return when;
        Sleep(0.005);
    }
    return std::nullopt;
}

// What /proc tells of a running process.
struct Use {
    double peakMib = 0;     // VmHWM
    double residentMib = 0; // VmRSS
    int threads = 0;
    double cpuSeconds = 0; // user + system
};

std::optional<Use> ProcessUse(pid_t pid) {
    Use use;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) use.peakMib = std::atof(line.c_str() + 6) / 1024.0;
        if (line.rfind("VmRSS:", 0) == 0) use.residentMib = std::atof(line.c_str() + 6) / 1024.0;
        if (line.rfind("Threads:", 0) == 0) use.threads = std::atoi(line.c_str() + 8);
    }
    std::ifstream statFile("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || use.peakMib <= 0) return std::nullopt;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    use.cpuSeconds = static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    return use;
}

// The players run on the first two processors the benchmark may use (all it
// may use when it has fewer), through taskset.
std::vector<std::string> Pinned(std::vector<std::string> argv) {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0 ||
        Run({"sh", "-c", "command -v taskset"}, "/dev/null") != 0)
        return argv;
    std::string cpus;
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
        if (!CPU_ISSET(cpu, &set)) continue;
        cpus += (taken ? "," : "") + std::to_string(cpu);
        ++taken;
    }
    argv.insert(argv.begin(), {"taskset", "-c", cpus});
    return argv;
}

// What the X server shows: rows across the screen, read through the protocol
// as any client reads them, and the titles of the top-level windows.
class Screen {
public:
    explicit Screen(const std::string& display) {
        int number = 0;
        m_connection = xcb_connect(display.c_str(), &number);
        if (xcb_connection_has_error(m_connection)) return;
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        for (int i = 0; i < number && it.rem; ++i)
            xcb_screen_next(&it);
        if (!it.rem) return;
        m_root = it.data->root;
        m_width = it.data->width_in_pixels;
        m_height = it.data->height_in_pixels;
        m_netName = Atom("_NET_WM_NAME");
        m_utf8 = Atom("UTF8_STRING");
    }
    ~Screen() {
        if (m_connection) xcb_disconnect(m_connection);
    }
    bool Ok() const { return m_root != 0; }

    // True when one of the rows holds enough of the clip's magenta to be its
    // square (at least an eighth of the square's width at the clip's size).
    bool ShowsMarker() {
        constexpr int kRows = 9;
        std::vector<xcb_get_image_cookie_t> cookies;
        for (int i = 0; i < kRows; ++i) {
            const int16_t y = static_cast<int16_t>(m_height * (2 * i + 1) / (2 * kRows));
            cookies.push_back(
                xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, 0, y, m_width, 1, ~0u));
        }
        bool shown = false;
        for (xcb_get_image_cookie_t cookie : cookies) {
            xcb_get_image_reply_t* reply = xcb_get_image_reply(m_connection, cookie, nullptr);
            if (!reply) continue;
            const uint8_t* data = xcb_get_image_data(reply);
            const int length = xcb_get_image_data_length(reply);
            // 24-bit depth comes as 32 bits a pixel, blue first.
            int magenta = 0;
            if (length >= m_width * 4) {
                for (int x = 0; x < m_width; ++x) {
                    const uint8_t* p = data + 4 * x;
                    if (p[2] > 190 && p[1] < 80 && p[0] > 190) ++magenta;
                }
            }
            if (magenta >= m_width / 48) shown = true;
            free(reply);
        }
        return shown;
    }

    // The titles of the top-level windows.
    std::vector<std::string> Titles() {
        std::vector<std::string> titles;
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr);
        if (!tree) return titles;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        const int count = xcb_query_tree_children_length(tree);
        for (int i = 0; i < count; ++i) {
            for (auto [name, type] : {std::pair{m_netName, m_utf8},
                                      std::pair<xcb_atom_t, xcb_atom_t>{XCB_ATOM_WM_NAME, XCB_ATOM_STRING}}) {
                xcb_get_property_reply_t* property = xcb_get_property_reply(
                    m_connection, xcb_get_property(m_connection, 0, children[i], name, type, 0, 1024),
                    nullptr);
                if (!property) continue;
                const int length = xcb_get_property_value_length(property);
                if (length > 0)
                    titles.emplace_back(static_cast<const char*>(xcb_get_property_value(property)),
                                        static_cast<size_t>(length));
                free(property);
            }
        }
        free(tree);
        return titles;
    }

private:
    xcb_atom_t Atom(const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        free(reply);
        return atom;
    }

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
    int m_width = 0, m_height = 0;
    xcb_atom_t m_netName = XCB_ATOM_NONE, m_utf8 = XCB_ATOM_NONE;
};

// When the screen first shows the clip's square, on the monotonic clock;
// nothing when it does not within `timeout` or the process ends first.
std::optional<double> WaitPicture(Screen& screen, pid_t pid, double timeout) {
    const double until = Now() + timeout;
    while (Now() < until) {
        if (screen.ShowsMarker()) return Now();
        if (!Alive(pid)) return std::nullopt;
        Sleep(0.005);
    }
    return std::nullopt;
}

// Waits until the screen no longer shows the square (the last player's
// window has gone).
bool WaitClear(Screen& screen, double timeout) {
    const double until = Now() + timeout;
    while (Now() < until) {
        if (!screen.ShowsMarker()) return true;
        Sleep(0.05);
    }
    return false;
}

// Waits until a window's title holds `text`.
bool WaitTitle(Screen& screen, const std::string& text, pid_t pid, double timeout) {
    const double until = Now() + timeout;
    while (Now() < until) {
        for (const std::string& title : screen.Titles())
            if (title.find(text) != std::string::npos) return true;
        if (!Alive(pid)) return false;
        Sleep(0.05);
    }
    return false;
}

bool Ffmpeg(std::vector<std::string> args, const fs::path& log) {
    args.insert(args.begin(), {"ffmpeg", "-nostdin", "-v", "error", "-y"});
    return Run(args, log.string()) == 0;
}

// The measured clip: testsrc2 with a magenta square in the middle, a tone.
bool MakeClip(const fs::path& path, const std::string& size, int seconds, const fs::path& log) {
    return Ffmpeg({"-f",        "lavfi",
                   "-i",        "testsrc2=size=" + size + ":rate=30",
                   "-f",        "lavfi",
                   "-i",        "sine=frequency=440:sample_rate=48000",
                   "-t",        std::to_string(seconds),
                   "-vf",       "drawbox=x=iw/3:y=ih/3:w=iw/3:h=ih/3:color=0xFF00FF:t=fill",
                   "-c:v",      "libx264",
                   "-preset",   "veryfast",
                   "-pix_fmt",  "yuv420p",
                   "-c:a",      "aac",
                   "-shortest", path.string()},
                  log);
}

// One kind of file for the opens: its extension and how ffmpeg makes it from
// a picture source and a sound source; a subtitle file beside it when `sidecar`.
struct Kind {
    const char* name;
    const char* extension;
    std::vector<std::string> codecs;
    bool video = true;
    const char* track = nullptr;   // a subtitle track inside: "srt" or "ass"
    const char* sidecar = nullptr; // a subtitle file beside the media: its extension
};

const char* const kSubRip = "1\n00:00:00,200 --> 00:00:05,000\nThe first line of a subtitle\n\n"
                            "2\n00:00:05,000 --> 00:00:09,000\nAnd a second, longer line to lay out\n";
const char* const kAss = "[Script Info]\nScriptType: v4.00+\nPlayResX: 640\nPlayResY: 360\n\n"
                         "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, Outline, Alignment\n"
                         "Style: Default,DejaVu Sans,28,&H00FFFFFF,2,2\n\n[Events]\n"
                         "Format: Layer, Start, End, Style, Text\n"
                         "Dialogue: 0,0:00:00.20,0:00:05.00,Default,{\\fad(200,200)}A styled line\n"
                         "Dialogue: 0,0:00:05.00,0:00:09.00,Default,{\\b1}Another one\n";

bool MakeKind(const Kind& kind, const fs::path& path, const std::string& size, int seconds,
              const fs::path& dir) {
    const fs::path log = dir / "ffmpeg.log";
    std::vector<std::string> args;
    if (kind.video)
        args = {"-f", "lavfi", "-i",
                "testsrc2=size=" + size + ":rate=25:duration=" + std::to_string(seconds)};
    args.insert(args.end(), {"-f", "lavfi", "-i",
                             "sine=frequency=330:sample_rate=44100:duration=" + std::to_string(seconds)});
    if (kind.track) {
        const bool ass = std::strcmp(kind.track, "ass") == 0;
        const fs::path subtitle = dir / (std::string(kind.name) + "." + kind.track);
        std::ofstream(subtitle) << (ass ? kAss : kSubRip);
        args.insert(args.end(), {"-i", subtitle.string(), "-map", "0:v", "-map", "1:a", "-map", "2:s"});
    }
    args.insert(args.end(), kind.codecs.begin(), kind.codecs.end());
    args.insert(args.end(), {"-t", std::to_string(seconds), path.string()});
    if (!Ffmpeg(args, log)) return false;
    if (kind.sidecar) {
        fs::path beside = path;
        beside.replace_extension(kind.sidecar);
        std::ofstream(beside) << kSubRip;
    }
    return true;
}

struct Sample {
    double firstMs = 0;
    Use use;
    double cpuPerSecond = 0;
};

// Starts a player, waits for its first picture and measures the next
// PlaySeconds() of playing. The process is left running (in `pid`).
std::optional<Sample> Measure(Screen& screen, const std::vector<std::string>& argv, const Env& env,
                              const std::string& log, const std::string& cwd, pid_t& pid, const char* who) {
    if (!WaitClear(screen, 10)) {
        std::fprintf(stderr, "%s: the screen still shows the last picture\n", who);
        return std::nullopt;
    }
    const double t0 = Now();
    pid = Spawn(Pinned(argv), env, log, cwd);
    if (pid <= 0) {
        std::fprintf(stderr, "%s: cannot start %s\n", who, argv[0].c_str());
        return std::nullopt;
    }
    const std::optional<double> shown = WaitPicture(screen, pid, 90);
    if (!shown) {
        std::fprintf(stderr, "%s: no picture on the screen within 90 s (log %s)\n", who, log.c_str());
        return std::nullopt;
    }
    Sample sample;
    sample.firstMs = (*shown - t0) * 1000;
    const std::optional<Use> start = ProcessUse(pid);
    const double w0 = Now();
    Sleep(PlaySeconds());
    const std::optional<Use> end = ProcessUse(pid);
    if (!start || !end) {
        std::fprintf(stderr, "%s: the process ended while playing (log %s)\n", who, log.c_str());
        return std::nullopt;
    }
    sample.use = *end;
    sample.cpuPerSecond = (end->cpuSeconds - start->cpuSeconds) / (Now() - w0);
    return sample;
}

struct Player {
    fs::path program;
    fs::path binDir;
    Env baseEnv; // display, sound
    fs::path dir;

    // The environment of a run in `home`, its marks written to `trace`.
    Env EnvFor(const fs::path& home, const fs::path& trace) const {
        Env env = baseEnv;
        env["HOME"] = home.string();
        env["XDG_CONFIG_HOME"] = (home / ".config").string();
        env["XDG_DATA_HOME"] = (home / ".local/share").string();
        env["XDG_CACHE_HOME"] = (home / ".cache").string();
        env["QT_QPA_PLATFORM"] = "xcb";
        env["VEK_TRACE_MARKS"] = trace.string();
        if (!env.count("XDG_RUNTIME_DIR")) {
            env["XDG_RUNTIME_DIR"] = (home / "run").string();
            fs::create_directories(home / "run");
            fs::permissions(home / "run", fs::perms::owner_all);
        }
        return env;
    }
};

// Copies the warmed home for a run.
fs::path FreshHome(const fs::path& warm, const fs::path& home) {
    std::error_code ec;
    fs::remove_all(home, ec);
    fs::create_directories(home);
    fs::copy(warm, home, fs::copy_options::recursive | fs::copy_options::skip_symlinks, ec);
    return home;
}

// What one player keeps over its opens: resident memory after the first open,
// after the first open of the same kind once every kind has been opened (its
// libraries, fonts and caches loaded), and after the last, with the threads.
struct OpensUse {
    double first = 0, secondRound = 0, last = 0;
    int threadsFirst = 0, threadsLast = 0;
};

// One player opening `opens` files in one process: the first by its start,
// the others handed over by second starts; false when an open does not reach
// the window.
bool OpensRun(const Player& player, Screen& screen, const fs::path& warm, int opens, bool quick, OpensUse& figures) {
    const fs::path dir = player.dir / "opens";
    fs::create_directories(dir);
    const std::string size = quick ? "320x240" : "1280x720";
    const int seconds = quick ? 3 : 8;
    std::vector<Kind> kinds = {
        {"h264-aac", "mp4", {"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac"}},
        {"srt-track",
         "mkv",
         {"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-c:s", "srt"},
         true,
         "srt"},
        {"vp9-opus",
         "webm",
         {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-c:a", "libopus"}},
        {"srt-beside",
         "mp4",
         {"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac"},
         true,
         nullptr,
         "srt"},
        {"mpeg4-mp3", "avi", {"-c:v", "mpeg4", "-q:v", "5", "-c:a", "libmp3lame"}},
        {"ass-track",
         "mkv",
         {"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-c:s", "ass"},
         true,
         "ass"},
        {"mp3", "mp3", {"-c:a", "libmp3lame"}, false},
    };
    // The last open is of the first's kind, so that the two are compared alike.
    if (quick) kinds.resize(2);
    std::vector<fs::path> made;
    for (const Kind& kind : kinds) {
        const fs::path path = dir / (std::string(kind.name) + "." + kind.extension);
        if (!MakeKind(kind, path, size, seconds, dir)) {
            std::fprintf(stderr, "opens: ffmpeg cannot make the %s file\n", kind.name);
            return false;
        }
        made.push_back(path);
    }
    // Each open its own file in its own folder: a file opened before would be
    // offered to resume, files side by side to be added to the playlist.
    std::vector<fs::path> files;
    for (int i = 0; i < opens; ++i) {
        const size_t k = static_cast<size_t>(i) % kinds.size();
        char stem[32];
        std::snprintf(stem, sizeof stem, "open%02d-", i + 1);
        const fs::path folder = dir / (std::string(stem) + "dir");
        fs::create_directories(folder);
        const fs::path file = folder / (stem + made[k].filename().string());
        fs::create_hard_link(made[k], file);
        if (kinds[k].sidecar) {
            fs::path from = made[k], to = file;
            from.replace_extension(kinds[k].sidecar);
            to.replace_extension(kinds[k].sidecar);
            fs::create_hard_link(from, to);
        }
        files.push_back(file);
    }
    const fs::path home = FreshHome(warm, dir / "home");
    const fs::path trace = dir / "trace";
    const Env env = player.EnvFor(home, trace);
    const std::string log = (dir / "vek.log").string();
    const double settle = quick ? 1.0 : 2.0; // playing after the title named the file
    pid_t pid = Spawn(Pinned({player.program.string(), files[0].string()}), env, log, player.binDir.string());
    bool ok = pid > 0;
    for (int i = 0; ok && i < opens; ++i) {
        if (i > 0) {
            const pid_t next = Spawn({player.program.string(), files[static_cast<size_t>(i)].string()}, env,
                                     log, player.binDir.string());
            if (!Exited(next, 30)) {
                std::fprintf(stderr, "opens: the start handing over open %d did not leave\n", i + 1);
                Stop(next);
                ok = false;
                break;
            }
        }
        if (!WaitTitle(screen, files[static_cast<size_t>(i)].filename().string(), pid, 60)) {
            std::fprintf(stderr, "opens: open %d (%s) never reached the window (log %s)\n", i + 1,
                         files[static_cast<size_t>(i)].filename().c_str(), log.c_str());
            ok = false;
            break;
        }
        Sleep(settle);
        const std::optional<Use> use = ProcessUse(pid);
        if (!use) {
            std::fprintf(stderr, "opens: the player ended at open %d (log %s)\n", i + 1, log.c_str());
            ok = false;
            break;
        }
        if (i == 0) {
            figures.first = use->residentMib;
            figures.threadsFirst = use->threads;
        }
        if (static_cast<size_t>(i) == kinds.size()) figures.secondRound = use->residentMib;
        figures.last = use->residentMib;
        // each open's figure, to see which kinds of file leave memory behind
        std::fprintf(stderr, "opens: %d %s %.1f MiB %d threads\n", i + 1,
                     files[static_cast<size_t>(i)].filename().c_str(), use->residentMib, use->threads);
        figures.threadsLast = use->threads;
    }
    Stop(pid);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    // Whatever this run starts ends, and whatever it makes goes, however it ends.
    bench::Leftovers::Get();
    struct FinishAtEnd {
        ~FinishAtEnd() { bench::Leftovers::Get().Finish(); }
    } finishAtEnd;
    // 0 rounds is the opens alone: without the subtitle part too.
    const bool opensAlone = !bench::Quick() && argc > 1 && std::atoi(argv[1]) == 0 &&
                            !vek_subtitle_bench::SubtitleBenchOnly(argc, argv);
    const int subtitles = opensAlone ? 0 : vek_subtitle_bench::RunSubtitleBench(argc, argv);
    if (subtitles != 0 || vek_subtitle_bench::SubtitleBenchOnly(argc, argv)) return subtitles;
    const bool quick = bench::Quick();
    const fs::path self = fs::canonical("/proc/self/exe");
    Player player;
    player.binDir = self.parent_path();
    player.program = player.binDir / "vek";
    if (!fs::exists(player.program)) {
        std::fprintf(stderr, "no player beside the benchmark (%s)\n", player.program.c_str());
        return 1;
    }
    const int rounds = quick ? 1 : argc > 1 ? std::max(0, std::atoi(argv[1])) : 5; // 0: the opens alone
    const int opens = quick ? 3 : argc > 2 ? std::max(2, std::atoi(argv[2])) : 50;
    const fs::path dir = fs::temp_directory_path() / ("vek-bench-vek-" + std::to_string(getpid()));
    player.dir = dir;
    bench::Leftovers::Get().Folder(dir);
    // each file alone in its folder: files side by side make the player ask
    // whether to add the similar ones to the playlist
    for (const char* folder : {"first", "second", "warm"})
        fs::create_directories(dir / folder);
    const fs::path file = dir / "first" / "clip.mp4";
    if (!MakeClip(file, quick ? "640x360" : "1920x1080", quick ? 4 : 20, dir / "ffmpeg.log")) {
        std::fprintf(stderr, "cannot make the clip with ffmpeg\n");
        return 1;
    }
    const fs::path second = dir / "second" / "clip.mp4";
    const fs::path warmFile = dir / "warm" / "clip.mp4";
    fs::copy_file(file, second, fs::copy_options::overwrite_existing);
    fs::copy_file(file, warmFile, fs::copy_options::overwrite_existing);

    XServer x(dir, 91, {"-screen", "0", std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24", "-br"});
    if (x.display.empty()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    Screen screen(x.display);
    if (!screen.Ok()) {
        std::fprintf(stderr, "cannot read the screen of %s\n", x.display.c_str());
        return 1;
    }
    SoundServer sound(dir);
    player.baseEnv = {{"DISPLAY", x.display}};
    if (sound.running) player.baseEnv["XDG_RUNTIME_DIR"] = sound.env["XDG_RUNTIME_DIR"];
    // A sanitizer build under the test suite: the X keyboard library copies
    // names with strndup past their end, which strict string checks take for
    // an overflow.
    if (const char* asan = std::getenv("ASAN_OPTIONS"))
        player.baseEnv["ASAN_OPTIONS"] = std::string(asan) + ":strict_string_checks=0";
    const bool withPeers = !quick && Run({"sh", "-c", "command -v mpv"}, "/dev/null") == 0;
    if (!quick && !withPeers) std::fprintf(stderr, "mpv is not installed: no comparison with it\n");

    int failures = 0;
    // The player's first start in the home every run copies.
    const fs::path warm = dir / "home-warm";
    fs::create_directories(warm);
    {
        pid_t pid = -1;
        const Env env = player.EnvFor(warm, dir / "trace-warm");
        const std::string log = (dir / "vek-warm.log").string();
        pid = Spawn(Pinned({player.program.string(), warmFile.string()}), env, log, player.binDir.string());
        if (pid <= 0 || !WaitPicture(screen, pid, 90)) {
            std::fprintf(stderr, "the first start showed no picture (log %s)\n", log.c_str());
            Stop(pid);
            return 1;
        }
        Stop(pid, 15); // ends as a session end: the settings are saved
    }

    std::vector<Sample> ours, mpvs;
    std::vector<double> ffmpegs, handoffs;
    for (int round = 0; round < rounds && failures == 0; ++round) {
        // alternating: in odd rounds the peers go first
        for (int turn = 0; turn < 2; ++turn) {
            const bool vekTurn = (turn == 0) == (round % 2 == 0);
            if (!vekTurn) {
                if (!withPeers) continue;
                const double t0 = Now();
                if (!Ffmpeg({"-threads", "0", "-i", file.string(), "-frames:v", "1", "-f", "null", "-"},
                            dir / "ffmpeg.log")) {
                    std::fprintf(stderr, "ffmpeg cannot decode %s\n", file.c_str());
                    return 1;
                }
                ffmpegs.push_back((Now() - t0) * 1000);
                pid_t pid = -1;
                Env env = player.baseEnv;
                env["HOME"] = (dir / "mpv-home").string();
                const std::optional<Sample> sample =
                    Measure(screen, {"mpv", "--no-config", "--vo=x11", file.string()}, env,
                            (dir / ("mpv" + std::to_string(round) + ".log")).string(), {}, pid, "mpv");
                Stop(pid);
                if (sample)
                    mpvs.push_back(*sample);
                else
                    ++failures;
                continue;
            }
            const fs::path home = FreshHome(warm, dir / ("home" + std::to_string(round)));
            const fs::path trace = dir / ("trace" + std::to_string(round));
            const Env env = player.EnvFor(home, trace);
            const std::string log = (dir / ("vek" + std::to_string(round) + ".log")).string();
            pid_t pid = -1;
            const std::optional<Sample> sample = Measure(screen, {player.program.string(), file.string()},
                                                         env, log, player.binDir.string(), pid, "vek");
            if (!sample) {
                ++failures;
                Stop(pid);
                continue;
            }
            ours.push_back(*sample);

            // a second start hands its file to this window and leaves
            const double h0 = Now();
            const pid_t next =
                Spawn({player.program.string(), second.string()}, env, log, player.binDir.string());
            const std::optional<double> handed = WaitMark(trace, "command_line_received", 30);
            if (handed)
                handoffs.push_back((*handed - h0) * 1000);
            else {
                std::fprintf(stderr, "round %d: the running window never got the second command line\n",
                             round);
                ++failures;
            }
            if (!Exited(next, 15)) {
                std::fprintf(stderr, "round %d: the second start did not leave\n", round);
                ++failures;
                Stop(next);
            }
            Stop(pid);
        }
    }

    OpensUse opensUse;
    if (failures == 0 && !OpensRun(player, screen, warm, opens, quick, opensUse))
        ++failures;

    if (ours.empty() && rounds > 0) return 1;
    auto median = [](const std::vector<Sample>& samples, double Sample::*field) {
        std::vector<double> v;
        for (const Sample& s : samples)
            v.push_back(s.*field);
        return Median(v);
    };
    auto medianUse = [](const std::vector<Sample>& samples, auto field) {
        std::vector<double> v;
        for (const Sample& s : samples)
            v.push_back(static_cast<double>(s.use.*field));
        return Median(v);
    };
    const double first = median(ours, &Sample::firstMs);
    const double peak = medianUse(ours, &Use::peakMib);
    const double cpu = median(ours, &Sample::cpuPerSecond);
    if (!ours.empty()) {
        std::printf("BENCH vek.first_frame_ms %.1f ms\n", first);
        std::printf("BENCH vek.peak_rss_mib %.1f MiB\n", peak);
        std::printf("BENCH vek.playback_cpu_per_realtime %.3f s/s\n", cpu);
        std::printf("BENCH vek.threads %.0f threads\n", medianUse(ours, &Use::threads));
    }
    if (!ours.empty() && !mpvs.empty()) {
        const double mpvFirst = median(mpvs, &Sample::firstMs);
        const double mpvPeak = medianUse(mpvs, &Use::peakMib);
        const double mpvCpu = median(mpvs, &Sample::cpuPerSecond);
        std::printf("BENCH vek.mpv_first_frame_ms %.1f ms\n", mpvFirst);
        std::printf("BENCH vek.mpv_peak_rss_mib %.1f MiB\n", mpvPeak);
        std::printf("BENCH vek.mpv_playback_cpu_per_realtime %.3f s/s\n", mpvCpu);
        std::printf("BENCH vek.mpv_threads %.0f threads\n", medianUse(mpvs, &Use::threads));
        std::printf("BENCH vek.first_frame.ratio_to_mpv %.2f x\n", first / mpvFirst);
        std::printf("BENCH vek.peak_rss.ratio_to_mpv %.2f x\n", peak / mpvPeak);
        std::printf("BENCH vek.playback_cpu.ratio_to_mpv %.2f x\n", cpu / mpvCpu);
    }
    if (!ours.empty() && !ffmpegs.empty()) {
        std::printf("BENCH vek.ffmpeg_first_frame_ms %.1f ms\n", Median(ffmpegs));
        std::printf("BENCH vek.first_frame.ratio_to_ffmpeg %.2f x\n", first / Median(ffmpegs));
    }
    if (!handoffs.empty()) std::printf("BENCH vek.handoff_ms %.1f ms\n", Median(handoffs));
    if (opensUse.first > 0) {
        std::printf("BENCH vek.rss_after_first_open_mib %.1f MiB\n", opensUse.first);
        std::printf("BENCH vek.rss_after_opens_mib %.1f MiB\n", opensUse.last);
        std::printf("BENCH vek.threads_after_first_open %d threads\n", opensUse.threadsFirst);
        std::printf("BENCH vek.threads_after_opens %d threads\n", opensUse.threadsLast);
        std::printf("BENCH vek.rss_after_opens.ratio_to_first %.3f x\n", opensUse.last / opensUse.first);
        // what the opens keep, without what the first open of each kind loads once
        if (opensUse.secondRound > 0)
            std::printf("BENCH vek.rss_after_opens.ratio_to_second_round %.3f x\n",
                        opensUse.last / opensUse.secondRound);
    }
    std::printf("BENCH vek.sound_server %d\n", sound.running ? 1 : 0);
    return failures ? 1 : 0;
}
