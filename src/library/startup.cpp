#include "library/startup.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "hostlink/dev_ado_session.h"
#include "hostlink/link_settings.h"
#include "library/config.h"
#include "library/forwarding.h"
#include "library/message_box_log.h"
#include "log/log.h"
#include "log/log_trouble.h"
#include "platform/file_errors.h"
#include "platform/loader.h"
#include "platform/module.h"
#include "platform/paths.h"
#include "session/message_thread.h"
#include "session/session_list.h"

namespace devado {
namespace {

constexpr char kConfigFile[] = "Devado.ini";

std::atomic<bool> usable{false};
std::atomic<int32_t> installed_by{-1};
std::atomic<int32_t> notify_message{0};
std::atomic<int> calls_in_progress{0};
std::mutex completion_lock;
bool begun = false;  // guarded by completion_lock
std::atomic<bool> completed{false};
std::mutex problem_lock;
std::string startup_problem;  // guarded by problem_lock
std::atomic<bool> problem_in_event_log{false};
std::atomic<bool> process_exiting{false};

void SetStartupProblem(const std::string& problem) {
  {
    std::lock_guard<std::mutex> guard(problem_lock);
    startup_problem = problem;
  }
  problem_in_event_log = false;
  if (!problem.empty()) platform::ReportToOperator(problem, platform::OperatorReport::kNow);
}

// Reads the configuration file once and sets what it selects. Whatever goes
// wrong, the defaults stand and the log says why.
void ApplyConfig() {
  installed_by = -1;
  SetCipherPasses(CipherPassesFor(-1));
  SetCardNumberMasking(false);
  SetAnswerTimeout(0);
  SetLinkSettings({});
  try {
    const Config config = Config::Load(kConfigFile);
    if (!config.Problem().empty()) LogText(config.Problem());
    installed_by = ReadInstalledBy(config);
    SetCipherPasses(CipherPassesFor(installed_by));
    SetCardNumberMasking(ReadMaskCardNumbers(config));
    SetAnswerTimeout(ReadAnswerTimeout(config));
    TLinkSettings link = ReadLinkSettings(config);
    if (!link.tls_problem.empty()) LogText("Devado.ini: TLS " + link.tls_problem);
    SetLinkSettings(std::move(link));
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
    platform::ResolveLoaderChecks();
    int error = 0;
    if (!PrepareLogFolder(&error)) {
      SetStartupProblem("DevAdo32: cannot create the log folder " +
                        platform::HostExecutableFolder() + "VekLogs (system error " +
                        std::to_string(error) +
                        "); every send to a server is refused, requests answered locally "
                        "still work");
      return false;
    }
    SetStartupProblem({});
    SetSocketsReady(false);
    InstallMessageBoxLog();

    {
      // Whether the log can be written at all is for start-up to say.
      const TLogTroubleQuiet quiet;
      ApplyConfig();
      LogText("Start");
    }
    if (const std::optional<TLogTrouble> trouble = TakeUnreportedLogTrouble()) {
      if (trouble->Lasting()) {
        // As without a log folder: no transaction goes without its record.
        SetStartupProblem("DevAdo32: cannot write the log file " + trouble->path + " (" +
                          platform::DescribeFileError(trouble->error) +
                          "); every send to a server is refused, requests answered locally "
                          "still work");
        return false;
      }
      ReportLogTrouble(*trouble);
    }
    std::lock_guard<std::mutex> guard(completion_lock);
    begun = true;
    completed.store(false, std::memory_order_release);
    return true;
  } catch (...) {
    // The load itself must not fail by an exception; the library then
    // refuses every send.
    SetStartupProblem("DevAdo32: start-up failed; every send to a server is refused");
    return false;
  }
}

void ReportLogTroubleToEventLog() {
  std::string text;
  if (TakeLogTroubleForEventLog(text)) {
    platform::ReportToOperator(text, platform::OperatorReport::kEventLog);
  }
}

bool CompleteStartup() {
  if (completed.load(std::memory_order_acquire)) return true;
  std::lock_guard<std::mutex> guard(completion_lock);
  if (!begun) {
    // Once per failed start-up, outside any loader lock.
    const std::string problem = StartupProblem();
    if (!problem.empty() && !problem_in_event_log.exchange(true))
      platform::ReportToOperator(problem, platform::OperatorReport::kEventLog);
    return true;
  }
  if (completed.load(std::memory_order_relaxed)) return true;
  TNvMessageThread* thread = MessageThread();
  if (thread == nullptr) {
    // Owned by start-up and shutdown; a plain pointer, so that no static
    // destructor can end the thread before shutdown does.
    thread = new TNvMessageThread;
    SetMessageThread(thread);
  }
  // A new thread runs only once no thread holds the loader lock (Windows).
  // Held elsewhere for this long, the call is refused and the next one waits
  // again; nor is a library loaded meanwhile, which needs that lock too.
  if (!thread->WaitUntilRunning(kThreadStartWaitMs)) {
    LogText("Start-up incomplete: the message thread did not start within " +
            std::to_string(kThreadStartWaitMs / 1000) + " seconds");
    return false;
  }
  LoadForwardingLibrary();
  usable = true;
  completed.store(true, std::memory_order_release);
  return true;
}

void LibraryShutdown() {
  usable = false;
  // Shut down, the library refuses every send, local requests included.
  SetStartupProblem({});
  UnloadForwardingLibrary();
  SetSocketsReady(false);
  LogText("Exit");
  {
    std::lock_guard<std::mutex> guard(completion_lock);
    begun = false;
    completed.store(false, std::memory_order_release);
  }
  if (TNvMessageThread* thread = MessageThread()) {
    thread->Quit();
    SetMessageThread(nullptr);
    delete thread;
  }
  ReleaseSessionRegistry();
  // The TLS context goes while the TLS stack is still there.
  ReleaseLinkSettings();
  CloseLogFile();
}

void ProcessExit() {
  process_exiting.store(true, std::memory_order_release);
  usable = false;
  const TNvMessageThread* thread = MessageThread();
  if (calls_in_progress.load(std::memory_order_acquire) > 0 ||
      (thread != nullptr && thread->Busy())) {
    return;
  }
  std::lock_guard<std::mutex> guard(completion_lock);
  if (begun) LogText("Exit");
}

CallInProgress::CallInProgress() { calls_in_progress.fetch_add(1, std::memory_order_acq_rel); }
CallInProgress::~CallInProgress() { calls_in_progress.fetch_sub(1, std::memory_order_acq_rel); }

bool ProcessExiting() {
  return process_exiting.load(std::memory_order_acquire) || platform::ProcessShutdownInProgress();
}

std::string StartupProblem() {
  std::lock_guard<std::mutex> guard(problem_lock);
  return startup_problem;
}

bool LibraryUsable() { return usable.load(std::memory_order_acquire); }

int32_t InstalledBy() { return installed_by.load(std::memory_order_relaxed); }

int32_t NotifyMessage() { return notify_message.load(std::memory_order_relaxed); }
void SetNotifyMessage(int32_t value) { notify_message.store(value, std::memory_order_relaxed); }

}  // namespace devado
