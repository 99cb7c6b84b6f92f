// Sessions put back together from the log: the library writes every payload
// it sends ("DEVADO") and receives ("VEKSRV") and its session events, but no
// session handle. Records of sessions that run at the same time interleave,
// so each record goes to the oldest open session that waits for just that
// record, else to the oldest that the record can continue: a "READY" to a session that is connected
// and waits for one, an "ACK" to one that has sent its LOGON or transaction, and so on. One session
// at a time is read exactly; concurrent sessions to the same server in the same step can be mixed
// up, which moves a time or an outcome from one to the other but keeps the counts of each step. A
// log folder is taken to be written by one process at a time: the sessions open when the library
// logs "Exit" end at its next "Start".
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace devado::tool {

struct SessionOutcome {
  std::string server;  // "address:port", as the log names it
  // 1, 3, 4, 6 or 7 as the host saw it; 0 when none was reached, then `end`
  // says why.
  int code = 0;
  std::string end;           // "aborted", "unfinished"
  int64_t connect_time = 0;  // seconds, of the first "Connecting to Server"
  std::optional<int64_t> answer_time;
  int reconnects = 0;
};

struct LogStats {
  std::vector<SessionOutcome> sessions;
  uint64_t records = 0;
  uint64_t damaged_frames = 0;             // received frames whose CRC or seal failed
  uint64_t split_frames = 0;               // frames joined from several reads
  uint64_t merged_frames = 0;              // frames taken from a longer block
  uint64_t unattributed = 0;               // protocol records no session could take
  std::map<std::string, uint64_t> errors;  // by kind
  std::string first_time, last_time;       // "YYYY/MM/DD hh:nn:ss"
};

class SessionTracker {
 public:
  // Takes the next record, in the order the log holds them.
  void Take(std::string_view timestamp, std::string_view source, std::string_view data);
  // The sessions and counts; sessions still open are settled as the log
  // leaves them.
  LogStats Finish();

 private:
  enum class Step {
    kAwaitReady,
    kReadyReceived,
    kLogonSent,
    kLogonAccepted,
    kRequestSent,
    kAwaitAnswer,
    kAnswered,
    kAwaitEot,
    kDone,
  };
  enum class Form { kOld, kSeqOnAnswer, kSeqAlways };
  struct Session {
    SessionOutcome out;
    Step step = Step::kAwaitReady;
    Form form = Form::kOld;
    bool connected = false;
    bool closed = false;
    bool open_failed = false;  // its last connection could not be opened: no socket
    bool no_session = false;   // its first open failed: the host got no handle, nor counts it
    int enq = 0;               // "ENQ" sent without progress
    int nak = 0;
    int server_enqs = 0;  // "ENQ" received without progress
    std::string last_sent;
    bool nak_pending = false;  // a "NAK" came: the last message is sent again
    char own_seq = 0;          // of the LOGON or transaction sent, where it has one
    char answer_seq = 0;       // of the answer (or "ERROR"), where the form gives one
    // The library's last countdown runs: unless a record moves the session
    // on, it ends with `deadline_code` once the log's clock passes this.
    int64_t deadline = 0;
    int deadline_code = 0;
  };

  // A record of the library's own: an event, or a payload it sent.
  void Event(std::string_view text, int64_t time);
  // The connection's events, the ends of sessions, and the other notes; each
  // false when the text is none of its own.
  bool ConnectionEvent(std::string_view text, int64_t time);
  bool EndEvent(std::string_view text);
  // The line that says why a session failed.
  bool CauseEvent(std::string_view text);
  bool NoteEvent(std::string_view text);
  // "Connecting to Server at ...", from the address on.
  void Connecting(std::string_view rest, int64_t time);
  void Closed();
  void Sent(std::string_view payload, int64_t time);
  void Received(std::string_view payload, int64_t time);
  // What a payload from the server does to the session that takes it; body
  // is the payload without its sequence character, empty when it is
  // damaged, and `sequenced` says that the payload carries one.
  void Advance(Session& s, std::string_view payload, std::string_view body, bool sequenced,
               bool damaged, int64_t time);
  // A failure of the socket or of opening a connection, and what it ends.
  bool SocketEvent(std::string_view text);
  // Whether the session, in its step, waits for just this message.
  static bool Expects(const Session& s, std::string_view payload);
  // The oldest open session for which `accepts` holds.
  template <typename Accepts>
  Session* Oldest(Accepts accepts);
  void Settle(Session& s, int code);
  // The session's outcome came with the record at hand: its "Close" is next.
  void SettledNow(Session& s);
  // The session's connection is closed.
  void Gone(Session& s);
  // The session's last countdown: `seconds` from `time`, then `code`.
  static void LastCountdown(Session& s, int64_t time, int seconds, int code);
  // Sessions whose last countdown the log's clock has passed.
  void SettleOverdue(int64_t time);
  // Settles a session that the log leaves without an outcome: those whose
  // last countdown was running get the outcome it gives.
  void EndOpen(Session& s);

  std::vector<Session> sessions_;
  // The session that logged the last "Connecting to Server": an open that
  // fails says so next.
  size_t connecting_ = SIZE_MAX;
  // The session settled last, whose "Close" comes next, and when.
  size_t last_settled_ = SIZE_MAX;
  int64_t last_settled_time_ = 0;
  int64_t now_ = 0;  // the time of the record at hand
  // The code the record at hand, and the one before it, settled a session
  // with; 0 for none. A failure's words follow the record that ended it.
  int settled_now_ = 0;
  int settled_before_ = 0;
  size_t first_open_ = 0;  // sessions before it are closed and settled
  size_t exit_mark_ = 0;   // sessions before it belong to a library that unloaded
  LogStats stats_;
};

}  // namespace devado::tool
