// Animated-GIF recording: file layout, independent decoding, limits and the
// messages to the notify window.

#include "TestFiles.h"
#include "TestPictures.h"

#include "filters/yvf/GifEncoder.h"
#include "filters/yvf/YVimgFilterDIB.h"
#include "filters/yvf/YvfSettings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <sstream>
#include <thread>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace yvf;
using yvf::test::TempDir;
using yvf::test::Yv12;

namespace {

// One posted message, with the four arguments of Post kept in order, so a test can check the
// window and the values as well as the message number.
struct Message {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// Stands in for the notify window by recording what is posted. The encoder's worker posts while
// the test thread reads, so the list is touched only under the lock, and readers get copies rather
// than references.
class FakePoster : public IMessagePoster {
public:
    // Appends and wakes a waiter in one step under the lock. It reports success in every case, so
    // a test never sees the encoder react to a post that failed.
    bool Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
        std::lock_guard<std::mutex> guard(lock);
        messages.push_back({window, message, wParam, lParam});
        changed.notify_all();
        return true;
    }
    // Waits for the end-of-recording status.
    bool WaitDone(int ms = 20000) {
        std::unique_lock<std::mutex> guard(lock);
        // The condition is checked before the first wait as well, so a DONE posted before this
        // call still counts. When the time runs out the result is false, and the calling test
        // fails instead of hanging.
        return changed.wait_for(guard, std::chrono::milliseconds(ms), [&] {
            for (auto& m : messages)
                if (m.message == WM_YVF_GIFSTATUS && m.wParam == GIF_STATUS_DONE) return true;
            return false;
        });
    }
    // Picks out the status codes in the order they were posted and skips frame messages. Tests can
    // therefore compare the whole list, which also proves that no unexpected status came between.
    std::vector<WPARAM> Statuses() {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<WPARAM> s;
        for (auto& m : messages)
            if (m.message == WM_YVF_GIFSTATUS) s.push_back(m.wParam);
        return s;
    }
    // Returns whole messages, not just wParam, because the tests also look at the play time in
    // lParam and at the target window.
    std::vector<Message> Frames() {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<Message> f;
        for (auto& m : messages)
            if (m.message == WM_YVF_GIFFRAME) f.push_back(m);
        return f;
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Message> messages;
};

// Builds a 24-bit DIB in one block, the 40-byte header followed by the pixels, which is the form
// AddFrame takes. Different seeds give different colours, so successive frames are not identical.
std::vector<uint8_t> Dib(int w, int h, int seed) {
    // DIB rows are padded to a multiple of four bytes, so the stride is asked for instead of being
    // taken as 3 * w.
    size_t row = DibRowBytes(w, 24);
    std::vector<uint8_t> dib(40 + row * h);
    // The negative height marks a top-down picture: row y starts y * row bytes after the header,
    // with no flipping.
    BITMAPINFOHEADER hdr{40, w, -h, 1, 24, 0, 0, 0, 0, 0, 0};
    std::memcpy(dib.data(), &hdr, 40);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = dib.data() + 40 + size_t(y) * row + 3 * x;
            // Bytes are in blue, green, red order and wrap at 256. For x = 10 and seed 1, blue is
            // 50 + 40 = 90 and red is 60; for x = 95 and seed 0, blue is 475 - 256 = 219.
            p[0] = uint8_t(x * 5 + seed * 40), p[1] = uint8_t(y * 9), p[2] = uint8_t(seed * 60);
        }
    return dib;
}

// The result points into the vector and dies with it. In AddFrame(H(Dib(...))) the temporary lives
// until the end of the statement, so the pointer must not be needed after AddFrame returns.
const BITMAPINFOHEADER* H(const std::vector<uint8_t>& dib) {
    return reinterpret_cast<const BITMAPINFOHEADER*>(dib.data());
}

// What an outside decoder saw: the number of frames, and the duration of each as the text ffprobe
// printed, so comparisons are on strings.
struct ProbeResult {
    int frames = 0;
    std::vector<std::string> durations;
};

// Has ffprobe decode the file and print one line per frame, so the encoder is not checked against
// its own reading. Error output is discarded; if ffprobe cannot run or read the file, the count is
// simply 0. The path goes into single quotes and must not contain one.
ProbeResult Probe(const std::filesystem::path& file) {
    ProbeResult r;
    std::string out =
        yvf::test::Capture("ffprobe -v error -select_streams v:0 -show_entries frame=pkt_duration_time "
                           "-of csv=p=0 '" +
                           file.string() + "' 2>/dev/null");
    std::istringstream lines(out);
    std::string line;
    // Blank lines are passed over, so they do not count as frames.
    while (std::getline(lines, line))
        if (!line.empty()) r.durations.push_back(line), ++r.frames;
    return r;
}

} // namespace

// Gives each test fresh settings set up for GIF recording, a recording poster and a temporary
// directory.
class GifTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings.services.poster = poster;
        settings.notifyWnd = reinterpret_cast<HWND>(0x1234);
        // A count of 0 marks a recording that is being ended, and no progress messages are posted
        // then; -1 keeps them coming until the test asks for the stop.
        settings.captureCount = -1;
        settings.captureMode = CaptureGif;
    }
    // Shared with the settings, so the test can still read the messages whichever holder lets go
    // first.
    std::shared_ptr<FakePoster> poster = std::make_shared<FakePoster>();
    YvfSettings settings;
    TempDir dir;
};

TEST(GifFrame, SingleFrameLayoutAllowsSplicing) {
    PixelBlock frame;
    frame.width = 16, frame.height = 8;
    // Four bytes per pixel: 16 * 8 * 4 = 512 bytes, all 200, a plain grey picture.
    frame.pixels.assign(16 * 8 * 4, 200);
    auto gif = EncodeGifFrame(frame, 5);
    // The fixed parts alone take 13 bytes of head, 768 of colour table, 8 of graphic control
    // extension and 10 of image descriptor, 799 in all, before any picture data.
    ASSERT_GT(gif.size(), 800u);
    EXPECT_EQ(std::string(gif.begin(), gif.begin() + 6), "GIF89a");
    // 0xF7 is binary 1111 0111: the top bit announces a global table, and the low three bits, 7,
    // give 2^(7 + 1) = 256 entries.
    EXPECT_EQ(gif[10], 0xF7) << "a 256-entry global colour table";
    // The extension starts where the colour table ends: 13 + 256 * 3 = 781. A recording puts its
    // loop extension at this same offset, so the position matters for joining frames.
    EXPECT_EQ(gif[781], 0x21);
    EXPECT_EQ(gif[782], 0xF9);
    // Low byte of the frame delay in hundredths of a second, four bytes into the extension that
    // starts at 781.
    EXPECT_EQ(gif[785], 5);
    EXPECT_EQ(gif[789], 0x2C) << "the image descriptor at byte 789";
    EXPECT_EQ(gif.back(), 0x3B);
}

TEST_F(GifTest, RecordingDecodesWithItsFramesDelaysAndLoop) {
    CGIFEncoder gif(&settings);
    gif.SetGifSize(48, 32);
    std::wstring path = dir.Wide("rec.gif");
    ASSERT_TRUE(gif.Start(path));
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(gif.AddFrame(H(Dib(96, 64, i)))); // scaled to 48 x 32
    gif.RequestStop();
    // The worker finishes the file on its own thread, so neither the file nor the final state may
    // be looked at before DONE has arrived.
    ASSERT_TRUE(poster->WaitDone());
    EXPECT_EQ(poster->Statuses(), std::vector<WPARAM>{GIF_STATUS_DONE});
    EXPECT_EQ(gif.Progress().playTime, 20) << "5 hundredths per frame";
    EXPECT_FALSE(gif.IsActive());
    // The mode was CaptureGif from SetUp; the end of the recording itself puts it back, without
    // help from the test.
    EXPECT_EQ(settings.captureMode, CaptureNone);

    auto bytes = yvf::test::ReadAll(dir.path / "rec.gif");
    ASSERT_GT(bytes.size(), 900u);
    // The logical screen width is stored low byte first, so 48 is the bytes 48 and 0.
    EXPECT_EQ(bytes[6] | (bytes[7] << 8), 48);
    // An application extension: 0x0B is the length of the eleven-character name, 3 the length of
    // the data, 1 its sub-block id, then a 16-bit repeat count of 0, meaning endless, and a
    // terminator.
    const uint8_t loop[19] = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P',
                              'E',  '2',  '.',  '0', 3,   1,   0,   0,   0};
    EXPECT_EQ(std::memcmp(bytes.data() + 781, loop, 19), 0) << "loops for ever";
    // The first frame's graphic control extension follows the 19 loop bytes, at 781 + 19 = 800.
    // Its delay field 05 00 is five hundredths.
    const uint8_t header[8] = {0x21, 0xF9, 0x04, 0x00, 0x05, 0x00, 0x00, 0x00};
    EXPECT_EQ(std::memcmp(bytes.data() + 800, header, 8), 0);
    EXPECT_EQ(bytes.back(), 0x3B);

    ProbeResult probe = Probe(dir.path / "rec.gif");
    EXPECT_EQ(probe.frames, 4);
    // Five hundredths of a second per frame, as ffprobe prints it in seconds.
    for (auto& d : probe.durations)
        EXPECT_EQ(d, "0.050000");
    auto frames = poster->Frames();
    ASSERT_EQ(frames.size(), 4u);
    // The play time adds up over the frames: 5, 10, 15, and 20 with the fourth.
    EXPECT_EQ(frames[3].lParam, 20) << "progress goes by value: play time";
    EXPECT_GT(frames[1].wParam, 0u);
    EXPECT_EQ(frames[0].window, reinterpret_cast<HWND>(0x1234));
}

TEST_F(GifTest, StopWithQueuedFramesWritesThemAll) {
    CGIFEncoder gif(&settings);
    gif.SetGifSize(32, 16);
    // Locked by the test before Start, so the worker blocks in its first free-space query and
    // takes nothing from the queue. The test thread also unlocks it, as std::mutex requires.
    std::mutex gate;
    gate.lock();
    gif.freeSpaceQuery = [&](const std::string&, uint64_t& free) {
        std::lock_guard<std::mutex> wait(gate); // holds the worker until the frames are queued
        // 2^40 bytes, one TiB, so that low disk space cannot end this recording.
        free = uint64_t(1) << 40;
        return true;
    };
    ASSERT_TRUE(gif.Start(dir.Wide("queued.gif")));
    int accepted = 0;
    // Offers six frames more than the queue holds. With the worker held, no place becomes free, so
    // exactly those six are refused.
    for (int i = 0; i < int(CGIFEncoder::maxQueuedFrames) + 6; ++i)
        accepted += gif.AddFrame(H(Dib(32, 16, i % 4)));
    EXPECT_EQ(accepted, int(CGIFEncoder::maxQueuedFrames)) << "the queue is bounded";
    // The stop is requested while the queue is still full and the worker still held, so every
    // accepted frame is written after the request.
    gif.RequestStop();
    gate.unlock();
    ASSERT_TRUE(poster->WaitDone());
    EXPECT_EQ(Probe(dir.path / "queued.gif").frames, int(CGIFEncoder::maxQueuedFrames));
}

TEST_F(GifTest, LimitsEndTheRecording) {
    // One way of ending a recording. A negative limit is a marker, replaced below by the size of
    // one frame plus 10 bytes; freeMiB is what the free-space query will answer.
    struct Case {
        const char* name;
        int64_t limit;
        uint64_t freeMiB;
        std::vector<WPARAM> statuses;
        bool fileKept;
    } cases[] = {
        {"size0.gif", 0, 100000, {GIF_STATUS_SIZE_LIMIT, GIF_STATUS_DONE}, false}, // no frame: no file
        {"lowdisk.gif", INT64_MAX, 200, {GIF_STATUS_LOW_DISK, GIF_STATUS_DONE}, false},
        {"size1.gif", -1, 100000, {GIF_STATUS_SIZE_LIMIT, GIF_STATUS_DONE}, true}, // room for one frame
    };
    // Encodes the first picture on its own, with the same delay of 5, to learn how large a limit
    // lets one frame through but not two.
    PixelBlock first;
    ASSERT_TRUE(DibToPixelBlock(H(Dib(32, 16, 0)), false, first));
    int64_t oneFrame = int64_t(EncodeGifFrame(first, 5).size());
    for (const Case& c : cases) {
        // A fresh poster for each case keeps the statuses of earlier cases out of the comparison.
        auto poster2 = std::make_shared<FakePoster>();
        settings.services.poster = poster2;
        settings.gifSizeLimit = c.limit < 0 ? oneFrame + 10 : c.limit;
        CGIFEncoder gif(&settings);
        gif.SetGifSize(32, 16);
        uint64_t freeMiB = c.freeMiB;
        gif.freeSpaceQuery = [freeMiB](const std::string&, uint64_t& free) {
            // Shifting by 20 turns MiB into bytes: 200 becomes 209,715,200.
            free = freeMiB << 20;
            return true;
        };
        ASSERT_TRUE(gif.Start(dir.Wide(c.name)));
        // The results are not checked, because a limit may already have ended the recording when a
        // later frame arrives.
        for (int i = 0; i < 3; ++i)
            gif.AddFrame(H(Dib(32, 16, i)));
        gif.RequestStop();
        ASSERT_TRUE(poster2->WaitDone()) << c.name;
        EXPECT_EQ(poster2->Statuses(), c.statuses) << c.name;
        EXPECT_EQ(std::filesystem::exists(dir.path / c.name), c.fileKept) << c.name;
        if (c.fileKept) {
            EXPECT_EQ(Probe(dir.path / c.name).frames, 1) << "ends with the frames so far";
        }
    }
    // 4096 MiB is 2^32 bytes, which would come out as 0 if the shift were done in 32 bits.
    EXPECT_EQ(YvfSettings::GifLimitFromMegabytes(4096), int64_t(4096) << 20) << "no 32-bit overflow";
}

TEST_F(GifTest, NoProgressMessagesWhileTheRecordingIsStopping) {
    // With the count at 0 the frame is still encoded and written, as the probe at the end shows;
    // only its progress message is left out.
    settings.captureCount = 0;
    CGIFEncoder gif(&settings);
    gif.SetGifSize(16, 16);
    ASSERT_TRUE(gif.Start(dir.Wide("quiet.gif")));
    gif.AddFrame(H(Dib(16, 16, 1)));
    gif.RequestStop();
    ASSERT_TRUE(poster->WaitDone());
    EXPECT_TRUE(poster->Frames().empty());
    EXPECT_EQ(Probe(dir.path / "quiet.gif").frames, 1);
}

TEST_F(GifTest, StartFailsWhenTheFileCannotBeOpened) {
    CGIFEncoder gif(&settings);
    // The open failure shows in the result of Start itself; no worker message has to be waited
    // for.
    EXPECT_FALSE(gif.Start(L"/nonexistent-dir/x.gif"));
    EXPECT_FALSE(gif.IsActive());
    EXPECT_FALSE(gif.AddFrame(H(Dib(16, 16, 1))));
}

TEST_F(GifTest, CaptureStageRecordsUntilTheHostStops) {
    {
        // The path is shared text guarded by textLock, and the braces release the lock before the
        // stage is created and run.
        std::lock_guard<std::mutex> guard(settings.textLock);
        settings.capturePath = dir.Wide("movie");
    }
    settings.gifOwnSize = 1, settings.gifWidth = 40, settings.gifHeight = 0; // height below 1: 240
    YVimgFilterDIB stage(&settings, 64, 32);
    // A fixed clock makes the file name predictable. tm_year counts from 1900 and tm_mon from 0,
    // so 125 and 0 give 20250102 in the name.
    stage.clock = [](std::tm& t, int& ms) {
        t = {};
        t.tm_year = 125, t.tm_mon = 0, t.tm_mday = 2, t.tm_hour = 3, t.tm_min = 4, t.tm_sec = 5, ms = 0;
    };
    Yv12 pic(64, 32);
    pic.FillAll(100, 90, 200);
    Picture p = pic.Pic();
    for (int i = 0; i < 5; ++i)
        stage.Process(p, p, int64_t(i) * 400000);
    ASSERT_NE(stage.Gif(), nullptr);
    EXPECT_EQ(stage.Gif()->GifWidth(), 40);
    EXPECT_EQ(stage.Gif()->GifHeight(), 240);
    EXPECT_EQ(stage.LastCapture(), INT64_MIN) << "GIF frames do not advance the capture time";
    settings.captureCount = 0; // the host ends the recording
    // The stage is fed further pictures so that it can notice the count of 0. The loop is bounded
    // at 200 rounds of 10 ms, about two seconds.
    for (int i = 0; i < 200 && stage.Gif()->IsActive(); ++i) {
        stage.Process(p, p, 2000000 + int64_t(i) * 400000);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(poster->WaitDone());
    EXPECT_EQ(settings.captureMode, CaptureNone);
    auto file = dir.path / "movie_20250102_030405.gif";
    ASSERT_TRUE(std::filesystem::exists(file));
    // Only the five pictures from before the count went to 0 are in the file; the ones fed while
    // stopping added none.
    EXPECT_EQ(Probe(file).frames, 5);

    // A recording whose file cannot be made ends at once.
    auto poster2 = std::make_shared<FakePoster>();
    settings.services.poster = poster2;
    {
        std::lock_guard<std::mutex> guard(settings.textLock);
        settings.capturePath = L"/nonexistent-dir/movie";
    }
    settings.captureCount = -1;
    settings.captureMode = CaptureGif;
    YVimgFilterDIB failing(&settings, 64, 32);
    // The failure is reported within this one call, so the statuses are read straight away without
    // waiting.
    failing.Process(p, p, 0);
    EXPECT_EQ(settings.captureMode, CaptureNone);
    EXPECT_EQ(poster2->Statuses(), (std::vector<WPARAM>{GIF_STATUS_WRITE_FAILED, GIF_STATUS_DONE}));
}

// A disk that fills up while frames are written: the first frame cannot be
// written at all (a device that is always full), or the second breaks off part
// way (a file-size limit of the process stands in for the full disk). Either
// way the failure is reported, and a file is left only with whole frames.
TEST_F(GifTest, WriteFailuresAreReportedAndLeaveOnlyWholeFrames) {
    // The default action of SIGXFSZ ends the process, which would take the whole test run with it.
    // The earlier handler is kept and put back at the end.
    struct sigaction ignore {}, previous{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previous), 0); // an error from write instead
    PixelBlock first;
    ASSERT_TRUE(DibToPixelBlock(H(Dib(64, 32, 0)), false, first));
    const std::vector<uint8_t> one = EncodeGifFrame(first, 5);
    // Head, loop extension and the first frame, and 100 bytes of the second.
    const rlim_t firstFrameBytes =
        rlim_t(CGIFEncoder::headBytes + 19 + 8 + one.size() - CGIFEncoder::imageOffset - 1);
    struct Case {
        const char* name;
        std::string path;
        rlim_t sizeLimit; // 0: none
        int framesKept;   // -1: no file of ours is left
    } cases[] = {
        {"full device", "/dev/full", 0, -1},
        {"full part way", (dir.path / "cut.gif").string(), firstFrameBytes + 100, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto poster2 = std::make_shared<FakePoster>();
        settings.services.poster = poster2;
        settings.captureMode = CaptureGif;
        CGIFEncoder gif(&settings);
        gif.SetGifSize(64, 32);
        gif.freeSpaceQuery = [](const std::string&, uint64_t& free) {
            free = uint64_t(1) << 40;
            return true;
        };
        rlimit saved{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        if (c.sizeLimit) {
            rlimit limited = saved;
            // Only the soft limit is lowered; the hard limit stays, so the process may raise it
            // again afterwards.
            limited.rlim_cur = c.sizeLimit;
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
        }
        ASSERT_TRUE(gif.Start(std::wstring(c.path.begin(), c.path.end())));
        // Once a write has failed the recording is over, and a frame that
        // comes after it may be refused.
        for (int i = 0; i < 3; ++i) {
            const bool added = gif.AddFrame(H(Dib(64, 32, i)));
            // Only the first frame is sure to be accepted, since no write can have failed before
            // it.
            if (i == 0) ASSERT_TRUE(added);
        }
        gif.RequestStop();
        const bool done = poster2->WaitDone();
        // The limit holds for the whole process, so it is lifted before the assertion that may
        // leave the test.
        setrlimit(RLIMIT_FSIZE, &saved);
        ASSERT_TRUE(done);
        EXPECT_EQ(poster2->Statuses(), (std::vector<WPARAM>{GIF_STATUS_WRITE_FAILED, GIF_STATUS_DONE}));
        EXPECT_FALSE(gif.IsActive());
        EXPECT_EQ(settings.captureMode, CaptureNone);
        if (c.framesKept < 0) {
            struct stat st {};
            EXPECT_EQ(stat(c.path.c_str(), &st), 0) << "what was not ours stays";
            EXPECT_TRUE(S_ISCHR(st.st_mode));
            // A device has no contents to read back or count, so the file checks are skipped.
            continue;
        }
        const auto bytes = yvf::test::ReadAll(c.path);
        // The extra byte is the trailer. The 100 bytes of the second frame that did fit have been
        // cut off again.
        ASSERT_EQ(bytes.size(), firstFrameBytes + 1) << "cut back to the whole frame";
        EXPECT_EQ(bytes.back(), 0x3B);
        EXPECT_EQ(Probe(c.path).frames, c.framesKept);
    }
    sigaction(SIGXFSZ, &previous, nullptr);
}

// An encoder destroyed in the middle of a recording (the filter goes away)
// stops its worker at once rather than writing out a full queue, and waits
// for it: nothing the worker uses is freed while it runs.
TEST_F(GifTest, DestructionDropsTheQueueAndWaitsForTheWorker) {
    auto gif = std::make_unique<CGIFEncoder>(&settings);
    gif->SetGifSize(32, 16);
    // The query needs the encoder while it is being destroyed, and unique_ptr::reset clears its
    // own pointer before it deletes. The plain pointer stays usable until the destructor ends.
    CGIFEncoder* raw = gif.get();
    std::atomic<int> queries{0};
    std::atomic<bool> filled{false};
    gif->freeSpaceQuery = [&](const std::string&, uint64_t& free) {
        // The worker asks before it takes a frame, also while the queue is
        // still empty: it is held until the queue is full. Its first pass
        // then waits until the encoder is being destroyed (the queue is then
        // dropped).
        for (int i = 0; i < 2000 && !filled.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The counter goes up before the wait, which is how the test learns that the worker is
        // inside its first pass. Both waits are bounded at 2000 * 10 ms, 20 seconds.
        if (queries++ == 0)
            for (int i = 0; i < 2000 && raw->QueuedFrames() > 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        free = uint64_t(1) << 40;
        return true;
    };
    const std::filesystem::path file = dir.path / "dropped.gif";
    ASSERT_TRUE(gif->Start(dir.Wide("dropped.gif")));
    for (size_t i = 0; i < CGIFEncoder::maxQueuedFrames; ++i)
        ASSERT_TRUE(gif->AddFrame(H(Dib(32, 16, int(i % 4)))));
    filled = true;
    // Destruction must begin while the worker is busy in the query; otherwise the case under test
    // would not arise.
    while (queries.load() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The query refers to locals of this test, so it matters that reset returns only when the
    // worker has ended.
    gif.reset();
    EXPECT_EQ(queries.load(), 1) << "no further pass once the queue is dropped";
    EXPECT_TRUE(poster->Frames().empty()) << "no frame written";
    EXPECT_EQ(poster->Statuses(), std::vector<WPARAM>{GIF_STATUS_DONE});
    EXPECT_FALSE(std::filesystem::exists(file)) << "a GIF of nothing is not left behind";
    EXPECT_EQ(settings.captureMode, CaptureNone);
}
