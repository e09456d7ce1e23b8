/*
 * Picks the capture's bitmaps out of a folder by name and reads one of them into an AVFrame. A
 * load reads the whole file into memory, checks its headers against the bytes present, and only
 * then runs FFmpeg's BMP decoder. The result tells the caller whether to use the picture, try
 * again later or drop the name. Nothing is remembered between calls, so how long to retry is the
 * caller's decision.
 */
#include "animencoder/FrameFiles.h"

#include "platform/core/Files.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace animencoder {

namespace {

// A frame larger than this is no capture of ours.
constexpr int64_t kMaxFrameBytes = int64_t{1} << 30;

bool IsDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}

// Empty text gives false, so a name that ends right after its sign or underscore is no match.
bool AllDigits(std::wstring_view text) {
    for (wchar_t c : text)
        if (!IsDigit(c)) return false;
    return !text.empty();
}

bool EndsWithNoCase(std::wstring_view text, std::wstring_view suffix) {
    // Also keeps the subtraction below from wrapping around for a name shorter than the suffix.
    if (text.size() < suffix.size()) return false;
    return vek::CompareFileNamesNoCase(text.substr(text.size() - suffix.size()), suffix) == 0;
}

// Built byte by byte, so neither the host's byte order nor the alignment of `p` matters.
uint32_t ReadLe32(const uint8_t* p) {
    return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
uint16_t ReadLe16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Whether the file holds all the bytes its headers promise: a capture that is
// still being written is not a picture yet.
bool BitmapComplete(const uint8_t* data, int64_t size) {
    // 26 bytes are the 14-byte file header plus the smallest info header of 12; the fields read
    // next lie within them.
    if (size < 26 || data[0] != 'B' || data[1] != 'M') return false;
    const uint32_t fileSize = ReadLe32(data + 2);
    const uint32_t pixelOffset = ReadLe32(data + 10);
    const uint32_t infoSize = ReadLe32(data + 14);
    int64_t width = 0, height = 0;
    int bitCount = 0;
    uint32_t compression = 0;
    // The 12-byte header stores unsigned 16-bit sizes. The longer ones store signed 32-bit sizes,
    // where a negative height means that the rows run top-down.
    if (infoSize == 12) {
        width = ReadLe16(data + 18);
        height = ReadLe16(data + 20);
        bitCount = ReadLe16(data + 24);
    } else if (infoSize >= 40) {
        if (size < 14 + 40) return false;
        width = static_cast<int32_t>(ReadLe32(data + 18));
        height = static_cast<int32_t>(ReadLe32(data + 22));
        bitCount = ReadLe16(data + 28);
        compression = ReadLe32(data + 30);
    } else {
        return false;
    }
    if (width <= 0 || height == 0 || bitCount <= 0 || bitCount > 32) return false;
    constexpr uint32_t kRgb = 0, kBitFields = 3, kAlphaBitFields = 6;
    if (compression == kRgb || compression == kBitFields || compression == kAlphaBitFields) {
        // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, giving 16 bytes instead of
        // 15. With 2 rows and pixels starting at byte 54, the file must hold 86 bytes.
        const int64_t stride = (width * bitCount + 31) / 32 * 4;
        return size >= int64_t{pixelOffset} + stride * std::llabs(height);
    }
    // The length of compressed rows cannot be worked out from the picture size, so the file size
    // stated in the header decides.
    return size >= int64_t{fileSize};
}

bool DecodeBitmap(std::vector<uint8_t>& bytes, int64_t size, AVFrame* picture) {
    const AVCodec* decoder = avcodec_find_decoder(AV_CODEC_ID_BMP);
    if (!decoder) return false;
    AVCodecContext* context = avcodec_alloc_context3(decoder);
    AVPacket* packet = av_packet_alloc();
    bool loaded = false;
    if (context && packet && avcodec_open2(context, decoder, nullptr) >= 0) {
        packet->data = bytes.data();
        // The zero padding behind the data is left out of the size, but must be there because the
        // decoder may read past the end. The caller's limit of 1 GiB keeps the cast within int.
        packet->size = static_cast<int>(size);
        loaded = avcodec_send_packet(context, packet) >= 0 && avcodec_receive_frame(context, picture) >= 0;
    }
    // Both calls accept null, so a failed allocation takes the same way out. The packet does not
    // own `bytes`, which stays the caller's.
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return loaded;
}

} // namespace

bool IsCaptureFrameName(std::wstring_view name) {
    if (!EndsWithNoCase(name, L".bmp")) return false;
    const std::wstring_view stem = name.substr(0, name.size() - 4);

    // "_hhhhhhhh_hhmmss.mmm": the capture time
    constexpr size_t kTimeForm = 1 + 8 + 1 + 6 + 1 + 3;
    if (stem.size() >= kTimeForm) {
        const std::wstring_view tail = stem.substr(stem.size() - kTimeForm);
        // The 20 characters split into the underscore at 0, digits at 1 to 8, the underscore at 9,
        // digits at 10 to 15, the dot at 16 and digits at 17 to 19.
        if (tail[0] == L'_' && AllDigits(tail.substr(1, 8)) && tail[9] == L'_' &&
            AllDigits(tail.substr(10, 6)) && tail[16] == L'.' && AllDigits(tail.substr(17, 3)))
            return true;
    }

    // "_ddddddddd": the play position, zero-padded to 9 characters (a sign counts)
    const size_t underscore = stem.rfind(L'_');
    if (underscore == std::wstring_view::npos) return false;
    std::wstring_view number = stem.substr(underscore + 1);
    // The length is tested before the sign is removed: "a_000012345" and "a_-00012345" pass with 9
    // characters, "a_12345" does not. Longer numbers pass too.
    if (number.size() < 9) return false;
    if (number[0] == L'-') number.remove_prefix(1);
    return AllDigits(number);
}

std::wstring JoinFramePath(const std::wstring& folder, const std::wstring& name) {
    if (folder.empty() || folder.back() == L'/') return folder + name;
    return folder + L'/' + name;
}

void ListFrameFiles(const std::wstring& folder, std::deque<std::wstring>& queue) {
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW(JoinFramePath(folder, L"*.*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        if (!IsCaptureFrameName(entry.cFileName)) continue;
        // Queued in the order the find calls return them, with no check for duplicates, so listing
        // again before the queue is emptied adds the same files twice.
        queue.push_back(JoinFramePath(folder, entry.cFileName));
    } while (FindNextFileW(find, &entry));
    FindClose(find);
}

FrameLoad LoadFramePicture(const std::wstring& path, AVFrame* picture) {
    const std::string native = vek::PathToNative(path);
    // Non-blocking, so that a pipe of a frame's name cannot hold the worker.
    const int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    // Only a missing file counts as gone. Other errors, such as denied access, are reported as not
    // ready, so the caller retries them.
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? FrameLoad::Gone : FrameLoad::NotReady;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return FrameLoad::Gone;
    }
    const int64_t size = st.st_size;
    if (size > kMaxFrameBytes) {
        close(fd);
        return FrameLoad::NotReady;
    }
    // An empty file still gets a buffer; BitmapComplete then refuses it as too short, so it counts
    // as not ready.
    std::vector<uint8_t> bytes(static_cast<size_t>(size) + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    int64_t done = 0;
    // A read may return less than asked or be interrupted, so it is repeated. If the file shrank
    // meanwhile, the loop ends early and the frame counts as not ready.
    while (done < size) {
        const ssize_t n = read(fd, bytes.data() + done, static_cast<size_t>(size - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    close(fd);
    if (done < size || !BitmapComplete(bytes.data(), size)) return FrameLoad::NotReady;
    return DecodeBitmap(bytes, size, picture) ? FrameLoad::Loaded : FrameLoad::NotReady;
}

} // namespace animencoder
