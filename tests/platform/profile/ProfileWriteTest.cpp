// Writing profile files: edits, what stays untouched, encodings, file names,
// other processes and crashes.

#include "ProfileTestUtil.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

using namespace proftest;

namespace {

class ProfileWrite : public ProfileFolder {};

TEST_F(ProfileWrite, BuildsAndEditsTheFileLikeWindows) {
    // The first five writes start from no file at all, so they also show that the file and its
    // sections are created on demand, in the order of the calls and with CR LF line ends.
    std::wstring f = PathOf("build.ini");
    const wchar_t* file = f.c_str();
    ASSERT_TRUE(WritePrivateProfileStringW(L"App1", L"key1", L"string1", file));
    ASSERT_TRUE(WritePrivateProfileStringW(L"App1", L"key2", L"string2", file));
    ASSERT_TRUE(WritePrivateProfileStringW(L"App1", L"key3", L"string3", file));
    ASSERT_TRUE(WritePrivateProfileStringW(L"App2", L"key4", L"string4", file));
    ASSERT_TRUE(WritePrivateProfileStringW(L"App3", L"key5", L"string5", file));
    EXPECT_EQ(Bytes(f), "[App1]\r\nkey1=string1\r\nkey2=string2\r\nkey3=string3\r\n[App2]\r\nkey4=string4\r\n"
                        "[App3]\r\nkey5=string5\r\n");
    // One edit and the whole file expected after it. A null value deletes the key, a null key
    // deletes the section whatever the value says, and an empty value stays as "empty=".
    struct Step {
        const wchar_t* app;
        const wchar_t* key;
        const wchar_t* value;
        const char* expected;
    } steps[] = {
        {L"App1", L"key2", nullptr,
         "[App1]\r\nkey1=string1\r\nkey3=string3\r\n[App2]\r\nkey4=string4\r\n[App3]\r\nkey5=string5\r\n"},
        {L"App1", L"KEY2", nullptr, // deleting again changes nothing and succeeds
         "[App1]\r\nkey1=string1\r\nkey3=string3\r\n[App2]\r\nkey4=string4\r\n[App3]\r\nkey5=string5\r\n"},
        {L"app1", L"Key1", L"new", // replaced in place, the key keeps its spelling
         "[App1]\r\nkey1=new\r\nkey3=string3\r\n[App2]\r\nkey4=string4\r\n[App3]\r\nkey5=string5\r\n"},
        {L"App1", nullptr, L"ignored", "[App2]\r\nkey4=string4\r\n[App3]\r\nkey5=string5\r\n"},
        {L"App2", nullptr, nullptr, "[App3]\r\nkey5=string5\r\n"},
        {L"App3", L"key5", nullptr, "[App3]\r\n"},
        {L"App3", L"empty", L"", "[App3]\r\nempty=\r\n"},
    };
    // The steps build on each other: each one edits the file the step before left, so they can't
    // be reordered or removed alone. Deleting the last key leaves the bare "[App3]" header, which
    // the final step then fills.
    for (const Step& s : steps) {
        EXPECT_TRUE(WritePrivateProfileStringW(s.app, s.key, s.value, file));
        EXPECT_EQ(Bytes(f), s.expected);
    }
}

TEST_F(ProfileWrite, ArgumentErrors) {
    std::wstring f = PathOf("args.ini");
    // Cleared first, so that an error left by an earlier call can't satisfy the check below.
    SetLastError(0);
    EXPECT_FALSE(WritePrivateProfileStringW(nullptr, L"key", L"v", f.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(fs::exists(vek::text::WideToUtf8(f)));
    EXPECT_TRUE(WritePrivateProfileStringW(nullptr, nullptr, nullptr, f.c_str())); // a flush request
    // An empty file name is refused, unlike the three nulls above, which succeed without naming
    // anything to write.
    EXPECT_FALSE(WritePrivateProfileStringW(L"a", L"b", L"c", L""));
    // Deleting from a file that does not exist creates nothing.
    EXPECT_TRUE(WritePrivateProfileStringW(L"a", L"b", nullptr, f.c_str()));
    // Covers the flush request as well as the delete: neither may leave an empty file behind.
    EXPECT_FALSE(fs::exists(vek::text::WideToUtf8(f)));
    // A folder that does not exist is not made.
    std::wstring deep = PathOf("no/such/folder.ini");
    // Only the last part of a path may be missing. The error is ERROR_PATH_NOT_FOUND here, while
    // the missing section name above gave ERROR_FILE_NOT_FOUND.
    EXPECT_FALSE(WritePrivateProfileStringW(L"a", L"b", L"c", deep.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST_F(ProfileWrite, OtherLinesStayByteForByte) {
    // Comments, odd spacing, a line without '=', bytes that are not text in the
    // code page, and no line end at the end of the file.
    const std::string original = "; top comment\n"
                                 "[Keep]\n"
                                 "  spaced   =  value  \n"
                                 "bare line\n"
                                 "raw=\xB0\xA1\xFF\xFE bytes\n"
                                 "; inner comment\n"
                                 "\n"
                                 "[Edit]\n"
                                 "a=1\n"
                                 "; about b\n"
                                 "b=2\n"
                                 "; before next section\n"
                                 "\n"
                                 "[Last]\n"
                                 "z=26";
    std::wstring f = File("keep.ini", original);
    // The new key goes right after the last key line of its section, b=2, and not before [Last]:
    // the comment and blank line that close the section stay below it. It also takes the file's
    // bare LF line end.
    ASSERT_TRUE(WritePrivateProfileStringW(L"Edit", L"c", L"3", f.c_str()));
    // "A" finds the line "a=1" and only its value changes, so the result is "a=one" with the
    // file's own spelling.
    ASSERT_TRUE(WritePrivateProfileStringW(L"Edit", L"A", L"one", f.c_str()));
    // A new section goes to the end. "z=26" has no line end there, so one is added first;
    // otherwise the header would run on as "z=26[New]".
    ASSERT_TRUE(WritePrivateProfileStringW(L"New", L"k", L"v", f.c_str()));
    const std::string expected = "; top comment\n"
                                 "[Keep]\n"
                                 "  spaced   =  value  \n"
                                 "bare line\n"
                                 "raw=\xB0\xA1\xFF\xFE bytes\n"
                                 "; inner comment\n"
                                 "\n"
                                 "[Edit]\n"
                                 "a=one\n"
                                 "; about b\n"
                                 "b=2\n"
                                 "c=3\n"
                                 "; before next section\n"
                                 "\n"
                                 "[Last]\n"
                                 "z=26\n"
                                 "[New]\n"
                                 "k=v\n";
    // Compared as raw bytes, because a decode and encode pass over the whole file could alter the
    // "raw=" line, whose bytes are not all text.
    EXPECT_EQ(Bytes(f), expected);
}

TEST_F(ProfileWrite, LineBreaksInNamesAndValuesDoNotSplitTheLine) {
    std::wstring f = PathOf("breaks.ini");
    // Each CR and each LF becomes one space. CR LF after "one" therefore gives two spaces and the
    // lone LF before "x=y" gives one, which is what the last check of this test expects.
    ASSERT_TRUE(WritePrivateProfileStringW(L"S", L"comment", L"line one\r\n[Injected]\nx=y", f.c_str()));
    wchar_t buf[64];
    DWORD n = GetPrivateProfileSectionNamesW(buf, 64, f.c_str());
    // If the breaks were written as they are, "[Injected]" would start a line of its own and show
    // up here as a second section.
    EXPECT_EQ(Split(buf, n + 1), std::vector<std::wstring>{L"S"});
    GetPrivateProfileStringW(L"S", L"comment", L"", buf, 64, f.c_str());
    EXPECT_EQ(std::wstring(buf), L"line one  [Injected] x=y");
}

TEST_F(ProfileWrite, Utf16FileStaysUtf16) {
    std::wstring text = L"[Sect]\r\nname=\u00e9t\u00e9 \U0001F600\r\n; note\r\n";
    // The file holds UTF-16 while the API works in wchar_t. The emoji is a surrogate pair in the
    // file but a single wchar_t in the strings of this test.
    auto units = vek::text::WideToUtf16Le(text);
    std::string bytes = "\xFF\xFE" + std::string(units.begin(), units.end());
    std::wstring f = File("u16.ini", bytes);
    wchar_t buf[32];
    // Five characters: é, t, é, a space and the emoji. A reader that left the surrogate pair split
    // would report six. The section and key are also asked for in another case than the file has.
    ASSERT_EQ(GetPrivateProfileStringW(L"sect", L"NAME", L"", buf, 32, f.c_str()), 5u);
    EXPECT_EQ(std::wstring(buf), L"\u00e9t\u00e9 \U0001F600");
    // Both writes must go in as UTF-16 behind the same byte order mark. The key lands after
    // "name=" and ahead of "; note", the section at the end.
    ASSERT_TRUE(WritePrivateProfileStringW(L"Sect", L"added", L"\uD55C\uAE00 \U0001F601", f.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringW(L"Other", L"k", L"v", f.c_str()));
    std::wstring expected =
        L"[Sect]\r\nname=\u00e9t\u00e9 \U0001F600\r\nadded=\uD55C\uAE00 \U0001F601\r\n; note\r\n"
        L"[Other]\r\nk=v\r\n";
    auto expectedUnits = vek::text::WideToUtf16Le(expected);
    // Two bytes of mark and then the text: a second mark, or a part written in the code page,
    // would break the comparison.
    EXPECT_EQ(Bytes(f), "\xFF\xFE" + std::string(expectedUnits.begin(), expectedUnits.end()));
    ASSERT_EQ(GetPrivateProfileStringW(L"Sect", L"added", L"", buf, 32, f.c_str()), 4u);
    EXPECT_EQ(std::wstring(buf), L"\uD55C\uAE00 \U0001F601");
}

TEST_F(ProfileWrite, Utf8BomFileStaysUtf8) {
    std::wstring f = File("u8.ini", "\xEF\xBB\xBF[S]\nk=\xC3\xA9\n");
    setenv("VEK_ACP", "949", 1); // the BOM decides, not the code page
    wchar_t buf[8];
    // The two bytes C3 A9 must come back as the single character é, which only a UTF-8 reading
    // gives.
    ASSERT_EQ(GetPrivateProfileStringW(L"S", L"k", L"", buf, 8, f.c_str()), 1u);
    EXPECT_EQ(buf[0], L'\u00e9');
    ASSERT_TRUE(WritePrivateProfileStringW(L"S", L"j", L"\uD55C", f.c_str()));
    // The new value is written as the three UTF-8 bytes ED 95 9C, so the mark governs writing as
    // well as reading; the mark itself appears once.
    EXPECT_EQ(Bytes(f), "\xEF\xBB\xBF[S]\nk=\xC3\xA9\nj=\xED\x95\x9C\n");
}

TEST_F(ProfileWrite, AnsiFileInCodePage949) {
    // Set after SetUp chose 65001; TearDown puts back the value from before the test.
    setenv("VEK_ACP", "949", 1);
    // What the bookmark list does: sections named after paths with brackets
    // escaped, written and read through the narrow functions.
    std::string path = vek::text::WideToUtf8(PathOf("bookmark.ini"));
    const char* section = "/\xB5\xBF\xBF\xB5\xBB\xF3/%91a%93.avi"; // "/동영상/%91a%93.avi"
    ASSERT_TRUE(WritePrivateProfileStringA(section, "00:01:02", "\xC3\xB9 \xC0\xE5\xB8\xE9", path.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringA(section, "00:05:00", "second", path.c_str()));
    // The narrow functions must leave the caller's bytes as they are in the file, since the file's
    // encoding and the arguments are both code page 949.
    EXPECT_EQ(Bytes(PathOf("bookmark.ini")),
              std::string("[") + section + "]\r\n00:01:02=\xC3\xB9 \xC0\xE5\xB8\xE9\r\n00:05:00=second\r\n");
    std::vector<char> buf(0x7C00, 0);
    // With no section name the call lists the sections, and with a section but no key it lists
    // that section's keys. The returned count leaves out the last zero, so n + 1 lets Split see
    // the end of the list.
    DWORD n = GetPrivateProfileStringA(nullptr, nullptr, "", buf.data(), 0x7C00, path.c_str());
    EXPECT_EQ(Split(buf.data(), n + 1), std::vector<std::string>{section});
    n = GetPrivateProfileStringA(section, nullptr, "", buf.data(), 0x7C00, path.c_str());
    EXPECT_EQ(Split(buf.data(), n + 1), (std::vector<std::string>{"00:01:02", "00:05:00"}));
    // A plain value read returns the length without its terminator, so exactly n bytes make up the
    // string.
    n = GetPrivateProfileStringA(section, "00:01:02", "", buf.data(), 9999, path.c_str());
    EXPECT_EQ(std::string(buf.data(), n), "\xC3\xB9 \xC0\xE5\xB8\xE9");
    // Wide callers see the same text.
    wchar_t wbuf[16];
    GetPrivateProfileStringW(L"/\uB3D9\uC601\uC0C1/%91a%93.avi", L"00:01:02", L"", wbuf, 16,
                             PathOf("bookmark.ini").c_str());
    EXPECT_EQ(std::wstring(wbuf), L"\uCCAB \uC7A5\uBA74");
}

TEST_F(ProfileWrite, BareNamesUseTheUserMirrorThenTheProgramFolder) {
    // The program folder is shared by every run of this program, so the process id keeps two runs
    // from using the same file.
    const std::wstring name = L"proftest-" + std::to_wstring(getpid()) + L".ini";
    // Not written yet: read from the program folder.
    std::string programCopy = vek::text::WideToUtf8(vek::ProgramFolder() + name);
    std::ofstream(programCopy, std::ios::binary) << "[S]\r\nwhere=program\r\n[Shipped]\r\nkept=yes\r\n";
    wchar_t buf[16];
    GetPrivateProfileStringW(L"S", L"where", L"", buf, 16, name.c_str());
    EXPECT_EQ(std::wstring(buf), L"program");
    // Written to the mirror, which is then read first.
    ASSERT_TRUE(WritePrivateProfileStringW(L"S", L"where", L"mirror", name.c_str()));
    // A bare name is mirrored below XDG_DATA_HOME, which SetUp pointed into the test's folder; no
    // real user data is touched.
    fs::path mirrored = dir_ / "data" / "vek" / vek::text::WideToUtf8(name);
    EXPECT_TRUE(fs::exists(mirrored));
    GetPrivateProfileStringW(L"S", L"where", L"", buf, 16, name.c_str());
    EXPECT_EQ(std::wstring(buf), L"mirror");
    // The mirror started from the shipped file: its other keys still read.
    GetPrivateProfileStringW(L"Shipped", L"kept", L"", buf, 16, name.c_str());
    EXPECT_EQ(std::wstring(buf), L"yes");
    // The write went to the mirror only; the shipped file must keep its bytes.
    EXPECT_EQ(Bytes(vek::text::Utf8ToWide(programCopy)), "[S]\r\nwhere=program\r\n[Shipped]\r\nkept=yes\r\n");
    // This copy lies outside dir_, so TearDown would not remove it.
    fs::remove(programCopy);
    // A relative name with a folder is relative to the current folder.
    char cwd[4096];
    // The current folder belongs to the whole process. It is saved here and restored before the
    // last check, so that later tests don't start in a folder TearDown has deleted.
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    // The folder has to exist before the write, because missing folders are not made.
    fs::create_directory(dir_ / "sub");
    EXPECT_TRUE(WritePrivateProfileStringW(L"S", L"k", L"v", L"sub/rel.ini"));
    EXPECT_EQ(chdir(cwd), 0);
    EXPECT_TRUE(fs::exists(dir_ / "sub" / "rel.ini"));
}

TEST_F(ProfileWrite, FileModeAndLinksAreKept) {
    std::wstring f = File("mode.ini", "[S]\nk=1\n");
    std::string native = vek::text::WideToUtf8(f);
    chmod(native.c_str(), 0640);
    fs::create_symlink(native, dir_ / "link.ini");
    // The write goes through the link. It must reach the file behind it and not put a plain file
    // in the link's place.
    ASSERT_TRUE(WritePrivateProfileStringW(L"S", L"k", L"2", PathOf("link.ini").c_str()));
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.ini"));
    EXPECT_EQ(Bytes(f), "[S]\nk=2\n");
    struct stat st {};
    ASSERT_EQ(stat(native.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions. 0640 must survive even if the
    // writer replaces the file with a new one.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // Root may write to a file whatever its mode, so the refusal can only be tested as another
    // user.
    if (geteuid() != 0) {
        chmod(native.c_str(), 0440);
        SetLastError(0);
        // The folder itself is still writable, so replacing the file would work. The refusal has
        // to come from the mode of the file.
        EXPECT_FALSE(WritePrivateProfileStringW(L"S", L"k", L"3", f.c_str()));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        EXPECT_EQ(Bytes(f), "[S]\nk=2\n");
    }
}

// Three processes add keys to one section at the same time. Each write is a read, a change and a
// write back, so without a lock around all three, or with a stale cache, one process would drop
// the keys of another.
TEST_F(ProfileWrite, ChangesByAnotherWriterAreSeenAndKept) {
    std::wstring f = PathOf("shared.ini");
    ASSERT_TRUE(WritePrivateProfileStringW(L"S", L"mine", L"1", f.c_str()));
    wchar_t buf[16];
    GetPrivateProfileStringW(L"S", L"mine", L"", buf, 16, f.c_str()); // now cached
    constexpr int kPerProcess = 25;
    auto writer = [&](const wchar_t* prefix) {
        pid_t pid = fork();
        if (pid == 0) {
            for (int i = 0; i < kPerProcess; ++i) {
                std::wstring key = prefix + std::to_wstring(i);
                if (!WritePrivateProfileStringW(L"S", key.c_str(), L"x", f.c_str())) _exit(2);
            }
            // _exit leaves without running the test framework's remaining code, so the child never
            // reaches TearDown, which would delete the folder under the other writers.
            _exit(0);
        }
        return pid;
    };
    // Both children are started before the parent's own loop, so that all three write at once. The
    // prefixes a, b and c keep their keys apart.
    pid_t a = writer(L"a"), b = writer(L"b");
    for (int i = 0; i < kPerProcess; ++i)
        ASSERT_TRUE(WritePrivateProfileStringW(L"S", (L"c" + std::to_wstring(i)).c_str(), L"x", f.c_str()));
    int sa = 0, sb = 0;
    // The list may only be read once both children have ended; status 2 would mean that one of
    // their writes failed.
    waitpid(a, &sa, 0);
    waitpid(b, &sb, 0);
    ASSERT_TRUE(WIFEXITED(sa) && WEXITSTATUS(sa) == 0);
    ASSERT_TRUE(WIFEXITED(sb) && WEXITSTATUS(sb) == 0);
    std::vector<wchar_t> list(4096);
    DWORD n = GetPrivateProfileStringW(L"S", nullptr, L"", list.data(), 4096, f.c_str());
    // "mine" and 25 keys from each of three writers make 76. A smaller number means that a write
    // was lost.
    EXPECT_EQ(Split(list.data(), n + 1).size(), 1u + 3u * kPerProcess);
}

TEST_F(ProfileWrite, KillDuringWriteLeavesOldOrNewFile) {
    std::wstring f = PathOf("crash.ini");
    // The value is large so that a write takes long enough for the parent to catch it half done.
    const size_t kLength = 400000;
    ASSERT_TRUE(WritePrivateProfileStringW(L"S", L"big", std::wstring(kLength, L'a').c_str(), f.c_str()));
    int hits = 0;
    for (int trial = 0; trial < 6; ++trial) {
        pid_t child = fork();
        if (child == 0) {
            // The child rewrites the value until it is killed. Each value is one letter repeated,
            // starting with b, so a mix of two writes can be seen in the text.
            for (int i = 1;; ++i) {
                std::wstring v(kLength, static_cast<wchar_t>(L'a' + i % 26));
                if (!WritePrivateProfileStringW(L"S", L"big", v.c_str(), f.c_str())) _exit(2);
            }
        }
        // Wait until a write is under way (its temporary file exists), then kill.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        bool writing = false;
        while (!writing && std::chrono::steady_clock::now() < until)
            for (const auto& e : fs::directory_iterator(dir_))
                writing = writing || e.path().filename().string().find(".tmp-") != std::string::npos;
        EXPECT_TRUE(writing);
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        // A child that left by itself because a write failed would show an exit status here and
        // not a signal.
        ASSERT_TRUE(WIFSIGNALED(status));
        for (const auto& e : fs::directory_iterator(dir_))
            if (e.path().filename().string().find(".tmp-") != std::string::npos) {
                // A temporary file still there shows that the kill came before the write had
                // finished. It must be removed, or the next trial would take it for a write of its
                // own child and kill too early.
                ++hits;
                fs::remove(e.path());
            }
        std::vector<wchar_t> buf(kLength + 2);
        DWORD n = GetPrivateProfileStringW(L"S", L"big", L"", buf.data(), kLength + 2, f.c_str());
        // The value must be complete after the kill: a cut file would give a shorter one.
        ASSERT_EQ(n, kLength);
        for (size_t i = 1; i < kLength; ++i)
            if (buf[i] != buf[0]) {
                ADD_FAILURE() << "value mixes two writes at " << i;
                break;
            }
    }
    // If no kill had landed inside a write, the trials would have proved nothing about crashes.
    EXPECT_GE(hits, 1);
}

} // namespace
