// SIGTERM to the built player while it plays, on a machine kept busy beside
// it: every time the player leaves by itself with exit code 0, within the
// bound of the session's end (not cut short by it), and what it was playing is
// saved for resuming, with the settings and bookmarks as one pair. Its files
// are the user's alone.

#include "app/GlobalSetting.h"
#include "app/InstanceRecord.h"
#include "platform/registry/RegistryControl.h"
#include "platform/text/TextConv.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <ftw.h>
#include <spawn.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Bounds that only keep a broken run from hanging the suite.
constexpr int kSessionPollUs = 20000;
constexpr int kSessionWaitPolls = 6000; // two minutes

// The player, its standard error in a file.
class SessionPlayer {
public:
    SessionPlayer(const std::vector<std::string>& env, const std::vector<std::string>& args,
                  const std::string& errFile) {
        const char* bin = std::getenv("VEK_BIN_DIR");
        std::vector<std::string> argv{std::string(bin ? bin : ".") + "/vek"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> envCopy = env;
        std::vector<char*> argp, envp;
        for (std::string& a : argv)
            argp.push_back(a.data());
        argp.push_back(nullptr);
        for (std::string& e : envCopy)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (posix_spawn(&pid_, argp[0], &actions, nullptr, argp.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~SessionPlayer() {
        if (Running()) {
            ::kill(pid_, SIGKILL);
            Wait();
        }
    }
    SessionPlayer(const SessionPlayer&) = delete;
    SessionPlayer& operator=(const SessionPlayer&) = delete;

    pid_t Pid() const { return pid_; }
    bool Running() {
        if (pid_ <= 0 || ended_) return false;
        if (::waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
        return !ended_;
    }
    bool Wait() {
        for (int i = 0; i < kSessionWaitPolls && Running(); ++i)
            ::usleep(kSessionPollUs);
        return !Running();
    }
    int Status() const { return status_; }

private:
    pid_t pid_ = -1;
    int status_ = 0;
    bool ended_ = false;
};

// Processes that keep every core busy while they live.
class BusyMachine {
public:
    explicit BusyMachine(int count) {
        for (int i = 0; i < count; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                volatile unsigned long spin = 0;
                for (;;)
                    ++spin;
            }
            if (pid > 0) pids_.push_back(pid);
        }
    }
    ~BusyMachine() {
        for (pid_t pid : pids_)
            ::kill(pid, SIGKILL);
        for (pid_t pid : pids_)
            ::waitpid(pid, nullptr, 0);
    }

private:
    std::vector<pid_t> pids_;
};

bool MapsFile(pid_t pid, const std::string& text) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(text) != std::string::npos) return true;
    return false;
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

unsigned ModeOf(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xFFFFFFFFu;
}

class SessionEndRunsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir();
        if (pattern.empty() || pattern.back() != '/') pattern += '/';
        pattern += "veksession-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        for (const char* sub : {"config", "data", "run", "media", "tmp"})
            fs::create_directories(root_ / sub);
        media_ = (root_ / "film.mkv").string();
        const std::string command =
            "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=10:duration=30 "
            "-c:v mpeg4 '" +
            media_ + "'";
        if (std::system(command.c_str()) != 0) GTEST_SKIP() << "the ffmpeg tool could not make a media file";
        // The players' settings are their own; the notice about a missing sound
        // server would hold the start-up in a modal box.
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) oldConfig_ = old;
        setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
        vek::registry::UseMemoryBackend(false);
        g_setting.Reset(true);
        g_setting.bNoticeNoSoundCard = 0;
        g_setting.bUseRecentFilePosition = 1;
        g_setting.bRecentPlayList = 1;
        g_setting.Save();
        // Bookmarks an earlier version left open to others.
        const fs::path data = root_ / "config" / "QUINDLE" / "VekPlayer";
        fs::create_directories(data);
        fs::permissions(data, fs::perms(0755));
        fs::permissions(data.parent_path(), fs::perms(0755));
        const std::u16string xml =
            u"\xFEFF<?xml version=\"1.0\" encoding=\"UNICODE\" ?>\r\n\r\n<BookMark>\r\n"
            u"\t<Target path=\"/m/kept.mkv\">\r\n\t\t<Element pos=\"12.000\" comment=\"k\"/>\r\n"
            u"\t</Target>\r\n</BookMark>\r\n";
        std::ofstream(data / "bookmark.xml", std::ios::binary)
            .write(reinterpret_cast<const char*>(xml.data()), static_cast<std::streamsize>(xml.size() * 2));
        fs::permissions(data / "bookmark.xml", fs::perms(0644));
        bookmarks_ = ReadAll(data / "bookmark.xml");
        for (char** e = environ; *e; ++e) {
            const std::string entry(*e);
            if (entry.rfind("XDG_CONFIG_HOME=", 0) == 0 || entry.rfind("XDG_DATA_HOME=", 0) == 0 ||
                entry.rfind("XDG_RUNTIME_DIR=", 0) == 0 || entry.rfind("TMPDIR=", 0) == 0)
                continue;
            env_.push_back(entry);
        }
        env_.push_back("XDG_CONFIG_HOME=" + (root_ / "config").string());
        env_.push_back("XDG_DATA_HOME=" + (root_ / "data").string());
        env_.push_back("XDG_RUNTIME_DIR=" + (root_ / "run").string());
        env_.push_back("TMPDIR=" + (root_ / "tmp").string());
    }
    // The players' private temporary folders ("vek-" and six characters).
    std::vector<fs::path> PrivateTempFolders() const {
        std::vector<fs::path> found;
        for (const auto& e : fs::directory_iterator(root_ / "tmp")) {
            const std::string name = e.path().filename().string();
            if (name.rfind("vek-", 0) == 0 && name.size() == 10) found.push_back(e.path());
        }
        return found;
    }
    void TearDown() override {
        if (oldConfig_.empty())
            unsetenv("XDG_CONFIG_HOME");
        else
            setenv("XDG_CONFIG_HOME", oldConfig_.c_str(), 1);
        vek::registry::UseMemoryBackend(false);
        ::nftw(
            root_.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); },
            16, FTW_DEPTH | FTW_PHYS);
    }
    // Waits until the player has its window and has opened the media.
    bool Playing(SessionPlayer& player) {
        for (int i = 0; i < kSessionWaitPolls && player.Running(); ++i) {
            vek::app::InstanceRecord record((root_ / "run" / "vek").string());
            if (record.Window().window && MapsFile(player.Pid(), "yvf.so")) return true;
            ::usleep(kSessionPollUs);
        }
        return false;
    }

    fs::path root_;
    std::string media_, oldConfig_, bookmarks_;
    std::vector<std::string> env_;
};

TEST_F(SessionEndRunsTest, SigtermWhilePlayingSavesAndLeavesEveryTime) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the end of a session has its own bound of 1.5 s, which a player under the race detector "
                    "cannot keep";
#endif
    const fs::path data = root_ / "config" / "QUINDLE" / "VekPlayer";
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string errFile = (root_ / ("stderr-" + std::to_string(round))).string();
        // A file of its own each round (the record for resuming goes by the
        // name), alone in its folder: its record can only come from this
        // round's end.
        const fs::path folder = root_ / "media" / std::to_string(round);
        fs::create_directories(folder);
        const std::string media = (folder / ("film" + std::to_string(round) + ".mkv")).string();
        fs::copy_file(media_, media);
        SessionPlayer player(env_, {media}, errFile);
        ASSERT_GT(player.Pid(), 0);
        ASSERT_TRUE(Playing(player)) << ReadAll(errFile);
        std::this_thread::sleep_for(std::chrono::milliseconds(500 + 300 * round));
        {
            BusyMachine busy(static_cast<int>(std::max(2L, ::sysconf(_SC_NPROCESSORS_ONLN) / 2)));
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            ASSERT_EQ(::kill(player.Pid(), SIGTERM), 0);
            ASSERT_TRUE(player.Wait()) << "the player did not leave";
        }
        const std::string err = ReadAll(errFile);
        EXPECT_EQ(err.find("took too long"), std::string::npos) << err;
        ASSERT_TRUE(WIFEXITED(player.Status())) << "ended by signal " << WTERMSIG(player.Status()) << "\n"
                                                << err;
        EXPECT_EQ(WEXITSTATUS(player.Status()), 0) << err;

        // What it played is kept for resuming: saved by the end of the session,
        // since the media was never closed.
        vek::registry::UseMemoryBackend(false);
        g_setting.Reset(true);
        SFile recent = g_setting.FindRecentMedia(vek::text::Utf8ToWide(media));
        EXPECT_FALSE(recent.key.empty()) << "the media was not saved for resuming";
        // Nothing of a save is left half done, and the user's files are theirs alone.
        for (const fs::path& folder : {data, root_ / "config" / "vek" / "registry"})
            for (const auto& e : fs::directory_iterator(folder)) {
                const std::string name = e.path().filename().string();
                EXPECT_EQ(name.find(".vektmp-"), std::string::npos) << name;
                EXPECT_EQ(name.find(".commit"), std::string::npos) << name;
                if (e.is_regular_file()) EXPECT_EQ(ModeOf(e.path()) & 077, 0u) << name;
            }
        EXPECT_EQ(ModeOf(data), 0700u);
        EXPECT_EQ(ModeOf(data.parent_path()), 0700u);
        // The session's playlist, the pages' database and the bookmarks, kept.
        for (const char* name : {"recent.asx", "vekplayer.db", "bookmark.xml"})
            EXPECT_TRUE(fs::exists(data / name)) << name;
        EXPECT_EQ(ReadAll(data / "bookmark.xml"), bookmarks_);
        // The socket its windows were served on went with it, and its temporary folder.
        EXPECT_FALSE(fs::exists(root_ / "run" / "vek" / ("wnd-" + std::to_string(player.Pid()) + ".sock")));
        const std::vector<fs::path> left = PrivateTempFolders();
        EXPECT_TRUE(left.empty()) << left.front();
    }
}

// A player that was killed leaves its private temporary folder; the next
// start removes it, and leaves the folder of a process that still runs.
TEST_F(SessionEndRunsTest, TheNextStartRemovesTheTemporaryFolderOfAKilledPlayer) {
    const fs::path killedFolder = root_ / "tmp" / "vek-Ki11ed";
    const fs::path heldFolder = root_ / "tmp" / "vek-St1ll0";
    {
        SessionPlayer killed(env_, {media_}, (root_ / "stderr-killed").string());
        ASSERT_TRUE(Playing(killed));
        ::kill(killed.Pid(), SIGKILL);
        ASSERT_TRUE(killed.Wait());
    }
    // Whatever the killed player left (it may have had no use for a folder
    // yet), and one as it leaves it: with a file in it, untouched a while.
    std::vector<fs::path> abandoned = PrivateTempFolders();
    fs::create_directory(killedFolder);
    fs::permissions(killedFolder, fs::perms::owner_all);
    std::ofstream(killedFolder / "jt1.tmp") << "left";
    abandoned.push_back(killedFolder);
    // A folder still held by a running process (this one) stays.
    fs::create_directory(heldFolder);
    fs::permissions(heldFolder, fs::perms::owner_all);
    const int held = ::open(heldFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    const timespec old[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    for (const fs::path& folder : abandoned) ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), old, 0), 0);
    ASSERT_EQ(::utimensat(AT_FDCWD, heldFolder.c_str(), old, 0), 0);

    SessionPlayer next(env_, {media_}, (root_ / "stderr-next").string());
    ASSERT_TRUE(Playing(next)) << ReadAll(root_ / "stderr-next");
    for (const fs::path& folder : abandoned) EXPECT_FALSE(fs::exists(folder)) << folder;
    EXPECT_TRUE(fs::exists(heldFolder));
    ::close(held);
}

} // namespace
