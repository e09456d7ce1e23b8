// GDI fonts, text and paths: the alias table of Windows faces, metrics that
// grow with size and weight, DrawText's flags, character extra, and glyph
// outlines captured as paths in 1/64-pixel units.

#include "GdiTestSupport.h"
#include "platform/gdi/FontFaces.h"

#include <QGuiApplication>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using gditest::Canvas;

namespace {

HFONT MakeFont(const wchar_t* face, int height, int weight = FW_NORMAL, BYTE charset = DEFAULT_CHARSET) {
    return CreateFontW(height, 0, 0, 0, weight, 0, 0, 0, charset, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                       ANTIALIASED_QUALITY, 0, face);
}

struct Selected {
    Selected(HDC dc, HFONT f) : dc(dc), font(f), old(SelectObject(dc, f)) {}
    ~Selected() {
        SelectObject(dc, old);
        DeleteObject(font);
    }
    HDC dc;
    HFONT font;
    HGDIOBJ old;
};

std::wstring Face(HDC dc) {
    wchar_t buf[LF_FACESIZE] = {};
    GetTextFaceW(dc, LF_FACESIZE, buf);
    return buf;
}

SIZE Extent(HDC dc, const std::wstring& s) {
    SIZE sz{};
    EXPECT_TRUE(GetTextExtentPoint32W(dc, s.c_str(), static_cast<int>(s.size()), &sz));
    return sz;
}

TEST(GdiFonts, WindowsFacesResolveThroughTheAliasTable) {
    struct Case {
        const wchar_t* face;
        const wchar_t* reported;
        bool installedUnderThatName;
    } cases[] = {
        {L"Arial", L"Arial", true},
        {L"arial", L"Arial", false}, // the spelling Windows answers
        {L"Tahoma", L"Tahoma", true},
        {L"MS Sans Serif", L"MS Sans Serif", true},
        {L"굴림", L"굴림", true},
        {L"Courier New", L"Courier New", true},
        {L"DejaVu Sans", L"DejaVu Sans", true},
        {L"No Such Face 123", L"Arial", false},
    };
    HDC dc = CreateCompatibleDC(nullptr);
    for (const Case& k : cases) {
        Selected s(dc, MakeFont(k.face, -20));
        std::wstring got = Face(dc);
        EXPECT_EQ(got, k.reported) << std::string(got.begin(), got.end());
        EXPECT_EQ(got == k.face, k.installedUnderThatName);
    }
    {
        // a Korean face that is not installed falls back to the Korean default
        Selected s(dc, MakeFont(L"Missing Korean Face", -20, FW_NORMAL, HANGUL_CHARSET));
        EXPECT_EQ(Face(dc), L"굴림");
    }
    DeleteDC(dc);
}

TEST(GdiFonts, InstalledFamilyBehindAWindowsFace) {
    // Installed by the install script: DejaVu, Liberation and Nanum.
    struct Case {
        const wchar_t* face;
        const wchar_t* family;
    } cases[] = {
        {L"Arial", L"Liberation Sans"},
        {L"Courier New", L"Liberation Mono"},
        {L"DejaVu Sans", L"DejaVu Sans"},
        {L"dejavu sans", L"DejaVu Sans"}, // installed faces match without case
        {L"\uAD74\uB9BC", L"NanumGothic"},  // Gulim
        {L"\uB098\uB214\uACE0\uB515", L"NanumGothic"}, // a localized fontconfig name
        {L"No Such Face 123", L""},
    };
    for (const Case& k : cases) {
        std::wstring got = vek::gdi::InstalledFamilyForFace(k.face);
        EXPECT_EQ(got, k.family) << std::string(got.begin(), got.end());
    }
}

TEST(GdiFonts, ExtentsGrowWithSizeWeightAndCharacterExtra) {
    HDC dc = CreateCompatibleDC(nullptr);
    const std::wstring text = L"The quick brown fox";
    SIZE small, large, bold;
    {
        Selected s(dc, MakeFont(L"Arial", -12));
        small = Extent(dc, text);
        TEXTMETRICW tm{};
        ASSERT_TRUE(GetTextMetricsW(dc, &tm));
        EXPECT_EQ(tm.tmHeight, small.cy);
        EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
        EXPECT_GE(tm.tmHeight, 12);
        EXPECT_GT(tm.tmAveCharWidth, 0);
        SetTextCharacterExtra(dc, 3);
        SIZE spaced = Extent(dc, text);
        EXPECT_EQ(spaced.cx, small.cx + 3 * static_cast<LONG>(text.size()));
        SetTextCharacterExtra(dc, 0);
    }
    {
        Selected s(dc, MakeFont(L"Arial", -24));
        large = Extent(dc, text);
    }
    {
        Selected s(dc, MakeFont(L"Arial", -12, FW_BOLD));
        bold = Extent(dc, text);
    }
    EXPECT_GT(large.cx, small.cx * 3 / 2);
    EXPECT_GT(large.cy, small.cy);
    EXPECT_GT(bold.cx, small.cx);
    // a positive height is the cell height
    {
        Selected s(dc, MakeFont(L"Arial", 30));
        TEXTMETRICW tm{};
        GetTextMetricsW(dc, &tm);
        EXPECT_NEAR(tm.tmHeight, 30, 1);
    }
    DeleteDC(dc);
}

TEST(GdiFonts, FontDataOfAnInstalledFace) {
    HDC dc = CreateCompatibleDC(nullptr);
    Selected s(dc, MakeFont(L"DejaVu Sans", 12));
    DWORD size = GetFontData(dc, 0, 0, nullptr, 0);
    ASSERT_NE(size, GDI_ERROR);
    std::vector<BYTE> data(size);
    ASSERT_EQ(GetFontData(dc, 0, 0, data.data(), size), size);
    // a TrueType file starts with its version, and the 'head' table exists
    EXPECT_TRUE((data[0] == 0 && data[1] == 1) || (data[0] == 't' && data[1] == 't'));
    EXPECT_NE(GetFontData(dc, 0x64616568 /* 'head' */, 0, nullptr, 0), GDI_ERROR);
    EXPECT_EQ(GetFontData(dc, 0x66637474 /* 'ttcf' */, 0, nullptr, 0), GDI_ERROR); // not a collection
    DeleteDC(dc);
}

int CountFamilies(const LOGFONTW*, const TEXTMETRICW*, DWORD type, LPARAM p) {
    EXPECT_EQ(type, static_cast<DWORD>(TRUETYPE_FONTTYPE));
    ++*reinterpret_cast<int*>(p);
    return 1;
}

TEST(GdiFonts, EnumeratesFamiliesAndFindsFaces) {
    HDC dc = CreateCompatibleDC(nullptr);
    LOGFONTW lf{};
    lf.lfCharSet = DEFAULT_CHARSET;
    int all = 0;
    EnumFontFamiliesExW(dc, &lf, CountFamilies, reinterpret_cast<LPARAM>(&all), 0);
    EXPECT_GT(all, 3);
    int arial = 0;
    std::wcscpy(lf.lfFaceName, L"Arial");
    EnumFontFamiliesExW(dc, &lf, CountFamilies, reinterpret_cast<LPARAM>(&arial), 0);
    EXPECT_GE(arial, 1);
    int none = 0;
    std::wcscpy(lf.lfFaceName, L"No Such Face 123");
    EnumFontFamiliesExW(dc, &lf, CountFamilies, reinterpret_cast<LPARAM>(&none), 0);
    EXPECT_EQ(none, 0);
    DeleteDC(dc);
}

TEST(GdiText, TextOutDrawsInTheTextColourAndOpaqueBackground) {
    Canvas c(120, 30);
    c.Fill(0);
    Selected s(c.dc, MakeFont(L"Arial", -20));
    SetTextColor(c.dc, RGB(255, 0, 0));
    SetBkColor(c.dc, RGB(0, 0, 255));
    SetBkMode(c.dc, OPAQUE);
    ASSERT_TRUE(TextOutW(c.dc, 2, 2, L"Hi", 2));
    SIZE sz = Extent(c.dc, L"Hi");
    EXPECT_GT(c.Count(0x00FF0000u, 0xFFFFFF), 10); // glyph pixels in red
    EXPECT_GT(c.Count(0x000000FFu, 0xFFFFFF), 10); // the cell in blue
    EXPECT_EQ(c.At(2 + sz.cx + 2, 10), 0u);        // nothing past the cell
    EXPECT_EQ(c.At(3, 3) >> 24, 0u);               // GDI leaves alpha 0
    c.Fill(0);
    SetBkMode(c.dc, TRANSPARENT);
    TextOutW(c.dc, 2, 2, L"Hi", 2);
    EXPECT_EQ(c.Count(0x000000FFu, 0xFFFFFF), 0);
}

// Thin stems stay visible at dialog sizes: every 'l' of a spaced row of them
// (advances that fall between pixels) has a column of near-black pixels, as
// GDI's hinted text draws it; an unhinted stem between two columns faded to
// a light grey ("Automat cally").
TEST(GdiText, ThinStemsAtDialogSizesStayDark) {
    struct Case {
        const wchar_t* face;
        int height;
    } cases[] = {{L"MS Shell Dlg", -11}, {L"MS Sans Serif", 12}, {L"Tahoma", -11}, {L"Arial", -12}};
    for (const Case& k : cases) {
        Canvas c(200, 24, 32, true);
        c.Fill(0x00FFFFFFu);
        Selected s(c.dc, MakeFont(k.face, k.height));
        SetTextColor(c.dc, RGB(0, 0, 0));
        SetBkMode(c.dc, TRANSPARENT);
        const std::wstring stems = L"l l l l l l l l l l l l l";
        ASSERT_TRUE(TextOutW(c.dc, 4, 4, stems.c_str(), static_cast<int>(stems.size())));
        // runs of columns with ink; each run one stem, and its darkest pixel near black
        int runs = 0, darkRuns = 0, runDarkest = 255;
        bool inRun = false;
        for (int x = 0; x < c.width; ++x) {
            int darkest = 255;
            for (int y = 0; y < c.height; ++y) {
                const uint32_t p = c.At(x, y);
                darkest = std::min<int>(darkest, ((p & 0xFF) + ((p >> 8) & 0xFF) + ((p >> 16) & 0xFF)) / 3);
            }
            const bool ink = darkest < 230;
            if (ink && !inRun) {
                ++runs;
                runDarkest = darkest;
            } else if (ink) {
                runDarkest = std::min(runDarkest, darkest);
            }
            if (!ink && inRun && runDarkest < 80) ++darkRuns;
            inRun = ink;
        }
        const std::string where(k.face, k.face + wcslen(k.face));
        EXPECT_EQ(runs, 13) << where << ": one run of ink per stem";
        EXPECT_EQ(darkRuns, runs) << where << ": every stem has a near-black column";
    }
}

TEST(GdiText, DrawTextFlags) {
    Canvas c(200, 60);
    Selected s(c.dc, MakeFont(L"Arial", -16));
    std::wstring text = L"A rather long line of text that does not fit";
    SIZE full = Extent(c.dc, text);
    // calculating the rectangle of one line
    RECT r{0, 0, 100, 0};
    int h = DrawTextW(c.dc, text.data(), -1, &r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    EXPECT_EQ(r.right, full.cx);
    EXPECT_EQ(h, r.bottom);
    // word breaking makes more lines, each no wider than the rectangle
    RECT wrapped{0, 0, 100, 0};
    int h2 = DrawTextW(c.dc, text.data(), -1, &wrapped, DT_CALCRECT | DT_WORDBREAK);
    EXPECT_GE(h2, 3 * h);
    EXPECT_LE(wrapped.right, 100);
    // the end ellipsis shortens the line to the rectangle
    RECT el{0, 0, 100, 0};
    DrawTextW(c.dc, text.data(), -1, &el, DT_CALCRECT | DT_SINGLELINE | DT_END_ELLIPSIS);
    EXPECT_LE(el.right, 100);
    EXPECT_LT(el.right, full.cx);
    // modifying the string writes the shortened text back
    std::wstring copy = text;
    RECT draw{0, 0, 100, 20};
    DrawTextW(c.dc, copy.data(), static_cast<int>(copy.size()), &draw,
              DT_SINGLELINE | DT_END_ELLIPSIS | DT_MODIFYSTRING);
    EXPECT_NE(copy.find(L"..."), std::wstring::npos);
    // path ellipsis keeps the file name
    std::wstring path = L"/very/long/folder/name/with/parts/file.txt";
    RECT pr{0, 0, 110, 20};
    std::wstring pcopy = path;
    DrawTextW(c.dc, pcopy.data(), static_cast<int>(pcopy.size()), &pr,
              DT_SINGLELINE | DT_PATH_ELLIPSIS | DT_MODIFYSTRING);
    EXPECT_NE(pcopy.find(L"/file.txt"), std::wstring::npos);
    EXPECT_NE(pcopy.find(L"..."), std::wstring::npos);
    // prefixes: "&&" is one ampersand, a single '&' disappears
    RECT a{0, 0, 0, 0}, b{0, 0, 0, 0};
    std::wstring amp = L"&File", plain = L"File";
    DrawTextW(c.dc, amp.data(), -1, &a, DT_CALCRECT | DT_SINGLELINE);
    DrawTextW(c.dc, plain.data(), -1, &b, DT_CALCRECT | DT_SINGLELINE);
    EXPECT_EQ(a.right, b.right);
}

// A long path keeps its file name and as much of its folders as fits, the
// same however long the folders run on (the trimming once measured the line
// once per character it took off).
TEST(GdiText, ALongPathEllipsisShowsWhatAShortOneDoes) {
    Canvas c(200, 20);
    Selected s(c.dc, MakeFont(L"Arial", -14));
    auto shown = [&](const std::wstring& path) {
        std::wstring copy = path;
        RECT r{0, 0, 160, 20};
        DrawTextW(c.dc, copy.data(), static_cast<int>(copy.size()), &r,
                  DT_SINGLELINE | DT_PATH_ELLIPSIS | DT_MODIFYSTRING | DT_NOPREFIX);
        return copy.substr(0, copy.find(L'\0'));
    };
    const std::wstring longPath = L"/media/" + std::wstring(20000, L'x') + L"/film.mkv";
    const std::wstring shortPath = L"/media/" + std::wstring(300, L'x') + L"/film.mkv";
    const std::wstring a = shown(longPath), b = shown(shortPath);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.rfind(L".../film.mkv"), a.size() - 12) << a.size();
    EXPECT_EQ(a.rfind(L"/media/x", 0), 0u);
}

TEST(GdiText, DrawTextCentresAndClips) {
    Canvas c(100, 40);
    c.Fill(0);
    Selected s(c.dc, MakeFont(L"Arial", -14));
    SetTextColor(c.dc, RGB(255, 255, 255));
    SetBkMode(c.dc, TRANSPARENT);
    RECT r{0, 0, 100, 40};
    std::wstring t = L"I";
    int offset = DrawTextW(c.dc, t.data(), -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    EXPECT_GT(offset, 20); // the bottom of the centred line
    int minX = 100, maxX = -1;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 100; ++x)
            if (c.At(x, y) & 0xFFFFFF) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
            }
    ASSERT_GE(maxX, 0);
    EXPECT_NEAR((minX + maxX) / 2.0, 50, 3);
    // clipped to the rectangle
    c.Fill(0);
    RECT small{0, 0, 5, 40};
    std::wstring wide = L"WWWWWW";
    DrawTextW(c.dc, wide.data(), -1, &small, DT_SINGLELINE);
    for (int y = 0; y < 40; ++y)
        for (int x = 5; x < 100; ++x)
            ASSERT_EQ(c.At(x, y) & 0xFFFFFF, 0u);
}

TEST(GdiPath, GlyphOutlinesIn64thPixelsAreClosed) {
    HDC dc = CreateCompatibleDC(nullptr);
    // a font made at 64 times a 20-pixel size, as the outline renderer makes it
    Selected s(dc, MakeFont(L"Arial", -20 * 64));
    ASSERT_TRUE(BeginPath(dc));
    ASSERT_TRUE(TextOutW(dc, 0, 0, L"O", 1));
    ASSERT_TRUE(CloseFigure(dc));
    ASSERT_TRUE(EndPath(dc));
    int n = GetPath(dc, nullptr, nullptr, 0);
    ASSERT_GT(n, 8);
    std::vector<POINT> pts(static_cast<size_t>(n));
    std::vector<BYTE> types(static_cast<size_t>(n));
    ASSERT_EQ(GetPath(dc, pts.data(), types.data(), n), n);
    EXPECT_EQ(types[0], PT_MOVETO);
    int moves = 0, closes = 0;
    LONG minX = 1 << 30, maxX = -(1 << 30), minY = 1 << 30, maxY = -(1 << 30);
    for (int i = 0; i < n; ++i) {
        BYTE t = types[static_cast<size_t>(i)] & ~PT_CLOSEFIGURE;
        EXPECT_TRUE(t == PT_MOVETO || t == PT_LINETO || t == PT_BEZIERTO);
        if (t == PT_MOVETO) ++moves;
        if (types[static_cast<size_t>(i)] & PT_CLOSEFIGURE) ++closes;
        minX = std::min(minX, pts[static_cast<size_t>(i)].x);
        maxX = std::max(maxX, pts[static_cast<size_t>(i)].x);
        minY = std::min(minY, pts[static_cast<size_t>(i)].y);
        maxY = std::max(maxY, pts[static_cast<size_t>(i)].y);
    }
    EXPECT_EQ(moves, 2); // the outer and inner contour of the O
    EXPECT_EQ(closes, moves);
    // about 20 pixels tall at 64 units per pixel
    EXPECT_GT(maxY - minY, 10 * 64);
    EXPECT_LT(maxY - minY, 22 * 64);
    EXPECT_GT(minY, 0); // below the top of the cell (TA_TOP)
    // a path is read once it is ended; drawing calls add nothing afterwards
    EXPECT_TRUE(AbortPath(dc));
    EXPECT_EQ(GetPath(dc, nullptr, nullptr, 0), -1);
    DeleteDC(dc);
}

TEST(GdiPath, SpacesGiveAnEmptyPathAndShapesFill) {
    HDC dc = CreateCompatibleDC(nullptr);
    Selected s(dc, MakeFont(L"Arial", -640));
    BeginPath(dc);
    TextOutW(dc, 0, 0, L"   ", 3);
    EndPath(dc);
    EXPECT_EQ(GetPath(dc, nullptr, nullptr, 0), 0);
    DeleteDC(dc);

    Canvas c(20, 20);
    c.Fill(0);
    SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
    BeginPath(c.dc);
    Rectangle(c.dc, 2, 2, 12, 12);
    EndPath(c.dc);
    ASSERT_TRUE(FillPath(c.dc));
    EXPECT_NE(c.At(6, 6), 0u);
    EXPECT_EQ(c.At(15, 15), 0u);
    EXPECT_EQ(GetPath(c.dc, nullptr, nullptr, 0), -1); // filling uses the path up
}

} // namespace

namespace {

// Text is measured and drawn on several threads at once (the subtitle and
// message renderers run beside the window thread).
TEST(GdiThreads, TextOnSeveralThreadsAtOnce) {
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &failures] {
            Canvas c(200, 40);
            HFONT f = MakeFont(t % 2 ? L"Arial" : L"굴림", -18 - t);
            HGDIOBJ old = SelectObject(c.dc, f);
            SetTextColor(c.dc, RGB(255, 255, 255));
            for (int i = 0; i < 40; ++i) {
                std::wstring s = L"Line " + std::to_wstring(i) + L" 줄 테스트";
                SIZE sz{};
                if (!GetTextExtentPoint32W(c.dc, s.c_str(), static_cast<int>(s.size()), &sz) || sz.cx <= 0)
                    ++failures;
                if (!TextOutW(c.dc, 0, 0, s.c_str(), static_cast<int>(s.size()))) ++failures;
                BeginPath(c.dc);
                TextOutW(c.dc, 0, 0, s.c_str(), static_cast<int>(s.size()));
                EndPath(c.dc);
                if (GetPath(c.dc, nullptr, nullptr, 0) <= 0) ++failures;
                AbortPath(c.dc);
            }
            SelectObject(c.dc, old);
            DeleteObject(f);
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
}

} // namespace

namespace {

// The reading ahead in a process of its own (the other tests here have read
// the fonts already): the exit code tells which step failed.
[[noreturn]] void ReadFontsAheadInAFreshProcess() {
    if (vek::gdi::WaitInstalledFontsAhead()) std::_Exit(2); // nothing started yet
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "test_platform_gdi";
        static char* argv[] = {name, nullptr};
        new QGuiApplication(argc, argv);
    }
    vek::gdi::ReadInstalledFontsAhead();
    vek::gdi::ReadInstalledFontsAhead(); // once
    // A text call while the reading may still run waits for it.
    if (vek::gdi::InstalledFamilyForFace(L"DejaVu Sans") != L"DejaVu Sans") std::_Exit(3);
    if (vek::gdi::InstalledFamilyForFace(L"Arial") != L"Liberation Sans") std::_Exit(4);
    if (!vek::gdi::WaitInstalledFontsAhead()) std::_Exit(5);
    if (!vek::gdi::WaitInstalledFontsAhead()) std::_Exit(6); // joined already
    std::_Exit(0);
}

TEST(GdiFonts, InstalledFontsReadAheadServeTheFirstTextCall) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ReadFontsAheadInAFreshProcess(), ::testing::ExitedWithCode(0), "");
}

} // namespace
