/*
 * Loads bitmap subtitles from an index text and a file of MPEG packs, and draws them scaled into a
 * 32-bit picture. LoadVobSub parses the index into settings and per-language entries, takes the
 * palette from the .ifo file for versions up to 5, keeps the packs in memory and then derives stop
 * times from the packets' control blocks. Drawing goes from DrawEntry through DecodeEntry, which
 * gathers a packet and expands its runs, to PlaceRect and BlitScaled. The image object holds one
 * decoded picture, keyed by slot and entry, so a change to the colours or the packs must clear its
 * keys. Entry numbers in the public calls start at 1, with 0 for none.
 */
#include "subtitle/VobSub.h"

#include "platform/core/Geometry.h"
#include "platform/core/WinError.h"
#include "platform/text/TextConv.h"
#include "subtitle/CodePages.h"
#include "subtitle/FileBytes.h"
#include "subtitle/TextUtil.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vek::subtitle {

namespace {

// The pack file is walked in steps of this size, and a pack start is expected at each step.
constexpr size_t kPackSize = 2048;
constexpr uint64_t kMaxIndexSize = 64ull << 20;
constexpr uint64_t kMaxPackFile = 0x7FFFFFFFull; // positions must stay below 2^31
constexpr uint64_t kMaxIfoSize = 64ull << 20;

uint32_t Be32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
uint16_t Be16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

// Tests for the MPEG pack start code 00 00 01 BA; fewer than four available bytes count as no
// pack.
bool IsPackStart(const uint8_t* p, size_t available) {
    return available >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == 0xBA;
}

// Maps bytes to characters of the same value. The cast through unsigned char keeps bytes from 0x80
// up from being sign-extended into other characters.
std::wstring Widen(std::string_view s) {
    std::wstring w;
    for (char c : s)
        w.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return w;
}

// "-hh:mm:ss:ms" (a leading sign optional): the signed milliseconds; false unless all
// four numbers are there.
bool ReadSignedTime(std::wstring_view value, int64_t& ms, size_t* used = nullptr) {
    size_t i = 0;
    int sign = 1;
    // Several signs in a row are accepted, and one minus among them makes the time negative.
    while (i < value.size() && (value[i] == L'+' || value[i] == L'-')) {
        if (value[i] == L'-') sign = -1;
        ++i;
    }
    int parts[4];
    size_t pos = i;
    for (int p = 0; p < 4; ++p) {
        size_t n = 0;
        // ScanInt skips white space before a number, so blanks after a separator do no harm.
        if (!ScanInt(value.substr(pos), parts[p], &n)) return false;
        pos += n;
        if (p < 3) {
            if (pos >= value.size()) return false;
            ++pos; // any one separator character
        }
    }
    // For example "00:01:02:500" gives (62 * 1000 + 500) = 62500 ms. Fields are not limited to 59,
    // so 90 seconds count as a minute and a half.
    ms = sign * (((static_cast<int64_t>(parts[0]) * 60 + parts[1]) * 60 + parts[2]) * 1000 + parts[3]);
    if (used) *used = pos;
    return true;
}

bool Contains(std::wstring_view text, std::wstring_view part) {
    return text.find(part) != std::wstring_view::npos;
}

// One 16.16 bilinear sample of a pw × ph picture: colour already weighted by alpha.
struct BilinearSample {
    uint32_t r, g, b, a;
};

// Takes a position in 16.16 fixed point, whose high part selects the pixel and whose low 16 bits
// weigh it against its right and lower neighbours. Positions outside the picture are clamped to
// the edge, where the neighbour is the edge pixel itself, so no read leaves the picture.
BilinearSample SampleBilinear(const uint32_t* pic, int pw, int ph, int64_t sx, int64_t sy) {
    const int x = static_cast<int>(std::clamp<int64_t>(sx >> 16, 0, pw - 1));
    const int y = static_cast<int>(std::clamp<int64_t>(sy >> 16, 0, ph - 1));
    const int x1 = std::min(x + 1, pw - 1), y1 = std::min(y + 1, ph - 1);
    const uint64_t fx = static_cast<uint64_t>(sx & 0xFFFF), fy = static_cast<uint64_t>(sy & 0xFFFF);
    // The four weights add up to about 0x10000: a position halfway in both directions gives 0x4000
    // for each pixel.
    const uint64_t w[4] = {((0x10000 - fx) * (0x10000 - fy)) >> 16, (fx * (0x10000 - fy)) >> 16,
                           ((0x10000 - fx) * fy) >> 16, (fx * fy) >> 16};
    const uint32_t p[4] = {pic[static_cast<size_t>(y) * pw + x], pic[static_cast<size_t>(y) * pw + x1],
                           pic[static_cast<size_t>(y1) * pw + x], pic[static_cast<size_t>(y1) * pw + x1]};
    uint64_t r = 0, g = 0, b = 0, a = 0;
    for (int i = 0; i < 4; ++i) {
        // Weighting by alpha before summing keeps the colour of transparent neighbours from
        // bleeding into the sample.
        const uint64_t wa = w[i] * (p[i] >> 24);
        r += wa * ((p[i] >> 16) & 0xFF);
        g += wa * ((p[i] >> 8) & 0xFF);
        b += wa * (p[i] & 0xFF);
        a += wa;
    }
    // The shift by 24 removes the 16 bits of the weight and 8 bits of alpha; the alpha sum carries
    // just the weight, so 16 bits are enough there.
    return BilinearSample{static_cast<uint32_t>(r >> 24), static_cast<uint32_t>(g >> 24),
                          static_cast<uint32_t>(b >> 24), static_cast<uint32_t>(a >> 16)};
}

} // namespace

// Gives the common base name from which LoadVobSub forms the .idx, .ifo and .sub paths. Other
// extensions are kept: "film.IDX" becomes "film", but "film.en" stays whole. A dot in a folder
// name does no harm, since all the text after the last dot has to match.
std::wstring StripVobSubExtension(const std::wstring& path) {
    const size_t dot = path.rfind(L'.');
    if (dot == std::wstring::npos || dot == 0) return path;
    const std::wstring ext = AsciiLower(path.substr(dot));
    static const wchar_t* kExtensions[] = {L".ifo", L".idx", L".sub", L".sst", L".son", L".rar"};
    for (const wchar_t* e : kExtensions)
        if (ext == e) return path.substr(0, dot);
    return path;
}

// Turns a picture's area in frame coordinates into a rectangle in the target. The size is scaled
// in percent, placed relative to the origin by the alignment, shifted by the origin, and mapped
// from frame size to target size last, so the origin is in frame pixels and is not affected by the
// percent scale.
RECT CVobSubSettings::PlaceRect(const RECT& area, int targetWidth, int targetHeight) const {
    const int aw = area.right - area.left, ah = area.bottom - area.top;
    const int sw = MulDiv(aw, scaleX, 100), sh = MulDiv(ah, scaleY, 100);
    RECT r;
    // With alignment on, the area's own position is dropped and just its size counts: codes 0, 1
    // and 2 put the origin at the near edge, the centre or the far edge. Another code keeps the
    // scaled position on that axis.
    if (aligned) {
        switch (alignH) {
        case 0:
            r.left = 0;
            r.right = sw;
            break;
        case 1:
            // Splitting this way keeps an odd width intact: 101 becomes -50 to 51.
            r.left = -(sw >> 1);
            r.right = sw - (sw >> 1);
            break;
        case 2:
            r.left = -sw;
            r.right = 0;
            break;
        default:
            r.left = MulDiv(area.left, scaleX, 100);
            r.right = MulDiv(area.right, scaleX, 100);
            break;
        }
        switch (alignV) {
        case 0:
            r.top = 0;
            r.bottom = sh;
            break;
        case 1:
            r.top = -(sh >> 1);
            r.bottom = sh - (sh >> 1);
            break;
        case 2:
            r.top = -sh;
            r.bottom = 0;
            break;
        default:
            r.top = MulDiv(area.top, scaleY, 100);
            r.bottom = MulDiv(area.bottom, scaleY, 100);
            break;
        }
    } else {
        r.left = MulDiv(area.left, scaleX, 100);
        r.right = MulDiv(area.right, scaleX, 100);
        r.top = MulDiv(area.top, scaleY, 100);
        r.bottom = MulDiv(area.bottom, scaleY, 100);
    }
    r.left += originX;
    r.right += originX;
    r.top += originY;
    r.bottom += originY;
    // The edges are mapped one by one: x = 72 in a frame 720 wide lands on 144 in a target 1440
    // wide. The index reader refuses a frame size of zero or less, because the size is the divisor
    // here.
    r.left = MulDiv(r.left, targetWidth, frameWidth);
    r.right = MulDiv(r.right, targetWidth, frameWidth);
    r.top = MulDiv(r.top, targetHeight, frameHeight);
    r.bottom = MulDiv(r.bottom, targetHeight, frameHeight);
    return r;
}

// ------------------------------------------------------------------ decoding

void CVobSubImage::ParseControl(const uint8_t* unit, int size, int start) {
    uint16_t colourWord = 0, contrastWord = 0; // a unit without these commands shows nothing
    // Control blocks form a chain. A block holds a 16-bit date, the 16-bit offset of the next
    // block, and then commands with their arguments; offsets count from the start of the unit.
    int off = start;
    for (;;) {
        if (off < 0 || off + 4 > size) break;
        const int date = Be16(unit + off);
        const int next = Be16(unit + off + 2);
        // A link that leaves the unit or points before the first block ends the parse at once,
        // without rebuilding pixelMap.
        if (next > size || next < start) return;
        int pos = off + 4;
        bool ended = false;
        while (!ended) {
            if (pos >= size) break;
            const uint8_t c = unit[pos];
            // Argument bytes that follow the command byte; the commands without arguments and
            // unknown codes have none.
            const int len = c == 3 || c == 4 ? 2 : c == 5 ? 6 : c == 6 ? 4 : 0;
            // A command whose arguments reach the end of the unit is not carried out. Setting pos
            // to size also fails the test below that would follow the chain.
            if (pos + len >= size) {
                pos = size;
                break;
            }
            const uint8_t* a = unit + pos + 1;
            switch (c) {
            // Commands 0 and 1 both set the flag, so the one read last decides whether the picture
            // is forced.
            case 0x00:
                forced = true;
                break;
            case 0x01:
                forced = false;
                break;
            case 0x02:
                // The date counts units of 1024 ticks of the 90 kHz clock, so this gives
                // milliseconds: 264 * 1024 / 90 = 3003. Without this command the delay the caller
                // put in beforehand remains.
                delay = static_cast<int64_t>(date) * 1024 / 90;
                break;
            case 0x03:
                colourWord = Be16(a);
                break;
            case 0x04:
                contrastWord = Be16(a);
                break;
            case 0x05:
                // Two 12-bit coordinates are packed into three bytes, and the stored right and
                // bottom edges are inclusive, hence the + 1. The bytes 00 02 CF give left 0 and
                // right 2 * 256 + 207 + 1 = 720.
                area.left = a[0] * 16 + (a[1] >> 4);
                area.right = (a[1] & 0x0F) * 256 + a[2] + 1;
                area.top = a[3] * 16 + (a[4] >> 4);
                area.bottom = (a[4] & 0x0F) * 256 + a[5] + 1;
                break;
            case 0x06:
                // Where the run data starts for the two fields, whose lines alternate in the
                // picture.
                fieldOffsets[0] = Be16(a);
                fieldOffsets[1] = Be16(a + 2);
                break;
            default:
                // Other codes end the command list of this block.
                ended = true;
                break;
            }
            pos += 1 + len;
        }
        // The chain is followed just while it moves forward and the commands stayed in front of
        // the next block. A last block that links to itself therefore stops the loop, and a
        // circular chain cannot hang it.
        if (pos <= next && pos < size && next > off)
            off = next;
        else
            break;
    }
    // Packs one byte per pixel value: contrast in the high four bits, palette index in the low
    // four. With contrast 0xFFF0 and colours 0x3210, value 0 becomes 0x00, fully transparent, and
    // value 3 becomes 0xF3, opaque in palette colour 3.
    for (int i = 0; i < 4; ++i)
        pixelMap[i] =
            static_cast<uint8_t>((((contrastWord >> (4 * i)) & 0xF) << 4) | ((colourWord >> (4 * i)) & 0xF));
}

// Writes `count` pixels of one value into the decode buffer, clipped to the area. DecodeImage may
// pass runs that are empty, too long or on lines below the area; the clipping here is what keeps
// them inside the buffer.
void CVobSubImage::DrawRun(int x, int y, int count, int value) {
    if (count < 1 || x + count < area.left || x >= area.right || y < area.top || y >= area.bottom) return;
    if (x < area.left) {
        count -= area.left - x;
        x = area.left;
    }
    if (x + count > area.right) count = area.right - x;
    // A run that ends exactly at the left edge passes the first test and is down to zero here.
    if (count < 1) return;
    uint32_t colour;
    if (userColoursOn) {
        // These entries carry their own alpha in the top byte, put there by SetUserColours.
        colour = userColours[value & 3];
    } else {
        const uint8_t e = pixelMap[value & 3];
        // Multiplying by 0x11 spreads the 4-bit contrast over the full alpha range: 0xF becomes
        // 0xFF and 0x8 becomes 0x88.
        colour = static_cast<uint32_t>(e >> 4) * 0x11000000u | (palette[e & 0xF] & 0xFFFFFF);
    }
    const int w = area.right - area.left;
    // Rows are packed without padding, and row 0 is the area's top line.
    uint32_t* row = decodeBuffer.data() + static_cast<size_t>(y - area.top) * w;
    std::fill(row + (x - area.left), row + (x - area.left) + count, colour);
}

// Finds the smallest box around the pixels whose alpha is not zero, copies it into the crop buffer
// with a transparent border, and points `pixels` and `area` at the result. The border lets
// bilinear scaling fade the outline instead of cutting it off.
void CVobSubImage::CropToContent() {
    const int w = area.right - area.left, h = area.bottom - area.top;
    int x0 = w, y0 = h, x1 = -1, y1 = -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (decodeBuffer[static_cast<size_t>(y) * w + x] >> 24) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
    // A picture without a visible pixel stays as decoded, in the decode buffer and with its full
    // area.
    if (x1 < 0) return;
    const int cw = x1 - x0 + 3, ch = y1 - y0 + 3; // one transparent pixel on every side
    // DecodeImage does not clear the crop buffer when it reuses it, so the border would otherwise
    // show remains of the last picture. The box is at most (w + 2) x (h + 2), the size reserved
    // there.
    std::fill(cropBuffer.begin(), cropBuffer.begin() + static_cast<size_t>(cw) * ch, 0u);
    for (int y = y0; y <= y1; ++y)
        std::copy(decodeBuffer.begin() + static_cast<size_t>(y) * w + x0,
                  decodeBuffer.begin() + static_cast<size_t>(y) * w + x1 + 1,
                  cropBuffer.begin() + static_cast<size_t>(y - y0 + 1) * cw + 1);
    pixels = cropBuffer.data();
    const int left = area.left, top = area.top;
    // The area grows by the border, so its width again equals cw: content in columns 10 to 19
    // gives left + 9 to left + 21, which is 12 columns.
    area = RECT{left + x0 - 1, top + y0 - 1, left + x1 + 2, top + y1 + 2};
}

// Decodes one unit: the control blocks first, since they supply the area, the field offsets and
// the pixel map that the runs need, then the runs of both fields, then the crop. Delay and forced
// flag are set on the way. False means no complete line could be drawn.
bool CVobSubImage::DecodeImage(const uint8_t* unit, int unitSize, int controlOffset, bool userOn, int mask,
                               const uint32_t* pal, const uint32_t* user) {
    ParseControl(unit, unitSize, controlOffset);
    userColoursOn = userOn;
    transparencyMask = mask;
    // Both colour tables are kept as pointers, so they must outlive the decoding.
    palette = pal;
    userColours = user;
    if (unitSize <= 0) return false;
    // Every line takes at least one byte of its field's runs, so the unit's
    // own size bounds the lines it can draw, whatever area it declares (up to
    // 4096 x 4096): the buffers follow the lines the data can reach.
    if (area.bottom - area.top > 2 * static_cast<int64_t>(unitSize)) area.bottom = area.top + 2 * unitSize;
    const int w = area.right - area.left, h = area.bottom - area.top;
    if (w <= 0 || h <= 0) return false;
    // The buffers are kept while they hold this shape: the crop buffer's
    // (w + 2) x (h + 2) grows with w + h, so an area of no more pixels than the
    // last one (100 x 100, then 400 x 25) can still need a larger crop buffer.
    const size_t pixelCount = static_cast<size_t>(w) * h;
    const size_t cropCount = static_cast<size_t>(w + 2) * (h + 2);
    if (decodeBuffer.size() < pixelCount || cropBuffer.size() < cropCount) {
        decodeBuffer.assign(std::max(decodeBuffer.size(), pixelCount), 0u);
        cropBuffer.assign(std::max(cropBuffer.size(), cropCount), 0u);
        allocatedWidth = w;
        allocatedHeight = h;
    } else {
        // Just the part this picture uses is cleared; the buffer may be larger from an earlier
        // one.
        std::fill(decodeBuffer.begin(), decodeBuffer.begin() + pixelCount, 0u);
    }
    currentField = 0;
    nibbleState = 1;
    pixels = decodeBuffer.data();
    // Two read positions, one per field, as the lines are drawn in turn from both.
    int offsets[2] = {fieldOffsets[0], fieldOffsets[1]};
    // The first field's data ends where the second one's begins, and the second ends at the
    // control blocks.
    const int topEnd = fieldOffsets[1];
    const int bottomEnd = std::min(controlOffset, unitSize);
    int x = area.left, y = area.top;
    bool outOfData = false;
    // Reads four bits from the current field, the high half of a byte first, and steps to the next
    // byte after the low half. Past the end of the unit it sets outOfData, which the loop tests
    // before it uses the code.
    auto nibble = [&]() -> int {
        int& o = offsets[currentField];
        if (o < 0 || o >= unitSize) {
            outOfData = true;
            return 0;
        }
        int v;
        if (nibbleState) {
            v = unit[o] >> 4;
            nibbleState = 0;
        } else {
            v = unit[o] & 0xF;
            nibbleState = 1;
            ++o;
        }
        return v;
    };
    while (!outOfData && ((currentField == 0 && offsets[0] < std::min(topEnd, unitSize)) ||
                          (currentField == 1 && offsets[1] < bottomEnd))) {
        int code = nibble();
        int nibbles = 1;
        // Codes are one to four nibbles long, and leading zeros ask for more: 4 to F stand alone,
        // 10 to 3F take two, 040 to 0FF three, and lower values four. The low two bits are the
        // pixel value, the rest the run length: 7 is one pixel of value 3, and 1E is seven pixels
        // of value 2.
        if (code < 0x4) {
            code = (code << 4) | nibble();
            nibbles = 2;
            if (code < 0x10) {
                code = (code << 4) | nibble();
                nibbles = 3;
                if (code < 0x40) {
                    code = (code << 4) | nibble();
                    nibbles = 4;
                }
            }
        }
        if (outOfData) break;
        bool endLine;
        // A four-nibble code below 0x100 has no length and fills the rest of the line; from 0x100
        // on, it is a run of 64 or more.
        if (nibbles < 4 || code >= 0x100) {
            DrawRun(x, y, code >> 2, code & 3);
            x += code >> 2;
            endLine = x >= area.right;
        } else {
            DrawRun(x, y, area.right - x, code & 3);
            endLine = true;
        }
        if (endLine) {
            // Lines start on a whole byte, so an unused low half is skipped. Without this the
            // field's next line would be read half a byte off.
            if (nibbleState == 0) {
                nibbleState = 1;
                ++offsets[currentField];
            }
            x = area.left;
            ++y;
            // The next line of the picture comes from the other field.
            currentField ^= 1;
        }
    }
    // Cuts the area to the lines that were finished; a line broken off by the end of the data is
    // left out.
    area.bottom = std::min<LONG>(area.bottom, y);
    if (area.bottom <= area.top) return false;
    CropToContent();
    return true;
}

// ------------------------------------------------------------------ the file

CVobSubFile::CVobSubFile() {
    ResetVobSub();
}

// Brings settings, entries, packs and the picture cache back to the unloaded state. A slot of -1
// stands for no selected language.
void CVobSubFile::ResetVobSub() {
    ResetSettings();
    title.clear();
    packs_.clear();
    image.ClearKeys();
    currentSlot = -1;
    version = 0;
    for (VobSubLanguage& l : languages)
        l = VobSubLanguage();
}

// Loads the set of files that share the base name of `path`, whichever of the known extensions it
// has. The index comes first because its version decides whether the palette has to come from the
// .ifo file, and the stop times come last because they need entries and packs. A failure at any
// stage resets the object, so neither a half-loaded set nor the previous one remains.
bool CVobSubFile::LoadVobSub(const std::wstring& path) {
    const std::wstring base = StripVobSubExtension(path);
    ResetVobSub();
    if (!LoadIndex(base + L".idx")) {
        ResetVobSub();
        return false;
    }
    if (version <= 5 && !LoadDiscPalette(base + L".ifo")) {
        ResetVobSub();
        return false;
    }
    if (!LoadPacks(base + L".sub")) {
        ResetVobSub();
        return false;
    }
    title = base;
    ComputeStopTimes();
    return true;
}

// Fills in stop time and forced flag by parsing the control blocks of all the entries, without
// decoding a picture. The index itself holds start times alone.
void CVobSubFile::ComputeStopTimes() {
    for (int slot = 0; slot < 32; ++slot) {
        std::vector<SubPos>& entries = languages[slot].entries;
        const size_t n = entries.size();
        for (size_t j = 0; j < n; ++j) {
            SubPos& e = entries[j];
            // An entry whose packet cannot be read keeps a length of zero, so EntryAt does not
            // report it.
            e.stop = e.start;
            e.forced = false;
            int unitSize = 0, controlOffset = 0;
            const auto unit = ReadEntryPacket(static_cast<int>(j), unitSize, controlOffset, slot);
            if (!unit) continue;
            // The display time used when the packet names none: until the next entry starts, or
            // 3000 ms for the last one.
            const int64_t gap = j + 1 < n ? entries[j + 1].start - e.start : 3000;
            image.delay = gap;
            image.ParseControl(unit->data(), unitSize, controlOffset);
            int64_t delay = image.delay;
            // A subtitle ends when the next one starts at the latest: start 1000, delay 2500 and
            // next start 3000 give stop 3000.
            if (j + 1 < n && gap <= delay) delay = gap;
            e.stop = e.start + delay;
            e.forced = image.forced;
            if (j > 0 && entries[j - 1].stop > e.start) entries[j - 1].stop = e.start;
        }
    }
    // The image served as scratch space here, so its fields no longer belong to the entry its keys
    // may name.
    image.ClearKeys();
}

bool CVobSubFile::LoadIndex(const std::wstring& path) {
    auto bytes = ReadFileBytes(path, kMaxIndexSize);
    if (!bytes) return false;
    return LoadIndexText(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

// Reads the index line by line as "key: value" and applies the settings as it goes. Comments,
// lines without a colon and empty values are skipped, while an unknown key or a malformed value
// fails the whole index. Values read before the failure stay set, which is why LoadVobSub resets
// afterwards. The lines alt, delay and timestamp belong to the last "id" line and fail without
// one.
bool CVobSubFile::LoadIndexText(std::string_view text) {
    int slot = -1;
    int64_t delay = 0;
    size_t pos = 0;
    for (int lineNo = 0; pos <= text.size(); ++lineNo) {
        size_t lf = text.find('\n', pos);
        if (lf == std::string_view::npos) lf = text.size();
        // Trimming also removes the carriage return of a CR LF line end.
        const std::wstring line = TrimWhite(Widen(text.substr(pos, lf - pos)));
        pos = lf + 1;
        if (lineNo == 0) {
            // Searching instead of comparing allows a comment sign before the title. The version
            // number follows its 20 characters, and versions above 7 are refused.
            const size_t at = line.find(L"VobSub index file, v");
            if (at == std::wstring::npos) return false;
            int v = 0;
            if (!ScanInt(std::wstring_view(line).substr(at + 20), v) || v > 7) return false;
            version = v;
        } else {
            if (line.empty() || line[0] == L'#') {
                if (lf >= text.size()) break;
                continue;
            }
        }
        // The first colon separates the key, so values such as times may contain further ones.
        const size_t colon = line.find(L':');
        if (colon == std::wstring::npos || colon == 0) {
            if (lf >= text.size()) break;
            continue;
        }
        const std::wstring key = AsciiLower(line.substr(0, colon));
        const std::wstring value = TrimWhite(std::wstring_view(line).substr(colon + 1));
        if (value.empty()) {
            if (lf >= text.size()) break;
            continue;
        }
        int n[16];
        if (key == L"size") {
            if (ScanFormat(value, L"%dx%d", n) != 2 || n[0] <= 0 || n[1] <= 0) return false;
            frameWidth = n[0];
            frameHeight = n[1];
        } else if (key == L"org") {
            if (ScanFormat(value, L"%d,%d", n) != 2) return false;
            positionX = originX = n[0];
            positionY = originY = n[1];
        } else if (key == L"scale") {
            // Up to version 4 a single percentage serves both axes; later versions give two, as in
            // "100%, 100%".
            if (version <= 4) {
                if (ScanFormat(value, L"%d%", n) < 1) return false;
                scaleX = scaleY = n[0];
            } else {
                if (ScanFormat(value, L"%d%,%d%", n) != 2) return false;
                scaleX = n[0];
                scaleY = n[1];
            }
        } else if (key == L"alpha") {
            if (ScanFormat(value, L"%d", n) != 1) return false;
            alpha = n[0];
        } else if (key == L"smooth") {
            const std::wstring v = AsciiLower(value);
            if (Contains(v, L"old") || Contains(v, L"2"))
                smoothing = 2;
            else if (Contains(v, L"on") || Contains(v, L"1"))
                smoothing = 1;
            else if (Contains(v, L"off") || Contains(v, L"0"))
                smoothing = 0;
            else
                return false;
        } else if (key == L"fadein/out") {
            if (ScanFormat(value, L"%d,%d", n) != 2) return false;
            fadeIn = n[0];
            fadeOut = n[1];
        } else if (key == L"align") {
            // Expects words such as "on at left top", which set aligned, alignH 0 and alignV 0.
            // Words missing at the end leave their settings as they were, and an empty word, as
            // between two spaces, ends the list.
            const std::wstring v = AsciiLower(value);
            std::vector<std::wstring> tokens;
            size_t p = 0;
            for (;;) {
                const size_t sp = v.find(L' ', p);
                std::wstring t = v.substr(p, sp == std::wstring::npos ? std::wstring::npos : sp - p);
                if (t.empty()) break;
                tokens.push_back(t);
                if (sp == std::wstring::npos) break;
                p = sp + 1;
            }
            size_t t = 0;
            if (t < tokens.size()) {
                if (tokens[t] == L"on" || tokens[t] == L"1")
                    aligned = true;
                else if (tokens[t] == L"off" || tokens[t] == L"0")
                    aligned = false;
                else
                    return false;
                ++t;
            }
            if (t < tokens.size() && tokens[t] == L"at") ++t;
            if (t < tokens.size()) {
                if (tokens[t] == L"left")
                    alignH = 0;
                else if (tokens[t] == L"center")
                    alignH = 1;
                else if (tokens[t] == L"right")
                    alignH = 2;
                else
                    return false;
                ++t;
            }
            if (t < tokens.size()) {
                if (tokens[t] == L"top")
                    alignV = 0;
                else if (tokens[t] == L"center")
                    alignV = 1;
                else if (tokens[t] == L"bottom")
                    alignV = 2;
                else
                    return false;
            }
        } else if (key == L"time offset") {
            int64_t ms = 0;
            // Without four numbers the value is taken as a plain count of milliseconds, so "-500"
            // is accepted as well as "-00:00:00:500".
            if (!ReadSignedTime(value, ms)) {
                size_t i = 0;
                int sign = 1;
                while (i < value.size() && (value[i] == L'+' || value[i] == L'-')) {
                    if (value[i] == L'-') sign = -1;
                    ++i;
                }
                int single = 0;
                if (!ScanInt(std::wstring_view(value).substr(i), single)) return false;
                ms = static_cast<int64_t>(sign) * single;
            }
            timeOffset = static_cast<int>(std::clamp<int64_t>(ms, INT32_MIN, INT32_MAX));
        } else if (key == L"forced subs") {
            const std::wstring v = AsciiLower(value);
            if (Contains(v, L"on") || Contains(v, L"1"))
                onlyForced = true;
            else if (Contains(v, L"off") || Contains(v, L"0"))
                onlyForced = false;
            else
                return false;
        } else if (key == L"langidx") {
            if (ScanFormat(value, L"%d", n) != 1) return false;
            currentSlot = n[0];
        } else if (key == L"palette") {
            // Sixteen hexadecimal colours separated by commas; fewer fail the index.
            std::wstring_view rest = value;
            for (int i = 0; i < 16; ++i) {
                uint32_t c = 0;
                if (!ScanHex(rest, c)) return false;
                palette[i] = c & 0xFFFFFF;
                if (i < 15) {
                    const size_t comma = rest.find(L',');
                    if (comma == std::wstring_view::npos) return false;
                    rest.remove_prefix(comma + 1);
                }
            }
        } else if (key == L"custom colors") {
            const std::wstring v = AsciiLower(value);
            bool on;
            // rfind with position 0 tests whether the value begins with the word.
            if (v.rfind(L"on", 0) == 0 || v.rfind(L"1", 0) == 0)
                on = true;
            else if (v.rfind(L"off", 0) == 0 || v.rfind(L"0", 0) == 0)
                on = false;
            else
                return false;
            const size_t tr = v.find(L"tridx:"), co = v.find(L"colors:");
            if (tr == std::wstring::npos || co == std::wstring::npos) return false;
            uint32_t tridx = 0;
            if (!ScanHex(std::wstring_view(v).substr(tr + 6), tridx)) return false;
            uint32_t colours[4];
            std::wstring_view rest = std::wstring_view(v).substr(co + 7);
            for (int i = 0; i < 4; ++i) {
                if (!ScanHex(rest, colours[i])) return false;
                if (i < 3) {
                    const size_t comma = rest.find(L',');
                    if (comma == std::wstring_view::npos) return false;
                    rest.remove_prefix(comma + 1);
                }
            }
            userColoursOn = on;
            // The four tridx digits are flags in reading order, so the first one, at bit 12,
            // belongs to colour 0: "1000" gives mask 1 and makes colour 0 transparent.
            const int mask = static_cast<int>((tridx >> 12 & 1) | (tridx >> 8 & 1) << 1 |
                                              (tridx >> 4 & 1) << 2 | (tridx & 1) << 3);
            SetUserColours(colours, mask);
        } else if (key == L"id") {
            const std::wstring v = AsciiLower(value);
            const size_t ix = v.find(L"index:");
            if (ix == std::wstring::npos) return false;
            int index = -1;
            if (!ScanInt(std::wstring_view(v).substr(ix + 6), index) || index < 0 || index > 31) return false;
            const uint8_t c0 = static_cast<uint8_t>(v[0] & 0xFF);
            const uint8_t c1 = v.size() > 1 ? static_cast<uint8_t>(v[1] & 0xFF) : 0;
            // The two letters form a 16-bit code, first letter high: "en" is 0x656E. The code also
            // serves as the language id when no LCID is found for the letters.
            const uint16_t code = static_cast<uint16_t>(c0 * 256 + c1);
            VobSubLanguage& lang = languages[index];
            std::string two;
            two.push_back(static_cast<char>(c0));
            if (c1) two.push_back(static_cast<char>(c1));
            const auto lcid = LcidFromRfc1766(two);
            lang.id = lcid ? static_cast<int>(*lcid) : code;
            lang.name = vek::text::Utf8ToWide(LanguageNameByCode(code));
            lang.altName = c0 == 0 ? lang.name : Widen(two);
            // From here on, lines belong to this language, whose delay starts again at zero.
            slot = index;
            delay = 0;
        } else if (key == L"alt") {
            if (slot < 0) return false;
            languages[slot].altName = value;
        } else if (key == L"delay") {
            if (slot < 0) return false;
            int64_t ms = 0;
            if (!ReadSignedTime(value, ms)) return false;
            // Delays add up and apply to the timestamps that follow: 1000 and later 500 shift the
            // rest by 1500 ms.
            delay += ms;
        } else if (key == L"timestamp") {
            if (slot < 0) return false;
            int64_t ms = 0;
            if (!ReadSignedTime(value, ms)) return false;
            // Lower-casing keeps the length, so the position found in the copy is valid in
            // `value`.
            const size_t fp = AsciiLower(value).find(L"filepos:");
            if (fp == std::wstring::npos) return false;
            // The position: hexadecimal, up to 64 bits.
            std::wstring_view digits = std::wstring_view(value).substr(fp + 8);
            while (!digits.empty() && IsWhite(digits.front()))
                digits.remove_prefix(1);
            uint64_t filePos = 0;
            size_t count = 0;
            for (wchar_t c : digits) {
                int d = (c >= L'0' && c <= L'9')   ? c - L'0'
                        : (c >= L'a' && c <= L'f') ? c - L'a' + 10
                        : (c >= L'A' && c <= L'F') ? c - L'A' + 10
                                                   : -1;
                if (d < 0) break;
                filePos = (filePos << 4) | static_cast<uint64_t>(d);
                ++count;
            }
            if (count == 0) return false;
            int64_t time = ms + delay;
            std::vector<SubPos>& entries = languages[slot].entries;
            // A negative delay must not put an entry before the previous one, since EntryAt relies
            // on ascending starts. With delay -2000, last start 10000 and timestamp 11000, the
            // time 9000 is raised to 10000 and the delay becomes -1000 for the following lines.
            if (delay < 0 && !entries.empty() && time < entries.back().start) {
                delay += entries.back().start - time;
                time = entries.back().start;
            }
            // Clearing the top bit keeps the signed position from being negative. Stop equals
            // start until ComputeStopTimes runs.
            entries.push_back(
                SubPos{static_cast<int64_t>(filePos & 0x7FFFFFFFFFFFFFFFull), time, time, false});
        } else {
            return false;
        }
        if (lf >= text.size()) break;
    }
    return true;
}

bool CVobSubFile::LoadDiscPalette(const std::wstring& path) {
    auto bytes = ReadFileBytes(path, kMaxIfoSize);
    if (!bytes) return false;
    const std::vector<uint8_t>& b = *bytes;
    if (b.size() < 0xCC + 4) return false;
    // The palette is reached in three steps: a sector number at 0xCC, an offset stored 12 bytes
    // into that sector's table, and the colours 0xA4 bytes behind that offset. Sector 2 and offset
    // 16 give 4096 + 16 + 164 = 4276. The sums are 64-bit, so large values fail the size checks
    // instead of wrapping round.
    const uint64_t sector = Be32(&b[0xCC]);
    const uint64_t table = sector * 2048;
    if (table + 16 > b.size()) return false;
    const uint64_t offset = Be32(&b[table + 12]);
    const uint64_t at = table + offset + 0xA4;
    if (at + 64 > b.size()) return false;
    for (int i = 0; i < 16; ++i) {
        const uint8_t* e = &b[at + static_cast<size_t>(i) * 4];
        // Stretches luma from the video range 16 to 235 to the full 0 to 255. The first of the
        // four bytes is not used.
        const int y = static_cast<uint8_t>((e[1] - 16) * 255 / 219);
        const int u = e[2], v = e[3];
        auto clamp = [](double c) { return static_cast<uint32_t>(std::clamp(c, 0.0, 255.0)); };
        const uint32_t r = clamp(y + 1.4022 * (u - 128));
        const uint32_t g = clamp(y - 0.3456 * (u - 128) - 0.7145 * (v - 128));
        const uint32_t bl = clamp(y + 1.771 * (v - 128));
        palette[i] = (r << 16) | (g << 8) | bl;
    }
    return true;
}

bool CVobSubFile::LoadPacks(const std::wstring& path) {
    auto bytes = ReadFileBytes(path, kMaxPackFile);
    if (!bytes) return false;
    std::vector<uint8_t>& b = *bytes;
    size_t keep = 0;
    // Keeps the unbroken run of packs at the start of the file and drops what follows the first
    // step without a pack start.
    while (keep < b.size() && IsPackStart(b.data() + keep, b.size() - keep))
        keep += kPackSize;
    // An incomplete last pack lets `keep` pass the end of the data, so the smaller size is taken
    // to avoid appending zeros.
    b.resize(std::min(keep, b.size()));
    packs_ = std::move(b);
    return true;
}

// Lists the entries as cues with empty text, since the content is pictures. Languages with the
// same id share a table, and of entries with the same start the one visited last remains.
std::map<int, CueTable> CVobSubFile::ListVobSubCues() const {
    std::map<int, CueTable> result;
    for (const VobSubLanguage& lang : languages) {
        if (lang.entries.empty()) continue;
        CueTable& table = result[lang.id];
        for (const SubPos& e : lang.entries) {
            const int64_t start = e.start * kUnitsPerMs, stop = e.stop * kUnitsPerMs;
            table[start] = SubtitleCue{std::wstring(), start, stop};
        }
    }
    return result;
}

// Gives the 1-based number of the entry shown at `time`, or 0. The stop time is exclusive, and the
// search ends at the first entry that starts later, which relies on ascending starts.
int CVobSubFile::EntryAt(int64_t time) const {
    const VobSubLanguage* lang = Current();
    if (!lang) return 0;
    const int64_t t = time / kUnitsPerMs;
    for (size_t i = 0; i < lang->entries.size(); ++i) {
        if (lang->entries[i].start > t) return 0;
        if (t < lang->entries[i].stop) return static_cast<int>(i + 1);
    }
    return 0;
}

int CVobSubFile::NextEntry(int n) const {
    const VobSubLanguage* lang = Current();
    if (n == 0 || !lang) return 0;
    return static_cast<size_t>(n) + 1 <= lang->entries.size() ? n + 1 : 0;
}

// Number 0, meaning no entry, answers E_FAIL, while a number out of range or a missing language
// answers E_INVALIDARG; `out` is then left alone.
HRESULT CVobSubFile::EntryStart(int n, int64_t& out) const {
    if (n == 0) return E_FAIL;
    const VobSubLanguage* lang = Current();
    if (!lang || n - 1 < 0 || static_cast<size_t>(n - 1) >= lang->entries.size()) return E_INVALIDARG;
    out = lang->entries[static_cast<size_t>(n - 1)].start * kUnitsPerMs;
    return S_OK;
}

HRESULT CVobSubFile::EntryDuration(int n, int64_t& out) const {
    if (n == 0) return E_FAIL;
    const VobSubLanguage* lang = Current();
    if (!lang || n - 1 < 0 || static_cast<size_t>(n - 1) >= lang->entries.size()) return E_INVALIDARG;
    const SubPos& e = lang->entries[static_cast<size_t>(n - 1)];
    out = (e.stop - e.start) * kUnitsPerMs;
    return S_OK;
}

// Looks for the id, not the slot number; when several slots share an id, the lowest is selected.
HRESULT CVobSubFile::SelectVobSubLanguage(int id) {
    for (int i = 0; i < 32; ++i) {
        if (languages[i].id == id) {
            currentSlot = i;
            image.ClearKeys();
            return S_OK;
        }
    }
    return E_FAIL;
}

void CVobSubFile::SetUserColours(const uint32_t colours[4], int mask) {
    transparencyMask = mask & 0xF;
    // A set mask bit makes its colour fully transparent, the others opaque: mask 1 gives colour 0
    // alpha 0 and the other three alpha 255.
    for (int i = 0; i < 4; ++i)
        userColours[i] = (colours[i] & 0xFFFFFF) | ((transparencyMask >> i) & 1 ? 0u : 0xFF000000u);
    // The decoded picture already contains the old colours, so it has to be decoded again.
    image.ClearKeys();
}

// Gathers the unit of an entry from as many packs as it spans. The first pack is checked closely
// and supplies both sizes; later ones are found by their substream byte. The sizes may already be
// set when the call ends without a unit.
std::optional<std::vector<uint8_t>> CVobSubFile::ReadEntryPacket(int entry, int& unitSize, int& controlOffset,
                                                                 int slot) const {
    // A slot out of range stands for the selected language.
    if (slot < 0 || slot > 31) slot = currentSlot;
    if (slot < 0 || slot > 31) return std::nullopt;
    const std::vector<SubPos>& entries = languages[slot].entries;
    if (entry < 0 || static_cast<size_t>(entry) >= entries.size()) return std::nullopt;
    const int64_t position = entries[static_cast<size_t>(entry)].filePosition;
    if (position < 0 || position >= 0x80000000LL) return std::nullopt;
    size_t p = static_cast<size_t>(position);
    if (p + kPackSize > packs_.size()) return std::nullopt;
    const uint8_t* pack = packs_.data() + p;
    // The pack must carry an MPEG private stream 1 packet, start code 00 00 01 BD, with a
    // presentation time stamp, whose field begins with the bits 0010.
    if (!IsPackStart(pack, kPackSize) || Be32(pack + 14) != 0x000001BD || !(pack[21] & 0x80) ||
        (pack[23] >> 4) != 2)
        return std::nullopt;
    // The header length h varies: the substream byte lies at 23 + h and the unit starts right
    // behind it with its size and control offset.
    int h = pack[22];
    if (24 + h + 4 > static_cast<int>(kPackSize)) return std::nullopt;
    const uint8_t sub = pack[23 + h];
    // The low five bits of the substream must name the same slot as the index entry, or the
    // position belongs to another language.
    if ((sub & 0xE0) != 0x20 || (sub & 0x1F) != slot) return std::nullopt;
    unitSize = Be16(pack + 24 + h);
    controlOffset = Be16(pack + 26 + h);
    std::vector<uint8_t> unit;
    unit.reserve(static_cast<size_t>(unitSize));
    for (;;) {
        // A pack has 2048 - 24 - h bytes for the unit. With h = 5 that is 2019, so a unit of 3000
        // bytes takes 2019 from the first pack and 981 from a second one with the same h.
        const size_t take =
            std::min<size_t>(static_cast<size_t>(2024 - h), static_cast<size_t>(unitSize) - unit.size());
        unit.insert(unit.end(), pack + 24 + h, pack + 24 + h + take);
        if (unit.size() >= static_cast<size_t>(unitSize)) break;
        // The next pack of the same substream.
        bool found = false;
        // Packs of other substreams may lie in between and are passed over. The header length is
        // read anew, as it may differ from the first pack's.
        for (p += kPackSize; p + kPackSize <= packs_.size(); p += kPackSize) {
            pack = packs_.data() + p;
            h = pack[22];
            if (23 + h >= static_cast<int>(kPackSize)) continue;
            if (pack[23 + h] == (0x20 | slot)) {
                found = true;
                break;
            }
        }
        if (!found) return std::nullopt;
    }
    if (unit.size() != static_cast<size_t>(unitSize)) return std::nullopt;
    return unit;
}

// Makes `image` hold the picture of a 0-based entry and tells whether it is to be shown. Repeated
// calls for the same entry reuse the decoded picture, which matters when one subtitle is drawn on
// many frames.
bool CVobSubFile::DecodeEntry(int entry) {
    const VobSubLanguage* lang = Current();
    if (!lang || entry < 0 || static_cast<size_t>(entry) >= lang->entries.size()) return false;
    if (image.keySlot != currentSlot || image.keyEntry != entry) {
        int unitSize = 0, controlOffset = 0;
        const auto unit = ReadEntryPacket(entry, unitSize, controlOffset, currentSlot);
        if (!unit || unitSize <= 0 || controlOffset <= 0) return false;
        const std::vector<SubPos>& entries = lang->entries;
        const size_t e = static_cast<size_t>(entry);
        image.start = entries[e].start;
        const int64_t gap = e + 1 < entries.size() ? entries[e + 1].start - entries[e].start : 3000;
        // The delay is put in before decoding, as ParseControl replaces it just when the packet
        // has a stop command. The limit to the gap follows the same rule as ComputeStopTimes.
        image.delay = gap;
        const bool ok = image.DecodeImage(unit->data(), unitSize, controlOffset, userColoursOn,
                                          transparencyMask, palette, userColours);
        if (e + 1 < entries.size() && gap <= image.delay) image.delay = gap;
        if (!ok) {
            // The failed attempt has overwritten parts of the image, so the earlier picture must
            // not be taken for valid.
            image.ClearKeys();
            return false;
        }
        image.keySlot = currentSlot;
        image.keyEntry = entry;
    }
    // The forced filter comes after the cache, so changing onlyForced takes effect without
    // decoding again.
    return onlyForced ? image.forced : true;
}

// Draws entry n and reports the rectangle touched in `drawn`, which is empty unless the result is
// S_OK. Number 0 answers S_FALSE, as there is nothing to draw.
HRESULT CVobSubFile::DrawEntry(int n, VobSubTarget& target, RECT& drawn) {
    drawn = RECT{0, 0, 0, 0};
    if (n == 0) return S_FALSE;
    const VobSubLanguage* lang = Current();
    if (!lang || n - 1 < 0 || static_cast<size_t>(n - 1) >= lang->entries.size()) return E_INVALIDARG;
    if (target.bitsPerPixel != 32 || !target.bits || target.width <= 0 || target.height <= 0) return E_FAIL;
    if (!DecodeEntry(n - 1)) return E_FAIL;
    const RECT& a = image.area;
    // A picture that fills the frame to within two pixels in both directions is refused: in a 720
    // x 480 frame, that means 718 x 478 or more.
    if (a.right - a.left >= frameWidth - 2 && a.bottom - a.top >= frameHeight - 2) return E_FAIL;
    const RECT rect = PlaceRect(a, target.width, target.height);
    BlitScaled(target, rect);
    const RECT bounds{0, 0, target.width, target.height};
    RECT r;
    // BlitScaled clips on its own; this works out the visible part for the caller, and a rectangle
    // wholly outside the target counts as failure.
    if (!IntersectRect(&r, &rect, &bounds)) return E_FAIL;
    drawn = r;
    return S_OK;
}

void CVobSubFile::BlitScaled(VobSubTarget& target, RECT rect) const {
    const int pw = image.area.right - image.area.left, ph = image.area.bottom - image.area.top;
    // Empty rectangles have to leave here, because their width and height are divisors below.
    if (rect.right <= rect.left || rect.bottom <= rect.top || pw <= 0 || ph <= 0 || !image.pixels) return;
    if (rect.right <= 0 || rect.bottom <= 0 || rect.left >= target.width || rect.top >= target.height) return;
    // Source pixels per target pixel in 16.16 fixed point, made even so that the half step is
    // exact: 100 pixels drawn 200 wide give a step of 0x8000 and a half step of 0x4000.
    const int64_t dx = ((static_cast<int64_t>(pw) << 16) / (rect.right - rect.left)) & ~int64_t{1};
    const int64_t dy = ((static_cast<int64_t>(ph) << 16) / (rect.bottom - rect.top)) & ~int64_t{1};
    const int64_t hx = dx / 2, hy = dy / 2;
    int64_t sx0 = 0, sy = 0;
    if (rect.left < 0) {
        // Columns cut off at the left still advance the source: with left at -10, drawing starts
        // ten steps into the picture.
        sx0 = -static_cast<int64_t>(rect.left) * dx;
        rect.left = 0;
    }
    if (rect.top < 0) {
        sy = -static_cast<int64_t>(rect.top) * dy;
        rect.top = 0;
    }
    rect.right = std::min<LONG>(rect.right, target.width);
    rect.bottom = std::min<LONG>(rect.bottom, target.height);
    const uint32_t* pic = image.pixels;
    for (int y = rect.top; y < rect.bottom; ++y, sy += dy) {
        uint8_t* row = target.bits + static_cast<ptrdiff_t>(target.height - 1 - y) * target.pitch;
        int64_t sx = sx0;
        for (int x = rect.left; x < rect.right; ++x, sx += dx) {
            // Four samples half a step apart are averaged per target pixel, which smooths pictures
            // that are drawn smaller.
            const BilinearSample s[4] = {
                SampleBilinear(pic, pw, ph, sx, sy), SampleBilinear(pic, pw, ph, sx + hx, sy),
                SampleBilinear(pic, pw, ph, sx, sy + hy), SampleBilinear(pic, pw, ph, sx + hx, sy + hy)};
            const uint32_t A = (s[0].a + s[1].a + s[2].a + s[3].a) >> 2;
            const uint32_t R = (s[0].r + s[1].r + s[2].r + s[3].r) >> 2;
            const uint32_t G = (s[0].g + s[1].g + s[2].g + s[3].g) >> 2;
            const uint32_t B = (s[0].b + s[1].b + s[2].b + s[3].b) >> 2;
            uint8_t* px = row + static_cast<size_t>(x) * 4;
            // The target's alpha byte is inverted: 255 means nothing covers the pixel and 0 means
            // it is fully covered. The pixels are replaced, not blended with what the target held.
            px[3] = static_cast<uint8_t>(255 - std::min<uint32_t>(A, 255));
            px[2] = static_cast<uint8_t>((R * A) >> 8);
            px[1] = static_cast<uint8_t>((G * A) >> 8);
            px[0] = static_cast<uint8_t>((B * A) >> 8);
        }
    }
}

} // namespace vek::subtitle
