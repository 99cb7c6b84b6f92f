/*
 * Turns a state code the host sees into a few words for the log, the tools and their reports; each
 * text is a string literal, so callers may keep the pointer.
 */
#include "protocol/state_codes.h"

namespace devado {

const char* StateCodeText(int32_t state) {
  switch (state) {
    case DV_UNDER_WAY:
      return "under way, no progress yet";
    case DV_ANSWER_READY:
      return "answer ready";
    case DV_ACCEPTED:
      return "accepted, answer awaited";
    case DV_FAILED:
      return "transaction failed";
    case DV_CONNECTION_LOST:
      return "connection lost";
    case DV_NO_CONNECTION:
      return "no connection, or logon refused";
    case DV_SERVER_ERROR:
      return "error reported by the server, or exchange not completed";
    case DV_NO_SESSION:
      return "no session with this handle";
    // Any value outside the eight codes listed above lands here instead of failing.
    default:
      return "unknown code";
  }
}

}  // namespace devado
