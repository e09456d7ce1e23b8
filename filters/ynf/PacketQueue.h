#pragma once
// One demultiplexed sample (YPacket) and the queue that carries packets from
// a demultiplexer to an output pin's delivery thread.

#include "platform/dshow/DShowTypes.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace vek::ynf {

inline constexpr REFERENCE_TIME kNoPacketTime = static_cast<REFERENCE_TIME>(0x8000000000000000ull);

class YPacket {
public:
    YPacket() = default;
    virtual ~YPacket();
    YPacket(const YPacket&) = delete;
    YPacket& operator=(const YPacket&) = delete;

    virtual int64_t GetSize() const { return static_cast<int64_t>(data.size()); }
    bool HasTime() const { return start != kNoPacketTime; }

    int32_t streamId = 0;
    int32_t discontinuity = 0;
    int32_t syncPoint = 0;
    int32_t mergeable = 0;
    REFERENCE_TIME start = kNoPacketTime;
    REFERENCE_TIME stop = kNoPacketTime;
    std::vector<uint8_t> data;
    AM_MEDIA_TYPE* mediaType = nullptr; // owned; freed with the packet
};

// Entries are owned packets or end markers (null). Shared by the producer
// (Push) and the pin's thread (Pop, Clear); every operation takes the lock.
class PacketQueue {
public:
    PacketQueue() = default;
    ~PacketQueue() { Clear(); }
    PacketQueue(const PacketQueue&) = delete;
    PacketQueue& operator=(const PacketQueue&) = delete;

    int64_t GetBytes() const;
    int GetCount() const;
    void Clear();
    // A packet that is mergeable, continuous, without a media type and without
    // a start time is appended to the last queued packet when that one has a
    // start time; any other packet (or the end marker, null) is queued.
    void Push(std::unique_ptr<YPacket> packet);
    // The first entry (null for an end marker); the queue must not be empty.
    std::unique_ptr<YPacket> Pop();
    // Whether the first entry is an end marker; false when empty.
    bool FrontIsEndMarker() const;

private:
    mutable std::mutex m_lock;
    std::deque<std::unique_ptr<YPacket>> m_entries;
    int64_t m_bytes = 0;
};

} // namespace vek::ynf
