// Picture files read whole and handed to the picture decoders, with the
// picture-file limits checked on the headers before anything is decoded.

#include "common/DibImage.h"

#include "platform/core/Files.h"
#include "platform/core/Handles.h"
#include "platform/text/TextConv.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include <png.h>

namespace {

bool ReadPictureFile(const char* path, std::vector<BYTE>& bytes) {
    if (!path) return false;
    const std::wstring wide = vek::text::CodePageToWide(GetACP(), path);
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    bool ok = GetFileSizeEx(file, &size) && size.QuadPart > 0 &&
              static_cast<uint64_t>(size.QuadPart) <= CDibImage::kMaxPictureFileBytes;
    if (ok) {
        bytes.resize(static_cast<size_t>(size.QuadPart));
        DWORD got = 0;
        ok = ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) && got > 0;
        bytes.resize(got);
    }
    CloseHandle(file);
    return ok;
}

bool PictureSizeAllowed(uint64_t w, uint64_t h) {
    return w >= 1 && h >= 1 && w <= CDibImage::kMaxPictureSide && h <= CDibImage::kMaxPictureSide &&
           w * h <= CDibImage::kMaxPicturePixels;
}

// The frame size of a JPEG stream from its first start-of-frame marker.
bool JpegFrameSize(const std::vector<BYTE>& b, uint64_t& w, uint64_t& h) {
    if (b.size() < 4 || b[0] != 0xFF || b[1] != 0xD8) return false;
    size_t at = 2;
    while (at + 4 <= b.size()) {
        if (b[at] != 0xFF) return false;
        const BYTE marker = b[at + 1];
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        const size_t length = (size_t{b[at + 2]} << 8) | b[at + 3];
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (at + 9 > b.size()) return false;
            h = (uint64_t{b[at + 5]} << 8) | b[at + 6];
            w = (uint64_t{b[at + 7]} << 8) | b[at + 8];
            return true;
        }
        if (length < 2) return false;
        at += 2 + length;
    }
    return false;
}

uint32_t PictureLe32(const BYTE* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

BYTE BitFieldChannel(uint32_t value, uint32_t mask) {
    if (!mask) return 0;
    const int shift = __builtin_ctz(mask);
    const uint32_t top = mask >> shift;
    return static_cast<BYTE>(((value & mask) >> shift) * 255u / top);
}

// BI_BITFIELDS pictures of 16 or 32 bits: three channel masks follow the
// 40-byte header (a larger header keeps them at the same place); the pixels
// become 24-bit. False when the file is not one of them.
bool LoadBitFieldsBmp(CDibImage& image, const std::vector<BYTE>& b) {
    const uint32_t offset = PictureLe32(b.data() + 10);
    const uint32_t headerSize = PictureLe32(b.data() + 14);
    const int32_t w = static_cast<int32_t>(PictureLe32(b.data() + 18));
    const int32_t h = static_cast<int32_t>(PictureLe32(b.data() + 22));
    const int bits = b[28] | (b[29] << 8);
    if (PictureLe32(b.data() + 30) != 3 || (bits != 16 && bits != 32) || headerSize < 40 ||
        offset < 14 + 40 + 12 || offset > b.size() || h == INT32_MIN)
        return false;
    uint32_t masks[3];
    for (int c = 0; c < 3; ++c)
        masks[c] = PictureLe32(b.data() + 14 + 40 + 4 * c);
    const bool topDown = h < 0;
    if (!image.Create24(w, topDown ? -h : h)) return false;
    const size_t sourceRow = ((static_cast<size_t>(image.width) * bits + 31) / 32) * 4;
    if (b.size() - offset < sourceRow * image.height) return true; // short: the pixels stay zero
    for (DWORD y = 0; y < image.height; ++y) {
        const BYTE* source = b.data() + offset + sourceRow * (topDown ? y : image.height - 1 - y);
        BYTE* target = image.PixelAddress(0, y);
        for (DWORD x = 0; x < image.width; ++x) {
            const uint32_t v =
                bits == 16 ? uint32_t(source[2 * x] | (source[2 * x + 1] << 8)) : PictureLe32(source + 4 * x);
            target[3 * x + 0] = BitFieldChannel(v, masks[2]);
            target[3 * x + 1] = BitFieldChannel(v, masks[1]);
            target[3 * x + 2] = BitFieldChannel(v, masks[0]);
        }
    }
    return true;
}

} // namespace

BOOL CDibImage::LoadBmpFromFile(const char* path) {
    Destroy();
    std::vector<BYTE> bytes;
    if (!ReadPictureFile(path, bytes) || bytes.size() < 14 + 40 || bytes[0] != 'B' || bytes[1] != 'M')
        return 0;
    int32_t w = 0, h = 0;
    std::memcpy(&w, bytes.data() + 18, 4);
    std::memcpy(&h, bytes.data() + 22, 4);
    const int64_t rows = h < 0 ? -int64_t{h} : int64_t{h};
    if (w < 0 || !PictureSizeAllowed(static_cast<uint64_t>(w), static_cast<uint64_t>(rows))) return 0;
    if (LoadBitFieldsBmp(*this, bytes)) return 1;
    return LoadBmp(bytes.data(), static_cast<DWORD>(bytes.size()));
}

BOOL CDibImage::LoadJpegFromFile(const char* path) {
    Destroy();
    std::vector<BYTE> bytes;
    uint64_t w = 0, h = 0;
    if (!ReadPictureFile(path, bytes) || !JpegFrameSize(bytes, w, h) || !PictureSizeAllowed(w, h)) return 0;
    return LoadJpeg(bytes.data(), static_cast<DWORD>(bytes.size()));
}

BOOL CDibImage::LoadPngFromFile(const char* path) {
    Destroy();
    std::vector<BYTE> bytes;
    if (!ReadPictureFile(path, bytes)) return 0;
    return LoadPngFromMemory(bytes.data(), static_cast<DWORD>(bytes.size()));
}

BOOL CDibImage::LoadPngFromMemory(const BYTE* data, DWORD length) {
    Destroy();
    if (!data || length == 0) return 0;
    // The simplified reader reports damaged data as a failure instead of
    // jumping out of the decoder.
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, length)) return 0;
    if (!PictureSizeAllowed(image.width, image.height)) {
        png_image_free(&image);
        return 0;
    }
    // 16-bit samples are read as they are (the reader takes them for linear
    // light and would otherwise re-encode them); they come out with the colour
    // already multiplied by alpha. 8-bit samples come out as stored.
    const bool deep = (image.format & PNG_FORMAT_FLAG_LINEAR) != 0;
    image.format = deep ? (PNG_FORMAT_BGRA | PNG_FORMAT_FLAG_LINEAR) : PNG_FORMAT_BGRA;
    std::vector<BYTE> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return 0;
    }
    if (!Create24(static_cast<LONG>(image.width), static_cast<LONG>(image.height))) return 0;
    const size_t sourceRow = PNG_IMAGE_ROW_STRIDE(image) * PNG_IMAGE_PIXEL_COMPONENT_SIZE(image.format);
    for (DWORD y = 0; y < height; ++y) {
        const BYTE* row = pixels.data() + sourceRow * y;
        BYTE* t = PixelAddress(0, y);
        for (DWORD x = 0; x < width; ++x) {
            if (deep) {
                uint16_t s[4];
                std::memcpy(s, row + 8 * x, sizeof s);
                for (int c = 0; c < 3; ++c)
                    t[3 * x + c] = static_cast<BYTE>(s[c] >> 8);
            } else {
                const BYTE* s = row + 4 * x;
                for (int c = 0; c < 3; ++c)
                    t[3 * x + c] = static_cast<BYTE>(s[c] * unsigned{s[3]} / 255);
            }
        }
    }
    return 1;
}
