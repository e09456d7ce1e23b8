// Layered and shaped windows (see LayeredWindows.h).

#include "platform/gdi/LayeredWindows.h"
#include "platform/gdi/GdiInternal.h"
#include "platform/user/QtBackend.h"
#include "platform/user/UserLayer.h"
#include "platform/user/WinUser.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QThread>
#include <QWidget>

#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <unistd.h>
#include <vector>

namespace vek::gdi {
namespace {

struct Layer {
    QImage content;          // premultiplied, from UpdateLayeredWindow
    QSize clear;             // per-pixel content transparent throughout is kept as its size alone
    bool attributes = false; // SetLayeredWindowAttributes was used
    COLORREF key = 0;
    BYTE alpha = 255;
    DWORD flags = 0;
    std::optional<QRegion> region; // window coordinates
};

std::mutex& LayerMutex() {
    static auto* m = new std::mutex;
    return *m;
}
std::map<HWND, Layer>& Layers() {
    static auto* m = new std::map<HWND, Layer>;
    return *m;
}

// Forgets windows that are gone (called with the lock held).
void Purge() {
    for (auto it = Layers().begin(); it != Layers().end();) {
        if (!IsWindow(it->first))
            it = Layers().erase(it);
        else
            ++it;
    }
}

bool IsOurs(HWND hwnd) {
    DWORD pid = 0;
    return IsWindow(hwnd) && GetWindowThreadProcessId(hwnd, &pid) && pid == static_cast<DWORD>(::getpid());
}

// Paints a layered window's widget from the recorded content.
class LayerPainter final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint) return false;
        auto* w = qobject_cast<QWidget*>(watched);
        HWND hwnd = w ? vek::user::WindowForWidget(w) : nullptr;
        if (!hwnd) return false;
        QImage content;
        bool clear = false;
        bool keyed = false;
        COLORREF key = 0;
        {
            std::lock_guard<std::mutex> g(LayerMutex());
            auto it = Layers().find(hwnd);
            if (it == Layers().end()) return false;
            content = it->second.content;
            clear = !it->second.clear.isEmpty();
            keyed = it->second.attributes && (it->second.flags & LWA_COLORKEY);
            key = it->second.key;
        }
        if (clear) {
            QPainter p(w);
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.fillRect(w->rect(), Qt::transparent);
            return true;
        }
        if (content.isNull() && !keyed) return false;
        if (content.isNull()) {
            // the window's own pixels with the key colour taken out
            auto surface = vek::user::GetWindowSurface(hwnd);
            if (!surface || surface->width <= 0) return false;
            content = QImage(surface->width, surface->height, QImage::Format_ARGB32_Premultiplied);
            uint32_t k = ColorRefToArgb(key);
            auto pixels = vek::user::LockSurfaces();
            for (int y = 0; y < surface->height; ++y) {
                auto* out = reinterpret_cast<uint32_t*>(content.scanLine(y));
                const uint32_t* in = &surface->pixels[static_cast<size_t>(y) * surface->width];
                for (int x = 0; x < surface->width; ++x)
                    out[x] = (in[x] & 0xFFFFFF) == k ? 0 : (in[x] | 0xFF000000u);
            }
        }
        QPainter p(w);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(w->rect(), Qt::transparent);
        p.drawImage(0, 0, content);
        return true;
    }
};

LayerPainter* Painter() {
    static LayerPainter* p = new LayerPainter; // lives on the GUI thread for the process
    return p;
}

// Runs on the GUI thread of the Qt back end (at once when the caller is it).
void OnGui(std::function<void()> fn) {
    auto* app = QCoreApplication::instance();
    if (!app || vek::user::ActiveBackend() != vek::user::Backend::Qt) return;
    if (QThread::currentThread() == app->thread())
        fn();
    else
        QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

void ShowLayer(HWND hwnd, double opacity, bool translucent) {
    OnGui([hwnd, opacity, translucent] {
        QWidget* w = vek::user::WidgetForWindow(hwnd);
        if (!w) return;
        // per-pixel or colour-keyed content is painted with a QPainter on the
        // widget (a window of constant opacity paints itself as before)
        if (translucent) vek::user::PaintWindowThroughQt(w);
        if (translucent && !w->testAttribute(Qt::WA_TranslucentBackground)) {
            // a widget that says it paints opaquely is never composited with alpha
            w->setAttribute(Qt::WA_OpaquePaintEvent, false);
            w->setAttribute(Qt::WA_TranslucentBackground);
            w->setAttribute(Qt::WA_NoSystemBackground);
        }
        if (Painter()->thread() != w->thread()) Painter()->moveToThread(w->thread());
        w->removeEventFilter(Painter());
        w->installEventFilter(Painter());
        if (w->isWindow()) w->setWindowOpacity(opacity);
        w->update();
    });
}

// The pixels of per-pixel content that show at all (alpha above zero), as
// bands of rows with the same runs. A fully transparent pixel of a layered
// window is neither seen nor clicked: the window is shaped to the rest, which
// also keeps it from covering what lies below with black on an X server
// without a compositing manager (where alpha is not blended).
QRegion LayeredShownRegion(const QImage& content) {
    std::vector<QRect> rects;
    std::vector<std::pair<int, int>> runs, bandRuns;
    size_t bandStart = 0;
    for (int y = 0; y < content.height(); ++y) {
        runs.clear();
        const auto* row = reinterpret_cast<const uint32_t*>(content.constScanLine(y));
        for (int x = 0; x < content.width();) {
            if ((row[x] >> 24) == 0) {
                ++x;
                continue;
            }
            int start = x;
            while (x < content.width() && (row[x] >> 24) != 0)
                ++x;
            runs.emplace_back(start, x);
        }
        if (y > 0 && runs == bandRuns) {
            for (size_t i = bandStart; i < rects.size(); ++i)
                rects[i].setBottom(y);
            continue;
        }
        bandStart = rects.size();
        for (const auto& [from, to] : runs)
            rects.emplace_back(from, y, to - from, 1);
        bandRuns = runs;
    }
    QRegion region;
    if (!rects.empty()) region.setRects(rects.data(), static_cast<int>(rects.size()));
    return region;
}

// What the window's shape is: its window region, cut to the content's shown
// pixels when it has per-pixel content (called with the lock held).
std::optional<QRegion> ShapeLocked(const Layer& l) {
    std::optional<QRegion> shape = l.region;
    if (!l.clear.isEmpty()) return QRegion();
    if (!l.content.isNull()) {
        QRegion shown = LayeredShownRegion(l.content);
        shape = shape ? (*shape & shown) : shown;
    }
    return shape;
}

// Gives the window its shape. Every content update comes here with the shape
// of its pixels, mostly the one the window has already: only a new shape goes
// to the window system.
void ApplyMask(HWND hwnd, std::optional<QRegion> region) {
    OnGui([hwnd, region] {
        QWidget* w = vek::user::WidgetForWindow(hwnd);
        if (!w) return;
        if (!region) {
            if (!w->mask().isEmpty()) w->clearMask();
            return;
        }
        // Qt takes an empty mask for none: a pixel off the window shows nothing at all
        const QRegion mask = region->isEmpty() ? QRegion(-1, -1, 1, 1) : *region;
        if (w->mask() != mask) w->setMask(mask);
    });
}

bool Layered(HWND hwnd) {
    return (static_cast<DWORD>(GetWindowLongW(hwnd, GWL_EXSTYLE)) & WS_EX_LAYERED) != 0;
}

} // namespace

std::vector<uint32_t> testing::LayeredContent(HWND hwnd, int* width, int* height) {
    std::lock_guard<std::mutex> g(LayerMutex());
    auto it = Layers().find(hwnd);
    if (width) *width = 0;
    if (height) *height = 0;
    if (it == Layers().end()) return {};
    if (!it->second.clear.isEmpty()) {
        if (width) *width = it->second.clear.width();
        if (height) *height = it->second.clear.height();
        return std::vector<uint32_t>(static_cast<size_t>(it->second.clear.width()) * it->second.clear.height(), 0u);
    }
    if (it->second.content.isNull()) return {};
    const QImage& img = it->second.content;
    std::vector<uint32_t> out(static_cast<size_t>(img.width()) * img.height());
    for (int y = 0; y < img.height(); ++y)
        std::memcpy(&out[static_cast<size_t>(y) * img.width()], img.constScanLine(y),
                    static_cast<size_t>(img.width()) * 4);
    if (width) *width = img.width();
    if (height) *height = img.height();
    return out;
}

} // namespace vek::gdi

using namespace vek::gdi;

BOOL UpdateLayeredWindow(HWND hwnd, HDC, POINT* pptDst, SIZE* psize, HDC hdcSrc, POINT* pptSrc,
                         COLORREF crKey, BLENDFUNCTION* pblend, DWORD dwFlags) {
    if (!IsOurs(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (!Layered(hwnd) || (dwFlags & ~(ULW_COLORKEY | ULW_ALPHA | ULW_OPAQUE | ULW_EX_NORESIZE)) ||
        ((dwFlags & ULW_ALPHA) && !pblend) || (psize && (psize->cx <= 0 || psize->cy <= 0))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    {
        std::lock_guard<std::mutex> g(LayerMutex());
        Purge();
        auto it = Layers().find(hwnd);
        if (it != Layers().end() && it->second.attributes) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
    }
    RECT wr{};
    GetWindowRect(hwnd, &wr);
    SIZE size = psize ? *psize : SIZE{wr.right - wr.left, wr.bottom - wr.top};
    QImage content;
    QSize clearSize;
    if (hdcSrc) {
        POINT src = pptSrc ? *pptSrc : POINT{0, 0};
        auto lock = LockGdi();
        auto dc = FindDc(hdcSrc);
        BitmapObj* b = dc ? dc->Target() : nullptr;
        if (!b || !b->s.Valid()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        QPoint at = LogicalToSurface(*dc, src.x, src.y);
        if (at.x() < 0 || at.y() < 0 || at.x() + size.cx > b->s.width || at.y() + size.cy > b->s.height) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        uint32_t sca = (dwFlags & ULW_ALPHA) ? pblend->SourceConstantAlpha : 255;
        bool perPixel = (dwFlags & ULW_ALPHA) && (pblend->AlphaFormat & AC_SRC_ALPHA) && b->s.bpp == 32;
        uint32_t key = ColorRefToArgb(crKey);
        auto scale = [](uint32_t c, uint32_t a) { return (c * a + 127) / 255; };
        // A layer is mostly transparent, often wholly (an overlay with nothing
        // on show): the picture is made at the first row that shows anything,
        // and a content that shows nothing keeps only its size.
        std::vector<uint32_t> line(static_cast<size_t>(size.cx));
        const bool zeroRowsClear = perPixel && !(dwFlags & ULW_OPAQUE) && b->s.Is32Plain();
        const bool plainAlpha = zeroRowsClear && sca == 255 && !(dwFlags & ULW_COLORKEY);
        // A layer cleared to transparent has given its pages back: the rows
        // nothing was drawn on since are known clear without being read (a
        // read would map every page of them in again, for a window-sized
        // overlay some 1800 page faults at every change of its text).
        std::optional<UnusedPages> unused;
        if (zeroRowsClear) unused.emplace(*b);
        for (int y = 0; y < size.cy; ++y) {
            const uint8_t* row = b->s.Row(at.y() + y);
            if (zeroRowsClear) {
                // pixels of alpha 0 come out as 0: a row of zero bytes is clear
                const auto* words = reinterpret_cast<const uint32_t*>(row) + at.x();
                const size_t rowBytes = static_cast<size_t>(size.cx) * 4;
                // (memcmp of the row with itself one word on: every word equals
                // the first, in the library's vector compare)
                if (unused->Unused(words, rowBytes) ||
                    (words[0] == 0 && std::memcmp(words, words + 1, rowBytes - 4) == 0)) {
                    if (!content.isNull()) std::memset(content.scanLine(y), 0, static_cast<size_t>(size.cx) * 4);
                    continue;
                }
            }
            uint32_t* out = line.data();
            if (plainAlpha) {
                // The common layer (32-bit pixels with their own alpha, no key,
                // no constant alpha) in one pass the compiler vectorises.
                const auto* words = reinterpret_cast<const uint32_t*>(row) + at.x();
                for (int x = 0; x < size.cx; ++x) {
                    const uint32_t v = words[x], a = v >> 24;
                    out[x] = (a << 24) | (std::min((v >> 16) & 0xFF, a) << 16) |
                             (std::min((v >> 8) & 0xFF, a) << 8) | std::min(v & 0xFF, a);
                }
            }
            for (int x = 0; x < size.cx && !plainAlpha; ++x) {
                uint32_t v = ReadPixel(b->s, row, at.x() + x);
                if ((dwFlags & ULW_COLORKEY) && (v & 0xFFFFFF) == key) {
                    out[x] = 0;
                    continue;
                }
                uint32_t a = perPixel ? (v >> 24) : 255;
                if (dwFlags & ULW_OPAQUE) a = 255;
                uint32_t r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, bl = v & 0xFF;
                if (!perPixel) {
                    // opaque colours take the constant alpha, premultiplied
                    r = scale(r, sca);
                    g = scale(g, sca);
                    bl = scale(bl, sca);
                    a = sca;
                } else if (sca != 255) {
                    r = scale(r, sca);
                    g = scale(g, sca);
                    bl = scale(bl, sca);
                    a = scale(a, sca);
                }
                out[x] = (a << 24) | (std::min(r, a) << 16) | (std::min(g, a) << 8) | std::min(bl, a);
            }
            uint32_t any = 0;
            for (int x = 0; x < size.cx; ++x)
                any |= out[x];
            if (!any && content.isNull()) continue;
            if (content.isNull()) {
                content = QImage(size.cx, size.cy, QImage::Format_ARGB32_Premultiplied);
                for (int before = 0; before < y; ++before)
                    std::memset(content.scanLine(before), 0, static_cast<size_t>(size.cx) * 4);
            }
            std::memcpy(content.scanLine(y), out, static_cast<size_t>(size.cx) * 4);
        }
        if (content.isNull()) clearSize = QSize(size.cx, size.cy);
    }
    UINT swp = SWP_NOZORDER | SWP_NOACTIVATE;
    if (!pptDst) swp |= SWP_NOMOVE;
    if (!psize) swp |= SWP_NOSIZE;
    if (pptDst || psize)
        SetWindowPos(hwnd, nullptr, pptDst ? pptDst->x : 0, pptDst ? pptDst->y : 0, size.cx, size.cy, swp);
    std::optional<QRegion> shape;
    {
        std::lock_guard<std::mutex> g(LayerMutex());
        Layer& l = Layers()[hwnd];
        if (!content.isNull() || !clearSize.isEmpty()) {
            l.content = content;
            l.clear = clearSize;
        }
        shape = ShapeLocked(l);
    }
    ApplyMask(hwnd, shape);
    ShowLayer(hwnd, 1.0, true);
    return TRUE;
}

BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF crKey, BYTE bAlpha, DWORD dwFlags) {
    if (!IsOurs(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (!Layered(hwnd) || (dwFlags & ~(LWA_ALPHA | LWA_COLORKEY))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::optional<QRegion> shape;
    {
        std::lock_guard<std::mutex> g(LayerMutex());
        Purge();
        Layer& l = Layers()[hwnd];
        l.attributes = true;
        l.content = QImage(); // the window now shows what it paints
        l.clear = QSize();
        l.key = crKey & 0xFFFFFF;
        l.alpha = bAlpha;
        l.flags = dwFlags;
        shape = ShapeLocked(l);
    }
    ApplyMask(hwnd, shape);
    ShowLayer(hwnd, (dwFlags & LWA_ALPHA) ? bAlpha / 255.0 : 1.0, (dwFlags & LWA_COLORKEY) != 0);
    return TRUE;
}

BOOL GetLayeredWindowAttributes(HWND hwnd, COLORREF* pcrKey, BYTE* pbAlpha, DWORD* pdwFlags) {
    if (!IsOurs(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> g(LayerMutex());
    auto it = Layers().find(hwnd);
    if (!Layered(hwnd) || it == Layers().end() || !it->second.attributes) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (pcrKey) *pcrKey = it->second.key;
    if (pbAlpha) *pbAlpha = it->second.alpha;
    if (pdwFlags) *pdwFlags = it->second.flags;
    return TRUE;
}

int SetWindowRgn(HWND hwnd, HRGN hrgn, BOOL redraw) {
    if (!IsOurs(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    std::optional<QRegion> region;
    if (hrgn) {
        auto lock = LockGdi();
        auto r = FindAs<RegionObj>(hrgn, Kind::Region);
        if (!r) {
            SetLastError(ERROR_INVALID_HANDLE);
            return 0;
        }
        region = r->rgn;
        RemoveObject(hrgn); // the window owns it now
    }
    std::optional<QRegion> shape;
    {
        std::lock_guard<std::mutex> g(LayerMutex());
        Purge();
        Layer& l = Layers()[hwnd];
        l.region = region;
        shape = ShapeLocked(l);
    }
    ApplyMask(hwnd, shape);
    if (redraw) InvalidateRect(hwnd, nullptr, TRUE);
    return 1;
}

int GetWindowRgn(HWND hwnd, HRGN hrgn) {
    QRegion copy;
    {
        std::lock_guard<std::mutex> g(LayerMutex());
        auto it = Layers().find(hwnd);
        if (!IsOurs(hwnd) || it == Layers().end() || !it->second.region) return ERROR;
        copy = *it->second.region;
    }
    auto lock = LockGdi();
    auto r = FindAs<RegionObj>(hrgn, Kind::Region);
    if (!r) return ERROR;
    r->rgn = copy;
    if (copy.isEmpty()) return NULLREGION;
    return copy.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}
