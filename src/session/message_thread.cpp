#include "session/message_thread.h"

#include <chrono>
#include <exception>
#include <utility>

#include "devado32.h"
#include "log/log.h"
#include "platform/socket.h"
#include "platform/thread.h"
#include "protocol/countdowns.h"
#include "session/session_list.h"
#include "session/trans_session.h"
#include "support/sock_error.h"

namespace devado {
namespace {

std::atomic<bool> sockets_ready{false};
std::atomic<TNvMessageThread*> message_thread{nullptr};

constexpr uint16_t kSocketLayerVersion = 0x0101;

}  // namespace

bool SocketsReady() { return sockets_ready.load(std::memory_order_acquire); }
void SetSocketsReady(bool ready) { sockets_ready.store(ready, std::memory_order_release); }

TNvMessageThread* MessageThread() { return message_thread.load(std::memory_order_acquire); }
void SetMessageThread(TNvMessageThread* thread) {
  message_thread.store(thread, std::memory_order_release);
}

intptr_t SendToMessageThread(uint32_t message, TTransSession* session) {
  TNvMessageThread* thread = MessageThread();
  if (thread == nullptr) return 0;
  const platform::Window window = thread->MessageWindow();
  if (window == 0) return 0;
  return platform::SendWindowMessage(window, message, 0, reinterpret_cast<intptr_t>(session));
}

void ReleaseSession(std::shared_ptr<TTransSession> session) {
  if (!session) return;
  FreeSession(session.get());
  TNvMessageThread* thread = MessageThread();
  if (thread != nullptr && thread->IsMessageThread())
    thread->KeepUntilDispatched(std::move(session));
}

namespace {

// Counts the thread as busy for the duration of one handler.
class BusyScope {
 public:
  explicit BusyScope(std::atomic<int>& busy) : busy_(busy) { busy_.fetch_add(1); }
  ~BusyScope() { busy_.fetch_sub(1); }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  std::atomic<int>& busy_;
};

}  // namespace

TNvMessageThread::TNvMessageThread() : thread_(platform::StartThread([this] { Run(); })) {}

TNvMessageThread::~TNvMessageThread() { Quit(); }

bool TNvMessageThread::WaitUntilRunning(uint32_t timeout_ms) {
  std::unique_lock<std::mutex> lock(start_lock_);
  return started_cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                              [this] { return started_; });
}

void TNvMessageThread::KeepUntilDispatched(std::shared_ptr<TTransSession> session) {
  freed_.push_back(std::move(session));
}

bool TNvMessageThread::IsMessageThread() const {
  return std::this_thread::get_id() == thread_.get_id();
}

void TNvMessageThread::Quit() {
  if (!thread_.joinable()) return;
  if (IsMessageThread()) {
    terminated_ = true;
    return;
  }
  // The thread may not have made its window yet: wait for it, then ask it
  // to leave its loop.
  WaitUntilRunning(5000);
  const platform::Window window = MessageWindow();
  if (window != 0) platform::PostWindowMessage(window, platform::kWmQuit, 0, 0);
  thread_.join();
}

void TNvMessageThread::StartWinsock() {
  if (platform::StartSockets(kSocketLayerVersion) == 0) SetSocketsReady(true);
}

void TNvMessageThread::Run() {
  // Without its window the thread ends at once, and every send gets 0.
  try {
    window_.store(
        platform::CreateHiddenWindow([this](const platform::Msg& msg) { return Dispatch(msg); }),
        std::memory_order_release);
  } catch (...) {
    LogText("The message thread could not make its window");
  }
  if (MessageWindow() == 0) LogText("The message thread has no window; no session can open");
  StartWinsock();
  // The hosts' notifications go out once per look at the sockets, not one
  // wake-up of the host each.
  platform::BatchPostsToOtherThreads(true);
  {
    std::lock_guard<std::mutex> guard(start_lock_);
    started_ = true;
  }
  started_cv_.notify_all();

  platform::Msg msg;
  while (MessageWindow() != 0 && !terminated_) {
    if (!platform::GetNextMessage(msg)) break;
    // Whatever a session's window procedure or countdown raises, the thread
    // serves every other session and must go on.
    try {
      const BusyScope busy(busy_);
      platform::DeliverMessage(msg);
    } catch (const std::exception& e) {
      LogText(e.what());
    } catch (...) {
      LogText("Unexpected failure on the message thread");
    }
    freed_.clear();
  }
  freed_.clear();

  platform::CleanupSockets();
  const platform::Window window = window_.exchange(0, std::memory_order_acq_rel);
  platform::DestroyHiddenWindow(window);
  // Frees the windows and countdowns of sessions that are still open.
  platform::ReleaseThreadQueue();
}

intptr_t TNvMessageThread::Dispatch(const platform::Msg& msg) {
  const BusyScope busy(busy_);
  // The open and close messages carry their session in the second parameter.
  auto* session =
      reinterpret_cast<TTransSession*>(msg.lparam);  // NOLINT(performance-no-int-to-ptr)
  try {
    switch (msg.message) {
      case WM_SESSION_OPEN:
        session->Open(static_cast<uint16_t>(kOpenSeconds));
        return kSessionOpened;
      case WM_SESSION_CLOSE:
        session->Close();
        return 0;
      case WM_WINSOCK_RESTART:
        StartWinsock();
        return 0;
      case platform::kWmQuit:
        terminated_ = true;
        return 0;
      default:
        return platform::DefaultWindowProc(msg);
    }
  } catch (const ESockError& e) {
    LogText(e.what());
    if (session != nullptr && (msg.message == WM_SESSION_OPEN || msg.message == WM_SESSION_CLOSE)) {
      session->OpenFailed(e.Code() != 0 ? e.Code() : DV_REASON_LOCAL_FAILURE, e.what());
    }
  } catch (const std::exception& e) {
    // Any other failure is logged too: the thread serves every session and
    // must keep running.
    LogText(e.what());
    if (session != nullptr && msg.message == WM_SESSION_OPEN) {
      session->OpenFailed(DV_REASON_LOCAL_FAILURE, e.what());
    }
  } catch (...) {
    LogText("Unexpected failure on the message thread");
    if (session != nullptr && msg.message == WM_SESSION_OPEN) {
      session->OpenFailed(DV_REASON_LOCAL_FAILURE, "Unexpected failure on the message thread");
    }
  }
  return 0;
}

}  // namespace devado
