/*
 * Runs each body on a new thread that first blocks the write signals.
 */
#include "platform/thread.h"

#include <utility>

namespace devado::platform {

std::thread StartThread(std::function<void()> body) {
  return std::thread([body = std::move(body)] {
    BlockWriteSignals();
    body();
  });
}

}  // namespace devado::platform
