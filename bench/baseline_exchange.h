// The plain-socket baseline's side of one transaction: which payload a client
// sends next, decided from the server's payloads alone (no session, countdown
// or log), so that the benchmarks set the library against the least a client
// must do. Shared by the Linux benchmark and the Win32 one under Wine.
#pragma once

#include <string>

namespace devado::bench {

class TBaselineExchange {
 public:
  enum class Result { kGoOn, kAnswered, kFailed };

  // Takes the server's next payload; *reply gets the payload to send back,
  // or is left empty when nothing is due.
  Result Take(const std::string& payload, const std::string& message, std::string* reply) {
    switch (step_) {
      case Step::kReady:
        if (payload.rfind("READY", 0) != 0) break;
        *reply = "1LOGON$user                 secret               020117";
        step_ = Step::kLogonAck;
        return Result::kGoOn;
      case Step::kLogonAck:
        if (payload != "1ACK") break;
        *reply = "2" + message;
        step_ = Step::kTransAck;
        return Result::kGoOn;
      case Step::kTransAck:
        if (payload != "2ACK") break;
        step_ = Step::kAnswer;
        return Result::kGoOn;
      case Step::kAnswer:
        if (payload.size() <= 31) break;
        answer_seq_ = payload[0];
        *reply = std::string(1, answer_seq_) + "ACK";
        step_ = Step::kEot;
        return Result::kGoOn;
      case Step::kEot:
        if (payload != std::string(1, answer_seq_) + "EOT") break;
        return Result::kAnswered;
    }
    return Result::kFailed;
  }

 private:
  enum class Step { kReady, kLogonAck, kTransAck, kAnswer, kEot };
  Step step_ = Step::kReady;
  char answer_seq_ = '0';
};

}  // namespace devado::bench
