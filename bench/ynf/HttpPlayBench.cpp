// Playing an MP4 over HTTP from nginx on loopback: the MP4 network source
// into the layer's decoders and sinks without a clock, against ffmpeg
// decoding the same URL with the same thread count, alternating in one run;
// then seeks to points the download has not reached, against ffmpeg's first
// frame after -ss. Prints the ratios of the medians and checks the frames.
//
//   bench_ynf_http [rounds] [threads]   (defaults: 3 and 2)
// Quick mode (VEK_BENCH_QUICK=1): a 320 x 240 file, one round, no ffmpeg.

#include "bench/BenchQuick.h"
#include "filters/ynf/Mp4Filter.h"
#include "filters/ynf/YnfCommon.h"

#include "platform/com/ComPtr.h"
#include "platform/com/ComRuntime.h"
#include "platform/dshow/MediaFilters.h"
#include "platform/dshow/testing/Harness.h"
#include "tests/filters/ynf/Mp4TestSupport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using vek::ComPtr;
using vek::dshow::testing::RecordingSink;
using Clock = std::chrono::steady_clock;

// Takes a copy, so the caller's list keeps its order. An even count gives the upper of the two
// middle values: 1, 2, 3, 4 has size 4, index 2, result 3. The list must hold at least one value.
double HttpBenchMedian(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double HttpBenchSeconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// One playback graph with source, decoders and sinks. Build comes first, once per object, as the
// other members use what it sets up. video is a plain pointer without a reference of its own; the
// sink it points to lives through the entry in keep, so use it while this object exists.
struct BenchGraph {
    ComPtr<IGraphBuilder> graph;
    ComPtr<IBaseFilter> source;
    RecordingSink* video = nullptr;
    std::vector<ComPtr<IBaseFilter>> keep;

    // Loads the URL, then gives each source pin its own decoder and sink. A false return can leave
    // a half-built graph behind, to be dropped and not used again.
    bool Build(const std::string& url) {
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                         reinterpret_cast<void**>(graph.GetAddressOf()));
        HRESULT hr = S_OK;
        // The filter is made directly, not through a class id. A new CUnknown object starts
        // without a reference; the NonDelegatingQueryInterface call takes the first one, which
        // source then holds.
        CUnknown* object = vek::ynf::CMP4_Filter::CreateInstance(nullptr, &hr);
        if (!object || !graph) return false;
        object->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(source.GetAddressOf()));
        graph->AddFilter(source.Get(), L"MP4");
        ComPtr<IFileSourceFilter> file;
        source->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(file.GetAddressOf()));
        // Has to come before the pin walk below, which handles just the pins present at that
        // moment. A success code other than S_OK also counts as failure.
        if (file->Load(vek::ynf::AnsiToWide(url.c_str()).c_str(), nullptr) != S_OK) return false;
        ComPtr<IEnumPins> pins;
        source->EnumPins(pins.GetAddressOf());
        for (;;) {
            ComPtr<IPin> pin;
            ULONG fetched = 0;
            if (pins->Next(1, pin.GetAddressOf(), &fetched) != S_OK) break;
            PIN_INFO info{};
            pin->QueryPinInfo(&info);
            // QueryPinInfo hands out a counted reference to the owning filter; without this
            // release the source would outlive the graph.
            if (info.pFilter) info.pFilter->Release();
            // Matches at the start of the name: "Video 1" passes, "My Video" does not. A pin with
            // another name is treated as audio.
            const bool isVideo = std::wstring(info.achName).rfind(L"Video", 0) == 0;
            ComPtr<IBaseFilter> decoder, sink;
            CoCreateInstance(isVideo ? vek::dshow::CLSID_FfmpegVideoDecoder : vek::dshow::CLSID_FfmpegAudioDecoder,
                             nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                             reinterpret_cast<void**>(decoder.GetAddressOf()));
            RecordingSink* recording = nullptr;
            if (isVideo) {
                sink = RecordingSink::Create(nullptr, false, &recording);
                video = recording;
            } else {
                CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                 reinterpret_cast<void**>(sink.GetAddressOf()));
            }
            if (!decoder || !sink) return false;
            graph->AddFilter(decoder.Get(), isVideo ? L"Video decoder" : L"Audio decoder");
            graph->AddFilter(sink.Get(), isVideo ? L"Video sink" : L"Audio sink");
            keep.push_back(decoder);
            keep.push_back(sink);
            // ConnectDirect joins exactly these two pins, while Connect below may put a converter
            // between decoder and sink. The input side goes first because a decoder can offer its
            // output type once it knows what it is fed.
            if (graph->ConnectDirect(pin.Get(), mp4test_FirstPin(decoder.Get(), PINDIR_INPUT).Get(), nullptr) != S_OK)
                return false;
            if (graph->Connect(mp4test_FirstPin(decoder.Get(), PINDIR_OUTPUT).Get(),
                               mp4test_FirstPin(sink.Get(), PINDIR_INPUT).Get()) != S_OK)
                return false;
        }
        ComPtr<IMediaFilter> mediaFilter;
        graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(mediaFilter.GetAddressOf()));
        // With no reference clock, samples are not held back until their presentation time;
        // otherwise the 30 s clip would take about 30 s however fast the decoding is.
        mediaFilter->SetSyncSource(nullptr);
        // A file with audio alone fails here, since the callers use video without testing it.
        return video != nullptr;
    }
    // Goes by direction alone and does not look at whether the pin is already connected. Null when
    // no pin matches.
    static ComPtr<IPin> mp4test_FirstPin(IBaseFilter* filter, PIN_DIRECTION direction) {
        ComPtr<IEnumPins> e;
        filter->EnumPins(e.GetAddressOf());
        for (;;) {
            ComPtr<IPin> pin;
            ULONG fetched = 0;
            if (!e || e->Next(1, pin.GetAddressOf(), &fetched) != S_OK) return nullptr;
            PIN_DIRECTION d;
            pin->QueryDirection(&d);
            if (d == direction) return pin;
        }
    }
    // The result is empty when the graph lacks the interface.
    template <class I> ComPtr<I> Query(REFIID iid) {
        ComPtr<I> p;
        graph->QueryInterface(iid, reinterpret_cast<void**>(p.GetAddressOf()));
        return p;
    }
    // Returns EC_COMPLETE or EC_ERRORABORT, whichever arrives first, or 0 on timeout. Other events
    // are freed and passed over. GetEvent waits at most 20 ms a call, so the deadline is checked
    // regularly.
    LONG WaitForEnd(DWORD timeoutMs) {
        ComPtr<IMediaEvent> events = Query<IMediaEvent>(IID_IMediaEvent);
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < deadline) {
            LONG code = 0;
            LONG_PTR a = 0, b = 0;
            if (events->GetEvent(&code, &a, &b, 20) != S_OK) continue;
            events->FreeEventParams(code, a, b);
            if (code == EC_COMPLETE || code == EC_ERRORABORT) return code;
        }
        return 0;
    }
};

} // namespace

// Each stage has its own exit code: 1 for the setup, 2 to 5 for playing, 6 to 8 for seeking.
int main(int argc, char** argv) {
    const bool quick = bench::Quick();
    const int rounds = quick ? 1 : argc > 1 ? std::atoi(argv[1]) : 3;
    const int threads = argc > 2 ? std::atoi(argv[2]) : 2;
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // Set before the first graph creates its decoders; ffmpeg gets the same number through
    // -threads.
    vek::dshow::SetVideoDecoderThreadCount(threads);
    const std::string dir = ynftest::TempDir();
    // 30 s at 25 frames a second is about 750 frames, with a key frame at least every 50 frames,
    // or 2 s. faststart moves the index to the front, so it arrives before the media data.
    mp4test::RunOutput(
        "ffmpeg -v error -y -f lavfi -i testsrc2=size=" + std::string(quick ? "320x240" : "1920x1080") +
        ":rate=25 -f lavfi -i "
        "sine=sample_rate=48000 -t 30 -pix_fmt yuv420p -c:v libx264 -preset veryfast -g 50 -c:a aac "
        "-movflags +faststart '" +
        dir + "/x.mp4'");
    const int frames = mp4test::ProbeFrameCount(dir + "/x.mp4", 0);
    mp4test::RangeLoggingSite site(dir);
    if (frames <= 0 || !site.started()) {
        std::fprintf(stderr, "no media or no nginx\n");
        return 1;
    }
    const std::string url = site.Url("/x.mp4");
    const std::string ffmpegPlay = "ffmpeg -v error -threads " + std::to_string(threads) + " -benchmark -i '" + url +
                                   "' -f null - > /dev/null 2>&1";
    std::vector<double> ours, theirs;
    for (int round = 0; round < rounds; ++round) {
        // The time covers building, playing, stopping and, through the inner braces, destroying
        // the graph, to set against a whole ffmpeg process.
        Clock::time_point t0 = Clock::now();
        {
            BenchGraph g;
            if (!g.Build(url)) return 2;
            g.Query<IMediaControl>(IID_IMediaControl)->Run();
            if (g.WaitForEnd(600000) != EC_COMPLETE) return 3;
            // Lost frames fail the run, so they cannot pass for speed.
            if (int(g.video->SampleCount()) != frames) {
                std::fprintf(stderr, "decoded %zu frames of %d\n", g.video->SampleCount(), frames);
                return 4;
            }
            g.Query<IMediaControl>(IID_IMediaControl)->Stop();
        }
        ours.push_back(HttpBenchSeconds(t0));
        if (quick) continue;
        t0 = Clock::now();
        if (std::system(ffmpegPlay.c_str()) != 0) return 5;
        theirs.push_back(HttpBenchSeconds(t0));
    }
    std::printf("BENCH ynf.http_throughput.seconds %.3f s\n", HttpBenchMedian(ours));
    if (!quick) std::printf("BENCH ynf.http_throughput.ffmpeg_seconds %.3f s\n", HttpBenchMedian(theirs));
    if (!quick)
        std::printf("BENCH ynf.http_throughput.ratio_to_ffmpeg %.3f ratio\n",
                    HttpBenchMedian(ours) / HttpBenchMedian(theirs));

    // Seeks right after opening, to points the download has not reached.
    std::vector<double> seekOurs, seekTheirs;
    const int seekPoints[] = {14, 18, 22, 26};
    for (int round = 0; round < rounds; ++round) {
        for (int at : seekPoints) {
            // A new graph for each point, so that no seek profits from what an earlier graph
            // downloaded.
            BenchGraph g;
            if (!g.Build(url)) return 6;
            ComPtr<IMediaControl> control = g.Query<IMediaControl>(IID_IMediaControl);
            ComPtr<IMediaSeeking> seeking = g.Query<IMediaSeeking>(IID_IMediaSeeking);
            control->Pause();
            // Positions are in units of 100 ns: 14 s becomes 140000000. stop is ignored because of
            // its NoPositioning flag.
            LONGLONG target = LONGLONG(at) * 10000000, stop = 0;
            // Building and the Pause call lie before this clock starts, while ffmpeg's figure
            // below includes its start and the opening of the URL.
            const Clock::time_point t0 = Clock::now();
            seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_NoPositioning);
            // The seek has flushed the sinks: what arrives now comes from the new position.
            g.video->ClearRecords();
            control->Run();
            const auto deadline = Clock::now() + std::chrono::seconds(60);
            // The first sample after the seek: one whose time is at or after the new start's key frame.
            while (g.video->SampleCount() == 0 && Clock::now() < deadline) g.video->WaitForSamples(1, 20);
            if (g.video->SampleCount() == 0) return 7;
            seekOurs.push_back(HttpBenchSeconds(t0) * 1000);
            control->Stop();
            if (quick) continue;
            const Clock::time_point t1 = Clock::now();
            // -ss stands before -i, so ffmpeg seeks in the input instead of decoding everything up
            // to the point.
            const std::string ffmpegSeek = "ffmpeg -v error -threads " + std::to_string(threads) + " -ss " +
                                           std::to_string(at) + " -i '" + url + "' -frames:v 1 -f null - > /dev/null 2>&1";
            if (std::system(ffmpegSeek.c_str()) != 0) return 8;
            seekTheirs.push_back(HttpBenchSeconds(t1) * 1000);
        }
    }
    // The median runs over all points and rounds together: 3 rounds of 4 points give 12 values,
    // and the seventh smallest is printed.
    std::printf("BENCH ynf.http_seek_first_sample.ms %.1f ms\n", HttpBenchMedian(seekOurs));
    if (quick) return 0;
    std::printf("BENCH ynf.http_seek_first_sample.ffmpeg_ms %.1f ms\n", HttpBenchMedian(seekTheirs));
    std::printf("BENCH ynf.http_seek_first_sample.ratio_to_ffmpeg %.3f ratio\n",
                HttpBenchMedian(seekOurs) / HttpBenchMedian(seekTheirs));
    return 0;
}
