// Reaches the client session's receiving path and countdown without a
// socket or a message thread: for tests and the fuzzer only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hostlink/dev_ado_session.h"

namespace devado {

struct SessionTestAccess {
  // The bytes of one read of the socket.
  static void Receive(TDevAdoSession& s, const uint8_t* bytes, size_t n) {
    s.Guarded([&] { s.TakeBytes(bytes, n); });
  }
  // The wait for the rest of a frame has run out.
  static void JoinWaitOver(TDevAdoSession& s) {
    s.Guarded([&] { s.GiveUpKeptBytes(); });
  }
  static void CountdownOver(TDevAdoSession& s) { s.TimeOut(); }
  static size_t KeptBytes(const TDevAdoSession& s) { return s.reader_.Kept(); }
};

}  // namespace devado
