// The pass permutation of the data cipher. A table depends only on the range
// and the seed, so the tables of the ranges and pass counts the library uses
// are built once at compile time and shared read-only by every thread.
#pragma once

#include <array>
#include <cstdint>

namespace devado {

struct Permutation {
  std::array<uint8_t, 256> forward;  // T[x]
  std::array<uint8_t, 256> inverse;  // x such that T[x] = v
};

// Builds the permutation for (low, high, seed) from its definition.
constexpr Permutation BuildPermutation(unsigned low, unsigned high, unsigned seed) {
  Permutation p{};
  for (unsigned v = 0; v < 256; ++v) p.forward[v] = static_cast<uint8_t>(v);
  const unsigned modulus = high - low;
  for (unsigned i = low; i <= high; ++i) {
    const unsigned j = low + (seed + 3 * (i - low) + 1) % modulus;
    const uint8_t t = p.forward[i];
    p.forward[i] = p.forward[j];
    p.forward[j] = t;
  }
  for (unsigned v = 0; v < 256; ++v) p.inverse[p.forward[v]] = static_cast<uint8_t>(v);
  return p;
}

// The cached table for (low, high, seed), or null when that combination is
// not cached; the caller then builds it with BuildPermutation.
const Permutation* CachedPermutation(unsigned low, unsigned high, unsigned seed);

}  // namespace devado
