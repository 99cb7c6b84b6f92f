#include "session/session_list.h"

#include <atomic>
#include <map>
#include <mutex>
#include <unordered_map>

namespace devado {
namespace {

struct Registry {
  std::mutex lock;
  int32_t next_handle = kFirstHandle;
  uint64_t next_order = 0;
  // Registration order -> session, and handle -> orders (several only after
  // the numbering has wrapped).
  std::map<uint64_t, std::shared_ptr<TTransSession>> sessions;
  std::unordered_multimap<int32_t, uint64_t> by_handle;
  std::unordered_map<const TTransSession*, uint64_t> by_pointer;
};

// Made on first use and released explicitly at unload, after the last
// session, so that no static destructor runs before the library's shutdown.
// A use after the release (a start-up that follows, or a host thread still
// calling in) makes a new one.
std::atomic<Registry*> registry{nullptr};

Registry& TheRegistry() {
  Registry* r = registry.load(std::memory_order_acquire);
  if (r != nullptr) return *r;
  auto* made = new Registry;
  if (registry.compare_exchange_strong(r, made, std::memory_order_acq_rel)) return *made;
  delete made;  // another thread made it first
  return *r;
}

std::shared_ptr<TTransSession> Unregister(Registry& r, uint64_t order) {
  auto it = r.sessions.find(order);
  std::shared_ptr<TTransSession> session = std::move(it->second);
  r.sessions.erase(it);
  r.by_pointer.erase(session.get());
  auto range = r.by_handle.equal_range(session->Handle());
  for (auto h = range.first; h != range.second; ++h) {
    if (h->second == order) {
      r.by_handle.erase(h);
      break;
    }
  }
  return session;
}

}  // namespace

int32_t RegisterSession(const std::shared_ptr<TTransSession>& session) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  const int32_t handle = r.next_handle;
  r.next_handle = handle == INT32_MAX ? kFirstHandle : handle + 1;
  session->handle_ = handle;
  const uint64_t order = r.next_order++;
  r.sessions.emplace(order, session);
  r.by_handle.emplace(handle, order);
  r.by_pointer.emplace(session.get(), order);
  return handle;
}

std::shared_ptr<TTransSession> FindSession(int32_t Handle) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  auto range = r.by_handle.equal_range(Handle);
  if (range.first == range.second) return nullptr;
  uint64_t first = range.first->second;
  for (auto it = range.first; it != range.second; ++it) first = std::min(first, it->second);
  return r.sessions.at(first);
}

bool FreeSession(const TTransSession* session) {
  Registry& r = TheRegistry();
  std::shared_ptr<TTransSession> removed;
  {
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.by_pointer.find(session);
    if (it == r.by_pointer.end()) return false;
    removed = Unregister(r, it->second);
  }
  // The destructor may run here, outside the lock: it may wait for the
  // message thread, which may itself be looking up a session.
  return true;
}

void FreeAllSessions() {
  Registry& r = TheRegistry();
  for (;;) {
    std::shared_ptr<TTransSession> last;
    {
      std::lock_guard<std::mutex> guard(r.lock);
      if (r.sessions.empty()) return;
      last = Unregister(r, r.sessions.rbegin()->first);
    }
  }
}

void ReleaseSessionRegistry() {
  FreeAllSessions();
  delete registry.exchange(nullptr, std::memory_order_acq_rel);
}

size_t SessionCount() {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  return r.sessions.size();
}

int32_t NextHandle() {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  return r.next_handle;
}

void SetNextHandle(int32_t handle) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  r.next_handle = handle;
}

}  // namespace devado
