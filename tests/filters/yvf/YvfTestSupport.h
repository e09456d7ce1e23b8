#pragma once
// The module loaded as the host loads it (dlopen and DllGetClassObject alone),
// graphs of File Source -> FFmpeg Splitter -> YVF -> recording sink over media
// made with the ffmpeg tool, and reference pictures decoded by ffmpeg.

#include "filters/yvf/IYvf.h"

#include "platform/com/ComPtr.h"
#include "platform/dshow/Streams.h"
#include "platform/dshow/testing/Harness.h"

#include <functional>
#include <string>
#include <vector>

namespace yvftest {

using vek::ComPtr;

// The filter from "yvf.so" in the program folder; null when the module cannot
// be loaded (the failure is recorded as a test failure).
ComPtr<IBaseFilter> CreateYvf();
// The module's DllGetClassObject, for the module tests.
using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);
GetClassObjectFn ModuleEntry(const char* name);

ComPtr<IYvf> YvfOf(IBaseFilter* filter);
ComPtr<IPin> PinOf(IBaseFilter* filter, PIN_DIRECTION direction, const GUID* major = nullptr);
bool WaitForEvent(IGraphBuilder* graph, LONG code, DWORD timeoutMs);

struct DecodeOptions {
    std::function<void(IYvf*)> configure;              // before the input connects
    std::function<bool(const CMediaType&)> acceptSink; // the sink's types (all when empty)
    bool recordData = true;
    bool singleThreadChain = true; // false: the chain's worker, and direct decoding
    DWORD timeoutMs = 60000; // stretched by VEK_TEST_WAIT_SCALE
    REFERENCE_TIME seekTo = -1; // >= 0: the graph is positioned there before it runs
    // The filter of this program's own copy of the filter library instead of
    // the module's: only that copy sees a stand-in put behind one of its seams
    // (the Media SDK, the CUVID driver).
    bool inProcess = false;
};

struct DecodeResult {
    HRESULT inputConnect = E_FAIL;
    HRESULT outputConnect = E_FAIL;
    bool completed = false;
    CMediaType outputType;
    std::vector<vek::dshow::testing::RecordedSample> samples;
    std::vector<vek::dshow::testing::StreamCall> calls;
    SVideoStreamInfo info{};
};

// Plays a file through YVF to its end without a clock.
DecodeResult DecodeFile(const std::string& path, const DecodeOptions& options = {});

// Pauses the graph and seeks it to each target in turn: the first picture the
// paused sink gets, then the first one after each seek (fewer when one does
// not come).
std::vector<vek::dshow::testing::RecordedSample> PausedSeekPictures(const std::string& path,
                                                                    const std::vector<REFERENCE_TIME>& targets,
                                                                    const DecodeOptions& options = {});

// ffmpeg's yuv420p frames of a file (planar, tightly packed), or empty.
std::vector<std::vector<uint8_t>> ReferenceFrames(const std::string& path, int width, int height,
                                                  const std::vector<std::string>& extraArgs = {});
// A sample's YV12 rows (Y, then V, then U, each stride-padded) as tight yuv420p.
std::vector<uint8_t> Yv12SampleToI420(const std::vector<uint8_t>& data, int width, int height, int stride);

std::wstring Wide(const std::string& s);

} // namespace yvftest
