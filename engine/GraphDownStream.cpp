// The progressive-download graph.

#include "engine/GraphDownStream.h"

#include "app/RegisteredMessages.h"
#include "common/AviReader.h"
#include "engine/AsyncReader.h"
#include "engine/AsyncStreams.h"
#include "filters/ynf/YHttpCacheFile.h"
#include "platform/text/TextConv.h"

#include <algorithm>
#include <cwctype>
#include <new>

using vek::ComPtr;
using vek::ynf::YHttpCacheFile;

namespace graphdownstream {

bool StartsWithNoCase(const std::wstring& text, const wchar_t* prefix) {
    for (size_t i = 0; prefix[i]; ++i)
        if (i >= text.size() || static_cast<wchar_t>(std::towlower(text[i])) != prefix[i]) return false;
    return true;
}

// The cache file as a byte stream of the resource's whole length, of which
// only the downloaded part can be read: a read at the end of that part comes
// back short, and the splitter waits there for more.
class DownloadStream final : public CAsyncStream {
public:
    explicit DownloadStream(std::shared_ptr<YHttpCacheFile> file) : m_file(std::move(file)) {}

    HRESULT SetPointer(LONGLONG position) override {
        if (position < 0) return S_FALSE;
        CAutoLock lock(&m_lock);
        m_position = position;
        return S_OK;
    }
    HRESULT Read(BYTE* buffer, DWORD bytes, BOOL, DWORD* read) override {
        CAutoLock lock(&m_lock);
        DWORD got = 0;
        const int64_t room = m_file->GetDownloadedEnd() - m_position;
        if (room > 0 && buffer) {
            const DWORD want = static_cast<DWORD>(std::min<int64_t>(bytes, room));
            if (m_file->Seek(static_cast<uint64_t>(m_position)) == static_cast<uint64_t>(m_position))
                got = m_file->Read(buffer, want);
        }
        m_position += got;
        if (read) *read = got;
        return got == bytes ? S_OK : S_FALSE;
    }
    LONGLONG Size(LONGLONG* available) override {
        const int64_t end = m_file->GetDownloadedEnd();
        const int64_t total = m_file->GetTotalLength();
        if (available) *available = end;
        if (total > 0) return std::max(total, end);
        // A server that names no length: the file may grow while the download runs.
        return m_file->DownloadRunning() ? end + 1 : end;
    }
    DWORD Alignment() override { return 1; }
    void Lock() override { m_lock.Lock(); }
    void Unlock() override { m_lock.Unlock(); }

private:
    CCritSec m_lock;
    std::shared_ptr<YHttpCacheFile> m_file;
    LONGLONG m_position = 0;
};

// The reader owns its stream: the stream goes after the reader's worker.
struct DownloadStreamHolder {
    std::unique_ptr<DownloadStream> stream;
};

class DownloadReader final : private DownloadStreamHolder, public CStreamReaderBase {
public:
    DownloadReader(std::unique_ptr<DownloadStream> stream, HRESULT* phr)
        : DownloadStreamHolder{std::move(stream)},
          CStreamReaderBase(NAME("Quindle Download Stream"), DownloadStreamHolder::stream.get(), MEDIASUBTYPE_Avi,
                            phr) {}
};

// The length an AVI's headers declare (100 ns), from the part of the file
// there is; 0 when they declare none. The splitter takes the length of a file
// without its index from the bytes it sees, which are only the first of them.
LONGLONG DeclaredAviDuration(const std::wstring& cacheFile) {
    CAviReader avi;
    avi.Open(cacheFile, 0, 1); // a cut-off file fails after its headers
    const CAviReader::StreamHeader& video = avi.videoHeader;
    if (video.fccType == 0x73646976 /* "vids" */ && video.rate > 0 && video.length > 0)
        return static_cast<LONGLONG>(static_cast<double>(video.length) * video.scale / video.rate * 1e7);
    const CAviReader::MainHeader& main = avi.mainHeader;
    if (main.fcc == 0x68697661 /* "avih" */ && main.totalFrames > 0)
        return static_cast<LONGLONG>(main.totalFrames) * main.microSecPerFrame * 10;
    return 0;
}

} // namespace graphdownstream

CGraphDownStream::CGraphDownStream(IGraphHost* mainWnd, CGlobalSetting* setting) : CGraphStandard(mainWnd, setting) {
    m_nGraphKind = GraphKindDownStream;
}

CGraphDownStream::~CGraphDownStream() {
    StopDownload();
}

bool CGraphDownStream::IsDownloadUrl(const std::wstring& path) {
    using graphdownstream::StartsWithNoCase;
    return StartsWithNoCase(path, L"http://") || StartsWithNoCase(path, L"https://") ||
           StartsWithNoCase(path, L"avis://");
}

std::shared_ptr<YHttpCacheFile> CGraphDownStream::CurrentDownload() const {
    std::lock_guard lock(m_downloadLock);
    return m_download;
}

void CGraphDownStream::StopDownload() {
    std::shared_ptr<YHttpCacheFile> old;
    {
        std::lock_guard lock(m_downloadLock);
        ++m_closeGeneration;
        old = std::move(m_download);
    }
    // Ends the download thread (and an open's wait for the first reply); the
    // cache file goes with the last holder, the reader of a graph being closed.
    if (old) old->StopDownload();
    m_waitingForData = false;
    m_declaredDuration = 0;
}

void CGraphDownStream::CloseGraph() {
    StopDownload();
    CGraphStandard::CloseGraph();
}

HRESULT CGraphDownStream::OpenMedia(const wchar_t* path, int option) {
    if (!path || std::wcslen(path) > kMaxMediaPath || !IsDownloadUrl(path)) return -1;
    std::wstring url = path;
    if (graphdownstream::StartsWithNoCase(url, L"avis://")) url = L"http" + url.substr(4);
    ComPtr<IGraphBuilder> graph = GetGraph();
    if (!graph) return -2;
    auto download = std::make_shared<YHttpCacheFile>();
    uint64_t generation;
    {
        std::lock_guard lock(m_downloadLock);
        generation = m_closeGeneration.load();
        m_download = download;
    }
    m_waitingForData = false;
    m_failureReported = false;
    auto closed = [&] { return m_closeGeneration.load() != generation; };
    SetPlaybackStateFor(graph.Get(), PlaybackOpening, 0);
    // Waits on this thread until the first reply is in the cache file, the
    // download has ended or a close stopped it.
    const std::string narrow = vek::text::WideToUtf8(url);
    const BOOL started = download->OpenUrl(narrow.c_str(), 0);
    if (closed()) return -2;
    if (!started || download->GetDownloadedEnd() <= 0) {
        StopDownload();
        return 81;
    }
    m_declaredDuration = graphdownstream::DeclaredAviDuration(vek::text::Utf8ToWide(download->Name()));
    HRESULT hr = S_OK;
    auto* reader = new (std::nothrow)
        graphdownstream::DownloadReader(std::make_unique<graphdownstream::DownloadStream>(download), &hr);
    if (!reader) return 81;
    ComPtr<IBaseFilter> filter;
    reader->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(filter.GetAddressOf()));
    if (!filter) {
        delete reader;
        return 81;
    }
    reader->SetFileName(path);
    ApplyVideoFilterSettings();
    ApplyPresenterSettings();
    ApplyAudioFilterSettings();
    m_addingSource = true;
    SetSourceSlot(m_fileReader, filter);
    {
        OutsideSubtitleSuppression suppress(*this, m_pSetting && m_pSetting->bBlockOutsideSubFilters);
        hr = graph->AddFilter(filter.Get(), L"Quindle Download Stream");
        if (SUCCEEDED(hr)) hr = RenderAllOutputs(filter.Get());
    }
    m_addingSource = false;
    if (closed() || hr == E_ABORT) return -2;
    if (FAILED(hr)) return 81;
    return CGraphMain::OpenMedia(path, option);
}

LONGLONG CGraphDownStream::GetDuration() {
    const LONGLONG duration = CGraphStandard::GetDuration();
    if (duration <= 0 && m_nState.load() < PlaybackStopped) return duration;
    return std::max(duration, m_declaredDuration.load());
}

LONGLONG CGraphDownStream::GetAvailableDuration() {
    const LONGLONG duration = GetDuration();
    std::shared_ptr<YHttpCacheFile> download = CurrentDownload();
    if (!download) return duration;
    const int64_t total = download->GetTotalLength();
    const int64_t end = download->GetDownloadedEnd();
    if (total <= 0 || end >= total) return duration;
    return static_cast<LONGLONG>(static_cast<double>(duration) * static_cast<double>(end) / static_cast<double>(total));
}

HRESULT CGraphDownStream::Play(bool run) {
    m_waitingForData = false;
    return CGraphStandard::Play(run);
}

void CGraphDownStream::PauseForData() {
    Play(false);
    m_waitingForData = HasDownload();
}

int CGraphDownStream::CheckDownload() {
    if (!HasDownload()) return 0;
    if (m_waitingForData.load()) {
        if (m_nState.load() != PlaybackPaused) {
            m_waitingForData = false;
        } else if (DownloadComplete() ||
                   GetAvailableDuration() - GetCurrentPosition() >= LONGLONG{kResumeAhead} * 10000000) {
            Play(true);
        }
    }
    if (DownloadFailed() && !m_failureReported.exchange(true)) {
        PostToMessageWindow(WM_VEK_PBERROR, kErrorDurationOver, 0);
        return 1;
    }
    return 0;
}

bool CGraphDownStream::HasDownload() const {
    return CurrentDownload() != nullptr;
}

bool CGraphDownStream::DownloadComplete() const {
    std::shared_ptr<YHttpCacheFile> download = CurrentDownload();
    if (!download) return false;
    const int64_t total = download->GetTotalLength();
    if (total <= 0) return !download->DownloadRunning();
    return download->GetDownloadedEnd() >= total;
}

bool CGraphDownStream::DownloadFailed() const {
    std::shared_ptr<YHttpCacheFile> download = CurrentDownload();
    if (!download || download->DownloadRunning()) return false;
    const int64_t total = download->GetTotalLength();
    return total > 0 && download->GetDownloadedEnd() < total;
}

int64_t CGraphDownStream::DownloadedBytes() const {
    std::shared_ptr<YHttpCacheFile> download = CurrentDownload();
    return download ? download->GetDownloadedEnd() : 0;
}
