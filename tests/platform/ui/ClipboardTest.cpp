// The clipboard: text, DIBs and file lists round-trip through this process's
// clipboard and Qt's (the desktop's), in both directions.

#include "tests/platform/ui/UiTestSupport.h"

#include "platform/core/BitmapTypes.h"
#include "platform/core/WinError.h"
#include "platform/ui/WinClipboard.h"
#include "platform/ui/WinShell.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QUrl>

#include <algorithm>
#include <cstring>
#include <thread>

using namespace uitest;

namespace {

// Builds a movable block with the text and its terminator. A successful SetClipboardData takes the
// block over; after a refusal the caller must still free it.
HGLOBAL Text(const std::wstring& s) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, (s.size() + 1) * sizeof(wchar_t));
    std::memcpy(GlobalLock(h), s.c_str(), (s.size() + 1) * sizeof(wchar_t));
    GlobalUnlock(h);
    return h;
}

// Failures come back as marker strings, so a missing handle shows up as a readable mismatch rather
// than a crash.
std::wstring ReadText(HANDLE h) {
    if (!h) return L"<null>";
    auto* p = static_cast<const wchar_t*>(GlobalLock(h));
    std::wstring s = p ? p : L"<unlocked>";
    GlobalUnlock(h);
    return s;
}

// A 24-bit bottom-up DIB whose pixel (x, y) from the top is the colour of pick(x, y).
std::vector<uint8_t> MakeDib(int w, int h, COLORREF (*pick)(int, int)) {
    // Rows are padded to a multiple of four bytes: 5 pixels take 15 bytes and the stride becomes
    // 16.
    int stride = (w * 3 + 3) & ~3;
    std::vector<uint8_t> out(sizeof(BITMAPINFOHEADER) + static_cast<size_t>(stride * h), 0);
    BITMAPINFOHEADER bih{};
    bih.biSize = sizeof bih;
    bih.biWidth = w;
    bih.biHeight = h;
    bih.biPlanes = 1;
    bih.biBitCount = 24;
    bih.biCompression = BI_RGB;
    bih.biSizeImage = static_cast<DWORD>(stride * h);
    std::memcpy(out.data(), &bih, sizeof bih);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            COLORREF c = pick(x, y);
            // The last row is stored first. With h = 3 and a stride of 16, the top row y = 0
            // starts 32 bytes after the header.
            uint8_t* px = out.data() + sizeof bih + static_cast<size_t>((h - 1 - y) * stride + x * 3);
            // DIB pixels are stored blue, green, red, the reverse of the order in which RGB takes
            // them.
            px[0] = GetBValue(c);
            px[1] = GetGValue(c);
            px[2] = GetRValue(c);
        }
    return out;
}

COLORREF Pattern(int x, int y) {
    // For the 5 by 3 picture the parts reach at most 240, 160 and 200, so nothing wraps at 255,
    // and neighbouring pixels differ, which exposes swapped rows or columns.
    return RGB(x * 60, y * 80, 200 - x * 10);
}

// The colour of pixel (x, y) from the top of a packed DIB of 24 or 32 bits.
COLORREF DibPixel(const uint8_t* dib, int x, int y) {
    BITMAPINFOHEADER bih;
    // Copied out instead of cast, so the packed bytes need no particular alignment.
    std::memcpy(&bih, dib, sizeof bih);
    int bpp = bih.biBitCount / 8;
    int stride = (bih.biWidth * bpp + 3) & ~3;
    int h = bih.biHeight < 0 ? -bih.biHeight : bih.biHeight;
    // A negative height marks a DIB stored from the top down, where row y is already in place;
    // otherwise the rows count from the bottom.
    int row = bih.biHeight < 0 ? y : h - 1 - y;
    // With BI_BITFIELDS three 4-byte colour masks sit between a plain header and the pixels. The
    // masks are skipped, not read: the bytes are taken as blue, green, red.
    size_t colours = bih.biCompression == BI_BITFIELDS ? 12 : 0;
    const uint8_t* px = dib + bih.biSize + colours + static_cast<size_t>(row * stride + x * bpp);
    return RGB(px[2], px[1], px[0]);
}

// Gives each test an empty desktop clipboard and a host window to own what it puts there.
class Clipboard : public QtFixture {
protected:
    void SetUp() override {
        QtFixture::SetUp();
        host = std::make_unique<Host>();
        QGuiApplication::clipboard()->clear();
    }
    void TearDown() override {
        // Closes what a test left open, for instance after a failed ASSERT. A clipboard opened
        // with a null window has no window to report, so the open flag covers that case.
        if (GetOpenClipboardWindow() || open) CloseClipboard();
        host.reset();
        QtFixture::TearDown();
    }
    // Replaces the whole clipboard with one format. EmptyClipboard makes the host window the owner
    // and has to come before the data is set; afterwards the block belongs to the clipboard and
    // must not be freed here.
    void Put(UINT format, HGLOBAL h) {
        ASSERT_TRUE(OpenClipboard(host->hwnd));
        ASSERT_TRUE(EmptyClipboard());
        ASSERT_EQ(SetClipboardData(format, h), h);
        ASSERT_TRUE(CloseClipboard());
    }
    std::unique_ptr<Host> host;
    bool open = false;
};

TEST_F(Clipboard, TextRoundTripsAndReachesTheDesktop) {
    const std::wstring text = L"Héllo 벡 player\r\nline two";
    Put(CF_UNICODETEXT, Text(text));
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdWString(), text);
    ASSERT_TRUE(OpenClipboard(host->hwnd));
    open = true;
    EXPECT_EQ(ReadText(GetClipboardData(CF_UNICODETEXT)), text);
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT)) << "the text formats stand in for each other";
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));
    EXPECT_EQ(GetClipboardOwner(), host->hwnd);
    CloseClipboard();
    open = false;
    // another program's text
    QGuiApplication::clipboard()->setText(QStringLiteral("from elsewhere"));
    // Opened without a window, so the flag set next is what makes TearDown close it.
    ASSERT_TRUE(OpenClipboard(nullptr));
    open = true;
    EXPECT_EQ(ReadText(GetClipboardData(CF_UNICODETEXT)), L"from elsewhere");
    // Only Unicode text was offered by the desktop, so the narrow form has to be converted from
    // it. The sample is plain ASCII, which keeps the expected bytes the same in the usual ANSI
    // pages.
    HANDLE ansi = GetClipboardData(CF_TEXT);
    ASSERT_NE(ansi, nullptr);
    EXPECT_STREQ(static_cast<const char*>(GlobalLock(ansi)), "from elsewhere");
    GlobalUnlock(ansi);
    // The setText call above replaced the host's content, so the host no longer owns the
    // clipboard.
    EXPECT_EQ(GetClipboardOwner(), nullptr);
}

TEST_F(Clipboard, DibsRoundTripBothWays) {
    std::vector<uint8_t> dib = MakeDib(5, 3, Pattern);
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, dib.size());
    std::memcpy(GlobalLock(h), dib.data(), dib.size());
    GlobalUnlock(h);
    Put(CF_DIB, h);
    QImage img = QGuiApplication::clipboard()->image();
    ASSERT_EQ(img.size(), QSize(5, 3));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            COLORREF c = Pattern(x, y);
            EXPECT_EQ(img.pixelColor(x, y), QColor(GetRValue(c), GetGValue(c), GetBValue(c))) << x << "," << y;
        }
    ASSERT_TRUE(OpenClipboard(host->hwnd));
    HANDLE back = GetClipboardData(CF_DIB);
    ASSERT_NE(back, nullptr);
    // The size is checked first, so that the memcmp below stays within the block.
    ASSERT_EQ(GlobalSize(back), dib.size());
    EXPECT_EQ(std::memcmp(GlobalLock(back), dib.data(), dib.size()), 0) << "this process reads its own bytes";
    GlobalUnlock(back);
    CloseClipboard();

    // a picture another program copied
    QImage other(4, 2, QImage::Format_RGB32);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) other.setPixelColor(x, y, QColor(x * 50, y * 100, 30));
    QGuiApplication::clipboard()->setImage(other);
    ASSERT_TRUE(OpenClipboard(host->hwnd));
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_DIB));
    HANDLE got = GetClipboardData(CF_DIB);
    ASSERT_NE(got, nullptr);
    auto* bytes = static_cast<const uint8_t*>(GlobalLock(got));
    BITMAPINFOHEADER bih;
    std::memcpy(&bih, bytes, sizeof bih);
    EXPECT_EQ(bih.biWidth, 4);
    // Either row order is accepted for a picture from outside; DibPixel handles both.
    EXPECT_EQ(std::abs(bih.biHeight), 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(DibPixel(bytes, x, y), RGB(x * 50, y * 100, 30)) << x << "," << y;
    GlobalUnlock(got);
    CloseClipboard();
}

TEST_F(Clipboard, FileListsTravelAsUrls) {
    Put(CF_HDROP, reinterpret_cast<HGLOBAL>(MakeDropFiles({L"/m/a b.avi", L"/m/영화.mkv"}, POINT{0, 0}, false)));
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(mime, nullptr);
    ASSERT_EQ(mime->urls().size(), 2);
    EXPECT_EQ(mime->urls()[1].toLocalFile().toStdWString(), L"/m/영화.mkv");

    // setMimeData takes ownership, so this object is not deleted here.
    auto* incoming = new QMimeData;
    incoming->setUrls({QUrl::fromLocalFile(QStringLiteral("/x/one.srt")), QUrl::fromLocalFile(QStringLiteral("/x/two.smi"))});
    QGuiApplication::clipboard()->setMimeData(incoming);
    ASSERT_TRUE(OpenClipboard(host->hwnd));
    auto drop = static_cast<HDROP>(GetClipboardData(CF_HDROP));
    ASSERT_NE(drop, nullptr);
    // The index 0xFFFFFFFF asks for the number of files instead of a path.
    ASSERT_EQ(DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0), 2u);
    wchar_t path[260];
    DragQueryFileW(drop, 1, path, 260);
    EXPECT_STREQ(path, L"/x/two.smi");
    CloseClipboard();
}

TEST_F(Clipboard, OneThreadHoldsItAndFormatsAreRegisteredOnce) {
    // Cleared first, so the error read below must come from this failing call.
    SetLastError(0);
    EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLIPBOARD_NOT_OPEN));
    ASSERT_TRUE(OpenClipboard(host->hwnd));
    EXPECT_EQ(GetOpenClipboardWindow(), host->hwnd);
    BOOL otherThread = TRUE;
    // The clipboard is held per thread. Joining before the check makes the result safe to read.
    std::thread([&] { otherThread = OpenClipboard(nullptr); }).join();
    EXPECT_FALSE(otherThread);
    UINT mine = RegisterClipboardFormatW(L"VekPlaylistItems");
    // Registered formats are numbered from 0xC000 up, clear of the predefined ones.
    EXPECT_GE(mine, 0xC000u);
    // Format names are matched without regard to case, so this spelling yields the same number.
    EXPECT_EQ(RegisterClipboardFormatW(L"vekplaylistitems"), mine);
    wchar_t name[64];
    // The returned length leaves out the terminator.
    EXPECT_EQ(GetClipboardFormatNameW(mine, name, 64), 16);
    EXPECT_STREQ(name, L"VekPlaylistItems");
    EXPECT_TRUE(EmptyClipboard());
    const char payload[] = "item list";
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, sizeof payload);
    std::memcpy(GlobalLock(h), payload, sizeof payload);
    GlobalUnlock(h);
    SetClipboardData(mine, h);
    SetClipboardData(CF_UNICODETEXT, Text(L"x"));
    std::vector<UINT> formats;
    // Zero starts the walk, each format then asks for its successor, and zero ends it.
    for (UINT f = EnumClipboardFormats(0); f; f = EnumClipboardFormats(f)) formats.push_back(f);
    // Two formats were set, and CF_TEXT is derived from the Unicode text, which makes at least
    // three.
    ASSERT_GE(formats.size(), 3u);
    EXPECT_EQ(formats[0], mine) << "in the order they were set";
    EXPECT_EQ(formats[1], static_cast<UINT>(CF_UNICODETEXT));
    EXPECT_NE(std::find(formats.begin(), formats.end(), static_cast<UINT>(CF_TEXT)), formats.end()) << "made from the text";
    EXPECT_EQ(CountClipboardFormats(), static_cast<int>(formats.size()));
    EXPECT_TRUE(CloseClipboard());
    EXPECT_FALSE(CloseClipboard()) << "not open";
    // the registered format travels in its own mime type
    bool carried = false;
    // The name of the mime type is left open: some type must carry the exact 10 bytes, terminator
    // included.
    for (const QString& f : QGuiApplication::clipboard()->mimeData()->formats())
        carried = carried || QGuiApplication::clipboard()->mimeData()->data(f) == QByteArray(payload, sizeof payload);
    EXPECT_TRUE(carried);
    SetLastError(0);
    HGLOBAL refused = Text(L"y");
    EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, refused), nullptr) << "closed";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLIPBOARD_NOT_OPEN));
    GlobalFree(refused); // still the caller's
}

} // namespace
