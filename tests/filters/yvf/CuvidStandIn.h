#pragma once
// A stand-in for the NVIDIA driver behind the CUVID decoder, put in place with
// SetCudaSymbolResolver. Its parser reads a script instead of a bitstream, so
// that a test says which callbacks the real parser would make for a packet:
//
//   S<w>x<h>[/<dw>x<dh>]  a sequence of coded size w x h (shown: dw x dh)
//   P<i>[i][=<v>]         the picture for surface i is decoded (i: an intra
//                         picture; v: its content, see below)
//   D<i>[@<t>]            surface i is ready for display (t: its time stamp,
//                         else the packet's)
//
// separated by blanks. The end-of-stream packet (a flush) shows what is still
// waiting, as the real parser does. A mapped surface is NV12 of the decoder's
// size at the time, with the pitch rounded up to 64: luma (v + x + 2y) & 255,
// Cb (3v + x) & 255 and Cr (5v + y) & 255 at chroma position (x, y). Host
// memory is allocated to the byte, so that a read past it is seen by the
// address sanitizer.

#include "filters/yvf/FrameSource/CuvidDecoder.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace cuvidstandin {

struct Decoded {
    int surface;
    int value;
};

struct Created {
    int width, height;
    cudaVideoCodec codec;
};

// What the driver was asked to do, for the test to read.
struct Record {
    std::vector<Created> decoders; // every decoder made, in order
    std::vector<Decoded> decoded;  // every picture decoded, in order
    int mapped = 0, unmapped = 0;  // surfaces mapped and released
    int64_t hostBytes = 0;         // host memory allocated now
    int parsersCreated = 0, parsersDestroyed = 0;
};

// Installs the stand-in (and clears its record); Remove puts the real
// libraries back.
void Install();
void Remove();
const Record& Recorded();

// The byte the pattern gives at a position of a surface of content v.
uint8_t Luma(int value, int x, int y);
uint8_t Cb(int value, int x, int y);
uint8_t Cr(int value, int x, int y);

} // namespace cuvidstandin
