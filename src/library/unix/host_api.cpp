// Windows and message queues for host applications, so that a host on a
// system without them can receive the state notifications.
#include "devado32.h"
#include "platform/window.h"

namespace {

// ToDv and FromDv copy the same four fields in the same order, so a message turned one way and
// back is unchanged.
DvMessage ToDv(const devado::platform::Msg& m) { return {m.window, m.message, m.wparam, m.lparam}; }

devado::platform::Msg FromDv(const DvMessage& m) {
  return {m.window, m.message, m.wparam, m.lparam};
}

}  // namespace

extern "C" {

// A null procedure gives window 0, which DvPostMessage takes as the calling thread; proc and
// context are captured by value, and each message is handed to proc as a DvMessage on the stack,
// valid only during the call.
DEVADO_API DvWindow DvCreateWindow(DvWindowProc proc, void* context) {
  if (proc == nullptr) return 0;
  return devado::platform::CreateHiddenWindow([proc, context](const devado::platform::Msg& m) {
    const DvMessage message = ToDv(m);
    return proc(context, &message);
  });
}

DEVADO_API int DvDestroyWindow(DvWindow window) {
  return devado::platform::DestroyHiddenWindow(window) ? 1 : 0;
}

// Window 0 posts to the calling thread itself, as Win32's PostMessage does
// with a null window.
DEVADO_API int DvPostMessage(DvWindow window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  if (window == 0) return devado::platform::PostOwnThreadMessage(message, wparam, lparam) ? 1 : 0;
  return devado::platform::PostWindowMessage(window, message, wparam, lparam) ? 1 : 0;
}

DEVADO_API int DvGetMessage(DvMessage* message) {
  devado::platform::Msg m;
  // The message is copied out whichever value is returned, so a 0 return still fills it from what
  // GetNextMessage left.
  const bool more = devado::platform::GetNextMessage(m);
  if (message != nullptr) *message = ToDv(m);
  return more ? 1 : 0;
}

DEVADO_API void DvPostQuitMessage(int exit_code) {
  devado::platform::PostQuitMessage(static_cast<uintptr_t>(exit_code));
}

DEVADO_API int DvPeekMessage(DvMessage* message, uint32_t first, uint32_t last, int remove) {
  devado::platform::Msg m;
  // A zero remove leaves the message queued; any nonzero value takes it.
  if (!devado::platform::PeekNextMessage(m, first, last, remove != 0)) return 0;
  if (message != nullptr) *message = ToDv(m);
  return 1;
}

DEVADO_API intptr_t DvDispatchMessage(const DvMessage* message) {
  // A null message dispatches nothing and gives 0.
  if (message == nullptr) return 0;
  return devado::platform::DeliverMessage(FromDv(*message));
}

DEVADO_API int DvWaitMessage(uint32_t timeout_ms) {
  return devado::platform::WaitMessage(timeout_ms) ? 1 : 0;
}

DEVADO_API int DvQueueFd(void) { return devado::platform::QueueWaitHandle(); }

DEVADO_API void DvReleaseThreadQueue(void) { devado::platform::ReleaseThreadQueue(); }

}  // extern "C"
