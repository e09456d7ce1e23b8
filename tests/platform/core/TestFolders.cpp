/*
 * Checks how Windows-style folder queries are answered on Linux: where the program lives, the
 * per-user special folders, the private temp folder and the current directory. The special folder
 * tests share a fixture that points HOME and the XDG variables into a scratch folder, so expected
 * paths are built from there and not from the real user's home. The temp and current directory
 * tests work on the state of the test process itself. Paths are wide strings throughout and are
 * converted with PathToNative just before a POSIX call. Several checks pass a buffer that is too
 * small, to see the needed size come back.
 */
#include "platform/core/Folders.h"

#include "platform/core/Module.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using vek::test::EnvironmentOverride;
using vek::test::ScratchFolder;

namespace {

// A missing path gives false, the same as a path that is not a folder. stat follows symbolic
// links, so a link to a folder counts as one.
bool IsFolder(const std::wstring& path) {
    struct stat st;
    return stat(vek::PathToNative(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(ProgramFolder, IsTheFolderOfTheRunningProgram) {
    char exe[4096];
    // readlink does not terminate what it writes, so the string below is built from the returned
    // length and not from the buffer alone.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    const std::wstring path = vek::PathFromNative(std::string(exe, n));
    EXPECT_EQ(path, vek::ProgramFilePath());
    // The + 1 keeps the last slash: for /a/b/prog the folder is /a/b/. Other tests append file
    // names directly to ProgramFolder and depend on that.
    EXPECT_EQ(path.substr(0, path.rfind(L'/') + 1), vek::ProgramFolder());
    wchar_t buffer[4096];
    ASSERT_EQ(path.size(), GetModuleFileNameW(nullptr, buffer, 4096));
    EXPECT_EQ(path, buffer);
}

class SpecialFolderTest : public ::testing::Test {
protected:
    // The config folder is created here but the data folder is not. ShellFunctionsCheckAndCreate
    // needs it to be absent at first, so creating it here would break that test.
    void SetUp() override {
        ASSERT_TRUE(dir.Ok());
        env.Set("HOME", dir.Native().c_str());
        env.Set("XDG_CONFIG_HOME", dir.NativeJoin("config").c_str());
        env.Set("XDG_DATA_HOME", dir.NativeJoin("data").c_str());
        mkdir(dir.NativeJoin("config").c_str(), 0700);
        // One entry for each form the reader has to handle: under $HOME, with escaped quotes,
        // absolute, and relative. There is no entry for videos, so that folder shows the built-in
        // default. With the C++ escapes removed, the documents line ends in My \"Docs\", which
        // must be read as My "Docs".
        dir.Write(L"config/user-dirs.dirs", "# written by xdg-user-dirs-update\n"
                                            "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                            "XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\"\"\n"
                                            "XDG_MUSIC_DIR=\"/absolute/music\"\n"
                                            "XDG_PICTURES_DIR=\"relative/is/ignored\"\n");
    }
    std::wstring Home(const std::wstring& rest) { return dir.Path() + rest; }

    ScratchFolder dir;
    EnvironmentOverride env;
};

TEST_F(SpecialFolderTest, MapsToTheXdgFolders) {
    // CSIDL_SYSTEM is the program folder without its trailing slash, because special folder paths
    // come back without one.
    struct Case {
        int csidl;
        std::wstring expected;
    } cases[] = {
        {CSIDL_APPDATA, Home(L"/config")},
        {CSIDL_COMMON_APPDATA, Home(L"/config")},
        {CSIDL_LOCAL_APPDATA, Home(L"/data")},
        {CSIDL_PERSONAL, Home(L"/My \"Docs\"")},
        {CSIDL_COMMON_DOCUMENTS, Home(L"/My \"Docs\"")},
        {CSIDL_MYMUSIC, L"/absolute/music"},
        {CSIDL_MYPICTURES, Home(L"/Pictures")}, // the relative entry is not valid
        {CSIDL_MYVIDEO, Home(L"/Videos")},
        {CSIDL_DESKTOPDIRECTORY, Home(L"/Desktop")},
        {CSIDL_PROFILE, dir.Path()},
        {CSIDL_WINDOWS, Home(L"/data/vek")},
        {CSIDL_SYSTEM, vek::ProgramFolder().substr(0, vek::ProgramFolder().size() - 1)},
    };
    // Most of these folders do not exist in the scratch folder, yet each call must succeed:
    // SpecialFolderPath only works out the path. The csidl is printed because the loop gives no
    // other hint of the failing row.
    for (const Case& c : cases) {
        std::wstring path;
        ASSERT_TRUE(vek::SpecialFolderPath(c.csidl, path)) << c.csidl;
        EXPECT_EQ(c.expected, path) << c.csidl;
    }
    std::wstring path;
    // With true as the third argument the user's own entry is passed over, so My "Docs" gives way
    // to the default Documents.
    ASSERT_TRUE(vek::SpecialFolderPath(CSIDL_PERSONAL, path, true));
    EXPECT_EQ(Home(L"/Documents"), path);
    EXPECT_FALSE(vek::SpecialFolderPath(0x7F, path));

    // Unset or relative XDG variables fall back to the defaults under $HOME.
    env.Set("XDG_CONFIG_HOME", "relative");
    // These changes must show in the very next call, so the variables may not be cached from the
    // lookups above.
    env.Set("XDG_DATA_HOME", nullptr);
    ASSERT_TRUE(vek::SpecialFolderPath(CSIDL_APPDATA, path));
    EXPECT_EQ(Home(L"/.config"), path);
    ASSERT_TRUE(vek::SpecialFolderPath(CSIDL_LOCAL_APPDATA, path));
    EXPECT_EQ(Home(L"/.local/share"), path);
}

TEST_F(SpecialFolderTest, ShellFunctionsCheckAndCreate) {
    wchar_t path[MAX_PATH];
    EXPECT_EQ(S_OK, SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path));
    EXPECT_EQ(Home(L"/config"), path);
    // The path can be worked out, but the folder is not there, and without a flag the shell
    // function insists that it exists. An unknown id gives E_INVALIDARG instead, as checked below.
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
              SHGetFolderPathW(nullptr, CSIDL_MYVIDEO, nullptr, SHGFP_TYPE_CURRENT, path));
    // The order matters: this call must leave the folder missing, so that the next one proves that
    // CSIDL_FLAG_CREATE made it.
    EXPECT_EQ(S_OK, SHGetFolderPathW(nullptr, CSIDL_MYVIDEO | CSIDL_FLAG_DONT_VERIFY, nullptr, 0, path));
    EXPECT_FALSE(IsFolder(Home(L"/Videos")));
    EXPECT_EQ(S_OK, SHGetFolderPathW(nullptr, CSIDL_MYVIDEO | CSIDL_FLAG_CREATE, nullptr, 0, path));
    EXPECT_TRUE(IsFolder(path));
    EXPECT_EQ(E_INVALIDARG, SHGetFolderPathW(nullptr, 0x7F, nullptr, 0, path));

    EXPECT_FALSE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_LOCAL_APPDATA, FALSE));
    ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_LOCAL_APPDATA, TRUE));
    struct stat st;
    ASSERT_EQ(0, stat(vek::PathToNative(path).c_str(), &st));
    // The mask drops the file type bits of st_mode and leaves the permissions.
    EXPECT_EQ(0700u, st.st_mode & 0777); // an XDG base folder is private
}

TEST_F(SpecialFolderTest, TheMirrorStandsInForTheProgramFolder) {
    const std::wstring inProgram = vek::ProgramFolder() + L"mirror-test/setting.ini";
    // Nothing has been written to the mirror yet, so reading resolves to the program folder. A
    // relative name is taken as relative to that folder, not to the current directory.
    EXPECT_EQ(inProgram, vek::ProgramFileForReading(inProgram));
    EXPECT_EQ(inProgram, vek::ProgramFileForReading(L"mirror-test/setting.ini"));

    // Asking for a path to write creates the parent folders in the mirror but not the file. The
    // ofstream below relies on this, since it cannot create folders itself.
    const std::wstring written = vek::ProgramFileForWriting(inProgram);
    EXPECT_EQ(Home(L"/data/vek/mirror-test/setting.ini"), written);
    EXPECT_TRUE(IsFolder(Home(L"/data/vek/mirror-test")));
    std::ofstream(vek::PathToNative(written)) << "[URL]";
    // Now that the file exists in the mirror, it takes precedence for reading, under its full and
    // its relative name alike.
    EXPECT_EQ(written, vek::ProgramFileForReading(inProgram));
    EXPECT_EQ(written, vek::ProgramFileForReading(L"mirror-test/setting.ini"));
    EXPECT_EQ(written, vek::ProgramFileForWriting(L"mirror-test/setting.ini"));

    // Absolute paths outside the program folder pass through unchanged.
    EXPECT_EQ(L"/etc/other", vek::ProgramFileForReading(L"/etc/other"));
    EXPECT_EQ(L"/etc/other", vek::ProgramFileForWriting(L"/etc/other"));

    wchar_t windows[MAX_PATH];
    UINT n = GetWindowsDirectoryW(windows, MAX_PATH);
    EXPECT_EQ(Home(L"/data/vek"), windows);
    EXPECT_EQ(n, std::wcslen(windows));
    EXPECT_TRUE(IsFolder(windows));
    // On success the count leaves out the terminator; when the buffer is too small it is the size
    // needed, terminator included. A path of 20 characters thus gives 20 or 21.
    EXPECT_EQ(n + 1, GetWindowsDirectoryW(windows, 3));
}

TEST(TempFolder, PrivateAndStable) {
    wchar_t path[MAX_PATH];
    DWORD n = GetTempPathW(MAX_PATH, path);
    ASSERT_GT(n, 0u);
    const std::wstring folder(path, n);
    EXPECT_EQ(L'/', folder.back());
    struct stat st;
    ASSERT_EQ(0, stat(vek::PathToNative(folder).c_str(), &st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(0700u, st.st_mode & 0777);
    EXPECT_EQ(geteuid(), st.st_uid);
    // A second request must return the same folder, not make a new one.
    EXPECT_EQ(folder, vek::PrivateTempFolder());
    wchar_t small[2];
    EXPECT_EQ(n + 1, GetTempPathW(2, small));
    char narrow[MAX_PATH];
    // The call fills narrow before the string constructor copies from it, because arguments are
    // evaluated first.
    EXPECT_EQ(vek::PathToNative(folder), std::string(narrow, GetTempPathA(MAX_PATH, narrow)));
}

TEST(TempFolder, TempFileNames) {
    const std::wstring folder = vek::PrivateTempFolder();
    ASSERT_FALSE(folder.empty());
    std::set<std::wstring> names;
    for (int i = 0; i < 50; ++i) {
        wchar_t name[MAX_PATH];
        // Zero asks the function to pick a number and create the file. The number comes back and
        // must match the hex digits in the name, in upper case and without padding: 0x2F would
        // give jt2F.tmp.
        UINT number = GetTempFileNameW(folder.c_str(), L"jt", 0, name);
        ASSERT_NE(0u, number);
        std::wstring text(name);
        ASSERT_EQ(folder, text.substr(0, folder.size()));
        wchar_t hex[8];
        swprintf(hex, 8, L"%X", number);
        EXPECT_EQ(std::wstring(L"jt") + hex + L".tmp", text.substr(folder.size()));
        EXPECT_TRUE(names.insert(text).second); // each call a new file
        EXPECT_TRUE(PathFileExistsW(name));
    }

    // A given number only makes the name; the prefix is cut to three characters.
    wchar_t name[MAX_PATH];
    EXPECT_EQ(0x1A2Bu, GetTempFileNameW(folder.c_str(), L"prefix", 0x1A2B, name));
    EXPECT_EQ(folder + L"pre1A2B.tmp", name);
    EXPECT_FALSE(PathFileExistsW(name));
    // Without a trailing separator the folder gets one.
    std::wstring bare = folder.substr(0, folder.size() - 1);
    // An empty prefix is allowed and leaves just the number in the name.
    EXPECT_EQ(7u, GetTempFileNameW(bare.c_str(), L"", 7, name));
    EXPECT_EQ(folder + L"7.tmp", name);

    EXPECT_EQ(0u, GetTempFileNameW((folder + L"nosuch").c_str(), L"jt", 0, name));
    EXPECT_EQ(static_cast<DWORD>(ERROR_DIRECTORY), GetLastError());
    // The folder name alone has 301 characters, more than MAX_PATH, so no name can be formed.
    EXPECT_EQ(0u, GetTempFileNameW((L"/" + std::wstring(300, L'x')).c_str(), L"jt", 0, name));
    char narrow[MAX_PATH];
    UINT number = GetTempFileNameA(vek::PathToNative(folder).c_str(), "veks", 0, narrow);
    ASSERT_NE(0u, number);
    EXPECT_EQ(0, std::string(narrow).find(vek::PathToNative(folder) + "vek"));
}

TEST(TempFolder, NamesStayUniqueAcrossThreads) {
    const std::wstring folder = vek::PrivateTempFolder();
    // Sized before the threads start and not resized after, so each thread can append to its own
    // list without a lock.
    std::vector<std::vector<std::wstring>> made(8);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < made.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                wchar_t name[MAX_PATH];
                if (GetTempFileNameW(folder.c_str(), L"mt", 0, name)) made[t].push_back(name);
            }
        });
    }
    for (auto& t : threads)
        t.join();
    std::set<std::wstring> all;
    for (const auto& list : made) {
        // A failed call adds nothing to the list, so it shows up here as a count below 25.
        EXPECT_EQ(25u, list.size());
        all.insert(list.begin(), list.end());
    }
    // 8 threads times 25 names; a name handed out twice would be merged by the set and lower the
    // total.
    EXPECT_EQ(200u, all.size());
}

TEST(TempFolder, RemovedWhenTheProcessExits) {
    // Requested before the fork, so the child inherits a process that already has a temp folder
    // and must still get one of its own.
    const std::string parent = vek::PathToNative(vek::PrivateTempFolder());
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        // The child gets a folder of its own and fills it.
        std::string folder = vek::PathToNative(vek::PrivateTempFolder());
        wchar_t name[MAX_PATH];
        GetTempFileNameW(vek::PathFromNative(folder).c_str(), L"c", 0, name);
        // A folder with a file inside makes sure the removal goes below the top level.
        mkdir((folder + "sub").c_str(), 0700);
        std::ofstream(folder + "sub/file") << "x";
        if (write(fds[1], folder.data(), folder.size()) < 0) _exit(2);
        close(fds[1]);
        exit(0); // runs the clean-up
    }
    // Without this the parent would hold the pipe open itself, and the read would block for good
    // if the child ended without writing.
    close(fds[1]);
    char buffer[4096];
    ssize_t n = read(fds[0], buffer, sizeof buffer);
    close(fds[0]);
    int status = 0;
    // The folder disappears while the child exits, so it may only be checked after the wait.
    waitpid(child, &status, 0);
    ASSERT_GT(n, 0);
    const std::string childFolder(buffer, n);
    EXPECT_NE(parent, childFolder);
    struct stat st;
    EXPECT_NE(0, stat(childFolder.c_str(), &st)); // gone with what was in it
    EXPECT_EQ(0, stat(parent.c_str(), &st));      // the parent's is untouched
}

TEST(CurrentDirectory, GetAndSet) {
    ScratchFolder dir;
    ASSERT_TRUE(dir.Ok());
    // The current directory belongs to the whole process, so the old one is kept and set again at
    // the end for the tests that follow.
    wchar_t old[4096];
    ASSERT_GT(GetCurrentDirectoryW(4096, old), 0u);
    ASSERT_TRUE(SetCurrentDirectoryW(dir.Path().c_str()));
    wchar_t now[4096];
    DWORD n = GetCurrentDirectoryW(4096, now);
    EXPECT_EQ(dir.Path(), now);
    EXPECT_EQ(dir.Path().size(), n);
    wchar_t small[2];
    EXPECT_EQ(n + 1, GetCurrentDirectoryW(2, small));
    dir.Write(L"file", "");
    // A file in place of a folder and a missing path both fail, but with different error codes.
    EXPECT_FALSE(SetCurrentDirectoryW(dir.Join(L"file").c_str()));
    EXPECT_EQ(static_cast<DWORD>(ERROR_DIRECTORY), GetLastError());
    EXPECT_FALSE(SetCurrentDirectoryW(dir.Join(L"none").c_str()));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
    EXPECT_TRUE(SetCurrentDirectoryW(old));
}

} // namespace
