// A window's procedure run while its record counts the call. A window
// destroyed from inside its own procedure, or by a destroy that waits for the
// call, must outlive the call: the backend's `ended` hook runs under the
// state's lock once the count is down again, wakes whoever waits, and says
// whether the record is now to be freed.
#pragma once

#include <cstdint>
#include <mutex>

#include "platform/window.h"

namespace devado::platform::detail {

// The caller has already added this call to `w->calls` under `mu`.
template <class Record, class Ended>
intptr_t RunCountedCall(std::mutex& mu, Record* w, const Msg& msg, Ended ended) {
  struct Leave {
    std::mutex& mu;
    Record* w;
    Ended& ended;
    ~Leave() {
      bool free = false;
      {
        std::lock_guard<std::mutex> lock(mu);
        --w->calls;
        free = ended(w);
      }
      if (free) delete w;
    }
  } leave{mu, w, ended};
  return w->proc(msg);
}

}  // namespace devado::platform::detail
