// Putting window pictures on X windows (see XcbPut.h).
//
// The pixels go through a 2 MB strip of memory shared with the server, in two
// halves: while the server copies one half into the window, the next rows
// are written into the other. A half is written again only once the server
// has answered a request sent right after its put, so it is done with it.
// Servers without shared memory (a remote display) get the rows in plain
// requests. A picture whose memory is a file (the video's back buffer) is
// not copied at all: the server maps the file and reads it from there.

#include "platform/user/XcbPut.h"

#include "platform/core/LargePages.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <fcntl.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace vek::user::detail {

namespace {

constexpr size_t kStripBytes = size_t{2} << 20;

} // namespace

struct ScreenPut::Impl {
    xcb_connection_t* c = nullptr;
    uint8_t depth = 0;
    xcb_gcontext_t gc = 0;
    uint32_t gcColor = 0;
    size_t maxRequestBytes = 0;
    // the shared strip, when the server has shared memory
    xcb_shm_seg_t seg = 0;
    uint8_t* strip = nullptr;
    // A half is written again once the server has answered a request sent
    // after its put: by then the reply has mostly come in already.
    bool halfBusy[2] = {false, false};
    xcb_get_input_focus_cookie_t halfDone[2] = {};
    int nextHalf = 0;
    std::vector<uint8_t> rows; // plain requests
    // Pictures' files the server has mapped, while their memory lives (seg 0:
    // not yet, or the server would not map it).
    struct FileSegment {
        std::weak_ptr<const void> keep;
        xcb_shm_seg_t seg = 0;
        bool asked = false;
    };
    std::vector<FileSegment> files;
    bool filesTaken = false; // the server maps files it is given
    bool fromFilePending = false;

    // The segment to put a picture from, 0 to copy it. The first picture of
    // a file is copied through the strip: the server's first read of each
    // page of a file it has just mapped costs it as much as a copy of the
    // whole picture, and the first picture of a video should show at once.
    // The server maps the file from the next picture on.
    xcb_shm_seg_t SegmentOf(const WindowPicture& picture) {
        FileSegment* known = nullptr;
        for (FileSegment& f : files)
            if (!f.keep.owner_before(picture.keep) && !picture.keep.owner_before(f.keep)) known = &f;
        if (!known) {
            files.push_back(FileSegment{picture.keep});
            return 0;
        }
        if (known->asked) return known->seg;
        known->asked = true;
        const int fd = fcntl(picture.file, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) return 0;
        const xcb_shm_seg_t id = xcb_generate_id(c);
        // the request takes the descriptor; the server only reads
        xcb_void_cookie_t cookie = xcb_shm_attach_fd_checked(c, id, fd, 1);
        if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
            free(error);
            return 0;
        }
        known->seg = id;
        return id;
    }

    // Lets the server unmap the files of pictures whose memory has gone.
    void DropGoneFiles() {
        for (auto f = files.begin(); f != files.end();) {
            if (!f->keep.expired()) {
                ++f;
                continue;
            }
            if (f->seg) xcb_shm_detach(c, f->seg);
            f = files.erase(f);
        }
    }

    // Waits until the server is done with a half.
    void WaitForHalf(int half) {
        if (!halfBusy[half]) return;
        free(xcb_get_input_focus_reply(c, halfDone[half], nullptr));
        halfBusy[half] = false;
    }

    bool AttachStrip() {
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_shm_id);
        if (!ext || !ext->present) return false;
        xcb_shm_query_version_reply_t* version =
            xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr);
        const bool fds = version && (version->major_version > 1 ||
                                     (version->major_version == 1 && version->minor_version >= 2));
        free(version);
        if (!fds) return false;
        filesTaken = true;
        int fd = -1;
        void* mapped = core::MapFileMemory("vek-put", kStripBytes, &fd);
        if (!mapped) return false;
        const xcb_shm_seg_t id = xcb_generate_id(c);
        // the server takes the descriptor (the request closes it here)
        xcb_void_cookie_t cookie = xcb_shm_attach_fd_checked(c, id, fd, 1);
        if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
            free(error);
            munmap(mapped, kStripBytes);
            return false;
        }
        seg = id;
        strip = static_cast<uint8_t*>(mapped);
        return true;
    }

    void PutRows(xcb_window_t window, const uint8_t* bits, int stride, int height, bool bottomUp, int px,
                 int py, int width, int rowsWanted, int x, int y) {
        const size_t rowBytes = static_cast<size_t>(width) * 4;
        auto rowAt = [&](int row) {
            const int memoryRow = bottomUp ? height - 1 - row : row;
            return bits + static_cast<ptrdiff_t>(memoryRow) * stride + static_cast<ptrdiff_t>(px) * 4;
        };
        if (strip) {
            const size_t half = kStripBytes / 2;
            const int perPut = static_cast<int>(std::max<size_t>(1, half / rowBytes));
            for (int done = 0; done < rowsWanted;) {
                const int n = std::min(perPut, rowsWanted - done);
                WaitForHalf(nextHalf);
                uint8_t* to = strip + static_cast<size_t>(nextHalf) * half;
                for (int r = 0; r < n; ++r)
                    std::memcpy(to + static_cast<size_t>(r) * rowBytes, rowAt(py + done + r), rowBytes);
                xcb_shm_put_image(c, window, gc, static_cast<uint16_t>(width), static_cast<uint16_t>(n), 0, 0,
                                  static_cast<uint16_t>(width), static_cast<uint16_t>(n),
                                  static_cast<int16_t>(x), static_cast<int16_t>(y + done), depth,
                                  XCB_IMAGE_FORMAT_Z_PIXMAP, 0, seg, static_cast<uint32_t>(nextHalf * half));
                halfDone[nextHalf] = xcb_get_input_focus(c);
                halfBusy[nextHalf] = true;
                xcb_flush(c); // the server copies this half while the next is written
                nextHalf ^= 1;
                done += n;
            }
            return;
        }
        const size_t room = maxRequestBytes > 64 ? maxRequestBytes - 64 : 0;
        const int perPut =
            static_cast<int>(std::max<size_t>(1, std::min<size_t>(room, 256 * 1024) / rowBytes));
        for (int done = 0; done < rowsWanted;) {
            const int n = std::min(perPut, rowsWanted - done);
            rows.resize(static_cast<size_t>(n) * rowBytes);
            for (int r = 0; r < n; ++r)
                std::memcpy(rows.data() + static_cast<size_t>(r) * rowBytes, rowAt(py + done + r), rowBytes);
            xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc, static_cast<uint16_t>(width),
                          static_cast<uint16_t>(n), static_cast<int16_t>(x), static_cast<int16_t>(y + done),
                          0, depth, static_cast<uint32_t>(rows.size()), rows.data());
            done += n;
        }
    }
};

ScreenPut* ScreenPut::Instance() {
    static ScreenPut* instance = []() -> ScreenPut* {
        auto* app = qGuiApp;
        if (!app || QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
        auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
        xcb_connection_t* c = x11 ? x11->connection() : nullptr;
        if (!c || xcb_connection_has_error(c)) return nullptr;
        const xcb_setup_t* setup = xcb_get_setup(c);
        if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return nullptr;
        xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
        if (!screen || screen->root_depth != 24) return nullptr;
        // 32 bits a pixel at depth 24, red, green and blue where a QImage::Format_RGB32 has them
        bool wide = false;
        for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
            if (f.data->depth == 24) wide = f.data->bits_per_pixel == 32;
        if (!wide) return nullptr;
        bool masks = false;
        for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
            if (d.data->depth != 24) continue;
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
                if (v.data->visual_id == screen->root_visual)
                    masks = v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && v.data->red_mask == 0xFF0000 &&
                            v.data->green_mask == 0xFF00 && v.data->blue_mask == 0xFF;
        }
        if (!masks) return nullptr;
        auto* impl = new Impl; // lives for the process, like the connection
        impl->c = c;
        impl->depth = screen->root_depth;
        impl->maxRequestBytes = static_cast<size_t>(xcb_get_maximum_request_length(c)) * 4;
        impl->gc = xcb_generate_id(c);
        const uint32_t values[] = {0, 0}; // foreground black, no exposure events
        xcb_create_gc(c, impl->gc, screen->root, XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES, values);
        impl->AttachStrip();
        return new ScreenPut(impl);
    }();
    return instance;
}

bool ScreenPut::TakesWindow(uint32_t window) {
    xcb_get_geometry_reply_t* g =
        xcb_get_geometry_reply(impl_->c, xcb_get_geometry(impl_->c, window), nullptr);
    const bool takes = g && g->depth == impl_->depth;
    free(g);
    return takes;
}

void ScreenPut::Put(uint32_t window, const uint8_t* bits, int stride, int width, int height, bool bottomUp,
                    QPoint origin, const QRect& area) {
    const QRect part = area & QRect(origin, QSize(width, height));
    if (part.isEmpty()) return;
    impl_->PutRows(window, bits, stride, height, bottomUp, part.x() - origin.x(), part.y() - origin.y(),
                   part.width(), part.height(), part.x(), part.y());
}

bool ScreenPut::PutFromFile(uint32_t window, const WindowPicture& picture, QPoint origin, const QRect& area) {
    if (!impl_->filesTaken || picture.file < 0 || !picture.keep || picture.bottomUp ||
        picture.stride % 4 != 0 || picture.stride / 4 > std::numeric_limits<uint16_t>::max() ||
        picture.height > std::numeric_limits<uint16_t>::max() ||
        picture.fileOffset > std::numeric_limits<uint32_t>::max())
        return false;
    const QRect part = area & QRect(origin, QSize(picture.width, picture.height));
    if (part.isEmpty()) return true;
    const xcb_shm_seg_t seg = impl_->SegmentOf(picture);
    if (!seg) return false;
    xcb_shm_put_image(impl_->c, window, impl_->gc, static_cast<uint16_t>(picture.stride / 4),
                      static_cast<uint16_t>(picture.height), static_cast<uint16_t>(part.x() - origin.x()),
                      static_cast<uint16_t>(part.y() - origin.y()), static_cast<uint16_t>(part.width()),
                      static_cast<uint16_t>(part.height()), static_cast<int16_t>(part.x()),
                      static_cast<int16_t>(part.y()), impl_->depth, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, seg,
                      static_cast<uint32_t>(picture.fileOffset));
    impl_->fromFilePending = true;
    return true;
}

void ScreenPut::Fill(uint32_t window, const QRect& area, uint32_t rgb) {
    if (area.isEmpty()) return;
    if (impl_->gcColor != rgb) {
        xcb_change_gc(impl_->c, impl_->gc, XCB_GC_FOREGROUND, &rgb);
        impl_->gcColor = rgb;
    }
    const xcb_rectangle_t r{static_cast<int16_t>(area.x()), static_cast<int16_t>(area.y()),
                            static_cast<uint16_t>(area.width()), static_cast<uint16_t>(area.height())};
    xcb_poly_fill_rectangle(impl_->c, window, impl_->gc, 1, &r);
}

void ScreenPut::Flush() {
    impl_->DropGoneFiles();
    if (!impl_->fromFilePending) {
        xcb_flush(impl_->c);
        return;
    }
    // The reply comes once the server has done the puts before it.
    free(xcb_get_input_focus_reply(impl_->c, xcb_get_input_focus(impl_->c), nullptr));
    impl_->fromFilePending = false;
}

} // namespace vek::user::detail
