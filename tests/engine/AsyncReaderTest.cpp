// The asynchronous reader and its streams: files, audio-CD tracks (from a
// fake drive) and video-CD files.

#include "engine/AsyncReader.h"

#include "platform/core/Sync.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/platform/dshow/TestFilters.h"
#include "tests/platform/media/MediaTestSupport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace asyncreadertest {

using vek::ComPtr;

// A stream over bytes in memory; reads can be held at a gate.
class MemoryStream : public CAsyncStream {
public:
    explicit MemoryStream(std::vector<BYTE> bytes) : m_bytes(std::move(bytes)) {}
    // A position equal to the size is accepted, and the read after it gets 0 bytes. A negative
    // position or one past the end answers S_FALSE and leaves the old position in place.
    HRESULT SetPointer(LONGLONG position) override {
        if (position < 0 || position > static_cast<LONGLONG>(m_bytes.size())) return S_FALSE;
        m_position = position;
        return S_OK;
    }
    // The result is S_OK even when fewer bytes than asked for are copied, so a caller learns of a
    // short read from the count alone. The gate lock is given up before the copy; it guards the
    // gate and its counter, not the position.
    HRESULT Read(BYTE* buffer, DWORD bytes, BOOL, DWORD* read) override {
        {
            std::unique_lock lock(m_gateLock);
            // The read is counted before it waits at the gate, so WaitForReads can report a reader
            // that is still held there.
            ++m_readsStarted;
            m_gateChanged.notify_all();
            // The wait releases m_gateLock while it blocks; without that, neither Open nor
            // WaitForReads could get in.
            m_gateChanged.wait(lock, [&] { return m_open; });
        }
        // SetPointer keeps the position within 0 and the size, so the difference cannot be
        // negative. With 30000 bytes, position 29995 and 16 asked for, n is 5.
        const DWORD n =
            static_cast<DWORD>(std::min<LONGLONG>(bytes, static_cast<LONGLONG>(m_bytes.size()) - m_position));
        std::memcpy(buffer, m_bytes.data() + m_position, n);
        m_position += n;
        if (read) *read = n;
        return S_OK;
    }
    LONGLONG Size(LONGLONG* available) override {
        if (available) *available = static_cast<LONGLONG>(m_bytes.size());
        return static_cast<LONGLONG>(m_bytes.size());
    }
    // Byte alignment lets the tests ask for positions such as 1000 or 29990, which lie on no
    // sector boundary.
    DWORD Alignment() override { return 1; }
    // This lock is separate from the gate's, so a caller that holds it while its read is blocked
    // does not keep Open from running.
    void Lock() override { m_lock.Lock(); }
    void Unlock() override { m_lock.Unlock(); }

    // Reads already past the gate go on; later ones stop until Open. Nothing waits for the gate to
    // close, so no notification is sent.
    void Close() {
        std::lock_guard lock(m_gateLock);
        m_open = false;
    }
    void Open() {
        std::lock_guard lock(m_gateLock);
        m_open = true;
        m_gateChanged.notify_all();
    }
    // The count runs from the stream's construction and is not reset, so this returns at once if
    // enough reads began earlier, whether the gate was open or closed.
    void WaitForReads(int count) {
        std::unique_lock lock(m_gateLock);
        m_gateChanged.wait(lock, [&] { return m_readsStarted >= count; });
    }

private:
    CCritSec m_lock;
    std::vector<BYTE> m_bytes;
    LONGLONG m_position = 0;
    std::mutex m_gateLock;
    std::condition_variable m_gateChanged;
    bool m_open = true;
    int m_readsStarted = 0;
};

// The term i * 7 alone repeats after 256 bytes, so the block number i >> 8 is added to tell blocks
// apart: byte 0 is 0, while byte 256 is 1792 + 1, which is 1 as a byte. Data shifted by a whole
// block therefore does not compare equal.
std::vector<BYTE> Pattern(size_t size) {
    std::vector<BYTE> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<BYTE>(i * 7 + (i >> 8));
    return bytes;
}

// A reader over a stream, with its pin's IAsyncReader and an allocator for samples.
struct ReaderRig {
    // The stream must outlive the rig. The tests declare the stream first, so the rig is destroyed
    // before it.
    explicit ReaderRig(CAsyncStream* stream) {
        HRESULT hr = S_OK;
        auto* object = new CFileStreamReader(stream, MEDIASUBTYPE_NULL, &hr);
        // This query takes the reference that keeps the new object alive. The filter member
        // releases it, so nothing deletes the object by hand.
        object->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(filter.GetAddressOf()));
        ComPtr<IPin> pin = dshowtest::FindPin(filter, PINDIR_OUTPUT);
        pin->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(reader.GetAddressOf()));
    }
    ~ReaderRig() {
        // The allocator exists only once Sample has been called, hence the test for null.
        if (allocator) allocator->Decommit();
    }
    // The first call creates the allocator, and its size holds for the rig's whole life; the size
    // given to later calls is ignored. There are four buffers, and GetBuffer blocks while all four
    // are in use, so a test may hold at most four samples at a time.
    ComPtr<IMediaSample> Sample(LONG size) {
        if (!allocator) {
            ALLOCATOR_PROPERTIES props{4, size, 1, 0};
            EXPECT_EQ(reader->RequestAllocator(nullptr, &props, &allocator), S_OK);
            EXPECT_EQ(allocator->Commit(), S_OK);
        }
        ComPtr<IMediaSample> sample;
        EXPECT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
        return sample;
    }
    // Members go in reverse order: the allocator first, then the reader interface, and the filter
    // last.
    ComPtr<IBaseFilter> filter;
    ComPtr<IAsyncReader> reader;
    ComPtr<IMemAllocator> allocator;
};

TEST(AsyncReader, RequestPastTheEndIsCutAtTheEnd) {
    const std::vector<BYTE> bytes = Pattern(30000);
    MemoryStream stream(bytes);
    ReaderRig rig(&stream);
    ComPtr<IMediaSample> sample = rig.Sample(65536);
    // Sample times carry byte positions multiplied by UNITS. This request covers bytes 1000 to
    // 66536 of a stream that has 30000.
    REFERENCE_TIME start = 1000 * UNITS, stop = (1000 + 65536) * UNITS;
    sample->SetTime(&start, &stop);
    ASSERT_EQ(rig.reader->Request(sample, 77), S_OK);
    IMediaSample* done = nullptr;
    DWORD_PTR user = 0;
    ASSERT_EQ(rig.reader->WaitForNext(INFINITE, &done, &user), S_OK);
    EXPECT_EQ(done, sample.Get());
    // The number given with the request comes back with its sample, which is how a caller matches
    // the two.
    EXPECT_EQ(user, 77u);
    // 30000 - 1000 bytes are left after the start, and the stop time below is moved back to the
    // stream's end to agree.
    EXPECT_EQ(sample->GetActualDataLength(), 29000);
    sample->GetTime(&start, &stop);
    EXPECT_EQ(stop, 30000 * UNITS);
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    EXPECT_EQ(std::memcmp(data, bytes.data() + 1000, 29000), 0);
    LONGLONG total = 0, available = 0;
    EXPECT_EQ(rig.reader->Length(&total, &available), S_OK);
    EXPECT_EQ(total, 30000);
    // Synchronous reads serve the same bytes.
    BYTE small[16];
    EXPECT_EQ(rig.reader->SyncRead(29990, 10, small), S_OK);
    EXPECT_EQ(std::memcmp(small, bytes.data() + 29990, 10), 0);
    // 29995 + 16 runs 11 bytes past the end, so the short read is told by S_FALSE instead of an
    // error.
    EXPECT_EQ(rig.reader->SyncRead(29995, 16, small), S_FALSE);
}

TEST(AsyncReader, FlushHandsBackEveryRequestThenRefuses) {
    MemoryStream stream(Pattern(4096));
    ReaderRig rig(&stream);
    std::vector<ComPtr<IMediaSample>> samples;
    // With the gate closed the first read cannot finish, so the three requests are still
    // outstanding when the flush is started.
    stream.Close();
    for (int i = 0; i < 3; ++i) {
        samples.push_back(rig.Sample(256));
        REFERENCE_TIME start = i * 256 * UNITS, stop = (i + 1) * 256 * UNITS;
        samples.back()->SetTime(&start, &stop);
        ASSERT_EQ(rig.reader->Request(samples.back(), i), S_OK);
    }
    // The worker is inside the first read; the flush waits for it.
    stream.WaitForReads(1);
    // The flush needs its own thread: it may block until the held read ends, and that read ends
    // only when this thread opens the gate.
    std::thread flusher([&] { rig.reader->BeginFlush(); });
    stream.Open();
    flusher.join();
    std::vector<DWORD_PTR> users;
    for (int i = 0; i < 3; ++i) {
        IMediaSample* sample = nullptr;
        // No request uses 99, so a call that leaves the number untouched shows up in the
        // comparison below.
        DWORD_PTR user = 99;
        rig.reader->WaitForNext(INFINITE, &sample, &user);
        EXPECT_NE(sample, nullptr);
        users.push_back(user);
    }
    // How many requests were read before the flush reached them depends on thread timing. The
    // order and the result codes are therefore left unchecked, and the test asks just that each
    // number comes back once.
    std::sort(users.begin(), users.end());
    EXPECT_EQ(users, (std::vector<DWORD_PTR>{0, 1, 2}));
    IMediaSample* none = nullptr;
    DWORD_PTR user = 0;
    // With nothing left to hand back, a flushing reader must answer at once even for an endless
    // wait, or a caller would hang here.
    EXPECT_EQ(rig.reader->WaitForNext(INFINITE, &none, &user), VFW_E_WRONG_STATE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(rig.reader->Request(samples[0], 5), VFW_E_WRONG_STATE);
    EXPECT_EQ(rig.reader->EndFlush(), S_OK);
    // After the flush has ended, an empty queue is an ordinary timeout again and no longer a wrong
    // state.
    EXPECT_EQ(rig.reader->WaitForNext(0, &none, &user), VFW_E_TIMEOUT);
    EXPECT_EQ(rig.reader->Request(samples[0], 5), S_OK);
    EXPECT_EQ(rig.reader->WaitForNext(INFINITE, &none, &user), S_OK);
    EXPECT_EQ(user, 5u);
}

TEST(AsyncReader, PinsThatDoNotPullAreRefused) {
    MemoryStream stream(Pattern(100));
    ReaderRig rig(&stream);
    ComPtr<IGraphBuilder> graph = dshowtest::NewGraph();
    ComPtr<IBaseFilter> sink = dshowtest::RecordingSink::Create();
    // ConnectDirect works on pins whose filters are in the graph, so both are added first.
    graph->AddFilter(rig.filter, L"reader");
    graph->AddFilter(sink, L"sink");
    ComPtr<IPin> out = dshowtest::FindPin(rig.filter, PINDIR_OUTPUT);
    const HRESULT hr = graph->ConnectDirect(out, dshowtest::FindPin(sink, PINDIR_INPUT), nullptr);
    EXPECT_EQ(hr, VFW_E_NO_TRANSPORT);
    ComPtr<IPin> peer;
    // The refused attempt must also be undone: a pin that still named a peer would look connected.
    EXPECT_NE(out->ConnectedTo(&peer), S_OK);
}

TEST(AsyncReader, CheckBytesValues) {
    std::vector<BYTE> bytes(64, 0);
    std::memcpy(bytes.data(), "RIFF", 4);
    std::memcpy(bytes.data() + 8, "AVI ", 4);
    // Bytes 60 and 61 are reached both from the start and, as -4 in 64 bytes, from the end.
    bytes[60] = 0xAB;
    bytes[61] = 0xCD;
    MemoryStream stream(bytes);
    struct Case {
        const wchar_t* value;
        bool matches;
    };
    // A value is made of groups of offset, length, mask and hex pattern, and every group has to
    // match. An empty mask compares all bits. 52494646 is RIFF and 41564920 is "AVI "; 41564921
    // differs in its last byte, so the second group fails. In the masked case 0xAB and 0xCD under
    // F0F0 become A0 and C0. Offset 60 with length 8 would need 68 bytes.
    const Case cases[] = {
        {L"0,4,,52494646", true},
        {L"0, 4, FFFFFFFF, 52494646, 8, 4, , 41564920", true},
        {L"0,4,,52494646,8,4,,41564921", false},
        {L"-4,2,,ABCD", true},              // counted back from the end
        {L"-4,2,F0F0,A0C0", true},          // masked
        {L"0,4,,5249", false},              // pattern shorter than the length
        {L"60,8,,ABCD000000000000", false}, // runs past the end
        {L"", false},
        {L"0,4,,5249464", false}, // odd hex digits
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchCheckBytesValue(stream, c.value), c.matches) << std::wstring(c.value).size();
}

TEST(AsyncReader, FileStreamFindsItsSubtypeByRegisteredCheckBytes) {
    // The type must be registered before Open, which finds the subtype by the registered check
    // bytes. The suffix .bin gives no hint of it.
    dshowtest::RegisterTestContainerType();
    dshowtest::TempFile file(".bin", dshowtest::MakeContainer({dshowtest::ContainerStream{}}));
    CSrcFileStream stream;
    ASSERT_EQ(stream.Open(file.Path().c_str()), S_OK);
    EXPECT_EQ(stream.MediaSubtype(), dshowtest::MEDIASUBTYPE_TestContainer);
    EXPECT_GT(stream.Size(), 4);
    CSrcFileStream missing;
    EXPECT_EQ(missing.Open(L"/nonexistent/file"), E_FAIL);
}

// ---- audio CD ----

class FakeCd : public CdAudioDevice {
public:
    // A failing block of -1 means that no sector fails, since the tracks' blocks start at 0.
    FakeCd(CdToc toc, LONGLONG failingBlock) : m_toc(std::move(toc)), m_failing(failingBlock) {}
    bool ReadToc(CdToc& toc) override {
        toc = m_toc;
        return true;
    }
    // Each byte follows from its block and offset, so a test can work out what it must read: block
    // 150 starts with 450, which is 194 as a byte, and block 151 with 197.
    bool ReadRawSector(LONGLONG lba, BYTE* sector) override {
        if (lba == m_failing) {
            // The fill is not zero, so the silence test can pass only if the stream overwrites
            // what the drive left in the buffer.
            std::memset(sector, 0x5A, 2352); // what a failed read leaves behind
            return false;
        }
        for (int i = 0; i < 2352; ++i)
            sector[i] = static_cast<BYTE>(lba * 3 + i);
        return true;
    }

private:
    CdToc m_toc;
    LONGLONG m_failing;
};

// An entry holds control bits, track number, minute, second and frame. A second has 75 frames and
// block 0 lies at two seconds, so track 2 at four seconds is block 4 * 75 - 150 = 150. Number 0xAA
// is the lead-out, which gives track 3 its end.
CdToc ThreeTracks(BYTE thirdControl) {
    CdToc toc;
    toc.firstTrack = 1;
    toc.lastTrack = 3;
    // Track 1 at 00:02:00 (block 0), track 2 at 00:04:00 (block 150), track 3 at
    // 00:06:00 (block 300), lead-out at 00:07:00 (block 375).
    toc.entries = {{0, 1, 0, 2, 0}, {0, 2, 0, 4, 0}, {thirdControl, 3, 0, 6, 0}, {0, 0xAA, 0, 7, 0}};
    return toc;
}

// Installs the fake drive for as long as the scope lives. The opener is program-wide state, so the
// destructor clears it before another test can meet it.
struct CdOpenerScope {
    CdOpenerScope(BYTE thirdControl, LONGLONG failingBlock, std::string* opened) {
        // The opener copies its values, including the pointer, so the string behind opened must
        // live as long as the scope. Each call makes a fresh drive with the same table.
        Yul::SetCdDrives({}, [=](const std::string& path) -> std::unique_ptr<CdAudioDevice> {
            if (opened) *opened = path;
            return std::make_unique<FakeCd>(ThreeTracks(thirdControl), failingBlock);
        });
    }
    ~CdOpenerScope() { Yul::SetCdDrives({}, nullptr); }
};

TEST(AsyncReader, AudioCdTrackIsAWaveFile) {
    std::string device;
    CdOpenerScope scope(0, -1, &device);
    CSrcCDDAStream stream;
    // The path carries both parts: the device before the last slash and the track number in the
    // file name.
    ASSERT_EQ(stream.Open(L"/dev/sr1/Track02.cda"), S_OK);
    EXPECT_EQ(device, "/dev/sr1");
    EXPECT_TRUE(stream.IsTrackOpen());
    EXPECT_EQ(stream.TrackNumber(), 2);
    EXPECT_EQ(stream.FirstBlock(), 150);
    EXPECT_EQ(stream.EndBlock(), 300);
    // Track 2 has 300 - 150 sectors of 2352 bytes, which is 352800; a 44-byte wave header goes in
    // front.
    const LONGLONG dataLength = 150 * 2352;
    EXPECT_EQ(stream.Size(), dataLength + 44);
    BYTE buffer[100];
    DWORD read = 0;
    ASSERT_EQ(stream.SetPointer(0), S_OK);
    ASSERT_EQ(stream.Read(buffer, 100, FALSE, &read), S_OK);
    ASSERT_EQ(read, 100u);
    EXPECT_EQ(std::memcmp(buffer, "RIFF", 4), 0);
    DWORD riff, data;
    std::memcpy(&riff, buffer + 4, 4);
    std::memcpy(&data, buffer + 40, 4);
    // A RIFF size leaves out the first 8 bytes of the file: 352844 - 8 is the data length plus 36.
    EXPECT_EQ(riff, dataLength + 36);
    EXPECT_EQ(data, dataLength);
    EXPECT_EQ(std::memcmp(buffer + 8, "WAVEfmt ", 8), 0);
    // The header takes 44 of the 100 bytes, so 56 bytes of block 150 follow.
    for (int i = 0; i < 56; ++i)
        ASSERT_EQ(buffer[44 + i], static_cast<BYTE>(150 * 3 + i)) << i;
    // A read across a sector boundary, and the end of the track.
    ASSERT_EQ(stream.SetPointer(44 + 2350), S_OK);
    ASSERT_EQ(stream.Read(buffer, 4, FALSE, &read), S_OK);
    // The read starts two bytes before the end of block 150, so the third byte is the first of
    // block 151.
    EXPECT_EQ(buffer[2], static_cast<BYTE>(151 * 3));
    ASSERT_EQ(stream.SetPointer(stream.Size() - 10), S_OK);
    stream.Read(buffer, 100, FALSE, &read);
    EXPECT_EQ(read, 10u);
    EXPECT_EQ(stream.SetPointer(stream.Size() + 1), S_FALSE);
    EXPECT_EQ(stream.SetPointer(-1), S_FALSE);
}

TEST(AsyncReader, AudioCdTracksThatCannotBeReadAreEmpty) {
    struct Case {
        const wchar_t* path;
        BYTE thirdControl;
        HRESULT result;
        bool open;
    };
    // Bit 0x04 of the control field marks a data track; 0x0A leaves it clear and stays playable. A
    // well-formed path to a track that cannot be played still opens with S_OK, while a path
    // without a device or with another suffix fails.
    const Case cases[] = {
        {L"/dev/sr0/Track03.cda", 0, S_OK, true},
        {L"/dev/sr0/Track03.cda", 4, S_OK, false},   // a data track
        {L"/dev/sr0/Track03.cda", 0x0A, S_OK, true}, // copy and four-channel bits do not matter
        {L"/dev/sr0/Track04.cda", 0, S_OK, false},   // past the last track
        {L"/dev/sr0/Track00.cda", 0, S_OK, false},
        {L"/dev/sr0/Track.cda", 0, S_OK, false}, // no number
        {L"Track02.cda", 0, E_FAIL, false},      // no device
        {L"/dev/sr0/Track02.wav", 0, E_FAIL, false},
    };
    for (const Case& c : cases) {
        // The scope is made anew for each case, because the control bits belong to the installed
        // opener.
        CdOpenerScope scope(c.thirdControl, -1, nullptr);
        CSrcCDDAStream stream;
        EXPECT_EQ(stream.Open(c.path), c.result) << std::wstring(c.path).size();
        EXPECT_EQ(stream.IsTrackOpen(), c.open) << c.thirdControl;
        if (!c.open) {
            // Even without a track there is a header, so the size is 44 bytes and not 0.
            EXPECT_EQ(stream.Size(), 44);
        }
    }
}

// A sector that cannot be read is a moment of silence: the read succeeds and
// the sectors after it follow.
TEST(AsyncReader, FailedCdReadGivesSilenceAndGoesOn) {
    // Track 2 starts at block 150, so in a read of three sectors the middle one fails.
    CdOpenerScope scope(0, 151, nullptr);
    CSrcCDDAStream stream;
    ASSERT_EQ(stream.Open(L"/dev/sr0/Track02.cda"), S_OK);
    std::vector<BYTE> buffer(2352 * 3);
    DWORD read = 0;
    ASSERT_EQ(stream.SetPointer(44), S_OK);
    EXPECT_EQ(stream.Read(buffer.data(), static_cast<DWORD>(buffer.size()), FALSE, &read), S_OK);
    EXPECT_EQ(read, buffer.size());
    EXPECT_EQ(buffer[0], static_cast<BYTE>(150 * 3));
    for (size_t i = 2352; i < 2 * 2352; ++i)
        ASSERT_EQ(buffer[i], 0) << i;
    EXPECT_EQ(buffer[2 * 2352], static_cast<BYTE>(152 * 3));
}

// ---- video CD ----

std::vector<BYTE> PackCdxa(const std::vector<BYTE>& data, int emptySectors) {
    // The file is a 44-byte header followed by raw sectors of 2352 bytes. In a sector, 24 leading
    // bytes come before 2324 bytes of user data, and the last 4 bytes are left zero here: no
    // checksum is written.
    const size_t user = 2324;
    // The division rounds up: 5000 bytes need (5000 + 2323) / 2324 = 3 sectors, and three empty
    // ones in front make 6.
    const size_t sectors = emptySectors + (data.size() + user - 1) / user;
    std::vector<BYTE> file(44 + sectors * 2352, 0);
    const DWORD dataSize = static_cast<DWORD>(sectors * 2352);
    std::memcpy(file.data(), "RIFF", 4);
    const DWORD riff = dataSize + 36;
    std::memcpy(file.data() + 4, &riff, 4);
    std::memcpy(file.data() + 8, "CDXA", 4);
    std::memcpy(file.data() + 40, &dataSize, 4);
    for (size_t s = 0; s < sectors; ++s) {
        BYTE* sector = file.data() + 44 + s * 2352;
        // The sync pattern is a zero, ten 0xFF and a zero. The closing zero is already there from
        // the vector's fill.
        sector[0] = 0;
        std::memset(sector + 1, 0xFF, 10);
        // Empty sectors keep their sync pattern and have zeros for user data.
        if (s < static_cast<size_t>(emptySectors)) continue;
        const size_t from = (s - emptySectors) * user;
        // The last sector takes what is left of the data; the rest of it stays zero.
        const size_t n = std::min(user, data.size() - from);
        std::memcpy(sector + 24, data.data() + from, n);
    }
    return file;
}

TEST(AsyncReader, VideoCdProgramStreamsAreTold) {
    struct Case {
        std::string name;
        std::vector<std::string> args;
        GUID subtype;
    };
    const std::vector<Case> cases = {
        {"vcd1.mpg",
         {"-f", "lavfi", "-i", "testsrc=size=352x288:rate=25:duration=1", "-c:v", "mpeg1video", "-f", "mpeg"},
         MEDIASUBTYPE_MPEG1System},
        {"vcd2.mpg",
         {"-f", "lavfi", "-i", "testsrc=size=480x576:rate=25:duration=1", "-c:v", "mpeg2video", "-f", "vob"},
         MEDIASUBTYPE_MPEG2_PROGRAM},
    };
    for (const Case& c : cases) {
        const std::string path = enginetest::MakeMediaFile(c.name, c.args);
        // The skip returns from the test, so the cases after a failed one do not run either.
        if (path.empty()) GTEST_SKIP() << "ffmpeg cannot make " << c.name;
        const auto mpeg = mediatest::ReadFile(path);
        // Both streams get the same wrapper and suffix, so the subtype can come only from the data
        // inside.
        dshowtest::TempFile file(".dat", PackCdxa(mpeg, 0));
        CSrcCDXAStream stream;
        ASSERT_EQ(stream.Open(file.Path().c_str()), S_OK) << c.name;
        EXPECT_EQ(stream.MediaSubtype(), c.subtype) << c.name;
        EXPECT_EQ(stream.StartSector(), 0);
        // The user data reads back as the stream, padding of the last sector included.
        std::vector<BYTE> back(mpeg.size());
        DWORD read = 0;
        ASSERT_EQ(stream.SetPointer(0), S_OK);
        stream.Read(back.data(), static_cast<DWORD>(back.size()), FALSE, &read);
        ASSERT_EQ(read, mpeg.size());
        EXPECT_EQ(back, std::vector<BYTE>(mpeg.begin(), mpeg.end())) << c.name;
    }
}

TEST(AsyncReader, VideoCdWithAnAviFurtherOn) {
    std::vector<BYTE> avi(5000, 0x11);
    std::memcpy(avi.data(), "RIFF", 4);
    // The RIFF size is smaller than the 5000 bytes packed. It sets the stream's length: 3000 + 8
    // bytes for the tag and the size field.
    const DWORD riffSize = 3000;
    std::memcpy(avi.data() + 4, &riffSize, 4);
    std::memcpy(avi.data() + 8, "AVI ", 4);
    dshowtest::TempFile file(".dat", PackCdxa(avi, 3));
    CSrcCDXAStream stream;
    ASSERT_EQ(stream.Open(file.Path().c_str()), S_OK);
    EXPECT_EQ(stream.MediaSubtype(), MEDIASUBTYPE_Avi);
    EXPECT_EQ(stream.StartSector(), 3);
    EXPECT_EQ(stream.Size(), 3008);
    BYTE head[12];
    DWORD read = 0;
    stream.SetPointer(0);
    stream.Read(head, 12, FALSE, &read);
    EXPECT_EQ(std::memcmp(head, "RIFF", 4), 0);
    // The end itself is refused here, unlike in MemoryStream.
    EXPECT_EQ(stream.SetPointer(3008), S_FALSE);

    // A cut-off AVI whose RIFF size claims more than the file holds ends with
    // the file's last sector: no bytes of sectors that do not exist.
    const DWORD claimed = 100000;
    std::memcpy(avi.data() + 4, &claimed, 4);
    dshowtest::TempFile cut(".dat", PackCdxa(avi, 3));
    CSrcCDXAStream cutStream;
    ASSERT_EQ(cutStream.Open(cut.Path().c_str()), S_OK);
    EXPECT_EQ(cutStream.StartSector(), 3);
    // The length is counted in whole sectors, 6972 bytes, so the padding after the 5000 AVI bytes
    // belongs to it.
    EXPECT_EQ(cutStream.Size(), 3 * 2324); // the AVI's three sectors
    std::vector<BYTE> all(100000);
    ASSERT_EQ(cutStream.SetPointer(0), S_OK);
    EXPECT_EQ(cutStream.Read(all.data(), static_cast<DWORD>(all.size()), FALSE, &read), S_FALSE);
    EXPECT_EQ(read, 3u * 2324);
    EXPECT_EQ(all[4999], 0x11);
}

TEST(AsyncReader, BadVideoCdFilesAreRefused) {
    // One sector makes a data size of 2352 and a RIFF size of 2388, or 0x954. Clearing its low
    // byte leaves 2304, which no longer fits.
    std::vector<BYTE> good = PackCdxa(std::vector<BYTE>(100, 0x42), 0);
    auto variant = [&](int offset, BYTE value) {
        std::vector<BYTE> bytes = good;
        bytes[static_cast<size_t>(offset)] = value;
        return bytes;
    };
    const std::vector<std::vector<BYTE>> cases = {
        variant(8, 'X'),                                    // not CDXA
        variant(4, 0x00),                                   // RIFF size that does not fit the data size
        std::vector<BYTE>(good.begin(), good.begin() + 30), // header cut short
        good,                                               // nothing that can be recognised
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        dshowtest::TempFile file(".dat", cases[i]);
        CSrcCDXAStream stream;
        EXPECT_EQ(stream.Open(file.Path().c_str()), E_FAIL) << i;
        // A refused file leaves the stream at size 0, with no header of its own as the audio-CD
        // stream has.
        EXPECT_EQ(stream.Size(), 0) << i;
    }
}

TEST(AsyncReader, EdcOfASoundSectorChecksToZero) {
    std::vector<BYTE> sector(2352);
    for (size_t i = 0; i < sector.size(); ++i)
        sector[i] = static_cast<BYTE>(i * 13);
    // The checksum covers 2332 bytes from offset 16, so it ends at 2348, where its 4 bytes are
    // stored. Run over the data and the stored checksum together, 2336 bytes, the sum comes to
    // zero.
    const uint32_t edc = CSrcCDXAStream::ComputeEdc(sector.data() + 16, 2332);
    std::memcpy(sector.data() + 2348, &edc, 4);
    EXPECT_EQ(CSrcCDXAStream::ComputeEdc(sector.data() + 16, 2336), 0u);
    // Offset 100 is inside the covered range, so a single flipped bit must show.
    sector[100] ^= 1;
    EXPECT_NE(CSrcCDXAStream::ComputeEdc(sector.data() + 16, 2336), 0u);
}

} // namespace asyncreadertest
