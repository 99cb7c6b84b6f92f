// Hidden windows and per-thread message queues.
//
// A window belongs to the thread that made it: every message for it, posted
// or sent from any thread, is handled by its window procedure on that thread.
// Each thread that makes a window or a timer gets a message queue; the
// thread's loop (GetNextMessage / PeekNextMessage + DeliverMessage) also delivers its
// timer ticks and the socket notifications of the sockets selected onto its
// windows.
#pragma once

#include <cstdint>
#include <functional>

namespace devado::platform {

using Window = uintptr_t;  // 0 = none

inline constexpr uint32_t kWmQuit = 18;
inline constexpr uint32_t kWmTimer = 0x0113;
inline constexpr uint32_t kWmUser = 1024;

struct Msg {
  Window window = 0;  // 0 for thread messages (quit, timer ticks)
  uint32_t message = 0;
  uintptr_t wparam = 0;
  intptr_t lparam = 0;
};

// Runs on the window's thread for every message dispatched or sent to it.
using WindowProc = std::function<intptr_t(const Msg&)>;

// Makes a hidden window owned by the calling thread (and that thread's queue
// if it has none yet).
Window CreateHiddenWindow(WindowProc proc);

// Destroys a window: no message for it is delivered afterwards, and messages
// still queued for it are dropped. Safe from any thread; a window procedure
// that is running at that moment finishes first unless it is the caller.
bool DestroyHiddenWindow(Window window);

bool IsWindow(Window window);

// Queues a message for the window's thread and returns at once; false when
// the window does not exist.
bool PostWindowMessage(Window window, uint32_t message, uintptr_t wparam, intptr_t lparam);

// With `on`, what the calling thread posts to windows of other threads is
// handed over in batches, in order: held until the thread next looks at its
// sockets or waits, so that each receiving thread wakes once for many. For
// a thread that serves many sockets from one loop (the message thread).
// Where the system's own queues take the posts it changes nothing.
void BatchPostsToOtherThreads(bool on);

// Runs the window procedure and returns its result. On the window's own
// thread the procedure runs at once; from another thread the caller waits
// until the owner's loop has handled the message, handling in the meantime
// messages sent to its own windows (so two threads that send to each other
// never deadlock). 0 when the window does not exist or is destroyed before
// the message was handled.
intptr_t SendWindowMessage(Window window, uint32_t message, uintptr_t wparam, intptr_t lparam);

// As SendWindowMessage, but gives up after timeout_ms; false when it gave up or the
// window does not exist. A message that timed out is not handled later.
bool SendWindowMessageTimeout(Window window, uint32_t message, uintptr_t wparam, intptr_t lparam,
                              uint32_t timeout_ms, intptr_t* result);

// Waits for the next message of the calling thread (messages sent from other
// threads are handled inside the wait). False when the message is kWmQuit.
bool GetNextMessage(Msg& out);

// Looks for a waiting message whose number lies in [first, last] (both 0:
// any message) and removes it when `remove` is set. Handles messages sent
// from other threads first. Never waits.
bool PeekNextMessage(Msg& out, uint32_t first, uint32_t last, bool remove);

// As PeekNextMessage, but only the messages posted to `window`, one of the
// calling thread's: never a thread message, never a timer tick. False for
// window 0.
bool PeekWindowMessage(Msg& out, Window window, uint32_t first, uint32_t last, bool remove);

// Queues a thread message, one without a window, for the calling thread's
// own loop. It is delivered to no window procedure: the loop that takes it
// acts on it itself.
bool PostOwnThreadMessage(uint32_t message, uintptr_t wparam, intptr_t lparam);

// Delivers a message: a window message to its window procedure, a timer tick
// to its timer's callback. Returns the procedure's result.
intptr_t DeliverMessage(const Msg& msg);

// What a window procedure returns for a message it does not handle.
intptr_t DefaultWindowProc(const Msg& msg);

// Posts kWmQuit to the calling thread's own queue, with the exit code as its
// wparam.
void PostQuitMessage(uintptr_t exit_code = 0);

// A file descriptor that is readable while the calling thread's queue holds
// messages, timer ticks that are due or socket events, for hosts that wait in
// their own poll/epoll loop (-1 on systems without one). Makes the queue.
int QueueWaitHandle();

// Waits until the calling thread has a message or timeout_ms passes; true
// when there is one.
bool WaitMessage(uint32_t timeout_ms);

// Releases the calling thread's queue, its windows and timers (at thread end,
// and before the library is unloaded for threads it made).
void ReleaseThreadQueue();

}  // namespace devado::platform
