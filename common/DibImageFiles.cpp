// Loading and saving of CDibImage: BMP, JPEG (libjpeg-turbo, blue-green-red
// rows passed through unchanged), PNG (libpng over the file handle) and any
// picture the system picture loader reads.

#include "common/DibImage.h"

#include "platform/com/Streams.h"
#include "platform/core/Files.h"
#include "platform/core/Geometry.h"
#include "platform/core/Handles.h"
#include "platform/core/Memory.h"
#include "platform/gdi/OlePicture.h"

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

namespace {

constexpr size_t kJpegBufferBytes = 4096;

uint16_t ReadU16(const BYTE* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t ReadU32(const BYTE* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void PutU16(BYTE* p, uint32_t v) {
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
}
void PutU32(BYTE* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<BYTE>(v >> (8 * i));
}

// ---- JPEG ------------------------------------------------------------------

// A fatal library error returns to the caller's setjmp instead of ending the process.
struct JpegErrorManager {
    jpeg_error_mgr pub;
    jmp_buf jump;
};

void JpegErrorExit(j_common_ptr cinfo) {
    auto* manager = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    longjmp(manager->jump, 1);
}

void JpegNoMessage(j_common_ptr) {}

void InitJpegErrors(jpeg_error_mgr* pub) {
    jpeg_std_error(pub);
    pub->error_exit = JpegErrorExit;
    pub->output_message = JpegNoMessage;
}

// Writes through the file handle in 4096-byte pieces.
struct FileDestination {
    jpeg_destination_mgr pub;
    HANDLE file;
    JOCTET* buffer;
};

void FileInit(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<FileDestination*>(cinfo->dest);
    d->buffer = static_cast<JOCTET*>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, kJpegBufferBytes));
    d->pub.next_output_byte = d->buffer;
    d->pub.free_in_buffer = kJpegBufferBytes;
}

boolean FileEmpty(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<FileDestination*>(cinfo->dest);
    DWORD written = 0;
    if (!WriteFile(d->file, d->buffer, kJpegBufferBytes, &written, nullptr) || written != kJpegBufferBytes)
        ERREXIT(cinfo, JERR_FILE_WRITE);
    d->pub.next_output_byte = d->buffer;
    d->pub.free_in_buffer = kJpegBufferBytes;
    return TRUE;
}

void FileTerm(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<FileDestination*>(cinfo->dest);
    const DWORD pending = static_cast<DWORD>(kJpegBufferBytes - d->pub.free_in_buffer);
    if (pending > 0) {
        DWORD written = 0;
        if (!WriteFile(d->file, d->buffer, pending, &written, nullptr) || written != pending)
            ERREXIT(cinfo, JERR_FILE_WRITE);
    }
    FlushFileBuffers(d->file);
}

// Copies 4096-byte pieces into the caller's buffer; a piece that would pass
// its capacity is a write error.
struct MemoryDestination {
    jpeg_destination_mgr pub;
    JOCTET* buffer;
    BYTE* out;
    size_t capacity;
    size_t written;
};

void MemoryInit(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<MemoryDestination*>(cinfo->dest);
    d->buffer = static_cast<JOCTET*>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, kJpegBufferBytes));
    d->pub.next_output_byte = d->buffer;
    d->pub.free_in_buffer = kJpegBufferBytes;
}

void MemoryFlush(j_compress_ptr cinfo, size_t count) {
    auto* d = reinterpret_cast<MemoryDestination*>(cinfo->dest);
    if (count > d->capacity - d->written) ERREXIT(cinfo, JERR_FILE_WRITE);
    std::memcpy(d->out + d->written, d->buffer, count);
    d->written += count;
}

boolean MemoryEmpty(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<MemoryDestination*>(cinfo->dest);
    MemoryFlush(cinfo, kJpegBufferBytes);
    d->pub.next_output_byte = d->buffer;
    d->pub.free_in_buffer = kJpegBufferBytes;
    return TRUE;
}

void MemoryTerm(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<MemoryDestination*>(cinfo->dest);
    MemoryFlush(cinfo, kJpegBufferBytes - d->pub.free_in_buffer);
}

// Only trivially destructible locals live between setjmp and a longjmp.
bool CompressJpeg(const CDibImage& image, int quality, jpeg_destination_mgr* destination) {
    jpeg_compress_struct cinfo;
    JpegErrorManager error;
    std::memset(&cinfo, 0, sizeof(cinfo));
    InitJpegErrors(&error.pub);
    cinfo.err = &error.pub;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    cinfo.dest = destination;
    cinfo.image_width = image.width;
    cinfo.image_height = image.height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, FALSE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = image.PixelAddress(0, cinfo.next_scanline);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

// ---- PNG -------------------------------------------------------------------

[[noreturn]] void PngError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void PngWarning(png_structp, png_const_charp) {}

void PngWrite(png_structp png, png_bytep data, png_size_t length) {
    auto file = static_cast<HANDLE>(png_get_io_ptr(png));
    DWORD written = 0;
    if (length > 0xFFFFFFFFu || !WriteFile(file, data, static_cast<DWORD>(length), &written, nullptr) ||
        written != length)
        png_error(png, "write failed");
}

void PngFlush(png_structp png) {
    FlushFileBuffers(static_cast<HANDLE>(png_get_io_ptr(png)));
}

bool WritePng(HANDLE file, DWORD width, DWORD height, png_bytepp rows) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, file, PngWrite, PngFlush);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_set_bgr(png);
    png_write_image(png, rows);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// A file this process just wrote and failed to complete goes again.
void DropFailedFile(LPCWSTR path) {
    DeleteFileW(path);
}

} // namespace

// ---- JPEG ------------------------------------------------------------------

BOOL CDibImage::LoadJpeg(const BYTE* data, DWORD length) {
    Destroy();
    if (!data || length == 0) return 0;
    jpeg_decompress_struct cinfo;
    JpegErrorManager error;
    std::memset(&cinfo, 0, sizeof(cinfo));
    InitJpegErrors(&error.pub);
    cinfo.err = &error.pub;
    volatile DWORD rowsCopied = 0;
    if (setjmp(error.jump)) {
        // A broken stream keeps the rows decoded before the break.
        jpeg_destroy_decompress(&cinfo);
        if (rowsCopied > 0) return 1;
        Destroy();
        return 0;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, length);
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_EXT_BGR;
    cinfo.quantize_colors = FALSE;
    if (cinfo.image_width > 0x7FFFFFFEu || cinfo.image_height > 0x7FFFFFFEu ||
        !Create24(static_cast<LONG>(cinfo.image_width), static_cast<LONG>(cinfo.image_height))) {
        jpeg_destroy_decompress(&cinfo);
        return 0;
    }
    if (!jpeg_start_decompress(&cinfo) || cinfo.output_width != width || cinfo.output_height != height ||
        cinfo.output_components != 3) {
        jpeg_destroy_decompress(&cinfo);
        Destroy();
        return 0;
    }
    bool stopped = false;
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = Row(cinfo.output_scanline);
        if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) {
            jpeg_destroy_decompress(&cinfo);
            return 1;
        }
        rowsCopied = cinfo.output_scanline;
        if (progressCallback && progressCallback(static_cast<int>(cinfo.output_scanline),
                                                 static_cast<int>(cinfo.output_height), callbackUser)) {
            stopped = true;
            break;
        }
    }
    if (stopped)
        jpeg_abort_decompress(&cinfo);
    else
        jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return 1;
}

BOOL CDibImage::SaveJpeg(HANDLE file, int quality) {
    if (!bits || bitCount != 24) return 0;
    FileDestination destination{};
    destination.pub.init_destination = FileInit;
    destination.pub.empty_output_buffer = FileEmpty;
    destination.pub.term_destination = FileTerm;
    destination.file = file;
    return CompressJpeg(*this, quality, &destination.pub) ? 1 : 0;
}

BOOL CDibImage::SaveJpegToFile(LPCWSTR path, int quality) {
    if (!bits || bitCount != 24 || !path) return 0;
    HANDLE file = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    const BOOL result = SaveJpeg(file, quality);
    CloseHandle(file);
    if (!result) DropFailedFile(path);
    return result;
}

BOOL CDibImage::SaveJpegToMemory(BYTE* buffer, DWORD capacity, DWORD* length) {
    if (length) *length = 0;
    if (!bits || bitCount != 24 || !buffer) return 0;
    MemoryDestination destination{};
    destination.pub.init_destination = MemoryInit;
    destination.pub.empty_output_buffer = MemoryEmpty;
    destination.pub.term_destination = MemoryTerm;
    destination.out = buffer;
    destination.capacity = capacity;
    if (!CompressJpeg(*this, 80, &destination.pub)) return 0;
    if (length) *length = static_cast<DWORD>(destination.written);
    return 1;
}

// ---- PNG -------------------------------------------------------------------

BOOL CDibImage::SavePng(HANDLE file) try {
    if (!bits || bitCount != 24) return 0;
    std::vector<png_bytep> rows(height);
    for (DWORD y = 0; y < height; ++y)
        rows[y] = Row(y);
    return WritePng(file, width, height, rows.data()) ? 1 : 0;
} catch (const std::bad_alloc&) {
    return 0;
}

BOOL CDibImage::SavePngToFile(LPCWSTR path) {
    if (!bits || bitCount != 24 || !path) return 0;
    HANDLE file = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    const BOOL result = SavePng(file);
    CloseHandle(file);
    if (!result) DropFailedFile(path);
    return result;
}

// ---- BMP -------------------------------------------------------------------

bool CDibImage::RleDecode(const BYTE* p, size_t n, bool fourBit) {
    DWORD x = 0, y = 0; // y counts rows from the bottom, as they are stored
    auto put = [&](unsigned value) {
        if (x < width && y < height) {
            BYTE* row = bits + static_cast<size_t>(y) * static_cast<size_t>(stride);
            if (fourBit) {
                BYTE& b = row[x >> 1];
                b = (x & 1) ? static_cast<BYTE>((b & 0xF0) | (value & 0x0F))
                            : static_cast<BYTE>((b & 0x0F) | (value << 4));
            } else {
                row[x] = static_cast<BYTE>(value);
            }
        }
        if (x <= width) ++x; // pixels past the row's end are dropped, never wrapped
    };
    size_t i = 0;
    while (i + 1 < n) {
        const BYTE count = p[i], code = p[i + 1];
        i += 2;
        if (count) {
            for (unsigned k = 0; k < count && x <= width; ++k)
                put(fourBit ? ((k & 1) ? (code & 0x0F) : (code >> 4)) : code);
        } else if (code == 0) {
            x = 0;
            if (++y >= height) return true;
        } else if (code == 1) {
            return true;
        } else if (code == 2) {
            if (i + 1 >= n) return true;
            x = std::min<DWORD>(x + p[i], width + 1);
            y += p[i + 1];
            i += 2;
            if (y >= height) return true;
        } else {
            const size_t bytes = fourBit ? (code + 1u) / 2u : code;
            for (unsigned k = 0; k < code && x <= width; ++k) {
                const size_t at = i + (fourBit ? k / 2 : k);
                if (at >= n) return true;
                put(fourBit ? ((k & 1) ? (p[at] & 0x0F) : (p[at] >> 4)) : p[at]);
            }
            i += (bytes + 1) & ~static_cast<size_t>(1);
        }
    }
    return true;
}

BOOL CDibImage::LoadBmp(const BYTE* data, DWORD length) {
    Destroy();
    if (!data || length <= 14 || data[0] != 0x42 || data[1] != 0x4D) return 0;
    const uint32_t offset = ReadU32(data + 10);
    // The pixel data must begin inside the buffer, behind a whole 40-byte info header.
    if (offset >= length || offset < 14 + 40 || length < 14 + 40) return 0;
    const uint32_t headerSize = ReadU32(data + 14);
    if (headerSize < 40 || headerSize > offset - 14) return 0;
    const int32_t headerWidth = static_cast<int32_t>(ReadU32(data + 18));
    const int32_t headerHeight = static_cast<int32_t>(ReadU32(data + 22));
    const int headerBits = ReadU16(data + 28);
    const uint32_t compression = ReadU32(data + 30);
    const uint32_t imageSize = ReadU32(data + 34);
    if (headerHeight == INT32_MIN) return 0;
    const bool topDown = headerHeight < 0;
    const int32_t rows = topDown ? -headerHeight : headerHeight;

    // The colour table sits behind the info header, up to the pixel data.
    const uint32_t tableBytes = offset - 14 - headerSize;
    int paletteCount = static_cast<int>(std::min<uint32_t>(tableBytes / 4, 256));
    RGBQUAD palette[256] = {};
    std::memcpy(palette, data + 14 + headerSize, static_cast<size_t>(paletteCount) * 4);
    if (headerBits > 8) paletteCount = 0;
    if (!Create(headerWidth, rows, headerBits, paletteCount, palette)) return 0;

    const BYTE* pixels = data + offset;
    const size_t available = length - offset;
    if (available < imageSize) return 1; // too short for what the header declares: pixels stay zero
    switch (compression) {
    case 0: { // BI_RGB
        const size_t rowBytes = static_cast<size_t>(stride);
        if (available < rowBytes * height) return 1;
        if (!topDown) {
            std::memcpy(bits, pixels, rowBytes * height);
        } else {
            for (DWORD y = 0; y < height; ++y)
                std::memcpy(Row(y), pixels + rowBytes * y, rowBytes);
        }
        return 1;
    }
    case 1: // BI_RLE8
        if (bitCount == 8 && !topDown) RleDecode(pixels, available, false);
        return 1;
    case 2: // BI_RLE4
        if (bitCount == 4 && !topDown) RleDecode(pixels, available, true);
        return 1;
    default:
        return 1;
    }
}

BOOL CDibImage::SaveBmp(LPCWSTR path) try {
    if (!bits || !path) return 0;
    const int outBits = bitCount > 8 ? 24 : bitCount;
    const uint32_t paletteEntries = bitCount <= 8 ? (1u << bitCount) : 0;
    const size_t outStride = ((static_cast<size_t>(width) * outBits + 31) / 32) * 4;
    const size_t imageBytes = outStride * height;
    const size_t headerBytes = 40 + paletteEntries * 4;
    if (14 + headerBytes + imageBytes > 0xFFFFFFFFu) return 0;

    std::vector<BYTE> fileHeader(14, 0);
    fileHeader[0] = 0x42;
    fileHeader[1] = 0x4D;
    PutU32(&fileHeader[2], static_cast<uint32_t>(14 + headerBytes + imageBytes));
    PutU32(&fileHeader[10], static_cast<uint32_t>(14 + headerBytes));

    std::vector<BYTE> body(headerBytes + imageBytes, 0);
    PutU32(&body[0], 40);
    PutU32(&body[4], width);
    PutU32(&body[8], height);
    PutU16(&body[12], 1);
    PutU16(&body[14], static_cast<uint32_t>(outBits));
    PutU32(&body[20], static_cast<uint32_t>(imageBytes));
    std::memcpy(&body[40], palette_, std::min<size_t>(colorCount, paletteEntries) * 4);
    BYTE* out = body.data() + headerBytes;
    if (bitCount == 16 || bitCount == 32) {
        // Deeper formats are written as 24 bits.
        for (DWORD y = 0; y < height; ++y) {
            const BYTE* s = bits + static_cast<size_t>(y) * stride;
            BYTE* d = out + outStride * y;
            for (DWORD x = 0; x < width; ++x, d += 3) {
                if (bitCount == 32) {
                    std::memcpy(d, s + static_cast<size_t>(x) * 4, 3);
                } else {
                    const unsigned v = s[x * 2] | (static_cast<unsigned>(s[x * 2 + 1]) << 8);
                    d[0] = static_cast<BYTE>(((v & 31) << 3) | ((v & 31) >> 2));
                    d[1] = static_cast<BYTE>((((v >> 5) & 31) << 3) | (((v >> 5) & 31) >> 2));
                    d[2] = static_cast<BYTE>((((v >> 10) & 31) << 3) | (((v >> 10) & 31) >> 2));
                }
            }
        }
    } else {
        std::memcpy(out, bits, imageBytes);
    }

    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    DWORD written1 = 0, written2 = 0;
    const bool ok = WriteFile(file, fileHeader.data(), 14, &written1, nullptr) && written1 == 14 &&
                    WriteFile(file, body.data(), static_cast<DWORD>(body.size()), &written2, nullptr) &&
                    written2 == body.size();
    CloseHandle(file);
    if (!ok) DropFailedFile(path);
    return ok ? 1 : 0;
} catch (const std::bad_alloc&) {
    return 0;
}

// ---- pictures ----------------------------------------------------------------

BOOL CDibImage::LoadPicture(HGLOBAL memory, DWORD size) {
    Destroy();
    if (!memory) return 0;
    // The stream owns the block from here on and frees it with itself.
    IStream* stream = nullptr;
    if (FAILED(CreateStreamOnHGlobal(memory, TRUE, &stream)) || !stream) {
        GlobalFree(memory);
        return 0;
    }
    IPicture* picture = nullptr;
    HRESULT hr = E_FAIL;
    if (size <= static_cast<DWORD>(LONG_MAX)) {
        try {
            hr = OleLoadPicture(stream, static_cast<LONG>(size), FALSE, IID_IPicture,
                                reinterpret_cast<void**>(&picture));
        } catch (...) { // a failing decoder is an unreadable picture, never the caller's problem
            hr = E_FAIL;
            picture = nullptr;
        }
    }
    stream->Release();
    if (FAILED(hr) || !picture) return 0;

    OLE_XSIZE_HIMETRIC himetricWidth = 0;
    OLE_YSIZE_HIMETRIC himetricHeight = 0;
    picture->get_Width(&himetricWidth);
    picture->get_Height(&himetricHeight);
    const int w = MulDiv(himetricWidth, 96, 2540), h = MulDiv(himetricHeight, 96, 2540);
    BOOL result = 0;
    if (Create24(w, h)) {
        HDC dc = GetDC();
        // HIMETRIC has y up: the source starts at the picture's height and runs down.
        result = dc && SUCCEEDED(picture->Render(dc, 0, 0, w, h, 0, himetricHeight, himetricWidth,
                                                 -himetricHeight, nullptr))
                     ? 1
                     : 0;
        ReleaseDC();
    }
    picture->Release();
    if (!result) Destroy();
    return result;
}

BOOL CDibImage::LoadPictureFile(HANDLE file) {
    Destroy();
    if (!file || file == INVALID_HANDLE_VALUE) return 0;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size) || size.QuadPart <= 0 || size.QuadPart > LONG_MAX) return 0;
    const DWORD bytes = static_cast<DWORD>(size.QuadPart);
    HGLOBAL memory = GlobalAlloc(GMEM_FIXED, bytes);
    if (!memory) return 0;
    DWORD read = 0;
    if (!ReadFile(file, memory, bytes, &read, nullptr) || read != bytes) {
        GlobalFree(memory);
        return 0;
    }
    return LoadPicture(memory, bytes);
}
