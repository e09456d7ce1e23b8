#pragma once
// AC-3 and DTS frames wrapped for S/PDIF (IEC 61937): each coded frame becomes
// one burst padded to the frame's duration, carried as 16-bit stereo PCM at
// the stream's rate, which a receiver decodes itself. The framing comes from
// libavcodec's parsers, the bursts from libavformat's "spdif" muxer.

#include <cstdint>
#include <memory>
#include <vector>

namespace vek::yaf {

class SpdifPacker {
public:
    SpdifPacker();
    ~SpdifPacker();
    SpdifPacker(const SpdifPacker&) = delete;
    SpdifPacker& operator=(const SpdifPacker&) = delete;

    // Whether a stream of this codec (FFmpeg id) and rate can go out wrapped.
    static bool CanCarry(int codecId, int sampleRate);

    bool Open(int codecId, int sampleRate, int channels);
    void Close();
    bool IsOpen() const;
    // Coded bytes in any pieces; whole bursts are appended to `out`.
    bool Feed(const uint8_t* data, size_t size, std::vector<uint8_t>& out);
    // The end of the stream: the frame the parser still holds.
    void Flush(std::vector<uint8_t>& out);
    // Forgets a partly parsed frame (after a flush).
    void Reset();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace vek::yaf
