// The control's in-place skin in this process: the built-in skin and the
// controls it binds, the user-interface mode, the state pictures, the refresh
// timer's texts and sliders, the volume and seek sliders, the information
// field's texts and the full-screen control bar.

#include "vekx/VekXCtrl.h"

#include "app/RegisteredMessages.h"
#include "engine/GraphMain.h"
#include "engine/GraphStandard.h"
#include "engine/SuiteFilters.h"
#include "engine/VideoWnd.h"
#include "platform/core/Folders.h"
#include "platform/text/TextConv.h"
#include "platform/user/QtBackend.h"
#include "platform/user/UserLayer.h"
#include "skin/YXConSlider.h"
#include "skin/YXConStatic.h"
#include "skin/YXSubBitmap.h"
#include "skin/YXWindowMain.h"
#include "tests/engine/GatedHttpServer.h"
#include "tests/vekx/VekxTestSupport.h"
#include "tools/vekxhost/VekxHost.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <typeinfo>
#include <fstream>
#include <iterator>

namespace vekxskin_test {

VARIANT Text(const std::wstring& text) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return v;
}

VARIANT Long(long value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

RECT WindowRectIn(HWND window, HWND parent) {
    RECT r{};
    GetWindowRect(window, &r);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

class VekXCtrlSkin : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* bin = std::getenv("VEK_BIN_DIR"))
            SetSuiteModuleFolder(vek::text::Utf8ToWide(bin) + L"/");
        control = new CVekXCtrl;
        control->AddRef(); // ours, for looking inside
        ASSERT_EQ(host.Adopt(static_cast<IDispatch*>(control), params), S_OK);
        window = control->GetSafeHwnd();
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override {
        host.Destroy();
        if (control) control->Release();
        SetSuiteModuleFolder(L"");
    }
    void Put(const std::wstring& name, VARIANT value) {
        EXPECT_EQ(host.Put(name, value), S_OK);
        VariantClear(&value);
    }
    bool Visible(int id) {
        YXConBase* c = control->SkinControl(id);
        return c && c->visible;
    }
    void FireTimer(UINT_PTR id) { SendMessageW(window, WM_TIMER, id, 0); }
    // Opens a generated clip and waits until it plays.
    bool OpenClip(const std::string& name, const std::string& source) {
        if (!vekx_test::HaveProgram("ffmpeg")) return false;
        clip = dir.Path(name);
        if (vekx_test::RunProgram({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", source, "-c:v",
                                   "libx264", "-pix_fmt", "yuv420p", clip}) != 0)
            return false;
        Put(L"Url", Text(vek::text::Utf8ToWide(clip)));
        if (host.Call(L"play", {}, nullptr) != S_OK) return false;
        return host.PumpUntil([&] { return control->GetPlayState() == 4; }, 10000);
    }

    std::vector<std::pair<std::wstring, std::wstring>> params;
    vekx_test::TempDir dir;
    std::string clip;
    vekxhost::Host host;
    CVekXCtrl* control = nullptr;
    HWND window = nullptr;
};

TEST_F(VekXCtrlSkin, BuildsTheBuiltInSkinAroundTheVideo) {
    YXWindowMain* skin = control->SkinWindow();
    ASSERT_NE(skin, nullptr);
    ASSERT_NE(skin->m_hWnd, nullptr);
    for (int id : {500, 502, 503, 504, 505, 506, 200, 201, 303, 305, 32769, 32773})
        EXPECT_NE(control->SkinControl(id), nullptr) << id;
    // The description has no position/length field: it stays unbound.
    EXPECT_EQ(control->SkinControl(304), nullptr);
    // The skin fills the control; the video window sits inside the movie
    // area, between the frames and above the control panel.
    RECT client{}, skinRect{};
    GetClientRect(window, &client);
    GetClientRect(skin->m_hWnd, &skinRect);
    EXPECT_EQ(skinRect.right, client.right);
    EXPECT_EQ(skinRect.bottom, client.bottom);
    const RECT video = WindowRectIn(control->VideoWindow()->m_hWnd, window);
    EXPECT_EQ(video.left, 1);
    EXPECT_EQ(video.top, 1);
    EXPECT_EQ(video.right, client.right - 1);
    EXPECT_EQ(video.bottom, client.bottom - 49);
    // The volume slider shows the stored volume on the 0-100 scale.
    YXConSlider* volume = control->SkinSlider(201);
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->maximum, 100);
    EXPECT_EQ(volume->GetPos(), 50);
}

// The control's skin reads its picture files with the control's own
// loaders (JPEG, then PNG, then BMP): each of those loads with its colours,
// what only a general picture decoder reads (a GIF) does not.
TEST_F(VekXCtrlSkin, SkinPicturesAreReadByTheControlsLoaders) {
    YXWindowMain* skin = control->SkinWindow();
    ASSERT_NE(skin, nullptr);
    const YXWindowMain::PictureFileReader& reader = skin->GetPictureFileReader();
    ASSERT_TRUE(reader) << "the skin decodes its pictures itself";
    // The built-in skin's pictures came through it.
    ASSERT_NE(skin->LoadImage(L"BTN_PLAY.BMP"), nullptr);

    vekx_test::TempDir dir;
    struct Case {
        const char* name;
        const char* pixFmt;
        bool loads;
    };
    const Case cases[] = {{"p.jpg", "yuvj444p", true},
                          {"p.png", "rgb24", true},
                          {"p.bmp", "bgr24", true},
                          {"p.gif", "pal8", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Path(c.name);
        if (vekx_test::RunProgram({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                   "color=c=0x2040C0:s=8x6", "-frames:v", "1", "-pix_fmt", c.pixFmt, path}) !=
            0)
            GTEST_SKIP() << "ffmpeg cannot make the picture";
        YXSubBitmap picture;
        EXPECT_EQ(reader(vek::text::Utf8ToWide(path), picture), c.loads);
        if (!c.loads) {
            EXPECT_FALSE(picture.HasSurface());
            continue;
        }
        ASSERT_TRUE(picture.HasSurface());
        EXPECT_EQ(picture.width, 8);
        EXPECT_EQ(picture.height, 6);
        const DWORD pixel = picture.PixelAt(4, 3);
        EXPECT_EQ(pixel >> 24, 0xFFu) << "opaque";
        EXPECT_NEAR(int((pixel >> 16) & 0xFF), 0x20, 6);
        EXPECT_NEAR(int((pixel >> 8) & 0xFF), 0x40, 6);
        EXPECT_NEAR(int(pixel & 0xFF), 0xC0, 6);
    }
}

TEST_F(VekXCtrlSkin, NudeModeOnlyWhenWrittenExactly) {
    struct Case {
        const wchar_t* mode;
        bool nude;
    } cases[] = {{L"-mode:nude", true}, {L"-MODE:NUDE", false},  {L"-mode:normal", false},
                 {L"", false},          {L"-mode:nude ", false}, {L"-mode:nude", true}};
    for (const Case& c : cases) {
        Put(L"UiMode", Text(c.mode));
        EXPECT_EQ(control->IsNude(), c.nude) << vekx_test::Utf8(c.mode);
        for (int id : {502, 503, 504, 505})
            EXPECT_EQ(Visible(id), !c.nude) << vekx_test::Utf8(c.mode) << " " << id;
        // Nude: the video fills the whole control.
        RECT client{};
        GetClientRect(window, &client);
        const RECT video = WindowRectIn(control->VideoWindow()->m_hWnd, window);
        if (c.nude) {
            EXPECT_EQ(video.left, 0);
            EXPECT_EQ(video.top, 0);
            EXPECT_EQ(video.right, client.right);
            EXPECT_EQ(video.bottom, client.bottom);
        } else {
            EXPECT_EQ(video.bottom, client.bottom - 49);
        }
    }
}

TEST_F(VekXCtrlSkin, NudeModeFromThePageParamsAndAfterFullScreen) {
    TearDown();
    params = {{L"UiMode", L"-mode:nude"}};
    SetUp();
    EXPECT_TRUE(control->IsNude());
    EXPECT_FALSE(Visible(505));
    Put(L"FullScreen", Long(1));
    Put(L"FullScreen", Long(0));
    for (int id : {502, 503, 504, 505})
        EXPECT_FALSE(Visible(id)) << id;
}

TEST_F(VekXCtrlSkin, StatusTextsGoToTheInformationFieldAndClear) {
    auto* info = control->SkinStatic(303);
    ASSERT_NE(info, nullptr);
    // Mute toggles only with a graph object; the field shows the texts.
    SendMessageW(window, WM_COMMAND, CVekXCtrl::kCmdMute, 0);
    EXPECT_EQ(info->GetTextRef(), L"Mute On");
    EXPECT_EQ(control->StatusText(), L"Mute On");
    EXPECT_EQ(control->ButtonFrame(32773), 1);
    // Timer 3 clears the field only, timer 4 the text over the video only.
    FireTimer(3);
    EXPECT_EQ(info->GetTextRef(), L"");
    EXPECT_EQ(control->StatusText(), L"Mute On");
    FireTimer(4);
    EXPECT_EQ(control->StatusText(), L"");
    SendMessageW(window, WM_COMMAND, CVekXCtrl::kCmdMute, 0);
    EXPECT_EQ(info->GetTextRef(), L"Mute Off");
    EXPECT_EQ(control->ButtonFrame(32773), 0);
}

TEST_F(VekXCtrlSkin, VolumeClampsAndTheSliderFollows) {
    struct Case {
        long put;
        long volume;
    } cases[] = {{150, 100}, {-3, 0}, {99, 99}, {100, 100}, {37, 37}, {0, 0}};
    for (const Case& c : cases) {
        Put(L"Volume", Long(c.put));
        VARIANT v;
        VariantInit(&v);
        ASSERT_EQ(host.Get(L"Volume", &v), S_OK);
        EXPECT_EQ(v.lVal, c.volume) << c.put;
        EXPECT_EQ(control->SkinSlider(201)->GetPos(), c.volume) << c.put;
    }
    // The first change after creation shows no text, the later ones do.
    EXPECT_EQ(control->InfoText(), L"Volume :   0 %");
    // Dragging the volume slider sets the volume.
    SendMessageW(window, WM_YXCONSLIDER_POSCHANGE, 64, 201);
    EXPECT_EQ(control->GetVolume(), 64);
    EXPECT_EQ(control->InfoText(), L"Volume :  64 %");
    // Wheel up and the Down key move by five; Down unmutes.
    SendMessageW(window, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
    EXPECT_EQ(control->GetVolume(), 69);
    SendMessageW(window, WM_COMMAND, CVekXCtrl::kCmdMute, 0);
    ASSERT_TRUE(control->GetMute());
    SendMessageW(window, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), 0);
    EXPECT_EQ(control->GetVolume(), 64);
    EXPECT_FALSE(control->GetMute());
    // The refresh puts a slider that was moved elsewhere back on the volume.
    control->SkinSlider(201)->SetPos(10);
    FireTimer(1);
    EXPECT_EQ(control->SkinSlider(201)->GetPos(), 64);
}

TEST_F(VekXCtrlSkin, StatePicturesAndTimeTextsFollowPlayback) {
    EXPECT_EQ(control->StateImageIndex(), 0);
    if (!OpenClip("state.mp4", "testsrc=size=160x120:rate=25:duration=8"))
        GTEST_SKIP() << "ffmpeg or playback";
    // The pictures follow the notifications.
    EXPECT_TRUE(host.PumpUntil([&] { return control->StateImageIndex() == 1; }, 5000));
    EXPECT_EQ(control->ButtonFrame(32769), 1);
    ASSERT_EQ(host.Call(L"pause", {}, nullptr), S_OK);
    EXPECT_TRUE(host.PumpUntil([&] { return control->StateImageIndex() == 2; }, 5000));
    EXPECT_EQ(control->ButtonFrame(32769), 0);
    // The refresh: the seek bar's range and knob and the position text.
    VARIANT at = Long(0);
    at.vt = VT_R8;
    at.dblVal = 3.4;
    Put(L"CurrentPosition", at);
    FireTimer(1);
    YXConSlider* seek = control->SkinSlider(200);
    ASSERT_NE(seek, nullptr);
    EXPECT_EQ(seek->maximum, 8);
    EXPECT_EQ(seek->GetPos(), 3);
    EXPECT_EQ(seek->restrictOn, 1);
    EXPECT_EQ(control->SkinStatic(305)->GetTextRef(), L"00:00:03");
    // Dragging the seek bar seeks and tells where to.
    SendMessageW(window, WM_YXCONSLIDER_POSCHANGE, 6, 200);
    EXPECT_EQ(control->InfoText(), L"Seeking / 00:00:06 (75.0%)");
    ASSERT_EQ(host.Call(L"stop", {}, nullptr), S_OK);
    EXPECT_TRUE(host.PumpUntil([&] { return control->StateImageIndex() == 3; }, 5000));
    SendMessageW(window, WM_COMMAND, CVekXCtrl::kCmdCloseAll, 0);
    host.PumpUntil([&] { return control->GetPlayState() == 0; }, 5000);
    FireTimer(1);
    EXPECT_EQ(seek->restrictOn, 0);
}

// An AVI on a web server plays while it downloads. When playback comes close
// to the end of what has arrived, the information field tells the time left
// and the control pauses; it plays on by itself once more has come. A download
// that breaks off is told to the page (VekxError 4098).
class VekXCtrlDownload : public VekXCtrlSkin {
protected:
    // A 12-second AVI; empty without ffmpeg.
    std::vector<uint8_t> MovieAvi() {
        if (!vekx_test::HaveProgram("ffmpeg")) return {};
        const std::string avi = dir.Path("download.avi");
        if (vekx_test::RunProgram({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                   "testsrc2=size=320x240:rate=25:duration=12", "-f", "lavfi", "-i",
                                   "sine=frequency=440:sample_rate=22050:duration=12", "-c:v", "mpeg4", "-q:v", "4",
                                   "-c:a", "pcm_s16le", avi}) != 0)
            return {};
        std::ifstream in(avi, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(VekXCtrlDownload, PausesWithTheTimeLeftWhenItCatchesUpAndPlaysOn) {
    const std::vector<uint8_t> body = MovieAvi();
    if (body.empty()) GTEST_SKIP() << "ffmpeg";
    enginetest::GatedServer server(body);
    ASSERT_TRUE(server.Listening());
    server.Allow(body.size() * 4 / 10);
    Put(L"Url", Text(server.Url()));
    ASSERT_EQ(host.Call(L"play", {}, nullptr), S_OK);
    ASSERT_TRUE(host.PumpUntil([&] { return control->GetPlayState() == 4; }, 15000));
    EXPECT_EQ(control->GetMediaFormat(), L"avis");
    // Playback catches up with the download: the time left, then the pause.
    const std::wstring notice = L"Remaining buffering time : ";
    std::wstring seen;
    ASSERT_TRUE(host.PumpUntil(
        [&] {
            if (control->StatusText().rfind(notice, 0) == 0) seen = control->StatusText();
            return control->GetPlayState() == 3;
        },
        20000));
    EXPECT_FALSE(seen.empty()) << "no notice of the time left";
    EXPECT_EQ(seen.substr(seen.size() - 4), L" Sec");
    host.Pump(1500);
    EXPECT_EQ(control->GetPlayState(), 3) << "played on without more of the file";
    // The rest comes: it plays on by itself.
    server.Allow(body.size());
    EXPECT_TRUE(host.PumpUntil([&] { return control->GetPlayState() == 4; }, 20000));
    EXPECT_GT(control->GetCurrentPosition(), 1.0);
}

TEST_F(VekXCtrlDownload, ADownloadThatBreaksOffIsToldToThePage) {
    const std::vector<uint8_t> body = MovieAvi();
    if (body.empty()) GTEST_SKIP() << "ffmpeg";
    enginetest::GatedServer server(body);
    server.Allow(body.size());
    server.FailAt(body.size() / 2);
    Put(L"Url", Text(server.Url()));
    ASSERT_EQ(host.Call(L"play", {}, nullptr), S_OK);
    ASSERT_TRUE(host.WaitForEvent(L"VekxError", 20000));
    for (const vekxhost::Event& event : host.events)
        if (event.name == L"VekxError") EXPECT_EQ(event.args, std::vector<LONG>{4098});
    // A close while the server is gone ends at once.
    SendMessageW(window, WM_COMMAND, CVekXCtrl::kCmdCloseAll, 0);
    EXPECT_EQ(control->GetPlayState(), 0);
}

// A capture reads an AVI on a web server with the standard graph, not with
// the graph that plays it while it downloads, and writes its frame.
TEST_F(VekXCtrlDownload, ACaptureReadsANetworkAviWithTheStandardGraph) {
    const std::vector<uint8_t> body = MovieAvi();
    if (body.empty()) GTEST_SKIP() << "ffmpeg";
    enginetest::GatedServer server(body);
    ASSERT_TRUE(server.Listening());
    server.Allow(body.size());
    wchar_t pictures[MAX_PATH] = {};
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_MYPICTURES | CSIDL_FLAG_CREATE, nullptr, 0, pictures), S_OK);
    const std::filesystem::path shot = std::filesystem::path(std::wstring(pictures)) / L"VekX" / L"net-capture.jpg";
    std::filesystem::remove(shot);
    for (const std::wstring& address : {server.Url(), L"avis" + server.Url().substr(4)}) {
        SCOPED_TRACE(vek::text::WideToUtf8(address));
        VARIANT result;
        VariantInit(&result);
        ASSERT_EQ(host.Call(L"AsyncCapture", {Text(address), Text(L"net-capture.jpg"), Long(1)}, &result), S_OK);
        EXPECT_EQ(result.vt == VT_I4 ? result.lVal : result.boolVal != 0, 1);
        // The source opens off the container's thread; the frame follows the open.
        EXPECT_TRUE(host.PumpUntil([&] { return std::filesystem::exists(shot); }, 15000));
        CGraphMain* graph = control->CurrentGraph();
        ASSERT_NE(graph, nullptr);
        EXPECT_EQ(typeid(*graph), typeid(CGraphStandard));
        EXPECT_EQ(control->GetMediaFormat(), L"avis");
        std::filesystem::remove(shot);
        SendMessageW(window, WM_COMMAND, CVekXCtrl::kCmdCloseAll, 0);
    }
}

TEST_F(VekXCtrlSkin, FullScreenControlBarFollowsTheMouseAndKeys) {
    Put(L"FullScreen", Long(1));
    ASSERT_FALSE(Visible(505));
    RECT client{};
    GetClientRect(window, &client);
    auto moveTo = [&](int x, int y) {
        POINT pt{x, y};
        ClientToScreen(window, &pt);
        SetCursorPos(pt.x, pt.y);
        SendMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
    };
    // The lowest 1.5 panel heights show it, the middle hides it, the top band keeps it.
    moveTo(client.right / 2, client.bottom - 60);
    EXPECT_TRUE(Visible(505));
    moveTo(client.right / 2, 0);
    EXPECT_TRUE(Visible(505));
    moveTo(client.right / 2, client.bottom / 2);
    EXPECT_FALSE(Visible(505));
    moveTo(client.right / 2 + 3, 0);
    EXPECT_FALSE(Visible(505));
    // A key action pins it for 3 s whatever the mouse does; timer 54 ends that.
    SendMessageW(window, WM_COMMAND, CVekXCtrl::kCmdRewind, 0);
    EXPECT_TRUE(Visible(505));
    EXPECT_TRUE(control->ControlBarPinned());
    moveTo(client.right / 2, client.bottom / 2 + 5);
    EXPECT_TRUE(Visible(505));
    FireTimer(54);
    EXPECT_FALSE(control->ControlBarPinned());
    EXPECT_FALSE(Visible(505));
    // Back in the page the frames and the panel show again, also when the
    // panel was pinned; the pin's end does not hide it there.
    SendMessageW(window, WM_COMMAND, CVekXCtrl::kCmdRewind, 0);
    Put(L"FullScreen", Long(0));
    for (int id : {502, 503, 504, 505})
        EXPECT_TRUE(Visible(id)) << id;
    FireTimer(54);
    EXPECT_TRUE(Visible(505));
    // In the page the keys do not pin the panel.
    SendMessageW(window, WM_COMMAND, CVekXCtrl::kCmdForward, 0);
    EXPECT_FALSE(control->ControlBarPinned());
}

// What the control shows, as a person would see it; kept in
// $VEK_SCREENSHOT_DIR when that is set.
QImage Picture(HWND window, const char* name) {
    QWidget* widget = vek::user::WidgetForWindow(window);
    if (!widget) return {};
    UpdateWindow(window);
    QImage image = widget->grab().toImage();
    if (const char* folder = std::getenv("VEK_SCREENSHOT_DIR"))
        image.save(QString::fromUtf8(folder) + QLatin1Char('/') + QLatin1String(name), "PNG");
    return image;
}

// The skin's panel ground (dark slate) against the picture's colours.
bool IsPanelColour(QRgb pixel) {
    return qRed(pixel) < 0x50 && qGreen(pixel) < 0x58 && qBlue(pixel) < 0x60 && qBlue(pixel) >= qRed(pixel);
}

// The same control drawn by the Qt back end.
class VekXCtrlSkinQt : public VekXCtrlSkin {
protected:
    void SetUp() override {
        static QApplication* app = [] {
            if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return existing;
            if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
            static int argc = 1;
            static char name[] = "test_vekx";
            static char* argv[] = {name, nullptr};
            return new QApplication(argc, argv);
        }();
        (void)app;
        ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Qt));
        VekXCtrlSkin::SetUp();
    }
    void TearDown() override {
        VekXCtrlSkin::TearDown();
        vek::user::SelectBackend(vek::user::Backend::Headless);
    }
};

TEST_F(VekXCtrlSkinQt, PanelShowsBelowTheVideoAndNudeModeShowsTheVideoAlone) {
    if (!OpenClip("look.mp4", "color=c=0xE02020:size=160x120:rate=25:duration=20"))
        GTEST_SKIP() << "ffmpeg or playback";
    host.Pump(700);
    ASSERT_EQ(host.Call(L"pause", {}, nullptr), S_OK);
    host.PumpUntil([&] { return control->GetPlayState() == 3; }, 5000);
    host.Pump(300);
    QImage page = Picture(window, "vekx-skin-page.png");
    ASSERT_FALSE(page.isNull());
    // Red video above, the panel in the lowest 49 rows, the state text in it.
    EXPECT_GT(qRed(page.pixel(page.width() / 2, page.height() / 3)), 0xA0);
    EXPECT_TRUE(IsPanelColour(page.pixel(page.width() / 2, page.height() - 20)));
    EXPECT_TRUE(IsPanelColour(page.pixel(page.width() / 2, page.height() - 3)));
    Put(L"UiMode", Text(L"-mode:nude"));
    host.Pump(300);
    QImage nude = Picture(window, "vekx-skin-nude.png");
    ASSERT_FALSE(nude.isNull());
    // The picture keeps its proportions: its middle column reaches the bottom.
    EXPECT_GT(qRed(nude.pixel(nude.width() / 2, nude.height() - 20)), 0xA0);
}

QImage g_framePicture;
void CALLBACK GrabFrame(HWND, UINT, UINT_PTR id, DWORD) {
    HWND frame = FindWindowW(nullptr, L"VekPlayerX Control Properties");
    if (!frame) return;
    KillTimer(nullptr, id);
    g_framePicture = Picture(frame, "vekx-property-frame.png");
    PostMessageW(frame, WM_COMMAND, IDOK, 0);
}

TEST_F(VekXCtrlSkinQt, PropertyFrameShowsThePage) {
    IOleObject* object = nullptr;
    ASSERT_EQ(
        static_cast<IDispatch*>(control)->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object)),
        S_OK);
    g_framePicture = QImage();
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, GrabFrame);
    EXPECT_EQ(object->DoVerb(OLEIVERB_PROPERTIES, nullptr, nullptr, 0, nullptr, nullptr), S_OK);
    KillTimer(nullptr, timer);
    object->Release();
    ASSERT_FALSE(g_framePicture.isNull());
    // A window wider than the page's 250 dialog units, with its buttons.
    EXPECT_GT(g_framePicture.width(), 300);
    EXPECT_GT(g_framePicture.height(), 100);
}

} // namespace vekxskin_test
