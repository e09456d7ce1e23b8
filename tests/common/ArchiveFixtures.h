/*
 * Builds ZIP, ALZ and RAR archives and an enciphered container in memory as byte vectors, with
 * multi-byte fields written low byte first by the append helpers. A test fills member structs and
 * hands them to a builder, which compresses the data where the method asks for it, computes the
 * checksums and returns the whole archive. SplitAlz and Encipher take a finished stream and wrap
 * it further. The member structs can ask for headers that contradict the data, so broken archives
 * come from the same path as sound ones.
 */
#pragma once
// Archives built byte by byte from the published formats, for the cases that
// tools will not write (hostile names, links, broken checksums, ALZ and RAR,
// which no free tool writes) and for exact control over every header field.

#include "FixtureTools.h"

#include "common/Blowfish.h"

#include <bzlib.h>
#include <zlib.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace fixture {

inline uint32_t Crc32(const Bytes& data) {
    return static_cast<uint32_t>(crc32(0L, data.data(), static_cast<uInt>(data.size())));
}

inline Bytes RawDeflate(const Bytes& data) {
    // The zeroed structure leaves the allocator pointers null, which makes zlib use its own; they
    // must be set before deflateInit2.
    z_stream zs{};
    // Negative window bits drop the zlib header and trailer, leaving the bare deflate stream that
    // ZIP members hold.
    deflateInit2(&zs, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // Room for the worst case lets a single deflate call with Z_FINISH complete; total_out then
    // trims the buffer.
    Bytes out(deflateBound(&zs, static_cast<uLong>(data.size())) + 16);
    zs.next_in = const_cast<Bytef*>(data.data());
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

inline Bytes Bzip2(const Bytes& data) {
    // Incompressible input can grow, so the buffer gets one percent and 1024 bytes more: 1000
    // bytes of data get 2034. The call reads length as the capacity and overwrites it with the
    // size produced.
    unsigned int length = static_cast<unsigned int>(data.size() + data.size() / 100 + 1024);
    Bytes out(length);
    BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &length,
                             const_cast<char*>(reinterpret_cast<const char*>(data.data())),
                             static_cast<unsigned int>(data.size()), 9, 0, 0);
    out.resize(length);
    return out;
}

// Distinct, barely compressible bytes.
inline Bytes NoiseBytes(size_t count, uint32_t seed) {
    Bytes out(count);
    // The + 1 keeps seed 0 from giving a zero state, in which the shifts and xors below would stay
    // at zero forever. The same seed always yields the same bytes; seed 0 starts with 0x21.
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x);
    }
    return out;
}

inline Bytes TextBytes(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// ---- ZIP ------------------------------------------------------------------------------

struct ZipMember {
    std::string name; // stored bytes
    Bytes data;
    // Only 8 compresses; another number goes into the headers while the data is written as it is.
    uint16_t method = 8; // 0 stored, 8 deflated
    uint16_t flags = 0;
    uint32_t externalAttributes = 0x20;
    bool badCrc = false;
    bool descriptor = false; // sizes and CRC behind the data, zero in the local header
    bool descriptorSignature = true;
    // The compressed size fields shrink with the cut, so the headers match the bytes present and
    // only the stream itself ends early.
    size_t cutCompressed = 0; // bytes of compressed data left out
    std::optional<uint32_t> claimedSize; // uncompressed size written in place of the real one
};

// Each member goes to the output at once while its directory entry collects in a second buffer,
// because the central directory has to follow the last member.
inline Bytes BuildZip(const std::vector<ZipMember>& members) {
    Bytes out, central;
    for (const auto& m : members) {
        const Bytes packed = m.method == 8 ? RawDeflate(m.data) : m.data;
        const Bytes stored(packed.begin(),
                           packed.end() - static_cast<long>(std::min(m.cutCompressed, packed.size())));
        // The checksum covers the uncompressed data. Xor with a nonzero mask always changes it, so
        // badCrc can never match by chance.
        const uint32_t crc = Crc32(m.data) ^ (m.badCrc ? 0x5A5A5A5Au : 0);
        const uint16_t flags = static_cast<uint16_t>(m.flags | (m.descriptor ? 0x08 : 0));
        // Taken before the signature is appended, since the directory entry must point at the
        // first byte of the local header.
        const uint32_t offset = static_cast<uint32_t>(out.size());
        AppendU32(out, 0x04034B50);
        AppendU16(out, 20);
        AppendU16(out, flags);
        AppendU16(out, m.method);
        AppendU16(out, 0x6000);
        AppendU16(out, 0x5A8C);
        // With a descriptor the local header carries zeros, and the real values follow the data.
        // The central entry has them in both cases.
        AppendU32(out, m.descriptor ? 0 : crc);
        AppendU32(out, m.descriptor ? 0 : static_cast<uint32_t>(stored.size()));
        const uint32_t size = m.claimedSize.value_or(static_cast<uint32_t>(m.data.size()));
        AppendU32(out, m.descriptor ? 0 : size);
        AppendU16(out, static_cast<uint32_t>(m.name.size()));
        AppendU16(out, 0);
        Append(out, m.name);
        Append(out, stored);
        if (m.descriptor) {
            // The format lets a descriptor come with or without this signature, so readers have to
            // cope with both.
            if (m.descriptorSignature) AppendU32(out, 0x08074B50);
            AppendU32(out, crc);
            AppendU32(out, static_cast<uint32_t>(stored.size()));
            AppendU32(out, size);
        }
        AppendU32(central, 0x02014B50);
        // With a Unix host in the high byte, the upper half of the external attributes counts as a
        // file mode, which is what makes LinkAttributes work.
        AppendU16(central, 0x031E); // made on Unix
        AppendU16(central, 20);
        AppendU16(central, flags);
        AppendU16(central, m.method);
        AppendU16(central, 0x6000);
        AppendU16(central, 0x5A8C);
        AppendU32(central, crc);
        AppendU32(central, static_cast<uint32_t>(stored.size()));
        AppendU32(central, size);
        AppendU16(central, static_cast<uint32_t>(m.name.size()));
        AppendU16(central, 0);
        AppendU16(central, 0);
        AppendU16(central, 0);
        AppendU16(central, 0);
        AppendU32(central, m.externalAttributes);
        AppendU32(central, offset);
        Append(central, m.name);
    }
    // Must be read before the directory is appended, or it would point past it.
    const uint32_t centralOffset = static_cast<uint32_t>(out.size());
    Append(out, central);
    AppendU32(out, 0x06054B50);
    AppendU16(out, 0);
    AppendU16(out, 0);
    AppendU16(out, static_cast<uint32_t>(members.size()));
    AppendU16(out, static_cast<uint32_t>(members.size()));
    AppendU32(out, static_cast<uint32_t>(central.size()));
    AppendU32(out, centralOffset);
    // The length of the archive comment that follows. With it the end record no longer sits
    // exactly 22 bytes before the end, so a reader has to search backwards for its signature.
    AppendU16(out, 3);
    Append(out, "end");
    return out;
}

// A directory mode with 0755 permissions in the upper half and the DOS folder bit in the low byte:
// 0x41ED0010.
inline uint32_t FolderAttributes() {
    return (040755u << 16) | 0x10;
}
// A symbolic link mode in the upper half, 0xA1FF0000; the member's data then serves as the link's
// target.
inline uint32_t LinkAttributes() {
    return 0120777u << 16;
}

// ---- ALZ ------------------------------------------------------------------------------

struct AlzMember {
    std::string name; // stored bytes
    Bytes data;
    uint8_t method = 2; // 0 stored, 1 bzip2, 2 deflate
    // Shares a byte with the encryption bit and has only its upper four bits, so 15 is the largest
    // width that fits.
    unsigned width = 4; // bytes of each size field; 0 for none
    uint8_t attribute = 0x20;
    // Sets the flag and puts 12 filler bytes before the data; the data itself is not enciphered.
    bool encrypted = false;
    bool badCrc = false;
    size_t cutCompressed = 0;
};

// The logical stream of a one-volume archive.
inline Bytes BuildAlz(const std::vector<AlzMember>& members) {
    Bytes out;
    Append(out, "ALZ\x01");
    AppendU32(out, 0x0000000A);
    for (const auto& m : members) {
        // Width 0 leaves out the method, checksum and sizes below, so there must be no data
        // either.
        Bytes packed = m.width == 0    ? Bytes()
                       : m.method == 1 ? Bzip2(m.data)
                       : m.method == 2 ? RawDeflate(m.data)
                                       : m.data;
        // The cut is capped at the packed size, as the unsigned subtraction would otherwise wrap
        // to a huge length.
        packed.resize(packed.size() - std::min(m.cutCompressed, packed.size()));
        Append(out, "BLZ\x01");
        AppendU16(out, static_cast<uint32_t>(m.name.size()));
        out.push_back(m.attribute);
        AppendU32(out, 0x5A8C6000);
        // Width 4 with encryption gives 0x41.
        out.push_back(static_cast<uint8_t>((m.width << 4) | (m.encrypted ? 1 : 0)));
        out.push_back(0);
        if (m.width > 0) {
            out.push_back(m.method);
            out.push_back(0);
            AppendU32(out, Crc32(m.data) ^ (m.badCrc ? 1u : 0u));
            // Low byte first. Bytes past the eighth are written as zero because shifting a 64-bit
            // value by 64 or more is undefined. The packed size does not count the 12 encryption
            // bytes.
            for (unsigned i = 0; i < m.width; ++i)
                out.push_back(i < 8 ? static_cast<uint8_t>(static_cast<uint64_t>(packed.size()) >> (8 * i))
                                    : 0);
            for (unsigned i = 0; i < m.width; ++i)
                out.push_back(i < 8 ? static_cast<uint8_t>(static_cast<uint64_t>(m.data.size()) >> (8 * i))
                                    : 0);
        }
        Append(out, m.name);
        if (m.encrypted) Append(out, Bytes(12, 0x11));
        Append(out, packed);
    }
    Append(out, "CLZ\x01");
    Append(out, Bytes(12, 0));
    Append(out, "CLZ\x02");
    return out;
}

// Splits a logical stream over volumes: each volume but the first gets an
// 8-byte header, each but the last a 16-byte tail.
inline std::vector<Bytes> SplitAlz(const Bytes& stream, const std::vector<size_t>& pieceSizes) {
    std::vector<Bytes> volumes;
    size_t at = 0;
    // Runs once more than there are piece sizes, and the last volume takes the rest. The sizes
    // together must not exceed the stream. A 100-byte stream with {30, 50} gives pieces of 30, 50
    // and 20, in volumes of 46, 74 and 28 bytes.
    for (size_t i = 0; i <= pieceSizes.size(); ++i) {
        const size_t piece = i < pieceSizes.size() ? pieceSizes[i] : stream.size() - at;
        Bytes v;
        if (i > 0) Append(v, Bytes(8, 0xEE));
        v.insert(v.end(), stream.begin() + static_cast<long>(at),
                 stream.begin() + static_cast<long>(at + piece));
        if (i < pieceSizes.size()) Append(v, Bytes(16, 0xDD));
        volumes.push_back(v);
        at += piece;
    }
    return volumes;
}

// ---- RAR 4 ----------------------------------------------------------------------------

struct RarMember {
    std::string name;         // narrow name bytes
    std::wstring unicodeName; // when set, stored in the Unicode form too
    Bytes data;
    uint16_t flags = 0; // 0xE0 folder
    uint8_t hostOS = 2; // 2 Windows, 3 Unix
    uint32_t attributes = 0x20;
    bool badCrc = false;
};

inline Bytes RarBlock(uint8_t type, uint16_t flags, const Bytes& body) {
    Bytes rest;
    rest.push_back(type);
    AppendU16(rest, flags);
    // The header size counts its own seven fixed bytes: checksum 2, type 1, flags 2, size 2. A
    // six-byte body gives 13.
    AppendU16(rest, static_cast<uint32_t>(7 + body.size()));
    Append(rest, body);
    Bytes out;
    // Covers everything after the checksum field, cut to its low 16 bits.
    AppendU16(out, Crc32(rest) & 0xFFFF);
    Append(out, rest);
    return out;
}

// The Unicode form of a name: a high byte, then flag bytes whose two-bit codes
// (here always 2) say that a full 16-bit character follows.
inline Bytes RarUnicodeName(const std::wstring& name) {
    Bytes out{0};
    for (size_t i = 0; i < name.size(); i += 4) {
        const size_t group = std::min<size_t>(4, name.size() - i);
        // Codes fill the byte from the top, so four characters give 0xAA and a last group of two
        // gives 0xA0. The name "ab" becomes 00 A0 61 00 62 00.
        uint8_t flags = 0;
        for (size_t k = 0; k < group; ++k)
            flags |= static_cast<uint8_t>(2u << (6 - 2 * k));
        out.push_back(flags);
        for (size_t k = 0; k < group; ++k)
            AppendU16(out, static_cast<uint32_t>(name[i + k]));
    }
    return out;
}

inline Bytes BuildRar(const std::vector<RarMember>& members) {
    Bytes out;
    // The explicit length keeps the closing zero byte, at which a plain C string would stop.
    Append(out, std::string("Rar!\x1a\x07\x00", 7));
    Append(out, RarBlock(0x73, 0, Bytes(6, 0)));
    for (const auto& m : members) {
        Bytes name(m.name.begin(), m.name.end());
        // 0x8000 says that data follows the header, with its length in the body's first field.
        uint16_t flags = static_cast<uint16_t>(0x8000 | m.flags);
        if (!m.unicodeName.empty()) {
            flags |= 0x200;
            // The zero ends the narrow name and separates it from the Unicode form; the name size
            // below covers both and the zero.
            name.push_back(0);
            Append(name, RarUnicodeName(m.unicodeName));
        }
        Bytes body;
        // Packed and unpacked sizes are equal because members are only stored.
        AppendU32(body, static_cast<uint32_t>(m.data.size()));
        AppendU32(body, static_cast<uint32_t>(m.data.size()));
        body.push_back(m.hostOS);
        AppendU32(body, Crc32(m.data) ^ (m.badCrc ? 1u : 0u));
        AppendU32(body, 0x5A8C6000);
        body.push_back(29);
        body.push_back(0x30); // stored
        AppendU16(body, static_cast<uint32_t>(name.size()));
        AppendU32(body, m.attributes);
        Append(body, name);
        Append(out, RarBlock(0x74, flags, body));
        // Appended outside the block, so neither the header size nor the header checksum covers
        // the data.
        Append(out, m.data);
    }
    Append(out, RarBlock(0x7B, 0x4000, Bytes()));
    return out;
}

// ---- the enciphered container ---------------------------------------------------------------

inline Bytes Encipher(const Bytes& archive, const Bytes& keyHeader) {
    Bytes header = keyHeader;
    header.resize(40, 0);
    // The length goes in before the key is set, because the whole 40-byte header is the key. It is
    // the length without padding, so a reader can cut the padding off.
    PutU32(header, 20, static_cast<uint32_t>(archive.size()));
    Yul::BlowfishContext context;
    Yul::BlowfishSetKey(&context, header.data(), header.size());
    Bytes out = header;
    Bytes padded = archive;
    // Blowfish works on 8-byte blocks, so the end is filled with zeros: 13 bytes become 16.
    padded.resize((archive.size() + 7) / 8 * 8, 0);
    for (size_t at = 0; at < padded.size(); at += 8) {
        DWORD left, right;
        std::memcpy(&left, &padded[at], 4);
        std::memcpy(&right, &padded[at + 4], 4);
        Yul::BlowfishEncryptBlock(&context, &left, &right);
        AppendU32(out, left);
        AppendU32(out, right);
    }
    return out;
}

} // namespace fixture
