// A binary semaphore on a mutex and a condition variable. GCC 12's
// std::binary_semaphore and std::latch can miss a wake-up on systems without
// a futex (Windows builds), leaving the waiter asleep for good.
#pragma once

#include <condition_variable>
#include <mutex>

namespace devado::platform::test_support {

class BinarySemaphore {
 public:
  explicit BinarySemaphore(int initial = 0) : count_(initial > 0) {}

  void release() {
    std::lock_guard<std::mutex> guard(lock_);
    count_ = true;
    cv_.notify_one();
  }
  void acquire() {
    std::unique_lock<std::mutex> guard(lock_);
    cv_.wait(guard, [this] { return count_; });
    count_ = false;
  }

 private:
  std::mutex lock_;
  std::condition_variable cv_;
  bool count_;
};

}  // namespace devado::platform::test_support
