/*
 * Provides artificial filters for graph tests: a source with generated frames, a copying transform
 * and a splitter for a tiny container format, plus helpers for graphs, pins and events.
 * TestSourceStream drives both source and splitter: its worker thread takes the seek position,
 * sends a new segment and then fills one sample per frame. A seek or rate change flushes
 * downstream and restarts that thread; the position is shared under the CSourceSeeking lock. The
 * splitter parses its header when its input connects and deletes its streams on disconnect.
 * MakeContainer writes the layout the splitter reads, so the two must change together.
 */
#include "tests/platform/dshow/TestFilters.h"

#include "platform/dshow/FilterRegistry.h"
#include "platform/registry/RegistryControl.h"
#include "platform/text/TextConv.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

namespace dshowtest {

// ------------------------------------------------------------------ helpers

namespace {

// The tests never touch the registry files.
class MemoryRegistry : public ::testing::Environment {
public:
    void SetUp() override { vek::registry::UseMemoryBackend(true); }
};
// The initialiser runs during static initialisation, so the environment is registered in time for
// RUN_ALL_TESTS, which calls its SetUp ahead of the first test. The test framework owns and
// deletes the object.
const ::testing::Environment* const kMemoryRegistry = ::testing::AddGlobalTestEnvironment(new MemoryRegistry);

} // namespace

GUID UniqueSubtype() {
    static std::atomic<DWORD> counter{0x54540000}; // "TT.."
    return vek::dshow::FourccGuid(++counter);
}

CMediaType MakeType(const GUID& major, const GUID& subtype, ULONG sampleSize) {
    CMediaType type;
    type.SetType(&major);
    type.SetSubtype(&subtype);
    type.SetFormatType(&FORMAT_None);
    type.SetSampleSize(sampleSize);
    return type;
}

vek::dshow::FilterPin InputPin(const GUID& major, const GUID& subtype, bool rendered) {
    vek::dshow::FilterPin pin;
    pin.name = L"Input";
    pin.flags = rendered ? REG_PINFLAG_B_RENDERER : 0;
    pin.types.push_back({major, subtype});
    return pin;
}

vek::dshow::FilterPin OutputPin(const GUID& major, const GUID& subtype) {
    vek::dshow::FilterPin pin;
    pin.name = L"Output";
    pin.flags = REG_PINFLAG_B_OUTPUT;
    pin.types.push_back({major, subtype});
    return pin;
}

ComPtr<IGraphBuilder> NewGraph() {
    ComPtr<IGraphBuilder> graph;
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                     reinterpret_cast<void**>(graph.ReleaseAndGetAddressOf()));
    return graph;
}

// Returns the pin with the given number among those of the wanted direction. The short circuit
// lowers index just for matching pins: with index 1, the first output takes it to 0 and the second
// one is returned. Null comes back for a null filter or too few pins.
ComPtr<IPin> FindPin(IBaseFilter* filter, PIN_DIRECTION wanted, int index) {
    ComPtr<IEnumPins> pins;
    if (!filter || FAILED(filter->EnumPins(pins.ReleaseAndGetAddressOf()))) return nullptr;
    for (;;) {
        ComPtr<IPin> pin;
        ULONG fetched = 0;
        if (pins->Next(1, pin.ReleaseAndGetAddressOf(), &fetched) != S_OK) return nullptr;
        PIN_DIRECTION dir;
        pin->QueryDirection(&dir);
        if (dir == wanted && index-- == 0) return pin;
    }
}

std::vector<ComPtr<IBaseFilter>> GraphFilters(IGraphBuilder* graph) {
    std::vector<ComPtr<IBaseFilter>> filters;
    ComPtr<IEnumFilters> list;
    if (FAILED(graph->EnumFilters(list.ReleaseAndGetAddressOf()))) return filters;
    for (;;) {
        ComPtr<IBaseFilter> filter;
        ULONG fetched = 0;
        if (list->Next(1, filter.ReleaseAndGetAddressOf(), &fetched) != S_OK) break;
        filters.push_back(filter);
    }
    return filters;
}

CLSID ClassOf(IBaseFilter* filter) {
    CLSID clsid = GUID_NULL;
    if (filter) filter->GetClassID(&clsid);
    return clsid;
}

// Takes events off the graph's queue until code arrives or the time is up. Other events met on the
// way are consumed, and skipped is where a caller can still see them. GetEvent waits 20 ms at most
// per call, so the deadline is looked at often.
bool WaitForGraphEvent(IGraphBuilder* graph, LONG code, DWORD timeoutMs, LONG_PTR* p1, LONG_PTR* p2,
                       std::vector<LONG>* skipped) {
    ComPtr<IMediaEvent> events;
    graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(events.ReleaseAndGetAddressOf()));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        LONG got = 0;
        LONG_PTR a = 0, b = 0;
        if (events->GetEvent(&got, &a, &b, 20) != S_OK) continue;
        events->FreeEventParams(got, a, b);
        if (got == code) {
            if (p1) *p1 = a;
            if (p2) *p2 = b;
            return true;
        }
        if (skipped) skipped->push_back(got);
    }
    return false;
}

// ------------------------------------------------------------------ TestSourceStream

TestSourceStream::TestSourceStream(HRESULT* phr, CSource* source, const SourceOptions& options)
    : CSourceStream(NAME("Test source pin"), phr, source, options.pinName.c_str()),
      CSourceSeeking(NAME("Test source seeking"), static_cast<IPin*>(this), phr, &m_seekLock),
      m_options(options) {
    // CSourceSeeking uses these two fields when it answers for length and stop position. With 50
    // frames of 400000 units the duration is 20000000, which is 2 s.
    m_rtDuration = options.frameDuration * options.frames;
    m_rtStop = static_cast<REFERENCE_TIME>(m_rtDuration);
}

STDMETHODIMP TestSourceStream::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IMediaSeeking) return CSourceSeeking::NonDelegatingQueryInterface(riid, ppv);
    return CSourceStream::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT TestSourceStream::GetMediaType(CMediaType* pMediaType) {
    *pMediaType = m_options.type;
    return S_OK;
}

HRESULT TestSourceStream::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) {
    ALLOCATOR_PROPERTIES request = *pRequest;
    request.cBuffers = m_options.buffers;
    if (request.cbBuffer < m_options.frameSize) request.cbBuffer = m_options.frameSize;
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = pAlloc->SetProperties(&request, &actual);
    if (FAILED(hr)) return hr;
    return actual.cbBuffer < m_options.frameSize ? E_FAIL : S_OK;
}

// Runs on the worker thread at each start, before the first FillBuffer. The frame number is
// rounded down: with frames of 400000 units, a start of 1000000 gives frame 2, which covers that
// moment. The segment is sent after the lock is released, so a slow receiver does not hold up
// other users of the lock.
HRESULT TestSourceStream::OnThreadStartPlay() {
    m_fills = 0;
    REFERENCE_TIME start, stop;
    {
        // The position is taken when the thread (re)starts: a frame made
        // while a seek flushed (the thread was released from GetBuffer) is
        // not counted.
        CAutoLock lock(CSourceSeeking::m_pLock);
        m_frame = static_cast<int>(static_cast<REFERENCE_TIME>(m_rtStart) / m_options.frameDuration);
        m_first = true;
        start = m_rtStart;
        stop = m_rtStop;
    }
    return DeliverNewSegment(start, stop, m_dRateSeeking);
}

HRESULT TestSourceStream::FillBuffer(IMediaSample* pSample) {
    // Fills are counted from 0 at each thread start, so parkAtFill 2 stops the third call. The
    // thread signals the test and then sleeps until a command is posted to it or 10 s pass, which
    // lets a test issue a seek or stop at a known point.
    if (m_fills++ == m_options.parkAtFill && m_options.parked) {
        SetEvent(m_options.parked);
        WaitForSingleObject(GetRequestHandle(), 10000);
    }
    int frame;
    bool first;
    REFERENCE_TIME segmentStart, segmentStop;
    {
        CAutoLock lock(CSourceSeeking::m_pLock);
        frame = m_frame;
        first = m_first;
        segmentStart = m_rtStart;
        segmentStop = m_rtStop;
    }
    if (first && m_options.firstFrameGate) {
        // Wait for the test to open the gate, but let commands (stop) through.
        while (WaitForSingleObject(m_options.firstFrameGate, 5) != WAIT_OBJECT_0) {
            DWORD command = 0;
            // CheckRequest just looks at the pending command and leaves it for the base class loop
            // to take. S_FALSE ends this run of fills so that the loop can get to it.
            if (CAMThread::CheckRequest(&command)) return S_FALSE;
        }
    }
    const REFERENCE_TIME frameStart = frame * m_options.frameDuration;
    // Both limits end the stream: frames is the length of the data, segmentStop the end of the
    // current seek range. A frame that starts exactly at the stop is left out.
    if (frame >= m_options.frames || frameStart >= segmentStop) return S_FALSE;
    if (m_options.onFrame) m_options.onFrame(frame);

    BYTE* data = nullptr;
    pSample->GetPointer(&data);
    LONG actual = 0;
    HRESULT hr = S_OK;
    if (m_options.provider) {
        hr = m_options.provider(frame, data, pSample->GetSize(), &actual);
        if (hr != S_OK) return FAILED(hr) ? hr : S_FALSE;
    } else {
        actual = m_options.frameSize;
        // Without a provider the frame is zeroed and begins with its own number, so the receiver
        // can tell frames apart. frameSize has to cover at least the bytes of that int.
        std::memset(data, 0, static_cast<size_t>(actual));
        std::memcpy(data, &frame, sizeof(frame));
    }
    pSample->SetActualDataLength(actual);
    const double rate = m_dRateSeeking;
    // Sample times count from the segment start and shrink with the rate. With frames of 400000
    // units, a start of 1000000 and rate 2.0, frame 2 gets -100000 to 100000; as it begins before
    // the segment it is also marked as preroll below.
    REFERENCE_TIME start = static_cast<REFERENCE_TIME>((frameStart - segmentStart) / rate);
    REFERENCE_TIME stop = static_cast<REFERENCE_TIME>((frameStart + m_options.frameDuration - segmentStart) / rate);
    pSample->SetTime(&start, &stop);
    LONGLONG mediaStart = frame, mediaStop = frame + 1;
    pSample->SetMediaTime(&mediaStart, &mediaStop);
    pSample->SetSyncPoint(frame % 5 == 0);
    pSample->SetDiscontinuity(first);
    pSample->SetPreroll(frameStart < segmentStart);
    {
        CAutoLock lock(CSourceSeeking::m_pLock);
        ++m_frame;
        m_first = false;
    }
    return S_OK;
}

// The flush frees a worker that is blocked downstream or waiting for a buffer, so Stop can then
// wait for it; EndFlush follows once no old sample can come. Without a thread nothing happens, and
// the next start picks up the new values in OnThreadStartPlay.
void TestSourceStream::Restart() {
    // The SDK pattern: flush downstream, stop and restart the thread, which
    // sends the new segment.
    if (ThreadExists()) {
        DeliverBeginFlush();
        Stop();
        DeliverEndFlush();
        Run();
    }
}

HRESULT TestSourceStream::ChangeStart() {
    {
        // The lock is released again before Restart. Stop waits for the worker, which takes the
        // same lock in FillBuffer and OnThreadStartPlay, so keeping it here could deadlock.
        CAutoLock lock(CSourceSeeking::m_pLock);
        m_frame = static_cast<int>(static_cast<REFERENCE_TIME>(m_rtStart) / m_options.frameDuration);
        lastStartFlags = m_dwStartFlags;
    }
    ++seeks;
    Restart();
    return S_OK;
}

// The frame position is not touched here, yet the restarted thread goes back to m_rtStart, so a
// new stop time replays the segment from its beginning.
HRESULT TestSourceStream::ChangeStop() {
    Restart();
    return S_OK;
}

HRESULT TestSourceStream::ChangeRate() {
    {
        CAutoLock lock(CSourceSeeking::m_pLock);
        m_frame = static_cast<int>(static_cast<REFERENCE_TIME>(m_rtStart) / m_options.frameDuration);
    }
    Restart();
    return S_OK;
}

// ------------------------------------------------------------------ TestSource

TestSource::TestSource(const std::vector<SourceOptions>& pins, const CLSID& clsid, HRESULT* phr)
    : CSource(NAME("Test source"), nullptr, clsid, phr) {
    // The pointers are not stored because the CSourceStream constructor adds the pin to its
    // CSource, which deletes its pins when it is destroyed.
    for (const SourceOptions& options : pins) new (std::nothrow) TestSourceStream(phr, this, options);
}

ComPtr<IBaseFilter> TestSource::Create(const std::vector<SourceOptions>& pins, TestSource** object,
                                       const CLSID& clsid) {
    HRESULT hr = S_OK;
    auto* source = new (std::nothrow) TestSource(pins, clsid, &hr);
    if (!source) return nullptr;
    ComPtr<IBaseFilter> filter;
    // The object starts without a reference; this query adds the first one, held by the returned
    // filter. The raw pointer given through object is good just as long as that filter lives.
    source->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(filter.ReleaseAndGetAddressOf()));
    if (object) *object = source;
    return filter;
}

// ------------------------------------------------------------------ TestTransform

TestTransform::TestTransform(const TransformOptions& options, const CLSID& clsid)
    : CTransformFilter(NAME("Test transform"), nullptr, clsid), m_options(options) {}

ComPtr<IBaseFilter> TestTransform::Create(const TransformOptions& options, const CLSID& clsid,
                                          TestTransform** object) {
    auto* transform = new (std::nothrow) TestTransform(options, clsid);
    if (!transform) return nullptr;
    ComPtr<IBaseFilter> filter;
    transform->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(filter.ReleaseAndGetAddressOf()));
    if (object) *object = transform;
    return filter;
}

// Both pins are created on the first call, in place of the base class version, so the output pin
// can carry the name from the options. CTransformFilter deletes them. Numbers other than 0 and 1
// give null.
CBasePin* TestTransform::GetPin(int n) {
    HRESULT hr = S_OK;
    if (!m_pInput) {
        m_pInput = new (std::nothrow) CTransformInputPin(NAME("Test input"), this, &hr, L"XForm In");
        m_pOutput = new (std::nothrow)
            CTransformOutputPin(NAME("Test output"), this, &hr, m_options.outputName.c_str());
    }
    return n == 0 ? static_cast<CBasePin*>(m_pInput) : n == 1 ? static_cast<CBasePin*>(m_pOutput) : nullptr;
}

HRESULT TestTransform::CheckInputType(const CMediaType* mtIn) {
    if (m_options.inMajor != GUID_NULL && *mtIn->Type() != m_options.inMajor) return VFW_E_TYPE_NOT_ACCEPTED;
    if (m_options.inSubtype != GUID_NULL && *mtIn->Subtype() != m_options.inSubtype) return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT TestTransform::CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) {
    if (CheckInputType(mtIn) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
    if (*mtOut->Type() != m_options.outMajor || *mtOut->Subtype() != m_options.outSubtype)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT TestTransform::DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pprop) {
    ALLOCATOR_PROPERTIES request = *pprop;
    if (request.cBuffers < 2) request.cBuffers = 2;
    if (request.cbBuffer < 4096) request.cbBuffer = 4096;
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = pAllocator->SetProperties(&request, &actual);
    if (FAILED(hr)) return hr;
    return actual.cbBuffer < request.cbBuffer ? E_FAIL : S_OK;
}

HRESULT TestTransform::GetMediaType(int iPosition, CMediaType* pMediaType) {
    if (iPosition < 0) return E_INVALIDARG;
    if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
    *pMediaType = MakeType(m_options.outMajor, m_options.outSubtype);
    return S_OK;
}

HRESULT TestTransform::Transform(IMediaSample* pIn, IMediaSample* pOut) {
    BYTE* from = nullptr;
    BYTE* to = nullptr;
    pIn->GetPointer(&from);
    pOut->GetPointer(&to);
    const LONG length = pIn->GetActualDataLength();
    if (length > pOut->GetSize()) return E_FAIL;
    std::memcpy(to, from, static_cast<size_t>(length));
    pOut->SetActualDataLength(length);
    return S_OK;
}

HRESULT TestTransform::BeginFlush() {
    ++beginFlushes;
    return CTransformFilter::BeginFlush();
}

HRESULT TestTransform::EndFlush() {
    ++endFlushes;
    return CTransformFilter::EndFlush();
}

HRESULT TestTransform::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    ++newSegments;
    lastSegmentStart = tStart;
    return CTransformFilter::NewSegment(tStart, tStop, dRate);
}

// ------------------------------------------------------------------ container and splitter

// {5354 4B56-...}: 'VKTS' as a FOURCC subtype of MEDIATYPE_Stream.
const GUID MEDIASUBTYPE_TestContainer = vek::dshow::FourccGuid(0x53544B56);
// {C3B1A2D4-6E5F-4A7B-8C9D-0E1F2A3B4C5D}
const CLSID CLSID_TestSplitter = {0xC3B1A2D4, 0x6E5F, 0x4A7B, {0x8C, 0x9D, 0x0E, 0x1F, 0x2A, 0x3B, 0x4C, 0x5D}};

namespace {

// Bytes of one stream record: kind at offset 0, subtype at 4, frame count at 20, frame duration at
// 24 and frame size at 32, 36 in total. The fields are copied one by one, so struct padding plays
// no part.
constexpr size_t kStreamRecord = 4 + 16 + 4 + 8 + 4;

void PutBytes(std::vector<BYTE>& out, const void* data, size_t size) {
    // Resize and copy: GCC 12 at -O2 misreads vector::insert of a few bytes as an overflow.
    const size_t at = out.size();
    out.resize(at + size);
    if (size) std::memcpy(out.data() + at, data, size);
}

struct ParsedStream {
    ContainerStream info;
    LONGLONG dataOffset = 0;
};

class TestSplitter;

class SplitterInput final : public CBasePin {
public:
    SplitterInput(TestSplitter* splitter, CCritSec* lock, HRESULT* phr);

    HRESULT CheckMediaType(const CMediaType* pmt) override {
        return *pmt->Type() == MEDIATYPE_Stream && *pmt->Subtype() == MEDIASUBTYPE_TestContainer ? S_OK
                                                                                              : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT CheckConnect(IPin* pPin) override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT BreakConnect() override;
    // CBasePin leaves the flush methods abstract. This pin pulls its data through IAsyncReader, so
    // no samples are pushed at it that would need flushing.
    STDMETHODIMP BeginFlush() override { return S_OK; }
    STDMETHODIMP EndFlush() override { return S_OK; }

    ComPtr<IAsyncReader> reader;

private:
    TestSplitter* m_splitter;
};

class TestSplitter final : public CSource {
public:
    TestSplitter(HRESULT* phr) : CSource(NAME("Test splitter"), nullptr, CLSID_TestSplitter, phr) {
        m_input = new (std::nothrow) SplitterInput(this, &m_cStateLock, phr);
    }
    ~TestSplitter() override { delete m_input; }

    int GetPinCount() override { return CSource::GetPinCount() + 1; }
    // The input pin comes first and is kept outside the list of CSource, so output pin n of this
    // filter is pin n - 1 there.
    CBasePin* GetPin(int n) override { return n == 0 ? static_cast<CBasePin*>(m_input) : CSource::GetPin(n - 1); }

    // Parses the header and makes one output pin per stream.
    HRESULT Open(IAsyncReader* reader) {
        BYTE header[8];
        if (reader->SyncRead(0, 8, header) != S_OK || std::memcmp(header, "VKTS", 4) != 0) return VFW_E_INVALID_FILE_FORMAT;
        DWORD count = 0;
        std::memcpy(&count, header + 4, 4);
        if (count == 0 || count > 8) return VFW_E_INVALID_FILE_FORMAT;
        std::vector<ParsedStream> streams(count);
        // Frame data begins after the last record: with two streams at 8 + 2 * 36 = 80.
        LONGLONG offset = 8 + static_cast<LONGLONG>(count * kStreamRecord);
        for (DWORD i = 0; i < count; ++i) {
            BYTE record[kStreamRecord];
            if (reader->SyncRead(8 + static_cast<LONGLONG>(i * kStreamRecord), kStreamRecord, record) != S_OK)
                return VFW_E_INVALID_FILE_FORMAT;
            DWORD kind = 0, frames = 0, size = 0;
            std::memcpy(&kind, record, 4);
            std::memcpy(&streams[i].info.subtype, record + 4, 16);
            std::memcpy(&frames, record + 20, 4);
            std::memcpy(&streams[i].info.frameDuration, record + 24, 8);
            std::memcpy(&size, record + 32, 4);
            // Records are checked before the loop that creates pins, so a bad header adds none.
            // The duration has to be positive because TestSourceStream divides by it.
            if (frames > 100000 || size == 0 || size > 65536 || streams[i].info.frameDuration <= 0)
                return VFW_E_INVALID_FILE_FORMAT;
            streams[i].info.video = kind == 0;
            streams[i].info.frames = static_cast<int>(frames);
            streams[i].info.frameSize = size;
            streams[i].dataOffset = offset;
            // Streams lie one after another. The widening cast is needed, since 100000 frames of
            // 65536 bytes are 6553600000, beyond 32 bits.
            offset += static_cast<LONGLONG>(frames) * size;
        }
        for (const ParsedStream& stream : streams) {
            SourceOptions options;
            options.type = MakeType(stream.info.video ? MEDIATYPE_Video : MEDIATYPE_Audio, stream.info.subtype,
                                    stream.info.frameSize);
            options.frames = stream.info.frames;
            options.frameDuration = stream.info.frameDuration;
            options.frameSize = static_cast<LONG>(stream.info.frameSize);
            options.pinName = stream.info.video ? L"Video" : L"Audio";
            ComPtr<IAsyncReader> source(reader);
            const ParsedStream parsed = stream;
            // The callback runs on the stream's thread after Open has returned. It therefore owns
            // a reference to the reader and a copy of the record rather than pointing at locals.
            options.provider = [source, parsed](int index, BYTE* out, LONG capacity, LONG* actual) -> HRESULT {
                const LONG size = static_cast<LONG>(parsed.info.frameSize);
                if (size > capacity) return E_FAIL;
                HRESULT hr = source->SyncRead(parsed.dataOffset + static_cast<LONGLONG>(index) * size, size, out);
                if (hr != S_OK) return VFW_E_INVALID_FILE_FORMAT; // the file ends early: corrupt
                *actual = size;
                return S_OK;
            };
            HRESULT hr = S_OK;
            new (std::nothrow) TestSourceStream(&hr, this, options);
        }
        IncrementPinVersion();
        return S_OK;
    }
    // Deleting a stream takes it out of the list and lowers m_iPins, so the loop removes the last
    // pin until none is left. With no pins, as after a rejected header, it does nothing.
    void Close() {
        while (m_iPins > 0) delete m_paStreams[m_iPins - 1];
        IncrementPinVersion();
    }

private:
    SplitterInput* m_input = nullptr;
};

SplitterInput::SplitterInput(TestSplitter* splitter, CCritSec* lock, HRESULT* phr)
    : CBasePin(NAME("Splitter input"), splitter, lock, phr, L"Input", PINDIR_INPUT), m_splitter(splitter) {}

HRESULT SplitterInput::CheckConnect(IPin* pPin) {
    HRESULT hr = CBasePin::CheckConnect(pPin);
    if (FAILED(hr)) return hr;
    reader = nullptr;
    // The reader is taken from the other pin before the connection completes, since
    // CompleteConnect needs it to parse the header. A pin without IAsyncReader cannot be pulled
    // from and is refused.
    if (FAILED(pPin->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(reader.ReleaseAndGetAddressOf()))))
        return VFW_E_NO_TRANSPORT;
    return S_OK;
}

HRESULT SplitterInput::CompleteConnect(IPin* /*pReceivePin*/) {
    return m_splitter->Open(reader.Get());
}

HRESULT SplitterInput::BreakConnect() {
    m_splitter->Close();
    reader = nullptr;
    return S_OK;
}

} // namespace

std::vector<BYTE> MakeContainer(const std::vector<ContainerStream>& streams) {
    std::vector<BYTE> out;
    PutBytes(out, "VKTS", 4);
    const DWORD count = static_cast<DWORD>(streams.size());
    PutBytes(out, &count, 4);
    for (const ContainerStream& stream : streams) {
        const DWORD kind = stream.video ? 0 : 1;
        const DWORD frames = static_cast<DWORD>(stream.frames);
        PutBytes(out, &kind, 4);
        PutBytes(out, &stream.subtype, 16);
        PutBytes(out, &frames, 4);
        PutBytes(out, &stream.frameDuration, 8);
        PutBytes(out, &stream.frameSize, 4);
    }
    for (size_t s = 0; s < streams.size(); ++s) {
        for (int f = 0; f < streams[s].frames; ++f) {
            // Filled with the stream number, then the frame index goes over the first 4 bytes, so
            // a test can tell frames apart. frameSize has to leave room for those 4 bytes.
            std::vector<BYTE> frame(streams[s].frameSize, static_cast<BYTE>(s));
            std::memcpy(frame.data(), &f, sizeof(f));
            PutBytes(out, frame.data(), frame.size());
        }
    }
    return out;
}

void RegisterTestContainerType() {
    static std::once_flag once;
    std::call_once(once, [] {
        const std::wstring key = L"Media Type\\" + GuidToString(MEDIATYPE_Stream) + L"\\" +
                                 GuidToString(MEDIASUBTYPE_TestContainer);
        // Offset 0, length 4, no mask, then the bytes V, K, T, S in file order. The FOURCC
        // constant holds the same bytes as a little-endian number and so looks reversed.
        vek::registry::SeedString(HKEY_CLASSES_ROOT, key, L"0", L"0,4,,564B5453");
        vek::registry::SeedString(HKEY_CLASSES_ROOT, key, L"Source Filter",
                                  GuidToString(CLSID_AsyncReader));
    });
}

ComPtr<IBaseFilter> CreateTestSplitter() {
    HRESULT hr = S_OK;
    auto* splitter = new (std::nothrow) TestSplitter(&hr);
    if (!splitter) return nullptr;
    ComPtr<IBaseFilter> filter;
    splitter->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(filter.ReleaseAndGetAddressOf()));
    return filter;
}

// ------------------------------------------------------------------ TempFile

TempFile::TempFile(const std::string& suffix, const std::vector<BYTE>& bytes) {
    static std::atomic<int> counter{0};
    // The process id separates test programs running at the same time, the counter the files
    // within one.
    m_narrow = ::testing::TempDir() + "dshow_" + std::to_string(::getpid()) + "_" + std::to_string(++counter) + suffix;
    std::FILE* file = std::fopen(m_narrow.c_str(), "wb");
    if (file) {
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    m_path = vek::text::Utf8ToWide(m_narrow);
}

TempFile::~TempFile() {
    std::remove(m_narrow.c_str());
}

// ------------------------------------------------------------------ ScopedRegistration

ScopedRegistration::ScopedRegistration(const CLSID& clsid, const std::wstring& name, DWORD merit,
                                       const std::vector<vek::dshow::FilterPin>& pins, Creator create,
                                       const CLSID& category)
    : m_clsid(clsid), m_category(category) {
    // The class is registered before the registry entry that refers to it, and the destructor goes
    // the other way round, so this object does not leave an entry in place whose class is gone.
    vek::com::RegisterClass(
        clsid,
        [create](IUnknown* outer, REFIID riid, void** ppv) -> HRESULT {
            if (outer) return CLASS_E_NOAGGREGATION;
            // create is captured by value, because the factory is called after the constructor's
            // arguments are gone.
            ComPtr<IBaseFilter> filter = create();
            if (!filter) return E_OUTOFMEMORY;
            return filter->QueryInterface(riid, ppv);
        },
        &m_cookie);
    vek::dshow::FilterRegistration registration;
    registration.merit = merit;
    registration.pins = pins;
    vek::dshow::FilterRegistry::Get().Register(clsid, name, category, L"", registration);
}

ScopedRegistration::~ScopedRegistration() {
    vek::dshow::FilterRegistry::Get().Unregister(m_category, L"", m_clsid);
    vek::com::RevokeClass(m_cookie);
}

} // namespace dshowtest
