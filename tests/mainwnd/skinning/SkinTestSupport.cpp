/*
 * Gives the skin tests their raw material: skin folders written to disk, pictures of windows with
 * simple measures on them, and settings that start out the same for each test. A UserSkin writes
 * the text it is given, usually from SmallSkinXml, below the folder from UserSkinsFolder and
 * deletes it when destroyed. CaptureWindow saves a picture under the path from ScreenFile and
 * reads it back for the two pixel counts. The settings are global, so a test makes its own changes
 * after ResetSettingsForSkinTests.
 */
#include "tests/mainwnd/skinning/SkinTestSupport.h"

#include "app/GlobalSetting.h"
#include "platform/core/Folders.h"
#include "platform/text/TextConv.h"
#include "platform/user/UserLayer.h"
#include "tests/platform/media/MediaTestSupport.h"
#include "tests/platform/ui/UiTestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

namespace skintest {

namespace {

// Capturing the real screen takes a display, Qt running on xcb and the `import` program. The null
// check on `platform` must come before the std::string is built from it.
bool OnXScreen() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    return std::getenv("DISPLAY") && platform && std::string(platform) == "xcb" && mediatest::HaveProgram("import");
}

} // namespace

// An empty VEK_SCREENSHOT_DIR counts as unset. Without HOME the pictures go to /tmp/screenshots.
std::string ScreenFile(const std::string& name) {
    const char* folder = std::getenv("VEK_SCREENSHOT_DIR");
    const char* home = std::getenv("HOME");
    const std::string dir =
        folder && *folder ? std::string(folder) : std::string(home ? home : "/tmp") + "/screenshots";
    std::filesystem::create_directories(dir);
    return dir + "/" + name;
}

// Returns a null image when the capture fails, so callers should test isNull() before reading
// pixels.
QImage CaptureWindow(HWND hwnd, const std::string& name) {
    const std::string path = ScreenFile(name);
    RECT r{};
    ::GetWindowRect(hwnd, &r);
    if (OnXScreen()) {
        // Builds the form WIDTHxHEIGHT+X+Y: a window from (60, 60) to (860, 560) gives
        // "800x500+60+60".
        const std::string crop = std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top) + "+" +
                                 std::to_string(r.left) + "+" + std::to_string(r.top);
        if (mediatest::Run({"import", "-window", "root", "-crop", crop, path}).exitCode != 0) return {};
    } else if (!uitest::SaveScreenshot(hwnd, path)) {
        return {};
    }
    return QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32);
}

int DifferingPixels(const QImage& a, const QImage& b) {
    // Pictures of different sizes give -1, which is not a count, so a test for "no more than n"
    // must rule it out.
    if (a.size() != b.size()) return -1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            // The three channel differences are added up: 8 in each makes 24 and still counts as
            // equal, 25 does not.
            if (std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q)) > 24)
                ++n;
        }
    return n;
}

int CoarseColourCount(const QImage& image) {
    std::set<QRgb> colours;
    // Looks at every second pixel of every second row and keeps the upper four bits of each
    // channel, so #1B1F24 becomes 0x101020 and close shades fall together. A null image gives 0.
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) colours.insert(image.pixel(x, y) & 0xF0F0F0);
    return static_cast<int>(colours.size());
}

std::wstring UserSkinsFolder() {
    // Adds the name without a separator, so the mirror path has to end in one.
    const std::wstring folder = vek::UserMirrorFolder() + L"SKINS";
    std::filesystem::create_directories(vek::text::WideToUtf8(folder));
    return folder;
}

UserSkin::UserSkin(const std::wstring& name, const std::string& skinXml) : folder_(UserSkinsFolder() + L"/" + name) {
    std::filesystem::create_directories(vek::text::WideToUtf8(folder_));
    Add(L"SKIN.XML", skinXml);
}

UserSkin::~UserSkin() {
    std::error_code ec;
    // The error_code form does not throw when removal fails, which matters in a destructor.
    std::filesystem::remove_all(vek::text::WideToUtf8(folder_), ec);
}

// Makes missing subfolders and replaces a file of the same name. Binary mode keeps the bytes as
// given.
void UserSkin::Add(const std::wstring& relative, const std::string& bytes) {
    const std::filesystem::path p(vek::text::WideToUtf8(folder_ + L"/" + relative));
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// The attributes and extra controls are pasted in unescaped, so they must be well-formed XML.
// Extra controls come just before the video host and can use the IDs defined here that no control
// has yet, such as SKIN_TOTAL or SKIN_LIST.
std::string SmallSkinXml(const std::string& rootAttributes, const char* mainWindowAttributes,
                         const std::string& extraControls) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<YXSkin " + rootAttributes + ">\n";
    if (mainWindowAttributes) xml += std::string("  <MainWindow ") + mainWindowAttributes + "/>\n";
    xml += R"(  <SkinWindow Width="400" Height="300" BkgndColor="#203040" ResizeBorder="true">
    <PreDefine>
      <DefineControlID ID="SKIN_SEEK" Value="200"/>
      <DefineControlID ID="SKIN_VOLUME" Value="201"/>
      <DefineControlID ID="SKIN_VIDEO" Value="500"/>
      <DefineControlID ID="SKIN_FRAME_TOP" Value="502"/>
      <DefineControlID ID="SKIN_FRAME_LEFT" Value="503"/>
      <DefineControlID ID="SKIN_FRAME_RIGHT" Value="504"/>
      <DefineControlID ID="SKIN_FRAME_BOTTOM" Value="505"/>
      <DefineControlID ID="SKIN_VOLUME_REVERSE" Value="210"/>
      <DefineControlID ID="SKIN_TOTAL" Value="306"/>
      <DefineControlID ID="SKIN_LIST" Value="400"/>
      <DefineControlID ID="SKIN_OPACITY" Value="321"/>
      <DefineControlID ID="SKIN_DMB" Value="206"/>
    </PreDefine>
    <ControlDefine>
      <StaticControl ID="SKIN_FRAME_TOP" Align="top" Height="24" StaticControlType="color" ControlColor="#C03030"/>
      <StaticControl ID="SKIN_FRAME_BOTTOM" Align="bottom" Height="40" StaticControlType="color" ControlColor="#30C030">
        <SliderControl ID="SKIN_SEEK" Align="top" Height="12"/>
        <SliderControl ID="SKIN_VOLUME" Align="client"/>
      </StaticControl>
      <StaticControl ID="SKIN_FRAME_LEFT" Align="left" Width="6" StaticControlType="color" ControlColor="#3030C0"/>
      <StaticControl ID="SKIN_FRAME_RIGHT" Align="right" Width="8" StaticControlType="color" ControlColor="#3030C0"/>
)" + extraControls + R"(      <WindowControl ID="SKIN_VIDEO" Align="client"/>
    </ControlDefine>
  </SkinWindow>
</YXSkin>
)";
    return xml;
}

void ResetSettingsForSkinTests() {
    mainwndtest::UseEnglishTexts();
    // Has to come before the assignments below, or the defaults would overwrite them.
    g_setting.Reset(false);
    g_setting.bNoticeNoSoundCard = 0;
    g_setting.bRecentPlayList = 0;
    g_setting.bSkinRandom = 0;
    g_setting.bLogoRandom = 0;
    g_setting.bShowTrayIcon = 0;
}

} // namespace skintest
