// The desktop capture targets: the clipboard (through Qt's, offscreen) and the
// wallpaper (through a recording stand-in for gsettings on PATH).

#include "TestFiles.h"
#include "TestPictures.h"

#include "filters/yvf/DesktopTargets.h"
#include "filters/yvf/YVimgFilterDIB.h"
#include "filters/yvf/YvfSettings.h"

#include "platform/core/Memory.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryControl.h"
#include "platform/ui/WinClipboard.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <thread>

using namespace yvf;
using yvf::test::TempDir;
using yvf::test::Yv12;

namespace {

// Qt's clipboard hands data over on the application's thread: the application
// is made on the main thread before any test can make one elsewhere.
struct MakeAppFirst {
    // Qt allows one application object per process, so an instance that already exists is kept.
    // The platform plugin is set to offscreen only when the environment names none, which lets the
    // tests run without a display.
    MakeAppFirst() {
        if (QCoreApplication::instance()) return;
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        // QApplication keeps references to argc and argv for as long as it lives, so both must
        // outlive this constructor; hence the statics.
        static int argc = 1;
        static char name[] = "test_filters_yvf";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
} g_app;

// A packed top-down 24-bit DIB of 3 x 2 pixels with a distinct colour each.
std::vector<uint8_t> SmallDib() {
    // A row of 3 pixels takes 9 bytes and is rounded up to a multiple of 4, which gives 12 with 3
    // padding bytes.
    const int w = 3, h = 2, stride = 12;
    // A 24-bit DIB has no palette, so the pixels follow the header directly: 40 + 12 * 2 = 64
    // bytes. The zero fill also fixes the padding bytes, which matters because the tests compare
    // whole buffers.
    std::vector<uint8_t> dib(sizeof(BITMAPINFOHEADER) + stride * h, 0);
    BITMAPINFOHEADER hdr{};
    hdr.biSize = sizeof hdr;
    hdr.biWidth = w;
    // The negative height marks the rows as stored top-down.
    hdr.biHeight = -h;
    hdr.biPlanes = 1;
    hdr.biBitCount = 24;
    hdr.biCompression = BI_RGB;
    hdr.biSizeImage = stride * h;
    std::memcpy(dib.data(), &hdr, sizeof hdr);
    uint8_t* px = dib.data() + sizeof hdr;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // For x = 2, y = 1 the pixel sits at byte 12 + 6 = 18 and gets blue 90, green 110, red
            // 90.
            uint8_t* p = px + y * stride + x * 3;
            p[0] = uint8_t(10 + 40 * x);  // blue
            p[1] = uint8_t(200 - 90 * y); // green
            p[2] = uint8_t(30 * (x + y)); // red
        }
    return dib;
}

// Copies the block out while it is locked. The handle still belongs to the clipboard, so it is not
// freed here. An empty result means that the clipboard could not be opened, held no CF_DIB or gave
// no pointer.
std::vector<uint8_t> ClipboardDib() {
    std::vector<uint8_t> out;
    if (!OpenClipboard(nullptr)) return out;
    if (HANDLE h = GetClipboardData(CF_DIB)) {
        auto* p = static_cast<const uint8_t*>(GlobalLock(h));
        // The length is that of the global block, so a comparison with the source DIB also fails
        // if the block is larger than the DIB.
        if (p) out.assign(p, p + GlobalSize(h));
        GlobalUnlock(h);
    }
    CloseClipboard();
    return out;
}

// Polls for up to five seconds, because an image set from another thread arrives only once this
// thread runs its events. On a timeout the image is null, and the caller's size check fails.
QImage DesktopImage() {
    QElapsedTimer timer;
    timer.start();
    QImage img;
    while (timer.elapsed() < 5000) {
        QCoreApplication::processEvents();
        img = QGuiApplication::clipboard()->image();
        if (!img.isNull()) break;
    }
    return img;
}

} // namespace

TEST(DesktopClipboard, DibFromTheStreamingThreadReachesTheDesktopClipboard) {
    // Without this an image left by an earlier test could be taken for the new one.
    QGuiApplication::clipboard()->clear();
    std::vector<uint8_t> dib = SmallDib();
    bool taken = false;
    // The main thread waits in join and runs no events meanwhile, so SetClipboardDib has to return
    // without waiting for it; otherwise the two would deadlock. The join also makes reading
    // `taken` free of a race.
    std::thread streaming([&] { taken = DesktopTargets().SetClipboardDib(dib); });
    streaming.join();
    ASSERT_TRUE(taken);
    EXPECT_EQ(ClipboardDib(), dib) << "this process reads back the very DIB";
    QImage img = DesktopImage();
    ASSERT_EQ(img.size(), QSize(3, 2));
    // The DIB stores blue, green, red while QColor takes red, green, blue. The mask drops the
    // alpha byte, which a 24-bit DIB does not have.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(img.pixel(x, y) & 0xFFFFFF,
                      QColor(30 * (x + y), 200 - 90 * y, 10 + 40 * x).rgb() & 0xFFFFFF)
                << x << "," << y << ": a top-down DIB keeps its first row on top";
}

TEST(DesktopClipboard, ClipboardHeldElsewhereLosesTheCaptureAndKeepsTheContents) {
    std::vector<uint8_t> first = SmallDib();
    ASSERT_TRUE(DesktopTargets().SetClipboardDib(first));
    // The main thread holds the clipboard open while the other thread tries to set it, so that
    // attempt has to fail.
    ASSERT_TRUE(OpenClipboard(nullptr));
    std::vector<uint8_t> second = SmallDib();
    // The last byte is row padding, so the two DIBs differ as bytes though their pixels are equal.
    // That is enough to tell which one the clipboard holds.
    second.back() ^= 0xFF;
    // Starts as true so that the false expected below can only come from the call.
    bool taken = true;
    std::thread streaming([&] { taken = DesktopTargets().SetClipboardDib(second); });
    streaming.join();
    // ClipboardDib opens the clipboard itself, so it has to be closed first.
    CloseClipboard();
    EXPECT_FALSE(taken);
    EXPECT_EQ(ClipboardDib(), first);
    EXPECT_FALSE(DesktopTargets().SetClipboardDib({})) << "nothing to hand over";
}

TEST(DesktopClipboard, CaptureStageUsesTheDesktopByDefault) {
    YvfSettings settings;
    ASSERT_NE(std::dynamic_pointer_cast<DesktopTargets>(settings.services.desktop), nullptr);
    settings.captureCount = 1;
    settings.captureMode = CaptureClipboard;
    YVimgFilterDIB stage(&settings, 32, 8);
    Yv12 pic(32, 8);
    // Luma 235 with both chroma planes at 128 is white in studio range and comes out as 255 in
    // RGB.
    pic.Fill(0, [](int, int) { return 235; });
    pic.Fill(1, [](int, int) { return 128; });
    pic.Fill(2, [](int, int) { return 128; });
    Picture p = pic.Pic();
    stage.Process(p, p, 0);
    std::vector<uint8_t> dib = ClipboardDib();
    // 32 pixels of 3 bytes make 96, already a multiple of 4, so the rows have no padding: 40 + 96
    // * 8 = 808 bytes.
    ASSERT_EQ(dib.size(), 40u + 96 * 8);
    BITMAPINFOHEADER hdr;
    std::memcpy(&hdr, dib.data(), 40);
    EXPECT_EQ(hdr.biWidth, 32);
    EXPECT_EQ(hdr.biHeight, -8);
    EXPECT_EQ(dib[40], 255) << "white frame";
}

// Runs each test against an in-memory registry and a fake gsettings, so that neither the user's
// settings nor the real desktop changes.
class Wallpaper : public ::testing::Test {
protected:
    void SetUp() override {
        vek::registry::UseMemoryBackend(true);
        const char* path = std::getenv("PATH");
        oldPath = path ? path : "";
        log = bin.path / "calls.log";
        // The script has the log's path written into it, so `log` must be set before this call.
        WriteFake(0);
        // The fake's directory comes first, so it is found ahead of an installed gsettings.
        setenv("PATH", (bin.path.string() + ":" + oldPath).c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", oldPath.c_str(), 1);
        vek::registry::UseMemoryBackend(false);
    }
    // A gsettings that records its arguments, one a line, and exits with `status`
    // (for the key picture-uri-dark with `darkStatus`).
    void WriteFake(int status, int darkStatus = 0) {
        auto script = bin.path / "gsettings";
        std::ofstream f(script);
        // The arguments arrive as set, schema, key, value, which makes $3 the key. A line of three
        // dashes ends each call in the log.
        f << "#!/bin/sh\n"
          << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" << log.string() << "'\n"
          << "echo --- >> '" << log.string() << "'\n"
          << "[ \"$3\" = picture-uri-dark ] && exit " << darkStatus << "\n"
          << "exit " << status << "\n";
        // The script has to be flushed and no longer open for writing before it is run.
        f.close();
        chmod(script.c_str(), 0755);
    }
    // Each separator line opens a new entry, so the last one is left empty and is dropped: a, b,
    // --- gives {{a, b}}. If no call was logged the result is an empty list.
    std::vector<std::vector<std::string>> Calls() {
        std::vector<std::vector<std::string>> calls(1);
        std::ifstream f(log);
        for (std::string line; std::getline(f, line);) {
            if (line == "---")
                calls.emplace_back();
            else
                calls.back().push_back(line);
        }
        calls.pop_back();
        return calls;
    }
    static std::vector<std::string> Set(const std::string& key, const std::string& value) {
        return {"set", "org.gnome.desktop.background", key, value};
    }
    // Reads a string value back from the desktop key. The bracketed texts stand for a missing key,
    // a missing value and a wrong type, so a failed comparison shows which it was.
    static std::wstring Value(const wchar_t* name) {
        HKEY key;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, KEY_READ, &key) != ERROR_SUCCESS)
            return L"<no key>";
        wchar_t text[16] = {};
        // The size offered is one character short of the zeroed buffer, so the text stays
        // terminated even if the stored data has no terminator.
        DWORD type = 0, size = sizeof text - sizeof(wchar_t);
        LSTATUS r = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
        RegCloseKey(key);
        if (r != ERROR_SUCCESS) return L"<none>";
        return type == REG_SZ ? std::wstring(text) : L"<type>";
    }
    TempDir bin, pictures;
    std::filesystem::path log;
    std::string oldPath;
};

TEST_F(Wallpaper, StyleGoesToTheRegistryAndTheDesktop) {
    // Style 9 is expected to act like style 2, so an unlisted number falls back to stretching.
    struct Case {
        int style;
        const wchar_t* tile;
        const wchar_t* fit;
        const char* option;
    } cases[] = {{0, L"0", L"0", "'centered'"},
                 {1, L"1", L"1", "'wallpaper'"},
                 {2, L"0", L"2", "'stretched'"},
                 {9, L"0", L"2", "'stretched'"}};
    for (const Case& c : cases) {
        // The fake appends to its log, so the calls of the previous case have to go first.
        std::filesystem::remove(log);
        DesktopTargets().SetWallpaper(pictures.Wide("VEK Wallpaper.bmp"), c.style);
        // The space in the file name must become %20, and the value carries its own single quotes,
        // as gsettings reads it as a GVariant string.
        std::string uri = "'file://" + pictures.path.string() + "/VEK%20Wallpaper.bmp'";
        EXPECT_EQ(Calls(), (std::vector<std::vector<std::string>>{Set("picture-options", c.option),
                                                                  Set("picture-uri", uri),
                                                                  Set("picture-uri-dark", uri)}))
            << c.style;
        EXPECT_EQ(Value(L"TileWallpaper"), c.tile) << c.style;
        EXPECT_EQ(Value(L"WallpaperStyle"), c.fit) << c.style;
    }
}

TEST_F(Wallpaper, EmptyPathRemovesTheWallpaperOnly) {
    // Style 2 is passed but must have no effect: with an empty path there is no picture-options
    // call and no registry write.
    DesktopTargets().SetWallpaper(L"", 2);
    EXPECT_EQ(Calls(), (std::vector<std::vector<std::string>>{Set("picture-uri", "''"),
                                                              Set("picture-uri-dark", "''")}));
    EXPECT_EQ(Value(L"WallpaperStyle"), L"<no key>") << "the registry is left alone";
}

TEST_F(Wallpaper, CaptureStageSavesTheFrameAndSetsIt) {
    YvfSettings settings;
    {
        // The path is changed under textLock, and the inner scope releases the lock before the
        // stage runs.
        std::lock_guard<std::mutex> guard(settings.textLock);
        // The name has no extension here; the saved file is expected with .bmp added.
        settings.capturePath = pictures.Wide("VEK_Wallpaper");
    }
    settings.wallpaperStyle = 1;
    settings.captureCount = 1;
    settings.captureMode = CaptureWallpaper;
    YVimgFilterDIB stage(&settings, 16, 8);
    Yv12 pic(16, 8);
    Picture p = pic.Pic();
    stage.Process(p, p, 0);
    EXPECT_TRUE(std::filesystem::exists(pictures.path / "VEK_Wallpaper.bmp"));
    std::string uri = "'file://" + pictures.path.string() + "/VEK_Wallpaper.bmp'";
    EXPECT_EQ(Calls(),
              (std::vector<std::vector<std::string>>{Set("picture-options", "'wallpaper'"),
                                                     Set("picture-uri", uri), Set("picture-uri-dark", uri)}));
    EXPECT_EQ(Value(L"TileWallpaper"), L"1");
}
