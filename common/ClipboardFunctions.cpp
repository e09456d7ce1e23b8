/*
 * Puts text and bitmaps on the clipboard and converts packed bitmap frames into BMP bytes or
 * images. The clipboard functions build a movable global block, which belongs to the system once
 * SetClipboardData accepts it and must be freed here otherwise. CreateDibFromFrame first tries a
 * direct pixel copy for plain frames and falls back to BuildBmpFileImage for the rest;
 * StretchFrameSmooth scales a plain 24-bit frame without copying it. These frame paths share
 * ColorTableBytes to find where the pixels begin.
 */
#include "common/ClipboardFunctions.h"

#include "platform/core/Memory.h"
#include "platform/gdi/WinGdi.h"
#include "platform/ui/WinClipboard.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

namespace Yul {

size_t ColorTableBytes(const BITMAPINFOHEADER& header) {
    // A colour count of 0, or one beyond the depth's limit, means the full table: 8 bits with
    // biClrUsed 0 gives 256 * 4 = 1024 bytes, and with biClrUsed 16 it gives 64.
    if (header.biBitCount <= 8) {
        const DWORD maxColors = 1u << header.biBitCount;
        const DWORD used = header.biClrUsed && header.biClrUsed < maxColors ? header.biClrUsed : maxColors;
        return static_cast<size_t>(used) * sizeof(RGBQUAD);
    }
    // The three channel masks follow the header only when it is the plain 40-byte one; longer
    // headers hold the masks inside their own size, so nothing is added for them.
    if (header.biCompression == BI_BITFIELDS && header.biSize == sizeof(BITMAPINFOHEADER))
        return 3 * sizeof(DWORD);
    return 0;
}

bool SetClipboardText(const std::wstring& text, HWND owner) {
    if (text.empty()) return false;
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (!memory) return false;
    if (void* p = GlobalLock(memory)) {
        std::memcpy(p, text.c_str(), bytes);
        GlobalUnlock(memory);
    }
    // The block still belongs to this function here, so each early exit has to free it, and close
    // the clipboard if it was opened.
    if (!OpenClipboard(owner)) {
        GlobalFree(memory);
        return false;
    }
    if (!EmptyClipboard()) {
        CloseClipboard();
        GlobalFree(memory);
        return false;
    }
    // A clipboard that refused the text has not taken it: the caller must not
    // tell the user it was copied.
    const bool taken = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
    if (!taken) GlobalFree(memory);
    return CloseClipboard() != FALSE && taken;
}

bool CopyBitmapToClipboard(HBITMAP bitmap, HWND owner) {
    if (!OpenClipboard(owner)) return false;
    if (!bitmap) {
        CloseClipboard();
        return false;
    }
    EmptyClipboard();
    HDC screen = GetDC(nullptr);
    HPALETTE previous = SelectPalette(screen, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), FALSE);
    RealizePalette(screen);
    HGLOBAL memory = nullptr;
    BITMAP bm{};
    if (GetObjectW(bitmap, sizeof bm, &bm)) {
        BITMAPINFOHEADER header{};
        header.biSize = sizeof header;
        header.biWidth = bm.bmWidth;
        header.biHeight = bm.bmHeight;
        header.biPlanes = 1;
        const int bits = bm.bmPlanes * bm.bmBitsPixel;
        // The depth is rounded up to one the clipboard image uses, so 16-bit and 32-bit bitmaps
        // are both delivered as 24 bits.
        header.biBitCount = static_cast<WORD>(bits <= 1 ? 1 : bits <= 4 ? 4 : bits <= 8 ? 8 : 24);
        header.biCompression = BI_RGB;
        const size_t table = header.biBitCount <= 8 ? (size_t{4} << header.biBitCount) : 0;
        // One buffer big enough for the header and a full colour table, for the size query.
        std::vector<BYTE> query(sizeof header + 256 * sizeof(RGBQUAD));
        std::memcpy(query.data(), &header, sizeof header);
        // With no pixel buffer this call only fills in the header, biSizeImage included. It may
        // write a colour table too, hence the larger buffer.
        GetDIBits(screen, bitmap, 0, static_cast<UINT>(std::abs(bm.bmHeight)), nullptr,
                  reinterpret_cast<BITMAPINFO*>(query.data()), DIB_RGB_COLORS);
        std::memcpy(&header, query.data(), sizeof header);
        // If the query gave no size, it is computed from rows padded to 4 bytes: 5 pixels of 24
        // bits are 120 bits, which makes 4 words or 16 bytes a row.
        if (header.biSizeImage == 0)
            header.biSizeImage =
                static_cast<DWORD>(((static_cast<uint64_t>(header.biBitCount) * bm.bmWidth + 31) / 32) * 4 *
                                   static_cast<uint64_t>(std::abs(bm.bmHeight)));
        header.biCompression = BI_RGB;
        memory = GlobalAlloc(GMEM_MOVEABLE, sizeof header + table + header.biSizeImage);
        if (memory) {
            auto* block = static_cast<BYTE*>(GlobalLock(memory));
            std::memcpy(block, &header, sizeof header);
            // The block itself serves as the BITMAPINFO, so the colour table is written right
            // behind the header and the pixels land behind the table, the packed layout CF_DIB
            // requires.
            const int rows = GetDIBits(screen, bitmap, 0, static_cast<UINT>(std::abs(bm.bmHeight)),
                                       block + sizeof header + table, reinterpret_cast<BITMAPINFO*>(block),
                                       DIB_RGB_COLORS);
            GlobalUnlock(memory);
            if (rows == 0) {
                GlobalFree(memory);
                memory = nullptr;
            }
        }
    }
    bool result = false;
    if (memory) {
        // On success the system owns the block and it must not be freed or touched again.
        result = SetClipboardData(CF_DIB, memory) != nullptr;
        if (!result) GlobalFree(memory);
    }
    CloseClipboard();
    SelectPalette(screen, previous, FALSE);
    ReleaseDC(nullptr, screen);
    return result;
}

// The frame must be one contiguous block of header, table and biSizeImage pixel bytes, since it is
// copied in one piece behind the 14-byte file header. An 8-bit frame with a 40-byte header and
// full table has its pixels at 14 + 40 + 1024 = 1078.
int BuildBmpFileImage(const BITMAPINFOHEADER* frame, std::unique_ptr<BYTE[]>& image) {
    image.reset();
    if (!frame || frame->biSize < sizeof(BITMAPINFOHEADER)) return -1;
    const uint64_t headerSize = frame->biSize;
    const uint64_t table = ColorTableBytes(*frame);
    const uint64_t total = 14 + headerSize + table + frame->biSizeImage;
    // The sum is made in 64 bits so that large header fields cannot wrap, and is limited to what
    // the int result can hold.
    if (total > 0x7FFFFFFF) return -1;
    image.reset(new (std::nothrow) BYTE[total]);
    if (!image) return -1;
    BYTE* out = image.get();
    auto put16 = [](BYTE* p, uint16_t v) {
        p[0] = static_cast<BYTE>(v);
        p[1] = static_cast<BYTE>(v >> 8);
    };
    auto put32 = [](BYTE* p, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            p[i] = static_cast<BYTE>(v >> (8 * i));
    };
    // Stored low byte first, this gives the letters "BM" that open a BMP file.
    put16(out, 0x4D42);
    put32(out + 2, static_cast<uint32_t>(total));
    put16(out + 6, 0);
    put16(out + 8, 0);
    put32(out + 10, static_cast<uint32_t>(14 + headerSize + table));
    std::memcpy(out + 14, frame, static_cast<size_t>(headerSize + table + frame->biSizeImage));
    return static_cast<int>(total);
}

namespace {

// The stride of an uncompressed frame whose pixels the header declares in
// full (BI_RGB, biSizeImage covering every row), 0 for any other frame.
uint64_t ClipboardPlainFrameStride(const BITMAPINFOHEADER& frame) {
    // INT32_MIN is refused because its absolute value does not fit in 32 bits, and std::abs is
    // applied to the height below.
    if (frame.biSize < sizeof(BITMAPINFOHEADER) || frame.biCompression != BI_RGB || frame.biWidth < 1 ||
        frame.biHeight == 0 || frame.biHeight == INT32_MIN)
        return 0;
    const uint64_t stride = ((static_cast<uint64_t>(frame.biWidth) * frame.biBitCount + 31) / 32) * 4;
    const uint64_t rows = static_cast<uint64_t>(std::abs(frame.biHeight));
    if (stride == 0 || frame.biSizeImage < stride * rows) return 0;
    if (14 + uint64_t{frame.biSize} + ColorTableBytes(frame) + frame.biSizeImage > 0x7FFFFFFF) return 0;
    return stride;
}

// The frame's own pixels straight into an image of its size and depth (rows
// copied once), as loading its BMP file image would make it; false when the
// frame is not plain.
bool ClipboardCopyPlainFrame(const BITMAPINFOHEADER* frame, CDibImage& image) {
    const uint64_t stride = ClipboardPlainFrameStride(*frame);
    if (!stride) return false;
    const size_t table = ColorTableBytes(*frame);
    const int entries = frame->biBitCount <= 8 ? static_cast<int>(std::min<size_t>(table / 4, 256)) : 0;
    RGBQUAD palette[256] = {};
    const BYTE* base = reinterpret_cast<const BYTE*>(frame) + frame->biSize;
    std::memcpy(palette, base, static_cast<size_t>(entries) * sizeof(RGBQUAD));
    const LONG rows = std::abs(frame->biHeight);
    if (!image.Create(frame->biWidth, rows, frame->biBitCount, entries, palette)) return false;
    // The rows are copied whole, so source and image must agree on the padded row length.
    if (static_cast<uint64_t>(image.stride) != stride) return false;
    const BYTE* pixels = base + table;
    // A positive height means bottom-up rows, the order the image keeps in memory, so one copy is
    // enough. Top-down rows are placed one at a time through PixelAddress, which counts from the
    // top.
    if (frame->biHeight > 0) {
        std::memcpy(image.bits, pixels, static_cast<size_t>(stride) * static_cast<size_t>(rows));
    } else {
        for (LONG y = 0; y < rows; ++y)
            std::memcpy(image.PixelAddress(0, static_cast<DWORD>(y)), pixels + stride * static_cast<uint64_t>(y),
                        static_cast<size_t>(stride));
    }
    return true;
}

} // namespace

// The caller owns the result. If scaling fails, the image is returned at the frame's own size, so
// callers that depend on the size must check it.
std::unique_ptr<CDibImage> CreateDibFromFrame(const BITMAPINFOHEADER* frame, int width, int height) {
    if (!frame) return nullptr;
    auto image = std::make_unique<CDibImage>();
    const LONG frameWidth = frame->biWidth;
    const LONG frameHeight = std::abs(frame->biHeight);
    bool loaded = ClipboardCopyPlainFrame(frame, *image);
    if (!loaded) {
        // Anything else goes through its BMP file image.
        image->Destroy();
        std::unique_ptr<BYTE[]> bmp;
        const int size = BuildBmpFileImage(frame, bmp);
        if (size < 0) return nullptr;
        loaded = image->Create(frameWidth, frameHeight, 24, 0, nullptr) &&
                 image->LoadBmp(bmp.get(), static_cast<DWORD>(size));
    }
    if (loaded && (width != frameWidth || height != frameHeight)) {
        auto scaled = std::make_unique<CDibImage>();
        if (scaled->Create24(width, height) &&
            image->Stretch(*scaled, 0, 0, width, height))
            return scaled;
    }
    return image;
}

bool StretchFrameSmooth(const BITMAPINFOHEADER* frame, CDibImage& destination) {
    if (!frame || frame->biBitCount != 24 || frame->biHeight <= 0 || !destination.bits ||
        destination.bitCount != 24)
        return false;
    const uint64_t stride = ClipboardPlainFrameStride(*frame);
    // The view's stride is a signed 32-bit field, so a longer row could not be described by it.
    if (!stride || stride > static_cast<uint64_t>(INT32_MAX)) return false;
    // A bottom-up 24-bit frame is laid out as an image's pixels are: a view of
    // it, borrowed for the stretch and handed back before the view goes.
    CDibImage view;
    view.width = static_cast<DWORD>(frame->biWidth);
    view.height = static_cast<DWORD>(frame->biHeight);
    view.bitCount = 24;
    view.stride = static_cast<LONG>(stride);
    view.bytesPerPixel = 3;
    // The cast only removes const for the member's type; the stretch reads from the view and
    // writes to the destination.
    view.bits = const_cast<BYTE*>(reinterpret_cast<const BYTE*>(frame) + frame->biSize + ColorTableBytes(*frame));
    const BOOL stretched = view.StretchSmooth(destination, 0, 0, static_cast<int>(destination.width),
                                              static_cast<int>(destination.height));
    // The view never had a bitmap handle, and Destroy deletes nothing else, so the frame's memory
    // stays with its owner.
    view.bits = nullptr;
    view.width = view.height = 0;
    return stretched != FALSE;
}

} // namespace Yul
