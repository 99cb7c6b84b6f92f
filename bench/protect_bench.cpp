// Data protection: the cipher with cached tables against tables rebuilt for
// every pass (the baseline), the CRC-16 and the seal.
#include <benchmark/benchmark.h>

#include <vector>

#include "protect/cipher_core.h"
#include "protect/crc16.h"
#include "protect/seal.h"

namespace devado {
namespace {

template <PermutationSource Source>
void BM_Encrypt(benchmark::State& state) {
  // Each pair of arguments comes from CipherArgs as {length, passes}, narrowed to 16 bits because
  // the cipher calls take uint16_t.
  const auto len = static_cast<uint16_t>(state.range(0));
  const auto passes = static_cast<uint16_t>(state.range(1));
  std::vector<uint8_t> plain(len), out(len + 1u);
  // The multiply is taken modulo 256, so the bytes vary along the buffer (i = 9 gives 279, stored
  // as 23) rather than being all one value.
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 31);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        EncryptDataWith(Source, out.data(), plain.data(), len, 0, 255, passes));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * len);
}

template <PermutationSource Source>
void BM_Decrypt(benchmark::State& state) {
  const auto len = static_cast<uint16_t>(state.range(0));
  const auto passes = static_cast<uint16_t>(state.range(1));
  // Both buffers hold len + 1 bytes, and Decrypt is handed len + 1 as its input length, one byte
  // more than the plain data.
  std::vector<uint8_t> cipher(len + 1u), out(len + 1u);
  for (size_t i = 0; i < len; ++i) cipher[i] = static_cast<uint8_t>(i * 31);
  // Enciphered once, in place and outside the timed loop, always with the cached tables, so both
  // Decrypt variants work on identical input.
  EncryptDataWith(PermutationSource::Cached, cipher.data(), cipher.data(), len, 0, 255, passes);
  for (auto _ : state) {
    benchmark::DoNotOptimize(DecryptDataWith(Source, out.data(), cipher.data(),
                                             static_cast<uint16_t>(len + 1), 0, 255, passes));
  }
  // Throughput counts the plain length only, not the extra byte, so the figures line up with
  // BM_Encrypt.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * len);
}

void CipherArgs(benchmark::internal::Benchmark* b) {
  // Three lengths times four pass counts give twelve runs for each of the four registrations
  // below.
  for (int len : {17, 100, 1041}) {
    for (int passes : {3, 7, 10, 21}) b->Args({len, passes});
  }
}

BENCHMARK(BM_Encrypt<PermutationSource::Cached>)->Apply(CipherArgs);
BENCHMARK(BM_Encrypt<PermutationSource::RebuiltPerPass>)->Apply(CipherArgs);
BENCHMARK(BM_Decrypt<PermutationSource::Cached>)->Apply(CipherArgs);
BENCHMARK(BM_Decrypt<PermutationSource::RebuiltPerPass>)->Apply(CipherArgs);

void BM_Crc16_1KiB(benchmark::State& state) {
  std::vector<uint8_t> data(1024, 0x5A);
  TCrc16 crc;
  for (auto _ : state) {
    // Reset each iteration so every pass starts from the same state instead of chaining the
    // previous CRC.
    crc.Reset();
    benchmark::DoNotOptimize(crc.UpdateBlock(data.data(), 1024));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1024);
}
BENCHMARK(BM_Crc16_1KiB);

// The baseline: one table step per byte.
void BM_Crc16Bytewise_1KiB(benchmark::State& state) {
  std::vector<uint8_t> data(1024, 0x5A);
  for (auto _ : state) benchmark::DoNotOptimize(Crc16Bytewise(0, data.data(), 1024));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1024);
}
BENCHMARK(BM_Crc16Bytewise_1KiB);

void BM_MakeSeal_1KiB(benchmark::State& state) {
  // The buffer is 8 bytes longer than the sealed data, and CheckSeal is later given that full
  // 1032-byte length.
  std::vector<uint8_t> data(1024 + 8, 0x5A);
  for (auto _ : state) benchmark::DoNotOptimize(MakeSeal(data.data(), 1024, 4711));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1024);
}
BENCHMARK(BM_MakeSeal_1KiB);

void BM_CheckSeal_1KiB(benchmark::State& state) {
  std::vector<uint8_t> data(1024 + 8, 0x5A);
  // Sealed once before timing, with the same number CheckSeal is given, so the loop times only the
  // check.
  MakeSeal(data.data(), 1024, 4711);
  for (auto _ : state) benchmark::DoNotOptimize(CheckSeal(data.data(), 1024 + 8, 4711));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1024);
}
BENCHMARK(BM_CheckSeal_1KiB);

}  // namespace
}  // namespace devado
