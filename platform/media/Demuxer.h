#pragma once
// Container reading over libavformat, on a ByteSource. The one implementation
// behind both the stock splitter filter and the built-in source module.
//
// Threads: ReadPacket, Seek, RebuildIndex, SetStreamEnabled and Close are
// serialised by the demuxer; Interrupt may be called from any thread at any
// time and makes the running and every later operation return Interrupted
// until ClearInterrupt. Container(), Streams() and GetSeekInfo() stay valid
// and unchanged from a successful Open until Close (RebuildIndex may turn
// SeekInfo::exact on).

#include "platform/media/ByteSource.h"
#include "platform/media/MediaTypesInfo.h"
#include "platform/media/Packet.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vek::media {

struct DemuxerOptions {
    // FFmpeg's short name of a demuxer to use without probing ("mpegts"); empty probes.
    std::string formatName;
    // At the end of a source whose length may grow: how long one read waits for
    // more data before the demuxer reports EndOfStream. 0 reports at once. A
    // later ReadPacket, once the source has grown (or stopped growing), goes
    // on: the packets the demuxer flushed out as the data ended (possibly cut
    // short) are read again whole, and nothing is delivered twice. Open and
    // Seek never wait: they take the data there is.
    int growWaitMs = 0;
    // Polled while reading; true stops the running operation with Interrupted
    // (a time-out, a closing filter). Called on the demuxing thread.
    std::function<bool()> interrupt;
    int64_t probeSizeBytes = 0;    // 0: FFmpeg's default (5 MB)
    MediaTime analyzeDuration = 0; // 0: FFmpeg's default (5 s)
};

class Demuxer {
public:
    Demuxer();
    ~Demuxer();
    Demuxer(const Demuxer&) = delete;
    Demuxer& operator=(const Demuxer&) = delete;

    // Probes (using the source's name hint), reads the headers and enough of
    // the data to know every stream. InvalidData for data no demuxer takes or
    // with no stream of a known codec; IoError when the source fails.
    MediaResult Open(std::shared_ptr<ByteSource> source, const DemuxerOptions& options = {});
    void Close();
    bool IsOpen() const;

    const ContainerInfo& Container() const;
    const std::vector<StreamInfo>& Streams() const;
    // FFmpeg's choice of the main stream of a kind (the "best" one); -1 when none.
    int BestStream(MediaKind kind) const;
    // A disabled stream's packets are skipped. Every stream but attachments and
    // attached pictures starts enabled.
    MediaResult SetStreamEnabled(int index, bool enabled);

    // The next packet of an enabled stream. EndOfStream at the end (for a
    // growing source: of the data there is now, ask again later). InvalidData
    // for damaged data: the next call tries to go on after it; after a long run
    // of errors without a packet the demuxer gives up and keeps failing until a Seek.
    MediaResult ReadPacket(Packet& packet);

    // Moves to the last key frame at or before `target` (relative to the
    // container's start) of the main video stream, or of the main stream when
    // there is no video. Every stream's next packet carries the discontinuity
    // flag. Formats without an index are bisected and then corrected, so the
    // first video packet delivered is a key frame, at or before the target
    // whenever the file has one there.
    MediaResult Seek(MediaTime target);
    SeekInfo GetSeekInfo() const;
    // Reads the whole file once to index every key frame, for formats whose
    // demuxer keeps a generic index (NotSupported otherwise). `progress` gets
    // 0..100 and may return false to stop (Interrupted). The position is back
    // at the start afterwards.
    MediaResult RebuildIndex(const std::function<bool(int percent)>& progress = {});

    void Interrupt();
    void ClearInterrupt();

    // FFmpeg's text of the last failure, for logs.
    std::string LastError() const;

    // A local file the program is about to play (named on its command line at
    // start) has its container opened on a thread of its own while the program
    // does other work. The next Open of a source of the same name, with the
    // file unchanged and not growing, seekable, and with FFmpeg's own probing
    // (no format, probe size or analysis time given), takes over that open
    // instead of reading the headers again: the same state, sooner. A call
    // drops what an earlier one opened and nothing took.
    static void OpenAhead(const std::string& path);
    // Closes what OpenAhead opened and nothing took, stopping its thread.
    static void DropOpenedAhead();

private:
    static std::unique_ptr<Demuxer> TakeOpenedAhead(ByteSource& source, const DemuxerOptions& options);

    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace vek::media
