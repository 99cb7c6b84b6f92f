// Process-wide state of the Linux backend, one per loaded copy of the code:
// made on first use (backend_shared.h), released by ReleasePlatform, which
// runs by itself when the code is unloaded.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "platform/common/backend_shared.h"
#include "platform/unix/socket_table.h"
#include "platform/unix/window_table.h"

namespace devado::platform::detail {

struct State {
  uint64_t epoch = 0;  // tells the thread-local queue pointers of an older state apart
  pthread_key_t thread_key{};
  bool has_key = false;

  // Lock order: mu, then socket_mu, then a queue's mu.
  std::mutex mu;  // windows, the queue registry, sent messages' progress
  WindowTable windows;
  std::unordered_map<uint32_t, Queue*> queues;  // by serial
  uint32_t last_serial = 0;

  std::mutex socket_mu;
  SocketTable sockets;
  int socket_starts = 0;
};

uint64_t CurrentEpoch();

}  // namespace devado::platform::detail
