// The module's export and its one application object, made when the module is
// loaded and destroyed (stopping the worker) when it is unloaded.

#include "animencoder/AnimEncoder.h"
#include "animencoder/AnimEncoderApp.h"

namespace {
animencoder::CAnimEncoderApp theApp;
} // namespace

extern "C" __attribute__((visibility("default"))) int
Make(const char* outputPath, const wchar_t* frameFolder, int srcWidth, int srcHeight, int outWidth,
     int outHeight, float frameDuration, int maxMegabytes, AnimEncodeCallback callback, void* user) {
    try {
        return theApp.Make(outputPath, frameFolder, srcWidth, srcHeight, outWidth, outHeight, frameDuration,
                           maxMegabytes, callback, user);
    } catch (...) {
        return 0; // nothing was started
    }
}
