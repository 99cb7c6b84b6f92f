// Process-wide state of the Windows backend, one per loaded copy of the
// code: made on first use (backend_shared.h), released by ReleasePlatform. The windows are the
// system's; what the system does not keep is kept here: each window's
// procedure, each thread's timers, and which threads use the layer.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/common/backend_shared.h"
#include "platform/win/system.h"

namespace devado::platform::detail {

struct State {
  DWORD fls_index = FLS_OUT_OF_INDEXES;

  // Lock order: mu, then a queue's mu.
  std::mutex mu;                                // window records, the queue registry
  std::unordered_map<uint32_t, Queue*> queues;  // by serial
  uint32_t last_serial = 0;

  HINSTANCE instance = nullptr;
  std::string class_name;
  ATOM window_class = 0;
  UINT destroy_message = 0;  // asks a window's own thread to destroy it

  std::atomic<int> waiting{0};  // threads waiting inside this layer

  std::mutex socket_mu;
  int socket_starts = 0;  // the starts not yet cleaned up
};

// Counts a thread as waiting inside the layer while it lives.
class Waiting {
 public:
  explicit Waiting(State* s) : s_(s) { s_->waiting.fetch_add(1, std::memory_order_acq_rel); }
  ~Waiting() { s_->waiting.fetch_sub(1, std::memory_order_acq_rel); }
  Waiting(const Waiting&) = delete;
  Waiting& operator=(const Waiting&) = delete;

 private:
  State* s_;
};

}  // namespace devado::platform::detail
