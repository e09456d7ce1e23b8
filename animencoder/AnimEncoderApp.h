#pragma once
// The module's one application object: keeps the parameters of `Make` and runs
// the frame worker, which encodes the captured frames of a folder into one GIF.

#include "animencoder/AnimEncoder.h"
#include "animencoder/FrameEncoder.h"
#include "animencoder/ThreadModule.h"

#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace animencoder {

class CAnimEncoderApp : public IProcessAble {
public:
    CAnimEncoderApp();
    // Stops the worker: it completes the GIF with the frames encoded so far and
    // deletes the queued ones.
    ~CAnimEncoderApp() override;

    int Make(const char* outputPath, const wchar_t* frameFolder, int srcWidth, int srcHeight, int outWidth,
             int outHeight, float frameDuration, int maxMegabytes, AnimEncodeCallback callback, void* user);

    void Process() override { RunWorker(); }

private:
    void RunWorker();
    void Notify(int code);
    bool ReachesSizeLimit(const std::string& outputNative, const std::wstring& frame);

    // Written by `Make` on the host's thread, read by the worker: guarded.
    std::mutex parametersLock;
    std::wstring frameFolder;
    std::string outputPath;
    int srcWidth = 0;
    int srcHeight = 0;
    int outWidth = 0;
    int outHeight = 0;
    float frameDuration = 0;
    int maxMegabytes = 0;
    void* user = nullptr;
    AnimEncodeCallback callback = nullptr;
    bool workerStarted = false;

    std::unique_ptr<FrameEncoder> encoder; // the worker's
    ThreadModule worker;
};

} // namespace animencoder
