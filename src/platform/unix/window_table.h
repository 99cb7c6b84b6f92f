// The handles of hidden windows: a slot table whose handles carry a
// generation, so that a stale handle never reaches the window that took its
// slot later. Handles fit in 31 bits, since hosts pass them as 32-bit values.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>

#include "platform/window.h"

namespace devado::platform::detail {

struct WindowRecord;

class WindowTable {
 public:
  static constexpr uint32_t kIndexBits = 20;
  static constexpr uint32_t kGenerationBits = 11;
  static constexpr uint32_t kChunkSize = 1024;
  static constexpr uint32_t kMaxSlots = (1u << kIndexBits) - 1;

  WindowTable() = default;
  WindowTable(const WindowTable&) = delete;
  WindowTable& operator=(const WindowTable&) = delete;
  ~WindowTable();

  // These three need the state's lock.
  Window Insert(WindowRecord* record);  // 0 when the table is full
  WindowRecord* Find(Window handle) const;
  void Remove(Window handle);

  // Lock-free: whether the handle names a live window at this moment.
  bool Alive(Window handle) const;

 private:
  struct Slot {
    std::atomic<Window> handle{0};
    WindowRecord* record = nullptr;
    uint32_t generation = 0;
  };
  static constexpr uint32_t kChunks = (kMaxSlots + kChunkSize) / kChunkSize;

  Slot* SlotOf(Window handle) const;

  std::atomic<Slot*> chunks_[kChunks] = {};
  uint32_t used_ = 0;
  std::deque<uint32_t> free_;  // oldest first, so a freed slot rests long
};

}  // namespace devado::platform::detail
