// The seal number that frames carry. The protocol shares one among all the
// sessions of a process: the last sound frame that any of them received sets
// it, and every frame that any of them sends carries it and is sealed with
// it. The core is handed the one it is to use.
#pragma once

#include <atomic>
#include <cstdint>

namespace devado {

class TSealNumber {
 public:
  int32_t Get() const { return value_.load(std::memory_order_relaxed); }
  void Set(int32_t number) { value_.store(number, std::memory_order_relaxed); }

 private:
  std::atomic<int32_t> value_{0};  // 0 at start
};

}  // namespace devado
