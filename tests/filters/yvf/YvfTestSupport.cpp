/*
 * Builds and runs the playback graphs the filter's tests share and hands back what reached the
 * sink. A file goes through a source and a splitter into the filter, which comes either from the
 * built module or straight from the linked class, and ends in a recording sink. BuildYvfGraph does
 * this wiring for both DecodeFile, which plays to the end, and PausedSeekPictures, which steps by
 * seeking while paused. ReferenceFrames and Yv12SampleToI420 bring ffmpeg's output and the sink's
 * samples into the same plane order for comparison.
 */
#include "YvfTestSupport.h"

#include "tests/common/TestWaitScale.h"
#include "tests/platform/media/MediaTestSupport.h"

#include "filters/yvf/YVF_Filter.h"

#include "platform/dshow/MediaFilters.h"
#include "platform/text/TextConv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

namespace yvftest {

using vek::dshow::testing::RecordingSink;

std::wstring Wide(const std::string& s) {
    return vek::text::Utf8ToWide(s);
}

GetClassObjectFn ModuleEntry(const char* name) {
    const char* bin = std::getenv("VEK_BIN_DIR");
    const std::string path = std::string(bin ? bin : ".") + "/yvf.so";
    // The module is loaded on the first call and never closed, so code and vtables of live filters
    // stay mapped. A later change of VEK_BIN_DIR has no effect, and a failed load is remembered
    // and reported again by each call.
    static void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        ADD_FAILURE() << "cannot load " << path << ": " << dlerror();
        return nullptr;
    }
    return reinterpret_cast<GetClassObjectFn>(dlsym(module, name));
}

ComPtr<IBaseFilter> CreateYvf() {
    auto getClassObject = ModuleEntry("DllGetClassObject");
    if (!getClassObject) return {};
    ComPtr<IClassFactory> factory;
    if (getClassObject(CLSID_YvfFilter, IID_IClassFactory, reinterpret_cast<void**>(factory.GetAddressOf())) != S_OK)
        return {};
    ComPtr<IBaseFilter> filter;
    factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(filter.GetAddressOf()));
    return filter;
}

ComPtr<IBaseFilter> CreateYvfInProcess() {
    HRESULT hr = S_OK;
    CUnknown* object = yvf::CYVF_Filter::CreateInstance(nullptr, &hr);
    ComPtr<IBaseFilter> filter;
    // A new CUnknown starts without references, so this query takes the first one, which the
    // returned pointer then owns.
    if (object) object->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(filter.GetAddressOf()));
    return filter;
}

ComPtr<IYvf> YvfOf(IBaseFilter* filter) {
    ComPtr<IYvf> yvf;
    if (filter) filter->QueryInterface(IID_IYvf, reinterpret_cast<void**>(yvf.GetAddressOf()));
    return yvf;
}

// Without a major type the first pin of the direction is taken. With one, only the first type a
// pin offers is compared, so a pin that lists the wanted type later is passed over. Gives an empty
// pointer when the pins run out or the filter is null.
ComPtr<IPin> PinOf(IBaseFilter* filter, PIN_DIRECTION direction, const GUID* major) {
    ComPtr<IEnumPins> pins;
    if (!filter || FAILED(filter->EnumPins(pins.GetAddressOf()))) return {};
    for (;;) {
        ComPtr<IPin> pin;
        ULONG fetched = 0;
        if (pins->Next(1, pin.GetAddressOf(), &fetched) != S_OK) return {};
        PIN_DIRECTION d;
        pin->QueryDirection(&d);
        if (d != direction) continue;
        if (!major) return pin;
        ComPtr<IEnumMediaTypes> types;
        pin->EnumMediaTypes(types.GetAddressOf());
        AM_MEDIA_TYPE* type = nullptr;
        if (types && types->Next(1, &type, &fetched) == S_OK) {
            const bool match = type->majortype == *major;
            DeleteMediaType(type);
            if (match) return pin;
        }
    }
}

bool WaitForEvent(IGraphBuilder* graph, LONG code, DWORD timeoutMs) {
    ComPtr<IMediaEvent> events;
    graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(events.GetAddressOf()));
    const auto deadline =
        std::chrono::steady_clock::now() + vektest::ScaledWait(std::chrono::milliseconds(timeoutMs));
    while (std::chrono::steady_clock::now() < deadline) {
        LONG got = 0;
        LONG_PTR a = 0, b = 0;
        // Waiting at most 20 ms at a time lets the loop look at the deadline even when no events
        // come.
        if (events->GetEvent(&got, &a, &b, 20) != S_OK) continue;
        // The parameters are freed before the code is looked at, so no way out of the loop leaks
        // them. Events other than the wanted one are used up here and cannot be waited for
        // afterwards.
        events->FreeEventParams(got, a, b);
        if (got == code) return true;
        if (got == EC_ERRORABORT || got == EC_USERABORT) return false;
    }
    return false;
}

namespace {

// File Source -> FFmpeg Splitter -> YVF -> recording sink, connected, without a clock.
struct YvfGraph {
    ComPtr<IGraphBuilder> graph;
    ComPtr<IBaseFilter> yvf;
    ComPtr<IBaseFilter> sinkFilter;
    // Points to the sink that sinkFilter keeps alive, so it must not be used after that is
    // released.
    RecordingSink* sink = nullptr;
};

// Returns false at the first step that fails. The connect results are written to the caller's
// result before they are tested, so a test can see which connection was refused and with what
// code.
bool BuildYvfGraph(const std::string& path, const DecodeOptions& options, DecodeResult& result, YvfGraph& built) {
    ComPtr<IGraphBuilder>& graph = built.graph;
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                     reinterpret_cast<void**>(graph.GetAddressOf()));
    if (!graph) return false;
    ComPtr<IBaseFilter> source, splitter;
    if (graph->AddSourceFilter(Wide(path).c_str(), L"Source", source.GetAddressOf()) != S_OK) return false;
    CoCreateInstance(vek::dshow::CLSID_FfmpegSplitter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                     reinterpret_cast<void**>(splitter.GetAddressOf()));
    built.yvf = options.inProcess ? CreateYvfInProcess() : CreateYvf();
    ComPtr<IBaseFilter>& yvf = built.yvf;
    if (!splitter || !yvf) return false;
    graph->AddFilter(splitter.Get(), L"Splitter");
    graph->AddFilter(yvf.Get(), L"YVF");
    // The splitter has to read the file before it can offer a video pin, so this connection comes
    // before the search for that pin.
    if (graph->ConnectDirect(PinOf(source.Get(), PINDIR_OUTPUT).Get(), PinOf(splitter.Get(), PINDIR_INPUT).Get(),
                             nullptr) != S_OK)
        return false;
    ComPtr<IYvf> control = YvfOf(yvf.Get());
    control->setChainSingleThread(options.singleThreadChain ? 1 : 0);
    // Runs after the thread setting, which it may override, and before the input is connected, so
    // the settings already apply when the media types are agreed.
    if (options.configure) options.configure(control.Get());
    ComPtr<IPin> video = PinOf(splitter.Get(), PINDIR_OUTPUT, &MEDIATYPE_Video);
    if (!video) return false;
    result.inputConnect = graph->ConnectDirect(video.Get(), PinOf(yvf.Get(), PINDIR_INPUT).Get(), nullptr);
    if (result.inputConnect != S_OK) return false;
    built.sinkFilter = RecordingSink::Create(options.acceptSink, options.recordData, &built.sink);
    graph->AddFilter(built.sinkFilter.Get(), L"Sink");
    result.outputConnect =
        graph->ConnectDirect(PinOf(yvf.Get(), PINDIR_OUTPUT).Get(), built.sink->InputPin(), nullptr);
    if (result.outputConnect != S_OK) return false;
    result.outputType = built.sink->ConnectedType();
    ComPtr<IMediaFilter> mediaFilter;
    graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(mediaFilter.GetAddressOf()));
    // With no clock the samples are not held back until their times, and the file plays as fast as
    // it decodes.
    mediaFilter->SetSyncSource(nullptr);
    return true;
}

// Moves only the current position and leaves the stop position alone. A graph without seeking
// counts as a failure.
bool YvfSupportSeek(IGraphBuilder* graph, REFERENCE_TIME position) {
    ComPtr<IMediaSeeking> seeking;
    graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(seeking.GetAddressOf()));
    return seeking && SUCCEEDED(seeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr,
                                                      AM_SEEKING_NoPositioning));
}

} // namespace

DecodeResult DecodeFile(const std::string& path, const DecodeOptions& options) {
    DecodeResult result;
    YvfGraph built;
    if (!BuildYvfGraph(path, options, result, built)) return result;
    IGraphBuilder* graph = built.graph.Get();
    RecordingSink* sink = built.sink;
    ComPtr<IYvf> control = YvfOf(built.yvf.Get());
    // Seeking before Run makes the first recorded sample come from the target. A negative seekTo
    // means no seek.
    if (options.seekTo >= 0 && !YvfSupportSeek(graph, options.seekTo)) return result;
    ComPtr<IMediaControl> run;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(run.GetAddressOf()));
    run->Run();
    result.completed = WaitForEvent(graph, EC_COMPLETE, options.timeoutMs);
    // Stopping first ends the streaming, so samples, calls and video info are read from a graph at
    // rest. This also happens after a timeout or an abort, where completed is false and the
    // samples are those that arrived until then.
    run->Stop();
    result.samples = sink->Samples();
    result.calls = sink->Calls();
    control->getVideoInfo(&result.info);
    return result;
}

// Returns the first picture of the file followed by one for each target. It stops at the first
// seek that fails or brings no picture in time, so a result shorter than the targets plus one
// tells how far it got.
std::vector<vek::dshow::testing::RecordedSample> PausedSeekPictures(const std::string& path,
                                                                    const std::vector<REFERENCE_TIME>& targets,
                                                                    const DecodeOptions& options) {
    std::vector<vek::dshow::testing::RecordedSample> pictures;
    DecodeResult result;
    YvfGraph built;
    if (!BuildYvfGraph(path, options, result, built)) return pictures;
    ComPtr<IMediaControl> control;
    built.graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(control.GetAddressOf()));
    control->Pause();
    // The paused sink holds the first picture, and so the decoding stops behind it.
    const DWORD timeoutMs = static_cast<DWORD>(vektest::ScaledWaitMs(static_cast<int>(options.timeoutMs)));
    if (built.sink->WaitForSamples(1, timeoutMs)) {
        pictures.push_back(built.sink->Samples().front());
        for (const REFERENCE_TIME target : targets) {
            // The count is taken before the seek, so a picture that arrives while the seek is
            // still running is not missed. The new picture is then the one at index before.
            const size_t before = built.sink->SampleCount();
            if (!YvfSupportSeek(built.graph.Get(), target) || !built.sink->WaitForSamples(before + 1, timeoutMs))
                break;
            pictures.push_back(built.sink->Samples()[before]);
        }
    }
    control->Stop();
    return pictures;
}

std::vector<std::vector<uint8_t>> ReferenceFrames(const std::string& path, int width, int height,
                                                  const std::vector<std::string>& extraArgs) {
    const std::string out = mediatest::TempDir() + "/reference.yuv";
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y", "-i", path};
    // The extra arguments stand after the input and before the output, so ffmpeg applies them to
    // the output. Every call writes the same file, which -y allows to be replaced.
    argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
    for (const char* a : {"-f", "rawvideo", "-pix_fmt", "yuv420p"})
        argv.push_back(a);
    argv.push_back(out);
    if (mediatest::Run(argv).exitCode != 0) return {};
    const std::vector<uint8_t> all = mediatest::ReadFile(out);
    const size_t frame = size_t(width) * height * 3 / 2;
    std::vector<std::vector<uint8_t>> frames;
    // A 320x240 frame takes 115200 bytes. An incomplete frame at the end is dropped, and the test
    // of frame keeps a zero size from looping forever.
    for (size_t at = 0; frame && at + frame <= all.size(); at += frame)
        frames.emplace_back(all.begin() + ptrdiff_t(at), all.begin() + ptrdiff_t(at + frame));
    return frames;
}

// Removes row padding and swaps the chroma planes, since YV12 stores V before U and I420 the
// reverse. For 320x240 with a stride of 384, luma takes 92160 bytes and each chroma plane 23040
// with rows 192 apart. Data shorter than those 138240 bytes gives an empty result, otherwise
// 115200 bytes come out.
std::vector<uint8_t> Yv12SampleToI420(const std::vector<uint8_t>& data, int width, int height, int stride) {
    std::vector<uint8_t> out(size_t(width) * height * 3 / 2);
    const size_t lumaBytes = size_t(stride) * height;
    const size_t chromaBytes = lumaBytes / 4;
    if (data.size() < lumaBytes + 2 * chromaBytes) return {};
    uint8_t* dst = out.data();
    for (int y = 0; y < height; ++y, dst += width)
        std::memcpy(dst, data.data() + size_t(y) * stride, size_t(width));
    const uint8_t* v = data.data() + lumaBytes;
    const uint8_t* u = v + chromaBytes;
    for (const uint8_t* plane : {u, v})
        for (int y = 0; y < height / 2; ++y, dst += width / 2)
            std::memcpy(dst, plane + size_t(y) * (stride / 2), size_t(width / 2));
    return out;
}

} // namespace yvftest
