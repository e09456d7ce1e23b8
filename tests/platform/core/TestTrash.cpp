/*
 * Checks that vek::MoveToTrash moves files, folders and links into a trash laid out as files/ and
 * info/, with a .trashinfo record beside each entry. The fixture points XDG_DATA_HOME into a
 * scratch folder, so the home trash is data/Trash there, next to the media folder that the tests
 * trash from. Results are read back through native paths, independently of the code under test.
 * The last test leaves the scratch folder for /dev/shm, to have a second file system.
 */
#include "platform/core/Trash.h"

#include "platform/core/Files.h"
#include "platform/core/NulPaths.h"
#include "platform/core/Folders.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <cmath>
#include <ctime>

#include <sys/stat.h>
#include <unistd.h>

using vek::test::EnvironmentOverride;
using vek::test::ScratchFolder;

namespace {

class TrashTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.Ok());
        // Has to be set before the first MoveToTrash, or the test files would go to the user's own
        // trash.
        env.Set("XDG_DATA_HOME", dir.NativeJoin("data").c_str());
        mkdir(dir.NativeJoin("media").c_str(), 0755);
    }
    std::string Trash(const std::string& rest) { return dir.NativeJoin("data/Trash/" + rest); }
    // lstat does not follow links, so a link whose target is gone still counts as existing.
    static bool Exists(const std::string& path) {
        struct stat st;
        return lstat(path.c_str(), &st) == 0;
    }
    // The record keeps the entry's full name: clip.avi has its record in clip.avi.trashinfo.
    std::string Info(const std::string& name) {
        return ScratchFolder::ReadFile(Trash("info/" + name + ".trashinfo"));
    }

    ScratchFolder dir;
    EnvironmentOverride env;
};

TEST_F(TrashTest, MovesTheFileAndRecordsWhereItCameFrom) {
    dir.Write(L"media/clip one.avi", "video");
    std::wstring trashedAs;
    ASSERT_TRUE(vek::MoveToTrash(dir.Join(L"media/clip one.avi"), &trashedAs));
    EXPECT_FALSE(dir.Exists(L"media/clip one.avi"));
    EXPECT_EQ(vek::PathFromNative(Trash("files/clip one.avi")), trashedAs);
    EXPECT_EQ("video", ScratchFolder::ReadFile(Trash("files/clip one.avi")));

    const std::string info = Info("clip one.avi");
    const std::string head = "[Trash Info]\nPath=";
    ASSERT_EQ(0u, info.find(head)) << info;
    const size_t dateAt = info.find("\nDeletionDate=");
    ASSERT_NE(std::string::npos, dateAt) << info;
    // The space becomes %20 while the slashes stay as they are. The scratch folder's own path is
    // compared unencoded, so it must hold no characters that need encoding.
    EXPECT_EQ(dir.Native() + "/media/clip%20one.avi", info.substr(head.size(), dateAt - head.size()));
    // 14 is the length of the newline, "DeletionDate" and "=". What remains is 19 characters of
    // date and time plus the newline, 20 in all.
    const std::string date = info.substr(dateAt + 14); // local time, "2024-05-01T12:34:56\n"
    ASSERT_EQ(20u, date.size()) << date;
    EXPECT_EQ('\n', date.back());
    struct tm local = {};
    const char* end = strptime(date.c_str(), "%Y-%m-%dT%H:%M:%S", &local);
    ASSERT_TRUE(end && *end == '\n') << date;
    // Lets mktime work out daylight saving for that date. A fixed 0 would put the time an hour off
    // in summer.
    local.tm_isdst = -1;
    EXPECT_LE(std::fabs(difftime(time(nullptr), mktime(&local))), 120.0);
    struct stat st;
    ASSERT_EQ(0, stat(Trash("files").c_str(), &st));
    // The trash is open to its owner alone.
    EXPECT_EQ(0700u, st.st_mode & 0777);
}

// The number goes before the last extension. A leading dot does not begin one, so .hidden becomes
// .hidden.2 and not .2.hidden.
TEST_F(TrashTest, NamesAlreadyInTheTrashGetANumber) {
    const struct {
        const wchar_t* name;
        const char* second;
        const char* third;
    } cases[] = {
        {L"clip.avi", "clip.2.avi", "clip.3.avi"},
        {L"noext", "noext.2", "noext.3"},
        {L".hidden", ".hidden.2", ".hidden.3"},
    };
    for (const auto& c : cases) {
        const std::string first = vek::PathToNative(c.name);
        for (const std::string& expected : {first, std::string(c.second), std::string(c.third)}) {
            // The same name is written again on each pass, with the expected trash name as its
            // content, so the read below shows that this very copy landed there.
            dir.Write(std::wstring(L"media/") + c.name, expected);
            std::wstring trashedAs;
            ASSERT_TRUE(vek::MoveToTrash(dir.Join(std::wstring(L"media/") + c.name), &trashedAs));
            EXPECT_EQ(vek::PathFromNative(Trash("files/" + expected)), trashedAs);
            EXPECT_EQ(expected, ScratchFolder::ReadFile(Trash("files/" + expected)));
            // every copy remembers the same origin
            EXPECT_NE(std::string::npos,
                      Info(expected).find("Path=" + dir.Native() + "/media/" + first + "\n"));
        }
    }
}

TEST_F(TrashTest, FoldersLinksAndOtherNames) {
    ASSERT_EQ(ERROR_SUCCESS, SHCreateDirectoryExW(nullptr, dir.Join(L"media/album/disc 1").c_str(), nullptr));
    dir.Write(L"media/album/disc 1/track.mp3", "t");
    ASSERT_TRUE(vek::MoveToTrash(dir.Join(L"media/album")));
    EXPECT_EQ("t", ScratchFolder::ReadFile(Trash("files/album/disc 1/track.mp3")));

    dir.Write(L"media/target", "keep");
    ASSERT_EQ(0, symlink(dir.NativeJoin("media/target").c_str(), dir.NativeJoin("media/link").c_str()));
    ASSERT_TRUE(vek::MoveToTrash(dir.Join(L"media/link")));
    EXPECT_EQ("keep", dir.Read(L"media/target")); // the link went, not what it points to
    struct stat st;
    // stat would follow the link and report the target's type.
    ASSERT_EQ(0, lstat(Trash("files/link").c_str(), &st));
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    // Paths are recorded as UTF-8 bytes, percent-encoded; relative paths made absolute.
    dir.Write(L"media/\uc601\ud654 #1.mkv", "");
    // The current folder belongs to the whole process, so it is saved here and put back before the
    // record is checked. The move uses EXPECT, since a failing ASSERT would leave the test without
    // restoring it.
    wchar_t old[4096];
    GetCurrentDirectoryW(4096, old);
    ASSERT_TRUE(SetCurrentDirectoryW(dir.Join(L"media").c_str()));
    EXPECT_TRUE(vek::MoveToTrash(L"./\uc601\ud654 #1.mkv"));
    SetCurrentDirectoryW(old);
    EXPECT_NE(std::string::npos,
              Info("\xec\x98\x81\xed\x99\x94 #1.mkv")
                  .find("Path=" + dir.Native() + "/media/%EC%98%81%ED%99%94%20%231.mkv\n"));
}

TEST_F(TrashTest, Refusals) {
    EXPECT_FALSE(vek::MoveToTrash(dir.Join(L"media/none")));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
    // A missing parent folder is told apart from a missing file by its error code.
    EXPECT_FALSE(vek::MoveToTrash(dir.Join(L"nosuch/none")));
    EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), GetLastError());
    EXPECT_FALSE(vek::MoveToTrash(L""));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
    EXPECT_FALSE(vek::MoveToTrash(L"/"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    // A NUL in the path: not the file named before it.
    dir.Write(L"media/movie.mp4", "m");
    // The NUL is appended as a counted string because a plain literal would end at it. Cut off
    // there, the path would name the existing movie.mp4.
    EXPECT_FALSE(vek::MoveToTrash(dir.Join(L"media/movie.mp4") + std::wstring(1, L'\0') + L".x"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_NAME), GetLastError());
    EXPECT_EQ("m", dir.Read(L"media/movie.mp4"));

    dir.Write(L"media/a", "");
    ASSERT_TRUE(vek::MoveToTrash(dir.Join(L"media/a")));
    EXPECT_FALSE(vek::MoveToTrash(vek::PathFromNative(Trash("files/a")))); // already in the trash
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    EXPECT_FALSE(vek::MoveToTrash(vek::HomeTrashFolder()));
    // Moving this folder would put the trash inside itself.
    EXPECT_FALSE(vek::MoveToTrash(dir.Join(L"data"))); // holds the trash
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    EXPECT_TRUE(Exists(Trash("files/a")));
}

// A file on another file system goes to that file system's own trash.
TEST_F(TrashTest, AnotherFileSystemHasItsOwnTrash) {
    struct stat shm, home;
    const std::string trashRoot = "/dev/shm/.Trash-" + std::to_string(geteuid());
    // Runs where /dev/shm is a different, writable file system with no trash yet. The last
    // condition matters most: the clean-up below removes the whole trash folder, which would
    // destroy entries that were there before.
    if (stat("/dev/shm", &shm) != 0 || stat(dir.Native().c_str(), &home) != 0 || shm.st_dev == home.st_dev ||
        access("/dev/shm", W_OK) != 0 || Exists(trashRoot) || Exists("/dev/shm/.Trash")) {
        GTEST_SKIP() << "no second writable file system with an unused trash";
    }
    std::string folder = "/dev/shm/vektrash-XXXXXX";
    // mkdtemp writes the final name over the X characters, so it needs the string's own buffer.
    ASSERT_NE(nullptr, mkdtemp(folder.data()));
    const std::string name = folder.substr(folder.rfind('/') + 1);
    { std::ofstream(folder + "/clip.avi") << "v"; }
    std::wstring trashedAs;
    // The outcome is collected first and both folders removed before anything is asserted, so a
    // failing ASSERT leaves nothing behind in /dev/shm.
    const bool moved = vek::MoveToTrash(vek::PathFromNative(folder + "/clip.avi"), &trashedAs);
    const std::string info = ScratchFolder::ReadFile(trashRoot + "/info/clip.avi.trashinfo");
    const std::string content = ScratchFolder::ReadFile(trashRoot + "/files/clip.avi");
    ScratchFolder::RemoveTree(trashRoot);
    ScratchFolder::RemoveTree(folder);
    ASSERT_TRUE(moved);
    EXPECT_EQ(vek::PathFromNative(trashRoot + "/files/clip.avi"), trashedAs);
    EXPECT_EQ("v", content);
    // Relative to the top of that file system, so that it survives another mount point.
    EXPECT_NE(std::string::npos, info.find("\nPath=" + name + "/clip.avi\n")) << info;
}

} // namespace
