// The message layer's styled text: style marks, runs, line breaking, and a
// whole message drawn into a layer texture, compared with the same text drawn
// by the drawing layer's own text output.

#include "YrfTestSupport.h"

#include "filters/yrf/VMR9Texture.h"
#include "filters/yrf/VMRTextureQueue.h"
#include "filters/yrf/YVWord.h"

#include <QImage>

#include <algorithm>
#include <memory>
#include <vector>

namespace layout_test {

using yrftest::ComPtr;

SFontStyle PlainStyle(int size = 30) {
    SFontStyle s;
    s.Size = size;
    s.Weight = 400;
    s.OutlineWidth = 0;
    s.ShadowDepth = 0;
    s.Blur = 0;
    return s;
}

class StyledText : public ::testing::Test {
protected:
    void SetUp() override {
        yrftest::EnsureApp();
        dc = GetDC(nullptr);
    }
    void TearDown() override { ReleaseDC(nullptr, dc); }

    YVWordList Layout(const std::wstring& text, int maxWidth = 2000, int merge = 0, const SFontStyle& style = PlainStyle()) {
        return LayoutText(0, dc, text, &style, maxWidth, merge);
    }
    static std::vector<std::wstring> Texts(const YVWordList& runs) {
        std::vector<std::wstring> out;
        for (const auto& r : runs) out.push_back(r->Text());
        return out;
    }

    HDC dc = nullptr;
};

TEST_F(StyledText, StyleMarksMakeRuns) {
    auto bold = Layout(L"@@<first@@> second third");
    ASSERT_EQ(Texts(bold), (std::vector<std::wstring>{L"first", L" ", L"second ", L"third"}));
    EXPECT_EQ(bold[0]->Style().Weight, 700);
    for (size_t i = 1; i < bold.size(); ++i) EXPECT_EQ(bold[i]->Style().Weight, 400) << i;

    auto red = Layout(L"plain @@^FF0000red text");
    ASSERT_EQ(Texts(red), (std::vector<std::wstring>{L"plain ", L"red ", L"text"}));
    EXPECT_EQ(red[0]->Style().Color[0], 0xFFFFFFu);
    EXPECT_EQ(red[1]->Style().Color[0], 0x0000FFu); // RRGGBB digits stored as 0x00BBGGRR
    EXPECT_EQ(LayerPassColour(red[2]->Style().Color[0], red[2]->Style().Alpha[0]), 0xFFFF0000u);

    // Too few digits after the mark: ordinary characters, and nothing read past the text.
    auto shortMark = Layout(L"a@@^12");
    std::wstring joined;
    for (const auto& r : shortMark) joined += r->Text();
    EXPECT_EQ(joined, L"a@@^12");
    EXPECT_EQ(shortMark.back()->Style().Color[0], 0xFFFFFFu);
    // Digits that stop early are read up to the first non-digit.
    auto partial = Layout(L"@@^0000ZZx");
    EXPECT_EQ(partial[0]->Style().Color[0], 0u);

    auto styles = Layout(L"@@/it@@\\ @@_un@@- x");
    EXPECT_EQ(styles[0]->Style().Italic, 1);
    EXPECT_EQ(styles[0]->Underline(), 0);
    EXPECT_EQ(styles[1]->Style().Italic, 0);
    bool underlined = false;
    for (const auto& r : styles) underlined |= r->Text() == L"un" && r->Underline() == 1;
    EXPECT_TRUE(underlined);
}

TEST_F(StyledText, SpacesAndLineFeeds) {
    struct Case {
        const wchar_t* text;
        std::vector<std::wstring> runs;
        std::vector<int> lineEnds;
    } cases[] = {
        {L"\n\n", {L" "}, {1}},
        {L"\n  \n ", {L" "}, {1}},
        {L"  lead", {L"  ", L"lead"}, {0, 1}},
        {L"one\ntwo three", {L"one", L"two ", L"three"}, {1, 0, 1}},
        {L"a\r\nb", {L"a\r", L"b"}, {1, 1}},
    };
    for (const Case& c : cases) {
        auto runs = Layout(c.text);
        EXPECT_EQ(Texts(runs), c.runs) << "case " << &c - cases;
        std::vector<int> ends;
        for (const auto& r : runs) ends.push_back(r->LineEnd());
        EXPECT_EQ(ends, c.lineEnds) << "case " << &c - cases;
    }
}

TEST_F(StyledText, WideWordsAreHalvedOnceAndLinesBreak) {
    // A word wider than the layer is cut at half its characters (once: the halves may still be too wide).
    auto cut = Layout(L"abcdefghijkl", 40);
    ASSERT_EQ(Texts(cut), (std::vector<std::wstring>{L"abcdef", L"ghijkl"}));
    EXPECT_GT(cut[0]->Width() >> 3, 40);

    // Words wrap where the next one would pass the width; trailing spaces of a line go.
    auto wrapped = Layout(L"aaaa bbbb cccc", 140);
    ASSERT_EQ(wrapped.size(), 3u);
    int lines = 0;
    for (const auto& r : wrapped) lines += r->LineEnd();
    EXPECT_GE(lines, 2);
    for (const auto& r : wrapped) {
        if (r->LineEnd() && r.get() != wrapped.back().get()) {
            EXPECT_NE(r->Text().back(), L' ');
        }
    }

    // Merged words: one run in the first run's style.
    auto merged = Layout(L"@@<one@@> two", 2000, 1);
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0]->Text(), L"one two");
    EXPECT_EQ(merged[0]->Style().Weight, 700);
}

class MessageTexture : public StyledText {
protected:
    void SetUp() override {
        StyledText::SetUp();
        ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Headless));
        window = std::make_unique<yrftest::Window>(64, 64);
        d3d.Attach(Direct3DCreate9(D3D_SDK_VERSION));
        D3DPRESENT_PARAMETERS p{};
        p.BackBufferWidth = 64;
        p.BackBufferHeight = 64;
        p.SwapEffect = D3DSWAPEFFECT_COPY;
        p.hDeviceWindow = window->hwnd();
        p.Windowed = TRUE;
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window->hwnd(),
                                    D3DCREATE_MULTITHREADED | D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &device),
                  S_OK);
        allocator = std::make_unique<CVMR9TextureAllocator>(device, 640, 240);
        ASSERT_EQ(allocator->GetWorkTexture(&work), S_OK);
    }
    // Image row r (from the top) of the work texture.
    std::vector<uint32_t> Picture() {
        STextureDesc desc;
        EXPECT_EQ(static_cast<CVMR9Texture*>(work)->Surface()->LockRect(&locked, nullptr, D3DLOCK_READONLY), S_OK);
        std::vector<uint32_t> out(static_cast<size_t>(work->DisplayWidth()) * work->DisplayHeight());
        for (int r = 0; r < work->DisplayHeight(); ++r)
            std::memcpy(&out[static_cast<size_t>(r) * work->DisplayWidth()],
                        static_cast<uint8_t*>(locked.pBits) + static_cast<ptrdiff_t>(work->DisplayHeight() - 1 - r) * locked.Pitch,
                        static_cast<size_t>(work->DisplayWidth()) * 4);
        static_cast<CVMR9Texture*>(work)->Surface()->UnlockRect();
        return out;
    }

    std::unique_ptr<yrftest::Window> window;
    ComPtr<IDirect3D9> d3d;
    ComPtr<IDirect3DDevice9> device;
    std::unique_ptr<CVMR9TextureAllocator> allocator;
    CVMRTexture* work = nullptr;
    D3DLOCKED_RECT locked{};
};

// A message drawn after a longer one, over the work texture and the display
// texture that showed that one, shows what it shows on new textures.
TEST_F(MessageTexture, MessageAfterALongerOneShowsAsOnNewTextures) {
    CVMRMsgTextureQueue queue;
    SFontStyle style = PlainStyle(30);
    style.SetFaceName(L"Arial");
    style.OutlineWidth = 2.0;
    queue.SetStyle(&style);
    ComPtr<IDirect3DSurface9> rt, copy;
    ASSERT_EQ(device->CreateRenderTarget(640, 240, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &rt, nullptr),
              S_OK);
    ASSERT_EQ(device->CreateOffscreenPlainSurface(640, 240, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr),
              S_OK);
    device->SetRenderTarget(0, rt);
    // The lines of the display texture drawn 1:1 over blue with the message blend.
    auto shown = [&](CVMRTexture& display) {
        device->ColorFill(rt, nullptr, 0xFF0000FFu);
        for (const RECT& line : display.Lines()) EXPECT_EQ(display.Draw(&line, &line, 0, FALSE), S_OK);
        EXPECT_EQ(device->GetRenderTargetData(rt, copy), S_OK);
        D3DLOCKED_RECT lr{};
        EXPECT_EQ(copy->LockRect(&lr, nullptr, D3DLOCK_READONLY), S_OK);
        std::vector<uint32_t> out;
        for (int row = 0; row < 240; ++row) {
            const auto* p = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(lr.pBits) + row * lr.Pitch);
            for (int x = 0; x < 640; ++x) out.push_back(p[x] & 0xFFFFFFu);
        }
        copy->UnlockRect();
        return out;
    };

    CVMRTexture* made = nullptr;
    ASSERT_EQ(allocator->CreateDisplayTexture(&made), S_OK);
    std::unique_ptr<CVMRTexture> display(made);
    ASSERT_EQ(queue.RenderText(work, L"[ a first message, the longer one ]\n[ on two lines ]"), S_OK);
    ASSERT_EQ(work->Lines().size(), 2u);
    ASSERT_EQ(work->CopyTo(display.get()), S_OK);
    ASSERT_EQ(queue.RenderText(work, L"[ then ]"), S_OK);
    ASSERT_EQ(work->CopyTo(display.get()), S_OK);

    CVMR9TextureAllocator other(device, 640, 240);
    CVMRTexture* newWork = nullptr;
    ASSERT_EQ(other.GetWorkTexture(&newWork), S_OK);
    ASSERT_EQ(other.CreateDisplayTexture(&made), S_OK);
    std::unique_ptr<CVMRTexture> newDisplay(made);
    ASSERT_EQ(queue.RenderText(newWork, L"[ then ]"), S_OK);
    ASSERT_EQ(newWork->CopyTo(newDisplay.get()), S_OK);

    ASSERT_EQ(display->Lines().size(), 1u);
    ASSERT_EQ(newDisplay->Lines().size(), 1u);
    EXPECT_TRUE(EqualRect(&display->Lines()[0], &newDisplay->Lines()[0]));
    const std::vector<uint32_t> expected = shown(*newDisplay);
    EXPECT_GT(std::count_if(expected.begin(), expected.end(), [](uint32_t p) { return p != 0x0000FFu; }), 100);
    EXPECT_EQ(shown(*display), expected);
}

// "[ message ]" in white, no outline or shadow, against the same text drawn by GDI itself.
TEST_F(MessageTexture, MessageMatchesTheTextDrawnByTheDrawingLayer) {
    CVMRMsgTextureQueue queue;
    SFontStyle style = PlainStyle(30);
    style.SetFaceName(L"Arial");
    queue.SetStyle(&style);
    queue.SetText(L"message");
    const wchar_t* stored = queue.GetText();
    ASSERT_NE(stored, nullptr);
    EXPECT_STREQ(stored, L"[ message ]");
    ASSERT_EQ(queue.RenderText(work, stored), S_OK);
    ASSERT_EQ(work->Lines().size(), 1u);
    const std::vector<uint32_t> ours = Picture();
    const int w = work->DisplayWidth(), h = work->DisplayHeight();

    // The reference: GDI's own anti-aliased text, white on black, pen at (0, 4).
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC memory = CreateCompatibleDC(nullptr);
    HGDIOBJ oldBitmap = SelectObject(memory, dib);
    HFONT font = CreateFontW(30, 0, 0, 0, 400, 0, 0, 0, 1, OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, 0,
                             L"Arial");
    HGDIOBJ oldFont = SelectObject(memory, font);
    SetBkMode(memory, TRANSPARENT);
    SetTextColor(memory, RGB(255, 255, 255));
    TextOutW(memory, 0, 4, L"[ message ]", 11);
    const auto* reference = static_cast<const uint32_t*>(bits);

    // What the layer shows of its picture is the line rectangle (texture
    // rows, bottom-up).
    const RECT line = work->Lines()[0];
    auto inLine = [&](int x, int r) {
        const int row = h - 1 - r; // the texture row
        return x >= line.left && x < line.right && row >= line.top && row < line.bottom;
    };
    int both = 0, either = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        const int x = static_cast<int>(i % static_cast<size_t>(w)), r = static_cast<int>(i / static_cast<size_t>(w));
        const bool inkOurs = inLine(x, r) && (ours[i] >> 24) < 128; // alpha is what stays transparent
        const bool inkGdi = ((reference[i] >> 8) & 255) >= 128;
        both += inkOurs && inkGdi;
        either += inkOurs || inkGdi;
    }
    ASSERT_GT(either, 200);
    EXPECT_GT(static_cast<double>(both) / either, 0.75) << both << " of " << either;

    // The line holds the ink. Outside it the texture is clear a row beyond
    // the line and, further off, never written (0 as it was made).
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x) {
            const uint32_t p = ours[static_cast<size_t>(r) * w + x];
            if (inLine(x, r)) continue;
            const int row = h - 1 - r;
            if (row >= line.top - 1 && row < line.bottom + 1)
                ASSERT_EQ(p, 0xFF000000u) << x << "," << r;
            else
                ASSERT_TRUE(p == 0xFF000000u || p == 0u) << x << "," << r;
        }

    // Saved for looking at.
    QImage shot(w, h, QImage::Format_ARGB32);
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x) {
            const uint32_t p = ours[static_cast<size_t>(r) * w + x];
            const int a = 255 - static_cast<int>(p >> 24);
            shot.setPixel(x, r, qRgb(yrftest::Red(p) + (255 - a) / 4, yrftest::Green(p) + (255 - a) / 4, yrftest::Blue(p) + (255 - a) / 4));
        }
    const char* dir = std::getenv("VEK_SCREENSHOT_DIR");
    if (!dir) dir = std::getenv("HOME");
    shot.save(QString::fromStdString(std::string(dir) + "/yrf-message-texture.png"), "PNG");

    SelectObject(memory, oldFont);
    SelectObject(memory, oldBitmap);
    DeleteObject(font);
    DeleteObject(dib);
    DeleteDC(memory);
}

TEST_F(MessageTexture, LinesAreSpacedAndTheLastWithoutRoomIsDropped) {
    CVMRMsgTextureQueue queue;
    SFontStyle style = PlainStyle(40);
    queue.SetStyle(&style);
    // 240 rows: lines of ~46 rows, 16 apart from y = 4: the fifth would leave no room below.
    ASSERT_EQ(queue.RenderText(work, L"one\ntwo\nthree\nfour\nfive\nsix"), S_OK);
    const auto& lines = work->Lines();
    ASSERT_GE(lines.size(), 3u);
    ASSERT_LT(lines.size(), 6u);
    const int h = work->DisplayHeight();
    for (size_t i = 1; i < lines.size(); ++i) {
        // Texture rows are bottom-up: the next line lies lower in the picture, i.e. lower rows.
        const int gap = (h - lines[i].bottom) - (h - lines[i - 1].top);
        EXPECT_GE(gap, 16 - 2 - 4) << i; // 16 pixels between lines, less the rows added around each
    }
    const RECT& last = lines.back();
    const int lastHeight = last.bottom - last.top - 2;
    EXPECT_LT((h - last.top) + 16 + lastHeight, h + lastHeight); // it fitted

    // Nothing to draw: a cleared picture, S_FALSE.
    EXPECT_EQ(queue.RenderText(work, L""), S_FALSE);
    EXPECT_EQ(work->Stop(), INT64_MAX);
    // No display size: E_FAIL.
    allocator->SetCurrentSize(0, 0);
    CVMRTexture* empty = nullptr;
    allocator->GetWorkTexture(&empty);
    EXPECT_EQ(queue.RenderText(empty, L"x"), E_FAIL);
}

TEST_F(MessageTexture, SmallFontsAreDrawnAtTwelvePixels) {
    CVMRMsgTextureQueue queue;
    SFontStyle tiny = PlainStyle(1);
    queue.SetStyle(&tiny);
    ASSERT_EQ(queue.RenderText(work, L"Hg"), S_OK);
    ASSERT_EQ(work->Lines().size(), 1u);
    const int tinyHeight = work->Lines()[0].bottom - work->Lines()[0].top;
    SFontStyle twelve = PlainStyle(12);
    queue.SetStyle(&twelve);
    ASSERT_EQ(queue.RenderText(work, L"Hg"), S_OK);
    EXPECT_EQ(work->Lines()[0].bottom - work->Lines()[0].top, tinyHeight);
    // The size is meant at the video's width: a 1280-wide video shown 640 wide halves it, but not below 12.
    queue.SetVideoSize(6400, 3600);
    SFontStyle big = PlainStyle(100);
    queue.SetStyle(&big);
    ASSERT_EQ(queue.RenderText(work, L"Hg"), S_OK);
    EXPECT_EQ(work->Lines()[0].bottom - work->Lines()[0].top, tinyHeight);

    // Sizes far beyond any picture are computed wide and kept drawable: nothing
    // overflows, and what is drawn stays inside the texture.
    queue.SetVideoSize(1, 1);
    SFontStyle huge = PlainStyle(INT32_MAX);
    queue.SetStyle(&huge);
    ASSERT_EQ(queue.RenderText(work, L"Hg"), S_OK);
    for (const RECT& line : work->Lines()) {
        EXPECT_GE(line.top, -1);
        EXPECT_LE(line.bottom, work->DisplayHeight() + 1);
    }
    YVWord word(L"x", &huge, 0, 30, dc);
    EXPECT_EQ(word.Style().Size, kMaxLayerFontSize * 64);
    SFontStyle negative = PlainStyle(INT32_MIN);
    YVWord other(L"x", &negative, 0, -30, dc);
    EXPECT_EQ(other.Style().Size, -kMaxLayerFontSize * 64);
}

} // namespace layout_test
