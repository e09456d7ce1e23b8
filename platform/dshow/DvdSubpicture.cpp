// DVD subpicture decoding and blending (see DvdSubpicture.h).

#include "platform/dshow/DvdSubpicture.h"

#include <algorithm>

namespace vek::dshow {

namespace dvdsubpicture {

// The display area a unit may set. Pictures on a disc are at most 720x576;
// the bound keeps a damaged area from asking for a huge image.
constexpr int kMaxAreaSide = 2048;
// A unit holds a handful of control sequences; a chain longer than this is damaged.
constexpr int kMaxControlSequences = 256;
// Control delays count in units of 1024 ticks of the 90 kHz clock.
constexpr int64_t kDelayUnit = 1024;

inline unsigned Be16(const uint8_t* p) {
    return (unsigned(p[0]) << 8) | p[1];
}

// Reads the run-length data nibble by nibble, never past `end`.
class NibbleReader {
public:
    NibbleReader(const uint8_t* data, size_t begin, size_t end) : m_data(data), m_pos(begin * 2), m_end(end * 2) {}
    bool Next(unsigned& value) {
        if (m_pos >= m_end) return false;
        const uint8_t byte = m_data[m_pos / 2];
        value = (m_pos & 1) ? (byte & 0x0F) : (byte >> 4);
        ++m_pos;
        return true;
    }
    void AlignToByte() { m_pos = (m_pos + 1) & ~size_t(1); }

private:
    const uint8_t* m_data;
    size_t m_pos, m_end;
};

// One field (every other row, from `firstRow`) of the image.
bool DecodeField(const uint8_t* data, size_t begin, size_t end, int firstRow, DvdSpuImage& image) {
    NibbleReader reader(data, begin, end);
    for (int row = firstRow; row < image.height; row += 2) {
        uint8_t* line = image.pixels.data() + static_cast<size_t>(row) * image.width;
        int x = 0;
        while (x < image.width) {
            unsigned code = 0, nibble = 0;
            if (!reader.Next(code)) return false;
            // Shorter codes have their top nibbles non-zero: 1..3 pixels in one
            // nibble, up to 15 in two, 63 in three, 255 in four; a length of 0
            // runs to the end of the line.
            for (unsigned limit : {0x4u, 0x10u, 0x40u}) {
                if (code >= limit) break;
                if (!reader.Next(nibble)) return false;
                code = (code << 4) | nibble;
            }
            int run = static_cast<int>(code >> 2);
            const uint8_t value = static_cast<uint8_t>(code & 3);
            if (run == 0 || run > image.width - x) run = image.width - x; // a run never leaves its line
            std::fill(line + x, line + x + run, value);
            x += run;
        }
        reader.AlignToByte();
    }
    return true;
}

} // namespace dvdsubpicture

size_t DvdSpuStatedSize(const uint8_t* data, size_t size) {
    return data && size >= 2 ? dvdsubpicture::Be16(data) : 0;
}

bool DecodeDvdSpu(const uint8_t* data, size_t size, DvdSpuImage& out) {
    using dvdsubpicture::Be16;
    out = DvdSpuImage{};
    if (!data || size < 4) return false;
    const size_t unitSize = Be16(data);
    if (unitSize < 4 || unitSize > size) return false;
    size_t control = Be16(data + 2);
    if (control < 4 || control + 4 > unitSize) return false;

    bool haveArea = false, haveOffsets = false;
    int x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    size_t fieldOffset[2] = {};
    for (int sequence = 0;; ++sequence) {
        if (sequence >= dvdsubpicture::kMaxControlSequences) return false;
        if (control + 4 > unitSize) return false;
        const int64_t delay = int64_t(Be16(data + control)) * dvdsubpicture::kDelayUnit;
        const size_t next = Be16(data + control + 2);
        size_t p = control + 4;
        bool ended = false;
        while (!ended) {
            if (p >= unitSize) return false; // the sequence runs off the unit without its end command
            const uint8_t command = data[p++];
            auto need = [&](size_t n) { return p + n <= unitSize; };
            switch (command) {
            case 0x00: // forced start
                out.forced = true;
                [[fallthrough]];
            case 0x01: // start
                if (out.startDelay90k < 0) out.startDelay90k = delay;
                break;
            case 0x02: // stop
                if (out.stopDelay90k < 0) out.stopDelay90k = delay;
                break;
            case 0x03: // colours of pixel values 3, 2, 1, 0
            case 0x04: { // contrasts, same order
                if (!need(2)) return false;
                uint8_t* target = command == 0x03 ? out.color : out.alpha;
                target[3] = data[p] >> 4;
                target[2] = data[p] & 0x0F;
                target[1] = data[p + 1] >> 4;
                target[0] = data[p + 1] & 0x0F;
                p += 2;
                break;
            }
            case 0x05: // display area, corners inclusive
                if (!need(6)) return false;
                x1 = (data[p] << 4) | (data[p + 1] >> 4);
                x2 = ((data[p + 1] & 0x0F) << 8) | data[p + 2];
                y1 = (data[p + 3] << 4) | (data[p + 4] >> 4);
                y2 = ((data[p + 4] & 0x0F) << 8) | data[p + 5];
                haveArea = true;
                p += 6;
                break;
            case 0x06: // where the two fields' run-length data begin
                if (!need(4)) return false;
                fieldOffset[0] = Be16(data + p);
                fieldOffset[1] = Be16(data + p + 2);
                haveOffsets = true;
                p += 4;
                break;
            case 0x07: { // colour and contrast changes by line: skipped whole, its length checked
                if (!need(2)) return false;
                const size_t length = Be16(data + p);
                if (length < 2 || !need(length)) return false;
                p += length;
                break;
            }
            case 0xFF:
                ended = true;
                break;
            default:
                return false;
            }
        }
        // The last sequence points at itself; a pointer back would loop.
        if (next == control || next < control) break;
        if (next + 4 > unitSize) return false;
        control = next;
    }

    if (!haveArea) return true; // a unit that only changes timing or colours draws nothing
    if (!haveOffsets || x2 < x1 || y2 < y1) return false;
    const int width = x2 - x1 + 1, height = y2 - y1 + 1;
    if (width > dvdsubpicture::kMaxAreaSide || height > dvdsubpicture::kMaxAreaSide) return false;
    for (size_t offset : fieldOffset)
        if (offset < 4 || offset >= unitSize) return false;
    out.x = x1;
    out.y = y1;
    out.width = width;
    out.height = height;
    out.pixels.assign(static_cast<size_t>(width) * height, 0);
    if (!dvdsubpicture::DecodeField(data, fieldOffset[0], unitSize, 0, out) ||
        !dvdsubpicture::DecodeField(data, fieldOffset[1], unitSize, 1, out)) {
        out = DvdSpuImage{};
        return false;
    }
    return true;
}

namespace dvdsubpicture {

struct Ycc {
    int y, cb, cr;
};

inline Ycc YccOf(const DvdSpuPalette& palette, uint8_t entry) {
    const uint32_t e = palette.ycrcb[entry & 0x0F];
    return {int((e >> 16) & 0xFF), int(e & 0xFF), int((e >> 8) & 0xFF)};
}

inline uint8_t Mix(int under, int over, int alpha, int scale) {
    return static_cast<uint8_t>((under * (scale - alpha) + over * alpha + scale / 2) / scale);
}

inline uint8_t Clamp8(int v) {
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

// Studio-range BT.601, as DVD colour tables are.
inline void RgbOf(const Ycc& c, int rgb[3]) {
    const int y = (c.y - 16) * 298, u = c.cb - 128, v = c.cr - 128;
    rgb[0] = Clamp8((y + 409 * v + 128) >> 8);
    rgb[1] = Clamp8((y - 100 * u - 208 * v + 128) >> 8);
    rgb[2] = Clamp8((y + 516 * u + 128) >> 8);
}

} // namespace dvdsubpicture

bool BlendDvdSpu(const DvdSpuImage& image, const DvdSpuPalette& palette, const DvdSpuHighlight* highlight,
                 const DvdPictureView& picture) {
    using namespace dvdsubpicture; // NOLINT: this function's own helpers
    using vek::media::PictureFormat;
    if (!picture.data || picture.width <= 0 || picture.height <= 0 || picture.stride <= 0) return false;
    const int bytesPerPixel = picture.format == PictureFormat::RGB32   ? 4
                              : picture.format == PictureFormat::RGB24 ? 3
                              : picture.format == PictureFormat::YUY2  ? 2
                                                                       : 1;
    if (static_cast<int64_t>(picture.width) * bytesPerPixel > picture.stride) return false;
    if (vek::media::PictureSize(picture.format, picture.stride, picture.height) > picture.size) return false;
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height))
        return true;

    // The part of the image inside the picture.
    const int left = std::max(image.x, 0), top = std::max(image.y, 0);
    const int right = std::min<int64_t>(int64_t(image.x) + image.width, picture.width);
    const int bottom = std::min<int64_t>(int64_t(image.y) + image.height, picture.height);
    if (left >= right || top >= bottom) return true;

    // Colour and contrast of a picture pixel under the image (contrast 0 outside it).
    auto at = [&](int px, int py, Ycc& c) -> int {
        if (px < left || px >= right || py < top || py >= bottom) return 0;
        const uint8_t v = image.pixels[static_cast<size_t>(py - image.y) * image.width + (px - image.x)];
        const bool lit = highlight && highlight->on && px >= highlight->x1 && px <= highlight->x2 &&
                         py >= highlight->y1 && py <= highlight->y2;
        c = YccOf(palette, lit ? highlight->color[v] : image.color[v]);
        return lit ? highlight->alpha[v] : image.alpha[v];
    };

    const size_t stride = static_cast<size_t>(picture.stride);
    uint8_t* const base = picture.data;
    switch (picture.format) {
    case PictureFormat::YV12:
    case PictureFormat::I420:
    case PictureFormat::NV12: {
        for (int py = top; py < bottom; ++py)
            for (int px = left; px < right; ++px) {
                Ycc c{};
                const int a = at(px, py, c);
                if (a) base[py * stride + px] = Mix(base[py * stride + px], c.y, a, 15);
            }
        // Each chroma sample takes the four pixels it covers, by their contrasts.
        const size_t chromaRows = (static_cast<size_t>(picture.height) + 1) / 2;
        const size_t lumaSize = stride * static_cast<size_t>(picture.height);
        const size_t halfStride = stride / 2;
        uint8_t *cbPlane, *crPlane;
        size_t chromaStride, step;
        if (picture.format == PictureFormat::NV12) {
            cbPlane = base + lumaSize;
            crPlane = cbPlane + 1;
            chromaStride = stride;
            step = 2;
        } else {
            uint8_t* first = base + lumaSize;
            uint8_t* second = first + halfStride * chromaRows;
            // YV12 keeps Cr (V) first, I420 Cb (U) first.
            cbPlane = picture.format == PictureFormat::YV12 ? second : first;
            crPlane = picture.format == PictureFormat::YV12 ? first : second;
            chromaStride = halfStride;
            step = 1;
        }
        for (int cy = top / 2; cy <= (bottom - 1) / 2; ++cy)
            for (int cx = left / 2; cx <= (right - 1) / 2; ++cx) {
                int weight = 0, cb = 0, cr = 0;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx) {
                        Ycc c{};
                        const int a = at(cx * 2 + dx, cy * 2 + dy, c);
                        weight += a;
                        cb += a * c.cb;
                        cr += a * c.cr;
                    }
                if (!weight) continue;
                // An odd stride leaves no room for the last sample's second byte.
                if (cx * step + (step - 1) >= chromaStride) continue;
                const size_t offset = cy * chromaStride + cx * step;
                uint8_t& u = cbPlane[offset];
                uint8_t& v = crPlane[offset];
                u = static_cast<uint8_t>((u * (60 - weight) + cb + 30) / 60);
                v = static_cast<uint8_t>((v * (60 - weight) + cr + 30) / 60);
            }
        return true;
    }
    case PictureFormat::YUY2: {
        for (int py = top; py < bottom; ++py) {
            uint8_t* row = base + py * stride;
            for (int pair = left / 2; pair <= (right - 1) / 2; ++pair) {
                int weight = 0, cb = 0, cr = 0;
                for (int dx = 0; dx < 2; ++dx) {
                    const int px = pair * 2 + dx;
                    Ycc c{};
                    const int a = at(px, py, c);
                    if (!a) continue;
                    row[px * 2] = Mix(row[px * 2], c.y, a, 15);
                    weight += a;
                    cb += a * c.cb;
                    cr += a * c.cr;
                }
                if (!weight || pair * 4 + 3 >= picture.stride) continue;
                row[pair * 4 + 1] = static_cast<uint8_t>((row[pair * 4 + 1] * (30 - weight) + cb + 15) / 30);
                row[pair * 4 + 3] = static_cast<uint8_t>((row[pair * 4 + 3] * (30 - weight) + cr + 15) / 30);
            }
        }
        return true;
    }
    case PictureFormat::RGB32:
    case PictureFormat::RGB24: {
        for (int py = top; py < bottom; ++py) {
            const int storedRow = picture.bottomUp ? picture.height - 1 - py : py;
            uint8_t* row = base + storedRow * stride;
            for (int px = left; px < right; ++px) {
                Ycc c{};
                const int a = at(px, py, c);
                if (!a) continue;
                int rgb[3];
                RgbOf(c, rgb);
                uint8_t* pixel = row + px * bytesPerPixel; // blue, green, red
                pixel[0] = Mix(pixel[0], rgb[2], a, 15);
                pixel[1] = Mix(pixel[1], rgb[1], a, 15);
                pixel[2] = Mix(pixel[2], rgb[0], a, 15);
            }
        }
        return true;
    }
    }
    return false;
}

} // namespace vek::dshow
