#include "protect/permutation.h"

namespace devado {
namespace {

// Seeds 1 .. kMaxSeed of the three ranges in use: frames (0-255, 7 or 10
// passes), log records (2-255, 3 passes), configuration values (32-254, 2 or
// 21 passes).
constexpr unsigned kMaxSeed = 24;

struct RangeTables {
  unsigned low, high;
  std::array<Permutation, kMaxSeed> seeds;
};

constexpr RangeTables BuildRange(unsigned low, unsigned high) {
  RangeTables r{low, high, {}};
  for (unsigned s = 1; s <= kMaxSeed; ++s) r.seeds[s - 1] = BuildPermutation(low, high, s);
  return r;
}

constexpr RangeTables kFrames = BuildRange(0, 255);
constexpr RangeTables kLog = BuildRange(2, 255);
constexpr RangeTables kConfig = BuildRange(32, 254);

}  // namespace

const Permutation* CachedPermutation(unsigned low, unsigned high, unsigned seed) {
  if (seed < 1 || seed > kMaxSeed) return nullptr;
  for (const RangeTables* r : {&kFrames, &kLog, &kConfig}) {
    if (r->low == low && r->high == high) return &r->seeds[seed - 1];
  }
  return nullptr;
}

}  // namespace devado
