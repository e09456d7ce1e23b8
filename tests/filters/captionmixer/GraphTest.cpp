// Real files: a Matroska file made with ffmpeg, holding a SubRip and an ASS
// track with language tags, played File Source → FFmpeg splitter →
// TextPassThru → Null Renderer. What the filters hand out is compared with
// ffmpeg's own reading of the same tracks, and the subtitle module is fed from
// the filters as the engine feeds it.

#include "tests/filters/captionmixer/PassThruTestSupport.h"

#include "platform/com/ComRuntime.h"
#include "platform/dshow/MediaFilters.h"
#include "platform/text/TextConv.h"
#include "siblings/feedmill/FeedmillInterfaces.h"
#include "subtitle/ISubtitle.h"
#include "tests/platform/media/MediaTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <atomic>
#include <sstream>
#include <thread>

namespace graphtest {

using namespace passthrutest;

// The gap from cue 2's end at 2.4 s to cue 3's start at 3.5 s leaves room for a seek to 3 s. Cue 2
// carries ASS override tags inside SubRip and cue 4 has two-byte UTF-8 letters, so the comparisons
// cover both.
const char kSubRip[] = "1\n00:00:00,500 --> 00:00:01,200\nFirst <i>line</i>\n\n"
                       "2\n00:00:01,500 --> 00:00:02,400\n{\\b1}Bold{\\b0} and\ntwo lines\n\n"
                       "3\n00:00:03,500 --> 00:00:04,200\nAfter the seek\n\n"
                       "4\n00:00:04,500 --> 00:00:05,000\nLast \xC3\xA9t\xC3\xA9\n";

// Times differ a little from the SubRip ones, so a cue from the wrong track would show. "Anna" and
// layer 1 give the field comparison more than defaults, and the 320x240 script size equals the
// frame size set for rendering.
const char kAss[] =
    "[Script Info]\nScriptType: v4.00+\nPlayResX: 320\nPlayResY: 240\n\n"
    "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, "
    "BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, "
    "Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n"
    "Style: Default,DejaVu Sans,28,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,"
    "2,0,2,10,10,10,1\n\n"
    "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
    "Dialogue: 0,0:00:00.70,0:00:01.40,Default,,0,0,0,,Erste {\\i1}Zeile{\\i0}\n"
    "Dialogue: 0,0:00:01.60,0:00:02.50,Default,Anna,0,0,0,,Zweite\\NZeile\n"
    "Dialogue: 1,0:00:03.60,0:00:04.30,Default,,0,0,0,,Nach dem Sprung\n"
    "Dialogue: 0,0:00:04.60,0:00:05.20,Default,,0,0,0,,Ende\n";

// Five seconds of tiny intra-coded pictures with the two subtitle tracks, their
// texts copied as written. Every frame is a key frame and clusters are short,
// so a seek starts reading where it is asked.
std::string MakeFile() {
    const std::string& dir = mediatest::TempDir();
    // An empty path makes the fixture skip, so a machine without ffmpeg reports skipped tests and
    // not failed ones.
    if (dir.empty() || !mediatest::HaveProgram("ffmpeg")) return {};
    mediatest::WriteFile(dir + "/pt.srt", kSubRip, sizeof kSubRip - 1);
    mediatest::WriteFile(dir + "/pt.ass", kAss, sizeof kAss - 1);
    // The order of the -map options fixes the order of the tracks: SubRip is subtitle 0 and ASS
    // subtitle 1. The tests count on it when they index Streams() and ask ffmpeg for 0:s:0 and
    // 0:s:1.
    return mediatest::MakeMedia("passthru.mkv", {"-f",
                                                 "lavfi",
                                                 "-i",
                                                 "color=c=black:s=64x48:r=10:d=6",
                                                 "-i",
                                                 dir + "/pt.srt",
                                                 "-i",
                                                 dir + "/pt.ass",
                                                 "-map",
                                                 "0:v",
                                                 "-map",
                                                 "1:0",
                                                 "-map",
                                                 "2:0",
                                                 "-c:v",
                                                 "mpeg4",
                                                 "-g",
                                                 "1",
                                                 "-c:s",
                                                 "copy",
                                                 "-cluster_time_limit",
                                                 "500",
                                                 "-metadata:s:s:0",
                                                 "language=eng",
                                                 "-metadata:s:s:1",
                                                 "language=ger"});
}

// Times are in milliseconds, as the text files give them; the tests multiply by 10000 to get the
// 100-nanosecond units of the filters.
struct Cue {
    int64_t startMs;
    int64_t stopMs;
    std::string text;   // SubRip: the text; ASS: the Text field
    std::string fields; // ASS: Layer,Style,Name,MarginL,MarginR,MarginV,Effect
};

// Turns "00:00:01,500" into ((0 * 60 + 0) * 60 + 1) * 1000 + 500 = 1500. Fields that sscanf can't
// read stay 0.
int64_t SubRipTime(const std::string& t) {
    int h = 0, m = 0, s = 0, ms = 0;
    std::sscanf(t.c_str(), "%d:%d:%d,%d", &h, &m, &s, &ms);
    return ((h * 60LL + m) * 60 + s) * 1000 + ms;
}

// Looks for the arrow lines and skips what stands between cues, so the cue numbers are never
// parsed. The lines after an arrow belong to the cue up to the first empty line or the end of the
// file.
std::vector<Cue> ReadSubRip(const std::string& file) {
    const std::vector<uint8_t> bytes = mediatest::ReadFile(file);
    std::stringstream in(std::string(bytes.begin(), bytes.end()));
    std::vector<Cue> cues;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t arrow = line.find(" --> ");
        if (arrow == std::string::npos) continue;
        Cue cue{SubRipTime(line.substr(0, arrow)), SubRipTime(line.substr(arrow + 5)), {}, {}};
        while (std::getline(in, line)) {
            // A CR left at the end would keep an empty line from looking empty, and the cue would
            // run on into the next one.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty()) break;
            if (!cue.text.empty()) cue.text += '\n';
            cue.text += line;
        }
        cues.push_back(cue);
    }
    return cues;
}

// ASS counts hundredths, not thousandths: "0:00:01.60" gives 1 * 1000 + 60 * 10 = 1600.
int64_t AssTime(const std::string& t) {
    int h = 0, m = 0, s = 0, cs = 0;
    std::sscanf(t.c_str(), "%d:%d:%d.%d", &h, &m, &s, &cs);
    return ((h * 60LL + m) * 60 + s) * 1000 + cs * 10;
}

// The script header and the events of an .ass file written by ffmpeg.
std::vector<Cue> ReadAss(const std::string& file, std::string& header) {
    const std::vector<uint8_t> bytes = mediatest::ReadFile(file);
    const std::string text(bytes.begin(), bytes.end());
    const size_t events = text.find("Dialogue:");
    // The header runs up to the first event and so includes the [Events] line and its Format line.
    // Without events, find gives npos and the whole text becomes the header.
    header = text.substr(0, events);
    std::stringstream in(text);
    std::vector<Cue> cues;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("Dialogue:", 0) != 0) continue;
        std::vector<std::string> f;
        size_t pos = 10;
        // Nine fields come before Text. Only their commas are split on, since Text may hold commas
        // of its own and is taken whole from pos.
        for (int i = 0; i < 9; ++i) {
            const size_t comma = line.find(',', pos);
            f.push_back(line.substr(pos, comma - pos));
            pos = comma + 1;
        }
        Cue cue{AssTime(f[1]), AssTime(f[2]), line.substr(pos), {}};
        cue.fields = f[0];
        // Start and End, f[1] and f[2], are left out because the event lines in Matroska don't
        // hold them. The second event gives "0,Default,Anna,0,0,0,", where the empty Effect
        // follows the last comma.
        for (int i = 3; i < 9; ++i)
            cue.fields += "," + f[i];
        cues.push_back(cue);
    }
    return cues;
}

// Text without markup: the subtitle marks and HTML-style tags.
std::string Plain(const std::wstring& text) {
    std::wstring out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A mark is "@@" and one more character, or nine characters in all when that one is '^';
        // the loop's ++i adds the last step. The third character must go too: in "@@<Bold@@>" a
        // '<' left behind would be taken for a tag and swallow the word.
        if (text.compare(i, 2, L"@@") == 0 && i + 2 < text.size()) {
            i += text[i + 2] == L'^' ? 8 : 2;
            continue;
        }
        if (text[i] == L'<') {
            const size_t close = text.find(L'>', i);
            if (close != std::wstring::npos) {
                i = close;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return vek::text::WideToUtf8(out);
}

ComPtr<IBaseFilter> Create(const CLSID& clsid) {
    ComPtr<IBaseFilter> filter;
    CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                     reinterpret_cast<void**>(filter.ReleaseAndGetAddressOf()));
    return filter;
}

// Goes by the first type the pin offers. A pin that offers none gives GUID_NULL, which Playback
// treats as not a subtitle pin.
GUID MajorOf(IPin* pin) {
    ComPtr<IEnumMediaTypes> types;
    if (FAILED(pin->EnumMediaTypes(types.ReleaseAndGetAddressOf()))) return GUID_NULL;
    AM_MEDIA_TYPE* type = nullptr;
    ULONG fetched = 0;
    if (types->Next(1, &type, &fetched) != S_OK) return GUID_NULL;
    // Copied out before the free: the enumerator allocates each type and the caller has to delete
    // it.
    const GUID major = type->majortype;
    DeleteMediaType(type);
    return major;
}

// The built-in source made from its module, as the engine makes it.
ComPtr<IBaseFilter> FeedmillFor(const std::string& path) {
    // Loaded once per process and never closed, so the code stays mapped as long as filters made
    // from it live. A failed load is remembered too, and later calls return null.
    static void* module = dlopen(ProgramFile("feedmill.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) return nullptr;
    using GetClassObject = HRESULT (*)(REFCLSID, REFIID, void**);
    auto entry = reinterpret_cast<GetClassObject>(dlsym(module, "DllGetClassObject"));
    ComPtr<IClassFactory> factory;
    if (!entry || FAILED(entry(CLSID_FeedmillSource, IID_IClassFactory,
                               reinterpret_cast<void**>(factory.ReleaseAndGetAddressOf()))))
        return nullptr;
    ComPtr<IBaseFilter> source;
    factory->CreateInstance(nullptr, IID_IBaseFilter,
                            reinterpret_cast<void**>(source.ReleaseAndGetAddressOf()));
    ComPtr<IFileSourceFilter> load;
    if (!source || FAILED(source->QueryInterface(IID_IFileSourceFilter,
                                                 reinterpret_cast<void**>(load.ReleaseAndGetAddressOf()))))
        return nullptr;
    if (FAILED(load->Load(vek::text::Utf8ToWide(path).c_str(), nullptr))) return nullptr;
    return source;
}

// The file played with one TextPassThru behind each subtitle pin of the
// splitter (or of the built-in source), video into a Null Renderer.
class Playback {
public:
    // Each early return leaves m_built at E_FAIL, so a test has to check Built() before it uses
    // the streams or plays.
    Playback(const std::string& path, bool builtInSource) {
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                         reinterpret_cast<void**>(m_graph.ReleaseAndGetAddressOf()));
        m_graph->QueryInterface(IID_IMediaControl,
                                reinterpret_cast<void**>(m_control.ReleaseAndGetAddressOf()));
        m_graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(m_events.ReleaseAndGetAddressOf()));
        m_graph->QueryInterface(IID_IMediaSeeking,
                                reinterpret_cast<void**>(m_seeking.ReleaseAndGetAddressOf()));
        ComPtr<IBaseFilter> demux;
        if (builtInSource) {
            demux = FeedmillFor(path);
            if (!demux || FAILED(m_graph->AddFilter(demux.Get(), L"Source"))) return;
        } else {
            ComPtr<IBaseFilter> file = Create(CLSID_AsyncReader);
            ComPtr<IFileSourceFilter> load;
            file->QueryInterface(IID_IFileSourceFilter,
                                 reinterpret_cast<void**>(load.ReleaseAndGetAddressOf()));
            if (!load || FAILED(load->Load(vek::text::Utf8ToWide(path).c_str(), nullptr))) return;
            demux = Create(vek::dshow::CLSID_FfmpegSplitter);
            // ConnectDirect needs both pins' filters in the graph, so they are added first. The
            // splitter gets its input here, before the loop below goes through its output pins.
            m_graph->AddFilter(file.Get(), L"File Source");
            m_graph->AddFilter(demux.Get(), L"Splitter");
            if (FAILED(
                    m_graph->ConnectDirect(PinOf(file.Get(), 0).Get(), PinOf(demux.Get(), 0).Get(), nullptr)))
                return;
        }
        HRESULT result = S_OK;
        // The index counts input and output pins together; an input is passed over, and only a
        // missing pin ends the loop.
        for (int i = 0;; ++i) {
            ComPtr<IPin> pin = PinOf(demux.Get(), i);
            if (!pin) break;
            PIN_DIRECTION dir;
            pin->QueryDirection(&dir);
            if (dir != PINDIR_OUTPUT) continue;
            // Each output pin gets a renderer of its own. The graph reports EC_COMPLETE once all
            // renderers have reached the end of their streams, so WaitForComplete covers all
            // tracks.
            ComPtr<IBaseFilter> renderer = Create(CLSID_NullRenderer);
            m_graph->AddFilter(renderer.Get(), nullptr);
            if (MajorOf(pin.Get()) == MEDIATYPE_Subtitle) {
                CTextPassThruFilter* object = nullptr;
                ComPtr<IBaseFilter> passThru = NewPassThru(&object);
                m_graph->AddFilter(passThru.Get(), L"TextPassThru");
                // On TextPassThru, pin 0 is the input and pin 1 the output. A failure is noted and
                // the loop goes on; nothing sets result back to S_OK, so one bad connection fails
                // Built().
                if (FAILED(m_graph->ConnectDirect(pin.Get(), PinOf(passThru.Get(), 0).Get(), nullptr)) ||
                    FAILED(m_graph->ConnectDirect(PinOf(passThru.Get(), 1).Get(),
                                                  PinOf(renderer.Get(), 0).Get(), nullptr)))
                    result = E_FAIL;
                // Added in pin order; the tests expect the SubRip track at index 0 and the ASS
                // track at index 1.
                m_streams.push_back(StreamOf(passThru.Get()));
            } else if (FAILED(m_graph->ConnectDirect(pin.Get(), PinOf(renderer.Get(), 0).Get(), nullptr))) {
                result = E_FAIL;
            }
        }
        ComPtr<IMediaFilter> media;
        m_graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(media.ReleaseAndGetAddressOf()));
        // Without a clock nothing waits for presentation times, and the file runs through as fast
        // as it can be read.
        media->SetSyncSource(nullptr);
        m_built = result;
    }
    ~Playback() {
        // Stops the graph while its filters are still held, before the members are released. The
        // pointer is null if the graph could not be made.
        if (m_control) m_control->Stop();
    }

    HRESULT Built() const { return m_built; }
    const std::vector<ComPtr<ISubtitleStream>>& Streams() const { return m_streams; }
    IMediaControl* Control() const { return m_control.Get(); }
    IMediaSeeking* Seeking() const { return m_seeking.Get(); }

    // GetEvent waits up to 100 ms at a time, so a quiet graph brings the loop back to the
    // deadline. Events other than completion and abort are freed and passed over. False means an
    // abort or a timeout.
    bool WaitForComplete(DWORD timeoutMs = 30000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            LONG code = 0;
            LONG_PTR p1 = 0, p2 = 0;
            if (m_events->GetEvent(&code, &p1, &p2, 100) != S_OK) continue;
            m_events->FreeEventParams(code, p1, p2);
            if (code == EC_COMPLETE) return true;
            if (code == EC_ERRORABORT || code == EC_USERABORT) return false;
        }
        return false;
    }
    // Leaves the graph in the running state, as nothing stops it at EC_COMPLETE. Each successful
    // call uses up one EC_COMPLETE, so after a seek a second call waits for the new one.
    bool Play() { return SUCCEEDED(m_control->Run()) && WaitForComplete(); }

private:
    ComPtr<IGraphBuilder> m_graph;
    ComPtr<IMediaControl> m_control;
    ComPtr<IMediaEvent> m_events;
    ComPtr<IMediaSeeking> m_seeking;
    std::vector<ComPtr<ISubtitleStream>> m_streams;
    HRESULT m_built = E_FAIL;
};

class PassThruGraph : public ::testing::Test {
protected:
    void SetUp() override {
        m_file = MakeFile();
        if (m_file.empty()) GTEST_SKIP() << "ffmpeg could not make the test file";
    }
    std::string m_file;
};

TEST_F(PassThruGraph, DrainedCuesMatchFfmpegsReading) {
    Playback playback(m_file, false);
    ASSERT_EQ(playback.Built(), S_OK);
    ASSERT_EQ(playback.Streams().size(), 2u);
    ASSERT_TRUE(playback.Play());

    const std::string dir = mediatest::TempDir();
    // ffmpeg converts the tracks of the same Matroska file back to text, so any rounding done
    // while muxing affects both sides alike. -nostdin keeps it from reading the test run's input.
    ASSERT_EQ(mediatest::Run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", m_file, "-map", "0:s:0",
                              dir + "/read.srt"})
                  .exitCode,
              0);
    ASSERT_EQ(mediatest::Run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", m_file, "-map", "0:s:1",
                              dir + "/read.ass"})
                  .exitCode,
              0);

    // SubRip: UTF8 samples, ASS tags turned into markup on the way.
    ISubtitleStream* subRip = playback.Streams()[0].Get();
    EXPECT_EQ(TrackName(subRip), L"English");
    int format = -1;
    subRip->GetFormat(&format);
    EXPECT_EQ(format, 0);
    const std::vector<Cue> subRipCues = ReadSubRip(dir + "/read.srt");
    const std::vector<Drained> subRipDrained = Drain(subRip);
    ASSERT_EQ(subRipCues.size(), 4u);
    ASSERT_EQ(subRipDrained.size(), subRipCues.size());
    for (size_t i = 0; i < subRipCues.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(subRipDrained[i].start, subRipCues[i].startMs * 10000);
        EXPECT_EQ(subRipDrained[i].stop, subRipCues[i].stopMs * 10000);
        // ffmpeg writes HTML-style tags where the filter writes "@@" marks, so both sides go
        // through Plain and only words and line breaks are compared. The exact marks are checked
        // for one cue below.
        EXPECT_EQ(Plain(subRipDrained[i].text), Plain(vek::text::Utf8ToWide(subRipCues[i].text)));
    }
    EXPECT_EQ(subRipDrained[1].text, L"@@<Bold@@> and\ntwo lines");

    // ASS: the event lines stay raw (ReadOrder, Layer, Style, Name, margins, Effect, Text).
    ISubtitleStream* ass = playback.Streams()[1].Get();
    EXPECT_EQ(TrackName(ass), L"German");
    ass->GetFormat(&format);
    EXPECT_EQ(format, 1);
    std::string header;
    const std::vector<Cue> assCues = ReadAss(dir + "/read.ass", header);
    const std::vector<Drained> assDrained = Drain(ass);
    ASSERT_EQ(assCues.size(), 4u);
    ASSERT_EQ(assDrained.size(), assCues.size());
    for (size_t i = 0; i < assCues.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(assDrained[i].start, assCues[i].startMs * 10000);
        EXPECT_EQ(assDrained[i].stop, assCues[i].stopMs * 10000);
        const std::string line = vek::text::WideToUtf8(assDrained[i].text);
        // ReadOrder, the part before the first comma, has no counterpart in an .ass file and is
        // cut off before comparing.
        const size_t order = line.find(',');
        ASSERT_NE(order, std::string::npos);
        std::string rest = line.substr(order + 1);
        size_t pos = 0;
        // Steps past seven commas to the start of Text. For "0,Default,Anna,0,0,0,,Zweite\NZeile"
        // pos ends at 22, and the first 21 characters are what ReadAss put together as fields.
        for (int k = 0; k < 7; ++k)
            pos = rest.find(',', pos) + 1;
        EXPECT_EQ(rest.substr(0, pos - 1), assCues[i].fields);
        EXPECT_EQ(rest.substr(pos), assCues[i].text);
    }
    // The codec-private bytes are the script header and one zero byte.
    const void* data = nullptr;
    int size = 0;
    ASSERT_EQ(ass->GetCodecPrivate(&data, &size), S_OK);
    const std::string codecPrivate(static_cast<const char*>(data), static_cast<size_t>(size));
    ASSERT_FALSE(codecPrivate.empty());
    EXPECT_EQ(codecPrivate.back(), '\0');
    EXPECT_EQ(codecPrivate.substr(0, codecPrivate.size() - 1), header);
}

TEST_F(PassThruGraph, TheBuiltInSourceNamesTracksByItsPins) {
    Playback playback(m_file, true);
    ASSERT_EQ(playback.Built(), S_OK);
    ASSERT_EQ(playback.Streams().size(), 2u);
    // This source's pin names carry the language code in brackets; the splitter's tracks in the
    // test above are called "English" and "German".
    EXPECT_EQ(TrackName(playback.Streams()[0].Get()), L"Subtitle [eng]");
    EXPECT_EQ(TrackName(playback.Streams()[1].Get()), L"Subtitle 2 [ger]");
    ASSERT_TRUE(playback.Play());
    EXPECT_EQ(Drain(playback.Streams()[0].Get()).size(), 4u);
}

// The subtitle module as the engine loads it.
struct SubtitleModule {
    void* handle = nullptr;
    CreateFromStreamFn createFromStream = nullptr;
    AddStreamFn addStream = nullptr;
    DestroyInstanceFn destroyInstance = nullptr;
    SubtitleModule() {
        handle = dlopen(ProgramFile("subtitle.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) return;
        createFromStream = reinterpret_cast<CreateFromStreamFn>(dlsym(handle, "CreateFromStream"));
        addStream = reinterpret_cast<AddStreamFn>(dlsym(handle, "AddStream"));
        destroyInstance = reinterpret_cast<DestroyInstanceFn>(dlsym(handle, "DestroyInstance"));
    }
    ~SubtitleModule() {
        if (handle) dlclose(handle);
    }
};

// Gives the text shown at a time in milliseconds, and "" both when there is no cue and when the
// text is null. The text is copied, so callers never hold the module's pointer.
std::wstring TextAt(ISubtitle* subtitle, int64_t ms) {
    wchar_t* text = nullptr;
    int64_t start = 0, stop = 0;
    if (!subtitle->GetText(ms * 10000, &text, &start, &stop) || !text) return L"";
    return text;
}

TEST_F(PassThruGraph, TheSubtitleModuleShowsTheCuesOfBothFilters) {
    // Declared before playback and so destroyed after it: the library stays loaded until the graph
    // and its filters are released.
    SubtitleModule module;
    ASSERT_TRUE(module.handle) << dlerror();
    Playback playback(m_file, false);
    ASSERT_EQ(playback.Built(), S_OK);
    ASSERT_EQ(playback.Streams().size(), 2u);
    ISubtitleStream* first = playback.Streams()[0].Get();
    ISubtitleStream* second = playback.Streams()[1].Get();
    ISubtitle* subtitle = nullptr;
    // Both tracks are attached before the graph runs, the second one joining the object made by
    // the first call. SubRip is then picked as language 1 and ASS as language 2.
    ASSERT_TRUE(module.createFromStream(&first, 1, &subtitle));
    ASSERT_TRUE(module.addStream(&second, 1, subtitle));
    ASSERT_TRUE(playback.Play());

    int count = 0;
    SubtitleTrackEntry tracks[2] = {};
    count = 2;
    ASSERT_TRUE(subtitle->GetTracks(&count, tracks));
    EXPECT_EQ(std::wstring(tracks[0].name), L"English");
    EXPECT_EQ(std::wstring(tracks[1].name), L"German");

    ASSERT_TRUE(subtitle->SelectLanguage(1));
    EXPECT_EQ(subtitle->GetKind(), SubtitleKindText);
    // The times are picked around the cues: 300 ms comes before the first at 500, 3000 ms lies in
    // the gap from 2400 to 3500, and the others fall inside a cue.
    EXPECT_EQ(TextAt(subtitle, 300), L"");
    EXPECT_EQ(TextAt(subtitle, 800), L"First @@/line@@\\");
    EXPECT_EQ(TextAt(subtitle, 2000), L"@@<Bold@@> and\ntwo lines");
    EXPECT_EQ(TextAt(subtitle, 3000), L"");
    EXPECT_EQ(TextAt(subtitle, 4700), L"Last \u00E9t\u00E9");

    // The ASS track is drawn by libass from the filter's script header and events.
    ASSERT_TRUE(subtitle->SelectLanguage(2));
    EXPECT_EQ(subtitle->GetKind(), SubtitleKindAss);
    // Its texts are the events' dialogue alone, as an .ass file's are: the
    // fields Matroska keeps before it stay out, tags become marks, \N a line break.
    struct Row {
        int64_t ms;
        const wchar_t* text;
    };
    for (const Row& r : {Row{1000, L"Erste @@/Zeile@@\\"}, Row{2000, L"Zweite\nZeile"},
                         Row{4000, L"Nach dem Sprung"}, Row{4800, L"Ende"}}) {
        SCOPED_TRACE(r.ms);
        EXPECT_EQ(vek::text::WideToUtf8(TextAt(subtitle, r.ms)), vek::text::WideToUtf8(r.text));
    }
    ASSERT_TRUE(subtitle->SetFrameSize(320, 240));
    // 40 is the size of a BITMAPINFOHEADER. It starts zeroed and belongs to the test, which frees
    // it below.
    auto* header = static_cast<BITMAPINFOHEADER*>(std::calloc(1, 40));
    void* bits = nullptr;
    EXPECT_EQ(subtitle->Render(1000 * 10000, header, &bits, nullptr, nullptr, 1.0f), RenderNewPicture);
    ASSERT_TRUE(bits);
    const auto* pixels = static_cast<const uint8_t*>(bits);
    bool drawn = false;
    // Looks at the fourth byte of each four-byte pixel, over 320 * 240 * 4 = 307200 bytes, and
    // stops at the first that is not zero. Where the text lands doesn't matter.
    for (size_t i = 3; i < 320u * 240u * 4u && !drawn; i += 4)
        drawn = pixels[i] != 0;
    EXPECT_TRUE(drawn);
    // 3000 ms lies between the second event's end at 2500 and the third's start at 3600.
    EXPECT_EQ(subtitle->Render(3000 * 10000, header, &bits, nullptr, nullptr, 1.0f), RenderNothing);
    std::free(header);
    // Goes back through the module that made it, and before that library is closed at the end of
    // the scope.
    module.destroyInstance(subtitle);
}

TEST_F(PassThruGraph, ASeekEmptiesTheQueueAndOnlyLaterCuesArrive) {
    SubtitleModule module;
    ASSERT_TRUE(module.handle) << dlerror();
    Playback playback(m_file, false);
    ASSERT_EQ(playback.Built(), S_OK);
    ISubtitleStream* first = playback.Streams()[0].Get();
    ISubtitle* subtitle = nullptr;
    ASSERT_TRUE(module.createFromStream(&first, 1, &subtitle));

    // The whole file plays first: all four cues wait in the queue, unread.
    ASSERT_TRUE(playback.Play());
    // The graph is still running after Play, so it is paused for the seek; GetState waits up to
    // ten seconds for the pause to take effect.
    ASSERT_TRUE(SUCCEEDED(playback.Control()->Pause()));
    OAFilterState state = State_Stopped;
    playback.Control()->GetState(10000, &state);
    LONGLONG position = 3 * 10000000LL;
    ASSERT_EQ(playback.Seeking()->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr,
                                               AM_SEEKING_NoPositioning),
              S_OK);
    ASSERT_TRUE(playback.Play());

    ASSERT_TRUE(subtitle->SelectLanguage(1));
    // The first run brought cues for 800 and 2000 ms, so empty answers show that the seek threw
    // them away and the second run didn't bring them back.
    EXPECT_EQ(TextAt(subtitle, 800), L"");
    EXPECT_EQ(TextAt(subtitle, 2000), L"");
    EXPECT_EQ(TextAt(subtitle, 3800), L"After the seek");
    EXPECT_EQ(TextAt(subtitle, 4700), L"Last \u00E9t\u00E9");
    module.destroyInstance(subtitle);
}

// The player control reads the same queues by position while the graph plays:
// two threads look samples up and read (and so trim) them, then the rest is
// walked once the file has been played.
TEST_F(PassThruGraph, PositionsReadAndTrimmedWhilePlaying) {
    Playback playback(m_file, false);
    ASSERT_EQ(playback.Built(), S_OK);
    ASSERT_EQ(playback.Streams().size(), 2u);
    std::vector<ComPtr<ISubTextStream>> streams;
    for (const auto& s : playback.Streams()) {
        ComPtr<ISubTextStream> positions;
        ASSERT_EQ(s->QueryInterface(IID_ISubTextStream,
                                    reinterpret_cast<void**>(positions.ReleaseAndGetAddressOf())),
                  S_OK);
        streams.push_back(positions);
    }
    std::atomic<bool> done{false};
    std::atomic<int> mismatches{0};
    auto reader = [&](ISubTextStream* stream, int64_t step) {
        // Times are in 100-nanosecond units and wrap at 6 s, the length of the video. The readers
        // step by 170, 230 and 90 ms, so the two on the first stream ask for different places and
        // trim under each other.
        for (int64_t t = 0; !done; t = (t + step) % 60000000) {
            const SUBPOSITION pos = stream->FindEntryAt(0, t);
            int64_t start = 0, duration = 0;
            wchar_t* text = nullptr;
            // Another thread may drop the sample between two of these calls, so a result other
            // than S_OK is no mismatch and the loop moves on. The text comes last because reading
            // it is what trims the queue.
            if (!pos || stream->GetEntryStart(pos, &start) != S_OK ||
                stream->GetEntryDuration(pos, &duration) != S_OK || stream->GetEntryText(pos, &text) != S_OK)
                continue;
            // What was found covers the time, and its text stays readable.
            if (start > t || t >= start + duration || !text || std::wstring(text).empty()) ++mismatches;
        }
    };
    std::thread first([&] { reader(streams[0].Get(), 1700000); });
    std::thread second([&] { reader(streams[0].Get(), 2300000); });
    std::thread third([&] { reader(streams[1].Get(), 900000); });
    const bool played = playback.Play();
    // Set and joined before any assertion: a failed ASSERT returns at once, and destroying a
    // joinable std::thread ends the program.
    done = true;
    first.join();
    second.join();
    third.join();
    ASSERT_TRUE(played);
    EXPECT_EQ(mismatches, 0);

    // What is left is in time order, and a position of a dropped sample has no record.
    for (const auto& stream : streams) {
        int64_t previous = -1;
        SUBPOSITION last = 0;
        for (SUBPOSITION pos = stream->GetFirstEntry(); pos; pos = stream->GetNextEntry(pos)) {
            int64_t start = 0;
            ASSERT_EQ(stream->GetEntryStart(pos, &start), S_OK);
            EXPECT_GE(start, previous);
            previous = start;
            last = pos;
        }
        if (!last) continue;
        const SUBPOSITION firstPos = stream->GetFirstEntry();
        wchar_t* text = nullptr;
        // Reading an entry drops those before it, so the last one, once read, must also be the
        // first.
        ASSERT_EQ(stream->GetEntryText(last, &text), S_OK);
        EXPECT_EQ(stream->GetFirstEntry(), last);
        if (firstPos != last) {
            // A dropped position gives S_FALSE and a null text, which tells it apart from 0: that
            // is no position at all and gives E_INVALIDARG.
            EXPECT_EQ(stream->GetEntryText(firstPos, &text), S_FALSE);
            EXPECT_EQ(text, nullptr);
        }
        EXPECT_EQ(stream->GetEntryText(0, &text), E_INVALIDARG);
    }
}

} // namespace graphtest
