// The cipher's core algorithms, for the benchmarks that compare the cached
// permutation tables with tables rebuilt for every pass.
#pragma once

#include <cstdint>

namespace devado {

enum class PermutationSource { Cached, RebuiltPerPass };

bool EncryptDataWith(PermutationSource permutations, void* Dest, const void* Source, uint16_t Len,
                     uint16_t Low, uint16_t High, uint16_t Passes);
bool DecryptDataWith(PermutationSource permutations, void* Dest, const void* Source, uint16_t Len,
                     uint16_t Low, uint16_t High, uint16_t Passes);

}  // namespace devado
