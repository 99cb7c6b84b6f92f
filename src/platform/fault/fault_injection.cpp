// Built only with DEVADO_FAULT_INJECTION (see platform/fault.h).
#include <atomic>

#include "platform/fault.h"

namespace devado::platform {
namespace {

// State shared by every thread and reset by each Arm.
std::atomic<bool> armed{false};
std::atomic<bool> persistent{false};
std::atomic<uint64_t> target{0};
std::atomic<uint64_t> calls{0};
std::atomic<bool> fired{false};
std::atomic<uint8_t> fired_site{0};

}  // namespace

bool InjectFault(FaultSite site) {
  if (!armed.load(std::memory_order_acquire)) return false;
  // Each call gets a distinct number, even across threads, and the first call after Arm is number
  // 1.
  const uint64_t n = calls.fetch_add(1, std::memory_order_acq_rel) + 1;
  const uint64_t at = target.load(std::memory_order_acquire);
  // Arm(3, kPersistent) lets calls 1 and 2 pass and fails call 3 and every one after it; with
  // kTransient only call 3 fails.
  const bool fail = n == at || (n > at && persistent.load(std::memory_order_acquire));
  // Only the first failing call records its site, because exchange returns true for every later
  // one.
  if (fail && !fired.exchange(true, std::memory_order_acq_rel)) {
    fired_site.store(static_cast<uint8_t>(site), std::memory_order_release);
  }
  return fail;
}

namespace fault {

void Arm(uint64_t n, Mode mode) {
  // Disarmed first, so calls made during the reset are not counted; armed last, once every field
  // is set.
  armed.store(false, std::memory_order_release);
  calls.store(0, std::memory_order_release);
  fired.store(false, std::memory_order_release);
  target.store(n, std::memory_order_release);
  persistent.store(mode == Mode::kPersistent, std::memory_order_release);
  armed.store(true, std::memory_order_release);
}

void Disarm() { armed.store(false, std::memory_order_release); }

uint64_t Calls() { return calls.load(std::memory_order_acquire); }

bool Fired() { return fired.load(std::memory_order_acquire); }

FaultSite FiredSite() { return static_cast<FaultSite>(fired_site.load(std::memory_order_acquire)); }

const char* SiteName(FaultSite site) {
  static constexpr const char* kNames[] = {
      "socket create", "connect",     "send",          "receive",         "async-select",
      "socket close",  "file open",   "file write",    "file flush",      "file rename",
      "file remove",   "folder list", "folder create", "countdown start", "window create",
      "thread start",  "module load", "symbol look-up"};
  static_assert(sizeof kNames / sizeof kNames[0] == static_cast<size_t>(FaultSite::kCount));
  // The static_assert keeps the names in step with the sites, and a value out of range gives "?".
  return site < FaultSite::kCount ? kNames[static_cast<size_t>(site)] : "?";
}

}  // namespace fault
}  // namespace devado::platform
