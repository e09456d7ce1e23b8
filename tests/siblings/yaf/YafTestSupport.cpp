/*
 * Builds DirectShow graphs around the audio filter and measures what comes out. A source pin
 * generates PCM or demuxes a coded file on its own thread, the filter loaded from its module
 * processes it, and a recording sink keeps the result. Collect turns the recorded samples into
 * floats that Tone, Rms and MaxStep evaluate. The order is Graph::Make, settings, Connect,
 * RunToEnd, Collect and Stop; PlayPcm does all of it in one call. Child processes running ffmpeg
 * and ffprobe make and inspect the audio files.
 */
#include "tests/siblings/yaf/YafTestSupport.h"

#include "platform/dshow/FilterGraph.h"
#include "platform/media/Demuxer.h"
#include "platform/registry/RegistryControl.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <new>
#include <random>

// POSIX leaves the declaration of environ to the program. RunTool passes it on so that child
// processes inherit the environment, including PATH.
extern char** environ;

namespace yaftest {

namespace {

// The tests never touch the registry files.
class MemoryRegistry : public ::testing::Environment {
public:
    void SetUp() override { vek::registry::UseMemoryBackend(true); }
};
// Registered during static initialisation, so it is in place before the first test runs.
// GoogleTest takes ownership and deletes the object, so nothing here may.
const ::testing::Environment* const kMemoryRegistry = ::testing::AddGlobalTestEnvironment(new MemoryRegistry);

constexpr double kPi = 3.14159265358979323846;

// Builds an audio media type in one of two shapes. The extensible one carries the speaker mask and
// ignores extra; the plain one ignores the mask and appends extra, the codec's setup data, behind
// the structure.
CMediaType WaveType(WORD tag, int channels, int rate, int bits, uint64_t mask,
                    const std::vector<uint8_t>& extra, bool extensible) {
    CMediaType type;
    type.SetType(&MEDIATYPE_Audio);
    type.SetFormatType(&FORMAT_WaveFormatEx);
    // Six channels of 16 bits give a block of 12 bytes. Coded audio may report 0 bits, and then 1
    // keeps the block size from being zero.
    const WORD block = static_cast<WORD>(bits > 0 ? channels * bits / 8 : 1);
    if (extensible) {
        auto* ext =
            reinterpret_cast<WAVEFORMATEXTENSIBLE*>(type.AllocFormatBuffer(sizeof(WAVEFORMATEXTENSIBLE)));
        ext->Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
        // The 22 bytes by which the extensible structure exceeds the 18 bytes of WAVEFORMATEX.
        ext->Format.cbSize = 22;
        ext->Format.nChannels = static_cast<WORD>(channels);
        ext->Format.nSamplesPerSec = static_cast<DWORD>(rate);
        ext->Format.wBitsPerSample = static_cast<WORD>(bits);
        ext->Format.nBlockAlign = block;
        ext->Format.nAvgBytesPerSec = static_cast<DWORD>(rate) * block;
        ext->Samples.wValidBitsPerSample = static_cast<WORD>(bits);
        ext->dwChannelMask = static_cast<DWORD>(mask);
        // The tag goes into SubFormat and the same GUID becomes the media subtype, so both places
        // name the same sample format.
        ext->SubFormat = vek::dshow::FourccGuid(tag);
        type.SetSubtype(&ext->SubFormat);
    } else {
        auto* wfx = reinterpret_cast<WAVEFORMATEX*>(
            type.AllocFormatBuffer(static_cast<ULONG>(sizeof(WAVEFORMATEX) + extra.size())));
        wfx->wFormatTag = tag;
        wfx->nChannels = static_cast<WORD>(channels);
        wfx->nSamplesPerSec = static_cast<DWORD>(rate);
        wfx->wBitsPerSample = static_cast<WORD>(bits);
        wfx->nBlockAlign = block;
        wfx->nAvgBytesPerSec = static_cast<DWORD>(rate) * block;
        // Readers find the extra bytes through cbSize, so it must match what was allocated and is
        // copied below.
        wfx->cbSize = static_cast<WORD>(extra.size());
        if (!extra.empty())
            std::memcpy(reinterpret_cast<BYTE*>(wfx) + sizeof(WAVEFORMATEX), extra.data(), extra.size());
        const GUID subtype = vek::dshow::FourccGuid(tag);
        type.SetSubtype(&subtype);
    }
    type.SetSampleSize(block);
    return type;
}

// ------------------------------------------------------------------ PCM source

class PcmStream final : public CSourceStream, public CSourceSeeking {
public:
    // A pin that generates its signal frame by frame and can seek. The seeking base gets only the
    // address of m_seekLock, which is constructed after it. Two seconds at 48000 Hz give 96000
    // frames and a duration of 20000000 units of 100 ns.
    PcmStream(HRESULT* phr, CSource* source, const PcmOptions& options)
        : CSourceStream(NAME("PCM source pin"), phr, source, options.pinName.c_str()),
          CSourceSeeking(NAME("PCM source seeking"), static_cast<IPin*>(this), phr, &m_seekLock),
          m_options(options) {
        m_total = static_cast<int64_t>(options.seconds * options.rate);
        m_rtDuration = m_total * UNITS / options.rate;
        m_rtStop = static_cast<REFERENCE_TIME>(m_rtDuration);
        // 20 ms at 48000 Hz are 960 frames. The minimum of one frame guarantees that FillBuffer
        // always moves forward.
        m_chunk = std::max<int64_t>(1, options.rate * options.chunkMs / 1000);
    }

    // Both bases bring their own IUnknown. Sending these calls to the pin's owner gives the object
    // one identity and one reference count.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        return CSourceStream::GetOwner()->QueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return CSourceStream::GetOwner()->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return CSourceStream::GetOwner()->Release(); }
    STDMETHODIMP_(ULONG) NonDelegatingAddRef() override { return CSourceStream::NonDelegatingAddRef(); }
    STDMETHODIMP_(ULONG) NonDelegatingRelease() override { return CSourceStream::NonDelegatingRelease(); }
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        // Seeking is answered by the seeking base, everything else by the pin base; without this
        // line the graph could not find the duration.
        if (riid == IID_IMediaSeeking) return CSourceSeeking::NonDelegatingQueryInterface(riid, ppv);
        return CSourceStream::NonDelegatingQueryInterface(riid, ppv);
    }

    HRESULT GetMediaType(CMediaType* type) override {
        // A plain WAVEFORMATEX has no room for a speaker mask, so more than two channels or an
        // explicit mask need the extensible form.
        const bool extensible = m_options.channels > 2 || m_options.mask != 0;
        *type = WaveType(m_options.asFloat ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM, m_options.channels,
                         m_options.rate, m_options.asFloat ? 32 : 16, m_options.mask, {}, extensible);
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* request) override {
        ALLOCATOR_PROPERTIES want = *request;
        want.cBuffers = 4;
        // Four bytes per sample fit float and are more than 16-bit needs. A 960-frame stereo chunk
        // asks for 7680 bytes.
        want.cbBuffer = static_cast<long>(m_chunk * m_options.channels * 4);
        ALLOCATOR_PROPERTIES actual{};
        return alloc->SetProperties(&want, &actual);
    }
    HRESULT OnThreadStartPlay() override {
        REFERENCE_TIME start, stop;
        {
            CAutoLock lock(CSourceSeeking::m_pLock);
            // Turns the start time into a frame: 5000000 units at 48000 Hz is frame 24000. This is
            // needed even after ChangeStart, because a FillBuffer that was running at that moment
            // may have written its own position over the new one.
            m_pos = static_cast<REFERENCE_TIME>(m_rtStart) * m_options.rate / UNITS;
            m_first = true;
            start = m_rtStart;
            stop = m_rtStop;
        }
        // Called after the lock is released, so that nothing downstream runs while the seeking
        // lock is held.
        return DeliverNewSegment(start, stop, m_dRateSeeking);
    }
    // Takes a copy of the shared state under the lock, generates the chunk without it, and stores
    // the new position at the end. The callback and downstream code can therefore use seeking
    // without meeting a held lock.
    HRESULT FillBuffer(IMediaSample* sample) override {
        int64_t pos, chunkIndex;
        bool first;
        REFERENCE_TIME segmentStart, segmentStop;
        double rate;
        {
            CAutoLock lock(CSourceSeeking::m_pLock);
            pos = m_pos;
            first = m_first;
            segmentStart = m_rtStart;
            segmentStop = m_rtStop;
            rate = m_dRateSeeking;
            // Counts chunks over the pin's whole life and is not reset by a seek or a new run, so
            // the index given to onChunk is not a position in the stream.
            chunkIndex = m_chunks++;
        }
        const int64_t stopFrame = segmentStop * m_options.rate / UNITS;
        const int64_t end = std::min(m_total, stopFrame);
        // S_FALSE makes the base class deliver the end of the stream and stop filling buffers.
        if (pos >= end) return S_FALSE;
        // Runs before this chunk is generated and delivered, so a setting changed here is in place
        // when the chunk reaches the filter.
        if (m_options.onChunk) m_options.onChunk(chunkIndex);
        const int64_t n = std::min(m_chunk, end - pos);
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        const int ch = m_options.channels;
        for (int64_t f = 0; f < n; ++f)
            for (int c = 0; c < ch; ++c) {
                const float v = m_options.signal ? m_options.signal(pos + f, c) : 0.0f;
                if (m_options.asFloat) {
                    reinterpret_cast<float*>(data)[f * ch + c] = v;
                } else {
                    // Without the clamp, a signal beyond full scale would not fit into 16 bits.
                    // The range becomes -32767 to 32767.
                    const float clipped = std::max(-1.0f, std::min(1.0f, v));
                    reinterpret_cast<int16_t*>(data)[f * ch + c] =
                        static_cast<int16_t>(std::lrint(clipped * 32767.0f));
                }
            }
        sample->SetActualDataLength(static_cast<LONG>(n * ch * (m_options.asFloat ? 4 : 2)));
        // Stream times: media time from the segment start, divided by the rate.
        REFERENCE_TIME start =
            static_cast<REFERENCE_TIME>((pos * UNITS / m_options.rate - segmentStart) / rate);
        // At rate 2 the 960 frames from frame 48000 get the times 5000000 to 5100000, 10 ms for 20
        // ms of sound. The samples themselves are unchanged; the rate shows only in these times.
        REFERENCE_TIME stop =
            static_cast<REFERENCE_TIME>(((pos + n) * UNITS / m_options.rate - segmentStart) / rate);
        sample->SetTime(&start, &stop);
        sample->SetSyncPoint(TRUE);
        sample->SetDiscontinuity(first ? TRUE : FALSE);
        CAutoLock lock(CSourceSeeking::m_pLock);
        m_pos = pos + n;
        m_first = false;
        return S_OK;
    }
    // Stores the new position and restarts the thread. When the pin is not running, Restart does
    // nothing and the next start reads m_rtStart itself.
    HRESULT ChangeStart() override {
        {
            CAutoLock lock(CSourceSeeking::m_pLock);
            m_pos = static_cast<REFERENCE_TIME>(m_rtStart) * m_options.rate / UNITS;
        }
        Restart();
        return S_OK;
    }
    HRESULT ChangeStop() override {
        Restart();
        return S_OK;
    }
    // The restart goes through OnThreadStartPlay, so a running stream begins again at m_rtStart
    // with the new rate, not at the frame it had reached.
    HRESULT ChangeRate() override {
        Restart();
        return S_OK;
    }

private:
    // The order matters. Beginning the flush releases a thread blocked downstream, so that Stop
    // can wait for it without hanging. The flush ends only after the thread has stopped, so no old
    // sample can slip in behind it, and then Run starts afresh.
    void Restart() {
        if (ThreadExists()) {
            DeliverBeginFlush();
            Stop();
            DeliverEndFlush();
            Run();
        }
    }

    PcmOptions m_options;
    // The seeking lock (the positions and the sample position), not the filter's state lock.
    CCritSec m_seekLock;
    int64_t m_total = 0;
    int64_t m_chunk = 960;
    int64_t m_pos = 0;
    int64_t m_chunks = 0;
    bool m_first = true;
};

class TestSourceFilter final : public CSource {
public:
    // Adds nothing to CSource but a constructor. The pins attach themselves when they are
    // constructed with a pointer to this filter.
    explicit TestSourceFilter(HRESULT* phr) : CSource(NAME("Test audio source"), nullptr, GUID_NULL, phr) {}
};

// ------------------------------------------------------------------ coded file source

class CodedStream final : public CSourceStream {
public:
    // A pin that delivers the coded packets of one stream of a file. The file is opened in the
    // constructor because the media type is built from the demuxer's stream information. An index
    // the file does not have makes at() throw.
    CodedStream(HRESULT* phr, CSource* source, const fs::path& file, int stream, bool garble,
                const GUID& untagged)
        : CSourceStream(NAME("Coded source pin"), phr, source, StreamName(file, stream).c_str()),
          m_file(file), m_stream(stream), m_garble(garble) {
        Reopen();
        const auto& info = m_demuxer.Streams().at(static_cast<size_t>(stream));
        WORD tag = static_cast<WORD>(info.fourcc);
        if (!tag)
            tag =
                static_cast<WORD>(vek::media::RiffTagFromCodecId(info.codecId, vek::media::MediaKind::Audio));
        m_type =
            WaveType(tag, info.channels, info.sampleRate, info.bitsPerCodedSample, 0, info.extradata, false);
        // Both branches need a missing tag; a tagged stream keeps the subtype made from its tag.
        // The caller's subtype takes precedence over the Opus FOURCC.
        if (!tag && untagged != GUID_NULL) {
            m_type.SetSubtype(&untagged);
        } else if (!tag && info.codecName == "opus") {
            // Codecs without a wave format tag are named by a FOURCC subtype.
            const GUID subtype = vek::dshow::FourccGuid(vek::media::MakeFourcc('O', 'p', 'u', 's'));
            m_type.SetSubtype(&subtype);
        }
        auto* wfx = reinterpret_cast<WAVEFORMATEX*>(m_type.Format());
        // WaveType derived these two fields from the bits per sample, which says little about
        // coded data, so the demuxer's values replace them. The block size stays at least 1.
        wfx->nBlockAlign = static_cast<WORD>(info.blockAlign > 0 ? info.blockAlign : 1);
        wfx->nAvgBytesPerSec = static_cast<DWORD>(info.bitRate / 8);
        m_type.SetSampleSize(0);
        // Packets differ in length, so the type must not promise a fixed sample size.
        m_type.SetVariableSize();
    }

    // Static because the constructor calls it to initialise the base class, before any member
    // exists. Stream 0 of mp3.mp3 becomes "Audio 0 mp3.mp3".
    static std::wstring StreamName(const fs::path& file, int stream) {
        return L"Audio " + std::to_wstring(stream) + L" " + file.filename().wstring();
    }

    HRESULT GetMediaType(CMediaType* type) override {
        *type = m_type;
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* request) override {
        ALLOCATOR_PROPERTIES want = *request;
        want.cBuffers = 4;
        // 262144 bytes per buffer. FillBuffer cuts a larger packet to the buffer's size.
        want.cbBuffer = 1 << 18;
        ALLOCATOR_PROPERTIES actual{};
        return alloc->SetProperties(&want, &actual);
    }
    HRESULT OnThreadStartPlay() override {
        // Opening the file anew puts the demuxer back at its beginning, so each start of the
        // thread delivers the stream from the first packet. This pin does not offer seeking.
        Reopen();
        m_first = true;
        return DeliverNewSegment(0, MAX_TIME, 1.0);
    }
    HRESULT FillBuffer(IMediaSample* sample) override {
        vek::media::Packet packet;
        for (;;) {
            const auto result = m_demuxer.ReadPacket(packet);
            if (result == vek::media::MediaResult::EndOfStream) return S_FALSE;
            if (result != vek::media::MediaResult::Ok) continue;
            if (packet.stream == m_stream) break;
        }
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        const size_t size = std::min<size_t>(packet.Size(), static_cast<size_t>(sample->GetSize()));
        std::memcpy(data, packet.Data(), size);
        // Overwrites the contents after the copy and leaves size and times alone, so the filter
        // gets well-timed packets of noise.
        if (m_garble)
            for (size_t i = 0; i < size; ++i)
                data[i] = static_cast<BYTE>(m_random() & 0xFF);
        sample->SetActualDataLength(static_cast<LONG>(size));
        // A packet without a time is sent without one instead of with a made-up value. A duration
        // of 0 still gives a stop one unit after the start, so the interval is not empty.
        if (packet.pts != vek::media::kNoTime) {
            REFERENCE_TIME start = packet.pts;
            REFERENCE_TIME stop = start + std::max<int64_t>(packet.duration, 1);
            sample->SetTime(&start, &stop);
        }
        sample->SetSyncPoint(TRUE);
        sample->SetDiscontinuity(m_first ? TRUE : FALSE);
        m_first = false;
        return S_OK;
    }

private:
    // Closes the demuxer before opening the file again, then enables just this pin's stream so
    // that the others need not be read through.
    void Reopen() {
        m_demuxer.Close();
        auto bytes = vek::media::FileByteSource::Open(m_file.string());
        m_demuxer.Open(std::shared_ptr<vek::media::ByteSource>(std::move(bytes)));
        for (size_t i = 0; i < m_demuxer.Streams().size(); ++i)
            m_demuxer.SetStreamEnabled(static_cast<int>(i), static_cast<int>(i) == m_stream);
    }

    fs::path m_file;
    int m_stream;
    bool m_garble;
    bool m_first = true;
    // Each pin has its own demuxer and file handle, so pins on the same file read independently
    // and need no shared lock.
    vek::media::Demuxer m_demuxer;
    CMediaType m_type;
    // The fixed seed makes the damage repeatable: a newly created pin garbles the same file in the
    // same way each time.
    std::mt19937 m_random{42};
};

} // namespace

ComPtr<IBaseFilter> CreatePcmSource(const std::vector<PcmOptions>& pins) {
    HRESULT hr = S_OK;
    auto* source = new TestSourceFilter(&hr);
    for (const PcmOptions& options : pins)
        new PcmStream(&hr, source, options); // the filter owns its pins
    ComPtr<IBaseFilter> filter;
    // The new filter starts with a reference count of zero, and this query takes the first
    // reference. When the last one is released, the filter deletes itself and its pins.
    source->NonDelegatingQueryInterface(IID_IBaseFilter,
                                        reinterpret_cast<void**>(filter.ReleaseAndGetAddressOf()));
    return filter;
}

// With no streams given, a first demuxer lists the file's audio streams and each gets a pin.
// Returns null if the file cannot be opened for this listing.
ComPtr<IBaseFilter> CreateFileSource(const FileSourceOptions& options) {
    std::vector<int> streams = options.streams;
    if (streams.empty()) {
        vek::media::Demuxer demuxer;
        auto bytes = vek::media::FileByteSource::Open(options.file.string());
        if (!bytes || demuxer.Open(std::shared_ptr<vek::media::ByteSource>(std::move(bytes))) !=
                          vek::media::MediaResult::Ok)
            return nullptr;
        for (const auto& info : demuxer.Streams())
            if (info.kind == vek::media::MediaKind::Audio) streams.push_back(info.index);
    }
    HRESULT hr = S_OK;
    auto* source = new TestSourceFilter(&hr);
    for (int stream : streams)
        new CodedStream(&hr, source, options.file, stream, options.garble, options.untaggedSubtype);
    ComPtr<IBaseFilter> filter;
    source->NonDelegatingQueryInterface(IID_IBaseFilter,
                                        reinterpret_cast<void**>(filter.ReleaseAndGetAddressOf()));
    return filter;
}

namespace {

// Loaded once and kept, as the player keeps the modules it loaded.
void* YafModule() {
    // The static initialiser runs once, even with several threads. A failed load is remembered
    // too: it is reported a single time and later calls get null.
    static void* module = [] {
        const char* dir = std::getenv("VEK_BIN_DIR");
        const std::string path = std::string(dir ? dir : ".") + "/yaf.so";
        // RTLD_NOW resolves the module's functions at load time, so a missing one is reported here
        // and not in the middle of a test.
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) ADD_FAILURE() << dlerror();
        return handle;
    }();
    return module;
}

} // namespace

// Calls an export that takes no arguments and returns an HRESULT. A missing module or name gives
// E_FAIL, which looks the same as an export that returned it.
HRESULT CallYafExport(const char* name) {
    void* module = YafModule();
    auto entry = module ? reinterpret_cast<HRESULT (*)()>(dlsym(module, name)) : nullptr;
    return entry ? entry() : E_FAIL;
}

// Asks the module's class factory directly, so the filter need not be registered. Returns null if
// the module, its entry point or the factory is unavailable.
ComPtr<IBaseFilter> CreateYaf() {
    void* module = YafModule();
    if (!module) return nullptr;
    auto getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(dlsym(module, "DllGetClassObject"));
    if (!getClassObject) return nullptr;
    ComPtr<IClassFactory> factory;
    if (FAILED(getClassObject(CLSID_YAF, IID_IClassFactory,
                              reinterpret_cast<void**>(factory.ReleaseAndGetAddressOf()))))
        return nullptr;
    ComPtr<IBaseFilter> filter;
    factory->CreateInstance(nullptr, IID_IBaseFilter,
                            reinterpret_cast<void**>(filter.ReleaseAndGetAddressOf()));
    return filter;
}

ComPtr<IYaf> YafOf(IBaseFilter* filter) {
    ComPtr<IYaf> yaf;
    if (filter) filter->QueryInterface(IID_IYaf, reinterpret_cast<void**>(yaf.ReleaseAndGetAddressOf()));
    return yaf;
}

// Returns null when there are too few pins of that direction, which lets callers loop until null.
ComPtr<IPin> PinOf(IBaseFilter* filter, PIN_DIRECTION wanted, int index) {
    ComPtr<IEnumPins> pins;
    if (!filter || FAILED(filter->EnumPins(pins.ReleaseAndGetAddressOf()))) return nullptr;
    for (;;) {
        ComPtr<IPin> pin;
        ULONG fetched = 0;
        if (pins->Next(1, pin.ReleaseAndGetAddressOf(), &fetched) != S_OK) return nullptr;
        PIN_DIRECTION dir;
        pin->QueryDirection(&dir);
        // The index is counted down only for pins of the wanted direction, because the second test
        // runs only if the first holds. Index 1 among input, output, input finds the third pin.
        if (dir == wanted && index-- == 0) return pin;
    }
}

// Makes the rule by which the sink accepts types: PCM and float always, AC-3 over S/PDIF only when
// asked for. Types without a WAVEFORMATEX block are refused first.
RecordingSink::Accept PcmSink(bool spdif) {
    return [spdif](const CMediaType& type) {
        if (*type.Type() != MEDIATYPE_Audio || *type.FormatType() != FORMAT_WaveFormatEx) return false;
        if (*type.Subtype() == MEDIASUBTYPE_DOLBY_AC3_SPDIF) return spdif;
        return *type.Subtype() == MEDIASUBTYPE_PCM || *type.Subtype() == MEDIASUBTYPE_IEEE_FLOAT;
    };
}

// Creates the parts and adds them to the graph but connects nothing, so settings that influence
// the connection can still be made. If the module did not load, control is null; PlayPcm checks
// for that.
Graph Graph::Make(ComPtr<IBaseFilter> source, RecordingSink::Accept accept) {
    Graph g;
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                     reinterpret_cast<void**>(g.graph.ReleaseAndGetAddressOf()));
    g.source = std::move(source);
    g.yaf = CreateYaf();
    g.sink = RecordingSink::Create(std::move(accept), true, &g.recorder);
    g.control = YafOf(g.yaf.Get());
    if (g.graph) {
        g.graph->AddFilter(g.source.Get(), L"Source");
        g.graph->AddFilter(g.yaf.Get(), L"Quindle Audio");
        g.graph->AddFilter(g.sink.Get(), L"Sink");
    }
    return g;
}

// Joins a source pin to the filter's first unconnected input and, on the first call, the filter's
// output to the sink. Later calls find the output connected and return early. ConnectDirect adds
// no other filters, so a refusal comes from the pins themselves.
HRESULT Graph::Connect(int pin) {
    ComPtr<IPin> out = PinOf(source.Get(), PINDIR_OUTPUT, pin);
    if (!out) return E_FAIL;
    // The filter always offers one free input, the last.
    ComPtr<IPin> in;
    for (int i = 0;; ++i) {
        ComPtr<IPin> candidate = PinOf(yaf.Get(), PINDIR_INPUT, i);
        if (!candidate) break;
        ComPtr<IPin> peer;
        // ConnectedTo fails on an unconnected pin, so a failure marks the input that is free.
        if (FAILED(candidate->ConnectedTo(peer.ReleaseAndGetAddressOf())) || !peer) {
            in = candidate;
            break;
        }
    }
    if (!in) return E_FAIL;
    HRESULT hr = graph->ConnectDirect(out.Get(), in.Get(), nullptr);
    if (FAILED(hr)) return hr;
    ComPtr<IPin> yafOut = PinOf(yaf.Get(), PINDIR_OUTPUT);
    ComPtr<IPin> peer;
    if (SUCCEEDED(yafOut->ConnectedTo(peer.ReleaseAndGetAddressOf())) && peer) return S_OK;
    return graph->ConnectDirect(yafOut.Get(), PinOf(sink.Get(), PINDIR_INPUT).Get(), nullptr);
}

bool Graph::RunToEnd(DWORD timeoutMs) {
    ComPtr<IMediaFilter> filter;
    graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(filter.ReleaseAndGetAddressOf()));
    // Without a clock the sink need not wait for presentation times, so ten seconds of sound do
    // not take ten seconds to test.
    if (filter) filter->SetSyncSource(nullptr);
    ComPtr<IMediaControl> control;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(control.ReleaseAndGetAddressOf()));
    if (!control || FAILED(control->Run())) return false;
    // The graph is still running when this returns, also after a timeout; Stop is a separate call.
    return recorder->WaitForEndOfStream(timeoutMs);
}

void Graph::Stop() {
    ComPtr<IMediaControl> control;
    if (graph)
        graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(control.ReleaseAndGetAddressOf()));
    if (control) control->Stop();
}

Sound PlayPcm(const PcmOptions& options, const std::function<void(IYaf*)>& configure,
              RecordingSink::Accept accept) {
    Graph g = Graph::Make(CreatePcmSource({options}), std::move(accept));
    if (!g.control) {
        ADD_FAILURE() << "no filter";
        return {};
    }
    // Before Connect, because mode, channels and similar settings take part in choosing the output
    // type.
    if (configure) configure(g.control.Get());
    if (FAILED(g.Connect())) {
        ADD_FAILURE() << "the filter did not connect";
        return {};
    }
    EXPECT_TRUE(g.RunToEnd());
    Sound sound = Collect(g.recorder);
    g.Stop();
    return sound;
}

// ------------------------------------------------------------------ sound

namespace {

struct Layout {
    int rate = 0, channels = 0, bits = 0;
    bool isFloat = false, spdif = false;
};

// A missing or short format leaves all fields zero. Collect then matches no sample format and adds
// no sound.
Layout LayoutOf(const CMediaType& type) {
    Layout l;
    if (!type.Format() || type.FormatLength() < sizeof(WAVEFORMATEX)) return l;
    WAVEFORMATEX wfx{};
    std::memcpy(&wfx, type.Format(), sizeof(wfx));
    l.rate = static_cast<int>(wfx.nSamplesPerSec);
    l.channels = wfx.nChannels;
    l.bits = wfx.wBitsPerSample;
    l.isFloat = *type.Subtype() == MEDIASUBTYPE_IEEE_FLOAT;
    l.spdif = *type.Subtype() == MEDIASUBTYPE_DOLBY_AC3_SPDIF;
    return l;
}

} // namespace

Sound Collect(RecordingSink* sink) {
    Sound sound;
    Layout layout = LayoutOf(sink->ConnectedType());
    const auto samples = sink->Samples();
    bool first = true;
    for (const auto& s : samples) {
        // From here on the new layout applies, to this sample as well. Clearing first also makes
        // firstStart come from the first sample after the change.
        if (s.typeChanged) {
            layout = LayoutOf(s.type);
            ++sound.typeChanges;
            // The sound before a change of layout is not comparable: start again.
            sound.samples.clear();
            first = true;
        }
        if (first && s.hasTime) sound.firstStart = s.start;
        first = false;
        if (s.hasTime) sound.lastStop = s.stop;
        sound.rate = layout.rate;
        sound.channels = layout.channels;
        sound.spdif = layout.spdif;
        // S/PDIF data is a packed bitstream and not a waveform, so its bytes are kept as they are
        // and never turned into floats.
        if (layout.spdif) {
            sound.raw.insert(sound.raw.end(), s.data.begin(), s.data.end());
            continue;
        }
        const size_t bytes = s.data.size();
        if (layout.isFloat) {
            for (size_t i = 0; i + 3 < bytes; i += 4) {
                float v;
                std::memcpy(&v, &s.data[i], 4);
                sound.samples.push_back(v);
            }
        } else if (layout.bits == 16) {
            // The loop bound drops an incomplete last sample. The bytes 00 80 give -32768 and so
            // exactly -1.0.
            for (size_t i = 0; i + 1 < bytes; i += 2)
                sound.samples.push_back(static_cast<int16_t>(s.data[i] | s.data[i + 1] << 8) / 32768.0f);
        } else if (layout.bits == 24) {
            for (size_t i = 0; i + 2 < bytes; i += 3) {
                int32_t v = s.data[i] | s.data[i + 1] << 8 | s.data[i + 2] << 16;
                // Extends the sign of the 24-bit value: 0xFFFFFF is 16777215, and subtracting
                // 16777216 gives -1.
                if (v & 0x800000) v -= 0x1000000;
                sound.samples.push_back(static_cast<float>(v) / 8388608.0f);
            }
        } else if (layout.bits == 32) {
            for (size_t i = 0; i + 3 < bytes; i += 4) {
                int32_t v;
                std::memcpy(&v, &s.data[i], 4);
                // Divided as a double because a float cannot hold all 32 bits; rounding happens
                // once, on storing.
                sound.samples.push_back(static_cast<float>(v / 2147483648.0));
            }
        }
    }
    return sound;
}

// A negative or too large end means the end of the sound, and an empty range gives 0. A sine of
// amplitude 0.2 over whole periods gives about 0.141.
double Sound::Rms(int channel, int64_t from, int64_t to) const {
    if (to < 0 || to > Frames()) to = Frames();
    if (to <= from) return 0;
    double sum = 0;
    for (int64_t f = from; f < to; ++f) {
        const double v = samples[static_cast<size_t>(f * channels + channel)];
        sum += v * v;
    }
    return std::sqrt(sum / static_cast<double>(to - from));
}

// Measures one frequency with the Goertzel recurrence, a single DFT bin without a full transform.
// The result is scaled to amplitude: a sine of 0.25 over 48000 frames has a magnitude of 6000, and
// 2 * 6000 / 48000 gives 0.25 again. Longer ranges separate neighbouring frequencies better.
double Sound::Tone(int channel, double frequency, int64_t from, int64_t to) const {
    if (to < 0 || to > Frames()) to = Frames();
    if (to <= from || rate <= 0) return 0;
    const double w = 2 * kPi * frequency / rate;
    const double coefficient = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (int64_t f = from; f < to; ++f) {
        const double s = samples[static_cast<size_t>(f * channels + channel)] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    // Rounding can leave a tiny negative power where the tone is absent, and its square root would
    // be NaN.
    return 2 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(to - from);
}

// The largest jump between neighbouring frames, which reveals clicks and gaps. A clean 440 Hz sine
// of amplitude 0.2 at 48000 Hz stays below about 0.0116.
double Sound::MaxStep(int channel, int64_t from, int64_t to) const {
    if (to < 0 || to > Frames()) to = Frames();
    double step = 0;
    // Starts at frame 1 at the earliest because each frame is compared with the one before it.
    for (int64_t f = std::max<int64_t>(from, 1); f < to; ++f)
        step = std::max(step,
                        std::abs(static_cast<double>(samples[static_cast<size_t>(f * channels + channel)]) -
                                 samples[static_cast<size_t>((f - 1) * channels + channel)]));
    return step;
}

// ------------------------------------------------------------------ files and tools

TempDir::TempDir() {
    // mkdtemp writes the generated name over the X characters, so this must be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/yaftest-XXXXXX";
    const char* made = mkdtemp(pattern);
    m_path = made ? made : "/tmp";
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(m_path, ec);
}

// Runs a program found through PATH and returns its exit code, or -1 if it could not be started or
// did not exit normally. Standard output is collected and error output is discarded. Arguments go
// to the program directly, without a shell, so spaces in paths need no quoting.
int RunTool(const std::vector<std::string>& argv, std::string* output) {
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int pipeFds[2] = {-1, -1};
    if (pipe(pipeFds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must close its writing end before reading; otherwise the pipe would never report
    // its end and the loop below would hang.
    close(pipeFds[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    // Reading to the end comes before waitpid, because a child with more output than the pipe
    // holds would block on writing and never exit.
    while ((n = read(pipeFds[0], buffer, sizeof(buffer))) > 0)
        text.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    // Checked only now so that both descriptors are closed on a failed start too. No writer exists
    // then, and the read loop ends at once.
    if (rc != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return -1;
    if (output) *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool HaveTool(const std::string& name) {
    // command is built into the shell, so it needs sh; its exit code is 0 only when the name is
    // found.
    return RunTool({"sh", "-c", "command -v " + name}) == 0;
}

bool MakeAudioFile(const fs::path& out, const std::string& lavfi, const std::vector<std::string>& codecArgs) {
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-loglevel", "error", "-y",
                                     "-f",     "lavfi",    "-i",        lavfi};
    argv.insert(argv.end(), codecArgs.begin(), codecArgs.end());
    // ffmpeg applies options to the file that follows them, so the codec arguments must come
    // before the output path. The container follows from that path's extension.
    argv.push_back(out.string());
    return RunTool(argv) == 0 && fs::exists(out);
}

// Reads the first audio stream's properties from lines such as sample_rate=48000. Lines without an
// equals sign are skipped, and a last line without a line break is still read.
Probe ProbeFile(const fs::path& file) {
    Probe probe;
    std::string out;
    if (RunTool({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                 "stream=codec_name,channels,sample_rate:format=duration", "-of",
                 "default=noprint_wrappers=1", file.string()},
                &out) != 0)
        return probe;
    size_t pos = 0;
    while (pos < out.size()) {
        const size_t end = out.find('\n', pos);
        const std::string line = out.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? out.size() : end + 1;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "duration") probe.duration = std::atof(value.c_str());
        if (key == "channels") probe.channels = std::atoi(value.c_str());
        if (key == "sample_rate") probe.rate = std::atoi(value.c_str());
        if (key == "codec_name") probe.codec = value;
    }
    // A file without an audio stream prints no sample rate, so a positive rate is the sign that
    // there was something to measure.
    probe.ok = probe.rate > 0;
    return probe;
}

// Depends only on the frame number, so a seek lands on the same samples as playing through. At
// 48000 Hz, frame 12 of a 1000 Hz tone is a quarter period and gives the full amplitude.
float Sine(int64_t frame, int rate, double frequency, double amplitude) {
    return static_cast<float>(amplitude * std::sin(2 * kPi * frequency * static_cast<double>(frame) / rate));
}

} // namespace yaftest
