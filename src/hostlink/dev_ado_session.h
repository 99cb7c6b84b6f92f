// The client session: carries one transaction to the transaction server and
// brings its answer back.
//
// Host threads create a session, read its state and answer, and release it;
// that is all of its public face besides what its base offers. Everything
// else runs on the message thread, which reaches the session through the base
// class's Open, Close, WndProc and TimeOut. The session is the link between
// the protocol's core, which decides every step, and the platform: it feeds
// the core what its socket and timers report and carries out what the core
// asks for.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "hostlink/link_settings.h"
#include "platform/socket.h"
#include "platform/timer.h"
#include "platform/tls.h"
#include "protocol/protocol_core.h"
#include "protocol/protocol_form.h"
#include "session/trans_session.h"

namespace devado {

// The socket notification message of a session's window.
inline constexpr uint32_t WM_SOCKET_NOTIFY = 1025;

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

  // The host ends the session, from any thread: nothing more goes to the
  // server or the host for it, its countdowns stop and its connection
  // closes, on the message thread, before this returns.
  void Abort();

  // The server's protocol version orders before the client's own (or is not
  // known): such sessions are released 50 seconds after collection.
  bool ServerVersionBelowClient() const {
    return form_.load(std::memory_order_acquire) == TProtocolForm::kOld;
  }

 private:
  // Message thread: the session's life on its connection.
  void Open(uint16_t Seconds) override;
  void Close() override;
  intptr_t WndProc(const platform::Msg& Message) override;
  void TimeOut() override;
  void OpenFailed(int32_t cause, const std::string& text) override;

  // Carries out what the protocol asks for, in order.
  void Apply(TCoreActions actions);
  // What went wrong while carrying out one event's actions: a frame that
  // could not be written, or a countdown or wait that could not be armed;
  // each with its cause.
  struct TActionFailure {
    int32_t cause = 0;
    std::string text;
  };
  struct TActionFailures {
    TActionFailure send;
    TActionFailure local;
  };
  // The states of one event wait for its log records, which go to the file
  // together at its next frame, closing or end (PostHeldStates).
  using THeldStates = std::vector<uint16_t>;
  void ApplyOne(TCoreAction& action, TActionFailures& failures, THeldStates& states);
  void PostHeldStates(THeldStates& states);
  // False when the wait could not be started.
  bool ArmJoinWait(int32_t milliseconds);
  void Reopen();
  void CloseConnection();

  // Socket calls and their errors.
  int32_t CheckSocketResult(int32_t Result, int32_t Tolerated, int32_t Context);
  uint32_t PendingBytes();
  int32_t ReceiveBlock(uint8_t* Buf, int32_t Len);
  int32_t SendFrame(const std::vector<uint8_t>& frame);
  void DataArrived();

  // TLS under the protocol (tls_session.cpp): a connection's handshake,
  // its records, its failures, which end the session with 6.
  bool TlsUsable();
  void StartTls();
  void TlsDataArrived();
  void TlsWritable();
  // Carries out what the link reported; context: the operation, for a
  // socket error's message.
  void TlsStepDone(platform::TlsLink::Step step, int32_t context);
  // Ends the session with 6 and this cause (a DV_REASON_TLS_* value).
  void TlsFailed(int32_t cause, const std::string& what);
  void TlsEnd();

  // Members ordered by size, so that a session takes no padding.
  platform::Socket socket_ = platform::kInvalidSocket;
  std::atomic<platform::TimerId> free_timer_{0};
  platform::TimerId join_timer_ = 0;  // gives up bytes kept for a frame
  std::shared_ptr<const TLinkConfig> link_;
  std::unique_ptr<platform::TlsLink> tls_;  // with TLS, once connected
  TProtocolCore core_;
  int32_t last_error_ = 0;
  uint8_t event_mask_ = 3;
  bool connected_ = false;
  std::atomic<bool> closing_{false};
  std::atomic<bool> aborted_{false};
  // Written on the message thread, read by host threads for the release
  // rule: the oldest form until "READY" names a version.
  std::atomic<TProtocolForm> form_{TProtocolForm::kOld};
};

}  // namespace devado
