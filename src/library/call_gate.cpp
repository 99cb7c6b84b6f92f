/*
 * Classifies the context an export is called from, and writes the refusals for it. CallGate tests
 * for the process's exit before the loader lock. Each refusal writes its log line, and any
 * operator report, before it sets the system's last error for the host.
 */
#include "library/call_gate.h"

#include <string>

#include "library/startup.h"
#include "log/log.h"
#include "platform/loader.h"
#include "platform/module.h"

namespace devado {

Gate CallGate() {
  // First: at the exit the exiting thread holds the loader lock too.
  if (ProcessExiting()) return Gate::kProcessExit;
  if (platform::HoldsLoaderLock()) return Gate::kLoaderLock;
  return Gate::kOpen;
}

void RefuseUnderLoaderLock(const char* name) {
  const std::string why = std::string(name) +
                          " refused: called under the loader lock (DllMain or a TLS callback), "
                          "where the library's thread cannot run; call it after the load";
  LogText(why);
  platform::ReportToOperator("DevAdo32: " + why, platform::OperatorReport::kNow);
  platform::SetLastSystemError(platform::kErrorPossibleDeadlock);
}

void RefuseStartupIncomplete(const char* name) {
  // Integer division: a kThreadStartWaitMs of 2500 would read as 2 seconds.
  LogText(std::string(name) +
          " refused: start-up incomplete, the message thread did not start within " +
          std::to_string(kThreadStartWaitMs / 1000) + " seconds");
  platform::SetLastSystemError(platform::kErrorTimeout);
}

}  // namespace devado
