#pragma once
// One animated GIF written through FFmpeg's GIF encoder and muxer (another
// container when the path's extension names one): every frame converted to
// RGB 3:3:2, scaled with bicubic filtering to the output size and shown for
// the same time.
//
// Failures never end the process. A failed Open leaves nothing on disk. After
// a failed frame the encoder takes no more; Close then cuts the GIF back to the
// frames that reached the disk whole and ends it with a trailer, or removes the
// file when none did, so a GIF left behind always decodes.

#include <cstdint>
#include <string>

extern "C" {
struct AVCodec;
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVOutputFormat;
struct AVStream;
struct SwsContext;
}

namespace animencoder {

class FrameEncoder {
public:
    FrameEncoder() = default;
    // Closes an opened encoder.
    ~FrameEncoder();
    FrameEncoder(const FrameEncoder&) = delete;
    FrameEncoder& operator=(const FrameEncoder&) = delete;

    // outputPath is UTF-8 (the file system's bytes). The source size is the
    // first frame's; frameSeconds the display time of every frame. False, with
    // the reason on the standard error stream, when the file cannot be started.
    bool Open(const std::string& outputPath, int sourceWidth, int sourceHeight, int outputWidth,
              int outputHeight, double frameSeconds);
    // Encodes a picture of any size and pixel format, honouring its line
    // sizes, as the next frame. False when it could not be encoded or written.
    bool EncodeFrame(const AVFrame& picture);
    // Finishes the file and releases everything. True when the file is
    // complete with every frame encoded; false when it had to be cut back or
    // removed (see above). An encoder that was never opened gives true.
    bool Close();

    bool IsOpen() const { return formatContext != nullptr; }
    int FramesEncoded() const { return framesEncoded; }

private:
    bool Fail(const char* text);
    bool WritePendingPackets();
    void Release();
    void CutBackOrRemove();

    const AVCodec* codec = nullptr;
    AVFrame* outputPicture = nullptr;
    SwsContext* scaler = nullptr;
    const AVOutputFormat* outputFormat = nullptr;
    AVFormatContext* formatContext = nullptr;
    AVStream* stream = nullptr;
    AVCodecContext* codecContext = nullptr;
    int sourceWidth = 0;
    int sourceHeight = 0;

    std::string path;
    bool fileCreated = false;
    bool headerWritten = false;
    bool failed = false;
    bool isGif = false;
    int64_t frameStep = 1; // one frame's duration in the stream's time base
    int framesEncoded = 0;
    int64_t packetsWritten = 0;
    // Bytes on disk that end with a whole frame, and how many frames they hold.
    int64_t completeBytes = 0;
    int64_t completeFrames = 0;
};

} // namespace animencoder
