// The MP4 reader's tracks: opening, chunk and sample tables, the sample
// entry's codec and format block, sample queries, seeking by time and reading
// while the file downloads.

#include "filters/ynf/Mp4Reader.h"

#include "filters/ynf/YHttpCacheFile.h"

#include "platform/core/BitmapTypes.h"
#include "platform/dshow/DShowTypes.h"

#include <algorithm>
#include <cstring>

namespace vek::ynf {

namespace {

// Turns the sample tables of an MP4 or QuickTime movie into per-track cursors that a demultiplexer
// can step, seek and read. Opening reads the box tree through ReadMovie, which has CreateTrack
// build the chunk index, then the sample index, then the codec and format block, each step using
// what the one before it stored. From then on the state is the track's curSample, curChunk and
// syncCursor, which SelectTrackAt and NextSample move together and SampleTime, SampleSize and
// SampleOffset read. Before a sample is read, PrepareRead must position the file at its offset,
// which may mean waiting for the download or restarting it. Tracks point into the box tree, so the
// tree must outlive them.
constexpr uint64_t kMp4Units = 10000000;

// Each name must have at least four characters, as the first four are read without a length check.
bool mp4tracksIn(uint32_t type, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (type == Fourcc(uint8_t(n[0]), uint8_t(n[1]), uint8_t(n[2]), uint8_t(n[3]))) return true;
    return false;
}

// Matches QuickTime's types for wave formats: the letters "ms", then the format tag as two bytes,
// high byte first. Only tags below 0x100 can match here, since the high byte is fixed at 0.
bool mp4tracksIsMsType(uint32_t type, uint8_t code) {
    return type == Fourcc('m', 's', 0, code);
}

// Gives 0 for a type with no row. A code has meaning only together with the track's category: 0xA6
// stands for both "png " and "ec-3", and 0xF1 for both "h264" and "twos".
uint8_t mp4tracksCodecOf(uint32_t type, bool audio) {
    struct Row {
        uint8_t code;
        const char* type;
    };
    static const Row rows[] = {
        {0x40, "mp4a"}, {0x69, ".mp3"}, {0xA0, "cvid"}, {0xA1, "jpeg"}, {0xA2, "smc "}, {0xA3, "rle "},
        {0xA4, "rpza"}, {0xA5, "kpcd"}, {0xA6, "png "}, {0xA6, "ec-3"}, {0xA7, "mjpa"}, {0xA8, "mjpb"},
        {0xA9, "SVQ1"}, {0xAA, "SVQ3"}, {0xAB, "mp4v"}, {0xAC, "dvc "}, {0xAD, "dvcp"}, {0xAE, "gif "},
        {0xB0, "tiff"}, {0xB2, "2vuY"}, {0xB3, "yuv2"}, {0xB4, "v308"}, {0xB5, "v408"}, {0xB6, "v216"},
        {0xB7, "v410"}, {0xB8, "v210"}, {0xB9, "IV41"}, {0xE2, "ac-3"}, {0xE3, "alaw"}, {0xE4, "ulaw"},
        {0xEA, "Qclp"}, {0xEC, "samr"}, {0xF1, "h264"}, {0xF1, "twos"}, {0xF2, "h263"}, {0xF2, "s263"},
        {0xF2, "sowt"}, {0xF3, "MAC3"}, {0xF4, "avc1"}, {0xF4, "MAC6"}, {0xF5, "ima4"}, {0xF6, "fl32"},
        {0xF7, "fl64"}, {0xF8, "in24"}, {0xF9, "in32"}, {0xFC, "dvca"}, {0xFD, "QDMC"}, {0xFE, "QDM2"},
    };
    // These two types are used for uncompressed pictures and for uncompressed sound, so the
    // category has to choose the code.
    if (mp4tracksIn(type, {"raw ", "NONE"})) return audio ? 0xF0 : 0xB1;
    if (mp4tracksIsMsType(type, 0x55)) return 0x69;
    if (mp4tracksIsMsType(type, 0x02) || mp4tracksIsMsType(type, 0x11)) return 0xF5;
    for (const Row& r : rows)
        if (type == Fourcc(uint8_t(r.type[0]), uint8_t(r.type[1]), uint8_t(r.type[2]), uint8_t(r.type[3])))
            return r.code;
    return 0;
}

// AC-3 bit rates in kbit/s, indexed by the "dac3" record's bitRateCode: code 0 is 32 and code 14
// is 384.
const uint16_t kAc3Kbits[19] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640};

} // namespace

YMp4ReadHandler::YMp4ReadHandler() {
    m_root.type = Fourcc("root");
    m_root.shortSize = 1;
}

YMp4ReadHandler::~YMp4ReadHandler() {
    ResetReader();
}

// The cast relies on Kind() alone. Callers take null to mean a plain file, or none, for which
// there is no download to wait for or restart.
YHttpCacheFile* YMp4ReadHandler::CacheFile() {
    return m_file && m_file->Kind() == YFileBase::kHttpCache ? static_cast<YHttpCacheFile*>(m_file.get()) : nullptr;
}

// For a cache file this is the length of the whole resource, not what has arrived so far. A
// negative total counts as 0.
uint64_t YMp4ReadHandler::ResourceSize() {
    if (YHttpCacheFile* cache = CacheFile()) return uint64_t(std::max<int64_t>(0, cache->GetTotalLength()));
    return m_file ? m_file->GetSize() : 0;
}

// The tracks go first because they hold raw pointers to boxes and to the "stsz" and "stss"
// vectors, which the next lines destroy.
void YMp4ReadHandler::ResetReader() {
    m_tracks.clear();
    m_root.children.clear();
    m_root.data.reset();
    m_root.size = 0;
    if (m_file) m_file->Close();
    m_file.reset();
    m_trakCount = 0;
    m_movieClock = 0;
    m_movieTimescale = 0;
    m_movieDuration = 0;
}

// The cache file becomes m_file only once the URL has opened, so after a failed open the reader
// holds no file.
BOOL YMp4ReadHandler::OpenMp4Movie(const char* url) {
    ResetReader();
    if (!url) return FALSE;
    auto cache = std::make_unique<YHttpCacheFile>();
    if (!cache->OpenUrl(url, 0)) return FALSE;
    m_file = std::move(cache);
    return ReadMovie();
}

// Ownership passes here whatever the outcome: when the movie turns out to be unusable, the reset
// closes the file as well.
BOOL YMp4ReadHandler::OpenMp4File(std::unique_ptr<YFileBase> file) {
    ResetReader();
    if (!file) return FALSE;
    m_file = std::move(file);
    return ReadMovie();
}

BOOL YMp4ReadHandler::ReadMovie() {
    uint8_t head[8];
    if (m_file->Seek(0) != 0 || mp4::ReadWithWait(*m_file, head, 8) < 8) return FALSE;
    // A box starts with a 4-byte size and then its type, so bytes 4 to 7 name the first box of a
    // plain file. They are read little-endian to match the way Fourcc packs its characters.
    const uint32_t tag = ReadLE32(head + 4);
    struct Prefix {
        const char* tag;
        uint64_t start, adjustment;
    };
    // Files with one of these tags carry a preamble: the box tree begins at start, and adjustment
    // is added to every stored chunk offset. With "M1.2" the tree is read from byte 178, and a
    // stored offset of 1000 becomes 1088.
    static const Prefix prefixes[] = {{"M1.0", 64, 64}, {"M1.2", 178, 88}, {"M1.3", 210, 120},
                                      {"M1.5", 188, 120}, {"M1.6", 210, 120}};
    bool known = false;
    m_treeStart = m_adjustment = 0;
    for (const Prefix& p : prefixes)
        if (tag == Fourcc(uint8_t(p.tag[0]), uint8_t(p.tag[1]), uint8_t(p.tag[2]), uint8_t(p.tag[3]))) {
            m_treeStart = p.start;
            m_adjustment = p.adjustment;
            known = true;
        }
    // A file without a preamble must begin with one of these box types. Its tree then starts at
    // byte 0 and its offsets are used as stored.
    if (!known)
        known = mp4tracksIn(tag, {"free", "udta", "wide", "mdat", "moof", "skip", "ftyp", "pnot", "foov", "moov"});
    if (!known) return FALSE;

    mp4::ReadRoot(*m_file, m_treeStart, m_root);
    // A "foov" box is taken as the movie when there is no "moov". Renaming it lets the "/moov/..."
    // paths below find its children.
    if (BoxCount(&m_root, "/moov") < 1) {
        Mp4Box* foov = BoxGet(&m_root, "/foov");
        if (!foov) {
            ResetReader();
            return FALSE;
        }
        foov->type = Fourcc("moov");
    }
    Mp4Box* mvhdBox = BoxGet(&m_root, "/moov/mvhd");
    const Mp4TimeHeader* mvhd = mvhdBox ? mvhdBox->Data<Mp4TimeHeader>() : nullptr;
    // A movie timescale of 0 would divide every movie time.
    if (!mvhd || mvhd->timescale == 0) {
        ResetReader();
        return FALSE;
    }
    m_movieTimescale = mvhd->timescale;
    m_movieDuration = mvhd->duration;
    // This counts every "trak" box, while m_tracks receives only those CreateTrack accepts. An
    // index into m_tracks is therefore not a "trak" index, and opening succeeds even if no track
    // was accepted.
    m_trakCount = BoxCount(&m_root, "/moov/trak");
    if (m_trakCount == 0) {
        ResetReader();
        return FALSE;
    }
    for (int i = 0; i < m_trakCount; ++i)
        if (auto track = CreateTrack(BoxGet(&m_root, "/moov/trak[" + std::to_string(i) + "]")))
            m_tracks.push_back(std::move(track));
    return TRUE;
}

// Returns null for a track that is neither video nor sound, or that lacks a box needed to play it.
// The caller leaves such a track out and goes on with the others.
std::unique_ptr<Mp4Track> YMp4ReadHandler::CreateTrack(Mp4Box* trak) {
    if (!trak) return nullptr;
    Mp4Box* tkhdBox = BoxGet(trak, "tkhd");
    const Mp4Tkhd* tkhd = tkhdBox ? tkhdBox->Data<Mp4Tkhd>() : nullptr;
    if (!tkhd) return nullptr;
    auto track = std::make_unique<Mp4Track>();
    track->trackId = tkhd->trackId;
    // The header stores 16.16 fixed point and only the whole pixels are kept: 0x02800000 gives
    // 640.
    track->width = tkhd->width >> 16;
    track->height = tkhd->height >> 16;
    Mp4Box* mdhdBox = BoxGet(trak, "mdia/mdhd");
    Mp4Box* hdlrBox = BoxGet(trak, "mdia/hdlr");
    const Mp4TimeHeader* mdhd = mdhdBox ? mdhdBox->Data<Mp4TimeHeader>() : nullptr;
    const Mp4Hdlr* hdlr = hdlrBox ? hdlrBox->Data<Mp4Hdlr>() : nullptr;
    if (!mdhd || !hdlr) return nullptr;
    track->timescale = mdhd->timescale;
    track->duration = mdhd->duration;
    // The handler type and the matching media header box must agree. A "vide" handler without
    // "vmhd" is not accepted as video.
    if (hdlr->handlerType == Fourcc("vide") && BoxGet(trak, "mdia/minf/vmhd")) {
        track->category = 0;
    } else if (hdlr->handlerType == Fourcc("soun") && BoxGet(trak, "mdia/minf/smhd")) {
        track->category = 1;
    } else {
        return nullptr;
    }
    track->stbl = BoxGet(trak, "mdia/minf/stbl");
    track->stsd = BoxGet(trak, "mdia/minf/stbl/stsd");
    if (!track->stbl || !track->stsd) return nullptr;
    // The order matters: CreateSampleIndex spreads samples over the chunks that CreateChunkIndex
    // made, and SetupSampleEntry needs chunk 0 and the constant sample size.
    if (!CreateChunkIndex(*track) || !CreateSampleIndex(*track)) return nullptr;
    track->curSample = track->curChunk = track->syncCursor = 0;
    if (!SetupSampleEntry(*track)) return nullptr;
    // Times are divided by the track's timescale (raw audio may have taken its rate).
    if (track->timescale == 0) return nullptr;
    // Chunks that hold no sample (no "stsc" entry covers them) are passed over.
    while (track->curChunk + 1 < track->chunks.size() && track->chunks[track->curChunk].sampleCount == 0)
        ++track->curChunk;
    track->ok = true;
    return track;
}

// Fills each chunk's file offset, sample count and description index. The 32-bit "stco" table is
// preferred and "co64" is used when the first is absent or has no record. A track without offsets
// or without "stsc" entries fails.
bool YMp4ReadHandler::CreateChunkIndex(Mp4Track& track) {
    Mp4Box* offsetsBox = BoxGet(track.stbl, "stco");
    if (!offsetsBox || !offsetsBox->Data<Mp4ChunkOffsets>()) offsetsBox = BoxGet(track.stbl, "co64");
    Mp4Box* stscBox = BoxGet(track.stbl, "stsc");
    const Mp4ChunkOffsets* offsets = offsetsBox ? offsetsBox->Data<Mp4ChunkOffsets>() : nullptr;
    const Mp4Stsc* stsc = stscBox ? stscBox->Data<Mp4Stsc>() : nullptr;
    if (!offsets || !stsc || offsets->offsets.empty() || stsc->firstChunk.empty()) return false;
    const uint32_t chunkCount = uint32_t(offsets->offsets.size());
    track.chunks.resize(chunkCount);
    for (uint32_t k = 0; k < chunkCount; ++k) {
        // The sum saturates at the largest value, so a huge stored offset cannot wrap round to a
        // small one that looks valid.
        const uint64_t stored = offsets->offsets[k];
        track.chunks[k].offset = stored > ~uint64_t{0} - m_adjustment ? ~uint64_t{0} : stored + m_adjustment;
    }
    // Entries from the last to the first; a first_chunk of 0 or one out of order covers nothing.
    uint32_t limit = chunkCount;
    // An "stsc" entry holds from its first chunk up to the next entry's, so going backwards lets
    // limit carry the end of each range. With 10 chunks and entries starting at chunks 4 and 1,
    // the first pass fills indexes 3 to 9 and sets limit to 3, and the second fills 0 to 2.
    for (size_t e = stsc->firstChunk.size(); e-- > 0;) {
        const uint32_t f = stsc->firstChunk[e];
        // first_chunk is 1-based. For 0 the unsigned subtraction wraps to 0xFFFFFFFF, which is not
        // below any limit.
        if (f - 1 < limit) {
            for (uint32_t k = f - 1; k < limit; ++k) {
                track.chunks[k].sampleCount = stsc->samplesPerChunk[e];
                track.chunks[k].descIndex = stsc->descIndex[e];
            }
        }
        if (f != 0 && f - 1 < limit) limit = f - 1;
    }
    return true;
}

// Sets the sample count and sizes, then gives each chunk its first sample, its start time and its
// own runs of durations. With these per chunk, SampleTime and seeking work inside one chunk
// without walking "stts" from the beginning.
bool YMp4ReadHandler::CreateSampleIndex(Mp4Track& track) {
    Mp4Box* sttsBox = BoxGet(track.stbl, "stts");
    Mp4Box* stszBox = BoxGet(track.stbl, "stsz");
    const Mp4Pairs* stts = sttsBox ? sttsBox->Data<Mp4Pairs>() : nullptr;
    const Mp4Stsz* stsz = stszBox ? stszBox->Data<Mp4Stsz>() : nullptr;
    if (!stts || !stsz) return false;
    // A nonzero constant size means that there is no size table, and sampleSizes stays null. Code
    // that sizes samples must test constSampleSize before it touches the table.
    track.constSampleSize = stsz->sampleSize;
    track.sampleCount = stsz->sampleCount;
    if (track.constSampleSize == 0) {
        // Sizes that were never stored are not samples.
        track.sampleCount = std::min<uint32_t>(track.sampleCount, uint32_t(stsz->sizes.size()));
        track.sampleSizes = &stsz->sizes;
    }
    Mp4Box* stssBox = BoxGet(track.stbl, "stss");
    // The pointer stays null without an "stss" box, which means that every sample is a sync
    // sample. An empty table is different: SampleTime then reports no sample as sync.
    if (const Mp4Stss* stss = stssBox ? stssBox->Data<Mp4Stss>() : nullptr) track.stss = &stss->samples;

    // Chunks claim no more samples than the track has (their sum cannot overflow).
    uint64_t first = 0;
    // With 10 samples and three chunks claiming 4 each, the chunks start at samples 0, 4 and 8 and
    // hold 4, 4 and 2. Chunks after the samples run out stay in the list with a count of 0.
    for (Mp4Chunk& chunk : track.chunks) {
        chunk.firstSample = uint32_t(std::min<uint64_t>(first, track.sampleCount));
        chunk.sampleCount = uint32_t(std::min<uint64_t>(chunk.sampleCount, track.sampleCount - chunk.firstSample));
        first = uint64_t(chunk.firstSample) + chunk.sampleCount;
    }
    // Decoding-time runs per chunk; samples beyond the "stts" entries keep the last duration.
    size_t j = 0;
    uint32_t used = 0;
    uint64_t d = 0;
    uint32_t lastDelta = 0;
    // A run that crosses a chunk border is split. With "stts" pairs (3, 100) and (5, 200) and
    // chunks of 4 samples, chunk 0 gets runs 3×100 and 1×200, and chunk 1 starts at time 500 with
    // 4×200. A chunk without samples gets no runs and the start time of the chunk after it.
    for (Mp4Chunk& chunk : track.chunks) {
        chunk.firstDts = d;
        uint32_t toCover = chunk.sampleCount;
        while (toCover > 0) {
            uint32_t count, delta;
            if (j < stts->first.size()) {
                const uint32_t available = stts->first[j] - used;
                // Used-up entries are stepped over further down, so nothing is available here only
                // when an entry's own count is 0. It is skipped, as it would otherwise never
                // advance the loop.
                if (available == 0) {
                    ++j;
                    used = 0;
                    continue;
                }
                count = std::min(available, toCover);
                delta = stts->second[j];
                lastDelta = delta;
                used += count;
                if (used == stts->first[j]) {
                    ++j;
                    used = 0;
                }
            } else {
                // With an empty "stts" table lastDelta is still 0, so all samples share time 0.
                count = toCover;
                delta = lastDelta;
            }
            chunk.runCounts.push_back(count);
            chunk.runDeltas.push_back(delta);
            d += uint64_t(count) * delta;
            toCover -= count;
        }
    }
    return true;
}

// Picks the sample entry, settles how constant-size audio is grouped, chooses the codec code and
// builds the format block. It changes the parsed entry in place, and SampleSize, SampleOffset and
// NextSample later depend on those corrected fields. The entry of chunk 0 serves the whole track.
bool YMp4ReadHandler::SetupSampleEntry(Mp4Track& track) {
    const Mp4Chunk& chunk = track.chunks[0];
    // Description indexes are 1-based, and 0 also marks a chunk that no "stsc" entry covered. The
    // path below counts from 0 and takes a box of any type.
    if (chunk.descIndex == 0) return false;
    Mp4Box* entryBox = BoxGet(track.stsd, "[" + std::to_string(chunk.descIndex - 1) + "]");
    if (!entryBox) return false;
    Mp4SampleEntry* e = entryBox->Data<Mp4SampleEntry>();
    if (!e) return false;
    track.sampleEntry = entryBox;
    track.entryType = entryBox->type;
    const uint32_t type = entryBox->type;
    const bool audio = track.category == 1;

    // A constant size of 1 or 2 for sound does not give the real byte size of a sample. For an
    // entry without packet fields, the real grouping is filled in from the type, as if it were a
    // version 1 entry.
    if (audio && (track.constSampleSize == 1 || track.constSampleSize == 2)) {
        if (e->version == 0) {
            if (mp4tracksIn(type, {"ima4"}) || mp4tracksIsMsType(type, 0x02) || mp4tracksIsMsType(type, 0x11)) {
                e->version = 1;
                e->samplesPerPacket = 64;
                e->bytesPerPacket = 34;
                // Each channel has its own 34-byte packet for 64 samples, so a stereo frame takes
                // 68 bytes and still covers 64 samples.
                e->bytesPerFrame = 34u * e->channels;
                e->bytesPerSample = 2;
            } else if (mp4tracksIn(type, {"MAC3", "MAC6"})) {
                const bool mac3 = type == Fourcc("MAC3");
                e->version = 1;
                e->samplesPerPacket = mac3 ? 6 : 12;
                e->bytesPerPacket = 2;
                e->bytesPerFrame = 2u * e->channels;
                e->bytesPerSample = 2;
            } else if (mp4tracksIn(type, {"raw ", "NONE", "twos", "sowt"})) {
                // One sample becomes one frame over all channels, with the bits rounded up to
                // whole bytes: 16-bit stereo gives 4, and 12-bit mono gives 2.
                track.constSampleSize = uint32_t(e->channels) * ((uint32_t(e->sampleBits) + 7) / 8);
            } else if (mp4tracksIn(type, {"alaw", "ulaw"})) {
                e->sampleBits = 8;
                track.constSampleSize = e->channels;
            }
            // An entry of no channels or no bits has samples of no size, and a
            // constant size of 0 would send the sample walk to a size table
            // this track does not have: its track is left out.
            if (track.constSampleSize == 0) return false;
        } else if (e->version == 1 && e->samplesPerPacket == 0) {
            e->version = 0;
        }
    }
    if (audio && e->version == 1) {
        // Version 0 makes the sample functions use the size table or the constant size and ignore
        // the entry's packet fields.
        if (mp4tracksIn(type, {"ac-3", "ec-3"}) || type == Fourcc('m', 's', 0x20, 0x00)) e->version = 0;
        if ((mp4tracksIn(type, {".mp3"}) || mp4tracksIsMsType(type, 0x55)) && track.constSampleSize > 1)
            e->version = 0;
    }
    // Version 1 sizes divide by the samples per packet.
    if (audio && e->version == 1 && e->samplesPerPacket == 0) e->version = 0;

    track.codec = mp4tracksCodecOf(type, audio);
    if (mp4tracksIn(type, {"raw ", "NONE"})) {
        if (audio) {
            track.swap16 = true;
            // Uncompressed sound is timed by its sample rate. When the entry and the track
            // disagree, the entry's rate replaces the timescale; if the entry has no rate, it
            // takes one from the timescale instead.
            if (track.timescale != e->sampleRate) {
                if (e->sampleRate != 0) track.timescale = e->sampleRate;
                else e->sampleRate = uint32_t(track.timescale & 0xFFFF);
            }
        } else {
            track.flipRaw = true;
        }
    }
    if (audio && type == Fourcc("twos")) track.swap16 = true;
    // These types fix the bit depth, whatever the entry says. It has to be set before the format
    // block computes its byte rate and block size.
    if (type == Fourcc("in24")) e->sampleBits = 24;
    if (type == Fourcc("in32")) e->sampleBits = 32;

    std::vector<uint8_t> extra;
    Mp4Box* esdsBox = BoxGet(entryBox, "esds");
    // QuickTime sound entries may keep the descriptor inside a "wave" box, so that is tried when
    // the entry has no usable one of its own.
    if (!esdsBox || !esdsBox->Data<Mp4Esds>()) esdsBox = BoxGet(entryBox, "wave/esds");
    const Mp4Esds* esds = esdsBox ? esdsBox->Data<Mp4Esds>() : nullptr;
    Mp4Box* avcCBox = BoxGet(entryBox, "avcC");
    auto configOf = [&](const char(&name)[5]) -> const Mp4DecoderConfig* {
        Mp4Box* b = BoxGet(entryBox, name);
        return b ? b->Data<Mp4DecoderConfig>() : nullptr;
    };
    // A descriptor or configuration box outranks the entry's type: the first one found, in the
    // order tested here, sets both the codec code and the extra data. The type is consulted again
    // only when there is none.
    if (esds && esds->hasConfig) {
        // The object type is mapped onto the codes of the type table where it has an equivalent:
        // 0x20 becomes the code of "mp4v", and 0x66 to 0x68 that of "mp4a". A value without a rule
        // becomes the code itself.
        const uint8_t ot = esds->objectType;
        if (ot == 0x20) track.codec = 0xAB;
        else if (ot == 0x40 || (ot >= 0x66 && ot <= 0x68)) track.codec = 0x40;
        else if (ot >= 0x60 && ot <= 0x65) track.codec = 0x61;
        else if (ot == 0x69 || ot == 0x6A || ot == 0x6B) track.codec = ot;
        else if (ot == 0xE1) {
            // For video the code found from the entry's type stays.
            if (audio) track.codec = 0xEA;
        } else track.codec = ot;
        track.avgBitrate = esds->avgBitrate;
        extra = esds->specific;
    } else if (const Mp4DecoderConfig* dqcp = configOf("dqcp")) {
        track.codec = 0xEA;
        extra.assign(dqcp->record, dqcp->record + 8);
    } else if (const Mp4DecoderConfig* d723 = configOf("d723")) {
        track.codec = 0xE5;
        extra.assign(d723->record, d723->record + 8);
    } else if (const Mp4DecoderConfig* devc = configOf("devc")) {
        track.codec = 0xEB;
        extra.assign(devc->record, devc->record + 8);
    } else if (const Mp4Bytes* avcC = avcCBox ? avcCBox->Data<Mp4Bytes>() : nullptr) {
        // The presence of "avcC" decides, so an "h264" entry that has one gets the code of "avc1"
        // and not its own 0xF1.
        track.codec = 0xF4;
        extra = avcC->bytes;
    } else if (mp4tracksIn(type, {"ima4"}) || mp4tracksIsMsType(type, 0x02) || mp4tracksIsMsType(type, 0x11)) {
        track.codec = 0xF5;
        // The block is 9 zero bytes with the entry type written into bytes 4 to 7. The QDM2 case
        // below uses the same start and puts the copied description from byte 9 on.
        extra.assign(9, 0);
        WriteLE32(extra.data() + 4, type);
    } else if (mp4tracksIn(type, {"VP31", "SVQ1", "3IV1", "SVQ3", "ZyGo", "QDMC", "alac", "samr"})) {
        extra = entryBox->extra;
    } else if (mp4tracksIn(type, {"hdv1", "hdv2", "hdv3", "hdv5", "xdv2", "mx3n", "mx4n", "mx5n", "mx3p", "mx4p",
                                  "mx5p", "AVmp"})) {
        track.codec = 0x61;
    } else if (mp4tracksIn(type, {"QDM2", "qdm2"})) {
        extra.assign(9, 0);
        WriteLE32(extra.data() + 4, type);
        extra.insert(extra.end(), entryBox->extra.begin(), entryBox->extra.end());
    }
    // cbSize and biSize hold the extra length.
    if (extra.size() > 0xFFFF - sizeof(WAVEFORMATEX)) extra.clear();
    // Extra data too long for the 16-bit cbSize has been dropped whole, not cut, and the track
    // goes on without it.
    track.extraLength = extra.size();

    if (!audio) {
        BITMAPINFOHEADER bih{};
        // biSize counts the extra data that follows the 40-byte header, so 30 bytes of it give 70.
        bih.biSize = DWORD(40 + extra.size());
        // An entry read with the sound layout ("raw ") has no picture fields: the track header's size holds.
        bih.biWidth = LONG(e->width ? e->width : track.width);
        bih.biHeight = LONG(e->height ? e->height : track.height);
        bih.biPlanes = 1;
        bih.biBitCount = e->audio ? 0 : e->depth;
        track.format.resize(sizeof bih + extra.size());
        std::memcpy(track.format.data(), &bih, sizeof bih);
    } else {
        WAVEFORMATEX wfx{};
        // The tag starts as PCM and changes only in some cases below, so it does not identify the
        // codec; track.codec does. The figures start as for uncompressed sound: 16-bit stereo at
        // 44100 gives 176400 bytes a second in blocks of 4.
        wfx.wFormatTag = 1;
        wfx.nChannels = e->channels;
        wfx.nSamplesPerSec = e->sampleRate;
        wfx.nAvgBytesPerSec = DWORD(uint64_t(e->sampleBits) * e->channels * e->sampleRate / 8);
        wfx.nBlockAlign = WORD(uint32_t(e->sampleBits) * e->channels / 8);
        // For version 1 entries this value steers the sample functions: above 1 they go packet by
        // packet, at 0 or 1 they take a whole chunk at a time. Changing it for a codec also
        // changes how its samples are cut.
        track.blockAlign = wfx.nBlockAlign;
        wfx.wBitsPerSample = e->sampleBits;
        wfx.cbSize = WORD(extra.size());
        // Fixed figures replace the entry's here: 24-byte blocks at 800 bytes a second, so each
        // block lasts 30 ms.
        if (configOf("d723")) {
            wfx.wFormatTag = 0x42;
            wfx.nChannels = 1;
            wfx.nSamplesPerSec = 8000;
            wfx.nAvgBytesPerSec = 800;
            wfx.nBlockAlign = 24;
            wfx.wBitsPerSample = 8;
            track.blockAlign = 24;
        } else if (track.codec == 0xE2) {
            Mp4Box* dac3Box = BoxGet(entryBox, "dac3");
            // The channel count and bit depth are cleared when the record is present. A
            // bitRateCode beyond the 19 table rows gives a rate of 0 and does not index the table.
            if (const Mp4Dac3* dac3 = dac3Box ? dac3Box->Data<Mp4Dac3>() : nullptr) {
                wfx.nChannels = 0;
                wfx.wBitsPerSample = 0;
                wfx.nAvgBytesPerSec = dac3->bitRateCode < 19 ? DWORD(kAc3Kbits[dac3->bitRateCode]) * 1000 : 0;
            }
        } else if (track.codec == 0xE3 || track.codec == 0xE4) {
            wfx.wFormatTag = 7;
            wfx.wBitsPerSample = 8;
            wfx.nAvgBytesPerSec = DWORD(uint64_t(e->sampleRate) * e->channels);
            wfx.nBlockAlign = 1;
            track.blockAlign = 1;
        } else if (track.codec == 0xEA || track.codec == 0xF5) {
            // One block is a frame over all channels, so stereo "ima4" with 34-byte packets gets
            // 68.
            track.blockAlign = e->bytesPerFrame;
            wfx.nBlockAlign = WORD(e->bytesPerFrame);
        } else if (track.codec == 0xEC) {
            wfx.nSamplesPerSec = 8000;
        } else if (track.codec == 0xF2) {
            track.blockAlign = 1;
        }
        track.format.resize(sizeof wfx + extra.size());
        std::memcpy(track.format.data(), &wfx, sizeof wfx);
    }
    if (!extra.empty()) std::memcpy(track.format.data() + (audio ? sizeof(WAVEFORMATEX) : 40), extra.data(), extra.size());
    return true;
}

// Compares a video track with the next video track and drops the one with fewer chunks; on a tie
// the later one goes. The erased track is destroyed, so pointers to it taken earlier are no longer
// valid.
void YMp4ReadHandler::RemoveDuplicateVideoTracks() {
    for (size_t i = 0; i < m_tracks.size(); ++i) {
        if (m_tracks[i]->category != 0) continue;
        for (size_t j = i + 1; j < m_tracks.size(); ++j) {
            if (m_tracks[j]->category != 0) continue;
            const size_t drop = m_tracks[i]->chunks.size() < m_tracks[j]->chunks.size() ? i : j;
            m_tracks.erase(m_tracks.begin() + ptrdiff_t(drop));
            break;
        }
    }
}

// Gives the decoding time of the current sample in 100 ns units. It starts at the chunk's first
// time and adds whole runs until the sample's own run is reached. With a chunk start of 500, runs
// 3×100 and 2×200 and the fifth sample, that is 500 + 300 + 200 = 1000, or one second at a
// timescale of 1000.
int64_t YMp4ReadHandler::SampleTime(const Mp4Track& track, bool* sync) const {
    if (sync) *sync = true;
    if (track.curChunk >= track.chunks.size()) return 0;
    const Mp4Chunk& chunk = track.chunks[track.curChunk];
    uint64_t d = chunk.firstDts;
    uint64_t n = track.curSample >= chunk.firstSample ? track.curSample - chunk.firstSample : 0;
    for (size_t r = 0; r < chunk.runCounts.size(); ++r) {
        if (n > chunk.runCounts[r] && r + 1 < chunk.runCounts.size()) {
            d += uint64_t(chunk.runCounts[r]) * chunk.runDeltas[r];
            n -= chunk.runCounts[r];
        } else {
            d += n * chunk.runDeltas[r];
            break;
        }
    }
    // The test needs syncCursor to stand at the sample's own "stss" entry, so curSample must not
    // be moved without it.
    if (sync && track.stss)
        *sync = track.syncCursor < track.stss->size() && track.curSample == (*track.stss)[track.syncCursor];
    return int64_t(std::min<uint64_t>(mp4::MulDiv(d, kMp4Units, track.timescale), uint64_t(INT64_MAX)));
}

// Gives the bytes to read at the current position, which for constant-size sound can cover many
// samples. NextSample must advance by the same amount and SampleOffset must agree, so the
// conditions in the three have to change together.
uint32_t YMp4ReadHandler::SampleSize(const Mp4Track& track) const {
    if (track.constSampleSize == 0)
        return track.curSample < track.sampleSizes->size() ? (*track.sampleSizes)[track.curSample] : 0;
    if (track.curChunk >= track.chunks.size()) return 0;
    const Mp4Chunk& chunk = track.chunks[track.curChunk];
    if (track.category == 1) {
        const Mp4SampleEntry& e = track.Entry();
        if (e.version == 1) {
            // With a block size above 1 this is one packet group; otherwise it is all of the
            // chunk's whole groups. A chunk of 6000 samples with 6 to a packet and 4-byte frames
            // gives 4000 bytes. The division relies on SetupSampleEntry having turned entries with
            // 0 samples per packet into version 0.
            const uint64_t c = track.blockAlign > 1 ? e.samplesPerPacket : chunk.sampleCount;
            return uint32_t(std::min<uint64_t>(c / e.samplesPerPacket * e.bytesPerFrame, 0xFFFFFFFFu));
        }
        // Small samples are joined, up to 1024 at a time and not past the chunk's end, because the
        // next chunk may lie elsewhere in the file. With 4-byte samples and 1500 left, the reads
        // are 4096 and then 1904 bytes.
        if (track.constSampleSize <= 256) {
            const uint32_t end = chunk.firstSample + chunk.sampleCount;
            const uint32_t left = end > track.curSample ? end - track.curSample : 0;
            return track.constSampleSize * std::min<uint32_t>(1024, left);
        }
    }
    return track.constSampleSize;
}

uint64_t YMp4ReadHandler::SampleOffset(const Mp4Track& track) const {
    if (track.curChunk >= track.chunks.size()) return 0;
    const Mp4Chunk& chunk = track.chunks[track.curChunk];
    uint64_t offset = chunk.offset;
    // The cursor must lie in the current chunk; a sample before the chunk's first would wrap this
    // difference.
    const uint32_t before = track.curSample - chunk.firstSample;
    if (track.constSampleSize == 0) {
        // Samples of varying size lie one after another in the chunk, so the sizes before the
        // current one are added up. The cost grows with the position in the chunk.
        for (uint32_t s = chunk.firstSample; s < track.curSample && s < track.sampleSizes->size(); ++s)
            offset += (*track.sampleSizes)[s];
    } else if (track.category != 1 || track.Entry().version == 0) {
        offset += uint64_t(before) * track.constSampleSize;
    } else if (track.blockAlign > 1) {
        const Mp4SampleEntry& e = track.Entry();
        // Only whole packets count: 130 samples into a chunk, with 64 to a packet and 34-byte
        // frames, the offset grows by 2 × 34 = 68. With a block size of 0 or 1 the chunk's start
        // is returned, as the chunk is read in one piece.
        offset += uint64_t(before / e.samplesPerPacket) * e.bytesPerFrame;
    }
    return offset;
}

// Moves past what SampleSize covered. FALSE means the end of the track; curSample then normally
// equals sampleCount.
BOOL YMp4ReadHandler::NextSample(Mp4Track& track) {
    if (track.curChunk >= track.chunks.size()) return FALSE;
    const Mp4Chunk* chunk = &track.chunks[track.curChunk];
    const uint32_t chunkEnd = chunk->firstSample + chunk->sampleCount;
    uint64_t next = uint64_t(track.curSample) + 1;
    if (track.category == 1 && track.constSampleSize != 0) {
        const Mp4SampleEntry& e = track.Entry();
        if (e.version == 1) {
            next = uint64_t(track.curSample) + (track.blockAlign <= 1 ? std::max<uint32_t>(chunk->sampleCount, 1)
                                                                       : e.samplesPerPacket);
        } else if (track.constSampleSize <= 256) {
            // Stops at the chunk's end so that the next read starts in the new chunk, but always
            // moves on by at least one sample.
            next = std::min<uint64_t>(uint64_t(track.curSample) + 1024, std::max(chunkEnd, track.curSample + 1));
        }
    }
    track.curSample = uint32_t(std::min<uint64_t>(next, track.sampleCount));
    if (track.curSample >= track.sampleCount) return FALSE;
    // A loop is needed because chunks without samples may lie between this one and the next that
    // holds any.
    while (track.curSample >= track.chunks[track.curChunk].firstSample + track.chunks[track.curChunk].sampleCount) {
        if (++track.curChunk >= track.chunks.size()) return FALSE;
    }
    // The cursor moves once its sync sample has been passed, and then waits at the next one. With
    // sync samples 0 and 30, it goes to the entry for 30 when sample 1 is reached and stays there
    // through sample 30.
    if (track.stss && track.syncCursor < track.stss->size() && (*track.stss)[track.syncCursor] < track.curSample)
        ++track.syncCursor;
    return TRUE;
}

uint64_t YMp4ReadHandler::TrackDuration100ns(const Mp4Track& track) const {
    return mp4::MulDiv(track.duration, kMp4Units, track.timescale);
}

uint64_t YMp4ReadHandler::MovieDuration100ns() const {
    return mp4::MulDiv(m_movieDuration, kMp4Units, m_movieTimescale);
}

// The movie clock counts in the movie's timescale, not a track's, and is moved by whoever holds
// the reference from MovieClock().
int64_t YMp4ReadHandler::MovieTime100ns() const {
    return int64_t(std::min<uint64_t>(mp4::MulDiv(m_movieClock, kMp4Units, m_movieTimescale), uint64_t(INT64_MAX)));
}

// Finds the sample playing at a time, then moves it to a sync sample so that decoding can start
// there. The outputs are written only on success.
bool YMp4ReadHandler::TimeToSampleChunk(const Mp4Track& track, int64_t time100ns, uint32_t& chunkOut,
                                        uint32_t& sampleOut, uint32_t& cursorOut) const {
    if (!track.ok || track.chunks.empty()) return false;
    const uint64_t t = mp4::MulDiv(uint64_t(std::max<int64_t>(0, time100ns)), track.timescale, kMp4Units);
    size_t k = 0;
    if (track.chunks.size() > 1) {
        // Takes the last chunk that starts at or before the time. The search depends on start
        // times that do not decrease, which is how CreateSampleIndex adds them up.
        const auto it = std::upper_bound(track.chunks.begin(), track.chunks.end(), t,
                                         [](uint64_t v, const Mp4Chunk& c) { return v < c.firstDts; });
        k = it == track.chunks.begin() ? 0 : size_t(it - track.chunks.begin()) - 1;
    }
    const Mp4Chunk* chunk = &track.chunks[k];
    uint64_t s = chunk->firstSample;
    uint64_t d = chunk->firstDts;
    for (size_t r = 0; r < chunk->runCounts.size() && s < uint64_t(chunk->firstSample) + chunk->sampleCount; ++r) {
        const uint64_t span = uint64_t(chunk->runCounts[r]) * chunk->runDeltas[r];
        // With a chunk start of 0 and runs 3×100 and 2×200, time 350 skips the first run and lands
        // on sample 3, as (350 - 300) / 200 is 0. Time 300 stays in the first run, and 300 / 100
        // gives the same sample 3.
        if (d + span < t) {
            d += span;
            s += chunk->runCounts[r];
        } else {
            if (chunk->runDeltas[r] != 0) s += (t - std::min(t, d)) / chunk->runDeltas[r];
            break;
        }
    }
    // A time beyond the last sample fails here, so a seek past the end selects nothing.
    if (s >= track.sampleCount) return false;
    uint32_t cursor = 0;
    // Goes back to the nearest sync sample at or before the one found. With entries 0, 30 and 60
    // and sample 45, the search returns index 2, so the cursor becomes 1 and the sample 30.
    if (track.stss && !track.stss->empty()) {
        const std::vector<uint32_t>& stss = *track.stss;
        const size_t j = size_t(std::upper_bound(stss.begin(), stss.end(), uint32_t(s)) - stss.begin());
        // The time lies before the first sync sample, so the seek goes forward to it, and the
        // chunk follows.
        if (j == 0) {
            s = stss[0];
            while (k + 1 < track.chunks.size() &&
                   s >= uint64_t(track.chunks[k].firstSample) + track.chunks[k].sampleCount)
                ++k;
        } else {
            cursor = uint32_t(j - 1);
            s = stss[j - 1];
            while (k > 0 && s < track.chunks[k].firstSample) --k;
        }
        // A sync entry past the samples names nothing.
        if (s >= track.sampleCount) return false;
    }
    // The chunk is the one that holds the sample (zero-length runs can leave it one short).
    while (k + 1 < track.chunks.size() && s >= uint64_t(track.chunks[k].firstSample) + track.chunks[k].sampleCount)
        ++k;
    while (k > 0 && s < track.chunks[k].firstSample) --k;
    chunkOut = uint32_t(k);
    sampleOut = uint32_t(s);
    cursorOut = cursor;
    return true;
}

// The three cursors are set together or not at all, so after a failed seek the track is still at
// its old position.
BOOL YMp4ReadHandler::SelectTrackAt(Mp4Track& track, int64_t time100ns) {
    uint32_t chunk = 0, sample = 0, cursor = 0;
    if (!TimeToSampleChunk(track, time100ns, chunk, sample, cursor)) return FALSE;
    track.curChunk = chunk;
    track.curSample = sample;
    track.syncCursor = cursor;
    return TRUE;
}

// True means that the bytes are on their way, so the caller can ask again later. A download whose
// end is at most 1 MiB short of the offset is left to catch up: with data up to 5 MiB, an offset
// of 5.5 MiB waits, while 7 MiB reopens the download at that offset.
bool YMp4ReadHandler::RestartDownloadNear(uint64_t offset) {
    YHttpCacheFile* cache = CacheFile();
    if (!cache) return false;
    const uint64_t start = uint64_t(cache->GetStartOffset());
    const uint64_t end = uint64_t(cache->GetDownloadedEnd());
    const uint64_t near = offset > 0x100000 ? offset - 0x100000 : 0;
    if (offset > start && end >= near) return true;
    return cache->Reopen(int64_t(std::min<uint64_t>(offset, uint64_t(INT64_MAX)))) != FALSE;
}

int64_t YMp4ReadHandler::PrepareRead(uint64_t offset, uint32_t size) {
    if (!m_file) return 0;
    YHttpCacheFile* cache = CacheFile();
    if (!cache) {
        // A plain file does not grow, so a sample that runs past its end is a failure and not a
        // reason to wait.
        if (offset + size > m_file->GetSize()) return 0;
        return m_file->Seek(offset) == offset ? int64_t(offset) : 0;
    }
    const uint64_t total = uint64_t(std::max<int64_t>(0, cache->GetTotalLength()));
    const uint64_t start = uint64_t(cache->GetStartOffset());
    const uint64_t end = uint64_t(cache->GetDownloadedEnd());
    // A download that has stopped before the end, or whose total is not known, is set going again;
    // otherwise a caller that keeps getting -1 could wait forever.
    if ((end < total || total == 0) && !cache->DownloadRunning()) cache->ResumeDownload();
    // Bytes before the cache's start were never fetched by this download, so waiting would not
    // bring them.
    if (offset < start) return RestartDownloadNear(offset) ? -1 : 0;
    if (offset > end) {
        if (offset <= total) return RestartDownloadNear(offset) ? -1 : 0;
        // For an offset past the resource, the position returned is the resource's end. It differs
        // from the offset, which tells the caller that the sample cannot be read.
        const uint64_t at = cache->Seek(total);
        return at == kBadPosition ? 0 : int64_t(at);
    }
    // The file is positioned only when the whole sample is there, so a read that follows does not
    // come up short for lack of data.
    if (end >= offset + size) {
        const uint64_t at = cache->Seek(offset);
        return at == kBadPosition ? 0 : int64_t(at);
    }
    // A sample running past the resource can never be read whole.
    if (offset + size > total) return cache->Seek(total) == kBadPosition ? 0 : int64_t(total);
    return -1;
}

DWORD YMp4ReadHandler::ReadSample(uint8_t* buffer, uint32_t size) {
    return m_file ? m_file->Read(buffer, size) : 0;
}

// A plain file is never buffering. A finished download is not either, even when it is shorter than
// the 3000 bytes otherwise asked for.
BOOL YMp4ReadHandler::IsBuffering() {
    YHttpCacheFile* cache = CacheFile();
    if (!cache) return FALSE;
    if (cache->GetTotalLength() > 0 && cache->GetDownloadedEnd() >= cache->GetTotalLength()) return FALSE;
    return cache->GetSize() < 3000 ? TRUE : FALSE;
}

// Gives 0 for a plain file and while the total length is unknown, so 0 does not by itself mean a
// download that has not begun. With 250 of 1000 bytes the result is 25.
int YMp4ReadHandler::DownloadPercent() {
    YHttpCacheFile* cache = CacheFile();
    if (!cache || cache->GetTotalLength() <= 0) return 0;
    return int(std::min<uint64_t>(cache->GetSize() * 100 / uint64_t(cache->GetTotalLength()), 100));
}

} // namespace vek::ynf
