/*
 * Runs the recording's worker loop: it lists the frame folder, loads each bitmap, hands it to the
 * encoder and deletes it, until a stop, the size limit, a failure or a folder that stays empty
 * ends the run. The host's thread and the worker share the parameters under parametersLock, which
 * the worker holds just long enough to copy values. The encoder is opened on the first picture
 * that loads, because Open wants the source size. Whatever ends the loop, the file is closed
 * afterwards and the files still queued are deleted.
 */
#include "animencoder/AnimEncoderApp.h"

#include "animencoder/FrameFiles.h"
#include "platform/core/Files.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <sys/stat.h>

namespace animencoder {

namespace {

// Together with the limit below, a folder that stays empty ends the run after eleven of these
// pauses, about 3.3 s.
constexpr DWORD kEmptyListingPauseMs = 300;
constexpr int kMaxEmptyListings = 10; // the eleventh empty listing in a row ends the run
constexpr DWORD kAfterPassPauseMs = 50;
constexpr DWORD kFrameRetryPauseMs = 20;
// A frame file that stays unreadable and unchanged this long is damaged, not
// still being written.
constexpr auto kFrameSettleTime = std::chrono::milliseconds(2000);

// Tells a frame that its writer is still busy with from one that will never load.
class UnreadableFrame {
public:
    // False once `path` has stayed unreadable and unchanged for the settle time.
    bool KeepWaiting(const std::wstring& path) {
        struct stat st {};
        const bool known = stat(vek::PathToNative(path).c_str(), &st) == 0;
        const auto now = std::chrono::steady_clock::now();
        // Another path, a changed size or a changed modification time restarts the settle time. So
        // does a failed stat, so the time only runs while the file can be examined.
        if (path != path_ || !known || st.st_size != size_ || st.st_mtim.tv_sec != mtime_.tv_sec ||
            st.st_mtim.tv_nsec != mtime_.tv_nsec) {
            path_ = path;
            size_ = known ? st.st_size : -1;
            mtime_ = known ? st.st_mtim : timespec{};
            since_ = now;
            return true;
        }
        return now - since_ < kFrameSettleTime;
    }
    // No queued path is empty, so the next unreadable frame starts a settle time of its own.
    void Reset() { path_.clear(); }

private:
    std::wstring path_;
    off_t size_ = -1;
    timespec mtime_{};
    std::chrono::steady_clock::time_point since_;
};

} // namespace

CAnimEncoderApp::CAnimEncoderApp() : worker(L"Anim Encoder", this) {}

CAnimEncoderApp::~CAnimEncoderApp() {
    // The encoder has no lock, so the worker must have ended before it is touched here. RunWorker
    // normally leaves it null; it is still set when an exception left the loop early.
    worker.Stop();
    if (encoder) {
        encoder->Close();
        encoder.reset();
    }
}

int CAnimEncoderApp::Make(const char* outputPath_, const wchar_t* frameFolder_, int srcWidth_, int srcHeight_,
                          int outWidth_, int outHeight_, float frameDuration_, int maxMegabytes_,
                          AnimEncodeCallback callback_, void* user_) {
    // Held through worker.Start as well, so two calls at once cannot both find workerStarted
    // false.
    std::lock_guard<std::mutex> guard(parametersLock);
    outputPath = outputPath_ ? outputPath_ : "";
    frameFolder = frameFolder_ ? frameFolder_ : L"";
    srcWidth = srcWidth_;
    srcHeight = srcHeight_;
    outWidth = outWidth_;
    outHeight = outHeight_;
    frameDuration = frameDuration_;
    maxMegabytes = maxMegabytes_;
    callback = callback_;
    user = user_;
    // One loaded module makes one GIF; later calls only change the values.
    if (workerStarted) return maxMegabytes_;
    HANDLE thread = worker.Start();
    // workerStarted stays false here, so a later call tries to start the worker again.
    if (!thread) return 0;
    workerStarted = true;
    return static_cast<int>(reinterpret_cast<intptr_t>(thread));
}

void CAnimEncoderApp::Notify(int code) {
    AnimEncodeCallback notify;
    void* context;
    {
        // The pair is copied under the lock and called after its release, so a callback that calls
        // Make again does not deadlock.
        std::lock_guard<std::mutex> guard(parametersLock);
        notify = callback;
        context = user;
    }
    if (notify) notify(code, context);
}

bool CAnimEncoderApp::ReachesSizeLimit(const std::string& outputNative, const std::wstring& frame) {
    struct stat output {
    }, next{};
    // Before the first frame there is usually no output to measure; that counts as below the
    // limit.
    if (stat(outputNative.c_str(), &output) != 0 || stat(vek::PathToNative(frame).c_str(), &next) != 0)
        return false;
    // A bitmap is counted at a third of its size: 10,000,000 bytes written plus a 3,000,000 byte
    // frame project to 11,000,000, which divides down to 10 MiB and reaches a limit of 10.
    const uint64_t projectedMegabytes =
        (static_cast<uint64_t>(output.st_size) + static_cast<uint64_t>(next.st_size) / 3) / 1048576;
    uint32_t limit;
    {
        std::lock_guard<std::mutex> guard(parametersLock);
        limit = static_cast<uint32_t>(maxMegabytes);
    }
    return projectedMegabytes >= limit;
}

void CAnimEncoderApp::RunWorker() {
    if (encoder) {
        encoder->Close();
        encoder.reset();
    }
    std::string output;
    {
        // The output path is read once for the whole run, while the folder is read again on each
        // pass, so a later Make can redirect the folder but not the file.
        std::lock_guard<std::mutex> guard(parametersLock);
        output = outputPath;
    }
    std::deque<std::wstring> queue;
    int emptyListings = 0;
    bool limitReached = false;
    bool failed = false;
    UnreadableFrame unreadable;
    AVFrame* picture = av_frame_alloc();
    if (!picture) failed = true;

    while (!failed && !worker.StopRequested()) {
        std::wstring folder;
        {
            std::lock_guard<std::mutex> guard(parametersLock);
            folder = frameFolder;
        }
        // The queue is empty whenever this is reached, since each way out of the inner loop with
        // frames left also ends the outer one. Otherwise the same files would be queued twice.
        ListFrameFiles(folder, queue);
        if (queue.empty()) {
            if (worker.WaitForStop(kEmptyListingPauseMs)) break;
            if (++emptyListings > kMaxEmptyListings) break;
            continue;
        }

        while (!queue.empty() && !worker.StopRequested()) {
            const std::wstring& frame = queue.front();
            if (ReachesSizeLimit(output, frame)) {
                limitReached = true;
                Notify(kAnimEncodeLimitReached);
                break;
            }
            av_frame_unref(picture);
            const FrameLoad load = LoadFramePicture(frame, picture);
            if (load == FrameLoad::Gone) {
                queue.pop_front();
                continue;
            }
            if (load == FrameLoad::NotReady) {
                if (!unreadable.KeepWaiting(frame)) {
                    std::fprintf(stderr, "Anim Encoder: not a readable picture: %s\n",
                                 vek::PathToNative(frame).c_str());
                    failed = true;
                    break;
                }
                // The frame stays at the front, so the order is kept while it is retried; a stop
                // cuts the pause short.
                worker.WaitForStop(kFrameRetryPauseMs);
                continue;
            }
            unreadable.Reset();
            if (!encoder) {
                int width, height;
                double seconds;
                {
                    std::lock_guard<std::mutex> guard(parametersLock);
                    width = outWidth;
                    height = outHeight;
                    seconds = frameDuration;
                }
                encoder = std::make_unique<FrameEncoder>();
                if (!encoder->Open(output, picture->width, picture->height, width, height, seconds)) {
                    failed = true;
                    break;
                }
            }
            if (!encoder->EncodeFrame(*picture)) {
                failed = true;
                break;
            }
            // `frame` refers to the queue's front element, so it must be used before pop_front
            // destroys it.
            DeleteFileW(frame.c_str());
            queue.pop_front();
        }
        if (failed) break;
        worker.WaitForStop(kAfterPassPauseMs);
        emptyListings = 0;
        if (limitReached) break;
    }

    av_frame_free(&picture);
    bool complete = true;
    if (encoder) {
        complete = encoder->Close();
        encoder.reset();
    }
    // This includes the frame that met the limit or failed, as it was never popped.
    for (const std::wstring& frame : queue)
        DeleteFileW(frame.c_str());
    // A run that already reported the limit can report this too, when Close cannot complete the
    // file.
    if (failed || !complete) Notify(kAnimEncodeFailed);
}

} // namespace animencoder
