// Clipboard layouts: text in global memory, packed DIBs, DROPFILES blocks and
// registered formats, to and from Qt's mime data.

#include "platform/ui/ClipboardData.h"
#include "platform/ui/WinShell.h"
#include "platform/ui/UiInternal.h"

#include "platform/text/TextConv.h"

#include <QBuffer>
#include <QMimeData>
#include <QUrl>

#include <cstring>
#include <map>
#include <mutex>

namespace vek::ui::detail {

// Converts clipboard contents between global memory blocks in the Windows layouts, plain C++ and
// Qt values, and Qt's mime data. BytesToGlobal and GlobalToBytes do the locking and copying for
// the text conversions and the drop reader, so those parse a private copy. On the mime side
// FormatsOf lists what GlobalFromMime can then produce. A name table under its own mutex gives
// registered formats their ids and ties them to mime types. A global returned from here belongs to
// the caller.
HGLOBAL BytesToGlobal(const void* data, size_t size) {
    // At least one byte is requested, so that empty input also yields a block that can be locked.
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, size ? size : 1);
    if (!mem) return nullptr;
    void* p = GlobalLock(mem);
    if (size && data) std::memcpy(p, data, size);
    GlobalUnlock(mem);
    return mem;
}

// Copies the whole allocation, which may be longer than the data stored in it; the text readers
// therefore look for the terminator themselves.
std::vector<uint8_t> GlobalToBytes(HGLOBAL mem) {
    std::vector<uint8_t> out;
    if (!mem) return out;
    SIZE_T n = GlobalSize(mem);
    const void* p = GlobalLock(mem);
    if (p && n) out.assign(static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
    GlobalUnlock(mem);
    return out;
}

HGLOBAL TextToUnicodeGlobal(const std::wstring& text) {
    // The terminator is stored too: two characters of text take three wchar_t.
    return BytesToGlobal(text.c_str(), (text.size() + 1) * sizeof(wchar_t));
}

HGLOBAL TextToAnsiGlobal(const std::wstring& text) {
    // This call only measures. The length passed leaves out the terminator, which c_str() supplies
    // in the last line through the extra byte. Empty text gives n = 0 and a block holding a single
    // null.
    int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(std::max(n, 0)), '\0');
    if (n > 0) WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), s.data(), n, nullptr, nullptr);
    return BytesToGlobal(s.c_str(), s.size() + 1);
}

std::wstring UnicodeGlobalToText(HGLOBAL mem) {
    std::vector<uint8_t> b = GlobalToBytes(mem);
    const auto* p = reinterpret_cast<const wchar_t*>(b.data());
    size_t max = b.size() / sizeof(wchar_t);
    // Stops at the first null or at the end of the block, so unterminated text is not read past
    // its end.
    return std::wstring(p, wcsnlen(p, max));
}

std::wstring AnsiGlobalToText(HGLOBAL mem) {
    std::vector<uint8_t> b = GlobalToBytes(mem);
    size_t len = strnlen(reinterpret_cast<const char*>(b.data()), b.size());
    if (!len) return {};
    int n = MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<const char*>(b.data()), static_cast<int>(len), nullptr, 0);
    std::wstring w(static_cast<size_t>(std::max(n, 0)), L'\0');
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<const char*>(b.data()), static_cast<int>(len), w.data(), n);
    return w;
}

HGLOBAL ImageToDib(const QImage& src) {
    if (src.isNull()) return nullptr;
    QImage img = src.convertToFormat(QImage::Format_ARGB32);
    BITMAPINFOHEADER h{};
    h.biSize = sizeof h;
    h.biWidth = img.width();
    h.biHeight = img.height(); // bottom-up, as the clipboard's DIBs are
    h.biPlanes = 1;
    h.biBitCount = 32;
    h.biCompression = BI_RGB;
    // 32-bit rows are multiples of four bytes already and need no padding: 10 by 5 pixels take 10
    // * 5 * 4 = 200 bytes after the header.
    h.biSizeImage = static_cast<DWORD>(img.width()) * static_cast<DWORD>(img.height()) * 4;
    size_t total = sizeof h + h.biSizeImage;
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, total);
    if (!mem) return nullptr;
    auto* p = static_cast<uint8_t*>(GlobalLock(mem));
    std::memcpy(p, &h, sizeof h);
    uint8_t* bits = p + sizeof h;
    // QImage's first row is the top one, and a bottom-up DIB stores it last: with height 5, y = 0
    // goes to row 4.
    for (int y = 0; y < img.height(); ++y)
        std::memcpy(bits + static_cast<size_t>(img.height() - 1 - y) * img.width() * 4, img.constScanLine(y),
                    static_cast<size_t>(img.width()) * 4);
    GlobalUnlock(mem);
    return mem;
}

QImage DibToImage(const void* dib, size_t size) {
    if (!dib || size < sizeof(BITMAPINFOHEADER)) return QImage();
    BITMAPINFOHEADER h;
    std::memcpy(&h, dib, sizeof h);
    // A negative height is legal and marks a top-down DIB, so for the sign only the width is
    // restricted.
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biSize > size || h.biWidth <= 0 || h.biHeight == 0 ||
        h.biWidth > 65535 || std::abs(h.biHeight) > 65535)
        return QImage();
    // where the bits start: after the header, the masks and the colour table
    size_t colors = h.biClrUsed ? h.biClrUsed : (h.biBitCount <= 8 ? (1u << h.biBitCount) : 0);
    // With the plain 40-byte header, BI_BITFIELDS places three 4-byte masks behind it; longer
    // headers contain them.
    size_t masks = (h.biCompression == BI_BITFIELDS && h.biSize == sizeof(BITMAPINFOHEADER)) ? 12 : 0;
    // Example: an 8-bit DIB with biClrUsed 0 has 256 table entries, so its bits start at 40 + 0 +
    // 256 * 4 = 1064.
    size_t offset = h.biSize + masks + colors * 4;
    if (offset > size) return QImage();
    // A BMP file around the block lets Qt's reader decode every depth.
    BITMAPFILEHEADER fh{};
    fh.bfType = 0x4D42;
    fh.bfSize = static_cast<DWORD>(sizeof fh + size);
    // Counted from the start of the file, so the 14 bytes of the file header are added: 1064
    // becomes 1078.
    fh.bfOffBits = static_cast<DWORD>(sizeof fh + offset);
    QByteArray file(reinterpret_cast<const char*>(&fh), sizeof fh);
    file.append(static_cast<const char*>(dib), static_cast<qsizetype>(size));
    QImage img;
    img.loadFromData(file, "BMP");
    if (img.isNull()) return img;
    img = img.convertToFormat(QImage::Format_ARGB32);
    // 32-bit DIBs without alpha (all zero) are opaque pictures
    if (h.biBitCount == 32) {
        // One pixel with nonzero alpha shows that the channel is in use, and the image is left
        // alone. If there is none, the picture would be fully transparent, so alpha is set to 255
        // throughout.
        bool anyAlpha = false;
        for (int y = 0; y < img.height() && !anyAlpha; ++y) {
            auto* row = reinterpret_cast<const uint32_t*>(img.constScanLine(y));
            for (int x = 0; x < img.width(); ++x)
                if (row[x] >> 24) {
                    anyAlpha = true;
                    break;
                }
        }
        if (!anyAlpha)
            for (int y = 0; y < img.height(); ++y) {
                auto* row = reinterpret_cast<uint32_t*>(img.scanLine(y));
                for (int x = 0; x < img.width(); ++x) row[x] |= 0xFF000000u;
            }
    }
    return img;
}

// Lays out a DROPFILES header, then each path with its null, then one more null that ends the
// list. A path must not be empty, as a reader would take it for that end.
HGLOBAL PathsToDrop(const std::vector<std::wstring>& paths, POINT pt, bool nonClient) {
    // Starts at 1 for the closing null: paths of 3 and 5 characters need 1 + 4 + 6 = 11.
    size_t chars = 1;
    for (const std::wstring& p : paths) chars += p.size() + 1;
    size_t total = sizeof(DROPFILES) + chars * sizeof(wchar_t);
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, total);
    if (!mem) return nullptr;
    auto* p = static_cast<uint8_t*>(GlobalLock(mem));
    DROPFILES d{};
    d.pFiles = sizeof d;
    d.pt = pt;
    d.fNC = nonClient ? TRUE : FALSE;
    d.fWide = TRUE;
    std::memcpy(p, &d, sizeof d);
    auto* names = reinterpret_cast<wchar_t*>(p + sizeof d);
    for (const std::wstring& path : paths) {
        std::wmemcpy(names, path.c_str(), path.size() + 1);
        names += path.size() + 1;
    }
    *names = 0;
    GlobalUnlock(mem);
    return mem;
}

std::vector<std::wstring> DropToPaths(HGLOBAL drop) {
    std::vector<std::wstring> out;
    std::vector<uint8_t> b = GlobalToBytes(drop);
    if (b.size() < sizeof(DROPFILES)) return out;
    DROPFILES d;
    std::memcpy(&d, b.data(), sizeof d);
    // The offset comes from the block itself; one that points into the header or past the data
    // gives an empty list.
    if (d.pFiles < sizeof d || d.pFiles >= b.size()) return out;
    if (d.fWide) {
        const auto* p = reinterpret_cast<const wchar_t*>(b.data() + d.pFiles);
        size_t max = (b.size() - d.pFiles) / sizeof(wchar_t);
        size_t i = 0;
        // Ends at the empty string that closes the list or at the end of the data, whichever comes
        // first. For the paths "a" and "bc", i goes 0, 2, 5 and finds the closing null at 5.
        while (i < max && p[i]) {
            size_t n = wcsnlen(p + i, max - i);
            out.emplace_back(p + i, n);
            i += n + 1;
        }
    } else {
        const char* p = reinterpret_cast<const char*>(b.data() + d.pFiles);
        size_t max = b.size() - d.pFiles, i = 0;
        while (i < max && p[i]) {
            size_t n = strnlen(p + i, max - i);
            // Narrow paths are in the ANSI code page; the first call measures and the second fills
            // the string.
            int w = MultiByteToWideChar(CP_ACP, 0, p + i, static_cast<int>(n), nullptr, 0);
            std::wstring s(static_cast<size_t>(std::max(w, 0)), L'\0');
            if (w > 0) MultiByteToWideChar(CP_ACP, 0, p + i, static_cast<int>(n), s.data(), w);
            out.push_back(s);
            i += n + 1;
        }
    }
    return out;
}

namespace {
// Guards both the name table and g_nextFormat.
std::mutex g_formatLock;
std::map<UINT, std::wstring>& Names() {
    static auto* m = new std::map<UINT, std::wstring>;
    return *m;
}
// Ids run from 0xC000 to 0xFFFF, the range Windows uses for registered formats, which leaves room
// for 16384 names.
UINT g_nextFormat = 0xC000;
} // namespace

// Names match without regard to case and keep the spelling registered first, which is also the one
// MimeForFormat encodes. A known name returns its id even when the range is used up; a new one
// then gets 0, meaning no format.
UINT RegisterFormat(const std::wstring& name) {
    std::lock_guard<std::mutex> g(g_formatLock);
    for (auto& [id, n] : Names())
        if (EqualsNoCase(n, name)) return id;
    if (g_nextFormat > 0xFFFF) return 0;
    UINT id = g_nextFormat++;
    Names()[id] = name;
    return id;
}

std::wstring FormatName(UINT format) {
    std::lock_guard<std::mutex> g(g_formatLock);
    auto it = Names().find(format);
    return it == Names().end() ? std::wstring() : it->second;
}

QString MimeForFormat(UINT format) {
    std::wstring n = FormatName(format);
    if (n.empty()) return QString();
    // The name travels, not the id, because ids depend on the order of registration in each
    // process. Hex of its UTF-8 bytes keeps the mime type plain ASCII: "AB" becomes 4142 after the
    // prefix.
    return QStringLiteral("application/x-vek-clipboard-") + QString::fromStdWString(n).toUtf8().toHex();
}

// Reverses MimeForFormat and returns 0 for other mime types. A name not seen before is registered
// on the spot, so merely listing the desktop's formats can add ids.
UINT FormatForMime(const QString& mime) {
    static const QString prefix = QStringLiteral("application/x-vek-clipboard-");
    if (!mime.startsWith(prefix)) return 0;
    QByteArray name = QByteArray::fromHex(mime.mid(prefix.size()).toLatin1());
    return RegisterFormat(QString::fromUtf8(name).toStdWString());
}

namespace {
// Local files only: a drag of web links is text, not a file drop.
std::vector<std::wstring> LocalPaths(const QMimeData* mime) {
    std::vector<std::wstring> out;
    if (!mime->hasUrls()) return out;
    for (const QUrl& u : mime->urls())
        if (u.isLocalFile()) out.push_back(u.toLocalFile().toStdWString());
    return out;
}
// QMimeData reports text for a list of URLs as well, so without this test copied files would also
// be offered as text. One link that is not a local file makes the text count again.
bool TextIsOnlyTheFiles(const QMimeData* mime) {
    if (!mime->hasUrls()) return false;
    for (const QUrl& u : mime->urls())
        if (!u.isLocalFile()) return false;
    return true;
}
} // namespace

// EnumClipboardFormats reports this order when the data are another program's: files, Unicode text
// before ANSI, image, then registered formats.
std::vector<UINT> FormatsOf(const QMimeData* mime) {
    std::vector<UINT> out;
    if (!mime) return out;
    if (!LocalPaths(mime).empty()) out.push_back(CF_HDROP);
    if (mime->hasText() && !TextIsOnlyTheFiles(mime)) {
        out.push_back(CF_UNICODETEXT);
        out.push_back(CF_TEXT);
    }
    if (mime->hasImage()) out.push_back(CF_DIB);
    for (const QString& f : mime->formats())
        if (UINT id = FormatForMime(f)) out.push_back(id);
    return out;
}

// The conditions mirror those in FormatsOf and have to change with them, or a listed format could
// not be fetched. Null makes GetClipboardData fail with ERROR_NOT_FOUND.
HGLOBAL GlobalFromMime(const QMimeData* mime, UINT format) {
    if (!mime) return nullptr;
    switch (format) {
    case CF_HDROP: {
        auto paths = LocalPaths(mime);
        return paths.empty() ? nullptr : PathsToDrop(paths, POINT{0, 0}, false);
    }
    case CF_UNICODETEXT:
    case CF_TEXT:
    case CF_OEMTEXT: {
        if (!mime->hasText() || TextIsOnlyTheFiles(mime)) return nullptr;
        std::wstring t = mime->text().toStdWString();
        return format == CF_UNICODETEXT ? TextToUnicodeGlobal(t) : TextToAnsiGlobal(t);
    }
    case CF_DIB: {
        if (!mime->hasImage()) return nullptr;
        // If the data do not convert to a QImage, the cast yields a null image and ImageToDib
        // returns null.
        return ImageToDib(qvariant_cast<QImage>(mime->imageData()));
    }
    default: {
        QString m = MimeForFormat(format);
        if (m.isEmpty() || !mime->hasFormat(m)) return nullptr;
        QByteArray b = mime->data(m);
        return BytesToGlobal(b.constData(), static_cast<size_t>(b.size()));
    }
    }
}

} // namespace vek::ui::detail
