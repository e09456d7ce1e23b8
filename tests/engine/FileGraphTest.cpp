// The file graph's own parts: paths, sources by format code, retries and the
// graph builder path, key-frame seeking, thumbnails, hostile files, CD tracks,
// and closing from another thread while an open or playback runs.

#include "engine/GraphStandard.h"

#include "app/RegisteredMessages.h"
#include "dialogs/DlgErrorMedia.h"
#include "engine/AsyncStreams.h"
#include "engine/CheckMediaFormat.h"
#include "engine/SuiteFilters.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/platform/dshow/TestFilters.h"
#include "tests/platform/media/MediaTestSupport.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

namespace filegraphtest {

using enginetest::MessageWindow;
using vek::ComPtr;
namespace fs = std::filesystem;

std::string Finished(const std::string& path) {
    if (!path.empty()) fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
    return path;
}

std::string Mp4() {
    return Finished(mediatest::Sample("mp4"));
}

// A file graph that stops on an abort, so that a test sees a broken stream end.
class StoppingGraph : public CGraphStandard {
public:
    using CGraphStandard::CGraphStandard;
    bool StopOnErrorAbort() override {
        aborted = true;
        return true;
    }
    std::atomic<bool> aborted{false};
};

struct Rig {
    Rig() : settings(enginetest::MakeSettings()), graph(&host, settings.get()) {}
    HRESULT Open(const std::string& path, int code, int option = 0) {
        if (!graph.CreateGraph(code, nullptr, messages.Wnd())) return E_FAIL;
        return graph.OpenMedia(enginetest::Wide(path).c_str(), option);
    }
    std::unique_ptr<CGlobalSetting> settings;
    enginetest::TestHost host;
    MessageWindow messages;
    StoppingGraph graph;
};

TEST(FileGraph, LongestPathIsTaken) {
    const std::string mp4 = Mp4();
    if (mp4.empty()) GTEST_SKIP();
    // Folders of 200 characters down to a path of exactly 2083.
    std::string path = mediatest::TempDir();
    while (path.size() + 1 + 200 + 1 + 10 < kMaxMediaPath) {
        path += "/" + std::string(200, 'd');
        fs::create_directory(path);
    }
    const size_t nameLength = kMaxMediaPath - path.size() - 1;
    std::string name(nameLength - 4, 'f');
    path += "/" + name + ".mp4";
    ASSERT_EQ(path.size(), kMaxMediaPath);
    fs::create_symlink(mp4, path);
    Rig rig;
    EXPECT_EQ(rig.Open(path, 19), 0);
    EXPECT_EQ(rig.graph.GetMediaPath().size(), kMaxMediaPath);
    rig.graph.CloseGraph();
    Rig longer;
    ASSERT_TRUE(longer.graph.CreateGraph(19, nullptr, nullptr));
    EXPECT_EQ(longer.graph.OpenMedia(enginetest::Wide(path + "x").c_str(), 0), -1);
}

TEST(FileGraph, SiblingSourcesByFormatCode) {
    struct Case {
        const char* sample;
        int code;
        const wchar_t* sourceName;
        bool keyFrameSeeking;
    };
    const Case cases[] = {
        {"mp4", 24, L"Quindle MP4 Source", true},    {"mkv", 33, L"Quindle Matroska Source", true},
        {"avi", 8, L"Quindle Avi Source", false},    {"mp3", 23, L"Quindle MP3 Source", false},
        {"flv", 40, L"Quindle Flv Source", false},   {"ogg", 30, L"Quindle Ogg Source", false},
        {"mp4", 19, L"Quindle Source Filter", true},
    };
    for (const Case& c : cases) {
        const std::string path = Finished(mediatest::Sample(c.sample));
        if (path.empty()) continue;
        Rig rig;
        ASSERT_EQ(rig.Open(path, c.code), 0) << c.sample << " " << c.code;
        const auto names = enginetest::FilterNames(rig.graph.GetGraph());
        EXPECT_NE(std::find(names.begin(), names.end(), c.sourceName), names.end()) << c.code;
        EXPECT_EQ(rig.graph.CanSeekKeyframe(), c.keyFrameSeeking) << c.code;
        EXPECT_NEAR(rig.graph.GetAvailableDuration() / 1e7, rig.graph.GetDuration() / 1e7, 0.05) << c.code;
        EXPECT_TRUE(enginetest::PlayToEnd(rig.graph)) << c.code;
        rig.graph.CloseGraph();
    }
}

TEST(FileGraph, KeyFrameSeekingGoesToTheSource) {
    const std::string path = Finished(mediatest::Sample("mkv"));
    if (path.empty()) GTEST_SKIP();
    Rig rig;
    ASSERT_EQ(rig.Open(path, 33), 0);
    int value = -1;
    rig.graph.GetSeekKeyframe(&value);
    EXPECT_EQ(value, 0);
    rig.graph.SetSeekKeyframe(1);
    rig.graph.GetSeekKeyframe(&value);
    EXPECT_EQ(value, 1);
    // Stepping back keeps the source's setting.
    rig.graph.Play(false);
    rig.graph.SetPosition(10000000, false, 0);
    EXPECT_EQ(rig.graph.StepFrameBack(), 0);
    EXPECT_EQ(rig.graph.GetPlaybackState(), PlaybackPaused);
    EXPECT_LT(rig.graph.GetCurrentPosition(), 10000000);
    rig.graph.GetSeekKeyframe(&value);
    EXPECT_EQ(value, 1);
}

TEST(FileGraph, StepBackNeedsALocalFile) {
    Rig rig;
    CGraphMain& base = rig.graph;
    ASSERT_TRUE(base.CreateGraph(58, nullptr, nullptr));
    base.SetPlaybackState(PlaybackPaused, 0);
    // A folder is no file: nothing happens.
    EXPECT_EQ(base.StepFrameBack(), 0);
    EXPECT_EQ(base.GetPlaybackState(), PlaybackPaused);
    base.CloseGraph();
}

TEST(FileGraph, OwnGraphBuilderWhenChosen) {
    const std::string path = Mp4();
    if (path.empty()) GTEST_SKIP();
    Rig rig;
    rig.settings->iFilterRenderer = 1;
    ASSERT_EQ(rig.Open(path, 19), 0);
    // No rebuild: one opening state, no close on the way.
    EXPECT_EQ(MessageWindow::States(rig.messages.Drain()),
              (std::vector<std::pair<int, int>>{{PlaybackOpening, 0}, {PlaybackStopped, 0}}));
    EXPECT_TRUE(enginetest::PlayToEnd(rig.graph));
}

TEST(FileGraph, UnreadableFilesAreReportedAfterTheRetries) {
    std::vector<BYTE> noise(50000);
    std::mt19937 random(7);
    for (auto& b : noise)
        b = static_cast<BYTE>(random());
    const std::string path = mediatest::TempDir() + "/noise.avi";
    mediatest::WriteFile(path, noise.data(), noise.size());
    Finished(path);
    Rig rig;
    EXPECT_EQ(rig.Open(path, 5), 81);
    // Retried as 6 on the plain path, then as 58 by the graph builder.
    EXPECT_EQ(rig.graph.GetFormatCode(), 58);
    const auto posted = rig.messages.Drain();
    auto error =
        std::find_if(posted.begin(), posted.end(), [](const MSG& m) { return m.message == WM_VEK_ERRORMSG; });
    ASSERT_NE(error, posted.end());
    EXPECT_EQ(error->wParam, 81u);
    EXPECT_EQ(MessageWindow::Count(posted, WM_COMMAND), 1);
}

TEST(FileGraph, HostileFilesEndWithoutHarm) {
    const std::string mp4 = Mp4();
    if (mp4.empty()) GTEST_SKIP();
    const auto whole = mediatest::ReadFile(mp4);
    const auto avi = mediatest::ReadFile(Finished(mediatest::Sample("avi")));
    struct Case {
        const char* name;
        std::vector<BYTE> bytes;
        int code;
    };
    std::vector<BYTE> zeroedHeader = whole;
    std::fill(zeroedHeader.begin(), zeroedHeader.begin() + 64, 0);
    std::vector<BYTE> random(20000);
    std::mt19937 gen(3);
    for (auto& b : random)
        b = static_cast<BYTE>(gen());
    std::vector<BYTE> truncatedAvi(avi.begin(), avi.begin() + static_cast<std::ptrdiff_t>(avi.size() / 3));
    const std::vector<Case> cases = {
        {"truncated.mp4",
         std::vector<BYTE>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2)), 19},
        {"zeroed.mp4", zeroedHeader, 19},
        {"random.mp4", random, 19},
        {"empty.mp4", {}, 59},
        {"truncated.avi", truncatedAvi, 8},
        {"random.rm", random, 31},
    };
    for (const Case& c : cases) {
        const std::string path = mediatest::TempDir() + "/" + c.name;
        mediatest::WriteFile(path, c.bytes.data(), c.bytes.size());
        Finished(path);
        Rig rig;
        const HRESULT hr = rig.Open(path, c.code);
        EXPECT_TRUE(hr == 0 || hr == 81 || hr == -2) << c.name << " " << hr;
        if (hr == 0 && rig.graph.GetDuration() > 0) {
            // Plays to its end or to an abort, in bounded time.
            EXPECT_TRUE(enginetest::PlayToEnd(rig.graph, 30000)) << c.name;
        }
        rig.graph.CloseGraph();
        EXPECT_EQ(rig.graph.GetPlaybackState(), PlaybackClosed) << c.name;
    }
}

TEST(FileGraph, FileDeletedWhilePlaying) {
    const std::string source = Mp4();
    if (source.empty()) GTEST_SKIP();
    const std::string path = mediatest::TempDir() + "/doomed.mp4";
    fs::copy_file(source, path, fs::copy_options::overwrite_existing);
    Finished(path);
    Rig rig;
    ASSERT_EQ(rig.Open(path, 19), 0);
    ComPtr<IMediaFilter> media;
    rig.graph.GetGraph()->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(media.GetAddressOf()));
    media->SetSyncSource(nullptr);
    rig.graph.Play(true);
    fs::remove(path);
    EXPECT_TRUE(enginetest::PlayToEnd(rig.graph, 30000));
    rig.graph.CloseGraph();
}

TEST(FileGraph, RenderAllOutputsCountsWhatRendered) {
    Rig rig;
    ASSERT_TRUE(rig.graph.CreateGraph(58, nullptr, nullptr));
    const GUID taken = dshowtest::UniqueSubtype();
    dshowtest::SourceOptions a, b;
    a.type = dshowtest::MakeType(MEDIATYPE_Video, taken);
    a.pinName = L"A";
    b.type = dshowtest::MakeType(MEDIATYPE_Video, dshowtest::UniqueSubtype());
    b.pinName = L"B";
    ComPtr<IBaseFilter> source = dshowtest::TestSource::Create({a, b});
    ComPtr<IBaseFilter> sink =
        dshowtest::RecordingSink::Create([taken](const CMediaType& mt) { return mt.subtype == taken; });
    rig.graph.GetGraph()->AddFilter(source, L"src");
    rig.graph.GetGraph()->AddFilter(sink, L"sink");
    EXPECT_EQ(rig.graph.RenderAllOutputs(source), VFW_S_PARTIAL_RENDER);
    EXPECT_EQ(rig.graph.RenderAllOutputs(sink), E_FAIL);
    EXPECT_EQ(rig.graph.RenderAllOutputs(nullptr), E_FAIL);
    rig.graph.CloseGraph();
}

TEST(FileGraph, ThumbnailGraphFollowsTheSettingAndTheOpenFlag) {
    const std::string path = Mp4();
    if (path.empty()) GTEST_SKIP();
    struct Case {
        int setting;
        int option;
        bool started;
    };
    for (const Case& c : {Case{1, 0, true}, Case{1, 0x101, false}, Case{0, 0, false}}) {
        Rig rig;
        rig.settings->bSeekbarThumbnailImg = c.setting;
        ASSERT_EQ(rig.Open(path, 19, c.option), 0);
        EXPECT_EQ(rig.graph.IsThumbnailStarted(), c.started) << c.setting << " " << c.option;
        EXPECT_EQ(rig.graph.GetOpenedGraph(), rig.graph.GetGraph().Get());
        // Switching the preference on starts it only for an open that allows it.
        rig.graph.EnableThumbnailGraph(true);
        EXPECT_EQ(rig.graph.IsThumbnailStarted(), (c.option & 0xFF) == 0);
        rig.graph.EnableThumbnailGraph(false);
        EXPECT_FALSE(rig.graph.IsThumbnailStarted());
        rig.graph.CloseGraph();
        EXPECT_EQ(rig.graph.GetOpenedGraph(), nullptr);
    }
}

TEST(FileGraph, BuiltInSourceRotationIsAddedToTheUsers) {
    const std::string path = Finished(mediatest::Sample("rotated"));
    if (path.empty()) GTEST_SKIP();
    for (int user : {0, 90}) {
        Rig rig;
        rig.settings->nRotateAngleApplied = user;
        ASSERT_EQ(rig.Open(path, 19), 0);
        EXPECT_EQ(rig.settings->nRotateAngle % 90, 0);
        EXPECT_NE(rig.settings->nRotateAngle, user) << "the file's own rotation is added";
        EXPECT_EQ(rig.settings->bRotate, rig.settings->nRotateAngle != 0);
        rig.graph.CloseGraph();
    }
    // A file without rotation played after it: back to the user's rotation.
    const std::string plain = Mp4();
    Rig rig;
    rig.settings->nRotateAngleApplied = 0;
    rig.settings->nRotateAngle = 270;
    rig.settings->bUseBuiltInFilter_MP4 = 0;
    ASSERT_EQ(rig.Open(plain, 19), 0);
    EXPECT_EQ(rig.settings->nRotateAngle, 0);
    EXPECT_EQ(rig.settings->bRotate, 0);
}

// ---- an audio-CD track through the engine's own reader ----

class SineCd : public CdAudioDevice {
public:
    explicit SineCd(LONGLONG scratch = -1) : m_scratch(scratch) {}
    bool ReadToc(CdToc& toc) override {
        toc.firstTrack = 1;
        toc.lastTrack = 1;
        toc.entries = {{0, 1, 0, 2, 0}, {0, 0xAA, 0, 4, 0}}; // two seconds of audio
        return true;
    }
    bool ReadRawSector(LONGLONG lba, BYTE* sector) override {
        if (lba >= m_scratch && lba < m_scratch + 10) return false; // a scratch of ten sectors
        auto* samples = reinterpret_cast<int16_t*>(sector);
        for (int i = 0; i < 2352 / 4; ++i) {
            const double t = (lba * 588 + i) / 44100.0;
            samples[2 * i] = samples[2 * i + 1] =
                static_cast<int16_t>(8000 * std::sin(2 * 3.14159265 * 440 * t));
        }
        return true;
    }

private:
    LONGLONG m_scratch;
};

// A track as the disc menu names it, below a stand-in for the drive's device
// node: the source-type check sends it to the CD source, which plays it to
// its end, over a scratch too.
TEST(FileGraph, AudioCdTrackPlays) {
    const std::string device = mediatest::TempDir() + "/sr-standin";
    { std::ofstream(device) << "block device"; }
    for (LONGLONG scratch : {LONGLONG(-1), LONGLONG(60)}) {
        SCOPED_TRACE(scratch < 0 ? "a clean disc" : "a scratch");
        std::string opened;
        Yul::SetCdDrives({}, [&](const std::string& path) {
            opened = path;
            return std::make_unique<SineCd>(scratch);
        });
        const std::string track = device + "/Track01.cda";
        const int code = CheckMediaFormat(enginetest::Wide(track), nullptr);
        ASSERT_EQ(code, MediaFormat::AudioCdTrack);
        Rig rig;
        ASSERT_EQ(rig.Open(track, code), 0);
        EXPECT_EQ(opened, device);
        const auto names = enginetest::FilterNames(rig.graph.GetGraph());
        EXPECT_NE(std::find(names.begin(), names.end(), L"Quindle CDDA Stream"), names.end());
        EXPECT_NEAR(rig.graph.GetDuration() / 1e7, 2.0, 0.05);
        EXPECT_TRUE(enginetest::PlayToEnd(rig.graph));
        EXPECT_FALSE(rig.graph.aborted) << "playback stopped at the scratch";
        rig.graph.CloseGraph();
        Yul::SetCdDrives({}, nullptr);
    }
    fs::remove(device);
}

// ---- closing from another thread ----

TEST(FileGraph, CloseFromAnotherThreadWhileOpening) {
    const std::string path = Mp4();
    if (path.empty()) GTEST_SKIP();
    for (int delayMs : {0, 2, 10, 30}) {
        Rig rig;
        ASSERT_TRUE(rig.graph.CreateGraph(58, nullptr, nullptr));
        std::atomic<HRESULT> result{E_PENDING};
        std::thread opener([&] { result = rig.graph.OpenMedia(enginetest::Wide(path).c_str(), 0); });
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        rig.graph.CloseGraph();
        opener.join();
        rig.graph.CloseGraph();
        EXPECT_FALSE(rig.graph.HasGraph()) << delayMs;
        EXPECT_EQ(rig.graph.GetPlaybackState(), PlaybackClosed) << delayMs;
        const HRESULT hr = result;
        EXPECT_TRUE(hr == 0 || hr == -2 || hr == 81) << delayMs << " " << hr;
    }
}

TEST(FileGraph, CloseFromAnotherThreadWhilePlaying) {
    const std::string path = Mp4();
    if (path.empty()) GTEST_SKIP();
    Rig rig;
    ASSERT_EQ(rig.Open(path, 19), 0);
    rig.graph.Play(true);
    std::atomic<bool> stop{false};
    // The UI thread keeps asking while the graph thread closes.
    std::thread ui([&] {
        while (!stop) {
            rig.graph.GetCurrentPosition();
            rig.graph.GetDuration();
            rig.graph.SetVolume(50, false);
            rig.graph.Play(true);
            rig.graph.SetPosition(0, false, 0);
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    rig.graph.CloseGraph();
    stop = true;
    ui.join();
    EXPECT_FALSE(rig.graph.HasGraph());
    EXPECT_EQ(rig.graph.GetPlaybackState(), PlaybackClosed);
}

TEST(FileGraph, SeeksAndStopsOnTwoThreads) {
    const std::string path = Mp4();
    if (path.empty()) GTEST_SKIP();
    Rig rig;
    ASSERT_EQ(rig.Open(path, 19), 0);
    rig.graph.Play(true);
    std::atomic<bool> stop{false};
    // Every seek starts the splitter's streaming again with a new segment
    // while the other thread stops the decoders and runs them again.
    std::thread seeker([&] {
        LONGLONG position = 0;
        while (!stop) {
            rig.graph.SetPosition(position, false, 0);
            position = (position + 3000000) % 20000000;
        }
    });
    for (int i = 0; i < 40; ++i) {
        rig.graph.Stop(-1);
        rig.graph.Play(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stop = true;
    seeker.join();
    EXPECT_EQ(rig.graph.GetPlaybackState(), PlaybackPlaying);
    rig.graph.CloseGraph();
    EXPECT_EQ(rig.graph.GetPlaybackState(), PlaybackClosed);
}

TEST(FileGraph, FileReaderKeepsALongName) {
    // A RealMedia file goes through the engine's own file reader, which keeps
    // the whole name, however long, for IFileSourceFilter.
    const std::string rm = Finished(
        enginetest::MakeMediaFile("short.rm", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1",
                                               "-c:v", "rv20", "-an", "-f", "rm"}));
    if (rm.empty()) GTEST_SKIP();
    std::string path = mediatest::TempDir() + "/long-reader";
    fs::create_directories(path);
    path += "/" + std::string(200, 'r') + "/" + std::string(200, 'e');
    fs::create_directories(path);
    path += "/" + std::string(150, 'n') + ".rm";
    fs::create_symlink(rm, path);
    Rig rig;
    ASSERT_EQ(rig.Open(path, 31), 0);
    ComPtr<IBaseFilter> reader;
    ASSERT_EQ(rig.graph.GetGraph()->FindFilterByName(L"Quindle File Stream", &reader), S_OK);
    ComPtr<IFileSourceFilter> source;
    ASSERT_EQ(reader->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(source.GetAddressOf())),
              S_OK);
    LPOLESTR name = nullptr;
    ASSERT_EQ(source->GetCurFile(&name, nullptr), S_OK);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::wstring(name), enginetest::Wide(path));
    CoTaskMemFree(name);
    rig.graph.CloseGraph();
}

// Opens of one file by anyone in this process, counted by the kernel. Closes
// are watched too: the kernel merges an event into an identical one still
// unread, so two opens in a row would otherwise count once.
class FileOpenCounter {
public:
    explicit FileOpenCounter(const std::string& path) {
        m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd >= 0) m_watch = inotify_add_watch(m_fd, path.c_str(), IN_OPEN | IN_CLOSE);
    }
    ~FileOpenCounter() {
        if (m_fd >= 0) close(m_fd);
    }
    bool Ready() const { return m_fd >= 0 && m_watch >= 0; }
    struct Counts {
        int opens = 0;
        int closes = 0;
    };
    // What happened since the last call.
    Counts Take() {
        Counts counts;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = read(m_fd, buffer, sizeof buffer);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->mask & IN_OPEN) ++counts.opens;
                if (event->mask & IN_CLOSE) ++counts.closes;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return counts;
    }

private:
    int m_fd = -1;
    int m_watch = -1;
};

// A file whose first build renders only in part is built again with the graph
// builder; the built-in source loaded for the first build goes into the new
// graph as it is, so the file is opened and probed once for the whole open.
TEST(FileGraph, RebuiltGraphKeepsTheLoadedBuiltInSource) {
    // A video stream of a kind nothing here decodes next to one that plays.
    const std::string made = enginetest::MakeMediaFile(
        "undecodable.wmv",
        {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2", "-f", "lavfi", "-i",
         "sine=frequency=440:sample_rate=44100:duration=2", "-c:v", "wmv2", "-c:a", "wmav2", "-f", "asf"});
    if (made.empty()) GTEST_SKIP();
    std::ifstream in(made, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (size_t at = data.find("WMV2"); at != std::string::npos; at = data.find("WMV2", at))
        data.replace(at, 4, "ZZZZ");
    const std::string path = mediatest::TempDir() + "/undecodable-video.wmv";
    mediatest::WriteFile(path, data.data(), data.size());
    Finished(path);
    FileOpenCounter opens(path);
    ASSERT_TRUE(opens.Ready());
    Rig rig;
    rig.settings->bUseBuiltInFilter_ASF = 1;
    ASSERT_EQ(rig.Open(path, 10), 0);
    // The render-error dialogs the messages carry (the stream nothing
    // decodes) are the receiver's to delete.
    auto drain = [&] {
        std::vector<MSG> posted = rig.messages.Drain();
        for (const MSG& m : posted)
            if (m.message == WM_VEK_ERRORMSG && m.wParam == kErrorMsgRenderDialog)
                delete AsMediaTypeErrorDialog(m.lParam);
        return posted;
    };
    const auto states = MessageWindow::States(drain());
    ASSERT_GE(states.size(), 3u);
    ASSERT_EQ(states[1], std::make_pair(static_cast<int>(PlaybackClosed), 0)) << "the graph was built again";
    EXPECT_EQ(opens.Take().opens, 1);
    EXPECT_TRUE(enginetest::PlayToEnd(rig.graph));
    // The kept source belongs to this open only: the close lets it go (the
    // file is closed) and the next open loads it afresh.
    rig.graph.CloseGraph();
    EXPECT_EQ(opens.Take().closes, 1);
    ASSERT_EQ(rig.Open(path, 10), 0);
    EXPECT_EQ(opens.Take().opens, 1);
    rig.graph.CloseGraph();
    EXPECT_EQ(opens.Take().closes, 1);
    drain();
}

} // namespace filegraphtest
