#include "hostlink/link_settings.h"

#include <algorithm>
#include <atomic>

#include "protocol/frame.h"

namespace devado {
namespace {

std::atomic<uint16_t> cipher_passes{kDefaultCipherPasses};
std::atomic<int32_t> answer_timeout{0};

}  // namespace

uint16_t CipherPasses() { return cipher_passes.load(std::memory_order_relaxed); }
void SetCipherPasses(uint16_t passes) { cipher_passes.store(passes, std::memory_order_relaxed); }

int32_t AnswerTimeout() { return answer_timeout.load(std::memory_order_relaxed); }
void SetAnswerTimeout(int32_t seconds) {
  answer_timeout.store(std::max(seconds, 0), std::memory_order_relaxed);
}

TSealNumber& ProcessSealNumber() {
  static TSealNumber number;
  return number;
}

}  // namespace devado
