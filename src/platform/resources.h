// Process resources that tests and benchmarks measure or raise.
#pragma once

#include <cstdint>

namespace devado::platform {

// Bytes of heap memory the process holds at this moment (0 where the
// allocator cannot tell, as on Windows).
uint64_t HeapBytesInUse();

// Seconds of processor time the whole process (every thread, user and
// system) has used so far.
double ProcessCpuSeconds();

// Raises the limit of open files towards `wanted` (never above the hard
// limit) and returns the limit now in force.
uint64_t RaiseOpenFileLimitTo(uint64_t wanted);

// The number of files the process has open (on Windows every handle counts,
// not files alone).
int OpenFileCount();

// Waits until the descriptor is readable or timeout_ms passes; true when it
// is readable. For hosts and tests that watch QueueWaitHandle.
bool WaitReadable(int fd, uint32_t timeout_ms);

}  // namespace devado::platform
