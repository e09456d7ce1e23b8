// Cost of showing a 1920 x 1080 frame with the VMR-9 presenter: an X8R8G8B8
// frame handed over through PresentImage, composed with one subtitle line and
// a message (their textures made once and kept between frames) and presented
// into a 1920 x 1080 window. CPU time per frame, and its ratio to a memcpy of
// one frame measured in the same run, the two alternating round by round.

#include "filters/yrf/VMR9AllocatorPresenter.h"

#include "bench/BenchQuick.h"
#include "platform/com/ComPtr.h"
#include "platform/user/UserLayer.h"
#include "platform/user/WinUser.h"

#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

namespace {

constexpr int kWidth = 1920, kHeight = 1080;
// The allocator and the image presenter are given this same id in every call.
constexpr DWORD_PTR kUserId = 0xAB028A;

// Counts the processor time of all threads in the process, so work the presenter does on other
// threads is included and time spent sleeping is not.
double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// One cue, unchanged at every time.
class OneLine final : public ISubtitle {
public:
    // Draws a 600 x 60 picture: rows 11 to 49 carry white stripes 12 pixels wide, the rest is
    // half-transparent black. For example, x = 15 gives 15 / 12 = 1, odd, so white; x = 30 gives
    // 2, so dark. The pure white is what main later looks for in the window.
    OneLine() : m_pixels(static_cast<size_t>(600) * 60) {
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 600; ++x)
                m_pixels[static_cast<size_t>(y) * 600 + x] = (y > 10 && y < 50 && (x / 12) % 2) ? 0xFFFFFFFFu : 0x80000000u;
    }
    bool SetSyncOffset(int64_t) override { return true; }
    int64_t GetSyncOffset() override { return 0; }
    bool GetLanguages(int*, SubtitleLanguageEntry*) override { return false; }
    bool GetTracks(int*, SubtitleTrackEntry*) override { return false; }
    bool SelectLanguage(int) override { return true; }
    SubtitleLanguageEntry* GetCurrentLanguage(SubtitleLanguageEntry* out) override { return out; }
    int GetKind() override { return SubtitleKindText; }
    bool GetText(int64_t, wchar_t**, int64_t*, int64_t*) override { return false; }
    // Hands out a pointer to the member's own pixels, so this object must outlive every use of the
    // picture.
    int Render(int64_t, BITMAPINFOHEADER* header, void** bits, int64_t* start, int64_t* stop, float) override {
        *header = BITMAPINFOHEADER{};
        header->biWidth = 600;
        // A negative height marks the rows as running from top to bottom, which is how the
        // constructor fills them.
        header->biHeight = -60;
        header->biBitCount = 32;
        *bits = m_pixels.data();
        if (start) *start = 0;
        // The cue's end lies far beyond the last frame time used below, so the same picture holds
        // for the whole run.
        if (stop) *stop = INT64_MAX / 2;
        return RenderNewPicture;
    }
    bool SetFrameSize(int, int) override { return true; }
    bool SetStyle(const SubtitleRenderStyle*) override { return true; }
    bool SetCentered(const int*) override { return true; }
    int64_t GetAdjacentCueTime(int, int64_t, int) override { return INT64_MAX; }
    // Frees nothing, because the object lives on main's stack.
    ISubtitle* DeletingDestructor(unsigned) override { return this; }

private:
    std::vector<uint32_t> m_pixels;
};

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Tells whether both the subtitle and the message have a texture for time 0. Each queue is locked
// while it is asked; the texture pointer is dropped and only the result counts.
bool Ready(CVMR9AllocatorPresenter* p) {
    auto shows = [](CVMRTextureQueue* q, int64_t t) {
        CAutoLock lock(q);
        CVMRTexture* texture = nullptr;
        return q->GetTexture(t, &texture);
    };
    return shows(p->SubQueue(), 0) && shows(p->MsgQueue(), 0);
}

} // namespace

int main(int argc, char** argv) {
    // Must be set before the application object is made, since Qt picks its platform plugin then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // text is drawn with the GUI made first, as in the player
    vek::user::SelectBackend(vek::user::Backend::Headless);
    WNDCLASSW wc{};
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = L"VekYrfBench";
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, L"VekYrfBench", L"bench", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight, nullptr,
                                  nullptr, nullptr, nullptr);
    IVMRAllocatorPresenter* made = nullptr;
    if (!window || FAILED(MakeVmr9Presenter(&made, window))) {
        std::fprintf(stderr, "no presenter\n");
        return 1;
    }
    vek::ComPtr<IVMRAllocatorPresenter> presenter;
    // Attach takes over the reference that MakeVmr9Presenter returned, without adding another.
    presenter.Attach(made);
    vek::ComPtr<IBaseFilter> renderer;
    vek::ComPtr<IVMRSurfaceAllocator9> surfaces;
    vek::ComPtr<IVMRImagePresenter9> images;
    if (FAILED(presenter->createRenderer(&renderer)) ||
        FAILED(presenter->QueryInterface(IID_IVMRSurfaceAllocator9, reinterpret_cast<void**>(&surfaces))) ||
        FAILED(presenter->QueryInterface(IID_IVMRImagePresenter9, reinterpret_cast<void**>(&images)))) {
        std::fprintf(stderr, "no renderer\n");
        return 1;
    }
    VMR9AllocationInfo info{};
    info.dwFlags = VMR9AllocFlag_OffscreenSurface;
    info.dwWidth = kWidth;
    info.dwHeight = kHeight;
    info.Format = D3DFMT_X8R8G8B8;
    info.Pool = D3DPOOL_DEFAULT;
    info.MinBuffers = 1;
    DWORD count = 1;
    vek::ComPtr<IDirect3DSurface9> frame;
    if (FAILED(surfaces->InitializeDevice(kUserId, &info, &count)) ||
        FAILED(surfaces->GetSurface(kUserId, 0, 0, &frame))) {
        std::fprintf(stderr, "no surfaces\n");
        return 1;
    }
    D3DLOCKED_RECT lr{};
    frame->LockRect(&lr, nullptr, 0);
    for (int y = 0; y < kHeight; ++y) {
        // Rows are stepped by the pitch the surface reports, which may be larger than 1920 * 4
        // bytes.
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.pBits) + static_cast<size_t>(y) * lr.Pitch);
        // Red rises from left to right while green stays 0x40 and blue 0x60. At x = 960 red is 960
        // * 255 / 1920 = 127, the value checked in the window at the end.
        for (int x = 0; x < kWidth; ++x) row[x] = 0xFF000000u | (static_cast<uint32_t>(x * 255 / kWidth) << 16) | 0x4060u;
    }
    frame->UnlockRect();

    OneLine line;
    presenter->setVideoPosition(RECT{0, 0, kWidth, kHeight}, RECT{0, 0, kWidth, kHeight});
    presenter->setSubtitle(&line);
    presenter->setMsgText(L"Volume 80%");
    VMR9PresentationInfo present{};
    present.dwFlags = VMR9Sample_TimeValid;
    present.lpSurf = frame;
    // One frame is shown before timing, then the loop below waits for both layers, so making their
    // textures does not fall into the measured rounds.
    images->PresentImage(kUserId, &present);
    presenter->updateSubtitleTime(0);
    auto* object = static_cast<CVMR9AllocatorPresenter*>(presenter.Get());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!Ready(object) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Asked once more after the loop, so layers that became ready just as the deadline passed
    // still count.
    if (!Ready(object)) {
        std::fprintf(stderr, "the layers were not rendered\n");
        return 1;
    }

    // 1920 * 1080 * 4 = 8294400 bytes, the pixels of one frame without row padding.
    const size_t bytes = static_cast<size_t>(kWidth) * kHeight * 4;
    std::vector<uint8_t> a(bytes, 1), b(bytes, 2);
    const int rounds = bench::QuickOr(1, 15), framesPerRound = 8;
    // The lowest time per frame over all rounds is kept, which leaves out rounds disturbed by
    // other work. The start value is larger than any real time.
    double bestPresent = 1e30, bestCopy = 1e30;
    HRESULT hr = S_OK;
    for (int r = 0; r < rounds; ++r) {
        double t0 = CpuSeconds();
        for (int i = 0; i < framesPerRound; ++i) {
            // Times are in units of 100 ns, so frames are 40 ms apart. In round 2, frame 3 is
            // number 2 * 8 + 3 = 19 and starts at 7600000, which is 0.76 s.
            present.rtStart = static_cast<REFERENCE_TIME>(r * framesPerRound + i) * 400000;
            // A failure is only noted here and reported after the rounds, so nothing is printed
            // inside the timed part.
            if (FAILED(images->PresentImage(kUserId, &present))) hr = E_FAIL;
        }
        double t1 = CpuSeconds();
        bestPresent = std::min(bestPresent, (t1 - t0) / framesPerRound);
        t0 = CpuSeconds();
        for (int i = 0; i < framesPerRound; ++i) {
            std::memcpy(b.data(), a.data(), bytes);
            // Feeds a byte of each copy back into the source, so the copies have a used result and
            // cannot be dropped as dead work.
            a[static_cast<size_t>(i)] = b[bytes - 1 - static_cast<size_t>(i)];
        }
        t1 = CpuSeconds();
        bestCopy = std::min(bestCopy, (t1 - t0) / framesPerRound);
    }
    if (FAILED(hr)) {
        std::fprintf(stderr, "PresentImage failed\n");
        return 1;
    }
    // The figures count only if the window shows the frame with both layers on it.
    auto shown = vek::user::GetWindowSurface(window);
    bool frameShown = false, subtitleShown = false, messageShown = false;
    {
        // Held while the pixels are read, so that the surface does not change during the checks.
        auto lock = vek::user::LockSurfaces();
        if (shown && shown->width == kWidth && shown->height == kHeight) {
            const uint32_t middle = shown->pixels[static_cast<size_t>(540) * kWidth + 960] & 0xFFFFFFu;
            // Red may be off by 2 from 127, but the constant green and blue must match exactly.
            frameShown = std::abs(static_cast<int>(middle >> 16) - 127) <= 2 && (middle & 0xFFFF) == 0x4060u;
            // The frame's green is 0x40 everywhere, so a pure white pixel here cannot come from
            // the frame itself.
            for (int y = 900; y < kHeight && !subtitleShown; ++y)
                for (int x = 700; x < 1220; ++x)
                    if ((shown->pixels[static_cast<size_t>(y) * kWidth + x] & 0xFFFFFFu) == 0xFFFFFFu) subtitleShown = true;
            // The frame's blue is 0x60, so a blue above 0xE0 near the top left must come from the
            // message.
            for (int y = 0; y < 80 && !messageShown; ++y)
                for (int x = 0; x < 400; ++x)
                    if ((shown->pixels[static_cast<size_t>(y) * kWidth + x] & 0xFF) > 0xE0) messageShown = true;
        }
    }
    if (!frameShown || !subtitleShown || !messageShown) {
        std::fprintf(stderr, "the window does not show the frame with its layers (%d %d %d)\n", frameShown,
                     subtitleShown, messageShown);
        return 1;
    }
    std::printf("BENCH yrf.memcpy_1080p %.3f ms\n", bestCopy * 1e3);
    std::printf("BENCH yrf.present_1080p.cpu_ms_per_frame %.3f ms\n", bestPresent * 1e3);
    // For example, 3 ms per frame against a 1.5 ms copy prints 2.00.
    std::printf("BENCH yrf.present_1080p.ratio_to_memcpy %.2f x\n", bestPresent / bestCopy);
    // The presenter was given a pointer to line, which is destroyed before the presenter's own
    // variable would be, so it is taken back first.
    presenter->setSubtitle(nullptr);
    // The interfaces are released by hand because their variables would otherwise last until main
    // returns, after the window they draw into is destroyed.
    frame = nullptr;
    images = nullptr;
    surfaces = nullptr;
    renderer = nullptr;
    presenter = nullptr;
    DestroyWindow(window);
    return 0;
}
