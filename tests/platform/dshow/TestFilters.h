#pragma once
// Small filters for the tests of the DirectShow layer: a push source with
// seeking, a copying transform, a pull-mode splitter of a tiny container
// format ("VKTS"), and helpers to register them for the duration of a test.

#include "platform/com/ComPtr.h"
#include "platform/dshow/FilterData.h"
#include "platform/dshow/FilterGraph.h"
#include "platform/dshow/Streams.h"
#include "platform/text/TextConv.h"
#include "platform/dshow/testing/Harness.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace dshowtest {

using vek::ComPtr;
using vek::dshow::testing::RecordingSink;

// A FOURCC-based subtype unique to the calling test.
GUID UniqueSubtype();
CMediaType MakeType(const GUID& major, const GUID& subtype, ULONG sampleSize = 0);

// Frame i of a source: its payload begins with the 32-bit index.
using FrameProvider = std::function<HRESULT(int index, BYTE* out, LONG capacity, LONG* actual)>;

struct SourceOptions {
    CMediaType type;
    int frames = 10;
    REFERENCE_TIME frameDuration = 400000; // 40 ms
    LONG frameSize = 64;
    LONG buffers = 2;
    std::wstring pinName = L"Out";
    FrameProvider provider;               // default: the index in the first 4 bytes
    std::function<void(int)> onFrame;     // called on the streaming thread before each frame
    HANDLE firstFrameGate = nullptr;      // the first frame waits for this event
    // FillBuffer call number parkAtFill (0: the first after the thread starts)
    // sets `parked` and waits (10 s at most) for a command to the thread (a
    // Stop, a seek) before it reads the positions.
    int parkAtFill = -1;
    HANDLE parked = nullptr;
};

class TestSource;

class TestSourceStream : public CSourceStream, public CSourceSeeking {
public:
    TestSourceStream(HRESULT* phr, CSource* source, const SourceOptions& options);

    // Two CUnknown bases (the pin's and the seeking part's): the pin's one owns.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        return CSourceStream::GetOwner()->QueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return CSourceStream::GetOwner()->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return CSourceStream::GetOwner()->Release(); }
    STDMETHODIMP_(ULONG) NonDelegatingAddRef() override { return CSourceStream::NonDelegatingAddRef(); }
    STDMETHODIMP_(ULONG) NonDelegatingRelease() override { return CSourceStream::NonDelegatingRelease(); }
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT GetMediaType(CMediaType* pMediaType) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;
    HRESULT FillBuffer(IMediaSample* pSample) override;
    HRESULT OnThreadStartPlay() override;

    HRESULT ChangeStart() override;
    HRESULT ChangeStop() override;
    HRESULT ChangeRate() override;

    std::atomic<int> seeks{0};
    std::atomic<DWORD> lastStartFlags{0};

private:
    void Restart();

    SourceOptions m_options;
    // The seeking lock (the positions, the frame to make next and m_first).
    CCritSec m_seekLock;
    int m_frame = 0;
    bool m_first = true;
    int m_fills = 0; // streaming thread only
};

class TestSource : public CSource {
public:
    static ComPtr<IBaseFilter> Create(const std::vector<SourceOptions>& pins, TestSource** object = nullptr,
                                      const CLSID& clsid = GUID_NULL);
    TestSource(const std::vector<SourceOptions>& pins, const CLSID& clsid, HRESULT* phr);
    TestSourceStream* Stream(int i) { return static_cast<TestSourceStream*>(GetPin(i)); }
};

struct TransformOptions {
    GUID inMajor = GUID_NULL;
    GUID inSubtype = GUID_NULL;
    GUID outMajor = GUID_NULL;
    GUID outSubtype = GUID_NULL;
    std::wstring outputName = L"XForm Out";
};

class TestTransform : public CTransformFilter {
public:
    static ComPtr<IBaseFilter> Create(const TransformOptions& options, const CLSID& clsid = GUID_NULL,
                                      TestTransform** object = nullptr);
    TestTransform(const TransformOptions& options, const CLSID& clsid);

    HRESULT CheckInputType(const CMediaType* mtIn) override;
    HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
    HRESULT DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pprop) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut) override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;
    CBasePin* GetPin(int n) override;

    std::atomic<int> beginFlushes{0};
    std::atomic<int> endFlushes{0};
    std::atomic<int> newSegments{0};
    std::atomic<REFERENCE_TIME> lastSegmentStart{0};

private:
    TransformOptions m_options;
};

// The tiny container ("VKTS"): header "VKTS", DWORD stream count; per stream
// DWORD kind (0 video, 1 audio), GUID subtype, DWORD frames, LONGLONG frame
// duration, DWORD frame size; then every frame of stream 0, of stream 1...
struct ContainerStream {
    bool video = true;
    GUID subtype = GUID_NULL;
    int frames = 25;
    REFERENCE_TIME frameDuration = 400000;
    DWORD frameSize = 32;
};
std::vector<BYTE> MakeContainer(const std::vector<ContainerStream>& streams);
extern const GUID MEDIASUBTYPE_TestContainer;
extern const CLSID CLSID_TestSplitter;
// Registers the container's check bytes ("VKTS" at 0) with File Source
// (Async) as its source filter (once).
void RegisterTestContainerType();

// The pull-mode splitter of the container: one push pin per stream, data
// read through the upstream pin's IAsyncReader.
ComPtr<IBaseFilter> CreateTestSplitter();

// Registers a COM class (and, when setup is given, the filter with the
// mapper) until destroyed.
class ScopedRegistration {
public:
    using Creator = std::function<ComPtr<IBaseFilter>()>;
    ScopedRegistration(const CLSID& clsid, const std::wstring& name, DWORD merit,
                       const std::vector<vek::dshow::FilterPin>& pins, Creator create,
                       const CLSID& category = CLSID_LegacyAmFilterCategory);
    ~ScopedRegistration();
    ScopedRegistration(const ScopedRegistration&) = delete;
    ScopedRegistration& operator=(const ScopedRegistration&) = delete;

private:
    CLSID m_clsid;
    CLSID m_category;
    DWORD m_cookie = 0;
};

// A file in the test's temporary folder, removed when destroyed.
class TempFile {
public:
    TempFile(const std::string& suffix, const std::vector<BYTE>& bytes);
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::wstring& Path() const { return m_path; }

private:
    std::string m_narrow;
    std::wstring m_path;
};

vek::dshow::FilterPin InputPin(const GUID& major, const GUID& subtype, bool rendered = false);
vek::dshow::FilterPin OutputPin(const GUID& major, const GUID& subtype);

ComPtr<IGraphBuilder> NewGraph();
// The filter (no reference of its own is kept) and its pin of a direction.
ComPtr<IPin> FindPin(IBaseFilter* filter, PIN_DIRECTION dir, int index = 0);
std::vector<ComPtr<IBaseFilter>> GraphFilters(IGraphBuilder* graph);
CLSID ClassOf(IBaseFilter* filter);
// Waits for an event code on the graph, returning its parameters; other
// events are appended to skipped when given.
bool WaitForGraphEvent(IGraphBuilder* graph, LONG code, DWORD timeoutMs, LONG_PTR* p1 = nullptr,
                       LONG_PTR* p2 = nullptr, std::vector<LONG>* skipped = nullptr);

} // namespace dshowtest
