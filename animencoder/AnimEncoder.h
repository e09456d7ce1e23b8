#pragma once
// What a host needs to drive the animated-GIF encoder module ("AnimEncoder.dll",
// here animencoder.so): load it, find `Make` by name, call it once, and free the
// module when the recording ends. Freeing it stops the worker, which completes
// the GIF with the frames encoded so far; load the module afresh for every GIF.

extern "C" {

// Called on the encoder's worker thread.
typedef void (*AnimEncodeCallback)(int code, void* user);

// outputPath: UTF-8, the container follows its extension (".gif").
// frameFolder: where the capture writes its bitmap frames; frames are encoded
// in name order and deleted once encoded.
// srcWidth, srcHeight: kept, not used (each frame brings its own size).
// outWidth, outHeight: the GIF's picture size; every frame is scaled to it.
// frameDuration: seconds each frame is shown.
// maxMegabytes: size limit in MiB, compared as unsigned (so -1 is no limit).
// Returns the worker thread's handle on the first call after loading (0 when
// no thread could be made), otherwise maxMegabytes: later calls only replace
// the parameters.
typedef int (*AnimEncoderMake)(const char* outputPath, const wchar_t* frameFolder, int srcWidth,
                               int srcHeight, int outWidth, int outHeight, float frameDuration,
                               int maxMegabytes, AnimEncodeCallback callback, void* user);
}

// Callback codes.
// The next frame would take the GIF to the size limit: the run ends and the
// GIF is completed with the frames so far.
constexpr int kAnimEncodeLimitReached = 0;
// The run ended early because the GIF could not be written on (no space, a
// write error, the encoder refused the output) or a frame file never became a
// readable picture. The GIF keeps the frames written before and stays a valid
// file, or is removed when it holds none.
constexpr int kAnimEncodeFailed = 1;
