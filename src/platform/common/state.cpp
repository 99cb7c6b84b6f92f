#include <atomic>

#include "platform/common/backend_shared.h"
#include "platform/common/backend_types.h"
#include "platform/release.h"

namespace devado::platform::detail {
namespace {

// Everything hangs off one pointer, so that whatever order the process's
// static objects die in, a late call finds no state rather than a destroyed
// one.
std::atomic<State*> g_state{nullptr};
std::mutex g_state_mu;  // makes and frees the state

}  // namespace

std::mutex& StateLock() { return g_state_mu; }

State* GetState() {
  State* s = g_state.load(std::memory_order_acquire);
  if (s != nullptr) return s;
  std::lock_guard<std::mutex> guard(g_state_mu);
  s = g_state.load(std::memory_order_relaxed);
  if (s != nullptr) return s;
  s = MakeState();
  g_state.store(s, std::memory_order_release);
  return s;
}

State* StateIfAny() { return g_state.load(std::memory_order_acquire); }

}  // namespace devado::platform::detail

namespace devado::platform {

bool ReleasePlatform() {
  using namespace detail;
  std::lock_guard<std::mutex> guard(g_state_mu);
  State* s = g_state.load(std::memory_order_acquire);
  if (s == nullptr) return true;
  if (!ReleaseState(s)) return false;
  g_state.store(nullptr, std::memory_order_release);
  delete s;
  return true;
}

}  // namespace devado::platform
