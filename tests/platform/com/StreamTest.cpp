/*
 * Holds memory streams and file streams to one shared set of expectations, then checks the points
 * where they differ: short reads, cloning, who owns the memory, and how files are opened. The
 * helpers reach a stream only through IStream, so they serve both kinds. CheckCommonBehaviour
 * needs an empty stream at position 0 and leaves it four bytes long, and its callers build their
 * next checks on that length.
 */
#include "platform/com/Streams.h"

#include "platform/com/ComPtr.h"
#include "platform/com/ComRuntime.h"
#include "platform/core/Memory.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using vek::ComPtr;

namespace {

// Signed, because a seek may go backwards; sizes use the unsigned counterpart below.
LARGE_INTEGER Offset(LONGLONG x) {
    LARGE_INTEGER v;
    v.QuadPart = x;
    return v;
}
ULARGE_INTEGER Size(ULONGLONG x) {
    ULARGE_INTEGER v;
    v.QuadPart = x;
    return v;
}

ULONGLONG StatSize(IStream* stream) {
    // STATFLAG_NONAME means no name is allocated, so there is nothing to free here.
    STATSTG stat;
    EXPECT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.type, STGTY_STREAM);
    return stat.cbSize.QuadPart;
}

ULONGLONG Position(IStream* stream) {
    ULARGE_INTEGER position{};
    // Moving by zero from the current position reports the position without changing it.
    EXPECT_EQ(stream->Seek(Offset(0), STREAM_SEEK_CUR, &position), S_OK);
    return position.QuadPart;
}

// Returns the contents from the start, whatever the position was, and leaves the position after
// the last byte read. The text is cut to the count actually read, so a short read shows up as a
// shorter string and not as trailing zeros.
std::string ReadAll(IStream* stream) {
    stream->Seek(Offset(0), STREAM_SEEK_SET, nullptr);
    std::string text(static_cast<size_t>(StatSize(stream)), '\0');
    ULONG got = 0;
    stream->Read(text.data(), static_cast<ULONG>(text.size()), &got);
    text.resize(got);
    return text;
}

// Behaviour both kinds of stream share.
void CheckCommonBehaviour(IStream* stream) {
    ULONG count = 0;
    ASSERT_EQ(stream->Write("hello", 5, &count), S_OK);
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(StatSize(stream), 5u);

    // Seeking past the end is allowed; a write there fills the gap with zeros.
    ULARGE_INTEGER position{};
    // Three past the end of five bytes is 8. The size stays 5 until something is written there.
    ASSERT_EQ(stream->Seek(Offset(3), STREAM_SEEK_END, &position), S_OK);
    EXPECT_EQ(position.QuadPart, 8u);
    EXPECT_EQ(StatSize(stream), 5u);
    ASSERT_EQ(stream->Write("!", 1, nullptr), S_OK);
    // The explicit length 9 is needed because the literal contains zeros, at which a plain
    // conversion would stop.
    EXPECT_EQ(ReadAll(stream), std::string("hello\0\0\0!", 9));

    EXPECT_EQ(stream->Seek(Offset(-1), STREAM_SEEK_SET, nullptr), STG_E_INVALIDFUNCTION);
    // 7 is none of the seek origins. Both refused seeks must leave the position at 9, where
    // ReadAll put it.
    EXPECT_EQ(stream->Seek(Offset(0), 7, nullptr), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(Position(stream), 9u);
    // 9 - 4 = 5.
    ASSERT_EQ(stream->Seek(Offset(-4), STREAM_SEEK_CUR, &position), S_OK);
    EXPECT_EQ(position.QuadPart, 5u);

    ASSERT_EQ(stream->SetSize(Size(2)), S_OK);
    EXPECT_EQ(StatSize(stream), 2u);
    EXPECT_EQ(Position(stream), 5u); // the position stays where it was
    // Growing again must expose zeros, not the two 'l' characters that stood there before the
    // stream was cut to two bytes.
    ASSERT_EQ(stream->SetSize(Size(4)), S_OK);
    EXPECT_EQ(ReadAll(stream), std::string("he\0\0", 4));

    EXPECT_EQ(stream->Read(nullptr, 1, &count), STG_E_INVALIDPOINTER);
    STATSTG stat;
    // 9 is not a valid stat flag.
    EXPECT_EQ(stream->Stat(&stat, 9), STG_E_INVALIDFLAG);
    EXPECT_EQ(stream->Stat(nullptr, STATFLAG_DEFAULT), STG_E_INVALIDPOINTER);

    // CopyTo from the current position, counted.
    ComPtr<IStream> target;
    // A null handle lets the stream allocate its own memory, and TRUE has it freed along with the
    // stream.
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &target), S_OK);
    // From position 1 of 4 only three bytes remain, so a request for 100 copies 3 and still
    // succeeds.
    stream->Seek(Offset(1), STREAM_SEEK_SET, nullptr);
    ULARGE_INTEGER read{}, written{};
    ASSERT_EQ(stream->CopyTo(target, Size(100), &read, &written), S_OK);
    EXPECT_EQ(read.QuadPart, 3u);
    EXPECT_EQ(written.QuadPart, 3u);
    EXPECT_EQ(ReadAll(target), std::string("e\0\0", 3));
}

TEST(MemoryStream, CommonBehaviourAndShortReads) {
    ComPtr<IStream> stream;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    CheckCommonBehaviour(stream);

    stream->Seek(Offset(2), STREAM_SEEK_SET, nullptr);
    char buffer[10];
    // Preset to a value the read cannot produce, so that the check proves the count was written.
    ULONG got = 99;
    EXPECT_EQ(stream->Read(buffer, sizeof(buffer), &got), S_OK); // short read: S_OK here
    EXPECT_EQ(got, 2u);
    // At the end the result is still S_OK with a count of 0, so a caller has to look at the count
    // to notice the end.
    EXPECT_EQ(stream->Read(buffer, sizeof(buffer), &got), S_OK);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(stream->LockRegion(Size(0), Size(1), LOCK_WRITE), STG_E_INVALIDFUNCTION);
    // This is 2^32, one more than a 32-bit size can hold.
    EXPECT_EQ(stream->SetSize(Size(0x100000000ull)), STG_E_INVALIDFUNCTION);
    // The seek itself is accepted, but one byte written here would make the size 0xFFFFFFFF + 1 =
    // 2^32, over the limit.
    stream->Seek(Offset(0xFFFFFFFFll), STREAM_SEEK_SET, nullptr);
    EXPECT_EQ(stream->Write("x", 1, nullptr), STG_E_MEDIUMFULL);
}

TEST(MemoryStream, ClonesShareDataButNotPosition) {
    ComPtr<IStream> stream, clone;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    stream->Write("abcdef", 6, nullptr);
    stream->Seek(Offset(2), STREAM_SEEK_SET, nullptr);
    ASSERT_EQ(stream->Clone(&clone), S_OK);
    // A clone starts at the original's position, and from then on each moves separately.
    EXPECT_EQ(Position(clone), 2u);

    char c = 0;
    clone->Read(&c, 1, nullptr);
    EXPECT_EQ(c, 'c');
    EXPECT_EQ(Position(stream), 2u);
    // The clone has read one byte and stands at 3, so this replaces "de". The original still
    // stands at 2 and reads 'c', then the new 'X'.
    clone->Write("XY", 2, nullptr);
    stream->Read(&c, 1, nullptr);
    EXPECT_EQ(c, 'c');
    stream->Read(&c, 1, nullptr);
    EXPECT_EQ(c, 'X');

    // The data outlives the original stream.
    stream.Reset();
    EXPECT_EQ(ReadAll(clone), "abcXYf");
}

TEST(MemoryStream, MemoryHandleOwnership) {
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, 3);
    std::memcpy(GlobalLock(memory), "xyz", 3);
    GlobalUnlock(memory);
    {
        ComPtr<IStream> stream;
        // FALSE leaves the memory with the caller when the stream goes away.
        ASSERT_EQ(CreateStreamOnHGlobal(memory, FALSE, &stream), S_OK);
        EXPECT_EQ(ReadAll(stream), "xyz");
        stream->Seek(Offset(0), STREAM_SEEK_END, nullptr);
        stream->Write("0123456789", 10, nullptr);
        // Growing from 3 to 13 bytes may change the handle, so the current one is fetched from the
        // stream while the stream still exists.
        HGLOBAL current = nullptr;
        ASSERT_EQ(GetHGlobalFromStream(stream, &current), S_OK);
        memory = current;
        EXPECT_EQ(GlobalSize(memory), 13u);
    }
    // Not deleted on release: the caller still owns the block.
    ASSERT_EQ(GlobalSize(memory), 13u);
    EXPECT_EQ(std::memcmp(GlobalLock(memory), "xyz0123456789", 13), 0);
    GlobalUnlock(memory);

    {
        // TRUE hands the block over: the end of this scope frees it, and memory is a stale handle
        // from then on.
        ComPtr<IStream> owning;
        ASSERT_EQ(CreateStreamOnHGlobal(memory, TRUE, &owning), S_OK);
    }
    // Cleared first, so that the error read below can only come from the GlobalSize call.
    SetLastError(0);
    EXPECT_EQ(GlobalSize(memory), 0u); // freed with the stream
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    ComPtr<IStream> stream;
    EXPECT_EQ(CreateStreamOnHGlobal(reinterpret_cast<HGLOBAL>(0x10), TRUE, &stream), E_INVALIDARG);
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, nullptr), E_INVALIDARG);
    HGLOBAL out = nullptr;
    EXPECT_EQ(GetHGlobalFromStream(nullptr, &out), E_INVALIDARG);

    // A shell memory stream holds a copy and keeps its memory to itself.
    const BYTE bytes[] = {1, 2, 3};
    ComPtr<IStream> shell;
    // Attach takes over the reference that SHCreateMemStream returns, without adding another.
    shell.Attach(SHCreateMemStream(bytes, sizeof(bytes)));
    ASSERT_TRUE(shell);
    EXPECT_EQ(ReadAll(shell), std::string("\1\2\3"));
    EXPECT_EQ(GetHGlobalFromStream(shell, &out), E_INVALIDARG);
}

// Gives each test a fresh folder and removes it with its contents afterwards. The process id in
// the name keeps test runs that go on side by side apart.
class FileStream : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder =
            std::filesystem::path(::testing::TempDir()) / ("vek-com-streams-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }
    std::wstring PathOf(const char* name) const { return (m_folder / name).wstring(); }

    std::filesystem::path m_folder;
};

TEST_F(FileStream, CommonBehaviourShortReadsAndStat) {
    const std::wstring path = PathOf("data.bin");
    ComPtr<IStream> stream;
    ASSERT_EQ(SHCreateStreamOnFileW(path.c_str(), STGM_CREATE | STGM_READWRITE, &stream), S_OK);
    CheckCommonBehaviour(stream);

    stream->Seek(Offset(2), STREAM_SEEK_SET, nullptr);
    char buffer[10];
    ULONG got = 99;
    EXPECT_EQ(stream->Read(buffer, sizeof(buffer), &got), S_FALSE); // short read: S_FALSE here
    EXPECT_EQ(got, 2u);

    STATSTG stat;
    // STATFLAG_DEFAULT also returns the name, as task memory that the caller must free.
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_DEFAULT), S_OK);
    ASSERT_NE(stat.pwcsName, nullptr);
    EXPECT_EQ(std::wstring(stat.pwcsName), path);
    // The upper half of a FILETIME is zero only for times within minutes of its epoch in 1601, so
    // this tells a real time from an unfilled field.
    EXPECT_NE(stat.mtime.dwHighDateTime, 0u);
    CoTaskMemFree(stat.pwcsName);

    ComPtr<IStream> clone;
    EXPECT_EQ(stream->Clone(&clone), E_NOTIMPL);
    stream.Reset();
    // Four bytes are what the shared checks left behind. The stream is released first, so this
    // measures the closed file.
    EXPECT_EQ(std::filesystem::file_size(m_folder / "data.bin"), 4u);
}

TEST_F(FileStream, OpenModes) {
    const std::wstring existing = PathOf("existing.txt");
    // The temporary closes at the end of the statement, so "keep" is in the file before any stream
    // opens it.
    std::ofstream(m_folder / "existing.txt") << "keep";
    const std::wstring missing = PathOf("missing.txt");
    const std::wstring noFolder = PathOf("no-folder/file.txt");

    // useEx selects which of the two functions is called; create matters only for the extended
    // one.
    struct Case {
        const char* name;
        std::wstring path;
        DWORD mode;
        bool useEx;
        BOOL create;
        HRESULT expected;
    };
    const Case cases[] = {
        {"missing file", missing, STGM_READ, false, FALSE, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
        {"missing folder", noFolder, STGM_READ, false, FALSE, HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)},
        {"a folder", (m_folder).wstring(), STGM_READ, false, FALSE, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)},
        {"existing, create new", existing, STGM_WRITE | STGM_FAILIFTHERE, true, TRUE,
         HRESULT_FROM_WIN32(ERROR_FILE_EXISTS)},
        {"missing, open existing", missing, STGM_READ, true, FALSE, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
        {"transacted", existing, STGM_READ | STGM_TRANSACTED, false, FALSE, E_INVALIDARG},
        {"bad access", existing, 3, false, FALSE, E_INVALIDARG},
        {"existing for reading", existing, STGM_READ | STGM_SHARE_DENY_WRITE, false, FALSE, S_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop, so each stream is closed before the next case opens the same
        // file.
        ComPtr<IStream> stream;
        HRESULT hr = c.useEx ? SHCreateStreamOnFileEx(c.path.c_str(), c.mode, FILE_ATTRIBUTE_NORMAL, c.create,
                                                      nullptr, &stream)
                             : SHCreateStreamOnFileW(c.path.c_str(), c.mode, &stream);
        EXPECT_EQ(hr, c.expected);
        EXPECT_EQ(stream != nullptr, SUCCEEDED(c.expected));
    }
    // None of the failed opens may leave a file behind, and the create-new check below needs the
    // file to be absent.
    EXPECT_FALSE(std::filesystem::exists(m_folder / "missing.txt"));

    // A read-only stream refuses writes; the file is unchanged.
    ComPtr<IStream> reader;
    ASSERT_EQ(SHCreateStreamOnFileW(existing.c_str(), STGM_READ, &reader), S_OK);
    EXPECT_EQ(reader->Write("x", 1, nullptr), STG_E_ACCESSDENIED);
    EXPECT_EQ(reader->SetSize(Size(0)), STG_E_ACCESSDENIED);
    EXPECT_EQ(ReadAll(reader), "keep");

    // Create-new makes the file when it is missing; STGM_CREATE truncates.
    ComPtr<IStream> made;
    ASSERT_EQ(
        SHCreateStreamOnFileEx(missing.c_str(), STGM_WRITE, FILE_ATTRIBUTE_NORMAL, TRUE, nullptr, &made),
        S_OK);
    char c;
    // Write-only access refuses reads, the mirror image of the read-only case above.
    EXPECT_EQ(made->Read(&c, 1, nullptr), STG_E_ACCESSDENIED);
    ComPtr<IStream> truncated;
    ASSERT_EQ(SHCreateStreamOnFileW(existing.c_str(), STGM_CREATE | STGM_WRITE, &truncated), S_OK);
    EXPECT_EQ(std::filesystem::file_size(m_folder / "existing.txt"), 0u);
}

} // namespace
