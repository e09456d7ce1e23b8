// Locating the parts of an AVI file for the AVI stream.

#include "filters/ynf/AviParts.h"

#include "filters/ynf/YnfCommon.h"

namespace vek::ynf {

namespace aviparts_detail {

// Walks the top-level chunks of an AVI file and splits the file into the bytes before the movie
// data, the movie data and what follows. ReadAt turns the file's seek and its partial reads into a
// read of the full count or a failure; LocateAviParts steps from chunk to chunk with it and looks
// only at chunk headers and list types. The result is gathered in a local copy, so a failure
// leaves the caller's parts at 0.
bool ReadAt(YFileBase& file, int64_t position, uint8_t* out, DWORD count) {
    if (file.Seek(uint64_t(position)) != uint64_t(position)) return false;
    DWORD got = 0;
    while (got < count) {
        const DWORD n = file.Read(out + got, count - got);
        if (n == 0) return false;
        got += n;
    }
    return true;
}

} // namespace aviparts_detail

bool LocateAviParts(YFileBase& file, AviParts& parts) {
    using aviparts_detail::ReadAt;
    parts = AviParts{};
    uint8_t riff[12];
    if (!ReadAt(file, 0, riff, sizeof riff)) return false;
    if (ReadLE32(riff) != Fourcc("RIFF") || ReadLE32(riff + 8) != Fourcc("AVI ")) return false;
    const int64_t riffSize = ReadLE32(riff + 4);
    if (riffSize == 4) return true;
    const int64_t fileSize = int64_t(file.GetSize());
    AviParts found;
    bool haveMovie = false;
    int64_t position = 12;
    int64_t walked = 0;
    while (walked < riffSize - 4) {
        uint8_t header[12];
        if (!ReadAt(file, position, header, 8)) break; // the walk ends where the data end
        const uint32_t id = ReadLE32(header);
        const int64_t size = ReadLE32(header + 4);
        if (id == Fourcc("LIST") && !haveMovie) {
            if (!ReadAt(file, position + 8, header + 8, 4)) return false;
            if (ReadLE32(header + 8) == Fourcc("movi")) {
                // A list too short for its own type holds no movie data.
                if (size < 4) return false;
                found.headerStart = 0;
                // The 12 bytes are the list's id, size and type. A "movi" list at 2048 with size
                // 1004 gives a header of 2060 bytes, movie data from 2060 to 3060 and a tail from
                // 3060 on.
                found.headerLength = found.movieStart = position + 12;
                found.movieLength = size - 4;
                found.tailStart = found.movieStart + found.movieLength;
                found.tailLength = fileSize > found.tailStart ? fileSize - found.tailStart : 0;
                haveMovie = true;
            }
        } else if (id == Fourcc("idx1")) {
            if (fileSize > 0 && position + 8 + size > fileSize) return false;
        }
        const int64_t step = 8 + size + (size & 1);
        position += step;
        walked += step;
    }
    if (found.headerLength > kMaxAviHeaderLength || found.tailLength > kMaxAviTailLength) return false;
    parts = found;
    return true;
}

} // namespace vek::ynf
