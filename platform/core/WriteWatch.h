#pragma once
// Watches one file for the end of a write to it: a writer closing it, or the
// file going away. Made before the writer starts, it misses nothing the
// writer does afterwards (the events of the file's folder are read, inotify).

#include <string>

namespace vek {

class WriteWatch {
public:
    enum class Event { None, Written, Removed };

    explicit WriteWatch(const std::wstring& path);
    ~WriteWatch();
    WriteWatch(const WriteWatch&) = delete;
    WriteWatch& operator=(const WriteWatch&) = delete;

    // False when the folder cannot be watched.
    bool Valid() const { return fd_ >= 0; }
    // What became of the file since the last look, without waiting: the last
    // of a writer's close (Written) and its removal or rename (Removed).
    Event Poll();

private:
    int fd_ = -1;
    std::string name_;
};

} // namespace vek
