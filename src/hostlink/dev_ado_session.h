// The client session: carries one transaction to the transaction server and
// brings its answer back. All of its socket work, frames and protocol steps
// run on the message thread; host threads only create it, read its state and
// answer, and free it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/socket.h"
#include "session/trans_session.h"

namespace devado {

inline constexpr uint32_t WM_SOCKET_NOTIFY = 1025;

// The library's own version, also the client's protocol version.
inline constexpr char kClientVersion[] = "020117";

enum TProtoState : uint8_t {
  AwaitReady = 0,
  ReadyReceived = 1,
  LogonSent = 2,
  LogonAccepted = 3,
  RequestSent = 4,
  AwaitAnswer = 5,
  AwaitEot = 6,
  Finished = 7,
};

class TDevAdoSession : public TTransSession {
 public:
  TDevAdoSession(const void* Connection, const void* Logon, const void* Data, uint16_t DataLen,
                 platform::Window NotifyWnd, uint32_t NotifyMsg);
  ~TDevAdoSession() override;

  void Open(uint16_t Seconds) override;
  void Close() override;
  intptr_t WndProc(const platform::Msg& Message) override;
  void TimeOut() override;
  void OpenFailed() override;

  // Frees the session 50 countdown seconds later, on the calling thread's
  // message loop, instead of at once.
  void ScheduleFree();

  // Wraps a payload in a frame and sends it; the payload is logged whether
  // or not it can be sent. Returns the count sent (0 when not connected or
  // the send would block).
  int32_t SendPayload(const uint8_t* Data, uint16_t Len);
  // Reads one frame on a read notification and hands its payload on.
  virtual void DataArrived();
  // Unwraps, checks and logs one received block of n bytes and hands its
  // payload on. The block must have room for n + 1 bytes, and at least 2.
  void ProcessBlock(uint8_t* block, size_t n);
  uint16_t PendingBytes();
  int32_t ReceiveBlock(uint8_t* Buf, int32_t Len);
  void NextSeq();
  void SendReply();
  // Handles one unwrapped payload (the protocol's state machine).
  void HandlePayload(uint8_t* payload, size_t len);

  int32_t CheckSocketResult(int32_t Result, int32_t Tolerated, int32_t Context);

  // True when the server's protocol version orders before `version`.
  bool ServerBelow(const char* version) const;

  platform::Socket Socket() const { return socket_; }
  bool Connected() const { return connected_; }
  bool Closing() const { return closing_.load(std::memory_order_acquire); }
  uint8_t ProtoState() const { return proto_state_; }
  std::string ServerVersion() const { return std::string(server_version_, 6); }
  // Read from any thread by the entry points to pick the release rule.
  bool ServerVersionBelowClient() const;
  char OwnSeq() const { return own_seq_; }
  int32_t LastError() const { return last_error_; }
  int32_t EnqCount() const { return enq_count_; }
  int32_t NakCount() const { return nak_count_; }
  int32_t ReconnectCount() const { return reconnect_count_; }
  const char* ReplyText() const { return reply_text_; }

 private:
  void CloseConnection();
  void FreeNow();
  void Reopen();
  void SendTransaction();
  void Acknowledge();
  void TakeVersionFrom(const uint8_t* payload, size_t len);
  void SetReplyText(const std::string& text);
  void SetServerVersion(const char* version);

  platform::Socket socket_ = platform::kInvalidSocket;
  uint8_t event_mask_ = 3;
  uint32_t sock_address_ = 0;  // network byte order
  uint16_t sock_port_ = 0;     // network byte order
  int32_t last_error_ = 0;
  bool connected_ = false;
  uint8_t proto_state_ = AwaitReady;
  std::atomic<bool> closing_{false};
  std::atomic<platform::TimerId> free_timer_{0};
  char reply_text_[16] = "0NAK";
  uint8_t last_payload_[kMaxMessageLen] = {};
  int32_t last_payload_len_ = 0;
  char own_seq_ = '0';
  int32_t enq_count_ = 0;
  int32_t reconnect_count_ = 0;
  int32_t nak_count_ = 0;
  char server_version_[6] = {};
  // ServerVersion below the client's own, for the host threads' release
  // rule; true while the version is unknown or empty.
  std::atomic<bool> old_server_{true};
};

}  // namespace devado
