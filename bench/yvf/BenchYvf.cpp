// YVF's decoding throughput: File Source (Async) -> FFmpeg Splitter -> YVF
// (YV12 out, decoded straight into the delivery buffers) -> Null Renderer
// without a clock, against `ffmpeg -threads auto -an -i FILE -f null -` with
// the same decoder thread count (libavcodec's automatic one, which YVF uses
// when multithreading is on), alternating in one run, the best of five each.
// Files: 10 s of 1080p H.264 and 3 s of 2160p HEVC, made with the ffmpeg tool.
// Before timing, each file is played once into a counting sink and must give
// every frame ffprobe counts, from YVF's software decoder.
//
//   bench_yvf [runs]   (default: 5)
// Quick mode (VEK_BENCH_QUICK=1): small files, one run, no ffmpeg.

#include "filters/yvf/IYvf.h"

#include "bench/BenchQuick.h"

#include "platform/com/ComPtr.h"
#include "platform/com/ComRuntime.h"
#include "platform/dshow/MediaFilters.h"
#include "platform/dshow/Streams.h"
#include "platform/dshow/testing/Harness.h"
#include "platform/text/TextConv.h"

#include "bench/BenchGraph.h"
#include "bench/BenchProcess.h"

extern "C" {
#include <libavutil/cpu.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using vek::ComPtr;
using Clock = std::chrono::steady_clock;
using bench::CreateFilter;
using bench::Pin;

using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);

// Makes the filter straight from the module's class factory, so it needs no registration. The
// module is loaded on the first call only and is never unloaded, so the kept entry point stays
// valid. On any failure the returned pointer is empty, which Play tests.
ComPtr<IBaseFilter> CreateYvf() {
    static GetClassObjectFn entry = [] {
        // The module is looked for beside the running program, not in the current folder.
        const std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/exe").parent_path();
        // RTLD_NOW resolves every function at load, so an unresolved one fails here and not in the
        // middle of a timed run.
        void* module = dlopen((folder / "yvf.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        return module ? reinterpret_cast<GetClassObjectFn>(dlsym(module, "DllGetClassObject")) : nullptr;
    }();
    ComPtr<IBaseFilter> filter;
    ComPtr<IClassFactory> factory;
    if (!entry || entry(CLSID_YvfFilter, IID_IClassFactory, reinterpret_cast<void**>(factory.GetAddressOf())) != S_OK)
        return filter;
    factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(filter.GetAddressOf()));
    return filter;
}

// A negative time means that the run failed at some step. The frame count stays 0 unless the
// counting sink was used, and the source name is filled only after a complete run.
struct PlayResult {
    double seconds = -1;
    size_t frames = 0;
    std::string source;
};

// Plays the file through YVF into the Null Renderer (count: into a counting sink).
PlayResult Play(const std::wstring& path, bool count) {
    PlayResult result;
    ComPtr<IGraphBuilder> graph;
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void**>(graph.ReleaseAndGetAddressOf()))))
        return result;
    ComPtr<IBaseFilter> source, splitter, sink;
    // A plain pointer into the object that sink keeps alive. It stays null with the Null Renderer,
    // and that decides below whether frames are counted.
    vek::dshow::testing::RecordingSink* counter = nullptr;
    ComPtr<IBaseFilter> yvf = CreateYvf();
    if (!yvf || FAILED(CreateFilter(CLSID_AsyncReader, source.ReleaseAndGetAddressOf())) ||
        FAILED(CreateFilter(vek::dshow::CLSID_FfmpegSplitter, splitter.ReleaseAndGetAddressOf())))
        return result;
    if (count)
        sink = vek::dshow::testing::RecordingSink::Create(nullptr, false, &counter);
    else if (FAILED(CreateFilter(CLSID_NullRenderer, sink.ReleaseAndGetAddressOf())))
        return result;
    ComPtr<IFileSourceFilter> load;
    source->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(load.ReleaseAndGetAddressOf()));
    if (!load || FAILED(load->Load(path.c_str(), nullptr))) return result;
    graph->AddFilter(source.Get(), L"File Source");
    graph->AddFilter(splitter.Get(), L"Splitter");
    graph->AddFilter(yvf.Get(), L"YVF");
    graph->AddFilter(sink.Get(), L"Sink");
    // Connects from the source downwards, so each filter has its input settled before its output
    // is joined. ConnectDirect puts no other filter in between, so a format that two neighbours
    // cannot agree on makes the run fail instead of adding a converter to the measurement.
    if (FAILED(graph->ConnectDirect(Pin(source.Get(), PINDIR_OUTPUT).Get(), Pin(splitter.Get(), PINDIR_INPUT).Get(),
                                    nullptr)) ||
        FAILED(graph->ConnectDirect(Pin(splitter.Get(), PINDIR_OUTPUT, &MEDIATYPE_Video).Get(),
                                    Pin(yvf.Get(), PINDIR_INPUT).Get(), nullptr)) ||
        FAILED(graph->ConnectDirect(Pin(yvf.Get(), PINDIR_OUTPUT).Get(), Pin(sink.Get(), PINDIR_INPUT).Get(),
                                    nullptr)))
        return result;
    ComPtr<IMediaFilter> mediaFilter;
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
    graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(mediaFilter.ReleaseAndGetAddressOf()));
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(control.ReleaseAndGetAddressOf()));
    graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(events.ReleaseAndGetAddressOf()));
    if (!mediaFilter || !control || !events) return result;
    mediaFilter->SetSyncSource(nullptr); // as fast as it goes
    // The clock starts after the graph is built and connected, so only starting and playing are
    // timed.
    const auto begin = Clock::now();
    if (FAILED(control->Run())) return result;
    LONG code = 0;
    // Waits at most 300000 ms, five minutes. A timeout, or an end for any reason other than
    // completion, returns with the time still at -1.
    if (FAILED(events->WaitForCompletion(300000, &code)) || code != EC_COMPLETE) return result;
    // Taken before Stop, so tearing down the stream is not counted.
    result.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    control->Stop();
    // Read after Stop, when the sink receives no more samples.
    if (counter) result.frames = counter->SampleCount();
    ComPtr<IYvf> info;
    yvf->QueryInterface(IID_IYvf, reinterpret_cast<void**>(info.GetAddressOf()));
    SVideoStreamInfo record{};
    if (info && info->getVideoInfo(&record) == S_OK) result.source = record.sourceName;
    return result;
}

// The real time ffmpeg's -benchmark reports for its decoding (its start-up left out).
double RunFfmpeg(const std::string& path) {
    // Options before -i apply to the input, so the thread setting goes to the decoder. The null
    // output discards the decoded frames. A negative result is treated by main as a failed run.
    return bench::FfmpegBenchmarkSeconds({"-threads", "auto", "-an", "-i", path, "-f", "null", "-"});
}

// One test file. The figure is the name printed for the ratio; the name is the file's name and
// also labels messages and the quick figure; the arguments are what ffmpeg gets between its common
// options and the output path.
struct Case {
    const char* figure;
    const char* name;
    std::vector<std::string> encode;
};

} // namespace

int main(int argc, char** argv) {
    const bool quick = bench::Quick();
    // Text that is not a number gives 0, which is raised to 1, so at least one run is made.
    const int runs = quick ? 1 : argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    char pattern[] = "/tmp/vek-bench-yvf-XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (!dir) {
        std::fprintf(stderr, "cannot make a temporary folder\n");
        return 1;
    }
    // At 25 frames a second the full files hold 250 and 75 frames, the quick ones 50 and 25.
    const Case cases[] = {
        {"yvf.throughput.ratio_to_ffmpeg.h264_1080p",
         "1080p.mp4",
         {"-f", "lavfi", "-i",
          quick ? "testsrc2=size=320x240:rate=25:duration=2" : "testsrc2=size=1920x1080:rate=25:duration=10",
          "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p"}},
        {"yvf.throughput.ratio_to_ffmpeg.hevc_2160p",
         "2160p.mp4",
         {"-f", "lavfi", "-i",
          quick ? "testsrc2=size=640x360:rate=25:duration=1" : "testsrc2=size=3840x2160:rate=25:duration=3",
          "-c:v", "libx265", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-x265-params",
          "log-level=none"}},
    };
    // A case that fails is counted and the next one still runs, so one broken file does not hide
    // the other's figure.
    int failures = 0;
    std::printf("decoder threads: libavcodec's automatic count (%d processors)\n", av_cpu_count());
    for (const Case& c : cases) {
        const std::string file = std::string(dir) + "/" + c.name;
        // With -nostdin ffmpeg does not read the terminal, and with -y it does not stop to ask
        // about an existing file.
        std::vector<std::string> args = {"ffmpeg", "-nostdin", "-v", "error", "-y"};
        args.insert(args.end(), c.encode.begin(), c.encode.end());
        args.push_back(file);
        if (bench::RunQuiet(args) != 0) {
            std::fprintf(stderr, "ffmpeg could not make %s\n", c.name);
            ++failures;
            continue;
        }
        const std::wstring wide = vek::text::Utf8ToWide(file);
        // The output first: every frame, from the software decoder.
        const long expected = bench::ProbeVideoFrames(file);
        // This run uses the counting sink and its time is not reported; only its success, frame
        // count and decoder name matter.
        const PlayResult check = Play(wide, true);
        // An expected count of zero or less is refused as well, so a probe that found nothing
        // cannot match an empty run.
        if (check.seconds < 0 || expected <= 0 || long(check.frames) != expected || check.source != "YVC") {
            std::fprintf(stderr, "%s: %zu frames of %ld from \"%s\"\n", c.name, check.frames, expected,
                         check.source.c_str());
            ++failures;
            continue;
        }
        // Start values above any real time, so the first good run replaces them.
        double graphBest = 1e9, ffmpegBest = 1e9;
        bool ok = true;
        for (int run = 0; run < runs && ok; ++run) {
            const double g = Play(wide, false).seconds;
            // The two programs take turns, so a slow spell of the machine tends to touch both.
            // Quick mode puts 0 here, which passes the failure test below.
            const double f = quick ? 0 : RunFfmpeg(file);
            if (g < 0 || f < 0) {
                std::fprintf(stderr, "%s: run %d failed (yvf %.3f s, ffmpeg %.3f s)\n", c.name, run, g, f);
                ok = false;
                break;
            }
            // The fastest run is kept, since other work on the machine can only add time.
            graphBest = std::min(graphBest, g);
            ffmpegBest = std::min(ffmpegBest, f);
        }
        if (!ok) {
            ++failures;
            continue;
        }
        // Without an ffmpeg time there is nothing to divide by, so the quick figure is YVF's
        // seconds alone.
        if (quick) {
            std::printf("BENCH yvf.play_s.%s %.3f s\n", c.name, graphBest);
            continue;
        }
        std::printf("%s: yvf %.3f s, ffmpeg %.3f s, %ld frames\n", c.name, graphBest, ffmpegBest, expected);
        // A ratio of times, so lower is better for YVF: 2.0 s against 2.5 s gives 0.800.
        std::printf("BENCH %s %.3f x\n", c.figure, graphBest / ffmpegBest);
    }
    // Reached after failed cases too, so the made videos are removed either way.
    std::filesystem::remove_all(dir);
    return failures ? 1 : 0;
}
