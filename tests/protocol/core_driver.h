// Drives the protocol's core as a session does, in virtual time: carries out
// its actions, keeps its countdown and its wait for a frame's rest as
// deadlines, and records what went to the server and to the host.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "devado32.h"
#include "protocol/frame.h"
#include "protocol/protocol_core.h"
#include "protocol/state_codes.h"

namespace devado::test_support {

inline std::vector<uint8_t> ServerFrame(const std::string& payload, int32_t seal_number = 17) {
  std::vector<uint8_t> frame(payload.size() + kFrameOverhead);
  TCrc16 crc;
  WrapFrame(reinterpret_cast<const uint8_t*>(payload.data()), static_cast<uint16_t>(payload.size()),
            seal_number, kDefaultCipherPasses, crc, frame.data());
  return frame;
}

class CoreDriver {
 public:
  explicit CoreDriver(const std::string& request, TCoreSettings settings = {})
      : request_(request),
        core_(logon_, Request(), static_cast<uint16_t>(request.size()), settings) {
    std::memcpy(logon_, "user", 4);
    std::memcpy(logon_ + 22, "secret", 6);
    Apply(core_.Start());
  }

  // The connect completes: made (0), or failed with that socket error.
  void Connected(int32_t error = 0) { Apply(core_.Connected(error)); }
  void Feed(const std::vector<uint8_t>& bytes) {
    if (closed_) return;  // a closed socket delivers nothing
    Apply(core_.BytesArrived(bytes.data(), bytes.size()));
  }
  void Server(const std::string& payload) { Feed(ServerFrame(payload)); }
  void PeerClosed(int32_t error = 0) {
    if (!closed_) Apply(core_.PeerClosed(error));
  }
  // Reading fails, as on a reset connection.
  void ReadFails() {
    if (!closed_)
      Apply(core_.SocketFailed(10054, "Error 10054 (Connection reset by peer) recieving", false));
  }
  // The host ends the session: the connection is closed, the core stopped.
  void HostAborts() {
    closed_ = true;
    countdown_.reset();
    join_.reset();
    core_.Stop();
  }
  // The next write, counted from 0, fails as a reset connection does.
  void FailWrite(size_t index) { fail_write_ = index; }
  void FailNextWrite() { fail_write_ = writes_.size() + failures_; }

  // Lets `ms` milliseconds of virtual time pass, running out what is due.
  void Advance(uint64_t ms) {
    const uint64_t until = now_ + ms;
    for (;;) {
      std::optional<uint64_t>* next = nullptr;
      if (join_ && *join_ <= until) next = &join_;
      if (countdown_ && *countdown_ <= until && (next == nullptr || *countdown_ < **next)) {
        next = &countdown_;
      }
      if (next == nullptr) break;
      now_ = **next;
      const bool join = next == &join_;
      next->reset();
      Apply(join ? core_.JoinWaitOver() : core_.TimeOut());
    }
    now_ = until;
  }

  TProtocolCore& core() { return core_; }
  const std::vector<std::string>& writes() const { return writes_; }
  const std::vector<int32_t>& states() const { return states_; }
  const std::vector<std::string>& logs() const { return logs_; }
  // The payloads sent, as the log got them.
  const std::vector<std::string>& sent_logged() const { return sent_logged_; }
  // The link under the protocol (TLS) failed for good with this cause.
  void LinkFailed(int32_t cause, const std::string& why) { Apply(core_.LinkFailed(cause, why)); }
  const std::optional<std::string>& answer() const { return answer_; }
  // The causes given, in order (one at most is sound), and the last one's
  // words.
  const std::vector<int32_t>& causes() const { return causes_; }
  const std::string& cause_text() const { return cause_text_; }
  // The outcome came after exactly one cause.
  bool cause_came_first() const { return cause_came_first_; }
  // The frames each event wrote, in order.
  const std::vector<size_t>& writes_per_event() const { return writes_per_event_; }
  bool closed() const { return closed_; }
  bool countdown_runs() const { return countdown_.has_value(); }
  bool join_runs() const { return join_.has_value(); }
  int reconnects() const { return reconnects_; }
  bool free_scheduled() const { return free_scheduled_; }
  size_t actions_seen() const { return actions_seen_; }
  bool Logged(const std::string& text) const {
    for (const std::string& line : logs_) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

 private:
  const uint8_t* Request() const { return reinterpret_cast<const uint8_t*>(request_.data()); }

  void Apply(const TCoreActions& actions) {
    bool failed = false;
    size_t written = 0;
    for (const TCoreAction& a : actions) {
      ++actions_seen_;
      switch (a.kind) {
        case TCoreAction::Kind::kLogText:
          logs_.push_back(a.text);
          break;
        case TCoreAction::Kind::kCause:
          // As the session does: a failure's words go to the log too.
          if (a.value != DV_REASON_ANSWER_READY) logs_.push_back(a.text);
          causes_.push_back(a.value);
          cause_text_ = a.text;
          break;
        case TCoreAction::Kind::kLogBlock:
          if (a.text == "DEVADO") sent_logged_.emplace_back(a.bytes.begin(), a.bytes.end());
          break;
        case TCoreAction::Kind::kWrite:
          if (failed || closed_) break;
          if (writes_.size() + failures_ == fail_write_) {
            ++failures_;
            failed = true;
          } else {
            writes_.push_back(Payload(a.bytes));
            ++written;
          }
          break;
        case TCoreAction::Kind::kSetTimeout:
          countdown_.reset();
          if (a.value > 0) countdown_ = now_ + static_cast<uint64_t>(a.value) * 1000;
          break;
        case TCoreAction::Kind::kJoinWait:
          join_.reset();
          if (a.value > 0) join_ = now_ + static_cast<uint64_t>(a.value);
          break;
        case TCoreAction::Kind::kStoreAnswer:
          answer_ = std::string(a.bytes.begin(), a.bytes.end());
          break;
        case TCoreAction::Kind::kSetState:
          states_.push_back(a.value);
          if (IsFinalState(a.value)) cause_came_first_ = causes_.size() == 1;
          break;
        case TCoreAction::Kind::kCloseConnection:
          closed_ = true;
          join_.reset();
          core_.Abort();
          break;
        case TCoreAction::Kind::kReconnect:
          ++reconnects_;
          closed_ = false;
          core_.Abort();
          Apply(core_.Start());
          break;
        case TCoreAction::Kind::kScheduleFree:
          free_scheduled_ = true;
          break;
      }
    }
    writes_per_event_.push_back(written);
    if (failed) {
      Apply(core_.SocketFailed(10054, "Error 10054 (Connection reset by peer) sending", true));
    }
  }

  static std::string Payload(std::vector<uint8_t> frame) {
    frame.push_back(0);
    TCrc16 crc;
    const UnwrappedFrame f = UnwrapFrame(frame.data(), frame.size() - 1, kDefaultCipherPasses, crc);
    return std::string(frame.begin(), frame.begin() + static_cast<long>(f.payload_len));
  }

  uint8_t logon_[44] = {};
  std::string request_;
  TProtocolCore core_;
  uint64_t now_ = 0;
  std::optional<uint64_t> countdown_;
  std::optional<uint64_t> join_;
  std::vector<std::string> writes_;
  std::vector<int32_t> states_;
  std::vector<std::string> logs_;
  std::vector<std::string> sent_logged_;
  std::optional<std::string> answer_;
  std::vector<int32_t> causes_;
  std::string cause_text_;
  std::vector<size_t> writes_per_event_;
  size_t fail_write_ = SIZE_MAX;
  size_t failures_ = 0;
  size_t actions_seen_ = 0;
  int reconnects_ = 0;
  bool closed_ = false;
  bool free_scheduled_ = false;
  bool cause_came_first_ = false;
};

}  // namespace devado::test_support
