// The keyless, range-preserving byte cipher that protects frames, log
// records and configuration values. Every ciphertext byte lies in the same
// [Low, High] range that the plaintext bytes must lie in; an encryption adds
// one IV byte.
#pragma once

#include <cstdint>

namespace devado {

// Encrypts Len bytes of Source into Dest, which must have room for Len + 1
// bytes. Dest and Source may be the same buffer. On failure Dest holds a copy
// of Source and the carried IV byte is unchanged.
bool EncryptData(void* Dest, const void* Source, uint16_t Len, uint16_t Low, uint16_t High,
                 uint16_t Passes);

// Decrypts a ciphertext of Len bytes; Dest[0 .. Len - 2] then holds the
// plaintext. Never reads or changes the carried IV byte.
bool DecryptData(void* Dest, const void* Source, uint16_t Len, uint16_t Low, uint16_t High,
                 uint16_t Passes);

// Deciphers Count bytes of the plaintext of a Len-byte ciphertext, from
// plaintext offset first, into out, without deciphering the rest: a pass
// reads each byte with the one before it, so a plaintext byte depends on no
// more than Passes + 1 ciphertext bytes. The window then holds what DecryptData
// would leave at those offsets. False for a window beyond the plaintext and
// wherever DecryptData would fail, except that only the bytes the window
// reads are checked against the range. Takes no lock: it touches no shared
// state.
bool DecryptWindow(const void* Source, uint16_t Len, uint16_t Low, uint16_t High, uint16_t Passes,
                   uint16_t first, uint16_t Count, uint8_t* out);

// The process-wide IV byte that each encryption leaves for the next one.
// Exposed for tests and tools that need a reproducible ciphertext.
uint8_t CarriedIvByte();
void SetCarriedIvByte(uint8_t value);

}  // namespace devado
