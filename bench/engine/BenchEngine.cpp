// The playback engine against ffmpeg on the same file: a 20 s 1080p H.264 +
// AAC file made here with the ffmpeg tool.
//
// Throughput: the file graph (CGraphStandard, as the player builds it for the
// file's format code) plays the file without a clock, audio to the Null
// Renderer and video to the renderer in memory mode, in a child process of
// its own; against `ffmpeg -threads N -benchmark -i F -f null -` with the
// same decoder thread count. Rounds alternate; the medians are compared. The
// engine's time runs from the play call to the end of the stream, ffmpeg's is
// the real time its -benchmark reports for the decoding run. Every round
// checks that all video frames reached the renderer and that the audio went
// to the Null Renderer.
//
// First frame: spawn to exit of a child that builds the graph, plays and ends
// as soon as the first video frame has reached the renderer, against spawn to
// exit of `ffmpeg -threads N -i F -frames:v 1 -f null -`.
//
// Peak memory: the largest VmHWM of the playing children.
//
//   bench_engine [threads] [rounds]   (defaults: 4 and 7)
// Quick mode (VEK_BENCH_QUICK=1): 2 s at 320 x 240, one round, no ffmpeg.

#include "app/GlobalSetting.h"
#include "engine/CheckMediaFormat.h"
#include "host/GraphHost.h"
#include "engine/GraphStandard.h"
#include "engine/SuiteFilters.h"
#include "platform/com/ComPtr.h"
#include "platform/dshow/MediaFilters.h"
#include "platform/dshow/VideoRenderer.h"
#include "platform/text/TextConv.h"

#include "bench/BenchProcess.h"
#include "bench/BenchQuick.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using vek::ComPtr;
using Clock = std::chrono::steady_clock;
using bench::ChildResult;
using bench::Median;
using bench::RunChild;
using bench::ValueAfter;

const int kSeconds = bench::QuickOr(2, 20);
constexpr int kFrameRate = 25;
const int kFrames = kSeconds * kFrameRate;

// The main window as the graph object sees it: nothing to show on.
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

long PeakRssKib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// ---------------------------------------------------------------- the engine's side

struct EngineRig {
    EngineRig() : settings(std::make_unique<CGlobalSetting>()) {
        settings->Reset(false);
        // The program's defaults, thumbnails off; the renderer choice is the
        // program's too (renderers without a window end at the stock
        // renderer, which works in memory here).
        settings->bSeekbarThumbnailImg = 0;
        graph = std::make_unique<CGraphStandard>(&host, settings.get());
    }
    ~EngineRig() {
        graph->CloseGraph();
        graph.reset();
    }
    // Builds the graph for the file's format code and opens the file; false on failure.
    bool Open(const std::wstring& path) {
        bool network = false;
        const int code = CheckMediaFormat(path, &network);
        if (!graph->CreateGraph(code, nullptr, nullptr)) return false;
        // The audio device is chosen once the graph exists: the file's audio is
        // rendered as usual and the graph object then puts the Null Renderer in
        // place of the audio renderer. Chosen before, the Null Renderer would
        // sit in the graph while the file is rendered and take the video too,
        // as it takes any type.
        settings->sAudioDevFriendlyName = L"Null Renderer";
        settings->sAudioDevDisplayName =
            L"@device:sw:{083863F1-70DE-11D0-BD40-00A0C911CE86}\\{C1F400A4-3F08-11D3-9F0B-006008039E37}";
        return graph->OpenMedia(path.c_str(), 0) == 0 && graph->HasGraph();
    }
    void NoClock() {
        ComPtr<IGraphBuilder> builder = graph->GetGraph();
        ComPtr<IMediaFilter> filter;
        if (builder)
            builder->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(filter.GetAddressOf()));
        if (filter) filter->SetSyncSource(nullptr);
    }
    // Frames drawn and dropped by the video renderer; -1 without one.
    int VideoFrames() {
        ComPtr<IGraphBuilder> builder = graph->GetGraph();
        ComPtr<IEnumFilters> filters;
        if (!builder || FAILED(builder->EnumFilters(&filters))) return -1;
        ComPtr<IBaseFilter> filter;
        while (filters->Next(1, &filter, nullptr) == S_OK) {
            ComPtr<IQualProp> quality;
            if (SUCCEEDED(filter->QueryInterface(IID_IQualProp,
                                                 reinterpret_cast<void**>(quality.GetAddressOf())))) {
                int drawn = 0, dropped = 0;
                quality->get_FramesDrawn(&drawn);
                quality->get_FramesDroppedInRenderer(&dropped);
                return drawn + dropped;
            }
        }
        return -1;
    }
    // True when the graph holds a Null Renderer with a connected audio input.
    bool AudioToNullRenderer() {
        ComPtr<IGraphBuilder> builder = graph->GetGraph();
        ComPtr<IBaseFilter> nullRenderer;
        if (!builder || FAILED(builder->FindFilterByName(L"Null Renderer", &nullRenderer)) || !nullRenderer)
            return false;
        ComPtr<IPin> pin;
        AM_MEDIA_TYPE type{};
        if (FAILED(FindFilterPin(nullRenderer.Get(), PINDIR_INPUT, 0, pin.GetAddressOf())) || !pin ||
            FAILED(pin->ConnectionMediaType(&type)))
            return false;
        const bool audio = type.majortype == MEDIATYPE_Audio;
        FreeMediaType(type);
        return audio;
    }

    std::unique_ptr<CGlobalSetting> settings;
    BenchHost host;
    std::unique_ptr<CGraphStandard> graph;
};

// Child: plays the whole file; prints the play time, the frames and VmHWM.
int PlayChild(const std::string& file) {
    vek::dshow::SetVideoRendererMemoryMode(true);
    const std::wstring path = vek::text::Utf8ToWide(file);
    int frames = -1;
    bool audio = false;
    double seconds = -1;
    {
        EngineRig rig;
        if (!rig.Open(path)) {
            std::fprintf(stderr, "the engine could not open the file\n");
            return 2;
        }
        audio = rig.AudioToNullRenderer();
        // The graph's filters, for a failed check's message.
        ComPtr<IEnumFilters> filters;
        if (ComPtr<IGraphBuilder> built = rig.graph->GetGraph();
            built && SUCCEEDED(built->EnumFilters(&filters))) {
            ComPtr<IBaseFilter> filter;
            while (filters->Next(1, &filter, nullptr) == S_OK) {
                ComPtr<IPin> in;
                AM_MEDIA_TYPE type{};
                GUID major{};
                if (SUCCEEDED(FindFilterPin(filter.Get(), PINDIR_INPUT, 0, in.GetAddressOf())) && in &&
                    SUCCEEDED(in->ConnectionMediaType(&type))) {
                    major = type.majortype;
                    FreeMediaType(type);
                }
                std::printf("filter: %s (input %s)\n", vek::text::WideToUtf8(FilterName(filter)).c_str(),
                            major == MEDIATYPE_Video   ? "video"
                            : major == MEDIATYPE_Audio ? "audio"
                                                       : "other");
            }
        }
        rig.NoClock();
        ComPtr<IGraphBuilder> builder = rig.graph->GetGraph();
        ComPtr<IMediaEvent> events;
        builder->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(events.GetAddressOf()));
        OAEVENT handle = 0;
        if (!events || FAILED(events->GetEventHandle(&handle))) return 2;
        const auto begin = Clock::now();
        if (FAILED(rig.graph->Play(true))) return 2;
        const auto deadline = begin + std::chrono::minutes(5);
        // The graph's events go through the graph object, as the video window
        // hands them over: the end of the stream stops the graph.
        while (rig.graph->GetPlaybackState() == PlaybackPlaying && Clock::now() < deadline) {
            if (WaitForSingleObject(reinterpret_cast<HANDLE>(handle), 1000) == WAIT_OBJECT_0)
                rig.graph->ProcessGraphEvents();
        }
        seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        if (rig.graph->GetPlaybackState() != PlaybackStopped) seconds = -1;
        frames = rig.VideoFrames();
    }
    FreeFilterModules();
    std::printf("play=%.6f frames=%d audio=%d hwm=%ld\n", seconds, frames, audio ? 1 : 0, PeakRssKib());
    return seconds > 0 ? 0 : 3;
}

// Child: ends as soon as the first video frame has reached the renderer.
int FirstFrameChild(const std::string& file) {
    vek::dshow::SetVideoRendererMemoryMode(true);
    EngineRig* rig = new EngineRig; // left to the process's end, as the child ends at once
    if (!rig->Open(vek::text::Utf8ToWide(file))) return 2;
    if (FAILED(rig->graph->Play(true))) return 2;
    const auto deadline = Clock::now() + std::chrono::minutes(1);
    while (rig->VideoFrames() < 1) {
        if (Clock::now() > deadline) return 3;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    std::fflush(stdout);
    std::_Exit(0);
}

// ---------------------------------------------------------------- the driver

double FfmpegDecodeSeconds(const std::string& file, int threads) {
    return bench::FfmpegBenchmarkSeconds(
        {"-threads", std::to_string(threads), "-i", file, "-f", "null", "-"});
}

// The allocator as the player's own process sets it (app/main.cpp): the
// engine's memory is measured as it behaves in the player.
void PlayerAllocator() {
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_ARENA_MAX, 4);
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && (std::strcmp(argv[1], "--play") == 0 || std::strcmp(argv[1], "--first-frame") == 0))
        PlayerAllocator();
    if (argc >= 4 && std::strcmp(argv[1], "--play") == 0) {
        vek::dshow::SetVideoDecoderThreadCount(std::max(1, std::atoi(argv[3])));
        return PlayChild(argv[2]);
    }
    if (argc >= 4 && std::strcmp(argv[1], "--first-frame") == 0) {
        vek::dshow::SetVideoDecoderThreadCount(std::max(1, std::atoi(argv[3])));
        return FirstFrameChild(argv[2]);
    }

    const int threads = argc > 1 ? std::max(1, std::atoi(argv[1])) : 4;
    const bool quick = bench::Quick();
    const int rounds = quick ? 1 : argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    char pattern[] = "/tmp/vek-bench-engine-XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (!dir) {
        std::fprintf(stderr, "cannot make a temporary folder\n");
        return 1;
    }
    const std::string file = std::string(dir) + "/1080p.mp4";
    const std::string duration = std::to_string(kSeconds);
    const std::string picture = "testsrc2=size=" + std::string(quick ? "320x240" : "1920x1080") +
                                ":rate=" + std::to_string(kFrameRate) + ":duration=" + duration;
    const ChildResult made = RunChild({"ffmpeg",
                                       "-nostdin",
                                       "-v",
                                       "error",
                                       "-y",
                                       "-f",
                                       "lavfi",
                                       "-i",
                                       picture,
                                       "-f",
                                       "lavfi",
                                       "-i",
                                       "sine=frequency=440:sample_rate=48000:duration=" + duration,
                                       "-c:v",
                                       "libx264",
                                       "-preset",
                                       "veryfast",
                                       "-pix_fmt",
                                       "yuv420p",
                                       "-c:a",
                                       "aac",
                                       "-b:a",
                                       "128k",
                                       "-ac",
                                       "2",
                                       "-shortest",
                                       file});
    if (made.exitCode != 0) {
        std::fprintf(stderr, "ffmpeg could not make the test file: %s\n", made.err.c_str());
        std::filesystem::remove_all(dir);
        return 1;
    }

    auto fail = [&](const char* what, const ChildResult& r) {
        std::fprintf(stderr, "%s failed (exit %d): %s%s\n", what, r.exitCode, r.out.c_str(), r.err.c_str());
        std::filesystem::remove_all(dir);
        return 1;
    };

    std::vector<double> engine, ffmpeg, engineFirst, ffmpegFirst;
    double peakMib = 0;
    for (int round = 0; round < rounds; ++round) {
        const ChildResult play = RunChild({self, "--play", file, std::to_string(threads)});
        if (play.exitCode != 0) return fail("the engine's play", play);
        const double seconds = ValueAfter(play.out, "play=");
        const int frames = static_cast<int>(ValueAfter(play.out, "frames="));
        if (frames != kFrames || ValueAfter(play.out, "audio=") != 1)
            return fail("the engine's output check", play);
        engine.push_back(seconds);
        peakMib = std::max(peakMib, ValueAfter(play.out, "hwm=") / 1024.0);
        const ChildResult first = RunChild({self, "--first-frame", file, std::to_string(threads)});
        if (first.exitCode != 0) return fail("the engine's first frame", first);
        engineFirst.push_back(first.seconds);
        if (quick) continue;
        const double f = FfmpegDecodeSeconds(file, threads);
        if (f <= 0) {
            std::fprintf(stderr, "ffmpeg's decoding run failed\n");
            std::filesystem::remove_all(dir);
            return 1;
        }
        ffmpeg.push_back(f);

        const ChildResult ffFirst =
            RunChild({"ffmpeg", "-nostdin", "-v", "error", "-threads", std::to_string(threads), "-i", file,
                      "-frames:v", "1", "-f", "null", "-"});
        if (ffFirst.exitCode != 0) return fail("ffmpeg's first frame", ffFirst);
        ffmpegFirst.push_back(ffFirst.seconds);
    }
    std::filesystem::remove_all(dir);

    const double e = Median(engine), f = Median(ffmpeg), ef = Median(engineFirst), ff = Median(ffmpegFirst);
    if (quick) {
        std::printf("BENCH engine.play_s %.3f s\n", e);
        std::printf("BENCH engine.first_frame_ms %.1f ms\n", ef * 1000);
        std::printf("BENCH engine.peak_rss_mib %.1f MiB\n", peakMib);
        return 0;
    }
    std::printf("engine %.3f s, ffmpeg %.3f s (medians of %d, %d decoder threads, %d frames)\n", e, f, rounds,
                threads, kFrames);
    std::printf("first frame: engine %.1f ms, ffmpeg %.1f ms (spawn to exit, medians)\n", ef * 1000,
                ff * 1000);
    std::printf("BENCH engine.throughput.ratio_to_ffmpeg %.3f x\n", e / f);
    std::printf("BENCH engine.first_frame.ratio_to_ffmpeg %.3f x\n", ef / ff);
    std::printf("BENCH engine.peak_rss_mib %.1f MiB\n", peakMib);
    return 0;
}
