/*
 * Records bitmaps as an animated GIF on a worker thread. AddFrame scales a bitmap on the caller's
 * thread and queues it under cs. Process takes the frames out in order, has EncodeGifFrame build a
 * complete one-frame GIF of each, and writes only what the growing file needs: the head and loop
 * extension once, then a frame header and the image data. RequestStop lets the queue be written
 * out first, while EndWorker discards it and waits for the job. Process finishes and closes the
 * file itself and reports to the owner's window.
 */
#include "filters/yvf/GifEncoder.h"

#include "filters/yvf/Resizer.h"
#include "filters/yvf/YvfSettings.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace yvf {

namespace {

// The fixed palette: 6 levels of red x 7 of green x 6 of blue; the last four
// entries are black.
constexpr int kRed = 6, kGreen = 7, kBlue = 6;

// Each threshold from 0 to 15 occurs once, so a flat area between two palette levels becomes a 4x4
// pattern with the right share of both.
const uint8_t kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// One level step is 255 * 16 = 4080, and the threshold adds less than one step. With 6 levels, v =
// 128 gives 10248 / 4080 = 2 at threshold 0 and 14073 / 4080 = 3 at threshold 15, while 0 and 255
// come out as 0 and 5 at every threshold.
inline int Level(int v, int levels, int threshold) {
    // v in 0..255 to 0..levels-1 with an ordered-dither threshold 0..15.
    int scaled = v * (levels - 1) * 16 + threshold * 255 + 8;
    int level = scaled / (255 * 16);
    return std::min(level, levels - 1);
}

// Packs codes of varying width, lowest bit first, into GIF data sub-blocks: a length byte, then at
// most 255 bytes. Finish must be called once after the last code, or the bits and bytes still held
// here are lost.
class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t>& out) : out(out) {}
    void Put(int code, int bits) {
        // Fewer than 8 bits remain from the call before, so a 12-bit code always fits. Put(256, 9)
        // emits the byte 0 and keeps a single 1 bit.
        acc |= uint32_t(code) << count;
        count += bits;
        while (count >= 8) {
            Byte(uint8_t(acc));
            acc >>= 8;
            count -= 8;
        }
    }
    void Finish() {
        if (count > 0) Byte(uint8_t(acc));
        // An empty block must not be flushed: its length byte of 0 would read as the terminator.
        if (!block.empty()) Flush();
        out.push_back(0); // block terminator
    }

private:
    void Byte(uint8_t b) {
        block.push_back(b);
        if (block.size() == 255) Flush();
    }
    void Flush() {
        out.push_back(uint8_t(block.size()));
        out.insert(out.end(), block.begin(), block.end());
        block.clear();
    }
    std::vector<uint8_t>& out;
    std::vector<uint8_t> block;
    uint32_t acc = 0;
    int count = 0;
};

// LZW with 8-bit symbols. The prefix is the code of the longest string matched so far; when prefix
// plus next index is not in the table, the prefix is written and the longer string gets the next
// free code. An empty input yields just the clear and end codes, packed as the bytes 0, 3, 2.
void LzwEncode(const std::vector<uint8_t>& indices, std::vector<uint8_t>& out) {
    constexpr int kClear = 256, kEnd = 257, kFirst = 258, kMax = 4096;
    constexpr int kHash = 8191;
    out.push_back(8); // minimum code size
    BitWriter bits(out);
    std::vector<int32_t> keys(kHash, -1);
    // Only keys marks a slot as used, so a reset can leave old values in codes.
    std::vector<int16_t> codes(kHash, 0);
    int next = kFirst, codeSize = 9;
    auto reset = [&] {
        std::fill(keys.begin(), keys.end(), -1);
        next = kFirst;
        codeSize = 9;
    };
    bits.Put(kClear, codeSize);
    if (indices.empty()) {
        bits.Put(kEnd, codeSize);
        bits.Finish();
        return;
    }
    int prefix = indices[0];
    for (size_t i = 1; i < indices.size(); ++i) {
        int c = indices[i];
        int32_t key = (prefix << 8) | c;
        int h = int((uint32_t(key) * 2654435761u) % kHash);
        // Linear probing always ends: at most 4096 - 258 = 3838 of the 8191 slots are filled
        // before a reset. A key is never negative, so -1 can stand for an empty slot.
        while (keys[h] != -1 && keys[h] != key)
            h = (h + 1) % kHash;
        if (keys[h] == key) {
            prefix = codes[h];
            continue;
        }
        bits.Put(prefix, codeSize);
        if (next < kMax) {
            keys[h] = key;
            codes[h] = int16_t(next++);
            // The decoder's table runs one entry behind, so the width grows one code late: handing
            // out 511 makes next 512 and keeps 9 bits, handing out 512 makes it 513 and switches
            // to 10.
            if (next > (1 << codeSize) && codeSize < 12) ++codeSize;
        } else {
            // With all 4096 codes given out, the clear code still goes out at the old width; only
            // then do both sides start again at 9 bits.
            bits.Put(kClear, codeSize);
            reset();
        }
        prefix = c;
    }
    bits.Put(prefix, codeSize);
    bits.Put(kEnd, codeSize);
    bits.Finish();
}

// GIF stores 16-bit numbers low byte first; bits above the sixteenth are dropped.
void PutLe16(std::vector<uint8_t>& v, int x) {
    v.push_back(uint8_t(x & 0xFF));
    v.push_back(uint8_t((x >> 8) & 0xFF));
}

// Each output pixel is a weighted sum over the taps of both axes. Only three channels are
// computed; the fourth keeps the 255 it was filled with. A frame already of the right size is
// returned as a plain copy.
PixelBlock ScaleFrame(const PixelBlock& src, int w, int h) {
    if (src.width == w && src.height == h) return src;
    PixelBlock out;
    out.width = w, out.height = h;
    out.pixels.assign(size_t(w) * h * 4, 255);
    ResampleAxis ha, va;
    ha.Build(ResizeLinear, src.width, w);
    va.Build(ResizeLinear, src.height, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                int64_t acc = 0;
                for (int j = 0; j < va.taps; ++j) {
                    const uint8_t* row =
                        src.pixels.data() + size_t(va.index[size_t(y) * va.taps + j]) * src.width * 4;
                    int64_t line = 0;
                    for (int i = 0; i < ha.taps; ++i)
                        line += int64_t(ha.weight[size_t(x) * ha.taps + i]) *
                                row[ha.index[size_t(x) * ha.taps + i] * 4 + c];
                    acc += line * va.weight[size_t(y) * va.taps + j];
                }
                // The product of two weights is scaled by 2^28, so adding 2^27 before the shift
                // rounds to nearest.
                out.pixels[(size_t(y) * w + x) * 4 + c] =
                    uint8_t(std::clamp<int64_t>((acc + (int64_t(1) << 27)) >> 28, 0, 255));
            }
    return out;
}

bool DiskFreeBytes(const std::string& path, uint64_t& freeBytes) {
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::path(path).parent_path();
    // A bare file name has no parent path, and the space query needs a directory that exists.
    if (dir.empty()) dir = ".";
    std::filesystem::space_info info = std::filesystem::space(dir, ec);
    if (ec) return false;
    freeBytes = info.free;
    return true;
}

} // namespace

std::vector<uint8_t> EncodeGifFrame(const PixelBlock& frame, int delay) {
    std::vector<uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
    PutLe16(out, frame.width);
    PutLe16(out, frame.height);
    out.push_back(0xF7); // global table of 256 entries, 8 bits of colour resolution
    out.push_back(0);
    out.push_back(0);
    for (int r = 0; r < kRed; ++r)
        for (int g = 0; g < kGreen; ++g)
            for (int b = 0; b < kBlue; ++b) {
                out.push_back(uint8_t(r * 255 / (kRed - 1)));
                out.push_back(uint8_t(g * 255 / (kGreen - 1)));
                out.push_back(uint8_t(b * 255 / (kBlue - 1)));
            }
    // The 252 colours take 756 bytes; the zeros appended here complete the table with black and
    // bring the head to its fixed size.
    out.resize(CGIFEncoder::headBytes, 0);
    // The delay is in hundredths of a second, low byte first. Process skips this block and writes
    // its own frameHeader in its place.
    const uint8_t gce[8] = {0x21, 0xF9, 0x04, 0x00, uint8_t(delay & 0xFF), uint8_t(delay >> 8), 0x00, 0x00};
    out.insert(out.end(), gce, gce + 8);
    out.push_back(0x2C);
    PutLe16(out, 0);
    PutLe16(out, 0);
    PutLe16(out, frame.width);
    PutLe16(out, frame.height);
    out.push_back(0); // no local table, not interlaced
    std::vector<uint8_t> indices(size_t(frame.width) * frame.height);
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) {
            const uint8_t* p = frame.pixels.data() + (size_t(y) * frame.width + x) * 4;
            int t = kBayer[y & 3][x & 3];
            // Pixels are stored blue, green, red.
            int r = Level(p[2], kRed, t), g = Level(p[1], kGreen, t), b = Level(p[0], kBlue, t);
            // Must match the nesting of the palette loops above, blue running fastest. The highest
            // index is (5 * 7 + 6) * 6 + 5 = 251, so the padding entries are never used.
            indices[size_t(y) * frame.width + x] = uint8_t((r * kGreen + g) * kBlue + b);
        }
    LzwEncode(indices, out);
    out.push_back(0x3B);
    return out;
}

CGIFEncoder::CGIFEncoder(YvfSettings* owner) : owner(owner) {
    const uint8_t loop[19] = {0x21, 0xFF, 0x0B, 'N', 'E',  'T',  'S',  'C',  'A', 'P',
                              'E',  '2',  '.',  '0', 0x03, 0x01, 0x00, 0x00, 0x00};
    std::memcpy(loopExtension, loop, sizeof loop);
    const uint8_t header[8] = {0x21, 0xF9, 0x04, 0x00, uint8_t(frameDelay & 0xFF), uint8_t(frameDelay >> 8),
                               0x00, 0x00};
    std::memcpy(frameHeader, header, sizeof header);
    freeSpaceQuery = DiskFreeBytes;
}

CGIFEncoder::~CGIFEncoder() {
    // The job uses this object's queue, path and descriptor, so it has to be over before any of
    // them goes.
    EndWorker();
    ClearQueue();
    if (fd >= 0) ::close(fd);
}

void CGIFEncoder::EndWorker() {
    if (!worker) return;
    // Process normally carries on after a stop request until the queue is empty; this flag makes
    // it leave at once. It is cleared again below so that the next recording can run.
    dropQueue = true;
    ClearQueue();
    worker->RequestStop();
    {
        // Without a bound: the job ends after the frame in hand, and until
        // then it uses this encoder.
        std::unique_lock<std::mutex> guard(workerState->lock);
        workerState->ended.wait(guard, [this] { return !workerState->running; });
    }
    worker.reset(); // its job has returned: the thread ends at once
    dropQueue = false;
}

bool CGIFEncoder::Start(const std::wstring& newPath) {
    EndWorker();
    if (fd >= 0) ::close(fd);
    fd = -1;
    const std::string native = NarrowPath(newPath);
    const int opened = ::open(native.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (opened < 0) return false;
    struct stat st {};
    // Remembered because only a regular file may later be truncated or unlinked; the path could
    // also name a device or a pipe.
    regular = ::fstat(opened, &st) == 0 && S_ISREG(st.st_mode);
    path = newPath;
    fd = opened;
    wholeBytes = 0;
    active = true;
    totalBytes = 0;
    progressBytes = 0;
    progressTime = 0;
    ClearQueue();
    {
        std::lock_guard<std::mutex> guard(workerState->lock);
        // Set before the thread starts: set by the job itself, an EndWorker called early would see
        // false and not wait for it.
        workerState->running = true;
    }
    worker = std::make_unique<ThreadModule>(this, L"GIFEncoder thraed");
    worker->Start();
    if (!worker->HasThread()) {
        {
            std::lock_guard<std::mutex> guard(workerState->lock);
            workerState->running = false;
        }
        worker.reset();
        active = false;
        ::close(fd);
        fd = -1;
        if (regular) ::unlink(native.c_str());
        return false;
    }
    worker->SetLowestPriority();
    return true;
}

size_t CGIFEncoder::QueuedFrames() {
    std::lock_guard<std::recursive_mutex> guard(cs);
    return queue.size();
}

// Returns false when nothing was queued: no recording is active, the bitmap cannot be converted,
// or the queue is full. The scaling is done before cs is taken, so the worker is not held up by
// it.
bool CGIFEncoder::AddFrame(const BITMAPINFOHEADER* dib) {
    if (!active || !dib) return false;
    PixelBlock frame;
    if (!DibToPixelBlock(dib, false, frame)) return false;
    int w = std::max(1, gifWidth.load()), h = std::max(1, gifHeight.load());
    PixelBlock scaled = ScaleFrame(frame, w, h);
    {
        std::lock_guard<std::recursive_mutex> guard(cs);
        if (queue.size() >= maxQueuedFrames) return false; // the encoder is behind: drop the frame
        queue.push_back(std::move(scaled));
    }
    if (worker) worker->Wake();
    return true;
}

void CGIFEncoder::RequestStop() {
    if (worker) worker->RequestStop();
}

void CGIFEncoder::ClearQueue() {
    std::lock_guard<std::recursive_mutex> guard(cs);
    queue.clear();
}

void CGIFEncoder::Post(UINT message, WPARAM wParam) {
    if (!owner || !owner->services.poster) return;
    owner->services.poster->Post(owner->notifyWnd, message, wParam, 0);
}

// write may take only part of the data, so the rest is offered again. An interrupted call is
// repeated; a result of 0 counts as failure, or the loop might never end.
bool CGIFEncoder::WriteAll(const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= size_t(written);
    }
    return true;
}

void CGIFEncoder::Process() {
    // However the job ends, the encoder learns that it no longer runs.
    struct Ended {
        // A shared reference of the job's own keeps the lock and condition alive while the
        // destructor signals, even if the waiting encoder is destroyed meanwhile.
        std::shared_ptr<WorkerState> state;
        ~Ended() {
            std::lock_guard<std::mutex> guard(state->lock);
            state->running = false;
            state->ended.notify_all();
        }
    } ended{workerState};
    std::string file8 = NarrowPath(path);
    bool deleteFile = false;
    bool framesWritten = false;
    bool writeFailed = false;
    bool statusPosted = false;
    while (worker && !dropQueue && (!worker->StopRequested() || QueuedFrames() > 0)) {
        uint64_t freeBytes = 0;
        if (!freeSpaceQuery || !freeSpaceQuery(file8, freeBytes)) break;
        // The division drops fractions, so recording goes on only from 201 MiB free: 200.9 counts
        // as 200 and stops it.
        if (freeBytes / (uint64_t(1) << 20) <= 200) {
            Post(WM_YVF_GIFSTATUS, GIF_STATUS_LOW_DISK);
            statusPosted = true;
            ClearQueue();
            deleteFile = true;
            break;
        }
        PixelBlock frame;
        bool have = false;
        {
            std::lock_guard<std::recursive_mutex> guard(cs);
            if (!queue.empty()) {
                frame = std::move(queue.front());
                queue.pop_front();
                have = true;
            }
        }
        if (!have) {
            // Nothing queued: sleep until a frame arrives or the recording ends.
            worker->WaitFor(std::chrono::milliseconds(200));
            continue;
        }
        std::vector<uint8_t> encoded = EncodeGifFrame(frame, frameDelay);
        // Guarantees at least one byte of image data, so that the subtraction for imageBytes
        // cannot wrap around.
        if (encoded.size() < size_t(imageOffset) + 2) {
            Post(WM_YVF_GIFSTATUS, GIF_STATUS_ENCODE_FAILED);
            statusPosted = true;
            ClearQueue();
            break;
        }
        int64_t length = static_cast<int64_t>(encoded.size());
        // Each encoded frame carries a head, but the file has only one, so it is counted for the
        // first frame alone.
        int64_t credit = framesWritten ? length - headBytes : length;
        if (totalBytes + length > owner->gifSizeLimit.load()) {
            Post(WM_YVF_GIFSTATUS, GIF_STATUS_SIZE_LIMIT);
            statusPosted = true;
            ClearQueue();
            break;
        }
        bool ok = true;
        // Leaves out the last byte, the trailer of the one-frame GIF; the file gets a single
        // trailer at its end.
        size_t imageBytes = encoded.size() - imageOffset - 1;
        if (!framesWritten)
            ok = WriteAll(encoded.data(), headBytes) && WriteAll(loopExtension, sizeof loopExtension);
        ok = ok && WriteAll(frameHeader, sizeof frameHeader) && WriteAll(encoded.data() + imageOffset, imageBytes);
        if (!ok) {
            Post(WM_YVF_GIFSTATUS, GIF_STATUS_WRITE_FAILED);
            statusPosted = true;
            writeFailed = true;
            ClearQueue();
            break;
        }
        // Advanced only after a frame is completely written, so it is the offset to cut back to
        // when a later write fails halfway. totalBytes is a separate count, used for the size
        // limit.
        wholeBytes += (framesWritten ? 0 : headBytes + int64_t(sizeof loopExtension)) +
                      int64_t(sizeof frameHeader) + int64_t(imageBytes);
        if (!framesWritten) {
            framesWritten = true;
            headerWritten = true;
        }
        progressBytes = static_cast<int32_t>(credit);
        progressTime += frameDelay;
        totalBytes += credit;
        if (owner->captureCount.load() != 0)
            if (owner->services.poster)
                owner->services.poster->Post(owner->notifyWnd, WM_YVF_GIFFRAME, WPARAM(progressBytes.load()),
                                             LPARAM(progressTime.load()));
    }
    // The file ends after its last whole frame with the trailer. A file
    // without a frame would be a GIF of nothing: it is removed, like the file
    // of a recording stopped for lack of disk space. Only a plain file of the
    // recording's own is ever cut back or removed.
    const bool kept = framesWritten && !deleteFile;
    bool complete = true;
    if (kept) {
        if (writeFailed)
            complete = regular && ::ftruncate(fd, wholeBytes) == 0 && ::lseek(fd, wholeBytes, SEEK_SET) == wholeBytes;
        const uint8_t trailer = 0x3B;
        complete = complete && WriteAll(&trailer, 1);
    }
    const bool closed = ::close(fd) == 0;
    fd = -1;
    // A failure already reported is not reported twice. GIF_STATUS_DONE still follows in every
    // case, after the file is closed and the capture state reset.
    if ((!complete || !closed) && !statusPosted) Post(WM_YVF_GIFSTATUS, GIF_STATUS_WRITE_FAILED);
    if ((!kept || !complete) && regular) ::unlink(file8.c_str());
    active = false;
    headerWritten = false;
    owner->captureMode = CaptureNone;
    owner->captureWait = 0;
    Post(WM_YVF_GIFSTATUS, GIF_STATUS_DONE);
}

} // namespace yvf
