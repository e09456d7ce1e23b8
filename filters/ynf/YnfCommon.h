#pragma once
// What the six network source filters share: the private graph events and the
// error codes they carry, the records of IYnf, and the narrow-text helpers
// (URLs, HTTP texts, host and file names are ANSI-code-page strings inside the
// module; wide text exists only at the COM boundary).

#include "platform/core/WinTypes.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace vek::ynf {

// Private DirectShow events (IMediaEventSink::Notify; param2 is always 0).
inline constexpr LONG EC_YNF_OPENING = 0x5001;   // param1: opening progress in percent
inline constexpr LONG EC_YNF_BUFFERING = 0x5002; // param1: buffer fill 0-100; 100 ends buffering
inline constexpr LONG EC_YNF_ERROR = 0x6001;     // param1: a stream error code
inline constexpr LONG EC_YNF_ERROR_SOCKET = 0x6002;
inline constexpr LONG EC_YNF_ERROR_RESPONSE = 0x6003;
inline constexpr LONG EC_YNF_STREAM_METADATA = 0x8001;

// Stream error codes.
inline constexpr int kErrConnect = 0x1001;
inline constexpr int kErrReceive = 0x1002;
inline constexpr int kErrMemoryBuffer = 0x1101;
inline constexpr int kErrFileAndMemoryBuffer = 0x1102;
inline constexpr int kErrFileBufferFallback = 0x1103; // a warning: the download goes on in memory
inline constexpr int kErrServerCode = 0x1200;
inline constexpr int kErrRefused = 0x1201;
inline constexpr int kErrNotStreamable = 0x1301;

// Socket error codes.
inline constexpr int kSockConnect = 0xF001;
inline constexpr int kSockCreate = 0xF002;
inline constexpr int kSockProxyConnect = 0xF101;
inline constexpr int kSockProxyReply = 0xF102;
inline constexpr int kSockProxyNoMethod = 0xF103;
inline constexpr int kSockProxyBadMethod = 0xF104;
inline constexpr int kSockProxyAuthRejected = 0xF105;
inline constexpr int kSockProxyAuthMissing = 0xF106;

// The 204-byte proxy record of IYnf::SetRequestBlock.
#pragma pack(push, 1)
struct ProxySettings {
    int32_t type; // 0 none, 1 SOCKS 4, 2 SOCKS 5
    char host[64];
    int32_t port;
    char user[64];
    char password[64];
    int32_t authenticate;
};
// The 528-byte buffer record of IYnf::SetConnectionBlock.
struct BufferSettings {
    int32_t mode; // 0 memory, 1 file
    int32_t size; // bytes
    char16_t path[260];
};
#pragma pack(pop)
static_assert(sizeof(ProxySettings) == 204);
static_assert(sizeof(BufferSettings) == 528);

inline BufferSettings DefaultBufferSettings() {
    BufferSettings settings{};
    settings.mode = 0;
    settings.size = 0x800000;
    return settings;
}

// Overwrites memory that held a secret so that it does not linger.
inline void WipeSecret(void* data, size_t size) {
    volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
    while (size--) *p++ = 0;
}

// Wide text (from the COM boundary) to the ANSI code page, and back.
std::string WideToAnsi(const wchar_t* text);
std::wstring AnsiToWide(const char* text);
// A wide text's task-memory copy, as GetCurFile hands it out (E_OUTOFMEMORY when it cannot be made).
HRESULT CopyToTaskMemory(const std::wstring& text, LPWSTR* out);
// The text of a NUL-terminated field that may lack its terminator.
std::string FieldText(const char* field, size_t size);
// Copies text into a fixed field when it fits with its terminator; false (field emptied) otherwise.
bool CopyField(char* field, size_t size, const char* text);

// Byte order of the MP4 reader.
inline uint32_t ReadBE16(const uint8_t* p) {
    return (uint32_t(p[0]) << 8) | p[1];
}
inline uint32_t ReadBE24(const uint8_t* p) {
    return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
}
inline uint32_t ReadBE32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
inline uint64_t ReadBE64(const uint8_t* p) {
    return (uint64_t(ReadBE32(p)) << 32) | ReadBE32(p + 4);
}
inline uint32_t ReadLE16(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8);
}
inline uint32_t ReadLE32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint64_t ReadLE64(const uint8_t* p) {
    return uint64_t(ReadLE32(p)) | (uint64_t(ReadLE32(p + 4)) << 32);
}
inline void WriteLE32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
inline void CopyId16(uint8_t* to, const uint8_t* from) {
    std::memcpy(to, from, 16);
}
// An MPEG-4 descriptor length (ISO/IEC 14496-1 expandable size): bytes are taken
// while their top bit is set, at most four, and never beyond `remaining`, which
// counts down for every byte taken.
uint32_t ReadDescriptorLength(const uint8_t*& p, uint32_t& remaining);

// A FourCC as the 32-bit value of its four bytes in file order read little-endian.
constexpr uint32_t Fourcc(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) | (uint32_t(uint8_t(s[1])) << 8) | (uint32_t(uint8_t(s[2])) << 16) |
           (uint32_t(uint8_t(s[3])) << 24);
}
constexpr uint32_t Fourcc(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return uint32_t(a) | (uint32_t(b) << 8) | (uint32_t(c) << 16) | (uint32_t(d) << 24);
}
std::string FourccText(uint32_t fourcc);

} // namespace vek::ynf
