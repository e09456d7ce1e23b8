// File Source (Async): loading, the media type from the check bytes, the
// pull-mode reader (requests, synchronous reads, the length, the end of the
// file) and flushing.

#include "tests/platform/dshow/TestFilters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

namespace {

using namespace dshowtest;

// A filter with one input pin that pulls from a File Source (Async).
class PullFilter;

// The receiving end of a pull-mode connection. While connecting it takes the output pin's
// IAsyncReader and keeps it, and the tests then make their requests on that pointer themselves.
// The pin has no thread and reads nothing on its own.
class PullPin final : public CBasePin {
public:
    PullPin(CBaseFilter* filter, CCritSec* lock, HRESULT* phr, bool askForReader)
        : CBasePin(NAME("Pull pin"), filter, lock, phr, L"In", PINDIR_INPUT), m_askForReader(askForReader) {}

    // Only the major type counts, so a file whose subtype was not recognised (GUID_NULL) connects
    // too.
    HRESULT CheckMediaType(const CMediaType* pmt) override {
        return *pmt->Type() == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // The base class checks come first. A failed query for the reader becomes the result and
    // refuses the connection. Without the flag the pin agrees but never asks for the interface,
    // which leaves it to the source to refuse.
    HRESULT CheckConnect(IPin* pPin) override {
        HRESULT hr = CBasePin::CheckConnect(pPin);
        if (FAILED(hr) || !m_askForReader) return hr;
        return pPin->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(reader.ReleaseAndGetAddressOf()));
    }
    // Lets go of the other pin's interface when the connection ends. The base classes also call
    // this when a connection attempt fails, so no reader is left behind then.
    HRESULT BreakConnect() override {
        reader = nullptr;
        return CBasePin::BreakConnect();
    }
    // IPin demands these two; the pin queues nothing, so there is nothing to discard.
    STDMETHODIMP BeginFlush() override { return S_OK; }
    STDMETHODIMP EndFlush() override { return S_OK; }

    // Null until a connection is made and again after it is broken; it holds a reference on the
    // source's side.
    ComPtr<IAsyncReader> reader;

private:
    bool m_askForReader;
};

// The smallest filter that can carry the pin into a graph. Filter and pin share one lock.
class PullFilter final : public CBaseFilter {
public:
    // The base is handed the address of m_lock before that member is constructed, so its
    // constructor may store the pointer but must not lock it.
    explicit PullFilter(bool askForReader)
        : CBaseFilter(NAME("Pull filter"), nullptr, &m_lock, GUID_NULL) {
        HRESULT hr = S_OK;
        m_pin = new PullPin(this, &m_lock, &hr, askForReader);
    }
    // The filter owns the pin. References taken on a base-class pin count for its filter, so the
    // pin has no lifetime of its own.
    ~PullFilter() override { delete m_pin; }
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? m_pin : nullptr; }
    PullPin* Pin() { return m_pin; }

    // A new filter starts with a reference count of zero, and the non-delegating query adds the
    // first reference, which the returned pointer owns. The pointer stored in object is borrowed
    // and valid only while some reference to the filter remains.
    static ComPtr<IBaseFilter> Create(bool askForReader, PullFilter** object) {
        auto* filter = new PullFilter(askForReader);
        ComPtr<IBaseFilter> result;
        filter->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(result.ReleaseAndGetAddressOf()));
        *object = filter;
        return result;
    }

private:
    CCritSec m_lock;
    PullPin* m_pin;
};

// Multiplying by 7 alone would repeat every 256 bytes; the added i / 256 shifts each block by one.
// Byte 0 is 0, while byte 256 is (1792 + 1) & 0xFF = 1, so a read that lands 256 bytes off is
// noticed. The whole pattern starts over after 65536 bytes.
std::vector<BYTE> Pattern(size_t size) {
    std::vector<BYTE> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<BYTE>((i * 7 + i / 256) & 0xFF);
    return bytes;
}

ComPtr<IBaseFilter> MakeFileSource() {
    ComPtr<IBaseFilter> source;
    EXPECT_EQ(CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(source.ReleaseAndGetAddressOf())),
              S_OK);
    return source;
}

// Returns null when the filter lacks the interface.
ComPtr<IFileSourceFilter> FileSourceOf(IBaseFilter* filter) {
    ComPtr<IFileSourceFilter> result;
    filter->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(result.ReleaseAndGetAddressOf()));
    return result;
}

// A loaded file source joined to a pull filter, ready for reader calls. The members initialise in
// the order they are declared: pull has to stand before pullFilter, whose initialiser writes to
// it. The other way round, the nullptr would overwrite the pointer just stored.
struct Connected {
    ComPtr<IGraphBuilder> graph = NewGraph();
    ComPtr<IBaseFilter> source = MakeFileSource();
    PullFilter* pull = nullptr;
    ComPtr<IBaseFilter> pullFilter = PullFilter::Create(true, &pull);

    // The file is loaded before connecting, because its media type is what the output pin offers.
    // A constructor cannot use ASSERT, so failures are only recorded and each test checks Reader()
    // for null before going on.
    explicit Connected(const std::wstring& path) {
        EXPECT_EQ(FileSourceOf(source.Get())->Load(path.c_str(), nullptr), S_OK);
        graph->AddFilter(source.Get(), L"Source");
        graph->AddFilter(pullFilter.Get(), L"Pull");
        EXPECT_EQ(graph->ConnectDirect(FindPin(source.Get(), PINDIR_OUTPUT).Get(), pull->Pin(), nullptr), S_OK);
    }
    // Borrowed from the pin without a reference; good only while the pins are connected.
    IAsyncReader* Reader() { return pull->Pin()->reader.Get(); }
};

TEST(AsyncReader, LoadNamesTheFileAndFindsTheType) {
    // Must come before Load: the type is asked for right after it and has to be known by then.
    RegisterTestContainerType();
    TempFile file(".vkts", MakeContainer({ContainerStream{}}));
    ComPtr<IBaseFilter> source = MakeFileSource();
    ComPtr<IFileSourceFilter> fileSource = FileSourceOf(source.Get());
    ASSERT_TRUE(fileSource);
    LPOLESTR name = nullptr;
    // Before a file is loaded there is no name to give.
    EXPECT_EQ(fileSource->GetCurFile(&name, nullptr), E_FAIL);
    ASSERT_EQ(fileSource->Load(file.Path().c_str(), nullptr), S_OK);
    // One filter loads one file only, which is why the later parts of this test each make a new
    // source.
    EXPECT_EQ(fileSource->Load(file.Path().c_str(), nullptr), E_UNEXPECTED);
    AM_MEDIA_TYPE type{};
    ASSERT_EQ(fileSource->GetCurFile(&name, &type), S_OK);
    EXPECT_EQ(std::wstring(name), file.Path());
    // The name is the caller's to free. The media type lives on the stack, so only its format
    // block is released further down.
    CoTaskMemFree(name);
    EXPECT_EQ(type.majortype, MEDIATYPE_Stream);
    EXPECT_EQ(type.subtype, MEDIASUBTYPE_TestContainer);
    FreeMediaType(type);

    // The output offers that type.
    ComPtr<IEnumMediaTypes> types;
    ASSERT_EQ(FindPin(source.Get(), PINDIR_OUTPUT)->EnumMediaTypes(types.ReleaseAndGetAddressOf()), S_OK);
    AM_MEDIA_TYPE* offered = nullptr;
    ULONG fetched = 0;
    ASSERT_EQ(types->Next(1, &offered, &fetched), S_OK);
    EXPECT_EQ(offered->subtype, MEDIASUBTYPE_TestContainer);
    // Here the enumerator allocated the structure as well, so both it and its format block are
    // freed.
    DeleteMediaType(offered);

    // An unknown file: MEDIATYPE_Stream with a null subtype. A given type is kept.
    TempFile other(".bin", Pattern(100));
    ComPtr<IBaseFilter> second = MakeFileSource();
    ASSERT_EQ(FileSourceOf(second.Get())->Load(other.Path().c_str(), nullptr), S_OK);
    ASSERT_EQ(FileSourceOf(second.Get())->GetCurFile(&name, &type), S_OK);
    CoTaskMemFree(name);
    EXPECT_EQ(type.majortype, MEDIATYPE_Stream);
    EXPECT_EQ(type.subtype, GUID_NULL);
    FreeMediaType(type);
    // The bytes are a plain pattern, not AVI, so getting this subtype back shows that the caller's
    // type wins over a look at the content.
    CMediaType given = MakeType(MEDIATYPE_Stream, MEDIASUBTYPE_Avi);
    ComPtr<IBaseFilter> third = MakeFileSource();
    ASSERT_EQ(FileSourceOf(third.Get())->Load(other.Path().c_str(), &given), S_OK);
    ASSERT_EQ(FileSourceOf(third.Get())->GetCurFile(&name, &type), S_OK);
    CoTaskMemFree(name);
    EXPECT_EQ(type.subtype, MEDIASUBTYPE_Avi);
    FreeMediaType(type);
}

TEST(AsyncReader, LoadErrors) {
    ComPtr<IBaseFilter> source = MakeFileSource();
    EXPECT_EQ(FileSourceOf(source.Get())->Load(L"/nonexistent/dshow/file.avi", nullptr),
              HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
    // The directory exists and only the file is missing, which gives a different error from the
    // missing directory above.
    const std::wstring missing = vek::text::Utf8ToWide(::testing::TempDir()) + L"dshow_missing_file.avi";
    // The same filter is used again: a failed Load leaves it unloaded, or the answer here would be
    // E_UNEXPECTED.
    EXPECT_EQ(FileSourceOf(source.Get())->Load(missing.c_str(), nullptr), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(FileSourceOf(source.Get())->Load(nullptr, nullptr), E_POINTER);
}

TEST(AsyncReader, TheDownstreamPinMustAskForTheReader) {
    TempFile file(".bin", Pattern(100));
    ComPtr<IGraphBuilder> graph = NewGraph();
    ComPtr<IBaseFilter> source = MakeFileSource();
    ASSERT_EQ(FileSourceOf(source.Get())->Load(file.Path().c_str(), nullptr), S_OK);
    PullFilter* pull = nullptr;
    // This pin accepts the type but will not ask for IAsyncReader.
    ComPtr<IBaseFilter> pullFilter = PullFilter::Create(false, &pull);
    graph->AddFilter(source.Get(), L"Source");
    graph->AddFilter(pullFilter.Get(), L"Pull");
    EXPECT_EQ(graph->ConnectDirect(FindPin(source.Get(), PINDIR_OUTPUT).Get(), pull->Pin(), nullptr),
              VFW_E_NO_TRANSPORT);
    ComPtr<IPin> peer;
    // The refused attempt must be undone on the input side too.
    EXPECT_EQ(pull->Pin()->ConnectedTo(peer.ReleaseAndGetAddressOf()), VFW_E_NOT_CONNECTED);
}

TEST(AsyncReader, SyncReadsAndLength) {
    const std::vector<BYTE> bytes = Pattern(10000);
    TempFile file(".bin", bytes);
    Connected c(file.Path());
    ASSERT_TRUE(c.Reader());
    LONGLONG total = 0, available = 0;
    ASSERT_EQ(c.Reader()->Length(&total, &available), S_OK);
    EXPECT_EQ(total, 10000);
    EXPECT_EQ(available, 10000);

    std::vector<BYTE> buffer(500);
    ASSERT_EQ(c.Reader()->SyncRead(1234, 500, buffer.data()), S_OK);
    EXPECT_EQ(0, std::memcmp(buffer.data(), bytes.data() + 1234, 500));
    // Across the end: the bytes there, S_FALSE.
    EXPECT_EQ(c.Reader()->SyncRead(9800, 500, buffer.data()), S_FALSE);
    // Only 10000 - 9800 = 200 bytes exist from there on; the rest of the buffer is not looked at.
    EXPECT_EQ(0, std::memcmp(buffer.data(), bytes.data() + 9800, 200));
    EXPECT_EQ(c.Reader()->SyncRead(-1, 10, buffer.data()), E_INVALIDARG);
}

TEST(AsyncReader, RequestsCompleteInTurnAndTheEndIsCut) {
    const std::vector<BYTE> bytes = Pattern(10000);
    TempFile file(".bin", bytes);
    Connected c(file.Path());
    IAsyncReader* reader = c.Reader();
    ASSERT_TRUE(reader);

    // Four buffers for three requests in flight, so the GetBuffer calls below do not wait.
    ALLOCATOR_PROPERTIES props{4, 4096, 1, 0};
    ComPtr<IMemAllocator> allocator;
    ASSERT_EQ(reader->RequestAllocator(nullptr, &props, allocator.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);

    // Three requests of 4096 bytes: the third is cut at the end of the file.
    for (int i = 0; i < 3; ++i) {
        IMediaSample* sample = nullptr;
        ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
        // Sample times carry byte positions multiplied by UNITS. Request 1 covers bytes 4096 to
        // 8192, so it starts at 4096 * 10000000 = 40960000000, which needs 64 bits.
        REFERENCE_TIME start = static_cast<REFERENCE_TIME>(i) * 4096 * UNITS, stop = start + 4096 * UNITS;
        sample->SetTime(&start, &stop);
        // The second argument comes back unchanged from WaitForNext. Counting from 100 keeps it
        // apart from the 0 that user starts with.
        ASSERT_EQ(reader->Request(sample, static_cast<DWORD_PTR>(100 + i)), S_OK);
        sample->Release(); // the reader holds it until WaitForNext
    }
    LONG seen = 0;
    for (int i = 0; i < 3; ++i) {
        IMediaSample* sample = nullptr;
        DWORD_PTR user = 0;
        ASSERT_EQ(reader->WaitForNext(5000, &sample, &user), S_OK);
        ASSERT_TRUE(sample);
        // The request is identified by its tag, not by the loop counter, so the checks hold
        // whatever order the reads finish in.
        const int index = static_cast<int>(user) - 100;
        ASSERT_GE(index, 0);
        ASSERT_LT(index, 3);
        REFERENCE_TIME start = 0, stop = 0;
        sample->GetTime(&start, &stop);
        EXPECT_EQ(start, static_cast<REFERENCE_TIME>(index) * 4096 * UNITS);
        // The last request asks for bytes 8192 to 12288 and gets 10000 - 8192 = 1808. Its stop
        // time is moved back to match.
        const LONG expected = index < 2 ? 4096 : 10000 - 2 * 4096;
        EXPECT_EQ(sample->GetActualDataLength(), expected);
        EXPECT_EQ(stop, start + static_cast<REFERENCE_TIME>(expected) * UNITS);
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        EXPECT_EQ(0, std::memcmp(data, bytes.data() + index * 4096, static_cast<size_t>(expected)));
        seen += sample->GetActualDataLength();
        sample->Release();
    }
    EXPECT_EQ(seen, 10000);
    // Nothing is outstanding: a wait times out.
    IMediaSample* none = nullptr;
    DWORD_PTR user = 0;
    EXPECT_EQ(reader->WaitForNext(20, &none, &user), VFW_E_TIMEOUT);
    EXPECT_EQ(none, nullptr);

    // SyncReadAligned fills a sample.
    IMediaSample* sample = nullptr;
    ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    // Bytes 100 to 200, hence a length of 100.
    REFERENCE_TIME start = 100 * UNITS, stop = 200 * UNITS;
    sample->SetTime(&start, &stop);
    EXPECT_EQ(reader->SyncReadAligned(sample), S_OK);
    EXPECT_EQ(sample->GetActualDataLength(), 100);
    sample->Release();
    allocator->Decommit();
}

TEST(AsyncReader, FlushHandsOutstandingRequestsBack) {
    // 1 MB is 16 times 65536, so the sixteen requests below cover the file exactly and none is
    // cut.
    const std::vector<BYTE> bytes = Pattern(1 << 20);
    TempFile file(".bin", bytes);
    Connected c(file.Path());
    IAsyncReader* reader = c.Reader();
    ASSERT_TRUE(reader);
    ALLOCATOR_PROPERTIES props{16, 65536, 1, 0};
    ComPtr<IMemAllocator> allocator;
    ASSERT_EQ(reader->RequestAllocator(nullptr, &props, allocator.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);
    for (int i = 0; i < 16; ++i) {
        IMediaSample* sample = nullptr;
        ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
        REFERENCE_TIME start = static_cast<REFERENCE_TIME>(i) * 65536 * UNITS, stop = start + 65536 * UNITS;
        sample->SetTime(&start, &stop);
        ASSERT_EQ(reader->Request(sample, static_cast<DWORD_PTR>(i)), S_OK);
        sample->Release();
    }
    ASSERT_EQ(reader->BeginFlush(), S_OK);
    // Every request comes back (done or not), then the reader says it is flushing.
    int returned = 0;
    for (;;) {
        IMediaSample* sample = nullptr;
        DWORD_PTR user = 0;
        HRESULT hr = reader->WaitForNext(1000, &sample, &user);
        // The way out: during a flush, with nothing left to return, the reader answers at once
        // with this error and no sample.
        if (hr == VFW_E_WRONG_STATE && !sample) break;
        ASSERT_TRUE(sample) << std::hex << hr;
        // A request that was read before the flush reports S_OK; one handed back unread reports a
        // timeout but still carries its sample.
        EXPECT_TRUE(hr == S_OK || hr == VFW_E_TIMEOUT) << std::hex << hr;
        ++returned;
        sample->Release();
        // Ends the loop if a sample is ever handed back twice.
        ASSERT_LE(returned, 16);
    }
    EXPECT_EQ(returned, 16);
    // No requests while flushing.
    IMediaSample* sample = nullptr;
    ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    REFERENCE_TIME start = 0, stop = 65536 * UNITS;
    sample->SetTime(&start, &stop);
    EXPECT_EQ(reader->Request(sample, 0), VFW_E_WRONG_STATE);
    ASSERT_EQ(reader->EndFlush(), S_OK);
    // After the flush the reader works again.
    ASSERT_EQ(reader->Request(sample, 77), S_OK);
    sample->Release();
    IMediaSample* back = nullptr;
    DWORD_PTR user = 0;
    ASSERT_EQ(reader->WaitForNext(5000, &back, &user), S_OK);
    EXPECT_EQ(user, 77u);
    EXPECT_EQ(back->GetActualDataLength(), 65536);
    back->Release();
    allocator->Decommit();

    // The pin's flush is the reader's.
    ComPtr<IPin> output = FindPin(c.source.Get(), PINDIR_OUTPUT);
    ASSERT_EQ(output->BeginFlush(), S_OK);
    // Nothing is outstanding, so the reader reports the flush instead of waiting out the 100 ms.
    EXPECT_EQ(reader->WaitForNext(100, &back, &user), VFW_E_WRONG_STATE);
    ASSERT_EQ(output->EndFlush(), S_OK);
}

} // namespace
