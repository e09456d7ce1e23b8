/*
 * Checks reading files through memory: the Windows calls that go from a file handle to a mapping
 * to a view, and vek::MappedFile, which does those steps in one object. The fixture writes a
 * patterned file of 200000 bytes and an empty one, and the tests compare views with the pattern
 * kept in memory. Much of the checking is about lifetime: a view goes on working after its file
 * and mapping handles are closed. The failing cases read the last error straight after the call
 * that set it.
 */
#include "platform/core/MemoryMapped.h"

#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstring>

#include <unistd.h>

#include "platform/core/Files.h"

using vek::test::ScratchFolder;

namespace {

// A new fixture object and freshly written files serve each test, so a test may truncate or delete
// its file without touching the others.
class MemoryMappedTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs without its
        // folder.
        ASSERT_TRUE(dir.Ok());
        content.resize(200000);
        // The i >> 8 term keeps a block of 256 bytes from repeating the one before it: index 0
        // holds 0, while index 256 holds 1 (1792 + 1, modulo 256).
        for (size_t i = 0; i < content.size(); ++i)
            content[i] = static_cast<char>(i * 7 + (i >> 8));
        dir.Write(L"big", content);
        dir.Write(L"empty", "");
    }
    // Opens an existing file and shares it for reading and writing. The caller closes the handle.
    HANDLE Open(const wchar_t* name, DWORD access = GENERIC_READ, DWORD flags = FILE_FLAG_SEQUENTIAL_SCAN) {
        return CreateFileW(dir.Join(name).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, flags, nullptr);
    }

    ScratchFolder dir;
    std::string content;
};

TEST_F(MemoryMappedTest, ViewsOfAFile) {
    HANDLE file = Open(L"big");
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    ASSERT_NE(nullptr, mapping);

    // An offset and a length of 0 map the file from its start to its end.
    auto* whole = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(nullptr, whole);
    EXPECT_EQ(0, std::memcmp(whole, content.data(), content.size()));
    auto* window = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 65536, 1024));
    ASSERT_NE(nullptr, window);
    EXPECT_EQ(0, std::memcmp(window, content.data() + 65536, 1024));

    // View offsets have to be multiples of the 64 KiB allocation granularity. 65536 was accepted
    // above, while 70000 is 4464 bytes past it.
    EXPECT_EQ(nullptr, MapViewOfFile(mapping, FILE_MAP_READ, 0, 70000, 8));
    EXPECT_EQ(static_cast<DWORD>(ERROR_MAPPED_ALIGNMENT), GetLastError());
    // 196608 is three times 65536, so the alignment is right and the range is what fails: 196608 +
    // 8192 = 204800, beyond the 200000 bytes of the file.
    EXPECT_EQ(nullptr, MapViewOfFile(mapping, FILE_MAP_READ, 0, 196608, 8192)); // past the end
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    // The mapping was made with PAGE_READONLY, so a view for writing is refused.
    EXPECT_EQ(nullptr, MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());

    // The views outlive the handles they came from.
    EXPECT_TRUE(CloseHandle(mapping));
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_EQ(content[199999], whole[199999]);
    EXPECT_TRUE(UnmapViewOfFile(whole));
    EXPECT_TRUE(UnmapViewOfFile(window));
    // The address was released by the call before, so it no longer names a view.
    EXPECT_FALSE(UnmapViewOfFile(window));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_ADDRESS), GetLastError());
}

TEST_F(MemoryMappedTest, AnEmptyFileCannotBeMapped) {
    HANDLE file = Open(L"empty");
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    EXPECT_EQ(nullptr, CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_INVALID), GetLastError());
    EXPECT_EQ(0u, GetFileSize(file, nullptr)); // the file itself is fine
    CloseHandle(file);

    vek::MappedFile mapped;
    EXPECT_FALSE(mapped.Open(dir.Join(L"empty")));
    // MappedFile leaves the same error code as the plain calls, so its callers can tell an empty
    // file from a missing one.
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_INVALID), GetLastError());
    EXPECT_FALSE(mapped.IsOpen());
}

TEST_F(MemoryMappedTest, MappingsThatCannotBeMade) {
    HANDLE file = Open(L"big");
    // A read-only section cannot grow the file.
    EXPECT_EQ(nullptr, CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 300000, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY), GetLastError());
    // Mappings that write back to the file are not offered, and the error says so rather than
    // blaming the file's access rights.
    EXPECT_EQ(nullptr, CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, 0, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_SUPPORTED), GetLastError());
    HANDLE smaller = CreateFileMappingW(file, nullptr, PAGE_READONLY | SEC_COMMIT, 0, 100000, nullptr);
    ASSERT_NE(nullptr, smaller);
    // 65536 + 65536 = 131072 lies within the file but past the 100000 bytes given to this mapping,
    // and the mapping's size is what counts.
    EXPECT_EQ(nullptr, MapViewOfFile(smaller, FILE_MAP_READ, 0, 65536, 65536)); // beyond the mapping's size
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    CloseHandle(smaller);
    CloseHandle(file);

    // Opened for writing only. A read-only mapping still needs read access on its handle.
    HANDLE writer = Open(L"big", GENERIC_WRITE);
    EXPECT_EQ(nullptr, CreateFileMappingW(writer, nullptr, PAGE_READONLY, 0, 0, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    CloseHandle(writer);
    // The handle was closed on the line before and is passed on purpose, to see a stale handle
    // refused.
    EXPECT_EQ(nullptr, CreateFileMappingW(writer, nullptr, PAGE_READONLY, 0, 0, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
}

TEST_F(MemoryMappedTest, CopyOnWriteViewLeavesTheFileAlone) {
    HANDLE file = Open(L"big");
    HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    auto* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_COPY, 0, 0, 4096));
    ASSERT_NE(nullptr, view);
    // Inverting the byte makes sure it differs from the file's: content[0] is 0, so the view now
    // holds 0xFF.
    view[0] = static_cast<char>(~content[0]);
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    CloseHandle(file);
    EXPECT_EQ(content, dir.Read(L"big"));
}

// Three things hold the file in turn: its handle, the mapping and the view. It has to remain in
// the folder until the last of them goes.
TEST_F(MemoryMappedTest, DeleteOnCloseWaitsForTheLastView) {
    HANDLE file = Open(L"big", GENERIC_READ, FILE_FLAG_DELETE_ON_CLOSE);
    HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    ASSERT_NE(nullptr, view);
    CloseHandle(file);
    CloseHandle(mapping);
    EXPECT_TRUE(dir.Exists(L"big"));
    UnmapViewOfFile(view);
    EXPECT_FALSE(dir.Exists(L"big"));
}

TEST_F(MemoryMappedTest, MappedFileOwnsItsView) {
    vek::MappedFile mapped;
    ASSERT_TRUE(mapped.Open(dir.Join(L"big")));
    ASSERT_EQ(content.size(), mapped.Size());
    EXPECT_EQ(0, std::memcmp(mapped.Data(), content.data(), content.size()));
    // Moving hands the view over. The source must report itself closed, and the data must still be
    // readable through the new owner.
    vek::MappedFile moved(std::move(mapped));
    EXPECT_FALSE(mapped.IsOpen());
    EXPECT_TRUE(moved.IsOpen());
    EXPECT_EQ(static_cast<BYTE>(content[12345]), moved.Data()[12345]);
    moved.Close();
    EXPECT_FALSE(moved.IsOpen());
    EXPECT_FALSE(moved.Open(dir.Join(L"missing")));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
    // Opening a folder as a file fails with access denied, unlike the missing name above. The
    // object had been closed before, so it can be tried again.
    EXPECT_FALSE(moved.Open(dir.Path()));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
}

// A file cut short while mapped: the pages past its new end read as zeros
// instead of ending the process with SIGBUS, for both kinds of mapping.
TEST_F(MemoryMappedTest, AFileThatShrinksUnderItsViewReadsAsZeros) {
    const std::string native = vek::PathToNative(dir.Join(L"big"));
    HANDLE file = Open(L"big");
    HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    // volatile makes the compiler read memory each time. Without it the value read before the
    // truncation could be used again afterwards.
    auto* view = static_cast<const volatile char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(nullptr, view);
    vek::MappedFile mapped;
    ASSERT_TRUE(mapped.Open(dir.Join(L"big")));
    const volatile BYTE* data = mapped.Data();
    EXPECT_EQ(content[150000], view[150000]);
    // Only the first 4096 bytes stay. The pattern isn't 0 at the indexes read past the end (index
    // 150000 held 217 as an unsigned byte), so the zeros below can't be old content.
    ASSERT_EQ(0, truncate(native.c_str(), 4096));
    EXPECT_EQ(content[100], view[100]);       // still inside the file
    EXPECT_EQ(0, view[150000]);               // past the new end
    EXPECT_EQ(0, view[199999]);
    // Byte 4095 is the last one still inside the file, so it keeps its value.
    EXPECT_EQ(static_cast<BYTE>(content[4095]), data[4095]);
    EXPECT_EQ(0, data[100000]);
    UnmapViewOfFile(const_cast<char*>(view));
    CloseHandle(mapping);
    CloseHandle(file);
}

} // namespace
