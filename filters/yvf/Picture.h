#pragma once
// The picture record of the video decoder module and the ping-pong buffers of the
// image filter chain.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace yvf {

// Layout codes of a picture.
enum PixelFormat : int {
    PF_NONE = 0,
    PF_YV12 = 1,
    PF_RGB555 = 2,
    PF_RGB565 = 3,
    PF_RGB24 = 4,
    PF_RGB32 = 5,
    PF_YUY2 = 6,
    PF_YVYU = 7,
    PF_UYVY = 8,
    PF_NV12 = 9,
    PF_IYUV = 10,
    PF_BGRA = 11, // 32-bit blue-green-red-alpha blocks of the image maker
};

// 64-byte aligned memory, freed with its matching free.
uint8_t* AlignedAlloc(size_t bytes);
void AlignedFree(void* p);
struct AlignedDeleter {
    void operator()(void* p) const { AlignedFree(p); }
};
template <class T> using AlignedArray = std::unique_ptr<T[], AlignedDeleter>;
template <class T> AlignedArray<T> MakeAlignedArray(size_t count) {
    return AlignedArray<T>(reinterpret_cast<T*>(AlignedAlloc(count * sizeof(T))));
}

// Bytes per row of plane 0 in a packed sample buffer of the format.
int PackedRowBytes(int format, int width);

// A picture record: plain data, copied by value, never owning its planes.
struct Picture {
    uint8_t* planes[3] = {nullptr, nullptr, nullptr};
    int steps[3] = {0, 0, 0};
    int format = PF_NONE;
    int width = 0;
    int height = 0;
    int64_t start = 0; // 100-ns units
    int64_t stop = 0;

    bool IsEmpty() const { return planes[0] == nullptr && steps[0] == 0; }

    // Gives the record planes of its own for its format and size (64-byte aligned
    // planes, row steps rounded up to 64 bytes); nothing for a non-positive size.
    void AllocatePlanes();
    // Allocates and paints the picture black (luma 0, chroma 128).
    void AllocateAndClear();
    // Frees planes that AllocatePlanes gave; the record is then empty.
    void FreePlanes();
};

// Describes a contiguous sample buffer of height h and row step s as a picture:
// planar chroma follows the luma plane (YV12: V then U; IYUV: U then V), NV12's
// interleaved chroma plane follows with step s.
Picture DescribeBuffer(int format, uint8_t* buffer, int width, int height, int step);

// The picture record under the names the frame sources and the filter use: planar
// formats list their planes in memory order (YV12: Y, Cr, Cb; I420: Y, Cb, Cr;
// NV12: Y, interleaved CbCr).
using VideoPicture = Picture;

// Format 1 (YV12), no size, no planes, no pitches, no times.
void InitPicture(VideoPicture& picture);
// Planes of the picture's own for its format and size (nothing for a size of 0
// or less); FreePicture gives them back.
void AllocatePicture(VideoPicture& picture);
void FreePicture(VideoPicture& picture);
// Describes an existing buffer without allocating: the pitch follows from the
// row length in pixels and the format, 4:2:0 chroma planes follow the luma
// plane, the sign of the height is ignored and the times are cleared.
void DescribeVideoPicture(VideoPicture& picture, uint8_t* buffer, int width, int height, int rowLength,
                          int format);

// Two pictures of one size that the chain's stages write alternately.
struct PictureBufferPair {
    Picture a;
    Picture b;
    Picture current;

    PictureBufferPair() = default;
    PictureBufferPair(const PictureBufferPair&) = delete;
    PictureBufferPair& operator=(const PictureBufferPair&) = delete;
    ~PictureBufferPair() { Free(); }

    void Init(int width, int height);
    // A picture different from current, made current; allocated on first use.
    Picture& Next();
    void Free();
};

} // namespace yvf
