#pragma once
// The Blowfish block cipher (64-bit blocks, 16 rounds) that the enciphered
// skin container is read with.

#include "platform/core/WinTypes.h"

#include <cstddef>

namespace Yul {

struct BlowfishContext {
    DWORD P[18];
    DWORD S[4][256];
};

// The standard key schedule. Key bytes are used cyclically, four to a word,
// the first byte most significant. An empty key leaves the initial values
// unmixed with key material (they are still run through the schedule).
void BlowfishSetKey(BlowfishContext* context, const BYTE* key, size_t keyLength);
// Encrypts the block held in the two halves, in place.
void BlowfishEncryptBlock(const BlowfishContext* context, DWORD* left, DWORD* right);
// Decrypts 8 bytes in place. The block is two little-endian 32-bit words, the
// first being the left half (the container's byte order, not the big-endian
// order of the published test vectors).
void BlowfishDecryptBlock(const BlowfishContext* context, BYTE block[8]);

} // namespace Yul
