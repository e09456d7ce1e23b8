#include "siblings/feedmill/FeedmillSource.h"

#include "platform/com/ComRuntime.h"
#include "platform/core/Cancel.h"
#include "platform/text/TextConv.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
}

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <new>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A local file is taken to be still written while it changed this recently.
constexpr std::chrono::milliseconds kQuietTime{1500};
// At the end of a growing file (or download) one read waits this long for more data.
constexpr int kGrowWaitMs = 500;

class LocalFileSource final : public vek::media::ByteSource {
public:
    static std::shared_ptr<LocalFileSource> Open(const std::string& path, HRESULT& error) {
        // Not blocking: opening a named pipe would otherwise wait for a writer.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            switch (errno) {
            case ENOENT: {
                // As Windows tells them apart: a missing folder on the way is a missing path.
                const size_t slash = path.rfind('/');
                struct stat folder {};
                const bool folderThere =
                    slash == std::string::npos ||
                    (stat(slash == 0 ? "/" : path.substr(0, slash).c_str(), &folder) == 0 &&
                     S_ISDIR(folder.st_mode));
                error = HRESULT_FROM_WIN32(folderThere ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
                break;
            }
            case ENOTDIR:
                error = HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
                break;
            case EACCES:
            case EPERM:
                error = HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
                break;
            default:
                error = HRESULT_FROM_WIN32(ERROR_OPEN_FAILED);
                break;
            }
            return nullptr;
        }
        struct stat st {};
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(fd, F_SETFL, 0) != 0) {
            ::close(fd);
            error = HRESULT_FROM_WIN32(ERROR_OPEN_FAILED);
            return nullptr;
        }
        return std::shared_ptr<LocalFileSource>(new LocalFileSource(fd, path));
    }
    ~LocalFileSource() override { ::close(m_fd); }

    int64_t ReadAt(int64_t offset, void* buffer, size_t size) override {
        if (offset < 0) return -1;
        size_t done = 0;
        while (done < size) {
            const ssize_t n = ::pread(m_fd, static_cast<char*>(buffer) + done, size - done,
                                      offset + static_cast<int64_t>(done));
            if (n < 0) {
                if (errno == EINTR) continue;
                return done ? static_cast<int64_t>(done) : -1;
            }
            if (n == 0) break;
            done += static_cast<size_t>(n);
        }
        return static_cast<int64_t>(done);
    }

    int64_t Length() override {
        struct stat st {};
        if (fstat(m_fd, &st) != 0) return -1;
        return st.st_size;
    }

    bool LengthMayGrow() override {
        struct stat st {};
        if (fstat(m_fd, &st) != 0) return false;
        std::lock_guard<std::mutex> lock(m_lock);
        const auto now = std::chrono::steady_clock::now();
        if (st.st_size != m_lastSize) {
            m_lastSize = st.st_size;
            m_lastChange = now;
        }
        // The modification time says how long ago a writer was at work.
        const auto modified = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
        const auto sinceWrite = std::chrono::system_clock::now() - modified;
        return now - m_lastChange < kQuietTime ||
               (sinceWrite >= std::chrono::seconds(0) && sinceWrite < kQuietTime);
    }

    std::string NameHint() override { return m_path; }

private:
    LocalFileSource(int fd, std::string path)
        : m_fd(fd), m_path(std::move(path)), m_lastChange(std::chrono::steady_clock::now() - kQuietTime) {
        m_lastSize = Length();
    }

    int m_fd;
    std::string m_path;
    std::mutex m_lock;
    int64_t m_lastSize = -1;
    std::chrono::steady_clock::time_point m_lastChange;
};

// A body that ended before its announced length is asked for again from
// where it ended (from a server with ranges) this many times in a row without
// bringing a byte before the read fails.
constexpr int kMaxFruitlessResumes = 3;
// While a body without a length is still coming (it may be an endless
// stream), its copy keeps this much behind the furthest point read; the
// space before that is given back to the file system.
constexpr int64_t kKeptBehindRead = int64_t{128} << 20;
constexpr int64_t kReleaseStep = int64_t{16} << 20;

// An http(s) resource read through FFmpeg's I/O. A server that answers byte
// ranges is read wherever the demuxer asks; an answer that ends before the
// length it announced is asked for again from where it ended. A server that
// does not answer ranges can only send the body from its start: a thread of
// our own downloads the body into a private temporary file and the source
// reads that copy. While the demuxer opens, a read ahead of the download
// waits for it, so that a container whose index follows its data (an MP4 with
// its "moov" at the end) finds the index and can go back to its data - also
// when the server names no length and the end of the body comes only when it
// closes the connection. Once open, the copy is a file that grows as a
// recording does: the demuxer waits at its end while it grows, and a seek or a
// stop never waits for the network. A body cut before its announced length is
// an error where the copy ends, not the end of the media.
class UrlSource final : public vek::media::ByteSource {
public:
    static std::shared_ptr<UrlSource> Open(const std::string& url, HRESULT& error) {
        std::shared_ptr<UrlSource> source(new UrlSource(url));
        const int ret = source->Connect(source->m_io);
        if (ret < 0 || !source->m_io) {
            error = ResultOfConnect(ret);
            return nullptr;
        }
        // Negative when the server names no length.
        const int64_t length = avio_size(source->m_io);
        // Without a place for the copy the body is still read once, as a stream.
        if (!(source->m_io->seekable & AVIO_SEEKABLE_NORMAL)) source->StartDownload(length < 0 ? -1 : length);
        return source;
    }
    ~UrlSource() override {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        avio_closep(&m_io);
        if (m_copy >= 0) ::close(m_copy);
    }

    // True when the body is read from a downloaded copy.
    bool Downloads() const { return m_copy >= 0; }
    // The server answered, but its body broke off (shorter than announced, a
    // dropped connection, a time-out in the middle) before the demuxer had
    // what it read.
    bool TransferBroke() {
        if (m_readFailed) return true;
        std::lock_guard<std::mutex> lock(m_lock);
        return m_finished && m_failed;
    }
    // The demuxer has opened (or failed to): reads stop waiting for the download.
    void OpeningDone() { m_opening = false; }

    int64_t ReadAt(int64_t offset, void* buffer, size_t size) override {
        if (offset < 0) return -1;
        if (m_copy < 0) return ReadDirect(offset, buffer, size);
        int64_t have = 0;
        bool failed = false;
        bool finished = false;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            if (m_opening) m_progress.wait(lock, [&] { return m_downloaded > offset || m_finished; });
            have = m_downloaded;
            failed = m_failed;
            finished = m_finished;
        }
        // Given back to the file system: gone for good.
        if (offset < m_released) return -1;
        // A body that ended early: what it did not bring is an error, not the end of the media.
        if (offset >= have) return failed && (m_length < 0 || offset < m_length) ? -1 : 0;
        const size_t want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(size), have - offset));
        size_t done = 0;
        while (done < want) {
            const ssize_t n = ::pread(m_copy, static_cast<char*>(buffer) + done, want - done,
                                      offset + static_cast<int64_t>(done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return done ? static_cast<int64_t>(done) : -1;
            done += static_cast<size_t>(n);
        }
        if (m_length < 0 && !finished && !m_opening) ReleaseBehind(offset + static_cast<int64_t>(done));
        return static_cast<int64_t>(done);
    }
    int64_t Length() override {
        if (m_copy >= 0) {
            if (m_opening) return m_length;
            std::lock_guard<std::mutex> lock(m_lock);
            return m_downloaded;
        }
        std::lock_guard<std::mutex> lock(m_lock);
        const int64_t size = avio_size(m_io);
        return size >= 0 ? size : -1;
    }
    bool LengthMayGrow() override {
        if (m_copy < 0 || m_opening) return false;
        std::lock_guard<std::mutex> lock(m_lock);
        return !m_finished;
    }
    bool Seekable() override {
        if (m_copy >= 0) return true;
        std::lock_guard<std::mutex> lock(m_lock);
        return m_io->seekable != 0;
    }
    std::string NameHint() override { return m_url; }

private:
    explicit UrlSource(std::string url) : m_url(std::move(url)) {}

    // The source's own stop, or a cancel of the open that made it (a close
    // of the window while the open still waits for the server).
    static int Interrupted(void* self) {
        auto* source = static_cast<UrlSource*>(self);
        return source->m_stop.load() || source->m_openWatch.Cancelled() ? 1 : 0;
    }

    // What a failed connection tells the graph: the server's error status,
    // no connection at all, a cancel, or a failure of no known kind.
    static HRESULT ResultOfConnect(int ret) {
        switch (ret) {
        case AVERROR(ENOENT):
        case AVERROR_HTTP_NOT_FOUND:
            return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        case AVERROR_HTTP_BAD_REQUEST:
            return HTTP_E_STATUS_BAD_REQUEST;
        case AVERROR_HTTP_UNAUTHORIZED:
            return HTTP_E_STATUS_DENIED;
        case AVERROR_HTTP_FORBIDDEN:
            return HTTP_E_STATUS_FORBIDDEN;
        case AVERROR_HTTP_OTHER_4XX:
            return HTTP_E_STATUS_UNEXPECTED_CLIENT_ERROR;
        case AVERROR_HTTP_SERVER_ERROR:
            return HTTP_E_STATUS_UNEXPECTED_SERVER_ERROR;
        case AVERROR(ECONNREFUSED):
        case AVERROR(EHOSTUNREACH):
        case AVERROR(ENETUNREACH):
            return INET_E_CANNOT_CONNECT;
        case AVERROR(ETIMEDOUT):
            return INET_E_CONNECTION_TIMEOUT;
        case AVERROR_EXIT:
            return E_ABORT;
        default:
            return HRESULT_FROM_WIN32(ERROR_OPEN_FAILED);
        }
    }

    // Opens a connection to the resource, its body read from the start.
    int Connect(AVIOContext*& io) {
        AVDictionary* options = nullptr;
        av_dict_set(&options, "tls_verify", "1", 0);
        av_dict_set(&options, "ca_file", "/etc/ssl/certs/ca-certificates.crt", 0);
        av_dict_set(&options, "rw_timeout", "15000000", 0); // a server gone quiet fails a read
        const AVIOInterruptCB interrupt{&UrlSource::Interrupted, this};
        const int ret = avio_open2(&io, m_url.c_str(), AVIO_FLAG_READ, &interrupt, &options);
        av_dict_free(&options);
        return ret;
    }

    // A read from a server that answers ranges (or, without a copy, from the
    // one pass over the body).
    int64_t ReadDirect(int64_t offset, void* buffer, size_t size) {
        std::lock_guard<std::mutex> lock(m_lock);
        for (int fruitless = 0;;) {
            if (offset != avio_tell(m_io) && avio_seek(m_io, offset, SEEK_SET) < 0) return -1;
            const int n = avio_read(m_io, static_cast<unsigned char*>(buffer),
                                    static_cast<int>(std::min<size_t>(size, INT_MAX)));
            if (n > 0) return n;
            if (m_stop || n == AVERROR_EXIT) return -1;
            const int64_t length = avio_size(m_io);
            if (length < 0) {
                // Without a length the body ends when the server closes the
                // connection, which FFmpeg reports as an early end.
                if (n == 0 || n == AVERROR_EOF || n == AVERROR(EIO)) return 0;
                m_readFailed = true;
                return -1;
            }
            if (offset >= length) return 0;
            // The connection ended before the body did: ask for the rest where
            // the server can send it from there.
            if (!(m_io->seekable & AVIO_SEEKABLE_NORMAL) || ++fruitless > kMaxFruitlessResumes) {
                m_readFailed = true;
                return -1;
            }
            AVIOContext* again = nullptr;
            if (Connect(again) < 0 || !again) {
                m_readFailed = true;
                return -1;
            }
            if (avio_size(again) != length || !(again->seekable & AVIO_SEEKABLE_NORMAL)) {
                avio_closep(&again); // no longer the same resource
                m_readFailed = true;
                return -1;
            }
            avio_closep(&m_io);
            m_io = again;
        }
    }

    // Gives the copy's space before the window kept behind `readTo` back to
    // the file system. Called from reads, which the demuxer makes one at a time.
    void ReleaseBehind(int64_t readTo) {
        m_readTo = std::max(m_readTo, readTo);
        const int64_t upTo = (m_readTo - kKeptBehindRead) / kReleaseStep * kReleaseStep;
        if (upTo <= m_released) return;
        if (::fallocate(m_copy, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, m_released, upTo - m_released) == 0)
            m_released = upTo;
    }

    // Makes the copy (a file with no name, gone with its descriptor) and starts
    // the thread that fills it; false leaves the source a plain stream. A
    // negative length: the body ends when the connection does.
    bool StartDownload(int64_t length) {
        std::error_code failure;
        std::string pattern = std::filesystem::temp_directory_path(failure).string();
        if (failure || pattern.empty()) pattern = "/tmp";
        pattern += "/vek-download-XXXXXX";
        const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0) return false;
        ::unlink(pattern.c_str());
        m_copy = fd;
        m_length = length;
        try {
            m_thread = std::thread([this] { Download(); });
        } catch (const std::system_error&) {
            ::close(m_copy);
            m_copy = -1;
            return false;
        }
        return true;
    }

    // The download thread: the only user of the I/O context once it runs.
    void Download() {
        std::vector<unsigned char> piece(64 * 1024);
        int64_t at = 0;
        bool failed = false;
        bool ended = false;
        while (m_length < 0 || at < m_length) {
            const int n = avio_read_partial(m_io, piece.data(), static_cast<int>(piece.size()));
            if (n <= 0) {
                // Without a length, the connection closing is the end of the body
                // (FFmpeg calls it an early end); a time-out or a reset is not.
                ended = m_length < 0 && (n == 0 || n == AVERROR_EOF || n == AVERROR(EIO));
                break;
            }
            size_t written = 0;
            while (written < static_cast<size_t>(n)) {
                const ssize_t w = ::pwrite(m_copy, piece.data() + written, static_cast<size_t>(n) - written,
                                           at + static_cast<int64_t>(written));
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) break;
                written += static_cast<size_t>(w);
            }
            if (written < static_cast<size_t>(n)) {
                failed = true; // the disk is full
                break;
            }
            at += n;
            {
                std::lock_guard<std::mutex> lock(m_lock);
                m_downloaded = at;
            }
            m_progress.notify_all();
        }
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_finished = true;
            m_failed = failed || (m_length < 0 ? !ended : at < m_length);
        }
        m_progress.notify_all();
    }

    AVIOContext* m_io = nullptr;
    std::string m_url;
    std::mutex m_lock;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_readFailed{false};
    // The cancel tokens of the thread that opened the source.
    vek::core::CancelWatch m_openWatch;
    std::atomic<bool> m_opening{true};
    // The downloaded copy (-1 when the resource is read directly).
    int m_copy = -1;
    int64_t m_length = 0; // of the body; -1 when the server named none
    // Of the reads (one at a time): the furthest byte read of the copy and
    // where the part of it still kept begins.
    int64_t m_readTo = 0;
    int64_t m_released = 0;
    std::thread m_thread;
    std::condition_variable m_progress;
    int64_t m_downloaded = 0; // under m_lock, as the two below
    bool m_finished = false;
    bool m_failed = false;
};

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    const size_t n = std::strlen(prefix);
    if (text.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

// "%20" and the like in a file:// URL.
std::string UnescapeUrlPath(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

} // namespace

CFeedmillSource::CFeedmillSource(LPCTSTR pName, LPUNKNOWN pUnk, REFCLSID clsid)
    : CDemuxFilter(pName, pUnk, clsid) {}

CFeedmillSource::~CFeedmillSource() {
    CloseSource();
}

CUnknown* CALLBACK CFeedmillSource::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
    auto* filter = new (std::nothrow) CFeedmillSource(NAME("Feedmill Source"), pUnk, CLSID_FeedmillSource);
    if (!filter && phr) *phr = E_OUTOFMEMORY;
    return filter;
}

STDMETHODIMP CFeedmillSource::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IFileSourceFilter) return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
    if (riid == IID_IFeedmillControl) return GetInterface(static_cast<IFeedmillControl*>(this), ppv);
    return CDemuxFilter::NonDelegatingQueryInterface(riid, ppv);
}

bool CFeedmillSource::AnyPinConnected() {
    for (int i = 0, n = GetPinCount(); i < n; ++i) {
        CBasePin* pin = GetPin(i);
        if (pin && pin->IsConnected()) return true;
    }
    return false;
}

STDMETHODIMP CFeedmillSource::Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) {
    CheckPointer(pszFileName, E_POINTER);
    CAutoLock lock(FilterLock());
    if (!IsStopped()) return VFW_E_WRONG_STATE;
    if (AnyPinConnected()) return E_UNEXPECTED;
    const std::string name = vek::text::WideToUtf8(pszFileName);
    if (name.empty()) return E_INVALIDARG;

    HRESULT error = E_FAIL;
    std::shared_ptr<vek::media::ByteSource> source;
    vek::media::DemuxerOptions options;
    std::shared_ptr<UrlSource> url;
    if (StartsWithNoCase(name, "http://") || StartsWithNoCase(name, "https://")) {
        url = UrlSource::Open(name, error);
        source = url;
        if (url && url->Downloads()) options.growWaitMs = kGrowWaitMs;
    } else {
        const std::string path = StartsWithNoCase(name, "file://") ? UnescapeUrlPath(name.substr(7)) : name;
        source = LocalFileSource::Open(path, error);
        options.growWaitMs = kGrowWaitMs;
    }
    if (!source) return error;
    HRESULT hr = OpenSource(source, options);
    if (url) url->OpeningDone();
    if (FAILED(hr)) {
        m_path.clear();
        // What no demuxer could read because the server's body broke off is
        // a failed download, not a file of an unknown kind.
        if (url && hr != E_ABORT && url->TransferBroke()) hr = INET_E_DOWNLOAD_FAILURE;
        return hr;
    }
    m_path = pszFileName;
    m_haveLoadType = pmt != nullptr;
    if (pmt)
        m_loadType = *pmt;
    else
        m_loadType = CMediaType();
    return S_OK;
}

STDMETHODIMP CFeedmillSource::GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) {
    CheckPointer(ppszFileName, E_POINTER);
    CAutoLock lock(FilterLock());
    *ppszFileName = nullptr;
    if (!m_path.empty()) {
        const size_t bytes = (m_path.size() + 1) * sizeof(WCHAR);
        *ppszFileName = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
        if (!*ppszFileName) return E_OUTOFMEMORY;
        std::memcpy(*ppszFileName, m_path.c_str(), bytes);
    }
    if (pmt) {
        if (m_haveLoadType) return CopyMediaType(pmt, &m_loadType);
        *pmt = AM_MEDIA_TYPE{};
    }
    return S_OK;
}

STDMETHODIMP CFeedmillSource::SetSeekMode(int /*mode*/) {
    // A seek's own flags say where it lands (see the interface), wherever it
    // comes from.
    return S_OK;
}

STDMETHODIMP CFeedmillSource::SetCachedIndexRebuilding(int enable) {
    SetIndexRebuilding(enable != 0);
    return S_OK;
}

STDMETHODIMP CFeedmillSource::GetRotation(int stream, int* degrees) {
    CheckPointer(degrees, E_POINTER);
    CAutoLock lock(FilterLock());
    if (!IsSourceOpen()) return E_UNEXPECTED;
    int value = 0;
    if (!VideoRotation(stream, value)) return E_INVALIDARG;
    *degrees = value;
    return S_OK;
}

STDMETHODIMP CFeedmillSource::SetAlbumArtDisabled(int disable) {
    SetAttachedPictures(disable == 0);
    return S_OK;
}
