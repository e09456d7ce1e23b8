// The network stream graph against test sources registered under the network
// source module's class ids (the module itself is kept out of reach): the
// blocks the source receives, the reader-state wait and a close during it,
// rendering results and their messages, and the stream questions.

#include "engine/GraphStream.h"

#include "app/AppSeams.h"
#include "app/RegisteredMessages.h"
#include "engine/NetworkSourceInterfaces.h"
#include "engine/SuiteFilters.h"
#include "filters/ynf/YnfCommon.h"
#include "platform/com/ComRuntime.h"
#include "platform/core/Folders.h"
#include "platform/dshow/Source.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/platform/dshow/TestFilters.h"
#include "tests/platform/media/MediaTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

namespace streamgraphtest {

using enginetest::MessageWindow;
using vek::ComPtr;

// What the next test source does and what it was told.
struct SourceScript {
    // Must not be empty, since the last entry is indexed. In the open tests 0 and 2 keep the graph
    // waiting, 3 and 4 let it render, and 1 makes the waiting routes give up.
    std::vector<int> states{3}; // reader states of successive polls; the last repeats
    // These two switches decide which interfaces QueryInterface admits to, so one class can play
    // both kinds of source.
    bool withYnf = true;
    bool withOgg = false;
    bool renderablePinOnly = true; // else a second pin of a type nothing takes
    HRESULT loadResult = S_OK;
    LONGLONG first = 0, second = 0;
    int subtitleState = 0;
    std::string streamText;

    // Held by the source while it stores the blocks and the strings, because the open may run on a
    // thread other than the test's.
    std::mutex lock;
    std::vector<BYTE> connection, request;
    std::wstring loaded, agent, savedTo;
    HWND notify = nullptr;
    // Atomic because CloseDuringTheWaitEndsIt watches it from the test thread while the open is
    // still polling.
    std::atomic<int> polls{0};
};
// Global because the class factory is a lambda without captures and can reach the script in no
// other way. Filters take a shared reference, so one that outlives the rig still has a valid
// script.
std::shared_ptr<SourceScript> g_script;

// Stereo 16-bit sound: a sample block is 2 * 16 / 8 = 4 bytes, which gives 44100 * 4 = 176400
// bytes a second. The block size and the byte rate must agree with the other fields.
CMediaType PcmType() {
    CMediaType type;
    type.SetType(&MEDIATYPE_Audio);
    type.SetSubtype(&MEDIASUBTYPE_PCM);
    type.SetFormatType(&FORMAT_WaveFormatEx);
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = 44100;
    format.wBitsPerSample = 16;
    format.nBlockAlign = 4;
    format.nAvgBytesPerSec = 44100 * 4;
    type.SetFormat(reinterpret_cast<BYTE*>(&format), sizeof format);
    type.SetSampleSize(4);
    return type;
}

class FakeNetSource : public CSource, public IYnf, public IYnfOgg, public IFileSourceFilter {
public:
    FakeNetSource(const CLSID& clsid, std::shared_ptr<SourceScript> script, HRESULT* hr)
        : CSource(L"fake net source", nullptr, clsid, hr), m_script(std::move(script)) {
        dshowtest::SourceOptions audio;
        audio.type = PcmType();
        audio.frames = 5;
        // 441 sample blocks of 4 bytes are 10 ms at 44100 Hz, the same as the frame duration of
        // 100000 units of 100 ns. Five frames make 50 ms of sound.
        audio.frameSize = 4 * 441;
        audio.frameDuration = 100000;
        audio.pinName = L"Audio";
        // The pointer is not kept because a source stream adds itself to its CSource, which owns
        // it and deletes it.
        new dshowtest::TestSourceStream(hr, this, audio);
        // No filter accepts a freshly made subtype, so this pin stays unconnected and the graph
        // can be rendered only in part.
        if (!m_script->renderablePinOnly) {
            dshowtest::SourceOptions odd;
            odd.type = dshowtest::MakeType(MEDIATYPE_Video, dshowtest::UniqueSubtype());
            odd.pinName = L"Odd";
            new dshowtest::TestSourceStream(hr, this, odd);
        }
    }
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        // Each interface is a separate base with its own table, so the cast chooses the right
        // pointer. An interface switched off in the script falls through to CSource, which does
        // not know it.
        if (riid == IID_IYnf && m_script->withYnf) return GetInterface(static_cast<IYnf*>(this), ppv);
        if (riid == IID_IYnfOgg && m_script->withOgg) return GetInterface(static_cast<IYnfOgg*>(this), ppv);
        if (riid == IID_IFileSourceFilter) return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
        return CSource::NonDelegatingQueryInterface(riid, ppv);
    }
    // IYnf
    STDMETHODIMP GetStreamText(char* buffer, int size) override {
        // Clears the whole buffer, then copies no more than fits. Shorter text is thereby
        // terminated, while text as long as the buffer leaves no terminator, a case the graph has
        // to cope with.
        std::memset(buffer, 0, size);
        std::memcpy(buffer, m_script->streamText.data(), std::min<size_t>(size, m_script->streamText.size()));
        return S_OK;
    }
    STDMETHODIMP SetRequestBlock(const void* block) override {
        std::lock_guard lock(m_script->lock);
        // Copied because the block belongs to the caller. The 204 bytes are a number, a 64-byte
        // text, a number, two 64-byte texts and a number: 4 + 64 + 4 + 64 + 64 + 4.
        m_script->request.assign(static_cast<const BYTE*>(block), static_cast<const BYTE*>(block) + 204);
        return S_OK;
    }
    STDMETHODIMP GetRequestBlock(void*) override { return E_NOTIMPL; }
    STDMETHODIMP GetReaderState(int32_t* state) override {
        // Each call takes the next state, and the index stops at the last one. With {0, 2, 1} the
        // polls answer 0, 2, 1 and then 1 for good.
        const size_t i = static_cast<size_t>(m_script->polls++);
        *state = m_script->states[std::min(i, m_script->states.size() - 1)];
        return S_OK;
    }
    STDMETHODIMP GetAvailableTimes(LONGLONG* first, LONGLONG* second) override {
        *first = m_script->first;
        *second = m_script->second;
        return S_OK;
    }
    STDMETHODIMP GetSubtitleState(int32_t* state) override {
        *state = m_script->subtitleState;
        return S_OK;
    }
    STDMETHODIMP SaveDownloadToFile(const wchar_t* path) override {
        std::lock_guard lock(m_script->lock);
        m_script->savedTo = path;
        return S_OK;
    }
    STDMETHODIMP SetConnectionBlock(const void* block) override {
        std::lock_guard lock(m_script->lock);
        // 528 bytes are two 4-byte numbers and a path of 260 UTF-16 units: 8 + 260 * 2.
        m_script->connection.assign(static_cast<const BYTE*>(block), static_cast<const BYTE*>(block) + 528);
        return S_OK;
    }
    STDMETHODIMP GetConnectionBlock(void*) override { return E_NOTIMPL; }
    // IYnfOgg
    STDMETHODIMP SetUserAgent(const wchar_t* agent) override {
        std::lock_guard lock(m_script->lock);
        m_script->agent = agent;
        return S_OK;
    }
    STDMETHODIMP SetNotifyWindow(HWND window) override {
        m_script->notify = window;
        return S_OK;
    }
    // IFileSourceFilter
    STDMETHODIMP Load(LPCOLESTR name, const AM_MEDIA_TYPE*) override {
        std::lock_guard lock(m_script->lock);
        // The name is noted before the scripted result is returned, so a refused load leaves its
        // trace too.
        m_script->loaded = name;
        return m_script->loadResult;
    }
    STDMETHODIMP GetCurFile(LPOLESTR*, AM_MEDIA_TYPE*) override { return E_NOTIMPL; }

private:
    std::shared_ptr<SourceScript> m_script;
};

// Registers the test source under every network source class until destroyed,
// with a module folder that holds no network source module.
class NetSourceRig {
public:
    NetSourceRig() : m_folder(mediatest::TempDir() + "/no-net-module/") {
        std::filesystem::create_directories(m_folder);
        SetSuiteModuleFolder(vek::text::Utf8ToWide(m_folder));
        // The script must exist before the first class is registered, since the factory passes it
        // to every filter it makes. A new one for each rig also starts the poll count at 0 again.
        g_script = std::make_shared<SourceScript>();
        for (int type = SuiteYnfFirst; type <= SuiteYnfShoutcast; ++type) {
            DWORD cookie = 0;
            const CLSID clsid = GetSuiteFilterInfo(type)->clsid;
            vek::com::RegisterClass(
                clsid,
                [](IUnknown* outer, REFIID riid, void** ppv) -> HRESULT {
                    if (outer) return CLASS_E_NOAGGREGATION;
                    HRESULT hr = S_OK;
                    // A new filter has no references. The one added next keeps it alive through
                    // the query; releasing it afterwards leaves only the caller's reference, or
                    // deletes the filter if the query or the constructor failed.
                    auto* filter = new FakeNetSource(GUID_NULL, g_script, &hr);
                    filter->NonDelegatingAddRef();
                    if (SUCCEEDED(hr)) hr = filter->NonDelegatingQueryInterface(riid, ppv);
                    filter->NonDelegatingRelease();
                    return hr;
                },
                &cookie);
            m_cookies.push_back(cookie);
        }
    }
    ~NetSourceRig() {
        // The classes go first, so that no filter can be created through them once the script is
        // gone.
        for (DWORD cookie : m_cookies) vek::com::RevokeClass(cookie);
        SetSuiteModuleFolder(L"");
        g_script.reset();
    }
    // Valid only while a rig exists; the destructor clears the pointer behind this reference.
    SourceScript& Script() { return *g_script; }

private:
    std::string m_folder;
    std::vector<DWORD> m_cookies;
};

// The member order matters: the graph is built from the host and the settings, so it is declared
// last and destroyed first, while both still exist.
struct Rig {
    Rig() : settings(enginetest::MakeSettings()), graph(&host, settings.get()) {}
    HRESULT Open(const std::wstring& url, int code) {
        if (!graph.CreateGraph(code, nullptr, messages.Wnd())) return E_FAIL;
        return graph.OpenMedia(url.c_str(), 0);
    }
    std::vector<std::pair<WPARAM, LPARAM>> Posted(UINT message) {
        std::vector<std::pair<WPARAM, LPARAM>> out;
        for (const MSG& m : messages.Drain())
            if (m.message == message) out.emplace_back(m.wParam, m.lParam);
        return out;
    }
    std::unique_ptr<CGlobalSetting> settings;
    enginetest::TestHost host;
    MessageWindow messages;
    CGraphStream graph;
};

// Copies the bytes instead of casting the pointer, so the offset needs no alignment.
int32_t Int32At(const std::vector<BYTE>& block, size_t offset) {
    int32_t v;
    std::memcpy(&v, block.data() + offset, 4);
    return v;
}
// Stops at the terminator or at the end of the field, so a field filled to its last byte does not
// run on into the next one.
std::string TextAt(const std::vector<BYTE>& block, size_t offset, size_t size) {
    const char* p = reinterpret_cast<const char*>(block.data() + offset);
    return std::string(p, strnlen(p, size));
}


TEST(StreamGraph, BlocksCarryTheSettingsAtTheirOffsets) {
    NetSourceRig sources;
    Rig rig;
    CGlobalSetting& s = *rig.settings;
    s.nCacheType = 1;
    s.nCacheSize = 0x123456;
    s.sCachePath = L"/tmp/cache \U0001F600 dir";
    s.nProxyType = 2;
    s.sProxyHost = L"proxy.example";
    s.nProxyPort = 1080;
    s.sProxyUser = std::wstring(40, L'\u00E9'); // 80 bytes in UTF-8: cut at a character, 62 bytes
    s.sProxyPass = std::wstring(70, L'p');      // cut to 63 bytes
    s.bUseSocks5Logon = 1;
    ASSERT_EQ(rig.Open(L"http://127.0.0.1:9/a.avi", 7), 0);
    SourceScript& script = sources.Script();
    ASSERT_EQ(script.connection.size(), 528u);
    EXPECT_EQ(Int32At(script.connection, 0), 1);
    EXPECT_EQ(Int32At(script.connection, 4), 0x123456);
    // The block holds UTF-16 whatever the width of wchar_t, so the expected text is built in
    // 16-bit units. The emoji takes two of them, and the byte count is size() * 2.
    const std::u16string expectedPath = u"/tmp/cache \U0001F600 dir";
    EXPECT_EQ(std::memcmp(script.connection.data() + 8, expectedPath.data(), expectedPath.size() * 2), 0);
    // Both bytes of the unit after the text must be zero, since the terminator is 16 bits wide.
    EXPECT_EQ(script.connection[8 + expectedPath.size() * 2], 0);
    EXPECT_EQ(script.connection[9 + expectedPath.size() * 2], 0);
    ASSERT_EQ(script.request.size(), 204u);
    EXPECT_EQ(Int32At(script.request, 0), 2);
    EXPECT_EQ(TextAt(script.request, 4, 64), "proxy.example");
    EXPECT_EQ(Int32At(script.request, 68), 1080);
    const std::string user = TextAt(script.request, 72, 64);
    // Halving the length gives the number of characters when each takes two bytes. In UTF-8, 62
    // bytes are 31 characters, which convert to 62 bytes again; a cut at 63 would also give 31,
    // and 62 would not match.
    EXPECT_EQ(user.size(), vek::text::WideToCodePage(CP_ACP, std::wstring(user.size() / 2, L'\u00E9')).size());
    EXPECT_EQ(vek::text::CodePageToWide(CP_ACP, user).find(L'\uFFFD'), std::wstring::npos) << "cut inside a character";
    // The field has 64 bytes and the last one is kept for the terminator.
    EXPECT_LE(user.size(), 63u);
    EXPECT_EQ(TextAt(script.request, 136, 64), std::string(63, 'p'));
    EXPECT_EQ(Int32At(script.request, 200), 1);
    EXPECT_EQ(script.loaded, L"http://127.0.0.1:9/a.avi");
    EXPECT_EQ(rig.graph.GetMediaPath(), L"http://127.0.0.1:9/a.avi");
}

TEST(StreamGraph, LongCachePathIsCutWithinItsRoom) {
    CGlobalSetting setting;
    setting.Reset(false);
    setting.sCachePath = std::wstring(258, L'a') + L"\U0001F600" + L"tail";
    BYTE block[528];
    // The filler is not zero, so the zeros checked below must have been written by
    // FillConnectionBlock.
    std::memset(block, 0xCC, sizeof block);
    CGraphStream::FillConnectionBlock(setting, block);
    // 258 units fit before the pair, which does not fit whole: the text ends there.
    const char16_t* path = reinterpret_cast<const char16_t*>(block + 8);
    // The path has (528 - 8) / 2 = 260 units, the last of them for the terminator. The pair would
    // need units 258 and 259, so the text ends after unit 257 rather than keep half a character.
    EXPECT_EQ(path[257], u'a');
    EXPECT_EQ(path[258], 0);
    EXPECT_EQ(path[259], 0);
}

TEST(StreamGraph, ReaderStatesDecideTheOpenOnEachRoute) {
    struct Case {
        const char* name;
        int code;
        std::vector<int> states;
        HRESULT expected;
        bool rendered;
    } cases[] = {
        {"service waits through 0 and 2", 0, {0, 2, 0, 3}, 0, true},
        {"service gives up on 1", 0, {0, 2, 1}, -1, false},
        {"AVI waits then renders", 7, {2, 0, 4}, 0, true},
        {"MP4 gives up on 1", 20, {0, 1}, -2, false},
        {"FLV gives up on 1", 39, {1}, -2, false},
        {"Ogg does not wait", 26, {1}, 0, true},
        {"SHOUTcast does not wait", 45, {1}, 0, true},
    };
    // Each case has its own sources and graph, so the polls start at the first state. The graph is
    // declared after the sources and is thus gone before their classes are revoked.
    for (const Case& c : cases) {
        NetSourceRig sources;
        sources.Script().states = c.states;
        Rig rig;
        EXPECT_EQ(rig.Open(L"http://127.0.0.1:9/stream", c.code), c.expected) << c.name;
        ComPtr<IBaseFilter> source = rig.graph.GetNetworkSource();
        // The source is still there after an open that gave up; it stays with the graph until
        // CloseGraph.
        ASSERT_TRUE(source) << c.name;
        IPin* out = GetFirstPin(source.Get(), PINDIR_OUTPUT);
        ComPtr<IPin> peer;
        // ConnectedTo fails on an unconnected pin, so its result tells whether the source was
        // rendered, independently of what OpenMedia returned.
        const bool connected = out && SUCCEEDED(out->ConnectedTo(peer.GetAddressOf()));
        EXPECT_EQ(connected, c.rendered) << c.name;
        if (c.expected == 0) { EXPECT_EQ(rig.graph.GetPlaybackState(), PlaybackStopped) << c.name; }
        rig.graph.CloseGraph();
    }
}

TEST(StreamGraph, CloseDuringTheWaitEndsIt) {
    // One code for each way of waiting: the service route gives up with -1, the builder route with
    // -2.
    for (int code : {0, 7}) {
        NetSourceRig sources;
        sources.Script().states = {0}; // never ready
        Rig rig;
        ASSERT_TRUE(rig.graph.CreateGraph(code, nullptr, rig.messages.Wnd()));
        // OpenMedia blocks for as long as the source is not ready, so it needs a real thread; a
        // deferred future would not start before get(). Three polls prove that the open is inside
        // its wait when the close comes.
        auto open = std::async(std::launch::async, [&] { return rig.graph.OpenMedia(L"http://127.0.0.1:9/s", 0); });
        while (sources.Script().polls.load() < 3) std::this_thread::yield();
        rig.graph.CloseGraph();
        // get() returns only if the close ended the wait, since the state never changes. The codes
        // are those of a source that gave up by itself.
        EXPECT_EQ(open.get(), code == 0 ? -1 : -2) << code;
        EXPECT_FALSE(rig.graph.GetNetworkSource());
    }
}

TEST(StreamGraph, ServiceRenderResultsAreReportedAndClose) {
    struct Case {
        const char* name;
        bool registered;
        bool renderableOnly;
        HRESULT open;
        int number; // 0: nothing posted
    } cases[] = {
        {"all rendered", true, true, 0, 0},
        {"partial render", true, false, 0, 101},
        {"no source", false, true, 97, 97},
    };
    for (const Case& c : cases) {
        // Held by pointer because the case without a source must not register the classes at all.
        std::unique_ptr<NetSourceRig> sources;
        std::string folder = mediatest::TempDir() + "/no-net-module/";
        std::filesystem::create_directories(folder);
        if (c.registered) {
            sources = std::make_unique<NetSourceRig>();
            sources->Script().renderablePinOnly = c.renderableOnly;
        } else {
            // With no class registered, the folder must hold no module either, or the graph could
            // still find a source there.
            SetSuiteModuleFolder(vek::text::Utf8ToWide(folder));
        }
        Rig rig;
        // A partial render still opens with 0 and shows only in the posted message, while a
        // missing source gives 97 both as the result and as the message.
        EXPECT_EQ(rig.Open(L"http://127.0.0.1:9/svc", 0), c.open) << c.name;
        // The queue is taken once and sorted into errors and close commands, so both counts come
        // from the same messages.
        std::vector<MSG> all = rig.messages.Drain();
        std::vector<WPARAM> errors;
        int closes = 0;
        for (const MSG& m : all) {
            if (m.message == WM_VEK_ERRORMSG) errors.push_back(m.wParam);
            if (m.message == WM_COMMAND && m.wParam == WPARAM(ID_CLOSE_ALL)) ++closes;
        }
        if (c.number) {
            EXPECT_EQ(errors, std::vector<WPARAM>{WPARAM(c.number)}) << c.name;
            EXPECT_EQ(closes, 1) << c.name;
        } else {
            EXPECT_TRUE(errors.empty()) << c.name;
            EXPECT_EQ(closes, 0) << c.name;
        }
        rig.graph.CloseGraph();
        // In the other cases the destructor of NetSourceRig resets the folder.
        if (!c.registered) SetSuiteModuleFolder(L"");
    }
}

TEST(StreamGraph, BuilderRouteFailuresAndUnlistedCodes) {
    NetSourceRig sources;
    {
        sources.Script().loadResult = E_ACCESSDENIED;
        Rig rig;
        // The load's own error code is not passed on; this route answers 81 for it, the same as
        // for a source that cannot be created.
        EXPECT_EQ(rig.Open(L"http://127.0.0.1:9/a.mp4", 20), 81);
    }
    {
        // The streaming-service client's source is not installed here.
        Rig rig;
        EXPECT_EQ(rig.Open(L"http://127.0.0.1:9/p2p", 46), 81);
        EXPECT_FALSE(rig.graph.GetNetworkSource());
    }
    {
        // An unlisted code: no source of its own; the base open takes the URL.
        Rig rig;
        EXPECT_EQ(rig.Open(L"http://127.0.0.1:9/x.bin", 58), 0);
        EXPECT_FALSE(rig.graph.GetNetworkSource());
        EXPECT_EQ(rig.graph.GetMediaPath(), L"http://127.0.0.1:9/x.bin");
    }
    {
        // The blocks of this test share one script, so the failure set in the first one has to be
        // undone here.
        sources.Script().loadResult = S_OK;
        Rig rig;
        ASSERT_TRUE(rig.graph.CreateGraph(7, nullptr, nullptr));
        EXPECT_EQ(rig.graph.OpenMedia((L"http://h/" + std::wstring(kMaxMediaPath - 9 + 1, L'a')).c_str(), 0), -1);
        EXPECT_EQ(rig.graph.OpenMedia((L"http://h/" + std::wstring(kMaxMediaPath - 9, L'a')).c_str(), 0), 0);
    }
}

TEST(StreamGraph, OggSourceGetsAgentAndWindow) {
    NetSourceRig sources;
    sources.Script().withOgg = true;
    sources.Script().withYnf = false;
    Rig rig;
    rig.settings->nSettingLanguage = 1;
    ASSERT_EQ(rig.Open(L"http://127.0.0.1:9/radio.ogg", 27), 0);
    EXPECT_EQ(sources.Script().agent, L"VekPlayer ENG 2, 2, 72, 5234");
    // The source is given the window that was passed to CreateGraph.
    EXPECT_EQ(sources.Script().notify, rig.messages.Handle());
    // Without IYnf the temporary caption file is still named.
    wchar_t temp[MAX_PATH + 1] = {};
    // The path returned ends with a separator, so the file name can be added directly.
    GetTempPathW(MAX_PATH, temp);
    EXPECT_EQ(rig.graph.GetMediaSubtitle(nullptr), std::wstring(temp) + L"__caption__");
    // Only IYnf can answer these two questions. Without it the range is reported as not available,
    // even with null pointers, and the error text is empty.
    EXPECT_FALSE(rig.graph.GetAvailableRange(nullptr, nullptr));
    EXPECT_EQ(rig.graph.GetSourceErrorText(), L"");
}

TEST(StreamGraph, StreamQuestionsAnsweredThroughTheSource) {
    NetSourceRig sources;
    SourceScript& script = sources.Script();
    // In units of 100 ns these are 5 s and 9 s.
    script.first = 50'000'000;
    script.second = 90'000'000;
    script.subtitleState = 1;
    script.streamText = std::string(256, 'm'); // fills the buffer, no terminator
    Rig rig;
    ASSERT_EQ(rig.Open(L"http://127.0.0.1:9/svc", 0), 0);
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH, temp);
    // The open itself has told the source where to save the captions, before anyone asks for them.
    EXPECT_EQ(script.savedTo, std::wstring(temp) + L"__caption__");
    LONGLONG first = -1, last = -1;
    ASSERT_TRUE(rig.graph.GetAvailableRange(&first, &last));
    // The start is checked only against the current position, which it must not pass, although the
    // source names 50'000'000. The end must come through unchanged.
    EXPECT_LE(first, rig.graph.GetCurrentPosition());
    EXPECT_EQ(last, 90'000'000);
    // All 256 characters must arrive and nothing after them, though the buffer came back without a
    // terminator.
    EXPECT_EQ(rig.graph.GetSourceErrorText(), std::wstring(256, L'm'));
    EXPECT_TRUE(rig.graph.IsOpen());
    // IsOpen asks the source anew each time. The poll count is long past this one-entry list, so
    // the index stops at its only state.
    script.states = {4};
    EXPECT_FALSE(rig.graph.IsOpen());
    script.subtitleState = 0;
    EXPECT_EQ(rig.graph.GetMediaSubtitle(nullptr), L"");
}

TEST(StreamGraph, DisplayTitles) {
    // A hex link parameter: fields 1-8 with the quality level in field 5.
    auto hex = [](const std::string& text) {
        std::string out;
        char pair[3];
        for (unsigned char c : text) {
            std::snprintf(pair, sizeof pair, "%02X", c);
            out += pair;
        }
        // The prefix is the length of the hex digits, not of the characters: "one" becomes 6F6E65
        // with 06 in front. Two digits allow for at most 255.
        char length[3];
        std::snprintf(length, sizeof length, "%02X", static_cast<unsigned>(out.size()));
        return length + out;
    };
    auto number = [](uint32_t v) {
        char d[9];
        std::snprintf(d, sizeof d, "%08X", v);
        return std::string(d);
    };
    auto link = [&](uint32_t quality) {
        const std::string body = hex("one") + number(1) + hex("three") + hex("four") + number(quality) + number(6) +
                                 hex("Evening News") + number(8);
        char length[5];
        // The length counts its own four digits. With the fields above the body has 88 characters,
        // so the link starts with 005C, which is 92.
        std::snprintf(length, sizeof length, "%04X", static_cast<unsigned>(body.size() + 4));
        const std::string all = length + body;
        return std::wstring(all.begin(), all.end());
    };
    // Titles come from the address and the string table alone, so the graph needs neither a host
    // nor settings here.
    CGraphStream graph(nullptr, nullptr);
    struct Case {
        uint32_t quality;
        const wchar_t* key;
    } cases[] = {{0, L"lang_LevelQStringLow"},   {4, L"lang_LevelQStringHigh"},  {5, L"lang_LevelQStringUltra"},
                 {8, L"lang_LevelQStringMV"},    {9, L"lang_LevelQStringTrailer"}};
    for (const Case& c : cases)
        EXPECT_EQ(graph.GetDisplayTitle(link(c.quality).c_str()),
                  L"Evening News - " + vek::app::StringTableText(c.key))
            << c.quality;
    // A level outside the table adds no suffix, not even the dash.
    EXPECT_EQ(graph.GetDisplayTitle(link(12).c_str()), L"Evening News");
    // The title parameter goes before the file name; it ends at the ampersand, and its %20 is
    // decoded to a space.
    EXPECT_EQ(graph.GetDisplayTitle(L"veks://host:8080/vod/file.mp4?TITLE=Big%20Match&USER=u"), L"Big Match");
    EXPECT_EQ(graph.GetDisplayTitle(L"http://host/path/movie.mp4"), L"movie.mp4");
}

TEST(StreamGraph, PinCounts) {
    dshowtest::SourceOptions a, b;
    a.type = PcmType();
    b.type = PcmType();
    b.pinName = L"Second";
    ComPtr<IBaseFilter> source = dshowtest::TestSource::Create({a, b});
    int inputs = -1, outputs = -1;
    EXPECT_EQ(CountPinsByDirection(source.Get(), &inputs, &outputs), S_OK);
    EXPECT_EQ(inputs, 0);
    EXPECT_EQ(outputs, 2);
    // Both the filter and the counters are required: a null in either place gives E_POINTER.
    EXPECT_EQ(CountPinsByDirection(nullptr, &inputs, &outputs), E_POINTER);
    EXPECT_EQ(CountPinsByDirection(source.Get(), nullptr, &outputs), E_POINTER);
    ComPtr<IBaseFilter> none = dshowtest::TestSource::Create({});
    // A filter without pins counts as a failure, not as a success with two zeros.
    EXPECT_EQ(CountPinsByDirection(none.Get(), &inputs, &outputs), E_FAIL);
    int in, inC, out, outC;
    // Returns 2 for a filter with two pins. The connected outputs are counted apart and are 0,
    // because the source was never put into a graph.
    EXPECT_EQ(CountFilterPins(source.Get(), &in, &inC, &out, &outC), 2);
    EXPECT_EQ(outC, 0);
}

} // namespace streamgraphtest
