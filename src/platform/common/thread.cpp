/*
 * Starts a thread that blocks write signals before running the given body; an injected fault makes
 * the start fail with the error the system gives when it is out of resources.
 */
#include "platform/thread.h"

#include <system_error>
#include <utility>

#include "platform/fault.h"

namespace devado::platform {

std::thread StartThread(std::function<void()> body) {
  if (InjectFault(FaultSite::kThreadStart)) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  }
  return std::thread([body = std::move(body)] {
    BlockWriteSignals();
    body();
  });
}

}  // namespace devado::platform
