/*
 * Tells apart the one request the library answers itself and builds that answer in the session.
 * IsLocalRequest judges a zero-filled copy of at most the request's first 94 bytes, so its fixed
 * offsets never read past the request. AnswerLocally reports the request accepted, logs it, echoes
 * its header into a 162-byte answer, logs the answer and reports it ready.
 */
#include "library/local_answer.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "log/log.h"
#include "support/fields.h"

namespace devado {
namespace {

constexpr uint16_t kAnswerLen = 162;
// The bytes of a request that tell a local one; a shorter request reads as
// zeros beyond its end.
constexpr size_t kLocalRequestHead = 94;

// At most six bytes are read, fewer when a zero comes first; the larger offset, 88, plus six ends
// at byte 94, the end of the copied head.
std::string CodeAt(const uint8_t* request, size_t offset) {
  const auto* text = reinterpret_cast<const char*>(request + offset);
  return std::string(text, strnlen(text, 6));
}

}  // namespace

bool IsLocalRequest(const TDevAdoSession& session) {
  uint8_t request[kLocalRequestHead] = {};
  std::memcpy(request, session.Request(), std::min<size_t>(session.RequestLen(), sizeof request));
  std::string code;
  if (std::memcmp(request, "a40", 3) == 0) {
    code = CodeAt(request, 88);
  } else if (std::memcmp(request, "a41", 3) == 0) {
    code = CodeAt(request, 86);
  } else {
    return false;
  }
  // A request of 83 bytes or fewer has a zero at byte 83 in the copy, so it passes this last test.
  return (code == "732862" || code == "135269") && request[83] != '1' && request[83] != '2';
}

void AnswerLocally(TDevAdoSession& session) {
  const uint8_t* request = session.Request();
  session.SetState(DV_ACCEPTED);
  WriteToLog("DEVADO", request, session.RequestLen());

  uint8_t answer[kAnswerLen];
  // Every byte not written below keeps this '0' fill.
  std::memset(answer, '0', sizeof answer);
  std::memcpy(answer, request, 57);
  // Whether "a40" or "a41" came in, the answer's type is "A40".
  std::memcpy(answer, "A40", 3);
  // The two four-digit header numbers change places in an answer.
  std::memcpy(answer + 11, request + 15, 4);
  std::memcpy(answer + 15, request + 11, 4);
  answer[57] = '4';
  std::memset(answer + 64, ' ', 6 + 3 + 20);
  std::memset(answer + 98, ' ', 8);
  std::memset(answer + 116, ' ', 2 + 6);
  SpacePadField(answer + 126, "Konto / kredit?", 32);

  session.SetAnswer(answer, kAnswerLen);
  WriteToLog("DEVADO", answer, kAnswerLen);
  session.SetCause(DV_REASON_ANSWER_READY, "Answered by the library itself");
  // The ready state comes last, after the answer and its cause are set.
  session.SetState(DV_ANSWER_READY);
}

}  // namespace devado
