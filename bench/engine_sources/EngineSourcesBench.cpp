// bench_engine_sources: seek-bar thumbnails of a 1080p H.264 file against
// libavformat seeking and decoding the same frames in process (the same
// decoder thread count, scaled to the same size), alternating in one run;
// and the source-type check over a generated corpus against libavformat's
// format probe of the same files. Each side's output is checked.
//
// Prints "BENCH <figure> <value> <unit>" lines. Needs the ffmpeg tool and the
// modules feedmill.so and yvf.so in the program folder. Quick mode
// (VEK_BENCH_QUICK=1): a small clip, one round, one pass.

#include "app/GlobalSetting.h"
#include "bench/BenchTiming.h"
#include "common/DibImage.h"
#include "engine/CheckMediaFormat.h"
#include "engine/GraphThumbnailMaker.h"
#include "engine/SuiteFilters.h"
#include "platform/core/Files.h"
#include "platform/dshow/Streams.h"
#include "platform/dshow/VideoRenderer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

// posix_spawnp gets this so the child process runs with the same environment as the benchmark.
extern char** environ;

using vek::ComPtr;

namespace {

// Seek targets per round. The per-grab figures divide a round's time by this number, and the limit
// on empty grabs scales with it.
constexpr int kPositions = 16;
// Read from the environment at start-up, so it cannot be constexpr. It is never below 1, which
// Median relies on.
const int kRounds = bench::QuickOr(1, 5);

// The temporary folder. main must set it before the first Make call, and it removes the folder
// with everything in it at the end.
std::string g_folder;

// Runs a program found through PATH and waits for it. True only for a normal exit with code 0; a
// failed spawn or a death by signal gives false.
bool RunProgram(std::vector<std::string> argv) {
    std::vector<char*> args;
    // posix_spawnp wants mutable char pointers. They point into the strings of argv, which is
    // taken by value and must stay unchanged until the spawn call.
    for (std::string& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs ffmpeg with the given arguments and the output path last, so the file extension picks the
// container unless args holds -f. Returns the full path, or an empty string on failure. -nostdin
// and -y keep ffmpeg from stopping to ask a question.
std::string Make(const std::string& name, std::vector<std::string> args) {
    const std::string path = g_folder + "/" + name;
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(path);
    return RunProgram(argv) ? path : std::string();
}

// ---- the thumbnail side ----

struct PlayingGraph {
    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
    bool ok = false;
    explicit PlayingGraph(const std::wstring& path) {
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                         reinterpret_cast<void**>(&graph));
        ComPtr<IBaseFilter> source, decoder, sink;
        if (!graph || !CreateSuiteFilter(&source, SuiteFeedmill) || !CreateSuiteFilter(&decoder, SuiteVideoFilter))
            return;
        ComPtr<IFileSourceFilter> file;
        source->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&file));
        if (!file || FAILED(file->Load(path.c_str(), nullptr))) return;
        CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                         reinterpret_cast<void**>(&sink));
        // The graph takes its own references here, so the local pointers may go out of scope when
        // the constructor ends.
        graph->AddFilter(source.Get(), L"Quindle Source Filter");
        graph->AddFilter(decoder.Get(), L"Quindle Video Filter");
        graph->AddFilter(sink.Get(), L"Null Renderer");
        ComPtr<IPin> video, in, out, sinkIn;
        FindFilterPin(source.Get(), PINDIR_OUTPUT, 0, &video);
        FindFilterPin(decoder.Get(), PINDIR_INPUT, 0, &in);
        FindFilterPin(decoder.Get(), PINDIR_OUTPUT, 0, &out);
        FindFilterPin(sink.Get(), PINDIR_INPUT, 0, &sinkIn);
        // ConnectDirect joins exactly these two pins. Connect, used towards the renderer, may put
        // other filters in between to make the types match.
        if (FAILED(graph->ConnectDirect(video.Get(), in.Get(), nullptr)) || FAILED(graph->Connect(out.Get(), sinkIn.Get())))
            return;
        graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
        // Pause may succeed with S_FALSE while the change of state is still under way; SUCCEEDED
        // accepts that too.
        ok = control && SUCCEEDED(control->Pause());
    }
    ~PlayingGraph() {
        // control is null when the constructor gave up early, and there is then nothing to stop.
        if (control) control->Stop();
    }
};

// ---- the libavformat side: the same seek and decode, scaled to the same size ----

class FfmpegGrabber {
public:
    explicit FfmpegGrabber(const std::string& path) {
        if (avformat_open_input(&format_, path.c_str(), nullptr, nullptr) < 0) return;
        if (avformat_find_stream_info(format_, nullptr) < 0) return;
        stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (stream_ < 0) return;
        const AVCodecParameters* par = format_->streams[stream_]->codecpar;
        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        context_ = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(context_, par);
        AVDictionary* options = nullptr;
        av_dict_set(&options, "threads", "auto", 0); // as the decoder filter asks
        const bool opened = avcodec_open2(context_, codec, &options) >= 0;
        av_dict_free(&options);
        if (!opened) return;
        packet_ = av_packet_alloc();
        frame_ = av_frame_alloc();
        ok_ = true;
    }
    ~FfmpegGrabber() {
        // These calls all accept null, so an object that failed halfway through its constructor is
        // cleaned up the same way.
        sws_freeContext(scaler_);
        av_frame_free(&frame_);
        av_packet_free(&packet_);
        avcodec_free_context(&context_);
        avformat_close_input(&format_);
    }
    bool Ok() const { return ok_; }

    // The first frame at or after `seconds`, scaled to w x h BGR; false when none.
    bool Grab(double seconds, int w, int h, std::vector<uint8_t>& out) {
        const AVRational base = format_->streams[stream_]->time_base;
        // Seconds become ticks of the stream's time base. With a base of 1/12800, 0.3 s is tick
        // 3840; at 25 frames a second the frames are 512 ticks apart, so the frame returned is
        // number 8, at tick 4096.
        const int64_t target = static_cast<int64_t>(seconds * base.den / base.num);
        // The backward flag lands on a keyframe at or before the target, because decoding can only
        // start there. The frames in between are decoded and dropped below.
        if (av_seek_frame(format_, stream_, target, AVSEEK_FLAG_BACKWARD) < 0) return false;
        // The decoder still holds reference and delayed frames from the previous position; without
        // the flush they could come out as the answer to this grab.
        avcodec_flush_buffers(context_);
        while (av_read_frame(format_, packet_) >= 0) {
            const bool ours = packet_->stream_index == stream_;
            if (ours) avcodec_send_packet(context_, packet_);
            // The packet is released before its stream is tested, so packets of other streams do
            // not leak.
            av_packet_unref(packet_);
            if (!ours) continue;
            // One packet can yield no frame or several, so the decoder is emptied before the next
            // read. A frame without a timestamp has the lowest int64 value and never reaches the
            // target.
            while (avcodec_receive_frame(context_, frame_) == 0) {
                if (frame_->best_effort_timestamp >= target) return Scale(w, h, out);
            }
        }
        return false;
    }

private:
    bool Scale(int w, int h, std::vector<uint8_t>& out) {
        // Reuses the scaler while sizes and format stay the same and builds a new one when they
        // change, so the set-up cost falls on the first grab only.
        scaler_ = sws_getCachedContext(scaler_, frame_->width, frame_->height, static_cast<AVPixelFormat>(frame_->format),
                                       w, h, AV_PIX_FMT_BGR24, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
        out.resize(static_cast<size_t>(w) * h * 3);
        uint8_t* planes[1] = {out.data()};
        // Rows are packed without padding, 600 bytes for a width of 200, which matches the size
        // given to out.
        int strides[1] = {w * 3};
        return sws_scale(scaler_, frame_->data, frame_->linesize, 0, frame_->height, planes, strides) == h;
    }

    AVFormatContext* format_ = nullptr;
    AVCodecContext* context_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    SwsContext* scaler_ = nullptr;
    int stream_ = -1;
    bool ok_ = false;
};

// Takes a copy so that the caller's order survives the sort. Five values give index 2, one value
// gives index 0; an empty list is not allowed.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Makes the clip, readies both sides, then times the same positions on each in turn. Returns 0
// after printing the figures, or 1 when set-up fails or too many pictures are missing.
int Thumbnails() {
    const std::string clip =
        Make("bench-1080.mp4",
             {"-f", "lavfi", "-i",
              bench::Quick() ? "testsrc2=size=320x180:rate=25" : "testsrc2=size=1920x1080:rate=25", "-t",
              "12", "-c:v", "libx264", "-preset", "veryfast", "-g", "25", "-pix_fmt", "yuv420p"});
    if (clip.empty()) {
        std::fprintf(stderr, "ffmpeg could not make the clip\n");
        return 1;
    }
    vek::dshow::SetVideoRendererMemoryMode(true);
    CGlobalSetting settings;
    settings.Reset(false);
    settings.bSeekKeyframe = 0;
    PlayingGraph playing(vek::PathFromNative(clip));
    if (!playing.ok) {
        std::fprintf(stderr, "no playing graph: feedmill.so and yvf.so must be in the program folder\n");
        return 1;
    }
    // Declared after settings and playing, so it is destroyed before the settings and the graph it
    // was given.
    GraphThumbnailMaker maker(&settings);
    maker.Start(playing.graph.Get());
    FfmpegGrabber ffmpeg(clip);
    if (!maker.IsThumbnailReady() || !ffmpeg.Ok()) {
        std::fprintf(stderr, "thumbnail graph or libavformat reader not ready\n");
        return 1;
    }
    std::vector<double> positions;
    // Positions run from 0.3 s to 10.8 s of the 12 s clip. The 1.2 s left after the last one are
    // about 30 frames, enough input to push a delayed frame out of the decoder. With a keyframe at
    // least every 25 frames, most positions need frames decoded ahead of them.
    for (int i = 0; i < kPositions; ++i)
        positions.push_back(0.3 + i * 0.7);

    // Counted over all rounds. A full run makes 80 grabs and tolerates 20 empty ones, a quick run
    // 16 and 4; the libavformat side may not miss any.
    int failures = 0, referenceFailures = 0;
    std::vector<double> thumbRounds, ffmpegRounds;
    for (int round = 0; round < kRounds; ++round) {
        thumbRounds.push_back(bench::BestSeconds(1, [&] {
            for (double p : positions) {
                std::unique_ptr<CDibImage> picture;
                // The position is in units of 100 ns, so 0.3 s is 3000000. Both clip sizes are
                // 16:9, and 200 x 9 / 16 is 112.5, cut to 112; another size counts as a failure.
                if (!maker.GrabFrame(static_cast<LONGLONG>(p * 10000000), picture) || picture->width != 200 ||
                    picture->height != 112)
                    ++failures;
            }
        }));
        ffmpegRounds.push_back(bench::BestSeconds(1, [&] {
            // Shared by the grabs of a round, so memory for the pixels is allocated only by the
            // first.
            std::vector<uint8_t> frame;
            for (double p : positions)
                if (!ffmpeg.Grab(p, 200, 112, frame)) ++referenceFailures;
        }));
    }
    // A grab waits about half a second for its frame, by design: on a machine
    // too busy to decode in that time some grabs come back empty. Those are
    // counted (and their time is in the figure); most must succeed.
    if (referenceFailures || failures > kPositions * kRounds / 4) {
        std::fprintf(stderr, "%d grabs and %d reference decodes gave no picture\n", failures, referenceFailures);
        return 1;
    }
    std::printf("BENCH thumbnail.grab.empty %d grabs\n", failures);
    const double thumb = Median(thumbRounds), reference = Median(ffmpegRounds);
    // A round's seconds become milliseconds per grab: 0.8 s over 16 positions is 50 ms.
    std::printf("BENCH thumbnail.grab.ms_per_grab %.2f ms\n", thumb * 1000 / kPositions);
    std::printf("BENCH thumbnail.ffmpeg.ms_per_grab %.2f ms\n", reference * 1000 / kPositions);
    std::printf("BENCH thumbnail.grab.ratio_to_ffmpeg %.3f x\n", thumb / reference);
    return 0;
}

// ---- the source-type check over a corpus ----

struct CorpusFile {
    std::string path;
    int expected;
};

// Generates small files of known type, checks each detected code once outside the timing, then
// times both detectors over the same files. A single wrong code ends the benchmark with 1.
int Probes() {
    const std::vector<std::string> video = {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-t", "0.4"};
    const std::vector<std::string> audio = {"-f", "lavfi", "-i", "sine=frequency=440", "-t", "0.4"};
    // Both lists are taken by value, so video and audio stay unchanged for the next entry.
    auto with = [](std::vector<std::string> a, std::vector<std::string> b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<std::pair<CorpusFile, std::vector<std::string>>> specs = {
        {{"c.avi", MediaFormat::AviIndexed}, with(video, {"-c:v", "mpeg4"})},
        {{"c.asf", MediaFormat::AsfIndexed}, with(video, {"-c:v", "wmv2"})},
        {{"c.mp4", MediaFormat::Mp4}, with(video, {"-c:v", "libx264"})},
        {{"c.mkv", MediaFormat::Matroska}, with(video, {"-c:v", "mpeg4"})},
        {{"c.ts", MediaFormat::MpegTransport}, with(video, {"-c:v", "mpeg2video", "-f", "mpegts"})},
        {{"c.mpg", MediaFormat::MpegProgram}, with(video, {"-c:v", "mpeg1video", "-f", "mpeg"})},
        {{"c.ogg", MediaFormat::OggTheora}, with(video, {"-c:v", "libtheora"})},
        {{"c.flv", MediaFormat::Flv}, with(video, {"-c:v", "flv"})},
        {{"c.mp3", MediaFormat::MpegAudio}, with(audio, {"-c:a", "libmp3lame"})},
        {{"c.flac", MediaFormat::Flac}, audio},
        {{"c.png", MediaFormat::Png}, {"-f", "lavfi", "-i", "testsrc=size=64x48", "-frames:v", "1"}},
        {{"c.jpg", MediaFormat::Jpeg}, {"-f", "lavfi", "-i", "testsrc=size=64x48", "-frames:v", "1"}},
        {{"c.gif", MediaFormat::Gif}, {"-f", "lavfi", "-i", "testsrc=size=64x48", "-frames:v", "1"}},
    };
    std::vector<CorpusFile> corpus;
    for (const auto& [file, args] : specs) {
        const std::string path = Make(file.path, args);
        // An ffmpeg build may lack an encoder such as libtheora, so a file that cannot be made is
        // left out. Of 13 specs at least 6 must remain.
        if (path.empty()) continue;
        corpus.push_back({path, file.expected});
    }
    if (corpus.size() < specs.size() / 2) {
        std::fprintf(stderr, "ffmpeg could not make the corpus\n");
        return 1;
    }
    // Same order as corpus. The conversion is done here so that it stays out of the timed loop.
    std::vector<std::wstring> wide;
    for (const CorpusFile& f : corpus) {
        wide.push_back(vek::PathFromNative(f.path));
        bool network = false;
        const int code = CheckMediaFormat(wide.back(), &network);
        if (code != f.expected) {
            std::fprintf(stderr, "%s: code %d, expected %d\n", f.path.c_str(), code, f.expected);
            return 1;
        }
    }
    const int kPasses = bench::QuickOr(1, 50);
    double check = 0, reference = 0;
    for (int round = 0; round < kRounds; ++round) {
        const double c = bench::BestSeconds(1, [&] {
            for (int pass = 0; pass < kPasses; ++pass)
                for (const std::wstring& path : wide) {
                    bool network = false;
                    CheckMediaFormat(path, &network);
                }
        });
        // The peer: read the file's head and let libavformat name its format.
        const double r = bench::BestSeconds(1, [&] {
            // libavformat requires zeroed padding after the probe data, hence the extra bytes.
            std::vector<uint8_t> buffer(2048 + AVPROBE_PADDING_SIZE);
            for (int pass = 0; pass < kPasses; ++pass)
                for (const CorpusFile& f : corpus) {
                    FILE* file = std::fopen(f.path.c_str(), "rb");
                    if (!file) continue;
                    const size_t n = std::fread(buffer.data(), 1, 2048, file);
                    std::fclose(file);
                    // Clears from the end of this read onwards, which covers the padding and also
                    // what a longer file left in the shared buffer.
                    std::fill(buffer.begin() + static_cast<long>(n), buffer.end(), 0);
                    AVProbeData probe{f.path.c_str(), buffer.data(), static_cast<int>(n), nullptr};
                    int score = 0;
                    // A time for a probe that recognised nothing would be meaningless, so the run
                    // stops.
                    if (!av_probe_input_format3(&probe, 1, &score)) std::abort();
                }
        });
        // Keeps the fastest round. The first round has to assign, because the starting 0 would win
        // every comparison.
        check = round == 0 ? c : std::min(check, c);
        reference = round == 0 ? r : std::min(reference, r);
    }
    // A full corpus in a full run gives 50 x 13 = 650 checks, so 0.013 s comes to 20 us per file.
    const double files = static_cast<double>(kPasses) * corpus.size();
    std::printf("BENCH probe.local.us_per_file %.2f us\n", check * 1e6 / files);
    std::printf("BENCH probe.libavformat.us_per_file %.2f us\n", reference * 1e6 / files);
    std::printf("BENCH probe.local.ratio_to_libavformat %.3f x\n", check / reference);
    return 0;
}

} // namespace

int main() {
    char pattern[] = "/tmp/bench-engine-sources-XXXXXX";
    // mkdtemp replaces the X characters in place and returns the same array, so pattern must be
    // writable.
    const char* made = mkdtemp(pattern);
    if (!made) return 1;
    g_folder = made;
    int result = Probes();
    if (result == 0) result = Thumbnails();
    // Runs after Thumbnails has returned, when its graph and filters are already released;
    // unloading a module earlier would leave live objects without their code.
    FreeFilterModules();
    std::error_code ec;
    // The error_code overload does not throw, so a failed clean-up leaves the result as it was.
    std::filesystem::remove_all(g_folder, ec);
    return result;
}
