/*
 * Keeps the link state a process shares: cipher passes and answer timeout as relaxed atomics, the
 * seal number as a function-local static, and the current TLinkConfig as a heap-held shared_ptr
 * behind current_lock. SetLinkSettings swaps in a new config, and LinkConfig hands out a copy, so
 * a session keeps the config it took even after a later set.
 */
#include "hostlink/link_settings.h"

#include <algorithm>
#include <atomic>

#include "protocol/frame.h"

namespace devado {
namespace {

std::atomic<uint16_t> cipher_passes{kDefaultCipherPasses};
std::atomic<int32_t> answer_timeout{0};

// On the heap, released by ReleaseLinkSettings: a static object would be
// destroyed at unload before the library's own shutdown has run.
std::mutex current_lock;
std::shared_ptr<const TLinkConfig>* current = nullptr;  // guarded by current_lock

// The caller must hold current_lock. This also rebuilds the defaults after ReleaseLinkSettings has
// nulled the pointer.
std::shared_ptr<const TLinkConfig>& CurrentLocked() {
  if (current == nullptr) {
    current = new std::shared_ptr<const TLinkConfig>(
        std::make_shared<const TLinkConfig>(TLinkSettings{}));
  }
  return *current;
}

}  // namespace

uint16_t CipherPasses() { return cipher_passes.load(std::memory_order_relaxed); }
void SetCipherPasses(uint16_t passes) { cipher_passes.store(passes, std::memory_order_relaxed); }

int32_t AnswerTimeout() { return answer_timeout.load(std::memory_order_relaxed); }
void SetAnswerTimeout(int32_t seconds) {
  // Negative values clamp to 0, so -5 is stored as 0 and means no limit.
  answer_timeout.store(std::max(seconds, 0), std::memory_order_relaxed);
}

TSealNumber& ProcessSealNumber() {
  static TSealNumber number;
  return number;
}

std::shared_ptr<platform::TlsContext> TLinkConfig::TlsContext(std::string& problem) const {
  std::lock_guard<std::mutex> guard(lock_);
  if (!made_) {
    // This is set before the attempt, so a failed MakeTlsContext is never retried: every later
    // call returns the same null and problem.
    made_ = true;
    if (settings_.tls_problem.empty()) {
      context_ = platform::MakeTlsContext(settings_.tls_settings, problem_);
    } else {
      problem_ = settings_.tls_problem;
    }
  }
  problem = problem_;
  return context_;
}

void SetLinkSettings(TLinkSettings settings) {
  auto config = std::make_shared<const TLinkConfig>(std::move(settings));
  std::lock_guard<std::mutex> guard(current_lock);
  CurrentLocked() = std::move(config);
}

std::shared_ptr<const TLinkConfig> LinkConfig() {
  std::lock_guard<std::mutex> guard(current_lock);
  return CurrentLocked();
}

void ReleaseLinkSettings() {
  std::shared_ptr<const TLinkConfig>* released = nullptr;
  {
    std::lock_guard<std::mutex> guard(current_lock);
    // The pointer is detached under the lock and deleted outside it. Configs that sessions still
    // hold stay alive through their own copies.
    std::swap(released, current);
  }
  delete released;
}

}  // namespace devado
