/*
 * Turns a series of decoded pictures into one file with libavcodec and libavformat. Open builds
 * the muxer, codec, output picture and scaler; each picture is then scaled into outputPicture,
 * sent to the codec, and the packets that come back are stamped and written to the muxer. Close
 * drains the codec and writes the trailer. `failed` is never cleared, so one error ends the
 * encoding, and completeBytes with completeFrames remember the last state on disk that a damaged
 * GIF can be cut back to.
 */
#include "animencoder/FrameEncoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace animencoder {

namespace {
constexpr uint8_t kGifTrailer = 0x3B;
} // namespace

FrameEncoder::~FrameEncoder() {
    // Close leaves formatContext null through Release, so a file that was already closed is not
    // finished a second time.
    if (formatContext) Close();
}

bool FrameEncoder::Open(const std::string& outputPath, int sourceWidth_, int sourceHeight_, int outputWidth,
                        int outputHeight, double frameSeconds) {
    if (formatContext || failed || framesEncoded > 0) return false; // an encoder is never reopened
    path = outputPath;
    sourceWidth = sourceWidth_;
    sourceHeight = sourceHeight_;
    std::printf("Video encoding: %s\n", outputPath.c_str());

    avformat_alloc_output_context2(&formatContext, nullptr, nullptr, outputPath.c_str());
    if (!formatContext) {
        std::printf("Could not deduce output format from file extension: using MPEG.\n");
        avformat_alloc_output_context2(&formatContext, nullptr, "mpeg", outputPath.c_str());
    }
    if (!formatContext) return Fail("could not create AVFormat context\n");
    outputFormat = formatContext->oformat;
    isGif = std::strcmp(outputFormat->name, "gif") == 0;

    const AVCodecID codecId = outputFormat->video_codec;
    codec = codecId == AV_CODEC_ID_NONE ? nullptr : avcodec_find_encoder(codecId);
    if (!codec) {
        std::fprintf(stderr, "codec not found: %s\n", avcodec_get_name(codecId));
        return Fail(nullptr);
    }
    for (const AVPixelFormat* format = codec->pix_fmts; format && *format != AV_PIX_FMT_NONE; ++format)
        std::printf("supported pix fmt: %s\n", av_get_pix_fmt_name(*format));
    stream = avformat_new_stream(formatContext, nullptr);
    if (!stream) return Fail("Could not allocate stream\n");
    stream->id = static_cast<int>(formatContext->nb_streams) - 1;
    codecContext = avcodec_alloc_context3(codec);
    if (!codecContext) return Fail("Could not allocate stream\n");
    // Containers with this flag keep the codec's headers once for the whole file instead of in the
    // packets. The codec reads the flag when it is opened, so it has to be set before
    // avcodec_open2.
    if (outputFormat->flags & AVFMT_GLOBALHEADER) codecContext->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    outputPicture = av_frame_alloc();
    if (!outputPicture) return Fail("Could not allocate raw picture buffer\n");
    outputPicture->pts = 0;
    outputPicture->width = outputWidth;
    outputPicture->height = outputHeight;

    codecContext->width = outputWidth;
    codecContext->height = outputHeight;
    // One tick is one frame's duration, so a frame's index can serve as its pts: 0.1 s gives 1/10,
    // and frame 3 starts at 0.3 s.
    codecContext->time_base = av_d2q(frameSeconds, 1000);
    codecContext->gop_size = 10;
    codecContext->max_b_frames = 1;
    codecContext->pix_fmt = AV_PIX_FMT_RGB8;
    if (avcodec_open2(codecContext, codec, nullptr) < 0) return Fail("could not open codec\n");
    std::printf("opened %s\n", avcodec_get_name(codecId));
    if (avcodec_parameters_from_context(stream->codecpar, codecContext) < 0)
        return Fail("could not open codec\n");
    // Only a proposal: avformat_write_header may replace it with the time base the container uses.
    stream->time_base = codecContext->time_base;

    outputPicture->format = codecContext->pix_fmt;
    // The buffer is sized from the width, height and format, so all three must be set before this
    // call.
    if (av_frame_get_buffer(outputPicture, 32) < 0) return Fail("Could not allocate raw picture buffer\n");
    std::printf("allocated picture of size %d (ptr %p), linesize %d %d %d %d\n",
                av_image_get_buffer_size(codecContext->pix_fmt, outputWidth, outputHeight, 32),
                static_cast<void*>(outputPicture->data[0]), outputPicture->linesize[0],
                outputPicture->linesize[1], outputPicture->linesize[2], outputPicture->linesize[3]);

    av_dump_format(formatContext, 0, outputPath.c_str(), 1);

    if (!(outputFormat->flags & AVFMT_NOFILE)) {
        // Only ever a local file, whatever the name looks like.
        AVDictionary* options = nullptr;
        av_dict_set(&options, "protocol_whitelist", "file", 0);
        const int opened = avio_open2(&formatContext->pb, ("file:" + outputPath).c_str(), AVIO_FLAG_WRITE,
                                      nullptr, &options);
        av_dict_free(&options);
        if (opened < 0) return Fail(nullptr);
        // Set only once the file is open, so that Fail and Close never remove a file this encoder
        // did not open.
        fileCreated = true;
    }
    if (avformat_write_header(formatContext, nullptr) < 0) return Fail(nullptr);
    // av_write_trailer may only follow a header that was written; Close checks this flag for it.
    headerWritten = true;

    // Worked out after the header, when the stream's time base is final. With ticks of 1/100 s, a
    // frame of 0.1 s takes 10 ticks; one of 0.004 s would round to 0 and is raised to 1, which
    // keeps the timestamps rising.
    frameStep = std::max<int64_t>(1, av_rescale_q(1, codecContext->time_base, stream->time_base));
    if (isGif && stream->time_base.num == 1 && stream->time_base.den == 100) {
        // The last frame shows as long as the others (the muxer otherwise reuses
        // the delay before it, and a single frame would get none).
        av_opt_set_int(formatContext->priv_data, "final_delay", std::min<int64_t>(frameStep, 65535), 0);
    }
    // Records what is on disk before the first frame. completeFrames is still 0, so a failure
    // before a whole frame is written removes the file instead of cutting it.
    if (AVIOContext* pb = formatContext->pb) {
        avio_flush(pb);
        if (pb->error < 0) return Fail(nullptr);
        completeBytes = avio_tell(pb);
    }

    // BGR24 is just the starting assumption; EncodeFrame replaces the scaler when a picture has
    // another format or size.
    scaler = sws_getContext(sourceWidth, sourceHeight, AV_PIX_FMT_BGR24, outputWidth, outputHeight,
                            codecContext->pix_fmt, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!scaler) return Fail("Could not initialize the conversion context\n");
    return true;
}

bool FrameEncoder::EncodeFrame(const AVFrame& picture) {
    if (!formatContext || !headerWritten || failed) return false;
    if (picture.width <= 0 || picture.height <= 0 || picture.format < 0 || !picture.data[0]) {
        failed = true;
        return false;
    }
    // Keeps the scaler while size and format stay the same, otherwise frees it and makes a new
    // one, so pictures may change size during a recording.
    scaler = sws_getCachedContext(scaler, picture.width, picture.height,
                                  static_cast<AVPixelFormat>(picture.format), codecContext->width,
                                  codecContext->height, codecContext->pix_fmt, SWS_BICUBIC, nullptr, nullptr,
                                  nullptr);
    if (!scaler) {
        std::fputs("Could not initialize the conversion context\n", stderr);
        failed = true;
        return false;
    }
    // The codec may still hold a reference to the previous picture's buffer. Scaling into it
    // without this call could alter a frame that was already sent.
    if (av_frame_make_writable(outputPicture) < 0 ||
        sws_scale(scaler, picture.data, picture.linesize, 0, picture.height, outputPicture->data,
                  outputPicture->linesize) <= 0) {
        failed = true;
        return false;
    }
    outputPicture->pts = framesEncoded;
    // Taking out the packets after each frame keeps the codec from refusing the next one because
    // its output is full.
    if (avcodec_send_frame(codecContext, outputPicture) < 0 || !WritePendingPackets()) {
        failed = true;
        return false;
    }
    ++framesEncoded;
    return true;
}

// Serves both EncodeFrame and Close. EAGAIN means the codec wants another frame, EOF that it has
// been drained; both are the normal end of the loop.
bool FrameEncoder::WritePendingPackets() {
    AVPacket* packet = av_packet_alloc();
    if (!packet) return false;
    bool ok = true;
    for (;;) {
        const int received = avcodec_receive_packet(codecContext, packet);
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) break;
        if (received < 0) {
            ok = false;
            break;
        }
        // Every frame lasts the same whole number of the stream's ticks.
        packet->stream_index = stream->index;
        // The codec's own timestamps are replaced by the packet count: with a frameStep of 10 the
        // packets start at 0, 10 and 20.
        packet->pts = packet->dts = packetsWritten * frameStep;
        packet->duration = frameStep;
        // The muxer takes over the packet's data and leaves the packet blank, so it can be used
        // for the next receive.
        if (av_interleaved_write_frame(formatContext, packet) < 0) {
            ok = false;
            break;
        }
        ++packetsWritten;
        if (AVIOContext* pb = formatContext->pb) {
            // Pushes the muxer's bytes out now, so that a full disk shows up at this frame and the
            // offset recorded below matches the file. After a GIF's third packet, completeFrames
            // is 2.
            avio_flush(pb);
            if (pb->error < 0) {
                ok = false;
                break;
            }
            completeBytes = avio_tell(pb);
            // The GIF muxer writes a frame when the next one arrives (its delay
            // is the gap between the two), so the disk holds all but the newest.
            completeFrames = isGif ? packetsWritten - 1 : packetsWritten;
        }
    }
    av_packet_free(&packet);
    return ok;
}

bool FrameEncoder::Close() {
    // Never opened, or closed before: a repeated call gives the earlier outcome again.
    if (!formatContext) return !failed;
    bool ok = !failed;
    // A null frame tells the codec that no more follow, so it releases what it still holds. This
    // is skipped after a failure.
    if (ok && (avcodec_send_frame(codecContext, nullptr) < 0 || !WritePendingPackets())) ok = false;
    // Also after a failure: the muxer releases what it holds here.
    if (headerWritten && av_write_trailer(formatContext) < 0) ok = false;
    if (formatContext->pb && !(outputFormat->flags & AVFMT_NOFILE)) {
        avio_flush(formatContext->pb);
        if (formatContext->pb->error < 0) ok = false;
        // Sets pb to null, which keeps Release from closing it again. An error that appears only
        // on closing also counts.
        if (avio_closep(&formatContext->pb) < 0) ok = false;
    }
    // The file must be closed before it is cut, or buffered bytes could land behind the cut.
    Release();
    if (!ok && fileCreated) CutBackOrRemove();
    failed = failed || !ok;
    std::printf("closed video file\n");
    return ok;
}

// With completeBytes at 5000, the file is cut to 5000 bytes, which drops a partial frame and any
// trailer Close wrote, and one trailer byte makes it 5001. If a step fails, the file is removed.
// So are other containers, which one byte cannot end.
void FrameEncoder::CutBackOrRemove() {
    bool kept = false;
    struct stat st {};
    if (isGif && completeFrames > 0 && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        truncate(path.c_str(), completeBytes) == 0) {
        const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd >= 0) {
            kept = write(fd, &kGifTrailer, 1) == 1;
            if (close(fd) != 0) kept = false;
        }
    }
    if (!kept) unlink(path.c_str());
}

// For Open only: it throws away the file as well. EncodeFrame sets `failed` itself instead, so
// that Close can still keep the frames already written.
bool FrameEncoder::Fail(const char* text) {
    if (text) std::fputs(text, stderr);
    Release();
    if (fileCreated) unlink(path.c_str());
    failed = true;
    return false;
}

void FrameEncoder::Release() {
    if (codecContext) avcodec_free_context(&codecContext);
    if (outputPicture) av_frame_free(&outputPicture);
    if (scaler) {
        sws_freeContext(scaler);
        scaler = nullptr;
    }
    if (formatContext) {
        // avformat_free_context does not close pb, so that comes first. It does free the stream,
        // which is why `stream` is just set to null.
        if (formatContext->pb && !(outputFormat->flags & AVFMT_NOFILE)) avio_closep(&formatContext->pb);
        avformat_free_context(formatContext);
        formatContext = nullptr;
    }
    stream = nullptr;
    codec = nullptr;
    headerWritten = false;
}

} // namespace animencoder
