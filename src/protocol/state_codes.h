// The state codes the host sees (the DV_* values of the public header): which
// of them end a session, and what each means in words, for the log, the
// tools and their reports.
#pragma once

#include <cstdint>

#include "devado32.h"

namespace devado {

// The longest transaction message a session takes, and the longest answer
// it hands back: the host's buffers are this size.
inline constexpr uint16_t kMaxMessageLen = 1024;

// Under way: 0 and 2; every other code is an outcome.
inline bool IsFinalState(int32_t state) { return state != DV_UNDER_WAY && state != DV_ACCEPTED; }

// The meaning of a state code in a few words; "unknown code" for others.
const char* StateCodeText(int32_t state);

}  // namespace devado
