#pragma once
// Records captured frames into one animated GIF file on a low-priority worker.

#include "filters/yvf/DibTypes.h"
#include "filters/yvf/ImageMaker.h"
#include "filters/yvf/LockBase.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace yvf {

struct YvfSettings;

// One frame as a complete single-image GIF: signature, screen descriptor and the
// fixed 256-entry global colour table (781 bytes), an 8-byte graphic control
// extension with the delay, the image descriptor at byte 789, LZW data and the
// trailer. Every frame uses the same palette, so frames can be spliced.
std::vector<uint8_t> EncodeGifFrame(const PixelBlock& frame, int delay);

class CGIFEncoder : public IProcessAble, public CriticalSectionBase {
public:
    static constexpr size_t maxQueuedFrames = 64;
    static constexpr int headBytes = 781;
    static constexpr int imageOffset = 789;

    struct GifProgress {
        int32_t frameBytes = 0; // bytes credited for the last frame
        int32_t playTime = 0;   // hundredths of a second written so far
    };

    explicit CGIFEncoder(YvfSettings* owner);
    // Ends a recording at once: the worker drops what is queued, completes the
    // file with the frames already in it and is waited for, so that nothing it
    // uses goes away under it.
    ~CGIFEncoder() override;

    // Opens the file and starts the worker; false (nothing started) when the file
    // cannot be opened.
    bool Start(const std::wstring& path);
    // Scales the DIB to the GIF size and queues it; false when not recording, for
    // a malformed DIB, or when the queue is full (the frame is dropped).
    bool AddFrame(const BITMAPINFOHEADER* dib);
    // Ends the recording: the worker writes what is queued, then the trailer.
    void RequestStop();

    bool IsActive() const { return active; }
    bool HeaderWritten() const { return headerWritten; }
    void SetGifSize(int width, int height) {
        gifWidth = width;
        gifHeight = height;
    }
    int GifWidth() const { return gifWidth; }
    int GifHeight() const { return gifHeight; }
    GifProgress Progress() const { return {progressBytes.load(), progressTime.load()}; }
    size_t QueuedFrames();

    // Free bytes of the disk that holds a path; replaceable for tests.
    std::function<bool(const std::string& path, uint64_t& freeBytes)> freeSpaceQuery;

    void Process() override; // the worker's job

private:
    // Whether a worker's job is still running; shared with the job, which
    // holds it until its last step.
    struct WorkerState {
        std::mutex lock;
        std::condition_variable ended;
        bool running = false;
    };

    void ClearQueue();
    void Post(UINT message, WPARAM wParam);
    // Stops the worker, dropping its queue, and waits until its job has returned.
    void EndWorker();
    // Writes all of a block; false on a write error.
    bool WriteAll(const uint8_t* data, size_t size);
    // After a failed write: back to the last whole frame and its trailer, or
    // the file removed when it holds none.
    void CutBackToWholeFrames();

    YvfSettings* owner;
    std::wstring path;
    int fd = -1;          // the GIF; the worker's while it runs
    bool regular = false; // a plain file of the recording's own (else never cut or removed)
    int64_t wholeBytes = 0; // bytes that end with a whole frame
    std::atomic<bool> dropQueue{false}; // the worker ends after the frame in hand
    std::shared_ptr<WorkerState> workerState = std::make_shared<WorkerState>();
    std::atomic<bool> active{false};
    std::atomic<bool> headerWritten{false};
    std::atomic<int> gifWidth{320}, gifHeight{240};
    int frameDelay = 5;
    int64_t totalBytes = 0;
    std::atomic<int32_t> progressBytes{0}, progressTime{0};
    uint8_t loopExtension[19];
    uint8_t frameHeader[8];
    std::deque<PixelBlock> queue;
    std::unique_ptr<ThreadModule> worker;
};

} // namespace yvf
