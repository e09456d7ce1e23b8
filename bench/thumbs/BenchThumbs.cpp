// The thumbnail-sheet maker against ffmpeg: a 4x4 JPEG sheet, 1024 pixels
// wide with time stamps, of a 20 s 1920x1080 H.264 file (a key frame every
// 2 s) made here with the ffmpeg tool.
//
// The player's side runs the sheet maker over a graph it owns, from the open
// to the saved file. ffmpeg makes the same sheet: `select` of the frames at
// the same 16 positions, `scale` to the same thumbnail width, `tile=4x4`, one
// JPEG. Rounds alternate; the medians are compared, of the wall time and, as
// the machine may be shared and busy, of the processor time (user and system,
// all threads: this process's while the player works, the ffmpeg child's for
// ffmpeg). Every round checks both
// files: the player's sheet has the expected size and each of its
// thumbnails is close in mean colour to ffmpeg's tile of the same position.
//
//   bench_thumbs [rounds]   (default 5)
// Quick mode (VEK_BENCH_QUICK=1): a 320 x 180 source, one round, no ffmpeg
// (the player's sheet checked for its size only).

#include "app/GlobalSetting.h"
#include "common/DibImage.h"
#include "dialogs/SnapshotMaker.h"
#include "engine/CheckMediaFormat.h"
#include "platform/text/TextConv.h"

#include "bench/BenchQuick.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kColumns = 4;
constexpr int kRows = 4;
constexpr int kWidth = 1024;
constexpr int kSeconds = 20;
constexpr int kFrameRate = 25;

class WaitListener : public GalleryMakerListener {
public:
    void OnPrepare(int) override {}
    void OnProgress(int, bool) override {}
    void OnFinish(int r) override {
        std::lock_guard guard(lock);
        result = r;
        done = true;
        changed.notify_all();
    }
    int Wait() {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return done; });
        return result;
    }
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    int result = -1;
};

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

// Processor seconds (user and system) of this process or of its waited-for children.
double CpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Mean colour of a rectangle.
void Mean(const CDibImage& image, int left, int top, int width, int height, double out[3]) {
    double sum[3] = {0, 0, 0};
    for (int y = top; y < top + height; ++y)
        for (int x = left; x < left + width; ++x) {
            const COLORREF c = image.GetPixel(x, y);
            sum[0] += GetRValue(c), sum[1] += GetGValue(c), sum[2] += GetBValue(c);
        }
    for (int i = 0; i < 3; ++i) out[i] = sum[i] / (static_cast<double>(width) * height);
}

} // namespace

int main(int argc, char** argv) {
    const bool quick = bench::Quick();
    const int rounds = quick ? 1 : argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const fs::path dir = fs::temp_directory_path() / ("vek-bench-thumbs-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path media = dir / "source.mp4";
    if (!Shell("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=" +
               std::string(quick ? "320x180" : "1920x1080") + ":rate=" + std::to_string(kFrameRate) +
               ":duration=" + std::to_string(kSeconds) +
               " -c:v libx264 -preset veryfast -pix_fmt yuv420p -g " + std::to_string(2 * kFrameRate) + " '" +
               media.string() + "'")) {
        std::fprintf(stderr, "ffmpeg could not make the source\n");
        return 1;
    }
    const std::wstring path = vek::text::Utf8ToWide(media.string());
    GalleryMediaItem item;
    item.path = path;
    bool network = false;
    item.formatCode = CheckMediaFormat(path, &network);
    item.fileName = L"source.mp4";
    item.folder = vek::text::Utf8ToWide(dir.string());
    GalleryJobSettings job;
    job.value = kColumns * kRows;
    job.format = 1;
    job.columns = kColumns;
    job.rows = kRows;
    job.sheetWidth = kWidth;
    job.information = 1;
    job.timeStamps = 1;
    job.fontFace = L"DejaVu Sans";
    job.fontSize = kWidth * 2 / 80;
    job.destination = vek::text::Utf8ToWide((dir / "sheets").string());
    fs::create_directories(dir / "sheets");
    const fs::path sheetFile = dir / "sheets" / "source_Snapshot.jpg";

    // The positions the maker takes: 0.5 s short of the end in 16 steps, from the start.
    const GalleryTiming timing = ComputeGalleryTiming(job, item, static_cast<LONGLONG>(kSeconds) * 10000000);
    std::string select;
    for (int i = 0; i < kColumns * kRows; ++i) {
        const LONGLONG position = timing.startOffset + timing.interval * i;
        const int frame = static_cast<int>(std::ceil(static_cast<double>(position) * kFrameRate / 1e7 - 1e-9));
        select += (i ? "+" : "") + std::string("eq(n\\,") + std::to_string(frame) + ")";
    }
    const SIZE thumb = SnapshotThumbnailSize(kWidth, kColumns, SIZE{1920, 1080});
    const fs::path ffmpegFile = dir / "ffmpeg.jpg";
    const std::string ffmpegCommand = "ffmpeg -nostdin -loglevel error -y -i '" + media.string() +
                                      "' -vf \"select='" + select + "',scale=" + std::to_string(thumb.cx) + ":" +
                                      std::to_string(thumb.cy) + ",tile=" + std::to_string(kColumns) + "x" +
                                      std::to_string(kRows) + "\" -frames:v 1 -q:v 3 '" + ffmpegFile.string() + "'";

    auto settings = std::make_unique<CGlobalSetting>();
    settings->Reset(false);
    settings->bSeekbarThumbnailImg = 0;
    g_setting.bSeekbarThumbnailImg = 0;
    std::vector<double> ours, theirs, oursCpu, theirsCpu;
    bool ok = true;
    for (int round = 0; round < rounds && ok; ++round) {
        fs::remove(sheetFile);
        fs::remove(ffmpegFile);
        // The player: open to saved sheet.
        {
            WaitListener listener;
            SnapshotMaker maker(&listener, new GraphWrapperPlayer(nullptr, nullptr, settings.get()));
            maker.SetSetting(settings.get());
            maker.SetLayoutFile(L"");
            maker.SetItems({item});
            const double c0 = CpuSeconds(RUSAGE_SELF);
            const auto t0 = Clock::now();
            maker.Start(job);
            const int result = listener.Wait();
            ours.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
            oursCpu.push_back(CpuSeconds(RUSAGE_SELF) - c0);
            if (result != 0 || !fs::exists(sheetFile)) {
                std::fprintf(stderr, "round %d: the player made no sheet (%d)\n", round, result);
                ok = false;
                break;
            }
        }
        if (quick) {
            CDibImage sheet;
            if (!sheet.LoadJpegFromFile(sheetFile.c_str()) || static_cast<int>(sheet.width) != kWidth) {
                std::fprintf(stderr, "the player's sheet is unreadable or misshapen\n");
                ok = false;
            }
            continue;
        }
        // ffmpeg: the same sheet.
        const double c0 = CpuSeconds(RUSAGE_CHILDREN);
        const auto t0 = Clock::now();
        const bool made = Shell(ffmpegCommand);
        theirs.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        theirsCpu.push_back(CpuSeconds(RUSAGE_CHILDREN) - c0);
        if (!made || !fs::exists(ffmpegFile)) {
            std::fprintf(stderr, "round %d: ffmpeg made no sheet\n", round);
            ok = false;
            break;
        }
        // Both show the same frames.
        CDibImage sheet, tiles;
        if (!sheet.LoadJpegFromFile(sheetFile.c_str()) || !tiles.LoadJpegFromFile(ffmpegFile.c_str()) ||
            static_cast<int>(sheet.width) != kWidth || static_cast<int>(tiles.width) != thumb.cx * kColumns) {
            std::fprintf(stderr, "round %d: unreadable or misshapen sheets\n", round);
            ok = false;
            break;
        }
        const int top0 = static_cast<int>(sheet.height) - (kRows * (thumb.cy + 8) + 32) + 20;
        for (int i = 0; i < kColumns * kRows && ok; ++i) {
            double a[3], b[3];
            // The upper-left part of the cell, away from the time stamp.
            Mean(sheet, 20 + (i % kColumns) * (thumb.cx + 8), top0 + (i / kColumns) * (thumb.cy + 8), thumb.cx / 2,
                 thumb.cy / 2, a);
            Mean(tiles, (i % kColumns) * thumb.cx, (i / kColumns) * thumb.cy, thumb.cx / 2, thumb.cy / 2, b);
            for (int c = 0; c < 3; ++c)
                if (std::fabs(a[c] - b[c]) > 12) {
                    std::fprintf(stderr, "round %d: thumbnail %d differs from ffmpeg's (%.1f against %.1f)\n", round,
                                 i, a[c], b[c]);
                    ok = false;
                }
        }
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    if (!ok) return 1;
    if (quick) {
        std::printf("BENCH thumbs.sheet_4x4.ms %.1f ms\n", Median(ours) * 1000);
        return 0;
    }
    const double e = Median(ours), f = Median(theirs);
    std::printf("player %.3f s, ffmpeg %.3f s (medians of %d rounds)\n", e, f, rounds);
    std::printf("BENCH thumbs.sheet_4x4.ms %.1f ms\n", e * 1000);
    std::printf("BENCH thumbs.sheet_4x4.ffmpeg_ms %.1f ms\n", f * 1000);
    std::printf("BENCH thumbs.sheet_4x4.ratio_to_ffmpeg %.3f ratio\n", e / f);
    const double eCpu = Median(oursCpu), fCpu = Median(theirsCpu);
    std::printf("BENCH thumbs.sheet_4x4.cpu_ms %.1f ms\n", eCpu * 1000);
    std::printf("BENCH thumbs.sheet_4x4.ffmpeg_cpu_ms %.1f ms\n", fCpu * 1000);
    std::printf("BENCH thumbs.sheet_4x4.cpu_ratio_to_ffmpeg %.3f ratio\n", eCpu / fCpu);
    return 0;
}
