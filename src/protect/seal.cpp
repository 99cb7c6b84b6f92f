#include "protect/seal.h"

#include <cstring>
#include <mutex>

#include "protect/cipher_lock.h"
#include "protect/crc16.h"

namespace devado {
namespace {

// The build either uses the key file chosen at configure time or the default.
#ifdef DEVADO_SEAL_KEY_INC
constexpr std::array<uint8_t, kSealBaseKeySize> kBaseKey = {
#include DEVADO_SEAL_KEY_INC
};
#else
constexpr std::array<uint8_t, kSealBaseKeySize> kBaseKey = {
#include "protect/seal_base_key.inc"
};
#endif

using SealText = std::array<uint8_t, kSealSize>;

void PutGroup(uint8_t* out, uint16_t c) {
  out[0] = static_cast<uint8_t>(0x30 + ((c >> 4) & 0xF));
  out[1] = static_cast<uint8_t>(0x30 + (c & 0xF));
  out[2] = static_cast<uint8_t>(0x30 + ((c >> 12) & 0xF));
  out[3] = static_cast<uint8_t>(0x30 + ((c >> 8) & 0xF));
}

// The key of the last key number sealed with: every frame of a process
// carries the same number until a server hands out another. Guarded by the
// cipher lock.
struct KeyCache {
  bool made = false;
  uint16_t key_no = 0;
  std::array<uint8_t, kSealBaseKeySize> key{};
};
KeyCache key_cache;

const std::array<uint8_t, kSealBaseKeySize>& CachedSealKey(uint16_t key_no) {
  if (!key_cache.made || key_cache.key_no != key_no) {
    key_cache.key = SealKey(key_no);
    key_cache.key_no = key_no;
    key_cache.made = true;
  }
  return key_cache.key;
}

// The seal of data[0 .. n - 1]; the key number must be valid. Needs the
// cipher lock.
SealText ComputeSeal(const uint8_t* data, unsigned n, uint16_t key_no) {
  const auto& key = CachedSealKey(key_no);
  SealText seal{};
  uint16_t c = 0;
  unsigned k = 0;  // i mod 125
  for (unsigned i = 0; i < n; ++i) {
    c = Crc16Step(c, key[k]);
    c = Crc16Step(c, data[i]);
    if (++k == kSealBaseKeySize) k = 0;
  }
  PutGroup(seal.data(), c);
  for (unsigned i = 0; i < 4; ++i) {
    c = Crc16Step(c, key[(n + i) % kSealBaseKeySize]);
    c = Crc16Step(c, seal[i]);
  }
  PutGroup(seal.data() + 4, c);
  return seal;
}

}  // namespace

const std::array<uint8_t, kSealBaseKeySize>& SealBaseKey() { return kBaseKey; }

std::array<uint8_t, kSealBaseKeySize> SealKey(uint16_t KeyNo) {
  std::array<uint8_t, kSealBaseKeySize> k{};
  const unsigned start = KeyNo / 80;
  const unsigned shift = (KeyNo / 10) % 8;
  const unsigned step = KeyNo % 10 + 1;
  for (unsigned i = 0; i < kSealBaseKeySize; ++i) {
    const unsigned a = static_cast<uint8_t>(~kBaseKey[(start + i) % kSealBaseKeySize]);
    const unsigned b = static_cast<uint8_t>(~kBaseKey[(start + i + 1) % kSealBaseKeySize]);
    k[i] = static_cast<uint8_t>(((a << shift) | (b >> (8 - shift))) & 0xFF);
  }
  for (unsigned pos = 0; pos < 62; pos += step) std::swap(k[pos], k[124 - pos]);
  return k;
}

bool MakeSeal(void* Buf, uint16_t Len, uint16_t KeyNo) {
  std::lock_guard<std::mutex> guard(CipherLock());
  if (KeyNo > kMaxSealKeyNo || Buf == nullptr) return false;
  auto* b = static_cast<uint8_t*>(Buf);
  const SealText seal = ComputeSeal(b, Len, KeyNo);
  std::memcpy(b + Len, seal.data(), kSealSize);
  return true;
}

bool CheckSeal(const void* Buf, uint16_t Len, uint16_t KeyNo) {
  std::lock_guard<std::mutex> guard(CipherLock());
  if (KeyNo > kMaxSealKeyNo || Len <= kSealSize || Buf == nullptr) return false;
  const auto* b = static_cast<const uint8_t*>(Buf);
  const unsigned n = Len - kSealSize;
  const SealText seal = ComputeSeal(b, n, KeyNo);
  return std::memcmp(b + n, seal.data(), kSealSize) == 0;
}

}  // namespace devado
