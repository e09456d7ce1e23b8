// MD5 against RFC 1321's test suite, Blowfish against the published vectors
// (read through the container's little-endian word order), CRC-32 check values.

#include "common/Blowfish.h"
#include "common/Crc32.h"
#include "common/Md5.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The tests here compare the digest, cipher and checksum functions with fixed expected values. MD5
// is run through its one-call helpers and through the Init, Update, Final sequence, with
// ParseMd5Hex turning the expected text into bytes for the comparison. Blowfish needs
// BlowfishSetKey on a context before a block is processed; encryption takes two words by pointer,
// while decryption rewrites an eight-byte block in place. CRC-32 is checked on fixed 64-byte
// blocks.
struct Md5Case {
    const char* input;
    const wchar_t* digest;
};

const Md5Case kRfc1321[] = {
    {"", L"d41d8cd98f00b204e9800998ecf8427e"},
    {"a", L"0cc175b9c0f1b6a831c399e269772661"},
    {"abc", L"900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", L"f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", L"c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", L"d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     L"57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5, Rfc1321SuiteThroughEveryEntryPoint) {
    for (const Md5Case& c : kRfc1321) {
        std::wstring hex;
        Yul::Md5HexOfNarrowText(c.input, hex);
        EXPECT_EQ(hex, c.digest) << c.input;
        Yul::Md5HexOfBytes(c.input, std::strlen(c.input), hex);
        EXPECT_EQ(hex, c.digest) << c.input;
        // Fed in uneven pieces, crossing the 64-byte blocks at odd places.
        Yul::Md5Context context;
        Yul::Md5Init(&context);
        const size_t length = std::strlen(c.input);
        // The 80-byte input goes in as eleven pieces of 7 and one of 3; the tenth covers bytes 63
        // to 69 and so straddles the first block boundary. For the empty input the loop does not
        // run, and Final follows Init directly.
        for (size_t at = 0; at < length; at += 7)
            Yul::Md5Update(&context, c.input + at, std::min<size_t>(7, length - at));
        BYTE digest[16];
        Yul::Md5Final(digest, &context);
        BYTE expected[16];
        ASSERT_TRUE(Yul::ParseMd5Hex(c.digest, expected));
        EXPECT_EQ(std::memcmp(digest, expected, 16), 0) << c.input;
    }
}

TEST(Md5, FinalClearsTheContextAndLongInputsCountBits) {
    Yul::Md5Context context;
    Yul::Md5Init(&context);
    // A million bytes are 8,000,000 bits, far more than a 16-bit counter holds. They also fill
    // exactly 15,625 blocks of 64, so the padding needs a whole block of its own.
    const std::string million(1000000, 'a');
    Yul::Md5Update(&context, million.data(), million.size());
    BYTE digest[16];
    Yul::Md5Final(digest, &context);
    BYTE expected[16];
    ASSERT_TRUE(Yul::ParseMd5Hex(L"7707d6ae4e027c70eea2a935c2296f21", expected));
    EXPECT_EQ(std::memcmp(digest, expected, 16), 0);
    // Final leaves the context all zero, which is not MD5's starting state, so a context needs
    // Md5Init again before it is reused.
    const Yul::Md5Context zero{};
    EXPECT_EQ(std::memcmp(&context, &zero, sizeof zero), 0);
}

TEST(Md5, WideTextHashesItsUtf16Units) {
    std::wstring wide, narrow, bytes;
    Yul::Md5HexOfText(L"abc", wide);
    Yul::Md5HexOfNarrowText("abc", narrow);
    // Each unit is given low byte first and no terminator is included, so the hash must cover six
    // bytes for three characters.
    const BYTE units[] = {0x61, 0, 0x62, 0, 0x63, 0};
    Yul::Md5HexOfBytes(units, sizeof units, bytes);
    EXPECT_EQ(wide, bytes);
    EXPECT_NE(wide, narrow);
    // A character outside the BMP is a surrogate pair on the wire.
    Yul::Md5HexOfText(L"\U0001F600", wide);
    // U+1F600 less 0x10000 is 0xF600; its upper ten bits give 0xD83D and its lower ten 0xDE00,
    // each stored low byte first.
    const BYTE pair[] = {0x3D, 0xD8, 0x00, 0xDE};
    Yul::Md5HexOfBytes(pair, sizeof pair, bytes);
    EXPECT_EQ(wide, bytes);
}

TEST(Md5, ParseRefusesWrongLengthsAndNonHexWithoutWriting) {
    BYTE out[16];
    // The fill value exposes a partial write: the third string has 31 good digits before its "g",
    // so a parser that stored bytes as it went would fail the loop below.
    std::memset(out, 0xAA, sizeof out);
    EXPECT_FALSE(Yul::ParseMd5Hex(std::wstring(31, L'0'), out));
    EXPECT_FALSE(Yul::ParseMd5Hex(std::wstring(33, L'0'), out));
    EXPECT_FALSE(Yul::ParseMd5Hex(L"0123456789abcdef0123456789abcdeg", out));
    for (BYTE b : out)
        EXPECT_EQ(b, 0xAA);
    // Upper-case and lower-case digits are mixed to show that both are accepted, and the first
    // pair of digits becomes byte 0.
    ASSERT_TRUE(Yul::ParseMd5Hex(L"00FF10a0000000000000000000000001", out));
    EXPECT_EQ(out[0], 0x00);
    EXPECT_EQ(out[1], 0xFF);
    EXPECT_EQ(out[2], 0x10);
    EXPECT_EQ(out[3], 0xA0);
    EXPECT_EQ(out[15], 0x01);
}

// Published vectors: key, plaintext and ciphertext as big-endian hex words.
struct BlowfishCase {
    uint64_t key, plain, cipher;
};

const BlowfishCase kBlowfish[] = {
    {0x0000000000000000ull, 0x0000000000000000ull, 0x4EF997456198DD78ull},
    {0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull, 0x51866FD5B85ECB8Aull},
    {0x3000000000000000ull, 0x1000000000000001ull, 0x7D856F9A613063F2ull},
    {0x1111111111111111ull, 0x1111111111111111ull, 0x2466DD878B963C9Dull},
    {0x0123456789ABCDEFull, 0x1111111111111111ull, 0x61F9C3802281B096ull},
    {0xFEDCBA9876543210ull, 0x0123456789ABCDEFull, 0x0ACEAB0FC6A0A28Dull},
};

// Writes the highest byte first, the order in which Blowfish reads a key: 0x0123456789ABCDEF gives
// out[0] = 0x01 and out[7] = 0xEF.
void KeyBytes(uint64_t key, BYTE out[8]) {
    for (int i = 0; i < 8; ++i)
        out[i] = BYTE(key >> (56 - 8 * i));
}

TEST(Blowfish, PublishedVectorsEncrypt) {
    for (const BlowfishCase& c : kBlowfish) {
        BYTE key[8];
        KeyBytes(c.key, key);
        Yul::BlowfishContext context;
        Yul::BlowfishSetKey(&context, key, sizeof key);
        DWORD left = DWORD(c.plain >> 32), right = DWORD(c.plain);
        Yul::BlowfishEncryptBlock(&context, &left, &right);
        EXPECT_EQ(left, DWORD(c.cipher >> 32)) << std::hex << c.key;
        EXPECT_EQ(right, DWORD(c.cipher)) << std::hex << c.key;
    }
}

TEST(Blowfish, DecryptReadsTwoLittleEndianWordsLeftFirst) {
    for (const BlowfishCase& c : kBlowfish) {
        BYTE key[8];
        KeyBytes(c.key, key);
        Yul::BlowfishContext context;
        Yul::BlowfishSetKey(&context, key, sizeof key);
        const DWORD left = DWORD(c.cipher >> 32), right = DWORD(c.cipher);
        BYTE block[8];
        // Each half is stored low byte first, so the cipher 0x4EF997456198DD78 becomes 45 97 F9 4E
        // 78 DD 98 61. Writing the 64-bit value straight through in either byte order would swap
        // the halves or the bytes within them.
        for (int i = 0; i < 4; ++i) {
            block[i] = BYTE(left >> (8 * i));
            block[4 + i] = BYTE(right >> (8 * i));
        }
        Yul::BlowfishDecryptBlock(&context, block);
        const DWORD plainLeft = DWORD(c.plain >> 32), plainRight = DWORD(c.plain);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(block[i], BYTE(plainLeft >> (8 * i))) << std::hex << c.key;
            EXPECT_EQ(block[4 + i], BYTE(plainRight >> (8 * i))) << std::hex << c.key;
        }
    }
}

TEST(Blowfish, KeyBytesAreUsedCyclically) {
    // An 8-byte key and the same key twice give the same schedule.
    const BYTE shortKey[] = {1, 2, 3, 4, 5, 6, 7, 8};
    const BYTE doubled[] = {1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8};
    Yul::BlowfishContext a, b;
    Yul::BlowfishSetKey(&a, shortKey, sizeof shortKey);
    Yul::BlowfishSetKey(&b, doubled, sizeof doubled);
    // The schedule takes 72 key bytes, 18 words of four. Both keys repeat into the same stream, so
    // the contexts must match in full.
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    // An empty key is accepted (no division by its length) and still mixes the tables.
    Yul::BlowfishContext empty;
    Yul::BlowfishSetKey(&empty, nullptr, 0);
    EXPECT_NE(empty.P[0], 0x243F6A88u);
}

TEST(Crc32, SixtyFourByteBlocks) {
    BYTE counting[64];
    for (int i = 0; i < 64; ++i)
        counting[i] = BYTE(i);
    EXPECT_EQ(Yul::Crc32Of64Bytes(counting), 0x100ECE8Cu);
    // What the settings store checks: the 32 UTF-16 characters of an MD5 text.
    const char* hex = "0123456789abcdef0123456789abcdef";
    BYTE units[64];
    // Each character becomes its code followed by a zero byte, "0" being 30 00, so 32 characters
    // fill the 64-byte block exactly and leave no room for a terminator.
    for (int i = 0; i < 32; ++i) {
        units[2 * i] = BYTE(hex[i]);
        units[2 * i + 1] = 0;
    }
    EXPECT_EQ(Yul::Crc32Of64Bytes(units), 0x310D8B45u);
    EXPECT_EQ(Yul::Crc32Of64Bytes(nullptr), 0u);
}

} // namespace
