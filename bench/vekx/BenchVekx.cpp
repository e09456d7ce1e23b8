// The player control against ffmpeg, time to the first frame: a process that
// starts a container, makes the control, sets Url and calls play until the
// first picture is in the control's video window, against spawn to exit of
// `ffmpeg -i F -frames:v 1 -f null -` on the same generated 1080p H.264 + AAC
// file, alternating in one run. Also the time the control's creation takes
// (module load, class factory, safety handshake, in-place activation).
//
//   bench_vekx [rounds]
// Quick mode (VEK_BENCH_QUICK=1): a 320 x 240 file, one round, no ffmpeg.
//
// Prints BENCH vekx.first_frame.ratio_to_ffmpeg and BENCH vekx.create_ms.
// Run under Xvfb with QT_QPA_PLATFORM=xcb for the Qt back end.

#include "platform/com/OleControl.h"
#include "platform/text/TextConv.h"
#include "platform/user/UserLayer.h"
#include "platform/user/WinUser.h"
#include "tools/vekxhost/VekxHost.h"

#include "bench/BenchProcess.h"
#include "bench/BenchQuick.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using bench::ChildResult;
using bench::Median;
using bench::ValueAfter;
using bench::RunChild;

// {632CC9D6-5602-4854-AFD2-6EFC59177DE5}
VEK_GUID(kControl, 0x632CC9D6, 0x5602, 0x4854, 0xAF, 0xD2, 0x6E, 0xFC, 0x59, 0x17, 0x7D, 0xE5);

// The first child window of `parent` (the control's video window).
HWND FirstChild(HWND parent) {
    return parent ? GetWindow(parent, GW_CHILD) : nullptr;
}

// True once the window shows something other than one flat colour.
bool ShowsPicture(HWND window) {
    auto surface = vek::user::GetWindowSurface(window);
    auto lock = vek::user::LockSurfaces();
    if (!surface || surface->pixels.empty()) return false;
    const uint32_t first = surface->pixels[surface->pixels.size() / 2] & 0xF0F0F0u;
    const int y = surface->height / 2;
    for (int x = 0; x < surface->width; x += 16)
        if ((surface->pixels[static_cast<size_t>(y) * static_cast<size_t>(surface->width) + static_cast<size_t>(x)] &
             0xF0F0F0u) != first)
            return true;
    return false;
}

// Child: container, control, Url, play, until the first picture shows.
int FirstFrameChild(const std::string& module, const std::string& file) {
    int argc = 1;
    char name[] = "bench_vekx";
    char* argv[] = {name, nullptr};
    char** args = argv;
    vek::user::StartGui(argc, args);
    auto* host = new vekxhost::Host; // left to the process's end, as the child ends at once
    const auto begin = Clock::now();
    if (!host->LoadModule(vek::text::Utf8ToWide(module), false)) return 2;
    if (FAILED(host->Create(kControl, {}, true, RECT{0, 0, 960, 540}))) return 2;
    const double created = std::chrono::duration<double>(Clock::now() - begin).count();
    VARIANT url;
    VariantInit(&url);
    url.vt = VT_BSTR;
    const std::wstring wide = vek::text::Utf8ToWide(file);
    url.bstrVal = SysAllocString(wide.c_str());
    if (FAILED(host->Put(L"Url", url))) return 2;
    VariantClear(&url);
    if (FAILED(host->Call(L"play", {}, nullptr))) return 2;
    HWND control = nullptr;
    IOleWindow* window = nullptr;
    if (SUCCEEDED(host->Control()->QueryInterface(IID_IOleWindow, reinterpret_cast<void**>(&window)))) {
        window->GetWindow(&control);
        window->Release();
    }
    const HWND video = FirstChild(control);
    if (!video) return 3;
    if (!host->PumpUntil([&] { return ShowsPicture(video); }, 60000)) return 3;
    std::printf("create=%.6f\n", created);
    std::fflush(stdout);
    std::_Exit(0);
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "--first-frame") == 0) return FirstFrameChild(argv[2], argv[3]);
    const bool quick = bench::Quick();
    const int rounds = quick ? 1 : argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const std::filesystem::path self = std::filesystem::canonical("/proc/self/exe");
    const std::string module = (self.parent_path() / "vekx.so").string();
    char pattern[] = "/tmp/vek-bench-vekx-XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (!dir) return 1;
    const std::string file = std::string(dir) + "/1080p.mp4";
    const ChildResult made = RunChild(
        {"ffmpeg",
         "-nostdin",
         "-v",
         "error",
         "-y",
         "-f",
         "lavfi",
         "-i",
         quick ? "testsrc=size=320x240:rate=25:duration=2" : "testsrc=size=1920x1080:rate=25:duration=5",
         "-f",
         "lavfi",
         "-i",
         "sine=frequency=440:duration=5",
         "-c:v",
         "libx264",
         "-pix_fmt",
         "yuv420p",
         "-c:a",
         "aac",
         file});
    if (made.exitCode != 0) {
        std::fprintf(stderr, "ffmpeg could not make the test file: %s\n", made.err.c_str());
        return 1;
    }
    // A file written moments ago counts as still growing for the player.
    std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    std::vector<double> control, ffmpeg, create;
    for (int round = 0; round < rounds; ++round) {
        const ChildResult first = RunChild({self.string(), "--first-frame", module, file});
        if (first.exitCode != 0) {
            std::fprintf(stderr, "the control's first frame failed (%d): %s\n", first.exitCode, first.err.c_str());
            return 2;
        }
        control.push_back(first.seconds);
        create.push_back(ValueAfter(first.out, "create="));
        if (quick) continue;
        const ChildResult ff =
            RunChild({"ffmpeg", "-nostdin", "-v", "error", "-i", file, "-frames:v", "1", "-f", "null", "-"});
        if (ff.exitCode != 0) {
            std::fprintf(stderr, "ffmpeg's first frame failed: %s\n", ff.err.c_str());
            return 2;
        }
        ffmpeg.push_back(ff.seconds);
    }
    std::filesystem::remove_all(dir);
    const double c = Median(control), f = Median(ffmpeg);
    if (quick) {
        std::printf("BENCH vekx.first_frame_ms %.1f ms\n", c * 1000);
        std::printf("BENCH vekx.create_ms %.1f ms\n", Median(create) * 1000);
        return 0;
    }
    std::printf("first frame: control %.1f ms, ffmpeg %.1f ms (spawn to exit, medians of %d)\n", c * 1000, f * 1000,
                rounds);
    std::printf("BENCH vekx.first_frame.ratio_to_ffmpeg %.3f x\n", c / f);
    std::printf("BENCH vekx.create_ms %.1f ms\n", Median(create) * 1000);
    return 0;
}
