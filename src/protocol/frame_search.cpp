// Every frame in a block, without trying each start and length in turn.
//
// A frame's payload byte at offset j is deciphered from the ciphertext bytes
// j - passes to j alone and from j modulo 256, as long as the IV byte, which
// the cipher puts at a place chosen by the frame's last byte, is not among
// them. So one deciphering run over the whole block, for each of the 256
// residues of a frame's start, shows the "$#" of every frame that starts at
// such a place, wherever it ends; a frame whose IV sits right before or
// inside its "$#", or whose payload is shorter than the passes, is checked
// where it ends. Each place so marked is then checked as a whole frame.
#include "protocol/frame_search.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

#include "protect/cipher.h"
#include "protect/permutation.h"
#include "protocol/frame.h"

namespace devado {
namespace {

constexpr unsigned kMaxPasses = 24;

// The deciphering loops compare counters only: a fuzzer that traces their
// comparisons learns nothing and runs many times slower.
#if defined(__clang__)
#define DEVADO_UNTRACED __attribute__((no_sanitize("coverage")))
#else
#define DEVADO_UNTRACED
#endif

// The "$#" where the trailer of an n-byte frame begins, and for a sound
// frame four digits after it: few byte strings pass, so the full checks run
// almost only on real frames.
bool TrailerLooksRight(const uint8_t* bytes, size_t n, uint16_t passes, TFrameCheck check) {
  uint8_t t[6];
  if (!DecryptWindow(bytes, static_cast<uint16_t>(n), 0, 255, passes,
                     static_cast<uint16_t>(n - kFrameOverhead), 6, t)) {
    return false;
  }
  if (t[0] != '$' || t[1] != '#') return false;
  return check == TFrameCheck::kMarkerAndCrc ||
         std::all_of(t + 2, t + 6, [](uint8_t c) { return c >= '0' && c <= '9'; });
}

// For each last byte of a frame, the lengths at which the run over the
// block cannot show the frame's "$#": payloads shorter than the passes, and
// an IV among the ciphertext bytes the "$#" is deciphered from.
struct EndChecks {
  std::array<std::vector<uint16_t>, 256> lengths;
};

EndChecks BuildEndChecks(unsigned passes) {
  EndChecks checks;
  for (unsigned last = 0; last < 256; ++last) {
    for (size_t m = kFrameOverhead; m <= kMaxWireFrame; ++m) {
      const size_t payload = m - kFrameOverhead;
      const size_t iv_at = last % (m - 1);
      if (payload < passes || (iv_at + passes > payload && iv_at <= payload + 1)) {
        checks.lengths[last].push_back(static_cast<uint16_t>(m));
      }
    }
  }
  return checks;
}

const EndChecks& EndChecksFor(uint16_t passes) {
  static std::array<std::once_flag, kMaxPasses + 1> built;
  static std::array<EndChecks, kMaxPasses + 1> all;
  std::call_once(built[passes], [passes] { all[passes] = BuildEndChecks(passes); });
  return all[passes];
}

// The inverse tables of the passes, last pass first to undo.
struct PassTables {
  const Permutation* t[kMaxPasses + 1] = {};
  explicit PassTables(uint16_t passes) {
    for (unsigned r = 1; r <= passes; ++r) t[r] = CachedPermutation(0, 255, r);
  }
};

// The plaintext byte at offset j of the m-byte frame at f, deciphered from
// the few ciphertext bytes it depends on.
DEVADO_UNTRACED uint8_t PlainAt(const uint8_t* f, size_t m, size_t j, uint16_t passes,
                                const PassTables& tables) {
  const size_t iv_at = f[m - 1] % (m - 1);
  const uint8_t iv = f[iv_at];
  const size_t from = j >= passes ? j - passes : 0;
  uint8_t x[kMaxPasses + 1];
  for (size_t i = from; i <= j; ++i) x[i - from] = f[i < iv_at ? i : i + 1];
  // Each pass leaves one byte less at the window's start that it can tell,
  // unless the window starts at the IV.
  size_t valid = from;
  for (unsigned r = passes; r >= 1; --r) {
    const size_t lowest = valid == 0 ? 0 : valid + 1;
    for (size_t i = j + 1; i-- > lowest;) {
      const uint8_t prev = i == 0 ? iv : x[i - 1 - from];
      x[i - from] =
          static_cast<uint8_t>(tables.t[r]->inverse[x[i - from]] - prev - static_cast<uint8_t>(i));
    }
    valid = lowest;
  }
  return x[j - from];
}

// The m-byte frame at f shows its "$#" where its trailer begins.
bool MarkerAt(const uint8_t* f, size_t m, uint16_t passes, const PassTables& tables) {
  const size_t at = m - kFrameOverhead;
  return PlainAt(f, m, at, passes, tables) == '$' && PlainAt(f, m, at + 1, passes, tables) == '#';
}

// Where the "$#" sits at `at`, deciphered for frames starting at residue
// `phase`: the frames it may belong to, the IV after it or before it.
void AddMarked(size_t at, size_t phase, size_t n, uint16_t passes,
               std::vector<TFrameSpan>& candidates) {
  for (size_t payload = (at - phase) & 0xFF; payload <= kMaxReceivedPayload; payload += 256) {
    if (payload < passes) continue;
    const size_t m = payload + kFrameOverhead;
    for (size_t shift : {size_t{0}, size_t{1}}) {
      if (at < payload + shift) continue;
      const size_t start = at - payload - shift;
      if (start + m <= n) candidates.push_back({start, m});
    }
  }
}

// The run over the block for every residue of a start. The number of passes
// is a constant for the counts in use, so that the chain of passes stays in
// registers.
// A deciphered byte depends on the passes bytes before it alone: the run
// starts that many bytes before the first "$#" looked for, at `from`.
template <unsigned kPasses>
DEVADO_UNTRACED void MarkTrailersWith(const uint8_t* bytes, size_t n, size_t from, size_t phases,
                                      uint16_t passes, const PassTables& pass_tables,
                                      std::vector<TFrameSpan>& candidates) {
  const unsigned count = kPasses != 0 ? kPasses : passes;
  const Permutation* const* tables = pass_tables.t;
  const size_t first = from > count ? from - count : 0;
  for (size_t phase = 0; phase < phases; ++phase) {
    uint8_t prev[kMaxPasses + 1] = {};
    uint8_t before = 0;
    for (size_t at = first; at < n; ++at) {
      const auto k = static_cast<uint8_t>(at - phase);
      uint8_t v = bytes[at];
      for (unsigned r = count; r >= 1; --r) {
        const uint8_t x = tables[r]->inverse[v];
        const auto out = static_cast<uint8_t>(x - prev[r] - k);
        prev[r] = v;
        v = out;
      }
      if (before == '$' && v == '#' && at > from) AddMarked(at - 1, phase, n, passes, candidates);
      before = v;
    }
  }
}

void MarkTrailers(const uint8_t* bytes, size_t n, size_t from, size_t phases, uint16_t passes,
                  const PassTables& tables, std::vector<TFrameSpan>& candidates) {
  switch (passes) {
    case 7:
      MarkTrailersWith<7>(bytes, n, from, phases, passes, tables, candidates);
      break;
    case 10:
      MarkTrailersWith<10>(bytes, n, from, phases, passes, tables, candidates);
      break;
    default:
      MarkTrailersWith<0>(bytes, n, from, phases, passes, tables, candidates);
      break;
  }
}

// The shortest candidate that passes the check, at each start, none
// overlapping the one before.
std::vector<TFrameSpan> CheckedOnes(const uint8_t* bytes, std::vector<TFrameSpan>& candidates,
                                    uint16_t passes, TCrc16& crc, TFrameCheck check) {
  std::sort(candidates.begin(), candidates.end(), [](const TFrameSpan& a, const TFrameSpan& b) {
    return a.start != b.start ? a.start < b.start : a.len < b.len;
  });
  std::vector<TFrameSpan> found;
  size_t free_from = 0;
  for (size_t i = 0; i < candidates.size(); ++i) {
    const TFrameSpan& c = candidates[i];
    if (c.start < free_from) continue;
    if (i > 0 && c.start == candidates[i - 1].start && c.len == candidates[i - 1].len) continue;
    if (!IsFrame(bytes + c.start, c.len, passes, crc, check)) continue;
    found.push_back(c);
    free_from = c.start + c.len;
  }
  return found;
}

}  // namespace

bool IsFrame(const uint8_t* bytes, size_t n, uint16_t passes, TCrc16& crc, TFrameCheck check) {
  if (n < kFrameOverhead || n > kMaxWireFrame || !TrailerLooksRight(bytes, n, passes, check)) {
    return false;
  }
  uint8_t block[kMaxWireFrame + 1];
  std::memcpy(block, bytes, n);
  const UnwrappedFrame f = UnwrapFrame(block, n, passes, crc);
  return !f.decrypt_failed && !f.bad_crc && (check == TFrameCheck::kMarkerAndCrc || !f.bad_seal);
}

size_t FrameAt(const uint8_t* bytes, size_t n, uint16_t passes, TCrc16& crc, TFrameCheck check) {
  const size_t longest = std::min(n, kMaxWireFrame);
  if (longest < kFrameOverhead || passes < 1 || passes > kMaxPasses) return 0;
  std::vector<TFrameSpan> candidates;
  const PassTables tables(passes);
  for (size_t m = kFrameOverhead; m <= longest; ++m) {
    const size_t payload = m - kFrameOverhead;
    const size_t iv_at = bytes[m - 1] % (m - 1);
    if ((payload < passes || (iv_at + passes > payload && iv_at <= payload + 1)) &&
        MarkerAt(bytes, m, passes, tables)) {
      candidates.push_back({0, m});
    }
  }
  // The residues of a start at 0, and of one at 1 for an IV before the "$#".
  MarkTrailers(bytes, longest, 0, 2, passes, tables, candidates);
  std::erase_if(candidates, [](const TFrameSpan& c) { return c.start != 0; });
  const std::vector<TFrameSpan> found = CheckedOnes(bytes, candidates, passes, crc, check);
  return found.empty() ? 0 : found.front().len;
}

std::vector<TFrameSpan> FindFrames(const uint8_t* bytes, size_t n, size_t ending_after,
                                   uint16_t passes, TCrc16& crc, TFrameCheck check) {
  if (n < kFrameOverhead || passes < 1 || passes > kMaxPasses) return {};
  std::vector<TFrameSpan> candidates;
  const PassTables tables(passes);
  const EndChecks& checks = EndChecksFor(passes);
  for (size_t end = std::max(kFrameOverhead, ending_after + 1); end <= n; ++end) {
    for (const uint16_t m : checks.lengths[bytes[end - 1]]) {
      if (m > end) break;
      if (MarkerAt(bytes + end - m, m, passes, tables)) candidates.push_back({end - m, m});
    }
  }
  // A frame ending after `ending_after` has its "$#" 16 or 17 bytes before
  // its end. Frames start at 0 to n - 17, one place later when the IV comes
  // first.
  const size_t from = ending_after > kFrameOverhead ? ending_after - kFrameOverhead : 0;
  MarkTrailers(bytes, n, from, std::min<size_t>(256, n - kFrameOverhead + 2), passes, tables,
               candidates);
  return CheckedOnes(bytes, candidates, passes, crc, check);
}

}  // namespace devado
