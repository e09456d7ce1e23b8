// Render cost of the subtitle engine on a 1920 × 1080 frame, one thread, against
// libass's own ass_render_frame on the same script and frames (alternating
// rounds, medians):
//   subtitle_render.busy_1080p.ms_per_frame    a busy script: karaoke, \move,
//       \blur and outlines, about three events on screen at once;
//   subtitle_render.static_1080p.ms_per_frame  one line that stays;
//   subtitle_render.*.libass_ms_per_frame      libass alone on the same frames;
//   subtitle_render.first_pass.ms              the first frame of a fresh engine;
//   subtitle_render.text_first.ms / text_steady.ms  a two-line text cue with
//       outline and shadow, first and later frames.
// The composed picture is checked against a plain reference blend of libass's
// images.
#include "bench/BenchQuick.h"
#include "subtitle/FileSubtitle.h"
#include "subtitle/SubtitleTypes.h"

extern "C" {
#include <ass/ass.h>
}

#include <oneapi/tbb/global_control.h>

#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace vek::subtitle;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
// The double representation keeps fractions of a millisecond: 1,500,000 ns gives 1.5, where a
// whole-number cast would give 1.
double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Takes a copy, so the caller's samples keep their order. The list must not be empty. An even
// count gives the upper of the two middle values, with no averaging.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Shared by both scripts. PlayRes equals the frame size, so coordinates in \move and \pos are
// frame pixels. The Dialogue lines must follow the field order of the last Format line, where Text
// comes last because it may hold commas.
const char* kHeader =
    "[Script Info]\nScriptType: v4.00+\nPlayResX: 1920\nPlayResY: 1080\nWrapStyle: 0\n\n[V4+ Styles]\n"
    "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, "
    "Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, "
    "Alignment, MarginL, MarginR, MarginV, Encoding\n"
    "Style: Default,DejaVu Sans,64,&H00FFFFFF,&H000000FF,&H00000000,&H80000000,0,0,0,0,100,100,0,0,1,3,2,"
    "2,40,40,40,1\n\n[Events]\n"
    "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";

// Writes the ASS time form h:mm:ss.cc. The last digit of the milliseconds is dropped: 61507
// becomes 0:01:01.50.
std::string Clock2(int ms) {
    char t[32];
    std::snprintf(t, sizeof t, "%d:%02d:%02d.%02d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms / 10 % 100);
    return t;
}

// Over a minute: a karaoke line at the bottom, a sign moving across the top with
// a blur, and a titled note with a thick outline, each changing every 3 s and
// overlapping the next by one second.
std::string BusyScript() {
    std::string s = kHeader;
    for (int i = 0; i < 30; ++i) {
        // Cues start every 2 s and last 3 s: i = 1 runs from 2000 to 5000, sharing its first
        // second with i = 0. The note is cut by 500 ms at both ends, so one note ends just as the
        // next begins.
        const int start = i * 2000, end = start + 3000;
        // Holds all three Dialogue lines of one step. snprintf cuts what does not fit without an
        // error, so longer texts need a larger buffer.
        char line[768];
        std::snprintf(line, sizeof line,
                      "Dialogue: 0,%s,%s,Default,,0,0,0,,{\\fs110\\bord5\\blur2\\k40}Sing{\\k50}ing {\\k60}a{\\k70}long {\\k80}line "
                      "%d\n"
                      "Dialogue: 1,%s,%s,Default,,0,0,0,,{\\move(200,%d,1700,%d)\\fs90\\blur6\\fad(200,200)}Sign "
                      "moving %d\n"
                      "Dialogue: 2,%s,%s,Default,,0,0,0,,{\\pos(960,540)\\fs160\\bord8\\shad6\\blur1\\c&H30C0FF&}Note %d\n",
                      Clock2(start).c_str(), Clock2(end).c_str(), i, Clock2(start).c_str(), Clock2(end).c_str(),
                      120 + (i % 3) * 60, 160 + (i % 3) * 60, i, Clock2(start + 500).c_str(),
                      Clock2(end - 500).c_str(), i);
        s += line;
    }
    return s;
}

std::string StaticScript() {
    return std::string(kHeader) + "Dialogue: 0,0:00:00.00,0:01:00.00,Default,,0,0,0,,A line that stays put\n";
}

// Straight premultiplied over of each image, in doubles.
std::vector<double> ReferenceBlend(const ASS_Image* img, int w, int h) {
    // Starts as transparent black, four values a pixel.
    std::vector<double> frame(static_cast<size_t>(w) * h * 4, 0.0);
    for (; img; img = img->next) {
        // The low byte of a libass colour is transparency, not opacity: 0 gives 1.0, and 0x80
        // gives 127 / 255, about 0.5.
        const double a = (255 - (img->color & 0xFF)) / 255.0;
        // Blue, green, red: the colour is packed as RGBA from the top byte down, and the picture
        // it is compared with has blue first.
        const double c[3] = {double((img->color >> 8) & 0xFF), double((img->color >> 16) & 0xFF),
                             double(img->color >> 24)};
        for (int y = 0; y < img->h; ++y) {
            const int fy = img->dst_y + y;
            // Moving or blurred images may reach past the frame, so rows and columns outside it
            // are skipped before the index is formed.
            if (fy < 0 || fy >= h) continue;
            for (int x = 0; x < img->w; ++x) {
                const int fx = img->dst_x + x;
                if (fx < 0 || fx >= w) continue;
                // Rows of the bitmap lie stride bytes apart, which may be more than w. The
                // coverage times the colour's opacity is the weight of this pixel.
                const double k = img->bitmap[y * img->stride + x] / 255.0 * a;
                double* p = &frame[(static_cast<size_t>(fy) * w + fx) * 4];
                for (int ch = 0; ch < 3; ++ch)
                    p[ch] = c[ch] * k + p[ch] * (1 - k);
                // Alpha builds up by the same rule as the colours: two layers of weight 0.5 give
                // 127.5 and then 191.25.
                p[3] = 255 * k + p[3] * (1 - k);
            }
        }
    }
    return frame;
}

// Owns its three libass handles and frees them in the destructor, so an object must not be copied.
struct Libass {
    ASS_Library* lib = nullptr;
    ASS_Renderer* renderer = nullptr;
    ASS_Track* track = nullptr;
    Libass(const std::string& script, int w, int h) {
        lib = ass_library_init();
        renderer = ass_renderer_init(lib);
        // libass needs a font setup before it can draw text; here it looks for the system's own
        // font provider.
        ass_set_fonts(renderer, nullptr, nullptr, ASS_FONTPROVIDER_AUTODETECT, nullptr, 1);
        // ass_read_memory takes a non-const buffer, hence the writable copy.
        std::string copy = script;
        track = ass_read_memory(lib, copy.data(), copy.size(), nullptr);
        ass_set_frame_size(renderer, w, h);
    }
    ~Libass() {
        // The track is null when the script could not be read. The library goes last, since the
        // renderer and the track were made from it.
        if (track) ass_free_track(track);
        ass_renderer_done(renderer);
        ass_library_done(lib);
    }
};

struct Ours {
    FileSubtitle sub;
    bool ok = false;
    Ours(const fs::path& file, int w, int h) {
        const int codePages[2] = {65001, 949};
        ok = sub.Load(file.wstring(), codePages, 0xFFFFFF);
        sub.SetFrameSize(w, h);
    }
    // Gives a picture only when the engine reports a new one; every other result becomes null, so
    // null does not by itself mean an error. The pixels are not the caller's to free.
    const uint8_t* Render(int64_t ms) {
        BITMAPINFOHEADER header{};
        void* bits = nullptr;
        const int r = sub.Render(ms * kUnitsPerMs, &header, &bits, nullptr, nullptr, 1.0f);
        return r == RenderNewPicture ? static_cast<const uint8_t*>(bits) : nullptr;
    }
};

// Largest difference of our picture at `ms` from the reference blend of libass's images.
int CheckAgainstReference(const fs::path& file, const std::string& script, int64_t ms, int w, int h) {
    // Both engines are made afresh, so no earlier frame can influence this one or keep Render from
    // reporting a new picture.
    Ours ours(file, w, h);
    Libass theirs(script, w, h);
    const uint8_t* pic = ours.Render(ms);
    int change = 0;
    const ASS_Image* img = ass_render_frame(theirs.renderer, theirs.track, ms, &change);
    // Far above the accepted difference, so a missing picture on either side counts as a failure.
    if (!pic || !img) return 999;
    const std::vector<double> ref = ReferenceBlend(img, w, h);
    // Compares all four channels of each pixel. The picture must therefore cover the whole frame,
    // top row first, in w * h * 4 bytes. A difference of 2.6 rounds to 3.
    int worst = 0;
    for (size_t i = 0; i < ref.size(); ++i)
        worst = std::max(worst, static_cast<int>(std::lround(std::fabs(ref[i] - pic[i]))));
    return worst;
}

// Milliseconds per frame.
struct Figures {
    double ours = 0, theirs = 0;
};

// Alternating rounds over the frames of [from, to) at 25 per second, medians of
// the per-frame means.
Figures Measure(const fs::path& file, const std::string& script, int64_t from, int64_t to, int rounds, int w, int h) {
    // The end is left out: 0 to 2000 gives 50 frames. The range must hold at least one frame, as
    // the round totals are divided by the count.
    std::vector<int64_t> times;
    for (int64_t ms = from; ms < to; ms += 40)
        times.push_back(ms);
    // One engine of each kind serves all rounds, so what it caches in the first round can help the
    // later ones.
    Ours ours(file, w, h);
    Libass theirs(script, w, h);
    int change = 0;
    ours.Render(from); // first passes outside the timing
    ass_render_frame(theirs.renderer, theirs.track, from, &change);
    std::vector<double> a, b;
    // Each round times both engines back to back, so a slow spell of the machine tends to touch
    // both.
    for (int round = 0; round < rounds; ++round) {
        auto t0 = Clock::now();
        for (int64_t ms : times)
            ours.Render(ms);
        a.push_back(Ms(Clock::now() - t0) / times.size());
        // Only libass's image list is timed here; nothing blends it, while our side ends in a
        // composed picture.
        t0 = Clock::now();
        for (int64_t ms : times)
            ass_render_frame(theirs.renderer, theirs.track, ms, &change);
        b.push_back(Ms(Clock::now() - t0) / times.size());
    }
    return {Median(a), Median(b)};
}

} // namespace

int main(int argc, char** argv) {
    // Must come before QGuiApplication, which picks its platform plugin when constructed. The 0
    // keeps a value already set by the user.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    const int W = 1920, H = 1080;
    // The process id keeps runs at the same time apart.
    const fs::path dir = fs::temp_directory_path() / ("vek-bench-subtitle-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string busy = BusyScript(), still = StaticScript();
    // The temporary stream closes at the end of the statement, so the script is fully written
    // before an engine opens it.
    std::ofstream(dir / "busy.ass", std::ios::binary) << busy;
    std::ofstream(dir / "static.ass", std::ios::binary) << still;
    int failures = 0;
    {
        // The limit lasts as long as this object, so measurements that need one thread belong
        // inside this block.
        tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
        std::vector<double> firstOurs, firstTheirs, loads;
        for (int round = 0; round < 5; ++round) {
            auto t0 = Clock::now();
            {
                Ours ours(dir / "busy.ass", W, H);
                // The clock is not restarted after this, so the first-frame figure below includes
                // the loading.
                loads.push_back(Ms(Clock::now() - t0));
                ours.Render(10000);
                firstOurs.push_back(Ms(Clock::now() - t0));
            }
            t0 = Clock::now();
            {
                // Parsing and font setup are timed here too, to match our side. The script comes
                // from memory, not from the file.
                Libass theirs(busy, W, H);
                int change = 0;
                ass_render_frame(theirs.renderer, theirs.track, 10000, &change);
                firstTheirs.push_back(Ms(Clock::now() - t0));
            }
        }
        std::printf("BENCH subtitle_render.first_pass.ms %.3f ms\n", Median(firstOurs));
        std::printf("BENCH subtitle_render.first_pass.load_ms %.3f ms\n", Median(loads));
        std::printf("BENCH subtitle_render.first_pass.libass_ms %.3f ms\n", Median(firstTheirs));
        {
            // Not timed: counts the load that the busy script puts on a compositor, over 500
            // frames. Overlapping images count their full area each time.
            Libass theirs(busy, W, H);
            size_t images = 0, pixels = 0, frames = 0;
            for (int64_t ms = 0; ms < 20000; ms += 40, ++frames) {
                int change = 0;
                for (const ASS_Image* img = ass_render_frame(theirs.renderer, theirs.track, ms, &change); img;
                     img = img->next, ++images)
                    pixels += static_cast<size_t>(img->w) * img->h;
            }
            std::printf("BENCH subtitle_render.busy_1080p.images_per_frame %.1f images\n", double(images) / frames);
            std::printf("BENCH subtitle_render.busy_1080p.kpx_per_frame %.1f kpx\n", pixels / 1000.0 / frames);
        }
        // quick mode: the first two seconds, one round
        const int rounds = bench::QuickOr(1, 9);
        // Quick mode covers 50 frames, the full run 500.
        const Figures busyFig = Measure(dir / "busy.ass", busy, 0, bench::QuickOr(2000, 20000), rounds, W, H);
        std::printf("BENCH subtitle_render.busy_1080p.ms_per_frame %.3f ms\n", busyFig.ours);
        std::printf("BENCH subtitle_render.busy_1080p.libass_ms_per_frame %.3f ms\n", busyFig.theirs);
        const Figures stillFig =
            Measure(dir / "static.ass", still, 1000, bench::QuickOr(1400, 5000), rounds, W, H);
        std::printf("BENCH subtitle_render.static_1080p.ms_per_frame %.3f ms\n", stillFig.ours);
        std::printf("BENCH subtitle_render.static_1080p.libass_ms_per_frame %.3f ms\n", stillFig.theirs);
        // At 2500 the karaoke lines and signs of two steps overlap and one note replaces another;
        // the other two times fall where a single step is on screen.
        for (int64_t ms : {2500, 7300, 15020}) {
            const int worst = CheckAgainstReference(dir / "busy.ass", busy, ms, W, H);
            // Differences up to 3 of 255 levels pass; 4 fails.
            if (worst > 3) {
                std::fprintf(stderr, "busy frame at %lld ms differs from the reference blend by %d\n",
                             static_cast<long long>(ms), worst);
                ++failures;
            }
        }
        const int worst = CheckAgainstReference(dir / "static.ass", still, 2000, W, H);
        if (worst > 3) {
            std::fprintf(stderr, "static frame differs from the reference blend by %d\n", worst);
            ++failures;
        }
    }

    // The cue runs from 1 s until the blank one at 60 s, so all the times rendered below fall
    // inside it.
    std::ofstream(dir / "bench.smi", std::ios::binary)
        << "<SAMI><BODY><SYNC Start=1000><P Class=ENCC>The first line of a subtitle<br>and its second line\n"
           "<SYNC Start=60000><P Class=ENCC>&nbsp;\n</BODY></SAMI>\n";
    SubtitleRenderStyle style{};
    std::wcsncpy(style.face, L"DejaVu Sans", 255);
    style.size = 54;
    style.outlineWidth = 3;
    style.shadowDepth = 3;
    style.colours[0] = 0xFFFFFFFF;
    style.colours[1] = 0xFF000000;
    style.colours[2] = 0xA0000000;
    std::vector<double> first, steady;
    // A fresh engine each round makes its first frame a cold one. Loading and styling stay outside
    // the timing, unlike in the first-pass figure above.
    for (int round = 0; round < 10; ++round) {
        FileSubtitle sub;
        const int codePages[2] = {65001, 949};
        sub.Load((dir / "bench.smi").wstring(), codePages, 0xFFFFFF);
        sub.SetFrameSize(W, H);
        sub.SetStyle(&style);
        int centred = 1;
        sub.SetCentered(&centred);
        BITMAPINFOHEADER header{};
        void* bits = nullptr;
        auto t0 = Clock::now();
        // Times are in units of 100 ns, so this is 2 s.
        sub.Render(2 * 10000000LL, &header, &bits, nullptr, nullptr, 1.0f);
        first.push_back(Ms(Clock::now() - t0));
        t0 = Clock::now();
        // Steps of 40 ms, from 2.04 s to 4 s, with the same text showing throughout; the total is
        // divided by the 50 frames.
        for (int frame = 1; frame <= 50; ++frame)
            sub.Render(2 * 10000000LL + frame * 400000LL, &header, &bits, nullptr, nullptr, 1.0f);
        steady.push_back(Ms(Clock::now() - t0) / 50);
    }
    std::sort(first.begin(), first.end());
    std::sort(steady.begin(), steady.end());
    std::printf("BENCH subtitle_render.text_first.ms %.3f ms\n", first[first.size() / 2]);
    std::printf("BENCH subtitle_render.text_steady.ms %.3f ms\n", steady[steady.size() / 2]);
    std::error_code ec;
    // With an error code the removal does not throw on a file system error, so a failed clean-up
    // cannot change the result.
    fs::remove_all(dir, ec);
    // Only the picture checks decide the exit code; slow timings do not.
    return failures ? 1 : 0;
}
