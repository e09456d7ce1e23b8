// The message worker's font and outline calls run on threads that are not the
// GUI thread (the Qt application lives on the main thread). They must give the
// same results there, also while the GUI thread draws text itself.

#include "YrfTestSupport.h"

#include "filters/yrf/YVWord.h"

#include <QCoreApplication>

#include <atomic>
#include <thread>
#include <vector>

namespace gdi_thread_test {

struct RunResult {
    int width = 0;
    std::vector<Rasterizer::Span> spans;
    std::vector<int> coverage;
};

RunResult LayOut(HDC dc, const std::wstring& text, int size) {
    SFontStyle style;
    style.Size = size;
    style.SetFaceName(L"Arial");
    style.OutlineWidth = 1.0;
    YVWord run(text, &style, 0, 5, dc);
    RunResult r;
    r.width = run.Width();
    run.Prepare(3, 5);
    r.spans = run.BodySpans();
    for (int y = 0; y < run.CoverageHeight(); ++y)
        for (int x = 0; x < run.CoverageWidth(); ++x) r.coverage.push_back(run.CoverageAt(x, y, 0) + 100 * run.CoverageAt(x, y, 1));
    return r;
}

TEST(GdiOffTheGuiThread, FontsAndOutlinesOnWorkerThreads) {
    yrftest::EnsureApp();
    const std::wstring text = L"Pause [ 00:01:23 ] \uAC00\uB098";
    HDC mainDc = GetDC(nullptr);
    const RunResult expected = LayOut(mainDc, text, 28);
    ReleaseDC(nullptr, mainDc);
    ASSERT_GT(expected.width, 0);
    ASSERT_FALSE(expected.spans.empty());

    std::atomic<bool> done{false};
    std::atomic<int> mismatches{0}, runs{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 3; ++t) {
        workers.emplace_back([&] {
            // Each worker has its own screen DC, as each message queue does.
            HDC dc = GetDC(nullptr);
            SetBkMode(dc, TRANSPARENT);
            for (int i = 0; i < 15; ++i) {
                const RunResult got = LayOut(dc, text, 28);
                if (got.width != expected.width || got.spans != expected.spans || got.coverage != expected.coverage)
                    ++mismatches;
                ++runs;
            }
            ReleaseDC(nullptr, dc);
        });
    }
    // Meanwhile the GUI thread draws text of its own and runs its events.
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = 300;
    info.bmiHeader.biHeight = -60;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC memory = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(memory, dib);
    HFONT font = CreateFontW(24, 0, 0, 0, 700, 0, 0, 0, 1, OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, 0,
                             L"Tahoma");
    HGDIOBJ oldFont = SelectObject(memory, font);
    int guiDraws = 0;
    std::thread watcher([&] {
        for (auto& w : workers) w.join();
        done = true;
    });
    while (!done.load()) {
        RECT r{0, 0, 300, 60};
        wchar_t label[] = L"GUI thread text";
        DrawTextW(memory, label, -1, &r, DT_LEFT | DT_SINGLELINE);
        SIZE s{};
        GetTextExtentPoint32W(memory, L"measured", 8, &s);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        ++guiDraws;
    }
    watcher.join();
    SelectObject(memory, oldFont);
    SelectObject(memory, old);
    DeleteObject(font);
    DeleteObject(dib);
    DeleteDC(memory);
    EXPECT_EQ(runs.load(), 45);
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_GT(guiDraws, 0);
}

} // namespace gdi_thread_test
