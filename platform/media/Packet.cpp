/*
 * Ties an AVPacket to a unique_ptr that frees it through FFmpeg, so moving a Packet hands over its
 * data and leaves the source without an AVPacket.
 */
#include "platform/media/Packet.h"

#include "platform/media/FfmpegUtil.h"

#include <cstring>
#include <new>

namespace vek::media {

void Packet::Free::operator()(AVPacket* packet) const {
    av_packet_free(&packet);
}

Packet::Packet() : m_packet(av_packet_alloc()) {
    if (!m_packet) throw std::bad_alloc();
}
Packet::~Packet() = default;
Packet::Packet(Packet&&) noexcept = default;
Packet& Packet::operator=(Packet&&) noexcept = default;

Packet Packet::FromData(const void* data, size_t size) {
    Packet packet;
    // Zero, oversized or unallocatable input yields an empty packet, so callers check Empty(). The
    // limit keeps size plus padding within an int.
    if (size > 0 && size < static_cast<size_t>(INT32_MAX) - AV_INPUT_BUFFER_PADDING_SIZE &&
        av_new_packet(packet.m_packet.get(), static_cast<int>(size)) == 0)
        std::memcpy(packet.m_packet->data, data, size);
    return packet;
}

const uint8_t* Packet::Data() const {
    // The pointer is null after a move.
    return m_packet ? m_packet->data : nullptr;
}
size_t Packet::Size() const {
    return m_packet && m_packet->size > 0 ? static_cast<size_t>(m_packet->size) : 0;
}

void Packet::Reset() {
    if (m_packet) av_packet_unref(m_packet.get());
    stream = -1;
    pts = dts = kNoTime;
    duration = 0;
    position = -1;
    keyFrame = discontinuity = corrupt = false;
}

} // namespace vek::media
