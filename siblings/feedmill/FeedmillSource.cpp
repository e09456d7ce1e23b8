#include "siblings/feedmill/FeedmillSource.h"

#include "platform/com/ComRuntime.h"
#include "platform/text/TextConv.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
}

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A local file is taken to be still written while it changed this recently.
constexpr std::chrono::milliseconds kQuietTime{1500};
// At the end of a growing file one read waits this long for more data.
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

// An http(s) resource read through FFmpeg's I/O, seeking with ranges where the server allows.
class UrlSource final : public vek::media::ByteSource {
public:
    static std::shared_ptr<UrlSource> Open(const std::string& url, HRESULT& error) {
        AVDictionary* options = nullptr;
        av_dict_set(&options, "tls_verify", "1", 0);
        av_dict_set(&options, "ca_file", "/etc/ssl/certs/ca-certificates.crt", 0);
        av_dict_set(&options, "rw_timeout", "15000000", 0); // a server gone quiet fails a read
        AVIOContext* io = nullptr;
        const int ret = avio_open2(&io, url.c_str(), AVIO_FLAG_READ, nullptr, &options);
        av_dict_free(&options);
        if (ret < 0 || !io) {
            error = ret == AVERROR(ENOENT) || ret == AVERROR_HTTP_NOT_FOUND
                        ? HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)
                        : HRESULT_FROM_WIN32(ERROR_OPEN_FAILED);
            return nullptr;
        }
        return std::shared_ptr<UrlSource>(new UrlSource(io, url));
    }
    ~UrlSource() override { avio_closep(&m_io); }

    int64_t ReadAt(int64_t offset, void* buffer, size_t size) override {
        std::lock_guard<std::mutex> lock(m_lock);
        if (offset != avio_tell(m_io) && avio_seek(m_io, offset, SEEK_SET) < 0) return -1;
        const int n = avio_read(m_io, static_cast<unsigned char*>(buffer),
                                static_cast<int>(std::min<size_t>(size, INT_MAX)));
        if (n == AVERROR_EOF) return 0;
        return n < 0 ? -1 : n;
    }
    int64_t Length() override {
        std::lock_guard<std::mutex> lock(m_lock);
        const int64_t size = avio_size(m_io);
        return size >= 0 ? size : -1;
    }
    bool Seekable() override {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_io->seekable != 0;
    }
    std::string NameHint() override { return m_url; }

private:
    UrlSource(AVIOContext* io, std::string url) : m_io(io), m_url(std::move(url)) {}
    AVIOContext* m_io;
    std::string m_url;
    std::mutex m_lock;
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
    if (StartsWithNoCase(name, "http://") || StartsWithNoCase(name, "https://")) {
        source = UrlSource::Open(name, error);
    } else {
        const std::string path = StartsWithNoCase(name, "file://") ? UnescapeUrlPath(name.substr(7)) : name;
        source = LocalFileSource::Open(path, error);
        options.growWaitMs = kGrowWaitMs;
    }
    if (!source) return error;
    const HRESULT hr = OpenSource(source, options);
    if (FAILED(hr)) {
        m_path.clear();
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

STDMETHODIMP CFeedmillSource::SetSeekMode(int mode) {
    SetKeyFrameSeeking(mode == 0);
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
