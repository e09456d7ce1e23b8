// Runs of the built player as separate processes, headless: the first player
// takes hand-offs, later starts hand their command line over and end, a
// crashed first player leaves nothing stale, a first player that stopped
// answering is ended (and no other player), switches that end the run open
// no window, and playing a file loads no library of a feature it leaves unused.
//
// Each test gives its players a runtime folder of their own, so that their
// instance record is theirs alone; the settings (HOME) are the test program's.

#include "app/GlobalSetting.h"
#include "app/InstanceRecord.h"
#include "app/ProgramIdentity.h"
#include "platform/registry/RegistryControl.h"
#include "platform/text/TextConv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/file.h>
#include <memory>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <atomic>
#include <poll.h>

#include <fstream>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// Bounds that only keep a broken run from hanging the suite.
constexpr int kProgramRunsPollUs = 20000;
constexpr int kProgramRunsWaitPolls = 6000; // two minutes

std::string ProgramPath() {
    const char* bin = std::getenv("VEK_BIN_DIR");
    return std::string(bin ? bin : ".") + "/vek";
}

// The main window tests' second process: it sends the player copied data and
// records the answer, or looks for a window.
std::string SenderPath() {
    const char* bin = std::getenv("VEK_BIN_DIR");
    return std::string(bin ? bin : ".") + "/../tests/mainwnd_copydata_sender";
}

class Player {
public:
    Player(const std::string& runtimeFolder, const std::vector<std::string>& args,
           const std::string& program = ProgramPath()) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("XDG_RUNTIME_DIR=", 0) != 0) env.emplace_back(*e);
        env.push_back("XDG_RUNTIME_DIR=" + runtimeFolder);
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> argp;
        for (std::string& a : argv) argp.push_back(a.data());
        argp.push_back(nullptr);
        if (posix_spawn(&pid_, argp[0], nullptr, nullptr, argp.data(), envp.data()) != 0) pid_ = -1;
    }
    ~Player() {
        if (Running()) {
            ::kill(pid_, SIGCONT);
            ::kill(pid_, SIGKILL);
            Wait();
        }
    }
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    pid_t Pid() const { return pid_; }
    bool Running() {
        if (pid_ <= 0 || ended_) return false;
        const pid_t r = ::waitpid(pid_, &status_, WNOHANG);
        if (r == pid_) ended_ = true;
        return !ended_;
    }
    // Waits for the end (bounded); false when it still runs.
    bool Wait() {
        for (int i = 0; i < kProgramRunsWaitPolls && Running(); ++i) ::usleep(kProgramRunsPollUs);
        return !Running();
    }
    bool EndedBySignal(int signal) const { return ended_ && WIFSIGNALED(status_) && WTERMSIG(status_) == signal; }
    bool EndedNormally() const { return ended_ && WIFEXITED(status_); }

private:
    pid_t pid_ = -1;
    int status_ = 0;
    bool ended_ = false;
};

// A line of the process's status ("SigIgn:", "VmRSS:" ...), without its name.
std::string StatusField(pid_t pid, const std::string& name) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(name, 0) == 0) return line.substr(name.size());
    return {};
}

// Whether the process has the signal ignored (the SigIgn mask of its status).
bool IgnoresSignal(pid_t pid, int signal) {
    const std::string mask = StatusField(pid, "SigIgn:");
    return !mask.empty() && ((std::stoull(mask, nullptr, 16) >> (signal - 1)) & 1);
}

// Whether a signal waits for the (stopped) process, sent to it as a whole.
bool SignalPending(pid_t pid, int signal) {
    const std::string mask = StatusField(pid, "ShdPnd:");
    return !mask.empty() && ((std::stoull(mask, nullptr, 16) >> (signal - 1)) & 1);
}

// Whether every thread of the process is stopped (by a signal or a tracer).
bool AllThreadsStopped(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = ::opendir(tasks.c_str());
    if (!dir) return false;
    bool stopped = true, any = false;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream in(tasks + "/" + entry->d_name + "/stat");
        std::string line;
        std::getline(in, line);
        const size_t close = line.rfind(')');
        if (close == std::string::npos || close + 2 >= line.size()) continue; // the thread ended meanwhile
        any = true;
        const char state = line[close + 2];
        stopped = stopped && (state == 'T' || state == 't');
    }
    ::closedir(dir);
    return any && stopped;
}

// Stops the process where it holds no lock of the instance record: a process
// stopped inside the record's lock would hold every later start up, which is
// not what is tried here. The record stays locked until the stop has taken
// hold of every thread.
void StopOutsideTheRecord(pid_t pid, const std::string& recordFolder) {
    const int fd = ::open((recordFolder + "/instance.rec").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const int locked = ::flock(fd, LOCK_EX);
    if (locked != 0) ::close(fd);
    ASSERT_EQ(locked, 0);
    ::kill(pid, SIGSTOP);
    for (int i = 0; i < kProgramRunsWaitPolls && !AllThreadsStopped(pid); ++i)
        ::usleep(kProgramRunsPollUs / 4);
    ::close(fd);
    ASSERT_TRUE(AllThreadsStopped(pid));
}

// The memory the process has in use, in KiB.
long long ResidentKiB(pid_t pid) {
    const std::string rss = StatusField(pid, "VmRSS:");
    return rss.empty() ? 0 : std::atoll(rss.c_str());
}

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string XmlUnescaped(std::string text) {
    const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    for (const auto& [from, to] : entities)
        for (size_t p = text.find(from); p != std::string::npos; p = text.find(from, p + 1))
            text.replace(p, std::strlen(from), to);
    return text;
}

class ProgramRunsTest : public ::testing::Test {
protected:
    std::string root;
    int mediaFiles = 0;

    static void SetUpTestSuite() {
        // Headless there is no sound server; the notice about it would hold
        // the start-up in a modal box. The settings go out as the player saves
        // them (with their digest), else it would take them for tampered.
        g_setting.Reset(true);
        g_setting.bNoticeNoSoundCard = 0;
        // Nor the question about the file associations: what is handed over
        // runs once no box is up.
        g_setting.bFileAssocCheck = 0;
        g_setting.Save();
    }
    void SetUp() override {
        if (TinyMedia().empty()) GTEST_SKIP() << "the ffmpeg tool could not make a media file";
        std::string pattern = ::testing::TempDir();
        if (pattern.empty() || pattern.back() != '/') pattern += '/';
        pattern += "vekruns-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
    }
    void TearDown() override {
        ::nftw(
            root.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }, 16,
            FTW_DEPTH | FTW_PHYS);
    }
    // A runtime folder of its own for one group of players.
    std::string RuntimeFolder(const std::string& name) {
        const std::string folder = root + "/" + name;
        ::mkdir(folder.c_str(), 0700);
        return folder;
    }
    // The player whose window takes hand-offs in that folder, once there is one.
    static DWORD WindowOwner(const std::string& runtime, Player* mustRun = nullptr) {
        for (int i = 0; i < kProgramRunsWaitPolls; ++i) {
            // Opened afresh each time: the player makes the folder as it starts.
            vek::app::InstanceRecord record(runtime + "/vek");
            const vek::app::InstanceWindow w = record.Window();
            if (w.window) return w.processId;
            if (mustRun && !mustRun->Running()) return 0;
            ::usleep(kProgramRunsPollUs);
        }
        return 0;
    }
    // The paths in the list of the player whose window takes hand-offs, in
    // order, as its remote control answers them; empty when it did not answer.
    std::vector<std::string> PlaylistOf(const std::string& runtime) {
        const std::string query = root + "/getlist.xml";
        const std::string result = root + "/getlist.out";
        std::ofstream(query, std::ios::binary)
            << "<vekplayer id=\"1\"><action command=\"getlist\"/></vekplayer>";
        ::unlink(result.c_str());
        Player sender(runtime, {"70001f40", query, result, "self"}, SenderPath());
        if (!sender.Wait()) return {};
        const std::string answer = ReadWhole(result);
        std::vector<std::string> paths;
        for (size_t p = answer.find("<title>"); p != std::string::npos; p = answer.find("<title>", p)) {
            p += 7;
            const size_t end = answer.find("</title>", p);
            if (end == std::string::npos) break;
            paths.push_back(XmlUnescaped(answer.substr(p, end - p)));
        }
        return paths;
    }
    // Waits until the list holds `count` entries (bounded); the list then.
    std::vector<std::string> PlaylistOnceItHolds(const std::string& runtime, size_t count) {
        std::vector<std::string> list;
        for (int i = 0; i < kProgramRunsWaitPolls / 50; ++i) {
            list = PlaylistOf(runtime);
            if (list.size() >= count) break;
            ::usleep(10 * kProgramRunsPollUs);
        }
        return list;
    }
    // Whether a process of the runtime folder shows a window of the class
    // (and of the title, when one is given).
    bool WindowOfClassShown(const std::string& runtime, const std::string& className,
                            const std::string& title = {}) {
        const std::string result = root + "/find.out";
        ::unlink(result.c_str());
        std::vector<std::string> args{"find", className, result};
        if (!title.empty()) args.push_back(title);
        Player finder(runtime, args, SenderPath());
        return finder.Wait() && ReadWhole(result).find("found=1") != std::string::npos;
    }
    // A playable file under the name, alone in a folder of its own: the player
    // opens what it is given, and an unplayable file (the error box) or others
    // beside it (the question to add them) would hold its start-up in a box.
    // With `beside`, the file goes into the folder of that file instead.
    std::string MediaFile(const std::string& name, const std::string& beside = {}) {
        std::string folder = beside.substr(0, beside.rfind('/'));
        if (beside.empty()) {
            folder = root + "/media" + std::to_string(mediaFiles++);
            ::mkdir(folder.c_str(), 0700);
        }
        const std::string path = folder + "/" + name;
        std::ifstream in(TinyMedia(), std::ios::binary);
        std::ofstream out(path, std::ios::binary);
        out << in.rdbuf();
        return path;
    }
    // One second of a small picture, made once with the ffmpeg tool.
    static const std::string& TinyMedia() {
        static const std::string path = [] {
            std::string made = ::testing::TempDir();
            if (made.empty() || made.back() != '/') made += '/';
            made += "vekruns-tiny-" + std::to_string(::getpid()) + ".mkv";
            const std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=10:duration=1 "
                                        "-c:v mpeg4 '" + made + "'";
            return std::system(command.c_str()) == 0 ? made : std::string();
        }();
        return path;
    }
};

TEST_F(ProgramRunsTest, LaterStartsHandOverAndEnd) {
    const std::string run = RuntimeFolder("run");
    Player first(run, {});
    ASSERT_EQ(WindowOwner(run, &first), static_cast<DWORD>(first.Pid()));
    EXPECT_TRUE(IgnoresSignal(first.Pid(), SIGPIPE)) << "a closed peer would end the player";

    // A file, a start from the tray and a bare start: each ends, the first
    // player keeps its window.
    const std::vector<std::vector<std::string>> starts = {
        {MediaFile("a film.mkv")}, {"/fromvektray"}, {}, {MediaFile("b.mkv"), MediaFile("c /open.mkv")}};
    for (const std::vector<std::string>& args : starts) {
        Player later(run, args);
        ASSERT_TRUE(later.Wait()) << (args.empty() ? "" : args[0]);
        EXPECT_TRUE(later.EndedNormally());
        EXPECT_TRUE(first.Running());
        EXPECT_EQ(WindowOwner(run), static_cast<DWORD>(first.Pid()));
    }
}

// Which start stays is the first one, unless the machine is so slow that a
// later start found the first player silent past the hand-off's wait and ended
// it (the rule for a player that stopped answering): either way exactly one
// player stays, and it owns the window the others hand over to.
TEST_F(ProgramRunsTest, ConcurrentStartsLeaveOnePlayer) {
    const std::string run = RuntimeFolder("run");
    std::vector<std::unique_ptr<Player>> players;
    for (int i = 0; i < 8; ++i)
        players.push_back(std::make_unique<Player>(run, std::vector<std::string>{MediaFile(std::to_string(i) + ".mkv")}));
    ASSERT_NE(WindowOwner(run), 0u);
    auto running = [&] {
        int n = 0;
        for (auto& p : players) n += p->Running() ? 1 : 0;
        return n;
    };
    for (int i = 0; i < kProgramRunsWaitPolls && running() > 1; ++i) ::usleep(kProgramRunsPollUs);
    ASSERT_EQ(running(), 1) << "later starts kept running";
    for (auto& p : players) {
        if (!p->Running()) continue;
        // a survivor that ended a silent first player publishes its window afresh
        const DWORD survivor = static_cast<DWORD>(p->Pid());
        for (int i = 0; i < kProgramRunsWaitPolls && WindowOwner(run) != survivor; ++i) ::usleep(kProgramRunsPollUs);
        EXPECT_EQ(WindowOwner(run), survivor);
    }
}

TEST_F(ProgramRunsTest, AKilledFirstPlayerLeavesNothingStale) {
    const std::string run = RuntimeFolder("run");
    {
        Player first(run, {});
        ASSERT_NE(WindowOwner(run, &first), 0u);
        ::kill(first.Pid(), SIGKILL);
        ASSERT_TRUE(first.Wait());
    }
    Player next(run, {MediaFile("a.mkv")});
    EXPECT_EQ(WindowOwner(run, &next), static_cast<DWORD>(next.Pid())) << "the next start is the first";
}

TEST_F(ProgramRunsTest, OnlyTheSilentFirstPlayerIsEnded) {
    const std::string run = RuntimeFolder("run");
    const std::string beside = RuntimeFolder("beside");
    Player other(beside, {});
    ASSERT_NE(WindowOwner(beside, &other), 0u);
    Player first(run, {});
    ASSERT_NE(WindowOwner(run, &first), 0u);
    ASSERT_NO_FATAL_FAILURE(StopOutsideTheRecord(first.Pid(), run + "/vek"));

    Player next(run, {MediaFile("a.mkv")});
    ASSERT_TRUE(first.Wait()) << "the player that stopped answering was not ended";
    EXPECT_TRUE(first.EndedBySignal(SIGKILL) || first.EndedBySignal(SIGTERM));
    EXPECT_TRUE(other.Running()) << "another player of the same program was ended";
    EXPECT_TRUE(next.Running()) << "the start that found a silent window plays on its own";
}

// The files mapped into the process that contain the text in their path.
std::vector<std::string> MappedFilesNaming(pid_t pid, const std::string& text) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::vector<std::string> found;
    std::string line;
    while (std::getline(maps, line)) {
        const size_t slash = line.find('/');
        if (slash == std::string::npos || line.find(text, slash) == std::string::npos) continue;
        const std::string path = line.substr(slash);
        if (found.empty() || found.back() != path) found.push_back(path);
    }
    return found;
}

// Libraries that serve one feature are loaded when it is first used: a player
// that plays a file has mapped neither the streaming-service helper nor SQLite.
// (The very first start of a profile seeds the pages' bookmarks into their
// database, so an earlier start has made it.)
TEST_F(ProgramRunsTest, PlayingAFileMapsNoLibraryOfAFeatureItDoesNotUse) {
    const std::string run = RuntimeFolder("run");
    {
        Player earlier(run, {});
        ASSERT_NE(WindowOwner(run, &earlier), 0u);
        ::kill(earlier.Pid(), SIGKILL);
        ASSERT_TRUE(earlier.Wait());
    }
    Player first(run, {MediaFile("a.mkv")});
    ASSERT_EQ(WindowOwner(run, &first), static_cast<DWORD>(first.Pid()));
    // The file's video filter is loaded by its open.
    for (int i = 0; i < kProgramRunsWaitPolls && first.Running() && MappedFilesNaming(first.Pid(), "yvf.so").empty();
         ++i)
        ::usleep(kProgramRunsPollUs);
    ASSERT_FALSE(MappedFilesNaming(first.Pid(), "yvf.so").empty()) << "the file was not opened";
    for (const char* library : {"vektvstrm.so", "libsqlite3.so"}) {
        const std::vector<std::string> mapped = MappedFilesNaming(first.Pid(), library);
        EXPECT_TRUE(mapped.empty()) << mapped.front();
    }
}

TEST_F(ProgramRunsTest, SwitchesThatEndTheRunOpenNoWindow) {
    const std::string run = RuntimeFolder("run");
    for (const char* sw : {"/regassoc", "/unregassoc", "-UnregServer"}) {
        Player p(run, {sw});
        EXPECT_TRUE(p.Wait()) << sw;
        EXPECT_TRUE(p.EndedNormally()) << sw;
        EXPECT_EQ(WindowOwner(run, &p), 0u) << sw;
    }
    // With a blank the argument is a file name, not the switch.
    Player notASwitch(run, {"/regassoc "});
    EXPECT_EQ(WindowOwner(run, &notASwitch), static_cast<DWORD>(notASwitch.Pid()));
}

// "/restoresettings" with a settings backup merges it into the settings the
// next start loads, tells the user so in a box and opens no player window.
TEST_F(ProgramRunsTest, TheRestoreSwitchMergesABackupAndSaysSo) {
    const std::string run = RuntimeFolder("run");
    g_setting.dwSeekValue3 = 300;
    g_setting.Save();
    vek::registry::SavePendingChanges();
    const std::string backup = root + "/backup.reg";
    std::ofstream(backup, std::ios::binary) << "Windows Registry Editor Version 5.00\r\n\r\n"
                                               "[HKEY_CURRENT_USER\\Software\\QUINDLE\\VekPlayer\\OPTION]\r\n"
                                               "\"dwSeekValue3\"=dword:00000abc\r\n";
    Player restore(run, {"/restoresettings", backup});
    bool told = false;
    for (int i = 0; i < kProgramRunsWaitPolls / 10 && restore.Running() && !told; ++i)
        told = WindowOfClassShown(run, "#32770");
    EXPECT_TRUE(told) << "the restore ended without a word";
    EXPECT_EQ(vek::app::InstanceRecord(run + "/vek").Window().window, nullptr) << "no player window";
    const char* config = std::getenv("XDG_CONFIG_HOME");
    ASSERT_NE(config, nullptr);
    const std::string hive = ReadWhole(std::string(config) + "/vek/registry/HKEY_CURRENT_USER.hive");
    EXPECT_NE(hive.find("\"dwSeekValue3\"=dword:00000abc"), std::string::npos) << "the backup was not merged";
}

// A file manager opening several files at once starts one player per file.
// Every file reaches the running player, in the order the starts began: a
// start that stamps its hand-off delivers it before the next one stamps, so
// the first ("replace") never arrives after an "add" and clears it away.
TEST_F(ProgramRunsTest, TenStartsAtOnceEndInTheListInTheOrderStarted) {
    const std::string run = RuntimeFolder("run");
    Player first(run, {});
    ASSERT_EQ(WindowOwner(run, &first), static_cast<DWORD>(first.Pid()));
    std::vector<std::string> files;
    for (int i = 0; i < 10; ++i)
        files.push_back(MediaFile("file " + std::to_string(i) + ".mkv"));
    std::vector<std::unique_ptr<Player>> starts;
    for (const std::string& file : files)
        starts.push_back(std::make_unique<Player>(run, std::vector<std::string>{file}));
    for (auto& start : starts) {
        ASSERT_TRUE(start->Wait());
        EXPECT_TRUE(start->EndedNormally());
    }
    EXPECT_EQ(PlaylistOnceItHolds(run, files.size()), files);
    EXPECT_TRUE(first.Running());
    EXPECT_EQ(WindowOwner(run), static_cast<DWORD>(first.Pid()));
}

// The same with no player running: the start that began first becomes the
// player with its own file, and the others hand over to it in the order they
// began.
TEST_F(ProgramRunsTest, TenStartsWithNoPlayerRunningEndInOneListInTheOrderStarted) {
    const std::string run = RuntimeFolder("run");
    std::vector<std::string> files;
    for (int i = 0; i < 10; ++i)
        files.push_back(MediaFile("file " + std::to_string(i) + ".mkv"));
    std::vector<std::unique_ptr<Player>> starts;
    for (const std::string& file : files)
        starts.push_back(std::make_unique<Player>(run, std::vector<std::string>{file}));
    EXPECT_EQ(WindowOwner(run), static_cast<DWORD>(starts[0]->Pid())) << "a later start became the player";
    for (size_t i = 1; i < starts.size(); ++i) {
        ASSERT_TRUE(starts[i]->Wait());
        EXPECT_TRUE(starts[i]->EndedNormally());
    }
    EXPECT_TRUE(starts[0]->Running());
    EXPECT_EQ(PlaylistOnceItHolds(run, files.size()), files);
}

// The first start asks about the similar file beside the one it opens, from
// inside its window's creation. A second start meanwhile is answered and
// ends: it never waits for the box, nor becomes a second player.
TEST_F(ProgramRunsTest, AStartDuringTheFirstOpensBoxHandsOverAndEnds) {
    const std::string run = RuntimeFolder("run");
    const std::string episode = MediaFile("show 01.mkv");
    MediaFile("show 02.mkv", episode);
    Player first(run, {episode});
    bool asked = false;
    for (int i = 0; i < kProgramRunsWaitPolls / 10 && first.Running() && !asked; ++i)
        asked = WindowOfClassShown(run, "#32770");
    ASSERT_TRUE(asked) << "the first start did not ask about the similar file";

    Player second(run, {MediaFile("another.mkv")});
    ASSERT_TRUE(second.Wait()) << "the second start did not end";
    EXPECT_TRUE(second.EndedNormally());
    EXPECT_TRUE(first.Running());
    EXPECT_EQ(WindowOwner(run), static_cast<DWORD>(first.Pid()));
    EXPECT_TRUE(WindowOfClassShown(run, "#32770")) << "the box is still up";
}

// A subtitle link opened with no player running: the start waits a while for
// a player, and then tells the user the link was not used rather than
// ending without a word.
TEST_F(ProgramRunsTest, ASubtitleLinkWithNoPlayerToTakeItSaysSo) {
    const std::string run = RuntimeFolder("run");
    Player link(run, {"jamak://127.0.0.1:9/film.srt"});
    bool told = false;
    for (int i = 0; i < kProgramRunsWaitPolls / 10 && link.Running() && !told; ++i)
        told = WindowOfClassShown(run, "#32770");
    EXPECT_TRUE(told) << "the link ended without a word";
    EXPECT_TRUE(link.Running()) << "the box did not wait for the user";
}

// A file that is no media gets the error box, which stays up beside the
// window. Another start hands a playable file over: it replaces the media, and
// the box about the old file goes with it (left up, it stood over the new
// file, and the keys of the window brought to the front passed it by).
TEST_F(ProgramRunsTest, AFileHandedOverClosesTheErrorBoxOfTheFileBefore) {
    const std::string run = RuntimeFolder("run");
    const std::string folder = root + "/notes";
    ::mkdir(folder.c_str(), 0700);
    const std::string notes = folder + "/notes.mkv";
    std::ofstream(notes, std::ios::binary) << "These are notes, not a film.\n";
    Player first(run, {notes});
    // The box is titled with the product's name.
    const std::string boxTitle = vek::text::WideToUtf8(GetProductDisplayName());
    bool boxShown = false;
    for (int i = 0; i < kProgramRunsWaitPolls / 10 && first.Running() && !boxShown; ++i)
        boxShown = WindowOfClassShown(run, "#32770", boxTitle);
    ASSERT_TRUE(boxShown) << "the file that is no media got no error box";
    // A start within half a second of the last hand-over adds to the list
    // instead of replacing the media (a file manager opening several files).
    ::usleep(1000 * 1000);

    const std::string film = MediaFile("film.mkv");
    Player second(run, {film});
    ASSERT_TRUE(second.Wait()) << "the second start did not end";
    EXPECT_TRUE(second.EndedNormally());
    const std::vector<std::string> list = PlaylistOnceItHolds(run, 1);
    EXPECT_NE(std::find(list.begin(), list.end(), film), list.end()) << "the file handed over was not taken";
    bool boxGone = false;
    for (int i = 0; i < 100 && !boxGone; ++i) {
        boxGone = !WindowOfClassShown(run, "#32770", boxTitle);
        if (!boxGone) ::usleep(5 * kProgramRunsPollUs);
    }
    EXPECT_TRUE(boxGone) << "the old file's error box stayed up";
    EXPECT_TRUE(first.Running());
}

// A start that finds the running player not answering opens its file in a
// player of its own, even as a third start (a second one holds its place),
// and the silent player is asked to end before it is ended.
TEST_F(ProgramRunsTest, AStartThatFindsASilentPlayerPlaysItsFileAndAsksFirst) {
    const std::string run = RuntimeFolder("run");
    Player first(run, {});
    ASSERT_EQ(WindowOwner(run, &first), static_cast<DWORD>(first.Pid()));
    // A second start that is still handing over holds the second place.
    vek::app::InstanceRecord second(run + "/vek");
    ASSERT_EQ(second.Join(), 2);
    second.EndHandOff();
    ASSERT_NO_FATAL_FAILURE(StopOutsideTheRecord(first.Pid(), run + "/vek"));

    const std::string file = MediaFile("third.mkv");
    Player third(run, {file});
    bool asked = false;
    for (int i = 0; i < 4 * kProgramRunsWaitPolls && first.Running(); ++i) { // polled four times as often
        asked = asked || SignalPending(first.Pid(), SIGTERM);
        ::usleep(kProgramRunsPollUs / 4);
    }
    EXPECT_TRUE(asked) << "the silent player was ended without being asked first";
    ASSERT_FALSE(first.Running());
    ASSERT_EQ(WindowOwner(run, &third), static_cast<DWORD>(third.Pid())) << "the third start has no player";
    EXPECT_EQ(PlaylistOnceItHolds(run, 1), std::vector<std::string>{file});
}

// Peers of the window socket that announce much and send little: each
// connection kept open (opened again when the player drops it), its request
// header announcing copied data of 64 MiB, and then a byte every half second
// when `trickle`. They run in `processes` processes of their own (each one a
// peer to the player), `connections` connections each.
class StalledPeers {
public:
    StalledPeers(const std::string& socketPath, uint64_t window, int processes, int connections, bool trickle)
        : path_(socketPath), window_(window) {
        opened_ = static_cast<std::atomic<int>*>(
            ::mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
        new (opened_) std::atomic<int>(0);
        for (int i = 0; i < processes; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                Run(connections, trickle); // only system calls from here: the parent has threads
                ::_exit(0);
            }
            if (pid > 0) pids_.push_back(pid);
        }
    }
    ~StalledPeers() {
        for (pid_t pid : pids_) ::kill(pid, SIGKILL);
        for (pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
        ::munmap(opened_, sizeof(std::atomic<int>));
    }
    int Opened() const { return opened_->load(); }

private:
    static constexpr int kMostConnections = 128;
    int Open() {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            if (fd >= 0) ::close(fd);
            return -1;
        }
        // magic, op "send", window, WM_COPYDATA, flags, wParam, dwData, timeout, len1, len2, reserved
        uint32_t header[14] = {0x31574B56u,
                               3,
                               static_cast<uint32_t>(window_),
                               static_cast<uint32_t>(window_ >> 32),
                               0x004A,
                               0,
                               0,
                               0,
                               9999,
                               0,
                               5000,
                               64u << 20,
                               0,
                               0};
        static_assert(sizeof header == 56);
        if (::send(fd, header, sizeof header, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof header)) {
            ::close(fd);
            return -1;
        }
        opened_->fetch_add(1);
        return fd;
    }
    void Run(int connections, bool trickle) {
        int fds[kMostConnections];
        connections = std::min(connections, kMostConnections);
        for (int i = 0; i < connections; ++i) fds[i] = -1;
        for (int round = 0;; ++round) {
            const bool byteDue = trickle && round % 25 == 0; // every half second
            for (int i = 0; i < connections; ++i) {
                int& fd = fds[i];
                if (fd >= 0) {
                    pollfd p{fd, POLLIN, 0};
                    const bool dropped = ::poll(&p, 1, 0) != 0;
                    const char byte = 0;
                    if (!dropped && (!byteDue || ::send(fd, &byte, 1, MSG_NOSIGNAL) == 1))
                        continue; // still sending the rest
                    ::close(fd); // dropped by the player
                }
                fd = Open();
            }
            ::usleep(20000);
        }
    }

    std::string path_;
    uint64_t window_;
    std::atomic<int>* opened_ = nullptr;
    std::vector<pid_t> pids_;
};

// Peers that stall on the window socket neither take the player's memory nor
// keep a normal start from handing over: the start is never taken for one
// that found the player hung, and the player is never ended for them.
TEST_F(ProgramRunsTest, StalledSocketPeersNeitherTakeMemoryNorHoldUpHandOvers) {
    struct Case {
        const char* what;
        int processes, connections;
        bool trickle;
    } cases[] = {
        {"one process with more connections than there are handlers", 1, 70, false},
        {"ten processes holding every handler, sending a byte now and then", 10, 8, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string run = RuntimeFolder(std::string("run") + std::to_string(c.processes));
        Player first(run, {});
        ASSERT_EQ(WindowOwner(run, &first), static_cast<DWORD>(first.Pid()));
        vek::app::InstanceRecord record(run + "/vek");
        const uint64_t window = reinterpret_cast<uintptr_t>(record.Window().window);
        const long long before = ResidentKiB(first.Pid());
        long long most = before;
        {
            const int total = c.processes * c.connections;
            StalledPeers peers(run + "/vek/wnd-" + std::to_string(first.Pid()) + ".sock", window, c.processes,
                               c.connections, c.trickle);
            for (int i = 0; i < kProgramRunsWaitPolls && peers.Opened() < total; ++i)
                ::usleep(kProgramRunsPollUs);
            ASSERT_GE(peers.Opened(), total);
            const std::string file = MediaFile(std::string("meanwhile") + std::to_string(c.processes) + ".mkv");
            Player second(run, {file});
            for (int i = 0; i < kProgramRunsWaitPolls && second.Running(); ++i) {
                most = std::max(most, ResidentKiB(first.Pid()));
                ::usleep(kProgramRunsPollUs);
            }
            EXPECT_TRUE(second.EndedNormally()) << "the hand-over was not delivered";
            ASSERT_TRUE(first.Running()) << "the player was ended";
            EXPECT_EQ(WindowOwner(run), static_cast<DWORD>(first.Pid()));
            EXPECT_EQ(PlaylistOnceItHolds(run, 1), std::vector<std::string>{file});
            most = std::max(most, ResidentKiB(first.Pid()));
        }
        // Each request announces 64 MiB; what was sent is 56 bytes and a few more.
        EXPECT_LT(most - before, 256 * 1024) << "KiB before: " << before << ", at most: " << most;
    }
}

} // namespace
