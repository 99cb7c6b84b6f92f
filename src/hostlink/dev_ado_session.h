// The client session: carries one transaction to the transaction server and
// brings its answer back.
//
// Host threads create a session, read its state and answer, and release it;
// that is all of its public face besides what its base offers. Everything
// else (the socket, the frames, the protocol's steps) runs on the message
// thread, which reaches the session through the base class's Open, Close,
// WndProc and TimeOut.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "hostlink/frame_reader.h"
#include "hostlink/protocol_form.h"
#include "platform/socket.h"
#include "platform/timer.h"
#include "session/trans_session.h"

namespace devado {

// The socket notification message of a session's window.
inline constexpr uint32_t WM_SOCKET_NOTIFY = 1025;

enum class TProtoState : uint8_t {
  AwaitReady,     // connecting, or connected and waiting for "READY"
  ReadyReceived,  // "READY" taken, LOGON being built
  LogonSent,      // LOGON sent, its "ACK" awaited
  LogonAccepted,  // LOGON acknowledged, transaction being built
  RequestSent,    // transaction sent, its "ACK" awaited
  AwaitAnswer,    // transaction accepted, answer awaited without a countdown
  AwaitEot,       // answer acknowledged, the server's "EOT" awaited
  Finished,       // nothing more is accepted
};

class TDevAdoSession final : public TTransSession {
 public:
  // Copies the blocks and the message; touches no socket.
  TDevAdoSession(const void* Connection, const void* Logon, const void* Data, uint16_t DataLen,
                 platform::Window NotifyWnd, uint32_t NotifyMsg);
  ~TDevAdoSession() override;

  // Frees the session 50 countdown seconds later, on the calling thread's
  // message loop, instead of at once. Socket notifications are ignored from
  // then on.
  void ScheduleFree();

  // The session is being freed: at once or by ScheduleFree.
  bool Closing() const { return closing_.load(std::memory_order_acquire); }

  // The server's protocol version orders before the client's own (or is not
  // known): such sessions are released 50 seconds after collection.
  bool ServerVersionBelowClient() const {
    return form_.load(std::memory_order_acquire) == TProtocolForm::kOld;
  }

 private:
  friend struct SessionTestAccess;  // tests/testing/session_test_access.h

  // A received payload as the protocol reads it: the sequence character
  // taken off where the form puts one, and no keyword at all in a frame that
  // failed its checks.
  struct Received {
    const uint8_t* body;
    size_t len;
    char seq;  // '0' when the message carries none
    bool damaged;
    bool Is(const char* keyword) const;
  };

  // Message thread: the session's life on its connection.
  void Open(uint16_t Seconds) override;
  void Close() override;
  intptr_t WndProc(const platform::Msg& Message) override;
  void TimeOut() override;
  void OpenFailed() override;

  // Socket calls and their errors.
  int32_t CheckSocketResult(int32_t Result, int32_t Tolerated, int32_t Context);
  uint32_t PendingBytes();
  int32_t ReceiveBlock(uint8_t* Buf, int32_t Len);
  // Runs one event's work; a socket error there frees the session.
  void Guarded(const std::function<void()>& work);
  void CloseConnection();
  void FreeNow();
  void EndConnectionIfFinal();

  // Frames in both directions.
  int32_t SendPayload(const uint8_t* Data, uint16_t Len);
  void SendReply();
  void DataArrived();
  void TakeBytes(const uint8_t* bytes, size_t n);
  void GiveUpKeptBytes();
  void ProcessBlock(TFrameReader::Block& block);
  void NextSeq();

  // The protocol's state machine: one handler per state that waits for the
  // server. A handler that returns false has finished the event; true lets
  // the closing rule for old servers follow.
  void HandlePayload(uint8_t* payload, size_t len, bool damaged);
  bool CarriesSeq() const;
  // The "ENQ" and "NAK" rules that hold in several states; true when the
  // message was one of them.
  bool OnEnqOrNak(const Received& m);
  bool OnStateMessage(const Received& m);
  void OnAwaitReady(const Received& m);
  bool OnLogonSent(const Received& m);
  void OnRequestSent(const Received& m);
  bool OnAwaitAnswer(const Received& m);
  bool OnAwaitEot(const Received& m);
  void AnswerWithNak(char seq);
  void AcceptTransaction();
  void SendLogon();
  void SendTransaction();
  void Acknowledge();
  void ChaseServer();
  void Reopen();
  void SetReplyText(const std::string& text);
  void SetServerVersion(const char* version);

  // Members ordered by size, so that a session takes no padding.
  platform::Socket socket_ = platform::kInvalidSocket;
  std::atomic<platform::TimerId> free_timer_{0};
  platform::TimerId join_timer_ = 0;  // gives up bytes kept for a frame
  TFrameReader reader_;
  int32_t last_error_ = 0;
  int32_t last_payload_len_ = 0;
  int32_t enq_count_ = 0;
  int32_t reconnect_count_ = 0;
  int32_t nak_count_ = 0;
  int32_t naks_sent_ = 0;   // "NAK" replies while the answer is awaited
  uint16_t sock_port_ = 0;  // network byte order
  uint8_t event_mask_ = 3;
  bool connected_ = false;
  bool freed_ = false;  // released by its own handler: nothing more to do
  std::atomic<bool> closing_{false};
  TProtoState proto_state_ = TProtoState::AwaitReady;
  // Written on the message thread, read by host threads for the release
  // rule: the oldest form until "READY" names a version.
  std::atomic<TProtocolForm> form_{TProtocolForm::kOld};
  char own_seq_ = '0';
  char server_version_[6] = {};
  char reply_text_[16] = "0NAK";
  uint8_t last_payload_[kMaxMessageLen] = {};
};

}  // namespace devado
