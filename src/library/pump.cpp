#include "library/pump.h"

#include <cstdint>
#include <vector>

#include "platform/window.h"

namespace devado {
namespace {

constexpr uint32_t kFirstUserMessage = 1024;
constexpr uint32_t kLastUserMessage = 32767;

// Set while the thread pumps: a window procedure that calls ReceiveTrans for
// each notification would otherwise nest one pump per queued message.
thread_local bool t_pumping = false;

class PumpingScope {
 public:
  PumpingScope() { t_pumping = true; }
  ~PumpingScope() { t_pumping = false; }
  PumpingScope(const PumpingScope&) = delete;
  PumpingScope& operator=(const PumpingScope&) = delete;
};

struct NumberRange {
  uint32_t first;
  uint32_t last;
};

// Takes `number` out of ranges[i], which holds it.
void LeaveOut(std::vector<NumberRange>& ranges, size_t i, uint32_t number) {
  const NumberRange r = ranges[i];
  ranges.erase(ranges.begin() + static_cast<std::ptrdiff_t>(i));
  if (number < r.last)
    ranges.insert(ranges.begin() + static_cast<std::ptrdiff_t>(i), {number + 1, r.last});
  if (number > r.first)
    ranges.insert(ranges.begin() + static_cast<std::ptrdiff_t>(i), {r.first, number - 1});
}

}  // namespace

void PumpUserMessages() {
  if (t_pumping) return;
  const PumpingScope scope;
  // A message can only be passed over by taking it, and a thread message
  // taken would be lost: so the first message of a range is looked at, and
  // taken by its window. When it has none (or its window is gone), its
  // number is left out of this pump, and the messages of that number behind
  // it wait for the host's loop, in their order.
  std::vector<NumberRange> ranges{{kFirstUserMessage, kLastUserMessage}};
  platform::Msg msg;
  for (size_t i = 0; i < ranges.size();) {
    if (!platform::PeekNextMessage(msg, ranges[i].first, ranges[i].last, false)) {
      ++i;
      continue;
    }
    if (msg.window != 0 &&
        platform::PeekWindowMessage(msg, msg.window, msg.message, msg.message, true)) {
      platform::DeliverMessage(msg);
      i = 0;  // the handler may have posted more
      continue;
    }
    LeaveOut(ranges, i, msg.message);
  }
}

}  // namespace devado
