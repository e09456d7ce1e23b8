// The MP4 box tree: box headers, the per-type readers, the movie header
// behind the media data, the compressed movie header and path lookups.

#include "filters/ynf/Mp4Reader.h"

#include "filters/ynf/YHttpAsyncFile.h"
#include "filters/ynf/YHttpCacheFile.h"
#include "filters/ynf/YMemoryFile.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <unordered_map>

namespace vek::ynf {

namespace mp4 {

namespace {

// The resource position the next Read starts at (a cache file's own position
// counts from its download's start offset).
uint64_t boxtreeFilePosition(YFileBase& file) {
    // With a start offset of 1000000 and a cache position of 24, the result is 1000024. Box
    // positions are stored on this scale, and later seeks use them as they are.
    if (file.Kind() == YFileBase::kHttpCache) {
        auto& cache = static_cast<YHttpCacheFile&>(file);
        return uint64_t(cache.GetStartOffset()) + cache.Tell();
    }
    return file.Tell();
}

// A walk over a box's bytes that never reads past them.
struct BoxCursor {
    // The pointer and the count move together. A multi-byte read that does not fit returns 0 and
    // empties the cursor, so the reads after it also give 0 instead of misaligned values. Callers
    // use Has first wherever a short box must be refused.
    const uint8_t* p;
    size_t left;
    bool Has(size_t n) const { return left >= n; }
    void Skip(size_t n) {
        n = std::min(n, left);
        p += n;
        left -= n;
    }
    uint32_t U8() { return Has(1) ? (--left, *p++) : 0; }
    uint32_t U16() {
        if (!Has(2)) return left = 0, 0;
        const uint32_t v = ReadBE16(p);
        Skip(2);
        return v;
    }
    uint32_t U24() {
        if (!Has(3)) return left = 0, 0;
        const uint32_t v = ReadBE24(p);
        Skip(3);
        return v;
    }
    uint32_t U32() {
        if (!Has(4)) return left = 0, 0;
        const uint32_t v = ReadBE32(p);
        Skip(4);
        return v;
    }
    uint64_t U64() {
        if (!Has(8)) return left = 0, 0;
        const uint64_t v = ReadBE64(p);
        Skip(8);
        return v;
    }
    uint32_t Fourcc() {
        if (!Has(4)) return left = 0, 0;
        // Types are read little-endian to match the values Fourcc() builds, while the numbers in a
        // box are big-endian.
        const uint32_t v = ReadLE32(p);
        Skip(4);
        return v;
    }
};

// What the readers share during one walk: the source, whose position they move, and the size that
// ReadWholeBox checks box sizes against. For an inflated movie header both describe the memory
// file.
struct TreeContext {
    YFileBase& file;
    uint64_t resourceSize;
};

using BoxReader = bool (*)(TreeContext&, Mp4Box&, int depth);

// Declared ahead because the container readers call back into these two for their children.
bool ReadBox(TreeContext& ctx, Mp4Box& node, Mp4Box* parent, int depth);
int ReadContainerChildren(TreeContext& ctx, Mp4Box& box, int depth);

// Fetches the longest header in one read: 8 bytes of size and type, 8 of large size and 16 of UUID
// make 32. Fewer are accepted near the end of the data as long as the fields this box uses have
// arrived.
bool ReadBoxHeader(TreeContext& ctx, Mp4Box& box) {
    const uint64_t p = boxtreeFilePosition(ctx.file);
    uint8_t h[32];
    const DWORD got = ReadWithWait(ctx.file, h, sizeof h);
    if (got < 8) return false;
    // Back to the box's start, since the read went past the header into the payload or even the
    // next box.
    ctx.file.Seek(p);
    box.position = p;
    box.shortSize = ReadBE32(h);
    box.type = ReadLE32(h + 4);
    size_t uuidAt = 8;
    // A short size of 1 means that the real size follows the type as 64 bits, which also moves a
    // UUID from offset 8 to offset 16.
    if (box.shortSize == 1) {
        if (got < 16) return false;
        box.size = ReadBE64(h + 8);
        uuidAt = 16;
    } else {
        box.size = box.shortSize;
    }
    if (box.type == Fourcc("uuid")) {
        if (got < uuidAt + 16) return false;
        std::memcpy(box.uuid, h + uuidAt, 16);
    }
    return true;
}

// The whole box (header included); false when it is larger than the resource
// or our bound, or when it does not arrive whole.
bool ReadWholeBox(TreeContext& ctx, const Mp4Box& box, std::vector<uint8_t>& bytes) {
    // Both bounds are checked before the buffer is allocated, so a damaged size field cannot ask
    // for more memory than the resource could fill.
    if (box.size > YMp4ReadHandler::kMaxTableBox || box.size > ctx.resourceSize) return false;
    try {
        bytes.resize(size_t(box.size));
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (ctx.file.Seek(box.position) == kBadPosition) return false;
    if (ReadWithWait(ctx.file, bytes.data(), DWORD(box.size)) != box.size) return false;
    return true;
}

// The payload of the whole box as a cursor (bytes holds the storage).
bool PayloadOf(TreeContext& ctx, const Mp4Box& box, std::vector<uint8_t>& bytes, BoxCursor& c) {
    // The cursor points into bytes, so the caller must keep that vector alive and unchanged for as
    // long as it reads.
    if (!ReadWholeBox(ctx, box, bytes)) return false;
    const size_t header = box.HeaderLength();
    if (bytes.size() < header) return false;
    c = BoxCursor{bytes.data() + header, bytes.size() - header};
    return true;
}

// Reads children from the payload offset; the container succeeds with none when it is too short.
int ReadChildrenFrom(TreeContext& ctx, Mp4Box& box, uint64_t payloadOffset, int depth) {
    const uint64_t from = box.position + box.HeaderLength() + payloadOffset;
    // One child needs at least its 8-byte header. An "stsd" with an 8-byte header and its 8 bytes
    // of version, flags and count must therefore be 24 bytes long before a child is looked for.
    if (box.size < box.HeaderLength() + payloadOffset + 8) return 1;
    if (ctx.file.Seek(from) != from) return 0;
    // The depth grows here, once per nesting level, and ReadContainerChildren checks it against
    // kMaxDepth; without that step a chain of nested boxes would recurse without a bound.
    return ReadContainerChildren(ctx, box, depth + 1);
}

// A container with no more than 8 bytes of payload counts as empty and succeeds. A result of 0
// from its children makes the reader fail, and the parent then drops this box together with what
// was read below it.
bool ReadContainer(TreeContext& ctx, Mp4Box& box, int depth) {
    if (box.size <= uint64_t(box.HeaderLength()) + 8) return true;
    return ReadChildrenFrom(ctx, box, 0, depth) != 0;
}

bool ReadBox_ftyp(TreeContext& ctx, Mp4Box& box, int) {
    std::vector<uint8_t> bytes;
    BoxCursor c{};
    // The brands fill the rest of the payload, so their number follows from the box size; one to
    // three leftover bytes are ignored.
    if (!PayloadOf(ctx, box, bytes, c)) return false;
    auto rec = std::make_unique<Mp4Ftyp>();
    rec->majorBrand = c.Fourcc();
    rec->minorVersion = c.U32();
    while (c.Has(4)) rec->brands.push_back(c.Fourcc());
    box.data = std::move(rec);
    return true;
}

bool ReadBox_timeHeader(TreeContext& ctx, Mp4Box& box, int) { // "mvhd", "mdhd"
    std::vector<uint8_t> bytes;
    BoxCursor c{};
    if (!PayloadOf(ctx, box, bytes, c)) return false;
    auto rec = std::make_unique<Mp4TimeHeader>();
    rec->version = c.U8();
    c.Skip(3);
    // Version 1 holds two 64-bit dates, a 32-bit timescale and a 64-bit duration, 28 bytes in all;
    // version 0 has 32 bits for each of the four, 16 bytes. The dates are skipped.
    if (rec->version == 1) {
        if (!c.Has(28)) return false;
        c.Skip(16);
        rec->timescale = c.U32();
        rec->duration = c.U64();
    } else {
        if (!c.Has(16)) return false;
        c.Skip(8);
        rec->timescale = c.U32();
        rec->duration = c.U32();
    }
    box.data = std::move(rec);
    return true;
}

bool ReadBox_tkhd(TreeContext& ctx, Mp4Box& box, int) {
    std::vector<uint8_t> bytes;
    BoxCursor c{};
    if (!PayloadOf(ctx, box, bytes, c)) return false;
    auto rec = std::make_unique<Mp4Tkhd>();
    rec->version = c.U8();
    c.Skip(3);
    // The bytes needed after version and flags. Version 0 has 20 bytes of dates, track ID,
    // reserved field and duration, then 52 of layout fields and matrix, then 8 of width and
    // height, together 80; version 1 widens two dates and the duration by 4 bytes each, which
    // gives 92.
    const size_t need = rec->version == 1 ? 92 : 80;
    if (!c.Has(need)) return false;
    c.Skip(rec->version == 1 ? 16 : 8);
    rec->trackId = c.U32();
    c.Skip(rec->version == 1 ? 4 + 8 : 4 + 4);
    c.Skip(8 + 2 + 2 + 2 + 2 + 36);
    // Width and height are kept as the file's 16.16 fixed-point values: 640 pixels are stored as
    // 41943040, so a user must shift right by 16.
    rec->width = c.U32();
    rec->height = c.U32();
    box.data = std::move(rec);
    return true;
}

bool ReadBox_hdlr(TreeContext& ctx, Mp4Box& box, int) {
    std::vector<uint8_t> bytes;
    BoxCursor c{};
    if (!PayloadOf(ctx, box, bytes, c)) return false;
    if (!c.Has(12)) return false;
    auto rec = std::make_unique<Mp4Hdlr>();
    c.Skip(4);
    rec->preDefined = c.U32();
    rec->handlerType = c.Fourcc();
    // The name ends at the first zero byte or at the payload's end, so a name without a terminator
    // is not read past the box.
    const char* text = reinterpret_cast<const char*>(c.p);
    rec->name.assign(text, strnlen(text, c.left));
    box.data = std::move(rec);
    return true;
}

// Reads just the header and the 8 bytes behind it, not the whole box, because the children are
// read from the file by their own readers.
bool ReadBox_entries(TreeContext& ctx, Mp4Box& box, int depth) { // "dref", "stsd"
    std::vector<uint8_t> head(box.HeaderLength() + 8);
    if (box.size < head.size()) return false;
    if (ctx.file.Seek(box.position) == kBadPosition) return false;
    if (ReadWithWait(ctx.file, head.data(), DWORD(head.size())) != head.size()) return false;
    auto rec = std::make_unique<Mp4Entries>();
    const uint8_t* p = head.data() + box.HeaderLength();
    rec->version = p[0];
    rec->flags = ReadBE24(p + 1);
    rec->count = ReadBE32(p + 4);
    box.data = std::move(rec);
    // The result is left aside on purpose of keeping the box: entries that cannot be read leave it
    // with its count and the children read so far.
    ReadChildrenFrom(ctx, box, 8, depth);
    return true;
}

// Pairs of 32-bit values: "stts" (no bound on its count but the bytes), "ctts", "stsh".
bool ReadPairs(TreeContext& ctx, Mp4Box& box, bool bounded) {
    std::vector<uint8_t> bytes;
    BoxCursor c{};
    if (!PayloadOf(ctx, box, bytes, c)) return false;
    c.Skip(4);
    if (!c.Has(4)) return false;
    const uint32_t count = c.U32();
    if (bounded && count >= YMp4ReadHandler::kMaxTableCount) return false;
    auto rec = std::make_unique<Mp4Pairs>();
    // The count in the file is cut to the pairs whose bytes are present, which also bounds the
    // reservations: a count of 1000 with 80 bytes left gives 10 pairs.
    const size_t n = std::min<size_t>(count, c.left / 8);
    rec->first.reserve(n);
    rec->second.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        rec->first.push_back(c.U32());
        rec->second.push_back(c.U32());
    }
    box.data = std::move(rec);
    return true;
}
bool ReadBox_stts(TreeContext& ctx, Mp4Box& box, int) {
    return ReadPairs(ctx, box, false);
}
bool ReadBox_pairs(TreeContext& ctx, Mp4Box& box, int) {
    return ReadPairs(ctx, box, true);
}

bool ReadBox_stsz(TreeContext& ctx, Mp4Box& box, int) {
    std::vector<uint8_t> bytes;
    BoxCursor c{};
    if (!PayloadOf(ctx, box, bytes, c)) return false;
    c.Skip(4);
    if (!c.Has(8)) return false;
    auto rec = std::make_unique<Mp4Stsz>();
    rec->sampleSize = c.U32();
    rec->sampleCount = c.U32();
    if (rec->sampleCount >= YMp4ReadHandler::kMaxTableCount) return false;
    // A nonzero sample size applies to all samples, and the file then has no table, so sizes stays
    // empty. With a table, sizes may hold fewer entries than sampleCount when the box is short, so
    // index it by its own size.
    if (rec->sampleSize == 0) {
        const size_t n = std::min<size_t>(rec->sampleCount, c.left / 4);
        rec->sizes.reserve(n);
        for (size_t i = 0; i < n; ++i) rec->sizes.push_back(c.U32());
    }
    box.data = std::move(rec);
    return true;
}

bool ReadBox_stsc(TreeContext& ctx, Mp4Box& box, int) {
    std::vector<uint8_t> bytes;
    BoxCursor c{};
    if (!PayloadOf(ctx, box, bytes, c)) return false;
    c.Skip(4);
    if (!c.Has(4)) return false;
    const uint32_t count = c.U32();
    if (count >= YMp4ReadHandler::kMaxTableCount) return false;
    auto rec = std::make_unique<Mp4Stsc>();
    // An entry is three 32-bit values, 12 bytes. The three vectors grow together, so one index
    // addresses the same entry in each, and the numbers are kept as the file stores them.
    const size_t n = std::min<size_t>(count, c.left / 12);
    for (size_t i = 0; i < n; ++i) {
        rec->firstChunk.push_back(c.U32());
        rec->samplesPerChunk.push_back(c.U32());
        rec->descIndex.push_back(c.U32());
    }
    box.data = std::move(rec);
    return true;
}

bool ReadBox_chunkOffsets(TreeContext& ctx, Mp4Box& box, int) {
    std::vector<uint8_t> bytes;
    BoxCursor c{};
    if (!PayloadOf(ctx, box, bytes, c)) return false;
    c.Skip(4);
    if (!c.Has(4)) return false;
    const uint32_t count = c.U32();
    if (count >= YMp4ReadHandler::kMaxTableCount) return false;
    // "stco" and "co64" differ just in the width of an offset, 4 or 8 bytes, and both end up in
    // the same record, so users need not know which one the file had.
    const bool wide = box.type == Fourcc("co64");
    auto rec = std::make_unique<Mp4ChunkOffsets>();
    const size_t n = std::min<size_t>(count, c.left / (wide ? 8 : 4));
    rec->offsets.reserve(n);
    for (size_t i = 0; i < n; ++i) rec->offsets.push_back(wide ? c.U64() : c.U32());
    box.data = std::move(rec);
    return true;
}

bool ReadBox_stss(TreeContext& ctx, Mp4Box& box, int) {
    std::vector<uint8_t> bytes;
    BoxCursor c{};
    if (!PayloadOf(ctx, box, bytes, c)) return false;
    c.Skip(4);
    if (!c.Has(4)) return false;
    const uint32_t count = c.U32();
    if (count >= YMp4ReadHandler::kMaxTableCount) return false;
    auto rec = std::make_unique<Mp4Stss>();
    const size_t n = std::min<size_t>(count, c.left / 4);
    rec->samples.reserve(n);
    // The file numbers samples from 1 and this list from 0: a stored 1, 31, 61 becomes 0, 30, 60.
    for (size_t i = 0; i < n; ++i) rec->samples.push_back(c.U32() - 1);
    box.data = std::move(rec);
    return true;
}

bool ReadBox_elst(TreeContext& ctx, Mp4Box& box, int) {
    std::vector<uint8_t> bytes;
    BoxCursor c{};
    if (!PayloadOf(ctx, box, bytes, c)) return false;
    const uint32_t version = c.U8();
    c.Skip(3);
    if (!c.Has(4)) return false;
    const uint32_t count = c.U32();
    if (count >= YMp4ReadHandler::kMaxTableCount) return false;
    auto rec = std::make_unique<Mp4Elst>();
    // An entry is duration, media time and rate: 8 + 8 + 4 bytes in version 1 and 4 + 4 + 4 in
    // version 0. The loop stops at the first entry that is not there in full, whatever the count
    // says.
    const size_t each = version == 1 ? 20 : 12;
    for (size_t i = 0; i < count && c.Has(each); ++i) {
        rec->segmentDuration.push_back(version == 1 ? c.U64() : c.U32());
        rec->mediaTime.push_back(version == 1 ? int64_t(c.U64()) : int64_t(c.U32()));
        rec->rate.push_back(c.U32());
    }
    box.data = std::move(rec);
    return true;
}

// Boxes whose values nothing uses: their payload is kept; counted ones keep the count bound.
bool ReadBox_payload(TreeContext& ctx, Mp4Box& box, int) {
    std::vector<uint8_t> bytes;
    BoxCursor c{};
    if (!PayloadOf(ctx, box, bytes, c)) return false;
    // The count lies behind the 4 bytes of version and flags. It is read without moving the
    // cursor, so the bytes kept below still begin with both.
    if (box.type == Fourcc("padb")) {
        if (!c.Has(8)) return false;
        if (ReadBE32(c.p + 4) >= YMp4ReadHandler::kMaxTableCount) return false;
    }
    auto rec = std::make_unique<Mp4Bytes>();
    rec->bytes.assign(c.p, c.p + c.left);
    box.data = std::move(rec);
    return true;
}

// Walks the nested MPEG-4 descriptors: tag 3 is the elementary stream, tag 4 the decoder
// configuration and tag 5 the decoder specific info. A box that starts directly with tag 4 is
// accepted too. If the configuration is missing or cut short, the record is still stored, with
// hasConfig left unset.
bool ReadBox_esds(TreeContext& ctx, Mp4Box& box, int) {
    std::vector<uint8_t> bytes;
    BoxCursor c{};
    if (!PayloadOf(ctx, box, bytes, c)) return false;
    c.Skip(4);
    auto rec = std::make_unique<Mp4Esds>();
    uint32_t tag = c.U8();
    if (tag == 3) {
        uint32_t left = uint32_t(std::min<size_t>(c.left, 0xFFFFFFFFu));
        const uint8_t* p = c.p;
        // The call moves p past the length bytes, and the skip below brings the cursor to the same
        // place. The length itself is not used for tags 3 and 4, whose fields are read in their
        // fixed order.
        ReadDescriptorLength(p, left);
        c.Skip(size_t(p - c.p));
        rec->esId = uint16_t(c.U16());
        const uint32_t flags = c.U8();
        // Three flag bits announce optional fields that must be stepped over to reach the next
        // tag: a 16-bit stream ID, a text preceded by its length byte, and a 16-bit clock
        // reference ID.
        if (flags & 0x80) c.U16();
        if (flags & 0x40) c.Skip(c.U8());
        if (flags & 0x20) c.U16();
        tag = c.U8();
    }
    if (tag == 4 && c.left) {
        uint32_t left = uint32_t(std::min<size_t>(c.left, 0xFFFFFFFFu));
        const uint8_t* p = c.p;
        ReadDescriptorLength(p, left);
        c.Skip(size_t(p - c.p));
        // The fixed part of the configuration: object type 1, stream type 1, buffer size 3 and two
        // bit rates of 4 bytes each, 13 in all.
        if (c.Has(13)) {
            rec->hasConfig = true;
            rec->objectType = uint8_t(c.U8());
            // The stream type is the upper six bits of its byte: 0x15 gives 5.
            rec->streamType = uint8_t(c.U8() >> 2);
            rec->bufferSize = c.U24();
            rec->maxBitrate = c.U32();
            rec->avgBitrate = c.U32();
            if (c.U8() == 5) {
                left = uint32_t(std::min<size_t>(c.left, 0xFFFFFFFFu));
                p = c.p;
                const uint32_t length = ReadDescriptorLength(p, left);
                c.Skip(size_t(p - c.p));
                // A length past the box gives no decoder specific info: the decoder reads all of it.
                if (length <= c.left) rec->specific.assign(c.p, c.p + length);
            }
        }
    }
    box.data = std::move(rec);
    return true;
}

bool ReadBox_dcom(TreeContext& ctx, Mp4Box& box, int) {
    std::vector<uint8_t> bytes;
    BoxCursor c{};
    if (!PayloadOf(ctx, box, bytes, c) || !c.Has(4)) return false;
    auto rec = std::make_unique<Mp4Dcom>();
    rec->algorithm = c.Fourcc();
    box.data = std::move(rec);
    return true;
}

// The payload is a 32-bit uncompressed size and then the zlib data. It is kept compressed here;
// InflateCompressedMovie unpacks it once the whole tree has been read.
bool ReadBox_cmvd(TreeContext& ctx, Mp4Box& box, int) {
    std::vector<uint8_t> bytes;
    BoxCursor c{};
    if (!PayloadOf(ctx, box, bytes, c) || !c.Has(4)) return false;
    auto rec = std::make_unique<Mp4Cmvd>();
    rec->uncompressedSize = c.U32();
    rec->compressed.assign(c.p, c.p + c.left);
    box.data = std::move(rec);
    return true;
}

bool ReadBox_decoderConfig(TreeContext& ctx, Mp4Box& box, int) {
    std::vector<uint8_t> bytes;
    BoxCursor c{};
    if (!PayloadOf(ctx, box, bytes, c) || !c.Has(6)) return false;
    auto rec = std::make_unique<Mp4DecoderConfig>();
    // The record takes the first 6 bytes; a longer payload is accepted and its rest dropped.
    std::memcpy(rec->record, c.p, 6);
    box.data = std::move(rec);
    return true;
}

bool ReadBox_avcC(TreeContext& ctx, Mp4Box& box, int) {
    std::vector<uint8_t> bytes;
    BoxCursor c{};
    if (!PayloadOf(ctx, box, bytes, c)) return false;
    auto rec = std::make_unique<Mp4Bytes>();
    // The payload is kept byte for byte and not parsed here.
    rec->bytes.assign(c.p, c.p + c.left);
    box.data = std::move(rec);
    return true;
}

bool ReadBox_dac3(TreeContext& ctx, Mp4Box& box, int) {
    std::vector<uint8_t> bytes;
    BoxCursor c{};
    if (!PayloadOf(ctx, box, bytes, c) || !c.Has(3)) return false;
    // The 24 bits hold, from the top, fields of 2, 5, 3, 3, 1 and 5 bits, with the last 5 bits
    // unused. The bytes 10 3D C0 give fscod 0, bsid 8, bsmod 0, acmod 7, lfeon 1 and bitRateCode
    // 14.
    const uint32_t v = c.U24();
    auto rec = std::make_unique<Mp4Dac3>();
    rec->fscod = uint8_t(v >> 22);
    rec->bsid = uint8_t((v >> 17) & 0x1F);
    rec->bsmod = uint8_t((v >> 14) & 7);
    rec->acmod = uint8_t((v >> 11) & 7);
    rec->lfeon = uint8_t((v >> 10) & 1);
    rec->bitRateCode = uint8_t((v >> 5) & 0x1F);
    box.data = std::move(rec);
    return true;
}

// Leaves the payload unread, which matters for media data of any size. The exception is a
// top-level "free" box whose first child is a "cmov" or "mvhd": it holds a movie header and is
// read as a container. Failing to peek into the box is no error, and it then stays a plain skipped
// box.
bool ReadBox_skip(TreeContext& ctx, Mp4Box& box, int depth) {
    if (box.type != Fourcc("free") || !box.parent || box.parent->type != Fourcc("root")) return true;
    uint8_t head[44];
    if (ctx.file.Seek(box.position) == kBadPosition) return true;
    const DWORD got = ReadWithWait(ctx.file, head, sizeof head);
    const uint32_t header = box.HeaderLength();
    if (got < header + 12 || box.size < header + 12) return true;
    // The first child's size takes the 4 bytes after this box's header, so its type stands at
    // header + 4.
    const uint32_t inner = ReadLE32(head + header + 4);
    if (inner != Fourcc("cmov") && inner != Fourcc("mvhd")) return true;
    // The new type lets path lookups find this header as "/foov", apart from a real "/moov".
    box.type = Fourcc("foov");
    return ReadContainer(ctx, box, depth);
}

bool ReadBox_cmov(TreeContext& ctx, Mp4Box& box, int depth) {
    box.data = std::make_unique<Mp4Bytes>();
    // Children are read just below a movie header; anywhere else the box is kept as a leaf.
    if (!box.parent || (box.parent->type != Fourcc("moov") && box.parent->type != Fourcc("foov"))) return true;
    return ReadContainer(ctx, box, depth);
}

bool ReadBox_sample(TreeContext& ctx, Mp4Box& box, int depth, bool audio) {
    std::vector<uint8_t> bytes;
    BoxCursor c{};
    if (!PayloadOf(ctx, box, bytes, c)) return false;
    auto rec = std::make_unique<Mp4SampleEntry>();
    rec->audio = audio;
    // The fixed fields of a sample entry take 28 bytes for audio and 78 for video, counted from
    // the payload's start. This one check covers the reads below, including the 32-byte compressor
    // name; the extra fields of version 1 audio are checked on their own.
    if (!c.Has(audio ? 28 : 78)) return false;
    c.Skip(6);
    rec->dataRefIndex = uint16_t(c.U16());
    // The description starts at the version field, 8 bytes into the payload, and runs to the end
    // of the box. The copy in box.extra therefore also holds the raw bytes of the child boxes.
    const uint8_t* description = c.p;
    const size_t descriptionLength = c.left;
    rec->version = uint16_t(c.U16());
    rec->revision = uint16_t(c.U16());
    rec->vendor = c.U32();
    uint64_t childOffset = 78;
    if (audio) {
        rec->channels = uint16_t(c.U16());
        rec->sampleBits = uint16_t(c.U16());
        rec->compressionId = uint16_t(c.U16());
        rec->packetSize = uint16_t(c.U16());
        // The rate is 16.16 fixed point, and the shift keeps the whole hertz: 0xAC440000 gives
        // 44100.
        rec->sampleRate = c.U32() >> 16;
        childOffset = 28;
        // Version 1 adds four 32-bit values, so the children start at 28 + 16 = 44. For other
        // versions, or when these bytes are missing, the version is set to 0 and the children are
        // looked for at 28.
        if (rec->version == 1 && c.Has(16)) {
            rec->samplesPerPacket = c.U32();
            rec->bytesPerPacket = c.U32();
            rec->bytesPerFrame = c.U32();
            rec->bytesPerSample = c.U32();
            childOffset = 44;
        } else {
            rec->version = 0;
        }
    } else {
        rec->temporalQuality = c.U32();
        rec->spatialQuality = c.U32();
        rec->width = uint16_t(c.U16());
        rec->height = uint16_t(c.U16());
        rec->hres = c.U32();
        rec->vres = c.U32();
        rec->dataSize = c.U32();
        rec->frameCount = uint16_t(c.U16());
        std::memcpy(rec->compressorName, c.p, 32);
        c.Skip(32);
        rec->depth = uint16_t(c.U16());
        rec->colourTableId = uint16_t(c.U16());
    }
    box.extra.assign(description, description + descriptionLength);
    box.data = std::move(rec);
    // Children that cannot be read do not discard the entry, whose fixed fields are already
    // stored.
    ReadChildrenFrom(ctx, box, childOffset, depth);
    return true;
}
bool ReadBox_sample_soun(TreeContext& ctx, Mp4Box& box, int depth) {
    return ReadBox_sample(ctx, box, depth, true);
}
bool ReadBox_sample_vide(TreeContext& ctx, Mp4Box& box, int depth) {
    return ReadBox_sample(ctx, box, depth, false);
}

// Maps a box type to its reader. The table is built once, at the first call, and is not changed
// afterwards. To support a new box, add its type here; a type without an entry is kept in the tree
// as a leaf without data.
const std::unordered_map<uint32_t, BoxReader>& BoxHandlers() {
    static const std::unordered_map<uint32_t, BoxReader> table = [] {
        std::unordered_map<uint32_t, BoxReader> t;
        for (const char* s : {"moov", "trak", "mdia", "moof", "minf", "stbl", "dinf", "edts", "udta", "nmhd",
                              "hnti", "rmra", "rmda", "tref", "gmhd", "wave", "foov"})
            t[Fourcc(uint8_t(s[0]), uint8_t(s[1]), uint8_t(s[2]), uint8_t(s[3]))] = ReadContainer;
        // The array parameter accepts just literals of four characters and the terminator, so a
        // type of the wrong length does not compile.
        auto put = [&t](const char(&s)[5], BoxReader r) { t[Fourcc(s)] = r; };
        put("ftyp", ReadBox_ftyp);
        put("cmov", ReadBox_cmov);
        put("mvhd", ReadBox_timeHeader);
        put("mdhd", ReadBox_timeHeader);
        put("tkhd", ReadBox_tkhd);
        put("hdlr", ReadBox_hdlr);
        put("dref", ReadBox_entries);
        put("stsd", ReadBox_entries);
        put("stts", ReadBox_stts);
        put("ctts", ReadBox_pairs);
        put("stsh", ReadBox_pairs);
        put("stsz", ReadBox_stsz);
        put("stsc", ReadBox_stsc);
        put("stco", ReadBox_chunkOffsets);
        put("co64", ReadBox_chunkOffsets);
        put("stss", ReadBox_stss);
        put("elst", ReadBox_elst);
        put("esds", ReadBox_esds);
        put("dcom", ReadBox_dcom);
        put("cmvd", ReadBox_cmvd);
        put("dqcp", ReadBox_decoderConfig);
        put("d723", ReadBox_decoderConfig);
        put("devc", ReadBox_decoderConfig);
        put("avcC", ReadBox_avcC);
        put("dac3", ReadBox_dac3);
        for (const char* s : {"vmhd", "smhd", "hmhd", "url ", "urn ", "stdp", "padb", "cprt", "rdrf", "rmdr", "rmqu",
                              "rmvc"})
            t[Fourcc(uint8_t(s[0]), uint8_t(s[1]), uint8_t(s[2]), uint8_t(s[3]))] = ReadBox_payload;
        for (const char* s : {"alis", "mdat", "skip", "free", "wide"})
            t[Fourcc(uint8_t(s[0]), uint8_t(s[1]), uint8_t(s[2]), uint8_t(s[3]))] = ReadBox_skip;
        for (const char* s : {"soun", ".mp3", "mp4a", "twos", "sowt", "QDMC", "QDM2", "ima4", "IMA4", "dvi ", "alaw",
                              "ulaw", "raw ", "MAC3", "MAC6", "Qclp", "sqcp", "s723", "samr", "sevc", "evrc", "in24"})
            t[Fourcc(uint8_t(s[0]), uint8_t(s[1]), uint8_t(s[2]), uint8_t(s[3]))] = ReadBox_sample_soun;
        // These types contain a zero byte and a numeric code, so they are built byte by byte and
        // not from a string.
        for (uint8_t code : {0x02, 0x11, 0x55}) t[Fourcc('m', 's', 0, code)] = ReadBox_sample_soun;
        for (const char* s : {"vide", "mp4v", "SVQ1", "ZyGo", "DIVX", "h263", "h264", "s263", "avc1", "cvid", "3IV1",
                              "3iv1", "3IV2", "3iv2", "3IVD", "3ivd", "3VID", "3vid", "mjpa", "mjqt", "dvc ", "dvp ",
                              "VP31", "vp31", "jpeg", "IV41", "rpza", "rle ", "SVQ3"})
            t[Fourcc(uint8_t(s[0]), uint8_t(s[1]), uint8_t(s[2]), uint8_t(s[3]))] = ReadBox_sample_vide;
        return t;
    }();
    return table;
}

bool ReadBox(TreeContext& ctx, Mp4Box& node, Mp4Box* parent, int depth) {
    if (!ReadBoxHeader(ctx, node)) return false;
    // A size below its own header cannot hold the header its reader parses.
    // A box that runs past its parent's end is read all the same: it is the
    // parent's last child (NextBox stops there), and a movie header cut at the
    // end of a partial file keeps its intact children that way.
    if (node.size == 0 || node.size < node.HeaderLength()) return false;
    // Set before the reader runs, because the readers for "free" and "cmov" decide by the parent's
    // type.
    node.parent = parent;
    const auto& table = BoxHandlers();
    const auto it = table.find(node.type);
    // An unknown type is no error: the box stays in the tree with its position, size and type, and
    // the walk goes on behind it.
    if (it == table.end()) return true;
    if (ctx.file.Seek(node.position) != node.position) return false;
    return it->second(ctx, node, depth);
}

// Moves the file to the next sibling. The target is computed from the box and not from the current
// position, so it does not matter how far the box's reader got. A box ending at or past its
// parent's end is the last one.
bool NextBox(TreeContext& ctx, const Mp4Box& box) {
    if (box.size == 0) return false;
    if (box.parent && box.End() >= box.parent->End()) return false;
    return ctx.file.Seek(box.End()) == box.End();
}

// Reads siblings from the current position on. The result 1 means that the list ended, at the
// parent's end or at a box that could not be read, and what came before counts. The result 0 means
// that the walk was given up: too deep, no room for a header, no memory, or media data reached in
// a cache file.
int ReadContainerChildren(TreeContext& ctx, Mp4Box& box, int depth) {
    if (depth > YMp4ReadHandler::kMaxDepth) return 0;
    const uint64_t here = boxtreeFilePosition(ctx.file);
    if (box.End() < here + 8) return 0;
    for (;;) {
        auto node = std::unique_ptr<Mp4Box>(new (std::nothrow) Mp4Box);
        if (!node) return 0;
        if (!ReadBox(ctx, *node, &box, depth)) return 1;
        // The reference stays valid after the move below, since only the owning pointer moves and
        // the box itself stays where it is on the heap.
        Mp4Box& added = *node;
        box.children.push_back(std::move(node));
        // Going past the media data of a file still being downloaded would mean waiting for all of
        // it. The walk stops with 0 instead, and ReadRoot fetches what lies behind over another
        // connection.
        if (ctx.file.Kind() == YFileBase::kHttpCache && added.type == Fourcc("mdat")) return 0;
        if (!NextBox(ctx, added)) return 1;
    }
}

// The index counts just the children that match: type "trak" with index 1 gives the second track,
// whatever boxes stand between. With anyType set, each child counts.
Mp4Box* BoxChild(Mp4Box* box, uint32_t type, size_t index, bool anyType) {
    for (auto& child : box->children) {
        if (!anyType && child->type != type) continue;
        if (index == 0) return child.get();
        --index;
    }
    return nullptr;
}

// Replaces a compressed movie header by its inflated boxes. On a failure before the inflated data
// is walked the tree is unchanged.
bool InflateCompressedMovie(Mp4Box& root) {
    Mp4Box* container = BoxGet(&root, "/moov");
    Mp4Box* cmvdBox = BoxGet(&root, "/moov/cmov/cmvd");
    if (!cmvdBox) {
        container = BoxGet(&root, "/foov");
        cmvdBox = BoxGet(&root, "/foov/cmov/cmvd");
    }
    const Mp4Cmvd* cmvd = cmvdBox ? cmvdBox->Data<Mp4Cmvd>() : nullptr;
    // The size comes from the file, so it is bounded before the buffer is allocated.
    if (!cmvd || cmvd->uncompressedSize == 0 || cmvd->uncompressedSize > YMp4ReadHandler::kMaxInflatedMovie)
        return false;
    std::vector<uint8_t> inflated;
    try {
        inflated.resize(cmvd->uncompressedSize);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // In, the room in the buffer; out, the bytes written, to which the buffer is then cut.
    uLongf length = uLongf(inflated.size());
    if (uncompress(inflated.data(), &length, cmvd->compressed.data(), uLong(cmvd->compressed.size())) != Z_OK)
        return false;
    inflated.resize(length);
    // The inflated header is read from memory; its boxes join the root.
    YMemoryFile file(std::move(inflated));
    // A temporary root for the walk over the inflated bytes. It has the type "root" so that boxes
    // at its top level are treated like those at the top of a file.
    Mp4Box holder;
    holder.type = Fourcc("root");
    holder.shortSize = 1;
    holder.size = file.GetSize();
    TreeContext ctx{file, file.GetSize()};
    const int result = ReadContainerChildren(ctx, holder, 1);
    // The compressed header stands earlier in the root's list, so under its old type a lookup of
    // "/moov" would keep finding it and not the inflated one.
    container->type = Fourcc("skip");
    for (auto& child : holder.children) {
        // The parent pointers must leave the holder, which ends with this function. Deeper boxes
        // already point at boxes on the heap and need no change. Positions in these boxes come
        // from the memory file and are no offsets into the resource.
        child->parent = &root;
        root.children.push_back(std::move(child));
    }
    return result != 0;
}

} // namespace

// Reads at the current position and, for a cache file, waits for bytes not yet downloaded. With 32
// bytes wanted at position 1000, it waits until the download has reached 1032 or the end of the
// resource. Other file kinds return what the first read gave, so callers must still compare the
// count.
DWORD ReadWithWait(YFileBase& file, void* buffer, DWORD n) {
    // Noted before the first read, because a short read may already have moved the position.
    const uint64_t p = boxtreeFilePosition(file);
    const DWORD got = file.Read(buffer, n);
    if (got == n || file.Kind() != YFileBase::kHttpCache) return got;
    auto& cache = static_cast<YHttpCacheFile&>(file);
    const int64_t want = int64_t(std::min<uint64_t>(p + n, uint64_t(INT64_MAX)));
    // Waits on the download's progress (no spinning); a download that ended
    // leaves what the resource holds.
    const bool ready = cache.WaitForData([&] {
        const int64_t end = cache.GetDownloadedEnd();
        return end >= want || (cache.GetTotalLength() > 0 && end >= cache.GetTotalLength());
    });
    // A wait that ends without the data gives 0, even if the first read had delivered a part.
    if (!ready) return 0;
    if (cache.Seek(p) != p) return 0;
    return cache.Read(buffer, n);
}

// Builds the tree from the resource offset start. The first pass walks the top-level boxes; for a
// cache file stopped at its media data, a second pass reads the boxes behind it. Last, a
// compressed movie header is inflated. Nothing is returned: callers look up the boxes they need
// and find null for missing ones.
void ReadRoot(YFileBase& file, uint64_t start, Mp4Box& root) {
    // The root may be used again, so the boxes of an earlier read are released first.
    root.children.clear();
    root.data.reset();
    root.position = 0;
    root.type = Fourcc("root");
    root.shortSize = 1;
    YHttpCacheFile* cache = file.Kind() == YFileBase::kHttpCache ? static_cast<YHttpCacheFile*>(&file) : nullptr;
    // A total length below zero counts as 0, and the walk then finds no room for a box and leaves
    // the tree empty.
    root.size = cache ? uint64_t(std::max<int64_t>(0, cache->GetTotalLength())) : file.GetSize();
    TreeContext ctx{file, root.size};
    if (file.Seek(start) != start) return;
    const int result = ReadContainerChildren(ctx, root, 0);
    // The result 0 with children present is how the stop at the media data shows; that box is then
    // the last child.
    if (result == 0 && !root.children.empty() && cache) {
        // The movie header lies behind the media data: it is read over a second connection.
        const std::string url = cache->JobUrl();
        cache->StopDownload();
        auto reader = std::make_unique<YHttpAsyncFile>(10000, "YHttpAsyncFile");
        if (reader->Open(url.c_str())) {
            // The end of the media data. If it starts at 32 and is 5000000 bytes long in a
            // resource of 5012032, reading goes on at 5000032 and the tail is 12000 bytes.
            const uint64_t from = root.children.back()->End();
            if (reader->GetSize() > from && reader->Seek(from) == from) {
                // The rest of the resource comes in one ranged request when it is of a
                // header's size; each box is not fetched by a request of its own.
                const uint64_t tail = reader->GetSize() - from;
                std::vector<uint8_t> bytes;
                if (tail <= YMp4ReadHandler::kMaxTableBox) {
                    bytes.resize(size_t(tail));
                    size_t got = 0;
                    // One read may deliver less than asked, so it is repeated, with at most 1 MiB
                    // per call. When the data ends early, the bytes that arrived are still parsed.
                    while (got < bytes.size()) {
                        const DWORD n = reader->Read(bytes.data() + got, DWORD(std::min<size_t>(bytes.size() - got, 1u << 20)));
                        if (n == 0) break;
                        got += n;
                    }
                    bytes.resize(got);
                }
                if (!bytes.empty()) {
                    // The memory file is given the tail's offset, so seeks and box positions go on
                    // counting in the resource, like those of the first pass.
                    YMemoryFile memory(std::move(bytes), from);
                    TreeContext second{memory, root.size};
                    ReadContainerChildren(second, root, 0);
                } else {
                    // Used when the tail is too large to buffer or none of it arrived: the boxes
                    // are read straight from the connection, which is first set back to the tail's
                    // start.
                    TreeContext second{*reader, root.size};
                    if (reader->Seek(from) == from) ReadContainerChildren(second, root, 0);
                }
            }
            // The second connection is closed and freed before the cache takes up its download
            // again.
            reader->Close();
            reader.reset();
            cache->ResumeDownload();
        }
    }
    Mp4Box* moov = BoxGet(&root, "/moov");
    Mp4Box* foov = BoxGet(&root, "/foov");
    // Checked after both passes, so a compressed header is found in front of the media data as
    // well as behind it.
    if ((moov && BoxGet(moov, "cmov")) || (foov && BoxGet(foov, "cmov"))) InflateCompressedMovie(root);
}

// Computes a * b / c, rounded down, with a 128-bit product: 10^13 * 10^7 / 1000 passes through
// 10^20, which 64 bits cannot hold, and still gives 10^17. A zero divisor gives 0, and a result
// too large for 64 bits becomes the largest value.
uint64_t MulDiv(uint64_t a, uint64_t b, uint64_t c) {
    if (c == 0) return 0;
    const unsigned __int128 v = (unsigned __int128)a * b / c;
    return v > ~uint64_t{0} ? ~uint64_t{0} : uint64_t(v);
}

// Turns the picture upside down in place and reverses the bytes of each pixel, so 24-bit R, G, B
// becomes B, G, R. Rows are taken as packed, without padding between them.
void FlipRawVideoFrame(uint8_t* data, size_t size, int32_t width, int32_t height, int bitCount) {
    if (!data || width <= 0 || height <= 0 || bitCount < 8) return;
    const size_t pixel = size_t(bitCount) / 8;
    const uint64_t stride = uint64_t(width) * pixel;
    // Only whole rows inside the packet are moved.
    const uint64_t rows = std::min<uint64_t>(uint64_t(height), stride ? size / stride : 0);
    std::vector<uint8_t> row(static_cast<size_t>(stride));
    // The two indices meet in the middle: of three rows, 0 and 2 change places and 1 stays.
    // Without a whole row both are 0 and nothing moves.
    for (uint64_t top = 0, bottom = rows ? rows - 1 : 0; top < bottom; ++top, --bottom) {
        uint8_t* a = data + top * stride;
        uint8_t* b = data + bottom * stride;
        std::memcpy(row.data(), a, size_t(stride));
        std::memcpy(a, b, size_t(stride));
        std::memcpy(b, row.data(), size_t(stride));
    }
    const uint64_t bytes = rows * stride;
    // Covers the same whole rows as the swap; bytes of the packet behind them stay as they are.
    for (uint64_t at = 0; at + pixel <= bytes; at += pixel) std::reverse(data + at, data + at + pixel);
}

void SwapBytes16(uint8_t* data, size_t size) {
    // The test on i + 1 leaves the last byte of an odd size alone and also holds for a size of 0.
    for (size_t i = 0; i + 1 < size; i += 2) std::swap(data[i], data[i + 1]);
}

} // namespace mp4

// Walks a path from the given box. A leading "/" climbs to the root, names of four characters
// select children, and "[n]" picks the nth match from 0. "/moov/trak[1]/mdia" goes to the root,
// its first "moov", the second "trak" in it and that track's "mdia". A step that finds nothing
// ends the walk with null.
Mp4Box* BoxGet(Mp4Box* box, const std::string& path) {
    size_t i = 0;
    while (box && i < path.size()) {
        std::string component;
        if (path[i] == '/') {
            component = "/";
            ++i;
        } else {
            while (i < path.size() && path[i] != '/' && path[i] != '[') component.push_back(path[i++]);
        }
        size_t index = 0;
        bool indexed = false;
        if (i < path.size() && path[i] == '[') {
            indexed = true;
            ++i;
            while (i < path.size() && path[i] >= '0' && path[i] <= '9') index = index * 10 + size_t(path[i++] - '0');
            if (i < path.size() && path[i] == ']') ++i;
        }
        // Separators behind a name are consumed here, so that "/" is taken as the climb to the
        // root just where a component starts.
        if (component != "/")
            while (i < path.size() && path[i] == '/') ++i;
        if (component == "/") {
            while (box && box->type != Fourcc("root")) box = box->parent;
        } else if (component == ".") {
        } else if (component == "..") {
            // Going up from the root gives null, as the root has no parent.
            box = box->parent;
        } else if (component.size() == 4) {
            // The four characters are read little-endian, the same way ReadBoxHeader reads a type,
            // so the two compare directly.
            box = mp4::BoxChild(box, ReadLE32(reinterpret_cast<const uint8_t*>(component.data())), index, false);
        } else if (component.empty() && indexed) {
            // An index without a name counts children of any type: "[2]" is the third child.
            box = mp4::BoxChild(box, 0, index, true);
        } else {
            return nullptr;
        }
    }
    return box;
}

// Counts the box found and its later siblings of the same type. With three tracks "/moov/trak"
// gives 3 and "/moov/trak[1]" gives 2; a path that finds nothing gives 0, and a box without a
// parent 1.
int BoxCount(Mp4Box* box, const std::string& path) {
    Mp4Box* found = BoxGet(box, path);
    if (!found || !found->parent) return found ? 1 : 0;
    int count = 0;
    bool seen = false;
    for (auto& sibling : found->parent->children) {
        if (sibling.get() == found) seen = true;
        if (seen && sibling->type == found->type) ++count;
    }
    return count;
}

} // namespace vek::ynf
