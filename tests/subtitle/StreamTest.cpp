/*
 * Feeds timed samples from in-memory streams to a subtitle object and checks what it shows at
 * chosen times. The tests push samples into a FakeStream, build an ISubtitle over it with
 * CreateSubtitleFromStream, pick a track, and then ask Render and GetText about single moments.
 * Times are in units of 100 ns, so 10000000 is one second. The streams live on the test's stack
 * and are referenced by the subtitle object, so DestroySubtitle has to come before they go out of
 * scope. Two tests take their samples from Matroska files made by ffmpeg and are skipped when the
 * tool is absent.
 */
#include "subtitle/AssTrackRenderer.h"
#include "subtitle/CueStore.h"
#include "subtitle/ISubtitleStream.h"
#include "subtitle/StreamSubtitle.h"
#include "subtitle/SubtitleRegistry.h"

#include "TestSupport.h"
#include "tests/common/TestWaitScale.h"

#include "platform/com/ComRuntime.h"
#include "platform/core/WinError.h"
#include "platform/text/TextConv.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

using namespace vek::subtitle;
using namespace subtitle_test;

namespace {

// A pass-through filter's stream, as the subtitle object sees it.
class FakeStream : public ISubtitleStream {
public:
    // Format 0 gives a plain text track and 1 an ASS track. With an empty codecPrivate the stream
    // has no script header to offer.
    FakeStream(int format, std::wstring name, std::string codecPrivate = {})
        : format_(format), name_(std::move(name)), codecPrivate_(std::move(codecPrivate)) {}
    STDMETHODIMP QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The count is only recorded and never deletes the object, which belongs to the test. It
    // starts at one for the test itself, so a count of 2 means that somebody else holds one
    // reference.
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    STDMETHODIMP_(ULONG) Release() override { return --refs_; }
    STDMETHODIMP GetFormat(int* format) override {
        *format = format_;
        return S_OK;
    }
    // Takes samples in the order they were pushed, each of them once. An empty queue gives S_FALSE
    // and a null text, which is not the end of the stream: a later Push makes the next call
    // succeed. The text pointer is good until the next call that delivers a sample.
    STDMETHODIMP GetNextSample(wchar_t** text, int64_t* start, int64_t* stop) override {
        std::lock_guard<std::mutex> guard(lock_);
        *text = nullptr;
        if (queue_.empty()) return S_FALSE;
        // The text moves to a member first, because pop_front destroys the queued string and a
        // pointer into it would dangle.
        last_ = queue_.front().text;
        *text = last_.data();
        if (start) *start = queue_.front().start;
        if (stop) *stop = queue_.front().stop;
        queue_.pop_front();
        return S_OK;
    }
    // S_FALSE is a success code to the SUCCEEDED macro and leaves both outputs untouched, so a
    // caller has to compare with S_OK before using them. The pointer refers to the stream's own
    // string and must not be freed.
    STDMETHODIMP GetCodecPrivate(const void** data, int* size) override {
        if (codecPrivate_.empty()) return S_FALSE;
        *data = codecPrivate_.data();
        *size = static_cast<int>(codecPrivate_.size());
        return S_OK;
    }
    // The caller owns the copy and frees it with CoTaskMemFree. The extra character in the size is
    // the terminating null, which wmemcpy copies along with the name.
    STDMETHODIMP GetTrackName(wchar_t** name) override {
        if (!name) return S_OK;
        auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((name_.size() + 1) * sizeof(wchar_t)));
        std::wmemcpy(copy, name_.c_str(), name_.size() + 1);
        *name = copy;
        return S_OK;
    }
    void Push(std::wstring text, int64_t start, int64_t stop) {
        // Samples may be pushed on one thread while the subtitle object pulls on another, as
        // ConcurrentRenderAndStyle does, so both ends of the queue take the lock.
        std::lock_guard<std::mutex> guard(lock_);
        queue_.push_back(Sample{std::move(text), start, stop});
    }
    ULONG refs() const { return refs_; }

private:
    struct Sample {
        std::wstring text;
        int64_t start, stop;
    };
    int format_;
    std::wstring name_;
    std::string codecPrivate_;
    std::mutex lock_;
    std::deque<Sample> queue_;
    std::wstring last_;
    // Atomic, because AddRef and Release do not take lock_.
    std::atomic<ULONG> refs_{1};
};

// One second in the 100 ns units that the samples and the queries share.
constexpr int64_t kSecStream = 10000000;

} // namespace

// Track ids count from 1 in the order the streams are added. Two streams at creation and one added
// afterwards therefore give "Signs" the index 2 in the array and the id 3.
TEST(StreamSubtitle, TracksAndPlainSamples) {
    FakeStream a(0, L"English"), b(0, L"Korean"), c(1, L"Signs");
    ISubtitleStream* two[] = {&a, &b};
    ISubtitle* sub = nullptr;
    ASSERT_TRUE(CreateSubtitleFromStream(two, 2, &sub));
    // One reference is the test's own, the other was taken by the subtitle object.
    EXPECT_EQ(a.refs(), 2u);
    ISubtitleStream* third[] = {&c};
    ASSERT_TRUE(AddSubtitleStream(third, 1, sub));
    int count = 0;
    // Without an array the call gives only the number of tracks; the second call below fills the
    // entries.
    ASSERT_TRUE(sub->GetTracks(&count, nullptr));
    EXPECT_EQ(count, 3);
    SubtitleTrackEntry tracks[3] = {};
    ASSERT_TRUE(sub->GetTracks(&count, tracks));
    EXPECT_EQ(tracks[2].id, 3);
    EXPECT_EQ(std::wstring(tracks[2].name), L"Signs");
    // Before a track is chosen nothing is pulled and nothing shows.
    BITMAPINFOHEADER header{};
    void* bits = nullptr;
    EXPECT_EQ(sub->Render(0, &header, &bits, nullptr, nullptr, 1.0f), RenderFinished);
    SubtitleLanguageEntry current{};
    sub->GetCurrentLanguage(&current);
    EXPECT_EQ(current.id, 0);

    // Asking for 0 lands on the first track, which then reports its own id, 1.
    ASSERT_TRUE(sub->SelectLanguage(0));
    sub->GetCurrentLanguage(&current);
    EXPECT_EQ(current.id, 1);
    EXPECT_EQ(std::wstring(current.name), L"English");
    EXPECT_EQ(sub->GetKind(), 1);
    a.Push(L"<i>first</i>", 1 * kSecStream, 2 * kSecStream);
    // This sample and the next both start at 3 s. The later one takes the place of the earlier, so
    // the query at 3 s gives "later" alone.
    a.Push(L"replaced", 3 * kSecStream, 4 * kSecStream);
    a.Push(L"<font color=red>later</font>", 3 * kSecStream, 5 * kSecStream);
    wchar_t* text = nullptr;
    int64_t start = 0, stop = 0;
    // 1500 * 10000 is 1.5 s, inside the first cue, which runs from 1 s to 2 s.
    ASSERT_TRUE(sub->GetText(1500 * 10000LL, &text, &start, &stop));
    EXPECT_EQ(std::wstring(text), L"@@/first@@\\");
    EXPECT_TRUE(sub->GetText(3 * kSecStream, &text, nullptr, nullptr));
    // A colour mark is @@^ with six hex digits. The closing font tag was never pushed without its
    // opening one, and it returns to white, ffffff.
    EXPECT_EQ(std::wstring(text), L"@@^ff0000later@@^ffffff");
    // Between cues: nothing, with the earlier cue's times.
    EXPECT_EQ(sub->Render(2500 * 10000LL, &header, &bits, &start, &stop, 1.0f), RenderNothing);
    EXPECT_EQ(start, 1 * kSecStream);
    EXPECT_EQ(stop, 2 * kSecStream);
    // Three tracks exist, so 4 is out of range and is refused.
    EXPECT_FALSE(sub->SelectLanguage(4));
    DestroySubtitle(sub);
    // Back to the test's own reference. The check on c shows that a stream added after creation is
    // released as well as those given at the start.
    EXPECT_EQ(a.refs(), 1u);
    EXPECT_EQ(c.refs(), 1u);
}

// An object with no streams at all is valid: it reports itself finished and has no text. The entry
// points must also tell their own objects from other pointers.
TEST(StreamSubtitle, EmptyAndForeignObjects) {
    ISubtitle* sub = nullptr;
    ASSERT_TRUE(CreateSubtitleFromStream(nullptr, 0, &sub));
    BITMAPINFOHEADER header{};
    void* bits = nullptr;
    EXPECT_EQ(sub->Render(0, &header, &bits, nullptr, nullptr, 1.0f), RenderFinished);
    wchar_t* text = nullptr;
    EXPECT_FALSE(sub->GetText(0, &text, nullptr, nullptr));
    // The address of a zeroed bitmap header plays a pointer that the factory never gave out. It
    // has to be refused before any virtual call, since there is no vtable behind it.
    EXPECT_FALSE(AddSubtitleStream(nullptr, 0, reinterpret_cast<ISubtitle*>(&header)));
    DestroySubtitle(reinterpret_cast<ISubtitle*>(&header)); // not ours: ignored
    DestroySubtitle(nullptr);
    DestroySubtitle(sub);
}

TEST(StreamSubtitle, AssSamplesFedOnce) {
    // The Events format begins with ReadOrder and has no Start or End, as in Matroska: there the
    // times travel beside the text, and ReadOrder tells events apart.
    const std::string header =
        "[Script Info]\nScriptType: v4.00+\nPlayResX: 384\nPlayResY: 288\n\n[V4+ Styles]\n"
        "Format: Name, Fontname, Fontsize, PrimaryColour, Bold, Italic\n"
        "Style: Default,DejaVu Sans,24,&H00FFFFFF,0,0\n\n[Events]\n"
        "Format: ReadOrder, Layer, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
    // Adding '\0' makes a terminating null part of the data, so the size given by GetCodecPrivate
    // counts it.
    FakeStream ass(1, L"ASS", header + '\0');
    // Without codec private data GetCodecPrivate answers S_FALSE, which is the case of a track
    // that has no script header.
    FakeStream bare(1, L"bare");
    ISubtitleStream* list[] = {&ass, &bare};
    ISubtitle* sub = nullptr;
    ASSERT_TRUE(CreateSubtitleFromStream(list, 2, &sub));
    ASSERT_TRUE(sub->SelectLanguage(1));
    // Kind 2 is an ASS track; the plain text track of the first test gave 1.
    EXPECT_EQ(sub->GetKind(), 2);
    sub->SetFrameSize(384, 288);
    ass.Push(L"0,0,Default,,0,0,0,,{\\b1}Hello", 1 * kSecStream, 3 * kSecStream);
    BITMAPINFOHEADER bh{};
    void* bits = nullptr;
    // 2 s lies between the event's start at 1 s and its end at 3 s. The picture takes the width
    // set by SetFrameSize.
    ASSERT_EQ(sub->Render(2 * kSecStream, &bh, &bits, nullptr, nullptr, 1.0f), RenderNewPicture);
    EXPECT_EQ(bh.biWidth, 384);
    // After a seek the same event arrives again: libass gets it once, so nothing changes.
    ass.Push(L"0,0,Default,,0,0,0,,{\\b1}Hello", 1 * kSecStream, 3 * kSecStream);
    EXPECT_EQ(sub->Render(2 * kSecStream, &bh, &bits, nullptr, nullptr, 1.0f), RenderUnchanged);
    wchar_t* text = nullptr;
    EXPECT_TRUE(sub->GetText(2 * kSecStream, &text, nullptr, nullptr));
    // Same timing, other text: a different event.
    ass.Push(L"1,0,Default,,0,0,0,,Other", 1 * kSecStream, 3 * kSecStream);
    EXPECT_EQ(sub->Render(2 * kSecStream, &bh, &bits, nullptr, nullptr, 1.0f), RenderNewPicture);
    // A track without a script header draws nothing.
    ASSERT_TRUE(sub->SelectLanguage(2));
    // The sample itself is well formed and covers the time asked for, so the missing header is the
    // one reason why no picture comes.
    bare.Push(L"0,0,Default,,0,0,0,,x", 1 * kSecStream, 3 * kSecStream);
    EXPECT_EQ(sub->Render(2 * kSecStream, &bh, &bits, nullptr, nullptr, 1.0f), RenderFinished);
    DestroySubtitle(sub);
}

// A stream that brings many events for one time (all queued before a picture
// is asked for, or a few at a time) keeps the first ones up to the track's
// limit; the style's face reaches the track with the next picture.
TEST(StreamSubtitle, AssStreamKeepsItsLimitOfEventsAtOnce) {
    const std::string header =
        "[Script Info]\nScriptType: v4.00+\nPlayResX: 384\nPlayResY: 288\n\n[V4+ Styles]\n"
        "Format: Name, Fontname, Fontsize, PrimaryColour, Bold, Italic\n"
        "Style: Default,DejaVu Sans,24,&H00FFFFFF,0,0\n\n[Events]\n"
        "Format: ReadOrder, Layer, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
    FakeStream ass(1, L"ASS", header + '\0');
    ISubtitleStream* list[] = {&ass};
    ISubtitle* sub = nullptr;
    ASSERT_TRUE(CreateSubtitleFromStream(list, 1, &sub));
    ASSERT_TRUE(sub->SelectLanguage(1));
    sub->SetFrameSize(384, 288);
    SubtitleRenderStyle style{};
    // The face differs from the script's own DejaVu Sans, so finding it among the track's
    // registered faces proves that the style got there.
    std::wcsncpy(style.face, L"DejaVu Serif", 255);
    style.size = 20;
    sub->SetStyle(&style);
    const int limit = AssTrackRenderer::kMaxShownEvents;
    int order = 0;
    // Fifty events too many, all from 1 s to 9 s. Each has its own ReadOrder, so none can pass for
    // a repeat of another, and the count afterwards is decided by the limit alone.
    for (int i = 0; i < limit + 50; ++i, ++order)
        ass.Push(std::to_wstring(order) + L",0,Default,,0,0,0,,E" + std::to_wstring(i), 1 * kSecStream,
                 9 * kSecStream);
    BITMAPINFOHEADER bh{};
    void* bits = nullptr;
    ASSERT_EQ(sub->Render(2 * kSecStream, &bh, &bits, nullptr, nullptr, 1.0f), RenderNewPicture);
    // The event count and the faces are read from the concrete class. The track pointer is
    // borrowed from assTracks, so it must not be used after DestroySubtitle.
    auto* stream = dynamic_cast<StreamSubtitle*>(sub);
    ASSERT_NE(stream, nullptr);
    AssTrackRenderer* track = stream->assTracks[1].get();
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->EventCount(), limit);
    EXPECT_EQ(track->RegisteredFaces().count(L"DejaVu Serif"), 1u);
    // More for the same time, a few at a time, and one after them all.
    for (int i = 0; i < 20; ++i, ++order) {
        ass.Push(std::to_wstring(order) + L",0,Default,,0,0,0,,F" + std::to_wstring(i), 3 * kSecStream,
                 4 * kSecStream);
        // Each round asks for a time 100 ns later, so the events are taken in one by one between
        // pictures. The first batch lasts until 9 s and already fills the limit at 3 s, so none of
        // these twenty is kept.
        sub->Render(3 * kSecStream + i, &bh, &bits, nullptr, nullptr, 1.0f);
    }
    // The first batch has ended at 9 s, so this event shares no moment with it and is kept. That
    // makes limit + 1 events in all.
    ass.Push(std::to_wstring(order) + L",0,Default,,0,0,0,,Later", 10 * kSecStream, 11 * kSecStream);
    sub->Render(10 * kSecStream, &bh, &bits, nullptr, nullptr, 1.0f);
    EXPECT_EQ(track->EventCount(), limit + 1);
    DestroySubtitle(sub);
}

// A text sample of megabytes, colour tags all through it: what is kept of it
// is bounded, and so is the work of reading it (each tag found was looked for
// from the start of the sample again).
TEST(StreamSubtitle, AHugeTextSampleIsCutBeforeItIsRead) {
    EnsureGuiApp();
    FakeStream text(0, L"English");
    ISubtitleStream* list[] = {&text};
    ISubtitle* sub = nullptr;
    ASSERT_TRUE(CreateSubtitleFromStream(list, 1, &sub));
    ASSERT_TRUE(sub->SelectLanguage(1));
    sub->SetFrameSize(1280, 720);
    std::wstring huge;
    // Each round adds 31 characters, so the sample has 6.2 million characters and 400000 tags.
    for (int i = 0; i < 200000; ++i)
        huge += L"<font color=#ff0000>red</font> ";
    text.Push(huge, 1 * kSecStream, 9 * kSecStream);
    std::wstring shown;
    // The work runs on a thread of its own. EndsWithin returns only after joining it, so reading
    // shown afterwards needs no lock; if the bound passes, the whole process ends.
    EndsWithin(vektest::ScaledWait(std::chrono::seconds(60)), "a huge sample", [&] {
        wchar_t* out = nullptr;
        if (sub->GetText(2 * kSecStream, &out, nullptr, nullptr) && out) shown = out;
    });
    EXPECT_FALSE(shown.empty());
    EXPECT_LE(shown.size(), kMaxCueText);
    // The cut must still leave readable text, not just marks or an empty cue.
    EXPECT_NE(shown.find(L"red"), std::wstring::npos);
    DestroySubtitle(sub);
}

// Samples arrive, the style and frame size change, and pictures are drawn, all at the same time.
// The results are not compared, because which cues have arrived at a given moment depends on
// scheduling; what matters is that the calls can overlap.
TEST(StreamSubtitle, ConcurrentRenderAndStyle) {
    FakeStream a(0, L"English");
    ISubtitleStream* list[] = {&a};
    ISubtitle* sub = nullptr;
    ASSERT_TRUE(CreateSubtitleFromStream(list, 1, &sub));
    sub->SelectLanguage(1);
    std::atomic<bool> stop{false};
    std::thread feeder([&] {
        // The feeder leaves early once the drawing loop is over, while the styler runs through its
        // 200 rounds in either case.
        for (int i = 0; i < 200 && !stop; ++i)
            a.Push(L"cue " + std::to_wstring(i), i * kSecStream, (i + 1) * kSecStream);
    });
    std::thread styler([&] {
        SubtitleRenderStyle style{};
        for (int i = 0; i < 200; ++i) {
            style.size = i % 2 ? 20 : 30;
            sub->SetStyle(&style);
            sub->SetFrameSize(320 + i, 240);
        }
    });
    BITMAPINFOHEADER bh{};
    void* bits = nullptr;
    // Each time is 100 ns into cue i, if the feeder has pushed it by then.
    for (int i = 0; i < 200; ++i)
        sub->Render(i * kSecStream + 1, &bh, &bits, nullptr, nullptr, 1.0f);
    stop = true;
    // Both threads use objects of this test, so they are joined before the subtitle object is
    // destroyed.
    feeder.join();
    styler.join();
    DestroySubtitle(sub);
}

// Two events of an ASS track that start together, as a Matroska file carries
// them: the text queries see both while both show, then the longer alone.
TEST(StreamSubtitle, AssEventsThatStartTogetherAreBothInTheText) {
    if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg absent";
    TempDir dir;
    dir.Write("in.ass", "[Script Info]\nScriptType: v4.00+\nPlayResX: 384\nPlayResY: 288\n\n[V4+ Styles]\n"
                        "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, "
                        "BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, "
                        "BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n"
                        "Style: Default,DejaVu Sans,24,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,"
                        "100,100,0,0,1,1,0,2,10,10,10,1\n\n[Events]\n"
                        "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
                        "Dialogue: 0,0:00:01.00,0:00:03.00,Default,,0,0,0,,Top line\n"
                        "Dialogue: 0,0:00:01.00,0:00:05.00,Default,,0,0,0,,Bottom line\n");
    std::string log;
    const auto mkv = dir.path() / "together.mkv";
    // Going through ffmpeg gives block payloads and codec private data as a real muxer writes
    // them. The tool's output is kept so that a failure can show it.
    ASSERT_EQ(RunTool({"ffmpeg", "-v", "error", "-y", "-i", (dir.path() / "in.ass").string(), "-c:s", "ass",
                       mkv.string()},
                      &log),
              0)
        << log;
    AVFormatContext* ctx = nullptr;
    ASSERT_EQ(avformat_open_input(&ctx, mkv.c_str(), nullptr, nullptr), 0);
    ASSERT_GE(avformat_find_stream_info(ctx, nullptr), 0);
    const AVStream* assStream = ctx->streams[0];
    // The header is copied by its size, not as a C string; the terminating null is added when the
    // stream is made.
    std::string codecPrivate(reinterpret_cast<const char*>(assStream->codecpar->extradata),
                             static_cast<size_t>(assStream->codecpar->extradata_size));
    FakeStream ass(1, L"ass", codecPrivate + '\0');
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(ctx, packet) >= 0) {
        const AVRational tb = ctx->streams[packet->stream_index]->time_base;
        // Brings the packet time from the stream's time base to 100 ns units. With a time base of
        // 1/1000, a pts of 1000 becomes 10000000, one second.
        const int64_t start = av_rescale_q(packet->pts, tb, AVRational{1, 10000000});
        // A packet carries a duration and no end time, so the stop is worked out from the start.
        const int64_t stop = start + av_rescale_q(packet->duration, tb, AVRational{1, 10000000});
        ass.Push(vek::text::Utf8ToWide(std::string(reinterpret_cast<const char*>(packet->data), packet->size)),
                 start, stop);
        // The payload has been copied into the stream by now; the packet's reference has to be
        // dropped before the packet is used for the next read.
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&ctx);

    ISubtitleStream* list[] = {&ass};
    ISubtitle* sub = nullptr;
    ASSERT_TRUE(CreateSubtitleFromStream(list, 1, &sub));
    ASSERT_TRUE(sub->SelectLanguage(1));
    wchar_t* t = nullptr;
    int64_t start = 0, stop = 0;
    // Both events show at 2 s. The times given are those between which this same text holds: from
    // 1 s to 3 s, where the shorter event ends.
    ASSERT_TRUE(sub->GetText(2 * kSecStream, &t, &start, &stop));
    std::wstring both = t;
    const size_t top = both.find(L"Top line"), bottom = both.find(L"Bottom line");
    EXPECT_NE(top, std::wstring::npos) << vek::text::WideToUtf8(both);
    EXPECT_NE(bottom, std::wstring::npos) << vek::text::WideToUtf8(both);
    EXPECT_LT(top, bottom) << "in the order the events came";
    EXPECT_EQ(start, 1 * kSecStream);
    EXPECT_EQ(stop, 3 * kSecStream);
    ASSERT_TRUE(sub->GetText(4 * kSecStream, &t, &start, &stop));
    EXPECT_EQ(std::wstring(t).find(L"Top line"), std::wstring::npos);
    EXPECT_NE(std::wstring(t).find(L"Bottom line"), std::wstring::npos);
    // The text changed at 3 s when "Top line" went away, so the interval begins there, though
    // "Bottom line" itself began at 1 s.
    EXPECT_EQ(start, 3 * kSecStream);
    EXPECT_EQ(stop, 5 * kSecStream);
    EXPECT_FALSE(sub->GetText(6 * kSecStream, &t, nullptr, nullptr));
    DestroySubtitle(sub);
}

// The text queries of an ASS track give the dialogue of each event alone, in
// either form a stream brings events: the fields before it stay out, override
// tags become marks and \N a line break, as for an .ass file.
TEST(StreamSubtitle, AssTextsAreTheDialogueAlone) {
    struct Row {
        const char* name;
        std::wstring sample;
        std::wstring text; // empty: no text shows
    };
    // The dialogue is the ninth field of a block, after eight commas, so the comma in "Hi, you"
    // belongs to the text. A whole Dialogue line carries Start and End as well, and loses its line
    // ending. "Hello" alone has no ninth field and gives nothing.
    const Row rows[] = {
        {"a Matroska block", L"0,0,Default,,0,0,0,,Hello", L"Hello"},
        {"a Matroska block with tags, a name and commas",
         L"7,1,Default,Anna,0,0,0,,{\\i1}Hi{\\i0}, you\\Nthere", L"@@/Hi@@\\, you\nthere"},
        {"a whole dialogue line", L"Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,Line\\Ntwo\r\n",
         L"Line\ntwo"},
        {"a block without its fields", L"Hello", L""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // No codec private data is given: the text queries have to work without a script header,
        // though drawing needs one.
        FakeStream ass(1, L"ass");
        ass.Push(r.sample, 1 * kSecStream, 2 * kSecStream);
        ISubtitleStream* list[] = {&ass};
        ISubtitle* sub = nullptr;
        ASSERT_TRUE(CreateSubtitleFromStream(list, 1, &sub));
        ASSERT_TRUE(sub->SelectLanguage(1));
        wchar_t* t = nullptr;
        // A failed call, a null pointer and an empty string all count as no text. The time is 1.5
        // s, in the middle of the sample.
        const bool shown = sub->GetText(15000000, &t, nullptr, nullptr) && t && *t;
        EXPECT_EQ(vek::text::WideToUtf8(shown ? std::wstring(t) : std::wstring()),
                  vek::text::WideToUtf8(r.text));
        DestroySubtitle(sub);
    }
}

// Text and ASS streams of Matroska files made by ffmpeg, read by libavformat as a
// splitter would hand them to the pass-through filter.
TEST(StreamSubtitle, MatroskaStreams) {
    if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg absent";
    TempDir dir;
    dir.Write("in.srt",
              "1\n00:00:01,000 --> 00:00:02,000\n<i>One</i>\n\n2\n00:00:03,000 --> 00:00:04,500\nTwo\n\n");
    std::string log;
    const auto mkv = dir.path() / "subs.mkv";
    // The same file is given as two inputs. The first output stream stays srt and the second is
    // converted to ass, so both tracks carry the same cues in different forms.
    ASSERT_EQ(RunTool({"ffmpeg", "-v", "error", "-y", "-i", (dir.path() / "in.srt").string(), "-i",
                       (dir.path() / "in.srt").string(), "-map", "0", "-map", "1", "-c:s:0", "srt", "-c:s:1",
                       "ass", mkv.string()},
                      &log),
              0)
        << log;
    AVFormatContext* ctx = nullptr;
    ASSERT_EQ(avformat_open_input(&ctx, mkv.c_str(), nullptr, nullptr), 0);
    ASSERT_GE(avformat_find_stream_info(ctx, nullptr), 0);
    ASSERT_EQ(ctx->nb_streams, 2u);
    // The -map options fix the order: stream 0 is the text and stream 1 the ASS track.
    const AVStream* assStream = ctx->streams[1];
    std::string codecPrivate(reinterpret_cast<const char*>(assStream->codecpar->extradata),
                             static_cast<size_t>(assStream->codecpar->extradata_size));
    FakeStream text(0, L"srt"), ass(1, L"ass", codecPrivate + '\0');
    AVPacket* packet = av_packet_alloc();
    // Packets of both streams come mixed in one sequence, so the stream index decides which fake
    // stream gets each one.
    while (av_read_frame(ctx, packet) >= 0) {
        const AVRational tb = ctx->streams[packet->stream_index]->time_base;
        const int64_t start = av_rescale_q(packet->pts, tb, AVRational{1, 10000000});
        const int64_t stop = start + av_rescale_q(packet->duration, tb, AVRational{1, 10000000});
        const std::wstring payload =
            vek::text::Utf8ToWide(std::string(reinterpret_cast<const char*>(packet->data), packet->size));
        (packet->stream_index == 0 ? text : ass).Push(payload, start, stop);
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&ctx);

    ISubtitleStream* list[] = {&text, &ass};
    ISubtitle* sub = nullptr;
    ASSERT_TRUE(CreateSubtitleFromStream(list, 2, &sub));
    ASSERT_TRUE(sub->SelectLanguage(1));
    wchar_t* t = nullptr;
    int64_t start = 0, stop = 0;
    ASSERT_TRUE(sub->GetText(15000000, &t, &start, &stop));
    EXPECT_EQ(std::wstring(t), L"@@/One@@\\");
    EXPECT_EQ(start, 1 * kSecStream);
    EXPECT_EQ(stop, 2 * kSecStream);
    // The ASS stream is second in the list, so its track id is 2.
    ASSERT_TRUE(sub->SelectLanguage(2));
    EXPECT_EQ(sub->GetKind(), 2);
    sub->SetFrameSize(640, 360);
    BITMAPINFOHEADER bh{};
    void* bits = nullptr;
    // 3.5 s falls inside the second cue, which runs from 3 s to 4.5 s.
    ASSERT_EQ(sub->Render(35000000, &bh, &bits, nullptr, nullptr, 1.0f), RenderNewPicture);
    EXPECT_TRUE(sub->GetText(35000000, &t, nullptr, nullptr));
    EXPECT_NE(std::wstring(t).find(L"Two"), std::wstring::npos);
    // At 5 s both cues are over.
    EXPECT_EQ(sub->Render(50000000, &bh, &bits, nullptr, nullptr, 1.0f), RenderFinished);
    DestroySubtitle(sub);
}
