// Feeds arbitrary received blocks, well-formed frames around arbitrary
// payloads, and countdown expiries through the client session's frame
// receiver and protocol state machine, in every state and protocol form.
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

namespace {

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

void Feed(TDevAdoSession& session, const std::vector<uint8_t>& block) {
  std::vector<uint8_t> copy(block);
  const size_t n = copy.size();
  copy.resize(std::max<size_t>(n + 1, 2));
  session.ProcessBlock(copy.data(), n);
}

void FeedPayload(TDevAdoSession& session, const std::string& payload) {
  std::vector<uint8_t> frame(payload.size() + devado::kFrameOverhead);
  devado::TCrc16 crc;
  devado::WrapFrame(reinterpret_cast<const uint8_t*>(payload.data()),
                    static_cast<uint16_t>(payload.size()), devado::SealNumber() < 0 ? 0 : 17,
                    devado::CipherPasses(), crc, frame.data());
  Feed(session, frame);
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

  while (!in.Empty()) {
    const uint8_t op = in.Byte();
    if (op == 0xFF) {
      session->TimeOut();
      continue;
    }
    const std::vector<uint8_t> bytes = in.Bytes(in.Byte());
    if (op & 1) {
      FeedPayload(*session, std::string(bytes.begin(), bytes.end()));
    } else {
      Feed(*session, bytes);
    }
  }
  devado::FreeAllSessions();
  return 0;
}
