/*
 * Maps window handles to records through fixed-size chunks of slots, allocated as indices are
 * first used. A handle holds the slot index plus one in its low kIndexBits bits and the slot's
 * generation above them. A handle to a removed window therefore stops matching once its slot is
 * reused. Insert and Remove are called under the state's lock. SlotOf reads chunk pointers and
 * slot handles with acquire loads, which is how Alive is used without that lock.
 */
#include "platform/unix/window_table.h"

namespace devado::platform::detail {

WindowTable::~WindowTable() {
  for (auto& chunk : chunks_) delete[] chunk.load(std::memory_order_relaxed);
}

Window WindowTable::Insert(WindowRecord* record) {
  uint32_t index;
  if (!free_.empty()) {
    index = free_.front();
    free_.pop_front();
  } else {
    // 0 is never a valid handle, so it reports a full table.
    if (used_ == kMaxSlots) return 0;
    index = used_++;
    auto& chunk = chunks_[index / kChunkSize];
    if (chunk.load(std::memory_order_relaxed) == nullptr) {
      chunk.store(new Slot[kChunkSize], std::memory_order_release);
    }
  }
  Slot& slot = chunks_[index / kChunkSize].load(std::memory_order_relaxed)[index % kChunkSize];
  // The generation wraps within kGenerationBits, so each reuse of a slot yields a handle different
  // from the last one.
  slot.generation = (slot.generation + 1) & ((1u << kGenerationBits) - 1);
  slot.record = record;
  // Index plus one keeps every handle nonzero; index 0 with generation 1 gives (1 << kIndexBits) |
  // 1.
  const Window handle = (static_cast<Window>(slot.generation) << kIndexBits) | (index + 1);
  // Stored last with release, so a reader that sees the handle also sees the record.
  slot.handle.store(handle, std::memory_order_release);
  return handle;
}

WindowTable::Slot* WindowTable::SlotOf(Window handle) const {
  // Any bit above the generation field makes the handle invalid.
  if (handle == 0 || (handle >> (kIndexBits + kGenerationBits)) != 0) return nullptr;
  const uint32_t low = static_cast<uint32_t>(handle & kMaxSlots);
  if (low == 0) return nullptr;
  const uint32_t index = low - 1;
  Slot* chunk = chunks_[index / kChunkSize].load(std::memory_order_acquire);
  if (chunk == nullptr) return nullptr;
  Slot* slot = &chunk[index % kChunkSize];
  // A stale handle still carrying an older generation fails this comparison.
  return slot->handle.load(std::memory_order_acquire) == handle ? slot : nullptr;
}

WindowRecord* WindowTable::Find(Window handle) const {
  const Slot* slot = SlotOf(handle);
  return slot == nullptr ? nullptr : slot->record;
}

void WindowTable::Remove(Window handle) {
  Slot* slot = SlotOf(handle);
  if (slot == nullptr) return;
  slot->handle.store(0, std::memory_order_release);
  slot->record = nullptr;
  // Freed indices go to the back and are taken from the front, so the oldest freed slot is reused
  // first.
  free_.push_back(static_cast<uint32_t>((handle & kMaxSlots) - 1));
}

bool WindowTable::Alive(Window handle) const { return SlotOf(handle) != nullptr; }

}  // namespace devado::platform::detail
