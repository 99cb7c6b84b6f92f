#include "library/startup.h"

#include <atomic>
#include <cstdio>

#include "hostlink/frame.h"
#include "library/config.h"
#include "library/forwarding.h"
#include "log/log.h"
#include "session/message_thread.h"
#include "session/session_list.h"

namespace devado {
namespace {

constexpr char kConfigFile[] = "Devado.ini";
// Start-up waits this long for the message thread, so that a send made
// right after the load finds it ready.
constexpr uint32_t kThreadStartWaitMs = 5000;

std::atomic<bool> usable{false};
std::atomic<int32_t> installed_by{-1};
std::atomic<int32_t> notify_message{0};
// A plain pointer: no static destructor may run before shutdown has ended it.
TNvMessageThread* message_thread = nullptr;

}  // namespace

bool LibraryStartup() {
  int error = 0;
  if (!PrepareLogFolder(&error)) {
    std::fprintf(
        stderr, "DevAdo32: cannot create the log folder (system error %d); every send is refused\n",
        error);
    return false;
  }
  SetSocketsReady(false);
  message_thread = new TNvMessageThread;
  SetMessageThread(message_thread);

  installed_by = ReadInstalledBy(kConfigFile);
  SetCipherPasses(CipherPassesFor(installed_by));
  SetCardNumberMasking(ReadMaskCardNumbers(kConfigFile));

  LogText("Start");
  LoadForwardingLibrary();
  message_thread->WaitUntilRunning(kThreadStartWaitMs);
  usable = true;
  return true;
}

void LibraryShutdown() {
  usable = false;
  UnloadForwardingLibrary();
  SetSocketsReady(false);
  LogText("Exit");
  if (message_thread != nullptr) {
    message_thread->Quit();
    SetMessageThread(nullptr);
    delete message_thread;
    message_thread = nullptr;
  }
  ReleaseSessionRegistry();
}

bool LibraryUsable() { return usable.load(std::memory_order_acquire); }

int32_t InstalledBy() { return installed_by.load(std::memory_order_relaxed); }

int32_t NotifyMessage() { return notify_message.load(std::memory_order_relaxed); }
void SetNotifyMessage(int32_t value) { notify_message.store(value, std::memory_order_relaxed); }

}  // namespace devado
