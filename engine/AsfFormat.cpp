// The object walk of the ASF header reader and the SAMI writer.

#include "engine/AsfFormat.h"

#include "common/DebugTrace.h"
#include "common/PathFunctions.h"
#include "platform/core/Files.h"
#include "platform/text/Case.h"
#include "platform/text/TextConv.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

// Takes the parts in the order a GUID is printed, so each constant below can be checked against
// its textual form. GuidAt builds the same layout from file bytes, which lets ParseFile compare
// the two with ==.
constexpr GUID MakeGuid(uint32_t d1, uint16_t d2, uint16_t d3, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3,
                        uint8_t b4, uint8_t b5, uint8_t b6, uint8_t b7) {
    return GUID{d1, d2, d3, {b0, b1, b2, b3, b4, b5, b6, b7}};
}

constexpr GUID kHeaderObject = MakeGuid(0x75B22630, 0x668E, 0x11CF, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C);
constexpr GUID kContentDescription =
    MakeGuid(0x75B22633, 0x668E, 0x11CF, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C);
constexpr GUID kFileProperties = MakeGuid(0x8CABDCA1, 0xA947, 0x11CF, 0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65);
constexpr GUID kHeaderExtension = MakeGuid(0x5FBF03B5, 0xA92E, 0x11CF, 0x8E, 0xE3, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65);
constexpr GUID kStreamProperties =
    MakeGuid(0xB7DC0791, 0xA9B7, 0x11CF, 0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65);
constexpr GUID kCodecList = MakeGuid(0x86D15240, 0x311D, 0x11D0, 0xA3, 0xA4, 0x00, 0xA0, 0xC9, 0x03, 0x48, 0xF6);
constexpr GUID kErrorCorrection = MakeGuid(0x75B22635, 0x668E, 0x11CF, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C);
constexpr GUID kDataObject = MakeGuid(0x75B22636, 0x668E, 0x11CF, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C);
constexpr GUID kSimpleIndex = MakeGuid(0x33000890, 0xE5B1, 0x11CF, 0x89, 0xF4, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xCB);
constexpr GUID kStreamBitrate = MakeGuid(0x7BF875CE, 0x468D, 0x11D1, 0x8D, 0x82, 0x00, 0x60, 0x97, 0xC9, 0xA2, 0xB2);
constexpr GUID kExtendedContentDescription =
    MakeGuid(0xD2D0A440, 0xE307, 0x11D2, 0x97, 0xF0, 0x00, 0xA0, 0xC9, 0x5E, 0xA8, 0x50);
constexpr GUID kScriptCommand = MakeGuid(0x1EFB1A30, 0x0B62, 0x11D0, 0xA3, 0x9B, 0x00, 0xA0, 0xC9, 0x03, 0x48, 0xF6);
constexpr GUID kSkipped[] = {
    MakeGuid(0x298AE614, 0x2622, 0x4C17, 0xB9, 0x35, 0xDA, 0xE0, 0x7E, 0xE9, 0x28, 0x9C), // extended content encryption
    MakeGuid(0xF487CD01, 0xA951, 0x11CF, 0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65), // marker
    MakeGuid(0xD6E229DC, 0x35DA, 0x11D1, 0x90, 0x34, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xBE), // bitrate mutual exclusion
    MakeGuid(0x1806D474, 0xCADF, 0x4509, 0xA4, 0xBA, 0x9A, 0xAB, 0xCB, 0x96, 0xAA, 0xE8), // padding
};

// Puts the bytes together by shifting, so the result depends neither on the host's byte order nor
// on the alignment of p: 34 12 gives 0x1234.
uint16_t Le16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

// Each byte is widened to uint32_t before its shift; as a plain int, a top byte of 0x80 or more
// would not fit when shifted by 24.
uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Low half first. Both halves are widened before the shift, since shifting a 32-bit value by 32 is
// undefined.
uint64_t Le64(const uint8_t* p) {
    return uint64_t(Le32(p)) | uint64_t(Le32(p + 4)) << 32;
}

// Reads 16 bytes. The first three fields are stored little-endian and the last eight bytes as they
// stand: a file starting with 30 26 B2 75 yields Data1 = 0x75B22630, the start of kHeaderObject.
GUID GuidAt(const uint8_t* p) {
    GUID g{};
    g.Data1 = Le32(p);
    g.Data2 = Le16(p + 4);
    g.Data3 = Le16(p + 6);
    std::memcpy(g.Data4, p + 8, 8);
    return g;
}

} // namespace

// Sequential reads over the file with the object's bounds.
class CAsfFormat::Walker {
public:
    // Borrows the descriptor, which ParseFile opens and closes. It must stand at offset 0, because
    // position_ starts there and is from then on only counted along.
    explicit Walker(int fd) : fd_(fd) {}

    // Delivers all of count or fails. position_ moves only on full success, so after a failure it
    // may no longer match the descriptor's offset and the walk has to stop. The object's bounds
    // are not checked here; callers that need them ask FitsInObject first.
    bool Read(void* out, size_t count) {
        auto* target = static_cast<uint8_t*>(out);
        size_t done = 0;
        while (done < count) {
            const ssize_t got = ::read(fd_, target + done, count - done);
            if (got < 0 && errno == EINTR) continue;
            // End of file (0) counts as a failure just like a read error, because a partly filled
            // record is of no use to the callers.
            if (got <= 0) return false;
            done += static_cast<size_t>(got);
        }
        position_ += static_cast<int64_t>(count);
        return true;
    }
    // A variable-length field: UTF-16LE bytes as a wide text.
    bool ReadText(size_t byteCount, std::wstring& out) {
        // An empty field succeeds without a bounds check and clears what out held before.
        if (byteCount == 0) {
            out.clear();
            return true;
        }
        // Tested before the buffer is allocated, so a length that exceeds the object costs neither
        // memory nor a read.
        if (!FitsInObject(byteCount)) return false;
        std::vector<uint8_t> field(byteCount);
        if (!Read(field.data(), byteCount)) return false;
        // An odd last byte is consumed but not converted: 7 bytes make 3 units. Zero units are
        // then dropped from the end only, so 48 00 69 00 00 00 becomes "Hi", while a zero followed
        // by more text stays in.
        size_t units = byteCount / 2;
        while (units > 0 && field[2 * units - 2] == 0 && field[2 * units - 1] == 0)
            --units; // a terminator inside the field ends the text
        out = vek::text::Utf16LeToWide(field.data(), units * 2);
        return true;
    }
    // Does not look at the object's end. A number read across it leaves position_ behind
    // objectEnd_, and then the next FitsInObject fails or the closing SeekTo in ParseFile refuses
    // to go back. value is untouched on failure.
    bool ReadU16(uint16_t& value) {
        uint8_t b[2];
        if (!Read(b, 2)) return false;
        value = Le16(b);
        return true;
    }
    // Same contract as ReadU16, with four bytes.
    bool ReadU32(uint32_t& value) {
        uint8_t b[4];
        if (!Read(b, 4)) return false;
        value = Le32(b);
        return true;
    }
    // Skips forward inside the current object.
    bool Skip(uint64_t count) {
        // This check also makes the cast and the sum below valid: count is at most objectEnd_ -
        // position_, so the new position cannot exceed objectEnd_.
        if (!FitsInObject(count)) return false;
        return SeekTo(position_ + static_cast<int64_t>(count));
    }
    // A target equal to the current position is accepted, which is the normal case for an object
    // that was read completely. Seeking beyond the end of the file succeeds too; the next Read
    // then reports the end.
    bool SeekTo(int64_t target) {
        if (target < position_) return false; // the walk only moves forward
        if (::lseek(fd_, target, SEEK_SET) < 0) return false;
        position_ = target;
        return true;
    }
    // Subtracts instead of adding, so a huge count from the file cannot overflow. The first test
    // keeps a negative difference from turning into a huge unsigned one. At position 100 with the
    // end at 150, a count of 50 fits and 51 does not. A position behind the end fails even for
    // count 0.
    bool FitsInObject(uint64_t count) const {
        return position_ <= objectEnd_ && count <= static_cast<uint64_t>(objectEnd_ - position_);
    }
    int64_t Position() const { return position_; }
    void SetObjectEnd(int64_t end) { objectEnd_ = end; }
    int64_t ObjectEnd() const { return objectEnd_; }

private:
    int fd_;
    // Mirrors the descriptor's offset; Read and SeekTo are the two places that change it.
    int64_t position_ = 0;
    // INT64_MAX stands for "no object open", where FitsInObject sets no practical limit.
    int64_t objectEnd_ = INT64_MAX;
};

CAsfFormat::~CAsfFormat() = default;

// Walks the file as one flat sequence: read a 24-byte object header, check its size, decode the
// body by its GUID, seek to the object's end, repeat. The children of the header object and the
// objects that follow it pass through the same loop. The lists are appended to and never cleared
// here, so a second call on the same object would mix two files.
bool CAsfFormat::ParseFile(const std::wstring& path) {
    const std::string native = vek::PathToNative(path);
    // O_CLOEXEC keeps the descriptor from being inherited by programs this process starts.
    const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    Walker in(fd);
    // Fixed part of the header object: GUID (16 bytes), size (8), object count (4) and two
    // reserved bytes. The children begin right behind it, at offset 30.
    uint8_t head[30];
    // A file that does not start with the header object skips the walk; the records keep their
    // defaults and the result is still true.
    if (in.Read(head, sizeof head) && GuidAt(head) == kHeaderObject) {
        header.guid = GuidAt(head);
        header.size = Le64(head + 16);
        header.objectCount = Le32(head + 24);
        header.reserved[0] = head[28];
        header.reserved[1] = head[29];
        // Neither header.size nor header.objectCount limits the loop. It ends at the end of the
        // file, at an object it does not know, or at the first malformed one.
        for (;;) {
            uint8_t object[24];
            if (!in.Read(object, sizeof object)) break;
            const GUID guid = GuidAt(object);
            const uint64_t size = Le64(object + 16);
            // Sizes count from the object's first byte, so the 24 bytes just read are taken off
            // again. An object at 30 with size 100 ends at 130.
            const int64_t start = in.Position() - 24;
            // The object must hold its own header and end inside 64 bits.
            if (size < 24 || size > static_cast<uint64_t>(INT64_MAX - start)) break;
            const int64_t end = start + static_cast<int64_t>(size);
            // From here on ReadText, Skip and FitsInObject are held to this object.
            in.SetObjectEnd(end);
            bool ok = true;
            if (guid == kContentDescription) {
                Yul::TraceToReceiver(L"ASF_Content_Description_Object");
                ContentDescription& cd = contentDescription;
                cd.objectGuid = guid;
                cd.objectSize = size;
                // All five lengths come first, then the five texts in the same order, so the order
                // of this chain is the file layout. The lengths are in bytes and are passed on
                // undoubled, unlike the character counts of the codec list and the script
                // commands.
                ok = in.ReadU16(cd.titleLength) && in.ReadU16(cd.authorLength) && in.ReadU16(cd.copyrightLength) &&
                     in.ReadU16(cd.descriptionLength) && in.ReadU16(cd.ratingLength) &&
                     in.ReadText(cd.titleLength, cd.title) && in.ReadText(cd.authorLength, cd.author) &&
                     in.ReadText(cd.copyrightLength, cd.copyright) &&
                     in.ReadText(cd.descriptionLength, cd.description) && in.ReadText(cd.ratingLength, cd.rating);
                if (ok) {
                    if (!cd.title.empty()) Yul::TraceToReceiver(L"title : %s", cd.title);
                    if (!cd.author.empty()) Yul::TraceToReceiver(L"m_contentDesc : %s", cd.author);
                    if (!cd.copyright.empty()) Yul::TraceToReceiver(L"sCopyRight : %s", cd.copyright);
                    if (!cd.description.empty()) Yul::TraceToReceiver(L"sDescription : %s", cd.description);
                    if (!cd.rating.empty()) Yul::TraceToReceiver(L"sRating : %s", cd.rating);
                }
            } else if (guid == kFileProperties) {
                Yul::TraceToReceiver(L"ASF_File_Properties_Object");
                uint8_t b[80];
                // The fixed part is read as one block and decoded afterwards, so an object that is
                // too short leaves fileProperties entirely at its former values.
                ok = in.FitsInObject(80) && in.Read(b, 80);
                if (ok) {
                    FileProperties& fp = fileProperties;
                    fp.objectGuid = guid;
                    fp.objectSize = size;
                    fp.fileId = GuidAt(b);
                    fp.fileSize = Le64(b + 16);
                    fp.creationDate = Le64(b + 24);
                    fp.dataPacketsCount = Le64(b + 32);
                    fp.playDuration = Le64(b + 40);
                    fp.sendDuration = Le64(b + 48);
                    // WriteSamiFile subtracts this from every command's time.
                    fp.preroll = Le64(b + 56);
                    fp.flags = Le32(b + 64);
                    fp.minimumPacketSize = Le32(b + 68);
                    fp.maximumPacketSize = Le32(b + 72);
                    fp.maximumBitrate = Le32(b + 76);
                }
            } else if (guid == kHeaderExtension) {
                Yul::TraceToReceiver(L"ASF_Header_Extension_Object");
                uint8_t b[22];
                ok = in.FitsInObject(22) && in.Read(b, 22);
                if (ok) {
                    headerExtension.objectGuid = guid;
                    headerExtension.objectSize = size;
                    headerExtension.reservedGuid = GuidAt(b);
                    headerExtension.reserved = Le16(b + 16);
                    headerExtension.dataSize = Le32(b + 18);
                    // The objects nested in the extension are not walked; the whole payload is
                    // stepped over.
                    ok = in.Skip(headerExtension.dataSize);
                }
            } else if (guid == kStreamProperties) {
                Yul::TraceToReceiver(L"ASF_Stream_Properties_Object");
                uint8_t b[54];
                // Offsets 40 and 44 hold the lengths of the two variable blocks behind the fixed
                // part. Each Skip is measured against what the one before it left. Nothing is
                // stored from this object.
                ok = in.FitsInObject(54) && in.Read(b, 54) && in.Skip(Le32(b + 40)) && in.Skip(Le32(b + 44));
            } else if (guid == kCodecList) {
                Yul::TraceToReceiver(L"ASF_Codec_List_Object");
                uint8_t b[20];
                ok = in.FitsInObject(20) && in.Read(b, 20);
                // b has no defined content after a failed read, so the count is taken from it only
                // when ok holds.
                const uint32_t count = ok ? Le32(b + 16) : 0;
                for (uint32_t i = 0; ok && i < count; ++i) {
                    _SCodecEntries entry;
                    // Both text lengths are in characters, so 5 means 10 bytes; size_t is applied
                    // before doubling. The closing Skip fails once the position is behind the
                    // object's end, even for length 0, so an entry that overran its object is not
                    // kept and an inflated count stops there.
                    ok = in.ReadU16(entry.type) && in.ReadU16(entry.nameLength) &&
                         in.ReadText(size_t(entry.nameLength) * 2, entry.name) &&
                         in.ReadU16(entry.descriptionLength) &&
                         in.ReadText(size_t(entry.descriptionLength) * 2, entry.description) &&
                         in.ReadU16(entry.informationLength) && in.Skip(entry.informationLength);
                    if (ok) {
                        Yul::TraceToReceiver(L"codec name : %s", entry.name);
                        Yul::TraceToReceiver(L"codec desc : %s", entry.description);
                        // Comes after the traces because the move empties the entry's texts.
                        codecList.push_back(std::move(entry));
                    }
                }
            } else if (guid == kErrorCorrection) {
                Yul::TraceToReceiver(L"ASF_Error_Correction_Object");
                uint8_t b[20];
                ok = in.FitsInObject(20) && in.Read(b, 20);
                if (ok) {
                    errorCorrection.objectGuid = guid;
                    errorCorrection.objectSize = size;
                    errorCorrection.type = GuidAt(b);
                    errorCorrection.dataLength = Le32(b + 16);
                    // The data itself is not kept, only its length.
                    ok = in.Skip(errorCorrection.dataLength);
                }
            } else if (guid == kDataObject) {
                Yul::TraceToReceiver(L"ASF_Data_Object");
                // 24 header bytes and these 26 make the 50 tested below. The packets behind them
                // are not read; the seek at the bottom of the loop jumps over them.
                uint8_t b[26];
                // A data object smaller than its fixed part would send the walk back onto itself.
                ok = size >= 50 && in.Read(b, 26);
                if (ok) {
                    dataObject.objectGuid = guid;
                    dataObject.objectSize = size;
                    dataObject.fileId = GuidAt(b);
                    dataObject.totalDataPackets = Le64(b + 16);
                    dataObject.reserved = Le16(b + 24);
                }
            } else if (guid == kSimpleIndex) {
                Yul::TraceToReceiver(L"ASF_Simple_Index_Object");
                uint8_t b[32];
                // Each index entry takes 6 bytes. The product is formed in 64 bits: 0x80000000
                // entries give 12884901888, which 32 bits could not hold.
                ok = in.FitsInObject(32) && in.Read(b, 32) && in.Skip(uint64_t(Le32(b + 28)) * 6);
            } else if (guid == kStreamBitrate) {
                Yul::TraceToReceiver(L"ASF_Stream_Bitrate_Properties_Object");
                // The records are 6 bytes each and are stepped over. The count goes straight into
                // the member, so it is set even when the records do not fit.
                ok = in.ReadU16(streamBitrate.recordCount) && in.Skip(uint64_t(streamBitrate.recordCount) * 6);
                if (ok) {
                    streamBitrate.objectGuid = guid;
                    streamBitrate.objectSize = size;
                }
            } else if (guid == kExtendedContentDescription) {
                Yul::TraceToReceiver(L"ASF_Extended_Content_Description_Object");
                uint16_t count = 0;
                ok = in.ReadU16(count);
                extendedContentDescription.objectGuid = guid;
                extendedContentDescription.objectSize = size;
                // Still 0 if the count could not be read, which also keeps the loop below from
                // running.
                extendedContentDescription.descriptorCount = count;
                for (uint16_t i = 0; ok && i < count; ++i) {
                    uint16_t nameLength = 0, type = 0, valueLength = 0;
                    std::wstring name, value;
                    // Name and value lengths are in bytes here. Type 0 is a Unicode text; values
                    // of the other types are passed over by their length, whatever their form.
                    ok = in.ReadU16(nameLength) && in.ReadText(nameLength, name) && in.ReadU16(type) &&
                         in.ReadU16(valueLength) && (type == 0 ? in.ReadText(valueLength, value) : in.Skip(valueLength));
                }
            } else if (guid == kScriptCommand) {
                Yul::TraceToReceiver(L"ASF_Script_Command_Object");
                uint8_t b[20];
                ok = in.FitsInObject(20) && in.Read(b, 20);
                if (ok) {
                    scriptCommand.objectGuid = guid;
                    scriptCommand.objectSize = size;
                    scriptCommand.reservedGuid = GuidAt(b);
                    scriptCommand.commandsCount = Le16(b + 16);
                    scriptCommand.commandTypesCount = Le16(b + 18);
                }
                // Decided once for the whole object: a single command type named TEXT or CAPTION,
                // in upper or lower case, makes the loop below keep the commands.
                bool collect = false;
                // The type names precede the commands in the file, so they have to be consumed
                // first. The ok test also guards against using counts that were not filled in when
                // the fixed part failed.
                for (uint16_t i = 0; ok && i < scriptCommand.commandTypesCount; ++i) {
                    uint16_t length = 0;
                    std::wstring name;
                    ok = in.ReadU16(length) && in.ReadText(size_t(length) * 2, name);
                    const std::wstring upper = vek::text::ToUpper(name);
                    if (ok && (upper == L"TEXT" || upper == L"CAPTION")) collect = true;
                }
                for (uint16_t i = 0; ok && i < scriptCommand.commandsCount; ++i) {
                    _SCommands command;
                    ok = in.ReadU32(command.presentationTime) && in.ReadU16(command.typeIndex) &&
                         in.ReadU16(command.nameLength) && in.ReadText(size_t(command.nameLength) * 2, command.name);
                    // The commands are read even when they are not collected, so their lengths are
                    // still checked against the object.
                    if (ok && collect) commandList.push_back(std::move(command));
                }
            } else {
                // The objects in kSkipped need no decoding; the seek to the end below passes over
                // them.
                bool skipped = false;
                for (const GUID& skip : kSkipped)
                    skipped = skipped || guid == skip;
                if (!skipped) break; // an object the reader does not know ends the walk
            }
            // A damaged object ends the walk, but fields and list entries stored before the
            // failure remain.
            if (!ok) break;
            // Every object ends where its size says; the walk never moves back.
            if (!in.SeekTo(end)) break;
            // No object is open until the size of the next one has been read and checked.
            in.SetObjectEnd(INT64_MAX);
        }
    }
    ::close(fd);
    return true;
}

// Builds the whole text in memory and writes it in one go. A failed write can leave a partial file
// behind, which the caller has to delete, as AsfCaptionFile::Create does.
bool CAsfFormat::WriteSamiFile(const std::wstring& path) const {
    // Tested before fopen, which would otherwise create an empty file or truncate an existing one.
    if (commandList.empty()) return false;
    FILE* file = std::fopen(vek::PathToNative(path).c_str(), "wb");
    if (!file) return false;
    // Text mode on Windows writes CR LF; the subtitle readers take either.
    std::string out = "<BODY>\r\n";
    const uint32_t preroll = static_cast<uint32_t>(fileProperties.preroll);
    for (const _SCommands& command : commandList) {
        // The subtraction wraps in 32 bits and the cast turns it into a signed time: 8000 with a
        // preroll of 5000 gives 3000, and 3000 with the same preroll gives -2000 instead of a huge
        // number.
        const int32_t start = static_cast<int32_t>(command.presentationTime - preroll);
        out += "<SYNC Start=" + std::to_string(start) + "><P Class=KRCC>";
        // The caption is converted to the ANSI code page, so the file is not Unicode.
        out += vek::text::WideToCodePage(CP_ACP, command.name);
        out += "\r\n";
    }
    out += "</BODY>\r\n";
    const bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    // fclose stands on the left so that it runs even after a short write. Its result counts too,
    // since buffered data may reach the disk only at that moment.
    return std::fclose(file) == 0 && written;
}

AsfCaptionFile::~AsfCaptionFile() {
    Remove();
}

// May be called repeatedly; without a path it does nothing. The path is forgotten whether or not
// the deletion succeeded.
void AsfCaptionFile::Remove() {
    if (!path_.empty()) DeleteFileW(path_.c_str());
    path_.clear();
}

// Can be called again on the same object: the previous caption file is deleted first. Every
// failing return leaves Path() empty.
bool AsfCaptionFile::Create(const std::wstring& asfPath) {
    Remove();
    CAsfFormat asf;
    // Checked before a temporary name is made, so a file without captions leaves nothing in the
    // folder.
    if (!asf.ParseFile(asfPath) || asf.commandList.empty()) return false;
    // A name of its own in the private folder: another open of this process
    // may write its captions at the same time.
    path_ = Yul::MakeTempFileName();
    if (path_.empty()) return false;
    // The failed write may have created the file already, so it is removed together with the path.
    if (!asf.WriteSamiFile(path_)) {
        Remove();
        return false;
    }
    return true;
}
