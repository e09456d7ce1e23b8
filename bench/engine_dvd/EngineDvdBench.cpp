// The DVD graph against ffmpeg on the same title: a 20 s PAL DVD-Video folder
// (MPEG-2 video, AC-3 audio) made here with ffmpeg and dvdauthor.
//
// The DVD graph (CGraphDVD over the DVD Navigator, both renderers replaced by
// Null Renderers after the open, no clock) plays the title from the run to
// EC_COMPLETE; ffmpeg decodes the title's VOB files with
// `ffmpeg -threads N -benchmark -i concat:... -f null -` (its reported real
// time). Both decode with N threads. Rounds alternate; medians are compared.
// Every engine round checks that the title played to its end (the last time
// code within a second of the title's length).
//
//   bench_engine_dvd [threads] [rounds]   (defaults: 2 and 5)
// Quick mode (VEK_BENCH_QUICK=1): a 3 s title, one round, no ffmpeg.

#include "app/GlobalSetting.h"
#include "engine/GraphDVD.h"
#include "host/GraphHost.h"
#include "engine/SuiteFilters.h"
#include "platform/dshow/StockFilters.h"
#include "platform/com/ComPtr.h"
#include "platform/dshow/MediaFilters.h"
#include "platform/text/TextConv.h"

#include "bench/BenchQuick.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Builds one disc folder, then lets the engine and ffmpeg take turns on it and compares their
// median times. The engine plays inside this process, while ffmpeg and dvdauthor run as children
// through RunProgram, whose captured error text is where ffmpeg's time is read from. The folder
// has to exist before the first round and is removed after the last. A round counts only if both
// sides succeed; a failed one is left out of the medians but still makes the exit code 1.
extern char** environ;

namespace enginedvdbench {

using vek::ComPtr;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Sets the length of the title that MakeDisc encodes and the end that EngineRound checks against,
// so the two cannot drift apart.
int TitleSeconds() {
    return bench::QuickOr(3, 20);
}

// Host without a window, subtitle or media path, so that CGraphDVD can be built without the player
// around it.
class BenchHost : public IGraphHost {
public:
    HWND GetHostWindow() override { return nullptr; }
    void ApplySubtitleStyle(CGlobalSetting*) override {}
    bool CanScaleSubtitleToVideo() override { return false; }
    ISubtitle* GetSubtitle() override { return nullptr; }
    std::wstring GetCurrentMediaPath() override { return {}; }
    void SetMessageFont(const SFontStyle&) override {}
    HWND GetPlayInfoWindow() override { return nullptr; }
};

// Runs a program; its standard error (ffmpeg's report) is returned in err.
int RunProgram(std::vector<std::string> args, std::string* err, const std::vector<std::string>& env = {}) {
    // The process id keeps two benches running at once from sharing a file. Calls within one
    // process follow each other and reuse the name.
    const std::string errFile = fs::temp_directory_path() / ("bench_engine_dvd_" + std::to_string(getpid()) + ".err");
    std::vector<char*> argv;
    // argv points into the strings of args, which is why args is taken by value and must not
    // change before the spawn.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) envText.emplace_back(*e);
    // The additions go in before any pointer is taken, since growing envText could move its
    // strings and leave envp dangling.
    envText.insert(envText.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (std::string& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // Standard error goes to a file rather than a pipe, so the child can write any amount while
    // the parent only waits; a full pipe would block both.
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns an error number instead of setting errno. err is left untouched on this
    // path.
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    if (err) {
        err->clear();
        if (FILE* f = std::fopen(errFile.c_str(), "rb")) {
            char buffer[4096];
            size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) err->append(buffer, n);
            std::fclose(f);
        }
    }
    unlink(errFile.c_str());
    // A child ended by a signal gives -1, so a caller's test against 0 covers that, a failed spawn
    // and a nonzero exit alike.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Sorts its own copy and needs at least one value. Five values give the one at index 2, four give
// the mean of those at 1 and 2.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The disc folder (holding VIDEO_TS); empty on failure.
std::string MakeDisc(const std::string& dir) {
    fs::create_directories(dir);
    const std::string mpg = dir + "/title.mpg";
    // Both generated sources are endless, so -t alone ends the file.
    if (RunProgram({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=720x576:rate=25", "-f",
                    "lavfi", "-i", "sine=f=440:r=48000", "-t", std::to_string(TitleSeconds()), "-target",
                    "pal-dvd", "-aspect", "16:9", mpg},
                   nullptr) != 0)
        return {};
    const std::string xml = dir + "/dvd.xml";
    // One titleset with one title: this is why EngineRound plays title 1 and FfmpegRound looks for
    // VTS_01_ files.
    const std::string text = "<dvdauthor dest=\"" + dir + "/disc\"><vmgm/><titleset><titles><pgc><vob file=\"" + mpg +
                             "\"/></pgc></titles></titleset></dvdauthor>";
    // If the XML cannot be opened for writing, the failure shows up as dvdauthor's nonzero exit
    // below.
    if (FILE* f = std::fopen(xml.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    if (RunProgram({"dvdauthor", "-x", xml}, nullptr, {"VIDEO_FORMAT=PAL"}) != 0) return {};
    return dir + "/disc";
}

// One play of the title through the DVD graph: seconds from run to the end; < 0 on failure.
double EngineRound(const std::string& disc, bool& complete) {
    // host and settings are declared before graph, which is given pointers to both, so they are
    // destroyed after it.
    BenchHost host;
    CGlobalSetting settings;
    settings.Reset(false);
    settings.bSeekbarThumbnailImg = 0;
    CGraphDVD graph(&host, &settings);
    // Cleared first, so that every early return reports an incomplete round.
    complete = false;
    if (!graph.CreateGraph(60, nullptr, nullptr)) return -1;
    if (graph.OpenMedia(vek::text::Utf8ToWide(disc).c_str(), 0) != 0) return -1;
    ComPtr<IGraphBuilder> builder = graph.GetGraph();
    ComPtr<IMediaFilter> filter;
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
    builder->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(filter.GetAddressOf()));
    builder->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(control.GetAddressOf()));
    builder->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(events.GetAddressOf()));
    if (!filter || !control || !events) return -1;
    // Without a reference clock samples are not held back until their presentation time, so the
    // run goes as fast as the filters can work.
    filter->SetSyncSource(nullptr);
    // Both renderers give way to Null Renderers: the outputs would pace the run.
    std::vector<ComPtr<IBaseFilter>> renderers;
    {
        // The renderers are collected first and replaced afterwards, because removing a filter
        // puts a running enumeration out of step with the graph.
        ComPtr<IEnumFilters> list;
        builder->EnumFilters(list.GetAddressOf());
        ComPtr<IBaseFilter> f;
        while (list && list->Next(1, f.ReleaseAndGetAddressOf(), nullptr) == S_OK)
            if (IsRendererOfMajorType(f.Get(), nullptr) && FilterClassId(f.Get()) != CLSID_NullRenderer)
                renderers.push_back(f);
    }
    for (ComPtr<IBaseFilter> renderer : renderers) {
        IPin* in = GetFirstPin(renderer.Get(), PINDIR_INPUT);
        ComPtr<IPin> upstream;
        // The upstream pin must be fetched before RemoveFilter, which breaks the connection. A
        // renderer with nothing connected stays where it is.
        if (!in || FAILED(in->ConnectedTo(upstream.GetAddressOf())) || !upstream) continue;
        builder->RemoveFilter(renderer.Get());
        ComPtr<IBaseFilter> null;
        CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                         reinterpret_cast<void**>(null.GetAddressOf()));
        if (!null || FAILED(builder->AddFilter(null.Get(), L"Null Renderer"))) return -1;
        // ConnectDirect puts no further filters in between, so the decoding chain stays as the
        // open built it.
        if (FAILED(builder->ConnectDirect(upstream.Get(), GetFirstPin(null.Get(), PINDIR_INPUT), nullptr))) return -1;
    }
    ComPtr<IDvdControl2> dvd;
    graph.GetNavigator()->QueryInterface(IID_IDvdControl2, reinterpret_cast<void**>(dvd.GetAddressOf()));
    ComPtr<IDvdInfo2> info;
    graph.GetNavigator()->QueryInterface(IID_IDvdInfo2, reinterpret_cast<void**>(info.GetAddressOf()));
    // Issued before the clock is read, so the command's own cost is not part of the measured time.
    if (!dvd || FAILED(dvd->PlayTitle(1, 5, nullptr))) return -1;
    const auto begin = Clock::now();
    if (FAILED(control->Run())) return -1;
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    ULONG lastTimecode = 0;
    double seconds = -1;
    const auto deadline = begin + std::chrono::seconds(120);
    while (Clock::now() < deadline) {
        // A wait of 100 ms without an event also counts as a failure here, which brings the loop
        // back to its deadline test.
        if (FAILED(events->GetEvent(&code, &p1, &p2, 100))) continue;
        // The time code is taken before FreeEventParams releases the event's parameters.
        if (code == EC_DVD_CURRENT_HMSF_TIME) lastTimecode = static_cast<ULONG>(p1);
        events->FreeEventParams(code, p1, p2);
        if (code == EC_COMPLETE) {
            seconds = std::chrono::duration<double>(Clock::now() - begin).count();
            break;
        }
        // An abort, like the deadline, leaves seconds at -1.
        if (code == EC_ERRORABORT || code == EC_USERABORT) break;
    }
    control->Stop();
    const LONGLONG last = CGraphDVD::TimecodeToUnits(lastTimecode, 25);
    // For the 20 s title the last time code must reach 19 * 10,000,000 = 190,000,000 units, so an
    // early EC_COMPLETE does not pass as a full play.
    complete = seconds > 0 && last >= (TitleSeconds() - 1) * 10'000'000LL;
    graph.CloseGraph();
    return seconds;
}

double FfmpegRound(const std::string& disc, int threads) {
    std::vector<std::string> vobs;
    for (const auto& entry : fs::directory_iterator(disc + "/VIDEO_TS")) {
        const std::string name = entry.path().filename().string();
        // Takes VTS_01_1.VOB and the parts after it; VTS_01_0.VOB holds menus, not the title.
        if (name.rfind("VTS_01_", 0) == 0 && name.size() > 11 && name.compare(name.size() - 4, 4, ".VOB") == 0 &&
            name != "VTS_01_0.VOB")
            vobs.push_back(entry.path().string());
    }
    // Directory order is unspecified, while the parts must be joined in playing order; their
    // one-digit numbers sort correctly as text.
    std::sort(vobs.begin(), vobs.end());
    std::string concat = "concat:";
    for (size_t i = 0; i < vobs.size(); ++i) concat += (i ? "|" : "") + vobs[i];
    std::string err;
    if (RunProgram({"ffmpeg", "-nostdin", "-threads", std::to_string(threads), "-benchmark", "-i", concat, "-f", "null",
                    "-"},
                   &err) != 0)
        return -1;
    const size_t at = err.find("rtime=");
    // Skips the six characters of "rtime="; atof stops at the unit after the number.
    return at == std::string::npos ? -1 : std::atof(err.c_str() + at + 6);
}

} // namespace enginedvdbench

int main(int argc, char** argv) {
    namespace b = enginedvdbench;
    const int threads = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2;
    const bool quick = bench::Quick();
    const int rounds = quick ? 1 : argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    // Applies to the decoders in this process and is set before any graph exists; ffmpeg gets the
    // same count as an argument.
    vek::dshow::SetVideoDecoderThreadCount(threads);
    const std::string dir = (b::fs::temp_directory_path() / ("bench_engine_dvd_" + std::to_string(getpid()))).string();
    const std::string disc = b::MakeDisc(dir);
    if (disc.empty()) {
        std::fprintf(stderr, "cannot make the DVD folder (ffmpeg, dvdauthor)\n");
        return 1;
    }
    std::vector<double> engine, ffmpeg;
    bool ok = true;
    for (int i = 0; i < rounds; ++i) {
        bool complete = false;
        const double e = b::EngineRound(disc, complete);
        // In quick mode the 1 only gets past the check below and keeps both lists equally long; it
        // is never printed.
        const double f = quick ? 1 : b::FfmpegRound(disc, threads);
        if (e <= 0 || !complete || f <= 0) {
            std::fprintf(stderr, "round %d failed: engine %.3f s (%s), ffmpeg %.3f s\n", i, e,
                         complete ? "complete" : "incomplete", f);
            ok = false;
            continue;
        }
        engine.push_back(e);
        ffmpeg.push_back(f);
    }
    b::fs::remove_all(dir);
    // Median needs at least one value, and both lists grow together, so testing one is enough.
    if (engine.empty()) return 1;
    const double me = b::Median(engine), mf = b::Median(ffmpeg);
    std::printf("BENCH engine.dvd.engine_seconds %.3f s\n", me);
    if (quick) return ok ? 0 : 1;
    std::printf("BENCH engine.dvd.ffmpeg_seconds %.3f s\n", mf);
    // Engine time over ffmpeg time: above 1 the engine is the slower one.
    std::printf("BENCH engine.dvd.throughput.ratio_to_ffmpeg %.2f x\n", me / mf);
    return ok ? 0 : 1;
}
