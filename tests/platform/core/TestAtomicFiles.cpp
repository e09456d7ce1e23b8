// Files replaced whole, alone or together: their modes, the leftovers of
// killed writers and a set of files that a kill leaves all old or all new.

#include "platform/core/AtomicFiles.h"
#include "platform/core/Files.h"
#include "platform/core/Folders.h"

#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <random>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using vek::test::ScratchFolder;

unsigned ModeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xFFFFFFFFu;
}

void MakeOld(const std::string& path) {
    const timespec times[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

TEST(AtomicFiles, PrivateFilesAreTheUsersOnlyWhateverTheyReplace) {
    ScratchFolder dir;
    ASSERT_TRUE(dir.Ok());
    const mode_t mask = ::umask(022);
    dir.Write(L"open.txt", "old");
    ::chmod(dir.NativeJoin("open.txt").c_str(), 0644);
    ASSERT_TRUE(vek::WritePrivateFileAtomically(dir.Join(L"open.txt"), "new", 3));
    EXPECT_EQ(dir.Read(L"open.txt"), "new");
    EXPECT_EQ(ModeOf(dir.NativeJoin("open.txt")), 0600u);
    ASSERT_TRUE(vek::WritePrivateFileAtomically(dir.Join(L"fresh.txt"), "x", 1));
    EXPECT_EQ(ModeOf(dir.NativeJoin("fresh.txt")), 0600u);
    // The ordinary form keeps a replaced file's mode, and gives a new one the
    // mode asked for less the umask.
    ::chmod(dir.NativeJoin("open.txt").c_str(), 0640);
    ASSERT_TRUE(vek::WriteFileAtomically(dir.Join(L"open.txt"), "again", 5));
    EXPECT_EQ(ModeOf(dir.NativeJoin("open.txt")), 0640u);
    ASSERT_TRUE(vek::WriteFileAtomically(dir.Join(L"shared.txt"), "x", 1, 0666));
    EXPECT_EQ(ModeOf(dir.NativeJoin("shared.txt")), 0644u);
    // A file someone else's code writes is made private before it is.
    dir.Write(L"db", "");
    ::chmod(dir.NativeJoin("db").c_str(), 0644);
    EXPECT_TRUE(vek::MakeFilePrivate(dir.Join(L"db")));
    EXPECT_EQ(ModeOf(dir.NativeJoin("db")), 0600u);
    EXPECT_TRUE(vek::MakeFilePrivate(dir.Join(L"new.db")));
    EXPECT_EQ(ModeOf(dir.NativeJoin("new.db")), 0600u);
    // Folders: missing levels are made private, open ones below the base narrowed.
    ASSERT_EQ(::mkdir(dir.NativeJoin("base").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(dir.NativeJoin("base/Maker").c_str(), 0755), 0);
    ::chmod(dir.NativeJoin("base").c_str(), 0755);
    ::chmod(dir.NativeJoin("base/Maker").c_str(), 0755);
    EXPECT_TRUE(vek::MakePrivateFolder(dir.Join(L"base/Maker/Player/sub"), dir.Join(L"base")));
    EXPECT_EQ(ModeOf(dir.NativeJoin("base")), 0755u); // the base itself is not ours to change
    EXPECT_EQ(ModeOf(dir.NativeJoin("base/Maker")), 0700u);
    EXPECT_EQ(ModeOf(dir.NativeJoin("base/Maker/Player")), 0700u);
    EXPECT_EQ(ModeOf(dir.NativeJoin("base/Maker/Player/sub")), 0700u);
    ::umask(mask);
}

// Only temporary files of our own names that nobody holds and that are old
// are leftovers; the user's files with look-alike names, the files being
// written by another process and fresh ones stay.
TEST(AtomicFiles, StaleTemporariesOfOurNamesAloneAreRemoved) {
    ScratchFolder dir;
    ASSERT_TRUE(dir.Ok());
    struct Case {
        const char* name;
        bool old;
        bool held; // a living process holds it, as a writer does
        bool removed;
    } cases[] = {
        {".bookmark.xml.vektmp-a1B2c3", true, false, true},
        {".vektmp-Zz9900", true, false, true},
        {".bookmark.xml.vektmp-d4E5f6", true, true, false},
        {".bookmark.xml.vektmp-g7H8i9", false, false, false},
        {"bookmark.xml.backup", true, false, false},
        {"bookmark.xml.a1B2c3", true, false, false},
        {".bookmark.xml.vektmp-a1B2", true, false, false},
        {".bookmark.xml.vektmp-a1B2c3d", true, false, false},
        {".bookmark.xml.vektmp-a1.2c3", true, false, false},
        {"bookmark.xml", true, false, false},
    };
    int holdReady[2], holdRelease[2];
    ASSERT_EQ(::pipe(holdReady), 0);
    ASSERT_EQ(::pipe(holdRelease), 0);
    for (const Case& c : cases) {
        dir.Write(vek::PathFromNative(c.name), "data");
        if (c.old) MakeOld(dir.NativeJoin(c.name));
    }
    // The second player, writing: it holds its file until told.
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        for (const Case& c : cases) {
            if (!c.held) continue;
            const int fd = ::open(dir.NativeJoin(c.name).c_str(), O_RDONLY);
            if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
        }
        char byte = 1;
        (void)!::write(holdReady[1], &byte, 1);
        (void)!::read(holdRelease[0], &byte, 1);
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(holdReady[0], &byte, 1), 1);
    // A link to a file of the user under our name is not followed.
    ASSERT_EQ(::symlink(dir.NativeJoin("bookmark.xml").c_str(), dir.NativeJoin(".x.vektmp-link00").c_str()),
              0);

    // "Fresh" is as of the look (a loaded machine may take seconds to get here).
    for (const Case& c : cases)
        if (!c.old) ASSERT_EQ(::utimensat(AT_FDCWD, dir.NativeJoin(c.name).c_str(), nullptr, 0), 0);
    EXPECT_EQ(vek::RemoveStaleTemporaries(dir.Path()), 2);
    for (const Case& c : cases)
        EXPECT_EQ(dir.Exists(vek::PathFromNative(c.name)), !c.removed) << c.name;
    EXPECT_TRUE(dir.Exists(L".x.vektmp-link00"));
    EXPECT_EQ(dir.Read(L"bookmark.xml"), "data");

    // The writer is gone: what it held is a leftover now.
    (void)!::write(holdRelease[1], &byte, 1);
    int status = 0;
    ::waitpid(writer, &status, 0);
    EXPECT_EQ(vek::RemoveStaleTemporaries(dir.Path()), 1);
    EXPECT_FALSE(dir.Exists(L".bookmark.xml.vektmp-d4E5f6"));
    for (int fd : {holdReady[0], holdReady[1], holdRelease[0], holdRelease[1]})
        ::close(fd);
}

// A writer killed in the middle of a write leaves its temporary file; the
// next write of the same file takes it away once it is old.
TEST(AtomicFiles, AWriteRemovesTheLeftoversOfItsOwnFile) {
    ScratchFolder dir;
    ASSERT_TRUE(dir.Ok());
    dir.Write(L".data.bin.vektmp-Left00", std::string(1000, 'x'));
    dir.Write(L".other.bin.vektmp-Left00", std::string(1000, 'x'));
    MakeOld(dir.NativeJoin(".data.bin.vektmp-Left00"));
    MakeOld(dir.NativeJoin(".other.bin.vektmp-Left00"));
    ASSERT_TRUE(vek::WriteFileAtomically(dir.Join(L"data.bin"), "ok", 2));
    EXPECT_FALSE(dir.Exists(L".data.bin.vektmp-Left00"));
    EXPECT_TRUE(dir.Exists(L".other.bin.vektmp-Left00"));
    EXPECT_EQ(dir.Read(L"data.bin"), "ok");
}

// Two files written together by a child that is killed at random moments:
// after the recovery the two always hold the same generation.
TEST(AtomicFiles, AKilledSetIsAllOldOrAllNew) {
    ScratchFolder dir;
    ASSERT_TRUE(dir.Ok());
    ASSERT_EQ(::mkdir(dir.NativeJoin("a").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(dir.NativeJoin("b").c_str(), 0700), 0);
    const std::wstring first = dir.Join(L"a/settings"), second = dir.Join(L"b/bookmarks"),
                       journal = dir.Join(L"a/journal");
    auto content = [](int generation, char fill) {
        return std::to_string(generation) + ":" + std::string(50000, fill);
    };
    {
        vek::FileSetCommit set(journal);
        ASSERT_TRUE(set.Stage(first, content(0, 's').data(), content(0, 's').size(), 0600, true));
        ASSERT_TRUE(set.Stage(second, content(0, 'b').data(), content(0, 'b').size(), 0600, true));
        ASSERT_TRUE(set.Commit());
    }
    std::mt19937 random(12345);
    int lastGeneration = 0;
    for (int round = 0; round < 20; ++round) {
        int done[2];
        ASSERT_EQ(::pipe(done), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(done[0]);
            for (int generation = lastGeneration + 1;; ++generation) {
                vek::FileSetCommit set(journal);
                const std::string s = content(generation, 's'), b = content(generation, 'b');
                if (!set.Stage(first, s.data(), s.size(), 0600, true) ||
                    !set.Stage(second, b.data(), b.size(), 0600, true) || !set.Commit())
                    ::_exit(2);
                const char byte = 1;
                if (::write(done[1], &byte, 1) != 1) ::_exit(3);
            }
        }
        ::close(done[1]);
        // One set written, then a kill at a random moment of a later one.
        char byte = 0;
        ASSERT_EQ(::read(done[0], &byte, 1), 1);
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
        ::kill(child, SIGKILL);
        ::close(done[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));
        vek::RecoverFileSet(journal);
        const std::string s = ScratchFolder::ReadFile(vek::PathToNative(first));
        const std::string b = ScratchFolder::ReadFile(vek::PathToNative(second));
        const int gs = std::stoi(s), gb = std::stoi(b);
        EXPECT_EQ(gs, gb) << "round " << round;
        EXPECT_GE(gs, lastGeneration);
        EXPECT_EQ(s.size(), content(gs, 's').size());
        EXPECT_EQ(b.size(), content(gb, 'b').size());
        lastGeneration = gs;
        // What the killed writer left is removed once nobody holds it.
        vek::RemoveStaleTemporaries(dir.Join(L"a"), std::chrono::seconds(0));
        vek::RemoveStaleTemporaries(dir.Join(L"b"), std::chrono::seconds(0));
        EXPECT_FALSE(dir.Exists(L"a/journal"));
        for (const char* folder : {"a", "b"})
            EXPECT_EQ(::access(dir.NativeJoin(folder).c_str(), F_OK), 0);
    }
    EXPECT_GT(lastGeneration, 0);
}

} // namespace
