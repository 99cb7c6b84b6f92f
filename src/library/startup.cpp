#include "library/startup.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <utility>

#include "hostlink/dev_ado_session.h"
#include "hostlink/frame.h"
#include "library/config.h"
#include "library/forwarding.h"
#include "library/message_box_log.h"
#include "log/log.h"
#include "platform/release.h"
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
std::mutex completion_lock;
bool begun = false;  // guarded by completion_lock
std::atomic<bool> completed{false};
LoaderLockEnd loader_lock_end;

// Reads the configuration file once and sets what it selects. Whatever goes
// wrong, the defaults stand and the log says why.
void ApplyConfig() {
  installed_by = -1;
  SetCipherPasses(CipherPassesFor(-1));
  SetCardNumberMasking(false);
  SetAnswerTimeout(0);
  try {
    const Config config = Config::Load(kConfigFile);
    if (!config.Problem().empty()) LogText(config.Problem());
    installed_by = ReadInstalledBy(config);
    SetCipherPasses(CipherPassesFor(installed_by));
    SetCardNumberMasking(ReadMaskCardNumbers(config));
    SetAnswerTimeout(ReadAnswerTimeout(config));
  } catch (...) {
    LogText("Devado.ini ignored: it could not be read into memory");
  }
}

}  // namespace

bool LibraryStartup() {
  if (!BeginStartup()) return false;
  try {
    CompleteStartup();
  } catch (...) {
    // Every export completes the start-up again on its first call.
    LogText("Start-up could not be completed");
  }
  return true;
}

bool BeginStartup() {
  try {
    int error = 0;
    if (!PrepareLogFolder(&error)) {
      std::fprintf(stderr,
                   "DevAdo32: cannot create the log folder (system error %d); every send is "
                   "refused\n",
                   error);
      return false;
    }
    SetSocketsReady(false);
    InstallMessageBoxLog();

    ApplyConfig();
    LogText("Start");
    std::lock_guard<std::mutex> guard(completion_lock);
    begun = true;
    completed.store(false, std::memory_order_release);
    return true;
  } catch (...) {
    // The load itself must not fail by an exception; the library then
    // refuses every send.
    std::fputs("DevAdo32: start-up failed; every send is refused\n", stderr);
    return false;
  }
}

void CompleteStartup() {
  if (completed.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> guard(completion_lock);
  if (!begun || completed.load(std::memory_order_relaxed)) return;
  // Owned by start-up and shutdown; a plain pointer, so that no static
  // destructor can end the thread before shutdown does.
  auto* thread = new TNvMessageThread(loader_lock_end.thread_last_step);
  SetMessageThread(thread);
  LoadForwardingLibrary();
  if (loader_lock_end.thread_last_step) {
    // An unload under a loader lock can end the thread only once it runs: one
    // that has not begun would start after the unmap. The first call is no
    // loader's, so it waits for that however slow the machine.
    while (!thread->WaitUntilRunning(kThreadStartWaitMs)) continue;
  } else {
    thread->WaitUntilRunning(kThreadStartWaitMs);
  }
  usable = true;
  completed.store(true, std::memory_order_release);
}

void SetLoaderLockEnd(LoaderLockEnd end) { loader_lock_end = std::move(end); }

void LibraryShutdown() {
  usable = false;
  const bool under_loader_lock = static_cast<bool>(loader_lock_end.await_thread_last_step);
  if (under_loader_lock) {
    ForgetForwardingLibrary();
  } else {
    UnloadForwardingLibrary();
  }
  SetSocketsReady(false);
  LogText("Exit");
  {
    std::lock_guard<std::mutex> guard(completion_lock);
    begun = false;
    completed.store(false, std::memory_order_release);
  }
  if (TNvMessageThread* thread = MessageThread()) {
    if (under_loader_lock) {
      thread->QuitWithoutWaiting();
      loader_lock_end.await_thread_last_step();
    } else {
      thread->Quit();
    }
    SetMessageThread(nullptr);
    delete thread;
  }
  ReleaseSessionRegistry();
  // Where the unload runs under a loader lock, the platform layer releases
  // nothing by itself: its windows on host threads (countdowns of delayed
  // releases) must not reach this code once it is unmapped.
  if (under_loader_lock) platform::ReleasePlatform();
}

bool LibraryUsable() { return usable.load(std::memory_order_acquire); }

int32_t InstalledBy() { return installed_by.load(std::memory_order_relaxed); }

int32_t NotifyMessage() { return notify_message.load(std::memory_order_relaxed); }
void SetNotifyMessage(int32_t value) { notify_message.store(value, std::memory_order_relaxed); }

}  // namespace devado
