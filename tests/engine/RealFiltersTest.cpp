// Real media through the file graph as the player builds it: the program's
// default renderer choice, a video window, the video decoder filter module
// and the renderer module's presenter for the picture, the audio filter and
// the chosen audio device for the sound.

#include "engine/GraphStandard.h"
#include "engine/SuiteFilters.h"
#include "engine/VideoWnd.h"

#include "app/RegisteredMessages.h"
#include "filters/yrf/IVMRAllocatorPresenter.h"
#include "platform/dshow/testing/Harness.h"
#include "platform/user/QtBackend.h"
#include "platform/user/UserLayer.h"
#include "platform/user/WinUser.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/platform/dshow/TestFilters.h"
#include "tests/platform/media/MediaTestSupport.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace realfilterstest {

using enginetest::MessageWindow;
using vek::ComPtr;
using vek::dshow::testing::RecordingSink;

// {3C1B7E52-95A4-4D0F-8E21-6B0A9D4C7F13}
VEK_GUID(CLSID_RealFiltersSpeaker, 0x3C1B7E52, 0x95A4, 0x4D0F, 0x8E, 0x21, 0x6B, 0x0A, 0x9D, 0x4C, 0x7F, 0x13);
constexpr int kWidth = 320, kHeight = 240;
constexpr int kSampleRate = 44100;

ATOM HostClass() {
    static const ATOM atom = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = L"RealFiltersHost";
        return RegisterClassW(&wc);
    }();
    return atom;
}

// The first filter downstream of the output pin, or null.
ComPtr<IBaseFilter> Downstream(IBaseFilter* filter) {
    ComPtr<IBaseFilter> next;
    ComPtr<IEnumPins> pins;
    if (!filter || FAILED(filter->EnumPins(&pins))) return next;
    ComPtr<IPin> pin;
    while (pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
        PIN_DIRECTION direction;
        ComPtr<IPin> peer;
        if (FAILED(pin->QueryDirection(&direction)) || direction != PINDIR_OUTPUT ||
            FAILED(pin->ConnectedTo(&peer)) || !peer)
            continue;
        PIN_INFO info{};
        if (SUCCEEDED(peer->QueryPinInfo(&info)) && info.pFilter) next.Attach(info.pFilter);
        return next;
    }
    return next;
}

// The player's pieces: a window holding the video window, the file graph
// with the settings the program starts with, and a recording stand-in for
// the sound device, chosen as a user chooses an output device.
class RealFilters : public ::testing::Test {
protected:
    void SetUp() override {
        previousBackend = vek::user::ActiveBackend();
        if (backend == vek::user::Backend::Qt) EnsureQtApplication();
        ASSERT_TRUE(vek::user::SelectBackend(backend));
        speakerRegistration = std::make_unique<dshowtest::ScopedRegistration>(
            CLSID_RealFiltersSpeaker, L"Real Filters Speaker", MERIT_DO_NOT_USE,
            std::vector<vek::dshow::FilterPin>{dshowtest::InputPin(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, true)},
            [this] {
                RecordingSink* object = nullptr;
                ComPtr<IBaseFilter> sink = RecordingSink::Create(
                    [](const CMediaType& type) {
                        // What a sound device takes: uncompressed samples only.
                        return type.majortype == MEDIATYPE_Audio && type.formattype == FORMAT_WaveFormatEx &&
                               (type.subtype == MEDIASUBTYPE_PCM || type.subtype == MEDIASUBTYPE_IEEE_FLOAT);
                    },
                    true, &object);
                object->SetClassID(CLSID_RealFiltersSpeaker);
                speaker = object;
                return sink;
            },
            CLSID_AudioRendererCategory);
        settings = std::make_unique<CGlobalSetting>();
        settings->Reset(false);
        settings->bSeekbarThumbnailImg = 0;
        ASSERT_TRUE(ChooseSpeaker());
        messages = std::make_unique<MessageWindow>();
        HostClass();
        host = CreateWindowExW(0, L"RealFiltersHost", L"player", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight,
                               nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(host);
        window = std::make_unique<CVideoWnd>(settings.get());
        ASSERT_TRUE(window->CreateVideoWindow(CWnd::FromHandle(host), RECT{0, 0, kWidth, kHeight}));
        graph = std::make_unique<CGraphStandard>(&testHost, settings.get());
        window->AttachGraph(graph.get());
    }
    void TearDown() override {
        if (graph) graph->CloseGraph();
        if (window) window->AttachGraph(nullptr);
        graph.reset();
        window.reset();
        if (host) DestroyWindow(host);
        speakerRegistration.reset();
        messages.reset();
        // The rest of the program's tests run on the back end they started with.
        if (previousBackend != backend) vek::user::SelectBackend(previousBackend);
    }
    // Off screen unless the environment names a platform.
    static void EnsureQtApplication() {
        static QApplication* app = [] {
            if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
            static int argc = 1;
            static char name[] = "test_engine";
            static char* argv[] = {name, nullptr};
            return QApplication::instance() ? nullptr : new QApplication(argc, argv);
        }();
        (void)app;
    }
    // The stand-in's entry in the audio renderer category, as the options
    // page stores a chosen device.
    bool ChooseSpeaker() {
        ComPtr<ICreateDevEnum> devices;
        if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                    reinterpret_cast<void**>(devices.GetAddressOf()))))
            return false;
        ComPtr<IEnumMoniker> list;
        if (devices->CreateClassEnumerator(CLSID_AudioRendererCategory, &list, 0) != S_OK) return false;
        ComPtr<IMoniker> moniker;
        while (list->Next(1, moniker.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
            ComPtr<IPropertyBag> bag;
            moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(bag.GetAddressOf()));
            VARIANT clsid, name;
            VariantInit(&clsid);
            VariantInit(&name);
            const bool ours = bag && SUCCEEDED(bag->Read(L"CLSID", &clsid, nullptr)) && clsid.vt == VT_BSTR &&
                              GuidToString(CLSID_RealFiltersSpeaker) == clsid.bstrVal &&
                              SUCCEEDED(bag->Read(L"FriendlyName", &name, nullptr)) && name.vt == VT_BSTR;
            if (ours) settings->sAudioDevFriendlyName = name.bstrVal;
            VariantClear(&clsid);
            VariantClear(&name);
            if (!ours) continue;
            LPOLESTR display = nullptr;
            if (FAILED(moniker->GetDisplayName(nullptr, nullptr, &display)) || !display) return false;
            settings->sAudioDevDisplayName = display;
            CoTaskMemFree(display);
            return true;
        }
        return false;
    }
    HRESULT Open(const std::string& path, int code) {
        std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() -
                                                   std::chrono::hours(1));
        if (!graph->CreateGraph(code, window.get(), messages->Wnd())) return E_FAIL;
        return graph->OpenMedia(enginetest::Wide(path).c_str(), 0);
    }
    // 0xAARRGGBB of the video window as shown.
    uint32_t Pixel(int x, int y) {
        auto surface = vek::user::GetWindowSurface(window->GetSafeHwnd());
        auto lock = vek::user::LockSurfaces();
        if (!surface || x >= surface->width || y >= surface->height) return 0;
        return surface->pixels[static_cast<size_t>(y) * static_cast<size_t>(surface->width) +
                               static_cast<size_t>(x)];
    }

    vek::user::Backend backend = vek::user::Backend::Headless;
    vek::user::Backend previousBackend = vek::user::Backend::Headless;
    enum Colour { Red, Blue };
    static bool Is(uint32_t argb, Colour colour) {
        const uint32_t r = (argb >> 16) & 255, g = (argb >> 8) & 255, b = argb & 255;
        return colour == Red ? r > 200 && g < 40 && b < 40 : b > 200 && r < 40 && g < 40;
    }
    // Repaints from the presenter until the window's centre shows the colour.
    bool WaitForColour(Colour colour) {
        const auto deadline = std::chrono::steady_clock::now() + vektest::ScaledWait(std::chrono::seconds(10));
        while (std::chrono::steady_clock::now() < deadline) {
            if (PresenterPtr presenter = graph->GetPresenter()) presenter->present(TRUE);
            if (Is(Pixel(kWidth / 2, kHeight / 2), colour)) return true;
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&msg);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    std::unique_ptr<dshowtest::ScopedRegistration> speakerRegistration;
    RecordingSink* speaker = nullptr; // the stand-in the graph made, alive while the graph holds it
    std::unique_ptr<CGlobalSetting> settings;
    enginetest::TestHost testHost;
    std::unique_ptr<MessageWindow> messages;
    HWND host = nullptr;
    std::unique_ptr<CVideoWnd> window;
    std::unique_ptr<CGraphStandard> graph;
};

struct ColourCase {
    const char* name;
    int code; // the media-format code the source-type check gives
    const char* file;
    std::vector<std::string> codecs;
};

// Half a second of pure red, then blue, with a 440 Hz tone.
std::string MakeColourFile(const ColourCase& c) {
    std::vector<std::string> args = {
        "-f", "lavfi", "-i", "color=c=red:size=160x120:rate=25:duration=0.5",
        "-f", "lavfi", "-i", "color=c=blue:size=160x120:rate=25:duration=0.5",
        "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=1",
        "-filter_complex", "[0:v][1:v]concat=n=2:v=1:a=0[v]", "-map", "[v]", "-map", "2:a"};
    args.insert(args.end(), c.codecs.begin(), c.codecs.end());
    return enginetest::MakeMediaFile(c.file, args);
}

void PrintTo(const ColourCase& c, std::ostream* out) {
    *out << c.name;
}

class RealFiltersPlay : public RealFilters, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(RealFiltersPlay, PictureAndSoundReachTheRenderers) {
    const ColourCase& c = GetParam();
    const std::string path = MakeColourFile(c);
    if (path.empty()) GTEST_SKIP() << "ffmpeg cannot make " << c.file;
    ASSERT_EQ(Open(path, c.code), S_OK);

    // Picture: the decoder filter module feeds the renderer module's presenter.
    ComPtr<IBaseFilter> video = graph->GetVideoFilter();
    ASSERT_TRUE(video) << "no video decoder filter";
    EXPECT_EQ(FilterName(video), L"Quindle Video");
    ComPtr<IBaseFilter> renderer = graph->GetVideoRenderer();
    ASSERT_TRUE(renderer);
    EXPECT_EQ(Downstream(video.Get()).Get(), renderer.Get());
    EXPECT_EQ(FilterName(renderer), L"VMR9 - Renderless mode");
    PresenterPtr presenter = graph->GetPresenter();
    ASSERT_TRUE(presenter);
    SIZE size{0, 0};
    EXPECT_EQ(presenter->getVideoSize(&size), S_OK);
    EXPECT_EQ(size.cx, 160);
    EXPECT_EQ(size.cy, 120);

    // Sound: the audio filter feeds the chosen device.
    ComPtr<IBaseFilter> audio = graph->GetAudioFilter();
    ASSERT_TRUE(audio) << "no audio filter";
    ComPtr<IBaseFilter> device = graph->GetAudioRenderer();
    ASSERT_TRUE(device && speaker);
    EXPECT_EQ(Downstream(audio.Get()).Get(), device.Get());

    graph->SetVideoWindowPosition(0, 0, kWidth, kHeight);
    // Paused, the first frame (red) is shown in the window.
    ASSERT_TRUE(SUCCEEDED(graph->Play(false)));
    EXPECT_TRUE(WaitForColour(Red)) << c.name << " " << std::hex << Pixel(kWidth / 2, kHeight / 2);
    ASSERT_TRUE(enginetest::PlayToEnd(*graph)) << c.name;

    // At the end the last frame (blue) is on show.
    LONGLONG shown = 0;
    EXPECT_EQ(presenter->getPresentationTime(&shown), S_OK);
    EXPECT_GE(shown, 9000000) << "the last frame starts at 0.96 s";
    EXPECT_TRUE(WaitForColour(Blue)) << c.name << " " << std::hex << Pixel(kWidth / 2, kHeight / 2);

    // The tone arrived whole as PCM: a second of it, and not silence.
    const CMediaType type = speaker->ConnectedType();
    ASSERT_EQ(type.formattype, FORMAT_WaveFormatEx);
    const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
    ASSERT_GT(wfx->nBlockAlign, 0);
    size_t bytes = 0;
    double peak = 0;
    for (const auto& sample : speaker->Samples()) {
        bytes += sample.data.size();
        if (wfx->wBitsPerSample == 16) {
            const auto* pcm = reinterpret_cast<const int16_t*>(sample.data.data());
            for (size_t i = 0; i < sample.data.size() / 2; ++i)
                peak = std::max(peak, std::abs(pcm[i]) / 32768.0);
        } else if (wfx->wBitsPerSample == 32) {
            const auto* pcm = reinterpret_cast<const float*>(sample.data.data());
            for (size_t i = 0; i < sample.data.size() / 4; ++i)
                peak = std::max(peak, static_cast<double>(std::fabs(pcm[i])));
        }
    }
    const double seconds = static_cast<double>(bytes) / wfx->nBlockAlign / wfx->nSamplesPerSec;
    EXPECT_NEAR(seconds, 1.0, 0.1) << c.name;
    EXPECT_GT(peak, 0.05) << c.name;
    EXPECT_EQ(wfx->nSamplesPerSec, static_cast<DWORD>(kSampleRate));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, RealFiltersPlay,
    ::testing::Values(
        ColourCase{"mp4", 19, "colour.mp4", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"}},
        ColourCase{"mkv", 32, "colour.mkv", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "mp3"}},
        ColourCase{"webm", 32, "colour.webm", {"-c:v", "libvpx", "-c:a", "libvorbis"}},
        ColourCase{"avi", 5, "colour.avi", {"-c:v", "mpeg4", "-q:v", "2", "-c:a", "mp3"}}),
    [](const ::testing::TestParamInfo<ColourCase>& info) { return std::string(info.param.name); });

} // namespace realfilterstest

namespace realfilterstest {

// Without a chosen device the sound goes from the audio filter to the
// system's default output, and the picture still to the presenter.
TEST_F(RealFilters, DefaultSoundDevice) {
    const std::string path = mediatest::Sample("mp4");
    if (path.empty()) GTEST_SKIP() << "no media";
    settings->sAudioDevFriendlyName = L"Default WaveOut Device";
    settings->sAudioDevDisplayName.clear();
    ASSERT_EQ(Open(path, 19), S_OK);
    ComPtr<IBaseFilter> audio = graph->GetAudioFilter();
    ASSERT_TRUE(audio);
    EXPECT_FALSE(graph->GetAudioRenderer()) << "no device of the user's choice";
    ComPtr<IBaseFilter> output = Downstream(audio.Get());
    ASSERT_TRUE(output);
    EXPECT_EQ(FilterName(output), L"Default DirectSound Device");
    EXPECT_EQ(speaker, nullptr);
    ASSERT_TRUE(graph->GetPresenter());
    EXPECT_EQ(Downstream(graph->GetVideoFilter().Get()).Get(), graph->GetVideoRenderer().Get());
    ASSERT_TRUE(enginetest::PlayToEnd(*graph));
}

// An auto-sized message font follows the media opened as far as the renderer,
// which draws the messages: it was set up with the size the media before left
// in the settings, and drew the first messages of a narrower video huge.
TEST_F(RealFilters, TheRendererTakesTheMessageSizeOfTheMediaOpened) {
    const std::string path = MakeColourFile(
        ColourCase{"mp4", 19, "colour.mp4", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"}});
    if (path.empty()) GTEST_SKIP() << "ffmpeg cannot make colour.mp4";
    settings->bMsgAutoSize = 1;
    settings->nCharsInMsgLine = 20;
    settings->msgFontStyle.Size = 96; // what a 960-pixel video left
    ASSERT_EQ(Open(path, 19), S_OK);
    PresenterPtr presenter = graph->GetPresenter();
    ASSERT_TRUE(presenter);
    SFontStyle style;
    ASSERT_EQ(presenter->getMsgFontStyle(&style), S_OK);
    EXPECT_EQ(style.Size, 160 * 2 / 20);
}

} // namespace realfilterstest

namespace realfilterstest {

// As the player runs it: the graph is made, opened and started on a graph
// thread of its own while the window's thread serves the calls sent to it and
// the graph's notifications; the end of the stream arrives as a message.
TEST_F(RealFilters, GraphThreadAndWindowThread) {
    const ColourCase c{"mp4", 19, "colour.mp4", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"}};
    const std::string path = MakeColourFile(c);
    if (path.empty()) GTEST_SKIP() << "ffmpeg cannot make " << c.file;
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    HRESULT opened = E_FAIL;
    std::thread graphThread([&] {
        if (graph->CreateGraph(c.code, window.get(), messages->Wnd())) {
            opened = graph->OpenMedia(enginetest::Wide(path).c_str(), 0);
            if (opened == S_OK) {
                graph->SetVideoWindowPosition(0, 0, kWidth, kHeight);
                graph->Play(true);
            }
        }
    });
    std::vector<MSG> posted;
    const auto deadline = std::chrono::steady_clock::now() + vektest::ScaledWait(std::chrono::seconds(30));
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        MSG msg;
        if (MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT) == WAIT_TIMEOUT) continue;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.hwnd == messages->Handle()) {
                posted.push_back(msg);
                if (msg.message == WM_VEK_PBEOF) ended = true;
            }
            DispatchMessageW(&msg);
        }
    }
    graphThread.join();
    ASSERT_EQ(opened, S_OK);
    EXPECT_TRUE(ended) << "no end of stream";
    EXPECT_EQ(MessageWindow::Count(posted, WM_VEK_PBEOF), 1);
    EXPECT_TRUE(WaitForColour(Blue)) << std::hex << Pixel(kWidth / 2, kHeight / 2);
    EXPECT_GT(speaker ? speaker->SampleCount() : 0u, 0u);
}

} // namespace realfilterstest

namespace realfilterstest {

// The same through the Qt back end, as on a screen: the window's widget shows
// the last frame. The picture is saved for looking at.
class RealFiltersOnScreen : public RealFilters {
protected:
    RealFiltersOnScreen() { backend = vek::user::Backend::Qt; }
};

TEST_F(RealFiltersOnScreen, LastFrameOnTheWidget) {
    const ColourCase c{"mp4", 19, "colour.mp4", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"}};
    const std::string path = MakeColourFile(c);
    if (path.empty()) GTEST_SKIP() << "ffmpeg cannot make " << c.file;
    ASSERT_EQ(Open(path, c.code), S_OK);
    graph->SetVideoWindowPosition(0, 0, kWidth, kHeight);
    ASSERT_TRUE(enginetest::PlayToEnd(*graph));
    EXPECT_TRUE(WaitForColour(Blue)) << std::hex << Pixel(kWidth / 2, kHeight / 2);
    QWidget* widget = vek::user::WidgetForWindow(window->GetSafeHwnd());
    ASSERT_TRUE(widget);
    UpdateWindow(window->GetSafeHwnd());
    QApplication::processEvents();
    const QImage shot = widget->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    const QColor centre = shot.pixelColor(shot.width() / 2, shot.height() / 2);
    EXPECT_GT(centre.blue(), 200);
    EXPECT_LT(centre.red(), 40);
    const char* folder = std::getenv("VEK_SCREENSHOT_DIR");
    if (folder) shot.save(QString::fromStdString(std::string(folder) + "/engine_last_frame.png"), "PNG");
}

} // namespace realfilterstest
