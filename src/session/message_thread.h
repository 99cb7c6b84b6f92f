// The one worker thread that owns the socket layer, every session's hidden
// window, socket and countdown, and runs the only message loop serving them.
// Host threads hand it work with synchronous messages to its window.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/window.h"

namespace devado {

class TTransSession;

inline constexpr uint32_t WM_SESSION_OPEN = 1030;
inline constexpr uint32_t WM_SESSION_CLOSE = 1031;
inline constexpr uint32_t WM_WINSOCK_RESTART = 1032;

// WM_SESSION_OPEN's result when the open left a valid socket.
inline constexpr intptr_t kSessionOpened = 1;

// The socket layer has been started. Written by the message thread and by
// start-up and shutdown, read by every thread.
bool SocketsReady();
void SetSocketsReady(bool ready);

class TNvMessageThread {
 public:
  // Starts the thread; it makes its window and starts the socket layer.
  TNvMessageThread();
  // Ends the thread (Quit) if it is still running.
  ~TNvMessageThread();
  TNvMessageThread(const TNvMessageThread&) = delete;
  TNvMessageThread& operator=(const TNvMessageThread&) = delete;

  // Null until the thread has made its window, and again once it has ended.
  platform::Window MessageWindow() const { return window_.load(std::memory_order_acquire); }

  // Waits until the thread has made its window and started the socket layer
  // (or failed to); false after timeout_ms.
  bool WaitUntilRunning(uint32_t timeout_ms);

  // Sends WM_QUIT to the thread's window and waits for the thread to end.
  void Quit();

  // The thread is handling a message rather than waiting for one: it may
  // hold a lock of the library.
  bool Busy() const { return busy_.load(std::memory_order_acquire) > 0; }

  bool IsMessageThread() const;

  // Keeps a freed session until the message being dispatched is done, so
  // that no session is destroyed inside its own handler.
  void KeepUntilDispatched(std::shared_ptr<TTransSession> session);

  // Starts the socket layer: Windows Sockets 1.1 on Windows, the backend's
  // stand-in on other systems. Sets the ready flag when it started.
  static void StartWinsock();

 private:
  void Run();
  intptr_t Dispatch(const platform::Msg& msg);

  std::atomic<platform::Window> window_{0};
  bool terminated_ = false;  // only touched on the thread itself
  std::mutex start_lock_;
  std::condition_variable started_cv_;
  bool started_ = false;
  std::vector<std::shared_ptr<TTransSession>> freed_;  // only on the thread
  std::atomic<int> busy_{0};
  std::thread thread_;
};

// The library's message thread (set by start-up); null when there is none.
TNvMessageThread* MessageThread();
void SetMessageThread(TNvMessageThread* thread);

// Sends one of the session messages to the message thread's window and waits
// for it to be handled (at once on the message thread itself). 0 when there
// is no message window; WM_SESSION_OPEN gives kSessionOpened when the session opened.
intptr_t SendToMessageThread(uint32_t message, TTransSession* session);

// Removes a session from the registry; it is destroyed once the last
// reference goes, and never inside a handler of the message thread.
void ReleaseSession(std::shared_ptr<TTransSession> session);

}  // namespace devado
