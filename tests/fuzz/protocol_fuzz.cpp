// Feeds arbitrary reads, well-formed frames around arbitrary payloads (alone,
// several in one read, or cut into pieces), and the expiries of the
// countdown and of the wait for a frame's rest through the client session's
// frame receiver and protocol state machine, in every state and protocol
// form.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "hostlink/dev_ado_session.h"
#include "hostlink/frame.h"
#include "log/log.h"
#include "platform/paths.h"
#include "session/session_list.h"
#include "testing/session_test_access.h"

namespace {

using devado::SessionTestAccess;
using devado::TDevAdoSession;

struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool Empty() const { return at >= size; }
  uint8_t Byte() { return at < size ? data[at++] : 0; }
  std::vector<uint8_t> Bytes(size_t n) {
    n = std::min(n, size - std::min(at, size));
    std::vector<uint8_t> out(data + at, data + at + n);
    at += n;
    return out;
  }
};

void Feed(TDevAdoSession& session, const std::vector<uint8_t>& bytes) {
  SessionTestAccess::Receive(session, bytes.data(), bytes.size());
}

std::vector<uint8_t> Frame(const std::string& payload) {
  std::vector<uint8_t> frame(payload.size() + devado::kFrameOverhead);
  devado::TCrc16 crc;
  devado::WrapFrame(reinterpret_cast<const uint8_t*>(payload.data()),
                    static_cast<uint16_t>(payload.size()), devado::SealNumber() < 0 ? 0 : 17,
                    devado::CipherPasses(), crc, frame.data());
  return frame;
}

void FeedPayload(TDevAdoSession& session, const std::string& payload) {
  Feed(session, Frame(payload));
}

bool Setup() {
  const auto folder = std::filesystem::temp_directory_path() / "devado-fuzz";
  std::filesystem::create_directories(folder);
  devado::platform::SetHostExecutableFolder(folder.string());
  devado::platform::SetHomeFolder(folder.string());
  return devado::PrepareLogFolder();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = Setup();
  if (!ready) return 0;
  Input in{data, size};

  uint8_t connection[56] = "127.0.0.1";
  uint8_t logon[44] = {};
  std::memcpy(logon, "user", 4);
  std::memcpy(logon + 22, "secret", 6);
  const std::string message = "a10TERM0001001200340056EXTRA  DATA";
  auto session = std::make_shared<TDevAdoSession>(connection, logon, message.data(),
                                                  static_cast<uint16_t>(message.size()), 0, 0);
  devado::RegisterSession(session);

  // The protocol form, then how far a well-behaved server has led the
  // session before the arbitrary input starts.
  const uint8_t form = in.Byte() % 3;
  const uint8_t steps = in.Byte() % 5;
  const char* ready_text[] = {"READY", "READY$020117", "READY$020118"};
  const std::string seq_logon = form == 2 ? "1" : "";
  const std::string seq_request = form == 2 ? "2" : "";
  const std::string seq_answer = form == 0 ? "" : "7";
  const std::string canned[] = {ready_text[form], seq_logon + "ACK", seq_request + "ACK",
                                seq_answer + "A10TERM0001003400120056OK     ANSWER"};
  for (uint8_t i = 0; i < steps; ++i) FeedPayload(*session, canned[i]);

  // Each operation: a countdown or join expiry, an arbitrary read, frames
  // around arbitrary payloads in one read, or a frame cut in two reads.
  while (!in.Empty()) {
    const uint8_t op = in.Byte();
    if (op == 0xFF) {
      SessionTestAccess::CountdownOver(*session);
      continue;
    }
    if (op == 0xFE) {
      SessionTestAccess::JoinWaitOver(*session);
      continue;
    }
    const std::vector<uint8_t> bytes = in.Bytes(in.Byte());
    const std::string text(bytes.begin(), bytes.end());
    switch (op % 4) {
      case 0:
        Feed(*session, bytes);
        break;
      case 1:
        FeedPayload(*session, text);
        break;
      case 2: {
        std::vector<uint8_t> both = Frame(text.substr(0, text.size() / 2));
        const std::vector<uint8_t> second = Frame(text.substr(text.size() / 2));
        both.insert(both.end(), second.begin(), second.end());
        Feed(*session, both);
        break;
      }
      case 3: {
        const std::vector<uint8_t> frame = Frame(text);
        const size_t cut = in.Byte() % frame.size();
        Feed(*session, std::vector<uint8_t>(frame.begin(), frame.begin() + static_cast<long>(cut)));
        Feed(*session, std::vector<uint8_t>(frame.begin() + static_cast<long>(cut), frame.end()));
        break;
      }
    }
  }
  devado::FreeAllSessions();
  return 0;
}
