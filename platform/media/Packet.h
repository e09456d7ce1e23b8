#pragma once
// One compressed packet of one stream, as the demuxer delivers it and the
// decoders take it. Move-only; owns its data.

#include "platform/media/MediaTypesInfo.h"

#include <cstddef>
#include <cstdint>
#include <memory>

struct AVPacket;

namespace vek::media {

class Packet {
public:
    Packet();
    ~Packet();
    Packet(Packet&&) noexcept;
    Packet& operator=(Packet&&) noexcept;
    Packet(const Packet&) = delete;
    Packet& operator=(const Packet&) = delete;

    // A packet holding a copy of `size` bytes (with the zeroed padding decoders read past the end).
    static Packet FromData(const void* data, size_t size);

    const uint8_t* Data() const;
    size_t Size() const;
    bool Empty() const { return Size() == 0; }
    void Reset(); // drops the data and every field

    int stream = -1;
    MediaTime pts = kNoTime; // presentation time, relative to the container's start
    MediaTime dts = kNoTime; // decoding time, relative to the container's start
    MediaTime duration = 0;  // 0 unknown
    int64_t position = -1;   // byte offset in the source, -1 unknown
    bool keyFrame = false;
    bool discontinuity = false; // first packet of its stream after the open or a seek
    bool corrupt = false;       // the demuxer found it damaged but delivers it anyway

    // The underlying packet, for the decoders of this library.
    AVPacket* Raw() const { return m_packet.get(); }

private:
    struct Free {
        void operator()(AVPacket* packet) const;
    };
    std::unique_ptr<AVPacket, Free> m_packet;
};

} // namespace vek::media
