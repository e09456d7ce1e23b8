/*
 * Gives tests a scratch folder and ways to look at written files without going through the code
 * that wrote them. File bytes are read whole, pictures are decoded by the external ffmpeg tool
 * through a shell pipe, and EXIF texts are parsed by hand from the JPEG bytes. The readers report
 * failure as an empty result, so a test has to check for that before it compares contents.
 */
#pragma once
// Temporary folders and independent readers of the files the capture writes.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace yvf::test {

// A fresh folder below the system's temporary folder, removed afterwards.
class TempDir {
public:
    TempDir() {
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer with its
        // own terminating zero.
        std::string tmpl = (std::filesystem::temp_directory_path() / "yvf-test-XXXXXX").string();
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        path = mkdtemp(buf.data());
    }
    ~TempDir() {
        // With an error code, a failed removal does not throw out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path path;
    std::wstring Wide(const std::string& name) const {
        std::string s = (path / name).string();
        return std::wstring(s.begin(), s.end());
    }
};

inline std::vector<uint8_t> ReadAll(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// Runs a command and returns its standard output.
inline std::string Capture(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

// Decodes a picture file with the ffmpeg tool into RGB24 rows.
inline std::vector<uint8_t> DecodeWithFfmpeg(const std::filesystem::path& file) {
    std::string out =
        Capture("ffmpeg -v error -i '" + file.string() + "' -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
    return std::vector<uint8_t>(out.begin(), out.end());
}

// The ASCII tags of a JPEG's EXIF block (IFD0 and the Exif IFD), by tag number.
inline std::map<int, std::string> ReadExifAscii(const std::vector<uint8_t>& jpeg) {
    std::map<int, std::string> tags;
    // The scan starts after the two-byte start marker. A segment's length counts its own two bytes
    // but not the marker, so the next one lies 2 + len further on.
    size_t i = 2;
    while (i + 4 < jpeg.size() && jpeg[i] == 0xFF) {
        int marker = jpeg[i + 1];
        size_t len = (size_t(jpeg[i + 2]) << 8) | jpeg[i + 3];
        if (marker == 0xE1 && len > 8 &&
            std::equal(jpeg.begin() + i + 4, jpeg.begin() + i + 10, "Exif\0\0")) {
            const uint8_t* t = jpeg.data() + i + 10;
            size_t tlen = len - 8;
            // Both readers take little-endian values and give 0 beyond the block, so a directory
            // offset outside it reads as a directory with no entries.
            auto u16 = [&](size_t o) { return o + 2 <= tlen ? int(t[o] | (t[o + 1] << 8)) : 0; };
            auto u32 = [&](size_t o) {
                return o + 4 <= tlen
                           ? uint32_t(t[o] | (t[o + 1] << 8) | (t[o + 2] << 16) | (uint32_t(t[o + 3]) << 24))
                           : 0;
            };
            std::vector<uint32_t> ifds = {u32(4)};
            // The list grows while it is walked, when an entry points to the Exif directory, hence
            // the index instead of iterators.
            for (size_t k = 0; k < ifds.size(); ++k) {
                uint32_t at = ifds[k];
                int n = u16(at);
                for (int e = 0; e < n; ++e) {
                    size_t ent = at + 2 + 12 * size_t(e);
                    int tag = u16(ent), type = u16(ent + 2);
                    uint32_t count = u32(ent + 4);
                    if (tag == 34665) ifds.push_back(u32(ent + 8));
                    if (type != 2) continue;
                    // A value of up to four bytes sits in the entry itself, a longer one at an
                    // offset from the start of the TIFF data.
                    size_t off = count <= 4 ? ent + 8 : u32(ent + 8);
                    if (off + count > tlen) continue;
                    tags[tag] = std::string(reinterpret_cast<const char*>(t + off), count);
                }
            }
            return tags;
        }
        i += 2 + len;
    }
    return tags;
}

} // namespace yvf::test
