/*
 * Gives the layered-window tests their common ground: GDI+ running for the whole program, known
 * settings, files made on the spot and pixels to check. Pixels from a window and from a GDI+
 * bitmap both end up in a Picture, whose premultiplied flag tells the two apart. SavePicture uses
 * that flag to choose the image format. The settings live in the global g_setting, so a fixture
 * has to reset them before each test that depends on them.
 */
#include "LayeredTestSupport.h"

#include "app/GlobalSetting.h"

#include "platform/gdi/LayeredWindows.h"
#include "platform/text/TextConv.h"

#include <QImage>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace layered_test {
namespace {

// GDI+ runs for the whole test program, as it does for the player.
class GdiplusForTests : public ::testing::Environment {
public:
    void SetUp() override {
        uitest::EnsureApp();
        Gdiplus::GdiplusStartupInput input;
        Gdiplus::GdiplusStartup(&token_, &input, nullptr);
    }
    void TearDown() override { Gdiplus::GdiplusShutdown(token_); }

private:
    // Filled by GdiplusStartup and needed again by GdiplusShutdown.
    ULONG_PTR token_ = 0;
};
// Runs during static initialisation, as an environment must be registered before the tests are
// started. Googletest owns the object and deletes it, so nothing here may do so.
const auto* const g_gdiplus = ::testing::AddGlobalTestEnvironment(new GdiplusForTests);

} // namespace

void ResetLayerSettings() {
    // This writes to the global settings directly. Fields not named here keep what an earlier test
    // left, so a setting that a test comes to depend on must be added.
    CGlobalSetting& s = g_setting;
    s.bLayerEditMode = 0;
    s.bLayerShowClock = 0;
    s.bLayerClockPlayingOnly = 0;
    s.nLayerClockFontSize = 24;
    s.nLayerClockCharsPerLine = 72;
    s.nLayerClockSizeMode = 1;
    s.sLayerClockFont.clear();
    s.bLayerClockBold = 0;
    s.nLayerLogoSize = 10;
    s.bLayerShowLogo = 0;
    s.sLayerLogoFile.clear();
    // The format holds a backslash followed by n as two characters, not a line feed.
    s.sLayerClockFormat = L"%D(%W)\\n%h:%m:%s";
    s.bActiveMsg = 1;
    s.msgDrawType = 2;
    s.msgMarginX = 5;
    s.msgMarginY = 5;
    s.msgSpaceChar = 0;
    s.msgSpaceLine = 0;
    s.msgFontStyle.SetDefaults();
    s.bMsgAutoSize = 0;
    s.nCharsInMsgLine = 40;
    s.bActiveSub = 1;
    s.bShowSubEx = 1;
    s.subPosX = 50;
    s.subExPosY = 90;
    s.subMarginX = 0;
    s.subMarginY = 0;
    s.nForceSubCodePage = -1;
    s.nSubExLanguage = 0;
    s.bUseSubExPrefer = 0;
    s.sPreferSubExCode.clear();
    s.bShowChannelWnd = 0;
    s.bShowPlayListWnd = 0;
    s.bBorderlessMode = 0;
    s.nScreenMode = 0;
    s.nWindowAlpha = 100;
    s.nSettingLanguage = 1;
}

std::wstring FreshFolder(const std::wstring& name) {
    const char* home = std::getenv("HOME");
    std::filesystem::path dir = std::filesystem::path(home ? home : "/tmp") / vek::text::WideToUtf8(name);
    // Whatever an earlier run left is wiped. The name must be relative, because joining an
    // absolute path would drop the base folder.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // The closing slash lets callers append a file name directly.
    return vek::text::Utf8ToWide(dir.string()) + L"/";
}

bool WritePng(const std::wstring& path, int w, int h, uint32_t argb) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(argb);
    return image.save(QString::fromStdWString(path), "PNG");
}

void WriteText(const std::wstring& path, const std::string& bytes) {
    // Binary mode keeps the bytes as given, which matters for byte order marks and exact file
    // sizes.
    std::ofstream out(vek::text::WideToUtf8(path), std::ios::binary);
    out << bytes;
}

RECT Picture::Ink(int threshold) const {
    // The box starts inverted and grows with each pixel found. Right and bottom are exclusive: a
    // single pixel at (3, 4) gives {3, 4, 4, 5}.
    RECT r{width, height, -1, -1};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (Alpha(x, y) > threshold) {
                r.left = std::min<LONG>(r.left, x);
                r.top = std::min<LONG>(r.top, y);
                r.right = std::max<LONG>(r.right, x + 1);
                r.bottom = std::max<LONG>(r.bottom, y + 1);
            }
    // Right is still -1 when no pixel passed the threshold. An empty box is returned then, not the
    // inverted one.
    if (r.right < 0) return RECT{0, 0, 0, 0};
    return r;
}

Picture ShownBy(HWND hwnd) {
    Picture p;
    p.pixels = vek::gdi::testing::LayeredContent(hwnd, &p.width, &p.height);
    return p;
}

Picture PixelsOf(Gdiplus::Bitmap& bitmap) {
    Picture p;
    p.premultiplied = false;
    p.width = static_cast<int>(bitmap.GetWidth());
    p.height = static_cast<int>(bitmap.GetHeight());
    // The pixels are allocated and zeroed before the lock, so a failed lock yields a fully
    // transparent picture of the right size.
    p.pixels.resize(static_cast<size_t>(p.width) * p.height);
    Gdiplus::Rect all(0, 0, p.width, p.height);
    Gdiplus::BitmapData data{};
    if (bitmap.LockBits(&all, Gdiplus::ImageLockModeRead, PixelFormat32bppARGB, &data) != Gdiplus::Ok)
        return p;
    // Rows are copied one at a time because the stride can differ from width times 4 and can be
    // negative, hence the signed offset.
    for (int y = 0; y < p.height; ++y)
        std::memcpy(&p.pixels[static_cast<size_t>(y) * p.width],
                    static_cast<const uint8_t*>(data.Scan0) + static_cast<ptrdiff_t>(y) * data.Stride,
                    static_cast<size_t>(p.width) * 4);
    bitmap.UnlockBits(&data);
    return p;
}

std::string SavePicture(const Picture& picture, const std::string& name) {
    const char* dir = std::getenv("VEK_SCREENSHOT_DIR");
    const char* home = std::getenv("HOME");
    const std::string path = std::string(dir ? dir : (home ? home : "/tmp")) + "/" + name;
    // QImage uses the given pixels in place without copying them, so the picture has to outlive
    // the image.
    QImage image(reinterpret_cast<const uchar*>(picture.pixels.data()), picture.width, picture.height,
                 picture.width * 4,
                 picture.premultiplied ? QImage::Format_ARGB32_Premultiplied : QImage::Format_ARGB32);
    image.save(QString::fromStdString(path), "PNG");
    return path;
}

} // namespace layered_test
