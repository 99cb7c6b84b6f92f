// The protocol's countdowns, in countdown seconds: how long each step of the
// exchange waits for the server before the session acts.
#pragma once

#include <cstdint>

namespace devado {

// From the opening of a connection (the first, or again) until it is made.
inline constexpr int32_t kOpenSeconds = 600;
// For "READY" once connected.
inline constexpr int32_t kConnectedSeconds = 5;
// For the reply to a frame or an "ENQ" sent.
inline constexpr int32_t kReplySeconds = 3;
// For "EOT" once the answer is acknowledged.
inline constexpr int32_t kEotSeconds = 5;
// A session of an old server lives this long after its outcome is collected.
inline constexpr int32_t kDelayedReleaseSeconds = 50;

}  // namespace devado
