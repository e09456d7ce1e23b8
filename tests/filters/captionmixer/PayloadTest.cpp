// What Receive takes out of each sample, pushed through a running chain: the
// record formats with their edge cases, plain 8-bit text, UTF-8 text with ASS
// tags and raw event lines, times with the segment start, the queue's bound and
// the three threads that meet at the queue.

#include "tests/filters/captionmixer/PassThruTestSupport.h"

#include "filters/captionmixer/TextPayload.h"
#include "platform/text/TextConv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace payloadtest {

using namespace passthrutest;

// A set claimedSize replaces only the number in the size field, and the payload is still written
// whole. {1, Timed(3, 4, "cut"), 200} thus holds 8 + 3 = 11 payload bytes behind a header that
// announces 200.
struct Record {
    Record(uint16_t t, std::string p, std::optional<uint16_t> claimed = std::nullopt)
        : type(t), payload(std::move(p)), claimedSize(claimed) {}
    uint16_t type;
    std::string payload;
    std::optional<uint16_t> claimedSize; // a size field that lies
};

// Low byte first. The braces matter: they select the constructor that takes a list of characters,
// where parentheses would mean a count and a fill character.
std::string Le16(uint16_t v) {
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}
// Shifting the unsigned copy keeps the bit pattern of negative times: -500 is 0xFFFFFE0C and
// becomes the bytes 0C FE FF FF.
std::string Le32(int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    return std::string{static_cast<char>(u & 0xFF), static_cast<char>((u >> 8) & 0xFF),
                       static_cast<char>((u >> 16) & 0xFF), static_cast<char>(u >> 24)};
}
// Two times in ms and a text, as type 1 and 3 records carry them.
std::string Timed(int32_t startMs, int32_t stopMs, const std::string& text) {
    return Le32(startMs) + Le32(stopMs) + text;
}
// Writes a five-byte signature, then for each record a 16-bit type, a 16-bit size and the payload.
// The size does not count the four header bytes, and a payload over 65535 bytes would wrap in it.
std::string Qof1(const std::vector<Record>& records) {
    std::string out = std::string("QOF1") + '\x01';
    for (const Record& r : records)
        out +=
            Le16(r.type) + Le16(r.claimedSize.value_or(static_cast<uint16_t>(r.payload.size()))) + r.payload;
    return out;
}
// No terminator is added; a record that needs one appends Nul(2), a whole UTF-16 unit of zeros.
std::string Utf16(const std::wstring& text) {
    const std::vector<uint8_t> bytes = vek::text::WideToUtf16Le(text);
    return std::string(bytes.begin(), bytes.end());
}
// Built by count, because a literal "\0" turned into a std::string stops at its first NUL and
// would come out empty.
std::string Nul(size_t n = 1) {
    return std::string(n, '\0');
}

// Times are in 100 ns units while records carry milliseconds, so 1000 ms in a record is expected
// as 10000000.
struct Expected {
    std::wstring text;
    int64_t start;
    int64_t stop;
};

// An empty `queued` means that the sample must leave nothing in the queue.
struct Case {
    const char* name;
    std::string bytes;
    std::vector<Expected> queued;
    // The defaults, 5 s and 6 s, differ from the times inside the records, so a result shows which
    // of the two was used. nullopt sends the sample without times.
    std::optional<REFERENCE_TIME> start = 50000000, stop = 60000000; // the sample's own times
};

// Pushes every case through one chain of `type`; each sample must reach the
// sink byte for byte with its times, and queue exactly what the case says.
void RunCases(const CMediaType& type, const std::vector<Case>& cases) {
    PushSource::Options options;
    options.type = type;
    Chain chain(options);
    ASSERT_EQ(chain.ConnectResult(), S_OK);
    ASSERT_EQ(chain.Run(), S_OK);
    // The chain and its sink live through all cases, so each case has to drain the queue or its
    // texts would be counted in the next one.
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        // Malformed payloads must return S_OK too: what cannot be read as text is still passed on
        // and does not stop the stream.
        ASSERT_EQ(chain.Source()->Push(c.bytes, c.start, c.stop), S_OK);
        const std::vector<Drained> got = Drain(chain.Stream());
        // Has to be fatal, since the loop below indexes c.queued with the positions of `got`.
        ASSERT_EQ(got.size(), c.queued.size());
        for (size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(got[k].text, c.queued[k].text) << k;
            EXPECT_EQ(got[k].start, c.queued[k].start) << k;
            EXPECT_EQ(got[k].stop, c.queued[k].stop) << k;
        }
        const auto samples = chain.Sink()->Samples();
        // The sink's records are not cleared between cases, so case i leaves i + 1 samples,
        // including those that queued nothing.
        ASSERT_EQ(samples.size(), i + 1);
        const auto& delivered = samples.back();
        EXPECT_EQ(std::string(delivered.data.begin(), delivered.data.end()), c.bytes);
        EXPECT_EQ(delivered.hasTime, c.start.has_value());
        if (c.start) {
            EXPECT_EQ(delivered.start, *c.start);
        }
    }
}

TEST(PassThruPayload, RecordFormatsAndPlainText) {
    const std::wstring korean = L"\uAC00\uB098";
    // Payloads that hold NULs are built with an explicit length, or the literal would end at the
    // first one. In the odd-length case "A\0B" is the unit for A and a lone byte, so only A is
    // left. The cut header is one byte where four are needed. "\r\r" is long enough to count as
    // text and is queued empty once its CRs are gone, while the single byte "x" is not queued at
    // all.
    std::vector<Case> cases = {
        {"a type-1 record carries its own times; CR goes",
         Qof1({{1, Timed(1000, 3000, "Hi\r\n" + Nul())}}),
         {{L"Hi\n", 10000000, 30000000}}},
        {"types 0 and 2 are stepped over, the records after them read",
         Qof1({{0, "xx"}, {2, Timed(1, 2, "no" + Nul())}, {1, Timed(4000, 5000, "A" + Nul())}}),
         {{L"A", 40000000, 50000000}}},
        {"a type-3 record is UTF-16",
         Qof1({{3, Timed(0, 1500, Utf16(korean + L"\r\n") + Nul(2))}}),
         {{korean + L"\n", 0, 15000000}}},
        {"an odd UTF-16 byte count drops the last byte; a text without NUL ends with its record",
         Qof1({{3, Timed(7, 8, std::string("A\0B", 3))}, {1, Timed(9, 10, "C")}}),
         {{L"A", 70000, 80000}, {L"C", 90000, 100000}}},
        {"a record that runs past the sample's end stops the walk",
         Qof1({{1, Timed(1, 2, "ok" + Nul())}, {1, Timed(3, 4, "cut"), 200}}),
         {{L"ok", 10000, 20000}}},
        {"a record header cut short reads nothing more",
         Qof1({{1, Timed(1, 2, "ok" + Nul())}}) + "\x01",
         {{L"ok", 10000, 20000}}},
        {"a type-1 payload shorter than its two times is skipped",
         Qof1({{1, "\x01\x02\x03\x04\x05\x06"},
               {3, std::string("\x01\x02", 2)},
               {1, Timed(5, 6, "B" + Nul())}}),
         {{L"B", 50000, 60000}}},
        {"negative times stay negative",
         Qof1({{1, Timed(-500, -100, "n" + Nul())}}),
         {{L"n", -5000000, -1000000}}},
        {"a sample shorter than five bytes holds no records", "QOF1", {}},
        {"QOF2 records queue nothing",
         std::string("QOF2\x01", 5) + Le16(1) + Le32(4) + "text" + Le16(3) + Le32(1000) + "x",
         {}},
        {"plain text with the sample's times", "Hello\r\nWorld", {{L"Hello\nWorld", 50000000, 60000000}}},
        {"plain text ends at its first NUL", std::string("ab\0cd", 5), {{L"ab", 50000000, 60000000}}},
        {"plain text of only CRs is queued empty", "\r\r", {{L"", 50000000, 60000000}}},
        {"one byte is no text", "x", {}},
        {"a leading NUL is no text", std::string("\0abc", 4), {}},
        {"an empty sample", "", {}},
        {"a sample without times takes the segment start",
         "untimed",
         {{L"untimed", 0, 0}},
         std::nullopt,
         std::nullopt},
    };
    RunCases(TextType(), cases);
}

TEST(PassThruPayload, SubtitleTypes) {
    // Here a text that ends up empty after trimming and tag removal is not queued, unlike the
    // plain text of only CRs above. The literal for invalid UTF-8 is split after \xFF because a
    // hex escape would take the following b as another digit.
    RunCases(SubtitleType(MEDIASUBTYPE_UTF8, "eng"),
             {
                 {"ASS tags become markup, blanks and CRs go",
                  "  {\\b1}Bold{\\b0}\r\n  ",
                  {{L"@@<Bold@@>", 50000000, 60000000}}},
                 {"line breaks of ASS", "a\\Nb{\\i1}c", {{L"a\nb@@/c", 50000000, 60000000}}},
                 {"HTML tags stay for the subtitle module", "<i>x</i>", {{L"<i>x</i>", 50000000, 60000000}}},
                 {"blanks only queue nothing", " \t\r\n ", {}},
                 {"a block that leaves nothing", "{\\pos(1,2)}", {}},
                 {"invalid UTF-8 is replaced, not dropped",
                  "a\xFF"
                  "b",
                  {{L"a\uFFFDb", 50000000, 60000000}}},
             });
    // With this subtype the CR before the line feed survives, where the UTF-8 subtype above
    // removes it.
    RunCases(SubtitleType(MEDIASUBTYPE_ASS, "eng", "[Script Info]\n"),
             {
                 {"event lines stay raw, CRs included",
                  "0,0,Default,,0,0,0,,Hi\r\nthere",
                  {{L"0,0,Default,,0,0,0,,Hi\r\nthere", 50000000, 60000000}}},
                 {"UTF-8 is decoded",
                  "1,0,Default,,0,0,0,,\xEC\x95\x88",
                  {{L"1,0,Default,,0,0,0,,\uC548", 50000000, 60000000}}},
                 {"nothing to queue", "", {}},
             });
}

TEST(PassThruPayload, EightBitTextUsesTheAnsiCodePage) {
    const char* saved = std::getenv("VEK_ACP");
    // Copied at once, because the setenv calls below may invalidate the string getenv returned.
    const std::string restore = saved ? saved : "";
    setenv("VEK_ACP", "949", 1);
    const std::wstring korean = L"\uC548\uB155";
    // Names page 949 itself, so the input bytes do not depend on the variable under test.
    const std::string cp949 = vek::text::WideToCodePage(949, korean);
    RunCases(TextType(), {{"plain", cp949, {{korean, 50000000, 60000000}}},
                          {"type 1", Qof1({{1, Timed(1, 2, cp949 + Nul())}}), {{korean, 10000, 20000}}}});
    // The second chain runs in the same process and must see the new page, so a page remembered
    // from the first chain would fail here. A fatal failure inside RunCases returns only from that
    // function, so the variable is still restored below.
    setenv("VEK_ACP", "65001", 1);
    RunCases(TextType(), {{"UTF-8 page", "\xEC\x95\x88", {{L"\uC548", 50000000, 60000000}}}});
    if (saved)
        setenv("VEK_ACP", restore.c_str(), 1);
    else
        unsetenv("VEK_ACP");
}

TEST(PassThruPayload, SegmentStartAndNewSegment) {
    PushSource::Options options;
    options.type = TextType();
    Chain chain(options);
    ASSERT_EQ(chain.ConnectResult(), S_OK);
    ASSERT_EQ(chain.Run(), S_OK);
    // Left unread on purpose, so that the new segment finds three texts to discard.
    for (const char* text : {"one", "two", "three"})
        ASSERT_EQ(chain.Source()->Push(text, 10000000, 20000000), S_OK);
    // A new segment empties the queue, is passed on, and its start is added to
    // the times of later samples (not to the times QOF1 records carry).
    ASSERT_EQ(chain.Source()->NewSegment(100000000, 200000000, 1.0), S_OK);
    EXPECT_TRUE(Drain(chain.Stream()).empty());
    ASSERT_EQ(chain.Source()->Push("four", 10000000, 20000000), S_OK);
    // The record's 1000 ms must come out as 10000000, with neither the segment's 100000000 nor the
    // sample's own 0 and 1 in it. "four" becomes 10000000 + 100000000 = 110000000.
    ASSERT_EQ(chain.Source()->Push(Qof1({{1, Timed(1000, 2000, "five" + Nul())}}), 0, 1), S_OK);
    const auto got = Drain(chain.Stream());
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].text, L"four");
    EXPECT_EQ(got[0].start, 110000000);
    EXPECT_EQ(got[0].stop, 120000000);
    EXPECT_EQ(got[1].start, 10000000);
    bool segmentSeen = false;
    for (const auto& call : chain.Sink()->Calls())
        if (call.kind == vek::dshow::testing::StreamCall::NewSegment && call.start == 100000000)
            segmentSeen = true;
    EXPECT_TRUE(segmentSeen);
    // Three samples before the segment and two after it: emptying the queue takes nothing back
    // from the sink.
    EXPECT_EQ(chain.Sink()->Samples().size(), 5u);
}

TEST(PassThruPayload, StreamSlotsWithoutSamples) {
    PushSource::Options options;
    options.type = TextType();
    Chain chain(options);
    ASSERT_EQ(chain.ConnectResult(), S_OK);
    ISubtitleStream* stream = chain.Stream();
    // The outputs start with values of their own, so the checks can tell a pointer that was set to
    // null from times that were left alone.
    wchar_t marker = L'x';
    wchar_t* text = &marker;
    int64_t start = 7, stop = 8;
    EXPECT_EQ(stream->GetNextSample(&text, &start, &stop), S_FALSE);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(start, 7);
    const void* data = nullptr;
    int size = 0;
    EXPECT_EQ(stream->GetCodecPrivate(&data, &size), S_FALSE);
    EXPECT_EQ(stream->GetTrackName(nullptr), S_OK);
    int format = -1;
    EXPECT_EQ(stream->GetFormat(&format), S_OK);
    EXPECT_EQ(format, 0);
    EXPECT_EQ(stream->GetNextSample(nullptr, nullptr, nullptr), E_POINTER);
}

// A track nobody reads: the queue keeps the newest samples within its bound.
TEST(PassThruPayload, QueueIsBoundedByBytes) {
    PushSource::Options options;
    options.type = TextType();
    // The default buffer of 65536 bytes could not hold the samples of nearly 1 MiB pushed below.
    options.bufferSize = 1 << 20;
    Chain chain(options);
    ASSERT_EQ(chain.ConnectResult(), S_OK);
    ASSERT_EQ(chain.Run(), S_OK);
    const size_t sampleBytes = (1 << 20) - 16;
    constexpr int kSamples = 8;
    for (int i = 0; i < kSamples; ++i) {
        std::string text(sampleBytes, static_cast<char>('a' + i));
        ASSERT_EQ(chain.Source()->Push(text, i * 10000000LL, i * 10000000LL + 1), S_OK);
    }
    const auto got = Drain(chain.Stream());
    ASSERT_FALSE(got.empty());
    EXPECT_LT(got.size(), static_cast<size_t>(kSamples));
    size_t bytes = 0;
    // If three of the eight were left, k = 0 would give index 8 - 3 + 0 = 5, the sample filled
    // with 'f'.
    for (size_t k = 0; k < got.size(); ++k) {
        // The newest ones, in order.
        const int index = kSamples - static_cast<int>(got.size()) + static_cast<int>(k);
        EXPECT_EQ(got[k].start, index * 10000000LL);
        EXPECT_EQ(got[k].text.size(), sampleBytes);
        EXPECT_EQ(got[k].text.front(), static_cast<wchar_t>('a' + index));
        bytes += got[k].text.size() * sizeof(wchar_t);
    }
    EXPECT_LE(bytes, CTextPassThruFilter::kMaxQueuedBytes);
    // One more sample would have reached or passed the bound, so the queue drops no more than it
    // must.
    EXPECT_GE(bytes + sampleBytes * sizeof(wchar_t), CTextPassThruFilter::kMaxQueuedBytes);
    // Every sample still went downstream.
    EXPECT_EQ(chain.Sink()->Samples().size(), static_cast<size_t>(kSamples));
}

// The streaming thread's Receive and NewSegment and the subtitle module's
// GetNextSample at once; run in the sanitizer build.
TEST(PassThruPayload, ReceiveNewSegmentAndDrainingOnThreeThreads) {
    PushSource::Options options;
    options.type = TextType();
    Chain chain(options);
    ASSERT_EQ(chain.ConnectResult(), S_OK);
    ASSERT_EQ(chain.Run(), S_OK);
    // The ComPtr keeps the pin alive while the segmenter thread uses the raw pointer; both threads
    // are joined before it goes.
    ComPtr<IPin> inputPin = PinOf(static_cast<IBaseFilter*>(chain.Filter()), 0);
    IPin* input = inputPin.Get();
    constexpr int kSamples = 3000;
    std::atomic<bool> done{false};
    std::atomic<int> pushFailures{0};
    std::thread pusher([&] {
        for (int i = 0; i < kSamples; ++i)
            if (chain.Source()->Push("sample " + std::to_string(i), i * 1000LL, i * 1000LL + 500) != S_OK)
                ++pushFailures;
        done = true;
    });
    // Calls the input pin directly rather than through the source, so that NewSegment can arrive
    // in the middle of a Receive. The starts cycle through 0, 100 s and 200 s.
    std::thread segmenter([&] {
        for (int i = 0; !done; ++i)
            input->NewSegment((i % 3) * 1000000000LL, MAX_TIME, 1.0);
    });
    std::vector<Drained> got;
    while (!done) {
        auto some = Drain(chain.Stream());
        got.insert(got.end(), some.begin(), some.end());
    }
    pusher.join();
    segmenter.join();
    // Samples may have been queued between the loop's last drain and the end of the pusher, so the
    // rest is taken after both joins.
    auto rest = Drain(chain.Stream());
    got.insert(got.end(), rest.begin(), rest.end());
    EXPECT_EQ(pushFailures.load(), 0);
    // Only the sink's count is fixed. How many texts were drained depends on timing, as each new
    // segment throws away what is still queued.
    EXPECT_EQ(chain.Sink()->Samples().size(), static_cast<size_t>(kSamples));
    for (const Drained& d : got) {
        ASSERT_EQ(d.text.rfind(L"sample ", 0), 0u);
        // The own times stay below 3000000, far under the 1000000000 step between segment starts,
        // so the remainder recovers them: sample 42 in the 200 s segment starts at 2000042000,
        // which leaves 42000.
        const int64_t index = std::stoll(d.text.substr(7));
        // The sample's own time plus one of the segment starts.
        EXPECT_EQ(d.start % 1000000000LL, index * 1000) << index;
        // Start and stop must have been shifted by the same segment start; a change between the
        // two would put them 100 s or more apart.
        EXPECT_EQ(d.stop - d.start, 500);
    }
}

} // namespace payloadtest
