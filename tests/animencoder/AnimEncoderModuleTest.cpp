// The module as the player drives it: loaded by file, `Make` found by name,
// frames appearing in a folder, the module freed to end the recording.

#include "animencoder/AnimEncoder.h"
#include "tests/animencoder/GifTestSupport.h"

#include "platform/core/Files.h"
#include "platform/core/Module.h"
#include "platform/core/Sync.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unistd.h>

using giftest::Rgb;

namespace {

// Both the loading and the mapped check use this path, so they ask about the same file. Without
// VEK_BIN_DIR it is taken relative to the working directory.
std::string ModulePath() {
    const char* bin = std::getenv("VEK_BIN_DIR");
    return std::string(bin ? bin : ".") + "/animencoder.so";
}

// What the callback was told, from the worker thread.
struct Notices {
    // Guards `calls`: the worker appends to it while the test thread reads or clears it.
    std::mutex lock;
    std::vector<std::pair<int, void*>> calls;
    // Gives a copy and leaves the list as it is, so a test with several runs has to clear `calls`
    // between them.
    std::vector<std::pair<int, void*>> Take() {
        std::lock_guard<std::mutex> guard(lock);
        return calls;
    }
};
Notices gNotices;

void RecordNotice(int code, void* user) {
    std::lock_guard<std::mutex> guard(gNotices.lock);
    gNotices.calls.emplace_back(code, user);
}

// RTLD_NOLOAD yields a handle only if the module is already mapped, but that handle counts as a
// reference. Without the dlclose the check itself would keep the module in memory.
bool ModuleIsMapped() {
    void* handle = dlopen(ModulePath().c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

// The right half is three places further on in the table than the left: frame 0 is red and white,
// frame 4 black and green. Neighbouring frames thus differ in both halves, which exposes a swap.
// The colours repeat after six frames, so frames 0 and 6 look alike.
const Rgb kColours[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}, {0, 0, 0}, {255, 255, 0}};
Rgb LeftOf(int i) {
    return kColours[i % 6];
}
Rgb RightOf(int i) {
    return kColours[(i + 3) % 6];
}

class AnimEncoderModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The notices are global and outlive a fixture, so those of an earlier test are dropped
        // here.
        std::lock_guard<std::mutex> guard(gNotices.lock);
        gNotices.calls.clear();
        frames = work / "frames";
        std::filesystem::create_directory(frames);
        gif = work / "clip.mkv_000001000.gif";
    }
    // Runs before the fixture's members are destroyed, so a worker still running after a failed
    // assertion is stopped while `user` and the temporary folder still exist.
    void TearDown() override {
        if (module) FreeLibrary(module);
    }

    // Overwrites `module`, so an earlier load has to be freed first or its handle is lost. Null
    // means that either the file did not load or it has no `Make`.
    AnimEncoderMake Load() {
        module = LoadLibraryW(vek::PathFromNative(ModulePath()).c_str());
        if (!module) return nullptr;
        return reinterpret_cast<AnimEncoderMake>(GetProcAddress(module, "Make"));
    }
    void Free() {
        // A failed assertion leaves only this function, not the test. `module` then stays set and
        // TearDown tries again.
        ASSERT_TRUE(FreeLibrary(module));
        module = nullptr;
    }
    std::string FrameName(int i) const {
        char name[64];
        // Nine digits with leading zeros make name order equal to number order: i = 0 gives
        // 000000040, i = 199 gives 000008000.
        std::snprintf(name, sizeof name, "clip.mkv_%09d.bmp", 40 * (i + 1));
        return frames + "/" + name;
    }
    void PlaceFrame(int i, int width = 50, int height = 30, int bitCount = 24, bool topDown = false) {
        giftest::PlaceBitmap(FrameName(i), width, height, bitCount, topDown,
                             giftest::Halves(width, LeftOf(i), RightOf(i)));
    }
    // The source size passed is 50 x 30 whatever size the placed bitmaps have. The 0.1 is the
    // seconds per frame, which a GIF stores as a delay of 10 hundredths. `wideFolder` lives only
    // until this returns, while the worker runs on.
    int CallMake(AnimEncoderMake make, int maxMegabytes, const std::string& output, const std::string& folder,
                 int outWidth = 40, int outHeight = 24) {
        const std::wstring wideFolder = vek::PathFromNative(folder);
        return make(output.c_str(), wideFolder.c_str(), 50, 30, outWidth, outHeight, 0.1f, maxMegabytes,
                    &RecordNotice, &user);
    }
    // The worker ends by itself about 3.3 s after the last frame.
    static bool WaitForWorker(int handle) {
        // The int is widened to pointer size before it becomes a HANDLE. The 30 s are a bound for
        // a worker that hangs; running into it gives false.
        return WaitForSingleObject(reinterpret_cast<HANDLE>(static_cast<intptr_t>(handle)), 30000) ==
               WAIT_OBJECT_0;
    }
    std::vector<std::string> FrameFilesLeft() const {
        std::vector<std::string> left;
        for (const std::string& name : giftest::ListNames(frames))
            if (name.size() > 4 && name.substr(name.size() - 4) == ".bmp") left.push_back(name);
        return left;
    }
    void ExpectFramesInOrder(int count, int width, int height, int firstIndex = 0) {
        const auto decoded = giftest::DecodeFrames(gif, width, height);
        // Stops here on a wrong count, so the loop does not index past the decoded frames.
        ASSERT_EQ(decoded.size(), static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            // One pixel from each half at mid-height, away from the outer edges and the seam,
            // where scaling may mix colours. For 40 x 24 these are (3, 12) and (36, 12).
            const Rgb left = giftest::PixelOf(decoded[i], width, 3, height / 2);
            const Rgb right = giftest::PixelOf(decoded[i], width, width - 4, height / 2);
            EXPECT_TRUE(giftest::Near(left, LeftOf(firstIndex + i)))
                << "frame " << i << giftest::ToString(left);
            EXPECT_TRUE(giftest::Near(right, RightOf(firstIndex + i)))
                << "frame " << i << giftest::ToString(right);
        }
    }

    giftest::TempFolder work;
    std::string frames, gif;
    HMODULE module = nullptr;
    // Only its address matters: it goes to `Make` and has to come back with the notice.
    int user = 0;
};

} // namespace

TEST_F(AnimEncoderModuleTest, ExportsOnlyMake) {
    ASSERT_NE(Load(), nullptr);
    // The mangled name of the C++ method behind `Make`, which must not be found from outside. It
    // spells out the parameter types, so it has to follow a change of the signature.
    EXPECT_EQ(GetProcAddress(module, "_ZN11animencoder15CAnimEncoderApp4MakeEPKcPKwiiiifiPFviPvES5_"),
              nullptr);
}

// Frames of the capture's names are encoded in name order and deleted, with
// their real layout (a width that pads its rows, 32 bits, top-down, another
// size); anything else in the folder is left alone.
TEST_F(AnimEncoderModuleTest, EncodesTheCapturedFramesAndDeletesThem) {
    // At 24 bits a row of 50 pixels takes 150 bytes and is padded to 152, one of 51 takes 153 and
    // is padded to 156, and one of 64 needs no padding. The last two also differ from the 50 x 30
    // given to `Make`.
    PlaceFrame(0, 50, 30, 24, false);
    PlaceFrame(1, 50, 30, 32, false);
    PlaceFrame(2, 50, 30, 24, true);
    PlaceFrame(3, 64, 48, 24, false);
    PlaceFrame(4, 51, 31, 24, false);
    // Three near misses: the right extension with a short number, bitmap content under another
    // extension, and a nine-digit name in a subfolder.
    giftest::WriteBitmap(frames + "/clip_12.bmp", 8, 8, 24, false, giftest::Halves(8, {1, 1, 1}, {2, 2, 2}));
    giftest::WriteBitmap(frames + "/notes.txt", 8, 8, 24, false, giftest::Halves(8, {1, 1, 1}, {2, 2, 2}));
    std::filesystem::create_directory(frames + "/sub");
    giftest::WriteBitmap(frames + "/sub/clip_000000001.bmp", 8, 8, 24, false,
                         giftest::Halves(8, {1, 1, 1}, {2, 2, 2}));

    AnimEncoderMake make = Load();
    ASSERT_NE(make, nullptr);
    const int handle = CallMake(make, 15, gif, frames);
    ASSERT_NE(handle, 0);
    // A call that starts no run returns the limit it was given, as the 77 below shows. A result of
    // 15 would therefore mean that no worker was started.
    ASSERT_NE(handle, 15);
    ASSERT_TRUE(WaitForWorker(handle));

    const giftest::GifInfo info = giftest::ReadGif(gif);
    ASSERT_TRUE(info.valid) << info.error;
    EXPECT_EQ(info.images, 5);
    EXPECT_EQ(info.width, 40);
    EXPECT_EQ(info.height, 24);
    EXPECT_EQ(info.delays, std::vector<int>(5, 10));
    EXPECT_EQ(info.loopCount, 0);
    const auto probe = giftest::Probe(gif);
    ASSERT_TRUE(probe.has_value());
    EXPECT_EQ(probe->frames, 5);
    ExpectFramesInOrder(5, 40, 24);

    EXPECT_EQ(FrameFilesLeft(), std::vector<std::string>{"clip_12.bmp"});
    EXPECT_TRUE(giftest::FileExists(frames + "/notes.txt"));
    EXPECT_TRUE(giftest::FileExists(frames + "/sub/clip_000000001.bmp"));
    EXPECT_TRUE(gNotices.Take().empty());

    // The run is over: a later Make only stores its values.
    PlaceFrame(5);
    EXPECT_EQ(CallMake(make, 77, work / "second.gif", frames), 77);
    // Gives a worker, if one had been started by mistake, time to take the frame before the
    // checks.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(giftest::FileExists(FrameName(5)));
    EXPECT_FALSE(giftest::FileExists(work / "second.gif"));
}

// The player loads the module afresh for every GIF: freeing it must really
// unload it, so that the next load starts a new worker.
TEST_F(AnimEncoderModuleTest, TwoGifsInOneProcess) {
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        gif = work / ("round" + std::to_string(round) + ".gif");
        for (int i = 0; i < 3; ++i)
            PlaceFrame(i);
        AnimEncoderMake make = Load();
        ASSERT_NE(make, nullptr);
        const int handle = CallMake(make, 15, gif, frames);
        ASSERT_NE(handle, 0);
        // In the second round a 15 would mean that state of the first load had survived the
        // unloading.
        ASSERT_NE(handle, 15);
        // The wait has to come before Free, which would otherwise cut the run short and lose
        // frames.
        ASSERT_TRUE(WaitForWorker(handle));
        Free();
        EXPECT_FALSE(ModuleIsMapped());
        const giftest::GifInfo info = giftest::ReadGif(gif);
        ASSERT_TRUE(info.valid) << info.error;
        EXPECT_EQ(info.images, 3);
        EXPECT_TRUE(FrameFilesLeft().empty());
    }
}

TEST_F(AnimEncoderModuleTest, FramesArrivingDuringTheRunAreTakenInOrder) {
    AnimEncoderMake make = Load();
    ASSERT_NE(make, nullptr);
    const int handle = CallMake(make, 15, gif, frames);
    ASSERT_NE(handle, 0);
    for (int i = 0; i < 8; ++i) {
        // The worker starts on an empty folder and meets both gaps and bursts: 400 ms before
        // frames 0, 3 and 6, 30 ms before the others. Each pause stays well below the 3.3 s after
        // which the worker would end by itself.
        std::this_thread::sleep_for(std::chrono::milliseconds(i % 3 == 0 ? 400 : 30));
        PlaceFrame(i);
    }
    ASSERT_TRUE(WaitForWorker(handle));
    const giftest::GifInfo info = giftest::ReadGif(gif);
    ASSERT_TRUE(info.valid) << info.error;
    EXPECT_EQ(info.images, 8);
    ExpectFramesInOrder(8, 40, 24);
    EXPECT_TRUE(FrameFilesLeft().empty());
}

// Freeing the module during a run stops the worker: the GIF holds the frames
// encoded so far and is complete, the queued frames are deleted.
TEST_F(AnimEncoderModuleTest, UnloadingMidwayCompletesTheGif) {
    constexpr int kFrames = 200;
    for (int i = 0; i < kFrames; ++i)
        PlaceFrame(i, 320, 240);
    AnimEncoderMake make = Load();
    ASSERT_NE(make, nullptr);
    // No size limit, so that only the unloading can end the run early.
    ASSERT_NE(CallMake(make, -1, gif, frames, 320, 240), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Goes on once at most 197 files are left, that is, three frames have been taken; the lower
    // bound on the images below rests on this. After the deadline the test continues and the
    // checks decide.
    while (FrameFilesLeft().size() > kFrames - 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Free();
    EXPECT_FALSE(ModuleIsMapped());

    // Nothing waited for the worker, so a valid file here shows that the unloading itself finished
    // the GIF.
    const giftest::GifInfo info = giftest::ReadGif(gif);
    ASSERT_TRUE(info.valid) << info.error;
    EXPECT_GE(info.images, 3);
    EXPECT_LT(info.images, kFrames);
    const auto probe = giftest::Probe(gif);
    ASSERT_TRUE(probe.has_value());
    EXPECT_EQ(probe->frames, info.images);
    EXPECT_TRUE(FrameFilesLeft().empty());
    EXPECT_TRUE(gNotices.Take().empty());
}

TEST_F(AnimEncoderModuleTest, AMissingFrameFolderEndsTheWorkerWithoutAGif) {
    AnimEncoderMake make = Load();
    ASSERT_NE(make, nullptr);
    const int handle = CallMake(make, 15, gif, work / "no-such-folder");
    // `Make` still hands out a worker; the missing folder shows only in the absent GIF, and no
    // notice is sent.
    ASSERT_NE(handle, 0);
    EXPECT_TRUE(WaitForWorker(handle));
    EXPECT_FALSE(giftest::FileExists(gif));
    EXPECT_TRUE(gNotices.Take().empty());
}

// Limit 0: the first frame goes in (no GIF exists before it), the next one
// already reaches the limit; the rest are deleted unencoded.
TEST_F(AnimEncoderModuleTest, TheSizeLimitEndsTheRunWithItsNotice) {
    for (int i = 0; i < 4; ++i)
        PlaceFrame(i);
    AnimEncoderMake make = Load();
    ASSERT_NE(make, nullptr);
    const int handle = CallMake(make, 0, gif, frames);
    ASSERT_TRUE(WaitForWorker(handle));
    const auto notices = gNotices.Take();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].first, kAnimEncodeLimitReached);
    EXPECT_EQ(notices[0].second, &user);
    const giftest::GifInfo info = giftest::ReadGif(gif);
    ASSERT_TRUE(info.valid) << info.error;
    EXPECT_EQ(info.images, 1);
    EXPECT_TRUE(FrameFilesLeft().empty());
}

TEST_F(AnimEncoderModuleTest, ANegativeLimitIsNoLimit) {
    for (int i = 0; i < 4; ++i)
        PlaceFrame(i);
    AnimEncoderMake make = Load();
    ASSERT_NE(make, nullptr);
    // The same four frames of which a limit of 0 lets only one through.
    ASSERT_TRUE(WaitForWorker(CallMake(make, -1, gif, frames)));
    EXPECT_TRUE(gNotices.Take().empty());
    EXPECT_EQ(giftest::ReadGif(gif).images, 4);
}

// Where the original ended the whole host process, the run ends with a
// failure notice and the host goes on.
TEST_F(AnimEncoderModuleTest, AnOutputThatCannotBeWrittenEndsTheRunWithAFailureNotice) {
    const std::string outputs[] = {work / "missing-folder/out.gif", work / "out.unknownext"};
    for (const std::string& output : outputs) {
        SCOPED_TRACE(output);
        {
            // SetUp runs once per test, not per round, so the first round's notice is cleared
            // here. The inner block releases the lock before the run; held longer, it would block
            // the worker in RecordNotice.
            std::lock_guard<std::mutex> guard(gNotices.lock);
            gNotices.calls.clear();
        }
        for (int i = 0; i < 2; ++i)
            PlaceFrame(i);
        AnimEncoderMake make = Load();
        ASSERT_NE(make, nullptr);
        ASSERT_TRUE(WaitForWorker(CallMake(make, 15, output, frames)));
        Free();
        const auto notices = gNotices.Take();
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].first, kAnimEncodeFailed);
        EXPECT_FALSE(giftest::FileExists(output));
        // The frames are deleted although none could be written, so the next round starts with an
        // empty folder.
        EXPECT_TRUE(FrameFilesLeft().empty());
    }
}

// A file of a frame's name that never becomes a picture ends the run with a
// failure notice; the frames before it make a complete GIF.
TEST_F(AnimEncoderModuleTest, AFrameThatNeverDecodesEndsTheRunWithAFailureNotice) {
    PlaceFrame(0);
    {
        std::FILE* junk = std::fopen(FrameName(1).c_str(), "wb");
        ASSERT_NE(junk, nullptr);
        // Begins with the BM signature of a bitmap, but no usable header follows.
        std::fputs("BM not really a bitmap", junk);
        std::fclose(junk);
    }
    PlaceFrame(2);
    AnimEncoderMake make = Load();
    ASSERT_NE(make, nullptr);
    ASSERT_TRUE(WaitForWorker(CallMake(make, 15, gif, frames)));
    const auto notices = gNotices.Take();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].first, kAnimEncodeFailed);
    const giftest::GifInfo info = giftest::ReadGif(gif);
    ASSERT_TRUE(info.valid) << info.error;
    // Only frame 0 is encoded. Frame 2 is a good bitmap, but it comes after the failure and is
    // deleted with the junk file.
    EXPECT_EQ(info.images, 1);
    EXPECT_TRUE(FrameFilesLeft().empty());
}

// A disk that is full: the run ends with the failure notice and leaves no
// file that does not decode.
TEST_F(AnimEncoderModuleTest, AFullDiskEndsTheRunWithAFailureNotice) {
    if (!giftest::FileExists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // /dev/full can be opened, but writes to it fail with "no space left". Through the link the
    // failure thus comes while writing, not when the output is opened.
    ASSERT_EQ(symlink("/dev/full", gif.c_str()), 0);
    for (int i = 0; i < 3; ++i)
        PlaceFrame(i);
    AnimEncoderMake make = Load();
    ASSERT_NE(make, nullptr);
    ASSERT_TRUE(WaitForWorker(CallMake(make, -1, gif, frames)));
    const auto notices = gNotices.Take();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].first, kAnimEncodeFailed);
    // The link itself has to be gone, since while it stood the path would lead to an existing
    // device.
    EXPECT_FALSE(giftest::FileExists(gif));
}
