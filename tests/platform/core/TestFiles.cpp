/*
 * Runs the Windows file calls on real files in a scratch folder and checks the result, the last
 * error and what is left on disk. Most tests use a fixture whose Open helper turns a name into a
 * handle inside that folder, and a derived fixture adds a second folder on another file system for
 * moves that have to copy. Pattern matching, full path names, errno translation and pipes need no
 * folder and stand as plain tests. The last error belongs to the latest call that set it, so it is
 * read right after the call under test.
 */
#include "platform/core/Files.h"
#include "platform/core/NulPaths.h"
#include "platform/core/MemoryMapped.h"

#include "ScratchFolder.h"
#include "tests/common/TestWaitScale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using vek::test::ScratchFolder;

namespace {

class FilesTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes the test framework skip the test body, so no test goes on
    // without its folder.
    void SetUp() override { ASSERT_TRUE(dir.Ok()); }

    // Names are relative to the scratch folder. The caller owns the handle that comes back and has
    // to close it. On failure the last error is left for the caller to read.
    HANDLE Open(const std::wstring& name, DWORD access, DWORD disposition,
                DWORD flags = FILE_ATTRIBUTE_NORMAL) {
        return CreateFileW(dir.Join(name).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           disposition, flags, nullptr);
    }

    ScratchFolder dir;
};

// One row describes the file before the call and the outcome expected after it. A call can succeed
// and still report an error, so the two are separate columns.
struct DispositionCase {
    DWORD disposition;
    bool exists;
    bool succeeds;
    DWORD error;         // the last error after the call
    const char* content; // the file's content afterwards, null when absent
};

TEST_F(FilesTest, CreationDispositionsAndTheirErrors) {
    // CREATE_ALWAYS and OPEN_ALWAYS both succeed on an existing file and both leave
    // ERROR_ALREADY_EXISTS. They differ in the content: the first empties the file, the second
    // keeps "old". The last two rows use 0 and 6, which lie just outside the valid dispositions 1
    // to 5.
    const DispositionCase cases[] = {
        {CREATE_NEW, false, true, ERROR_SUCCESS, ""},
        {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
        {CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
        {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
        {OPEN_EXISTING, true, true, ERROR_SUCCESS, "old"},
        {OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
        {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
        {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
        {0, true, false, ERROR_INVALID_PARAMETER, "old"},
        {6, true, false, ERROR_INVALID_PARAMETER, "old"},
    };
    int n = 0;
    for (const DispositionCase& c : cases) {
        SCOPED_TRACE("disposition " + std::to_string(c.disposition) + (c.exists ? " existing" : " missing"));
        // Each row gets a name of its own, d0, d1 and so on, so a file left by one row cannot turn
        // a "missing" row into an "existing" one.
        const std::wstring name = L"d" + std::to_wstring(n++);
        if (c.exists) dir.Write(name, "old");
        // A marker no row expects. Where ERROR_SUCCESS is expected, the call itself must have
        // reset the last error, because an untouched one would still read 0xDEAD.
        SetLastError(0xDEAD);
        HANDLE h = Open(name, GENERIC_READ | GENERIC_WRITE, c.disposition);
        EXPECT_EQ(c.succeeds, h != INVALID_HANDLE_VALUE);
        EXPECT_EQ(c.error, GetLastError());
        if (h != INVALID_HANDLE_VALUE) {
            EXPECT_TRUE(CloseHandle(h));
        }
        EXPECT_EQ(c.content != nullptr, dir.Exists(name));
        if (c.content) {
            EXPECT_EQ(c.content, dir.Read(name));
        }
    }
}

TEST_F(FilesTest, MissingFolderAndFolderTargets) {
    // A missing parent folder gives ERROR_PATH_NOT_FOUND, whether the file is to be opened or
    // created. A missing file in an existing folder gives ERROR_FILE_NOT_FOUND, as in the
    // disposition table.
    EXPECT_EQ(INVALID_HANDLE_VALUE, Open(L"nosuch/file.txt", GENERIC_READ, OPEN_EXISTING));
    EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), GetLastError());
    EXPECT_EQ(INVALID_HANDLE_VALUE, Open(L"nosuch/file.txt", GENERIC_WRITE, CREATE_NEW));
    EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), GetLastError());
    EXPECT_EQ(INVALID_HANDLE_VALUE, Open(L"", GENERIC_READ, OPEN_EXISTING));
    EXPECT_EQ(INVALID_HANDLE_VALUE, Open(L"x", GENERIC_READ, TRUNCATE_EXISTING)); // needs write access
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());

    ASSERT_TRUE(CreateDirectoryW(dir.Join(L"sub").c_str(), nullptr));
    EXPECT_EQ(INVALID_HANDLE_VALUE, Open(L"sub", GENERIC_READ, OPEN_EXISTING));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    // FILE_FLAG_BACKUP_SEMANTICS is what lets a folder be opened. The same folder was refused
    // without it just above.
    HANDLE h = Open(L"sub", FILE_READ_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    FILETIME write{};
    EXPECT_TRUE(GetFileTime(h, nullptr, nullptr, &write));
    // The structure starts as zero, so a high half other than zero shows that a time was really
    // filled in.
    EXPECT_NE(0u, write.dwHighDateTime);
    char byte;
    DWORD got = 0;
    // The handle serves for attributes and times, but there is no file data behind it to read.
    EXPECT_FALSE(ReadFile(h, &byte, 1, &got, nullptr));
    CloseHandle(h);
}

TEST_F(FilesTest, ReadWriteSeekAndSize) {
    HANDLE h = Open(L"data", GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(h, "hello world", 11, &done, nullptr));
    EXPECT_EQ(11u, done);
    // Position 6 lies just behind "hello ", so the next read asks for 32 bytes and gets the 5 that
    // are left.
    EXPECT_EQ(6u, SetFilePointer(h, 6, nullptr, FILE_BEGIN));
    char buffer[32] = {};
    ASSERT_TRUE(ReadFile(h, buffer, sizeof buffer, &done, nullptr));
    EXPECT_EQ(5u, done);
    EXPECT_EQ("world", std::string(buffer, done));
    // At the end a read succeeds with nothing.
    ASSERT_TRUE(ReadFile(h, buffer, sizeof buffer, &done, nullptr));
    EXPECT_EQ(0u, done);

    // Before the start fails and leaves the pointer alone.
    EXPECT_EQ(INVALID_SET_FILE_POINTER, SetFilePointer(h, -20, nullptr, FILE_CURRENT));
    // The pointer stood at 11, the end of the text, and 20 back from there would be -9.
    EXPECT_EQ(static_cast<DWORD>(ERROR_NEGATIVE_SEEK), GetLastError());
    // Moving by 0 from the current position is the way to ask for it. It must still be 11 after
    // the failed seek.
    EXPECT_EQ(11u, SetFilePointer(h, 0, nullptr, FILE_CURRENT));
    EXPECT_EQ(8u, SetFilePointer(h, -3, nullptr, FILE_END));

    // A 64-bit position whose low half is all ones is told apart by the error.
    LONG high = 1;
    SetLastError(0xDEAD);
    // With a high part given, the distance -1 is taken as the unsigned low half: 1 and 0xFFFFFFFF
    // make 0x1FFFFFFFF. The returned low half equals INVALID_SET_FILE_POINTER, so the call has to
    // set NO_ERROR itself, replacing the marker.
    EXPECT_EQ(0xFFFFFFFFu, SetFilePointer(h, -1, &high, FILE_BEGIN));
    EXPECT_EQ(static_cast<DWORD>(NO_ERROR), GetLastError());
    EXPECT_EQ(1, high);
    ASSERT_TRUE(SetEndOfFile(h)); // sparse: 8 GiB less one byte
    DWORD sizeHigh = 0;
    SetLastError(0xDEAD);
    // GetFileSize has the same double meaning: 0xFFFFFFFF is both its failure value and the true
    // low half of this size.
    EXPECT_EQ(0xFFFFFFFFu, GetFileSize(h, &sizeHigh));
    EXPECT_EQ(1u, sizeHigh);
    EXPECT_EQ(static_cast<DWORD>(NO_ERROR), GetLastError());
    LARGE_INTEGER size{};
    ASSERT_TRUE(GetFileSizeEx(h, &size));
    EXPECT_EQ(0x1FFFFFFFFLL, size.QuadPart);
    // Without a high part the position must fit in 32 bits.
    EXPECT_EQ(INVALID_SET_FILE_POINTER, SetFilePointer(h, 0, nullptr, FILE_END));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());

    LARGE_INTEGER to{}, now{};
    to.QuadPart = 4;
    // The Ex form carries the whole 64-bit position in one value, so it works at this size too.
    // Going to 4 and setting the end there cuts the file down to "hell".
    ASSERT_TRUE(SetFilePointerEx(h, to, &now, FILE_BEGIN));
    EXPECT_EQ(4, now.QuadPart);
    ASSERT_TRUE(SetEndOfFile(h));
    EXPECT_EQ(4u, GetFileSize(h, nullptr));
    EXPECT_TRUE(FlushFileBuffers(h));

    // Positioned I/O with an OVERLAPPED completes at once.
    OVERLAPPED at{};
    // Offset 1 in "hell" with a length of 2 gives "el". The position comes from the OVERLAPPED and
    // not from the file pointer, which stands at 4.
    at.Offset = 1;
    ASSERT_TRUE(ReadFile(h, buffer, 2, &done, &at));
    EXPECT_EQ("el", std::string(buffer, done));
    // Beyond the end a positioned read fails with ERROR_HANDLE_EOF, unlike the plain read at the
    // end above, which succeeds with 0 bytes.
    at.Offset = 100;
    EXPECT_FALSE(ReadFile(h, buffer, 2, &done, &at));
    EXPECT_EQ(static_cast<DWORD>(ERROR_HANDLE_EOF), GetLastError());
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ("hell", dir.Read(L"data"));

    // The handle was closed above, so its old value must be refused and not reach any file.
    EXPECT_FALSE(ReadFile(h, buffer, 1, &done, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
}

TEST_F(FilesTest, AccessRightsOfAHandle) {
    dir.Write(L"f", "abc");
    char c;
    DWORD done;
    // The rights asked for at opening decide, not those of the file: the same file opens for
    // writing further down, yet this handle can neither write nor change the size.
    HANDLE reader = Open(L"f", GENERIC_READ, OPEN_EXISTING);
    ASSERT_NE(INVALID_HANDLE_VALUE, reader);
    EXPECT_FALSE(WriteFile(reader, "x", 1, &done, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    EXPECT_FALSE(SetEndOfFile(reader));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    CloseHandle(reader);
    HANDLE writer = Open(L"f", GENERIC_WRITE, OPEN_EXISTING);
    ASSERT_NE(INVALID_HANDLE_VALUE, writer);
    EXPECT_FALSE(ReadFile(writer, &c, 1, &done, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    CloseHandle(writer);
}

TEST_F(FilesTest, ReadOnlyAttributeProtectsTheFile) {
    dir.Write(L"ro", "keep");
    const std::wstring path = dir.Join(L"ro");
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(FILE_ATTRIBUTE_READONLY, GetFileAttributesW(path.c_str()));
    EXPECT_EQ(INVALID_HANDLE_VALUE, Open(L"ro", GENERIC_WRITE, OPEN_EXISTING));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    // Only reading is asked for, but CREATE_ALWAYS would empty the file, so the attribute has to
    // stop this as well. The content check below would show a file cut before the refusal.
    EXPECT_EQ(INVALID_HANDLE_VALUE, Open(L"ro", GENERIC_READ, CREATE_ALWAYS));
    EXPECT_FALSE(DeleteFileW(path.c_str()));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    HANDLE reader = Open(L"ro", GENERIC_READ, OPEN_EXISTING);
    EXPECT_NE(INVALID_HANDLE_VALUE, reader);
    CloseHandle(reader);
    EXPECT_EQ("keep", dir.Read(L"ro"));

    // FILE_ATTRIBUTE_NORMAL takes the read-only attribute away. Without this step the delete below
    // would be refused like the one above.
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(FILE_ATTRIBUTE_NORMAL, GetFileAttributesW(path.c_str()));
    EXPECT_TRUE(DeleteFileW(path.c_str()));
}

TEST_F(FilesTest, AttributesOfEntries) {
    dir.Write(L"plain.txt", "12345");
    // A leading dot makes an entry hidden. For a folder this is added to the directory attribute,
    // as the .config row expects.
    dir.Write(L".hidden", "");
    CreateDirectoryW(dir.Join(L"folder").c_str(), nullptr);
    CreateDirectoryW(dir.Join(L".config").c_str(), nullptr);
    // An error of 0 marks a row that must succeed. In "plain.txt/x" a file stands where a folder
    // is needed, which counts as a path not found, just like the missing folder in "missing/x".
    struct Case {
        const wchar_t* name;
        DWORD attributes;
        DWORD error;
    } cases[] = {
        {L"plain.txt", FILE_ATTRIBUTE_NORMAL, 0},
        {L".hidden", FILE_ATTRIBUTE_HIDDEN, 0},
        {L"folder", FILE_ATTRIBUTE_DIRECTORY, 0},
        {L"folder/", FILE_ATTRIBUTE_DIRECTORY, 0},
        {L".config", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN, 0},
        {L"missing", INVALID_FILE_ATTRIBUTES, ERROR_FILE_NOT_FOUND},
        {L"missing/x", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
        {L"plain.txt/x", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(vek::PathToNative(c.name));
        SetLastError(0);
        EXPECT_EQ(c.attributes, GetFileAttributesW(dir.Join(c.name).c_str()));
        // The last error is checked just for failing rows, because a successful call need not set
        // it.
        if (c.error) {
            EXPECT_EQ(c.error, GetLastError());
        }
    }
    EXPECT_EQ(FILE_ATTRIBUTE_NORMAL, GetFileAttributesA(dir.NativeJoin("plain.txt").c_str()));
    EXPECT_TRUE(PathFileExistsW(dir.Join(L"folder").c_str()));
    EXPECT_FALSE(PathFileExistsW(dir.Join(L"missing").c_str()));

    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExW(dir.Join(L"plain.txt").c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(5u, data.nFileSizeLow);
    EXPECT_EQ(FILE_ATTRIBUTE_NORMAL, data.dwFileAttributes);
    EXPECT_FALSE(GetFileAttributesExW(dir.Join(L"missing").c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
}

TEST_F(FilesTest, FileTimesRoundTrip) {
    HANDLE h = Open(L"t", GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    // 2001-09-09 01:46:40 UTC and a bit: 1,000,000,000 s after 1970 plus 123.4567 ms.
    const uint64_t ticks = 116444736000000000ull + 1000000000ull * 10000000ull + 1234567ull;
    // A FILETIME holds one 64-bit count of 100 ns ticks split into two 32-bit halves. The odd
    // 1,234,567 ticks at the end reveal any rounding to seconds, milliseconds or microseconds on
    // the way through the file system.
    FILETIME when{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    FILETIME zero{0, 0};
    ASSERT_TRUE(SetFileTime(h, nullptr, &zero, &when)); // zero: access time left alone
    FILETIME creation{}, access{}, write{};
    ASSERT_TRUE(GetFileTime(h, &creation, &access, &write));
    EXPECT_EQ(when.dwLowDateTime, write.dwLowDateTime);
    EXPECT_EQ(when.dwHighDateTime, write.dwHighDateTime);
    // The file was made moments ago, so its access time lies years from 2001. The high half
    // advances about every seven minutes, which makes comparing that half enough.
    EXPECT_NE(when.dwHighDateTime, access.dwHighDateTime);
    CloseHandle(h);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExW(dir.Join(L"t").c_str(), GetFileExInfoStandard, &data));
    // Read again by path after closing, to show that the time was stored with the file and that
    // both ways of asking agree.
    EXPECT_EQ(when.dwLowDateTime, data.ftLastWriteTime.dwLowDateTime);

    HANDLE reader = Open(L"t", GENERIC_READ, OPEN_EXISTING);
    EXPECT_FALSE(SetFileTime(reader, nullptr, nullptr, &when));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    CloseHandle(reader);
}

TEST_F(FilesTest, DeleteOnCloseRemovesTheFileWithTheLastHandle) {
    HANDLE h = Open(L"ring", GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    // A second handle to the same open file. Closing the first one must leave the file in place,
    // since deletion waits for the last handle.
    HANDLE second = vek::DuplicateHandleEntry(h);
    CloseHandle(h);
    EXPECT_TRUE(dir.Exists(L"ring"));
    CloseHandle(second);
    EXPECT_FALSE(dir.Exists(L"ring"));
}

struct PatternCase {
    const wchar_t* pattern;
    const wchar_t* name;
    bool matches;
};

TEST(FileNamePattern, WindowsWildcardRules) {
    // Two '?' take at most two characters, so "avseq123.dat" fails: after "12" the pattern wants
    // the dot and finds "3". In "a.*" the dot and all behind it may be absent, so "a" fits, but
    // "ab" has a character the pattern does not cover. An empty pattern does not match "a".
    const PatternCase cases[] = {
        {L"*", L"abc", true},
        {L"*.*", L"abc", true}, // names without a dot too
        {L"*.*", L"a.b", true},
        {L"*.*", L".", true},
        {L"*.txt", L"A.TXT", true}, // without case
        {L"*.TXT", L"a.txt", true},
        {L"*.txt", L"a.b.txt", true},
        {L"*.txt", L"a.txt.bak", false},
        {L"*.txt", L".txt", true},
        {L"*.", L"abc", true}, // names without an extension
        {L"*.", L"a.b", false},
        {L"a?c", L"abc", true},
        {L"a?c", L"ac", false},
        {L"avseq??.dat", L"avseq01.dat", true},
        {L"avseq??.dat", L"avseq1.dat", true}, // '?' may match nothing before the dot
        {L"avseq??.dat", L"avseq.dat", true},
        {L"avseq??.dat", L"avseq123.dat", false},
        {L"a??", L"a", true},
        {L"a.*", L"a", true},
        {L"a.*", L"a.b", true},
        {L"a.*", L"ab", false},
        {L"video_ts.ifo", L"VIDEO_TS.IFO", true},
        {L"icon*.dll", L"icon_5311CB.dll", true},
        {L"icon*.dll", L"iconx.dl", false},
        {L"*a*b*", L"xxaxxbxx", true},
        {L"*a*b*", L"xxbxxaxx", false},
        {L"\u00e4*.mkv", L"\u00c4RGER.MKV", true}, // beyond ASCII as well
        {L"", L"a", false},
    };
    for (const PatternCase& c : cases) {
        // The pattern comes first and the name second. Both are wide strings, so a mismatch
        // converts them for the failure message.
        EXPECT_EQ(c.matches, vek::MatchFileNamePattern(c.pattern, c.name))
            << vek::PathToNative(c.pattern) << " vs " << vek::PathToNative(c.name);
    }
}

TEST_F(FilesTest, FindFilesListsLikeWindows) {
    // Each file holds one byte, which the size check at the end of this test relies on.
    for (const wchar_t* name : {L"b.TXT", L"a.txt", L"c.dat", L"noext", L".hidden"})
        dir.Write(name, "x");
    ASSERT_TRUE(CreateDirectoryW(dir.Join(L"Sub").c_str(), nullptr));
    dir.Write(L"Sub/inner.txt", "y");

    // Collects the names in the order the search returns them. If the search cannot start, the
    // list is empty and the error goes to the caller's variable, which otherwise stays as it was.
    auto list = [&](const std::wstring& pattern, DWORD* error = nullptr) {
        std::vector<std::wstring> names;
        WIN32_FIND_DATAW data;
        HANDLE h = FindFirstFileW(pattern.c_str(), &data);
        if (h == INVALID_HANDLE_VALUE) {
            if (error) *error = GetLastError();
            return names;
        }
        do {
            names.push_back(data.cFileName);
        } while (FindNextFileW(h, &data));
        // FindNextFileW also returns false on a real failure. This error proves that the loop
        // stopped because the listing was complete.
        EXPECT_EQ(static_cast<DWORD>(ERROR_NO_MORE_FILES), GetLastError());
        EXPECT_TRUE(FindClose(h));
        // Closing took the handle out of use, so a second close has to report failure.
        EXPECT_FALSE(FindClose(h));
        return names;
    };
    using Names = std::vector<std::wstring>;
    // The order is part of the check: names are sorted without case. A sort by character code
    // would put "Sub" before "a.txt", since capitals have lower codes.
    EXPECT_EQ((Names{L".", L"..", L".hidden", L"a.txt", L"b.TXT", L"c.dat", L"noext", L"Sub"}),
              list(dir.Join(L"*.*")));
    EXPECT_EQ((Names{L"a.txt", L"b.TXT"}), list(dir.Join(L"*.TxT")));
    // "*." selects names without an extension. The two dot entries and the folder count as such,
    // but ".hidden" does not.
    EXPECT_EQ((Names{L".", L"..", L"noext", L"Sub"}), list(dir.Join(L"*.")));
    EXPECT_EQ((Names{L"inner.txt"}), list(dir.Join(L"sub/*.txt"))); // the folder found without case too

    DWORD error = 0;
    // Two kinds of nothing found: the folder exists but no entry fits, or the folder itself is
    // missing. The error is the only difference, as the list is empty both times.
    EXPECT_TRUE(list(dir.Join(L"*.xyz"), &error).empty());
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), error);
    EXPECT_TRUE(list(dir.Join(L"nosuch/*"), &error).empty());
    EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), error);

    WIN32_FIND_DATAW data;
    // "Sub" is the one entry starting with that letter, so the first result must be the folder.
    HANDLE h = FindFirstFileW(dir.Join(L"S*").c_str(), &data);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    EXPECT_EQ(FILE_ATTRIBUTE_DIRECTORY, data.dwFileAttributes);
    FindClose(h);
    h = FindFirstFileW(dir.Join(L".h*").c_str(), &data);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    EXPECT_EQ(FILE_ATTRIBUTE_HIDDEN, data.dwFileAttributes);
    EXPECT_EQ(1u, data.nFileSizeLow);
    FindClose(h);
}

TEST_F(FilesTest, NamesThatAreNotUtf8SurviveARoundTrip) {
    // The bytes FF and FE occur nowhere in valid UTF-8, so this name cannot be decoded in the
    // normal way.
    const std::string raw = dir.NativeJoin("bad\xff\xfe.txt");
    // Created with the system's own open, so that the exact bytes land on disk without passing
    // through the conversion under test.
    int fd = open(raw.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(2, write(fd, "ok", 2));
    close(fd);
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(dir.Join(L"bad*").c_str(), &data);
    ASSERT_NE(INVALID_HANDLE_VALUE, find);
    FindClose(find);
    const std::wstring name = data.cFileName;
    // An undecodable byte becomes 0xDC00 plus its value, so FF turns into 0xDCFF. Valid UTF-8
    // cannot yield such a lone surrogate, which is why the way back to the byte is unambiguous.
    EXPECT_EQ(static_cast<wchar_t>(0xDCFF), name[3]);
    HANDLE h = CreateFileW(dir.Join(name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    CloseHandle(h);
    // The wide name must lead back to the very same bytes, or a file that was listed could not be
    // opened again.
    EXPECT_EQ(raw, vek::PathToNative(dir.Join(name)));
    EXPECT_EQ(L"\u00e9\U0001F600", vek::PathFromNative("\xc3\xa9\xf0\x9f\x98\x80"));
    // Overlong and surrogate encodings are not UTF-8 either.
    EXPECT_EQ((std::wstring{0xDCC0, 0xDCAF}), vek::PathFromNative("\xc0\xaf"));
    // These three bytes would encode a surrogate. Each one has to be kept as an undecodable byte,
    // so that the same three come back.
    EXPECT_EQ("\xed\xa0\x80", vek::PathToNative(vek::PathFromNative("\xed\xa0\x80")));
}

TEST_F(FilesTest, ResolvePathCaseFindsTheRealEntries) {
    ASSERT_TRUE(CreateDirectoryW(dir.Join(L"Media").c_str(), nullptr));
    dir.Write(L"Media/Clip.AVI", "");
    std::wstring resolved;
    // Both the folder and the file are asked for in the wrong case, and the result has to carry
    // the spelling found on disk for each.
    EXPECT_TRUE(vek::ResolvePathCase(dir.Join(L"MEDIA/clip.avi"), resolved));
    EXPECT_EQ(dir.Join(L"Media/Clip.AVI"), resolved);
    // The last name does not exist, so the answer is false. The output is still useful: the folder
    // has its real spelling and the missing name stays as given, ready for creating it.
    EXPECT_FALSE(vek::ResolvePathCase(dir.Join(L"media/other.avi"), resolved));
    EXPECT_EQ(dir.Join(L"Media/other.avi"), resolved);
    // An exact entry wins over one that differs in case.
    dir.Write(L"Media/clip.avi", "");
    // The folder now holds both Clip.AVI and clip.avi, so a search that took the first match
    // without case could return the wrong one.
    EXPECT_TRUE(vek::ResolvePathCase(dir.Join(L"Media/clip.avi"), resolved));
    EXPECT_EQ(dir.Join(L"Media/clip.avi"), resolved);
}

TEST_F(FilesTest, CopyFile) {
    dir.Write(L"src", "payload");
    const std::wstring src = dir.Join(L"src"), dst = dir.Join(L"dst");
    HANDLE h = Open(L"src", GENERIC_WRITE, OPEN_EXISTING);
    FILETIME old{0xD53E8000, 0x01A8E79F}; // 1990-01-01
    // Gives the source a write time long past, so that a copy stamped with the moment of copying
    // would fail the comparison below.
    ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &old));
    CloseHandle(h);

    // The last argument TRUE means fail if the target exists. It does not exist yet, so this copy
    // goes through.
    ASSERT_TRUE(CopyFileW(src.c_str(), dst.c_str(), TRUE));
    EXPECT_EQ("payload", dir.Read(L"dst"));
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExW(dst.c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(old.dwHighDateTime, data.ftLastWriteTime.dwHighDateTime);
    EXPECT_EQ(old.dwLowDateTime, data.ftLastWriteTime.dwLowDateTime);

    dir.Write(L"dst", "other");
    // Now the target exists. The refusal must come before anything is written, so "other" has to
    // survive, and FALSE then allows the overwrite.
    EXPECT_FALSE(CopyFileW(src.c_str(), dst.c_str(), TRUE));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_EXISTS), GetLastError());
    EXPECT_EQ("other", dir.Read(L"dst"));
    EXPECT_TRUE(CopyFileW(src.c_str(), dst.c_str(), FALSE));
    EXPECT_EQ("payload", dir.Read(L"dst"));

    // Emptying the target before noticing that it is also the source would destroy the data, so
    // the content is checked as well as the error.
    EXPECT_FALSE(CopyFileW(src.c_str(), src.c_str(), FALSE)); // onto itself: nothing lost
    EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), GetLastError());
    EXPECT_EQ("payload", dir.Read(L"src"));
    EXPECT_FALSE(CopyFileW(dir.Join(L"none").c_str(), dst.c_str(), FALSE));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
    CreateDirectoryW(dir.Join(L"folder").c_str(), nullptr);
    EXPECT_FALSE(CopyFileW(dir.Join(L"folder").c_str(), dir.Join(L"f2").c_str(), FALSE));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    EXPECT_FALSE(CopyFileW(src.c_str(), dir.Join(L"nosuch/x").c_str(), FALSE));
    EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), GetLastError());
}

TEST_F(FilesTest, MoveFileWithinAFileSystem) {
    CreateDirectoryW(dir.Join(L"a").c_str(), nullptr);
    CreateDirectoryW(dir.Join(L"b").c_str(), nullptr);
    dir.Write(L"a/one", "1");
    dir.Write(L"b/two", "2");
    ASSERT_TRUE(MoveFileW(dir.Join(L"a/one").c_str(), dir.Join(L"b/one").c_str()));
    EXPECT_FALSE(dir.Exists(L"a/one"));
    EXPECT_EQ("1", dir.Read(L"b/one"));

    // A plain move does not overwrite. Both files must stay as they were, because the next step
    // moves b/one again with the replace flag.
    EXPECT_FALSE(MoveFileW(dir.Join(L"b/one").c_str(), dir.Join(L"b/two").c_str()));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError());
    EXPECT_EQ("2", dir.Read(L"b/two"));
    ASSERT_TRUE(
        MoveFileExW(dir.Join(L"b/one").c_str(), dir.Join(L"b/two").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ("1", dir.Read(L"b/two"));
    EXPECT_FALSE(dir.Exists(L"b/one"));

    // Folders move, but never replace anything.
    ASSERT_TRUE(MoveFileW(dir.Join(L"b").c_str(), dir.Join(L"c").c_str()));
    EXPECT_EQ("1", dir.Read(L"c/two"));
    // The folder "a" is empty by now, since its one file was moved out. The POSIX rename would
    // replace an empty folder, so the refusal has to be made on purpose.
    EXPECT_FALSE(MoveFileExW(dir.Join(L"c").c_str(), dir.Join(L"a").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    EXPECT_FALSE(MoveFileW(dir.Join(L"none").c_str(), dir.Join(L"x").c_str()));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
    // Here the source exists and the target's folder does not. The source must still be there
    // after the failure.
    EXPECT_FALSE(MoveFileW(dir.Join(L"c/two").c_str(), dir.Join(L"nosuch/x").c_str()));
    EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), GetLastError());
    EXPECT_TRUE(dir.Exists(L"c/two"));
}

// /dev/shm is a file system of its own on most systems.
class CrossDeviceTest : public FilesTest {
protected:
    void SetUp() override {
        FilesTest::SetUp();
        struct stat a, b;
        std::string pattern = "/dev/shm/vekmove-XXXXXX";
        // Different device numbers mean different file systems, and with equal ones a plain rename
        // would do and nothing would be tested. mkdtemp stands last, so no folder is made when an
        // earlier condition already skips the test. It writes the final name into the pattern
        // itself.
        if (stat("/dev/shm", &b) != 0 || stat(dir.Native().c_str(), &a) != 0 || a.st_dev == b.st_dev ||
            !mkdtemp(pattern.data())) {
            GTEST_SKIP() << "no second writable file system";
        }
        // Set once the folder exists. A skipped test leaves it empty.
        other = pattern;
    }
    // The framework runs this after a skipped SetUp too, not just after a finished test.
    void TearDown() override { ScratchFolder::RemoveTree(other); }
    std::wstring Other(const std::string& name) { return vek::PathFromNative(other + "/" + name); }
    std::string other;
};

TEST_F(CrossDeviceTest, MoveCopiesAndDeletes) {
    dir.Write(L"movie", std::string(300000, 'm'));
    // Without MOVEFILE_COPY_ALLOWED the call may not fall back to copying, so it fails across file
    // systems. MoveFileW allows the copy, and the same move then succeeds.
    EXPECT_FALSE(MoveFileExW(dir.Join(L"movie").c_str(), Other("movie").c_str(), 0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_SAME_DEVICE), GetLastError());
    ASSERT_TRUE(MoveFileW(dir.Join(L"movie").c_str(), Other("movie").c_str()));
    EXPECT_FALSE(dir.Exists(L"movie"));
    // The whole content is compared, so a copy that stopped partway would be noticed even though
    // the source is already gone.
    EXPECT_EQ(std::string(300000, 'm'), ScratchFolder::ReadFile(other + "/movie"));

    dir.Write(L"new", "fresh");
    EXPECT_FALSE(MoveFileW(dir.Join(L"new").c_str(), Other("movie").c_str()));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError());
    // Both flags are needed: one permits the copy to the other file system, the other permits
    // overwriting the file left there by the first move.
    ASSERT_TRUE(MoveFileExW(dir.Join(L"new").c_str(), Other("movie").c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED));
    EXPECT_EQ("fresh", ScratchFolder::ReadFile(other + "/movie"));
    EXPECT_FALSE(dir.Exists(L"new"));

    CreateDirectoryW(dir.Join(L"folder").c_str(), nullptr);
    // The fallback copy covers single files. A folder is refused across file systems even by
    // MoveFileW.
    EXPECT_FALSE(MoveFileW(dir.Join(L"folder").c_str(), Other("folder").c_str()));
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_SAME_DEVICE), GetLastError());
}

TEST_F(FilesTest, DeleteAndFolders) {
    EXPECT_FALSE(DeleteFileW(dir.Join(L"none").c_str()));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
    ASSERT_TRUE(CreateDirectoryW(dir.Join(L"f").c_str(), nullptr));
    EXPECT_FALSE(CreateDirectoryW(dir.Join(L"f").c_str(), nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError());
    EXPECT_FALSE(CreateDirectoryW(dir.Join(L"x/y").c_str(), nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), GetLastError());
    // The wrong kind of entry gives a different error each way: deleting a folder as a file is
    // ERROR_ACCESS_DENIED, while removing a file as a folder is ERROR_DIRECTORY.
    EXPECT_FALSE(DeleteFileW(dir.Join(L"f").c_str()));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    dir.Write(L"f/inside", "");
    EXPECT_FALSE(RemoveDirectoryW(dir.Join(L"f").c_str()));
    EXPECT_EQ(static_cast<DWORD>(ERROR_DIR_NOT_EMPTY), GetLastError());
    EXPECT_FALSE(RemoveDirectoryW(dir.Join(L"f/inside").c_str()));
    EXPECT_EQ(static_cast<DWORD>(ERROR_DIRECTORY), GetLastError());
    // The file has to go first, because the folder can be removed only when it is empty.
    EXPECT_TRUE(DeleteFileW(dir.Join(L"f/inside").c_str()));
    EXPECT_TRUE(RemoveDirectoryW(dir.Join(L"f").c_str()));
    EXPECT_FALSE(dir.Exists(L"f"));
}

TEST_F(FilesTest, CreateFolderTree) {
    const std::wstring deep = dir.Join(L"one/two/three");
    // The error code is the return value here, not a BOOL with a last error. One call makes all
    // three levels.
    EXPECT_EQ(ERROR_SUCCESS, SHCreateDirectoryExW(nullptr, deep.c_str(), nullptr));
    EXPECT_EQ(FILE_ATTRIBUTE_DIRECTORY, GetFileAttributesW(deep.c_str()));
    EXPECT_EQ(ERROR_ALREADY_EXISTS, SHCreateDirectoryExW(nullptr, deep.c_str(), nullptr));
    // "one" is there already and must not count as an error. Only the last level decides between
    // success and ERROR_ALREADY_EXISTS, and a closing slash does no harm.
    EXPECT_EQ(ERROR_SUCCESS, SHCreateDirectoryExW(nullptr, dir.Join(L"one/four/").c_str(), nullptr));
    EXPECT_EQ(ERROR_BAD_PATHNAME, SHCreateDirectoryExW(nullptr, L"relative/path", nullptr));
    dir.Write(L"file", "");
    // A file in the way gives ERROR_FILE_EXISTS when it holds the final name, and
    // ERROR_PATH_NOT_FOUND when a folder would have to go below it.
    EXPECT_EQ(ERROR_FILE_EXISTS, SHCreateDirectoryExW(nullptr, dir.Join(L"file").c_str(), nullptr));
    EXPECT_EQ(ERROR_PATH_NOT_FOUND, SHCreateDirectoryExW(nullptr, dir.Join(L"file/below").c_str(), nullptr));
}

TEST(FullPathName, FoldsDotsLexically) {
    // The work is done on the text alone, so none of these paths has to exist. In "/a/./b/../c"
    // the single dot drops out and ".." takes "b" away, leaving "/a/c". At the root ".." has
    // nothing to remove.
    struct Case {
        const wchar_t* input;
        const wchar_t* full;
        const wchar_t* filePart;
    } cases[] = {
        {L"/a/./b/../c", L"/a/c", L"c"}, {L"/a//b", L"/a/b", L"b"}, {L"/a/b/", L"/a/b/", nullptr},
        {L"/a/b/..", L"/a/", nullptr},   {L"/..", L"/", nullptr},   {L"/", L"/", nullptr},
    };
    for (const Case& c : cases) {
        wchar_t buffer[64];
        LPWSTR part = nullptr;
        // Returns the length without the terminator when the buffer is large enough. The part
        // pointer points to the last name inside the buffer, and is null when the result ends in a
        // slash.
        DWORD n = GetFullPathNameW(c.input, 64, buffer, &part);
        EXPECT_EQ(std::wstring(c.full), std::wstring(buffer)) << vek::PathToNative(c.input);
        EXPECT_EQ(std::wcslen(c.full), n);
        if (c.filePart) {
            ASSERT_NE(nullptr, part);
            EXPECT_EQ(std::wstring(c.filePart), std::wstring(part));
        } else {
            EXPECT_EQ(nullptr, part);
        }
    }
    wchar_t small[4];
    // Eight characters and the terminator make 9, too many for a buffer of 4.
    EXPECT_EQ(9u, GetFullPathNameW(L"/abc/def", 4, small, nullptr)); // the size needed with the terminator
    char cwd[4096];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
    wchar_t buffer[4200];
    // A relative path is put behind the current folder and then folded, so "x/.." vanishes whether
    // or not there is an "x".
    ASSERT_GT(GetFullPathNameW(L"x/../y", 4200, buffer, nullptr), 0u);
    // If the current folder is the root it already ends in a slash, and adding another would
    // wrongly expect "//y".
    EXPECT_EQ(vek::PathFromNative(std::string(cwd) + (std::string(cwd) == "/" ? "y" : "/y")),
              std::wstring(buffer));
}

TEST(Win32Errors, FromErrno) {
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), vek::Win32ErrorFromErrno(ENOENT));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), vek::Win32ErrorFromErrno(EACCES));
    // This is the general translation. Creating a file with CREATE_NEW reports ERROR_FILE_EXISTS
    // for the same situation, as the disposition table shows.
    EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), vek::Win32ErrorFromErrno(EEXIST));
    EXPECT_EQ(static_cast<DWORD>(ERROR_DIR_NOT_EMPTY), vek::Win32ErrorFromErrno(ENOTEMPTY));
    EXPECT_EQ(static_cast<DWORD>(ERROR_DISK_FULL), vek::Win32ErrorFromErrno(ENOSPC));
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_SAME_DEVICE), vek::Win32ErrorFromErrno(EXDEV));
    // ENOENT does not say whether the file or its folder is missing, so the path has to settle it.
    // Here the parent folder is missing, and in the next line the parent is the root, which
    // exists.
    EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), vek::Win32ErrorForPath(ENOENT, "/nonexistent-dir/x"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), vek::Win32ErrorForPath(ENOENT, "/nonexistent-file"));
}

TEST_F(FilesTest, DiskFreeSpace) {
    ULARGE_INTEGER available{}, total{}, free{};
    ASSERT_TRUE(GetDiskFreeSpaceExW(dir.Path().c_str(), &available, &total, &free));
    EXPECT_GT(total.QuadPart, 0u);
    // What this user may use can be less than what is free, because file systems may hold back
    // space or apply quotas. It cannot be more.
    EXPECT_LE(available.QuadPart, free.QuadPart);
    EXPECT_LE(free.QuadPart, total.QuadPart);
    EXPECT_FALSE(GetDiskFreeSpaceExW(dir.Join(L"none/x").c_str(), &available, nullptr, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), GetLastError());
}

} // namespace

namespace {

// A FIFO opens at once whatever its other end does, as CreateFile on a pipe
// answers at once: for reading it reads as empty until a writer comes, and
// reads wait as usual afterwards; for writing without a reader it is not found.
TEST_F(FilesTest, AFifoOpensWithoutWaitingForItsOtherEnd) {
    const std::string fifo = dir.NativeJoin("fifo");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    // Should an open wait after all, the other end comes after a while to end
    // the wait, and the test fails instead of hanging.
    std::atomic<bool> done{false}, released{false};
    // Gives the test a scaled five seconds in steps of 10 ms. After that it keeps opening both
    // ends until the test is done, so a blocked open returns.
    std::thread guard([&] {
        for (int waited = 0; waited < vektest::ScaledWaitMs(5000) && !done; waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        while (!done) {
            // Set before the first rescue, so the final check sees it whenever an open had to be
            // freed this way.
            released = true;
            for (const int mode : {O_WRONLY, O_RDONLY}) {
                // Opening without waiting keeps this thread from getting stuck itself. Opening for
                // writing fails while there is no reader, hence the check before closing.
                const int fd = open(fifo.c_str(), mode | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    HANDLE reader = Open(L"fifo", GENERIC_READ, OPEN_EXISTING);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    char buffer[16];
    // Starts at 1, so the 0 expected below must have been written by the call.
    DWORD got = 1;
    EXPECT_FALSE(ReadFile(reader, buffer, sizeof buffer, &got, nullptr)); // no writer: nothing to wait for
    EXPECT_EQ(0u, got);
    const int flags = fcntl(vek::FileFromHandle(reader)->Fd(), F_GETFL);
    // Waiting must be switched on again after the open. If O_NONBLOCK stayed set, later reads
    // would return at once instead of waiting for data.
    EXPECT_EQ(0, flags & O_NONBLOCK);
    // This open may wait for a reader, but the one above is still open, so it returns at once.
    const int writer = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(3, write(writer, "abc", 3));
    ASSERT_TRUE(ReadFile(reader, buffer, sizeof buffer, &got, nullptr));
    EXPECT_EQ("abc", std::string(buffer, got));
    close(writer);
    CloseHandle(reader);
    // Writing needs a reader.
    EXPECT_EQ(INVALID_HANDLE_VALUE, Open(L"fifo", GENERIC_WRITE, OPEN_EXISTING));
    // The earlier reader was closed before this attempt, so the FIFO really has no reader at this
    // point.
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
    // Has to come before the join, because the guard thread loops until it sees this flag.
    done = true;
    guard.join();
    EXPECT_FALSE(released) << "an open waited for the FIFO's other end";
}

TEST(FileObjects, PipesReadWhatHasArrived) {
    int fds[2];
    ASSERT_EQ(0, pipe2(fds, O_CLOEXEC));
    // The first two flags are swapped between the two ends: this one may read, the other may
    // write.
    HANDLE reader =
        vek::InsertHandle(std::make_shared<vek::FileObject>(fds[0], true, false, false, "", false));
    HANDLE writer =
        vek::InsertHandle(std::make_shared<vek::FileObject>(fds[1], false, true, false, "", false));
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(writer, "abc", 3, &done, nullptr));
    char buffer[64];
    ASSERT_TRUE(ReadFile(reader, buffer, sizeof buffer, &done, nullptr)); // does not wait for 64 bytes
    EXPECT_EQ("abc", std::string(buffer, done));
    // Closing the handle closes the pipe's last writing end. The buffer is already drained, so the
    // next read meets a broken pipe.
    CloseHandle(writer);
    EXPECT_FALSE(ReadFile(reader, buffer, sizeof buffer, &done, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_BROKEN_PIPE), GetLastError());
    EXPECT_EQ(0u, done);
    CloseHandle(reader);
}

// A wide path that holds a NUL names no file: the calls that take one whole
// never reach the file named by the text before the NUL.
TEST_F(FilesTest, PathsHoldingANulNameNoFile) {
    dir.Write(L"movie.mp4", "video");
    // Built by count, since a literal holding just a NUL would be taken as an empty string.
    const std::wstring nul(1, L'\0');
    // The NUL stands in the middle, at the end and at the start. Cut at the NUL, the first two
    // would name the existing movie file and the third would be empty.
    const std::wstring cases[] = {dir.Join(L"movie.mp4") + nul + L".x", dir.Join(L"movie.mp4") + nul,
                                  nul + dir.Join(L"movie.mp4")};
    for (const std::wstring& path : cases) {
        EXPECT_TRUE(vek::PathHoldsNul(path));
        EXPECT_EQ(vek::PathToNative(path), "");
        // If the path were cut short, this would replace the video with "bookmarks". The content
        // check after the loop would show it.
        EXPECT_FALSE(vek::WriteFileAtomically(path, "bookmarks", 9));
        // Filled beforehand, so the empty string expected afterwards proves that a refused path
        // clears the output.
        std::wstring resolved = L"unchanged";
        EXPECT_FALSE(vek::ResolvePathCase(path, resolved));
        EXPECT_EQ(resolved, L"");
        vek::MappedFile mapped;
        EXPECT_FALSE(mapped.Open(path));
    }
    // The counterpart: the same path without a NUL must not be flagged, or ordinary files would be
    // refused too.
    EXPECT_FALSE(vek::PathHoldsNul(dir.Join(L"movie.mp4")));
    EXPECT_EQ(dir.Read(L"movie.mp4"), "video");
}

} // namespace
