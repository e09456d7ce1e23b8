/*
 * Records interleaved float frames to a file, either as 16-bit WAV or as Ogg Vorbis. Start opens
 * the file and hands it to a Writer, Write passes blocks of frames on to it, and Stop, a new Start
 * or the destructor has it finish and close the file. A block that cannot be written ends the
 * capture as well. One mutex guards the writer and the status, so the public calls may come from
 * different threads.
 */
#include "siblings/yaf/AudioCapture.h"

#include <ogg/ogg.h>
#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace vek::yaf {

namespace {

// Low byte first: the value 0x1234 in two bytes is stored as 34 12.
void PutLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

constexpr int64_t kWavHeader = 44;
// The RIFF size field holds 36 plus the data size and must itself fit in 32 bits.
constexpr int64_t kWavMaxData = 0xFFFFFFFFLL - 36;

} // namespace

// A writer owns the file from its construction. Finish completes and closes it and may be called
// only once; without it, the destructor just closes the file.
struct AudioCapture::Writer {
    virtual ~Writer() = default;
    virtual bool Write(const float* frames, int64_t count) = 0;
    virtual bool Finish() = 0;
};

namespace {

class WavWriter final : public AudioCapture::Writer {
public:
    WavWriter(FILE* file, int channels, int rate) : m_file(file), m_channels(channels), m_rate(rate) {}
    ~WavWriter() override {
        if (m_file) std::fclose(m_file);
    }

    // Runs twice: at the start with a data size of 0, leaving the file position at byte 44 where
    // the samples begin, and from Finish to fill in the real sizes. Ten stereo frames make 40 data
    // bytes and a RIFF size of 76.
    bool WriteHeader() {
        std::vector<uint8_t> h;
        h.insert(h.end(), {'R', 'I', 'F', 'F'});
        PutLe(h, static_cast<uint32_t>(36 + m_data), 4);
        h.insert(h.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
        PutLe(h, 16, 4);
        PutLe(h, 1, 2); // PCM
        PutLe(h, static_cast<uint32_t>(m_channels), 2);
        PutLe(h, static_cast<uint32_t>(m_rate), 4);
        // Bytes per second, for instance 48000 * 2 * 2 = 192000 in stereo, followed by bytes per
        // frame, here 4.
        PutLe(h, static_cast<uint32_t>(m_rate * m_channels * 2), 4);
        PutLe(h, static_cast<uint32_t>(m_channels * 2), 2);
        PutLe(h, 16, 2);
        h.insert(h.end(), {'d', 'a', 't', 'a'});
        PutLe(h, static_cast<uint32_t>(m_data), 4);
        return std::fseek(m_file, 0, SEEK_SET) == 0 && std::fwrite(h.data(), 1, h.size(), m_file) == h.size();
    }

    bool Write(const float* frames, int64_t count) override {
        const int64_t bytes = count * m_channels * 2;
        // Checked before anything is written, so a block that would not fit is refused whole and
        // the sizes in the header stay true.
        if (m_data + bytes > kWavMaxData) return false; // RIFF sizes are 32-bit
        m_samples.resize(static_cast<size_t>(count * m_channels));
        for (size_t i = 0; i < m_samples.size(); ++i) {
            // Out-of-range samples are cut, not wrapped. The scale is symmetric: 1.0 gives 32767
            // and -1.0 gives -32767.
            const float v = std::clamp(frames[i], -1.0f, 1.0f);
            m_samples[i] = static_cast<int16_t>(std::lrint(v * 32767.0f)); // the host is little-endian
        }
        if (std::fwrite(m_samples.data(), 2, m_samples.size(), m_file) != m_samples.size()) return false;
        m_data += bytes;
        return true;
    }

    bool Finish() override {
        bool ok = WriteHeader() && std::fflush(m_file) == 0;
        // fclose comes first in the condition so that it runs even when the header or the flush
        // failed. Clearing m_file then keeps the destructor from closing it again.
        ok = std::fclose(m_file) == 0 && ok;
        m_file = nullptr;
        return ok;
    }

private:
    FILE* m_file;
    int m_channels, m_rate;
    int64_t m_data = 0;
    std::vector<int16_t> m_samples;
};

class VorbisWriter final : public AudioCapture::Writer {
public:
    VorbisWriter(FILE* file, int channels) : m_file(file), m_channels(channels) {
        vorbis_info_init(&m_info);
        vorbis_comment_init(&m_comment);
    }
    ~VorbisWriter() override {
        // These three exist only once Open has got as far as setting m_started. The info goes last
        // because the encoder state refers to it.
        if (m_started) {
            ogg_stream_clear(&m_stream);
            vorbis_block_clear(&m_block);
            vorbis_dsp_clear(&m_dsp);
        }
        vorbis_comment_clear(&m_comment);
        vorbis_info_clear(&m_info);
        if (m_file) std::fclose(m_file);
    }

    bool Open(int rate, int kbps) {
        // The bit rate as an average; where the encoder has no mode for it at
        // this layout, the nearest variable-rate quality.
        if (vorbis_encode_init(&m_info, m_channels, rate, -1, static_cast<long>(kbps) * 1000, -1) != 0) {
            // The failed setup may have left settings behind, so the info starts afresh before the
            // second attempt.
            vorbis_info_clear(&m_info);
            vorbis_info_init(&m_info);
            // 128 kbit/s gives quality 0.4; 48 and below give -0.1, 224 and above give 1.0.
            const float quality = std::clamp((kbps - 64) / 160.0f, -0.1f, 1.0f);
            if (vorbis_encode_init_vbr(&m_info, m_channels, rate, quality) != 0) return false;
        }
        vorbis_comment_add_tag(&m_comment, "ENCODER", "vek audio capture");
        if (vorbis_analysis_init(&m_dsp, &m_info) != 0) return false;
        vorbis_block_init(&m_dsp, &m_block);
        std::random_device random;
        // Ogg tells streams apart by this serial number; the mask keeps it from being negative.
        ogg_stream_init(&m_stream, static_cast<int>(random() & 0x7FFFFFFF));
        m_started = true;
        ogg_packet header, comments, codebooks;
        vorbis_analysis_headerout(&m_dsp, &m_comment, &header, &comments, &codebooks);
        ogg_stream_packetin(&m_stream, &header);
        ogg_stream_packetin(&m_stream, &comments);
        ogg_stream_packetin(&m_stream, &codebooks);
        ogg_page page;
        // Flushing forces the three header packets out now, so that audio begins on a page of its
        // own, as Vorbis in Ogg requires.
        while (ogg_stream_flush(&m_stream, &page) != 0)
            if (!WritePage(page)) return false;
        return true;
    }

    bool Write(const float* frames, int64_t count) override {
        int64_t done = 0;
        while (done < count) {
            // Small portions, each pumped at once, keep the encoder's buffer from growing with the
            // size of the caller's block.
            const int n = static_cast<int>(std::min<int64_t>(4096, count - done));
            float** buffer = vorbis_analysis_buffer(&m_dsp, n);
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < m_channels; ++c)
                    buffer[c][i] = frames[(done + i) * m_channels + c];
            vorbis_analysis_wrote(&m_dsp, n);
            if (!Pump()) return false;
            done += n;
        }
        return true;
    }

    bool Finish() override {
        // A count of 0 tells the encoder that the stream ends; Pump then drains what it held back,
        // and the flush below writes the last, partly filled page.
        vorbis_analysis_wrote(&m_dsp, 0);
        bool ok = Pump();
        ogg_page page;
        while (ok && ogg_stream_flush(&m_stream, &page) != 0)
            ok = WritePage(page);
        ok = ok && std::fflush(m_file) == 0;
        ok = std::fclose(m_file) == 0 && ok;
        m_file = nullptr;
        return ok;
    }

private:
    bool WritePage(const ogg_page& page) {
        return std::fwrite(page.header, 1, static_cast<size_t>(page.header_len), m_file) ==
                   static_cast<size_t>(page.header_len) &&
               std::fwrite(page.body, 1, static_cast<size_t>(page.body_len), m_file) ==
                   static_cast<size_t>(page.body_len);
    }

    bool Pump() {
        while (vorbis_analysis_blockout(&m_dsp, &m_block) == 1) {
            // No packet is taken here, because the bit-rate manager hands them out in the inner
            // loop.
            vorbis_analysis(&m_block, nullptr);
            vorbis_bitrate_addblock(&m_block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&m_dsp, &packet)) {
                ogg_stream_packetin(&m_stream, &packet);
                ogg_page page;
                // Yields only pages that are full enough; the rest waits in m_stream for later
                // packets or for Finish.
                while (ogg_stream_pageout(&m_stream, &page) != 0)
                    if (!WritePage(page)) return false;
            }
        }
        return true;
    }

    FILE* m_file;
    int m_channels;
    bool m_started = false;
    vorbis_info m_info{};
    vorbis_comment m_comment{};
    vorbis_dsp_state m_dsp{};
    vorbis_block m_block{};
    ogg_stream_state m_stream{};
};

} // namespace

AudioCapture::AudioCapture() = default;

AudioCapture::~AudioCapture() {
    Stop();
}

// A running capture is finished first, even if the new one then fails to start. quality matters
// only for Vorbis, as kbit/s held to 1 to 255.
bool AudioCapture::Start(const std::string& path, Kind kind, int channels, int sampleRate, int quality,
                         int* error) {
    std::lock_guard<std::mutex> lock(m_lock);
    StopLocked();
    if (error) *error = 0;
    if (channels <= 0 || channels > 255 || sampleRate <= 0) {
        if (error) *error = EINVAL;
        return false;
    }
    // Cleared so that the failure branches below do not report an error left over from an earlier
    // call.
    errno = 0;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        if (error) *error = errno;
        return false;
    }
    std::unique_ptr<Writer> writer;
    if (kind == Kind::Wav) {
        auto wav = std::make_unique<WavWriter>(file, channels, sampleRate);
        if (!wav->WriteHeader()) {
            if (error) *error = errno ? errno : EIO;
            // Closes the file before it is removed, as some platforms refuse to delete an open
            // one. The error was stored beforehand because closing may change errno.
            wav.reset();
            std::remove(path.c_str());
            return false;
        }
        writer = std::move(wav);
    } else {
        auto vorbis = std::make_unique<VorbisWriter>(file, channels);
        if (!vorbis->Open(sampleRate, std::clamp(quality, 1, 255))) {
            if (error) *error = errno ? errno : EINVAL;
            vorbis.reset();
            std::remove(path.c_str());
            return false;
        }
        writer = std::move(vorbis);
    }
    m_writer = std::move(writer);
    m_status = Status{true, path, sampleRate, channels, 0};
    return true;
}

// Encoding and file output happen under the lock, so Start, Stop and Current wait until the block
// is done. Frames that arrive with no capture running are dropped.
void AudioCapture::Write(const float* frames, int64_t count) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_writer || count <= 0) return;
    if (!m_writer->Write(frames, count)) {
        // The file is still finished, and the status goes back to its default, frame count
        // included.
        StopLocked();
        return;
    }
    m_status.frames += count;
}

// Returns false as well when a failed write had already ended the capture.
bool AudioCapture::Stop() {
    std::lock_guard<std::mutex> lock(m_lock);
    const bool running = m_writer != nullptr;
    StopLocked();
    return running;
}

// The caller must hold m_lock. Start and Write use this and not Stop, which would lock the same
// non-recursive mutex again.
void AudioCapture::StopLocked() {
    if (!m_writer) return;
    m_writer->Finish();
    m_writer.reset();
    m_status = Status{};
}

AudioCapture::Status AudioCapture::Current() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_status;
}

} // namespace vek::yaf
