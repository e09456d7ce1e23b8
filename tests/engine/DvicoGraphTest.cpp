// The "dvico" receiver's mobile-TV graph against test vendor filters under
// the vendor's class ids and test devices in the tuner and receiver
// categories: the three graph kinds, the receiver found by its device path
// and fed through the tee that also feeds the file writer, the tuning value,
// time-shift, pump positions and recording; and the opens without any of it,
// as on this system.

#include "engine/GraphDMB.h"

#include "app/RegisteredMessages.h"
#include "engine/BroadcastInterfaces.h"
#include "engine/DmbReceivers.h"
#include "platform/com/ComRuntime.h"
#include "platform/dshow/FilterRegistry.h"
#include "platform/dshow/Source.h"
#include "platform/text/TextConv.h"
#include "platform/ui/UiLayer.h"
#include "platform/ui/WinDialogs.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/platform/dshow/TestFilters.h"
#include "tests/platform/media/MediaTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>
#include <cstring>
#include <fstream>
#include <memory>

namespace dvicographtest {

using vek::ComPtr;

// What the vendor filters and devices answer and what they were asked.
struct DvicoScript {
    // Written by SetTimeShift and read back by GetTimeShiftState, so the fake filter remembers
    // what the graph switched on.
    int32_t timeShiftState = 0;
    std::vector<std::string> setup; // time-shift set-up calls in order
    // Milliseconds. The paused position counts back from the live edge and is therefore negative:
    // -2500 is 2.5 s behind.
    int32_t buffered = 0, pausedAt = 0;
    int toggles = 0;
    std::vector<int32_t> seeks;
    // Code and text of each parser command; the text is empty when the command came without an
    // argument.
    std::vector<std::pair<int32_t, std::string>> commands;
    // Counts only the requests that passed the tuner's layout checks; a malformed one leaves both
    // this and the frequency as they were.
    int64_t frequencySets = 0;
    uint32_t frequency = 0;
    // Two values in one: the low 16 bits are read as the strength, the high 16 bits as the quality
    // in hundredths.
    long signal = 0;
    // Position units per second: at a rate of 1000, position 5500 is 5.5 s.
    int32_t pumpRate = 0;
    int64_t pumpPosition = 0;
    HRESULT pumpRateResult = S_OK;
    std::wstring pumpLoaded;
};
// Filters are created through COM and cannot be handed a script, so they reach it here, without a
// null check. It exists only during the life of a VendorRig, which must therefore be declared
// before the graph that uses the filters.
std::shared_ptr<DvicoScript> g_dv;
// Drawn anew for each VendorRig, so the filters of one test connect to each other and not through
// a type some other filter accepts.
GUID g_streamSubtype, g_videoOut, g_audioOut;

// The object is held by one reference during the query. On success the caller's reference remains
// after the release; on failure the release is the last one and deletes the object.
template <class T, class... Args> HRESULT MakeObject(REFIID riid, void** ppv, Args&&... args) {
    auto* object = new T(std::forward<Args>(args)...);
    object->NonDelegatingAddRef();
    const HRESULT hr = object->NonDelegatingQueryInterface(riid, ppv);
    object->NonDelegatingRelease();
    return hr;
}

// Reads the stream subtype at the time of the call, so it gives a usable type only after
// MakeSubtypes has run.
dshowtest::TransformOptions StreamTo(const GUID& major, const GUID& subtype) {
    dshowtest::TransformOptions options;
    options.inMajor = MEDIATYPE_Stream;
    options.inSubtype = g_streamSubtype;
    options.outMajor = major;
    options.outSubtype = subtype;
    return options;
}

// Passes the stream through unchanged in type, so it can sit between the tee and the parser, and
// notes each set-up call in the script.
class FakeTimeShift : public dshowtest::TestTransform, public IZuluTimeShiftSetup, public IZuluTimeShiftControl {
public:
    FakeTimeShift() : TestTransform(StreamTo(MEDIATYPE_Stream, g_streamSubtype), CLSID_ZuluTimeShift) {}
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        // Each interface base has its own IUnknown part, so the cast must name the one wanted; the
        // rest is left to the base filter.
        if (riid == IID_IZuluTimeShiftSetup) return GetInterface(static_cast<IZuluTimeShiftSetup*>(this), ppv);
        if (riid == IID_IZuluTimeShiftControl) return GetInterface(static_cast<IZuluTimeShiftControl*>(this), ppv);
        return TestTransform::NonDelegatingQueryInterface(riid, ppv);
    }
    STDMETHODIMP GetTimeShiftState(int32_t* on) override {
        *on = g_dv->timeShiftState;
        return S_OK;
    }
    STDMETHODIMP SetTimeShift(int32_t on) override {
        // All set-up calls go into one list, so a test can check their order as well as their
        // values.
        g_dv->setup.push_back("on " + std::to_string(on));
        g_dv->timeShiftState = on;
        return S_OK;
    }
    STDMETHODIMP SetBufferFolder(const char* folder) override {
        // Only whether a folder was given is noted, since its path differs between machines. Reads
        // the first character, so the folder must not be null.
        g_dv->setup.push_back(std::string("folder ") + (folder[0] ? "set" : "empty"));
        return S_OK;
    }
    STDMETHODIMP SetWindowSeconds(int32_t seconds) override {
        g_dv->setup.push_back("seconds " + std::to_string(seconds));
        return S_OK;
    }
    STDMETHODIMP SetBytesPerSecond(int32_t bytes) override {
        g_dv->setup.push_back("rate " + std::to_string(bytes));
        return S_OK;
    }
    // These fill their places in the interface; they must stay declared even though they do
    // nothing here.
    STDMETHODIMP Reserved6() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved7() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved8() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved9() override { return E_NOTIMPL; }
    STDMETHODIMP SetBufferMode(int32_t mode) override {
        g_dv->setup.push_back("mode " + std::to_string(mode));
        return S_OK;
    }
    STDMETHODIMP GetBufferedLength(int32_t* ms) override {
        *ms = g_dv->buffered;
        return S_OK;
    }
    STDMETHODIMP GetPausedPosition(int32_t* ms) override {
        *ms = g_dv->pausedAt;
        return S_OK;
    }
    STDMETHODIMP SeekFromLive(int32_t offset) override {
        // Milliseconds relative to the live edge, 0 or negative. The buffer itself is not moved,
        // so a test sees only what was asked for.
        g_dv->seeks.push_back(offset);
        return S_OK;
    }
    STDMETHODIMP TogglePause() override {
        // Only counts. A test sets the paused position itself, which shows whether the graph reads
        // it back after the toggle.
        ++g_dv->toggles;
        return S_OK;
    }
};

// Takes the stream and offers video of the subtype the test's video sink accepts, which lets the
// graph be completed without a real decoder.
class FakeParser : public dshowtest::TestTransform, public IZuluParserCommand {
public:
    FakeParser() : TestTransform(StreamTo(MEDIATYPE_Video, g_videoOut), CLSID_ZuluParser) {}
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IZuluParserCommand) return GetInterface(static_cast<IZuluParserCommand*>(this), ppv);
        return TestTransform::NonDelegatingQueryInterface(riid, ppv);
    }
    STDMETHODIMP Command(int32_t code, intptr_t argument) override {
        // The argument is a pointer carried as an integer. Its text is copied here, as nothing
        // says how long the caller keeps it.
        g_dv->commands.emplace_back(code, argument ? reinterpret_cast<const char*>(argument) : "");
        return S_OK;
    }
};

// Stands in for the file source: it offers a short stream of its own, whatever path it is told to
// load, and keeps the position it is given.
class FakePump : public CSource, public IFileSourceFilter, public IZuluPumpControl {
public:
    explicit FakePump(HRESULT* hr) : CSource(L"fake pump", nullptr, CLSID_ZuluPump, hr) {
        dshowtest::SourceOptions out;
        out.type = dshowtest::MakeType(MEDIATYPE_Stream, g_streamSubtype, 64);
        out.frames = 2;
        // The new pin is not kept here: it attaches itself to the filter passed as its owner,
        // which deletes it along with its other pins.
        new dshowtest::TestSourceStream(hr, this, out);
    }
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IFileSourceFilter) return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
        if (riid == IID_IZuluPumpControl) return GetInterface(static_cast<IZuluPumpControl*>(this), ppv);
        return CSource::NonDelegatingQueryInterface(riid, ppv);
    }
    STDMETHODIMP Load(LPCOLESTR name, const AM_MEDIA_TYPE*) override {
        g_dv->pumpLoaded = name;
        return E_FAIL; // not examined
    }
    STDMETHODIMP GetCurFile(LPOLESTR*, AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    // The id decides the size of the value: four bytes for the rate, eight for the position. The
    // caller's buffer must be that large, as no length is passed.
    STDMETHODIMP GetValue(int32_t id, void* value) override {
        if (id == kZuluPumpDataRate) {
            std::memcpy(value, &g_dv->pumpRate, 4);
            return g_dv->pumpRateResult;
        }
        if (id == kZuluPumpPosition) {
            std::memcpy(value, &g_dv->pumpPosition, 8);
            return S_OK;
        }
        return E_INVALIDARG;
    }
    // Only the position can be set; the data rate belongs to the file and is refused like an
    // unknown id.
    STDMETHODIMP SetValue(int32_t id, const void* value) override {
        if (id != kZuluPumpPosition) return E_INVALIDARG;
        std::memcpy(&g_dv->pumpPosition, value, 8);
        return S_OK;
    }
};

// A receiver component or capture device: one output of the stream type.
class FakeReceiver : public CSource {
public:
    explicit FakeReceiver(HRESULT* hr) : CSource(L"fake receiver", nullptr, GUID_NULL, hr) {
        dshowtest::SourceOptions out;
        out.type = dshowtest::MakeType(MEDIATYPE_Stream, g_streamSubtype, 64);
        out.frames = 3;
        new dshowtest::TestSourceStream(hr, this, out);
    }
};

// Has no pins at all: it is there to be found by its path, tuned through the property set and
// asked for the signal.
class FakeTuner : public CSource, public IKsPropertySet, public IAMTVTuner {
public:
    explicit FakeTuner(HRESULT* hr) : CSource(L"fake tuner", nullptr, GUID_NULL, hr) {}
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IKsPropertySet) return GetInterface(static_cast<IKsPropertySet*>(this), ppv);
        if (riid == IID_IAMTVTuner) return GetInterface(static_cast<IAMTVTuner*>(this), ppv);
        return CSource::NonDelegatingQueryInterface(riid, ppv);
    }
    STDMETHODIMP Set(REFGUID set, DWORD id, void* instance, DWORD instanceSize, void* data, DWORD size) override {
        // The block is 56 bytes: a 24-byte property header followed by 32 bytes of data, which are
        // the eight words checked below.
        if (set != PROPSETID_TUNER || id != kTunerPropertyFrequency || size != 56 || instanceSize != 32)
            return E_INVALIDARG;
        // The instance data is the block's data part; every word but the first is 0.
        if (instance != static_cast<BYTE*>(data) + 24) return E_INVALIDARG;
        const auto* words = static_cast<const uint32_t*>(instance);
        for (int i = 1; i < 8; ++i)
            if (words[i] != 0) return E_INVALIDARG;
        // Reached only by a request of the exact layout, so a count of 1 in a test also proves
        // that the block was well formed.
        ++g_dv->frequencySets;
        g_dv->frequency = words[0];
        return S_OK;
    }
    STDMETHODIMP Get(REFGUID, DWORD, void*, DWORD, void*, DWORD, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP QuerySupported(REFGUID, DWORD, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP put_Channel(long, long, long) override { return E_NOTIMPL; }
    STDMETHODIMP get_Channel(long*, long*, long*) override { return E_NOTIMPL; }
    STDMETHODIMP ChannelMinMax(long*, long*) override { return E_NOTIMPL; }
    STDMETHODIMP put_CountryCode(long) override { return E_NOTIMPL; }
    STDMETHODIMP get_CountryCode(long*) override { return E_NOTIMPL; }
    STDMETHODIMP put_TuningSpace(long) override { return E_NOTIMPL; }
    STDMETHODIMP get_TuningSpace(long*) override { return E_NOTIMPL; }
    STDMETHODIMP Logon(HANDLE) override { return E_NOTIMPL; }
    STDMETHODIMP Logout() override { return E_NOTIMPL; }
    STDMETHODIMP SignalPresent(long* signal) override {
        *signal = g_dv->signal;
        return S_OK;
    }
};

// A COM class registered until destroyed.
class ScopedClass {
public:
    // The cookie member has its initial 0 before the body runs, and registering replaces it with
    // the value that the destructor needs.
    ScopedClass(const CLSID& clsid, vek::com::CreateFunction create) { vek::com::RegisterClass(clsid, create, &m_cookie); }
    ~ScopedClass() { vek::com::RevokeClass(m_cookie); }
    // A copy would hold the same cookie, and the class would be revoked twice.
    ScopedClass(const ScopedClass&) = delete;
    ScopedClass& operator=(const ScopedClass&) = delete;

private:
    DWORD m_cookie = 0;
};

// Makes a creation function for sources, whose constructors report failure through an HRESULT. If
// the constructor fails no interface is asked for, and the release deletes the object.
template <class T> vek::com::CreateFunction SourceCreator() {
    return [](IUnknown* outer, REFIID riid, void** ppv) -> HRESULT {
        if (outer) return CLASS_E_NOAGGREGATION;
        HRESULT hr = S_OK;
        auto* object = new T(&hr);
        object->NonDelegatingAddRef();
        if (SUCCEEDED(hr)) hr = object->NonDelegatingQueryInterface(riid, ppv);
        object->NonDelegatingRelease();
        return hr;
    };
}
// The counterpart for filters with a plain constructor. The type is chosen at compile time, so the
// lambda captures nothing.
template <class T> vek::com::CreateFunction TransformCreator() {
    return [](IUnknown* outer, REFIID riid, void** ppv) -> HRESULT {
        if (outer) return CLASS_E_NOAGGREGATION;
        return MakeObject<T>(riid, ppv);
    };
}

// A device of a category with its "DevicePath", until destroyed.
class ScopedDevice {
public:
    ScopedDevice(const CLSID& category, const std::wstring& name, const std::wstring& path,
                 vek::com::CreateFunction create)
        : m_clsid(dshowtest::UniqueSubtype()), m_category(category), m_class(m_clsid, std::move(create)) {
        vek::dshow::FilterRegistration registration;
        // With this merit the graph builder never picks the device on its own, so it can enter a
        // graph only when the code under test looks through its category.
        registration.merit = MERIT_DO_NOT_USE;
        m_instance = vek::dshow::FilterRegistry::Get().Register(m_clsid, name, category, name, registration,
                                                                {{L"DevicePath", path}});
    }
    // The body runs before the members are destroyed, so the device leaves its category while its
    // class is still registered; nobody can find a device that can no longer be created.
    ~ScopedDevice() { vek::dshow::FilterRegistry::Get().Unregister(m_category, m_instance, m_clsid); }

private:
    // Members are initialised in the order declared here: the class id must come first, since
    // registering the class uses it.
    CLSID m_clsid, m_category;
    ScopedClass m_class;
    std::wstring m_instance;
};

// The two paths share the device part and differ only in the ending, so a match has to look at the
// whole path to tell receiver from tuner.
const wchar_t* const kReceiverPath = L"\\\\?\\usb#vid_0fe9&pid_da00#receiver";
const wchar_t* const kTunerPath = L"\\\\?\\usb#vid_0fe9&pid_da00#tuner";

// The vendor filters, the sinks of their outputs and the receiver's devices.
struct VendorRig {
    // The first initialiser is there for its side effect: it makes the script and the subtypes
    // that the sinks after it need at registration.
    VendorRig()
        : subtypes(MakeSubtypes()), videoSink(dshowtest::UniqueSubtype(), L"Test dvico video sink", MERIT_NORMAL,
                                              {dshowtest::InputPin(MEDIATYPE_Video, g_videoOut, true)}, NullSink),
          audioSink(dshowtest::UniqueSubtype(), L"Test dvico audio sink", MERIT_NORMAL,
                    {dshowtest::InputPin(MEDIATYPE_Audio, g_audioOut, true)}, NullSink),
          timeShift(CLSID_ZuluTimeShift, TransformCreator<FakeTimeShift>()),
          parser(CLSID_ZuluParser, TransformCreator<FakeParser>()),
          musicam(CLSID_ZuluMusicam,
                  [](IUnknown*, REFIID riid, void** ppv) -> HRESULT {
                      // The query adds the caller's reference, and the local pointer drops its own
                      // on return, so the filter lives on only if the query succeeded.
                      ComPtr<IBaseFilter> filter =
                          dshowtest::TestTransform::Create(StreamTo(MEDIATYPE_Audio, g_audioOut), CLSID_ZuluMusicam);
                      return filter->QueryInterface(riid, ppv);
                  }),
          videoDecoder(CLSID_ZuluDmbVideo,
                       [](IUnknown*, REFIID riid, void** ppv) -> HRESULT {
                           // The output subtype is new for each filter made, so neither of the two
                           // sinks registered here accepts it.
                           ComPtr<IBaseFilter> filter = dshowtest::TestTransform::Create(
                               StreamTo(MEDIATYPE_Video, dshowtest::UniqueSubtype()), CLSID_ZuluDmbVideo);
                           return filter->QueryInterface(riid, ppv);
                       }),
          pump(CLSID_ZuluPump, SourceCreator<FakePump>()),
          otherReceiver(KSCATEGORY_BDA_RECEIVER_COMPONENT, L"Other receiver", L"\\\\?\\usb#other",
                        SourceCreator<FakeReceiver>()),
          receiver(KSCATEGORY_BDA_RECEIVER_COMPONENT, L"Test receiver", kReceiverPath, SourceCreator<FakeReceiver>()),
          tuner(KSCATEGORY_TVTUNER, L"Test tuner", kTunerPath, SourceCreator<FakeTuner>()) {}
    // Returns a value only so that it can initialise a member and thereby run ahead of the others.
    static bool MakeSubtypes() {
        g_dv = std::make_shared<DvicoScript>();
        g_streamSubtype = dshowtest::UniqueSubtype();
        g_videoOut = dshowtest::UniqueSubtype();
        g_audioOut = dshowtest::UniqueSubtype();
        return true;
    }
    // The result of the creation is not checked; a failure gives an empty pointer.
    static ComPtr<IBaseFilter> NullSink() {
        ComPtr<IBaseFilter> filter;
        CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                         reinterpret_cast<void**>(filter.GetAddressOf()));
        return filter;
    }
    // Runs before the registrations are undone, and from then on the fakes have no script. Every
    // graph using them must already be gone, which holds when the rig is declared after this one.
    ~VendorRig() { g_dv.reset(); }
    DvicoScript& Script() { return *g_dv; }

    // Must stay the first member: initialisation follows the order of declaration, whatever the
    // order in the constructor's list.
    bool subtypes;
    dshowtest::ScopedRegistration videoSink, audioSink;
    ScopedClass timeShift, parser, musicam, videoDecoder, pump;
    ScopedDevice otherReceiver, receiver, tuner;
};

// Saves one ensemble with a video service and an audio service, the channel data from which the
// expected tuning values are worked out.
void SaveDvicoEnsemble(CGlobalSetting& settings) {
    tDMB_EnsembleInfo e{};
    e.nBaseNumber = 7000;
    // The ids are hexadecimal in the URLs: eid=21 finds key 0x21, sid=31 the first service and
    // sid=32 the second.
    e.nEnsembleKey = 0x21;
    e.nServiceCount = 2;
    e.services[0].nServiceId = 0x31;
    e.services[0].nServiceType = 1;
    // The sub-channel is added to the base: 7000 + 4 = 7004 for this service. The second gives
    // 7000 + 6, plus 500 for an audio service, which is 7506.
    e.services[0].nSubChannel = 4;
    e.services[1].nServiceId = 0x32;
    e.services[1].nServiceType = 0;
    e.services[1].nSubChannel = 6;
    settings.dmbEnsembles.Records().push_back(e);
}

// A graph with its settings, host and message window. Each one knows the saved ensemble and has
// time-shift on with a window of 120 seconds, but not the receiver's paths.
struct Rig {
    Rig() : settings(enginetest::MakeSettings()), graph(&host, settings.get()) {
        settings->bDmbTSActvie = 1;
        settings->dwDmbTSDuration = 120;
        SaveDvicoEnsemble(*settings);
    }
    void KnowTheReceiver() {
        // Paths compare without case.
        graph.SetComponentPath(CGraphDMB_Dvico::ComponentReceiver, "\\\\?\\USB#VID_0FE9&PID_DA00#RECEIVER");
        graph.SetComponentPath(CGraphDMB_Dvico::ComponentTuner, vek::text::WideToUtf8(kTunerPath));
    }
    // Makes a new graph for each open, so a second call on the same rig also exercises the change
    // from one source to another.
    HRESULT Open(const std::wstring& url) {
        if (!graph.CreateGraph(kFormatCodeUnknown, nullptr, messages.Wnd())) return E_FAIL;
        return graph.OpenMedia(url.c_str(), 0);
    }
    // Empties the message queue as it reads, so a second call returns only the errors posted since
    // the first.
    std::vector<WPARAM> ErrorCodes() {
        std::vector<WPARAM> out;
        for (const MSG& m : messages.Drain())
            if (m.message == WM_VEK_ERRORMSG) out.push_back(m.wParam);
        return out;
    }
    std::vector<std::wstring> Filters() { return enginetest::FilterNames(graph.GetGraph().Get()); }
    bool HasFilter(const std::wstring& name) {
        const auto names = Filters();
        return std::find(names.begin(), names.end(), name) != names.end();
    }
    // The graph comes last because it is built with pointers to the settings and the host; it is
    // also the first to be destroyed, while both still exist.
    std::unique_ptr<CGlobalSetting> settings;
    enginetest::TestHost host;
    enginetest::MessageWindow messages;
    CGraphDMB_Dvico graph;
};

TEST(DvicoGraph, WithoutVendorFiltersEveryOpenFailsOnce) {
    // The file really exists, so the plain-path case cannot fail just because nothing was found
    // there.
    const std::string file = mediatest::TempDir() + "/dvico-recording.dmb";
    std::ofstream(file) << "x";
    // A video service, an audio service, a recording by path, a recording by URL and a kind of URL
    // that is none of these must all end the same way.
    for (const std::wstring& url : {std::wstring(L"ydmb://dvico/dmb?eid=21&sid=31"),
                                    std::wstring(L"ydmb://dvico/dab?eid=21&sid=32"), enginetest::Wide(file),
                                    std::wstring(L"ydmb://dvico/file?path=/nowhere.dmb"),
                                    std::wstring(L"ydmb://dvico/radio")}) {
        Rig rig;
        EXPECT_EQ(rig.Open(url), kDmbOpenFailed);
        // Exactly one message: an open that fails at several steps must not report each of them.
        EXPECT_EQ(rig.ErrorCodes(), std::vector<WPARAM>{static_cast<WPARAM>(kDmbOpenFailed)});
        // The kind is set even though the open failed.
        EXPECT_EQ(rig.graph.GetGraphKind(), GraphKindDmbUsb);
    }
}

TEST(DvicoGraph, VideoServiceThroughTheReceiverAndTee) {
    VendorRig vendor;
    Rig rig;
    rig.KnowTheReceiver();
    // The failure text gives the number of error messages posted, which tells a reported failure
    // from a silent one.
    ASSERT_EQ(rig.Open(L"ydmb://dvico/dmb?eid=21&sid=31&title=Ch"), 0) << rig.ErrorCodes().size();
    EXPECT_TRUE(rig.ErrorCodes().empty());
    DvicoScript& s = vendor.Script();
    // Ensemble frequency plus the service's selector.
    EXPECT_EQ(s.frequencySets, 1);
    // Base 7000 plus sub-channel 4; a video service gets no further offset.
    EXPECT_EQ(s.frequency, 7004u);
    // Switching on comes last, after folder, rate, window and mode are known to the filter. The
    // rate is the 0x10000 bytes per second of a video service, and the window is the duration from
    // the settings.
    EXPECT_EQ(s.setup, (std::vector<std::string>{"folder set", "rate 65536", "seconds 120", "mode 3", "on 1"}));
    EXPECT_EQ(rig.graph.GetBytesPerSecond(), 0x10000);
    // Names both branches behind the tee, the file writer and the time-shift chain, as well as the
    // tuner, which has no pins but is still part of the graph.
    for (const wchar_t* name : {L"Test receiver", L"Infinite Pin Tee Filter", L"File Writer",
                                L"Zulu TimeShift Filter", L"Zulu DMB System Parser", L"Zulu DMB Video", L"Test tuner"})
        EXPECT_TRUE(rig.HasFilter(name)) << name;
    // The device of another path is not kept.
    EXPECT_FALSE(rig.HasFilter(L"Other receiver"));
    // The title comes from the URL's title parameter.
    EXPECT_EQ(rig.graph.GetDisplayTitle(nullptr), L"Ch");

    // Without the receiver's paths nothing is found and the render decides.
    Rig unknown;
    EXPECT_EQ(unknown.Open(L"ydmb://dvico/dmb?eid=21&sid=31"), kDmbOpenFailed);
    // The receiver is registered all the while; only the missing path keeps it out of the graph.
    EXPECT_FALSE(unknown.HasFilter(L"Test receiver"));
}

TEST(DvicoGraph, AudioServiceFallsBackToTheReceiverComponent) {
    VendorRig vendor;
    Rig rig;
    rig.KnowTheReceiver();
    ASSERT_EQ(rig.Open(L"ydmb://dvico/dab?eid=21&sid=32"), 0);
    DvicoScript& s = vendor.Script();
    // Base plus sub-channel, with the further 500 that a service of type 0 gets: 7506.
    EXPECT_EQ(s.frequency, 7006u + 500u);
    // 0x4000 is 16384, a quarter of the video rate; the same number must reach the time-shift
    // filter as its second set-up call, right after the folder.
    EXPECT_EQ(rig.graph.GetBytesPerSecond(), 0x4000);
    EXPECT_EQ(s.setup[1], "rate 16384");
    EXPECT_TRUE(rig.HasFilter(L"Zulu Musicam Decoder Filter"));
    EXPECT_TRUE(rig.HasFilter(L"Test receiver"));
    // An unsaved channel tunes 0 and still opens.
    Rig other;
    other.KnowTheReceiver();
    ASSERT_EQ(other.Open(L"ydmb://dvico/dab?eid=99&sid=32"), 0);
    // The last open asked for ensemble 99, which is not saved, so this 0 has replaced the 7506 of
    // the first open.
    EXPECT_EQ(s.frequency, 0u);
}

// Opens a recording twice: on a new rig, then on one that has shown a live service, where the
// receiver must be taken out again and neither the tuner nor the time-shift filter called anew.
TEST(DvicoGraph, RecordedFilePlaysThroughThePumpWithoutTheReceiver) {
    VendorRig vendor;
    const std::string file = mediatest::TempDir() + "/dvico-pump.dmb";
    std::ofstream(file) << "x";
    DvicoScript& s = vendor.Script();
    {
        // Without a file writer (none made by a live open yet) a recording has nowhere to go.
        Rig fresh;
        ASSERT_EQ(fresh.Open(enginetest::Wide(file)), 0);
        EXPECT_EQ(fresh.graph.StartRecording(L"/tmp/copy.dmb"), E_POINTER);
        EXPECT_EQ(s.frequencySets, 0);
        EXPECT_TRUE(s.setup.empty());
    }
    Rig rig;
    rig.KnowTheReceiver();
    ASSERT_EQ(rig.Open(L"ydmb://dvico/dmb?eid=21&sid=31"), 0);
    // Remembered so that the file open can be shown to add no set-up calls to those of the live
    // open.
    const auto setupCalls = s.setup.size();
    ASSERT_EQ(rig.Open(enginetest::Wide(file)), 0);
    EXPECT_EQ(s.pumpLoaded, enginetest::Wide(file));
    EXPECT_EQ(s.frequencySets, 1);
    EXPECT_EQ(s.setup.size(), setupCalls);
    EXPECT_FALSE(rig.HasFilter(L"Test receiver"));
    EXPECT_FALSE(rig.HasFilter(L"Test tuner"));
    // Positions through the pump's data rate.
    s.pumpRate = 1000;
    EXPECT_EQ(rig.graph.SetPosition(20 * 10'000'000LL, false, 0), S_OK);
    // 20 s at 1000 units per second. The other way round, 5500 units are 5.5 s, or 55,000,000
    // units of 100 ns.
    EXPECT_EQ(s.pumpPosition, 20000);
    s.pumpPosition = 5500;
    EXPECT_EQ(rig.graph.GetCurrentPosition(), 55'000'000);
    s.pumpRate = 0;
    // A rate of 0 cannot be divided by, so the position is reported as 0.
    EXPECT_EQ(rig.graph.GetCurrentPosition(), 0);
    // A ".dmb" recording on a file graph only names the (unconnected) writer.
    EXPECT_EQ(rig.graph.StartRecording(L"/tmp/copy.dmb"), S_OK);
    EXPECT_EQ(rig.graph.GetRecordFilePath(), L"/tmp/copy.dmb");
    // A "file" URL is never looked up: the pump is asked to load its path.
    Rig url;
    // Nothing exists at this path and the open still succeeds, which shows that the path goes to
    // the pump unchecked.
    ASSERT_EQ(url.Open(L"ydmb://dvico/file?path=/nowhere/x.dmb"), 0);
    EXPECT_EQ(s.pumpLoaded, L"/nowhere/x.dmb");
}

// Follows one live graph through seeking, pausing and resuming. Offsets count in milliseconds back
// from the live edge, while positions count in 100 ns from the start of the buffer.
TEST(DvicoGraph, TimeShiftPauseSeekAndPositions) {
    VendorRig vendor;
    Rig rig;
    rig.KnowTheReceiver();
    ASSERT_EQ(rig.Open(L"ydmb://dvico/dmb?eid=21&sid=31"), 0);
    DvicoScript& s = vendor.Script();
    ASSERT_TRUE(rig.graph.IsTimeShiftOn());
    // The duration is the whole window of 120 s, however little has been buffered so far.
    EXPECT_EQ(rig.graph.GetDuration(), 120LL * 10'000'000);
    s.buffered = 200'000; // more than the window: limited
    EXPECT_EQ(rig.graph.GetAvailableDuration(), 120LL * 10'000'000);
    s.buffered = 60'000;
    EXPECT_EQ(rig.graph.GetAvailableDuration(), 60LL * 10'000'000);

    // Seeks: less than a second behind the live edge is live.
    struct Seek {
        // The target in units of 100 ns from the start of the buffer, which holds 60 s here. The
        // target 59.1 s is 900 ms behind live and becomes 0; 58.999 s is 1001 ms behind and stays
        // -1001. A target of 0 or below goes to the oldest point, -60000.
        LONGLONG to;
        int32_t offset;
    } seeks[] = {{59'100 * 10'000LL, 0}, {58'999 * 10'000LL, -1001}, {-5, -60'000}, {0, -60'000}};
    for (const Seek& seek : seeks) {
        // Cleared for each target, so the single entry checked next belongs to this seek.
        s.seeks.clear();
        EXPECT_EQ(rig.graph.SetPosition(seek.to, false, 0), S_OK);
        ASSERT_EQ(s.seeks.size(), 1u);
        EXPECT_EQ(s.seeks[0], seek.offset) << seek.to;
        EXPECT_EQ(rig.graph.GetTimeShiftOffset(), seek.offset);
    }
    EXPECT_EQ(rig.graph.GetCurrentPosition(), 0); // -60000 + 60000 is below 1
    s.buffered = 61'000;
    // The offset stayed at -60000 while the buffer grew to 61000 ms, so the position is their sum,
    // 1000 ms.
    EXPECT_EQ(rig.graph.GetCurrentPosition(), 1000LL * 10'000);

    // Pausing keeps the graph running, reads the paused position, state 3.
    s.pausedAt = -2500;
    // Pausing toggles the filter once and then takes over the position it reports, in place of the
    // offset from the last seek.
    EXPECT_EQ(rig.graph.Play(false), 0);
    EXPECT_EQ(s.toggles, 1);
    EXPECT_EQ(rig.graph.GetTimeShiftOffset(), -2500);
    EXPECT_EQ(rig.graph.GetPlaybackState(), PlaybackPaused);
    ComPtr<IMediaControl> control;
    rig.graph.GetGraph()->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(control.GetAddressOf()));
    OAFilterState state = State_Stopped;
    control->GetState(1000, &state);
    EXPECT_EQ(state, State_Running);
    // A second pause must not reach the filter: it knows only a toggle, so another call would
    // resume it.
    EXPECT_EQ(rig.graph.Play(false), 0);
    EXPECT_EQ(s.toggles, 1);
    s.pausedAt = -3000;
    // While paused the position is asked of the filter afresh: -3000 counts, not the -2500 stored
    // on pausing, which gives 58000 ms.
    EXPECT_EQ(rig.graph.GetCurrentPosition(), (61'000LL - 3000) * 10'000);
    EXPECT_EQ(rig.graph.TogglePlayPause(), 0);
    EXPECT_EQ(s.toggles, 2);
    // While opening the toggle does nothing.
    rig.graph.SetPlaybackState(PlaybackOpening, 0);
    EXPECT_EQ(rig.graph.TogglePlayPause(), 0);
    EXPECT_EQ(s.toggles, 2);

    // A new graph starts at the live edge, playing.
    rig.graph.SetPlaybackState(PlaybackPlaying, 0);
    // Pauses once more, so that the new graph has a paused state and an offset to clear.
    ASSERT_EQ(rig.graph.Play(false), 0);
    ASSERT_TRUE(rig.graph.CreateGraph(kFormatCodeUnknown, nullptr, rig.messages.Wnd()));
    EXPECT_FALSE(rig.graph.IsTimeShiftPaused());
    EXPECT_EQ(rig.graph.GetTimeShiftOffset(), 0);
}

TEST(DvicoGraph, RecordingAndSignal) {
    VendorRig vendor;
    Rig rig;
    rig.KnowTheReceiver();
    ASSERT_EQ(rig.Open(L"ydmb://dvico/dmb?eid=21&sid=31"), 0);
    DvicoScript& s = vendor.Script();
    // 0x1234 in the high half is 4660, read as a quality of 46.6; 0xFFF0 in the low half is the
    // strength and must not turn negative.
    s.signal = static_cast<long>(0x1234FFF0u);
    EXPECT_EQ(rig.graph.GetSignalStrength(), 0xFFF0);
    EXPECT_DOUBLE_EQ(rig.graph.GetSignalQuality(), 0x1234 / 100.0);

    // ".avi" goes to the parser; anything else names the file writer.
    EXPECT_EQ(rig.graph.StartRecording(L"/tmp/rec.avi"), S_OK);
    // Starting sends a stop first, so there are two commands for the one call.
    ASSERT_EQ(s.commands.size(), 2u);
    EXPECT_EQ(s.commands[0].first, kZuluParserStopRecording);
    EXPECT_EQ(s.commands[1], (std::pair<int32_t, std::string>{kZuluParserStartRecording, "/tmp/rec.avi"}));
    EXPECT_EQ(rig.graph.GetRecordFilePath(), L"/tmp/rec.avi");
    // The over-long path is refused, and the name of the recording before it is cleared rather
    // than left standing.
    EXPECT_EQ(rig.graph.StartRecording(L"/tmp/" + std::wstring(1100, L'a') + L".avi"), E_FAIL);
    EXPECT_EQ(rig.graph.GetRecordFilePath(), L"");

    const std::string raw = mediatest::TempDir() + "/dvico-raw.dmb";
    EXPECT_EQ(rig.graph.StartRecording(enginetest::Wide(raw)), S_OK);
    EXPECT_EQ(rig.graph.GetRecordFilePath(), enginetest::Wide(raw));
    // The graph's own answer is not enough here: the writer in the graph is asked which file it
    // was given.
    ComPtr<IBaseFilter> writer = rig.graph.FindFilterByName(L"File Writer");
    ComPtr<IFileSinkFilter> sink;
    ASSERT_TRUE(writer);
    writer->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(sink.GetAddressOf()));
    ASSERT_TRUE(sink);
    LPOLESTR name = nullptr;
    ASSERT_EQ(sink->GetCurFile(&name, nullptr), S_OK);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::wstring(name), enginetest::Wide(raw));
    // GetCurFile allocates the name with the COM task allocator, and the caller has to free it.
    CoTaskMemFree(name);
    s.commands.clear();
    EXPECT_EQ(rig.graph.StopRecording(), S_OK);
    // Stopping sends the parser its stop command, even though the last recording went to the file
    // writer.
    EXPECT_EQ(s.commands.size(), 1u);
    EXPECT_EQ(rig.graph.GetRecordFilePath(), L"");

    // A close releases the receiver's filters: no tuner, no parser.
    rig.graph.CloseGraph();
    EXPECT_EQ(rig.graph.GetSignalStrength(), 0);
    EXPECT_EQ(rig.graph.GetSignalQuality(), 0.0);
    // With the filters released the set-up reports a missing pointer, while the queries before and
    // after it simply answer 0.
    EXPECT_EQ(rig.graph.SetupTimeShift(1, L"/tmp/", 1, 1), E_POINTER);
    EXPECT_EQ(rig.graph.IsTimeShiftOn(), 0);
}

// A recording that fills the disk tells the user once, through the graph's
// events on the UI thread.
TEST(DvicoGraph, FullDiskDuringRecordingWarnsTheUser) {
    // This Linux device can be opened like a file, but each write to it fails for lack of space,
    // so the full disk needs no large file.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    VendorRig vendor;
    Rig rig;
    rig.KnowTheReceiver();
    ASSERT_EQ(rig.Open(L"ydmb://dvico/dmb?eid=21&sid=31"), 0);
    vek::ui::testing::ClearScript();
    // Message boxes are answered from the script alone, so the warning cannot stop the test by
    // waiting for a user.
    vek::ui::testing::SetScriptedOnly(true);
    // The failed ASSERT checks below return from the test at once; a destructor puts the message
    // boxes back to normal on that way out too.
    struct Unscript {
        ~Unscript() {
            vek::ui::testing::SetScriptedOnly(false);
            vek::ui::testing::ClearScript();
        }
    } unscript;
    // The answer has to be queued before the warning can appear.
    vek::ui::testing::QueueMessageBoxAnswer(IDOK);
    ASSERT_EQ(rig.graph.StartRecording(L"/dev/full"), S_OK);
    ASSERT_TRUE(SUCCEEDED(rig.graph.Play(true)));
    // Counts the warnings by their caption, checking text and icon of each one; boxes with other
    // captions are ignored.
    auto warnings = [] {
        int n = 0;
        for (const auto& box : vek::ui::testing::MessageBoxesShown())
            if (box.caption == L"Dump Filter failure") {
                EXPECT_EQ(box.text, L"The disk containing dump file has run out of space, so the dump filter has "
                                    L"been stopped.\r\n\r\nYou must set a new dump file name or restart the graph "
                                    L"to clear this filter error.");
                EXPECT_EQ(box.type & MB_ICONMASK, static_cast<UINT>(MB_ICONWARNING));
                ++n;
            }
        return n;
    };
    // The writer fails on a streaming thread at a time that cannot be known, so the test polls,
    // for at most 20 seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (warnings() == 0 && std::chrono::steady_clock::now() < deadline) {
        // The warning is shown from in here, on this thread; without this call the failure would
        // stay in the event queue and the loop would run to its deadline.
        rig.graph.ProcessGraphEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Fails both when the deadline passed without a warning and when the user was told more than
    // once.
    EXPECT_EQ(warnings(), 1);
    rig.graph.CloseGraph();
}

} // namespace dvicographtest
