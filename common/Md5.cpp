/*
 * Computes MD5 digests piece by piece and converts them to and from hexadecimal text. The calls
 * must run Md5Init, then Md5Update as often as needed, then Md5Final; the context carries the
 * running state, the bit count and the bytes that do not yet fill a 64-byte block. Md5Update
 * passes full blocks to Transform, and Md5Final feeds its padding through Md5Update too.
 * Md5HexOfBytes wraps this sequence for a single block of input, and the two text functions rest
 * on it.
 */
#include "common/Md5.h"

#include "platform/text/TextConv.h"

#include <cstring>

namespace Yul {
namespace {

inline DWORD Rotl(DWORD x, int n) {
    // The amounts in kShift run from 4 to 23, so neither shift reaches 0 or 32; a shift by 32
    // would be undefined.
    return (x << n) | (x >> (32 - n));
}
inline DWORD F(DWORD x, DWORD y, DWORD z) {
    return (x & y) | (~x & z);
}
inline DWORD G(DWORD x, DWORD y, DWORD z) {
    return (x & z) | (y & ~z);
}
inline DWORD H(DWORD x, DWORD y, DWORD z) {
    return x ^ y ^ z;
}
inline DWORD I(DWORD x, DWORD y, DWORD z) {
    return y ^ (x | ~z);
}

constexpr int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// floor(abs(sin(i + 1)) * 2^32)
constexpr DWORD kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

void Transform(DWORD state[4], const BYTE block[64]) {
    DWORD x[16];
    // Words are assembled low byte first whatever the machine's byte order: the bytes 01 02 00 00
    // give 0x00000201.
    for (int i = 0; i < 16; ++i)
        x[i] = DWORD(block[i * 4]) | (DWORD(block[i * 4 + 1]) << 8) | (DWORD(block[i * 4 + 2]) << 16) |
               (DWORD(block[i * 4 + 3]) << 24);
    DWORD a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        DWORD f;
        int g;
        // Each group of 16 steps uses every word of the block once, in its own order. The second
        // group starts with words 1, 6, 11, the third with 5, 8, 11 and the fourth with 0, 7, 14.
        switch (i / 16) {
        case 0:
            f = F(b, c, d);
            g = i;
            break;
        case 1:
            f = G(b, c, d);
            g = (5 * i + 1) % 16;
            break;
        case 2:
            f = H(b, c, d);
            g = (3 * i + 5) % 16;
            break;
        default:
            f = I(b, c, d);
            g = (7 * i) % 16;
            break;
        }
        const DWORD next = b + Rotl(a + f + kSine[i] + x[g], kShift[i]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

std::wstring HexOfDigest(const BYTE digest[16]) {
    static const wchar_t kDigits[] = L"0123456789abcdef";
    std::wstring out;
    out.reserve(32);
    for (int i = 0; i < 16; ++i) {
        out += kDigits[digest[i] >> 4];
        out += kDigits[digest[i] & 15];
    }
    return out;
}

int HexValue(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

} // namespace

void Md5Init(Md5Context* context) {
    context->state[0] = 0x67452301;
    context->state[1] = 0xEFCDAB89;
    context->state[2] = 0x98BADCFE;
    context->state[3] = 0x10325476;
    context->count[0] = context->count[1] = 0;
    std::memset(context->buffer, 0, sizeof context->buffer);
}

void Md5Update(Md5Context* context, const void* bytes, size_t count) {
    const BYTE* input = static_cast<const BYTE*>(bytes);
    // The fill of the buffer is not stored but derived from the bit count: after 67 bytes the
    // count is 536, and 536 / 8 modulo 64 gives 3 waiting bytes.
    size_t index = (context->count[0] >> 3) & 0x3F;
    const uint64_t bits = (uint64_t(context->count[1]) << 32 | context->count[0]) + uint64_t(count) * 8;
    context->count[0] = DWORD(bits);
    context->count[1] = DWORD(bits >> 32);
    size_t done = 0;
    const size_t room = 64 - index;
    // With 3 bytes waiting and 64 arriving, 61 complete the buffer, which is transformed, and the
    // last 3 become its new start. Whole blocks after that are transformed straight from the input
    // without a copy.
    if (count >= room) {
        std::memcpy(context->buffer + index, input, room);
        Transform(context->state, context->buffer);
        for (done = room; done + 64 <= count; done += 64)
            Transform(context->state, input + done);
        index = 0;
    }
    if (count > done) std::memcpy(context->buffer + index, input + done, count - done);
}

void Md5Final(BYTE digest[16], Md5Context* context) {
    BYTE length[8];
    // The length must be taken before the padding goes in, because Md5Update counts the padding
    // bytes as well.
    for (int i = 0; i < 4; ++i) {
        length[i] = BYTE(context->count[0] >> (8 * i));
        length[i + 4] = BYTE(context->count[1] >> (8 * i));
    }
    static const BYTE kPadding[64] = {0x80};
    const size_t index = (context->count[0] >> 3) & 0x3F;
    // Fills up to 56 bytes modulo 64, leaving room for the 8 length bytes. With 3 bytes waiting it
    // adds 53; with 60 waiting the length no longer fits, so 60 more bytes run into a further
    // block. The result lies between 1 and 64, so the 0x80 byte is always added and kPadding is
    // long enough.
    const size_t padLength = index < 56 ? 56 - index : 120 - index;
    Md5Update(context, kPadding, padLength);
    Md5Update(context, length, 8);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            digest[i * 4 + j] = BYTE(context->state[i] >> (8 * j));
    std::memset(context, 0, sizeof *context);
}

void Md5HexOfBytes(const void* bytes, size_t count, std::wstring& out) {
    Md5Context context;
    Md5Init(&context);
    // A null pointer or a count of 0 skips the update and yields the digest of empty input.
    if (bytes && count) Md5Update(&context, bytes, count);
    BYTE digest[16];
    Md5Final(digest, &context);
    out = HexOfDigest(digest);
}

void Md5HexOfNarrowText(const char* text, std::wstring& out) {
    Md5HexOfBytes(text, text ? std::strlen(text) : 0, out);
}

void Md5HexOfText(std::wstring_view text, std::wstring& out) {
    const std::vector<uint8_t> units = vek::text::WideToUtf16Le(text);
    Md5HexOfBytes(units.data(), units.size(), out);
}

bool ParseMd5Hex(std::wstring_view text, BYTE out[16]) {
    if (text.size() != 32) return false;
    // Collected in a local array first, so that a bad digit late in the text leaves the caller's
    // bytes untouched.
    BYTE bytes[16];
    for (int i = 0; i < 16; ++i) {
        const int high = HexValue(text[i * 2]), low = HexValue(text[i * 2 + 1]);
        if (high < 0 || low < 0) return false;
        bytes[i] = BYTE(high << 4 | low);
    }
    std::memcpy(out, bytes, 16);
    return true;
}

} // namespace Yul
