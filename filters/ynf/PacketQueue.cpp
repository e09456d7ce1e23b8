// Packet records and the per-pin queue.

#include "filters/ynf/PacketQueue.h"

#include "platform/dshow/MediaType.h"

#include <algorithm>

namespace vek::ynf {

// Moves packets from a producer to a delivery thread in order, with a byte total kept beside the
// entries under the same lock. Push takes ownership and Pop hands it back. A null entry marks an
// end: it counts as an entry but adds no bytes.
YPacket::~YPacket() {
    if (mediaType) DeleteMediaType(mediaType);
}

int64_t PacketQueue::GetBytes() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_bytes;
}

int PacketQueue::GetCount() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return static_cast<int>(m_entries.size());
}

void PacketQueue::Clear() {
    // Declared outside the locked block, so the packets are freed after the lock is released and a
    // waiting Push or Pop is not held up.
    std::deque<std::unique_ptr<YPacket>> gone;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        gone.swap(m_entries);
        m_bytes = 0;
    }
}

void PacketQueue::Push(std::unique_ptr<YPacket> packet) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!packet) {
        m_entries.push_back(nullptr);
        return;
    }
    // Counted before the merge test because appended bytes leave with the packet that took them:
    // 100 queued plus 50 merged make 150 here, and Pop subtracts 150.
    m_bytes += packet->GetSize();
    if (packet->mergeable && !packet->discontinuity && !packet->mediaType && !packet->HasTime() &&
        !m_entries.empty() && m_entries.back() && m_entries.back()->HasTime()) {
        std::vector<uint8_t>& last = m_entries.back()->data;
        const size_t newSize = last.size() + packet->data.size();
        if (last.capacity() < newSize) last.reserve(std::max<size_t>(newSize, last.size() + std::max<size_t>(newSize, 1024)));
        last.insert(last.end(), packet->data.begin(), packet->data.end());
        return;
    }
    m_entries.push_back(std::move(packet));
}

std::unique_ptr<YPacket> PacketQueue::Pop() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_entries.empty()) return nullptr;
    std::unique_ptr<YPacket> packet = std::move(m_entries.front());
    m_entries.pop_front();
    if (packet) m_bytes -= packet->GetSize();
    return packet;
}

bool PacketQueue::FrontIsEndMarker() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return !m_entries.empty() && !m_entries.front();
}

} // namespace vek::ynf
