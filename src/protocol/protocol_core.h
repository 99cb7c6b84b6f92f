// The exchange with the transaction server without any I/O: the frames that
// arrive, the protocol's state machine and its countdowns. It is fed what
// happens (bytes read, a countdown or the wait for a frame's rest run out,
// the connection made, closed or failed) and answers with what to do, in
// order: log, write a frame, arm a countdown, store the answer, post a state,
// close, connect again. It owns no socket, window or clock, so that tests and
// the fuzzer drive it in virtual time.
//
// A posted outcome (1, 3, 4, 6, 7) is final: from then on nothing more goes
// to the server or to the host for the session. Every outcome comes with its
// cause, a number and words, just before it.
//
// One event gets at most one frame back, so that a server that reads one
// frame per read never finds two: a reply that a later frame of the same
// read makes obsolete is not sent, a frame in the same read as one that the
// client answers cannot be the reply to that answer, and a frame sent
// restarts the countdown that would send the next one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "protect/crc16.h"
#include "protocol/countdowns.h"
#include "protocol/frame_reader.h"
#include "protocol/protocol_form.h"
#include "protocol/seal_number.h"

namespace devado {

enum class TProtoState : uint8_t {
  AwaitReady,     // connecting, or connected and waiting for "READY"
  ReadyReceived,  // "READY" taken, LOGON being built
  LogonSent,      // LOGON sent, its "ACK" awaited
  LogonAccepted,  // LOGON acknowledged, transaction being built
  RequestSent,    // transaction sent, its "ACK" awaited
  AwaitAnswer,    // transaction accepted, answer awaited
  AwaitEot,       // answer acknowledged, the server's "EOT" awaited
  Finished,       // nothing more is accepted
};

struct TCoreAction {
  enum class Kind : uint8_t {
    kLogText,          // text: a line of the session's log
    kCause,            // value: why the session ends, text: the same in words (for the log
                       // too); just before the state that ends it
    kLogBlock,         // text: "DEVADO" or "VEKSRV"; bytes: a payload sent or received
    kWrite,            // bytes: one frame for the connection
    kSetTimeout,       // value: seconds until the countdown runs out; 0 stops it
    kJoinWait,         // value: milliseconds to wait for the rest of a frame; 0 stops it
    kStoreAnswer,      // bytes: the answer, before the state that reports it
    kSetState,         // value: the state code for the host
    kCloseConnection,  // the connection is done with
    kReconnect,        // close the connection and open a new one as the first
    kScheduleFree,     // release the session 50 seconds from now
  };
  Kind kind;
  int32_t value = 0;
  std::string text;
  std::vector<uint8_t> bytes;
};
using TCoreActions = std::vector<TCoreAction>;

// The bytes of a payload that hold the logon password: the log gets them
// masked.
struct TSecretBytes {
  size_t at = 0;
  size_t len = 0;
};

struct TCoreSettings {
  // How long bytes that are not yet a frame wait for the rest.
  uint32_t join_wait_ms = 200;
  // Seconds that the answer is awaited once the transaction is accepted; 0
  // waits without limit.
  int32_t answer_timeout = 0;
  // The host takes state notifications: old servers' failed sessions are
  // then released by the session itself.
  bool notifies = false;
  // The cipher passes of every frame: 7, or 10 where the installation says.
  uint16_t cipher_passes = kDefaultCipherPasses;
  // The seal number the core shares with the other sessions of its process;
  // null: one of its own.
  TSealNumber* seal_number = nullptr;
  // The LOGON's password field is logged as it is instead of as '*'.
  bool keep_logon_password = false;
};

class TProtocolCore {
 public:
  // Logon: the two 22-byte texts; Request: the transaction message. Both
  // stay owned by the caller and must outlive the core.
  TProtocolCore(const uint8_t* Logon, const uint8_t* Request, uint16_t RequestLen,
                TCoreSettings settings);

  // A connection is being opened (first, or again): "READY" is awaited.
  TCoreActions Start();
  // The connect completed: made (error 0), or failed with that socket
  // error. Either way the countdown paces the next try.
  TCoreActions Connected(int32_t error = 0);
  // Opening a connection again failed at once (the socket error and its
  // message): the countdown that runs still paces the next try.
  TCoreActions ConnectFailed(int32_t error, const std::string& message);
  TCoreActions BytesArrived(const uint8_t* bytes, size_t n);
  TCoreActions JoinWaitOver();
  TCoreActions TimeOut();
  // The server closed the connection (error 0), or it ended with that
  // socket error.
  TCoreActions PeerClosed(int32_t error = 0);
  // Reading or writing failed, or a countdown could not be armed: the
  // connection is lost. `code` is the cause: the socket error, or the
  // library's own number.
  TCoreActions SocketFailed(int32_t code, const std::string& message, bool sending);
  // The link under the protocol failed for good before or while it was
  // made (its security could not be established): the session ends with 6
  // and this cause, without a new try.
  TCoreActions LinkFailed(int32_t cause, const std::string& message);
  // The connection was closed from outside: nothing more is accepted until
  // the next Start.
  void Abort();
  // The host ended the session: nothing more happens, whatever arrives or
  // runs out.
  void Stop();

  TProtoState ProtoState() const { return proto_state_; }
  TProtocolForm Form() const { return form_; }
  int32_t State() const { return state_; }
  char OwnSeq() const { return own_seq_; }
  const char* ReplyText() const { return reply_text_; }
  const char* ServerVersion() const { return server_version_; }
  int32_t EnqCount() const { return enq_count_; }
  int32_t NakCount() const { return nak_count_; }
  int32_t ReconnectCount() const { return reconnect_count_; }
  size_t KeptBytes() const { return reader_.Kept(); }

 private:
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

  // Runs one event, sends its frame, and settles what a final state ends.
  TCoreActions Run(const std::function<void()>& work);
  void Settle();

  // What the core asks for.
  void Emit(TCoreAction::Kind kind, int32_t value = 0, std::string text = {},
            std::vector<uint8_t> bytes = {});
  void LogText(const std::string& text);
  void SetState(int32_t NewState);
  // Ends the session with a failure: its cause first, then the state.
  void Fail(int32_t new_state, int32_t cause, std::string text);
  void SetTimeout(int32_t Seconds);
  void CloseConnection();
  // What the frames from the server tell when none of them was sound: a
  // hint at the cipher passes or the seal key; empty otherwise.
  std::string DamageHint() const;
  // The cause of a session that gives up waiting for "READY".
  void FailWithoutReady();

  // Frames in both directions. A frame to send waits in outgoing_ until
  // the event is done; one that asks the server again (a "NAK", a reply
  // repeated on "ENQ") gives way to what a later frame of the same read
  // asks for. The bytes of a payload that hold the logon password are
  // logged masked.
  void SendPayload(const uint8_t* Data, uint16_t Len, bool asks_again = false,
                   TSecretBytes secret = {});
  void SendReply();
  // Sends the frame the event asked for, and restarts the countdown that
  // would send the next one. `ending`: the session or its connection ends
  // here, so a frame that only asks again is obsolete.
  void FlushOutgoing(bool ending);
  void ProcessBlock(TFrameReader::Block& block);
  void AfterTake(bool was_holding, bool handed_out);
  void GiveUpHeldBytes();
  void NextSeq();
  int32_t SealNumber() const;
  void SetSealNumber(int32_t number);

  // The state machine: one handler per state that waits for the server. A
  // handler that returns false has finished the event; true lets the
  // closing rule for old servers follow.
  void HandlePayload(uint8_t* payload, size_t len, bool damaged);
  bool CarriesSeq() const;
  bool OnEnqOrNak(const Received& m);
  bool OnStateMessage(const Received& m);
  void OnAwaitReady(const Received& m);
  bool OnLogonSent(const Received& m);
  void OnRequestSent(const Received& m);
  bool OnAwaitAnswer(const Received& m);
  bool OnAwaitEot(const Received& m);
  void AnswerWithNak(char seq, bool damaged);
  void AcceptTransaction();
  void SendLogon();
  void SendTransaction();
  void Acknowledge();
  void ChaseServer();
  void ClosingRuleForOldServers();
  void SetReplyText(const std::string& text);
  void SetServerVersion(const char* version);

  const uint8_t* logon_;
  const uint8_t* request_;
  TCoreSettings settings_;
  int32_t own_seal_number_ = 0;  // without a shared one
  TCoreActions* out_ = nullptr;  // the actions of the event being handled
  TFrameReader reader_;
  TCrc16 crc_;
  int32_t state_ = 0;
  int32_t enq_count_ = 0;
  int32_t reconnect_count_ = 0;
  int32_t nak_count_ = 0;
  int32_t naks_sent_ = 0;    // "NAK" replies while the answer is awaited
  int32_t server_enqs_ = 0;  // "ENQ" from the server without progress
  // The last connect that failed, for the cause when none succeeds.
  int32_t connect_error_ = 0;
  std::string connect_error_text_;
  // Frames from the server in the whole session: sound, damaged, and
  // damaged in their seal alone.
  uint32_t frames_sound_ = 0;
  uint32_t frames_damaged_ = 0;
  uint32_t frames_bad_seal_ = 0;
  uint16_t request_len_;
  bool ended_ = false;       // an outcome is posted: nothing more happens
  bool join_armed_ = false;  // the wait for a frame's rest runs
  bool answer_stored_ = false;
  bool connected_ = false;  // the connection being tried was made
  // A frame that moves the exchange on goes out for the read being handled:
  // the rest of that read was sent before the server had it.
  bool answered_in_read_ = false;
  struct Outgoing {
    std::vector<uint8_t> payload;
    TSecretBytes secret;
    bool set = false;
    bool asks_again = false;
    bool counts_nak = false;  // a "NAK" asking for the answer again
  };
  Outgoing outgoing_;
  TProtoState proto_state_ = TProtoState::AwaitReady;
  TProtocolForm form_ = TProtocolForm::kOld;
  char own_seq_ = '0';
  char server_version_[7] = "020100";
  char reply_text_[16] = "0NAK";
  // The last payload sent, for a repeat after "NAK"; sized when a payload
  // is sent, so that a session waiting for "READY" holds none.
  std::vector<uint8_t> last_payload_;
  // Where the logon password lies in it; length 0 when it holds none.
  TSecretBytes last_secret_;
};

}  // namespace devado
