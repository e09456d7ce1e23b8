// GDI+ image codecs: decoding BMP, JPEG, PNG, GIF and ICO (Qt's readers),
// encoding BMP, JPEG (libjpeg, quality and EXIF tags), PNG (libpng) and GIF
// (one fixed 256-colour palette, one frame per file), the codec lists, and
// loading and saving through files and streams.

#include "platform/com/Streams.h"
#include "platform/gdi/GpInternal.h"
#include "platform/text/TextConv.h"

#include <QBuffer>
#include <QImageReader>

#include <jpeglib.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>

namespace Gdiplus {

// Callers choose a save format by passing one of these ids. EncodeImage compares against four of
// them; CLSID_IcoDecoder appears just in the codec table, so asking to encode with it ends in
// FileNotFound.
VEK_GUID(CLSID_BmpEncoder, 0x557cf400, 0x1a04, 0x11d3, 0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e);
VEK_GUID(CLSID_JpegEncoder, 0x557cf401, 0x1a04, 0x11d3, 0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e);
VEK_GUID(CLSID_GifEncoder, 0x557cf402, 0x1a04, 0x11d3, 0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e);
VEK_GUID(CLSID_IcoDecoder, 0x557cf407, 0x1a04, 0x11d3, 0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e);
VEK_GUID(CLSID_PngEncoder, 0x557cf406, 0x1a04, 0x11d3, 0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e);

namespace {

// One row of the codec table. The GUID pointers refer to constants and the strings are literals,
// so rows can be read at any time. A row with encoder false is listed among decoders but left out
// of the encoder list.
struct CodecDesc {
    const GUID* clsid;
    const GUID* format;
    const wchar_t* name;
    const wchar_t* description;
    const wchar_t* extensions;
    const wchar_t* mime;
    bool encoder;
    std::vector<BYTE> signature;
};

// Built on the first call and constant afterwards. CodecListSize and FillCodecList both walk it in
// this order, and the callers see the codecs in this order too.
const std::vector<CodecDesc>& Codecs() {
    static const std::vector<CodecDesc> list = {
        {&CLSID_BmpEncoder,
         &ImageFormatBMP,
         L"Built-in BMP Codec",
         L"BMP",
         L"*.BMP;*.DIB;*.RLE",
         L"image/bmp",
         true,
         {0x42, 0x4D}},
        {&CLSID_JpegEncoder,
         &ImageFormatJPEG,
         L"Built-in JPEG Codec",
         L"JPEG",
         L"*.JPG;*.JPEG;*.JPE;*.JFIF",
         L"image/jpeg",
         true,
         {0xFF, 0xD8}},
        {&CLSID_GifEncoder,
         &ImageFormatGIF,
         L"Built-in GIF Codec",
         L"GIF",
         L"*.GIF",
         L"image/gif",
         true,
         {0x47, 0x49, 0x46, 0x38}},
        {&CLSID_PngEncoder,
         &ImageFormatPNG,
         L"Built-in PNG Codec",
         L"PNG",
         L"*.PNG",
         L"image/png",
         true,
         {0x89, 0x50, 0x4E, 0x47}},
        {&CLSID_IcoDecoder,
         &ImageFormatIcon,
         L"Built-in ICO Codec",
         L"ICO",
         L"*.ICO",
         L"image/x-icon",
         false,
         {0x00, 0x00, 0x01, 0x00}},
    };
    return list;
}

// Counts the terminating zero as well, because the strings are copied into the caller's block as
// complete C strings.
size_t WideBytes(const wchar_t* s) {
    return (std::wcslen(s) + 1) * sizeof(wchar_t);
}

// Adds up the exact block FillCodecList will write: one ImageCodecInfo per codec, its four
// strings, and the signature twice, once as pattern and once as mask. The two functions must
// change together, or the fill would run past the size reported here. With the present table,
// encoders gives 4 entries and decoders 5.
void CodecListSize(bool encoders, UINT* count, UINT* size) {
    UINT n = 0;
    size_t bytes = 0;
    for (const CodecDesc& c : Codecs()) {
        if (encoders && !c.encoder) continue;
        ++n;
        bytes += sizeof(ImageCodecInfo) + WideBytes(c.name) + WideBytes(c.description) +
                 WideBytes(c.extensions) + WideBytes(c.mime) + 2 * c.signature.size();
    }
    *count = n;
    *size = static_cast<UINT>(bytes);
}

// Fills a single caller-owned block: the array of n structs first, then strings and signatures
// packed behind it. The pointers in the structs lead into that same block, so they live exactly as
// long as it does. Count and size must equal what CodecListSize reports; a larger buffer is
// refused as well as a smaller one.
Status FillCodecList(bool encoders, UINT count, UINT size, ImageCodecInfo* out) {
    UINT n, need;
    CodecListSize(encoders, &n, &need);
    if (!out || count != n || size != need) return GenericError;
    auto* strings = reinterpret_cast<BYTE*>(out + n);
    // Copies one string to the write position, moves the position past it and returns where the
    // copy begins. Signatures are 2 or 4 bytes long, so pattern plus mask take 4 or 8 bytes and
    // the next string stays aligned for wchar_t. A signature of odd length would break that.
    auto put = [&](const wchar_t* s) {
        size_t b = WideBytes(s);
        std::memcpy(strings, s, b);
        auto* at = reinterpret_cast<const WCHAR*>(strings);
        strings += b;
        return at;
    };
    UINT i = 0;
    for (const CodecDesc& c : Codecs()) {
        if (encoders && !c.encoder) continue;
        ImageCodecInfo& info = out[i++];
        info.Clsid = *c.clsid;
        info.FormatID = *c.format;
        info.CodecName = put(c.name);
        info.DllName = nullptr;
        info.FormatDescription = put(c.description);
        info.FilenameExtension = put(c.extensions);
        info.MimeType = put(c.mime);
        // Every row counts as a decoder; the encoder flag is added just for rows that can also
        // save.
        info.Flags = ImageCodecFlagsDecoder | ImageCodecFlagsSupportBitmap | ImageCodecFlagsBuiltin |
                     (c.encoder ? ImageCodecFlagsEncoder : 0);
        info.Version = 1;
        info.SigCount = 1;
        info.SigSize = static_cast<DWORD>(c.signature.size());
        std::memcpy(strings, c.signature.data(), c.signature.size());
        info.SigPattern = strings;
        strings += c.signature.size();
        // A mask of all ones says that each bit of the pattern has to match.
        std::memset(strings, 0xFF, c.signature.size());
        info.SigMask = strings;
        strings += c.signature.size();
    }
    return Ok;
}

// ---- decoding ----

struct Sniffed {
    // Null means there is no reader for the data, either because nothing matched or because the
    // format is recognised but not decoded, as with TIFF. DecodeImage answers UnknownImageFormat
    // in both cases.
    const char* qtFormat = nullptr;
    GUID raw = ImageFormatUndefined;
};

// Decides by the leading bytes alone, so a wrong file extension does no harm. Data shorter than a
// signature simply fails to match it. The icon branch also takes headers with 2 in the third byte,
// which is how cursor files start.
Sniffed Sniff(const std::vector<uint8_t>& d) {
    Sniffed s;
    auto starts = [&](std::initializer_list<int> sig) {
        if (d.size() < sig.size()) return false;
        size_t i = 0;
        for (int v : sig)
            if (d[i++] != static_cast<uint8_t>(v)) return false;
        return true;
    };
    if (starts({'B', 'M'}))
        s = {"bmp", ImageFormatBMP};
    else if (starts({0xFF, 0xD8, 0xFF}))
        s = {"jpeg", ImageFormatJPEG};
    else if (starts({0x89, 'P', 'N', 'G'}))
        s = {"png", ImageFormatPNG};
    else if (starts({'G', 'I', 'F', '8'}))
        s = {"gif", ImageFormatGIF};
    else if (starts({0, 0, 1, 0}) || starts({0, 0, 2, 0}))
        s = {"ico", ImageFormatIcon};
    else if (starts({'I', 'I', '*', 0}) || starts({'M', 'M', 0, '*'}))
        s = {nullptr, ImageFormatTIFF};
    return s;
}

// Copies a palette image into a new 8 or 1 bit bitmap, keeping the indices instead of expanding
// colours. Returns null if the bitmap cannot be created; otherwise the caller owns it. An image
// without a colour table gets black and white as its palette.
GpBitmap* FromIndexed(const QImage& img, PixelFormat f) {
    GpBitmap* b = NewBitmap(img.width(), img.height(), f);
    if (!b) return nullptr;
    QList<QRgb> table = img.colorTable();
    b->palette.assign(table.begin(), table.end());
    if (b->palette.empty()) b->palette = {0xFF000000, 0xFFFFFFFF};
    bool alpha = false;
    // The alpha flag is set as soon as one entry is not fully opaque.
    for (ARGB c : b->palette)
        alpha |= (c >> 24) != 255;
    if (alpha) b->paletteFlags = PaletteFlagsHasAlpha;
    QImage idx =
        img.format() == QImage::Format_Indexed8 ? img : img.convertToFormat(QImage::Format_Indexed8, table);
    for (int y = 0; y < b->height; ++y) {
        const uint8_t* s = idx.constScanLine(y);
        uint8_t* d = b->Row(y);
        if (f == PixelFormat8bppIndexed) {
            // Copies width bytes and not a whole line, because the line lengths of the QImage and
            // the bitmap may differ.
            std::memcpy(d, s, static_cast<size_t>(b->width));
        } else {
            // The bits below are only ever set, never cleared, so the row has to start at zero.
            // The leftmost pixel goes to the top bit: x = 10 lands in byte 1 with mask 0x80 >> 2 =
            // 0x20.
            std::memset(d, 0, static_cast<size_t>(b->stride));
            for (int x = 0; x < b->width; ++x)
                if (s[x] & 1) d[x / 8] |= static_cast<uint8_t>(0x80 >> (x & 7));
        }
    }
    return b;
}

} // namespace

// Sets status on failure only; on success the caller's value stays. An empty file counts as
// success and yields an empty vector, which DecodeImage then rejects with InvalidParameter.
bool ReadWholeFile(const WCHAR* path, std::vector<uint8_t>& out, Status& status) {
    std::string p = vek::text::WideToUtf8(path ? path : L"");
    // Opened at the end so that tellg gives the size; the read therefore has to seek back to 0
    // first.
    std::ifstream in(p, std::ios::binary | std::ios::ate);
    if (!path || !in) {
        status = FileNotFound;
        return false;
    }
    std::streamoff size = in.tellg();
    // Exactly 1 GiB is still accepted. The check comes before resize, so a huge file is turned
    // down without allocating for it.
    if (size < 0 || size > (std::streamoff(1) << 30)) {
        status = OutOfMemory;
        return false;
    }
    out.resize(static_cast<size_t>(size));
    in.seekg(0);
    if (size && !in.read(reinterpret_cast<char*>(out.data()), size)) {
        status = Win32Error;
        return false;
    }
    return true;
}

// Reads from the stream's current position, without rewinding, in pieces of up to 64 KB. A short
// read is not the end; a read of zero bytes is. Returns false for a null stream, a failed read or
// a stream with nothing left, and GdipLoadImageFromStream turns all three into InvalidParameter.
bool ReadWholeStream(IStream* stream, std::vector<uint8_t>& out) {
    if (!stream) return false;
    out.clear();
    uint8_t buf[65536];
    for (;;) {
        ULONG got = 0;
        HRESULT hr = stream->Read(buf, sizeof buf, &got);
        if (FAILED(hr)) return false;
        out.insert(out.end(), buf, buf + got);
        if (got == 0 || out.size() > (size_t(1) << 30)) break;
    }
    return !out.empty();
}

// Sniffs the format, lets Qt decode, then chooses the GDI+ pixel format closest to what the file
// held and builds the bitmap in it. The result is null on each failure path, and on success the
// caller owns it.
Status DecodeImage(const std::vector<uint8_t>& data, GpBitmap** out) {
    *out = nullptr;
    if (data.empty()) return InvalidParameter;
    Sniffed s = Sniff(data);
    if (!s.qtFormat) return UnknownImageFormat;
    // The buffer points at this array and the reader at the buffer, so they are declared in this
    // order and destroyed in reverse.
    QByteArray bytes(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, s.qtFormat);
    // An EXIF orientation is not applied: pixels come out in the order in which they are stored.
    reader.setAutoTransform(false);
    reader.setDecideFormatFromContent(false);
    // An image that needs more than this is refused by the reader, comes back null and ends as
    // OutOfMemory below.
    reader.setAllocationLimit(1024); // megabytes
    std::vector<QImage> frames;
    QImage first;
    if (s.raw == ImageFormatIcon) {
        // the largest image of an icon file
        int count = std::max(1, reader.imageCount());
        // Image 0 is read without a jump. One that fails to decode is skipped rather than ending
        // the search. Area decides first and depth breaks ties: 48 x 48 at 8 bits beats 32 x 32 at
        // 32 bits, while of two 32 x 32 images the deeper one wins.
        for (int i = 0; i < count; ++i) {
            if (i && !reader.jumpToImage(i)) break;
            QImage img = reader.read();
            if (img.isNull()) continue;
            if (first.isNull() || img.width() * img.height() > first.width() * first.height() ||
                (img.width() * img.height() == first.width() * first.height() && img.depth() > first.depth()))
                first = img;
        }
    } else {
        first = reader.read();
        if (s.raw == ImageFormatGIF && !first.isNull() && reader.imageCount() > 1) {
            // Every frame comes back as the whole logical screen, however small
            // its own rectangle: a few bytes per frame can ask for a full screen
            // each. The frames together keep to 256 MB (a 32-bit process could
            // not hold more); those past it are dropped, as are those past the count.
            const qsizetype frameBytes = qsizetype(first.width()) * first.height() * 4;
            // At 1920 x 1080 a frame takes 8,294,400 bytes, so 32 frames fit into the 268,435,456
            // bytes.
            const qsizetype budget = qsizetype(256) * 1024 * 1024;
            qsizetype used = frameBytes;
            frames.push_back(first.convertToFormat(QImage::Format_ARGB32));
            // The budget is tested before reading, with the size of the first frame, so a frame
            // that would exceed it is not even decoded.
            while (frames.size() < 4096 && used + frameBytes <= budget && reader.canRead()) {
                QImage next = reader.read();
                if (next.isNull()) break;
                used += qsizetype(next.width()) * next.height() * 4;
                frames.push_back(next.convertToFormat(QImage::Format_ARGB32));
            }
        }
    }
    if (first.isNull()) return OutOfMemory; // what GDI+ answers for data it cannot decode
    PixelFormat f;
    GpBitmap* b = nullptr;
    // The order of these cases matters. Palette images are caught before the tests by file type,
    // so an indexed BMP or a single-frame GIF keeps its palette. An animation is always 32 bit
    // ARGB, like its stored frames. A GIF of which just one frame could be read is treated as a
    // still image.
    if (frames.size() > 1) {
        f = PixelFormat32bppARGB;
    } else if (first.format() == QImage::Format_Indexed8) {
        f = PixelFormat8bppIndexed;
        b = FromIndexed(first, f);
    } else if (first.format() == QImage::Format_Mono || first.format() == QImage::Format_MonoLSB) {
        f = PixelFormat1bppIndexed;
        // FromIndexed reads one byte per pixel, so the packed bits are spread to Indexed8 first
        // and packed again there. This also evens out the two bit orders, Mono and MonoLSB.
        b = FromIndexed(first.convertToFormat(QImage::Format_Indexed8), f);
    } else if (s.raw == ImageFormatJPEG) {
        f = PixelFormat24bppRGB;
    } else if (s.raw == ImageFormatBMP && !first.hasAlphaChannel()) {
        // Offset 28 holds the bit count: 14 bytes of file header plus 14 into the info header, low
        // byte first. Bytes 10 00 give 16 and so PixelFormat16bppRGB555. Data too short to hold
        // the field counts as 24 bit.
        WORD bits = data.size() > 29 ? static_cast<WORD>(data[28] | (data[29] << 8)) : 24;
        f = bits == 32 ? PixelFormat32bppRGB : bits == 16 ? PixelFormat16bppRGB555 : PixelFormat24bppRGB;
    } else {
        f = first.hasAlphaChannel() ? PixelFormat32bppARGB : PixelFormat24bppRGB;
    }
    // The palette cases have already made their bitmap; all others are converted from the first
    // frame here.
    if (!b) b = BitmapFromQImage(first, f);
    if (!b) return OutOfMemory;
    b->rawFormat = s.raw;
    // Dots per metre to dots per inch: 3780 * 0.0254 is about 96.01. Where the file gives no
    // resolution, the value the bitmap was created with remains.
    if (first.dotsPerMeterX() > 0) b->dpiX = static_cast<REAL>(first.dotsPerMeterX() * 0.0254);
    if (first.dotsPerMeterY() > 0) b->dpiY = static_cast<REAL>(first.dotsPerMeterY() * 0.0254);
    // Frame 0 of the list is the same picture as the bitmap's own pixels, so the frame count
    // includes it.
    if (frames.size() > 1) {
        b->frames = std::move(frames);
        b->frameDimension = FrameDimensionTime;
    }
    *out = b;
    return Ok;
}

// ---- encoding ----

namespace {

// Low byte first, as BMP and GIF both want: 0x1234 is appended as 34 12. Higher bits of v are
// dropped.
void Put16(std::vector<uint8_t>& o, uint32_t v) {
    o.push_back(v & 0xFF);
    o.push_back((v >> 8) & 0xFF);
}
void Put32(std::vector<uint8_t>& o, uint32_t v) {
    Put16(o, v & 0xFFFF);
    Put16(o, v >> 16);
}

// Returns the first entry with this id that has at least one value and a value pointer; incomplete
// entries are passed over as if absent. The result points into the caller's structure, and its
// Type is still unchecked.
const EncoderParameter* FindParam(const EncoderParameters* params, const GUID& id) {
    if (!params) return nullptr;
    for (UINT i = 0; i < params->Count; ++i)
        if (params->Parameter[i].Guid == id && params->Parameter[i].NumberOfValues >= 1 &&
            params->Parameter[i].Value)
            return &params->Parameter[i];
    return nullptr;
}

// Writes an uncompressed BMP: file header, 40-byte info header, the three colour masks for 565,
// the palette, then the rows. Indexed, 16 and 24 bit formats keep their depth; everything else is
// written as 32 bit.
Status EncodeBmp(GpBitmap& b, std::vector<uint8_t>& o) {
    bool indexed = IsIndexedPixelFormat(b.format);
    int bpp = indexed ? static_cast<int>(GetPixelFormatSize(b.format))
                      : (b.format == PixelFormat24bppRGB ? 24 : 32);
    if (b.format == PixelFormat16bppRGB555 || b.format == PixelFormat16bppRGB565) bpp = 16;
    bool fields565 = b.format == PixelFormat16bppRGB565;
    // Rows are padded to a multiple of four bytes. Five pixels at 24 bits make 120 bits; (120 +
    // 31) / 32 = 4 words, so 16 bytes with one of padding.
    int stride = ((b.width * bpp + 31) / 32) * 4;
    size_t colors = indexed ? b.palette.size() : 0;
    uint32_t headerBytes = 14 + 40 + static_cast<uint32_t>(colors * 4) + (fields565 ? 12 : 0);
    uint32_t image = static_cast<uint32_t>(stride) * static_cast<uint32_t>(b.height);
    o.clear();
    o.reserve(headerBytes + image);
    o.push_back('B');
    o.push_back('M');
    Put32(o, headerBytes + image);
    Put32(o, 0);
    // Offset of the pixels from the start of the file, which is why masks and palette are part of
    // headerBytes.
    Put32(o, headerBytes);
    Put32(o, 40);
    Put32(o, static_cast<uint32_t>(b.width));
    Put32(o, static_cast<uint32_t>(b.height));
    Put16(o, 1);
    Put16(o, static_cast<uint32_t>(bpp));
    Put32(o, fields565 ? BI_BITFIELDS : BI_RGB);
    Put32(o, image);
    // Dots per metre, rounded: 96 / 0.0254 + 0.5 = 3780.03, stored as 3780.
    Put32(o, static_cast<uint32_t>(b.dpiX / 0.0254f + 0.5f));
    Put32(o, static_cast<uint32_t>(b.dpiY / 0.0254f + 0.5f));
    Put32(o, static_cast<uint32_t>(colors));
    Put32(o, 0);
    if (fields565) {
        // With BI_BITFIELDS the red, green and blue masks follow the header directly. Plain 16 bit
        // BI_RGB would be read as 5-5-5.
        Put32(o, 0xF800);
        Put32(o, 0x07E0);
        Put32(o, 0x001F);
    }
    // Entries are stored blue, green, red and a reserved zero, so palette alpha is lost.
    for (size_t i = 0; i < colors; ++i) {
        ARGB c = b.palette[i];
        o.push_back(c & 0xFF);
        o.push_back((c >> 8) & 0xFF);
        o.push_back((c >> 16) & 0xFF);
        o.push_back(0);
    }
    std::vector<uint8_t> row(static_cast<size_t>(stride));
    // A positive height in the header means bottom-up rows, so the last row goes first.
    for (int y = b.height - 1; y >= 0; --y) {
        std::fill(row.begin(), row.end(), 0);
        const uint8_t* s = b.Row(y);
        // These formats already lie in memory the way the file wants them. Only the bytes that
        // hold pixels are copied; the padding stays zero.
        if (indexed || bpp == 16 || (bpp == 24 && b.format == PixelFormat24bppRGB)) {
            std::memcpy(row.data(), s, static_cast<size_t>((b.width * bpp + 7) / 8));
        } else {
            for (int x = 0; x < b.width; ++x) {
                // On a little-endian machine the four bytes of an ARGB value are blue, green, red,
                // alpha, which is the file's order.
                ARGB v = ReadArgb(b, x, y);
                std::memcpy(&row[static_cast<size_t>(x) * 4], &v, 4);
            }
        }
        o.insert(o.end(), row.begin(), row.end());
    }
    return Ok;
}

// The EXIF block (TIFF layout, little-endian) of the image's property items.
std::vector<uint8_t> ExifBlock(const GpBitmap& b) {
    // Tags are divided between the main directory and the EXIF directory it points to. The
    // pointers refer to b.properties, which must not change while the block is built.
    std::vector<const GpBitmap::Property*> ifd0, exif;
    for (auto& p : b.properties) {
        if (p.id < 0x0100) continue; // GPS tags are not written
        // These are pointers and offsets that belonged to the layout of the source file and would
        // lead nowhere in the new one. The EXIF pointer, 0x8769, is written afresh by writeIfd.
        if (p.id == 0x8769 || p.id == 0x8825 || p.id == 0x0111 || p.id == 0x0201 || p.id == 0x0202) continue;
        // Exposure time and f-number have ids below 0x8800 but belong to the EXIF directory, hence
        // the two exceptions.
        bool inExif = p.id >= 0x8800 || p.id == 0x829A || p.id == 0x829D;
        (inExif ? exif : ifd0).push_back(&p);
    }
    if (ifd0.empty() && exif.empty()) return {};
    auto byId = [](const GpBitmap::Property* a, const GpBitmap::Property* c) { return a->id < c->id; };
    // TIFF requires the entries of a directory in ascending order of tag.
    std::sort(ifd0.begin(), ifd0.end(), byId);
    std::sort(exif.begin(), exif.end(), byId);
    // Size of one element, needed because a directory entry counts elements and not bytes: 16
    // bytes of rationals are a count of 2. Text, bytes and undefined data count singly.
    auto typeSize = [](WORD t) {
        switch (t) {
        case PropertyTagTypeShort:
            return 2;
        case PropertyTagTypeLong:
        case PropertyTagTypeSLONG:
            return 4;
        case PropertyTagTypeRational:
        case PropertyTagTypeSRational:
            return 8;
        default:
            return 1;
        }
    };
    // Byte order mark, the number 42 and the offset of the first directory. That offset is 8,
    // exactly where the first writeIfd call starts.
    std::vector<uint8_t> out = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto put16 = [](std::vector<uint8_t>& o, size_t at, uint32_t v) {
        o[at] = v & 0xFF;
        o[at + 1] = (v >> 8) & 0xFF;
    };
    auto put32 = [&](std::vector<uint8_t>& o, size_t at, uint32_t v) {
        put16(o, at, v & 0xFFFF);
        put16(o, at + 2, v >> 16);
    };
    // Writes one IFD at the end of out; returns the position of its "next IFD" slot.
    auto writeIfd = [&](const std::vector<const GpBitmap::Property*>& items, bool withExifPointer,
                        size_t& pointerSlot) {
        size_t n = items.size() + (withExifPointer ? 1 : 0);
        size_t at = out.size();
        // The whole table is reserved before any entry is filled: three entries need 2 + 36 + 4 =
        // 42 bytes. The zero fill also pads short values and leaves the "next IFD" slot at 0,
        // meaning that no directory follows.
        out.resize(at + 2 + n * 12 + 4, 0);
        put16(out, at, static_cast<uint32_t>(n));
        size_t entry = at + 2;
        // Values that do not fit into their entry, kept until the table is complete. Slots are
        // stored as positions and not as pointers, since out may reallocate while it grows.
        std::vector<std::pair<size_t, const GpBitmap::Property*>> large;
        bool pointerDone = !withExifPointer;
        auto writePointer = [&]() {
            put16(out, entry, 0x8769);
            put16(out, entry + 2, PropertyTagTypeLong);
            put32(out, entry + 4, 1);
            pointerSlot = entry + 8;
            entry += 12;
            pointerDone = true;
        };
        for (auto* p : items) {
            // Puts the EXIF pointer at its sorted place among the other tags. If no tag is higher,
            // it is added after the loop.
            if (!pointerDone && p->id > 0x8769) writePointer();
            size_t unit = static_cast<size_t>(typeSize(p->type));
            put16(out, entry, p->id);
            put16(out, entry + 2, p->type);
            put32(out, entry + 4, static_cast<uint32_t>(p->value.size() / unit));
            // Up to four bytes are stored in the entry itself; anything longer is replaced by an
            // offset.
            if (p->value.size() <= 4)
                std::memcpy(&out[entry + 8], p->value.data(), p->value.size());
            else
                large.push_back({entry + 8, p});
            entry += 12;
        }
        if (!pointerDone) writePointer();
        size_t next = at + 2 + n * 12;
        for (auto& [slot, p] : large) {
            // Values start at even offsets. The offsets count from the start of out, which is the
            // TIFF header, so the "Exif" prefix that EncodeJpeg puts in front does not shift them.
            if (out.size() % 2) out.push_back(0);
            put32(out, slot, static_cast<uint32_t>(out.size()));
            out.insert(out.end(), p->value.begin(), p->value.end());
        }
        return next;
    };
    size_t exifSlot = 0;
    // Written even if ifd0 is empty, because the pointer to the EXIF directory has to stand in it.
    // The pointer's target is filled in below, once the position of the second directory is known.
    writeIfd(ifd0, !exif.empty(), exifSlot);
    if (!exif.empty()) {
        if (out.size() % 2) out.push_back(0);
        put32(out, exifSlot, static_cast<uint32_t>(out.size()));
        size_t unused = 0;
        writeIfd(exif, false, unused);
    }
    return out;
}

// mgr must remain the first member: OnJpegError gets a pointer to it and casts that back to the
// whole struct.
struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

// libjpeg requires that error_exit does not return, so it jumps back to the setjmp in
// JpegCompress.
void OnJpegError(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

// Collects the output in a small buffer and appends it to out whenever that is full. As in
// JpegError, mgr has to come first for the casts in the three callbacks.
struct JpegDest {
    jpeg_destination_mgr mgr;
    std::vector<uint8_t>* out;
    uint8_t buffer[4096];
};

void JpegInit(j_compress_ptr c) {
    auto* d = reinterpret_cast<JpegDest*>(c->dest);
    d->mgr.next_output_byte = d->buffer;
    d->mgr.free_in_buffer = sizeof d->buffer;
}
// Called when the buffer is full. The whole buffer is to be taken, whatever free_in_buffer says at
// that moment, and both fields reset. TRUE tells libjpeg to carry on.
boolean JpegEmpty(j_compress_ptr c) {
    auto* d = reinterpret_cast<JpegDest*>(c->dest);
    d->out->insert(d->out->end(), d->buffer, d->buffer + sizeof d->buffer);
    d->mgr.next_output_byte = d->buffer;
    d->mgr.free_in_buffer = sizeof d->buffer;
    return TRUE;
}
// Appends what is left in the buffer at the end: with 4000 bytes still free, the first 96.
void JpegTerm(j_compress_ptr c) {
    auto* d = reinterpret_cast<JpegDest*>(c->dest);
    d->out->insert(d->out->end(), d->buffer, d->buffer + (sizeof d->buffer - d->mgr.free_in_buffer));
}

// Kept free of objects with destructors: libjpeg reports errors by longjmp.
bool JpegCompress(const uint8_t* bgr, int width, int height, int quality, const std::vector<uint8_t>* exif,
                  std::vector<uint8_t>* out) {
    jpeg_compress_struct c;
    JpegError err;
    JpegDest dest;
    // The error manager has to be in place before jpeg_create_compress, which may itself report an
    // error.
    c.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = OnJpegError;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&c);
        return false;
    }
    jpeg_create_compress(&c);
    dest.out = out;
    dest.mgr.init_destination = JpegInit;
    dest.mgr.empty_output_buffer = JpegEmpty;
    dest.mgr.term_destination = JpegTerm;
    c.dest = &dest.mgr;
    c.image_width = static_cast<JDIMENSION>(width);
    c.image_height = static_cast<JDIMENSION>(height);
    c.input_components = 3;
    // An extension of libjpeg-turbo that takes blue, green, red rows as they are, without swapping
    // channels first.
    c.in_color_space = JCS_EXT_BGR;
    // The defaults depend on in_color_space, so that is set before; they also reset the
    // quantisation tables, so the quality comes after.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    jpeg_start_compress(&c, TRUE);
    // Markers are only allowed between the start of compression and the first scanline. This one
    // is APP1, where EXIF data belongs.
    if (exif && !exif->empty())
        jpeg_write_marker(&c, JPEG_APP0 + 1, exif->data(), static_cast<unsigned>(exif->size()));
    while (c.next_scanline < c.image_height) {
        JSAMPROW row =
            const_cast<JSAMPROW>(bgr + static_cast<size_t>(c.next_scanline) * static_cast<size_t>(width) * 3);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return true;
}

// Brings the bitmap to tightly packed 24 bit rows, adds the EXIF block if there is one, and
// compresses. Quality is the one parameter looked at: without it 75 applies, values above 100
// become 100, and a type other than Long is an error rather than ignored.
Status EncodeJpeg(GpBitmap& b, const EncoderParameters* params, std::vector<uint8_t>& o) {
    int quality = 75;
    if (const EncoderParameter* q = FindParam(params, EncoderQuality)) {
        if (q->Type != EncoderParameterValueTypeLong) return InvalidParameter;
        quality = static_cast<int>(std::min<ULONG>(100, *static_cast<const ULONG*>(q->Value)));
    }
    std::vector<uint8_t> bgr(static_cast<size_t>(b.width) * b.height * 3);
    for (int y = 0; y < b.height; ++y) {
        uint8_t* d = &bgr[static_cast<size_t>(y) * b.width * 3];
        // This format already has the right byte order and no alpha, so the used part of each row
        // is copied directly.
        if (b.format == PixelFormat24bppRGB) {
            std::memcpy(d, b.Row(y), static_cast<size_t>(b.width) * 3);
            continue;
        }
        for (int x = 0; x < b.width; ++x) {
            ARGB v = ReadArgb(b, x, y);
            // transparent areas come out black, as premultiplied colours would
            uint32_t a = v >> 24;
            // Each channel is scaled by alpha, rounding down: 200 at alpha 128 becomes 100.
            d[x * 3] = static_cast<uint8_t>((v & 0xFF) * a / 255);
            d[x * 3 + 1] = static_cast<uint8_t>(((v >> 8) & 0xFF) * a / 255);
            d[x * 3 + 2] = static_cast<uint8_t>(((v >> 16) & 0xFF) * a / 255);
        }
    }
    std::vector<uint8_t> exif;
    std::vector<uint8_t> tiff = ExifBlock(b);
    // A marker's 16 bit length includes its own two bytes, leaving 65533 for data, six of them for
    // the prefix. A larger block is left out and the image is saved without tags.
    if (!tiff.empty() && tiff.size() + 6 <= 65533) {
        exif = {'E', 'x', 'i', 'f', 0, 0};
        exif.insert(exif.end(), tiff.begin(), tiff.end());
    }
    o.clear();
    return JpegCompress(bgr.data(), b.width, b.height, quality, &exif, &o) ? Ok : Win32Error;
}

// The io pointer is the output vector that PngCompress registered with png_set_write_fn.
void PngWrite(png_structp png, png_bytep data, png_size_t len) {
    auto* o = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    o->insert(o->end(), data, data + len);
}
// Nothing is buffered here, but libpng would install its own stdio flush if given a null function.
void PngFlush(png_structp) {}

// Takes its containers by pointer, so that they belong to EncodePng and no object with a
// destructor lives in this frame. libpng reports errors by longjmp, which would skip such
// destructors.
bool PngCompress(const std::vector<std::vector<uint8_t>>* rows, int width, int height, int colorType,
                 const std::vector<png_color>* pal, const std::vector<png_byte>* trans,
                 std::vector<uint8_t>* out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    // Reached again with a non-zero value when libpng fails later on. png and info are not changed
    // after this point, so both still hold valid values for the clean-up.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_set_write_fn(png, out, PngWrite, PngFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, colorType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        // The palette has to be set before its transparency table, which gives one alpha value per
        // palette entry.
        png_set_PLTE(png, info, pal->data(), static_cast<int>(pal->size()));
        if (!trans->empty()) png_set_tRNS(png, info, trans->data(), static_cast<int>(trans->size()), nullptr);
    }
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
        png_write_row(png, (*rows)[static_cast<size_t>(y)].data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// An 8 bit indexed bitmap stays a palette image. All other formats, including those with fewer
// bits per index, are expanded to 8 bits per channel, with an alpha channel if the pixel format
// has one.
Status EncodePng(GpBitmap& b, std::vector<uint8_t>& o) {
    std::vector<std::vector<uint8_t>> rows(static_cast<size_t>(b.height));
    std::vector<png_color> pal;
    std::vector<png_byte> trans;
    int type;
    if (b.format == PixelFormat8bppIndexed && !b.palette.empty()) {
        type = PNG_COLOR_TYPE_PALETTE;
        bool anyAlpha = false;
        for (ARGB c : b.palette) {
            pal.push_back(png_color{static_cast<png_byte>((c >> 16) & 0xFF),
                                    static_cast<png_byte>((c >> 8) & 0xFF), static_cast<png_byte>(c & 0xFF)});
            trans.push_back(static_cast<png_byte>(c >> 24));
            anyAlpha |= (c >> 24) != 255;
        }
        // With an opaque palette the transparency table says nothing, and PngCompress writes none
        // when the vector is empty.
        if (!anyAlpha) trans.clear();
        for (int y = 0; y < b.height; ++y)
            rows[static_cast<size_t>(y)].assign(b.Row(y), b.Row(y) + b.width);
    } else {
        bool alpha = IsAlphaPixelFormat(b.format);
        type = alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB;
        int n = alpha ? 4 : 3;
        for (int y = 0; y < b.height; ++y) {
            auto& r = rows[static_cast<size_t>(y)];
            r.resize(static_cast<size_t>(b.width) * n);
            for (int x = 0; x < b.width; ++x) {
                ARGB v = ReadArgb(b, x, y);
                // PNG stores red first, whereas the ARGB value has blue in its low byte, so the
                // channels are taken out one by one.
                r[x * n] = (v >> 16) & 0xFF;
                r[x * n + 1] = (v >> 8) & 0xFF;
                r[x * n + 2] = v & 0xFF;
                if (alpha) r[x * n + 3] = v >> 24;
            }
        }
    }
    o.clear();
    return PngCompress(&rows, b.width, b.height, type, &pal, &trans, &o) ? Ok : Win32Error;
}

// GIF: 256-entry global table (a 6 x 6 x 6 cube and a 40-step grey ramp),
// ordered dithering, one image, no local table.
Status EncodeGif(GpBitmap& b, std::vector<uint8_t>& o) {
    // Width and height are 16 bit fields in a GIF.
    if (b.width > 65535 || b.height > 65535) return InvalidParameter;
    std::vector<uint8_t> table;
    // The loop order fixes the index as r * 36 + g * 6 + bl, the formula used for the pixels
    // below. Each channel has the levels 0, 51 up to 255, which fills entries 0 to 215.
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int bl = 0; bl < 6; ++bl) {
                table.push_back(static_cast<uint8_t>(r * 51));
                table.push_back(static_cast<uint8_t>(g * 51));
                table.push_back(static_cast<uint8_t>(bl * 51));
            }
    // Entries 216 to 255: greys from 0 to 255 in steps of six or seven.
    for (int i = 0; i < 40; ++i) {
        uint8_t v = static_cast<uint8_t>(i * 255 / 39);
        table.insert(table.end(), {v, v, v});
    }
    // Threshold matrix for the dithering, repeated every four pixels in both directions.
    static const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    std::vector<uint8_t> indices(static_cast<size_t>(b.width) * b.height);
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) {
            ARGB v = ReadArgb(b, x, y);
            uint32_t a = v >> 24;
            int r = static_cast<int>(((v >> 16) & 0xFF) * a / 255),
                g = static_cast<int>(((v >> 8) & 0xFF) * a / 255),
                bl = static_cast<int>((v & 0xFF) * a / 255);
            uint8_t idx;
            if (r == g && g == bl) {
                // Greys go to the nearest step of the ramp, undithered. For 128: (128 * 39 + 127)
                // / 255 = 20, so index 236, whose grey is 130.
                idx = static_cast<uint8_t>(216 + (r * 39 + 127) / 255);
            } else {
                // t lies between -0.47 and +0.47 and shifts the rounding from pixel to pixel. A
                // channel of 75 is 1.47 levels: where the matrix holds 0 it becomes level 1, where
                // it holds 15 level 2, so that an area averages out near the true colour.
                double t = (bayer[y & 3][x & 3] + 0.5) / 16.0 - 0.5;
                auto q = [t](int c) { return std::clamp(static_cast<int>(c / 51.0 + t + 0.5), 0, 5); };
                idx = static_cast<uint8_t>(q(r) * 36 + q(g) * 6 + q(bl));
            }
            indices[static_cast<size_t>(y) * b.width + x] = idx;
        }
    o.clear();
    const char* sig = "GIF89a";
    o.insert(o.end(), sig, sig + 6);
    Put16(o, static_cast<uint32_t>(b.width));
    Put16(o, static_cast<uint32_t>(b.height));
    o.push_back(0xF7); // global table of 256 entries, 8 bits per colour
    o.push_back(0);
    o.push_back(0);
    o.insert(o.end(), table.begin(), table.end());
    // Graphic control extension with its fields at zero: no delay and no transparent colour.
    o.insert(o.end(), {0x21, 0xF9, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00});
    // Image descriptor: position 0, 0, the full size, and a flag byte of zero for no local table
    // and no interlacing.
    o.push_back(0x2C);
    Put16(o, 0);
    Put16(o, 0);
    Put16(o, static_cast<uint32_t>(b.width));
    Put16(o, static_cast<uint32_t>(b.height));
    o.push_back(0);
    // LZW, minimum code size 8
    o.push_back(8);
    std::vector<uint8_t> blocks;
    uint32_t bitBuf = 0;
    int bitCount = 0;
    int codeSize = 9;
    const int clear = 256, eoi = 257;
    int next = 258;
    std::map<uint32_t, int> dict;
    // Packs codes with the lowest bit first. Fewer than 8 bits remain after each call, so with a
    // code of at most 12 bits the buffer never holds more than 19 of its 32.
    auto putCode = [&](int code) {
        bitBuf |= static_cast<uint32_t>(code) << bitCount;
        bitCount += codeSize;
        while (bitCount >= 8) {
            blocks.push_back(static_cast<uint8_t>(bitBuf & 0xFF));
            bitBuf >>= 8;
            bitCount -= 8;
        }
    };
    putCode(clear);
    // Code of the longest known string ending at the current pixel; -1 before the first pixel.
    // Single pixels are their own codes, 0 to 255.
    int prefix = -1;
    for (uint8_t k : indices) {
        if (prefix < 0) {
            prefix = k;
            continue;
        }
        // A string is identified by the code of its beginning and its last pixel. The pixel has 8
        // bits, so the two cannot overlap in the key.
        uint32_t key = (static_cast<uint32_t>(prefix) << 8) | k;
        auto it = dict.find(key);
        if (it != dict.end()) {
            prefix = it->second;
            continue;
        }
        putCode(prefix);
        if (next < 4096) {
            dict[key] = next++;
            // The decoder adds each entry one code later than this side, so the width grows one
            // entry late too: after code 511 is assigned next is 512 and 9 bits remain, after code
            // 512 it is 513 and 10 bits begin. It stops at 12.
            if (next > (1 << codeSize) && codeSize < 12) ++codeSize;
        } else {
            // All 4096 codes are in use. The clear code still goes out at the old width; only then
            // do dictionary and width start over.
            putCode(clear);
            dict.clear();
            next = 258;
            codeSize = 9;
        }
        // The pixel that broke the match has not been output yet, so it begins the next string.
        prefix = k;
    }
    if (prefix >= 0) putCode(prefix);
    putCode(eoi);
    // The last byte is filled up with zero bits.
    if (bitCount > 0) blocks.push_back(static_cast<uint8_t>(bitBuf & 0xFF));
    // The data is cut into blocks of at most 255 bytes, each preceded by its length: 600 bytes
    // become 255, 255 and 90.
    for (size_t i = 0; i < blocks.size(); i += 255) {
        size_t n = std::min<size_t>(255, blocks.size() - i);
        o.push_back(static_cast<uint8_t>(n));
        o.insert(o.end(), blocks.begin() + static_cast<ptrdiff_t>(i),
                 blocks.begin() + static_cast<ptrdiff_t>(i + n));
    }
    // A block of length zero ends the image data; 0x3B then ends the file.
    o.push_back(0);
    o.push_back(0x3B);
    return Ok;
}

} // namespace

// Chooses the encoder by id and produces the whole file in memory. A locked bitmap is refused,
// whatever the encoder. Just JPEG looks at params; the other formats ignore them.
Status EncodeImage(GpBitmap& b, const CLSID& encoder, const EncoderParameters* params,
                   std::vector<uint8_t>& out) {
    if (b.locked) return WrongState;
    if (encoder == CLSID_BmpEncoder) return EncodeBmp(b, out);
    if (encoder == CLSID_JpegEncoder) return EncodeJpeg(b, params, out);
    if (encoder == CLSID_PngEncoder) return EncodePng(b, out);
    if (encoder == CLSID_GifEncoder) return EncodeGif(b, out);
    return FileNotFound; // no such encoder
}

namespace DllExports {

// The result is set to null before any work, so after a failure past the argument check the caller
// finds null and not an old pointer.
Status GdipLoadImageFromFile(GDIPCONST WCHAR* filename, GpImage** image) {
    VEK_GDIP_NEEDS_STARTUP;
    if (!filename || !image) return InvalidParameter;
    *image = nullptr;
    std::vector<uint8_t> data;
    Status s = Ok;
    if (!ReadWholeFile(filename, data, s)) return s;
    GpBitmap* b = nullptr;
    s = DecodeImage(data, &b);
    *image = b;
    return s;
}
// Loads exactly like the plain function; no colour correction takes place. The same goes for the
// other ICM variants.
Status GdipLoadImageFromFileICM(GDIPCONST WCHAR* filename, GpImage** image) {
    return GdipLoadImageFromFile(filename, image);
}
Status GdipLoadImageFromStream(IStream* stream, GpImage** image) {
    VEK_GDIP_NEEDS_STARTUP;
    if (!stream || !image) return InvalidParameter;
    *image = nullptr;
    std::vector<uint8_t> data;
    if (!ReadWholeStream(stream, data)) return InvalidParameter;
    GpBitmap* b = nullptr;
    Status s = DecodeImage(data, &b);
    *image = b;
    return s;
}
Status GdipLoadImageFromStreamICM(IStream* stream, GpImage** image) {
    return GdipLoadImageFromStream(stream, image);
}
Status GdipCreateBitmapFromFile(GDIPCONST WCHAR* filename, GpBitmap** bitmap) {
    GpImage* i = nullptr;
    Status s = GdipLoadImageFromFile(filename, &i);
    // The downcast is valid because the loaders produce nothing but GpBitmap objects. After a
    // failed load the pointer is null.
    if (bitmap) *bitmap = static_cast<GpBitmap*>(i);
    return bitmap ? s : InvalidParameter;
}
Status GdipCreateBitmapFromFileICM(GDIPCONST WCHAR* filename, GpBitmap** bitmap) {
    return GdipCreateBitmapFromFile(filename, bitmap);
}
Status GdipCreateBitmapFromStream(IStream* stream, GpBitmap** bitmap) {
    GpImage* i = nullptr;
    Status s = GdipLoadImageFromStream(stream, &i);
    if (bitmap) *bitmap = static_cast<GpBitmap*>(i);
    return bitmap ? s : InvalidParameter;
}
Status GdipCreateBitmapFromStreamICM(IStream* stream, GpBitmap** bitmap) {
    return GdipCreateBitmapFromStream(stream, bitmap);
}

// First of two steps: the caller allocates a block of this size and passes both numbers unchanged
// to GdipGetImageEncoders. The decoder pair works the same way.
Status GdipGetImageEncodersSize(UINT* count, UINT* size) {
    if (!count || !size) return InvalidParameter;
    CodecListSize(true, count, size);
    return Ok;
}
Status GdipGetImageEncoders(UINT count, UINT size, ImageCodecInfo* encoders) {
    return FillCodecList(true, count, size, encoders);
}
Status GdipGetImageDecodersSize(UINT* count, UINT* size) {
    if (!count || !size) return InvalidParameter;
    CodecListSize(false, count, size);
    return Ok;
}
Status GdipGetImageDecoders(UINT count, UINT size, ImageCodecInfo* decoders) {
    return FillCodecList(false, count, size, decoders);
}

Status GdipSaveImageToFile(GpImage* image, GDIPCONST WCHAR* filename, GDIPCONST CLSID* encoder,
                           GDIPCONST EncoderParameters* params) {
    // Yields null both for a null image and for one that is not a bitmap, so the single test below
    // covers the two.
    auto* b = dynamic_cast<GpBitmap*>(image);
    if (!b || !filename || !encoder) return InvalidParameter;
    std::vector<uint8_t> data;
    // Encoding is finished before the file is opened, since "wb" empties an existing file. An
    // encoding error therefore leaves the old file as it was.
    Status s = EncodeImage(*b, *encoder, params, data);
    if (s != Ok) return s;
    std::string path = vek::text::WideToUtf8(filename);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return Win32Error;
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    // fclose stands first so that the file is closed even after a failed write. Its result counts
    // because buffered data may only reach the disk here.
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        // Does not leave a half-written image behind.
        std::remove(path.c_str());
        return Win32Error;
    }
    return Ok;
}

// Writes at the stream's current position. Accepting fewer bytes than offered counts as a failure
// even if the call itself succeeded; whatever was written by then stays in the stream.
Status GdipSaveImageToStream(GpImage* image, IStream* stream, GDIPCONST CLSID* encoder,
                             GDIPCONST EncoderParameters* params) {
    auto* b = dynamic_cast<GpBitmap*>(image);
    if (!b || !stream || !encoder) return InvalidParameter;
    std::vector<uint8_t> data;
    Status s = EncodeImage(*b, *encoder, params, data);
    if (s != Ok) return s;
    ULONG written = 0;
    HRESULT hr = stream->Write(data.data(), static_cast<ULONG>(data.size()), &written);
    return SUCCEEDED(hr) && written == data.size() ? Ok : Win32Error;
}

// Every save writes a whole file here; frames are not appended.
Status GdipSaveAdd(GpImage* image, GDIPCONST EncoderParameters*) {
    return image ? NotImplemented : InvalidParameter;
}
Status GdipSaveAddImage(GpImage* image, GpImage* newImage, GDIPCONST EncoderParameters*) {
    return image && newImage ? NotImplemented : InvalidParameter;
}

} // namespace DllExports
} // namespace Gdiplus
