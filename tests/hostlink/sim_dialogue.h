// The client's side of the exchange with the simulator, written out step by
// step for tests: the messages a client sends in each form, and checks of
// what the server sends back.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim_client.h"
#include "sim_harness.h"

namespace devado::test_support {

enum class SimForm { kOld, kSeqAnswer, kSeqAlways };

// A request whose answer is known: type "a40", identification "ID000001",
// numbers 12, 34, 56, text "TEXT   ", data "hello world".
inline const std::string kRequest = "a40ID000001001200340056TEXT   hello world";
inline const std::string kAnswer = "A40ID000001003400120056ANSWER OK:dlrow olleh";

class SimDialogue {
 public:
  SimDialogue(const std::vector<std::string>& options, SimForm form)
      : server_(options), form_(form), client_(server_.Port()) {}

  SimServer& Server() { return server_; }
  SimClient& Client() { return client_; }
  SimForm Form() const { return form_; }
  bool Ready() const { return server_.Port() != 0 && client_.Connected(); }

  // The client's sequence character, as the library keeps it.
  char Seq() const { return seq_; }
  // The sequence character the server puts on its replies to the client's
  // messages ("ACK", "NAK"): in the newest form only.
  std::string ReplySeq() const { return form_ == SimForm::kSeqAlways ? std::string(1, seq_) : ""; }

  std::string Logon(const std::string& text1 = "user", const std::string& text2 = "secret") {
    seq_ = '1';
    std::string fields = Pad(text1) + Pad(text2) + "020117";
    return form_ == SimForm::kOld ? fields : std::string(1, seq_) + "LOGON$" + fields;
  }
  std::string Transaction(const std::string& request = kRequest) {
    if (form_ != SimForm::kSeqAlways) return request;
    seq_ = static_cast<char>(seq_ + 1);
    return std::string(1, seq_) + request;
  }

  // The next frame, which must be sound and carry exactly this payload.
  void Expect(const std::string& payload) {
    const std::optional<SimFrame> f = client_.Next();
    ASSERT_TRUE(f) << "nothing came, " << payload << " expected";
    EXPECT_TRUE(f->intact);
    EXPECT_GE(f->seal_number, 0);
    EXPECT_LE(f->seal_number, 9999);
    EXPECT_EQ(f->payload, payload);
  }

  // The next frame must be sound and hold the body with a sequence character
  // of the server's choice first (from "020117" on); gives that character,
  // '0' in the oldest form.
  char ExpectWithServerSeq(const std::string& body) {
    const std::optional<SimFrame> f = client_.Next();
    if (!f) {
      ADD_FAILURE() << "nothing came, " << body << " expected";
      return 0;
    }
    EXPECT_TRUE(f->intact);
    if (form_ == SimForm::kOld) {
      EXPECT_EQ(f->payload, body);
      return '0';
    }
    if (f->payload.empty()) {
      ADD_FAILURE() << "empty payload";
      return 0;
    }
    EXPECT_GE(f->payload[0], '1');
    EXPECT_LE(f->payload[0], '9');
    EXPECT_EQ(f->payload.substr(1), body);
    return f->payload[0];
  }

  // READY, LOGON and its "ACK".
  void LogOn(const std::string& ready) {
    Expect(ready);
    client_.Send(Logon());
    Expect(ReplySeq() + "ACK");
  }

  // Plays the client of a "020118" server up to the step a fault names
  // ("ready", "logon", "trans", "answer", "eot"): what the server does at that
  // step comes next.
  void PlayUntil(const std::string& step) {
    if (step != "ready") {
      Expect("READY$020118");
      client_.Send(Logon());
    }
    if (step != "ready" && step != "logon") {
      Expect(ReplySeq() + "ACK");
      client_.Send(Transaction());
    }
    if (step == "answer" || step == "eot") Expect(ReplySeq() + "ACK");
    if (step == "eot") {
      const char s = ExpectWithServerSeq(kAnswer);
      client_.Send(std::string(1, s) + "ACK");
    }
  }

  // Nothing comes within a short time.
  void ExpectSilence(uint32_t ms = 300) {
    const std::optional<SimFrame> f = client_.Next(ms);
    EXPECT_FALSE(f) << "unexpected " << f->payload;
  }

 private:
  static std::string Pad(const std::string& text) {
    std::string field = text.substr(0, 21);
    field.resize(21, ' ');
    return field;
  }

  SimServer server_;
  SimForm form_;
  SimClient client_;
  char seq_ = '0';
};

}  // namespace devado::test_support
