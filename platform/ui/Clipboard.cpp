// The clipboard. Data set here are kept here (so this process reads them back
// exactly) and offered to the desktop through Qt's clipboard when the
// clipboard is closed: text as text, DIBs as images, file drops as URLs, and
// registered formats under a mime type of their own. Data of other programs
// are read from Qt's clipboard on the GUI thread; other threads see what this
// process set.

#include "platform/ui/ClipboardData.h"
#include "platform/ui/UiInternal.h"
#include "platform/ui/WinShell.h"

#include <QApplication>
#include <QClipboard>
#include <QMetaObject>
#include <QMimeData>
#include <QThread>
#include <QUrl>

#include <map>
#include <mutex>

namespace vek::ui::detail {
namespace {

// Implements the clipboard calls over one process-wide board guarded by a recursive lock. A caller
// opens it, which records the calling thread, then empties, sets or reads data, and closes it; a
// close after changes copies the data over to the GUI thread and into Qt's clipboard. Reads first
// ask whether the desktop holds newer data of another program and convert those into a cache, and
// otherwise serve the handles set here. The generation numbers and the published pointer tell the
// two sources apart.
struct Board {
    std::recursive_mutex lock;
    DWORD openThread = 0;
    HWND openWindow = nullptr;
    HWND owner = nullptr;
    bool changed = false;     // set while open since the last close
    bool ours = false;        // the contents are what this process set
    // These handles belong to the board, which frees them when they are replaced, emptied or
    // displaced by another program's data.
    std::vector<std::pair<UINT, HGLOBAL>> data;   // in the order they were set
    // Also holds text converted from this process's own data.
    std::vector<std::pair<UINT, HGLOBAL>> cache;  // converted from the desktop's data
    // Goes up when the contents start afresh, not for each format added to them.
    uint64_t generation = 0;
    uint64_t published = 0;                // the generation last handed to Qt's clipboard
    const QMimeData* publishedMime = nullptr; // what Qt's clipboard holds of ours (GUI thread)
};

// Allocated once and never freed, so calls made during static destruction still find a live lock.
Board& B() {
    static Board* b = new Board;
    return *b;
}

void FreeAll(std::vector<std::pair<UINT, HGLOBAL>>& list) {
    for (auto& [f, h] : list)
        if (h) GlobalFree(h);
    list.clear();
}

HGLOBAL Find(std::vector<std::pair<UINT, HGLOBAL>>& list, UINT format) {
    for (auto& [f, h] : list)
        if (f == format) return h;
    return nullptr;
}

bool DesktopReadable() {
    return IsGuiThreadWithQt() && QGuiApplication::clipboard();
}

// What the desktop's clipboard holds when it is another program's and newer
// than this process's data (lock held).
const QMimeData* DesktopMime(Board& b) {
    if (!DesktopReadable()) return nullptr;
    // Example: EmptyClipboard raises generation from 3 to 4 while published is still 3. Qt's
    // clipboard then holds older contents, which must not hide ours until Publish sets published
    // to 4.
    if (b.ours && (b.changed || b.published != b.generation)) return nullptr; // ours is not out yet
    QClipboard* c = QGuiApplication::clipboard();
    const QMimeData* m = c->mimeData(QClipboard::Clipboard);
    // The pointer remembered at the last publish means that the desktop still shows our own data.
    if (!m || (b.ours && m == b.publishedMime)) return nullptr;
    if (m->formats().isEmpty()) return nullptr;
    return m;
}

// The converters take handles, so each format's bytes go into a temporary global that is freed at
// the end of the round. The caller owns the result until it passes it to QClipboard.
QMimeData* ToMime(const std::vector<std::pair<UINT, std::vector<uint8_t>>>& data) {
    auto* mime = new QMimeData;
    for (auto& [format, bytes] : data) {
        HGLOBAL h = BytesToGlobal(bytes.data(), bytes.size());
        switch (format) {
        case CF_UNICODETEXT:
            mime->setText(QString::fromStdWString(UnicodeGlobalToText(h)));
            break;
        case CF_TEXT:
            // CF_UNICODETEXT overwrites while CF_TEXT only fills a gap, so the Unicode text wins
            // in either order and characters outside the ANSI code page survive.
            if (!mime->hasText()) mime->setText(QString::fromStdWString(AnsiGlobalToText(h)));
            break;
        case CF_DIB:
            mime->setImageData(DibToImage(bytes.data(), bytes.size()));
            break;
        case CF_HDROP: {
            QList<QUrl> urls;
            for (const std::wstring& p : DropToPaths(h)) urls << QUrl::fromLocalFile(QString::fromStdWString(p));
            mime->setUrls(urls);
            break;
        }
        default: {
            QString m = MimeForFormat(format);
            // A format that was never registered has no name, hence no mime type, and is not
            // offered to the desktop.
            if (!m.isEmpty())
                mime->setData(m, QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
            break;
        }
        }
        GlobalFree(h);
    }
    return mime;
}

// Copies the bytes under the lock, then hands them to Qt at once on the GUI thread or by a queued
// call from another one. The copy is needed because a later EmptyClipboard may free the handles
// before the queued call runs. Without a QGuiApplication nothing goes out.
void Publish() {
    auto* app = QCoreApplication::instance();
    if (!app || !qobject_cast<QGuiApplication*>(app)) return;
    std::vector<std::pair<UINT, std::vector<uint8_t>>> copy;
    uint64_t generation;
    {
        Board& b = B();
        std::lock_guard<std::recursive_mutex> g(b.lock);
        for (auto& [f, h] : b.data) copy.emplace_back(f, GlobalToBytes(h));
        generation = b.generation;
    }
    auto run = [copy, generation] {
        Board& b = B();
        std::lock_guard<std::recursive_mutex> g(b.lock);
        if (b.generation != generation) return; // newer data go out after these
        QClipboard* c = QGuiApplication::clipboard();
        if (!c) return;
        QMimeData* mime = ToMime(copy);
        // QClipboard takes ownership of the object here.
        c->setMimeData(mime, QClipboard::Clipboard);
        b.published = generation;
        // Read back from Qt because DesktopMime compares against what mimeData returns.
        b.publishedMime = c->mimeData(QClipboard::Clipboard);
    };
    if (QThread::currentThread() == app->thread())
        run();
    else
        QMetaObject::invokeMethod(app, run, Qt::QueuedConnection);
}

// Zero stands for closed and is no thread's id, so a closed board fails this test on every thread.
bool IsOpenHere() {
    Board& b = B();
    return b.openThread == GetCurrentThreadId();
}

} // namespace
} // namespace vek::ui::detail

using namespace vek::ui::detail;

BOOL OpenClipboard(HWND owner) {
    Board& b = B();
    std::lock_guard<std::recursive_mutex> g(b.lock);
    // The thread that has the clipboard open may open it again. Openings are not counted, so a
    // single CloseClipboard ends them.
    if (b.openThread && b.openThread != GetCurrentThreadId()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    b.openThread = GetCurrentThreadId();
    b.openWindow = owner;
    b.changed = false;
    FreeAll(b.cache);
    return TRUE;
}

BOOL CloseClipboard() {
    bool publish;
    {
        Board& b = B();
        std::lock_guard<std::recursive_mutex> g(b.lock);
        if (!IsOpenHere()) {
            SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
            return FALSE;
        }
        b.openThread = 0;
        b.openWindow = nullptr;
        FreeAll(b.cache);
        publish = b.changed;
        b.changed = false;
    }
    // A close without changes leaves Qt's clipboard alone, so merely reading does not replace
    // another program's data.
    if (publish) Publish();
    return TRUE;
}

// Makes the window given to OpenClipboard the owner and raises the generation, which voids a
// publish still queued. Emptying counts as a change by itself, so it reaches the desktop even if
// nothing is set afterwards.
BOOL EmptyClipboard() {
    HWND oldOwner = nullptr;
    HWND newOwner = nullptr;
    {
        Board& b = B();
        std::lock_guard<std::recursive_mutex> g(b.lock);
        if (!IsOpenHere()) {
            SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
            return FALSE;
        }
        oldOwner = b.owner;
        FreeAll(b.data);
        FreeAll(b.cache);
        b.owner = b.openWindow;
        newOwner = b.owner;
        b.ours = true;
        b.changed = true;
        ++b.generation;
    }
    // Sent after the lock is released: the old owner's window procedure may run on another thread
    // and call clipboard functions that need the lock.
    if (oldOwner && oldOwner != newOwner && IsWindow(oldOwner)) SendMessageW(oldOwner, WM_DESTROYCLIPBOARD, 0, 0);
    return TRUE;
}

// On success the board owns the memory and the caller must not free it; on failure it stays with
// the caller.
HANDLE SetClipboardData(UINT format, HANDLE memory) {
    Board& b = B();
    std::lock_guard<std::recursive_mutex> g(b.lock);
    if (!IsOpenHere()) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return nullptr;
    }
    if (!memory || !format || GlobalSize(memory) == 0) {
        SetLastError(ERROR_INVALID_PARAMETER); // delayed rendering is not offered
        return nullptr;
    }
    if (!b.ours) { // the desktop's data give way to this process's
        FreeAll(b.data);
        b.ours = true;
        ++b.generation;
    }
    for (auto& [f, h] : b.data) {
        if (f == format) {
            // Setting the same handle again must not free it, as it stays in the list. A
            // replacement keeps the format's place in the order.
            if (h != memory) GlobalFree(h);
            h = memory;
            b.changed = true;
            return memory;
        }
    }
    b.data.emplace_back(format, memory);
    b.changed = true;
    return memory;
}

// The returned handle remains the board's property. One that comes from the cache is freed by the
// next open, close or empty.
HANDLE GetClipboardData(UINT format) {
    Board& b = B();
    std::lock_guard<std::recursive_mutex> g(b.lock);
    if (!IsOpenHere()) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return nullptr;
    }
    if (const QMimeData* mime = DesktopMime(b)) {
        // another program owns the desktop's clipboard
        if (b.ours) {
            // Our data are dropped here, at the first read that notices the newer contents.
            FreeAll(b.data);
            b.ours = false;
            b.owner = nullptr;
        }
        if (HGLOBAL h = Find(b.cache, format)) return h;
        HGLOBAL h = GlobalFromMime(mime, format);
        if (!h) {
            SetLastError(ERROR_NOT_FOUND);
            return nullptr;
        }
        b.cache.emplace_back(format, h);
        return h;
    }
    if (HGLOBAL h = Find(b.data, format)) return h;
    if (HGLOBAL h = Find(b.cache, format)) return h;
    // the text formats stand in for each other, as on Windows
    HGLOBAL made = nullptr;
    // Example: with only CF_UNICODETEXT set, a request for CF_TEXT builds an ANSI copy, caches it
    // and returns the same handle on the next request.
    if (format == CF_TEXT || format == CF_OEMTEXT) {
        if (HGLOBAL u = Find(b.data, CF_UNICODETEXT)) made = TextToAnsiGlobal(UnicodeGlobalToText(u));
    } else if (format == CF_UNICODETEXT) {
        if (HGLOBAL a = Find(b.data, CF_TEXT)) made = TextToUnicodeGlobal(AnsiGlobalToText(a));
    }
    if (!made) {
        SetLastError(ERROR_NOT_FOUND);
        return nullptr;
    }
    b.cache.emplace_back(format, made);
    return made;
}

namespace {
// Lists the formats in the order they were set, followed by the text format that can be made from
// the other one: CF_HDROP and CF_TEXT give CF_HDROP, CF_TEXT, CF_UNICODETEXT.
std::vector<UINT> Available() {
    Board& b = B();
    std::lock_guard<std::recursive_mutex> g(b.lock);
    std::vector<UINT> out;
    if (const QMimeData* mime = DesktopMime(b)) return FormatsOf(mime);
    for (auto& [f, h] : b.data) out.push_back(f);
    auto has = [&](UINT f) { return std::find(out.begin(), out.end(), f) != out.end(); };
    if (has(CF_UNICODETEXT) && !has(CF_TEXT)) out.push_back(CF_TEXT);
    if (has(CF_TEXT) && !has(CF_UNICODETEXT)) out.push_back(CF_UNICODETEXT);
    return out;
}
} // namespace

BOOL IsClipboardFormatAvailable(UINT format) {
    auto list = Available();
    return std::find(list.begin(), list.end(), format) != list.end() ? TRUE : FALSE;
}

// Keeps no position between calls: 0 starts the walk, and each later call looks up the previous
// format in a fresh list and returns its successor.
UINT EnumClipboardFormats(UINT format) {
    if (!IsOpenHere()) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return 0;
    }
    auto list = Available();
    if (format == 0) return list.empty() ? 0 : list.front();
    auto it = std::find(list.begin(), list.end(), format);
    if (it == list.end() || ++it == list.end()) {
        // Error 0 tells the end of the list from a failed call, which returns 0 as well.
        SetLastError(0);
        return 0;
    }
    return *it;
}

int CountClipboardFormats() {
    return static_cast<int>(Available().size());
}

HWND GetClipboardOwner() {
    Board& b = B();
    std::lock_guard<std::recursive_mutex> g(b.lock);
    return b.ours && b.owner && IsWindow(b.owner) ? b.owner : nullptr;
}

HWND GetOpenClipboardWindow() {
    Board& b = B();
    std::lock_guard<std::recursive_mutex> g(b.lock);
    // Null can also mean that the clipboard was opened without a window.
    return b.openThread ? b.openWindow : nullptr;
}

UINT RegisterClipboardFormatW(LPCWSTR name) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return RegisterFormat(name);
}

int GetClipboardFormatNameW(UINT format, LPWSTR name, int maxCount) {
    // Predefined formats such as CF_TEXT have no entry in the name table and fail here like
    // unknown ones.
    std::wstring n = FormatName(format);
    if (n.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return CopyOut(n, name, maxCount);
}
