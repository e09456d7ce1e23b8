/*
 * Checks the path helpers in three layers: pure text splitting and joining, the program's and
 * user's folders, and real files and disc layouts on disk. The text tests need no files, while the
 * others mostly build what they need in a scratch folder and compare returned paths with it. The
 * folder tests share a fixture based on MemoryRegistryTest, because a shell folder value in the
 * registry takes precedence over the XDG config folder. Several helpers also act on the disk:
 * asking for a maker folder creates it and sets its mode, and asking for a temporary name creates
 * the file.
 */
#include "common/PathFunctions.h"

#include "UtilityTestSupport.h"

#include "platform/core/Folders.h"
#include "platform/registry/Registry.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <set>

#include <sys/stat.h>

namespace {

using namespace Yul;

TEST(PathTexts, SplitAtTheLastSeparator) {
    // The bar counts as a separator just like the slash and backslash, so only "c.txt" is left. A
    // path that ends in a separator has an empty file name.
    EXPECT_EQ(GetFileNameFromPath(L"a/b|c.txt"), L"c.txt");
    EXPECT_EQ(GetFileNameFromPath(L"x\\y.avi"), L"y.avi");
    EXPECT_EQ(GetFileNameFromPath(L"plain.avi"), L"plain.avi");
    EXPECT_EQ(GetFileNameFromPath(L"/films/"), L"");

    // In each row folder, title and extension joined together give the path again. Only a dot
    // after the last separator starts an extension, so "/films.d/readme" has none, and the last
    // such dot counts: "a.b.avi" splits into "a.b" and ".avi".
    const struct {
        const wchar_t* path;
        const wchar_t* title;
        const wchar_t* extension;
        const wchar_t* folder;
    } cases[] = {
        {L"/films/new/a.b.avi", L"a.b", L".avi", L"/films/new/"},
        {L"/films/new/noext", L"noext", L"", L"/films/new/"},
        {L"name.smi", L"name", L".smi", L""},
        {L"/films.d/readme", L"readme", L"", L"/films.d/"},
        {L"/.hidden", L"", L".hidden", L"/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetFileTitleFromPath(c.path), c.title) << c.path;
        EXPECT_EQ(GetFileExtension(c.path), c.extension) << c.path;
        EXPECT_EQ(GetFolderFromPath(c.path), c.folder) << c.path;
        EXPECT_EQ(GetDirectoryFromPath(c.path), c.folder) << c.path;
        // None of these paths has a drive, which gives empty text rather than a slash.
        EXPECT_EQ(GetDriveFromPath(c.path), L"") << c.path;
    }
    // The folder is dropped as well as the extension replaced: the result is a bare file name.
    EXPECT_EQ(MakeAsxFileName(L"/lists/my list.m3u"), L"my list.asx");
}

TEST(PathTexts, ParentFolders) {
    EXPECT_EQ(GetParentFolderName(L"/films/new/a.avi"), L"new");
    EXPECT_EQ(GetParentFolderName(L"films\\new\\a.avi"), L"new");
    EXPECT_EQ(GetParentFolderName(L"a.avi"), L"");
    // With a trailing slash the path is itself a folder and the answer is one level up; without
    // it, the last component is taken as a file and its containing folder is returned. Callers get
    // a different level depending on that one character.
    EXPECT_EQ(GetParentFolder(L"/films/new/"), L"/films/");
    EXPECT_EQ(GetParentFolder(L"/films/new/a.avi"), L"/films/new/");
    EXPECT_EQ(GetParentFolder(L"/a"), L"/");
    EXPECT_EQ(GetParentFolder(L"a"), L"");
}

TEST(PathTexts, CombinePath) {
    // The two parts are joined by exactly one slash, whichever side brings its own. With an empty
    // or null folder the leading slash of the name goes too, so the result stays relative.
    EXPECT_EQ(CombinePath(L"/x", L"/y"), L"/x/y");
    EXPECT_EQ(CombinePath(L"/x/", L"y"), L"/x/y");
    EXPECT_EQ(CombinePath(L"", L"/y"), L"y");
    EXPECT_EQ(CombinePath(L"/x", L"/"), L"/x/");
    EXPECT_EQ(CombinePath(nullptr, L"y"), L"y");
    EXPECT_EQ(CombinePath(nullptr, nullptr), L"");
    EXPECT_EQ(CombinePath(L"/x", nullptr), L"/x");
}

TEST(PathTexts, ReplaceFileExtension) {
    EXPECT_EQ(ReplaceFileExtension(L"a.b.avi", L"smi"), L"a.b.smi");
    EXPECT_EQ(ReplaceFileExtension(L"/films/a.avi", L"srt"), L"/films/a.srt");
    // Without an extension there is nothing to replace and the result is empty, not "noext.smi"; a
    // caller has to check for that before using the name.
    EXPECT_EQ(ReplaceFileExtension(L"noext", L"smi"), L"");
}

TEST(ProgramFolders, ProgramFolderEndsWithSlashAndHoldsTheProgram) {
    const std::wstring folder = GetProgramFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), L'/');
    // Position 0 makes this a prefix test: the program's own path must start with the folder.
    EXPECT_EQ(GetModulePath().rfind(folder, 0), 0u);
    EXPECT_TRUE(FileExistsAtPath(GetModulePath()));
    EXPECT_FALSE(GetCurrentDirectoryText().empty());
    const std::wstring temp = GetTempFolder();
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(temp.back(), L'/');
}

class MakerFolders : public utiltest::MemoryRegistryTest {};

TEST_F(MakerFolders, LiveUnderTheXdgConfigFolder) {
    const std::wstring config = vek::UserConfigFolder();
    EXPECT_EQ(GetMakerAppDataFolder(), config + L"/QUINDLE/");
    const std::wstring skins = GetMakerAppDataFolder(L"Skins");
    EXPECT_EQ(skins, config + L"/QUINDLE/Skins/");
    struct stat st;
    // Nothing in the test makes the folder, so finding it here shows that the call above created
    // it.
    EXPECT_EQ(stat(vek::PathToNative(skins).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(GetMakerCommonAppDataFolder(), config + L"/QUINDLE/VekPlayer/");
}

// The folders hold the user's bookmarks, playlists and logs: the user's alone,
// those an earlier run left open to others included; the base is not ours.
TEST_F(MakerFolders, AreTheUsersAlone) {
    // With this mask a folder made with default permissions would come out as 0755, so 0700 below
    // can only come from the code asking for it. The mask belongs to the whole process, hence the
    // old one is put back at the end.
    const mode_t mask = umask(022);
    const std::string config = vek::PathToNative(vek::UserConfigFolder());
    // Gives the permission bits, or a value that no mode can equal when stat fails, so a folder
    // that is missing fails the comparison.
    auto mode = [](const std::string& path) {
        struct stat st {};
        return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xFFFFFFFFu;
    };
    // The base as a desktop has it (a fresh test home has none yet).
    std::filesystem::create_directories(config);
    // The mode is set explicitly because create_directories is subject to the mask and leaves an
    // existing folder as it was.
    chmod(config.c_str(), 0755);
    const unsigned configMode = mode(config);
    ASSERT_EQ(configMode, 0755u);
    GetMakerAppDataFolder(L"VekPlayer");
    EXPECT_EQ(mode(config + "/QUINDLE"), 0700u);
    EXPECT_EQ(mode(config + "/QUINDLE/VekPlayer"), 0700u);
    // Both levels are opened up as an earlier run might have left them; the next call must tighten
    // existing folders, not just new ones. The round after it repeats this through the other
    // function.
    chmod((config + "/QUINDLE").c_str(), 0755);
    chmod((config + "/QUINDLE/VekPlayer").c_str(), 0755);
    GetMakerCommonAppDataFolder();
    EXPECT_EQ(mode(config + "/QUINDLE"), 0700u);
    EXPECT_EQ(mode(config + "/QUINDLE/VekPlayer"), 0700u);
    chmod((config + "/QUINDLE/VekPlayer").c_str(), 0755);
    GetMakerAppDataFolder(L"VekPlayer");
    EXPECT_EQ(mode(config + "/QUINDLE/VekPlayer"), 0700u);
    // The base is shared with other programs, so its mode must come through unchanged.
    EXPECT_EQ(mode(config), configMode);
    umask(mask);
}

TEST_F(MakerFolders, ShellFolderValuesInTheRegistryWin) {
    utiltest::Scratch scratch;
    ASSERT_TRUE(scratch.Ok());
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER,
                              L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::wstring folder = scratch.Path(L"appdata");
    // The size is in bytes and includes the terminating null, as REG_SZ data requires.
    RegSetValueExW(key, L"Common AppData", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                   DWORD((folder.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    std::wstring read;
    EXPECT_TRUE(ReadShellFolderValue(HKEY_CURRENT_USER, L"Common AppData", read));
    EXPECT_EQ(read, folder);
    // The per-user function follows the "Common AppData" value too, so the result lies under the
    // scratch folder instead of the XDG one.
    EXPECT_EQ(GetMakerAppDataFolder(L"sub"), folder + L"/QUINDLE/sub/");
    EXPECT_FALSE(ReadShellFolderValue(HKEY_CURRENT_USER, L"No Such Folder", read));
}

TEST(Files, ExistenceSizesAndFolders) {
    utiltest::Scratch scratch;
    ASSERT_TRUE(scratch.Ok());
    ASSERT_TRUE(utiltest::WriteBytes(scratch.Native("five.bin"), "12345"));
    EXPECT_TRUE(FileExistsAtPath(scratch.Path(L"five.bin")));
    // A folder exists but is not a file, so the answer is false.
    EXPECT_FALSE(FileExistsAtPath(scratch.Path()));
    EXPECT_FALSE(FileExistsAtPath(scratch.Path(L"missing")));
    EXPECT_EQ(GetFileSize32(scratch.Path(L"five.bin")), 5u);
    EXPECT_EQ(GetFileSize64(scratch.Path(L"five.bin")), 5);
    // Missing files give the error values 0xFFFFFFFF and -1, never 0, which is the size of an
    // empty file.
    EXPECT_EQ(GetFileSize32(scratch.Path(L"missing")), 0xFFFFFFFFu);
    EXPECT_EQ(GetFileSize64(scratch.Path(L"missing")), -1);
    EXPECT_TRUE(EnsureFolderExists(scratch.Path(L"a/b/c")));
    // An existing folder counts as success, so the call can be repeated; a file in the middle of
    // the path, as below, makes it fail.
    EXPECT_TRUE(EnsureFolderExists(scratch.Path(L"a/b/c")));
    EXPECT_FALSE(EnsureFolderExists(scratch.Path(L"five.bin/x")));
}

TEST(Files, ListFilesByPatternPrefixesTheRealFolder) {
    utiltest::Scratch scratch;
    ASSERT_TRUE(scratch.Ok());
    mkdir(scratch.Native("MPEGAV").c_str(), 0700);
    ASSERT_TRUE(utiltest::WriteBytes(scratch.Native("MPEGAV/AVSEQ01.DAT"), "x"));
    ASSERT_TRUE(utiltest::WriteBytes(scratch.Native("MPEGAV/avseq02.dat"), "x"));
    ASSERT_TRUE(utiltest::WriteBytes(scratch.Native("MPEGAV/other.dat"), "x"));
    std::list<std::wstring> list = {L"kept"};
    // The pattern is in lower case while the folder and one file are in upper case. Matching
    // ignores case, but the results must carry the names as they are on disk, or they could not be
    // opened on a case-sensitive file system.
    ListFilesByPattern(scratch.Path(L"mpegav/avseq??.dat"), list);
    // Results are appended after what the list already held, so the first entry is skipped. The
    // set makes the comparison independent of the order in which the folder is read.
    const std::set<std::wstring> found(std::next(list.begin()), list.end());
    EXPECT_EQ(list.front(), L"kept");
    EXPECT_EQ(found, (std::set<std::wstring>{scratch.Path(L"MPEGAV/AVSEQ01.DAT"),
                                             scratch.Path(L"MPEGAV/avseq02.dat")}));
    for (const auto& path : found)
        EXPECT_TRUE(FileExistsAtPath(path));
}

TEST(Files, MakeTempFileNameCreatesNewFilesOnly) {
    utiltest::Scratch scratch;
    ASSERT_TRUE(scratch.Ok());
    std::set<std::wstring> names;
    for (int i = 0; i < 8; ++i) { // up to ten names a millisecond
        const std::wstring name = MakeTempFileName(scratch.Path().c_str());
        ASSERT_FALSE(name.empty());
        EXPECT_EQ(name.rfind(scratch.Path() + L"/t", 0), 0u) << name;
        EXPECT_EQ(name.substr(name.size() - 4), L".tmp");
        EXPECT_TRUE(FileExistsAtPath(name));
        EXPECT_EQ(GetFileSize64(name), 0);
        EXPECT_TRUE(names.insert(name).second) << "name given twice: " << name.size();
    }
    // A folder that does not exist: the temporary folder.
    const std::wstring fallback = MakeTempFileName(scratch.Path(L"missing").c_str());
    EXPECT_EQ(fallback.rfind(GetTempFolder(), 0), 0u);
    EXPECT_TRUE(FileExistsAtPath(fallback));
    // An existing file is never truncated: one that holds data keeps it.
    for (const auto& name : names)
        ASSERT_TRUE(utiltest::WriteBytes(vek::PathToNative(name), "data"));
    // The earlier names now hold 4 bytes each, so reusing one would show as a changed size or as a
    // name already in the set.
    const std::wstring another = MakeTempFileName(scratch.Path().c_str());
    for (const auto& name : names)
        EXPECT_EQ(GetFileSize64(name), 4);
    EXPECT_EQ(names.count(another), 0u);
}

TEST(Discs, OrdinaryFoldersAreNoOpticalDrives) {
    utiltest::Scratch scratch;
    ASSERT_TRUE(scratch.Ok());
    std::list<std::wstring> list = {L"stale"};
    // The list is emptied even when nothing is found, so old entries do not survive a failed
    // search.
    EXPECT_EQ(FindVideoCdTracks(scratch.Path(), list), 0);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(FindVideoCdTracks(scratch.Path(L"missing"), list), 0);
    EXPECT_EQ(GetVolumeLabelText(scratch.Path(L"missing")), L"*empty*");
    EXPECT_NE(GetVolumeLabelText(scratch.Path()), L"*empty*");
}

TEST(Discs, FolderSearchFindsVideoCdBeforeDvd) {
    utiltest::Scratch scratch;
    ASSERT_TRUE(scratch.Ok());
    std::list<std::wstring> list;
    EXPECT_EQ(detail::FindDiscFilesInFolder(scratch.Path(), list), 0);
    mkdir(scratch.Native("VIDEO_TS").c_str(), 0700);
    ASSERT_TRUE(utiltest::WriteBytes(scratch.Native("VIDEO_TS/VIDEO_TS.IFO"), "x"));
    EXPECT_EQ(detail::FindDiscFilesInFolder(scratch.Path(), list), 3);
    EXPECT_EQ(list, std::list<std::wstring>{scratch.Path(L"VIDEO_TS/VIDEO_TS.IFO")});
    list.clear();
    mkdir(scratch.Native("mpeg2").c_str(), 0700);
    ASSERT_TRUE(utiltest::WriteBytes(scratch.Native("mpeg2/music01.mpg"), "x"));
    // The VIDEO_TS folder is still there, yet the result changes from 3 to 2: the Video CD layout
    // is looked for first and ends the search.
    EXPECT_EQ(detail::FindDiscFilesInFolder(scratch.Path(), list), 2);
    EXPECT_EQ(list, std::list<std::wstring>{scratch.Path(L"mpeg2/music01.mpg")});
}

} // namespace
