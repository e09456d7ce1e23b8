#pragma once
// Helpers for the pass-through filter's tests: a push source whose samples the
// test writes byte by byte (nothing else in the tree produces MEDIATYPE_Text),
// a chain source → TextPassThru → recording sink in a running graph without a
// clock, and the filter made from its module file by name.

#include "filters/captionmixer/TextPassThruFilter.h"
#include "platform/com/ComPtr.h"
#include "platform/dshow/Streams.h"
#include "platform/dshow/testing/Harness.h"

#include <optional>
#include <string>
#include <vector>

namespace passthrutest {

using vek::ComPtr;
using vek::dshow::testing::RecordingSink;

class PushSource;

class PushPin final : public CBaseOutputPin {
public:
    PushPin(PushSource* source, CCritSec* lock, HRESULT* phr, const std::wstring& name,
            const CMediaType& type, LONG bufferSize);
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;

private:
    CMediaType m_type;
    LONG m_bufferSize;
};

// One output pin of a fixed type; samples are pushed by the caller's thread.
class PushSource final : public CBaseFilter {
public:
    struct Options {
        CMediaType type;
        std::wstring pinName = L"Subtitle";
        CLSID clsid = GUID_NULL; // the class it reports (a stand-in for a splitter)
        LONG bufferSize = 1 << 16;
    };
    static ComPtr<IBaseFilter> Create(const Options& options, PushSource** object);
    PushSource(const Options& options, HRESULT* phr);
    ~PushSource() override;

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? m_pin : nullptr; }
    PushPin* Pin() const { return m_pin; }

    // One sample holding `bytes`, with times when given.
    HRESULT Push(const std::string& bytes, std::optional<REFERENCE_TIME> start = std::nullopt,
                 std::optional<REFERENCE_TIME> stop = std::nullopt);
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop = MAX_TIME, double rate = 1.0);

private:
    CCritSec m_lock;
    PushPin* m_pin = nullptr;
};

CMediaType TextType(const GUID& subtype = GUID_NULL);
// MEDIATYPE_Subtitle with a SUBTITLEINFO block: the language code (up to four
// bytes as given) and `extra` bytes after it; `formatLength` cuts the block.
CMediaType SubtitleType(const GUID& subtype, const std::string& language, const std::string& extra = {},
                        std::optional<ULONG> formatLength = std::nullopt);

// A new filter of the static library (one reference in the result).
ComPtr<IBaseFilter> NewPassThru(CTextPassThruFilter** object);
ComPtr<ISubtitleStream> StreamOf(IBaseFilter* filter);
ComPtr<IPin> PinOf(IBaseFilter* filter, int index);

// Everything the stream hands out, oldest first.
struct Drained {
    std::wstring text;
    int64_t start;
    int64_t stop;
};
std::vector<Drained> Drain(ISubtitleStream* stream);
std::wstring TrackName(ISubtitleStream* stream);

// source → TextPassThru → recording sink, running without a clock.
class Chain {
public:
    explicit Chain(const PushSource::Options& options);
    ~Chain();
    HRESULT ConnectResult() const { return m_connect; }
    PushSource* Source() const { return m_source; }
    CTextPassThruFilter* Filter() const { return m_filter; }
    ISubtitleStream* Stream() const { return m_stream.Get(); }
    RecordingSink* Sink() const { return m_sink; }
    HRESULT Run();

private:
    ComPtr<IGraphBuilder> m_graph;
    ComPtr<IBaseFilter> m_sourceFilter, m_passThru, m_sinkFilter;
    ComPtr<ISubtitleStream> m_stream;
    PushSource* m_source = nullptr;
    CTextPassThruFilter* m_filter = nullptr;
    RecordingSink* m_sink = nullptr;
    HRESULT m_connect = E_FAIL;
};

// A file of the program folder ($VEK_BIN_DIR).
std::string ProgramFile(const std::string& name);

} // namespace passthrutest
