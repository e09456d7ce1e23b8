// The "ott" receiver's mobile-TV graph against a test source registered
// under the receiver's class id: open codes, pins rendered by service type,
// tuning from the saved ensembles, time-shift, recording and close; and the
// open without any receiver, as on this system.

#include "engine/GraphDMB.h"

#include "app/RegisteredMessages.h"
#include "engine/DmbReceivers.h"
#include "platform/com/ComRuntime.h"
#include "platform/dshow/Source.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/platform/dshow/TestFilters.h"
#include "tests/platform/media/MediaTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>

namespace ottgraphtest {

using vek::ComPtr;

// What the next test source answers and what it was asked.
struct OttScript {
    // The defaults describe a receiver that is present and succeeds at everything, so a test sets
    // only the answer it is about.
    int32_t presence = 1;
    HRESULT openDevice = S_OK;
    HRESULT tune = S_OK;
    HRESULT openFile = S_OK;
    HRESULT pause = S_OK;
    // The positions are whole seconds, which the graph turns into 100 ns units; level is the
    // receiver's raw step, not a percentage.
    int32_t buffered = 0, current = 0, level = 0;
    // Holds the logged control calls in the order they came. Tests compare the whole list, so a
    // new entry in any logged method can break them.
    std::vector<std::string> calls;
    std::string tuned, timeShiftFile, openedFile, recordFile;
    // shortWindow starts at -1 so that "not set" differs from both real flags, 0 and 1.
    int32_t timeShiftBytes = 0, timeShiftSeconds = 0, shortWindow = -1;
    int created = 0;
};
// The source's methods and its class factory read this pointer without a check, so it must be set
// whenever a FakeOttSource can be made or called. OttSourceRig sets and clears it.
std::shared_ptr<OttScript> g_ott;
// Sinks writes these and the FakeOttSource constructor reads them, so a test must create its Sinks
// before it opens a graph; otherwise the pins offer types that the sinks don't take.
GUID g_videoSubtype, g_audioSubtype;

// A source filter with a video and an audio pin that also carries the receiver's control
// interface. The control methods note their arguments in the script and return its answers; no
// real device is involved.
class FakeOttSource : public CSource, public IOttDmbControl {
public:
    explicit FakeOttSource(HRESULT* hr) : CSource(L"fake ott source", nullptr, CLSID_OttDmbSource, hr) {
        dshowtest::SourceOptions video;
        video.type = dshowtest::MakeType(MEDIATYPE_Video, g_videoSubtype, 64);
        video.frames = 2;
        video.pinName = L"Video";
        // The video stream is made before the audio one, and PinConnected relies on that order:
        // index 0 is video, index 1 is audio.
        new dshowtest::TestSourceStream(hr, this, video);
        dshowtest::SourceOptions audio;
        audio.type = dshowtest::MakeType(MEDIATYPE_Audio, g_audioSubtype, 64);
        audio.frames = 2;
        audio.pinName = L"Audio";
        new dshowtest::TestSourceStream(hr, this, audio);
    }
    // Both base classes bring in IUnknown. The macro supplies one set of its three methods, which
    // forward to the filter's owner.
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        // The cast picks the control interface's own part of the object, since a caller will use
        // the pointer through that vtable. GetInterface also adds the caller's reference.
        if (riid == IID_IOttDmbControl) return GetInterface(static_cast<IOttDmbControl*>(this), ppv);
        return CSource::NonDelegatingQueryInterface(riid, ppv);
    }
    // The three plain queries (presence, signal level and positions) aren't logged, so the graph
    // may ask them at any time without disturbing the expected call lists.
    STDMETHODIMP GetDevicePresence(int32_t* present) override {
        *present = g_ott->presence;
        return S_OK;
    }
    STDMETHODIMP OpenDevice() override { return Call("open", g_ott->openDevice); }
    STDMETHODIMP Tune(int32_t video, double mhz, int32_t selector, int32_t eid, int32_t sid) override {
        char text[96];
        // Frequency has three decimals and both ids are in hex, so a tuned string reads like the
        // URL: "1 181.280 3 1234 5678".
        std::snprintf(text, sizeof text, "%d %.3f %d %x %x", video, mhz, selector, eid, sid);
        g_ott->tuned = text;
        // The call is logged before the scripted result is returned, so a refused tune still
        // counts as an attempt.
        return Call("tune", g_ott->tune);
    }
    STDMETHODIMP OpenFile(const char* path) override {
        g_ott->openedFile = path;
        return Call("openfile", g_ott->openFile);
    }
    STDMETHODIMP Reserved5() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved6() override { return E_NOTIMPL; }
    STDMETHODIMP StartRecording(const char* path) override {
        g_ott->recordFile = path;
        return Call("record", S_OK);
    }
    STDMETHODIMP StopRecording() override { return Call("stoprecord", S_OK); }
    STDMETHODIMP StopPlayback() override { return Call("stop", S_OK); }
    STDMETHODIMP CloseDevice() override { return Call("close", S_OK); }
    STDMETHODIMP GetSignalLevel(int32_t* level) override {
        *level = g_ott->level;
        return S_OK;
    }
    STDMETHODIMP ScanFrequency(double, tDMB_EnsembleInfo*, int32_t) override { return E_NOTIMPL; }
    STDMETHODIMP Reserved13() override { return E_NOTIMPL; }
    STDMETHODIMP TimeShiftOn(const char* path, int32_t bytes, int32_t seconds, int32_t shortWindow) override {
        g_ott->timeShiftFile = path;
        g_ott->timeShiftBytes = bytes;
        g_ott->timeShiftSeconds = seconds;
        g_ott->shortWindow = shortWindow;
        return Call("tson", S_OK);
    }
    STDMETHODIMP TimeShiftOff() override { return Call("tsoff", S_OK); }
    STDMETHODIMP PauseTimeShift(int32_t pause) override {
        // Pausing and resuming share one scripted result but log different names, which lets a
        // test make just the resume fail by changing the script in between.
        return Call(pause ? "pause" : "resume", g_ott->pause);
    }
    STDMETHODIMP GetPositions(int32_t* buffered, int32_t* current) override {
        *buffered = g_ott->buffered;
        *current = g_ott->current;
        return S_OK;
    }
    // The target second is part of the logged name, so one string shows both the call and its
    // argument, as in "seek 12".
    STDMETHODIMP Seek(int32_t seconds) override { return Call("seek " + std::to_string(seconds), S_OK); }

private:
    static HRESULT Call(const std::string& name, HRESULT result) {
        g_ott->calls.push_back(name);
        return result;
    }
};

// The sinks that take the source's two pin types.
struct Sinks {
    // Each subtype is stored in its global in the same expression that gives it to the sink's pin,
    // so sink and source agree on the type.
    Sinks()
        : video(MakeClsid(), L"Test DMB video sink", MERIT_NORMAL,
                {dshowtest::InputPin(MEDIATYPE_Video, (g_videoSubtype = dshowtest::UniqueSubtype()), true)},
                NullRenderer),
          audio(MakeClsid(), L"Test DMB audio sink", MERIT_NORMAL,
                {dshowtest::InputPin(MEDIATYPE_Audio, (g_audioSubtype = dshowtest::UniqueSubtype()), true)},
                NullRenderer) {}
    static CLSID MakeClsid() { return dshowtest::UniqueSubtype(); }
    static ComPtr<IBaseFilter> NullRenderer() {
        ComPtr<IBaseFilter> filter;
        CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                         reinterpret_cast<void**>(filter.GetAddressOf()));
        return filter;
    }
    dshowtest::ScopedRegistration video, audio;
};

// The test source under the receiver's class id until destroyed.
class OttSourceRig {
public:
    // The script is made before the class is registered, because the factory uses it as soon as
    // someone creates the filter.
    OttSourceRig() {
        g_ott = std::make_shared<OttScript>();
        vek::com::RegisterClass(
            CLSID_OttDmbSource,
            [](IUnknown* outer, REFIID riid, void** ppv) -> HRESULT {
                // The filter is built with a null outer object, so a request to aggregate it is
                // turned down before anything is allocated.
                if (outer) return CLASS_E_NOAGGREGATION;
                HRESULT hr = S_OK;
                auto* filter = new FakeOttSource(&hr);
                ++g_ott->created;
                // The new filter starts with no references. This one keeps it alive through the
                // query; after the release below, either the caller's reference remains or, if the
                // query failed, the filter deletes itself.
                filter->NonDelegatingAddRef();
                if (SUCCEEDED(hr)) hr = filter->NonDelegatingQueryInterface(riid, ppv);
                filter->NonDelegatingRelease();
                return hr;
            },
            &m_cookie);
    }
    // The class is revoked first, so no new source can be made once the script is gone. Tests
    // declare this rig before the Rig, so the graph is destroyed while the script still exists.
    ~OttSourceRig() {
        vek::com::RevokeClass(m_cookie);
        g_ott.reset();
    }
    OttScript& Script() { return *g_ott; }

private:
    DWORD m_cookie = 0;
};

// One saved ensemble at 181.28 MHz holding a TV and a radio service.
void SaveEnsemble(CGlobalSetting& settings) {
    tDMB_EnsembleInfo e{};
    // In hertz; the graph hands the receiver megahertz, so 181280000 arrives as 181.280.
    e.nBaseNumber = 181280000;
    // The URLs give ids in hex without a prefix: eid=1234 finds this key, and sid=5678 the first
    // service.
    e.nEnsembleKey = 0x1234;
    e.nServiceCount = 2;
    std::strcpy(e.szLabel, "Ens");
    e.services[0].nServiceId = 0x5678;
    // Type 1 is the TV service and 0 the radio one. The same value reaches Tune as its first
    // argument, and the subchannel as its selector.
    e.services[0].nServiceType = 1;
    e.services[0].nSubChannel = 3;
    std::strcpy(e.services[0].szLabel, "TV One");
    e.services[1].nServiceId = 0x9A;
    e.services[1].nServiceType = 0;
    e.services[1].nSubChannel = 7;
    std::strcpy(e.services[1].szLabel, "Radio");
    settings.dmbEnsembles.Records().push_back(e);
}

// A graph with its settings, host and message window. The graph is declared last because it is
// built from the host and settings; it is therefore also destroyed first, while they still exist.
struct Rig {
    Rig() : settings(enginetest::MakeSettings()), graph(&host, settings.get()) {
        settings->bDmbTSActvie = 1;
        settings->dwDmbTSDuration = 600;
        // The graph already exists here, so the ensemble and the time-shift settings take effect
        // only because the graph reads them when it opens something.
        SaveEnsemble(*settings);
    }
    HRESULT Open(const std::wstring& url) {
        // E_FAIL marks a graph that could not be made, apart from the codes that OpenMedia itself
        // returns.
        if (!graph.CreateGraph(kFormatCodeUnknown, nullptr, messages.Wnd())) return E_FAIL;
        return graph.OpenMedia(url.c_str(), 0);
    }
    // Keeps just the error messages among those the window received, in order, with the code taken
    // from wParam.
    std::vector<WPARAM> ErrorCodes() {
        std::vector<WPARAM> out;
        for (const MSG& m : messages.Drain())
            if (m.message == WM_VEK_ERRORMSG) out.push_back(m.wParam);
        return out;
    }
    // False can mean that the source isn't in the graph, that it has no such pin, or that the pin
    // has no peer; a test that expects false accepts all three.
    bool PinConnected(int index) {
        ComPtr<IBaseFilter> source = graph.FindFilterByName(L"DMBO source");
        if (!source) return false;
        ComPtr<IPin> pin = dshowtest::FindPin(source.Get(), PINDIR_OUTPUT, index);
        ComPtr<IPin> peer;
        return pin && pin->ConnectedTo(peer.GetAddressOf()) == S_OK;
    }
    std::unique_ptr<CGlobalSetting> settings;
    enginetest::TestHost host;
    enginetest::MessageWindow messages;
    CGraphDMB_Ott graph;
};

bool Called(const std::string& name) {
    for (const std::string& call : g_ott->calls)
        if (call == name) return true;
    return false;
}

TEST(OttGraph, OpenCodesByReceiverAnswer) {
    Sinks sinks;
    struct Case {
        const wchar_t* url;
        int32_t presence;
        HRESULT openDevice, tune;
        HRESULT expected; // the open's result; a code is also sent to the message window
        // Whether the open gets as far as Tune. It is true in the rows where Tune fails, since the
        // attempt is what counts.
        bool tuned;
    } cases[] = {
        {L"ydmb://ott/dmb?eid=1234&sid=5678&title=TV%20One", 1, S_OK, S_OK, 0, true},
        {L"ydmb://ott/dmb?eid=1234&sid=5678", 0, S_OK, S_OK, kDmbNoDevice, false},
        {L"ydmb://ott/dmb?eid=1234&sid=5678", 1, E_FAIL, S_OK, kDmbOpenFailed, false},
        {L"ydmb://ott/dmb?eid=1234&sid=5678", 1, S_OK, static_cast<HRESULT>(0x80100007), kDmbTuneTimeout, true},
        {L"ydmb://ott/dmb?eid=1234&sid=5678", 1, S_OK, static_cast<HRESULT>(0x80100005), kDmbChannelRefused, true},
        {L"ydmb://ott/dmb?eid=1234&sid=5678", 1, S_OK, E_UNEXPECTED, kDmbOpenFailed, true},
        // Not saved: no tuning, no time-shift, no error.
        {L"ydmb://ott/dmb?eid=1&sid=2", 1, S_OK, E_FAIL, 0, false},
    };
    for (const Case& c : cases) {
        // A new source and graph for each row keep calls and messages of one case out of the next.
        OttSourceRig source;
        source.Script().presence = c.presence;
        source.Script().openDevice = c.openDevice;
        source.Script().tune = c.tune;
        Rig rig;
        EXPECT_EQ(rig.Open(c.url), c.expected) << c.url;
        const std::vector<WPARAM> codes = rig.ErrorCodes();
        if (c.expected == 0)
            EXPECT_TRUE(codes.empty()) << c.url;
        else
            EXPECT_EQ(codes, std::vector<WPARAM>{static_cast<WPARAM>(c.expected)}) << c.url;
        EXPECT_EQ(Called("tune"), c.tuned) << c.url;
        // Time-shift is expected wherever tuning was tried, even where Tune failed: the 0x80100007
        // row returns kDmbTuneTimeout and still logs "tson".
        EXPECT_EQ(Called("tson"), c.tuned) << c.url;
        // The source is added and rendered before the receiver is asked.
        EXPECT_TRUE(rig.PinConnected(1)) << c.url;
    }
}

TEST(OttGraph, TuningUsesTheSavedEnsembleAndTimeShiftWindow) {
    Sinks sinks;
    OttSourceRig source;
    Rig rig;
    ASSERT_EQ(rig.Open(L"ydmb://ott/dmb?eid=1234&sid=5678&title=TV%20One"), 0);
    EXPECT_EQ(source.Script().tuned, "1 181.280 3 1234 5678");
    EXPECT_EQ(rig.graph.GetDisplayTitle(nullptr), L"TV One");
    EXPECT_EQ(rig.graph.GetGraphKind(), GraphKindDmbNet);
    // The folder and the cache name are joined as they are.
    const std::string file = source.Script().timeShiftFile;
    // The name is 14 characters long; only the end is compared because the folder comes from the
    // settings.
    EXPECT_EQ(file.substr(file.size() - 14), "ott_ts00.cache");
    EXPECT_EQ(source.Script().timeShiftSeconds, 600);
    // The default rate is 0x10000 bytes a second, so 600 seconds ask for 39,321,600 bytes.
    EXPECT_EQ(source.Script().timeShiftBytes, 600 * 0x10000);
    EXPECT_EQ(source.Script().shortWindow, 0);
    EXPECT_TRUE(rig.graph.IsTimeShiftOn());
    // Durations are in 100 ns units: 600 seconds are 6,000,000,000, too large for 32 bits, hence
    // the LL.
    EXPECT_EQ(rig.graph.GetDuration(), 600LL * 10'000'000);
    // The window's short flag: 300 seconds or less.
    for (const auto& [seconds, flag] : {std::pair{300, 1}, std::pair{301, 0}, std::pair{1, 1}}) {
        // The last argument is the number of bytes per second, so 300 seconds at 10 give 3000. The
        // pairs 300 and 301 sit on either side of the short flag's limit.
        ASSERT_EQ(rig.graph.SetupTimeShift(1, L"/tmp/", seconds, 10), S_OK);
        EXPECT_EQ(source.Script().shortWindow, flag) << seconds;
        EXPECT_EQ(source.Script().timeShiftBytes, seconds * 10);
        EXPECT_EQ(source.Script().timeShiftFile, "/tmp/ott_ts00.cache");
    }
}

TEST(OttGraph, AudioServiceRendersOnlyTheSecondPin) {
    Sinks sinks;
    OttSourceRig source;
    Rig rig;
    ASSERT_EQ(rig.Open(L"ydmb://ott/dab?eid=1234&sid=9a"), 0);
    // The sink for the video type is registered, so this pin is open because the graph skipped it
    // and not for want of a filter.
    EXPECT_FALSE(rig.PinConnected(0));
    EXPECT_TRUE(rig.PinConnected(1));
    EXPECT_EQ(source.Script().tuned, "0 181.280 7 1234 9a");
    // This class never changes the data rate given to the time-shift buffer.
    EXPECT_EQ(source.Script().timeShiftBytes, 600 * 0x10000);
}

TEST(OttGraph, RecordedFileSwitchesTimeShiftOffBeforeOpening) {
    Sinks sinks;
    const std::string path = mediatest::TempDir() + "/ott-recording.dmb";
    // One byte is enough, because the test source only notes the path and doesn't read the file.
    std::ofstream(path) << "x";
    for (HRESULT openFile : {S_OK, E_FAIL}) {
        OttSourceRig source;
        source.Script().openFile = openFile;
        Rig rig;
        const HRESULT result = rig.Open(enginetest::Wide(path));
        EXPECT_EQ(result, SUCCEEDED(openFile) ? 0 : 81);
        EXPECT_EQ(source.Script().openedFile, path);
        // A file needs the device opened but neither tuning nor time-shift on. The list is the
        // same when opening the file fails, so the earlier steps aren't undone by further logged
        // calls.
        std::vector<std::string> expected{"open", "tsoff", "openfile"};
        EXPECT_EQ(source.Script().calls, expected);
        EXPECT_FALSE(rig.graph.IsTimeShiftOn());
        EXPECT_EQ(rig.graph.GetChannel().nServiceType, static_cast<int16_t>(kDmbServiceFile));
    }
}

TEST(OttGraph, TimeShiftPlaybackRecordingAndClose) {
    Sinks sinks;
    OttSourceRig source;
    Rig rig;
    ASSERT_EQ(rig.Open(L"ydmb://ott/dmb?eid=1234&sid=5678"), 0);
    OttScript& s = source.Script();
    // The source reads the script at each call, so values changed after the open are what the
    // graph sees from here on.
    s.buffered = 90;
    s.current = 42;
    s.level = 3;
    EXPECT_EQ(rig.graph.GetCurrentPosition(), 42LL * 10'000'000);
    EXPECT_EQ(rig.graph.GetAvailableDuration(), 90LL * 10'000'000);
    EXPECT_EQ(rig.graph.GetSignalStrength(), 60);
    EXPECT_EQ(rig.graph.GetSignalQuality(), 0.0);
    // 125,000,000 units are 12.5 seconds; the receiver seeks in whole seconds and gets 12.
    EXPECT_EQ(rig.graph.SetPosition(125'000'000, false, 0), S_OK);
    EXPECT_EQ(s.calls.back(), "seek 12");

    // Pausing holds the buffer; the graph keeps running and reports state 3.
    s.calls.clear();
    EXPECT_EQ(rig.graph.Play(false), 0);
    EXPECT_EQ(s.calls, std::vector<std::string>{"pause"});
    EXPECT_TRUE(rig.graph.IsTimeShiftPaused());
    EXPECT_EQ(rig.graph.GetPlaybackState(), PlaybackPaused);
    ComPtr<IMediaControl> control;
    rig.graph.GetGraph()->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(control.GetAddressOf()));
    OAFilterState state = State_Stopped;
    // Waits up to a second for a pending state change, so the check sees the settled state.
    control->GetState(1000, &state);
    EXPECT_EQ(state, State_Running);
    // Pausing again changes nothing; a failing resume changes nothing.
    EXPECT_EQ(rig.graph.Play(false), 0);
    s.pause = E_FAIL;
    // The paused flag must follow the receiver's answer: a refused resume returns the error and
    // leaves the graph paused, so the next toggle tries to resume again.
    EXPECT_EQ(rig.graph.TogglePlayPause(), E_FAIL);
    EXPECT_TRUE(rig.graph.IsTimeShiftPaused());
    s.pause = S_OK;
    EXPECT_EQ(rig.graph.TogglePlayPause(), 0);
    EXPECT_FALSE(rig.graph.IsTimeShiftPaused());
    EXPECT_EQ(rig.graph.GetPlaybackState(), PlaybackPlaying);

    // Recording stops any running one first.
    s.calls.clear();
    EXPECT_EQ(rig.graph.StartRecording(L"/tmp/rec.dmb"), S_OK);
    // The stop is sent even though no recording was running, so its presence in the log doesn't
    // prove there was one.
    EXPECT_EQ(s.calls, (std::vector<std::string>{"stoprecord", "record"}));
    EXPECT_EQ(s.recordFile, "/tmp/rec.dmb");
    EXPECT_EQ(rig.graph.GetRecordFilePath(), L"/tmp/rec.dmb");
    EXPECT_EQ(rig.graph.StopRecording(), S_OK);
    EXPECT_EQ(rig.graph.GetRecordFilePath(), L"");

    // Leaves a recording running, to show that closing clears its path. The close sends "stop" and
    // "close" but no separate "stoprecord".
    ASSERT_EQ(rig.graph.StartRecording(L"/tmp/rec2.dmb"), S_OK);
    s.calls.clear();
    rig.graph.CloseGraph();
    EXPECT_EQ(s.calls, (std::vector<std::string>{"stop", "close"}));
    EXPECT_EQ(rig.graph.GetRecordFilePath(), L"");
    EXPECT_EQ(rig.graph.GetChannel().nEnsembleKey, 0);
    // Without the source: the stated answers, nothing changes.
    EXPECT_EQ(rig.graph.StartRecording(L"/tmp/x.dmb"), S_OK);
    EXPECT_EQ(rig.graph.GetRecordFilePath(), L"");
    // With the source gone, stopping and time-shift setup report E_POINTER, while starting returns
    // S_OK and stores no path; a caller can't tell from that result that recording began.
    EXPECT_EQ(rig.graph.StopRecording(), E_POINTER);
    EXPECT_EQ(rig.graph.SetupTimeShift(0, L"", 0, 0), E_POINTER);
    EXPECT_EQ(rig.graph.GetSignalStrength(), 0);
}

TEST(OttGraph, CreateGraphStartsAtTheLiveEdgeWithTimeShiftOff) {
    Sinks sinks;
    OttSourceRig source;
    Rig rig;
    ASSERT_EQ(rig.Open(L"ydmb://ott/dmb?eid=1234&sid=5678"), 0);
    ASSERT_EQ(rig.graph.Play(false), 0);
    ASSERT_TRUE(rig.graph.IsTimeShiftPaused());
    // Called on a graph that is still open and paused, without CloseGraph first, so CreateGraph
    // itself has to clear both time-shift flags.
    ASSERT_TRUE(rig.graph.CreateGraph(kFormatCodeUnknown, nullptr, rig.messages.Wnd()));
    EXPECT_FALSE(rig.graph.IsTimeShiftOn());
    EXPECT_FALSE(rig.graph.IsTimeShiftPaused());
    // While opening, the toggle does nothing (time-shift on again).
    ASSERT_EQ(rig.graph.OpenMedia(L"ydmb://ott/dmb?eid=1234&sid=5678", 0), 0);
    // The open above has finished, so the opening state is set by hand. The toggle must then
    // return 0 without reaching the receiver.
    rig.graph.SetPlaybackState(PlaybackOpening, 0);
    source.Script().calls.clear();
    EXPECT_EQ(rig.graph.TogglePlayPause(), 0);
    EXPECT_TRUE(source.Script().calls.empty());
}

TEST(OttGraph, WithoutReceiverEveryOpenFailsWithItsCode) {
    // As on this system: no source filter, or a URL that does not parse.
    struct Case {
        const wchar_t* url;
    } cases[] = {{L"ydmb://ott/dmb?eid=1234&sid=5678"}, {L"ydmb://nowhere/dmb"}, {L"ydmb://ott/tv"}};
    for (const Case& c : cases) {
        // Neither a source rig nor sinks are set up here, so the first URL, though well formed,
        // finds no receiver; the other two fail on their host or path. All three give the same
        // code.
        Rig rig;
        EXPECT_EQ(rig.Open(c.url), kDmbOpenFailed) << c.url;
        EXPECT_EQ(rig.ErrorCodes(), std::vector<WPARAM>{static_cast<WPARAM>(kDmbOpenFailed)}) << c.url;
        EXPECT_FALSE(rig.graph.FindFilterByName(L"DMBO source")) << c.url;
    }
}

} // namespace ottgraphtest
