/*
 * Turns a list of media items into folders of still images by driving a player graph from a worker
 * thread. Start keeps the settings and launches RunJob, which first has CountImages open every
 * playable item for a total, then opens each item again, works out its timing and hands it to
 * MakeItem. MakeItem seeks or plays through the item, grabs frames and saves them under names
 * built from title, time and number. The threads share atomic flags for cancelling, running and
 * ended; the start offset and the once-per-job check for existing files also travel through
 * members. Media times are in units of 100 ns, item ranges in hundredths of a second.
 */
#include "dialogs/GalleryMaker.h"

#include "app/GlobalSetting.h"
#include "app/MediaFiles.h"
#include "app/ProgramIdentity.h"
#include "common/ClipboardFunctions.h"
#include "common/MessageDlg.h"
#include "common/PathFunctions.h"
#include "common/ShellFileOperation.h"
#include "common/ShellHelpers.h"
#include "common/UILanguage.h"
#include "platform/com/ComRuntime.h"
#include "platform/core/Files.h"
#include "platform/core/Module.h"
#include "platform/text/Format.h"
#include "subtitle/ISubtitle.h"

#include <algorithm>
#include <cmath>
#include <cwctype>
#include <filesystem>
#include <sys/stat.h>

namespace gallery_maker {

// A path that does not exist or cannot be read counts as no file, and a link is judged by its
// target, because stat follows links.
bool IsRegularFile(const std::wstring& path) {
    struct stat st {};
    return ::stat(vek::PathToNative(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsDirectory(const std::wstring& path) {
    struct stat st {};
    return ::stat(vek::PathToNative(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Backslashes become slashes and a run of slashes becomes one, so "a\\b//c" gives "a/b/c". Paths
// must pass through here before they are compared as text, as the folder search does with its
// prefix.
std::wstring ReduceDoubledSeparators(std::wstring text) {
    std::wstring out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        if (c == L'\\') c = L'/';
        if (c == L'/' && !out.empty() && out.back() == L'/') continue;
        out.push_back(c);
    }
    return out;
}

std::wstring TrimRight(std::wstring text) {
    while (!text.empty() && iswspace(text.back())) text.pop_back();
    return text;
}

// The file name up to its last dot.
std::wstring TitleBeforeLastDot(const std::wstring& name) {
    const size_t dot = name.rfind(L'.');
    return dot == std::wstring::npos ? name : name.substr(0, dot);
}

bool SameTextIgnoringCase(const std::wstring& a, const wchar_t* b) {
    const size_t n = wcslen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (towlower(a[i]) != towlower(b[i])) return false;
    return true;
}

// The count comes from the code point's range: 'a' takes 1 byte, U+00E9 takes 2, U+D55C takes 3
// and U+1F600 takes 4. File name limits are in bytes, so the number of characters alone does not
// tell whether a name fits.
size_t Utf8Bytes(wchar_t c) {
    const auto v = static_cast<uint32_t>(c);
    return v < 0x80 ? 1 : v < 0x800 ? 2 : v < 0x10000 ? 3 : 4;
}

size_t Utf8Length(const std::wstring& text) {
    size_t n = 0;
    for (wchar_t c : text) n += Utf8Bytes(c);
    return n;
}

} // namespace gallery_maker

// ---------------------------------------------------------------- helpers

double GalleryFrameRate(const GalleryMediaItem& item) {
    // The result is used as a divisor, so an unset rate of 0 must not get through. Exactly 1 and
    // exactly 200 are still accepted.
    return item.frameRate < 1.0 || item.frameRate > 200.0 ? 29.97 : item.frameRate;
}

// Mode 0 spreads a number of images over the length, mode 1 takes one every so many seconds, mode
// 2 one every so many frames, and mode 3 every frame. Other modes, or a value of 0 in mode 0,
// leave the interval at 0, which MakeItem takes as playing on without seeking.
GalleryTiming ComputeGalleryTiming(const GalleryJobSettings& job, const GalleryMediaItem& item, LONGLONG duration) {
    GalleryTiming t;
    const bool ranged = item.rangeEnd > item.rangeStart;
    // Range ends are hundredths of a second: 500 to 1500 gives 1000 * 100000 = 100000000, which is
    // 10 seconds.
    LONGLONG d = ranged ? static_cast<LONGLONG>(item.rangeEnd - item.rangeStart) * 100000 : duration;
    if (ranged) {
        t.startOffset = 0;
    } else if (d <= 600000000LL) {
        t.startOffset = 0;
        // Up to one minute the images start at the beginning, and the last half second is left out
        // of the length that is divided.
        d -= 5000000;
    } else {
        // Longer media skip an opening part of 5 percent, held between 3 and 8 seconds. Two
        // minutes give 6 seconds, leaving 114; ten images in mode 0 are then 11.4 seconds apart.
        LONGLONG offset = static_cast<LONGLONG>(static_cast<double>(d) * 0.05);
        offset = std::clamp<LONGLONG>(offset, 30000000LL, 80000000LL);
        t.startOffset = offset;
        d -= offset;
    }
    // Frames per 100 ns, so dividing a frame count by it gives a time: at 25 frames per second, 50
    // frames come to about 20000000, or 2 seconds.
    const double r = GalleryFrameRate(item) / 10000000.0;
    switch (job.mode) {
    case 0:
        t.interval = job.value != 0 ? static_cast<LONGLONG>(static_cast<float>(d) / job.value) : 0;
        break;
    case 1:
        t.interval = static_cast<LONGLONG>(job.value * 10000000.0f);
        break;
    case 2:
        t.interval = static_cast<LONGLONG>(job.value / r);
        // Counting by frames begins at the first frame, so the skipped opening set above is
        // dropped again.
        t.startOffset = 0;
        break;
    case 3:
        t.interval = static_cast<LONGLONG>(1.0 / r);
        t.startOffset = 0;
        break;
    default:
        t.interval = 0;
    }
    t.length = d;
    return t;
}

// Only the file name is cut, never the folder. The back half of the name stays and characters go
// from the end of the front half: a path of 270 with a name of 40 keeps the first 10 and last 20
// characters, which makes 260. If the excess reaches half the name, only the back half remains.
std::wstring ShortenGalleryPath(const std::wstring& path) {
    const size_t slash = path.rfind(L'/');
    const std::wstring folder = slash == std::wstring::npos ? L"" : path.substr(0, slash + 1);
    std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    if (path.size() > 260) {
        const size_t excess = path.size() - 260;
        const size_t n = name.size();
        const size_t half = n / 2;
        const size_t head = half > excess ? half - excess : 0;
        name = name.substr(0, head) + name.substr(n - half);
    }
    // A Linux file name holds at most 255 bytes: take characters out of the
    // middle until it fits, keeping the suffix and the extension.
    while (gallery_maker::Utf8Length(name) > 255 && name.size() > 1) name.erase(name.size() / 2 - 1, 1);
    return folder + name;
}

// Hours, minutes, seconds and tenths, then the running number. Position 37234000000 with number 7
// gives t = 37234 and the text "_01_02_03_04_7". The number keeps two frames within the same tenth
// of a second apart.
std::wstring GalleryImageSuffix(LONGLONG position, int number) {
    const LONGLONG t = position / 1000000; // tenths of seconds
    return vek::text::FormatPrintf(L"_%02d_%02d_%02d_%02d_%d",
                                   {static_cast<int>(t / 36000), static_cast<int>((t / 10) % 3600 / 60),
                                    static_cast<int>((t / 10) % 60), static_cast<int>(t % 10), number});
}

// The special destination kGalleryOriginDir stands for the item's own folder. Either way the
// images go into a subfolder named after the title, and the result ends in a slash, so callers can
// append a file name directly.
std::wstring GalleryFolder(const GalleryJobSettings& job, const GalleryMediaItem& item) {
    const std::wstring base = job.destination == kGalleryOriginDir ? item.folder : job.destination;
    const std::wstring title = gallery_maker::TrimRight(Yul::GetFileTitleFromPath(item.path.empty() ? item.fileName : item.path));
    return gallery_maker::ReduceDoubledSeparators(base + L"/" + title + L"/");
}

// Every format other than 0 and 2 means JPEG. SaveGalleryFrame makes the same choice, so a new
// format has to be added in both places.
const wchar_t* GalleryExtension(int format) {
    switch (format) {
    case 0:
        return L".bmp";
    case 2:
        return L".png";
    default:
        return L".jpg";
    }
}

// A frame is a 32-bit value followed by a bitmap header, its colour table and the pixels. The
// header's claims are checked against the bytes really present before anything uses them. The
// returned pointer lies inside the frame's buffer and holds only while that vector lives
// unchanged; null means the frame cannot be used.
const BITMAPINFOHEADER* CheckedFrameHeader(const std::vector<BYTE>& frame) {
    if (frame.size() < sizeof(int32_t) + sizeof(BITMAPINFOHEADER)) return nullptr;
    const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(frame.data() + sizeof(int32_t));
    const size_t room = frame.size() - sizeof(int32_t);
    if (header->biSize < sizeof(BITMAPINFOHEADER) || header->biSize > room) return nullptr;
    if (header->biWidth <= 0 || header->biHeight == 0 || header->biPlanes != 1) return nullptr;
    const int bits = header->biBitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return nullptr;
    if (header->biCompression != BI_RGB && header->biCompression != BI_BITFIELDS) return nullptr;
    // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, giving 16 bytes. The 64-bit
    // type keeps large widths from overflowing.
    const uint64_t stride = ((static_cast<uint64_t>(header->biWidth) * bits + 31) / 32) * 4;
    // A negative height marks a bitmap stored from the top down. It is widened before the sign is
    // removed, since the smallest 32-bit value has no positive counterpart.
    const uint64_t height = static_cast<uint64_t>(std::llabs(static_cast<long long>(header->biHeight)));
    const uint64_t need = header->biSize + Yul::ColorTableBytes(*header) + stride * height;
    if (need > room) return nullptr;
    return header;
}

bool SaveGalleryFrame(const std::vector<BYTE>& frame, SIZE size, int format, const std::wstring& path) {
    const BITMAPINFOHEADER* header = CheckedFrameHeader(frame);
    if (!header || size.cx <= 0 || size.cy <= 0) return false;
    std::unique_ptr<CDibImage> image = Yul::CreateDibFromFrame(header, size.cx, size.cy);
    if (!image || !image->bitmap) return false;
    switch (format) {
    case 0:
        return image->SaveBmp(path.c_str()) != FALSE;
    case 2:
        // PNG files are only created, never overwritten.
        if (gallery_maker::IsRegularFile(path)) return false;
        return image->SavePngToFile(path.c_str()) != FALSE;
    default:
        return image->SaveJpegToFile(path.c_str(), 80) != FALSE;
    }
}

std::wstring GalleryQuestionText(const std::wstring& lines) {
    return std::wstring(CUILanguage::GetInstance().GetText(L"TEXT_EXIST_DSTFILE", L"STRINGTABLE")) + L"\n\n" + lines;
}

// Returns sorted full paths of regular files that start with the prefix and end with the
// extension, both compared with case. The prefix must contain the folder and use single forward
// slashes, otherwise nothing matches.
std::vector<std::wstring> GalleryFilesWithPrefix(const std::wstring& folder, const std::wstring& prefix,
                                                 const std::wstring& extension) {
    // The names are compared as text: a title holding '*', '?' or '[' means
    // itself and never matches other files.
    std::vector<std::wstring> found;
    std::error_code ec;
    // With the error code form, a folder that is missing or unreadable ends the loop at once and
    // yields an empty list instead of an exception.
    std::filesystem::directory_iterator it(std::filesystem::path(vek::PathToNative(folder)), ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        const std::wstring name = it->path().filename().wstring();
        const std::wstring full = gallery_maker::ReduceDoubledSeparators(folder + L"/" + name);
        if (full.compare(0, prefix.size(), prefix) != 0) continue;
        // The length test must come first: without it the subtraction could wrap below zero. It
        // also keeps prefix and extension from sharing characters.
        if (full.size() < prefix.size() + extension.size() ||
            full.compare(full.size() - extension.size(), extension.size(), extension) != 0)
            continue;
        // Paths containing this text are left out, so CheckExistingFiles neither asks about them
        // nor deletes them.
        if (full.find(L"_Snapshot") != std::wstring::npos) continue;
        found.push_back(full);
    }
    std::sort(found.begin(), found.end());
    return found;
}

// ---------------------------------------------------------------- base

GalleryBase::GalleryBase(GalleryMakerListener* listener, IGraphWrapper* wrapper)
    : m_listener(listener), m_wrapper(wrapper) {}

// The worker uses the wrapper until it ends, so it has to be cancelled and joined before the graph
// is stopped, closed and released.
GalleryBase::~GalleryBase() {
    m_cancel.store(true);
    Join();
    if (m_wrapper) {
        if (m_wrapper->IsOpen()) m_wrapper->Stop();
        m_wrapper->Close();
    }
    m_wrapper.reset();
}

void GalleryBase::Join() {
    if (!m_worker.joinable()) return;
    // The worker runs what touches the player on the player's window thread
    // and waits for it there: a window's thread that waits here serves it.
    while (!m_workerEnded.load())
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_SENDMESSAGE);
    // The ended flag is already set here, so this waits only for the thread's last few
    // instructions.
    m_worker.join();
}

// Returns false without items or a player. Waiting for an earlier job does not cancel it, so the
// call can block until that job is through. The worker walks m_items without a lock: the list must
// not change until the job ends.
bool GalleryBase::Start(const GalleryJobSettings& settings) {
    if (m_items.empty() || !m_wrapper) return false;
    // One job at a time: an earlier worker has ended or is waited for.
    Join();
    m_settings = settings;
    // Cleared only after the join; clearing it sooner would revive an earlier job that was told to
    // stop.
    m_cancel.store(false);
    m_running.store(true);
    m_workerEnded.store(false);
    m_worker = std::thread([this] {
        RunJob();
        // Set after RunJob has returned, later than m_running, which RunJob clears before it calls
        // OnFinish. Join relies on this flag because the listener may still be at work when
        // m_running is already false.
        m_workerEnded.store(true);
    });
    return true;
}

CGlobalSetting* GalleryBase::Setting() const { return m_setting ? m_setting : &g_setting; }

// Each folder is kept once, so items that share an output folder open it a single time at the end
// of the job.
void GalleryBase::AddOutputFolder(const std::wstring& folder) {
    for (const std::wstring& f : m_outputFolders)
        if (f == folder) return;
    m_outputFolders.push_back(folder);
}

// An installed m_asker takes the place of the message box and must answer with the same codes,
// since the caller compares the result with IDYES.
int GalleryBase::Ask(const std::wstring& text) {
    const std::wstring caption = GetProductDisplayName();
    if (m_asker) return m_asker(text, caption);
    return MessageDlg(m_owner ? m_owner->GetSafeHwnd() : nullptr, text, caption, MB_YESNO | MB_ICONQUESTION, 0);
}

// On true the graph is open and the caller has to close it; on false there is nothing left for the
// caller to close.
bool GalleryBase::OpenItem(const GalleryMediaItem& item) {
    m_wrapper->BeginOpen(1, 0);
    if (!m_wrapper->CreateGraph(item.formatCode, 0, m_owner)) return false;
    if (m_wrapper->OpenMedia(item.path, 0) != 0) {
        m_wrapper->Close();
        return false;
    }
    return true;
}

// Runs on the worker thread. The result is 2 only if the failures equal the number of items,
// otherwise 0. Cancelling between items adds one failure: with three items, stopping after a good
// first one gives 1 failure and result 0.
void GalleryBase::RunJob() {
    CoInitialize(nullptr);
    m_wrapper->SaveState();
    m_wrapper->ClearRepeatRange();
    m_outputFolders.clear();
    // The -1 tells the listener that counting has begun; the real total follows once every item
    // has been opened and measured.
    if (m_listener) m_listener->OnPrepare(-1);
    // Has to come before the loop: counting opens and closes the same graph, and it also arms the
    // check for existing files that the first MakeItem carries out.
    const int total = CountImages(m_settings, m_items);
    if (m_listener) m_listener->OnPrepare(total);
    int failed = 0;
    int counter = 0;
    int index = 0;
    for (const GalleryMediaItem& item : m_items) {
        if (m_cancel.load()) {
            ++failed;
            break;
        }
        // The index is taken before an item can be skipped, so progress numbers match places in
        // the list even after failures.
        const int i = index++;
        if (SkippedFormat(item.formatCode) || !OpenItem(item)) {
            ++failed;
            continue;
        }
        m_wrapper->ShowVideo(false);
        const GalleryTiming timing = ComputeGalleryTiming(m_settings, item, m_wrapper->GetDuration());
        // MakeItem receives only the interval as an argument and reads the offset from this
        // member, so it must be set before that call.
        m_startOffset = timing.startOffset;
        if (m_listener) m_listener->OnProgress(i, true);
        m_currentItem.store(i);
        if (MakeItem(m_settings, item, timing.interval, &counter) != 0) ++failed;
    }
    m_currentItem.store(-1);
    if (m_settings.openFolder && !m_cancel.load()) {
        for (const std::wstring& folder : m_outputFolders) {
            if (m_openFolder)
                m_openFolder(folder);
            else
                Yul::RunExplorer(folder);
        }
    }
    CoUninitialize();
    m_wrapper->RestoreState();
    const int result = failed == static_cast<int>(m_items.size()) ? 2 : 0;
    // Cleared before OnFinish so the listener already sees the job as over. The thread is still
    // alive at that point: calling Start or destroying the object directly from OnFinish on this
    // thread would wait for itself forever.
    m_running.store(false);
    if (m_listener) m_listener->OnFinish(result);
}

// ---------------------------------------------------------------- gallery

GalleryMaker::GalleryMaker(GalleryMakerListener* listener, IGraphWrapper* wrapper) : GalleryBase(listener, wrapper) {}

// The worker calls this class's CountImages and MakeItem, so it must have ended before this part
// of the object goes; the base destructor's join would come too late. The subtitle is freed only
// once no worker can use it.
GalleryMaker::~GalleryMaker() {
    m_cancel.store(true);
    Join();
    FreeSubtitle();
}

// Gives an estimate for the progress display. It divides the full duration or range by the
// interval, without the skipped opening: 10 seconds at one image every 2 seconds counts 5. Items
// that cannot be opened add nothing.
int GalleryMaker::CountImages(const GalleryJobSettings& settings, const std::list<GalleryMediaItem>& items) {
    m_checkExisting.store(1);
    int total = 0;
    for (const GalleryMediaItem& item : items) {
        if (SkippedFormat(item.formatCode) || !OpenItem(item)) continue;
        const LONGLONG d = item.rangeEnd > item.rangeStart
                               ? static_cast<LONGLONG>(item.rangeEnd - item.rangeStart) * 100000
                               : m_wrapper->GetDuration();
        const double r = GalleryFrameRate(item) / 10000000.0;
        LONGLONG v = 0;
        switch (settings.mode) {
        case 0:
            v = settings.value != 0 ? static_cast<LONGLONG>(static_cast<float>(d) / settings.value) : 0;
            break;
        case 1:
            v = static_cast<LONGLONG>(settings.value * 10000000.0f);
            break;
        case 2:
            v = static_cast<LONGLONG>(settings.value / r);
            break;
        case 3:
            v = static_cast<LONGLONG>(1.0 / r);
            break;
        default:
            break;
        }
        // Without an interval the estimate is every frame of the length: 10 seconds at 25 frames
        // per second count as 250.
        total += static_cast<int>(v > 0 ? d / v : static_cast<LONGLONG>(r * static_cast<double>(d)));
        if (m_wrapper->IsPlaying()) m_wrapper->Stop();
        m_wrapper->Close();
    }
    return total;
}

// Looks through the whole list, not just the current item, so that one question covers all
// matches. False means the user refused; true means the job may go on, also when there was nothing
// to ask about.
bool GalleryMaker::CheckExistingFiles(const GalleryJobSettings& settings) {
    const std::wstring extension = GalleryExtension(settings.format);
    std::wstring lines;
    std::vector<std::pair<std::wstring, std::wstring>> kept; // folder, prefix
    for (const GalleryMediaItem& item : m_items) {
        const std::wstring title = gallery_maker::TitleBeforeLastDot(item.fileName);
        const std::wstring base = settings.destination == kGalleryOriginDir ? item.folder : settings.destination;
        const std::wstring folder = gallery_maker::ReduceDoubledSeparators(base + L"/" + title + L"/");
        const std::wstring prefix = folder + title;
        if (GalleryFilesWithPrefix(folder, prefix, extension).empty()) continue;
        if (!lines.empty()) lines += L"\n";
        // The line shows a pattern rather than each file, for example " -
        // /out/clip/clip_xx_xx_xx_xx.jpg".
        lines += L" - " + prefix + L"_xx_xx_xx_xx" + extension;
        kept.emplace_back(folder, prefix);
    }
    if (kept.empty()) return true;
    if (Ask(GalleryQuestionText(lines)) != IDYES) return false;
    Yul::ShellFileOperation operation;
    // The folders are searched again after the answer, because files may have come or gone while
    // the question was open.
    for (const auto& [folder, prefix] : kept)
        for (const std::wstring& file : GalleryFilesWithPrefix(folder, prefix, extension))
            operation.m_sources.push_back(file);
    if (operation.m_sources.empty()) return true;
    operation.m_op.hwnd = m_owner ? m_owner->GetSafeHwnd() : nullptr;
    operation.m_op.wFunc = FO_DELETE;
    // The user has already agreed, so the shell asks nothing more and shows no progress; the undo
    // flag asks it to keep the deleted files recoverable.
    operation.m_op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_ALLOWUNDO | FOF_NOCONFIRMMKDIR;
    operation.m_bReady = TRUE;
    operation.Execute();
    return true;
}

// The object came from Subtitle.dll and is handed back to that module's own function, not deleted
// here. Clearing the pointer makes a second call harmless.
void GalleryMaker::FreeSubtitle() {
    if (!m_subtitle) return;
    if (HMODULE module = GetModuleHandleW(L"Subtitle.dll")) {
        if (auto destroy = reinterpret_cast<DestroyInstanceFn>(GetProcAddress(module, "DestroyInstance")))
            destroy(m_subtitle);
    }
    m_subtitle = nullptr;
}

// RealText and SRT files are first converted to a SAMI copy, whatever the case of their extension.
// If the conversion yields no path, the original file is tried as it is.
void GalleryMaker::LoadSubtitle(const GalleryMediaItem& item) {
    std::wstring path = item.subtitlePath;
    const std::wstring extension = Yul::GetFileExtension(path);
    std::wstring converted;
    if (gallery_maker::SameTextIgnoringCase(extension, L".rt"))
        converted = ConvertRealTextToSami(path);
    else if (gallery_maker::SameTextIgnoringCase(extension, L".srt"))
        converted = ConvertSrtToSami(path);
    if (!converted.empty()) path = converted;
    // The module is loaded once and kept, as the player keeps it.
    static HMODULE module = LoadLibraryW(L"Subtitle.dll");
    FreeSubtitle();
    ISubtitle* subtitle = nullptr;
    if (module) {
        auto create = reinterpret_cast<CreateFromFileFn>(GetProcAddress(module, "CreateFromFile"));
        const int codePages[2] = {m_wrapper->ReservedQueryA(), CUILanguage::GetInstance().CodePage()};
        if (create && !create(path.c_str(), codePages, -1, &subtitle)) subtitle = nullptr;
    }
    // The subtitle object has read the converted copy whole: it is not needed any more.
    if (!converted.empty()) DeleteFileW(converted.c_str());
    m_subtitle = subtitle;
    // A failed load passes null on as well, so the player does not keep the previous item's
    // object. This class still destroys the object, through FreeSubtitle.
    m_wrapper->SetSubtitleInstance(subtitle);
}

// Expects the graph opened by OpenItem and closes it on every return. Returns 0 if at least one
// image was saved, otherwise 2.
int GalleryMaker::MakeItem(const GalleryJobSettings& settings, const GalleryMediaItem& item, LONGLONG interval,
                           int* counter) {
    LONGLONG end = m_wrapper->GetDuration();
    // The exchange clears the flag as it reads it, so only the first item to get here in a job
    // runs the check.
    if (m_checkExisting.exchange(0) == 1 && !CheckExistingFiles(settings)) {
        m_wrapper->Close();
        return 2;
    }
    LONGLONG position = m_startOffset;
    // A selected range replaces both the start offset and the end, converted from hundredths of a
    // second.
    if (item.rangeEnd > item.rangeStart) {
        position = static_cast<LONGLONG>(item.rangeStart) * 100000;
        end = static_cast<LONGLONG>(item.rangeEnd) * 100000;
    }
    const std::wstring folder = GalleryFolder(settings, item);
    if (!gallery_maker::IsDirectory(folder) && SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr) != 0) {
        m_wrapper->Close();
        return 2;
    }
    AddOutputFolder(folder);
    if (settings.withSubtitles) {
        m_wrapper->SetSubtitleActive(1);
        if (m_wrapper->OwnsGraph()) {
            LoadSubtitle(item);
            m_wrapper->SetSubtitleAlignment(m_wrapper->GetSubtitleAlignment());
        }
    } else {
        m_wrapper->SetSubtitleActive(0);
    }
    m_wrapper->SetPosition(position, 0, 0);
    m_wrapper->Run();
    const std::wstring title = gallery_maker::TrimRight(Yul::GetFileTitleFromPath(item.path.empty() ? item.fileName : item.path));
    const std::wstring extension = GalleryExtension(settings.format);
    int made = 0;
    int number = 0;
    while (position < end && !m_cancel.load()) {
        // The name carries the player's actual position, which may differ from the one asked for.
        // The number rises with each attempt, so a failed grab leaves a gap in the numbering.
        const std::wstring suffix = GalleryImageSuffix(m_wrapper->GetCurrentPosition(), number++);
        std::wstring path = folder + title + suffix + extension;
        if (path.size() > 260 || gallery_maker::Utf8Length(Yul::GetFileNameFromPath(path)) > 255)
            path = ShortenGalleryPath(path);
        const std::vector<BYTE> frame = m_wrapper->GrabCurrentFrame(&m_cancel);
        if (!frame.empty()) {
            const SIZE size = m_wrapper->GetVideoSize(nullptr, Setting()->bGalleryUsingExactRatio != 0);
            if (SaveGalleryFrame(frame, size, settings.format, path)) {
                ++made;
                // The file is written synchronously; the wait stays for a slow
                // file system that shows it late.
                int waits = 0;
                // At most 51 waits of 100 ms, about 5 seconds, and cancelling ends them early. A
                // file that has still not appeared is taken off the count below.
                while (!gallery_maker::IsRegularFile(path) && !m_cancel.load() && waits++ < 51)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                if (!gallery_maker::IsRegularFile(path)) --made;
            }
        }
        // With an interval the loop seeks: 10 seconds in steps of 2 seconds are sampled at 0, 2,
        // 4, 6 and 8. Without one, position never moves and playback runs on, so the player's own
        // position has to end the loop.
        if (interval > 0) {
            position += interval;
            m_wrapper->SetPosition(position, 0, 0);
        } else if (m_wrapper->GetCurrentPosition() >= end) {
            break;
        }
        // With false the number is that of the image, counted from 1 across all items; RunJob
        // passes true with an item index. Failed grabs count too, so progress keeps moving.
        if (m_listener) m_listener->OnProgress(*counter + 1, false);
        *counter += 1;
    }
    if (m_wrapper->IsPlaying()) m_wrapper->Stop();
    m_wrapper->Close();
    return made > 0 ? 0 : 2;
}
