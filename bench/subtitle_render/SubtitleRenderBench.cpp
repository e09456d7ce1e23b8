// Render cost of the subtitle engine on a 1920 × 1080 frame:
//   subtitle_render.ass.ratio_to_libass  time per Render of an ASS script with
//       positioned and karaoke events, over libass's own ass_render_frame plus a
//       plain blend of its images, on the same script and frames;
//   subtitle_render.text_first.ms        first Render of a two-line text cue with
//       outline and shadow;
//   subtitle_render.text_steady.ms       Render of the same cue in later frames.
#include "subtitle/FileSubtitle.h"
#include "subtitle/SubtitleTypes.h"

extern "C" {
#include <ass/ass.h>
}

#include <QGuiApplication>

#include <algorithm>
#include <chrono>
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
double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

std::string Script() {
    std::string s =
        "[Script Info]\nScriptType: v4.00+\nPlayResX: 1920\nPlayResY: 1080\nWrapStyle: 0\n\n[V4+ Styles]\n"
        "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, "
        "Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, "
        "Alignment, MarginL, MarginR, MarginV, Encoding\n"
        "Style: Default,DejaVu Sans,64,&H00FFFFFF,&H000000FF,&H00000000,&H80000000,0,0,0,0,100,100,0,0,1,3,2,"
        "2,40,40,40,1\n\n[Events]\n"
        "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
    for (int i = 0; i < 20; ++i) {
        const int start = i * 3, end = start + 3;
        char line[512];
        std::snprintf(
            line, sizeof line,
            "Dialogue: 0,0:00:%02d.00,0:00:%02d.00,Default,,0,0,0,,{\\k40}Sing{\\k50}ing {\\k60}a{\\k70}long "
            "{\\k80}line %d\n"
            "Dialogue: 1,0:00:%02d.00,0:00:%02d.00,Default,,0,0,0,,{\\pos(960,200)\\fad(200,200)}Sign at the "
            "top %d\n",
            start, end, i, start, end, i);
        s += line;
    }
    return s;
}

void Blend(const ASS_Image* img, std::vector<uint8_t>& frame, int w, int h) {
    std::fill(frame.begin(), frame.end(), 0);
    for (; img; img = img->next) {
        const unsigned a = 255 - (img->color & 0xFF);
        const unsigned r = img->color >> 24, g = (img->color >> 16) & 0xFF, b = (img->color >> 8) & 0xFF;
        for (int y = 0; y < img->h; ++y) {
            const int fy = img->dst_y + y;
            if (fy < 0 || fy >= h) continue;
            for (int x = 0; x < img->w; ++x) {
                const int fx = img->dst_x + x;
                if (fx < 0 || fx >= w) continue;
                const unsigned k = img->bitmap[y * img->stride + x] * a / 255;
                uint8_t* p = &frame[(static_cast<size_t>(fy) * w + fx) * 4];
                p[0] = static_cast<uint8_t>((b * k + p[0] * (255 - k)) / 255);
                p[1] = static_cast<uint8_t>((g * k + p[1] * (255 - k)) / 255);
                p[2] = static_cast<uint8_t>((r * k + p[2] * (255 - k)) / 255);
                p[3] = static_cast<uint8_t>(k + p[3] * (255 - k) / 255);
            }
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    const int W = 1920, H = 1080;
    const fs::path dir = fs::temp_directory_path() / ("vek-bench-subtitle-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string script = Script();
    std::ofstream(dir / "bench.ass", std::ios::binary) << script;

    // Frames at 25 per second over the script.
    std::vector<int64_t> times;
    for (int64_t ms = 0; ms < 60000; ms += 40)
        times.push_back(ms);

    double ours = 0, theirs = 0;
    {
        FileSubtitle sub;
        const int codePages[2] = {65001, 949};
        if (!sub.Load((dir / "bench.ass").wstring(), codePages, 0xFFFFFF)) {
            std::fprintf(stderr, "cannot load the script\n");
            return 1;
        }
        sub.SetFrameSize(W, H);
        BITMAPINFOHEADER header{};
        void* bits = nullptr;
        sub.Render(0, &header, &bits, nullptr, nullptr, 1.0f); // warm-up
        const auto t0 = Clock::now();
        for (int64_t ms : times)
            sub.Render(ms * kUnitsPerMs, &header, &bits, nullptr, nullptr, 1.0f);
        ours = Ms(Clock::now() - t0) / times.size();
    }
    {
        ASS_Library* lib = ass_library_init();
        ASS_Renderer* renderer = ass_renderer_init(lib);
        ass_set_fonts(renderer, nullptr, nullptr, ASS_FONTPROVIDER_AUTODETECT, nullptr, 1);
        std::string copy = script;
        ASS_Track* track = ass_read_memory(lib, copy.data(), copy.size(), nullptr);
        ass_set_frame_size(renderer, W, H);
        std::vector<uint8_t> frame(static_cast<size_t>(W) * H * 4);
        int change = 0;
        ass_render_frame(renderer, track, 0, &change);
        const auto t0 = Clock::now();
        for (int64_t ms : times) {
            const ASS_Image* img = ass_render_frame(renderer, track, ms, &change);
            if (change) Blend(img, frame, W, H);
        }
        theirs = Ms(Clock::now() - t0) / times.size();
        ass_free_track(track);
        ass_renderer_done(renderer);
        ass_library_done(lib);
    }
    std::printf("BENCH subtitle_render.ass.ratio_to_libass %.3f x\n", ours / theirs);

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
        sub.Render(2 * 10000000LL, &header, &bits, nullptr, nullptr, 1.0f);
        first.push_back(Ms(Clock::now() - t0));
        t0 = Clock::now();
        for (int frame = 1; frame <= 50; ++frame)
            sub.Render(2 * 10000000LL + frame * 400000LL, &header, &bits, nullptr, nullptr, 1.0f);
        steady.push_back(Ms(Clock::now() - t0) / 50);
    }
    std::sort(first.begin(), first.end());
    std::sort(steady.begin(), steady.end());
    std::printf("BENCH subtitle_render.text_first.ms %.3f ms\n", first[first.size() / 2]);
    std::printf("BENCH subtitle_render.text_steady.ms %.3f ms\n", steady[steady.size() / 2]);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
