// Graph overhead against the bare decoder: a 1080p H.264 file of 10 seconds,
// made here with the ffmpeg tool (or the file given), played through File
// Source (Async) -> FFmpeg Splitter -> FFmpeg Video Decoder -> a renderer that
// counts the frames, without a clock, and decoded by
// `ffmpeg -threads N -benchmark -i FILE -f null -` with the same decoder thread
// count, alternating in the same run. The best of three runs each; every graph
// run must deliver as many frames as `ffprobe -count_frames` finds.
//
//   bench_graph_throughput [threads] [file]   (default: 4, a generated file)
// Quick mode (VEK_BENCH_QUICK=1): 2 s at 320 x 240, one run, no ffmpeg.

#include "platform/com/ComPtr.h"
#include "platform/com/ComRuntime.h"
#include "platform/dshow/MediaFilters.h"
#include "platform/dshow/Streams.h"
#include "platform/text/TextConv.h"

#include "bench/BenchGraph.h"
#include "bench/BenchProcess.h"
#include "bench/BenchQuick.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using vek::ComPtr;
using Clock = std::chrono::steady_clock;
using bench::CreateFilter;
using bench::Pin;
using bench::RunQuiet;

// A renderer that takes every frame at once and counts it.
class CountingRenderer final : public CBaseRenderer {
public:
    CountingRenderer(HRESULT* phr) : CBaseRenderer(CLSID_NullRenderer, NAME("Counting Renderer"), nullptr, phr) {}
    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
    HRESULT DoRenderSample(IMediaSample*) override {
        ++frames;
        return S_OK;
    }
    std::atomic<long> frames{0};
};

// Seconds to play the file through the graph, or a negative value on failure;
// `frames` gets the number of frames the renderer took.
double PlayThroughGraph(const std::wstring& path, long& frames) {
    ComPtr<IGraphBuilder> graph;
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void**>(graph.ReleaseAndGetAddressOf()))))
        return -1;
    ComPtr<IBaseFilter> source, splitter, decoder, sink;
    HRESULT hr = S_OK;
    auto* counter = new CountingRenderer(&hr);
    counter->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(sink.ReleaseAndGetAddressOf()));
    if (FAILED(CreateFilter(CLSID_AsyncReader, source.ReleaseAndGetAddressOf())) ||
        FAILED(CreateFilter(vek::dshow::CLSID_FfmpegSplitter, splitter.ReleaseAndGetAddressOf())) ||
        FAILED(CreateFilter(vek::dshow::CLSID_FfmpegVideoDecoder, decoder.ReleaseAndGetAddressOf())) || !sink)
        return -1;
    ComPtr<IFileSourceFilter> load;
    source->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(load.ReleaseAndGetAddressOf()));
    if (!load || FAILED(load->Load(path.c_str(), nullptr))) return -1;
    graph->AddFilter(source.Get(), L"File Source");
    graph->AddFilter(splitter.Get(), L"Splitter");
    graph->AddFilter(decoder.Get(), L"Decoder");
    graph->AddFilter(sink.Get(), L"Null Renderer");
    if (FAILED(graph->ConnectDirect(Pin(source.Get(), PINDIR_OUTPUT).Get(), Pin(splitter.Get(), PINDIR_INPUT).Get(),
                                    nullptr)))
        return -1;
    if (FAILED(graph->ConnectDirect(Pin(splitter.Get(), PINDIR_OUTPUT, &MEDIATYPE_Video).Get(),
                                    Pin(decoder.Get(), PINDIR_INPUT).Get(), nullptr)))
        return -1;
    if (FAILED(graph->Connect(Pin(decoder.Get(), PINDIR_OUTPUT).Get(), Pin(sink.Get(), PINDIR_INPUT).Get()))) return -1;

    ComPtr<IMediaFilter> mediaFilter;
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
    graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(mediaFilter.ReleaseAndGetAddressOf()));
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(control.ReleaseAndGetAddressOf()));
    graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(events.ReleaseAndGetAddressOf()));
    if (!mediaFilter || !control || !events) return -1;
    mediaFilter->SetSyncSource(nullptr); // as fast as it goes

    const auto begin = Clock::now();
    if (FAILED(control->Run())) return -1;
    LONG code = 0;
    if (FAILED(events->WaitForCompletion(120000, &code)) || code != EC_COMPLETE) return -1;
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    control->Stop();
    frames = counter->frames.load();
    return seconds;
}

// The real time ffmpeg's -benchmark reports for its decoding run (its own
// start-up left out), or a negative value on failure.
double RunFfmpeg(const std::string& path, int threads) {
    return bench::FfmpegBenchmarkSeconds({"-threads", std::to_string(threads), "-i", path, "-f", "null", "-"});
}

} // namespace

int main(int argc, char** argv) {
    const int threads = argc > 1 ? std::max(1, std::atoi(argv[1])) : 4;
    const bool quick = bench::Quick();
    char pattern[] = "/tmp/vek-bench-graph-XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (!dir) {
        std::fprintf(stderr, "cannot make a temporary folder\n");
        return 1;
    }
    std::string file = argc > 2 ? std::string(argv[2]) : std::string(dir) + "/1080p.mp4";
    if (argc <= 2 && RunQuiet({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                               quick ? "testsrc2=size=320x240:rate=25:duration=2"
                                     : "testsrc2=size=1920x1080:rate=25:duration=10",
                               "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", file}) != 0) {
        std::fprintf(stderr, "ffmpeg could not make the test file\n");
        std::filesystem::remove_all(dir);
        return 1;
    }
    const long expected = bench::ProbeVideoFrames(file);
    if (expected <= 0) {
        std::fprintf(stderr, "ffprobe found no video frames in %s\n", file.c_str());
        std::filesystem::remove_all(dir);
        return 1;
    }

    vek::dshow::SetVideoDecoderThreadCount(threads);
    const std::wstring wide = vek::text::Utf8ToWide(file);
    double graphBest = 1e9, ffmpegBest = 1e9;
    for (int run = 0, runs = quick ? 1 : 3; run < runs; ++run) {
        long frames = 0;
        const double g = PlayThroughGraph(wide, frames);
        const double f = quick ? 0 : RunFfmpeg(file, threads);
        if (g < 0 || f < 0 || frames != expected) {
            std::fprintf(stderr, "run %d failed (graph %.3f s with %ld of %ld frames, ffmpeg %.3f s)\n", run, g,
                         frames, expected, f);
            std::filesystem::remove_all(dir);
            return 1;
        }
        graphBest = std::min(graphBest, g);
        ffmpegBest = std::min(ffmpegBest, f);
    }
    std::filesystem::remove_all(dir);

    std::printf("graph %.3f s, ffmpeg %.3f s, %ld frames, %d decoder threads\n", graphBest, ffmpegBest, expected,
                threads);
    std::printf("BENCH graph_throughput.fps %.1f fps\n", expected / graphBest);
    if (quick) return 0;
    std::printf("BENCH graph_throughput.ratio_to_ffmpeg %.3f x\n", graphBest / ffmpegBest);
    return 0;
}
