#pragma once
// Test sources and measurements for the audio filter: a PCM source with
// seeking and rate (times scaled like a real source's), a source of the coded
// audio streams of a file (one pin per stream), the filter loaded from its
// module as the player loads it, graphs that end in a recording sink, and the
// measures the tests read from the sound (level, tone strength, duration).

#include "platform/com/ComPtr.h"
#include "platform/dshow/Streams.h"
#include "platform/dshow/testing/Harness.h"
#include "siblings/yaf/IYaf.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace yaftest {

using vek::ComPtr;
using vek::dshow::testing::RecordingSink;
namespace fs = std::filesystem;

// ------------------------------------------------------------------ sources

struct PcmOptions {
    int rate = 48000;
    int channels = 2;
    uint64_t mask = 0;    // 0: the usual layout
    bool asFloat = false; // else 16-bit PCM
    double seconds = 2.0;
    int chunkMs = 20;
    // Sample value of a frame and channel, -1..1.
    std::function<float(int64_t frame, int channel)> signal;
    std::wstring pinName = L"Audio";
    // Called on the streaming thread before chunk n is made.
    std::function<void(int64_t chunk)> onChunk;
};

// One pin per options; each has IMediaSeeking with rate (stream times are
// media times divided by the rate, as sources deliver them).
ComPtr<IBaseFilter> CreatePcmSource(const std::vector<PcmOptions>& pins);

struct FileSourceOptions {
    fs::path file;
    std::vector<int> streams; // audio stream indexes of the file; empty: every audio stream
    bool garble = false;      // every packet's bytes scrambled
    // The subtype for codecs without a wave format tag; GUID_NULL: a FOURCC subtype.
    GUID untaggedSubtype = GUID_NULL;
};
// The coded packets of the file's audio streams, one pin each, typed with a
// wave format (tag, layout, codec private data) as a splitter types them.
ComPtr<IBaseFilter> CreateFileSource(const FileSourceOptions& options);

// ------------------------------------------------------------------ filter and graph

// Created through the module's DllGetClassObject, as the player does.
ComPtr<IBaseFilter> CreateYaf();
// Calls one of the module's exports that take no argument (E_FAIL when missing).
HRESULT CallYafExport(const char* name);
ComPtr<IYaf> YafOf(IBaseFilter* filter);

ComPtr<IPin> PinOf(IBaseFilter* filter, PIN_DIRECTION dir, int index = 0);

// Accepts PCM and float (and S/PDIF when asked).
RecordingSink::Accept PcmSink(bool spdif = false);

struct Graph {
    ComPtr<IGraphBuilder> graph;
    ComPtr<IBaseFilter> source, yaf, sink;
    RecordingSink* recorder = nullptr;
    ComPtr<IYaf> control;

    // Source, filter and sink in a new graph; nothing connected yet.
    static Graph Make(ComPtr<IBaseFilter> source, RecordingSink::Accept accept = PcmSink());
    // Source pin `pin` to the filter's free input, the filter's output to the sink.
    HRESULT Connect(int pin = 0);
    // Runs without a clock until the sink sees the end (false on time-out).
    bool RunToEnd(DWORD timeoutMs = 60000);
    void Stop();
};

// ------------------------------------------------------------------ the sound that came out

struct Sound;
// One PCM source through the filter into a sink: `configure` runs before the
// pins are connected. The sound the sink received.
Sound PlayPcm(const PcmOptions& options, const std::function<void(IYaf*)>& configure = {},
              RecordingSink::Accept accept = PcmSink());

struct Sound {
    int rate = 0;
    int channels = 0;
    std::vector<float> samples; // interleaved
    REFERENCE_TIME firstStart = 0;
    REFERENCE_TIME lastStop = 0;
    size_t typeChanges = 0;
    bool spdif = false;
    std::vector<uint8_t> raw; // the bytes as delivered (S/PDIF)

    int64_t Frames() const { return channels ? static_cast<int64_t>(samples.size()) / channels : 0; }
    double Seconds() const { return rate ? static_cast<double>(Frames()) / rate : 0.0; }
    // Over frames [from, to) of a channel; to < 0: to the end.
    double Rms(int channel, int64_t from = 0, int64_t to = -1) const;
    // Amplitude of a sine of that frequency in the channel (Goertzel).
    double Tone(int channel, double frequency, int64_t from = 0, int64_t to = -1) const;
    // The largest step between neighbouring samples of a channel.
    double MaxStep(int channel, int64_t from = 0, int64_t to = -1) const;
};

// The recorded samples as float frames (the format may change midway; the
// last format's layout is reported and every part converted).
Sound Collect(RecordingSink* sink);

// ------------------------------------------------------------------ files and tools

// A private folder removed at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const fs::path& Path() const { return m_path; }

private:
    fs::path m_path;
};

// Runs a program (argument vector, no shell); its exit code, -1 when it cannot start.
int RunTool(const std::vector<std::string>& argv, std::string* output = nullptr);
bool HaveTool(const std::string& name);
// ffmpeg -f lavfi with the given filter source and encoder arguments into `out`.
bool MakeAudioFile(const fs::path& out, const std::string& lavfi, const std::vector<std::string>& codecArgs);
// ffprobe's duration (s), channels and rate of the first audio stream.
struct Probe {
    bool ok = false;
    double duration = 0;
    int channels = 0;
    int rate = 0;
    std::string codec;
};
Probe ProbeFile(const fs::path& file);

float Sine(int64_t frame, int rate, double frequency, double amplitude);

} // namespace yaftest
