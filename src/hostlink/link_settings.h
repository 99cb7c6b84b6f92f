// What the sessions of a process share on their links: the cipher passes
// and the answer timeout, fixed at start-up from the configuration, and the
// one seal number that every session's frames carry. Each session hands them
// to its protocol core.
#pragma once

#include <cstdint>

#include "protocol/seal_number.h"

namespace devado {

// The number of cipher passes of every frame: 7, or 10 for installations
// that select it at start-up.
uint16_t CipherPasses();
void SetCipherPasses(uint16_t passes);

// Seconds that a session awaits the answer once its transaction is
// accepted; 0 (the default) waits without limit.
int32_t AnswerTimeout();
void SetAnswerTimeout(int32_t seconds);

// The seal number of the process: the last sound frame any session received
// sets it, and every frame sent carries it. 0 at start.
TSealNumber& ProcessSealNumber();

}  // namespace devado
