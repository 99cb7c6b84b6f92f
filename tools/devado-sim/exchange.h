// The server's side of one exchange: "READY", the reply to the LOGON, the
// reply to the transaction, the answer and "EOT", in the form that the
// server's version selects, with the faults the connection was given.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "fault.h"
#include "form.h"
#include "link.h"

namespace devado::sim {

struct ExchangeSettings {
  std::string version;  // announced in "READY"; empty: "READY" alone
  uint32_t answer_delay_ms = 0;
  uint32_t noise_ms = 50;        // between the noise and the message (noise-before)
  uint32_t flood_ms = 50;        // between two "ENQ" of a flood
  uint32_t keepalive_ms = 3000;  // between two "ENQ" of the keep-alive
  uint32_t late_enq_ms = 2960;   // from the client's frame to the "ENQ" of late-enq
  bool check_logon = false;      // refuse other logon texts than these with "ERROR"
  std::string logon1;
  std::string logon2;
};

class ServerExchange {
 public:
  // answer_seq is the sequence character ('1' to '9') of the answer and "EOT";
  // the noise is drawn from noise_seed.
  ServerExchange(const ExchangeSettings& settings, std::vector<Fault> faults, char answer_seq,
                 uint32_t noise_seed, Link& link);

  void Start();
  // A payload from the client; `intact` is false when its frame failed the
  // CRC or seal check.
  void OnPayload(std::string_view payload, bool intact);
  // The exchange went through to its end: the answer was acknowledged.
  bool Completed() const { return phase_ == Phase::kDone; }

 private:
  enum class Phase { kAwaitLogon, kAwaitTrans, kAwaitAck, kDone };

  // What the faults of a step make of its message and of the write.
  struct StepPlan {
    OutFrame frame;
    WriteShape shape;
    bool replaced = false;  // another message in place of the step's own
    bool two_frames = false;
    bool longest_merged = false;
    bool reset_after = false;
    bool repeated = false;  // the message twice in the write
    uint32_t flood = 0;
    std::string noise_apart;   // noise, then a pause before the rest
    std::string noise_joined;  // noise in the write, before the message
    bool noise_only = false;   // the noise in place of the message
  };

  // Sends the message of a step, as the faults left for it make it.
  void SendStep(Step step, uint32_t delay_ms = 0);
  // Carries out a fault that ends the step there (silence, a close, the
  // keep-alive); false for any other.
  bool EndStep(const Fault& f, Step step);
  // Notes in the plan what any other fault changes.
  void ShapeStep(const Fault& f, Step step, StepPlan& plan);
  // "ENQ" `count` times, each in a write of its own, before the message.
  void SendFlood(Step step, uint32_t count, WriteShape& shape);
  // Writes the noise and the message; after the transaction's "ACK", the
  // answer merged with it when a fault asks for that.
  void WriteStep(Step step, bool ack, StepPlan& plan);
  // Sends the last step again: the reply to "ENQ" and to "NAK".
  void Repeat();
  void OnLogon(std::string_view payload);
  void OnTransaction(std::string_view payload);
  void OnAnswerAck(std::string_view payload);
  void OnDamaged();
  // Asks the client to send its last message again.
  void SendNak();
  // The parts of a LOGON of this form, or false when the payload is none.
  bool ParseLogon(std::string_view payload, char& seq, std::string& text1, std::string& text2,
                  std::string& version) const;
  // The sequence character for a reply to the client's message, and for the
  // server's own messages from the answer on, as the form wants them.
  std::string ReplySeq() const;
  std::string AnswerSeq() const;
  // The normal message of a step, and what a fault makes of it.
  std::string StepPayload(Step step) const;
  // "ENQ" in place of the message of a step, with the sequence character
  // that the client compares at that point.
  std::string EnqPayload(Step step) const;
  std::string Noise(uint32_t bytes);
  // The faults left for a step, each taken once more.
  std::vector<Fault*> TakeFaults(Step step);

  const ExchangeSettings& settings_;
  const Form form_;
  std::vector<Fault> faults_;
  const char answer_seq_;
  std::mt19937 noise_random_;
  Link& link_;
  Phase phase_ = Phase::kAwaitLogon;
  Step last_step_ = Step::kReady;
  char client_seq_ = '0';
  std::string request_;
  bool refused_ = false;  // the logon texts were not the expected ones
  bool silent_ = false;
  bool closed_ = false;
  bool hostile_ = false;    // "ENQ" and "NAK" from the client get nothing
  bool keepalive_ = false;  // "ENQ" for good in place of everything else
  bool eot_sent_ = false;   // "EOT" went out before the answer's "ACK" came
};

}  // namespace devado::sim
