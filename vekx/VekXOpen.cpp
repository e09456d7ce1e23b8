// Opening media: playlists behind Url, the choice of graph object, open and
// close, and frame captures.

#include "vekx/VekXCtrl.h"
#include "vekx/VekXModuleState.h"

#include "common/HttpGetFile.h"
#include "common/UrlFunctions.h"
#include "common/YXmp.h"
#include "engine/AsfFormat.h"
#include "engine/CheckMediaFormat.h"
#include "engine/GraphDownStream.h"
#include "engine/GraphStandard.h"
#include "engine/GraphStream.h"
#include "engine/VideoWnd.h"
#include "platform/core/Cancel.h"
#include "platform/core/Files.h"
#include "platform/core/Folders.h"
#include "platform/profile/Profile.h"
#include "platform/text/Format.h"
#include "platform/text/TextConv.h"

#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace vekxopen_impl {

// A downloaded playlist is read from memory; larger answers are no playlist.
constexpr int kPlaylistDownloadLimit = 4 * 1024 * 1024;
// A subtitle download larger than this is no subtitle.
constexpr int kSubtitleDownloadLimit = 16 * 1024 * 1024;

std::wstring Lower(std::wstring text) {
    std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towlower(c); });
    return text;
}

bool StartsWithNoCase(const std::wstring& text, std::wstring_view prefix) {
    return text.size() >= prefix.size() && Lower(text.substr(0, prefix.size())) == prefix;
}

std::wstring ExtensionOf(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"/\\");
    const size_t dot = path.rfind(L'.');
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return {};
    return Lower(path.substr(dot));
}

std::vector<uint8_t> ReadHead(const std::wstring& path, size_t size) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    std::vector<uint8_t> bytes(size);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    bytes.resize(static_cast<size_t>(in.gcount()));
    return bytes;
}

bool MatchAt(const std::vector<uint8_t>& bytes, size_t offset, std::string_view word) {
    if (offset + word.size() > bytes.size()) return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (std::tolower(bytes[offset + i]) != std::tolower(static_cast<unsigned char>(word[i]))) return false;
    return true;
}

bool IsAsxBytes(const std::vector<uint8_t>& bytes) {
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        for (size_t offset = 0; offset < 20; ++offset) {
            if (offset + 8 > bytes.size()) break;
            const std::wstring text = vek::text::Utf16LeToWide(bytes.data() + offset, 8);
            if (Lower(text) == L"<asx") return true;
        }
        return false;
    }
    for (size_t offset = 0; offset < 20; ++offset)
        if (MatchAt(bytes, offset, "<asx")) return true;
    return false;
}

bool IsReferenceBytes(const std::vector<uint8_t>& bytes) {
    for (size_t offset = 0; offset < 20; ++offset)
        if (MatchAt(bytes, offset, "[Reference]")) return true;
    return false;
}

bool IsUrlListBytes(const std::vector<uint8_t>& bytes) {
    return MatchAt(bytes, 0, "http://") || MatchAt(bytes, 0, "mms://") || MatchAt(bytes, 0, "mmst://");
}

// A new private file in the temporary folder, removed with the object.
class PrivateTempFile {
public:
    explicit PrivateTempFile(const char* suffix) {
        std::string pattern = (std::filesystem::temp_directory_path() / "vekx-XXXXXX").string() + suffix;
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        const int fd = mkstemps(buffer.data(), static_cast<int>(std::strlen(suffix)));
        if (fd >= 0) {
            ::close(fd);
            m_path = buffer.data();
        }
    }
    ~PrivateTempFile() {
        if (!m_path.empty()) {
            std::error_code ignored;
            std::filesystem::remove(m_path, ignored);
        }
    }
    PrivateTempFile(const PrivateTempFile&) = delete;
    PrivateTempFile& operator=(const PrivateTempFile&) = delete;
    bool Valid() const { return !m_path.empty(); }
    std::wstring Path() const { return vek::text::Utf8ToWide(m_path); }
    bool Write(const uint8_t* data, size_t size) {
        std::ofstream out(m_path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        return static_cast<bool>(out);
    }

private:
    std::string m_path;
};

bool ReadReferenceList(const std::wstring& path, std::vector<std::wstring>& list) {
    const size_t before = list.size();
    for (int i = 1;; ++i) {
        wchar_t value[4096] = {};
        const std::wstring key = vek::text::FormatPrintf(L"Ref%d", {i});
        GetPrivateProfileStringW(L"Reference", key.c_str(), L"", value, 4096, path.c_str());
        if (!value[0]) break;
        list.emplace_back(value);
    }
    return list.size() > before;
}

bool ReadAsxList(const std::wstring& path, std::vector<std::wstring>& list) {
    Yul::YXmp xml;
    if (!xml.LoadFile(path) || !xml.root) return false;
    const size_t before = list.size();
    const Yul::YXmpData* parent = xml.root.get();
    for (size_t i = 0; parent && i < parent->children.size(); ++i) {
        const Yul::YXmpData* node = parent->children[i].get();
        if (node->kind != Yul::XmpElement) continue;
        const std::wstring name = Lower(node->GetName());
        if (name == L"entry") {
            const Yul::YXmpData* ref = node->FindChild(L"ref", 1);
            if (!ref) continue;
            std::wstring address;
            for (const wchar_t* attribute : {L"href", L"HREF", L"Href"}) {
                std::wstring value;
                if (ref->GetAttribute(attribute, value) && !value.empty()) {
                    address = value;
                    break;
                }
            }
            if (!address.empty()) list.push_back(address);
        } else if (name == L"repeat") {
            // The walk goes on inside and never comes back out.
            parent = node;
            i = static_cast<size_t>(-1);
        }
    }
    return list.size() > before;
}

// A FIFO, a socket or a character device.
bool IsStreamFile(const std::wstring& path) {
    if (path.empty() || path[0] != L'/') return false;
    struct stat st {};
    return ::stat(vek::PathToNative(path).c_str(), &st) == 0 &&
           (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISCHR(st.st_mode));
}

} // namespace vekxopen_impl

bool CVekXCtrl::OpenPlaylist(const std::wstring& path, std::vector<std::wstring>& list) {
    using namespace vekxopen_impl;
    if (path.find(L'\0') != std::wstring::npos) return false;
    std::unique_ptr<PrivateTempFile> download;
    std::wstring local = path;
    if (StartsWithNoCase(path, L"http://")) {
        // The head first: most URLs name media, not lists.
        BYTE* head = nullptr;
        DWORD headSize = 0;
        if (!Yul::HttpGetFile(path.c_str(), nullptr, nullptr, nullptr, TRUE, L"HttpGetFile", 12, FALSE, &head, &headSize,
                         nullptr))
            return false;
        std::vector<uint8_t> bytes(head, head + headSize);
        delete[] head;
        if (!IsAsxBytes(bytes) && !IsReferenceBytes(bytes) && !IsUrlListBytes(bytes)) return false;
        BYTE* body = nullptr;
        DWORD bodySize = 0;
        if (!Yul::HttpGetFile(path.c_str(), nullptr, nullptr, nullptr, TRUE, L"HttpGetFile", kPlaylistDownloadLimit + 1,
                         FALSE, &body, &bodySize, nullptr))
            return false;
        std::unique_ptr<BYTE[]> owned(body);
        if (bodySize > static_cast<DWORD>(kPlaylistDownloadLimit)) return false;
        download = std::make_unique<PrivateTempFile>(".asx");
        if (!download->Valid() || !download->Write(body, bodySize)) return false;
        local = download->Path();
    } else {
        const std::wstring extension = ExtensionOf(path);
        if (extension != L".asx" && extension != L".asf") return false;
    }
    std::error_code error;
    if (!std::filesystem::is_regular_file(std::filesystem::path(local), error)) return false;
    const std::vector<uint8_t> head = ReadHead(local, 64);
    if (IsReferenceBytes(head)) return ReadReferenceList(local, list);
    if (IsAsxBytes(head)) return ReadAsxList(local, list);
    return false;
}

// The standard graph reads an AVI sent over the web by its http address.
static std::wstring CaptureAddress(const std::wstring& source) {
    if (vekxopen_impl::StartsWithNoCase(source, L"avis://")) return L"http" + source.substr(4);
    return source;
}

struct CVekXCtrl::PostedJob {
    std::mutex lock;
    HWND target = nullptr; // cleared when the answer is no longer wanted
    int id = 0;
    vek::core::CancelTokenPtr cancel = std::make_shared<vek::core::CancelToken>();

    // Runs `work` on a thread of its own under the job's cancel token, then
    // posts `message` with the id to the target, unless detached meanwhile.
    // The module stays loaded while the thread runs.
    static void Start(const std::shared_ptr<PostedJob>& job, UINT message, std::function<void()> work) {
        vekx::ModuleObjectCreated();
        std::thread([job, message, work = std::move(work)] {
            {
                vek::core::CancelScope scope(job->cancel);
                work();
            }
            {
                std::lock_guard guard(job->lock);
                if (job->target) PostMessageW(job->target, message, static_cast<WPARAM>(job->id), 0);
            }
            vekx::ModuleObjectDestroyed();
        }).detach();
    }
    // The work's network waits end and its answer is dropped.
    void Detach() {
        cancel->Cancel();
        std::lock_guard guard(lock);
        target = nullptr;
    }
};

struct CVekXCtrl::UrlJob : PostedJob {
    std::wstring first; // the list's first entry; empty when the address is no list
};

UINT CVekXCtrl::UrlDoneMessage() {
    static const UINT message = RegisterWindowMessageW(L"VEKX_URL_DONE");
    return message;
}

bool CVekXCtrl::StartUrlJob(const std::wstring& url) {
    if (!vekxopen_impl::StartsWithNoCase(url, L"http://")) return false;
    // Before the control has its window the address is only kept: its
    // creation puts it again.
    if (!m_hWnd) return true;
    auto job = std::make_shared<UrlJob>();
    job->target = m_hWnd;
    job->id = ++m_urlRequestId;
    m_urlJob = job;
    PostedJob::Start(job, UrlDoneMessage(), [job, url] {
        std::vector<std::wstring> list;
        const bool found = OpenPlaylist(url, list) && !list.empty();
        std::lock_guard guard(job->lock);
        if (found) job->first = list.front();
    });
    return true;
}

void CVekXCtrl::DetachUrlJob() {
    m_openAfterUrl = m_playAfterUrl = false;
    if (!m_urlJob) return;
    m_urlJob->Detach();
    m_urlJob.reset();
}

void CVekXCtrl::OnUrlDone(int id) {
    if (!m_urlJob || m_urlJob->id != id) return;
    std::wstring first;
    {
        std::lock_guard guard(m_urlJob->lock);
        first.swap(m_urlJob->first);
        m_urlJob->target = nullptr;
    }
    m_urlJob.reset();
    TakeCheckedUrl(first);
}

struct CVekXCtrl::CompanionJob : PostedJob {
    std::unique_ptr<vekxopen_impl::PrivateTempFile> file; // removed with the job
    bool fetched = false;
};

UINT CVekXCtrl::CompanionDoneMessage() {
    static const UINT message = RegisterWindowMessageW(L"VEKX_COMPANION_DONE");
    return message;
}

void CVekXCtrl::StartCompanionJob(const std::wstring& media) {
    DetachCompanionJob();
    if (!m_hWnd) return;
    auto job = std::make_shared<CompanionJob>();
    job->target = m_hWnd;
    job->id = ++m_companionRequestId;
    m_companionJob = job;
    PostedJob::Start(job, CompanionDoneMessage(), [job, media] {
        auto file = std::make_unique<vekxopen_impl::PrivateTempFile>(".smi");
        const bool fetched = file->Valid() && Yul::FetchCompanionSami(media, file->Path());
        std::lock_guard guard(job->lock);
        job->file = std::move(file);
        job->fetched = fetched;
    });
}

void CVekXCtrl::DetachCompanionJob() {
    if (!m_companionJob) return;
    m_companionJob->Detach();
    m_companionJob.reset();
}

void CVekXCtrl::OnCompanionDone(int id) {
    if (!m_companionJob || m_companionJob->id != id) return;
    const std::shared_ptr<CompanionJob> job = std::move(m_companionJob);
    bool fetched = false;
    {
        std::lock_guard guard(job->lock);
        fetched = job->fetched;
        job->target = nullptr;
    }
    // The provider reads the whole file; the file goes with the job.
    if (fetched) OpenSubtitleUrl(job->file->Path());
}

struct CVekXCtrl::SubtitleJob : PostedJob {
    std::wstring url;
    // The download, removed with the job; none when it failed.
    std::unique_ptr<vekxopen_impl::PrivateTempFile> file;
};

UINT CVekXCtrl::SubtitleDoneMessage() {
    static const UINT message = RegisterWindowMessageW(L"VEKX_SUBTITLE_DONE");
    return message;
}

void CVekXCtrl::StartSubtitleJob(const std::wstring& url) {
    DetachSubtitleJob();
    auto job = std::make_shared<SubtitleJob>();
    job->url = url;
    job->id = ++m_subtitleRequestId;
    // The download goes to a new private file, never to a name the URL picks.
    auto work = [job] {
        BYTE* body = nullptr;
        DWORD size = 0;
        std::unique_ptr<vekxopen_impl::PrivateTempFile> file;
        if (Yul::HttpGetFile(job->url.c_str(), nullptr, nullptr, nullptr, TRUE, L"HttpGetFile",
                             vekxopen_impl::kSubtitleDownloadLimit + 1, FALSE, &body, &size, nullptr)) {
            std::unique_ptr<BYTE[]> owned(body);
            file = std::make_unique<vekxopen_impl::PrivateTempFile>("");
            if (size > static_cast<DWORD>(vekxopen_impl::kSubtitleDownloadLimit) || !file->Valid() ||
                !file->Write(body, size))
                file.reset();
        }
        std::lock_guard guard(job->lock);
        job->file = std::move(file);
    };
    if (!m_hWnd) {
        work();
        LoadSubtitleFile(job->file ? job->file->Path() : url);
        return;
    }
    job->target = m_hWnd;
    m_subtitleJob = job;
    PostedJob::Start(job, SubtitleDoneMessage(), std::move(work));
}

void CVekXCtrl::DetachSubtitleJob() {
    if (!m_subtitleJob) return;
    m_subtitleJob->Detach();
    m_subtitleJob.reset();
}

void CVekXCtrl::OnSubtitleDone(int id) {
    if (!m_subtitleJob || m_subtitleJob->id != id) return;
    const std::shared_ptr<SubtitleJob> job = std::move(m_subtitleJob);
    std::wstring path = job->url; // a failed download leaves the address itself
    {
        std::lock_guard guard(job->lock);
        if (job->file) path = job->file->Path();
        job->target = nullptr;
    }
    // The provider reads the whole file; the file goes with the job.
    LoadSubtitleFile(path);
}

void CVekXCtrl::OpenAsfCaptions(const std::wstring& path) {
    // Windows Media files carry their captions as script commands in the
    // header; they are read as SAMI, and the file goes once the provider has it.
    AsfCaptionFile captions;
    if (captions.Create(path)) OpenSubtitleUrl(captions.Path());
}

CGraphMain* CVekXCtrl::GraphFor(int code, const std::wstring& path, bool capture) {
    if (capture) {
        if (code == MediaFormat::ServiceLink) return m_graphStream.get();
        return m_graphStandard.get();
    }
    // An AVI on a web server plays while it downloads.
    if (code == MediaFormat::AviNetwork && CGraphDownStream::IsDownloadUrl(path)) return m_graphDownStream.get();
    if (IsStreamSourceCode(code)) return m_graphStream.get();
    return m_graphStandard.get();
}

bool CVekXCtrl::PrepareGraph(const std::wstring& path, int* code, bool capture) {
    bool network = false;
    *code = CheckMediaFormat(path, &network);
    m_openCode = *code;
    m_current = GraphFor(*code, path, capture);
    if (*code == MediaFormat::EmptyFile) {
        m_current = m_graphStandard.get();
        return false;
    }
    if (m_video && m_video->m_hWnd) m_video->AttachGraph(m_current);
    return m_current->CreateGraph(*code, m_video && m_video->m_hWnd ? m_video.get() : nullptr, this);
}

struct CVekXCtrl::OpenJob : PostedJob {
    std::wstring url;
    // The container's thread's: what the open does when it is done.
    std::wstring subtitleUrl;
    bool play = false;
    // A capture's open: the frame it takes when it is done.
    bool capture = false;
    std::wstring captureTarget;
    long captureSeconds = 0;
    CVideoWnd* video = nullptr;
    // Written by the job's thread before `ended`, read after it.
    int code = MediaFormat::NotRecognised;
    CGraphMain* graph = nullptr;
    bool created = false;
    HRESULT result = -1;
    // The job's thread has left the graph objects and the control.
    std::atomic<bool> ended{false};
};

bool CVekXCtrl::OpenMedia(const std::wstring& url, const std::wstring& subtitleUrl, bool play) {
    // The same address asked for again while it opens: a play waits for the open.
    if (m_openJob && !m_openJob->capture && url == m_openJob->url) {
        m_openJob->play = m_openJob->play || play;
        return true;
    }
    if (m_current && m_current->GetPlaybackState() == PlaybackOpening) return false;
    CloseMedia();
    // A path the engine cannot take whole is refused here rather than cut.
    if (url.empty() || url.find(L'\0') != std::wstring::npos || url.size() > kMaxMediaPath) return false;
    // A FIFO, a socket or a device is no media file: opening it waits for its other end.
    if (vekxopen_impl::IsStreamFile(url)) return false;
    // The address put into Url is still being checked: the open is made when it answers.
    if (m_urlJob && url == m_url) {
        m_openAfterUrl = true;
        m_playAfterUrl = play;
        return true;
    }
    // The container's thread never waits for a server.
    if (IsNetworkUrl(url) && m_hWnd) {
        StartOpenJob(url, subtitleUrl, play);
        return true;
    }
    AddRef();
    int code = 0;
    bool ok = PrepareGraph(url, &code, false);
    if (ok) {
        m_mediaPath = url;
        const HRESULT result = m_current->OpenMedia(url.c_str(), 0);
        if (result != 0) {
            if (result != -2) CloseMedia();
            ok = false;
        }
    }
    if (ok) FinishOpen(url, subtitleUrl, code, play);
    Release();
    return ok;
}

void CVekXCtrl::FinishOpen(const std::wstring& url, const std::wstring& subtitleUrl, int code, bool play) {
    HookEmbeddedSubtitles();
    std::wstring subtitle = subtitleUrl;
    if (subtitle.empty()) subtitle = m_current->GetMediaSubtitle(url.c_str());
    if (!subtitle.empty())
        OpenSubtitleUrl(subtitle);
    else if (code == MediaFormat::AviNetwork)
        StartCompanionJob(url);
    else if (code == MediaFormat::AsfIndexed || code == MediaFormat::AsfUnindexed)
        OpenAsfCaptions(url);
    else if (m_embedded)
        AttachSubtitle(m_embedded); // the media's own text streams
    // The size pair applies to the new video's width.
    SetSubtitleFontSize(m_subSizeFlag, m_subSizeDivisor);
    ApplyMessageTarget(m_messageTarget);
    LayoutVideo();
    if (m_settings.bMute)
        m_current->SetVolume(0, false);
    else
        m_current->SetVolume(m_settings.nVolume, false);
    if (play) m_current->Play(true);
    m_noVideo = !m_current->HasVideo();
    if (m_hWnd) ::InvalidateRect(m_hWnd, nullptr, TRUE);
    if (!IsNetworkUrl(url) && vekxopen_impl::ExtensionOf(url) != L".vek") {
        const size_t slash = url.find_last_of(L"/\\");
        if (slash != std::wstring::npos) m_settings.sRecentFolder = url.substr(0, slash + 1);
    }
}

UINT CVekXCtrl::OpenDoneMessage() {
    static const UINT message = RegisterWindowMessageW(L"VEKX_OPEN_DONE");
    return message;
}

void CVekXCtrl::StartOpenJob(const std::wstring& url, const std::wstring& subtitleUrl, bool play) {
    auto job = std::make_shared<OpenJob>();
    job->url = url;
    job->subtitleUrl = subtitleUrl;
    job->play = play;
    m_openJob = job;
    RunOpenJob();
}

void CVekXCtrl::StartCaptureOpenJob(const std::wstring& source, const std::wstring& target, long seconds) {
    auto job = std::make_shared<OpenJob>();
    job->url = source;
    job->capture = true;
    job->captureTarget = target;
    job->captureSeconds = seconds;
    m_openJob = job;
    RunOpenJob();
}

void CVekXCtrl::RunOpenJob() {
    const std::shared_ptr<OpenJob> job = m_openJob;
    job->target = m_hWnd;
    job->id = ++m_openRequestId;
    job->video = m_video && m_video->m_hWnd ? m_video.get() : nullptr;
    // The control outlives the thread: every way of dropping the job waits
    // for it to end before the graph objects or the video window go.
    PostedJob::Start(job, OpenDoneMessage(), [this, job] {
        const HRESULT com = CoInitialize(nullptr);
        job->code = CheckMediaFormat(job->url, nullptr);
        if (!vek::core::CurrentThreadCancelled() && job->code != MediaFormat::EmptyFile) {
            job->graph = GraphFor(job->code, job->url, job->capture);
            job->created = job->graph->CreateGraph(job->code, job->video, this);
            if (job->created && !vek::core::CurrentThreadCancelled())
                job->result = job->graph->OpenMedia(
                    job->capture ? CaptureAddress(job->url).c_str() : job->url.c_str(), 0);
        }
        if (SUCCEEDED(com)) CoUninitialize();
        job->ended.store(true);
    });
}

void CVekXCtrl::DropOpenJob() {
    if (!m_openJob) return;
    const std::shared_ptr<OpenJob> job = std::move(m_openJob);
    job->Detach();
    // The cancel ends its network waits at once; the rest of its build is
    // waited for here, serving what it sends to this thread's windows.
    while (!job->ended.load()) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_SENDMESSAGE);
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    }
    if (job->graph) job->graph->CloseGraph();
}

void CVekXCtrl::OnOpenDone(int id) {
    if (!m_openJob || m_openJob->id != id) return;
    const std::shared_ptr<OpenJob> job = std::move(m_openJob);
    {
        std::lock_guard guard(job->lock);
        job->target = nullptr;
    }
    AddRef();
    m_openCode = job->code;
    m_current = job->graph ? job->graph : m_graphStandard.get();
    if (m_video && m_video->m_hWnd) m_video->AttachGraph(m_current);
    if (job->capture) {
        if (job->created && job->result == 0) {
            m_mediaPath = job->url;
            ShowCaptureSource();
            CaptureFrameAt(job->captureTarget, job->captureSeconds);
        } else if (job->created) {
            m_current->CloseGraph();
            if (m_hWnd && !m_closing) ::InvalidateRect(m_hWnd, nullptr, TRUE);
        }
    } else if (job->created) {
        m_mediaPath = job->url;
        if (job->result == 0)
            FinishOpen(job->url, job->subtitleUrl, job->code, job->play);
        else if (job->result != -2)
            CloseMedia();
    }
    Release();
}

void CVekXCtrl::SetPendingOpenSubtitle(const std::wstring& url) {
    if (m_openJob) m_openJob->subtitleUrl = url;
}

std::wstring CVekXCtrl::GetCurrentMediaPath() {
    return m_openJob ? m_openJob->url : m_mediaPath;
}

void CVekXCtrl::CloseMedia() {
    DropOpenJob();
    DetachCompanionJob();
    DetachSubtitleJob();
    if (m_video && m_video->m_hWnd) m_video->SetSubtitleActive(FALSE);
    if (!m_current) return;
    // The painters let go of the provider before the graph and its filters go.
    HandSubtitleToPainters(nullptr);
    m_current->CloseGraph();
    AttachSubtitle(nullptr);
    ReleaseEmbeddedSubtitles();
    // The filter modules stay loaded: a filter's worker may still be on its
    // way out when the graph is gone, and other controls of the process share
    // the modules.
    m_subtitlePath.clear();
    m_mediaPath.clear();
    m_current = m_graphStandard.get();
    if (m_video && m_video->m_hWnd) m_video->AttachGraph(m_current);
    if (m_hWnd && !m_closing) ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

std::wstring CVekXCtrl::CaptureTarget(const std::wstring& name, bool jpegOnly) {
    using namespace vekxopen_impl;
    // A bare file name only: no folder part, no parent reference, nothing
    // hidden, no control characters.
    if (name.empty() || name.size() > 200 || name.find_first_of(L"/\\:") != std::wstring::npos || name[0] == L'.')
        return {};
    for (wchar_t c : name)
        if (c < 0x20 || c == 0x7F) return {};
    const std::wstring extension = ExtensionOf(name);
    const bool jpeg = extension == L".jpg" || extension == L".jpeg";
    if (!jpeg && (jpegOnly || extension != L".bmp")) return {};
    wchar_t pictures[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_MYPICTURES | CSIDL_FLAG_CREATE, nullptr, 0, pictures)) || !pictures[0]) return {};
    std::filesystem::path folder = std::filesystem::path(std::wstring(pictures)) / L"VekX";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (!std::filesystem::is_directory(folder, error)) return {};
    const std::wstring title = name.substr(0, name.size() - extension.size());
    // Never over a file: the first free name of "title", "title (2)", ...
    for (int n = 1; n < 10000; ++n) {
        const std::wstring candidate =
            n == 1 ? name : title + vek::text::FormatPrintf(L" (%d)", {n}) + name.substr(title.size());
        const std::filesystem::path path = folder / candidate;
        if (!std::filesystem::exists(std::filesystem::symlink_status(path, error))) return path.wstring();
    }
    return {};
}

bool CVekXCtrl::AsyncCapture(const std::wstring& source, const std::wstring& destination, long seconds) {
    if (m_current && m_current->GetPlaybackState() == PlaybackOpening) return false;
    const std::wstring target = CaptureTarget(destination, true);
    if (target.empty()) return false;
    // The same source asked for again while it opens: the newest frame is taken.
    if (m_openJob && m_openJob->capture && source == m_openJob->url) {
        m_openJob->captureTarget = target;
        m_openJob->captureSeconds = seconds;
        return true;
    }
    AddRef();
    bool ok = true;
    if (source != m_mediaPath) {
        CloseMedia();
        ok = source.find(L'\0') == std::wstring::npos && !source.empty() &&
             !vekxopen_impl::IsStreamFile(source);
        // The container's thread never waits for a server: the frame is taken
        // once the source is open.
        if (ok && IsNetworkUrl(source) && m_hWnd) {
            StartCaptureOpenJob(source, target, seconds);
            Release();
            return true;
        }
        int code = 0;
        ok = ok && PrepareGraph(source, &code, true);
        if (ok) {
            m_mediaPath = source;
            if (m_current->OpenMedia(CaptureAddress(source).c_str(), 0) != 0) {
                m_current->CloseGraph();
                m_mediaPath.clear();
                ok = false;
            }
        }
        if (ok) ShowCaptureSource();
    }
    if (ok && m_current) ok = CaptureFrameAt(target, seconds);
    Release();
    return ok;
}

void CVekXCtrl::ShowCaptureSource() {
    LayoutVideo();
    m_settings.bMute = 1;
    m_mute = TRUE;
    m_current->SetVolume(0, false);
    m_current->Play(false);
    m_noVideo = !m_current->HasVideo();
}

bool CVekXCtrl::CaptureFrameAt(const std::wstring& target, long seconds) {
    LONGLONG units = static_cast<LONGLONG>(seconds) * 10000000LL;
    m_current->SetPosition(units < 0 ? 0 : units, false, 0);
    const bool ok =
        SUCCEEDED(m_current->CaptureJpegFilesTagged(target.c_str(), m_settings.dwVCapQuality, 1, 0));
    if (ok) m_current->StepFrame(4);
    return ok;
}

long CVekXCtrl::CapImageFile(const std::wstring& name) {
    if (!m_current) return E_FAIL;
    const int state = m_current->GetPlaybackState();
    if (state != PlaybackPlaying && state != PlaybackPaused) return E_FAIL;
    const std::wstring target = CaptureTarget(name, false);
    if (target.empty()) return E_FAIL;
    const std::wstring extension = vekxopen_impl::ExtensionOf(target);
    const HRESULT hr = extension == L".bmp" ? m_current->CaptureBitmapFiles(target.c_str(), 1, 0)
                                            : m_current->CaptureJpegFilesTagged(target.c_str(), 128, 1, 0);
    // Success only when the filter took the request.
    if (FAILED(hr)) return E_FAIL;
    SetStatusText(vekx::LoadText(60040));
    if (state == PlaybackPaused) m_current->StepFrame(4);
    return 0;
}
