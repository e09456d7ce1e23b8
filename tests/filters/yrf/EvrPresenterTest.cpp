// The EVR custom presenter driven as the Enhanced Video Renderer drives it:
// services, media-type negotiation, frames pulled from the mixer and shown on
// the clock, pause and repaint, frame stepping, rates, device conditions, and
// its face of the presenter interface.

#include "EvrTestSupport.h"

#include "filters/yrf/YRF.h"
#include "filters/yrf/evr/EVRVideoPresenter.h"

#include <cfloat>
#include <memory>

namespace evr_presenter_test {

using evrtest::ComPtr;
constexpr LONGLONG kFrame = 400000; // 25 frames a second

class EvrPresenter : public ::testing::Test {
protected:
    void SetUp() override {
        yrftest::EnsureApp();
        ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Headless));
        yrf::SetLimitedRange(false);
        window = std::make_unique<yrftest::Window>(320, 240);
        clock = new evrtest::TestClock;
        mixer = new evrtest::ScriptedMixer;
        sink = new evrtest::EventSink;
        ASSERT_EQ(CreateEvrCustomPresenter(&presenter), S_OK);
        object = static_cast<EVRCustomPresenter*>(presenter.Get());
        presenter->QueryInterface(IID_IMFVideoDisplayControl, reinterpret_cast<void**>(&display));
    }
    void TearDown() override {
        if (presenter) {
            presenter->ProcessMessage(MFVP_MESSAGE_ENDSTREAMING, 0);
            ComPtr<IMFTopologyServiceLookupClient> client;
            presenter->QueryInterface(IID_IMFTopologyServiceLookupClient, reinterpret_cast<void**>(&client));
            client->ReleaseServicePointers();
        }
        display = nullptr;
        presenter = nullptr;
        vek::mf::FlushWorkQueue();
        clock->Release();
        mixer->Release();
        sink->Release();
        yrf::SetLimitedRange(false);
    }
    // The EVR's set-up: services, the video window, the mixer's types.
    void Connect(bool withClock = true) {
        auto* lookup = new evrtest::Lookup(withClock ? clock : nullptr, mixer, sink);
        ComPtr<IMFTopologyServiceLookupClient> client;
        ASSERT_EQ(presenter->QueryInterface(IID_IMFTopologyServiceLookupClient, reinterpret_cast<void**>(&client)), S_OK);
        ASSERT_EQ(client->InitServicePointers(lookup), S_OK);
        lookup->Release();
        ASSERT_EQ(display->SetVideoWindow(window->hwnd()), S_OK);
        RECT dest{0, 0, 320, 240};
        display->SetVideoPosition(nullptr, &dest);
        // The host places the picture in the whole window (the frame's own size).
        ComPtr<ITextureDisplayControl> control;
        presenter->QueryInterface(IID_ITextureDisplayControl, reinterpret_cast<void**>(&control));
        control->SetVideoRect(0, 0, 320, 240);
        if (mixer->proposals.empty()) mixer->proposals.push_back(evrtest::VideoType(320, 240));
        ASSERT_EQ(presenter->ProcessMessage(MFVP_MESSAGE_INVALIDATEMEDIATYPE, 0), S_OK);
        ASSERT_EQ(presenter->ProcessMessage(MFVP_MESSAGE_BEGINSTREAMING, 0), S_OK);
    }
    void Feed(uint32_t colour, LONGLONG time) {
        mixer->PushFrame({colour, time});
        presenter->ProcessMessage(MFVP_MESSAGE_PROCESSINPUTNOTIFY, 0);
    }
    // The window shows the colour at the point (presenting runs on the scheduler's thread).
    bool Shows(int x, int y, uint32_t colour) {
        return yrftest::WaitFor([&] { return (window->Pixel(x, y) & 0xFFFFFFu) == (colour & 0xFFFFFFu); });
    }
    bool Shown(LONGLONG time) {
        return yrftest::WaitFor([&] {
            ComPtr<IYRSample> s;
            presenter->QueryInterface(IID_IYRSample, reinterpret_cast<void**>(&s));
            return s->GetPresentedTime() == time;
        });
    }

    std::unique_ptr<yrftest::Window> window;
    evrtest::TestClock* clock = nullptr;
    evrtest::ScriptedMixer* mixer = nullptr;
    evrtest::EventSink* sink = nullptr;
    ComPtr<IMFVideoPresenter> presenter;
    ComPtr<IMFVideoDisplayControl> display;
    EVRCustomPresenter* object = nullptr;
};

TEST_F(EvrPresenter, InterfacesServicesAndShutdown) {
    IID device{};
    ComPtr<IMFVideoDeviceID> id;
    ASSERT_EQ(presenter->QueryInterface(IID_IMFVideoDeviceID, reinterpret_cast<void**>(&id)), S_OK);
    EXPECT_EQ(id->GetDeviceID(&device), S_OK);
    EXPECT_EQ(device, IID_IDirect3DDevice9);
    EXPECT_EQ(GuidToString(IID_ITextureDisplayControl), L"{9C99814A-FCDB-49DA-8CFF-A2503BDFF91B}");
    EXPECT_EQ(GuidToString(IID_IYRSample), L"{6210E719-8C7A-48AC-82AA-AFD975BE4653}");
    EXPECT_EQ(GuidToString(SampleGenerationAttribute), L"{B0BB83CC-F10F-4E2E-AA2B-29EA5E92EF85}");
    EXPECT_EQ(GuidToString(SampleSwapChainAttribute), L"{AD885BD1-7DEF-414A-B5B0-D3D263D6E96D}");
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(presenter->QueryInterface(IID_IVMRAllocatorPresenter, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);

    // Shut down from the start.
    EXPECT_EQ(object->State(), EVRCustomPresenter::Shutdown);
    EXPECT_EQ(presenter->ProcessMessage(MFVP_MESSAGE_FLUSH, 0), MF_E_SHUTDOWN);
    EXPECT_EQ(presenter->OnClockStart(0, 0), MF_E_SHUTDOWN);
    EXPECT_EQ(display->RepaintVideo(), MF_E_SHUTDOWN);

    // A mixer that is not a Direct3D 9 mixer is refused.
    mixer->deviceId = IID_IUnknown;
    auto* lookup = new evrtest::Lookup(clock, mixer, sink);
    ComPtr<IMFTopologyServiceLookupClient> client;
    presenter->QueryInterface(IID_IMFTopologyServiceLookupClient, reinterpret_cast<void**>(&client));
    EXPECT_EQ(client->InitServicePointers(nullptr), E_POINTER);
    EXPECT_EQ(client->InitServicePointers(lookup), MF_E_INVALIDREQUEST);
    EXPECT_EQ(object->State(), EVRCustomPresenter::Shutdown);
    mixer->deviceId = IID_IDirect3DDevice9;
    ASSERT_EQ(client->InitServicePointers(lookup), S_OK);
    lookup->Release();
    EXPECT_EQ(object->State(), EVRCustomPresenter::Stopped);
    // The source rectangle went to the mixer as its zoom rectangle.
    MFVideoNormalizedRect zoom{};
    UINT32 size = 0;
    EXPECT_EQ(mixer->attributes->GetBlob(VIDEO_ZOOM_RECT, reinterpret_cast<UINT8*>(&zoom), sizeof(zoom), &size), S_OK);
    EXPECT_EQ(zoom.right, 1.0f);

    // The video window: a new device, and the EVR hears of the display change.
    HWND other = nullptr;
    EXPECT_EQ(display->SetVideoWindow(reinterpret_cast<HWND>(0x7777)), E_INVALIDARG);
    ASSERT_EQ(display->SetVideoWindow(window->hwnd()), S_OK);
    EXPECT_EQ(display->GetVideoWindow(&other), S_OK);
    EXPECT_EQ(other, window->hwnd());
    EXPECT_EQ(sink->Count(EC_DISPLAY_CHANGED), 1);
    EXPECT_NE(object->Engine()->Device(), nullptr);

    // The DXVA2 manager through the acceleration service; other services are refused.
    ComPtr<IMFGetService> service;
    presenter->QueryInterface(IID_IMFGetService, reinterpret_cast<void**>(&service));
    ComPtr<IDirect3DDeviceManager9> manager;
    EXPECT_EQ(service->GetService(MR_VIDEO_ACCELERATION_SERVICE, IID_IDirect3DDeviceManager9,
                                  reinterpret_cast<void**>(&manager)),
              S_OK);
    EXPECT_TRUE(manager);
    ComPtr<IMFVideoDisplayControl> viaService;
    EXPECT_EQ(service->GetService(MR_VIDEO_RENDER_SERVICE, IID_IMFVideoDisplayControl,
                                  reinterpret_cast<void**>(&viaService)),
              S_OK);
    void* nothing = nullptr;
    EXPECT_EQ(service->GetService(MR_BUFFER_SERVICE, IID_IUnknown, &nothing), MF_E_UNSUPPORTED_SERVICE);

    // Positions are checked.
    MFVideoNormalizedRect bad{0.5f, 0.0f, 0.2f, 1.0f};
    EXPECT_EQ(display->SetVideoPosition(&bad, nullptr), E_INVALIDARG);
    MFVideoNormalizedRect outside{0.0f, 0.0f, 1.5f, 1.0f};
    EXPECT_EQ(display->SetVideoPosition(&outside, nullptr), E_INVALIDARG);
    EXPECT_EQ(display->SetVideoPosition(nullptr, nullptr), E_POINTER);

    // After the services are released everything answers MF_E_SHUTDOWN.
    ASSERT_EQ(client->ReleaseServicePointers(), S_OK);
    EXPECT_EQ(presenter->ProcessMessage(MFVP_MESSAGE_PROCESSINPUTNOTIFY, 0), MF_E_SHUTDOWN);
    ComPtr<IMFVideoMediaType> type;
    EXPECT_EQ(presenter->GetCurrentMediaType(&type), MF_E_SHUTDOWN);
}

// The output type: the source's own frame size from its display area, BT.709
// and the nominal range the module's switch chooses.
TEST_F(EvrPresenter, MediaTypeNegotiation) {
    struct AreaCase {
        UINT32 w, h;
        const GUID* aperture;
        MFVideoArea area;
        bool panScan;
        RECT expected;
    } areas[] = {
        {1920, 1088, &MF_MT_MINIMUM_DISPLAY_APERTURE, evrtest::Area(0, 0, 1920, 1080), false, {0, 0, 1920, 1080}},
        {720, 576, &MF_MT_MINIMUM_DISPLAY_APERTURE, evrtest::Area(8, 0, 720, 576), false, {0, 0, 720, 576}},
        {720, 576, &MF_MT_GEOMETRIC_APERTURE, evrtest::Area(8, 2, 704, 572), false, {8, 2, 712, 574}},
        {720, 576, &MF_MT_PAN_SCAN_APERTURE, evrtest::Area(90, 0, 540, 576), true, {90, 0, 630, 576}},
        {720, 576, &MF_MT_PAN_SCAN_APERTURE, evrtest::Area(90, 0, 540, 576), false, {0, 0, 720, 576}},
        {640, 480, nullptr, MFVideoArea{}, false, {0, 0, 640, 480}},
    };
    for (const AreaCase& c : areas) {
        auto t = evrtest::VideoType(c.w, c.h);
        if (c.aperture) t->SetBlob(*c.aperture, reinterpret_cast<const UINT8*>(&c.area), sizeof(c.area));
        if (c.panScan) t->SetUINT32(MF_MT_PAN_SCAN_ENABLED, 1);
        RECT r{};
        ASSERT_EQ(EVRCustomPresenter::ComputeOutputRect(t, &r), S_OK);
        EXPECT_TRUE(EqualRect(&r, &c.expected)) << (&c - areas) << ": " << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    }

    // Proposals the presenter cannot use are skipped: interlaced, compressed, not a back buffer format.
    auto interlaced = evrtest::VideoType(320, 240, 25, 1, D3DFMT_X8R8G8B8, 3);
    auto compressed = evrtest::VideoType(320, 240);
    compressed->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, 0);
    auto yuv = evrtest::VideoType(320, 240, 25, 1, MAKEFOURCC('N', 'V', '1', '2'));
    auto anamorphic = evrtest::VideoType(720, 576);
    anamorphic->SetUINT64(MF_MT_PIXEL_ASPECT_RATIO, (UINT64(4) << 32) | 3);
    mixer->proposals = {interlaced, compressed, yuv, anamorphic};
    yrf::SetLimitedRange(true);
    Connect();
    ComPtr<IMFVideoMediaType> current;
    ASSERT_EQ(presenter->GetCurrentMediaType(&current), S_OK);
    UINT64 size = 0;
    current->GetUINT64(MF_MT_FRAME_SIZE, &size);
    EXPECT_EQ(size, (UINT64(720) << 32) | 576); // the aspect is not applied here
    UINT32 value = 0;
    current->GetUINT32(MF_MT_VIDEO_NOMINAL_RANGE, &value);
    EXPECT_EQ(value, static_cast<UINT32>(MFNominalRange_16_235));
    current->GetUINT32(MF_MT_YUV_MATRIX, &value);
    EXPECT_EQ(value, static_cast<UINT32>(MFVideoTransferMatrix_BT709));
    current->GetUINT32(MF_MT_VIDEO_LIGHTING, &value);
    EXPECT_EQ(value, static_cast<UINT32>(MFVideoLighting_dim));
    SIZE native{}, aspect{};
    display->GetNativeVideoSize(&native, &aspect);
    EXPECT_EQ(native.cx, 720);
    EXPECT_EQ(native.cy, 576);
    EXPECT_EQ(aspect.cx, 0);
    EXPECT_EQ(object->Pool().FreeCount(), 3u);

    // An equal type keeps the samples; a switch later changes only the next type built.
    const UINT32 generation = object->Generation();
    yrf::SetLimitedRange(false);
    ASSERT_EQ(object->ApplyOutputType(mixer->current), S_OK);
    EXPECT_EQ(object->Generation(), generation);
    ComPtr<IMFMediaType> rebuilt;
    ASSERT_EQ(object->BuildOutputType(anamorphic, &rebuilt), S_OK);
    rebuilt->GetUINT32(MF_MT_VIDEO_NOMINAL_RANGE, &value);
    EXPECT_EQ(value, static_cast<UINT32>(MFNominalRange_0_255));

    // Nothing acceptable: the mixer's end of types, and input cannot be processed.
    mixer->proposals = {interlaced};
    object->ApplyOutputType(nullptr);
    EXPECT_EQ(presenter->ProcessMessage(MFVP_MESSAGE_INVALIDATEMEDIATYPE, 0), MF_E_NO_MORE_TYPES);
    EXPECT_EQ(presenter->ProcessMessage(MFVP_MESSAGE_PROCESSINPUTNOTIFY, 0), MF_E_TRANSFORM_TYPE_NOT_SET);
}

TEST_F(EvrPresenter, FramesOnTheClockWithPauseAndRepaint) {
    Connect();
    ASSERT_EQ(presenter->OnClockStart(0, 0), S_OK);
    clock->time = kFrame;
    Feed(0xFF112233u, kFrame);
    ASSERT_TRUE(Shown(kFrame));
    EXPECT_TRUE(Shows(160, 120, 0x112233u));
    // The next frame waits for its time on the clock.
    Feed(0xFF445566u, 2 * kFrame);
    EXPECT_FALSE(yrftest::WaitFor([&] { return (window->Pixel(160, 120) & 0xFFFFFFu) == 0x445566u; }, 30));
    clock->time = 2 * kFrame;
    ASSERT_TRUE(Shown(2 * kFrame));
    EXPECT_TRUE(Shows(5, 5, 0x445566u));
    EXPECT_GE(sink->Count(EC_PROCESSING_LATENCY), 2);

    // Paused after a frame: further output is not pulled until the clock starts or a repaint is asked.
    ASSERT_EQ(presenter->OnClockPause(0), S_OK);
    const int calls = mixer->OutputCalls();
    mixer->PushFrame({0xFF778899u, 3 * kFrame});
    presenter->ProcessMessage(MFVP_MESSAGE_PROCESSINPUTNOTIFY, 0);
    EXPECT_EQ(mixer->OutputCalls(), calls);
    // A repaint while paused asks the mixer for the frame at the last sample time.
    ASSERT_EQ(display->RepaintVideo(), S_OK);
    ASSERT_EQ(mixer->OutputCalls(), calls + 1);
    EXPECT_EQ(mixer->LastDesired(), 2 * kFrame);
    // Running again: the waiting frame is pulled, with no particular time asked.
    clock->time = 3 * kFrame;
    ASSERT_EQ(presenter->OnClockRestart(0), S_OK);
    ASSERT_TRUE(Shown(3 * kFrame));
    EXPECT_TRUE(Shows(160, 120, 0x778899u));
    EXPECT_EQ(mixer->LastDesired(), -1);
    // A repaint while running with a known frame rate sets no desired time either,
    // also on a pooled sample that still carries the time of an earlier repaint.
    ASSERT_TRUE(yrftest::WaitFor([&] { return object->Pool().FreeCount() == 3u; }));
    {
        std::vector<ComPtr<IMFSample>> taken(3);
        for (auto& s : taken) {
            ASSERT_EQ(object->Pool().Take(&s), S_OK);
            ComPtr<IMFDesiredSample> desired;
            ASSERT_EQ(s->QueryInterface(IID_IMFDesiredSample, reinterpret_cast<void**>(&desired)), S_OK);
            desired->SetDesiredSampleTimeAndDuration(2 * kFrame, kFrame);
        }
        for (auto& s : taken) ASSERT_EQ(object->Pool().Give(s), S_OK);
    }
    const int before = mixer->OutputCalls();
    ASSERT_EQ(display->RepaintVideo(), S_OK);
    ASSERT_EQ(mixer->OutputCalls(), before + 1);
    EXPECT_EQ(mixer->LastDesired(), -1);
    EXPECT_FALSE(object->DefaultRate());

    // The end of the stream once everything is back in the pool.
    presenter->ProcessMessage(MFVP_MESSAGE_ENDOFSTREAM, 0);
    ASSERT_TRUE(sink->WaitFor(EC_COMPLETE));
}

TEST_F(EvrPresenter, DefaultRateAndFlushes) {
    mixer->proposals.push_back(evrtest::VideoType(320, 240, 0, 0)); // no frame rate
    Connect();
    EXPECT_TRUE(object->DefaultRate());
    EXPECT_EQ(object->GetScheduler().FrameDuration(), 333333); // 30 a second
    ASSERT_EQ(presenter->OnClockStart(0, 0), S_OK);
    clock->time = kFrame;
    Feed(0xFF102030u, kFrame);
    ASSERT_TRUE(Shown(kFrame));
    // With the default rate a repaint asks for a particular frame even while running.
    ASSERT_EQ(display->RepaintVideo(), S_OK);
    EXPECT_EQ(mixer->LastDesired(), kFrame);

    // Starting again from the current position keeps what is queued; any other offset flushes.
    mixer->PushFrame({0xFF000001u, 100 * kFrame});
    presenter->ProcessMessage(MFVP_MESSAGE_PROCESSINPUTNOTIFY, 0);
    // (the frame is taken once the repainted one has been shown and a sample is free again)
    ASSERT_TRUE(yrftest::WaitFor([&] { return mixer->PendingFrames() == 0 && object->GetScheduler().QueuedCount() == 1; }));
    ASSERT_EQ(presenter->OnClockStart(0, PRESENTATION_CURRENT_POSITION), S_OK);
    // (the scheduler's thread takes the sample out for a moment each time it looks at it)
    EXPECT_TRUE(yrftest::WaitFor([&] { return object->GetScheduler().QueuedCount() == 1; }));
    ASSERT_EQ(presenter->OnClockStart(0, 0), S_OK);
    EXPECT_FALSE(yrftest::WaitFor([&] { return object->GetScheduler().QueuedCount() != 0; }, 50));
    EXPECT_FALSE(object->Prerolled());
}

TEST_F(EvrPresenter, RatesFollowTheDisplay) {
    Connect();
    const float max = static_cast<float>(MulDiv(static_cast<int>(object->Engine()->RefreshRate()), 1, 25));
    ComPtr<IMFRateSupport> rates;
    presenter->QueryInterface(IID_IMFRateSupport, reinterpret_cast<void**>(&rates));
    float r = 0;
    EXPECT_EQ(rates->GetFastestRate(MFRATE_FORWARD, FALSE, &r), S_OK);
    EXPECT_EQ(r, max);
    EXPECT_EQ(rates->GetFastestRate(MFRATE_REVERSE, FALSE, &r), S_OK);
    EXPECT_EQ(r, -max);
    EXPECT_EQ(rates->GetFastestRate(MFRATE_FORWARD, TRUE, &r), S_OK);
    EXPECT_EQ(r, FLT_MAX); // thinned: no limit
    EXPECT_EQ(rates->GetSlowestRate(MFRATE_FORWARD, FALSE, &r), S_OK);
    EXPECT_EQ(r, 0.0f);
    float nearest = 0;
    EXPECT_EQ(rates->IsRateSupported(FALSE, max + 1, &nearest), MF_E_UNSUPPORTED_RATE);
    EXPECT_EQ(nearest, max);
    EXPECT_EQ(rates->IsRateSupported(FALSE, -(max + 1), &nearest), MF_E_UNSUPPORTED_RATE);
    EXPECT_EQ(nearest, -max);
    EXPECT_EQ(rates->IsRateSupported(FALSE, 0.5f, &nearest), S_OK);
    EXPECT_EQ(nearest, 0.5f);
}

// Samples handed out before a type change come back late and are let go;
// the new set fills the pool.
TEST_F(EvrPresenter, PoolGenerations) {
    Connect();
    ASSERT_EQ(presenter->OnClockStart(0, 0), S_OK);
    clock->time = kFrame;
    Feed(0xFF203040u, kFrame);
    ASSERT_TRUE(Shown(kFrame));
    // The shown sample comes back once the scheduler has let go of it.
    ASSERT_TRUE(yrftest::WaitFor([&] { return object->Pool().FreeCount() == 3u; }));
    // A frame far ahead stays with the scheduler: its sample is out when the type changes.
    Feed(0xFF405060u, 100 * kFrame);
    ASSERT_TRUE(yrftest::WaitFor([&] { return object->GetScheduler().QueuedCount() == 1; }));
    EXPECT_EQ(object->Pool().FreeCount(), 2u);
    const UINT32 before = object->Generation();
    mixer->proposals = {evrtest::VideoType(160, 120)};
    ASSERT_EQ(presenter->ProcessMessage(MFVP_MESSAGE_INVALIDATEMEDIATYPE, 0), S_OK);
    EXPECT_GT(object->Generation(), before);
    // The old sample comes back late through the release callback and is let go.
    vek::mf::FlushWorkQueue();
    EXPECT_EQ(object->Pool().FreeCount(), 3u);
    EXPECT_EQ(sink->Count(EC_ERRORABORT), 0);
}

TEST_F(EvrPresenter, FrameStepping) {
    Connect();
    ASSERT_EQ(presenter->OnClockStart(0, 0), S_OK);
    clock->time = kFrame;
    Feed(0xFF000010u, kFrame);
    ASSERT_TRUE(Shown(kFrame));
    ASSERT_EQ(presenter->OnClockPause(0), S_OK);
    // Step two frames while paused: waiting for the clock, the samples are held.
    ASSERT_EQ(presenter->ProcessMessage(MFVP_MESSAGE_STEP, 2), S_OK);
    EXPECT_EQ(object->GetStepState(), EVRCustomPresenter::StepWaitingStart);
    // Started: the first frame is stepped over, the second shown and completes the step.
    clock->time = 10 * kFrame;
    mixer->PushFrame({0xFF000020u, 11 * kFrame});
    mixer->PushFrame({0xFF000030u, 12 * kFrame});
    ASSERT_EQ(presenter->OnClockRestart(0), S_OK);
    presenter->ProcessMessage(MFVP_MESSAGE_PROCESSINPUTNOTIFY, 0);
    clock->time = 12 * kFrame;
    ASSERT_TRUE(Shown(12 * kFrame));
    ASSERT_TRUE(sink->WaitFor(EC_STEP_COMPLETE));
    for (const evrtest::Event& e : sink->Events()) {
        if (e.code == EC_STEP_COMPLETE) {
            EXPECT_EQ(e.p1, 0); // completed, not cancelled
        }
    }
    EXPECT_EQ(object->GetStepState(), EVRCustomPresenter::StepComplete);

    // A step that is cancelled says so.
    sink->Clear();
    ASSERT_EQ(presenter->ProcessMessage(MFVP_MESSAGE_STEP, 1), S_OK);
    ASSERT_EQ(presenter->ProcessMessage(MFVP_MESSAGE_CANCELSTEP, 0), S_OK);
    ASSERT_EQ(sink->Count(EC_STEP_COMPLETE), 1);
    EXPECT_EQ(sink->Events().back().p1, 1);
    EXPECT_EQ(object->GetStepState(), EVRCustomPresenter::StepNone);
}

TEST_F(EvrPresenter, ScrubbingReportsTheFrameTime) {
    Connect();
    ASSERT_EQ(presenter->OnClockStart(0, 0), S_OK);
    ASSERT_EQ(presenter->OnClockSetRate(0, 0.0f), S_OK);
    EXPECT_EQ(object->GetScheduler().ClockRate(), 0.0f);
    ASSERT_EQ(presenter->ProcessMessage(MFVP_MESSAGE_STEP, 1), S_OK);
    clock->time = 5 * kFrame;
    // At rate 0 a frame that already ended on the clock is dropped; the next one is the step.
    mixer->PushFrame({0xFF000040u, 1 * kFrame});
    mixer->PushFrame({0xFF000050u, 6 * kFrame});
    presenter->ProcessMessage(MFVP_MESSAGE_PROCESSINPUTNOTIFY, 0);
    clock->time = 6 * kFrame;
    ASSERT_TRUE(Shown(6 * kFrame));
    ASSERT_TRUE(sink->WaitFor(EC_SCRUB_TIME));
    for (const evrtest::Event& e : sink->Events()) {
        if (e.code == EC_SCRUB_TIME) {
            EXPECT_EQ(e.p1, 6 * kFrame);
        }
    }
    // Leaving rate 0 ends stepping and lets go of held samples.
    ASSERT_EQ(presenter->OnClockSetRate(0, 1.0f), S_OK);
    EXPECT_EQ(object->GetStepState(), EVRCustomPresenter::StepNone);
    EXPECT_EQ(object->HeldStepSamples(), 0u);
}

// Lost and hung devices are made again (EC_DISPLAY_CHANGED); a removed one
// stops the stream (EC_ERRORABORT).
TEST_F(EvrPresenter, DeviceConditions) {
    Connect();
    ASSERT_EQ(presenter->OnClockStart(0, 0), S_OK);
    struct Case {
        vek::d3d9::DeviceCondition condition;
        LONG event;
    } cases[] = {{vek::d3d9::DeviceCondition::Lost, EC_DISPLAY_CHANGED},
                 {vek::d3d9::DeviceCondition::Hung, EC_DISPLAY_CHANGED},
                 {vek::d3d9::DeviceCondition::Removed, EC_ERRORABORT}};
    LONGLONG time = 0;
    for (const Case& c : cases) {
        // Frames before the change show; then the device goes.
        time += kFrame;
        clock->time = time;
        Feed(0xFF000100u, time);
        ASSERT_TRUE(Shown(time));
        IDirect3DDevice9Ex* device = object->Engine()->Device();
        ASSERT_EQ(vek::d3d9::SetDeviceCondition(device, c.condition), S_OK);
        sink->Clear();
        time += kFrame;
        clock->time = time;
        Feed(0xFF000200u, time);
        ASSERT_TRUE(sink->WaitFor(c.event)) << static_cast<int>(c.condition);
        if (c.event == EC_DISPLAY_CHANGED) {
            EXPECT_NE(object->Engine()->Device(), device);
            // The type is negotiated again on the new device; frames show again.
            ASSERT_EQ(presenter->ProcessMessage(MFVP_MESSAGE_INVALIDATEMEDIATYPE, 0), S_OK);
        } else {
            bool aborted = false;
            for (const evrtest::Event& e : sink->Events())
                aborted |= e.code == EC_ERRORABORT && e.p1 == static_cast<LONG_PTR>(D3DERR_DEVICEREMOVED);
            EXPECT_TRUE(aborted);
        }
    }
}

TEST(EvrPresentEngine, FitToWindow) {
    struct Case {
        RECT source, target, window, expectSource, expectTarget;
    } cases[] = {
        // Inside the window: unchanged.
        {{0, 0, 320, 240}, {10, 10, 330, 250}, {0, 0, 640, 480}, {0, 0, 320, 240}, {10, 10, 330, 250}},
        // Partly left of the window: the source loses its left columns, the picture starts at 0.
        {{0, 0, 320, 240}, {-160, 0, 480, 480}, {0, 0, 640, 480}, {80, 0, 320, 240}, {0, 0, 480, 480}},
        // Past the right and bottom: cut in proportion.
        {{0, 0, 320, 240}, {0, 0, 960, 720}, {0, 0, 640, 480}, {0, 0, 213, 160}, {0, 0, 640, 480}},
    };
    for (const Case& c : cases) {
        RECT s = c.source, t = c.target;
        D3DPresentEngine::FitToWindow(s, t, c.window);
        EXPECT_TRUE(EqualRect(&s, &c.expectSource)) << (&c - cases) << ": " << s.left << "," << s.top << "," << s.right << "," << s.bottom;
        EXPECT_TRUE(EqualRect(&t, &c.expectTarget)) << (&c - cases) << ": " << t.left << "," << t.top << "," << t.right << "," << t.bottom;
    }
}

// The window-size chain: the picture goes to the host's video rectangle with
// black around it, and the overlay drawer sees every frame.
TEST_F(EvrPresenter, VideoRectangleAndTheOverlayDrawer) {
    struct Drawer final : ITextureDisplayer {
        HRESULT OnDeviceCreated(IDirect3D9Ex*, IDirect3DDevice9*) override {
            ++created;
            return S_OK;
        }
        HRESULT OnDrawFrame(IDirect3DSurface9* surface, LONGLONG) override {
            D3DSURFACE_DESC d{};
            surface->GetDesc(&d);
            lastWidth = static_cast<int>(d.Width);
            ++drawn;
            return S_OK;
        }
        std::atomic<int> created{0}, drawn{0}, lastWidth{0};
    } drawer;
    ComPtr<ITextureDisplayControl> control;
    ASSERT_EQ(presenter->QueryInterface(IID_ITextureDisplayControl, reinterpret_cast<void**>(&control)), S_OK);
    control->SetTextureDisplayer(&drawer);
    Connect();
    EXPECT_GE(drawer.created.load(), 1);
    ASSERT_EQ(presenter->OnClockStart(0, 0), S_OK);
    // Frame rectangle = video rectangle: straight through the sample chain.
    control->SetVideoRect(0, 0, 320, 240);
    clock->time = kFrame;
    Feed(0xFF336699u, kFrame);
    ASSERT_TRUE(Shown(kFrame));
    EXPECT_TRUE(yrftest::WaitFor([&] { return drawer.drawn.load() == 1; }));
    EXPECT_EQ(drawer.lastWidth.load(), 320);
    // A smaller video rectangle: the window chain, black around the picture.
    control->SetVideoRect(80, 60, 240, 180);
    clock->time = 2 * kFrame;
    Feed(0xFF336699u, 2 * kFrame);
    ASSERT_TRUE(Shown(2 * kFrame));
    EXPECT_TRUE(Shows(20, 20, 0u));
    EXPECT_TRUE(Shows(160, 120, 0x336699u));
    EXPECT_TRUE(yrftest::WaitFor([&] { return drawer.drawn.load() == 2; }));
    // A repaint before any frame paints black; afterwards the last frame.
    ComPtr<IMFSample> none;
    EXPECT_EQ(object->Engine()->PresentFrame(nullptr, 0), S_OK);
    EXPECT_EQ(window->Pixel(160, 120) & 0xFFFFFFu, 0x336699u);
    control->SetTextureDisplayer(nullptr);
}

// The presenter interface's EVR face, as far as this system has the EVR.
TEST_F(EvrPresenter, FaceOfThePresenterInterface) {
    EXPECT_EQ(CreateEvrVideoPresenter(nullptr, window->hwnd()), E_POINTER);
    IVMRAllocatorPresenter* made = reinterpret_cast<IVMRAllocatorPresenter*>(1);
    EXPECT_EQ(CreateEvrVideoPresenter(&made, window->hwnd()), E_FAIL); // "MF.dll" does not load
    EXPECT_EQ(made, nullptr);

    HRESULT hr = E_FAIL;
    auto* face = new CEVRVideoPresenter(window->hwnd(), &hr);
    EXPECT_EQ(hr, S_OK); // no stock EVR: no layers, and the renderer cannot be built
    EXPECT_EQ(face->SubQueue(), nullptr);
    ComPtr<IBaseFilter> renderer;
    EXPECT_EQ(face->createRenderer(&renderer), E_FAIL);
    EXPECT_EQ(face->createRenderer(nullptr), E_POINTER);
    EXPECT_EQ(face->present(TRUE), S_FALSE);
    LONGLONG time = -1;
    EXPECT_EQ(face->getPresentationTime(&time), S_FALSE);
    EXPECT_EQ(time, 0);
    // With the custom presenter attached: its time, 0 before any frame.
    face->AttachPresenter(presenter);
    EXPECT_EQ(face->getPresentationTime(&time), S_OK);
    EXPECT_EQ(time, 0);
    // An unchanged window size and video rectangle move nothing.
    EXPECT_EQ(face->setVideoPosition(RECT{0, 0, 320, 240}, RECT{}), S_OK);
    EXPECT_EQ(face->OnDrawFrame(nullptr, 0), E_FAIL);
    // The device's creation: the largest display, the allocators; without queues E_FAIL.
    Connect();
    {
        // The display size depends on the screen the window layer has (Qt's or its own).
        ComPtr<IDirect3D9> d3d;
        d3d.Attach(Direct3DCreate9(D3D_SDK_VERSION));
        UINT width = 0, height = 0;
        D3DDISPLAYMODE mode{};
        for (UINT adapter = 0; adapter < d3d->GetAdapterCount(); ++adapter) {
            ASSERT_EQ(d3d->GetAdapterDisplayMode(adapter, &mode), S_OK);
            width = std::max(width, mode.Width);
            height = std::max(height, mode.Height);
        }
        EXPECT_GT(width, 0u);
        EXPECT_EQ(face->LargestDisplayWidth(), width);
        EXPECT_EQ(face->LargestDisplayHeight(), height);
    }
    EXPECT_EQ(face->StretchFilter(), D3DTEXF_LINEAR);
    ASSERT_EQ(presenter->OnClockStart(0, 0), S_OK);
    clock->time = kFrame;
    Feed(0xFF445566u, kFrame);
    ASSERT_TRUE(Shown(kFrame));
    EXPECT_TRUE(yrftest::WaitFor([&] { return static_cast<bool>(face->LastFrameSurface()); }));
    SIZE size{};
    EXPECT_EQ(face->getVideoSize(&size), S_OK);
    EXPECT_EQ(size.cx, 320);
    face->AttachPresenter(nullptr);
    ComPtr<ITextureDisplayControl> control;
    presenter->QueryInterface(IID_ITextureDisplayControl, reinterpret_cast<void**>(&control));
    control->SetTextureDisplayer(nullptr);
    face->Release();
    IVMRAllocatorPresenter* notWindow = nullptr;
    auto* bad = new CEVRVideoPresenter(reinterpret_cast<HWND>(0x4242), &hr);
    notWindow = bad;
    EXPECT_EQ(hr, E_INVALIDARG);
    notWindow->Release();
}

} // namespace evr_presenter_test
