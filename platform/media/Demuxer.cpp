#include "platform/media/Demuxer.h"

#include "platform/core/TraceMarks.h"
#include "platform/media/FfmpegUtil.h"

extern "C" {
#include <libavutil/display.h>
}

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <chrono>
#include <cmath>
#include <deque>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <sys/stat.h>

namespace vek::media {

using namespace detail;

namespace {

constexpr int kIoBufferSize = 64 * 1024;
// Consecutive demuxing errors without a packet after which the file counts as
// unreadable from here on.
constexpr int kMaxErrorRun = 64;
// Bounds of the read-ahead that looks for the key frame after a seek.
constexpr size_t kMaxQueuedPackets = 20000;
constexpr size_t kMaxQueuedBytes = 64u << 20;

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The protocols a container may open beside the one the user chose: what the
// user opened decides - a local file never reaches the network, and a stream
// never reaches local files.
std::string ProtocolWhitelistFor(const std::string& name) {
    const size_t colon = name.find("://");
    std::string scheme;
    if (colon != std::string::npos && colon > 0) {
        scheme = name.substr(0, colon);
        for (char& c : scheme) {
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
                scheme.clear();
                break;
            }
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    if (scheme.empty() || scheme == "file") return "file,crypto,data";
    if (scheme == "http" || scheme == "https") return "http,https,tls,tcp,crypto,data,httpproxy";
    return scheme + ",crypto,data";
}

std::string DictValue(const AVDictionary* dict, const char* key) {
    const AVDictionaryEntry* entry = av_dict_get(dict, key, nullptr, 0);
    return entry && entry->value ? entry->value : "";
}

} // namespace

struct Demuxer::Impl {
    std::mutex lock; // serialises every operation but Interrupt
    std::shared_ptr<ByteSource> source;
    DemuxerOptions options;
    AVFormatContext* fmt = nullptr;
    AVIOContext* io = nullptr;
    int64_t position = 0;       // of the byte source, moved by the I/O callbacks
    bool waitForGrowth = false; // only while ReadPacket reads on: opening and seeking take what is there
    std::atomic<bool> interrupted{false};

    ContainerInfo container;
    std::vector<StreamInfo> streams;
    std::vector<bool> enabled;
    std::vector<bool> needDiscontinuity;
    SeekInfo seekInfo;
    MediaTime start = 0; // the container's first time, subtracted from every packet time
    int seekStream = -1;

    std::deque<AVPacket*> queue; // read ahead by a seek, delivered first
    size_t queuedBytes = 0;
    int errorRun = 0;
    bool failed = false;

    // The end of a growing source. Demuxers hand out what they hold when the
    // data ends (the rest of a PES, a parser's last frame): those packets may
    // be cut short, so they are held back, and once the source has grown the
    // demuxer seeks back to the last packet delivered and skips what was delivered.
    struct Delivered {
        bool any = false;
        int64_t pos = -1;
        int atPos = 0; // packets delivered at that position (laced blocks share one)
        int64_t ts = AV_NOPTS_VALUE;
    };
    std::vector<Delivered> delivered;
    std::vector<bool> skipping;
    std::vector<int> skippedAtPos;
    bool hitGrowingEnd = false;
    bool resumePending = false;
    MediaTime resumeTarget = 0; // where to resume when nothing was delivered since the open or seek
    int64_t lengthAtEnd = -1;

    mutable std::mutex errorLock;
    std::string lastError;

    ~Impl() { CloseLocked(); }

    bool IsInterrupted() const {
        if (interrupted.load(std::memory_order_relaxed)) return true;
        return options.interrupt && options.interrupt();
    }

    void SetError(const std::string& text) {
        std::lock_guard<std::mutex> guard(errorLock);
        lastError = text;
    }

    // ---------------------------------------------------------------- I/O
    static int ReadCallback(void* opaque, uint8_t* buffer, int size) {
        return static_cast<Impl*>(opaque)->Read(buffer, size);
    }
    static int64_t SeekCallback(void* opaque, int64_t offset, int whence) {
        return static_cast<Impl*>(opaque)->SeekIo(offset, whence);
    }
    static int InterruptCallback(void* opaque) { return static_cast<Impl*>(opaque)->IsInterrupted() ? 1 : 0; }

    int Read(uint8_t* buffer, int size) {
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, options.growWaitMs));
        for (;;) {
            if (IsInterrupted()) return AVERROR_EXIT;
            const int64_t n =
                std::min<int64_t>(source->ReadAt(position, buffer, static_cast<size_t>(size)), size);
            if (n < 0) return AVERROR(EIO);
            if (n > 0) {
                position += n;
                return static_cast<int>(n);
            }
            // At the end of the data there is now. A growing source gets time to grow.
            const bool growing = source->LengthMayGrow();
            if (!waitForGrowth || options.growWaitMs <= 0 || !growing || Clock::now() >= deadline) {
                if (growing) {
                    hitGrowingEnd = true;
                    lengthAtEnd = source->Length();
                }
                return AVERROR_EOF;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    int64_t SeekIo(int64_t offset, int whence) {
        whence &= ~AVSEEK_FORCE;
        if (whence == AVSEEK_SIZE) {
            const int64_t length = source->Length();
            return length >= 0 ? length : AVERROR(ENOSYS);
        }
        int64_t target;
        switch (whence) {
        case SEEK_SET:
            target = offset;
            break;
        case SEEK_CUR:
            target = position + offset;
            break;
        case SEEK_END: {
            const int64_t length = source->Length();
            if (length < 0) return AVERROR(ENOSYS);
            target = length + offset;
            break;
        }
        default:
            return AVERROR(EINVAL);
        }
        if (target < 0) return AVERROR(EINVAL);
        position = target;
        return target;
    }

    // Lets the I/O context read again after it met the end of the data.
    void RearmAfterEnd() {
        if (fmt && fmt->pb) {
            fmt->pb->eof_reached = 0;
            fmt->pb->error = 0;
        }
    }

    void ResetGrowingState() {
        delivered.assign(streams.size(), {});
        skipping.assign(streams.size(), false);
        skippedAtPos.assign(streams.size(), 0);
        hitGrowingEnd = false;
        resumePending = false;
    }

    // ---------------------------------------------------------------- open/close
    void CloseLocked() {
        ClearQueue();
        if (fmt) avformat_close_input(&fmt); // custom I/O: leaves io alone
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        source.reset();
        streams.clear();
        enabled.clear();
        needDiscontinuity.clear();
        container = {};
        seekInfo = {};
        start = 0;
        seekStream = -1;
        position = 0;
        waitForGrowth = false;
        delivered.clear();
        skipping.clear();
        skippedAtPos.clear();
        hitGrowingEnd = resumePending = false;
        resumeTarget = 0;
        errorRun = 0;
        failed = false;
    }

    MediaResult Fail(int averror, const char* what) {
        SetError(std::string(what) + ": " + ErrorText(averror));
        const MediaResult result = ResultFromAv(averror);
        // An empty or cut file ends before its headers do: that is bad data, not an end.
        return result == MediaResult::EndOfStream || result == MediaResult::Again ? MediaResult::InvalidData
                                                                                  : result;
    }

    MediaResult OpenLocked(std::shared_ptr<ByteSource> src, const DemuxerOptions& opts) {
        CloseLocked();
        if (!src) return MediaResult::InvalidArgument;
        source = std::move(src);
        options = opts;
        if (IsInterrupted()) return MediaResult::Interrupted;

        auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
        if (!buffer) return MediaResult::OutOfMemory;
        const bool seekable = source->Seekable();
        io = avio_alloc_context(buffer, kIoBufferSize, 0, this, &ReadCallback, nullptr,
                                seekable ? &SeekCallback : nullptr);
        if (!io) {
            av_free(buffer);
            return MediaResult::OutOfMemory;
        }
        io->seekable = seekable ? AVIO_SEEKABLE_NORMAL : 0;

        fmt = avformat_alloc_context();
        if (!fmt) return MediaResult::OutOfMemory;
        fmt->pb = io;
        fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
        fmt->interrupt_callback = {&InterruptCallback, this};
        if (options.probeSizeBytes > 0) fmt->probesize = options.probeSizeBytes;
        if (options.analyzeDuration > 0) fmt->max_analyze_duration = options.analyzeDuration / 10;

        const AVInputFormat* forced = nullptr;
        if (!options.formatName.empty()) {
            forced = av_find_input_format(options.formatName.c_str());
            if (!forced) {
                SetError("no demuxer named " + options.formatName);
                return MediaResult::NotSupported;
            }
        }
        const std::string hint = source->NameHint();
        // Nested opens (playlist segments, concat entries) inherit the list:
        // a local file reaches only local files, a stream only its network.
        AVDictionary* openOptions = nullptr;
        av_dict_set(&openOptions, "protocol_whitelist", ProtocolWhitelistFor(hint).c_str(), 0);
        int ret = avformat_open_input(&fmt, hint.c_str(), forced, &openOptions); // frees fmt on failure
        av_dict_free(&openOptions);
        if (ret < 0) return Fail(ret, "cannot open the container");
        vek::core::TraceMark("container_opened");
        ret = avformat_find_stream_info(fmt, nullptr);
        vek::core::TraceMark("streams_probed");
        if (ret < 0) return Fail(ret, "cannot read the streams");
        if (IsInterrupted()) return MediaResult::Interrupted;

        if (fmt->start_time != AV_NOPTS_VALUE)
            start = av_rescale(fmt->start_time, kUnitsPerSecond, AV_TIME_BASE);
        bool anyKnown = false;
        for (unsigned i = 0; i < fmt->nb_streams; ++i) {
            streams.push_back(Describe(fmt->streams[i]));
            const StreamInfo& info = streams.back();
            if (info.codecId != AV_CODEC_ID_NONE && info.kind != MediaKind::Attachment) anyKnown = true;
            const bool on = info.kind != MediaKind::Attachment && !info.isAttachedPicture;
            enabled.push_back(on);
            if (!on) fmt->streams[i]->discard = AVDISCARD_ALL;
        }
        needDiscontinuity.assign(streams.size(), true);
        if (!anyKnown) {
            SetError("no stream of a known codec");
            return MediaResult::InvalidData;
        }
        DescribeContainer();
        ChooseSeekStream();
        LoadIndex();
        ComputeSeekInfo();
        ResetGrowingState();
        return MediaResult::Ok;
    }

    // Takes over the open state of `other` (opened on another source of the
    // same file), to be read from now on through `src` under `opts`.
    void AdoptLocked(Impl& other, std::shared_ptr<ByteSource> src, const DemuxerOptions& opts) {
        CloseLocked();
        std::lock_guard<std::mutex> guard(other.lock);
        fmt = std::exchange(other.fmt, nullptr);
        io = std::exchange(other.io, nullptr);
        io->opaque = this;
        fmt->interrupt_callback.opaque = this;
        source = std::move(src);
        options = opts;
        position = other.position;
        waitForGrowth = other.waitForGrowth;
        container = std::move(other.container);
        streams = std::move(other.streams);
        enabled = std::move(other.enabled);
        needDiscontinuity = std::move(other.needDiscontinuity);
        seekInfo = other.seekInfo;
        start = other.start;
        seekStream = other.seekStream;
        queue.swap(other.queue);
        queuedBytes = std::exchange(other.queuedBytes, 0);
        errorRun = other.errorRun;
        failed = other.failed;
        delivered = std::move(other.delivered);
        skipping = std::move(other.skipping);
        skippedAtPos = std::move(other.skippedAtPos);
        hitGrowingEnd = other.hitGrowingEnd;
        resumePending = other.resumePending;
        resumeTarget = other.resumeTarget;
        lengthAtEnd = other.lengthAtEnd;
        std::string error;
        {
            std::lock_guard<std::mutex> errors(other.errorLock);
            error = other.lastError;
        }
        SetError(error);
        other.CloseLocked();
    }

    StreamInfo Describe(AVStream* st) {
        StreamInfo info;
        info.index = st->index;
        info.id = st->id;
        FillCodecFields(st->codecpar, info);
        info.duration = ToMediaTime(st->duration, st->time_base);
        if (info.duration != kNoTime && info.duration < 0) info.duration = kNoTime;
        if (st->start_time != AV_NOPTS_VALUE)
            info.startTime = ToMediaTime(st->start_time, st->time_base) - start;
        info.frameCount = st->nb_frames;
        info.language = DictValue(st->metadata, "language");
        info.title = DictValue(st->metadata, "title");
        info.isDefault = st->disposition & AV_DISPOSITION_DEFAULT;
        info.isForced = st->disposition & AV_DISPOSITION_FORCED;
        if (info.kind == MediaKind::Video) {
            AVRational rate = st->avg_frame_rate;
            if (rate.num <= 0 || rate.den <= 0) rate = st->r_frame_rate;
            if (rate.num > 0 && rate.den > 0) {
                info.frameRate = {rate.num, rate.den};
                info.frameDuration = av_rescale(kUnitsPerSecond, rate.den, rate.num);
            }
            if (!info.sampleAspect.Valid() && st->sample_aspect_ratio.num > 0 &&
                st->sample_aspect_ratio.den > 0)
                info.sampleAspect = {st->sample_aspect_ratio.num, st->sample_aspect_ratio.den};
            size_t size = 0;
            if (const uint8_t* matrix = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &size);
                matrix && size >= 9 * sizeof(int32_t)) {
                // FFmpeg gives the counter-clockwise angle the matrix turns the picture by.
                const double ccw = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
                if (std::isfinite(ccw)) {
                    double cw = std::fmod(-ccw, 360.0);
                    if (cw < 0) cw += 360.0;
                    cw = std::round(cw * 100.0) / 100.0;
                    info.rotation = cw >= 360.0 ? 0.0 : cw;
                }
            }
            if (st->disposition & AV_DISPOSITION_ATTACHED_PIC) {
                info.isAttachedPicture = true;
                const AVPacket& pic = st->attached_pic;
                if (pic.data && pic.size > 0) info.attachedPicture.assign(pic.data, pic.data + pic.size);
            }
        } else if (info.kind == MediaKind::Attachment) {
            info.attachmentFileName = DictValue(st->metadata, "filename");
            info.attachmentMimeType = DictValue(st->metadata, "mimetype");
        }
        return info;
    }

    void DescribeContainer() {
        container.formatName = fmt->iformat->name ? fmt->iformat->name : "";
        container.formatLongName = fmt->iformat->long_name ? fmt->iformat->long_name : "";
        container.mimeType = fmt->iformat->mime_type ? fmt->iformat->mime_type : "";
        if (fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0)
            container.duration = av_rescale(fmt->duration, kUnitsPerSecond, AV_TIME_BASE);
        if (fmt->start_time != AV_NOPTS_VALUE) container.startTime = start;
        container.bitRate = fmt->bit_rate;
        const AVDictionaryEntry* entry = nullptr;
        while ((entry = av_dict_get(fmt->metadata, "", entry, AV_DICT_IGNORE_SUFFIX)))
            if (entry->key && entry->value) container.metadata[Lower(entry->key)] = entry->value;
    }

    bool Usable(int i) const {
        return i >= 0 && i < static_cast<int>(streams.size()) && enabled[i] && !streams[i].isAttachedPicture;
    }

    void ChooseSeekStream() {
        seekStream = -1;
        const int video = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (Usable(video)) {
            seekStream = video;
            return;
        }
        const int audio = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (Usable(audio)) {
            seekStream = audio;
            return;
        }
        for (int i = 0; i < static_cast<int>(streams.size()); ++i)
            if (Usable(i)) {
                seekStream = i;
                return;
            }
    }

    bool SourceSeekable() const { return fmt && fmt->pb && (fmt->pb->seekable & AVIO_SEEKABLE_NORMAL); }

    // Some demuxers read their index only when first asked to seek (Matroska
    // cues at the end of the file); one seek to the start loads it.
    void LoadIndex() {
        if (!SourceSeekable() || seekStream < 0) return;
        AVStream* st = fmt->streams[seekStream];
        if (avformat_index_get_entries_count(st) > 0) return;
        if (!fmt->iformat->read_seek || fmt->iformat->read_timestamp) return;
        const int64_t ts = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
        if (av_seek_frame(fmt, seekStream, ts, AVSEEK_FLAG_BACKWARD) < 0) {
            // Nothing lost: the data is read from where the headers left it.
            return;
        }
        needDiscontinuity.assign(streams.size(), true);
    }

    void ComputeSeekInfo() {
        seekInfo = {};
        if (!SourceSeekable() || seekStream < 0) return;
        const AVInputFormat* in = fmt->iformat;
        seekInfo.canSeek = true;
        AVStream* st = fmt->streams[seekStream];
        const int entries = avformat_index_get_entries_count(st);
        if (entries > 0)
            if (const AVIndexEntry* last = avformat_index_get_entry(st, entries - 1))
                seekInfo.indexedUntil = Relative(last->timestamp, st->time_base);
        bool pcmOnly = true;
        for (const StreamInfo& info : streams)
            if (info.kind != MediaKind::Attachment && !info.isAttachedPicture &&
                !(info.kind == MediaKind::Audio &&
                  av_get_bits_per_sample(static_cast<AVCodecID>(info.codecId)) > 0))
                pcmOnly = false;
        // Bisecting demuxers (read_timestamp) only get near; the others position by
        // their index (and read on from its last entry) or by exact arithmetic.
        seekInfo.exact = !in->read_timestamp && (entries > 0 || pcmOnly);
        // Demuxers that index key frames as they read them: a generic-index format,
        // or AVI, whose index may be missing. Worth a scan while the index ends early.
        const bool indexesWhileReading =
            (in->flags & AVFMT_GENERIC_INDEX) || std::strcmp(in->name, "avi") == 0;
        MediaTime length = streams[seekStream].duration;
        if (length == kNoTime) length = container.duration;
        const bool partial = seekInfo.indexedUntil == kNoTime || length == kNoTime ||
                             seekInfo.indexedUntil < length - kUnitsPerSecond;
        seekInfo.canRebuildIndex = indexesWhileReading && !in->read_timestamp && !pcmOnly && partial;
    }

    // ---------------------------------------------------------------- packets
    void ClearQueue() {
        for (AVPacket* p : queue)
            av_packet_free(&p);
        queue.clear();
        queuedBytes = 0;
    }

    MediaTime Relative(int64_t ts, AVRational tb) const {
        const MediaTime t = ToMediaTime(ts, tb);
        return t == kNoTime ? kNoTime : t - start;
    }

    void Deliver(AVPacket* raw, Packet& out) {
        out.Reset();
        AVStream* st = fmt->streams[raw->stream_index];
        out.stream = raw->stream_index;
        out.pts = Relative(raw->pts, st->time_base);
        out.dts = Relative(raw->dts, st->time_base);
        out.duration = raw->duration > 0 ? ToMediaTime(raw->duration, st->time_base) : 0;
        out.position = raw->pos;
        out.keyFrame = raw->flags & AV_PKT_FLAG_KEY;
        out.corrupt = raw->flags & AV_PKT_FLAG_CORRUPT;
        out.discontinuity = needDiscontinuity[raw->stream_index];
        needDiscontinuity[raw->stream_index] = false;
        Delivered& d = delivered[raw->stream_index];
        if (d.any && raw->pos >= 0 && raw->pos == d.pos) {
            ++d.atPos;
        } else {
            d.pos = raw->pos;
            d.atPos = 1;
        }
        d.ts = raw->dts != AV_NOPTS_VALUE ? raw->dts : raw->pts;
        d.any = true;
        av_packet_move_ref(out.Raw(), raw);
    }

    // After a resume: true for a packet delivered before the data ran out.
    bool AlreadyDelivered(const AVPacket* pkt) {
        const int s = pkt->stream_index;
        if (!skipping[s]) return false;
        const Delivered& d = delivered[s];
        bool old = false;
        if (pkt->pos >= 0 && d.pos >= 0) {
            old = pkt->pos < d.pos || (pkt->pos == d.pos && ++skippedAtPos[s] <= d.atPos);
        } else {
            const int64_t ts = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
            old = ts != AV_NOPTS_VALUE && d.ts != AV_NOPTS_VALUE && ts <= d.ts;
        }
        if (!old) skipping[s] = false;
        return old;
    }

    // The source has grown (or stopped growing): back to the last packet
    // delivered, so that what was held back is read again, whole.
    void Resume() {
        resumePending = false;
        hitGrowingEnd = false;
        RearmAfterEnd();
        if (seekStream < 0 || !SourceSeekable()) return; // a stream: go on from where the data ended
        const Delivered& d = delivered[seekStream];
        const MediaTime target = d.any && d.ts != AV_NOPTS_VALUE
                                     ? Relative(d.ts, fmt->streams[seekStream]->time_base)
                                     : resumeTarget;
        const int ret = SeekOnce(target);
        hitGrowingEnd = false;
        RearmAfterEnd();
        if (ret < 0) return;
        for (size_t i = 0; i < streams.size(); ++i) {
            skipping[i] = delivered[i].any;
            skippedAtPos[i] = 0;
        }
    }

    // ReadPacket's own reading: waits at a growing end and resumes after it.
    MediaResult ReadSequential(AVPacket* pkt) {
        if (resumePending) {
            const int64_t length = source->Length();
            if (source->LengthMayGrow() && length >= 0 && length <= lengthAtEnd)
                return MediaResult::EndOfStream;
            Resume();
        }
        for (;;) {
            waitForGrowth = true;
            const MediaResult result = ReadRaw(pkt);
            waitForGrowth = false;
            if (result == MediaResult::Ok) {
                // Only what can be read again is held back.
                if ((hitGrowingEnd && SourceSeekable()) || AlreadyDelivered(pkt)) {
                    av_packet_unref(pkt);
                    continue;
                }
                return result;
            }
            if (result == MediaResult::EndOfStream && hitGrowingEnd) resumePending = true;
            return result;
        }
    }

    // One packet of an enabled stream from libavformat, errors counted.
    MediaResult ReadRaw(AVPacket* pkt) {
        for (;;) {
            if (IsInterrupted()) return MediaResult::Interrupted;
            const int ret = av_read_frame(fmt, pkt);
            if (ret == AVERROR(EAGAIN)) continue;
            if (ret < 0) {
                if (ret == AVERROR_EXIT || IsInterrupted()) return MediaResult::Interrupted;
                // A source that failed under the demuxer (a connection lost
                // before the body ended) also leaves the I/O context at its
                // "end": that is an error, not the end of the media.
                if (fmt->pb && fmt->pb->error < 0 && fmt->pb->error != AVERROR_EOF &&
                    fmt->pb->error != AVERROR_EXIT) {
                    SetError("cannot read the source: " + ErrorText(fmt->pb->error));
                    fmt->pb->error = 0; // reported once; a seek may read again
                    return MediaResult::IoError;
                }
                const bool atEnd = ret == AVERROR_EOF || (fmt->pb && avio_feof(fmt->pb));
                if (atEnd) return MediaResult::EndOfStream; // possibly in the middle of a packet

                SetError("cannot read a packet: " + ErrorText(ret));
                if (++errorRun >= kMaxErrorRun) failed = true;
                return ResultFromAv(ret) == MediaResult::IoError ? MediaResult::IoError
                                                                 : MediaResult::InvalidData;
            }
            errorRun = 0;
            const int index = pkt->stream_index;
            if (index < 0 || index >= static_cast<int>(streams.size())) {
                av_packet_unref(pkt); // a stream that appeared after the headers (MPEG-TS)
                continue;
            }
            if (!enabled[index] || streams[index].isAttachedPicture) {
                av_packet_unref(pkt);
                continue;
            }
            return MediaResult::Ok;
        }
    }

    MediaResult ReadLocked(Packet& out) {
        if (!fmt) return MediaResult::NotOpen;
        if (IsInterrupted()) return MediaResult::Interrupted;
        while (!queue.empty()) {
            AVPacket* p = queue.front();
            queue.pop_front();
            queuedBytes -= static_cast<size_t>(std::max(p->size, 0));
            const bool on = enabled[p->stream_index];
            if (on) Deliver(p, out);
            av_packet_free(&p);
            if (on) return MediaResult::Ok;
        }
        if (failed) return MediaResult::InvalidData;
        AVPacket* pkt = av_packet_alloc();
        if (!pkt) return MediaResult::OutOfMemory;
        const MediaResult result = ReadSequential(pkt);
        if (result == MediaResult::Ok) Deliver(pkt, out);
        av_packet_free(&pkt);
        return result;
    }

    // ---------------------------------------------------------------- seeking
    bool NeedsKeyFrameCheck() const {
        if (seekStream < 0 || streams[seekStream].kind != MediaKind::Video) return false;
        const AVCodecDescriptor* desc =
            avcodec_descriptor_get(static_cast<AVCodecID>(streams[seekStream].codecId));
        return !(desc && (desc->props & AV_CODEC_PROP_INTRA_ONLY));
    }

    // Reads ahead to the first key frame of the seek stream, queueing what is
    // read and dropping the seek stream's packets before it (undecodable).
    MediaResult QueueToKeyFrame(MediaTime& keyTime) {
        keyTime = kNoTime;
        for (;;) {
            if (queue.size() >= kMaxQueuedPackets || queuedBytes >= kMaxQueuedBytes)
                return MediaResult::NotSupported;
            AVPacket* pkt = av_packet_alloc();
            if (!pkt) return MediaResult::OutOfMemory;
            const MediaResult result = ReadRaw(pkt);
            if (result != MediaResult::Ok) {
                av_packet_free(&pkt);
                if (result == MediaResult::InvalidData && !failed) continue;
                return result;
            }
            if (pkt->stream_index == seekStream) {
                if (!(pkt->flags & AV_PKT_FLAG_KEY)) {
                    av_packet_free(&pkt);
                    continue;
                }
                const AVRational tb = fmt->streams[seekStream]->time_base;
                keyTime = Relative(pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts, tb);
                queuedBytes += static_cast<size_t>(std::max(pkt->size, 0));
                queue.push_back(pkt);
                return MediaResult::Ok;
            }
            queuedBytes += static_cast<size_t>(std::max(pkt->size, 0));
            queue.push_back(pkt);
        }
    }

    MediaTime PacketTime(const AVPacket* p, bool decodeOrder) const {
        const AVRational tb = fmt->streams[p->stream_index]->time_base;
        const int64_t first = decodeOrder ? p->dts : p->pts, second = decodeOrder ? p->pts : p->dts;
        return Relative(first != AV_NOPTS_VALUE ? first : second, tb);
    }

    // The queue starts with a key frame at or before the target. Demuxers that
    // land early (an index with few entries, a step back) leave later key frames
    // before the target: read on to the last one and start there.
    MediaResult ScanToLastKeyFrame(MediaTime target) {
        for (;;) {
            if (queue.size() >= kMaxQueuedPackets || queuedBytes >= kMaxQueuedBytes) return MediaResult::Ok;
            AVPacket* pkt = av_packet_alloc();
            if (!pkt) return MediaResult::OutOfMemory;
            const MediaResult result = ReadRaw(pkt);
            if (result != MediaResult::Ok) {
                av_packet_free(&pkt);
                if (result == MediaResult::Interrupted) return result;
                if (result == MediaResult::InvalidData && !failed) continue;
                return MediaResult::Ok; // what is queued is still a good start
            }
            bool past = false;
            if (pkt->stream_index == seekStream) {
                const MediaTime keyTime = PacketTime(pkt, false);
                if ((pkt->flags & AV_PKT_FLAG_KEY) && keyTime != kNoTime && keyTime <= target)
                    DropQueuedBefore(keyTime);
                // In decode order nothing after this can be a key frame at or before the target.
                const MediaTime t = PacketTime(pkt, true);
                past = t != kNoTime && t > target;
            }
            queuedBytes += static_cast<size_t>(std::max(pkt->size, 0));
            queue.push_back(pkt);
            if (past) return MediaResult::Ok;
        }
    }

    // A later key frame becomes the start: what was read before it goes, but
    // for other streams' packets at or after its time and for subtitles, which
    // may still be showing.
    void DropQueuedBefore(MediaTime keyTime) {
        std::deque<AVPacket*> kept;
        for (AVPacket* p : queue) {
            const bool keep =
                p->stream_index != seekStream &&
                (streams[p->stream_index].kind == MediaKind::Subtitle || PacketTime(p, false) >= keyTime);
            if (keep) {
                kept.push_back(p);
            } else {
                queuedBytes -= static_cast<size_t>(std::max(p->size, 0));
                av_packet_free(&p);
            }
        }
        queue.swap(kept);
    }

    int SeekOnce(MediaTime target) {
        AVStream* st = fmt->streams[seekStream];
        // A target "at the end" of a source of unknown length may come as the largest time.
        const MediaTime at = start > 0 && target > std::numeric_limits<MediaTime>::max() - start
                                 ? std::numeric_limits<MediaTime>::max()
                                 : target + start;
        const int64_t ts = FromMediaTime(at, st->time_base);
        int ret = avformat_seek_file(fmt, seekStream, INT64_MIN, ts, ts, 0);
        if (ret < 0) ret = av_seek_frame(fmt, seekStream, ts, AVSEEK_FLAG_BACKWARD);
        // Before the stream's first key frame: the nearest one, after the target.
        if (ret < 0) ret = avformat_seek_file(fmt, seekStream, INT64_MIN, ts, INT64_MAX, 0);
        return ret;
    }

    MediaResult SeekLocked(MediaTime target) {
        if (!fmt) return MediaResult::NotOpen;
        if (IsInterrupted()) return MediaResult::Interrupted;
        if (!seekInfo.canSeek || seekStream < 0) return MediaResult::NotSupported;
        if (target == kNoTime) return MediaResult::InvalidArgument;
        ResetGrowingState();
        resumeTarget = target;
        const MediaResult result = SeekAndScan(target);
        // The read-ahead met the end of a growing source: its last packets may be cut short.
        if (hitGrowingEnd) {
            hitGrowingEnd = false;
            resumePending = true;
        }
        return result;
    }

    MediaResult SeekAndScan(MediaTime target) {
        ClearQueue();
        RearmAfterEnd();
        failed = false;
        errorRun = 0;
        const bool check = NeedsKeyFrameCheck();
        MediaTime attempt = target;
        MediaTime backoff = kUnitsPerSecond;
        bool fromFirstByte = false;
        for (int round = 0;; ++round) {
            const int ret = SeekOnce(attempt);
            if (ret < 0) {
                if (IsInterrupted()) return MediaResult::Interrupted;
                SetError("cannot seek: " + ErrorText(ret));
                return ResultFromAv(ret) == MediaResult::Interrupted ? MediaResult::Interrupted
                                                                     : MediaResult::NotSupported;
            }
            RearmAfterEnd();
            hitGrowingEnd = false; // met by the demuxer's own search, which it has left behind
            needDiscontinuity.assign(streams.size(), true);
            ClearQueue();
            if (!check) return MediaResult::Ok;
            MediaTime keyTime = kNoTime;
            const MediaResult found = QueueToKeyFrame(keyTime);
            if (found == MediaResult::Interrupted) return found;
            // No key frame ahead (end of data, limits): deliver what was read.
            if (found != MediaResult::Ok) return MediaResult::Ok;
            if (keyTime != kNoTime && keyTime <= target) return ScanToLastKeyFrame(target);
            // Bisecting demuxers may land after the target: step back until the key frame is at or before it.
            if (keyTime == kNoTime || round >= 8) return MediaResult::Ok;
            if (attempt <= 0) {
                // Bisecting may not reach the very first key frame either: read from the first byte.
                if (!fmt->iformat->read_timestamp || fromFirstByte) return MediaResult::Ok;
                fromFirstByte = true;
                if (av_seek_frame(fmt, -1, 0, AVSEEK_FLAG_BYTE) < 0) return MediaResult::Ok;
                RearmAfterEnd();
                hitGrowingEnd = false;
                ClearQueue();
                const MediaResult first = QueueToKeyFrame(keyTime);
                if (first != MediaResult::Ok)
                    return first == MediaResult::Interrupted ? first : MediaResult::Ok;
                return keyTime != kNoTime && keyTime <= target ? ScanToLastKeyFrame(target) : MediaResult::Ok;
            }
            attempt = std::max<MediaTime>(0, target - backoff);
            backoff *= 2;
        }
    }

    MediaResult RebuildLocked(const std::function<bool(int)>& progress) {
        if (!fmt) return MediaResult::NotOpen;
        if (!seekInfo.canRebuildIndex || seekStream < 0) return MediaResult::NotSupported;
        if (IsInterrupted()) return MediaResult::Interrupted;
        ClearQueue();
        if (SeekOnce(0) < 0 && avio_seek(fmt->pb, 0, SEEK_SET) < 0) return MediaResult::NotSupported;
        RearmAfterEnd();
        const int64_t length = source->Length();
        int lastPercent = -1;
        MediaResult result = MediaResult::Ok;
        AVPacket* pkt = av_packet_alloc();
        if (!pkt) return MediaResult::OutOfMemory;
        for (;;) {
            // libavformat indexes each key frame as it reads a generic-index format.
            const MediaResult r = ReadRaw(pkt);
            if (r == MediaResult::EndOfStream) break;
            if (r == MediaResult::Interrupted) {
                result = r;
                break;
            }
            if (r != MediaResult::Ok) {
                if (failed) break;
                continue;
            }
            const int64_t pos = pkt->pos >= 0 ? pkt->pos : avio_tell(fmt->pb);
            av_packet_unref(pkt);
            if (progress && length > 0) {
                const int percent = static_cast<int>(std::clamp<int64_t>(pos * 100 / length, 0, 100));
                if (percent != lastPercent) {
                    lastPercent = percent;
                    if (!progress(percent)) {
                        result = MediaResult::Interrupted;
                        break;
                    }
                }
            }
        }
        av_packet_free(&pkt);
        failed = false;
        errorRun = 0;
        RearmAfterEnd();
        SeekOnce(0);
        RearmAfterEnd();
        ResetGrowingState();
        resumeTarget = 0;
        needDiscontinuity.assign(streams.size(), true);
        if (result == MediaResult::Ok) {
            if (progress && lastPercent != 100) progress(100);
            ComputeSeekInfo();
            seekInfo.canRebuildIndex = false; // done: what the file has is indexed
        }
        return result;
    }
};

namespace {

// What tells a file's data unchanged between two looks.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    bool operator==(const FileStamp& o) const {
        return device == o.device && inode == o.inode && size == o.size &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
    }
};

bool StampOfRegularFile(const std::string& path, FileStamp& stamp) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    stamp = FileStamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
    return true;
}

// One open ahead: the thread writes `demuxer` and `result`, read after the join.
struct OpenedAhead {
    std::string path;
    FileStamp stamp;
    std::unique_ptr<Demuxer> demuxer = std::make_unique<Demuxer>();
    MediaResult result = MediaResult::NotOpen;
    std::thread thread;
    ~OpenedAhead() {
        if (!thread.joinable()) return;
        demuxer->Interrupt();
        thread.join();
    }
};

std::mutex g_aheadLock;
std::unique_ptr<OpenedAhead> g_ahead; // guarded by g_aheadLock
} // namespace

void Demuxer::OpenAhead(const std::string& path) {
    DropOpenedAhead();
    auto ahead = std::make_unique<OpenedAhead>();
    ahead->path = path;
    // Only a regular file: opening a pipe or a device could block or eat its data.
    if (!StampOfRegularFile(path, ahead->stamp)) return;
    OpenedAhead* a = ahead.get();
    try {
        a->thread = std::thread([a] {
            std::shared_ptr<ByteSource> file = FileByteSource::Open(a->path);
            if (!file) {
                a->result = MediaResult::IoError;
                return;
            }
            Impl& d = *a->demuxer->m_impl;
            std::lock_guard<std::mutex> guard(d.lock);
            a->result = d.OpenLocked(std::move(file), {});
            if (a->result != MediaResult::Ok) d.CloseLocked();
        });
    } catch (const std::system_error&) {
        return; // no thread: the file is opened when it is played
    }
    std::lock_guard<std::mutex> guard(g_aheadLock);
    g_ahead = std::move(ahead);
}

void Demuxer::DropOpenedAhead() {
    std::unique_ptr<OpenedAhead> ahead;
    {
        std::lock_guard<std::mutex> guard(g_aheadLock);
        ahead = std::move(g_ahead);
    }
    // Destroyed here, outside the lock: stops and joins the thread, closes the demuxer.
}

std::unique_ptr<Demuxer> Demuxer::TakeOpenedAhead(ByteSource& source, const DemuxerOptions& options) {
    std::unique_ptr<OpenedAhead> ahead;
    const std::string name = source.NameHint();
    {
        std::lock_guard<std::mutex> guard(g_aheadLock);
        if (!g_ahead || g_ahead->path != name) return nullptr;
        ahead = std::move(g_ahead);
    }
    ahead->thread.join();
    // Probing of its own could read the data otherwise; a file that changed or
    // still grows would read otherwise now.
    FileStamp now;
    const bool same = ahead->result == MediaResult::Ok && options.formatName.empty() &&
                      options.probeSizeBytes == 0 && options.analyzeDuration == 0 && source.Seekable() &&
                      StampOfRegularFile(name, now) && now == ahead->stamp && source.Length() == now.size &&
                      !source.LengthMayGrow();
    if (!same) return nullptr;
    return std::move(ahead->demuxer);
}

Demuxer::Demuxer() : m_impl(std::make_unique<Impl>()) {}
Demuxer::~Demuxer() = default;

MediaResult Demuxer::Open(std::shared_ptr<ByteSource> source, const DemuxerOptions& options) {
    // Declared before the lock: what is left of it is closed after the lock is let go.
    std::unique_ptr<Demuxer> ahead = source ? TakeOpenedAhead(*source, options) : nullptr;
    std::lock_guard<std::mutex> guard(m_impl->lock);
    if (ahead && !m_impl->IsInterrupted()) {
        m_impl->AdoptLocked(*ahead->m_impl, std::move(source), options);
        return MediaResult::Ok;
    }
    const MediaResult result = m_impl->OpenLocked(std::move(source), options);
    if (result != MediaResult::Ok) m_impl->CloseLocked();
    return result;
}

void Demuxer::Close() {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    m_impl->CloseLocked();
}

bool Demuxer::IsOpen() const {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    return m_impl->fmt != nullptr;
}

const ContainerInfo& Demuxer::Container() const {
    return m_impl->container;
}
const std::vector<StreamInfo>& Demuxer::Streams() const {
    return m_impl->streams;
}

int Demuxer::BestStream(MediaKind kind) const {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    if (!m_impl->fmt) return -1;
    AVMediaType type = kind == MediaKind::Video      ? AVMEDIA_TYPE_VIDEO
                       : kind == MediaKind::Audio    ? AVMEDIA_TYPE_AUDIO
                       : kind == MediaKind::Subtitle ? AVMEDIA_TYPE_SUBTITLE
                                                     : AVMEDIA_TYPE_UNKNOWN;
    if (type == AVMEDIA_TYPE_UNKNOWN) return -1;
    const int index = av_find_best_stream(m_impl->fmt, type, -1, -1, nullptr, 0);
    if (index < 0 || m_impl->streams[index].isAttachedPicture) return -1;
    return index;
}

MediaResult Demuxer::SetStreamEnabled(int index, bool enabled) {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    Impl& d = *m_impl;
    if (!d.fmt) return MediaResult::NotOpen;
    if (index < 0 || index >= static_cast<int>(d.streams.size())) return MediaResult::InvalidArgument;
    const StreamInfo& info = d.streams[index];
    if (enabled && (info.kind == MediaKind::Attachment || info.isAttachedPicture))
        return MediaResult::NotSupported;
    d.enabled[index] = enabled;
    d.fmt->streams[index]->discard = enabled ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    d.ChooseSeekStream();
    return MediaResult::Ok;
}

MediaResult Demuxer::ReadPacket(Packet& packet) {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    return m_impl->ReadLocked(packet);
}

MediaResult Demuxer::Seek(MediaTime target) {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    return m_impl->SeekLocked(target);
}

SeekInfo Demuxer::GetSeekInfo() const {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    return m_impl->seekInfo;
}

MediaResult Demuxer::RebuildIndex(const std::function<bool(int percent)>& progress) {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    return m_impl->RebuildLocked(progress);
}

void Demuxer::Interrupt() {
    m_impl->interrupted.store(true);
}
void Demuxer::ClearInterrupt() {
    m_impl->interrupted.store(false);
}

std::string Demuxer::LastError() const {
    std::lock_guard<std::mutex> guard(m_impl->errorLock);
    return m_impl->lastError;
}

} // namespace vek::media
