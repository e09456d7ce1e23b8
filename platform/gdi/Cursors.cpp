// Icons and cursors (see Cursors.h): objects in the GDI table holding
// straight-alpha ARGB pictures with a hot spot (and frames for .ani files),
// the file formats, drawing, and the cursor shown by the Qt back end.

#include "platform/gdi/Cursors.h"
#include "platform/gdi/GpInternal.h"
#include "platform/text/TextConv.h"
#include "platform/user/QtBackend.h"
#include "platform/user/UserLayer.h"
#include "platform/user/WinUser.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCursor>
#include <QImageReader>
#include <QPixmap>
#include <QThread>
#include <QWidget>

#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <tuple>

namespace vek::gdi {
namespace {

// Each picture, whether from a file, a registered resource, raw pixels, a pair of bitmaps or a
// built-in drawing, becomes an IconObj in the GDI table and is known from then on by its HICON.
// Icon and cursor loads end in Standard, LoadResourceImage or LoadIconFile, which share the
// decoders below. Calls that draw, query or show an icon find it with FindIcon under the GDI lock,
// copy out the frame and work on that copy. Objects marked stock are handed to several callers
// under one handle, so DestroyIcon reports success and leaves them in the table.
struct IconObj final : GdiObject {
    IconObj() : GdiObject(Kind::Icon) {}
    bool cursor = true;
    // Zero for anything made from picture data. When it is set, Provider::Show picks a Qt shape by
    // this number and ignores the frame; CopyIcon carries it over, so a copied standard cursor
    // still shows that shape.
    int standard = 0;            // IDC_/IDI_ number of a standard one
    // Must hold at least one picture before the object is inserted: callers take front() unchecked
    // and Frame divides by the size.
    std::vector<QImage> frames;  // ARGB32, straight alpha
    std::vector<DWORD> rates;    // jiffies per step (animated)
    // DecodeAni accepts a sequence only when each entry is below frames.size(). Empty means that
    // the frames play in stored order.
    std::vector<DWORD> sequence; // frame of each step (animated)
    POINT hotspot{};
    // Wraps the step instead of failing, so range checks are up to the caller (see DrawIconEx).
    // With the sequence 0, 1, 2, 1, step 5 becomes entry 5 % 4 = 1 and gives frame 1.
    const QImage& Frame(UINT step) const {
        size_t f = sequence.empty() ? step : sequence[step % sequence.size()];
        return frames[f % frames.size()];
    }
};

// Callers take a null result to mean that the handle is not an icon or cursor, and keep the GDI
// lock while they read the object's fields.
std::shared_ptr<IconObj> FindIcon(HICON h) {
    return FindAs<IconObj>(reinterpret_cast<HGDIOBJ>(h), Kind::Icon);
}

uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
// The top byte is widened to unsigned before the shift, since shifting a value of 128 or more by
// 24 does not fit a signed int.
uint32_t Le32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// One image of an .ico/.cur entry: PNG data, or a DIB with its AND mask below
// the colour rows (the header's height counts both).
QImage DecodeEntry(const uint8_t* data, size_t size) {
    // Bytes that Qt cannot decode give a null image, which is how this function reports failure on
    // every path.
    if (size >= 8 && std::memcmp(data, "\x89PNG", 4) == 0)
        return QImage::fromData(data, static_cast<int>(size), "png").convertToFormat(QImage::Format_ARGB32);
    if (size < 40) return QImage();
    uint32_t hsize = Le32(data);
    int32_t w = static_cast<int32_t>(Le32(data + 4)), h2 = static_cast<int32_t>(Le32(data + 8));
    int bpp = Le16(data + 14);
    uint32_t used = Le32(data + 32);
    // Checked before any size is computed: with the width at most 1024 and 32 bits a pixel, the
    // stride sums below stay far inside an int, and the palette cannot start beyond the data.
    if (hsize < 40 || hsize > size || w <= 0 || w > 1024 || h2 <= 0 || h2 > 2048) return QImage();
    // A 32×32 picture is stored with height 64: 32 colour rows followed by 32 mask rows.
    int h = h2 / 2;
    if (h <= 0) return QImage();
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return QImage();
    // Zero colours used means a full table, so 16 entries at 4 bits. A larger claim is cut to what
    // the depth can index: 300 at 8 bits becomes 256.
    size_t colors = bpp <= 8 ? (used ? std::min<uint32_t>(used, 1u << bpp) : (1u << bpp)) : 0;
    size_t palAt = hsize, pixAt = palAt + colors * 4;
    // Rows are padded to whole 32-bit words. A 48-pixel row takes (48 * 4 + 31) / 32 * 4 = 24
    // bytes at 4 bits, and its mask row takes (48 + 31) / 32 * 4 = 8.
    size_t xorStride = static_cast<size_t>(((w * bpp + 31) / 32) * 4),
           andStride = static_cast<size_t>(((w + 31) / 32) * 4);
    size_t andAt = pixAt + xorStride * static_cast<size_t>(h);
    // The colour rows must be complete, but a cut-off mask is tolerated and just leaves haveMask
    // false.
    if (andAt > size) return QImage();
    bool haveMask = andAt + andStride * static_cast<size_t>(h) <= size;
    QImage img(w, h, QImage::Format_ARGB32);
    bool anyAlpha = false;
    for (int y = 0; y < h; ++y) {
        // Rows are stored bottom-up, so output row 0 reads stored row h - 1. The mask rows below
        // are read the same way.
        const uint8_t* row = data + pixAt + xorStride * static_cast<size_t>(h - 1 - y);
        auto* out = reinterpret_cast<uint32_t*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            uint32_t v;
            if (bpp == 32) {
                v = Le32(row + x * 4);
                // Remembers whether any pixel has a non-zero alpha byte. If none has, the byte
                // carries no transparency and the mask decides instead.
                anyAlpha |= (v >> 24) != 0;
            } else if (bpp == 24) {
                v = 0xFF000000u | (row[x * 3 + 2] << 16) | (row[x * 3 + 1] << 8) | row[x * 3];
            } else {
                // The leftmost pixel sits in the highest bits. At 4 bits, x = 5 is the low half of
                // byte 2; at 1 bit, x = 10 is bit 5 of byte 1.
                size_t i = bpp == 8   ? row[x]
                           : bpp == 4 ? ((row[x / 2] >> ((x & 1) ? 0 : 4)) & 0xF)
                                      : ((row[x / 8] >> (7 - (x & 7))) & 1);
                // An index past a short colour table is held to its last entry, so the read stays
                // inside the palette that the size check covered.
                const uint8_t* q = data + palAt + 4 * std::min(i, colors ? colors - 1 : 0);
                v = colors ? (0xFF000000u | (q[2] << 16) | (q[1] << 8) | q[0]) : 0xFF000000u;
            }
            out[x] = v;
        }
    }
    // without alpha in the colours, the AND mask says what is transparent
    if (!(bpp == 32 && anyAlpha) && haveMask) {
        for (int y = 0; y < h; ++y) {
            const uint8_t* m = data + andAt + andStride * static_cast<size_t>(h - 1 - y);
            auto* out = reinterpret_cast<uint32_t*>(img.scanLine(y));
            for (int x = 0; x < w; ++x) {
                bool transparent = (m[x / 8] >> (7 - (x & 7))) & 1;
                // A set mask bit clears the colour as well as the alpha. Kept pixels get full
                // alpha, which 32-bit rows with an all-zero alpha byte need in order to be
                // visible.
                out[x] = transparent ? 0 : (out[x] | 0xFF000000u);
            }
        }
    } else if (bpp != 32) {
        for (int y = 0; y < h; ++y) {
            auto* out = reinterpret_cast<uint32_t*>(img.scanLine(y));
            for (int x = 0; x < w; ++x)
                out[x] |= 0xFF000000u;
        }
    }
    return img;
}

// An .ico or .cur file: the entry nearest to the wanted size (the largest when none is wanted).
bool DecodeIconFile(const uint8_t* data, size_t size, int want, QImage& image, POINT& hotspot,
                    bool& isCursor) {
    // A file starts with a zero word, a type (1 icon, 2 cursor) and a count, followed by 16 bytes
    // per entry. The whole directory must fit before any entry is read.
    if (size < 6 || Le16(data) != 0) return false;
    int type = Le16(data + 2), count = Le16(data + 4);
    if ((type != 1 && type != 2) || count <= 0 || 6 + static_cast<size_t>(count) * 16 > size) return false;
    isCursor = type == 2;
    int best = -1;
    long bestScore = 0;
    for (int i = 0; i < count; ++i) {
        const uint8_t* e = data + 6 + i * 16;
        // The width is a single byte, in which 0 stands for 256.
        int w = e[0] ? e[0] : 256;
        // A pixel of width difference costs 1000, far more than an icon's bit count can add. With
        // 32 wanted, a 32-wide icon at 8 bits scores 8 and a 48-wide one at 32 bits scores -15968,
        // so the nearer width wins.
        long score =
            want > 0 ? -std::abs(w - want) * 1000 + Le16(e + 6) : static_cast<long>(w) * 1000 + Le16(e + 6);
        // The strict comparison keeps the earlier of two entries with equal scores.
        if (best < 0 || score > bestScore) {
            best = i;
            bestScore = score;
        }
    }
    const uint8_t* e = data + 6 + best * 16;
    uint32_t bytes = Le32(e + 8), offset = Le32(e + 12);
    // Written as a subtraction because offset + bytes could wrap in 32 bits. The first test
    // ensures that size - offset does not go below zero.
    if (offset >= size || bytes > size - offset) return false;
    image = DecodeEntry(data + offset, bytes);
    if (image.isNull()) return false;
    // Cursor entries store their hot spot in the two words at offset 4. Icon entries have none, so
    // the centre of the decoded picture is used.
    hotspot = isCursor ? POINT{Le16(e + 4), Le16(e + 6)} : POINT{image.width() / 2, image.height() / 2};
    return true;
}

// An animated cursor: RIFF "ACON" with "anih", optional "rate" and "seq ", and a
// LIST "fram" of "icon" chunks, each a whole .cur/.ico file.
bool DecodeAni(const std::vector<uint8_t>& d, IconObj& out) {
    // On failure out.frames and out.hotspot may already be partly filled. Both callers go on to
    // overwrite them or drop the object, and a new caller must do the same.
    if (d.size() < 12 || std::memcmp(d.data(), "RIFF", 4) || std::memcmp(d.data() + 8, "ACON", 4))
        return false;
    // The stored length leaves out the first 8 bytes. Taking the smaller value ignores bytes after
    // the RIFF data and keeps a too large length inside the buffer.
    size_t end = std::min<size_t>(d.size(), 8 + static_cast<size_t>(Le32(d.data() + 4)));
    uint32_t frames = 0, steps = 0, rate = 10, flags = 0;
    bool header = false;
    std::vector<DWORD> rates, seq;
    // Walks the chunks between two offsets, each an 8-byte header (tag and length) and then a
    // body. It calls itself once, for the frame list, which is why it is a std::function taken by
    // reference.
    std::function<void(size_t, size_t, int)> walk = [&](size_t at, size_t stop, int depth) {
        while (at + 8 <= stop) {
            const uint8_t* c = d.data() + at;
            uint32_t len = Le32(c + 4);
            size_t body = at + 8;
            // The loop condition guarantees body <= stop, so the subtraction cannot wrap. A chunk
            // that claims more than is left ends the walk, and whatever was read before it is
            // kept.
            if (len > stop - body) break;
            if (!std::memcmp(c, "anih", 4) && len >= 36) {
                frames = Le32(c + 12);
                steps = Le32(c + 16);
                rate = Le32(c + 8 + 28);
                flags = Le32(c + 8 + 32);
                header = true;
            } else if (!std::memcmp(c, "rate", 4)) {
                for (uint32_t i = 0; i + 4 <= len; i += 4)
                    rates.push_back(Le32(c + 8 + i));
            } else if (!std::memcmp(c, "seq ", 4)) {
                for (uint32_t i = 0; i + 4 <= len; i += 4)
                    seq.push_back(Le32(c + 8 + i));
            } else if (!std::memcmp(c, "LIST", 4) && len >= 4 && !std::memcmp(c + 8, "fram", 4) &&
                       depth == 0) {
                // Skips the 4-byte list type so that the walk starts at the first chunk inside.
                // The depth test stops nested lists from recursing further.
                walk(body + 4, body + len, depth + 1);
            } else if (!std::memcmp(c, "icon", 4)) {
                QImage img;
                POINT hot{};
                bool cur = true;
                // Each frame is picked for a width of 32. One that fails to decode is left out
                // rather than failing the whole file, and the count is capped at 1024.
                if (out.frames.size() < 1024 && DecodeIconFile(c + 8, len, 32, img, hot, cur)) {
                    // There is one hot spot per object, and the first frame that decodes supplies
                    // it.
                    if (out.frames.empty()) out.hotspot = hot;
                    out.frames.push_back(img);
                }
            }
            // Chunks start at even offsets, so a body of 5 bytes is followed by one byte of
            // padding.
            at = body + len + (len & 1);
        }
    };
    walk(12, end, 0);
    if (!header || out.frames.empty() || !(flags & 1)) return false; // frames must be icons
    (void)frames;
    if (steps == 0) steps = static_cast<uint32_t>(out.frames.size());
    // Checked here once so that Frame can use the entries as they are.
    for (DWORD f : seq)
        if (f >= out.frames.size()) return false;
    out.sequence = seq;
    out.rates = rates.empty() ? std::vector<DWORD>(steps, rate ? rate : 10) : rates;
    return true;
}

bool ReadFileBytes(LPCWSTR path, std::vector<uint8_t>& out) {
    if (!path) return false;
    // Opening at the end makes tellg give the file's size; the later seekg(0) is needed before
    // reading.
    std::ifstream in(vek::text::WideToUtf8(path), std::ios::binary | std::ios::ate);
    if (!in) return false;
    std::streamoff n = in.tellg();
    // Empty files and files over 64 MiB are refused before memory is reserved for them.
    if (n <= 0 || n > (64 << 20)) return false;
    out.resize(static_cast<size_t>(n));
    in.seekg(0);
    return static_cast<bool>(in.read(reinterpret_cast<char*>(out.data()), n));
}

// The standard icons drawn in code (32×32), each with its own mark so that a
// box tells an error from a question at a glance: error a white cross on red,
// warning a black "!" on a yellow triangle, information a white "i" and
// question a white "?" on blue; the application icon is a small window.
void PaintStandardIcon(QPainter& p, int id) {
    const QColor red(200, 30, 30), yellow(240, 190, 0), blue(30, 90, 200), white(255, 255, 255);
    const QRectF disc(2, 2, 28, 28);
    auto capPen = [](const QColor& c, qreal width) {
        return QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    };
    switch (id) {
    case 32513: // hand (error)
        p.setPen(QPen(red.darker(140), 1));
        p.setBrush(red);
        p.drawEllipse(disc);
        p.setPen(capPen(white, 3.5));
        p.drawLine(QPointF(11, 11), QPointF(21, 21));
        p.drawLine(QPointF(21, 11), QPointF(11, 21));
        break;
    case 32515: { // exclamation (warning)
        QPolygonF triangle({QPointF(16, 2), QPointF(30.5, 29), QPointF(1.5, 29)});
        p.setPen(capPen(yellow.darker(150), 1.5));
        p.setBrush(yellow);
        p.drawPolygon(triangle);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawRoundedRect(QRectF(14.5, 10, 3, 11), 1.2, 1.2);
        p.drawEllipse(QRectF(14.25, 23, 3.5, 3.5));
        break;
    }
    case 32514: { // question
        p.setPen(QPen(blue.darker(140), 1));
        p.setBrush(blue);
        p.drawEllipse(disc);
        QPainterPath hook;
        hook.arcMoveTo(QRectF(11, 7, 10, 10), 160);
        // Starts at 160 degrees and sweeps 250 clockwise, ending at -90, the bottom of the circle
        // at (16, 17). The line to (16, 19) then forms the stem, with the dot drawn separately
        // below.
        hook.arcTo(QRectF(11, 7, 10, 10), 160, -250);
        hook.lineTo(16, 19);
        p.setPen(capPen(white, 3));
        p.setBrush(Qt::NoBrush);
        p.drawPath(hook);
        p.setPen(Qt::NoPen);
        p.setBrush(white);
        p.drawEllipse(QRectF(14.25, 22, 3.5, 3.5));
        break;
    }
    case 32512: // application
    case 32517: // the system's logo: the same small window
        p.setPen(QPen(QColor(60, 60, 60), 1));
        p.setBrush(white);
        p.drawRect(QRectF(3.5, 5.5, 25, 21));
        p.setPen(Qt::NoPen);
        p.setBrush(blue);
        p.drawRect(QRectF(4, 6, 24, 5));
        break;
    case 32518: { // shield
        QPainterPath shield;
        shield.moveTo(16, 2);
        shield.lineTo(28, 6);
        shield.cubicTo(28, 18, 23, 25, 16, 30);
        shield.cubicTo(9, 25, 4, 18, 4, 6);
        shield.closeSubpath();
        p.setPen(QPen(blue.darker(140), 1));
        p.setBrush(blue);
        p.drawPath(shield);
        p.setPen(Qt::NoPen);
        p.setBrush(yellow);
        p.drawRect(QRectF(16, 6, 9, 10));
        break;
    }
    // Any number without a case of its own also gets this picture.
    default: // asterisk (information)
        p.setPen(QPen(blue.darker(140), 1));
        p.setBrush(blue);
        p.drawEllipse(disc);
        p.setPen(Qt::NoPen);
        p.setBrush(white);
        p.drawEllipse(QRectF(14.25, 7.5, 3.5, 3.5));
        p.drawRoundedRect(QRectF(14.5, 13, 3, 12), 1.2, 1.2);
        break;
    }
}

// Pictures of the standard cursors and icons, for drawing them; under Qt the
// system's own cursor shapes are shown.
QImage StandardPicture(int id, bool cursor) {
    QImage img(32, 32, QImage::Format_ARGB32);
    // A new QImage has undefined contents, so it has to be cleared to transparent before painting.
    img.fill(0);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // This black outline and white fill serve the cursor shapes below; PaintStandardIcon sets its
    // own.
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
    if (!cursor) {
        PaintStandardIcon(p, id);
        return img;
    }
    switch (id) {
    case 32513: // I-beam
        p.drawLine(16, 4, 16, 28);
        p.drawLine(12, 4, 20, 4);
        p.drawLine(12, 28, 20, 28);
        break;
    case 32515: // cross
        p.drawLine(16, 2, 16, 30);
        p.drawLine(2, 16, 30, 16);
        break;
    case 32514:
    case 32650: // wait
        p.drawEllipse(QRectF(6, 6, 20, 20));
        break;
    // Cursor numbers without a drawing of their own get the arrow, whose tip is at (1, 1).
    default: {
        QPolygonF arrow({QPointF(1, 1), QPointF(1, 22), QPointF(6, 17), QPointF(10, 26), QPointF(13, 25),
                         QPointF(9, 16), QPointF(16, 16)});
        p.drawPolygon(arrow);
        break;
    }
    }
    return img;
}

// Gives the middle of the 32×32 picture for the listed shapes and (1, 1), the tip of the drawn
// arrow, for the rest.
POINT StandardHotspot(int id) {
    switch (id) {
    case 32513:
    case 32515:
    case 32514:
    case 32640:
    case 32642:
    case 32643:
    case 32644:
    case 32645:
    case 32646:
    case 32648:
        return POINT{16, 16};
    default:
        return POINT{1, 1};
    }
}

// Decides whether a number is served by Standard. Any other one goes on to the program's
// resources, so a new standard cursor must be added here and in QtShape.
bool KnownCursor(int id) {
    switch (id) {
    case 32512:
    case 32513:
    case 32514:
    case 32515:
    case 32516:
    case 32640:
    case 32641:
    case 32642:
    case 32643:
    case 32644:
    case 32645:
    case 32646:
    case 32648:
    case 32649:
    case 32650:
    case 32651:
        return true;
    default:
        return false;
    }
}

// Makes each standard picture on first use and returns the same handle from then on. The lock is
// held over the creation as well, so two threads asking at once cannot make two objects for one
// number.
HICON Standard(int id, bool cursor) {
    static std::mutex m;
    // Cursors and icons need separate tables because they share numbers: 32513 is the I-beam as a
    // cursor and the error sign as an icon.
    static std::map<int, HICON> made[2];
    std::lock_guard<std::mutex> g(m);
    auto& table = made[cursor ? 1 : 0];
    auto it = table.find(id);
    if (it != table.end()) return it->second;
    auto o = std::make_shared<IconObj>();
    // Keeps DestroyIcon from removing an object whose handle stays in the table above and in other
    // callers' hands.
    o->stock = true;
    o->cursor = cursor;
    o->standard = id;
    o->frames.push_back(StandardPicture(id, cursor));
    o->hotspot = cursor ? StandardHotspot(id) : POINT{16, 16};
    HICON h = reinterpret_cast<HICON>(InsertObject(o));
    table[id] = h;
    return h;
}

HICON Insert(std::shared_ptr<IconObj> o) {
    return reinterpret_cast<HICON>(InsertObject(std::move(o)));
}

// ---- the cursor over the windows (Qt back end) ----

Qt::CursorShape QtShape(int id) {
    switch (id) {
    case 32513:
        return Qt::IBeamCursor;
    case 32514:
        return Qt::WaitCursor;
    case 32515:
        return Qt::CrossCursor;
    case 32516:
        return Qt::UpArrowCursor;
    case 32640:
    case 32646:
        return Qt::SizeAllCursor;
    case 32642:
        return Qt::SizeFDiagCursor;
    case 32643:
        return Qt::SizeBDiagCursor;
    case 32644:
        return Qt::SizeHorCursor;
    case 32645:
        return Qt::SizeVerCursor;
    case 32648:
        return Qt::ForbiddenCursor;
    case 32649:
        return Qt::PointingHandCursor;
    case 32650:
        return Qt::BusyCursor;
    case 32651:
        return Qt::WhatsThisCursor;
    default:
        return Qt::ArrowCursor;
    }
}

class Provider final : public vek::user::CursorProvider {
public:
    // May be called from any thread: it takes what it needs from the object under the GDI lock and
    // leaves the widget work to the Qt application's thread.
    void Show(HWND hwnd, HCURSOR cursor) override {
        if (!hwnd) return;
        auto* app = QCoreApplication::instance();
        if (!app || vek::user::ActiveBackend() != vek::user::Backend::Qt) return;
        int standard = 0;
        QImage image;
        POINT hot{};
        // A null cursor is a request to hide the pointer, unlike a handle that is not found, which
        // leaves the current cursor as it is.
        bool none = !cursor;
        if (cursor) {
            auto lock = LockGdi();
            auto o = FindIcon(cursor);
            if (!o) return;
            standard = o->standard;
            // The first frame is shown, also for an animated cursor. The QImage copy keeps its
            // pixels alive even if the cursor is destroyed before the queued call runs.
            image = o->frames.front();
            hot = o->hotspot;
        }
        // Captures by value because it may run after Show has returned. The widget is looked up
        // inside, at the time of running, so a window that has gone by then is skipped.
        auto apply = [hwnd, standard, image, hot, none] {
            QWidget* w = vek::user::WidgetForWindow(hwnd);
            if (!w) return;
            if (none)
                w->setCursor(Qt::BlankCursor);
            else if (standard)
                w->setCursor(QtShape(standard));
            else
                w->setCursor(QCursor(QPixmap::fromImage(image), hot.x, hot.y));
        };
        // Widgets may be touched only on the application's thread. From another thread the change
        // is queued and Show returns without waiting for it.
        if (QThread::currentThread() == app->thread())
            apply();
        else
            QMetaObject::invokeMethod(app, apply, Qt::QueuedConnection);
    }
};

// Has to stay above g_install: objects at file level are constructed in the order they are
// written, and the constructor below passes on this one's address.
Provider g_provider;
struct Install {
    Install() { vek::user::SetCursorProvider(&g_provider); }
} g_install;

} // namespace

// For GDI+ (GdipCreateBitmapFromHICON and back).
bool IconPicture(HICON icon, QImage& out) {
    auto lock = LockGdi();
    auto o = FindIcon(icon);
    if (!o) return false;
    out = o->frames.front();
    return true;
}
// Refuses a null image, which keeps the rule that frames hold a usable picture. The hot spot is
// taken as given, without a check against the picture's size.
HICON IconFromPicture(const QImage& image, bool cursor, POINT hotspot) {
    if (image.isNull()) return nullptr;
    auto o = std::make_shared<IconObj>();
    o->cursor = cursor;
    o->frames.push_back(image.convertToFormat(QImage::Format_ARGB32));
    o->hotspot = hotspot;
    return Insert(o);
}

// Fills argb with width * height pixels, top row first and without padding. The outputs are left
// untouched when the handle is not an icon.
bool IconPixels(HICON icon, int& width, int& height, std::vector<uint32_t>& argb) {
    QImage img;
    if (!IconPicture(icon, img) || img.isNull()) return false;
    width = img.width();
    height = img.height();
    argb.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    // Copied row by row, because a QImage is addressed through its scan lines while the vector is
    // tightly packed.
    for (int y = 0; y < height; ++y)
        std::memcpy(argb.data() + static_cast<size_t>(y) * static_cast<size_t>(width), img.constScanLine(y),
                    static_cast<size_t>(width) * 4);
    return true;
}

// Takes pixels in the layout that IconPixels returns: top row first, width values per row. The
// caller keeps its buffer, as the rows are copied.
HICON CreateIconFromPixels(int width, int height, const uint32_t* argb, bool cursor, POINT hotspot) {
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096 || !argb) return nullptr;
    QImage img(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        std::memcpy(img.scanLine(y), argb + static_cast<size_t>(y) * static_cast<size_t>(width),
                    static_cast<size_t>(width) * 4);
    return IconFromPicture(img, cursor, hotspot);
}

namespace {

// Atomic because one thread may set the source while others load; LoadResourceImage reads it once
// and uses that value throughout.
std::atomic<ResourceImageSource> g_resources{nullptr};

// Shared loads of resource icons and cursors, by registration, type and size.
std::mutex g_sharedLock;
// Callers must hold g_sharedLock for as long as they use the map or an iterator into it. The map
// is never deleted, so it is still there for code that runs during program exit.
std::map<std::tuple<uint64_t, UINT, int, int>, HICON>& SharedLoads() {
    static auto* m = new std::map<std::tuple<uint64_t, UINT, int, int>, HICON>;
    return *m;
}

// Any picture Qt reads; of a file with several, the one nearest the size asked
// for (the largest with none), scaled to it.
QImage DecodeAnyPicture(const std::vector<uint8_t>& data, int cx, int cy) {
    QByteArray bytes(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
    QBuffer buf(&bytes);
    buf.open(QIODevice::ReadOnly);
    QImageReader reader(&buf);
    QImage best;
    int bestScore = 0;
    for (int i = 0; i < 64; ++i) {
        // The first picture is read without a jump, and the jump is made before each later one.
        // The loop bound limits the work on files with very many pictures.
        if (i > 0 && !reader.jumpToNextImage()) break;
        QImage img = reader.read();
        if (img.isNull()) break;
        // The lowest score wins. For 32×32, a 48×48 picture scores 32 and a 24×24 one scores 16,
        // so the latter is taken and scaled up. With no size asked for, the negated width makes
        // the widest one lowest.
        int score = (cx > 0 || cy > 0) ? (cx > 0 ? std::abs(img.width() - cx) : 0) + (cy > 0 ? std::abs(img.height() - cy) : 0)
                                       : -img.width();
        if (best.isNull() || score < bestScore) {
            best = img;
            bestScore = score;
        }
        if (reader.imageCount() <= 1) break;
    }
    return best.isNull() ? best : best.convertToFormat(QImage::Format_ARGB32);
}

// A size of zero or less keeps that side as it is: a 64×64 picture with cx 32 and cy 0 becomes
// 32×64. The aspect ratio is not preserved.
QImage ScaledTo(const QImage& img, int cx, int cy) {
    if ((cx <= 0 || img.width() == cx) && (cy <= 0 || img.height() == cy)) return img;
    return img.scaled(cx > 0 ? cx : img.width(), cy > 0 ? cy : img.height(), Qt::IgnoreAspectRatio,
                      Qt::SmoothTransformation);
}

// A BMP file image as a DIB section keeping its depth and colour table (as
// Windows loads it); null when it is not a plain BMP.
HBITMAP BitmapFromBmpData(const std::vector<uint8_t>& data) {
    if (data.size() < sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER) || data[0] != 'B' || data[1] != 'M')
        return nullptr;
    uint32_t offBits = Le32(data.data() + 10);
    // The pixel offset must lie behind the file header and inside the data, which also keeps the
    // subtraction below from wrapping.
    if (offBits <= sizeof(BITMAPFILEHEADER) || offBits >= data.size()) return nullptr;
    // the header block is copied out so that it is aligned and its colour table complete
    size_t headerBytes = offBits - sizeof(BITMAPFILEHEADER);
    uint32_t infoSize = Le32(data.data() + sizeof(BITMAPFILEHEADER));
    // Accepts header sizes from the 40-byte BITMAPINFOHEADER up to 124 bytes, the size of
    // BITMAPV5HEADER, and only if the header ends before the pixels start.
    if (infoSize < sizeof(BITMAPINFOHEADER) || infoSize > 124 || infoSize > headerBytes) return nullptr;
    // room for the largest header with masks and a full colour table, whatever the file claims
    std::vector<uint32_t> header((headerBytes + 124 + 12 + 256 * sizeof(RGBQUAD) + 3) / 4, 0);
    std::memcpy(header.data(), data.data() + sizeof(BITMAPFILEHEADER), headerBytes);
    const auto* info = reinterpret_cast<const BITMAPINFO*>(header.data());
    DibDesc d = ReadDibInfo(info, DIB_RGB_COLORS, nullptr);
    // The file must contain every row before anything is created, since the copy below takes
    // stride * height bytes in one go.
    if (!d.ok || d.height <= 0 || d.stride <= 0 ||
        data.size() - offBits < static_cast<size_t>(d.stride) * static_cast<size_t>(d.height))
        return nullptr;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(nullptr, info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bmp) return nullptr;
    if (!bits) {
        DeleteObject(bmp);
        return nullptr;
    }
    // The section was made from the file's own header, so depth, row padding and row order agree
    // and the pixels can be copied as one block.
    std::memcpy(bits, data.data() + offBits, static_cast<size_t>(d.stride) * static_cast<size_t>(d.height));
    return bmp;
}

// A 32-bit top-down DIB section holding a straight-alpha picture.
HBITMAP BitmapFromPicture(const QImage& src) {
    // The rows are copied as raw 32-bit values below, so a picture in another format, such as one
    // that has been scaled, must be converted first.
    QImage img = src.convertToFormat(QImage::Format_ARGB32);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = img.width();
    // A negative height asks for a top-down section, which matches the row order of QImage. Rows
    // of 32-bit pixels need no padding, so each starts at y * width * 4.
    bi.bmiHeader.biHeight = -img.height();
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bmp || !bits) return bmp;
    for (int y = 0; y < img.height(); ++y)
        std::memcpy(static_cast<uint8_t*>(bits) + static_cast<size_t>(y) * img.width() * 4, img.constScanLine(y),
                    static_cast<size_t>(img.width()) * 4);
    return bmp;
}

// An icon or cursor object from picture data: .ani, .ico/.cur, or any picture.
std::shared_ptr<IconObj> IconFromData(const std::vector<uint8_t>& data, int cx, int cy, bool asCursor) {
    auto o = std::make_shared<IconObj>();
    o->cursor = asCursor;
    // An animated file is returned with its own frame size and hot spot; cx and cy apply to the
    // still pictures below.
    if (DecodeAni(data, *o)) return o;
    QImage img;
    POINT hot{};
    bool isCursor = false;
    // The entry is chosen by width, with the wanted height standing in when no width is given. If
    // both are zero, the largest entry is taken.
    int want = cx > 0 ? cx : cy;
    if (DecodeIconFile(data.data(), data.size(), want, img, hot, isCursor)) {
        // DecodeIconFile gives icons a centre point. It is dropped here, and LoadResourceImage
        // works out the centre again from the final picture when an icon is loaded.
        if (!isCursor) hot = POINT{};
    } else {
        img = DecodeAnyPicture(data, cx, cy);
        if (img.isNull()) return nullptr;
    }
    QImage scaled = ScaledTo(img, cx, cy);
    if (scaled.size() != img.size() && img.width() > 0 && img.height() > 0) {
        // The hot spot has to move with the picture: 16 of 32 pixels becomes 16 * 48 / 32 = 24
        // when scaled to 48.
        hot.x = hot.x * scaled.width() / img.width();
        hot.y = hot.y * scaled.height() / img.height();
    }
    o->frames = {scaled};
    o->hotspot = hot;
    return o;
}

// Asks the registered source for the data and decodes it by type. A missing source, an unknown
// name and empty data all end in the same error, while data that cannot be decoded gives
// ERROR_INVALID_DATA.
HANDLE LoadResourceImage(LPCWSTR name, UINT type, int cx, int cy, UINT flags) {
    ResourceImage res;
    ResourceImageSource source = g_resources.load();
    if (!source || !source(type, name, res) || res.data.empty()) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    if (type == IMAGE_BITMAP) {
        // A plain BMP is tried first because it keeps its depth and colour table. Anything else
        // goes through Qt and comes out as a 32-bit bitmap.
        if (HBITMAP bmp = BitmapFromBmpData(res.data)) return bmp;
        QImage img = ScaledTo(DecodeAnyPicture(res.data, cx, cy), cx, cy);
        if (img.isNull()) {
            SetLastError(ERROR_INVALID_DATA);
            return nullptr;
        }
        return BitmapFromPicture(img);
    }
    bool cursor = type == IMAGE_CURSOR;
    // Resolved before the key is built, so a default-size load and one that names the same size
    // explicitly share one handle.
    if ((flags & LR_DEFAULTSIZE) && cx == 0) cx = GetSystemMetrics(cursor ? SM_CXCURSOR : SM_CXICON);
    if ((flags & LR_DEFAULTSIZE) && cy == 0) cy = GetSystemMetrics(cursor ? SM_CYCURSOR : SM_CYICON);
    // A serial of zero gives nothing to tell registrations apart by, so such a resource is loaded
    // anew each time, even with LR_SHARED.
    bool shared = (flags & LR_SHARED) && res.serial;
    auto key = std::make_tuple(res.serial, type, cx, cy);
    if (shared) {
        // The lock is released again before decoding, so slow work does not hold up other loads.
        // The price is that two threads can decode the same resource, which the emplace below
        // settles.
        std::lock_guard<std::mutex> g(g_sharedLock);
        auto it = SharedLoads().find(key);
        if (it != SharedLoads().end()) return it->second;
    }
    auto o = IconFromData(res.data, cx, cy, cursor);
    if (!o) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    // a hot spot given with the registration wins over the file's own
    if (cursor && (res.hotspot.x || res.hotspot.y)) o->hotspot = res.hotspot;
    if (!cursor) o->hotspot = POINT{o->frames.front().width() / 2, o->frames.front().height() / 2};
    o->stock = shared; // shared loads live for the process, as on Windows
    HICON h = Insert(o);
    if (shared) {
        std::lock_guard<std::mutex> g(g_sharedLock);
        // Inserts only if the key is still absent; otherwise the iterator points at the entry of
        // the thread that was first.
        auto [it, added] = SharedLoads().emplace(key, h);
        if (!added) {
            // another thread made the same one meanwhile: its handle is the one
            o->stock = false;
            RemoveObject(reinterpret_cast<HGDIOBJ>(h));
            return it->second;
        }
    }
    return h;
}

} // namespace

// Affects later loads. Handles already kept in SharedLoads stay as they are, and a null source
// makes resource loads fail with ERROR_RESOURCE_NAME_NOT_FOUND.
void SetResourceImageSource(ResourceImageSource source) {
    g_resources.store(source);
}

} // namespace vek::gdi

using namespace vek::gdi;

// With no instance, a number from the standard set gives the built-in cursor. Other numbers and
// all string names go to the program's resources as a shared load, so repeated calls can return
// the same handle.
HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) {
    if (!instance && IS_INTRESOURCE(name)) {
        int id = static_cast<int>(reinterpret_cast<uintptr_t>(name));
        if (KnownCursor(id)) return Standard(id, true);
    }
    return static_cast<HCURSOR>(LoadImageW(instance, name, IMAGE_CURSOR, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
}

HICON LoadIconW(HINSTANCE instance, LPCWSTR name) {
    if (!instance && IS_INTRESOURCE(name)) {
        int id = static_cast<int>(reinterpret_cast<uintptr_t>(name));
        // 32512 to 32518 are the standard icon numbers; each of them has a picture from
        // PaintStandardIcon, if need be its default one.
        if (id >= 32512 && id <= 32518) return Standard(id, false);
    }
    return static_cast<HICON>(LoadImageW(instance, name, IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
}

namespace {
// Decodes an .ani, .ico or .cur file into a new object on each call. The picture nearest to the
// wanted width keeps its own size, and the caller's choice of icon or cursor, not the file's type,
// sets the object's flag.
HICON LoadIconFile(LPCWSTR path, int want, bool asCursor) {
    std::vector<uint8_t> data;
    if (!ReadFileBytes(path, data)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    auto o = std::make_shared<IconObj>();
    o->cursor = asCursor;
    if (DecodeAni(data, *o)) return Insert(o);
    QImage img;
    POINT hot{};
    bool isCursor = false;
    if (!DecodeIconFile(data.data(), data.size(), want, img, hot, isCursor)) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    // Replaces any frames that a failed DecodeAni left behind.
    o->frames = {img};
    o->hotspot = hot;
    return Insert(o);
}
} // namespace

HCURSOR LoadCursorFromFileW(LPCWSTR path) {
    return LoadIconFile(path, 32, true);
}

HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int cx, int cy, UINT flags) {
    (void)instance; // the program has one set of resources
    if (type != IMAGE_BITMAP && type != IMAGE_ICON && type != IMAGE_CURSOR) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!(flags & LR_LOADFROMFILE)) {
        // Bitmaps are left out, so a numbered bitmap without an instance is looked up in the
        // resources like any other name.
        if (type != IMAGE_BITMAP && !instance && IS_INTRESOURCE(name)) {
            int id = static_cast<int>(reinterpret_cast<uintptr_t>(name));
            if (type == IMAGE_CURSOR && KnownCursor(id)) return Standard(id, true);
            if (type == IMAGE_ICON && id >= 32512 && id <= 32518) return Standard(id, false);
        }
        return LoadResourceImage(name, type, cx, cy, flags);
    }
    // A number packed into the pointer is not a path, and reading it as a string would access an
    // invalid address.
    if (IS_INTRESOURCE(name)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (type == IMAGE_ICON || type == IMAGE_CURSOR)
        return LoadIconFile(name, cx > 0 ? cx : 32, type == IMAGE_CURSOR);
    std::vector<uint8_t> data;
    if (!ReadFileBytes(name, data)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    HBITMAP bmp = BitmapFromBmpData(data);
    if (!bmp) SetLastError(ERROR_INVALID_DATA);
    return bmp;
}

// Merges the caller's mask and colour bitmaps into one ARGB picture. The pixels are copied, so the
// caller still owns both bitmaps and may delete them afterwards.
HICON CreateIconIndirect(PICONINFO info) {
    if (!info || !info->hbmMask) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto lock = LockGdi();
    auto mask = FindAs<BitmapObj>(info->hbmMask, Kind::Bitmap);
    auto color = info->hbmColor ? FindAs<BitmapObj>(info->hbmColor, Kind::Bitmap) : nullptr;
    // A colour bitmap is optional, but a handle that is given and cannot be used is an error and
    // is not treated as monochrome.
    if (!mask || !mask->s.Valid() || (info->hbmColor && (!color || !color->s.Valid()))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Without colours the mask bitmap holds two pictures, one above the other, so a 32×64 mask
    // makes a 32×32 icon.
    int w = mask->s.width, h = color ? color->s.height : mask->s.height / 2;
    if (h <= 0) return nullptr;
    QImage img(w, h, QImage::Format_ARGB32);
    bool alpha = false;
    // Looks for a non-zero alpha in a 32-bit colour bitmap and stops after the first row that has
    // one. If found, the colours are used as they are and the mask has no say.
    if (color && color->s.bpp == 32)
        for (int y = 0; y < h && !alpha; ++y)
            for (int x = 0; x < w; ++x)
                alpha |= (ReadPixel(color->s, color->s.Row(y), x) >> 24) != 0;
    for (int y = 0; y < h; ++y) {
        auto* out = reinterpret_cast<uint32_t*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            bool andBit = (ReadPixel(mask->s, mask->s.Row(y), x) & 0xFFFFFF) != 0;
            uint32_t v;
            if (color) {
                v = ReadPixel(color->s, color->s.Row(y), std::min(x, color->s.width - 1));
                if (!alpha) v = andBit ? 0 : (v | 0xFF000000u);
            } else {
                // monochrome: AND mask above, XOR mask below
                bool xorBit = (ReadPixel(mask->s, mask->s.Row(y + h), x) & 0xFFFFFF) != 0;
                // AND 0 gives black or white by the XOR bit, and AND 1 with XOR 0 is transparent.
                // Both bits set means inverting the screen, which an ARGB pixel cannot express, so
                // it becomes opaque black.
                v = andBit ? (xorBit ? 0xFF000000u : 0) : (xorBit ? 0xFFFFFFFFu : 0xFF000000u);
            }
            out[x] = v;
        }
    }
    lock.unlock();
    auto o = std::make_shared<IconObj>();
    o->cursor = !info->fIcon;
    o->frames.push_back(img);
    // Icons get their centre whatever the caller filled in; the hot spot fields count for cursors.
    o->hotspot = info->fIcon ? POINT{w / 2, h / 2}
                             : POINT{static_cast<LONG>(info->xHotspot), static_cast<LONG>(info->yHotspot)};
    return Insert(o);
}

// Creates two new bitmaps on each call, a 32-bit colour one and a one-bit mask, which the caller
// must delete. The structure is written at the very end, so it is unchanged on failure.
BOOL GetIconInfo(HICON icon, PICONINFO info) {
    if (!info) return FALSE;
    QImage img;
    POINT hot{};
    bool cursor;
    {
        auto lock = LockGdi();
        auto o = FindIcon(icon);
        if (!o) {
            SetLastError(ERROR_INVALID_CURSOR_HANDLE);
            return FALSE;
        }
        img = o->frames.front();
        hot = o->hotspot;
        cursor = o->cursor;
    }
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = img.width();
    bi.bmiHeader.biHeight = -img.height();
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP colorBmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HBITMAP maskBmp = CreateBitmap(img.width(), img.height(), 1, 1, nullptr);
    if (!colorBmp || !maskBmp) {
        DeleteObject(colorBmp);
        DeleteObject(maskBmp);
        return FALSE;
    }
    auto* px = static_cast<uint32_t*>(bits);
    {
        auto lock = LockGdi();
        auto m = FindAs<BitmapObj>(maskBmp, Kind::Bitmap);
        for (int y = 0; y < img.height(); ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(img.constScanLine(y));
            for (int x = 0; x < img.width(); ++x) {
                px[static_cast<size_t>(y) * img.width() + x] = row[x];
                // Mask bits are set where the alpha is zero. A faintly visible pixel, even with
                // alpha 1, counts as part of the picture.
                WritePixel(m->s, m->s.Row(y), x, (row[x] >> 24) ? 0 : 0xFFFFFF);
            }
        }
    }
    info->fIcon = cursor ? FALSE : TRUE;
    info->xHotspot = static_cast<DWORD>(hot.x);
    info->yHotspot = static_cast<DWORD>(hot.y);
    info->hbmMask = maskBmp;
    info->hbmColor = colorBmp;
    return TRUE;
}

HICON CopyIcon(HICON icon) {
    auto lock = LockGdi();
    auto o = FindIcon(icon);
    if (!o) {
        SetLastError(ERROR_INVALID_CURSOR_HANDLE);
        return nullptr;
    }
    auto c = std::make_shared<IconObj>(*o);
    // A copy belongs to the caller and must be removable by DestroyIcon, even when it was made
    // from a standard or shared icon.
    c->stock = false;
    // The copied value names the source object; the copy gets a handle of its own from Insert.
    c->handle = nullptr;
    lock.unlock();
    return Insert(c);
}

BOOL DestroyIcon(HICON icon) {
    auto o = FindIcon(icon);
    if (!o) {
        SetLastError(ERROR_INVALID_CURSOR_HANDLE);
        return FALSE;
    }
    // For stock objects the call succeeds without effect, so the handle remains valid for others
    // who hold it.
    if (!o->stock) RemoveObject(reinterpret_cast<HGDIOBJ>(icon));
    return TRUE;
}

BOOL DestroyCursor(HCURSOR cursor) {
    return DestroyIcon(cursor);
}

// Picks the frame for the step, scales it to the wanted size and blends it into the target surface
// pixel by pixel within the clip region.
BOOL DrawIconEx(HDC hdc, int x, int y, HICON icon, int cx, int cy, UINT step, HBRUSH background, UINT flags) {
    QImage frame;
    {
        auto lock = LockGdi();
        auto o = FindIcon(icon);
        if (!o) {
            SetLastError(ERROR_INVALID_CURSOR_HANDLE);
            return FALSE;
        }
        // An animated icon fails for a step past its end, so a caller can raise the step until it
        // gets FALSE. A single picture accepts any step.
        if (step >= std::max<size_t>(o->sequence.size(), o->frames.size()) && o->frames.size() > 1)
            return FALSE;
        frame = o->Frame(step);
    }
    // A size of zero means 32 with DI_DEFAULTSIZE and otherwise the frame's own size.
    if (cx == 0) cx = (flags & DI_DEFAULTSIZE) ? 32 : frame.width();
    if (cy == 0) cy = (flags & DI_DEFAULTSIZE) ? 32 : frame.height();
    if (!(flags & DI_NORMAL)) return TRUE;
    auto lock = LockGdi();
    auto dc = FindDc(hdc);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    BitmapObj* t = dc->Target();
    if (!t || !t->s.Valid()) return TRUE;
    // The position goes through the DC's mapping, but cx and cy are used directly as surface
    // pixels.
    QPoint at = LogicalToSurface(*dc, x, y);
    // Limiting the clip to the icon's rectangle also keeps the source indices yy - at.y() and xx -
    // at.x() within the scaled picture.
    QRegion clip = EffectiveClip(*dc).intersected(QRect(at, QSize(cx, cy)));
    if (background) {
        auto b = FindAs<BrushObj>(background, Kind::Brush);
        // Has to come before the pixels, since the blend below reads the target and must find the
        // brush colour there.
        if (b) FillWithBrush(*dc, clip, *b);
    }
    QImage scaled = (frame.width() == cx && frame.height() == cy)
                        ? frame
                        : frame.scaled(cx, cy, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Smooth scaling can return premultiplied colours, while the blend below multiplies by alpha
    // itself and needs straight ones.
    scaled = scaled.convertToFormat(QImage::Format_ARGB32);
    bool maskOnly = (flags & DI_NORMAL) == DI_MASK;
    for (const QRect& rc : clip) {
        // QRect's bottom and right are the last row and column inside the rectangle, hence the <=
        // in both loops.
        for (int yy = rc.top(); yy <= rc.bottom(); ++yy) {
            const auto* src = reinterpret_cast<const uint32_t*>(scaled.constScanLine(yy - at.y()));
            uint8_t* row = t->s.Row(yy);
            for (int xx = rc.left(); xx <= rc.right(); ++xx) {
                uint32_t v = src[xx - at.x()];
                uint32_t a = v >> 24;
                if (maskOnly) {
                    // A mask has just two values, so alpha is split at the middle: 127 gives white
                    // and 128 gives black.
                    if (a < 128)
                        WritePixel(t->s, row, xx, 0xFFFFFF);
                    else
                        WritePixel(t->s, row, xx, 0);
                    continue;
                }
                if (a == 0) continue;
                uint32_t d = ReadPixel(t->s, row, xx), out = 0;
                for (int sh = 0; sh < 24; sh += 8) {
                    // Adding 127 rounds to the nearest value. Colour 200 at alpha 128 over 100
                    // gives (25600 + 12700 + 127) / 255 = 150.
                    uint32_t c = (((v >> sh) & 0xFF) * a + ((d >> sh) & 0xFF) * (255 - a) + 127) / 255;
                    out |= c << sh;
                }
                uint32_t da = d >> 24;
                // Source alpha plus what it leaves of the target's. Alpha 128 over an opaque pixel
                // gives 128 + 127 = 255, so opaque surfaces stay opaque.
                out |= (a + (da * (255 - a) + 127) / 255) << 24;
                WritePixel(t->s, row, xx, out);
            }
        }
    }
    return TRUE;
}

// Passing zero sizes with DI_DEFAULTSIZE draws at 32×32 whatever size the frame has, always with
// step 0.
BOOL DrawIcon(HDC hdc, int x, int y, HICON icon) {
    return DrawIconEx(hdc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL | DI_DEFAULTSIZE);
}

namespace Gdiplus::DllExports {

Status GdipCreateBitmapFromHICON(HICON icon, GpBitmap** bitmap) {
    VEK_GDIP_NEEDS_STARTUP;
    if (!bitmap) return InvalidParameter;
    QImage img;
    // A handle that is not an icon is the caller's error, while a bitmap that cannot be made from
    // its picture is reported as OutOfMemory.
    if (!vek::gdi::IconPicture(icon, img)) return InvalidParameter;
    *bitmap = BitmapFromQImage(img, PixelFormat32bppARGB);
    return *bitmap ? Ok : OutOfMemory;
}

Status GdipCreateHICONFromBitmap(GpBitmap* bitmap, HICON* icon) {
    if (!bitmap || !icon) return InvalidParameter;
    QImage img = BitmapToArgb(*bitmap);
    *icon = vek::gdi::IconFromPicture(img, false, POINT{img.width() / 2, img.height() / 2});
    // IconFromPicture gives null for an empty picture, so that case is also reported as
    // OutOfMemory.
    return *icon ? Ok : OutOfMemory;
}

} // namespace Gdiplus::DllExports
